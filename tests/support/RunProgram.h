// Test helper: runs a program with arguments, collects its standard output
// and exit status, with a time limit. An optional hook runs in the parent
// after fork and before the child may exec (e.g. to plant files named after
// the child's pid). The child's standard input is /dev/null.
#pragma once

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct ProgramResult {
    int status = -1; // exit status, or -1 when killed or not run
    std::string out;
    pid_t pid = -1;
};

inline ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                                std::function<void(pid_t)> beforeExec = nullptr, int timeoutSec = 30,
                                const std::string& workDir = "") {
    ProgramResult r;
    int outPipe[2], goPipe[2];
    if (pipe(outPipe) != 0 || pipe(goPipe) != 0)
        return r;
    // Built before fork: the child of a process with other threads may call
    // only functions that are safe after fork, and malloc is not one of them.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // Standard input is empty, so a program that waits for input ends.
        int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0) {
            dup2(devNull, 0);
            close(devNull);
        }
        dup2(outPipe[1], 1);
        close(outPipe[0]);
        close(outPipe[1]);
        close(goPipe[1]);
        char c;
        if (read(goPipe[0], &c, 1) < 0)
            _exit(127);
        close(goPipe[0]);
        if (!workDir.empty() && chdir(workDir.c_str()) != 0)
            _exit(127);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    r.pid = pid;
    close(outPipe[1]);
    close(goPipe[0]);
    if (beforeExec)
        beforeExec(pid);
    if (write(goPipe[1], "g", 1) != 1) {
    }
    close(goPipe[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSec);
    char buf[4096];
    for (;;) {
        struct pollfd p = {outPipe[0], POLLIN, 0};
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count());
        if (left <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        if (poll(&p, 1, left) <= 0)
            continue;
        ssize_t n = read(outPipe[0], buf, sizeof(buf));
        if (n <= 0)
            break;
        r.out.append(buf, static_cast<size_t>(n));
    }
    close(outPipe[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}
