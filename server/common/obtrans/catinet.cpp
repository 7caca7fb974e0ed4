#include "catinet.h"

CAT_DEFINE(PCmdChangeInetACLbyName, PCommand)
CAT_TRANSPORT(PCmdChangeInetACLbyName)
CAT_DEFINE(PCmdChangeInetACLbyRange, PCommand)
CAT_TRANSPORT(PCmdChangeInetACLbyRange)
CAT_DEFINE(PCmdDeleteInetACLbyName, PCommand)
CAT_TRANSPORT(PCmdDeleteInetACLbyName)
CAT_DEFINE(PCmdDeleteInetACLbyRange, PCommand)
CAT_TRANSPORT(PCmdDeleteInetACLbyRange)
CAT_DEFINE(PCmdListInetServices, PCommand)
CAT_TRANSPORT(PCmdListInetServices)
CAT_DEFINE(PAnswerListInetServices, PAnswer)
CAT_TRANSPORT(PAnswerListInetServices)

void PInetACLbyName::Serialize(PTransportStream& s)
{
    PAclBase::Serialize(s);
    CatIO(s, m_service);
}

PInetACLbyName* PInetACLbyName::Clone()
{
    return new PInetACLbyName(*this);
}

void PInetACLbyRange::Serialize(PTransportStream& s)
{
    PAclBase::Serialize(s);
    CatIO(s, m_min);
    CatIO(s, m_max);
}

PInetACLbyRange* PInetACLbyRange::Clone()
{
    return new PInetACLbyRange(*this);
}

void PInetService::Serialize(PTransportStream& s)
{
    CatIO(s, m_name);
}

PInetService* PInetService::Clone()
{
    return new PInetService(*this);
}

void PAnswerListInetServices::Serialize(PTransportStream& s)
{
    PAnswer::Serialize(s);
    CatIOList(s, m_services);
}
