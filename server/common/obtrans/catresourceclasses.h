// Database classes that carry no more than the shared blocks and a few
// fields: user-defined classes, categories, administrators, sudo and sudo
// groups, surrogates and the default-access records.
#ifndef VESK_CATTXSIMPLE_H
#define VESK_CATTXSIMPLE_H

#include "cattxobject.h"

// Every database class without a class of its own.
class PTxUserDefined : public PTxResource {
    P_DECLARE_TYPE(PTxUserDefined)
public:
    PStringList m_members;

    void Serialize(PTransportStream& s) override;
    PTxObject* Clone() override;
    PAnswer* Fill(Q_INFO* pInfo, PString objectName, int notInDb, int loginFlag) override;
};

class PTxCategory : public PTxBasic {
    P_DECLARE_TYPE(PTxCategory)
public:
    PTxObject* Clone() override;
};

class PTxAdmin : public PTxResource {
    P_DECLARE_TYPE(PTxAdmin)
public:
    PTxObject* Clone() override;
};

class PTxSuDo : public PTxResource {
    P_DECLARE_TYPE(PTxSuDo)
public:
    PStringList m_members; // MEMBERS and GROUPS, in the order they come

    void Serialize(PTransportStream& s) override;
    PTxObject* Clone() override;
    PAnswer* Fill(Q_INFO* pInfo, PString objectName, int notInDb, int loginFlag) override;
};

class PTxGSuDo : public PTxBasic {
    P_DECLARE_TYPE(PTxGSuDo)
public:
    uint32_t m_defAccess = 0xFFFFFFFFu;
    uint32_t m_auditMode = 0xFFFFFFFFu;
    PStringList m_members;
    PTypedObjectList<PRegACL> m_acl;

    void Serialize(PTransportStream& s) override;
    PTxObject* Clone() override;
    int BuildProps(const PTxObject* pOld, DovTree* pTree) override;
    PAnswer* Fill(Q_INFO* pInfo, PString objectName, int notInDb, int loginFlag) override;
};

class PTxSurrogate : public PTxResource {
    P_DECLARE_TYPE(PTxSurrogate)
public:
    PTxObject* Clone() override;
};

// A class's default-access record: class name "UACC", object name the class.
class PTxUacc : public PTxBasic {
    P_DECLARE_TYPE(PTxUacc)
public:
    uint32_t m_defAccess = 0xFFFFFFFFu;
    uint32_t m_defaccs = 0xFFFFFFFFu;
    uint32_t m_allowaccs = 0xFFFFFFFFu;
    uint32_t m_auditMode = 0xFFFFFFFFu;
    PTypedObjectList<PRegACL> m_acl;

    void Serialize(PTransportStream& s) override;
    PTxObject* Clone() override;
    int BuildProps(const PTxObject* pOld, DovTree* pTree) override;
    PAnswer* Fill(Q_INFO* pInfo, PString objectName, int notInDb, int loginFlag) override;
};

#endif
