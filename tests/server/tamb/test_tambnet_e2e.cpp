// End to end: the tamb executable started as by the internet super-server in
// plain mode answers a connection start byte-exactly and ends as a session
// whose client has gone.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PTransport.h"
#include "netpeer.h"
#include "server/pkg_net/nettestutil.h"
#include "support/InOrder.h"
#include "support/LoopbackPair.h"
#include "support/TambChild.h"
#include "support/TempDir.h"

namespace {

// Runs the real tamb program as a child process and judges it from outside by its reply bytes,
// exit status and log file. In the inet cases one end of a loopback connection becomes the child's
// descriptor 0 and the test plays the client on the other end; the start-up file case connects to
// a listening port instead. A served case sends a request, reads the answer, closes its socket and
// then collects the child, since the session ends when the client goes. The log is named after the
// child's pid and is read after the process has ended.
std::string readFile(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Starts tamb with the server side of a loopback connection on descriptor 0
// (and 1 when asked), a log in dir; returns the client's socket.
int startInet(nettest::Child& child, const std::string& logBase, bool socketOnOne,
              const std::vector<std::string>& extra) {
    int served = -1, client = -1;
    if (!LoopbackTcpPair(served, client))
        return -1;
    // The server must not inherit the client's end, or closing it would not
    // end the connection.
    fcntl(client, F_SETFD, FD_CLOEXEC);
    const std::string path = TambPath();
    child.start([=]() {
        // dup2 gives the new descriptor no close-on-exec flag, so the socket stays open as
        // descriptor 0 across execv.
        dup2(served, 0);
        if (socketOnOne) {
            dup2(served, 1);
        } else {
            // Descriptor 1 is redirected here as well, so the server does not inherit the test's
            // own standard output.
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
        }
        std::vector<std::string> args = {path, "-S", "inet", "-n", "notpip", "-D", "=16-17", "-L", logBase};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        // argv holds pointers into the strings of args, so args must not grow or change after this
        // loop; a reallocation would leave the pointers dangling.
        for (std::string& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        // Reached only when execv fails. 127 differs from the status 1 that the tests expect, so a
        // program that did not start cannot pass for a session that ended.
        return 127;
    });
    // The child has its own copy of this socket. A copy left open here would keep the server's end
    // alive after the server has exited.
    close(served);
    return client;
}

// Looks the command up by name in the transport factory's catalogue. Tests that need the command
// to be answered call this first and skip themselves when it finds nothing.
bool catalogueKnowsInitConnection() {
    return PTransportFactoryBase::Find("PCmdInitConnection") != nullptr;
}

TEST(PlainSessionEndToEnd, InitConnectionAnswerAndEnding) {
    if (!catalogueKnowsInitConnection()) {
        GTEST_SKIP() << "PCmdInitConnection is not registered in this build";
    }
    // Runs the same exchange with descriptor 1 on /dev/null and then on the socket; the answer and
    // the ending must be the same in both set-ups.
    for (bool socketOnOne : {false, true}) {
        TempDir dir("vesk-tamb-net-");
        nettest::Child child;
        const std::string logBase = dir.path + "/tamb.log";
        int client = startInet(child, logBase, socketOnOne, {});
        ASSERT_GE(client, 0);

        const std::string req = netpeer::initConnectionRequest();
        // Checks the helper's own request before it is sent, so a wrong length shows up here and
        // not as a puzzling server failure.
        ASSERT_EQ(req.size(), 28u);
        ASSERT_TRUE(nettest::writeAll(client, req.data(), req.size()));
        // The 52 bytes of PAnswerInitConnection, built from the item table.
        const std::string want = netpeer::initConnectionAnswer();
        ASSERT_EQ(want.size(), 52u);
        std::string got(52, '\0');
        ASSERT_EQ(nettest::readExact(client, &got[0], 52, 10000), 52u);
        EXPECT_EQ(netpeer::hex(got), netpeer::hex(want));
        // Nothing more follows the answer.
        EXPECT_FALSE(nettest::waitReadable(client, 200));

        // Must come before finish: the server goes on serving while the connection is open, and
        // the end of the stream is what makes it exit.
        close(client);
        std::string report;
        int status = -1;
        ASSERT_TRUE(child.finish(10000, &report, &status));
        // A client that goes away without logging out gives exit status 1, even though its request
        // was answered correctly.
        EXPECT_EQ(status, 1);
    }
}

// A real command other than connection start and login, sent before any
// login, is not executed: the answer is a plain error answer with 1245.
TEST(PlainSessionEndToEnd, ListUsersBeforeLoginIsRefused) {
    if (!catalogueKnowsInitConnection()) {
        GTEST_SKIP() << "PCmdInitConnection is not registered in this build";
    }
    TempDir dir("vesk-tamb-net-");
    nettest::Child child;
    int client = startInet(child, dir.path + "/tamb.log", false, {});
    ASSERT_GE(client, 0);
    // The explicit length is needed because the literal contains a zero byte; without it the
    // string would stop after \x05 and hold one byte instead of two.
    std::string req("\x05\x00", 2);
    req += "PCmdListUsers";
    // The first zero ends the class name, as it does after PAnswer in the expected reply. With 2 +
    // 13 + 3 bytes the request is 18 bytes long.
    req += std::string("\x00\x07\x00", 3);
    ASSERT_TRUE(nettest::writeAll(client, req.data(), req.size()));
    std::string want("\x05\x00", 2);
    want += "PAnswer";
    want.push_back('\0');
    want += std::string("\x03\x00\x00\x00\x00", 5); // m_ok 0
    // The four bytes after the tag 3 and its zero are the number, high byte first: 0x04DD is 4 *
    // 256 + 221 = 1245.
    want += std::string("\x03\x00\x00\x04\xDD", 5); // m_Win32errNum 1245
    want += std::string("\x03\x00\x00\x00\x00", 5); // m_QVerrNum
    // The third byte tells whether a text follows: 1 here, before the zero-terminated message, and
    // 0 in the second such item, which has no text at all.
    want += std::string("\x0A\x00\x01", 3);
    want += "Login required";
    want.push_back('\0');
    want += std::string("\x0A\x00\x00", 3);
    want += std::string("\x07\x00", 2);
    // The buffer takes its size from the expected answer, 48 bytes in total, so the read below
    // asks for that many.
    std::string got(want.size(), '\0');
    ASSERT_EQ(nettest::readExact(client, &got[0], got.size(), 10000), got.size());
    EXPECT_EQ(netpeer::hex(got), netpeer::hex(want));
    close(client);
    std::string report;
    int status = -1;
    ASSERT_TRUE(child.finish(10000, &report, &status));
    EXPECT_EQ(status, 1);
}

// The log of the same run: the network and set-up lines of channels 16 and
// 17 and the ending.
TEST(PlainSessionEndToEnd, LogLines) {
    if (!catalogueKnowsInitConnection()) {
        GTEST_SKIP() << "PCmdInitConnection is not registered in this build";
    }
    TempDir dir("vesk-tamb-net-");
    nettest::Child child;
    const std::string logBase = dir.path + "/tamb.log";
    int client = startInet(child, logBase, false, {});
    ASSERT_GE(client, 0);
    // The pid is kept because the server's log file is named logBase, a dot and this number.
    const pid_t pid = child.pid();
    const std::string req = netpeer::initConnectionRequest();
    ASSERT_TRUE(nettest::writeAll(client, req.data(), req.size()));
    std::string got(52, '\0');
    ASSERT_EQ(nettest::readExact(client, &got[0], 52, 10000), 52u);
    close(client);
    std::string report;
    int status = -1;
    ASSERT_TRUE(child.finish(10000, &report, &status));
    EXPECT_EQ(status, 1);
    // Read after finish has collected the child, so the closing lines of the log are already in
    // the file.
    const std::string log = readFile(logBase + "." + std::to_string(pid));
    // Entries without a newline at the end are fragments: what follows them, such as an address or
    // a byte count, varies and is not compared.
    const char* lines[] = {
        "Starting the network\n",
        "[NET] Create new endpoint from socket 0\n",
        "[SSU] Endpoint open: SOCKET API @ ",
        "\tconditions: COTS OPEN CONNECTED KEEP-ALIVE RELIABLE INTACT\n",
        "WARNING: Encryption is not available!\n",
        "[NET] Read max of ",
        "TRANSPORT EXCEPTION: 5/0\n",
        "ABRUPT server shutdown\n",
    };
    ASSERT_TRUE(AppearInOrder(log, lines));
}

TEST(PlainSessionEndToEnd, SecureModeWithoutSessionRequestFails) {
    // Without "-n notpip" the server waits for a session request of the
    // secure transport; a client that closes instead ends it with status 1.
    TempDir dir("vesk-tamb-net-");
    nettest::Child child;
    int served = -1, client = -1;
    LoopbackTcpPair(served, client);
    ASSERT_GE(served, 0);
    fcntl(client, F_SETFD, FD_CLOEXEC);
    const std::string path = TambPath();
    const std::string logBase = dir.path + "/tamb.log";
    child.start([=]() {
        dup2(served, 0);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        // The null pointer that ends a variadic argument list must have pointer type, hence the
        // cast; a bare null constant might be passed as an integer.
        execl(path.c_str(), path.c_str(), "-S", "inet", "-D", "=16-17", "-L", logBase.c_str(),
              static_cast<char*>(nullptr));
        return 127;
    });
    close(served);
    // The client may close before the server has even started. The end of the stream waits in the
    // connected socket, so the server meets it at its first read whatever the timing.
    close(client);
    const pid_t pid = child.pid();
    std::string report;
    int status = -1;
    ASSERT_TRUE(child.finish(10000, &report, &status));
    EXPECT_EQ(status, 1);
    const std::string log = readFile(logBase + "." + std::to_string(pid));
    // These three searches each start at the beginning of the log, so they prove that the lines
    // are present but not their order.
    EXPECT_NE(log.find("[SSU] Endpoint open: "), std::string::npos) << log;
    EXPECT_NE(log.find("Couldn't establish a session, "), std::string::npos) << log;
    EXPECT_NE(log.find("Main network handling failure\n"), std::string::npos) << log;
}

TEST(PlainSessionEndToEnd, BadNetOptionEndsBeforeTheNetwork) {
    nettest::Child child;
    const std::string path = TambPath();
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    child.start([=]() {
        dup2(p[1], 1);
        close(p[0]);
        execl(path.c_str(), path.c_str(), "-n", "bogus", "-S", "inet", static_cast<char*>(nullptr));
        return 127;
    });
    // The parent's copy of the write end has to go before readAll, or the pipe would not reach end
    // of file when the child exits.
    close(p[1]);
    std::string out = nettest::readAll(p[0], 5000);
    close(p[0]);
    std::string report;
    int status = -1;
    ASSERT_TRUE(child.finish(10000, &report, &status));
    EXPECT_EQ(status, 1);
    // Compares the whole output, so the message must be the one thing the program writes to
    // descriptor 1.
    EXPECT_EQ(out, "Can't set net option: bogus\n");
}

// The start-up file kind: the server opens the file's address, serves the
// one client that connects, and ends when it goes.
TEST(PlainSessionEndToEnd, StartupFileKind) {
    if (!catalogueKnowsInitConnection()) {
        GTEST_SKIP() << "PCmdInitConnection is not registered in this build";
    }
    TempDir dir("vesk-tamb-net-");
    const uint16_t port = nettest::freeTcpPort();
    const std::string file = dir.path + "/SSU.DATA";
    {
        // The inner block destroys the stream, which flushes and closes the file before the child
        // opens it.
        std::ofstream f(file);
        f << "# test\nlocal-addr=IP_TCP'127.0.0.1'" << port << "'\n";
    }
    const std::string path = TambPath();
    const std::string logBase = dir.path + "/tamb.log";
    const std::string kind = "file=" + file;
    nettest::Child child;
    child.start([=]() {
        // Opened for reading and writing because it serves as both descriptor 0 and 1. No socket
        // is handed over here; the connection comes from the address in the file.
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        execl(path.c_str(), path.c_str(), "-S", kind.c_str(), "-n", "notpip", "-D", "=16-17", "-L",
              logBase.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
    const pid_t pid = child.pid();
    // The child may not be listening yet when the parent gets here, so the connection is retried
    // instead of tried once.
    int client = nettest::tcpConnectRetry(port, 5000);
    ASSERT_GE(client, 0);
    const std::string req = netpeer::initConnectionRequest();
    ASSERT_TRUE(nettest::writeAll(client, req.data(), req.size()));
    std::string got(52, '\0');
    ASSERT_EQ(nettest::readExact(client, &got[0], 52, 10000), 52u);
    EXPECT_EQ(netpeer::hex(got), netpeer::hex(netpeer::initConnectionAnswer()));
    close(client);
    std::string report;
    int status = -1;
    ASSERT_TRUE(child.finish(10000, &report, &status));
    EXPECT_EQ(status, 1);
    const std::string log = readFile(logBase + "." + std::to_string(pid));
    const char* lines[] = {
        "[SSU] Open and interpret \"",          "[SSU] Done reading startup file\n",
        "[SSU] Endpoint open: SOCKET API @ ",   "[SSU] Wait for client request...\n",
        "[SSU] Full endpoint is SOCKET API @ ", "TRANSPORT EXCEPTION: 5/0\n",
    };
    ASSERT_TRUE(AppearInOrder(log, lines));
}

} // namespace
