// The message file reader against files written by the test writer.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "auditwriter.h"
#include "msgmgr.h"
#include "support/TempDir.h"
#include "veskini.h"

using auditpeer::Bytes;

namespace {

// Writes a file image into its own temporary directory and makes it the reader's current message
// file. The name is one setting for the whole process, so a second MsgFile alive at the same time
// would redirect lookups meant for the first. dir is declared before path because path is built
// from it.
struct MsgFile {
    TempDir dir{"vesk_msgmgr_"};
    std::string path = dir.path + "/vesk.msg";
    explicit MsgFile(const Bytes& b) {
        auditpeer::WriteFile(path, b);
        msgmgr_SetMessageFileName(path.c_str());
    }
    ~MsgFile() { msgmgr_SetMessageFileName(""); }
};

const auditpeer::Sections kSections = {
    {0x400, {{1, "message file did not open"}}},
    {0x500, {{1, "close failed"}, {5, "Could not open the log file"}, {6, "no memory"}}},
    {0x10000, {{3, "Stage three"}}},
    {-0x100, {{-7, "negative numbers sort first"}}},
};

// Overwrites four bytes in place, in host byte order. No alignment is needed, but off + 4 must not
// pass the end of b, as nothing is checked here.
void put32(Bytes& b, size_t off, int32_t v) {
    std::memcpy(&b[off], &v, 4);
}

} // namespace

TEST(MsgMgr, CodeSelectsSectionAndMessage) {
    MsgFile f(auditpeer::MessageFile(kSections));
    char buf[256];
    EXPECT_EQ(msgmgr_GetMessage(1285, sizeof buf, buf), 0); // 0x505: section 0x500, message 5
    EXPECT_STREQ(buf, "Could not open the log file");
    EXPECT_EQ(msgmgr_GetMessage(0x501, sizeof buf, buf), 0);
    EXPECT_STREQ(buf, "close failed");
    EXPECT_EQ(msgmgr_GetText(0x10000, 3, sizeof buf, buf), 0);
    EXPECT_STREQ(buf, "Stage three");
    EXPECT_EQ(msgmgr_GetText(-0x100, -7, sizeof buf, buf), 0);
    EXPECT_STREQ(buf, "negative numbers sort first");
}

TEST(MsgMgr, FailuresWriteTheFallbackText) {
    char buf[256];
    {
        MsgFile f(auditpeer::MessageFile(kSections));
        // Section 0x500 exists but has no message 7; 0x2701 below names section 0x2700, which is
        // absent altogether. Both give the same code.
        EXPECT_EQ(msgmgr_GetMessage(0x507, sizeof buf, buf), MSGMGR_E_NOTFOUND);
        EXPECT_STREQ(buf, "Unable to fetch error description. Error code is 0x507");
        EXPECT_EQ(msgmgr_GetMessage(0x2701, sizeof buf, buf), MSGMGR_E_NOTFOUND);
        EXPECT_EQ(msgmgr_GetText(0x10000, 4, sizeof buf, buf), MSGMGR_E_NOTFOUND);
        EXPECT_STREQ(buf, "Unable to fetch message text. Message section 0x10000 messsage id 0x4");
    }
    TempDir d("vesk_msgmgr_");
    // The joined string dies at the end of this statement, so the lookup below works only if the
    // setter keeps its own copy.
    msgmgr_SetMessageFileName((d.path + "/missing.msg").c_str());
    EXPECT_EQ(msgmgr_GetMessage(1285, sizeof buf, buf), MSGMGR_E_OPEN);
    EXPECT_STREQ(buf, "Unable to fetch error description. Error code is 0x505");
    EXPECT_NE(access((d.path + "/missing.msg").c_str(), F_OK), 0); // never created
    // A named pipe in the file's place is refused without waiting for a writer.
    std::string fifo = d.path + "/pipe.msg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    msgmgr_SetMessageFileName(fifo.c_str());
    EXPECT_EQ(msgmgr_GetMessage(1285, sizeof buf, buf), MSGMGR_E_OPEN);
    msgmgr_SetMessageFileName("");
}

TEST(MsgMgr, TextMustFitTheBuffer) {
    MsgFile f(auditpeer::MessageFile({{0x500, {{1, "12345"}}}}));
    char buf[16];
    EXPECT_EQ(msgmgr_GetMessage(0x501, 6, buf), 0); // five characters and the NUL
    EXPECT_STREQ(buf, "12345");
    // A size of 5 leaves no room for the NUL after 12345. The text is refused whole, while the
    // fallback is cut to 4 characters and its NUL.
    EXPECT_EQ(msgmgr_GetMessage(0x501, 5, buf), MSGMGR_E_TOOLONG);
    EXPECT_STREQ(buf, "Unab"); // the fallback, cut to the buffer
}

// Damaged files: short header, counts that are negative or larger than the
// file, offsets outside it, a text without its NUL. Each is refused with its
// code; none reads outside the file or allocates for the count.
TEST(MsgMgr, DamagedFilesAreRefused) {
    Bytes good = auditpeer::MessageFile({{0x500, {{5, "text"}}}});
    // Offsets in the writer's layout: section table at 72 {N, {sec, off}},
    // message table at 84 {M, {msg, off}}, text at 96.
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        // The code tells which step gave up. An offset of -8 fails at the seek, while 5000 or 1 <<
        // 30 can be sought and fails at the read, past the end. A bad count is reported like an
        // absent entry.
        int rc;
    } const cases[] = {
        {"short header", [](Bytes& b) { b.resize(50); }, MSGMGR_E_READ},
        {"section table past the end", [](Bytes& b) { put32(b, 68, 5000); }, MSGMGR_E_READ},
        {"negative section count", [](Bytes& b) { put32(b, 72, -1); }, MSGMGR_E_NOTFOUND},
        {"huge section count", [](Bytes& b) { put32(b, 72, 0x7FFFFFFF); }, MSGMGR_E_NOTFOUND},
        {"negative message count", [](Bytes& b) { put32(b, 84, -3); }, MSGMGR_E_NOTFOUND},
        {"huge message count", [](Bytes& b) { put32(b, 84, 100000000); }, MSGMGR_E_NOTFOUND},
        {"message table outside", [](Bytes& b) { put32(b, 80, 1 << 30); }, MSGMGR_E_READ},
        {"negative message table", [](Bytes& b) { put32(b, 80, -8); }, MSGMGR_E_SEEK},
        {"text outside", [](Bytes& b) { put32(b, 92, 1 << 30); }, MSGMGR_E_READ},
        {"text without NUL", [](Bytes& b) { b.pop_back(); }, MSGMGR_E_READ},
    };
    auto openFiles = [] {
        int n = 0;
        for (int fd = 0; fd < 1024; ++fd)
            n += fcntl(fd, F_GETFD) != -1;
        return n;
    };
    int before = openFiles();
    for (const Case& c : cases) {
        Bytes b = good;
        // The damage offsets are fixed numbers, so the layout is checked first: the text starts at
        // 96 and takes 4 characters and a NUL, which makes 101 bytes. A change in the writer stops
        // the test here instead of damaging the wrong field.
        ASSERT_EQ(b.size(), 101u);
        c.damage(b);
        MsgFile f(b);
        char buf[64];
        EXPECT_EQ(msgmgr_GetMessage(0x505, sizeof buf, buf), c.rc) << c.what;
        EXPECT_STREQ(buf, "Unable to fetch error description. Error code is 0x505") << c.what;
    }
    EXPECT_EQ(openFiles(), before); // every lookup closed its file
}

TEST(MsgMgr, FileNameFromTheIniFileOnceAndSettable) {
    TempDir d("vesk_msgini_");
    d.Write("vesk.ini", "[message]\nfilename = " + d.path + "/x.msg\n");
    std::string dir = d.path + "/";
    // The list ends with a null pointer and points into dir, so both stay in scope until the
    // settings are reset at the end.
    const char* dirs[] = {dir.c_str(), nullptr};
    unsetenv("__VESK__");
    veskini_ResetForTests(dirs, nullptr);
    msgmgr_SetMessageFileName("");
    EXPECT_EQ(std::string(msgmgr_GetMessageFileName()), d.path + "/x.msg");
    EXPECT_EQ(msgmgr_SetMessageFileName(std::string(1022, 'a').c_str()), 0);
    // 1022 characters is the longest name taken. The refused call must leave the earlier name in
    // place, which the next line checks.
    EXPECT_EQ(msgmgr_SetMessageFileName(std::string(1023, 'a').c_str()), -1);
    EXPECT_EQ(std::string(msgmgr_GetMessageFileName()), std::string(1022, 'a'));
    msgmgr_SetMessageFileName("");
    veskini_ResetForTests(nullptr, nullptr);
}
