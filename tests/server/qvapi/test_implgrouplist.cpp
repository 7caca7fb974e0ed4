// The group list and group membership against the fake agent's store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AgentComm.h"
#include "ImplGroup.h"
#include "answeras.h"
#include "catgroup.h"
#include "fakeagentlink.h"
#include "fakestore.h"

namespace {

// Builds a database group. Without a parent the SUPGROUP property is left out altogether, which is
// how a top-level group looks, rather than being present with an empty name.
FakeEntry DbGroup(const std::string& name, const std::string& parent = "") {
    FakeEntry e{"GROUP", true, name, {FakeProp::Str("COMMENT", {"c"})}};
    if (!parent.empty())
        e.props.push_back(FakeProp::Oid("SUPGROUP", {{"GROUP", parent}}));
    return e;
}

// Builds a native group with its gid. An empty user list leaves out the "users" property instead
// of storing an empty one.
FakeEntry NativeGroup(const std::string& name, int64_t gid, const std::vector<std::string>& users = {}) {
    FakeEntry e{"GROUP", true, name, {FakeProp::Scalar("id", 9, 4, {gid})}};
    if (!users.empty())
        e.props.push_back(FakeProp::Str("users", users));
    return e;
}

// Fixture shared by the list and the membership tests through the two aliases below. Each test
// gets its own store, agent and link, while the connection object they talk through is global.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        agent_.SetStore(&store_);
        // Clears the state left by an earlier test, so that Connect runs again for this test's
        // agent instead of finding a connection already marked.
        TheAgentComm.m_connected = 0;
        PAnswer* a = TheAgentComm.Connect("admin", "");
        ASSERT_EQ(a, nullptr);
    }
    FakeStore store_;
    FakeAgent agent_;
    // Comes after the agent so that it is destroyed first; the agent must exist for as long as the
    // link points to it.
    ScopedFakeAgentLink link_{&agent_};
};

// The tree as text: name(tag,gid,parent)[children] for each node in order.
std::string Render(const PTypedObjectList<PGroupInfo>& l) {
    std::string s;
    for (POSITION p = l.GetHeadPosition(); p;) {
        const PGroupInfo* g = l.GetNext(p);
        if (!s.empty())
            s += " ";
        // The tag prints as 1 for database only, 0 for native only and 2 for both. The gid
        // 0xFFFFFFFF, meaning no native group, prints as "-", so it cannot be mistaken for the
        // real gid 0.
        s += std::string(g->m_name.c_str()) + "(" + std::to_string(g->m_tag) + "," +
             (g->m_gid == 0xFFFFFFFFu ? std::string("-") : std::to_string(g->m_gid)) + "," +
             g->m_parent.c_str() + ")";
        // Children follow in brackets by recursion, and a leaf gets no brackets.
        // "top(1,-,)[kid(1,-,top)]" is thus one root with one child.
        if (g->m_children.GetCount())
            s += "[" + Render(g->m_children) + "]";
    }
    return s;
}

// Runs the command and returns the tree as text. The answer owns the nodes, so it is rendered
// before it is deleted. An error gives "not a list", which cannot pass for the empty text of an
// empty list.
std::string ListGroups() {
    PCmdListGroups cmd;
    PAnswer* a = cmd.Execute();
    PAnswerGroupList* l = AnswerAs<PAnswerGroupList>(a);
    std::string s = l && l->m_ok ? Render(l->m_groups) : "not a list";
    delete a;
    return s;
}

using GroupList = StoreTest;

// Groups are matched by name across the sides: a exists on both, so it keeps its place under root
// and gains tag 2 and gid 1001. Groups found on the native side alone have no parent and follow
// the database groups as roots.
TEST_F(GroupList, TreeFromBothSides) {
    store_.Put(1, DbGroup("root"));
    store_.Put(1, DbGroup("a", "root"));
    store_.Put(1, DbGroup("b", "root"));
    store_.Put(1, DbGroup("a1", "a"));
    store_.Put(1, DbGroup("Root")); // another group: names are compared exactly
    store_.Put(2, NativeGroup("staff", 50));
    store_.Put(2, NativeGroup("a", 1001));
    store_.Put(2, NativeGroup("wheel", 0));
    EXPECT_EQ(ListGroups(),
              "root(1,-,)[a(2,1001,root)[a1(1,-,a)] b(1,-,root)] Root(1,-,) staff(0,50,) wheel(0,0,)");
    // Both sides are listed with "sg *", database first.
    std::vector<FakeCommand> c = agent_.Commands();
    // Two commands serve the whole list; there is no further read for each group.
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].text, "sg *");
    EXPECT_EQ(c[0].target, 1);
    EXPECT_EQ(c[0].op, 1);
    EXPECT_EQ(c[1].target, 2);
    EXPECT_EQ(c[1].cls, "GROUP");
}

// The tree holds what can be reached from a group without a parent. The rest follows flat in
// stored order, still naming its parent: below is not nested under orphan, since orphan itself
// hangs on a missing group. kid is stored last but appears first, inside top.
TEST_F(GroupList, OrphansAndCyclesEndFlatAfterTheTree) {
    store_.Put(1, DbGroup("top"));
    store_.Put(1, DbGroup("orphan", "missing"));
    store_.Put(1, DbGroup("below", "orphan"));
    store_.Put(1, DbGroup("x", "y"));
    store_.Put(1, DbGroup("y", "x"));
    store_.Put(1, DbGroup("self", "self"));
    store_.Put(1, DbGroup("kid", "top"));
    EXPECT_EQ(ListGroups(), "top(1,-,)[kid(1,-,top)] orphan(1,-,missing) below(1,-,orphan) x(1,-,y) y(1,-,x) "
                            "self(1,-,self)");
}

TEST_F(GroupList, ASideThatFailsIsLeftOut) {
    store_.Put(1, DbGroup("db"));
    store_.Put(2, NativeGroup("nat", 7));
    // Meant for the first database listing alone. The next ListGroups gets the database again, and
    // there it is the native side that fails.
    store_.Fail(FakeMatch{1, 1, "GROUP", "", ""}, 1, FakeStore::Status(10072));
    EXPECT_EQ(ListGroups(), "nat(0,7,)");
    store_.Fail(FakeMatch{1, 2, "GROUP", "", ""}, 1, FakeStore::Status(10047));
    EXPECT_EQ(ListGroups(), "db(1,-,)");
    // Nothing on either side ("nothing found" twice) is an empty success.
    store_.Clear();
    EXPECT_EQ(ListGroups(), "");
    // Both sides failing is the database side's error.
    store_.Put(1, DbGroup("db"));
    // The two errors have different numbers, so the check can tell which of them was passed on.
    store_.Fail(FakeMatch{1, 1, "GROUP", "", ""}, 1, FakeStore::Status(10072, "first"));
    store_.Fail(FakeMatch{1, 2, "GROUP", "", ""}, 1, FakeStore::Status(10073, "second"));
    PCmdListGroups cmd;
    PAnswer* a = cmd.Execute();
    // An error is no list with a zero m_ok but a plain answer, so the typed cast has to give null.
    EXPECT_EQ(AnswerAs<PAnswerGroupList>(a), nullptr);
    EXPECT_EQ(a->m_ok, 0);
    EXPECT_EQ(a->m_QVerrNum, 10072);
    delete a;
}

TEST_F(GroupList, EntriesWithoutANameAreSkipped) {
    FakeReply db;
    db.entries.push_back(FakeEntry{"GROUP", false, "", {}});
    db.entries.push_back(FakeEntry{"GROUP", true, "", {FakeProp::Oid("SUPGROUP", {{"GROUP", ""}})}});
    db.entries.push_back(DbGroup("g"));
    // Each rule answers one listing, and the database is asked first, so the order of the two
    // AddRule calls decides which side gets which reply.
    agent_.AddRule("sg *", db, 1);
    FakeReply nat;
    nat.entries.push_back(FakeEntry{"GROUP", true, "", {FakeProp::Scalar("id", 9, 4, {3})}});
    nat.entries.push_back(NativeGroup("g", 9));
    agent_.AddRule("sg *", nat, 1);
    // The nameless entries vanish on both sides, including the native one with gid 3, while g is
    // still merged from both into tag 2 with gid 9.
    EXPECT_EQ(ListGroups(), "g(2,9,)");
}

// A long chain of parents is built level by level, in order.
TEST_F(GroupList, DeepChainsKeepEveryLevel) {
    const int depth = 3000;
    FakeReply db;
    // g0 has no parent, g1 names g0, g2 names g1 and so on, which gives a single chain of 3000
    // groups.
    for (int i = 0; i < depth; ++i)
        db.entries.push_back(DbGroup("g" + std::to_string(i), i ? "g" + std::to_string(i - 1) : ""));
    agent_.AddRule("sg *", db, 1);
    // The native listing reports that nothing was found, so the chain is made of database groups
    // alone.
    agent_.AddRule("sg *", FakeStore::Status(10047), 1);
    PCmdListGroups cmd;
    PAnswer* a = cmd.Execute();
    PAnswerGroupList* l = AnswerAs<PAnswerGroupList>(a);
    ASSERT_NE(l, nullptr);
    int levels = 0;
    const PTypedObjectList<PGroupInfo>* level = &l->m_groups;
    // Walks down while a level holds exactly one group and stops at the leaf, whose child list is
    // empty. A lost or flattened level would end the walk early and leave the count below 3000.
    while (level->GetCount() == 1) {
        ++levels;
        level = &level->GetHead()->m_children;
    }
    EXPECT_EQ(levels, depth);
    delete a;
}

// A named native group must have an "id". Its absence is not skipped like a missing name, but ends
// the whole listing.
TEST_F(GroupList, ANativeEntryWithoutAGidIsAFailedCheck) {
    FakeReply nat;
    nat.entries.push_back(FakeEntry{"GROUP", true, "nogid", {}});
    agent_.AddRule("sg *", FakeStore::Status(10047), 1);
    agent_.AddRule("sg *", nat, 1);
    PCmdListGroups cmd;
    try {
        // The failed check arrives as a thrown PAnswer pointer, which the catch block then owns
        // and deletes. The delete here matters if nothing is thrown, so that the returned answer
        // is not leaked.
        delete cmd.Execute();
        ADD_FAILURE() << "no failed check";
    } catch (PAnswer* a) {
        EXPECT_EQ(a->m_Win32errNum, 1208);
        delete a;
    }
}

// SUPGROUP must hold exactly one value, and that value must be an object id. The two cases break
// one condition each: two parents, and a parent given as plain text.
TEST_F(GroupList, ASupgroupOfTheWrongShapeIsAFailedCheck) {
    struct Case {
        FakeProp prop;
        const char* check;
    } cases[] = {
        {FakeProp::Oid("SUPGROUP", {{"GROUP", "a"}, {"GROUP", "b"}}), "pDat->nPVQty == 1"},
        {FakeProp::Str("SUPGROUP", {"a"}), "pDat->cPType == VESKDB_PTYPE_OID"},
    };
    for (const Case& c : cases) {
        // Removes the rules of the previous case, so that the listing is answered by the entry of
        // this one.
        agent_.ClearRules();
        FakeReply db;
        db.entries.push_back(FakeEntry{"GROUP", true, "g", {c.prop}});
        agent_.AddRule("sg *", db, 1);
        PCmdListGroups cmd;
        try {
            delete cmd.Execute();
            ADD_FAILURE() << "no failed check for " << c.check;
        } catch (PAnswer* a) {
            EXPECT_EQ(a->m_Win32errNum, 1208);
            ASSERT_GE(a->m_errorParam.GetCount(), 1);
            // The first error parameter carries the text of the failed condition, which shows that
            // the intended check fired and not some other one.
            EXPECT_NE(std::string(a->m_errorParam.GetHead().c_str()).find(c.check), std::string::npos)
                << a->m_errorParam.GetHead().c_str();
            delete a;
        }
    }
}

// ---- membership ----

FakeEntry DbUser(const std::string& name) {
    return FakeEntry{"USER", true, name, {FakeProp::Str("COMMENT", {"u"})}};
}

using Membership = StoreTest;

// Returns the user's stored connections as text, each beginning with the group's name and a colon.
// An empty vector means that the user is connected to no group.
std::vector<std::string> ConnectionsOf(const FakeStore& s, const std::string& user) {
    return s.Texts(1, "USER", user, "GROUPS");
}

// Every known mode bit is sent explicitly, as a set or as a clear, so a join can also take bits
// away. For 0x12, which is 16 + 2, the bits 2 and 16 are set and 1 and 4 are cleared.
TEST_F(Membership, JoinModeBitsAreSetClearedOrLeftAlone) {
    struct Case {
        unsigned long mode;
        std::vector<std::pair<std::string, std::string>> sent; // OBJ_TYPE values with set/clear
    } cases[] = {
        {0x1F, {{"set", "1"}, {"set", "2"}, {"set", "4"}, {"set", "16"}}}, // bit 8 never travels
        {0, {{"clear", "1"}, {"clear", "2"}, {"clear", "4"}, {"clear", "16"}}},
        {0x12, {{"clear", "1"}, {"set", "2"}, {"clear", "4"}, {"set", "16"}}},
        {0xFFFFFFFFul, {}}, // not set: the mode stays as stored
    };
    for (const Case& c : cases) {
        size_t before = agent_.Commands().size();
        // The store is empty, so the outcome does not matter here and is not checked; the test
        // looks only at the command. Deleting a null answer is harmless.
        PAnswer* a = GroupAddVeskUser("staff", "ann", c.mode);
        delete a;
        std::vector<FakeCommand> cmds = agent_.Commands();
        ASSERT_EQ(cmds.size(), before + 1);
        const FakeCommand& fc = cmds.back();
        EXPECT_EQ(fc.op, 0x4004);
        EXPECT_EQ(fc.cls, "USER");
        EXPECT_EQ(fc.target, 1);
        ASSERT_EQ(fc.objs, std::vector<std::string>{"ann"});
        ASSERT_GE(fc.props.size(), 1u);
        EXPECT_EQ(fc.props[0].name, "GROUP");
        EXPECT_EQ(fc.props[0].value, "staff");
        std::vector<std::pair<std::string, std::string>> got;
        // Starts at 1 because the first property names the group. What follows are the mode bits
        // in ascending order, one property for each.
        for (size_t i = 1; i < fc.props.size(); ++i) {
            EXPECT_EQ(fc.props[i].name, "OBJ_TYPE");
            // All of these share the name OBJ_TYPE; bit 0x10 in the property's op is what makes it
            // a clear instead of a set.
            got.push_back({(fc.props[i].op & 0x10) ? "clear" : "set", fc.props[i].value});
        }
        EXPECT_EQ(got, c.sent) << c.mode;
    }
}

TEST_F(Membership, JoinAnUnsetModeKeepsTheStoredMode) {
    store_.Put(1, DbUser("ann"));
    store_.Put(1, DbGroup("staff"));
    PAnswer* a = GroupAddVeskUser("staff", "ann", 0x2);
    ASSERT_EQ(a, nullptr);
    // The unset mode sends no bits, so the 2 from the first join must survive. The connection
    // count of 1 below also shows that a repeated join updates the connection instead of adding a
    // second.
    a = GroupAddVeskUser("staff", "ann", 0xFFFFFFFFul);
    ASSERT_EQ(a, nullptr);
    ASSERT_EQ(ConnectionsOf(store_, "ann").size(), 1u);
    EXPECT_EQ(ConnectionsOf(store_, "ann")[0].substr(0, 6), "staff:");
    EXPECT_NE(ConnectionsOf(store_, "ann")[0].find(":2"), std::string::npos)
        << ConnectionsOf(store_, "ann")[0];
}

// Each side on its own: the 2 x 2 table of side outcomes for a join and a
// removal, checked in the store.
TEST_F(Membership, BothSidesTriedEachOnItsOwn) {
    struct Case {
        bool dbFails, nativeFails;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dbFails) + "/" + std::to_string(c.nativeFails));
        store_.Clear();
        store_.ClearFailures();
        store_.Put(1, DbUser("ann"));
        store_.Put(1, DbGroup("staff"));
        store_.Put(2, NativeGroup("staff", 50));
        // The database join is a command of its own, 0x4004 on the user, while the native join is
        // an ordinary change of the group, op 4 on target 2. The two failures therefore need
        // different matches.
        if (c.dbFails)
            store_.Fail(FakeMatch{0x4004, 1, "", "", ""}, 1, FakeStore::Status(10047, "ann"));
        if (c.nativeFails)
            store_.Fail(FakeMatch{4, 2, "GROUP", "staff", ""}, 1, FakeStore::Status(10031, "staff"));
        PCmdGroupChangeUser join;
        join.m_group = "staff";
        join.m_user = "ann";
        join.m_mode = 0x4;
        PAnswer* a = join.Execute();
        ASSERT_NE(a, nullptr);
        // One side that succeeds is enough for a successful answer. Only when both fail does the
        // join fail, with the number from the database.
        if (c.dbFails && c.nativeFails) {
            EXPECT_EQ(a->m_ok, 0);
            EXPECT_EQ(a->m_QVerrNum, 10047); // the database side's error
        } else {
            EXPECT_EQ(a->m_ok, 1);
        }
        delete a;
        EXPECT_EQ(ConnectionsOf(store_, "ann").size(), c.dbFails ? 0u : 1u);
        // The database keeps a membership in two places, the user's GROUPS and the group's
        // USERLIST, and a join has to show up in both.
        EXPECT_EQ(store_.Texts(1, "GROUP", "staff", "USERLIST"),
                  c.dbFails ? std::vector<std::string>{} : std::vector<std::string>{"ann"});
        EXPECT_EQ(store_.Texts(2, "GROUP", "staff", "users"),
                  c.nativeFails ? std::vector<std::string>{} : std::vector<std::string>{"ann"});

        // The removal, with the same sides failing.
        store_.ClearFailures();
        // Removal uses op 0x4010, so this failure leaves a join untouched, and the preparing join
        // below can still succeed.
        if (c.dbFails)
            store_.Fail(FakeMatch{0x4010, 1, "", "", ""}, 1, FakeStore::Status(10047, "ann"));
        if (c.nativeFails)
            store_.Fail(FakeMatch{4, 2, "GROUP", "staff", ""}, 1, FakeStore::Status(10031, "staff"));
        // Make both sides hold the membership first.
        store_.Put(2, NativeGroup("staff", 50, {"ann"}));
        // Where the database join failed above, ann has no connection yet. She is joined directly
        // here, since otherwise the removal would have nothing to leave in place.
        if (c.dbFails) {
            PAnswer* j = GroupAddVeskUser("staff", "ann", 0);
            EXPECT_EQ(j, nullptr);
            delete j;
        }
        PCmdGroupDeleteUser del;
        del.m_group = "staff";
        del.m_user = "ann";
        a = del.Execute();
        if (c.dbFails && c.nativeFails) {
            EXPECT_EQ(a->m_ok, 0);
            EXPECT_EQ(a->m_QVerrNum, 10047);
        } else {
            EXPECT_EQ(a->m_ok, 1);
            // A removal has no connection left to report, so it answers with the plain type,
            // unlike a join.
            EXPECT_EQ(a->GetFakeTypeInfo(), &PAnswer::fakeTypeInfo);
        }
        delete a;
        EXPECT_EQ(ConnectionsOf(store_, "ann").size(), c.dbFails ? 1u : 0u);
        EXPECT_EQ(store_.Texts(2, "GROUP", "staff", "users"),
                  c.nativeFails ? std::vector<std::string>{"ann"} : std::vector<std::string>{});
    }
}

// A native membership is an entry in the group's "users" property. Joining and leaving each send
// one chgrp with just that name, without reading the group first or resending the whole list.
TEST_F(Membership, NativeJoinAndRemovalAreChangesOfTheGroup) {
    store_.Put(2, NativeGroup("staff", 50));
    ASSERT_EQ(GroupAddUnixUser("staff", "bob"), nullptr);
    ASSERT_EQ(GroupDelUnixUser("staff", "bob"), nullptr);
    std::vector<FakeCommand> c = agent_.Commands();
    ASSERT_EQ(c.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(c[i].op, 4);
        EXPECT_EQ(c[i].target, 2);
        EXPECT_EQ(c[i].cls, "GROUP");
        EXPECT_EQ(c[i].objs, std::vector<std::string>{"staff"});
        ASSERT_EQ(c[i].props.size(), 1u);
        EXPECT_EQ(c[i].props[0].name, "users");
        EXPECT_EQ(c[i].props[0].value, "bob");
    }
    // The property's op is the one difference between the two commands: 9 adds the name, 17 takes
    // it out.
    EXPECT_EQ(c[0].props[0].op, 9);
    EXPECT_EQ(c[1].props[0].op, 17);
    EXPECT_TRUE(store_.Texts(2, "GROUP", "staff", "users").empty());
}

// ann has no connection to staff, and the native side has no staff group at all, so both removals
// fail and the database error is the one reported, with the group's name as its parameter.
TEST_F(Membership, RemovingAUserWhoIsNoMemberAnywhereGivesTheDatabaseError) {
    store_.Put(1, DbUser("ann"));
    store_.Put(1, DbGroup("staff"));
    PCmdGroupDeleteUser del;
    del.m_group = "staff";
    del.m_user = "ann";
    PAnswer* a = del.Execute();
    EXPECT_EQ(a->m_ok, 0);
    EXPECT_EQ(a->m_QVerrNum, 10047);
    EXPECT_EQ(a->m_errorParam.GetHead(), "staff");
    delete a;
}

} // namespace

namespace {

// The join's answer: the connection as the re-read user lists it, tagged
// with the sides that took the join.
TEST_F(Membership, JoinAnswersTheStoredConnection) {
    // The table varies whether the user exists natively and which side refuses the join. A
    // both-sides tag needs a user on both sides and a native join that worked; in the third case
    // the native group takes the name, yet the tag stays database-only.
    struct Case {
        bool userNative, nativeFails, dbFails;
        bool wantProps; // a PAnswerConnectionProps with a connection
        UgTag tag;
    } cases[] = {
        {true, false, false, true, UgBoth},
        {true, true, false, true, UgQVOnly},   // both-sides user, native join refused
        {false, false, false, true, UgQVOnly}, // database-only user: its own origin
        {true, false, true, false, UgNotSet},  // no database connection to list
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.userNative) + std::to_string(c.nativeFails) +
                     std::to_string(c.dbFails));
        store_.Clear();
        store_.ClearFailures();
        store_.Put(1, DbUser("ann"));
        store_.Put(1, DbGroup("staff"));
        store_.Put(2, NativeGroup("staff", 50));
        if (c.userNative)
            store_.Put(2, FakeEntry{"USER", true, "ann", {FakeProp::Scalar("id", 9, 4, {1000})}});
        if (c.nativeFails)
            store_.Fail(FakeMatch{4, 2, "GROUP", "staff", ""}, 1, FakeStore::Status(10031));
        if (c.dbFails)
            store_.Fail(FakeMatch{0x4004, 1, "", "", ""}, 1, FakeStore::Status(10047));
        PCmdGroupChangeUser join;
        join.m_group = "staff";
        join.m_user = "ann";
        // The value 0x12 must come back in the answer, which shows that the mode is taken from the
        // stored connection.
        join.m_mode = 0x12;
        PAnswer* a = join.Execute();
        PAnswerConnectionProps* cp = AnswerAs<PAnswerConnectionProps>(a);
        ASSERT_NE(cp, nullptr);
        EXPECT_EQ(cp->m_ok, 1);
        if (c.wantProps) {
            // The connection is listed from the group's point of view, so its name is the user's
            // and not the group's.
            EXPECT_STREQ(cp->m_connection.m_name, "ann");
            EXPECT_EQ(cp->m_connection.m_mode, 0x12u);
        } else {
            // With the database join refused there is no connection to show. The answer still has
            // the connection type and reports success for the native side, but its fields keep
            // their unset values.
            EXPECT_STREQ(cp->m_connection.m_name, "");
            EXPECT_EQ(cp->m_connection.m_mode, 0xFFFFFFFFu);
            EXPECT_EQ(cp->m_connection.m_info, 0xFFFFFFFFu);
        }
        EXPECT_EQ(cp->m_connection.m_tag, c.tag);
        delete a;
    }
}

// The native side stores a member as a bare name, so ghost can be added although no such user
// exists on either side. The later read of the user then fails, and the answer falls back to the
// plain type while still reporting success.
TEST_F(Membership, JoinOfAUserThatCannotBeReadIsAPlainSuccess) {
    store_.Put(2, NativeGroup("staff", 50));
    store_.Fail(FakeMatch{0x4004, 1, "", "", ""}, 1, FakeStore::Status(10047));
    PCmdGroupChangeUser join;
    join.m_group = "staff";
    join.m_user = "ghost";
    PAnswer* a = join.Execute();
    EXPECT_EQ(a->GetFakeTypeInfo(), &PAnswer::fakeTypeInfo);
    EXPECT_EQ(a->m_ok, 1);
    delete a;
    EXPECT_EQ(store_.Texts(2, "GROUP", "staff", "users"), std::vector<std::string>{"ghost"});
}

} // namespace
