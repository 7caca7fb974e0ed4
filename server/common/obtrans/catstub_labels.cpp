// Security-label and settings-record operations whose executors come later.
#include "catsettings.h"

CAT_BUILDPROPS_NOT_AVAILABLE(PTxSecLabel)
CAT_FILL_NOT_AVAILABLE(PTxSecLabel)
