// The randomised fault run: scripted sessions of requests on users, groups,
// membership and files against the in-process fake agent and its store,
// each with one fault at a random command of the agent: a refusal, the
// connection closed before the reply, or no reply at all (the in-process
// link gives up at once, as the channel does when its time limit runs out).
// After each session the store's invariant is checked: every user and group
// is on both sides or on neither, unless an answer of that session reported
// that one side's step stays (a failed undo, or a removal that went through
// on one side only).
//
// VESK_FAULT_SESSIONS sets the number of sessions (1,000 by default, about
// a second), VESK_FAULT_SEED the seed (printed, so a failure can be
// replayed).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "AgentComm.h"
#include "ImplUntouchable.h"
#include "catfile.h"
#include "catgroup.h"
#include "catresourcerequests.h"
#include "catuser.h"
#include "fakeagentlink.h"
#include "fakestore.h"
#include "vrandom.h"

namespace {

int CountFromEnv(const char* name, int def) {
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : def;
}

void Seed(FakeStore& s) {
    s.Clear();
    s.SetStamps(false);
    s.Put(FakeStore::kDatabase, FakeEntry{"USER", true, "admin", {FakeProp::Str("FULL_NAME", {"Admin"})}});
    s.Put(FakeStore::kNative,
          FakeEntry{"USER",
                    true,
                    "admin",
                    {FakeProp::Scalar("id", 2, 4, {1000}), FakeProp::Str("home", {"/home/admin"}),
                     FakeProp::Str("shell", {"/bin/sh"}), FakeProp::Str("pgrp", {"staff"})}});
    s.Put(FakeStore::kNative, FakeEntry{"GROUP", true, "staff", {FakeProp::Scalar("id", 2, 4, {50})}});
    s.Put(FakeStore::kDatabase, FakeEntry{"FILE", true, "/etc/motd", {FakeProp::Str("COMMENT", {"motd"})}});
    s.Put(FakeStore::kNative, FakeEntry{"FILE",
                                        true,
                                        "/etc/motd",
                                        {FakeProp::Str("usraccs", {"rw"}), FakeProp::Str("grpaccs", {"r"}),
                                         FakeProp::Str("othaccs", {"r"}), FakeProp::Str("uid", {"root"}),
                                         FakeProp::Str("gid", {"root"})}});
}

PTxUser* NewUser(const char* name, uint32_t uid) {
    auto* u = new PTxUser;
    u->m_className = "USER";
    u->m_objectName = name;
    u->m_tag = UgBoth;
    u->m_uid = uid;
    u->m_fullName = name;
    u->m_shell = "/bin/sh";
    return u;
}

PTxGroup* NewGroup(const char* name, uint32_t gid) {
    auto* g = new PTxGroup;
    g->m_className = "GROUP";
    g->m_objectName = name;
    g->m_tag = UgBoth;
    g->m_gid = gid;
    g->m_fullName = name;
    return g;
}

// The stored object as the client reads it, or null.
PTxObject* Read(const char* cls, const char* name) {
    PCmdGetResource get;
    get.m_className = cls;
    get.m_objectName = name;
    std::unique_ptr<PAnswer> a(get.Execute());
    if (!a->m_ok || !CatSameClass(*a, PAnswerResource::fakeTypeInfo))
        return nullptr;
    auto* r = static_cast<PAnswerResource*>(a.get());
    PTxObject* o = r->m_pObject;
    r->m_pObject = nullptr;
    return o;
}

// A change as the client sends it: the copy read, and that copy edited.
template <class T, class Edit> PAnswer* Change(const char* cls, const char* name, Edit edit) {
    std::unique_ptr<PTxObject> old(Read(cls, name));
    if (!old)
        return new PAnswer(0, FakeStore::kNotFound, name);
    PCmdChangeResource c;
    c.m_pNew = old->Clone();
    edit(*static_cast<T*>(c.m_pNew));
    c.m_pOld = old.release();
    return c.Execute();
}

PAnswer* Create(PTxObject* o) {
    PCmdChangeResource c;
    c.m_pNew = o;
    return c.Execute();
}

PAnswer* Delete(const char* cls, const char* name) {
    PCmdDeleteResource c;
    c.m_className = cls;
    c.m_objectName = name;
    return c.Execute();
}

// One answer of a session, with the object its request was about.
struct Answered {
    std::string cls, name;
    std::unique_ptr<PAnswer> answer;
};

// One session's requests in order; every answer is kept.
std::vector<Answered> RunSession() {
    std::vector<Answered> answers;
    auto keep = [&](const char* cls, const char* name, PAnswer* a) {
        answers.push_back(Answered{cls, name, std::unique_ptr<PAnswer>(a)});
    };
    keep("USER", "ann", Create(NewUser("ann", 1501)));
    keep("GROUP", "devs", Create(NewGroup("devs", 1601)));
    {
        PCmdGroupChangeUser j;
        j.m_group = "devs";
        j.m_user = "ann";
        keep("GROUP", "devs", j.Execute());
    }
    keep("USER", "ann", Change<PTxUser>("USER", "ann", [](PTxUser& u) {
             u.m_shell = "/bin/bash";
             u.m_fullName = "Ann Smith";
         }));
    keep("GROUP", "devs",
         Change<PTxGroup>("GROUP", "devs", [](PTxGroup& g) { g.m_fullName = "Developers"; }));
    keep("USER", "bob", Create(NewUser("bob", 1502)));
    {
        PCmdGroupDeleteUser l;
        l.m_group = "devs";
        l.m_user = "ann";
        keep("GROUP", "devs", l.Execute());
    }
    keep("FILE", "/etc/motd", Change<PTxFile>("FILE", "/etc/motd", [](PTxFile& f) {
             f.m_mode = 0600;
             f.m_basic.m_comment = "changed";
         }));
    keep("USER", "ann", Delete("USER", "ann"));
    keep("GROUP", "ops", Create(NewGroup("ops", 1602)));
    keep("GROUP", "devs", Delete("GROUP", "devs"));
    return answers;
}

// An answer said that one side's step stays while the other's failed: a
// failed undo, or a removal that went through on one side only.
bool UndoReported(const std::vector<Answered>& answers, const std::string& cls, const std::string& name) {
    for (const Answered& x : answers) {
        if (x.cls != cls || x.name != name)
            continue;
        const PAnswer* a = x.answer.get();
        for (POSITION p = a->m_logging.GetHeadPosition(); p;) {
            const std::string line = a->m_logging.GetNext(p).c_str();
            if (line.find("could not be undone") != std::string::npos ||
                line.find("was removed; the") != std::string::npos)
                return true;
        }
    }
    return false;
}

} // namespace

TEST(FaultRun, EveryUserAndGroupOnBothSidesOrOnNeither) {
    const int sessions = CountFromEnv("VESK_FAULT_SESSIONS", 1000);
    uint32_t seed = 0;
    if (const char* s = std::getenv("VESK_FAULT_SEED"))
        seed = static_cast<uint32_t>(std::strtoul(s, nullptr, 10));
    else
        ASSERT_EQ(vrandom_Bytes(&seed, sizeof seed), 0);
    std::printf("fault run: %d sessions, seed %u (VESK_FAULT_SEED=%u replays it)\n", sessions, seed, seed);
    std::mt19937 rng(seed);

    FakeStore store;
    FakeAgent agent;
    agent.SetStore(&store);
    ScopedFakeAgentLink link(&agent);
    gUidMin = 100;
    gUidMax = 0xFFFFFFFFu;
    gGidMin = 100;
    gGidMax = 0xFFFFFFFFu;

    // The commands of a session without a fault.
    Seed(store);
    TheAgentComm.m_connected = 0;
    ASSERT_EQ(TheAgentComm.Connect("admin", ""), nullptr);
    const size_t before = agent.Commands().size();
    for (const Answered& a : RunSession())
        ASSERT_EQ(a.answer->m_ok, 1) << "a session without a fault must go through";
    const int commands = static_cast<int>(agent.Commands().size() - before);
    ASSERT_GT(commands, 20);

    const char* const kinds[] = {"refusal", "close", "stall"};
    int counts[3] = {0, 0, 0}, reported = 0;
    for (int i = 0; i < sessions; ++i) {
        Seed(store);
        store.ClearFailures();
        TheAgentComm.m_connected = 0;
        ASSERT_EQ(TheAgentComm.Connect("admin", ""), nullptr);
        const int kind = static_cast<int>(rng() % 3);
        const int at = 1 + static_cast<int>(rng() % static_cast<uint32_t>(commands));
        FakeReply r = FakeStore::Status(FakeStore::kBadCommand, "fault");
        if (kind == 1)
            r = FakeReply{}, r.closeBeforeReply = true;
        if (kind == 2)
            r = FakeReply{}, r.silent = true;
        store.Fail(FakeMatch{}, at, r);
        ++counts[kind];
        std::vector<Answered> answers = RunSession();
        bool anyReported = false;
        for (const auto& o : std::vector<std::pair<const char*, const char*>>{
                 {"USER", "ann"}, {"USER", "bob"}, {"GROUP", "devs"}, {"GROUP", "ops"}}) {
            const bool db = store.Get(FakeStore::kDatabase, o.first, o.second) != nullptr;
            const bool native = store.Get(FakeStore::kNative, o.first, o.second) != nullptr;
            const bool undoReported = UndoReported(answers, o.first, o.second);
            anyReported = anyReported || (db != native && undoReported);
            EXPECT_TRUE(db == native || undoReported)
                << "seed " << seed << ", session " << i << ": " << kinds[kind] << " at command " << at << ": "
                << o.first << " " << o.second << (db ? " only in the database" : " only on the native side");
        }
        reported += anyReported ? 1 : 0;
        if (HasFatalFailure() || HasNonfatalFailure())
            break;
    }
    TheAgentComm.m_connected = 0;
    std::printf(
        "fault run: %d refusals, %d closes, %d stalls at one of %d commands; in %d sessions an object was "
        "left on one side, each time with the answer saying so\n",
        counts[0], counts[1], counts[2], commands, reported);
}
