// The fake agent's object store, driven by commands as the command builder
// builds them and sent through the in-process link: what each command does
// to the store and what the queries answer.
#include <gtest/gtest.h>

#include "AgentComm.h"
#include "DovTree.h"
#include "fakeagentlink.h"
#include "fakestore.h"

namespace {

using Texts = std::vector<std::string>;

class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    TheAgentComm.m_connected = 0;
    agent_.SetStore(&store_);
    PAnswer *a = TheAgentComm.Connect("admin", "");
    ASSERT_EQ(a, nullptr);
  }
  void TearDown() override { TheAgentComm.m_connected = 0; }

  // Sends one command: op, verb, class, target, object, (token, value) pairs;
  // returns the agent's status (0 = accepted).
  int Send(int op, const char *verb, const char *cls, int target, const char *obj,
           const std::vector<std::pair<int, const char *>> &props = {}) {
    DovTree t(0, op, verb, cls, 1, 50);
    t.m_cmd.target = target;
    if (obj) t.AddObj(obj);
    for (const auto &p : props) EXPECT_NE(t.AddProp(p.first, p.second), 0) << p.first;
    PAnswer *a = t.Transact();
    int rc = a ? static_cast<int>(a->m_QVerrNum) : 0;
    delete a;
    return rc;
  }

  FakeStore store_;
  FakeAgent agent_;
  ScopedFakeAgentLink link_{&agent_};
};

}  // namespace

TEST_F(Store, CreateShowChangeRemove) {
  EXPECT_EQ(Send(8, "newres", "FILE", 1, "/etc/x", {{109, "hello"}, {145, "READ"}, {145, "EXEC"}, {103, "FAILURE"}}), 0);
  EXPECT_EQ(store_.Texts(1, "FILE", "/etc/x", "COMMENT"), Texts{"hello"});
  EXPECT_EQ(store_.Texts(1, "FILE", "/etc/x", "UACC"), Texts{"129"});
  EXPECT_EQ(store_.Texts(1, "FILE", "/etc/x", "RAUDIT"), Texts{"2"});
  EXPECT_EQ(Send(8, "newres", "FILE", 1, "/etc/x"), FakeStore::kExists);

  DovTree show(0, 1, "sr FILE", "FILE", 1, 50);
  show.AddObj("/etc/x");
  ASSERT_EQ(show.Transact(), nullptr);
  ASSERT_EQ(show.m_qinfo.size, 1u);
  EXPECT_STREQ(show.m_qinfo.pEnt[0].pOName, "/etc/x");

  EXPECT_EQ(Send(4, "chres", "FILE", 1, "/etc/x", {{110, ""}, {145, "none"}}), 0);
  EXPECT_FALSE(store_.Has(1, "FILE", "/etc/x", "COMMENT"));
  EXPECT_EQ(store_.Texts(1, "FILE", "/etc/x", "UACC"), Texts{"0"});
  EXPECT_EQ(Send(4, "chres", "FILE", 1, "/etc/y", {{109, "x"}}), FakeStore::kNotFound);
  EXPECT_EQ(Send(0x10, "rmres", "FILE", 1, "/etc/x"), 0);
  EXPECT_EQ(store_.Get(1, "FILE", "/etc/x"), nullptr);
  EXPECT_EQ(Send(0x10, "rmres", "FILE", 1, "/etc/x"), FakeStore::kNotFound);
  EXPECT_EQ(Send(1, "sr FILE", "FILE", 1, "/etc/x"), FakeStore::kNotFound);
}

TEST_F(Store, FailTheNthMatchingCommand) {
  store_.Put(1, FakeEntry{"USER", true, "ann", {}});
  store_.Fail(FakeMatch{4, 1, "USER", "ann", "COMMENT"}, 2, FakeStore::Status(10099, "ann"));
  EXPECT_EQ(Send(4, "chusr", "USER", 1, "ann", {{109, "one"}}), 0);
  EXPECT_EQ(Send(4, "chusr", "USER", 1, "ann", {{109, "two"}}), 10099);
  EXPECT_EQ(store_.Texts(1, "USER", "ann", "COMMENT"), Texts{"one"});
  EXPECT_EQ(Send(4, "chusr", "USER", 1, "ann", {{109, "three"}}), 0);
  EXPECT_EQ(store_.Texts(1, "USER", "ann", "COMMENT"), Texts{"three"});
}
