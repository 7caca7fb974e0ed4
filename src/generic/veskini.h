// The product's ini file "vesk.ini": found once per process (the directory
// named by __VESK__, else the first of a fixed list holding a loadable file,
// else the current directory), loaded on the first look-up and kept.
#pragma once

#include "inifile.h"

// Value of [section] key of the product's ini file, else def; returns the
// length written to out (at most size - 1 characters and a terminator).
int veskini_get_str(const char* section, const char* key, const char* def, char* out, int size);
int veskini_get_int(const char* section, const char* key, int def);
int veskini_get_bool(const char* section, const char* key, int def);
int reg_veskini_get_str(const char* section, const char* key, const char* def, char* out, int size);
int reg_veskini_get_int(const char* section, const char* key, int def);
int reg_veskini_get_bool(const char* section, const char* key, int def);
int veskini_set_str(const char* section, const char* key, const char* value);

int veskini_GetGlobalInitDirectory(char* out, int size);
int veskini_GetGlobalInitFile(char* out, int size);
int veskini_SetGlobalInitDirectory(const char* text);
int veskini_SetGlobalInitFile(const char* text);
int veskini_Open(INI_PROFILE** profile);
int veskini_Close(INI_PROFILE* profile);
int veskini_GetIniPtr(INI_PROFILE** out);
int veskini_SetIniPtr(INI_PROFILE* profile);
int veskini_SetMulPtr(INI_MULTI* chain);
int veskini_GetGlobalBinDir(char* out, int size);
int veskini_GetLangProgram(char* out, int size);
int veskini_GetAdminDataDir(char* out, int size);
void veskini_initialize_init_dir();
void veskini_initialize_bin_dir();

// For tests: forget the loaded file and both searches, and search dirs (a
// null-terminated list; null restores the product's fixed list) instead.
void veskini_ResetForTests(const char* const* initDirs, const char* const* binDirs);
