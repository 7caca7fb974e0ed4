#include "auditlog.h"
#include "vwire.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "veskini.h"
#include "vutil.h"

using namespace auditlayout;

tagVeskAuditListOptions Options;
LOGMGR_HANDLE lfLogAudit = {-1, nullptr, nullptr, 0, 0, 0, nullptr, 0};
const char MaskNone[] = "";
const char* const MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {

const char kAll[] = "*";

void realSleep(unsigned s) {
    sleep(s);
}
void (*gSleep)(unsigned) = realSleep;

long gSkipped = 0;

// Set when the hooks look at nothing but the header (auditlog_SetHeaderOnly).
bool gHeaderOnly = false;

// The record the last auditlog_GetNextRecord handed to the filters.
LOGMGR_RECORD gLastHeader = {};
const unsigned char* gLastStored = nullptr;

// Read-ahead over the log: the records of one 64 KiB block are read under a
// single read lock on exactly the block's bytes (never past the file's end,
// where a writer appends). When a writer holds a lock inside the block, the
// record is read on its own, header and data each under their own lock, so
// that a conflict is met at exactly the record it concerns.
struct Window {
    static constexpr size_t kCap = 64 * 1024;
    unsigned char buf[kCap];
    int64_t start = 0;
    size_t len = 0;
    int64_t fileSize = 0;

    bool holds(int64_t at, size_t n) const {
        return len > 0 && at >= start && at - start <= static_cast<int64_t>(len) &&
               static_cast<size_t>(at - start) + n <= len;
    }
    const unsigned char* at(int64_t off) const { return buf + (off - start); }
};
Window gWin;
unsigned char gStored[AUDITLOG_MAX_STORED];
unsigned char gExpanded[AUDITLOG_MAX_EXPANDED + 1];

enum { kLockedWindow = -1 };

// Decoding into a buffer that is all zero between records: the rooms of a
// record are mostly runs of NUL bytes, which then cost nothing to write. The
// parts written with other bytes are noted and cleared again afterwards, so
// a record costs its coded size rather than its decoded size.
struct Dirty {
    uint16_t off, len;
};
Dirty gDirty[AUDITLOG_MAX_STORED];
size_t gDirtyCount = 0;

void noteDirty(size_t off, size_t len) {
    if (gDirtyCount > 0) {
        Dirty& last = gDirty[gDirtyCount - 1];
        if (size_t(last.off) + last.len == off) {
            last.len = static_cast<uint16_t>(last.len + len);
            return;
        }
    }
    gDirty[gDirtyCount++] = Dirty{static_cast<uint16_t>(off), static_cast<uint16_t>(len)};
}

void clearDecoded() {
    for (size_t i = 0; i < gDirtyCount; ++i)
        std::memset(gExpanded + gDirty[i].off, 0, gDirty[i].len);
    gDirtyCount = 0;
}

// The decoded length (the whole of it, even beyond the buffer); only the
// first AUDITLOG_MAX_EXPANDED bytes are written. Same decoding as
// rle_ExpandBuff: {0xFF, n, b} is n copies of b, an escape cut short is
// nothing, any other byte stands for itself.
size_t expandSparse(const unsigned char* in, size_t len) {
    const size_t cap = AUDITLOG_MAX_EXPANDED;
    size_t o = 0;
    size_t p = 0;
    while (p < len) {
        if (in[p] == 0xFF) {
            if (p + 2 >= len)
                break;
            size_t n = in[p + 1];
            unsigned char b = in[p + 2];
            if (b != 0 && o < cap && n > 0) {
                size_t m = n <= cap - o ? n : cap - o;
                std::memset(gExpanded + o, b, m);
                noteDirty(o, m);
            }
            o += n;
            p += 3;
        } else {
            // A span of literal bytes, up to the next escape: copied at once.
            const void* esc = std::memchr(in + p, 0xFF, len - p);
            size_t span =
                esc ? static_cast<size_t>(static_cast<const unsigned char*>(esc) - (in + p)) : len - p;
            if (o < cap) {
                size_t m = span <= cap - o ? span : cap - o;
                std::memcpy(gExpanded + o, in + p, m);
                noteDirty(o, m);
            }
            o += span;
            p += span;
        }
    }
    return o;
}

int statSize(int fd, int64_t* size) {
    struct stat st;
    if (fstat(fd, &st) != 0)
        return LOGMGR_E_SEEK;
    *size = static_cast<int64_t>(st.st_size);
    return 0;
}

// Fills the window from at; kLockedWindow when a writer holds part of it.
int fillWindow(int fd, int64_t at) {
    gWin.len = 0;
    int rc = statSize(fd, &gWin.fileSize);
    if (rc != 0)
        return rc;
    int64_t left = gWin.fileSize - at;
    if (left < LOGMGR_RECORD_HEADER)
        return LOGMGR_E_READ;
    size_t want = left < static_cast<int64_t>(Window::kCap) ? static_cast<size_t>(left) : Window::kCap;
    if (_logmgr_LockFile(fd, at, static_cast<int64_t>(want), F_RDLCK) != 0)
        return kLockedWindow;
    const ssize_t got = vwire_PreadFull(fd, gWin.buf, want, at);
    if (_logmgr_UnlockFile(fd, at, static_cast<int64_t>(want)) != 0)
        return LOGMGR_E_LOCK;
    if (got < 0)
        return LOGMGR_E_SEEK;
    gWin.start = at;
    gWin.len = static_cast<size_t>(got);
    return 0;
}

void parseHeader(const unsigned char* b, LOGMGR_RECORD* h) {
    std::memcpy(&h->size, b, 4);
    std::memcpy(&h->time, b + 4, 4);
    std::memcpy(&h->word, b + 8, 4);
    std::memcpy(&h->kind, b + 12, 4);
    std::memcpy(&h->letter, b + 16, 4);
    h->data = nullptr;
}

// One record read on its own, header and data under their own locks.
int readExact(int64_t* pos, LOGMGR_RECORD* h, const unsigned char** data) {
    gWin.len = 0;
    int64_t at = *pos;
    int rc = logmgr_Read(&lfLogAudit, h, &at);
    if (rc != 0)
        return rc;
    int64_t size = 0;
    rc = statSize(lfLogAudit.fd, &size);
    if (rc != 0)
        return rc;
    if (static_cast<int64_t>(h->size) > size - at)
        return LOGMGR_E_READ;
    if (h->size >= AUDITLOG_MAX_STORED) {
        *pos = at + h->size;
        return AUDITLOG_E_TOOLARGE;
    }
    rc = logmgr_ReadData(&lfLogAudit, h, &at, gStored);
    if (rc != 0)
        return rc;
    *data = gStored;
    *pos = at;
    return 0;
}

// The next record at *pos: its header and a pointer to its stored data. The
// size is checked against the file and the limit before any data is read. A
// failed read leaves *pos alone; a too large record moves *pos past it.
int readRecord(int64_t* pos, LOGMGR_RECORD* h, const unsigned char** data) {
    int64_t at = *pos < 1 ? int64_t(LOGMGR_FILE_HEADER) : *pos;
    if (!gWin.holds(at, LOGMGR_RECORD_HEADER)) {
        int rc = fillWindow(lfLogAudit.fd, at);
        if (rc == kLockedWindow)
            return readExact(pos, h, data);
        if (rc != 0)
            return rc;
        if (!gWin.holds(at, LOGMGR_RECORD_HEADER))
            return LOGMGR_E_READ; // the file shrank meanwhile
    }
    parseHeader(gWin.at(at), h);
    int64_t dataAt = at + LOGMGR_RECORD_HEADER;
    if (static_cast<int64_t>(h->size) > gWin.fileSize - dataAt) {
        // Perhaps the writer has added to the file since the window was filled.
        int rc = fillWindow(lfLogAudit.fd, at);
        if (rc == kLockedWindow)
            return readExact(pos, h, data);
        if (rc != 0)
            return rc;
        if (!gWin.holds(at, LOGMGR_RECORD_HEADER))
            return LOGMGR_E_READ;
        parseHeader(gWin.at(at), h);
        if (static_cast<int64_t>(h->size) > gWin.fileSize - dataAt)
            return LOGMGR_E_READ;
    }
    if (h->size >= AUDITLOG_MAX_STORED) {
        *pos = dataAt + h->size;
        return AUDITLOG_E_TOOLARGE;
    }
    if (!gWin.holds(dataAt, h->size)) {
        int rc = fillWindow(lfLogAudit.fd, at);
        if (rc == kLockedWindow)
            return readExact(pos, h, data);
        if (rc != 0)
            return rc;
        parseHeader(gWin.at(at), h);
        if (h->size >= AUDITLOG_MAX_STORED || !gWin.holds(dataAt, h->size))
            return LOGMGR_E_READ;
    }
    *data = gWin.at(dataAt);
    *pos = dataAt + h->size;
    return 0;
}

bool maskSet(const char* m) {
    return m && m != MaskNone && m[0] != '\0';
}

// match of a text view against a mask; the view is not NUL-terminated.
bool matches(std::string_view text, const char* mask) {
    if (!mask)
        return false;
    // "*" (the mask of every permissive query) matches every text.
    if (mask[0] == '*' && mask[1] == '\0')
        return true;
    return matchn(text.data(), text.size(), mask) != 0;
}

bool matchesC(const char* text, const char* mask) {
    return matches(std::string_view(text ? text : ""), mask);
}

// hour × 100 + minute of t in the host's local time.
int localHourMinute(int32_t t) {
    time_t tt = t;
    struct tm tmv;
    if (!localtime_r(&tt, &tmv))
        return 0;
    return tmv.tm_hour * 100 + tmv.tm_min;
}

bool windowCoversDay(int from, int to) {
    return from < to && from <= 0 && to >= 2359;
}

// The per-kind filters: 1 without calling the hook when a test fails, else
// the hook is called and 0 returned.
int PrintLogin(const AUDIT_DATA& d, const LOGMGR_RECORD& h) {
    if (!matches(d.Text(LoginUser, Room), Options.loginUserMask))
        return 1;
    if (!matches(d.Text(LoginTerminal, Room), Options.loginTerminalMask))
        return 1;
    auditlog_PrintLogin(d, h);
    return 0;
}

int PrintGenRes(const AUDIT_DATA& d, const LOGMGR_RECORD& h) {
    if (!matches(d.Text(ResClass, Room), Options.resClassMask))
        return 1;
    if (!matches(d.Text(ResObject, Room), Options.resObjectMask))
        return 1;
    std::string_view user = GetUserName(d.Text(ResUser, Room), d.Int(ResUid));
    if (!matches(user, Options.resUserMask))
        return 1;
    auditlog_PrintGenRes(d, h, user);
    return 0;
}

int PrintInet(const AUDIT_DATA& d, const LOGMGR_RECORD& h) {
    if (d.Int(InetFamily) != 2)
        return 1;
    unsigned char addr[4] = {};
    if (d.n >= InetAddr + 4)
        std::memcpy(addr, d.p + InetAddr, 4);
    const char* host = GetHostString(addr, Options.resolveHosts);
    if (!matchesC(host, Options.inetHostMask))
        return 1;
    std::string hostText(host); // the service look-up may reuse the resolver's storage
    const char* service = GetServiceString(d.Int(InetPort), Options.resolveServices);
    if (!matchesC(service, Options.inetServiceMask))
        return 1;
    auditlog_PrintInet(d, h, hostText.c_str(), service);
    return 0;
}

int PrintAdmin(const AUDIT_DATA& d, const LOGMGR_RECORD& h) {
    if (!matches(d.Tail(AdmCommand), Options.adminCommandMask))
        return 1;
    if (!matches(d.Text(AdmClass, AdmClassRoom), Options.adminClassMask))
        return 1;
    if (!matches(d.Text(AdmObject, Room), Options.adminObjectMask))
        return 1;
    if (!matches(d.Text(AdmUser, Room), Options.adminUserMask))
        return 1;
    auditlog_PrintAdmin(d, h);
    return 0;
}

int PrintUser(const AUDIT_DATA& d, const LOGMGR_RECORD& h) {
    if (Options.traceUid && Options.traceUid[0]) {
        long uid = std::atol(Options.traceUid);
        if (uid != d.Int(TrLoginUid) && uid != d.Int(TrEffUid) && uid != d.Int(TrRealUid))
            return 1;
    }
    if (Options.traceUser && Options.traceUser[0]) {
        if (d.Text(TrUser, TrUserRoom) != std::string_view(Options.traceUser))
            return 1;
    }
    auditlog_PrintUser(d, h);
    return 0;
}

// Whether the options want a record of this result letter; `warning`: the
// record is a warning (IsWarningAuditRecord), which decides 'P' and 'S'.
bool letterAccepted(const LOGMGR_RECORD& h, bool warning) {
    bool notifyRec = IsNotifyAuditRecord(h) != 0;
    switch (h.letter) {
    case 'A':
    case 'E':
    case 'I':
        return Options.loginEvents != 0;
    case 'C':
        auditlog_printf("\n\n");
        auditlog_printf("*** Got 'C' result, Check Error Log ***");
        auditlog_printf("\n\n");
        return true;
    case 'D':
    case 'F':
        return notifyRec || Options.denied != 0;
    case 'M':
        return Options.daemon != 0;
    case 'O':
        return Options.logout != 0;
    case 'P':
    case 'S':
        if (warning)
            return Options.warnings != 0;
        if (Options.passed == -1)
            return notifyRec && Options.notify != 0;
        return Options.passed != 0;
    case 'W':
        return Options.watchdog != 0;
    default:
        auditlog_printf("\n\n*** UNKNOWN RESULT CODE IN LOG FILE '%c' (%d)***\n\n",
                        static_cast<char>(h.letter), h.letter);
        return true;
    }
}

int PrintData(const LOGMGR_RECORD& h, const AUDIT_DATA& whole) {
    if (!letterAccepted(h, IsWarningAuditRecord(h, whole) != 0))
        return 1;
    int kind = h.kind;
    AUDIT_DATA d = whole;
    if (kind > AUDIT_COLLECTED && kind < AUDIT_NOTIFY) {
        unsigned char addr[4] = {};
        if (whole.n >= CollectedAddr + 4)
            std::memcpy(addr, whole.p + CollectedAddr, 4);
        if (!matchesC(auditlog_GetHostString(addr), Options.sourceHostMask))
            return 1;
        auditlog_PrintIdent(whole);
        d = whole.From(CollectedPrefix);
    } else if (kind > AUDIT_NOTIFY) {
        if (!Options.notify)
            return 1;
        d = whole.From(NotifyPrefix);
    }
    int rc;
    switch (kind) {
    case 1:
    case 1025:
    case 2049:
        rc = PrintLogin(d, h);
        break;
    case 2:
    case 1026:
    case 2050:
        rc = PrintGenRes(d, h);
        break;
    case 3:
        if (!Options.watchdog)
            return 1;
        auditlog_PrintWatchdog(d, h);
        rc = 0;
        break;
    case 1027:
    case 2051:
        auditlog_PrintWatchdog(d, h);
        rc = 0;
        break;
    case 4:
    case 1028:
    case 2052:
        rc = PrintInet(d, h);
        break;
    case 5:
    case 1029:
        rc = PrintAdmin(d, h);
        break;
    case 6:
    case 1030:
    case 2054:
        if (!Options.daemon)
            return 1;
        auditlog_PrintDown(d, h);
        rc = 0;
        break;
    case 7:
    case 1031:
    case 2055:
        if (!Options.daemon)
            return 1;
        auditlog_PrintStart(d.Tail(0), h);
        rc = 0;
        break;
    case 8:
    case 1032:
    case 2056:
        if (!Options.userTrace)
            return 1;
        rc = PrintUser(d, h);
        break;
    default:
        auditlog_printf("\n\n**** UNKNOWN RECORD IN LOG FILE ***\n\n");
        return 0;
    }
    if (rc == 0 && IsNotifyAuditRecord(h))
        auditlog_PrintNotify(whole);
    auditlog_printf("\n");
    return rc;
}

bool isStar(const char* m) {
    return m && m[0] == '*' && m[1] == '\0';
}

const size_t kNoField = static_cast<size_t>(-1);

// The one data field the options' tests need of a record of a plain kind
// (no prefix) when every name pattern of the kind matches all: the reason
// that makes a login or resource record a warning, the family of a network
// record; kNoField when none is needed. False when the record's fate needs
// more of its data than that (other kinds, other patterns).
bool settledByField(const LOGMGR_RECORD& h, size_t* field) {
    const tagVeskAuditListOptions& o = Options;
    *field = kNoField;
    switch (h.kind) {
    case AUDIT_LOGIN:
        *field = LoginReason;
        return isStar(o.loginUserMask) && isStar(o.loginTerminalMask);
    case AUDIT_GENRES:
        *field = ResReason;
        return isStar(o.resClassMask) && isStar(o.resObjectMask) && isStar(o.resUserMask);
    case AUDIT_INET:
        *field = InetFamily;
        return isStar(o.inetHostMask) && isStar(o.inetServiceMask);
    case AUDIT_ADMIN:
        return isStar(o.adminCommandMask) && isStar(o.adminClassMask) && isStar(o.adminObjectMask) &&
               isStar(o.adminUserMask);
    case AUDIT_WATCHDOG:
    case AUDIT_DOWN:
    case AUDIT_START:
        return true;
    default:
        return false;
    }
}

// Walks coded data without writing it out (same decoding as expandSparse):
// the decoded length, and in *v the 32-bit word decoded at off (0 when the
// data ends before off + 4, as AUDIT_DATA::Int reads it). Without `whole`
// the walk stops once the word is decoded, and the length returned is only
// as far as it went.
size_t scanCoded(const unsigned char* in, size_t len, size_t off, int32_t* v, bool whole) {
    unsigned char word[4] = {};
    const size_t end = off == kNoField ? off : off + 4;
    size_t o = 0;
    size_t p = 0;
    while (p < len && (whole || o < end)) {
        size_t n;
        if (in[p] == 0xFF) {
            if (p + 2 >= len)
                break;
            n = in[p + 1];
            if (o < end && o + n > off)
                for (size_t i = o > off ? o : off; i < o + n && i < end; ++i)
                    word[i - off] = in[p + 2];
            p += 3;
        } else {
            const void* esc = std::memchr(in + p, 0xFF, len - p);
            n = esc ? static_cast<size_t>(static_cast<const unsigned char*>(esc) - (in + p)) : len - p;
            if (o < end && o + n > off)
                for (size_t i = o > off ? o : off; i < o + n && i < end; ++i)
                    word[i - off] = in[p + (i - o)];
            p += n;
        }
        o += n;
    }
    *v = 0;
    if (off != kNoField && o >= end)
        std::memcpy(v, word, 4);
    return o;
}

// PrintData for a record settled by its header and one field, the hooks
// being given no data (they only look at the header).
int PrintFromHeader(const LOGMGR_RECORD& h, int32_t field) {
    bool warning = (h.kind == AUDIT_LOGIN || h.kind == AUDIT_GENRES) && field == 4;
    if (!letterAccepted(h, warning))
        return 1;
    const AUDIT_DATA none;
    switch (h.kind) {
    case AUDIT_LOGIN:
        auditlog_PrintLogin(none, h);
        break;
    case AUDIT_GENRES:
        auditlog_PrintGenRes(none, h, std::string_view());
        break;
    case AUDIT_WATCHDOG:
        if (!Options.watchdog)
            return 1;
        auditlog_PrintWatchdog(none, h);
        break;
    case AUDIT_INET:
        if (field != 2)
            return 1;
        auditlog_PrintInet(none, h, "", "");
        break;
    case AUDIT_ADMIN:
        auditlog_PrintAdmin(none, h);
        break;
    case AUDIT_DOWN:
        if (!Options.daemon)
            return 1;
        auditlog_PrintDown(none, h);
        break;
    default: // AUDIT_START
        if (!Options.daemon)
            return 1;
        auditlog_PrintStart(std::string_view(), h);
        break;
    }
    auditlog_printf("\n");
    return 0;
}

// Name caches: every user id, address and port is looked up once.
std::unordered_map<int32_t, std::string> gUsers;
std::unordered_map<uint32_t, std::string> gHosts;
std::unordered_map<uint16_t, std::string> gServices;
char gHostText[16];
char gServiceText[16];

} // namespace

std::string_view AUDIT_DATA::Text(size_t off, size_t room) const {
    if (!p || off >= n)
        return std::string_view();
    size_t max = n - off;
    if (room < max)
        max = room;
    const void* nul = std::memchr(p + off, '\0', max);
    size_t len = nul ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - (p + off)) : max;
    return std::string_view(reinterpret_cast<const char*>(p + off), len);
}

int32_t AUDIT_DATA::Int(size_t off) const {
    int32_t v = 0;
    if (p && off <= n && n - off >= 4)
        std::memcpy(&v, p + off, 4);
    return v;
}

AUDIT_DATA AUDIT_DATA::From(size_t off) const {
    AUDIT_DATA d;
    if (p && off <= n) {
        d.p = p + off;
        d.n = n - off;
    } else {
        d.p = p;
        d.n = 0;
    }
    return d;
}

void auditlog_SetSleepForTests(void (*fn)(unsigned)) {
    gSleep = fn ? fn : realSleep;
}
void auditlog_Sleep(unsigned seconds) {
    gSleep(seconds);
}

void auditlog_SetDefaultOptions(int) {
    tagVeskAuditListOptions& o = Options;
    o.from = 0;
    o.to = -1;
    o.dayFrom = 0;
    o.dayTo = 2400;
    o.loginUserMask = o.loginTerminalMask = MaskNone;
    o.resClassMask = o.resObjectMask = o.resUserMask = MaskNone;
    o.inetHostMask = o.inetServiceMask = MaskNone;
    o.sourceHostMask = kAll;
    o.adminCommandMask = o.adminClassMask = o.adminObjectMask = o.adminUserMask = MaskNone;
    o.resolveHosts = 1;
    o.resolveServices = 1;
    o.watchdog = 0;
    o.denied = 1;
    o.passed = 1;
    o.warnings = 1;
    o.notify = 1;
    o.logout = 1;
    o.loginEvents = 1;
    o.daemon = 0;
    o.altErrors = 0;
    o.userTrace = 0;
    o.fullYear = 0;
    o.traceUid = MaskNone;
    o.traceUser = MaskNone;
    veskini_get_str("logmgr", "audit_log", "vesk.audit", o.logPath, sizeof o.logPath);
}

void auditlog_SetOptions(const tagVeskAuditListOptions* o) {
    Options = *o;
}
void auditlog_GetOptions(tagVeskAuditListOptions* o) {
    *o = Options;
}

int auditlog_AdjustYear(int year) {
    if (Options.fullYear)
        return year + 1900;
    return year < 100 ? year : year - 100;
}

int auditlog_InitScan() {
    gWin.len = 0;
    gSkipped = 0;
    gLastStored = nullptr;
    gHeaderOnly = false;
    logmgr_Close(&lfLogAudit);
    logmgr_DestroyHandle(&lfLogAudit);
    int rc = logmgr_CreateHandle(&lfLogAudit, Options.logPath, nullptr, 0, 0, 0, 0);
    if (rc != 0)
        return rc;
    rc = logmgr_Open(&lfLogAudit, 0);
    if (rc != 0)
        return rc;
    if (Options.watchdog)
        return 0;
    const tagVeskAuditListOptions& o = Options;
    bool any = false;
    if (maskSet(o.loginUserMask) && maskSet(o.loginTerminalMask) &&
        (o.passed || o.denied || o.warnings || o.logout || o.loginEvents || o.notify))
        any = true;
    if (maskSet(o.resClassMask) && maskSet(o.resObjectMask) && maskSet(o.resUserMask) &&
        (o.passed || o.denied || o.warnings || o.notify))
        any = true;
    if (maskSet(o.inetHostMask) && maskSet(o.inetServiceMask) && (o.passed || o.denied || o.warnings))
        any = true;
    if (maskSet(o.adminCommandMask) && maskSet(o.adminUserMask) && maskSet(o.adminClassMask) &&
        maskSet(o.adminObjectMask) && (o.passed || o.denied || o.warnings || o.notify))
        any = true;
    if (o.daemon)
        any = true;
    if (any)
        return 0;
    if (o.userTrace || (o.traceUid && o.traceUid[0]) || (o.traceUser && o.traceUser[0])) {
        Options.userTrace = 1;
        return 0;
    }
    return 1;
}

int auditlog_GetNextRecord(int64_t* pos, int* text) {
    if (text)
        *text = auditlog_ClearText();
    const tagVeskAuditListOptions& o = Options;
    bool wholeDay = windowCoversDay(o.dayFrom, o.dayTo);
    for (;;) {
        LOGMGR_RECORD h;
        const unsigned char* stored = nullptr;
        int rc = readRecord(pos, &h, &stored);
        for (int retry = 0; rc == LOGMGR_E_LOCK && retry < 30; ++retry) {
            gSleep(2);
            rc = readRecord(pos, &h, &stored);
        }
        if (rc == AUDITLOG_E_TOOLARGE) {
            ++gSkipped;
            continue;
        }
        if (rc != 0)
            return rc;
        if (o.from != 0 && h.time < o.from)
            continue;
        if (o.to != -1 && h.time > o.to)
            continue;
        if (!wholeDay && !TimeInRange(o.dayFrom, localHourMinute(h.time), o.dayTo))
            continue;
        size_t field;
        if (gHeaderOnly && settledByField(h, &field)) {
            int32_t value = 0;
            // Every 3 coded bytes decode to at most 255: a short record cannot
            // decode beyond the limit, and its length need not be known.
            bool short_ = h.size <= AUDITLOG_MAX_EXPANDED / 85;
            size_t n = 0;
            if (field != kNoField || !short_)
                n = scanCoded(stored, h.size, field, &value, !short_);
            if (!short_ && n > AUDITLOG_MAX_EXPANDED) {
                ++gSkipped;
                continue;
            }
            gLastHeader = h;
            gLastStored = stored;
            return PrintFromHeader(h, value);
        }
        size_t n = expandSparse(stored, h.size);
        if (n > AUDITLOG_MAX_EXPANDED) {
            clearDecoded();
            ++gSkipped;
            continue;
        }
        AUDIT_DATA whole;
        whole.p = gExpanded;
        whole.n = n;
        gLastHeader = h;
        gLastStored = stored;
        rc = PrintData(h, whole);
        clearDecoded();
        return rc;
    }
}

void auditlog_SetHeaderOnly(int on) {
    gHeaderOnly = on != 0;
}

void auditlog_LastRecord(LOGMGR_RECORD* h, const unsigned char** stored) {
    *h = gLastHeader;
    *stored = gLastStored;
}

int auditlog_ReportRecord(const LOGMGR_RECORD& h, const unsigned char* stored) {
    size_t n = expandSparse(stored, h.size);
    if (n > AUDITLOG_MAX_EXPANDED) {
        clearDecoded();
        return 1;
    }
    AUDIT_DATA whole;
    whole.p = gExpanded;
    whole.n = n;
    int rc = PrintData(h, whole);
    clearDecoded();
    return rc;
}

int auditlog_EndScan() {
    gWin.len = 0;
    return logmgr_Close(&lfLogAudit);
}

long auditlog_SkippedRecords() {
    return gSkipped;
}

int auditlog_IsCollectedFile(int* collected) {
    if (lfLogAudit.fd < 0)
        return AUDITLOG_E_NOTOPEN;
    if (lseek(lfLogAudit.fd, 0, SEEK_CUR) < 0)
        return AUDITLOG_E_POSITION;
    LOGMGR_RECORD h;
    int64_t pos = 0;
    int rc = logmgr_Read(&lfLogAudit, &h, &pos);
    if (rc != 0)
        return rc;
    *collected = (h.kind >= 1024 && h.kind <= 2048) ? 1 : 0;
    return 0;
}

int IsWarningAuditRecord(const LOGMGR_RECORD& h, const AUDIT_DATA& whole) {
    switch (h.kind) {
    case 1:
        return whole.Int(LoginReason) == 4;
    case 2:
        return whole.Int(ResReason) == 4;
    case 1025:
        return whole.Int(CollectedPrefix + LoginReason) == 4;
    case 1026:
        return whole.Int(CollectedPrefix + ResReason) == 4;
    default:
        return 0;
    }
}

int IsNotifyAuditRecord(const LOGMGR_RECORD& h) {
    return h.kind > 2047;
}

std::string_view GetUserName(std::string_view name, int uid) {
    if (!name.empty())
        return name;
    auto it = gUsers.find(uid);
    if (it != gUsers.end())
        return it->second;
    struct passwd pw, *found = nullptr;
    char buf[4096];
    std::string text;
    if (getpwuid_r(static_cast<uid_t>(uid), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name)
        text = found->pw_name;
    else
        text = std::to_string(uid);
    return gUsers.emplace(uid, std::move(text)).first->second;
}

const char* GetHostString(const unsigned char addr[4], int resolve) {
    uint32_t key;
    std::memcpy(&key, addr, 4);
    if (!resolve) {
        std::snprintf(gHostText, sizeof gHostText, "%u.%u.%u.%u", addr[0], addr[1], addr[2], addr[3]);
        return gHostText;
    }
    auto it = gHosts.find(key);
    if (it != gHosts.end())
        return it->second.c_str();
    struct sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    std::memcpy(&sa.sin_addr, addr, 4);
    char name[NI_MAXHOST];
    std::string text;
    if (getnameinfo(reinterpret_cast<struct sockaddr*>(&sa), sizeof sa, name, sizeof name, nullptr, 0,
                    NI_NAMEREQD) == 0)
        text = name;
    else {
        std::snprintf(gHostText, sizeof gHostText, "%u.%u.%u.%u", addr[0], addr[1], addr[2], addr[3]);
        text = gHostText;
    }
    return gHosts.emplace(key, std::move(text)).first->second.c_str();
}

const char* auditlog_GetHostString(const unsigned char addr[4]) {
    return GetHostString(addr, Options.resolveHosts);
}

const char* GetServiceString(int port, int resolve) {
    uint16_t p16 = static_cast<uint16_t>(port);
    if (resolve) {
        auto it = gServices.find(p16);
        if (it != gServices.end())
            return it->second.c_str();
        struct servent se, *found = nullptr;
        char buf[1024];
        std::string text;
        if (getservbyport_r(htons(p16), "tcp", &se, buf, sizeof buf, &found) == 0 && found && found->s_name)
            text = found->s_name;
        else
            text = std::to_string(p16);
        return gServices.emplace(p16, std::move(text)).first->second.c_str();
    }
    std::snprintf(gServiceText, sizeof gServiceText, "%u", static_cast<unsigned>(p16));
    return gServiceText;
}

const char* auditlog_GetServiceString(int port) {
    return GetServiceString(port, Options.resolveHosts);
}

int auditlog_KillCacheLists(int rc) {
    gUsers.clear();
    gHosts.clear();
    gServices.clear();
    return rc;
}

int TimeInRange(int from, int t, int to) {
    if (from < to)
        return from <= t && t <= to;
    return t >= from || t <= to;
}

int GetDateFromStr(const char* text, int32_t* out, int endOfDay) {
    if (!text)
        return 0;
    time_t now = time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);
    if (strncmpi(text, "today", 5) == 0) {
        int back = 0;
        if (text[5] != '\0' && std::sscanf(text + 5, "-%d", &back) != 1)
            return 1;
        tmv.tm_mday -= back;
    } else {
        int day = 0, year = 0;
        char month[32] = {};
        if (std::sscanf(text, "%d-%31[^-]-%d", &day, month, &year) != 3)
            return 1;
        int m = -1;
        for (int i = 0; i < 12; ++i)
            if (strcmpi(month, MonthNames[i]) == 0)
                m = i;
        if (m < 0)
            return 1;
        tmv.tm_mday = day;
        tmv.tm_mon = m;
        tmv.tm_year = year > 1900 ? year - 1900 : year;
    }
    tmv.tm_hour = endOfDay ? 23 : 0;
    tmv.tm_min = endOfDay ? 59 : 0;
    tmv.tm_sec = endOfDay ? 59 : 0;
    tmv.tm_isdst = -1;
    *out = static_cast<int32_t>(mktime(&tmv));
    return 0;
}

int GetTimeFromStr(const char* text, int* out) {
    if (!text)
        return 1;
    int value;
    if (strncmpi(text, "now", 3) == 0) {
        int back = 0;
        if (text[3] != '\0' && std::sscanf(text + 3, "-%d", &back) != 1)
            return 1;
        time_t now = time(nullptr);
        struct tm tmv;
        localtime_r(&now, &tmv);
        value = (tmv.tm_hour - back / 60) * 100 + (tmv.tm_min - back % 60);
    } else {
        unsigned h = 0, m = 0;
        if (std::sscanf(text, "%u:%u", &h, &m) != 2 || m > 59 || h > 24)
            return 1;
        value = static_cast<int>(h * 100 + m);
    }
    if (value > 2400)
        return 1;
    *out = value;
    return 0;
}
