// Access-list entries and the commands that set or remove one entry.
#ifndef VESK_CATACL_H
#define VESK_CATACL_H

#include "catrecords.h"

// Access-right bits of an entry's mask, in the order in which they are sent
// to the agent; a mask of 0 is sent as "NONE".
struct AclAccessName {
    uint32_t bit;
    const char* name;
};
extern const AclAccessName AclAccessNames[14];

// The access mask of an entry; also the base of the network access rules.
class PAclBase : public PIdentifiedObject {
    P_DECLARE_TYPE(PAclBase)
public:
    uint32_t m_access = 0xFFFFFFFFu; // 0 = no access, -1 = not set

    void Serialize(PTransportStream& s) override;
};

// One access-list entry for one accessor.
class PRegACL : public PAclBase {
    P_DECLARE_TYPE(PRegACL)
public:
    PAccessor m_accessor;

    void Serialize(PTransportStream& s) override;
    virtual PRegACL* Clone();
    virtual PString GetProgramName();
};

// An access-list entry bound to a program.
class PPgmACL : public PRegACL {
    P_DECLARE_TYPE(PPgmACL)
public:
    PString m_program;

    void Serialize(PTransportStream& s) override;
    PRegACL* Clone() override;
    PString GetProgramName() override;
};

// Reads one identified entry (or the null object) into a null pointer. Only a
// PRegACL or a PPgmACL is handed over; any other object is deleted and the
// read fails with a non-fatal TE_UNEXPECTED.
PTransportStream& operator>>(PTransportStream& s, PRegACL*& pEntry);

// Fields shared by the two access-list commands. The command owns its entry.
class PCmdAclBase : public PCommand {
public:
    PString m_className;
    PString m_objectName;
    PRegACL* m_entry = nullptr;

    PCmdAclBase() = default;
    PCmdAclBase(const PCmdAclBase& o);
    PCmdAclBase& operator=(const PCmdAclBase& o);
    ~PCmdAclBase() override;
    void Serialize(PTransportStream& s) override;
};

// Set the access of one accessor to one database object.
class PCmdChangeACL : public PCmdAclBase {
    P_DECLARE_TYPE(PCmdChangeACL)
public:
    PAnswer* Execute() override;
};

// Remove an accessor's entry from an object's access list.
class PCmdDeleteACL : public PCmdAclBase {
    P_DECLARE_TYPE(PCmdDeleteACL)
public:
    PAnswer* Execute() override;
};

#endif
