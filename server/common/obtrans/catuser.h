// Users: the transported user object and the user list.
#ifndef VESK_CATUSER_H
#define VESK_CATUSER_H

#include "catconn.h"
#include "cattxobject.h"

// A user's database record and native account in one object. Members are
// declared in their own order; Serialize sends them in the wire order.
class PTxUser : public PTxBasic {
    P_DECLARE_TYPE(PTxUser)
public:
    PString m_fullName;
    PTypedObjectList<PConnectionProps> m_groups;
    QvSec m_sec;
    uint32_t m_auditMode = 10; // FAILURE | LOGINFAIL
    PString m_notify;
    uint32_t m_userMode = 0; // OBJ_TYPE bits
    DayTimeRestrict m_dayTime;
    uint32_t m_maxLogins = 0xFFFFFFFFu;
    uint32_t m_graceLogin = 0xFFFFFFFFu;
    uint32_t m_passwdLastChange = 0xFFFFFFFFu;
    int32_t m_passwdInterval = -1;
    uint32_t m_reserved = 0xFFFFFFFFu;
    uint32_t m_lastAccTime = 0xFFFFFFFFu;
    PString m_lastAccTerm;
    uint32_t m_suspendDate = 0xFFFFFFFFu;
    PString m_suspendWho;
    uint32_t m_resumeDate = 0xFFFFFFFFu;
    uint32_t m_expireDate = 0xFFFFFFFFu;
    PString m_location;
    PString m_phone;
    PString m_orgUnit;
    PString m_organization;
    PString m_country;
    PString m_gecos;
    uint32_t m_uid = 0xFFFFFFFFu;
    int8_t m_untouchable = 0;
    PString m_home;
    PString m_shell;
    PString m_pgrp;
    PString m_password; // a new native password, set only by the client
    UgTag m_tag = UgNotSet;

    void Serialize(PTransportStream& s) override;
    PTxObject* Clone() override;
    int BuildProps(const PTxObject* pOld, DovTree* pTree) override;
    PAnswer* Fill(Q_INFO* pInfo, PString objectName, int notInDb, int loginFlag) override;
    PAnswer* DoChange(PTxObject* pOld) override;
    // The database half and the native half of Fill; defined by the executors.
    PAnswer* FillQV(Q_INFO* pInfo);
    PAnswer* FillUnix(PString name);
};

// One user of the user list.
class PUserInfo : public PTransportableObject {
public:
    PString m_name;
    uint32_t m_uid = 0xFFFFFFFFu;
    UgTag m_tag = UgNotSet;
    PString m_pgrp;
    PString m_gecos;
    PString m_home;

    void Serialize(PTransportStream& s) override;
};

class PCmdListUsers : public PCommand {
    P_DECLARE_TYPE(PCmdListUsers)
public:
    PAnswer* Execute() override;
};

class PAnswerUserList : public PAnswer {
    P_DECLARE_TYPE(PAnswerUserList)
public:
    PTypedObjectList<PUserInfo> m_users;

    PAnswerUserList() : PAnswer(0, 0, nullptr) {}
    void Serialize(PTransportStream& s) override;
};

#endif
