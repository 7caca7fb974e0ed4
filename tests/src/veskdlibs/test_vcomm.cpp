/*
 * Checks the framed message channel and the scrambler over local sockets, within one process. A
 * frame is a 24-byte text header (magic, version, eight hex digits of length, four of flags, four
 * of type) followed by the payload. To pin down the wire format itself, the tests write raw bytes
 * for the receiver or read back the raw bytes a send produced. Hooks and time limits belong to the
 * package and not to a channel, so the fixture resets them between tests. The scrambler tests
 * build a product home instead and remove it at their end.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "agenttestenv.h"
#include "cypher.h"
#include "testscramble.h"
#include "vcomm.h"

namespace {

// A channel over one end of a socket pair; the test plays the peer on the other.
struct Pair {
    int peer = -1;
    // The socket starts at -1, so when socketpair fails the destructor has nothing to close and
    // channel calls answer COMM_E_BADARG.
    COMM_CHANNEL ch{-1, 1, 0, 0, 0};
    Pair() {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0) {
            ch.sock = sv[0];
            peer = sv[1];
        }
    }
    ~Pair() {
        if (ch.sock >= 0)
            close(ch.sock);
        if (peer >= 0)
            close(peer);
    }
    // A failed ASSERT here leaves only Put, not the calling test. An empty string passes, since
    // writing 0 bytes returns 0.
    void Put(const std::string& bytes) {
        ASSERT_EQ(write(peer, bytes.data(), bytes.size()), (ssize_t)bytes.size());
    }
    // Bytes already put stay readable at the channel's end, followed by end of file. Resetting to
    // -1 keeps the destructor from closing a descriptor number that may since have been reused.
    void ClosePeer() {
        close(peer);
        peer = -1;
    }
    // Drains what is queued without waiting, so "" means nothing was sent even while the channel
    // is still open. Call it after the send has returned.
    std::string Take() {
        std::string all;
        char buf[4096];
        for (;;) {
            ssize_t r = recv(peer, buf, sizeof buf, MSG_DONTWAIT);
            if (r <= 0)
                break;
            all.append(buf, static_cast<size_t>(r));
        }
        return all;
    }
};

class Channel : public ::testing::Test {
protected:
    // Four null hooks mean plain frames; a test that wants scrambling installs its own hooks
    // afterwards.
    void SetUp() override { comm_InitPackage(nullptr, nullptr, nullptr, nullptr); }
    void TearDown() override {
        comm_InitPackage(nullptr, nullptr, nullptr, nullptr);
        comm_SetTimeout(0, 0, 0);
    }
};

// These two adapt the test scrambler to the hook signature; the scrambled form it makes is a
// 4-byte tag followed by as many bytes as the input.
int hook_scramble(int key, char* in, int len, char** out, int* outLen) {
    return tscr_scramble(key, in, len, out, outLen);
}
int hook_unscramble(int key, char* in, int len, char** out, int* outLen) {
    return tscr_unscramble(key, in, len, out, outLen);
}

} // namespace

TEST_F(Channel, PlainHeaderBytes) {
    Pair p;
    std::string payload(0x1a, 'q');
    ASSERT_EQ(comm_SendToSocket(&p.ch, 0, 1, payload.data(), static_cast<int>(payload.size())), 0);
    // No scramble hook: flag bit 0 is cleared.
    EXPECT_EQ(p.Take(), std::string("PKGP") + "0100" + "0000001a" + "0000" + "0000" + payload);
}

TEST_F(Channel, ScrambledHeaderAndPayload) {
    comm_InitPackage(nullptr, hook_scramble, nullptr, hook_unscramble);
    Pair p;
    p.ch.frameFlags = 0x10; // OR-ed into the flags
    ASSERT_EQ(comm_SendToSocket(&p.ch, 0x2b, 1, "abc", 3), 0);
    std::string got = p.Take();
    // The length counts the scrambled payload, not the original: 4 bytes of tag plus 3 of "abc"
    // give 7.
    ASSERT_EQ(got.size(), 24u + 7u);
    // Read in fields: PKGP, 0100, 00000007, 0011, 002b. The flags are the caller's 1 OR-ed with
    // the channel's 0x10.
    EXPECT_EQ(got.substr(0, 24), "PKGP0100000000070011002b");
    EXPECT_EQ(got.substr(24, 4), "SCR1");
    // Byte 28 is the first one after the 24-byte header and the 4-byte tag, so it carries the 'a'.
    EXPECT_EQ(static_cast<unsigned char>(got[28]), static_cast<unsigned char>('a' ^ tscr_stream(0, 0)));
    // And back through the receiver.
    Pair q;
    q.Put(got);
    char* buf = nullptr;
    int len = 0, type = 0, flags = 0;
    ASSERT_EQ(comm_ReceiveFromSocket(&q.ch, &type, &flags, &buf, &len), 0);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), "abc");
    EXPECT_EQ(type, 0x2b);
    EXPECT_EQ(flags, 0x11);
    std::free(buf);
}

TEST_F(Channel, SendWithoutScramblerFailsAndWritesNothing) {
    // Unloads whatever an earlier test may have left loaded, so that the hook is sure to refuse.
    cypher_ShutDown();
    comm_InitPackage(nullptr, cypher_scramble, nullptr, cypher_unscramble);
    Pair p;
    // The hook's own error code comes back unchanged. Scrambling has to precede the first write,
    // or the peer would be left with a header and no payload.
    EXPECT_EQ(comm_SendToSocket(&p.ch, 0, 1, "abc", 3), CYPHER_E_NOTLOADED);
    EXPECT_EQ(p.Take(), "");
}

// Each row is a whole peer conversation: the bytes, then a close. In "short payload", for example,
// the length field 00000010 promises 16 bytes and only 4 follow. In "payload beyond the buffer",
// 000000c8 announces 200 bytes against a capacity of 100.
TEST_F(Channel, ReceiveTable) {
    struct Case {
        const char* what;
        std::string bytes;
        int capacity; // 0: let the channel allocate
        int expected;
    } cases[] = {
        {"closed before anything", "", 0, 0},
        {"bad magic", "PKGX0100000000000000000", 0, COMM_E_MAGIC},
        {"bad version", "PKGP0101", 0, COMM_E_VERSION},
        {"part of the magic, then closed", "PK", 0, 0}, // counts as closed: empty
        {"short header", "PKGP01000000", 0, COMM_E_RECV},
        {"length not hex", "PKGP01000000zz1a00000000", 0, COMM_E_RECV},
        {"short payload", "PKGP010000000010000000000123", 0, COMM_E_RECV},
        {"payload beyond the buffer", "PKGP0100000000c800000000" + std::string(200, 'x'), 100, COMM_E_TOOBIG},
        {"payload beyond the cap", "PKGP010001000001000000000", 0, COMM_E_TOOBIG},
        {"plain payload", "PKGP010000000004000000051234", 0, 0},
        {"plain payload in a buffer", "PKGP010000000004000000051234", 16, 0},
    };
    for (const Case& c : cases) {
        Pair p;
        p.Put(c.bytes);
        p.ClosePeer();
        char space[128];
        char* buf = c.capacity ? space : nullptr;
        // len goes in as the capacity and comes out as the payload length. The capacity, not the
        // 128 bytes of space, is the limit the channel knows.
        int len = c.capacity, type = -1, flags = -1;
        EXPECT_EQ(comm_ReceiveFromSocket(&p.ch, &type, &flags, &buf, &len), c.expected) << c.what;
        if (c.expected == 0) {
            // Picks the two rows that close before the magic is complete. They succeed with length
            // 0 and no buffer, which is how a caller recognises an orderly end.
            if (c.bytes.size() < 4) {
                EXPECT_EQ(len, 0);
                EXPECT_EQ(buf, nullptr);
            } else {
                EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), "1234");
                EXPECT_EQ(type, 5);
            }
        }
        // Only a buffer the channel allocated may be freed; space is on the stack. After a failure
        // buf is expected to be null or still valid to free.
        if (!c.capacity)
            std::free(buf);
    }
}

TEST_F(Channel, ScrambledReceiveThatDoesNotUnscrambleFails) {
    comm_InitPackage(nullptr, hook_scramble, nullptr, hook_unscramble);
    Pair p;
    p.Put("PKGP0100000000040001000012345"); // flag 1, but no tag
    char* buf = nullptr;
    int len = 0, type = 0;
    EXPECT_NE(comm_ReceiveFromSocket(&p.ch, &type, nullptr, &buf, &len), 0);
    // On failure the caller is left with no buffer to free.
    EXPECT_EQ(buf, nullptr);
}

TEST_F(Channel, BadArguments) {
    COMM_CHANNEL closed{-1, 1, 0, 0, 0};
    char* buf = nullptr;
    int len = 0, type = 0;
    EXPECT_EQ(comm_SendToSocket(nullptr, 0, 0, "x", 1), COMM_E_BADARG);
    EXPECT_EQ(comm_SendToSocket(&closed, 0, 0, "x", 1), COMM_E_BADARG);
    EXPECT_EQ(comm_SendToSocket(&closed, 0, 0, nullptr, 1), COMM_E_BADARG);
    EXPECT_EQ(comm_ReceiveFromSocket(&closed, &type, nullptr, &buf, &len), COMM_E_BADARG);
    EXPECT_EQ(comm_DisconnectSocket(nullptr), COMM_E_BADARG);
    // With port 0 and no service name there is nothing to connect to. An unknown name with port 0
    // gives COMM_E_SERVICE instead.
    COMM_ENDPOINT none = {"127.0.0.1", 0, nullptr, 0};
    EXPECT_EQ(comm_ConnectToServer(&none, 1, 0, 0, &closed), COMM_E_BADARG);
    uint16_t fl;
    EXPECT_EQ(comm_GetSocketFlags(&closed, &fl), COMM_E_BADARG);
}

TEST_F(Channel, SilentPeerHitsTheTimeLimit) {
    comm_SetTimeout(0, 1, 1);
    Pair p;
    // The peer stays open, so only the time limit can end the wait for the length field.
    p.Put("PKGP0100"); // then nothing
    char* buf = nullptr;
    int len = 0, type = 0;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(comm_ReceiveFromSocket(&p.ch, &type, nullptr, &buf, &len), COMM_E_RECV);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(s, 0.9);
    EXPECT_LT(s, 5.0);
}

// The fields arrive at about 0.4, 0.8, 1.2 seconds and so on, the last at 2.4. A limit of 1 second
// for the whole message ends the receive between the second and third field; a limit restarted at
// each field would let it succeed.
TEST_F(Channel, TrickledMessageHasOneTimeLimit) {
    // Each field of the header comes within the window, the whole message
    // does not: the message is one transfer.
    comm_SetTimeout(0, 1, 1);
    Pair p;
    int peer = p.peer;
    std::thread slow([peer] {
        for (const char* field : {"PKGP", "0100", "00000002", "0000", "0000", "ab"}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            if (send(peer, field, std::strlen(field), MSG_NOSIGNAL) < 0)
                return;
        }
    });
    char* buf = nullptr;
    int len = 0, type = 0;
    auto t0 = std::chrono::steady_clock::now();
    int rc = comm_ReceiveFromSocket(&p.ch, &type, nullptr, &buf, &len);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The time is taken before the join, which waits for the remaining sends. The join must come
    // before any return from the test, as destroying a joinable thread terminates the process, and
    // before p closes the descriptor the thread uses.
    slow.join();
    std::free(buf);
    EXPECT_EQ(rc, COMM_E_RECV);
    EXPECT_LT(s, 1.8);
}

TEST_F(Channel, DeadlineCutsTheTransfer) {
    // A channel deadline before the window's end ends the transfer there.
    comm_SetTimeout(0, 30, 30);
    Pair p;
    p.Put("PKGP0100");
    // The deadline is an absolute time in seconds on the clock of comm_Now, not a duration.
    p.ch.deadline = comm_Now() + 0.3;
    char* buf = nullptr;
    int len = 0, type = 0;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(comm_ReceiveFromSocket(&p.ch, &type, nullptr, &buf, &len), COMM_E_RECV);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(s, 2.0);
}

// By default such a write raises SIGPIPE, which would end the whole test program.
TEST_F(Channel, WriteToClosedPeerFailsWithoutSignal) {
    Pair p;
    p.ClosePeer();
    EXPECT_EQ(comm_SendToSocket(&p.ch, 0, 0, "abc", 3), COMM_E_SEND); // and the process lives on
}

TEST_F(Channel, ConnectFallsBackToTheDefaultPort) {
    // Binding to port 0 lets the system pick a free port, which getsockname then reads back.
    // Nobody calls accept: the kernel completes the connections into the backlog of 8, enough for
    // the three made here.
    int l = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(l, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(listen(l, 8), 0);
    socklen_t sl = sizeof sa;
    getsockname(l, reinterpret_cast<sockaddr*>(&sa), &sl);
    int port = ntohs(sa.sin_port);
    for (const char* host : {"127.0.0.1", "localhost"}) {
        // The service name is unknown, so the connect has to use the port given beside it.
        COMM_ENDPOINT ep = {host, port, "no-such-service-vesk", 0};
        COMM_CHANNEL ch{};
        ASSERT_EQ(comm_ConnectToServer(&ep, 1, 7, 3, &ch), 0) << host;
        // The agent socket is not handed on to programs the server starts.
        EXPECT_NE(fcntl(ch.sock, F_GETFD) & FD_CLOEXEC, 0) << host;
        EXPECT_EQ(ep.port, port);
        EXPECT_EQ(ch.key, 7);
        EXPECT_EQ(ch.frameFlags, 3);
        EXPECT_EQ(ch.blocking, 1);
        EXPECT_EQ(comm_DisconnectSocket(&ch), 0);
        // The reset to -1 makes later calls on this channel fail with COMM_E_BADARG rather than
        // reach a reused descriptor.
        EXPECT_EQ(ch.sock, -1);
    }
    // A non-blocking connect waits for the socket to become writable.
    COMM_ENDPOINT nb = {"127.0.0.1", port, nullptr, 0};
    COMM_CHANNEL nch{};
    ASSERT_EQ(comm_ConnectToServer(&nb, 0, 0, 0, &nch), 0);
    EXPECT_EQ(nch.blocking, 0);
    comm_DisconnectSocket(&nch);
    close(l);
    // A refused connect makes a non-blocking socket writable too, so writability alone must not
    // count as success.
    COMM_ENDPOINT nb2 = {"127.0.0.1", port, nullptr, 0};
    EXPECT_EQ(comm_ConnectToServer(&nb2, 0, 0, 0, &nch), COMM_E_CONNECT);
    // Nobody listens there any more.
    COMM_ENDPOINT ep = {"127.0.0.1", port, nullptr, 0};
    COMM_CHANNEL ch{};
    EXPECT_EQ(comm_ConnectToServer(&ep, 1, 0, 0, &ch), COMM_E_CONNECT);
    EXPECT_EQ(ch.sock, -1);
    COMM_ENDPOINT ep2 = {"127.0.0.1", 0, "no-such-service-vesk", 0};
    EXPECT_EQ(comm_ConnectToServer(&ep2, 1, 0, 0, &ch), COMM_E_SERVICE);
}

TEST(Scrambler, LoadsTheLibraryFromTheProductHome) {
    std::string home = MakeVeskHome(true);
    ASSERT_FALSE(home.empty());
    ASSERT_EQ(cypher_Init(0), 0);
    char* out = nullptr;
    int outLen = 0;
    char in[] = "hello";
    ASSERT_EQ(cypher_scramble(0, in, 5, &out, &outLen), 0);
    // 4 bytes of tag and the 5 of "hello"; the comparison below skips the tag.
    ASSERT_EQ(outLen, 9);
    EXPECT_NE(std::string(out + 4, 5), "hello");
    char* back = nullptr;
    int backLen = 0;
    ASSERT_EQ(cypher_unscramble(0, out, outLen, &back, &backLen), 0);
    EXPECT_EQ(std::string(back, static_cast<size_t>(backLen)), "hello");
    std::free(out);
    std::free(back);
    // Shut down while the home still exists; from here on the scrambler must refuse work instead
    // of using the unloaded library.
    cypher_ShutDown();
    EXPECT_EQ(cypher_scramble(0, in, 5, &out, &outLen), CYPHER_E_NOTLOADED);
    RemoveDir(home);
    unsetenv("__VESK__");
    veskini_ResetForTests(nullptr, nullptr);
}

TEST(Scrambler, MissingLibraryIsReported) {
    std::string home = MakeVeskHome(false);
    EXPECT_EQ(cypher_Init(0), CYPHER_E_LOAD);
    char* out = nullptr;
    int outLen = 0;
    char in[] = "x";
    // A failed load leaves the scrambler in the same refusing state as a shutdown, so a caller
    // that ignores the result of cypher_Init still gets an error and not unscrambled data.
    EXPECT_EQ(cypher_scramble(0, in, 1, &out, &outLen), CYPHER_E_NOTLOADED);
    RemoveDir(home);
    unsetenv("__VESK__");
    veskini_ResetForTests(nullptr, nullptr);
}
