// The fillers of the shared blocks, from query results the fake agent
// returns (decoded by the real decoder).
#include <cstring>
#include <sstream>

#include "PKGLOGdebug.h"
#include "blockstest.h"
#include "cattxobject.h"
#include "support/CapturedLog.h"

namespace {

// An empty subclass gives these tests a suite name of their own while setup and teardown stay with
// AgentTest.
class Fillers : public AgentTest {};

// One value of element size 1 under type code 3, the layout the SECLEVEL filler accepts. The same
// property sent as U32 is skipped, as PropertiesOfAnotherLayoutAreIgnored shows.
FakeProp Byte(const char* name, int64_t v) {
    return FakeProp::Scalar(name, 3, 1, {v});
}

// The record holds plain char pointers, so the casts drop const from the literals. It borrows the
// texts and must not be used to write through them. A null pgm is allowed and stands for an entry
// without a program.
ExPACL Pacl(uint32_t access, const char* cls, const char* name, const char* pgm) {
    ExPACL a{};
    a.ulWord1 = 7;
    a.ulWord2 = 8;
    a.ulAccess = access;
    a.pClass = const_cast<char*>(cls);
    a.pName = const_cast<char*>(name);
    a.pProgram = const_cast<char*>(pgm);
    return a;
}

// Runs f, which must fail an internal check; returns the thrown answer's text.
template <class F> std::string CheckFails(F f, int* win32) {
    // Failed checks throw a PAnswer by pointer, so whoever catches it has to delete it. When f
    // throws nothing, the result is an empty text and a zero code, which makes the callers' text
    // comparisons fail.
    try {
        f();
    } catch (PAnswer* a) {
        *win32 = a->m_Win32errNum;
        // The text is copied out before the delete, because the answer is gone afterwards.
        std::string s = ThrownText(a);
        delete a;
        return s;
    }
    *win32 = 0;
    return "";
}

} // namespace

// Fills one block from a lone COMMENT, to show what the untouched fields hold, and a second one
// from a full set of properties.
TEST_F(Fillers, BasicBlock) {
    DovTree* t = Query({FakeProp::Str("COMMENT", {"only a comment"})});
    QvBasic b;
    EXPECT_EQ(b.Fill(&t->m_qinfo), nullptr);
    // The tree goes before the checks, so the block has to hold its own copies. Pointers into the
    // query results would dangle here.
    delete t;
    EXPECT_STREQ(b.m_comment.c_str(), "only a comment");
    EXPECT_EQ(b.m_owner.m_type, PAccessor::ug_NOTSET);
    // All bits set is the mark for a time that was not reported, so 0 is not taken for "unset".
    EXPECT_EQ(b.m_createTime, 0xFFFFFFFFu);
    EXPECT_EQ(b.m_updateTime, 0xFFFFFFFFu);
    // A comment alone does not make the block count as set.
    EXPECT_EQ(b.IsSet(), 0);

    // COMMENT comes first and last to show that the later value replaces the earlier one. UNKNOWN
    // sits in between to show that a name the filler does not know is passed over and the
    // properties after it are still read.
    t = Query({FakeProp::Str("COMMENT", {"first"}), U32("CREATE_TIME", 1700000000),
               FakeProp::Oid("OWNER", {{"USER", "root"}}), U32("UPDATE_TIME", 1700000100),
               FakeProp::Oid("UPDATE_WHO", {{"USER", "admin"}}), FakeProp::Str("UNKNOWN", {"ignored"}),
               FakeProp::Str("COMMENT", {"later wins"})});
    QvBasic full;
    EXPECT_EQ(full.Fill(&t->m_qinfo), nullptr);
    delete t;
    EXPECT_STREQ(full.m_comment.c_str(), "later wins");
    EXPECT_EQ(full.m_createTime, 1700000000u);
    EXPECT_EQ(full.m_updateTime, 1700000100u);
    EXPECT_EQ(full.m_owner.m_type, PAccessor::ug_USER);
    EXPECT_STREQ(full.m_owner.m_name.c_str(), "root");
    EXPECT_STREQ(full.m_updater.c_str(), "admin");
    EXPECT_EQ(full.IsSet(), 1);
}

// The class comparison is exact and has two outcomes: "USER" gives a user, anything else tried
// here gives a group. So "HOST" and even the lower-case "user" end up as ug_GROUP.
TEST_F(Fillers, OwnerClassGivesUserOrGroup) {
    struct Case {
        const char* cls;
        uint8_t type;
    } cases[] = {{"USER", PAccessor::ug_USER},
                 {"GROUP", PAccessor::ug_GROUP},
                 {"HOST", PAccessor::ug_GROUP},
                 {"user", PAccessor::ug_GROUP}};
    for (const Case& c : cases) {
        DovTree* t = Query({FakeProp::Oid("OWNER", {{c.cls, "someone"}})});
        QvBasic b;
        EXPECT_EQ(b.Fill(&t->m_qinfo), nullptr);
        delete t;
        EXPECT_EQ(b.m_owner.m_type, c.type) << c.cls;
        EXPECT_STREQ(b.m_owner.m_name.c_str(), "someone");
    }
}

// Tells two kinds of failure apart: an entry without properties comes back as a returned answer,
// while a malformed result trips an internal check and is thrown.
TEST_F(Fillers, EntryWithoutPropertiesAndMissingResults) {
    DovTree* t = Query({});
    PTxResource r;
    // The returned answer belongs to the caller. Its m_Win32errNum is 0 and the code sits in
    // m_QVerrNum, the reverse of the thrown checks below, which report through m_Win32errNum.
    PAnswer* a = r.Fill(&t->m_qinfo, "obj", 0, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_ok, 0);
    EXPECT_EQ(a->m_Win32errNum, 0);
    EXPECT_EQ(a->m_QVerrNum, 9987);
    EXPECT_EQ(ThrownText(a), "No properties for object");
    delete a;
    delete t;
    EXPECT_EQ(r.m_common.m_aclList.m_auditMode, 2u); // the other blocks stay untouched
    EXPECT_EQ(r.m_sec.m_level, -1);

    int win32 = 0;
    QvBasic b;
    // rfind with position 0 is a prefix test. It stops before the line number, so moving code
    // inside the filler does not break the expectation.
    EXPECT_EQ(CheckFails([&] { b.Fill(nullptr); }, &win32)
                  .rfind("Server Assert failed: pInfo, file ImplCommon, line ", 0),
              0u);
    EXPECT_EQ(win32, 1208);
    Q_INFO none{};
    // The checks run in the order pInfo, nelem, pEnt. A zeroed Q_INFO has a valid address and no
    // elements, so it gets past the first and stops at the second.
    EXPECT_NE(CheckFails([&] { b.Fill(&none); }, &win32).find("nelem != 0, file ImplCommon"),
              std::string::npos);
    EXPECT_EQ(win32, 1208);
    Q_INFO noList{};
    // One claimed element without a list passes the nelem check and reaches the one on pEnt.
    noList.nelem = 1;
    EXPECT_NE(CheckFails([&] { b.Fill(&noList); }, &win32).find("pEnt != NULL, file ImplCommon"),
              std::string::npos);
    EXPECT_EQ(win32, 1208);
    // The other two fillers read nothing from such results.
    QvCommon c;
    QvSec s;
    EXPECT_EQ(c.Fill(nullptr), nullptr);
    EXPECT_EQ(s.Fill(&noList), nullptr);
}

TEST_F(Fillers, CommonBlock) {
    // Start and end are turned into minutes of the day: 8:00 gives 8 * 60 + 0 = 480 and 18:30
    // gives 18 * 60 + 30 = 1110. The day mask 0x7C is taken over as it is.
    DayTime dt{0x7C, 8, 0, 18, 30};
    DovTree* t = Query({
        FakeProp::Acl("ACL",
                      {Acl(0x81, "USER", "joe"), Acl(0x1, "TERMINAL", "tty1"), Acl(0x2, "GROUP", nullptr),
                       Acl(0x3, nullptr, "nobody"), Acl(0x4, "HOSTNET", "lan"), Acl(0x5, "GHOST", "farm")}),
        FakeProp::Pacl("PACL", {Pacl(0x7, "GROUP", "staff", "/bin/sh"), Pacl(0x8, "HOST", "h1", "/bin/ls"),
                                Pacl(0x9, "USER", "joe", nullptr)}),
        FakeProp::Records("DAYTIME", 15, &dt, sizeof dt, 1),
        FakeProp::Str("NOTIFY", {"ops@host"}),
        U16("RAUDIT", 0xFFFF),
        U32("UACC", 0x12345),
        FakeProp::Scalar("WARNING", 24, 1, {1}),
    });
    QvCommon c;
    EXPECT_EQ(c.Fill(&t->m_qinfo), nullptr);
    delete t;
    const PAclList& l = c.m_aclList;
    EXPECT_EQ(l.m_dayTime.m_days, 0x7Cu);
    EXPECT_EQ(l.m_dayTime.m_start, 480);
    EXPECT_EQ(l.m_dayTime.m_end, 1110);
    // The 16-bit 0xFFFF is widened without a sign, giving 65535 and not a value with all 32 bits
    // set.
    EXPECT_EQ(l.m_auditMode, 65535u);
    EXPECT_EQ(l.m_defAccess, 0x12345u);
    EXPECT_STREQ(c.m_notification.m_notify.c_str(), "ops@host");
    EXPECT_EQ(c.m_notification.m_warning, 1);

    // Six ACL records go in and four come out, in their order: the one with a null name (0x2) and
    // the one with a null class (0x3) are dropped. TERMINAL has no accessor type of its own, yet
    // its entry is kept as ug_NOTSET.
    struct Want {
        uint32_t access;
        uint8_t type;
        const char* name;
    } acl[] = {{0x81, PAccessor::ug_USER, "joe"},
               {0x1, PAccessor::ug_NOTSET, "tty1"},
               {0x4, PAccessor::ug_HOSTNET, "lan"},
               {0x5, PAccessor::ug_GHOST, "farm"}};
    // A fatal check, because the loop takes one list entry for each expected row and would walk
    // past the end of a shorter list.
    ASSERT_EQ(l.m_acl.GetCount(), 4);
    POSITION pos = l.m_acl.GetHeadPosition();
    for (const Want& w : acl) {
        PRegACL* e = l.m_acl.GetNext(pos);
        EXPECT_EQ(e->m_access, w.access);
        EXPECT_EQ(e->m_accessor.m_type, w.type);
        EXPECT_STREQ(e->m_accessor.m_name.c_str(), w.name);
    }
    // Three program records went in; the one without a program name (access 0x9) is dropped.
    ASSERT_EQ(l.m_pgmAcl.GetCount(), 2);
    pos = l.m_pgmAcl.GetHeadPosition();
    PPgmACL* p = l.m_pgmAcl.GetNext(pos);
    EXPECT_EQ(p->m_access, 0x7u);
    EXPECT_EQ(p->m_accessor.m_type, PAccessor::ug_GROUP);
    EXPECT_STREQ(p->m_accessor.m_name.c_str(), "staff");
    EXPECT_STREQ(p->m_program.c_str(), "/bin/sh");
    p = l.m_pgmAcl.GetNext(pos);
    EXPECT_EQ(p->m_accessor.m_type, PAccessor::ug_NOTSET); // a program entry is for a user or a group
    EXPECT_STREQ(p->m_program.c_str(), "/bin/ls");
}

// A warning byte of 0 or 1 is taken as it is; the other values tried, 2 and 0xFF, give -1, the
// mark for "not known".
TEST_F(Fillers, WarningByteAndRepeatedProperties) {
    struct Case {
        int64_t byte;
        int8_t want;
    } cases[] = {{0, 0}, {1, 1}, {2, -1}, {0xFF, -1}};
    for (const Case& c : cases) {
        DovTree* t = Query({FakeProp::Scalar("WARNING", 24, 1, {c.byte})});
        QvCommon blk;
        EXPECT_EQ(blk.Fill(&t->m_qinfo), nullptr);
        delete t;
        EXPECT_EQ(blk.m_notification.m_warning, c.want) << c.byte;
    }
    // Lists add up over repeated properties; single fields take the later one.
    DovTree* t = Query({FakeProp::Acl("ACL", {Acl(1, "USER", "a")}), U32("UACC", 1),
                        FakeProp::Acl("ACL", {Acl(2, "USER", "b")}), U32("UACC", 2)});
    // With ACL and UACC each sent twice, the list ends with both entries, a and b, while the
    // default access goes from 1 to 2.
    QvCommon blk;
    EXPECT_EQ(blk.Fill(&t->m_qinfo), nullptr);
    delete t;
    EXPECT_EQ(blk.m_aclList.m_acl.GetCount(), 2);
    EXPECT_EQ(blk.m_aclList.m_defAccess, 2u);
}

// CATEGORY arrives as two properties with another one between them. The names are appended in
// order of arrival and the empty one is left out, so 3 + 1 names give 3 categories.
TEST_F(Fillers, SecurityBlock) {
    DovTree* t =
        Query({FakeProp::Oid("CATEGORY", {{"CATEGORY", "red"}, {"CATEGORY", ""}, {"CATEGORY", "blue"}}),
               FakeProp::Oid("SECLABEL", {{"SECLABEL", "TOP"}}), Byte("SECLEVEL", 200),
               FakeProp::Oid("CATEGORY", {{"CATEGORY", "green"}})});
    QvSec s;
    EXPECT_EQ(s.Fill(&t->m_qinfo), nullptr);
    delete t;
    EXPECT_STREQ(s.m_label.c_str(), "TOP");
    // 200 does not fit a signed byte. Read as signed it would come out as -56 and could be
    // mistaken for an unset level, which is negative too.
    EXPECT_EQ(s.m_level, 200);
    ASSERT_EQ(s.m_categories.GetCount(), 3);
    POSITION pos = s.m_categories.GetHeadPosition();
    EXPECT_STREQ(s.m_categories.GetNext(pos).c_str(), "red");
    EXPECT_STREQ(s.m_categories.GetNext(pos).c_str(), "blue");
    EXPECT_STREQ(s.m_categories.GetNext(pos).c_str(), "green");
}

TEST_F(Fillers, PropertiesOfAnotherLayoutAreIgnored) {
    // A property whose values do not have the layout the filler reads is
    // skipped, never read through the wrong record.
    DovTree* t = Query({U32("COMMENT", 5), FakeProp::Str("OWNER", {"root"}), FakeProp::Str("DAYTIME", {"x"}),
                        U32("RAUDIT", 0x12345), FakeProp::Str("ACL", {"joe"}), U32("SECLEVEL", 7),
                        FakeProp::Str("CATEGORY", {"red"}), FakeProp::Scalar("UACC", 5, 2, {})});
    PTxResource r;
    // Skipping properties is no failure. The entry does have properties, so this fill succeeds
    // where the empty entry above gave an answer with an error.
    EXPECT_EQ(r.Fill(&t->m_qinfo, "obj", 0, 0), nullptr);
    delete t;
    EXPECT_TRUE(r.m_basic.m_comment.IsEmpty());
    EXPECT_EQ(r.m_basic.m_owner.m_type, PAccessor::ug_NOTSET);
    EXPECT_EQ(r.m_common.m_aclList.m_dayTime.m_days, 0xFFFFFFFFu);
    // RAUDIT was sent as 32 bits. It is not cut down to 0x2345; the default 2 stays.
    EXPECT_EQ(r.m_common.m_aclList.m_auditMode, 2u);
    EXPECT_EQ(r.m_common.m_aclList.m_defAccess, 0xFFFFFFFFu);
    EXPECT_EQ(r.m_common.m_aclList.m_acl.GetCount(), 0);
    EXPECT_EQ(r.m_sec.m_level, -1);
    EXPECT_EQ(r.m_sec.m_categories.GetCount(), 0);
}

// FillMembersList works on one property, not on a whole result, and returns 1 when it took the
// property and 0 when given null. The empty name is skipped, so three references leave two
// members.
TEST_F(Fillers, MembersList) {
    DovTree* t =
        Query({FakeProp::Oid("MEMBERS", {{"TERMINAL", "tty1"}, {"TERMINAL", ""}, {"TERMINAL", "tty2"}})});
    PStringList l;
    EXPECT_EQ(FillMembersList(&t->m_qinfo.pEnt[0].pProps[0], &l), 1);
    delete t;
    ASSERT_EQ(l.GetCount(), 2);
    EXPECT_STREQ(l.GetHead().c_str(), "tty1");
    EXPECT_STREQ(l.GetTail().c_str(), "tty2");
    EXPECT_EQ(FillMembersList(nullptr, &l), 0);
}

// Runs the same fill twice with one trace channel open each time, then checks that progress lines
// and property values do not mix.
TEST_F(Fillers, TraceLinesByChannel) {
    DovTree* t = Query({FakeProp::Str("COMMENT", {"c"}), FakeProp::Scalar("RAUDIT", 5, 2, {3}),
                        FakeProp::Scalar("SECLEVEL", 3, 1, {9})});
    std::string exec, fill;
    {
        // The mask has one bit per channel number. Each capture lives in its own scope, so the
        // first ends before the second begins, and its text is copied out while the capture still
        // exists.
        CapturedLog log(1u << DBGCH_EXEC);
        PTxResource r;
        EXPECT_EQ(r.Fill(&t->m_qinfo, "obj", 0, 0), nullptr);
        exec = log.os.str();
    }
    {
        CapturedLog log(1u << DBGCH_FILL);
        PTxResource r;
        EXPECT_EQ(r.Fill(&t->m_qinfo, "obj", 0, 0), nullptr);
        fill = log.os.str();
    }
    delete t;
    EXPECT_NE(exec.find("QvBasic::Fill() -- "), std::string::npos);
    EXPECT_NE(exec.find("DONE"), std::string::npos);
    EXPECT_NE(exec.find("QvCommon::Fill() -- "), std::string::npos);
    EXPECT_NE(exec.find("QvSec::Fill() -- "), std::string::npos);
    EXPECT_NE(exec.find("SUCCESS"), std::string::npos);
    EXPECT_EQ(exec.find("RAUDIT"), std::string::npos); // values go to the fill channel only
    EXPECT_NE(fill.find("COMMENT: c"), std::string::npos);
    // The audit mask is traced in hexadecimal, the security level in decimal.
    EXPECT_NE(fill.find("RAUDIT: 0x3"), std::string::npos);
    EXPECT_NE(fill.find("SECLEVEL: 9"), std::string::npos);
    EXPECT_EQ(fill.find("QvBasic::Fill() -- "), std::string::npos);
}

// A value from the agent with control characters is traced escaped: it never
// starts a log line of its own.
TEST_F(Fillers, TracedValuesAreEscaped) {
    // Both a plain text and a name inside a reference carry a line feed, since the two are traced
    // from different kinds of record.
    DovTree* t = Query(
        {FakeProp::Str("COMMENT", {"one\nFORGED LINE\x01"}), FakeProp::Oid("OWNER", {{"USER", "ro\not"}})});
    std::string fill;
    {
        CapturedLog log(1u << DBGCH_FILL);
        QvBasic b;
        EXPECT_EQ(b.Fill(&t->m_qinfo), nullptr);
        // Escaping applies to the trace alone; the filled block keeps the raw characters.
        EXPECT_STREQ(b.m_comment.c_str(), "one\nFORGED LINE\x01"); // the value itself is kept
        fill = log.os.str();
    }
    delete t;
    EXPECT_NE(fill.find("COMMENT: one\\nFORGED LINE\\x01"), std::string::npos) << fill;
    EXPECT_NE(fill.find("ro\\not"), std::string::npos) << fill;
    // The direct check for a forged line: no real line feed may stand before the text that
    // followed it in the value.
    EXPECT_EQ(fill.find("\nFORGED"), std::string::npos) << fill;
}
