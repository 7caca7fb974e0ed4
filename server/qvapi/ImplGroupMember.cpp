// Group membership on both sides: a user joins a group, or leaves it, in the
// product's database and among the host's native groups. Each side is tried
// on its own, database first; the request succeeds when either side accepts
// it and answers with the database side's error when both refuse. Nothing is
// undone when only one side accepts: the join's answer tells which side did.
#include "ImplCommon.h"
#include "ImplGroup.h"
#include "PKGLOGdebug.h"
#include "catgroup.h"
#include "catresourcerequests.h"
#include "catuser.h"

namespace {

// The mode bits a join sends, each with its set and clear token. Bit 8 is
// never sent.
struct ModeBit {
    unsigned long bit;
    int setToken, clearToken;
};
const ModeBit kJoinModeBits[] = {{1, 104, 105}, {2, 126, 127}, {4, 101, 102}, {16, 131, 132}};

const unsigned long kModeNotSet = 0xFFFFFFFFul;

PAnswer* Internal() {
    return new PAnswer(0, E_INTERNAL, nullptr);
}

// Builds "join"/"join-" of user with GROUP = group; the native ones become a
// change of the group's "users".
PAnswer* SendJoin(int op, const char* verb, const char* cls, int target, const char* group, const char* user,
                  const unsigned long* mode) {
    DovTree tree(0, op, verb, cls, 1, 50);
    tree.m_cmd.target = target;
    if (!tree.AddObj(user) || !tree.AddProp(161, group))
        return Internal();
    if (mode) {
        for (const ModeBit& m : kJoinModeBits) {
            const bool set = (*mode & m.bit) != 0;
            if (!tree.AddProp(set ? m.setToken : m.clearToken, static_cast<int>(m.bit)))
                return Internal();
        }
    }
    if (target == 2 && !tree.TrnsltJoin())
        return Internal();
    return tree.Transact();
}

} // namespace

// The database join; a mode that is not set sends no mode property, so the
// user's mode in the group stays as the database keeps it.
PAnswer* GroupAddVeskUser(const char* group, const char* user, unsigned long mode) {
    return SendJoin(0x4004, "join", "USER", 1, group, user, mode == kModeNotSet ? nullptr : &mode);
}

PAnswer* GroupAddUnixUser(const char* group, const char* user) {
    return SendJoin(4, "join", "GROUP", 2, group, user, nullptr);
}

PAnswer* GroupDelVeskUser(const char* group, const char* user) {
    return SendJoin(0x4010, "join-", "USER", 1, group, user, nullptr);
}

PAnswer* GroupDelUnixUser(const char* group, const char* user) {
    return SendJoin(0x4010, "join-", "GROUP", 2, group, user, nullptr);
}

PAnswer* PCmdGroupChangeUser::Execute() {
    PLD_TRACE(DBGCH_EXEC, "\n\tPCmdGroupChangeUser::Execute() -- " << PldValue(m_user.c_str()) << " to "
                                                                   << PldValue(m_group.c_str()));
    UgTag state = UgBoth;
    PAnswer* dbError = GroupAddVeskUser(m_group, m_user, m_mode);
    if (dbError) {
        PLD_TRACE(DBGCH_EXEC, "FAILED to add Vesk User");
        state = UgUnixOnly;
    }
    PAnswer* nativeError = GroupAddUnixUser(m_group, m_user);
    if (nativeError) {
        PLD_TRACE(DBGCH_EXEC, "FAILED to add Unix User");
        state = UgQVOnly;
    }
    if (dbError && nativeError) {
        delete nativeError;
        return dbError;
    }
    delete dbError;
    delete nativeError;

    PCmdGetResource read;
    read.m_className = "USER";
    read.m_objectName = m_user;
    PAnswer* got = read.Execute();
    PAnswerResource* res = got && got->m_ok && got->GetFakeTypeInfo() == &PAnswerResource::fakeTypeInfo
                               ? static_cast<PAnswerResource*>(got)
                               : nullptr;
    PTxObject* obj = res ? res->m_pObject : nullptr;
    if (!obj || obj->GetFakeTypeInfo() != &PTxUser::fakeTypeInfo) {
        delete got;
        PLD_TRACE(DBGCH_EXEC, "SUCCESS");
        return new PAnswer(0, 0, nullptr);
    }
    const PTxUser* u = static_cast<const PTxUser*>(obj);
    PAnswerConnectionProps* answer = new PAnswerConnectionProps;
    for (POSITION p = u->m_groups.GetHeadPosition(); p;) {
        const PConnectionProps* c = u->m_groups.GetNext(p);
        if (c->m_name != m_group)
            continue;
        answer->m_connection = *c;
        answer->m_connection.m_name = m_user;
        answer->m_connection.m_tag = (u->m_tag == UgBoth && state != UgBoth) ? state : u->m_tag;
        break;
    }
    delete got;
    PLD_TRACE(DBGCH_EXEC, (answer->m_ok ? "SUCCESS" : "FAILURE"));
    return answer;
}

PAnswer* PCmdGroupDeleteUser::Execute() {
    PLD_TRACE(DBGCH_EXEC, "\n\tPCmdGroupDeleteUser::Execute() -- " << PldValue(m_user.c_str()) << " from "
                                                                   << PldValue(m_group.c_str()));
    PAnswer* dbError = GroupDelVeskUser(m_group, m_user);
    if (dbError)
        PLD_TRACE(DBGCH_EXEC, "FAILED to delete Vesk User");
    PAnswer* nativeError = GroupDelUnixUser(m_group, m_user);
    if (nativeError)
        PLD_TRACE(DBGCH_EXEC, "FAILED to delete Unix User");
    if (dbError && nativeError) {
        delete nativeError;
        return dbError;
    }
    delete dbError;
    delete nativeError;
    return new PAnswer(0, 0, nullptr);
}
