// Network access rules of host-like objects and the list of the host's
// network services.
#ifndef VESK_CATINET_H
#define VESK_CATINET_H

#include "catacl.h"

// Access to one network service, by name (INETACL). Travels only anonymously.
class PInetACLbyName : public PAclBase {
public:
    PString m_service;

    void Serialize(PTransportStream& s) override;
    virtual PInetACLbyName* Clone();
};

// Access to a range of ports (INSERVRNGE). Travels only anonymously.
class PInetACLbyRange : public PAclBase {
public:
    int16_t m_min = -1;
    int16_t m_max = -1;

    void Serialize(PTransportStream& s) override;
    virtual PInetACLbyRange* Clone();
};

// One network service name of the server host.
class PInetService : public PTransportableObject {
public:
    PString m_name;

    void Serialize(PTransportStream& s) override;
    virtual PInetService* Clone();
};

// Fields shared by the four rule commands: the host-like object and the rule.
template <class Rule> class PCmdInetRuleBase : public PCommand {
public:
    PString m_className;
    PString m_objectName;
    Rule m_rule;

    void Serialize(PTransportStream& s) override {
        s.Xfer(m_className);
        s.Xfer(m_objectName);
        s.Xfer(m_rule);
    }
};

class PCmdChangeInetACLbyName : public PCmdInetRuleBase<PInetACLbyName> {
    P_DECLARE_TYPE(PCmdChangeInetACLbyName)
public:
    PAnswer* Execute() override;
};

class PCmdChangeInetACLbyRange : public PCmdInetRuleBase<PInetACLbyRange> {
    P_DECLARE_TYPE(PCmdChangeInetACLbyRange)
public:
    PAnswer* Execute() override;
};

class PCmdDeleteInetACLbyName : public PCmdInetRuleBase<PInetACLbyName> {
    P_DECLARE_TYPE(PCmdDeleteInetACLbyName)
public:
    PAnswer* Execute() override;
};

class PCmdDeleteInetACLbyRange : public PCmdInetRuleBase<PInetACLbyRange> {
    P_DECLARE_TYPE(PCmdDeleteInetACLbyRange)
public:
    PAnswer* Execute() override;
};

class PCmdListInetServices : public PCommand {
    P_DECLARE_TYPE(PCmdListInetServices)
public:
    PAnswer* Execute() override;
};

class PAnswerListInetServices : public PAnswer {
    P_DECLARE_TYPE(PAnswerListInetServices)
public:
    PTypedObjectList<PInetService> m_services;

    PAnswerListInetServices() : PAnswer(0, 0, nullptr) {}
    void Serialize(PTransportStream& s) override;
};

#endif
