// The audit-log scanner: reads the product's audit log (a log file, see
// logmgr.h) from the front, one record at a time, and reports each wanted
// record through the hook of its kind.
//
// One process-wide options record (Options) and one log handle (lfLogAudit).
// A caller sets the options, starts a scan, asks for records until an error
// status (the end of the file, LOGMGR_E_READ, included) and ends the scan:
//
//     auditlog_SetDefaultOptions(0);          // also reads [logmgr] audit_log
//     tagVeskAuditListOptions o;
//     auditlog_GetOptions(&o);
//     o.watchdog = 1; ...                     // the masks must stay valid during the scan
//     auditlog_SetOptions(&o);
//     if (auditlog_InitScan() == 0) {
//       int64_t pos = 0;
//       int text, rc;
//       while ((rc = auditlog_GetNextRecord(&pos, &text)) == 0 || rc == 1) {}
//     }
//     auditlog_EndScan();
//
// For each record the scanner checks the time limits and the daily window,
// expands the run-length coded data, decides by the result letter and the
// kind whether the options want it, applies the kind's name patterns and then
// calls the hook (auditlog_PrintLogin and the others, below), which the
// program linking the scanner supplies. Hooks receive the kind's data as an
// AUDIT_DATA view: every field read through it stays inside the decoded data,
// so a short record or a text without its NUL reads as empty or zero fields.
//
// A record whose stored data is 1000 bytes or more, or whose data expands
// beyond 8192 bytes, is skipped and the scan goes on (auditlog_SkippedRecords
// counts them). A record a writer holds locked is retried every 2 seconds, 30
// times; then LOGMGR_E_LOCK ends the scan. Memory does not grow with the log:
// one record's data is held at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "logmgr.h"

struct tagVeskAuditListOptions {
    int32_t from; // 0: no lower limit
    int32_t to;   // -1: no upper limit
    int dayFrom;  // hour × 100 + minute, local time
    int dayTo;
    const char* loginUserMask;
    const char* loginTerminalMask;
    const char* resClassMask;
    const char* resObjectMask;
    const char* resUserMask;
    const char* inetHostMask;
    const char* inetServiceMask;
    const char* sourceHostMask;
    const char* adminCommandMask;
    const char* adminClassMask;
    const char* adminObjectMask;
    const char* adminUserMask;
    int resolveHosts;
    int resolveServices;
    int watchdog;
    int denied;
    int passed;
    int warnings;
    int notify;
    int logout;
    int loginEvents;
    int daemon;
    int altErrors;
    int userTrace;
    int fullYear;
    const char* traceUid;
    const char* traceUser;
    char logPath[1024];
};

enum {
    AUDITLOG_E_NOTOPEN = 2563,  // auditlog_IsCollectedFile: no open log file
    AUDITLOG_E_POSITION = 2564, // auditlog_IsCollectedFile: the position cannot be taken
    AUDITLOG_E_TOOLARGE = 2565, // a record's data is too large for the scanner
};

// Record kinds and their ranges.
enum {
    AUDIT_LOGIN = 1,
    AUDIT_GENRES = 2,
    AUDIT_WATCHDOG = 3,
    AUDIT_INET = 4,
    AUDIT_ADMIN = 5,
    AUDIT_DOWN = 6,
    AUDIT_START = 7,
    AUDIT_USER = 8,
    AUDIT_COLLECTED = 1024, // + kind: collected from another host, 20-byte prefix
    AUDIT_NOTIFY = 2048,    // + kind: notification, 32-byte prefix
};

// Limits of one record's data.
enum {
    AUDITLOG_MAX_STORED = 1000,   // stored (coded) size must be below this
    AUDITLOG_MAX_EXPANDED = 8192, // decoded size must not exceed this
};

// A bounded view of one record's decoded data (the kind's part, any prefix
// skipped). Fields beyond the end of the data read as empty texts and 0.
struct AUDIT_DATA {
    const unsigned char* p = nullptr;
    size_t n = 0;

    // A text in a room of the given size: up to its NUL, the room's end or the
    // data's end, whichever comes first.
    std::string_view Text(size_t off, size_t room) const;
    // A text that runs to its NUL or the end of the data.
    std::string_view Tail(size_t off) const { return Text(off, static_cast<size_t>(-1)); }
    int32_t Int(size_t off) const;
    AUDIT_DATA From(size_t off) const;
};

extern tagVeskAuditListOptions Options;
extern LOGMGR_HANDLE lfLogAudit;
extern const char MaskNone[];
extern const char* const MonthNames[12];

void auditlog_SetDefaultOptions(int);
void auditlog_SetOptions(const tagVeskAuditListOptions* o);
void auditlog_GetOptions(tagVeskAuditListOptions* o);
int auditlog_AdjustYear(int year);

int auditlog_InitScan();
// Reads from the file offset in *pos (0: the first record) and advances it
// past every record consumed. 0: a record was reported through a hook; 1: the
// record was not wanted; else a log-file error (LOGMGR_E_READ at the end).
int auditlog_GetNextRecord(int64_t* pos, int* text);
int auditlog_EndScan();
// Tells the scanner that the hooks look at nothing but the record's header
// (the caller reports the records it keeps again with auditlog_ReportRecord).
// A record whose fate then follows from its header and at most one data
// field is not decoded, and its hook gets an empty AUDIT_DATA and empty
// names. auditlog_InitScan turns it off.
void auditlog_SetHeaderOnly(int on);
// The header and stored (still coded) data of the record the last
// auditlog_GetNextRecord decoded; the data stays valid only until the next
// read. A caller that keeps a copy can report the record again later with
// auditlog_ReportRecord instead of holding on to what the hooks built.
void auditlog_LastRecord(LOGMGR_RECORD* h, const unsigned char** stored);
// Decodes a stored record's data and reports it through the hooks exactly as
// a scan does with the options in force (the scan's time tests are not made
// again). 0: reported; 1: not wanted.
int auditlog_ReportRecord(const LOGMGR_RECORD& h, const unsigned char* stored);
int auditlog_IsCollectedFile(int* collected);
// Records skipped as too large since the last auditlog_InitScan.
long auditlog_SkippedRecords();

// Name texts, cached for the life of the process.
std::string_view GetUserName(std::string_view name, int uid);
const char* GetHostString(const unsigned char addr[4], int resolve);
const char* auditlog_GetHostString(const unsigned char addr[4]);
const char* GetServiceString(int port, int resolve);
const char* auditlog_GetServiceString(int port);
int auditlog_KillCacheLists(int rc);

int GetDateFromStr(const char* text, int32_t* out, int endOfDay);
int GetTimeFromStr(const char* text, int* out);
int TimeInRange(int from, int t, int to);
int IsWarningAuditRecord(const LOGMGR_RECORD& h, const AUDIT_DATA& whole);
int IsNotifyAuditRecord(const LOGMGR_RECORD& h);

// The wait between two reads of a locked record (2 seconds); tests put a
// hook of their own here. Null restores the real sleep.
void auditlog_SetSleepForTests(void (*fn)(unsigned seconds));
void auditlog_Sleep(unsigned seconds);

// Hooks, supplied by the program that links the scanner.
void auditlog_PrintLogin(const AUDIT_DATA& d, const LOGMGR_RECORD& h);
void auditlog_PrintGenRes(const AUDIT_DATA& d, const LOGMGR_RECORD& h, std::string_view user);
void auditlog_PrintWatchdog(const AUDIT_DATA& d, const LOGMGR_RECORD& h);
void auditlog_PrintInet(const AUDIT_DATA& d, const LOGMGR_RECORD& h, const char* host, const char* service);
void auditlog_PrintAdmin(const AUDIT_DATA& d, const LOGMGR_RECORD& h);
void auditlog_PrintDown(const AUDIT_DATA& d, const LOGMGR_RECORD& h);
void auditlog_PrintStart(std::string_view text, const LOGMGR_RECORD& h);
void auditlog_PrintUser(const AUDIT_DATA& d, const LOGMGR_RECORD& h);
void auditlog_PrintIdent(const AUDIT_DATA& d);
void auditlog_PrintNotify(const AUDIT_DATA& d);
int auditlog_ClearText();
void auditlog_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Data layouts (offsets within the kind's data).
namespace auditlayout {
// login
constexpr size_t LoginUser = 0, LoginTerminal = 256, LoginReason = 512, LoginStage = 516, LoginUid = 520,
                 LoginProgram = 524;
// resource access
constexpr size_t ResUser = 0, ResClass = 256, ResObject = 512, ResReason = 768, ResStage = 772,
                 ResAccess = 776, ResUid = 780, ResProgram = 784, ResTerminal = 1040;
// watchdog
constexpr size_t WdClass = 0, WdFile = 17, WdStage = 276, WdReason = 280;
constexpr size_t WdClassRoom = 17, WdFileRoom = 259;
// network
constexpr size_t InetAddr = 0, InetFamily = 20, InetPort = 24, InetProgram = 32, InetStage = 288,
                 InetReason = 292;
// administration
constexpr size_t AdmClass = 0, AdmObject = 20, AdmUser = 276, AdmReason = 532, AdmStage = 536,
                 AdmTerminal = 540, AdmCommand = 570;
constexpr size_t AdmClassRoom = 20, AdmTerminalRoom = 30;
// daemon shutdown
constexpr size_t DownUser = 0, DownDaemon = 256, DownStage = 288;
constexpr size_t DownDaemonRoom = 32;
// user trace
constexpr size_t TrUser = 0, TrMessage = 512, TrStage = 516, TrLoginUid = 520, TrEffUid = 524,
                 TrRealUid = 528, TrArgs = 532;
constexpr size_t TrUserRoom = 512;
constexpr size_t Room = 256;
// prefixes
constexpr size_t CollectedPrefix = 20, CollectedAddr = 4, NotifyPrefix = 32;
} // namespace auditlayout
