// The transport endpoint over a real TCP connection on 127.0.0.1, and the
// address conversions.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "TPIPendpPKGNET.h"
#include "pkgnet.h"
#include "pkgnetsock.h"
#include "support/LoopbackPair.h"
#include "support/NullNetEndpoint.h"

namespace {
// A connected pair of TCP sockets on the loopback: first is ours to wrap,
// second is the peer.
bool tcpPair(int& a, int& b) {
    if (!LoopbackTcpPair(a, b))
        return false;
    // The peer gives up a receive after ten seconds, so lost bytes make a test fail instead of
    // hanging it.
    timeval tv{10, 0};
    ::setsockopt(b, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return true;
}

struct Wrapped {
    int peer = -1;
    TPIPendpPKGNET* ep = nullptr;
    // On failure ep stays null and the constructor returns quietly, so each test asserts on ep
    // before using it.
    Wrapped() {
        int fd = -1;
        if (!tcpPair(fd, peer))
            return;
        PKGNETrawSOCK raw;
        PKGNETbEndpoint* net = raw.pnrsNewEndpoint(fd);
        // No endpoint took over the socket, so it is closed here. After success only ep is
        // deleted, and the network endpoint is left to it.
        if (net == nullptr) {
            ::close(fd);
            return;
        }
        ep = new TPIPendpPKGNET(net);
    }
    ~Wrapped() {
        delete ep;
        if (peer >= 0)
            ::close(peer);
    }
};

// A network endpoint that takes at most five bytes a write and records the
// hint each write found.
class ShortWriteEndpoint : public NullNetEndpoint {
public:
    std::vector<int> hints;
    std::string written;
    int pnepWrite(const void* buffer, int length) override {
        // The hint is recorded and then cleared, so it covers one write only and the caller has to
        // set it again for the next.
        hints.push_back(pnepMoreFollows);
        pnepMoreFollows = 0;
        const int n = length < 5 ? length : 5;
        written.append(static_cast<const char*>(buffer), static_cast<size_t>(n));
        return n;
    }
};
} // namespace

TEST(TpipEndpPkgnet, RawReadCollectsTheWholeCount) {
    Wrapped w;
    ASSERT_NE(w.ep, nullptr);
    std::thread t([&] {
        ::send(w.peer, "ab", 2, 0);
        // The pause makes it likely that the first receive sees only two bytes, so the raw read
        // has to go on until it has six.
        usleep(20000);
        ::send(w.peer, "cdef", 4, 0);
    });
    char buf[6];
    EXPECT_EQ(w.ep->tpeRawRead(buf, 6), 6);
    t.join();
    EXPECT_EQ(std::string(buf, 6), "abcdef");
    EXPECT_EQ(w.ep->tpeRawRead(buf, 0), 0);
}

TEST(TpipEndpPkgnet, RawReadAtEndOfStream) {
    Wrapped w;
    ASSERT_NE(w.ep, nullptr);
    ::send(w.peer, "xyz", 3, 0);
    ::shutdown(w.peer, SHUT_WR);
    char buf[6];
    // The stream ending early is not an error: the three bytes that came are returned, and the
    // next read gives 0.
    EXPECT_EQ(w.ep->tpeRawRead(buf, 6), 3);
    EXPECT_EQ(w.ep->tpeRawRead(buf, 6), 0);
}

TEST(TpipEndpPkgnet, RawWriteSendsEverything) {
    Wrapped w;
    ASSERT_NE(w.ep, nullptr);
    // Four mebibytes are more than the socket buffers normally hold, so the write can finish only
    // while the reader thread drains the other side.
    std::vector<char> big(4 << 20, 'q');
    size_t got = 0;
    std::thread reader([&] {
        char buf[65536];
        for (;;) {
            ssize_t n = ::recv(w.peer, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
            // The connection stays open after the write, so without this check recv would wait for
            // its timeout instead of seeing an end of stream.
            if (got == big.size())
                break;
        }
    });
    EXPECT_EQ(w.ep->tpeRawWrite(big.data(), static_cast<int>(big.size())), static_cast<int>(big.size()));
    reader.join();
    EXPECT_EQ(got, big.size());
}

TEST(TpipEndpPkgnet, RawWriteToAClosedPeerFails) {
    Wrapped w;
    ASSERT_NE(w.ep, nullptr);
    ::close(w.peer);
    // Marks the socket as closed, so the destructor does not close a descriptor number that may
    // since have been reused.
    w.peer = -1;
    std::vector<char> data(1 << 16, 'z');
    int r = 0;
    // The first write after the close can still succeed, because the kernel accepts the bytes
    // before the peer's reset arrives. The loop goes on until a write fails.
    for (int i = 0; i < 50 && r >= 0; ++i)
        r = w.ep->tpeRawWrite(data.data(), static_cast<int>(data.size()));
    EXPECT_EQ(r, -1);
    EXPECT_EQ(w.ep->tpErrCode, TPIPerrCode::NETWORK);
}

// The parcel writer's hint goes with every send of its raw write, a short
// send's continuation included, and is gone after it.
TEST(TpipEndpPkgnet, RawWritePassesTheMoreHintToEverySend) {
    auto* net = new ShortWriteEndpoint;
    TPIPendpPKGNET ep(net);
    ep.tpeMoreFollows = 1;
    EXPECT_EQ(ep.tpeRawWrite("abcdefghijkl", 12), 12);
    // Twelve bytes go out as 5, 5 and 2, and each of the three writes must find the hint set
    // although it was set just once above.
    EXPECT_EQ(net->hints, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(ep.tpeMoreFollows, 0);
    EXPECT_EQ(ep.tpeRawWrite("mnopqr", 6), 6);
    // Without the hint, six bytes go out as 5 and 1, adding two zeros.
    EXPECT_EQ(net->hints, (std::vector<int>{1, 1, 1, 0, 0}));
    EXPECT_EQ(net->written, "abcdefghijklmnopqr");
}

TEST(TpipAddrTools, BytesToAddress) {
    TPIPpkgnetTools tools;
    // The kind byte 2, four address bytes and a big-endian port: 0x1F40 is 8000.
    const unsigned char stream7[7] = {2, 127, 0, 0, 1, 0x1F, 0x40};
    PKGNETbAddress* a = tools.tptNewAddrToPKGNET(stream7, 7);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->pnaAddrType, PKGNET_ADDR_IP_TCP);
    delete a;

    const unsigned char stream8[8] = {2, 127, 0, 0, 1, 0x1F, 0x40, 0};
    // Kind 5 holds two strings, each behind a two-byte length: 1 + 2 + 2 + 2 + 3 = 10 bytes for
    // lengths 2 and 3. The entries with 9 and 11 bytes miss that by one.
    struct {
        const char* name;
        std::vector<unsigned char> bytes;
        TPIPerrCode code;
    } cases[] = {
        {"empty", {}, TPIPerrCode::CORRUPT},
        {"kind 2 with 8 bytes", {stream8, stream8 + 8}, TPIPerrCode::CORRUPT},
        {"kind 5 one byte short", {5, 0, 2, 'a', 'b', 0, 3, 'c', 'd'}, TPIPerrCode::CORRUPT},
        {"kind 5 one byte over", {5, 0, 2, 'a', 'b', 0, 3, 'c', 'd', 'e', 'f'}, TPIPerrCode::CORRUPT},
        {"kind 3", {3, 1, 2, 3, 4, 5, 6}, TPIPerrCode::UNSUP},
    };
    for (const auto& c : cases) {
        // A new object for each case keeps an earlier error code from passing for this one's.
        TPIPpkgnetTools t;
        EXPECT_EQ(t.tptNewAddrToPKGNET(c.bytes.data(), static_cast<unsigned>(c.bytes.size())), nullptr)
            << c.name;
        EXPECT_EQ(t.tpErrCode, c.code) << c.name;
    }
    // Exactly 2 + 3 bytes parse; no factory here makes such an address.
    TPIPpkgnetTools t5;
    const unsigned char kind5[10] = {5, 0, 2, 'a', 'b', 0, 3, 'c', 'd', 'e'};
    PKGNETbAddress* b = t5.tptNewAddrToPKGNET(kind5, 10);
    // Only the parsing is judged, so b may be null, which delete accepts.
    EXPECT_NE(t5.tpErrCode, TPIPerrCode::CORRUPT);
    delete b;
}

TEST(TpipAddrTools, IpAddressDoesNotConvertToBytes) {
    TPIPpkgnetTools tools;
    PKGNETpkgControl pc;
    PKGNETbAddress* a = pc.pnpcNewAddr("IP_TCP'127.0.0.1'7000'");
    ASSERT_NE(a, nullptr);
    unsigned int size = 0;
    // The text form builds an address object, but this direction has no byte form for an IP
    // address and reports UNSUP.
    EXPECT_EQ(tools.tptNewAddrToTPIP(a, &size), nullptr);
    EXPECT_EQ(tools.tpErrCode, TPIPerrCode::UNSUP);
    delete a;
}
