// Setting and removing one entry of an object's access list ("auth" and
// "auth-"), and the accessor-to-property table they share.
#pragma once

#include "catacl.h"

// The property token that names an accessor of this type in a command
// (USER, GROUP, HOST, GHOST, HOSTNET, HOSTNP). A type outside the table is a
// failed internal check.
int AccessorToPropid(unsigned char accessorType);
