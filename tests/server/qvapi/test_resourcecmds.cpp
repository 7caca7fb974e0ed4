// The generic requests (list, read, delete, change) and IsEqual against the
// in-process fake agent. A probe class registered under the database class
// "PROBE" stands for a database class: its Fill takes COMMENT and records how
// it was called, its BuildProps sends COMMENT when it differs (and as many
// extra properties as asked, to overflow a command).
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "AssertCatch.h"
#include "DovTree.h"
#include "ImplResourceCmds.h"
#include "QvView.h"
#include "catfile.h"
#include "catlists.h"
#include "catresourceclasses.h"
#include "exectest.h"

using exectest::Entries;
using exectest::Status;
using exectest::Texts;

namespace {

// Keeps only whether a Q_INFO came, not the pointer, so a record can still be read after the
// request has returned and its reply is gone.
struct FillCall {
    bool hadInfo = false;
    std::string name;
    int notInDb = -1, loginFlag = -1;
};
// Global because the requests create the probes through the factory, so a test has no object to
// ask. It outlives each test; Resources::SetUp empties it.
std::vector<FillCall> fillCalls;

class PTxProbe : public PTxObject {
    P_DECLARE_TYPE(PTxProbe)
public:
    // PSTRING_NOTSET means "nothing to send": BuildProps then skips COMMENT even when the old copy
    // holds another text.
    PString m_note;
    // Number of additional properties BuildProps adds, whatever the old copy holds. Copied by
    // Clone like m_note.
    int m_extraProps = 0;

    // Streams the base part only; m_note and m_extraProps would not survive a trip through a
    // stream.
    void Serialize(PTransportStream& s) override { PTxObject::Serialize(s); }
    PTxObject* Clone() override { return new PTxProbe(*this); }
    // With a null pOld (a create) a set note goes out unconditionally, otherwise only when it
    // differs. Returns 0 as soon as AddProp refuses a property, so the tree may then be partly
    // filled, and 1 otherwise, also when nothing was added.
    int BuildProps(const PTxObject* pOld, DovTree* t) override {
        // The cast is unchecked: whoever calls this must first make sure that pOld really is a
        // PTxProbe. The tests with PTxUserDefined copies check that the requests and IsEqual do
        // so.
        const PTxProbe* o = static_cast<const PTxProbe*>(pOld);
        if (m_note != PSTRING_NOTSET && (!o || o->m_note != m_note) && !t->AddProp(109, m_note))
            return 0;
        // These are not compared with the old copy, so they go out even when both copies are the
        // same; that lets a test reach the limit of one command at will.
        for (int i = 0; i < m_extraProps; ++i)
            if (!t->AddProp(120, "x"))
                return 0;
        return 1;
    }
    // The call is recorded before anything can refuse it, so refused calls show up in fillCalls
    // too. A null return means the object was filled; a returned PAnswer becomes the answer of the
    // whole read.
    PAnswer* Fill(Q_INFO* info, PString name, int notInDb, int loginFlag) override {
        fillCalls.push_back({info != nullptr, name.c_str(), notInDb, loginFlag});
        // Only the first entry is looked at. Without an info, an entry, a COMMENT or a text the
        // note keeps its former value.
        if (info && info->size > 0)
            if (const tagENTDAT* p = QvEntry(info->pEnt[0]).Find("COMMENT"))
                if (const char* t = QvProp(*p).Text())
                    m_note = t;
        // The object's name triggers the refusal, since a test cannot reach the probe that the
        // factory creates during a read.
        if (name == "refuse-fill")
            return new PAnswer(0, 77, "fill refused");
        return nullptr;
    }
};
// The type information here and the factory below are what let a request turn the class name
// "PROBE" into a PTxProbe. Without the factory, the name would be read into PTxUserDefined, as for
// any unregistered class.
P_IMPLEMENT_TYPE(PTxProbe, PTxObject)
PTxObjectFactory<PTxProbe> probeFactory("PROBE");

// The entry the fake agent returns for a find or a show. COMMENT is present even when the note is
// empty.
FakeEntry ProbeEntry(const std::string& name, const std::string& note) {
    FakeEntry e;
    e.cls = "PROBE";
    e.name = name;
    e.props.push_back(FakeProp::Str("COMMENT", {note}));
    return e;
}

// A copy to put into m_pOld or m_pNew. Once it is in a request the tests do not delete it; a probe
// used without a request, as in the IsEqual test, is deleted by the test.
PTxProbe* Probe(const char* name, const char* note) {
    PTxProbe* p = new PTxProbe;
    p->m_className = "PROBE";
    p->m_objectName = name;
    p->m_note = note;
    return p;
}

// Fixture for tests that script the agent with rules: each test says which command text gets which
// reply, runs a request and compares Sent() with the commands it expects.
class Resources : public exectest::Session {
protected:
    // The session is set up first; fillCalls must start empty because the read tests count its
    // records and look at the first one.
    void SetUp() override {
        exectest::Session::SetUp();
        fillCalls.clear();
    }
};

// Meant for lists that succeeded: a failed one comes back as another answer class, which must not
// be cast. The answer stays the caller's to delete.
std::vector<std::string> ListOf(PAnswer* a) {
    EXPECT_TRUE(CatSameClass(*a, PAnswerStringList::fakeTypeInfo));
    return Texts(static_cast<PAnswerStringList*>(a)->m_strings);
}

// One more than the 16 characters that ClassNameFits accepts, so it is the shortest name that must
// be refused.
const char kLongClass[] = "ABCDEFGHIJKLMNOPQ"; // 17 characters

} // namespace

// ---- list ----

TEST_F(Resources, ListSendsOneFindAndAnswersTheNamesInTheAgentsOrder) {
    // The names are deliberately not in alphabetical order: a list that sorted them would give
    // alpha, mid, zeta and fail.
    agent_.AddRule("f PROBE *",
                   Entries({ProbeEntry("zeta", ""), ProbeEntry("alpha", ""), ProbeEntry("mid", "")}));
    PCmdListResources cmd;
    cmd.m_className = "PROBE";
    PAnswer* a = cmd.Execute();
    EXPECT_EQ(a->m_ok, 1);
    EXPECT_EQ(ListOf(a), (std::vector<std::string>{"zeta", "alpha", "mid"}));
    // A line of Sent() reads operation/side class [command text] properties. In these tests
    // operation 32 goes with f, 1 with the shows, 4 with chres, 8 with newres and 16 with rmres;
    // side 1 is the database and side 2 the native system.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"32/1 PROBE [f PROBE *]"}));
    delete a;
}

TEST_F(Resources, ListOfAdminLeavesOutHiddenClassesButOnlyForExactlyAdmin) {
    // Twelve names, of which nine must be left out; USER, FILE and TCP remain, in the order they
    // came.
    std::vector<FakeEntry> es;
    for (const char* n : {"USER", "UACC", "VESK", "FILE", "UDP", "GAPPL", "APPL", "AUTHHOST", "GAUTHHOST",
                          "PWPOLICY", "LOGININFO", "TCP"}) {
        FakeEntry e;
        e.cls = "ADMIN";
        e.name = n;
        es.push_back(e);
    }
    agent_.SetDefault(Entries(es));
    PCmdListResources cmd;
    cmd.m_className = "ADMIN";
    PAnswer* a = cmd.Execute();
    EXPECT_EQ(ListOf(a), (std::vector<std::string>{"USER", "FILE", "TCP"}));
    delete a;
    // The comparison with "ADMIN" respects case, so the same reply now gives all twelve names. A
    // request can be executed again: it reads m_className anew.
    cmd.m_className = "admin";
    a = cmd.Execute();
    EXPECT_EQ(ListOf(a).size(), es.size());
    delete a;
}

TEST_F(Resources, ListNothingFoundIsEmptyAnyOtherFailureIsTheAgentsAnswer) {
    // 10047 is the agent's "nothing found", which a list turns into success with no names; 10023
    // stands for the failures that are passed on.
    agent_.AddRule("f EMPTY *", Status(10047, {"EMPTY"}));
    agent_.AddRule("f NOSUCH *", Status(10023, {"NOSUCH"}));
    PCmdListResources cmd;
    cmd.m_className = "EMPTY";
    PAnswer* a = cmd.Execute();
    EXPECT_EQ(a->m_ok, 1);
    // The agent's number must not linger in the successful answer, or a caller looking at it would
    // see an error.
    EXPECT_EQ(a->m_QVerrNum, 0);
    EXPECT_TRUE(ListOf(a).empty());
    delete a;
    cmd.m_className = "NOSUCH";
    a = cmd.Execute();
    // A caller has to look at the answer's class or m_ok before using m_strings, because a failure
    // carries no string list.
    EXPECT_FALSE(CatSameClass(*a, PAnswerStringList::fakeTypeInfo));
    EXPECT_EQ(a->m_ok, 0);
    EXPECT_EQ(a->m_QVerrNum, 10023);
    EXPECT_EQ(Texts(a->m_errorParam), (std::vector<std::string>{"NOSUCH"}));
    // Asserted, not just expected, because the next check reads element 0.
    ASSERT_FALSE(Texts(a->m_logging).empty());
    EXPECT_EQ(Texts(a->m_logging)[0], "Command: f NOSUCH *");
    delete a;
}

TEST_F(Resources, ListSuccessWithoutEntriesIsAnEmptyList) {
    // A reply with success and no entries takes another way than status 10047 but must end in the
    // same empty list.
    agent_.SetDefault(FakeReply{});
    PCmdListResources cmd;
    cmd.m_className = "PROBE";
    PAnswer* a = cmd.Execute();
    EXPECT_EQ(a->m_ok, 1);
    EXPECT_TRUE(ListOf(a).empty());
    delete a;
}

TEST_F(Resources, ListRefusesAnEmptyClassByInternalCheckAndALongOneWithoutSending) {
    PCmdListResources cmd;
    // A class that was never set is a mistake of the calling code and trips the internal check,
    // whose condition text is compared here. A class that is merely too long is answered with
    // E_INTERNAL instead.
    EXPECT_EQ(FailedCheck([&] { delete cmd.Execute(); }), "m_className != PSTRING_NOTSET");
    cmd.m_className = kLongClass;
    PAnswer* a = cmd.Execute();
    EXPECT_EQ(a->m_ok, 0);
    EXPECT_EQ(a->m_QVerrNum, E_INTERNAL);
    // Covers both attempts: neither the unset nor the long class reached the agent.
    EXPECT_TRUE(Sent().empty());
    delete a;
}

TEST_F(Resources, ListBeyondTheStreamsCountIsRefusedNotWrapped) {
    // 0x10000 is 65536 entries, one more than a 16-bit count can hold; cut to 16 bits the count
    // would become 0 and the list would look empty.
    std::vector<FakeEntry> es(0x10000);
    for (size_t i = 0; i < es.size(); ++i) {
        es[i].cls = "PROBE";
        es[i].name = "o" + std::to_string(i);
    }
    agent_.SetDefault(Entries(es));
    PCmdListResources cmd;
    cmd.m_className = "PROBE";
    PAnswer* a = cmd.Execute();
    EXPECT_EQ(a->m_ok, 0);
    EXPECT_EQ(a->m_QVerrNum, E_INTERNAL);
    EXPECT_EQ(Texts(a->m_logging),
              (std::vector<std::string>{"The class holds more objects than one list can carry."}));
    delete a;
    es.pop_back(); // exactly 65535 fit
    agent_.SetDefault(Entries(es));
    a = cmd.Execute();
    EXPECT_EQ(a->m_ok, 1);
    EXPECT_EQ(ListOf(a).size(), 0xFFFFu);
    delete a;
}

// ---- read ----

TEST_F(Resources, ReadFillsTheClassesObjectFromTheShowAndNamesIt) {
    agent_.AddRule("sr PROBE thing", Entries({ProbeEntry("thing", "hello")}));
    PCmdGetResource cmd;
    cmd.m_className = "PROBE";
    cmd.m_objectName = "thing";
    // Only handed through: the request passes it to Fill, where fillCalls[0].loginFlag picks it
    // up.
    cmd.m_loginFlag = 1;
    PAnswer* a = cmd.Execute();
    ASSERT_EQ(a->m_ok, 1);
    PTxObject* o = ReadObject(a);
    ASSERT_NE(o, nullptr);
    ASSERT_TRUE(CatSameClass(*o, PTxProbe::fakeTypeInfo));
    // The probe's Fill sets neither name, so both must have been set outside it, from the request.
    EXPECT_STREQ(o->m_className.c_str(), "PROBE");
    EXPECT_STREQ(o->m_objectName.c_str(), "thing");
    EXPECT_STREQ(static_cast<PTxProbe*>(o)->m_note.c_str(), "hello");
    ASSERT_EQ(fillCalls.size(), 1u);
    EXPECT_TRUE(fillCalls[0].hadInfo);
    EXPECT_EQ(fillCalls[0].name, "thing");
    // The object was found, so Fill is told that it is in the database.
    EXPECT_EQ(fillCalls[0].notInDb, 0);
    EXPECT_EQ(fillCalls[0].loginFlag, 1);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"1/1 PROBE [sr PROBE thing]"}));
    // The object read belongs to the answer and goes with it; o must not be used after this.
    delete a;
}

TEST_F(Resources, ReadFailureOfAnOrdinaryClassIsTheAgentsAnswerAndNoFill) {
    agent_.AddRule("sr PROBE gone", Status(10047, {"gone"}));
    PCmdGetResource cmd;
    cmd.m_className = "PROBE";
    cmd.m_objectName = "gone";
    PAnswer* a = cmd.Execute();
    EXPECT_EQ(a->m_ok, 0);
    EXPECT_EQ(a->m_QVerrNum, 10047);
    EXPECT_EQ(Texts(a->m_errorParam), (std::vector<std::string>{"gone"}));
    EXPECT_EQ(Texts(a->m_logging)[0], "Command: sr PROBE gone");
    // Without a reply to fill from, an ordinary class has nothing to look at, so its Fill must not
    // run.
    EXPECT_TRUE(fillCalls.empty());
    delete a;
}

TEST_F(Resources, ReadFillsRefusalIsTheAnswer) {
    // The show succeeds here; the refusal comes from the probe's Fill, and its number 77 and text
    // must replace the object in the answer.
    agent_.SetDefault(Entries({ProbeEntry("refuse-fill", "")}));
    PCmdGetResource cmd;
    cmd.m_className = "PROBE";
    cmd.m_objectName = "refuse-fill";
    PAnswer* a = cmd.Execute();
    EXPECT_EQ(a->m_QVerrNum, 77);
    EXPECT_EQ(Texts(a->m_errorParam), (std::vector<std::string>{"fill refused"}));
    delete a;
}

// Only "nothing found" lets a user, group or default object be looked for
// elsewhere; a broken transfer or a refusal is the answer as it came.
TEST_F(Resources, ReadOnlyNothingFoundMeansAbsent) {
    // One case for each kind of read: user, group, settings record and default object. The two
    // spaces in "su  ann" matter: that is the database's show, while the native one is "su ann"
    // with one space.
    struct Case {
        const char *cls, *obj, *rule;
    } cases[] = {
        {"USER", "ann", "su  ann"},
        {"GROUP", "staff", "sg  staff"},
        {"VESK", "VESK", "sr VESK VESK"},
        {"FILE", "_default", "sr FILE _default"},
    };
    for (const Case& c : cases) {
        // None of these is 10047, so none may start a second look-up. With four classes this makes
        // 16 reads.
        for (int32_t status : {10073, 10075, 10071, 2004}) {
            // Otherwise the rule of the previous status could still answer. The command log is not
            // cleared, hence the count taken in "before".
            agent_.ClearRules();
            agent_.AddRule(c.rule, Status(status, {"arg"}));
            size_t before = agent_.Commands().size();
            PCmdGetResource cmd;
            cmd.m_className = c.cls;
            cmd.m_objectName = c.obj;
            PAnswer* a = cmd.Execute();
            EXPECT_EQ(a->m_ok, 0) << c.cls << " " << status;
            EXPECT_EQ(a->m_QVerrNum, status) << c.cls;
            EXPECT_EQ(Texts(a->m_errorParam), (std::vector<std::string>{"arg"})) << c.cls;
            // Exactly one command: neither a native read for a user or group nor a read of the
            // UACC record for the default object.
            EXPECT_EQ(agent_.Commands().size(), before + 1) << c.cls << ": nothing else is asked";
            delete a;
        }
    }
}

TEST_F(Resources, ReadOfASettingsRecordThatIsNotFoundIsTheAgentsAnswer) {
    agent_.AddRule("sr VESK *", Status(10047, {"VESK"}));
    PCmdGetResource cmd;
    cmd.m_className = "VESK";
    cmd.m_objectName = "VESK";
    PAnswer* a = cmd.Execute();
    // A settings record has no second place to be looked for in, so even "nothing found" is the
    // final answer.
    EXPECT_EQ(a->m_QVerrNum, 10047);
    delete a;
}

TEST_F(Resources, ReadOfAbsentDefaultGoesToTheUaccRecordAndPassesItsFailureOn) {
    // FILE has a UACC record, so two shows fail in a row; CATEGORY has none and stops after the
    // first.
    agent_.AddRule("sr FILE _default", Status(10047, {"_default"}));
    agent_.AddRule("sr UACC FILE", Status(10047, {"FILE"}));
    agent_.AddRule("sr CATEGORY _default", Status(10047, {"_default"}));
    PCmdGetResource cmd;
    cmd.m_className = "FILE";
    cmd.m_objectName = "_default";
    PAnswer* a = cmd.Execute();
    EXPECT_EQ(a->m_QVerrNum, 10047);
    // Both shows fail with the same number; only the parameter tells them apart. "FILE" is from
    // the record's show, "_default" would be from the first one.
    EXPECT_EQ(Texts(a->m_errorParam), (std::vector<std::string>{"FILE"}));
    delete a;
    // A class without a UACC record does not look for one.
    cmd.m_className = "CATEGORY";
    a = cmd.Execute();
    EXPECT_EQ(a->m_QVerrNum, 10047);
    delete a;
    EXPECT_EQ(Sent(), (std::vector<std::string>{"1/1 FILE [sr FILE _default]", "1/1 UACC [sr UACC FILE]",
                                                "1/1 CATEGORY [sr CATEGORY _default]"}));
}

TEST_F(Resources, ReadOfAUserNotInTheDatabaseGoesOnToTheUsersFill) {
    // The two rules differ by one space: two spaces for the database's show, one for the native
    // show. 10099 differs from 10047 so that the test can tell which of them was answered.
    agent_.AddRule("su  ann", Status(10047, {"ann"}));
    agent_.AddRule("su ann", Status(10099, {"ann"}));
    PCmdGetResource cmd;
    cmd.m_className = "USER";
    cmd.m_objectName = "ann";
    PAnswer* a = cmd.Execute();
    // The user's own Fill decides (here: the native read's refusal); the
    // database's "nothing found" is not the answer.
    EXPECT_EQ(a->m_QVerrNum, 10099);
    delete a;
}

TEST_F(Resources, ReadAndDeleteRefuseAClassNameTheAgentCannotHold) {
    PCmdGetResource get;
    get.m_className = kLongClass;
    get.m_objectName = "x";
    PAnswer* a = get.Execute();
    EXPECT_EQ(a->m_QVerrNum, E_INTERNAL);
    delete a;
    PCmdDeleteResource del;
    del.m_className = kLongClass;
    del.m_objectName = "x";
    a = del.Execute();
    EXPECT_EQ(a->m_QVerrNum, E_INTERNAL);
    delete a;
    // Neither the read nor the delete may send a shortened class name, which could name a
    // different class.
    EXPECT_TRUE(Sent().empty());
}

// ---- delete ----

// "Nothing found" (10047) on one side is an object stored on the other
// side only; any other failure of a side is the answer, also when the other
// side removed its part (the answer then says so).
TEST_F(Resources, DeleteUsersAndGroupsOnBothSides) {
    const int32_t NF = 10047;
    // USER and GROUP are removed on both sides in any spelling ("user", "Group"), unlike "ADMIN"
    // in a list, which must match exactly. When both sides fail, the database's failure wins: 3001
    // and 3002 give 3001. A line in m_logging is due only when one side was really removed and the
    // other failed, so NF with 3002 has none. FILE gets one command, and its nativeStatus is not
    // used.
    struct Case {
        const char* cls;
        int32_t dbStatus, nativeStatus; // 0 = removed
        int32_t answer;                 // 0 = ok
        const char* param;
        const char* logging; // a line of m_logging, or null
        size_t commands;
    } cases[] = {
        {"USER", 0, 0, 0, nullptr, nullptr, 2},
        {"USER", NF, 0, 0, nullptr, nullptr, 2},
        {"USER", 0, NF, 0, nullptr, nullptr, 2},
        {"USER", NF, NF, NF, "db", nullptr, 2},
        {"USER", 3001, 0, 3001, "db", "The native side was removed; the database removal failed", 2},
        {"USER", 0, 3002, 3002, "native", "The database side was removed; the native removal failed", 2},
        {"USER", NF, 3002, 3002, "native", nullptr, 2},
        {"USER", 3001, 3002, 3001, "db", nullptr, 2},
        {"user", 3001, 0, 3001, "db", "The native side was removed; the database removal failed", 2},
        {"Group", 3001, 3002, 3001, "db", nullptr, 2},
        {"Group", NF, 0, 0, nullptr, nullptr, 2},
        {"FILE", 3001, 0, 3001, "db", nullptr, 1},
        {"FILE", 0, 0, 0, nullptr, nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cls) + " " + std::to_string(c.dbStatus) + " " +
                     std::to_string(c.nativeStatus));
        agent_.ClearRules();
        // Every remove has the same text; the replies come in order.
        agent_.AddRule("rmres ann", c.dbStatus ? Status(c.dbStatus, {"db"}) : FakeReply{}, 1);
        // Each rule answers once, so the first remove takes the database's status and the second
        // the native one. For FILE this rule is left over and cleared in the next round.
        agent_.AddRule("rmres ann", c.nativeStatus ? Status(c.nativeStatus, {"native"}) : FakeReply{}, 1);
        size_t before = agent_.Commands().size();
        PCmdDeleteResource cmd;
        cmd.m_className = c.cls;
        cmd.m_objectName = "ann";
        PAnswer* a = cmd.Execute();
        EXPECT_EQ(a->m_QVerrNum, c.answer);
        EXPECT_EQ(a->m_ok, c.answer == 0 ? 1 : 0);
        if (c.param) {
            EXPECT_EQ(Texts(a->m_errorParam), (std::vector<std::string>{c.param}));
        }
        const std::vector<std::string> logging = Texts(a->m_logging);
        // The expected text must be a whole line of the log. Both sides of the comparison are true
        // when a line is due and false when none is.
        EXPECT_EQ(std::find(logging.begin(), logging.end(), c.logging ? c.logging : "") != logging.end(),
                  c.logging != nullptr);
        std::vector<FakeCommand> cmds = agent_.Commands();
        // An assertion, since the lines below index the commands by this count.
        ASSERT_EQ(cmds.size() - before, c.commands) << c.cls;
        // The class goes out in the caller's spelling: "user" is sent as "user".
        EXPECT_EQ(exectest::Line(cmds[before]), std::string("16/1 ") + c.cls + " [rmres ann]");
        if (c.commands == 2) {
            // The database is asked first and the native side second, even when the database
            // refused: with 3001 on side 1 the second command is still sent.
            EXPECT_EQ(exectest::Line(cmds[before + 1]), std::string("16/2 ") + c.cls + " [rmres ann]");
        }
        delete a;
    }
}

// ---- change ----

TEST_F(Resources, CreateSendsNewresWithTheSetPropertiesAndAnswersTheStoredObject) {
    agent_.AddRule("newres thing", FakeReply{});
    agent_.AddRule("sr PROBE thing", Entries({ProbeEntry("thing", "fresh")}));
    PCmdChangeResource cmd;
    // No m_pOld means create: no read comes before newres, as there is nothing to compare with.
    cmd.m_pNew = Probe("thing", "fresh");
    PAnswer* a = cmd.Execute();
    ASSERT_EQ(a->m_ok, 1);
    PTxObject* o = ReadObject(a);
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(static_cast<PTxProbe*>(o)->m_note.c_str(), "fresh");
    EXPECT_EQ(Sent(), (std::vector<std::string>{"8/1 PROBE [newres thing] COMMENT=fresh/0",
                                                "1/1 PROBE [sr PROBE thing]"}));
    delete a;
}

TEST_F(Resources, ChangeRereadsComparesSendsTheDifferenceAndRereads) {
    // Good for one reply only: it answers the read before the change, and the later rule with the
    // same text then answers the read after it.
    agent_.AddRule("sr PROBE thing", Entries({ProbeEntry("thing", "old")}), 1);
    agent_.AddRule("chres thing", FakeReply{});
    agent_.AddRule("sr PROBE thing", Entries({ProbeEntry("thing", "new")}));
    PCmdChangeResource cmd;
    cmd.m_pOld = Probe("thing", "old");
    cmd.m_pNew = Probe("thing", "new");
    PAnswer* a = cmd.Execute();
    ASSERT_EQ(a->m_ok, 1);
    // "new" can only come from the second show, as the first one returned "old".
    EXPECT_STREQ(static_cast<PTxProbe*>(ReadObject(a))->m_note.c_str(), "new");
    EXPECT_EQ(Sent(),
              (std::vector<std::string>{"1/1 PROBE [sr PROBE thing]", "4/1 PROBE [chres thing] COMMENT=new/0",
                                        "1/1 PROBE [sr PROBE thing]"}));
    delete a;
}

TEST_F(Resources, ChangeWithoutDifferenceStillSendsAnEmptyChres) {
    agent_.AddRule("sr PROBE thing", Entries({ProbeEntry("thing", "same")}));
    PCmdChangeResource cmd;
    cmd.m_pOld = Probe("thing", "same");
    cmd.m_pNew = Probe("thing", "same");
    PAnswer* a = cmd.Execute();
    EXPECT_EQ(a->m_ok, 1);
    // The chres carries no properties: BuildProps succeeded without adding one, and an empty
    // change is not treated as an error or skipped.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"1/1 PROBE [sr PROBE thing]", "4/1 PROBE [chres thing]",
                                                "1/1 PROBE [sr PROBE thing]"}));
    delete a;
}

TEST_F(Resources, ChangeRefusedWhenTheStoredObjectChangedOrWasRenamed) {
    // The old copy says "old" but the store says "someone else's", so the comparison after the
    // re-read fails and no chres may follow.
    agent_.AddRule("sr PROBE thing", Entries({ProbeEntry("thing", "someone else's")}));
    agent_.AddRule("sr PROBE other", Entries({ProbeEntry("other", "old")}));
    PCmdChangeResource cmd;
    cmd.m_pOld = Probe("thing", "old");
    cmd.m_pNew = Probe("thing", "new");
    PAnswer* a = cmd.Execute();
    EXPECT_EQ(a->m_ok, 0);
    // The request itself refuses here, so there is neither a Windows error nor a parameter from
    // the agent.
    EXPECT_EQ(a->m_Win32errNum, 0);
    EXPECT_EQ(a->m_QVerrNum, E_DBCHANGED);
    EXPECT_TRUE(a->m_errorParam.IsEmpty());
    delete a;
    // The re-read takes its name from the new copy, as "sr PROBE other" shows. The notes are
    // equal, so only the differing object names cause the refusal.
    PCmdChangeResource rename;
    rename.m_pOld = Probe("thing", "old");
    rename.m_pNew = Probe("other", "old");
    a = rename.Execute();
    EXPECT_EQ(a->m_QVerrNum, E_DBCHANGED);
    delete a;
    EXPECT_EQ(Sent(), (std::vector<std::string>{"1/1 PROBE [sr PROBE thing]", "1/1 PROBE [sr PROBE other]"}));
}

TEST_F(Resources, ChangeOfADeletedObjectOrARefusedChangeIsTheAgentsAnswer) {
    // The rules hold for every case, and the counts show where each one stops: "gone" at the
    // re-read (1), "thing" with an old copy at chres (2), and without one at newres (1). No read
    // follows a refused change.
    agent_.AddRule("sr PROBE gone", Status(10047, {"gone"}));
    agent_.AddRule("sr PROBE thing", Entries({ProbeEntry("thing", "old")}));
    agent_.AddRule("chres thing", Status(3005, {"no right"}));
    agent_.AddRule("newres thing", Status(3006, {"exists"}));
    struct Case {
        const char* name;
        bool withOld;
        int32_t answer;
        size_t commands;
    } cases[] = {{"gone", true, 10047, 1}, {"thing", true, 3005, 2}, {"thing", false, 3006, 1}};
    for (const Case& c : cases) {
        size_t before = agent_.Commands().size();
        PCmdChangeResource cmd;
        if (c.withOld)
            cmd.m_pOld = Probe(c.name, "old");
        cmd.m_pNew = Probe(c.name, "new");
        PAnswer* a = cmd.Execute();
        EXPECT_EQ(a->m_QVerrNum, c.answer) << c.name;
        EXPECT_EQ(agent_.Commands().size() - before, c.commands) << c.name;
        delete a;
    }
}

TEST_F(Resources, ChangeTooLargeForOneCommandIsInternalAndSendsNothing) {
    agent_.AddRule("sr PROBE thing", Entries({ProbeEntry("thing", "old")}));
    PCmdChangeResource cmd;
    cmd.m_pOld = Probe("thing", "old");
    PTxProbe* n = Probe("thing", "new");
    // The changed note adds one property to these 50. The old copy and the stored object have no
    // extras, so the comparison passes and only building the command fails.
    n->m_extraProps = 50; // 51 properties
    cmd.m_pNew = n;
    PAnswer* a = cmd.Execute();
    EXPECT_EQ(a->m_QVerrNum, E_INTERNAL);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"1/1 PROBE [sr PROBE thing]"}));
    delete a;
}

// Copies that are not of the request's class are never compared or built.
TEST_F(Resources, ChangeWithCopiesOfAnotherClassIsInternalAndSendsNothing) {
    // Every command would succeed, so an E_INTERNAL below can only come from the checks made
    // before sending.
    agent_.SetDefault(Entries({ProbeEntry("thing", "old")}));
    {
        PCmdChangeResource cmd; // no new copy
        PAnswer* a = cmd.Execute();
        EXPECT_EQ(a->m_QVerrNum, E_INTERNAL);
        delete a;
    }
    {
        PCmdChangeResource cmd; // old copy of another class
        // The class name is right but the C++ type is not; the cast in the probe's BuildProps
        // would read a wrong object.
        PTxUserDefined* old = new PTxUserDefined;
        old->m_className = "PROBE";
        old->m_objectName = "thing";
        cmd.m_pOld = old;
        cmd.m_pNew = Probe("thing", "new");
        PAnswer* a = cmd.Execute();
        EXPECT_EQ(a->m_QVerrNum, E_INTERNAL);
        delete a;
    }
    {
        PCmdChangeResource cmd; // old copy whose class name selects another class
        PTxProbe* old = Probe("thing", "old");
        old->m_className = "FILE";
        cmd.m_pOld = old;
        cmd.m_pNew = Probe("thing", "new");
        PAnswer* a = cmd.Execute();
        EXPECT_EQ(a->m_QVerrNum, E_INTERNAL);
        delete a;
    }
    {
        PCmdChangeResource cmd; // new copy whose class name selects another class
        PTxProbe* n = Probe("thing", "new");
        n->m_className = "FILE";
        cmd.m_pNew = n;
        PAnswer* a = cmd.Execute();
        EXPECT_EQ(a->m_QVerrNum, E_INTERNAL);
        delete a;
    }
    {
        PCmdChangeResource cmd; // class name longer than the agent's field
        // PTxUserDefined suits a class name without a type of its own, so the length is all that
        // is wrong here.
        PTxUserDefined* n = new PTxUserDefined;
        n->m_className = kLongClass;
        n->m_objectName = "thing";
        cmd.m_pNew = n;
        PAnswer* a = cmd.Execute();
        EXPECT_EQ(a->m_QVerrNum, E_INTERNAL);
        delete a;
    }
    EXPECT_TRUE(Sent().empty());
}

TEST_F(Resources, ChangeOfADefaultObjectWhoseShowFailsOtherwiseIsThatAnswer) {
    // For a default object of a class with a UACC record, the show decides where it is stored.
    // 10073 does not say that it is absent, so neither the record nor the object may be written.
    agent_.AddRule("sr PROCESS _default", Status(10073, {"recv"}));
    PCmdChangeResource cmd;
    PTxProcess* n = new PTxProcess;
    n->m_className = "PROCESS";
    n->m_objectName = "_default";
    cmd.m_pNew = n;
    PAnswer* a = cmd.Execute();
    EXPECT_EQ(a->m_QVerrNum, 10073);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"1/1 PROCESS [sr PROCESS _default]"}));
    delete a;
}

TEST_F(Resources, DefaultOfAClassWithoutUaccRecordChangesLikeAnyObject) {
    // The rule answers the re-read and the final read alike, so the answer still carries "a"; the
    // test looks at the commands, not at the note.
    agent_.AddRule("sr PROBE _default", Entries({ProbeEntry("_default", "a")}));
    PCmdChangeResource cmd;
    cmd.m_pOld = Probe("_default", "a");
    cmd.m_pNew = Probe("_default", "b");
    PAnswer* a = cmd.Execute();
    EXPECT_EQ(a->m_ok, 1);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"1/1 PROBE [sr PROBE _default]",
                                                "4/1 PROBE [chres _default] COMMENT=b/0",
                                                "1/1 PROBE [sr PROBE _default]"}));
    delete a;
}

// ---- IsEqual ----

TEST(IsEqualTest, NamesClassesAndWhatBuildPropsCompares) {
    PTxProbe *a = Probe("x", "n"), *b = Probe("x", "n");
    EXPECT_EQ(IsEqual(a, b), 1);
    b->m_note = "m";
    EXPECT_EQ(IsEqual(a, b), 0);
    b->m_note = "n";
    b->m_objectName = "y";
    EXPECT_EQ(IsEqual(a, b), 0);
    b->m_objectName = "x";
    // Same type, object name and note: the differing class name alone must make them unequal.
    b->m_className = "PROBE2";
    EXPECT_EQ(IsEqual(a, b), 0);
    b->m_className = "PROBE";
    a->m_extraProps = 51; // BuildProps refuses: not equal
    EXPECT_EQ(IsEqual(a, b), 0);
    a->m_extraProps = 0;
    a->m_note = ""; // a field BuildProps does not build does not count
    EXPECT_EQ(IsEqual(a, b), 1);
    PTxUserDefined u;
    u.m_className = "PROBE";
    u.m_objectName = "x";
    EXPECT_EQ(IsEqual(a, &u), 0); // another class: never handed to BuildProps
    // A missing copy is unequal to a present one and must not be dereferenced.
    EXPECT_EQ(IsEqual(nullptr, b), 0);
    delete a;
    delete b;
}

TEST(ClassTablesTest, UaccTablesAndClassNameField) {
    EXPECT_EQ(ClassHasUacc("FILE"), 1);
    EXPECT_EQ(ClassHasUacc("UDP"), 1);
    EXPECT_EQ(ClassHasUacc("file"), 0);
    EXPECT_EQ(ClassHasUacc("CATEGORY"), 0);
    EXPECT_EQ(ClassHasUacc("UACC"), 0);
    EXPECT_EQ(ClassHasUaccBasic("GHOST"), 1);
    EXPECT_EQ(ClassHasUaccBasic("GSUDO"), 0);
    EXPECT_EQ(ClassHasUaccBasic("FILE"), 0);
    int n = 0;
    // The tables end with a null pointer. The fixed counts, 20 here and 9 below, make a class
    // added to or dropped from a table fail until this test is adapted.
    for (const char** p = ClassesWithUacc; *p; ++p)
        ++n;
    EXPECT_EQ(n, 20);
    n = 0;
    for (const char** p = ClassesWithUaccBasic; *p; ++p) {
        // The basic table must stay a subset of the full one, as a class listed only there would
        // not count as having a record.
        EXPECT_EQ(ClassHasUacc(*p), 1) << *p;
        ++n;
    }
    EXPECT_EQ(n, 9);
    EXPECT_EQ(ClassNameFits("ABCDEFGHIJKLMNOP"), 1);
    EXPECT_EQ(ClassNameFits(kLongClass), 0);
    EXPECT_EQ(IsObjectOfClass(nullptr, "FILE"), 0);
    PTxUserDefined u;
    // The user-defined type stands in for names without their own type; FILE has one, so the same
    // object is not accepted for it.
    EXPECT_EQ(IsObjectOfClass(&u, "ANYTHING"), 1);
    EXPECT_EQ(IsObjectOfClass(&u, "FILE"), 0);
}
