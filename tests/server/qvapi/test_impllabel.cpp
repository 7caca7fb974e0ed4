// Security labels: fill from the store, change properties, and the generic
// read and change of labels against the store.
#include <gtest/gtest.h>

#include "catsettings.h"
#include "hoststest.h"

namespace {

// Adds nothing to StoreTest; it only gives these tests a suite name of their own.
class Labels : public StoreTest {};

} // namespace

TEST_F(Labels, FillTakesTheLevelUnsignedAndTheNamedCategories) {
    // 200 has the top bit of a byte set, so a signed byte read would give -56 instead. The
    // category with the empty name must be dropped while a and c keep their order.
    store_.Put(
        1, FakeEntry{"SECLABEL",
                     true,
                     "secret",
                     {FakeProp::Str("COMMENT", {"top"}), FakeProp::Scalar("SECLEVEL", 3, 1, {200}),
                      FakeProp::Oid("CATEGORY", {{"CATEGORY", "a"}, {"CATEGORY", ""}, {"CATEGORY", "c"}})}});
    PTxSecLabel* l = Stored<PTxSecLabel>("SECLABEL", "secret");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->m_secLevel, 200);
    EXPECT_EQ(ListTexts(l->m_categories), (Strings{"a", "c"}));
    EXPECT_STREQ(l->m_basic.m_comment.c_str(), "top");
    EXPECT_STREQ(l->m_objectName.c_str(), "secret");
    delete l;

    // The entry exists but has no properties; the read then answers 9987 instead of an empty
    // object.
    store_.Put(1, FakeEntry{"SECLABEL", true, "bare", {}});
    ExpectAnswer(Read("SECLABEL", "bare"), 0, 9987);
}

TEST(LabelBuild, LevelThenBasicBlockCategoriesNever) {
    PTxSecLabel fresh;
    fresh.m_secLevel = 10;
    fresh.m_basic.m_comment = "c";
    EXPECT_EQ(BuiltProps(fresh, nullptr, "SECLABEL"), (Strings{"SECLEVEL=10", "COMMENT=c"}));
    PTxSecLabel unset;
    EXPECT_EQ(BuiltProps(unset, nullptr, "SECLABEL"), Strings{});

    PTxSecLabel old;
    old.m_secLevel = 10;
    PTxSecLabel now = old;
    now.m_secLevel = -1; // sent as the text -1
    EXPECT_EQ(BuiltProps(now, &old, "SECLABEL"), Strings{"SECLEVEL=-1"});
    now = old;
    // The category lists now differ, yet the build sends nothing and still succeeds, so an edit of
    // the categories does not reach the store this way.
    now.m_categories.AddTail("added");
    EXPECT_EQ(BuiltProps(now, &old, "SECLABEL"), Strings{});
    PTxVESK other;
    EXPECT_EQ(BuiltProps(now, &other, "SECLABEL"), Strings{"FAILED"});
}

TEST_F(Labels, CreateAndChangeThroughTheGenericChange) {
    PTxSecLabel* l = new PTxSecLabel;
    l->m_className = "SECLABEL";
    l->m_objectName = "secret";
    l->m_secLevel = 10;
    // No old copy means create. The test does not delete l after handing it over, only the answer.
    PAnswer* a = Change(nullptr, l);
    ASSERT_NE(ObjectOf(a), nullptr);
    EXPECT_EQ(static_cast<PTxSecLabel*>(ObjectOf(a))->m_secLevel, 10);
    delete a;
    EXPECT_EQ(store_.Texts(1, "SECLABEL", "secret", "SECLEVEL"), Strings{"10"});

    PTxSecLabel* old = Stored<PTxSecLabel>("SECLABEL", "secret");
    ASSERT_NE(old, nullptr);
    PTxSecLabel* now = static_cast<PTxSecLabel*>(old->Clone());
    now->m_secLevel = 20;
    // A category added by someone else meanwhile is not compared.
    store_.Put(1, FakeEntry{"SECLABEL",
                            true,
                            "secret",
                            {FakeProp::Scalar("SECLEVEL", 3, 1, {10}),
                             FakeProp::Oid("CATEGORY", {{"CATEGORY", "x"}})}});
    // Change gets a clone because old is needed again for the refused change below. The store
    // still holds level 10, as old does, so 20 is accepted and category x stays.
    a = Change(static_cast<PTxSecLabel*>(old->Clone()), now);
    ASSERT_NE(ObjectOf(a), nullptr);
    delete a;
    EXPECT_EQ(store_.Texts(1, "SECLABEL", "secret", "SECLEVEL"), Strings{"20"});
    EXPECT_EQ(store_.Texts(1, "SECLABEL", "secret", "CATEGORY"), Strings{"x"});

    // The level changed meanwhile: refused, nothing sent.
    store_.Put(1, FakeEntry{"SECLABEL", true, "secret", {FakeProp::Scalar("SECLEVEL", 3, 1, {30})}});
    // old still says 10 while the store now says 30, so this change rests on an outdated copy.
    now = static_cast<PTxSecLabel*>(old->Clone());
    now->m_secLevel = 40;
    // Counted here so that the difference shows what the refused change alone sent.
    size_t before = agent_.Commands().size();
    ExpectAnswer(Change(old, now), 0, E_DBCHANGED);
    EXPECT_EQ(agent_.Commands().size(), before + 1); // the re-read only
    EXPECT_EQ(store_.Texts(1, "SECLABEL", "secret", "SECLEVEL"), Strings{"30"});
}
