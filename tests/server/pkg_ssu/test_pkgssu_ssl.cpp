// The controller dialogue of the "ssl" kind. A test controller holds the
// other end of a socketpair (or of two pipes) that the child has as
// descriptors 0 and 1, and speaks frames of id, length (high byte first)
// and data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkgssussl.h"
#include "server/pkg_ssu/ssutestkit.h"
#include "support/InOrder.h"

namespace {

using nettest::Child;
using ssutest::contains;

// An id of -1 means that no complete frame arrived. Real ids are single bytes from 0 to 255, so
// the two can't be confused.
struct Frame {
    int id = -1;
    std::string data;
};

// The length field has two bytes, so data may hold at most 65535 bytes. A size of 300 is sent as 1
// and 44.
std::string frame(unsigned char id, const std::string& data) {
    std::string f;
    f.push_back(static_cast<char>(id));
    f.push_back(static_cast<char>((data.size() >> 8) & 0xFF));
    f.push_back(static_cast<char>(data.size() & 0xFF));
    return f + data;
}

// A timeout, a closed connection or a frame cut short gives id -1 and empty data, never a part of
// the data. The time limit applies to the header and the data separately.
Frame readFrame(int fd, int timeoutMs = 5000) {
    Frame f;
    unsigned char h[3];
    if (nettest::readExact(fd, h, 3, timeoutMs) != 3)
        return f;
    // h is unsigned, so high bytes don't turn negative: 1 and 44 give 1 * 256 + 44 = 300.
    size_t len = h[1] * 256u + h[2];
    std::string data(len, '\0');
    // A frame without data is complete after its header, so nothing more is read for it.
    if (len > 0 && nettest::readExact(fd, &data[0], len, timeoutMs) != len)
        return f;
    f.id = h[0];
    f.data = data;
    return f;
}

// The controller's side of descriptors 0 and 1 of the child.
struct Controller {
    int toServer = -1;   // we write, the child reads on 0
    int fromServer = -1; // we read, the child writes on 1
    // The child's ends of the channel. They belong to this object only until start has passed them
    // on and closed them here.
    int childIn = -1;
    int childOut = -1;

    // A socketpair works in both directions, so one descriptor serves for reading and writing on
    // each side. The closing code compares the numbers for this reason.
    bool socketPair() {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
            return false;
        toServer = fromServer = sv[0];
        childIn = childOut = sv[1];
        return true;
    }
    // Pipe a leads to the child and pipe b back from it, which gives four different descriptors.
    bool pipes() {
        int a[2], b[2];
        if (pipe(a) != 0 || pipe(b) != 0)
            return false;
        childIn = a[0];
        toServer = a[1];
        fromServer = b[0];
        childOut = b[1];
        return true;
    }
    // Needs socketPair or pipes first and can be used once per object, because childIn and
    // childOut keep the numbers of closed descriptors afterwards.
    template <typename F> bool start(Child& child, F body) {
        // Local copies let the lambda capture plain numbers by value, not a pointer to this
        // object.
        const int in = childIn, out = childOut, ts = toServer, fs = fromServer;
        bool ok = child.start([=]() {
            dup2(in, 0);
            dup2(out, 1);
            // The child gives up the controller's ends. With pipes, a kept writing end would hide
            // the end of input from it. The comparisons leave its own ends alone and close a
            // shared descriptor just once.
            if (ts != in && ts != out)
                close(ts);
            if (fs != ts && fs != in && fs != out)
                close(fs);
            return body();
        });
        // With the child's ends closed here, a child that exits shows up as end of file, and
        // readFrame returns at once instead of using up its time limit.
        close(childIn);
        if (childOut != childIn)
            close(childOut);
        return ok;
    }
    bool send(unsigned char id, const std::string& data) {
        std::string f = frame(id, data);
        return nettest::writeAll(toServer, f.data(), f.size());
    }
    // Can be called again without harm, because both members are set to -1, and the destructor
    // relies on that.
    void closeAll() {
        if (toServer >= 0)
            close(toServer);
        if (fromServer >= 0 && fromServer != toServer)
            close(fromServer);
        toServer = fromServer = -1;
    }
    ~Controller() { closeAll(); }
};

// Parses the port out of "IP_TCP'127.0.0.1'<port>'".
int portOfText(const std::string& text) {
    size_t end = text.rfind('\'');
    size_t start = text.rfind('\'', end - 1);
    if (end == std::string::npos || start == std::string::npos)
        return -1;
    return std::stoi(text.substr(start + 1, end - start - 1));
}

TEST(ControllerKind, StreamDialogue) {
    // The same dialogue runs over one descriptor used both ways and over two that each go one way,
    // so the kind can't depend on 0 and 1 being the same socket.
    for (bool usePipes : {false, true}) {
        Controller ctl;
        ASSERT_TRUE(usePipes ? ctl.pipes() : ctl.socketPair());
        Child child;
        ASSERT_TRUE(ctl.start(child, []() { return ssutest::runKind("ssl", true); }));

        // An unknown id with 300 bytes of data: all 300 are read, the reply
        // is id 1 without data, and the dialogue goes on.
        ASSERT_TRUE(ctl.send(9, std::string(300, 'z')));
        // The size of 300 needs both length bytes. Data left unread would be taken for the next
        // header, and the address exchange below would fail.
        Frame r = readFrame(ctl.fromServer);
        EXPECT_EQ(r.id, 1);
        EXPECT_EQ(r.data, "");

        ASSERT_TRUE(ctl.send(4, "IP_TCP'127.0.0.1'0'"));
        r = readFrame(ctl.fromServer);
        ASSERT_EQ(r.id, 4);
        // The reply carries the real bound port.
        const int port = portOfText(r.data);
        // Port 0 was sent, so a positive number shows that the endpoint was bound before the reply
        // was written. The client below has no other way to learn the port.
        ASSERT_GT(port, 0) << r.data;
        EXPECT_EQ(r.data, "IP_TCP'127.0.0.1'" + std::to_string(port) + "'");

        ASSERT_TRUE(ctl.send(5, "IP_TCP'127.0.0.1'0'")); // a peer with any port
        r = readFrame(ctl.fromServer);
        EXPECT_EQ(r.id, 5);
        // The peer address comes back unchanged with its port 0, since nothing is bound for it.
        EXPECT_EQ(r.data, "IP_TCP'127.0.0.1'0'");

        // Id 3 ends the dialogue, and its data is echoed like that of the address frames.
        ASSERT_TRUE(ctl.send(3, "bye"));
        r = readFrame(ctl.fromServer);
        EXPECT_EQ(r.id, 3);
        EXPECT_EQ(r.data, "bye");

        int client = nettest::tcpConnectRetry(static_cast<uint16_t>(port), 5000);
        ASSERT_GE(client, 0);
        char buf[5];
        EXPECT_EQ(nettest::readExact(client, buf, 5, 5000), 5u);
        std::string report;
        int status = -1;
        ASSERT_TRUE(child.finish(10000, &report, &status));
        EXPECT_EQ(status, 0) << report;
        EXPECT_TRUE(contains(report, "INIT 1\nEP 77\n")) << report;
        EXPECT_TRUE(contains(report, "AGAIN 0 none\n")) << report;
        // The entries follow the frames sent: the unknown id, the address, the peer, then the end.
        // Some stop in mid-line because the real port and the endpoint details differ from run to
        // run.
        const char* lines[] = {
            "[SSU] Process data from the controlling process\n",
            "[SSU] ...process ?\n",
            "[SSU] ...process PKGNET_ADDR\n",
            "[SSU] ...open PKGNET address: IP_TCP'127.0.0.1'0'\n",
            "[SSU] Endpoint open: SOCKET API @ ",
            "[SSU] ...get \"real\" local address\n",
            "[SSU] ...which is: IP_TCP'127.0.0.1'",
            "[SSU] ...process PKGNET_RADDR\n",
            "[SSU] ...process EOS\n",
            "[SSU] ...SSL initialization complete\n",
            "[SSU] Waiting for connection...\n",
        };
        ASSERT_TRUE(AppearInOrder(report, lines));
        close(client);
    }
}

// Cases that end the dialogue; each lists the frames sent, the replies
// expected and a line the log must hold.
TEST(ControllerKind, DialogueEndings) {
    // The listener stays open through the whole loop, because the "port in use" case needs its
    // port occupied when the child tries to bind.
    uint16_t busyPort = 0;
    int busy = nettest::tcpListener(&busyPort);
    ASSERT_GE(busy, 0);
    struct Case {
        const char* name;
        // "IP-TCP" fails as text that can't be decoded, "ip_TCP" as an unknown type. The long
        // address makes 7 + 65000 + 3 = 65010 bytes, which still fits the length field. The cut
        // frame is built with an explicit size of 6 because it contains a zero byte: its header
        // announces 16 bytes and only 3 follow.
        std::vector<std::string> frames; // raw bytes to send
        std::vector<int> replyIds;       // ids of the replies expected
        // Ending the dialogue before any address is no error for pssInitialize, so "EOS first" has
        // INIT 1 and only the endpoint is lacking. The other endings already fail with INIT 0.
        const char* initAndEp;
        std::string logLine;
        bool closeAfter; // the controller closes its end after sending
    } cases[] = {
        {"EOS first", {frame(3, "")}, {3}, "INIT 1\nEP none\n", "[SSU] ...process EOS\n", false},
        {"bad address",
         {frame(4, "IP-TCP'x'1'")},
         {},
         "INIT 0\nEP none\n",
         "[SSU] Can't create address, [NO_DECODE: unable to decode an address]\n",
         false},
        {"bad peer address",
         {frame(5, "ip_TCP'h'1'")},
         {},
         "INIT 0\nEP none\n",
         "[SSU] Can't create address, [BAD_TYPE: unsupported type]\n",
         false},
        {"64 KiB of address text",
         {frame(4, "IP_TCP'" + std::string(65000, '1') + "'1'")},
         {},
         "INIT 0\nEP none\n",
         "[SSU] Can't create address, [NO_HOST: unable to locate host/address translation]\n",
         false},
        {"port in use",
         {frame(4, "IP_TCP'127.0.0.1'" + std::to_string(busyPort) + "'")},
         {},
         "INIT 0\nEP none\n",
         "[SSU] Can't open endpoint, [BAD_ADDR: can't use specified address]\n",
         false},
        {"closed mid-frame",
         {std::string("\x04\x00\x10IP_", 6)},
         {},
         "INIT 0\nEP none\n",
         "[SSU] ...SSL initialization complete\n",
         true},
        {"closed before any frame",
         {},
         {},
         "INIT 0\nEP none\n",
         "[SSU] ...SSL initialization complete\n",
         true},
    };
    for (const Case& c : cases) {
        Controller ctl;
        ASSERT_TRUE(ctl.socketPair());
        Child child;
        ASSERT_TRUE(ctl.start(child, []() { return ssutest::runKind("ssl"); }));
        for (const std::string& f : c.frames) {
            // Writes the bytes as they are and not through send, which could only produce complete
            // frames.
            ASSERT_TRUE(nettest::writeAll(ctl.toServer, f.data(), f.size()));
        }
        for (int id : c.replyIds) {
            EXPECT_EQ(readFrame(ctl.fromServer).id, id) << c.name;
        }
        // Ends just the sending direction, so the child sees end of input while replies could
        // still be read. Without it the child would go on waiting for the rest of the frame.
        if (c.closeAfter)
            shutdown(ctl.toServer, SHUT_WR);
        std::string report;
        int status = -1;
        // The child must have exited before the last check, so that no late reply can slip past
        // it. The socket is then readable because of the end of file alone, and reading a frame
        // tells that apart from a real reply.
        ASSERT_TRUE(child.finish(10000, &report, &status)) << c.name;
        EXPECT_EQ(status, 1) << c.name;
        EXPECT_EQ(report.substr(0, std::strlen(c.initAndEp)), c.initAndEp) << c.name << report;
        EXPECT_TRUE(contains(report, c.logLine)) << c.name << "\n" << report;
        // A failed message gets no reply: nothing more is waiting.
        EXPECT_FALSE(nettest::waitReadable(ctl.fromServer, 0) && readFrame(ctl.fromServer, 100).id >= 0)
            << c.name;
    }
    close(busy);
}

TEST(ControllerKind, PeerNotMatchingIsRefused) {
    // The controller names 127.0.0.2; a client from 127.0.0.1 connects first.
    Controller ctl;
    ASSERT_TRUE(ctl.socketPair());
    Child child;
    ASSERT_TRUE(ctl.start(child, []() { return ssutest::runKind("ssl"); }));
    // The peer is named before the local address here, the reverse of StreamDialogue, so both
    // orders are accepted.
    ASSERT_TRUE(ctl.send(5, "IP_TCP'127.0.0.2'0'"));
    EXPECT_EQ(readFrame(ctl.fromServer).id, 5);
    ASSERT_TRUE(ctl.send(4, "IP_TCP'127.0.0.1'0'"));
    Frame r = readFrame(ctl.fromServer);
    ASSERT_EQ(r.id, 4);
    ASSERT_TRUE(ctl.send(3, ""));
    EXPECT_EQ(readFrame(ctl.fromServer).id, 3);
    const uint16_t port = static_cast<uint16_t>(portOfText(r.data));
    int stranger = nettest::tcpConnectRetry(port, 5000);
    ASSERT_GE(stranger, 0);
    // The stranger is dropped, not served, and does not end the server.
    EXPECT_TRUE(nettest::closedByPeer(stranger, 5000));
    // 0x7F000002 is 127.0.0.2. The same port must still accept, although one client has already
    // been turned away.
    int client = nettest::tcpConnectRetry(port, 5000, 0x7F000002);
    ASSERT_GE(client, 0);
    char buf[5];
    // runKind writes "ready" to the endpoint it was given, so reading it here shows which of the
    // two clients was served.
    EXPECT_EQ(nettest::readExact(client, buf, 5, 5000), 5u);
    std::string report;
    int status = -1;
    ASSERT_TRUE(child.finish(10000, &report, &status));
    EXPECT_EQ(status, 0) << report;
    EXPECT_TRUE(contains(report, "INIT 1\nEP 77\n")) << report;
    EXPECT_TRUE(contains(report, "[SSU] Refused client [IP 127.0.0.1 (\"loopback\") TCP ")) << report;
    // The refusal names both addresses, the one that came and the one configured.
    EXPECT_TRUE(contains(report, ", expected [IP 127.0.0.2")) << report;
    EXPECT_TRUE(contains(report, "[SSU] Connection closed, waiting for the configured client...\n"))
        << report;
    close(stranger);
    close(client);
}

TEST(ControllerKind, DatagramWithPeer) {
    uint16_t peerPort = 0;
    int peer = nettest::udpSocket(&peerPort);
    ASSERT_GE(peer, 0);
    Controller ctl;
    ASSERT_TRUE(ctl.socketPair());
    Child child;
    ASSERT_TRUE(ctl.start(child, []() { return ssutest::runKind("ssl"); }));
    // Port 0 again, so the reply is the place where the bound port becomes known.
    ASSERT_TRUE(ctl.send(4, "IP_UDP'127.0.0.1'0'"));
    Frame r = readFrame(ctl.fromServer);
    ASSERT_EQ(r.id, 4);
    // The first 17 characters are the type and host with their quotes. The port after them varies
    // and is checked separately.
    EXPECT_EQ(r.data.substr(0, 17), "IP_UDP'127.0.0.1'");
    EXPECT_GT(portOfText(r.data), 0);
    // The peer is given with its real port, taken from the open socket, unlike the port 0 of the
    // stream cases.
    ASSERT_TRUE(ctl.send(5, "IP_UDP'127.0.0.1'" + std::to_string(peerPort) + "'"));
    EXPECT_EQ(readFrame(ctl.fromServer).id, 5);
    ASSERT_TRUE(ctl.send(3, ""));
    EXPECT_EQ(readFrame(ctl.fromServer).id, 3);
    std::string report;
    int status = -1;
    // No client has to connect first: a datagram endpoint is ready once the dialogue ends, so the
    // child finishes by itself.
    ASSERT_TRUE(child.finish(10000, &report, &status));
    EXPECT_EQ(status, 0) << report;
    // OPEN REMOTE INTACT PACKET
    EXPECT_TRUE(contains(report, "INIT 1\nEP ca\n")) << report;
    // Nothing is read from this socket, because 0xca lacks the bit 0x04 and runKind therefore
    // sends no "ready".
    close(peer);
}

} // namespace
