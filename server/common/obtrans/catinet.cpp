/*
 * Defines the transfer and copying of network access rules and service names, and registers the
 * commands and answer that use them. A rule sends its PAclBase part before the service name or the
 * port range. The four rule commands get their Serialize from the PCmdInetRuleBase template, so
 * changing a rule's layout changes its change and delete commands too.
 */
#include "catinet.h"

P_IMPLEMENT_IDENTIFIED(PCmdChangeInetACLbyName, PCommand)
P_IMPLEMENT_IDENTIFIED(PCmdChangeInetACLbyRange, PCommand)
P_IMPLEMENT_IDENTIFIED(PCmdDeleteInetACLbyName, PCommand)
P_IMPLEMENT_IDENTIFIED(PCmdDeleteInetACLbyRange, PCommand)
P_IMPLEMENT_IDENTIFIED(PCmdListInetServices, PCommand)
P_IMPLEMENT_IDENTIFIED(PAnswerListInetServices, PAnswer)

void PInetACLbyName::Serialize(PTransportStream& s) {
    PAclBase::Serialize(s);
    s.Xfer(m_service);
}

PInetACLbyName* PInetACLbyName::Clone() {
    return new PInetACLbyName(*this);
}

void PInetACLbyRange::Serialize(PTransportStream& s) {
    PAclBase::Serialize(s);
    s.Xfer(m_min);
    s.Xfer(m_max);
}

// Returns the concrete rule type, so callers need no cast; the new object is theirs to delete.
PInetACLbyRange* PInetACLbyRange::Clone() {
    return new PInetACLbyRange(*this);
}

void PInetService::Serialize(PTransportStream& s) {
    s.Xfer(m_name);
}

PInetService* PInetService::Clone() {
    return new PInetService(*this);
}

void PAnswerListInetServices::Serialize(PTransportStream& s) {
    PAnswer::Serialize(s);
    s.Xfer(m_services);
}
