// The audit query executor and the scanner's hooks (see QVAudit.h).
#include "QVAudit.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "AssertFailed.h"
#include "PKGLOGdebug.h"
#include "agentversion.h"
#include "msgmgr.h"
#include "vutil.h"

using namespace auditlayout;

namespace {

// Runs one audit query over the log and builds its answer. Execute turns the client's days and
// patterns into scanner options and limits, then ReadLogFile pulls records one by one until the
// scan ends or the last day is passed. For each record the scanner calls a hook, which fills the
// record in gpAuditRecord or sets gbFiltered, and Filter then decides on what was filled. The
// hooks get the record and the query through globals, so only one query can run at a time. The
// options must be installed before Init, and End follows the last read.
const char UNIT[] = "QVAudit";
const char MaskAll[] = "*";

// The filters that look at a record's texts, result or access; without them
// a record's fate is settled by the scanner and its time alone.
const uint32_t TextFilters = PCmdGetAuditRecords::AF_CLASS | PCmdGetAuditRecords::AF_OBJECT |
                             PCmdGetAuditRecords::AF_USER | PCmdGetAuditRecords::AF_TERMINAL |
                             PCmdGetAuditRecords::AF_PROGRAM | PCmdGetAuditRecords::AF_RESULT |
                             PCmdGetAuditRecords::AF_ACCESS;

// Index 0 is a filler so that months 1 to 12 index directly; the second row is for leap years.
const int s_DaysInMonth[2][13] = {{0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                  {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

bool isLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}
// The 0 for a month outside 1 to 12 keeps the table index in range, and GetDay relies on it to
// recognise a bad rule.
int daysInMonth(int year, int month) {
    if (month < 1 || month > 12)
        return 0;
    return s_DaysInMonth[isLeap(year) ? 1 : 0][month];
}

// Days from 1970-01-01 to the first of January of year.
int64_t daysBeforeYear(int year) {
    // Leap days are counted up to the end of the year before, since the year's own falls after its
    // first of January. For 1973 that is 3 * 365 + 1 = 1096.
    int64_t y = year - 1;
    auto leaps = [](int64_t v) { return v / 4 - v / 100 + v / 400; };
    return int64_t(year - 1970) * 365 + (leaps(y) - leaps(1969));
}

// Whether a date key (month × 100 + day of the month from 0) lies in summer
// time between the keys of the two changes (month × 100 + rule day from 1).
// A start after the end in the year is a summer that spans the new year.
bool inSummer(int key, int startKey, int endKey) {
    if (startKey < endKey)
        return key >= startKey && key < endKey;
    if (startKey > endKey)
        return key >= startKey || key < endKey;
    // Equal keys mean no summer time, which is what two identical rules give.
    return false;
}

struct AccessName {
    unsigned long log;
    unsigned long client;
};
// Pairs of an access value as logged and the value given to the client. GetAccessModes compares
// whole values, not single bits, so a combination without a row of its own, such as 0x3, becomes
// 0.
const AccessName AccessNames[] = {
    {0x1, 0x1},       {0x2, 0x2},     {0x4, 0x4},     {0x8, 0x8},       {0x10, 0x10},   {0x20, 0x20},
    {0x80, 0x80},     {0x100, 0x100}, {0x200, 0x200}, {0x400, 0x400},   {0x800, 0x800}, {0x1000, 0x1000},
    {0x300, 0},       {0x83, 0},      {0x1D83, 0},    {0x2000, 0x2000}, {0x4000, 0},    {0x10000, 0x10000},
    {0x8000, 0x8000}, {9, 9},         {10, 10},       {11, 11},         {0, 0}};

void setText(PString& s, std::string_view v) {
    s.SetString(v.data(), static_cast<int>(v.size()));
}

// A pattern test of a hook: only when the query's flag is set.
bool hookPasses(uint32_t flag, const PString& pattern, std::string_view text) {
    if (!(gpCmdGetAuditRecords->m_flags & flag))
        return true;
    return matchn(text.data(), text.size(), pattern.c_str()) != 0;
}

// The record exists only while GetNextRecord or the replay in ReadLogFile has set it, so a hook
// called at another time fails the assertion.
PAuditRecord* hookRecord() {
    PASSERT_TEXT(UNIT, "gpAuditRecord != NULL", gpAuditRecord != nullptr);
    return gpAuditRecord;
}

// With no test of the texts, a scan only needs the time of each record: the
// rest is filled for the records kept once the scan is over.
bool timeOnly(PAuditRecord* r, const LOGMGR_RECORD& h) {
    if (!gbTimeOnly)
        return false;
    r->m_time = static_cast<uint32_t>(h.time);
    return true;
}

// Back to the defaults, keeping the strings' buffers for the next record.
void resetRecord(PAuditRecord* r) {
    // This value means that no hook has filled the record, and Filter drops a record that still
    // carries it.
    r->m_time = 0xFFFFFFFFu;
    r->m_result = -1;
    r->m_access = 0xFFFFFFFFu;
    for (PString* s : {&r->m_class, &r->m_object, &r->m_user, &r->m_terminal, &r->m_program, &r->m_detail})
        s->SetString("", 0);
    r->m_stage = 0xFFFFFFFFu;
    r->m_reason = 0xFFFFFFFFu;
}

} // namespace

PAuditRecord* gpAuditRecord = nullptr;
int gbFiltered = 0;
int gbTimeOnly = 0;
// Set by the QVAudit constructor and read by the hooks, whose parameters carry no query. The
// command must therefore outlive the scan.
PCmdGetAuditRecords* gpCmdGetAuditRecords = nullptr;

// ---- calendar ----

int DayInYear(int day, int month, int year) {
    int n = day;
    for (int m = 1; m < month && m <= 12; ++m)
        n += daysInMonth(year, m);
    return n;
}

// Weekdays run from 0 for Sunday to 6. For 1970-01-01 n is 1, and (1 + 3) % 7 = 4, a Thursday. The
// remainder is negative for dates well before 1970 and is shifted back into range.
int DayInWeek(int day, int month, int year) {
    int64_t n = daysBeforeYear(year) + DayInYear(day, month, year); // 1970-01-01 is day 1
    int64_t w = (n + 3) % 7;
    return static_cast<int>(w < 0 ? w + 7 : w);
}

// Whole years are taken off first, then whole months, and what is left is the day counted from 0.
// Day number 59 loses 31 for January and 28 for February, giving month 3, day 0: 1 March 1970.
void GetYearMonthDay(unsigned long dayNumber, int* year, int* month, int* day) {
    unsigned long left = dayNumber;
    int y = 1970;
    // Every 400 years hold the same 146097 days: skip whole cycles first, so
    // that a day number near the top of its range costs no more than another.
    y += static_cast<int>(left / 146097) * 400;
    left %= 146097;
    while (left >= static_cast<unsigned long>(isLeap(y) ? 366 : 365)) {
        left -= isLeap(y) ? 366 : 365;
        ++y;
    }
    int m = 1;
    while (m < 12 && left >= static_cast<unsigned long>(daysInMonth(y, m))) {
        left -= static_cast<unsigned long>(daysInMonth(y, m));
        ++m;
    }
    *year = y;
    *month = m;
    *day = static_cast<int>(left);
}

int GetDay(int year, int month, int weekday, int week) {
    int len = daysInMonth(year, month);
    if (len == 0 || weekday < 0 || weekday > 6)
        return 0;
    // Week 5 means the last such weekday even in a month that has only four, so it is searched
    // backwards from the month's end.
    if (week == 5) {
        for (int d = len; d >= 1; --d)
            if (DayInWeek(d, month, year) == weekday)
                return d;
        return 0;
    }
    int first = 1;
    while (DayInWeek(first, month, year) != weekday)
        ++first;
    // Weeks 1 to 4 stay inside any month, as the latest result is 7 + 21 = 28. For the second
    // Sunday of March 2024 the first is the 3rd, so the answer is 3 + 7 = 10.
    return first + 7 * (week - 1);
}

// Unlike the C library's convention, tm_mon counts from 1 here, so such a struct must not be
// passed to timegm. Minutes and seconds are not read. DayInYear counts from 1, hence the day taken
// off.
int64_t UTCtime(const struct tm* t) {
    int year = t->tm_year + 1900;
    int64_t days = daysBeforeYear(year) + DayInYear(t->tm_mday, t->tm_mon, year) - 1;
    return days * 86400 + int64_t(t->tm_hour) * 3600;
}

// Offsets are seconds to add to UTC to get local time, so they are subtracted here. Day 1 in a
// zone of 3600 without summer time starts at 86400 - 3600 = 82800.
uint32_t GetUTC(unsigned long dayNumber, int endMonth, int endWeekday, int endWeek, int startMonth,
                int startWeekday, int startWeek, int zoneOffset, int summerOffset) {
    int year, month, day0;
    GetYearMonthDay(dayNumber, &year, &month, &day0);
    int dEnd = GetDay(year, endMonth, endWeekday, endWeek);
    int dStart = GetDay(year, startMonth, startWeekday, startWeek);
    bool summer = inSummer(month * 100 + day0, startMonth * 100 + dStart, endMonth * 100 + dEnd);
    int64_t t = int64_t(dayNumber) * 86400 - zoneOffset - (summer ? summerOffset : 0);
    return static_cast<uint32_t>(t);
}

// ---- small tables ----

unsigned long GetAccessModes(unsigned long value) {
    for (const AccessName& a : AccessNames)
        if (a.log == value)
            return a.client;
    return 0;
}

// Turns a log letter into the result number the client sees; letters not listed give 13. AF_RESULT
// uses the same number as a bit position in m_resultMask, so changing one also changes what a
// client's mask selects.
int AuditConvertAction(char letter) {
    switch (letter) {
    case 'A':
        return 0;
    case 'C':
        return 12;
    case 'D':
        return 1;
    case 'E':
        return 3;
    case 'F':
        return 7;
    case 'I':
        return 4;
    case 'O':
        return 5;
    case 'P':
        return 2;
    case 'S':
        return 6;
    case 'U':
        return 10;
    case 'M':
        return 8;
    default:
        return 13;
    }
}

int AuditMatch(const char* text, const char* pattern) {
    return match(text, pattern) != 0 ? 1 : 0;
}

// Both the argument order and the sense are the reverse of AuditMatch: 1 here means no match.
int QVAudit::StringPatternMatch(const char* pattern, const char* text) {
    return match(text, pattern) == 0 ? 1 : 0;
}

// ---- the query ----

QVAudit::QVAudit(PCmdGetAuditRecords* cmd) : m_cmd(cmd) {
    auditlog_SetDefaultOptions(0);
    auditlog_GetOptions(&m_options);
    gpCmdGetAuditRecords = cmd;
    PASSERT_TEXT(UNIT, "gpCmdGetAuditRecords != NULL", gpCmdGetAuditRecords != nullptr);
}

// Splits the query between the scanner and Filter: the first day goes to the scanner as a start
// time, while the last day stays in m_to for Filter. Without AF_FROMDAY the scanner's default
// start remains.
void SetFilters(tagVeskAuditListOptions* o, QVAudit* audit, PCmdGetAuditRecords* cmd) {
    const PAuditTimeRule& e = cmd->m_summerEnd;
    const PAuditTimeRule& s = cmd->m_summerStart;
    if (cmd->m_flags & PCmdGetAuditRecords::AF_FROMDAY) {
        uint32_t from = GetUTC(cmd->m_fromDay, e.month, e.weekday, e.week, s.month, s.weekday, s.week,
                               cmd->m_zoneOffset, cmd->m_summerOffset);
        o->from = static_cast<int32_t>(from);
        audit->m_from = from;
    }
    // The limit is the midnight that ends the last day, hence the day after it. GetUTC works out
    // summer time for that following day, so a last day on which the clocks change gets its true
    // length of 23 or 25 hours.
    if (cmd->m_flags & PCmdGetAuditRecords::AF_TODAY)
        audit->m_to = GetUTC(static_cast<unsigned long>(cmd->m_toDay) + 1, e.month, e.weekday, e.week,
                             s.month, s.weekday, s.week, cmd->m_zoneOffset, cmd->m_summerOffset);
    // The scanner's own masks are opened to everything, because the client's patterns are applied
    // by the hooks and by Filter.
    o->loginUserMask = o->loginTerminalMask = MaskAll;
    o->resClassMask = o->resObjectMask = o->resUserMask = MaskAll;
    o->inetHostMask = o->inetServiceMask = MaskAll;
    o->sourceHostMask = MaskAll;
    o->adminCommandMask = o->adminClassMask = o->adminObjectMask = o->adminUserMask = MaskAll;
    o->watchdog = 1;
    o->daemon = 1;
}

// Returns null on success, otherwise an error answer the caller owns. The log is checked before
// anything is installed, so after a failure the scanner keeps its previous options.
PAnswer* QVAudit::SetOptions(tagVeskAuditListOptions* o) {
    if (access(o->logPath, R_OK) != 0)
        return new PAnswer(0, E_AUDITNOLOG, o->logPath);
    m_options = *o;
    auditlog_SetOptions(&m_options);
    return nullptr;
}

PAnswer* QVAudit::Init() {
    int rc = auditlog_InitScan();
    if (rc == 0)
        return nullptr;
    // A failed open gets the message file's text for the error when there is one and it is not
    // empty, and the fixed sentence otherwise. Other failures carry only a code, chosen by
    // altErrors.
    if (rc == LOGMGR_E_OPEN) {
        char text[2048];
        if (msgmgr_GetMessage(LOGMGR_E_OPEN, sizeof text, text) == 0 && text[0])
            return new PAnswer(0, E_AUDITOPEN, text);
        return new PAnswer(0, E_AUDITOPEN, "Could not open audit log file.");
    }
    return new PAnswer(0, m_options.altErrors ? E_AUDITALT : E_AUDITINIT);
}

PAnswer* QVAudit::End() {
    auditlog_EndScan();
    delete m_spare;
    m_spare = nullptr;
    // With altErrors an answer comes back even after a successful scan, so a result here does not
    // by itself tell of a failure.
    if (m_options.altErrors)
        return new PAnswer(0, E_AUDITALT);
    return nullptr;
}

int QVAudit::GetFirstRecord(PAuditRecord** out) {
    m_position = 0;
    return GetNextRecord(out);
}

// Has the scanner report one record into a spare or new PAuditRecord and then judges it. Only on 0
// does the record pass to the caller; otherwise it becomes the spare again and *out is left
// untouched.
int QVAudit::GetNextRecord(PAuditRecord** out) {
    PAuditRecord* rec = m_spare;
    m_spare = nullptr;
    // Without this a record for which no hook runs would keep the time of the one before it and be
    // counted as kept.
    if (rec && gbTimeOnly)
        rec->m_time = 0xFFFFFFFFu; // the hooks set nothing else
    else if (rec)
        resetRecord(rec);
    else
        rec = new PAuditRecord;
    gpAuditRecord = rec;
    // Must be cleared before each read, as the hooks only ever set it.
    gbFiltered = 0;
    int text = 0;
    int status = auditlog_GetNextRecord(&m_position, &text);
    m_status = status;
    int result;
    if (status != 0 || gbFiltered)
        result = 1;
    else
        result = Filter(rec);
    gpAuditRecord = nullptr;
    if (result == 0)
        *out = rec;
    else
        m_spare = rec;
    return result;
}

// One spare is enough for the loop, since each read takes it before another record can be given
// back; a second one is deleted.
void QVAudit::Recycle(PAuditRecord* rec) {
    if (!m_spare)
        m_spare = rec;
    else
        delete rec;
}

// Status 1 yields no record but lets the scan go on; a status other than 0 and 1 ends it.
int QVAudit::IsDone() const {
    return m_status != 0 && m_status != 1;
}

// The cheap tests come first: the marker for an unfilled record, the last day, the daily window,
// and only then the texts.
int QVAudit::Filter(PAuditRecord* r) {
    PASSERT_TEXT(UNIT, "pAuditRecord != NULL", r != nullptr);
    const PCmdGetAuditRecords* c = m_cmd;
    if (r->m_time == 0xFFFFFFFFu)
        return 1;
    // Answering stop instead of drop relies on the log being in time order: no later record is
    // then looked at.
    if ((c->m_flags & PCmdGetAuditRecords::AF_TODAY) && r->m_time > m_to)
        return 2;
    if (c->m_flags & PCmdGetAuditRecords::AF_WINDOW) {
        time_t tt = static_cast<time_t>(r->m_time);
        struct tm u;
        gmtime_r(&tt, &u);
        // The two changes are worked out once for each run of records from the same year. The
        // initial 0 would mean 1900, which no record has, so the first record always computes
        // them.
        if (u.tm_year != m_summerYear) {
            m_summerYear = u.tm_year;
            auto limit = [&](const PAuditTimeRule& rule) {
                struct tm t = {};
                t.tm_year = u.tm_year;
                t.tm_mon = rule.month;
                t.tm_mday = GetDay(1900 + u.tm_year, rule.month, rule.weekday, rule.week);
                t.tm_hour = rule.hour;
                // The rule's hour is read in zone time without the summer offset, for both
                // changes. Hour 2 in a zone of 3600 is 01:00 UTC.
                return static_cast<uint32_t>(UTCtime(&t) - c->m_zoneOffset);
            };
            m_summerStart = limit(c->m_summerStart);
            m_summerEnd = limit(c->m_summerEnd);
        }
        bool summer;
        if (m_summerStart < m_summerEnd)
            summer = r->m_time >= m_summerStart && r->m_time < m_summerEnd;
        else if (m_summerStart > m_summerEnd)
            summer = r->m_time >= m_summerStart || r->m_time < m_summerEnd;
        else
            summer = false;
        // Local time of day in seconds, brought back into one day by a single step, which is
        // enough while the offsets together stay under 24 hours. 23:30 UTC is 84600; with a zone
        // of 3600 it becomes 88200 and wraps to 1800, or 00:30.
        int64_t t = int64_t(r->m_time % 86400) + c->m_zoneOffset + (summer ? c->m_summerOffset : 0);
        if (t < 0)
            t += 86400;
        if (t >= 86400)
            t -= 86400;
        uint32_t lo = c->m_windowStart < c->m_windowEnd ? c->m_windowStart : c->m_windowEnd;
        uint32_t hi = c->m_windowStart < c->m_windowEnd ? c->m_windowEnd : c->m_windowStart;
        // The 59 keeps the window's last minute whole: an end of 61200, or 17:00, admits times up
        // to 17:00:59.
        if (t < int64_t(lo) || t > int64_t(hi) + 59)
            return 1;
    }
    if (!(c->m_flags & TextFilters))
        return 0;
    // Holds references, so no text is copied for a test. All the patterns that are switched on
    // must match.
    struct {
        uint32_t flag;
        const PString& pattern;
        const PString& text;
    } const tests[] = {{PCmdGetAuditRecords::AF_CLASS, c->m_classPattern, r->m_class},
                       {PCmdGetAuditRecords::AF_OBJECT, c->m_objectPattern, r->m_object},
                       {PCmdGetAuditRecords::AF_USER, c->m_userPattern, r->m_user},
                       {PCmdGetAuditRecords::AF_TERMINAL, c->m_terminalPattern, r->m_terminal},
                       {PCmdGetAuditRecords::AF_PROGRAM, c->m_programPattern, r->m_program}};
    for (const auto& t : tests)
        if ((c->m_flags & t.flag) && StringPatternMatch(t.pattern.c_str(), t.text.c_str()))
            return 1;
    // An all-ones mask switches the test off. Kinds whose hook sets no access keep the all-ones
    // default and so pass any mask other than 0, while an access value unknown to GetAccessModes
    // is 0 and is dropped.
    if ((c->m_flags & PCmdGetAuditRecords::AF_ACCESS) && c->m_accessMask != 0xFFFFFFFFu &&
        (c->m_accessMask & r->m_access) == 0)
        return 1;
    // The result number selects a bit: a watchdog record has result 10 and needs 0x400 in the
    // mask. The & 31 keeps the shift defined for the default of -1, which selects bit 31.
    if ((c->m_flags & PCmdGetAuditRecords::AF_RESULT) && c->m_resultMask != 0xFFFFFFFFu &&
        !((c->m_resultMask >> (static_cast<uint32_t>(r->m_result) & 31)) & 1u))
        return 1;
    return 0;
}

namespace {

// A kept record as the log stores it: its header and its coded data, which
// is what the hooks are given again to build the answer's record.
struct StoredRecord {
    LOGMGR_RECORD header;
    std::vector<unsigned char> data;
};

} // namespace

// Returns an answer the caller owns, either the error from Init or the set of records. Records
// that pass are counted without a limit, but only the newest ones are held.
PAnswer* ReadLogFile(QVAudit* audit, PCmdGetAuditRecords* cmd) {
    PAnswer* a = audit->Init();
    if (a) {
        a->m_logging.AddTail("QVAudit::Init failed");
        return a;
    }
    PAnswerAuditSet* set = new PAnswerAuditSet;
    const uint32_t most = AUDIT_MAX_ANSWER_RECORDS;
    // The comparison is unsigned, so a client's -1 asks for the full 65,535. A limit of 0 keeps
    // nothing, yet the records are still counted and end up in m_dropped.
    uint32_t limit = cmd->m_maxRecords < most ? cmd->m_maxRecords : most;
    uint64_t count = 0;
    // Without text filters the hooks note only the time, and the ring keeps
    // the newest records as stored (header and coded data, under 1,000 bytes
    // each); only those become answer records, once the scan is over.
    // Otherwise the ring keeps the records the hooks built, and a record
    // pushed out of it is filled again for the next one. Either way the ring
    // is the oldest first from `head`.
    const bool stored = (cmd->m_flags & TextFilters) == 0;
    gbTimeOnly = stored ? 1 : 0;
    auditlog_SetHeaderOnly(gbTimeOnly);
    std::vector<PAuditRecord*> ring;
    std::vector<StoredRecord> storedRing;
    size_t head = 0;
    PAuditRecord* rec = nullptr;
    int r = audit->GetFirstRecord(&rec);
    while (!audit->IsDone()) {
        if (r == 0) {
            ++count;
            if (stored) {
                // Only the record's time was filled, so the object can go straight back for the
                // next read; the scanner still has the stored form.
                audit->Recycle(rec);
                if (limit != 0) {
                    StoredRecord* slot;
                    if (storedRing.size() < limit) {
                        storedRing.emplace_back();
                        slot = &storedRing.back();
                    } else {
                        slot = &storedRing[head];
                        // Once full, the slot at head is the oldest and is overwritten. With a
                        // limit of 3, records 1 to 5 leave the slots as 4, 5, 3 with head at 2,
                        // which reads out as 3, 4, 5.
                        head = head + 1 == storedRing.size() ? 0 : head + 1;
                    }
                    const unsigned char* data = nullptr;
                    // Must come before the next read, after which the last record is another one.
                    // The data is copied into the slot, whose vector reuses its memory when a slot
                    // is overwritten.
                    auditlog_LastRecord(&slot->header, &data);
                    slot->data.assign(data, data + slot->header.size);
                }
            } else if (limit == 0) {
                audit->Recycle(rec);
            } else if (ring.size() < limit) {
                ring.push_back(rec);
            } else {
                audit->Recycle(ring[head]);
                ring[head] = rec;
                head = head + 1 == ring.size() ? 0 : head + 1;
            }
        } else if (r == 2) {
            break;
        }
        r = audit->GetNextRecord(&rec);
    }
    // Has to be cleared before the stored records are reported again below, or the hooks would
    // once more fill nothing but the time.
    gbTimeOnly = 0;
    auditlog_SetHeaderOnly(0);
    for (size_t i = 0; i < ring.size(); ++i)
        set->m_records.AddTail(ring[(head + i) % ring.size()]);
    for (size_t i = 0; i < storedRing.size(); ++i) {
        const StoredRecord& s = storedRing[(head + i) % storedRing.size()];
        PAuditRecord* full = new PAuditRecord;
        // The replay sets up the globals as GetNextRecord does, because the same hooks run. Filter
        // is not asked again: these records passed it during the scan.
        gpAuditRecord = full;
        gbFiltered = 0;
        auditlog_ReportRecord(s.header, s.data.data());
        gpAuditRecord = nullptr;
        set->m_records.AddTail(full);
    }
    int status = audit->m_status;
    // The set is the answer from here on, so whatever End returns is discarded; deleting a null
    // pointer does nothing.
    delete audit->End();
    set->m_dropped = count > limit ? static_cast<uint32_t>(count - limit) : 0;
    // Reaching the last day and LOGMGR_E_READ count as normal ends. After another status the
    // client still gets the records read so far, with a line telling why there may be more.
    if (r != 2 && status != LOGMGR_E_READ) {
        char line[128];
        std::snprintf(line, sizeof line,
                      "The audit log scan stopped early (error %d); the records read so far follow", status);
        set->m_logging.AddTail(line);
        PLD_TRACE(DBGCH_EXEC, "ReadLogFile: " << line);
    }
    return set;
}

PAnswer* PCmdGetAuditRecords::Execute() {
    PLD_TRACE(DBGCH_EXEC, "PCmdGetAuditRecords::Execute() -- ");
    QVAudit audit(this);
    // Changes are made on a copy, which SetOptions stores back into the query only once the log
    // has proved readable.
    tagVeskAuditListOptions o = audit.m_options;
    SetFilters(&o, &audit, this);
    PAnswer* a = audit.SetOptions(&o);
    if (!a)
        a = ReadLogFile(&audit, this);
    // Added after all other lines and to error answers too, so that it closes the log of every
    // answer.
    a->m_logging.AddTail("veaudit ");
    return a;
}

// ---- the scanner's hooks ----

void auditlog_PrintLogin(const AUDIT_DATA& d, const LOGMGR_RECORD& h) {
    PAuditRecord* r = hookRecord();
    if (timeOnly(r, h))
        return;
    std::string_view user = d.Text(LoginUser, Room);
    // The user is tested before anything is stored, so a rejected record costs no copying. The
    // class is known only from the letter and reason and is left to Filter.
    if (!hookPasses(PCmdGetAuditRecords::AF_USER, gpCmdGetAuditRecords->m_userPattern, user)) {
        gbFiltered = 1;
        return;
    }
    int reason = d.Int(LoginReason);
    r->m_time = static_cast<uint32_t>(h.time);
    r->m_result = GetPassDenyOrWarn(h.letter, reason);
    const char* cls;
    switch (h.letter) {
    case 'A':
        cls = reason == 6 ? "PW-ATTACK" : "LOGIN";
        break;
    case 'E':
        cls = "LOGINENABLE";
        break;
    case 'I':
        cls = "LOGINDISABLE";
        break;
    case 'O':
        cls = "LOGOUT";
        break;
    default:
        cls = "LOGIN";
        break;
    }
    r->m_class = cls;
    setText(r->m_user, user);
    r->m_stage = static_cast<uint32_t>(d.Int(LoginStage));
    r->m_reason = static_cast<uint32_t>(reason);
    setText(r->m_terminal, d.Text(LoginTerminal, Room));
    setText(r->m_program, d.Tail(LoginProgram));
}

// Makes no pattern test of its own; Filter judges the finished record. The caller passes the user
// in, already resolved to a name.
void auditlog_PrintGenRes(const AUDIT_DATA& d, const LOGMGR_RECORD& h, std::string_view user) {
    PAuditRecord* r = hookRecord();
    if (timeOnly(r, h))
        return;
    int reason = d.Int(ResReason);
    r->m_time = static_cast<uint32_t>(h.time);
    r->m_result = GetPassDenyOrWarn(h.letter, reason);
    setText(r->m_user, user);
    setText(r->m_class, d.Text(ResClass, Room));
    setText(r->m_object, d.Text(ResObject, Room));
    r->m_reason = static_cast<uint32_t>(reason);
    r->m_stage = static_cast<uint32_t>(d.Int(ResStage));
    // The cast to 32 bits keeps a value with its top bit set from being sign-extended into a wider
    // unsigned long, where no table row could match it.
    r->m_access = static_cast<uint32_t>(GetAccessModes(static_cast<uint32_t>(d.Int(ResAccess))));
    // The program text goes into m_detail for this kind, and m_program stays empty.
    setText(r->m_detail, d.Text(ResProgram, Room));
    setText(r->m_terminal, d.Tail(ResTerminal));
}

void auditlog_PrintWatchdog(const AUDIT_DATA& d, const LOGMGR_RECORD& h) {
    PAuditRecord* r = hookRecord();
    if (timeOnly(r, h))
        return;
    std::string_view file = d.Text(WdFile, WdFileRoom);
    if (!hookPasses(PCmdGetAuditRecords::AF_OBJECT, gpCmdGetAuditRecords->m_objectPattern, file)) {
        gbFiltered = 1;
        return;
    }
    r->m_time = static_cast<uint32_t>(h.time);
    r->m_result = 10;
    r->m_program = "veskwd";
    setText(r->m_class, d.Text(WdClass, WdClassRoom));
    setText(r->m_object, file);
    r->m_stage = static_cast<uint32_t>(d.Int(WdStage));
    r->m_reason = static_cast<uint32_t>(d.Int(WdReason));
}

void auditlog_PrintInet(const AUDIT_DATA& d, const LOGMGR_RECORD& h, const char* host, const char* service) {
    PAuditRecord* r = hookRecord();
    if (timeOnly(r, h))
        return;
    // The class is the same for all records of this kind, so a class pattern that does not match
    // HOST rejects them without looking at the data.
    if (!hookPasses(PCmdGetAuditRecords::AF_CLASS, gpCmdGetAuditRecords->m_classPattern, "HOST") ||
        !hookPasses(PCmdGetAuditRecords::AF_TERMINAL, gpCmdGetAuditRecords->m_terminalPattern, host)) {
        gbFiltered = 1;
        return;
    }
    r->m_time = static_cast<uint32_t>(h.time);
    r->m_result = h.letter == 'P' ? 2 : 1;
    r->m_class = "HOST";
    r->m_object = service;
    r->m_terminal = host;
    setText(r->m_program, d.Text(InetProgram, Room));
    int stage = d.Int(InetStage), reason = d.Int(InetReason);
    // Stage and reason are taken only as a pair; if either is 0, both keep the all-ones default
    // that means not set.
    if (stage != 0 && reason != 0) {
        r->m_stage = static_cast<uint32_t>(stage);
        r->m_reason = static_cast<uint32_t>(reason);
    }
}

void auditlog_PrintAdmin(const AUDIT_DATA& d, const LOGMGR_RECORD& h) {
    PAuditRecord* r = hookRecord();
    if (timeOnly(r, h))
        return;
    std::string_view cls = d.Text(AdmClass, AdmClassRoom);
    std::string_view obj = d.Text(AdmObject, Room);
    std::string_view user = d.Text(AdmUser, Room);
    const PCmdGetAuditRecords* c = gpCmdGetAuditRecords;
    if (!hookPasses(PCmdGetAuditRecords::AF_CLASS, c->m_classPattern, cls) ||
        !hookPasses(PCmdGetAuditRecords::AF_OBJECT, c->m_objectPattern, obj) ||
        !hookPasses(PCmdGetAuditRecords::AF_USER, c->m_userPattern, user)) {
        gbFiltered = 1;
        return;
    }
    r->m_time = static_cast<uint32_t>(h.time);
    // The numbers agree with AuditConvertAction for D, F and S; every other letter is reported
    // like S.
    r->m_result = h.letter == 'D' ? 1 : (h.letter == 'F' ? 7 : 6);
    setText(r->m_class, cls);
    setText(r->m_user, user);
    r->m_stage = static_cast<uint32_t>(d.Int(AdmStage));
    r->m_reason = static_cast<uint32_t>(d.Int(AdmReason));
    setText(r->m_object, obj);
    setText(r->m_terminal, d.Text(AdmTerminal, AdmTerminalRoom));
    setText(r->m_detail, d.Tail(AdmCommand));
}

void auditlog_PrintDown(const AUDIT_DATA& d, const LOGMGR_RECORD& h) {
    PAuditRecord* r = hookRecord();
    if (timeOnly(r, h))
        return;
    std::string_view user = d.Text(DownUser, Room);
    if (!hookPasses(PCmdGetAuditRecords::AF_USER, gpCmdGetAuditRecords->m_userPattern, user)) {
        gbFiltered = 1;
        return;
    }
    r->m_time = static_cast<uint32_t>(h.time);
    // Letters other than D get 8, the number AuditConvertAction gives for M.
    r->m_result = h.letter == 'D' ? 1 : 8;
    r->m_class = "SHUTDOWN";
    setText(r->m_user, user);
    r->m_stage = static_cast<uint32_t>(d.Int(DownStage));
    setText(r->m_program, d.Text(DownDaemon, DownDaemonRoom));
}

void auditlog_PrintStart(std::string_view text, const LOGMGR_RECORD& h) {
    PAuditRecord* r = hookRecord();
    if (timeOnly(r, h))
        return;
    r->m_time = static_cast<uint32_t>(h.time);
    r->m_result = 9;
    r->m_class = "START";
    setText(r->m_object, text);
}

void auditlog_PrintUser(const AUDIT_DATA& d, const LOGMGR_RECORD& h) {
    PAuditRecord* r = hookRecord();
    if (timeOnly(r, h))
        return;
    r->m_time = static_cast<uint32_t>(h.time);
    // Only time, result and stage are filled. The class, object and user texts stay empty, so a
    // pattern that does not match an empty text drops the record.
    r->m_result = AuditConvertAction(static_cast<char>(h.letter));
    r->m_stage = static_cast<uint32_t>(d.Int(TrStage));
    r->m_detail = "";
}

// These hooks add nothing. A record for which no other hook runs keeps its unset time and is
// dropped by Filter.
void auditlog_PrintIdent(const AUDIT_DATA&) {}
void auditlog_PrintNotify(const AUDIT_DATA&) {}
int auditlog_ClearText() {
    return 0;
}

// Prints nothing. Text the scanner would write means the record has no form in the answer, so it
// is marked as filtered out; a null format or a lone newline leaves it alone.
void auditlog_printf(const char* fmt, ...) {
    if (fmt == nullptr || (fmt[0] == '\n' && fmt[1] == '\0'))
        return;
    gbFiltered = 1;
}

// The kinds dispatched to the hooks without any option test (the scanner
// has a dispatch of its own with the options and does not use this one).
void auditlog_PrintData(const LOGMGR_RECORD& h, const AUDIT_DATA& whole) {
    int kind = h.kind;
    AUDIT_DATA d = whole;
    // Kinds above a base are an ordinary kind behind a prefix. The prefix is cut from the data and
    // the base from the number, so the field offsets used by the hooks fit again. At most one
    // prefix is removed.
    if (kind > AUDIT_NOTIFY) {
        d = whole.From(NotifyPrefix);
        kind -= AUDIT_NOTIFY;
    } else if (kind > AUDIT_COLLECTED) {
        d = whole.From(CollectedPrefix);
        kind -= AUDIT_COLLECTED;
    }
    switch (kind) {
    case AUDIT_LOGIN:
        auditlog_PrintLogin(d, h);
        break;
    case AUDIT_GENRES:
        auditlog_PrintGenRes(d, h, GetUserName(d.Text(ResUser, Room), d.Int(ResUid)));
        break;
    case AUDIT_WATCHDOG:
        auditlog_PrintWatchdog(d, h);
        break;
    case AUDIT_INET: {
        unsigned char addr[4] = {};
        if (d.n >= 4)
            std::memcpy(addr, d.p, 4);
        // Kept in a local so that the pointer passed to the hook stays valid during the call.
        std::string host = GetHostString(addr, 1);
        auditlog_PrintInet(d, h, host.c_str(), GetServiceString(d.Int(InetPort), 1));
        break;
    }
    case AUDIT_ADMIN:
        auditlog_PrintAdmin(d, h);
        break;
    case AUDIT_DOWN:
        auditlog_PrintDown(d, h);
        break;
    case AUDIT_START:
        auditlog_PrintStart(d.Tail(0), h);
        break;
    case AUDIT_USER:
        auditlog_PrintUser(d, h);
        break;
    default:
        gbFiltered = 1;
        break;
    }
}
