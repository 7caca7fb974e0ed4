// Shared parts of the host, rule, label and settings executor tests: the
// fake agent with its object store in process, a logged-in agent connection,
// reading a stored object into a transported object through the agent's
// query, and the properties a builder put into a command tree.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AgentComm.h"
#include "DovTree.h"
#include "ImplCommon.h"
#include "catresourcerequests.h"
#include "cattxobject.h"
#include "fakeagentlink.h"
#include "fakestore.h"

using Strings = std::vector<std::string>;

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        TheAgentComm.m_connected = 0;
        agent_.SetStore(&store_);
        PAnswer* a = TheAgentComm.Connect("admin", "");
        ASSERT_EQ(a, nullptr);
        base_ = agent_.Commands().size();
    }
    void TearDown() override { TheAgentComm.m_connected = 0; }

    // The commands sent since SetUp.
    std::vector<FakeCommand> Sent() {
        std::vector<FakeCommand> all = agent_.Commands();
        return std::vector<FakeCommand>(all.begin() + static_cast<long>(base_), all.end());
    }

    // Reads the stored object with the agent's show query and fills obj from
    // the reply; Fill's answer (null when filled).
    PAnswer* ReadInto(PTxObject* obj, const char* cls, const char* name) {
        DovTree* t = nullptr;
        PAnswer* qa = GetFromQV(QV_SHOW, &t, cls, name);
        EXPECT_EQ(qa, nullptr) << "show " << cls << " " << name;
        PAnswer* fa = qa ? qa : obj->Fill(&t->m_qinfo, PString(name), 0, 0);
        delete t;
        return fa;
    }

    // The generic read of one object; the answer (owned by the caller).
    static PAnswer* Read(const char* cls, const char* name) {
        PCmdGetResource cmd;
        cmd.m_className = cls;
        cmd.m_objectName = name;
        return cmd.Execute();
    }
    // The object of a read's answer, or null.
    static PTxObject* ObjectOf(PAnswer* a) {
        if (!a || !a->m_ok || !a->IsKindOf(&PAnswerResource::fakeTypeInfo))
            return nullptr;
        return static_cast<PAnswerResource*>(a)->m_pObject;
    }
    // The generic change (old null: a creation); the command takes both copies.
    static PAnswer* Change(PTxObject* old, PTxObject* now) {
        PCmdChangeResource cmd;
        cmd.m_pOld = old;
        cmd.m_pNew = now;
        return cmd.Execute();
    }
    // A copy of the stored object as the client would have read it.
    template <class T> T* Stored(const char* cls, const char* name) {
        PAnswer* a = Read(cls, name);
        PTxObject* o = ObjectOf(a);
        T* copy = o && o->GetFakeTypeInfo() == &T::fakeTypeInfo ? static_cast<T*>(o->Clone()) : nullptr;
        EXPECT_NE(copy, nullptr) << "read " << cls << " " << name;
        delete a;
        return copy;
    }

    FakeStore store_;
    FakeAgent agent_;
    ScopedFakeAgentLink link_{&agent_};
    size_t base_ = 0;
};

// "NAME=value" (or "NAME" without a value) per property of a tree, in order.
inline Strings TreeProps(const DovTree& t) {
    Strings v;
    for (int i = 0; i < t.GetPropCount(); ++i) {
        const CLI_PROP& p = t.m_props[i];
        v.push_back(std::string(p.name) + (p.value ? std::string("=") + p.value : std::string()));
    }
    return v;
}

// "NAME=value" per property of a sent command.
inline Strings CmdProps(const FakeCommand& c) {
    Strings v;
    for (const FakeCmdProp& p : c.props)
        v.push_back(p.name + (p.hasValue ? "=" + p.value : ""));
    return v;
}

// The properties obj's BuildProps adds against old (null: a creation) on a
// scratch change command of cls; "FAILED" when it returns 0.
inline Strings BuiltProps(PTxObject& obj, const PTxObject* old, const char* cls, int maxProps = 50) {
    DovTree t(0, old ? 4 : 8, old ? "chres" : "newres", cls, 1, maxProps);
    t.AddObj("x");
    if (!obj.BuildProps(old, &t))
        return Strings{"FAILED"};
    return TreeProps(t);
}

inline Strings ListTexts(const PStringList& l) {
    Strings v;
    for (POSITION pos = l.GetHeadPosition(); pos;)
        v.push_back(l.GetNext(pos).c_str());
    return v;
}

inline void ExpectAnswer(PAnswer* a, int ok, int qverr) {
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_ok, ok);
    EXPECT_EQ(a->m_Win32errNum, 0);
    EXPECT_EQ(a->m_QVerrNum, qverr);
    delete a;
}
