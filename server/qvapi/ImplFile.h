// The native side of file records and the trust flag of programs and
// secured files: the helpers behind PTxFile, PTxProgram and PTxSecFile.
#pragma once

#include <cstdint>

#include "DovTree.h"
#include "PCommand.h"
#include "catfile.h"

// 4 for an 'r' anywhere in the text, plus 2 for a 'w', plus 1 for an 'x';
// other characters are ignored. 0 for null.
int StrToModeBits(const char* text);

// The native permission text of one class from its three bits (4 r, 2 w,
// 1 x): with the special bit (set-user-id or set-group-id) "s" and the set
// letters ("s", "srwx", "sx"); without it the set letters ("rw", "x"); and
// with no bit at all "-rwxs", or "-rwx" for the other class.
void GetPermString(int bits, int special, int otherClass, PString& out);

// The native properties of a change (old given) or creation: user_mode,
// group_mode and other_mode when the mode is set and changed, OWNER when the
// owner is set and changed, pgrp when the group is. A mode of -1, an empty
// owner and an empty group are not set and never sent. added tells whether a
// property went in. 1, or 0 when a property cannot be added.
int UnixBuildFileProps(const PTxFile* nw, const PTxFile* old, DovTree* pTree, int& added);

// The database step: "newfile" (no old copy) or "chfile" with f's BuildProps
// against old, under f's name. Null, the agent's error, or E_INTERNAL when
// the properties cannot be built (nothing sent).
PAnswer* DoChangeVantorFile(PTxFile* f, PTxFile* old);
// The native step: "chfile" on the native side with UnixBuildFileProps;
// nothing is sent (and null returned) when no property changed.
PAnswer* DoChangeUnixFile(PTxFile* nw, PTxFile* old);

// Sets flag from the first entry's UNTRUST properties whose byte is 0 or 1;
// any other byte leaves it as it is.
void GetUntrust(Q_INFO* pInfo, int8_t& flag);
