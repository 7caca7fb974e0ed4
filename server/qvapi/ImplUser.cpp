// Users on both sides: fill, property building, the change protocol and the
// user list (see ImplUser.h).
#include "ImplUser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "AgentComm.h"
#include "AssertFailed.h"
#include "ImplCommon.h"
#include "ImplGroup.h"
#include "ImplResourceCmds.h"
#include "ImplUntouchable.h"
#include "PKGLOGdebug.h"
#include "QvView.h"
#include "catresourcerequests.h"
#include "lclogin.h"

namespace {

const char UNIT[] = "ImplUser.cpp";
// The same value as kNoId, so an unset uid passes UidUntouchable as no id at all.
const uint32_t NOTSET = 0xFFFFFFFFu;
// Fill and GetUnixUsers take this error number as an empty native side, not as a failure. FillUnix
// makes an answer with it for a read that succeeds without an entry.
const int AGENT_NOTHING_FOUND = 10047;
// The command target of the native side. The requests here that leave m_cmd.target alone go to the
// database.
enum { ENV_NATIVE = 2 };
enum { OP_CHANGE = 4, OP_CREATE = 8, OP_REMOVE = 0x10 };

// A null answer stands for success here, so it does not count as nothing found.
bool nothing_found(const PAnswer* a) {
    return a && a->m_QVerrNum == AGENT_NOTHING_FOUND;
}

// A text field counts as changed when it differs from the old copy's text,
// or from the empty text without an old copy.
bool text_changed(const PString& now, const PString* old) {
    // Old "Paris" and now "" is a change and sends the empty text. Without an old copy, "" is no
    // change and sends nothing.
    return old ? now != *old : !now.IsEmpty();
}
// A number counts as changed when it differs from the old copy's value, or
// from not set without an old copy.
bool number_changed(uint32_t now, const uint32_t* old) {
    return old ? now != *old : now != NOTSET;
}

// Adds a number property, or its clear token with the empty text when the
// number is not set.
int add_number(uint32_t v, int setToken, int clearToken, DovTree* t) {
    // The empty text goes with the clear token. BuildPropsUserTime clears a date with a null text
    // instead.
    if (v == NOTSET)
        return t->AddProp(clearToken, "");
    return t->AddProp(setToken, static_cast<int>(v));
}

void trace_text(const char* what, const char* v) {
    PLD_TRACE(DBGCH_FILL, "\t" << what << " = " << PldValue(v));
}
void trace_number(const char* what, uint32_t v) {
    PLD_TRACE(DBGCH_FILL, "\t" << what << " = " << v);
}

} // namespace

// The result is the answer's own object, not a copy. DoChange therefore holds the answer in first
// for as long as it uses stored.
PTxUser* UserOf(PAnswer* a) {
    if (!a || !a->IsKindOf(&PAnswerResource::fakeTypeInfo))
        return nullptr;
    PTxObject* o = static_cast<PAnswerResource*>(a)->m_pObject;
    return (o && o->IsKindOf(&PTxUser::fakeTypeInfo)) ? static_cast<PTxUser*>(o) : nullptr;
}

// Runs the same request as a client's class read, so the result has gone through the same filling.
// The caller owns the answer. DoChange reads m_ok without a null test, hence the assertion.
PAnswer* ReadUser(const PString& name, int loginFlag) {
    PCmdGetResource get;
    get.m_className = "USER";
    get.m_objectName = name;
    get.m_loginFlag = loginFlag;
    PAnswer* a = get.Execute();
    PASSERT_TEXT(UNIT, "pAnswer != NULL", a != nullptr);
    return a;
}

// ---- filling ----

namespace {

// The native properties of one entry into the given fields (a null field is
// not wanted); the first value of each.
void read_native(const Q_ENT& entry, int* id, PString* shell, PString* gecos, PString* home, PString* pgrp) {
    QvEntry e(entry);
    for (uint32_t i = 0; i < e.Count(); ++i) {
        QvProp p = e.Prop(i);
        // An unknown name and a field that the caller does not want both end as null here and fall
        // through to the id test, which neither of them matches.
        PString* f = p.Is("gecos")   ? gecos
                     : p.Is("home")  ? home
                     : p.Is("pgrp")  ? pgrp
                     : p.Is("shell") ? shell
                                     : nullptr;
        if (f) {
            // A property without readable text leaves the field as the caller prepared it.
            if (const char* t = p.Text()) {
                *f = t;
                trace_text(p.Name(), t);
            }
        } else if (p.Is("id")) {
            // An id that cannot be read leaves *id alone. GetUnixUsers starts it at -1, which
            // becomes 0xFFFFFFFF, the value for not set.
            uint32_t v;
            if (!p.Unsigned(4, &v))
                continue;
            *id = static_cast<int>(v);
            trace_number("id", v);
        }
    }
}

} // namespace

// Both pointers must be valid. Fields that the entry does not mention keep what info held before,
// and the returned pointer is info itself.
userInfo* GetUnixUserInfo(userInfo* info, const Q_ENT* entry) {
    read_native(*entry, &info->id, &info->shell, &info->gecos, &info->home, &info->pgrp);
    return info;
}

// Null means filled. The database side goes first and the native side second; each sets m_tag by
// looking at what the other left there, so a user found on both ends as UgBoth. With notInDb the
// native side is the last place to look, and its nothing-found answer goes back to the caller.
PAnswer* PTxUser::Fill(Q_INFO* pInfo, PString objectName, int notInDb, int loginFlag) {
    if (!notInDb) {
        if (PAnswer* a = FillQV(pInfo))
            return a;
    }
    // A login needs no native properties, so the second command is not sent.
    if (loginFlag)
        return nullptr;
    PAnswer* a = FillUnix(objectName);
    if (!a)
        return nullptr;
    // Absent on the native side: a database-only user. Any other failure of
    // the native read is the reader's answer.
    if (notInDb || !nothing_found(a))
        return a;
    // The user exists in the database, so the native answer is dropped and has to be freed here;
    // null tells the caller that the fill succeeded.
    delete a;
    return nullptr;
}

// Reads the first entry of pInfo in one pass, after m_basic and m_sec have taken their own
// properties from the same data. Names that match none of the tables or branches are skipped.
PAnswer* PTxUser::FillQV(Q_INFO* pInfo) {
    PLD_TRACE(DBGCH_EXEC, "PTxUser::FillQV() -- ");
    if (PAnswer* a = m_basic.Fill(pInfo))
        return a;
    if (PAnswer* a = m_sec.Fill(pInfo))
        return a;
    PASSERT_TEXT(UNIT, "pInfo != NULL", pInfo != nullptr);
    PASSERT_TEXT(UNIT, "nelem != 0", pInfo->nelem != 0);
    PASSERT_TEXT(UNIT, "pEnt != NULL", pInfo->pEnt != nullptr);
    // UgUnixOnly here means that FillUnix has already run, which makes the user UgBoth; any other
    // tag becomes UgQVOnly. This has to come before the property loop, because the group
    // connections copy m_tag.
    m_tag = (m_tag == UgUnixOnly) ? UgBoth : UgQVOnly;

    // Pairs a property name with the member that receives its text, so a further plain text
    // property needs just a row in the table.
    struct TextField {
        const char* name;
        PString PTxUser::*field;
    };
    static const TextField texts[] = {
        {"FULL_NAME", &PTxUser::m_fullName},
        {"NOTIFY", &PTxUser::m_notify},
        {"LAST_ACC_TERM", &PTxUser::m_lastAccTerm},
        {"LOCATION", &PTxUser::m_location},
        {"PHONE", &PTxUser::m_phone},
        {"ORG_UNIT", &PTxUser::m_orgUnit},
        {"ORGANIZATION", &PTxUser::m_organization},
        {"COUNTRY", &PTxUser::m_country},
    };
    // The width is handed to Unsigned with the property. When the value cannot be read at that
    // width, the member keeps its earlier value.
    struct NumberField {
        const char* name;
        int width;
        uint32_t PTxUser::*field;
    };
    static const NumberField numbers[] = {
        {"AUDIT_MODE", 2, &PTxUser::m_auditMode},        {"OBJ_TYPE", 2, &PTxUser::m_userMode},
        {"MAXLOGINS", 2, &PTxUser::m_maxLogins},         {"GRACELOGIN", 1, &PTxUser::m_graceLogin},
        {"PASSWD_L_C", 4, &PTxUser::m_passwdLastChange}, {"LAST_ACC_TIME", 4, &PTxUser::m_lastAccTime},
        {"SUSPEND_DATE", 4, &PTxUser::m_suspendDate},    {"RESUME_DATE", 4, &PTxUser::m_resumeDate},
        {"EXPIRE_DATE", 4, &PTxUser::m_expireDate},
    };

    QvEntry e(pInfo->pEnt[0]);
    for (uint32_t i = 0; i < e.Count(); ++i) {
        QvProp p = e.Prop(i);
        PLD_TRACE(DBGCH_FILL, "PTxUser::FillQV() Working with -- " << PldValue(p.Name()));
        // The break in a table loop leaves that loop alone; done then carries the match outward so
        // that the later tests are skipped. It is set even when the value was unreadable, because
        // the name has been recognised all the same.
        bool done = false;
        for (const TextField& f : texts) {
            if (!p.Is(f.name))
                continue;
            if (const char* t = p.Text()) {
                this->*f.field = t;
                trace_text(f.name, t);
            }
            done = true;
            break;
        }
        if (done)
            continue;
        for (const NumberField& f : numbers) {
            if (!p.Is(f.name))
                continue;
            uint32_t v;
            if (p.Unsigned(f.width, &v)) {
                this->*f.field = v;
                trace_number(f.name, v);
            }
            done = true;
            break;
        }
        if (done)
            continue;
        // Kept out of the number table because m_passwdInterval is signed, while the table's
        // member pointers are to uint32_t.
        if (p.Is("PASSWD_INT")) {
            uint32_t v;
            if (p.Unsigned(2, &v)) {
                m_passwdInterval = static_cast<int32_t>(v);
                trace_number("PASSWD_INT", v);
            }
        } else if (p.Is("DAYTIME")) {
            // Start and end become minutes since midnight: 8:30 gives 8 * 60 + 30 = 510, and 17:00
            // gives 1020.
            if (const DayTime* d = p.Record<DayTime>(LNG_T_DAYTIME)) {
                m_dayTime.m_days = d->days;
                m_dayTime.m_start = d->startHour * 60 + d->startMin;
                m_dayTime.m_end = d->endHour * 60 + d->endMin;
                PLD_TRACE(DBGCH_FILL, "\tDAYTIME = " << m_dayTime.m_days << " " << m_dayTime.m_start << "-"
                                                     << m_dayTime.m_end);
            }
        } else if (p.Is("SUSPEND_WHO")) {
            const ExOID* o = p.Record<ExOID>(LNG_T_OID);
            if (o && o->pOName) {
                m_suspendWho = o->pOName;
                trace_text("SUSPEND_WHO", o->pOName);
            }
        } else if (p.Is("GROUPS")) {
            // This property can hold several values, one per group. Each usable one becomes its
            // own connection, in the order of the values; a value without a record or without a
            // group name is passed over.
            for (uint32_t v = 0; v < p.Count(); ++v) {
                const ExGconn* g = p.Record<ExGconn>(LNG_T_GCONN, v);
                if (!g || !g->pGName)
                    continue;
                PConnectionProps* c = new PConnectionProps;
                c->m_name = g->pGName;
                c->m_auName = g->AuName ? g->AuName : "";
                c->m_info = static_cast<uint32_t>(g->lInfo);
                c->m_mode = g->usMode;
                // When Fill reads the database first, this is UgQVOnly, even if FillUnix later
                // turns the user's own tag into UgBoth.
                c->m_tag = m_tag;
                m_groups.AddTail(c);
                trace_text("GROUPS", g->pGName);
            }
        }
    }
    PLD_TRACE(DBGCH_EXEC, "SUCCESS");
    return nullptr;
}

// The members and m_tag are set after the read has succeeded and given an entry, so on failure the
// object stays as it was. That lets Fill keep a database-only user after a nothing-found answer.
PAnswer* PTxUser::FillUnix(PString name) {
    PLD_TRACE(DBGCH_EXEC, "PTxUser::FillUnix() -- ");
    DovTree t(0, QV_SHOW, "su", "USER", 1, 50);
    t.m_cmd.target = ENV_NATIVE;
    t.AddObj(name);
    if (PAnswer* a = t.Transact())
        return a;
    // A successful read without an entry is the same as nothing found.
    if (t.m_qinfo.nelem == 0 || !t.m_qinfo.pEnt)
        return new PAnswer(0, AGENT_NOTHING_FOUND, name);
    userInfo info;
    GetUnixUserInfo(&info, &t.m_qinfo.pEnt[0]);
    m_uid = static_cast<uint32_t>(info.id);
    // A snapshot against the ranges in force at this moment. DoChange does not rely on it and
    // tests the uids again.
    m_untouchable = static_cast<int8_t>(UidUntouchable(m_uid));
    m_shell = info.shell;
    m_gecos = info.gecos;
    m_home = info.home;
    m_pgrp = info.pgrp;
    // The mirror of the step in FillQV: UgQVOnly shows that the database side is already filled.
    m_tag = (m_tag == UgQVOnly) ? UgBoth : UgUnixOnly;
    PLD_TRACE(DBGCH_EXEC, "SUCCESS");
    return nullptr;
}

// ---- property building ----

int BuildPropsUserTime(const unsigned long t, int setToken, int clearToken, DovTree* pTree) {
    // Where unsigned long has 64 bits, a 32-bit not-set value and a converted -1 are different
    // numbers, so both are tested. Either one sends the clear token with a null text.
    if (t == NOTSET || t == static_cast<unsigned long>(-1))
        return pTree->AddProp(clearToken, static_cast<const char*>(nullptr));
    // The text is in the server's local time zone. A time that cannot be converted returns 0,
    // which makes the whole property building fail instead of leaving the date out.
    time_t when = static_cast<time_t>(t);
    struct tm lt;
    if (!localtime_r(&when, &lt))
        return 0;
    // Two digits tell 1970 to 2069 apart; 2070 would read as 1970.
    if (lt.tm_year + 1900 >= 2070)
        return 0;
    // tm_year counts from 1900: 1999 is 99 and stays 99, while 2024 is 124 and becomes 24.
    int yy = lt.tm_year > 99 ? lt.tm_year - 100 : lt.tm_year;
    char text[64];
    // 5 March 2024 at 14:07 gives "03/05/24@14:07"; at 00:00 it gives "03/05/24". Seconds are
    // dropped, so 00:00:30 also gives the bare date.
    if (lt.tm_hour != 0 || lt.tm_min != 0)
        std::snprintf(text, sizeof text, "%02d/%02d/%02d@%02d:%02d", lt.tm_mon + 1, lt.tm_mday, yy,
                      lt.tm_hour, lt.tm_min);
    else
        std::snprintf(text, sizeof text, "%02d/%02d/%02d", lt.tm_mon + 1, lt.tm_mday, yy);
    return pTree->AddProp(setToken, text);
}

// Adds what differs from pOld, or what is set when pOld is null, and returns 1. The first part
// that fails returns 0, and DoChangeVantor then gives up without sending the half-built command.
// An old object of another kind also returns 0.
int PTxUser::BuildProps(const PTxObject* pOld, DovTree* pTree) {
    const PTxUser* old = nullptr;
    if (pOld) {
        if (!pOld->IsKindOf(&PTxUser::fakeTypeInfo))
            return 0;
        old = static_cast<const PTxUser*>(pOld);
    }
    if (!m_basic.BuildProps(old ? &old->m_basic : nullptr, pTree))
        return 0;
    if (!m_dayTime.BuildProps(old ? &old->m_dayTime : nullptr, pTree))
        return 0;
    if (!m_sec.BuildProps(old ? &old->m_sec : nullptr, pTree))
        return 0;
    // Called whether or not the mode has changed, with 0 as the old mode when there is no old
    // copy. The audit mode below is first tested for a change.
    if (!BuildPropsAuthAttribs(m_userMode, old ? old->m_userMode : 0, pTree))
        return 0;
    if (text_changed(m_country, old ? &old->m_country : nullptr) && !pTree->AddProp(108, m_country))
        return 0;
    if (number_changed(m_expireDate, old ? &old->m_expireDate : nullptr) &&
        !BuildPropsUserTime(m_expireDate, 112, 113, pTree))
        return 0;
    // As unsigned, an interval of -1 equals NOTSET, so the common number helpers can be used.
    // Going from 30 to -1 is a change and sends token 250 with the empty text; going from -1 to 30
    // sends token 249 with 30.
    uint32_t interval = static_cast<uint32_t>(m_passwdInterval);
    uint32_t oldInterval = old ? static_cast<uint32_t>(old->m_passwdInterval) : NOTSET;
    if (number_changed(interval, old ? &oldInterval : nullptr) && !add_number(interval, 249, 250, pTree))
        return 0;
    if (number_changed(m_graceLogin, old ? &old->m_graceLogin : nullptr) &&
        !add_number(m_graceLogin, 114, 115, pTree))
        return 0;
    if (text_changed(m_location, old ? &old->m_location : nullptr) && !pTree->AddProp(120, m_location))
        return 0;
    if (number_changed(m_maxLogins, old ? &old->m_maxLogins : nullptr) &&
        !add_number(m_maxLogins, 121, 122, pTree))
        return 0;
    if (text_changed(m_fullName, old ? &old->m_fullName : nullptr) && !pTree->AddProp(123, m_fullName))
        return 0;
    if (text_changed(m_notify, old ? &old->m_notify : nullptr) && !pTree->AddProp(124, m_notify))
        return 0;
    if (number_changed(m_auditMode, old ? &old->m_auditMode : nullptr) &&
        !BuildPropsAuditMode(m_auditMode, old ? old->m_auditMode : 0, pTree))
        return 0;
    if (text_changed(m_organization, old ? &old->m_organization : nullptr) &&
        !pTree->AddProp(128, m_organization))
        return 0;
    if (text_changed(m_orgUnit, old ? &old->m_orgUnit : nullptr) && !pTree->AddProp(129, m_orgUnit))
        return 0;
    if (text_changed(m_phone, old ? &old->m_phone : nullptr) && !pTree->AddProp(130, m_phone))
        return 0;
    // Resume and suspend dates use one token for both setting and clearing, so the null text alone
    // marks the clearing. The expiry date above has a token for each.
    if (number_changed(m_resumeDate, old ? &old->m_resumeDate : nullptr) &&
        !BuildPropsUserTime(m_resumeDate, 133, 133, pTree))
        return 0;
    if (number_changed(m_suspendDate, old ? &old->m_suspendDate : nullptr) &&
        !BuildPropsUserTime(m_suspendDate, 134, 134, pTree))
        return 0;
    return 1;
}

// Follows the rule of BuildProps for the native fields: differences from old, or what is set
// without one. The result 0 means that the command must not be sent.
int UnixBuildProps(PTxUser* user, PTxUser* old, DovTree* pTree) {
    if (text_changed(user->m_gecos, old ? &old->m_gecos : nullptr) && !pTree->AddProp(163, user->m_gecos))
        return 0;
    if (text_changed(user->m_home, old ? &old->m_home : nullptr) && !pTree->AddProp(164, user->m_home))
        return 0;
    if (text_changed(user->m_pgrp, old ? &old->m_pgrp : nullptr) && !pTree->AddProp(166, user->m_pgrp))
        return 0;
    if (text_changed(user->m_shell, old ? &old->m_shell : nullptr) && !pTree->AddProp(167, user->m_shell))
        return 0;
    // A uid that is not set is no uid to give the account.
    if (user->m_uid != NOTSET && number_changed(user->m_uid, old ? &old->m_uid : nullptr) &&
        !pTree->AddProp(168, static_cast<int>(user->m_uid)))
        return 0;
    // Only a new, non-empty password is sent, and only as its crypt text.
    if (!user->m_password.IsEmpty() && text_changed(user->m_password, old ? &old->m_password : nullptr)) {
        // Without a hash the build fails, so no command goes out that would silently lack the
        // requested password.
        const char* hash = pw_crypt(user->m_password);
        if (!hash)
            return 0;
        if (!pTree->AddProp(175, hash))
            return 0;
    }
    return 1;
}

// ---- the change protocol ----

void DumpAnswer(PAnswer* answer, const char* title) {
    // Does not take over the answer; callers go on to return or delete it. The two channels below
    // are independent, so either part can appear without the other.
    if (!answer || !PKGLOGdebug::pldStreamP)
        return;
    if (PKGLOGdebug::pldOn(DBGCH_ANSWERDUMP)) {
        *PKGLOGdebug::pldStreamP << std::endl
                                 << "\t" << (title ? title : "") << "m_ok: " << answer->m_ok
                                 << ", m_Win32errNum: " << answer->m_Win32errNum
                                 << ", m_QVerrNum: " << answer->m_QVerrNum << std::endl;
    }
    if (PKGLOGdebug::pldOn(DBGCH_AGENTCMD)) {
        std::ostream& os = *PKGLOGdebug::pldStreamP;
        os << (answer->m_errorParam.IsEmpty() ? "\t\tno m_errorParam strings!" : "\t\tm_errorParam strings:")
           << std::endl;
        // GetNext returns the current text and moves p on, which is why the loop header has no
        // step.
        for (POSITION p = answer->m_errorParam.GetHeadPosition(); p;)
            os << "\t\t" << answer->m_errorParam.GetNext(p).c_str() << std::endl;
        os << (answer->m_logging.IsEmpty() ? "\t\tno m_logging strings:" : "\t\tm_logging strings:")
           << std::endl;
        for (POSITION p = answer->m_logging.GetHeadPosition(); p;)
            os << "\t\t" << answer->m_logging.GetNext(p).c_str() << std::endl;
    }
}

// Null means success; otherwise the caller owns the answer. The presence of old selects change or
// creation. DoChange also calls this to undo, with the stored user as the new state and the
// changed one as old.
PAnswer* DoChangeVantor(PTxUser* user, PTxUser* old) {
    DovTree t(0, old ? OP_CHANGE : OP_CREATE, old ? "chusr" : "newusr", "USER", 1, 50);
    t.AddObj(user->m_objectName);
    if (!user->BuildProps(old, &t))
        return new PAnswer(0, E_INTERNAL, nullptr);
    // Sent even if no property was added, unlike an empty change in DoChangeUnix.
    if (PAnswer* a = t.Transact())
        return a;
    PLD_TRACE(DBGCH_EXEC, "DoChangeVantor -- SUCCESS");
    return nullptr;
}

// The native counterpart of DoChangeVantor, with the same meaning of old and of the result. The
// target must be set before Transact, or the command would go to the database.
PAnswer* DoChangeUnix(PTxUser* user, PTxUser* old) {
    DovTree t(0, old ? OP_CHANGE : OP_CREATE, old ? "chusr" : "newusr", "USER", 1, 50);
    t.m_cmd.target = ENV_NATIVE;
    t.AddObj(user->m_objectName);
    if (!UnixBuildProps(user, old, &t))
        return new PAnswer(0, E_INTERNAL, nullptr);
    // An empty native change succeeds without a command; a creation is sent.
    if (old && t.GetPropCount() == 0)
        return nullptr;
    if (PAnswer* a = t.Transact())
        return a;
    PLD_TRACE(DBGCH_EXEC, "DoChangeUnix -- SUCCESS");
    return nullptr;
}

// Takes back a creation by DoChangeVantor. No target is set, so a native account of the same name
// is not addressed.
PAnswer* DelVantorUser(const char* name) {
    DovTree t(0, OP_REMOVE, "rmusr", "USER", 1, 50);
    t.AddObj(name);
    return t.Transact();
}

// With an old copy, first compares it with a fresh read, then changes the database, then the
// native account, and answers with another read. The native step comes last, so when it fails
// there is just the database step to undo. All uid tests come before the first command, so a
// refusal leaves both sides untouched.
PAnswer* PTxUser::DoChange(PTxObject* pOld) {
    PLD_TRACE(DBGCH_EXEC, "PTxUser::DoChange() -- ");
    PTxUser* old = nullptr;
    if (pOld) {
        if (!pOld->IsKindOf(&PTxUser::fakeTypeInfo))
            return new PAnswer(0, E_INTERNAL, nullptr);
        old = static_cast<PTxUser*>(pOld);
    }
    std::unique_ptr<PAnswer> first;
    PTxUser* stored = nullptr;
    if (old) {
        PAnswer* r = ReadUser(m_objectName, 0);
        // A failed read goes straight to the caller, before first takes ownership; otherwise the
        // answer would be freed on return.
        if (!r->m_ok)
            return r;
        first.reset(r);
        stored = UserOf(r);
        if (!stored)
            return new PAnswer(0, E_INTERNAL, nullptr);
        // The server never moves an account onto or off an untouchable uid.
        if ((UidUntouchable(m_uid) || UidUntouchable(stored->m_uid)) && m_uid != stored->m_uid)
            return new PAnswer(0, E_UNTOUCHABLEUID, nullptr);
        // Nor changes the native account of an untouchable uid.
        bool nativeChange = m_tag != UgQVOnly && old->m_tag != UgQVOnly;
        // With the default range, an account with uid 50 is refused here even if no native field
        // differs, because 50 < 100. The same user can still have its database side changed when
        // either copy is tagged UgQVOnly.
        if (nativeChange && UidUntouchable(stored->m_uid))
            return new PAnswer(0, E_UNTOUCHABLEUID, nullptr);
        // old is the state on which the caller based the change. If the fresh read differs,
        // someone else has changed the user since, and going on would overwrite that change.
        if (!IsEqual(old, stored)) {
            PLD_TRACE(DBGCH_EXEC,
                      "PTxUser::DoChange() - failed - database changed (errno=" << E_DBCHANGED << ")");
            return new PAnswer(0, E_DBCHANGED, nullptr);
        }
    } else if (UidUntouchable(m_uid)) {
        // A creation without a uid gets past this test, since kNoId is never untouchable;
        // UnixBuildProps then sends no uid.
        return new PAnswer(0, E_UNTOUCHABLEUID, nullptr);
    }

    PLD_TRACE(DBGCH_EXEC, "checking m_tag != UgUnixOnly");
    bool dbRan = false, dbCreated = false;
    if (m_tag != UgUnixOnly) {
        // A user that existed just natively has no database state to compare with, so null asks
        // for a creation. With old UgUnixOnly and this UgBoth, the database gets newusr and the
        // native side gets chusr.
        PTxUser* dbOld = (old && old->m_tag != UgUnixOnly) ? old : nullptr;
        if (PAnswer* a = DoChangeVantor(this, dbOld)) {
            PLD_TRACE(DBGCH_EXEC, "PTxUser::DoChange() - failed to change Vantor!");
            DumpAnswer(a, "PAnswer from DoChangeVantor():");
            // The native side has not been touched yet, so there is nothing to undo.
            return a;
        }
        dbRan = true;
        dbCreated = dbOld == nullptr;
        PLD_TRACE(DBGCH_EXEC, "DoChangeVantor SUCEEDED");
    }

    PLD_TRACE(DBGCH_EXEC, "checking m_tag != UgQVOnly");
    if (m_tag != UgQVOnly) {
        // The same choice for the other side: an old copy without a native account leads to a
        // native creation.
        PTxUser* nativeOld = (old && old->m_tag != UgQVOnly) ? old : nullptr;
        if (PAnswer* a = DoChangeUnix(this, nativeOld)) {
            PLD_TRACE(DBGCH_EXEC, "PTxUser::DoChange() - failed to change Unix!");
            DumpAnswer(a, "PAnswer from DoChangeUnix():");
            // When dbCreated is false there was an old copy, so stored is set. Restoring builds
            // the differences from this back to stored: if the phone went from "12" to "34", the
            // undo sends "12" again.
            if (dbRan) {
                // Undo the database step that ran: remove what was created, put
                // back what was changed.
                PAnswer* undo = dbCreated ? DelVantorUser(m_objectName) : DoChangeVantor(stored, this);
                // The native failure remains the answer to the caller. The undo's own answer is
                // passed to ReportFailedUndo and freed here.
                if (undo) {
                    PLD_TRACE(DBGCH_EXEC, "PTxUser::DoChange() - failed to "
                                              << (dbCreated ? "delete User!" : "restore Vantor User Props!"));
                    DumpAnswer(undo, "PAnswer from Vantor undo:");
                    ReportFailedUndo(a, undo, dbCreated);
                    delete undo;
                }
            }
            return a;
        }
        PLD_TRACE(DBGCH_EXEC, "DoChangeUnix SUCEEDED");
    }

    PLD_TRACE(DBGCH_EXEC, "Returning getCmd.Execute() USER " << PldValue(m_objectName.c_str()));
    // Frees the first read, and with it the object that stored points to; stored must not be used
    // after this.
    first.reset();
    // The caller gets the user as it now reads back, not this object, so values that the commands
    // altered or filled in are seen.
    return ReadUser(m_objectName, 0);
}

// ---- the user list ----

int UserInfoCompare(const void* a, const void* b) {
    // The arguments point to array elements that are themselves pointers, as with qsort, hence the
    // double indirection.
    const PUserInfo* x = *static_cast<PUserInfo* const*>(a);
    const PUserInfo* y = *static_cast<PUserInfo* const*>(b);
    return std::strcmp(x->m_name, y->m_name);
}

namespace {

// Byte order, so "Zoe" comes before "adam". MergeUserLists compares in the same way; a different
// order here would make it miss names that are on both sides.
bool name_less(const PUserInfo* x, const PUserInfo* y) {
    return std::strcmp(x->m_name, y->m_name) < 0;
}

// The array of a side: n entries and the terminating null.
PUserInfo** finish_array(std::vector<PUserInfo*>& v, bool sort) {
    if (sort)
        std::stable_sort(v.begin(), v.end(), name_less);
    // An empty side gives an array that holds just the null, not a null pointer. The caller owns
    // the array and its entries.
    PUserInfo** arr = new PUserInfo*[v.size() + 1];
    std::copy(v.begin(), v.end(), arr);
    arr[v.size()] = nullptr;
    return arr;
}

// Frees the entries too, so it is for an array that has not gone through MergeUserLists. The walk
// relies on the terminating null.
void free_array(PUserInfo** arr) {
    if (!arr)
        return;
    for (PUserInfo** p = arr; *p; ++p)
        delete *p;
    delete[] arr;
}

} // namespace

// On success *out receives a sorted array, possibly empty; on failure it is left alone and the
// caller owns the answer.
PAnswer* GetUnixUsers(PUserInfo*** out) {
    DovTree t(0, QV_SHOW, "su", "USER", 1, 50);
    t.m_cmd.target = ENV_NATIVE;
    t.AddObj("*");
    std::vector<PUserInfo*> v;
    if (PAnswer* a = t.Transact()) {
        if (!nothing_found(a))
            return a;
        delete a; // no native user: an empty side
    } else if (t.m_qinfo.pEnt) {
        v.reserve(t.m_qinfo.nelem);
        for (uint32_t i = 0; i < t.m_qinfo.nelem; ++i) {
            const Q_ENT& e = t.m_qinfo.pEnt[i];
            if (!e.pOName)
                continue;
            // Read straight into the entry (the list has no shell).
            PUserInfo* u = new PUserInfo;
            // Stays -1 when the entry has no readable id, and so becomes NOTSET in m_uid.
            int id = -1;
            read_native(e, &id, nullptr, &u->m_gecos, &u->m_home, &u->m_pgrp);
            u->m_name = e.pOName;
            u->m_uid = static_cast<uint32_t>(id);
            u->m_tag = UgUnixOnly;
            v.push_back(u);
        }
    }
    *out = finish_array(v, true);
    return nullptr;
}

// Finds names alone, so these entries carry no uid or other native data. Every failure goes to the
// caller, including nothing found, which the native side takes as an empty list.
PAnswer* GetQVUsers(PUserInfo*** out) {
    DovTree t(0, QV_FIND, "f class(USER)", "USER", 1, 50);
    t.AddObj("*");
    if (PAnswer* a = t.Transact())
        return a;
    std::vector<PUserInfo*> v;
    if (t.m_qinfo.pEnt) {
        v.reserve(t.m_qinfo.nelem);
        for (uint32_t i = 0; i < t.m_qinfo.nelem; ++i) {
            const Q_ENT& e = t.m_qinfo.pEnt[i];
            if (!e.pOName)
                continue;
            PUserInfo* u = new PUserInfo;
            u->m_name = e.pOName;
            u->m_uid = NOTSET;
            u->m_tag = UgQVOnly;
            v.push_back(u);
        }
    }
    // The agent usually answers in name order already.
    *out = finish_array(v, !std::is_sorted(v.begin(), v.end(), name_less));
    return nullptr;
}

// Walks both arrays in step, which needs both in strcmp order. The entries move into the answer,
// while the arrays stay with the caller; either array may be null. Native adm, bob and database
// bob, carl give adm as UgUnixOnly, bob as UgBoth and carl as UgQVOnly.
PAnswerUserList* MergeUserLists(PUserInfo** unix, PUserInfo** qv) {
    PAnswerUserList* ans = new PAnswerUserList;
    PUserInfo **u = unix, **q = qv;
    while ((u && *u) || (q && *q)) {
        // The tests for an exhausted side come first, so that strcmp below has an entry from both.
        if (!(q && *q)) {
            ans->m_users.AddTail(*u++);
        } else if (!(u && *u)) {
            ans->m_users.AddTail(*q++);
        } else {
            int c = std::strcmp((*u)->m_name, (*q)->m_name);
            if (c < 0) {
                ans->m_users.AddTail(*u++);
            } else if (c > 0) {
                ans->m_users.AddTail(*q++);
            } else {
                (*u)->m_tag = UgBoth;
                // The native entry is the one kept, since it holds the uid, gecos, home and group;
                // the database entry adds just the fact that it exists.
                ans->m_users.AddTail(*u++);
                delete *q++;
            }
        }
    }
    return ans;
}

PAnswer* PCmdListUsers::Execute() {
    PLD_TRACE(DBGCH_EXEC, "PCmdListUsers::Execute() -- ");
    PUserInfo **unix = nullptr, **qv = nullptr;
    if (PAnswer* a = GetUnixUsers(&unix)) {
        PLD_TRACE(DBGCH_EXEC, "failed in GetUnixUsers()");
        return a;
    }
    if (PAnswer* a = GetQVUsers(&qv)) {
        PLD_TRACE(DBGCH_EXEC, "failed in GetQVUsers()");
        PLD_TRACE(DBGCH_EXEC, "QUESTION -- Is the Security Server running?");
        // The merge will not run, so the native entries still belong to this method and go with
        // their array.
        free_array(unix);
        return a;
    }
    PAnswerUserList* ans = MergeUserLists(unix, qv);
    // Just the arrays are freed: their entries now belong to the answer or were deleted as
    // duplicates. Calling free_array here would free them a second time.
    delete[] unix;
    delete[] qv;
    PLD_TRACE(DBGCH_EXEC, (ans->m_ok ? "SUCCESS" : "FAILURE"));
    return ans;
}
