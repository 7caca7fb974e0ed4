/*
 * Writes small files with a version marker at a chosen offset, runs GetVantorelVersion on them and
 * compares its return code and the text it leaves in the buffer. Contents come from at(), a Daemon
 * holds the file on disk for as long as it is in scope, and probe() joins both results in one
 * string for comparison. The last test is separate and checks the numbers that GetPassDenyOrWarn
 * gives for result letters.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "agentversion.h"

namespace {

struct Daemon {
    std::string dir, path;
    explicit Daemon(const std::string& content) {
        // A writable array, not a literal, because mkdtemp replaces the X characters in place.
        char d[] = "/tmp/vesk_veskd_XXXXXX";
        dir = mkdtemp(d);
        path = dir + "/veskd";
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }
    // The file goes first, since rmdir removes only an empty directory.
    ~Daemon() {
        unlink(path.c_str());
        rmdir(dir.c_str());
    }
};

const std::string kMarker = std::string("VeRsIoN") + ":";

// Overwrites part of the filler, so the length stays at total as long as the text fits. Marker,
// blank and default text take 35 bytes: at(100, 9000) fills bytes 100 to 134. An offset beyond
// total makes replace throw.
std::string at(size_t offset, size_t total, const std::string& text = "2.3 (Jun 10 1998) build 7\n") {
    std::string s(total, '\x01');
    std::string m = kMarker + " " + text;
    s.replace(offset, m.size(), m);
    return s;
}

// Returns code and text as one string, such as "0:2.3". size must not exceed the 512 bytes of out.
std::string probe(const std::string& content, VantorelVersion kind, int size = 127) {
    Daemon d(content);
    char out[512];
    int rc = GetVantorelVersion(out, size, kind, d.path.c_str());
    return std::to_string(rc) + ":" + out;
}

} // namespace

TEST(VersionProbe, MarkerPositions) {
    struct {
        const char* what;
        size_t offset, total;
    } cases[] = {
        {"at the start", 0, 20000},
        {"straddling the first block boundary", 8192 - 60, 20000},
        {"in the last block's overlap", 8192 + 8064 - 10, 20000},
        {"in the last bytes", 20000 - 40, 20000},
        {"in a small file", 3, 50},
    };
    // Just one row meets offset + 40 >= total (19960 + 40 = 20000) and gets the shorter text; the
    // first word is 2.3 in both.
    for (auto& c : cases) {
        std::string content =
            at(c.offset, c.total,
               c.offset + 40 >= c.total ? "2.3 (Jun 10 1998)\n" : "2.3 (Jun 10 1998) build 7\n");
        EXPECT_EQ(probe(content, VV_FIRSTWORD), "0:2.3") << c.what;
    }
}

TEST(VersionProbe, Kinds) {
    std::string content = at(100, 9000);
    Daemon d(content);
    char out[127];
    ASSERT_EQ(GetVantorelVersion(out, sizeof out, VV_SENTENCE, d.path.c_str()), 0);
    EXPECT_EQ(std::string(out), " Module [" + d.path + "] version is: 2.3 (Jun 10 1998) build 7");
    ASSERT_EQ(GetVantorelVersion(out, sizeof out, VV_FIRSTWORD, d.path.c_str()), 0);
    EXPECT_STREQ(out, "2.3");
    ASSERT_EQ(GetVantorelVersion(out, sizeof out, VV_DATE, d.path.c_str()), 0);
    EXPECT_STREQ(out, "Jun 10 1998");
    // A kind outside the enum is no error: the call returns 0 and the text starts with a blank, as
    // the sentence does.
    ASSERT_EQ(GetVantorelVersion(out, sizeof out, static_cast<VantorelVersion>(7), d.path.c_str()), 0);
    EXPECT_EQ(out[0], ' ');
    char tiny[8];
    ASSERT_EQ(GetVantorelVersion(tiny, sizeof tiny, VV_SENTENCE, d.path.c_str()), 0);
    // Seven characters and the terminator fill the eight bytes, and cutting still counts as
    // success.
    EXPECT_STREQ(tiny, " Module"); // cut to the caller's size
}

TEST(VersionProbe, OddTexts) {
    EXPECT_EQ(probe(at(10, 1000, "(no number)\n"), VV_FIRSTWORD), "0:");
    EXPECT_EQ(probe(at(10, 1000, "(Jun 1)\n"), VV_DATE), "0:"); // nothing before '('
    EXPECT_EQ(probe(at(10, 1000, "1.0 no date\n"), VV_DATE), "0:");
}

TEST(VersionProbe, AbsentMarkerAndMissingFile) {
    std::string content(30000, 'x');
    Daemon d(content);
    char out[300];
    // Failure also fills the buffer. Both cases return -1, so the message alone tells a missing
    // marker from a missing file.
    EXPECT_EQ(GetVantorelVersion(out, sizeof out, VV_SENTENCE, d.path.c_str()), -1);
    EXPECT_EQ(std::string(out), d.path + " unknown version, no compilation date.");
    EXPECT_EQ(GetVantorelVersion(out, sizeof out, VV_SENTENCE, "/nonexistent/veskd"), -1);
    EXPECT_STREQ(out, "Could not open [/nonexistent/veskd]");
}

TEST(ResultLetters, Table) {
    EXPECT_EQ(GetPassDenyOrWarn('A', 4), 0);
    EXPECT_EQ(GetPassDenyOrWarn('E', 0), 3);
    EXPECT_EQ(GetPassDenyOrWarn('I', 0), 4);
    EXPECT_EQ(GetPassDenyOrWarn('O', 0), 5);
    // P is the letter whose result is shown to depend on the second argument: 11 with 4, but 2
    // with 3.
    EXPECT_EQ(GetPassDenyOrWarn('P', 4), 11);
    EXPECT_EQ(GetPassDenyOrWarn('P', 3), 2);
    EXPECT_EQ(GetPassDenyOrWarn('Z', 4), 1);
}
