/*
 * Transfers the session messages and answers the start of a connection. One Serialize both reads
 * and writes, so reordering its lines changes the protocol for both ends. Answers transfer the
 * PAnswer part before their own fields, while commands begin directly with theirs.
 */
#include "catsession.h"

P_IMPLEMENT_IDENTIFIED(PClassMap, PIdentifiedObject)
P_IMPLEMENT_IDENTIFIED(PAnswerClassMap, PAnswer)
P_IMPLEMENT_IDENTIFIED(PAnswerInitConnection, PAnswer)
P_IMPLEMENT_IDENTIFIED(PAnswerLogin, PAnswer)
P_IMPLEMENT_IDENTIFIED(PCmdListClasses, PCommand)
P_IMPLEMENT_IDENTIFIED(PCmdInitConnection, PCommand)
P_IMPLEMENT_IDENTIFIED(PCmdLogin, PCommand)
P_IMPLEMENT_IDENTIFIED(PCmdLogout, PCommand)
P_IMPLEMENT_IDENTIFIED(PCmdMapClass, PCommand)

void PClassMapEntry::Serialize(PTransportStream& s) {
    s.Xfer(m_name);
    s.Xfer(m_value);
}

void PClassMap::Serialize(PTransportStream& s) {
    s.Xfer(m_entries);
    s.Xfer(m_mapValue);
}

int PClassMap::IsCompatible(PClassMap&) {
    return 0;
}

void PAnswerClassMap::Serialize(PTransportStream& s) {
    PAnswer::Serialize(s);
    s.Xfer(m_classMap);
}

void PAnswerInitConnection::Serialize(PTransportStream& s) {
    PAnswer::Serialize(s);
    s.Xfer(m_version);
}

void PAnswerLogin::Serialize(PTransportStream& s) {
    PAnswer::Serialize(s);
    s.Xfer(m_serverRelease);
    s.Xfer(m_agentVersion);
    s.Xfer(m_userMode);
}

void PCmdInitConnection::Serialize(PTransportStream& s) {
    s.Xfer(m_version);
}

// The client's protocol number is not looked at: every connection start is
// answered with version 1.
PAnswer* PCmdInitConnection::Execute() {
    // The version sent back is the member initializer of PAnswerInitConnection, so the answered
    // number is changed there and not here.
    return new PAnswerInitConnection;
}

void PCmdLogin::Serialize(PTransportStream& s) {
    s.Xfer(m_userName);
    s.Xfer(m_password);
    s.Xfer(m_agentUser);
    // Nothing uses this text, but it has to be taken off the stream, or whatever follows would be
    // read from the wrong position.
    s.Xfer(m_extraText);
}

void PCmdMapClass::Serialize(PTransportStream& s) {
    s.Xfer(m_mapName);
    s.Xfer(m_classMap);
}
