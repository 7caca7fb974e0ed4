// SHS (SHA-1 and its original form), MD4 and MD5.
//
// Words are assembled from bytes with explicit shifts: big-endian for SHS,
// little-endian for MD4 and MD5. SHA-1 uses the CPU's SHA instructions when
// they are present (checked once at run time); the portable code is the
// fully unrolled compression and also serves the original SHS form, whose
// message schedule the instructions do not provide.
#include "pkgsec_digest.h"
#include "vwire.h"

#include <cstring>
#include <string.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define PKGSEC_X86 1
#endif

namespace {

// The padding appended by psdFinish: 0x80 then zeros.
const unsigned char kPadding[64] = {0x80};

// n must lie between 1 and 31, since n = 0 would shift by 32, which is undefined for a 32-bit
// value.
inline uint32_t rol(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

inline uint32_t loadBE(const unsigned char* p) {
    return vwire_Get32(p);
}

// Reading single bytes makes the result independent of alignment and host byte order: 01 02 03 04
// gives 0x04030201.
inline uint32_t loadLE(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// ---------------------------------------------------------------------------
// SHS, portable. V = 1 rotates the message schedule (SHA-1), V = 0 does not.

template <int V> inline uint32_t shsExpand(uint32_t* w, int i) {
    // w is a ring of the last 16 schedule words, so the offsets 13, 8, 2 and 0 modulo 16 mean 3,
    // 8, 14 and 16 words back. For i = 16 they are w[13], w[8], w[2] and w[0].
    uint32_t x = w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15];
    if (V)
        x = rol(x, 1);
    // Overwrites the word from 16 rounds back, which no later round needs. Rounds must therefore
    // ask for their words in ascending order, once each.
    w[i & 15] = x;
    return x;
}

// Takes the bits of c where b is set and those of d elsewhere, with one operation less than the
// textbook form.
#define SHS_F1(b, c, d) ((((c) ^ (d)) & (b)) ^ (d))
#define SHS_F2(b, c, d) ((b) ^ (c) ^ (d))
// Majority: a bit is set when at least two of the three inputs have it.
#define SHS_F3(b, c, d) (((b) & (c)) | (((b) | (c)) & (d)))

// Rounds 0 to 15 load their word from the block. Rather than moving five variables, a round
// changes just e and b, and the next use passes the names rotated by one place. The macro relies
// on p and w of the enclosing function.
#define SHS_L(a, b, c, d, e, i)                                                                              \
    w[i] = loadBE(p + 4 * (i));                                                                              \
    e += rol(a, 5) + SHS_F1(b, c, d) + 0x5A827999u + w[i];                                                   \
    b = rol(b, 30);
// Rounds from 16 on take a computed word. V comes from the enclosing template, and shsExpand must
// be evaluated exactly once here because it changes the ring.
#define SHS_R(F, K, a, b, c, d, e, i)                                                                        \
    e += rol(a, 5) + F(b, c, d) + (K) + shsExpand<V>(w, i);                                                  \
    b = rol(b, 30);
// Covers rounds 16 to 19, which still use the function and constant of SHS_L but need computed
// schedule words.
#define SHS_R1(a, b, c, d, e, i) SHS_R(SHS_F1, 0x5A827999u, a, b, c, d, e, i)
#define SHS_R2(a, b, c, d, e, i) SHS_R(SHS_F2, 0x6ED9EBA1u, a, b, c, d, e, i)
#define SHS_R3(a, b, c, d, e, i) SHS_R(SHS_F3, 0x8F1BBCDCu, a, b, c, d, e, i)
#define SHS_R4(a, b, c, d, e, i) SHS_R(SHS_F2, 0xCA62C1D6u, a, b, c, d, e, i)

// clang-format off
#define SHS_5(R, i) \
    R(a, b, c, d, e, (i) + 0) R(e, a, b, c, d, (i) + 1) R(d, e, a, b, c, (i) + 2) \
    R(c, d, e, a, b, (i) + 3) R(b, c, d, e, a, (i) + 4)
// clang-format on

// clang-format off
template <int V> void shsBlocksPortable(uint32_t* state, const unsigned char* p, size_t nBlocks) {
    uint32_t w[16];
    for (; nBlocks != 0; --nBlocks, p += 64) {
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        // After five rounds the names are back in their starting places, so groups of five can
        // follow each other. Round 15 starts a new turn, which rounds 16 to 19 complete before
        // SHS_5 is used again.
        SHS_5(SHS_L, 0) SHS_5(SHS_L, 5) SHS_5(SHS_L, 10)
        SHS_L(a, b, c, d, e, 15)
        SHS_R1(e, a, b, c, d, 16) SHS_R1(d, e, a, b, c, 17) SHS_R1(c, d, e, a, b, 18) SHS_R1(b, c, d, e, a, 19)
        SHS_5(SHS_R2, 20) SHS_5(SHS_R2, 25) SHS_5(SHS_R2, 30) SHS_5(SHS_R2, 35)
        SHS_5(SHS_R3, 40) SHS_5(SHS_R3, 45) SHS_5(SHS_R3, 50) SHS_5(SHS_R3, 55)
        SHS_5(SHS_R4, 60) SHS_5(SHS_R4, 65) SHS_5(SHS_R4, 70) SHS_5(SHS_R4, 75)
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
    // The array holds message words. A plain memset of a local that is not read again may be
    // removed by the compiler; explicit_bzero is not.
    explicit_bzero(w, sizeof w);
}
// clang-format on

#ifdef PKGSEC_X86
// ---------------------------------------------------------------------------
// SHA-1 with the CPU's SHA instructions: four rounds per instruction.

// One group of four rounds g (0..19): Ec takes this group's message words,
// Eo keeps the state for the next group; Mg is this group's message, Mn the
// next one, Mp the previous, Mq the one before it.
#define SHANI_GROUP(g, Ec, Eo, Mg, Mn, Mp, Mq)                                                               \
    Ec = ((g) == 0) ? _mm_add_epi32(Ec, Mg) : _mm_sha1nexte_epu32(Ec, Mg);                                   \
    Eo = abcd;                                                                                               \
    if ((g) >= 3 && (g) <= 18)                                                                               \
        Mn = _mm_sha1msg2_epu32(Mn, Mg);                                                                     \
    abcd = _mm_sha1rnds4_epu32(abcd, Ec, (g) / 5);                                                           \
    if ((g) >= 1 && (g) <= 16)                                                                               \
        Mp = _mm_sha1msg1_epu32(Mp, Mg);                                                                     \
    if ((g) >= 2 && (g) <= 17)                                                                               \
        Mq = _mm_xor_si128(Mq, Mg);

__attribute__((target("sha,sse4.1,ssse3"))) void sha1BlocksHardware(uint32_t* state, const unsigned char* p,
                                                                    size_t nBlocks) {
    // Reverses all 16 bytes, which turns each word big-endian and puts the first message word into
    // the top lane, where the SHA instructions expect it.
    const __m128i mask = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    // Shuffle 0x1B reverses the four words, so state[0] sits in the top lane.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    // The SHA instructions take e from the top lane as well; the other lanes stay zero so that
    // adding the first message words leaves these unchanged.
    __m128i e0 = _mm_set_epi32(int(state[4]), 0, 0, 0);
    __m128i e1;
    for (; nBlocks != 0; --nBlocks, p += 64) {
        // Both chaining values are kept because the rounds overwrite abcd and e0, and the end of
        // the block adds them back.
        const __m128i abcdSave = abcd;
        const __m128i eSave = e0;
        __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), mask);
        __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), mask);
        __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), mask);
        __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), mask);
        // From group to group e0 and e1 swap roles and the message registers move on by one. Words
        // 16 to 19 show the schedule: m0 goes through msg1 in group 1, the XOR with m2 in group 2
        // and msg2 in group 3, ready for group 4. Group 0 adds e directly; later groups derive it
        // from the saved abcd. g / 5 selects the function and constant for 20 rounds at a time.
        SHANI_GROUP(0, e0, e1, m0, m1, m3, m2)
        SHANI_GROUP(1, e1, e0, m1, m2, m0, m3)
        SHANI_GROUP(2, e0, e1, m2, m3, m1, m0)
        SHANI_GROUP(3, e1, e0, m3, m0, m2, m1)
        SHANI_GROUP(4, e0, e1, m0, m1, m3, m2)
        SHANI_GROUP(5, e1, e0, m1, m2, m0, m3)
        SHANI_GROUP(6, e0, e1, m2, m3, m1, m0)
        SHANI_GROUP(7, e1, e0, m3, m0, m2, m1)
        SHANI_GROUP(8, e0, e1, m0, m1, m3, m2)
        SHANI_GROUP(9, e1, e0, m1, m2, m0, m3)
        SHANI_GROUP(10, e0, e1, m2, m3, m1, m0)
        SHANI_GROUP(11, e1, e0, m3, m0, m2, m1)
        SHANI_GROUP(12, e0, e1, m0, m1, m3, m2)
        SHANI_GROUP(13, e1, e0, m1, m2, m0, m3)
        SHANI_GROUP(14, e0, e1, m2, m3, m1, m0)
        SHANI_GROUP(15, e1, e0, m3, m0, m2, m1)
        SHANI_GROUP(16, e0, e1, m0, m1, m3, m2)
        SHANI_GROUP(17, e1, e0, m1, m2, m0, m3)
        SHANI_GROUP(18, e0, e1, m2, m3, m1, m0)
        SHANI_GROUP(19, e1, e0, m3, m0, m2, m1)
        e0 = _mm_sha1nexte_epu32(e0, eSave);
        // The nexte step before this has already rotated the saved a into the new e and added
        // eSave. Now a to d get their starting values, and e0 again holds a plain e, as group 0 of
        // the next block requires.
        abcd = _mm_add_epi32(abcd, abcdSave);
    }
    // Undoes the word reversal made on entry, so the portable code can continue from the same
    // state array.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = uint32_t(_mm_extract_epi32(e0, 3));
}

bool cpuHasSha() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    // Both bits must be read before the next query, which overwrites c.
    const bool ssse3 = (c >> 9) & 1, sse41 = (c >> 19) & 1;
    // Fails when the CPU does not offer leaf 7, and then the portable code is used. Bit 29 of EBX
    // in that leaf reports the SHA instructions.
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    return ssse3 && sse41 && ((b >> 29) & 1);
}
#else
bool cpuHasSha() {
    return false;
}
// Present so that the callers compile; with cpuHasSha giving false, the dispatch does not reach
// it.
void sha1BlocksHardware(uint32_t*, const unsigned char*, size_t) {}
#endif

const bool gShaHardware = cpuHasSha();
// Shared by all SHS objects. Both paths work on the same state layout, so a switch between two
// calls does not disturb a message in progress.
bool gShaForcePortable = false;

// ---------------------------------------------------------------------------
// Shared message buffering of the three digests. Count is kept as a 64-bit
// bit count while working; Blocks compresses whole 64-byte blocks.

template <typename Blocks>
void bufferedUpdate(uint64_t& bits, unsigned char* buffer, const unsigned char* data, uint32_t len,
                    Blocks blocks) {
    // Bytes waiting in the buffer, 0 to 63. It has to be taken before bits is advanced in the next
    // statement.
    const uint32_t used = uint32_t((bits >> 3) & 63);
    bits += uint64_t(len) << 3;
    if (len == 0)
        return;
    uint32_t i = 0;
    // The sum is formed in 64 bits, because a length near the 32-bit limit would wrap and look
    // like a short input.
    if (used + uint64_t(len) >= 64) {
        // Bytes needed to complete the buffered block. With 60 waiting and 200 arriving, 4
        // complete it, three whole blocks (192 bytes) are compressed straight from data, and the
        // last 4 are buffered. With an empty buffer this is 64, so the first block passes through
        // the buffer too.
        i = 64 - used;
        std::memcpy(buffer + used, data, i);
        blocks(buffer, 1);
        const uint32_t whole = (len - i) / 64;
        if (whole != 0) {
            blocks(data + i, whole);
            i += whole * 64;
        }
        // Fewer than 64 bytes remain, possibly none, so the buffer is never left full.
        std::memcpy(buffer, data + i, len - i);
    } else {
        std::memcpy(buffer + used, data, len);
    }
}

inline uint32_t padLength(uint64_t bits) {
    const uint32_t used = uint32_t((bits >> 3) & 63);
    // Gives 1 to 64 bytes, bringing the fill to 56 modulo 64 so that the 8 count bytes end a
    // block. With 55 bytes used one byte is enough; with 56 the 0x80 no longer fits before the
    // count, and 64 are added.
    return used < 56 ? 56 - used : 120 - used;
}

// Starts a message: empty buffer, digest and count, and the first four
// chaining words, which SHS shares with MD4 and MD5.
template <size_t W, size_t D>
inline void startMessage(uint32_t (&state)[W], uint32_t* count, unsigned char (&buffer)[64],
                         unsigned char (&digest)[D]) {
    std::memset(buffer, 0, sizeof buffer);
    std::memset(digest, 0, sizeof digest);
    count[0] = count[1] = 0;
    // A fifth state word, as SHS has, is not touched here; the caller must set it.
    state[0] = 0x67452301u;
    state[1] = 0xEFCDAB89u;
    state[2] = 0x98BADCFEu;
    state[3] = 0x10325476u;
}

// Wipes what a digest object holds of the message.
template <size_t W, size_t D>
inline void wipeMessage(uint32_t (&state)[W], unsigned char (&buffer)[64], unsigned char (&digest)[D]) {
    // explicit_bzero is needed because the object is about to die, and the compiler could drop a
    // plain memset of it.
    explicit_bzero(state, sizeof state);
    explicit_bzero(buffer, sizeof buffer);
    explicit_bzero(digest, sizeof digest);
}

// Wipes the working state of a finished message (its digest stays).
template <size_t W>
inline void wipeWork(uint32_t (&state)[W], uint32_t (&count)[2], unsigned char (&buffer)[64]) {
    // The state becomes zero, not the starting values, so a reset has to come before the next
    // message.
    explicit_bzero(state, sizeof state);
    explicit_bzero(count, sizeof count);
    explicit_bzero(buffer, sizeof buffer);
}

// Ends a message: the padding, then the message's bit count as 8 bytes (most
// significant first when highFirst).
template <typename Digest> inline void appendLength(Digest* d, uint64_t bits, bool highFirst) {
    // bits is a copy taken before padding. psdUpdate also counts the padding, so the object's own
    // counter no longer gives the message length afterwards.
    unsigned char count[8];
    for (int i = 0; i < 8; ++i)
        count[i] = (unsigned char)(bits >> (highFirst ? 56 - 8 * i : 8 * i));
    // For a 3-byte message padLength gives 53, which fills the buffer to 56; the 8 count bytes
    // (value 24) then complete the block and trigger its compression. The buffer ends up empty.
    d->psdUpdate(kPadding, padLength(bits));
    d->psdUpdate(count, 8);
}

// ---------------------------------------------------------------------------
// MD4 and MD5 compression.

#define MD4_F(x, y, z) (((x) & (y)) | (~(x) & (z)))
#define MD4_G(x, y, z) (((x) & (y)) | ((x) & (z)) | ((y) & (z)))
#define MD4_H(x, y, z) ((x) ^ (y) ^ (z))

void md4Block(uint32_t* state, const unsigned char* p) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = loadLE(p + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    static const int s1[4] = {3, 7, 11, 19};
    // The four variables move along by one place per step, so the same statement serves each step.
    // After 16 steps they are back in their own places, which makes the additions at the end line
    // up.
    for (int i = 0; i < 16; ++i) {
        const uint32_t t = a + MD4_F(b, c, d) + x[i];
        a = d;
        d = c;
        c = b;
        b = rol(t, s1[i & 3]);
    }
    static const int s2[4] = {3, 5, 9, 13};
    for (int i = 0; i < 16; ++i) {
        // Reads the words as columns of a 4 by 4 grid: steps 0 to 3 take 0, 4, 8 and 12, and step
        // 4 takes 1.
        const int k = (i & 3) * 4 + (i >> 2);
        const uint32_t t = a + MD4_G(b, c, d) + x[k] + 0x5A827999u;
        a = d;
        d = c;
        c = b;
        b = rol(t, s2[i & 3]);
    }
    static const int s3[4] = {3, 9, 11, 15};
    // Each entry is the step number with its four bits reversed: step 1 takes word 8, step 3 takes
    // word 12.
    static const int k3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    for (int i = 0; i < 16; ++i) {
        const uint32_t t = a + MD4_H(b, c, d) + x[k3[i]] + 0x6ED9EBA1u;
        a = d;
        d = c;
        c = b;
        b = rol(t, s3[i & 3]);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    explicit_bzero(x, sizeof x);
}

// Entry i belongs to step i, so the order matters as much as the values.
const uint32_t kMd5T[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// The row is the round, i >> 4, and the column the step within a group of four, i & 3.
const int kMd5S[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

void md5Block(uint32_t* state, const unsigned char* p) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = loadLE(p + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int k;
        // Four rounds of 16 steps; each picks its own mixing function f and message word k.
        // Multiples of 16 vanish under the mask, so i can be used without subtracting the start of
        // the round.
        switch (i >> 4) {
        case 0:
            f = (b & c) | (~b & d);
            k = i;
            break;
        case 1:
            f = (b & d) | (c & ~d);
            // Steps 16, 17 and 18 take words 1, 6 and 11.
            k = (1 + 5 * i) & 15;
            break;
        case 2:
            f = b ^ c ^ d;
            // Steps 32, 33 and 34 take words 5, 8 and 11.
            k = (5 + 3 * i) & 15;
            break;
        default:
            f = c ^ (b | ~d);
            // Steps 48, 49 and 50 take words 0, 7 and 14.
            k = (7 * i) & 15;
            break;
        }
        const uint32_t t = a + f + x[k] + kMd5T[i];
        a = d;
        d = c;
        c = b;
        // Unlike the MD4 step, the old b is added after the rotation. On the right-hand side b
        // still has its previous value, the one just copied to c.
        b = b + rol(t, kMd5S[i >> 4][i & 3]);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    explicit_bzero(x, sizeof x);
}

void md4Blocks(uint32_t* state, const unsigned char* p, size_t n) {
    for (; n != 0; --n, p += 64)
        md4Block(state, p);
}
void md5Blocks(uint32_t* state, const unsigned char* p, size_t n) {
    for (; n != 0; --n, p += 64)
        md5Block(state, p);
}

// SHS keeps the high half of its bit count in the first word, MD4 and MD5 the low half. After 2^29
// bytes the count is 2^32 bits, stored as 1, 0 here and as 0, 1 by setLowFirst. Reader and writer
// must be used as a pair.
inline uint64_t countHighFirst(const uint32_t* c) {
    return (uint64_t(c[0]) << 32) | c[1];
}
inline void setHighFirst(uint32_t* c, uint64_t v) {
    c[0] = uint32_t(v >> 32);
    c[1] = uint32_t(v);
}
inline uint64_t countLowFirst(const uint32_t* c) {
    return (uint64_t(c[1]) << 32) | c[0];
}
inline void setLowFirst(uint32_t* c, uint64_t v) {
    c[0] = uint32_t(v);
    c[1] = uint32_t(v >> 32);
}

} // namespace

// ---------------------------------------------------------------------------

PKGSECbDigest::~PKGSECbDigest() {}

// Names must match exactly, including case; null or an unknown name gives null. "shs" selects the
// rotated message schedule, which is SHA-1, and "shs.0" the one without rotation.
PKGSECbDigest* PKGSECbDigest::psdNew(const char* name) {
    if (name == nullptr)
        return nullptr;
    if (std::strcmp(name, "shs") == 0)
        return new PKGSECdigestSHS(1);
    if (std::strcmp(name, "shs.0") == 0)
        return new PKGSECdigestSHS(0);
    if (std::strcmp(name, "md4") == 0)
        return new PKGSECdigestMD4();
    if (std::strcmp(name, "md5") == 0)
        return new PKGSECdigestMD5();
    return nullptr;
}

// ---------------------------------------------------------------------------
// SHS

PKGSECdigestSHS::PKGSECdigestSHS(uint32_t variant) : PKGSECbDigest(20), psdVariant(variant) {
    psdReset();
}

PKGSECdigestSHS::~PKGSECdigestSHS() {
    wipeMessage(psdState, psdBuffer, psdDigest);
}

void PKGSECdigestSHS::psdReset() {
    startMessage(psdState, psdCount, psdBuffer, psdDigest);
    // The fifth chaining word, which startMessage leaves alone because MD4 and MD5 have none.
    psdState[4] = 0xC3D2E1F0u;
}

int PKGSECdigestSHS::psdHardwareAvailable() {
    return gShaHardware ? 1 : 0;
}

void PKGSECdigestSHS::psdForcePortable(int on) {
    gShaForcePortable = on != 0;
}

// Variant 0 is tested first because the SHA instructions compute only the rotated schedule. Any
// other variant value is treated as SHA-1.
void PKGSECdigestSHS::psdBlocks(const unsigned char* data, uint32_t nBlocks) {
    if (psdVariant == 0)
        shsBlocksPortable<0>(psdState, data, nBlocks);
    else if (gShaHardware && !gShaForcePortable)
        sha1BlocksHardware(psdState, data, nBlocks);
    else
        shsBlocksPortable<1>(psdState, data, nBlocks);
}

// Makes the same choice as psdBlocks but works on the caller's five state words and one 64-byte
// block, leaving the message held by the object untouched.
void PKGSECdigestSHS::psdTransform(uint32_t* state, const unsigned char* block) const {
    if (psdVariant == 0)
        shsBlocksPortable<0>(state, block, 1);
    else if (gShaHardware && !gShaForcePortable)
        sha1BlocksHardware(state, block, 1);
    else
        shsBlocksPortable<1>(state, block, 1);
}

// count is in bytes and only whole words are written: 20 gives five words, and 22 gives the same
// five with the last two bytes left as they were.
void PKGSECdigestSHS::psdIntToChar(const uint32_t* words, unsigned char* bytes, uint32_t count) {
    for (uint32_t i = 0; i + 4 <= count; i += 4) {
        vwire_Put32(bytes + i, words[i / 4]);
    }
}

void PKGSECdigestSHS::psdUpdate(const unsigned char* data, uint32_t len) {
    if (data == nullptr || len == 0)
        return;
    uint64_t bits = countHighFirst(psdCount);
    // bits is a local copy that bufferedUpdate advances, so it has to be stored back into psdCount
    // afterwards.
    bufferedUpdate(bits, psdBuffer, data, len,
                   [this](const unsigned char* p, uint32_t n) { psdBlocks(p, n); });
    setHighFirst(psdCount, bits);
}

// The order matters: padding and count go through psdUpdate and finish the state, the state is
// written out as bytes, and only then is it wiped. The result points into the object, so it is
// lost on reset or destruction. Call psdReset before the next message.
const unsigned char* PKGSECdigestSHS::psdFinish() {
    appendLength(this, countHighFirst(psdCount), true);
    psdIntToChar(psdState, psdDigest, 20);
    wipeWork(psdState, psdCount, psdBuffer);
    return psdDigest;
}

// ---------------------------------------------------------------------------
// MD4 and MD5

PKGSECdigestMDx::PKGSECdigestMDx(psdBlocksFn blocks) : PKGSECbDigest(16), psdBlocks(blocks) {
    // The initialiser list has already stored the block function, the one thing in which MD4 and
    // MD5 differ on this path.
    psdReset();
}

PKGSECdigestMDx::~PKGSECdigestMDx() {
    wipeMessage(psdState, psdBuffer, psdDigest);
}

void PKGSECdigestMDx::psdReset() {
    startMessage(psdState, psdCount, psdBuffer, psdDigest);
}

// Works like the SHS version but with the count's low word first; psdFinish reads it the same way.
void PKGSECdigestMDx::psdUpdate(const unsigned char* data, uint32_t len) {
    if (data == nullptr || len == 0)
        return;
    uint64_t bits = countLowFirst(psdCount);
    bufferedUpdate(bits, psdBuffer, data, len,
                   [this](const unsigned char* p, uint32_t n) { psdBlocks(psdState, p, n); });
    setLowFirst(psdCount, bits);
}

const unsigned char* PKGSECdigestMDx::psdFinish() {
    appendLength(this, countLowFirst(psdCount), false);
    // MD5 results are written by the MD4 routine too, since both store their four words low byte
    // first.
    PKGSECdigestMD4::psdIntToChar(psdState, psdDigest, 16);
    wipeWork(psdState, psdCount, psdBuffer);
    return psdDigest;
}

PKGSECdigestMD4::PKGSECdigestMD4() : PKGSECdigestMDx(md4Blocks) {}

// Runs one bare compression of 64 bytes on the caller's four state words, without padding or
// counting.
void PKGSECdigestMD4::psdTransform(uint32_t* state, const unsigned char* block) {
    md4Block(state, block);
}

// count is in bytes, and a tail shorter than four bytes is not written. The word 0x67452301 comes
// out as 01 23 45 67.
void PKGSECdigestMD4::psdIntToChar(const uint32_t* words, unsigned char* bytes, uint32_t count) {
    for (uint32_t i = 0; i + 4 <= count; i += 4) {
        const uint32_t w = words[i / 4];
        bytes[i] = (unsigned char)w;
        bytes[i + 1] = (unsigned char)(w >> 8);
        bytes[i + 2] = (unsigned char)(w >> 16);
        bytes[i + 3] = (unsigned char)(w >> 24);
    }
}

PKGSECdigestMD5::PKGSECdigestMD5() : PKGSECdigestMDx(md5Blocks) {}

void PKGSECdigestMD5::psdTransform(uint32_t* state, const unsigned char* block) {
    md5Block(state, block);
}

void PKGSECdigestMD5::psdIntToChar(const uint32_t* words, unsigned char* bytes, uint32_t count) {
    PKGSECdigestMD4::psdIntToChar(words, bytes, count);
}
