// The transported object model: base classes, class identity, the transport
// registry and the owning object lists.
//
// Class identity is the address of the class's static fakeTypeInfo; each
// fakeTypeInfo names its parent, so derivation is tested without RTTI:
//     obj->GetFakeTypeInfo()->DerivesFrom(&PCommand::fakeTypeInfo)
//
// A class that travels as an identified object:
//     // header
//     class PCmdFoo : public PCommand {
//         P_DECLARE_TYPE(PCmdFoo)
//     public:
//         PCmdFoo();                               // default-constructible
//         void Serialize(PTransportStream& s) override;
//         PAnswer* Execute() override;
//         int32_t m_number;
//     };
//     // source
//     P_IMPLEMENT_IDENTIFIED(PCmdFoo, PCommand)    // type info + PCmdFoo_factory
//     void PCmdFoo::Serialize(PTransportStream& s) {
//         PCommand::Serialize(s);                  // base first
//         s.Xfer(m_number);                        // own fields in wire order
//     }
// A class that only travels embedded keeps its base's GetFakeTypeInfo and
// needs no macro; an abstract base with identity of its own uses
// P_DECLARE_TYPE + P_IMPLEMENT_TYPE (no factory).
#pragma once

#include "AssertFailed.h"
#include "PCollect.h"
#include "obstream.h"

struct PFakeTypeInfo {
    const char* name;            // "class " followed by the class name
    const PFakeTypeInfo* parent; // the base class's type information, null at the root

    bool DerivesFrom(const PFakeTypeInfo* base) const {
        for (const PFakeTypeInfo* t = this; t; t = t->parent)
            if (t == base)
                return true;
        return false;
    }
};

// In the class body (leaves the access at public).
#define P_DECLARE_TYPE(cls)                                                                                  \
public:                                                                                                      \
    static const PFakeTypeInfo fakeTypeInfo;                                                                 \
    const PFakeTypeInfo* GetFakeTypeInfo() const override {                                                  \
        return &cls::fakeTypeInfo;                                                                           \
    }

// In one source file: the type information of cls, derived from base.
#define P_IMPLEMENT_TYPE(cls, base)                                                                          \
    const PFakeTypeInfo cls::fakeTypeInfo = {"class " #cls, &base::fakeTypeInfo};

// In one source file: type information plus the registration of cls under its
// bare class name (static PTransportFactory<cls> cls_factory).
#define P_IMPLEMENT_IDENTIFIED(cls, base)                                                                    \
    P_IMPLEMENT_TYPE(cls, base)                                                                              \
    PTransportFactory<cls> cls##_factory(#cls);

class PTransportableObject {
public:
    static const PFakeTypeInfo fakeTypeInfo;
    PTransportableObject() = default;
    PTransportableObject(const PTransportableObject&) = default;
    PTransportableObject& operator=(const PTransportableObject&) = default;
    virtual ~PTransportableObject();
    // Writes or reads the fields (test s.IsExtracting() or use s.Xfer).
    // Pure, but defined (empty), so every class can call its base's.
    virtual void Serialize(PTransportStream& s) = 0;
    virtual const PFakeTypeInfo* GetFakeTypeInfo() const { return &fakeTypeInfo; }

    bool IsKindOf(const PFakeTypeInfo* t) const { return GetFakeTypeInfo()->DerivesFrom(t); }
};

class PIdentifiedObject : public PTransportableObject {
    P_DECLARE_TYPE(PIdentifiedObject)
public:
    PIdentifiedObject() = default;
    PIdentifiedObject(const PIdentifiedObject&) = default;
    PIdentifiedObject& operator=(const PIdentifiedObject&) = default;
    ~PIdentifiedObject() override;
    void Serialize(PTransportStream& s) override = 0;
};

// ---- Transport registry -------------------------------------------------

class PTransportFactoryBase {
public:
    explicit PTransportFactoryBase(const char* className);
    virtual ~PTransportFactoryBase();
    PTransportFactoryBase(const PTransportFactoryBase&) = delete;
    PTransportFactoryBase& operator=(const PTransportFactoryBase&) = delete;

    virtual PIdentifiedObject* Create() = 0;
    virtual const PFakeTypeInfo* Type() = 0;

    static PTransportFactoryBase* Find(const char* className);
    static PTransportFactoryBase* Find(const PIdentifiedObject& obj);
    static PIdentifiedObject* Create(const char* className);
    static const char* ClassName(const PIdentifiedObject& obj);

    const char* GetName() const { return name; }
    // Bytes one object made by Create occupies (the reader's memory budget).
    size_t ObjectSize() const { return objectSize; }
    PTransportFactoryBase* GetNextEntry() const { return next; }
    static PTransportFactoryBase* GetHead() { return pFactoryHead; }

private:
    PTransportFactoryBase* next;
    const char* name;
    static PTransportFactoryBase* pFactoryHead;

protected:
    size_t objectSize = 256; // set by PTransportFactory<T> to sizeof(T)
};

template <class T> class PTransportFactory : public PTransportFactoryBase {
public:
    explicit PTransportFactory(const char* className) : PTransportFactoryBase(className) {
        objectSize = sizeof(T);
    }
    PIdentifiedObject* Create() override { return new T; }
    const PFakeTypeInfo* Type() override { return &T::fakeTypeInfo; }
};

// ---- Owning object lists ------------------------------------------------

// Owning list of embedded objects; sent as one list item whose elements are
// anonymous objects.
class PTypedObjectListBase : public PTypedPtrList<PPtrList, PTransportableObject*> {
public:
    explicit PTypedObjectListBase(int unused = 10);
    // Deep copy: a clone of every element of the source, in order.
    PTypedObjectListBase(const PTypedObjectListBase& src);
    PTypedObjectListBase& operator=(const PTypedObjectListBase& src);
    virtual ~PTypedObjectListBase();

    // Reading: count new elements appended behind the present ones.
    // Writing: every element; count must equal the number of elements.
    virtual void Serialize(PTransportStream& s, int count);
    virtual PTransportableObject* Create() = 0;
    virtual PTransportableObject* CloneItem(POSITION& pos) const = 0;

    // Deletes every element and removes the nodes.
    void DeleteAll();

protected:
    // Bytes of one element made by Create (the reader's memory budget).
    size_t elemSize = 256;
};

template <class T> class PTypedObjectList : public PTypedPtrList<PTypedObjectListBase, T*> {
    typedef PTypedPtrList<PTypedObjectListBase, T*> Base;

public:
    explicit PTypedObjectList(int unused = 10) : Base(unused) { this->elemSize = sizeof(T); }
    PTypedObjectList(const PTypedObjectList& src) : Base(src) { this->elemSize = sizeof(T); }
    PTypedObjectList& operator=(const PTypedObjectList& src) {
        PTypedObjectListBase::operator=(src);
        return *this;
    }
    ~PTypedObjectList() override {}

    PTransportableObject* Create() override { return new T; }
    PTransportableObject* CloneItem(POSITION& pos) const override { return new T(*Base::GetAt(pos)); }
};

// Owning list of identified objects (each element travels with its class name).
class PIdentifiedObjectList : public PTypedPtrList<PPtrList, PIdentifiedObject*> {
public:
    PIdentifiedObjectList() = default;
    PIdentifiedObjectList(const PIdentifiedObjectList&) = delete;
    PIdentifiedObjectList& operator=(const PIdentifiedObjectList&) = delete;
    virtual ~PIdentifiedObjectList();
    virtual void Serialize(PTransportStream& s, int count);
    void DeleteAll();
};
