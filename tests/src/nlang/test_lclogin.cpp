/*
 * Runs the client login against an agent on loopback port 8891 and checks both the result codes
 * and what the agent received. The Login fixture prepares the network, home directory, scrambler
 * and identity record; a test that needs a peer starts FakeAgent, or RawAgent when exact bytes
 * matter, before it connects. The last test drives FakeAgent through the multi-target calls, which
 * keep their own target list instead of using t_. Target text splitting and password hashing are
 * tested without an agent.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cctype>
#include <crypt.h>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "agenttestenv.h"
#include "cypher.h"
#include "fakeagent.h"
#include "lclogin.h"
#include "testscramble.h"
#include "wirebytes.h"

namespace {

class Login : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(EnterPrivateNet()) << "network namespaces are needed for the agent's fixed port";
        home_ = MakeVeskHome(true);
        ASSERT_EQ(cypher_Init(0), 0);
        comm_InitPackage(nullptr, cypher_scramble, nullptr, cypher_unscramble);
        std::memset(&t_, 0, sizeof t_);
        // Zero would be a real descriptor number, and TearDown disconnects t_ even in tests that
        // never connected it.
        t_.ch.sock = -1;
        std::memset(&id_, 0, sizeof id_);
        std::strcpy(id_.program, "velang");
        std::strcpy(id_.admin, "admin");
        std::strcpy(id_.host, "testhost");
        id_.pid = 4242;
    }
    void TearDown() override {
        lc_DisconnectFromHost(&t_);
        agent_.Stop();
        cypher_ShutDown();
        RemoveDir(home_);
        unsetenv("__VESK__");
        veskini_ResetForTests(nullptr, nullptr);
    }
    std::string home_;
    FakeAgent agent_;
    LC_TARGET t_;
    LC_CLIENT_ID id_;
};

// A listener on the agent's port that hands out its accepted connection.
struct RawAgent {
    int l = -1;
    RawAgent() {
        l = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(8891);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Listening starts in the constructor, so a client can connect before the peer thread
        // reaches accept. On failure l goes back to -1, which the test asserts on.
        if (bind(l, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(l, 1) != 0) {
            close(l);
            l = -1;
        }
    }
    ~RawAgent() {
        if (l >= 0)
            close(l);
    }
};

// Collects up to n bytes, since one recv may give fewer. It stops at a close or an error and
// returns what came, so a short message shows up as a failed comparison.
std::string read_n(int fd, size_t n) {
    std::string s(n, '\0');
    size_t got = 0;
    while (got < n) {
        ssize_t r = recv(fd, &s[got], n - got, 0);
        if (r <= 0)
            break;
        got += static_cast<size_t>(r);
    }
    s.resize(got);
    return s;
}

} // namespace

TEST_F(Login, AcceptedWithoutVersion) {
    ASSERT_TRUE(agent_.Start(8891));
    EXPECT_EQ(lc_ConnectToHost("localhost", &t_, &id_), 0);
    EXPECT_STREQ(t_.agentVersion, "");
    ASSERT_TRUE(agent_.WaitLogins(1, 5000));
    FakeLogin l = agent_.Logins()[0];
    EXPECT_TRUE(l.scrambled);
    EXPECT_EQ(l.length, 1036u);
    EXPECT_STREQ(l.id.program, "velang");
    EXPECT_STREQ(l.id.admin, "admin");
    EXPECT_STREQ(l.id.agentUser, "");
    EXPECT_EQ(l.id.pid, 4242);
    EXPECT_EQ(id_.pid, 4242); // the caller's record keeps host order
}

TEST_F(Login, AcceptedWithVersionAndTargetUser) {
    agent_.SetLogin(FakeAgent::kVersion, "2.3 (Jun 10 1998)");
    ASSERT_TRUE(agent_.Start(8891));
    EXPECT_EQ(lc_ConnectToHost("root@localhost", &t_, &id_), 0);
    EXPECT_STREQ(t_.agentVersion, "2.3 (Jun 10 1998)");
    EXPECT_STREQ(t_.user, "root");
    ASSERT_TRUE(agent_.WaitLogins(1, 5000));
    EXPECT_STREQ(agent_.Logins()[0].id.agentUser, "root");
}

TEST_F(Login, RefusedIsAFailedExchange) {
    agent_.SetLogin(FakeAgent::kRefuse);
    ASSERT_TRUE(agent_.Start(8891));
    // The return value is the same as with no agent at all; only status tells that the connection
    // was made and the exchange failed.
    EXPECT_EQ(lc_ConnectToHost("localhost", &t_, &id_), LC_E_CONNECT);
    EXPECT_EQ(t_.status, LC_E_EXCHANGE);
}

TEST_F(Login, NoAgentIsAFailedConnect) {
    EXPECT_EQ(lc_ConnectToHost("localhost", &t_, &id_), LC_E_CONNECT);
    EXPECT_EQ(t_.status, LC_E_CONNECT);
}

TEST_F(Login, IdentityRecordBytesAndReplyInTwoChunksRefused) {
    RawAgent raw;
    ASSERT_GE(raw.l, 0);
    std::string header, payload;
    // Between here and the join only EXPECT is used: an ASSERT would return with the thread still
    // joinable, which ends the process. The thread writes header and payload, so they are read
    // only after the join.
    std::thread peer([&] {
        int c = accept(raw.l, nullptr, nullptr);
        header = read_n(c, 24);
        payload = read_n(c, 1040);
        // First chunk of a reply that announces one entry and sends none.
        Wire w;
        w.i32(0).i32(0).u32(0).u32(1);
        char* out = nullptr;
        int outLen = 0;
        tscr_scramble(0, w.b.data(), static_cast<int>(w.b.size()), &out, &outLen);
        char h[25];
        std::snprintf(h, sizeof h, "PKGP0100%08x00010000", outLen);
        send(c, h, 24, MSG_NOSIGNAL);
        send(c, out, static_cast<size_t>(outLen), MSG_NOSIGNAL);
        std::free(out);
        close(c);
    });
    // The longer testhost from SetUp is cleared first: myhost and its NUL cover only 7 of its 8
    // characters, and the last t could go out at offset 135 of the record.
    std::memset(id_.host, 0, sizeof id_.host);
    std::strcpy(id_.host, "myhost");
    EXPECT_EQ(lc_ConnectToHost("ops@localhost", &t_, &id_), LC_E_CONNECT);
    EXPECT_EQ(t_.status, LC_E_EXCHANGE);
    peer.join();
    EXPECT_EQ(header, "PKGP0100000004100001"
                      "0000"); // 1036 bytes + the scrambler's 4
    char* plain = nullptr;
    int plainLen = 0;
    ASSERT_EQ(tscr_unscramble(0, payload.data(), static_cast<int>(payload.size()), &plain, &plainLen), 0);
    ASSERT_EQ(plainLen, 1036);
    std::string rec(plain, 1036);
    std::free(plain);
    // All bytes start as zero, so the comparison also demands that the space after each text and
    // the fields not filled in go out as zero.
    std::string expected(1036, '\0');
    expected.replace(32, 6, "velang");
    expected.replace(64, 5, "admin");
    expected.replace(128, 6, "myhost");
    expected.replace(384, 3, "ops");
    expected[512] = 0;
    expected[513] = 0;
    expected[514] = 0x10; // 4242 = 0x1092, big-endian
    expected[515] = static_cast<char>(0x92);
    EXPECT_EQ(rec, expected);
}

TEST(TargetText, Splitting) {
    LC_TARGET t{};
    char* host = nullptr;
    EXPECT_EQ(lc_PrsHostStr("localhost", &host, &t), 0);
    EXPECT_STREQ(host, "localhost");
    EXPECT_EQ(t.user, nullptr);
    EXPECT_EQ(lc_PrsHostStr("root@localhost", &host, &t), 0);
    EXPECT_STREQ(t.user, "root");
    EXPECT_STREQ(t.host, "localhost");
    // An empty host part stands for localhost. t is reused from the call before, so user changes
    // from root to joe.
    EXPECT_EQ(lc_PrsHostStr("joe@", &host, &t), 0);
    EXPECT_STREQ(t.user, "joe");
    EXPECT_STREQ(host, "localhost");
    std::free(t.user);
    std::free(t.host);
}

TEST(PwCrypt, FreshSaltOfThePreferredMethod) {
    const char* r1 = pw_crypt("s3cret");
    ASSERT_NE(r1, nullptr);
    // Copied at once, in case the second call reuses the buffer r1 points to. The check below
    // works because crypt marks a failure with a string that starts with a star.
    std::string a = r1;
    EXPECT_NE(a[0], '*');
    const char* r2 = pw_crypt("s3cret");
    ASSERT_NE(r2, nullptr);
    std::string b = r2;
    EXPECT_NE(a, b); // a new salt every time
    struct crypt_data cd;
    std::memset(&cd, 0, sizeof cd);
    // The full hash serves as the setting: crypt_r takes the method and salt from its front, so
    // the right password gives the same string.
    EXPECT_EQ(std::string(crypt_r("s3cret", a.c_str(), &cd)), a); // the hash verifies
    std::memset(&cd, 0, sizeof cd);
    EXPECT_NE(std::string(crypt_r("other", a.c_str(), &cd)), a);
    EXPECT_EQ(pw_crypt(nullptr), nullptr);
}

TEST(PwCrypt, RandomStringIsAlphanumeric) {
    char buf[8];
    EXPECT_EQ(adm_RandomString(buf, 6), 0);
    EXPECT_EQ(std::strlen(buf), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(buf[i])));
}

TEST(ErrorStack, StubsRecordNothing) {
    EXPECT_EQ(le_InitErr(), 0);
    EXPECT_EQ(le_SetStep(200), 200);
    EXPECT_EQ(le_MajErr(10071), 10071);
}

TEST_F(Login, MultiTargetExecution) {
    FakeReply r;
    FakeEntry e;
    e.cls = "USER";
    e.name = "joe";
    ExLOGINFO li{};
    std::snprintf(li.text1, sizeof li.text1, "tty1");
    li.str1 = const_cast<char*>("from");
    li.str2 = nullptr;
    e.props.push_back(FakeProp::Records("LOGINFO", 34, &li, sizeof li, 1));
    r.entries.push_back(e);
    agent_.AddRule("su *", r);
    ASSERT_TRUE(agent_.Start(8891));
    lng_SetModule("velang");
    lc_init_id("admin");
    const char* hosts[] = {"localhost", nullptr};
    EXPECT_EQ(lc_SetHosts(hosts), 0);
    // arr is taken before the command runs and the results are read through it afterwards, so it
    // has to refer to the live target list.
    LC_TARGET* arr = nullptr;
    int count = 0;
    lc_rmt_GetTrgtsInfo(&arr, &count);
    ASSERT_EQ(count, 1);
    CLI_CMD c{};
    c.op = 1;
    c.target = 1;
    std::strcpy(c.className, "USER");
    char obj[] = "joe";
    char* objs[] = {obj};
    c.nObjs = 1;
    c.objs = objs;
    c.text = const_cast<char*>("su joe");
    c.interp = const_cast<char*>("velang");
    CLI_CMD* cmds[] = {&c};
    CLI_PARSE_TREE tree = {1, cmds};
    EXPECT_EQ(lc_rmt_exec(&tree, nullptr, 0), 0);
    ASSERT_EQ(arr[0].qi.size, 1u);
    ASSERT_EQ(arr[0].qi.pEnt[0].nProps, 1u);
    auto* got = static_cast<ExLOGINFO*>(arr[0].qi.pEnt[0].pProps[0].pPVList[0]);
    EXPECT_STREQ(got->text1, "tty1");
    EXPECT_STREQ(got->str1, "from");
    EXPECT_EQ(got->str2, nullptr);
    // Index 0 is the only target, so its removal leaves the list empty and the next run is
    // refused.
    EXPECT_EQ(lc_rmt_RemoveTrgt(0), 0);
    EXPECT_EQ(lc_rmt_exec(&tree, nullptr, 0), LC_E_NOTARGET);
    lc_rmt_TerminateHosts();
}
