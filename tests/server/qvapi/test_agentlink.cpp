// The agent connection over the in-process link: the same transaction code as
// over TCP, with the fake agent answering directly.
#include <gtest/gtest.h>

#include "AgentComm.h"
#include "DovTree.h"
#include "fakeagentlink.h"

namespace {

class InProcess : public ::testing::Test {
 protected:
  void SetUp() override { TheAgentComm.m_connected = 0; }
  void TearDown() override { TheAgentComm.m_connected = 0; }
  PAnswer *Connect() { return TheAgentComm.Connect("admin", ""); }
  FakeAgent agent_;
  ScopedFakeAgentLink link_{&agent_};
};

FakeReply OneGroup(int n, int perChunk) {
  FakeReply r;
  r.entriesPerChunk = perChunk;
  for (int i = 0; i < n; ++i) {
    FakeEntry e;
    e.cls = "GROUP";
    e.name = "g" + std::to_string(i);
    e.props.push_back(FakeProp::Str("COMMENT", {"c" + std::to_string(i)}));
    r.entries.push_back(e);
  }
  return r;
}

}  // namespace

TEST_F(InProcess, LoginAndShow) {
  agent_.SetLogin(FakeAgent::kVersion, "9.1");
  agent_.AddRule("sg *staff", OneGroup(1, 0));
  ASSERT_EQ(Connect(), nullptr);
  EXPECT_STREQ(TheAgentComm.m_target.agentVersion, "9.1");
  ASSERT_EQ(agent_.Logins().size(), 1u);
  EXPECT_STREQ(agent_.Logins()[0].id.admin, "admin");
  EXPECT_EQ(agent_.Logins()[0].length, 1036u);

  DovTree t(0, 1, "sg ", "GROUP", 1, 50);
  t.AddObj("staff");
  ASSERT_EQ(t.Transact(), nullptr);
  ASSERT_EQ(t.m_qinfo.size, 1u);
  EXPECT_STREQ(t.m_qinfo.pEnt[0].pOName, "g0");
  ASSERT_EQ(agent_.Commands().size(), 1u);
  EXPECT_EQ(agent_.Commands()[0].text, "sg  staff");
  EXPECT_EQ(agent_.Commands()[0].user, "admin");
}

TEST_F(InProcess, RepliesInSeveralChunks) {
  agent_.SetDefault(OneGroup(10, 3));
  ASSERT_EQ(Connect(), nullptr);
  DovTree t(0, 0x20, "f GROUP", "GROUP", 1, 50);
  t.AddObj("*");
  ASSERT_EQ(t.Transact(), nullptr);
  ASSERT_EQ(t.m_qinfo.size, 10u);
  EXPECT_STREQ(t.m_qinfo.pEnt[9].pOName, "g9");
}

TEST_F(InProcess, RefusedLoginAndBrokenReplies) {
  agent_.SetLogin(FakeAgent::kRefuse);
  PAnswer *a = Connect();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->m_QVerrNum, LANG_E_CONNECT);
  delete a;
  EXPECT_EQ(TheAgentComm.m_connected, 0);

  struct Case {
    const char *what;
    FakeReply reply;
    int errNum;
  } cases[] = {
      {"close before reply", [] { FakeReply r; r.closeBeforeReply = true; return r; }(), LANG_E_RECEIVE},
      {"silent", [] { FakeReply r; r.silent = true; return r; }(), LANG_E_RECEIVE},
      {"close mid-reply", [] { FakeReply r = OneGroup(10, 3); r.closeAfterChunks = 2; return r; }(), LANG_E_RECEIVE},
  };
  for (const Case &c : cases) {
    agent_.SetLogin(FakeAgent::kAccept);
    agent_.ClearRules();
    agent_.SetDefault(c.reply);
    ASSERT_EQ(Connect(), nullptr) << c.what;
    DovTree t(0, 0x20, "f GROUP", "GROUP", 1, 50);
    t.AddObj("*");
    a = t.Transact();
    ASSERT_NE(a, nullptr) << c.what;
    EXPECT_EQ(a->m_QVerrNum, c.errNum) << c.what;
    delete a;
    EXPECT_EQ(TheAgentComm.m_connected, 0) << c.what;
    // Nothing more goes out on a connection the agent closed.
    DovTree t2(0, 0x20, "f GROUP", "GROUP", 1, 50);
    t2.AddObj("*");
    a = t2.Transact();
    ASSERT_NE(a, nullptr) << c.what;
    EXPECT_EQ(a->m_QVerrNum, LANG_E_CONNECT) << c.what;
    delete a;
  }
}
