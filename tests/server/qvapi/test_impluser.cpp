// Users on both sides against the fake agent's store: reading, property
// building, every path of the change protocol with its commands, the
// store's state after it and its undo, and the user list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AgentComm.h"
#include "DovTree.h"
#include "ImplUntouchable.h"
#include "ImplUser.h"
#include "PKGLOGdebug.h"
#include "QvView.h"
#include "catresourcerequests.h"
#include "catuser.h"
#include "fakeagentlink.h"
#include "fakestore.h"
#include "support/TempDir.h"

namespace {

using Texts = std::vector<std::string>;
// Both names serve as the side for Put, Get, Texts, Remove and FakeMatch. In the command log the
// same sides appear as targets: a command for DB ends in "@1" and one for NATIVE in "@2".
enum { DB = FakeStore::kDatabase, NATIVE = FakeStore::kNative };

// Home and gecos are derived from the name, so a test can predict them: "both" gives "/home/both"
// and "both gecos". The shell is a parameter because some tests store the same account again with
// another shell.
FakeEntry NativeUser(const std::string& name, int64_t uid, const std::string& shell = "/bin/sh") {
    return FakeEntry{"USER",
                     true,
                     name,
                     {FakeProp::Scalar("id", 2, 4, {uid}), FakeProp::Str("home", {"/home/" + name}),
                      FakeProp::Str("shell", {shell}), FakeProp::Str("gecos", {name + " gecos"}),
                      FakeProp::Str("pgrp", {"users"})}};
}

// Without a full name the user's own name is stored, so DbUser("ann") holds FULL_NAME=ann.
// DbUser("ann", "Ann") is a different record, and that matters wherever a change is compared with
// what was read.
FakeEntry DbUser(const std::string& name, const std::string& fullName = "") {
    // A stored record always holds at least one property.
    return FakeEntry{"USER", true, name, {FakeProp::Str("FULL_NAME", {fullName.empty() ? name : fullName})}};
}

// The usual course of a test is to put records on either side, Read the user, edit a Copy, take a
// mark in the command log, Change, and then check the answer, the commands and both sides of the
// store.
class Users : public ::testing::Test {
protected:
    // TheAgentComm and the uid limits are globals that outlive a test, so they are set afresh each
    // time. With a lower limit of 100 and the highest possible upper limit, uid 50 is untouchable
    // and uid 500 is not. A failed Connect is a fatal failure, and the test body is then skipped.
    void SetUp() override {
        TheAgentComm.m_connected = 0;
        agent_.SetStore(&store_);
        store_.SetStamps(false);
        ASSERT_EQ(TheAgentComm.Connect("admin", ""), nullptr);
        gUidMin = 100;
        gUidMax = 0xFFFFFFFFu;
    }
    void TearDown() override { TheAgentComm.m_connected = 0; }

    // The stored user as the generic read gives it (null when it fails).
    std::unique_ptr<PTxUser> Read(const std::string& name, std::unique_ptr<PAnswer>* failure = nullptr) {
        // Goes through the same command object that a client request would use, so the result has
        // both halves merged and can serve as the old copy for Change.
        PCmdGetResource get;
        get.m_className = "USER";
        get.m_objectName = name.c_str();
        std::unique_ptr<PAnswer> a(get.Execute());
        if (!a->m_ok) {
            // The failed answer is handed over only when the caller asked for it. Otherwise it is
            // freed here and the null return is all that the test sees.
            if (failure)
                *failure = std::move(a);
            return nullptr;
        }
        // The cast relies on the check of m_ok above: only a successful answer is taken to be a
        // PAnswerResource carrying a user.
        auto* r = static_cast<PAnswerResource*>(a.get());
        std::unique_ptr<PTxUser> u(static_cast<PTxUser*>(r->m_pObject));
        // The user now belongs to the returned pointer, so the answer must let go of it before it
        // is destroyed at the end of this function.
        r->m_pObject = nullptr;
        return u;
    }
    // A test needs two separate objects: the untouched one stands for what was read, the copy
    // takes the edits. Editing the original would leave DoChange no difference to find.
    std::unique_ptr<PTxUser> Copy(const PTxUser& u) {
        return std::unique_ptr<PTxUser>(static_cast<PTxUser*>(const_cast<PTxUser&>(u).Clone()));
    }
    // The commands sent from mark on, as "verb@target".
    std::vector<std::string> SentSince(size_t mark) {
        // The mark is the log's size taken just before the action, so commands from connecting and
        // earlier reads stay out. Texts are compared exactly, including the two spaces in "su
        // ann@1" for the database read against one in "su ann@2" for the native read.
        std::vector<std::string> v;
        std::vector<FakeCommand> cmds = agent_.Commands();
        for (size_t i = mark; i < cmds.size(); ++i)
            v.push_back(cmds[i].text + "@" + std::to_string(cmds[i].target));
        return v;
    }
    // A null old copy means creation, anything else a change against that copy. Both users stay
    // with the caller, which is why tests can pass the address of a local object; only the answer
    // is owned by the result.
    std::unique_ptr<PAnswer> Change(PTxUser* now, PTxUser* old) {
        return std::unique_ptr<PAnswer>(now->DoChange(old));
    }

    // The order of these members matters. The link points to the agent and the agent to the store,
    // and since members are destroyed in reverse order, each goes before the one it refers to.
    FakeStore store_;
    FakeAgent agent_;
    ScopedFakeAgentLink link_{&agent_};
};

// The pointer is borrowed from the answer and is valid only as long as the answer holds it. A null
// answer or one of another type gives null, so the type is checked before the cast.
PTxUser* UserIn(const std::unique_ptr<PAnswer>& a) {
    if (!a || !a->IsKindOf(&PAnswerResource::fakeTypeInfo))
        return nullptr;
    return static_cast<PTxUser*>(static_cast<PAnswerResource*>(a.get())->m_pObject);
}

// The properties of a built command as "NAME=value" (value omitted when the
// property has none).
Texts Props(const DovTree& t) {
    Texts v;
    for (uint32_t i = 0; i < t.m_cmd.nProps; ++i) {
        const CLI_PROP& p = t.m_cmd.props[i];
        // A null value and an empty one must stay distinguishable, since the builders use both: a
        // cleared date gives "EXPIRE_DATE" with no value at all, a cleared country gives
        // "COUNTRY=".
        v.push_back(std::string(p.name) + (p.value ? std::string("=") + p.value : std::string()));
    }
    return v;
}

} // namespace

// ---- reading ----

TEST_F(Users, ReadGivesTheOriginOfEachSide) {
    // Three users cover the three origins. The tag follows from which sides answered: both give
    // UgBoth, the database alone UgQVOnly, the native side alone UgUnixOnly.
    store_.Put(DB, DbUser("both", "Both Sides"));
    store_.Put(NATIVE, NativeUser("both", 1500, "/bin/bash"));
    store_.Put(DB, DbUser("dbonly", "Only DB"));
    store_.Put(NATIVE, NativeUser("nativeonly", 1600));

    auto b = Read("both");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->m_tag, UgBoth);
    EXPECT_STREQ(b->m_fullName.c_str(), "Both Sides");
    EXPECT_EQ(b->m_uid, 1500u);
    EXPECT_EQ(b->m_untouchable, 0);
    EXPECT_STREQ(b->m_shell.c_str(), "/bin/bash");
    EXPECT_STREQ(b->m_home.c_str(), "/home/both");
    EXPECT_STREQ(b->m_gecos.c_str(), "both gecos");
    EXPECT_STREQ(b->m_pgrp.c_str(), "users");
    EXPECT_TRUE(b->m_password.IsEmpty());

    auto d = Read("dbonly");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->m_tag, UgQVOnly);
    // The uid comes from the native half. Without that half it stays at 0xFFFFFFFF, the value that
    // means "not set" throughout these tests.
    EXPECT_EQ(d->m_uid, 0xFFFFFFFFu);
    EXPECT_TRUE(d->m_shell.IsEmpty());

    auto n = Read("nativeonly");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->m_tag, UgUnixOnly);
    // No database record was read here, so the audit mode of 10 and user mode of 0 are what the
    // object holds when the database supplies nothing.
    EXPECT_EQ(n->m_auditMode, 10u);
    EXPECT_EQ(n->m_userMode, 0u);
    EXPECT_EQ(n->m_uid, 1600u);

    std::unique_ptr<PAnswer> why;
    EXPECT_EQ(Read("nobody", &why), nullptr);
    ASSERT_NE(why, nullptr);
    // Nothing found on one side is tolerated, as the two reads above show. Only when neither side
    // knows the name does 10047 become the answer.
    EXPECT_EQ(why->m_QVerrNum, 10047);
}

TEST_F(Users, NativeFailureOtherThanNothingFoundIsTheAnswer) {
    store_.Put(DB, DbUser("ann"));
    // The database record is there, and a native "nothing found" would have given a database-only
    // user. Error 10073 is different: it discards the half already found, so a caller is not shown
    // a user with an unknown native side as if it had none.
    store_.Fail(FakeMatch{1, NATIVE, "USER", "", ""}, 1, FakeStore::Status(10073, "ann"));
    std::unique_ptr<PAnswer> why;
    EXPECT_EQ(Read("ann", &why), nullptr);
    ASSERT_NE(why, nullptr);
    EXPECT_EQ(why->m_QVerrNum, 10073);
}

TEST_F(Users, DatabaseFieldsDaytimeGroupsAndUntouchableFlag) {
    DayTime dt{0x7C, 8, 30, 17, 0};
    // In each record the third number arrives as m_info and the fourth as m_mode. The second
    // record has no group name, and the third has a group but no second name, to tell the two
    // kinds of gap apart.
    ExGconn g[3] = {{0, 0, 7, 2, const_cast<char*>("staff"), const_cast<char*>("admin")},
                    {0, 0, 8, 3, nullptr, nullptr},
                    {0, 0, 9, 0x8001, const_cast<char*>("wheel"), nullptr}};
    FakeEntry e = DbUser("root", "Super User");
    e.props.push_back(FakeProp::Records("DAYTIME", LNG_T_DAYTIME, &dt, sizeof dt, 1));
    e.props.push_back(FakeProp::Gconn("GROUPS", {g[0], g[1], g[2]}));
    e.props.push_back(FakeProp::Scalar("AUDIT_MODE", 5, 2, {3}));
    e.props.push_back(FakeProp::Scalar("OBJ_TYPE", 5, 2, {0x11}));
    e.props.push_back(FakeProp::Scalar("MAXLOGINS", 5, 2, {4}));
    e.props.push_back(FakeProp::Scalar("GRACELOGIN", 3, 1, {2}));
    e.props.push_back(FakeProp::Scalar("PASSWD_INT", 5, 2, {0xFFFF}));
    e.props.push_back(FakeProp::Scalar("EXPIRE_DATE", 9, 4, {1700000000}));
    // The property carries a class and a name, but the user keeps only the name: USER and secadm
    // become "secadm".
    e.props.push_back(FakeProp::Oid("SUSPEND_WHO", {{"USER", "secadm"}}));
    e.props.push_back(FakeProp::Str("country", {"ignored: lower case"}));
    e.props.push_back(FakeProp::Str("COUNTRY", {"NL"}));
    store_.Put(DB, e);
    store_.Put(NATIVE, NativeUser("root", 0));
    auto u = Read("root");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->m_dayTime.m_days, 0x7Cu);
    // Times are held as minutes since midnight: 8:30 is 8 * 60 + 30 = 510, and 17:00 is 17 * 60 =
    // 1020.
    EXPECT_EQ(u->m_dayTime.m_start, 510);
    EXPECT_EQ(u->m_dayTime.m_end, 1020);
    // Three records went in and two come out, because the one without a group name is dropped. The
    // missing second name of "wheel" does not cost it its place, and the order is kept.
    ASSERT_EQ(u->m_groups.GetCount(), 2);
    PConnectionProps* c0 = u->m_groups.GetHead();
    PConnectionProps* c1 = u->m_groups.GetTail();
    EXPECT_STREQ(c0->m_name.c_str(), "staff");
    EXPECT_STREQ(c0->m_auName.c_str(), "admin");
    EXPECT_EQ(c0->m_info, 7u);
    EXPECT_EQ(c0->m_mode, 2u);
    EXPECT_EQ(c0->m_tag, UgQVOnly); // the tag when the database half was read
    EXPECT_STREQ(c1->m_name.c_str(), "wheel");
    EXPECT_EQ(c1->m_mode, 0x8001u);
    EXPECT_EQ(u->m_auditMode, 3u);
    EXPECT_EQ(u->m_userMode, 0x11u);
    EXPECT_EQ(u->m_maxLogins, 4u);
    EXPECT_EQ(u->m_graceLogin, 2u);
    EXPECT_EQ(u->m_passwdInterval, 0xFFFF); // widened without sign
    EXPECT_EQ(u->m_expireDate, 1700000000u);
    EXPECT_STREQ(u->m_suspendWho.c_str(), "secadm");
    EXPECT_STREQ(u->m_country.c_str(), "NL");
    EXPECT_EQ(u->m_tag, UgBoth);
    EXPECT_EQ(u->m_untouchable, 1); // uid 0 lies below 100
}

TEST_F(Users, LoginReadNeverAsksTheNativeSide) {
    store_.Put(DB, DbUser("ann"));
    // The native account exists on purpose: had the login read asked for it, the tag would be
    // UgBoth and a command with target 2 would be in the log.
    store_.Put(NATIVE, NativeUser("ann", 1000));
    PCmdGetResource get;
    get.m_className = "USER";
    get.m_objectName = "ann";
    get.m_loginFlag = 1;
    std::unique_ptr<PAnswer> a(get.Execute());
    ASSERT_EQ(a->m_ok, 1);
    EXPECT_EQ(UserIn(a)->m_tag, UgQVOnly);
    // Runs over the agent's whole log instead of starting at a mark, so no native command may
    // appear at any point of this test.
    for (const FakeCommand& c : agent_.Commands())
        EXPECT_EQ(c.target, 1) << c.text;
}

// ---- property building ----

TEST(UserProps, CreationSendsWhatIsSet) {
    PTxUser u;
    u.m_fullName = "Ann Smith";
    DovTree t(0, 8, "newusr", "USER", 1, 50);
    ASSERT_EQ(u.BuildProps(nullptr, &t), 1);
    // Only the full name was set here. The audit mode is sent from the object's initial value, as
    // one property per setting, so the same property name occurs twice and the order counts in the
    // comparison.
    EXPECT_EQ(Props(t), (Texts{"FULL_NAME=Ann Smith", "AUDIT_MODE=FAILURE", "AUDIT_MODE=LOGINFAIL"}));
}

TEST(UserProps, ChangesAgainstTheOldCopy) {
    // The old copy has values in the fields that are later cleared. Clearing a field that was
    // already unset would be no difference, and nothing would be built for it.
    PTxUser old;
    old.m_country = "DE";
    old.m_maxLogins = 3;
    old.m_graceLogin = 3;
    old.m_expireDate = 1000;
    old.m_resumeDate = 1000;
    struct Case {
        // Lambdas without captures convert to a plain function pointer, so each row can carry its
        // own edit.
        void (*edit)(PTxUser&);
        // The wanted texts show three ways to end a value. Zero is a real number and is sent as
        // "MAXLOGINS=0"; 0xFFFFFFFF unsets a number and gives an empty value; 0xFFFFFFFF in a date
        // gives the bare property name.
        Texts want;
    } cases[] = {
        {[](PTxUser& u) { u.m_country = ""; }, {"COUNTRY="}},
        {[](PTxUser& u) { u.m_maxLogins = 0; }, {"MAXLOGINS=0"}},
        {[](PTxUser& u) { u.m_maxLogins = 0xFFFFFFFFu; }, {"MAXLOGINS="}},
        {[](PTxUser& u) { u.m_graceLogin = 0xFFFFFFFFu; }, {"GRACELOGIN="}},
        {[](PTxUser& u) { u.m_expireDate = 0xFFFFFFFFu; }, {"EXPIRE_DATE"}},
        {[](PTxUser& u) { u.m_resumeDate = 0xFFFFFFFFu; }, {"RESUME_DATE"}},
        {[](PTxUser& u) { u.m_passwdInterval = 30; }, {"PASSWD_INT=30"}},
        {[](PTxUser& u) { u.m_notify = "ops"; }, {"NOTIFY=ops"}},
        {[](PTxUser& u) { u.m_userMode = 0x4; }, {"OBJ_TYPE=4"}},
        // Native fields and read-only fields add nothing on the database side.
        {[](PTxUser& u) {
             // The shell, uid and password belong to UnixBuildProps. Sending them from here as
             // well would put native data in the database command.
             u.m_shell = "/bin/zsh";
             u.m_uid = 7;
             u.m_lastAccTime = 5;
             u.m_password = "secret";
         },
         {}},
    };
    for (const Case& c : cases) {
        // A new copy for each row keeps the edits apart; otherwise every row would also show the
        // differences of the rows before it.
        PTxUser now(old);
        c.edit(now);
        DovTree t(0, 4, "chusr", "USER", 1, 50);
        ASSERT_EQ(now.BuildProps(&old, &t), 1);
        EXPECT_EQ(Props(t), c.want);
    }
}

TEST(UserProps, DatesInLocalTimeWithTwoDigitYears) {
    // The builder formats in local time, so the zone is pinned to make the expected texts hold on
    // any machine. tzset makes the C library take up the new value, which then stays in force for
    // the whole process.
    setenv("TZ", "UTC", 1);
    tzset();
    struct Case {
        // Midnight is written as the date alone. Adding 9 * 3600 + 1800 seconds gives "@09:30",
        // and 86399 seconds, which is 23:59:59, gives "@23:59". Years from 2070 on are refused,
        // because their two digits would be read as a year of the last century.
        unsigned long t;
        const char* want; // null: refused
    } cases[] = {
        {889056000ul, "03/05/98"}, // 1998-03-05 00:00
        {889056000ul + 9 * 3600 + 1800, "03/05/98@09:30"},
        {978307200ul + 86399, "01/01/01@23:59"}, // seconds are dropped
        {3155759940ul, "12/31/69@23:59"},        // the last minute of 2069
        {3155760000ul, nullptr},                 // 2070-01-01 reads as 1970
        {3187296000ul, nullptr},                 // 2071
    };
    for (const Case& c : cases) {
        DovTree t(0, 4, "chusr", "USER", 1, 50);
        int rc = BuildPropsUserTime(c.t, 112, 113, &t);
        if (!c.want) {
            EXPECT_EQ(rc, 0) << c.t;
            // A refusal must leave the command as it was, not with a half-built property.
            EXPECT_EQ(t.GetPropCount(), 0);
        } else {
            EXPECT_NE(rc, 0) << c.t;
            EXPECT_EQ(Props(t), Texts{std::string("EXPIRE_DATE=") + c.want});
        }
    }
    DovTree t(0, 4, "chusr", "USER", 1, 50);
    // The unset value is the largest possible number, yet it must not be refused as a date that is
    // too late. It is recognised first and builds the property without a value, which clears the
    // date.
    EXPECT_NE(BuildPropsUserTime(0xFFFFFFFFul, 112, 113, &t), 0);
    EXPECT_EQ(Props(t), Texts{"EXPIRE_DATE"});
    // A refused date makes the whole builder fail.
    PTxUser u;
    u.m_suspendDate = 3187296000u;
    DovTree t2(0, 8, "newusr", "USER", 1, 50);
    // The caller has only this return value to learn that a field was left out, so one refused
    // date must stop the whole command from being sent.
    EXPECT_EQ(u.BuildProps(nullptr, &t2), 0);
}

TEST(UserProps, NativeSideAndThePassword) {
    PTxUser old;
    old.m_uid = 1000;
    old.m_shell = "/bin/sh";
    PTxUser now(old);
    now.m_shell = "/bin/bash";
    now.m_gecos = "Ann";
    now.m_password = "n3w-Secret";
    DovTree t(0, 4, "chusr", "USER", 1, 50);
    ASSERT_EQ(UnixBuildProps(&now, &old, &t), 1);
    Texts p = Props(t);
    // Three edits give three properties. The uid is 1000 in both copies, so no "id" is among them.
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0], "gecos=Ann");
    EXPECT_EQ(p[1], "shell=/bin/bash");
    // rfind with position 0 tests for a prefix. The value has to begin with "$", and the next
    // check makes sure the plain password is nowhere in it.
    ASSERT_EQ(p[2].rfind("OLD_PASSWD=$", 0), 0u) << p[2];
    EXPECT_EQ(p[2].find("n3w-Secret"), std::string::npos);

    // No password, and a uid that is not set, are not sent.
    PTxUser blank(old);
    // The uid does differ from the old 1000, but unset means "not given" on this side, not "clear
    // it". This is unlike the database builder, where an unset number is sent as an empty value.
    blank.m_uid = 0xFFFFFFFFu;
    DovTree t2(0, 4, "chusr", "USER", 1, 50);
    ASSERT_EQ(UnixBuildProps(&blank, &old, &t2), 1);
    EXPECT_EQ(Props(t2), Texts{});
    PTxUser fresh;
    fresh.m_uid = 1200;
    fresh.m_home = "/home/x";
    DovTree t3(0, 8, "newusr", "USER", 1, 50);
    // With no old copy there is nothing to compare, so the fields that are set are sent and the
    // empty shell, gecos and password are left out.
    ASSERT_EQ(UnixBuildProps(&fresh, nullptr, &t3), 1);
    EXPECT_EQ(Props(t3), (Texts{"home=/home/x", "id=1200"}));
}

// ---- the change protocol ----

TEST_F(Users, CreateOnBothSides) {
    PTxUser u;
    u.m_className = "USER";
    u.m_objectName = "ann";
    u.m_tag = UgBoth;
    u.m_fullName = "Ann";
    u.m_uid = 1200;
    u.m_shell = "/bin/sh";
    u.m_password = "pw-of-ann";
    size_t mark = agent_.Commands().size();
    auto a = Change(&u, nullptr);
    ASSERT_EQ(a->m_ok, 1);
    ASSERT_NE(UserIn(a), nullptr);
    EXPECT_EQ(UserIn(a)->m_tag, UgBoth);
    // The database user is created first and the native one second, so a native refusal can still
    // be undone by removing the database user. The two reads at the end fetch the user that goes
    // into the answer.
    EXPECT_EQ(SentSince(mark), (Texts{"newusr ann@1", "newusr ann@2", "su  ann@1", "su ann@2"}));
    EXPECT_EQ(store_.Texts(DB, "USER", "ann", "FULL_NAME"), Texts{"Ann"});
    EXPECT_EQ(store_.Texts(NATIVE, "USER", "ann", "id"), Texts{"1200"});
    Texts pw = store_.Texts(NATIVE, "USER", "ann", "OLD_PASSWD");
    ASSERT_EQ(pw.size(), 1u);
    // The new password travels in the property named OLD_PASSWD, and the store must hold it only
    // in its converted form.
    EXPECT_EQ(pw[0].find("pw-of-ann"), std::string::npos);
}

TEST_F(Users, CreationOnOneSideOnly) {
    PTxUser u;
    u.m_objectName = "nx";
    u.m_tag = UgUnixOnly;
    u.m_uid = 1300;
    size_t mark = agent_.Commands().size();
    auto a = Change(&u, nullptr);
    EXPECT_EQ(a->m_ok, 1);
    // The tag selects where the user is created, but the read that follows asks both sides
    // regardless. The database finding no "nx" does not spoil the answer.
    EXPECT_EQ(SentSince(mark), (Texts{"newusr nx@2", "su  nx@1", "su nx@2"}));
    EXPECT_EQ(store_.Get(DB, "USER", "nx"), nullptr);

    PTxUser q;
    q.m_objectName = "qv";
    q.m_tag = UgQVOnly;
    mark = agent_.Commands().size();
    auto b = Change(&q, nullptr);
    EXPECT_EQ(b->m_ok, 1);
    EXPECT_EQ(SentSince(mark), (Texts{"newusr qv@1", "su  qv@1", "su qv@2"}));
    EXPECT_EQ(store_.Get(NATIVE, "USER", "qv"), nullptr);
}

TEST_F(Users, FailedNativeCreationRemovesTheDatabaseUser) {
    PTxUser u;
    u.m_objectName = "ann";
    u.m_tag = UgBoth;
    u.m_uid = 1200;
    // The first number selects the kind of command: 8 is a creation, as in the DovTree built for
    // "newusr". The 1 after the match means that the first such command fails.
    store_.Fail(FakeMatch{8, NATIVE, "USER", "ann", ""}, 1, FakeStore::Status(10099, "ann"));
    size_t mark = agent_.Commands().size();
    auto a = Change(&u, nullptr);
    EXPECT_EQ(a->m_ok, 0);
    EXPECT_EQ(a->m_QVerrNum, 10099);
    // After the native refusal the only further command is the removal that undoes the first step.
    // There is no final read, since the answer is the refusal itself.
    EXPECT_EQ(SentSince(mark), (Texts{"newusr ann@1", "newusr ann@2", "rmusr ann@1"}));
    EXPECT_EQ(store_.Get(DB, "USER", "ann"), nullptr);
    EXPECT_EQ(store_.Get(NATIVE, "USER", "ann"), nullptr);
    // An undo that worked is not mentioned in the log strings. The list may well be empty, so that
    // is checked before its last entry is taken.
    EXPECT_TRUE(a->m_logging.IsEmpty() ||
                std::string(a->m_logging.GetTail().c_str()).find("could not be undone") == std::string::npos);
}

TEST_F(Users, FailedUndoIsReportedInTheAnswer) {
    PTxUser u;
    u.m_objectName = "ann";
    u.m_tag = UgBoth;
    store_.Fail(FakeMatch{8, NATIVE, "USER", "ann", ""}, 1, FakeStore::Status(10099, "ann"));
    // 0x10 matches the removal, the command that would undo the database creation. Both steps now
    // fail with different numbers, so the test can tell which one reaches the caller.
    store_.Fail(FakeMatch{0x10, DB, "USER", "ann", ""}, 1, FakeStore::Status(10088, "ann"));
    auto a = Change(&u, nullptr);
    // The reason for the failure stays the native refusal, 10099. The undo's own 10088 does not
    // replace it; the caller learns of it from the log strings.
    EXPECT_EQ(a->m_QVerrNum, 10099);
    bool reported = false;
    // GetNext returns the entry at p and moves p on, so the loop has no step of its own. A result
    // of 0 from find means that the text stands at the very start of the entry.
    for (POSITION p = a->m_logging.GetHeadPosition(); p;)
        if (std::string(a->m_logging.GetNext(p).c_str()).find("The database creation could not be undone") ==
            0)
            reported = true;
    EXPECT_TRUE(reported);
    EXPECT_NE(store_.Get(DB, "USER", "ann"), nullptr); // left as the failed undo left it
}

TEST_F(Users, ChangeSendsEachSideOnlyWhatDiffers) {
    store_.Put(DB, DbUser("ann", "Ann"));
    store_.Put(NATIVE, NativeUser("ann", 1200));
    auto old = Read("ann");
    ASSERT_NE(old, nullptr);

    // Only a native field: an empty database change, then the native one.
    auto now = Copy(*old);
    now->m_shell = "/bin/bash";
    size_t mark = agent_.Commands().size();
    auto a = Change(now.get(), old.get());
    ASSERT_EQ(a->m_ok, 1);
    // The first two reads check that the user is still as it was read, the next two commands
    // change each side, and the last two reads supply the answer.
    EXPECT_EQ(SentSince(mark),
              (Texts{"su  ann@1", "su ann@2", "chusr ann@1", "chusr ann@2", "su  ann@1", "su ann@2"}));
    // Index mark + 2 is the database change, right after the two reads. It is sent even though it
    // has no properties, while the native side gets a command only when something differs.
    EXPECT_EQ(agent_.Commands()[mark + 2].props.size(), 0u);
    EXPECT_EQ(store_.Texts(NATIVE, "USER", "ann", "shell"), Texts{"/bin/bash"});
    EXPECT_STREQ(UserIn(a)->m_shell.c_str(), "/bin/bash");

    // Only a database field: no native command.
    auto old2 = Read("ann");
    auto now2 = Copy(*old2);
    now2->m_fullName = "Ann Smith";
    mark = agent_.Commands().size();
    auto b = Change(now2.get(), old2.get());
    ASSERT_EQ(b->m_ok, 1);
    EXPECT_EQ(SentSince(mark), (Texts{"su  ann@1", "su ann@2", "chusr ann@1", "su  ann@1", "su ann@2"}));
    EXPECT_EQ(store_.Texts(DB, "USER", "ann", "FULL_NAME"), Texts{"Ann Smith"});
}

TEST_F(Users, FailedNativeChangeRestoresTheDatabase) {
    store_.Put(DB, DbUser("ann", "Ann"));
    store_.Put(NATIVE, NativeUser("ann", 1200));
    auto old = Read("ann");
    auto now = Copy(*old);
    now->m_fullName = "Changed";
    now->m_shell = "/bin/bash";
    store_.Fail(FakeMatch{4, NATIVE, "USER", "ann", ""}, 1, FakeStore::Status(10099, "ann"));
    size_t mark = agent_.Commands().size();
    auto a = Change(now.get(), old.get());
    EXPECT_EQ(a->m_QVerrNum, 10099);
    Texts sent = SentSince(mark);
    // The second "chusr ann@1" is the undo. The user existed before, so it is changed back to the
    // old values and not removed.
    EXPECT_EQ(sent, (Texts{"su  ann@1", "su ann@2", "chusr ann@1", "chusr ann@2", "chusr ann@1"}));
    EXPECT_EQ(store_.Texts(DB, "USER", "ann", "FULL_NAME"), Texts{"Ann"});
    EXPECT_EQ(store_.Texts(NATIVE, "USER", "ann", "shell"), Texts{"/bin/sh"});
}

TEST_F(Users, ChangedSinceReadIsRefusedBeforeAnyChange) {
    store_.Put(DB, DbUser("ann", "Ann"));
    store_.Put(NATIVE, NativeUser("ann", 1200));
    auto old = Read("ann");
    // Replaces the stored record behind the caller's back, so the old copy no longer matches what
    // the first read of the change finds.
    store_.Put(DB, DbUser("ann", "Someone else was here"));
    auto now = Copy(*old);
    now->m_phone = "123";
    size_t mark = agent_.Commands().size();
    auto a = Change(now.get(), old.get());
    EXPECT_EQ(a->m_ok, 0);
    // The edit was to the phone and the foreign change to the full name. They do not overlap, yet
    // the change is refused with 0xE002, since the record as a whole is compared.
    EXPECT_EQ(a->m_QVerrNum, 0xE002);
    EXPECT_EQ(SentSince(mark), (Texts{"su  ann@1", "su ann@2"}));

    // A native field changed by someone else is not a database change.
    store_.Put(DB, DbUser("ann", "Ann"));
    store_.Put(NATIVE, NativeUser("ann", 1200, "/bin/csh"));
    auto c = Change(now.get(), old.get());
    EXPECT_EQ(c->m_ok, 1);
}

TEST_F(Users, UntouchableUids) {
    struct Case {
        uint32_t stored, now;
        int expected; // 0 accepted, else the application number
    } cases[] = {
        {500, 50, 0xE00C},                        // onto an untouchable uid
        {50, 500, 0xE00C},                        // off an untouchable uid
        {50, 50, 0xE00C},                         // the native account of an untouchable uid
        {500, 600, 0},     {500, 0xFFFFFFFFu, 0}, // no uid given: nothing to move
    };
    for (const Case& c : cases) {
        // Storing both records again resets what the previous row changed, so each row starts from
        // the same user with its own uid.
        store_.Put(DB, DbUser("ann", "Ann"));
        store_.Put(NATIVE, NativeUser("ann", c.stored));
        auto old = Read("ann");
        ASSERT_NE(old, nullptr);
        auto now = Copy(*old);
        now->m_uid = c.now;
        // A native edit in every row, so that the row with uid 50 on both sides also asks for a
        // native change. It is refused although its uid does not move.
        now->m_shell = "/bin/ksh";
        size_t mark = agent_.Commands().size();
        auto a = Change(now.get(), old.get());
        EXPECT_EQ(a->m_QVerrNum, c.expected) << c.stored << " -> " << c.now;
        if (c.expected) {
            // The uid check comes after the two reads and before the first change, so a refused
            // request leaves both sides as they were.
            EXPECT_EQ(SentSince(mark).size(), 2u) << "only the re-read";
        }
        if (!c.expected) {
            // An unset uid leaves the account's number alone: for a stored 500 the id is still 500
            // afterwards, while asking for 600 gives 600.
            uint32_t want = c.now == 0xFFFFFFFFu ? c.stored : c.now;
            EXPECT_EQ(store_.Texts(NATIVE, "USER", "ann", "id"), Texts{std::to_string(want)});
        }
    }
    // A database-only change of an untouchable account's user is allowed.
    store_.Put(DB, DbUser("root", "Root"));
    store_.Put(NATIVE, NativeUser("root", 0));
    auto old = Read("root");
    auto now = Copy(*old);
    // The user was read from both sides, with uid 0. Setting the tag to UgQVOnly limits the
    // request to the database, so the untouchable account itself is not involved.
    now->m_tag = UgQVOnly;
    now->m_fullName = "The Root";
    EXPECT_EQ(Change(now.get(), old.get())->m_ok, 1);
    // A creation with an untouchable uid is refused.
    PTxUser fresh;
    fresh.m_objectName = "svc";
    fresh.m_tag = UgBoth;
    fresh.m_uid = 10;
    size_t mark = agent_.Commands().size();
    EXPECT_EQ(Change(&fresh, nullptr)->m_QVerrNum, 0xE00C);
    // A creation has no old copy to compare with, so not even a read precedes the refusal.
    EXPECT_EQ(SentSince(mark).size(), 0u);
}

TEST_F(Users, MovingAUserToTheOtherSide) {
    // Read as database-only, sent back as both: database change, native creation.
    store_.Put(DB, DbUser("ann", "Ann"));
    auto old = Read("ann");
    auto now = Copy(*old);
    now->m_tag = UgBoth;
    now->m_uid = 1400;
    size_t mark = agent_.Commands().size();
    auto a = Change(now.get(), old.get());
    ASSERT_EQ(a->m_ok, 1);
    // Each side is decided separately by whether the old copy had it: the database half existed
    // and gets "chusr", the native half did not and gets "newusr".
    EXPECT_EQ(SentSince(mark),
              (Texts{"su  ann@1", "su ann@2", "chusr ann@1", "newusr ann@2", "su  ann@1", "su ann@2"}));
    EXPECT_EQ(UserIn(a)->m_tag, UgBoth);

    // Read as native-only, sent back as both: database creation, native change;
    // when the native change fails, the database creation is removed again.
    store_.Put(NATIVE, NativeUser("bob", 1500));
    auto oldB = Read("bob");
    ASSERT_EQ(oldB->m_tag, UgUnixOnly);
    auto nowB = Copy(*oldB);
    nowB->m_tag = UgBoth;
    nowB->m_shell = "/bin/zsh";
    store_.Fail(FakeMatch{4, NATIVE, "USER", "bob", ""}, 1, FakeStore::Status(10099, "bob"));
    mark = agent_.Commands().size();
    auto b = Change(nowB.get(), oldB.get());
    EXPECT_EQ(b->m_QVerrNum, 10099);
    // The undo matches the step it reverses. The database user was created by this request, so it
    // is removed, unlike a user that was only changed and gets its old values back.
    EXPECT_EQ(SentSince(mark),
              (Texts{"su  bob@1", "su bob@2", "newusr bob@1", "chusr bob@2", "rmusr bob@1"}));
    EXPECT_EQ(store_.Get(DB, "USER", "bob"), nullptr);
}

TEST_F(Users, ReReadAndDatabaseFailuresChangeNothing) {
    store_.Put(DB, DbUser("ann", "Ann"));
    store_.Put(NATIVE, NativeUser("ann", 1200));
    auto old = Read("ann");
    auto now = Copy(*old);
    now->m_fullName = "X";
    now->m_shell = "/bin/x";
    // Makes the first read of the change fail. The rule that nothing is changed without a
    // successful comparison then leaves 10073 as the answer.
    store_.Fail(FakeMatch{1, DB, "USER", "ann", ""}, 1, FakeStore::Status(10073, "ann"));
    auto a = Change(now.get(), old.get());
    EXPECT_EQ(a->m_QVerrNum, 10073);
    store_.Fail(FakeMatch{4, DB, "USER", "ann", ""}, 1, FakeStore::Status(10099, "ann"));
    size_t mark = agent_.Commands().size();
    auto b = Change(now.get(), old.get());
    EXPECT_EQ(b->m_QVerrNum, 10099);
    // The earlier failure was used up by one read, so this attempt gets as far as the database
    // change. When that is refused, the native side is not tried and no undo is needed, as no step
    // has succeeded.
    EXPECT_EQ(SentSince(mark), (Texts{"su  ann@1", "su ann@2", "chusr ann@1"}));
    EXPECT_EQ(store_.Texts(DB, "USER", "ann", "FULL_NAME"), Texts{"Ann"});
    EXPECT_EQ(store_.Texts(NATIVE, "USER", "ann", "shell"), Texts{"/bin/sh"});
}

TEST(UserDump, AnswerDumpByChannel) {
    TempDir dir("vesk-dump-");
    std::string base = dir.path + "/tamb.log";
    // The test opens the log at exactly the base path, so it depends on the flags leaving that
    // name unchanged.
    PKGLOGdebug logObject;
    ASSERT_EQ(PKGLOGdebug::pldOpen(base.c_str(), PLD_MODE600 | PLD_NOPID), 1);
    ASSERT_EQ(PKGLOGdebug::pldSetChannels("=21-22"), 1);
    PAnswer a(0, 10099, "ann");
    a.m_logging.AddTail("step");
    DumpAnswer(&a, "PAnswer from DoChangeUnix():");
    DumpAnswer(nullptr, "never");
    PAnswer empty(0, 0, nullptr);
    // From here only channel 22 is on. The summary line goes to channel 21 and must now be absent,
    // while the lines about the strings must still be written.
    ASSERT_EQ(PKGLOGdebug::pldSetChannels("=22"), 1);
    DumpAnswer(&empty, "T:");
    // The log is closed before it is read back, so that all of its output is in the file.
    PKGLOGdebug::pldClose();
    std::ifstream f(base);
    std::stringstream s;
    s << f.rdbuf();
    std::string log = s.str();
    EXPECT_NE(log.find("\n\tPAnswer from DoChangeUnix():m_ok: 0, m_Win32errNum: 0, m_QVerrNum: 10099\n"
                       "\t\tm_errorParam strings:\n\t\tann\n\t\tm_logging strings:\n\t\tstep\n"),
              std::string::npos)
        << log;
    // A null answer is dumped as nothing at all, not even the title passed with it.
    EXPECT_EQ(log.find("never"), std::string::npos);
    EXPECT_EQ(log.find("T:m_ok"), std::string::npos);
    EXPECT_NE(log.find("\t\tno m_errorParam strings!\n\t\tno m_logging strings:\n"), std::string::npos);
}

TEST_F(Users, NoPasswordInTheDebugLog) {
    TempDir dir("vesk-userlog-");
    std::string base = dir.path + "/tamb.log";
    PKGLOGdebug logObject;
    ASSERT_EQ(PKGLOGdebug::pldOpen(base.c_str(), PLD_MODE600 | PLD_NOPID), 1);
    // All channels are switched on, so a password written on any of them would be seen.
    ASSERT_EQ(PKGLOGdebug::pldSetChannels("=0-31"), 1);
    PTxUser u;
    u.m_objectName = "ann";
    u.m_tag = UgBoth;
    u.m_password = "Very-Secret-9";
    auto a = Change(&u, nullptr);
    EXPECT_EQ(a->m_ok, 1);
    PKGLOGdebug::pldClose();
    std::ifstream f(base);
    std::stringstream s;
    s << f.rdbuf();
    std::string log = s.str();
    // Proves that the password property did reach the log. Without this, the checks that follow
    // would also succeed on an empty file.
    EXPECT_NE(log.find("OLD_PASSWD"), std::string::npos);
    EXPECT_EQ(log.find("Very-Secret-9"), std::string::npos);
    Texts stored = store_.Texts(NATIVE, "USER", "ann", "OLD_PASSWD");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(log.find(stored[0]), std::string::npos);
    // Cuts the stored value before its last "$": a text such as "$a$b$c" would be searched for as
    // "$a$b". This catches a log line that held only the first part.
    EXPECT_EQ(log.find(stored[0].substr(0, stored[0].rfind('$'))), std::string::npos); // nor its salt
}

// ---- the user list ----

namespace {
// Each user becomes "name:tag:uid:home", where tag 0 is native only, 1 database only and 2 both.
// An unset uid is shown as "-". An answer that is not a user list gives no entries, so a failure
// shows up as a plain mismatch.
std::vector<std::string> Listed(const std::unique_ptr<PAnswer>& a) {
    std::vector<std::string> v;
    if (!a->IsKindOf(&PAnswerUserList::fakeTypeInfo))
        return v;
    auto* l = static_cast<PAnswerUserList*>(a.get());
    for (POSITION p = l->m_users.GetHeadPosition(); p;) {
        PUserInfo* u = l->m_users.GetNext(p);
        v.push_back(std::string(u->m_name.c_str()) + ":" + std::to_string(u->m_tag) + ":" +
                    (u->m_uid == 0xFFFFFFFFu ? std::string("-") : std::to_string(u->m_uid)) + ":" +
                    u->m_home.c_str());
    }
    return v;
}
} // namespace

TEST_F(Users, ListMergesBothSidesByName) {
    for (auto& n :
         std::vector<std::pair<std::string, int>>{{"root", 0}, {"bin", 2}, {"adm", 3}, {"Zed", 1001}})
        store_.Put(NATIVE, NativeUser(n.first, n.second));
    store_.Put(DB, DbUser("secadm"));
    store_.Put(DB, DbUser("root"));
    store_.Put(DB, DbUser("alice"));
    PCmdListUsers cmd;
    size_t mark = agent_.Commands().size();
    std::unique_ptr<PAnswer> a(cmd.Execute());
    EXPECT_EQ(a->m_ok, 1);
    // The result is sorted by character code, so "Zed" comes before "adm", whatever the order in
    // which the users were stored. "root" exists on both sides and gives one entry with tag 2 and
    // the native uid and home.
    EXPECT_EQ(Listed(a), (Texts{"Zed:0:1001:/home/Zed", "adm:0:3:/home/adm",
                                "alice:1:-:", "bin:0:2:/home/bin", "root:2:0:/home/root", "secadm:1:-:"}));
    // One command per side is enough for the whole list, the native side first. That order lets a
    // native failure end the request early.
    EXPECT_EQ(SentSince(mark), (Texts{"su *@2", "f class(USER) *@1"}));
}

TEST_F(Users, ListSideFailures) {
    store_.Put(DB, DbUser("secadm"));
    PCmdListUsers cmd;
    // No native user at all: the database users alone.
    std::unique_ptr<PAnswer> a(cmd.Execute());
    EXPECT_EQ(Listed(a), (Texts{"secadm:1:-:"}));
    // No database user: the database's "nothing found" is the answer.
    store_.Remove(DB, "USER", "secadm");
    store_.Put(NATIVE, NativeUser("adm", 3));
    std::unique_ptr<PAnswer> b(cmd.Execute());
    // The two sides are not treated alike: an empty native side is accepted, but an empty database
    // makes the request fail although a native user is there.
    EXPECT_EQ(b->m_QVerrNum, 10047);
    // Any other native failure is the answer; the database is not asked.
    store_.Fail(FakeMatch{1, NATIVE, "USER", "", ""}, 1, FakeStore::Status(10073, "*"));
    size_t mark = agent_.Commands().size();
    std::unique_ptr<PAnswer> c(cmd.Execute());
    EXPECT_EQ(c->m_QVerrNum, 10073);
    // The one command is the native read that failed.
    EXPECT_EQ(SentSince(mark).size(), 1u);
}

TEST(UserListMerge, DuplicateNativeNamesAndEmptySides) {
    auto mk = [](const char* n, UgTag tag) {
        PUserInfo* u = new PUserInfo;
        u->m_name = n;
        u->m_tag = tag;
        return u;
    };
    // Both arrays end with a null pointer, which is how the merge finds their length.
    PUserInfo* unix[] = {mk("joe", UgUnixOnly), mk("joe", UgUnixOnly), nullptr};
    PUserInfo* qv[] = {mk("joe", UgQVOnly), nullptr};
    std::unique_ptr<PAnswerUserList> l(MergeUserLists(unix, qv));
    ASSERT_EQ(l->m_users.GetCount(), 2);
    // The single database entry pairs with the first native "joe". The second has no partner left
    // and stays native only, so a duplicate name is neither lost nor marked as being on both
    // sides.
    EXPECT_EQ(l->m_users.GetHead()->m_tag, UgBoth);
    EXPECT_EQ(l->m_users.GetTail()->m_tag, UgUnixOnly);
    // A list of just the end marker is empty. The merge itself takes two empty sides as a success
    // with no users; refusing an empty database is the command's doing.
    PUserInfo* none[] = {nullptr};
    std::unique_ptr<PAnswerUserList> e(MergeUserLists(none, none));
    EXPECT_EQ(e->m_ok, 1);
    EXPECT_EQ(e->m_users.GetCount(), 0);
}

TEST_F(Users, UndoThatFailsAfterAChangeAndTheLastSteps) {
    store_.Put(DB, DbUser("ann", "Ann"));
    store_.Put(NATIVE, NativeUser("ann", 1200));
    auto old = Read("ann");
    auto now = Copy(*old);
    now->m_fullName = "Changed";
    now->m_shell = "/bin/bash";
    // The native change fails, and so does the second database change (the
    // restore): the answer is the native refusal, with the failed undo told.
    store_.Fail(FakeMatch{4, NATIVE, "USER", "ann", ""}, 1, FakeStore::Status(10099, "ann"));
    // The 2 lets the first database change through and fails the second, which is the restore
    // after the native refusal.
    store_.Fail(FakeMatch{4, DB, "USER", "ann", ""}, 2, FakeStore::Status(10088, "ann"));
    auto a = Change(now.get(), old.get());
    EXPECT_EQ(a->m_QVerrNum, 10099);
    ASSERT_FALSE(a->m_logging.IsEmpty());
    bool told = false;
    for (POSITION p = a->m_logging.GetHeadPosition(); p;)
        told |=
            std::string(a->m_logging.GetNext(p).c_str()).find("The database change could not be undone") == 0;
    EXPECT_TRUE(told);
    // With the restore refused, the database keeps the new name while the native side was never
    // changed. The log string is what tells the caller that the sides now disagree.
    EXPECT_EQ(store_.Texts(DB, "USER", "ann", "FULL_NAME"), Texts{"Changed"});
    // Removes any failure still set, so that the following steps see only the ones they arm
    // themselves.
    store_.ClearFailures();

    // A date the builder refuses: E_INTERNAL, nothing but the re-read sent.
    auto old2 = Read("ann");
    auto bad = Copy(*old2);
    bad->m_expireDate = 3187296000u; // 2071
    size_t mark = agent_.Commands().size();
    auto b = Change(bad.get(), old2.get());
    EXPECT_EQ(b->m_QVerrNum, 0xE003);
    EXPECT_EQ(SentSince(mark), (Texts{"su  ann@1", "su ann@2"}));

    // The final re-read fails: its answer, with both steps done.
    auto good = Copy(*old2);
    good->m_fullName = "Final";
    good->m_shell = "/bin/ksh";
    // Two database reads belong to a change, one for the comparison and one for the answer.
    // Failing the second hits the request after all its changes are done.
    store_.Fail(FakeMatch{1, DB, "USER", "ann", ""}, 2, FakeStore::Status(10073, "ann"));
    auto c = Change(good.get(), old2.get());
    // A failing answer therefore does not prove that nothing was changed. The final read has no
    // undo, and both new values remain stored.
    EXPECT_EQ(c->m_QVerrNum, 10073);
    EXPECT_EQ(store_.Texts(DB, "USER", "ann", "FULL_NAME"), Texts{"Final"});
    EXPECT_EQ(store_.Texts(NATIVE, "USER", "ann", "shell"), Texts{"/bin/ksh"});
}
