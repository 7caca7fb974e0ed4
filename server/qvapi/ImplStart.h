// The requests with which a session begins and ends: login (with its checks
// against the host's accounts and the daemon), logout, the class list and
// the class map. Their Execute operations are the catalogue's members; the
// helpers below are the login's steps.
#pragma once

#include "PCommand.h"

enum { LOGIN_E_BADPASSWORD = 86 }; // wrong user name or password

// 0 when password is the user's password in the host's password (or shadow)
// database, else LOGIN_E_BADPASSWORD. Accounts are read through NSS. The
// whole stored hash is the crypt setting, the comparison takes the same time
// for every result, locked entries ("!" or "*" first) never match, and a user
// without an entry costs the same hashing as one with an entry.
int LoginCheck(const char* userName, const char* password);

// A new copy (free it with free) of the user's hash in the shadow database,
// or null when the user has no shadow entry.
char* get_shadow_passwd(const char* userName);

// Null when the security daemon answers the kernel channel (any answer but
// "no daemon" counts), else a new answer with E_NOTRUNNING.
PAnswer* IsVantorelRunning();
