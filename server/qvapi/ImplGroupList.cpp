// The group list: every group of the product's database and of the host's
// native groups as one tree.
//
// Both sides are listed with one "sg *" each (database first); a group found
// on both sides is one node with UgBoth, its database parent and its native
// gid; native-only groups follow in native order. The tree keeps that order
// at every level. Groups whose parent is not a listed group, or whose parents
// form a cycle, and everything below them, end up flat at the top level after
// the tree, their parent text unchanged. "Nothing found" is an empty side;
// another agent error on one side only leaves that side out; when both sides
// fail the answer is the database side's error.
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
#include "ImplGroup.h"
#include "PKGLOGdebug.h"
#include "QvView.h"
#include "catgroup.h"

namespace {

// The agent's "nothing found".
const int kNothingFound = 10047;

// The groups of one list request before they become the answer's tree.
class XGroupInfoList {
public:
    XGroupInfoList() = default;
    XGroupInfoList(const XGroupInfoList&) = delete;
    XGroupInfoList& operator=(const XGroupInfoList&) = delete;

    // Each side's enumeration: null when it gave groups or found none, else
    // the agent's error answer (the caller owns it).
    PAnswer* EnumVantorelGroups() {
        DovTree tree(0, 1, "sg", "GROUP", 1, 50);
        bool empty;
        if (PAnswer* a = Enumerate(tree, 1, "database", &empty))
            return a;
        if (empty)
            return nullptr;
        for (uint32_t i = 0; i < tree.m_qinfo.size; ++i) {
            const Q_ENT& e = tree.m_qinfo.pEnt[i];
            if (PGroupInfo* g = AddGroup(e.pOName, UgQVOnly))
                g->m_parent = GroupGetParent(e);
        }
        return nullptr;
    }

    PAnswer* EnumUnixGroups() {
        DovTree tree(0, 1, "sg", "GROUP", 1, 50);
        tree.m_cmd.target = 2;
        bool empty;
        if (PAnswer* a = Enumerate(tree, 2, "native", &empty))
            return a;
        if (empty)
            return nullptr;
        for (uint32_t i = 0; i < tree.m_qinfo.size; ++i) {
            const Q_ENT& e = tree.m_qinfo.pEnt[i];
            if (!e.pOName || !*e.pOName)
                continue;
            uint32_t gid = GetGroupID(e);
            if (PGroupInfo* g = AddGroup(e.pOName, UgUnixOnly))
                g->m_gid = gid;
        }
        return nullptr;
    }

    // The entry of that name, made at the tail when new; a name on both sides
    // becomes UgBoth. Null for an absent or empty name, which names no group.
    PGroupInfo* AddGroup(const char* name, UgTag tag) {
        if (!name || !*name)
            return nullptr;
        if (PGroupInfo* g = FindGroup(name)) {
            if (g->m_tag != tag)
                g->m_tag = UgBoth;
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
    PGroupInfo* FindGroup(const char* name) const {
        auto it = byName_.find(name);
        return it == byName_.end() ? nullptr : it->second;
    }

    // Moves every group into target: the tree under the empty parent name,
    // then, flat and in list order, every group the tree did not reach.
    void CreateHierarchy(PTypedObjectList<PGroupInfo>& target) {
        std::unordered_map<std::string, std::vector<size_t>> children;
        for (size_t i = 0; i < groups_.size(); ++i)
            children[groups_[i]->m_parent.c_str()].push_back(i);

        // Depth-first, each level in list order: a frame is one parent's child
        // list being walked.
        struct Frame {
            const std::vector<size_t>* kids;
            size_t next;
            PTypedObjectList<PGroupInfo>* into;
        };
        std::vector<Frame> stack;
        auto roots = children.find("");
        if (roots != children.end())
            stack.push_back({&roots->second, 0, &target});
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.next == f.kids->size()) {
                stack.pop_back();
                continue;
            }
            const size_t idx = (*f.kids)[f.next++];
            PGroupInfo* g = groups_[idx].release();
            f.into->AddTail(g);
            // A group is taken out before its children are looked for, so each
            // group is placed once.
            auto kids = children.find(g->m_name.c_str());
            if (kids != children.end())
                stack.push_back({&kids->second, 0, &g->m_children});
        }
        for (auto& g : groups_)
            if (g)
                target.AddTail(g.release());
        groups_.clear();
        byName_.clear();
    }

private:
    // Sends one side's list. "Nothing found" is an empty side; any other
    // agent error is traced and returned, and the side contributes nothing.
    static PAnswer* Enumerate(DovTree& tree, int side, const char* what, bool* empty) {
        *empty = false;
        tree.AddObj("*");
        PAnswer* a = tree.Transact();
        if (!a)
            return nullptr;
        PLD_TRACE(DBGCH_EXEC, "PCmdListGroups::Execute(): no " << what << " groups (side " << side
                                                               << ", error " << a->m_QVerrNum << ")");
        if (a->m_QVerrNum == kNothingFound) {
            delete a;
            *empty = true;
            return nullptr;
        }
        return a;
    }

    std::vector<std::unique_ptr<PGroupInfo>> groups_; // list order; null once placed
    std::unordered_map<std::string, PGroupInfo*> byName_;
};

} // namespace

PAnswer* PCmdListGroups::Execute() {
    PLD_TRACE(DBGCH_EXEC, "\n\tPCmdListGroups::Execute() -- ");
    XGroupInfoList work;
    std::unique_ptr<PAnswer> dbError(work.EnumVantorelGroups());
    std::unique_ptr<PAnswer> nativeError(work.EnumUnixGroups());
    if (dbError && nativeError) {
        PLD_TRACE(DBGCH_EXEC, "FAILURE");
        return dbError.release();
    }
    PAnswerGroupList* answer = new PAnswerGroupList;
    work.CreateHierarchy(answer->m_groups);
    PLD_TRACE(DBGCH_EXEC, "SUCCESS");
    return answer;
}
