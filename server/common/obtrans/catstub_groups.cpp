// Group list, group object and membership operations whose executors come later.
#include "catgroup.h"

CAT_EXECUTE_NOT_AVAILABLE(PCmdListGroups)
CAT_EXECUTE_NOT_AVAILABLE(PCmdGroupChangeUser)
CAT_EXECUTE_NOT_AVAILABLE(PCmdGroupDeleteUser)
CAT_BUILDPROPS_NOT_AVAILABLE(PTxGroup)
CAT_FILL_NOT_AVAILABLE(PTxGroup)
CAT_DOCHANGE_NOT_AVAILABLE(PTxGroup)
