// Group membership steps shared by the membership requests: each builds and
// sends one command for one side (database: "join"/"join-" of the user with
// GROUP; native: the same turned into a change of the group's "users") and
// returns null on success, the agent's error answer, or E_INTERNAL when the
// command could not be built (nothing is sent then).
#pragma once

#include "PCommand.h"

// A mode of 0xFFFFFFFF (not set) sends no mode property.
PAnswer *GroupAddVeskUser(const char *group, const char *user, unsigned long mode);
PAnswer *GroupAddUnixUser(const char *group, const char *user);
PAnswer *GroupDelVeskUser(const char *group, const char *user);
PAnswer *GroupDelUnixUser(const char *group, const char *user);
