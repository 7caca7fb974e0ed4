// The fake agent as its own process with an object store loaded from a seed
// file, over real TCP: the server's agent connection and a second, raw
// connection at the same time share the one store.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "AgentComm.h"
#include "DovTree.h"
#include "agenttestenv.h"
#include "lclogin.h"
#include "lngxdr.h"

namespace {

// A plain (unscrambled) agent client on its own socket.
class RawClient {
public:
    ~RawClient() {
        if (fd_ >= 0)
            close(fd_);
    }
    // Call it once per object, before Login or Command: fd_ is overwritten here. A failed connect
    // leaves the socket in fd_, and the destructor closes it.
    bool Connect(uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        if (fd_ < 0)
            return false;
        timeval tv{5, 0}; // never wait without bound
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
        return connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    }
    // Frames the payload with a 24-byte text header: the 8-byte tag, the length as 8 hex digits,
    // then two 4-digit zero fields. A 300-byte payload gets "PKGP01000000012c00000000". Receive
    // expects the same tag and length fields in replies.
    bool Send(const std::string& payload) {
        // One byte more than the header, for the terminator snprintf writes; the string built
        // below takes only the first 24.
        char h[25];
        std::snprintf(h, sizeof h, "PKGP0100%08lx%04x%04x", static_cast<unsigned long>(payload.size()), 0u,
                      0u);
        std::string m = std::string(h, 24) + payload;
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would end the whole test process. A partial send counts as failure.
        return send(fd_, m.data(), m.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(m.size());
    }
    bool Receive(std::string* payload) {
        char h[25] = {0};
        if (!ReadAll(h, 24) || std::memcmp(h, "PKGP0100", 8) != 0)
            return false;
        // The length digits run straight into the next header field, so they are copied out and
        // terminated first; strtoul on the header itself would read on into those digits.
        char len[9] = {0};
        std::memcpy(len, h + 8, 8);
        unsigned long n = std::strtoul(len, nullptr, 16);
        // Checked before the assign, so that a garbled length can't cause a huge allocation.
        if (n > 1024 * 1024)
            return false;
        payload->assign(n, '\0');
        return n == 0 || ReadAll(&(*payload)[0], n);
    }
    // Sends the struct's raw bytes, so both ends must agree on its layout. True means only that
    // some well-framed reply came; its content isn't examined.
    bool Login() {
        LC_CLIENT_ID id{};
        std::snprintf(id.program, sizeof id.program, "velang");
        std::snprintf(id.admin, sizeof id.admin, "second");
        std::string reply;
        return Send(std::string(reinterpret_cast<char*>(&id), sizeof id)) && Receive(&reply);
    }
    // Sends one command and gives the reply's status (-1 when none came).
    int Command(int op, const char* cls, int target, const char* obj, const char* text,
                const std::vector<std::pair<const char*, const char*>>& props) {
        CLI_CMD c{};
        c.op = op;
        c.target = target;
        std::snprintf(c.className, sizeof c.className, "%s", cls);
        char* objs[1] = {const_cast<char*>(obj)};
        c.nObjs = 1;
        c.objs = objs;
        // Sized once up front, because c.props points into this vector until the command is
        // packed.
        std::vector<CLI_PROP> ps(props.size());
        for (size_t i = 0; i < props.size(); ++i) {
            std::snprintf(ps[i].name, sizeof ps[i].name, "%s", props[i].first);
            ps[i].value = const_cast<char*>(props[i].second);
        }
        c.nProps = static_cast<uint32_t>(ps.size());
        c.props = ps.empty() ? nullptr : ps.data();
        c.text = const_cast<char*>(text);
        c.interp = const_cast<char*>("velang");
        c.user = const_cast<char*>("second");
        CLI_CMD* cmds[1] = {&c};
        CLI_PARSE_TREE tree{1, cmds};
        std::vector<char> buf(8000);
        // Goes in as the buffer's capacity and is used afterwards as the number of bytes packed.
        int len = static_cast<int>(buf.size());
        if (lng_CPTPack(buf.data(), &len, &tree) != 0 ||
            !Send(std::string(buf.data(), static_cast<size_t>(len))))
            return -1;
        std::string reply;
        if (!Receive(&reply))
            return -1;
        int pos = 0, status = -1, blen = static_cast<int>(reply.size());
        // The unpacker gets the address of this pointer and the result goes to free(), so the
        // bytes must live in malloc memory. An empty reply still asks for one byte.
        char* b = static_cast<char*>(std::malloc(reply.size() ? reply.size() : 1));
        std::memcpy(b, reply.data(), reply.size());
        CMD_STAT st{};
        Q_INFO qi{};
        int rc = lng_StatUnpack(&pos, &b, &blen, &st, &status, &qi);
        // Freeing walks from its own position 0 and runs even after a failed unpack, which is why
        // st and qi start zeroed.
        int fpos = 0;
        lng_StatFree(&fpos, nullptr, nullptr, &st, nullptr, &qi);
        std::free(b);
        // A reply that can't be unpacked gives -1, just like no reply at all.
        return rc == 0 ? status : -1;
    }

private:
    // TCP may deliver a message in pieces, so this loops until n bytes are in: a 24-byte header
    // may come as 10 and then 14. A closed connection (0) and an error or the 5-second timeout
    // (-1) both give false.
    bool ReadAll(char* p, size_t n) {
        while (n) {
            ssize_t r = recv(fd_, p, n, 0);
            if (r <= 0)
                return false;
            p += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    }
    // -1 marks "no socket", since 0 is a valid descriptor.
    int fd_ = -1;
};

// A file that can't be opened reads as an empty string, so the caller's comparison fails instead
// of anything being thrown.
std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(FakeAgentProcess, SeededStoreServesSeveralConnections) {
    ASSERT_TRUE(EnterPrivateNet());
    std::string home = MakeVeskHome(true);
    ASSERT_EQ(cypher_Init(0), 0);
    comm_SetTimeout(0, 5, 5);
    std::string seed = home + "/agent.seed", ready = home + "/ready";
    {
        // The inner scope closes the stream, so the seed is completely on disk before the child is
        // started.
        std::ofstream s(seed);
        // The same name is seeded in two places: the "su " query below reads the database entry,
        // and the one with target 2 reads the native entry with id 501.
        s << "object database USER joe\n"
             "  value FULL_NAME \"Joe Bloggs\"\n"
             "  value AUDIT_MODE FAILURE LOGINFAIL\n"
             "end\n"
             "object native USER joe\n"
             "  value id 501\n"
             "end\n";
    }
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(FAKE_AGENT_EXE, FAKE_AGENT_EXE, "--seed", seed.c_str(), "--ready", ready.c_str(),
              static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit keeps the forked copy from running the test program's
        // exit handlers or flushing its inherited buffers.
        _exit(127);
    }
    ChildGuard peer(pid);
    // Waits at most 100 x 50 ms, about 5 seconds. If the file never appears the loop just ends,
    // and the check of its content reports it.
    for (int i = 0; i < 100 && access(ready.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Slurp(ready), "8891\n");

    TheAgentComm.m_connected = 0;
    PAnswer* a = TheAgentComm.Connect("admin", "");
    EXPECT_EQ(a, nullptr);
    delete a;
    {
        DovTree t(0, 1, "su ", "USER", 1, 50);
        t.AddObj("joe");
        EXPECT_EQ(t.Transact(), nullptr);
        // ASSERT rather than EXPECT, because the next line indexes the first entry.
        ASSERT_EQ(t.m_qinfo.size, 1u);
        EXPECT_STREQ(t.m_qinfo.pEnt[0].pOName, "joe");
    }
    // While the server's connection stays open, a second one is served.
    RawClient second;
    ASSERT_TRUE(second.Connect(8891));
    ASSERT_TRUE(second.Login());
    EXPECT_EQ(second.Command(8, "GROUP", 1, "staff", "newgrp staff", {{"FULL_NAME", "Staff"}}), 0);
    // The same name again: the store already holds the group, so the status is 10030 instead of 0.
    EXPECT_EQ(second.Command(8, "GROUP", 1, "staff", "newgrp staff", {}), 10030);
    // Four more connections create objects at the same time; each is served
    // and every creation lands once in the one store.
    {
        std::vector<std::thread> ts;
        // Sized before the threads start, and each thread touches only its own element, so no lock
        // is needed. The totals are read only after every join.
        std::vector<int> failed(4, 0);
        for (int k = 0; k < 4; ++k)
            ts.emplace_back([k, &failed] {
                RawClient c;
                if (!c.Connect(8891) || !c.Login()) {
                    // Can't be mistaken for a count of failed commands, which is at most 20.
                    failed[static_cast<size_t>(k)] = 100;
                    return;
                }
                for (int i = 0; i < 20; ++i) {
                    // The thread number keeps names distinct across connections, from h0_0 to
                    // h3_19; a shared name would be refused as a duplicate.
                    std::string name = "h" + std::to_string(k) + "_" + std::to_string(i);
                    if (c.Command(8, "HOST", 1, name.c_str(), ("newres " + name).c_str(),
                                  {{"COMMENT", "x"}}) != 0)
                        ++failed[static_cast<size_t>(k)];
                }
            });
        for (std::thread& t : ts)
            t.join();
        EXPECT_EQ(failed, std::vector<int>(4, 0));
        // Counts the hosts over the server's own connection: 4 threads x 20 creations = 80, so a
        // lost or doubled entry shows up.
        DovTree t(0, 0x20, "f HOST", "HOST", 1, 50);
        t.AddObj("*");
        EXPECT_EQ(t.Transact(), nullptr);
        EXPECT_EQ(t.m_qinfo.size, 80u);
    }
    {
        // ... and its change is what the first connection reads.
        DovTree t(0, 1, "sg ", "GROUP", 1, 50);
        t.AddObj("staff");
        EXPECT_EQ(t.Transact(), nullptr);
        ASSERT_EQ(t.m_qinfo.size, 1u);
        EXPECT_STREQ(t.m_qinfo.pEnt[0].pOName, "staff");
        DovTree n(0, 1, "su", "USER", 1, 50);
        n.m_cmd.target = 2;
        n.AddObj("joe");
        EXPECT_EQ(n.Transact(), nullptr);
        ASSERT_EQ(n.m_qinfo.size, 1u);
        ASSERT_EQ(n.m_qinfo.pEnt[0].nProps, 1u);
        EXPECT_EQ(*static_cast<int32_t*>(n.m_qinfo.pEnt[0].pProps[0].pPVList[0]), 501);
    }
    // Stop yields a wait status, not an exit code. The agent must end by itself with 0; death by a
    // signal fails the check.
    int st = peer.Stop();
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    // The timeouts and the environment variable are process-wide, so they are put back for the
    // tests that run after this one.
    comm_SetTimeout(0, 0, 0);
    RemoveDir(home);
    unsetenv("__VESK__");
    veskini_ResetForTests(nullptr, nullptr);
}

// A value that can't be converted must stop the agent at startup with exit code 2 and a message
// naming the file, the line and the value.
TEST(FakeAgentProcess, BadSeedFileRefused) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/fakeseed_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string seed = std::string(dir) + "/seed";
    {
        std::ofstream s(seed);
        s << "object 1 USER x\n  value UACC EVERYTHING\nend\n";
    }
    std::string cmd = std::string(FAKE_AGENT_EXE) + " --port 0 --seed " + seed + " 2>" + dir + "/err";
    int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 2);
    // The bad value stands on the seed's second line, hence "seed:2". Searching for a substring
    // leaves out the random directory name before it.
    EXPECT_NE(Slurp(std::string(dir) + "/err").find("seed:2: value that does not convert: UACC=EVERYTHING"),
              std::string::npos);
    RemoveDir(dir);
}
