// Shared helpers of the protocol catalogue. Classes use the object model's
// own vocabulary (P_DECLARE_TYPE, P_IMPLEMENT_IDENTIFIED, PTransportStream::Xfer,
// PTransport.h); these are the few checks the catalogue adds to it.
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

// A failed internal check of the catalogue (never returns).
#define CatAssert(text, unit) ::AssertFailed((text), (unit), __LINE__)

// True when o is exactly of the class ti (not of a class derived from it).
inline bool CatSameClass(const PIdentifiedObject& o, const PFakeTypeInfo& ti) {
    return o.GetFakeTypeInfo() == &ti;
}

// An object of the wrong kind was read: a non-fatal item error, as for any
// other unexpected item.
[[noreturn]] inline void CatThrowUnexpected(PTransportStream& s) {
    throw PTransportException(&s, TE_UNEXPECTED, 0, 0);
}

#endif
