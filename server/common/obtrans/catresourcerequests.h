// The generic requests on objects of the product's database: list, read,
// create or change, delete, and the answer that carries one object.
#ifndef VESK_CATRESCMDS_H
#define VESK_CATRESCMDS_H

#include "cattxobject.h"

class PCmdListResources : public PCommand {
    P_DECLARE_TYPE(PCmdListResources)
public:
    PString m_className;

    void Serialize(PTransportStream& s) override;
    PAnswer* Execute() override;
};

class PCmdGetResource : public PCommand {
    P_DECLARE_TYPE(PCmdGetResource)
public:
    PString m_className;
    PString m_objectName;
    int8_t m_loginFlag = 0; // set only by the login's own read; never sent

    void Serialize(PTransportStream& s) override;
    PAnswer* Execute() override;
    // The class's "_default" object built from its UACC record; defined by
    // the executors.
    PAnswer* GetUacc();
};

// Owns both objects; must not be copied.
class PCmdChangeResource : public PCommand {
    P_DECLARE_TYPE(PCmdChangeResource)
public:
    PTxObject* m_pOld = nullptr; // null: create
    PTxObject* m_pNew = nullptr;

    PCmdChangeResource() = default;
    PCmdChangeResource(const PCmdChangeResource&);
    PCmdChangeResource& operator=(const PCmdChangeResource&);
    ~PCmdChangeResource() override;
    void Serialize(PTransportStream& s) override;
    PAnswer* Execute() override;
};

class PCmdDeleteResource : public PCommand {
    P_DECLARE_TYPE(PCmdDeleteResource)
public:
    PString m_className;
    PString m_objectName;

    void Serialize(PTransportStream& s) override;
    PAnswer* Execute() override;
};

// Owns its object; must not be copied.
class PAnswerResource : public PAnswer {
    P_DECLARE_TYPE(PAnswerResource)
public:
    PTxObject* m_pObject = nullptr;

    PAnswerResource() : PAnswer(0, 0, nullptr) {}
    PAnswerResource(const PAnswerResource&);
    PAnswerResource& operator=(const PAnswerResource&);
    ~PAnswerResource() override;
    void Serialize(PTransportStream& s) override;
};

#endif
