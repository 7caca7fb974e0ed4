/*
 * Turns one audit record into an array of label and value pairs for display, ended by a null
 * label. The read path retries while the log is locked, expands the data into a static buffer,
 * removes a notify or collected prefix and fills the values according to the record's kind. Values
 * and pairs are static and shared by all calls, so a result is good only until the next record is
 * interpreted, and calls must not overlap. Codes are worded by small lookups that fall back to a
 * number, a general phrase or an empty string.
 */
#include "auditinterp.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "msgmgr.h"

using namespace auditlayout;

namespace {

// Values of the current record; the pairs point into them.
struct Values {
    std::string v[12];
    std::string notify;
};
Values gVals;
// The longest kinds have 11 pairs; a notify pair and the closing null pair make 13.
AUDIT_PAIR gPairs[14];
unsigned char gData[AUDITLOG_MAX_EXPANDED];

// In this and the following label arrays the position is the link to the value: label i belongs to
// v[i] in interpretKind, so both must be changed together.
const char* const kLogin[] = {"Event type", "Status", "User name", "Terminal",
                              "Program",    "Date",   "Time",      "Details"};
const char* const kGenres[] = {"Event type", "Status",  "Class", "Resource", "Access", "User name",
                               "Terminal",   "Program", "Date",  "Time",     "Details"};
const char* const kWatchdog[] = {"Event type", "Class", "File", "Date", "Time", "Details"};
const char* const kInet[] = {"Event type", "Status", "Host name", "Service",
                             "Program",    "Date",   "Time",      "Details"};
const char* const kAdmin[] = {"Event type", "Command type", "Status", "Administrator", "Class",  "Object",
                              "Terminal",   "Date",         "Time",   "Details",       "Command"};
const char* const kDown[] = {"Event type", "User name", "Daemon", "Date", "Time", "Details"};
const char* const kStart[] = {"Event type", "Daemon", "Date", "Time"};
const char* const kUser[] = {"Event type",   "User name",         "Login user ID",
                             "Real user ID", "Effective user ID", "Date",
                             "Time",         "Details",           "Trace information"};

struct Access {
    uint32_t value;
    const char* name;
};
// The table mixes single bits with named combinations, such as 0x300 for 0x100 and 0x200 together,
// or 0x83 for 0x80, 0x2 and 0x1. Lookup is by the whole value, so the order does not matter.
const Access kAccess[] = {{0x1, "Read"},       {0x2, "Write"},        {0x4, "Modify"},     {0x8, "Create"},
                          {0x10, "Erase"},     {0x20, "Scan"},        {0x80, "Exec"},      {0x100, "Chown"},
                          {0x200, "Chgrp"},    {0x400, "Chmod"},      {0x800, "UTimes"},   {0x1000, "ACL"},
                          {0x300, "OwnGrp"},   {0x83, "Update"},      {0x1D83, "Control"}, {0x2000, "Kill"},
                          {0x4000, "Connect"}, {0x10000, "Password"}, {0x8000, "Rename"}};

// The reason code is the index, so the order is fixed, and the bound of 8 in
// interpret_GetWatchdogReason must follow the number of texts.
const char* const kWatchdogReasons[] = {"Error while checking file",
                                        "File information changed on file system",
                                        "AIX extended information changed",
                                        "AIX ACL changed for file",
                                        "CRC of file changed",
                                        "Unable to get stat information for file",
                                        "Snefru signature of file changed",
                                        "MD5 signature of file changed"};

const char kAddUser[] = "Add user", kAddGroup[] = "Add group", kAddRes[] = "Add resource",
           kModUser[] = "Modify user", kModGroup[] = "Modify group", kModMember[] = "Modify group membership",
           kModRes[] = "Modify resource", kModAccess[] = "Modify resource access", kRmUser[] = "Remove user",
           kRmGroup[] = "Remove group", kRmRes[] = "Remove resource", kSetOpt[] = "Set options",
           kEdUser[] = "Add/Modify user", kEdGroup[] = "Add/Modify group", kEdRes[] = "Add/Modify resource";

struct Command {
    const char* word;
    const char* label;
};
// Searched in order: the first word that begins the command text names it.
const Command kCommands[] = {
    {"nu", kAddUser},        {"newusr", kAddUser},   {"ng", kAddGroup},      {"newgrp", kAddGroup},
    {"newres", kAddRes},     {"nr", kAddRes},        {"newfile", kAddRes},   {"nf", kAddRes},
    {"cu", kModUser},        {"chusr", kModUser},    {"cg", kModGroup},      {"chgrp", kModGroup},
    {"join", kModMember},    {"j", kModMember},      {"chres", kModRes},     {"cr", kModRes},
    {"chfile", kModRes},     {"cf", kModRes},        {"password", kModUser}, {"auth", kModAccess},
    {"ru", kRmUser},         {"rmusr", kRmUser},     {"rg", kRmGroup},       {"rmgrp", kRmGroup},
    {"rmres", kRmRes},       {"rr", kRmRes},         {"rmfile", kRmRes},     {"rf", kRmRes},
    {"setoptions", kSetOpt}, {"so", kSetOpt},        {"setr", kSetOpt},      {"adduser", kAddUser},
    {"au", kAddUser},        {"editusr", kEdUser},   {"eu", kEdUser},        {"editgrp", kEdGroup},
    {"eg", kEdGroup},        {"editres", kEdRes},    {"er", kEdRes},         {"editfile", kEdRes},
    {"ef", kEdRes},          {"addfile", kAddRes},   {"af", kAddRes},        {"addgroup", kAddGroup},
    {"ag", kAddGroup},       {"addsd", kAddRes},     {"adds", kAddRes},      {"adduser", kAddUser},
    {"au", kAddUser},        {"altdsd", kModRes},    {"altfile", kModRes},   {"altgroup", kModGroup},
    {"alg", kModGroup},      {"altuser", kModUser},  {"alu", kModUser},      {"connect", kModMember},
    {"co", kModMember},      {"deldsd", kRmRes},     {"deld", kRmRes},       {"delfile", kRmRes},
    {"delf", kRmRes},        {"delgroup", kRmGroup}, {"delg", kRmGroup},     {"deluser", kRmUser},
    {"du", kRmUser},         {"password", kModUser}, {"pw", kModUser},       {"permit", kModAccess},
    {"pe", kModAccess},      {"ralter", kModRes},    {"ra", kModRes},        {"rdefine", kAddRes},
    {"rdef", kAddRes},       {"rdelete", kRmRes},    {"rdel", kRmRes},       {"remove", kModMember},
    {"setropts", kSetOpt},   {"setr", kSetOpt},
};
static_assert(sizeof kCommands / sizeof kCommands[0] == 78, "78 command words");

// A name stored in the record wins; otherwise the uid is looked up in the user database of the
// machine doing the reading, as it is now. An unknown uid gives an empty string.
std::string userName(std::string_view name, int32_t uid) {
    if (!name.empty())
        return std::string(name);
    struct passwd pw, *found = nullptr;
    char buf[4096];
    // getpwuid_r returns 0 for a missing user as well and then leaves found null, so both are
    // tested. The name points into buf and must be copied before returning.
    if (getpwuid_r(static_cast<uid_t>(uid), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return "";
}

// Uses the local time zone of the reading process and drops the seconds.
void dateTime(int32_t t, std::string* date, std::string* hm) {
    time_t tt = t;
    struct tm tmv;
    // Gives the fields defined values should localtime_r fail; the day then prints as 00 and the
    // year as 1900.
    std::memset(&tmv, 0, sizeof tmv);
    localtime_r(&tt, &tmv);
    char b[64];
    std::snprintf(b, sizeof b, "%02d %s %4d", tmv.tm_mday, MonthNames[tmv.tm_mon % 12], tmv.tm_year + 1900);
    *date = b;
    std::snprintf(b, sizeof b, "%02d:%02d", tmv.tm_hour, tmv.tm_min);
    *hm = b;
}

std::string stageText(int32_t stage) {
    char b[2048];
    // Zero means that a text was found; otherwise the bare number is shown, so stage 57 becomes
    // "Stage code 57" with a line break.
    if (msgmgr_GetText(0x10000, stage, sizeof b, b) == 0)
        return b;
    std::snprintf(b, sizeof b, "Stage code %d\n", stage);
    return b;
}

std::string hostName(const unsigned char addr[4], int32_t family) {
    char dotted[16];
    std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", addr[0], addr[1], addr[2], addr[3]);
    if (family != AF_INET)
        return dotted;
    struct sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    std::memcpy(&sa.sin_addr, addr, 4);
    char name[NI_MAXHOST];
    // NI_NAMEREQD makes an address without a name fail here, so the dotted form built above is
    // used. The lookup may ask a name server and so can take time.
    if (getnameinfo(reinterpret_cast<struct sockaddr*>(&sa), sizeof sa, name, sizeof name, nullptr, 0,
                    NI_NAMEREQD) == 0)
        return name;
    return dotted;
}

std::string serviceName(int32_t port) {
    struct servent se, *found = nullptr;
    char buf[1024];
    // The services database is searched by port in network byte order, hence htons; the fallback
    // prints the number in host order.
    if (getservbyport_r(htons(static_cast<uint16_t>(port)), "tcp", &se, buf, sizeof buf, &found) == 0 &&
        found && found->s_name)
        return found->s_name;
    return std::to_string(port);
}

std::string idText(int32_t id) {
    char b[32];
    std::snprintf(b, sizeof b, "%li", static_cast<long>(id));
    return b;
}

// Names the event, while interpret_GetSuccssFailure words the outcome from the same letter: 'P'
// gives "Login event" with "Successful", and 'O' gives "Logout event" with "Logout".
const char* loginEvent(int letter) {
    switch (letter) {
    case 'A':
        return "Password attempt";
    case 'E':
        return "Login account enabled";
    case 'I':
        return "Login account disable";
    case 'O':
        return "Logout event";
    default:
        return "Login event";
    }
}

// Fills the values of one kind; returns its labels and their count.
int interpretKind(int kind, const LOGMGR_RECORD& h, const AUDIT_DATA& d, const char* const** labels) {
    // Each case must fill as many entries as it returns, in label order; the user trace is the one
    // exception.
    std::string* v = gVals.v;
    int32_t time = h.time;
    switch (kind) {
    case AUDIT_LOGIN:
        *labels = kLogin;
        v[0] = loginEvent(h.letter);
        v[1] = interpret_GetSuccssFailure(h.letter);
        v[2] = userName(d.Text(LoginUser, Room), d.Int(LoginUid));
        v[3] = d.Text(LoginTerminal, Room);
        v[4] = d.Tail(LoginProgram);
        dateTime(time, &v[5], &v[6]);
        v[7] = stageText(d.Int(LoginStage));
        return 8;
    case AUDIT_GENRES:
        *labels = kGenres;
        v[0] = "Resource Access";
        v[1] = interpret_GetSuccssFailure(h.letter);
        v[2] = d.Text(ResClass, Room);
        v[3] = d.Text(ResObject, Room);
        v[4] = interpret_PrintAccess(static_cast<uint32_t>(d.Int(ResAccess)));
        v[5] = userName(d.Text(ResUser, Room), d.Int(ResUid));
        v[6] = d.Tail(ResTerminal);
        v[7] = d.Text(ResProgram, Room);
        dateTime(time, &v[8], &v[9]);
        v[10] = stageText(d.Int(ResStage));
        return 11;
    case AUDIT_WATCHDOG:
        *labels = kWatchdog;
        v[0] = "Untrust message";
        v[1] = d.Text(WdClass, WdClassRoom);
        v[2] = d.Text(WdFile, WdFileRoom);
        dateTime(time, &v[3], &v[4]);
        v[5] = interpret_GetWatchdogReason(d.Int(WdReason));
        return 6;
    case AUDIT_INET: {
        *labels = kInet;
        unsigned char addr[4] = {};
        // With fewer than four bytes of data the address stays 0.0.0.0.
        if (d.n >= 4)
            std::memcpy(addr, d.p, 4);
        v[0] = "Incoming network connection";
        v[1] = interpret_GetSuccssFailure(h.letter);
        v[2] = hostName(addr, d.Int(InetFamily));
        v[3] = serviceName(d.Int(InetPort));
        v[4] = d.Text(InetProgram, Room);
        dateTime(time, &v[5], &v[6]);
        v[7] = stageText(d.Int(InetStage));
        return 8;
    }
    case AUDIT_ADMIN: {
        *labels = kAdmin;
        // Copied into a string first because the lookup needs null-terminated text; the same text
        // is also shown in full as the last value.
        std::string command(d.Tail(AdmCommand));
        v[0] = "Security database administration";
        v[1] = interpret_GetAdminCommand(command.c_str());
        v[2] = interpret_GetSuccssFailure(h.letter);
        v[3] = d.Text(AdmUser, Room);
        v[4] = d.Text(AdmClass, AdmClassRoom);
        v[5] = d.Text(AdmObject, Room);
        v[6] = d.Text(AdmTerminal, AdmTerminalRoom);
        dateTime(time, &v[7], &v[8]);
        v[9] = stageText(d.Int(AdmStage));
        v[10] = command;
        return 11;
    }
    case AUDIT_DOWN:
        *labels = kDown;
        v[0] = "Daemon shutdown";
        // No uid is read for this kind; -1 only matters when the stored name is empty.
        v[1] = userName(d.Text(DownUser, Room), -1);
        v[2] = d.Text(DownDaemon, DownDaemonRoom);
        dateTime(time, &v[3], &v[4]);
        v[5] = stageText(d.Int(DownStage));
        return 6;
    case AUDIT_START:
        *labels = kStart;
        v[0] = "Daemon start";
        v[1] = d.Tail(0);
        dateTime(time, &v[2], &v[3]);
        return 4;
    case AUDIT_USER:
        *labels = kUser;
        v[0] = "Trace message on a user";
        // The empty name forces a lookup by uid, so this value and the next come from the same
        // field, once as a name and once as a number.
        v[1] = userName("", d.Int(TrLoginUid));
        v[2] = idText(d.Int(TrLoginUid));
        v[3] = idText(d.Int(TrRealUid));
        v[4] = idText(d.Int(TrEffUid));
        dateTime(time, &v[5], &v[6]);
        v[7] = stageText(d.Int(TrStage));
        return 9; // the trace information has no value here
    default:
        // Zero labels mark an unknown kind, which auditlog_InterpretRecord turns into null.
        return 0;
    }
}

} // namespace

// A letter not listed here reads as "Denied".
const char* interpret_GetSuccssFailure(int letter) {
    switch (letter) {
    case 'A':
        return "Password attempt";
    case 'E':
        return "Login enabled";
    case 'F':
        return "Failed";
    case 'I':
        return "Login disabled";
    case 'O':
        return "Logout";
    case 'P':
    case 'S':
        return "Successful";
    default:
        return "Denied";
    }
}

const char* interpret_PrintAccess(uint32_t access) {
    // The whole mask must match: 0x83 gives "Update", but 0x3 has no entry and gives an empty
    // string, not a list of its bits.
    for (const Access& a : kAccess)
        if (a.value == access)
            return a.name;
    return "";
}

const char* interpret_GetWatchdogReason(int reason) {
    if (reason >= 0 && reason < 8)
        return kWatchdogReasons[reason];
    return "Unknown reason";
}

const char* interpret_GetAdminCommand(const char* command) {
    // A table word only has to begin the command, so order decides between overlapping words:
    // "auth" has to stand before "au", or its commands would be labelled "Add user". The
    // comparison is case-sensitive, and a leading blank leads to the general label.
    for (const Command& c : kCommands)
        if (std::strncmp(command, c.word, std::strlen(c.word)) == 0)
            return c.label;
    return "Administrative command";
}

const AUDIT_PAIR* auditlog_InterpretRecord(const LOGMGR_RECORD& h, const AUDIT_DATA& whole) {
    int kind = h.kind;
    AUDIT_DATA d = whole;
    bool notify = false;
    // The higher range is tested first because its kinds would also pass the test for 1023. At
    // most one prefix is removed, and after that the field offsets count from the start of the
    // record proper.
    if (kind > 2047) {
        notify = true;
        // Kept apart from the v array, so the clearing loop below does not erase it.
        gVals.notify = std::string(whole.Text(0, NotifyPrefix));
        kind -= AUDIT_NOTIFY;
        d = whole.From(NotifyPrefix);
    } else if (kind > 1023) {
        kind -= AUDIT_COLLECTED;
        d = whole.From(CollectedPrefix);
    }
    const char* const* labels = nullptr;
    // From here on the pairs of an earlier call no longer show their values, even if this call
    // ends up returning null.
    for (std::string& s : gVals.v)
        s.clear();
    int n = interpretKind(kind, h, d, &labels);
    if (n == 0)
        return nullptr;
    for (int i = 0; i < n; ++i) {
        gPairs[i].label = labels[i];
        // The pointers are taken once all strings are filled, since a later assignment could move
        // their text. A null value means that the kind supplies none, while an empty string is a
        // value that came out blank.
        gPairs[i].value = (kind == AUDIT_USER && i == 8) ? nullptr : gVals.v[i].c_str();
    }
    // The notify pair follows the last value: with n = 11 it takes index 11 and the null pair
    // index 12. Without it both places are null.
    gPairs[n] = notify ? AUDIT_PAIR{"Notify", gVals.notify.c_str()} : AUDIT_PAIR{nullptr, nullptr};
    gPairs[n + 1] = AUDIT_PAIR{nullptr, nullptr};
    return gPairs;
}

// Null covers a failed read, a lock that stayed, data that is too large and an unknown kind alike;
// the caller cannot tell them apart from the result.
const AUDIT_PAIR* auditlog_ReadAndInterpretRecord(LOGMGR_HANDLE* h, int64_t* pos, void*) {
    LOGMGR_RECORD r{};
    int rc = logmgr_ReadRecord(h, pos, &r);
    // Only a lock error is retried, up to 100 times after the first read; any other result ends
    // the loop at once.
    for (int retry = 0; rc == LOGMGR_E_LOCK && retry < 100; ++retry) {
        auditlog_Sleep(2);
        rc = logmgr_ReadRecord(h, pos, &r);
    }
    if (rc != 0) {
        // The record starts out zeroed and is released on this path too, so a failed read is
        // handled like a good one.
        logmgr_FreeRecordData(&r);
        return nullptr;
    }
    const AUDIT_PAIR* out = nullptr;
    if (r.size < AUDITLOG_MAX_STORED) {
        size_t n = rle_ExpandBuffBounded(r.data, r.size, gData, sizeof gData);
        // A count above the buffer size is treated as a failure, so the interpreter is not given a
        // length that reaches past gData.
        if (n <= sizeof gData) {
            AUDIT_DATA whole;
            whole.p = gData;
            whole.n = n;
            out = auditlog_InterpretRecord(r, whole);
        }
    }
    // The raw data can go now because the pairs point into the value strings and not into the
    // record.
    logmgr_FreeRecordData(&r);
    return out;
}

const AUDIT_PAIR* auditlog_Interpret(int64_t* pos) {
    return auditlog_ReadAndInterpretRecord(&lfLogAudit, pos, nullptr);
}
