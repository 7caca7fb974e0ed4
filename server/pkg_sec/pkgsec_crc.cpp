// CRC-32 of ISO 3309 / IEEE 802.3 (reflected polynomial 0xEDB88320).
//
// Long buffers are folded with carry-less multiplication where the CPU has
// it; everything else goes through slicing-by-8 tables, whose first table is
// CRC32_TABLE. All tables are computed at compile time from the polynomial.
#include "pkgsec_crc.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define PKGSEC_X86 1
#endif

namespace {

constexpr uint32_t kPoly = 0xEDB88320u;

// Entry t[j][i] is the register left by byte value i followed by j zero bytes. A byte with j bytes
// after it in an eight-byte step is therefore looked up in t[j].
struct CrcTables {
    uint32_t t[8][256];
};

constexpr CrcTables makeTables() {
    CrcTables s{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        // One shift per message bit, low bit first. For i = 128, seven shifts bring the register
        // to 1, and the eighth drops that bit and leaves 0xEDB88320.
        for (int k = 0; k < 8; ++k)
            r = (r >> 1) ^ ((r & 1) ? kPoly : 0);
        s.t[0][i] = r;
    }
    // Each further table advances the previous one by one zero byte. The lookup index can be any
    // byte value, so t[0] has to be complete before this loop starts.
    for (uint32_t i = 0; i < 256; ++i)
        for (int j = 1; j < 8; ++j)
            s.t[j][i] = (s.t[j - 1][i] >> 8) ^ s.t[0][s.t[j - 1][i] & 0xFF];
    return s;
}

constexpr CrcTables kTables = makeTables();

// Takes and returns the raw register, without preset or complement, so a message may be cut at any
// point and continued with the returned value. A length of 0 gives r back unchanged.
uint32_t crcTables(uint32_t r, const unsigned char* p, size_t len) {
    // Steps bytewise up to an 8-byte boundary. The result does not depend on it, since the main
    // loop also reads single bytes.
    while (len != 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0) {
        r = (r >> 8) ^ kTables.t[0][(r ^ *p++) & 0xFF];
        --len;
    }
    while (len >= 8) {
        // The 32-bit register overlaps the first four bytes only, so it is mixed into lo and not
        // into hi. Assembling by shifts makes the value independent of the host's byte order.
        const uint32_t lo =
            r ^ (uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
        const uint32_t hi =
            uint32_t(p[4]) | (uint32_t(p[5]) << 8) | (uint32_t(p[6]) << 16) | (uint32_t(p[7]) << 24);
        // p[0] has seven bytes after it and goes through t[7]; p[7] has none and goes through
        // t[0].
        r = kTables.t[7][lo & 0xFF] ^ kTables.t[6][(lo >> 8) & 0xFF] ^ kTables.t[5][(lo >> 16) & 0xFF] ^
            kTables.t[4][lo >> 24] ^ kTables.t[3][hi & 0xFF] ^ kTables.t[2][(hi >> 8) & 0xFF] ^
            kTables.t[1][(hi >> 16) & 0xFF] ^ kTables.t[0][hi >> 24];
        p += 8;
        len -= 8;
    }
    while (len != 0) {
        r = (r >> 8) ^ kTables.t[0][(r ^ *p++) & 0xFF];
        --len;
    }
    return r;
}

#ifdef PKGSEC_X86
// Folding by carry-less multiplication: four 128-bit lanes over 64-byte
// steps, folded to one lane, then reduced to 32 bits (Barrett). len must be
// at least 64 and a multiple of 16. Takes and returns the register.
__attribute__((target("pclmul,sse4.1"))) uint32_t crcClmul(uint32_t r, const unsigned char* p, size_t len) {
    // x^(4*128+32), x^(4*128-32); x^(128+32), x^(128-32); x^64; P' and mu,
    // all bit-reflected, for the reflected polynomial.
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596LL, 0x0154442bd4LL);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL);
    const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124LL);
    // The low half is P', kPoly shifted left by one with the lowest bit set: 0xEDB88320 gives
    // 0x1DB710641. The high half is mu. The multiply selectors in the final reduction depend on
    // this placement.
    const __m128i poly = _mm_set_epi64x(0x01f7011641LL, 0x01db710641LL);

    __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    // The running register goes into the first four message bytes, just as in crcTables; this is
    // what lets a fold continue an earlier sum.
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(int(r)));
    p += 64;
    len -= 64;
    // Each lane is carried 64 bytes forward: low half times the low constant (0x00), high half
    // times the high one (0x11), both XORed with the data found there.
    while (len >= 64) {
        const __m128i x5 = _mm_clmulepi64_si128(x1, k1k2, 0x00);
        const __m128i x6 = _mm_clmulepi64_si128(x2, k1k2, 0x00);
        const __m128i x7 = _mm_clmulepi64_si128(x3, k1k2, 0x00);
        const __m128i x8 = _mm_clmulepi64_si128(x4, k1k2, 0x00);
        x1 = _mm_clmulepi64_si128(x1, k1k2, 0x11);
        x2 = _mm_clmulepi64_si128(x2, k1k2, 0x11);
        x3 = _mm_clmulepi64_si128(x3, k1k2, 0x11);
        x4 = _mm_clmulepi64_si128(x4, k1k2, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
        x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)));
        x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)));
        p += 64;
        len -= 64;
    }
    // Joins the lanes in message order: x1 is moved 16 bytes onto x2, that result onto x3, then
    // onto x4. Another order would give a wrong remainder.
    __m128i x5 = _mm_clmulepi64_si128(x1, k3k4, 0x00);
    x1 = _mm_clmulepi64_si128(x1, k3k4, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x2), x5);
    x5 = _mm_clmulepi64_si128(x1, k3k4, 0x00);
    x1 = _mm_clmulepi64_si128(x1, k3k4, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x3), x5);
    x5 = _mm_clmulepi64_si128(x1, k3k4, 0x00);
    x1 = _mm_clmulepi64_si128(x1, k3k4, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x4), x5);
    // At most three 16-byte blocks are left here. With len = 112, 64 bytes were loaded at the
    // start, the 64-byte loop is skipped and this loop runs three times.
    while (len >= 16) {
        x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        x5 = _mm_clmulepi64_si128(x1, k3k4, 0x00);
        x1 = _mm_clmulepi64_si128(x1, k3k4, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x2), x5);
        p += 16;
        len -= 16;
    }
    // 128 bits to 64.
    const __m128i lowMask = _mm_setr_epi32(-1, 0, -1, 0);
    // Selector 0x10 multiplies the low half of x1 by the high constant of k3k4; the product is
    // added to the upper eight bytes, moved down.
    x2 = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, lowMask);
    x1 = _mm_clmulepi64_si128(x1, k5k0, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    // Barrett reduction to 32 bits.
    x2 = _mm_and_si128(x1, lowMask);
    // Selector 0x10 picks mu for the quotient estimate, and 0x00 below picks P' to multiply back.
    // The XOR then leaves the remainder in the second 32-bit word.
    x2 = _mm_clmulepi64_si128(x2, poly, 0x10);
    x2 = _mm_and_si128(x2, lowMask);
    x2 = _mm_clmulepi64_si128(x2, poly, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return uint32_t(_mm_extract_epi32(x1, 1));
}

bool cpuHasClmul() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    // Bit 1 of ECX reports PCLMULQDQ and bit 19 SSE4.1, the two extensions named in the target
    // attribute of crcClmul. Both are required.
    return ((c >> 1) & 1) && ((c >> 19) & 1);
}
#else
bool cpuHasClmul() {
    return false;
}
uint32_t crcClmul(uint32_t r, const unsigned char*, size_t) {
    return r;
}
#endif

// Set once during start-up. A static initialiser in another file that runs earlier reads false and
// gets the table code, with the same sum.
const bool gClmul = cpuHasClmul();
// Shared by all objects. It may change between two calls on one message, because both paths take
// and return the same register.
bool gForcePortable = false;

} // namespace

// The header's extern declaration gives this const array external linkage. Its entries are
// constant expressions, so it is filled before any start-up code runs.
const uint32_t CRC32_TABLE[256] = {
#define PKGSEC_T(i) kTables.t[0][i]
#define PKGSEC_T8(i)                                                                                         \
    PKGSEC_T(i), PKGSEC_T(i + 1), PKGSEC_T(i + 2), PKGSEC_T(i + 3), PKGSEC_T(i + 4), PKGSEC_T(i + 5),        \
        PKGSEC_T(i + 6), PKGSEC_T(i + 7)
#define PKGSEC_T64(i)                                                                                        \
    PKGSEC_T8(i), PKGSEC_T8(i + 8), PKGSEC_T8(i + 16), PKGSEC_T8(i + 24), PKGSEC_T8(i + 32),                 \
        PKGSEC_T8(i + 40), PKGSEC_T8(i + 48), PKGSEC_T8(i + 56)
    PKGSEC_T64(0), PKGSEC_T64(64), PKGSEC_T64(128), PKGSEC_T64(192)
#undef PKGSEC_T64
#undef PKGSEC_T8
#undef PKGSEC_T
};

PKGSECbCRC::~PKGSECbCRC() {}

PKGSECbCRC* PKGSECbCRC::pscNew(const char* name) {
    if (name != nullptr && std::strcmp(name, "crc32") == 0)
        return new PKGSECcrcCRC32();
    return nullptr;
}

int PKGSECcrcCRC32::pscHardwareAvailable() {
    return gClmul ? 1 : 0;
}

void PKGSECcrcCRC32::pscForcePortable(int on) {
    gForcePortable = on != 0;
}

void PKGSECcrcCRC32::pscSumBuffer(const unsigned char* data, uint32_t len) {
    if (data == nullptr || len == 0)
        return;
    uint32_t r = pscRegister;
    size_t n = len;
    if (n >= 64 && gClmul && !gForcePortable) {
        // Rounds down to a multiple of 16, as crcClmul demands, and leaves the tail to the tables:
        // 100 bytes are split into 96 folded and 4 by table. Under 64 bytes the tables do all the
        // work.
        const size_t folded = n & ~size_t(15);
        r = crcClmul(r, data, folded);
        data += folded;
        n -= folded;
    }
    pscRegister = crcTables(r, data, n);
}
