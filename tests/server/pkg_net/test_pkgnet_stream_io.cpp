// Reading and writing on a connected stream endpoint over real loopback TCP:
// what one receive brings beyond the caller's count is kept and handed over
// first, nothing is lost, doubled or kept past a close, the trace lines stay
// those of one receive, and a long request of a client that coalesces small
// sends is acknowledged at once.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pkgnet.h"
#include "pkgnetcots.h"
#include "pkgnetsock.h"
#include "server/pkg_net/nettestutil.h"
#include "vwire.h"

namespace {

// The accepted end of a loopback connection adopted as the server adopts
// its client's connection, and the plain client end.
struct Adopted {
    int client = -1;
    PKGNETbEndpSOCK* ep = nullptr;
    Adopted() {
        uint16_t port = 0;
        int lfd = nettest::tcpListener(&port);
        if (lfd < 0)
            return;
        client = nettest::tcpConnect(port);
        int served = accept(lfd, nullptr, nullptr);
        close(lfd);
        if (client < 0 || served < 0) {
            if (served >= 0)
                close(served);
            return;
        }
        timeval tv{10, 0};
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(served, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        PKGNETrawSOCK raw;
        ep = static_cast<PKGNETbEndpSOCK*>(raw.pnrsNewEndpoint(served));
    }
    ~Adopted() {
        delete ep;
        if (client >= 0)
            close(client);
    }
    // Bytes that have arrived and that no receive has taken yet.
    int queued() const {
        int n = -1;
        return ioctl(ep->pnepSocket, FIONREAD, &n) == 0 ? n : -1;
    }
};

std::string pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    std::mt19937 rng(seed);
    for (auto& c : s)
        c = static_cast<char>(rng());
    return s;
}

bool sendAll(int fd, const char* p, size_t n) {
    return vwire_WriteFull(fd, p, n) == static_cast<ssize_t>(n);
}

bool recvAll(int fd, char* p, size_t n) {
    return vwire_ReadFull(fd, p, n) == static_cast<ssize_t>(n);
}

// Waits until the endpoint's socket holds at least n unread bytes.
bool waitQueued(const Adopted& a, int n) {
    for (int i = 0; i < 2000 && a.queued() < n; ++i)
        usleep(1000);
    return a.queued() >= n;
}

} // namespace

TEST(StreamRead, OneReceiveServesTheNextReadsAndNothingIsLost) {
    Adopted a;
    ASSERT_NE(a.ep, nullptr);
    const std::string sent = pattern(3000, 1);
    ASSERT_TRUE(sendAll(a.client, sent.data(), sent.size()));
    ASSERT_TRUE(waitQueued(a, 3000));

    std::vector<char> buf(4000);
    ASSERT_EQ(a.ep->pnepRead(buf.data(), 6), 6);
    EXPECT_EQ(a.queued(), 0); // the one receive took all that had arrived
    EXPECT_EQ(std::string(buf.data(), 6), sent.substr(0, 6));

    // The client is gone: what was kept is still handed over, and a read
    // asking for more than is kept gets what is kept without waiting.
    shutdown(a.client, SHUT_WR);
    ASSERT_EQ(a.ep->pnepRead(buf.data(), 1012), 1012);
    EXPECT_EQ(std::string(buf.data(), 1012), sent.substr(6, 1012));
    ASSERT_EQ(a.ep->pnepRead(buf.data(), 4000), 1982);
    EXPECT_EQ(std::string(buf.data(), 1982), sent.substr(1018));
    EXPECT_EQ(a.ep->pnepRead(buf.data(), 10), 0); // then the end of the stream
}

TEST(StreamRead, ReadsOfAnySizeReassembleTheStream) {
    // Sizes at, below and above the largest read that is served from a
    // receive of its own, and a peer writing pieces of many sizes.
    for (unsigned seed : {2u, 3u, 4u}) {
        Adopted a;
        ASSERT_NE(a.ep, nullptr);
        const std::string sent = pattern(300000, seed);
        std::thread writer([&] {
            std::mt19937 rng(seed);
            size_t pos = 0;
            while (pos < sent.size()) {
                size_t n = std::min<size_t>(1 + rng() % 5000, sent.size() - pos);
                if (!sendAll(a.client, sent.data() + pos, n))
                    break;
                pos += n;
            }
            shutdown(a.client, SHUT_WR);
        });
        std::mt19937 rng(seed * 7);
        const int sizes[] = {
            1, 6, 1012, PKGNETcotsEndpSOCK::kReadAheadSize - 1, PKGNETcotsEndpSOCK::kReadAheadSize, 40000};
        std::string got;
        std::vector<char> buf(40000);
        for (;;) {
            const int max = sizes[rng() % (sizeof sizes / sizeof sizes[0])];
            const int n = a.ep->pnepRead(buf.data(), max);
            ASSERT_GE(n, 0) << seed;
            ASSERT_LE(n, max) << seed;
            if (n == 0)
                break;
            got.append(buf.data(), static_cast<size_t>(n));
        }
        writer.join();
        EXPECT_EQ(got.size(), sent.size()) << seed;
        EXPECT_TRUE(got == sent) << seed;
    }
}

TEST(StreamRead, TraceLinesAreThoseOfOneReceiveOfTheCount) {
    Adopted a;
    ASSERT_NE(a.ep, nullptr);
    ASSERT_TRUE(sendAll(a.client, "0123456789abcdef", 16));
    ASSERT_TRUE(waitQueued(a, 16));
    std::ostringstream os;
    PKGNETbNetPack::pnDebugP = &os;
    char buf[32];
    const int first = a.ep->pnepRead(buf, 6);
    const int second = a.ep->pnepRead(buf, 32);
    PKGNETbNetPack::pnDebugP = nullptr;
    EXPECT_EQ(first, 6);
    EXPECT_EQ(second, 10);
    const std::string log = os.str();
    const size_t a1 = log.find("Read max of 6 bytes"), a2 = log.find("...read 6 bytes");
    const size_t b1 = log.find("Read max of 32 bytes"), b2 = log.find("...read 10 bytes");
    ASSERT_NE(a1, std::string::npos) << log;
    ASSERT_NE(a2, std::string::npos) << log;
    ASSERT_NE(b1, std::string::npos) << log;
    ASSERT_NE(b2, std::string::npos) << log;
    EXPECT_LT(a1, a2);
    EXPECT_LT(a2, b1);
    EXPECT_LT(b1, b2);
}

TEST(StreamRead, KeptBytesDoNotOutliveTheDescriptor) {
    for (bool graceful : {false, true}) {
        Adopted a;
        ASSERT_NE(a.ep, nullptr);
        ASSERT_TRUE(sendAll(a.client, "abcdefghij", 10));
        ASSERT_TRUE(waitQueued(a, 10));
        char buf[16];
        ASSERT_EQ(a.ep->pnepRead(buf, 4), 4);
        if (graceful)
            a.ep->pnepClose();
        else
            a.ep->pnepCloseAbrupt();
        EXPECT_EQ(a.ep->pnepRead(buf, 16), -1) << graceful;
        EXPECT_EQ(a.ep->pnErrCode, PKGNETerrCode::SYSTEM) << graceful;
    }
}

// A client with the coalescing of small sends on sends each request as three
// parcel-sized writes: the second and third wait until the first is
// acknowledged. After a few exchanges the connection acknowledges lazily,
// and without an acknowledgement at once each such request would wait for
// the delayed one (40 ms at least).
TEST(StreamRead, LongRequestsOfACoalescingClientAreNotHeldBack) {
    Adopted a;
    ASSERT_NE(a.ep, nullptr);
    int off = 0;
    setsockopt(a.client, IPPROTO_TCP, TCP_NODELAY, &off, sizeof off);
    const std::string parcel = pattern(1018, 5);
    const std::string answer(52, 'A');
    std::thread server([&] {
        std::vector<char> buf(4096);
        for (;;) {
            size_t want = 3 * parcel.size(), got = 0;
            while (got < want) {
                const int n = a.ep->pnepRead(buf.data(), static_cast<int>(want - got));
                if (n <= 0)
                    return;
                got += static_cast<size_t>(n);
            }
            if (a.ep->pnepWrite(answer.data(), static_cast<int>(answer.size())) != 52)
                return;
        }
    });
    auto exchange = [&] {
        char buf[52];
        for (int i = 0; i < 3; ++i)
            if (!sendAll(a.client, parcel.data(), parcel.size()))
                return false;
        return recvAll(a.client, buf, sizeof buf);
    };
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(exchange());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(exchange());
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    shutdown(a.client, SHUT_WR);
    server.join();
    EXPECT_LT(ms, 400) << "20 exchanges took " << ms << " ms";
}

namespace {

// Reads what the peer has until it ends its side or `n` bytes came.
std::string readUpTo(int fd, size_t n) {
    std::string got;
    char buf[4096];
    while (got.size() < n) {
        ssize_t k = recv(fd, buf, std::min(sizeof buf, n - got.size()), 0);
        if (k <= 0)
            break;
        got.append(buf, static_cast<size_t>(k));
    }
    return got;
}

int hintedWrite(PKGNETbEndpSOCK* ep, const std::string& s) {
    ep->pnepMoreFollows = 1;
    return ep->pnepWrite(s.data(), static_cast<int>(s.size()));
}

} // namespace

TEST(StreamWrite, HintedWritesGoOutWithTheFirstWriteWithoutTheHint) {
    Adopted a;
    ASSERT_NE(a.ep, nullptr);
    std::ostringstream os;
    PKGNETbNetPack::pnDebugP = &os;
    EXPECT_EQ(hintedWrite(a.ep, "abc"), 3);
    EXPECT_EQ(hintedWrite(a.ep, "defg"), 4);
    EXPECT_EQ(a.ep->pnepMoreFollows, 0); // the hint was for one write only
    usleep(20000);
    int queued = -1;
    ASSERT_EQ(ioctl(a.client, FIONREAD, &queued), 0);
    EXPECT_EQ(queued, 0); // nothing has been sent yet
    EXPECT_EQ(a.ep->pnepWrite("hi", 2), 2);
    PKGNETbNetPack::pnDebugP = nullptr;
    EXPECT_EQ(readUpTo(a.client, 9), "abcdefghi");
    const std::string log = os.str();
    const size_t w1 = log.find("Write 3 bytes"), w2 = log.find("Write 4 bytes"),
                 w3 = log.find("Write 2 bytes");
    ASSERT_NE(w1, std::string::npos) << log;
    ASSERT_NE(w2, std::string::npos) << log;
    ASSERT_NE(w3, std::string::npos) << log;
    EXPECT_LT(w1, w2);
    EXPECT_LT(w2, w3);
}

// Runs that outgrow what is held, writes too big to hold, and the
// non-blocking mode, where nothing is held: every byte arrives, in order.
TEST(StreamWrite, LongRunsArriveWholeAndInOrder) {
    const struct {
        const char* name;
        std::vector<size_t> hinted;
        size_t last;
        bool blocking;
    } cases[] = {
        {"forty parcels", std::vector<size_t>(40, 1018), 500, true},
        {"a piece too big to hold between small ones", {1018, 40000, 1018}, 1018, true},
        {"the end of a run too big to join what is held", {30000}, 5000, true},
        {"non-blocking mode", std::vector<size_t>(20, 1018), 100, false},
    };
    const unsigned int saved = PKGNETbNetPack::pnPkgOptions;
    for (const auto& c : cases) {
        Adopted a;
        ASSERT_NE(a.ep, nullptr);
        size_t total = c.last;
        for (size_t n : c.hinted)
            total += n;
        const std::string sent = pattern(total, 9);
        std::string got;
        std::thread reader([&] { got = readUpTo(a.client, total); });
        if (!c.blocking)
            PKGNETbNetPack::pnPkgOptions = saved & ~PKGNET_OPT_BLOCKING;
        size_t pos = 0;
        bool ok = true;
        for (size_t n : c.hinted) {
            // A non-blocking send may take part of a piece; the rest follows.
            for (size_t done = 0; ok && done < n;) {
                a.ep->pnepMoreFollows = 1;
                const int k = a.ep->pnepWrite(sent.data() + pos + done, static_cast<int>(n - done));
                if (k < 0 && errno == EAGAIN) {
                    usleep(1000);
                    continue;
                }
                ok = k > 0;
                done += k > 0 ? static_cast<size_t>(k) : 0;
            }
            pos += n;
        }
        for (size_t done = 0; ok && done < c.last;) {
            const int k = a.ep->pnepWrite(sent.data() + pos + done, static_cast<int>(c.last - done));
            if (k < 0 && errno == EAGAIN) {
                usleep(1000);
                continue;
            }
            ok = k > 0;
            done += k > 0 ? static_cast<size_t>(k) : 0;
        }
        PKGNETbNetPack::pnPkgOptions = saved;
        reader.join();
        EXPECT_TRUE(ok) << c.name;
        EXPECT_EQ(got.size(), total) << c.name;
        EXPECT_TRUE(got == sent) << c.name;
    }
}

TEST(StreamWrite, AFailedSendFailsTheWriteThatEndsTheRun) {
    Adopted a;
    ASSERT_NE(a.ep, nullptr);
    // The client resets the connection.
    struct linger lg = {1, 0};
    setsockopt(a.client, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    close(a.client);
    a.client = -1;
    usleep(20000);
    EXPECT_EQ(hintedWrite(a.ep, "held"), 4);
    EXPECT_EQ(a.ep->pnepWrite("end", 3), -1);
    EXPECT_NE(a.ep->pnErrCode, PKGNETerrCode::NONE);
    // Nothing is left held for a later write.
    EXPECT_EQ(a.ep->pnepWrite("x", 1), -1);
}

TEST(StreamWrite, AGracefulCloseSendsHeldBytesAnAbruptOneDropsThem) {
    for (bool graceful : {true, false}) {
        Adopted a;
        ASSERT_NE(a.ep, nullptr);
        EXPECT_EQ(hintedWrite(a.ep, "xyz"), 3);
        if (graceful)
            a.ep->pnepClose();
        else
            a.ep->pnepCloseAbrupt();
        EXPECT_EQ(readUpTo(a.client, 10), graceful ? "xyz" : "") << graceful;
    }
}
