// The audit query executor, run in process: the ini file points at a log and
// a message file written by the test writer; Execute() is called directly.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "PKGLOGdebug.h"
#include "QVAudit.h"
#include "auditwriter.h"
#include "catbytes.h"
#include "cattesthelp.h"
#include "msgmgr.h"
#include "support/TempDir.h"
#include "veskini.h"

using auditpeer::Bytes;

namespace {

const int64_t kDay = 86400;
const uint32_t D = 19737; // 2024-01-15
const uint8_t kAddr[4] = {10, 9, 8, 7};

class AuditQuery : public ::testing::Test {
protected:
    TempDir dir{"vesk_qvaudit_"};
    std::string logPath = dir.path + "/vesk.audit";
    std::string msgPath = dir.path + "/vesk.msg";
    std::string iniDir = dir.path + "/";
    const char* iniDirs[2] = {iniDir.c_str(), nullptr}; // read when the ini file is first needed

    void SetUp() override {
        dir.Write("vesk.ini", "[logmgr]\naudit_log = " + logPath + "\n");
        unsetenv("__VESK__");
        veskini_ResetForTests(iniDirs, nullptr);
        msgmgr_SetMessageFileName(msgPath.c_str());
    }
    void TearDown() override {
        auditlog_SetSleepForTests(nullptr);
        msgmgr_SetMessageFileName("");
        veskini_ResetForTests(nullptr, nullptr);
    }

    static PCmdGetAuditRecords Query(uint32_t flags = 0) {
        PCmdGetAuditRecords q;
        q.m_flags = flags;
        return q;
    }
    std::unique_ptr<PAnswer> Run(PCmdGetAuditRecords& q) { return std::unique_ptr<PAnswer>(q.Execute()); }
    static PAnswerAuditSet* Set(const std::unique_ptr<PAnswer>& a) {
        EXPECT_EQ(a->GetFakeTypeInfo(), &PAnswerAuditSet::fakeTypeInfo);
        return static_cast<PAnswerAuditSet*>(a.get());
    }
    static std::vector<PAuditRecord*> Records(PAnswerAuditSet* s) {
        std::vector<PAuditRecord*> v;
        for (POSITION p = s->m_records.GetHeadPosition(); p;)
            v.push_back(s->m_records.GetNext(p));
        return v;
    }
    static std::vector<uint32_t> Times(PAnswerAuditSet* s) {
        std::vector<uint32_t> v;
        for (PAuditRecord* r : Records(s))
            v.push_back(r->m_time);
        return v;
    }
    static std::vector<std::string> Logging(const PAnswer* a) {
        std::vector<std::string> v;
        for (POSITION p = a->m_logging.GetHeadPosition(); p;)
            v.push_back(a->m_logging.GetNext(p).c_str());
        return v;
    }
};

Bytes login(const std::string& user, int reason = 0) {
    return auditpeer::Login(user, "tty1", reason, 3, 100, "/bin/login");
}

using T = std::vector<uint32_t>;

} // namespace

// The answer's bytes for a log of a login and a resource record, built by
// hand from the answer's and the record's field tables.
TEST_F(AuditQuery, ExactAnswerBytes) {
    auditpeer::Log log;
    log.Add(1000, 1, 'P', login("joe"))
        .Add(2000, 2, 'D',
             auditpeer::Resource("ann", "FILE", "/etc/shadow", 0, 5, 0x2, 0, "/bin/vi", "pts/0"));
    log.Write(logPath);
    PCmdGetAuditRecords q = Query();
    auto a = Run(q);
    Wire w;
    int id = w.ident("PAnswerAuditSet");
    w.i32(1).i32(0).i32(0).strList({}).strList({"veaudit "});
    w.i32(0).list(2);
    int r1 = w.anon();
    w.i32(1000).i32(2).i32(0xFFFFFFFFu).str("LOGIN").str("").str("joe").str("tty1").str("/bin/login");
    w.i32(3).i32(0).str("").end(r1);
    int r2 = w.anon();
    w.i32(2000).i32(1).i32(2).str("FILE").str("/etc/shadow").str("ann").str("pts/0").str("");
    w.i32(5).i32(0).str("/bin/vi").end(r2);
    w.end(id);
    EXPECT_EQ(WriteIdent(a.get()), w.b);
}

// The newest records are kept in log order, the rest counted; a maximum of 0
// keeps none; the maximum is compared unsigned and capped at 65,535.
TEST_F(AuditQuery, MaximumAndDropped) {
    auditpeer::Log log;
    for (int i = 1; i <= 15; ++i)
        log.Add(i, 7, 'M', auditpeer::Start("d"));
    log.Write(logPath);
    struct Case {
        uint32_t max;
        size_t kept;
        uint32_t dropped;
    } const cases[] = {{10, 10, 5},   {0, 0, 15},           {15, 15, 0},
                       {1000, 15, 0}, {0x80000000u, 15, 0}, {0xFFFFFFFFu, 15, 0}};
    for (const Case& c : cases) {
        PCmdGetAuditRecords q = Query();
        q.m_maxRecords = c.max;
        auto a = Run(q);
        PAnswerAuditSet* s = Set(a);
        EXPECT_EQ(size_t(s->m_records.GetCount()), c.kept) << c.max;
        EXPECT_EQ(s->m_dropped, c.dropped) << c.max;
        if (c.kept) {
            EXPECT_EQ(s->m_records.GetTail()->m_time, 15u);
        }
        if (c.kept == 10) {
            EXPECT_EQ(s->m_records.GetHead()->m_time, 6u);
        }
    }
}

TEST_F(AuditQuery, AnswerHoldsAtMost65535Records) {
    auditpeer::Log log;
    for (int i = 0; i < 65600; ++i)
        log.Add(i, 7, 'M', auditpeer::Start(""));
    log.Write(logPath);
    PCmdGetAuditRecords q = Query();
    q.m_maxRecords = 100000;
    auto a = Run(q);
    PAnswerAuditSet* s = Set(a);
    EXPECT_EQ(s->m_records.GetCount(), 65535);
    EXPECT_EQ(s->m_dropped, 65u);
    EXPECT_EQ(s->m_records.GetHead()->m_time, 65u);
}

// From the client's local midnight starting m_fromDay to the end of m_toDay:
// a record exactly at the next midnight is returned, the first later one
// ends the scan.
TEST_F(AuditQuery, DayLimits) {
    auditpeer::Log log;
    int64_t zone = 3600;
    int64_t start = int64_t(D) * kDay - zone;
    for (int64_t t : {start - 1, start, start + 5, start + kDay, start + kDay + 1, start + 7})
        log.Add(int32_t(t), 7, 'M', auditpeer::Start("d"));
    log.Write(logPath);
    PCmdGetAuditRecords q = Query(PCmdGetAuditRecords::AF_FROMDAY | PCmdGetAuditRecords::AF_TODAY);
    q.m_zoneOffset = int32_t(zone);
    q.m_fromDay = D;
    q.m_toDay = D;
    auto a = Run(q);
    EXPECT_EQ(Times(Set(a)), T({uint32_t(start), uint32_t(start + 5), uint32_t(start + kDay)}));
    EXPECT_EQ(Logging(a.get()), std::vector<std::string>({"veaudit "}));
}

// A daily window of 22:00 to 06:00 has its bounds ordered: 06:00:00 to
// 22:00:59 local time.
TEST_F(AuditQuery, DailyWindowBoundsAreOrdered) {
    auditpeer::Log log;
    int64_t base = int64_t(D) * kDay;
    for (int64_t s : {6 * 3600 - 1, 6 * 3600, 12 * 3600, 22 * 3600 + 59, 22 * 3600 + 60})
        log.Add(int32_t(base + s), 7, 'M', auditpeer::Start("d"));
    log.Write(logPath);
    PCmdGetAuditRecords q = Query(PCmdGetAuditRecords::AF_WINDOW);
    q.m_windowStart = 22 * 3600;
    q.m_windowEnd = 6 * 3600;
    auto a = Run(q);
    EXPECT_EQ(Times(Set(a)),
              T({uint32_t(base + 6 * 3600), uint32_t(base + 12 * 3600), uint32_t(base + 22 * 3600 + 59)}));
}

// The window is in the client's local time, summer time included; rules of
// all zeros mean that summer time never applies.
TEST_F(AuditQuery, DailyWindowWithSummerTime) {
    const uint32_t july = 19905; // 2024-07-01
    auditpeer::Log log;
    log.Add(int32_t(int64_t(july) * kDay + 10 * 3600), 7, 'M',
            auditpeer::Start("d"));                                                 // 12:00 local in summer
    log.Add(int32_t(int64_t(D) * kDay + 11 * 3600), 7, 'M', auditpeer::Start("d")); // 12:00 local in winter
    log.Write(logPath);
    PCmdGetAuditRecords q = Query(PCmdGetAuditRecords::AF_WINDOW);
    q.m_zoneOffset = 3600;
    q.m_summerOffset = 3600;
    q.m_windowStart = 12 * 3600;
    q.m_windowEnd = 12 * 3600;
    q.m_summerStart = {3, 0, 5, 1};
    q.m_summerEnd = {10, 0, 5, 1};
    auto a = Run(q);
    EXPECT_EQ(Set(a)->m_records.GetCount(), 2);
    q.m_summerStart = {};
    q.m_summerEnd = {};
    auto b = Run(q);
    EXPECT_EQ(Times(Set(b)), T({uint32_t(int64_t(D) * kDay + 11 * 3600)}));
}

TEST(AuditCalendar, DaysWeekdaysAndRules) {
    EXPECT_EQ(DayInWeek(1, 1, 1970), 4); // a Thursday
    EXPECT_EQ(DayInWeek(15, 1, 2024), 1);
    EXPECT_EQ(DayInYear(1, 3, 2024), 61);
    EXPECT_EQ(DayInYear(1, 3, 2023), 60);
    int y, m, d;
    GetYearMonthDay(D, &y, &m, &d);
    EXPECT_EQ(y, 2024);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(d, 14); // counted from 0
    GetYearMonthDay(0, &y, &m, &d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 19700100);
    GetYearMonthDay(146097UL * 3 + 59, &y, &m, &d); // 1200 years on, 1 March
    EXPECT_EQ(y * 10000 + m * 100 + d, 31700300);
    EXPECT_EQ(GetDay(2024, 3, 6, 5), 30); // last Saturday of a month that ends on a Sunday
    EXPECT_EQ(GetDay(2024, 3, 0, 5), 31);
    EXPECT_EQ(GetDay(2024, 10, 0, 5), 27);
    EXPECT_EQ(GetDay(2024, 3, 0, 2), 10);
    EXPECT_EQ(GetDay(2024, 0, 0, 0), 0);
    EXPECT_EQ(GetDay(2024, 13, 0, 1), 0);
    EXPECT_EQ(GetDay(2024, 3, 7, 1), 0);
    struct tm t = {};
    t.tm_year = 124;
    t.tm_mon = 1;
    t.tm_mday = 15;
    t.tm_hour = 2;
    EXPECT_EQ(UTCtime(&t), int64_t(D) * kDay + 7200);
}

// Local midnight in UTC: summer time applies from the day after the change
// to it up to the day of the change back; a summer across the new year
// (southern hemisphere) is the part of the year outside the two changes.
TEST(AuditCalendar, MidnightInUtc) {
    struct Case {
        uint32_t day;
        PAuditTimeRule start, end;
        int zone, summer;
        int64_t expect;
    } const cases[] = {
        {D, {3, 0, 5, 1}, {10, 0, 5, 1}, 3600, 3600, int64_t(D) * kDay - 3600},
        {19905, {3, 0, 5, 1}, {10, 0, 5, 1}, 3600, 3600, 19905 * kDay - 7200},
        {19813, {3, 0, 5, 1}, {10, 0, 5, 1}, 3600, 3600, 19813 * kDay - 3600}, // 31 March, the change
        {19814, {3, 0, 5, 1}, {10, 0, 5, 1}, 3600, 3600, 19814 * kDay - 7200},
        {20023, {3, 0, 5, 1}, {10, 0, 5, 1}, 3600, 3600, 20023 * kDay - 7200}, // 27 October, the change back
        {20024, {3, 0, 5, 1}, {10, 0, 5, 1}, 3600, 3600, 20024 * kDay - 3600},
        {D, {10, 0, 1, 2}, {4, 0, 1, 3}, 36000, 3600, int64_t(D) * kDay - 39600}, // January down under:
                                                                                  // summer
        {19905, {10, 0, 1, 2}, {4, 0, 1, 3}, 36000, 3600, 19905 * kDay - 36000},
        {19905, {}, {}, -18000, 3600, 19905 * kDay + 18000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetUTC(c.day, c.end.month, c.end.weekday, c.end.week, c.start.month, c.start.weekday,
                         c.start.week, c.zone, c.summer),
                  uint32_t(c.expect))
            << c.day << " zone " << c.zone;
}

// What each kind's hook puts into the record.
TEST_F(AuditQuery, RecordFieldsPerKind) {
    struct passwd* root = getpwuid(0);
    ASSERT_NE(root, nullptr);
    auditpeer::Log log;
    log.Add(1, 1, 'A', login("eve", 6))
        .Add(2, 1, 'I', login("eve"))
        .Add(3, 2, 'P', auditpeer::Resource("", "FILE", "/x", 4, 1, 0x300, 0, "/bin/p", "t"))
        .Add(4, 3, 'W', auditpeer::Watchdog("FILE", "/bin/su", 2, 4))
        .Add(5, 4, 'P', auditpeer::Inet(kAddr, 2, 23, "telnetd", 5, 0))
        .Add(6, 4, 'D', auditpeer::Inet(kAddr, 2, 23, "telnetd", 5, 6))
        .Add(7, 5, 'F', auditpeer::Admin("USER", "joe", "root", 1, 2, "console", "rmusr joe"))
        .Add(8, 6, 'D', auditpeer::Down("root", "veskd", 9))
        .Add(9, 7, 'M', auditpeer::Start("veskd 1.0"))
        .Add(10, 8, 'U', auditpeer::UserTrace("carl", 60, 0, 1, 2, 3)) // user traces are not selected
        .Add(11, 1, 'C', login("x"))                                   // an error record is dropped
        .Add(12, 1025, 'P', auditpeer::Collected(kAddr, login("far")))
        .Add(13, 2049, 'D', auditpeer::Notify(login("note")));
    log.Write(logPath);
    PCmdGetAuditRecords q = Query();
    auto a = Run(q);
    std::vector<PAuditRecord*> r = Records(Set(a));
    ASSERT_EQ(r.size(), 11u);
    EXPECT_EQ(r[0]->m_class, "PW-ATTACK");
    EXPECT_EQ(r[0]->m_result, 0);
    EXPECT_EQ(r[0]->m_reason, 6u);
    EXPECT_EQ(r[1]->m_class, "LOGINDISABLE");
    EXPECT_EQ(r[1]->m_result, 4);
    EXPECT_EQ(r[2]->m_user, root->pw_name); // empty user, uid 0
    EXPECT_EQ(r[2]->m_result, 11);          // permitted in warning mode
    EXPECT_EQ(r[2]->m_access, 0u);          // 0x300 has no client bits
    EXPECT_EQ(r[2]->m_detail, "/bin/p");
    EXPECT_EQ(r[3]->m_program, "veskwd");
    EXPECT_EQ(r[3]->m_object, "/bin/su");
    EXPECT_EQ(r[3]->m_result, 10);
    EXPECT_EQ(r[4]->m_class, "HOST");
    EXPECT_EQ(r[4]->m_result, 2);
    EXPECT_EQ(r[4]->m_program, "telnetd");
    EXPECT_EQ(r[4]->m_stage, 0xFFFFFFFFu); // the reason is 0: neither is kept
    EXPECT_EQ(r[4]->m_reason, 0xFFFFFFFFu);
    EXPECT_EQ(r[5]->m_result, 1);
    EXPECT_EQ(r[5]->m_stage, 5u);
    EXPECT_EQ(r[5]->m_reason, 6u);
    EXPECT_FALSE(r[5]->m_terminal.IsEmpty());
    EXPECT_FALSE(r[5]->m_object.IsEmpty());
    EXPECT_EQ(r[6]->m_result, 7);
    EXPECT_EQ(r[6]->m_detail, "rmusr joe");
    EXPECT_EQ(r[6]->m_terminal, "console");
    EXPECT_EQ(r[6]->m_user, "root");
    EXPECT_EQ(r[7]->m_class, "SHUTDOWN");
    EXPECT_EQ(r[7]->m_result, 1);
    EXPECT_EQ(r[7]->m_program, "veskd");
    EXPECT_EQ(r[8]->m_class, "START");
    EXPECT_EQ(r[8]->m_result, 9);
    EXPECT_EQ(r[8]->m_object, "veskd 1.0");
    EXPECT_EQ(r[9]->m_user, "far");
    EXPECT_EQ(r[10]->m_user, "note");
    EXPECT_EQ(r[10]->m_result, 1);
}

// The client's filters: patterns on the record's fields, the result mask
// (code 2 is not code 11) and the access mask.
TEST_F(AuditQuery, ClientFilters) {
    auditpeer::Log log;
    log.Add(1, 1, 'P', login("joe"))
        .Add(2, 1, 'P', login("joe", 4))
        .Add(3, 1, 'D', login("ann"))
        .Add(4, 2, 'P', auditpeer::Resource("bob", "FILE", "/etc/a", 0, 0, 0x2, 0, "/bin/vi", "pts/1"))
        .Add(5, 2, 'P', auditpeer::Resource("bob", "FILE", "/tmp/b", 0, 0, 0x1, 0, "/bin/cat", "pts/2"))
        .Add(6, 4, 'P', auditpeer::Inet(kAddr, 2, 23, "telnetd", 0, 0))
        .Add(7, 3, 'W', auditpeer::Watchdog("FILE", "/bin/su", 0, 1));
    log.Write(logPath);
    struct Case {
        const char* what;
        uint32_t flags;
        void (*set)(PCmdGetAuditRecords&);
        T times;
    } const cases[] = {
        {"result mask 0x4",
         PCmdGetAuditRecords::AF_RESULT,
         [](PCmdGetAuditRecords& q) { q.m_resultMask = 0x4; },
         {1, 4, 5, 6}},
        {"result mask all",
         PCmdGetAuditRecords::AF_RESULT,
         [](PCmdGetAuditRecords& q) { q.m_resultMask = ~0u; },
         {1, 2, 3, 4, 5, 6, 7}},
        {"access mask",
         PCmdGetAuditRecords::AF_ACCESS,
         [](PCmdGetAuditRecords& q) { q.m_accessMask = 0x2; },
         {1, 2, 3, 4, 6, 7}},
        {"class",
         PCmdGetAuditRecords::AF_CLASS,
         [](PCmdGetAuditRecords& q) { q.m_classPattern = "FILE"; },
         {4, 5, 7}},
        {"class HOST",
         PCmdGetAuditRecords::AF_CLASS,
         [](PCmdGetAuditRecords& q) { q.m_classPattern = "HO*"; },
         {6}},
        {"object",
         PCmdGetAuditRecords::AF_OBJECT,
         [](PCmdGetAuditRecords& q) { q.m_objectPattern = "/etc/*"; },
         {4}},
        {"user",
         PCmdGetAuditRecords::AF_USER,
         [](PCmdGetAuditRecords& q) { q.m_userPattern = "[ab]*"; },
         {3, 4, 5}},
        {"terminal",
         PCmdGetAuditRecords::AF_TERMINAL,
         [](PCmdGetAuditRecords& q) { q.m_terminalPattern = "pts/?"; },
         {4, 5}},
        {"program",
         PCmdGetAuditRecords::AF_PROGRAM,
         [](PCmdGetAuditRecords& q) { q.m_programPattern = "veskwd"; },
         {7}},
        {"flag off", 0, [](PCmdGetAuditRecords& q) { q.m_userPattern = "nobody"; }, {1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        PCmdGetAuditRecords q = Query(c.flags);
        c.set(q);
        auto a = Run(q);
        EXPECT_EQ(Times(Set(a)), c.times) << c.what;
    }
}

TEST_F(AuditQuery, UnreadableLogIsRefused) {
    PCmdGetAuditRecords q = Query();
    auto a = Run(q);
    EXPECT_EQ(a->GetFakeTypeInfo(), &PAnswer::fakeTypeInfo);
    EXPECT_EQ(a->m_ok, 0);
    EXPECT_EQ(a->m_QVerrNum, 0xE007);
    ASSERT_EQ(a->m_errorParam.GetCount(), 1);
    EXPECT_EQ(a->m_errorParam.GetHead(), logPath.c_str());
    EXPECT_EQ(Logging(a.get()), std::vector<std::string>({"veaudit "}));
    EXPECT_NE(access(logPath.c_str(), F_OK), 0); // not created
}

// A log that does not open: the message file's text for 1285, else the
// fixed text.
TEST_F(AuditQuery, LogThatDoesNotOpen) {
    for (bool withMessages : {true, false}) {
        if (withMessages)
            auditpeer::WriteFile(msgPath,
                                 auditpeer::MessageFile({{0x500, {{5, "The log file did not open"}}}}));
        else
            unlink(msgPath.c_str());
        PCmdGetAuditRecords q = Query();
        QVAudit audit(&q);
        tagVeskAuditListOptions o = audit.m_options;
        std::snprintf(o.logPath, sizeof o.logPath, "%s/none", dir.path.c_str());
        auditlog_SetOptions(&o);
        std::unique_ptr<PAnswer> a(audit.Init());
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->m_QVerrNum, 0xE009);
        EXPECT_EQ(a->m_errorParam.GetHead(),
                  withMessages ? "The log file did not open" : "Could not open audit log file.");
        delete audit.End();
    }
}

// A log path that can be read but is not a log file: the scan cannot start;
// the answer carries the message file's text and both logging lines.
TEST_F(AuditQuery, ScanThatCannotStart) {
    mkdir(logPath.c_str(), 0700);
    auditpeer::WriteFile(msgPath, auditpeer::MessageFile({{0x500, {{5, "The log file did not open"}}}}));
    PCmdGetAuditRecords q = Query();
    auto a = Run(q);
    EXPECT_EQ(a->GetFakeTypeInfo(), &PAnswer::fakeTypeInfo);
    EXPECT_EQ(a->m_QVerrNum, 0xE009);
    EXPECT_EQ(a->m_errorParam.GetHead(), "The log file did not open");
    EXPECT_EQ(Logging(a.get()), std::vector<std::string>({"QVAudit::Init failed", "veaudit "}));
}

namespace {
int sleeps = 0;
void countSleep(unsigned) {
    ++sleeps;
}
} // namespace

// A record that a writer keeps locked: what was read before it is answered,
// with a line that says the scan stopped early.
TEST_F(AuditQuery, LockThatStaysStopsTheScanEarly) {
    auditpeer::Log log;
    for (int i = 1; i <= 4; ++i)
        log.Add(i, 7, 'M', auditpeer::Start("d"));
    log.Write(logPath);
    int fd = open(logPath.c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = log.Offset(2);
    fl.l_len = 20;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
    sleeps = 0;
    auditlog_SetSleepForTests(countSleep);
    PCmdGetAuditRecords q = Query();
    auto a = Run(q);
    close(fd);
    EXPECT_EQ(sleeps, 30);
    EXPECT_EQ(Times(Set(a)), T({1, 2}));
    EXPECT_EQ(
        Logging(a.get()),
        std::vector<std::string>(
            {"The audit log scan stopped early (error 1288); the records read so far follow", "veaudit "}));
}

TEST_F(AuditQuery, TraceLineOnTheExecutionChannel) {
    auditpeer::Log{}.Write(logPath);
    PKGLOGdebug instance;
    std::ostringstream os;
    uint32_t saved = PKGLOGdebug::pldChanSet;
    PKGLOGdebug::pldStreamP = &os;
    PKGLOGdebug::pldChanSet = 1u << DBGCH_EXEC;
    PCmdGetAuditRecords q = Query();
    auto a = Run(q);
    PKGLOGdebug::pldStreamP = nullptr;
    PKGLOGdebug::pldChanSet = saved;
    EXPECT_EQ(os.str(), "PCmdGetAuditRecords::Execute() -- \n");
    EXPECT_EQ(Set(a)->m_records.GetCount(), 0);
}

TEST(AuditTables, AccessModesAndActions) {
    struct {
        unsigned long in, out;
    } const access[] = {{0x1, 0x1},  {0x8000, 0x8000}, {9, 9}, {0x300, 0}, {0x83, 0},
                        {0x1D83, 0}, {0x4000, 0},      {0, 0}, {0x3, 0},   {0x40, 0}};
    for (const auto& c : access)
        EXPECT_EQ(GetAccessModes(c.in), c.out) << c.in;
    const char letters[] = "ACDEFIOPSUMZ";
    const int codes[] = {0, 12, 1, 3, 7, 4, 5, 2, 6, 10, 8, 13};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(AuditConvertAction(letters[i]), codes[i]) << letters[i];
    EXPECT_EQ(AuditMatch("abc", "a*"), 1);
    EXPECT_EQ(QVAudit::StringPatternMatch("a*", "abc"), 0);
    EXPECT_EQ(QVAudit::StringPatternMatch("b*", "abc"), 1);
}

// The dispatch without options: every kind in its three ranges reaches its
// hook, anything else is filtered out.
TEST_F(AuditQuery, PrintDataDispatchesEveryRange) {
    PCmdGetAuditRecords q = Query();
    QVAudit audit(&q);
    struct Case {
        int32_t kind;
        Bytes data;
        const char* cls;
    } const cases[] = {
        {1, login("joe"), "LOGIN"},
        {1025, auditpeer::Collected(kAddr, login("joe")), "LOGIN"},
        {2049, auditpeer::Notify(login("joe")), "LOGIN"},
        {2055, auditpeer::Notify(auditpeer::Start("veskd")), "START"},
        {1030, auditpeer::Collected(kAddr, auditpeer::Down("root", "veskd", 1)), "SHUTDOWN"},
        {9, login("joe"), nullptr},
    };
    for (const Case& c : cases) {
        PAuditRecord rec;
        gpAuditRecord = &rec;
        gbFiltered = 0;
        LOGMGR_RECORD h{};
        h.kind = c.kind;
        h.letter = 'P';
        h.time = 5;
        AUDIT_DATA d;
        d.p = c.data.data();
        d.n = c.data.size();
        auditlog_PrintData(h, d);
        gpAuditRecord = nullptr;
        if (c.cls) {
            EXPECT_EQ(gbFiltered, 0) << c.kind;
            EXPECT_EQ(rec.m_class, c.cls) << c.kind;
            EXPECT_EQ(rec.m_time, 5u);
        } else {
            EXPECT_EQ(gbFiltered, 1) << c.kind;
        }
    }
}

// A query without text filters builds only the records it keeps, after the
// scan; its answer is byte for byte the one a query whose filters pass every
// record builds as it goes: every kind and range, dropped letters and kinds,
// a warning, a network record of another family, data too large, a time of
// -1, and a ring that wraps.
TEST_F(AuditQuery, AnswerWithoutTextFiltersIsTheSame) {
    const Bytes big(1200, 'x');
    auditpeer::Log log;
    log.Add(1, 1, 'A', login("eve", 6))
        .Add(2, 1, 'P', login("wendy", 4))
        .Add(3, 2, 'S', auditpeer::Resource("", "FILE", "/x", 4, 1, 0x300, 0, "/bin/p", "t"))
        .Add(4, 2, 'D', auditpeer::Resource("ann", "FILE", "/etc/shadow", 0, 5, 0x2, 0, "/bin/vi", "pts/0"))
        .Add(5, 3, 'W', auditpeer::Watchdog("FILE", "/bin/su", 2, 4))
        .Add(6, 4, 'P', auditpeer::Inet(kAddr, 2, 23, "telnetd", 5, 0))
        .Add(7, 4, 'D', auditpeer::Inet(kAddr, 10, 23, "telnetd", 5, 6)) // not IPv4: dropped
        .Add(8, 5, 'F', auditpeer::Admin("USER", "joe", "root", 1, 2, "console", "rmusr joe"))
        .Add(9, 6, 'D', auditpeer::Down("root", "veskd", 9))
        .Add(10, 7, 'M', auditpeer::Start("veskd 1.0"))
        .Add(11, 8, 'U', auditpeer::UserTrace("carl", 60, 0, 1, 2, 3))
        .Add(12, 1, 'C', login("x"))
        .Add(13, 1, 'Q', login("y"))   // an unknown letter
        .Add(14, 9, 'P', login("z"))   // an unknown kind
        .AddRaw(1200, 15, 7, 'M', big) // stored too large: skipped
        .Add(-1, 7, 'M', auditpeer::Start("no time"))
        .Add(16, 1025, 'P', auditpeer::Collected(kAddr, login("far")))
        .Add(17, 1026, 'S',
             auditpeer::Collected(kAddr, auditpeer::Resource("bob", "FILE", "/y", 4, 1, 0x1, 0, "/p", "t")))
        .Add(18, 1027, 'W', auditpeer::Collected(kAddr, auditpeer::Watchdog("FILE", "/bin/sh", 1, 1)))
        .Add(19, 2049, 'D', auditpeer::Notify(login("note")))
        .Add(20, 2052, 'P', auditpeer::Notify(auditpeer::Inet(kAddr, 2, 22, "sshd", 1, 1)))
        .Add(21, 1, 'O', login(""))
        .Add(22, 5, 'P', auditpeer::Admin("GROUP", "g", "", 0, 0, "", ""));
    log.Write(logPath);
    for (uint32_t max : {0u, 3u, 7u, 1000u}) {
        PCmdGetAuditRecords plain = Query();
        plain.m_maxRecords = max;
        PCmdGetAuditRecords built = Query(PCmdGetAuditRecords::AF_RESULT);
        built.m_resultMask = ~0u; // passes every record
        built.m_maxRecords = max;
        auto a = Run(plain);
        auto b = Run(built);
        EXPECT_EQ(Set(a)->m_records.GetCount() + Set(a)->m_dropped, 16u) << max;
        EXPECT_EQ(WriteIdent(a.get()), WriteIdent(b.get())) << max;
    }
}
