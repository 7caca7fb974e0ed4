/*
 * Loads the scrambler library found under the configured home and forwards scramble and unscramble
 * calls to it. cypher_Init must succeed in resolving the symbols first; until then, and after
 * cypher_ShutDown, both hooks return CYPHER_E_NOTLOADED.
 */
#include "cypher.h"

#include <cstdio>
#include <cstring>

#include "veshlib.h"
#include "veskini.h"

typedef int (*SCR_FN)(int, char*, int, char**, int*);
typedef int (*SCR_INIT_FN)(int);

static VESHLIB_DESC lib_descp;
static SCR_FN _Pscramble = nullptr;
static SCR_FN _Punscramble = nullptr;

int cypher_Init(int arg) {
    if (lib_descp.handle || lib_descp.syms)
        cypher_ShutDown();
    char home[256];
    veskini_get_str("vesk", "VESKPATH", "/usr/vesk", home, sizeof home);
    char path[300];
    std::snprintf(path, sizeof path, "%s/lib/libcrypt", home);
    // The order matters: syms[0] to syms[2] are read by these positions below.
    static const char* const names[] = {"scramble", "unscramble", "scr_init", nullptr};
    int rc = veshlib_MakeLibDescp(&lib_descp, path, "", names);
    if (rc != 0)
        return rc;
    if (veshlib_LoadSymbols(&lib_descp) != 0)
        return CYPHER_E_LOAD;
    SCR_FN s = reinterpret_cast<SCR_FN>(lib_descp.syms[0].addr);
    SCR_FN u = reinterpret_cast<SCR_FN>(lib_descp.syms[1].addr);
    SCR_INIT_FN init = reinterpret_cast<SCR_INIT_FN>(lib_descp.syms[2].addr);
    // The hooks are published only when all three symbols are present, never one without the
    // other.
    if (!s || !u || !init)
        return CYPHER_E_LOAD;
    _Pscramble = s;
    _Punscramble = u;
    return init(arg);
}

int cypher_scramble(int key, char* in, int len, char** out, int* outLen) {
    if (!_Pscramble)
        return CYPHER_E_NOTLOADED;
    return _Pscramble(key, in, len, out, outLen);
}

int cypher_unscramble(int key, char* in, int len, char** out, int* outLen) {
    if (!_Punscramble)
        return CYPHER_E_NOTLOADED;
    return _Punscramble(key, in, len, out, outLen);
}

int cypher_ShutDown() {
    // Cleared before the library is closed, so later calls cannot go through stale pointers.
    _Pscramble = _Punscramble = nullptr;
    int rc = veshlib_CloseLibrary(&lib_descp);
    // A zeroed descriptor tells the next cypher_Init that nothing needs closing.
    std::memset(&lib_descp, 0, sizeof lib_descp);
    return rc;
}
