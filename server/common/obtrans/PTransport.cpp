// Transported object model: roots, transport registry and owning lists.
#include "PTransport.h"

#include <cstring>

// Keeps a linked registry of factories, through which objects are created by class name and class
// names are found by object, and implements two lists that own their elements. A list's Serialize
// handles the elements only: the caller supplies the count, which sets how many are read and is
// checked against how many were written.
#define UNIT "PTransport"

const PFakeTypeInfo PTransportableObject::fakeTypeInfo = {"class PTransportableObject", nullptr};
P_IMPLEMENT_TYPE(PIdentifiedObject, PTransportableObject)

PTransportableObject::~PTransportableObject() {}
void PTransportableObject::Serialize(PTransportStream&) {}
PIdentifiedObject::~PIdentifiedObject() {}
void PIdentifiedObject::Serialize(PTransportStream&) {}

// ---- Registry ------------------------------------------------------------

PTransportFactoryBase* PTransportFactoryBase::pFactoryHead = nullptr;

// Pushes onto the front. The head is constant-initialised, so factories with static storage can
// register from any source file before main. Of two with the same name, Find returns the one
// registered later.
PTransportFactoryBase::PTransportFactoryBase(const char* className) : next(pFactoryHead), name(className) {
    pFactoryHead = this;
}

PTransportFactoryBase::~PTransportFactoryBase() {
    if (pFactoryHead == this) {
        pFactoryHead = next;
        return;
    }
    for (PTransportFactoryBase* f = pFactoryHead; f; f = f->next) {
        if (f->next == this) {
            f->next = next;
            return;
        }
    }
}

PTransportFactoryBase* PTransportFactoryBase::Find(const char* className) {
    if (!className)
        return nullptr;
    for (PTransportFactoryBase* f = pFactoryHead; f; f = f->next)
        if (f->name && std::strcmp(f->name, className) == 0)
            return f;
    return nullptr;
}

PTransportFactoryBase* PTransportFactoryBase::Find(const PIdentifiedObject& obj) {
    const PFakeTypeInfo* t = obj.GetFakeTypeInfo();
    // Compares addresses of type records, not names, so an object whose own class has no factory
    // gives null even if its base class has one.
    for (PTransportFactoryBase* f = pFactoryHead; f; f = f->next)
        if (f->Type() == t)
            return f;
    return nullptr;
}

PIdentifiedObject* PTransportFactoryBase::Create(const char* className) {
    PTransportFactoryBase* f = Find(className);
    return f ? f->Create() : nullptr;
}

const char* PTransportFactoryBase::ClassName(const PIdentifiedObject& obj) {
    PTransportFactoryBase* f = Find(obj);
    return f ? f->name : nullptr;
}

// ---- PTypedObjectListBase --------------------------------------------------

PTypedObjectListBase::PTypedObjectListBase(int) {}

PTypedObjectListBase::PTypedObjectListBase(const PTypedObjectListBase& src) : PTypedPtrList() {
    POSITION pos = src.GetHeadPosition();
    while (pos) {
        // Each element is cloned because both lists delete what they hold; sharing pointers would
        // delete them twice.
        AddTail(src.CloneItem(pos));
        src.GetNext(pos);
    }
}

PTypedObjectListBase& PTypedObjectListBase::operator=(const PTypedObjectListBase& src) {
    if (this == &src)
        return *this;
    DeleteAll();
    POSITION pos = src.GetHeadPosition();
    while (pos) {
        AddTail(src.CloneItem(pos));
        src.GetNext(pos);
    }
    return *this;
}

PTypedObjectListBase::~PTypedObjectListBase() {
    DeleteAll();
}

void PTypedObjectListBase::DeleteAll() {
    POSITION pos = GetHeadPosition();
    // GetNext moves pos on before the delete, and the nodes stay intact until RemoveAll, so the
    // walk never touches a freed element.
    while (pos)
        delete GetNext(pos);
    RemoveAll();
}

void PTypedObjectListBase::Serialize(PTransportStream& s, int count) {
    if (s.IsExtracting()) {
        for (int i = 0; i < count; ++i) {
            // The element, its heap header and its list node.
            s.ChargeMemory(elemSize + 16 + 3 * sizeof(void*));
            PTransportableObject* o = Create();
            // Linked before it is read, so if reading throws, the list already owns the element
            // and deletes it later.
            AddTail(o);
            s >> *o;
        }
        return;
    }
    POSITION pos = GetHeadPosition();
    while (pos) {
        s << *GetNext(pos);
        --count;
    }
    // With three elements and a count of 2, count ends at -1 and the check fails, but only after
    // all three were written.
    PASSERT(UNIT, count == 0);
}

// ---- PIdentifiedObjectList -------------------------------------------------

PIdentifiedObjectList::~PIdentifiedObjectList() {
    DeleteAll();
}

void PIdentifiedObjectList::DeleteAll() {
    POSITION pos = GetHeadPosition();
    while (pos)
        delete GetNext(pos);
    RemoveAll();
}

void PIdentifiedObjectList::Serialize(PTransportStream& s, int count) {
    if (s.IsExtracting()) {
        for (int i = 0; i < count; ++i) {
            PIdentifiedObject* pObj = nullptr;
            s >> pObj;
            // Here the stream supplies the object itself, and a null one is refused before it can
            // enter the list.
            PASSERT(UNIT, pObj != NULL);
            AddTail(pObj);
        }
        return;
    }
    POSITION pos = GetHeadPosition();
    while (pos) {
        s << GetNext(pos);
        --count;
    }
    PASSERT(UNIT, count == 0);
}
