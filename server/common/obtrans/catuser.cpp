#include "catuser.h"

P_IMPLEMENT_IDENTIFIED(PCmdListUsers, PCommand)
P_IMPLEMENT_IDENTIFIED(PAnswerUserList, PAnswer)
PTxObjectFactory<PTxUser> txUserFactory("USER");
P_IMPLEMENT_IDENTIFIED(PTxUser, PTxBasic)

// Wire order: the native block and the tag follow the group list, the
// security block follows the expiry date, and the last-access terminal
// travels before the last-access time.
void PTxUser::Serialize(PTransportStream& s) {
    PTxBasic::Serialize(s);
    s.Xfer(m_fullName);
    s.Xfer(m_groups);
    s.Xfer(m_gecos);
    s.Xfer(m_uid);
    s.Xfer(m_untouchable);
    s.Xfer(m_home);
    s.Xfer(m_shell);
    s.Xfer(m_pgrp);
    s.Xfer(m_password);
    s.Xfer(m_tag);
    s.Xfer(m_auditMode);
    s.Xfer(m_notify);
    s.Xfer(m_userMode);
    s.Xfer(m_dayTime);
    s.Xfer(m_maxLogins);
    s.Xfer(m_graceLogin);
    s.Xfer(m_passwdLastChange);
    s.Xfer(m_passwdInterval);
    s.Xfer(m_reserved);
    s.Xfer(m_lastAccTerm);
    s.Xfer(m_lastAccTime);
    s.Xfer(m_suspendDate);
    s.Xfer(m_suspendWho);
    s.Xfer(m_resumeDate);
    s.Xfer(m_expireDate);
    s.Xfer(m_sec);
    s.Xfer(m_location);
    s.Xfer(m_phone);
    s.Xfer(m_orgUnit);
    s.Xfer(m_organization);
    s.Xfer(m_country);
}

PTxObject* PTxUser::Clone() {
    return new PTxUser(*this);
}

void PUserInfo::Serialize(PTransportStream& s) {
    s.Xfer(m_name);
    s.Xfer(m_uid);
    s.Xfer(m_tag);
    s.Xfer(m_pgrp);
    s.Xfer(m_gecos);
    s.Xfer(m_home);
}

void PAnswerUserList::Serialize(PTransportStream& s) {
    PAnswer::Serialize(s);
    s.Xfer(m_users);
}
