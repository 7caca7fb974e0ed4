/*
 * Carries the generic object requests, and the answer holding one object, over the transport
 * stream. Each Serialize serves both directions, so the order of its transfers is the wire format.
 * The change command and the answer own their objects through raw pointers: reading replaces them
 * and the destructors free them.
 */
#include "catresourcerequests.h"

P_IMPLEMENT_IDENTIFIED(PAnswerResource, PAnswer)
P_IMPLEMENT_IDENTIFIED(PCmdListResources, PCommand)
P_IMPLEMENT_IDENTIFIED(PCmdGetResource, PCommand)
P_IMPLEMENT_IDENTIFIED(PCmdChangeResource, PCommand)
P_IMPLEMENT_IDENTIFIED(PCmdDeleteResource, PCommand)

void PCmdListResources::Serialize(PTransportStream& s) {
    s.Xfer(m_className);
}

// m_loginFlag stays off the wire.
void PCmdGetResource::Serialize(PTransportStream& s) {
    s.Xfer(m_className);
    s.Xfer(m_objectName);
}

// The command owns two objects and is never copied.
PCmdChangeResource::PCmdChangeResource(const PCmdChangeResource& o) : PCommand(o) {
    // The object pointers keep their null initializers here, so even after the assertion the copy
    // shares no object that both destructors would delete.
    CatAssert("FALSE", "PProtoResource");
}

PCmdChangeResource& PCmdChangeResource::operator=(const PCmdChangeResource&) {
    CatAssert("FALSE", "PProtoResource");
    return *this;
}

PCmdChangeResource::~PCmdChangeResource() {
    delete m_pOld;
    delete m_pNew;
}

void PCmdChangeResource::Serialize(PTransportStream& s) {
    if (s.IsExtracting()) {
        // A command read twice would otherwise leak its first objects. The pointers are nulled
        // because the extracting operator expects a null pointer and the destructor must not meet
        // a freed one.
        delete m_pOld;
        m_pOld = nullptr;
        delete m_pNew;
        m_pNew = nullptr;
        s >> m_pOld;
        s >> m_pNew;
    } else {
        // The old object goes first even when it is null, because that null tells the receiver to
        // create.
        s << m_pOld;
        s << m_pNew;
    }
}

void PCmdDeleteResource::Serialize(PTransportStream& s) {
    s.Xfer(m_className);
    s.Xfer(m_objectName);
}

// The answer owns its object and is never copied.
PAnswerResource::PAnswerResource(const PAnswerResource& o) : PAnswer(o) {
    CatAssert("FALSE", "PProtoResource");
}

PAnswerResource& PAnswerResource::operator=(const PAnswerResource&) {
    CatAssert("FALSE", "PProtoResource");
    return *this;
}

PAnswerResource::~PAnswerResource() {
    delete m_pObject;
}

void PAnswerResource::Serialize(PTransportStream& s) {
    PAnswer::Serialize(s);
    if (s.IsExtracting()) {
        delete m_pObject;
        m_pObject = nullptr;
        s >> m_pObject;
    } else {
        s << m_pObject;
    }
}
