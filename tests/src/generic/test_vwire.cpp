// The wire reader and writer: every read at the end of its span, caps, the
// sticky error, texts; the writer's room; full transfers over short reads,
// interruptions, end of file and failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "vwire.h"

namespace {

using Bytes = std::vector<unsigned char>;

// One read against an input: the value it gives, whether the reader is still
// good and where its offset is afterwards.
struct ReadCase {
    const char* name;
    Bytes in;
    std::function<uint64_t(VWireReader&)> read;
    uint64_t value;
    bool ok;
    size_t offset;
};

TEST(WireReader, EachReadAtTheEdgeOfItsInput) {
    const std::vector<ReadCase> cases = {
        {"u8", {0xFE}, [](VWireReader& r) { return r.U8(); }, 0xFE, true, 1},
        {"u8 on nothing", {}, [](VWireReader& r) { return r.U8(); }, 0, false, 0},
        {"be16", {0x12, 0x34}, [](VWireReader& r) { return r.BE16(); }, 0x1234, true, 2},
        {"be16 one byte short", {0x12}, [](VWireReader& r) { return r.BE16(); }, 0, false, 0},
        {"be16 at its cap", {0x03, 0xFA}, [](VWireReader& r) { return r.BE16(1018); }, 1018, true, 2},
        {"be16 above its cap", {0x03, 0xFB}, [](VWireReader& r) { return r.BE16(1018); }, 0, false, 0},
        {"be32", {0x80, 0x01, 0x02, 0x03}, [](VWireReader& r) { return r.BE32(); }, 0x80010203u, true, 4},
        {"be32 three bytes", {1, 2, 3}, [](VWireReader& r) { return r.BE32(); }, 0, false, 0},
        {"be32 above its cap", {0, 1, 0, 0}, [](VWireReader& r) { return r.BE32(0xFFFF); }, 0, false, 0},
        {"width 3", {0xAB, 0xCD, 0xEF, 9}, [](VWireReader& r) { return r.BE(3); }, 0xABCDEFu, true, 3},
        {"width 5 refused", {1, 2, 3, 4, 5}, [](VWireReader& r) { return r.BE(5); }, 0, false, 0},
        {"width 0 refused", {1}, [](VWireReader& r) { return r.BE(0); }, 0, false, 0},
        {"bytes exactly", {1, 2, 3}, [](VWireReader& r) { return r.Bytes(3) != nullptr; }, 1, true, 3},
        {"bytes one too many", {1, 2, 3}, [](VWireReader& r) { return r.Bytes(4) != nullptr; }, 0, false, 0},
        {"no bytes at the end", {}, [](VWireReader& r) { return r.Bytes(0) != nullptr; }, 1, true, 0},
        {"skip past the end", {1}, [](VWireReader& r) { return r.Skip(2); }, 0, false, 0},
        {"huge count", {1, 2}, [](VWireReader& r) { return r.Bytes(SIZE_MAX) != nullptr; }, 0, false, 0},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        VWireReader r(c.in.data(), c.in.size());
        EXPECT_EQ(c.read(r), c.value);
        EXPECT_EQ(r.ok(), c.ok);
        EXPECT_EQ(r.offset(), c.offset);
    }
}

// After the first failure nothing more is read, even what would fit: a
// parser tests ok() once after all its fields.
TEST(WireReader, TheFirstFailureSticks) {
    const unsigned char in[] = {0x00, 0x05, 'a', 'b', 0x01, 0x02};
    VWireReader r(in, sizeof in);
    EXPECT_EQ(r.BE16(), 5u);
    EXPECT_EQ(r.Bytes(5), nullptr); // only 4 are left
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.offset(), 2u);
    EXPECT_EQ(r.U8(), 0u);
    EXPECT_EQ(r.BE16(), 0u);
    EXPECT_EQ(r.Text(1), "");
    EXPECT_EQ(r.TextZ(10), "");
    EXPECT_FALSE(r.Copy(nullptr, 0));
    EXPECT_EQ(r.offset(), 2u);

    VWireReader f(in, sizeof in);
    f.Fail();
    EXPECT_EQ(f.U8(), 0u);
    EXPECT_EQ(f.offset(), 0u);

    VWireReader none(nullptr, 10); // no data is an empty span
    EXPECT_EQ(none.left(), 0u);
    EXPECT_EQ(none.U8(), 0u);
    EXPECT_FALSE(none.ok());
}

TEST(WireReader, FieldsInARow) {
    // u8 kind, be16 length A, A bytes, be32 flags, counted text, NUL text.
    const unsigned char in[] = {5, 0x00, 0x02, 0xC0, 0xA8, 0x00, 0x00, 0x01, 0x00, 'x', 0, 'y', 'z', 0, 'q'};
    VWireReader r(in, sizeof in);
    EXPECT_EQ(r.U8(), 5u);
    const uint16_t a = r.BE16();
    const unsigned char* sub = r.Bytes(a);
    EXPECT_EQ(r.BE32(), 0x00000100u);
    EXPECT_EQ(r.Text(2), std::string("x\0", 2)); // a counted text keeps its NUL
    EXPECT_EQ(r.TextZ(3), "yz");
    ASSERT_TRUE(r.ok());
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub[0], 0xC0);
    EXPECT_EQ(r.left(), 1u);
    EXPECT_FALSE(r.AtEnd());
    unsigned char q = 0;
    EXPECT_TRUE(r.Copy(&q, 1));
    EXPECT_EQ(q, 'q');
    EXPECT_TRUE(r.AtEnd());
}

TEST(WireReader, NulEndedTexts) {
    struct Case {
        const char* name;
        std::string in;
        size_t max;
        std::string out;
        bool ok;
        size_t offset;
    };
    const std::vector<Case> cases = {
        {"ended", std::string("abc\0d", 5), 10, "abc", true, 4},
        {"empty text", std::string("\0", 1), 1, "", true, 1},
        {"NUL just inside max", std::string("ab\0", 3), 3, "ab", true, 3},
        {"NUL just past max", std::string("abc\0", 4), 3, "", false, 0},
        {"no NUL before the end", "abc", 10, "", false, 0},
        {"nothing left", "", 4, "", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VWireReader r(c.in.data(), c.in.size());
        EXPECT_EQ(r.TextZ(c.max), c.out);
        EXPECT_EQ(r.ok(), c.ok);
        EXPECT_EQ(r.offset(), c.offset);
    }
}

TEST(WireWriter, FieldsAndRoom) {
    unsigned char buf[12];
    std::memset(buf, 0xEE, sizeof buf);
    VWireWriter w(buf, sizeof buf);
    w.Bytes("TPPa", 4);
    w.BE16(0x0406);
    w.U8(2);
    w.U8(0);
    w.BE32(0x80000003u);
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(w.size(), 12u);
    const unsigned char want[12] = {'T', 'P', 'P', 'a', 0x04, 0x06, 0x02, 0x00, 0x80, 0x00, 0x00, 0x03};
    EXPECT_EQ(0, std::memcmp(buf, want, 12));

    // A field that does not fit writes nothing, and nothing after it either.
    w.U8(1);
    EXPECT_FALSE(w.ok());
    EXPECT_EQ(w.size(), 12u);

    unsigned char small[3] = {0, 0, 0};
    VWireWriter s(small, sizeof small);
    s.U8(7);
    s.BE32(0x01020304u); // 4 bytes into 2 left
    s.U8(9);             // would fit, but the writer has failed
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.size(), 1u);
    EXPECT_EQ(small[0], 7);
    EXPECT_EQ(small[1], 0);

    VWireWriter n(buf, sizeof buf);
    n.Bytes(nullptr, 1);
    EXPECT_FALSE(n.ok());
    VWireWriter z(buf, sizeof buf);
    z.Bytes(nullptr, 0);
    EXPECT_TRUE(z.ok());
}

TEST(WireFields, FixedPlaces) {
    unsigned char b[6] = {};
    vwire_Put16(b, 0x1FFFF); // only the low 16 bits
    vwire_Put32(b + 2, 0xDEADBEEFu);
    const unsigned char want[6] = {0xFF, 0xFF, 0xDE, 0xAD, 0xBE, 0xEF};
    EXPECT_EQ(0, std::memcmp(b, want, 6));
    EXPECT_EQ(vwire_Get16(b), 0xFFFFu);
    EXPECT_EQ(vwire_Get32(b + 2), 0xDEADBEEFu);
}

// A step that moves at most `chunk` bytes a round and plays a script of
// interruptions, an end or a failure.
TEST(WireTransfer, RoundsInterruptionsEndAndFailure) {
    struct Case {
        const char* name;
        std::vector<int> script; // per round: >0 bytes, 0 end, -1 EINTR, -2 EIO
        size_t n;
        size_t done;
        bool ended;
        bool failed;
        int rounds;
    };
    const std::vector<Case> cases = {
        {"in one", {6}, 6, 6, false, false, 1},
        {"short rounds", {2, 4}, 6, 6, false, false, 2},
        {"interrupted and retried", {-1, 3, -1, 3}, 6, 6, false, false, 4},
        {"ends early", {3, 0}, 6, 3, true, false, 2},
        {"ends at once", {0}, 6, 0, true, false, 1},
        {"fails", {2, -2}, 6, 2, false, true, 2},
        {"nothing to move", {}, 0, 0, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int round = 0;
        VWireMoved m = vwire_Transfer(c.n, [&](size_t, size_t left) -> ssize_t {
            int s = c.script.at(static_cast<size_t>(round++));
            if (s == -1) {
                errno = EINTR;
                return -1;
            }
            if (s == -2) {
                errno = EIO;
                return -1;
            }
            return static_cast<ssize_t>(static_cast<size_t>(s) < left ? static_cast<size_t>(s) : left);
        });
        EXPECT_EQ(m.done, c.done);
        EXPECT_EQ(m.ended, c.ended);
        EXPECT_EQ(m.failed, c.failed);
        EXPECT_EQ(round, c.rounds);
        if (c.failed) {
            EXPECT_EQ(errno, EIO);
        }
    }
}

TEST(WireTransfer, DescriptorHelpers) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    std::string big(200000, 'v'); // more than one socket buffer: several rounds
    std::string got(big.size(), '\0');
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(sv[0]);
        _exit(vwire_WriteFull(sv[1], big.data(), big.size()) == static_cast<ssize_t>(big.size()) ? 0 : 1);
    }
    close(sv[1]);
    EXPECT_EQ(vwire_ReadFull(sv[0], &got[0], got.size()), static_cast<ssize_t>(big.size()));
    EXPECT_EQ(got, big);
    char c;
    EXPECT_EQ(vwire_ReadFull(sv[0], &c, 1), 0); // the writer has gone
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_EQ(status, 0);
    close(sv[0]);

    char path[] = "/tmp/vwire_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    unlink(path);
    ASSERT_EQ(vwire_WriteFull(fd, "0123456789", 10), 10);
    char buf[8] = {};
    EXPECT_EQ(vwire_PreadFull(fd, buf, 4, 3), 4);
    EXPECT_EQ(std::string(buf, 4), "3456");
    EXPECT_EQ(vwire_PreadFull(fd, buf, 8, 6), 4); // the file ends first
    EXPECT_EQ(vwire_ReadFull(-1, buf, 1), -1);
    EXPECT_EQ(errno, EBADF);
    close(fd);

    // A write to a pipe whose reader has gone fails with EPIPE (the signal is
    // ignored here), it is not reported as a short write.
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    close(p[0]);
    struct sigaction ign = {}, old = {};
    ign.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ign, &old);
    EXPECT_EQ(vwire_WriteFull(p[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    sigaction(SIGPIPE, &old, nullptr);
    close(p[1]);
}

} // namespace
