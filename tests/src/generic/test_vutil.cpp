/*
 * Tests the wildcard matcher, the string and descriptor helpers, and the two list types with their
 * file load and save. The matcher is checked three ways: against a fixed table, against a slow
 * recursive reference on random input, and on a pattern that would make backtracking explode. The
 * reference is built on mystrcmp and mystrstr, the matcher's own fragment functions, so an error
 * in those can show on both sides; the table and the fragment test cover them separately. The
 * SLIST test is one long sequence in which each step depends on the current entry left by the one
 * before.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "vdlist.h"
#include "vutil.h"

struct MatchCase {
    const char* text;
    const char* pattern;
    int expected;
};

TEST(Match, Table) {
    // Some rows fix the edges of the set syntax: [-c] takes a but not d, so it is open at the low
    // end; [a-] takes a byte above 0x7f; [ab-] takes none of a, b and -; and an unclosed [abc
    // still takes a.
    const MatchCase cases[] = {
        {"", "*", 1},        {"anything", "*", 1},  {"", "", 1},          {"a", "", 0},
        {"abc", "a*", 1},    {"ab", "a?", 1},       {"a", "a?", 0},       {"b", "[a-c]", 1},
        {"b", "[^a-c]", 0},  {"d", "[^a-c]", 1},    {"a", "a[bc]", 0},    {"ab", "a[bc]", 1},
        {"a", "[ab-]", 0},   {"-", "[ab-]", 0},     {"b", "[ab-]", 0},    {"\xe9", "[a-]", 1},
        {"abc", "*c", 1},    {"abc", "*b", 0},      {"abcbc", "a*bc", 1}, {"aXbYc", "a*b*c", 1},
        {"acb", "a*b*c", 0}, {"ABC", "abc", 0},     {"abc", "abc", 1},    {"abcd", "abc", 0},
        {"abc", "**", 1},    {"x.log", "*.log", 1}, {"x.lo", "*.log", 0}, {"a", "[-c]", 1},
        {"d", "[-c]", 0},    {"b", "[abc]", 1},     {"z", "[abc", 0},     {"a", "[abc", 1},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(match(c.text, c.pattern), c.expected) << c.text << " ~ " << c.pattern;
    std::string longPattern(300, 'a');
    longPattern += "*";
    EXPECT_EQ(match("a", longPattern.c_str()), 0);
}

namespace {

// The matcher's definition, recursive over the '*'-separated fragments, as a
// reference: the first non-empty fragment is tried at the start (pattern not
// beginning with '*') or at every place it matches, the rest recursively.
bool refStar(const char* text, const std::string& p) {
    size_t i = 0;
    bool floating = false;
    while (i < p.size() && p[i] == '*') {
        floating = true;
        ++i;
    }
    if (i == p.size())
        return floating || !*text;
    // The rest keeps its leading '*', which makes the next fragment floating: "*ab*c" gives the
    // fragment "ab" and the rest "*c".
    size_t star = p.find('*', i);
    std::string frag = p.substr(i, star == std::string::npos ? std::string::npos : star - i);
    std::string rest = star == std::string::npos ? "" : p.substr(star);
    int n = 0;
    if (!floating) {
        if (mystrcmp(text, frag.c_str(), &n) != 0)
            return false;
        // After the last fragment the text must be used up too, since mystrcmp accepts a mere
        // prefix.
        return rest.empty() ? !text[n] : refStar(text + n, rest);
    }
    // The first place found may be the wrong one. For "*bc" on "abcbc" the match at 1 leaves "bc"
    // over, so the search resumes one character further and succeeds at 3.
    for (const char* q = text; (q = mystrstr(q, frag.c_str(), &n)) != nullptr; ++q)
        if (rest.empty() ? !q[n] : refStar(q + n, rest))
            return true;
    return false;
}

// Handles what lies outside the recursion: an empty pattern matches only empty text, and a pattern
// without '*' must cover the whole text.
int refMatch(const char* text, const std::string& p) {
    if (p.empty())
        return !*text;
    if (p.find('*') == std::string::npos) {
        int n = 0;
        return mystrcmp(text, p.c_str(), &n) == 0 && !text[n];
    }
    // The length limit holds only for patterns with a '*'; the plain comparison above comes first
    // and has none.
    if (p.size() > 255)
        return 0;
    return refStar(text, p) ? 1 : 0;
}

} // namespace

// The linear matcher gives the definition's result on random patterns and
// texts over a small alphabet (sets, ranges and '^' included).
TEST(Match, SameResultsAsTheRecursiveDefinition) {
    const char alpha[] = "ab-^[]?*";
    // A fixed seed makes every run produce the same pairs, so a failure can be repeated.
    unsigned seed = 12345;
    // The high half is used because the low bits of such a generator repeat after very short
    // periods.
    auto next = [&seed]() { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int round = 0; round < 20000; ++round) {
        std::string p, t;
        // Lengths run from 0 to 8, so empty patterns and texts occur as well. The -1 below keeps
        // the terminating NUL out of the alphabet.
        for (unsigned i = next() % 9; i > 0; --i)
            p += alpha[next() % (sizeof alpha - 1)];
        // The c is missing from the pattern alphabet, so no literal can match it, only a wildcard
        // or a set.
        for (unsigned i = next() % 9; i > 0; --i)
            t += "ab-c"[next() % 4];
        ASSERT_EQ(match(t.c_str(), p.c_str()), refMatch(t.c_str(), p)) << t << " ~ " << p;
    }
}

// A pattern of many '*' fragments against a long text that almost matches:
// exponential for a recursive search, quick here.
TEST(Match, PathologicalPatternIsQuick) {
    std::string text(20000, 'a');
    std::string p;
    for (int i = 0; i < 60; ++i)
        p += "*a";
    // The text holds no b, so the match must fail, but only after the 60 fragments before it could
    // be placed in a huge number of ways.
    p += "*b";
    EXPECT_EQ(match(text.c_str(), p.c_str()), 0);
    EXPECT_EQ(matchn(text.data(), text.size(), "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a"), 1);
    EXPECT_EQ(matchn("ab\0c", 4, "a*c"), 1); // a NUL inside the counted text is a character
    EXPECT_EQ(matchn(nullptr, 0, "*"), 1);
}

TEST(Match, FragmentsReportConsumedLength) {
    // Preset to a value no match can give, so the 3 proves that the call stored the length. Text
    // left over, here "def", is no mismatch.
    int n = -1;
    EXPECT_EQ(mystrcmp("abcdef", "a?[c-d]", &n), 0);
    EXPECT_EQ(n, 3);
    const char* t = "xxabyy";
    EXPECT_EQ(mystrstr(t, "ab", &n), t + 2);
    EXPECT_EQ(mystrstr("", "ab", &n), nullptr);
    // Unlike strstr, an empty fragment is found nowhere; refStar therefore skips the stars first
    // and never passes one.
    EXPECT_EQ(mystrstr(t, "", &n), nullptr);
}

TEST(StrUtil, CaseInsensitiveCompare) {
    EXPECT_EQ(strcmpi("abc", "ABC"), 0);
    EXPECT_EQ(strncmpi("abcd", "ABCE", 3), 0);
    EXPECT_NE(strncmpi("abcd", "ABCE", 4), 0);
    EXPECT_EQ(strncmpi("x", "y", 0), 0);
    // Gives 31 in ASCII, positive although a sorts before b, so the sign is no guide to
    // alphabetical order.
    EXPECT_EQ(strcmpi("a", "B"), 'a' - 'B'); // the difference as the characters stand
    EXPECT_NE(strcmpi("abc", "ab"), 0);
    // The text is cut in place and needs a writable array. Only spaces go; the tab below stays.
    char t[] = "value   ";
    EXPECT_STREQ(strtruncrs(t), "value");
    char u[] = "tab\t ";
    EXPECT_STREQ(strtruncrs(u), "tab\t");
}

TEST(StrUtil, CloseOnExec) {
    int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fdcntl_CloseOnExec(fd), 0);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_EQ(fdcntl_UnsetFlags(fd, FD_CLOEXEC), 0);
    EXPECT_FALSE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    close(fd);
    // The descriptor is closed by now, so the call has to report failure.
    EXPECT_LT(fdcntl_SetFlags(fd, FD_CLOEXEC), 0);
}

TEST(VdList, AddDelAndSearch) {
    // The nodes hold addresses of local variables, so deleting a node must not free its data.
    int a = 1, b = 2, c = 3;
    VDLIST* l = VDLIST_Add(nullptr, &a);
    VDLIST_Add(l, &b);
    VDLIST* nc = VDLIST_Add(l, &c);
    EXPECT_EQ(VDLIST_find(l, &c), nc);
    EXPECT_EQ(VDLIST_find(l, &l), nullptr);
    int* vec = nullptr;
    int count = 0;
    ASSERT_EQ(VDLIST_ListToVector(l, reinterpret_cast<void**>(&vec), &count, sizeof(int)), 0);
    ASSERT_EQ(count, 3);
    // The digits encode the order: 1 + 20 + 300 is 321 only if the vector keeps the order of
    // adding. The vector is allocated by the call and freed by the caller.
    EXPECT_EQ(vec[0] + vec[1] * 10 + vec[2] * 100, 321);
    std::free(vec);
    EXPECT_EQ(VDLIST_ListToVector(nullptr, reinterpret_cast<void**>(&vec), &count, sizeof(int)), -1);
    VDLIST* next = VDLIST_Del(l->next, 0); // b
    EXPECT_EQ(next, nc);
    EXPECT_EQ(l->next, nc);
    EXPECT_EQ(nc->prev, l);
    VDLIST_KillAll(l, 0);
}

TEST(SList, Operations) {
    SLIST* l = SLIST_Init(SLIST_COPY);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(SLIST_GetFirst(l), nullptr);
    EXPECT_EQ(SLIST_Del(l, 0), 1);
    char buf[8] = "one";
    EXPECT_EQ(SLIST_Add(l, buf), 1);
    buf[0] = 'X'; // the list holds its own copy
    EXPECT_EQ(SLIST_Add(l, "two"), 2);
    EXPECT_EQ(SLIST_Add(l, "three"), 3);
    EXPECT_STREQ(SLIST_GetFirst(l), "one");
    EXPECT_STREQ(SLIST_GetNext(l), "two");
    // Inserts relative to the current entry, which GetNext has just moved to "two", so the new one
    // gets index 1.
    EXPECT_EQ(SLIST_InsertBefore(l, "one-and-half"), 4);
    EXPECT_STREQ(SLIST_GetStrByIndex(l, 1), "one-and-half");
    // A negative index is taken as the first entry, which also becomes current; the failed lookup
    // of 9 leaves it so, and the next insert lands before "one".
    EXPECT_STREQ(SLIST_GetStrByIndex(l, -5), "one");
    EXPECT_EQ(SLIST_GetStrByIndex(l, 9), nullptr);
    EXPECT_EQ(SLIST_InsertBefore(l, "zero"), 5); // before the first: new first
    EXPECT_STREQ(SLIST_GetFirst(l), "zero");
    EXPECT_STREQ(SLIST_GetLast(l), "three");
    // Called only to make "three", at index 4 of five entries, the current one.
    SLIST_GetStrByIndex(l, 4);
    EXPECT_EQ(SLIST_InsertAfter(l, "four"), 6); // after the last: new last
    EXPECT_STREQ(SLIST_GetLast(l), "four");
    EXPECT_EQ(SLIST_ReplaceCurrent(l, "FOUR"), 0);
    EXPECT_STREQ(SLIST_GetLast(l), "FOUR");
    EXPECT_EQ(SLIST_Del(l, 6), -1);
    EXPECT_EQ(SLIST_Del(l, 5), 0); // the last, which was current
    EXPECT_STREQ(SLIST_GetLast(l), "three");
    EXPECT_EQ(SLIST_Del(l, 0), 0);
    EXPECT_STREQ(SLIST_GetFirst(l), "one");
    EXPECT_EQ(SLIST_GetMembersCount(l), 4);
    // GetFirst left the first entry current, so nothing precedes it.
    EXPECT_EQ(SLIST_GetPrevious(l), nullptr);
    SLIST_KillAll(l);
    SLIST_KillAll(nullptr);
}

TEST(FsList, LoadAndSaveKeepLines) {
    char dir[] = "/tmp/vesk_fslist_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/f.txt";
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs("first\n", f);
    std::fputs(std::string(300, 'x').c_str(), f);
    std::fputs("\nlast", f);
    std::fclose(f);
    SLIST* l = SLIST_Init(SLIST_COPY);
    ASSERT_EQ(FSLIST_LoadFileToMemory(l, path.c_str()), 0);
    // An entry holds at most 255 characters: the line of 300 splits into 255, then 45 with the
    // newline, between "first" and "last".
    ASSERT_EQ(SLIST_GetMembersCount(l), 4); // the long line is two entries
    EXPECT_STREQ(SLIST_GetFirst(l), "first\n");
    EXPECT_EQ(std::string(SLIST_GetNext(l)).size(), 255u);
    EXPECT_STREQ(SLIST_GetLast(l), "last");
    // Neither "last" nor this empty entry has a newline; saving adds one to each, hence the two at
    // the end of the file.
    SLIST_Add(l, "");
    std::string out = std::string(dir) + "/g.txt";
    ASSERT_EQ(FSLIST_SaveListToFile(l, out.c_str()), 0);
    f = std::fopen(out.c_str(), "r");
    char buf[1024];
    size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    std::string saved(buf, n);
    EXPECT_EQ(saved.substr(saved.size() - 6), "last\n\n");
    EXPECT_EQ(FSLIST_LoadFileToMemory(l, "/nonexistent/x"), 1);
    EXPECT_EQ(FSLIST_LoadFileToMemory(l, ""), 1);
    EXPECT_EQ(FSLIST_SaveListToFile(l, "/nonexistent/dir/x"), 1);
    SLIST_KillAll(l);
    // rmdir removes only an empty directory, so both files go first.
    unlink(path.c_str());
    unlink(out.c_str());
    rmdir(dir);
}
