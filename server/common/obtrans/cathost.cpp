#include "cathost.h"

CAT_DEFINE(QvHostComm, PIdentifiedObject)
CAT_TRANSPORT(QvHostComm)
CAT_DEFINE(QvHostBasic, PIdentifiedObject)
CAT_TRANSPORT(QvHostBasic)
PTxObjectFactory<PTxConnect> txConnectFactory("CONNECT");
CAT_DEFINE(PTxConnect, PTxResource)
CAT_TRANSPORT(PTxConnect)
PTxObjectFactory<PTxGTerminal> txGTerminalFactory("GTERMINAL");
CAT_DEFINE(PTxGTerminal, PTxBasic)
CAT_TRANSPORT(PTxGTerminal)
PTxObjectFactory<PTxGHost> txGHostFactory("GHOST");
CAT_DEFINE(PTxGHost, PTxBasic)
CAT_TRANSPORT(PTxGHost)
PTxObjectFactory<PTxHost> txHostFactory("HOST");
CAT_DEFINE(PTxHost, PTxBasic)
CAT_TRANSPORT(PTxHost)
PTxObjectFactory<PTxHostNet> txHostNetFactory("HOSTNET");
CAT_DEFINE(PTxHostNet, PTxBasic)
CAT_TRANSPORT(PTxHostNet)
PTxObjectFactory<PTxHostNp> txHostNpFactory("HOSTNP");
CAT_DEFINE(PTxHostNp, PTxBasic)
CAT_TRANSPORT(PTxHostNp)
PTxObjectFactory<PTxTerminal> txTerminalFactory("TERMINAL");
CAT_DEFINE(PTxTerminal, PTxResource)
CAT_TRANSPORT(PTxTerminal)
PTxObjectFactory<PTxTCP> txTCPFactory("TCP");
CAT_DEFINE(PTxTCP, PTxCommon)
CAT_TRANSPORT(PTxTCP)
CAT_DEFINE(PTxUDP, PTxCommon)
CAT_TRANSPORT(PTxUDP)
CAT_DEFINE(PCmdAddMember, PCommand)
CAT_TRANSPORT(PCmdAddMember)
CAT_DEFINE(PCmdDeleteMember, PCommand)
CAT_TRANSPORT(PCmdDeleteMember)

void PInetAddr::Set(uint32_t addr)
{
    m_addr[0] = static_cast<uint8_t>(addr >> 24);
    m_addr[1] = static_cast<uint8_t>(addr >> 16);
    m_addr[2] = static_cast<uint8_t>(addr >> 8);
    m_addr[3] = static_cast<uint8_t>(addr);
}

// The text is never sent; a received address has an empty text.
void PInetAddr::Serialize(PTransportStream& s)
{
    for (uint8_t& b : m_addr)
        CatIO(s, b);
    if (CatReading(s))
        m_text = "";
}

void QvHostComm::Serialize(PTransportStream& s)
{
    CatIO(s, m_auditMode);
    CatIOEmbedded(s, m_dayTime);
    CatIO(s, m_warning);
    CatIO(s, m_untrust);
    CatIO(s, m_members);
    CatIOList(s, m_inetAclByName);
    CatIOList(s, m_inetAclByRange);
}

void QvHostBasic::Serialize(PTransportStream& s)
{
    CatIO(s, m_auditMode);
    CatIOEmbedded(s, m_dayTime);
    CatIO(s, m_warning);
    CatIOList(s, m_inetAclByName);
    CatIOList(s, m_inetAclByRange);
}

PTxObject* PTxConnect::Clone()
{
    return new PTxConnect(*this);
}

void PTxGTerminal::Serialize(PTransportStream& s)
{
    PTxBasic::Serialize(s);
    CatIO(s, m_defAccess);
    CatIO(s, m_auditMode);
    CatIO(s, m_members);
    CatIOList(s, m_acl);
}

PTxObject* PTxGTerminal::Clone()
{
    return new PTxGTerminal(*this);
}

void PTxGHost::Serialize(PTransportStream& s)
{
    PTxBasic::Serialize(s);
    CatIOEmbedded(s, m_hostComm);
}

PTxObject* PTxGHost::Clone()
{
    return new PTxGHost(*this);
}

void PTxHost::Serialize(PTransportStream& s)
{
    PTxBasic::Serialize(s);
    CatIOEmbedded(s, m_hostComm);
}

PTxObject* PTxHost::Clone()
{
    return new PTxHost(*this);
}

void PTxHostNet::Serialize(PTransportStream& s)
{
    PTxBasic::Serialize(s);
    CatIOEmbedded(s, m_hostBasic);
    CatIOEmbedded(s, m_match);
    CatIOEmbedded(s, m_mask);
}

PTxObject* PTxHostNet::Clone()
{
    return new PTxHostNet(*this);
}

void PTxHostNp::Serialize(PTransportStream& s)
{
    PTxBasic::Serialize(s);
    CatIOEmbedded(s, m_hostBasic);
}

PTxObject* PTxHostNp::Clone()
{
    return new PTxHostNp(*this);
}

void PTxTerminal::Serialize(PTransportStream& s)
{
    PTxResource::Serialize(s);
    CatIO(s, m_members);
}

PTxObject* PTxTerminal::Clone()
{
    return new PTxTerminal(*this);
}

PTxObject* PTxTCP::Clone()
{
    return new PTxTCP(*this);
}

PTxObject* PTxUDP::Clone()
{
    return new PTxUDP(*this);
}

void PCmdMemberBase::Serialize(PTransportStream& s)
{
    CatIO(s, m_className);
    CatIO(s, m_objectName);
    CatIO(s, m_member);
}
