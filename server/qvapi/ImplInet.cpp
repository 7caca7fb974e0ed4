// Network access rules of host-like objects (by service name and by port
// range) and the list of the host's network services.
//
// A rule is set with one "auth <class>" command and removed with one
// "auth- <class>" command to the agent; the object's own change never sends
// its rules. The services list reads the host's services database through
// setservent/getservent and answers each official name once, in byte order.
#include <netdb.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ImplCommon.h"
#include "ImplResourceCmds.h"
#include "PKGLOGdebug.h"
#include "PStringArray.h"
#include "catinet.h"

namespace {

enum {
    OP_AUTH = 0x20004,
    OP_AUTH_REMOVE = 0x20010,
    TOKEN_UACC = 158,
    TOKEN_SERVICE = 160,
};

const uint32_t kAccessNotSet = 0xFFFFFFFFu;

PAnswer* Refuse(int qverr, const char* why) {
    PLD_TRACE(DBGCH_EXEC, why);
    return new PAnswer(0, qverr, nullptr);
}

// 1 when at least one bit of the mask has a name in the access-right table.
int HasNamedRight(uint32_t access) {
    for (const AclAccessName& row : AclAccessNames)
        if (access & row.bit)
            return 1;
    return 0;
}

// The "SERVICE" value of a port range. Ports are unsigned 16-bit numbers on
// the agent's side, so a port above 32767 is written as such, not with the
// minus sign of its signed wire form.
PString RangeText(const PInetACLbyRange& rule) {
    PString text;
    text.PrintF("%u-%u", static_cast<unsigned>(static_cast<uint16_t>(rule.m_min)),
                static_cast<unsigned>(static_cast<uint16_t>(rule.m_max)));
    return text;
}

// A range whose first port lies above its last one names no port at all.
int RangeIsValid(const PInetACLbyRange& rule) {
    return static_cast<uint16_t>(rule.m_min) <= static_cast<uint16_t>(rule.m_max);
}

// The required strings of every rule command, in the order they are tested;
// a class name longer than the agent's class field is refused with them.
int InitialConditionHolds(const PString& cls, const PString& obj, const PString* service) {
    if (cls == PSTRING_NOTSET || obj == PSTRING_NOTSET || !ClassNameFits(cls))
        return 0;
    if (service && *service == PSTRING_NOTSET)
        return 0;
    return 1;
}

// The "UACC" values of an access mask in the order of the access-right
// table; "NONE" for 0. The caller has made sure that a non-zero mask names
// at least one right.
int AddAccessValues(DovTree& tree, uint32_t access) {
    if (access == 0) {
        if (!tree.AddProp(TOKEN_UACC, "NONE")) {
            PLD_TRACE(DBGCH_EXEC, "AddProp(access(none)) failed - returning E_INTERNAL!");
            return 0;
        }
        return 1;
    }
    for (const AclAccessName& row : AclAccessNames) {
        if (!(access & row.bit))
            continue;
        if (!tree.AddProp(TOKEN_UACC, row.name)) {
            PLD_TRACE(DBGCH_EXEC, "AddProp(access) failed - returning E_INTERNAL!");
            return 0;
        }
    }
    return 1;
}

// Builds and sends one rule command: "auth " (withAccess) or "auth- "
// followed by the class, the object, "SERVICE" and, for a change, the access
// values. Every answer is new; the agent's error answer is returned as it is.
PAnswer* SendRule(const PString& cls, const PString& obj, const char* service, int withAccess,
                  uint32_t access) {
    PString cmdName;
    cmdName.PrintF("%s %s", withAccess ? "auth" : "auth-", cls.c_str());
    DovTree tree(0, withAccess ? OP_AUTH : OP_AUTH_REMOVE, cmdName.c_str(), cls.c_str(), 1, 50);
    if (!tree.AddObj(obj.c_str()))
        return Refuse(E_INTERNAL, "AddObj failed - returning E_INTERNAL!");
    if (!tree.AddProp(TOKEN_SERVICE, service))
        return Refuse(E_INTERNAL, "AddProp(service) failed - returning E_INTERNAL!");
    if (withAccess && !AddAccessValues(tree, access))
        return new PAnswer(0, E_INTERNAL, nullptr);
    PAnswer* a = tree.Transact();
    return a ? a : new PAnswer(0, 0, nullptr);
}

PAnswer* Finish(PAnswer* a) {
    PLD_TRACE(DBGCH_EXEC, (a->m_ok ? "SUCCESS" : "FAILURE"));
    return a;
}

// Tests shared by both changes: the access must be set and name a right.
PAnswer* CheckAccess(uint32_t access) {
    if (access == kAccessNotSet)
        return Refuse(E_NODEFACC, "Access mode not set - returning E_NODEFACC!");
    // A rule the agent would store without any access value: refused, as a
    // mask with only unnamed bits grants nothing the agent can name.
    if (access != 0 && !HasNamedRight(access))
        return Refuse(E_NODEFACC, "No named access right in the mode - returning E_NODEFACC!");
    return nullptr;
}

} // namespace

PAnswer* PCmdChangeInetACLbyName::Execute() {
    PLD_TRACE(DBGCH_EXEC, "PCmdChangeInetACLbyName::Execute() -- ");
    if (!InitialConditionHolds(m_className, m_objectName, &m_rule.m_service))
        return Refuse(E_INTERNAL, "Invalid initial condition - returning E_INTERNAL!");
    if (PAnswer* a = CheckAccess(m_rule.m_access))
        return a;
    return Finish(SendRule(m_className, m_objectName, m_rule.m_service.c_str(), 1, m_rule.m_access));
}

PAnswer* PCmdChangeInetACLbyRange::Execute() {
    PLD_TRACE(DBGCH_EXEC, "PCmdChangeInetACLbyRange::Execute() -- ");
    if (!InitialConditionHolds(m_className, m_objectName, nullptr))
        return Refuse(E_INTERNAL, "Invalid initial condition - returning E_INTERNAL!");
    if (PAnswer* a = CheckAccess(m_rule.m_access))
        return a;
    if (!RangeIsValid(m_rule))
        return Refuse(E_INTERNAL, "Invalid port range - returning E_INTERNAL!");
    return Finish(SendRule(m_className, m_objectName, RangeText(m_rule).c_str(), 1, m_rule.m_access));
}

PAnswer* PCmdDeleteInetACLbyName::Execute() {
    PLD_TRACE(DBGCH_EXEC, "PCmdDeleteInetACLbyName::Execute() -- ");
    if (!InitialConditionHolds(m_className, m_objectName, &m_rule.m_service))
        return Refuse(E_INTERNAL, "Invalid initial condition - returning E_INTERNAL!");
    return Finish(SendRule(m_className, m_objectName, m_rule.m_service.c_str(), 0, 0));
}

PAnswer* PCmdDeleteInetACLbyRange::Execute() {
    PLD_TRACE(DBGCH_EXEC, "PCmdDeleteInetACLbyRange::Execute() -- ");
    if (!InitialConditionHolds(m_className, m_objectName, nullptr))
        return Refuse(E_INTERNAL, "Invalid initial condition - returning E_INTERNAL!");
    if (!RangeIsValid(m_rule))
        return Refuse(E_INTERNAL, "Invalid port range - returning E_INTERNAL!");
    return Finish(SendRule(m_className, m_objectName, RangeText(m_rule).c_str(), 0, 0));
}

PAnswer* PCmdListInetServices::Execute() {
    PLD_TRACE(DBGCH_EXEC, "PCmdListInetServices::Execute() -- ");
    // setservent has no result here; a database that cannot be opened leaves
    // its reason in errno and yields no entry.
    errno = 0;
    setservent(1);
    const int openErr = errno;
    servent* first = getservent();
    if (!first && openErr != 0) {
        endservent();
        PLD_TRACE(DBGCH_EXEC,
                  "setservent() failed: " << std::strerror(openErr) << ": returning  TAMB_E_NOSERVICES");
        return new PAnswer(0, TAMB_E_NOSERVICES, nullptr);
    }
    PStringArray names;
    for (servent* s = first; s; s = getservent())
        if (s->s_name)
            names.AddTail(s->s_name);
    endservent();

    PAnswerListInetServices* answer = new PAnswerListInetServices;
    if (names.GetCount() > 0) {
        names.Sort();
        const char* last = nullptr;
        for (int i = 0; i < names.GetCount(); ++i) {
            const char* name = names[i];
            if (last && std::strcmp(last, name) == 0)
                continue;
            PInetService* svc = new PInetService;
            svc->m_name = name;
            answer->m_services.AddTail(svc);
            last = name;
        }
    }
    PLD_TRACE(DBGCH_EXEC, (answer->m_ok ? "SUCCESS" : "FAILURE"));
    return answer;
}
