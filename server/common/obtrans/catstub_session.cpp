// Session requests whose executors come later: login, logout, class list,
// class map. Remove this unit when they land.
#include "catsession.h"

CAT_EXECUTE_NOT_AVAILABLE(PCmdLogin)
CAT_EXECUTE_NOT_AVAILABLE(PCmdLogout)
CAT_EXECUTE_NOT_AVAILABLE(PCmdListClasses)
CAT_EXECUTE_NOT_AVAILABLE(PCmdMapClass)
