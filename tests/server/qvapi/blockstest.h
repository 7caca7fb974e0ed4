// Helpers of the block and resource-class tests: the in-process fake agent,
// a command that carries what a builder added, and query results read back
// from the fake through GetFromQV.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "AgentComm.h"
#include "ImplCommon.h"
#include "fakeagentlink.h"

// The properties of the command the fake received, one text each:
// "NAME=value@0xOP", or "NAME@0xOP" for a property sent without a value.
inline std::vector<std::string> PropTexts(const FakeCommand& fc) {
    std::vector<std::string> v;
    for (const FakeCmdProp& p : fc.props) {
        char op[16];
        std::snprintf(op, sizeof op, "@0x%x", static_cast<unsigned>(p.op));
        v.push_back(p.name + (p.hasValue ? "=" + p.value : std::string()) + op);
    }
    return v;
}

// Scalar properties of a reply entry: u16 (type 5) and u32 (type 9).
inline FakeProp U16(const char* name, int64_t v) {
    return FakeProp::Scalar(name, 5, 2, {v});
}
inline FakeProp U32(const char* name, int64_t v) {
    return FakeProp::Scalar(name, 9, 4, {v});
}

// An access-list record of a reply entry (the texts are the caller's).
inline ExACL Acl(uint32_t access, const char* cls, const char* name) {
    ExACL a{};
    a.ulAccess = access;
    a.pClass = const_cast<char*>(cls);
    a.pName = const_cast<char*>(name);
    return a;
}

class AgentTest : public ::testing::Test {
protected:
    void SetUp() override {
        TheAgentComm.m_connected = 0;
        PAnswer* a = TheAgentComm.Connect("admin", "");
        ASSERT_EQ(a, nullptr);
    }

    // A change command of cls on which a builder adds its properties.
    static DovTree* NewChange(const char* cls, int maxProps = 50) {
        std::string verb = std::string("chres ") + cls;
        if (std::string(cls) == "USER")
            verb = "chusr";
        DovTree* t = new DovTree(0, 4, verb.c_str(), cls, 1, maxProps);
        t->AddObj("obj");
        return t;
    }

    // Sends the tree to the fake and returns the properties it received; the
    // tree is deleted.
    std::vector<std::string> Sent(DovTree* t) {
        PAnswer* a = t->Transact();
        delete t;
        EXPECT_EQ(a, nullptr);
        delete a;
        std::vector<FakeCommand> cmds = agent_.Commands();
        if (cmds.empty())
            return {};
        return PropTexts(cmds.back());
    }

    // Reads an object whose first entry holds props through GetFromQV; the
    // caller deletes the tree (which holds the result).
    DovTree* Query(const std::vector<FakeProp>& props, const char* cls = "FILE") {
        FakeReply r;
        FakeEntry e;
        e.cls = cls;
        e.name = "obj";
        e.props = props;
        r.entries.push_back(e);
        agent_.ClearRules();
        agent_.SetDefault(r);
        DovTree* t = nullptr;
        PAnswer* a = GetFromQV(QV_SHOW, &t, cls, "obj");
        EXPECT_EQ(a, nullptr);
        delete a;
        agent_.SetDefault(FakeReply());
        return t;
    }

    FakeAgent agent_;
    ScopedFakeAgentLink link_{&agent_};
};

// The text of an answer thrown by a failed internal check.
inline std::string ThrownText(PAnswer* a) {
    std::string s = a && a->m_errorParam.GetCount() ? a->m_errorParam.GetHead().c_str() : "";
    return s;
}

using Props = std::vector<std::string>;
