// End to end: the tamb executable started as by the internet super-server
// (a connected loopback TCP socket on descriptor 0) against the independent
// test client of the secure transport.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "catsession.h"
#include "support/LoopbackPair.h"
#include "support/MemStream.h"
#include "tpipclient.h"

using tpiptest::Bytes;
using tpiptest::Client;

namespace {
// Tests tamb's secure transport against a separate client implementation, with a real server
// process for each connection. A Tamb object forks the server with one end of a socket pair on
// descriptor 0 and keeps the other end in fd, over which a Client opens the session, may exchange
// keys, and sends application requests. The session must be opened before keys are exchanged, and
// requests travel in clear until then. Tests that expect an ending call waitExit first and read
// the log afterwards, when it is complete. The server path comes from VESK_BUILD_DIR, or from the
// current directory if that is unset.
std::string tambPath() {
    const char* b = std::getenv("VESK_BUILD_DIR");
    return std::string(b != nullptr ? b : ".") + "/server/tamb/tamb";
}

// One tamb process serving one connection.
class Tamb {
public:
    // If no socket pair can be made, the constructor returns early with fd and pid still -1 and
    // dir empty, a state the destructor copes with.
    explicit Tamb(std::vector<std::string> extraArgs = {}, const std::string& iniDir = "") {
        int srv = -1;
        if (!LoopbackTcpPair(srv, fd))
            return;
        char dirTemplate[] = "/tmp/tamb_tpip_e2eXXXXXX";
        // mkdtemp replaces the XXXXXX in the array itself, which is why the template is a writable
        // local array and not a literal.
        dir = ::mkdtemp(dirTemplate);
        logBase = dir + "/tamb.log";
        std::vector<std::string> args = {tambPath(), "-S", "inet", "-D", "+16", "-L", logBase};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        pid = ::fork();
        if (pid == 0) {
            ::dup2(srv, 0);
            int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
            // Closes the child's copies of the original descriptors, among them the client's end
            // of the connection. If the server kept that one, closing fd in the test would not end
            // the stream. The socket itself lives on as descriptor 0.
            for (int i = 3; i < 256; ++i)
                ::close(i);
            // The server looks for vesk.ini in the directory named by __VESK__. Without an iniDir
            // this is the new temporary directory, which has no such file, so settings from the
            // caller's environment do not reach the test.
            std::string home = iniDir.empty() ? dir : iniDir;
            ::setenv("__VESK__", home.c_str(), 1);
            std::vector<char*> argv;
            // execv wants pointers to non-const characters but does not change the strings, so the
            // cast is harmless. args must stay untouched from here on.
            for (auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(srv);
    }
    // Kills and reaps the server only while status is still -1. Once waitExit has collected it,
    // the pid may belong to another process and must not be signalled.
    ~Tamb() {
        if (fd >= 0)
            ::close(fd);
        if (pid > 0 && status == -1) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (!dir.empty())
            std::system(("rm -rf '" + dir + "'").c_str());
    }
    // Exit status once the process has ended, within the time limit; -1 if not.
    int waitExit(int ms = 10000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // Polls with WNOHANG every 10 ms instead of blocking, so a server that hangs fails the
        // test and does not stall it.
        while (std::chrono::steady_clock::now() < end) {
            int st = 0;
            pid_t r = ::waitpid(pid, &st, WNOHANG);
            if (r == pid) {
                // A death by signal is reported as 128 plus the signal number, for example 128 + 9
                // = 137 for SIGKILL, so it cannot be mistaken for the expected status 1.
                status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // status stays -1 on a timeout, which leaves it to the destructor to kill the process.
        return -1;
    }
    // Reads the file afresh at each call; a log that cannot be opened yields an empty string.
    std::string log() const {
        std::ifstream f(logBase + "." + std::to_string(pid));
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    int fd = -1;
    pid_t pid = -1;
    // -1 means that the process has not been reaped yet; waitExit stores the result here and the
    // destructor relies on it.
    int status = -1;
    std::string dir;
    std::string logBase;
};

// Serialises the object into memory and leaves ownership with the caller, who here passes the
// address of a local command.
Bytes encode(PIdentifiedObject* o) {
    MemOutStream out;
    out << o;
    return out.bytes;
}

// Reads parcels of the application service until they make one whole
// identified object; returns it, or null.
PIdentifiedObject* readObject(Client& c) {
    Bytes got;
    // The limit of 64 parcels stops the loop if the data never makes up an object.
    for (int i = 0; i < 64; ++i) {
        tpiptest::Parcel p;
        if (!c.recvParcel(p))
            return nullptr;
        got.insert(got.end(), p.data.begin(), p.data.end());
        try {
            // Decoding starts again from the first byte at each attempt. A throw means that the
            // object is still cut short, and the next parcel is appended before another try.
            MemInStream in(got);
            PIdentifiedObject* o = nullptr;
            in >> o;
            if (o != nullptr)
                return o;
        } catch (...) {
            // not complete yet
        }
    }
    return nullptr;
}

// Sends a connection-start request and checks its answer.
void initConnection(Client& c) {
    PCmdInitConnection cmd;
    // A fatal assertion returns from this helper alone; the calling test carries on after it.
    ASSERT_TRUE(c.writeStream(encode(&cmd))) << c.error();
    PIdentifiedObject* o = readObject(c);
    ASSERT_NE(o, nullptr) << c.error();
    // The type is checked before the static_cast below, which would not notice a wrong class by
    // itself.
    ASSERT_TRUE(o->IsKindOf(&PAnswerInitConnection::fakeTypeInfo));
    auto* a = static_cast<PAnswerInitConnection*>(o);
    EXPECT_EQ(a->m_ok, 1);
    delete o;
}
} // namespace

TEST(TambSecureE2E, SessionReplyBytes) {
    Tamb t;
    ASSERT_GE(t.fd, 0);
    Client c = Client::overFd(t.fd);
    ASSERT_TRUE(c.openSession()) << c.error();
    // An accepted session has 1 as its second byte; the refusal in the next test has 7 there and
    // is shorter, 6 bytes instead of 11.
    EXPECT_EQ(c.sessionReply, (Bytes{1, 1, 0, 1, 2, 0, 1, 0, 0, 0, 0}));
    initConnection(c); // in clear before any key exchange
}

TEST(TambSecureE2E, WrongServiceNameIsRefused) {
    Tamb t;
    Client c = Client::overFd(t.fd);
    EXPECT_FALSE(c.openSession("[zol]ps_other"));
    EXPECT_EQ(c.sessionReply, (Bytes{1, 7, 0, 0, 0, 0}));
    // Waiting for the exit also makes sure that the log searched next is finished.
    EXPECT_EQ(t.waitExit(), 1);
    EXPECT_NE(t.log().find("Couldn't establish a session, [UNSUP: tried to use unsupported feature]"),
              std::string::npos);
}

TEST(TambSecureE2E, ServiceNameFromTheNetOption) {
    // The name after tpip= replaces the service name that the server accepts, so the client has to
    // ask for exactly this one.
    Tamb t({"-n", "tpip=[zol]ps_test"});
    Client c = Client::overFd(t.fd);
    ASSERT_TRUE(c.openSession("[zol]ps_test")) << c.error();
    ASSERT_TRUE(c.keyExchange(1, 1, 8)) << c.error();
    initConnection(c);
}

TEST(TambSecureE2E, KeyExchangeThenEncryptedRequests) {
    // k is the key length in bytes and goes with the second number: 1, 2 or 3 DES keys of 8 bytes
    // give 8, 16 or 24.
    struct {
        uint8_t lo, hi;
        uint16_t k;
    } cases[] = {{1, 1, 8}, {1, 2, 16}, {1, 3, 24}};
    for (const auto& kc : cases) {
        // A server process handles one connection, so each key length gets a new one.
        Tamb t;
        Client c = Client::overFd(t.fd);
        ASSERT_TRUE(c.openSession()) << c.error();
        ASSERT_TRUE(c.keyExchange(kc.lo, kc.hi, kc.k)) << c.error() << " K=" << kc.k;
        EXPECT_EQ(c.keyCount, kc.k / 8);
        for (int i = 0; i < 3; ++i)
            initConnection(c); // several requests in lock step
    }
}

TEST(TambSecureE2E, ReKeying) {
    Tamb t;
    Client c = Client::overFd(t.fd);
    ASSERT_TRUE(c.openSession()) << c.error();
    ASSERT_TRUE(c.keyExchange(1, 1, 8)) << c.error();
    initConnection(c);
    // The second exchange takes place inside the running session and moves from one DES key to
    // three; the request after it must work with the new key.
    ASSERT_TRUE(c.keyExchange(1, 3, 24)) << c.error();
    initConnection(c);
}

TEST(TambSecureE2E, KeyLengthTheCipherCannotUseEndsTheSession) {
    Tamb t;
    Client c = Client::overFd(t.fd, 5000);
    ASSERT_TRUE(c.openSession()) << c.error();
    // The two halves of the exchange are called separately so that they can disagree: 1, 1 goes
    // with an 8-byte key elsewhere, but the request then asks for 16 bytes.
    ASSERT_TRUE(c.keyExchInit(1, 1)) << c.error();
    EXPECT_FALSE(c.keyExchRequest(16));
    EXPECT_EQ(t.waitExit(), 1);
}

TEST(TambSecureE2E, RefusedParcelsEndTheSession) {
    enum Kind { kReplay, kClearAfterKeying, kBadIdentifier, kBadFlags, kRestTooLong };
    for (Kind kind : {kReplay, kClearAfterKeying, kBadIdentifier, kBadFlags, kRestTooLong}) {
        Tamb t;
        Client c = Client::overFd(t.fd, 5000);
        ASSERT_TRUE(c.openSession()) << c.error();
        ASSERT_TRUE(c.keyExchange(1, 3, 24)) << c.error();
        // A good request first proves that the keyed session works, so the ending further down is
        // due to the bad parcel.
        initConnection(c);
        PCmdInitConnection cmd;
        Bytes req = encode(&cmd);
        switch (kind) {
        case kReplay:
            // lastSent holds the encrypted parcel of the request just answered. The same bytes
            // sent again must be refused although they were valid the first time.
            ASSERT_TRUE(c.sendRaw(c.lastSent));
            break;
        case kClearAfterKeying:
            ASSERT_TRUE(c.sendParcel(c.appServiceId, 0, req, /*forceClear=*/true));
            break;
        case kBadIdentifier: {
            // The length is consistent, with 0, 6 announcing the six bytes that follow, so the
            // unknown identifier TPEa is what is wrong here.
            Bytes b = {'T', 'P', 'E', 'a', 0, 6, 2, 0, 0, 0, 0, 0};
            ASSERT_TRUE(c.sendRaw(b));
            break;
        }
        case kBadFlags:
            ASSERT_TRUE(c.sendParcel(c.appServiceId, 8, req));
            break;
        case kRestTooLong: {
            // 0x03FB is 3 * 256 + 251 = 1019. The resize supplies that many bytes after the 6-byte
            // head, so the parcel is refused for its announced length and not because data is
            // lacking.
            Bytes b = {'T', 'P', 'S', 'a', 0x03, 0xFB};
            b.resize(6 + 1019, 0);
            ASSERT_TRUE(c.sendRaw(b));
            break;
        }
        }
        PIdentifiedObject* o = readObject(c);
        EXPECT_EQ(o, nullptr) << "kind " << kind;
        // o is expected to be null, and deleting null does nothing; the line frees the object if
        // an answer came after all.
        delete o;
        EXPECT_EQ(t.waitExit(), 1) << "kind " << kind;
    }
}

TEST(TambSecureE2E, PlainModeStillServes) {
    Tamb t({"-n", "notpip"});
    PCmdInitConnection cmd;
    Bytes req = encode(&cmd);
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would end the whole test program.
    ASSERT_EQ(::send(t.fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
    Bytes got;
    PIdentifiedObject* o = nullptr;
    for (int i = 0; i < 100 && o == nullptr; ++i) {
        unsigned char buf[1024];
        // With a receive limit of 5 seconds a silent server makes recv fail, which leaves the loop
        // through n <= 0 instead of hanging.
        timeval tv{5, 0};
        ::setsockopt(t.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ssize_t n = ::recv(t.fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        got.insert(got.end(), buf, buf + n);
        try {
            MemInStream in(got);
            in >> o;
        } catch (...) {
            // An incomplete answer leaves o null, so the loop condition lets the next bytes be
            // added and decoded together with the old ones.
            o = nullptr;
        }
    }
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(o->IsKindOf(&PAnswerInitConnection::fakeTypeInfo));
    delete o;
}

TEST(TambSecureE2E, KekConstantFromTheIniFile) {
    char dirTemplate[] = "/tmp/tamb_kekiniXXXXXX";
    std::string dir = ::mkdtemp(dirTemplate);
    // The temporary stream is destroyed at the end of this statement, so the file is complete
    // before a server starts.
    std::ofstream(dir + "/vesk.ini") << "[tamb]\nKekConstant=5a6b7c\n";
    {
        // The same constant on both sides: the session works.
        Tamb t({}, dir);
        Client c = Client::overFd(t.fd);
        // The three bytes are the digit pairs of 5a6b7c in the file. They must be set before the
        // key exchange, which derives the key from them.
        c.kek[0] = 0x5a;
        c.kek[1] = 0x6b;
        c.kek[2] = 0x7c;
        ASSERT_TRUE(c.openSession()) << c.error();
        ASSERT_TRUE(c.keyExchange(1, 1, 8)) << c.error();
        initConnection(c);
    }
    {
        // The client keeps the default 000000: the first encrypted request fails.
        Tamb t({}, dir);
        Client c = Client::overFd(t.fd, 5000);
        ASSERT_TRUE(c.openSession()) << c.error();
        // The exchange still succeeds with different constants on the two sides; the disagreement
        // shows only when the server tries to use the first encrypted parcel.
        ASSERT_TRUE(c.keyExchange(1, 1, 8)) << c.error();
        PCmdInitConnection cmd;
        ASSERT_TRUE(c.writeStream(encode(&cmd)));
        PIdentifiedObject* o = readObject(c);
        EXPECT_EQ(o, nullptr);
        delete o;
        EXPECT_EQ(t.waitExit(), 1);
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}

// The transport's trace lines of a key exchange and of the first encrypted
// request, in the order in which they must appear in the debug log.
TEST(TambSecureE2E, KeyExchangeTraceLines) {
    Tamb t;
    Client c = Client::overFd(t.fd);
    ASSERT_TRUE(c.openSession()) << c.error();
    ASSERT_TRUE(c.keyExchange(1, 3, 24)) << c.error();
    initConnection(c);
    ::shutdown(t.fd, SHUT_WR);
    // Shutting down the sending side gives the server an end of stream while fd itself stays open
    // for the destructor to close.
    EXPECT_EQ(t.waitExit(), 1); // end of stream without a logout
    // An entry made of several lines is searched for as one string, so those lines must be
    // adjacent in the log; between separate entries other lines may appear.
    const char* want[] = {
        "[TPIP] Endpoint rcv OOB parcel\n",
        "[TPIP] Rcv OOB parcel for svcid 1\n",
        "[TPIP] ...completed message, passing to async\n",
        "[TPIP] Core Service async switch\n",
        "[TPIP] ...msg req 9\n",
        "[TPIP] Decode Key Exchange Init Request...\n",
        "[TPIP] ...1 exchanges\n",
        "[TPIP] ...1 encryptions\n",
        "[TPIP] ...1 chases\n",
        "[TPIP] Encode Key Exchange Init Response...\n",
        "[TPIP] Writing 17 raw data bytes in a clear parcel\n",
        "[TPIP] ...msg req 10\n",
        "[TPIP] Decode Key Exchange Request...\n",
        "[TPIP] Encode Key Exchange Response...\n",
        "[TPIP] ...getting data from method\n",
        "[TPIP] ...setting a 24-byte key\n",
        "[TPIP] ...preset the chase method\n",
        "[TPIP] Preset key chase\n",
        // 10, 1, length 54, then 20 + 2 + 32 bytes of exchange data
        "[TPIP] Writing 58 raw data bytes in a clear parcel\n",
        "[TPIP] ...end-to-end encryption may now be used\n",
        "[TPIP] ...encrypted parcel\n",
        "[TPIP] ...chasing key\n[TPIP] Chase DES key\n[TPIP] Chasing key\n",
        "[TPIP] ...service ID 2, flags 0\n",
        "raw data bytes in an encrypted parcel\n",
        "[TPIP] ...chasing key\n[TPIP] Chase DES key\n[TPIP] Chasing key\n",
        "[TPIP] ...can't read anything\n",
    };
    const std::string log = t.log();
    size_t pos = 0;
    for (const char* w : want) {
        size_t at = log.find(w, pos);
        ASSERT_NE(at, std::string::npos) << "missing, or out of order: " << w << "\n" << log;
        // The search resumes behind the match, so an entry listed twice, such as the key chasing,
        // must really occur twice.
        pos = at + std::strlen(w);
    }
}
