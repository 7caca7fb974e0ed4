// Random bytes: the deterministic stream from a fixed pool, fill versus
// single draws, instances sharing one stream, seeding.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <openssl/sha.h>

#include "pkgsec_random.h"
#include "pkgsec_test_util.h"

namespace {

// SHA-1("abc") as the starting pool.
const std::vector<unsigned char> kPool = Hex("a9993e364706816aba3e25717850c26c9cd0d89d");

TEST(PkgsecRandom, StreamFromAKnownPool) {
    PKGSECrandom::psrTestSetPool(kPool.data());
    PKGSECrandom r;
    EXPECT_EQ(r.psrGet(), 0xA9); // first byte of the pool
    // The pool is now SHA-1 of its previous 20 bytes.
    unsigned char expect[20];
    SHA1(kPool.data(), 20, expect);
    unsigned char now[20];
    PKGSECrandom::psrTestGetPool(now);
    EXPECT_EQ(ToHex(now, 20), ToHex(expect, 20));
    // Next byte is its first byte, and so on.
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(r.psrGet(), expect[0]) << i;
        unsigned char next[20];
        SHA1(expect, 20, next);
        std::memcpy(expect, next, 20);
    }
}

TEST(PkgsecRandom, FillEqualsSingleDraws) {
    PKGSECrandom r;
    PKGSECrandom::psrTestSetPool(kPool.data());
    std::vector<unsigned char> one(37);
    for (auto& b : one)
        b = r.psrGet();
    PKGSECrandom::psrTestSetPool(kPool.data());
    std::vector<unsigned char> filled(37);
    r.psrFill(filled.data(), 37);
    EXPECT_EQ(filled, one);

    // A fill of 0 bytes writes and draws nothing.
    unsigned char before[20], after[20];
    PKGSECrandom::psrTestGetPool(before);
    unsigned char untouched = 0x5A;
    r.psrFill(&untouched, 0);
    PKGSECrandom::psrTestGetPool(after);
    EXPECT_EQ(untouched, 0x5A);
    EXPECT_EQ(std::memcmp(before, after, 20), 0);
}

TEST(PkgsecRandom, InstancesContinueOneStream) {
    PKGSECrandom::psrTestSetPool(kPool.data());
    std::vector<unsigned char> all(10);
    PKGSECrandom().psrFill(all.data(), 10);

    PKGSECrandom::psrTestSetPool(kPool.data());
    std::vector<unsigned char> split(10);
    {
        PKGSECrandom a;
        a.psrFill(split.data(), 4);
    }
    PKGSECrandom b;
    b.psrFill(split.data() + 4, 6);
    EXPECT_EQ(split, all);
}

TEST(PkgsecRandom, SeedsOnFirstDraw) {
    PKGSECrandom::psrTestUnseed();
    unsigned char zero[20] = {0}, pool[20];
    PKGSECrandom r;
    r.psrFill(pool, 0); // a fill of nothing does not seed
    PKGSECrandom::psrTestGetPool(pool);
    EXPECT_EQ(std::memcmp(pool, zero, 20), 0);

    r.psrGet();
    PKGSECrandom::psrTestGetPool(pool);
    EXPECT_NE(std::memcmp(pool, zero, 20), 0);

    // A second seeding (as in another process) gives another stream.
    unsigned char first[16], second[16];
    PKGSECrandom::psrTestUnseed();
    r.psrFill(first, 16);
    PKGSECrandom::psrTestUnseed();
    r.psrFill(second, 16);
    EXPECT_NE(std::memcmp(first, second, 16), 0);
}

} // namespace
