// The agent connection over the in-process link: the same transaction code as
// over TCP, with the fake agent answering directly.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "AgentComm.h"
#include "DovTree.h"
#include "PKGLOGdebug.h"
#include "fakeagentlink.h"

namespace {

// TheAgentComm is global, so each test clears its connected flag before and after; a login left
// over from one test would otherwise carry into the next. agent_ stands before link_ because link_
// takes its address: members are built in this order and destroyed in reverse, so the agent
// outlives the link that points at it.
class InProcess : public ::testing::Test {
protected:
    void SetUp() override { TheAgentComm.m_connected = 0; }
    void TearDown() override { TheAgentComm.m_connected = 0; }
    // Returns null on success, otherwise a PAnswer that the test has to delete.
    PAnswer* Connect() { return TheAgentComm.Connect("admin", ""); }
    FakeAgent agent_;
    ScopedFakeAgentLink link_{&agent_};
};

// Builds n entries named g0, g1 and so on, with comments c0, c1 to match, so that a test can tell
// from a name whether the order was kept. OneGroup(10, 3) asks for ten entries at three per chunk,
// which takes four chunks, the last with one entry.
FakeReply OneGroup(int n, int perChunk) {
    FakeReply r;
    r.entriesPerChunk = perChunk;
    for (int i = 0; i < n; ++i) {
        FakeEntry e;
        e.cls = "GROUP";
        e.name = "g" + std::to_string(i);
        e.props.push_back(FakeProp::Str("COMMENT", {"c" + std::to_string(i)}));
        r.entries.push_back(e);
    }
    return r;
}

} // namespace

TEST_F(InProcess, LoginAndShow) {
    agent_.SetLogin(FakeAgent::kVersion, "9.1");
    // The star is needed because the command arrives with two blanks, as "sg  staff": one ends the
    // tree's prefix and the other comes before the object name.
    agent_.AddRule("sg *staff", OneGroup(1, 0));
    ASSERT_EQ(Connect(), nullptr);
    EXPECT_STREQ(TheAgentComm.m_target.agentVersion, "9.1");
    ASSERT_EQ(agent_.Logins().size(), 1u);
    EXPECT_STREQ(agent_.Logins()[0].id.admin, "admin");
    EXPECT_EQ(agent_.Logins()[0].length, 1036u);

    DovTree t(0, 1, "sg ", "GROUP", 1, 50);
    t.AddObj("staff");
    ASSERT_EQ(t.Transact(), nullptr);
    // ASSERT rather than EXPECT, because pEnt[0] is read next and an empty result has no such
    // element.
    ASSERT_EQ(t.m_qinfo.size, 1u);
    EXPECT_STREQ(t.m_qinfo.pEnt[0].pOName, "g0");
    ASSERT_EQ(agent_.Commands().size(), 1u);
    EXPECT_EQ(agent_.Commands()[0].text, "sg  staff");
    EXPECT_EQ(agent_.Commands()[0].user, "admin");
}

TEST_F(InProcess, RepliesInSeveralChunks) {
    agent_.SetDefault(OneGroup(10, 3));
    ASSERT_EQ(Connect(), nullptr);
    DovTree t(0, 0x20, "f GROUP", "GROUP", 1, 50);
    t.AddObj("*");
    ASSERT_EQ(t.Transact(), nullptr);
    ASSERT_EQ(t.m_qinfo.size, 10u);
    // g9 is the one entry of the last chunk. Finding it at index 9 shows that entries are appended
    // across chunks in the order they were sent.
    EXPECT_STREQ(t.m_qinfo.pEnt[9].pOName, "g9");
}

TEST_F(InProcess, RefusedLoginAndBrokenReplies) {
    agent_.SetLogin(FakeAgent::kRefuse);
    PAnswer* a = Connect();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_QVerrNum, LANG_E_CONNECT);
    delete a;
    EXPECT_EQ(TheAgentComm.m_connected, 0);

    struct Case {
        const char* what;
        FakeReply reply;
        int errNum;
    } cases[] = {
        {"close before reply",
         [] {
             FakeReply r;
             r.closeBeforeReply = true;
             return r;
         }(),
         LANG_E_RECEIVE},
        {"silent",
         [] {
             FakeReply r;
             r.silent = true;
             return r;
         }(),
         LANG_E_RECEIVE},
        {"close mid-reply",
         [] {
             // Cut after two of four chunks: some entries have arrived by then, yet the
             // transaction has to fail as a receive error and not pass off a partial list as the
             // result.
             FakeReply r = OneGroup(10, 3);
             r.closeAfterChunks = 2;
             return r;
         }(),
         LANG_E_RECEIVE},
    };
    for (const Case& c : cases) {
        // The refusal set at the start of the test is still in force, so the agent must be told to
        // accept before the next Connect.
        agent_.SetLogin(FakeAgent::kAccept);
        agent_.ClearRules();
        agent_.SetDefault(c.reply);
        ASSERT_EQ(Connect(), nullptr) << c.what;
        DovTree t(0, 0x20, "f GROUP", "GROUP", 1, 50);
        t.AddObj("*");
        a = t.Transact();
        ASSERT_NE(a, nullptr) << c.what;
        EXPECT_EQ(a->m_QVerrNum, c.errNum) << c.what;
        delete a;
        EXPECT_EQ(TheAgentComm.m_connected, 0) << c.what;
        // Nothing more goes out on a connection the agent closed.
        DovTree t2(0, 0x20, "f GROUP", "GROUP", 1, 50);
        t2.AddObj("*");
        // The number matters here: LANG_E_CONNECT instead of LANG_E_RECEIVE shows that Transact
        // fails for want of a connection and does not log in again by itself.
        a = t2.Transact();
        ASSERT_NE(a, nullptr) << c.what;
        EXPECT_EQ(a->m_QVerrNum, LANG_E_CONNECT) << c.what;
        delete a;
    }
}

namespace {

// A user with every property a user record carries, the values of the sizes
// a real database holds.
FakeEntry FullUser(int i) {
    FakeEntry e;
    e.cls = "USER";
    e.name = "user" + std::to_string(i);
    // Adds a string property with a single value. It captures e by reference, so properties end up
    // in the record in the order of the calls.
    auto text = [&](const char* n, const std::string& v) { e.props.push_back(FakeProp::Str(n, {v})); };
    text("COMMENT", "account of user number " + std::to_string(i) + " in the staff list");
    e.props.push_back(FakeProp::Scalar("CREATE_TIME", 9, 4, {1700000000}));
    e.props.push_back(FakeProp::Scalar("UPDATE_TIME", 9, 4, {1700000500}));
    e.props.push_back(FakeProp::Oid("OWNER", {{"USER", "administrator"}}));
    e.props.push_back(FakeProp::Oid("UPDATE_WHO", {{"USER", "administrator"}}));
    e.props.push_back(FakeProp::Str("CATEGORY", {"PAYROLL", "PERSONNEL", "RESEARCH"}));
    text("SECLABEL", "CONFIDENTIAL_STAFF");
    e.props.push_back(FakeProp::Scalar("SECLEVEL", 3, 1, {100}));
    e.props.push_back(FakeProp::Scalar("AUDIT_MODE", 5, 2, {3}));
    DayTime dt = {0x7C, 8, 0, 18, 30};
    e.props.push_back(FakeProp::Records("DAYTIME", 15, &dt, sizeof dt, 1));
    std::vector<ExGconn> groups;
    std::vector<std::string> names = {"staff", "users", "payroll-readers", "building-4", "vpn", "printing"};
    // By reference, because pGName points into these strings. A loop over copies would leave
    // pointers to dead strings by the time Gconn reads groups.
    for (std::string& g : names) {
        ExGconn c{};
        c.lInfo = 1;
        c.usMode = 2;
        c.pGName = &g[0];
        c.AuName = const_cast<char*>("administrator");
        groups.push_back(c);
    }
    e.props.push_back(FakeProp::Gconn("GROUPS", groups));
    e.props.push_back(FakeProp::Scalar("OBJ_TYPE", 9, 4, {1}));
    e.props.push_back(FakeProp::Scalar("PASSWD_L_C", 9, 4, {1700000000}));
    text("COUNTRY", "Switzerland");
    text("EXPIRE_DATE", "31/12/2030");
    text("FULL_NAME", "Firstname Middlename Lastname " + std::to_string(i));
    e.props.push_back(FakeProp::Scalar("GRACELOGIN", 3, 1, {3}));
    // Terminal names repeat after 500 users: user 0 and user 500 both get workstation-0.
    text("LAST_ACC_TERM", "workstation-" + std::to_string(i % 500) + ".example.org");
    text("LAST_ACC_TIME", "26/12/2026 09:15");
    text("LOCATION", "Building 4, floor 2, room 217");
    e.props.push_back(FakeProp::Scalar("MAXLOGINS", 3, 2, {5}));
    text("NOTIFY", "security-officer@example.org");
    text("ORG_UNIT", "Research and Development");
    text("ORGANIZATION", "Example Corporation International");
    e.props.push_back(FakeProp::Scalar("PASSWD_INT", 3, 2, {90}));
    text("PHONE", "+41 44 123 45 67");
    text("RESUME_DATE", "01/02/2027");
    text("SUSPEND_DATE", "01/01/2027");
    text("SUSPEND_WHO", "administrator");
    return e;
}

// A link that answers every command with the given chunks, one per Receive,
// each after a pause.
class ChunkLink : public AgentLink {
public:
    // chunks is the whole reply and next the position in it. Send puts next back to 0, so a second
    // command gets the same reply from its first chunk.
    std::vector<std::string> chunks;
    int pauseMs = 0;
    size_t next = 0;
    // Reports success without looking at the login, so Connect works with no fake agent behind the
    // link.
    int Open(const char*, LC_TARGET*, LC_CLIENT_ID*) override { return 0; }
    void Close(LC_TARGET*) override {}
    int Send(LC_TARGET*, const char*, int) override {
        next = 0;
        return 0;
    }
    int Receive(LC_TARGET*, char** chunk, int* len) override {
        // The pause comes before the check for remaining chunks, so a link that has run dry takes
        // as long to fail as a chunk takes to arrive.
        if (pauseMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        if (next >= chunks.size())
            return COMM_E_RECV;
        const std::string& c = chunks[next++];
        *chunk = static_cast<char*>(std::malloc(c.size() + 1));
        // The link keeps no pointer to this malloc'ed block, so from here on it belongs to the
        // receiver. It is one byte longer than the data, which keeps the size above zero for an
        // empty chunk; that byte is neither set nor counted in len.
        std::memcpy(*chunk, c.data(), c.size());
        *len = static_cast<int>(c.size());
        return 0;
    }
};

// AgentLinkInstall hands back the link it replaces, and the destructor installs that one again,
// even when an ASSERT leaves the test early. Declare it after the link it installs, so that the
// old link is back before the new one is destroyed.
struct ScopedLink {
    AgentLink* old;
    explicit ScopedLink(AgentLink* l) : old(AgentLinkInstall(l)) {}
    ~ScopedLink() { AgentLinkInstall(old); }
};

// Gives the newest line of the answer's log, or an empty string if the log is empty. The answer
// itself must not be null.
std::string lastLine(PAnswer* a) {
    return a->m_logging.GetCount() ? a->m_logging.GetTail().c_str() : "";
}

} // namespace

TEST_F(InProcess, LargestRealUserListFitsTheDefaults) {
    FakeReply r;
    for (int i = 0; i < 65535; ++i)
        r.entries.push_back(FullUser(i));
    agent_.SetDefault(r);
    ASSERT_EQ(Connect(), nullptr);
    DovTree t(0, 0x20, "f USER", "USER", 1, 50);
    t.AddObj("*");
    PAnswer* a = t.Transact();
    // lastLine would dereference null here, but gtest evaluates the streamed message only when the
    // assertion fails, and then a is not null.
    ASSERT_EQ(a, nullptr) << lastLine(a);
    ASSERT_EQ(t.m_qinfo.size, 65535u);
    EXPECT_STREQ(t.m_qinfo.pEnt[65534].pOName, "user65534");
    // Room to spare: the defaults hold twice this reply.
    std::printf("held %llu bytes for 65535 users\n", static_cast<unsigned long long>(t.m_qinfo.nHeld));
    EXPECT_LE(2 * t.m_qinfo.nHeld, LNG_DEFAULT_MAX_REPLY_BYTES);
}

TEST_F(InProcess, ReplyBeyondItsBudgetIsRefused) {
    // Every chunk adds entries, so only the budget ends the reply.
    FakeReply r;
    for (int i = 0; i < 2000; ++i)
        r.entries.push_back(FullUser(i));
    r.entriesPerChunk = 10;
    struct Case {
        const char* what;
        uint64_t bytes;
        // The entry limit is one short of the reply: 1999 against 2000 users, so it is the last
        // user that breaks it.
        uint32_t entries;
    } cases[] = {{"memory", 1 << 20, 0}, {"entries", 0, 1999}};
    for (const Case& c : cases) {
        agent_.SetDefault(r);
        ASSERT_EQ(Connect(), nullptr) << c.what;
        lng_SetReplyLimits(c.bytes, c.entries);
        DovTree t(0, 0x20, "f USER", "USER", 1, 50);
        t.AddObj("*");
        PAnswer* a = t.Transact();
        // The limits outlive the tree, so they are reset before the first ASSERT that could leave
        // the test and hand the small values to later tests.
        lng_SetReplyLimits(0, 0);
        ASSERT_NE(a, nullptr) << c.what;
        EXPECT_EQ(a->m_QVerrNum, LANG_E_UNPACK) << c.what;
        EXPECT_EQ(lastLine(a), "Error: step: UNPACK, major: 10075/Command status, , minor: -1") << c.what;
        // The entries row passes 0 for bytes, which is no bound to compare with. In the memory row
        // the refused reply must not have overshot its budget either.
        if (c.bytes) {
            EXPECT_LE(t.m_qinfo.nHeld, c.bytes) << c.what;
        }
        delete a;
    }
}

TEST_F(InProcess, ChunkWithoutEntriesIsRefusedEvenFirst) {
    // Status, no error records, two entries announced, none sent: the reply
    // would never move on.
    const std::string empty("\0\0\0\0"
                            "\0\0\0\0"
                            "\0\0\0\0"
                            "\0\0\0\2",
                            16);
    FakeReply whole;
    for (int i = 0; i < 2; ++i)
        whole.entries.push_back(FullUser(i));
    ChunkLink link;
    // Whole, well-formed chunks follow the empty ones, so data is still waiting when the refusal
    // comes. The error must therefore be UNPACK, not a receive error from a link that has run out
    // of chunks.
    link.chunks = {empty, empty};
    for (const std::string& c : FakeAgent::EncodeReply(whole))
        link.chunks.push_back(c);
    ScopedLink use(&link);
    ASSERT_EQ(Connect(), nullptr);
    DovTree t(0, 0x20, "f USER", "USER", 1, 50);
    t.AddObj("*");
    PAnswer* a = t.Transact();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(lastLine(a), "Error: step: UNPACK, major: 10075/Command status, , minor: -1");
    delete a;
}

TEST_F(InProcess, TransactionHasOneTimeLimit) {
    // Twenty chunks of one entry each, a quarter of a second apart: every
    // chunk is in time, the whole reply is not.
    FakeReply r;
    for (int i = 0; i < 20; ++i)
        r.entries.push_back(FullUser(i));
    r.entriesPerChunk = 1;
    ChunkLink link;
    link.chunks = FakeAgent::EncodeReply(r);
    ASSERT_EQ(link.chunks.size(), 20u);
    // Twenty pauses of 250 ms make 5 seconds for the whole reply, against the limit of 1 second
    // set below.
    link.pauseMs = 250;
    ScopedLink use(&link);
    ASSERT_EQ(Connect(), nullptr);
    TheAgentComm.m_transactionLimit = 1;
    DovTree t(0, 0x20, "f USER", "USER", 1, 50);
    t.AddObj("*");
    auto t0 = std::chrono::steady_clock::now();
    PAnswer* a = t.Transact();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Put back before the assertions, since a failing ASSERT would leave the short limit in the
    // global connection for the tests that follow.
    TheAgentComm.m_transactionLimit = AGENT_TRANSACTION_SECONDS;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(lastLine(a), "Error: step: RECEIVE, major: 10073/, minor: 12297");
    // 2.5 seconds is half of what the full reply takes. The limit passes around the fourth or
    // fifth chunk, so there is slack for a slow machine, while reading to the end would still fail
    // the test.
    EXPECT_LT(s, 2.5);
    delete a;
    EXPECT_EQ(TheAgentComm.m_connected, 0);
}

TEST_F(InProcess, FailureTraceEscapesTheCommandText) {
    FakeReply r;
    r.status = 10047;
    FakeError e;
    e.major = 10047;
    r.errors.push_back(e);
    agent_.SetDefault(r);
    ASSERT_EQ(Connect(), nullptr);
    std::ostringstream os;
    std::ostream* savedStream = PKGLOGdebug::pldStreamP;
    uint32_t savedChans = PKGLOGdebug::pldChanSet;
    PKGLOGdebug::pldStreamP = &os;
    PKGLOGdebug::pldChanSet = 1u << 24;
    DovTree t(0, 1, "su ", "USER", 1, 50);
    t.AddObj("jo\nFORGED");
    PAnswer* a = t.Transact();
    // Restored before any assertion can return: os is local to this test, and the global stream
    // pointer would be left pointing at a destroyed object.
    PKGLOGdebug::pldStreamP = savedStream;
    PKGLOGdebug::pldChanSet = savedChans;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_QVerrNum, 10047);
    delete a;
    // The newline in the object name must appear in the trace as a backslash and an n. The next
    // check makes sure that no raw newline puts FORGED at the start of a line of its own, where it
    // would look like a separate trace entry.
    EXPECT_NE(os.str().find("\n\t\tCommand: su  jo\\nFORGED"), std::string::npos) << os.str();
    EXPECT_EQ(os.str().find("\nFORGED"), std::string::npos) << os.str();
}
