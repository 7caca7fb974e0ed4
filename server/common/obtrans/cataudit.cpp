#include "cataudit.h"

#include <initializer_list>

CAT_DEFINE(PAnswerAuditSet, PAnswer)
CAT_TRANSPORT(PAnswerAuditSet)
CAT_DEFINE(PCmdGetAuditRecords, PCommand)
CAT_TRANSPORT(PCmdGetAuditRecords)

// The two summer-time rules travel as eight single bytes, the end rule first.
void PCmdGetAuditRecords::Serialize(PTransportStream& s)
{
    CatIO(s, m_maxRecords);
    CatIO(s, m_flags);
    CatIO(s, m_zoneOffset);
    CatIO(s, m_summerOffset);
    for (PAuditTimeRule* r : {&m_summerEnd, &m_summerStart}) {
        CatIO(s, r->month);
        CatIO(s, r->weekday);
        CatIO(s, r->week);
        CatIO(s, r->hour);
    }
    CatIO(s, m_fromDay);
    CatIO(s, m_toDay);
    CatIO(s, m_windowStart);
    CatIO(s, m_windowEnd);
    CatIO(s, m_classPattern);
    CatIO(s, m_objectPattern);
    CatIO(s, m_userPattern);
    CatIO(s, m_terminalPattern);
    CatIO(s, m_programPattern);
    CatIO(s, m_resultMask);
    CatIO(s, m_accessMask);
    CatIO(s, m_reservedText);
}

void PAuditRecord::Serialize(PTransportStream& s)
{
    CatIO(s, m_time);
    CatIO(s, m_result);
    CatIO(s, m_access);
    CatIO(s, m_class);
    CatIO(s, m_object);
    CatIO(s, m_user);
    CatIO(s, m_terminal);
    CatIO(s, m_program);
    CatIO(s, m_stage);
    CatIO(s, m_reason);
    CatIO(s, m_detail);
}

void PAnswerAuditSet::Serialize(PTransportStream& s)
{
    PAnswer::Serialize(s);
    CatIO(s, m_dropped);
    CatIOList(s, m_records);
}
