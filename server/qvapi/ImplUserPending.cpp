// Stand-ins, as weak definitions, for operations that other executor units
// define: the shared-block fillers and builders, the untouchable ranges, the
// equality test and the generic object read. Each strong definition, once
// its unit is built in, replaces the stand-in; this unit goes away when all
// of them are in. The stand-ins do the least the session and user
// executors need: the blocks' fillers read nothing, their builders add
// nothing, the ranges are the defaults, the read asks the agent and fills.
#include <cstring>
#include <memory>

#include "AssertFailed.h"
#include "ImplCommon.h"
#include "ImplUserDeps.h"
#include "catblocks.h"
#include "catrecords.h"
#include "catrescmds.h"
#include "cattxobject.h"

#define VESK_WEAK __attribute__((weak))

VESK_WEAK unsigned int gUidMin = 100;
VESK_WEAK unsigned int gUidMax = 0xFFFFFFFFu;
VESK_WEAK unsigned int gGidMin = 100;
VESK_WEAK unsigned int gGidMax = 0xFFFFFFFFu;

VESK_WEAK int GetSettingsFromVantorelQLM() { return 0; }
VESK_WEAK int Untouchable(unsigned int id, unsigned int min, unsigned int max) { return (id < min || id >= max) ? 1 : 0; }
VESK_WEAK int UidUntouchable(unsigned int uid) { return uid == 0xFFFFFFFFu ? 0 : Untouchable(uid, gUidMin, gUidMax); }

VESK_WEAK int BuildPropsAuthAttribs(unsigned long newMask, unsigned long oldMask, DovTree *pTree) {
  static const int setTok[5] = {104, 126, 101, 137, 131};
  static const int clearTok[5] = {105, 127, 102, 138, 132};
  if (static_cast<uint32_t>(newMask) == 0xFFFFFFFFu || newMask == oldMask) return 1;
  for (int b = 0; b < 5; ++b) {
    unsigned long bit = 1ul << b;
    if ((newMask & bit) == (oldMask & bit)) continue;
    if (!pTree->AddProp((newMask & bit) ? setTok[b] : clearTok[b], static_cast<int>(bit))) return 0;
  }
  return 1;
}

VESK_WEAK int BuildPropsAuditMode(unsigned long newMode, unsigned long oldMode, DovTree *pTree) {
  static const char *names[7] = {"SUCCESS", "FAILURE", "LOGINSUCCESS", "LOGINFAIL", "TRACE", "ALL", "DEBUG"};
  if (static_cast<uint32_t>(newMode) == 0xFFFFFFFFu || newMode == oldMode) return 1;
  if (newMode == 0) return pTree->AddProp(103, "NONE") ? 1 : 0;
  for (int b = 0; b < 7; ++b)
    if ((newMode & (1ul << b)) && !pTree->AddProp(103, names[b])) return 0;
  return 1;
}

VESK_WEAK int IsEqual(PTxObject *a, PTxObject *b) {
  if (!a || !b || a->m_className != b->m_className || a->m_objectName != b->m_objectName) return 0;
  DovTree t(0, 4, "", "", 1, 50);
  return a->BuildProps(b, &t) && t.GetPropCount() == 0 ? 1 : 0;
}

VESK_WEAK PAnswer *QvBasic::Fill(Q_INFO *) { return nullptr; }
VESK_WEAK int QvBasic::BuildProps(const QvBasic *, DovTree *) { return 1; }
VESK_WEAK PAnswer *QvSec::Fill(Q_INFO *) { return nullptr; }
VESK_WEAK int QvSec::BuildProps(const QvSec *, DovTree *) { return 1; }
VESK_WEAK int DayTimeRestrict::BuildProps(const DayTimeRestrict *, DovTree *) { return 1; }

VESK_WEAK PAnswer *PCmdGetResource::Execute() {
  DovTree *tree = nullptr;
  PAnswer *err = GetFromQV(QV_SHOW, &tree, m_className, m_objectName);
  std::unique_ptr<DovTree> owned(tree);
  int notInDb = 0;
  if (err) {
    bool maybeNative = m_className == "USER" || m_className == "GROUP";
    if (!maybeNative || err->m_QVerrNum != 10047) return err;
    delete err;
    notInDb = 1;
  }
  std::unique_ptr<PTxObject> o(PTxObjectFactoryBase::Create(m_className));
  PASSERT_TEXT("ImplUserPending.cpp", "pObject != NULL", o != nullptr);
  if (PAnswer *f = o->Fill(notInDb ? nullptr : &tree->m_qinfo, m_objectName, notInDb, m_loginFlag)) {
    if (!f->m_ok) return f;
    delete f;
  }
  o->m_className = m_className;
  o->m_objectName = m_objectName;
  PAnswerResource *ans = new PAnswerResource;
  ans->m_pObject = o.release();
  return ans;
}
