// End to end: the tamb executable over a secure session against the scripted
// administration client, with the fake agent and its store on the agent's
// port in a private network namespace: a host created and changed, network
// access rules set and removed, and the settings record read and changed,
// each checked in the store afterwards.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "adminsession.h"
#include "agenttestenv.h"
#include "catsettings.h"
#include "fakestore.h"
#include "support/NssFixture.h"
#include "support/TambChild.h"

namespace {

// Used twice, hashed for the host account and in plain form for the login step, so the two always
// agree.
const char kAdminPassword[] = "Adm1n-hosts-pw";
using Strings = std::vector<std::string>;

} // namespace

int main(int argc, char** argv) {
    // Runs before InitGoogleTest, which removes its own flags from argv, so this call still
    // receives the full argument list.
    NssReexec(argc, argv, {{"admin", 1000, NssHash("$y$", kAdminPassword)}});
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

TEST(HostsE2E, HostRulesAndSettingsOverASecureSession) {
    if (!NssActive())
        GTEST_SKIP() << "the NSS wrapper is not installed";
    // Has to come before the agent and the server start: a socket belongs to the namespace in
    // which it is created, and a child process inherits that of its parent.
    if (!EnterPrivateNet())
        GTEST_SKIP() << "network namespaces are needed for the agent's fixed port";
    ScopedVeskHome scopedHome;
    const std::string& home = scopedHome.dir;
    ASSERT_FALSE(home.empty());
    ASSERT_EQ(cypher_Init(0), 0);

    FakeStore store;
    store.SetStamps(false);
    // The administrator exists in both stores. The id 1000 here is the same as that of the host
    // account set up in main.
    store.Put(FakeStore::kNative, FakeEntry{"USER", true, "admin", {FakeProp::Scalar("id", 2, 4, {1000})}});
    store.Put(FakeStore::kDatabase,
              FakeEntry{"USER", true, "admin", {FakeProp::Scalar("OBJ_TYPE", 5, 2, {1})}});
    // This entry has to exist beforehand, because the script sets a rule on it without creating
    // it, whereas mail1 is created by the script.
    store.Put(FakeStore::kDatabase, FakeEntry{"GHOST", true, "webfarm", {}});
    store.Put(
        FakeStore::kDatabase,
        FakeEntry{
            "VESK", true, "VESK", {FakeProp::Scalar("TCP", 3, 1, {1}), FakeProp::Scalar("UDP", 3, 1, {0})}});
    FakeAgent agent;
    agent.SetStore(&store);
    ASSERT_TRUE(agent.Start(8891));

    TambChild tamb(home + "/tamb.log");
    ASSERT_GT(tamb.pid, 0);
    std::ostringstream seen;
    {
        AdminSession s(tamb.fd);
        ASSERT_TRUE(s.Open()) << s.Error();
        AdminScript script(s, seen);
        // Returns the server's verdict, 1 for done and 0 for refused, or -1 without an answer.
        // Step itself must succeed even for a refused request, so the two outcomes are checked
        // apart.
        auto step = [&](const Strings& w) {
            EXPECT_TRUE(script.Step(w)) << seen.str();
            return script.Last() ? script.Last()->m_ok : -1;
        };
        EXPECT_EQ(step({"init"}), 1);
        EXPECT_EQ(step({"login", "admin", kAdminPassword}), 1);
        EXPECT_EQ(step({"host", "create", "mail1", "comment=Mail relay", "warning=1"}), 1);
        EXPECT_EQ(store.Texts(FakeStore::kDatabase, "HOST", "mail1", "WARNING"), Strings{"1"});
        EXPECT_EQ(step({"rule", "HOST", "mail1", "smtp", "READ,WRITE"}), 1);
        EXPECT_EQ(step({"rule", "HOST", "mail1", "40000-40010", "READ"}), 1);
        EXPECT_EQ(step({"rule", "GHOST", "webfarm", "telnet", "NONE"}), 1);
        // Rights are stored as a number behind the service name: READ,WRITE becomes 3 and NONE
        // becomes 0. The port range is missing here because it is kept in INSERVRNGE, which is
        // checked below.
        EXPECT_EQ(store.Texts(FakeStore::kDatabase, "HOST", "mail1", "INETACL"), Strings{"smtp:3"});
        EXPECT_EQ(store.Texts(FakeStore::kDatabase, "GHOST", "webfarm", "INETACL"), Strings{"telnet:0"});
        EXPECT_TRUE(store.Has(FakeStore::kDatabase, "HOST", "mail1", "INSERVRNGE"));
        // Refused by the server: no right named, a range that runs downwards.
        EXPECT_EQ(step({"rule", "HOST", "mail1", "ftp", "0x20"}), 0);
        EXPECT_EQ(script.Last()->m_QVerrNum, E_NODEFACC);
        EXPECT_EQ(step({"rule", "HOST", "mail1", "30-20", "READ"}), 0);
        EXPECT_EQ(script.Last()->m_QVerrNum, E_INTERNAL);
        EXPECT_EQ(step({"rule-", "HOST", "mail1", "40000-40010"}), 1);
        // The removed range was the only one, so the whole property must go and not stay behind
        // empty.
        EXPECT_FALSE(store.Has(FakeStore::kDatabase, "HOST", "mail1", "INSERVRNGE"));
        // Names only untrust. The transcript must later show the warning still on, so a change
        // keeps the values it does not mention.
        EXPECT_EQ(step({"host", "change", "mail1", "untrust=1"}), 1);
        EXPECT_EQ(store.Texts(FakeStore::kDatabase, "HOST", "mail1", "UNTRUST"), Strings{"1"});
        EXPECT_EQ(step({"settings", "show", "VESK"}), 1);
        // UDP starts as 0 in the store, so both the 1 read back and the "TCP UDP" in the
        // transcript can only come from this change.
        EXPECT_EQ(step({"settings", "change", "VESK", "UDP=1", "length=10"}), 1);
        EXPECT_EQ(store.Texts(FakeStore::kDatabase, "VESK", "VESK", "UDP"), Strings{"1"});
        EXPECT_EQ(step({"logout"}), 1);
    }
    // Waits outside the block, when the client session has been destroyed. Status 0 is the result
    // expected after a logout.
    EXPECT_EQ(tamb.Wait(), 0);
    agent.Stop();
    // The store checks above show what was written; the checks below show what the client reported
    // about it.
    const std::string out = seen.str();
    EXPECT_NE(out.find("HOST mail1: comment \"Mail relay\", warning on, untrusted on"), std::string::npos)
        << out;
    EXPECT_NE(out.find("rule for service smtp: READ,WRITE"), std::string::npos) << out;
    EXPECT_NE(out.find("VESK VESK: active: TCP UDP;"), std::string::npos) << out;
    EXPECT_NE(out.find("passwords: minimum length 10"), std::string::npos) << out;
}
