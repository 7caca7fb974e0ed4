/*
 * Registers the simple database classes and gives them their transfer and copy methods. Each class
 * has a factory for creation by database class name and a transport entry for its type, so the two
 * names are independent. The Serialize methods send the inherited blocks first and the class's own
 * fields after them.
 */
#include "cattxsimple.h"

// Registration, class by class: database-class entry, identity, transport entry.
PTxObjectFactory<PTxUserDefined> txUserDefinedFactory(nullptr);  // the default
CAT_DEFINE(PTxUserDefined, PTxResource)
CAT_TRANSPORT(PTxUserDefined)
PTxObjectFactory<PTxCategory> txCategoryFactory("CATEGORY");
CAT_DEFINE(PTxCategory, PTxBasic)
CAT_TRANSPORT(PTxCategory)
PTxObjectFactory<PTxAdmin> txAdminFactory("ADMIN");
CAT_DEFINE(PTxAdmin, PTxResource)
CAT_TRANSPORT(PTxAdmin)
PTxObjectFactory<PTxSuDo> txSuDoFactory("SUDO");
CAT_DEFINE(PTxSuDo, PTxResource)
CAT_TRANSPORT(PTxSuDo)
PTxObjectFactory<PTxGSuDo> txGSuDoFactory("GSUDO");
CAT_DEFINE(PTxGSuDo, PTxBasic)
CAT_TRANSPORT(PTxGSuDo)
PTxObjectFactory<PTxSurrogate> txSurrogateFactory("SURROGATE");
CAT_DEFINE(PTxSurrogate, PTxResource)
CAT_TRANSPORT(PTxSurrogate)
PTxObjectFactory<PTxUacc> txUaccFactory("UACC");
CAT_DEFINE(PTxUacc, PTxBasic)
CAT_TRANSPORT(PTxUacc)

void PTxUserDefined::Serialize(PTransportStream& s)
{
    // The base call sends the names and the basic, common and security blocks; the members come
    // last.
    PTxResource::Serialize(s);
    CatIO(s, m_members);
}

PTxObject* PTxUserDefined::Clone()
{
    return new PTxUserDefined(*this);
}

// The class adds no fields but still needs its own Clone, since the inherited one would return a
// plain PTxBasic and lose the type.
PTxObject* PTxCategory::Clone()
{
    return new PTxCategory(*this);
}

PTxObject* PTxAdmin::Clone()
{
    return new PTxAdmin(*this);
}

void PTxSuDo::Serialize(PTransportStream& s)
{
    PTxResource::Serialize(s);
    CatIO(s, m_members);
}

PTxObject* PTxSuDo::Clone()
{
    return new PTxSuDo(*this);
}

void PTxGSuDo::Serialize(PTransportStream& s)
{
    // The base is PTxBasic, so no common or security block travels; default access, audit mode and
    // access list are sent as this class's own fields.
    PTxBasic::Serialize(s);
    CatIO(s, m_defAccess);
    CatIO(s, m_auditMode);
    CatIO(s, m_members);
    CatIOList(s, m_acl);
}

PTxObject* PTxGSuDo::Clone()
{
    return new PTxGSuDo(*this);
}

PTxObject* PTxSurrogate::Clone()
{
    return new PTxSurrogate(*this);
}

void PTxUacc::Serialize(PTransportStream& s)
{
    PTxBasic::Serialize(s);
    // The four numbers start as 0xFFFFFFFF and are sent even when unchanged, so the reader always
    // finds the access list at the same place in the sequence.
    CatIO(s, m_defAccess);
    CatIO(s, m_defaccs);
    CatIO(s, m_allowaccs);
    CatIO(s, m_auditMode);
    CatIOList(s, m_acl);
}

PTxObject* PTxUacc::Clone()
{
    return new PTxUacc(*this);
}
