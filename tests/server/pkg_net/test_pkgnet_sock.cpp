// Socket endpoints over real loopback sockets: stream and datagram endpoints,
// adoption of an open descriptor, error translation and printing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/tcp.h>

#include <cerrno>
#include <sstream>
#include <string>

#include "pkgnet.h"
#include "pkgnetclts.h"
#include "pkgnetcots.h"
#include "pkgnetip.h"
#include "server/pkg_net/nettestutil.h"

namespace {

using nettest::loopback;

// Sends the library's debug lines into a string for as long as the object lives. The stream
// pointer is a process-wide static and the destructor sets it to null, not to its former value, so
// two captures must not overlap: the end of the inner one would silence the outer. Text needed
// after the scope has to be copied out first.
struct DebugCapture {
    std::ostringstream os;
    DebugCapture() { PKGNETbNetPack::pnDebugP = &os; }
    ~DebugCapture() { PKGNETbNetPack::pnDebugP = nullptr; }
    bool has(const std::string& s) const { return os.str().find(s) != std::string::npos; }
};

// Turns text of the form type'host'port' into an address. The control object ends with this
// function while the address lives on, and the caller must delete it.
PKGNETbAddress* addr(const std::string& text) {
    PKGNETpkgControl pc;
    return pc.pnpcNewAddr(text.c_str());
}

// The address is deleted as soon as the endpoint exists, so an endpoint must not depend on the
// address object it came from. Null from either step reaches the caller as null. The cast holds
// only for address types whose endpoints are socket endpoints, as the IP ones used here are.
PKGNETbEndpSOCK* newEndpoint(const std::string& text) {
    PKGNETbAddress* a = addr(text);
    if (a == nullptr)
        return nullptr;
    PKGNETbEndpoint* ep = a->pnaNewEndpoint();
    delete a;
    return static_cast<PKGNETbEndpSOCK*>(ep);
}

// A listening stream endpoint on a fresh port of 127.0.0.1.
PKGNETbEndpSOCK* listeningEndpoint(uint16_t* port) {
    // Port 0 lets the system choose a free port, so tests do not compete for a fixed one.
    PKGNETbEndpSOCK* ep = newEndpoint("IP_TCP'127.0.0.1'0'");
    if (ep == nullptr)
        return nullptr;
    // This must be set before the open. With a pending count of 0 a stream open does not bind, and
    // there would be no port to hand back.
    ep->pnepPending = 1;
    if (!ep->pnepOpen()) {
        delete ep;
        return nullptr;
    }
    *port = ntohs(ep->pnepLocalAddr.sin_port);
    return ep;
}

// Takes one endpoint through its whole life: open, accept, refused calls, traffic both ways, end
// of stream and close. pnepAccept turns the listening endpoint itself into the connected one, so
// the local port stays the same while the remote address is filled in.
TEST(StreamEndpoint, OpenReportsTheBoundPortAndAccepts) {
    uint16_t port = 0;
    PKGNETbEndpSOCK* ep = listeningEndpoint(&port);
    ASSERT_NE(ep, nullptr);
    ASSERT_NE(port, 0);
    EXPECT_TRUE(ep->pnepConditions & PKGNET_COND_OPEN);
    EXPECT_FALSE(ep->pnepConditions & PKGNET_COND_CONNECTED);

    PKGNETbAddress* local = ep->pnepNewLocalInstance();
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(std::string(local->pnaPkgAddr(0)), "IP_TCP'127.0.0.1'" + std::to_string(port) + "'");
    delete local;

    int client = nettest::tcpConnect(port); // the endpoint listens already
    ASSERT_GE(client, 0);
    const uint16_t clientPort = nettest::localPort(client);
    // The kernel completes the handshake for a listening socket on its own. The client's connect
    // has therefore returned already, and a single thread can play both sides.
    ASSERT_EQ(ep->pnepAccept(), 1);
    EXPECT_EQ(ep->pnepConditions & (PKGNET_COND_OPEN | PKGNET_COND_CONNECTED | PKGNET_COND_COTS |
                                    PKGNET_COND_RELIABLE | PKGNET_COND_INTACT),
              PKGNET_COND_OPEN | PKGNET_COND_CONNECTED | PKGNET_COND_COTS | PKGNET_COND_RELIABLE |
                  PKGNET_COND_INTACT);
    EXPECT_EQ(ntohs(ep->pnepRemoteAddr.sin_port), clientPort);
    EXPECT_EQ(ntohs(ep->pnepLocalAddr.sin_port), port);

    // A second accept on the connected endpoint is out of order.
    EXPECT_EQ(ep->pnepAccept(), 0);
    EXPECT_EQ(ep->pnErrCode, PKGNETerrCode::ORDER);
    PKGNETbAddress* peer = addr("IP_TCP'127.0.0.1'1'");
    {
        DebugCapture dbg;
        // Nothing has to listen on port 1, because the endpoint's own state is the reason for the
        // refusal.
        EXPECT_EQ(ep->pnepConnect(peer), 0);
        EXPECT_TRUE(dbg.has("[NET] ...already connected\n"));
    }
    EXPECT_EQ(ep->pnErrCode, PKGNETerrCode::ORDER);
    delete peer;

    // Bytes both ways; a read returns 0 once the client has closed.
    ASSERT_EQ(ep->pnepWrite("hello", 5), 5);
    char buf[16];
    ASSERT_EQ(nettest::readExact(client, buf, 5, 2000), 5u);
    EXPECT_EQ(std::string(buf, 5), "hello");
    ASSERT_TRUE(nettest::writeAll(client, "abc", 3));
    ASSERT_TRUE(nettest::waitReadable(ep->pnepSocket, 2000));
    EXPECT_EQ(ep->pnepRead(buf, sizeof buf), 3);
    close(client);
    ASSERT_TRUE(nettest::waitReadable(ep->pnepSocket, 2000));
    EXPECT_EQ(ep->pnepRead(buf, sizeof buf), 0);
    // A read of 0 does not clear the connected condition. Callers have to act on the return value;
    // the condition goes only with the close below.
    EXPECT_TRUE(ep->pnepConditions & PKGNET_COND_CONNECTED);

    // A close keeps the last error code, so a caller can clean up first and still report why the
    // connection failed.
    const PKGNETerrCode before = ep->pnErrCode;
    ep->pnepClose();
    EXPECT_EQ(ep->pnErrCode, before);
    EXPECT_EQ(ep->pnepSocket, -1);
    EXPECT_FALSE(ep->pnepConditions & (PKGNET_COND_OPEN | PKGNET_COND_CONNECTED));
    EXPECT_EQ(ep->pnepLocalAddr.sin_family, 0);
    EXPECT_EQ(ep->pnepRemoteAddr.sin_family, 0);
    {
        DebugCapture dbg;
        // Closing an endpoint that has no descriptor is allowed, gracefully or abruptly. Each call
        // adds just its own line, with -1 as the descriptor, and no failure line from the system.
        ep->pnepClose();
        ep->pnepCloseAbrupt();
        EXPECT_EQ(dbg.os.str(), "[NET] Graceful network close of -1\n[NET] Abrupt network close of -1\n");
    }
    delete ep;
}

// Opening a stream endpoint that is to accept binds it at once, but the
// rest of the way is that of an accept: the open reports only the open, the
// accept takes the descriptor in (keep-alive, local address, listen) before
// it waits for the client.
TEST(StreamEndpoint, OpenBindsAndAcceptTakesTheDescriptorIn) {
    PKGNETbEndpSOCK* ep = newEndpoint("IP_TCP'127.0.0.1'0'");
    ASSERT_NE(ep, nullptr);
    ep->pnepPending = 1;
    std::string openLines;
    {
        DebugCapture dbg;
        ASSERT_EQ(ep->pnepOpen(), 1);
        openLines = dbg.os.str();
    }
    // Saved before the accept, because the lines expected from the accept name the listening
    // descriptor, while pnepSocket holds the accepted one afterwards.
    const std::string fd = std::to_string(ep->pnepSocket);
    EXPECT_EQ(openLines, "[NET] Open COTS endpoint for family 2...\n"
                         "[NET] ...endpoint is open on desc " +
                             fd + "\n");
    EXPECT_EQ(ep->pnepConditions, 0x63u); // COTS OPEN RELIABLE INTACT
    const uint16_t port = ntohs(ep->pnepLocalAddr.sin_port);
    ASSERT_NE(port, 0);

    int client = nettest::tcpConnect(port);
    ASSERT_GE(client, 0);
    std::string acceptLines;
    {
        DebugCapture dbg;
        ASSERT_EQ(ep->pnepAccept(), 1);
        acceptLines = dbg.os.str();
    }
    // Without close-on-exec a program started by the process would inherit the connection and keep
    // it open after the endpoint's own close.
    EXPECT_NE(fcntl(ep->pnepSocket, F_GETFD) & FD_CLOEXEC, 0); // the accepted descriptor
    const std::string p = std::to_string(port);
    EXPECT_EQ(acceptLines, "[NET] Accept a connection request (this endpoint)...\n"
                           "[NET] Setting data for descriptor " +
                               fd +
                               "\n"
                               "[NET] ...pending count is 1\n"
                               "[NET] ...endpoint is bound on desc " +
                               fd +
                               "\n"
                               "[NET] ...accept on address: [IP 127.0.0.1 (\"loopback\") TCP " +
                               p + "]\n");
    // 0x77 is the 0x63 from the open plus 0x14, the two bits for CONNECTED and KEEP-ALIVE.
    EXPECT_EQ(ep->pnepConditions, 0x77u); // COTS OPEN CONNECTED KEEP-ALIVE RELIABLE INTACT
    int keep = 0;
    socklen_t len = sizeof keep;
    // The kernel is asked directly, since the condition bit alone would not prove that the option
    // is set on the accepted descriptor.
    ASSERT_EQ(getsockopt(ep->pnepSocket, SOL_SOCKET, SO_KEEPALIVE, &keep, &len), 0);
    EXPECT_NE(keep, 0);
    close(client);
    delete ep;
}

// Makes calls in states that do not permit them: before the open, after an open with pending 0,
// and with a pending count set on an endpoint that should connect. A failing call returns its
// failure value and leaves the reason in pnErrCode, which the next failure overwrites, so the code
// is looked at right after the call.
TEST(StreamEndpoint, OrderChecks) {
    PKGNETbEndpSOCK* ep = newEndpoint("IP_TCP'127.0.0.1'0'");
    ASSERT_NE(ep, nullptr);
    {
        DebugCapture dbg;
        EXPECT_EQ(ep->pnepWrite("x", 1), -1);
        EXPECT_TRUE(dbg.has("[NET] ...not connected\n"));
    }
    EXPECT_EQ(ep->pnErrCode, PKGNETerrCode::ORDER);
    EXPECT_EQ(ep->pnepAccept(), 0);
    EXPECT_EQ(ep->pnErrCode, PKGNETerrCode::ORDER); // not open
    EXPECT_EQ(ep->pnepNewLocalInstance(), nullptr);
    EXPECT_EQ(ep->pnErrCode, PKGNETerrCode::ORDER);
    char buf[4];
    // An unopened endpoint answers a read with SYSTEM, whereas the write above is refused with
    // ORDER and a debug line of its own.
    EXPECT_EQ(ep->pnepRead(buf, 4), -1); // no descriptor
    EXPECT_EQ(ep->pnErrCode, PKGNETerrCode::SYSTEM);

    ASSERT_EQ(ep->pnepOpen(), 1); // pending 0: not bound yet
    EXPECT_EQ(ep->pnepOpen(), 0);
    EXPECT_EQ(ep->pnErrCode, PKGNETerrCode::ORDER);
    {
        DebugCapture dbg;
        EXPECT_EQ(ep->pnepAccept(), 0);
        EXPECT_TRUE(dbg.has("[NET] ...can't accept with 0 pending count\n"));
    }
    EXPECT_EQ(ep->pnErrCode, PKGNETerrCode::ORDER);
    PKGNETbAddress* local = ep->pnepNewLocalInstance();
    ASSERT_NE(local, nullptr);
    EXPECT_STREQ(local->pnaPkgAddr(0), "IP_TCP'0.0.0.0'0'");
    delete local;
    // Choosing a remote is for datagram endpoints; a stream endpoint answers UNAVAIL even when it
    // is open.
    EXPECT_EQ(ep->pnepRemote(nullptr), 0);
    EXPECT_EQ(ep->pnErrCode, PKGNETerrCode::UNAVAIL);
    EXPECT_EQ(ep->pnepNewRemoteInstance(), nullptr);
    EXPECT_EQ(ep->pnErrCode, PKGNETerrCode::ORDER);

    // Negative lengths never reach the socket layer.
    EXPECT_EQ(ep->pnepRead(buf, -1), -1);
    EXPECT_EQ(ep->pnErrCode, PKGNETerrCode::BAD_PARAM);

    // A pending count above 0 marks the endpoint as one that accepts, so a connect is out of
    // order. The count goes back to 0 below so that the next connect gets as far as the check of
    // the address type.
    ep->pnepPending = 1;
    PKGNETbAddress* peer = addr("IP_TCP'127.0.0.1'1'");
    EXPECT_EQ(ep->pnepConnect(peer), 0);
    EXPECT_EQ(ep->pnErrCode, PKGNETerrCode::ORDER);
    ep->pnepPending = 0;
    PKGNETbAddress* udp = addr("IP_UDP'127.0.0.1'1'");
    // An address of another transport is refused with BAD_PARAM.
    EXPECT_EQ(ep->pnepConnect(udp), 0);
    EXPECT_EQ(ep->pnErrCode, PKGNETerrCode::BAD_PARAM);
    delete udp;
    delete peer;
    delete ep;
}

TEST(StreamEndpoint, AcceptBindsWhenOpenedWithoutPending) {
    // The open will not bind here, so no system-chosen port could be read from the endpoint before
    // the accept. The port has to be known beforehand.
    const uint16_t port = nettest::freeTcpPort();
    PKGNETbEndpSOCK* ep = newEndpoint("IP_TCP'127.0.0.1'" + std::to_string(port) + "'");
    ASSERT_NE(ep, nullptr);
    ASSERT_EQ(ep->pnepOpen(), 1);
    // Raising the count only after the open leaves the bind to the accept.
    ep->pnepPending = 1;
    int client = -1;
    // Connect from a second socket once the accept listens: use a
    // non-blocking accept loop so that every wait stays bounded.
    PKGNETbNetPack::pnPkgOptions = 2; // non-blocking
    // This call binds and listens before it finds nobody waiting. WOULD_BLOCK leaves the endpoint
    // open and listening, which is why the client can connect next and a later accept can pick it
    // up.
    EXPECT_EQ(ep->pnepAccept(), 0);
    EXPECT_EQ(ep->pnErrCode, PKGNETerrCode::WOULD_BLOCK); // bound, listening, nobody there
    EXPECT_TRUE(ep->pnepConditions & PKGNET_COND_OPEN);
    client = nettest::tcpConnect(port);
    ASSERT_GE(client, 0);
    int ok = 0;
    // At most 200 tries with pauses of 5 ms, about one second in all.
    for (int i = 0; i < 200 && !ok; ++i) {
        ok = ep->pnepAccept();
        if (!ok)
            usleep(5000);
    }
    // The options apply to all endpoints of the process, so blocking mode is restored before the
    // results are judged.
    PKGNETbNetPack::pnPkgOptions = 3;
    EXPECT_EQ(ok, 1);
    EXPECT_TRUE(ep->pnepConditions & PKGNET_COND_CONNECTED);
    close(client);
    delete ep;
}

// A taken port shows up at whichever call does the bind: the open when the pending count is set
// first, the accept when it is set later. Either way the error is BAD_ADDR, the descriptor is
// given up and the open condition is cleared, so the endpoint does not look usable.
TEST(StreamEndpoint, PortInUse) {
    uint16_t port = 0;
    int holder = nettest::tcpListener(&port);
    ASSERT_GE(holder, 0);
    const std::string text = "IP_TCP'127.0.0.1'" + std::to_string(port) + "'";

    PKGNETbEndpSOCK* ep = newEndpoint(text);
    ep->pnepPending = 1;
    EXPECT_EQ(ep->pnepOpen(), 0);
    EXPECT_EQ(ep->pnErrCode, PKGNETerrCode::BAD_ADDR);
    EXPECT_EQ(ep->pnepSocket, -1);
    EXPECT_FALSE(ep->pnepConditions & PKGNET_COND_OPEN);
    delete ep;

    ep = newEndpoint(text);
    // This open succeeds although the port is taken, because with pending 0 it does not bind yet.
    ASSERT_EQ(ep->pnepOpen(), 1);
    ep->pnepPending = 1;
    EXPECT_EQ(ep->pnepAccept(), 0);
    EXPECT_EQ(ep->pnErrCode, PKGNETerrCode::BAD_ADDR);
    EXPECT_EQ(ep->pnepSocket, -1);
    EXPECT_FALSE(ep->pnepConditions & PKGNET_COND_OPEN);
    delete ep;
    close(holder);
}

TEST(StreamEndpoint, RestartedServerRebindsAtOnce) {
    uint16_t port = 0;
    PKGNETbEndpSOCK* ep = listeningEndpoint(&port);
    ASSERT_NE(ep, nullptr);
    int client = nettest::tcpConnect(port);
    ASSERT_GE(client, 0);
    ASSERT_EQ(ep->pnepAccept(), 1);
    ep->pnepClose(); // the server side closes first: its port sits in TIME_WAIT
    delete ep;
    close(client);

    PKGNETbEndpSOCK* again = newEndpoint("IP_TCP'127.0.0.1'" + std::to_string(port) + "'");
    again->pnepPending = 1;
    // Linux refuses a plain bind to a port in TIME_WAIT with EADDRINUSE. The open passes only if
    // the endpoint asks for address reuse before it binds; without that a restarted server would
    // have to wait.
    EXPECT_EQ(again->pnepOpen(), 1) << again->pnErrString();
    delete again;
}

TEST(StreamEndpoint, ConnectAndErrors) {
    uint16_t port = 0;
    PKGNETbEndpSOCK* server = listeningEndpoint(&port);
    ASSERT_NE(server, nullptr);
    PKGNETbEndpSOCK* client = newEndpoint("IP_TCP'0.0.0.0'0'");
    ASSERT_EQ(client->pnepOpen(), 1);
    PKGNETbAddress* peer = addr("IP_TCP'127.0.0.1'" + std::to_string(port) + "'");
    ASSERT_EQ(client->pnepConnect(peer), 1);
    EXPECT_TRUE(client->pnepConditions & PKGNET_COND_CONNECTED);
    EXPECT_TRUE(client->pnepConditions & PKGNET_COND_KEEPALIVE);
    ASSERT_EQ(server->pnepAccept(), 1);

    // Reset by the peer: the read reports a dropped connection.
    server->pnepCloseAbrupt();
    // A reset makes the socket readable too, so the wait ends and the read that follows meets the
    // error instead of blocking.
    ASSERT_TRUE(nettest::waitReadable(client->pnepSocket, 2000));
    char buf[8];
    EXPECT_EQ(client->pnepRead(buf, sizeof buf), -1);
    EXPECT_EQ(client->pnErrCode, PKGNETerrCode::CONN_DROP);

    // Writing to a peer that has gone fails; the process is not killed by
    // SIGPIPE.
    int w = 0;
    // A write can succeed while the kernel has not yet noticed that the peer is gone, so up to 50
    // are tried; the first -1 ends the loop.
    for (int i = 0; i < 50 && w >= 0; ++i)
        w = client->pnepWrite("xxxxxxxx", 8);
    EXPECT_EQ(w, -1);
    EXPECT_NE(client->pnErrCode, PKGNETerrCode::NONE);
    delete client;
    delete server;
    delete peer;

    // A refused connection.
    const uint16_t closedPort = nettest::freeTcpPort();
    // A port with no listener on loopback answers with a reset at once, which connect reports as
    // ECONNREFUSED.
    PKGNETbEndpSOCK* c2 = newEndpoint("IP_TCP'0.0.0.0'0'");
    ASSERT_EQ(c2->pnepOpen(), 1);
    PKGNETbAddress* nobody = addr("IP_TCP'127.0.0.1'" + std::to_string(closedPort) + "'");
    DebugCapture dbg;
    EXPECT_EQ(c2->pnepConnect(nobody), 0);
    EXPECT_EQ(c2->pnErrCode, PKGNETerrCode::REFUSED);
    // The debug line carries the name of the failed call, the errno number and the system's text
    // for it, while callers see only the translated code.
    EXPECT_TRUE(dbg.has("[NET] ...'connect' failed, error " + std::to_string(ECONNREFUSED) + ", " +
                        std::strerror(ECONNREFUSED) + "\n"));
    delete nobody;
    delete c2;
}

TEST(StreamEndpoint, AcceptNewKeepsListening) {
    PKGNETbEndpSOCK* ep = newEndpoint("IP_TCP'127.0.0.1'0'");
    ep->pnepPending = 3; // room for two waiting clients
    ASSERT_EQ(ep->pnepOpen(), 1);
    const uint16_t port = ntohs(ep->pnepLocalAddr.sin_port);
    int c1 = nettest::tcpConnect(port);
    int c2 = nettest::tcpConnect(port);
    ASSERT_GE(c1, 0);
    ASSERT_GE(c2, 0);
    // Unlike pnepAccept, this call puts the connection into a separate endpoint, which the caller
    // must delete. The listener stays open and unconnected, ready for the next client.
    PKGNETbEndpoint* n1 = ep->pnepAcceptNew();
    ASSERT_NE(n1, nullptr);
    PKGNETbEndpoint* n2 = ep->pnepAcceptNew();
    ASSERT_NE(n2, nullptr);
    // Every descriptor is close-on-exec: the listener and the accepted ones.
    for (PKGNETbEndpoint* e : {static_cast<PKGNETbEndpoint*>(ep), n1, n2})
        EXPECT_NE(fcntl(static_cast<PKGNETbEndpSOCK*>(e)->pnepSocket, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_TRUE(n1->pnepConditions & PKGNET_COND_CONNECTED);
    EXPECT_FALSE(ep->pnepConditions & PKGNET_COND_CONNECTED);
    // Written through the second endpoint and read on the second client: connections are handed
    // out in the order they arrived.
    EXPECT_EQ(n2->pnepWrite("z", 1), 1);
    char b;
    EXPECT_EQ(nettest::readExact(c2, &b, 1, 2000), 1u);
    delete n1;
    delete n2;
    close(c1);
    close(c2);
    delete ep;
}

// Every connected stream descriptor sends small writes at once (no waiting
// for the peer's acknowledgement of the last one): the accepted one, the one
// of a new endpoint, an adopted one and a connecting one. The client's own
// socket is left as it was.
TEST(StreamEndpoint, ConnectedDescriptorsSendAtOnce) {
    // True only if the option can be read and is set; a failed getsockopt counts as not set.
    auto noDelay = [](int fd) {
        int v = -1;
        socklen_t l = sizeof v;
        return getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &v, &l) == 0 && v != 0;
    };
    uint16_t port = 0;
    PKGNETbEndpSOCK* server = listeningEndpoint(&port);
    ASSERT_NE(server, nullptr);
    PKGNETbEndpSOCK* client = newEndpoint("IP_TCP'0.0.0.0'0'");
    ASSERT_EQ(client->pnepOpen(), 1);
    PKGNETbAddress* peer = addr("IP_TCP'127.0.0.1'" + std::to_string(port) + "'");
    ASSERT_EQ(client->pnepConnect(peer), 1);
    delete peer;
    ASSERT_EQ(server->pnepAccept(), 1);
    EXPECT_TRUE(noDelay(server->pnepSocket));
    EXPECT_TRUE(noDelay(client->pnepSocket));
    delete client;
    delete server;

    PKGNETbEndpSOCK* lst = newEndpoint("IP_TCP'127.0.0.1'0'");
    lst->pnepPending = 2;
    ASSERT_EQ(lst->pnepOpen(), 1);
    int c1 = nettest::tcpConnect(ntohs(lst->pnepLocalAddr.sin_port));
    ASSERT_GE(c1, 0);
    PKGNETbEndpoint* n1 = lst->pnepAcceptNew();
    ASSERT_NE(n1, nullptr);
    EXPECT_TRUE(noDelay(static_cast<PKGNETbEndpSOCK*>(n1)->pnepSocket));
    // The plain client socket shows that the option is off by default, so the positive checks come
    // from the endpoint's own doing.
    EXPECT_FALSE(noDelay(c1));
    delete n1;
    close(c1);
    delete lst;

    int lfd = nettest::tcpListener(&port);
    int c2 = nettest::tcpConnect(port);
    int served = accept(lfd, nullptr, nullptr);
    ASSERT_GE(served, 0);
    ASSERT_FALSE(noDelay(served));
    PKGNETrawSOCK raw;
    PKGNETbEndpoint* adopted = raw.pnrsNewEndpoint(served);
    // Adoption works on the descriptor itself, so the change is visible through the old number.
    // From here on it belongs to the endpoint, and the test does not close it.
    ASSERT_NE(adopted, nullptr);
    EXPECT_TRUE(noDelay(served));
    delete adopted;
    close(c2);
    close(lfd);
}

TEST(StreamEndpoint, Backlog) {
    PKGNETbEndpSOCK* ep = newEndpoint("IP_TCP'127.0.0.1'0'");
    ep->pnepPending = 5;
    ASSERT_EQ(ep->pnepOpen(), 1);
    // Linux reports the backlog of a listening socket as tcpi_sacked.
    struct tcp_info info;
    socklen_t len = sizeof info;
    std::memset(&info, 0, sizeof info);
    ASSERT_EQ(getsockopt(ep->pnepSocket, IPPROTO_TCP, TCP_INFO, &info, &len), 0);
    // The backlog is one less than the pending count: 5 gives 4. By the same rule a count of 1
    // gives 0, for which Linux still queues one connection, enough for the tests that serve a
    // single client.
    EXPECT_EQ(info.tcpi_sacked, 4u);
    delete ep;
}

TEST(SocketBase, KeysEncryptionAndBuffer) {
    PKGNETbEndpSOCK* ep = newEndpoint("IP_TCP'127.0.0.1'0'");
    // Key type 0 and encryption 0 ask for nothing and succeed. Other values are refused, with
    // BAD_TYPE for the key and NOT_IMPL for the encryption, so a caller is never led to believe
    // that data is protected.
    EXPECT_EQ(ep->pnepSetKey(0, nullptr, 0), 1);
    EXPECT_EQ(ep->pnepSetKey(1, "k", 1), 0);
    EXPECT_EQ(ep->pnErrCode, PKGNETerrCode::BAD_TYPE);
    EXPECT_EQ(ep->pnepEncrypt(0), 1);
    EXPECT_EQ(ep->pnepEncrypt(1), 0);
    EXPECT_EQ(ep->pnErrCode, PKGNETerrCode::NOT_IMPL);

    EXPECT_EQ(ep->pnepIsBuffered(), 0);
    EXPECT_EQ(ep->pnepBuffer(0), 1); // off while off
    EXPECT_EQ(ep->pnepBuffer(1), 1);
    unsigned char* first = ep->pnepBufferP;
    // Switching on what is already on must keep the same buffer; a new one would lose bytes still
    // waiting in the old.
    EXPECT_EQ(ep->pnepBuffer(1), 1);
    EXPECT_EQ(ep->pnepBufferP, first);
    EXPECT_EQ(ep->pnepBufferSize, 1024u);
    EXPECT_EQ(ep->pnepIsBuffered(), 1);
    {
        DebugCapture dbg;
        EXPECT_EQ(ep->pnepFlush(), 0); // neither connected nor remote
        EXPECT_EQ(dbg.os.str(), "[NET] Flush write buffer...\n[NET] ...no remote\n");
    }
    EXPECT_EQ(ep->pnErrCode, PKGNETerrCode::ORDER);
    EXPECT_EQ(ep->pnepBuffer(0), 1);
    EXPECT_EQ(ep->pnepIsBuffered(), 0);
    delete ep;
}

TEST(SocketBase, ErrorTranslation) {
    PKGNETbEndpSOCK* ep = newEndpoint("IP_TCP'127.0.0.1'0'");
    // Errors without a code of their own become SYSTEM. EHOSTUNREACH is one of them, so it is not
    // reported as HOST_DOWN, and so is EPIPE, which a write to a vanished peer can give.
    struct Case {
        int err;
        PKGNETerrCode code;
    } cases[] = {
        {EAGAIN, PKGNETerrCode::WOULD_BLOCK},   {EOPNOTSUPP, PKGNETerrCode::UNAVAIL},
        {EADDRINUSE, PKGNETerrCode::BAD_ADDR},  {EADDRNOTAVAIL, PKGNETerrCode::BAD_ADDR},
        {ENETDOWN, PKGNETerrCode::NET_DOWN},    {ENETUNREACH, PKGNETerrCode::NET_DOWN},
        {ENETRESET, PKGNETerrCode::CONN_DROP},  {ECONNABORTED, PKGNETerrCode::CONN_DROP},
        {ECONNRESET, PKGNETerrCode::CONN_DROP}, {ETIMEDOUT, PKGNETerrCode::TIMEOUT},
        {ECONNREFUSED, PKGNETerrCode::REFUSED}, {EHOSTDOWN, PKGNETerrCode::HOST_DOWN},
        {EINTR, PKGNETerrCode::SYSTEM},         {EHOSTUNREACH, PKGNETerrCode::SYSTEM},
        {EBADF, PKGNETerrCode::SYSTEM},         {EPIPE, PKGNETerrCode::SYSTEM},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ep->pnepSockToPkgError("x", c.err), c.code) << c.err;
    }
    // Created after the loop, so that it holds the line of the next call alone.
    DebugCapture dbg;
    ep->pnepSockToPkgError("recv", EINVAL);
    EXPECT_EQ(dbg.os.str(), "[NET] ...'recv' failed, error " + std::to_string(EINVAL) + ", " +
                                std::strerror(EINVAL) + "\n");
    EXPECT_EQ(ep->pnErrCode, PKGNETerrCode::NONE); // the code is not stored
    delete ep;
}

TEST(SocketBase, BlockingUpdateOnlyOnChange) {
    PKGNETbEndpSOCK* ep = newEndpoint("IP_TCP'127.0.0.1'0'");
    ASSERT_EQ(ep->pnepOpen(), 1);
    DebugCapture dbg;
    EXPECT_EQ(ep->pnepUpdateBlocking(), 1);
    EXPECT_EQ(dbg.os.str(), "");
    // 3 and 2 differ only in the lowest bit, the one that asks for blocking. A changed option
    // reaches an open descriptor with the next update, not by itself.
    PKGNETbNetPack::pnPkgOptions = 2;
    EXPECT_EQ(ep->pnepUpdateBlocking(), 1);
    EXPECT_TRUE(fcntl(ep->pnepSocket, F_GETFL) & O_NONBLOCK);
    EXPECT_EQ(ep->pnepUpdateBlocking(), 1);
    PKGNETbNetPack::pnPkgOptions = 3;
    EXPECT_EQ(ep->pnepUpdateBlocking(), 1);
    EXPECT_FALSE(fcntl(ep->pnepSocket, F_GETFL) & O_NONBLOCK);
    // Four updates give two lines: the first and the third find the descriptor in the wanted mode
    // already and leave it alone.
    const std::string expected = "[NET] ...change block mode on " + std::to_string(ep->pnepSocket) +
                                 " to NON-BLOCK\n[NET] ...change block mode on " +
                                 std::to_string(ep->pnepSocket) + " to BLOCK\n";
    EXPECT_EQ(dbg.os.str(), expected);
    delete ep;
}

TEST(SocketBase, PrintUnopened) {
    PKGNETbEndpSOCK* ep = newEndpoint("IP_TCP'0.0.0.0'7000'");
    std::ostringstream os;
    ep->pnepPrint(&os);
    std::ostringstream ptr;
    // The text of a pointer depends on the library, so the expected one is made by the same kind
    // of stream output.
    ptr << static_cast<const void*>(ep);
    // The line marked orig shows the address the endpoint was made with. Local and remote stay
    // [---] because nothing has been opened.
    EXPECT_EQ(os.str(), "SOCKET API @ " + ptr.str() +
                            ", socket desc: -1\n\taddress type: 1, pending: 0\n\tconditions: COTS "
                            "RELIABLE INTACT\n\torig\t[IP 0.0.0.0 (\"generic\") TCP 7000]\n\tlocal\t"
                            "[---]\n\tremote\t[---]");
    delete ep;
}

TEST(RawTools, NewEndpointFromDescriptor) {
    PKGNETrawSOCK raw;
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // A pipe end is a valid descriptor but no socket. The Unix-domain pair below is a socket but
    // not an IP one. Both are refused with BAD_PARAM.
    EXPECT_EQ(raw.pnrsNewEndpoint(p[0]), nullptr);
    EXPECT_EQ(raw.pnErrCode, PKGNETerrCode::BAD_PARAM);
    EXPECT_NE(fcntl(p[0], F_GETFD), -1); // the caller's descriptor stays open
    close(p[0]);
    close(p[1]);

    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // A fresh object starts without an error, so the code checked next can only come from this
    // attempt.
    PKGNETrawSOCK raw2;
    EXPECT_EQ(raw2.pnrsNewEndpoint(sv[0]), nullptr);
    EXPECT_EQ(raw2.pnErrCode, PKGNETerrCode::BAD_PARAM);
    close(sv[0]);
    close(sv[1]);

    uint16_t port = 0;
    int lfd = nettest::tcpListener(&port);
    int client = nettest::tcpConnect(port);
    int served = accept(lfd, nullptr, nullptr);
    ASSERT_GE(served, 0);
    PKGNETrawSOCK raw3;
    PKGNETbEndpoint* ep = raw3.pnrsNewEndpoint(served);
    ASSERT_NE(ep, nullptr);
    EXPECT_EQ(ep->pnepAddrType, 1);
    // An adopted connection has the same conditions as one accepted by an endpoint, keep-alive
    // included, although no open or accept was called on it.
    EXPECT_EQ(ep->pnepConditions, PKGNET_COND_COTS | PKGNET_COND_OPEN | PKGNET_COND_CONNECTED |
                                      PKGNET_COND_KEEPALIVE | PKGNET_COND_RELIABLE | PKGNET_COND_INTACT);
    PKGNETbAddress* remote = ep->pnepNewRemoteInstance();
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(std::string(remote->pnaPkgAddr(0)),
              "IP_TCP'127.0.0.1'" + std::to_string(nettest::localPort(client)) + "'");
    delete remote;
    // The very descriptor handed in comes back, not a duplicate.
    EXPECT_EQ(raw3.pnrsEndpToSOCK(ep), served);
    delete ep;
    close(client);
    close(lfd);
}

TEST(RawTools, AdoptedNonBlockingSocketIsMadeBlocking) {
    // An inherited socket in non-blocking mode must not fail its first read
    // with WOULD_BLOCK: the endpoint reads the real state and sets blocking.
    uint16_t port = 0;
    int lfd = nettest::tcpListener(&port);
    int client = nettest::tcpConnect(port);
    int served = accept(lfd, nullptr, nullptr);
    ASSERT_GE(served, 0);
    // OR-ing into the current flags adds non-blocking mode and leaves the other flags as they are.
    fcntl(served, F_SETFL, fcntl(served, F_GETFL) | O_NONBLOCK);
    PKGNETrawSOCK raw;
    PKGNETbEndpoint* ep = raw.pnrsNewEndpoint(served);
    ASSERT_NE(ep, nullptr);
    EXPECT_FALSE(fcntl(served, F_GETFL) & O_NONBLOCK);
    // The byte is sent before the read, which now blocks and would otherwise wait without end.
    ASSERT_TRUE(nettest::writeAll(client, "q", 1));
    char c = 0;
    EXPECT_EQ(ep->pnepRead(&c, 1), 1);
    delete ep;
    close(client);
    close(lfd);
}

TEST(RawTools, NewAddressAndAddrToSock) {
    struct sockaddr_in sa = loopback(7000);
    PKGNETrawSOCK raw;
    // An IPv4 socket address has 16 bytes, so 17 is too long, and a negative length is refused as
    // well. Type 5 fails with BAD_TYPE although its length is right.
    EXPECT_EQ(raw.pnrsNewAddress(1, &sa, 17), nullptr);
    EXPECT_EQ(raw.pnErrCode, PKGNETerrCode::BAD_PARAM);
    EXPECT_EQ(raw.pnrsNewAddress(1, &sa, -1), nullptr);
    EXPECT_EQ(raw.pnrsNewAddress(5, &sa, 16), nullptr);
    EXPECT_EQ(raw.pnErrCode, PKGNETerrCode::BAD_TYPE);
    unsigned char junk[16];
    std::memset(junk, 0xAB, sizeof junk);
    // Only the first 8 bytes, which hold family, port and host, are real, and only 8 are
    // announced. Bytes 8 to 15 of the stored address must therefore be 0; a copy that ignored the
    // length would leave 0xAB there.
    std::memcpy(junk, &sa, 8);
    PKGNETbAddress* a = raw.pnrsNewAddress(1, junk, 8);
    ASSERT_NE(a, nullptr);
    const unsigned char* stored =
        reinterpret_cast<const unsigned char*>(&static_cast<PKGNETbAddrSOCK*>(a)->sockAddress);
    for (int i = 8; i < 16; ++i)
        EXPECT_EQ(stored[i], 0) << i;
    int len = 0;
    const struct sockaddr_in* copy = raw.pnrsAddrToSOCK(a, &len);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(len, 16);
    EXPECT_EQ(ntohs(copy->sin_port), 7000);
    // The length pointer is required, even when the address itself is valid.
    EXPECT_EQ(raw.pnrsAddrToSOCK(a, nullptr), nullptr);
    EXPECT_EQ(raw.pnErrCode, PKGNETerrCode::BAD_PARAM);
    delete a;
}

TEST(DatagramEndpoint, FirstSenderBecomesTheRemote) {
    PKGNETbEndpSOCK* ep = newEndpoint("IP_UDP'127.0.0.1'0'");
    ASSERT_NE(ep, nullptr);
    // A datagram endpoint binds in its open even with pending 0, unlike a stream endpoint, so its
    // port is known right away.
    ASSERT_EQ(ep->pnepOpen(), 1);
    EXPECT_NE(fcntl(ep->pnepSocket, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(ep->pnepConditions &
                  (PKGNET_COND_OPEN | PKGNET_COND_INTACT | PKGNET_COND_PACKET | PKGNET_COND_COTS),
              PKGNET_COND_OPEN | PKGNET_COND_INTACT | PKGNET_COND_PACKET);
    const uint16_t port = ntohs(ep->pnepLocalAddr.sin_port);
    {
        DebugCapture dbg;
        EXPECT_EQ(ep->pnepWrite("x", 1), -1);
        EXPECT_TRUE(dbg.has("[NET] ...no remote set\n"));
    }
    EXPECT_EQ(ep->pnErrCode, PKGNETerrCode::ORDER);
    EXPECT_EQ(ep->pnepNewRemoteInstance(), nullptr);
    EXPECT_EQ(ep->pnErrCode, PKGNETerrCode::ORDER);

    uint16_t p1 = 0, p2 = 0;
    int s1 = nettest::udpSocket(&p1);
    int s2 = nettest::udpSocket(&p2);
    struct sockaddr_in to = loopback(port);
    sendto(s1, "", 0, 0, reinterpret_cast<struct sockaddr*>(&to), sizeof to); // empty: skipped
    sendto(s1, "first", 5, 0, reinterpret_cast<struct sockaddr*>(&to), sizeof to);
    char buf[64];
    ASSERT_TRUE(nettest::waitReadable(ep->pnepSocket, 2000));
    // The wait may already end for the empty datagram. The read passes over it and returns the 5
    // bytes of the next one. As no remote was set, this sender becomes it, and the write below
    // goes back there.
    EXPECT_EQ(ep->pnepRead(buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf, 5), "first");
    EXPECT_TRUE(ep->pnepConditions & PKGNET_COND_REMOTE);
    EXPECT_EQ(ntohs(ep->pnepRemoteAddr.sin_port), p1);

    EXPECT_EQ(ep->pnepWrite("back", 4), 4);
    ASSERT_TRUE(nettest::waitReadable(s1, 2000));
    EXPECT_EQ(recv(s1, buf, sizeof buf, 0), 4);

    // Another sender is not heard; the remote's next datagram is.
    sendto(s2, "other", 5, 0, reinterpret_cast<struct sockaddr*>(&to), sizeof to);
    sendto(s1, "again", 5, 0, reinterpret_cast<struct sockaddr*>(&to), sizeof to);
    ASSERT_TRUE(nettest::waitReadable(ep->pnepSocket, 2000));
    EXPECT_EQ(ep->pnepRead(buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf, 5), "again");

    // Clearing the remote refuses writes until the next read.
    EXPECT_EQ(ep->pnepRemote(nullptr), 1);
    EXPECT_EQ(ep->pnepWrite("x", 1), -1);
    EXPECT_EQ(ep->pnErrCode, PKGNETerrCode::ORDER);
    sendto(s1, "third", 5, 0, reinterpret_cast<struct sockaddr*>(&to), sizeof to);
    ASSERT_TRUE(nettest::waitReadable(ep->pnepSocket, 2000));
    EXPECT_EQ(ep->pnepRead(buf, sizeof buf), 5);
    EXPECT_EQ(ep->pnepWrite("x", 1), 1);

    // A datagram longer than the read asks for is an error, never cut.
    sendto(s1, "0123456789ABCDEFGHIJ", 20, 0, reinterpret_cast<struct sockaddr*>(&to), sizeof to);
    ASSERT_TRUE(nettest::waitReadable(ep->pnepSocket, 2000));
    // 20 bytes are waiting and 10 are asked for. The length passed decides, even though buf has
    // room for 64.
    EXPECT_EQ(ep->pnepRead(buf, 10), -1);
    EXPECT_EQ(ep->pnErrCode, PKGNETerrCode::SYSTEM);

    ep->pnepClose();
    EXPECT_FALSE(ep->pnepConditions & (PKGNET_COND_OPEN | PKGNET_COND_REMOTE));
    EXPECT_EQ(ep->pnepNewRemoteInstance(), nullptr);
    EXPECT_EQ(ep->pnErrCode, PKGNETerrCode::ORDER);
    std::ostringstream os;
    ep->pnepPrint(&os);
    // Only the end of the text is compared, because the start holds a pointer. A close forgets
    // both the local address and the remote.
    EXPECT_NE(os.str().find("\tlocal\t[---]\n\tremote\t[---]"), std::string::npos);
    close(s1);
    close(s2);
    delete ep;
}

// Covers the calls a datagram endpoint refuses and a remote that is chosen before any datagram
// arrives. A remote can be set only while the endpoint is open, and only to an address of the same
// transport.
TEST(DatagramEndpoint, RemoteAndRefusals) {
    PKGNETbEndpSOCK* ep = newEndpoint("IP_UDP'127.0.0.1'0'");
    PKGNETbAddress* peerAddr = addr("IP_UDP'127.0.0.1'9'");
    {
        DebugCapture dbg;
        EXPECT_EQ(ep->pnepRemote(peerAddr), 0);
        EXPECT_TRUE(dbg.has("[NET] ...endpoint is not open\n"));
    }
    EXPECT_EQ(ep->pnErrCode, PKGNETerrCode::ORDER);
    ASSERT_EQ(ep->pnepOpen(), 1);
    EXPECT_EQ(ep->pnepOpen(), 0);
    EXPECT_EQ(ep->pnErrCode, PKGNETerrCode::ORDER);
    PKGNETbAddress* tcp = addr("IP_TCP'127.0.0.1'9'");
    EXPECT_EQ(ep->pnepRemote(tcp), 0);
    EXPECT_EQ(ep->pnErrCode, PKGNETerrCode::BAD_PARAM);
    // UNAVAIL and not BAD_PARAM: connecting and accepting do not exist for datagram endpoints,
    // whatever the address.
    EXPECT_EQ(ep->pnepConnect(tcp), 0);
    EXPECT_EQ(ep->pnErrCode, PKGNETerrCode::UNAVAIL);
    EXPECT_EQ(ep->pnepAccept(), 0);
    EXPECT_EQ(ep->pnErrCode, PKGNETerrCode::UNAVAIL);
    EXPECT_EQ(ep->pnepAcceptNew(), nullptr);
    EXPECT_EQ(ep->pnErrCode, PKGNETerrCode::UNAVAIL);

    // A configured remote: other senders are not heard.
    uint16_t pp = 0, po = 0;
    int peer = nettest::udpSocket(&pp);
    int other = nettest::udpSocket(&po);
    PKGNETbAddress* real = addr("IP_UDP'127.0.0.1'" + std::to_string(pp) + "'");
    // With the remote fixed beforehand, the first sender no longer becomes it. The datagram from
    // the other socket is first in the queue and is still passed over.
    ASSERT_EQ(ep->pnepRemote(real), 1);
    struct sockaddr_in to = loopback(ntohs(ep->pnepLocalAddr.sin_port));
    sendto(other, "no", 2, 0, reinterpret_cast<struct sockaddr*>(&to), sizeof to);
    sendto(peer, "yes", 3, 0, reinterpret_cast<struct sockaddr*>(&to), sizeof to);
    char buf[8];
    ASSERT_TRUE(nettest::waitReadable(ep->pnepSocket, 2000));
    EXPECT_EQ(ep->pnepRead(buf, sizeof buf), 3);
    EXPECT_EQ(std::string(buf, 3), "yes");
    delete real;
    delete tcp;
    delete peerAddr;

    // Port in use.
    PKGNETbEndpSOCK* second =
        newEndpoint("IP_UDP'127.0.0.1'" + std::to_string(ntohs(ep->pnepLocalAddr.sin_port)) + "'");
    // The clash appears at the open, without a pending count, since that is where a datagram
    // endpoint binds. The failed open leaves no descriptor behind.
    EXPECT_EQ(second->pnepOpen(), 0);
    EXPECT_EQ(second->pnErrCode, PKGNETerrCode::BAD_ADDR);
    EXPECT_EQ(second->pnepSocket, -1);
    delete second;
    close(peer);
    close(other);
    delete ep;
}

} // namespace
