// Network access rule commands and the services list.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "catinet.h"
#include "hoststest.h"
#include "support/CapturedLog.h"
#include "support/TempDir.h"
#include "support/WaitChild.h"

namespace {

// Rules of objects held by the fake agent's store.
class InetRules : public StoreTest {
protected:
    // The three objects start without properties, so the rule lists seen later hold just what the
    // commands of a test have made.
    void SetUp() override {
        StoreTest::SetUp();
        store_.Put(1, FakeEntry{"HOST", true, "h1", {}});
        store_.Put(1, FakeEntry{"HOSTNET", true, "lan", {}});
        store_.Put(1, FakeEntry{"GHOST", true, "servers", {}});
    }
    // Runs a new command for each call, so nothing is left over from an earlier rule. The answer
    // belongs to the caller, which hands it to ExpectAnswer or deletes it.
    static PAnswer* ChangeByName(const char* cls, const char* obj, const char* service, uint32_t access) {
        PCmdChangeInetACLbyName cmd;
        cmd.m_className = cls;
        cmd.m_objectName = obj;
        cmd.m_rule.m_service = service;
        cmd.m_rule.m_access = access;
        return cmd.Execute();
    }
    // The bounds have the signed 16-bit type, so a caller passes a port above 32767 as a negative
    // number: 65535 is -1.
    static PAnswer* ChangeByRange(const char* cls, const char* obj, int16_t lo, int16_t hi, uint32_t access) {
        PCmdChangeInetACLbyRange cmd;
        cmd.m_className = cls;
        cmd.m_objectName = obj;
        cmd.m_rule.m_min = lo;
        cmd.m_rule.m_max = hi;
        cmd.m_rule.m_access = access;
        return cmd.Execute();
    }
};

} // namespace

TEST_F(InetRules, ChangeByNameSendsTheRightsInTableOrder) {
    // Access bits become one UACC property each, in an order that is not that of the bit values:
    // RENAME is 0x8000 and still comes before DELETE, 0x10. The stored text has the named bits in
    // decimal, so 0x8081 is 32768 + 128 + 1 = 32897. An access of 0 is a real value and is sent as
    // NONE.
    struct Case {
        uint32_t access;
        Strings props;
        const char* stored; // the rule as the store holds it afterwards
    } cases[] = {
        {0x3, {"SERVICE=telnet", "UACC=READ", "UACC=WRITE"}, "telnet:3"},
        {0x0, {"SERVICE=telnet", "UACC=NONE"}, "telnet:0"},
        {0x11, {"SERVICE=telnet", "UACC=READ", "UACC=DELETE"}, "telnet:17"},
        {0x8081, {"SERVICE=telnet", "UACC=READ", "UACC=EXECUTE", "UACC=RENAME"}, "telnet:32897"},
        // Unnamed bits beside named ones are left out.
        {0x2000 | 0x20 | 0x200, {"SERVICE=telnet", "UACC=CHGRP"}, "telnet:512"},
        {0x1ffff,
         {"SERVICE=telnet", "UACC=READ", "UACC=WRITE", "UACC=EXECUTE", "UACC=MODIFY", "UACC=CHOWN",
          "UACC=CHMOD", "UACC=RENAME", "UACC=DELETE", "UACC=UTIME", "UACC=SEC", "UACC=CREATE", "UACC=JOIN",
          "UACC=PASSWORD", "UACC=CHGRP"},
         "telnet:122783"}, // 0x1ffff without 0x20, 0x40 and 0x2000
    };
    for (const Case& c : cases) {
        // Counting the commands before and after shows that a rule change is a single command,
        // without the re-read that the generic object change makes.
        size_t before = agent_.Commands().size();
        ExpectAnswer(ChangeByName("HOST", "h1", "telnet", c.access), 1, 0);
        std::vector<FakeCommand> all = agent_.Commands();
        ASSERT_EQ(all.size(), before + 1) << std::hex << c.access;
        const FakeCommand& fc = all.back();
        EXPECT_EQ(fc.text, "auth HOST h1");
        EXPECT_EQ(fc.op, 0x20004);
        EXPECT_EQ(fc.cls, "HOST");
        EXPECT_EQ(fc.target, 1);
        EXPECT_EQ(CmdProps(fc), c.props) << std::hex << c.access;
        // The one rule for telnet is replaced each time.
        EXPECT_EQ(store_.Texts(1, "HOST", "h1", "INETACL"), Strings{c.stored});
    }
}

TEST_F(InetRules, RulesAccumulateAndAreRemovedOneByOne) {
    // Rules for different services stand side by side, and so do different ranges. Names and
    // ranges are kept in two separate properties of the host.
    ExpectAnswer(ChangeByName("HOST", "h1", "telnet", 0x3), 1, 0);
    ExpectAnswer(ChangeByName("HOST", "h1", "ftp", 0x1), 1, 0);
    ExpectAnswer(ChangeByRange("HOST", "h1", 6000, 6010, 0x1), 1, 0);
    ExpectAnswer(ChangeByRange("HOST", "h1", 20, 21, 0x0), 1, 0);
    EXPECT_EQ(store_.Texts(1, "HOST", "h1", "INETACL"), (Strings{"telnet:3", "ftp:1"}));
    EXPECT_EQ(store_.Texts(1, "HOST", "h1", "INSERVRNGE"), (Strings{"6000:6010:1", "20:21:0"}));

    PCmdDeleteInetACLbyName delName;
    delName.m_className = "HOST";
    delName.m_objectName = "h1";
    delName.m_rule.m_service = "telnet";
    ExpectAnswer(delName.Execute(), 1, 0);
    PCmdDeleteInetACLbyRange delRange;
    delRange.m_className = "HOST";
    delRange.m_objectName = "h1";
    // A range rule is picked out by its two bounds, and no access is given. The rule for 20 to 21
    // must stay.
    delRange.m_rule.m_min = 6000;
    delRange.m_rule.m_max = 6010;
    ExpectAnswer(delRange.Execute(), 1, 0);
    EXPECT_EQ(store_.Texts(1, "HOST", "h1", "INETACL"), Strings{"ftp:1"});
    EXPECT_EQ(store_.Texts(1, "HOST", "h1", "INSERVRNGE"), Strings{"20:21:0"});
    // A rule that is not there: the agent's "nothing found".
    ExpectAnswer(delName.Execute(), 0, FakeStore::kNotFound);
}

// The bounds are compared as unsigned values. -32768 and -1 are ports 32768 and 65535, a valid
// range. A pair of -1 and 1024 runs upwards as signed numbers but means 65535 to 1024, and is
// refused.
TEST_F(InetRules, RangesAreUnsignedPortsAndMustRunUpwards) {
    struct Case {
        int16_t lo, hi;
        const char* service; // null: refused
    } cases[] = {
        {20, 21, "20-21"},
        {6000, 6000, "6000-6000"},
        {static_cast<int16_t>(-32768), -1, "32768-65535"}, // ports above 32767
        {0, -1, "0-65535"},
        {21, 20, nullptr},
        {-1, 1024, nullptr}, // 65535-1024
    };
    for (const Case& c : cases) {
        // The change runs first and the deletion second, so each accepted range is made and then
        // removed, and the next case starts without range rules.
        for (int del = 0; del < 2; ++del) {
            size_t before = agent_.Commands().size();
            PAnswer* a;
            if (del) {
                PCmdDeleteInetACLbyRange cmd;
                cmd.m_className = "HOSTNET";
                cmd.m_objectName = "lan";
                cmd.m_rule.m_min = c.lo;
                cmd.m_rule.m_max = c.hi;
                a = cmd.Execute(); // the access mask is not looked at
            } else {
                PCmdChangeInetACLbyRange cmd;
                cmd.m_className = "HOSTNET";
                cmd.m_objectName = "lan";
                cmd.m_rule.m_min = c.lo;
                cmd.m_rule.m_max = c.hi;
                cmd.m_rule.m_access = 0x1;
                a = cmd.Execute();
            }
            std::vector<FakeCommand> all = agent_.Commands();
            if (!c.service) {
                ExpectAnswer(a, 0, E_INTERNAL);
                // An unchanged count proves that the refusal was made before anything was sent,
                // for changing and deleting alike.
                EXPECT_EQ(all.size(), before) << c.lo << " " << c.hi;
                continue;
            }
            ExpectAnswer(a, 1, 0);
            ASSERT_EQ(all.size(), before + 1);
            // Deleting uses the command word "auth-" with its own operation number. The agent gets
            // the range as one SERVICE text in both forms.
            EXPECT_EQ(all.back().text, del ? "auth- HOSTNET lan" : "auth HOSTNET lan");
            EXPECT_EQ(all.back().op, del ? 0x20010 : 0x20004);
            Strings want = {std::string("SERVICE=") + c.service};
            if (!del)
                want.push_back("UACC=READ");
            EXPECT_EQ(CmdProps(all.back()), want);
            // Made, then removed again.
            EXPECT_EQ(store_.Has(1, "HOSTNET", "lan", "INSERVRNGE"), del == 0) << c.service;
        }
    }
}

TEST_F(InetRules, DeleteByNameSendsTheServiceOnly) {
    ExpectAnswer(ChangeByName("GHOST", "servers", "ftp", 0x1), 1, 0);
    // The rule made above is only preparation. Moving base_ past it leaves the deletion as the one
    // command that Sent() returns.
    base_ = agent_.Commands().size();
    PCmdDeleteInetACLbyName cmd;
    cmd.m_className = "GHOST";
    cmd.m_objectName = "servers";
    cmd.m_rule.m_service = "ftp";
    cmd.m_rule.m_access = 0xFFFFFFFFu; // not looked at
    ExpectAnswer(cmd.Execute(), 1, 0);
    std::vector<FakeCommand> s = Sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].text, "auth- GHOST servers");
    EXPECT_EQ(s[0].op, 0x20010);
    EXPECT_EQ(CmdProps(s[0]), Strings{"SERVICE=ftp"});
    // This was the group's only rule by name, and removing it removes the whole property, not just
    // its last entry.
    EXPECT_FALSE(store_.Has(1, "GHOST", "servers", "INETACL"));
}

TEST_F(InetRules, RefusalsNeverReachTheAgent) {
    // Two kinds of refusal: a missing or overlong name gives E_INTERNAL, and an access without any
    // usable right gives E_NODEFACC. 0xFFFFFFFF is the "not set" mark, so it is not read as all
    // rights.
    struct Case {
        const char *cls, *obj, *service;
        uint32_t access;
        int qverr;
    } byName[] = {
        {"", "h1", "telnet", 1, E_INTERNAL},
        {"HOST", "", "telnet", 1, E_INTERNAL},
        {"HOST", "h1", "", 1, E_INTERNAL},
        {"HOSTHOSTHOSTHOSTHOST", "h1", "telnet", 1, E_INTERNAL}, // longer than the class field
        {"HOST", "h1", "telnet", 0xFFFFFFFFu, E_NODEFACC},
        // Only bits without a name: no rule without an access value.
        {"HOST", "h1", "telnet", 0x20, E_NODEFACC},
        {"HOST", "h1", "telnet", 0x40 | 0x2000 | 0x20000 | 0x80000000u, E_NODEFACC},
    };
    for (const Case& c : byName) {
        PCmdChangeInetACLbyName ch;
        ch.m_className = c.cls;
        ch.m_objectName = c.obj;
        ch.m_rule.m_service = c.service;
        ch.m_rule.m_access = c.access;
        ExpectAnswer(ch.Execute(), 0, c.qverr);
        // Deleting does not look at the access, so only the rows with a bad name are refused there
        // too. The other rows would be valid deletions and would reach the agent.
        if (c.qverr == E_INTERNAL) {
            PCmdDeleteInetACLbyName del;
            del.m_className = c.cls;
            del.m_objectName = c.obj;
            del.m_rule.m_service = c.service;
            ExpectAnswer(del.Execute(), 0, E_INTERNAL);
        }
    }
    // The range commands check the same two names. The bounds and the access of the change are
    // valid here, so that the name is the only reason left for its refusal.
    const char* names[][2] = {{"", "lan"}, {"HOSTNET", ""}, {"HOSTNETHOSTNETHOSTNET", "lan"}};
    for (auto& n : names) {
        PCmdChangeInetACLbyRange ch;
        ch.m_className = n[0];
        ch.m_objectName = n[1];
        ch.m_rule.m_min = 1;
        ch.m_rule.m_max = 2;
        ch.m_rule.m_access = 1;
        ExpectAnswer(ch.Execute(), 0, E_INTERNAL);
        PCmdDeleteInetACLbyRange del;
        del.m_className = n[0];
        del.m_objectName = n[1];
        ExpectAnswer(del.Execute(), 0, E_INTERNAL);
    }
    // m_access is left alone on purpose: a new rule starts as "not set", which must be refused
    // rather than sent as no access.
    PCmdChangeInetACLbyRange notSet;
    notSet.m_className = "HOSTNET";
    notSet.m_objectName = "lan";
    notSet.m_rule.m_min = 1;
    notSet.m_rule.m_max = 2;
    ExpectAnswer(notSet.Execute(), 0, E_NODEFACC);
    // One check at the end covers every command above, since base_ is not moved in this test.
    EXPECT_TRUE(Sent().empty());
}

TEST_F(InetRules, RefusalsAndOutcomesAreTraced) {
    // The log must exist before the first command, as the lines are looked up in what it has
    // collected. The calls below are in the same order as the expected lines.
    CapturedLog log(1u << 23);
    ExpectAnswer(ChangeByName("HOST", "h1", "", 1), 0, E_INTERNAL);
    ExpectAnswer(ChangeByName("HOST", "h1", "telnet", 0xFFFFFFFFu), 0, E_NODEFACC);
    ExpectAnswer(ChangeByName("HOST", "h1", "telnet", 0x40), 0, E_NODEFACC);
    ExpectAnswer(ChangeByRange("HOST", "h1", 9, 8, 1), 0, E_INTERNAL);
    ExpectAnswer(ChangeByName("HOST", "h1", "telnet", 1), 1, 0);
    // This one passes the command's own checks and fails at the agent, which gives the FAILURE
    // line. The call before it gives SUCCESS.
    ExpectAnswer(ChangeByName("HOST", "nohost", "telnet", 1), 0, FakeStore::kNotFound);
    const std::string t = log.os.str();
    size_t at = 0;
    for (const char* line :
         {"PCmdChangeInetACLbyName::Execute() -- ", "Invalid initial condition - returning E_INTERNAL!",
          "Access mode not set - returning E_NODEFACC!",
          "No named access right in the mode - returning E_NODEFACC!",
          "PCmdChangeInetACLbyRange::Execute() -- ", "Invalid port range - returning E_INTERNAL!", "SUCCESS",
          "FAILURE"}) {
        // Each search starts where the last line was found, so the lines must appear in this order
        // and not just somewhere in the log.
        at = t.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << t;
    }
}

TEST_F(InetRules, TheAgentsRefusalIsReturnedAsItIs) {
    // Leaves a rule with access 1 in the store, so that the refused change to 3 would show if it
    // were stored after all.
    ExpectAnswer(ChangeByName("HOST", "h1", "telnet", 0x1), 1, 0);
    store_.Fail(FakeMatch{0x20004, 1, "HOST", "h1", "SERVICE"}, 1, FakeStore::Status(10047, "h1"));
    PAnswer* a = ChangeByName("HOST", "h1", "telnet", 0x3);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_ok, 0);
    EXPECT_EQ(a->m_QVerrNum, 10047);
    // The parameter that came with the agent's status has to reach the caller too, not only the
    // error number.
    ASSERT_EQ(a->m_errorParam.GetCount(), 1);
    EXPECT_STREQ(a->m_errorParam.GetHead().c_str(), "h1");
    delete a;
    EXPECT_EQ(store_.Texts(1, "HOST", "h1", "INETACL"), Strings{"telnet:1"});

    // The empty property name plants the failure on the deletion as a whole, where the one above
    // was tied to SERVICE.
    store_.Fail(FakeMatch{0x20010, 1, "HOST", "h1", ""}, 1, FakeStore::Status(10031, "auth-"));
    PCmdDeleteInetACLbyName del;
    del.m_className = "HOST";
    del.m_objectName = "h1";
    del.m_rule.m_service = "telnet";
    ExpectAnswer(del.Execute(), 0, 10031);
    EXPECT_EQ(store_.Texts(1, "HOST", "h1", "INETACL"), Strings{"telnet:1"});
    // An object the agent does not hold.
    ExpectAnswer(ChangeByRange("HOST", "nohost", 1, 2, 0x1), 0, FakeStore::kNotFound);
}

namespace {

// Runs the services list in a child process whose /etc/services is the
// fixture (a bind mount in a private mount namespace; the host's file is
// never touched), or, with fixture null, a child that has no services file
// at all. The child writes the qverr number and the names, one a line.
bool ListServicesWith(const char* fixture, std::string* out, std::string* why, bool withTrace = false) {
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        // The child only writes and the parent only reads, so each closes the end it does not use.
        close(fds[0]);
        // A new mount namespace can still pass its mounts on to the one it was copied from. Making
        // the whole tree private first keeps the mounts below inside the child.
        int ok = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        if (ok && fixture)
            ok = mount(fixture, "/etc/services", nullptr, MS_BIND, nullptr) == 0;
        if (ok && !fixture)
            ok = mount("none", "/etc", "tmpfs", 0, nullptr) == 0;
        // Without the right to make the namespace or the mounts, the child reports SKIP, and the
        // calling test is skipped instead of failed.
        if (!ok) {
            ssize_t w = write(fds[1], "SKIP\n", 5);
            (void)w;
            // _exit leaves at once, without the exit handlers and stdio flushing that the child
            // has inherited from the test program.
            _exit(3);
        }
        PCmdListInetServices cmd;
        std::string text;
        std::string trace;
        {
            // Catches the debug log of this one call. The inner block ends its life before the
            // result is written, so the trace is copied out at the block's end.
            CapturedLog log(1u << 23);
            PAnswer* a = cmd.Execute();
            text = std::to_string(a->m_QVerrNum) + "\n";
            // The cast to the list answer holds only for a successful answer. After a failure the
            // text is the error number alone.
            if (a->m_ok) {
                PAnswerListInetServices* l = static_cast<PAnswerListInetServices*>(a);
                for (POSITION p = l->m_services.GetHeadPosition(); p;)
                    text += std::string(l->m_services.GetNext(p)->m_name) + "\n";
            }
            delete a;
            trace = log.os.str();
        }
        if (withTrace)
            text += "--\n" + trace;
        // The parent reads only after the child has ended, so the whole text must fit into the
        // pipe's buffer. A longer one would block here until the parent's time limit. A short
        // write is reported as status 4.
        ssize_t w = write(fds[1], text.data(), text.size());
        _exit(w == static_cast<ssize_t>(text.size()) ? 0 : 4);
    }
    // The parent must give up its own copy of the write end, or its reads would never see the end
    // of the data.
    close(fds[1]);
    std::string got;
    char buf[512];
    // The child is bounded by WaitChildFor below; reads end when it exits.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    int st = 0;
    bool inTime = WaitChildFor(pid, 10000, &st);
    // Stops at the end of the data or on an error. As the descriptor does not block, a child that
    // is still running cannot hold up the loop either.
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    // The output counts only if the child ended in time with status 0. Otherwise the reason goes
    // to why, and out keeps its old value.
    if (!inTime || ExitStatusOf(st) != 0) {
        *why = got == "SKIP\n" ? "SKIP" : "child status " + std::to_string(ExitStatusOf(st));
        return false;
    }
    *out = got;
    return true;
}

} // namespace

TEST(InetServices, EachOfficialNameOnceInByteOrder) {
    TempDir dir("vesk-services-");
    // The first line of each expected text is the error number. "domain" is listed for tcp and udp
    // but comes out once, and the names are sorted although the file is not. An empty file is a
    // success with no names, unlike a missing one.
    struct Case {
        const char *file, *want;
    } cases[] = {
        {"ftp 21/tcp\ntelnet 23/tcp\ndomain 53/tcp\ndomain 53/udp\n", "0\ndomain\nftp\ntelnet\n"},
        // Aliases, comments and blank lines give no names; upper case sorts first.
        {"# services\n\nsmtp 25/tcp mail\nZebra 999/udp\nhttp 80/tcp www www-http\n",
         "0\nZebra\nhttp\nsmtp\n"},
        {"", "0\n"},
    };
    int i = 0;
    for (const Case& c : cases) {
        // The counter gives each case a file of its own in the temporary directory.
        std::string file = dir.Write("services" + std::to_string(i++), c.file);
        std::string out, why;
        if (!ListServicesWith(file.c_str(), &out, &why)) {
            if (why == "SKIP")
                GTEST_SKIP() << "no private mount namespace here";
            FAIL() << why;
        }
        EXPECT_EQ(out, c.want);
    }
}

TEST(InetServices, ADatabaseThatCannotBeOpenedAnswersNoServices) {
    std::string out, why;
    // A null fixture puts an empty file system over /etc in the child, so there is no services
    // file to open. The last argument asks for the debug log as well.
    if (!ListServicesWith(nullptr, &out, &why, true)) {
        if (why == "SKIP")
            GTEST_SKIP() << "no private mount namespace here";
        FAIL() << why;
    }
    // Everything before the "--" line is the answer itself: the error number and not a single
    // name. The trace follows after it.
    EXPECT_EQ(out.substr(0, out.find("--\n")), std::to_string(TAMB_E_NOSERVICES) + "\n");
    // The reason goes to the debug log only.
    EXPECT_NE(out.find("setservent() failed: No such file or directory: returning  TAMB_E_NOSERVICES"),
              std::string::npos)
        << out;
}
