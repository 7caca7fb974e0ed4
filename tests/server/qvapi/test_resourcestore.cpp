// The generic requests with the real database classes against the fake
// agent's object store: default objects served from and stored in the UACC
// record, the user-defined class, two-sided delete, the changed-since-read
// refusal, and failures of a chosen command; the store is checked after each
// request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImplResourceCmds.h"
#include "catfile.h"
#include "cathost.h"
#include "catlists.h"
#include "catresourceclasses.h"
#include "catuser.h"
#include "exectest.h"
#include "fakestore.h"

using exectest::Texts;

namespace {

// Used both to place objects in the store and to choose the side in a FakeMatch.
enum { DB = FakeStore::kDatabase, NATIVE = FakeStore::kNative };

// The record is an object of class UACC named after the class it describes, so the defaults of
// PROCESS are UACC/PROCESS. The values are fixed and distinct, so a test can see which fields
// reach the default object; RAUDIT is there to show that it is not taken over.
FakeEntry Uacc(const std::string& cls, const std::string& comment, uint32_t uacc) {
    return FakeEntry{"UACC",
                     true,
                     cls,
                     {FakeProp::Str("COMMENT", {comment}), FakeProp::Oid("OWNER", {{"USER", "root"}}),
                      FakeProp::Scalar("CREATE_TIME", 9, 4, {1000}),
                      FakeProp::Scalar("UPDATE_TIME", 9, 4, {2000}),
                      FakeProp::Oid("UPDATE_WHO", {{"USER", "admin"}}),
                      FakeProp::Scalar("UACC", 9, 4, {uacc}), FakeProp::Scalar("RAUDIT", 5, 2, {3})}};
}

// Fixture whose agent keeps objects: a change made by one request is seen by the next, and tests
// can alter the store in between to play another administrator.
class Store : public exectest::Session {
protected:
    // From here on commands are answered from store_ instead of from scripted rules.
    void SetUp() override {
        exectest::Session::SetUp();
        agent_.SetStore(&store_);
    }
    // The answer outlives the local request; the caller deletes it.
    PAnswer* Get(const char* cls, const char* obj) {
        PCmdGetResource g;
        g.m_className = cls;
        g.m_objectName = obj;
        return g.Execute();
    }
    // Gives both copies away: the tests do not touch or delete them afterwards and pass a clone of
    // anything they still need. A null pOld makes it a create.
    PAnswer* Change(PTxObject* pOld, PTxObject* pNew) {
        PCmdChangeResource c;
        c.m_pOld = pOld;
        c.m_pNew = pNew;
        PAnswer* a = c.Execute();
        return a;
    }
    // The object of a successful read, cloned for the caller.
    PTxObject* Read(const char* cls, const char* obj) {
        PAnswer* a = Get(cls, obj);
        PTxObject* o = ReadObject(a);
        // The original goes with the answer, so only a clone can be handed out. Null when the
        // answer holds no object, hence the assertions in some callers.
        PTxObject* copy = o ? o->Clone() : nullptr;
        delete a;
        return copy;
    }
    FakeStore store_;
};

// The cast is unchecked, so it is only for types derived from PTxBasic. The reference points into
// the object and ends with the answer that holds it.
const QvBasic& BasicOf(PTxObject* o) {
    return static_cast<PTxBasic*>(o)->m_basic;
}

} // namespace

TEST_F(Store, DefaultObjectIsBuiltFromTheUaccRecordWhenNoneIsStored) {
    // The classes differ in how much of the record their type can take: some take the default
    // access too, others only the basic block, and then the access must stay at 0xFFFFFFFF.
    struct Case {
        const char* cls;
        const PFakeTypeInfo* type;
        uint32_t defAccess; // -1: not taken from the record
    } cases[] = {
        {"PROCESS", &PTxProcess::fakeTypeInfo, 0x5},
        {"ADMIN", &PTxAdmin::fakeTypeInfo, 0x5},
        {"SUDO", &PTxSuDo::fakeTypeInfo, 0x5},
        {"TCP", &PTxTCP::fakeTypeInfo, 0x5},
        {"APPL", &PTxUserDefined::fakeTypeInfo, 0xFFFFFFFFu}, // basic block only
        {"GHOST", &PTxGHost::fakeTypeInfo, 0xFFFFFFFFu},
        {"GSUDO", &PTxGSuDo::fakeTypeInfo, 0xFFFFFFFFu}, // no common block
    };
    for (const Case& c : cases) {
        // Every record holds access 0x5, so where 0xFFFFFFFF is expected the value was available
        // and was left out on purpose.
        store_.Put(DB, Uacc(c.cls, std::string("defaults of ") + c.cls, 0x5));
        size_t before = agent_.Commands().size();
        PAnswer* a = Get(c.cls, "_default");
        ASSERT_EQ(a->m_ok, 1) << c.cls;
        PTxObject* o = ReadObject(a);
        ASSERT_NE(o, nullptr);
        // Compares the addresses of the type information, so a derived or base type would not
        // pass.
        EXPECT_EQ(o->GetFakeTypeInfo(), c.type) << c.cls;
        EXPECT_STREQ(o->m_className.c_str(), c.cls);
        EXPECT_STREQ(o->m_objectName.c_str(), "_default");
        const QvBasic& b = BasicOf(o);
        EXPECT_EQ(std::string(b.m_comment.c_str()), std::string("defaults of ") + c.cls);
        EXPECT_EQ(b.m_owner.m_type, PAccessor::ug_USER);
        EXPECT_STREQ(b.m_owner.m_name.c_str(), "root");
        EXPECT_EQ(b.m_createTime, 1000u);
        EXPECT_EQ(b.m_updateTime, 2000u);
        EXPECT_STREQ(b.m_updater.c_str(), "admin");
        if (o->IsKindOf(&PTxCommon::fakeTypeInfo)) {
            const PAclList& acl = static_cast<PTxCommon*>(o)->m_common.m_aclList;
            EXPECT_EQ(acl.m_defAccess, c.defAccess) << c.cls;
            // The record says 3; the 2 must come from the new object itself.
            EXPECT_EQ(acl.m_auditMode, 2u) << c.cls << ": the record's audit mode is not taken";
        }
        if (o->IsKindOf(&PTxGSuDo::fakeTypeInfo)) {
            EXPECT_EQ(static_cast<PTxGSuDo*>(o)->m_defAccess, 0xFFFFFFFFu);
        }
        std::vector<std::string> sent = Sent();
        // Sent() covers the whole test, so the lines of the earlier classes are cut off.
        sent.erase(sent.begin(), sent.begin() + static_cast<long>(before));
        // The default object is asked for first, and only its absence leads to the record, which
        // is looked up under the class's name.
        EXPECT_EQ(sent,
                  (std::vector<std::string>{std::string("1/1 ") + c.cls + " [sr " + c.cls + " _default]",
                                            std::string("1/1 UACC [sr UACC ") + c.cls + "]"}));
        delete a;
    }
}

TEST_F(Store, StoredDefaultObjectIsReadAsItIs) {
    // Both exist, with different comments: the stored default must win, and the single command
    // shows that the record is not even read.
    store_.Put(DB, Uacc("PROCESS", "record", 0x5));
    store_.Put(DB, FakeEntry{"PROCESS", true, "_default", {FakeProp::Str("COMMENT", {"stored"})}});
    PAnswer* a = Get("PROCESS", "_default");
    ASSERT_EQ(a->m_ok, 1);
    EXPECT_STREQ(BasicOf(ReadObject(a)).m_comment.c_str(), "stored");
    EXPECT_EQ(Sent(), (std::vector<std::string>{"1/1 PROCESS [sr PROCESS _default]"}));
    delete a;
}

TEST_F(Store, UnregisteredClassIsReadIntoTheUserDefinedClass) {
    // No type is registered for MYCLASS, so its entry goes into PTxUserDefined.
    store_.Put(DB, FakeEntry{"MYCLASS",
                             true,
                             "thing",
                             {FakeProp::Str("COMMENT", {"mine"}), FakeProp::Scalar("SECLEVEL", 3, 1, {7}),
                              FakeProp::Oid("MEMBERS", {{"USER", "ann"}, {"GROUP", "staff"}})}});
    PAnswer* a = Get("MYCLASS", "thing");
    ASSERT_EQ(a->m_ok, 1);
    PTxObject* o = ReadObject(a);
    ASSERT_TRUE(CatSameClass(*o, PTxUserDefined::fakeTypeInfo));
    PTxUserDefined* u = static_cast<PTxUserDefined*>(o);
    EXPECT_STREQ(u->m_basic.m_comment.c_str(), "mine");
    EXPECT_EQ(u->m_sec.m_level, 7);
    // Only the names are kept, in the order stored; whether a member is a USER or a GROUP is not
    // visible in this list.
    EXPECT_EQ(Texts(u->m_members), (std::vector<std::string>{"ann", "staff"}));
    delete a;
}

// The database's "nothing found" lets the user's own Fill look at the
// native side.
TEST_F(Store, ReadOfAUserOnlyNativeIsTheNativeUser) {
    store_.Put(NATIVE,
               FakeEntry{"USER",
                         true,
                         "ann",
                         {FakeProp::Scalar("id", 9, 4, {1234}), FakeProp::Str("shell", {"/bin/sh"})}});
    PAnswer* a = Get("USER", "ann");
    ASSERT_EQ(a->m_ok, 1);
    PTxObject* o = ReadObject(a);
    ASSERT_TRUE(CatSameClass(*o, PTxUser::fakeTypeInfo));
    EXPECT_EQ(static_cast<PTxUser*>(o)->m_uid, 1234u);
    // The tag tells the caller that the user has no database part, which the uid alone would not
    // show.
    EXPECT_EQ(static_cast<PTxUser*>(o)->m_tag, UgUnixOnly);
    // The database's show has two spaces and goes to side 1; the native one has a single space and
    // goes to side 2.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"1/1 USER [su  ann]", "1/2 USER [su ann]"}));
    delete a;
}

TEST_F(Store, DeleteRemovesUsersAndGroupsOnEitherSide) {
    // A user or group on one side only still counts as deleted; "not found" is answered only when
    // both sides lack it. A FILE that exists only natively is "not found", since that side is not
    // asked.
    struct Case {
        const char* cls;
        bool inDb, inNative;
        int32_t answer;
    } cases[] = {
        {"USER", true, true, 0},
        {"USER", false, true, 0},
        {"USER", true, false, 0},
        {"USER", false, false, FakeStore::kNotFound},
        {"GROUP", false, true, 0},
        {"FILE", true, true, 0},
        {"FILE", false, true, FakeStore::kNotFound},
    };
    for (const Case& c : cases) {
        // Needed because a case can leave an object behind: the native FILE is not removed.
        store_.Clear();
        if (c.inDb)
            store_.Put(DB, FakeEntry{c.cls, true, "x", {}});
        if (c.inNative)
            store_.Put(NATIVE, FakeEntry{c.cls, true, "x", {}});
        PCmdDeleteResource d;
        d.m_className = c.cls;
        d.m_objectName = "x";
        PAnswer* a = d.Execute();
        EXPECT_EQ(a->m_QVerrNum, c.answer) << c.cls << c.inDb << c.inNative;
        EXPECT_EQ(store_.Get(DB, c.cls, "x"), nullptr) << c.cls;
        const bool twoSided = std::string(c.cls) != "FILE";
        // Only users and groups are removed natively; a native file stays.
        EXPECT_EQ(store_.Get(NATIVE, c.cls, "x") != nullptr, c.inNative && !twoSided) << c.cls;
        delete a;
    }
}

TEST_F(Store, ChangeRefusedWhenSomeoneElseChangedACompareFieldAndStoreUntouched) {
    store_.Put(DB, FakeEntry{"MYCLASS", true, "thing", {FakeProp::Str("COMMENT", {"v1"})}});
    PTxObject* old = Read("MYCLASS", "thing");
    ASSERT_NE(old, nullptr);
    // Cloned from what was read, so the comment set next is the only difference between the
    // copies.
    PTxObject* mine = old->Clone();
    static_cast<PTxBasic*>(mine)->m_basic.m_comment = "mine";
    // Someone else's change of the comment, after our read.
    store_.Put(DB, FakeEntry{"MYCLASS", true, "thing", {FakeProp::Str("COMMENT", {"theirs"})}});
    size_t before = agent_.Commands().size();
    PAnswer* a = Change(old, mine);
    EXPECT_EQ(a->m_ok, 0);
    EXPECT_EQ(a->m_QVerrNum, E_DBCHANGED);
    EXPECT_EQ(agent_.Commands().size(), before + 1) << "only the re-read";
    // The other change must survive: the refusal comes before any chres.
    EXPECT_EQ(store_.Texts(DB, "MYCLASS", "thing", "COMMENT"), (std::vector<std::string>{"theirs"}));
    delete a;
}

TEST_F(Store, ChangeGoesThroughWhenOnlyAFieldBuildPropsDoesNotBuildChanged) {
    store_.Put(DB, FakeEntry{"MYCLASS", true, "thing", {FakeProp::Str("COMMENT", {"v1"})}});
    PTxObject* old = Read("MYCLASS", "thing");
    PTxObject* mine = old->Clone();
    static_cast<PTxBasic*>(mine)->m_basic.m_comment = "mine";
    // Members are never sent, so they do not count as a change.
    store_.Put(DB,
               FakeEntry{"MYCLASS",
                         true,
                         "thing",
                         {FakeProp::Str("COMMENT", {"v1"}), FakeProp::Oid("MEMBERS", {{"USER", "bob"}})}});
    PAnswer* a = Change(old, mine);
    ASSERT_EQ(a->m_ok, 1);
    EXPECT_STREQ(BasicOf(ReadObject(a)).m_comment.c_str(), "mine");
    EXPECT_EQ(store_.Texts(DB, "MYCLASS", "thing", "COMMENT"), (std::vector<std::string>{"mine"}));
    std::vector<std::string> sent = Sent();
    // Our own read, the re-read, the chres and the read after it; the chres is therefore at index
    // 2.
    ASSERT_EQ(sent.size(), 4u);
    // Only COMMENT is sent, so the member added meanwhile is not overwritten by our older copy.
    EXPECT_EQ(sent[2], "4/1 MYCLASS [chres thing] COMMENT=mine/0");
    delete a;
}

TEST_F(Store, ChangeMadeButTheReadAfterwardsFailsIsTheReadsAnswer) {
    store_.Put(DB, FakeEntry{"MYCLASS", true, "thing", {FakeProp::Str("COMMENT", {"v1"})}});
    PTxObject* old = Read("MYCLASS", "thing");
    PTxObject* mine = old->Clone();
    static_cast<PTxBasic*>(mine)->m_basic.m_comment = "v2";
    // The re-read before the change passes; the one after it fails.
    store_.Fail(FakeMatch{1, -1, "MYCLASS", "thing", ""}, 2, FakeStore::Status(10073, "recv"));
    PAnswer* a = Change(old, mine);
    EXPECT_EQ(a->m_QVerrNum, 10073);
    // A failed answer does not mean that nothing was changed: the chres had gone through before
    // the read failed.
    EXPECT_EQ(store_.Texts(DB, "MYCLASS", "thing", "COMMENT"), (std::vector<std::string>{"v2"}));
    delete a;
}

TEST_F(Store, CreateOfAnExistingObjectIsTheAgentsRefusal) {
    store_.Put(DB, FakeEntry{"MYCLASS", true, "thing", {FakeProp::Str("COMMENT", {"v1"})}});
    PTxUserDefined* n = new PTxUserDefined;
    n->m_className = "MYCLASS";
    n->m_objectName = "thing";
    n->m_basic.m_comment = "again";
    // Without an old copy no read comes first, so the existing object is noticed only by the
    // agent's refusal of newres.
    PAnswer* a = Change(nullptr, n);
    EXPECT_EQ(a->m_QVerrNum, FakeStore::kExists);
    EXPECT_EQ(store_.Texts(DB, "MYCLASS", "thing", "COMMENT"), (std::vector<std::string>{"v1"}));
    // After the refusal no read follows either.
    EXPECT_EQ(Sent().size(), 1u);
    delete a;
}

// A default object of a class with a UACC record and none stored lives in
// that record: created and changed there, answered rebuilt from it.
TEST_F(Store, DefaultObjectIsStoredInTheUaccRecord) {
    PTxProcess* n = new PTxProcess;
    n->m_className = "PROCESS";
    n->m_objectName = "_default";
    n->m_basic.m_comment = "c1";
    // Travels as UACC=READ in the command, is stored as 1 and comes back as 0x1 in the rebuilt
    // object.
    n->m_common.m_aclList.m_defAccess = 0x1;
    PAnswer* a = Change(nullptr, n);
    // On failure the first line of the answer's log is shown, if there is one.
    ASSERT_EQ(a->m_ok, 1) << (a->m_logging.IsEmpty() ? "" : a->m_logging.GetHead().c_str());
    PTxObject* o = ReadObject(a);
    EXPECT_TRUE(CatSameClass(*o, PTxProcess::fakeTypeInfo));
    EXPECT_STREQ(o->m_objectName.c_str(), "_default");
    EXPECT_STREQ(BasicOf(o).m_comment.c_str(), "c1");
    EXPECT_EQ(static_cast<PTxProcess*>(o)->m_common.m_aclList.m_defAccess, 0x1u);
    // Nothing may be stored under the default object's own name, or later reads would take that
    // instead of the record.
    EXPECT_EQ(store_.Get(DB, "PROCESS", "_default"), nullptr);
    EXPECT_EQ(store_.Texts(DB, "UACC", "PROCESS", "COMMENT"), (std::vector<std::string>{"c1"}));
    EXPECT_EQ(store_.Texts(DB, "UACC", "PROCESS", "UACC"), (std::vector<std::string>{"1"}));
    std::vector<std::string> sent = Sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0], "1/1 PROCESS [sr PROCESS _default]");
    // The show found no default, so the create is redirected to class UACC with the class's name
    // as object name. RAUDIT goes out although the test never set an audit mode: it comes from the
    // new object's own settings.
    EXPECT_EQ(sent[1], "8/1 UACC [newres PROCESS] RAUDIT=FAILURE/0 UACC=READ/0 COMMENT=c1/0");
    EXPECT_EQ(sent[2], "1/1 PROCESS [sr PROCESS _default]");
    EXPECT_EQ(sent[3], "1/1 UACC [sr UACC PROCESS]");

    // A change of it: the record is re-read, compared and changed.
    PTxObject* old = o->Clone();
    PTxObject* mine = o->Clone();
    delete a;
    static_cast<PTxBasic*>(mine)->m_basic.m_comment = "c2";
    a = Change(old, mine);
    ASSERT_EQ(a->m_ok, 1);
    EXPECT_STREQ(BasicOf(ReadObject(a)).m_comment.c_str(), "c2");
    EXPECT_EQ(store_.Texts(DB, "UACC", "PROCESS", "COMMENT"), (std::vector<std::string>{"c2"}));
    sent = Sent();
    // Drops the four commands of the create.
    sent.erase(sent.begin(), sent.begin() + 4);
    // The show finds no stored default, so the record is read and compared and the chres goes to
    // it; the last two shows rebuild the answer in the same way as any read.
    EXPECT_EQ(sent,
              (std::vector<std::string>{"1/1 PROCESS [sr PROCESS _default]", "1/1 UACC [sr UACC PROCESS]",
                                        "4/1 UACC [chres PROCESS] COMMENT=c2/0",
                                        "1/1 PROCESS [sr PROCESS _default]", "1/1 UACC [sr UACC PROCESS]"}));
    // The state after our own change, comment "c2" and access 0x1, which the loop below uses as an
    // outdated copy.
    PTxObject* stale = ReadObject(a)->Clone();
    delete a;

    // Someone else changed the record's comment or default access since: refused.
    for (int field = 0; field < 2; ++field) {
        // Round 0 changes the comment to "theirs" and keeps access 0x1; round 1 keeps "c2" and
        // sets the access to 0x3. Each must be noticed by itself.
        store_.Put(DB, Uacc("PROCESS", field == 0 ? "theirs" : "c2", field == 0 ? 0x1 : 0x3));
        size_t before = agent_.Commands().size();
        PTxObject* mine2 = stale->Clone();
        static_cast<PTxBasic*>(mine2)->m_basic.m_comment = "c3";
        // A clone, because Change gives its arguments away and stale is needed again in the next
        // round.
        a = Change(stale->Clone(), mine2);
        EXPECT_EQ(a->m_QVerrNum, E_DBCHANGED) << field;
        // A third command would be the chres, which must not be sent.
        EXPECT_EQ(agent_.Commands().size(), before + 2) << "the default's show and the record's";
        EXPECT_NE(store_.Texts(DB, "UACC", "PROCESS", "COMMENT"), (std::vector<std::string>{"c3"}));
        delete a;
    }
    delete stale;
}

TEST_F(Store, DefaultObjectWithAStoredDefaultChangesAsAnyObject) {
    store_.Put(DB, FakeEntry{"PROCESS", true, "_default", {FakeProp::Str("COMMENT", {"stored"})}});
    PTxObject* old = Read("PROCESS", "_default");
    PTxObject* mine = old->Clone();
    static_cast<PTxBasic*>(mine)->m_basic.m_comment = "changed";
    PAnswer* a = Change(old, mine);
    ASSERT_EQ(a->m_ok, 1);
    EXPECT_EQ(store_.Texts(DB, "PROCESS", "_default", "COMMENT"), (std::vector<std::string>{"changed"}));
    // Changing a stored default must not create a UACC record beside it.
    EXPECT_EQ(store_.Get(DB, "UACC", "PROCESS"), nullptr);
    std::vector<std::string> sent = Sent();
    sent.erase(sent.begin()); // our own read
    // Two equal shows in a row: the first finds out whether a default is stored at all, the second
    // is the usual re-read for the comparison. A class without a UACC record needs only one.
    EXPECT_EQ(sent, (std::vector<std::string>{"1/1 PROCESS [sr PROCESS _default]",
                                              "1/1 PROCESS [sr PROCESS _default]",
                                              "4/1 PROCESS [chres _default] COMMENT=changed/0",
                                              "1/1 PROCESS [sr PROCESS _default]"}));
    delete a;
}

TEST_F(Store, ListOfTheStoresObjects) {
    for (const char* n : {"b", "a", "c"})
        store_.Put(DB, FakeEntry{"MYCLASS", true, n, {}});
    // An object of another class, which the list must not pick up.
    store_.Put(DB, FakeEntry{"OTHER", true, "z", {}});
    PCmdListResources l;
    l.m_className = "MYCLASS";
    PAnswer* a = l.Execute();
    ASSERT_EQ(a->m_ok, 1);
    // The order is the one in which the objects were put in, not the alphabetical one.
    EXPECT_EQ(Texts(static_cast<PAnswerStringList*>(a)->m_strings),
              (std::vector<std::string>{"b", "a", "c"}));
    delete a;
    // A class without objects gives an empty list and success, not an error.
    l.m_className = "NONE";
    a = l.Execute();
    EXPECT_EQ(a->m_ok, 1);
    EXPECT_TRUE(static_cast<PAnswerStringList*>(a)->m_strings.IsEmpty());
    delete a;
}

// Every step of a change fails in turn: the answer is that step's, nothing
// after it is sent, and the store holds the change only when the change
// command itself went through.
TEST_F(Store, EachFailingStepOfAChangeIsItsAnswer) {
    // nth counts the matching commands after our own read, so 1 is the re-read and 2 the read
    // after the change. commands is the number sent up to and including the failing one, and
    // changed tells whether the chres was already through.
    struct Case {
        const char* what;
        FakeMatch match;
        int nth;
        size_t commands;
        bool changed;
    } cases[] = {
        {"re-read", FakeMatch{1, 1, "MYCLASS", "thing", ""}, 1, 1, false},
        {"chres", FakeMatch{4, 1, "MYCLASS", "thing", ""}, 1, 2, false},
        {"read after", FakeMatch{1, 1, "MYCLASS", "thing", ""}, 2, 3, true},
    };
    for (const Case& c : cases) {
        store_.Clear();
        // Must come before the read below, which a failure left from the previous case could
        // otherwise hit.
        store_.ClearFailures();
        store_.Put(DB, FakeEntry{"MYCLASS", true, "thing", {FakeProp::Str("COMMENT", {"v1"})}});
        PTxObject* old = Read("MYCLASS", "thing");
        PTxObject* mine = old->Clone();
        static_cast<PTxBasic*>(mine)->m_basic.m_comment = "v2";
        // Set after our own read so that this read is not counted. 3333 is not "nothing found", so
        // no step may take it for an absent object.
        store_.Fail(c.match, c.nth, FakeStore::Status(3333, c.what));
        size_t before = agent_.Commands().size();
        PAnswer* a = Change(old, mine);
        EXPECT_EQ(a->m_QVerrNum, 3333) << c.what;
        EXPECT_EQ(Texts(a->m_errorParam), (std::vector<std::string>{c.what}));
        EXPECT_EQ(agent_.Commands().size() - before, c.commands) << c.what;
        EXPECT_EQ(store_.Texts(DB, "MYCLASS", "thing", "COMMENT"),
                  (std::vector<std::string>{c.changed ? "v2" : "v1"}))
            << c.what;
        delete a;
    }
}

TEST_F(Store, EachFailingStepOfAUaccRecordChangeIsItsAnswer) {
    // A full change takes five commands: the default's show, the record's read, chres, the
    // default's show again and the record's read again. The failing steps are numbers 1, 2, 3 and
    // 5, which gives the expected counts.
    struct Case {
        const char* what;
        FakeMatch match;
        int nth;
        size_t commands;
        bool changed;
    } cases[] = {
        {"default's show", FakeMatch{1, 1, "PROCESS", "_default", ""}, 1, 1, false},
        {"record read", FakeMatch{1, 1, "UACC", "PROCESS", ""}, 1, 2, false},
        {"chres", FakeMatch{4, 1, "UACC", "PROCESS", ""}, 1, 3, false},
        {"record read after", FakeMatch{1, 1, "UACC", "PROCESS", ""}, 2, 5, true},
    };
    for (const Case& c : cases) {
        store_.Clear();
        store_.ClearFailures();
        store_.Put(DB, Uacc("PROCESS", "c1", 0x5));
        // No default is stored, so this copy is rebuilt from the record and carries its comment
        // "c1".
        PTxObject* old = Read("PROCESS", "_default");
        ASSERT_NE(old, nullptr);
        PTxObject* mine = old->Clone();
        static_cast<PTxBasic*>(mine)->m_basic.m_comment = "c2";
        store_.Fail(c.match, c.nth, FakeStore::Status(3333, c.what));
        size_t before = agent_.Commands().size();
        PAnswer* a = Change(old, mine);
        EXPECT_EQ(a->m_QVerrNum, 3333) << c.what;
        EXPECT_EQ(agent_.Commands().size() - before, c.commands) << c.what;
        EXPECT_EQ(store_.Texts(DB, "UACC", "PROCESS", "COMMENT"),
                  (std::vector<std::string>{c.changed ? "c2" : "c1"}))
            << c.what;
        // Whatever step fails, the request must not fall back to storing a default object of its
        // own.
        EXPECT_EQ(store_.Get(DB, "PROCESS", "_default"), nullptr);
        delete a;
    }
}

TEST_F(Store, ListAndDeleteFailuresOtherThanNothingFoundAreTheAgentsAnswer) {
    store_.Put(DB, FakeEntry{"MYCLASS", true, "a", {}});
    store_.Put(DB, FakeEntry{"USER", true, "ann", {}});
    store_.Put(NATIVE, FakeEntry{"USER", true, "ann", {}});
    // 0x20 is 32, the operation of a find. Unlike 10047, its status must not turn into an empty
    // list.
    store_.Fail(FakeMatch{0x20, -1, "MYCLASS", "", ""}, 1, FakeStore::Status(10073, "list"));
    PCmdListResources l;
    l.m_className = "MYCLASS";
    PAnswer* a = l.Execute();
    EXPECT_EQ(a->m_QVerrNum, 10073);
    EXPECT_FALSE(CatSameClass(*a, PAnswerStringList::fakeTypeInfo));
    delete a;
    // Both sides refuse: the database side's answer, and both objects stay.
    store_.Fail(FakeMatch{0x10, DB, "USER", "ann", ""}, 1, FakeStore::Status(3001, "db"));
    store_.Fail(FakeMatch{0x10, NATIVE, "USER", "ann", ""}, 1, FakeStore::Status(3002, "native"));
    PCmdDeleteResource d;
    d.m_className = "USER";
    d.m_objectName = "ann";
    a = d.Execute();
    EXPECT_EQ(a->m_QVerrNum, 3001);
    EXPECT_EQ(Texts(a->m_errorParam), (std::vector<std::string>{"db"}));
    EXPECT_NE(store_.Get(DB, "USER", "ann"), nullptr);
    EXPECT_NE(store_.Get(NATIVE, "USER", "ann"), nullptr);
    delete a;
}
