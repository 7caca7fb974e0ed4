// CRC-32: check value, table entries, the bit-by-bit definition as the
// reference for both code paths, chunks, repeated reads of the result.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "pkgsec_crc.h"
#include "pkgsec_test_util.h"

namespace {

// The definition, one bit at a time.
uint32_t BitwiseCrc(const unsigned char* p, size_t n) {
    // The register starts as all ones and is inverted on return, so empty input gives ~0xFFFFFFFF
    // = 0, the value CheckValues expects for an empty vector.
    uint32_t r = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        // The polynomial is used in reflected form: a byte enters at the low end and eight right
        // shifts move it through, low bit first.
        r ^= p[i];
        for (int k = 0; k < 8; ++k)
            r = (r >> 1) ^ ((r & 1) ? 0xEDB88320u : 0);
    }
    return ~r;
}

uint32_t Crc(const std::vector<unsigned char>& v) {
    PKGSECcrcCRC32 c;
    c.pscSumBuffer(v.data(), uint32_t(v.size()));
    return c.pscGetCRC();
}

class CrcPath : public ::testing::TestWithParam<bool> {
protected:
    // The parameter is true for the portable path. The other run is skipped where the CPU lacks
    // the instruction, since it could not exercise the hardware path.
    void SetUp() override {
        if (!GetParam() && !PKGSECcrcCRC32::pscHardwareAvailable())
            GTEST_SKIP() << "no carry-less multiplication on this CPU";
        PKGSECcrcCRC32::pscForcePortable(GetParam() ? 1 : 0);
    }
    // The switch is static and outlives the fixture, so it is put back for the tests that follow.
    void TearDown() override { PKGSECcrcCRC32::pscForcePortable(0); }
};

TEST_P(CrcPath, CheckValues) {
    EXPECT_EQ(Crc(Bytes("123456789")), 0xCBF43926u);
    EXPECT_EQ(Crc(Bytes("The quick brown fox jumps over the lazy dog")), 0x414FA339u);
    EXPECT_EQ(Crc({}), 0u);
}

// Every length up to a few folding steps, at every alignment.
TEST_P(CrcPath, MatchesTheDefinition) {
    std::mt19937 rng(5);
    std::vector<unsigned char> buf(1200);
    for (auto& b : buf)
        b = (unsigned char)rng();
    // Sixteen successive offsets meet every address modulo 16, wherever the vector's storage
    // begins.
    for (size_t off = 0; off < 16; ++off) {
        for (size_t len = 0; len + off <= 600; ++len) {
            PKGSECcrcCRC32 c;
            c.pscSumBuffer(buf.data() + off, uint32_t(len));
            ASSERT_EQ(c.pscGetCRC(), BitwiseCrc(buf.data() + off, len)) << "off " << off << " len " << len;
        }
    }
    PKGSECcrcCRC32 c;
    c.pscSumBuffer(buf.data(), uint32_t(buf.size()));
    EXPECT_EQ(c.pscGetCRC(), BitwiseCrc(buf.data(), buf.size()));
}

TEST_P(CrcPath, ChunksGiveTheWholeChecksum) {
    std::vector<unsigned char> buf(1000);
    for (size_t i = 0; i < buf.size(); ++i)
        buf[i] = (unsigned char)(i * 31 + 7);
    const uint32_t whole = BitwiseCrc(buf.data(), buf.size());
    // The sizes sit at and next to 8, 16 and 64. The last call takes only what remains: 64 gives
    // fifteen full chunks and one of 40, 999 leaves a single byte.
    for (uint32_t chunk : {1u, 3u, 8u, 15u, 16u, 17u, 63u, 64u, 65u, 100u, 999u}) {
        PKGSECcrcCRC32 c;
        for (uint32_t at = 0; at < buf.size(); at += chunk)
            c.pscSumBuffer(buf.data() + at, std::min<uint32_t>(chunk, uint32_t(buf.size()) - at));
        EXPECT_EQ(c.pscGetCRC(), whole) << "chunk " << chunk;
    }
}

INSTANTIATE_TEST_SUITE_P(Crc, CrcPath, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? std::string("Portable") : std::string("Hardware");
                         });

TEST(PkgsecCrc, TableEntries) {
    // Entries of the published table of the reflected polynomial.
    EXPECT_EQ(CRC32_TABLE[0], 0x00000000u);
    EXPECT_EQ(CRC32_TABLE[1], 0x77073096u);
    EXPECT_EQ(CRC32_TABLE[2], 0xEE0E612Cu);
    EXPECT_EQ(CRC32_TABLE[128], 0xEDB88320u);
    EXPECT_EQ(CRC32_TABLE[255], 0x2D02EF8Du);
    // Entry i is the register i after eight steps without data. For 128, seven shifts leave 1, and
    // the eighth shifts that out and leaves the polynomial itself, 0xEDB88320.
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        for (int k = 0; k < 8; ++k)
            r = (r >> 1) ^ ((r & 1) ? 0xEDB88320u : 0);
        ASSERT_EQ(CRC32_TABLE[i], r) << i;
    }
}

TEST(PkgsecCrc, ResultDoesNotDisturbTheRegister) {
    PKGSECcrcCRC32 c;
    EXPECT_EQ(c.pscGetCRC(), 0u);
    c.pscSumBuffer(reinterpret_cast<const unsigned char*>("12345"), 5);
    const uint32_t first = c.pscGetCRC();
    // Reading must not store the final inversion back: a second read would then differ, and "6789"
    // would continue from a wrong register.
    EXPECT_EQ(c.pscGetCRC(), first);
    c.pscSumBuffer(reinterpret_cast<const unsigned char*>("6789"), 4);
    EXPECT_EQ(c.pscGetCRC(), 0xCBF43926u);
    c.pscReset();
    EXPECT_EQ(c.pscGetCRC(), 0u);
    c.pscSumBuffer(reinterpret_cast<const unsigned char*>("123456789"), 9);
    EXPECT_EQ(c.pscGetCRC(), 0xCBF43926u);
}

TEST(PkgsecCrc, Factory) {
    std::unique_ptr<PKGSECbCRC> c(PKGSECbCRC::pscNew("crc32"));
    ASSERT_NE(c, nullptr);
    c->pscSumBuffer(reinterpret_cast<const unsigned char*>("123456789"), 9);
    EXPECT_EQ(c->pscGetCRC(), 0xCBF43926u);
    // Names match exactly: another case, a mere prefix, a trailing blank or an empty name gives
    // null, as does a null pointer.
    for (const char* bad : {"CRC32", "crc", "crc32 ", ""})
        EXPECT_EQ(PKGSECbCRC::pscNew(bad), nullptr) << bad;
    EXPECT_EQ(PKGSECbCRC::pscNew(nullptr), nullptr);
}

} // namespace
