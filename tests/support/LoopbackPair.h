// Test helper: a connected pair of TCP sockets on 127.0.0.1, on a port the
// system picks.
//
//   int ours = -1, peer = -1;
//   ASSERT_TRUE(LoopbackTcpPair(ours, peer));
//
// accepted is the end the listening side accepted, connected the end that
// connected to it. On failure both are -1 and nothing is left open.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

inline bool LoopbackTcpPair(int& accepted, int& connected) {
    accepted = connected = -1;
    int l = ::socket(AF_INET, SOCK_STREAM, 0);
    if (l < 0)
        return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (::bind(l, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(l, 1) != 0 ||
        ::getsockname(l, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        ::close(l);
        return false;
    }
    int c = ::socket(AF_INET, SOCK_STREAM, 0);
    if (c < 0 || ::connect(c, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        if (c >= 0)
            ::close(c);
        ::close(l);
        return false;
    }
    int a = ::accept(l, nullptr, nullptr);
    ::close(l);
    if (a < 0) {
        ::close(c);
        return false;
    }
    accepted = a;
    connected = c;
    return true;
}
