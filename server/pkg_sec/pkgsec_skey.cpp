// DES (FIPS 46) with one, two or three key parts: single DES, two-key EDE
// and three-key EDE.
//
// Blocks are two big-endian words. The round function uses eight 64-entry
// tables, each one S-box combined with the permutation P; the initial and
// final permutations are bit-group swaps. Both halves are kept rotated left
// by one bit between the permutations, so that every 6-bit S-box input sits
// in one byte of either the half or the half rotated right by four. The key
// schedule stores each round's 48 bits as two words of four 6-bit groups in
// that order. That schedule is table driven as well: permuted choice 1
// by key byte and permuted choice 2 by 7-bit group of the C and D registers,
// each lookup giving its share of both schedule words of a round. A
// decryption schedule is the encryption schedule of the same key part in
// reverse round order, so each part is scheduled once per key. All tables
// are computed at compile time from the standard's.
#include "pkgsec_skey.h"
#include "vwire.h"

#include <cstring>
#include <string.h>

#include "pkgsec_random.h"

namespace {

constexpr unsigned char kSBox[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11}};

constexpr unsigned char kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                  2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr unsigned char kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                    10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr unsigned char kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                    26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                    51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr unsigned char kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Odd-parity forms of the 4 weak and 12 semi-weak keys.
const unsigned char kWeak[16][8] = {
    {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01}, {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE},
    {0xE0, 0xE0, 0xE0, 0xE0, 0xF1, 0xF1, 0xF1, 0xF1}, {0x1F, 0x1F, 0x1F, 0x1F, 0x0E, 0x0E, 0x0E, 0x0E},
    {0x01, 0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E}, {0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E, 0x01},
    {0x01, 0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1}, {0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1, 0x01},
    {0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE}, {0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01},
    {0x1F, 0xE0, 0x1F, 0xE0, 0x0E, 0xF1, 0x0E, 0xF1}, {0xE0, 0x1F, 0xE0, 0x1F, 0xF1, 0x0E, 0xF1, 0x0E},
    {0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E, 0xFE}, {0xFE, 0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E},
    {0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1, 0xFE}, {0xFE, 0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1}};

constexpr uint32_t rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}
constexpr uint32_t rotr(uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

struct SpTables {
    uint32_t sp[8][64];
};

// sp[j][v]: S-box j+1 of the 6-bit input v (first bit most significant),
// placed in its four output bits, through P, rotated left by one.
constexpr SpTables makeSp() {
    SpTables t{};
    for (int j = 0; j < 8; ++j) {
        for (int v = 0; v < 64; ++v) {
            const int row = ((v >> 4) & 2) | (v & 1);
            const int col = (v >> 1) & 15;
            const uint32_t x = uint32_t(kSBox[j][row * 16 + col]) << (28 - 4 * j);
            uint32_t f = 0;
            for (int i = 0; i < 32; ++i)
                f |= ((x >> (32 - kP[i])) & 1u) << (31 - i);
            t.sp[j][v] = rotl(f, 1);
        }
    }
    return t;
}

constexpr SpTables kSp = makeSp();

// Key schedule tables. C and D, the two 28-bit registers of the schedule,
// are kept as one 56-bit value CD, bit 1 of C..D at bit 55.
struct KeyTables {
    // pc1[j][v]: CD bits contributed by key byte j whose top seven bits are
    // v (the low bit of each byte is parity and not used).
    uint64_t pc1[8][128];
    // pc2[k][v]: the round's two schedule words (first word in the high
    // half, already rotated left by four) contributed by the 7-bit group k
    // of CD, counted from the top, holding v.
    uint64_t pc2[8][128];
};

constexpr KeyTables makeKeyTables() {
    KeyTables t{};
    for (int i = 0; i < 56; ++i) {
        const int b = kPC1[i] - 1; // key bit, 0 = top bit of byte 0
        const int j = b >> 3, shift = 6 - (b & 7);
        for (int v = 0; v < 128; ++v)
            if (((v >> shift) & 1) != 0)
                t.pc1[j][v] |= uint64_t(1) << (55 - i);
    }
    for (int i = 0; i < 48; ++i) {
        const int pos = 56 - kPC2[i]; // bit of CD feeding output bit i
        const int k = (55 - pos) / 7, shift = pos - (49 - 7 * k);
        const int group = i / 6;
        const int bit = (24 - 8 * (group / 2)) + (5 - i % 6);
        const uint64_t out =
            group % 2 == 0 ? uint64_t(rotl(uint32_t(1) << bit, 4)) << 32 : uint64_t(1) << bit;
        for (int v = 0; v < 128; ++v)
            if (((v >> shift) & 1) != 0)
                t.pc2[k][v] |= out;
    }
    return t;
}

constexpr KeyTables kKeyTab = makeKeyTables();

// Encryption schedule of one key part, round by round into sched[0..31].
inline void desEncSchedule(const unsigned char* key, uint32_t* sched) {
    const uint64_t cd = kKeyTab.pc1[0][key[0] >> 1] | kKeyTab.pc1[1][key[1] >> 1] |
                        kKeyTab.pc1[2][key[2] >> 1] | kKeyTab.pc1[3][key[3] >> 1] |
                        kKeyTab.pc1[4][key[4] >> 1] | kKeyTab.pc1[5][key[5] >> 1] |
                        kKeyTab.pc1[6][key[6] >> 1] | kKeyTab.pc1[7][key[7] >> 1];
    uint32_t c = uint32_t(cd >> 28), d = uint32_t(cd) & 0x0fffffffu;
    for (int round = 0; round < 16; ++round) {
        const int s = kShifts[round];
        c = ((c << s) | (c >> (28 - s))) & 0x0fffffffu;
        d = ((d << s) | (d >> (28 - s))) & 0x0fffffffu;
        const uint64_t w = kKeyTab.pc2[0][c >> 21] | kKeyTab.pc2[1][(c >> 14) & 0x7f] |
                           kKeyTab.pc2[2][(c >> 7) & 0x7f] | kKeyTab.pc2[3][c & 0x7f] |
                           kKeyTab.pc2[4][d >> 21] | kKeyTab.pc2[5][(d >> 14) & 0x7f] |
                           kKeyTab.pc2[6][(d >> 7) & 0x7f] | kKeyTab.pc2[7][d & 0x7f];
        sched[2 * round] = uint32_t(w >> 32);
        sched[2 * round + 1] = uint32_t(w);
    }
}

// The decryption schedule of a key is its encryption schedule with the
// rounds in reverse order.
inline void desReverseSchedule(const uint32_t* enc, uint32_t* dec) {
    for (int round = 0; round < 16; ++round) {
        dec[2 * round] = enc[2 * (15 - round)];
        dec[2 * round + 1] = enc[2 * (15 - round) + 1];
    }
}

// One round: L ^= f(R, K). The first schedule word of a round is stored
// rotated left by four, so that R ^ K[0] is the half rotated right by four
// XOR the key groups, itself rotated left by four: its groups lie at bits
// 28..31 + 0..1, 20..25, 12..17 and 4..9, and every table index is at most
// three steps from R.
#define DES_ROUND(L, R, K)                                                                                   \
    {                                                                                                        \
        const uint32_t u = (R) ^ (K)[0];                                                                     \
        const uint32_t t = (R) ^ (K)[1];                                                                     \
        L ^= kSp.sp[0][rotl(u, 4) & 0x3f] ^ kSp.sp[2][(u >> 20) & 0x3f] ^ kSp.sp[4][(u >> 12) & 0x3f] ^      \
             kSp.sp[6][(u >> 4) & 0x3f] ^ kSp.sp[1][(t >> 24) & 0x3f] ^ kSp.sp[3][(t >> 16) & 0x3f] ^        \
             kSp.sp[5][(t >> 8) & 0x3f] ^ kSp.sp[7][t & 0x3f];                                               \
    }

// 16 rounds; afterwards the pre-output block is (r, l).
// clang-format off
__attribute__((always_inline)) inline void desRounds(uint32_t& l, uint32_t& r, const uint32_t* k) {
    DES_ROUND(l, r, k + 0)  DES_ROUND(r, l, k + 2)  DES_ROUND(l, r, k + 4)  DES_ROUND(r, l, k + 6)
    DES_ROUND(l, r, k + 8)  DES_ROUND(r, l, k + 10) DES_ROUND(l, r, k + 12) DES_ROUND(r, l, k + 14)
    DES_ROUND(l, r, k + 16) DES_ROUND(r, l, k + 18) DES_ROUND(l, r, k + 20) DES_ROUND(r, l, k + 22)
    DES_ROUND(l, r, k + 24) DES_ROUND(r, l, k + 26) DES_ROUND(l, r, k + 28) DES_ROUND(r, l, k + 30)
}
// clang-format on

// Initial permutation, leaving both halves rotated left by one.
__attribute__((always_inline)) inline void desIP(uint32_t& l, uint32_t& r) {
    uint32_t w;
    w = ((l >> 4) ^ r) & 0x0f0f0f0fu;
    r ^= w;
    l ^= w << 4;
    w = ((l >> 16) ^ r) & 0x0000ffffu;
    r ^= w;
    l ^= w << 16;
    w = ((r >> 2) ^ l) & 0x33333333u;
    l ^= w;
    r ^= w << 2;
    w = ((r >> 8) ^ l) & 0x00ff00ffu;
    l ^= w;
    r ^= w << 8;
    r = rotl(r, 1);
    w = (l ^ r) & 0xaaaaaaaau;
    l ^= w;
    r ^= w;
    l = rotl(l, 1);
}

// Final permutation of the pre-output block (a, b), halves rotated as above.
__attribute__((always_inline)) inline void desFP(uint32_t& a, uint32_t& b) {
    uint32_t w;
    a = rotr(a, 1);
    w = (b ^ a) & 0xaaaaaaaau;
    b ^= w;
    a ^= w;
    b = rotr(b, 1);
    w = ((b >> 8) ^ a) & 0x00ff00ffu;
    a ^= w;
    b ^= w << 8;
    w = ((b >> 2) ^ a) & 0x33333333u;
    a ^= w;
    b ^= w << 2;
    w = ((a >> 16) ^ b) & 0x0000ffffu;
    b ^= w;
    a ^= w << 16;
    w = ((a >> 4) ^ b) & 0x0f0f0f0fu;
    b ^= w;
    a ^= w << 4;
}

inline uint32_t load32(const unsigned char* p) {
    return vwire_Get32(p);
}

inline void store32(unsigned char* p, uint32_t v) {
    vwire_Put32(p, v);
}

inline bool oddParity(unsigned char b) {
    return (__builtin_popcount(b) & 1) != 0;
}

// One block through one, or three chained, schedules. Chained DES passes
// need no final and initial permutation between them, since one undoes the
// other; only the halves change places.
__attribute__((always_inline)) inline void desCrypt(const unsigned char* in, unsigned char* out,
                                                    const uint32_t* k1, const uint32_t* k2,
                                                    const uint32_t* k3) {
    uint32_t l = load32(in), r = load32(in + 4);
    desIP(l, r);
    desRounds(l, r, k1);
    if (k2 != nullptr) {
        desRounds(r, l, k2);
        desRounds(l, r, k3);
    }
    desFP(r, l);
    store32(out, r);
    store32(out + 4, l);
}

} // namespace

// ---------------------------------------------------------------------------

PKGSECbSKey::PKGSECbSKey(uint32_t keyLen, uint32_t maxKeyLen, uint32_t blockLen)
    : psskKeyLen(keyLen), psskMaxKeyLen(maxKeyLen), psskBlockLen(blockLen), psskCurKeyLen(maxKeyLen) {}

PKGSECbSKey::~PKGSECbSKey() {}

PKGSECbSKey* PKGSECbSKey::psskNew(const char* name) {
    if (name == nullptr)
        return nullptr;
    if (std::strcmp(name, "des") == 0)
        return new PKGSECskeyDES(1);
    if (std::strcmp(name, "des2") == 0)
        return new PKGSECskeyDES(2);
    if (std::strcmp(name, "des3") == 0)
        return new PKGSECskeyDES(3);
    return nullptr;
}

// ---------------------------------------------------------------------------

PKGSECskeyDES::PKGSECskeyDES(uint32_t nParts)
    : PKGSECbSKey(8 * nParts, 8 * nParts, 8), psskKeySet(0), psskKey(), psskEnc1(), psskDec1(), psskEnc2(),
      psskDec2(), psskEnc3(), psskDec3() {}

PKGSECskeyDES::PKGSECskeyDES(const PKGSECskeyDES& other) = default;

PKGSECskeyDES& PKGSECskeyDES::operator=(const PKGSECskeyDES& other) {
    if (this != &other) {
        PKGSECbSKey::operator=(other);
        psskKeySet = other.psskKeySet;
        std::memcpy(psskKey, other.psskKey, sizeof psskKey);
        std::memcpy(psskEnc1, other.psskEnc1, sizeof psskEnc1);
        std::memcpy(psskDec1, other.psskDec1, sizeof psskDec1);
        std::memcpy(psskEnc2, other.psskEnc2, sizeof psskEnc2);
        std::memcpy(psskDec2, other.psskDec2, sizeof psskDec2);
        std::memcpy(psskEnc3, other.psskEnc3, sizeof psskEnc3);
        std::memcpy(psskDec3, other.psskDec3, sizeof psskDec3);
    }
    return *this;
}

PKGSECskeyDES::~PKGSECskeyDES() {
    psskWipe();
}

void PKGSECskeyDES::psskWipe() {
    explicit_bzero(psskKey, sizeof psskKey);
    explicit_bzero(psskEnc1, sizeof psskEnc1);
    explicit_bzero(psskDec1, sizeof psskDec1);
    explicit_bzero(psskEnc2, sizeof psskEnc2);
    explicit_bzero(psskDec2, sizeof psskDec2);
    explicit_bzero(psskEnc3, sizeof psskEnc3);
    explicit_bzero(psskDec3, sizeof psskDec3);
    psskKeySet = 0;
}

unsigned char* PKGSECskeyDES::psskNewKey() {
    // Only a valid part count has a key to make.
    if (psskKeyLen != 8 && psskKeyLen != 16 && psskKeyLen != 24)
        return nullptr;
    unsigned char* key = new unsigned char[psskKeyLen];
    PKGSECrandom rnd;
    for (uint32_t part = 0; part < psskKeyLen; part += 8) {
        do {
            rnd.psrFill(key + part, 8);
            psskFixKey(key + part, 8);
        } while (psskIsWeak(key + part));
    }
    return key;
}

int PKGSECskeyDES::psskSetKey(const unsigned char* key, uint32_t len) {
    if (key == nullptr || len == 0) {
        psskWipe();
        return 1;
    }
    if (len != psskKeyLen)
        return 0;
    if (len != 8 && len != 16 && len != 24)
        return 0;
    for (uint32_t i = 0; i < len; ++i)
        if (!oddParity(key[i]))
            return 0;

    // Each part's schedule is built once; the schedule of the other
    // direction is the same rounds reversed. Three parts K1 K2 K3: encrypt
    // E(K1) D(K2) E(K3), decrypt D(K3) E(K2) D(K1); two parts use K1 as K3.
    desEncSchedule(key, psskEnc1);
    if (len == 8) {
        desReverseSchedule(psskEnc1, psskDec1);
    } else {
        desReverseSchedule(psskEnc1, psskDec3);
        desEncSchedule(key + 8, psskDec2);
        desReverseSchedule(psskDec2, psskEnc2);
        if (len == 16) {
            std::memcpy(psskEnc3, psskEnc1, sizeof psskEnc3);
            std::memcpy(psskDec1, psskDec3, sizeof psskDec1);
        } else {
            desEncSchedule(key + 16, psskEnc3);
            desReverseSchedule(psskEnc3, psskDec1);
        }
    }
    std::memcpy(psskKey, key, len);
    psskKeySet = 1;
    return 1;
}

uint32_t PKGSECskeyDES::psskGetKey(unsigned char* buf, uint32_t len) const {
    if (!psskKeySet || buf == nullptr || len < psskKeyLen)
        return 0;
    std::memcpy(buf, psskKey, psskKeyLen);
    return psskKeyLen;
}

int PKGSECskeyDES::psskEncrypt(const unsigned char* in, unsigned char* out) const {
    if (!psskKeySet || in == nullptr || out == nullptr)
        return 0;
    if (psskKeyLen == 8)
        desCrypt(in, out, psskEnc1, nullptr, nullptr);
    else
        desCrypt(in, out, psskEnc1, psskEnc2, psskEnc3);
    return 1;
}

int PKGSECskeyDES::psskDecrypt(const unsigned char* in, unsigned char* out) const {
    if (!psskKeySet || in == nullptr || out == nullptr)
        return 0;
    if (psskKeyLen == 8)
        desCrypt(in, out, psskDec1, nullptr, nullptr);
    else
        desCrypt(in, out, psskDec1, psskDec2, psskDec3);
    return 1;
}

int PKGSECskeyDES::psskFixKey(unsigned char* key, uint32_t len) {
    if (key == nullptr || len < 8 || len > 24 || len % 8 != 0)
        return 0;
    for (uint32_t i = 0; i < len; ++i)
        if (!oddParity(key[i]))
            key[i] ^= 1;
    return 1;
}

int PKGSECskeyDES::psskIsWeak(const unsigned char* key) {
    if (key == nullptr)
        return 0;
    for (const auto& w : kWeak)
        if (std::memcmp(key, w, 8) == 0)
            return 1;
    return 0;
}

void PKGSECskeyDES::psskSetKeySchedule(const unsigned char* keyPart, int direction, uint32_t* schedule) {
    if (direction == PSSK_ENCRYPT) {
        desEncSchedule(keyPart, schedule);
        return;
    }
    uint32_t enc[32];
    desEncSchedule(keyPart, enc);
    desReverseSchedule(enc, schedule);
    explicit_bzero(enc, sizeof enc);
}

void PKGSECskeyDES::psskToInternal(const unsigned char* block, uint32_t* words) {
    words[0] = load32(block);
    words[1] = load32(block + 4);
}

void PKGSECskeyDES::psskToExternal(const uint32_t* words, unsigned char* block) {
    store32(block, words[0]);
    store32(block + 4, words[1]);
}

void PKGSECskeyDES::psskTransform(uint32_t* words, const uint32_t* schedule) {
    uint32_t l = words[0], r = words[1];
    desIP(l, r);
    desRounds(l, r, schedule);
    desFP(r, l);
    words[0] = r;
    words[1] = l;
}
