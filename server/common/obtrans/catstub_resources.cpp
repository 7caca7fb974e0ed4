// Generic object requests and the default operations of the database
// classes (object read and change, default-access records, the shared fill
// and property builders), whose executors come later.
#include "catrescmds.h"
#include "cattxsimple.h"

CAT_EXECUTE_NOT_AVAILABLE(PCmdListResources)

CAT_DOCHANGE_NOT_AVAILABLE(PTxObject)

PAnswer* PTxObject::DoChangeUacc(PTxObject*)
{
    return CatNotAvailable("PTxObject::DoChangeUacc");
}

CAT_BUILDPROPS_NOT_AVAILABLE(PTxBasic)
CAT_FILL_NOT_AVAILABLE(PTxBasic)
CAT_BUILDPROPS_NOT_AVAILABLE(PTxCommon)
CAT_FILL_NOT_AVAILABLE(PTxCommon)
CAT_BUILDPROPS_NOT_AVAILABLE(PTxResource)
CAT_FILL_NOT_AVAILABLE(PTxResource)
CAT_FILL_NOT_AVAILABLE(PTxUserDefined)
CAT_FILL_NOT_AVAILABLE(PTxSuDo)
CAT_BUILDPROPS_NOT_AVAILABLE(PTxGSuDo)
CAT_FILL_NOT_AVAILABLE(PTxGSuDo)
CAT_BUILDPROPS_NOT_AVAILABLE(PTxUacc)
CAT_FILL_NOT_AVAILABLE(PTxUacc)
