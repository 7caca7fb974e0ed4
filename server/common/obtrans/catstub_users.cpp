// User list and user object operations whose executors come later.
#include "catuser.h"

CAT_EXECUTE_NOT_AVAILABLE(PCmdListUsers)
CAT_BUILDPROPS_NOT_AVAILABLE(PTxUser)
CAT_FILL_NOT_AVAILABLE(PTxUser)
CAT_DOCHANGE_NOT_AVAILABLE(PTxUser)
