// Cross-checks against OpenSSL's libcrypto and zlib, used here only as
// independent oracles: random keys and lengths must give the same
// DES-CBC/EDE cipher texts, SHA-1, MD4, MD5 digests and CRC-32 values.
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include <openssl/des.h>
#include <openssl/md4.h>
#include <openssl/md5.h>
#include <openssl/sha.h>
#include <zlib.h>

#include "pkgsec_crc.h"
#include "pkgsec_digest.h"
#include "pkgsec_skey.h"
#include "pkgsec_test_util.h"

namespace {

// CBC the way the transport does it: chaining value V, one block at a time.
std::vector<unsigned char> OurCbc(const PKGSECbSKey& k, const unsigned char* iv,
                                  const std::vector<unsigned char>& in, bool encrypt) {
    // The input must be a multiple of 8 bytes, because each round reads a full block; an empty one
    // gives an empty result.
    std::vector<unsigned char> out(in.size());
    unsigned char v[8];
    std::memcpy(v, iv, 8);
    for (size_t i = 0; i < in.size(); i += 8) {
        if (encrypt) {
            for (int j = 0; j < 8; ++j)
                v[j] ^= in[i + j];
            // v already holds the plain block XORed with the chaining value. Encrypting it in
            // place yields the cipher block, which is also the next chaining value.
            EXPECT_EQ(k.psskEncrypt(v, v), 1);
            std::memcpy(&out[i], v, 8);
        } else {
            EXPECT_EQ(k.psskDecrypt(&in[i], &out[i]), 1);
            for (int j = 0; j < 8; ++j)
                out[i + j] ^= v[j];
            // The next block is chained with the cipher block and not with the plain text. It is
            // still there to be copied, since out is a buffer of its own.
            std::memcpy(v, &in[i], 8);
        }
    }
    return out;
}

std::vector<unsigned char> SslCbc(const unsigned char* key, uint32_t parts, const unsigned char* iv,
                                  const std::vector<unsigned char>& in, bool encrypt) {
    DES_key_schedule s1, s2, s3;
    DES_cblock k1, k2, k3;
    std::memcpy(k1, key, 8);
    // Missing parts are filled from the first one: two parts use offsets 0, 8 and 0, which is
    // two-key EDE, and one part uses offset 0 three times.
    std::memcpy(k2, key + (parts > 1 ? 8 : 0), 8);
    std::memcpy(k3, key + (parts == 3 ? 16 : 0), 8);
    // The unchecked call takes any key without testing parity or weakness, so the comparison
    // covers the cipher alone.
    DES_set_key_unchecked(&k1, &s1);
    DES_set_key_unchecked(&k2, &s2);
    DES_set_key_unchecked(&k3, &s3);
    DES_cblock ivec;
    // libcrypto writes the chaining value back into the IV it is given, so it gets a copy and the
    // caller's IV stays usable for the way back.
    std::memcpy(ivec, iv, 8);
    std::vector<unsigned char> out(in.size());
    const int enc = encrypt ? DES_ENCRYPT : DES_DECRYPT;
    if (parts == 1)
        DES_ncbc_encrypt(in.data(), out.data(), long(in.size()), &s1, &ivec, enc);
    else
        DES_ede3_cbc_encrypt(in.data(), out.data(), long(in.size()), &s1, &s2, &s3, &ivec, enc);
    return out;
}

TEST(PkgsecOracle, DesCbcAndEde) {
    std::mt19937 rng(11);
    for (uint32_t parts = 1; parts <= 3; ++parts) {
        for (int round = 0; round < 200; ++round) {
            unsigned char key[24], iv[8];
            for (auto& b : key)
                b = (unsigned char)rng();
            for (auto& b : iv)
                b = (unsigned char)rng();
            PKGSECskeyDES::psskFixKey(key, 8 * parts);
            PKGSECskeyDES k(parts);
            ASSERT_EQ(k.psskSetKey(key, 8 * parts), 1);
            // Gives 0 to 129 whole blocks, up to 1032 bytes, with the empty text among them.
            std::vector<unsigned char> plain(8 * (rng() % 130));
            for (auto& b : plain)
                b = (unsigned char)rng();
            const auto c = OurCbc(k, iv, plain, true);
            ASSERT_EQ(c, SslCbc(key, parts, iv, plain, true)) << parts << " parts, round " << round;
            // Equal cipher texts alone would not test decryption, so both sides also have to
            // return the plain text.
            ASSERT_EQ(OurCbc(k, iv, c, false), plain);
            ASSERT_EQ(SslCbc(key, parts, iv, c, false), plain);
        }
    }
}

TEST(PkgsecOracle, WeakKeyListAgrees) {
    std::mt19937 rng(13);
    for (int i = 0; i < 20000; ++i) {
        unsigned char k[8];
        for (auto& b : k)
            b = (unsigned char)rng();
        // A random key is practically never close to one of the 16 listed keys. These rounds
        // therefore start from a weak key and change one byte: i = 1 fills with 0x01 and sets byte
        // 1 to 37.
        if (i < 64) { // keys near the weak ones
            std::memset(k, (i & 1) ? 0x01 : 0xFE, 8);
            k[i % 8] = (unsigned char)(i * 37);
        }
        // Both sides compare whole bytes with the parity bits included, so the key is fixed before
        // either is asked.
        PKGSECskeyDES::psskFixKey(k, 8);
        DES_cblock c;
        std::memcpy(c, k, 8);
        EXPECT_EQ(PKGSECskeyDES::psskIsWeak(k), DES_is_weak_key(&c));
    }
}

class DigestOracle : public ::testing::TestWithParam<bool> {
protected:
    // False leaves the choice of code to the class, so unlike ShaPath nothing has to be skipped on
    // a CPU without SHA instructions.
    void SetUp() override { PKGSECdigestSHS::psdForcePortable(GetParam() ? 1 : 0); }
    void TearDown() override { PKGSECdigestSHS::psdForcePortable(0); }
};

TEST_P(DigestOracle, RandomMessages) {
    std::mt19937 rng(17);
    PKGSECdigestSHS sha;
    PKGSECdigestMD4 md4;
    PKGSECdigestMD5 md5;
    // These lengths lie on both sides of the borders where padding needs one more block or a block
    // is just full; the random ones below 5000 are added to them.
    std::vector<size_t> lens = {55, 56, 63, 64, 119, 120, 127, 128};
    for (int i = 0; i < 300; ++i)
        lens.push_back(rng() % 5000);
    for (size_t len : lens) {
        std::vector<unsigned char> m(len);
        for (auto& b : m)
            b = (unsigned char)rng();
        unsigned char ref[20];
        // Feed our digests in random chunks.
        sha.psdReset();
        md4.psdReset();
        md5.psdReset();
        for (size_t at = 0; at < len;) {
            // A chunk has 1 to 200 bytes, cut to what is left. It is never 0, so the loop always
            // ends, and all three digests see the same splits.
            const size_t chunk = std::min<size_t>(len - at, 1 + rng() % 200);
            sha.psdUpdate(m.data() + at, uint32_t(chunk));
            md4.psdUpdate(m.data() + at, uint32_t(chunk));
            md5.psdUpdate(m.data() + at, uint32_t(chunk));
            at += chunk;
        }
        // ref is used again for each algorithm and has room for the longest digest, 20 bytes, so
        // each comparison must come before the next reference call.
        SHA1(m.data(), len, ref);
        EXPECT_EQ(ToHex(sha.psdFinish(), 20), ToHex(ref, 20)) << len;
        MD4(m.data(), len, ref);
        EXPECT_EQ(ToHex(md4.psdFinish(), 16), ToHex(ref, 16)) << len;
        MD5(m.data(), len, ref);
        EXPECT_EQ(ToHex(md5.psdFinish(), 16), ToHex(ref, 16)) << len;
    }
}

INSTANTIATE_TEST_SUITE_P(Sha, DigestOracle, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? std::string("Portable") : std::string("Dispatched");
                         });

TEST(PkgsecOracle, Crc32AgreesWithZlib) {
    std::mt19937 rng(19);
    // The first pass leaves the choice of code to the class and the second forces the portable
    // one. Both must give zlib's values.
    for (int force = 0; force < 2; ++force) {
        PKGSECcrcCRC32::pscForcePortable(force);
        for (int i = 0; i < 500; ++i) {
            std::vector<unsigned char> m(rng() % 20000);
            for (auto& b : m)
                b = (unsigned char)rng();
            // A new object for each message starts a new sum. With 0 bytes the loop does not run,
            // and the untouched sum must equal zlib's value for no data, which is 0.
            PKGSECcrcCRC32 c;
            size_t at = 0;
            while (at < m.size()) {
                const size_t chunk = std::min<size_t>(m.size() - at, 1 + rng() % 3000);
                c.pscSumBuffer(m.data() + at, uint32_t(chunk));
                at += chunk;
            }
            // The sum built up over many chunks is compared with one zlib call over the whole
            // buffer, so the result must not depend on where the data was split.
            ASSERT_EQ(c.pscGetCRC(), uint32_t(crc32(0, m.data(), uInt(m.size())))) << m.size();
        }
    }
    // The switch is static, so it is set back for later tests in the same process.
    PKGSECcrcCRC32::pscForcePortable(0);
}

} // namespace
