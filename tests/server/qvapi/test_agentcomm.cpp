/*
 * Drives the agent connection and command trees over a real socket against a fake agent that
 * listens on port 8891. A test first scripts the fake with rules or a login mode, then starts it
 * and connects, and sends a DovTree with Transact. A null answer means success and the result is
 * then in the tree's m_qinfo; otherwise the caller owns an answer with the error number, its
 * parameters and a log of the step that failed. TheAgentComm is one global connection, so its
 * state is reset before each test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "AgentComm.h"
#include "DovTree.h"
#include "agenttestenv.h"
#include "fakeagent.h"

namespace {

class Agent : public ::testing::Test {
protected:
    // The private network comes first, because the fake can only listen on the fixed port where
    // nobody else holds it. The cipher must be ready before any Connect: without it no login is
    // sent, as NoScramblerMeansNoLogin checks.
    void SetUp() override {
        ASSERT_TRUE(EnterPrivateNet()) << "network namespaces are needed for the agent's fixed port";
        home_ = MakeVeskHome(true);
        ASSERT_EQ(cypher_Init(0), 0);
        comm_SetTimeout(0, 5, 5); // nothing in these tests may hang for long
        TheAgentComm.m_connected = 0;
    }
    // The time limits, the environment variable and the ini state belong to the process, not to
    // the fixture, so they are put back here or they would carry over into the next test.
    void TearDown() override {
        agent_.Stop();
        comm_SetTimeout(0, 0, 0);
        RemoveDir(home_);
        unsetenv("__VESK__");
        veskini_ResetForTests(nullptr, nullptr);
    }
    // Rules and login modes are set before this call, so that they are in place for the first
    // exchange. A failed ASSERT ends only this helper, not the test that called it.
    void StartAndConnect() {
        ASSERT_TRUE(agent_.Start(8891));
        PAnswer* a = TheAgentComm.Connect("admin", "");
        ASSERT_EQ(a, nullptr) << (a ? a->m_logging.GetTail().c_str() : "");
    }
    static std::vector<std::string> lines(const PStringList& l) {
        std::vector<std::string> v;
        for (POSITION p = l.GetHeadPosition(); p;)
            v.push_back(l.GetNext(p).c_str());
        return v;
    }
    // Builds n groups named g0, g1 and so on, split into chunks of perChunk entries: 5 entries at
    // 2 per chunk make chunks of 2, 2 and 1. A nonzero status turns the reply into an error that
    // still carries its entries.
    static FakeReply Entries(int n, int perChunk, int32_t status = 0) {
        FakeReply r;
        r.status = status;
        r.entriesPerChunk = perChunk;
        for (int i = 0; i < n; ++i) {
            FakeEntry e;
            e.cls = "GROUP";
            e.name = "g" + std::to_string(i);
            e.props.push_back(FakeProp::Str("COMMENT", {"entry " + std::to_string(i)}));
            r.entries.push_back(e);
        }
        return r;
    }
    std::string home_;
    FakeAgent agent_;
};

} // namespace

TEST_F(Agent, ShowAUserEndToEnd) {
    FakeReply r;
    FakeEntry e;
    e.cls = "USER";
    e.name = "joe";
    e.props.push_back(FakeProp::Str("FULL_NAME", {"Joe Bloggs"}));
    e.props.push_back(FakeProp::Scalar("AUDIT_MODE", 5, 2, {3}));
    e.props.push_back(FakeProp::Oid("OWNER", {{"USER", "root"}}));
    r.entries.push_back(e);
    // The star has to cover a blank: the verb "su " keeps its own and another is put before the
    // name, so the agent sees "su  joe".
    agent_.AddRule("su *joe", r);
    StartAndConnect();
    ASSERT_TRUE(agent_.WaitLogins(1, 5000));
    FakeLogin l = agent_.Logins()[0];
    EXPECT_TRUE(l.scrambled);
    EXPECT_EQ(l.length, 1036u);
    EXPECT_STREQ(l.id.program, "velang");
    EXPECT_STREQ(l.id.admin, "admin");

    DovTree t(0, 1, "su ", "USER", 1, 50);
    t.AddObj("joe");
    PAnswer* a = t.Transact();
    ASSERT_EQ(a, nullptr) << lines(a->m_logging).back();
    ASSERT_EQ(t.m_qinfo.size, 1u);
    // The entry and its values live inside the tree and are valid only as long as t. Each value
    // must be cast to match its property: text, a 2-byte number, or an object id.
    const Q_ENT& q = t.m_qinfo.pEnt[0];
    EXPECT_STREQ(q.pOName, "joe");
    ASSERT_EQ(q.nProps, 3u);
    EXPECT_STREQ(static_cast<char*>(q.pProps[0].pPVList[0]), "Joe Bloggs");
    EXPECT_EQ(*static_cast<uint16_t*>(q.pProps[1].pPVList[0]), 3);
    EXPECT_STREQ(static_cast<ExOID*>(q.pProps[2].pPVList[0])->pOName, "root");

    ASSERT_TRUE(agent_.WaitCommands(1, 5000));
    FakeCommand c = agent_.Commands()[0];
    EXPECT_TRUE(c.scrambled);
    EXPECT_EQ(c.op, 1);
    EXPECT_EQ(c.target, 1);
    EXPECT_EQ(c.cls, "USER");
    ASSERT_EQ(c.objs.size(), 1u);
    EXPECT_EQ(c.objs[0], "joe");
    EXPECT_EQ(c.text, "su  joe"); // the verb keeps its blank
    EXPECT_EQ(c.user, "admin");
    EXPECT_EQ(c.interp, "velang");
}

TEST_F(Agent, PropertiesReachTheAgent) {
    StartAndConnect();
    DovTree t(0, 4, "chusr", "USER", 1, 50);
    // The tree is built for target 1; changing the field before Transact is enough to send it
    // elsewhere.
    t.m_cmd.target = 2;
    t.AddObj("joe");
    t.AddProp(163, "Joe B");
    // A null value is still sent as a property, but marked as having no value and with op 0xc.
    t.AddProp(146, nullptr);
    PAnswer* a = t.Transact();
    EXPECT_EQ(a, nullptr);
    ASSERT_TRUE(agent_.WaitCommands(1, 5000));
    FakeCommand c = agent_.Commands()[0];
    EXPECT_EQ(c.target, 2);
    EXPECT_EQ(c.op, 4);
    ASSERT_EQ(c.props.size(), 2u);
    EXPECT_EQ(c.props[0].name, "gecos");
    EXPECT_EQ(c.props[0].value, "Joe B");
    EXPECT_FALSE(c.props[1].hasValue);
    EXPECT_EQ(c.props[1].op, 0xc);
}

// The reply's status becomes m_QVerrNum and the arguments of the error record become m_errorParam.
// The record has no minor code, so the log gets no minor[0] line.
TEST_F(Agent, AgentErrorAnswer) {
    FakeReply r;
    r.status = 10047;
    r.errors.push_back({10047, {"x"}, 0, {}, 0});
    agent_.AddRule("chusr *", r);
    StartAndConnect();
    DovTree t(0, 4, "chusr", "USER", 1, 50);
    t.AddObj("joe");
    PAnswer* a = t.Transact();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_ok, 0);
    EXPECT_EQ(a->m_Win32errNum, 0);
    EXPECT_EQ(a->m_QVerrNum, 10047);
    EXPECT_EQ(lines(a->m_errorParam), std::vector<std::string>({"x"}));
    EXPECT_EQ(lines(a->m_logging),
              std::vector<std::string>({"Command: chusr joe",
                                        "Error: step: AGENT, major: 10047/Command status, , minor: 0",
                                        "major[0] = 10047\n    \"x\""}));
    delete a;
}

// Codes of 0 are skipped but the index still counts records, so the log goes from minor[0] to
// major[1]. Arguments are collected record by record, major before minor. The headline's minor is
// 10002, the second record's major code, and not the 10089 that comes first.
TEST_F(Agent, MinorOnlyErrorAndArgumentsInOrder) {
    FakeReply r;
    r.status = 10001;
    r.errors.push_back({0, {}, 10089, {"m1"}, 0});
    r.errors.push_back({10002, {"a", "b"}, 10003, {"c"}, 0});
    agent_.AddRule("*", r);
    StartAndConnect();
    DovTree t(0, 0x10, "rmres", "FILE", 1, 50);
    t.AddObj("/tmp/f");
    PAnswer* a = t.Transact();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_QVerrNum, 10001);
    EXPECT_EQ(lines(a->m_errorParam), std::vector<std::string>({"m1", "a", "b", "c"}));
    std::vector<std::string> log = lines(a->m_logging);
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[1], "Error: step: AGENT, major: 10001/Command status, , minor: 10002");
    EXPECT_EQ(log[2], "minor[0] = 10089\n    \"m1\"");
    EXPECT_EQ(log[3], "major[1] = 10002\n    \"a\"\n    \"b\"");
    EXPECT_EQ(log[4], "minor[1] = 10003\n    \"c\"");
    delete a;
}

TEST_F(Agent, ReplyInSeveralChunks) {
    agent_.AddRule("f GROUP *", Entries(5, 2));
    StartAndConnect();
    DovTree t(0, 0x20, "f GROUP", "GROUP", 1, 50);
    t.AddObj("*");
    PAnswer* a = t.Transact();
    ASSERT_EQ(a, nullptr);
    ASSERT_EQ(t.m_qinfo.size, 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(std::string(t.m_qinfo.pEnt[i].pOName), "g" + std::to_string(i));
}

TEST_F(Agent, ErrorReplyIsDrainedBeforeTheNextCommand) {
    // Three entries at one per chunk leave more of the reply on the wire after the error is known.
    // If the rest were not read off, the "sg" command would take it for its own reply. The error
    // also leaves the connection open, as no second Connect is made.
    agent_.AddRule("f GROUP *", Entries(3, 1, 10047), 1);
    agent_.AddRule("sg *", Entries(1, 0));
    StartAndConnect();
    {
        DovTree t(0, 0x20, "f GROUP", "GROUP", 1, 50);
        t.AddObj("*");
        PAnswer* a = t.Transact();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->m_QVerrNum, 10047);
        delete a;
    }
    DovTree t(0, 1, "sg ", "GROUP", 1, 50);
    t.AddObj("g0");
    PAnswer* a = t.Transact();
    ASSERT_EQ(a, nullptr);
    ASSERT_EQ(t.m_qinfo.size, 1u);
    EXPECT_STREQ(t.m_qinfo.pEnt[0].pOName, "g0");
}

TEST_F(Agent, AgentClosingMidReplyDisconnects) {
    FakeReply r = Entries(3, 1);
    // Only one of three chunks arrives. A reply cut short cannot be continued, so the connection
    // is dropped, and the next Transact fails with 10071 instead of logging in again by itself.
    r.closeAfterChunks = 1;
    agent_.AddRule("*", r);
    StartAndConnect();
    DovTree t(0, 0x20, "f GROUP", "GROUP", 1, 50);
    t.AddObj("*");
    PAnswer* a = t.Transact();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_QVerrNum, 10075);
    EXPECT_EQ(lines(a->m_logging).back(), "Error: step: UNPACK, major: 10075/Command status, , minor: -2");
    delete a;
    EXPECT_EQ(TheAgentComm.m_connected, 0);
    DovTree t2(0, 0x20, "f GROUP", "GROUP", 1, 50);
    a = t2.Transact();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_QVerrNum, 10071);
    delete a;
}

TEST_F(Agent, BadMarkerDisconnects) {
    FakeReply r;
    // The length is given because the payload contains zero bytes, which would end a plain C
    // string. Error 10075 is the same as for a cut-off reply; the minor, -5 instead of -2, tells
    // them apart.
    r.rawPayloads.push_back(std::string("\0\0\0\1\0\0\0\0", 8));
    agent_.AddRule("*", r);
    StartAndConnect();
    DovTree t(0, 1, "su ", "USER", 1, 50);
    t.AddObj("joe");
    PAnswer* a = t.Transact();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(lines(a->m_logging).back(), "Error: step: UNPACK, major: 10075/Command status, , minor: -5");
    delete a;
    EXPECT_EQ(TheAgentComm.m_connected, 0);
}

TEST_F(Agent, BadHeaderIsAReceiveFailure) {
    FakeReply r;
    // These bytes replace the whole reply, header included, so the failure comes one step earlier
    // than with a bad payload: RECEIVE with 10073, not UNPACK with 10075.
    r.rawBytes = "PKGP0101000000000000000000";
    agent_.AddRule("*", r);
    StartAndConnect();
    DovTree t(0, 1, "su ", "USER", 1, 50);
    t.AddObj("joe");
    PAnswer* a = t.Transact();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_QVerrNum, 10073);
    EXPECT_EQ(lines(a->m_logging).back(), "Error: step: RECEIVE, major: 10073/, minor: 12299");
    delete a;
    EXPECT_EQ(TheAgentComm.m_connected, 0);
}

TEST_F(Agent, SilentAgentHitsTheTimeLimit) {
    FakeReply r;
    r.silent = true;
    agent_.AddRule("*", r);
    StartAndConnect();
    // Lowered only after the login. The bound of 4 seconds below lies under the fixture's limit of
    // 5, so the test passes only if the new limit is the one in force.
    comm_SetTimeout(0, 1, 1);
    DovTree t(0, 1, "su ", "USER", 1, 50);
    t.AddObj("joe");
    auto t0 = std::chrono::steady_clock::now();
    PAnswer* a = t.Transact();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_QVerrNum, 10073);
    EXPECT_EQ(lines(a->m_logging).back(), "Error: step: RECEIVE, major: 10073/, minor: 12297");
    EXPECT_LT(s, 4.0);
    delete a;
}

TEST_F(Agent, SendToAClosedAgentFailsCleanly) {
    StartAndConnect();
    agent_.Stop(); // the agent goes away with the connection
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Writing to a connection the other side has closed can raise SIGPIPE, which ends a process by
    // default. The error number is left open because the loss may be noticed at different steps in
    // the two rounds.
    for (int i = 0; i < 2; ++i) {
        DovTree t(0, 1, "su ", "USER", 1, 50);
        t.AddObj("joe");
        PAnswer* a = t.Transact();
        ASSERT_NE(a, nullptr); // and the process is still alive
        EXPECT_NE(a->m_QVerrNum, 0);
        delete a;
    }
}

// Connect makes two attempts but reports them as one failure with a single log line. The second
// login carries the same agent user as the call.
TEST_F(Agent, LoginRefusedIsRetriedOnce) {
    agent_.SetLogin(FakeAgent::kRefuse);
    ASSERT_TRUE(agent_.Start(8891));
    PAnswer* a = TheAgentComm.Connect("admin", "root");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_QVerrNum, 10071);
    EXPECT_EQ(lines(a->m_logging),
              std::vector<std::string>({"Error: step: CONNECT, major: 10071/, minor: 10071"}));
    delete a;
    ASSERT_TRUE(agent_.WaitLogins(2, 5000));
    EXPECT_EQ(agent_.Logins().size(), 2u);
    EXPECT_STREQ(agent_.Logins()[1].id.agentUser, "root");
    EXPECT_EQ(TheAgentComm.m_connected, 0);
}

// The trailing 1 limits the scripted login to one attempt, so the retry gets through and the
// caller sees plain success.
TEST_F(Agent, SecondAttemptSucceeds) {
    agent_.SetLogin(FakeAgent::kVersion, "7.1", 1);
    ASSERT_TRUE(agent_.Start(8891));
    PAnswer* a = TheAgentComm.Connect("admin", "");
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(agent_.Logins().size(), 2u);
    EXPECT_STREQ(TheAgentComm.m_target.agentVersion, "7.1");
    EXPECT_EQ(TheAgentComm.m_connected, 1);
}

TEST_F(Agent, SecondLoginClosesTheFirstConnection) {
    StartAndConnect();
    // The fake agent serves one connection at a time: the second login only
    // gets an answer once the first connection is closed.
    PAnswer* a = TheAgentComm.Connect("admin", "");
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(agent_.Connections(), 2);
}

TEST_F(Agent, NamesTooLongAreRefused) {
    ASSERT_TRUE(agent_.Start(8891));
    // The 64-character name is refused before a socket is opened. The number is the same 10071 as
    // for a refused login, so the connection count is what shows the difference.
    PAnswer* a = TheAgentComm.Connect(std::string(64, 'a').c_str(), "");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_QVerrNum, 10071);
    delete a;
    EXPECT_EQ(agent_.Connections(), 0);
}

TEST_F(Agent, NoScramblerMeansNoLogin) {
    // Undoes the setup's cypher_Init for this test; the next SetUp initialises it again.
    cypher_ShutDown();
    ASSERT_TRUE(agent_.Start(8891));
    PAnswer* a = TheAgentComm.Connect("admin", "");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_QVerrNum, 10071);
    delete a;
    EXPECT_EQ(agent_.Logins().size(), 0u); // nothing empty was sent as a login
}
