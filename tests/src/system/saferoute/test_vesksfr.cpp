/*
 * Checks the client side of the kernel channel calls against a fake peer on a Unix socket, or
 * against a backend function that records the request. The Kchan fixture starts the peer and
 * publishes its path in VESK_KCHAN_SOCKET; tests set the peer's behaviour and then compare the
 * code returned by the veadmapi_ calls. Socket path, backend and blocking interval are
 * process-wide, so whoever changes one puts it back.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "fakekchan.h"
#include "vesksfr.h"

namespace {

// Gives each test its own temporary directory and running peer, so socket paths do not collide.
class Kchan : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so this must be a writable array.
        char d[] = "/tmp/vesk_kchan_XXXXXX";
        dir_ = mkdtemp(d);
        path_ = dir_ + "/k.sock";
        ASSERT_TRUE(peer_.Start(path_));
        setenv("VESK_KCHAN_SOCKET", path_.c_str(), 1);
    }
    void TearDown() override {
        peer_.Stop();
        unsetenv("VESK_KCHAN_SOCKET");
        // Restores the value that OversizedRequestRefused expects.
        vesksfr_SetBlockingInterval(10);
        rmdir(dir_.c_str());
    }
    std::string dir_, path_;
    FakeKchan peer_;
};

// The backend is a plain function without a context argument, so the captured request is kept in
// globals.
int g_sub, g_len;
int32_t g_req[3];
int capture(int sub, const void* req, int reqLen, void* reply, int* replyLen) {
    g_sub = sub;
    g_len = reqLen;
    // Copies 12 bytes whatever reqLen says, so it suits only requests of at least three words.
    std::memcpy(g_req, req, sizeof g_req);
    std::memset(reply, 0, static_cast<size_t>(*replyLen));
    return 0; // the reply length stays 2048
}

void on_alarm(int) {}

} // namespace

// A missing channel must give a code other than VESKSFR_E_EAGAIN, so callers can tell the two
// apart.
TEST(KchanDefault, ChannelAbsentCountsAsRunning) {
    unsetenv("VESK_KCHAN_SOCKET");
    char name[256];
    int rc = veadmapi_WhoAmI(nullptr, nullptr, name, nullptr);
    EXPECT_EQ(rc, VESKSFR_E_OTHER);
    EXPECT_NE(rc, VESKSFR_E_EAGAIN);
}

TEST(KchanDefault, RequestLayout) {
    vesksfr_SetBackend(capture);
    EXPECT_EQ(veadmapi_WhoAmI(nullptr, nullptr, nullptr, nullptr), 0);
    vesksfr_SetBackend(nullptr);
    EXPECT_EQ(g_sub, 1);
    // Three 4-byte words: code 772, the caller's process id and 2.
    EXPECT_EQ(g_len, 12);
    EXPECT_EQ(g_req[0], 772);
    EXPECT_EQ(g_req[1], static_cast<int32_t>(getpid()));
    EXPECT_EQ(g_req[2], 2);
}

TEST_F(Kchan, IdentityReply) {
    peer_.Set(FakeKchan::kReply, 0, "daemonuser");
    int32_t a = 0, b = 0;
    int16_t s = 0;
    char name[256] = "";
    EXPECT_EQ(veadmapi_WhoAmI(&a, &b, name, &s), 0);
    EXPECT_EQ(a, 1001);
    EXPECT_EQ(b, 1002);
    EXPECT_EQ(s, 7);
    EXPECT_STREQ(name, "daemonuser");
    EXPECT_EQ(peer_.LastCode(), 772);
    EXPECT_EQ(veadmapi_WhoAmI(nullptr, nullptr, nullptr, nullptr), 0); // null outputs are skipped
}

// Channel errors map to their own codes, with ENOENT falling into the general one, while a
// non-zero status inside a reply is passed through unchanged.
TEST_F(Kchan, OutcomeTable) {
    struct {
        FakeKchan::Mode mode;
        int value;
        int expected;
    } cases[] = {
        {FakeKchan::kErrno, EAGAIN, VESKSFR_E_EAGAIN},
        {FakeKchan::kErrno, EPERM, VESKSFR_E_EPERM},
        {FakeKchan::kErrno, EPIPE, VESKSFR_E_EPIPE},
        {FakeKchan::kErrno, EFAULT, VESKSFR_E_EFAULT},
        {FakeKchan::kErrno, E2BIG, VESKSFR_E_E2BIG},
        {FakeKchan::kErrno, EINTR, VESKSFR_E_EINTR},
        {FakeKchan::kErrno, ENOENT, VESKSFR_E_OTHER},
        {FakeKchan::kShort, 1024, VEADMAPI_E_SHORT},
        {FakeKchan::kReply, 33, 33}, // the reply's own non-zero status
    };
    for (auto& c : cases) {
        peer_.Set(c.mode, c.value);
        char name[256];
        EXPECT_EQ(veadmapi_WhoAmI(nullptr, nullptr, name, nullptr), c.expected) << c.value;
    }
    int16_t s = 0;
    peer_.Set(FakeKchan::kReply, 0);
    EXPECT_EQ(veadmapi_WhoIs("joe", &s), 0);
    EXPECT_EQ(peer_.LastCode(), 4868);
}

TEST_F(Kchan, BlockedCallIsAbandonedByTheAlarm) {
    peer_.Set(FakeKchan::kBlock);
    // One second keeps the test short.
    vesksfr_SetBlockingInterval(1);
    struct sigaction mine, before, after;
    std::memset(&mine, 0, sizeof mine);
    mine.sa_handler = on_alarm;
    sigaction(SIGALRM, &mine, &before);
    sigset_t block, maskBefore, maskAfter;
    sigemptyset(&block);
    sigaddset(&block, SIGALRM);
    sigprocmask(SIG_BLOCK, &block, &maskBefore); // the call unblocks it for itself
    alarm(100);                                  // a pending alarm is cancelled
    EXPECT_EQ(veadmapi_WhoAmI(nullptr, nullptr, nullptr, nullptr), VESKSFR_E_TIMEOUT);
    // alarm(0) returns the seconds left on a pending alarm, so 0 proves that neither the
    // 100-second alarm nor the call's own is still running.
    EXPECT_EQ(alarm(0), 0u);
    // Puts the old handler back and fetches the current one in the same step, which shows that the
    // call restored on_alarm.
    sigaction(SIGALRM, &before, &after);
    EXPECT_EQ(after.sa_handler, on_alarm);
    sigprocmask(SIG_SETMASK, nullptr, &maskAfter);
    EXPECT_TRUE(sigismember(&maskAfter, SIGALRM));
    sigprocmask(SIG_SETMASK, &maskBefore, nullptr);
    // The channel works again afterwards.
    peer_.Set(FakeKchan::kReply, 0);
    EXPECT_EQ(veadmapi_WhoAmI(nullptr, nullptr, nullptr, nullptr), 0);
}

// Without a channel the answer would be VESKSFR_E_OTHER, so the size is judged before connecting.
TEST(KchanArgs, OversizedRequestRefused) {
    char big[8200] = {0};
    char reply[2048];
    int len = sizeof reply;
    EXPECT_EQ(vesksfr_SendBuffer(772, big, sizeof big, reply, &len), VESKSFR_E_E2BIG);
    EXPECT_EQ(vesksfr_GetBlockingInterval(), 10);
}
