// Directory listing and file, program and secured-file operations whose
// executors come later.
#include "catfile.h"

CAT_BUILDPROPS_NOT_AVAILABLE(PTxFile)
CAT_FILL_NOT_AVAILABLE(PTxFile)
CAT_DOCHANGE_NOT_AVAILABLE(PTxFile)
CAT_BUILDPROPS_NOT_AVAILABLE(PTxProgram)
CAT_FILL_NOT_AVAILABLE(PTxProgram)
CAT_BUILDPROPS_NOT_AVAILABLE(PTxSecFile)
CAT_FILL_NOT_AVAILABLE(PTxSecFile)
