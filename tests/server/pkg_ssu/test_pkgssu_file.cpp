// The start-up file kind and the console kind, each case in a child.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "pkgssufile.h"
#include "server/pkg_ssu/ssutestkit.h"
#include "support/TempDir.h"

namespace {

using nettest::Child;
using ssutest::contains;

// Passes kind to runKind in a child and hands back its report. If the child doesn't start, the
// result is "" and *status keeps the caller's value, which is why the callers preset it to -1, a
// value that no case expects.
std::string runFile(const std::string& kind, int* status, bool second = false) {
    Child child;
    std::string report;
    if (!child.start([&]() { return ssutest::runKind(kind.c_str(), second); }))
        return "";
    child.finish(10000, &report, status);
    return report;
}

// Each case is one start-up file. The cases with INIT 1 still end without an endpoint, because
// they give no usable local address, so one exit status fits them all.
TEST(FileKind, LineRules) {
    TempDir dir("vesk-ssu-");
    struct Case {
        const char* name;
        std::string content;
        int init;
        std::string log; // lines expected, in order, after the "Open" line
    } cases[] = {
        {"comments only", "# a comment\n\n   \t\n  # indented comment\n", 1,
         "[SSU] Done reading startup file\n[SSU] Invalid local address\n"},
        {"blank before equals", "local-addr =IP_TCP'127.0.0.1'1'\n", 0,
         "[SSU] Line 1: unknown setting name\n[SSU] Done reading startup file\n"},
        {"no second field", "\n\nlocal-addr\n", 0,
         "[SSU] Line 3: no second field\n[SSU] Done reading startup file\n"},
        {"unescaped equals", "remote-addr=a=b\n", 0, "[SSU] Line 1: unescaped field separator\n"},
        {"twice, first empty", "local-addr=\n#x\nlocal-addr=IP_TCP'1.2.3.4'5'", 0,
         "[SSU] Line 3: address already set\n"},
        {"every bad line reported", "a=b\nlocal-addr=x=y\nremote-addr=1\nremote-addr=2\n", 0,
         "[SSU] Line 1: unknown setting name\n[SSU] Line 2: unescaped field separator\n"
         "[SSU] Line 4: address already set\n[SSU] Done reading startup file\n"},
        {"over-long line is one bad line",
         "local-addr=IP_TCP'127.0.0.1'" + std::string(500, '1') + "'\nfoo\n", 0,
         "[SSU] Line 1: line too long\n[SSU] Line 2: no second field\n"},
        {"399 characters are fine", "#" + std::string(398, 'x') + "\n", 1,
         "[SSU] Done reading startup file\n[SSU] Invalid local address\n"},
        {"hash inside a value", "local-addr=IP_TCP'1.2.3.4'#'\n", 1, "[SSU] Invalid local address\n"},
    };
    // Every case needs its own child because a process gets only one set-up instance. The file
    // name can be reused, as runFile has waited for the earlier child before the next content is
    // written.
    for (const Case& c : cases) {
        std::string file = dir.Write("case.data", c.content);
        int status = -1;
        std::string report = runFile("file=" + file, &status);
        // The INIT line is 7 characters with its newline and opens the report, so this checks the
        // result of pssInitialize alone.
        EXPECT_EQ(report.substr(0, 7), "INIT " + std::to_string(c.init) + "\n") << c.name << report;
        const std::string open = "[SSU] Open and interpret \"" + file + "\"\n";
        EXPECT_TRUE(contains(report, open + c.log) || contains(report, c.log)) << c.name << "\n" << report;
        EXPECT_TRUE(contains(report, open)) << c.name;
        // runKind returns 1 when an instance was made but no endpoint came of it. A factory that
        // gave nothing would show as 2.
        EXPECT_EQ(status, 1) << c.name;
    }
}

TEST(FileKind, InterpretLineUnescapes) {
    // The line interpreter alone, in a child (the kind is once per process).
    int status = -1;
    Child child;
    ASSERT_TRUE(child.start([]() {
        // With a null name the kind falls back to SSU.DATA, which the last word of the report
        // checks. The file itself is not needed, since only the line interpreter is called.
        PKGSSUserverFILE f(nullptr);
        char l1[] = "  remote-addr=a\\=b\\\\c\\";
        // The leading tab is skipped, and the escaped quote arrives as a plain quote in the stored
        // text.
        char l2[] = "\tlocal-addr=x\\'y";
        int r1 = f.pssInterpretLine(1, l1);
        int r2 = f.pssInterpretLine(2, l2);
        Child::report(std::to_string(r1) + std::to_string(r2) + " " + f.pssRemoteText + " " + f.pssLocalText +
                      " " + f.pssFileName);
        return 0;
    }));
    std::string report;
    ASSERT_TRUE(child.finish(5000, &report, &status));
    // The two leading ones are the results of the two calls, written without a gap. The remote
    // text comes before the local one, in the order the lines were given.
    EXPECT_EQ(report, "11 a=b\\c x'y SSU.DATA");
}

TEST(FileKind, MissingFileAndSecondCall) {
    TempDir dir("vesk-ssu-");
    int status = -1;
    // Asks for the second round of calls. After a failed pssInitialize, runKind skips
    // pssNewLocalEndpoint in the first round, but the second round calls it whatever the result
    // was.
    std::string report = runFile("file=" + dir.path + "/none", &status, true);
    EXPECT_TRUE(contains(report, "INIT 0\n")) << report;
    // The endpoint was never asked for before, so its one call runs and finds
    // no local address.
    EXPECT_TRUE(contains(report, "AGAINLOG [SSU] Already initialized.\n[SSU] Invalid local address\nLOG\n"))
        << report;
    // This line belongs to the first round, so it stands under LOG. runKind gives the second round
    // a log of its own, shown as AGAINLOG, which keeps the messages of the two rounds apart.
    EXPECT_TRUE(contains(report, "[SSU] Can't open\n")) << report;
}

// A path that opens but cannot be read (a directory) is reported like a
// file that does not open, not as an empty start-up file.
TEST(FileKind, UnreadableFileFails) {
    TempDir dir("vesk-ssu-");
    int status = -1;
    // The path is the directory itself. On POSIX systems a directory can be opened for reading,
    // and the failure comes only with the first read, so a check of the open alone would not
    // notice it.
    std::string report = runFile("file=" + dir.path, &status);
    EXPECT_TRUE(contains(report, "INIT 0\nEP none\nLOG\n[SSU] Open and interpret \"" + dir.path +
                                     "\"\n[SSU] Can't open\n"))
        << report;
    // A failed read must not look like a normal end of file, which would log this line and then
    // count as a file without settings.
    EXPECT_FALSE(contains(report, "Done reading startup file")) << report;
    EXPECT_EQ(status, 1);
}

// Variant 0 names no peer, 1 names the client's host with port 0, 2 names another host, and 3
// names the right host with a port the client doesn't have. All four must end with a served
// client.
TEST(FileKind, StreamEndpointAndPeerCheck) {
    TempDir dir("vesk-ssu-");
    const uint32_t kOtherHost = 0x7F000002; // 127.0.0.2, a second loopback host
    for (int variant = 0; variant < 4; ++variant) {
        // The port has to be known before the child starts, because it is written into the
        // start-up file. The test can't learn it from the child, whose report is read only after
        // its exit.
        const uint16_t port = nettest::freeTcpPort();
        std::string content = "# server\nlocal-addr=IP_TCP'127.0.0.1'" + std::to_string(port) + "'\n";
        if (variant == 1)
            content += "remote-addr=IP_TCP'127.0.0.1'0'\n"; // matches
        if (variant == 2)
            content += "remote-addr=IP_TCP'127.0.0.2'0'\n"; // only the second host
        // A stream client's own port is the system's choice: only the host counts.
        if (variant == 3)
            content += "remote-addr=IP_TCP'127.0.0.1'7'\n";
        std::string file = dir.Write("s.data", content);
        Child child;
        // file is captured by value. The joined "file=" string is a temporary, but it lives until
        // the full expression ends and so through the whole runKind call.
        ASSERT_TRUE(child.start([file]() { return ssutest::runKind(("file=" + file).c_str()); }));
        int stranger = -1;
        if (variant == 2) {
            // A client from elsewhere is turned away; the server goes on
            // waiting for the configured one.
            stranger = nettest::tcpConnectRetry(port, 5000);
            ASSERT_GE(stranger, 0);
            // Waiting for the close here fixes the order: the unwanted client has been turned away
            // before the configured one connects, so the server must have gone back to waiting.
            EXPECT_TRUE(nettest::closedByPeer(stranger, 5000));
        }
        int client = nettest::tcpConnectRetry(port, 5000, variant == 2 ? kOtherHost : INADDR_LOOPBACK);
        ASSERT_GE(client, 0);
        std::string report;
        int status = -1;
        ASSERT_TRUE(child.finish(10000, &report, &status));
        EXPECT_EQ(status, 0) << report;
        // The conditions are printed in hex. 0x77 contains the bit 0x04, which is what makes
        // runKind write "ready" to the client.
        EXPECT_TRUE(contains(report, "INIT 1\nEP 77\n")) << report;
        EXPECT_TRUE(contains(report, "[SSU] Wait for client request...\n")) << report;
        EXPECT_TRUE(contains(report, "[SSU] Full endpoint is SOCKET API @ ")) << report;
        if (variant == 2) {
            EXPECT_TRUE(contains(report, "[SSU] Refused client [IP 127.0.0.1")) << report;
            EXPECT_TRUE(contains(report, "[SSU] Connection closed, waiting for the configured client...\n"))
                << report;
            // Five bytes is the length of "ready". Getting them on this socket shows that the
            // endpoint belongs to the second client and not to the one refused.
            char buf[5];
            EXPECT_EQ(nettest::readExact(client, buf, 5, 5000), 5u); // the served client
            close(stranger);
        }
        // The client stays open until the child has finished, so the child's write never meets a
        // connection that the test has already closed.
        close(client);
    }
}

// The address texts are judged only when the endpoint is made: a bad remote port or a remote of
// another protocol still gives INIT 1, and the failure appears as EP none.
TEST(FileKind, DatagramEndpoint) {
    TempDir dir("vesk-ssu-");
    uint16_t peerPort = 0;
    // This socket is kept open so that peerPort stays a real, occupied port while the children use
    // it as their remote address.
    int peer = nettest::udpSocket(&peerPort);
    const uint16_t port = nettest::freeUdpPort();
    struct Case {
        std::string remote;
        const char* result;
        const char* line;
    } cases[] = {
        {"", "INIT 1\nEP c2\n", "[SSU] Full endpoint is "},
        {"remote-addr=IP_UDP'127.0.0.1'" + std::to_string(peerPort) + "'\n", "INIT 1\nEP ca\n",
         "[SSU] Full endpoint is "},
        {"remote-addr=IP_UDP'127.0.0.1'x'\n", "INIT 1\nEP none\n", "[SSU] Invalid remote address\n"},
        {"remote-addr=IP_TCP'127.0.0.1'1'\n", "INIT 1\nEP none\n",
         "[SSU] Unable to set remote address, [BAD_PARAM: invalid parameter]\n"},
    };
    // The cases share one local port. That works because runFile waits for each child, so its
    // socket is gone before the next child binds.
    for (const Case& c : cases) {
        std::string file =
            dir.Write("d.data", "local-addr=IP_UDP'127.0.0.1'" + std::to_string(port) + "'\n" + c.remote);
        int status = -1;
        std::string report = runFile("file=" + file, &status);
        // Compares only the first two lines. Naming a peer changes c2 to ca, which is the bit
        // 0x08. Neither value has 0x04, so runKind sends no "ready" here.
        EXPECT_EQ(report.substr(0, std::strlen(c.result)), c.result) << report;
        EXPECT_TRUE(contains(report, c.line)) << report;
    }
    close(peer);
}

// ---------------------------------------------------------------- console

// Runs the console kind with its standard input and output on pipes.
struct Console {
    int in = -1;  // we write the operator's answers
    int out = -1; // we read the prompts
    Child child;
    // Must be called once per object, before the other methods. If it fails, the tests stop at
    // their ASSERT.
    bool start(bool second = false) {
        int a[2], b[2];
        // Pipe a carries the answers to the child and pipe b brings its prompts back. In both,
        // index 0 is the reading end.
        if (pipe(a) != 0 || pipe(b) != 0)
            return false;
        bool ok = child.start([=]() {
            dup2(a[0], 0);
            dup2(b[1], 1);
            // The child has to drop its copy of the writing end. With it open, closing in on the
            // test's side would never give end of input on descriptor 0.
            close(a[1]);
            close(b[0]);
            return ssutest::runKind("cli", second);
        });
        close(a[0]);
        // With this copy gone, the child holds the last writing end of b, so reading out reaches
        // its end when the child exits.
        close(b[1]);
        in = a[1];
        out = b[0];
        return ok;
    }
    void answer(const std::string& s) { nettest::writeAll(in, s.data(), s.size()); }
    // Reads the console until it holds text (bounded).
    std::string readUntil(const std::string& text, int timeoutMs = 5000) {
        // Returns all that was read, which can run past text, since a read takes up to 512 bytes.
        // On a timeout or at the end of output it returns what it has, so a caller that depends on
        // text must check for it.
        std::string got;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < until) {
            // Waits in short steps of 50 ms so that the deadline is looked at again even when the
            // child prints nothing.
            if (!nettest::waitReadable(out, 50))
                continue;
            char buf[512];
            ssize_t n = read(out, buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }
    std::string finish(int* status) {
        // Closing the input first means that a child still asking for an answer gets end of input
        // and quits, instead of waiting until the 10 seconds run out. out stays open so the tests
        // can still read the last prompts.
        close(in);
        in = -1;
        std::string report;
        child.finish(10000, &report, status);
        return report;
    }
    // Closes in only when finish was not reached, for example after a failed ASSERT. finish sets
    // it to -1 to prevent a second close of the same number.
    ~Console() {
        if (in >= 0)
            close(in);
        if (out >= 0)
            close(out);
    }
};

// The prompts are compared byte for byte, with the blank at the end and no newline.
const char* kAddrPrompt = "Please enter the server's address [q to quit]: ";
const char* kPeerPrompt = "Enter remote client address or x to permit any client [q to quit]: ";

TEST(ConsoleKind, QuitAndInvalidAnswers) {
    Console con;
    ASSERT_TRUE(con.start(true));
    std::string seen = con.readUntil(kAddrPrompt);
    EXPECT_EQ(seen, kAddrPrompt); // the prompt is flushed
    // Five answers, of which only the last quits. "Q" and " q" are not taken as q, and the 600
    // characters count as one bad answer and not as several pieces. That makes four error lines
    // and five prompts.
    con.answer("Q\n q\nKWEL_MSG:::\n" + std::string(600, 'I') + "\nq\n");
    seen += con.readUntil("q to quit]: Invalid address specification\n" + std::string(kAddrPrompt) +
                          "Invalid address specification\n");
    int status = -1;
    std::string report = con.finish(&status);
    // The child has ended by now, so this picks up whatever readUntil left in the pipe, and the
    // whole dialogue can be compared at once.
    seen += nettest::readAll(con.out, 2000);
    std::string expected;
    for (int i = 0; i < 4; ++i)
        expected += std::string(kAddrPrompt) + "Invalid address specification\n";
    expected += kAddrPrompt;
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(status, 1);
    // A second call of either operation asks nothing.
    EXPECT_TRUE(contains(report, "INIT 1\nEP none\nAGAIN 0 none\n")) << report;
}

TEST(ConsoleKind, EndOfInputQuits) {
    Console con;
    ASSERT_TRUE(con.start());
    int status = -1;
    // No answer is ever sent. finish closes the input, and the console treats that like q: one
    // prompt, no error line and no endpoint.
    std::string report = con.finish(&status);
    EXPECT_EQ(nettest::readAll(con.out, 2000), kAddrPrompt);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(contains(report, "INIT 1\nEP none\n"));
}

TEST(ConsoleKind, StreamAddressWaitsForTheClient) {
    const uint16_t port = nettest::freeTcpPort();
    Console con;
    ASSERT_TRUE(con.start());
    con.readUntil(kAddrPrompt);
    con.answer("IP_TCP'127.0.0.1'" + std::to_string(port) + "'\n");
    std::string seen = con.readUntil("Wait for client request...\n");
    // A stream address is not followed by the question for a peer. The kind goes straight on to
    // wait for a connection.
    EXPECT_EQ(seen.find(kPeerPrompt), std::string::npos);
    // The first readUntil took the prompt, so seen starts with the reply. The compared text has 26
    // characters with its last blank, and it lacks the "[SSU] " mark of the debug log.
    EXPECT_EQ(seen.substr(0, 26), "Endpoint open: SOCKET API ");
    int client = nettest::tcpConnectRetry(port, 5000);
    ASSERT_GE(client, 0);
    // The address lines end in a closing bracket, so these reads follow the output past the
    // accepted connection. The final readAll collects the remainder.
    seen += con.readUntil("]\n");
    seen += con.readUntil("]\n");
    int status = -1;
    std::string report = con.finish(&status);
    seen += nettest::readAll(con.out, 2000);
    EXPECT_EQ(status, 0) << report;
    EXPECT_TRUE(contains(seen, "Full endpoint is SOCKET API @ ")) << seen;
    EXPECT_TRUE(contains(report, "INIT 1\nEP 77\n")) << report;
    close(client);
}

// "x" gives an endpoint without a peer. A senseless answer and a peer of the wrong protocol are
// both reported and the question is put again, so the last case needs its q to end.
TEST(ConsoleKind, DatagramPeerOrAnyClient) {
    uint16_t peerPort = 0;
    int peer = nettest::udpSocket(&peerPort);
    struct Case {
        std::string answers;
        const char* ep;
        const char* shown;
    } cases[] = {
        {"x\n", "EP c2\n", "Accept data from any client\n"},
        {"nonsense\nIP_UDP'127.0.0.1'" + std::to_string(peerPort) + "'\n", "EP ca\n",
         "Invalid address specification\n"},
        {"IP_TCP'127.0.0.1'1'\nq\n", "EP none\n",
         "Unable to set remote address, [BAD_PARAM: invalid parameter]\n"},
    };
    for (const Case& c : cases) {
        Console con;
        ASSERT_TRUE(con.start());
        con.readUntil(kAddrPrompt);
        // Port 0 leaves the choice to the system. No client has to find this endpoint, so the test
        // never needs the number.
        con.answer("IP_UDP'127.0.0.1'0'\n");
        std::string seen = con.readUntil(kPeerPrompt);
        con.answer(c.answers);
        int status = -1;
        std::string report = con.finish(&status);
        seen += nettest::readAll(con.out, 2000);
        EXPECT_TRUE(contains(report, c.ep)) << report;
        EXPECT_TRUE(contains(seen, c.shown)) << seen;
    }
    close(peer);
}

} // namespace
