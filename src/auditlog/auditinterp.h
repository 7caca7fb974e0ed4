// Audit record interpretation: one audit record as display text, a list of
// {label, value} pairs ("Event type", "Status", "User name", "Date", "Time",
// ...) for a viewer that shows records one at a time. The server's own audit
// query does not use it.
//
//     int64_t pos = 0;
//     const AUDIT_PAIR *p = auditlog_Interpret(&pos);   // after auditlog_InitScan
//     for (; p && p->label; ++p) show(p->label, p->value ? p->value : "");
//
// The array ends with a pair whose label is null; a notification record has
// one more pair, "Notify", before that end. Values stay valid until the next
// record is interpreted (process-wide storage).
#pragma once

#include <cstdint>

#include "auditlog.h"

struct AUDIT_PAIR {
    const char* label;
    const char* value;
};

// Reads the record at *pos (a lock is retried every 2 seconds, 100 times),
// decodes and interprets it; null on a read error or an unknown kind.
const AUDIT_PAIR* auditlog_ReadAndInterpretRecord(LOGMGR_HANDLE* h, int64_t* pos, void* unused);
// The same on the scanner's log handle.
const AUDIT_PAIR* auditlog_Interpret(int64_t* pos);
// The pairs of one record and its decoded data (prefix included).
const AUDIT_PAIR* auditlog_InterpretRecord(const LOGMGR_RECORD& h, const AUDIT_DATA& whole);

// Value helpers.
const char* interpret_GetSuccssFailure(int letter);
const char* interpret_PrintAccess(uint32_t access);
const char* interpret_GetWatchdogReason(int reason);
const char* interpret_GetAdminCommand(const char* command);
