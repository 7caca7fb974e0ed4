/*
 * Finds the product's ini file and program directory and reads and writes settings through the ini
 * functions. Both directories are searched for once, on first need, and then remembered. The
 * product's file is loaded by the first look-up and kept in slIniFile until veskini_set_str saves
 * and frees it, after which the next look-up loads it again. The veskini_get functions search a
 * chain of files instead when one has been set, while the reg_veskini_get functions read the
 * product's file alone.
 */
#include "veskini.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static INI_PROFILE* slIniFile = nullptr;
static char szInitDirName[256] = "./";
static char szInitFileName[32] = "vesk.ini";
static char szVeskDirName[256] = "/usr/vesk/";
// Searched in this order, and the first match wins. Names are appended directly, so each entry
// must end in '/'.
static const char* const default_init_dirs[] = {"/etc/",
                                                "/usr/vesk/",
                                                "/usr/local/vesk/",
                                                "/usr/vesk/data/",
                                                "/usr/local/vesk/data/",
                                                "/usr/vesk/develop/data/",
                                                nullptr};
static const char* const default_bin_dirs[] = {"/usr/vesk/", "/usr/local/vesk/", nullptr};
static const char* const* init_dirs = default_init_dirs;
static const char* const* bin_dirs = default_bin_dirs;
// Belongs to the caller: it is neither loaded nor freed here, and must stay valid while it is set.
static INI_MULTI* gvHandles = nullptr;
static int initDirDone = 0;
static int binDirDone = 0;

void veskini_ResetForTests(const char* const* initDirs, const char* const* binDirs) {
    if (slIniFile)
        SLIST_KillAll(slIniFile);
    slIniFile = nullptr;
    std::strcpy(szInitDirName, "./");
    std::strcpy(szInitFileName, "vesk.ini");
    std::strcpy(szVeskDirName, "/usr/vesk/");
    init_dirs = initDirs ? initDirs : default_init_dirs;
    bin_dirs = binDirs ? binDirs : default_bin_dirs;
    gvHandles = nullptr;
    initDirDone = binDirDone = 0;
}

// Does nothing for a null out or a size of 0, so the directory and file getters can be called for
// the length alone.
static void copy_out(char* out, int size, const char* text) {
    if (out && size > 0)
        std::snprintf(out, static_cast<size_t>(size), "%s", text);
}

void veskini_initialize_init_dir() {
    if (initDirDone)
        return;
    // Set before the search, so a search that finds nothing is not repeated and the starting
    // directory stays in force.
    initDirDone = 1;
    for (int i = 0; init_dirs[i]; ++i) {
        char path[512];
        std::snprintf(path, sizeof path, "%s%s", init_dirs[i], szInitFileName);
        FILE* f = std::fopen(path, "re");
        if (!f)
            continue;
        std::fclose(f);
        // Loaded only to prove that the file can be read as a profile, then released; the lasting
        // copy is loaded by veskini_Open.
        INI_PROFILE* p = INI_LoadProfile(path);
        if (!p)
            continue;
        SLIST_KillAll(p);
        std::snprintf(szInitDirName, sizeof szInitDirName, "%s", init_dirs[i]);
        return;
    }
}

// The environment variable is read at each call and beats the directory found by the search. The
// result is the full length even when out was too small, so a value of size or more means the text
// was cut.
int veskini_GetGlobalInitDirectory(char* out, int size) {
    veskini_initialize_init_dir();
    const char* env = std::getenv("__VESK__");
    const char* dir = env ? env : szInitDirName;
    copy_out(out, size, dir);
    return static_cast<int>(std::strlen(dir));
}

int veskini_GetGlobalInitFile(char* out, int size) {
    copy_out(out, size, szInitFileName);
    return static_cast<int>(std::strlen(szInitFileName));
}

int veskini_SetGlobalInitDirectory(const char* text) {
    if (!text)
        return 1;
    std::snprintf(szInitDirName, 32, "%s", text);
    return std::strlen(text) > 32 ? 1 : 0;
}

int veskini_SetGlobalInitFile(const char* text) {
    if (!text)
        return 1;
    std::snprintf(szInitFileName, sizeof szInitFileName, "%s", text);
    return std::strlen(text) > 32 ? 1 : 0;
}

int veskini_Open(INI_PROFILE** profile) {
    char dir[100], name[60], path[200];
    veskini_GetGlobalInitDirectory(dir, sizeof dir);
    veskini_GetGlobalInitFile(name, sizeof name);
    // The added '/' serves a directory given without one; "/etc/" becomes "/etc//vesk.ini", which
    // names the same file.
    std::snprintf(path, sizeof path, "%s/%s", dir, name);
    if (profile)
        *profile = INI_LoadProfile(path);
    // The result is 0 even when loading fails; the only sign of that is a null *profile.
    return 0;
}

int veskini_Close(INI_PROFILE* profile) {
    SLIST_KillAll(profile);
    return 0;
}

// Does not load the file, so the result is null before the first look-up.
int veskini_GetIniPtr(INI_PROFILE** out) {
    if (out)
        *out = slIniFile;
    return 0;
}
// The profile set here is later freed by veskini_set_str, so the caller must not free it too. The
// one it replaces is not freed. Null makes the next look-up load the file again.
int veskini_SetIniPtr(INI_PROFILE* profile) {
    slIniFile = profile;
    return 0;
}
int veskini_SetMulPtr(INI_MULTI* chain) {
    gvHandles = chain;
    return 0;
}

// Runs one look-up with the product's file (loaded on first use) as the
// current profile, then puts the caller's profile back.
template <class Get> static int with_product_file(Get get) {
    // After a failed load slIniFile stays null, so each look-up tries again.
    if (!slIniFile)
        veskini_Open(&slIniFile);
    INI_PROFILE* saved = INI_SetCurrentProfile(slIniFile);
    int n = get();
    INI_SetCurrentProfile(saved);
    return n;
}

int reg_veskini_get_str(const char* section, const char* key, const char* def, char* out, int size) {
    return with_product_file([&] { return INI_GetString(section, key, def, out, size, ""); });
}

int reg_veskini_get_int(const char* section, const char* key, int def) {
    return with_product_file([&] { return INI_GetInt(section, key, def, ""); });
}

int reg_veskini_get_bool(const char* section, const char* key, int def) {
    return with_product_file([&] { return INI_GetBool(section, key, def, ""); });
}

// With a chain set, the product's file is not consulted as a fallback; a key missing from the
// chain gives def.
int veskini_get_str(const char* section, const char* key, const char* def, char* out, int size) {
    if (gvHandles)
        return INI_MulGetString(gvHandles, section, key, def, out, size);
    return reg_veskini_get_str(section, key, def, out, size);
}

int veskini_get_int(const char* section, const char* key, int def) {
    if (gvHandles)
        return INI_MulGetInt(gvHandles, section, key, def);
    return reg_veskini_get_int(section, key, def);
}

int veskini_get_bool(const char* section, const char* key, int def) {
    if (gvHandles)
        return INI_MulGetBool(gvHandles, section, key, def);
    return reg_veskini_get_bool(section, key, def);
}

// Edits the product's file only, never the chain, and rewrites it at once.
int veskini_set_str(const char* section, const char* key, const char* value) {
    if (!slIniFile)
        veskini_Open(&slIniFile);
    INI_PROFILE* saved = INI_SetCurrentProfile(slIniFile);
    INI_WriteString(section, key, value, "");
    char dir[100], name[60], path[200];
    veskini_GetGlobalInitDirectory(dir, sizeof dir);
    veskini_GetGlobalInitFile(name, sizeof name);
    std::snprintf(path, sizeof path, "%s/%s", dir, name);
    // INI_WriteString may have created the current profile itself.
    INI_PROFILE* written = INI_SetCurrentProfile(nullptr);
    int rc = INI_WriteFile(written, path);
    // INI_WriteFile has freed the profile, so the cached pointer must go, and one fetched earlier
    // with veskini_GetIniPtr is no longer valid.
    slIniFile = nullptr;
    // If the caller's current profile was the one just freed, putting it back would leave a
    // dangling pointer.
    INI_SetCurrentProfile(saved == written ? nullptr : saved);
    return rc;
}

// A VESKPATH entry in the product's file wins, then the first directory whose bin/veskd can be
// opened, then the first directory of the list. The choice is made once, so a later change of
// VESKPATH is not noticed.
void veskini_initialize_bin_dir() {
    if (binDirDone)
        return;
    binDirDone = 1;
    veskini_initialize_init_dir();
    char home[256];
    reg_veskini_get_str("vesk", "VESKPATH", "", home, sizeof home);
    if (home[0]) {
        std::snprintf(szVeskDirName, sizeof szVeskDirName, "%s", home);
        return;
    }
    for (int i = 0; bin_dirs[i]; ++i) {
        char path[512];
        std::snprintf(path, sizeof path, "%sbin/veskd", bin_dirs[i]);
        FILE* f = std::fopen(path, "re");
        if (f) {
            std::fclose(f);
            std::snprintf(szVeskDirName, sizeof szVeskDirName, "%s", bin_dirs[i]);
            return;
        }
    }
    if (bin_dirs[0])
        std::snprintf(szVeskDirName, sizeof szVeskDirName, "%s", bin_dirs[0]);
}

int veskini_GetGlobalBinDir(char* out, int size) {
    veskini_initialize_bin_dir();
    copy_out(out, size, szVeskDirName);
    int n = static_cast<int>(std::strlen(szVeskDirName));
    // "/bin/" adds 5 characters: "/usr/vesk/" gives "/usr/vesk//bin/", 15 long, and needs a size
    // of 16. With less room it is left off, yet the result still counts it.
    if (out && n + 5 < size)
        std::strcat(out, "/bin/");
    return n + 5;
}

int veskini_GetLangProgram(char* out, int size) {
    if (!out || size <= 0)
        return 0;
    // Holds back 9 bytes for "/vesklang", the longer of the two endings. With a size of 9 or less
    // the text stays empty and 0 is returned.
    veskini_GetGlobalBinDir(out, size > 9 ? size - 9 : 1);
    size_t n = std::strlen(out);
    const char* add = (n > 0 && out[n - 1] == '/') ? "vesklang" : "/vesklang";
    if (n + std::strlen(add) < static_cast<size_t>(size))
        std::strcat(out, add);
    return static_cast<int>(std::strlen(out));
}

int veskini_GetAdminDataDir(char* out, int size) {
    if (!out || size <= 0)
        return 0;
    char dir[256];
    veskini_GetGlobalInitDirectory(dir, sizeof dir);
    // The init directory is the default, used when the product's file has no admin_data entry.
    reg_veskini_get_str("vesk", "admin_data", dir, out, size);
    size_t n = std::strlen(out);
    // Callers get a path ending in '/', so a file name can be appended directly, provided there
    // was room for one more character.
    if ((n == 0 || out[n - 1] != '/') && n + 1 < static_cast<size_t>(size)) {
        out[n] = '/';
        out[n + 1] = '\0';
    }
    return static_cast<int>(std::strlen(out));
}
