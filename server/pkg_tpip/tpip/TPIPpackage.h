// Base of every object of the secure transport package: the error codes with
// their texts, the package's debug stream and the process-wide service-ID
// allocator.
#pragma once

#include <cstdint>
#include <ostream>

enum class TPIPerrCode : unsigned int {
    NONE = 0,
    SYSPROG = 1,
    CORRUPT = 2,
    UNSUP = 3,
    PARAM = 4,
    NETWORK = 5,
    PARCEL = 6,
    NOTFOUND = 7,
    EOM = 8,
    KEY = 9,
    NO_DATA = 10,
    ORDER = 11,
    SERVICEID = 12,
    LIMIT = 13,
    DUPLICATE = 14,
    ASYNC = 15
};

class TPIPbPackage {
public:
    TPIPbPackage() = default;
    TPIPbPackage(const TPIPbPackage&) = default;
    TPIPbPackage& operator=(const TPIPbPackage&) = default;
    virtual ~TPIPbPackage() = default;

    // Text of this object's last error, "[NAME: text]".
    char* tpErrString() const;
    // Text of any code; codes out of range give "[UNKNOWN: n]" in one static
    // buffer that the next such call overwrites.
    static char* tpErrString(TPIPerrCode code);

    TPIPerrCode tpErrCode = TPIPerrCode::NONE;

    // Debug output of the whole package; null keeps it silent.
    static std::ostream* tpDebugP;
};

class TPIPprocess : public TPIPbPackage {
public:
    // Hands out the next service ID (the first is 2; ID 1 is the core
    // service's) and advances the 16-bit counter.
    static unsigned short tppAddServiceID();
    static unsigned short tppNextServiceID;
};

// Writes one debug line "[TPIP] ..." while the package's debug stream is set.
#define TPIP_DEBUG(expr)                                                                                     \
    do {                                                                                                     \
        if (TPIPbPackage::tpDebugP != nullptr) {                                                             \
            *TPIPbPackage::tpDebugP << "[TPIP] " << expr << '\n';                                            \
        }                                                                                                    \
    } while (0)
