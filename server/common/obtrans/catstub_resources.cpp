// Generic object requests and the default change operations of the
// database classes (object change, default-access records), whose executors
// come later.
#include "catrescmds.h"
#include "cattxsimple.h"

CAT_EXECUTE_NOT_AVAILABLE(PCmdListResources)
CAT_EXECUTE_NOT_AVAILABLE(PCmdGetResource)
CAT_EXECUTE_NOT_AVAILABLE(PCmdChangeResource)
CAT_EXECUTE_NOT_AVAILABLE(PCmdDeleteResource)

CAT_DOCHANGE_NOT_AVAILABLE(PTxObject)

PAnswer* PTxObject::DoChangeUacc(PTxObject*)
{
    return CatNotAvailable("PTxObject::DoChangeUacc");
}
