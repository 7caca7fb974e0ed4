/*
 * Serves one call per connection on a Unix socket, one after another in a single thread. Start
 * binds the socket and launches Run, which reads a header and a request, answers by the mode set
 * at that moment and closes the connection. Stop ends the thread through a pipe.
 */
#include "fakekchan.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

FakeKchan::~FakeKchan() {
    Stop();
}

bool FakeKchan::Start(const std::string& path) {
    path_ = path;
    // A socket file left at this path would make bind fail.
    unlink(path.c_str());
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    if (fd_ < 0 || path.size() >= sizeof sa.sun_path)
        return false;
    std::strcpy(sa.sun_path, path.c_str());
    if (bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd_, 4) != 0)
        return false;
    if (pipe2(wake_, O_CLOEXEC) != 0)
        return false;
    thr_ = std::thread([this] { Run(); });
    return true;
}

// Joins the thread before closing the descriptors it polls. Resetting them to -1 lets Stop run
// again, as the destructor does.
void FakeKchan::Stop() {
    if (thr_.joinable()) {
        if (write(wake_[1], "x", 1) < 0) { /* nothing to do */
        }
        thr_.join();
    }
    for (int* fd : {&fd_, &wake_[0], &wake_[1]}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    if (!path_.empty())
        unlink(path_.c_str());
}

// Loops because a stream may deliver fewer bytes than asked; each wait is limited to 5 seconds.
static bool read_n(int fd, void* b, size_t n) {
    char* p = static_cast<char*>(b);
    while (n) {
        pollfd pf = {fd, POLLIN, 0};
        if (poll(&pf, 1, 5000) <= 0)
            return false;
        ssize_t r = recv(fd, p, n, 0);
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

void FakeKchan::Run() {
    // Kept open so that the caller waits instead of seeing the connection end.
    std::vector<int> held; // connections left unanswered in kBlock
    for (;;) {
        pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(p, 2, 200) <= 0)
            continue;
        if (p[1].revents)
            break;
        int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            continue;
        uint32_t hdr[2];
        std::vector<char> req;
        if (!read_n(c, hdr, sizeof hdr)) {
            close(c);
            continue;
        }
        uint32_t len = ntohl(hdr[1]);
        if (len > 8192) {
            close(c);
            continue;
        }
        req.resize(len);
        if (len && !read_n(c, req.data(), len)) {
            close(c);
            continue;
        }
        // The code is in host byte order, unlike the header; a request under 4 bytes counts as
        // code 0.
        int32_t code = 0;
        if (len >= 4)
            std::memcpy(&code, req.data(), 4);
        // Recorded before answering, so a caller that has its reply finds the call counted.
        lastCode_ = code;
        ++calls_;
        Mode m = mode_;
        if (m == kBlock) {
            held.push_back(c);
            continue;
        }
        std::vector<char> reply;
        uint32_t err = 0;
        if (m == kErrno) {
            err = static_cast<uint32_t>(value_.load());
        } else {
            reply.assign(m == kShort ? static_cast<size_t>(value_.load()) : 2048u, '\0');
            int32_t status = m == kReply ? value_.load() : 0;
            if (reply.size() >= 4)
                std::memcpy(reply.data(), &status, 4);
            int32_t a = 1001, b = 1002;
            int16_t s = 7;
            // The name field takes bytes 14 to 35, hence 36; a name over 21 characters is cut.
            if (reply.size() >= 36) {
                std::memcpy(reply.data() + 4, &a, 4);
                std::memcpy(reply.data() + 8, &b, 4);
                std::memcpy(reply.data() + 12, &s, 2);
                std::snprintf(reply.data() + 14, 22, "%s", name_.c_str());
            }
        }
        // An errno answer is just this header, with length 0.
        uint32_t ans[2] = {htonl(err), htonl(static_cast<uint32_t>(reply.size()))};
        if (send(c, ans, sizeof ans, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof ans) && !reply.empty())
            send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        close(c);
    }
    for (int c : held)
        close(c);
}
