/*
 * Turns error codes into fixed texts, hands out service IDs and defines the shared debug stream
 * pointer.
 */
#include "TPIPpackage.h"

#include <cstdio>

std::ostream* TPIPbPackage::tpDebugP = nullptr;
// Starts at 2 because the endpoint's core service uses 1.
unsigned short TPIPprocess::tppNextServiceID = 2;

namespace {
// Indexed by the numeric value of TPIPerrCode, so the order here must follow the enum.
const char* const kErrTexts[16] = {
    "[NONE: (no error)]",
    "[SYSPROG: system or program error]",
    "[CORRUPT: read a corrupted message]",
    "[UNSUP: tried to use unsupported feature]",
    "[PARAM: invalid function parameter]",
    "[NETWORK: problem in the underlying network access]",
    "[PARCEL: error reported in a parcel]",
    "[NOTFOUND: data was not found in search]",
    "[EOM: tried to go beyond end-of-message]",
    "[KEY: invalid key data]",
    "[NO_DATA: no data available]",
    "[ORDER: misordered message]",
    "[SERVICEID: unexpected service ID]",
    "[LIMIT: reached system or protocol limit]",
    "[DUPLICATE: found a duplicate entry]",
    "[ASYNC: async function failed]",
};
// One buffer for all callers: the next unknown code overwrites the text returned before.
char unknownText[40];
} // namespace

char* TPIPbPackage::tpErrString() const {
    return tpErrString(tpErrCode);
}

char* TPIPbPackage::tpErrString(TPIPerrCode code) {
    unsigned int n = static_cast<unsigned int>(code);
    // These are string literals behind a const_cast, so callers must not write to the result.
    if (n < 16)
        return const_cast<char*>(kErrTexts[n]);
    std::snprintf(unknownText, sizeof unknownText, "[UNKNOWN: %u]", n);
    return unknownText;
}

unsigned short TPIPprocess::tppAddServiceID() {
    return tppNextServiceID++;
}
