// The protocol catalogue: every command, answer, database object and record
// exchanged with the client.
#ifndef VESK_CATALOGUE_H
#define VESK_CATALOGUE_H

#include "catacl.h"
#include "cataudit.h"
#include "catconn.h"
#include "catfile.h"
#include "catgroup.h"
#include "cathost.h"
#include "catinet.h"
#include "catlists.h"
#include "catrecords.h"
#include "catresourceclasses.h"
#include "catresourcerequests.h"
#include "catsession.h"
#include "catsettings.h"
#include "catsharedblocks.h"
#include "cattxobject.h"
#include "catuser.h"

// The transport names that the catalogue registers (all but "PAnswer").
enum { VESK_CATALOGUE_NAMES = 72 };
extern const char* const VeskCatalogueNames[VESK_CATALOGUE_NAMES];

// Number of those names found in the transport registry. Calling it keeps
// every catalogue unit in a program even where the catalogue reaches the
// linker through a static archive.
int VeskCatalogueLinked();

#endif
