// The session's login record: the administrator of the last successful login.
// The login request clears it when it begins and sets it when its answer
// reports success; the request loop serves only connection start and login
// while it is clear. Logout never clears it (the session ends with it).
#pragma once

void tambLoginClear();
void tambLoginSet(const char* userName);
// 1 when a login of this session has succeeded.
int tambLoginDone();
// The recorded administrator, "" while clear.
const char* tambLoginUser();
