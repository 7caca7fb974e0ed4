// fake_kchan: the kernel-channel peer as a process.
//   fake_kchan --socket PATH [--mode reply|eagain|errno|short|block] [--value N] [--name TEXT]
// Start the server with VESK_KCHAN_SOCKET=PATH. "reply" answers the identity
// (status --value, default 0), "eagain" fails the call with EAGAIN (daemon not
// running), "errno" with errno --value, "short" gives a reply of --value
// bytes, "block" never answers. Runs until SIGTERM or SIGINT.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "fakekchan.h"

static volatile sig_atomic_t done = 0;
static void on_signal(int) {
    done = 1;
}

int main(int argc, char** argv) {
    std::string path, mode = "reply", name = "root";
    int value = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i];
        if (k == "--socket")
            path = argv[i + 1];
        else if (k == "--mode")
            mode = argv[i + 1];
        else if (k == "--value")
            value = std::atoi(argv[i + 1]);
        else if (k == "--name")
            name = argv[i + 1];
    }
    if (path.empty()) {
        std::fprintf(stderr, "fake_kchan: --socket is needed\n");
        return 2;
    }
    FakeKchan k;
    if (mode == "reply")
        k.Set(FakeKchan::kReply, value, name);
    else if (mode == "eagain")
        k.Set(FakeKchan::kErrno, EAGAIN);
    else if (mode == "errno")
        k.Set(FakeKchan::kErrno, value);
    else if (mode == "short")
        k.Set(FakeKchan::kShort, value);
    else if (mode == "block")
        k.Set(FakeKchan::kBlock);
    else {
        std::fprintf(stderr, "fake_kchan: unknown mode %s\n", mode.c_str());
        return 2;
    }
    if (!k.Start(path)) {
        std::fprintf(stderr, "fake_kchan: cannot serve %s\n", path.c_str());
        return 1;
    }
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    while (!done)
        pause();
    return 0;
}
