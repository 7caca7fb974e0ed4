// End to end under faults: the tamb executable over a secure session (-S
// inet on a loopback socket) with the fake agent's store on the agent port
// (private network namespace) and the administrator's account through the
// NSS wrapper. The agent hangs up in the middle of a request or of a reply;
// the client is cut in the middle of a parcel or of an object; a native step
// fails after its database step; twenty sessions run at once while one
// agent connection stalls; one session carries many requests with its
// resident memory watched; the whole demo script runs (under the sanitizers
// this is the leak check of a full session).
//
// The store is checked after each fault: nothing half-done, or, where the
// agent connection is gone before the undo could be sent, the answer says
// that the database step could not be undone.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "adminsession.h"
#include "agenttestenv.h"
#include "catresourcerequests.h"
#include "catsession.h"
#include "catuser.h"
#include "fakestore.h"
#include "sessiontest.h"
#include "support/MemStream.h"
#include "support/NssFixture.h"
#include "support/TambChild.h"
#include "support/TempDir.h"

namespace {

const char kPassword[] = "Fault-e2e-pw1";
const int kConnectError = 10071; // the agent connection is gone
const int kDecodeError = 10075;  // the agent hung up: an empty message, no reply

#if defined(__SANITIZE_ADDRESS__)
const bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
const bool kSanitized = true;
#else
const bool kSanitized = false;
#endif
#else
const bool kSanitized = false;
#endif

FakeEntry NativeUser(const std::string& name, int64_t uid) {
    return FakeEntry{"USER",
                     true,
                     name,
                     {FakeProp::Scalar("id", 2, 4, {uid}), FakeProp::Str("home", {"/home/" + name}),
                      FakeProp::Str("shell", {"/bin/sh"}), FakeProp::Str("pgrp", {"staff"})}};
}

void Seed(FakeStore& store) {
    store.SetStamps(false);
    store.Put(FakeStore::kNative, NativeUser("root", 0));
    store.Put(FakeStore::kNative, NativeUser("admin", 1000));
    store.Put(FakeStore::kDatabase,
              FakeEntry{"USER", true, "admin", {FakeProp::Str("FULL_NAME", {"Admin"})}});
    store.Put(FakeStore::kDatabase, FakeEntry{"USER", true, "secadm", {}});
    store.Put(FakeStore::kDatabase, FakeEntry{"USER", true, "dave", {FakeProp::Str("FULL_NAME", {"Dave"})}});
    store.Put(FakeStore::kNative, NativeUser("dave", 1400));
    store.Put(FakeStore::kNative, FakeEntry{"GROUP", true, "staff", {FakeProp::Scalar("id", 2, 4, {50})}});
    store.Put(FakeStore::kDatabase,
              FakeEntry{"FILE", true, "/etc/motd", {FakeProp::Str("COMMENT", {"motd"})}});
    store.Put(FakeStore::kNative,
              FakeEntry{"FILE",
                        true,
                        "/etc/motd",
                        {FakeProp::Str("usraccs", {"rw"}), FakeProp::Str("grpaccs", {"r"}),
                         FakeProp::Str("othaccs", {"r"}), FakeProp::Str("uid", {"root"}),
                         FakeProp::Str("gid", {"root"})}});
}

// The agent on its port and a product home, for one test.
class Faults : public ::testing::Test {
protected:
    void SetUp() override {
        if (!NssActive())
            GTEST_SKIP() << "the NSS wrapper is not installed";
        if (!EnterPrivateNet())
            GTEST_SKIP() << "network namespaces are needed for the agent's fixed port";
        home_ = MakeVeskHome(true);
        ASSERT_FALSE(home_.empty());
        Seed(store_);
        agent_.SetStore(&store_);
        ASSERT_TRUE(agent_.Start(8891));
    }
    void TearDown() override {
        agent_.Stop();
        RemoveDir(home_);
    }
    std::string home_;
    FakeStore store_;
    FakeAgent agent_;
};

// One client over one tamb: the session opened, connection start and login
// done; Step gives the answer's m_ok (-1: none).
struct Client {
    explicit Client(const std::string& logBase, int timeoutMs = 10000)
        : tamb(logBase, ""), session(tamb.fd, timeoutMs), script(session, seen) {}
    bool Start() {
        if (tamb.pid <= 0 || !session.Open())
            return false;
        return Step({"init"}) == 1 && Step({"login", "admin", kPassword}) == 1;
    }
    int Step(const std::vector<std::string>& w) {
        if (!script.Step(w) && !script.Last())
            return -1;
        return script.Last() ? script.Last()->m_ok : -1;
    }
    std::string Logging() const {
        std::string t;
        if (script.Last())
            for (POSITION p = script.Last()->m_logging.GetHeadPosition(); p;)
                t += std::string(script.Last()->m_logging.GetNext(p).c_str()) + "\n";
        return t;
    }
    TambChild tamb;
    AdminSession session;
    std::ostringstream seen;
    AdminScript script;
};

bool Has(const FakeStore& s, int side, const char* cls, const char* name) {
    return s.Get(side, cls, name) != nullptr;
}

} // namespace

int main(int argc, char** argv) {
    NssReexec(argc, argv, {{"admin", 1000, NssHash("$y$", kPassword)}});
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The agent hangs up before its reply or after the first chunk of it: the
// channel reads the end of the connection as an empty message, which does
// not decode, so the request gets the decode error; the agent connection is not opened again,
// so every later request that needs the agent gets the connection error,
// while the session itself goes on and its logout ends it with status 0.
// The store holds nothing half-done, except where the hang-up came after the
// database step: then the undo could not be sent and the answer says so.
TEST_F(Faults, AgentHangsUpMidRequestOrMidReply) {
    struct Case {
        const char* name;
        FakeMatch match;
        bool midReply;
        std::vector<std::string> step;
        bool dbAfter, nativeAfter, undoReported;
    } cases[] = {
        {"database creation",
         {8, 1, "USER", "carol", ""},
         false,
         {"create", "carol", "both", "uid=1500", "fullname=Carol"},
         false,
         false,
         false},
        {"native creation",
         {8, 2, "USER", "carol", ""},
         false,
         {"create", "carol", "both", "uid=1500", "fullname=Carol"},
         true,
         false,
         true},
        {"native change",
         {4, 2, "USER", "dave", ""},
         false,
         {"change", "dave", "shell=/bin/bash", "fullname=David"},
         true,
         true,
         true},
        {"user list, after one chunk", {-1, 1, "USER", "*", ""}, true, {"users"}, false, false, false},
        {"group creation",
         {8, 1, "GROUP", "devs", ""},
         false,
         {"gcreate", "devs", "both", "gid=1600", "fullname=Developers"},
         false,
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store_.ClearFailures();
        store_.Remove(FakeStore::kDatabase, "USER", "carol");
        store_.Remove(FakeStore::kNative, "USER", "carol");
        Client client(home_ + "/tamb.log");
        ASSERT_TRUE(client.Start()) << client.seen.str();
        FakeReply r;
        if (c.midReply) {
            r.entriesPerChunk = 1;
            r.closeAfterChunks = 1;
        } else {
            r.closeBeforeReply = true;
        }
        store_.Fail(c.match, 1, r, c.midReply);
        EXPECT_EQ(client.Step(c.step), 0) << client.seen.str();
        EXPECT_EQ(client.script.Last()->m_QVerrNum, kDecodeError) << client.seen.str();
        const std::string logging = client.Logging();
        EXPECT_EQ(logging.find("could not be undone") != std::string::npos, c.undoReported) << logging;
        const char* cls = c.step[0] == "gcreate" ? "GROUP" : "USER";
        const char* obj = c.step.size() > 1 ? c.step[1].c_str() : "";
        if (c.step.size() > 1) {
            EXPECT_EQ(Has(store_, FakeStore::kDatabase, cls, obj), c.dbAfter);
            EXPECT_EQ(Has(store_, FakeStore::kNative, cls, obj), c.nativeAfter);
        }
        if (std::string(c.name) == "native change") {
            // The database step ran and stays: the answer told the client so.
            EXPECT_EQ(store_.Texts(FakeStore::kDatabase, "USER", "dave", "FULL_NAME"),
                      std::vector<std::string>{"David"});
            EXPECT_EQ(store_.Texts(FakeStore::kNative, "USER", "dave", "shell"),
                      std::vector<std::string>{"/bin/sh"});
            store_.Put(FakeStore::kDatabase,
                       FakeEntry{"USER", true, "dave", {FakeProp::Str("FULL_NAME", {"Dave"})}});
        }
        // The session goes on without the agent.
        EXPECT_EQ(client.Step({"show", "admin"}), 0);
        EXPECT_EQ(client.script.Last()->m_QVerrNum, kConnectError);
        EXPECT_EQ(client.Step({"dir", home_}), 1);
        EXPECT_EQ(client.Step({"logout"}), 1);
        EXPECT_EQ(client.tamb.Wait(), 0);
    }
}

// The client's connection ends in the middle of a parcel or of an object:
// the server exits with status 1 within a second, and the request that was
// cut short changed nothing.
TEST_F(Faults, ClientCutMidParcelOrMidObject) {
    PCmdChangeResource create;
    auto* u = new PTxUser;
    create.m_pNew = u;
    u->m_className = "USER";
    u->m_objectName = "cut";
    u->m_tag = UgBoth;
    u->m_uid = 1777;
    u->m_fullName = "Cut Short";
    MemOutStream out;
    out << static_cast<PIdentifiedObject*>(&create);
    const tpiptest::Bytes object(out.bytes.begin(), out.bytes.end());
    ASSERT_GT(object.size(), 40u);
    struct Case {
        const char* name;
        bool midParcel;
    } cases[] = {{"mid-parcel", true}, {"mid-object", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client client(home_ + "/tamb.log");
        ASSERT_TRUE(client.Start()) << client.seen.str();
        tpiptest::Client& t = client.session.Transport();
        if (c.midParcel) {
            // An encrypted parcel's header announcing 64 bytes, and 20 of them.
            tpiptest::Bytes wire(object.begin(), object.begin() + 26);
            const uint8_t head[6] = {'T', 'P', 'S', 'a', 0, 64};
            std::copy(head, head + 6, wire.begin());
            ASSERT_TRUE(t.sendRaw(wire));
        } else {
            // Whole parcels holding the first half of the object.
            ASSERT_TRUE(t.writeStream(tpiptest::Bytes(object.begin(), object.begin() + object.size() / 2)));
        }
        const auto cut = std::chrono::steady_clock::now();
        client.tamb.CloseClient();
        EXPECT_EQ(client.tamb.Wait(1000), 1);
        EXPECT_LT(std::chrono::steady_clock::now() - cut, std::chrono::seconds(1));
        EXPECT_FALSE(Has(store_, FakeStore::kDatabase, "USER", "cut"));
        EXPECT_FALSE(Has(store_, FakeStore::kNative, "USER", "cut"));
    }
}

// A native step that fails after its database step, for users, groups and
// files: the database step is undone; when the undo fails as well, the
// answer reports it and the store shows what the report says.
TEST_F(Faults, NativeFailureUndoesTheDatabaseStep) {
    struct Case {
        const char* name;
        std::vector<std::string> step;
        FakeMatch native;
        FakeMatch undo; // the database command that undoes the step
        int undoNth;    // which matching command from the step's start is the undo
        const char *cls, *obj, *prop;
        std::vector<std::string> dbBefore; // the property before (empty: no object)
    } cases[] = {
        {"user creation",
         {"create", "carol", "both", "uid=1500", "fullname=Carol"},
         {8, 2, "USER", "carol", ""},
         {0x10, 1, "USER", "carol", ""},
         1,
         "USER",
         "carol",
         "FULL_NAME",
         {}},
        {"user change",
         {"change", "dave", "shell=/bin/bash", "fullname=David"},
         {4, 2, "USER", "dave", ""},
         {4, 1, "USER", "dave", ""},
         2,
         "USER",
         "dave",
         "FULL_NAME",
         {"Dave"}},
        {"group creation",
         {"gcreate", "devs", "both", "gid=1600", "fullname=Developers"},
         {8, 2, "GROUP", "devs", ""},
         {0x10, 1, "GROUP", "devs", ""},
         1,
         "GROUP",
         "devs",
         "FULL_NAME",
         {}},
        {"file change",
         {"fchange", "/etc/motd", "mode=0600", "comment=changed"},
         {4, 2, "FILE", "/etc/motd", ""},
         {4, 1, "FILE", "/etc/motd", ""},
         2,
         "FILE",
         "/etc/motd",
         "COMMENT",
         {"motd"}},
    };
    for (const Case& c : cases) {
        for (bool undoFails : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (undoFails ? ", the undo fails too" : ""));
            store_.ClearFailures();
            Client client(home_ + "/tamb.log");
            ASSERT_TRUE(client.Start()) << client.seen.str();
            store_.Fail(c.native, 1, FakeStore::Status(FakeStore::kBadCommand, c.obj));
            if (undoFails)
                store_.Fail(c.undo, c.undoNth, FakeStore::Status(FakeStore::kBadCommand, c.obj));
            EXPECT_EQ(client.Step(c.step), 0) << client.seen.str();
            const std::string logging = client.Logging();
            EXPECT_EQ(logging.find("could not be undone") != std::string::npos, undoFails) << logging;
            if (!undoFails) {
                // Undone: the database side as it was.
                if (c.dbBefore.empty()) {
                    EXPECT_FALSE(Has(store_, FakeStore::kDatabase, c.cls, c.obj));
                } else {
                    EXPECT_EQ(store_.Texts(FakeStore::kDatabase, c.cls, c.obj, c.prop), c.dbBefore);
                }
            } else {
                // Reported: the database step stays; put the store back.
                EXPECT_TRUE(Has(store_, FakeStore::kDatabase, c.cls, c.obj));
                if (c.dbBefore.empty())
                    store_.Remove(FakeStore::kDatabase, c.cls, c.obj);
                else
                    store_.Put(FakeStore::kDatabase,
                               FakeEntry{c.cls, true, c.obj, {FakeProp::Str(c.prop, c.dbBefore)}});
            }
            if (c.dbBefore.empty()) {
                EXPECT_FALSE(Has(store_, FakeStore::kNative, c.cls, c.obj));
            }
            EXPECT_EQ(client.Step({"logout"}), 1);
            EXPECT_EQ(client.tamb.Wait(), 0);
        }
    }
}

// Twenty sessions at once against one agent, each its own tamb process,
// while a twenty-first waits on an agent that never answers it: all twenty
// complete, and each one's objects are on both sides.
TEST_F(Faults, TwentySessionsAtOnceNoneWaitsOnAnother) {
    FakeReply silent;
    silent.silent = true;
    store_.Fail(FakeMatch{1, 1, "USER", "stalled", ""}, 0, silent);
    Client stalled(home_ + "/tamb.log", 30000);
    ASSERT_TRUE(stalled.Start());
    std::thread stall([&] { stalled.Step({"show", "stalled"}); });

    const int n = 20;
    std::vector<int> done(n, 0);
    std::vector<double> secs(n, 0);
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            const auto start = std::chrono::steady_clock::now();
            const std::string u = "user" + std::to_string(i), g = "group" + std::to_string(i);
            Client c(home_ + "/tamb.log");
            bool ok = c.Start();
            const std::vector<std::vector<std::string>> steps = {
                {"create", u, "both", "uid=" + std::to_string(2000 + i),
                 "fullname=User " + std::to_string(i)},
                {"change", u, "shell=/bin/bash"},
                {"gcreate", g, "both", "gid=" + std::to_string(3000 + i),
                 "fullname=Group " + std::to_string(i)},
                {"join", g, u},
                {"users"},
                {"show", u},
                {"logout"}};
            for (const auto& s : steps)
                ok = ok && c.Step(s) == 1;
            ok = ok && c.tamb.Wait() == 0;
            if (!ok)
                ADD_FAILURE() << c.seen.str();
            done[static_cast<size_t>(i)] = ok ? 1 : 0;
            secs[static_cast<size_t>(i)] =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
    for (std::thread& t : threads)
        t.join();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double longest = 0;
    for (double s : secs)
        longest = s > longest ? s : longest;
    std::printf("20 sessions at once: %.2f s in all, the longest %.2f s, one session stalled all along\n",
                wall, longest);
    for (int i = 0; i < n; ++i) {
        const std::string u = "user" + std::to_string(i), g = "group" + std::to_string(i);
        EXPECT_EQ(done[static_cast<size_t>(i)], 1) << "session " << i;
        EXPECT_TRUE(Has(store_, FakeStore::kDatabase, "USER", u.c_str()) &&
                    Has(store_, FakeStore::kNative, "USER", u.c_str()));
        EXPECT_TRUE(Has(store_, FakeStore::kDatabase, "GROUP", g.c_str()) &&
                    Has(store_, FakeStore::kNative, "GROUP", g.c_str()));
        EXPECT_EQ(store_.Texts(FakeStore::kNative, "GROUP", g, "users"), std::vector<std::string>{u});
    }
    // The stalled session is still waiting on its agent; it is ended here.
    int st = 0;
    EXPECT_EQ(waitpid(stalled.tamb.pid, &st, WNOHANG), 0);
    kill(stalled.tamb.pid, SIGKILL);
    stall.join();
}

// Many requests in one session: every one answered, and the server's
// resident memory flat (within 10 %) from the tenth of the run to its end.
// 10,000 requests (VESK_SOAK_REQUESTS sets another count); under the
// sanitizers 2,000, and memory is not measured (their own bookkeeping grows).
TEST_F(Faults, ManyRequestsInOneSessionKeepMemoryFlat) {
    const int n = sessiontest::CountFromEnv("VESK_SOAK_REQUESTS", kSanitized ? 2000 : 10000);
    Client client(home_ + "/tamb.log");
    ASSERT_TRUE(client.Start());
    const std::vector<std::vector<std::string>> cycle = {{"show", "admin"},
                                                         {"users"},
                                                         {"groups"},
                                                         {"fshow", "/etc/motd"},
                                                         {"change", "dave", "phone=555-0101"}};
    long atTenth = 0, atEnd = 0;
    std::ostringstream quiet;
    AdminScript script(client.session, quiet);
    const auto t0 = std::chrono::steady_clock::now();
    int answered = 0;
    for (int i = 1; i <= n; ++i) {
        quiet.str("");
        if (script.Step(cycle[static_cast<size_t>(i) % cycle.size()]) && script.Last() &&
            script.Last()->m_ok == 1)
            ++answered;
        if (i == n / 10)
            atTenth = sessiontest::RssKiB(client.tamb.pid);
    }
    atEnd = sessiontest::RssKiB(client.tamb.pid);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(answered, n);
    EXPECT_EQ(client.Step({"logout"}), 1);
    EXPECT_EQ(client.tamb.Wait(), 0);
    std::printf("%d requests in %.2f s; resident memory %ld KiB at request %d, %ld KiB at request %d\n", n,
                secs, atTenth, n / 10, atEnd, n);
    if (kSanitized)
        return;
    ASSERT_GT(atTenth, 0);
    EXPECT_LE(atEnd, atTenth + atTenth / 10) << "resident memory grew by more than 10 %";
}

// The README's scripted session, step by step, over this test's agent with
// the demo's seed, a generated audit log and a listed directory: every step
// accepted and the server's exit status 0. Built with the sanitizers, the
// server's own leak check makes a leak a non-zero exit status.
TEST_F(Faults, TheDemoSessionRunsWhole) {
    const char* src = VESK_SOURCE_TREE;
    store_.Clear();
    std::string err;
    ASSERT_TRUE(store_.LoadSeed(std::string(src) + "/scripts/demo/seed", &err)) << err;
    TempDir listed("vesk-demo-dir");
    listed.Write("readme", "hello\n");
    // The audit log, named in the product's ini file.
    {
        std::ofstream ini(home_ + "/vesk.ini", std::ios::app);
        ini << "[logmgr]\naudit_log = " << home_ << "/vesk.audit\n";
    }
    const std::string client = std::string(std::getenv("VESK_BUILD_DIR")) + "/tests/peers/admin_test_client";
    ASSERT_EQ(std::system((client + " --audit-log " + home_ + "/vesk.audit").c_str()), 0);

    Client c(home_ + "/tamb.log");
    ASSERT_GT(c.tamb.pid, 0);
    ASSERT_TRUE(c.session.Open());
    std::ifstream in(std::string(src) + "/scripts/demo/session");
    std::string line;
    int steps = 0;
    while (std::getline(in, line)) {
        for (size_t at = line.find("@DEMO_DIR@"); at != std::string::npos; at = line.find("@DEMO_DIR@"))
            line.replace(at, 10, listed.path);
        std::vector<std::string> w = AdminScriptWords(line);
        if (w.empty())
            continue;
        if (w[0] == "login" && w.size() >= 3)
            w[2] = kPassword;
        ++steps;
        EXPECT_EQ(c.Step(w), 1) << c.seen.str();
    }
    EXPECT_GT(steps, 40);
    EXPECT_EQ(c.tamb.Wait(), 0);
    EXPECT_EQ(c.script.Refused(), 0);
    EXPECT_NE(c.seen.str().find("5 audit records"), std::string::npos) << c.seen.str();
}
