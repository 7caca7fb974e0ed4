// The group object: filled from the product's database and from the host's
// native groups, and the properties of a change on each side.
//
// Members: a database member is read as a user to find its connection to the
// group (the connection's second name, value, mode and origin); a member
// whose read fails is kept with default connection data. Native members come
// from the native group's "users". Both lists are sorted by name (byte-wise)
// and merged; a user on both sides is one entry, the database one, UgBoth.
#include "ImplGroup.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "ImplCommon.h"
#include "ImplResourceCmds.h"
#include "ImplUntouchable.h"
#include "ImplUser.h"
#include "PKGLOGdebug.h"
#include "QvView.h"
#include "catgroup.h"
#include "catresourcerequests.h"
#include "catuser.h"

namespace {

const char* const kUnit = "ImplGroup";
const int kGetGroupIdCheckLine = 117;

enum { TOK_FULL_NAME = 123, TOK_SUPGROUP = 144, TOK_NATIVE_ID = 169 };

bool NameLess(const PConnectionProps* a, const PConnectionProps* b) {
    return std::strcmp(a->m_name, b->m_name) < 0;
}

using ConnVector = std::vector<std::unique_ptr<PConnectionProps>>;

void SortByName(ConnVector& v) {
    std::stable_sort(v.begin(), v.end(),
                     [](const std::unique_ptr<PConnectionProps>& a,
                        const std::unique_ptr<PConnectionProps>& b) { return NameLess(a.get(), b.get()); });
}

// The user's connection to the group, as the user's own read reports it;
// null when the user cannot be read or has none. *answer keeps the read's
// answer alive for the returned pointer.
const PConnectionProps* ConnectionOfUser(const char* user, const char* group, PAnswer** answer) {
    PCmdGetResource read;
    read.m_className = "USER";
    read.m_objectName = user;
    *answer = read.Execute();
    PAnswer* a = *answer;
    if (!a || !a->m_ok || a->GetFakeTypeInfo() != &PAnswerResource::fakeTypeInfo)
        return nullptr;
    const PTxObject* o = static_cast<PAnswerResource*>(a)->m_pObject;
    if (!o || o->GetFakeTypeInfo() != &PTxUser::fakeTypeInfo)
        return nullptr;
    const PTxUser* u = static_cast<const PTxUser*>(o);
    for (POSITION p = u->m_groups.GetHeadPosition(); p;) {
        const PConnectionProps* c = u->m_groups.GetNext(p);
        if (c->m_name == group)
            return c;
    }
    return nullptr;
}

// The database members of USERLIST, in name order, appended to the group's
// list.
void FillUsrList(PTxGroup& g, const QvProp& prop, const char* groupName) {
    ConnVector members;
    for (uint32_t i = 0; i < prop.Count(); ++i) {
        const ExOID* ref = prop.Record<ExOID>(LNG_T_OID, i);
        if (!ref || !ref->pOName)
            continue;
        auto c = std::make_unique<PConnectionProps>();
        c->m_name = ref->pOName;
        c->m_tag = UgQVOnly;
        PAnswer* read = nullptr;
        if (const PConnectionProps* conn = ConnectionOfUser(ref->pOName, groupName, &read)) {
            c->m_auName = conn->m_auName;
            c->m_info = conn->m_info;
            c->m_mode = conn->m_mode;
            c->m_tag = conn->m_tag;
        } else if (!read || !read->m_ok) {
            PLD_TRACE(DBGCH_FILL, "\tmember " << PldValue(ref->pOName)
                                              << " cannot be read - kept without connection data");
        }
        delete read;
        members.push_back(std::move(c));
    }
    SortByName(members);
    for (auto& c : members)
        g.m_users.AddTail(c.release());
}

PAnswer* FillQV(PTxGroup& g, Q_INFO* pInfo, const char* name) {
    if (PAnswer* a = g.m_basic.Fill(pInfo))
        return a;
    g.m_tag = UgTagAfterDbRead(g.m_tag);
    QvEntry e(pInfo->pEnt[0]);
    for (uint32_t i = 0; i < e.Count(); ++i) {
        QvProp p = e.Prop(i);
        if (p.Is("FULL_NAME")) {
            if (const char* t = p.Text())
                g.m_fullName = t;
        } else if (p.Is("SUPGROUP")) {
            const ExOID* ref = p.Record<ExOID>(LNG_T_OID);
            if (ref && ref->pOName)
                g.m_supGroup = ref->pOName;
        } else if (p.Is("USERLIST")) {
            FillUsrList(g, p, name);
        }
    }
    return nullptr;
}

// The native side: gid, untouchable flag and native members, merged with the
// database members already read. 1 when the group exists natively.
int FillUnix(PTxGroup& g, const char* name) {
    DovTree tree(0, 1, "sg", "GROUP", 1, 50);
    tree.m_cmd.target = 2;
    tree.AddObj(name);
    if (PAnswer* a = tree.Transact()) {
        delete a;
        return 0;
    }
    PASSERT_TEXT(kUnit, "propTree.m_qinfo.size == 1", tree.m_qinfo.size == 1 && tree.m_qinfo.pEnt);
    const Q_ENT& ent = tree.m_qinfo.pEnt[0];
    g.m_gid = GetGroupID(ent);
    g.m_untouchable = static_cast<int8_t>(GidUntouchable(g.m_gid));
    g.m_tag = UgTagAfterNativeRead(g.m_tag);

    ConnVector native;
    QvEntry e(ent);
    for (uint32_t k = 0; k < e.Count(); ++k) {
        QvProp p = e.Prop(k);
        if (!p.Is("users"))
            continue;
        for (uint32_t i = 0; i < p.Count(); ++i) {
            const char* u = p.Text(i);
            if (!u)
                continue;
            auto c = std::make_unique<PConnectionProps>();
            c->m_name = u;
            c->m_tag = UgUnixOnly;
            native.push_back(std::move(c));
        }
        break; // the first "users" property only
    }
    SortByName(native);

    ConnVector db;
    while (g.m_users.GetCount())
        db.emplace_back(g.m_users.RemoveHead());
    size_t n = 0, d = 0;
    while (n < native.size() || d < db.size()) {
        if (d == db.size() || (n < native.size() && NameLess(native[n].get(), db[d].get()))) {
            g.m_users.AddTail(native[n++].release());
        } else if (n == native.size() || NameLess(db[d].get(), native[n].get())) {
            g.m_users.AddTail(db[d++].release());
        } else { // on both sides: the database entry stays
            db[d]->m_tag = UgBoth;
            g.m_users.AddTail(db[d++].release());
            native[n++].reset();
        }
    }
    return 1;
}

} // namespace

uint32_t GetGroupID(const Q_ENT& ent) {
    QvEntry e(ent);
    for (uint32_t i = 0; i < e.Count(); ++i) {
        QvProp p = e.Prop(i);
        uint32_t v;
        if (p.Is("id") && p.Unsigned(4, &v))
            return v;
    }
    // The check names the line the client has always been shown for it.
    AssertFailed("FALSE", kUnit, kGetGroupIdCheckLine);
}

PString GroupGetParent(const Q_ENT& ent) {
    QvEntry e(ent);
    for (uint32_t i = 0; i < e.Count(); ++i) {
        QvProp p = e.Prop(i);
        if (!p.Is("SUPGROUP"))
            continue;
        PASSERT_TEXT(kUnit, "pDat->nPVQty == 1", p.Count() == 1);
        PASSERT_TEXT(kUnit, "pDat->cPType == VESKDB_PTYPE_OID", p.Type() == LNG_T_OID);
        const ExOID* o = p.Record<ExOID>(LNG_T_OID);
        return o && o->pOName ? o->pOName : "";
    }
    return "";
}

PAnswer* PTxGroup::Fill(Q_INFO* pInfo, PString objectName, int notInDb, int) {
    PLD_TRACE(DBGCH_EXEC, "\n\tPTxGroup::Fill() -- " << PldValue(objectName.c_str()));
    if (!notInDb) {
        if (PAnswer* a = FillQV(*this, pInfo, objectName))
            return a;
    }
    const int native = FillUnix(*this, objectName);
    if (notInDb && !native) {
        PAnswer* a = new PAnswer(1319, 0, nullptr);
        a->m_logging.AddTail("The specified group does not exist.");
        PLD_TRACE(DBGCH_EXEC, "FAILURE");
        return a;
    }
    PLD_TRACE(DBGCH_EXEC, "SUCCESS");
    return nullptr;
}

namespace {

// The database properties in which g differs from old (all set ones without
// old): comment and owner, full name, and the parent unless withParent is
// false. 1, or 0 when a property cannot be added.
int BuildGroupDbProps(PTxGroup* g, const PTxGroup* old, DovTree* pTree, bool withParent) {
    if (!g->PTxBasic::BuildProps(old, pTree))
        return 0;
    if (old ? g->m_fullName != old->m_fullName : !g->m_fullName.IsEmpty())
        if (!pTree->AddProp(TOK_FULL_NAME, g->m_fullName.c_str()))
            return 0;
    if (withParent && (old ? g->m_supGroup != old->m_supGroup : !g->m_supGroup.IsEmpty()))
        if (!pTree->AddProp(TOK_SUPGROUP, g->m_supGroup.c_str()))
            return 0;
    return 1;
}

} // namespace

int PTxGroup::BuildProps(const PTxObject* pOld, DovTree* pTree) {
    if (!TxOldCopyFits(this, pOld))
        return 0;
    return BuildGroupDbProps(this, static_cast<const PTxGroup*>(pOld), pTree, true);
}

int UnixBuildPropsGroup(const PTxGroup* g, const PTxGroup* old, DovTree* pTree) {
    // A gid of -1 is "no gid": never sent as an id.
    const bool changed = g->m_gid != kNoId && (!old || g->m_gid != old->m_gid);
    if (!changed)
        return 1;
    char id[16];
    std::snprintf(id, sizeof id, "%u", g->m_gid);
    return pTree->AddProp(TOK_NATIVE_ID, id) ? 1 : 0;
}

// ---- creating and changing a group ----

namespace {

PAnswer* AppError(int code) {
    return new PAnswer(0, code, nullptr);
}

// One database command on a group: verb and op, the group as object, and the
// single property SUPGROUP = parent when parent is given.
PAnswer* SendDbGroup(int op, const char* verb, const char* name, const char* parent) {
    DovTree tree(0, op, verb, "GROUP", 1, 50);
    if (!tree.AddObj(name))
        return AppError(E_INTERNAL);
    if (parent && !tree.AddProp(TOK_SUPGROUP, parent))
        return AppError(E_INTERNAL);
    return tree.Transact();
}

// A group loses its parent by being moved under a temporary group that is
// then removed.
PAnswer* ClearParent(const char* name) {
    if (PAnswer* a = SendDbGroup(8, "newgrp", UNIQUE_GROUP, nullptr))
        return a;
    if (PAnswer* a = SendDbGroup(4, "chgrp", name, UNIQUE_GROUP)) {
        delete DelVantorGroup(UNIQUE_GROUP);
        return a;
    }
    return SendDbGroup(0x10, "rmgrp", UNIQUE_GROUP, nullptr);
}

PTxGroup* GroupOf(PAnswer* a) {
    PTxObject* o = ReadObject(a);
    return o && o->GetFakeTypeInfo() == &PTxGroup::fakeTypeInfo ? static_cast<PTxGroup*>(o) : nullptr;
}

PAnswer* ReadGroup(const char* name) {
    PCmdGetResource read;
    read.m_className = "GROUP";
    read.m_objectName = name;
    return read.Execute();
}

} // namespace

const char UNIQUE_GROUP[] = "x1x1x1uf1f3f2";

PAnswer* DelVantorGroup(const char* name) {
    return SendDbGroup(0x10, "rmgrp", name, nullptr);
}

PAnswer* DoChangeVantorGroup(PTxGroup* g, PTxGroup* old) {
    // A cleared parent: the other changed properties (when there are any)
    // first, then the parent-clearing sequence.
    if (old && g->m_supGroup != old->m_supGroup && g->m_supGroup.IsEmpty()) {
        DovTree tree(0, 4, "chgrp", "GROUP", 1, 50);
        if (!tree.AddObj(g->m_objectName) || !BuildGroupDbProps(g, old, &tree, false))
            return AppError(E_INTERNAL);
        if (tree.GetPropCount() > 0)
            if (PAnswer* a = tree.Transact())
                return a;
        return ClearParent(g->m_objectName);
    }
    DovTree tree(0, old ? 4 : 8, old ? "chgrp" : "newgrp", "GROUP", 1, 50);
    if (!tree.AddObj(g->m_objectName) || !g->BuildProps(old, &tree))
        return AppError(E_INTERNAL);
    return tree.Transact();
}

PAnswer* DoChangeUnixGroup(PTxGroup* g, PTxGroup* old) {
    DovTree tree(0, old ? 4 : 8, old ? "chgrp" : "newgrp", "GROUP", 1, 50);
    tree.m_cmd.target = 2;
    if (!tree.AddObj(g->m_objectName) || !UnixBuildPropsGroup(g, old, &tree))
        return AppError(E_INTERNAL);
    return tree.Transact();
}

void ReportFailedUndo(PAnswer* answer, PAnswer* undo, bool created) {
    PString line;
    line.PrintF("The database %s could not be undone (m_Win32errNum %d, m_QVerrNum %d)",
                created ? "creation" : "change", undo->m_Win32errNum, undo->m_QVerrNum);
    answer->m_logging.AddTail(line);
    for (POSITION p = undo->m_errorParam.GetHeadPosition(); p;)
        answer->m_logging.AddTail(undo->m_errorParam.GetNext(p));
    for (POSITION p = undo->m_logging.GetHeadPosition(); p;)
        answer->m_logging.AddTail(undo->m_logging.GetNext(p));
}

PAnswer* PTxGroup::DoChange(PTxObject* pOld) {
    PLD_TRACE(DBGCH_EXEC, "\n\tPTxGroup::DoChange() -- " << PldValue(m_objectName.c_str()));
    if (PAnswer* bad = CheckChangeCopies(this, pOld))
        return bad;
    PTxGroup* old = static_cast<PTxGroup*>(pOld);
    std::unique_ptr<PAnswer> storedAnswer;
    PTxGroup* stored = nullptr;
    if (old) {
        PAnswer* r = ReadGroup(m_objectName);
        if (!r->m_ok)
            return r;
        storedAnswer.reset(r);
        stored = GroupOf(r);
        if (!stored)
            return AppError(E_INTERNAL);
        // The server never moves a group onto or off an untouchable gid, nor
        // changes the native group of an untouchable gid.
        if ((GidUntouchable(m_gid) || GidUntouchable(stored->m_gid)) && m_gid != stored->m_gid)
            return AppError(E_UNTOUCHABLEGID);
        if (m_tag != UgQVOnly && GidUntouchable(stored->m_gid))
            return AppError(E_UNTOUCHABLEGID);
        if (!IsEqual(old, stored)) {
            PLD_TRACE(DBGCH_EXEC, "PTxGroup::DoChange() - failed - database changed");
            return AppError(E_DBCHANGED);
        }
    } else if (GidUntouchable(m_gid)) {
        return AppError(E_UNTOUCHABLEGID);
    }

    const bool dbStep = m_tag != UgUnixOnly;
    if (dbStep) {
        if (PAnswer* a = DoChangeVantorGroup(this, old)) {
            DumpAnswer(a, "PAnswer from DoChangeVantor():");
            return a;
        }
    }
    if (m_tag != UgQVOnly) {
        if (PAnswer* a = DoChangeUnixGroup(this, old)) {
            DumpAnswer(a, "PAnswer from DoChangeUnix():");
            if (dbStep) {
                // Put the stored database values back (a parent the change added is
                // cleared again), or remove the group the creation made.
                PAnswer* undo = stored ? DoChangeVantorGroup(stored, this) : DelVantorGroup(m_objectName);
                if (undo) {
                    PLD_TRACE(DBGCH_EXEC, "PTxGroup::DoChange() - the database undo failed");
                    DumpAnswer(undo, "PAnswer from Vantor undo:");
                    ReportFailedUndo(a, undo, stored == nullptr);
                    delete undo;
                }
            }
            return a;
        }
    }
    storedAnswer.reset();
    return ReadGroup(m_objectName);
}
