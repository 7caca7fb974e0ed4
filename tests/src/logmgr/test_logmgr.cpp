// The log-file reader and the run-length coding, against logs written by the
// test writer from the format tables.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "auditwriter.h"
#include "logmgr.h"
#include "support/TempDir.h"

using auditpeer::Bytes;

namespace {

struct LogFile {
    TempDir dir{"vesk_logmgr_"};
    std::string path = dir.path + "/vesk.audit";
    LOGMGR_HANDLE h{};
    LOGMGR_RECORD r{};

    int Open(const auditpeer::Log& log) {
        log.Write(path);
        EXPECT_EQ(logmgr_CreateHandle(&h, path.c_str(), nullptr, 0, 0, 0, 0), 0);
        return logmgr_Open(&h, 0);
    }
    ~LogFile() {
        logmgr_FreeRecordData(&r);
        logmgr_Close(&h);
        logmgr_DestroyHandle(&h);
    }
};

// An open-file-description lock on a separate open of the file: it conflicts
// with this process's own record locks, as a writer in another process would.
struct WriterLock {
    int fd = -1;
    WriterLock(const std::string& path, int64_t start, int64_t len) {
        fd = open(path.c_str(), O_RDWR);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = start;
        fl.l_len = len;
        EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
    }
    void Release() {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    ~WriterLock() { Release(); }
};

Bytes bytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

} // namespace

TEST(Rle, CodingTable) {
    struct Case {
        Bytes in, out;
    } const cases[] = {
        {Bytes(300, 'a'), {0xFF, 254, 'a', 0xFF, 46, 'a'}},
        {{0x41, 0x41, 0x41}, {0x41, 0x41, 0x41}},
        {{0xFF}, {0xFF, 0x01, 0xFF}},
        {{0xFF, 0xFF}, {0xFF, 0x02, 0xFF}},
        {{'x', 0, 0, 0, 0, 'y'}, {'x', 0xFF, 4, 0, 'y'}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> out(c.in.size() * 3 + 1);
        size_t n = rle_CompressBuff(c.in.data(), out.data(), c.in.size());
        EXPECT_EQ(Bytes(out.begin(), out.begin() + long(n)), c.out);
    }
}

TEST(Rle, ExpandingTable) {
    struct Case {
        Bytes in, out;
    } const cases[] = {
        {{0xFF, 0, 'x'}, {}},
        {{'a', 0xFF, 3, 'b', 'c'}, {'a', 'b', 'b', 'b', 'c'}},
        {{'a', 0xFF, 3}, {'a'}}, // an escape cut short stands for nothing
        {{0xFF}, {}},
    };
    for (const Case& c : cases) {
        unsigned char out[1024];
        size_t n = rle_ExpandBuff(c.in.data(), c.in.size(), out);
        EXPECT_EQ(Bytes(out, out + n), c.out);
        EXPECT_EQ(rle_GetBuffSize(c.in.data(), c.in.size()), c.out.size());
    }
}

// The reader's decoding undoes the writer's coding (the writer here is the
// test peer's, written from the coding rules); the bounded form stops at its
// room and still tells the full length.
TEST(Rle, RoundTripAgainstThePeerCoder) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        Bytes in(rng() % 700);
        for (auto& b : in)
            b = static_cast<uint8_t>(rng() % 4 == 0 ? 0xFF : (rng() % 3 == 0 ? 0 : rng() % 256));
        Bytes coded = auditpeer::RleCode(in);
        std::vector<unsigned char> out(in.size() + 1);
        ASSERT_EQ(rle_ExpandBuff(coded.data(), coded.size(), out.data()), in.size());
        EXPECT_EQ(Bytes(out.begin(), out.begin() + long(in.size())), in);
        std::vector<unsigned char> mine(in.size() * 3 + 1);
        size_t n = rle_CompressBuff(in.data(), mine.data(), in.size());
        EXPECT_EQ(Bytes(mine.begin(), mine.begin() + long(n)), coded);
        unsigned char small[16];
        EXPECT_EQ(rle_ExpandBuffBounded(coded.data(), coded.size(), small, sizeof small), in.size());
    }
}

TEST(LogMgr, HeaderOnlyGivesShortRead) {
    LogFile f;
    ASSERT_EQ(f.Open(auditpeer::Log{}), 0);
    int64_t pos = 0;
    EXPECT_EQ(logmgr_Read(&f.h, &f.r, &pos), LOGMGR_E_READ);
    EXPECT_EQ(logmgr_ReadRecord(&f.h, &pos, &f.r), LOGMGR_E_READ);
    EXPECT_EQ(pos, 0);
}

TEST(LogMgr, ReadsRecordsInOrderFromPositionZeroOr64) {
    auditpeer::Log log;
    log.Add(1000, 1, 'P', bytes("first")).Add(2000, 2, 'D', bytes("second record"));
    LogFile f;
    ASSERT_EQ(f.Open(log), 0);
    for (int64_t start : {int64_t(0), int64_t(64), int64_t(-5)}) {
        int64_t pos = start;
        ASSERT_EQ(logmgr_ReadRecord(&f.h, &pos, &f.r), 0);
        EXPECT_EQ(f.r.time, 1000);
        EXPECT_EQ(f.r.kind, 1);
        EXPECT_EQ(f.r.letter, 'P');
        EXPECT_EQ(f.r.word, 0x5A5A5A5Au);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(f.r.data), f.r.size), "first");
        EXPECT_EQ(pos, log.Offset(1));
    }
    int64_t pos = log.Offset(1);
    ASSERT_EQ(logmgr_ReadRecord(&f.h, &pos, &f.r), 0);
    EXPECT_EQ(f.r.time, 2000);
    EXPECT_EQ(pos, log.Offset(2));
    EXPECT_EQ(logmgr_ReadRecord(&f.h, &pos, &f.r), LOGMGR_E_READ);
    EXPECT_EQ(f.r.data, nullptr);
    EXPECT_EQ(pos, log.Offset(2));
}

// A record cut short by the end of the file, and one whose size word runs
// far past it (a damaged header), both read as the end of the file and leave
// the position at the record; nothing is allocated for the huge size.
TEST(LogMgr, TruncatedAndOversizedRecordsLeaveThePosition) {
    auditpeer::Log log;
    log.Add(1, 1, 'P', bytes("ok")).AddRaw(10, 2, 1, 'P', bytes("abc"));
    LogFile f;
    ASSERT_EQ(f.Open(log), 0);
    int64_t pos = log.Offset(1);
    EXPECT_EQ(logmgr_ReadRecord(&f.h, &pos, &f.r), LOGMGR_E_READ);
    EXPECT_EQ(pos, log.Offset(1));

    auditpeer::Log huge;
    huge.AddRaw(0xFFFFFFF0u, 2, 1, 'P', bytes("abc"));
    LogFile g;
    ASSERT_EQ(g.Open(huge), 0);
    pos = 0;
    EXPECT_EQ(logmgr_ReadRecord(&g.h, &pos, &g.r), LOGMGR_E_READ);
    EXPECT_EQ(pos, 0);
}

TEST(LogMgr, WriterLockGivesLockErrorUntilReleased) {
    auditpeer::Log log;
    log.Add(1, 1, 'P', bytes("one")).Add(2, 1, 'P', bytes("two"));
    LogFile f;
    ASSERT_EQ(f.Open(log), 0);
    {
        WriterLock header(f.path, log.Offset(1), 20);
        int64_t pos = log.Offset(1);
        EXPECT_EQ(logmgr_ReadRecord(&f.h, &pos, &f.r), LOGMGR_E_LOCK);
        EXPECT_EQ(pos, log.Offset(1));
    }
    {
        WriterLock data(f.path, log.Offset(1) + 20, 3);
        int64_t pos = log.Offset(1);
        EXPECT_EQ(logmgr_ReadRecord(&f.h, &pos, &f.r), LOGMGR_E_LOCK);
        EXPECT_EQ(pos, log.Offset(1));
        EXPECT_EQ(f.r.data, nullptr);
        data.Release();
        ASSERT_EQ(logmgr_ReadRecord(&f.h, &pos, &f.r), 0);
        EXPECT_EQ(f.r.time, 2);
    }
}

// Positions are 64-bit: a record beyond 2 GiB (and 4 GiB) in a sparse file.
TEST(LogMgr, ReadsPastTwoAndFourGiB) {
    LogFile f;
    auditpeer::Log{}.Write(f.path);
    Bytes rec;
    auditpeer::Log one;
    one.Add(77, 2, 'D', bytes("far"));
    Bytes img = one.Image();
    rec.assign(img.begin() + 64, img.end());
    for (int64_t at : {int64_t(3) << 30, int64_t(5) << 30}) {
        int fd = open(f.path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, rec.data(), rec.size(), at), ssize_t(rec.size()));
        close(fd);
        ASSERT_EQ(logmgr_CreateHandle(&f.h, f.path.c_str(), nullptr, 0, 0, 0, 0), 0);
        ASSERT_EQ(logmgr_Open(&f.h, 0), 0);
        int64_t pos = at;
        ASSERT_EQ(logmgr_ReadRecord(&f.h, &pos, &f.r), 0);
        EXPECT_EQ(f.r.time, 77);
        EXPECT_EQ(pos, at + 23);
        logmgr_Close(&f.h);
        logmgr_DestroyHandle(&f.h);
    }
}

TEST(LogMgr, OpenForReadingNeverCreates) {
    LogFile f;
    ASSERT_EQ(logmgr_CreateHandle(&f.h, f.path.c_str(), nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(logmgr_Open(&f.h, 0), LOGMGR_E_OPEN);
    EXPECT_NE(access(f.path.c_str(), F_OK), 0);
    EXPECT_EQ(logmgr_Close(&f.h), 0);
}

// Only a regular file opens as a log: a directory is refused, and a named
// pipe with no writer is refused at once instead of blocking the reader.
TEST(LogMgr, OnlyRegularFilesOpen) {
    LogFile f;
    std::string fifo = f.dir.path + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& p : {f.dir.path, fifo}) {
        LOGMGR_HANDLE h;
        ASSERT_EQ(logmgr_CreateHandle(&h, p.c_str(), nullptr, 0, 0, 0, 0), 0);
        EXPECT_EQ(logmgr_Open(&h, 0), LOGMGR_E_OPEN) << p;
        EXPECT_EQ(h.fd, -1);
        logmgr_DestroyHandle(&h);
    }
}

// Mode 1 on an empty file writes a fresh header: version 1, 0, the file
// type; 0640 with flag bit 0, else 0600.
TEST(LogMgr, AppendingToAnEmptyFileWritesAHeader) {
    for (int flags : {0, LOGMGR_F_GROUPREAD | LOGMGR_F_CLOEXEC}) {
        LogFile f;
        auditpeer::WriteFile(f.path, {});
        ASSERT_EQ(
            logmgr_CreateHandle(&f.h, f.path.c_str(), "second", 100, static_cast<int>(getgid()), flags, 9),
            0);
        ASSERT_EQ(logmgr_Open(&f.h, 1), 0);
        if (flags & LOGMGR_F_CLOEXEC) {
            EXPECT_TRUE(fcntl(f.h.fd, F_GETFD) & FD_CLOEXEC);
        }
        EXPECT_EQ(logmgr_Close(&f.h), 0);
        EXPECT_EQ(f.h.fd, -1);
        struct stat st;
        ASSERT_EQ(stat(f.path.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 64);
        EXPECT_EQ(st.st_mode & 0777, flags ? 0640u : 0600u);
        FILE* fp = fopen(f.path.c_str(), "rb");
        unsigned char hdr[64];
        ASSERT_EQ(fread(hdr, 1, 64, fp), 64u);
        fclose(fp);
        int32_t w[3];
        std::memcpy(w, hdr + 52, 12);
        EXPECT_EQ(w[0], 1);
        EXPECT_EQ(w[1], 0);
        EXPECT_EQ(w[2], 9);
    }
}

TEST(LogMgr, HandleFieldsAndHeaderSetter) {
    LOGMGR_HANDLE h;
    ASSERT_EQ(logmgr_CreateHandle(&h, "/x/log", nullptr, 5, 3, 0, 2), 0);
    EXPECT_STREQ(h.path, "/x/log");
    EXPECT_EQ(h.path2, nullptr);
    EXPECT_EQ(logmgr_GetFileHandle(&h), -1);
    EXPECT_EQ(logmgr_SetLogFileLimit(&h, 9), 0);
    EXPECT_EQ(h.sizeLimit, 9);
    LOGMGR_REPLACE_CB cb = [](void*) { return 0; };
    EXPECT_EQ(logmgr_SetReplaceCallBack(&h, cb), 0);
    EXPECT_EQ(logmgr_GetReplaceCallBack(&h), cb);
    logmgr_DestroyHandle(&h);
    EXPECT_EQ(h.path, nullptr);
    LOGMGR_RECORD r{};
    int32_t t = 1234;
    EXPECT_EQ(_logmgr_SetHeader(&r, 5, &t, 6, 7, 'S'), &r);
    EXPECT_EQ(r.size, 5u);
    EXPECT_EQ(r.time, 1234);
    EXPECT_EQ(r.kind, 7);
    EXPECT_EQ(r.letter, 'S');
    int64_t pos = 100;
    EXPECT_EQ(logmgr_SkipData(&h, &pos, 23), 0);
    EXPECT_EQ(pos, 123);
}
