// Helpers for tests of the agent gateway: a product home holding the test
// scrambler library, and a private network namespace for the agent's fixed
// port.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <net/if.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cypher.h"
#include "veskini.h"

// A fresh product home: <dir>/lib/libcrypt is the test scrambler library and
// <dir>/vesk.ini names <dir> as VESKPATH; __VESK__ points at it. With load,
// the scrambler is loaded (cypher_Init) and 0 expected.
inline std::string MakeVeskHome(bool withScrambler = true) {
    char d[] = "/tmp/vesk_home_XXXXXX";
    std::string dir = mkdtemp(d);
    mkdir((dir + "/lib").c_str(), 0755);
    if (withScrambler && symlink(VESK_TESTSCRAMBLE_LIB, (dir + "/lib/libcrypt").c_str()) != 0)
        return "";
    FILE* f = std::fopen((dir + "/vesk.ini").c_str(), "w");
    if (!f)
        return "";
    std::fprintf(f, "[vesk]\nVESKPATH = %s\n", dir.c_str());
    std::fclose(f);
    setenv("__VESK__", dir.c_str(), 1);
    veskini_ResetForTests(nullptr, nullptr);
    return dir;
}

inline void RemoveDir(const std::string& dir) {
    if (dir.empty())
        return;
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) { /* best effort */
    }
}

// A product home (MakeVeskHome) removed when the scope ends, on every way out
// of a test.
struct ScopedVeskHome {
    explicit ScopedVeskHome(bool withScrambler = true) : dir(MakeVeskHome(withScrambler)) {}
    ~ScopedVeskHome() { RemoveDir(dir); }
    ScopedVeskHome(const ScopedVeskHome&) = delete;
    ScopedVeskHome& operator=(const ScopedVeskHome&) = delete;
    std::string dir;
};

// Moves the calling thread into a network namespace of its own with the
// loopback up, so that the agent's fixed port 8891 is ours alone. Threads
// started afterwards share it. False when namespaces are not available.
inline bool EnterPrivateNet() {
    if (unshare(CLONE_NEWNET) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return false;
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0)
        return false;
    ifreq ifr;
    std::memset(&ifr, 0, sizeof ifr);
    std::strcpy(ifr.ifr_name, "lo");
    bool ok = ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP;
    ok = ok && ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    close(s);
    return ok;
}

// Ends a forked peer on every exit path of a test: SIGTERM, a bounded wait,
// then SIGKILL. Stop() gives the peer's wait status (-1 when none).
class ChildGuard {
public:
    explicit ChildGuard(pid_t pid) : pid_(pid) {}
    ~ChildGuard() { Stop(); }
    ChildGuard(const ChildGuard&) = delete;
    ChildGuard& operator=(const ChildGuard&) = delete;
    int Stop() {
        if (pid_ <= 0)
            return status_;
        kill(pid_, SIGTERM);
        pid_t done = 0;
        for (int i = 0; i < 100 && (done = waitpid(pid_, &status_, WNOHANG)) == 0; ++i) {
            timespec ts{0, 50 * 1000 * 1000};
            nanosleep(&ts, nullptr);
        }
        if (done == 0) { // never wait without bound
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
        }
        pid_ = -1;
        return status_;
    }

private:
    pid_t pid_;
    int status_ = -1;
};
