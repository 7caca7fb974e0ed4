/*
 * Loads a shared library at run time and looks up a list of symbols in it. A descriptor carries
 * the state: veshlib_MakeLibDescp fills in the path and names, veshlib_LoadSymbols adds the handle
 * and the addresses, and veshlib_CloseLibrary releases them, in that order. Error text from
 * loading sits in one static buffer, so a later failure overwrites it.
 */
#include "veshlib.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

static char lastError[512];

int veshlib_MakeLibDescp(VESHLIB_DESC* d, const char* path, const char* prefix, const char* const* names) {
    if (!d || !path)
        return VESHLIB_E_NOMEM;
    int n = 0;
    while (names && names[n])
        ++n;
    std::memset(d, 0, sizeof *d);
    // The extra row keeps the request above zero bytes when the name list is empty.
    d->syms = static_cast<VESHLIB_SYM*>(std::calloc(static_cast<size_t>(n) + 1, sizeof(VESHLIB_SYM)));
    if (!d->syms)
        return VESHLIB_E_NOMEM;
    d->flags = 1;
    d->nSyms = n;
    std::snprintf(d->path, sizeof d->path, "%s", path);
    for (int i = 0; i < n; ++i) {
        // The 2 covers the underscore and the terminator: "ab" and "cd" need 2 + 2 + 2 = 6 bytes
        // for "ab_cd".
        size_t len = std::strlen(prefix ? prefix : "") + std::strlen(names[i]) + 2;
        d->syms[i].name = static_cast<char*>(std::malloc(len));
        if (!d->syms[i].name)
            return VESHLIB_E_NOMEM;
        std::snprintf(d->syms[i].name, len, "%s_%s", prefix ? prefix : "", names[i]);
    }
    return 0;
}

int veshlib_LoadSymbols(VESHLIB_DESC* d) {
    if (!d)
        return VESHLIB_E_OPEN;
    // Only an absolute path is opened: a bare name would be looked up along the
    // library path and could load the system's library of the same name.
    if (d->path[0] != '/') {
        std::snprintf(lastError, sizeof lastError, "not an absolute path: %.400s", d->path);
        return VESHLIB_E_OPEN;
    }
    if (!d->handle)
        d->handle = dlopen(d->path, RTLD_NOW | RTLD_LOCAL);
    if (!d->handle) {
        const char* e = dlerror();
        std::snprintf(lastError, sizeof lastError, "%s", e ? e : "cannot open");
        return VESHLIB_E_OPEN;
    }
    int missing = 0;
    for (int i = 0; i < d->nSyms; ++i) {
        // Clears any older error, so the text read after a failed dlsym belongs to this symbol.
        dlerror();
        d->syms[i].addr = dlsym(d->handle, d->syms[i].name);
        d->syms[i].err = 0;
        if (!d->syms[i].addr) {
            d->syms[i].err = ENOENT;
            const char* e = dlerror();
            std::snprintf(lastError, sizeof lastError, "%s", e ? e : "missing symbol");
            ++missing;
        }
    }
    return missing;
}

int veshlib_CloseLibrary(VESHLIB_DESC* d) {
    if (!d)
        return -1;
    int rc = 0;
    if (d->handle)
        rc = dlclose(d->handle);
    d->handle = nullptr;
    if ((d->flags & 1) && d->syms) {
        for (int i = 0; i < d->nSyms; ++i)
            std::free(d->syms[i].name);
        std::free(d->syms);
        d->syms = nullptr;
        d->nSyms = 0;
    }
    return rc;
}

const char* veshlib_ErrorString() {
    return lastError;
}
