// The audit query: PCmdGetAuditRecords::Execute reads the product's audit log
// directly (no agent is involved), through the audit-log scanner (auditlog.h),
// keeps the records that pass the client's filters and answers with at most
// m_maxRecords of them, the newest, in log order, in a PAnswerAuditSet.
//
// The scanner reports each record through a hook of its kind; the hooks here
// fill the one PAuditRecord being built (gpAuditRecord) or mark the record as
// filtered out (gbFiltered). QVAudit holds one query: the scanner options it
// installed, the command, the scan position and the UTC instants derived from
// the client's day numbers and summer-time rules.
//
// Answers:
//   - the log is not readable: 0xE007 with the log path as parameter;
//   - it does not open: 0xE009 with the message file's text for 1285, or
//     "Could not open audit log file.";
//   - the scan cannot start otherwise: 0xE00A (0xE00B with altErrors);
//   - else a PAnswerAuditSet: records kept (at most 65,535 whatever the
//     maximum asked for, which is compared unsigned), m_dropped the number of
//     further records that passed. A scan ended by a lock that stays taken or
//     by a read error other than the end of the file still answers with what
//     was read, and says so in m_logging.
// Every answer ends its m_logging with "veaudit ".
#pragma once

#include <cstdint>
#include <ctime>

#include "auditlog.h"
#include "cataudit.h"

enum {
    E_AUDITNOLOG = 0xE007, // the audit log is not readable
    E_AUDITOPEN = 0xE009,  // the audit log did not open
    E_AUDITINIT = 0xE00A,  // the scan could not start
    E_AUDITALT = 0xE00B,   // the same, in the alternative numbering
};

// The largest number of records one answer carries: its list count travels
// in 16 bits.
enum { AUDIT_MAX_ANSWER_RECORDS = 65535 };

class QVAudit {
public:
    explicit QVAudit(PCmdGetAuditRecords* cmd);

    PAnswer* SetOptions(tagVeskAuditListOptions* o);
    PAnswer* Init();
    PAnswer* End();
    // 0: a record in *out (the caller owns it); 1: nothing, go on; 2: stop.
    int GetFirstRecord(PAuditRecord** out);
    int GetNextRecord(PAuditRecord** out);
    int IsDone() const;
    // 0 keep, 1 drop, 2 stop.
    int Filter(PAuditRecord* rec);
    // 1 when the text does not match the pattern.
    static int StringPatternMatch(const char* pattern, const char* text);
    // Takes back a record the caller no longer keeps, to be filled again.
    void Recycle(PAuditRecord* rec);

    tagVeskAuditListOptions m_options;
    PCmdGetAuditRecords* m_cmd;
    int64_t m_position = 0;
    int m_status = 0;
    uint32_t m_from = 0;
    uint32_t m_to = 0;
    int m_summerYear = 0;
    uint32_t m_summerStart = 0xFFFFFFFFu;
    uint32_t m_summerEnd = 0xFFFFFFFFu;

private:
    PAuditRecord* m_spare = nullptr; // a dropped record, reused for the next one
};

void SetFilters(tagVeskAuditListOptions* o, QVAudit* audit, PCmdGetAuditRecords* cmd);
PAnswer* ReadLogFile(QVAudit* audit, PCmdGetAuditRecords* cmd);
// 1 when the text matches the pattern.
int AuditMatch(const char* text, const char* pattern);
unsigned long GetAccessModes(unsigned long value);
int AuditConvertAction(char letter);

// Calendar helpers. Years are full years here unless noted; days of the
// month count from 1.
int DayInYear(int day, int month, int year);
int DayInWeek(int day, int month, int year);
// The date of a day number (0 = 1970-01-01): year, month 1-12, day of the
// month counted from 0.
void GetYearMonthDay(unsigned long dayNumber, int* year, int* month, int* day);
// The day of the month of a rule (week 5: the last such weekday); 0 for a
// month or weekday outside the calendar.
int GetDay(int year, int month, int weekday, int week);
// The UTC instant of local midnight starting the day number.
uint32_t GetUTC(unsigned long dayNumber, int endMonth, int endWeekday, int endWeek, int startMonth,
                int startWeekday, int startWeek, int zoneOffset, int summerOffset);
// Seconds since 1970 of tm_year (since 1900), tm_mon (1-12), tm_mday, tm_hour as UTC.
int64_t UTCtime(const struct tm* t);

// Dispatches one decoded record (prefix included) to its kind's hook with no
// option test; any other kind sets gbFiltered.
void auditlog_PrintData(const LOGMGR_RECORD& h, const AUDIT_DATA& whole);

extern PAuditRecord* gpAuditRecord;
extern int gbFiltered;
// Set while a scan needs only each record's time from the hooks (no text
// filters): the hooks then note the time and fill nothing else.
extern int gbTimeOnly;
extern PCmdGetAuditRecords* gpCmdGetAuditRecords;
