// The executors' agent query, the class tables and the checked record view,
// against the in-process fake agent.
#include <gtest/gtest.h>

#include "AgentComm.h"
#include "ImplCommon.h"
#include "QvView.h"
#include "fakeagentlink.h"

namespace {

// Sends the executors' query through GetFromQV to an in-process fake agent and checks both
// directions: the command text, class, op and target that arrive, and the tree or answer that
// comes back. The fixture links and connects a fresh agent before a test body runs, so a reply set
// with SetDefault in the body cannot affect the connect. TheAgentComm is global, so its connected
// flag is cleared first. The caller owns the tree and the answer and deletes both.
class Query : public ::testing::Test {
protected:
    void SetUp() override {
        TheAgentComm.m_connected = 0;
        PAnswer* a = TheAgentComm.Connect("admin", "");
        ASSERT_EQ(a, nullptr);
    }
    FakeAgent agent_;
    ScopedFakeAgentLink link_{&agent_};
};

} // namespace

// The class name is matched by exact case: "USER" gets the short verb su with no class in the
// text, while "user" falls to the general sr with the class spelled out. A find drops the object
// name and asks for *, so a null object is fine there.
TEST_F(Query, VerbsByKindAndClass) {
    struct Case {
        unsigned long kind;
        const char *cls, *obj;
        const char *text, *sentCls;
        int op;
    } cases[] = {
        {QV_SHOW, "USER", "joe", "su  joe", "USER", 1},
        {QV_SHOW, "GROUP", "staff", "sg  staff", "GROUP", 1},
        {QV_SHOW, "user", "joe", "sr user joe", "user", 1},
        {QV_SHOW, "TERMINAL", "tty1", "sr TERMINAL tty1", "TERMINAL", 1},
        {QV_FIND, "FILE", "ignored", "f FILE *", "FILE", 0x20},
        {QV_FIND, "", nullptr, "f  *", "", 0x20},
    };
    for (const Case& c : cases) {
        DovTree* t = nullptr;
        PAnswer* a = GetFromQV(c.kind, &t, c.cls, c.obj);
        EXPECT_EQ(a, nullptr) << c.text;
        ASSERT_NE(t, nullptr);
        delete t;
        // The query is the last command the agent saw; the connect may have left earlier ones.
        FakeCommand fc = agent_.Commands().back();
        EXPECT_EQ(fc.text, c.text);
        EXPECT_EQ(fc.cls, c.sentCls);
        EXPECT_EQ(fc.op, c.op);
        EXPECT_EQ(fc.target, 1);
    }
}

TEST_F(Query, FailureHandsOutTheTreeAndTheAgentsAnswer) {
    FakeReply r;
    r.status = 10047;
    r.errors.push_back({10047, {"joe"}, 0, {}, 0});
    agent_.SetDefault(r);
    DovTree* t = nullptr;
    PAnswer* a = GetFromQV(QV_SHOW, &t, "USER", "joe");
    ASSERT_NE(a, nullptr);
    // A refusal still fills in the tree, so a caller that frees it on success alone would leak.
    EXPECT_NE(t, nullptr);
    EXPECT_EQ(a->m_ok, 0);
    EXPECT_EQ(a->m_QVerrNum, 10047);
    EXPECT_STREQ(a->m_errorParam.GetHead().c_str(), "joe");
    delete a;
    delete t;
}

TEST(ClassTables, Membership) {
    EXPECT_EQ(ClassIsSupported("UACC"), 0);
    EXPECT_EQ(ClassIsSupported("VESK"), 0);
    EXPECT_EQ(ClassIsSupported("LOGININFO"), 0);
    EXPECT_EQ(ClassIsSupported("USER"), 1);
    EXPECT_EQ(ClassHasDefaultObj("ADMIN"), 1);
    EXPECT_EQ(ClassHasDefaultObj("TERMINAL"), 1);
    EXPECT_EQ(ClassHasDefaultObj("USER"), 0);
    EXPECT_EQ(ClassHasDefaultObj("file"), 0);
    // A table ends at its null pointer, so this one has no entries.
    const char* empty[] = {nullptr};
    EXPECT_EQ(SearchStringTable("USER", empty), 0);
}

TEST_F(Query, TheViewChecksTypeAndWidthBeforeReading) {
    FakeReply r;
    FakeEntry e;
    e.cls = "USER";
    e.name = "joe";
    e.props.push_back(FakeProp::Str("COMMENT", {"hello", "second"}));
    e.props.push_back(FakeProp::Scalar("RAUDIT", 5, 2, {0xFFFF}));
    e.props.push_back(FakeProp::Scalar("SECLEVEL", 3, 1, {200}));
    e.props.push_back(FakeProp::Scalar("UACC", 9, 4, {0x12345678}));
    e.props.push_back(FakeProp::Oid("OWNER", {{"USER", "root"}}));
    r.entries.push_back(e);
    agent_.SetDefault(r);
    DovTree* t = nullptr;
    ASSERT_EQ(GetFromQV(QV_SHOW, &t, "USER", "joe"), nullptr);
    ASSERT_EQ(t->m_qinfo.size, 1u);
    QvEntry en(t->m_qinfo.pEnt[0]);
    ASSERT_EQ(en.Count(), 5u);
    EXPECT_STREQ(en.ObjectName(), "joe");
    // The indexes follow the order in which the properties were pushed above.
    QvProp comment = en.Prop(0), raudit = en.Prop(1), level = en.Prop(2), uacc = en.Prop(3),
           owner = en.Prop(4);
    EXPECT_TRUE(comment.Is("COMMENT"));
    EXPECT_FALSE(comment.Is("comment"));
    EXPECT_STREQ(comment.Text(), "hello");
    EXPECT_STREQ(comment.Text(1), "second");
    EXPECT_EQ(comment.Text(2), nullptr);
    uint32_t v = 0;
    EXPECT_FALSE(comment.Unsigned(4, &v));
    EXPECT_TRUE(raudit.Unsigned(2, &v));
    EXPECT_EQ(v, 0xFFFFu);
    EXPECT_FALSE(raudit.Unsigned(4, &v)); // declared 16 bits: never read as 32
    EXPECT_TRUE(level.Unsigned(1, &v));
    EXPECT_EQ(v, 200u);
    EXPECT_TRUE(uacc.Unsigned(4, &v));
    EXPECT_EQ(v, 0x12345678u);
    EXPECT_EQ(uacc.Text(), nullptr);
    const ExOID* o = owner.Record<ExOID>(LNG_T_OID);
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o->pOName, "root");
    EXPECT_EQ(owner.Record<ExACL>(LNG_T_ACL), nullptr);
    // Find hands back a pointer into the tree itself, so it is valid until the tree is deleted.
    EXPECT_EQ(en.Find("UACC"), &t->m_qinfo.pEnt[0].pProps[3]);
    EXPECT_EQ(en.Find("NOPE"), nullptr);
    delete t;
}
