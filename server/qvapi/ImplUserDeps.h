// What the session and user executors call in the other executor units: the
// untouchable id ranges and the settings read at login, the shared property
// builders, and the equality test of a change. Declared here with the
// signatures their units define.
#pragma once

#include "DovTree.h"
#include "PCommand.h"

class PTxObject;

// Changeable ids are [min, max); every other id is untouchable.
extern unsigned int gUidMin;
extern unsigned int gUidMax;
extern unsigned int gGidMin;
extern unsigned int gGidMax;
// Reads [passwd] UntouchableUid and UntouchableGid into the four ranges; 0.
int GetSettingsFromVantorelQLM();
// 1 when id < min or id >= max, else 0.
int Untouchable(unsigned int id, unsigned int min, unsigned int max);
// Against the uid range; the not-set id (0xFFFFFFFF) is never untouchable.
int UidUntouchable(unsigned int uid);

// User attribute bits (OBJ_TYPE) and audit mode (AUDIT_MODE) of a change.
int BuildPropsAuthAttribs(unsigned long newMask, unsigned long oldMask, DovTree *pTree);
int BuildPropsAuditMode(unsigned long newMask, unsigned long oldMask, DovTree *pTree);

// 1 when a and b have the same class and object names and a's BuildProps
// against b adds no property, else 0.
int IsEqual(PTxObject *a, PTxObject *b);
