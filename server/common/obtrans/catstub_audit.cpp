// The audit query, whose executor comes later.
#include "cataudit.h"

CAT_EXECUTE_NOT_AVAILABLE(PCmdGetAuditRecords)
