// The audit-log scanner: its filters as tables, name caches, damaged and
// locked records. The hooks here record each call.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "auditlog.h"
#include "auditwriter.h"
#include "support/TempDir.h"

using auditpeer::Bytes;

namespace {

// Stands in for the scanner's output hooks, scans made-up logs and compares return codes, hook
// order and texts. A scan sets the options, calls InitScan, then asks for records until the code
// is neither 0 (let through) nor 1 (filtered out), and finishes with EndScan. The recorded calls
// and the library's options are shared state, so SetUp resets both, and tests that loop over cases
// call it again for each case. Later tests turn to name caches, damaged and locked records, and
// date and time texts.
struct Call {
    std::string hook;
    int32_t kind;
    std::string a, b, c; // the hook's texts
};
std::vector<Call> calls;
std::vector<std::string> printed;

// Copies the views into strings, so that what was recorded doesn't depend on the record data after
// the hook returns.
void record(const char* hook, const LOGMGR_RECORD& h, std::string_view a = {}, std::string_view b = {},
            std::string_view c = {}) {
    calls.push_back(Call{hook, h.kind, std::string(a), std::string(b), std::string(c)});
}

} // namespace

// The hooks stay outside the unnamed namespace, because internal linkage would hide them from the
// scanner. In a login record the user and terminal have 256 bytes each, ending at 512; the program
// text starts at 524.
void auditlog_PrintLogin(const AUDIT_DATA& d, const LOGMGR_RECORD& h) {
    record("login", h, d.Text(0, 256), d.Text(256, 256), d.Tail(524));
}
// The user arrives separately because the scanner may have replaced an empty name with one found
// from the ID. The class isn't recorded, just the object at 256 and the terminal at 1040.
void auditlog_PrintGenRes(const AUDIT_DATA& d, const LOGMGR_RECORD& h, std::string_view user) {
    record("genres", h, user, d.Text(256, 256), d.Tail(1040));
}
void auditlog_PrintWatchdog(const AUDIT_DATA& d, const LOGMGR_RECORD& h) {
    record("watchdog", h, d.Text(17, 259));
}
// Both pointers must be non-null, since converting them to std::string_view reads up to the NUL.
void auditlog_PrintInet(const AUDIT_DATA&, const LOGMGR_RECORD& h, const char* host, const char* service) {
    record("inet", h, host, service);
}
// The class has room for 20 bytes and may fill it without a NUL; the command is the text from 570
// on.
void auditlog_PrintAdmin(const AUDIT_DATA& d, const LOGMGR_RECORD& h) {
    record("admin", h, d.Text(0, 20), d.Tail(570));
}
// Records the daemon's name, which follows the 256 bytes at the front of the data.
void auditlog_PrintDown(const AUDIT_DATA& d, const LOGMGR_RECORD& h) {
    record("down", h, d.Text(256, 32));
}
void auditlog_PrintStart(std::string_view text, const LOGMGR_RECORD& h) {
    record("start", h, text);
}
void auditlog_PrintUser(const AUDIT_DATA& d, const LOGMGR_RECORD& h) {
    record("user", h, d.Text(0, 512));
}
// This hook and the notification hook get no header, so their calls are recorded with kind 0 and
// checked by order alone.
void auditlog_PrintIdent(const AUDIT_DATA&) {
    calls.push_back(Call{"ident", 0, "", "", ""});
}
void auditlog_PrintNotify(const AUDIT_DATA&) {
    calls.push_back(Call{"notify", 0, "", "", ""});
}
int auditlog_ClearText() {
    return 0;
}
// Keeps the text of each call as one entry, so tests can pick a message by its index. vsnprintf
// cuts longer text to 511 characters and a NUL.
void auditlog_printf(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    printed.push_back(buf);
}

namespace {

const uint8_t kLocal[4] = {127, 0, 0, 1};
const uint8_t kOther[4] = {10, 1, 2, 3};

// Fixture with its own copy of the options. A change to o has no effect until auditlog_SetOptions
// is called, which Scan does.
class Scanner : public ::testing::Test {
protected:
    TempDir dir{"vesk_auditlog_"};
    std::string path = dir.path + "/vesk.audit";
    tagVeskAuditListOptions o;

    // Sets the library's defaults first and copies them out, so options changed by an earlier test
    // or case don't carry over.
    void SetUp() override {
        calls.clear();
        printed.clear();
        auditlog_SetDefaultOptions(0);
        auditlog_GetOptions(&o);
        std::snprintf(o.logPath, sizeof o.logPath, "%s", path.c_str());
        // Without name look-ups the expected texts are plain numbers, whatever the machine's host
        // and service tables say.
        o.resolveHosts = 0;
        o.resolveServices = 0;
    }
    // Ends the scan here as well, since a failed ASSERT leaves a test before its own EndScan.
    void TearDown() override {
        auditlog_EndScan();
        auditlog_SetSleepForTests(nullptr);
    }
    // Every mask "*", every selection on.
    void Permissive() {
        // The source host mask and the trace options are not touched and keep their defaults.
        o.loginUserMask = o.loginTerminalMask = o.resClassMask = o.resObjectMask = o.resUserMask = "*";
        o.inetHostMask = o.inetServiceMask = o.adminCommandMask = o.adminClassMask = "*";
        o.adminObjectMask = o.adminUserMask = "*";
        o.watchdog = 1;
        o.daemon = 1;
    }
    // Scans the whole log; the results of GetNextRecord in order, the last
    // being the status that ended the scan.
    std::vector<int> Scan(const auditpeer::Log& log) {
        log.Write(path);
        auditlog_SetOptions(&o);
        std::vector<int> out;
        int rc = auditlog_InitScan();
        // When InitScan selects nothing or can't open the log, its code is returned alone and no
        // record is read.
        if (rc != 0)
            return {rc};
        int64_t pos = 0;
        int text = -1;
        // The bound stops a scanner that fails to move forward from hanging the test.
        for (int i = 0; i < 100000; ++i) {
            rc = auditlog_GetNextRecord(&pos, &text);
            EXPECT_EQ(text, 0);
            out.push_back(rc);
            // A filtered record (1) doesn't end the scan; LOGMGR_E_READ at the end of the file
            // does, and is kept as the last entry.
            if (rc != 0 && rc != 1)
                break;
        }
        return out;
    }
    std::vector<std::string> Hooks() const {
        std::vector<std::string> h;
        for (const Call& c : calls)
            h.push_back(c.hook);
        return h;
    }
};

using V = std::vector<int>;
using S = std::vector<std::string>;

// A login with everything fixed but the user and the reason, the two things the filter tests vary.
Bytes login(const std::string& user = "joe", int reason = 0) {
    return auditpeer::Login(user, "tty1", reason, 3, 100, "/bin/login");
}

} // namespace

TEST_F(Scanner, HeaderOnlyEndsAtOnceAndDefaultsSelectNothing) {
    auditlog_SetOptions(&o);
    auditpeer::Log{}.Write(path);
    EXPECT_EQ(auditlog_InitScan(), 1); // all masks empty, watchdog off
    EXPECT_GE(lfLogAudit.fd, 0);       // the log stays open
    // The second scan starts while the log from the first InitScan is still open, with no EndScan
    // in between.
    Permissive();
    EXPECT_EQ(Scan(auditpeer::Log{}), V({LOGMGR_E_READ}));
    EXPECT_EQ(auditlog_EndScan(), 0);
    EXPECT_EQ(lfLogAudit.fd, -1);
}

TEST_F(Scanner, InitScanSelections) {
    // Each case changes a fresh copy of the defaults, which select nothing. A group of masks
    // counts when it is complete: login user and terminal give 0, the user mask alone gives 1.
    struct Case {
        const char* what;
        // Lambdas without captures convert to plain function pointers, which keeps the table a
        // simple constant array.
        void (*set)(tagVeskAuditListOptions&);
        int rc;
    } const cases[] = {
        {"login masks", [](tagVeskAuditListOptions& x) { x.loginUserMask = x.loginTerminalMask = "*"; }, 0},
        {"login masks, nothing accepted",
         [](tagVeskAuditListOptions& x) {
             // Masks alone aren't enough: with all six of these options off no login could pass,
             // so InitScan reports 1 as if no mask were set.
             x.loginUserMask = x.loginTerminalMask = "*";
             x.passed = x.denied = x.warnings = x.logout = x.loginEvents = x.notify = 0;
         },
         1},
        {"one login mask", [](tagVeskAuditListOptions& x) { x.loginUserMask = "*"; }, 1},
        {"resource masks",
         [](tagVeskAuditListOptions& x) { x.resClassMask = x.resObjectMask = x.resUserMask = "a"; }, 0},
        {"network masks", [](tagVeskAuditListOptions& x) { x.inetHostMask = x.inetServiceMask = "*"; }, 0},
        {"admin masks",
         [](tagVeskAuditListOptions& x) {
             x.adminCommandMask = x.adminUserMask = x.adminClassMask = x.adminObjectMask = "*";
         },
         0},
        {"daemon", [](tagVeskAuditListOptions& x) { x.daemon = 1; }, 0},
        {"trace user", [](tagVeskAuditListOptions& x) { x.traceUser = "joe"; }, 0},
        {"watchdog", [](tagVeskAuditListOptions& x) { x.watchdog = 1; }, 0},
    };
    auditpeer::Log{}.Write(path);
    for (const Case& c : cases) {
        tagVeskAuditListOptions x = o;
        c.set(x);
        auditlog_SetOptions(&x);
        EXPECT_EQ(auditlog_InitScan(), c.rc) << c.what;
        auditlog_EndScan();
    }
    tagVeskAuditListOptions x = o;
    // Checked apart from the table because InitScan also changes an option here: a trace ID
    // switches userTrace on, which is read back below.
    x.traceUid = "7";
    auditlog_SetOptions(&x);
    ASSERT_EQ(auditlog_InitScan(), 0);
    auditlog_GetOptions(&x);
    EXPECT_EQ(x.userTrace, 1);
    // The directory exists but the file doesn't, so the open itself fails. This code differs from
    // the 1 for an empty selection.
    std::snprintf(x.logPath, sizeof x.logPath, "%s/none", dir.path.c_str());
    auditlog_SetOptions(&x);
    EXPECT_EQ(auditlog_InitScan(), LOGMGR_E_OPEN);
}

// Which result letters each option lets through (a login record of kind 1,
// or a notification of kind 2049).
TEST_F(Scanner, ResultLettersAgainstOptions) {
    // Reason 4 marks a login as a warning. With passed at 0, a 'P' record with reason 0 is
    // dropped, while one with reason 4 gets through because the warnings option is still on.
    struct Case {
        int letter;
        int kind;
        int reason;
        void (*set)(tagVeskAuditListOptions&);
        int rc;
    } const cases[] = {
        {'A', 1, 0, nullptr, 0},
        {'A', 1, 0, [](tagVeskAuditListOptions& x) { x.loginEvents = 0; }, 1},
        {'E', 1, 0, [](tagVeskAuditListOptions& x) { x.loginEvents = 0; }, 1},
        {'D', 1, 0, [](tagVeskAuditListOptions& x) { x.denied = 0; }, 1},
        {'D', 2049, 0, [](tagVeskAuditListOptions& x) { x.denied = 0; }, 0}, // notifications pass anyway
        {'F', 1, 0, nullptr, 0},
        {'M', 1, 0, [](tagVeskAuditListOptions& x) { x.daemon = 0; }, 1},
        {'O', 1, 0, [](tagVeskAuditListOptions& x) { x.logout = 0; }, 1},
        {'P', 1, 0, [](tagVeskAuditListOptions& x) { x.passed = 0; }, 1},
        {'P', 1, 4, [](tagVeskAuditListOptions& x) { x.passed = 0; }, 0}, // a warning: warnings decide
        {'S', 1, 4, [](tagVeskAuditListOptions& x) { x.warnings = 0; }, 1},
        {'P', 1, 0, [](tagVeskAuditListOptions& x) { x.passed = 7; }, 0},
        {'P', 1, 0, [](tagVeskAuditListOptions& x) { x.passed = -1; }, 1},
        {'P', 2049, 0, [](tagVeskAuditListOptions& x) { x.passed = -1; }, 0},
        {'P', 2049, 0, [](tagVeskAuditListOptions& x) { x.notify = 0; }, 1},
        {'W', 1, 0,
         [](tagVeskAuditListOptions& x) {
             // Daemon stays on to show that it doesn't decide about the letter W; the watchdog
             // option does.
             x.watchdog = 0;
             x.daemon = 1;
         },
         1},
    };
    for (const Case& c : cases) {
        // All cases share one fixture object, so the options changed by the case before must be
        // reset here.
        SetUp();
        Permissive();
        if (c.set)
            c.set(o);
        auditpeer::Log log;
        Bytes data = login("joe", c.reason);
        // Kinds above 2048 need the notification layout around the same login data, so the wrapper
        // is chosen by kind.
        log.Add(100, c.kind, c.letter, c.kind > 2048 ? auditpeer::Notify(data) : data);
        EXPECT_EQ(Scan(log), V({c.rc, LOGMGR_E_READ})) << char(c.letter) << " kind " << c.kind;
        auditlog_EndScan();
    }
}

// A 'C' record and an unknown letter are printed and then still reported.
TEST_F(Scanner, ErrorAndUnknownLettersArePrintedThenReported) {
    Permissive();
    auditpeer::Log log;
    log.Add(1, 1, 'C', login()).Add(2, 1, 'Z', login());
    EXPECT_EQ(Scan(log), V({0, 0, LOGMGR_E_READ}));
    EXPECT_EQ(Hooks(), S({"login", "login"}));
    // Fatal when too few texts were printed, because indices 1 and 4 are read next.
    ASSERT_GE(printed.size(), 6u);
    EXPECT_EQ(printed[1], "*** Got 'C' result, Check Error Log ***");
    // The number in brackets is the letter's character code, 90 for 'Z'.
    EXPECT_EQ(printed[4], "\n\n*** UNKNOWN RESULT CODE IN LOG FILE 'Z' (90)***\n\n");
}

// Each kind reaches its hook with the data after its prefix; kinds that need
// an option are dropped without it; 2053 is not a recognised kind.
TEST_F(Scanner, KindsReachTheirHooks) {
    Permissive();
    // Kind 8 needs this option, which Permissive leaves alone; the second scan below shows it
    // dropped without it.
    o.userTrace = 1;
    auditpeer::Log log;
    log.Add(1, 1, 'P', login("ann"))
        .Add(2, 2, 'D', auditpeer::Resource("bob", "FILE", "/etc/passwd", 0, 1, 2, 0, "/bin/cat", "pts/1"))
        .Add(3, 3, 'W', auditpeer::Watchdog("FILE", "/bin/su", 0, 4))
        .Add(4, 4, 'P', auditpeer::Inet(kOther, 2, 23, "telnetd", 0, 0))
        .Add(5, 5, 'S', auditpeer::Admin("USER", "joe", "root", 0, 0, "console", "newusr joe"))
        .Add(6, 6, 'M', auditpeer::Down("root", "veskd", 0))
        .Add(7, 7, 'M', auditpeer::Start("veskd 1.0"))
        .Add(8, 8, 'U', auditpeer::UserTrace("carl", 60, 0, 1, 2, 3))
        .Add(9, 1025, 'P', auditpeer::Collected(kOther, login("dan")))
        .Add(10, 2050, 'D',
             auditpeer::Notify(auditpeer::Resource("eve", "TERMINAL", "tty9", 0, 0, 1, 0, "p", "t")))
        .Add(11, 2053, 'P', auditpeer::Notify(auditpeer::Admin("USER", "x", "y", 0, 0, "t", "ru x")))
        .Add(12, 99, 'P', login());
    // Unknown kinds also count as let through: 2053 and 99 give 0 although no hook runs for them.
    EXPECT_EQ(Scan(log), V({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, LOGMGR_E_READ}));
    // Twelve records and twelve hooks match by chance: 1025 and 2050 cause two calls each, 2053
    // and 99 none. The source address comes before its login, the notification after its resource
    // record.
    EXPECT_EQ(Hooks(), S({"login", "genres", "watchdog", "inet", "admin", "down", "start", "user", "ident",
                          "login", "genres", "notify"}));
    EXPECT_EQ(calls[0].a, "ann");
    EXPECT_EQ(calls[0].c, "/bin/login");
    EXPECT_EQ(calls[1].a, "bob");
    EXPECT_EQ(calls[1].c, "pts/1");
    EXPECT_EQ(calls[2].a, "/bin/su");
    EXPECT_EQ(calls[3].a, "10.1.2.3");
    EXPECT_EQ(calls[3].b, "23");
    EXPECT_EQ(calls[4].a, "USER");
    EXPECT_EQ(calls[4].b, "newusr joe");
    EXPECT_EQ(calls[5].a, "veskd");
    EXPECT_EQ(calls[6].a, "veskd 1.0");
    EXPECT_EQ(calls[7].a, "carl");
    // The login behind the address prefix is decoded like a plain one, so the prefix must be
    // skipped before the fields are read.
    EXPECT_EQ(calls[9].a, "dan");
    EXPECT_EQ(calls[10].a, "eve");
    int unknown = 0;
    for (const std::string& p : printed)
        unknown += p == "\n\n**** UNKNOWN RECORD IN LOG FILE ***\n\n";
    EXPECT_EQ(unknown, 2); // 2053 and 99

    // Clears the recorded calls and restores the defaults, so the second scan is judged on its
    // own.
    SetUp();
    Permissive();
    o.watchdog = 0;
    o.daemon = 0;
    o.loginUserMask = "x"; // keeps the scan's selection alive without the two options
    auditpeer::Log opt;
    opt.Add(1, 3, 'P', auditpeer::Watchdog("FILE", "f", 0, 1))
        .Add(2, 1027, 'P', auditpeer::Collected(kLocal, auditpeer::Watchdog("FILE", "g", 0, 1)))
        .Add(3, 6, 'P', auditpeer::Down("root", "veskd", 0))
        .Add(4, 7, 'P', auditpeer::Start("veskd"))
        .Add(5, 8, 'P', auditpeer::UserTrace("carl", 1, 0, 1, 2, 3));
    // Kind 3 is dropped with the watchdog option off, but kind 1027, the same record with a source
    // address, gets through and causes the two hook calls below.
    EXPECT_EQ(Scan(opt), V({1, 0, 1, 1, 1, LOGMGR_E_READ}));
    EXPECT_EQ(Hooks(), S({"ident", "watchdog"}));
}

// The masks of each kind, matched with the record's texts.
TEST_F(Scanner, MasksPerKind) {
    // The expected list has one code for each of the seven records below, in order. A mask affects
    // its own kind: the login user mask "j*" drops ann in second place and leaves the resource,
    // network and administration records alone.
    struct Case {
        const char* what;
        void (*set)(tagVeskAuditListOptions&);
        V expect;
    } const cases[] = {
        {"login user", [](tagVeskAuditListOptions& x) { x.loginUserMask = "j*"; }, {0, 1, 0, 0, 0, 0, 0}},
        {"login terminal",
         [](tagVeskAuditListOptions& x) { x.loginTerminalMask = "tty[0-9]"; },
         {0, 0, 0, 0, 0, 0, 0}},
        {"resource class",
         [](tagVeskAuditListOptions& x) { x.resClassMask = "FILE*"; },
         {0, 0, 1, 0, 0, 0, 0}},
        {"resource object",
         [](tagVeskAuditListOptions& x) { x.resObjectMask = "/etc/*"; },
         {0, 0, 0, 0, 0, 0, 0}},
        {"resource user",
         [](tagVeskAuditListOptions& x) { x.resUserMask = "nobody"; },
         {0, 0, 1, 0, 0, 0, 0}},
        {"network host", [](tagVeskAuditListOptions& x) { x.inetHostMask = "127.*"; }, {0, 0, 0, 1, 1, 0, 0}},
        {"network service",
         [](tagVeskAuditListOptions& x) { x.inetServiceMask = "2?"; },
         {0, 0, 0, 0, 1, 0, 0}},
        {"admin command",
         [](tagVeskAuditListOptions& x) { x.adminCommandMask = "rm*"; },
         {0, 0, 0, 0, 0, 1, 0}},
        {"admin class",
         [](tagVeskAuditListOptions& x) { x.adminClassMask = "GROUP"; },
         {0, 0, 0, 0, 0, 1, 0}},
        {"admin object",
         [](tagVeskAuditListOptions& x) { x.adminObjectMask = "j?e"; },
         {0, 0, 0, 0, 0, 0, 0}},
        {"admin user", [](tagVeskAuditListOptions& x) { x.adminUserMask = "[^r]*"; }, {0, 0, 0, 0, 0, 1, 0}},
        {"source host", [](tagVeskAuditListOptions& x) { x.sourceHostMask = "10.*"; }, {0, 0, 0, 0, 0, 0, 1}},
    };
    auditpeer::Log log;
    log.Add(1, 1, 'P', login("joe"))
        .Add(2, 1, 'P', login("ann"))
        .Add(3, 2, 'P', auditpeer::Resource("", "TERMINAL", "/etc/x", 0, 0, 1, 0, "p", "t"))
        .Add(4, 4, 'P', auditpeer::Inet(kOther, 2, 23, "telnetd", 0, 0))
        .Add(5, 4, 'P', auditpeer::Inet(kOther, 2, 513, "rlogind", 0, 0))
        .Add(6, 5, 'P', auditpeer::Admin("USER", "joe", "root", 0, 0, "console", "newusr joe"))
        .Add(7, 1025, 'P', auditpeer::Collected(kLocal, login("joe")));
    for (const Case& c : cases) {
        // Brings back the defaults, so that exactly one mask differs from "*" in each case.
        SetUp();
        Permissive();
        c.set(o);
        V want = c.expect;
        // The table leaves out the end-of-file status that closes each scan, so it is added here.
        want.push_back(LOGMGR_E_READ);
        EXPECT_EQ(Scan(log), want) << c.what;
        auditlog_EndScan();
    }
}

TEST_F(Scanner, NetworkFamilyMustBeIPv4) {
    Permissive();
    auditpeer::Log log;
    // Family 10 in place of the 2 used in the other tests; the record is dropped although every
    // network mask is "*".
    log.Add(1, 4, 'P', auditpeer::Inet(kOther, 10, 23, "x", 0, 0));
    EXPECT_EQ(Scan(log), V({1, LOGMGR_E_READ}));
}

// Empty user name: the id's name, or its decimal text when unknown, cached.
TEST_F(Scanner, UserNamesOfIdsAreCached) {
    Permissive();
    struct passwd* root = getpwuid(0);
    ASSERT_NE(root, nullptr);
    // getpwuid returns storage that a later look-up may overwrite, and the scan does look-ups, so
    // the name is copied first.
    std::string rootName = root->pw_name;
    auditpeer::Log log;
    // The same two IDs are logged twice, so the second pair is answered after both names have
    // already been looked up.
    for (int i = 0; i < 2; ++i)
        log.Add(1, 2, 'P', auditpeer::Resource("", "FILE", "f", 0, 0, 1, 0, "p", "t"))
            .Add(2, 2, 'P', auditpeer::Resource("", "FILE", "f", 0, 0, 1, 54321, "p", "t"));
    EXPECT_EQ(Scan(log), V({0, 0, 0, 0, LOGMGR_E_READ}));
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].a, rootName);
    EXPECT_EQ(calls[1].a, "54321");
    EXPECT_EQ(calls[2].a, rootName);
    EXPECT_EQ(calls[3].a, "54321");
    // A name that is given wins over the ID, even though 54321 has just been looked up.
    EXPECT_EQ(GetUserName("given", 54321), "given");
    EXPECT_EQ(auditlog_KillCacheLists(5), 5);
}

TEST_F(Scanner, HostAndServiceTextsWithoutResolving) {
    const uint8_t a[4] = {192, 168, 7, 9};
    // Repeated calls with the same address must keep giving the same text.
    for (int i = 0; i < 3; ++i)
        EXPECT_STREQ(GetHostString(a, 0), "192.168.7.9");
    EXPECT_STREQ(GetServiceString(65536 + 80, 0), "80"); // the port's low 16 bits
    // Resolving an unknown port gives (and caches) its decimal text.
    EXPECT_STREQ(GetServiceString(65000, 1), "65000");
    EXPECT_STREQ(GetServiceString(65000, 1), "65000");
}

// Time limits and the daily window skip records before any hook runs.
TEST_F(Scanner, TimeLimitsAndDailyWindow) {
    Permissive();
    // Both limits are inclusive: of the times 100 to 500, the records at 200, 300 and 400 remain.
    o.from = 200;
    o.to = 400;
    auditpeer::Log log;
    // Each record's time is also its user name, so the hook calls show which ones got through.
    for (int t : {100, 200, 300, 400, 500})
        log.Add(t, 1, 'P', login(std::to_string(t)));
    // Records outside the limits leave no code at all, unlike records dropped by a mask, which
    // return 1.
    EXPECT_EQ(Scan(log), V({0, 0, 0, LOGMGR_E_READ}));
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].a, "200");
    EXPECT_EQ(calls[2].a, "400");

    // The middle argument is the time being tested, as hours times 100 plus minutes. When the
    // start is later than the end the window wraps: 2200 to 600 takes in 2300 and 100 but not 700.
    EXPECT_TRUE(TimeInRange(800, 900, 1700));
    EXPECT_FALSE(TimeInRange(800, 1701, 1700));
    EXPECT_TRUE(TimeInRange(2200, 100, 600)); // across midnight
    EXPECT_TRUE(TimeInRange(2200, 2300, 600));
    EXPECT_FALSE(TimeInRange(2200, 700, 600));
}

// Stored data of 999 bytes is read; 1000 bytes, or data that expands beyond
// 8192 bytes, is skipped and the scan goes on.
TEST_F(Scanner, OversizedRecordsAreSkipped) {
    Permissive();
    auditpeer::Log log;
    Bytes start999(999, 'x');
    start999.push_back(0);
    start999.resize(999);
    Bytes expands;
    // 33 runs of 255 bytes take just 99 bytes in the file, well under the stored limit, but expand
    // past 8192. With 32 runs the result would be 8160 and would fit.
    for (int i = 0; i < 33; ++i)
        expands.insert(expands.end(), {0xFF, 255, 'a'}); // 8415 bytes
    log.AddRaw(999, 1, 7, 'M', start999)
        .AddRaw(1000, 2, 7, 'M', Bytes(1000, 'y'))
        .AddRaw(uint32_t(expands.size()), 3, 7, 'M', expands)
        .Add(4, 7, 'M', auditpeer::Start("after"));
    // Four records but two codes: a skipped record returns nothing of its own, and is seen in the
    // skip counter instead.
    EXPECT_EQ(Scan(log), V({0, 0, LOGMGR_E_READ}));
    ASSERT_EQ(calls.size(), 2u);
    // All 999 characters arrive although the data holds no NUL; its end bounds the text.
    EXPECT_EQ(calls[0].a, std::string(999, 'x'));
    EXPECT_EQ(calls[1].a, "after");
    EXPECT_EQ(auditlog_SkippedRecords(), 2);
}

// Records shorter than their kind's fixed part, and texts without their NUL,
// read as bounded fields: nothing past the decoded data.
TEST_F(Scanner, ShortRecordsAndUnterminatedTexts) {
    Permissive();
    auditpeer::Log log;
    // AddRaw takes the length to store as its first argument, so a record can be shorter than its
    // kind needs.
    log.AddRaw(3, 1, 1, 'P', {'a', 'b', 'c'}) // a login of three bytes
        .AddRaw(0, 2, 2, 'P', {})             // an empty resource record
        .Add(3, 7, 'M', Bytes(900, 'q'))      // a daemon text without NUL
        .Add(4, 1025, 'P', Bytes{1, 2})       // shorter than its prefix: address 0.0.0.0
        .Add(5, 5, 'P', auditpeer::Admin("CLASSNAME_OF_20_CHAR", "o", "u", 0, 0, "t", "c"));
    EXPECT_EQ(Scan(log), V({0, 0, 0, 0, 0, LOGMGR_E_READ}));
    // Every short record still reaches its hook. The one with half an address prefix causes both
    // calls, the address and then an empty login.
    EXPECT_EQ(Hooks(), S({"login", "genres", "start", "ident", "login", "admin"}));
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].a, "abc");
    EXPECT_EQ(calls[0].b, "");
    EXPECT_EQ(calls[1].b, "");
    EXPECT_EQ(calls[2].a, std::string(900, 'q'));
    EXPECT_EQ(calls[4].a, "");                     // nothing left after the prefix
    EXPECT_EQ(calls[5].a, "CLASSNAME_OF_20_CHAR"); // its room is full: no NUL, cut at 20
}

TEST_F(Scanner, TruncatedLastRecordEndsTheScan) {
    Permissive();
    auditpeer::Log log;
    // The header promises 50 bytes and 10 follow. The scan ends with the same status as at a
    // normal end of file, and the broken record is not printed.
    log.Add(1, 7, 'M', auditpeer::Start("one")).AddRaw(50, 2, 7, 'M', Bytes(10, 'z'));
    EXPECT_EQ(Scan(log), V({0, LOGMGR_E_READ}));
}

namespace {
// These are globals because the sleep hook is a plain function and has no other way to reach them.
int sleeps = 0;
int releaseAfter = 0;
int lockFd = -1;
// Replaces the real sleep, so 30 waits take no time. On wait number releaseAfter it closes the
// descriptor, which drops the lock. A releaseAfter of 0 never matches, because the counter is
// raised before the comparison.
void countingSleep(unsigned s) {
    EXPECT_EQ(s, 2u);
    if (++sleeps == releaseAfter && lockFd >= 0) {
        close(lockFd);
        lockFd = -1;
    }
}
int writerLock(const std::string& path, int64_t start, int64_t len) {
    int fd = open(path.c_str(), O_RDWR);
    // Zeroed because the open-file-description lock commands require l_pid to be 0.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    // An ordinary POSIX lock belongs to the process and wouldn't block a scanner in the same
    // process. This one belongs to the open file description, so it does, and it goes away when
    // the descriptor is closed.
    EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
    return fd;
}
} // namespace

// A writer's lock on a record: the scanner reads the records before it, then
// waits (2 seconds a time, injected here) and goes on once the lock is gone;
// a lock that stays ends the scan with the lock error after 30 waits.
TEST_F(Scanner, LockedRecordIsRetried) {
    Permissive();
    auditpeer::Log log;
    for (int i = 0; i < 4; ++i)
        log.Add(i, 7, 'M', auditpeer::Start("d" + std::to_string(i)));
    log.Write(path);
    // First the lock is dropped at the third wait, then it is held for good.
    for (int release : {3, 0}) {
        SetUp();
        Permissive();
        auditlog_SetSleepForTests(countingSleep);
        sleeps = 0;
        releaseAfter = release;
        // Covers 20 bytes from the start of the third record, so the first two can still be read.
        lockFd = writerLock(path, log.Offset(2), 20);
        auditlog_SetOptions(&o);
        ASSERT_EQ(auditlog_InitScan(), 0);
        int64_t pos = 0;
        int text;
        V got;
        // The status that ends the loop is stored too, because the assignment happens inside
        // push_back.
        for (int rc = 0; rc == 0 || rc == 1;)
            got.push_back(rc = auditlog_GetNextRecord(&pos, &text));
        if (release) {
            // The waiting happens inside a single call: three waits add no codes, and the locked
            // record comes out as an ordinary 0.
            EXPECT_EQ(got, V({0, 0, 0, 0, LOGMGR_E_READ}));
            EXPECT_EQ(sleeps, 3);
        } else {
            EXPECT_EQ(got, V({0, 0, LOGMGR_E_LOCK}));
            EXPECT_EQ(sleeps, 30);
            // The position stays at the locked record, so nothing has been passed over.
            EXPECT_EQ(pos, log.Offset(2));
            // The sleep hook didn't release the lock in this round, so the test has to.
            close(lockFd);
            lockFd = -1;
        }
        auditlog_EndScan();
    }
}

TEST_F(Scanner, CollectedFileAndYears) {
    auditlog_SetOptions(&o);
    int collected = -1;
    // Asking before any InitScan gives an error code, because the answer needs an open log.
    EXPECT_EQ(auditlog_IsCollectedFile(&collected), AUDITLOG_E_NOTOPEN);
    auditpeer::Log log;
    log.Add(1, 1025, 'P', auditpeer::Collected(kLocal, login()));
    log.Write(path);
    // The default options select nothing, but InitScan leaves the log open all the same, which is
    // enough for the question that follows.
    auditlog_InitScan();
    EXPECT_EQ(auditlog_IsCollectedFile(&collected), 0);
    EXPECT_EQ(collected, 1);
    EXPECT_EQ(auditlog_AdjustYear(99), 99);
    // Years count from 1900, so 124 is 2024. The short form keeps the last two digits, 24; with
    // fullYear set the same value gives 2024.
    EXPECT_EQ(auditlog_AdjustYear(124), 24);
    o.fullYear = 1;
    auditlog_SetOptions(&o);
    EXPECT_EQ(auditlog_AdjustYear(124), 2024);
}

TEST_F(Scanner, DateAndTimeTexts) {
    int hm = 0;
    EXPECT_EQ(GetTimeFromStr("13:05", &hm), 0);
    EXPECT_EQ(hm, 1305);
    // 24:00 is accepted as the end of the day, one minute later is not.
    EXPECT_EQ(GetTimeFromStr("24:00", &hm), 0);
    EXPECT_EQ(GetTimeFromStr("24:01", &hm), 1);
    EXPECT_EQ(GetTimeFromStr("10:60", &hm), 1);
    EXPECT_EQ(GetTimeFromStr("x", &hm), 1);
    int32_t t = 0, e = 0;
    EXPECT_EQ(GetDateFromStr("5-feb-2024", &t, 0), 0);
    // A year of 124 is counted from 1900 and means 2024, and month names ignore case, so both
    // texts name the same day. The last argument picks its first or last second: 24 * 3600 - 1 =
    // 86399 apart.
    EXPECT_EQ(GetDateFromStr("5-Feb-124", &e, 1), 0);
    EXPECT_EQ(e - t, 86399);
    EXPECT_EQ(GetDateFromStr("5-Foo-2024", &t, 0), 1);
    int32_t keep = 42;
    // A null text counts as success and leaves the caller's value as it was.
    EXPECT_EQ(GetDateFromStr(nullptr, &keep, 0), 0);
    EXPECT_EQ(keep, 42);
}
