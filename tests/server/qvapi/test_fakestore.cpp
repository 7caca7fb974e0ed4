// The fake agent's object store, driven by commands as the command builder
// builds them (tokens, operators, the join translation) and sent through the
// in-process link: what each command does to the store, what the queries
// answer, and how chosen commands fail.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>

#include "AgentComm.h"
#include "DovTree.h"
#include "fakeagentlink.h"
#include "fakestore.h"

namespace {

using Texts = std::vector<std::string>;
using Props = std::vector<std::pair<int, const char*>>;

// One command as an executor builds it.
struct Cmd {
    // Operation code: 1 show, 4 change, 8 create, 0x10 remove, 0x20 find. Joins add 0x4000 and
    // access rules 0x20000 to the change or remove code, as in 0x4004 and 0x20010.
    int op;
    // Start of the command text. Send also looks at it to recognize a join.
    const char* verb;
    const char* cls;
    // 1 is the database side, 2 the native side. The store keeps the two apart, so one name can
    // exist on both.
    int target;
    const char* obj;
    // Token and text pairs, added in this order. A null text stands for a token sent without a
    // value, and the default lets rows without properties leave the field out.
    Props props = {};
};

// Every test gets an empty store behind an in-process agent. link_ takes the address of agent_, so
// it is declared after it: it is built last and taken down first. Tests put objects directly into
// store_ or send commands, then look into store_ for the outcome.
class Store : public ::testing::Test {
protected:
    void SetUp() override {
        // The connection object is global. Clearing the flag makes Connect log in through this
        // test's link and not rely on a connection from an earlier test.
        TheAgentComm.m_connected = 0;
        // Without stamps an object carries just the properties the commands gave it, which the
        // exact comparisons below depend on.
        store_.SetStamps(false);
        // The agent needs its store before the first command arrives.
        agent_.SetStore(&store_);
        PAnswer* a = TheAgentComm.Connect("admin", "");
        ASSERT_EQ(a, nullptr);
    }
    void TearDown() override { TheAgentComm.m_connected = 0; }

    // Sends one command; the agent's status (0 = accepted). A command whose
    // verb is "join"/"join-" on the native side goes through the join
    // translation first, as the membership executors send it.
    int Send(const Cmd& c) {
        // Room for one object and 50 properties, enough for each row in this file. A table row
        // that went over either would have its AddObj or AddProp refused.
        DovTree t(0, c.op, c.verb, c.cls, 1, 50);
        // A new tree points at side 1, so the side is set by hand before anything is translated or
        // sent.
        t.m_cmd.target = c.target;
        if (c.obj)
            t.AddObj(c.obj);
        for (const auto& p : c.props)
            EXPECT_NE(t.AddProp(p.first, p.second), 0) << p.first;
        // Comparing four characters covers "join" and "join-" alike. A database join (target 1) is
        // sent untranslated, because there the store itself keeps both the user's and the group's
        // end.
        if (c.target == 2 && std::string(c.verb).compare(0, 4, "join") == 0) {
            EXPECT_EQ(t.TrnsltJoin(), 1);
        }
        PAnswer* a = t.Transact();
        // The code is read before the answer is deleted; a null answer means the command was
        // accepted.
        int rc = a ? static_cast<int>(a->m_QVerrNum) : 0;
        delete a;
        return rc;
    }
    // Reads the store directly, not through a query, so a mistake in the answer path cannot hide
    // one in the stored value.
    Texts T(int side, const char* cls, const char* obj, const char* prop) {
        return store_.Texts(side, cls, obj, prop);
    }

    FakeStore store_;
    FakeAgent agent_;
    ScopedFakeAgentLink link_{&agent_};
};

// Gives the seconds for a local date, so the expected values follow the time zone the test runs
// in. The struct counts years from 1900 and months from 0: March 1998 is tm_year 98 and tm_mon 2.
time_t LocalTime(int y, int mon, int d, int h, int m) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mon - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = m;
    // -1 leaves it to mktime to find out whether summer time applies on that date.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

} // namespace

// Each row: commands sent in order (each must be accepted), then the texts
// of one property of one object.
TEST_F(Store, PropertyOperatorsAndTypedValues) {
    // One scenario: the commands to send, then the object and property to look at. An empty want
    // stands for a property that has no values left.
    struct Row {
        const char* what;
        std::vector<Cmd> cmds;
        // The side to read, given apart from the commands because each of them carries its own
        // target.
        int side;
        const char *cls, *obj, *prop;
        Texts want;
    };
    // Two-digit years fall on both sides of the century: "03/05/98" is expected as 1998 and
    // "03/05/01@09:30" as 2001. A date without a time means midnight.
    const std::string d1998 = std::to_string(LocalTime(1998, 3, 5, 0, 0));
    const std::string d2001 = std::to_string(LocalTime(2001, 3, 5, 9, 30));
    const Row rows[] = {
        {"comment set, replaced",
         {{8, "newres", "FILE", 1, "f", {{109, "a"}}}, {4, "chres", "FILE", 1, "f", {{109, "b"}}}},
         1,
         "FILE",
         "f",
         "COMMENT",
         {"b"}},
        {"comment cleared",
         {{8, "newres", "FILE", 1, "f", {{109, "a"}}}, {4, "chres", "FILE", 1, "f", {{110, ""}}}},
         1,
         "FILE",
         "f",
         "COMMENT",
         {}},
        {"default access names into a mask",
         {{8, "newres", "FILE", 1, "f", {{145, "READ"}, {145, "EXEC"}}}},
         1,
         "FILE",
         "f",
         "UACC",
         {"129"}},
        {"default access none",
         {{8, "newres", "FILE", 1, "f", {{145, "READ"}}}, {4, "chres", "FILE", 1, "f", {{145, "none"}}}},
         1,
         "FILE",
         "f",
         "UACC",
         {"0"}},
        {"default access replaced, not or-ed",
         {{8, "newres", "FILE", 1, "f", {{145, "READ"}}}, {4, "chres", "FILE", 1, "f", {{145, "WRITE"}}}},
         1,
         "FILE",
         "f",
         "UACC",
         {"2"}},
        {"audit of a resource travels as RAUDIT",
         {{8, "newres", "FILE", 1, "f", {{103, "SUCCESS"}, {103, "FAILURE"}}}},
         1,
         "FILE",
         "f",
         "RAUDIT",
         {"3"}},
        {"audit of a user",
         {{8, "newusr", "USER", 1, "u", {{103, "FAILURE"}, {103, "LOGINFAIL"}}}},
         1,
         "USER",
         "u",
         "AUDIT_MODE",
         {"10"}},
        {"audit NONE",
         {{8, "newusr", "USER", 1, "u", {{103, "ALL"}}}, {4, "chusr", "USER", 1, "u", {{103, "NONE"}}}},
         1,
         "USER",
         "u",
         "AUDIT_MODE",
         {"0"}},
        {"days and times into one DAYTIME",
         {{8, "newres", "TCP", 1, "t", {{111, "mon"}, {111, "fri"}, {135, "0800:1800"}}}},
         1,
         "TCP",
         "t",
         "DAYTIME",
         {"68:0800:1800"}},
        {"weekdays, times kept",
         {{8, "newres", "TCP", 1, "t", {{111, "anyday"}, {135, "0800:2000"}}},
          {4, "chres", "TCP", 1, "t", {{111, "weekdays"}}}},
         1,
         "TCP",
         "t",
         "DAYTIME",
         {"124:0800:2000"}},
        {"security level one byte",
         {{8, "newres", "FILE", 1, "f", {{118, "200"}}}},
         1,
         "FILE",
         "f",
         "SECLEVEL",
         {"200"}},
        {"security level cleared",
         {{8, "newres", "FILE", 1, "f", {{118, "2"}}}, {4, "chres", "FILE", 1, "f", {{119, ""}}}},
         1,
         "FILE",
         "f",
         "SECLEVEL",
         {}},
        {"security label a reference",
         {{8, "newres", "FILE", 1, "f", {{116, "TOP"}}}},
         1,
         "FILE",
         "f",
         "SECLABEL",
         {"TOP"}},
        {"security label cleared",
         {{8, "newres", "FILE", 1, "f", {{116, "TOP"}}}, {4, "chres", "FILE", 1, "f", {{117, ""}}}},
         1,
         "FILE",
         "f",
         "SECLABEL",
         {}},
        {"notify cleared",
         {{8, "newusr", "USER", 1, "u", {{124, "a@b"}}}, {4, "chusr", "USER", 1, "u", {{125, ""}}}},
         1,
         "USER",
         "u",
         "NOTIFY",
         {}},
        {"warning on", {{8, "newres", "HOST", 1, "h", {{146, nullptr}}}}, 1, "HOST", "h", "WARNING", {"1"}},
        {"warning off",
         {{8, "newres", "HOST", 1, "h", {{146, nullptr}}}, {4, "chres", "HOST", 1, "h", {{147, nullptr}}}},
         1,
         "HOST",
         "h",
         "WARNING",
         {"0"}},
        {"untrust set and cleared",
         {{8, "newres", "PROGRAM", 1, "p", {{152, nullptr}}},
          {4, "chres", "PROGRAM", 1, "p", {{151, nullptr}}}},
         1,
         "PROGRAM",
         "p",
         "UNTRUST",
         {"0"}},
        {"user attribute bits set",
         {{8, "newusr", "USER", 1, "u", {{104, "1"}, {101, "4"}}}},
         1,
         "USER",
         "u",
         "OBJ_TYPE",
         {"5"}},
        {"user attribute bit cleared",
         {{8, "newusr", "USER", 1, "u", {{104, "1"}, {101, "4"}}},
          {4, "chusr", "USER", 1, "u", {{105, "1"}, {131, "16"}}}},
         1,
         "USER",
         "u",
         "OBJ_TYPE",
         {"20"}},
        {"categories added and removed",
         {{8, "newusr", "USER", 1, "u"},
          {4, "chusr", "USER", 1, "u", {{106, "FIN"}}},
          {4, "chusr", "USER", 1, "u", {{106, "HR"}}},
          {4, "chusr", "USER", 1, "u", {{106, "HR"}}},
          {4, "chusr", "USER", 1, "u", {{107, "FIN"}}}},
         1,
         "USER",
         "u",
         "CATEGORY",
         {"HR"}},
        {"members added and removed",
         {{8, "newres", "GHOST", 1, "g"},
          {4, "chres", "GHOST", 1, "g", {{149, "h1"}}},
          {4, "chres", "GHOST", 1, "g", {{149, "h2"}}},
          {4, "chres", "GHOST", 1, "g", {{150, "h1"}}}},
         1,
         "GHOST",
         "g",
         "MEMBERS",
         {"h2"}},
        {"dates, midnight",
         {{8, "newusr", "USER", 1, "u", {{112, "03/05/98"}}}},
         1,
         "USER",
         "u",
         "EXPIRE_DATE",
         {d1998}},
        {"dates with a time",
         {{8, "newusr", "USER", 1, "u", {{134, "03/05/01@09:30"}}}},
         1,
         "USER",
         "u",
         "SUSPEND_DATE",
         {d2001}},
        {"dates cleared",
         {{8, "newusr", "USER", 1, "u", {{112, "03/05/98"}}}, {4, "chusr", "USER", 1, "u", {{113, nullptr}}}},
         1,
         "USER",
         "u",
         "EXPIRE_DATE",
         {}},
        {"maximum logins", {{8, "newusr", "USER", 1, "u", {{121, "0"}}}}, 1, "USER", "u", "MAXLOGINS", {"0"}},
        {"maximum logins cleared",
         {{8, "newusr", "USER", 1, "u", {{121, "3"}}}, {4, "chusr", "USER", 1, "u", {{122, ""}}}},
         1,
         "USER",
         "u",
         "MAXLOGINS",
         {}},
        {"country emptied",
         {{8, "newusr", "USER", 1, "u", {{108, "DE"}}}, {4, "chusr", "USER", 1, "u", {{108, ""}}}},
         1,
         "USER",
         "u",
         "COUNTRY",
         {}},
        {"group parent",
         {{8, "newgrp", "GROUP", 1, "p"}, {8, "newgrp", "GROUP", 1, "g", {{144, "p"}}}},
         1,
         "GROUP",
         "g",
         "SUPGROUP",
         {"p"}},
        {"settings: class activation",
         {{8, "newres", "VESK", 1, "v", {{232, "FILE"}, {232, "HOST"}}},
          {4, "chres", "VESK", 1, "v", {{233, "FILE"}}}},
         1,
         "VESK",
         "v",
         "FILE",
         {"0"}},
        {"settings: password rules",
         {{8, "newres", "VESK", 1, "v", {{237, "8"}, {243, "2"}, {235, "90"}, {261, "1"}}},
          {4, "chres", "VESK", 1, "v", {{245, nullptr}}}},
         1,
         "VESK",
         "v",
         "PASSWDRULES",
         {"8,2,0,0,0,0,0,0,1,0,0,0,0,0,0,0,0,0"}},
        {"settings: inactivity without value is 0",
         {{8, "newres", "VESK", 1, "v", {{234, "30"}}}, {4, "chres", "VESK", 1, "v", {{247, nullptr}}}},
         1,
         "VESK",
         "v",
         "INACT",
         {"0"}},
        {"network mask and match",
         {{8, "newres", "HOSTNET", 1, "n", {{154, "192.168.1.0"}, {153, "255.255.255.0"}}}},
         1,
         "HOSTNET",
         "n",
         "INMASKMATCH",
         {"4294967040:3232235776"}},
        {"native modes: user",
         {{4, "chfile", "FILE", 2, "/f", {{172, "srwx"}, {173, "rx"}, {174, "-rwx"}}}},
         2,
         "FILE",
         "/f",
         "usraccs",
         {"rwx"}},
        {"native modes: set-user-id",
         {{4, "chfile", "FILE", 2, "/f", {{172, "srwx"}, {173, "rx"}, {174, "-rwx"}}}},
         2,
         "FILE",
         "/f",
         "suid",
         {"1"}},
        {"native modes: group",
         {{4, "chfile", "FILE", 2, "/f", {{172, "srwx"}, {173, "rx"}, {174, "-rwx"}}}},
         2,
         "FILE",
         "/f",
         "grpaccs",
         {"r-x"}},
        {"native modes: no set-group-id",
         {{4, "chfile", "FILE", 2, "/f", {{172, "rw"}, {173, "-rwxs"}, {174, "x"}}}},
         2,
         "FILE",
         "/f",
         "sgid",
         {"0"}},
        {"native modes: other",
         {{4, "chfile", "FILE", 2, "/f", {{172, "rw"}, {173, "-rwxs"}, {174, "-rwx"}}}},
         2,
         "FILE",
         "/f",
         "othaccs",
         {"---"}},
        {"native file owner",
         {{4, "chfile", "FILE", 2, "/f", {{155, "joe"}}}},
         2,
         "FILE",
         "/f",
         "uid",
         {"joe"}},
        {"native file group",
         {{4, "chfile", "FILE", 2, "/f", {{166, "staff"}}}},
         2,
         "FILE",
         "/f",
         "gid",
         {"staff"}},
        {"native user",
         {{8,
           "newusr",
           "USER",
           2,
           "n",
           {{163, "N N"}, {164, "/home/n"}, {166, "users"}, {167, "/bin/sh"}, {168, "500"}}}},
         2,
         "USER",
         "n",
         "id",
         {"500"}},
        {"native user shell changed",
         {{8, "newusr", "USER", 2, "n", {{167, "/bin/sh"}}},
          {4, "chusr", "USER", 2, "n", {{167, "/bin/ksh"}}}},
         2,
         "USER",
         "n",
         "shell",
         {"/bin/ksh"}},
        {"native group id",
         {{8, "newgrp", "GROUP", 2, "ng", {{169, "100"}}}},
         2,
         "GROUP",
         "ng",
         "id",
         {"100"}},
        {"native join and join-",
         {{8, "newgrp", "GROUP", 2, "ng"},
          {4, "join", "GROUP", 2, "a", {{161, "ng"}}},
          {4, "join", "GROUP", 2, "b", {{161, "ng"}}},
          {0x4010, "join-", "GROUP", 2, "a", {{161, "ng"}}}},
         2,
         "GROUP",
         "ng",
         "users",
         {"b"}},
        {"a text sent without a value clears",
         {{8, "newres", "APPL", 1, "a", {{20029, "k"}}}, {4, "chres", "APPL", 1, "a", {{20036, nullptr}}}},
         1,
         "APPL",
         "a",
         "KEY",
         {}},
        {"a text removed by its removal form",
         {{8, "newres", "APPL", 1, "a", {{20025, "ln"}}}, {4, "chres", "APPL", 1, "a", {{20035, nullptr}}}},
         1,
         "APPL",
         "a",
         "LOGINAME",
         {}},
        {"unknown property kept as text",
         {{8, "newres", "FILE", 1, "f", {{120, "Room 1"}}}},
         1,
         "FILE",
         "f",
         "LOCATION",
         {"Room 1"}},
    };
    // Rows do not build on each other, so they can be reordered or removed one by one.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Clearing also takes away the native file, so it has to be put back before the commands
        // run.
        store_.Clear();
        // The rows on native files change /f but do not create it, and a change of an absent
        // object is refused.
        store_.Put(2, FakeEntry{"FILE", true, "/f", {}});
        // A refused command is reported with its verb, and the row goes on, so the final
        // comparison shows the state it led to.
        for (const Cmd& c : r.cmds)
            EXPECT_EQ(Send(c), 0) << c.verb;
        EXPECT_EQ(T(r.side, r.cls, r.obj, r.prop), r.want);
    }
}

// What a show reads back is the record the fillers take: widths and types.
TEST_F(Store, ShowAnswersTypedRecords) {
    // The owner is sent below as the bare name staff and must be read back with the class GROUP,
    // so the group is stored beforehand.
    store_.Put(1, FakeEntry{"GROUP", true, "staff", {}});
    ASSERT_EQ(Send({8,
                    "newusr",
                    "USER",
                    1,
                    "ann",
                    {{103, "FAILURE"},
                     {118, "7"},
                     {155, "staff"},
                     {111, "weekdays"},
                     {135, "0830:1700"},
                     {121, "4"}}}),
              0);
    // Send gives back just a status, so the query uses a tree of its own. The records looked at
    // below belong to it.
    DovTree t(0, 1, "su ", "USER", 1, 50);
    t.AddObj("ann");
    ASSERT_EQ(t.Transact(), nullptr);
    ASSERT_EQ(t.m_qinfo.size, 1u);
    const Q_ENT& e = t.m_qinfo.pEnt[0];
    EXPECT_STREQ(e.szClass, "USER");
    EXPECT_STREQ(e.pOName, "ann");
    // Counts the branches that ran. The loop takes the properties in any order, and without the
    // count a property absent from the answer would go unnoticed.
    int seen = 0;
    for (uint32_t i = 0; i < e.nProps; ++i) {
        const tagENTDAT& p = e.pProps[i];
        std::string n = p.pName;
        // Fatal, because the branches below read the first value without looking at the quantity
        // again.
        ASSERT_EQ(p.nPVQty, 1u) << n;
        if (n == "AUDIT_MODE") {
            EXPECT_EQ(p.usElemSize, 2);
            // FAILURE is bit 2. The read uses the width that usElemSize has just been compared
            // with.
            EXPECT_EQ(*static_cast<uint16_t*>(p.pPVList[0]), 2);
            ++seen;
        } else if (n == "SECLEVEL") {
            EXPECT_EQ(p.usElemSize, 1);
            EXPECT_EQ(*static_cast<uint8_t*>(p.pPVList[0]), 7);
            ++seen;
        } else if (n == "OWNER") {
            auto* o = static_cast<ExOID*>(p.pPVList[0]);
            // Type 1 marks a reference, a class and a name, and type 15 the day and time record;
            // the casts in these branches depend on that.
            EXPECT_EQ(p.cPType, 1);
            EXPECT_STREQ(o->pClass, "GROUP");
            EXPECT_STREQ(o->pOName, "staff");
            ++seen;
        } else if (n == "DAYTIME") {
            auto* d = static_cast<DayTime*>(p.pPVList[0]);
            EXPECT_EQ(p.cPType, 15);
            // Weekdays are 64 + 32 + 16 + 8 + 4 = 124 = 0x7C. Days and times were sent as two
            // tokens and come back as one record.
            EXPECT_EQ(d->days, 0x7C);
            EXPECT_EQ(d->startHour, 8);
            EXPECT_EQ(d->startMin, 30);
            EXPECT_EQ(d->endHour, 17);
            EXPECT_EQ(d->endMin, 0);
            ++seen;
        } else if (n == "MAXLOGINS") {
            EXPECT_EQ(*static_cast<uint16_t*>(p.pPVList[0]), 4);
            ++seen;
        }
    }
    // Six tokens were sent, and DAYTIME joins two of them, which leaves five properties.
    EXPECT_EQ(seen, 5);
}

TEST_F(Store, AbsentAndExistingObjects) {
    struct Row {
        const char* what;
        Cmd cmd;
        int want;
    };
    // ann and staff exist on the database side only, nat and ngrp on the native side only. That
    // lets a row show that an object on the wrong side counts as absent.
    store_.Put(1, FakeEntry{"USER", true, "ann", {}});
    store_.Put(1, FakeEntry{"GROUP", true, "staff", {}});
    store_.Put(2, FakeEntry{"USER", true, "nat", {}});
    // The group has another member, so removing nat fails because nat is not in the list and not
    // because there is no list.
    store_.Put(2, FakeEntry{"GROUP", true, "ngrp", {FakeProp::Str("users", {"other"})}});
    // The rows share one store and run in order. The second one is the sole row that succeeds; it
    // creates a native ann, which is looked for at the end. Rows that carry two properties put the
    // good one first, so a store that applied values as it went would leave FULL_NAME behind. The
    // refusals fall into three codes: already there, not found, and a value that cannot be
    // converted, such as hour 25 or month 13.
    const Row rows[] = {
        {"create of an existing object", {8, "newusr", "USER", 1, "ann"}, FakeStore::kExists},
        {"the sides are apart: create natively", {8, "newusr", "USER", 2, "ann"}, 0},
        {"change of an absent object", {4, "chusr", "USER", 1, "bob", {{123, "B"}}}, FakeStore::kNotFound},
        {"change of an object on the other side only",
         {4, "chusr", "USER", 1, "nat", {{123, "B"}}},
         FakeStore::kNotFound},
        {"remove of an absent object", {0x10, "rmusr", "USER", 1, "bob"}, FakeStore::kNotFound},
        {"show of an absent object", {1, "su ", "USER", 1, "bob"}, FakeStore::kNotFound},
        {"show of the other class", {1, "sg ", "GROUP", 1, "ann"}, FakeStore::kNotFound},
        {"find in an empty class", {0x20, "f HOST", "HOST", 1, "*"}, FakeStore::kNotFound},
        {"join of an absent user",
         {0x4004, "join", "USER", 1, "bob", {{161, "staff"}}},
         FakeStore::kNotFound},
        {"join to an absent group",
         {0x4004, "join", "USER", 1, "ann", {{161, "nogroup"}}},
         FakeStore::kNotFound},
        {"join- of a user not connected",
         {0x4010, "join-", "USER", 1, "ann", {{161, "staff"}}},
         FakeStore::kNotFound},
        {"auth on an absent object",
         {0x20004, "auth FILE", "FILE", 1, "/x", {{156, "ann"}, {158, "READ"}}},
         FakeStore::kNotFound},
        {"auth- of an absent entry",
         {0x20010, "auth- USER", "USER", 1, "ann", {{156, "bob"}}},
         FakeStore::kNotFound},
        {"removal of a category not held",
         {4, "chusr", "USER", 1, "ann", {{107, "FIN"}}},
         FakeStore::kNotFound},
        {"native join- of a user not in the group",
         {0x4010, "join-", "GROUP", 2, "nat", {{161, "ngrp"}}},
         FakeStore::kNotFound},
        {"a refused change changes nothing before it",
         {4, "chusr", "USER", 1, "ann", {{123, "x"}, {107, "FIN"}}},
         FakeStore::kNotFound},
        {"a value that does not convert",
         {4, "chusr", "USER", 1, "ann", {{135, "2500:0000"}}},
         FakeStore::kBadCommand},
        {"an access name that does not exist",
         {4, "chusr", "USER", 1, "ann", {{123, "x"}, {145, "EVERYTHING"}}},
         FakeStore::kBadCommand},
        {"a date that does not convert",
         {4, "chusr", "USER", 1, "ann", {{112, "13/45/99"}}},
         FakeStore::kBadCommand},
    };
    // No clearing between rows, so whatever a refused command changed by mistake is still there
    // for the checks after the loop.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(Send(r.cmd), r.want);
    }
    // A refused change changed nothing, not even the properties before the bad one.
    EXPECT_FALSE(store_.Has(1, "USER", "ann", "FULL_NAME"));
    EXPECT_NE(store_.Get(2, "USER", "ann"), nullptr);
    // A refused change must not create the object it names.
    EXPECT_EQ(store_.Get(1, "USER", "bob"), nullptr);
    // The refused native removal left the other member in place.
    EXPECT_EQ(store_.Texts(2, "GROUP", "ngrp", "users"), Texts{"other"});
}

TEST_F(Store, FindsAndShowsOfAll) {
    // The group is put in between the two users, so a find by class has to skip it and a find over
    // all classes has to notice that USER comes twice.
    store_.Put(1, FakeEntry{"USER", true, "ann", {FakeProp::Str("COMMENT", {"a"})}});
    store_.Put(1, FakeEntry{"GROUP", true, "staff", {}});
    store_.Put(1, FakeEntry{"USER", true, "bob", {}});
    store_.Put(2, FakeEntry{"USER", true, "root", {}});
    // Returns the answer's entries as "CLASS:name" in the order received, or a single "error n".
    // After a failed command the result holds no entries, so the loop adds nothing to the error
    // text.
    auto names = [&](int op, const char* verb, const char* cls, int target, const char* obj) {
        DovTree t(0, op, verb, cls, 1, 50);
        t.m_cmd.target = target;
        t.AddObj(obj);
        Texts out;
        PAnswer* a = t.Transact();
        if (a) {
            out.push_back("error " + std::to_string(a->m_QVerrNum));
            delete a;
        }
        for (uint32_t i = 0; i < t.m_qinfo.size; ++i)
            out.push_back(std::string(t.m_qinfo.pEnt[i].szClass) + ":" + t.m_qinfo.pEnt[i].pOName);
        return out;
    };
    // Entries come in the order they were put in.
    EXPECT_EQ(names(0x20, "f class(USER)", "USER", 1, "*"), (Texts{"USER:ann", "USER:bob"}));
    // A find over every class lists each class once.
    EXPECT_EQ(names(0x20, "f ", "", 1, "*"), (Texts{"USER:ann", "GROUP:staff"}));
    // An object name of "*" makes a show cover the whole class on the chosen side.
    EXPECT_EQ(names(1, "su", "USER", 2, "*"), (Texts{"USER:root"}));
    EXPECT_EQ(names(1, "su ", "USER", 1, "bob"), (Texts{"USER:bob"}));
    // There is no native group. A show of all that matches nothing is an error, not an empty
    // success.
    EXPECT_EQ(names(1, "sg", "GROUP", 2, "*"), (Texts{"error 10047"}));
    // A replaced object keeps its place.
    store_.Put(1, FakeEntry{"USER", true, "ann", {}});
    EXPECT_EQ(names(0x20, "f class(USER)", "USER", 1, "*"), (Texts{"USER:ann", "USER:bob"}));
    // Replacing an object drops its old properties; the new entry has no COMMENT. Nothing is
    // merged.
    EXPECT_FALSE(store_.Has(1, "USER", "ann", "COMMENT"));
}

// A connection is stored twice, in the user's GROUPS and in the group's USERLIST, and each command
// here has to keep the two in step. The GROUPS text ends with the mode of the connection.
TEST_F(Store, DatabaseJoinKeepsBothEnds) {
    store_.Put(1, FakeEntry{"USER", true, "ann", {}});
    store_.Put(1, FakeEntry{"GROUP", true, "staff", {}});
    store_.Put(1, FakeEntry{"GROUP", true, "ops", {}});
    // A mode of -1: the four set tokens.
    ASSERT_EQ(Send({0x4004,
                    "join",
                    "USER",
                    1,
                    "ann",
                    {{161, "staff"}, {104, "1"}, {126, "2"}, {101, "4"}, {131, "16"}}}),
              0);
    // The four clearing tokens give mode 0, the counterpart of the four setting tokens before.
    ASSERT_EQ(Send({0x4004,
                    "join",
                    "USER",
                    1,
                    "ann",
                    {{161, "ops"}, {105, "1"}, {127, "2"}, {102, "4"}, {132, "16"}}}),
              0);
    // The set bits add up: 1 + 2 + 4 + 16 = 23.
    EXPECT_EQ(T(1, "USER", "ann", "GROUPS"), (Texts{"staff:0:23", "ops:0:0"}));
    EXPECT_EQ(T(1, "GROUP", "staff", "USERLIST"), Texts{"ann"});
    // The connection names who made it.
    const FakeProp& g = store_.Get(1, "USER", "ann")->props[0];
    // With stamps off, the connection is the first property of ann, so index 0 is GROUPS. It has a
    // record type of its own, which the text form above does not show.
    ASSERT_EQ(g.type, 6);
    // Joined again: the mode is replaced, the connection stays one.
    ASSERT_EQ(Send({0x4004,
                    "join",
                    "USER",
                    1,
                    "ann",
                    {{161, "staff"}, {105, "1"}, {126, "2"}, {102, "4"}, {132, "16"}}}),
              0);
    // Joining again removes the old connection and appends the new one, so staff moves behind ops.
    // Of the four bits just 2 is set this time.
    EXPECT_EQ(T(1, "USER", "ann", "GROUPS"), (Texts{"ops:0:0", "staff:0:2"}));
    // The member list must not name ann twice after the second join.
    EXPECT_EQ(T(1, "GROUP", "staff", "USERLIST"), Texts{"ann"});
    ASSERT_EQ(Send({0x4010, "join-", "USER", 1, "ann", {{161, "staff"}}}), 0);
    EXPECT_EQ(T(1, "USER", "ann", "GROUPS"), Texts{"ops:0:0"});
    // Removing the connection from the user's side empties the group's list too.
    EXPECT_EQ(T(1, "GROUP", "staff", "USERLIST"), Texts{});
    // Removing a group drops its connections and its subgroups' parent.
    ASSERT_EQ(Send({8, "newgrp", "GROUP", 1, "sub", {{144, "ops"}}}), 0);
    // The subgroup is created first with ops as its parent, so this one removal has two kinds of
    // reference to clean up: the connection of ann and the parent of sub.
    ASSERT_EQ(Send({0x10, "rmgrp", "GROUP", 1, "ops"}), 0);
    EXPECT_EQ(T(1, "USER", "ann", "GROUPS"), Texts{});
    EXPECT_FALSE(store_.Has(1, "GROUP", "sub", "SUPGROUP"));
    // Removing a user drops it from the groups' member lists.
    ASSERT_EQ(Send({0x4004, "join", "USER", 1, "ann", {{161, "staff"}}}), 0);
    // ann is joined to staff again just before; otherwise the list would be empty already and the
    // check would prove nothing.
    ASSERT_EQ(Send({0x10, "rmusr", "USER", 1, "ann"}), 0);
    EXPECT_EQ(T(1, "GROUP", "staff", "USERLIST"), Texts{});
}

TEST_F(Store, AccessRulesByAuth) {
    // One object for each kind of rule: the file takes ACL and PACL entries, the host takes
    // services and port ranges.
    store_.Put(1, FakeEntry{"FILE", true, "/etc/x", {}});
    store_.Put(1, FakeEntry{"HOST", true, "h1", {}});
    // The command and the list expected right after it. The side is not part of the row, as access
    // rules are tested on the database side.
    struct Row {
        const char* what;
        Cmd cmd;
        const char *cls, *obj, *prop;
        Texts want;
    };
    // Each row starts from the state the one before it left, so the order is fixed. Access names
    // add up: READ 1 + EXECUTE 128 + DELETE 16 = 145. A program name moves the entry from ACL to
    // PACL, and a removal with a program touches PACL alone. Ports are kept as signed 16-bit
    // numbers: 32768-65535 becomes -32768 to -1, the range stored just before, so its access goes
    // from 0 to 1 and no third record appears.
    const Row rows[] = {
        {"user entry",
         {0x20004,
          "auth FILE",
          "FILE",
          1,
          "/etc/x",
          {{156, "ann"}, {158, "READ"}, {158, "EXECUTE"}, {158, "DELETE"}}},
         "FILE",
         "/etc/x",
         "ACL",
         {"USER:ann:145"}},
        {"group entry appended",
         {0x20004, "auth FILE", "FILE", 1, "/etc/x", {{157, "staff"}, {158, "NONE"}}},
         "FILE",
         "/etc/x",
         "ACL",
         {"USER:ann:145", "GROUP:staff:0"}},
        {"an entry set again keeps its place",
         {0x20004, "auth FILE", "FILE", 1, "/etc/x", {{156, "ann"}, {158, "WRITE"}}},
         "FILE",
         "/etc/x",
         "ACL",
         {"USER:ann:2", "GROUP:staff:0"}},
        {"an entry without access names",
         {0x20004, "auth FILE", "FILE", 1, "/etc/x", {{178, "net1"}}},
         "FILE",
         "/etc/x",
         "ACL",
         {"USER:ann:2", "GROUP:staff:0", "HOSTNET:net1:0"}},
        {"program entry",
         {0x20004, "auth FILE", "FILE", 1, "/etc/x", {{156, "ann"}, {158, "READ"}, {162, "/bin/cat"}}},
         "FILE",
         "/etc/x",
         "PACL",
         {"USER:ann:/bin/cat:1"}},
        {"entry removed",
         {0x20010, "auth- FILE", "FILE", 1, "/etc/x", {{156, "ann"}}},
         "FILE",
         "/etc/x",
         "ACL",
         {"GROUP:staff:0", "HOSTNET:net1:0"}},
        {"program entry removed, the other list untouched",
         {0x20010, "auth- FILE", "FILE", 1, "/etc/x", {{156, "ann"}, {162, "/bin/cat"}}},
         "FILE",
         "/etc/x",
         "PACL",
         {}},
        {"service rule",
         {0x20004, "auth HOST", "HOST", 1, "h1", {{160, "telnet"}, {158, "READ"}, {158, "WRITE"}}},
         "HOST",
         "h1",
         "INETACL",
         {"telnet:3"}},
        {"service with a dash is a name",
         {0x20004, "auth HOST", "HOST", 1, "h1", {{160, "netbios-ns"}, {158, "READ"}}},
         "HOST",
         "h1",
         "INETACL",
         {"telnet:3", "netbios-ns:1"}},
        {"port range",
         {0x20004, "auth HOST", "HOST", 1, "h1", {{160, "6000-6010"}, {158, "READ"}}},
         "HOST",
         "h1",
         "INSERVRNGE",
         {"6000:6010:1"}},
        {"negative port range",
         {0x20004, "auth HOST", "HOST", 1, "h1", {{160, "-32768--1"}, {158, "NONE"}}},
         "HOST",
         "h1",
         "INSERVRNGE",
         {"6000:6010:1", "-32768:-1:0"}},
        {"unsigned port range, the same record",
         {0x20004, "auth HOST", "HOST", 1, "h1", {{160, "32768-65535"}, {158, "READ"}}},
         "HOST",
         "h1",
         "INSERVRNGE",
         {"6000:6010:1", "-32768:-1:1"}},
        {"port range removed",
         {0x20010, "auth- HOST", "HOST", 1, "h1", {{160, "6000-6010"}}},
         "HOST",
         "h1",
         "INSERVRNGE",
         {"-32768:-1:1"}},
        {"service rule removed",
         {0x20010, "auth- HOST", "HOST", 1, "h1", {{160, "telnet"}}},
         "HOST",
         "h1",
         "INETACL",
         {"netbios-ns:1"}},
    };
    // The store is not cleared here, unlike in the property table.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(Send(r.cmd), 0);
        EXPECT_EQ(T(1, r.cls, r.obj, r.prop), r.want);
    }
    // The last row has removed this rule, so a second removal finds nothing.
    EXPECT_EQ(Send({0x20010, "auth- HOST", "HOST", 1, "h1", {{160, "telnet"}}}), FakeStore::kNotFound);
    // A service name of 33 characters is refused as a bad command and not shortened. The temporary
    // string lives until the whole expression ends, so its pointer stays valid while Send runs.
    EXPECT_EQ(
        Send({0x20004, "auth HOST", "HOST", 1, "h1", {{160, std::string(33, 's').c_str()}, {158, "READ"}}}),
        FakeStore::kBadCommand);
}

// Each match field selects on its own; nth counts the matching commands only.
TEST_F(Store, FailByEachMatchField) {
    // One command for all rows, carrying FULL_NAME (token 123) and COMMENT (token 109), so the
    // outcome depends on the match alone.
    const Cmd sent = {4, "chusr", "USER", 1, "ann", {{123, "A"}, {109, "c"}}};
    struct Row {
        const char* what;
        // The fields are operation, side, class, object and property. -1 and an empty text accept
        // anything, and the fields that are filled in must all agree.
        FakeMatch m;
        bool fails;
    };
    // Each field is tried once with a value that fits and once with one that does not. The last
    // two rows fill in all five, and a single wrong side is enough to let the command through.
    const Row rows[] = {
        {"anything", FakeMatch{}, true},
        {"op", FakeMatch{4, -1, "", "", ""}, true},
        {"other op", FakeMatch{8, -1, "", "", ""}, false},
        {"target", FakeMatch{-1, 1, "", "", ""}, true},
        {"other target", FakeMatch{-1, 2, "", "", ""}, false},
        {"class", FakeMatch{-1, -1, "USER", "", ""}, true},
        {"other class", FakeMatch{-1, -1, "GROUP", "", ""}, false},
        {"object", FakeMatch{-1, -1, "", "ann", ""}, true},
        {"other object", FakeMatch{-1, -1, "", "bob", ""}, false},
        {"a property of the command", FakeMatch{-1, -1, "", "", "COMMENT"}, true},
        {"a property it does not carry", FakeMatch{-1, -1, "", "", "NOTIFY"}, false},
        {"all fields", FakeMatch{4, 1, "USER", "ann", "FULL_NAME"}, true},
        {"all fields but one", FakeMatch{4, 2, "USER", "ann", "FULL_NAME"}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Gives each row a fresh ann without FULL_NAME. A failure left unspent by an earlier row
        // could not disturb this one, since it did not match the same command before.
        store_.Clear();
        store_.Put(1, FakeEntry{"USER", true, "ann", {}});
        store_.Fail(r.m, 1, FakeStore::Status(10099, "ann"));
        EXPECT_EQ(Send(sent), r.fails ? 10099 : 0);
        // A failed command is not applied: the property is there exactly when the command was let
        // through.
        EXPECT_EQ(store_.Has(1, "USER", "ann", "FULL_NAME"), !r.fails);
    }
}

// Counts down over matching commands, then tests a failure without a limit, and last what a
// failure carries into the answer.
TEST_F(Store, FailTheNthMatchingCommand) {
    store_.Put(1, FakeEntry{"USER", true, "ann", {}});
    store_.Put(1, FakeEntry{"USER", true, "bob", {}});
    // The 2 lets the first match pass and fails the second. A match needs ann and a COMMENT, so
    // the command for bob in between does not move the count.
    store_.Fail(FakeMatch{4, 1, "USER", "ann", "COMMENT"}, 2, FakeStore::Status(10099, "ann"));
    EXPECT_EQ(Send({4, "chusr", "USER", 1, "ann", {{109, "one"}}}), 0);
    EXPECT_EQ(Send({4, "chusr", "USER", 1, "bob", {{109, "x"}}}), 0); // does not count
    EXPECT_EQ(Send({4, "chusr", "USER", 1, "ann", {{109, "two"}}}), 10099);
    // The failed command left the earlier comment in place.
    EXPECT_EQ(T(1, "USER", "ann", "COMMENT"), Texts{"one"});
    EXPECT_EQ(Send({4, "chusr", "USER", 1, "ann", {{109, "three"}}}), 0); // spent
    EXPECT_EQ(T(1, "USER", "ann", "COMMENT"), Texts{"three"});
    // nth -1: every match, until cleared.
    store_.Fail(FakeMatch{0x10, -1, "", "", ""}, -1, FakeStore::Status(10098));
    EXPECT_EQ(Send({0x10, "rmusr", "USER", 1, "ann"}), 10098);
    EXPECT_EQ(Send({0x10, "rmusr", "USER", 1, "bob"}), 10098);
    store_.ClearFailures();
    // The removal works now, which also shows that bob survived the failed attempt.
    EXPECT_EQ(Send({0x10, "rmusr", "USER", 1, "bob"}), 0);
    // The error record's argument reaches the answer.
    store_.Fail(FakeMatch{}, 1, FakeStore::Status(10047, "ann"));
    // Send would give back the code alone; the error parameter is in the answer, so this query is
    // sent by hand.
    DovTree t(0, 1, "su ", "USER", 1, 50);
    t.AddObj("ann");
    PAnswer* a = t.Transact();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_QVerrNum, 10047);
    EXPECT_STREQ(a->m_errorParam.GetHead(), "ann");
    delete a;
}

// A reply that closes mid-way or never comes ends the transaction with an
// error; with applyFirst the agent did the work all the same.
TEST_F(Store, CloseMidReplyAndStall) {
    // Three hosts make an answer of three entries, so that cutting it after one leaves it
    // incomplete.
    for (int i = 0; i < 3; ++i)
        store_.Put(1, FakeEntry{"HOST", true, "h" + std::to_string(i), {FakeProp::Str("COMMENT", {"c"})}});
    struct Row {
        const char* what;
        FakeReply how;
        // When set, the store carries out the command before the reply is disturbed; otherwise the
        // command has no effect.
        bool applyFirst;
    };
    // One entry a chunk and a close after the first chunk: the client gets h0 and then loses the
    // connection in the middle of the answer.
    FakeReply mid;
    mid.entriesPerChunk = 1;
    mid.closeAfterChunks = 1;
    FakeReply before;
    // The connection ends before any byte of the answer.
    before.closeBeforeReply = true;
    FakeReply stall;
    // The connection stays open but nothing is sent.
    stall.silent = true;
    // The store's own answer, one entry a chunk, cut after the first.
    const Row rows[] = {{"closed after one chunk", mid, true},
                        {"closed before the reply", before, false},
                        {"no reply", stall, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row ends with a broken exchange, so the next one logs in anew.
        TheAgentComm.m_connected = 0;
        ASSERT_EQ(TheAgentComm.Connect("admin", ""), nullptr);
        // Registered after the login and limited to a find on HOST, so the login itself is not
        // disturbed.
        store_.Fail(FakeMatch{0x20, -1, "HOST", "", ""}, 1, r.how, r.applyFirst);
        DovTree t(0, 0x20, "f HOST", "HOST", 1, 50);
        t.AddObj("*");
        PAnswer* a = t.Transact();
        // Not fatal, so the remaining rows still run; deleting a null pointer does nothing.
        EXPECT_NE(a, nullptr);
        delete a;
    }
    // Applied first, then the connection closes before the answer.
    TheAgentComm.m_connected = 0;
    ASSERT_EQ(TheAgentComm.Connect("admin", ""), nullptr);
    store_.Fail(FakeMatch{0x10, -1, "HOST", "h1", ""}, 1, before, true);
    // An error here says that no complete answer came, not that nothing was done: the host is gone
    // from the store all the same.
    EXPECT_NE(Send({0x10, "rmres", "HOST", 1, "h1"}), 0);
    EXPECT_EQ(store_.Get(1, "HOST", "h1"), nullptr);
}

// Rules still come first; the store answers the rest.
TEST_F(Store, RulesBeforeTheStore) {
    // The rule's reply needs both the status and an error record with the code.
    FakeReply r;
    r.status = 10097;
    r.errors.push_back({10097, {}, 0, {}, 0});
    agent_.AddRule("chusr *", r, 1);
    store_.Put(1, FakeEntry{"USER", true, "ann", {}});
    // The last argument of AddRule limits the rule to one use. This command spends it, and the
    // identical one two lines on reaches the store.
    EXPECT_EQ(Send({4, "chusr", "USER", 1, "ann", {{123, "A"}}}), 10097);
    EXPECT_FALSE(store_.Has(1, "USER", "ann", "FULL_NAME"));
    EXPECT_EQ(Send({4, "chusr", "USER", 1, "ann", {{123, "A"}}}), 0);
    EXPECT_EQ(T(1, "USER", "ann", "FULL_NAME"), Texts{"A"});
    // Both commands are recorded, the one answered by the rule too, and the login does not count.
    EXPECT_EQ(agent_.Commands().size(), 2u);
}

// With stamps on, the store notes times and the user on the database side. The second argument
// fixes the clock, so the expected times are exact.
TEST_F(Store, StampsOfTheDatabaseSide) {
    store_.SetStamps(true, 1000);
    ASSERT_EQ(Send({8, "newusr", "USER", 1, "ann"}), 0);
    ASSERT_EQ(Send({8, "newusr", "USER", 2, "ann"}), 0);
    EXPECT_EQ(T(1, "USER", "ann", "CREATE_TIME"), Texts{"1000"});
    // The name comes from the login in SetUp. A creation also counts as the first update.
    EXPECT_EQ(T(1, "USER", "ann", "UPDATE_WHO"), Texts{"admin"});
    store_.SetStamps(true, 2000);
    ASSERT_EQ(Send({4, "chusr", "USER", 1, "ann", {{123, "A"}}}), 0);
    // A later change moves UPDATE_TIME to 2000 and leaves CREATE_TIME at 1000.
    EXPECT_EQ(T(1, "USER", "ann", "CREATE_TIME"), Texts{"1000"});
    EXPECT_EQ(T(1, "USER", "ann", "UPDATE_TIME"), Texts{"2000"});
    // The native ann was created without properties, so a single stamp on that side would show up
    // here.
    EXPECT_TRUE(store_.Get(2, "USER", "ann")->props.empty());
}

TEST(FakeStoreSeed, ReadsObjectsAndRefusesBadLines) {
    // mkdtemp writes the final name into this buffer, so it has to be an array and not a pointer
    // to a literal.
    char dir[] = "/tmp/fakestore_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/seed";
    {
        // The scope closes the file before it is loaded. The seed names side 1 as "database" and
        // side 2 by number, and mixes lines of the form value, which convert names, with lines
        // that give a record directly.
        std::ofstream s(path);
        s << "# two sides\n"
             "object database USER ann\n"
             "  value FULL_NAME \"Ann Smith\"\n"
             "  value UACC READ EXEC\n"
             "  value DAYS mon tue\n"
             "  value TIMES 0900:1700\n"
             "  acl ACL 1 GROUP staff\n"
             "  gconn GROUPS 0 3 staff admin\n"
             "end\n"
             "object 2 USER ann\n"
             "  value id 500\n"
             "  str shell /bin/sh\n"
             "end\n";
    }
    FakeStore st;
    std::string err;
    ASSERT_TRUE(st.LoadSeed(path, &err)) << err;
    EXPECT_EQ(st.Texts(1, "USER", "ann", "FULL_NAME"), Texts{"Ann Smith"});
    EXPECT_EQ(st.Texts(1, "USER", "ann", "UACC"), Texts{"129"});
    // DAYS and TIMES are two lines that end up in one DAYTIME: Monday 64 + Tuesday 32 = 96.
    EXPECT_EQ(st.Texts(1, "USER", "ann", "DAYTIME"), Texts{"96:0900:1700"});
    EXPECT_EQ(st.Texts(1, "USER", "ann", "ACL"), Texts{"GROUP:staff:1"});
    EXPECT_EQ(st.Texts(1, "USER", "ann", "GROUPS"), Texts{"staff:0:3"});
    EXPECT_EQ(st.Texts(2, "USER", "ann", "id"), Texts{"500"});
    EXPECT_EQ(st.Texts(2, "USER", "ann", "shell"), Texts{"/bin/sh"});
    // A faulty seed and the part of the message that has to name its fault.
    struct Bad {
        const char* text;
        const char* why;
    };
    // One fault in each text: an unknown side, a missing end, a property outside an object, an
    // unknown access name, an unknown line type and a value line without a value.
    const Bad bad[] = {
        {"object 3 USER x\nend\n", "unknown side 3"},
        {"object 1 USER x\n", "object without end"},
        {"str COMMENT x\n", "expected object"},
        {"object 1 USER x\n  value UACC EVERYTHING\nend\n", "does not convert: UACC=EVERYTHING"},
        {"object 1 USER x\n  bogus P 1\nend\n", "unknown or malformed line: bogus"},
        {"object 1 USER x\n  value COMMENT\nend\n", "value without a value"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.text);
        {
            // Opening the file again empties it, so the path holds nothing but this row's text.
            std::ofstream s(path);
            s << b.text;
        }
        // A new store for each row, so objects read before the fault cannot affect the next load.
        FakeStore s2;
        EXPECT_FALSE(s2.LoadSeed(path, &err));
        // A search and not a comparison, so the message may say more than the reason.
        EXPECT_NE(err.find(b.why), std::string::npos) << err;
    }
    FakeStore s3;
    EXPECT_FALSE(s3.LoadSeed(std::string(dir) + "/none", &err));
    // rmdir takes only an empty directory, so the seed file goes first.
    std::remove(path.c_str());
    rmdir(dir);
}
