#include "catrecords.h"

void DayTimeRestrict::Serialize(PTransportStream& s)
{
    CatIO(s, m_days);
    CatIO(s, m_start);
    CatIO(s, m_end);
}

int DayTimeRestrict::IsSet() const
{
    return (m_days != 0xFFFFFFFFu && m_start != -1 && m_end != -1) ? 1 : 0;
}

void PAccessor::Serialize(PTransportStream& s)
{
    CatIO(s, m_type);
    CatIO(s, m_name);
}

int PAccessor::IsSet() const
{
    return m_type != ug_NOTSET ? 1 : 0;
}

void PNotification::Serialize(PTransportStream& s)
{
    CatIO(s, m_notify);
    CatIO(s, m_warning);
}

int PNotification::IsSet() const
{
    return m_warning != -1 ? 1 : 0;
}

void PClassInfo::Serialize(PTransportStream& s)
{
    CatIO(s, m_name);
    CatIO(s, m_defaultObject);
}
