// Network package base objects: error texts, address and endpoint bases,
// and the base part of the endpoint printing.
#include "pkgnet.h"

#include <cstdio>
#include <cstdlib>

// Supplies the shared ground for addresses and endpoints: starting values, error code texts,
// release of address texts and a basic endpoint printout. Both tables are indexed by number, error
// texts by code and condition words by bit position, so their order must match the constants in
// the header. Diagnostics start switched off and both package options start on.
std::ostream* PKGNETbNetPack::pnDebugP = nullptr;
unsigned int PKGNETbNetPack::pnPkgOptions = 3;

namespace {
const char* const kErrTexts[] = {
    "[NONE: (no error)]",
    "[SYSTEM: untranslated system error]",
    "[WOULD_BLOCK: call would have blocked]",
    "[MISMATCH: address type mismatch]",
    "[BAD_TYPE: unsupported type]",
    "[NO_DECODE: unable to decode an address]",
    "[NO_HOST: unable to locate host/address translation]",
    "[UNAVAIL: function is unavailable]",
    "[BAD_PARAM: invalid parameter]",
    "[NOT_IMPL: not implemented]",
    "[BAD LEVEL: invalid sub-address level]",
    "[BAD_ADDR: can't use specified address]",
    "[NET_DOWN: network is down or unusable]",
    "[HOST_DOWN: host is down or unreachable]",
    "[CONN_DROP: connection was dropped]",
    "[REFUSED: connection was refused]",
    "[CHG_BLOCK: can't change blocking]",
    "[ORDER: function mis-ordered]",
    "[PN_ERR: PKGNET mismatch or other fault]",
    "[TIMEOUT: task took too long]",
};
constexpr uint32_t kErrCount = sizeof(kErrTexts) / sizeof(kErrTexts[0]);

// Large enough for the longest result, "[UNKNOWN: 4294967295]", with its terminator.
char unknownText[32];

const char* const kCondWords[8] = {"COTS",       "OPEN",     "CONNECTED", "REMOTE",
                                   "KEEP-ALIVE", "RELIABLE", "INTACT",    "PACKET"};
} // namespace

const char* PKGNETbNetPack::pnErrString(PKGNETerrCode code) {
    uint32_t value = static_cast<uint32_t>(code);
    // Known codes yield constant texts that stay valid; only larger values use the shared buffer.
    if (value < kErrCount) {
        return kErrTexts[value];
    }
    std::snprintf(unknownText, sizeof unknownText, "[UNKNOWN: %u]", static_cast<unsigned>(value));
    return unknownText;
}

PKGNETbAddress::PKGNETbAddress(const PKGNETaddrType type)
    : pnaAddrType(type), pnaPkgMode(0), pnaPkgText(nullptr) {}

// Frees the current text and the earlier ones, so all must come from malloc and none may be in
// both places.
PKGNETbAddress::~PKGNETbAddress() {
    std::free(pnaPkgText);
    for (char* old : pnaOldTexts) {
        std::free(old);
    }
}

void PKGNETbAddress::pnaPrint(std::ostream*) {}

PKGNETbEndpoint::PKGNETbEndpoint(const PKGNETaddrType type)
    : pnepAddrType(type), pnepConditions(0), pnepPending(0), pnepMoreFollows(0) {}

PKGNETbEndpoint::~PKGNETbEndpoint() {}

// The conditions line gets no newline, so whatever is printed next continues it.
void PKGNETbEndpoint::pnepPrint(std::ostream* os) {
    if (os == nullptr) {
        return;
    }
    *os << '\t' << "address type: " << static_cast<int32_t>(pnepAddrType) << ", pending: " << pnepPending
        << '\n';
    *os << '\t' << "conditions:";
    // Bit n selects word n: conditions 0x07 print " COTS OPEN CONNECTED".
    for (unsigned int bit = 0; bit < 8; ++bit) {
        if (pnepConditions & (1u << bit)) {
            *os << ' ' << kCondWords[bit];
        }
    }
}
