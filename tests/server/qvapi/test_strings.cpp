// Strings, lists and the string array.
#include "PCollect.h"
#include "PString.h"
#include "PStringArray.h"
#include "support/AssertCatch.h"

#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

namespace {

// GetNext returns the element at p and moves p on, so the loop ends once p turns null after the
// last node. The text is copied into std::string, which makes the result comparable by value.
std::vector<std::string> Items(const PStringList& l) {
    std::vector<std::string> v;
    for (POSITION p = l.GetHeadPosition(); p;)
        v.push_back((const char*)l.GetNext(p));
    return v;
}
// Walks the backward links. A test that checks both directions catches an edit that repaired the
// next pointers but left a prev pointer wrong.
std::vector<std::string> ItemsBackwards(const PStringList& l) {
    std::vector<std::string> v;
    for (POSITION p = l.GetTailPosition(); p;)
        v.push_back((const char*)l.GetPrev(p));
    return v;
}
// This list holds untyped pointers, so the cast is right only while the tests store char arrays in
// it.
std::vector<std::string> Items(const PPtrList& l) {
    std::vector<std::string> v;
    for (POSITION p = l.GetHeadPosition(); p;)
        v.push_back(static_cast<const char*>(l.GetNext(p)));
    return v;
}
std::vector<std::string> ItemsBackwards(const PPtrList& l) {
    std::vector<std::string> v;
    for (POSITION p = l.GetTailPosition(); p;)
        v.push_back(static_cast<const char*>(l.GetPrev(p)));
    return v;
}
// Expected values are written as (V{...}) with outer parentheses, because the preprocessor would
// otherwise split the macro arguments at the commas inside the braces.
typedef std::vector<std::string> V;

} // namespace

TEST(PString, EmptyStringsOwnNothing) {
    // Covers the ways to construct an empty string, including a count of 0 with real text and a
    // null source with a count of 5.
    PString a, b((const char*)nullptr), c(""), d(a), e("abc", 0), f(nullptr, 5);
    for (PString* s : {&a, &b, &c, &d, &e, &f}) {
        EXPECT_FALSE(s->OwnsBuffer());
        EXPECT_EQ(s->GetBufSize(), 0);
        EXPECT_STREQ(*s, "");
        EXPECT_TRUE(*s == PSTRING_NOTSET);
    }
    EXPECT_FALSE(PSTRING_NOTSET.OwnsBuffer());
    // Assignment differs from construction: assigning empty text to a string without a buffer
    // allocates the smallest one, 16 bytes. It still equals PSTRING_NOTSET, so equality depends on
    // the text and not on owning a buffer.
    a = "";
    EXPECT_EQ(a.GetBufSize(), 16);
    EXPECT_STREQ(a, "");
    EXPECT_TRUE(a == PSTRING_NOTSET);
}

// A buffer is the smallest multiple of 16 that holds the text and its terminator: 15 + 1 gives 16,
// 16 + 1 gives 32, 32 + 1 gives 48. Assignment never shrinks it in these rows.
TEST(PString, BufferSizeRule) {
    struct Case {
        const char* assign;
        int bufSize;
    } cases[] = {
        {"123456789012345", 16},  // 15 characters
        {"1234567890123456", 32}, // 16 characters
        {"1234567890", 32},       // shorter: the buffer stays
        {"", 32},
        {"1234567890123456789012345678901", 32},  // 31
        {"12345678901234567890123456789012", 48}, // 32
    };
    // One string goes through all rows, so their order matters: the ten-character row expects 32
    // only because the row before it grew the buffer.
    PString s;
    for (const Case& c : cases) {
        s = c.assign;
        EXPECT_EQ(s.GetBufSize(), c.bufSize) << c.assign;
        EXPECT_STREQ(s, c.assign);
        EXPECT_EQ(s.GetLength(), (int)strlen(c.assign));
    }
    PString big("1234567890123456");
    big = "abc";
    // Copy construction takes over the source's buffer size, 32 here, although "abc" alone would
    // need only 16.
    PString copy(big);
    EXPECT_EQ(copy.GetBufSize(), 32);
    EXPECT_STREQ(copy, "abc");
}

TEST(PString, Operations) {
    PString s("abc");
    // Appending null is a no-op, while assigning null below empties the text and keeps the buffer.
    s += nullptr;
    EXPECT_STREQ(s, "abc");
    s += "def";
    EXPECT_STREQ(s, "abcdef");
    int buf = s.GetBufSize();
    s = (const char*)nullptr;
    EXPECT_STREQ(s, "");
    EXPECT_EQ(s.GetBufSize(), buf);

    EXPECT_STREQ(PString("abcdef", 3), "abc");
    // The count is an upper limit: copying stops at the terminator, so asking for 5 characters of
    // "ab" yields 2.
    EXPECT_STREQ(PString("ab", 5), "ab");
    PString z("abcdef", 0);
    EXPECT_FALSE(z.OwnsBuffer());

    PString t("abcb");
    EXPECT_EQ(t.Find('b', 0), 1);
    EXPECT_EQ(t.Find('b', 2), 3);
    EXPECT_EQ(t.Find('x', 0), -1);
    // A start of -1 means the last character. With a start of 2 the search covers indexes 2, 1 and
    // 0, so the 'b' at 3 is passed over and the one at 1 is found.
    EXPECT_EQ(t.ReverseFind('b', -1), 3);
    EXPECT_EQ(t.ReverseFind('b', 2), 1);
    EXPECT_EQ(t.ReverseFind('x'), -1);
    // On an empty string -1 is still a legal start and gives "not found", whereas Find has no
    // legal start there and fails its check.
    EXPECT_EQ(PString().ReverseFind('b', -1), -1);

    // Truncating to the current length is allowed and changes nothing. Cutting to 2 shortens the
    // text but leaves the 16-byte buffer.
    t.Truncate(4);
    EXPECT_STREQ(t, "abcb");
    t.Truncate(2);
    EXPECT_STREQ(t, "ab");
    EXPECT_EQ(t.GetBufSize(), 16);
    PString e;
    // Length 0 is within range for an empty string, and the call must not allocate a buffer.
    e.Truncate(0);
    EXPECT_FALSE(e.OwnsBuffer());

    PString x("a.b.c");
    x.Xlate('.', '/');
    EXPECT_STREQ(x, "a/b/c");

    EXPECT_EQ(PString("abc").CompareNoCase("ABC"), 0);
    EXPECT_LT(PString("abc").CompareNoCase("ABD"), 0);
    EXPECT_TRUE(PString("abc") != PString("ABC"));
    EXPECT_TRUE(PString("abc") == "abc");
    EXPECT_TRUE("abc" == PString("abc"));

    PString n;
    n.SetString("hello", 4);
    EXPECT_STREQ(n, "hell");
    // A null source empties the string whatever the count says.
    n.SetString(nullptr, 3);
    EXPECT_STREQ(n, "");
}

TEST(PString, PrintF) {
    PString s("old");
    // These lengths sit on either side of the limit: 255 characters are accepted and 256 fail the
    // check.
    std::string s255(255, 'x'), s256(256, 'y');
    EXPECT_EQ(s.PrintF("%s", s255.c_str()), 255);
    EXPECT_EQ(std::string(s), s255);
    EXPECT_EQ(s.PrintF("%d-%s", 42, "z"), 4);
    EXPECT_STREQ(s, "42-z");
    // FailedCheck runs the callable and returns the text of the condition that failed. The check
    // has to fire before the target is touched, which the next line confirms.
    EXPECT_EQ(FailedCheck([&] { s.PrintF("%s", s256.c_str()); }), "strlen(buf) < sizeof(buf)");
    EXPECT_STREQ(s, "42-z"); // unchanged
}

TEST(PString, FailedChecks) {
    // Every row builds its own string, so no row depends on another. For "abc" the legal starts
    // are 0 to 2, with -1 also allowed for ReverseFind, and Truncate accepts 0 to 3.
    struct Case {
        const char* check;
        std::function<void()> run;
    } cases[] = {
        {"start < strLen", [] { PString().Find('a', 0); }},
        {"start >= 0", [] { PString("abc").Find('a', -1); }},
        {"start < strLen", [] { PString("abc").Find('a', 3); }},
        {"start >= -1", [] { PString("abc").ReverseFind('a', -2); }},
        {"start < strLen", [] { PString("abc").ReverseFind('a', 3); }},
        {"len >= 0", [] { PString("abc").Truncate(-1); }},
        {"len <= strLen", [] { PString("abc").Truncate(4); }},
        {"n >= 0", [] { PString("abc", -1); }},
    };
    for (auto& c : cases)
        EXPECT_EQ(FailedCheck(c.run), c.check);
    // The unit shows in the text.
    std::string m = FailedCheckMessage([] { PString().Find('a', 0); });
    // Searching backwards from position 0 can match only at the beginning, so this is a prefix
    // test. The line number is left out of the expected text, so edits to the source don't break
    // it.
    EXPECT_EQ(m.rfind("Server Assert failed: start < strLen, file PString, line ", 0), 0u) << m;
}

TEST(PString, SelfAppendAndOverlappingAssignment) {
    PString s("abcdefghij"); // 10 characters, 16-byte buffer
    // The 20 characters and terminator need 32 bytes, so the buffer is replaced while the source
    // still points into the old one. The old text must stay readable until it has been copied.
    s += s;                  // grows while appending its own text
    EXPECT_STREQ(s, "abcdefghijabcdefghij");
    // The result has 25 characters and fits in 32 bytes, so nothing is reallocated. The first
    // appended character overwrites the terminator that also ends the source, so the source length
    // must be known before copying.
    s += (const char*)s + 15; // tail of itself
    EXPECT_STREQ(s, "abcdefghijabcdefghijfghij");
    // Source and destination share one buffer, shifted by 5, so the copy must tolerate overlap.
    s = (const char*)s + 5; // overlapping assignment
    EXPECT_STREQ(s, "fghijabcdefghijfghij");
    PString& same = s;
    s = same;
    EXPECT_STREQ(s, "fghijabcdefghijfghij");
    s.SetString((const char*)s + 1, 3);
    EXPECT_STREQ(s, "ghi");
    PString e;
    e += e;
    EXPECT_STREQ(e, "");
}

TEST(PPtrList, AddRemoveInsert) {
    // The list keeps the pointers it is given, which lets the test check the removed elements by
    // address as well as by text.
    static char a[] = "a", b[] = "b", c[] = "c", d[] = "d", x[] = "x";
    PPtrList l;
    EXPECT_EQ(FailedCheck([&] { l.RemoveHead(); }), "m_pNodeHead != NULL");
    EXPECT_EQ(FailedCheck([&] { l.RemoveTail(); }), "m_pNodeTail != NULL");
    EXPECT_EQ(FailedCheck([&] { l.RemoveAt(nullptr); }), "p != NULL");
    EXPECT_EQ(FailedCheck([&] {
                  POSITION p = nullptr;
                  l.GetNext(p);
              }),
              "pp != (POSITION) NULL");
    EXPECT_EQ(FailedCheck([&] {
                  POSITION p = nullptr;
                  l.GetPrev(p);
              }),
              "pp != (POSITION) NULL");
    EXPECT_EQ(FailedCheck([&] { l.GetAt(nullptr); }), "pp != (POSITION) NULL");
    // The cast selects the overload that takes a whole list instead of a single element.
    EXPECT_EQ(FailedCheck([&] { l.AddTail((PPtrList*)nullptr); }), "lp != NULL");
    EXPECT_EQ(FailedCheck([&] { l.AddHead((PPtrList*)nullptr); }), "lp != NULL");

    l.AddTail(b);
    // The returned position names the new node and stays valid while other nodes are added, so it
    // can be used for the insertion below.
    POSITION pc = l.AddTail(c);
    l.AddHead(a);
    EXPECT_EQ(Items(l), (V{"a", "b", "c"}));
    l.InsertBefore(pc, x); // middle
    EXPECT_EQ(Items(l), (V{"a", "b", "x", "c"}));
    EXPECT_EQ(ItemsBackwards(l), (V{"c", "x", "b", "a"}));
    EXPECT_EQ(l.GetCount(), 4);
    l.InsertBefore(l.GetHeadPosition(), d); // first node: AddHead
    l.InsertBefore(nullptr, d);             // null: AddHead
    EXPECT_EQ(Items(l), (V{"d", "d", "a", "b", "x", "c"}));
    l.InsertAfter(l.GetTailPosition(), d);
    // A null position means the tail for InsertAfter, the mirror of InsertBefore, where it means
    // the head.
    l.InsertAfter(nullptr, d);
    l.InsertAfter(l.GetHeadPosition(), x);
    EXPECT_EQ(Items(l), (V{"d", "x", "d", "a", "b", "x", "c", "d", "d"}));
    EXPECT_EQ(ItemsBackwards(l), (V{"d", "d", "c", "x", "b", "a", "d", "x", "d"}));

    EXPECT_EQ(static_cast<char*>(l.RemoveHead()), d);
    EXPECT_EQ(static_cast<char*>(l.RemoveTail()), d);
    // The list is now x, d, a, b, x, c, d. GetNext moves p from the first node to the second, so
    // the d between x and a goes, followed by the two ends.
    POSITION p = l.GetHeadPosition();
    l.GetNext(p);
    l.RemoveAt(p); // middle node
    l.RemoveAt(l.GetHeadPosition());
    l.RemoveAt(l.GetTailPosition());
    EXPECT_EQ(Items(l), (V{"a", "b", "x", "c"}));
    EXPECT_EQ(ItemsBackwards(l), (V{"c", "x", "b", "a"}));
    l.RemoveAll();
    EXPECT_EQ(l.GetCount(), 0);
    EXPECT_EQ(l.GetHeadPosition(), nullptr);
    EXPECT_EQ(l.GetTailPosition(), nullptr);
    // Adding after RemoveAll shows that the emptied list is usable again.
    l.AddTail(a);
    EXPECT_EQ(Items(l), (V{"a"}));
}

TEST(PPtrList, AddListsIncludingItself) {
    static char a[] = "a", b[] = "b", c[] = "c";
    PPtrList ab, l1, l2;
    ab.AddTail(a);
    ab.AddTail(b);
    l1.AddTail(c);
    l2.AddTail(c);
    l1.AddHead(&ab);
    l2.AddTail(&ab);
    EXPECT_EQ(Items(l1), (V{"a", "b", "c"}));
    EXPECT_EQ(Items(l2), (V{"c", "a", "b"}));
    EXPECT_EQ(Items(ab), (V{"a", "b"}));
    // When a list is added to itself, the end of the source must be fixed before adding starts,
    // since a loop that followed the growing tail would not finish. Two elements become four here
    // and eight after AddHead, in unchanged order.
    ab.AddTail(&ab);
    EXPECT_EQ(Items(ab), (V{"a", "b", "a", "b"}));
    ab.AddHead(&ab);
    EXPECT_EQ(Items(ab), (V{"a", "b", "a", "b", "a", "b", "a", "b"}));
    EXPECT_EQ(ItemsBackwards(ab), (V{"b", "a", "b", "a", "b", "a", "b", "a"}));
}

TEST(PStringList, HoldsCopies) {
    PStringList l;
    PString s("one");
    l.AddTail(s);
    s = "changed";
    l.AddTail("two");
    // Null text is stored as an empty string, so it still counts as an element.
    l.AddTail((const char*)nullptr);
    l.AddHead(PString("zero"));
    EXPECT_EQ(Items(l), (V{"zero", "one", "two", ""}));
    // A node's string follows the size rule whatever the source's buffer.
    PString big("12345678901234567890");
    big = "x";
    // The source has a 32-byte buffer but the node gets 16, unlike a copy-constructed PString,
    // which would keep 32.
    l.AddTail(big);
    EXPECT_EQ(l.GetTail().GetBufSize(), 16);

    PStringList copy(l);
    // GetHead gives access to the stored string itself, so this writes into the copy. The original
    // must keep "zero", which proves that the lists share no nodes.
    copy.GetHead() = "ZERO";
    EXPECT_EQ(Items(l).front(), "zero");
    EXPECT_EQ(Items(copy).front(), "ZERO");
    copy = l;
    EXPECT_EQ(Items(copy), Items(l));
    PStringList& sameList = copy;
    copy = sameList;
    EXPECT_EQ(Items(copy), Items(l));

    EXPECT_EQ(std::string(l.RemoveHead()), "zero");
    EXPECT_EQ(std::string(l.RemoveTail()), "x");
    EXPECT_EQ(Items(l), (V{"one", "two", ""}));
}

TEST(PStringList, ListOperationsAndChecks) {
    PStringList c, ab;
    ab.AddTail("a");
    ab.AddTail("b");
    c.AddTail("c");
    // The copy is taken while c holds only "c", so the head and tail variants start from equal
    // lists.
    PStringList c2(c);
    c.AddHead(&ab);
    c2.AddTail(&ab);
    EXPECT_EQ(Items(c), (V{"a", "b", "c"}));
    EXPECT_EQ(Items(c2), (V{"c", "a", "b"}));
    ab.AddTail(&ab);
    EXPECT_EQ(Items(ab), (V{"a", "b", "a", "b"}));
    ab.AddHead(&ab);
    EXPECT_EQ(ab.GetCount(), 8);
    EXPECT_EQ(ItemsBackwards(ab), (V{"b", "a", "b", "a", "b", "a", "b", "a"}));

    // After one step pb names "b". It stays valid while neighbours are inserted on both sides, and
    // is used last to remove that node.
    POSITION pb = c.GetHeadPosition();
    c.GetNext(pb);
    c.InsertBefore(pb, "x");
    c.InsertAfter(pb, "y");
    EXPECT_EQ(Items(c), (V{"a", "x", "b", "y", "c"}));
    EXPECT_EQ(ItemsBackwards(c), (V{"c", "y", "b", "x", "a"}));
    c.RemoveAt(pb);
    EXPECT_EQ(Items(c), (V{"a", "x", "y", "c"}));
    c.RemoveAll();
    EXPECT_EQ(c.GetCount(), 0);
    c.AddTail("again");
    EXPECT_EQ(Items(c), (V{"again"}));

    PStringList e;
    EXPECT_EQ(FailedCheck([&] { e.RemoveHead(); }), "m_pNodeHead != NULL");
    EXPECT_EQ(FailedCheck([&] { e.RemoveTail(); }), "m_pNodeTail != NULL");
    EXPECT_EQ(FailedCheck([&] { e.RemoveAt(nullptr); }), "p != NULL");
    EXPECT_EQ(FailedCheck([&] {
                  POSITION p = nullptr;
                  e.GetNext(p);
              }),
              "pp != (POSITION) NULL");
    EXPECT_EQ(FailedCheck([&] { e.AddTail((PStringList*)nullptr); }), "lp != NULL");
    // The failure message carries the unit that holds the check, which is PCollect for lists.
    std::string m = FailedCheckMessage([&] { e.RemoveHead(); });
    EXPECT_NE(m.find(", file PCollect, line "), std::string::npos) << m;
}

TEST(PStringArray, GrowthAndSort) {
    PStringArray a;
    EXPECT_EQ(a.GetCapacity(), 128);
    EXPECT_EQ(a.GetTextSize(), 1024);
    a.AddTail("short1");
    a.AddTail("short2");
    // The three texts with terminators take 7 + 7 + 3001 = 3015 bytes, more than the initial 1024,
    // so the text area grows to 4096. The short strings added earlier must still read correctly
    // afterwards.
    std::string big(3000, 'q');
    a.AddTail(big.c_str());
    EXPECT_EQ(a.GetTextSize(), 4096);
    EXPECT_STREQ(a[0], "short1");
    EXPECT_STREQ(a[1], "short2");
    EXPECT_EQ(std::string(a[2]), big);
    // Adds 126 entries to the 3 present, making 129, one more than the initial capacity, which
    // forces the step to 256.
    for (int i = 3; i < 129; ++i)
        a.AddTail("n");
    EXPECT_EQ(a.GetCapacity(), 256);
    EXPECT_EQ(a.GetCount(), 129);
    EXPECT_STREQ(a[0], "short1");

    // Equal strings are both kept by the sort and end up next to each other.
    PStringArray s;
    s.AddTail("b");
    s.AddTail("a");
    s.AddTail("b");
    s.Sort();
    EXPECT_STREQ(s[0], "a");
    EXPECT_STREQ(s[1], "b");
    EXPECT_STREQ(s[2], "b");
}
