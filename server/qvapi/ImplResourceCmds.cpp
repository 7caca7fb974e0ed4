// The generic requests on database objects: list the names of a class, read
// one object, delete one, and the optimistic change every database class
// inherits (PTxObject::DoChange, and DoChangeUacc for a class's default
// object kept in its UACC record).
#include "ImplResourceCmds.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "AssertFailed.h"
#include "ImplCommon.h"
#include "PKGLOGdebug.h"
#include "QvView.h"
#include "catlists.h"
#include "catresourceclasses.h"

#define UNIT "ImplResourceCmds"

const char* ClassesWithUacc[] = {"ADMIN",     "APPL",    "AUTHHOST", "CONNECT",   "FILE",      "GAPPL",
                                 "GAUTHHOST", "GHOST",   "GSUDO",    "GTERMINAL", "HOST",      "HOSTNET",
                                 "HOSTNP",    "PROCESS", "PROGRAM",  "SUDO",      "SURROGATE", "TCP",
                                 "TERMINAL",  "UDP",     nullptr};
const char* ClassesWithUaccBasic[] = {"APPL",      "AUTHHOST", "GAPPL",   "GAUTHHOST", "GHOST",
                                      "GTERMINAL", "HOST",     "HOSTNET", "HOSTNP",    nullptr};

int ClassHasUacc(const char* className) {
    return SearchStringTable(className, ClassesWithUacc);
}

int ClassHasUaccBasic(const char* className) {
    return SearchStringTable(className, ClassesWithUaccBasic);
}

int ClassNameFits(const char* className) {
    return className != nullptr && std::strlen(className) <= QV_CLASSNAME_MAX;
}

int IsObjectOfClass(const PTxObject* obj, const char* className) {
    if (!obj)
        return 0;
    std::unique_ptr<PTxObject> proto(PTxObjectFactoryBase::Create(className));
    return proto && proto->GetFakeTypeInfo() == obj->GetFakeTypeInfo();
}

namespace {

PAnswer* Internal(const char* why) {
    PLD_TRACE(DBGCH_EXEC, why << " - returning E_INTERNAL!");
    return new PAnswer(0, E_INTERNAL, nullptr);
}

PAnswer* Invalid() {
    return Internal("Invalid initial condition");
}

// The end of every request: its outcome on the execution channel.
PAnswer* Outcome(PAnswer* a, const char* prefix = "") {
    PLD_TRACE(DBGCH_EXEC, prefix << (a->m_ok ? "SUCCESS" : "FAILURE"));
    return a;
}

void TraceReadFailure(const PAnswer* a) {
    PLD_TRACE(DBGCH_EXEC, "FAILURE");
    if (!PKGLOGdebug::pldOn(DBGCH_FILL))
        return;
    std::ostream& os = *PKGLOGdebug::pldStreamP;
    char nums[64];
    std::snprintf(nums, sizeof nums, " QVerrNum 0x%x Win32errNum 0x%x", static_cast<unsigned>(a->m_QVerrNum),
                  static_cast<unsigned>(a->m_Win32errNum));
    os << nums;
    for (POSITION pos = a->m_logging.GetHeadPosition(); pos;)
        os << a->m_logging.GetNext(pos).c_str() << "\n\t";
    os << std::endl;
}

bool IsUserOrGroup(const PString& cls) {
    return cls == "USER" || cls == "GROUP";
}

// Reads the UACC record that holds the default object of class cls. Null
// with *rec set (the record lives in *holder), or the answer to return: the
// read's own failure, or E_INTERNAL when the answer holds no UACC record.
PAnswer* ReadUaccRecord(const PString& cls, std::unique_ptr<PAnswer>* holder, const PTxUacc** rec) {
    PCmdGetResource rd;
    rd.m_className = "UACC";
    rd.m_objectName = cls;
    holder->reset(rd.Execute());
    if (!(*holder)->m_ok)
        return holder->release();
    PTxObject* recObj = ReadObject(holder->get());
    if (!recObj || !CatSameClass(*recObj, PTxUacc::fakeTypeInfo))
        return Internal("UACC record of another class");
    *rec = static_cast<const PTxUacc*>(recObj);
    return nullptr;
}

} // namespace

PTxObject* ReadObject(PAnswer* a) {
    if (!a || !a->m_ok || !CatSameClass(*a, PAnswerResource::fakeTypeInfo))
        return nullptr;
    return static_cast<PAnswerResource*>(a)->m_pObject;
}

PAnswer* CheckChangeCopies(const PTxObject* pNew, const PTxObject* pOld) {
    if (!pNew)
        return Internal("No new object");
    if (!ClassNameFits(pNew->m_className))
        return Internal("Class name too long");
    if (!IsObjectOfClass(pNew, pNew->m_className))
        return Internal("New object not of its class");
    if (pOld &&
        (pOld->GetFakeTypeInfo() != pNew->GetFakeTypeInfo() || !IsObjectOfClass(pOld, pOld->m_className)))
        return Internal("Old object not of the class");
    return nullptr;
}

int IsEqual(PTxObject* a, PTxObject* b) {
    if (!a || !b)
        return 0;
    if (a->m_className != b->m_className)
        return 0;
    if (a->m_objectName != b->m_objectName)
        return 0;
    // a's BuildProps reads b as an object of its own class.
    if (a->GetFakeTypeInfo() != b->GetFakeTypeInfo())
        return 0;
    DovTree scratch(0, 4, "chres", a->m_className, 1, 50);
    if (!a->BuildProps(b, &scratch))
        return 0;
    return scratch.GetPropCount() == 0 ? 1 : 0;
}

PAnswer* PCmdListResources::Execute() {
    PLD_TRACE(DBGCH_EXEC, "PCmdListResources::Execute() -- ");
    PASSERT_TEXT(UNIT, "m_className != PSTRING_NOTSET", m_className != PSTRING_NOTSET);
    if (!ClassNameFits(m_className))
        return Outcome(Invalid(), "\t");
    std::unique_ptr<PAnswerStringList> list(new PAnswerStringList);
    DovTree* t = nullptr;
    PAnswer* qa = GetFromQV(QV_FIND, &t, m_className, nullptr);
    std::unique_ptr<DovTree> tree(t);
    if (qa && !qa->m_ok) {
        if (qa->m_QVerrNum != QV_NOTFOUND)
            return Outcome(qa, "\t");
        delete qa;
        return Outcome(list.release(), "\t");
    }
    delete qa;
    const Q_INFO& info = tree->m_qinfo;
    // A find that names no object is an empty list.
    if (info.size == 0 || info.pEnt == nullptr)
        return Outcome(list.release(), "\t");
    // The objects of class ADMIN are class names: those hidden from the client
    // stay hidden.
    const bool admin = m_className == "ADMIN";
    for (uint32_t i = 0; i < info.size; ++i) {
        const char* name = QvEntry(info.pEnt[i]).ObjectName();
        if (name == nullptr) {
            PLD_TRACE(DBGCH_FILL, "\tentry " << i << " without a name skipped");
            continue;
        }
        if (admin && !ClassIsSupported(name))
            continue;
        if (list->m_strings.GetCount() >= QV_LIST_MAX) {
            PAnswer* a = new PAnswer(0, E_INTERNAL, nullptr);
            a->m_logging.AddTail("The class holds more objects than one list can carry.");
            return Outcome(a, "\t");
        }
        list->m_strings.AddTail(name);
    }
    return Outcome(list.release(), "\t");
}

PAnswer* PCmdGetResource::Execute() {
    PLD_TRACE(DBGCH_EXEC, "PCmdGetResource::Execute() -- for " << PldValue(m_className.c_str()) << " "
                                                               << PldValue(m_objectName.c_str()) << " -- ");
    if (!ClassNameFits(m_className))
        return Outcome(Invalid());
    DovTree* t = nullptr;
    PAnswer* qa = GetFromQV(QV_SHOW, &t, m_className, m_objectName);
    std::unique_ptr<DovTree> tree(t);
    Q_INFO* info = &tree->m_qinfo;
    int notInDb = 0;
    if (qa && !qa->m_ok) {
        // Only "nothing found" means that the object is not stored; any other
        // failure (no connection, a broken transfer, a refusal) is the answer.
        const bool absent = qa->m_QVerrNum == QV_NOTFOUND;
        if (absent && m_objectName == "_default" && ClassHasUacc(m_className)) {
            delete qa;
            tree.reset();
            return GetUacc();
        }
        if (!absent || !IsUserOrGroup(m_className)) {
            TraceReadFailure(qa);
            return qa;
        }
        // The user or group may exist on the native side only.
        delete qa;
        info = nullptr;
        notInDb = 1;
    } else {
        delete qa;
    }
    std::unique_ptr<PTxObject> obj(PTxObjectFactoryBase::Create(m_className));
    if (!obj) {
        PLD_TRACE(DBGCH_FILL, "\n\t\tFailed to create " << PldValue(m_className.c_str()) << " "
                                                        << PldValue(m_objectName.c_str()));
        PAnswer* a = new PAnswer(0, 0, nullptr);
        a->m_ok = 0;
        a->m_Win32errNum = 1317;
        a->m_logging.AddTail("The specified class can not be created.");
        return a;
    }
    PAnswer* fa = obj->Fill(info, m_objectName, notInDb, m_loginFlag ? 1 : 0);
    tree.reset();
    if (fa && !fa->m_ok)
        return Outcome(fa);
    delete fa;
    obj->m_className = m_className;
    obj->m_objectName = m_objectName;
    PAnswerResource* ans = new PAnswerResource;
    ans->m_pObject = obj.release();
    PLD_TRACE(DBGCH_EXEC, "\nSUCCESS");
    return ans;
}

PAnswer* PCmdGetResource::GetUacc() {
    std::unique_ptr<PAnswer> recAnswer;
    const PTxUacc* rec = nullptr;
    if (PAnswer* failed = ReadUaccRecord(m_className, &recAnswer, &rec))
        return failed;
    std::unique_ptr<PTxObject> obj(PTxObjectFactoryBase::Create(m_className));
    // Every class with a UACC record carries the basic block.
    if (!obj || !obj->IsKindOf(&PTxBasic::fakeTypeInfo))
        return Internal("Default object without a basic block");
    obj->m_className = m_className;
    obj->m_objectName = m_objectName;
    QvBasic& basic = static_cast<PTxBasic*>(obj.get())->m_basic;
    basic.m_comment = rec->m_basic.m_comment;
    basic.m_createTime = rec->m_basic.m_createTime;
    basic.m_owner.m_type = rec->m_basic.m_owner.m_type;
    basic.m_owner.m_name = rec->m_basic.m_owner.m_name;
    basic.m_updateTime = rec->m_basic.m_updateTime;
    basic.m_updater = rec->m_basic.m_updater;
    if (!ClassHasUaccBasic(m_className) && obj->IsKindOf(&PTxCommon::fakeTypeInfo))
        static_cast<PTxCommon*>(obj.get())->m_common.m_aclList.m_defAccess = rec->m_defAccess;
    PAnswerResource* ans = new PAnswerResource;
    ans->m_pObject = obj.release();
    return ans;
}

PAnswer* PCmdDeleteResource::Execute() {
    PLD_TRACE(DBGCH_EXEC, "PCmdDeleteResource::Execute() -- ");
    if (!ClassNameFits(m_className))
        return Outcome(Invalid());
    DovTree tree(0, 0x10, "rmres", m_className, 1, 50);
    if (!tree.AddObj(m_objectName))
        return Outcome(Internal("AddObj failed"));
    PAnswer* answer = tree.Transact();
    // A user or group may be stored on either side: "nothing found" on one
    // side is no failure, and when both sides answer it the database's answer
    // stands. Any other failure of a side is the answer, also when the other
    // side removed its part, so that a half-done removal is never reported as
    // done; the answer then says which side's removal went through.
    if (m_className.CompareNoCase("USER") == 0 || m_className.CompareNoCase("GROUP") == 0) {
        tree.m_cmd.target = 2;
        PAnswer* native = tree.Transact();
        auto failed = [](const PAnswer* a) { return a && a->m_QVerrNum != QV_NOTFOUND; };
        if (failed(answer)) {
            if (!native)
                answer->m_logging.AddTail("The native side was removed; the database removal failed");
            delete native;
        } else if (failed(native)) {
            if (!answer)
                native->m_logging.AddTail("The database side was removed; the native removal failed");
            delete answer;
            answer = native;
        } else if (answer && native) {
            delete native;
        } else {
            delete answer;
            delete native;
            answer = nullptr;
        }
    }
    if (!answer)
        answer = new PAnswer(0, 0, nullptr);
    if (PKGLOGdebug::pldOn(DBGCH_AGENTCMD))
        PLD_TRACE(DBGCH_EXEC, "PCmdDeleteResource::Execute() -- ");
    return Outcome(answer);
}

PAnswer* PCmdChangeResource::Execute() {
    PLD_TRACE(DBGCH_EXEC, "PCmdChangeResource::Execute() -- ");
    // A request without a new object has nothing to change.
    if (!m_pNew)
        return Outcome(Invalid());
    return m_pNew->DoChange(m_pOld);
}

namespace {

// A new E_DBCHANGED answer: the stored object is not the client's old copy.
PAnswer* Changed() {
    PLD_TRACE(DBGCH_EXEC, "Object changed since it was read - returning E_DBCHANGED!");
    return new PAnswer(0, E_DBCHANGED, nullptr);
}

// Re-reads cls/name and compares the stored object with pOld. Null when
// they are equal; else the answer to return: the read's failure, E_DBCHANGED,
// or E_INTERNAL when the stored object is not of pOld's class.
PAnswer* CompareWithStored(const PString& cls, const PString& name, PTxObject* pOld) {
    PCmdGetResource rd;
    rd.m_className = cls;
    rd.m_objectName = name;
    std::unique_ptr<PAnswer> stored(rd.Execute());
    if (!stored->m_ok)
        return stored.release();
    PTxObject* obj = ReadObject(stored.get());
    if (!obj || obj->GetFakeTypeInfo() != pOld->GetFakeTypeInfo())
        return Internal("Stored object not of the class");
    if (!IsEqual(pOld, obj))
        return Changed();
    return nullptr;
}

// Same owner as QvBasic::BuildProps sees it: an owner that is not set never
// counts as a difference.
bool OwnerDiffers(const PAccessor& mine, const PAccessor& stored) {
    if (mine.m_type == PAccessor::ug_NOTSET || mine.m_name.IsEmpty())
        return false;
    return mine.m_type != stored.m_type || mine.m_name != stored.m_name;
}

} // namespace

PAnswer* PTxObject::DoChange(PTxObject* pOld) {
    PLD_TRACE(DBGCH_EXEC, "\n\t\tPTxObject::DoChange() -- ");
    if (PAnswer* bad = CheckChangeCopies(this, pOld))
        return bad;
    if (m_objectName == "_default" && ClassHasUacc(m_className)) {
        PLD_TRACE(DBGCH_FILL, "\n\t\t\tresource is _default");
        DovTree* t = nullptr;
        PAnswer* qa = GetFromQV(QV_SHOW, &t, m_className, "_default");
        delete t;
        if (qa && !qa->m_ok) {
            // Only a "_default" that is not stored lives in the UACC record.
            if (qa->m_QVerrNum != QV_NOTFOUND)
                return qa;
            delete qa;
            PLD_TRACE(DBGCH_FILL, "\n\t\t\tresource is UACC masquerading\n");
            return DoChangeUacc(pOld);
        }
        delete qa;
    }
    if (pOld) {
        if (PAnswer* refused = CompareWithStored(m_className, m_objectName, pOld))
            return refused;
    }
    DovTree tree(0, pOld ? 4 : 8, pOld ? "chres" : "newres", m_className, 1, 50);
    tree.AddObj(m_objectName);
    if (!BuildProps(pOld, &tree))
        return Internal("BuildProps failed");
    if (PAnswer* failed = tree.Transact())
        return failed;
    PLD_TRACE(DBGCH_EXEC, "Done");
    PCmdGetResource rd;
    rd.m_className = m_className;
    rd.m_objectName = m_objectName;
    return rd.Execute();
}

PAnswer* PTxObject::DoChangeUacc(PTxObject* pOld) {
    if (PAnswer* bad = CheckChangeCopies(this, pOld))
        return bad;
    if (!IsKindOf(&PTxBasic::fakeTypeInfo))
        return Internal("Default object without a basic block");
    if (pOld) {
        std::unique_ptr<PAnswer> recAnswer;
        const PTxUacc* rec = nullptr;
        if (PAnswer* failed = ReadUaccRecord(m_className, &recAnswer, &rec))
            return failed;
        // The old copy came from the record (PCmdGetResource::GetUacc): it must
        // still carry what the record holds in the fields taken from it.
        const QvBasic& old = static_cast<const PTxBasic*>(pOld)->m_basic;
        if (old.m_comment != rec->m_basic.m_comment || OwnerDiffers(old.m_owner, rec->m_basic.m_owner))
            return Changed();
        if (!ClassHasUaccBasic(m_className) && pOld->IsKindOf(&PTxCommon::fakeTypeInfo) &&
            static_cast<const PTxCommon*>(pOld)->m_common.m_aclList.m_defAccess != rec->m_defAccess)
            return Changed();
    }
    DovTree tree(0, pOld ? 4 : 8, pOld ? "chres" : "newres", "UACC", 1, 50);
    tree.AddObj(m_className);
    if (!BuildProps(pOld, &tree))
        return Internal("BuildProps failed");
    if (PAnswer* failed = tree.Transact())
        return failed;
    PLD_TRACE(DBGCH_EXEC, "Done");
    PCmdGetResource rd;
    rd.m_className = m_className;
    rd.m_objectName = "_default";
    return rd.Execute();
}
