// The product's settings record, security labels and the category commands.
#ifndef VESK_CATSETTINGS_H
#define VESK_CATSETTINGS_H

#include "cattxobject.h"

// The agent's password-rule record (a type of the agent gateway).
struct tagVeskPasswdRules;

// Names of the class-activation flags of the settings record, by index.
extern const char* const VeskClassActiveNames[18];

// The system-wide settings record (database class "VESK"). Members are
// declared in their own order; Serialize sends them in the wire order.
class PTxVESK : public PTxObject {
    P_DECLARE_TYPE(PTxVESK)
public:
    enum { NCLASSACTIVE = 18 };

    PString m_comment;
    uint32_t m_createTime = 0xFFFFFFFFu;
    uint32_t m_updateTime = 0xFFFFFFFFu;
    uint32_t m_startTime = 0xFFFFFFFFu;
    uint32_t m_endTime = 0xFFFFFFFFu;
    PString m_updater;
    int8_t m_classActive[NCLASSACTIVE] = {-1, -1, -1, -1, -1, -1, -1, -1, -1,
                                          -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int32_t m_maxPwLife = -1;
    int32_t m_minPwLife = -1;
    int32_t m_history = -1;
    int32_t m_wrongGuesses = -1;
    int8_t m_nameCheck = -1;
    int8_t m_checkOld = -1;
    int32_t m_minLength = -1;
    int32_t m_minAlpha = -1;
    int32_t m_minNumeric = -1;
    int32_t m_minAlnum = -1;
    int32_t m_minLower = -1;
    int32_t m_minUpper = -1;
    int32_t m_minSpecial = -1;
    int32_t m_maxRepeat = -1;
    int32_t m_maxSubstrRepeat = -1;
    int32_t m_maxSubstrLen = -1;
    int32_t m_graceLogins = -1;
    int32_t m_inactivity = -1;
    int32_t m_maxLogins = -1;

    void Serialize(PTransportStream& s) override;
    PTxObject* Clone() override;
    int BuildProps(const PTxObject* pOld, DovTree* pTree) override;
    PAnswer* Fill(Q_INFO* pInfo, PString objectName, int notInDb, int loginFlag) override;
    // Copies the password-rule record into the fields; defined by the executors.
    PTxVESK* SetPasswdRules(tagVeskPasswdRules* pRules);
};

// A security label: the basic block embedded, a level and its categories.
class PTxSecLabel : public PTxObject {
    P_DECLARE_TYPE(PTxSecLabel)
public:
    QvBasic m_basic;
    int32_t m_secLevel = -1;
    PStringList m_categories;

    void Serialize(PTransportStream& s) override;
    PTxObject* Clone() override;
    int BuildProps(const PTxObject* pOld, DovTree* pTree) override;
    PAnswer* Fill(Q_INFO* pInfo, PString objectName, int notInDb, int loginFlag) override;
};

// Fields shared by the two category commands.
class PCmdCategoryBase : public PCommand {
public:
    PString m_className; // "USER" selects the user form of the change
    PString m_objectName;
    PString m_category;

    void Serialize(PTransportStream& s) override;
};

class PCmdAddCategory : public PCmdCategoryBase {
    P_DECLARE_TYPE(PCmdAddCategory)
public:
    PAnswer* Execute() override;
};

class PCmdDeleteCategory : public PCmdCategoryBase {
    P_DECLARE_TYPE(PCmdDeleteCategory)
public:
    PAnswer* Execute() override;
};

#endif
