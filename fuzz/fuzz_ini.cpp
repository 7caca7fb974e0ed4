// Fuzz target of the ini reader: the input is an ini file; it is loaded,
// looked up, written to and looked up again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "inifile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The process ID in the name keeps fuzzing processes running side by side from overwriting
    // each other's input file.
    static const std::string path = "/tmp/vesk_fuzz_ini_" + std::to_string(getpid()) + ".ini";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    INI_PROFILE* p = INI_LoadProfile(path.c_str());
    // Nothing has been installed yet at this point, so there is no current profile to restore.
    if (!p)
        return 0;
    INI_PROFILE* saved = INI_SetCurrentProfile(p);
    char out[64];
    // Besides ordinary names, the list tries the ini syntax characters themselves as section and
    // key.
    static const char* const keys[][2] = {{"vesk", "VESKPATH"},
                                          {"logmgr", "audit_log"},
                                          {"passwd", "UntouchableUid"},
                                          {"tamb", "KekConstant"},
                                          {"", ""},
                                          {"[", "="}};
    for (const auto& k : keys) {
        INI_GetString(k[0], k[1], "d", out, sizeof out, "");
        INI_GetInt(k[0], k[1], 1, "");
        INI_GetBool(k[0], k[1], 0, "");
    }
    // Changes an entry that may exist and adds a new section, then looks up and deletes on the
    // altered list.
    INI_WriteString("tamb", "KekConstant", "112233", "");
    INI_WriteString("new", "key", "value", "");
    INI_GetString("tamb", "KekConstant", "d", out, sizeof out, "");
    INI_DelString("logmgr", "audit_log", "");
    // The earlier profile goes back first, so the current one never refers to the list that
    // SLIST_KillAll takes apart.
    INI_SetCurrentProfile(saved);
    SLIST_KillAll(p);
    return 0;
}
