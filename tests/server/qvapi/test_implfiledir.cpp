// The directory listing against a temporary fixture with every kind of
// entry, the refusals and the limits.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "answeras.h"
#include "catfile.h"
#include "support/TempDir.h"

namespace {

// A fresh fixture directory and the full path of a name in it.
struct Fixture {
    TempDir dir{"vesk_dir"};
    const std::string& path() const { return dir.path; }
    std::string operator/(const std::string& n) const { return dir.path + "/" + n; }
};

void Touch(const std::string& p) {
    int fd = open(p.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0) << p;
    close(fd);
}

// A device node of that type, or, where nodes cannot be made, a link to a
// device of the host (the listing follows links).
bool MakeDevice(const std::string& p, mode_t type, const char* hostDevice) {
    if (mknod(p.c_str(), type | 0600, makedev(1, 3)) == 0)
        return true;
    struct stat st;
    return stat(hostDevice, &st) == 0 && (st.st_mode & S_IFMT) == type && symlink(hostDevice, p.c_str()) == 0;
}

std::unique_ptr<PAnswer> List(const std::string& path) {
    PCmdFileDir cmd;
    cmd.m_path = path.c_str();
    return std::unique_ptr<PAnswer>(cmd.Execute());
}

std::map<std::string, std::pair<uint32_t, uint8_t>> Entries(PAnswer* a) {
    std::map<std::string, std::pair<uint32_t, uint8_t>> m;
    auto* l = AnswerAs<PAnswerFileList>(a);
    if (!l)
        return m;
    for (POSITION p = l->m_files.GetHeadPosition(); p;) {
        PFileInfo* f = l->m_files.GetNext(p);
        m[f->m_name.c_str()] = {f->m_stMode, f->m_type};
    }
    return m;
}

std::string ParamOf(const PAnswer& a) {
    return a.m_errorParam.GetCount() ? a.m_errorParam.GetHead().c_str() : "";
}

} // namespace

TEST(FileDir, EveryKindOfEntry) {
    Fixture d;
    ASSERT_FALSE(d.path().empty());
    Touch(d / "plain");
    ASSERT_EQ(chmod((d / "plain").c_str(), 04755), 0);
    ASSERT_EQ(mkdir((d / "sub").c_str(), 0750), 0);
    ASSERT_EQ(symlink("sub", (d / "tosub").c_str()), 0);
    ASSERT_EQ(symlink("plain", (d / "toplain").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (d / "dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((d / "pipe").c_str(), 0600), 0);
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un sun{};
    sun.sun_family = AF_UNIX;
    std::string sp = d / "sock";
    ASSERT_LT(sp.size(), sizeof sun.sun_path);
    std::strcpy(sun.sun_path, sp.c_str());
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&sun), sizeof sun), 0);
    close(s);
    bool chr = MakeDevice(d / "chr", S_IFCHR, "/dev/null");
    bool blk = MakeDevice(d / "blk", S_IFBLK, "/dev/loop0");

    auto a = List(d.path());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->m_ok, 1);
    auto m = Entries(a.get());
    EXPECT_EQ(m.count("."), 0u);
    EXPECT_EQ(m.count(".."), 0u);
    EXPECT_EQ(m.count("dangling"), 0u); // its target cannot be taken
    struct Want {
        const char* name;
        uint8_t type;
        uint32_t fmt;
    } want[] = {
        {"plain", 0, S_IFREG},   {"sub", 1, S_IFDIR},  {"tosub", 1, S_IFDIR},
        {"toplain", 0, S_IFREG}, {"pipe", 6, S_IFIFO}, {"sock", 5, S_IFSOCK},
    };
    for (const Want& w : want) {
        ASSERT_EQ(m.count(w.name), 1u) << w.name;
        EXPECT_EQ(m[w.name].second, w.type) << w.name;
        EXPECT_EQ(m[w.name].first & S_IFMT, w.fmt) << w.name;
    }
    // The full status mode, permission and special bits included.
    EXPECT_EQ(m["plain"].first, static_cast<uint32_t>(S_IFREG | 04755));
    EXPECT_EQ(m["sub"].first, static_cast<uint32_t>(S_IFDIR | 0750));
    if (chr) {
        EXPECT_EQ(m["chr"].second, 3);
    }
    if (blk) {
        EXPECT_EQ(m["blk"].second, 2);
    }
    EXPECT_EQ(m.size(), 6u + chr + blk);
}

TEST(FileDir, EmptyDirectoryIsAnEmptySuccess) {
    Fixture d;
    auto a = List(d.path());
    auto* l = AnswerAs<PAnswerFileList>(a.get());
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->m_ok, 1);
    EXPECT_EQ(l->m_files.GetCount(), 0);
}

TEST(FileDir, RootIsListedWithoutDotEntries) {
    auto a = List("/");
    ASSERT_EQ(a->m_ok, 1);
    auto m = Entries(a.get());
    EXPECT_EQ(m.count("."), 0u);
    EXPECT_EQ(m.count(".."), 0u);
    ASSERT_EQ(m.count("tmp"), 1u);
    EXPECT_EQ(m["tmp"].second, 1);
}

TEST(FileDir, RefusalsCarryTheSystemsText) {
    Fixture d;
    Touch(d / "plain");
    struct Case {
        std::string path;
        int err;
    } cases[] = {
        {d / "missing", ENOENT},
        {d / "plain", ENOTDIR},
        {std::string(PATH_MAX, 'a'), ENAMETOOLONG},
        {"/" + std::string(PATH_MAX + 100, 'b'), ENAMETOOLONG},
    };
    for (const Case& c : cases) {
        auto a = List(c.path);
        ASSERT_TRUE(a);
        EXPECT_EQ(AnswerAs<PAnswerFileList>(a.get()), nullptr);
        EXPECT_EQ(a->m_ok, 0);
        EXPECT_EQ(a->m_Win32errNum, 1208);
        EXPECT_EQ(a->m_QVerrNum, 0);
        EXPECT_EQ(ParamOf(*a), strerror(c.err)) << c.path.size();
    }
}

// A directory deep enough that "<path>/<name>" reaches PATH_MAX for a long
// name but not for a short one: the long one is left out, the rest listed.
TEST(FileDir, EntriesWhosePathReachesPathMaxAreLeftOut) {
    Fixture d;
    std::string path = d.path();
    // The directory's path is made exactly PATH_MAX - 201 characters long, so
    // that "<path>/<name>" stays below PATH_MAX for names of up to 199.
    const size_t want = PATH_MAX - 201;
    while (path.size() < want) {
        const size_t left = want - path.size() - 1;
        path += "/" + std::string(left > 255 ? 200 : left, 'd');
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path.size();
    }
    ASSERT_EQ(path.size(), want);
    const size_t room = PATH_MAX - path.size() - 1; // "/" + name must stay below this
    std::string fits(room - 1, 'f');                // full path PATH_MAX - 1 characters
    std::string tooLong(room, 'g');                 // full path PATH_MAX characters
    // The directory is reached relative to its parent: the names are made
    // through a descriptor so that no call needs a path of PATH_MAX.
    int dfd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dfd, 0);
    for (const std::string& n : {fits, tooLong, std::string("short")}) {
        int fd = openat(dfd, n.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0) << n.size();
        close(fd);
    }
    close(dfd);
    auto a = List(path);
    ASSERT_EQ(a->m_ok, 1);
    auto m = Entries(a.get());
    EXPECT_EQ(m.count("short"), 1u);
    EXPECT_EQ(m.count(fits), 1u);
    EXPECT_EQ(m.count(tooLong), 0u);
    EXPECT_EQ(m.size(), 2u);
}

// A list on the wire counts 16 bits: 65,535 entries are listed, one more is
// refused rather than sent with a wrapped count.
TEST(FileDir, MoreEntriesThanAListCanCountAreRefused) {
    Fixture d;
    int dfd = open(d.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dfd, 0);
    for (int i = 0; i < 65536; ++i) {
        char n[16];
        std::snprintf(n, sizeof n, "f%d", i);
        int fd = openat(dfd, n, O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    auto a = List(d.path());
    EXPECT_EQ(a->m_ok, 0);
    EXPECT_EQ(a->m_Win32errNum, 1208);
    EXPECT_EQ(ParamOf(*a), strerror(EOVERFLOW));
    ASSERT_EQ(unlinkat(dfd, "f0", 0), 0);
    close(dfd);
    auto b = List(d.path());
    auto* l = AnswerAs<PAnswerFileList>(b.get());
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->m_files.GetCount(), 65535);
}
