// A small loader for shared libraries and their symbols.
#pragma once

enum { VESHLIB_E_OPEN = 6145, VESHLIB_E_NOMEM = 6146 };

struct VESHLIB_SYM {
    char* name;
    void* addr;
    int err;
};

struct VESHLIB_DESC {
    char path[1024];
    int nSyms;
    VESHLIB_SYM* syms;
    void* handle;
    int flags; // bit 0: the rows and their names belong to the descriptor
};

// names: null-terminated list; each symbol is prefix "_" name.
int veshlib_MakeLibDescp(VESHLIB_DESC* d, const char* path, const char* prefix, const char* const* names);
// Opens the library (an absolute path, RTLD_NOW | RTLD_LOCAL) and binds
// every row; returns the number of missing symbols, or VESHLIB_E_OPEN.
int veshlib_LoadSymbols(VESHLIB_DESC* d);
int veshlib_CloseLibrary(VESHLIB_DESC* d);
const char* veshlib_ErrorString();
