#include "catuser.h"

CAT_DEFINE(PCmdListUsers, PCommand)
CAT_TRANSPORT(PCmdListUsers)
CAT_DEFINE(PAnswerUserList, PAnswer)
CAT_TRANSPORT(PAnswerUserList)
PTxObjectFactory<PTxUser> txUserFactory("USER");
CAT_DEFINE(PTxUser, PTxBasic)
CAT_TRANSPORT(PTxUser)

// Wire order: the native block and the tag follow the group list, the
// security block follows the expiry date, and the last-access terminal
// travels before the last-access time.
void PTxUser::Serialize(PTransportStream& s)
{
    PTxBasic::Serialize(s);
    CatIO(s, m_fullName);
    CatIOList(s, m_groups);
    CatIO(s, m_gecos);
    CatIO(s, m_uid);
    CatIO(s, m_untouchable);
    CatIO(s, m_home);
    CatIO(s, m_shell);
    CatIO(s, m_pgrp);
    CatIO(s, m_password);
    CatIO(s, m_tag);
    CatIO(s, m_auditMode);
    CatIO(s, m_notify);
    CatIO(s, m_userMode);
    CatIOEmbedded(s, m_dayTime);
    CatIO(s, m_maxLogins);
    CatIO(s, m_graceLogin);
    CatIO(s, m_passwdLastChange);
    CatIO(s, m_passwdInterval);
    CatIO(s, m_reserved);
    CatIO(s, m_lastAccTerm);
    CatIO(s, m_lastAccTime);
    CatIO(s, m_suspendDate);
    CatIO(s, m_suspendWho);
    CatIO(s, m_resumeDate);
    CatIO(s, m_expireDate);
    CatIOEmbedded(s, m_sec);
    CatIO(s, m_location);
    CatIO(s, m_phone);
    CatIO(s, m_orgUnit);
    CatIO(s, m_organization);
    CatIO(s, m_country);
}

PTxObject* PTxUser::Clone()
{
    return new PTxUser(*this);
}

void PUserInfo::Serialize(PTransportStream& s)
{
    CatIO(s, m_name);
    CatIO(s, m_uid);
    CatIO(s, m_tag);
    CatIO(s, m_pgrp);
    CatIO(s, m_gecos);
    CatIO(s, m_home);
}

void PAnswerUserList::Serialize(PTransportStream& s)
{
    PAnswer::Serialize(s);
    CatIOList(s, m_users);
}
