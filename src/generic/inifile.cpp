/*
 * Keeps an ini file in memory as the list of its text lines and answers look-ups by walking that
 * list: find_section finds the header, find_entry the entry below it, and the text after '=' is
 * copied out. Look-ups and edits work on one process-wide current profile, slCurrent; a call that
 * finds it unset loads it from the path it was given, and while it is set that path is ignored.
 * Edits stay in memory until INI_WriteFile saves and frees the profile. The chain look-ups make
 * each loaded file current in turn, then put the earlier one back.
 */
#include "inifile.h"

#include <cstdio>
#include <cstring>

#include "vutil.h"

static INI_PROFILE* slCurrent = nullptr;

// With create set, a file that cannot be opened for reading is opened for appending, which makes
// an empty file but never truncates one that exists.
INI_PROFILE* _LoadProfile(const char* path, int create) {
    if (!path || !*path)
        return nullptr;
    if (create) {
        FILE* f = std::fopen(path, "re");
        if (!f)
            f = std::fopen(path, "ae");
        if (!f)
            return nullptr;
        std::fclose(f);
    }
    INI_PROFILE* p = SLIST_Init(SLIST_COPY);
    if (!p)
        return nullptr;
    if (FSLIST_LoadFileToMemory(p, path) != 0) {
        SLIST_KillAll(p);
        return nullptr;
    }
    return p;
}

INI_PROFILE* INI_LoadProfile(const char* path) {
    return _LoadProfile(path, 0);
}
INI_PROFILE* _LoadProfileCreate(const char* path) {
    return _LoadProfile(path, 1);
}

// Only swaps the pointer and frees nothing, so the caller must keep the returned profile to
// restore or release it.
INI_PROFILE* INI_SetCurrentProfile(INI_PROFILE* profile) {
    INI_PROFILE* old = slCurrent;
    slCurrent = profile;
    return old;
}

int INI_LineIsDesiredSection(const char* line, const char* section) {
    if (!line || line[0] != '[')
        return 0;
    int n = static_cast<int>(std::strlen(section));
    // Reading line[1 + n] stays inside the line, because the n characters before it have just
    // matched and so hold no NUL.
    return strncmpi(line + 1, section, n) == 0 && line[1 + n] == ']';
}

int EntryMatch(const char* line, const char* key, int keyLen) {
    if (strncmpi(line, key, keyLen) != 0)
        return 0;
    // The character after the key must end it: key "audit" matches "audit = 1" but not "audit_log
    // = x". The comparison starts at column 0, so an indented entry does not match.
    char c = line[keyLen];
    return c == ' ' || c == '\t' || c == '=';
}

// The node of the section header, or null.
static VDLIST* find_section(INI_PROFILE* p, const char* section) {
    for (VDLIST* n = p->first; n; n = n->next)
        if (INI_LineIsDesiredSection(static_cast<const char*>(n->data), section))
            return n;
    return nullptr;
}

// The first entry line for key inside the section starting after hdr.
static VDLIST* find_entry(VDLIST* hdr, const char* key) {
    int kl = static_cast<int>(std::strlen(key));
    for (VDLIST* n = hdr->next; n; n = n->next) {
        const char* l = static_cast<const char*>(n->data);
        // The next header ends the section, so a key of the same name further down is not taken.
        if (l[0] == '[')
            break;
        if (EntryMatch(l, key, kl))
            return n;
    }
    return nullptr;
}

static int copy_default(const char* def, char* out, int size) {
    if (!out || size <= 0)
        return 0;
    if (!def)
        def = "";
    std::snprintf(out, static_cast<size_t>(size), "%s", def);
    return static_cast<int>(std::strlen(out));
}

// Returns def when the section, the key or the '=' is absent. An entry with nothing after '='
// counts as found: it gives an empty text and 0, not def. When a section or key occurs twice, the
// first one wins.
int INI_GetString(const char* section, const char* key, const char* def, char* out, int size,
                  const char* path) {
    if (!out || size <= 0)
        return 0;
    if (!slCurrent)
        slCurrent = INI_LoadProfile(path);
    if (!slCurrent || !section || !key)
        return copy_default(def, out, size);
    VDLIST* hdr = find_section(slCurrent, section);
    VDLIST* ent = hdr ? find_entry(hdr, key) : nullptr;
    const char* eq = ent ? std::strchr(static_cast<const char*>(ent->data), '=') : nullptr;
    if (!eq)
        return copy_default(def, out, size);
    const char* v = eq + 1;
    while (*v == ' ')
        ++v;
    int n = 0;
    // The stop at '\n' is needed because loaded lines keep their line end; size - 1 leaves room
    // for the NUL.
    while (v[n] && v[n] != '\n' && n < size - 1) {
        out[n] = v[n];
        ++n;
    }
    out[n] = '\0';
    strtruncrs(out);
    return n;
}

int INI_GetInt(const char* section, const char* key, int def, const char* path) {
    char d[32], buf[100];
    std::snprintf(d, sizeof d, "%d", def);
    int n = INI_GetString(section, key, d, buf, sizeof buf, path);
    int v;
    // An entry that is empty or does not start with a number falls through to def; "12abc" reads
    // as 12.
    if (n > 0 && std::sscanf(buf, "%d", &v) == 1)
        return v;
    return def;
}

int INI_GetBool(const char* section, const char* key, int def, const char* path) {
    char buf[100];
    INI_GetString(section, key, def ? "1" : "0", buf, sizeof buf, path);
    // Any other text is false, "on" and an empty value included; def counts only when the entry is
    // absent.
    return strcmpi(buf, "yes") == 0 || strcmpi(buf, "y") == 0 || strcmpi(buf, "true") == 0 ||
           strcmp(buf, "1") == 0;
}

static void format_line(char* line, size_t n, const char* key, const char* value) {
    std::snprintf(line, n, "%s = %s", key, value ? value : "");
}

int INI_WriteString(const char* section, const char* key, const char* value, const char* path) {
    if (!slCurrent)
        slCurrent = _LoadProfileCreate(path);
    if (!slCurrent || !section || !key)
        return -1;
    char line[256];
    format_line(line, sizeof line, key, value);
    VDLIST* hdr = find_section(slCurrent, section);
    if (!hdr) {
        char h[256];
        std::snprintf(h, sizeof h, "[%s]", section);
        if (SLIST_Add(slCurrent, h) < 0)
            return -1;
        return SLIST_Add(slCurrent, line);
    }
    int kl = static_cast<int>(std::strlen(key));
    VDLIST* n = hdr->next;
    for (; n; n = n->next) {
        const char* l = static_cast<const char*>(n->data);
        if (l[0] == '[')
            break;
        if (strncmpi(l, key, kl) == 0) {
            slCurrent->current = n;
            return SLIST_ReplaceCurrent(slCurrent, line);
        }
    }
    // No later header was met, so the section runs to the end of the list and appending puts the
    // entry in it. Otherwise n is the next section's header and the entry goes just before it.
    if (!n)
        return SLIST_Add(slCurrent, line) < 0 ? -1 : 0;
    slCurrent->current = n;
    return SLIST_InsertBefore(slCurrent, line) < 0 ? -1 : 0;
}

int INI_WriteInt(const char* section, const char* key, int value, const char* path) {
    char v[32];
    std::snprintf(v, sizeof v, "%d", value);
    return INI_WriteString(section, key, v, path);
}

int INI_DelString(const char* section, const char* key, const char* path) {
    if (!slCurrent)
        slCurrent = INI_LoadProfile(path);
    if (!slCurrent || !section || !key)
        return -1;
    VDLIST* hdr = find_section(slCurrent, section);
    VDLIST* ent = hdr ? find_entry(hdr, key) : nullptr;
    if (!ent || !std::strchr(static_cast<const char*>(ent->data), '='))
        return -1;
    // SLIST_Del takes a position, so the node is turned into its index; the loop ends because ent
    // came from this same list.
    int idx = 0;
    for (VDLIST* n = slCurrent->first; n != ent; n = n->next)
        ++idx;
    return SLIST_Del(slCurrent, idx);
}

// Consumes the profile: it is freed even when saving fails, so the caller must not use it
// afterwards. A null profile means the current one.
int INI_WriteFile(INI_PROFILE* profile, const char* path) {
    if (!profile)
        profile = slCurrent;
    if (!profile)
        return 1;
    int rc = FSLIST_SaveListToFile(profile, path);
    // Must come before the free, or slCurrent would be left pointing at released memory.
    if (profile == slCurrent)
        slCurrent = nullptr;
    SLIST_KillAll(profile);
    return rc;
}

// Counts only the files loaded by this call. Entries that already have a profile are left alone,
// and one that fails to load keeps a null profile, which the look-ups pass over.
int INI_MulLoadProfile(INI_MULTI* chain) {
    int n = 0;
    for (; chain && chain->path; ++chain)
        if (!chain->profile && (chain->profile = INI_LoadProfile(chain->path)) != nullptr)
            ++n;
    return n;
}

int INI_MulGetString(INI_MULTI* chain, const char* section, const char* key, const char* def, char* out,
                     int size) {
    if (!out || size <= 0)
        return 0;
    out[0] = ' ';
    if (size > 1)
        out[1] = '\0';
    INI_PROFILE* saved = slCurrent;
    int len = 0;
    bool found = false;
    for (; chain && chain->path; ++chain) {
        if (!chain->profile)
            continue;
        slCurrent = chain->profile;
        // A single space serves as the "not found" mark: INI_GetString strips leading spaces, so
        // no stored value can start with one. An entry with an empty value therefore ends the
        // search and hides the same key in later files.
        len = INI_GetString(section, key, " ", out, size, "");
        if (out[0] != ' ') {
            found = true;
            break;
        }
    }
    slCurrent = saved;
    if (found)
        return len;
    return copy_default(def, out, size);
}

int INI_MulGetInt(INI_MULTI* chain, const char* section, const char* key, int def) {
    char buf[100];
    int v;
    // A length of 0 covers an entry without a value too, so that also gives def.
    if (INI_MulGetString(chain, section, key, "", buf, sizeof buf) == 0)
        return def;
    return std::sscanf(buf, "%d", &v) == 1 ? v : def;
}

int INI_MulGetBool(INI_MULTI* chain, const char* section, const char* key, int def) {
    char buf[100];
    // Unlike INI_GetBool, an entry with an empty value gives def here, not false.
    if (INI_MulGetString(chain, section, key, "", buf, sizeof buf) == 0)
        return def;
    return strcmpi(buf, "yes") == 0 || strcmpi(buf, "y") == 0 || strcmpi(buf, "true") == 0 ||
           strcmp(buf, "1") == 0;
}
