#include "ImplUntouchable.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "PKGLOGdebug.h"
#include "veskini.h"

unsigned int gUidMin = 100;
unsigned int gUidMax = 0xFFFFFFFFu;
unsigned int gGidMin = 100;
unsigned int gGidMax = 0xFFFFFFFFu;

namespace {

constexpr unsigned int kDefaultMin = 100;
constexpr unsigned int kDefaultMax = 0xFFFFFFFFu;

// One item as strtoul reads it in base 10 (leading blanks skipped, reading
// stops at the first non-digit, a leading minus negates modulo 2^32). False
// when the item holds no digit; a value above 32 bits becomes 0xFFFFFFFF.
bool ReadNumber(const char* item, unsigned int* out) {
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(item, &end, 10);
    if (end == item)
        return false;
    bool negative = false;
    for (const char* c = item; c < end; ++c) {
        if (*c == '-')
            negative = true;
        if (std::isdigit(static_cast<unsigned char>(*c)))
            break;
    }
    if (negative) {
        // strtoull has negated the magnitude modulo 2^64; take the magnitude
        // back to see whether it fits 32 bits.
        unsigned long long magnitude = 0ULL - v;
        if (errno == ERANGE || magnitude > 0xFFFFFFFFULL) {
            *out = 0xFFFFFFFFu;
        } else {
            *out = static_cast<unsigned int>(0u - static_cast<unsigned int>(magnitude));
        }
        return true;
    }
    *out = (errno == ERANGE || v > 0xFFFFFFFFULL) ? 0xFFFFFFFFu : static_cast<unsigned int>(v);
    return true;
}

// Reads [passwd] key into *min and *max ("min" or "min,max"; runs of commas
// and leading commas are one separator; further items are ignored).
void ReadRange(const char* key, const char* minText, const char* maxText, unsigned int* min,
               unsigned int* max) {
    char buf[1024];
    veskini_get_str("passwd", key, "100", buf, sizeof buf);
    PLD_TRACE(DBGCH_FILL, "\tGot: " << PldValue(buf));
    unsigned int lo = 0, hi = 0xFFFFFFFFu;
    bool valid = true;
    int n = 0;
    char* save = nullptr;
    for (char* item = strtok_r(buf, ",", &save); item && n < 2; item = strtok_r(nullptr, ",", &save), ++n) {
        PLD_TRACE(DBGCH_FILL, "\tnext " << PldValue(item));
        if (!ReadNumber(item, n == 0 ? &lo : &hi))
            valid = false;
    }
    if (n == 0 || !valid) {
        PLD_LOG("[passwd] " << key << " has no usable number; the ids " << kDefaultMin
                            << " and up stay changeable");
        lo = kDefaultMin;
        hi = kDefaultMax;
    }
    PLD_TRACE(DBGCH_FILL, "\t" << minText << lo << maxText << hi);
    *min = lo;
    *max = hi;
}

} // namespace

int GetSettingsFromVantorelQLM() {
    PLD_TRACE(DBGCH_EXEC, "GetSettingsFromVantorelQLM() -- ");
    unsigned int uidMin, uidMax, gidMin, gidMax;
    ReadRange("UntouchableUid", "Min Uid is ", ", Max Uid is ", &uidMin, &uidMax);
    ReadRange("UntouchableGid", "Min Gid is ", ", Max Gid is ", &gidMin, &gidMax);
    gUidMin = uidMin;
    gUidMax = uidMax;
    gGidMin = gidMin;
    gGidMax = gidMax;
    PLD_TRACE(DBGCH_EXEC, "GetSettingsFromVantorelQLM() DONE");
    return 0;
}

int Untouchable(unsigned int id, unsigned int min, unsigned int max) {
    int r = (id < min || id >= max) ? 1 : 0;
    PLD_TRACE(DBGCH_EXEC, "\tUntouchable(" << id << ", " << min << ", " << max << ") = " << r);
    return r;
}

int UidUntouchable(unsigned int uid) {
    return uid == kNoId ? 0 : Untouchable(uid, gUidMin, gUidMax);
}

int GidUntouchable(unsigned int gid) {
    return gid == kNoId ? 0 : Untouchable(gid, gGidMin, gGidMax);
}
