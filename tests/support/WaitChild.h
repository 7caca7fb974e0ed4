// Test helper: waits a bounded time for a child process to end. A child
// that does not end in time is killed and reaped, so no test or peer can
// hang on it.
//
//   int st = 0;
//   bool inTime = WaitChildFor(pid, 10000, &st);
//   int status = ExitStatusOf(st);   // exit status, or 128 + signal
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

// true when the child ended within timeoutMs; false when it was killed.
// *st is its wait status either way.
inline bool WaitChildFor(pid_t pid, int timeoutMs, int* st) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    *st = 0;
    for (;;) {
        if (waitpid(pid, st, WNOHANG) == pid) {
            return true;
        }
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, st, 0);
            return false;
        }
        usleep(5000);
    }
}

// The exit status of a wait status, or 128 + the signal that ended it.
inline int ExitStatusOf(int st) {
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}
