// Fuzz target of the audit-log reader: the input is an audit log after its
// 64-byte file header. It is scanned with every selection on (names not
// resolved, so no look-up leaves the process), and walked record by record
// with the log-file reader; each record's data is decoded.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unistd.h>

#include "auditlog.h"
#include "logmgr.h"

namespace {
// Rewriting a file on a disk costs milliseconds; in memory, microseconds.
std::string fuzzDir() {
    return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
}
} // namespace

namespace {
volatile size_t sink;
void touch(std::string_view s) {
    sink = sink + s.size();
}
void touch(const AUDIT_DATA& d) {
    for (size_t off = 0; off < 1100; off += 4)
        sink = sink + static_cast<size_t>(d.Int(off));
    touch(d.Tail(0));
}
void noSleep(unsigned) {}
} // namespace

void auditlog_PrintLogin(const AUDIT_DATA& d, const LOGMGR_RECORD&) {
    touch(d);
}
void auditlog_PrintGenRes(const AUDIT_DATA& d, const LOGMGR_RECORD&, std::string_view u) {
    touch(d);
    touch(u);
}
void auditlog_PrintWatchdog(const AUDIT_DATA& d, const LOGMGR_RECORD&) {
    touch(d);
}
void auditlog_PrintInet(const AUDIT_DATA& d, const LOGMGR_RECORD&, const char* h, const char* s) {
    touch(d);
    touch(h);
    touch(s);
}
void auditlog_PrintAdmin(const AUDIT_DATA& d, const LOGMGR_RECORD&) {
    touch(d);
}
void auditlog_PrintDown(const AUDIT_DATA& d, const LOGMGR_RECORD&) {
    touch(d);
}
void auditlog_PrintStart(std::string_view t, const LOGMGR_RECORD&) {
    touch(t);
}
void auditlog_PrintUser(const AUDIT_DATA& d, const LOGMGR_RECORD&) {
    touch(d);
}
void auditlog_PrintIdent(const AUDIT_DATA& d) {
    touch(d);
}
void auditlog_PrintNotify(const AUDIT_DATA& d) {
    touch(d);
}
int auditlog_ClearText() {
    return 0;
}
void auditlog_printf(const char*, ...) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzzDir() + "/vesk_fuzz_audit_" + std::to_string(getpid()) + ".log";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    static const unsigned char header[64] = {};
    std::fwrite(header, 1, sizeof header, f);
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);

    auditlog_SetSleepForTests(noSleep);
    // The defaults once: they look for the ini file, which is not the target.
    static const tagVeskAuditListOptions defaults = [] {
        tagVeskAuditListOptions d;
        auditlog_SetDefaultOptions(0);
        auditlog_GetOptions(&d);
        return d;
    }();
    tagVeskAuditListOptions o = defaults;
    std::snprintf(o.logPath, sizeof o.logPath, "%s", path.c_str());
    o.loginUserMask = o.loginTerminalMask = o.resClassMask = o.resObjectMask = o.resUserMask = "*";
    o.inetHostMask = o.inetServiceMask = o.adminCommandMask = o.adminClassMask = "*";
    o.adminObjectMask = o.adminUserMask = "*";
    o.watchdog = o.daemon = o.userTrace = 1;
    o.resolveHosts = o.resolveServices = 0;
    o.dayFrom = 800; // the daily window's path too
    o.dayTo = 2000;
    auditlog_SetOptions(&o);
    if (auditlog_InitScan() == 0) {
        int64_t pos = 0;
        int text;
        for (int rc = 0; rc == 0 || rc == 1;)
            rc = auditlog_GetNextRecord(&pos, &text);
    }
    auditlog_EndScan();
    auditlog_KillCacheLists(0);

    LOGMGR_HANDLE h;
    if (logmgr_CreateHandle(&h, path.c_str(), nullptr, 0, 0, 0, 0) == 0) {
        if (logmgr_Open(&h, 0) == 0) {
            LOGMGR_RECORD r{};
            int64_t pos = 0;
            static unsigned char out[AUDITLOG_MAX_EXPANDED];
            while (logmgr_ReadRecord(&h, &pos, &r) == 0) {
                size_t n = rle_GetBuffSize(r.data, r.size);
                size_t m = rle_ExpandBuffBounded(r.data, r.size, out, sizeof out);
                if (n != m)
                    __builtin_trap();
            }
            logmgr_FreeRecordData(&r);
            logmgr_Close(&h);
        }
        logmgr_DestroyHandle(&h);
    }
    return 0;
}
