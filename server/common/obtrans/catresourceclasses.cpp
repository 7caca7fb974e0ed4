/*
 * Registers the remaining resource classes and defines their transfer and copying. The factories
 * are globals set up during static initialization, so code running in other files' static
 * constructors cannot rely on them being there yet. Serialize works in both directions and
 * transfers the base part before the class's own fields, in an order both ends must share.
 */
#include "catresourceclasses.h"

// Registration, class by class: database-class entry, identity, transport entry.
PTxObjectFactory<PTxUserDefined> txUserDefinedFactory(nullptr); // the default
P_IMPLEMENT_IDENTIFIED(PTxUserDefined, PTxResource)
PTxObjectFactory<PTxCategory> txCategoryFactory("CATEGORY");
P_IMPLEMENT_IDENTIFIED(PTxCategory, PTxBasic)
PTxObjectFactory<PTxAdmin> txAdminFactory("ADMIN");
P_IMPLEMENT_IDENTIFIED(PTxAdmin, PTxResource)
PTxObjectFactory<PTxSuDo> txSuDoFactory("SUDO");
P_IMPLEMENT_IDENTIFIED(PTxSuDo, PTxResource)
PTxObjectFactory<PTxGSuDo> txGSuDoFactory("GSUDO");
P_IMPLEMENT_IDENTIFIED(PTxGSuDo, PTxBasic)
PTxObjectFactory<PTxSurrogate> txSurrogateFactory("SURROGATE");
P_IMPLEMENT_IDENTIFIED(PTxSurrogate, PTxResource)
PTxObjectFactory<PTxUacc> txUaccFactory("UACC");
P_IMPLEMENT_IDENTIFIED(PTxUacc, PTxBasic)

void PTxUserDefined::Serialize(PTransportStream& s) {
    PTxResource::Serialize(s);
    s.Xfer(m_members);
}

// The copy constructor runs on the exact class, so a copy made through a PTxObject pointer keeps
// the derived fields. The caller receives a new heap object.
PTxObject* PTxUserDefined::Clone() {
    return new PTxUserDefined(*this);
}

PTxObject* PTxCategory::Clone() {
    return new PTxCategory(*this);
}

PTxObject* PTxAdmin::Clone() {
    return new PTxAdmin(*this);
}

void PTxSuDo::Serialize(PTransportStream& s) {
    PTxResource::Serialize(s);
    s.Xfer(m_members);
}

PTxObject* PTxSuDo::Clone() {
    return new PTxSuDo(*this);
}

void PTxGSuDo::Serialize(PTransportStream& s) {
    // Built on PTxBasic, unlike PTxSuDo, so access, audit mode and access list are transferred
    // here explicitly, around the member list.
    PTxBasic::Serialize(s);
    s.Xfer(m_defAccess);
    s.Xfer(m_auditMode);
    s.Xfer(m_members);
    s.Xfer(m_acl);
}

PTxObject* PTxGSuDo::Clone() {
    return new PTxGSuDo(*this);
}

PTxObject* PTxSurrogate::Clone() {
    return new PTxSurrogate(*this);
}

void PTxUacc::Serialize(PTransportStream& s) {
    PTxBasic::Serialize(s);
    s.Xfer(m_defAccess);
    // m_defaccs is a separate field from m_defAccess above, despite the similar name; both travel,
    // in this order.
    s.Xfer(m_defaccs);
    s.Xfer(m_allowaccs);
    s.Xfer(m_auditMode);
    s.Xfer(m_acl);
}

PTxObject* PTxUacc::Clone() {
    return new PTxUacc(*this);
}
