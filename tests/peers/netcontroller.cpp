// net_test_controller: the controlling process of the "ssl" start-up kind.
//
//   net_test_controller [--client] LOCAL-ADDR [REMOTE-ADDR] -- SERVER [ARGS...]
//
// Starts SERVER ARGS with a socketpair on its descriptors 0 and 1, sends the
// local package address (message 4), the optional peer address (message 5)
// and the end of the dialogue (message 3), in frames of id, length (high
// byte first) and data, and prints each reply. With --client it then
// connects to the reported stream address as a plain-session client and
// runs a connection start. It waits (bounded) for the server to end.
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "../support/WaitChild.h"
#include "netpeer.h"

namespace {

bool sendFrame(int fd, unsigned char id, const std::string& data) {
    if (data.size() > 0xFFFF)
        return false;
    std::string f;
    f.push_back(static_cast<char>(id));
    f.push_back(static_cast<char>((data.size() >> 8) & 0xFF));
    f.push_back(static_cast<char>(data.size() & 0xFF));
    f += data;
    return send(fd, f.data(), f.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(f.size());
}

bool readFrame(int fd, int* id, std::string* data) {
    std::string h = netpeer::readBounded(fd, 3, 10000);
    if (h.size() != 3)
        return false;
    size_t len = static_cast<unsigned char>(h[1]) * 256u + static_cast<unsigned char>(h[2]);
    *data = netpeer::readBounded(fd, len, 10000);
    *id = static_cast<unsigned char>(h[0]);
    return data->size() == len;
}

int portOf(const std::string& text) {
    size_t end = text.rfind('\'');
    if (end == std::string::npos || end == 0)
        return -1;
    size_t start = text.rfind('\'', end - 1);
    if (start == std::string::npos)
        return -1;
    return std::atoi(text.substr(start + 1, end - start - 1).c_str());
}

} // namespace

int main(int argc, char** argv) {
    int i = 1;
    bool client = false;
    if (i < argc && std::strcmp(argv[i], "--client") == 0) {
        client = true;
        ++i;
    }
    std::string local, remote;
    if (i < argc && std::strcmp(argv[i], "--") != 0)
        local = argv[i++];
    if (i < argc && std::strcmp(argv[i], "--") != 0)
        remote = argv[i++];
    if (local.empty() || i >= argc || std::strcmp(argv[i], "--") != 0 || i + 1 >= argc) {
        std::fprintf(stderr, "usage: %s [--client] LOCAL-ADDR [REMOTE-ADDR] -- SERVER [ARGS...]\n", argv[0]);
        return 2;
    }
    char** server = argv + i + 1;

    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
        std::perror("socketpair");
        return 2;
    }
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(sv[1], 0);
        dup2(sv[1], 1);
        close(sv[0]);
        if (sv[1] > 1)
            close(sv[1]);
        execv(server[0], server);
        std::perror("exec");
        _exit(127);
    }
    close(sv[1]);

    int rc = 0;
    int id = 0;
    std::string data, address;
    if (!sendFrame(sv[0], 4, local) || !readFrame(sv[0], &id, &data)) {
        std::printf("no reply to the local address\n");
        rc = 1;
    } else {
        std::printf("reply %d: %s\n", id, data.c_str());
        address = data;
    }
    if (rc == 0 && !remote.empty()) {
        if (!sendFrame(sv[0], 5, remote) || !readFrame(sv[0], &id, &data)) {
            std::printf("no reply to the peer address\n");
            rc = 1;
        } else {
            std::printf("reply %d: %s\n", id, data.c_str());
        }
    }
    if (rc == 0) {
        if (!sendFrame(sv[0], 3, "") || !readFrame(sv[0], &id, &data)) {
            std::printf("no reply to the end of the dialogue\n");
            rc = 1;
        } else {
            std::printf("reply %d: end of dialogue\n", id);
        }
    }
    std::fflush(stdout);
    if (rc == 0 && client && address.rfind("IP_TCP'", 0) == 0) {
        int port = portOf(address);
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (port <= 0 || connect(fd, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa) != 0) {
            std::perror("connect");
            rc = 1;
        } else {
            rc = netpeer::initConnectionExchange(fd, 10000);
        }
        if (fd >= 0)
            close(fd);
    }
    // The server keeps its descriptors until it ends; wait for it (bounded
    // when the exchange ran, so a failed one cannot hang the controller).
    int st = 0;
    WaitChildFor(pid, (client ? 10 : 600) * 1000, &st);
    close(sv[0]);
    std::printf("server exit status: %d\n", ExitStatusOf(st));
    return rc;
}
