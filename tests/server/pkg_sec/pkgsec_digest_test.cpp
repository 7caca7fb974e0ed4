// Message digests: published vectors of SHA-1, the original SHS, MD4 and
// MD5, chunkwise hashing around the block length, both SHA-1 code paths.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pkgsec_digest.h"
#include "pkgsec_test_util.h"

namespace {

// Resets first, so one object can serve for many messages. psdFinish and psdGetDigestLen are
// arguments of one call and may run in either order, so the length must not depend on finishing.
// For an empty message the data pointer may be null, with a length of 0.
std::string DigestHex(PKGSECbDigest& d, const std::vector<unsigned char>& msg) {
    d.psdReset();
    d.psdUpdate(msg.data(), uint32_t(msg.size()));
    return ToHex(d.psdFinish(), d.psdGetDigestLen());
}

// 1000 updates of 1000 bytes. A chunk is 15 blocks of 64 bytes and 40 bytes more, so bytes left
// over from one call must be joined with the start of the next.
std::string MillionA(PKGSECbDigest& d) {
    std::vector<unsigned char> chunk(1000, 'a');
    d.psdReset();
    for (int i = 0; i < 1000; ++i)
        d.psdUpdate(chunk.data(), uint32_t(chunk.size()));
    return ToHex(d.psdFinish(), d.psdGetDigestLen());
}

// One published example. The digest is lower-case hex so that it can be compared with ToHex output
// as it stands.
struct Vector {
    const char* name; // factory name
    std::string msg;
    const char* digest;
};

// 56 bytes, the shortest length whose padding needs a second block: 56 + 1 marker byte + 8 length
// bytes = 65, one more than 64. These strings must stay above kVectors, which copies them while it
// is initialised.
const std::string kAbc448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const std::string kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const std::string kDigits80 =
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890";

const Vector kVectors[] = {
    // FIPS 180-1
    {"shs", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"shs", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"shs", kAbc448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    // FIPS 180
    {"shs.0", "abc", "0164b8a914cd2a5e74c4f7ff082c4d97f1edf880"},
    {"shs.0", kAbc448, "d2516ee1acfa5baf33dfc1c471e438449ef134c8"},
    // RFC 1320
    {"md4", "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
    {"md4", "a", "bde52cb31de33e46245e05fbdbd6fb24"},
    {"md4", "abc", "a448017aaf21d8525fc10ae87aa6729d"},
    {"md4", "message digest", "d9130a8164549fe818874806e1c7014b"},
    {"md4", "abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
    {"md4", kAlnum, "043f8582f241db351ce627e153e7f0e4"},
    {"md4", kDigits80, "e33b4ddc9c38f2199c3e7b164fcc0536"},
    // RFC 1321
    {"md5", "", "d41d8cd98f00b204e9800998ecf8427e"},
    {"md5", "a", "0cc175b9c0f1b6a831c399e269772661"},
    {"md5", "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"md5", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"md5", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"md5", kAlnum, "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"md5", kDigits80, "57edf4a22be3c955ac49da2e2107b67a"},
};

// Runs the SHA-1 tests once on the CPU's instructions and once on the
// portable code.
class ShaPath : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // The parameter is true for the portable code. Without SHA instructions the hardware run
        // would only repeat the portable one, so it is skipped.
        if (!GetParam() && !PKGSECdigestSHS::psdHardwareAvailable())
            GTEST_SKIP() << "no SHA instructions on this CPU";
        PKGSECdigestSHS::psdForcePortable(GetParam() ? 1 : 0);
    }
    // The switch is static and outlives the test, so it is put back for the tests that follow.
    void TearDown() override { PKGSECdigestSHS::psdForcePortable(0); }
};

TEST_P(ShaPath, PublishedVectors) {
    for (const Vector& v : kVectors) {
        std::unique_ptr<PKGSECbDigest> d(PKGSECbDigest::psdNew(v.name));
        ASSERT_NE(d, nullptr) << v.name;
        EXPECT_EQ(DigestHex(*d, Bytes(v.msg)), v.digest) << v.name << " of \"" << v.msg << "\"";
    }
}

TEST_P(ShaPath, MillionA) {
    // The constructor argument selects the variant: 1 is SHA-1, the factory's "shs", and 0 is the
    // original SHS, "shs.0".
    PKGSECdigestSHS sha1(1), sha0(0);
    EXPECT_EQ(MillionA(sha1), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    EXPECT_EQ(MillionA(sha0), "3232affa48628a26653b5aaa44541fd90d690603");
}

// Every split of a message around the block length gives the digest of the
// whole message.
TEST_P(ShaPath, ChunksAroundTheBlockLength) {
    std::vector<unsigned char> msg(300);
    // The factor 7 is odd, so the byte values repeat only after 256 positions. A block taken from
    // the wrong place thus changes the digest.
    for (size_t i = 0; i < msg.size(); ++i)
        msg[i] = (unsigned char)(i * 7 + 3);
    for (const char* name : {"shs", "shs.0", "md4", "md5"}) {
        std::unique_ptr<PKGSECbDigest> d(PKGSECbDigest::psdNew(name));
        // 55 is the longest message whose padding fits into one block, as 55 + 1 + 8 = 64, and 56
        // needs another. 119 and 120 are the same border one block later.
        for (uint32_t len : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 300u}) {
            std::vector<unsigned char> m(msg.begin(), msg.begin() + len);
            const std::string whole = DigestHex(*d, m);
            for (uint32_t chunk = 1; chunk <= 130; ++chunk) {
                d->psdReset();
                // The last chunk is cut to what is left: length 65 with chunk 64 gives updates of
                // 64 and 1. Length 0 makes no update, so the digest is finished right after the
                // reset.
                for (uint32_t at = 0; at < len; at += chunk)
                    d->psdUpdate(m.data() + at, std::min(chunk, len - at));
                ASSERT_EQ(ToHex(d->psdFinish(), d->psdGetDigestLen()), whole)
                    << name << " len " << len << " chunk " << chunk;
            }
        }
    }
}

// 1 + 63 bytes fill a started block exactly, and the 64 after them arrive when no bytes are
// waiting. An error in either case would lose or repeat a block.
TEST_P(ShaPath, ChunksOneSixtyThreeSixtyFour) {
    std::vector<unsigned char> msg(128);
    for (size_t i = 0; i < msg.size(); ++i)
        msg[i] = (unsigned char)i;
    PKGSECdigestSHS d;
    const std::string whole = DigestHex(d, msg);
    d.psdReset();
    d.psdUpdate(msg.data(), 1);
    d.psdUpdate(msg.data() + 1, 63);
    d.psdUpdate(msg.data() + 64, 64);
    EXPECT_EQ(ToHex(d.psdFinish(), 20), whole);
}

INSTANTIATE_TEST_SUITE_P(Sha, ShaPath, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             // gtest allows only letters, digits and underscores in these names,
                             // and they must be unique within the suite.
                             return i.param ? std::string("Portable") : std::string("Hardware");
                         });

// SHA-1 adds a one-bit rotation to the message expansion of the original SHS. Every message has at
// least one padded block, so the change takes effect even for the shortest ones.
TEST(PkgsecDigest, VariantsDifferOnEveryMessage) {
    PKGSECdigestSHS s0(0), s1(1);
    for (const std::string m : {"", "a", "abc", "message digest"}) {
        EXPECT_NE(DigestHex(s0, Bytes(m)), DigestHex(s1, Bytes(m))) << m;
    }
}

TEST(PkgsecDigest, EmptyMessageWithoutUpdate) {
    PKGSECdigestSHS s; // constructor resets
    EXPECT_EQ(ToHex(s.psdFinish(), 20), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    PKGSECdigestMD5 m;
    EXPECT_EQ(ToHex(m.psdFinish(), 16), "d41d8cd98f00b204e9800998ecf8427e");
}

// The empty message in the middle would show state left over from "abc", and the third digest
// shows that the object still works after it.
TEST(PkgsecDigest, TwoDigestsInARowAreIndependent) {
    PKGSECdigestSHS s;
    EXPECT_EQ(DigestHex(s, Bytes("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(DigestHex(s, Bytes("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(DigestHex(s, Bytes("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(PkgsecDigest, Factory) {
    struct {
        const char* name;
        uint32_t len;
    } ok[] = {{"shs", 20}, {"shs.0", 20}, {"md4", 16}, {"md5", 16}};
    for (auto& c : ok) {
        std::unique_ptr<PKGSECbDigest> d(PKGSECbDigest::psdNew(c.name));
        ASSERT_NE(d, nullptr) << c.name;
        EXPECT_EQ(d->psdGetDigestLen(), c.len);
    }
    // "shs" and "shs.0" have the same length, so only a real digest proves that the name gives the
    // right variant.
    std::unique_ptr<PKGSECbDigest> sha(PKGSECbDigest::psdNew("shs"));
    EXPECT_EQ(DigestHex(*sha, Bytes("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    for (const char* bad : {"SHS", "sha1", "MD5", "shs.1", "", "md5 "})
        EXPECT_EQ(PKGSECbDigest::psdNew(bad), nullptr) << bad;
    EXPECT_EQ(PKGSECbDigest::psdNew(nullptr), nullptr);
}

// The length argument counts bytes, not words. The SHS class writes each word with its highest
// byte first and the MD5 class with its lowest, so 0x01020304 becomes 01020304 or 04030201.
TEST(PkgsecDigest, WordOrderHelpers) {
    const uint32_t w[2] = {0x01020304u, 0xA0B0C0D0u};
    unsigned char b[8];
    PKGSECdigestSHS::psdIntToChar(w, b, 8);
    EXPECT_EQ(ToHex(b, 8), "01020304a0b0c0d0");
    PKGSECdigestMD5::psdIntToChar(w, b, 8);
    EXPECT_EQ(ToHex(b, 8), "04030201d0c0b0a0");
}

} // namespace
