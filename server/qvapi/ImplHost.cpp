// Hosts, host groups, networks, "HOSTNP" objects, terminals, terminal groups
// and the TCP/UDP service objects: their fill from the agent's entry and the
// properties of a change; the two member commands of group-like objects; the
// dotted text of a network address.
//
// The host access blocks are read with their network access rules, groups
// and members, but a change never sends those: members change through the
// member commands, rules through the network access rule commands. So the
// changed-since-read test does not look at them either.
#include <cstdio>
#include <cstring>
#include <ios>

#include "ImplCommon.h"
#include "ImplResourceCmds.h"
#include "PKGLOGdebug.h"
#include "QvView.h"
#include "cathost.h"

namespace {

enum {
    TOKEN_WARNING_SET = 146,
    TOKEN_WARNING_CLEAR = 147,
    TOKEN_MEMBERS = 149,
    TOKEN_MEMBERS_REMOVE = 150,
    TOKEN_UNTRUST_CLEAR = 151,
    TOKEN_UNTRUST_SET = 152,
    TOKEN_MASK = 153,
    TOKEN_MATCH = 154,
};

// A flag byte: 0 and 1 are taken, any other byte leaves the flag as it was.
void TakeFlag(const QvProp& p, int8_t* flag) {
    uint32_t v = 0;
    if (!p.Unsigned(1, &v))
        return;
    if (v == 0 || v == 1)
        *flag = static_cast<int8_t>(v);
    PLD_TRACE(DBGCH_FILL, "\n\t\t" << PldValue(p.Name()) << ": " << static_cast<int>(*flag));
}

// The properties both host blocks know. 1 when the property was one of them.
int FillHostAccess(const QvProp& p, uint32_t* auditMode, DayTimeRestrict* dayTime, int8_t* warning,
                   PTypedObjectList<PInetACLbyName>* byName, PTypedObjectList<PInetACLbyRange>* byRange) {
    if (p.Is("DAYTIME")) {
        if (const DayTime* d = p.Record<DayTime>(LNG_T_DAYTIME)) {
            dayTime->m_days = d->days;
            dayTime->m_start = d->startHour * 60 + d->startMin;
            dayTime->m_end = d->endHour * 60 + d->endMin;
            PLD_TRACE(DBGCH_FILL, "\n\t\tDAYTIME: days 0x" << std::hex << unsigned{d->days} << std::dec
                                                           << " from " << dayTime->m_start << " to "
                                                           << dayTime->m_end);
        }
    } else if (p.Is("INETACL")) {
        for (uint32_t k = 0; k < p.Count(); ++k) {
            const INETACL* a = p.Record<INETACL>(LNG_T_INETACL, k);
            if (!a)
                continue;
            PInetACLbyName* rule = new PInetACLbyName;
            rule->m_access = a->ulAccess;
            // The name field need not end in a NUL.
            rule->m_service = PString(a->service, static_cast<int>(strnlen(a->service, sizeof a->service)));
            PLD_TRACE(DBGCH_FILL, "\n\t\tINETACL Service [" << PldValue(rule->m_service.c_str()) << "]  "
                                                            << "INETACL Accs: 0x" << std::hex << a->ulAccess
                                                            << std::dec);
            byName->AddTail(rule);
        }
    } else if (p.Is("INSERVRNGE")) {
        for (uint32_t k = 0; k < p.Count(); ++k) {
            const INSRACL* r = p.Record<INSRACL>(LNG_T_INSRACL, k);
            if (!r)
                continue;
            PInetACLbyRange* rule = new PInetACLbyRange;
            rule->m_access = r->ulAccess;
            rule->m_min = r->lowPort;
            rule->m_max = r->highPort;
            PLD_TRACE(DBGCH_FILL, "\n\t\tINSERVRNGE [" << r->lowPort << "-" << r->highPort << "]  "
                                                       << "INSERVRNGE Accs: 0x" << std::hex << r->ulAccess
                                                       << std::dec);
            byRange->AddTail(rule);
        }
    } else if (p.Is("RAUDIT")) {
        uint32_t v = 0;
        if (p.Unsigned(2, &v)) {
            *auditMode = v;
            PLD_TRACE(DBGCH_FILL, "\n\t\tRAUDIT: 0x" << std::hex << v << std::dec);
        }
    } else if (p.Is("WARNING")) {
        TakeFlag(p, warning);
    } else {
        return 0;
    }
    return 1;
}

// A field takes part in a change when it differs from the old copy's, and,
// without an old copy, when it is set.
template <class T> bool TakesPart(T now, const T* old) {
    return old ? now != *old : now != static_cast<T>(-1);
}

// The host access properties of a change: audit mode, days and times, and
// the warning flag. Without an old block the old audit mode passed is the
// complement of the new one, so that a set mode is always written out.
int BuildHostAccess(uint32_t auditMode, DayTimeRestrict* dayTime, int8_t warning, const uint32_t* oldAudit,
                    const DayTimeRestrict* oldDayTime, const int8_t* oldWarning, DovTree* tree) {
    if (TakesPart(auditMode, oldAudit) &&
        !BuildPropsAuditMode(auditMode, oldAudit ? *oldAudit : ~auditMode, tree))
        return 0;
    if (!dayTime->BuildProps(oldDayTime, tree))
        return 0;
    // Any non-zero flag, -1 included, is the set form.
    if (TakesPart(warning, oldWarning) &&
        !tree->AddProp(warning != 0 ? TOKEN_WARNING_SET : TOKEN_WARNING_CLEAR,
                       static_cast<const char*>(nullptr)))
        return 0;
    return 1;
}

// The 32-bit value of an address, most significant byte first.
uint32_t AddrValue(const PInetAddr& a) {
    return static_cast<uint32_t>(a.m_addr[0]) << 24 | static_cast<uint32_t>(a.m_addr[1]) << 16 |
           static_cast<uint32_t>(a.m_addr[2]) << 8 | a.m_addr[3];
}

// A network's address or mask: 0.0.0.0 is never sent, not even to clear.
int BuildAddr(PInetAddr& now, const PInetAddr* old, int token, DovTree* tree) {
    uint32_t v = AddrValue(now);
    if (v == 0 || (old && v == AddrValue(*old)))
        return 1;
    now.MakeAddrString();
    return tree->AddProp(token, now.m_text.c_str()) ? 1 : 0;
}

// Walks the properties of entry 0 with one handler per property.
template <class F> void ForEachProp(Q_INFO* pInfo, F f) {
    Q_ENT& ent = pInfo->pEnt[0];
    uint32_t n = ent.pProps ? ent.nProps : 0;
    for (uint32_t i = 0; i < n; ++i)
        f(QvProp(ent.pProps[i]), &ent.pProps[i]);
}

// Every "GROUPS" and "MEMBERS" property into one list, in property order.
void FillGroupsAndMembers(Q_INFO* pInfo, PStringList* members) {
    ForEachProp(pInfo, [&](const QvProp& p, tagENTDAT* raw) {
        if (p.Is("GROUPS") || p.Is("MEMBERS")) {
            PLD_TRACE(DBGCH_FILL, "\n\t\t" << PldValue(p.Name()) << ": ");
            FillMembersList(raw, members);
        }
    });
}

// Both member commands: "chres <class>" of the group-like object with one
// "MEMBERS" property, in its adding (149) or its removing (150) form.
PAnswer* ChangeMember(const PCmdMemberBase& c, int token, const char* propTrace) {
    // A class name longer than the agent's class field is refused with them.
    if (c.m_className == PSTRING_NOTSET || c.m_objectName == PSTRING_NOTSET || c.m_member == PSTRING_NOTSET ||
        !ClassNameFits(c.m_className)) {
        PLD_TRACE(DBGCH_EXEC, "Invalid initial condition - returning E_INTERNAL!");
        return new PAnswer(0, E_INTERNAL, nullptr);
    }
    PString cmdName;
    cmdName.PrintF("chres %s", c.m_className.c_str());
    DovTree tree(0, 4, cmdName.c_str(), c.m_className.c_str(), 1, 50);
    if (!tree.AddObj(c.m_objectName.c_str())) {
        PLD_TRACE(DBGCH_EXEC, "AddObj failed - returning E_INTERNAL!");
        return new PAnswer(0, E_INTERNAL, nullptr);
    }
    if (!tree.AddProp(token, c.m_member.c_str())) {
        PLD_TRACE(DBGCH_EXEC, propTrace);
        return new PAnswer(0, E_INTERNAL, nullptr);
    }
    PAnswer* a = tree.Transact();
    if (!a)
        a = new PAnswer(0, 0, nullptr);
    PLD_TRACE(DBGCH_EXEC, (a->m_ok ? "SUCCESS" : "FAILURE"));
    return a;
}

} // namespace

// ---- Addresses and the host access blocks ----

void PInetAddr::MakeAddrString() {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", m_addr[0], m_addr[1], m_addr[2], m_addr[3]);
    m_text = buf;
}

PAnswer* QvHostBasic::Fill(Q_INFO* pInfo) {
    PLD_TRACE(DBGCH_EXEC, "\n\t\tQvHostBasic::Fill() -- ");
    ForEachProp(pInfo, [&](const QvProp& p, tagENTDAT*) {
        FillHostAccess(p, &m_auditMode, &m_dayTime, &m_warning, &m_inetAclByName, &m_inetAclByRange);
    });
    PLD_TRACE(DBGCH_EXEC, "\n\tSUCCESS");
    return nullptr;
}

PAnswer* QvHostComm::Fill(Q_INFO* pInfo) {
    PLD_TRACE(DBGCH_EXEC, "\n\t\tQvHostCommon::Fill() -- ");
    ForEachProp(pInfo, [&](const QvProp& p, tagENTDAT* raw) {
        if (FillHostAccess(p, &m_auditMode, &m_dayTime, &m_warning, &m_inetAclByName, &m_inetAclByRange))
            return;
        if (p.Is("GROUPS") || p.Is("MEMBERS")) {
            PLD_TRACE(DBGCH_FILL, "\n\t\t" << PldValue(p.Name()) << ": ");
            FillMembersList(raw, &m_members);
        } else if (p.Is("UNTRUST")) {
            TakeFlag(p, &m_untrust);
        }
    });
    PLD_TRACE(DBGCH_EXEC, "\n\tSUCCESS");
    return nullptr;
}

int QvHostBasic::BuildProps(const QvHostBasic* pOld, DovTree* pTree) {
    return BuildHostAccess(m_auditMode, &m_dayTime, m_warning, pOld ? &pOld->m_auditMode : nullptr,
                           pOld ? &pOld->m_dayTime : nullptr, pOld ? &pOld->m_warning : nullptr, pTree);
}

int QvHostComm::BuildProps(const QvHostComm* pOld, DovTree* pTree) {
    if (!BuildHostAccess(m_auditMode, &m_dayTime, m_warning, pOld ? &pOld->m_auditMode : nullptr,
                         pOld ? &pOld->m_dayTime : nullptr, pOld ? &pOld->m_warning : nullptr, pTree))
        return 0;
    if (TakesPart(m_untrust, pOld ? &pOld->m_untrust : nullptr) &&
        !pTree->AddProp(m_untrust != 0 ? TOKEN_UNTRUST_SET : TOKEN_UNTRUST_CLEAR,
                        static_cast<const char*>(nullptr)))
        return 0;
    return 1;
}

// ---- Hosts, host groups, networks and HOSTNP objects ----

PAnswer* PTxHost::Fill(Q_INFO* pInfo, PString, int, int) {
    if (PAnswer* a = m_basic.Fill(pInfo))
        return a;
    return m_hostComm.Fill(pInfo);
}

PAnswer* PTxGHost::Fill(Q_INFO* pInfo, PString, int, int) {
    if (PAnswer* a = m_basic.Fill(pInfo))
        return a;
    return m_hostComm.Fill(pInfo);
}

PAnswer* PTxHostNp::Fill(Q_INFO* pInfo, PString, int, int) {
    if (PAnswer* a = m_basic.Fill(pInfo))
        return a;
    return m_hostBasic.Fill(pInfo);
}

PAnswer* PTxHostNet::Fill(Q_INFO* pInfo, PString, int, int) {
    if (PAnswer* a = m_basic.Fill(pInfo))
        return a;
    if (PAnswer* a = m_hostBasic.Fill(pInfo))
        return a;
    // The agent's value holds the mask first and the network address second.
    ForEachProp(pInfo, [&](const QvProp& p, tagENTDAT*) {
        if (!p.Is("INMASKMATCH"))
            return;
        if (const MskMtch* m = p.Record<MskMtch>(LNG_T_MSKMTCH)) {
            m_mask.Set(m->mask);
            m_match.Set(m->match);
            PLD_TRACE(DBGCH_FILL, "\n\t\tINMASKMATCH: mask 0x" << std::hex << m->mask << " match 0x"
                                                               << m->match << std::dec);
        }
    });
    return nullptr;
}

int PTxHost::BuildProps(const PTxObject* pOld, DovTree* pTree) {
    if (!TxOldCopyFits(this, pOld))
        return 0;
    const PTxHost* old = static_cast<const PTxHost*>(pOld);
    if (!m_hostComm.BuildProps(old ? &old->m_hostComm : nullptr, pTree))
        return 0;
    return PTxBasic::BuildProps(pOld, pTree);
}

int PTxGHost::BuildProps(const PTxObject* pOld, DovTree* pTree) {
    if (!TxOldCopyFits(this, pOld))
        return 0;
    const PTxGHost* old = static_cast<const PTxGHost*>(pOld);
    if (!m_hostComm.BuildProps(old ? &old->m_hostComm : nullptr, pTree))
        return 0;
    return PTxBasic::BuildProps(pOld, pTree);
}

int PTxHostNp::BuildProps(const PTxObject* pOld, DovTree* pTree) {
    if (!TxOldCopyFits(this, pOld))
        return 0;
    const PTxHostNp* old = static_cast<const PTxHostNp*>(pOld);
    if (!m_hostBasic.BuildProps(old ? &old->m_hostBasic : nullptr, pTree))
        return 0;
    return PTxBasic::BuildProps(pOld, pTree);
}

int PTxHostNet::BuildProps(const PTxObject* pOld, DovTree* pTree) {
    if (!TxOldCopyFits(this, pOld))
        return 0;
    const PTxHostNet* old = static_cast<const PTxHostNet*>(pOld);
    if (!m_hostBasic.BuildProps(old ? &old->m_hostBasic : nullptr, pTree))
        return 0;
    if (!BuildAddr(m_match, old ? &old->m_match : nullptr, TOKEN_MATCH, pTree))
        return 0;
    if (!BuildAddr(m_mask, old ? &old->m_mask : nullptr, TOKEN_MASK, pTree))
        return 0;
    return PTxBasic::BuildProps(pOld, pTree);
}

// ---- Terminals, terminal groups and service objects ----

PAnswer* PTxTerminal::Fill(Q_INFO* pInfo, PString objectName, int notInDb, int loginFlag) {
    if (PAnswer* a = PTxResource::Fill(pInfo, objectName, notInDb, loginFlag))
        return a;
    FillGroupsAndMembers(pInfo, &m_members);
    return nullptr;
}

PAnswer* PTxGTerminal::Fill(Q_INFO* pInfo, PString, int, int) {
    if (PAnswer* a = m_basic.Fill(pInfo))
        return a;
    ForEachProp(pInfo, [&](const QvProp& p, tagENTDAT* raw) {
        uint32_t v = 0;
        if (p.Is("ACL")) {
            FillAcl(p, &m_acl);
        } else if (p.Is("MEMBERS")) {
            PLD_TRACE(DBGCH_FILL, "\n\t\tMEMBERS: ");
            FillMembersList(raw, &m_members);
        } else if (p.Is("RAUDIT")) {
            if (p.Unsigned(2, &v))
                m_auditMode = v;
            PLD_TRACE(DBGCH_FILL, "\n\t\tRAUDIT: 0x" << std::hex << m_auditMode << std::dec);
        } else if (p.Is("UACC")) {
            if (p.Unsigned(4, &v))
                m_defAccess = v;
            PLD_TRACE(DBGCH_FILL, "\n\t\tUACC: Uacc is 0x" << std::hex << m_defAccess << std::dec);
        }
    });
    return nullptr;
}

// The default access and the basic block only: the audit mode, members and
// access list change through their own requests.
int PTxGTerminal::BuildProps(const PTxObject* pOld, DovTree* pTree) {
    if (!TxOldCopyFits(this, pOld))
        return 0;
    const PTxGTerminal* old = static_cast<const PTxGTerminal*>(pOld);
    if (TakesPart(m_defAccess, old ? &old->m_defAccess : nullptr) &&
        !BuildPropsDefAccess(m_defAccess, old ? old->m_defAccess : ~m_defAccess, pTree))
        return 0;
    return PTxBasic::BuildProps(pOld, pTree);
}

PAnswer* PTxTCP::Fill(Q_INFO* pInfo, PString objectName, int notInDb, int loginFlag) {
    return PTxCommon::Fill(pInfo, objectName, notInDb, loginFlag);
}

PAnswer* PTxUDP::Fill(Q_INFO* pInfo, PString objectName, int notInDb, int loginFlag) {
    return PTxCommon::Fill(pInfo, objectName, notInDb, loginFlag);
}

// ---- Members of group-like objects ----

PAnswer* PCmdAddMember::Execute() {
    PLD_TRACE(DBGCH_EXEC, "PCmdAddMember::Execute() -- ");
    return ChangeMember(*this, TOKEN_MEMBERS, "AddProp(member) failed - returning E_INTERNAL!");
}

PAnswer* PCmdDeleteMember::Execute() {
    PLD_TRACE(DBGCH_EXEC, "PCmdDeleteMember::Execute() -- ");
    return ChangeMember(*this, TOKEN_MEMBERS_REMOVE, "AddProp(member-) failed - returning E_INTERNAL!");
}
