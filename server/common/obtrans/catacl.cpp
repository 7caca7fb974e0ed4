/*
 * Serializes access-list entries and the two commands that carry one, and registers these classes
 * by name for the transport. A derived entry sends its base's fields first, then its own. A
 * command owns its entry: copying duplicates it through the virtual Clone, and reading goes
 * through operator>>, which hands over only the two entry classes.
 */
#include "catacl.h"

// The order of the rows counts, not the bit value: a mask of 0x18 yields DELETE before CREATE.
const AclAccessName AclAccessNames[14] = {
    {0x1, "READ"},    {0x2, "WRITE"},     {0x80, "EXECUTE"},     {0x4, "MODIFY"},  {0x100, "CHOWN"},
    {0x400, "CHMOD"}, {0x8000, "RENAME"}, {0x10, "DELETE"},      {0x800, "UTIME"}, {0x1000, "SEC"},
    {0x8, "CREATE"},  {0x4000, "JOIN"},   {0x10000, "PASSWORD"}, {0x200, "CHGRP"},
};

// The two commands name PCommand as parent because PCmdAclBase, between them, declares no type
// information.
P_IMPLEMENT_TYPE(PAclBase, PIdentifiedObject)
P_IMPLEMENT_TYPE(PRegACL, PAclBase)
P_IMPLEMENT_TYPE(PPgmACL, PRegACL)
P_IMPLEMENT_TYPE(PCmdChangeACL, PCommand)
P_IMPLEMENT_TYPE(PCmdDeleteACL, PCommand)

PTransportFactory<PAclBase> PAclBase_factory("PAclBase");
PTransportFactory<PRegACL> PRegACL_factory("PRegACL");
PTransportFactory<PPgmACL> PPgmACL_factory("PPgmACL");
PTransportFactory<PCmdChangeACL> PCmdChangeACL_factory("PCmdChangeACL");
PTransportFactory<PCmdDeleteACL> PCmdDeleteACL_factory("PCmdDeleteACL");

void PAclBase::Serialize(PTransportStream& s) {
    s.Xfer(m_access);
}

void PRegACL::Serialize(PTransportStream& s) {
    PAclBase::Serialize(s);
    s.Xfer(m_accessor);
}

// Virtual, so a copy made through a PRegACL pointer keeps the m_program of a PPgmACL.
PRegACL* PRegACL::Clone() {
    return new PRegACL(*this);
}

PString PRegACL::GetProgramName() {
    return PString(PSTRING_NOTSET);
}

void PPgmACL::Serialize(PTransportStream& s) {
    PRegACL::Serialize(s);
    s.Xfer(m_program);
}

PRegACL* PPgmACL::Clone() {
    return new PPgmACL(*this);
}

PString PPgmACL::GetProgramName() {
    return PString(m_program);
}

PTransportStream& operator>>(PTransportStream& s, PRegACL*& pEntry) {
    PIdentifiedObject* pObj = nullptr;
    s >> pObj;
    if (pObj == nullptr) {
        pEntry = nullptr;
        return s;
    }
    if (CatSameClass(*pObj, PRegACL::fakeTypeInfo) || CatSameClass(*pObj, PPgmACL::fakeTypeInfo)) {
        pEntry = static_cast<PRegACL*>(pObj);
        return s;
    }
    // Deleted and nulled before the throw, which would skip any cleanup placed after it.
    delete pObj;
    pEntry = nullptr;
    CatThrowUnexpected(s);
    return s;
}

PCmdAclBase::PCmdAclBase(const PCmdAclBase& o)
    : PCommand(o), m_className(o.m_className), m_objectName(o.m_objectName),
      m_entry(o.m_entry != nullptr ? o.m_entry->Clone() : nullptr) {}

PCmdAclBase& PCmdAclBase::operator=(const PCmdAclBase& o) {
    if (this != &o) {
        // Cloned before the old entry is deleted, so a failed allocation leaves this command
        // unchanged.
        PRegACL* pCopy = o.m_entry != nullptr ? o.m_entry->Clone() : nullptr;
        delete m_entry;
        m_entry = pCopy;
        m_className = o.m_className;
        m_objectName = o.m_objectName;
    }
    return *this;
}

PCmdAclBase::~PCmdAclBase() {
    delete m_entry;
}

void PCmdAclBase::Serialize(PTransportStream& s) {
    s.Xfer(m_className);
    s.Xfer(m_objectName);
    if (s.IsExtracting()) {
        // A second read into the same command replaces its entry.
        delete m_entry;
        // Nulled so that a failed read leaves no dangling pointer for the destructor.
        m_entry = nullptr;
        s >> m_entry;
    } else {
        s << m_entry;
    }
}
