// Network access rule requests and the services list, whose executors come later.
#include "catinet.h"

CAT_EXECUTE_NOT_AVAILABLE(PCmdChangeInetACLbyName)
CAT_EXECUTE_NOT_AVAILABLE(PCmdChangeInetACLbyRange)
CAT_EXECUTE_NOT_AVAILABLE(PCmdDeleteInetACLbyName)
CAT_EXECUTE_NOT_AVAILABLE(PCmdDeleteInetACLbyRange)
CAT_EXECUTE_NOT_AVAILABLE(PCmdListInetServices)
