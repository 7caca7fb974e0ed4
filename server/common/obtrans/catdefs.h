// Shared helpers of the protocol catalogue: class identity and registration,
// and one-line field transfer in the stream's direction.
#ifndef VESK_CATDEFS_H
#define VESK_CATDEFS_H

#include <cstdint>

#include "AssertFailed.h"
#include "PCommand.h"
#include "PString.h"
#include "PTransport.h"
#include "obstream.h"

// Types of the agent gateway, used only through pointers here.
struct Q_INFO;
class DovTree;

// Identity in the class body; registration and identity in the source.
#define CAT_IDENTIFIED(cls) P_DECLARE_TYPE(cls)
#define CAT_DEFINE(cls, base) P_IMPLEMENT_TYPE(cls, base)
#define CAT_TRANSPORT(cls) PTransportFactory<cls> cls##_factory(#cls);

// A failed internal check of the catalogue (never returns).
#define CatAssert(text, unit) ::AssertFailed((text), (unit), __LINE__)

inline bool CatReading(PTransportStream& s)
{
    return s.IsExtracting() != 0;
}

// One field, embedded object or typed list, read or written by the stream's
// direction.
template <class T>
inline void CatIO(PTransportStream& s, T& v)
{
    s.Xfer(v);
}

inline void CatIOEmbedded(PTransportStream& s, PTransportableObject& o)
{
    s.Xfer(o);
}

inline void CatIOList(PTransportStream& s, PTypedObjectListBase& l)
{
    s.Xfer(l);
}

inline void CatReadIdentified(PTransportStream& s, PIdentifiedObject*& p)
{
    s >> p;
}

inline void CatWriteIdentified(PTransportStream& s, PIdentifiedObject* p)
{
    s << p;
}

inline bool CatSameClass(const PIdentifiedObject& o, const PFakeTypeInfo& ti)
{
    return o.GetFakeTypeInfo() == &ti;
}

inline bool CatDerivesFrom(const PIdentifiedObject& o, const PFakeTypeInfo& ti)
{
    return o.IsKindOf(&ti);
}

// An object of the wrong kind was read: a non-fatal item error, as for any
// other unexpected item.
[[noreturn]] inline void CatThrowUnexpected(PTransportStream& s)
{
    throw PTransportException(&s, TE_UNEXPECTED, 0, 0);
}

#endif
