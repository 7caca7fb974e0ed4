// The untouchable id ranges from the product's ini file, and the test
// against them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "ImplUntouchable.h"
#include "veskini.h"

namespace {

// A product home of its own with the given vesk.ini text (none when null),
// named by __VESK__ for the lifetime of the object.
class IniHome {
public:
    explicit IniHome(const char* ini) {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a string literal.
        char d[] = "/tmp/vesk_untouch_XXXXXX";
        dir_ = mkdtemp(d);
        if (ini) {
            FILE* f = std::fopen((dir_ + "/vesk.ini").c_str(), "w");
            if (f) {
                std::fputs(ini, f);
                std::fclose(f);
            }
        }
        // The variable is set before the reset, so settings read after it are looked up in this
        // directory.
        setenv("__VESK__", dir_.c_str(), 1);
        veskini_ResetForTests(nullptr, nullptr);
    }
    ~IniHome() {
        // rmdir removes only an empty directory, so the file goes first. With no ini file the
        // unlink simply fails and its result is ignored.
        unlink((dir_ + "/vesk.ini").c_str());
        rmdir(dir_.c_str());
        unsetenv("__VESK__");
        veskini_ResetForTests(nullptr, nullptr);
    }

private:
    std::string dir_;
};

struct Range {
    unsigned int min, max;
};

// The ranges are copied into the result before home is destroyed, so callers get plain values that
// don't depend on the temporary directory.
Range UidRangeFor(const std::string& value) {
    std::string ini = "[passwd]\nUntouchableUid = " + value + "\n";
    IniHome home(ini.c_str());
    EXPECT_EQ(GetSettingsFromVantorelQLM(), 0);
    return {gUidMin, gUidMax};
}

} // namespace

// Reads the globals without loading any settings, so it has to run before a test in the same
// process leaves other values in them.
TEST(Untouchable, BeforeAnyLoginBothRangesStartAt100) {
    EXPECT_EQ(gUidMin, 100u);
    EXPECT_EQ(gUidMax, 0xFFFFFFFFu);
    EXPECT_EQ(gGidMin, 100u);
    EXPECT_EQ(gGidMax, 0xFFFFFFFFu);
}

TEST(Untouchable, TheTest) {
    // An id is permitted when min <= id < max: 899 passes for 100 to 900, but 900 does not. With
    // min 10 and max 5 no id can satisfy both, so everything is untouchable.
    struct Case {
        unsigned int id, min, max;
        int want;
    } cases[] = {{100, 100, 0xFFFFFFFF, 0},
                 {99, 100, 0xFFFFFFFF, 1},
                 {0xFFFFFFFF, 100, 0xFFFFFFFF, 1},
                 {0xFFFFFFFE, 100, 0xFFFFFFFF, 0},
                 {899, 100, 900, 0},
                 {900, 100, 900, 1},
                 {0, 0, 1, 0},
                 {5, 10, 5, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(Untouchable(c.id, c.min, c.max), c.want) << c.id;
}

TEST(Untouchable, RangesFromTheIniFile) {
    // Commas only separate, and runs of them count as one, so ",,500,,,600" reads as 500 and 600.
    // A missing second number leaves the maximum at 0xFFFFFFFF, and a third is ignored. One
    // unreadable number discards the whole value: "500,abc" yields minimum 100, not 500.
    struct Case {
        const char* value;
        unsigned int min, max;
    } cases[] = {
        {"500", 500, 0xFFFFFFFF},
        {"100,900", 100, 900},
        {",500", 500, 0xFFFFFFFF},
        {",,500,,,600", 500, 600},
        {"10,20,30", 10, 20},
        {"7x", 7, 0xFFFFFFFF},
        {"200 , 300", 200, 300},
        {"0", 0, 0xFFFFFFFF},
        // No number where one is read: the key's default range, logged.
        {"", 100, 0xFFFFFFFF},
        {"abc", 100, 0xFFFFFFFF},
        {"abc,900", 100, 0xFFFFFFFF},
        {"500,abc", 100, 0xFFFFFFFF},
        {",", 100, 0xFFFFFFFF},
        // Above 32 bits: 0xFFFFFFFF.
        {"99999999999", 0xFFFFFFFF, 0xFFFFFFFF},
        {"100,4294967296", 100, 0xFFFFFFFF},
        {"100,999999999999999999999999", 100, 0xFFFFFFFF},
        {"4294967295", 0xFFFFFFFF, 0xFFFFFFFF},
        // A leading minus negates modulo 2^32, as the number reader does.
        {"-5", 0xFFFFFFFB, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        // Each row loads from a fresh home, so every result comes from that row's text alone.
        Range r = UidRangeFor(c.value);
        EXPECT_EQ(r.min, c.min) << "'" << c.value << "'";
        EXPECT_EQ(r.max, c.max) << "'" << c.value << "'";
    }
}

TEST(Untouchable, BothKeysAndTheirDefaults) {
    {
        IniHome home("[passwd]\nUntouchableUid = 500\nUntouchableGid = 1000,2000\n");
        EXPECT_EQ(GetSettingsFromVantorelQLM(), 0);
        EXPECT_EQ(gUidMin, 500u);
        EXPECT_EQ(gUidMax, 0xFFFFFFFFu);
        EXPECT_EQ(gGidMin, 1000u);
        EXPECT_EQ(gGidMax, 2000u);
        EXPECT_EQ(UidUntouchable(499), 1);
        EXPECT_EQ(UidUntouchable(500), 0);
        EXPECT_EQ(GidUntouchable(999), 1);
        // The upper bound is exclusive: 1999 is the last permitted group id, and 2000 is already
        // refused.
        EXPECT_EQ(GidUntouchable(1999), 0);
        EXPECT_EQ(GidUntouchable(2000), 1);
        // -1 is "no id": never untouchable, although it lies outside both ranges.
        EXPECT_EQ(Untouchable(0xFFFFFFFFu, gUidMin, gUidMax), 1);
        EXPECT_EQ(UidUntouchable(kNoId), 0);
        EXPECT_EQ(GidUntouchable(kNoId), 0);
    }
    {
        // The key counts only inside [passwd]. The same name under [Other] is ignored, so the
        // group range keeps its default.
        IniHome home("[passwd]\nOther = 1\n[Other]\nUntouchableGid = 5\n");
        EXPECT_EQ(GetSettingsFromVantorelQLM(), 0);
        EXPECT_EQ(gUidMin, 100u);
        EXPECT_EQ(gUidMax, 0xFFFFFFFFu);
        EXPECT_EQ(gGidMin, 100u);
        EXPECT_EQ(gGidMax, 0xFFFFFFFFu);
    }
    {
        IniHome noFile(nullptr);
        // Values that differ from the defaults are planted first, so the checks show that loading
        // writes 100 even with no file, and still returns 0.
        gUidMin = gGidMin = 7;
        EXPECT_EQ(GetSettingsFromVantorelQLM(), 0);
        EXPECT_EQ(gUidMin, 100u);
        EXPECT_EQ(gGidMin, 100u);
    }
}
