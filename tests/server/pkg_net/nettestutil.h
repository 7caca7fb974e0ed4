// Helpers of the network and set-up package tests: loopback sockets with
// bounded waits, and child processes for the once-per-process start-up kinds.
#ifndef VESK_NETTESTUTIL_H
#define VESK_NETTESTUTIL_H

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "../../support/WaitChild.h"

namespace nettest {

inline struct sockaddr_in loopback(uint16_t port) {
    struct sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sa;
}

inline uint16_t localPort(int fd) {
    struct sockaddr_in sa;
    socklen_t len = sizeof sa;
    std::memset(&sa, 0, sizeof sa);
    if (getsockname(fd, reinterpret_cast<struct sockaddr*>(&sa), &len) != 0) {
        return 0;
    }
    return ntohs(sa.sin_port);
}

// A listening TCP socket on 127.0.0.1 with a free port.
inline int tcpListener(uint16_t* port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sa = loopback(0);
    if (fd < 0 || bind(fd, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 4) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    *port = localPort(fd);
    return fd;
}

// A UDP socket bound to 127.0.0.1 with a free port.
inline int udpSocket(uint16_t* port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in sa = loopback(0);
    if (fd < 0 || bind(fd, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    *port = localPort(fd);
    return fd;
}

// A free TCP port on 127.0.0.1 (bound once and released).
inline uint16_t freeTcpPort() {
    uint16_t port = 0;
    int fd = tcpListener(&port);
    if (fd >= 0)
        close(fd);
    return port;
}

inline uint16_t freeUdpPort() {
    uint16_t port = 0;
    int fd = udpSocket(&port);
    if (fd >= 0)
        close(fd);
    return port;
}

inline int tcpConnect(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sa = loopback(port);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Connects to 127.0.0.1 from the loopback host `fromHost` (127.x.y.z; every
// one of them is the loopback interface), so a test can play a second host.
inline int tcpConnectFrom(uint32_t fromHost, uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    struct sockaddr_in src = loopback(0);
    src.sin_addr.s_addr = htonl(fromHost);
    struct sockaddr_in sa = loopback(port);
    if (bind(fd, reinterpret_cast<struct sockaddr*>(&src), sizeof src) != 0 ||
        connect(fd, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Connect with retries for up to timeoutMs (the server may not listen yet).
inline int tcpConnectRetry(uint16_t port, int timeoutMs, uint32_t fromHost = INADDR_LOOPBACK) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int fd = tcpConnectFrom(fromHost, port);
        if (fd >= 0 || std::chrono::steady_clock::now() > until)
            return fd;
        usleep(10000);
    }
}

// True when the peer closed the connection within timeoutMs (end of data or
// a reset), false when it stays open.
inline bool closedByPeer(int fd, int timeoutMs) {
    struct pollfd p;
    p.fd = fd;
    p.events = POLLIN;
    p.revents = 0;
    if (poll(&p, 1, timeoutMs) <= 0)
        return false;
    char b;
    return read(fd, &b, 1) <= 0;
}

inline bool waitReadable(int fd, int timeoutMs) {
    struct pollfd p;
    p.fd = fd;
    p.events = POLLIN;
    p.revents = 0;
    return poll(&p, 1, timeoutMs) > 0;
}

// Reads exactly n bytes within timeoutMs; returns the count read.
inline size_t readExact(int fd, void* buf, size_t n, int timeoutMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t done = 0;
    while (done < n) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
                .count();
        if (left <= 0 || !waitReadable(fd, static_cast<int>(left)))
            break;
        ssize_t r = read(fd, static_cast<char*>(buf) + done, n - done);
        if (r <= 0)
            break;
        done += static_cast<size_t>(r);
    }
    return done;
}

// Reads until end of file within timeoutMs.
inline std::string readAll(int fd, int timeoutMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string out;
    char buf[4096];
    for (;;) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
                .count();
        if (left <= 0 || !waitReadable(fd, static_cast<int>(left)))
            break;
        ssize_t r = read(fd, buf, sizeof buf);
        if (r <= 0)
            break;
        out.append(buf, static_cast<size_t>(r));
    }
    return out;
}

inline bool writeAll(int fd, const void* buf, size_t n) {
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
        ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == ENOTSOCK)
            w = write(fd, p, n);
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// A child process that runs one once-per-process case. The child writes its
// report to reportFd() and ends with _exit; the parent collects the report
// and the exit status, each wait bounded.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (rd_ >= 0)
            close(rd_);
    }

    template <typename F> bool start(F body) {
        int p[2];
        if (pipe(p) != 0)
            return false;
        pid_ = fork();
        if (pid_ < 0)
            return false;
        if (pid_ == 0) {
            close(p[0]);
            reportFd_() = p[1];
            int code = body();
            _exit(code);
        }
        close(p[1]);
        rd_ = p[0];
        return true;
    }

    // Waits for the child's end (bounded); returns false on a time-out, when
    // the child is killed. Status is the exit status, or 128 + signal.
    bool finish(int timeoutMs, std::string* report, int* status) {
        *report = readAll(rd_, timeoutMs);
        int st = 0;
        const bool inTime = WaitChildFor(pid_, timeoutMs, &st);
        pid_ = -1;
        *status = inTime ? ExitStatusOf(st) : -1;
        return inTime;
    }

    pid_t pid() const { return pid_; }

    static void report(const std::string& text) { writeAll(reportFd_(), text.data(), text.size()); }

private:
    static int& reportFd_() {
        static int fd = -1;
        return fd;
    }
    pid_t pid_ = -1;
    int rd_ = -1;
};

} // namespace nettest

#endif
