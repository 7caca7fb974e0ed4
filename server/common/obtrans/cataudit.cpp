/*
 * Defines the wire order of the audit query, its records and its answer. Each Serialize serves
 * both directions, so reordering a line changes what is sent and what is expected alike.
 */
#include "cataudit.h"

#include <initializer_list>

P_IMPLEMENT_IDENTIFIED(PAnswerAuditSet, PAnswer)
P_IMPLEMENT_IDENTIFIED(PCmdGetAuditRecords, PCommand)

// The two summer-time rules travel as eight single bytes, the end rule first.
void PCmdGetAuditRecords::Serialize(PTransportStream& s) {
    s.Xfer(m_maxRecords);
    s.Xfer(m_flags);
    s.Xfer(m_zoneOffset);
    s.Xfer(m_summerOffset);
    // Pointers, so that reading fills the members themselves. An end rule of month 10, weekday 0,
    // week 5, hour 3 travels as 10, 0, 5, 3.
    for (PAuditTimeRule* r : {&m_summerEnd, &m_summerStart}) {
        s.Xfer(r->month);
        s.Xfer(r->weekday);
        s.Xfer(r->week);
        s.Xfer(r->hour);
    }
    // Filter values travel whatever m_flags says, which keeps the layout fixed.
    s.Xfer(m_fromDay);
    s.Xfer(m_toDay);
    s.Xfer(m_windowStart);
    s.Xfer(m_windowEnd);
    s.Xfer(m_classPattern);
    s.Xfer(m_objectPattern);
    s.Xfer(m_userPattern);
    s.Xfer(m_terminalPattern);
    s.Xfer(m_programPattern);
    s.Xfer(m_resultMask);
    s.Xfer(m_accessMask);
    s.Xfer(m_reservedText);
}

void PAuditRecord::Serialize(PTransportStream& s) {
    s.Xfer(m_time);
    s.Xfer(m_result);
    s.Xfer(m_access);
    s.Xfer(m_class);
    s.Xfer(m_object);
    s.Xfer(m_user);
    s.Xfer(m_terminal);
    s.Xfer(m_program);
    s.Xfer(m_stage);
    s.Xfer(m_reason);
    s.Xfer(m_detail);
}

void PAnswerAuditSet::Serialize(PTransportStream& s) {
    PAnswer::Serialize(s);
    s.Xfer(m_dropped);
    s.Xfer(m_records);
}
