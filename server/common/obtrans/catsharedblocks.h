// The blocks of properties that most database objects share: the access-rule
// block, and the basic, common and security blocks.
#ifndef VESK_CATBLOCKS_H
#define VESK_CATBLOCKS_H

#include "catacl.h"

// Day and time restriction, default access, audit mode and the two access lists.
class PAclList : public PTransportableObject {
public:
    DayTimeRestrict m_dayTime;
    uint32_t m_defAccess = 0xFFFFFFFFu;
    uint32_t m_auditMode = 2; // failures are audited
    PTypedObjectList<PRegACL> m_acl;
    PTypedObjectList<PPgmACL> m_pgmAcl;

    void Serialize(PTransportStream& s) override;

    int BuildProps(const PAclList* pOld, DovTree* pTree); // defined by the executors
};

// Comment, owner, creation and update time, updater.
class QvBasic : public PIdentifiedObject {
    P_DECLARE_TYPE(QvBasic)
public:
    PString m_comment;
    uint32_t m_createTime = 0xFFFFFFFFu;
    PAccessor m_owner;
    uint32_t m_updateTime = 0xFFFFFFFFu;
    PString m_updater;

    void Serialize(PTransportStream& s) override;
    int IsSet() const;

    // Filling from the agent and building a change; defined by the executors.
    PAnswer* Fill(Q_INFO* pInfo);
    int BuildProps(const QvBasic* pOld, DovTree* pTree);
};

// Notification and the access-rule block.
class QvCommon : public PIdentifiedObject {
    P_DECLARE_TYPE(QvCommon)
public:
    PNotification m_notification;
    PAclList m_aclList;

    void Serialize(PTransportStream& s) override;

    // Filling from the agent and building a change; defined by the executors.
    PAnswer* Fill(Q_INFO* pInfo);
    int BuildProps(const QvCommon* pOld, DovTree* pTree);
};

// Security label, level and categories.
class QvSec : public PIdentifiedObject {
    P_DECLARE_TYPE(QvSec)
public:
    PString m_label;
    int32_t m_level = -1;
    PStringList m_categories;

    void Serialize(PTransportStream& s) override;
    int IsSet() const;

    // Filling from the agent and building a change; defined by the executors.
    PAnswer* Fill(Q_INFO* pInfo);
    int BuildProps(const QvSec* pOld, DovTree* pTree);
};

#endif
