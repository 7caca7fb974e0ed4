/*
 * Implements the layered database objects and the registry that creates them by class name. Each
 * layer serializes its base first and then adds its own block, so a resource travels as names,
 * basic, common and security block. Factories are global objects linked into one list by their
 * constructors.
 */
#include "cattxobject.h"

#include <cstring>

// Constant initialization sets this before any factory constructor runs, whichever source file the
// factory is in.
PTxObjectFactoryBase* pTxObjectFactoryHead = nullptr;

P_IMPLEMENT_TYPE(PTxObject, PIdentifiedObject)
P_IMPLEMENT_TYPE(PTxBasic, PTxObject)
P_IMPLEMENT_TYPE(PTxCommon, PTxBasic)
P_IMPLEMENT_IDENTIFIED(PTxResource, PTxCommon)

void PTxObject::Serialize(PTransportStream& s) {
    s.Xfer(m_className);
    s.Xfer(m_objectName);
}

void PTxBasic::Serialize(PTransportStream& s) {
    PTxObject::Serialize(s);
    s.Xfer(m_basic);
}

PTxObject* PTxBasic::Clone() {
    return new PTxBasic(*this);
}

void PTxCommon::Serialize(PTransportStream& s) {
    PTxBasic::Serialize(s);
    s.Xfer(m_common);
}

PTxObject* PTxCommon::Clone() {
    return new PTxCommon(*this);
}

void PTxResource::Serialize(PTransportStream& s) {
    PTxCommon::Serialize(s);
    s.Xfer(m_sec);
}

PTxObject* PTxResource::Clone() {
    return new PTxResource(*this);
}

PTransportStream& operator>>(PTransportStream& s, PTxObject*& pObj) {
    PIdentifiedObject* pRead = nullptr;
    s >> pRead;
    if (pRead == nullptr) {
        pObj = nullptr;
        return s;
    }
    if (pRead->IsKindOf(&PTxObject::fakeTypeInfo)) {
        pObj = static_cast<PTxObject*>(pRead);
        return s;
    }
    // The rejected object has no other owner, so it is deleted here, and pObj is nulled before the
    // error is raised so that the caller's destructor finds no stale pointer.
    delete pRead;
    pObj = nullptr;
    CatThrowUnexpected(s);
    return s;
}

PTxObjectFactoryBase::PTxObjectFactoryBase(const char* className)
    : next(pTxObjectFactoryHead), name(className) {
    // New entries go to the front, so of two factories with the same name the one constructed
    // later is found first.
    pTxObjectFactoryHead = this;
}

PTxObjectFactoryBase::~PTxObjectFactoryBase() {
    if (pTxObjectFactoryHead == this) {
        pTxObjectFactoryHead = next;
        return;
    }
    // The list is singly linked, so the walk looks for the predecessor and lets it skip this
    // entry.
    for (PTxObjectFactoryBase* p = pTxObjectFactoryHead; p != nullptr; p = p->next) {
        if (p->next == this) {
            p->next = next;
            return;
        }
    }
}

PTxObject* PTxObjectFactoryBase::Create(const char* className) {
    PTxObjectFactoryBase* pFactory = nullptr;
    PTxObjectFactoryBase* pDefault = nullptr;
    for (PTxObjectFactoryBase* p = pTxObjectFactoryHead; p != nullptr; p = p->next) {
        if (p->name == nullptr) {
            // The default entry can stand anywhere in the list, so it is only remembered while the
            // search goes on. "USER" stops at its own entry; an unregistered name or a null one
            // runs to the end and takes the default.
            pDefault = p;
        } else if (className != nullptr && strcmp(p->name, className) == 0) {
            pFactory = p;
            break;
        }
    }
    if (pFactory == nullptr)
        pFactory = pDefault;
    if (pFactory == nullptr)
        CatAssert("pFactory != NULL", "PProtoResource");
    return pFactory->Create();
}
