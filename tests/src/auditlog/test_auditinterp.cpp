// Audit record interpretation: label and value pairs per kind.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "auditinterp.h"
#include "auditwriter.h"
#include "msgmgr.h"
#include "support/TempDir.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs pairs(const AUDIT_PAIR* p) {
    Pairs v;
    for (; p && p->label; ++p)
        v.emplace_back(p->label, p->value ? p->value : "<none>");
    return v;
}

std::vector<std::string> labels(const Pairs& p) {
    std::vector<std::string> v;
    for (const auto& x : p)
        v.push_back(x.first);
    return v;
}

// Order is lost here, and of several pairs with one label a single one stays, so layout is checked
// on the label list instead.
std::map<std::string, std::string> values(const Pairs& p) {
    return {p.begin(), p.end()};
}

class Interpret : public ::testing::Test {
protected:
    // Declared first because members are initialised in order and both paths below are built from
    // it.
    TempDir dir{"vesk_interp_"};
    std::string path = dir.path + "/vesk.audit";
    std::string msg = dir.path + "/vesk.msg";
    LOGMGR_HANDLE h{};
    void SetUp() override {
        // Holds a single message, number 3. A record with stage 3 gets its text as details, while
        // the resource record with stage 9 finds none.
        auditpeer::WriteFile(msg, auditpeer::MessageFile({{0x10000, {{3, "Checked the password"}}}}));
        msgmgr_SetMessageFileName(msg.c_str());
    }
    void TearDown() override {
        logmgr_Close(&h);
        logmgr_DestroyHandle(&h);
        // The name is set outside the fixture and would outlast it, so it is replaced before the
        // directory holding the file is removed.
        msgmgr_SetMessageFileName("");
        auditlog_SetSleepForTests(nullptr);
    }
    // Writes the log, opens it and returns one pair list per record, in order.
    std::vector<Pairs> All(const auditpeer::Log& log) {
        log.Write(path);
        logmgr_CreateHandle(&h, path.c_str(), nullptr, 0, 0, 0, 0);
        EXPECT_EQ(logmgr_Open(&h, 0), 0);
        std::vector<Pairs> out;
        int64_t pos = 0;
        // Counts the records instead of stopping at an empty list, because a record of unknown
        // kind gives an empty list without being the end. The position starts at 0 and is carried
        // from call to call.
        for (size_t i = 0; i < log.records.size(); ++i)
            out.push_back(pairs(auditlog_ReadAndInterpretRecord(&h, &pos, nullptr)));
        EXPECT_EQ(auditlog_ReadAndInterpretRecord(&h, &pos, nullptr), nullptr); // the end of the file
        return out;
    }
};

const uint8_t kAddr[4] = {10, 0, 0, 1};

} // namespace

TEST_F(Interpret, LabelsPerKindAndNotify) {
    auditpeer::Log log;
    // Kinds 1 to 8 are the plain ones. 2049 is 2048 + 1, a login with a notification, and 1029 is
    // 1024 + 5, an administration record behind a source address. Kind 9 is unknown.
    log.Add(1, 1, 'A', auditpeer::Login("joe", "tty1", 0, 3, 100, "/bin/login"))
        .Add(2, 2, 'D', auditpeer::Resource("ann", "FILE", "/etc/x", 0, 9, 0x300, 0, "/bin/vi", "pts/1"))
        .Add(3, 3, 'W', auditpeer::Watchdog("FILE", "/bin/su", 0, 9))
        .Add(4, 4, 'P', auditpeer::Inet(kAddr, 7, 513, "rlogind", 0, 0))
        .Add(5, 5, 'S', auditpeer::Admin("USER", "joe", "root", 0, 3, "console", "rmusr joe"))
        .Add(6, 6, 'M', auditpeer::Down("root", "veskd", 3))
        .Add(7, 7, 'M', auditpeer::Start("veskd 1.0"))
        .Add(8, 8, 'U', auditpeer::UserTrace("carl", 60, 3, 54321, 2, 3))
        .Add(9, 2049, 'D', auditpeer::Notify(auditpeer::Login("eve", "tty2", 0, 3, 1, "p")))
        .Add(10, 1029, 'S',
             auditpeer::Collected(kAddr, auditpeer::Admin("GROUP", "g", "root", 0, 3, "c", "chgrp g")))
        .Add(11, 9, 'P', auditpeer::Start("x"));
    std::vector<Pairs> r = All(log);
    // Fatal on a mismatch, because the checks below index up to r[10].
    ASSERT_EQ(r.size(), 11u);
    using L = std::vector<std::string>;
    EXPECT_EQ(labels(r[0]),
              L({"Event type", "Status", "User name", "Terminal", "Program", "Date", "Time", "Details"}));
    EXPECT_EQ(labels(r[1]), L({"Event type", "Status", "Class", "Resource", "Access", "User name", "Terminal",
                               "Program", "Date", "Time", "Details"}));
    // A watchdog record has no status and no user, so those labels are left out rather than given
    // empty values.
    EXPECT_EQ(labels(r[2]), L({"Event type", "Class", "File", "Date", "Time", "Details"}));
    EXPECT_EQ(labels(r[3]),
              L({"Event type", "Status", "Host name", "Service", "Program", "Date", "Time", "Details"}));
    EXPECT_EQ(labels(r[4]), L({"Event type", "Command type", "Status", "Administrator", "Class", "Object",
                               "Terminal", "Date", "Time", "Details", "Command"}));
    EXPECT_EQ(labels(r[5]), L({"Event type", "User name", "Daemon", "Date", "Time", "Details"}));
    EXPECT_EQ(labels(r[6]), L({"Event type", "Daemon", "Date", "Time"}));
    EXPECT_EQ(labels(r[7]), L({"Event type", "User name", "Login user ID", "Real user ID",
                               "Effective user ID", "Date", "Time", "Details", "Trace information"}));
    // The same labels as the plain login in r[0], with Notify added at the end.
    EXPECT_EQ(labels(r[8]), L({"Event type", "Status", "User name", "Terminal", "Program", "Date", "Time",
                               "Details", "Notify"}));
    EXPECT_TRUE(r[10].empty()); // an unknown kind has no pairs

    auto login = values(r[0]);
    EXPECT_EQ(login["Event type"], "Password attempt");
    EXPECT_EQ(login["Status"], "Password attempt");
    EXPECT_EQ(login["User name"], "joe");
    EXPECT_EQ(login["Details"], "Checked the password");
    // Only the length is checked, so the hour shown for second 1 isn't fixed by the test.
    EXPECT_EQ(login["Time"].size(), 5u);
    auto res = values(r[1]);
    EXPECT_EQ(res["Access"], "OwnGrp");
    EXPECT_EQ(res["Status"], "Denied");
    // No message has number 9, so the number itself is shown, with a line break at the end.
    EXPECT_EQ(res["Details"], "Stage code 9\n");
    auto wd = values(r[2]);
    EXPECT_EQ(wd["Event type"], "Untrust message");
    // The record carries reason 9, which has no text of its own.
    EXPECT_EQ(wd["Details"], "Unknown reason");
    auto inet = values(r[3]);
    EXPECT_EQ(inet["Host name"], "10.0.0.1"); // not an IPv4 family: the dotted text
    EXPECT_EQ(inet["Program"], "rlogind");
    auto adm = values(r[4]);
    // Derived from the command's first word, rmusr, and not from the record's class.
    EXPECT_EQ(adm["Command type"], "Remove user");
    EXPECT_EQ(adm["Command"], "rmusr joe");
    EXPECT_EQ(adm["Status"], "Successful");
    EXPECT_EQ(values(r[6])["Daemon"], "veskd 1.0");
    auto tr = values(r[7]);
    EXPECT_EQ(tr["Login user ID"], "54321");
    // The record stores the effective ID (2) before the real one (3), while the labels list the
    // real one first. Different numbers make a swap show up.
    EXPECT_EQ(tr["Effective user ID"], "2");
    EXPECT_EQ(tr["Real user ID"], "3");
    // A missing label would also read as "" from the map; the label check on r[7] above rules that
    // out.
    EXPECT_EQ(tr["User name"], ""); // an id the password database does not know
    EXPECT_EQ(tr["Trace information"], "<none>");
    EXPECT_EQ(values(r[8])["Notify"], std::string(32, 'n'));
    // The command is found behind the address prefix: "chgrp g" from kind 1029 is labelled like
    // any other administration command.
    EXPECT_EQ(values(r[9])["Command type"], "Modify group");
}

TEST(InterpretValues, AccessCommandsReasonsAndStatus) {
    EXPECT_STREQ(interpret_PrintAccess(0x300), "OwnGrp");
    EXPECT_STREQ(interpret_PrintAccess(0x1D83), "Control");
    // A value without a name gives an empty string and not null, which EXPECT_STREQ would tell
    // apart.
    EXPECT_STREQ(interpret_PrintAccess(0x3), "");
    // Different spellings share a label: newusr, adduser and au all mean "Add user". The last row,
    // list, shows the general label for a command without a special one.
    struct {
        const char *command, *label;
    } const commands[] = {{"newusr x", "Add user"},
                          {"adduser x", "Add user"},
                          {"au x", "Add user"},
                          {"join g u", "Modify group membership"},
                          {"connect u", "Modify group membership"},
                          {"remove u", "Modify group membership"},
                          {"auth FILE x", "Modify resource access"},
                          {"permit x", "Modify resource access"},
                          {"setropts x", "Set options"},
                          {"chgrp g", "Modify group"},
                          {"editusr u", "Add/Modify user"},
                          {"rdelete x", "Remove resource"},
                          {"list x", "Administrative command"}};
    for (const auto& c : commands)
        EXPECT_STREQ(interpret_GetAdminCommand(c.command), c.label) << c.command;
    EXPECT_STREQ(interpret_GetWatchdogReason(4), "CRC of file changed");
    EXPECT_STREQ(interpret_GetWatchdogReason(9), "Unknown reason");
    // A negative reason takes the same fallback as one that is too large.
    EXPECT_STREQ(interpret_GetWatchdogReason(-1), "Unknown reason");
    // Letters and texts are paired by position, so both lists and the loop's bound of 9 must
    // change together. P and S share "Successful"; the unknown letter Z reads as "Denied", like D.
    const char letters[] = "AEFIOPSDZ";
    const char* const status[] = {"Password attempt", "Login enabled", "Failed", "Login disabled", "Logout",
                                  "Successful",       "Successful",    "Denied", "Denied"};
    for (int i = 0; i < 9; ++i)
        EXPECT_STREQ(interpret_GetSuccssFailure(letters[i]), status[i]);
}
