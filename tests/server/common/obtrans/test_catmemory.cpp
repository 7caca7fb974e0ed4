// Memory the reader lets one request take: its estimate of the heap against
// the allocator's own figures, a large real list within the budget and a
// list of empty elements refused long before its wire cap.
#include "catconn.h"
#include "catgroup.h"
#include "support/MemStream.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdio>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPlainAllocator = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPlainAllocator = false;
#else
constexpr bool kPlainAllocator = true;
#endif
#else
constexpr bool kPlainAllocator = true;
#endif

std::vector<uint8_t> wireOf(PIdentifiedObject* o) {
    MemOutStream out;
    out << o;
    return out.bytes;
}

// A group list of n groups with empty names: about 18 wire bytes each.
std::vector<uint8_t> emptyGroups(int n) {
    PAnswerGroupList a;
    for (int i = 0; i < n; ++i)
        a.m_groups.AddTail(new PGroupInfo);
    return wireOf(&a);
}

int readCode(MemInStream& in, PIdentifiedObject** keep = nullptr) {
    PIdentifiedObject* o = nullptr;
    try {
        in >> o;
    } catch (PTransportException& e) {
        return e.error;
    }
    if (keep)
        *keep = o;
    else
        delete o;
    return 0;
}

} // namespace

TEST(RequestMemory, EstimateCoversTheHeap) {
    if (!kPlainAllocator)
        GTEST_SKIP() << "the sanitizer's allocator keeps its own figures";
    std::vector<uint8_t> wire = emptyGroups(65000);
    MemInStream in(wire, 1024);
    in.SetMemoryLimit(1000, 1 << 30);
    size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
    PIdentifiedObject* o = nullptr;
    ASSERT_EQ(readCode(in, &o), 0);
    size_t after = mallinfo2().uordblks + mallinfo2().hblkhd;
    size_t real = after - before;
    // The estimate may be off by the last, partly used node block.
    EXPECT_LE(real, in.GetMemoryCharged() + in.GetMemoryCharged() / 10)
        << "wire " << wire.size() << " real " << real << " charged " << in.GetMemoryCharged();
    delete o;
}

TEST(RequestMemory, LargestRealMemberListIsRead) {
    // A group with 65,535 members, each named: well inside the budget.
    PTxGroup g;
    for (int i = 0; i < 65535; ++i) {
        PConnectionProps* p = new PConnectionProps;
        char name[16];
        std::snprintf(name, sizeof name, "u%05d", i);
        p->m_name = name;
        g.m_users.AddTail(p);
    }
    std::vector<uint8_t> wire = wireOf(&g);
    MemInStream in(wire, 1024);
    PIdentifiedObject* o = nullptr;
    ASSERT_EQ(readCode(in, &o), 0);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(static_cast<PTxGroup*>(o)->m_users.GetCount(), 65535);
    EXPECT_LE(in.GetMemoryCharged(), PTS_DEFAULT_MEM_FACTOR * wire.size());
    delete o;
}

TEST(RequestMemory, EmptyElementsAreRefusedWithinTheBudget) {
    // Far below the 16 MiB wire cap, but about 13 times its wire size in
    // memory: refused once the charge passes the budget.
    std::vector<uint8_t> wire = emptyGroups(65000);
    ASSERT_LT(wire.size(), size_t(PTS_DEFAULT_MAX_OBJECT));
    MemInStream in(wire, 1024);
    EXPECT_EQ(readCode(in), TE_LIMIT);
    uint64_t taken = in.GetReadPosition();
    EXPECT_LT(taken, wire.size());
    EXPECT_LE(in.GetMemoryCharged(), PTS_DEFAULT_MEM_FACTOR * taken + PTS_DEFAULT_MEM_SLACK);

    // The same list with room in the budget is read whole.
    MemInStream roomy(wire, 1024);
    roomy.SetMemoryLimit(16, PTS_DEFAULT_MEM_SLACK);
    EXPECT_EQ(readCode(roomy), 0);
}

TEST(RequestMemory, ListOfEmptyTextsIsRefused) {
    // 65,535 empty texts in an answer's parameter list: 1 byte each on the
    // wire, a list node each in memory.
    std::vector<uint8_t> wire = {0x05, 0x00, 'P', 'A', 'n', 's',  'w', 'e', 'r', 0x00, 0x03, 0,    0,   0, 1,
                                 0x03, 0,    0,   0,   0,   0x03, 0,   0,   0,   0,    0x0A, 0xFF, 0xFF};
    wire.insert(wire.end(), 0xFFFF, 0x00);
    wire.insert(wire.end(), {0x0A, 0, 0, 0x07, 0x00});
    MemInStream in(wire, 1024);
    EXPECT_EQ(readCode(in), TE_LIMIT);
    // Texts of 20 characters are fine.
    std::vector<uint8_t> ok(wire.begin(), wire.begin() + 28);
    for (int i = 0; i < 0xFFFF; ++i) {
        ok.insert(ok.end(), 20, 'x');
        ok.push_back(0);
    }
    ok.insert(ok.end(), {0x0A, 0, 0, 0x07, 0x00});
    MemInStream fine(ok, 1024);
    EXPECT_EQ(readCode(fine), 0);
}
