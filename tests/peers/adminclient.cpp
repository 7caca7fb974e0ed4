// admin_test_client: the administration client in a script, over the secure
// session.
//
//   admin_test_client --hash PASSWORD
//       prints a crypt hash of PASSWORD (the host's default method), for
//       account fixtures.
//   admin_test_client --inet SCRIPT SERVER [ARGS...]
//       plays the internet super-server: starts SERVER ARGS with a connected
//       loopback socket on descriptors 0 and 1, opens the secure session
//       (session request, key exchange), runs the script's steps one request
//       each, printing what the client sees, and reports the server's exit
//       status. Exit status 0 when every step ran and the server ended with 0.
//
// Script steps, one per line ('#' starts a remark, "..." keeps blanks):
//   init                               connection start
//   login USER PASSWORD [AGENTUSER]    the password is never printed
//   classes | map | users              class list, class map, user list
//   show NAME                          read a user
//   create NAME both|db|native [FIELD=VALUE ...]
//   change NAME FIELD=VALUE ...        reads the user, sends old and new copy
//   delete NAME
//   groups                             the group tree
//   gshow NAME                         read a group
//   gcreate NAME both|db|native [FIELD=VALUE ...]   fullname parent comment gid
//   gdelete NAME
//   join GROUP USER [MODE]             membership on both sides
//   leave GROUP USER
//   fshow PATH                         read a file record with its native side
//   fchange PATH FIELD=VALUE ...       mode (octal) owner group comment
//   dir PATH                           list a directory of the server's host
//   host create|change NAME [FIELD=VALUE ...] | host show NAME
//   rule CLASS NAME SERVICE|LOW-HIGH RIGHTS    network access rule (RIGHTS:
//                                      READ,WRITE,... or NONE)
//   rule- CLASS NAME SERVICE|LOW-HIGH  removes it
//   settings show NAME | settings change NAME FIELD=VALUE ...
//   logout
// Fields: fullname shell home gecos pgrp uid password country phone location;
// of a host: comment warning untrust (0 or 1); of the settings record: a
// class switch by its name (TCP=1), length life history namecheck inactivity
// maxlogins.
#include <crypt.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>

#include "adminsession.h"
#include "support/LoopbackPair.h"
#include "support/WaitChild.h"

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "--hash") == 0) {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    struct crypt_data cd;
    std::memset(&cd, 0, sizeof cd);
    const char *s = crypt_gensalt_rn(nullptr, 0, nullptr, 0, setting, sizeof setting);
    const char *h = s ? crypt_r(argv[2], s, &cd) : nullptr;
    if (!h || h[0] == '*') return 1;
    std::printf("%s\n", h);
    return 0;
  }
  if (argc < 4 || std::strcmp(argv[1], "--inet") != 0) {
    std::fprintf(stderr, "usage: %s --inet SCRIPT SERVER [ARGS...]\n", argv[0]);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  int served = -1, client = -1;
  if (!LoopbackTcpPair(served, client)) {
    std::perror("loopback");
    return 2;
  }
  std::cout.flush();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(served, 0);
    dup2(served, 1);
    if (served > 1) close(served);
    close(client);
    execv(argv[3], argv + 3);
    std::perror("exec");
    _exit(127);
  }
  close(served);
  bool ran = false;
  {
    AdminSession s(client);
    if (!s.Open()) {
      std::cout << s.Error() << "\n";
    } else {
      std::cout << "secure session open (key exchanged, every parcel encrypted)\n";
      AdminScript script(s, std::cout);
      ran = script.RunFile(argv[2]);
    }
  }
  close(client);
  int st = 0;
  int status = -1;
  if (WaitChildFor(pid, 10000, &st)) {
    status = ExitStatusOf(st);
  } else {
    std::cout << "server did not end in time; killed\n";
  }
  std::cout << "server exit status: " << status << "\n";
  return ran && status == 0 ? 0 : 1;
}
