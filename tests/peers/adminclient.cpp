// admin_test_client: the administration client in a script, over the secure
// session.
//
//   admin_test_client --hash PASSWORD
//       prints a crypt hash of PASSWORD (the host's default method), for
//       account fixtures.
//   admin_test_client --audit-log PATH
//       writes a small audit log of the product (logins, a resource access,
//       an administration record) for the audit step.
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
//   object create|change CLASS NAME [FIELD=VALUE ...]   any database class
//                                      (TERMINAL, TCP, GHOST, HOSTNET, SECLABEL,
//                                      CATEGORY, ...)
//   object show|delete CLASS NAME | object list CLASS
//   member CLASS NAME MEMBER | member- CLASS NAME MEMBER   host group members
//   services                           the server host's network services
//   category CLASS NAME CAT | category- CLASS NAME CAT
//   acl CLASS NAME USER|GROUP|HOST|GHOST|HOSTNP|HOSTNET ACCESSOR RIGHTS
//   acl- CLASS NAME KIND ACCESSOR      removes the access-list entry
//   audit [MAX]                        every record of the audit log
//   logout
// Fields: fullname shell home gecos pgrp uid password country phone location;
// of a host: comment warning untrust (0 or 1); of the settings record: a
// class switch by its name (TCP=1), length life history namecheck inactivity
// maxlogins; of any object: comment label level category member (one more
// each) default (access names) match mask (networks, dotted).
// The session ends with one summary line: requests, accepted, refused,
// the server's exit status and the time taken.
#include <crypt.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>

#include <chrono>

#include "adminsession.h"
#include "auditwriter.h"
#include "support/LoopbackPair.h"
#include "support/WaitChild.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--hash") == 0) {
        char setting[CRYPT_GENSALT_OUTPUT_SIZE];
        struct crypt_data cd;
        std::memset(&cd, 0, sizeof cd);
        const char* s = crypt_gensalt_rn(nullptr, 0, nullptr, 0, setting, sizeof setting);
        const char* h = s ? crypt_r(argv[2], s, &cd) : nullptr;
        if (!h || h[0] == '*')
            return 1;
        std::printf("%s\n", h);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--audit-log") == 0) {
        // Two logins (one refused), a refused file access, an administrator's
        // change and a daemon start, a minute apart from 1 January 2026 on.
        const int32_t t0 = 1767225600;
        auditpeer::Log log;
        log.Add(t0, 1, 'P', auditpeer::Login("admin", "pts/0", 0, 3, 1000, "/bin/login"))
            .Add(t0 + 60, 1, 'D', auditpeer::Login("mallory", "pts/1", 5, 3, 1501, "/bin/login"))
            .Add(t0 + 120, 2, 'D',
                 auditpeer::Resource("mallory", "FILE", "/etc/shadow", 0, 5, 0x1, 1501, "/bin/cat", "pts/1"))
            .Add(t0 + 180, 5, 'P', auditpeer::Admin("USER", "carol", "admin", 0, 1, "pts/0", "newusr carol"))
            .Add(t0 + 240, 7, 'M', auditpeer::Start("seosd"));
        log.Write(argv[2]);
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
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(served, 0);
        dup2(served, 1);
        if (served > 1)
            close(served);
        close(client);
        execv(argv[3], argv + 3);
        std::perror("exec");
        _exit(127);
    }
    close(served);
    bool ran = false;
    std::string summary = "0 requests";
    {
        AdminSession s(client);
        if (!s.Open()) {
            std::cout << s.Error() << "\n";
        } else {
            std::cout << "secure session open (key exchanged, every parcel encrypted)\n";
            AdminScript script(s, std::cout);
            ran = script.RunFile(argv[2]);
            summary = script.Summary();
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
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char took[32];
    std::snprintf(took, sizeof took, "%.2f s", secs);
    std::cout << "summary: " << summary << "; " << (ran ? "every step ran" : "the script stopped early")
              << "; server exit status " << status << "; " << took << "\n";
    return ran && status == 0 ? 0 : 1;
}
