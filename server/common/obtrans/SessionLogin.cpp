// The session's login record.
#include "SessionLogin.h"

#include "PString.h"

namespace {
PString loginUser;
int loginDone = 0;
} // namespace

void tambLoginClear() {
    loginUser.NullAssign();
    loginDone = 0;
}

void tambLoginSet(const char* userName) {
    // A null name still counts as a login, so ask tambLoginDone, not the user name, whether one
    // has succeeded.
    loginUser = userName ? userName : "";
    loginDone = 1;
}

int tambLoginDone() {
    return loginDone;
}

const char* tambLoginUser() {
    return loginUser;
}
