// Group list, group object and membership operations whose executors come later.
#include "catgroup.h"

CAT_DOCHANGE_NOT_AVAILABLE(PTxGroup)
