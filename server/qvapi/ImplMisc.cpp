// Adding a security category to one object, and removing it: one change
// command with one CATEGORY property. The product's settings record
// (database class "VESK"): its fill from the agent's entry, the password-rule
// record, and the properties of a change.
#include <cstring>

#include "DovTree.h"
#include "ImplCommon.h"
#include "ImplResourceCmds.h"
#include "PKGLOGdebug.h"
#include "QvView.h"
#include "catsettings.h"

namespace {

enum { TOK_CATEGORY_ADD = 106, TOK_CATEGORY_REMOVE = 107 };

PAnswer* Refuse(const char* trace) {
    PLD_TRACE(DBGCH_EXEC, trace);
    return new PAnswer(0, E_INTERNAL, nullptr);
}

PAnswer* ChangeCategory(const PCmdCategoryBase& c, int token, const char* propTrace) {
    if (c.m_className == PSTRING_NOTSET || c.m_objectName == PSTRING_NOTSET ||
        c.m_category == PSTRING_NOTSET || !ClassNameFits(c.m_className))
        return Refuse("Invalid initial condition - returning E_INTERNAL!");
    PString verb;
    if (c.m_className == "USER")
        verb = "chusr ";
    else
        verb.PrintF("chres %s", c.m_className.c_str());
    DovTree tree(0, 4, verb, c.m_className, 1, 50);
    if (!tree.AddObj(c.m_objectName))
        return Refuse("AddObj failed - returning E_INTERNAL!");
    if (!tree.AddProp(token, c.m_category))
        return Refuse(propTrace);
    PAnswer* a = tree.Transact();
    return a ? a : new PAnswer(0, 0, nullptr);
}

PAnswer* Outcome(PAnswer* a) {
    PLD_TRACE(DBGCH_EXEC, (a->m_ok ? "SUCCESS" : "FAILURE"));
    return a;
}

} // namespace

PAnswer* PCmdAddCategory::Execute() {
    PLD_TRACE(DBGCH_EXEC, "PCmdAddCategory::Execute() -- ");
    return Outcome(
        ChangeCategory(*this, TOK_CATEGORY_ADD, "AddProp(category) failed - returning E_INTERNAL!"));
}

PAnswer* PCmdDeleteCategory::Execute() {
    PLD_TRACE(DBGCH_EXEC, "PCmdDeleteCategory::Execute() -- ");
    return Outcome(
        ChangeCategory(*this, TOK_CATEGORY_REMOVE, "AddProp(category-) failed - returning E_INTERNAL!"));
}

// ---- The settings record ----
//
// Every number and flag is -1 while not set. A change sends the class
// switches ("CLASSACT" with the class name) and the password and login
// rules; the comment, the times, the updater, the wrong-guess count and the
// two substring limits are read only, so the changed-since-read test never
// looks at them either.

namespace {

// The settings record's checks name these lines in the text the client is
// shown ("... file ImplMisc, line 221"); they are kept fixed so that the text
// does not move with the code.
const char* const kUnit = "ImplMisc";
enum { LINE_PINFO = 221, LINE_NELEM = 227, LINE_PENT = 231 };

enum {
    TOKEN_CLASSACT_SET = 232,
    TOKEN_CLASSACT_CLEAR = 233,
};

// A flag byte: 0 and 1 are taken, any other byte leaves the flag as it was.
void TakeFlag(const QvProp& p, int8_t* flag) {
    uint32_t v = 0;
    if (!p.Unsigned(1, &v))
        return;
    if (v == 0 || v == 1)
        *flag = static_cast<int8_t>(v);
}

// A field takes part in a change when it differs from the old copy's, and,
// without an old copy, when it is set.
template <class T> bool TakesPart(T now, const T* old) {
    return old ? now != *old : now != static_cast<T>(-1);
}

// A rule with a no-value row for 0: the value row otherwise.
int AddNumberOrZero(DovTree* tree, int valueToken, int zeroToken, int32_t v) {
    return v == 0 ? tree->AddProp(zeroToken, static_cast<const char*>(nullptr))
                  : tree->AddProp(valueToken, v);
}

// A password check: the value row with 1 when on, the no-value row for any
// other value (0 or -1).
int AddCheck(DovTree* tree, int onToken, int offToken, int8_t v) {
    return v == 1 ? tree->AddProp(onToken, 1) : tree->AddProp(offToken, static_cast<const char*>(nullptr));
}

} // namespace

PAnswer* PTxVESK::Fill(Q_INFO* pInfo, PString, int, int) {
    PLD_TRACE(DBGCH_EXEC, "\n\t\tPTxVESK::Fill() -- ");
    if (!pInfo)
        AssertFailed("pInfo", kUnit, LINE_PINFO);
    if (pInfo->nelem == 0)
        AssertFailed("nelem != 0", kUnit, LINE_NELEM);
    if (pInfo->pEnt == nullptr)
        AssertFailed("pEnt != NULL", kUnit, LINE_PENT);
    QvEntry e(pInfo->pEnt[0]);
    if (e.Count() == 0)
        return new PAnswer(0, 9987, "No properties for object");

    for (uint32_t i = 0; i < e.Count(); ++i) {
        QvProp p = e.Prop(i);
        PLD_TRACE(DBGCH_FILL, "\n\t\tWorking with -- " << PldValue(p.Name()));
        bool isFlag = false;
        for (int k = 0; k < NCLASSACTIVE; ++k) {
            if (!p.Is(VeskClassActiveNames[k]))
                continue;
            isFlag = true;
            TakeFlag(p, &m_classActive[k]);
            PLD_TRACE(DBGCH_FILL, "\n\t\t" << VeskClassActiveNames[k] << ": 0x" << std::hex
                                           << (static_cast<unsigned>(m_classActive[k]) & 0xFF) << std::dec);
            break;
        }
        if (isFlag)
            continue;
        uint32_t v = 0;
        if (p.Is("COMMENT")) {
            if (const char* t = p.Text())
                m_comment = t;
            PLD_TRACE(DBGCH_FILL, "\n\t\tCOMMENT: " << PldValue(m_comment.c_str()));
        } else if (p.Is("CREATE_TIME")) {
            if (p.Unsigned(4, &v))
                m_createTime = v;
        } else if (p.Is("UPDATE_TIME")) {
            if (p.Unsigned(4, &v))
                m_updateTime = v;
        } else if (p.Is("STARTTIME")) {
            if (p.Unsigned(4, &v))
                m_startTime = v;
        } else if (p.Is("ENDTIME")) {
            if (p.Unsigned(4, &v))
                m_endTime = v;
        } else if (p.Is("UPDATE_WHO")) {
            const ExOID* o = p.Record<ExOID>(LNG_T_OID);
            if (o && o->pOName)
                m_updater = o->pOName;
            PLD_TRACE(DBGCH_FILL, "\n\t\tUPDATE_WHO: " << PldValue(m_updater.c_str()));
        } else if (p.Is("INACT")) {
            if (p.Unsigned(2, &v))
                m_inactivity = static_cast<int32_t>(v);
            PLD_TRACE(DBGCH_FILL, "\n\t\tINACT: " << m_inactivity);
        } else if (p.Is("MAXLOGINS")) {
            if (p.Unsigned(2, &v))
                m_maxLogins = static_cast<int32_t>(v);
            PLD_TRACE(DBGCH_FILL, "\n\t\tMAXLOGINS: " << m_maxLogins);
        } else if (p.Is("PASSWDRULES")) {
            const tagVeskPasswdRules* r = p.Record<tagVeskPasswdRules>(LNG_T_PWRULES);
            if (r) {
                tagVeskPasswdRules copy = *r;
                SetPasswdRules(&copy);
            }
        }
    }
    PLD_TRACE(DBGCH_EXEC, "\n\tDONE");
    return nullptr;
}

PTxVESK* PTxVESK::SetPasswdRules(tagVeskPasswdRules* r) {
    PLD_TRACE(DBGCH_EXEC, "\n\t\tPTxVESK::SetPasswdRules() -- ");
    if (!r)
        return this;
    m_minLength = r->minLen;
    m_maxRepeat = r->maxRep;
    m_minLower = r->minLower;
    m_minUpper = r->minUpper;
    m_minNumeric = r->minDigits;
    m_minSpecial = r->minOther;
    m_minAlpha = r->minAlpha;
    m_minAlnum = r->minAlnum;
    m_nameCheck = r->nameCheck != 0 ? 1 : 0;
    m_checkOld = r->oldCheck != 0 ? 1 : 0;
    m_maxSubstrLen = r->maxSubstr;
    m_maxSubstrRepeat = r->maxSubstrRep;
    m_maxPwLife = r->maxLife;
    m_graceLogins = r->graceLogins;
    m_wrongGuesses = r->wrongGuesses;
    m_history = r->history;
    m_minPwLife = r->minLife;
    PLD_TRACE(DBGCH_FILL, "\n\t\tPW Min Length "
                              << m_minLength << "\n\t\tPW Max Rep " << m_maxRepeat << "\n\t\tPW Min L/C "
                              << m_minLower << "\n\t\tPW Min U/C " << m_minUpper << "\n\t\tPW Min Numeric "
                              << m_minNumeric << "\n\t\tPW Min Other " << m_minSpecial
                              << "\n\t\tPW Min Alpha " << m_minAlpha << "\n\t\tPW Min AlNum " << m_minAlnum
                              << "\n\t\tPW Name Check " << (m_nameCheck ? "Yes " : "No ")
                              << "\n\t\tCheck Old PW " << (m_checkOld ? "Yes " : "No ")
                              << "\n\t\tMax Sub Str Len " << m_maxSubstrLen << "\n\t\tMax Sub Str Rep "
                              << m_maxSubstrRepeat << "\n\t\tMax PW Life " << m_maxPwLife << "\n\t\tPW Grace "
                              << m_graceLogins << "\n\t\tNum Wrong Guesses " << m_wrongGuesses
                              << "\n\t\tPW History Length " << m_history << "\n\t\tPW Min Life "
                              << m_minPwLife);
    PLD_TRACE(DBGCH_EXEC, "\n\t\t SUCCESS");
    return this;
}

int PTxVESK::BuildProps(const PTxObject* pOld, DovTree* tree) {
    if (!TxOldCopyFits(this, pOld) || !tree)
        return 0;
    const PTxVESK* old = static_cast<const PTxVESK*>(pOld);

    for (int k = 0; k < NCLASSACTIVE; ++k) {
        if (!TakesPart(m_classActive[k], old ? &old->m_classActive[k] : nullptr))
            continue;
        int token = m_classActive[k] != 0 ? TOKEN_CLASSACT_SET : TOKEN_CLASSACT_CLEAR;
        if (!tree->AddProp(token, VeskClassActiveNames[k]))
            return 0;
    }

    // Limits with a row of their own for 0.
    struct ZeroRow {
        int32_t PTxVESK::*field;
        int valueToken, zeroToken;
    };
    static const ZeroRow lives[] = {
        {&PTxVESK::m_maxPwLife, 235, 245},
        {&PTxVESK::m_minPwLife, 255, 256},
        {&PTxVESK::m_history, 211, 248},
        {&PTxVESK::m_graceLogins, 114, 115},
    };
    for (const ZeroRow& z : lives)
        if (TakesPart(this->*z.field, old ? &(old->*z.field) : nullptr) &&
            !AddNumberOrZero(tree, z.valueToken, z.zeroToken, this->*z.field))
            return 0;

    // Password composition rules: always sent with their value, 0 included.
    struct ValueRow {
        int32_t PTxVESK::*field;
        int token;
    };
    static const ValueRow rules[] = {
        {&PTxVESK::m_minLength, 237},  {&PTxVESK::m_minAlpha, 238},  {&PTxVESK::m_minNumeric, 244},
        {&PTxVESK::m_minAlnum, 239},   {&PTxVESK::m_minLower, 241},  {&PTxVESK::m_minUpper, 240},
        {&PTxVESK::m_minSpecial, 242}, {&PTxVESK::m_maxRepeat, 243},
    };
    for (const ValueRow& r : rules)
        if (TakesPart(this->*r.field, old ? &(old->*r.field) : nullptr) &&
            !tree->AddProp(r.token, this->*r.field))
            return 0;

    static const ZeroRow logins[] = {
        {&PTxVESK::m_inactivity, 234, 247},
        {&PTxVESK::m_maxLogins, 121, 122},
    };
    for (const ZeroRow& z : logins)
        if (TakesPart(this->*z.field, old ? &(old->*z.field) : nullptr) &&
            !AddNumberOrZero(tree, z.valueToken, z.zeroToken, this->*z.field))
            return 0;

    if (TakesPart(m_nameCheck, old ? &old->m_nameCheck : nullptr) && !AddCheck(tree, 261, 262, m_nameCheck))
        return 0;
    if (TakesPart(m_checkOld, old ? &old->m_checkOld : nullptr) && !AddCheck(tree, 259, 260, m_checkOld))
        return 0;
    return 1;
}
