// End to end: tamb started as by the internet super-server in plain mode,
// with a host account through the NSS wrapper and the fake agent (with its
// object store) on the agent's port in a private network namespace. The
// client logs in and runs the generic object requests, an access-list entry
// and a category over the real session; the store is checked after each.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "AgentComm.h"
#include "MemStream.h"
#include "NssFixture.h"
#include "agenttestenv.h"
#include "catacl.h"
#include "catlists.h"
#include "catresourceclasses.h"
#include "catresourcerequests.h"
#include "catsession.h"
#include "catsettings.h"
#include "fakeagent.h"
#include "fakestore.h"
#include "server/pkg_net/nettestutil.h"
#include "support/LoopbackPair.h"
#include "support/TambChild.h"

namespace {

// Reads the server's answers from the client's socket.
class SocketInStream : public PTransportStream {
public:
    explicit SocketInStream(int fd) : PTransportStream(1), fd_(fd) {}
    int Read(unsigned char* buf, int n) override {
        if (!nettest::waitReadable(fd_, 10000))
            return 0;
        ssize_t r = recv(fd_, buf, static_cast<size_t>(n), 0);
        return r > 0 ? static_cast<int>(r) : 0;
    }
    int Write(unsigned char*, int) override { return 0; }

private:
    int fd_;
};

class Client {
public:
    explicit Client(int fd) : fd_(fd), in_(fd) {}
    // Sends one request and reads its answer (null when none came).
    PAnswer* Ask(PCommand* cmd) {
        MemOutStream out;
        out << static_cast<PIdentifiedObject*>(cmd);
        delete cmd;
        if (!nettest::writeAll(fd_, out.bytes.data(), out.bytes.size()))
            return nullptr;
        PIdentifiedObject* o = nullptr;
        try {
            in_ >> o;
        } catch (PTransportException&) {
            return nullptr;
        }
        if (!o || !o->IsKindOf(&PAnswer::fakeTypeInfo)) {
            delete o;
            return nullptr;
        }
        return static_cast<PAnswer*>(o);
    }

private:
    int fd_;
    SocketInStream in_;
};

template <class T> T* Cmd() {
    return new T;
}

PTxObject* ObjectOf(PAnswer* a) {
    if (!a || !CatSameClass(*a, PAnswerResource::fakeTypeInfo))
        return nullptr;
    return static_cast<PAnswerResource*>(a)->m_pObject;
}

PTxUserDefined* Thing(const char* comment) {
    PTxUserDefined* t = new PTxUserDefined;
    t->m_className = "MYCLASS";
    t->m_objectName = "thing";
    t->m_basic.m_comment = comment;
    return t;
}

// Starts tamb on the server end of a loopback connection; the client's end.
int StartTamb(nettest::Child& child, const std::string& logBase) {
    int served = -1, client = -1;
    if (!LoopbackTcpPair(served, client))
        return -1;
    fcntl(client, F_SETFD, FD_CLOEXEC);
    const std::string path = TambPath();
    child.start([=]() {
        // The server keeps its client endpoint for the whole process and exits
        // without releasing it: in a sanitizer build that must not count as a
        // leak, or the graceful exit status would be lost.
        std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
        setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
        dup2(served, 0);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        std::vector<std::string> args = {path, "-S", "inet", "-n", "notpip", "-D", "=22-23", "-L", logBase};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        return 127;
    });
    close(served);
    return client;
}

std::vector<std::string> Names(PAnswer* a) {
    std::vector<std::string> v;
    if (!a || !CatSameClass(*a, PAnswerStringList::fakeTypeInfo))
        return v;
    const PStringList& l = static_cast<PAnswerStringList*>(a)->m_strings;
    for (POSITION pos = l.GetHeadPosition(); pos;)
        v.push_back(l.GetNext(pos).c_str());
    return v;
}

} // namespace

TEST(RequestsOverASession, LoginThenTheGenericRequestsChangeTheStore) {
    if (!NssActive())
        GTEST_SKIP() << "the NSS wrapper is not available";
    ASSERT_TRUE(EnterPrivateNet()) << "network namespaces are needed for the agent's fixed port";
    const std::string home = MakeVeskHome();
    ASSERT_FALSE(home.empty());
    FakeStore store;
    store.Put(FakeStore::kDatabase,
              FakeEntry{"USER", true, "alice", {FakeProp::Str("COMMENT", {"administrator"})}});
    FakeAgent agent;
    agent.SetStore(&store);
    ASSERT_TRUE(agent.Start(8891));

    nettest::Child child;
    const int fd = StartTamb(child, home + "/tamb.log");
    ASSERT_GE(fd, 0);
    Client c(fd);

    // Before the login every other request is refused, and nothing reaches the agent.
    {
        PCmdListResources* l = Cmd<PCmdListResources>();
        l->m_className = "MYCLASS";
        std::unique_ptr<PAnswer> a(c.Ask(l));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->m_ok, 0);
    }
    {
        PCmdLogin* login = Cmd<PCmdLogin>();
        login->m_userName = "alice";
        login->m_password = "alice-pw";
        std::unique_ptr<PAnswer> a(c.Ask(login));
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(a->m_ok, 1) << a->m_QVerrNum << " " << a->m_Win32errNum;
    }
    // Create.
    {
        PCmdChangeResource* ch = Cmd<PCmdChangeResource>();
        ch->m_pNew = Thing("c1");
        std::unique_ptr<PAnswer> a(c.Ask(ch));
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(a->m_ok, 1) << a->m_QVerrNum;
        PTxObject* o = ObjectOf(a.get());
        ASSERT_NE(o, nullptr);
        EXPECT_TRUE(CatSameClass(*o, PTxUserDefined::fakeTypeInfo));
        EXPECT_STREQ(static_cast<PTxUserDefined*>(o)->m_basic.m_comment.c_str(), "c1");
        EXPECT_EQ(store.Texts(FakeStore::kDatabase, "MYCLASS", "thing", "COMMENT"),
                  (std::vector<std::string>{"c1"}));
    }
    // List and read.
    {
        PCmdListResources* l = Cmd<PCmdListResources>();
        l->m_className = "MYCLASS";
        std::unique_ptr<PAnswer> a(c.Ask(l));
        EXPECT_EQ(Names(a.get()), (std::vector<std::string>{"thing"}));
    }
    PTxObject* read = nullptr;
    {
        PCmdGetResource* g = Cmd<PCmdGetResource>();
        g->m_className = "MYCLASS";
        g->m_objectName = "thing";
        std::unique_ptr<PAnswer> a(c.Ask(g));
        ASSERT_NE(ObjectOf(a.get()), nullptr);
        read = ObjectOf(a.get())->Clone();
    }
    // Change with the copy just read, then a change with the stale copy.
    {
        PCmdChangeResource* ch = Cmd<PCmdChangeResource>();
        ch->m_pOld = read->Clone();
        ch->m_pNew = Thing("c2");
        std::unique_ptr<PAnswer> a(c.Ask(ch));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->m_ok, 1) << a->m_QVerrNum;
        EXPECT_EQ(store.Texts(FakeStore::kDatabase, "MYCLASS", "thing", "COMMENT"),
                  (std::vector<std::string>{"c2"}));
    }
    {
        PCmdChangeResource* ch = Cmd<PCmdChangeResource>();
        ch->m_pOld = read;
        ch->m_pNew = Thing("c3");
        std::unique_ptr<PAnswer> a(c.Ask(ch));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->m_QVerrNum, E_DBCHANGED);
        EXPECT_EQ(store.Texts(FakeStore::kDatabase, "MYCLASS", "thing", "COMMENT"),
                  (std::vector<std::string>{"c2"}));
    }
    // An access-list entry and a category.
    {
        PCmdChangeACL* acl = Cmd<PCmdChangeACL>();
        acl->m_className = "MYCLASS";
        acl->m_objectName = "thing";
        PRegACL* e = new PRegACL;
        e->m_accessor.m_type = PAccessor::ug_USER;
        e->m_accessor.m_name = "alice";
        e->m_access = 0x81;
        acl->m_entry = e;
        std::unique_ptr<PAnswer> a(c.Ask(acl));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->m_ok, 1);
        EXPECT_EQ(store.Texts(FakeStore::kDatabase, "MYCLASS", "thing", "ACL"),
                  (std::vector<std::string>{"USER:alice:129"}));
    }
    {
        PCmdAddCategory* cat = Cmd<PCmdAddCategory>();
        cat->m_className = "MYCLASS";
        cat->m_objectName = "thing";
        cat->m_category = "FIN";
        std::unique_ptr<PAnswer> a(c.Ask(cat));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->m_ok, 1);
        EXPECT_EQ(store.Texts(FakeStore::kDatabase, "MYCLASS", "thing", "CATEGORY"),
                  (std::vector<std::string>{"FIN"}));
    }
    // Delete, then the read answers the agent's "nothing found".
    {
        PCmdDeleteResource* d = Cmd<PCmdDeleteResource>();
        d->m_className = "MYCLASS";
        d->m_objectName = "thing";
        std::unique_ptr<PAnswer> a(c.Ask(d));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->m_ok, 1);
        EXPECT_EQ(store.Get(FakeStore::kDatabase, "MYCLASS", "thing"), nullptr);
    }
    {
        PCmdGetResource* g = Cmd<PCmdGetResource>();
        g->m_className = "MYCLASS";
        g->m_objectName = "thing";
        std::unique_ptr<PAnswer> a(c.Ask(g));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->m_QVerrNum, FakeStore::kNotFound);
    }
    {
        std::unique_ptr<PAnswer> a(c.Ask(Cmd<PCmdLogout>()));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->m_ok, 1);
    }
    close(fd);
    std::string report;
    int status = -1;
    ASSERT_TRUE(child.finish(10000, &report, &status));
    EXPECT_EQ(status, 0);
    agent.Stop();
    RemoveDir(home);
}

int main(int argc, char** argv) {
    NssReexec(argc, argv, {{"alice", 1000, NssHash("$6$", "alice-pw")}});
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
