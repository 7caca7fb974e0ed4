// The debug log: channel settings, channel lists, time stamps, opening,
// closing and the instance count.
// GCC 12 with the sanitizers warns inside <regex> (std::function) about
// values that are initialised; the warning is not about this file's code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "PKGLOGdebug.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A fresh temporary directory per test.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/vesk_pkglog_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

std::string ReadFile(const std::string& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Every test starts with the channel limit set and no log open.
class PkgLog : public ::testing::Test {
protected:
    void SetUp() override {
        PKGLOGdebug::pldClose();
        PKGLOGdebug::pldChanSet = 0;
        PKGLOGdebug::pldStdChanSet = 0;
    }
    void TearDown() override {
        if (PKGLOGdebug::pldStreamP == &capture)
            PKGLOGdebug::pldStreamP = nullptr;
        PKGLOGdebug::pldClose();
    }
    PKGLOGdebug keep; // one instance alive: channel limit 32
    std::ostringstream capture;
};

} // namespace

TEST_F(PkgLog, DecodeTable) {
    struct Case {
        const char* chans;
        uint32_t before;
        int result;
        uint32_t after;
        const char* errorLine; // "" = none
    } cases[] = {
        {"=22-24", 0, 1, 0x1C00000, ""},
        {"+16", 0x1C00000, 1, 0x1C10000, ""},
        {"-23", 0x1C10000, 1, 0x1410000, ""},
        {"+", 0x4, 1, 0xFFFF, ""}, // standard set, below set to 0-15
        {"-", 0x1234, 1, 0, ""},
        {"=", 0x5, 0, 0x5, "[LOG] Must specify list with '='\n"},
        {"=1,", 0, 1, 0x2, ""},
        {"=0,31", 0, 1, 0x80000001u, ""},
        {"=24-22", 7, 0, 7, "[LOG] Low channel in range must not be bigger than high channel\n"},
        {"=32", 7, 0, 7, "[LOG] Channels must be numbered from 0 to 31, inclusive\n"},
        {"=4294967296", 7, 0, 7, "[LOG] Channels must be numbered from 0 to 31, inclusive\n"},
        {"=99999999999999999999", 7, 0, 7, "[LOG] Channels must be numbered from 0 to 31, inclusive\n"},
        {"=1;2", 7, 0, 7, "[LOG] Channels must be delimited by ','\n"},
        {"=a", 7, 0, 7, "[LOG] Illegal command character\n"},
        {"=,1", 7, 0, 7, "[LOG] Illegal command character\n"},
        {"=1-", 7, 0, 7, "[LOG] Bad data after range\n"},
        {"=1-x", 7, 0, 7, "[LOG] Bad data after range\n"},
        {"x22", 7, 0, 7, "[LOG] Bad command 'x'\n"},
        {"xa", 7, 0, 7, "[LOG] Illegal command character\n"}, // the list is judged first
        {"", 7, 0, 7, ""},
    };
    PKGLOGdebug::pldStdChanSet = 0xFFFF;
    for (const Case& c : cases) {
        capture.str("");
        PKGLOGdebug::pldStreamP = &capture;
        uint32_t m = c.before;
        EXPECT_EQ(PKGLOGdebug::pldDecodeChans(c.chans, &m), c.result) << c.chans;
        EXPECT_EQ(m, c.after) << c.chans;
        EXPECT_EQ(capture.str(), c.errorLine) << c.chans;
        PKGLOGdebug::pldStreamP = nullptr;
    }
}

TEST_F(PkgLog, PrintChans) {
    struct Case {
        uint32_t mask;
        const char* text;
    } cases[] = {
        {0, "(none)"},         {0xFFFF, "0-15"},      {0x1C00000, "22-24"},    {0xD0000, "16,18-19"},
        {0x80000001u, "0,31"}, {0xFFFFFFFFu, "0-31"}, {0x1410000, "16,22,24"},
    };
    for (const Case& c : cases) {
        std::ostringstream os;
        PKGLOGdebug::pldPrintChans(&os, c.mask);
        EXPECT_EQ(os.str(), c.text);
    }
    PKGLOGdebug::pldPrintChans(nullptr, 5); // nothing, no crash
}

TEST_F(PkgLog, SetChannelsLogsCommandAndSetting) {
    EXPECT_EQ(PKGLOGdebug::pldStdChannels("=0-15"), 1); // no log: nothing written
    EXPECT_EQ(PKGLOGdebug::pldStdChanSet, 0xFFFFu);
    PKGLOGdebug::pldStreamP = &capture;
    EXPECT_EQ(PKGLOGdebug::pldSetChannels("=22-24"), 1);
    std::string out = capture.str();
    EXPECT_TRUE(std::regex_match(out, std::regex("\\[LOG\\] \\[[0-9]+\\.[0-9]{6}\\] Channel command: =22-24\n"
                                                 "\\[LOG\\] New channel setting: 22-24\n")))
        << out;
    EXPECT_TRUE(PKGLOGdebug::pldOn(23));
    EXPECT_FALSE(PKGLOGdebug::pldOn(21));
    capture.str("");
    EXPECT_EQ(PKGLOGdebug::pldSetChannels("+40"), 0);
    EXPECT_NE(capture.str().find("[LOG] Channels must be numbered from 0 to 31, inclusive\n"),
              std::string::npos);
    EXPECT_EQ(PKGLOGdebug::pldChanSet, 0x1C00000u);
    PKGLOGdebug::pldStreamP = nullptr;
    EXPECT_FALSE(PKGLOGdebug::pldOn(23)); // no log, no trace
}

// The three ways of writing: a line always (while a log is open), a trace
// line and a part of one only on an enabled channel, their operands not even
// evaluated otherwise; a part ends without a newline, the next trace ends it.
TEST_F(PkgLog, LinesTracesAndParts) {
    int evaluated = 0;
    auto count = [&evaluated]() { return ++evaluated; };
    PLD_LOG("closed " << count());
    PLD_TRACE(DBGCH_EXEC, "closed " << count());
    EXPECT_EQ(evaluated, 0);

    PKGLOGdebug::pldStreamP = &capture;
    PKGLOGdebug::pldChanSet = 1u << DBGCH_EXEC;
    PLD_LOG("always " << 1);
    PLD_TRACE_PART(DBGCH_EXEC, "\n\tAgentComm::DoTransaction() -- ");
    PLD_TRACE(DBGCH_EXEC, "SUCCESS");
    PLD_TRACE(DBGCH_FILL, "off " << count());
    PLD_TRACE_PART(DBGCH_FILL, "off " << count());
    EXPECT_EQ(evaluated, 0);
    EXPECT_EQ(capture.str(), "always 1\n\n\tAgentComm::DoTransaction() -- SUCCESS\n");
    PKGLOGdebug::pldStreamP = nullptr;
    PKGLOGdebug::pldChanSet = 0;
}

TEST_F(PkgLog, TimeStamps) {
    EXPECT_STREQ(PKGLOGdebug::pldTime(), "");
    PKGLOGdebug::pldStreamP = &capture;
    EXPECT_TRUE(std::regex_match(PKGLOGdebug::pldTime(), std::regex("\\[[0-9]+\\.[0-9]{6}\\]")));
    PKGLOGdebug::pldStreamP = nullptr;
    EXPECT_TRUE(std::regex_match(PKGLOGdebug::pldHTime(),
                                 std::regex("[0-9]{2}-[A-Z][a-z]{2}-[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} .+")))
        << PKGLOGdebug::pldHTime();
}

TEST_F(PkgLog, OpenWithPidModeAndLines) {
    TempDir dir;
    std::string base = dir.path + "/a";
    ASSERT_EQ(PKGLOGdebug::pldOpen(base.c_str(), PLD_MODE600), 1);
    std::string name = base + "." + std::to_string(getpid());
    EXPECT_STREQ(PKGLOGdebug::pldPathP, name.c_str());
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(PKGLOGdebug::pldOpen(base.c_str(), PLD_MODE600), 0); // already open
    PKGLOGdebug::pldClose();
    EXPECT_EQ(PKGLOGdebug::pldStreamP, nullptr);
    EXPECT_EQ(PKGLOGdebug::pldPathP, nullptr);
    std::string ts = "\\[[0-9]+\\.[0-9]{6}\\]";
    std::string date = "[0-9]{2}-[A-Z][a-z]{2}-[0-9]{4} [0-9:]{8} [^\n]+";
    std::string text = ReadFile(name);
    std::string expect = "\\*{39}\n"
                         "\\[LOG\\] " +
                         ts + " Debug log to file " + name +
                         "\n"
                         "\\[LOG\\] " +
                         date +
                         "\n"
                         "\\[LOG\\] " +
                         ts +
                         " Debug log is already open\n"
                         "\\[LOG\\] " +
                         ts +
                         " Close debug file\\.\n"
                         "\\[LOG\\] " +
                         date +
                         "\n"
                         "\\*{37}\n";
    EXPECT_TRUE(std::regex_match(text, std::regex(expect))) << text;

    // Appended to; an existing file gets its mode set.
    chmod(name.c_str(), 0666);
    ASSERT_EQ(PKGLOGdebug::pldOpen(base.c_str(), 0), 1);
    PKGLOGdebug::pldClose();
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(ReadFile(name).rfind(text, 0), 0u);
}

TEST_F(PkgLog, OpenWithoutPidAndRefusals) {
    TempDir dir;
    std::string p = dir.path + "/plain";
    ASSERT_EQ(PKGLOGdebug::pldOpen(p.c_str(), PLD_MODE600 | PLD_NOPID), 1);
    PKGLOGdebug::pldClose();
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(PKGLOGdebug::pldOpen(nullptr, 2), 0);
    EXPECT_EQ(PKGLOGdebug::pldOpen("", 2), 0);
    EXPECT_EQ(PKGLOGdebug::pldOpen((dir.path + "/missing/x").c_str(), 2), 0);

    // A planted symbolic link is not followed.
    std::string target = dir.path + "/target";
    std::string link = dir.path + "/link";
    { std::ofstream(target) << "keep\n"; }
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(PKGLOGdebug::pldOpen(link.c_str(), PLD_MODE600 | PLD_NOPID), 0);
    EXPECT_EQ(PKGLOGdebug::pldStreamP, nullptr);
    EXPECT_EQ(ReadFile(target), "keep\n");
    // A second name (hard link) or a directory is refused as well.
    std::string hard = dir.path + "/hard";
    ASSERT_EQ(::link(target.c_str(), hard.c_str()), 0);
    EXPECT_EQ(PKGLOGdebug::pldOpen(hard.c_str(), PLD_MODE600 | PLD_NOPID), 0);
    EXPECT_EQ(ReadFile(target), "keep\n");
    EXPECT_EQ(PKGLOGdebug::pldOpen(dir.path.c_str(), PLD_MODE600 | PLD_NOPID), 0);

    // A named pipe planted at the path, with nobody reading it: refused at
    // once instead of blocking the server (the alarm ends a hanging test).
    std::string fifo = dir.path + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    alarm(10);
    EXPECT_EQ(PKGLOGdebug::pldOpen(fifo.c_str(), PLD_MODE600 | PLD_NOPID), 0);
    // With a reader the open succeeds, but a pipe is no regular file.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(PKGLOGdebug::pldOpen(fifo.c_str(), PLD_MODE600 | PLD_NOPID), 0);
    char c;
    EXPECT_LE(read(reader, &c, 1), 0); // nothing was written into it
    close(reader);
    alarm(0);
    EXPECT_EQ(PKGLOGdebug::pldStreamP, nullptr);
}

TEST_F(PkgLog, CloseOfACapturedStream) {
    // A stream that is not the log file (here a capture) gets the closing
    // lines and is let go; no file is touched.
    PKGLOGdebug::pldStreamP = &capture;
    PKGLOGdebug::pldClose();
    EXPECT_EQ(PKGLOGdebug::pldStreamP, nullptr);
    std::string ts = "\\[[0-9]+\\.[0-9]{6}\\]";
    std::string date = "[0-9]{2}-[A-Z][a-z]{2}-[0-9]{4} [0-9:]{8} [^\n]+";
    std::string expect = "\\[LOG\\] " + ts +
                         " Close debug file\\.\n"
                         "\\[LOG\\] " +
                         date +
                         "\n"
                         "\\*{37}\n";
    EXPECT_TRUE(std::regex_match(capture.str(), std::regex(expect))) << capture.str();
}

TEST_F(PkgLog, LastInstanceClosesTheLog) {
    TempDir dir;
    std::string p = dir.path + "/auto";
    int before = PKGLOGdebug::instanceCount; // the fixture's own instance
    {
        auto* first = new PKGLOGdebug;
        ASSERT_EQ(PKGLOGdebug::pldOpen(p.c_str(), PLD_NOPID), 1);
        {
            PKGLOGdebug second;
            EXPECT_EQ(PKGLOGdebug::instanceCount, before + 2);
        }
        EXPECT_NE(PKGLOGdebug::pldStreamP, nullptr);
        delete first;
        EXPECT_NE(PKGLOGdebug::pldStreamP, nullptr); // the fixture's instance still lives
    }
    keep.~PKGLOGdebug(); // the last one goes
    EXPECT_EQ(PKGLOGdebug::pldStreamP, nullptr);
    new (&keep) PKGLOGdebug;
    std::string text = ReadFile(p);
    EXPECT_TRUE(std::regex_search(text, std::regex("\\[LOG\\] \\[[0-9.]+\\] Start auto-close\\.\\.\\.\n"
                                                   "\\[LOG\\] \\[[0-9.]+\\] Close debug file\\.\n")))
        << text;
}
