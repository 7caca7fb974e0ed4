// PCmdChangeACL and PCmdDeleteACL: one "auth" or "auth-" command naming the
// object, the accessor, the access rights (change only) and the program.
#include "ImplRegacl.h"

#include "AssertFailed.h"
#include "DovTree.h"
#include "ImplResourceCmds.h"
#include "PKGLOGdebug.h"

#define UNIT "ImplRegacl"

namespace {

struct AccessorProp {
    unsigned char accessorType;
    int token;
};

// Accessor type to the property that names it; the not-set row ends the table.
const AccessorProp accessorPropTable[] = {
    {PAccessor::ug_USER, 156},  {PAccessor::ug_GROUP, 157},   {PAccessor::ug_HOST, 176},
    {PAccessor::ug_GHOST, 177}, {PAccessor::ug_HOSTNET, 178}, {PAccessor::ug_HOSTNP, 179},
    {PAccessor::ug_NOTSET, 0},
};

enum { TOK_UACC = 158, TOK_PROGRAM = 162 };

PAnswer* Refuse(const char* trace, int qverr) {
    PLD_TRACE(DBGCH_EXEC, trace);
    return new PAnswer(0, qverr, nullptr);
}

PAnswer* Outcome(PAnswer* a) {
    PLD_TRACE(DBGCH_EXEC, (a->m_ok ? "SUCCESS" : "FAILURE"));
    return a;
}

// The request names an object and carries an entry of an access-list class
// with an accessor that is set.
bool ValidRequest(const PCmdAclBase& c) {
    if (c.m_className == PSTRING_NOTSET || c.m_objectName == PSTRING_NOTSET || !c.m_entry)
        return false;
    if (!ClassNameFits(c.m_className))
        return false;
    if (!CatSameClass(*c.m_entry, PRegACL::fakeTypeInfo) && !CatSameClass(*c.m_entry, PPgmACL::fakeTypeInfo))
        return false;
    return c.m_entry->m_accessor.IsSet() != 0;
}

// Builds and sends "<verb> <class> <object>" with the accessor, the access
// rights when withAccess, and the program.
PAnswer* SendAcl(const PCmdAclBase& c, const char* verb, int op, bool withAccess) {
    PString cmdName;
    cmdName.PrintF("%s %s", verb, c.m_className.c_str());
    DovTree tree(0, op, cmdName, c.m_className, 1, 50);
    if (!tree.AddObj(c.m_objectName))
        return Refuse("AddObj failed - returning E_INTERNAL!", E_INTERNAL);
    const PRegACL& e = *c.m_entry;
    if (!tree.AddProp(AccessorToPropid(e.m_accessor.m_type), e.m_accessor.m_name))
        return Refuse("AddProp(user/group) failed - returning E_INTERNAL!", E_INTERNAL);
    if (withAccess) {
        if (e.m_access == 0 && !tree.AddProp(TOK_UACC, "NONE"))
            return Refuse("AddProp(access(none)) failed - returning E_INTERNAL!", E_INTERNAL);
        // Rights in the table's order; bits outside the table are never sent.
        for (const AclAccessName& row : AclAccessNames) {
            if ((e.m_access & row.bit) && !tree.AddProp(TOK_UACC, row.name))
                return Refuse("AddProp(access) failed - returning E_INTERNAL!", E_INTERNAL);
        }
    }
    PString program = c.m_entry->GetProgramName();
    if (program != PSTRING_NOTSET && !tree.AddProp(TOK_PROGRAM, program))
        return Refuse("AddProp(program) failed - returning E_INTERNAL!", E_INTERNAL);
    PAnswer* a = tree.Transact();
    return a ? a : new PAnswer(0, 0, nullptr);
}

} // namespace

int AccessorToPropid(unsigned char accessorType) {
    int i = 0;
    while (accessorPropTable[i].accessorType != accessorType &&
           accessorPropTable[i].accessorType != PAccessor::ug_NOTSET)
        ++i;
    PASSERT(UNIT, accessorPropTable[i].accessorType != PAccessor::ug_NOTSET);
    return accessorPropTable[i].token;
}

PAnswer* PCmdChangeACL::Execute() {
    PLD_TRACE(DBGCH_EXEC, "PCmdChangeACL::Execute() -- ");
    if (!ValidRequest(*this))
        return Outcome(Refuse("Invalid initial condition - returning E_INTERNAL!", E_INTERNAL));
    if (m_entry->m_access == 0xFFFFFFFFu)
        return Outcome(Refuse("Access mode not set - returning E_NODEFACC!", E_NODEFACC));
    return Outcome(SendAcl(*this, "auth", 0x20004, true));
}

PAnswer* PCmdDeleteACL::Execute() {
    PLD_TRACE(DBGCH_EXEC, "PCmdDeleteACL::Execute() -- ");
    if (!ValidRequest(*this))
        return Outcome(Refuse("Invalid initial condition - returning E_INTERNAL!", E_INTERNAL));
    return Outcome(SendAcl(*this, "auth-", 0x20010, false));
}
