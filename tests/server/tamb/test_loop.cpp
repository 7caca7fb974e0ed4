// The request loop over in-memory streams, with test-only command classes.
// Connection start and login are recognised by their registered class names,
// so the test classes below register under those names.
#include "PCommand.h"
#include "PKGLOGdebug.h"
#include "SessionLogin.h"
#include "TAMBloop.h"
#include "TAMBnetHandler.h"
#include "TAMBserverControl.h"
#include "support/MemStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

typedef std::vector<uint8_t> Bytes;

namespace {

class TInit : public PCommand {
    P_DECLARE_TYPE(TInit)
public:
    PAnswer* Execute() override {
        PAnswer* a = new PAnswer;
        a->m_logging.AddTail("init");
        return a;
    }
};
P_IMPLEMENT_TYPE(TInit, PCommand)
PTransportFactory<TInit> TInit_factory("PCmdInitConnection");

// Login: succeeds when m_good is 1; sets the session record as the real
// login does.
class TLogin : public PCommand {
    P_DECLARE_TYPE(TLogin)
public:
    void Serialize(PTransportStream& s) override { s.Xfer(m_good); }
    PAnswer* Execute() override {
        tambLoginClear();
        PAnswer* a = m_good ? new PAnswer : new PAnswer(86, 0, nullptr);
        if (a->m_ok)
            tambLoginSet("admin");
        return a;
    }
    int32_t m_good = 1;
};
P_IMPLEMENT_TYPE(TLogin, PCommand)
PTransportFactory<TLogin> TLogin_factory("PCmdLogin");

// Any other request: answers "executed"; or throws an answer with m_throwQv,
// fails a check, throws something else, returns an answer that cannot be
// written completely, or logs out.
class TWork : public PCommand {
    P_DECLARE_TYPE(TWork)
public:
    enum { DO_ANSWER, DO_THROW, DO_ASSERT, DO_OTHER, DO_HALFWRITE, DO_LOGOUT };
    void Serialize(PTransportStream& s) override { s.Xfer(m_what).Xfer(m_throwQv); }
    PAnswer* Execute() override;
    int32_t m_what = DO_ANSWER;
    int32_t m_throwQv = 0;
};
P_IMPLEMENT_IDENTIFIED(TWork, PCommand)

class TNoName : public PIdentifiedObject {
    P_DECLARE_TYPE(TNoName)
public:
    void Serialize(PTransportStream&) override {}
};
P_IMPLEMENT_TYPE(TNoName, PIdentifiedObject)

// An answer that carries an object without a transport name: writing it
// fails a check half-way.
class TAnsHold : public PAnswer {
    P_DECLARE_TYPE(TAnsHold)
public:
    void Serialize(PTransportStream& s) override {
        PAnswer::Serialize(s);
        s << static_cast<PIdentifiedObject*>(&m_obj);
    }
    TNoName m_obj;
};
P_IMPLEMENT_IDENTIFIED(TAnsHold, PAnswer)

PAnswer* TWork::Execute() {
    switch (m_what) {
    case DO_THROW:
        throw new PAnswer(0, m_throwQv, "thrown");
    case DO_ASSERT:
        PASSERT("TestUnit", m_what == DO_ANSWER);
        break;
    case DO_OTHER:
        throw std::runtime_error("boom");
    case DO_HALFWRITE:
        return new TAnsHold;
    case DO_LOGOUT:
        TAMBserverControl::pscVTermType = TAMBserverControl::PSC_GRACEFUL;
        break;
    }
    PAnswer* a = new PAnswer;
    a->m_logging.AddTail("executed");
    return a;
}

// A request with a text of any size, and the same request under names that
// are prefixes or extensions of the two served before login.
class TText : public PCommand {
    P_DECLARE_TYPE(TText)
public:
    void Serialize(PTransportStream& s) override { s.Xfer(m_text); }
    PAnswer* Execute() override {
        PAnswer* a = new PAnswer;
        a->m_logging.AddTail("text");
        return a;
    }
    PString m_text;
};
P_IMPLEMENT_IDENTIFIED(TText, PCommand)
PTransportFactory<TText> TText_as1("PCmdInit");
PTransportFactory<TText> TText_as2("PCmdInitConnectionX");
PTransportFactory<TText> TText_as3("PCmdLog");
PTransportFactory<TText> TText_as4("PCmdLoginX");
PTransportFactory<TText> TText_as5("PCmdListUsers");

// The wire form of a TText request registered as `name`.
Bytes TextRequest(const char* name, size_t textLen) {
    std::string b("\x05\x00", 2);
    b += name;
    b += std::string("\x00\x09", 2);
    b += std::string(textLen, 't');
    b += std::string("\x00\x07\x00", 3);
    return Bytes(b.begin(), b.end());
}

TWork* Work(int what, int qv = 0) {
    TWork* w = new TWork;
    w->m_what = what;
    w->m_throwQv = qv;
    return w;
}
TLogin* Login(int good) {
    TLogin* l = new TLogin;
    l->m_good = good;
    return l;
}

// Runs the loop on the given requests and collects the answers.
class Loop : public ::testing::Test {
protected:
    void SetUp() override {
        TAMBserverControl::pscVTermType = 0;
        thrownAnswerBudget = 1;
        tambLoginClear();
        PKGLOGdebug::pldStreamP = &log;
    }
    void TearDown() override { PKGLOGdebug::pldStreamP = nullptr; }

    // Requests are written with the stream writer; raw bytes may be mixed in.
    void Add(PIdentifiedObject* o) {
        MemOutStream w;
        w << o;
        w.FlushOutput();
        input.insert(input.end(), w.bytes.begin(), w.bytes.end());
        delete o;
    }
    void AddRaw(const Bytes& b) { input.insert(input.end(), b.begin(), b.end()); }

    void Run(int failFromWrite = -1) {
        TAMBnetHandler h;
        MemInStream* in = new MemInStream(input, 1); // byte by byte: nothing read ahead
        MemOutStream* out = new MemOutStream;
        out->failFromWrite = failFromWrite;
        h.pnhInStreamP = in;
        h.pnhOutStreamP = out;
        processLoop(&h);
        output = out->bytes;
        unread = in->Remaining();
    }

    // The answers as a client reads them (a reset marker drops a partial one).
    std::vector<PAnswer*> Answers() {
        std::vector<PAnswer*> v;
        MemInStream in(output);
        for (;;) {
            PIdentifiedObject* o = nullptr;
            try {
                in >> o;
            } catch (PTransportException& e) {
                if (e.error == TE_RESET) {
                    resets++;
                    continue;
                }
                break;
            }
            if (o && o->IsKindOf(&PAnswer::fakeTypeInfo))
                v.push_back(static_cast<PAnswer*>(o));
            else
                delete o;
        }
        held.insert(held.end(), v.begin(), v.end());
        return v;
    }
    ~Loop() override {
        for (PAnswer* a : held)
            delete a;
    }
    static std::string Logging(PAnswer* a) {
        return a->m_logging.GetCount() ? (const char*)a->m_logging.GetHead() : "";
    }
    static std::string Param(PAnswer* a) {
        return a->m_errorParam.GetCount() ? (const char*)a->m_errorParam.GetHead() : "";
    }

    PKGLOGdebug keep;
    std::ostringstream log;
    Bytes input, output;
    size_t unread = 0;
    int resets = 0;
    std::vector<PAnswer*> held;
};

} // namespace

TEST_F(Loop, LoginGate) {
    Add(Work(TWork::DO_ANSWER)); // before any login: refused
    Add(new TInit);              // served
    Add(Login(0));               // failed login: gate stays closed
    Add(Work(TWork::DO_ANSWER));
    Add(Login(1));
    Add(Work(TWork::DO_ANSWER)); // now executed
    Run();
    auto a = Answers();
    ASSERT_EQ(a.size(), 6u);
    EXPECT_EQ(a[0]->m_ok, 0);
    EXPECT_EQ(a[0]->m_Win32errNum, 1245);
    EXPECT_EQ(Param(a[0]), "Login required");
    EXPECT_EQ(Logging(a[1]), "init");
    EXPECT_EQ(a[2]->m_Win32errNum, 86);
    EXPECT_EQ(a[3]->m_Win32errNum, 1245);
    EXPECT_EQ(a[4]->m_ok, 1);
    EXPECT_EQ(Logging(a[5]), "executed");
    // The client closed the connection: end of data, abrupt end.
    EXPECT_EQ(TAMBserverControl::pscVTermType, 1);
    EXPECT_NE(log.str().find("Setting standard network streams\nStarting run loop...\n"), std::string::npos);
    EXPECT_NE(log.str().find("TRANSPORT EXCEPTION: 5/0\n"), std::string::npos);
}

TEST_F(Loop, LoginGateMatchesWholeClassNames) {
    // Names that begin like, or extend, the two served before login are
    // refused like any other request.
    const char* names[] = {"PCmdInit", "PCmdInitConnectionX", "PCmdLog", "PCmdLoginX", "PCmdListUsers"};
    for (const char* n : names)
        AddRaw(TextRequest(n, 3));
    Run();
    auto a = Answers();
    ASSERT_EQ(a.size(), 5u);
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i]->m_Win32errNum, 1245) << names[i];
        EXPECT_EQ(Logging(a[i]), "") << names[i];
    }
}

TEST_F(Loop, LargeRequestBeforeLoginIsRefusedByTheReader) {
    // 64 KiB is the most a request may take before login; the same request
    // is read after a login.
    Add(new TInit);
    AddRaw(TextRequest("PCmdLoginX", 70000));
    Run();
    auto a = Answers();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(Logging(a[0]), "init");
    EXPECT_NE(log.str().find("TRANSPORT EXCEPTION: 9/0\n"), std::string::npos) << log.str();
    EXPECT_EQ(TAMBserverControl::pscVTermType, 1);
    EXPECT_GT(unread, 0u);

    TAMBserverControl::pscVTermType = 0;
    input.clear();
    log.str("");
    Add(Login(1));
    AddRaw(TextRequest("PCmdLoginX", 70000));
    Run();
    auto b = Answers();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(Logging(b[1]), "text");
}

TEST_F(Loop, NonCommandsAndNullAreAnsweredWithAnError) {
    tambLoginSet("admin");
    Add(new PAnswer);
    Add(nullptr);
    Add(Work(TWork::DO_ANSWER));
    Run();
    auto a = Answers();
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0]->m_ok, 0);
    EXPECT_EQ(a[0]->m_Win32errNum, 87);
    EXPECT_EQ(Param(a[0]), "Not a command");
    EXPECT_EQ(a[1]->m_Win32errNum, 87);
    EXPECT_EQ(Logging(a[2]), "executed");
}

TEST_F(Loop, ThrownAnswerBudget) {
    tambLoginSet("admin");
    Add(Work(TWork::DO_THROW, 5));
    Add(Work(TWork::DO_ANSWER));
    Add(Work(TWork::DO_THROW, 6));
    Add(Work(TWork::DO_ANSWER)); // never read
    Run();
    auto a = Answers();
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0]->m_QVerrNum, 5);
    EXPECT_EQ(Param(a[0]), "thrown");
    EXPECT_EQ(Logging(a[1]), "executed");
    EXPECT_EQ(a[2]->m_QVerrNum, 6);
    EXPECT_EQ(TAMBserverControl::pscVTermType, 1);
    EXPECT_GT(unread, 0u);
    EXPECT_NE(log.str().find("Caught a PAnswer:  m_ok=0 Win32errNum=0 QVerrNum=5\n"), std::string::npos);
}

TEST_F(Loop, NotRunningEndsTheSessionAtOnce) {
    tambLoginSet("admin");
    Add(Work(TWork::DO_THROW, 0xE00E));
    Add(Work(TWork::DO_ANSWER));
    Run();
    // Hand-written reply of a thrown (0, 0xE00E, "thrown") answer as the first object.
    Bytes expect = {0x05, 0x00, 'P', 'A', 'n', 's', 'w',  'e',  'r',  0x00, 0x03, 0,    0,    0,
                    0,    0x03, 0,   0,   0,   0,   0x03, 0,    0,    0xE0, 0x0E, 0x0A, 0x00, 0x01,
                    't',  'h',  'r', 'o', 'w', 'n', 0x00, 0x0A, 0x00, 0x00, 0x07, 0x00};
    EXPECT_EQ(output, expect);
    EXPECT_EQ(TAMBserverControl::pscVTermType, 1);
    EXPECT_GT(unread, 0u);
}

TEST_F(Loop, FailedCheckInAnExecutor) {
    tambLoginSet("admin");
    Add(Work(TWork::DO_ASSERT));
    Add(Work(TWork::DO_ANSWER));
    Run();
    auto a = Answers();
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0]->m_ok, 0);
    EXPECT_EQ(a[0]->m_Win32errNum, 1208);
    ASSERT_EQ(a[0]->m_errorParam.GetCount(), 1);
    EXPECT_EQ(Param(a[0]).rfind("Server Assert failed: m_what == DO_ANSWER, file TestUnit, line ", 0), 0u);
    EXPECT_EQ(Logging(a[1]), "executed");
}

TEST_F(Loop, HalfWrittenAnswerIsResetAndTheCheckAnswerFollows) {
    tambLoginSet("admin");
    Add(Work(TWork::DO_HALFWRITE));
    Add(Work(TWork::DO_ANSWER));
    Run();
    // The abandoned answer up to its last tag, which became the reset marker.
    Bytes head = {0x05, 0x00, 'T', 'A', 'n', 's', 'H',  'o', 'l', 'd', 0x00, 0x03, 0, 0, 0,
                  1,    0x03, 0,   0,   0,   0,   0x03, 0,   0,   0,   0,    0x0A, 0, 0, 0x0F};
    ASSERT_GE(output.size(), head.size());
    EXPECT_EQ(Bytes(output.begin(), output.begin() + head.size()), head);
    auto a = Answers();
    EXPECT_EQ(resets, 1);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0]->m_Win32errNum, 1208);
    EXPECT_EQ(Param(a[0]).rfind("Server Assert failed: className != NULL, file obstream, line ", 0), 0u);
    EXPECT_EQ(Logging(a[1]), "executed");
}

TEST_F(Loop, LogoutEndsGracefully) {
    tambLoginSet("admin");
    Add(Work(TWork::DO_LOGOUT));
    Add(Work(TWork::DO_ANSWER));
    Run();
    auto a = Answers();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0]->m_ok, 1);
    EXPECT_EQ(TAMBserverControl::pscVTermType, 2);
    EXPECT_GT(unread, 0u);
}

TEST_F(Loop, TransportFaultsAndOtherExceptions) {
    tambLoginSet("admin");
    AddRaw({0x0F}); // a stray reset marker: logged, nothing sent
    Add(Work(TWork::DO_ANSWER));
    Add(Work(TWork::DO_OTHER));
    Add(Work(TWork::DO_ANSWER));
    Run();
    auto a = Answers();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(Logging(a[0]), "executed");
    EXPECT_NE(log.str().find("TRANSPORT EXCEPTION: 8/0\n"), std::string::npos);
    EXPECT_NE(log.str().find("Caught an unexpected exception\n"), std::string::npos);
    EXPECT_EQ(TAMBserverControl::pscVTermType, 1);

    // Garbage text ends the session.
    input.clear();
    SetUp();
    AddRaw({'G', 'E', 'T', ' ', '/', '\r', '\n', 0x00});
    Run();
    EXPECT_TRUE(output.empty());
    EXPECT_NE(log.str().find("TRANSPORT EXCEPTION: 7/0\n"), std::string::npos);
    EXPECT_EQ(TAMBserverControl::pscVTermType, 1);
}

TEST_F(Loop, WriteFailuresEndTheSession) {
    tambLoginSet("admin");
    Add(Work(TWork::DO_ANSWER));
    Add(Work(TWork::DO_ANSWER));
    Run(0); // the first write fails
    EXPECT_NE(log.str().find("TRANSPORT STREAM EXCEPTION: 32\n"), std::string::npos);
    EXPECT_EQ(TAMBserverControl::pscVTermType, 1);

    // A failure while the thrown answer is sent ends it as well.
    input.clear();
    SetUp();
    tambLoginSet("admin");
    Add(Work(TWork::DO_THROW, 3));
    Add(Work(TWork::DO_ANSWER));
    Run(0);
    EXPECT_EQ(TAMBserverControl::pscVTermType, 1);
    EXPECT_GT(unread, 0u);
}

TEST_F(Loop, BlockedReaderAnswersWithChecksThenEnds) {
    tambLoginSet("admin");
    // A string item where a request is expected: not fatal, but the reader
    // then waits for the string's text; the next reads fail a check.
    AddRaw({0x09});
    Add(Work(TWork::DO_ANSWER));
    Run();
    auto a = Answers();
    EXPECT_NE(log.str().find("TRANSPORT EXCEPTION: 1/0\n"), std::string::npos);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0]->m_Win32errNum, 1208);
    EXPECT_EQ(Param(a[0]).rfind("Server Assert failed: nextItemType == NI_Tag", 0), 0u);
    EXPECT_EQ(TAMBserverControl::pscVTermType, 1);
}

TEST(LoopOperator, ReadsOnlyCommands) {
    MemOutStream w;
    PAnswer a;
    TWork c;
    w << static_cast<PIdentifiedObject*>(&a) << static_cast<PIdentifiedObject*>(&c);
    MemInStream in(w.bytes);
    PCommand* cmd = nullptr;
    in >> cmd;
    EXPECT_EQ(cmd, nullptr);
    in >> cmd;
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(cmd->GetFakeTypeInfo(), &TWork::fakeTypeInfo);
    delete cmd;
}

TEST(ServerControl, SignalHandler) {
    TAMBserverControl::pscVTermType = 0;
    TAMBserverControl::pscSigHandler(10);
    EXPECT_EQ(TAMBserverControl::pscVTermType, 0);
    for (int sig : {2, 3, 15}) {
        TAMBserverControl::pscVTermType = 0;
        TAMBserverControl::pscSigHandler(sig);
        EXPECT_EQ(TAMBserverControl::pscVTermType, 1);
    }
    PKGLOGdebug keep;
    std::ostringstream log;
    PKGLOGdebug::pldStreamP = &log;
    TAMBserverControl::pscSigHandler(15);
    PKGLOGdebug::pldStreamP = nullptr;
    EXPECT_TRUE(log.str().find("]SIGNAL 15\n") != std::string::npos) << log.str();
    TAMBserverControl::pscVTermType = 0;
}

TEST(NetHandlerStub, Options) {
    TAMBnetHandler h;
    EXPECT_EQ(h.pnhUseTPIP, 1);
    EXPECT_EQ(h.pnhServiceName, nullptr);
    EXPECT_EQ(h.pnhOption(nullptr), 1);
    EXPECT_EQ(h.pnhOption("tpip=[zol]svc"), 1);
    EXPECT_STREQ(h.pnhServiceName, "[zol]svc");
    EXPECT_EQ(h.pnhOption("tpip="), 1);
    EXPECT_STREQ(h.pnhServiceName, "");
    EXPECT_EQ(h.pnhOption("notpipX"), 1);
    EXPECT_EQ(h.pnhUseTPIP, 0);
    EXPECT_EQ(h.pnhOption("bogus"), 0);
    EXPECT_EQ(h.pnhOption("notpi"), 0);
    // Set-up fails here whatever the handler reports: the default kind finds
    // no controlling process (standard input is empty for the call), "inet"
    // no socket.
    int savedIn = dup(0);
    int devNull = open("/dev/null", O_RDONLY);
    ASSERT_GE(savedIn, 0);
    ASSERT_GE(devNull, 0);
    dup2(devNull, 0);
    close(devNull);
    EXPECT_EQ(h.pnhStartupSet(nullptr), 0);
    EXPECT_EQ(h.pnhStartupSet("inet"), 0);
    dup2(savedIn, 0);
    close(savedIn);
}
