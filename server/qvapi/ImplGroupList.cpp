// The group list: every group of the product's database and of the host's
// native groups as one tree.
//
// Both sides are listed with one "sg *" each (database first); a group found
// on both sides is one node with UgBoth, its database parent and its native
// gid; native-only groups follow in native order. The tree keeps that order
// at every level. Groups whose parent is not a listed group, or whose parents
// form a cycle, and everything below them, end up flat at the top level after
// the tree, their parent text unchanged. An agent error on either side only
// leaves that side out: the list is always a success.
//
// The working list is indexed by name and by parent, so building the tree is
// linear in the number of groups, and it is built with an explicit stack, so
// neither a deep tree nor a parent cycle in the agent's data can exhaust the
// server's stack.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "AgentComm.h"
#include "ImplCommon.h"
#include "PKGLOGdebug.h"
#include "QvView.h"
#include "catgroup.h"

namespace {

const char *const kUnit = "ImplGroup";

// The gid of a native group entry: the first value of its "id" property, a
// 32-bit number. An entry without one is a failed internal check.
uint32_t GetGroupID(const Q_ENT &ent) {
  QvEntry e(ent);
  for (uint32_t i = 0; i < e.Count(); ++i) {
    QvProp p = e.Prop(i);
    uint32_t v;
    if (p.Is("id") && p.Unsigned(4, &v)) return v;
  }
  PASSERT_FAIL(kUnit, "FALSE");
}

// The parent named by the entry's first SUPGROUP property, "" when none. The
// property must hold exactly one object reference.
std::string GroupGetParent(const Q_ENT &ent) {
  QvEntry e(ent);
  for (uint32_t i = 0; i < e.Count(); ++i) {
    QvProp p = e.Prop(i);
    if (!p.Is("SUPGROUP")) continue;
    PASSERT_TEXT(kUnit, "pDat->nPVQty == 1", p.Count() == 1);
    PASSERT_TEXT(kUnit, "pDat->cPType == VESKDB_PTYPE_OID", p.Type() == LNG_T_OID);
    const ExOID *o = p.Record<ExOID>(LNG_T_OID);
    return o && o->pOName ? o->pOName : "";
  }
  return "";
}

// The groups of one list request before they become the answer's tree.
class XGroupInfoList {
 public:
  XGroupInfoList() = default;
  XGroupInfoList(const XGroupInfoList &) = delete;
  XGroupInfoList &operator=(const XGroupInfoList &) = delete;

  void EnumVantorelGroups() {
    DovTree tree(0, 1, "sg", "GROUP", 1, 50);
    if (!Enumerate(tree, 1, "database")) return;
    for (uint32_t i = 0; i < tree.m_qinfo.size; ++i) {
      const Q_ENT &e = tree.m_qinfo.pEnt[i];
      if (PGroupInfo *g = AddGroup(e.pOName, UgQVOnly)) g->m_parent = GroupGetParent(e).c_str();
    }
  }

  void EnumUnixGroups() {
    DovTree tree(0, 1, "sg", "GROUP", 1, 50);
    tree.m_cmd.target = 2;
    if (!Enumerate(tree, 2, "native")) return;
    for (uint32_t i = 0; i < tree.m_qinfo.size; ++i) {
      const Q_ENT &e = tree.m_qinfo.pEnt[i];
      if (!e.pOName || !*e.pOName) continue;
      uint32_t gid = GetGroupID(e);
      if (PGroupInfo *g = AddGroup(e.pOName, UgUnixOnly)) g->m_gid = gid;
    }
  }

  // The entry of that name, made at the tail when new; a name on both sides
  // becomes UgBoth. Null for an absent or empty name, which names no group.
  PGroupInfo *AddGroup(const char *name, UgTag tag) {
    if (!name || !*name) return nullptr;
    if (PGroupInfo *g = FindGroup(name)) {
      if (g->m_tag != tag) g->m_tag = UgBoth;
      return g;
    }
    auto g = std::make_unique<PGroupInfo>();
    g->m_name = name;
    g->m_tag = tag;
    byName_.emplace(name, g.get());
    groups_.push_back(std::move(g));
    return groups_.back().get();
  }

  // Exact, case-sensitive look-up by name.
  PGroupInfo *FindGroup(const char *name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
  }

  // Moves every group into target: the tree under the empty parent name,
  // then, flat and in list order, every group the tree did not reach.
  void CreateHierarchy(PTypedObjectList<PGroupInfo> &target) {
    std::unordered_map<std::string, std::vector<size_t>> children;
    for (size_t i = 0; i < groups_.size(); ++i) children[groups_[i]->m_parent.c_str()].push_back(i);

    // Depth-first, each level in list order: a frame is one parent's child
    // list being walked.
    struct Frame {
      const std::vector<size_t> *kids;
      size_t next;
      PTypedObjectList<PGroupInfo> *into;
    };
    std::vector<Frame> stack;
    auto roots = children.find("");
    if (roots != children.end()) stack.push_back({&roots->second, 0, &target});
    while (!stack.empty()) {
      Frame &f = stack.back();
      if (f.next == f.kids->size()) {
        stack.pop_back();
        continue;
      }
      const size_t idx = (*f.kids)[f.next++];
      PGroupInfo *g = groups_[idx].release();
      f.into->AddTail(g);
      // A group is taken out before its children are looked for, so each
      // group is placed once.
      auto kids = children.find(g->m_name.c_str());
      if (kids != children.end()) stack.push_back({&kids->second, 0, &g->m_children});
    }
    for (auto &g : groups_)
      if (g) target.AddTail(g.release());
    groups_.clear();
    byName_.clear();
  }

 private:
  // Sends one side's list; false (the side contributes nothing) on an agent
  // error, which is traced and dropped.
  static bool Enumerate(DovTree &tree, int side, const char *what) {
    tree.AddObj("*");
    PAnswer *a = tree.Transact();
    if (!a) return true;
    PLD_TRACE(DBGCH_EXEC, "PCmdListGroups::Execute(): no " << what << " groups (side " << side
                                                           << ", error " << a->m_QVerrNum << ")");
    delete a;
    return false;
  }

  std::vector<std::unique_ptr<PGroupInfo>> groups_;  // list order; null once placed
  std::unordered_map<std::string, PGroupInfo *> byName_;
};

}  // namespace

PAnswer *PCmdListGroups::Execute() {
  PLD_TRACE(DBGCH_EXEC, "\n\tPCmdListGroups::Execute() -- ");
  XGroupInfoList work;
  work.EnumVantorelGroups();
  work.EnumUnixGroups();
  PAnswerGroupList *answer = new PAnswerGroupList;
  work.CreateHierarchy(answer->m_groups);
  PLD_TRACE(DBGCH_EXEC, "SUCCESS");
  return answer;
}
