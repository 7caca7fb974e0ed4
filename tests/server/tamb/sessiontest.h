// Shared pieces of the end-to-end tests over a real session: the tamb
// executable started as the internet super-server starts it (-S inet, the
// connected loopback socket on descriptors 0 and 1), killed on every exit
// path, and the resident memory of a process.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/LoopbackPair.h"
#include "support/WaitChild.h"

namespace sessiontest {

inline std::string TambPath() {
  const char *b = std::getenv("VESK_BUILD_DIR");
  return std::string(b ? b : ".") + "/server/tamb/tamb";
}

// tamb serving one connection; fd is the client's end.
class TambChild {
 public:
  explicit TambChild(const std::string &logBase, const std::string &channels = "=16-24") {
    int served = -1;
    if (!LoopbackTcpPair(served, fd)) return;
    std::vector<std::string> args = {TambPath(), "-S", "inet"};
    if (!channels.empty()) args.insert(args.end(), {"-D", channels, "-L", logBase});
    pid = fork();
    if (pid == 0) {
      dup2(served, 0);
      dup2(served, 1);
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 2);
      for (int i = 3; i < 256; ++i) close(i);
      std::vector<char *> argv;
      for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(served);
  }
  ~TambChild() {
    if (fd >= 0) close(fd);
    if (pid > 0 && status < 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  TambChild(const TambChild &) = delete;
  TambChild &operator=(const TambChild &) = delete;
  // The exit status, or -1 when the server did not end within ms.
  int Wait(int ms = 10000) {
    int st = 0;
    if (!WaitChildFor(pid, ms, &st)) return -1;
    status = ExitStatusOf(st);
    return status;
  }
  void CloseClient() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  int fd = -1;
  pid_t pid = -1;
  int status = -1;
};

// Resident memory of a process in KiB (VmRSS), 0 when unknown.
inline long RssKiB(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// A count from the environment (the full-count script sets them), else def.
inline int CountFromEnv(const char *name, int def) {
  const char *v = std::getenv(name);
  return v && std::atoi(v) > 0 ? std::atoi(v) : def;
}

}  // namespace sessiontest
