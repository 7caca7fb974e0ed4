#include "catsettings.h"

const char* const VeskClassActiveNames[18] = {
    "ADMIN",   "CONNECT", "FILE",      "HOST",     "INET", "INETWARN", "LOGGING",  "PASSWORD", "PROCESS",
    "PROGRAM", "SUDO",    "SURROGATE", "TERMINAL", "TCP",  "UDP",      "CATEGORY", "SECLABEL", "SECLEVEL",
};

PTxObjectFactory<PTxSecLabel> txSecLabelFactory("SECLABEL");
CAT_DEFINE(PTxSecLabel, PTxObject)
CAT_TRANSPORT(PTxSecLabel)
PTxObjectFactory<PTxVESK> txVESKFactory("VESK");
CAT_DEFINE(PTxVESK, PTxObject)
CAT_TRANSPORT(PTxVESK)
CAT_DEFINE(PCmdAddCategory, PCommand)
CAT_TRANSPORT(PCmdAddCategory)
CAT_DEFINE(PCmdDeleteCategory, PCommand)
CAT_TRANSPORT(PCmdDeleteCategory)

// Wire order differs from the declaration: the letters-and-digits minimum
// travels before the digits minimum, and the password life, history and
// wrong-guess numbers travel last.
void PTxVESK::Serialize(PTransportStream& s)
{
    PTxObject::Serialize(s);
    CatIO(s, m_comment);
    CatIO(s, m_createTime);
    CatIO(s, m_updateTime);
    CatIO(s, m_startTime);
    CatIO(s, m_endTime);
    CatIO(s, m_updater);
    for (int8_t& flag : m_classActive)
        CatIO(s, flag);
    CatIO(s, m_nameCheck);
    CatIO(s, m_checkOld);
    CatIO(s, m_minLength);
    CatIO(s, m_minAlpha);
    CatIO(s, m_minAlnum);
    CatIO(s, m_minNumeric);
    CatIO(s, m_minLower);
    CatIO(s, m_minUpper);
    CatIO(s, m_minSpecial);
    CatIO(s, m_maxRepeat);
    CatIO(s, m_maxSubstrRepeat);
    CatIO(s, m_maxSubstrLen);
    CatIO(s, m_graceLogins);
    CatIO(s, m_inactivity);
    CatIO(s, m_maxLogins);
    CatIO(s, m_maxPwLife);
    CatIO(s, m_minPwLife);
    CatIO(s, m_history);
    CatIO(s, m_wrongGuesses);
}

PTxObject* PTxVESK::Clone()
{
    return new PTxVESK(*this);
}

void PTxSecLabel::Serialize(PTransportStream& s)
{
    PTxObject::Serialize(s);
    CatIOEmbedded(s, m_basic);
    CatIO(s, m_secLevel);
    CatIO(s, m_categories);
}

PTxObject* PTxSecLabel::Clone()
{
    return new PTxSecLabel(*this);
}

void PCmdCategoryBase::Serialize(PTransportStream& s)
{
    CatIO(s, m_className);
    CatIO(s, m_objectName);
    CatIO(s, m_category);
}
