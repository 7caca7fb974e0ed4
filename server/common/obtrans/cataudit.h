// The audit query: its request with the filter settings, the records and
// the answer.
#ifndef VESK_CATAUDIT_H
#define VESK_CATAUDIT_H

#include "catdefs.h"

// A summer-time change rule: month (1-12), weekday (0 Sunday), week of the
// month (1-4, 5 the last) and hour.
struct PAuditTimeRule {
    uint8_t month = 0;
    uint8_t weekday = 0;
    uint8_t week = 0;
    uint8_t hour = 0;
};

class PCmdGetAuditRecords : public PCommand {
    P_DECLARE_TYPE(PCmdGetAuditRecords)
public:
    // Filter bits of m_flags.
    enum : uint32_t {
        AF_FROMDAY = 0x1,
        AF_TODAY = 0x2,
        AF_WINDOW = 0x4,
        AF_CLASS = 0x10,
        AF_OBJECT = 0x20,
        AF_USER = 0x40,
        AF_TERMINAL = 0x80,
        AF_PROGRAM = 0x100,
        AF_RESULT = 0x200,
        AF_ACCESS = 0x400
    };

    uint32_t m_maxRecords = 1000;
    uint32_t m_flags = AF_FROMDAY;
    int32_t m_zoneOffset = 0;
    int32_t m_summerOffset = 0;
    PAuditTimeRule m_summerEnd;
    PAuditTimeRule m_summerStart;
    uint32_t m_fromDay = 0xFFFFFFFEu; // -2
    uint32_t m_toDay = 0;
    uint32_t m_windowStart = 0;
    uint32_t m_windowEnd = 0;
    PString m_classPattern;
    PString m_objectPattern;
    PString m_userPattern;
    PString m_terminalPattern;
    PString m_programPattern;
    uint32_t m_resultMask = 0xFFFFFFFFu;
    uint32_t m_accessMask = 0xFFFFFFFFu;
    PString m_reservedText; // carried; never read

    void Serialize(PTransportStream& s) override;
    PAnswer* Execute() override;
};

// One audit-log record that passed the filter.
class PAuditRecord : public PTransportableObject {
public:
    uint32_t m_time = 0xFFFFFFFFu;
    int32_t m_result = -1;
    uint32_t m_access = 0xFFFFFFFFu;
    PString m_class;
    PString m_object;
    PString m_user;
    PString m_terminal;
    PString m_program;
    uint32_t m_stage = 0xFFFFFFFFu;
    uint32_t m_reason = 0xFFFFFFFFu;
    PString m_detail;

    void Serialize(PTransportStream& s) override;
};

class PAnswerAuditSet : public PAnswer {
    P_DECLARE_TYPE(PAnswerAuditSet)
public:
    uint32_t m_dropped = 0;
    PTypedObjectList<PAuditRecord> m_records;

    PAnswerAuditSet() : PAnswer(0, 0, nullptr) {}
    void Serialize(PTransportStream& s) override;
};

#endif
