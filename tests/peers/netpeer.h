// Shared parts of the plain-session test peers: the connection-start
// request and its answer, written byte by byte from the object stream's
// item table, and a bounded exchange over a connected socket.
#ifndef VESK_NETPEER_H
#define VESK_NETPEER_H

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace netpeer {

// PCmdInitConnection with m_version 1, the first object of its stream:
// TAG_IdentObject (05) id 00, class name and NUL, TAG_Int32 (03) 1,
// TAG_EndObject (07) id 00. 28 bytes.
inline std::string initConnectionRequest() {
    std::string b("\x05\x00", 2);
    b += "PCmdInitConnection";
    b.push_back('\0');
    b += std::string("\x03\x00\x00\x00\x01", 5);
    b += std::string("\x07\x00", 2);
    return b;
}

// PAnswerInitConnection as the server's first object: m_ok 1, both error
// numbers 0, two empty string lists (TAG_StringList 0A, count 0), m_version
// 1. 52 bytes.
inline std::string initConnectionAnswer() {
    std::string b("\x05\x00", 2);
    b += "PAnswerInitConnection";
    b.push_back('\0');
    b += std::string("\x03\x00\x00\x00\x01", 5); // m_ok
    b += std::string("\x03\x00\x00\x00\x00", 5); // m_Win32errNum
    b += std::string("\x03\x00\x00\x00\x00", 5); // m_QVerrNum
    b += std::string("\x0A\x00\x00", 3);         // m_errorParam
    b += std::string("\x0A\x00\x00", 3);         // m_logging
    b += std::string("\x03\x00\x00\x00\x01", 5); // m_version
    b += std::string("\x07\x00", 2);
    return b;
}

inline std::string hex(const std::string& bytes) {
    std::string out;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(bytes[i]));
        if (i > 0)
            out += ' ';
        out += buf;
    }
    return out;
}

// Reads up to n bytes within timeoutMs.
inline std::string readBounded(int fd, size_t n, int timeoutMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string got;
    char buf[1024];
    while (got.size() < n) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
                .count();
        if (left <= 0)
            break;
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        size_t want = n - got.size() < sizeof buf ? n - got.size() : sizeof buf;
        ssize_t r = read(fd, buf, want);
        if (r <= 0)
            break;
        got.append(buf, static_cast<size_t>(r));
    }
    return got;
}

// Sends the connection start on a connected socket and checks the answer.
// Prints both in hexadecimal; 0 when the answer is the expected one.
inline int initConnectionExchange(int fd, int timeoutMs) {
    const std::string req = initConnectionRequest();
    std::printf("sent     (%zu bytes): %s\n", req.size(), hex(req).c_str());
    if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) {
        std::printf("send failed\n");
        return 2;
    }
    const std::string want = initConnectionAnswer();
    const std::string got = readBounded(fd, want.size(), timeoutMs);
    std::printf("received (%zu bytes): %s\n", got.size(), hex(got).c_str());
    if (got != want) {
        std::printf("answer differs from the expected PAnswerInitConnection\n");
        return 1;
    }
    std::printf("PAnswerInitConnection: m_ok 1, m_version 1\n");
    return 0;
}

} // namespace netpeer

#endif
