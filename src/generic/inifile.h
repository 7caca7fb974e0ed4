// Ini files held in memory as a list of their lines (a profile), with
// case-insensitive section and key look-ups.
#pragma once

#include "vdlist.h"

typedef SLIST INI_PROFILE;

INI_PROFILE* INI_LoadProfile(const char* path);
INI_PROFILE* _LoadProfileCreate(const char* path);
INI_PROFILE* _LoadProfile(const char* path, int create);
INI_PROFILE* INI_SetCurrentProfile(INI_PROFILE* profile);

int INI_GetString(const char* section, const char* key, const char* def, char* out, int size,
                  const char* path);
int INI_GetInt(const char* section, const char* key, int def, const char* path);
int INI_GetBool(const char* section, const char* key, int def, const char* path);
int INI_WriteString(const char* section, const char* key, const char* value, const char* path);
int INI_WriteInt(const char* section, const char* key, int value, const char* path);
int INI_DelString(const char* section, const char* key, const char* path);
int INI_WriteFile(INI_PROFILE* profile, const char* path);

// A chain of ini files searched in order; ended by an entry with a null path.
struct INI_MULTI {
    const char* path;
    INI_PROFILE* profile;
};
int INI_MulLoadProfile(INI_MULTI* chain);
int INI_MulGetString(INI_MULTI* chain, const char* section, const char* key, const char* def, char* out,
                     int size);
int INI_MulGetInt(INI_MULTI* chain, const char* section, const char* key, int def);
int INI_MulGetBool(INI_MULTI* chain, const char* section, const char* key, int def);

int INI_LineIsDesiredSection(const char* line, const char* section);
int EntryMatch(const char* line, const char* key, int keyLen);
