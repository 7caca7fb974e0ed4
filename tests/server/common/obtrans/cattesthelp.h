// Writing and reading objects through the in-memory streams.
#ifndef VESK_TEST_CATTESTHELP_H
#define VESK_TEST_CATTESTHELP_H

#include <memory>
#include <string>
#include <vector>

#include "catalogue.h"
#include "support/MemStream.h"

inline std::vector<uint8_t> WriteIdent(PIdentifiedObject* o) {
    MemOutStream out;
    out << o;
    out.FlushOutput();
    return out.bytes;
}

inline std::vector<uint8_t> WriteAnon(PTransportableObject& o) {
    MemOutStream out;
    out << o;
    out.FlushOutput();
    return out.bytes;
}

// Reads one identified object; *remaining (when given) gets the count of
// bytes the reader left unread.
inline std::unique_ptr<PIdentifiedObject> ReadIdent(const std::vector<uint8_t>& bytes,
                                                    size_t* remaining = nullptr) {
    MemInStream in(bytes);
    PIdentifiedObject* p = nullptr;
    in >> p;
    if (remaining)
        *remaining = in.Remaining();
    return std::unique_ptr<PIdentifiedObject>(p);
}

template <class T> std::unique_ptr<T> ReadAs(const std::vector<uint8_t>& bytes) {
    std::unique_ptr<PIdentifiedObject> p = ReadIdent(bytes);
    if (!p || !p->IsKindOf(&T::fakeTypeInfo))
        return nullptr;
    return std::unique_ptr<T>(static_cast<T*>(p.release()));
}

// Runs f and returns the thrown internal-check answer's first parameter, or
// "" when nothing was thrown.
template <class F> std::string ThrownAssert(F f, int* win32 = nullptr) {
    try {
        f();
    } catch (PAnswer* a) {
        std::unique_ptr<PAnswer> hold(a);
        if (win32)
            *win32 = a->m_Win32errNum;
        POSITION pos = a->m_errorParam.GetHeadPosition();
        return pos ? std::string(static_cast<const char*>(a->m_errorParam.GetNext(pos))) : std::string("?");
    }
    return "";
}

#endif
