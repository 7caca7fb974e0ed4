// Fill and property building of the generic resource classes: the three
// layered bases (basic; basic and common; basic, common and security block),
// the sudo records and sudo groups, the user-defined classes and the
// default-access records. The layers compose the shared-block fillers and
// builders of ImplCommon; the properties of a change come out security block
// first, then the common block, then the basic block.
#include <cstdint>
#include <cstring>
#include <ios>

#include "ImplCommon.h"
#include "PKGLOGdebug.h"
#include "QvView.h"
#include "catresourceclasses.h"

namespace {

// An access-list entry of a sudo group or a default-access record: its
// accessor is a user or a group, any other class leaves it not set.
PRegACL* NewAclEntry(const ExACL& a) {
    PRegACL* entry = new PRegACL;
    entry->m_access = a.ulAccess;
    if (std::strcmp(a.pClass, "USER") == 0)
        entry->m_accessor.m_type = PAccessor::ug_USER;
    else if (std::strcmp(a.pClass, "GROUP") == 0)
        entry->m_accessor.m_type = PAccessor::ug_GROUP;
    entry->m_accessor.m_name = a.pName;
    return entry;
}

// A 32-bit mask property (UACC, DEFACCS, ALLOWACCS) or the 16-bit RAUDIT.
void FillMask(const QvProp& p, int width, const char* trace, uint32_t* out) {
    uint32_t v = 0;
    if (!p.Unsigned(width, &v))
        return;
    *out = v;
    PLD_TRACE(DBGCH_FILL, "\n\t\t" << trace << std::hex << v << std::dec);
}

// The members of a user-defined object or a sudo record: every property of
// the first entry that bears one of the names, in the order they come.
PAnswer* FillMembers(Q_INFO* pInfo, const char* const* names, int nNames, PStringList* members) {
    tagENTDAT* props = pInfo->pEnt[0].pProps;
    uint32_t n = props ? pInfo->pEnt[0].nProps : 0;
    for (uint32_t i = 0; i < n; ++i) {
        QvProp p(props[i]);
        for (int k = 0; k < nNames; ++k) {
            if (!p.Is(names[k]))
                continue;
            PLD_TRACE(DBGCH_FILL, "\n\t\t" << names[k] << ": ");
            if (!FillMembersList(&props[i], members)) {
                PLD_TRACE(DBGCH_FILL, " -- FAILED\n");
                return new PAnswer(0, 1, nullptr);
            }
        }
    }
    return nullptr;
}

} // namespace

// Every value of an ACL property that names both a class and an object.
void FillAcl(const QvProp& p, PTypedObjectList<PRegACL>* acl) {
    for (uint32_t k = 0; k < p.Count(); ++k) {
        const ExACL* a = p.Record<ExACL>(LNG_T_ACL, k);
        if (!a || !a->pClass || !a->pName)
            continue;
        PLD_TRACE(DBGCH_FILL, "\n\t\tACL CName ["
                                  << PldValue(a->pClass) << "] OName [" << PldValue(a->pName) << "] "
                                  << "\n\t\tACL Accs: 0x" << std::hex << a->ulAccess << std::dec);
        acl->AddTail(NewAclEntry(*a));
    }
}

// ---- The layered bases ----

PAnswer* PTxBasic::Fill(Q_INFO* pInfo, PString, int, int) {
    return m_basic.Fill(pInfo);
}

PAnswer* PTxCommon::Fill(Q_INFO* pInfo, PString, int, int) {
    if (PAnswer* a = m_basic.Fill(pInfo))
        return a;
    return m_common.Fill(pInfo);
}

PAnswer* PTxResource::Fill(Q_INFO* pInfo, PString, int, int) {
    if (PAnswer* a = m_basic.Fill(pInfo))
        return a;
    if (PAnswer* a = m_common.Fill(pInfo))
        return a;
    return m_sec.Fill(pInfo);
}

int PTxBasic::BuildProps(const PTxObject* pOld, DovTree* pTree) {
    if (!TxOldCopyFits(this, pOld))
        return 0;
    const PTxBasic* old = static_cast<const PTxBasic*>(pOld);
    return m_basic.BuildProps(old ? &old->m_basic : nullptr, pTree) ? 1 : 0;
}

int PTxCommon::BuildProps(const PTxObject* pOld, DovTree* pTree) {
    if (!TxOldCopyFits(this, pOld))
        return 0;
    const PTxCommon* old = static_cast<const PTxCommon*>(pOld);
    if (!m_common.BuildProps(old ? &old->m_common : nullptr, pTree))
        return 0;
    return PTxBasic::BuildProps(pOld, pTree);
}

int PTxResource::BuildProps(const PTxObject* pOld, DovTree* pTree) {
    if (!TxOldCopyFits(this, pOld))
        return 0;
    const PTxResource* old = static_cast<const PTxResource*>(pOld);
    if (!m_sec.BuildProps(old ? &old->m_sec : nullptr, pTree))
        return 0;
    return PTxCommon::BuildProps(pOld, pTree);
}

// ---- User-defined classes and sudo records ----

PAnswer* PTxUserDefined::Fill(Q_INFO* pInfo, PString objectName, int notInDb, int loginFlag) {
    if (PAnswer* a = PTxResource::Fill(pInfo, objectName, notInDb, loginFlag))
        return a;
    static const char* const kNames[] = {"MEMBERS"};
    return FillMembers(pInfo, kNames, 1, &m_members);
}

PAnswer* PTxSuDo::Fill(Q_INFO* pInfo, PString objectName, int notInDb, int loginFlag) {
    if (PAnswer* a = PTxResource::Fill(pInfo, objectName, notInDb, loginFlag))
        return a;
    static const char* const kNames[] = {"GROUPS", "MEMBERS"};
    return FillMembers(pInfo, kNames, 2, &m_members);
}

// ---- Sudo groups ----

PAnswer* PTxGSuDo::Fill(Q_INFO* pInfo, PString, int, int) {
    PLD_TRACE(DBGCH_EXEC, "\n\t\tPTxGSuDo::Fill() -- ");
    if (PAnswer* a = m_basic.Fill(pInfo))
        return a;
    PASSERT_TEXT("ImplResource", "nelem != 0", pInfo->nelem != 0);
    PASSERT_TEXT("ImplResource", "pEnt != NULL", pInfo->pEnt != nullptr);
    QvEntry e(pInfo->pEnt[0]);
    PASSERT_TEXT("ImplResource", "nEnts != 0", e.Count() != 0);
    for (uint32_t i = 0; i < e.Count(); ++i) {
        QvProp p = e.Prop(i);
        if (p.Is("ACL")) {
            FillAcl(p, &m_acl);
        } else if (p.Is("MEMBERS")) {
            PLD_TRACE(DBGCH_FILL, "\n\t\tMEMBERS: ");
            FillMembersList(const_cast<tagENTDAT*>(&p.Raw()), &m_members);
        } else if (p.Is("RAUDIT")) {
            FillMask(p, 2, "RAUDIT: 0x", &m_auditMode);
        } else if (p.Is("UACC")) {
            FillMask(p, 4, "UACC: Uacc is 0x", &m_defAccess);
        }
    }
    PLD_TRACE(DBGCH_EXEC, "\n\tSUCCESS");
    return nullptr;
}

int PTxGSuDo::BuildProps(const PTxObject* pOld, DovTree* pTree) {
    if (!TxOldCopyFits(this, pOld))
        return 0;
    const PTxGSuDo* old = static_cast<const PTxGSuDo*>(pOld);
    // The audit mode, members and access list change through their own
    // requests: never built here.
    bool changed = old ? m_defAccess != old->m_defAccess : m_defAccess != 0xFFFFFFFFu;
    if (changed && !BuildPropsDefAccess(m_defAccess, old ? old->m_defAccess : ~m_defAccess, pTree))
        return 0;
    return PTxBasic::BuildProps(pOld, pTree);
}

// ---- Default-access records ----

PAnswer* PTxUacc::Fill(Q_INFO* pInfo, PString, int, int) {
    PLD_TRACE(DBGCH_EXEC, "\n\tPTxUacc::Fill() -- ");
    PASSERT_TEXT("ImplResource", "pInfo", pInfo != nullptr);
    if (PAnswer* a = m_basic.Fill(pInfo))
        return a;
    QvEntry e(pInfo->pEnt[0]);
    for (uint32_t i = 0; i < e.Count(); ++i) {
        QvProp p = e.Prop(i);
        if (p.Is("ACL"))
            FillAcl(p, &m_acl);
        else if (p.Is("ALLOWACCS"))
            FillMask(p, 4, "ALLOWACCS: ALLOWACCS is 0x", &m_allowaccs);
        else if (p.Is("DEFACCS"))
            FillMask(p, 4, "DEFACCS: DEFACCS is 0x", &m_defaccs);
        else if (p.Is("RAUDIT"))
            FillMask(p, 2, "RAUDIT: 0x", &m_auditMode);
        else if (p.Is("UACC"))
            FillMask(p, 4, "UACC: Uacc is 0x", &m_defAccess);
    }
    PLD_TRACE(DBGCH_EXEC, "\n\tSUCCESS\n");
    return nullptr;
}

// The default accessor access (DEFACCS) and the allowed access (ALLOWACCS)
// have no property of their own in the command language. Sent as UACC
// values they would overwrite or extend the record's default access, so a
// difference in either is refused here (0: the change is answered
// E_INTERNAL, a comparison counts the record as changed) instead of being
// sent under the wrong name or dropped.
int PTxUacc::BuildProps(const PTxObject* pOld, DovTree* pTree) {
    if (!TxOldCopyFits(this, pOld))
        return 0;
    const PTxUacc* old = static_cast<const PTxUacc*>(pOld);
    if (!BuildPropsAuditMode(m_auditMode, old ? old->m_auditMode : ~m_auditMode, pTree))
        return 0;
    if (!BuildPropsAccess(m_defAccess, old ? old->m_defAccess : ~m_defAccess, pTree))
        return 0;
    bool defaccsChanged = old ? m_defaccs != old->m_defaccs : m_defaccs != 0xFFFFFFFFu;
    bool allowaccsChanged = old ? m_allowaccs != old->m_allowaccs : m_allowaccs != 0xFFFFFFFFu;
    if (defaccsChanged || allowaccsChanged) {
        PLD_TRACE(DBGCH_EXEC, "\n\tPTxUacc::BuildProps() -- DEFACCS/ALLOWACCS cannot be sent");
        return 0;
    }
    return PTxBasic::BuildProps(pOld, pTree);
}
