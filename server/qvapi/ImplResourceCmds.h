// The generic requests on objects of the product's database (list, read,
// change, delete), the change protocol every database class inherits, and the
// helpers the other executors share with it.
//
// Reading a stored object for the server's own use:
//
//   PCmdGetResource rd;
//   rd.m_className = "FILE";
//   rd.m_objectName = "/etc/passwd";
//   PAnswer *a = rd.Execute();            // never null; the caller owns it
//   if (a->m_ok) {
//     PTxObject *stored = static_cast<PAnswerResource *>(a)->m_pObject;
//     ...                                 // stored lives as long as a
//   }
//   delete a;
//
// A change of a whole object is optimistic: re-read the stored object,
// refuse with E_DBCHANGED when IsEqual(old copy, stored) is 0, send only the
// properties BuildProps adds against the old copy, answer with a fresh read.
// Before any BuildProps compares two copies, CheckChangeCopies makes sure
// they are of the class the request names (a BuildProps reads the old copy
// as an object of its own class).
#pragma once

#include "PCommand.h"
#include "catresourcerequests.h"

// The agent's status of a query that found nothing: the only failure of a
// read that means "not stored".
enum { QV_NOTFOUND = 10047 };

// Longest class name the agent's command record holds.
enum { QV_CLASSNAME_MAX = 16 };

// Most elements one list answer can carry (the object stream's count is 16
// bits wide).
enum { QV_LIST_MAX = 0xFFFF };

// Classes whose default settings the agent keeps in a UACC record (class
// "UACC", object name the class name), and those of them whose "_default"
// object takes only the basic block from that record.
extern const char* ClassesWithUacc[];
extern const char* ClassesWithUaccBasic[];
int ClassHasUacc(const char* className);
int ClassHasUaccBasic(const char* className);

// 1 when the class name fits the agent's class field; a longer name is
// refused rather than cut into the name of another class.
int ClassNameFits(const char* className);

// 1 when obj is an object of exactly the transported class that the
// database class className is read into (PTxObjectFactoryBase::Create).
int IsObjectOfClass(const PTxObject* obj, const char* className);

// Checks the copies of a change before anything compares or builds them: the
// new copy is present, its class name fits the agent's field and names the
// new copy's own transported class, and the old copy (when given) is of that
// same class and its class name names it too. Null when they may be used,
// else a new E_INTERNAL answer.
PAnswer* CheckChangeCopies(const PTxObject* pNew, const PTxObject* pOld);

// 1 when a and b have the same class and object names and a's BuildProps
// against b adds no property on a scratch change tree that is never sent,
// else 0. Objects of different transported classes are never equal (and
// never handed to BuildProps).
int IsEqual(PTxObject* a, PTxObject* b);

// The object a successful read answered (null for any other answer).
PTxObject* ReadObject(PAnswer* a);
