/*
 * Queries the agent for classes and objects, copies the reply's properties into the Qv blocks, and
 * turns edits of those blocks back into command properties. GetFromQV sends the query and leaves
 * the reply in a DovTree. The Fill methods read the first entry of a query result, QvBasic first,
 * since the others rely on it to report an empty one. The BuildProps methods compare a block with
 * its old copy, null when there is none, and add properties for what differs. They return 1 also
 * when nothing needed sending, and 0 as soon as a property could not be added.
 */
#include "ImplCommon.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ios>

#include "PKGLOGdebug.h"
#include "QvView.h"
#include "cattxobject.h"

// Both tables end with a null entry, which is where SearchStringTable stops; a new name goes
// before it.
const char* UnSupportedClasses[] = {"UACC",     "VESK",      "UDP",      "GAPPL",     "APPL",
                                    "AUTHHOST", "GAUTHHOST", "PWPOLICY", "LOGININFO", nullptr};
const char* ClassesWithDefaultObjects[] = {"ADMIN", "APPL",     "AUTHHOST", "CONNECT", "FILE",
                                           "GAPPL", "PROCESS",  "PROGRAM",  "SUDO",    "SURROGATE",
                                           "TCP",   "TERMINAL", nullptr};

// Builds and sends a show or find query; null means success, otherwise the answer from Transact is
// returned. The tree is stored in *ppTree before it is sent, so the caller has it to delete after
// a failure too, and must keep it while reading the reply it holds.
PAnswer* GetFromQV(unsigned long kind, DovTree** ppTree, const char* className, const char* objectName) {
    PLD_TRACE(DBGCH_FILL, "GetFromQV ");
    const char* cls = className ? className : "";
    PString verb;
    if (kind == QV_SHOW) {
        if (std::strcmp(cls, "USER") == 0)
            verb = "su ";
        else if (std::strcmp(cls, "GROUP") == 0)
            verb = "sg ";
        else
            verb.PrintF("sr %s", cls);
    } else if (kind == QV_FIND) {
        verb.PrintF("f %s", cls);
    }
    DovTree* tree = new DovTree(0, static_cast<int>(kind), verb.c_str(), cls, 1, 50);
    *ppTree = tree;
    tree->AddObj(kind == QV_SHOW ? (objectName ? objectName : "") : "*");
    PAnswer* a = tree->Transact();
    if (a) {
        bool maybeNative = std::strcmp(cls, "USER") == 0 || std::strcmp(cls, "GROUP") == 0;
        PLD_TRACE(DBGCH_EXEC, "-- FAILURE" << (maybeNative ? "\n-- maybe UNIX-only" : ""));
        return a;
    }
    PLD_TRACE(DBGCH_FILL, "-- SUCCESS");
    return nullptr;
}

int SearchStringTable(const char* name, const char** table) {
    if (!name || !table)
        return 0;
    for (int i = 0; table[i]; ++i)
        if (std::strcmp(table[i], name) == 0)
            return 1;
    return 0;
}

int ClassIsSupported(const char* className) {
    if (SearchStringTable(className, UnSupportedClasses)) {
        PLD_TRACE(DBGCH_EXEC, "ClassIsSupported() found class: " << className);
        return 0;
    }
    return 1;
}

int ClassHasDefaultObj(const char* className) {
    return SearchStringTable(className, ClassesWithDefaultObjects);
}

// ---- Property builders ----

namespace {

// Property tokens of the command builder's table used by the shared blocks.
enum : int {
    TOK_AUDIT = 103,
    TOK_COMMENT = 109,
    TOK_COMMENT_CLEAR = 110,
    TOK_DAYS = 111,
    TOK_SECLABEL = 116,
    TOK_SECLABEL_CLEAR = 117,
    TOK_SECLEVEL = 118,
    TOK_SECLEVEL_CLEAR = 119,
    TOK_NOTIFY = 124,
    TOK_NOTIFY_CLEAR = 125,
    TOK_TIMES = 135,
    TOK_DEFACCESS = 145,
    TOK_WARNING_ON = 146,
    TOK_WARNING_OFF = 147,
    TOK_OWNER = 155,
    TOK_USER = 156,
    TOK_GROUP = 157,
    TOK_ACCESS = 158,
};

constexpr uint32_t kNotSet = 0xFFFFFFFFu;

// Masks arrive as unsigned long, which may be 64 bits wide. Comparing the low 32 bits makes ~0UL
// and 0xFFFFFFFF the same not-set value.
inline uint32_t u32(unsigned long v) {
    return static_cast<uint32_t>(v);
}

// Turns AddProp's running count into the plain 1 or 0 that the builders return.
int Add(DovTree* t, int token, const char* value) {
    return t->AddProp(token, value) != 0 ? 1 : 0;
}

// The user attribute bits with their set and clear tokens.
struct AttribBit {
    uint32_t bit;
    int setToken, clearToken;
};
// The set tokens have kind 12 and the clear tokens kind 20 in attr_info, so get_op returns those
// numbers as the operators whatever the mode.
const AttribBit kAttribBits[] = {
    {0x01, 104, 105}, {0x02, 126, 127}, {0x04, 101, 102}, {0x08, 137, 138}, {0x10, 131, 132}};

// Day bits from Sunday down to Saturday.
struct DayBit {
    uint32_t bit;
    const char* name;
};
// The list order is the order in which day names are sent. Monday to Friday add up to 0x7C and all
// seven days to 0xFE, the two masks that DayTimeRestrict::BuildProps sends as a single word.
const DayBit kDayBits[] = {{0x80, "sun"}, {0x40, "mon"}, {0x20, "tue"}, {0x10, "wed"},
                           {0x08, "thu"}, {0x04, "fri"}, {0x02, "sat"}};

} // namespace

// The position is the bit number: READ is 0x1, EXEC 0x80, PERMIT 0x20000. The entry "reserved"
// keeps EXEC and the later names on their bits, so entries must not be removed or reordered.
const char* AccessRightNames[18] = {"READ",     "WRITE", "MODIFY", "CREATE", "ERASE",    "FILESCAN",
                                    "reserved", "EXEC",  "CHOWN",  "CHGRP",  "CHMOD",    "UTIME",
                                    "SEC",      "KILL",  "JOIN",   "RENAME", "PASSWORD", "PERMIT"};
const char* AuditModeNames[7] = {"SUCCESS", "FAILURE", "LOGINSUCCESS", "LOGINFAIL", "TRACE", "ALL", "DEBUG"};

// Adds one property per set bit of the new mask, the whole mask and not just the changed bits.
// Mask 0x3 with token 145 gives READ with operator 0 and WRITE with 12, through get_op's first-use
// latch. A new mask of 0 adds nothing here, so callers send their own word for it first. When 0 is
// returned, the properties already added stay in the tree.
int BuildBitsProps(const char** names, int nNames, unsigned long notSet, unsigned long newMask,
                   unsigned long oldMask, unsigned long token, DovTree* pTree) {
    uint32_t nw = u32(newMask);
    if (nw == u32(notSet) || nw == u32(oldMask))
        return 1;
    for (int i = 0; i < nNames && i < 32; ++i)
        if ((nw >> i) & 1u)
            if (!Add(pTree, static_cast<int>(token), names[i]))
                return 0;
    return 1;
}

// Sends "none" when the last right is taken away, nothing when both masks are 0 or alike, and
// otherwise all rights of the new mask.
int DoAccess(unsigned long newAccess, unsigned long oldAccess, unsigned long token, DovTree* pTree) {
    if (u32(newAccess) == 0 && u32(oldAccess) == 0)
        return 1;
    if (u32(newAccess) == 0)
        return Add(pTree, static_cast<int>(token), "none");
    return BuildBitsProps(AccessRightNames, 18, kNotSet, newAccess, oldAccess, token, pTree);
}

int BuildPropsDefAccess(unsigned long newAccess, unsigned long oldAccess, DovTree* pTree) {
    return DoAccess(newAccess, oldAccess, TOK_DEFACCESS, pTree);
}

// Unlike DoAccess, this sends "NONE" for a new 0 even if the old mask is 0 as well;
// PAclList::BuildProps depends on that, as it passes 0 for the old one. Tokens 145 and 158 both
// write UACC but have separate first-use latches.
int BuildPropsAccess(unsigned long newAccess, unsigned long oldAccess, DovTree* pTree) {
    if (u32(newAccess) == 0)
        return Add(pTree, TOK_ACCESS, "NONE");
    return DoAccess(newAccess, oldAccess, TOK_ACCESS, pTree);
}

int BuildPropsAuditMode(unsigned long newMode, unsigned long oldMode, DovTree* pTree) {
    if (u32(newMode) == 0 && u32(oldMode) != 0)
        return Add(pTree, TOK_AUDIT, "NONE");
    return BuildBitsProps(AuditModeNames, 7, kNotSet, newMode, oldMode, TOK_AUDIT, pTree);
}

// Sends only the bits that changed, each with its set or clear token and the bit as decimal text.
// From 0x1 to 0x5 just bit 0x4 differs: token 101 with the value "4".
int BuildPropsAuthAttribs(unsigned long newMask, unsigned long oldMask, DovTree* pTree) {
    uint32_t nw = u32(newMask), old = u32(oldMask);
    if (nw == kNotSet || nw == old)
        return 1;
    for (const AttribBit& b : kAttribBits) {
        if ((nw & b.bit) == (old & b.bit))
            continue;
        char value[12];
        std::snprintf(value, sizeof value, "%u", static_cast<unsigned>(b.bit));
        if (!Add(pTree, (nw & b.bit) ? b.setToken : b.clearToken, value))
            return 0;
    }
    return 1;
}

// Adds the days and the times, each only if changed; without an old copy, changed means set. The
// method may write the old days into m_days, so it is not const.
int DayTimeRestrict::BuildProps(const DayTimeRestrict* pOld, DovTree* pTree) {
    bool daysChanged = pOld ? m_days != pOld->m_days : m_days != kNotSet;
    if (daysChanged) {
        // Only an old restriction with a set mask gets here with the new mask
        // not set: the new restriction keeps the old days.
        if (m_days == kNotSet && pOld)
            m_days = pOld->m_days;
        if (m_days == 0x7C) {
            if (!Add(pTree, TOK_DAYS, "weekdays"))
                return 0;
        } else if (m_days == 0xFE) {
            if (!Add(pTree, TOK_DAYS, "anyday"))
                return 0;
        } else if (m_days != kNotSet) {
            for (const DayBit& d : kDayBits)
                if ((m_days & d.bit) && !Add(pTree, TOK_DAYS, d.name))
                    return 0;
        }
    }
    bool timesChanged =
        pOld ? (m_start != pOld->m_start || m_end != pOld->m_end) : (m_start != -1 || m_end != -1);
    if (timesChanged) {
        // A side that is not set takes the old value, or else the edge of the day: 0 or 1439,
        // which is 23:59. Times are minutes since midnight, so 480 and 1050 give "0800:1730", and
        // 480 alone with no old copy gives "0800:2359".
        int start = m_start != -1 ? m_start : (pOld && pOld->m_start != -1 ? pOld->m_start : 0);
        int end = m_end != -1 ? m_end : (pOld && pOld->m_end != -1 ? pOld->m_end : 1439);
        char value[64];
        std::snprintf(value, sizeof value, "%02d%02d:%02d%02d", start / 60, start % 60, end / 60, end % 60);
        if (!Add(pTree, TOK_TIMES, value))
            return 0;
    }
    return 1;
}

namespace {

// The owner and accessor rule: nothing for an accessor that is not set, has
// no name, or is the old one (same type and name).
bool AccessorToSend(const PAccessor& nw, const PAccessor* pOld) {
    if (nw.m_type == PAccessor::ug_NOTSET || nw.m_name.IsEmpty())
        return false;
    return !(pOld && pOld->m_type == nw.m_type && pOld->m_name == nw.m_name);
}

// A text field: compared with the old text (or the empty text); a new empty
// text sends the clearing token, any other the setting token with the text.
int BuildText(const PString& nw, const PString* pOld, int setToken, int clearToken, DovTree* pTree) {
    // A missing old copy counts as empty text, so a new object with an empty field sends no
    // clearing token.
    const char* old = pOld ? pOld->c_str() : "";
    if (std::strcmp(nw.c_str(), old) == 0)
        return 1;
    if (nw.IsEmpty())
        return Add(pTree, clearToken, "");
    return Add(pTree, setToken, nw.c_str());
}

} // namespace

// Only the name goes out; the type still counts in the comparison, so a change from a user to a
// group of the same name is sent.
int PAccessor::BuildOwnerProps(const PAccessor* pOld, DovTree* pTree) {
    if (!AccessorToSend(*this, pOld))
        return 1;
    return Add(pTree, TOK_OWNER, m_name.c_str());
}

int PAccessor::BuildAuthProps(const PAccessor* pOld, DovTree* pTree) {
    if (!AccessorToSend(*this, pOld))
        return 1;
    return Add(pTree, m_type == ug_USER ? TOK_USER : TOK_GROUP, m_name.c_str());
}

// Adds the notify text and the warning switch. m_warning is -1 when not set, 0 for off and 1 for
// on.
int PNotification::BuildProps(const PNotification* pOld, DovTree* pTree) {
    if (!BuildText(m_notify, pOld ? &pOld->m_notify : nullptr, TOK_NOTIFY, TOK_NOTIFY_CLEAR, pTree))
        return 0;
    bool changed = pOld ? m_warning != pOld->m_warning : m_warning != -1;
    if (!changed)
        return 1;
    if (m_warning == -1)
        return Add(pTree, TOK_WARNING_OFF, "-1");
    // The WARNING rows are not of kind 306, so AddProp takes a null value; the switch lies in the
    // operator, 12 for on and 20 for off.
    if (m_warning == 1)
        return Add(pTree, TOK_WARNING_ON, nullptr);
    return Add(pTree, TOK_WARNING_OFF, nullptr);
}

// Adds audit mode, default access and day-time limits. The entries of m_acl and m_pgmAcl are not
// turned into properties here.
int PAclList::BuildProps(const PAclList* pOld, DovTree* pTree) {
    bool auditChanged = pOld ? m_auditMode != pOld->m_auditMode : m_auditMode != kNotSet;
    // Without an old copy the complement stands in for it: it differs from the new mode in every
    // bit, so even a new mode of 0 is sent, as "NONE".
    if (auditChanged && !BuildPropsAuditMode(m_auditMode, pOld ? pOld->m_auditMode : ~m_auditMode, pTree))
        return 0;
    // The old value passed is always 0: a new 0 sends "NONE", any other set
    // value all its rights.
    bool accessChanged = pOld ? m_defAccess != pOld->m_defAccess : m_defAccess != kNotSet;
    // A default access that went back to not set passes this test but adds nothing, because
    // BuildBitsProps stops at the not-set value.
    if (accessChanged && !BuildPropsAccess(m_defAccess, 0, pTree))
        return 0;
    return m_dayTime.BuildProps(pOld ? &pOld->m_dayTime : nullptr, pTree);
}

int QvBasic::BuildProps(const QvBasic* pOld, DovTree* pTree) {
    if (!BuildText(m_comment, pOld ? &pOld->m_comment : nullptr, TOK_COMMENT, TOK_COMMENT_CLEAR, pTree))
        return 0;
    // The creation and update times and the updater are the agent's: never sent.
    return m_owner.BuildOwnerProps(pOld ? &pOld->m_owner : nullptr, pTree);
}

int QvCommon::BuildProps(const QvCommon* pOld, DovTree* pTree) {
    if (!m_aclList.BuildProps(pOld ? &pOld->m_aclList : nullptr, pTree))
        return 0;
    return m_notification.BuildProps(pOld ? &pOld->m_notification : nullptr, pTree);
}

// Adds the label and the level; m_categories, though filled by Fill, adds no property here.
int QvSec::BuildProps(const QvSec* pOld, DovTree* pTree) {
    if (!BuildText(m_label, pOld ? &pOld->m_label : nullptr, TOK_SECLABEL, TOK_SECLABEL_CLEAR, pTree))
        return 0;
    bool changed = pOld ? m_level != pOld->m_level : m_level != -1;
    if (!changed)
        return 1;
    if (m_level == -1)
        return Add(pTree, TOK_SECLEVEL_CLEAR, "");
    return pTree->AddProp(TOK_SECLEVEL, static_cast<int>(m_level)) != 0 ? 1 : 0;
}

// Tells whether pOld may be compared with self. The type records are matched by address, and the
// name serves only the trace. A null pOld fits, meaning there is nothing to compare with; a null
// self with an old copy does not fit.
int TxOldCopyFits(const PTxObject* self, const PTxObject* pOld) {
    if (!pOld)
        return 1;
    if (self && pOld->GetFakeTypeInfo() == self->GetFakeTypeInfo())
        return 1;
    PLD_TRACE(DBGCH_EXEC,
              "\told copy of another class (" << pOld->GetFakeTypeInfo()->name << ") - no properties built");
    return 0;
}

// ---- Readers of query records ----

namespace {

// The accessor type named by an access-list entry's class; any other class
// leaves the accessor not set.
uint8_t AccessorTypeOf(const char* cls) {
    static const struct {
        const char* cls;
        uint8_t type;
    } kTypes[] = {{"USER", PAccessor::ug_USER},     {"GROUP", PAccessor::ug_GROUP},
                  {"HOST", PAccessor::ug_HOST},     {"GHOST", PAccessor::ug_GHOST},
                  {"HOSTNP", PAccessor::ug_HOSTNP}, {"HOSTNET", PAccessor::ug_HOSTNET}};
    if (cls)
        for (const auto& t : kTypes)
            if (std::strcmp(cls, t.cls) == 0)
                return t.type;
    return PAccessor::ug_NOTSET;
}

// A program entry's accessor is a user or a group.
uint8_t UserOrGroupTypeOf(const char* cls) {
    if (cls && std::strcmp(cls, "USER") == 0)
        return PAccessor::ug_USER;
    if (cls && std::strcmp(cls, "GROUP") == 0)
        return PAccessor::ug_GROUP;
    return PAccessor::ug_NOTSET;
}

// The first entry of a result, or null when there is none.
const Q_ENT* FirstEntry(const Q_INFO* pInfo) {
    if (!pInfo || pInfo->nelem == 0 || !pInfo->pEnt)
        return nullptr;
    return &pInfo->pEnt[0];
}

} // namespace

// Appends the names of the property's object records to list, after what it already holds. Records
// that cannot be read or have no name are skipped; a result of 1 means only that both arguments
// were given.
int FillMembersList(tagENTDAT* pProp, PStringList* list) {
    if (!pProp || !list)
        return 0;
    QvProp p(*pProp);
    for (uint32_t i = 0; i < p.Count(); ++i) {
        const ExOID* o = p.Record<ExOID>(LNG_T_OID, i);
        if (!o || !o->pOName)
            continue;
        PLD_TRACE(DBGCH_FILL, "\t\tAdd member " << PldValue(o->pOName));
        list->AddTail(o->pOName);
    }
    return 1;
}

// Reads comment, owner, times and updater from the first entry. Returns a new answer carrying 9987
// when the entry has no properties, null otherwise. A property that is absent or cannot be read
// leaves its field unchanged, so earlier values survive.
PAnswer* QvBasic::Fill(Q_INFO* pInfo) {
    PLD_TRACE(DBGCH_EXEC, "QvBasic::Fill() -- ");
    PASSERT_TEXT("ImplCommon", "pInfo", pInfo != nullptr);
    PASSERT_TEXT("ImplCommon", "nelem != 0", pInfo->nelem != 0);
    PASSERT_TEXT("ImplCommon", "pEnt != NULL", pInfo->pEnt != nullptr);
    QvEntry e(pInfo->pEnt[0]);
    if (e.Count() == 0)
        return new PAnswer(0, 9987, "No properties for object");
    for (uint32_t i = 0; i < e.Count(); ++i) {
        QvProp p = e.Prop(i);
        uint32_t v = 0;
        if (p.Is("COMMENT")) {
            if (const char* t = p.Text()) {
                m_comment = t;
                PLD_TRACE(DBGCH_FILL, "\t\tCOMMENT: " << PldValue(t));
            }
        } else if (p.Is("CREATE_TIME")) {
            if (p.Unsigned(4, &v)) {
                m_createTime = v;
                PLD_TRACE(DBGCH_FILL, "\t\tCREATE_TIME: " << v);
            }
        } else if (p.Is("OWNER")) {
            if (const ExOID* o = p.Record<ExOID>(LNG_T_OID)) {
                m_owner.m_type = (o->pClass && std::strcmp(o->pClass, "USER") == 0) ? PAccessor::ug_USER
                                                                                    : PAccessor::ug_GROUP;
                m_owner.m_name = o->pOName;
                PLD_TRACE(DBGCH_FILL, "\t\tOWNER: " << PldValue(o->pClass) << " " << PldValue(o->pOName));
            }
        } else if (p.Is("UPDATE_TIME")) {
            if (p.Unsigned(4, &v)) {
                m_updateTime = v;
                PLD_TRACE(DBGCH_FILL, "\t\tUPDATE_TIME: " << v);
            }
        } else if (p.Is("UPDATE_WHO")) {
            const ExOID* o = p.Record<ExOID>(LNG_T_OID);
            if (o && o->pOName) {
                m_updater = o->pOName;
                PLD_TRACE(DBGCH_FILL, "\t\tUPDATE_WHO: " << PldValue(o->pOName));
            }
        }
    }
    PLD_TRACE(DBGCH_EXEC, "DONE");
    return nullptr;
}

// Appends to the access lists and never clears them: filling the same object twice would double
// its entries. Other property names are passed over, as the sibling blocks read the same entry for
// theirs.
PAnswer* QvCommon::Fill(Q_INFO* pInfo) {
    PLD_TRACE(DBGCH_EXEC, "QvCommon::Fill() -- ");
    const Q_ENT* ent = FirstEntry(pInfo);
    if (!ent)
        return nullptr; // the basic block's fill has refused such a result already
    QvEntry e(*ent);
    PAclList& acl = m_aclList;
    for (uint32_t i = 0; i < e.Count(); ++i) {
        QvProp p = e.Prop(i);
        uint32_t v = 0;
        if (p.Is("ACL")) {
            for (uint32_t k = 0; k < p.Count(); ++k) {
                const ExACL* a = p.Record<ExACL>(LNG_T_ACL, k);
                // Tested before the allocation, so that a skipped record leaves nothing to free.
                if (!a || !a->pClass || !a->pName)
                    continue;
                PRegACL* entry = new PRegACL;
                entry->m_access = a->ulAccess;
                entry->m_accessor.m_type = AccessorTypeOf(a->pClass);
                entry->m_accessor.m_name = a->pName;
                acl.m_acl.AddTail(entry);
                PLD_TRACE(DBGCH_FILL, "\t\tACL CName [" << PldValue(a->pClass) << "] OName ["
                                                        << PldValue(a->pName) << "] ACL Accs: 0x" << std::hex
                                                        << a->ulAccess << std::dec);
            }
        } else if (p.Is("PACL")) {
            for (uint32_t k = 0; k < p.Count(); ++k) {
                const ExPACL* a = p.Record<ExPACL>(LNG_T_PACL, k);
                if (!a || !a->pClass || !a->pName || !a->pProgram)
                    continue;
                PPgmACL* entry = new PPgmACL;
                entry->m_access = a->ulAccess;
                entry->m_accessor.m_type = UserOrGroupTypeOf(a->pClass);
                entry->m_accessor.m_name = a->pName;
                entry->m_program = a->pProgram;
                acl.m_pgmAcl.AddTail(entry);
                PLD_TRACE(DBGCH_FILL, "\t\tPACL CName [" << PldValue(a->pClass) << "] OName ["
                                                         << PldValue(a->pName) << "] Program ["
                                                         << PldValue(a->pProgram) << "] Accs: 0x" << std::hex
                                                         << a->ulAccess << std::dec);
            }
        } else if (p.Is("DAYTIME")) {
            if (const DayTime* d = p.Record<DayTime>(LNG_T_DAYTIME)) {
                acl.m_dayTime.m_days = d->days;
                // Hours and minutes become minutes since midnight, the form BuildProps divides
                // again: 8:30 is stored as 510.
                acl.m_dayTime.m_start = d->startHour * 60 + d->startMin;
                acl.m_dayTime.m_end = d->endHour * 60 + d->endMin;
                PLD_TRACE(DBGCH_FILL, "\t\tDAYTIME: days 0x" << std::hex << unsigned{d->days} << std::dec
                                                             << " from " << acl.m_dayTime.m_start << " to "
                                                             << acl.m_dayTime.m_end);
            }
        } else if (p.Is("NOTIFY")) {
            if (const char* t = p.Text()) {
                m_notification.m_notify = t;
                PLD_TRACE(DBGCH_FILL, "\t\tNOTIFY: " << PldValue(t));
            }
        } else if (p.Is("RAUDIT")) {
            if (p.Unsigned(2, &v)) {
                acl.m_auditMode = v;
                PLD_TRACE(DBGCH_FILL, "\t\tRAUDIT: 0x" << std::hex << v << std::dec);
            }
        } else if (p.Is("UACC")) {
            if (p.Unsigned(4, &v)) {
                acl.m_defAccess = v;
                PLD_TRACE(DBGCH_FILL, "\t\tUACC: 0x" << std::hex << v << std::dec);
            }
        } else if (p.Is("WARNING")) {
            if (p.Unsigned(1, &v)) {
                // Values other than 0 and 1 are dropped. The cast keeps 8 bits and -1 means not
                // set, so a 255 would otherwise turn into that.
                if (v == 0 || v == 1)
                    m_notification.m_warning = static_cast<int8_t>(v);
                PLD_TRACE(DBGCH_FILL, "\t\tWARNING: " << v);
            }
        }
    }
    PLD_TRACE(DBGCH_EXEC, "SUCCESS");
    return nullptr;
}

// Appends to m_categories, so it too expects an object not filled before; label and level are
// simply overwritten.
PAnswer* QvSec::Fill(Q_INFO* pInfo) {
    PLD_TRACE(DBGCH_EXEC, "QvSec::Fill() -- ");
    const Q_ENT* ent = FirstEntry(pInfo);
    if (!ent)
        return nullptr; // the basic block's fill has refused such a result already
    QvEntry e(*ent);
    for (uint32_t i = 0; i < e.Count(); ++i) {
        QvProp p = e.Prop(i);
        if (p.Is("CATEGORY")) {
            for (uint32_t k = 0; k < p.Count(); ++k) {
                const ExOID* o = p.Record<ExOID>(LNG_T_OID, k);
                if (!o || !o->pOName)
                    continue;
                m_categories.AddTail(o->pOName);
                PLD_TRACE(DBGCH_FILL, "\t\tCATEGORY: " << PldValue(o->pOName));
            }
        } else if (p.Is("SECLABEL")) {
            const ExOID* o = p.Record<ExOID>(LNG_T_OID);
            if (o && o->pOName) {
                m_label = o->pOName;
                PLD_TRACE(DBGCH_FILL, "\t\tSECLABEL: " << PldValue(o->pOName));
            }
        } else if (p.Is("SECLEVEL")) {
            uint32_t v = 0;
            if (p.Unsigned(1, &v)) {
                m_level = static_cast<int32_t>(v);
                PLD_TRACE(DBGCH_FILL, "\t\tSECLEVEL: " << v);
            }
        }
    }
    PLD_TRACE(DBGCH_EXEC, "SUCCESS");
    return nullptr;
}
