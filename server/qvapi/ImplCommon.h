// The executors' one agent query and the two class tables.
//
// How a catalogue class finds its executor: every operation the catalogue
// declares for an executor (Execute of a command, Fill, BuildProps, DoChange
// and DoChangeUacc of a database object, Fill and BuildProps of a shared
// block) is a member function defined in one executor unit of this folder
// (ImplStart, ImplCommon, ImplResource, ...), all built into the object
// library vesk_executors (executors.cmake). The catalogue defines none of
// them, so a program that links the catalogue links vesk_executors too (and
// with it the agent gateway); an operation is never defined twice, and no
// placeholder is left behind when an executor lands.
#pragma once

#include "DovTree.h"
#include "PCollect.h"
#include "PCommand.h"

class PTxObject;

enum { QV_SHOW = 1, QV_FIND = 0x20 };

extern const char* UnSupportedClasses[];
extern const char* ClassesWithDefaultObjects[];

// Sends a show (QV_SHOW, of objectName) or a find (QV_FIND, of every object
// of className, or of every class when it is empty) to the agent. The new
// command tree is stored in *ppTree before sending, in every case; the caller
// owns it and reads the query records from it. Null when the agent accepted
// the query, else the agent's error answer (the caller owns it).
PAnswer* GetFromQV(unsigned long kind, DovTree** ppTree, const char* className, const char* objectName);

// 1 when name equals an entry of the null-terminated table, else 0.
int SearchStringTable(const char* name, const char** table);
// 0 for the classes hidden from the client, else 1.
int ClassIsSupported(const char* className);
// 1 for the classes that have a "_default" object, else 0.
int ClassHasDefaultObj(const char* className);

// ---- Property builders shared by the database objects ----
//
// Each builder adds properties to pTree and returns 1 when every property it
// wanted went in (also when there was nothing to add), 0 as soon as one
// DovTree::AddProp fails; what was added before stays in the tree. Value
// builders take the new value first and the old one second; a caller that
// creates an object and has found the new value set passes its complement
// as the old value, so that the builder sees a change. Masks are compared as
// 32-bit values, so (unsigned long)-1 and 0xFFFFFFFF are both "not set".
//
//   DovTree t(0, 4, "chres FILE", "FILE", 1, 50);
//   BuildPropsDefAccess(0x81, 0, &t);   // UACC READ, UACC EXEC
//   BuildPropsAuditMode(0, 3, &t);      // RAUDIT NONE (AUDIT_MODE for USER)

// Names of the 18 access-right bits (bit 0 first) and the 7 audit-mode bits.
extern const char* AccessRightNames[18];
extern const char* AuditModeNames[7];

// One property with token per set bit of newMask (lowest bit first, at most
// nNames bits), valued with the bit's name; nothing when newMask is notSet or
// equals oldMask.
int BuildBitsProps(const char** names, int nNames, unsigned long notSet, unsigned long newMask,
                   unsigned long oldMask, unsigned long token, DovTree* pTree);
// An access mask: nothing when both are 0, "none" for a new 0, else the set
// rights' names.
int DoAccess(unsigned long newAccess, unsigned long oldAccess, unsigned long token, DovTree* pTree);
// Default access (token 145, UACC) through DoAccess.
int BuildPropsDefAccess(unsigned long newAccess, unsigned long oldAccess, DovTree* pTree);
// An access value (token 158, UACC): "NONE" for a new 0 whatever the old
// value, else DoAccess.
int BuildPropsAccess(unsigned long newAccess, unsigned long oldAccess, DovTree* pTree);
// Audit mode (token 103): "NONE" for a new 0 that differs from the old, else
// the set bits' names.
int BuildPropsAuditMode(unsigned long newMode, unsigned long oldMode, DovTree* pTree);
// A user's attribute bits 0x01..0x10: one OBJ_TYPE set or clear property per
// bit that differs, valued "1", "2", "4", "8" or "16".
int BuildPropsAuthAttribs(unsigned long newMask, unsigned long oldMask, DovTree* pTree);

// 1 when pOld may be read as an old copy of self: null (a creation), or an
// object of exactly self's class (the same type identity). A BuildProps
// checks this before it casts its old copy; a misfit old copy makes it
// return 0 (the caller answers E_INTERNAL, a comparison counts it changed).
int TxOldCopyFits(const PTxObject* self, const PTxObject* pOld);

// ---- Readers of query records shared by the database objects ----

// Appends the object name of every object reference of the property to
// list, in value order, skipping references without a name. 1; 0 only when
// an argument is null.
int FillMembersList(tagENTDAT* pProp, PStringList* list);

class QvProp;
class PRegACL;
template <class T> class PTypedObjectList;

// Appends an access-list entry for every value of an ACL property that names
// both a class and an object: accessor type user for "USER", group for
// "GROUP", not set for any other class.
void FillAcl(const QvProp& p, PTypedObjectList<PRegACL>* acl);
