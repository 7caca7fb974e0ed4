/*
 * Builds XDR messages by hand with the Wire helpers and checks that the lng_ functions write and
 * read exactly those bytes. Command tests compare the output of lng_CPTPack with the assembled
 * bytes, and two of them read the bytes back through lng_CPTUnpack. Reply tests feed assembled
 * chunks to lng_StatUnpack through a Reply object, which carries position, error records and
 * entries from one chunk to the next, so the chunks of one reply must go to the same object in
 * order. The last two tests cover the fake agent's encoder and the size estimates.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "fakeagent.h"
#include "lngxdr.h"
#include "wirebytes.h"

namespace {

// Packs a single command as a tree of one. The length goes in as the buffer's capacity and comes
// back as the number of bytes written, which sets the size of the returned string, zero bytes
// included.
std::string pack(CLI_CMD* c) {
    CLI_CMD* arr[1] = {c};
    CLI_PARSE_TREE t = {1, arr};
    char buf[8000];
    int len = sizeof buf;
    EXPECT_EQ(lng_CPTPack(buf, &len, &t), 0);
    return std::string(buf, static_cast<size_t>(len));
}

// The fixed part of a LANG_ERR up to its major code (all zero but the codes).
Wire& lang_err(Wire& w, int32_t major, std::vector<const char*> majArgs, int32_t minor,
               std::vector<const char*> minArgs, int32_t step = 0) {
    // Each argument count is taken from its vector, so count and strings agree even when a test
    // passes more arguments than the reader accepts. A null argument still counts and is sent as a
    // bare flag.
    w.i32(0).i32(step).u32(0).i32(0).i32(0).i32(0).chars("", 32).i32(major).i32(
        static_cast<int32_t>(majArgs.size()));
    for (const char* a : majArgs)
        w.safe(a);
    w.i32(minor).i32(static_cast<int32_t>(minArgs.size()));
    for (const char* a : minArgs)
        w.safe(a);
    return w.chars("", 32);
}

// Announces nProps properties but writes none: the caller must append that many, or deliberately
// fewer to build a broken chunk.
Wire& entry_head(Wire& w, const char* cls, const char* name, uint32_t nProps) {
    return w.u32(0).chars(cls, 17).i32(0).chars("", 32).safe(name).u32(nProps);
}

// Element size and type are narrow in memory but take a full 4-byte word each on the wire. The
// caller appends count values after this head and then one closing zero word, which a well-formed
// property needs before the next one starts.
Wire& prop_head(Wire& w, const char* name, uint16_t elemSize, uint8_t type, uint32_t count) {
    return w.str(name).u32(0).u32(0).u32(elemSize).u32(type).u32(0).u32(0).u32(count);
}

// Owns everything that unpacking allocates and frees it on destruction, also after a refused
// chunk. The position lives here because lng_StatUnpack continues from it on the next chunk.
struct Reply {
    CMD_STAT st{};
    Q_INFO qi{};
    // Starts at a value that the replies here do not send, so a status that was stored can be told
    // from one left untouched.
    int status = -1;
    int pos = 0;
    ~Reply() { lng_StatFree(&pos, nullptr, nullptr, &st, nullptr, &qi); }
    int Unpack(const std::string& chunk) {
        // The unpacker takes a writable pointer, so it gets a private copy. That copy is gone when
        // Unpack returns, so the results the tests read later must not point into it.
        std::vector<char> b(chunk.begin(), chunk.end());
        char* p = b.empty() ? nullptr : b.data();
        int len = static_cast<int>(b.size());
        // An empty vector may have a null data pointer. Pointing at this byte with length 0 makes
        // the empty-chunk case test the length and not a null pointer.
        char dummy;
        if (!p)
            p = &dummy;
        return lng_StatUnpack(&pos, &p, &len, &st, &status, &qi);
    }
};

} // namespace

TEST(CommandMessage, ShowOfATerminal) {
    CLI_CMD c{};
    c.op = 1;
    c.target = 1;
    std::strcpy(c.className, "TERMINAL");
    char obj[] = "tty1";
    char* objs[] = {obj};
    c.nObjs = 1;
    c.objs = objs;
    c.text = const_cast<char*>("sr TERMINAL tty1");
    c.interp = const_cast<char*>("velang");
    c.user = const_cast<char*>("admin");
    Wire w;
    w.i32(0).i32(1);                                 // marker, command count
    w.u32(0).i32(1).i32(1).i32(0).i32(0);            // first word, operator, target, third, fourth
    w.chars("", 32).chars("TERMINAL", 17);           // tail text, class name
    w.u32(1).str("tty1").u32(0);                     // objects, no properties
    w.safe("sr TERMINAL tty1").safe("admin").i32(0); // text, user, second word
    w.str("velang");
    std::string got = pack(&c);
    // The terms follow the lines above: 8 for marker and count, 216 for five words (20) plus 32
    // and 17 characters at 4 bytes each (128 + 68), 4 for the object count and 8 for "tty1". Then
    // come 4 for the property count, 24 and 16 for the flagged text and user, 4 for the second
    // word and 12 for "velang" padded to 8.
    EXPECT_EQ(got.size(), 8u + 216u + 4u + 8u + 4u + 24u + 16u + 4u + 12u);
    EXPECT_EQ(got, w.b);
}

// A property with a value and one without must stay distinguishable in both directions: the null
// value travels as flag 1 and comes back as a null pointer, not as an empty string.
TEST(CommandMessage, PropertiesWithAndWithoutValue) {
    CLI_CMD c{};
    c.op = 4;
    c.target = 2;
    std::strcpy(c.className, "USER");
    CLI_PROP props[2] = {};
    std::strcpy(props[0].name, "FULL_NAME");
    props[0].value = const_cast<char*>("Joe");
    props[0].op = 0;
    std::strcpy(props[1].name, "WARNING");
    props[1].op = 12;
    c.nProps = 2;
    c.props = props;
    c.interp = const_cast<char*>("velang");
    Wire w;
    w.i32(0).i32(1).u32(0).i32(4).i32(2).i32(0).i32(0).chars("", 32).chars("USER", 17).u32(0).u32(2);
    w.chars("FULL_NAME", 16).safe("Joe").i32(0);
    w.chars("WARNING", 16).safe(nullptr).i32(12); // a flag property: flag 1, no string
    w.safe(nullptr).safe(nullptr).i32(0).str("velang");
    EXPECT_EQ(pack(&c), w.b);
    // The agent side reads it back.
    std::string bytes = w.b;
    CLI_PARSE_TREE t{};
    // The tree must stay alive until the checks below are done, since lng_CPTFree releases the
    // commands they look at.
    ASSERT_EQ(lng_CPTUnpack(&bytes[0], static_cast<int>(bytes.size()), &t), 0);
    ASSERT_EQ(t.count, 1);
    EXPECT_STREQ(t.cmds[0]->props[0].value, "Joe");
    EXPECT_EQ(t.cmds[0]->props[1].value, nullptr);
    EXPECT_EQ(t.cmds[0]->props[1].op, 12);
    EXPECT_EQ(t.cmds[0]->text, nullptr);
    lng_CPTFree(nullptr, 0, &t);
}

// Two different refusals by size: 100 bytes hold the marker but not the fixed part of one command,
// which alone needs 8 + 216 bytes, while 2 bytes cannot even hold the 4-byte marker.
TEST(CommandMessage, DoesNotFitTheBuffer) {
    CLI_CMD c{};
    c.interp = const_cast<char*>("velang");
    CLI_CMD* arr[1] = {&c};
    CLI_PARSE_TREE t = {1, arr};
    char buf[100];
    int len = sizeof buf;
    EXPECT_EQ(lng_CPTPack(buf, &len, &t), LNG_E_CODE);
    // The length is both input and output, so it has to be set again before the second call.
    len = 2;
    EXPECT_EQ(lng_CPTPack(buf, &len, &t), LNG_E_STREAM);
}

// The reply's own status and the codes inside its error records are separate values. The first
// record uses only the major half and the second only the minor half, so mixing up the two
// argument lists would show.
TEST(ReplyChunk, AgentErrorRecords) {
    Wire w;
    w.i32(0).i32(10047).u32(2);
    lang_err(w, 10047, {"x"}, 0, {});
    lang_err(w, 0, {}, 10089, {"a", nullptr});
    // The entry count follows the error records and is sent even when there are no entries.
    w.u32(0);
    Reply r;
    ASSERT_EQ(r.Unpack(w.b), 0);
    EXPECT_EQ(r.status, 10047);
    ASSERT_EQ(r.st.count, 2u);
    EXPECT_EQ(r.st.errs[0]->major, 10047);
    EXPECT_STREQ(r.st.errs[0]->majArgs[0], "x");
    EXPECT_EQ(r.st.errs[1]->minor, 10089);
    EXPECT_STREQ(r.st.errs[1]->minArgs[0], "a");
    EXPECT_EQ(r.st.errs[1]->minArgs[1], nullptr);
    EXPECT_EQ(r.qi.size, 0u);
}

TEST(ReplyChunk, EntryWithEveryValueType) {
    Wire w;
    w.i32(0).i32(0).u32(0).u32(1);
    // The count must equal the number of prop_head calls below, and their order gives the indexes
    // used in the checks: FULL_NAME is p[0], PORTS is p[19].
    entry_head(w, "USER", "joe", 20);
    prop_head(w, "FULL_NAME", 8, 0, 2).safe("Joe Bloggs").safe(nullptr).u32(0);
    prop_head(w, "OWNER", 0, 1, 1).u32(0).safe("GROUP").safe("staff").u32(0);
    prop_head(w, "INT", 4, 2, 1).i32(-5).u32(0);
    // Type 3 appears with element sizes 1, 2 and 4. Each value takes one 4-byte word on the wire,
    // and the element size decides how wide it is in memory.
    prop_head(w, "U8", 1, 3, 1).i32(0xee).u32(0);
    prop_head(w, "U16", 2, 3, 1).u32(0xbeef).u32(0);
    prop_head(w, "U32", 4, 3, 1).u32(0xdeadbeef).u32(0);
    prop_head(w, "S16", 2, 4, 1).i32(-2).u32(0);
    prop_head(w, "AUDIT_MODE", 2, 5, 1).u32(3).u32(0);
    prop_head(w, "GROUPS", 0, 6, 1).u32(0).u32(0).i32(-7).u32(0x40).safe("staff").safe("au").u32(0);
    prop_head(w, "CREATE_TIME", 4, 9, 1).u32(123456).u32(0);
    prop_head(w, "ACL", 0, 10, 1).u32(0).u32(0x81).safe("USER").safe("bob").u32(0);
    prop_head(w, "PACL", 0, 11, 1).u32(0).u32(0).u32(0x4).safe("GROUP").safe("g").safe("/bin/p").u32(0);
    prop_head(w, "DAYTIME", 0, 15, 1).u32(0x7c).u32(8).u32(30).u32(17).u32(45).u32(0);
    prop_head(w, "TRP", 0, 16, 1);
    // Ten words numbered 0 to 9, so the last field must read 9. A word skipped or read twice would
    // shift that result.
    for (int i = 0; i < 10; ++i)
        w.u32(static_cast<uint32_t>(i));
    w.u32(0);
    prop_head(w, "INETACL", 0, 17, 1).chars("telnet", 32).u32(0x2).u32(0);
    // The count word is followed by exactly that many 48-character entries, without padding up to
    // a maximum.
    prop_head(w, "HIST", 0, 20, 1).i32(2).chars("old1", 48).chars("old2", 48).u32(0);
    prop_head(w, "RULES", 0, 23, 1);
    // Numbered from 1 so that the first and last fields, minLen and minLife, read 1 and 18 only if
    // all eighteen words were consumed.
    for (int i = 1; i <= 18; ++i)
        w.i32(i);
    w.u32(0);
    prop_head(w, "WARNING", 1, 24, 1).i32(1).u32(0);
    prop_head(w, "MASK", 0, 26, 1).u32(0xffffff00).u32(0x0a000100).u32(0);
    prop_head(w, "PORTS", 0, 27, 1).i32(21).i32(23).u32(0x1).u32(0);
    Reply r;
    ASSERT_EQ(r.Unpack(w.b), 0);
    ASSERT_EQ(r.qi.size, 1u);
    const Q_ENT& e = r.qi.pEnt[0];
    EXPECT_STREQ(e.szClass, "USER");
    EXPECT_STREQ(e.pOName, "joe");
    ASSERT_EQ(e.nProps, 20u);
    const tagENTDAT* p = e.pProps;
    EXPECT_STREQ(static_cast<char*>(p[0].pPVList[0]), "Joe Bloggs");
    EXPECT_EQ(p[0].pPVList[1], nullptr);
    auto* oid = static_cast<ExOID*>(p[1].pPVList[0]);
    EXPECT_STREQ(oid->pClass, "GROUP");
    EXPECT_STREQ(oid->pOName, "staff");
    EXPECT_EQ(*static_cast<int32_t*>(p[2].pPVList[0]), -5);
    EXPECT_EQ(*static_cast<uint8_t*>(p[3].pPVList[0]), 0xee);
    EXPECT_EQ(*static_cast<uint16_t*>(p[4].pPVList[0]), 0xbeef);
    EXPECT_EQ(*static_cast<uint32_t*>(p[5].pPVList[0]), 0xdeadbeefu);
    EXPECT_EQ(*static_cast<int16_t*>(p[6].pPVList[0]), -2);
    EXPECT_EQ(*static_cast<uint16_t*>(p[7].pPVList[0]), 3);
    auto* g = static_cast<ExGconn*>(p[8].pPVList[0]);
    EXPECT_EQ(g->lInfo, -7);
    EXPECT_EQ(g->usMode, 0x40);
    EXPECT_STREQ(g->pGName, "staff");
    EXPECT_STREQ(g->AuName, "au");
    EXPECT_EQ(*static_cast<uint32_t*>(p[9].pPVList[0]), 123456u);
    auto* acl = static_cast<ExACL*>(p[10].pPVList[0]);
    EXPECT_EQ(acl->ulAccess, 0x81u);
    EXPECT_STREQ(acl->pName, "bob");
    auto* pacl = static_cast<ExPACL*>(p[11].pPVList[0]);
    EXPECT_EQ(pacl->ulAccess, 4u);
    EXPECT_STREQ(pacl->pProgram, "/bin/p");
    auto* dt = static_cast<DayTime*>(p[12].pPVList[0]);
    EXPECT_EQ(dt->days, 0x7c);
    // 8 * 60 + 30 = 510 checks the start hour and minute together.
    EXPECT_EQ(dt->startHour * 60 + dt->startMin, 510);
    EXPECT_EQ(dt->endMin, 45);
    EXPECT_EQ(static_cast<Trpinfo*>(p[13].pPVList[0])->ulWord4, 9u);
    auto* inet = static_cast<INETACL*>(p[14].pPVList[0]);
    EXPECT_STREQ(inet->service, "telnet");
    EXPECT_EQ(inet->ulAccess, 2u);
    auto* hist = static_cast<Vesk_pwhist*>(p[15].pPVList[0]);
    EXPECT_EQ(hist->count, 2);
    EXPECT_STREQ(hist->entries[1], "old2");
    auto* rules = static_cast<tagVeskPasswdRules*>(p[16].pPVList[0]);
    EXPECT_EQ(rules->minLen, 1);
    EXPECT_EQ(rules->minLife, 18);
    EXPECT_EQ(*static_cast<char*>(p[17].pPVList[0]), 1);
    EXPECT_EQ(static_cast<MskMtch*>(p[18].pPVList[0])->match, 0x0a000100u);
    auto* ports = static_cast<INSRACL*>(p[19].pPVList[0]);
    EXPECT_EQ(ports->lowPort, 21);
    EXPECT_EQ(ports->highPort, 23);
}

// The value-type rows the entry above leaves out: each scalar is read at its
// own width, and the login-info record with its texts.
TEST(ReplyChunk, RemainingValueTypes) {
    struct Scalar {
        uint8_t type;
        uint16_t elemSize;
        uint32_t wire;
        int width; // bytes of the value in memory
        int64_t expected;
    };
    // Values are chosen so that a wrong width shows. 0xfffffffb kept as one signed byte is -5, and
    // 0x10000 would become 0 if the last row followed its element size of 2 and kept only two
    // bytes.
    const Scalar scalars[] = {
        {4, 1, 0xfffffffbu, 1, -5}, {4, 4, 0xfffffffeu, 4, -2},      {14, 4, 0x80000001u, 4, 0x80000001},
        {21, 0, 77u, 4, 77},        {22, 2, 0x0000fffeu, 2, 0xfffe}, {30, 4, 0xfffffff0u, 4, 0xfffffff0},
        {32, 4, 12345u, 4, 12345},  {9, 2, 0x10000u, 4, 0x10000}, // a row of any size keeps its own width
    };
    Wire w;
    w.i32(0).i32(0).u32(0).u32(1);
    // One more than the table, for the login-info property that follows the scalars at index
    // std::size(scalars).
    entry_head(w, "USER", "joe", static_cast<uint32_t>(std::size(scalars)) + 1);
    for (const Scalar& s : scalars)
        prop_head(w, "S", s.elemSize, s.type, 1).u32(s.wire).u32(0);
    prop_head(w, "LOGINFO", 0, 34, 1);
    w.u32(0x11).chars("terminal", 48).i32(-3).i32(-4).u32(0x22).chars("host", 48).chars("prog", 48);
    w.i32(5).i32(6).i32(7).u32(0x33).safe("first").safe(nullptr).u32(0);
    Reply r;
    ASSERT_EQ(r.Unpack(w.b), 0);
    ASSERT_EQ(r.qi.size, 1u);
    const tagENTDAT* p = r.qi.pEnt[0].pProps;
    for (size_t i = 0; i < std::size(scalars); ++i) {
        const Scalar& s = scalars[i];
        int64_t got = 0;
        // Signedness is fixed by width: one byte is read as signed, two bytes as unsigned, and
        // four bytes follow the sign of the expected value. A new row with an unsigned byte above
        // 127 or a negative 16-bit value needs its own case here.
        switch (s.width) {
        case 1:
            got = *static_cast<signed char*>(p[i].pPVList[0]);
            break;
        case 2:
            got = *static_cast<uint16_t*>(p[i].pPVList[0]);
            break;
        default:
            if (s.expected < 0)
                got = *static_cast<int32_t*>(p[i].pPVList[0]);
            else
                got = *static_cast<uint32_t*>(p[i].pPVList[0]);
        }
        EXPECT_EQ(got, s.expected) << "type " << int(s.type);
    }
    auto* li = static_cast<ExLOGINFO*>(p[std::size(scalars)].pPVList[0]);
    EXPECT_EQ(li->ulWord1, 0x11u);
    EXPECT_STREQ(li->text1, "terminal");
    EXPECT_EQ(li->iWord, -3);
    EXPECT_EQ(li->lWord1, -4);
    EXPECT_EQ(li->ulWord2, 0x22u);
    EXPECT_STREQ(li->text2, "host");
    EXPECT_STREQ(li->text3, "prog");
    EXPECT_EQ(li->lWord2 + li->lWord3 + li->lWord4, 18);
    EXPECT_EQ(li->usWord, 0x33);
    EXPECT_STREQ(li->str1, "first");
    EXPECT_EQ(li->str2, nullptr);
}

// Only the first chunk carries status, error count and the total of 3 entries; later ones hold a
// marker and then entries. The position counts entries received so far, and LNG_MORE is returned
// until it reaches the announced total.
TEST(ReplyChunk, ThreeChunksAppendInOrder) {
    std::vector<std::string> chunks;
    Wire first;
    first.i32(0).i32(0).u32(0).u32(3);
    entry_head(first, "GROUP", "g0", 0);
    chunks.push_back(first.b);
    for (const char* n : {"g1", "g2"}) {
        Wire w;
        w.i32(0);
        entry_head(w, "GROUP", n, 0);
        chunks.push_back(w.b);
    }
    Reply r;
    EXPECT_EQ(r.Unpack(chunks[0]), LNG_MORE);
    EXPECT_EQ(r.pos, 1);
    EXPECT_EQ(r.Unpack(chunks[1]), LNG_MORE);
    EXPECT_EQ(r.pos, 2);
    EXPECT_EQ(r.Unpack(chunks[2]), 0);
    ASSERT_EQ(r.qi.size, 3u);
    EXPECT_STREQ(r.qi.pEnt[0].pOName, "g0");
    EXPECT_STREQ(r.qi.pEnt[2].pOName, "g2");
}

// An announced total of 0 is already reached after the header, so the result is 0 and not
// LNG_MORE.
TEST(ReplyChunk, EmptyReplyIsComplete) {
    Wire w;
    w.i32(0).i32(0).u32(0).u32(0);
    Reply r;
    EXPECT_EQ(r.Unpack(w.b), 0);
    EXPECT_EQ(r.qi.size, 0u);
}

// Each case breaks one rule. A bad marker and a chunk too short to hold one have their own codes;
// whatever goes wrong after the marker gives LNG_E_CODE.
TEST(ReplyChunk, MalformedTable) {
    // Gives a valid header with status 0 and no error records, so that the fault of a case lies in
    // what it appends.
    auto start = [](uint32_t count) {
        Wire w;
        w.i32(0).i32(0).u32(0).u32(count);
        return w;
    };
    struct Case {
        const char* what;
        std::string bytes;
        int expected;
    };
    std::vector<Case> cases;
    {
        Wire w;
        w.i32(1).i32(0).u32(0).u32(0);
        cases.push_back({"marker not 0", w.b, LNG_E_MARKER});
    }
    cases.push_back({"empty chunk", "", LNG_E_STREAM});
    // The explicit length is needed because a string built from the literal alone would end at its
    // first zero byte and be empty.
    cases.push_back({"shorter than the marker", std::string("\0\0", 2), LNG_E_STREAM});
    {
        Wire w = start(1);
        entry_head(w, "USER", "joe", 1);
        prop_head(w, "X", 4, 3, 1); // value missing
        cases.push_back({"truncated entry", w.b, LNG_E_CODE});
    }
    {
        Wire w = start(1);
        entry_head(w, "USER", "joe", 1);
        // Two words are supplied, enough for an 8-byte value, so the refusal comes from the
        // element size and not from missing bytes.
        prop_head(w, "X", 8, 3, 1).u32(1).u32(2).u32(0);
        cases.push_back({"type 3 with element size 8", w.b, LNG_E_CODE});
    }
    {
        Wire w = start(1);
        entry_head(w, "USER", "joe", 1);
        prop_head(w, "X", 4, 99, 1).u32(1).u32(0);
        cases.push_back({"value type without a row", w.b, LNG_E_CODE});
    }
    {
        Wire w;
        w.i32(0).i32(5).u32(1);
        // All three arguments are really on the wire, so it is their number that is refused.
        lang_err(w, 5, {"a", "b", "c"}, 0, {});
        w.u32(0);
        cases.push_back({"three major arguments", w.b, LNG_E_CODE});
    }
    {
        Wire w = start(1);
        entry_head(w, "USER", "joe", 1);
        // Nine full entries follow, so the chunk is long enough and only the count can be at
        // fault.
        prop_head(w, "HIST", 0, 20, 1).i32(9);
        for (int i = 0; i < 9; ++i)
            w.chars("h", 48);
        w.u32(0);
        cases.push_back({"nine history entries", w.b, LNG_E_CODE});
    }
    {
        Wire w = start(1);
        // Rounding 0x7fffffff up to a multiple of 4 gives 0x80000000, which no longer fits a
        // signed 32-bit int, so the length has to be compared with the bytes left before such
        // arithmetic.
        w.u32(0).chars("USER", 17).i32(0).chars("", 32).i32(0).u32(0x7fffffff); // name length far beyond the
                                                                                // chunk
        cases.push_back({"string longer than the chunk", w.b, LNG_E_CODE});
    }
    {
        Wire w = start(1);
        // At 4 bytes each, 0x40000000 items make 2^32 bytes, which is 0 in 32-bit arithmetic. A
        // size check done that way would let the count through.
        entry_head(w, "USER", "joe", 0x40000000);
        cases.push_back({"property count beyond the chunk", w.b, LNG_E_CODE});
    }
    {
        Wire w;
        w.i32(0).i32(0).u32(0x20000000);
        cases.push_back({"error count beyond the chunk", w.b, LNG_E_CODE});
    }
    {
        Wire w = start(1);
        entry_head(w, "USER", "joe", 1);
        // One value follows where 0x30000000 are announced.
        prop_head(w, "X", 4, 9, 0x30000000).u32(1);
        cases.push_back({"value count beyond the chunk", w.b, LNG_E_CODE});
    }
    {
        Wire w = start(1);
        w.u32(0).chars("USER", 17).i32(0).chars("", 32).i32(7);
        cases.push_back({"safe string flag neither 0 nor 1", w.b, LNG_E_CODE});
    }
    for (const Case& c : cases) {
        // A fresh object for each case keeps one refusal from affecting the next, and its
        // destructor also runs the cleanup of half-read replies.
        Reply r;
        EXPECT_EQ(r.Unpack(c.bytes), c.expected) << c.what;
    }
    // A marker refusal leaves the caller's records alone.
    Reply r;
    r.status = 77;
    Wire w;
    // The chunk carries status 0 after the bad marker, so a remaining 77 shows that the marker is
    // judged before anything is stored.
    w.i32(1).i32(0);
    EXPECT_EQ(r.Unpack(w.b), LNG_E_MARKER);
    EXPECT_EQ(r.status, 77);
    EXPECT_EQ(r.qi.pEnt, nullptr);
}

TEST(ReplyChunk, HugeEntryCountAllocatesOnlyWhatArrives) {
    // The largest count a reply may announce: nothing is allocated before its
    // entries arrive.
    Wire w;
    w.i32(0).i32(0).u32(0).u32(LNG_DEFAULT_MAX_REPLY_ENTRIES);
    Reply r;
    EXPECT_EQ(r.Unpack(w.b), LNG_MORE);
    EXPECT_EQ(r.pos, 0);
    EXPECT_EQ(r.qi.nAlloc, 0u);
    // One more, or any count up to 2^32 - 1, is refused at once.
    for (uint32_t n : {LNG_DEFAULT_MAX_REPLY_ENTRIES + 1, 0xffffffffu}) {
        Wire big;
        big.i32(0).i32(0).u32(0).u32(n);
        Reply b;
        EXPECT_EQ(b.Unpack(big.b), LNG_E_CODE) << n;
        EXPECT_EQ(b.qi.nAlloc, 0u) << n;
    }
}

TEST(ReplyChunk, FixedTextsThatFillTheirFieldKeepEveryCharacter) {
    const char* c17 = "ABCDEFGHIJKLMNOPQ";
    const char* t32 = "0123456789abcdefghijklmnopqrstuv";
    const char* n48 = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKL";
    // Wire::chars pads or cuts silently, so these lengths are asserted: a text edited to be one
    // character shorter would leave room for a zero and no longer test a full field.
    ASSERT_EQ(std::strlen(c17), 17u);
    ASSERT_EQ(std::strlen(t32), 32u);
    ASSERT_EQ(std::strlen(n48), 48u);
    Wire w;
    w.i32(0).i32(10047).u32(1);
    // An error record whose two texts fill their fields.
    w.i32(0).i32(0).u32(0).i32(0).i32(0).i32(0).chars(t32, 32).i32(10047).i32(0).i32(0).i32(0).chars(
        "ZYXWVUTSRQPONMLKJIHGFEDCBAzyxwvu", 32);
    w.u32(1);
    // Written out instead of using entry_head, which sends an empty 32-character text. A full
    // field has no terminating zero on the wire, so the string comparisons below hold only if the
    // reader adds one in memory.
    w.u32(0).chars(c17, 17).i32(0).chars(t32, 32).safe("n").u32(3);
    prop_head(w, "INETACL", 0, 17, 1).chars(t32, 32).u32(0x2).u32(0);
    prop_head(w, "HIST", 0, 20, 1).i32(2).chars(n48, 48).chars("short", 48).u32(0);
    prop_head(w, "LOGINFO", 0, 34, 1).u32(1).chars(n48, 48).i32(2).i32(3).u32(4).chars(n48, 48).chars("", 48);
    w.i32(5).i32(6).i32(7).u32(8).safe("s1").safe(nullptr).u32(0);
    Reply r;
    ASSERT_EQ(r.Unpack(w.b), 0);
    ASSERT_EQ(r.st.count, 1u);
    EXPECT_STREQ(r.st.errs[0]->secondText, t32);
    EXPECT_STREQ(r.st.errs[0]->firstText, "ZYXWVUTSRQPONMLKJIHGFEDCBAzyxwvu");
    const Q_ENT& e = r.qi.pEnt[0];
    EXPECT_STREQ(e.szClass, c17);
    EXPECT_STREQ(e.szText, t32);
    EXPECT_STREQ(e.pOName, "n");
    ASSERT_EQ(e.nProps, 3u);
    auto* inet = static_cast<INETACL*>(e.pProps[0].pPVList[0]);
    EXPECT_STREQ(inet->service, t32);
    EXPECT_EQ(inet->ulAccess, 2u);
    auto* hist = static_cast<Vesk_pwhist*>(e.pProps[1].pPVList[0]);
    EXPECT_STREQ(hist->entries[0], n48);
    EXPECT_STREQ(hist->entries[1], "short");
    auto* li = static_cast<ExLOGINFO*>(e.pProps[2].pPVList[0]);
    EXPECT_STREQ(li->text1, n48);
    EXPECT_STREQ(li->text2, n48);
    EXPECT_STREQ(li->text3, "");
    EXPECT_EQ(li->lWord4, 7);
    EXPECT_STREQ(li->str1, "s1");
}

TEST(CommandMessage, FixedFieldsKeepTheirWireWidth) {
    // In memory a fixed field holds one byte more than it sends: the wire
    // keeps 16 characters of a property name, 17 of a class name, 32 of the
    // tail text, and the agent side reads full fields back whole.
    CLI_CMD c{};
    c.op = 4;
    c.target = 1;
    std::strcpy(c.className, "ABCDEFGHIJKLMNOPQ");
    std::strcpy(c.tail, "0123456789abcdefghijklmnopqrstuv");
    CLI_PROP prop{};
    std::strcpy(prop.name, "SIXTEEN_CHARS_XY");
    prop.value = const_cast<char*>("v");
    c.nProps = 1;
    c.props = &prop;
    c.interp = const_cast<char*>("velang");
    Wire w;
    w.i32(0).i32(1).u32(0).i32(4).i32(1).i32(0).i32(0).chars("0123456789abcdefghijklmnopqrstuv", 32);
    w.chars("ABCDEFGHIJKLMNOPQ", 17).u32(0).u32(1);
    w.chars("SIXTEEN_CHARS_XY", 16).safe("v").i32(0);
    w.safe(nullptr).safe(nullptr).i32(0).str("velang");
    // Equality shows that the extra terminator byte of each field is not sent; one more character
    // would add 4 bytes and shift all that follows.
    EXPECT_EQ(pack(&c), w.b);
    std::string bytes = w.b;
    CLI_PARSE_TREE t{};
    ASSERT_EQ(lng_CPTUnpack(&bytes[0], static_cast<int>(bytes.size()), &t), 0);
    ASSERT_EQ(t.count, 1);
    EXPECT_STREQ(t.cmds[0]->className, "ABCDEFGHIJKLMNOPQ");
    EXPECT_STREQ(t.cmds[0]->tail, "0123456789abcdefghijklmnopqrstuv");
    EXPECT_STREQ(t.cmds[0]->props[0].name, "SIXTEEN_CHARS_XY");
    lng_CPTFree(nullptr, 0, &t);
}

// The 600-character names alone make 300 * 600 = 180,000 bytes, enough to force a split. The
// chunks are then read back in order through a single Reply.
TEST(ReplyWriter, SplitsLargeRepliesAndRoundTrips) {
    FakeReply fr;
    fr.status = 0;
    for (int i = 0; i < 300; ++i) {
        FakeEntry e;
        e.cls = "USER";
        e.name = "user" + std::to_string(i);
        e.props.push_back(FakeProp::Str("FULL_NAME", {std::string(600, 'n')}));
        e.props.push_back(FakeProp::Scalar("CREATE_TIME", 9, 4, {i}));
        e.props.push_back(FakeProp::Scalar("EMPTY", 9, 4, {})); // no values: not sent
        fr.entries.push_back(e);
    }
    std::vector<std::string> chunks = FakeAgent::EncodeReply(fr);
    ASSERT_GT(chunks.size(), 1u);
    Reply r;
    // Every chunk but the last must ask for more. A 0 too early would mean that the announced
    // total does not match the entries sent.
    for (size_t i = 0; i < chunks.size(); ++i)
        EXPECT_EQ(r.Unpack(chunks[i]), i + 1 == chunks.size() ? 0 : LNG_MORE) << i;
    ASSERT_EQ(r.qi.size, 300u);
    EXPECT_STREQ(r.qi.pEnt[299].pOName, "user299");
    // Three properties were added but the one without values is dropped by the writer, which
    // leaves CREATE_TIME at index 1 with the loop number as its value.
    EXPECT_EQ(r.qi.pEnt[299].nProps, 2u);
    EXPECT_EQ(*static_cast<uint32_t*>(r.qi.pEnt[299].pProps[1].pPVList[0]), 299u);
}

TEST(Estimates, WriterSizes) {
    tagENTDAT props[2] = {};
    props[0].usElemSize = 4;
    props[0].nPVQty = 3;
    props[1].usElemSize = 100; // no values: not counted
    Q_ENT e{};
    e.nProps = 2;
    e.pProps = props;
    // Three values of 4 bytes give the 12. The second property adds nothing despite its element
    // size of 100, because it has no values.
    EXPECT_EQ(EstmtSizeOfProps(&e), 32 + 12);
    // Builds on the previous estimate: 2 * (1000 + 44) = 2088.
    EXPECT_EQ(EstmtObjPackSize(&e), 2 * (1000 + 44));
    Q_INFO qi{};
    // With no entries at all the estimate is still 128000, so the result is not simply
    // proportional to the content.
    EXPECT_EQ(EstmtStatBuffSize(0, &qi), 128000);
}
