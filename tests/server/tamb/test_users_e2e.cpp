// End to end: the tamb executable over a secure session (-S inet on a
// loopback socket) against the scripted administration client, with the
// fake agent and its store on the agent's TCP port in a private network
// namespace, and the host's accounts through the NSS wrapper: connection
// start, login, class list, user list, create, change, delete; a group
// created, joined, listed and left; a file record changed; a directory
// listed; logout.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "adminsession.h"
#include "agenttestenv.h"
#include "catresourcerequests.h"
#include "catsession.h"
#include "fakestore.h"
#include "support/LoopbackPair.h"
#include "support/NssFixture.h"
#include "support/TambChild.h"
#include "support/TempDir.h"
#include "support/WaitChild.h"

namespace {

// Drives one long administrator session against a child process and checks it from three sides:
// the answer to each step, the store behind the fake agent, and the text the script prints. The
// steps build on one another, so their order matters: carol is created, changed and deleted, and
// devs must exist before admin can join it. Store checks sit right after the step they belong to,
// because later steps overwrite or remove the same records. The printed text is examined once the
// child has exited, and the child's log last.
const char kAdminPassword[] = "Adm1n-e2e-pw";
const char kNewPassword[] = "Car0l-secret-pw";

// Copies the whole file through its stream buffer. A file that can't be opened gives an empty
// string and no error, so a caller looking for absent text should also look for text that must be
// there.
std::string Slurp(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Builds a native account whose home follows from its name: Native("bin", 2) gets /home/bin, with
// the same shell and primary group as the others.
FakeEntry Native(const std::string& name, int64_t uid) {
    return FakeEntry{"USER",
                     true,
                     name,
                     {FakeProp::Scalar("id", 2, 4, {uid}), FakeProp::Str("home", {"/home/" + name}),
                      FakeProp::Str("shell", {"/bin/sh"}), FakeProp::Str("pgrp", {"users"})}};
}

} // namespace

int main(int argc, char** argv) {
    // Comes before InitGoogleTest, which removes the flags it recognises from argv. The account's
    // hash is made from the constant the test logs in with, so the two can't drift apart.
    NssReexec(argc, argv, {{"admin", 1000, NssHash("$y$", kAdminPassword)}});
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

TEST(UsersE2E, LoginUsersAndLogoutOverASecureSession) {
    if (!NssActive())
        GTEST_SKIP() << "the NSS wrapper is not installed";
    // Must come before the agent starts and the child is launched, because a socket belongs to the
    // network namespace it was created in.
    if (!EnterPrivateNet())
        GTEST_SKIP() << "network namespaces are needed for the agent's fixed port";
    ScopedVeskHome scopedHome;
    const std::string& home = scopedHome.dir;
    ASSERT_FALSE(home.empty());
    ASSERT_EQ(cypher_Init(0), 0);

    FakeStore store;
    store.SetStamps(false);
    // The seeds cover the three forms a user listing can take: root is native only, admin is on
    // both sides, and secadm is in the database only.
    store.Put(FakeStore::kNative, Native("root", 0));
    store.Put(FakeStore::kNative, Native("admin", 1000));
    store.Put(FakeStore::kNative, Native("bin", 2));
    store.Put(FakeStore::kDatabase,
              FakeEntry{"USER", true, "admin", {FakeProp::Scalar("OBJ_TYPE", 5, 2, {1})}});
    store.Put(FakeStore::kDatabase, FakeEntry{"USER", true, "secadm", {}});
    store.Put(FakeStore::kDatabase, FakeEntry{"FILE", true, "/etc/passwd", {}});
    // Present from the start because the later file change names staff as the new group.
    store.Put(FakeStore::kNative, FakeEntry{"GROUP", true, "staff", {FakeProp::Scalar("id", 2, 4, {50})}});
    store.Put(FakeStore::kDatabase,
              FakeEntry{"FILE", true, "/etc/motd", {FakeProp::Str("COMMENT", {"motd"})}});
    // The native half of /etc/motd starts as rw-r--r-- root:root, so both the mode and the group
    // visibly change later.
    store.Put(FakeStore::kNative,
              FakeEntry{"FILE",
                        true,
                        "/etc/motd",
                        {FakeProp::Str("usraccs", {"rw"}), FakeProp::Str("grpaccs", {"r"}),
                         FakeProp::Str("othaccs", {"r"}), FakeProp::Str("uid", {"root"}),
                         FakeProp::Str("gid", {"root"})}});
    TempDir listed("vesk-e2e-dir");
    listed.Write("readme", "x");
    FakeAgent agent;
    // Attached before Start, so that no request can reach the agent without a store. The store is
    // declared first and is therefore destroyed after the agent that holds its address.
    agent.SetStore(&store);
    ASSERT_TRUE(agent.Start(8891));

    std::string logBase = home + "/tamb.log";
    TambChild tamb(logBase);
    ASSERT_GT(tamb.pid, 0);
    std::ostringstream seen;
    {
        // The inner block ends the session object's life before the wait for the child's exit
        // below.
        AdminSession s(tamb.fd);
        ASSERT_TRUE(s.Open()) << s.Error();
        AdminScript script(s, seen);
        // Runs one command and returns its answer's m_ok, or -1 when there is no answer, which
        // matches neither of the expected values 0 and 1. The text seen so far is printed when a
        // step doesn't run.
        auto step = [&](const std::vector<std::string>& w) {
            bool ran = script.Step(w);
            EXPECT_TRUE(ran) << seen.str();
            EXPECT_NE(script.Last(), nullptr);
            return script.Last() ? script.Last()->m_ok : -1;
        };
        // Nothing but connection start and login before a login.
        EXPECT_EQ(step({"users"}), 0);
        // The refused command before this one must not have ended the connection, and neither may
        // the wrong password that follows: the good login uses the same session.
        EXPECT_EQ(step({"init"}), 1);
        EXPECT_EQ(step({"login", "admin", "wrong"}), 0);
        EXPECT_EQ(script.Last()->m_Win32errNum, 86);
        EXPECT_EQ(step({"login", "admin", kAdminPassword}), 1);
        // The cast is unchecked. It holds because the last answer is still that of the login just
        // sent.
        EXPECT_EQ(static_cast<PAnswerLogin*>(script.Last())->m_userMode, 1u);
        EXPECT_EQ(step({"classes"}), 1);
        EXPECT_EQ(step({"map"}), 1);
        EXPECT_EQ(step({"users"}), 1);
        EXPECT_EQ(step({"create", "carol", "both", "fullname=Carol C", "uid=1500", "shell=/bin/sh",
                        std::string("password=") + kNewPassword}),
                  1);
        // One create with "both" is split between the sides: the full name lands in the database
        // record and the uid in the native one.
        EXPECT_EQ(store.Texts(FakeStore::kDatabase, "USER", "carol", "FULL_NAME"),
                  std::vector<std::string>{"Carol C"});
        EXPECT_EQ(store.Texts(FakeStore::kNative, "USER", "carol", "id"), std::vector<std::string>{"1500"});
        // No side is named here, yet the shell must reach the native record and the full name the
        // database one.
        EXPECT_EQ(step({"change", "carol", "shell=/bin/bash", "fullname=Carol Clark"}), 1);
        EXPECT_EQ(store.Texts(FakeStore::kNative, "USER", "carol", "shell"),
                  std::vector<std::string>{"/bin/bash"});
        EXPECT_EQ(store.Texts(FakeStore::kDatabase, "USER", "carol", "FULL_NAME"),
                  std::vector<std::string>{"Carol Clark"});
        EXPECT_EQ(step({"delete", "carol"}), 1);
        EXPECT_EQ(store.Get(FakeStore::kDatabase, "USER", "carol"), nullptr);
        EXPECT_EQ(store.Get(FakeStore::kNative, "USER", "carol"), nullptr);
        // A group on both sides with a member, a file change, a directory.
        EXPECT_EQ(step({"gcreate", "devs", "both", "fullname=Developers", "gid=1600"}), 1);
        EXPECT_EQ(store.Texts(FakeStore::kDatabase, "GROUP", "devs", "FULL_NAME"),
                  std::vector<std::string>{"Developers"});
        EXPECT_EQ(store.Texts(FakeStore::kNative, "GROUP", "devs", "id"), std::vector<std::string>{"1600"});
        // Membership is kept on both sides under different property names, USERLIST in the
        // database and users in the native store.
        EXPECT_EQ(step({"join", "devs", "admin"}), 1);
        EXPECT_EQ(store.Texts(FakeStore::kDatabase, "GROUP", "devs", "USERLIST"),
                  std::vector<std::string>{"admin"});
        EXPECT_EQ(store.Texts(FakeStore::kNative, "GROUP", "devs", "users"),
                  std::vector<std::string>{"admin"});
        EXPECT_EQ(step({"groups"}), 1);
        EXPECT_EQ(step({"leave", "devs", "admin"}), 1);
        EXPECT_TRUE(store.Texts(FakeStore::kNative, "GROUP", "devs", "users").empty());
        // Octal 640 reads as rw- for the owner, r-- for the group and --- for others, which is the
        // rw-r----- expected in the output below.
        EXPECT_EQ(step({"fchange", "/etc/motd", "mode=0640", "group=staff"}), 1);
        EXPECT_EQ(store.Texts(FakeStore::kNative, "FILE", "/etc/motd", "gid"),
                  std::vector<std::string>{"staff"});
        EXPECT_EQ(step({"dir", listed.path}), 1);
        EXPECT_EQ(step({"logout"}), 1);
    }
    EXPECT_EQ(tamb.Wait(), 0);
    std::string out = seen.str();
    EXPECT_NE(out.find("class USER\n"), std::string::npos) << out;
    EXPECT_NE(out.find("class FILE (has a default object)"), std::string::npos) << out;
    EXPECT_NE(out.find("user admin: both, uid 1000"), std::string::npos) << out;
    EXPECT_NE(out.find("user secadm: database only, uid -"), std::string::npos) << out;
    EXPECT_NE(out.find("user root: native only, uid 0"), std::string::npos) << out;
    // The text gathered in seen outlives the deletion of carol. It shows the changed name and
    // shell beside uid 1500, which the change left alone.
    EXPECT_NE(out.find("USER carol: both, full name \"Carol Clark\", uid 1500, shell \"/bin/bash\""),
              std::string::npos)
        << out;
    // The two lines are matched as one string, so staff has to follow devs directly in the
    // listing.
    EXPECT_NE(out.find("group devs: both, gid 1600\n   group staff: native only, gid 50"), std::string::npos)
        << out;
    EXPECT_NE(out.find("connection of admin: both"), std::string::npos) << out;
    EXPECT_NE(out.find("FILE /etc/motd: comment \"motd\", native rw-r----- root:staff"), std::string::npos)
        << out;
    // The match stops at the mode's leading 0, so the permission bits of the temporary file stay
    // open.
    EXPECT_NE(out.find("   readme: file, mode 0"), std::string::npos) << out;

    // The agent saw the administrator's identity record, then the login's read.
    ASSERT_GE(agent.Logins().size(), 1u);
    EXPECT_STREQ(agent.Logins()[0].id.admin, "admin");
    std::vector<FakeCommand> cmds = agent.Commands();
    ASSERT_FALSE(cmds.empty());
    // Compared in full, including the two spaces.
    EXPECT_EQ(cmds[0].text, "su  admin");
    agent.Stop();

    // No password value, hash or salt in the log, with every channel in use on.
    std::string log = Slurp(logBase + "." + std::to_string(tamb.pid));
    // Shows that the log was really read and holds the command trace; an empty string would pass
    // the three absence checks that follow.
    EXPECT_NE(log.find("PCmdLogin::Execute() -- "), std::string::npos);
    EXPECT_EQ(log.find(kAdminPassword), std::string::npos);
    EXPECT_EQ(log.find(kNewPassword), std::string::npos);
    // This is the prefix handed to NssHash. In a crypt string the salt and hash follow the prefix,
    // so finding none rules out a whole hash string.
    EXPECT_EQ(log.find("$y$"), std::string::npos);
    EXPECT_EQ(out.find(kNewPassword), std::string::npos);
}
