/*
 * Checks INI handling on files written to temporary directories: first the grammar and edits of a
 * single profile, then lookup through a chain of profiles, then the veskini calls, which find
 * vesk.ini themselves. The single-profile calls read from a current profile that is shared state,
 * so a test that sets it restores or clears it before it ends, and frees its profile only after
 * the last lookup. The veskini calls keep a loaded file between calls, so a test resets them
 * before it changes where the file is to be found.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "inifile.h"
#include "support/TempDir.h"
#include "veskini.h"

namespace {

// Every directory of these tests is named /tmp/vesk_ini_XXXXXX.
struct IniDir : TempDir {
    IniDir() : TempDir("vesk_ini_") {}
};

// Makes p current just for one lookup and puts the previous profile back, so calls can be mixed
// freely with code that has set its own.
std::string get(const char* section, const char* key, const char* def, INI_PROFILE* p) {
    INI_PROFILE* saved = INI_SetCurrentProfile(p);
    char out[256];
    INI_GetString(section, key, def, out, sizeof out, "");
    INI_SetCurrentProfile(saved);
    return out;
}

// The order of the lines matters. [sectX] stands before [sect], so a lookup that compared only the
// start of the header would return the decoy, and AUDIT_LOG stands before audit_logfile and the
// indented audit_log, so /var/x must come from the first match.
const char kIni[] = "early = before any section\n"
                    "[LogMgr]\n"
                    "AUDIT_LOG = /var/x\n"
                    "audit_logfile = /y\n"
                    " audit_log = indented\n"
                    "spaced =   three spaces   \n"
                    "noequals value\n"
                    "tab\t= tabbed\n"
                    "[logmgr]\n"
                    "other = second section\n"
                    "[logmgrX]\n"
                    "audit_log = wrong section\n"
                    "[sectX]\n"
                    "k = decoy before the real section\n"
                    "[sect]\n"
                    "k = right\n"
                    "[flags]\n"
                    "a = Y\n"
                    "b = TRUE\n"
                    "c = 1\n"
                    "d = on\n"
                    "n = 42abc\n"
                    "m = abc\n"
                    "[last]\n"
                    "tail = no newline";

} // namespace

TEST(IniGrammar, LookupTable) {
    IniDir d;
    INI_PROFILE* p = INI_LoadProfile(d.Write("t.ini", kIni).c_str());
    ASSERT_NE(p, nullptr);
    struct {
        const char *section, *key, *expected;
    } cases[] = {
        {"logmgr", "audit_log", "/var/x"}, // case of section and key ignored
        {"LOGMGR", "Audit_Log", "/var/x"},
        {"logmgr", "audit_logfile", "/y"},
        {"logmgr", "spaced", "three spaces"}, // leading and trailing blanks cut
        {"logmgr", "noequals", "dflt"},       // no '=': missing
        {"logmgr", "tab", "tabbed"},
        {"logmgr", "other", "dflt"}, // the first header wins
        {"logmgr", "early", "dflt"},
        {"sect", "k", "right"},         // a header must close right behind the name
        {"last", "tail", "no newline"}, // last line without newline
        {"missing", "x", "dflt"},
    };
    for (auto& c : cases)
        EXPECT_EQ(get(c.section, c.key, "dflt", p), c.expected) << c.section << "/" << c.key;
    // The typed getters take no profile argument, so p has to be made current for them.
    INI_SetCurrentProfile(p);
    EXPECT_EQ(INI_GetBool("flags", "a", 0, ""), 1);
    EXPECT_EQ(INI_GetBool("flags", "b", 0, ""), 1);
    EXPECT_EQ(INI_GetBool("flags", "c", 0, ""), 1);
    // The default stands in for a missing key, not for an unknown word: "on" gives 0 although the
    // default is 1, while the absent zz gives 1.
    EXPECT_EQ(INI_GetBool("flags", "d", 1, ""), 0);
    EXPECT_EQ(INI_GetBool("flags", "zz", 1, ""), 1);
    // Leading digits are enough, so 42abc reads as 42; a value without any, such as abc, gives the
    // default.
    EXPECT_EQ(INI_GetInt("flags", "n", 7, ""), 42);
    EXPECT_EQ(INI_GetInt("flags", "m", 7, ""), 7);
    EXPECT_EQ(INI_GetInt("flags", "zz", -3, ""), -3);
    // Cleared before the list is freed, or the current profile would point to released memory.
    INI_SetCurrentProfile(nullptr);
    SLIST_KillAll(p);
}

TEST(IniGrammar, ValueIsCutToTheBuffer) {
    IniDir d;
    INI_PROFILE* p = INI_LoadProfile(d.Write("t.ini", "[s]\nk = abcdefgh\n").c_str());
    INI_PROFILE* saved = INI_SetCurrentProfile(p);
    // Room for three characters and the terminating NUL. The result is the length stored, 3, not
    // the full length 8, and a default is cut the same way.
    char out[4];
    EXPECT_EQ(INI_GetString("s", "k", "", out, sizeof out, ""), 3);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(INI_GetString("s", "none", "longdefault", out, sizeof out, ""), 3);
    EXPECT_STREQ(out, "lon");
    INI_SetCurrentProfile(saved);
    SLIST_KillAll(p);
}

TEST(IniWrite, ReplaceInsertDeleteAndSave) {
    IniDir d;
    std::string path = d.Write("w.ini", "[a]\naudit_log = x\n[b]\nk = 1\n");
    // With no current profile, the first write has to load the file from its path; the edits after
    // it build on the same contents.
    INI_PROFILE* saved = INI_SetCurrentProfile(nullptr);
    EXPECT_EQ(INI_WriteString("a", "audit", "y", path.c_str()), 0); // prefix match replaces audit_log
    EXPECT_EQ(INI_WriteString("a", "new", "z", path.c_str()), 0);   // before the next header
    EXPECT_EQ(INI_WriteInt("b", "n", 5, path.c_str()), 0);          // at the end of the last section
    // A positive result tells a newly added section from an edit inside an existing one, which
    // gives 0.
    EXPECT_GT(INI_WriteString("c", "k", "v", path.c_str()), 0);     // a new section
    EXPECT_EQ(INI_DelString("b", "k", path.c_str()), 0);
    EXPECT_EQ(INI_DelString("b", "k", path.c_str()), -1);
    EXPECT_EQ(INI_DelString("zz", "k", path.c_str()), -1);
    EXPECT_EQ(INI_WriteFile(nullptr, path.c_str()), 0);
    EXPECT_EQ(INI_WriteFile(nullptr, path.c_str()), 1); // no profile any more
    FILE* f = std::fopen(path.c_str(), "r");
    char buf[512];
    size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    // The whole line is replaced, key included, so audit_log becomes audit. In [b], n was added
    // after k and k then deleted, which leaves n alone.
    EXPECT_EQ(std::string(buf, n), "[a]\naudit = y\nnew = z\n[b]\nn = 5\n[c]\nk = v\n");
    // A missing file is created by a write.
    std::string created = d.path + "/created.ini";
    EXPECT_GT(INI_WriteString("s", "k", "v", created.c_str()), 0);
    EXPECT_EQ(INI_WriteFile(nullptr, created.c_str()), 0);
    INI_SetCurrentProfile(saved);
}

TEST(IniChain, FirstProfileHoldingTheKeyWins) {
    IniDir d;
    std::string p1 = d.Write("1.ini", "[s]\na = one\n");
    std::string p2 = d.Write("2.ini", "[s]\na = two\nb = 2\n");
    // The entry with a null path ends the chain. The file that does not exist is passed over and
    // not counted, hence 2 loaded out of three paths.
    INI_MULTI chain[] = {
        {p1.c_str(), nullptr}, {"/nonexistent/x.ini", nullptr}, {p2.c_str(), nullptr}, {nullptr, nullptr}};
    EXPECT_EQ(INI_MulLoadProfile(chain), 2);
    char out[64];
    INI_MulGetString(chain, "s", "a", "d", out, sizeof out);
    EXPECT_STREQ(out, "one");
    INI_MulGetString(chain, "s", "b", "d", out, sizeof out);
    EXPECT_STREQ(out, "2");
    INI_MulGetString(chain, "s", "c", "d", out, sizeof out);
    EXPECT_STREQ(out, "d");
    EXPECT_EQ(INI_MulGetInt(chain, "s", "b", 9), 2);
    EXPECT_EQ(INI_MulGetInt(chain, "s", "c", 9), 9);
    // Only the entries that were loaded own a profile, and the caller frees them.
    SLIST_KillAll(chain[0].profile);
    SLIST_KillAll(chain[2].profile);
}

// The environment variable and the veskini state outlive a test, so TearDown clears both. It runs
// before the members are destroyed, while the directories still exist.
class VeskIni : public ::testing::Test {
protected:
    void TearDown() override {
        unsetenv("__VESK__");
        veskini_ResetForTests(nullptr, nullptr);
    }
    IniDir a, b, c;
};

TEST_F(VeskIni, SearchOrderAndEnvironment) {
    b.Write("vesk.ini", "[logmgr]\naudit_log = from-b\n");
    c.Write("vesk.ini", "[logmgr]\naudit_log = from-c\n");
    // Search entries end in a slash, and the global init directory is reported in the same form;
    // __VESK__ is set below without one. Directory a stays empty, so the search has to go on to b.
    std::string da = a.path + "/", db = b.path + "/", dc = c.path + "/";
    const char* dirs[] = {da.c_str(), db.c_str(), dc.c_str(), nullptr};
    veskini_ResetForTests(dirs, nullptr);
    unsetenv("__VESK__");
    char out[1024];
    veskini_get_str("LOGMGR", "AUDIT_LOG", "vesk.audit", out, sizeof out);
    EXPECT_STREQ(out, "from-b"); // the first directory that holds a loadable file
    char dir[256];
    veskini_GetGlobalInitDirectory(dir, sizeof dir);
    EXPECT_EQ(std::string(dir), db);

    // Without this reset the profile loaded from b would still be in use and the variable would
    // have no effect.
    veskini_ResetForTests(dirs, nullptr);
    setenv("__VESK__", c.path.c_str(), 1);
    veskini_get_str("logmgr", "audit_log", "vesk.audit", out, sizeof out);
    EXPECT_STREQ(out, "from-c"); // __VESK__ wins over the search
}

TEST_F(VeskIni, MissingFileGivesDefaultAndIsLookedForAgain) {
    // An empty search list leaves __VESK__ as the one place to look.
    const char* dirs[] = {nullptr};
    veskini_ResetForTests(dirs, nullptr);
    setenv("__VESK__", a.path.c_str(), 1);
    char out[1024];
    // The result is the length of the text stored, here the 10 characters of the default.
    EXPECT_EQ(veskini_get_str("logmgr", "audit_log", "vesk.audit", out, sizeof out), 10);
    EXPECT_STREQ(out, "vesk.audit");
    a.Write("vesk.ini", "[logmgr]\naudit_log = now-here\n");
    // No reset comes before this call: a failed load must not be remembered, or the new file would
    // never be seen.
    veskini_get_str("logmgr", "audit_log", "vesk.audit", out, sizeof out);
    EXPECT_STREQ(out, "now-here");
    // Once loaded it is kept: a later change of the file is not seen.
    a.Write("vesk.ini", "[logmgr]\naudit_log = changed\n");
    veskini_get_str("logmgr", "audit_log", "vesk.audit", out, sizeof out);
    EXPECT_STREQ(out, "now-here");
    EXPECT_EQ(veskini_get_int("logmgr", "nothing", 12), 12);
}

TEST_F(VeskIni, SetStrSavesAndReloads) {
    const char* dirs[] = {nullptr};
    veskini_ResetForTests(dirs, nullptr);
    setenv("__VESK__", a.path.c_str(), 1);
    a.Write("vesk.ini", "[tamb]\nKekConstant = 0a0b0c\n");
    char out[64];
    veskini_get_str("tamb", "KekConstant", "000000", out, sizeof out);
    EXPECT_STREQ(out, "0a0b0c");
    EXPECT_EQ(veskini_set_str("tamb", "KekConstant", "112233"), 0);
    // Read again without a reset, so the value shows that the write also replaced the copy kept in
    // memory.
    veskini_get_str("tamb", "KekConstant", "000000", out, sizeof out);
    EXPECT_STREQ(out, "112233");
}

TEST_F(VeskIni, HomeDirectory) {
    const char* dirs[] = {nullptr};
    std::string home = b.path + "/";
    mkdir((b.path + "/bin").c_str(), 0755);
    // The presence of bin/veskd marks a directory as the home, so the first candidate is passed
    // over and this one taken.
    b.Write("bin/veskd", "x");
    const char* bins[] = {"/nonexistent/", home.c_str(), nullptr};
    veskini_ResetForTests(dirs, bins);
    setenv("__VESK__", a.path.c_str(), 1);
    char out[512];
    veskini_GetLangProgram(out, sizeof out);
    // The home already ends in a slash and "/bin/" is appended as it is, so the expected path has
    // a double slash.
    EXPECT_EQ(std::string(out), home + "/bin/vesklang");
    // Starts the second half afresh, now with a vesk.ini: its VESKPATH goes before the candidate
    // list, and both configured directories come back with a slash added.
    veskini_ResetForTests(dirs, bins);
    a.Write("vesk.ini", "[vesk]\nVESKPATH = /opt/v\nadmin_data = /opt/adm\n");
    veskini_GetGlobalBinDir(out, sizeof out);
    EXPECT_STREQ(out, "/opt/v/bin/");
    veskini_GetAdminDataDir(out, sizeof out);
    EXPECT_STREQ(out, "/opt/adm/");
}
