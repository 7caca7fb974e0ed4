// Session start and end: the password check against NSS accounts (through
// the NSS wrapper), the login's agent traffic and answers, the class list,
// the class map and logout, against the in-process fake agent.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "AgentComm.h"
#include "ImplStart.h"
#include "PKGLOGdebug.h"
#include "SessionLogin.h"
#include "TAMBserverControl.h"
#include "catlists.h"
#include "catsession.h"
#include "fakeagentlink.h"
#include "support/NssFixture.h"
#include "support/TempDir.h"
#include "vesksfr.h"

namespace {

// prefix selects the crypt method for NssHash: $y$ is yescrypt, $1$ MD5, $6$ SHA-512 and the empty
// one traditional DES. FixtureAccounts also uses the empty prefix to decide where the hash is
// kept.
struct Fixture {
    const char *name, *password, *prefix;
};
// One account per hashing method, and the accounts that never log in.
const Fixture kAccounts[] = {
    {"admin", "Adm1n-pw", "$y$"}, {"desuser", "des-pw", ""},    {"md5user", "md5-pw", "$1$"},
    {"shauser", "sha-pw", "$6$"}, {"yesuser", "yes-pw", "$y$"},
};

// Numbers the accounts from 1000 on: the five of kAccounts get 1000 to 1004, the four that must be
// refused 1005 to 1008.
std::vector<NssAccount> FixtureAccounts() {
    std::vector<NssAccount> v;
    unsigned uid = 1000;
    for (const Fixture& f : kAccounts) {
        NssAccount a{f.name, uid++, NssHash(f.prefix, f.password)};
        // The DES account keeps its hash in the passwd entry itself.
        if (f.prefix[0] == '\0') {
            // The hash has to be copied before the shadow entry is switched off, as it was built
            // into the shadow field.
            a.passwd = a.shadow;
            a.hasShadow = false;
        }
        v.push_back(a);
    }
    // The hash behind the ! is real, so a refusal can come only from the lock mark. noshadow has
    // no shadow entry at all, while emptyhash has one with an empty hash, which must not mean a
    // login without a password.
    v.push_back({"locked", uid++, "!" + NssHash("$6$", "locked-pw")});
    v.push_back({"starred", uid++, "*"});
    v.push_back({"noshadow", uid++, "", false});
    v.push_back({"emptyhash", uid++, ""});
    return v;
}

// The kernel channel of a host whose daemon does not answer.
int NoDaemon(int, const void*, int, void*, int*) {
    errno = EAGAIN;
    return -1;
}

// OBJ_TYPE is the value the login answers as m_userMode: 0x5 here gives mode 5. FULL_NAME is the
// same for every name.
FakeReply UserRecord(const std::string& name, int64_t objType) {
    FakeReply r;
    FakeEntry e;
    e.cls = "USER";
    e.name = name;
    e.props.push_back(FakeProp::Str("FULL_NAME", {"The Admin"}));
    e.props.push_back(FakeProp::Scalar("OBJ_TYPE", 5, 2, {objType}));
    r.entries.push_back(e);
    return r;
}

// One number serves as the status of the reply and of its error record; where it is passed on, the
// tests find it in m_QVerrNum.
FakeReply Refusal(int status, const std::string& arg) {
    FakeReply r;
    r.status = status;
    r.errors.push_back({status, {arg}, 0, {}, 0});
    return r;
}

class Login : public ::testing::Test {
protected:
    void SetUp() override {
        if (!NssActive())
            GTEST_SKIP() << "the NSS wrapper is not installed";
        // The connection, the login record and the backend are shared by the whole process.
        // Without this reset a login of an earlier test could make tambLoginDone answer 1 here.
        TheAgentComm.m_connected = 0;
        tambLoginClear();
        vesksfr_SetBackend(nullptr);
    }
    void TearDown() override { vesksfr_SetBackend(nullptr); }

    // Covers returned answers only. A thrown one passes through, so the daemon test calls Execute
    // itself.
    std::unique_ptr<PAnswer> Run(const char* user, const char* pw, const char* agentUser = "") {
        PCmdLogin cmd;
        cmd.m_userName = user;
        cmd.m_password = pw;
        cmd.m_agentUser = agentUser;
        return std::unique_ptr<PAnswer>(cmd.Execute());
    }
    // Null means the answer is missing or a plain PAnswer, which is what a failed connection or
    // database read gives. The kind is checked before the cast, so the login fields are read only
    // where they exist.
    static PAnswerLogin* AsLogin(const std::unique_ptr<PAnswer>& a) {
        return a && a->IsKindOf(&PAnswerLogin::fakeTypeInfo) ? static_cast<PAnswerLogin*>(a.get()) : nullptr;
    }

    // Must stay ahead of link_: members are destroyed in reverse order, so the link that points to
    // the agent goes first.
    FakeAgent agent_;
    ScopedFakeAgentLink link_{&agent_};
};

} // namespace

int main(int argc, char** argv) {
    // Comes before InitGoogleTest, which removes the flags it knows from argv; this way NssReexec
    // gets the arguments complete.
    NssReexec(argc, argv, FixtureAccounts());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

TEST_F(Login, PasswordCheckForEveryHashAndEveryRefusal) {
    // Every refusal is 86, so the result does not tell an unknown user from a wrong password. The
    // wrong passwords are near misses: another case in the last letter, a missing last character,
    // a trailing blank.
    struct Case {
        const char *user, *password;
        int expected;
    } cases[] = {
        {"admin", "Adm1n-pw", 0},
        {"admin", "Adm1n-pW", 86},
        {"admin", "", 86},
        {"desuser", "des-pw", 0},
        {"desuser", "des-px", 86},
        {"md5user", "md5-pw", 0},
        {"md5user", "md5-p", 86},
        {"shauser", "sha-pw", 0},
        {"shauser", "sha-pw ", 86},
        {"yesuser", "yes-pw", 0},
        {"yesuser", "md5-pw", 86},
        {"locked", "locked-pw", 86}, // a valid hash behind "!"
        {"starred", "*", 86},
        {"noshadow", "", 86},
        {"emptyhash", "", 86},
        {"ghost", "anything", 86},
        {"", "", 86},
    };
    // Traditional DES crypt reads only the first eight characters. des-pw has six, so the longer
    // password after this loop counts as des-pw-a and is refused; with a fixture password of eight
    // characters, anything appended to it would still match.
    for (const Case& c : cases)
        EXPECT_EQ(LoginCheck(c.user, c.password), c.expected) << c.user << " / " << c.password;
    // DES: only the two salt characters would also match a longer modern
    // hash; the whole stored text is the setting.
    EXPECT_EQ(LoginCheck("desuser", "des-pw-and-more"), 86);
}

TEST_F(Login, ShadowCopyOnlyForShadowedUsers) {
    // The text is a copy that the caller releases with free, hence the deleter. Null covers both
    // an unknown user and one without a shadow entry.
    std::unique_ptr<char, decltype(&free)> s(get_shadow_passwd("shauser"), &free);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s.get()).rfind("$6$", 0), 0u);
    EXPECT_EQ(get_shadow_passwd("noshadow"), nullptr);
    EXPECT_EQ(get_shadow_passwd("ghost"), nullptr);
}

TEST_F(Login, SuccessConnectsReadsTheUserAndRecordsTheAdministrator) {
    // The pattern matches any command that starts with su, whatever user it names.
    agent_.AddRule("su*", UserRecord("admin", 0x5));
    auto a = Run("admin", "Adm1n-pw");
    PAnswerLogin* l = AsLogin(a);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->m_ok, 1);
    EXPECT_EQ(l->m_Win32errNum, 0);
    ASSERT_EQ(l->m_logging.GetCount(), 1);
    EXPECT_STREQ(l->m_logging.GetHead().c_str(), "Successfully logged in\n");
    EXPECT_STREQ(l->m_serverRelease.c_str(), "1.0.0.144");
    // No daemon executable here: the probe's own text.
    EXPECT_STREQ(l->m_agentVersion.c_str(), "Could not open [/usr/vesk/bin/veskd]");
    EXPECT_EQ(l->m_userMode, 5u);
    EXPECT_EQ(tambLoginDone(), 1);
    EXPECT_STREQ(tambLoginUser(), "admin");

    // The agent saw the identity record, then one database read of the user.
    ASSERT_EQ(agent_.Logins().size(), 1u);
    EXPECT_STREQ(agent_.Logins()[0].id.admin, "admin");
    EXPECT_STREQ(agent_.Logins()[0].id.agentUser, "");
    std::vector<FakeCommand> cmds = agent_.Commands();
    // Exactly one command: a second read, for instance against another target, would fail here.
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].text, "su  admin");
    EXPECT_EQ(cmds[0].op, 1);
    EXPECT_EQ(cmds[0].target, 1);
    EXPECT_EQ(cmds[0].user, "admin");
}

TEST_F(Login, AgentThatTellsItsVersionIsAccepted) {
    // The agent now tells a version at login. It is kept with the connection's target, whereas
    // m_agentVersion of the answer comes from the probe of the daemon executable.
    agent_.SetLogin(FakeAgent::kVersion, "4.0 (Jan 1 2000)");
    agent_.AddRule("su*", UserRecord("admin", 0x2));
    auto a = Run("admin", "Adm1n-pw");
    ASSERT_NE(AsLogin(a), nullptr);
    EXPECT_EQ(a->m_ok, 1);
    EXPECT_EQ(AsLogin(a)->m_userMode, 2u);
    EXPECT_STREQ(TheAgentComm.m_target.agentVersion, "4.0 (Jan 1 2000)");
}

TEST_F(Login, UserWithoutDatabaseRecordGetsModeZero) {
    // 10047 is the one refusal here that does not fail the login: the user has no record and gets
    // mode 0. Another number, such as 9999 below, becomes the answer itself.
    agent_.AddRule("su*", Refusal(10047, "admin"));
    auto a = Run("admin", "Adm1n-pw");
    PAnswerLogin* l = AsLogin(a);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->m_ok, 1);
    EXPECT_EQ(l->m_userMode, 0u);
    // The login read never asks the native side.
    for (const FakeCommand& c : agent_.Commands())
        EXPECT_EQ(c.target, 1) << c.text;
}

TEST_F(Login, RefusalsAnswer86WithoutTouchingTheAgent) {
    struct Case {
        const char *user, *password, *agentUser;
    } cases[] = {
        {"admin", "wrong", ""},
        {"ghost", "Adm1n-pw", ""},
        {"locked", "locked-pw", ""},
        {"admin", "Adm1n-pw", "root"}, // may not act as another identity
    };
    for (const Case& c : cases) {
        auto a = Run(c.user, c.password, c.agentUser);
        PAnswerLogin* l = AsLogin(a);
        ASSERT_NE(l, nullptr) << c.user;
        EXPECT_EQ(l->m_ok, 0) << c.user;
        EXPECT_EQ(l->m_Win32errNum, 86) << c.user;
        EXPECT_EQ(l->m_QVerrNum, 0) << c.user;
        EXPECT_STREQ(l->m_agentVersion.c_str(), "Unknown");
        // A refused login keeps 0xFFFFFFFF, which differs from the mode 0 of a user who logged in
        // without a database record.
        EXPECT_EQ(l->m_userMode, 0xFFFFFFFFu);
        EXPECT_EQ(tambLoginDone(), 0);
    }
    // Checked after the loop, so it covers all four cases: neither a connection nor a command was
    // made for any of them.
    EXPECT_EQ(agent_.Logins().size(), 0u);
    EXPECT_EQ(agent_.Commands().size(), 0u);
}

TEST_F(Login, AgentUserEqualToTheLoginUserIsAccepted) {
    agent_.AddRule("su*", UserRecord("admin", 0));
    // Naming the login user is not acting as somebody else. The name is passed on to the agent,
    // where it is empty if none was given.
    auto a = Run("admin", "Adm1n-pw", "admin");
    ASSERT_NE(AsLogin(a), nullptr);
    EXPECT_EQ(a->m_ok, 1);
    ASSERT_EQ(agent_.Logins().size(), 1u);
    EXPECT_STREQ(agent_.Logins()[0].id.agentUser, "admin");
}

TEST_F(Login, FailedConnectionOrReadIsTheAnswerAndNoAdministrator) {
    agent_.SetLogin(FakeAgent::kRefuse);
    auto a = Run("admin", "Adm1n-pw");
    ASSERT_NE(a, nullptr);
    // The failure is a plain PAnswer with the connection's own number, not a login answer with 86.
    EXPECT_EQ(AsLogin(a), nullptr);
    EXPECT_EQ(a->m_ok, 0);
    EXPECT_EQ(a->m_QVerrNum, 10071);
    EXPECT_EQ(tambLoginDone(), 0);

    // The agent must accept again so that the login gets as far as the database read. The
    // connection now succeeds, but the administrator is still not recorded: that needs both steps.
    agent_.SetLogin(FakeAgent::kAccept);
    agent_.AddRule("su*", Refusal(9999, "admin"));
    auto b = Run("admin", "Adm1n-pw");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(AsLogin(b), nullptr);
    EXPECT_EQ(b->m_QVerrNum, 9999);
    EXPECT_EQ(tambLoginDone(), 0);
}

TEST_F(Login, DaemonCheckComesFirstAndIsThrown) {
    vesksfr_SetBackend(NoDaemon);
    PCmdLogin cmd;
    cmd.m_userName = "admin";
    // Wrong on purpose: if the password were checked first, the answer would be 86. 0xE00E with a
    // Win32 number of 0 shows that the daemon check came before it.
    cmd.m_password = "wrong";
    try {
        // Deletes an answer that is returned against expectation; a thrown one belongs to the
        // catch block.
        delete cmd.Execute();
        FAIL() << "no answer thrown";
    } catch (PAnswer* thrown) {
        EXPECT_EQ(thrown->m_ok, 0);
        EXPECT_EQ(thrown->m_Win32errNum, 0);
        EXPECT_EQ(thrown->m_QVerrNum, 0xE00E);
        delete thrown;
    }
    EXPECT_EQ(agent_.Logins().size(), 0u);
}

TEST_F(Login, SecondLoginReplacesTheFirstAndAFailedOneClearsTheRecord) {
    agent_.AddRule("su*", UserRecord("admin", 0));
    EXPECT_EQ(Run("admin", "Adm1n-pw")->m_ok, 1);
    EXPECT_EQ(Run("shauser", "sha-pw")->m_ok, 1);
    EXPECT_STREQ(tambLoginUser(), "shauser");
    // Two logins at the agent show that the second one connected anew and did not reuse the first
    // connection.
    ASSERT_EQ(agent_.Logins().size(), 2u);
    EXPECT_STREQ(agent_.Logins()[1].id.admin, "shauser");
    // The wrong password does not leave shauser recorded from the login before; after a failure
    // nobody is logged in.
    EXPECT_EQ(Run("shauser", "bad")->m_ok, 0);
    EXPECT_EQ(tambLoginDone(), 0);
}

TEST_F(Login, NoPasswordHashOrSaltInTheDebugLog) {
    TempDir dir("vesk-login-log-");
    std::string base = dir.path + "/tamb.log";
    PKGLOGdebug logObject; // the first instance opens all 32 channels
    ASSERT_EQ(PKGLOGdebug::pldOpen(base.c_str(), PLD_MODE600 | PLD_NOPID), 1);
    ASSERT_EQ(PKGLOGdebug::pldSetChannels("=0-31"), 1);
    agent_.AddRule("su*", UserRecord("shauser", 0));
    EXPECT_EQ(Run("shauser", "sha-pw")->m_ok, 1);
    EXPECT_EQ(Run("shauser", "Wr0ngSecret")->m_ok, 0);
    // Closed before reading, so that the file holds everything the two logins logged.
    PKGLOGdebug::pldClose();
    std::ifstream f(base);
    std::stringstream s;
    s << f.rdbuf();
    std::string log = s.str();
    // These two finds prove that the login did write to the log. With an empty log the searches
    // for secrets below would pass without testing anything.
    EXPECT_NE(log.find("PCmdLogin::Execute() -- "), std::string::npos);
    EXPECT_NE(log.find("m_userName shauser"), std::string::npos);
    EXPECT_EQ(log.find("sha-pw"), std::string::npos);
    EXPECT_EQ(log.find("Wr0ngSecret"), std::string::npos);
    std::unique_ptr<char, decltype(&free)> stored(get_shadow_passwd("shauser"), &free);
    ASSERT_NE(stored, nullptr);
    std::string hash = stored.get();
    // Cuts at the last $: a stored $6$salt$hash leaves $6$salt. Finding this in the log would
    // reveal the salt alone as well as the whole stored text, which begins with it.
    std::string salt = hash.substr(0, hash.rfind('$'));
    EXPECT_EQ(log.find(salt), std::string::npos);
}

// ---- class list, class map, logout ----

namespace {
class Session : public ::testing::Test {
protected:
    void SetUp() override {
        TheAgentComm.m_connected = 0;
        // Connects directly, without a password check, so these tests need no NSS accounts. A
        // failed connection ends the set-up and the test body does not run.
        ASSERT_EQ(TheAgentComm.Connect("admin", ""), nullptr);
    }
    FakeAgent agent_;
    ScopedFakeAgentLink link_{&agent_};
};

FakeReply Classes(const std::vector<std::string>& names) {
    FakeReply r;
    for (const std::string& n : names) {
        FakeEntry e;
        e.cls = n;
        // A class list entry carries the class alone, without an object name.
        e.hasName = false;
        r.entries.push_back(e);
    }
    return r;
}
} // namespace

TEST_F(Session, ClassListKeepsTheAgentsOrderAndHidesInternalClasses) {
    agent_.SetDefault(Classes({"USER", "UACC", "FILE", "VESK", "GROUP", "UDP", "TERMINAL", "GAPPL", "APPL",
                               "AUTHHOST", "GAUTHHOST", "PWPOLICY", "LOGININFO", "SUDO", "HOST"}));
    PCmdListClasses cmd;
    std::unique_ptr<PAnswer> a(cmd.Execute());
    ASSERT_TRUE(a->IsKindOf(&PAnswerClassList::fakeTypeInfo));
    auto* l = static_cast<PAnswerClassList*>(a.get());
    EXPECT_EQ(l->m_ok, 1);
    std::vector<std::pair<std::string, int>> got;
    for (POSITION p = l->m_classes.GetHeadPosition(); p;) {
        PClassInfo* c = l->m_classes.GetNext(p);
        got.push_back({c->m_name.c_str(), c->m_defaultObject});
    }
    // Fifteen classes go in and six come out in the agent's order. The number beside each is
    // m_defaultObject: 1 for FILE, TERMINAL and SUDO, 0 for USER, GROUP and HOST.
    std::vector<std::pair<std::string, int>> want = {{"USER", 0},     {"FILE", 1}, {"GROUP", 0},
                                                     {"TERMINAL", 1}, {"SUDO", 1}, {"HOST", 0}};
    EXPECT_EQ(got, want);
    ASSERT_EQ(agent_.Commands().size(), 1u);
    EXPECT_EQ(agent_.Commands()[0].text, "f  *");
    EXPECT_EQ(agent_.Commands()[0].op, 0x20);
}

TEST_F(Session, ClassListFailures) {
    agent_.SetDefault(Refusal(9999, "x"));
    PCmdListClasses cmd;
    std::unique_ptr<PAnswer> a(cmd.Execute());
    EXPECT_EQ(a->m_ok, 0);
    EXPECT_EQ(a->m_QVerrNum, 9999);

    // A successful reply without entries is not taken as an empty list: it trips an internal
    // check, whose answer is thrown, while the refusal above was returned.
    agent_.SetDefault(FakeReply{});
    try {
        delete cmd.Execute();
        FAIL() << "an empty class list passed the check";
    } catch (PAnswer* thrown) {
        EXPECT_EQ(thrown->m_Win32errNum, 1208);
        ASSERT_FALSE(thrown->m_errorParam.IsEmpty());
        // The failed condition is part of the message text, so changing its wording in the code
        // breaks this test.
        EXPECT_NE(std::string(thrown->m_errorParam.GetHead().c_str()).find("nelem != 0"), std::string::npos);
        delete thrown;
    }
}

TEST(SessionEnd, MapClassIsAcceptedAndLogoutEndsGracefully) {
    PCmdMapClass map;
    std::unique_ptr<PAnswer> m(map.Execute());
    EXPECT_EQ(m->m_ok, 1);
    // The value is static and outlives the test. Starting from 0 shows that logout itself sets the
    // 2, and the last line puts 0 back for later tests.
    TAMBserverControl::pscVTermType = 0;
    PCmdLogout out;
    std::unique_ptr<PAnswer> a(out.Execute());
    EXPECT_EQ(a->m_ok, 1);
    EXPECT_EQ(a->m_Win32errNum, 0);
    EXPECT_EQ(a->m_QVerrNum, 0);
    EXPECT_EQ(TAMBserverControl::pscVTermType, 2);
    TAMBserverControl::pscVTermType = 0;
}
