// Group membership steps shared by the membership requests: each builds and
// sends one command for one side (database: "join"/"join-" of the user with
// GROUP; native: the same turned into a change of the group's "users") and
// returns null on success, the agent's error answer, or E_INTERNAL when the
// command could not be built (nothing is sent then).
#pragma once

#include <cstdint>

#include "PCommand.h"
#include "catgroup.h"
#include "lngxdr.h"

// The gid of a native group entry: the first value of its "id" property (a
// 32-bit number). An entry without one is a failed internal check.
uint32_t GetGroupID(const Q_ENT& ent);
// The parent named by the entry's first SUPGROUP property ("" when none, or
// when the reference names no object); a SUPGROUP that is not exactly one
// object reference is a failed internal check.
PString GroupGetParent(const Q_ENT& ent);
// The native "id" of a creation (when the gid is set) or a change (when it
// differs and is set: -1 means no gid and is never sent); 1, or 0 when the
// property cannot be added.
int UnixBuildPropsGroup(const PTxGroup* g, const PTxGroup* old, DovTree* pTree);

// A mode of 0xFFFFFFFF (not set) sends no mode property.
PAnswer* GroupAddVeskUser(const char* group, const char* user, unsigned long mode);
PAnswer* GroupAddUnixUser(const char* group, const char* user);
PAnswer* GroupDelVeskUser(const char* group, const char* user);
PAnswer* GroupDelUnixUser(const char* group, const char* user);

// The temporary database group through which a group's parent is cleared.
extern const char UNIQUE_GROUP[];

// "rmgrp" of the database group; null or the agent's error answer.
PAnswer* DelVantorGroup(const char* name);
// The database step of a change (old given) or creation: the properties of
// g against old under g's name. A parent that g clears goes through
// UNIQUE_GROUP ("newgrp" of it, "chgrp" of the group under it, "rmgrp" of
// it), after a "chgrp" with the other changed properties when there are any.
PAnswer* DoChangeVantorGroup(PTxGroup* g, PTxGroup* old);
// The native step: "chgrp" (old given) or "newgrp" on the native side with
// UnixBuildPropsGroup, sent even without a property.
PAnswer* DoChangeUnixGroup(PTxGroup* g, PTxGroup* old);
// Adds to answer's m_logging that the database step could not be undone,
// with the undo's numbers and texts.
void ReportFailedUndo(PAnswer* answer, PAnswer* undo, bool created);
