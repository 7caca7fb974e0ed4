// The set-up factory and the kinds "inet" and "sd", each case in a child
// process (every kind works once per process).
#include <gtest/gtest.h>

#include <cstring>
#include <typeinfo>

#include "pkgssu.h"
#include "pkgssucli.h"
#include "pkgssufile.h"
#include "pkgssuinet.h"
#include "pkgssussl.h"
#include "server/pkg_ssu/ssutestkit.h"

namespace {

using nettest::Child;
using ssutest::contains;

// Runs body in a child and returns its report; the status goes to *status.
template <typename F> std::string inChild(F body, int* status, int timeoutMs = 10000) {
    Child child;
    std::string report;
    // This text matches no expected report, so a child that could not be started fails the test at
    // the comparison, and *status is left alone.
    if (!child.start(body))
        return "fork failed";
    child.finish(timeoutMs, &report, status);
    return report;
}

// Kind names must match exactly: another case, a trailing blank or extra letters give null. "file"
// and "file=" both mean SSU.DATA, and a path may contain blanks. An unknown name also uses up the
// one request, since the later "ssl" is refused in every case.
TEST(SetupFactory, OneInstancePerProcess) {
    struct Case {
        const char* first;
        const char* kindName; // class of the first result, or null
        const char* fileName; // start-up file of a file kind
    } cases[] = {
        {"ssl", typeid(PKGSSUserverSSL).name(), nullptr},
        {"inet", typeid(PKGSSUserverINET).name(), nullptr},
        {"cli", typeid(PKGSSUserverCLI).name(), nullptr},
        {"sd", typeid(PKGSSUserverSD).name(), nullptr},
        {"file", typeid(PKGSSUserverFILE).name(), "SSU.DATA"},
        {"file=", typeid(PKGSSUserverFILE).name(), "SSU.DATA"},
        {"file=/tmp/x y", typeid(PKGSSUserverFILE).name(), "/tmp/x y"},
        {"SSL", nullptr, nullptr},
        {"", nullptr, nullptr},
        {"files", nullptr, nullptr},
        {"ssl ", nullptr, nullptr},
    };
    // A child per case gives each one a factory that has not been called yet.
    for (const Case& c : cases) {
        int status = -1;
        std::string report = inChild(
            [&c]() {
                PKGSSUbServer* s = PKGSSUbServer::pssNewInstance(c.first);
                // typeid on the object, not on the pointer, names the class the factory really
                // made.
                std::string r = s ? typeid(*s).name() : "null";
                // The cast below holds only for the file kind, so it is made just for the cases
                // that name a file.
                if (s != nullptr && c.fileName != nullptr) {
                    r += std::string(" ") + static_cast<PKGSSUserverFILE*>(s)->pssFileName;
                }
                PKGSSUbServer* again = PKGSSUbServer::pssNewInstance("ssl");
                r += again ? " again" : " once";
                Child::report(r);
                return 0;
            },
            &status);
        std::string expected = c.kindName ? c.kindName : "null";
        if (c.fileName != nullptr)
            expected += std::string(" ") + c.fileName;
        expected += " once";
        EXPECT_EQ(report, expected) << c.first;
        EXPECT_EQ(status, 0);
    }
}

TEST(InetKind, DescriptorZeroNotASocket) {
    int status = -1;
    std::string report = inChild(
        []() {
            // The reading end of a pipe is a valid open descriptor but no socket, so the kind
            // fails on the type of descriptor 0 and not because it is closed.
            int p[2];
            // 3 is a status that runKind never returns, so a failed set-up can't be mistaken for
            // the expected 1.
            if (pipe(p) != 0)
                return 3;
            dup2(p[0], 0);
            return ssutest::runKind("inet");
        },
        &status);
    EXPECT_EQ(status, 1);
    // The whole report is compared, so this one debug line must be all that the failure logs.
    EXPECT_EQ(report, "INIT 0\nEP none\nLOG\n[SSU] Can't create endpoint\n");
}

// A connected loopback socket on descriptor 0 (and on 1, as a super-server
// passes it): the kind adopts it as a connected stream endpoint.
TEST(InetKind, AdoptsTheInheritedConnection) {
    for (bool alsoOnOne : {false, true}) {
        uint16_t port = 0;
        // The connection is complete before the child exists. A connect succeeds as soon as the
        // listener has queued it, so one thread can connect first and accept afterwards.
        int lfd = nettest::tcpListener(&port);
        ASSERT_GE(lfd, 0);
        int client = nettest::tcpConnect(port);
        int served = accept(lfd, nullptr, nullptr);
        ASSERT_GE(served, 0);
        Child child;
        // After the copies are made the first descriptor is closed, so the child holds the
        // connection only as 0, or as 0 and 1, the way an inherited one would arrive.
        ASSERT_TRUE(child.start([served, alsoOnOne]() {
            dup2(served, 0);
            if (alsoOnOne)
                dup2(served, 1);
            close(served);
            return ssutest::runKind("inet", true);
        }));
        // The test gives up its copy of the server side, so the child alone keeps that end of the
        // connection alive.
        close(served);
        char buf[5];
        EXPECT_EQ(nettest::readExact(client, buf, 5, 5000), 5u);
        EXPECT_EQ(std::string(buf, 5), "ready");
        std::string report;
        int status = -1;
        ASSERT_TRUE(child.finish(10000, &report, &status));
        EXPECT_EQ(status, 0) << report;
        // COTS OPEN CONNECTED KEEP-ALIVE RELIABLE INTACT
        EXPECT_TRUE(contains(report, "EP 77\n")) << report;
        // The second round makes no new endpoint and logs nothing, which is why LOG follows
        // AGAINLOG at once.
        EXPECT_TRUE(contains(report, "AGAIN 0 none\nAGAINLOG LOG\n")) << report;
        EXPECT_TRUE(contains(report, "[SSU] Endpoint open: SOCKET API @ ")) << report;
        // An accepted socket keeps the listener's port, so the local address must show port, while
        // the remote one shows the port that the system gave the client.
        EXPECT_TRUE(contains(report, "\tconditions: COTS OPEN CONNECTED KEEP-ALIVE RELIABLE INTACT\n"
                                     "\torig\t[IP 127.0.0.1 (\"loopback\") TCP " +
                                         std::to_string(port) + "]\n"))
            << report;
        EXPECT_TRUE(contains(report, "\tremote\t[IP 127.0.0.1 (\"loopback\") TCP " +
                                         std::to_string(nettest::localPort(client)) + "]\n"))
            << report;
        close(client);
        close(lfd);
    }
}

TEST(SdKind, AlwaysFails) {
    int status = -1;
    std::string report = inChild([]() { return ssutest::runKind("sd", true); }, &status);
    EXPECT_EQ(status, 1);
    // Both debug lines come from the first pssInitialize. Since it fails, runKind asks for an
    // endpoint only in the second round, and that request returns none without a word.
    EXPECT_EQ(report, "INIT 0\nEP none\nAGAIN 0 none\nAGAINLOG LOG\n"
                      "[SSU] ...open VOQ default messaging endpoint\n"
                      "[SSU] Can't create address, [BAD_TYPE: unsupported type]\n");
}

} // namespace
