// Access-list and category requests whose executors come later.
#include "catacl.h"
#include "catsettings.h"

CAT_EXECUTE_NOT_AVAILABLE(PCmdChangeACL)
CAT_EXECUTE_NOT_AVAILABLE(PCmdDeleteACL)
CAT_EXECUTE_NOT_AVAILABLE(PCmdAddCategory)
CAT_EXECUTE_NOT_AVAILABLE(PCmdDeleteCategory)
