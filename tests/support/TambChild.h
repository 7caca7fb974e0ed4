// Test helper: the tamb executable serving one connection as the internet
// super-server would start it (-S inet, a connected loopback socket on
// descriptors 0 and 1), with the debug log at logBase (channels "=16-24",
// or those given; none: no log); the child is killed on every exit path of
// the test that has not waited for it.
//
//   TambChild tamb(home + "/tamb.log");
//   AdminSession s(tamb.fd);   ... requests ...
//   EXPECT_EQ(tamb.Wait(), 0);
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/LoopbackPair.h"
#include "support/WaitChild.h"

// The tamb executable of the build under test.
inline std::string TambPath() {
    const char* b = std::getenv("VESK_BUILD_DIR");
    return std::string(b ? b : ".") + "/server/tamb/tamb";
}

class TambChild {
public:
    explicit TambChild(const std::string& logBase, const std::string& channels = "=16-24") {
        int served = -1;
        if (!LoopbackTcpPair(served, fd))
            return;
        std::vector<std::string> args = {TambPath(), "-S", "inet"};
        if (!channels.empty())
            args.insert(args.end(), {"-D", channels, "-L", logBase});
        // The argument array is built before fork: tests start children from
        // several threads while others (the fake agent's) allocate, and the
        // child is a copy of one thread only, so a lock another thread held
        // at fork (the allocator's, under the sanitizers) stays locked in it
        // for ever. Between fork and exec the child calls only functions that
        // are safe after fork (open, dup2, close, execv, _exit).
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            dup2(served, 0);
            dup2(served, 1);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 2);
            for (int i = 3; i < 256; ++i)
                close(i);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(served);
    }
    TambChild(const TambChild&) = delete;
    TambChild& operator=(const TambChild&) = delete;
    ~TambChild() {
        if (fd >= 0)
            close(fd);
        if (pid > 0 && status < 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // The exit status, or -1 (the child killed) when it did not end within ms.
    int Wait(int ms = 10000) {
        int st = 0;
        if (!WaitChildFor(pid, ms, &st))
            return -1;
        status = ExitStatusOf(st);
        return status;
    }
    // The client's end closed, as a client that goes away.
    void CloseClient() {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    int fd = -1;
    pid_t pid = -1;
    int status = -1;
};
