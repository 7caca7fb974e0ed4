// net_test_client: a small client of the plain and the secure session.
//
//   net_test_client PORT
//       connects to 127.0.0.1:PORT (a server started with -S file, -S cli or
//       -S ssl and -n notpip), sends a connection start and checks the answer.
//   net_test_client --inet SERVER [ARGS...]
//       plays the internet super-server: accepts one loopback connection of
//       its own, starts SERVER ARGS with that connected socket on
//       descriptors 0 and 1 (as inetd does), then runs the same exchange as
//       the client, closes, and reports the server's exit status.
//   net_test_client --inet --secure SERVER [ARGS...]
//       the same for a server in secure mode (no -n notpip): the session
//       request, a key exchange with three key parts (24-byte key), then the
//       connection start and its answer on the encrypted application service.
//       The transport's cryptography is OpenSSL's and zlib's.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "../support/WaitChild.h"
#include "netpeer.h"
#include "tpipclient.h"

namespace {

int connectLoopback(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

// Waits for the child at most timeoutMs; kills it when it does not end.
int waitChild(pid_t pid, int timeoutMs) {
    int st = 0;
    if (!WaitChildFor(pid, timeoutMs, &st)) {
        std::printf("server did not end in time; killed\n");
        return -1;
    }
    return ExitStatusOf(st);
}

// The connection start over the secure transport, keyed with three parts.
int secureExchange(int fd, int timeoutMs) {
    tpiptest::Client c = tpiptest::Client::overFd(fd, timeoutMs);
    if (!c.openSession()) {
        std::printf("session request failed: %s\n", c.error().c_str());
        return 1;
    }
    std::printf("session opened, application service id %u\n", static_cast<unsigned>(c.appServiceId));
    if (!c.keyExchange(1, 3, 24)) {
        std::printf("key exchange failed: %s\n", c.error().c_str());
        return 1;
    }
    std::printf("key exchanged: %u DES key parts, every parcel now encrypted\n",
                static_cast<unsigned>(c.keyCount));
    const std::string req = netpeer::initConnectionRequest();
    std::printf("sent     (%zu bytes): %s\n", req.size(), netpeer::hex(req).c_str());
    if (!c.writeStream(tpiptest::Bytes(req.begin(), req.end()))) {
        std::printf("send failed: %s\n", c.error().c_str());
        return 1;
    }
    const std::string want = netpeer::initConnectionAnswer();
    tpiptest::Bytes got;
    const bool ok = c.readStream(want.size(), got);
    const std::string text(got.begin(), got.end());
    std::printf("received (%zu bytes): %s\n", text.size(), netpeer::hex(text).c_str());
    if (!ok || text != want) {
        std::printf("answer differs from the expected PAnswerInitConnection %s\n", c.error().c_str());
        return 1;
    }
    std::printf("PAnswerInitConnection: m_ok 1, m_version 1 (%zu key chases so far)\n", c.chases);
    return 0;
}

int runInet(char** argv, bool secure) {
    int lfd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (lfd < 0 || bind(lfd, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa) != 0 ||
        listen(lfd, 1) != 0 || getsockname(lfd, reinterpret_cast<struct sockaddr*>(&sa), &len) != 0) {
        std::perror("listen");
        return 2;
    }
    int client = connectLoopback(ntohs(sa.sin_port));
    int served = accept(lfd, nullptr, nullptr);
    close(lfd);
    if (client < 0 || served < 0) {
        std::perror("connect");
        return 2;
    }
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(served, 0);
        dup2(served, 1);
        if (served > 1)
            close(served);
        close(client);
        execv(argv[0], argv);
        std::perror("exec");
        _exit(127);
    }
    close(served);
    int rc = secure ? secureExchange(client, 10000) : netpeer::initConnectionExchange(client, 10000);
    close(client);
    int status = waitChild(pid, 10000);
    std::printf("server exit status: %d\n", status);
    return rc;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--inet") == 0 && std::strcmp(argv[2], "--secure") == 0) {
        return runInet(argv + 3, true);
    }
    if (argc >= 3 && std::strcmp(argv[1], "--inet") == 0) {
        return runInet(argv + 2, false);
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PORT | --inet [--secure] SERVER [ARGS...]\n", argv[0]);
        return 2;
    }
    char* end = nullptr;
    unsigned long port = std::strtoul(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || port == 0 || port > 65535) {
        std::fprintf(stderr, "bad port: %s\n", argv[1]);
        return 2;
    }
    // The server may still be starting: try for a few seconds.
    int fd = -1;
    for (int i = 0; i < 100 && fd < 0; ++i) {
        fd = connectLoopback(static_cast<uint16_t>(port));
        if (fd < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (fd < 0) {
        std::perror("connect");
        return 2;
    }
    int rc = netpeer::initConnectionExchange(fd, 10000);
    close(fd);
    return rc;
}
