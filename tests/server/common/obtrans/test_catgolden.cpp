// Hand-built wire bytes of representative objects, item by item from the
// classes' field tables.
#include <gtest/gtest.h>

#include "catbytes.h"
#include "cattesthelp.h"

namespace {

// Class name, object name and basic block of every PTxBasic-derived object.
Wire& TxBasicHead(Wire& w) {
    // Both names are empty in a default object. basic() takes two ids, one for the block and one
    // for its accessor, so this has to run straight after ident(): the object is 0, the block 1,
    // the accessor 2, and a block written next gets 3.
    return w.str("").str("").basic();
}

} // namespace

TEST(CatalogueGolden, PlainAnswer) {
    PAnswer a;
    // Spelled out byte by byte instead of through Wire, so this case also pins what ident(),
    // answerOk() and end() produce for the others: 10 bytes of header, three int32 of 5 bytes, two
    // empty string lists of 3 and a 2-byte end item make 33.
    const std::vector<uint8_t> expected = {
        0x05, 0x00, 'P',  'A',  'n',  's',  'w',  'e',  'r',  0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00,
        0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x07, 0x00,
    };
    EXPECT_EQ(WriteIdent(&a), expected);
}

TEST(CatalogueGolden, LoginRequest) {
    PCmdLogin login;
    Wire w;
    int id = w.ident("PCmdLogin");
    w.emptyStrs(4).end(id);
    EXPECT_EQ(WriteIdent(&login), w.b);

    login.m_userName = "root";
    login.m_password = "pw";
    login.m_extraText = "x";
    // WriteIdent opens a new stream per call and its ids restart at 0, so the second expectation
    // needs a Wire of its own. Going on with w would keep the old bytes and hand out id 1.
    Wire w2;
    id = w2.ident("PCmdLogin");
    // The third string stays unset on purpose: "x" has to land in fourth place, behind an empty
    // item that still travels.
    w2.str("root").str("pw").str("").str("x").end(id);
    EXPECT_EQ(WriteIdent(&login), w2.b);
}

TEST(CatalogueGolden, LoginAnswer) {
    PAnswerLogin a;
    a.m_serverRelease = "1.0.0.144";
    a.m_agentVersion = "Unknown";
    Wire w;
    int id = w.ident("PAnswerLogin");
    // The five items of the base answer come before the derived class's fields. m_userMode was not
    // set above, so its default travels as four FF bytes.
    w.answerOk().str("1.0.0.144").str("Unknown").i32(0xFFFFFFFFu).end(id);
    EXPECT_EQ(WriteIdent(&a), w.b);

    auto back = ReadAs<PAnswerLogin>(w.b);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_userMode, 0xFFFFFFFFu);
    EXPECT_EQ(back->m_agentVersion, "Unknown");
}

TEST(CatalogueGolden, InitConnectionAnswer) {
    PAnswerInitConnection a;
    Wire w;
    int id = w.ident("PAnswerInitConnection");
    w.answerOk().i32(1).end(id);
    EXPECT_EQ(WriteIdent(&a), w.b);
}

TEST(CatalogueGolden, ResourceWithItsThreeBlocks) {
    PTxResource r;
    Wire w;
    int id = w.ident("PTxResource");
    // The chain runs from left to right, which hands out the ids in stream order: object 0, basic
    // 1, accessor 2, common 3, notification 4, access rules 5, day/time 6, security 7. Swapping
    // two calls would change ids as well as content.
    TxBasicHead(w).common().sec().end(id);
    EXPECT_EQ(WriteIdent(&r), w.b);
}

TEST(CatalogueGolden, DefaultUser) {
    PTxUser u;
    Wire w;
    int id = w.ident("PTxUser");
    TxBasicHead(w);
    w.str("").list(0).str("").i32(0xFFFFFFFFu).i8(0).emptyStrs(4).i8(3); // name, groups, native block, tag
    w.i32(10).str("").i32(0).dayTime();                                  // audit, notify, mode, day/time
    // Five numbers, the terminal, then last access time and suspension date, the suspending user,
    // then resume and expiry date. The strings split the run of FFFFFFFF items, so a string out of
    // place shows even with default values.
    w.ones32(5).str("").ones32(2).str("").ones32(2);                     // limits, last access, suspension
    w.sec().emptyStrs(5).end(id);
    EXPECT_EQ(WriteIdent(&u), w.b);
}

// Read from hand-made bytes: the terminal travels before the time.
TEST(CatalogueGolden, UserLastAccessTerminalBeforeTime) {
    Wire w;
    int id = w.ident("PTxUser");
    w.str("USER").str("joe").basic();
    w.str("Joe").list(1);
    // list(1) writes a count and has no end item; its elements simply follow as anonymous objects.
    // Object, basic block and accessor hold ids 0 to 2, so this element is 3.
    int c = w.anon();
    w.str("staff").str("au").i32(7).i32(0x11).i8(1).end(c);
    w.str("gecos").i32(501).i8(1).str("/home/joe").str("/bin/sh").str("staff").str("").i8(2);
    w.i32(10).str("").i32(4).dayTime();
    // After the terminal come 5 for the last access time and one unset number for the suspension
    // date. Were the reader to expect the time first, it would meet a string item where it wants a
    // number.
    w.ones32(5).str("tty1").i32(5).ones32(1).str("").ones32(2);
    w.sec().emptyStrs(4).str("DE").end(id);

    auto u = ReadAs<PTxUser>(w.b);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->m_lastAccTerm, "tty1");
    EXPECT_EQ(u->m_lastAccTime, 5u);
    EXPECT_EQ(u->m_uid, 501u);
    EXPECT_EQ(u->m_untouchable, 1);
    EXPECT_EQ(u->m_tag, UgBoth);
    EXPECT_EQ(u->m_userMode, 4u);
    EXPECT_EQ(u->m_country, "DE");
    // The count is asserted first because GetAt needs a valid head position, which an empty list
    // does not have.
    ASSERT_EQ(u->m_groups.GetCount(), 1);
    PConnectionProps* g = u->m_groups.GetAt(u->m_groups.GetHeadPosition());
    EXPECT_EQ(g->m_name, "staff");
    EXPECT_EQ(g->m_info, 7u);
    EXPECT_EQ(g->m_mode, 0x11u);
    EXPECT_EQ(g->m_tag, UgQVOnly);
    // Writing the object again covers the fields not checked one by one above: a value lost or
    // misplaced in reading would change these bytes.
    EXPECT_EQ(WriteIdent(u.get()), w.b);
}

TEST(CatalogueGolden, DefaultGroupAndTwoLevelGroupTree) {
    PTxGroup g;
    Wire w;
    int id = w.ident("PTxGroup");
    // Two names, group id, untouchable flag and tag, then the member list as objects and the
    // reserved list as strings. Both are empty but differ in tag: 08 00 00 against 0A 00 00.
    TxBasicHead(w).str("").str("").i32(0xFFFFFFFFu).i8(0).i8(3).list(0).strList({}).end(id);
    EXPECT_EQ(WriteIdent(&g), w.b);

    PAnswerGroupList a;
    PGroupInfo* top = new PGroupInfo;
    top->m_name = "staff";
    top->m_gid = 50;
    top->m_tag = UgBoth;
    PGroupInfo* child = new PGroupInfo;
    child->m_name = "dev";
    child->m_parent = "staff";
    child->m_tag = UgQVOnly;
    top->m_children.AddTail(child);
    a.m_groups.AddTail(top);

    Wire t;
    id = t.ident("PAnswerGroupList");
    t.answerOk().list(1);
    int n1 = t.anon();
    t.str("staff").str("").i32(50).i8(2).list(1);
    int n2 = t.anon();
    // The child is written whole inside its parent, after the parent's count of 1, so end items
    // close from the inside out: 2, 1, 0. Its own list is empty and its unset group id travels as
    // FFFFFFFF.
    t.str("dev").str("staff").i32(0xFFFFFFFFu).i8(1).list(0).end(n2);
    t.end(n1).end(id);
    EXPECT_EQ(WriteIdent(&a), t.b);

    auto back = ReadAs<PAnswerGroupList>(t.b);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->m_groups.GetCount(), 1);
    PGroupInfo* r = back->m_groups.GetAt(back->m_groups.GetHeadPosition());
    ASSERT_EQ(r->m_children.GetCount(), 1);
    EXPECT_EQ(r->m_children.GetAt(r->m_children.GetHeadPosition())->m_parent, "staff");
}

TEST(CatalogueGolden, DefaultFile) {
    PTxFile f;
    Wire w;
    int id = w.ident("PTxFile");
    TxBasicHead(w).common().sec();
    // Mode is the one int16 here; -1 gives FF FF. Then come modification time and size, owner and
    // group, four more numbers, the directory flag and the link name.
    w.i16(-1).ones32(2).emptyStrs(2).ones32(4).i8(-1).str("").end(id);
    EXPECT_EQ(WriteIdent(&f), w.b);
}

TEST(CatalogueGolden, NetworkMatchBeforeMask) {
    PTxHostNet n;
    Wire w;
    int id = w.ident("PTxHostNet");
    TxBasicHead(w);
    int hb = w.anon();
    w.i32(2).dayTime().i8(-1).list(0).list(0).end(hb);
    int m = w.anon();
    // Both addresses are zero by default, so these two objects differ in nothing but their ids and
    // cannot prove the order. The second half of the test sets different values for that.
    w.i8(0).i8(0).i8(0).i8(0).end(m);
    int k = w.anon();
    w.i8(0).i8(0).i8(0).i8(0).end(k);
    w.end(id);
    EXPECT_EQ(WriteIdent(&n), w.b);

    // The highest byte becomes the first address item: C0 A8 01 00 travels as 192, 168, 1, 0.
    n.m_match.Set(0xC0A80100u); // 192.168.1.0
    n.m_mask.Set(0xFFFFFF00u);
    n.m_match.m_text = "192.168.1.0";
    Wire v;
    id = v.ident("PTxHostNet");
    TxBasicHead(v);
    hb = v.anon();
    v.i32(2).dayTime().i8(-1).list(0).list(0).end(hb);
    m = v.anon();
    v.i8(192).i8(168).i8(1).i8(0).end(m);
    k = v.anon();
    v.i8(255).i8(255).i8(255).i8(0).end(k);
    v.end(id);
    EXPECT_EQ(WriteIdent(&n), v.b);
    auto back = ReadAs<PTxHostNet>(v.b);
    ASSERT_NE(back, nullptr);
    // The wire item is a single byte, C0. Taken as signed it would be -64, so this also checks
    // that address bytes come back unsigned.
    EXPECT_EQ(back->m_match.m_addr[0], 192);
    EXPECT_EQ(back->m_mask.m_addr[2], 255);
    EXPECT_EQ(back->m_match.m_text, ""); // the text never travels
}

TEST(CatalogueGolden, SettingsRecordDefaultAndWireOrder) {
    PTxVESK v;
    Wire w;
    int id = w.ident("PTxVESK");
    // This record carries comment, times and updater directly, with no anonymous basic block and
    // no owner. The object is therefore the single one in the stream.
    w.str("").str("").str("").ones32(4).str("");
    for (int i = 0; i < 20; ++i)
        w.i8(-1);
    w.ones32(17).end(id);
    EXPECT_EQ(WriteIdent(&v), w.b);

    // Every field holds the number of its place on the wire.
    v.m_comment = "1";
    v.m_createTime = 2;
    v.m_updateTime = 3;
    v.m_startTime = 4;
    v.m_endTime = 5;
    v.m_updater = "6";
    // Places count from the comment, since the two names before it stay empty. The 18 switches
    // take 7 to 24, and nameCheck and checkOld follow as 25 and 26, which completes the 20 int8
    // items.
    for (int i = 0; i < 18; ++i)
        v.m_classActive[i] = static_cast<int8_t>(7 + i);
    v.m_nameCheck = 25;
    v.m_checkOld = 26;
    v.m_minLength = 27;
    v.m_minAlpha = 28;
    v.m_minAlnum = 29;
    v.m_minNumeric = 30;
    v.m_minLower = 31;
    v.m_minUpper = 32;
    v.m_minSpecial = 33;
    v.m_maxRepeat = 34;
    v.m_maxSubstrRepeat = 35;
    v.m_maxSubstrLen = 36;
    v.m_graceLogins = 37;
    v.m_inactivity = 38;
    v.m_maxLogins = 39;
    v.m_maxPwLife = 40;
    v.m_minPwLife = 41;
    v.m_history = 42;
    v.m_wrongGuesses = 43;
    Wire o;
    id = o.ident("PTxVESK");
    o.str("").str("").str("1");
    for (uint32_t k = 2; k <= 5; ++k)
        o.i32(k);
    o.str("6");
    for (int k = 7; k <= 26; ++k)
        o.i8(k);
    for (uint32_t k = 27; k <= 43; ++k)
        o.i32(k);
    o.end(id);
    EXPECT_EQ(WriteIdent(&v), o.b);
}

TEST(CatalogueGolden, ChangeAclWithEachEntryKindAndNull) {
    PCmdChangeACL c;
    c.m_className = "FILE";
    c.m_objectName = "/etc/x";

    Wire n;
    int id = n.ident("PCmdChangeACL");
    // An unset entry still travels, as the single byte 0E; leaving it out would make the reader
    // take the end item for the entry.
    n.str("FILE").str("/etc/x").null().end(id);
    EXPECT_EQ(WriteIdent(&c), n.b);

    PRegACL* reg = new PRegACL;
    reg->m_access = 0x81;
    reg->m_accessor.m_type = PAccessor::ug_GROUP;
    reg->m_accessor.m_name = "staff";
    c.m_entry = reg;
    Wire r;
    id = r.ident("PCmdChangeACL");
    r.str("FILE").str("/etc/x");
    // The entry hangs on a base-class pointer, so it travels as an identified object: the reader
    // needs the class name to know what to create. It gets id 1 and its accessor 2.
    int e = r.ident("PRegACL");
    r.i32(0x81);
    int a = r.anon();
    r.i8(1).str("staff").end(a).end(e).end(id);
    EXPECT_EQ(WriteIdent(&c), r.b);

    // The assignment further down just replaces the pointer, so the first entry has to be freed
    // here.
    delete c.m_entry;
    PPgmACL* pgm = new PPgmACL;
    pgm->m_access = 0;
    pgm->m_accessor.m_type = PAccessor::ug_USER;
    pgm->m_accessor.m_name = "joe";
    pgm->m_program = "/bin/ls";
    c.m_entry = pgm;
    Wire p;
    id = p.ident("PCmdChangeACL");
    p.str("FILE").str("/etc/x");
    e = p.ident("PPgmACL");
    p.i32(0);
    a = p.anon();
    p.i8(0).str("joe").end(a).str("/bin/ls").end(e).end(id);
    EXPECT_EQ(WriteIdent(&c), p.b);

    auto back = ReadAs<PCmdChangeACL>(p.b);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->m_entry, nullptr);
    // Type infos are compared by address, which shows that the entry came back as a PPgmACL and
    // not as its base class.
    EXPECT_EQ(back->m_entry->GetFakeTypeInfo(), &PPgmACL::fakeTypeInfo);
    EXPECT_EQ(back->m_entry->GetProgramName(), "/bin/ls");
    EXPECT_EQ(back->m_entry->m_accessor.m_name, "joe");

    auto none = ReadAs<PCmdChangeACL>(n.b);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->m_entry, nullptr);
}

TEST(CatalogueGolden, AuditQueryDefaultAndRuleOrder) {
    PCmdGetAuditRecords q;
    Wire w;
    int id = w.ident("PCmdGetAuditRecords");
    w.i32(1000).i32(1).i32(0).i32(0);
    // Two clock changes of four int8 each, with the month first and the hour last.
    for (int i = 0; i < 8; ++i)
        w.i8(0);
    w.i32(0xFFFFFFFEu).i32(0).i32(0).i32(0).emptyStrs(5).ones32(2).str("").end(id);
    EXPECT_EQ(WriteIdent(&q), w.b);

    // The change back to standard time travels first.
    Wire r;
    id = r.ident("PCmdGetAuditRecords");
    // The negative offset travels as its 32-bit pattern, FF FF F1 F0, and has to come back as
    // -3600.
    r.i32(5).i32(0x31).i32(3600).i32(-3600);
    r.i8(10).i8(0).i8(5).i8(3).i8(3).i8(0).i8(5).i8(2);
    r.i32(19000)
        .i32(19001)
        .i32(60)
        .i32(120)
        .str("FILE")
        .str("*")
        .str("joe")
        .str("")
        .str("")
        .i32(1)
        .i32(2)
        .str("z");
    r.end(id);
    auto back = ReadAs<PCmdGetAuditRecords>(r.b);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_summerOffset, -3600);
    EXPECT_EQ(back->m_summerEnd.month, 10);
    EXPECT_EQ(back->m_summerEnd.hour, 3);
    EXPECT_EQ(back->m_summerStart.month, 3);
    EXPECT_EQ(back->m_summerStart.hour, 2);
    EXPECT_EQ(back->m_userPattern, "joe");
    EXPECT_EQ(back->m_accessMask, 2u);
    EXPECT_EQ(back->m_reservedText, "z");
    EXPECT_EQ(WriteIdent(back.get()), r.b);
}

TEST(CatalogueGolden, AuditRecordAndSet) {
    PAuditRecord rec;
    Wire w;
    int id = w.anon();
    // Time, result and access, then five strings, two more numbers and the detail text. WriteAnon
    // sends no class name, and the record takes id 0 because nothing encloses it.
    w.ones32(3).emptyStrs(5).ones32(2).str("").end(id);
    EXPECT_EQ(WriteAnon(rec), w.b);

    PAnswerAuditSet set;
    set.m_dropped = 7;
    PAuditRecord* r = new PAuditRecord;
    r->m_time = 1000;
    r->m_result = 2;
    r->m_user = "joe";
    set.m_records.AddTail(r);
    Wire s;
    id = s.ident("PAnswerAuditSet");
    s.answerOk().i32(7).list(1);
    int e = s.anon();
    // Just time, result and user are set. "joe" therefore marks the third of the five strings, and
    // the rest show their defaults.
    s.i32(1000).i32(2).i32(0xFFFFFFFFu).str("").str("").str("joe").str("").str("").ones32(2).str("").end(e);
    s.end(id);
    EXPECT_EQ(WriteIdent(&set), s.b);
}

// The login flag of an object read never travels.
TEST(CatalogueGolden, GetResourceLeavesLoginFlagOffTheWire) {
    PCmdGetResource g;
    g.m_className = "USER";
    g.m_objectName = "root";
    g.m_loginFlag = 1;
    Wire w;
    int id = w.ident("PCmdGetResource");
    w.str("USER").str("root").end(id);
    EXPECT_EQ(WriteIdent(&g), w.b);
    auto back = ReadAs<PCmdGetResource>(w.b);
    ASSERT_NE(back, nullptr);
    // The flag was 1 when the object was written, so 0 here means the reader left the new object's
    // default alone.
    EXPECT_EQ(back->m_loginFlag, 0);
}

TEST(CatalogueGolden, InetRuleCommandAndUacc) {
    PCmdChangeInetACLbyRange c;
    Wire w;
    int id = w.ident("PCmdChangeInetACLbyRange");
    w.str("").str("");
    int r = w.anon();
    // The embedded rule is an anonymous object of one int32 and two int16 items, closed before the
    // command that holds it.
    w.i32(0xFFFFFFFFu).i16(-1).i16(-1).end(r).end(id);
    EXPECT_EQ(WriteIdent(&c), w.b);

    PTxUacc u;
    Wire v;
    id = v.ident("PTxUacc");
    TxBasicHead(v).ones32(4).list(0).end(id);
    EXPECT_EQ(WriteIdent(&u), v.b);

    PTxGSuDo g;
    Wire x;
    id = x.ident("PTxGSuDo");
    TxBasicHead(x).ones32(2).strList({}).list(0).end(id);
    EXPECT_EQ(WriteIdent(&g), x.b);
}

TEST(CatalogueGolden, HostBlockAndLabelBody) {
    PTxHost h;
    Wire w;
    int id = w.ident("PTxHost");
    TxBasicHead(w);
    int hc = w.anon();
    // This block has two items more than the host-network one above: a second int8 after the
    // warning flag and a string list ahead of the two rule lists.
    w.i32(2).dayTime().i8(-1).i8(-1).strList({}).list(0).list(0).end(hc).end(id);
    EXPECT_EQ(WriteIdent(&h), w.b);

    // A label embeds the basic block: the same body as a PTxBasic object,
    // then the level and the categories.
    PTxSecLabel l;
    l.m_categories.AddTail("C1");
    Wire v;
    id = v.ident("PTxSecLabel");
    // TxBasicHead also covers the two names. The level was left unset, so FFFFFFFF comes before
    // the single category.
    TxBasicHead(v).i32(0xFFFFFFFFu).strList({"C1"}).end(id);
    EXPECT_EQ(WriteIdent(&l), v.b);
}
