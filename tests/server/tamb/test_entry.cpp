// The built server executable: version, option errors, the debug log.
// GCC 12 with the sanitizers warns inside <regex> (std::function) about
// values that are initialised; the warning is not about this file's code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Gives the path of the server executable below the build tree: VESK_BUILD_DIR=/b yields
// /b/server/tamb/tamb. When the variable is unset the path starts at ".", so the tests must then
// be run from the build root.
std::string Tamb() {
    const char* b = std::getenv("VESK_BUILD_DIR");
    return std::string(b ? b : ".") + "/server/tamb/tamb";
}

// Owns a fresh directory for one test and removes it with its contents when the test's scope ends,
// also after a failed ASSERT. Tests pass the server only a base name inside it. The server appends
// a dot and its process id, so base "log" and pid 4321 give "log.4321".
class TempDir {
public:
    TempDir() {
        // mkdtemp writes the generated name over the six X, so this must be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/vesk_entry_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    // Returns bare names without the directory, in whatever order readdir gives them. Names with a
    // leading dot are skipped, which drops "." and "..", so an untouched directory yields an empty
    // vector.
    std::vector<std::string> Files() const {
        std::vector<std::string> v;
        DIR* d = opendir(path.c_str());
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                v.push_back(e->d_name);
        closedir(d);
        return v;
    }
    std::string path;
};

// Reads the whole file at once. A file that cannot be opened gives an empty string, so a missing
// log shows up as a failed text expectation in the caller.
std::string ReadFile(const std::string& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

const char* const kVersion = "\nNUVIX Vantorel Visual Relay (TAMB) Server\nRelease 1.0.0.144\n\n";

} // namespace

// Runs each argument list to its end and compares the complete output and the exit status. The
// cases fix the parsing order: -V ends parsing with status 0, but an error met before it wins, as
// with "-n bogus -V". -D takes a value, so as the last argument it is reported in the same way as
// the unknown -X.
TEST(Entry, MessagesAndStatuses) {
    TempDir dir;
    std::string log = dir.path + "/log";
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int status;
    } cases[] = {
        {{"-V"}, kVersion, 0},
        {{"-c", "x", "-L", log, "-V", "-X", "-D"}, kVersion, 0}, // options behind -V are not examined
        {{"-n", "notpip", "-V"}, kVersion, 0},
        {{"-n", "bogus", "-V"}, "Can't set net option: bogus\n", 1},
        {{"-X"}, "Illegal option: X\n", 1},
        {{"-L", log, "-D"}, "Illegal option: D\n", 1},
        {{"-L", log, "-S", "sd"}, "", 1},             // a start-up kind that always fails
        {{"-L", log, "-S", "sd", "--", "-V"}, "", 1}, // parsing stops behind "--"
        {{"-L", log, "-S", "sd", "extra", "-V"}, "", 1},
    };
    for (const Case& c : cases) {
        ProgramResult r = RunProgram(Tamb(), c.args);
        // Not at the default path either.
        struct stat st;
        // lstat fails only if there is no entry of that name; unlike stat it would also notice a
        // dangling link.
        EXPECT_NE(lstat(("/tmp/tamb.log." + std::to_string(r.pid)).c_str(), &st), 0);
        std::string what = c.args.empty() ? "" : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(r.status, c.status) << what;
    }
    // Without -D no log file is ever created.
    EXPECT_TRUE(dir.Files().empty());
}

// Here -D comes before -L, yet the refusal is found in the file named by -L. The channel text must
// therefore be applied only when the log path is known, not while -D is being parsed.
TEST(Entry, RefusedChannels) {
    TempDir dir;
    std::string log = dir.path + "/log";
    ProgramResult r = RunProgram(Tamb(), {"-D", "+40", "-L", log});
    EXPECT_EQ(r.out, "Invalid channels: +40\n");
    EXPECT_EQ(r.status, 1);
    std::string text = ReadFile(log + "." + std::to_string(r.pid));
    EXPECT_NE(text.find("Channel command: +40\n[LOG] Channels must be numbered from 0 to 31, inclusive\n"),
              std::string::npos)
        << text;
    // The run has to end at the bad channel, before the network set-up is announced.
    EXPECT_EQ(text.find("Starting the network"), std::string::npos);
}

// Checks a complete log from opening banner to closing banner. The failing start-up kind makes
// this possible, because the server then closes its log and exits without a client.
TEST(Entry, LogHeaderAndLines) {
    TempDir dir;
    std::string log = dir.path + "/x";
    ProgramResult r = RunProgram(Tamb(), {"-D", "=22", "-L", log, "-S", "sd", "extra"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    std::string name = log + "." + std::to_string(r.pid);
    struct stat st;
    ASSERT_EQ(lstat(name.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The mask drops the file type bits, leaving the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Matches seconds and six digits of fraction in brackets, for example [12.000345]. Times
    // differ in every run, so only their form is checked.
    std::string ts = "\\[[0-9]+\\.[0-9]{6}\\]";
    std::string date = "[0-9]{2}-[A-Z][a-z]{2}-[0-9]{4} [0-9:]{8} [^\n]+";
    // The paths go into the pattern unescaped. This works because they hold only letters, digits,
    // slashes, underscores and dots, and a dot in a pattern also matches itself.
    std::string expect = "\\*{39}\n"
                         "\\[LOG\\] " +
                         ts + " Debug log to file " + name +
                         "\n"
                         "\\[LOG\\] " +
                         date +
                         "\n"
                         "\\[LOG\\] " +
                         ts +
                         " Channel command: =22\n"
                         "\\[LOG\\] New channel setting: 22\n"
                         "-{16}\n" +
                         ts +
                         " NUVIX Vantorel Visual Relay \\(TAMB\\) Server\n"
                         "Release 1\\.0\\.0\\.144\n"
                         "\n"
                         "Initial arguments:\n"
                         "\t -D =22 -L " +
                         log +
                         " -S sd extra\n"
                         "\\(non-option parameters are ignored\\)\n"
                         "\n"
                         "Starting the network\n"
                         // Whatever the network handler says about the failed set-up.
                         "([^\n]*\n)*"
                         "Main network handling failure\n"
                         "\\[LOG\\] " +
                         ts +
                         " Start auto-close\\.\\.\\.\n"
                         "\\[LOG\\] " +
                         ts +
                         " Close debug file\\.\n"
                         "\\[LOG\\] " +
                         date +
                         "\n"
                         "\\*{37}\n";
    // regex_match has to cover the whole text, so a stray line before, between or after the
    // expected ones fails the test. Only the group for the network handler's messages admits
    // arbitrary lines.
    std::string text = ReadFile(name);
    EXPECT_TRUE(std::regex_match(text, std::regex(expect))) << text;

    // Without non-option arguments the header has no note about them.
    ProgramResult r2 = RunProgram(Tamb(), {"-L", log, "-D", "=22-24", "-S", "sd"});
    std::string t2 = ReadFile(log + "." + std::to_string(r2.pid));
    // The options are swapped compared with the first run, and the header must repeat them in the
    // order given. The blank line directly behind them shows that the note is absent.
    EXPECT_NE(t2.find("Initial arguments:\n\t -L " + log + " -D =22-24 -S sd\n\nStarting the network\n"),
              std::string::npos)
        << t2;
    EXPECT_NE(t2.find("[LOG] New channel setting: 22-24\n"), std::string::npos);
}

TEST(Entry, ExistingLogIsAppendedToAndGetsMode0600) {
    TempDir dir;
    std::string log = dir.path + "/old";
    // The log name ends in the server's pid, so the old file can be prepared only once the process
    // exists. The callback has to finish before the server opens its log, or the test would prove
    // nothing.
    ProgramResult r = RunProgram(Tamb(), {"-D", "=23", "-L", log, "-S", "sd"}, [&](pid_t pid) {
        std::string name = log + "." + std::to_string(pid);
        { std::ofstream(name) << "earlier\n"; }
        // Set explicitly because the mode of a new file depends on the umask. It must differ from
        // 0600 for the later check to show a change.
        chmod(name.c_str(), 0644);
    });
    EXPECT_EQ(r.status, 1);
    std::string name = log + "." + std::to_string(r.pid);
    struct stat st;
    ASSERT_EQ(lstat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string text = ReadFile(name);
    // rfind with position 0 looks for a prefix only. The old line must come first with the new
    // banner right behind it, which rules out truncation.
    EXPECT_EQ(text.rfind("earlier\n***************************************\n[LOG] [", 0), 0u) << text;
    EXPECT_NE(text.find("\nStarting the network\n"), std::string::npos) << text;
}

// Opening a pipe for writing normally blocks until a reader appears, and this one never gets a
// reader.
TEST(Entry, PlantedPipeAtTheLogPathDoesNotHoldTheServer) {
    TempDir dir;
    std::string log = dir.path + "/p";
    std::string planted;
    ProgramResult r = RunProgram(
        Tamb(), {"-D", "=22", "-L", log, "-S", "sd"},
        [&](pid_t pid) {
            planted = log + "." + std::to_string(pid);
            ASSERT_EQ(mkfifo(planted.c_str(), 0600), 0);
        },
        10);
    // The pipe is refused at once: the server runs without a log and ends as
    // any failed set-up does (a blocked open would be killed: status -1).
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    struct stat st;
    // The pipe must still be there, neither removed nor replaced by a regular file.
    ASSERT_EQ(lstat(planted.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(Entry, PlantedSymlinkAtTheLogPathIsRefused) {
    TempDir dir;
    std::string log = dir.path + "/t";
    std::string victim = dir.path + "/victim";
    { std::ofstream(victim) << "precious\n"; }
    chmod(victim.c_str(), 0644);
    ProgramResult r = RunProgram(Tamb(), {"-D", "=22", "-L", log, "-S", "sd"}, [&](pid_t pid) {
        std::string planted = log + "." + std::to_string(pid);
        ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
    });
    EXPECT_EQ(r.status, 1);
    // Equal content shows that nothing was appended or truncated through the link.
    EXPECT_EQ(ReadFile(victim), "precious\n");
    struct stat st;
    // lstat examines the link itself, which must have survived; the stat below examines the file
    // it points to.
    ASSERT_EQ(lstat((log + "." + std::to_string(r.pid)).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(victim.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0777, 0600u); // its mode was not changed through the link
}
