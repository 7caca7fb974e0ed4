/*
 * Registers the host, network, terminal and TCP/UDP objects and defines how they travel. Host and
 * host group embed a QvHostComm, the two network classes a QvHostBasic, so a change to either
 * block alters the layout of both of its users. Serialize runs in both directions and its call
 * order is the wire order. PTxUDP gets an identity but no database-class factory.
 */
#include "cathost.h"

P_IMPLEMENT_IDENTIFIED(QvHostComm, PIdentifiedObject)
P_IMPLEMENT_IDENTIFIED(QvHostBasic, PIdentifiedObject)
PTxObjectFactory<PTxConnect> txConnectFactory("CONNECT");
P_IMPLEMENT_IDENTIFIED(PTxConnect, PTxResource)
PTxObjectFactory<PTxGTerminal> txGTerminalFactory("GTERMINAL");
P_IMPLEMENT_IDENTIFIED(PTxGTerminal, PTxBasic)
PTxObjectFactory<PTxGHost> txGHostFactory("GHOST");
P_IMPLEMENT_IDENTIFIED(PTxGHost, PTxBasic)
PTxObjectFactory<PTxHost> txHostFactory("HOST");
P_IMPLEMENT_IDENTIFIED(PTxHost, PTxBasic)
PTxObjectFactory<PTxHostNet> txHostNetFactory("HOSTNET");
P_IMPLEMENT_IDENTIFIED(PTxHostNet, PTxBasic)
PTxObjectFactory<PTxHostNp> txHostNpFactory("HOSTNP");
P_IMPLEMENT_IDENTIFIED(PTxHostNp, PTxBasic)
PTxObjectFactory<PTxTerminal> txTerminalFactory("TERMINAL");
P_IMPLEMENT_IDENTIFIED(PTxTerminal, PTxResource)
PTxObjectFactory<PTxTCP> txTCPFactory("TCP");
P_IMPLEMENT_IDENTIFIED(PTxTCP, PTxCommon)
P_IMPLEMENT_IDENTIFIED(PTxUDP, PTxCommon)
P_IMPLEMENT_IDENTIFIED(PCmdAddMember, PCommand)
P_IMPLEMENT_IDENTIFIED(PCmdDeleteMember, PCommand)

void PInetAddr::Set(uint32_t addr) {
    // Stores the top byte first: 0x0A0B0C0D becomes 10, 11, 12, 13. m_text is left alone, so
    // MakeAddrString has to run again after a Set.
    m_addr[0] = static_cast<uint8_t>(addr >> 24);
    m_addr[1] = static_cast<uint8_t>(addr >> 16);
    m_addr[2] = static_cast<uint8_t>(addr >> 8);
    m_addr[3] = static_cast<uint8_t>(addr);
}

// The text is never sent; a received address has an empty text.
void PInetAddr::Serialize(PTransportStream& s) {
    // Sending single bytes keeps the order independent of the host's endianness.
    for (uint8_t& b : m_addr)
        s.Xfer(b);
    // When reading into a used object, the old text would no longer match the new bytes. When
    // writing, the text stays as it is.
    if (s.IsExtracting())
        m_text = "";
}

void QvHostComm::Serialize(PTransportStream& s) {
    s.Xfer(m_auditMode);
    s.Xfer(m_dayTime);
    s.Xfer(m_warning);
    s.Xfer(m_untrust);
    s.Xfer(m_members);
    s.Xfer(m_inetAclByName);
    s.Xfer(m_inetAclByRange);
}

// Shorter than the QvHostComm layout: there is no untrust flag and no member list, so the two
// blocks cannot be read in place of each other.
void QvHostBasic::Serialize(PTransportStream& s) {
    s.Xfer(m_auditMode);
    s.Xfer(m_dayTime);
    s.Xfer(m_warning);
    s.Xfer(m_inetAclByName);
    s.Xfer(m_inetAclByRange);
}

PTxObject* PTxConnect::Clone() {
    return new PTxConnect(*this);
}

void PTxGTerminal::Serialize(PTransportStream& s) {
    // The base here is PTxBasic, and default access, audit mode and access list are transferred as
    // this class's own fields after it.
    PTxBasic::Serialize(s);
    s.Xfer(m_defAccess);
    s.Xfer(m_auditMode);
    s.Xfer(m_members);
    s.Xfer(m_acl);
}

PTxObject* PTxGTerminal::Clone() {
    return new PTxGTerminal(*this);
}

void PTxGHost::Serialize(PTransportStream& s) {
    PTxBasic::Serialize(s);
    s.Xfer(m_hostComm);
}

PTxObject* PTxGHost::Clone() {
    return new PTxGHost(*this);
}

void PTxHost::Serialize(PTransportStream& s) {
    PTxBasic::Serialize(s);
    s.Xfer(m_hostComm);
}

PTxObject* PTxHost::Clone() {
    return new PTxHost(*this);
}

void PTxHostNet::Serialize(PTransportStream& s) {
    PTxBasic::Serialize(s);
    // The access block goes before the address pair, and match goes before mask; both addresses
    // have the same type, so a swap would go unnoticed on reading.
    s.Xfer(m_hostBasic);
    s.Xfer(m_match);
    s.Xfer(m_mask);
}

PTxObject* PTxHostNet::Clone() {
    return new PTxHostNet(*this);
}

void PTxHostNp::Serialize(PTransportStream& s) {
    PTxBasic::Serialize(s);
    s.Xfer(m_hostBasic);
}

PTxObject* PTxHostNp::Clone() {
    return new PTxHostNp(*this);
}

void PTxTerminal::Serialize(PTransportStream& s) {
    PTxResource::Serialize(s);
    s.Xfer(m_members);
}

PTxObject* PTxTerminal::Clone() {
    return new PTxTerminal(*this);
}

PTxObject* PTxTCP::Clone() {
    return new PTxTCP(*this);
}

PTxObject* PTxUDP::Clone() {
    return new PTxUDP(*this);
}

// Both member commands inherit this layout unchanged; only their registered identity tells adding
// from deleting.
void PCmdMemberBase::Serialize(PTransportStream& s) {
    s.Xfer(m_className);
    s.Xfer(m_objectName);
    s.Xfer(m_member);
}
