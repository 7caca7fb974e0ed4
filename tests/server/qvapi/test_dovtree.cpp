/*
 * Checks how a DovTree turns numeric tokens into named properties with operators, rewrites a join
 * into a change of groups, and reports and traces a command that cannot be sent. A tree is built
 * with AddObj and AddProp, for a join rewritten in place by TrnsltJoin, and then handed to
 * Transact, whose answer the caller deletes. Tests that look at the trace first set the connected
 * flag of the global TheAgentComm to 0, so that Transact ends at the connect step after the
 * command has been traced. The token table is static and shared by all trees.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "AgentComm.h"
#include "DovTree.h"
#include "PKGLOGdebug.h"
#include "support/CapturedLog.h"

namespace {

std::string name_of(const DovTree& t, int i) {
    return t.m_props[i].name;
}
std::string value_of(const DovTree& t, int i) {
    return t.m_props[i].value ? t.m_props[i].value : "(null)";
}

} // namespace

// A refused AddProp is enough to prepare the table. The loop then demands strictly rising tokens,
// which rules out duplicates as well as disorder; a search by token relies on both.
TEST(DovTree, TableIsSortedOnFirstUseAndSearched) {
    // The last two arguments are the room for objects and for properties, here 1 and 50; the
    // Refusals test runs into both limits.
    DovTree t(0, 4, "chres", "FILE", 1, 50);
    EXPECT_EQ(t.AddProp(200, "x"), 0); // not a row
    EXPECT_EQ(t.GetPropCount(), 0);
    EXPECT_EQ(DovTree::first_time, 0);
    for (int i = 1; i < attr_info_count; ++i)
        EXPECT_LT(attr_info[i - 1].token, attr_info[i].token);
    ASSERT_NE(DovTree::find_attr(20046), nullptr);
    EXPECT_STREQ(DovTree::find_attr(20046)->name, "PWPOLICY");
    // Token 136 is found but its row has no name, a different case from token 200, for which there
    // is no row.
    EXPECT_EQ(DovTree::find_attr(136)->name, nullptr);
    EXPECT_EQ(t.AddProp(136, "x"), 0); // a row without a name is refused
}

// The operator depends on the token, on whether the same token was added before, and on the kind
// of command. AddProp returns the new number of properties, so the index checked is one less than
// the count.
TEST(DovTree, OperatorRules) {
    DovTree user(0, 4, "chusr", "USER", 1, 50);
    EXPECT_EQ(user.AddProp(103, "SUCCESS"), 1);
    EXPECT_EQ(user.AddProp(103, "FAILURE"), 2);
    EXPECT_EQ(name_of(user, 0), "AUDIT_MODE");
    EXPECT_EQ(user.m_props[0].op, 0);
    // The second value of a repeated token gets extra bits: 0 becomes 0xc here, 0x40 becomes 0x4c
    // for the days (0x40 | 0xc), and token 170 goes from 1 to 9 (1 | 8).
    EXPECT_EQ(user.m_props[1].op, 0xc);
    user.AddProp(111, "mon");
    user.AddProp(111, "tue");
    EXPECT_EQ(user.m_props[2].op, 0x40);
    EXPECT_EQ(user.m_props[3].op, 0x4c);
    user.AddProp(170, "a");
    user.AddProp(170, "b");
    EXPECT_EQ(user.m_props[4].op, 1);
    EXPECT_EQ(user.m_props[5].op, 9);
    user.AddProp(20006, "x");
    user.AddProp(20006, "y");
    EXPECT_EQ(user.m_props[6].op, 0xc); // once-only without a flag of its own
    EXPECT_EQ(user.m_props[7].op, 0xc);
    user.AddProp(146, nullptr); // kind 5, flags 0xc
    EXPECT_EQ(user.m_props[8].op, 0xc);
    user.AddProp(101, nullptr); // kind 12 is the operator
    EXPECT_EQ(user.m_props[9].op, 12);
    user.AddProp(259, "old"); // kind 76
    EXPECT_EQ(user.m_props[10].op, 76);
    user.AddProp(161, "staff"); // a list member outside a join
    EXPECT_EQ(user.m_props[11].op, 17);
    // The integer overload stores the number as decimal text.
    user.AddProp(121, 42);
    EXPECT_EQ(value_of(user, 12), "42");

    DovTree file(0, 4, "chres", "FILE", 1, 50);
    file.AddProp(103, "ALL");
    // The name depends on the class: token 103 is AUDIT_MODE for a user and RAUDIT for a file.
    EXPECT_EQ(name_of(file, 0), "RAUDIT");
    DovTree join(0, 0x4004, "join", "USER", 1, 50);
    join.AddProp(161, "staff");
    // The same token 161 gets 9 inside a join and 17 outside one, as seen on the user tree above.
    EXPECT_EQ(join.m_props[0].op, 9);
    EXPECT_EQ(join.m_mode, 0);
    DovTree unjoin(0, 0x4010, "join-", "USER", 1, 50);
    EXPECT_EQ(unjoin.m_mode, 1);
    DovTree so(0, 4, "setoptions", "", 1, 50);
    EXPECT_EQ(so.m_mode, 2);
    // Mode 3 is what an ordinary command gets; join, join- and setoptions give 0, 1 and 2.
    EXPECT_EQ(user.m_mode, 3);
}

// Refusal is signalled by a return of 0, and a refused item leaves the counts alone.
TEST(DovTree, Refusals) {
    DovTree t(0, 4, "chres", "FILE", 1, 50);
    EXPECT_EQ(t.AddProp(158, nullptr), 0); // needs a value
    // Token 110 is the clearing form of 109. Both carry the name COMMENT, so a null value here is
    // a request and not a mistake.
    EXPECT_EQ(t.AddProp(110, nullptr), 1); // COMMENT clear: no value needed
    EXPECT_EQ(name_of(t, 0), "COMMENT");
    EXPECT_EQ(t.m_props[0].op, 0);
    EXPECT_EQ(t.m_props[0].value, nullptr);
    // One property is in already, so 49 more fill the 50 places: i = 1 returns 2 and i = 49
    // returns 50.
    for (int i = 1; i < 50; ++i)
        ASSERT_EQ(t.AddProp(109, "c"), i + 1);
    EXPECT_EQ(t.AddProp(109, "c"), 0); // the 51st
    EXPECT_EQ(t.AddObj("a"), 1);
    EXPECT_EQ(t.AddObj("b"), 0);
    // These are the defaults of a new tree; a caller that wants the other side sets target itself.
    EXPECT_EQ(t.m_cmd.target, 1);
    EXPECT_STREQ(t.m_cmd.interp, "velang");
}

// Transact has to report a packing error; a shortened class name could name a different class.
TEST(DovTree, ClassNameTooLongIsRefusedNotCut) {
    DovTree t(0, 1, "sr ", "ABCDEFGHIJKLMNOPQ", 1, 50); // 17 characters
    t.AddObj("x");
    PAnswer* a = t.Transact();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_QVerrNum, LANG_E_PACK);
    delete a;
}

// The translation turns the command round: user u joining group g becomes a change of group g with
// u in its property "users".
TEST(DovTree, JoinOfOneUser) {
    for (int removal = 0; removal < 2; ++removal) {
        DovTree t(0, removal ? 0x4010 : 0x4004, removal ? "join-" : "join", "USER", 1, 50);
        t.AddObj("u");
        t.AddProp(161, "g");
        ASSERT_EQ(t.TrnsltJoin(), 1);
        ASSERT_EQ(t.GetObjCount(), 1);
        EXPECT_STREQ(t.m_objs[0], "g");
        ASSERT_EQ(t.GetPropCount(), 1);
        EXPECT_EQ(name_of(t, 0), "users");
        EXPECT_EQ(value_of(t, 0), "u");
        EXPECT_EQ(t.m_props[0].op, removal ? 17 : 9);
        EXPECT_STREQ(t.m_cmd.className, "GROUP");
        // The command is a plain change for both directions. Whether the user is added or removed
        // is told by the property's operator, 9 or 17, alone.
        EXPECT_EQ(t.m_cmd.op, 4);
    }
}

TEST(DovTree, JoinShapes) {
    { // two users, one group
        // Two users and one group shrink to one object with two "users" properties.
        DovTree t(0, 0x4010, "join-", "USER", 2, 50);
        t.AddObj("u1");
        t.AddObj("u2");
        t.AddProp(161, "g");
        ASSERT_EQ(t.TrnsltJoin(), 1);
        ASSERT_EQ(t.GetObjCount(), 1);
        EXPECT_STREQ(t.m_objs[0], "g");
        ASSERT_EQ(t.GetPropCount(), 2);
        EXPECT_EQ(value_of(t, 0), "u1");
        EXPECT_EQ(value_of(t, 1), "u2");
        EXPECT_EQ(t.m_props[1].op, 17);
    }
    { // one user, two groups, a kept property between them
        // One user and two groups grow to two objects sharing a single "users" property. COMMENT
        // is no group and stays, moved up behind it.
        DovTree t(0, 0x4004, "join", "USER", 2, 50);
        t.AddObj("u");
        t.AddProp(161, "g1");
        t.AddProp(109, "note");
        t.AddProp(161, "g2");
        ASSERT_EQ(t.TrnsltJoin(), 1);
        ASSERT_EQ(t.GetObjCount(), 2);
        EXPECT_STREQ(t.m_objs[0], "g1");
        EXPECT_STREQ(t.m_objs[1], "g2");
        ASSERT_EQ(t.GetPropCount(), 2);
        EXPECT_EQ(name_of(t, 0), "users");
        EXPECT_EQ(name_of(t, 1), "COMMENT");
    }
    { // more groups than object slots: refused, and never sent
        DovTree t(0, 0x4004, "join", "USER", 1, 50);
        t.AddObj("u");
        t.AddProp(161, "g1");
        t.AddProp(161, "g2");
        EXPECT_EQ(t.TrnsltJoin(), 0);
        // The failed translation is remembered by the tree, so a caller that overlooks the 0 still
        // gets an error from Transact.
        PAnswer* a = t.Transact();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->m_QVerrNum, LANG_E_PACK);
        delete a;
    }
}

// Follows a failed connect through the answer and the trace. Token 175 and 20029 carry values that
// must not show up anywhere in the log.
TEST(DovTree, NotConnectedAndTraceWithoutSecrets) {
    TheAgentComm.m_connected = 0;
    CapturedLog log((1u << 22) | (1u << 23) | (1u << 24));
    DovTree t(0, 4, "chusr", "USER", 1, 50);
    t.m_cmd.target = 2;
    t.AddObj("joe");
    t.AddProp(175, "$y$hashvalue");
    t.AddProp(20029, "keyvalue");
    t.AddProp(163, "Joe");
    PAnswer* a = t.Transact();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_ok, 0);
    EXPECT_EQ(a->m_Win32errNum, 0);
    EXPECT_EQ(a->m_QVerrNum, 10071);
    ASSERT_EQ(a->m_logging.GetCount(), 1); // no "Command: " line
    EXPECT_STREQ(a->m_logging.GetHead(), "Error: step: CONNECT, major: 10071/, minor: 0");
    delete a;
    std::string s = log.os.str();
    EXPECT_EQ(s.find("hashvalue"), std::string::npos);
    EXPECT_EQ(s.find("keyvalue"), std::string::npos);
    EXPECT_NE(s.find("\n\tDovTree::Transact(), sending:\n"), std::string::npos);
    // The property line is still written, with its name and an empty value, so the trace shows
    // that a secret was sent but not which.
    EXPECT_NE(s.find("\t\tProp: nm: OLD_PASSWD, val: '' ("), std::string::npos);
    EXPECT_NE(s.find("\t\tProp: nm: gecos, val: 'Joe' ("), std::string::npos);
    EXPECT_NE(s.find("\t\tCommand:\n\t\tchusr joe\n"), std::string::npos);
    EXPECT_NE(s.find("\n\tAgentComm::DoTransaction() -- FAILURE\n"), std::string::npos);
    EXPECT_NE(s.find("\n\t\tError: step: CONNECT, major: 10071/, minor: 0"), std::string::npos);
}

// Six property names, each reachable through two tokens. Both tokens are tried, since a redaction
// that covered one of them would leave the other in the log.
TEST(DovTree, TraceRedactsEverySecretProperty) {
    TheAgentComm.m_connected = 0;
    const struct {
        int token;
        const char* name;
    } secrets[] = {{165, "OLD_PASSWD"}, {175, "OLD_PASSWD"}, {20026, "CURRPW"}, {20033, "CURRPW"},
                   {20027, "NEXTPW"},   {20034, "NEXTPW"},   {20029, "KEY"},    {20036, "KEY"},
                   {20030, "SEED"},     {20037, "SEED"},     {20031, "SERNUM"}, {20038, "SERNUM"}};
    for (const auto& c : secrets) {
        CapturedLog log(1u << 22);
        DovTree t(0, 4, "chusr", "USER", 1, 50);
        t.AddObj("joe");
        // The token has to be accepted; otherwise the value would be absent from the trace for the
        // wrong reason.
        ASSERT_GT(t.AddProp(c.token, "s3cr3tvalue"), 0) << c.token;
        ASSERT_EQ(name_of(t, 0), c.name) << c.token;
        delete t.Transact();
        std::string s = log.os.str();
        EXPECT_EQ(s.find("s3cr3tvalue"), std::string::npos) << c.name << " " << c.token;
        EXPECT_NE(s.find(std::string("\t\tProp: nm: ") + c.name + ", val: '' ("), std::string::npos) << s;
    }
}

TEST(DovTree, TraceEscapesControlCharacters) {
    TheAgentComm.m_connected = 0;
    CapturedLog log(1u << 22);
    DovTree t(0, 4, "chusr", "USER", 1, 50);
    t.AddObj("jo\ne");
    // A backslash is doubled in the trace as well, so a literal \n in a value can be told from an
    // escaped line feed.
    t.AddProp(163, "Joe\nSERIOUS: forged line\r\x01\\");
    delete t.Transact();
    std::string s = log.os.str();
    EXPECT_NE(s.find("\t\tProp: nm: gecos, val: 'Joe\\nSERIOUS: forged line\\r\\x01\\\\' ("),
              std::string::npos)
        << s;
    // The command text is built from the object name, so it needs the same escaping as the
    // property lines.
    EXPECT_NE(s.find("\t\tCommand:\n\t\tchusr jo\\ne\n"), std::string::npos) << s;
    EXPECT_EQ(s.find("\nSERIOUS"), std::string::npos) << s;
}

TEST(DovTree, NoPropsTrace) {
    TheAgentComm.m_connected = 0;
    CapturedLog log(1u << 22);
    DovTree t(0, 1, "su ", "USER", 1, 50);
    t.AddObj("joe");
    delete t.Transact();
    EXPECT_NE(log.os.str().find("\t\tNo Props!\n"), std::string::npos);
}

// FindAgentError returns the first code in the records that differs from the one given, or 0. With
// both records 10047 is passed over and 10089 found; with the first record alone nothing is left,
// and asking for 5 gives 10047.
TEST(AgentErrors, FindAndProcess) {
    LANG_ERR e0{}, e1{};
    e0.major = 10047;
    e0.nMajArgs = 1;
    char x[] = "x";
    e0.majArgs[0] = x;
    e1.minor = 10089;
    LANG_ERR* errs[] = {&e0, &e1};
    CMD_STAT st = {2, errs};
    EXPECT_EQ(FindAgentError(10047, &st), 10089);
    // The same array under a smaller count, so the second record is out of reach.
    CMD_STAT one = {1, errs};
    EXPECT_EQ(FindAgentError(10047, &one), 0);
    EXPECT_EQ(FindAgentError(5, &one), 10047);
    PAnswer a(0, 10047, nullptr);
    ProcessAgentErrors(&a, &st);
    // Only the major argument becomes an error parameter. The log gets one entry for each code,
    // with the record's index in brackets.
    ASSERT_EQ(a.m_errorParam.GetCount(), 1);
    EXPECT_STREQ(a.m_errorParam.GetHead(), "x");
    ASSERT_EQ(a.m_logging.GetCount(), 2);
    EXPECT_STREQ(a.m_logging.GetHead(), "major[0] = 10047\n    \"x\"");
    EXPECT_STREQ(a.m_logging.GetTail(), "minor[1] = 10089");
}
