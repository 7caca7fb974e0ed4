// Group list, group object and membership operations whose executors come later.
#include "catgroup.h"

CAT_BUILDPROPS_NOT_AVAILABLE(PTxGroup)
CAT_FILL_NOT_AVAILABLE(PTxGroup)
CAT_DOCHANGE_NOT_AVAILABLE(PTxGroup)
