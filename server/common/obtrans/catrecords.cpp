/*
 * Transfers the small embedded records and tells whether each restriction, accessor or
 * notification holds a value, by comparing with the defaults.
 */
#include "catrecords.h"

void DayTimeRestrict::Serialize(PTransportStream& s) {
    s.Xfer(m_days);
    s.Xfer(m_start);
    s.Xfer(m_end);
}

int DayTimeRestrict::IsSet() const {
    // All three parts are needed: days 0x7C with a start of -1 still counts as not set.
    return (m_days != 0xFFFFFFFFu && m_start != -1 && m_end != -1) ? 1 : 0;
}

void PAccessor::Serialize(PTransportStream& s) {
    s.Xfer(m_type);
    s.Xfer(m_name);
}

int PAccessor::IsSet() const {
    return m_type != ug_NOTSET ? 1 : 0;
}

void PNotification::Serialize(PTransportStream& s) {
    s.Xfer(m_notify);
    s.Xfer(m_warning);
}

int PNotification::IsSet() const {
    // Only the warning flag decides; 0 (off) counts as set.
    return m_warning != -1 ? 1 : 0;
}

void PClassInfo::Serialize(PTransportStream& s) {
    s.Xfer(m_name);
    s.Xfer(m_defaultObject);
}
