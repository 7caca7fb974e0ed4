// Reading, creating and changing groups on both sides against the fake
// agent's store; every failure path driven by the store failing a command.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "AgentComm.h"
#include "ImplGroup.h"
#include "ImplResourceCmds.h"
#include "ImplUntouchable.h"
#include "answeras.h"
#include "catgroup.h"
#include "catresourcerequests.h"
#include "fakeagentlink.h"
#include "fakestore.h"
#include "support/AssertCatch.h"

namespace {

// Name of the helper group that the parent-clearing sequence creates, links to and removes. The
// expected command lists below spell it out as literal text, so a new name has to be entered there
// as well.
const char* const kTemp = "x1x1x1uf1f3f2";

// Builds one connection value for FakeProp::Gconn. The const_cast only fits the char pointer
// fields, and the strings are not copied here, so group and au must outlive the returned struct;
// the caller passes literals. Fields not named here are zero.
ExGconn Conn(const char* group, int32_t info, uint16_t mode, const char* au) {
    ExGconn g{};
    g.lInfo = info;
    g.usMode = mode;
    g.pGName = const_cast<char*>(group);
    g.AuName = const_cast<char*>(au);
    return g;
}

// Fixture in which a change is made by the real group code and judged twice: by the commands the
// fake agent received, and by what its store holds afterwards. Target 1 is the database side and
// target 2 the native side throughout.
class Groups : public ::testing::Test {
protected:
    void SetUp() override {
        // These globals bound the gids that may be touched. With a minimum of 100, the gids 5, 10
        // and 50 used below are untouchable, while 300, 500, 600 and 700 are ordinary.
        gGidMin = 100;
        gGidMax = 0xFFFFFFFFu;
        agent_.SetStore(&store_);
        // TheAgentComm is global and outlives a test, so its connected flag is cleared to make
        // Connect start afresh with this test's agent. A null answer from Connect means success.
        TheAgentComm.m_connected = 0;
        PAnswer* a = TheAgentComm.Connect("admin", "");
        ASSERT_EQ(a, nullptr);
    }

    // Stores staff with parent all and members bob and ann, listed out of name order so that
    // sorting shows. Only ann has a GROUPS connection (info 7, mode 2, au). With native set, staff
    // also exists on the native side with gid 500 and users carl and ann; without it the group is
    // database-only.
    void SeedStaff(bool native = true) {
        store_.Put(1,
                   FakeEntry{"GROUP",
                             true,
                             "staff",
                             {FakeProp::Str("COMMENT", {"people"}), FakeProp::Str("FULL_NAME", {"The staff"}),
                              FakeProp::Oid("SUPGROUP", {{"GROUP", "all"}}),
                              FakeProp::Oid("USERLIST", {{"USER", "bob"}, {"USER", "ann"}})}});
        store_.Put(1, FakeEntry{"GROUP", true, "all", {FakeProp::Str("COMMENT", {"top"})}});
        store_.Put(1, FakeEntry{"GROUP", true, "other", {FakeProp::Str("COMMENT", {"o"})}});
        store_.Put(1, FakeEntry{"USER",
                                true,
                                "ann",
                                {FakeProp::Str("COMMENT", {"a"}),
                                 FakeProp::Gconn("GROUPS", {Conn("staff", 7, 2, "au")})}});
        store_.Put(1, FakeEntry{"USER", true, "bob", {FakeProp::Str("COMMENT", {"b"})}});
        if (native)
            store_.Put(
                2, FakeEntry{"GROUP",
                             true,
                             "staff",
                             {FakeProp::Scalar("id", 9, 4, {500}), FakeProp::Str("users", {"carl", "ann"})}});
    }

    // The group as stored now (null when the read fails); answer kept alive.
    PTxGroup* Read(const char* name) {
        PCmdGetResource r;
        r.m_className = "GROUP";
        r.m_objectName = name;
        // The answer owns the object that Read returns, so resetting last_ ends the life of the
        // group from the previous Read. A test that needs a group beyond the next Read takes a
        // Copy first.
        last_.reset(r.Execute());
        PTxObject* o = ReadObject(last_.get());
        // The type is compared before the cast because ReadObject hands back the base class; an
        // object of another type gives null just like a failed read.
        return o && o->GetFakeTypeInfo() == &PTxGroup::fakeTypeInfo ? static_cast<PTxGroup*>(o) : nullptr;
    }

    // Gives the caller a group of its own, independent of last_. The change tests need two: one as
    // the state the client once read, and one to edit.
    std::unique_ptr<PTxGroup> Copy(PTxGroup* g) {
        return std::unique_ptr<PTxGroup>(static_cast<PTxGroup*>(g->Clone()));
    }

    std::unique_ptr<PAnswer> Change(PTxGroup* nw, PTxGroup* old) {
        // Marks where the change begins in the agent's command log, so that Sent leaves out what
        // Connect and earlier reads or changes sent. A null old means that the group is to be
        // created.
        before_ = agent_.Commands().size();
        return std::unique_ptr<PAnswer>(nw->DoChange(old));
    }

    // The commands the last change sent, as "op/target verb-text [props]".
    std::vector<std::string> Sent() {
        std::vector<std::string> out;
        std::vector<FakeCommand> c = agent_.Commands();
        for (size_t i = before_; i < c.size(); ++i) {
            // A change reads the group as well as writing it. Dropping op 1 leaves the modifying
            // commands, which appear in the expected lists as 4 for chgrp, 8 for newgrp and 16 for
            // rmgrp.
            if (c[i].op == 1)
                continue; // the reads
            std::string s = std::to_string(c[i].op) + "/" + std::to_string(c[i].target) + " " + c[i].text;
            // Properties follow in the order sent. An emptied one shows as a name with nothing
            // after the equals sign, such as "FULL_NAME=", which differs from a property that was
            // not sent at all.
            for (const FakeCmdProp& p : c[i].props)
                s += " " + p.name + "=" + p.value;
            out.push_back(s);
        }
        return out;
    }

    FakeStore store_;
    FakeAgent agent_;
    // Declared after agent_, which in turn follows store_: members are destroyed in reverse order,
    // so the link goes before the agent it points to, and the agent before its store.
    ScopedFakeAgentLink link_{&agent_};
    std::unique_ptr<PAnswer> last_;
    size_t before_ = 0;
};

// Renders the member list as "name:tag:auName:info:mode", separated by blanks, so that one
// comparison covers order, origin and connection data.
std::string Members(const PTxGroup& g) {
    std::string s;
    for (POSITION p = g.m_users.GetHeadPosition(); p;) {
        const PConnectionProps* c = g.m_users.GetNext(p);
        if (!s.empty())
            s += " ";
        // The signed casts turn the unset value 0xFFFFFFFF into -1. A member without connection
        // data therefore reads like "bob:1::-1:-1", with nothing between the colons for the
        // missing auName.
        s += std::string(c->m_name.c_str()) + ":" + std::to_string(c->m_tag) + ":" + c->m_auName.c_str() +
             ":" + std::to_string(static_cast<int32_t>(c->m_info)) + ":" +
             std::to_string(static_cast<int32_t>(c->m_mode));
    }
    return s;
}

// Reads a group that exists on both sides: texts and parent come from the database entry, the gid
// from the native one, and the two member lists are merged into one.
TEST_F(Groups, ReadFromBothSides) {
    SeedStaff();
    PTxGroup* g = Read("staff");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->m_tag, UgBoth);
    EXPECT_STREQ(g->m_fullName, "The staff");
    EXPECT_STREQ(g->m_supGroup, "all");
    EXPECT_STREQ(g->m_basic.m_comment, "people");
    EXPECT_EQ(g->m_gid, 500u);
    EXPECT_EQ(g->m_untouchable, 0);
    // Byte-wise name order; ann on both sides keeps her database connection.
    EXPECT_EQ(Members(*g), "ann:2:au:7:2 bob:1::-1:-1 carl:0::-1:-1");
}

// A group on one side is enough for a successful read; when neither side has it, the read is an
// error. The gid 10 lies below the minimum of 100, hence the untouchable flag.
TEST_F(Groups, ReadNativeOnlyAndAbsent) {
    store_.Put(2, FakeEntry{"GROUP",
                            true,
                            "wheel",
                            {FakeProp::Scalar("id", 9, 4, {10}), FakeProp::Str("users", {"root"})}});
    PTxGroup* g = Read("wheel");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->m_tag, UgUnixOnly);
    EXPECT_EQ(g->m_gid, 10u);
    EXPECT_EQ(g->m_untouchable, 1);
    EXPECT_EQ(Members(*g), "root:0::-1:-1");

    // Read gives null here, but the refusal itself is still held in last_ and can be inspected.
    // Its text travels in m_logging, while m_errorParam stays empty.
    EXPECT_EQ(Read("nobody"), nullptr);
    EXPECT_EQ(last_->m_ok, 0);
    EXPECT_EQ(last_->m_Win32errNum, 1319);
    EXPECT_EQ(last_->m_errorParam.GetCount(), 0);
    ASSERT_EQ(last_->m_logging.GetCount(), 1);
    EXPECT_STREQ(last_->m_logging.GetHead(), "The specified group does not exist.");
}

TEST_F(Groups, AMemberThatCannotBeReadKeepsDefaultConnectionData) {
    SeedStaff(false);
    // The match names op, target, class and object, and the number after it says which matching
    // command fails, here the first read of ann. The group read goes on without her data: she
    // stays in the list, but loses the 7, 2 and au that SeedStaff stored.
    store_.Fail(FakeMatch{1, 1, "USER", "ann", ""}, 1, FakeStore::Status(10073));
    PTxGroup* g = Read("staff");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->m_tag, UgQVOnly);
    EXPECT_EQ(Members(*g), "ann:1::-1:-1 bob:1::-1:-1");
}

// Creation goes to the database first and to the native side second, and the answer carries the
// group as read back from both.
TEST_F(Groups, CreateOnBothSides) {
    PTxGroup g;
    g.m_className = "GROUP";
    g.m_objectName = "dev";
    g.m_fullName = "Developers";
    g.m_basic.m_comment = "code";
    g.m_gid = 700;
    auto a = Change(&g, nullptr);
    PTxGroup* got = static_cast<PTxGroup*>(ReadObject(a.get()));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->m_tag, UgBoth);
    EXPECT_EQ(got->m_gid, 700u);
    EXPECT_EQ(store_.Texts(1, "GROUP", "dev", "FULL_NAME"), std::vector<std::string>{"Developers"});
    EXPECT_EQ(store_.Texts(1, "GROUP", "dev", "COMMENT"), std::vector<std::string>{"code"});
    EXPECT_EQ(store_.Texts(2, "GROUP", "dev", "id"), std::vector<std::string>{"700"});
    // The properties are split by side: comment and full name go to the database command, the gid
    // goes to the native one as "id".
    EXPECT_EQ(Sent(), (std::vector<std::string>{"8/1 newgrp dev COMMENT=code FULL_NAME=Developers",
                                                "8/2 newgrp dev id=700"}));
}

TEST_F(Groups, CreateWithoutAGidSendsNoId) {
    PTxGroup g;
    g.m_className = "GROUP";
    g.m_objectName = "dev";
    // The fake's native group has no gid of its own: the answer's read is
    // made to see none.
    store_.Fail(FakeMatch{1, 2, "GROUP", "dev", ""}, 1, FakeStore::Status(10047));
    auto a = Change(&g, nullptr);
    EXPECT_EQ(a->m_ok, 1);
    // With m_gid left as constructed, the native newgrp carries no property, so the new native
    // entry must not hold an "id" either.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"8/1 newgrp dev", "8/2 newgrp dev"}));
    ASSERT_NE(store_.Get(2, "GROUP", "dev"), nullptr);
    EXPECT_FALSE(store_.Has(2, "GROUP", "dev", "id"));
}

// The gid check comes before the first command: 5 is below 100, so nothing is sent and neither
// side needs undoing.
TEST_F(Groups, CreateWithAnUntouchableGidIsRefused) {
    PTxGroup g;
    g.m_className = "GROUP";
    g.m_objectName = "sys";
    g.m_gid = 5;
    auto a = Change(&g, nullptr);
    EXPECT_EQ(a->m_QVerrNum, E_UNTOUCHABLEGID);
    EXPECT_EQ(a->m_ok, 0);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(store_.Get(1, "GROUP", "sys"), nullptr);
}

// When the native newgrp fails, the database group made just before is removed again, so that no
// half-created group remains. The answer keeps the native error, not the outcome of the removal.
TEST_F(Groups, CreateWhoseNativeStepFailsIsRemovedFromTheDatabase) {
    store_.Fail(FakeMatch{8, 2, "GROUP", "dev", ""}, 1, FakeStore::Status(10030, "dev"));
    PTxGroup g;
    g.m_className = "GROUP";
    g.m_objectName = "dev";
    g.m_gid = 700;
    auto a = Change(&g, nullptr);
    EXPECT_EQ(a->m_QVerrNum, 10030);
    EXPECT_EQ(store_.Get(1, "GROUP", "dev"), nullptr);
    // The failed "8/2" is listed too, since the agent logs a command whether or not the store lets
    // it succeed.
    EXPECT_EQ(Sent(),
              (std::vector<std::string>{"8/1 newgrp dev", "8/2 newgrp dev id=700", "16/1 rmgrp dev"}));
}

// With the database step failing first, the native step is not tried, and no rmgrp follows because
// there is nothing to take back.
TEST_F(Groups, CreateWhoseDatabaseStepFailsTouchesNothingNative) {
    store_.Fail(FakeMatch{8, 1, "GROUP", "dev", ""}, 1, FakeStore::Status(10030, "dev"));
    PTxGroup g;
    g.m_className = "GROUP";
    g.m_objectName = "dev";
    auto a = Change(&g, nullptr);
    EXPECT_EQ(a->m_QVerrNum, 10030);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"8/1 newgrp dev"}));
    EXPECT_EQ(store_.Get(2, "GROUP", "dev"), nullptr);
}

TEST_F(Groups, ChangeOnBothSides) {
    SeedStaff();
    PTxGroup* stored = Read("staff");
    ASSERT_NE(stored, nullptr);
    auto old = Copy(stored);
    auto nw = Copy(stored);
    // An emptied full name can be sent directly as an empty value. An emptied parent cannot, and
    // takes the detour through a temporary group tested further down.
    nw->m_fullName = "";
    nw->m_supGroup = "other";
    nw->m_gid = 600;
    auto a = Change(nw.get(), old.get());
    PTxGroup* got = static_cast<PTxGroup*>(ReadObject(a.get()));
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got->m_supGroup, "other");
    EXPECT_EQ(got->m_gid, 600u);
    // Only what differs from old travels: the unchanged comment is missing from the database
    // command, and the gid appears in the native one alone.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"4/1 chgrp staff FULL_NAME= SUPGROUP=other",
                                                "4/2 chgrp staff id=600"}));
    EXPECT_EQ(store_.Texts(1, "GROUP", "staff", "SUPGROUP"), std::vector<std::string>{"other"});
    EXPECT_EQ(store_.Texts(2, "GROUP", "staff", "id"), std::vector<std::string>{"600"});
}

// Without a difference, both chgrp commands are still sent, just without properties. Code that
// skips an empty change would break this expectation.
TEST_F(Groups, NothingChangedStillSendsBothChanges) {
    SeedStaff();
    PTxGroup* stored = Read("staff");
    auto old = Copy(stored);
    auto nw = Copy(stored);
    auto a = Change(nw.get(), old.get());
    EXPECT_NE(ReadObject(a.get()), nullptr);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"4/1 chgrp staff", "4/2 chgrp staff"}));
}

TEST_F(Groups, ChangeRefusals) {
    SeedStaff();
    PTxGroup* stored = Read("staff");
    auto old = Copy(stored);
    // Someone changed the comment since the client read it.
    store_.Put(1, FakeEntry{"GROUP",
                            true,
                            "staff",
                            {FakeProp::Str("COMMENT", {"changed"}), FakeProp::Str("FULL_NAME", {"The staff"}),
                             FakeProp::Oid("SUPGROUP", {{"GROUP", "all"}})}});
    // old still holds the comment "people" while the store now says "changed". The change compares
    // old with a fresh read and stops at the mismatch before sending anything, so the other
    // client's edit is not overwritten.
    auto nw = Copy(old.get());
    nw->m_fullName = "x";
    auto a = Change(nw.get(), old.get());
    EXPECT_EQ(a->m_QVerrNum, E_DBCHANGED);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(store_.Texts(1, "GROUP", "staff", "FULL_NAME"), std::vector<std::string>{"The staff"});

    // A changed gid or member list of the stored group alone is no change.
    store_.Put(2, FakeEntry{"GROUP", true, "staff", {FakeProp::Scalar("id", 9, 4, {501})}});
    old = Copy(Read("staff"));
    // old claims gid 500 although 501 is stored. The gid is left out of the comparison that yields
    // E_DBCHANGED, so this change goes through.
    old->m_gid = 500;
    nw = Copy(old.get());
    nw->m_gid = 501;
    a = Change(nw.get(), old.get());
    EXPECT_EQ(a->m_ok, 1);

    // Moving onto or off an untouchable gid; changing a group stored with one.
    struct Case {
        uint32_t storedGid, newGid;
        UgTag tag;
        int32_t want;
    } cases[] = {
        {501, 50, UgBoth, E_UNTOUCHABLEGID},
        {50, 501, UgBoth, E_UNTOUCHABLEGID},
        {50, 50, UgBoth, E_UNTOUCHABLEGID}, // the native group of an untouchable gid
        {50, 50, UgQVOnly, 0},              // the database side alone may change
    };
    // Both the stored and the new gid are held against the minimum of 100: 501 to 50 fails on the
    // new one, 50 to 501 on the stored one. An unchanged 50 fails only while the tag includes the
    // native side.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.storedGid) + "->" + std::to_string(c.newGid));
        store_.Put(2, FakeEntry{"GROUP", true, "staff", {FakeProp::Scalar("id", 9, 4, {c.storedGid})}});
        old = Copy(Read("staff"));
        nw = Copy(old.get());
        nw->m_gid = c.newGid;
        // The tag of the new object selects the sides to change, which is why the last case passes
        // with UgQVOnly although the stored gid is 50.
        nw->m_tag = c.tag;
        a = Change(nw.get(), old.get());
        EXPECT_EQ(a->m_QVerrNum, c.want);
    }
}

TEST_F(Groups, GidsOfADatabaseOnlyGroup) {
    SeedStaff(false);
    // Stored gid -1 means no native group: it is never untouchable.
    auto old = Copy(Read("staff"));
    ASSERT_EQ(old->m_gid, 0xFFFFFFFFu);
    auto nw = Copy(old.get());
    nw->m_gid = 600;
    nw->m_tag = UgQVOnly;
    EXPECT_EQ(Change(nw.get(), old.get())->m_ok, 1);
    nw->m_gid = 50;
    // The database-only tag does not excuse a move onto an untouchable gid: from -1 to 50 is
    // refused, whereas -1 to 600 passed just before.
    EXPECT_EQ(Change(nw.get(), old.get())->m_QVerrNum, E_UNTOUCHABLEGID);
}

// A parent is cleared by pointing the group at a temporary parent and then removing that parent,
// which takes the link with it. The other database properties are sent in a chgrp of their own
// beforehand, and the native change comes last.
TEST_F(Groups, ClearingTheParentGoesThroughATemporaryGroup) {
    SeedStaff();
    auto old = Copy(Read("staff"));
    auto nw = Copy(old.get());
    nw->m_supGroup = "";
    nw->m_fullName = "Renamed";
    auto a = Change(nw.get(), old.get());
    PTxGroup* got = static_cast<PTxGroup*>(ReadObject(a.get()));
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got->m_supGroup, "");
    // The other changed properties are not lost.
    EXPECT_EQ(Sent(),
              (std::vector<std::string>{"4/1 chgrp staff FULL_NAME=Renamed", "8/1 newgrp x1x1x1uf1f3f2",
                                        "4/1 chgrp staff SUPGROUP=x1x1x1uf1f3f2", "16/1 rmgrp x1x1x1uf1f3f2",
                                        "4/2 chgrp staff"}));
    // The property must be gone altogether, not left with an empty value or with the name of the
    // removed group.
    EXPECT_FALSE(store_.Has(1, "GROUP", "staff", "SUPGROUP"));
    EXPECT_EQ(store_.Texts(1, "GROUP", "staff", "FULL_NAME"), std::vector<std::string>{"Renamed"});
    EXPECT_EQ(store_.Get(1, "GROUP", kTemp), nullptr);
}

// Fails each of the three steps of the clearing sequence in turn: making the temporary group,
// linking to it, removing it. The answer is that step's error, and the native side is not reached
// in any case.
TEST_F(Groups, ParentClearingFailures) {
    struct Case {
        FakeMatch m;
        int nth;
        std::vector<std::string> sent;
    } cases[] = {
        {FakeMatch{8, 1, "GROUP", kTemp, ""}, 1, {"8/1 newgrp x1x1x1uf1f3f2"}},
        {FakeMatch{4, 1, "GROUP", "staff", ""},
         1,
         {"8/1 newgrp x1x1x1uf1f3f2", "4/1 chgrp staff SUPGROUP=x1x1x1uf1f3f2", "16/1 rmgrp x1x1x1uf1f3f2"}},
        {FakeMatch{16, 1, "GROUP", kTemp, ""},
         1,
         {"8/1 newgrp x1x1x1uf1f3f2", "4/1 chgrp staff SUPGROUP=x1x1x1uf1f3f2", "16/1 rmgrp x1x1x1uf1f3f2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m.op);
        // Store and pending failures are reset together, so that neither a leftover temporary
        // group nor an unused failure reaches the next case.
        store_.Clear();
        store_.ClearFailures();
        SeedStaff();
        auto old = Copy(Read("staff"));
        auto nw = Copy(old.get());
        nw->m_supGroup = "";
        // Set after the read, and with the parent as the single difference, so the first chgrp the
        // rule meets is the one that links staff to the temporary group.
        store_.Fail(c.m, c.nth, FakeStore::Status(10031, "x"));
        auto a = Change(nw.get(), old.get());
        EXPECT_EQ(a->m_QVerrNum, 10031);
        EXPECT_EQ(Sent(), c.sent); // nothing native
        // A temporary group made for the chgrp is removed again.
        if (c.m.op == 4) {
            // Checked for the failed chgrp alone: a failed newgrp made no group, and with a failed
            // rmgrp the removal itself is what went wrong.
            EXPECT_EQ(store_.Get(1, "GROUP", kTemp), nullptr);
        }
    }
}

TEST_F(Groups, NativeFailureUndoesAnAddedParentWithTheClearingSequence) {
    SeedStaff();
    // Puts staff back without a parent, so that the change adds one and the undo has to clear it
    // again.
    store_.Put(1, FakeEntry{"GROUP", true, "staff", {FakeProp::Str("COMMENT", {"people"})}});
    auto old = Copy(Read("staff"));
    auto nw = Copy(old.get());
    nw->m_supGroup = "all";
    nw->m_basic.m_comment = "new";
    store_.Fail(FakeMatch{4, 2, "GROUP", "staff", ""}, 1, FakeStore::Status(10031, "staff"));
    auto a = Change(nw.get(), old.get());
    EXPECT_EQ(a->m_QVerrNum, 10031);
    // The undo works from the old values: the comment is restored by a plain chgrp, then the added
    // parent is cleared in the three steps through the temporary group.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"4/1 chgrp staff COMMENT=new SUPGROUP=all", "4/2 chgrp staff",
                                                "4/1 chgrp staff COMMENT=people", "8/1 newgrp x1x1x1uf1f3f2",
                                                "4/1 chgrp staff SUPGROUP=x1x1x1uf1f3f2",
                                                "16/1 rmgrp x1x1x1uf1f3f2"}));
    EXPECT_FALSE(store_.Has(1, "GROUP", "staff", "SUPGROUP"));
    EXPECT_EQ(store_.Texts(1, "GROUP", "staff", "COMMENT"), std::vector<std::string>{"people"});
}

TEST_F(Groups, AFailedUndoIsReportedWithTheNativeError) {
    SeedStaff();
    auto old = Copy(Read("staff"));
    auto nw = Copy(old.get());
    nw->m_fullName = "New";
    store_.Fail(FakeMatch{4, 2, "GROUP", "staff", ""}, 1, FakeStore::Status(10031, "staff"));
    // The first database chgrp is the forward change and succeeds; the second is the undo, and
    // that one fails. Together with the native failure above, this leaves the two sides different.
    store_.Fail(FakeMatch{4, 1, "GROUP", "staff", ""}, 2, FakeStore::Status(10072, "undo"));
    auto a = Change(nw.get(), old.get());
    EXPECT_EQ(a->m_QVerrNum, 10031);
    bool reported = false;
    // The answer's number stays that of the native error, so the failed undo can be seen only in
    // the logged lines.
    for (POSITION p = a->m_logging.GetHeadPosition(); p;) {
        const std::string line = a->m_logging.GetNext(p).c_str();
        if (line.find("could not be undone") != std::string::npos)
            reported = true;
    }
    EXPECT_TRUE(reported);
    // The forward change stays in the database.
    EXPECT_EQ(store_.Texts(1, "GROUP", "staff", "FULL_NAME"), std::vector<std::string>{"New"});
}

TEST_F(Groups, ChangeOfANativeOnlyGroupSendsNothingToTheDatabase) {
    store_.Put(2, FakeEntry{"GROUP", true, "wheel", {FakeProp::Scalar("id", 9, 4, {300})}});
    auto old = Copy(Read("wheel"));
    auto nw = Copy(old.get());
    nw->m_gid = 301;
    auto a = Change(nw.get(), old.get());
    EXPECT_EQ(a->m_ok, 1);
    // The tag copied from the read says native only, so a single command goes out. Both gids, 300
    // and 301, are above the minimum.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"4/2 chgrp wheel id=301"}));
}

TEST_F(Groups, AReadThatFailsIsTheAnswer) {
    SeedStaff();
    auto old = Copy(Read("staff"));
    auto nw = Copy(old.get());
    // Set after old was read, so these failures hit the read that the change makes itself. With
    // both sides failing, the group counts as absent and the change ends with 1319 before any
    // command is sent.
    store_.Fail(FakeMatch{1, 1, "GROUP", "staff", ""}, 1, FakeStore::Status(10047));
    store_.Fail(FakeMatch{1, 2, "GROUP", "staff", ""}, 1, FakeStore::Status(10047));
    auto a = Change(nw.get(), old.get());
    EXPECT_EQ(a->m_Win32errNum, 1319);
    EXPECT_TRUE(Sent().empty());
}

} // namespace

// A native group entry without "id" fails the check the client is shown with
// its fixed line.
TEST(GroupIds, AnEntryWithoutIdFailsTheInternalCheck) {
    // Only the class name is filled in and the rest stays zero, so the entry offers no "id" to
    // find. The expected text includes a file name and a line number, which the check must keep
    // giving as they stand.
    Q_ENT ent{};
    std::snprintf(ent.szClass, sizeof ent.szClass, "GROUP");
    EXPECT_EQ(FailedCheckMessage([&] { GetGroupID(ent); }),
              "Server Assert failed: FALSE, file ImplGroup, line 117");
}
