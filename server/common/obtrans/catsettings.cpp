/*
 * Transfers and copies the settings record and the security label, and transfers the fields of the
 * category commands. The two global factories enter themselves in the database-class registry when
 * they are constructed, so that PTxObjectFactoryBase::Create can make these types from "VESK" and
 * "SECLABEL".
 */
#include "catsettings.h"

// The position is the index into PTxVESK::m_classActive, so both arrays must keep the same order
// and length; m_classActive[10], for example, belongs to "SUDO".
const char* const VeskClassActiveNames[18] = {
    "ADMIN",   "CONNECT", "FILE",      "HOST",     "INET", "INETWARN", "LOGGING",  "PASSWORD", "PROCESS",
    "PROGRAM", "SUDO",    "SURROGATE", "TERMINAL", "TCP",  "UDP",      "CATEGORY", "SECLABEL", "SECLEVEL",
};

PTxObjectFactory<PTxSecLabel> txSecLabelFactory("SECLABEL");
P_IMPLEMENT_IDENTIFIED(PTxSecLabel, PTxObject)
PTxObjectFactory<PTxVESK> txVESKFactory("VESK");
P_IMPLEMENT_IDENTIFIED(PTxVESK, PTxObject)
P_IMPLEMENT_IDENTIFIED(PCmdAddCategory, PCommand)
P_IMPLEMENT_IDENTIFIED(PCmdDeleteCategory, PCommand)

// Wire order differs from the declaration: the letters-and-digits minimum
// travels before the digits minimum, and the password life, history and
// wrong-guess numbers travel last.
void PTxVESK::Serialize(PTransportStream& s) {
    PTxObject::Serialize(s);
    s.Xfer(m_comment);
    s.Xfer(m_createTime);
    s.Xfer(m_updateTime);
    s.Xfer(m_startTime);
    s.Xfer(m_endTime);
    s.Xfer(m_updater);
    // The flags travel without a count in front, so changing NCLASSACTIVE changes the wire format.
    // The reference lets a read store into the array.
    for (int8_t& flag : m_classActive)
        s.Xfer(flag);
    s.Xfer(m_nameCheck);
    s.Xfer(m_checkOld);
    s.Xfer(m_minLength);
    s.Xfer(m_minAlpha);
    s.Xfer(m_minAlnum);
    s.Xfer(m_minNumeric);
    s.Xfer(m_minLower);
    s.Xfer(m_minUpper);
    s.Xfer(m_minSpecial);
    s.Xfer(m_maxRepeat);
    s.Xfer(m_maxSubstrRepeat);
    s.Xfer(m_maxSubstrLen);
    s.Xfer(m_graceLogins);
    s.Xfer(m_inactivity);
    s.Xfer(m_maxLogins);
    s.Xfer(m_maxPwLife);
    s.Xfer(m_minPwLife);
    s.Xfer(m_history);
    s.Xfer(m_wrongGuesses);
}

PTxObject* PTxVESK::Clone() {
    return new PTxVESK(*this);
}

void PTxSecLabel::Serialize(PTransportStream& s) {
    PTxObject::Serialize(s);
    // This class derives straight from PTxObject, so it sends its embedded basic block itself, at
    // the same place where PTxBasic would.
    s.Xfer(m_basic);
    s.Xfer(m_secLevel);
    s.Xfer(m_categories);
}

PTxObject* PTxSecLabel::Clone() {
    return new PTxSecLabel(*this);
}

void PCmdCategoryBase::Serialize(PTransportStream& s) {
    s.Xfer(m_className);
    s.Xfer(m_objectName);
    s.Xfer(m_category);
}
