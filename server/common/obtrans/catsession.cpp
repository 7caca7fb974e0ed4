#include "catsession.h"

CAT_DEFINE(PClassMap, PIdentifiedObject)
CAT_TRANSPORT(PClassMap)
CAT_DEFINE(PAnswerClassMap, PAnswer)
CAT_TRANSPORT(PAnswerClassMap)
CAT_DEFINE(PAnswerInitConnection, PAnswer)
CAT_TRANSPORT(PAnswerInitConnection)
CAT_DEFINE(PAnswerLogin, PAnswer)
CAT_TRANSPORT(PAnswerLogin)
CAT_DEFINE(PCmdListClasses, PCommand)
CAT_TRANSPORT(PCmdListClasses)
CAT_DEFINE(PCmdInitConnection, PCommand)
CAT_TRANSPORT(PCmdInitConnection)
CAT_DEFINE(PCmdLogin, PCommand)
CAT_TRANSPORT(PCmdLogin)
CAT_DEFINE(PCmdLogout, PCommand)
CAT_TRANSPORT(PCmdLogout)
CAT_DEFINE(PCmdMapClass, PCommand)
CAT_TRANSPORT(PCmdMapClass)

void PClassMapEntry::Serialize(PTransportStream& s)
{
    CatIO(s, m_name);
    CatIO(s, m_value);
}

void PClassMap::Serialize(PTransportStream& s)
{
    CatIOList(s, m_entries);
    CatIO(s, m_mapValue);
}

int PClassMap::IsCompatible(PClassMap&)
{
    return 0;
}

void PAnswerClassMap::Serialize(PTransportStream& s)
{
    PAnswer::Serialize(s);
    CatIOEmbedded(s, m_classMap);
}

void PAnswerInitConnection::Serialize(PTransportStream& s)
{
    PAnswer::Serialize(s);
    CatIO(s, m_version);
}

void PAnswerLogin::Serialize(PTransportStream& s)
{
    PAnswer::Serialize(s);
    CatIO(s, m_serverRelease);
    CatIO(s, m_agentVersion);
    CatIO(s, m_userMode);
}

void PCmdInitConnection::Serialize(PTransportStream& s)
{
    CatIO(s, m_version);
}

// The client's protocol number is not looked at: every connection start is
// answered with version 1.
PAnswer* PCmdInitConnection::Execute()
{
    return new PAnswerInitConnection;
}

void PCmdLogin::Serialize(PTransportStream& s)
{
    CatIO(s, m_userName);
    CatIO(s, m_password);
    CatIO(s, m_agentUser);
    CatIO(s, m_extraText);
}

void PCmdMapClass::Serialize(PTransportStream& s)
{
    CatIO(s, m_mapName);
    CatIOEmbedded(s, m_classMap);
}
