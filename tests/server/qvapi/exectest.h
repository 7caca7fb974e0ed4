// Shared parts of the executor tests: a session with the in-process fake
// agent, replies built by hand, and one line per command the agent received
// ("<op>/<target> <class> [<text>] NAME=value/op ...") so that a test states
// the exact commands in order.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "AgentComm.h"
#include "PCommand.h"
#include "PKGLOGdebug.h"
#include "fakeagentlink.h"
#include "support/CapturedLog.h"

namespace exectest {

inline std::string Line(const FakeCommand& c) {
    std::string s = std::to_string(c.op) + "/" + std::to_string(c.target) + " " + c.cls + " [" + c.text + "]";
    for (const FakeCmdProp& p : c.props) {
        s += " " + p.name;
        if (p.hasValue)
            s += "=" + p.value;
        s += "/" + std::to_string(p.op);
    }
    return s;
}

inline FakeReply Status(int32_t status, const std::vector<std::string>& args = {}) {
    FakeReply r;
    r.status = status;
    r.errors.push_back({status, args, 0, {}, 0});
    return r;
}

inline FakeReply Entries(const std::vector<FakeEntry>& entries) {
    FakeReply r;
    r.entries = entries;
    return r;
}

inline std::vector<std::string> Texts(const PStringList& l) {
    std::vector<std::string> v;
    for (POSITION pos = l.GetHeadPosition(); pos;)
        v.push_back(l.GetNext(pos).c_str());
    return v;
}

// The shared captured debug log (support/CapturedLog.h) with an ordered
// search over what it holds.
struct CapturedLog : ::CapturedLog {
    using ::CapturedLog::CapturedLog;
    // True when the texts occur in this order; the first one missing in *missing.
    bool InOrder(const std::vector<std::string>& texts, std::string* missing) const {
        const std::string log = os.str();
        size_t at = 0;
        for (const std::string& t : texts) {
            size_t f = log.find(t, at);
            if (f == std::string::npos) {
                *missing = t;
                return false;
            }
            at = f + t.size();
        }
        return true;
    }
};

// A logged-in agent connection to a fresh fake agent.
class Session : public ::testing::Test {
protected:
    void SetUp() override {
        TheAgentComm.m_connected = 0;
        PAnswer* a = TheAgentComm.Connect("admin", "");
        ASSERT_EQ(a, nullptr);
    }
    std::vector<std::string> Sent() {
        std::vector<std::string> v;
        for (const FakeCommand& c : agent_.Commands())
            v.push_back(Line(c));
        return v;
    }
    FakeAgent agent_;
    ScopedFakeAgentLink link_{&agent_};
};

} // namespace exectest
