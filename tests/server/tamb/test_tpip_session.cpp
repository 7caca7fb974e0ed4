// The secure session set-up under the network handler, over a real TCP
// connection on 127.0.0.1 against the test client.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <sstream>
#include <thread>

#include "PKGLOGdebug.h"
#include "TAMBtpipSession.h"
#include "TPIPendpPKGNET.h"
#include "obstream.h"
#include "pkgnetsock.h"
#include "support/LoopbackPair.h"
#include "tpipclient.h"

using tpiptest::Bytes;
using tpiptest::Client;

// Runs tambTpipStartup on a second thread while the test's own thread plays the client, since
// set-up is a dialogue in which both ends wait for messages. The first test goes on to a key
// exchange and a five-byte echo through the two returned streams; the second lets the client ask
// for another service name and expects no endpoint. Both point the static log stream at a local
// string and join the thread before reading it, so nothing is compared while the server may still
// write.
TEST(TambTpipSession, ServesAKeyedClientThroughTheStreams) {
    int srv = -1, cli = -1;
    ASSERT_TRUE(LoopbackTcpPair(srv, cli));
    // Three outcomes stay apart: 5 after an echo, 0 after a transport exception, and -1 when
    // start-up gave no endpoint.
    std::atomic<int> echoed{-1};
    std::ostringstream log;
    PKGLOGdebug keep; // as the entry does: the log stays open while streams come and go
    PKGLOGdebug::pldStreamP = &log;
    std::thread server([&] {
        TAMBsecureMethods methods;
        PKGNETrawSOCK raw;
        PTransportStream* in = nullptr;
        PTransportStream* out = nullptr;
        TPIPendpPKGNET* ep = tambTpipStartup(methods, raw.pnrsNewEndpoint(srv), nullptr, &in, &out);
        if (ep == nullptr)
            return;
        unsigned char buf[16];
        try {
            int n = in->Read(buf, 5);
            out->Write(buf, n);
            echoed = n;
        } catch (const PTransportException&) {
            echoed = 0;
        }
        // Closing takes the live endpoint, so it has to come before the deletes.
        tambTpipGracefulClose(ep);
        delete in;
        delete out;
        delete tambTpipService();
        delete ep;
    });
    Client c = Client::overFd(cli);
    ASSERT_TRUE(c.openSession()) << c.error();
    ASSERT_TRUE(c.keyExchange(1, 3, 24)) << c.error();
    ASSERT_TRUE(c.writeStream({'h', 'e', 'l', 'l', 'o'}));
    Bytes back;
    ASSERT_TRUE(c.readStream(5, back)) << c.error();
    EXPECT_EQ(back, (Bytes{'h', 'e', 'l', 'l', 'o'}));
    server.join();
    // The pointer is static and log is a local, so it must be cleared before this scope ends, and
    // after the join because the server thread logs through it.
    PKGLOGdebug::pldStreamP = nullptr;
    EXPECT_EQ(echoed, 5);
    const std::string text = log.str();
    EXPECT_NE(text.find("Create service class for [zol]ps_morlant\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Wait for session connect to [zol]ps_morlant...\n"), std::string::npos);
    EXPECT_NE(text.find("Session ready: run version 1, service ID 2\n"), std::string::npos);
    ::close(cli);
}

TEST(TambTpipSession, RefusedSessionLeavesNothing) {
    int srv = -1, cli = -1;
    ASSERT_TRUE(LoopbackTcpPair(srv, cli));
    std::ostringstream log;
    PKGLOGdebug keep; // as the entry does: the log stays open while streams come and go
    PKGLOGdebug::pldStreamP = &log;
    // A non-null marker: a null afterwards proves that start-up returned null, not that the
    // assignment was missed.
    TPIPendpPKGNET* result = reinterpret_cast<TPIPendpPKGNET*>(1);
    std::thread server([&] {
        TAMBsecureMethods methods;
        PKGNETrawSOCK raw;
        PTransportStream* in = nullptr;
        PTransportStream* out = nullptr;
        result = tambTpipStartup(methods, raw.pnrsNewEndpoint(srv), "svc", &in, &out);
    });
    Client c = Client::overFd(cli);
    EXPECT_FALSE(c.openSession("other"));
    server.join();
    PKGLOGdebug::pldStreamP = nullptr;
    EXPECT_EQ(result, nullptr);
    EXPECT_NE(log.str().find("Couldn't establish a session, [UNSUP: tried to use unsupported feature]\n"),
              std::string::npos)
        << log.str();
    // The network endpoint went with it: the client sees the connection end.
    unsigned char b;
    // Without a limit, recv would hang if the server had kept the connection open. After five
    // seconds it gives -1 with EAGAIN instead.
    timeval tv{5, 0};
    ::setsockopt(cli, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // An orderly close makes recv return 0 and leaves errno alone, so an old EAGAIN would fail the
    // check below.
    errno = 0;
    // Both 0 (closed) and -1 (reset) count as the end of the connection; a timeout is also -1 and
    // is told apart by errno.
    EXPECT_LE(::recv(cli, &b, 1, 0), 0);
    EXPECT_NE(errno, EAGAIN);
    ::close(cli);
}
