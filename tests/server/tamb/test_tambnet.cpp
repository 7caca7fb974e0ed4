// The network handler's plain half and the plain session stream.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "PKGLOGdebug.h"
#include "PKGNETStream.h"
#include "TAMBnetHandler.h"
#include "obstream.h"
#include "pkgnet.h"
#include "pkgnetsock.h"
#include "pkgssu.h"
#include "server/pkg_net/nettestutil.h"
#include "support/LoopbackPair.h"

namespace {

using nettest::Child;

bool has(const std::string& hay, const std::string& needle) {
    return hay.find(needle) != std::string::npos;
}

// Holds a log instance and points the debug log at a string for the test.
struct LogCapture {
    PKGLOGdebug instance;
    std::ostringstream os;
    uint32_t savedChans;
    // The old channel mask is read in the initializer list, before the body overwrites it, so the
    // destructor can put it back. The stream pointer isn't saved: it goes back to null, not to an
    // earlier stream.
    explicit LogCapture(uint32_t chans) : savedChans(PKGLOGdebug::pldChanSet) {
        PKGLOGdebug::pldStreamP = &os;
        PKGLOGdebug::pldChanSet = chans;
    }
    ~LogCapture() {
        // The destructor body runs before the members are destroyed, so the global pointer is
        // cleared while os still exists. Without this, a later trace would write to a dead stream.
        PKGLOGdebug::pldStreamP = nullptr;
        PKGLOGdebug::pldChanSet = savedChans;
    }
};

// A connected loopback pair: the server side adopted as an endpoint.
struct Connection {
    int client = -1;
    PKGNETbEndpoint* endpoint = nullptr;
    Connection() {
        int served = -1;
        LoopbackTcpPair(served, client);
        // The raw socket object lives only for this constructor. The endpoint it creates from the
        // served descriptor outlives it and is deleted by the destructor.
        PKGNETrawSOCK raw;
        endpoint = raw.pnrsNewEndpoint(served);
    }
    ~Connection() {
        // A client value of -1 means the descriptor is already closed. A test that closes it early
        // must set -1, or this would close the number a second time, perhaps after it was reused.
        delete endpoint;
        if (client >= 0)
            close(client);
    }
};

// The table shows that "notpip" matches as a prefix ("notpipXYZ" is accepted), while "tpip" needs
// its equals sign, and case matters. A refused option returns 0 and leaves TPIP on with no service
// name. "tpip=" gives an empty name, which is distinct from null.
TEST(NetHandler, Options) {
    struct Case {
        const char* option;
        int result;
        int useTpip;
        const char* service; // null: none
    } cases[] = {
        {nullptr, 1, 1, nullptr}, {"notpip", 1, 0, nullptr}, {"notpipXYZ", 1, 0, nullptr},
        {"notpi", 0, 1, nullptr}, {"tpip=", 1, 1, ""},       {"tpip=svc", 1, 1, "svc"},
        {"tpip", 0, 1, nullptr},  {"NOTPIP", 0, 1, nullptr}, {"", 0, 1, nullptr},
    };
    for (const Case& c : cases) {
        // A fresh handler for each case keeps an earlier "notpip" or service name from showing up
        // in the next result.
        TAMBnetHandler h;
        EXPECT_EQ(h.pnhOption(c.option), c.result) << (c.option ? c.option : "(null)");
        EXPECT_EQ(h.pnhUseTPIP, c.useTpip);
        if (c.service == nullptr) {
            EXPECT_EQ(h.pnhServiceName, nullptr);
        } else {
            ASSERT_NE(h.pnhServiceName, nullptr);
            EXPECT_STREQ(h.pnhServiceName, c.service);
        }
        EXPECT_EQ(h.pnhInStreamP, nullptr);
        EXPECT_EQ(h.pnhOutStreamP, nullptr);
    }
    TAMBnetHandler h;
    EXPECT_EQ(h.pnhOption("tpip=first"), 1);
    EXPECT_EQ(h.pnhOption("tpip=second"), 1);
    EXPECT_STREQ(h.pnhServiceName, "second");
}

TEST(NetHandler, DebugRoutingFollowsChannel16) {
    TAMBnetHandler h;
    {
        LogCapture log(1u << 16);
        h.pnhSetDebug();
        EXPECT_EQ(PKGNETbNetPack::pnDebugP, &log.os);
        // Only bit 17 is set now, with the stream still open, so a null pointer after the next
        // call shows that the channel bit decides, not just the presence of a stream.
        PKGLOGdebug::pldChanSet = 1u << 17;
        h.pnhSetDebug();
        EXPECT_EQ(PKGNETbNetPack::pnDebugP, nullptr);
    }
    h.pnhSetDebug(); // no log open
    EXPECT_EQ(PKGNETbNetPack::pnDebugP, nullptr);
}

TEST(PlainStream, ReadWriteAndTraces) {
    Connection c;
    ASSERT_NE(c.endpoint, nullptr);
    LogCapture log((1u << 18) | (1u << 19));
    PKGNETStream in(c.endpoint, 1);
    PKGNETStream out(c.endpoint, 0);
    EXPECT_TRUE(in.IsExtracting());
    EXPECT_FALSE(out.IsExtracting());

    unsigned char data[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(out.Write(data, 5), 5);
    unsigned char got[5];
    EXPECT_EQ(nettest::readExact(c.client, got, 5, 2000), 5u);
    EXPECT_EQ(std::memcmp(got, data, 5), 0);
    // A write of zero bytes returns 0 and is still traced, which gives the "End write 0" line
    // checked below.
    EXPECT_EQ(out.Write(data, 0), 0);

    ASSERT_TRUE(nettest::writeAll(c.client, "xyz", 3));
    // The wait makes sure the three bytes have arrived before the read. The buffer holds 16, so
    // the result of 3 also shows that Read returns what is there instead of waiting to fill the
    // buffer.
    ASSERT_TRUE(nettest::waitReadable(static_cast<PKGNETbEndpSOCK*>(c.endpoint)->pnepSocket, 2000));
    unsigned char buf[16];
    EXPECT_EQ(in.Read(buf, sizeof buf), 3);

    // The peer closes: the read gives 0 (the object stream turns that into
    // its end of data), without an exception.
    close(c.client);
    c.client = -1;
    EXPECT_EQ(in.Read(buf, sizeof buf), 0);

    const std::string text = log.os.str();
    EXPECT_TRUE(has(text, " Start write...\n")) << text;
    EXPECT_TRUE(has(text, " End write 5\n")) << text;
    EXPECT_TRUE(has(text, " End write 0\n")) << text;
    EXPECT_TRUE(has(text, " Start read...\n")) << text;
    EXPECT_TRUE(has(text, " End read 3\n")) << text;
    EXPECT_TRUE(has(text, " End read 0\n")) << text;
}

TEST(PlainStream, ChannelFailuresThrow) {
    Connection c;
    ASSERT_NE(c.endpoint, nullptr);
    PKGNETStream in(c.endpoint, 1);
    PKGNETStream out(c.endpoint, 0);
    // An endpoint with no descriptor fails both ways.
    c.endpoint->pnepCloseAbrupt();
    unsigned char buf[4] = {0, 0, 0, 0};
    // FAIL returns from the test, so a read that doesn't throw ends it here and the write below is
    // not tried.
    try {
        in.Read(buf, 4);
        FAIL() << "no exception";
    } catch (const PTransportException& e) {
        EXPECT_EQ(e.error, TE_CHANNEL);
        EXPECT_EQ(e.fatal, 1);
        EXPECT_EQ(e.detail, static_cast<int>(PKGNETerrCode::SYSTEM));
    }
    try {
        out.Write(buf, 4);
        FAIL() << "no exception";
    } catch (const PTransportException& e) {
        EXPECT_EQ(e.error, TE_CHANNEL);
        // The same closed endpoint gives different details: SYSTEM for the read above, ORDER for
        // the write.
        EXPECT_EQ(e.detail, static_cast<int>(PKGNETerrCode::ORDER)); // not connected
    }
}

// pnhStartupSet runs once per process: each case in its own child. The
// child reports "RESULT <n> <in> <out>" and the debug log.
std::string startupInChild(const char* kind, bool plain, int fd0, int* status, int closeInChild = -1,
                           int closeInParent = -1) {
    Child child;
    if (!child.start([=]() {
            // The child inherits copies of the parent's descriptors. A client end left open here
            // would keep the connection alive, and the handler would never see the peer go away.
            if (closeInChild >= 0)
                close(closeInChild);
            // The handler takes its connection from descriptor 0, so the chosen one is copied
            // there before start-up. A negative fd0 leaves standard input as inherited.
            if (fd0 >= 0)
                dup2(fd0, 0);
            LogCapture log((1u << 16) | (1u << 17));
            TAMBnetHandler h;
            if (plain)
                h.pnhOption("notpip");
            // This must come after LogCapture, because it picks up the stream and mask in force at
            // the time of the call. Bit 16 is in the mask, so network traces go to the captured
            // log.
            h.pnhSetDebug();
            int r = h.pnhStartupSet(kind);
            std::string rep = "RESULT " + std::to_string(r) + " " + (h.pnhInStreamP ? "in" : "-") + " " +
                              (h.pnhOutStreamP ? "out" : "-") + "\n";
            if (r && plain && h.pnhPlainEndpoint() != nullptr) {
                h.pnhPlainEndpoint()->pnepWrite("ok", 2);
                h.pnhGracefulClose();
            }
            // The log is added after the write and the graceful close, so their traces are in the
            // report too.
            rep += log.os.str();
            Child::report(rep);
            // Both pointers may refer to log.os, which is destroyed when the lambda returns. They
            // are cleared first so that nothing traces into it during clean-up.
            PKGNETbNetPack::pnDebugP = nullptr;
            PKGSSUbPkg::pspDebugP = nullptr;
            // The exit status reverses the handler's result: a successful start-up, which is
            // nonzero, exits with 0, and a failed one with 1.
            return r ? 0 : 1;
        })) {
        return "fork failed";
    }
    // The parent closes its copy only after the child has started, since the child needs the
    // descriptor until then.
    if (closeInParent >= 0)
        close(closeInParent);
    std::string report;
    child.finish(10000, &report, status);
    return report;
}

TEST(NetHandler, StartupFailuresAreLogged) {
    // Used as the child's descriptor 0, it gives end of input at once and is not a socket.
    int devnull = open("/dev/null", O_RDONLY);
    // A start-up file without local-addr: set-up ready, but no endpoint.
    char noAddr[] = "/tmp/vesk-netstartup-XXXXXX";
    const int tf = mkstemp(noAddr);
    ASSERT_GE(tf, 0);
    ASSERT_EQ(write(tf, "# nothing\n", 10), 10);
    close(tf);
    // mkstemp replaces the X characters in place, so the name can be built only after that call.
    // The string must also outlive the table below, which keeps a pointer into it.
    const std::string noAddrKind = std::string("file=") + noAddr;
    // A start-up file naming a datagram address: refused in either mode.
    char udp[] = "/tmp/vesk-netstartup-XXXXXX";
    const int uf = mkstemp(udp);
    ASSERT_GE(uf, 0);
    const std::string udpLine = "local-addr=IP_UDP'127.0.0.1'0'\n";
    ASSERT_EQ(write(uf, udpLine.data(), udpLine.size()), static_cast<ssize_t>(udpLine.size()));
    close(uf);
    const std::string udpKind = std::string("file=") + udp;
    const char* kUdpLine = "A datagram endpoint cannot carry a session; use a stream (IP_TCP) address\n";
    struct Case {
        const char* kind;
        bool plain;
        const char* line;
    } cases[] = {
        {"bogus", true, "Can't create new startup class\n"},
        {"sd", true, "Can't initialize startup class\n"},
        {"inet", true, "[SSU] Can't create endpoint\nCan't initialize startup class\n"},
        {"file=/nonexistent/ssu", true, "Can't initialize startup class\n"},
        {nullptr, true, "Can't initialize startup class\n"}, // "ssl": end of input at once
        {noAddrKind.c_str(), true, "[SSU] Invalid local address\nCan't open local endpoint\n"},
        {udpKind.c_str(), true, kUdpLine},
        {udpKind.c_str(), false, kUdpLine},
    };
    for (const Case& c : cases) {
        int status = -1;
        std::string report = startupInChild(c.kind, c.plain, devnull, &status);
        EXPECT_EQ(status, 1) << report;
        EXPECT_TRUE(has(report, "RESULT 0 - -\n")) << report;
        EXPECT_TRUE(has(report, c.line)) << (c.kind ? c.kind : "(null)") << "\n" << report;
    }
    close(devnull);
    unlink(noAddr);
    unlink(udp);
}

// The child serves a copy of the pair's accepted socket as its descriptor 0, while the parent
// keeps the client end. A successful start-up makes the helper send "ok" and close gracefully.
TEST(NetHandler, PlainInetSession) {
    Connection c;
    ASSERT_NE(c.endpoint, nullptr);
    const int served = static_cast<PKGNETbEndpSOCK*>(c.endpoint)->pnepSocket;
    int status = -1;
    std::string report = startupInChild("inet", true, served, &status);
    EXPECT_EQ(status, 0) << report;
    EXPECT_TRUE(has(report, "RESULT 1 in out\n")) << report;
    EXPECT_TRUE(has(report, "[NET] Create new endpoint from socket 0\n")) << report;
    EXPECT_TRUE(has(report, "[SSU] Endpoint open: SOCKET API @ ")) << report;
    EXPECT_TRUE(has(report, "WARNING: Encryption is not available!\n")) << report;
    EXPECT_TRUE(has(report, "[NET] Graceful network close of 0\n")) << report;
    char buf[2];
    // The child has already finished, but its two bytes wait in the client socket's receive buffer
    // and can still be read.
    EXPECT_EQ(nettest::readExact(c.client, buf, 2, 2000), 2u);
}

TEST(NetHandler, SecureModeFailsCleanly) {
    // Without "notpip" the handler waits for the client's session request;
    // a client that goes away instead makes the set-up fail with its reason.
    Connection c;
    ASSERT_NE(c.endpoint, nullptr);
    const int served = static_cast<PKGNETbEndpSOCK*>(c.endpoint)->pnepSocket;
    int status = -1;
    // The client descriptor is passed twice because both processes hold it: the connection ends
    // only when the child's copy and the parent's copy are both closed.
    std::string report = startupInChild("inet", false, served, &status, c.client, c.client);
    // The helper has closed this descriptor in the parent, so the destructor must not close it
    // again.
    c.client = -1;
    EXPECT_EQ(status, 1) << report;
    EXPECT_TRUE(has(report, "RESULT 0 - -\n")) << report;
    EXPECT_TRUE(has(report, "Couldn't establish a session, ")) << report;
}

} // namespace
