// Error texts, the service-ID allocator, the method registry and the
// message buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TPIPchaseSHS.h"
#include "TPIPencryptDES.h"
#include "TPIPmessage.h"
#include "tpip_memendpoint.h"

// Checks four small pieces without a session around them: the error-text lookup, the process-wide
// service-ID counter, the method tables of an in-memory endpoint, and the block-chained message
// buffer. A failure shows twice, as a 0 or null result and as the code left in tpErrCode, so the
// tests look at both. A message has one position for reading and writing, and a write leaves it
// behind the new bytes. The tests that read bytes back therefore call tpmOffset(0) in between.
TEST(TpipErrString, KnownAndUnknownCodes) {
    struct {
        unsigned code;
        const char* text;
    } cases[] = {
        {0, "[NONE: (no error)]"},
        {5, "[NETWORK: problem in the underlying network access]"},
        {11, "[ORDER: misordered message]"},
        {15, "[ASYNC: async function failed]"},
        {16, "[UNKNOWN: 16]"},
        {4000000000u, "[UNKNOWN: 4000000000]"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(TPIPbPackage::tpErrString(static_cast<TPIPerrCode>(c.code)), c.text) << c.code;
    }
    TPIPmessage m;
    m.tpErrCode = TPIPerrCode::EOM;
    EXPECT_STREQ(m.tpErrString(), "[EOM: tried to go beyond end-of-message]");
}

TEST(TpipProcess, FirstServiceIdsAreTwoThenThree) {
    // The counter is static, so these values hold only while nothing earlier in the process has
    // taken an ID.
    EXPECT_EQ(TPIPprocess::tppAddServiceID(), 2);
    EXPECT_EQ(TPIPprocess::tppAddServiceID(), 3);
}

TEST(TpipRegistry, DuplicateOtherIdAndFind) {
    MemEndpoint ep;
    TPIPchaseSHS chase;
    EXPECT_EQ(ep.tpeChaseMethod(&chase), 1);
    EXPECT_EQ(ep.tpeChaseMethod(&chase), 0);
    EXPECT_EQ(ep.tpErrCode, TPIPerrCode::DUPLICATE);

    TPIPchaseSHS other;
    other.tpcmID = 9;
    EXPECT_EQ(ep.tpeChaseMethod(&other), 1);
    TPIPbChaseMethod* found = ep.tpeNewFindCMethod(9);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->tpcmID, 9);
    EXPECT_NE(found, ep.tpeChaseTable[1]); // a clone, not the table's copy
    delete found;

    // Clearing the code first shows that looking up an unregistered ID returns null without
    // reporting an error.
    ep.tpErrCode = TPIPerrCode::NONE;
    EXPECT_EQ(ep.tpeNewFindCMethod(4), nullptr);
    EXPECT_EQ(ep.tpeNewFindEMethod(3), nullptr);
    EXPECT_EQ(ep.tpErrCode, TPIPerrCode::NONE);
}

TEST(TpipRegistry, RefusedWhileAnExchangeRuns) {
    MemEndpoint ep;
    TPIPencryptDES des(1, 1);
    ep.tpeExchangeStarted = 1;
    EXPECT_EQ(ep.tpeEncryptMethod(&des), 0);
    EXPECT_EQ(ep.tpErrCode, TPIPerrCode::ORDER);
    ep.tpeExchangeStarted = 0;
    EXPECT_EQ(ep.tpeEncryptMethod(&des), 1);
}

TEST(TpipRegistry, FullTableGivesLimit) {
    MemEndpoint ep;
    TPIPchaseSHS c;
    // One object can fill all 256 slots, with IDs 100 to 355, because the table keeps clones. If
    // it kept the pointer, the second round would find its own new ID already there.
    for (int i = 0; i < 256; ++i) {
        c.tpcmID = static_cast<unsigned short>(100 + i);
        ASSERT_EQ(ep.tpeChaseMethod(&c), 1) << i;
    }
    // ID 7 is not in the table, so the refusal comes from the full table and not from the
    // duplicate check.
    c.tpcmID = 7;
    EXPECT_EQ(ep.tpeChaseMethod(&c), 0);
    EXPECT_EQ(ep.tpErrCode, TPIPerrCode::LIMIT);
    EXPECT_EQ(ep.tpeChaseTable[256], nullptr);
}

namespace {
std::vector<uint32_t> blockUse(const TPIPmessage& m) {
    std::vector<uint32_t> v;
    for (auto* b = m.tpmFirst(); b != nullptr; b = b->next)
        v.push_back(b->used);
    return v;
}
} // namespace

TEST(TpipMessage, BlocksGrowBy1024) {
    std::vector<unsigned char> data(2000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7);
    TPIPmessage m;
    ASSERT_EQ(m.tpmPutByte(data.data(), 2000), 1);
    EXPECT_EQ(blockUse(m), (std::vector<uint32_t>{1024, 976}));
    EXPECT_EQ(m.tpmSize(), 2000u);
    ASSERT_EQ(m.tpmOffset(0), 1);
    std::vector<unsigned char> back(2000);
    ASSERT_EQ(m.tpmGetByte(back.data(), 2000), 1);
    EXPECT_EQ(back, data);

    TPIPmessage m2;
    m2.tpmPutByte(data.data(), 1000);
    m2.tpmPutByte(data.data(), 100);
    // The second write first fills the 24 bytes left in block one (1024 - 1000), then puts the
    // other 76 in a new block.
    EXPECT_EQ(blockUse(m2), (std::vector<uint32_t>{1024, 76}));
}

TEST(TpipMessage, IntegersAreBigEndian) {
    TPIPmessage m;
    m.tpmPutUInt(2, 0x1234);
    m.tpmPutUInt(1, 0xAB);
    m.tpmPutUInt(4, 0x01020304);
    ASSERT_EQ(m.tpmOffset(0), 1);
    unsigned char raw[7];
    ASSERT_EQ(m.tpmGetByte(raw, 7), 1);
    const unsigned char want[7] = {0x12, 0x34, 0xAB, 0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(std::memcmp(raw, want, 7), 0);
    m.tpmOffset(0);
    int ok = 0;
    EXPECT_EQ(m.tpmGetUInt(2, &ok), 0x1234u);
    EXPECT_EQ(ok, 1);
}

TEST(TpipMessage, ShortReadsLeaveThePosition) {
    TPIPmessage m;
    unsigned char one = 5;
    m.tpmPutByte(&one, 1);
    m.tpmOffset(0);
    // Starts at 1 so that the failed read has to clear it.
    int ok = 1;
    EXPECT_EQ(m.tpmGetUInt(2, &ok), 0u);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(m.tpErrCode, TPIPerrCode::EOM);
    EXPECT_EQ(m.tpmOffset(), 0u);
    EXPECT_EQ(m.tpmGetUInt(1, &ok), 5u);
    EXPECT_EQ(ok, 1);

    // A read that crosses into a missing block returns to its start.
    std::vector<unsigned char> big(1030, 1), back(1100);
    TPIPmessage m3;
    m3.tpmPutByte(big.data(), 1030);
    m3.tpmOffset(10);
    // The message holds 1030 bytes in blocks of 1024 and 6. Reading 1100 from offset 10 runs
    // through both before the shortage shows, so the position must be put back.
    EXPECT_EQ(m3.tpmGetByte(back.data(), 1100), 0);
    EXPECT_EQ(m3.tpmOffset(), 10u);
}

TEST(TpipMessage, EmptyMessageEdges) {
    TPIPmessage m;
    unsigned char b;
    // With no block yet there is no position to read from, so even a zero-length read fails. The
    // same call succeeds once "abc" is stored.
    EXPECT_EQ(m.tpmGetByte(&b, 0), 0);
    EXPECT_EQ(m.tpErrCode, TPIPerrCode::EOM);
    EXPECT_EQ(m.tpmOffset(0), 0);
    EXPECT_EQ(m.tpmPutByte(nullptr, 0), 1);
    EXPECT_EQ(m.tpmFirst(), nullptr);
    EXPECT_EQ(m.tpmPutByte(nullptr, 3), 0);
    EXPECT_EQ(m.tpErrCode, TPIPerrCode::PARAM);

    m.tpmPutByte("abc", 3);
    EXPECT_EQ(m.tpmGetByte(&b, 0), 1);
    // Offset 3 is the end of the message and a valid position, though nothing can be read there;
    // offset 4 lies beyond it.
    EXPECT_EQ(m.tpmOffset(3), 1);
    EXPECT_EQ(m.tpmGetByte(&b, 1), 0);
    EXPECT_EQ(m.tpmOffset(4), 0);
}

TEST(TpipMessage, WritingInTheMiddleOverwrites) {
    TPIPmessage m;
    m.tpmPutByte("0123456789", 10);
    ASSERT_EQ(m.tpmOffset(3), 1);
    m.tpmPutByte("xy", 2);
    EXPECT_EQ(m.tpmSize(), 10u);
    EXPECT_EQ(m.tpmOffset(), 5u);
    char out[11] = {};
    m.tpmOffset(0);
    m.tpmGetByte(out, 10);
    EXPECT_STREQ(out, "012xy56789");
}
