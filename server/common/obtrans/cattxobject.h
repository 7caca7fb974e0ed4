// Root of the transported database objects, its three layers of shared
// blocks, and the registry that creates a database object from the
// product's class name.
#ifndef VESK_CATTXOBJECT_H
#define VESK_CATTXOBJECT_H

#include "catsharedblocks.h"

// A database object: its database class name and its object name. Slots 4 to
// 8 (Clone, DoChangeUacc, BuildProps, Fill, DoChange) follow the base's.
class PTxObject : public PIdentifiedObject {
    P_DECLARE_TYPE(PTxObject)
public:
    PString m_className;
    PString m_objectName;

    void Serialize(PTransportStream& s) override;

    virtual PTxObject* Clone() = 0;
    // Stores a class's "_default" object as the class's default-access record.
    virtual PAnswer* DoChangeUacc(PTxObject* pOld);
    // Adds the properties in which this object differs from pOld (all set
    // properties when pOld is null); 1, or 0 when a property cannot be added.
    virtual int BuildProps(const PTxObject* pOld, DovTree* pTree) = 0;
    // Fills the object from the agent's query result; null or an error answer.
    virtual PAnswer* Fill(Q_INFO* pInfo, PString objectName, int notInDb, int loginFlag) = 0;
    // Creates the object (pOld null) or changes it; the answer holds the
    // object as stored afterwards, or is an error answer.
    virtual PAnswer* DoChange(PTxObject* pOld);
};

class PTxBasic : public PTxObject {
    P_DECLARE_TYPE(PTxBasic)
public:
    QvBasic m_basic;

    void Serialize(PTransportStream& s) override;
    PTxObject* Clone() override;
    int BuildProps(const PTxObject* pOld, DovTree* pTree) override;
    PAnswer* Fill(Q_INFO* pInfo, PString objectName, int notInDb, int loginFlag) override;
};

class PTxCommon : public PTxBasic {
    P_DECLARE_TYPE(PTxCommon)
public:
    QvCommon m_common;

    void Serialize(PTransportStream& s) override;
    PTxObject* Clone() override;
    int BuildProps(const PTxObject* pOld, DovTree* pTree) override;
    PAnswer* Fill(Q_INFO* pInfo, PString objectName, int notInDb, int loginFlag) override;
};

class PTxResource : public PTxCommon {
    P_DECLARE_TYPE(PTxResource)
public:
    QvSec m_sec;

    void Serialize(PTransportStream& s) override;
    PTxObject* Clone() override;
    int BuildProps(const PTxObject* pOld, DovTree* pTree) override;
    PAnswer* Fill(Q_INFO* pInfo, PString objectName, int notInDb, int loginFlag) override;
};

// Reads one identified object (or the null object) into a null pointer. Only
// a database object is handed over; any other object is deleted and the read
// fails with a non-fatal TE_UNEXPECTED.
PTransportStream& operator>>(PTransportStream& s, PTxObject*& pObj);

// One entry of the database-class registry; a null name marks the default.
class PTxObjectFactoryBase {
public:
    PTxObjectFactoryBase* next;
    const char* name;

    explicit PTxObjectFactoryBase(const char* className);
    virtual ~PTxObjectFactoryBase();
    virtual PTxObject* Create() = 0;

    // A new default object for a database class name (exact comparison);
    // names without a class of their own give the default entry's class.
    static PTxObject* Create(const char* className);

    PTxObjectFactoryBase(const PTxObjectFactoryBase&) = delete;
    PTxObjectFactoryBase& operator=(const PTxObjectFactoryBase&) = delete;
};

extern PTxObjectFactoryBase* pTxObjectFactoryHead;

template <class T> class PTxObjectFactory : public PTxObjectFactoryBase {
public:
    explicit PTxObjectFactory(const char* className) : PTxObjectFactoryBase(className) {}
    PTxObject* Create() override { return new T; }
};

#endif
