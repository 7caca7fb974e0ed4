/*
 * Defines the commands that list, get, change and delete resources, and the answer that returns
 * one. Simple commands transfer names only, while the change command and the answer own heap
 * objects that they delete, replace on reading and write with their identity.
 */
#include "catrescmds.h"

CAT_DEFINE(PAnswerResource, PAnswer)
CAT_TRANSPORT(PAnswerResource)
CAT_DEFINE(PCmdListResources, PCommand)
CAT_TRANSPORT(PCmdListResources)
CAT_DEFINE(PCmdGetResource, PCommand)
CAT_TRANSPORT(PCmdGetResource)
CAT_DEFINE(PCmdChangeResource, PCommand)
CAT_TRANSPORT(PCmdChangeResource)
CAT_DEFINE(PCmdDeleteResource, PCommand)
CAT_TRANSPORT(PCmdDeleteResource)

void PCmdListResources::Serialize(PTransportStream& s)
{
    CatIO(s, m_className);
}

// m_loginFlag stays off the wire.
void PCmdGetResource::Serialize(PTransportStream& s)
{
    CatIO(s, m_className);
    CatIO(s, m_objectName);
}

// The command owns two objects and is never copied.
PCmdChangeResource::PCmdChangeResource(const PCmdChangeResource& o) : PCommand(o)
{
    // The assertion does not return, so no copy is completed. Copied pointers would otherwise lead
    // two destructors to delete the same object.
    CatAssert("FALSE", "PProtoResource");
}

PCmdChangeResource& PCmdChangeResource::operator=(const PCmdChangeResource&)
{
    CatAssert("FALSE", "PProtoResource");
    // Not reached; it only satisfies the return type.
    return *this;
}

PCmdChangeResource::~PCmdChangeResource()
{
    delete m_pOld;
    delete m_pNew;
}

void PCmdChangeResource::Serialize(PTransportStream& s)
{
    if (CatReading(s)) {
        // Objects from an earlier read are released first. Each pointer is nulled before
        // extraction, so that if reading throws, the destructor does not delete the old object
        // again.
        delete m_pOld;
        m_pOld = nullptr;
        delete m_pNew;
        m_pNew = nullptr;
        // The old object comes before the new one, matching the write branch below.
        s >> m_pOld;
        s >> m_pNew;
    } else {
        CatWriteIdentified(s, m_pOld);
        CatWriteIdentified(s, m_pNew);
    }
}

void PCmdDeleteResource::Serialize(PTransportStream& s)
{
    CatIO(s, m_className);
    CatIO(s, m_objectName);
}

// The answer owns its object and is never copied.
PAnswerResource::PAnswerResource(const PAnswerResource& o) : PAnswer(o)
{
    CatAssert("FALSE", "PProtoResource");
}

PAnswerResource& PAnswerResource::operator=(const PAnswerResource&)
{
    CatAssert("FALSE", "PProtoResource");
    return *this;
}

PAnswerResource::~PAnswerResource()
{
    delete m_pObject;
}

void PAnswerResource::Serialize(PTransportStream& s)
{
    PAnswer::Serialize(s);
    if (CatReading(s)) {
        // As in the change command, the pointer is cleared before a read that may throw.
        delete m_pObject;
        m_pObject = nullptr;
        s >> m_pObject;
    } else {
        CatWriteIdentified(s, m_pObject);
    }
}
