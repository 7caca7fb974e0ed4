// The settings record: its fill from the agent's entry (class switches,
// password rules, login limits) and the properties of a change.
#include <gtest/gtest.h>

#include <cstring>

#include "catsettings.h"
#include "hoststest.h"
#include "support/AssertCatch.h"

namespace {

// Packs the values, in the order given, into the raw bytes of the record, so each one lands by
// position and not by name. Values left out stay 0. The array holds 18, so the list must not be
// longer, and the record must be no larger than those 18 shorts.
tagVeskPasswdRules Rules(std::initializer_list<int16_t> v) {
    int16_t f[18] = {0};
    int i = 0;
    for (int16_t x : v)
        f[i++] = x;
    tagVeskPasswdRules r;
    std::memcpy(&r, f, sizeof r);
    return r;
}

// Takes an int although the property is one byte wide, so that a test can also store a value that
// is no valid switch, such as 2.
FakeProp Byte(const char* name, int v) {
    return FakeProp::Scalar(name, 3, 1, {v});
}

class Settings : public StoreTest {};

} // namespace

TEST_F(Settings, FillTakesSwitchesRulesAndLimits) {
    //                    len rep low up dig oth alp aln name old sub subr life grace - wrong hist minlife
    tagVeskPasswdRules r = Rules({-3, 2, 1, 1, 1, 0, 2, 3, 5, 0, 4, 6, 90, 3, 77, 5, 8, 1});
    // The list mixes the property forms the fill has to read, and ends with a name it does not
    // know, which must neither stop the fill nor change a field.
    store_.Put(
        1, FakeEntry{"VESK",
                     true,
                     "VESK",
                     {FakeProp::Str("COMMENT", {"site settings"}), Byte("TCP", 1), Byte("FILE", 0),
                      Byte("SUDO", 2), // neither 0 nor 1: left as it was
                      FakeProp::Scalar("CREATE_TIME", 9, 4, {1000}), FakeProp::Scalar("STARTTIME", 9, 4, {7}),
                      FakeProp::Oid("UPDATE_WHO", {{"USER", "root"}}),
                      FakeProp::Scalar("INACT", 5, 2, {65535}), FakeProp::Scalar("MAXLOGINS", 5, 2, {4}),
                      FakeProp::Records("PASSWDRULES", 23, &r, sizeof r, 1),
                      FakeProp::Str("NOSUCH", {"ignored"})}});
    PTxVESK v;
    ASSERT_EQ(ReadInto(&v, "VESK", "VESK"), nullptr);
    EXPECT_STREQ(v.m_comment.c_str(), "site settings");
    EXPECT_EQ(v.m_classActive[13], 1);  // TCP
    EXPECT_EQ(v.m_classActive[2], 0);   // FILE
    EXPECT_EQ(v.m_classActive[10], -1); // SUDO: byte 2
    EXPECT_EQ(v.m_classActive[0], -1);  // ADMIN: absent
    EXPECT_EQ(v.m_createTime, 1000u);
    EXPECT_EQ(v.m_startTime, 7u);
    // The entry brings no update time, so the field holds the all-ones value that means not set.
    EXPECT_EQ(v.m_updateTime, 0xFFFFFFFFu);
    EXPECT_STREQ(v.m_updater.c_str(), "root");
    EXPECT_EQ(v.m_inactivity, 65535); // widened without sign, not -1
    EXPECT_EQ(v.m_maxLogins, 4);
    // The password rules are read as signed shorts, unlike the inactivity limit above: -3 stays -3
    // and does not become 65533.
    EXPECT_EQ(v.m_minLength, -3);
    EXPECT_EQ(v.m_maxRepeat, 2);
    EXPECT_EQ(v.m_minLower, 1);
    EXPECT_EQ(v.m_minUpper, 1);
    EXPECT_EQ(v.m_minNumeric, 1);
    EXPECT_EQ(v.m_minSpecial, 0);
    EXPECT_EQ(v.m_minAlpha, 2);
    EXPECT_EQ(v.m_minAlnum, 3);
    EXPECT_EQ(v.m_nameCheck, 1); // 5 counts as on
    EXPECT_EQ(v.m_checkOld, 0);
    EXPECT_EQ(v.m_maxSubstrLen, 4);
    EXPECT_EQ(v.m_maxSubstrRepeat, 6);
    EXPECT_EQ(v.m_maxPwLife, 90);
    EXPECT_EQ(v.m_graceLogins, 3);
    EXPECT_EQ(v.m_wrongGuesses, 5);
    EXPECT_EQ(v.m_history, 8);
    EXPECT_EQ(v.m_minPwLife, 1);
}

// An entry that exists but has no properties gives an answer with an error number. Bad arguments
// to the fill itself are failed checks instead.
TEST_F(Settings, FillRefusesAnEntryWithoutPropertiesAndChecksTheResult) {
    store_.Put(1, FakeEntry{"VESK", true, "VESK", {}});
    PTxVESK v;
    PAnswer* a = ReadInto(&v, "VESK", "VESK");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_ok, 0);
    EXPECT_EQ(a->m_QVerrNum, 9987);
    ASSERT_EQ(a->m_errorParam.GetCount(), 1);
    EXPECT_STREQ(a->m_errorParam.GetHead().c_str(), "No properties for object");
    delete a;

    // The three direct calls reach the checks in turn: a null pointer stops at the first, a zero
    // count at the second, and a count of 1 with no list behind it at the third.
    EXPECT_EQ(FailedCheckMessage([&] { v.Fill(nullptr, PString(), 0, 0); }),
              "Server Assert failed: pInfo, file ImplMisc, line 221");
    Q_INFO empty{};
    EXPECT_EQ(FailedCheckMessage([&] { v.Fill(&empty, PString(), 0, 0); }),
              "Server Assert failed: nelem != 0, file ImplMisc, line 227");
    Q_INFO noList{};
    noList.nelem = 1;
    EXPECT_EQ(FailedCheckMessage([&] { v.Fill(&noList, PString(), 0, 0); }),
              "Server Assert failed: pEnt != NULL, file ImplMisc, line 231");
}

TEST(SettingsBuild, ChangeSendsOnlyWhatDiffers) {
    // Fields not set here keep -1, so the base of the comparison mixes set and unset fields. The
    // host switch, for example, goes from unset to 0 in its case.
    PTxVESK old;
    old.m_classActive[10] = 0; // SUDO
    old.m_nameCheck = 0;
    old.m_minLength = 6;
    old.m_maxPwLife = 30;
    old.m_inactivity = 10;
    old.m_checkOld = 1;

    struct Case {
        const char* what;
        void (*edit)(PTxVESK&);
        Strings props;
    } cases[] = {
        {"nothing", [](PTxVESK&) {}, {}},
        {"sudo flag -1 is its set form", [](PTxVESK& v) { v.m_classActive[10] = -1; }, {"CLASSACT=SUDO"}},
        {"sudo flag on", [](PTxVESK& v) { v.m_classActive[10] = 1; }, {"CLASSACT=SUDO"}},
        {"host flag off", [](PTxVESK& v) { v.m_classActive[3] = 0; }, {"CLASSACT=HOST"}},
        {"length 0 keeps its value", [](PTxVESK& v) { v.m_minLength = 0; }, {"LENGTH=0"}},
        {"password life 0 has no value", [](PTxVESK& v) { v.m_maxPwLife = 0; }, {"INTERVAL"}},
        {"password life 45", [](PTxVESK& v) { v.m_maxPwLife = 45; }, {"INTERVAL=45"}},
        {"inactivity 0", [](PTxVESK& v) { v.m_inactivity = 0; }, {"INACT"}},
        {"name check -1 is off", [](PTxVESK& v) { v.m_nameCheck = -1; }, {"SUBNAME"}},
        {"name check on", [](PTxVESK& v) { v.m_nameCheck = 1; }, {"SUBNAME=1"}},
        {"old check off", [](PTxVESK& v) { v.m_checkOld = 0; }, {"SUBOLD"}},
        {"read-only fields",
         [](PTxVESK& v) {
             // Each of these differs from the old copy, yet none may lead to a property. The wrong
             // guesses and substring limits are filled from the password rules but are not sent
             // back.
             v.m_comment = "changed";
             v.m_createTime = 5;
             v.m_updateTime = 6;
             v.m_startTime = 7;
             v.m_endTime = 8;
             v.m_updater = "ann";
             v.m_wrongGuesses = 3;
             v.m_maxSubstrLen = 4;
             v.m_maxSubstrRepeat = 5;
         },
         {}},
    };
    for (const Case& c : cases) {
        // Each case edits a fresh copy, so the edit of one case cannot show up in the properties
        // of the next.
        PTxVESK now = old;
        c.edit(now);
        EXPECT_EQ(BuiltProps(now, &old, "VESK"), c.props) << c.what;
    }
}

TEST(SettingsBuild, FieldOrderAndSetAndClearForms) {
    PTxVESK old, now;
    // Both records start with every switch on, so only the two turned off below differ. They are
    // the first and the last of the 18, which covers both ends of the loop over the switches.
    for (int k = 0; k < PTxVESK::NCLASSACTIVE; ++k)
        old.m_classActive[k] = 1;
    now = old;
    now.m_classActive[0] = 0;  // ADMIN
    now.m_classActive[17] = 0; // SECLEVEL
    now.m_maxPwLife = 1;
    now.m_minPwLife = 0;
    now.m_history = 2;
    now.m_graceLogins = 0;
    // The values from here differ from field to field, so two fields swapped in the build would
    // show in the expected list.
    now.m_minLength = 8;
    now.m_minAlpha = 1;
    now.m_minNumeric = 2;
    now.m_minAlnum = 3;
    now.m_minLower = 4;
    now.m_minUpper = 5;
    now.m_minSpecial = 6;
    now.m_maxRepeat = 7;
    now.m_inactivity = 9;
    now.m_maxLogins = 0;
    now.m_nameCheck = 1;
    now.m_checkOld = 0;
    DovTree t(0, 4, "chres", "VESK", 1, 50);
    t.AddObj("VESK");
    // BuildProps is called directly here, so its return value of 1 is checked along with the
    // properties in the tree.
    ASSERT_EQ(now.BuildProps(&old, &t), 1);
    EXPECT_EQ(TreeProps(t),
              (Strings{"CLASSACT=ADMIN", "CLASSACT=SECLEVEL", "INTERVAL=1", "MIN_TIME", "HISTORY=2",
                       "GRACELOGIN", "LENGTH=8", "ALPHA=1", "NUMERIC=2", "ALPHANUM=3", "LOWER=4", "UPPER=5",
                       "SPECIAL=6", "MAX_REP=7", "INACT=9", "MAXLOGINS", "SUBNAME=1", "SUBOLD"}));
}

TEST(SettingsBuild, CreationSendsTheSetFieldsOnly) {
    PTxVESK v;
    // With no old copy there is nothing to compare with, and a field counts as set when it is not
    // -1. A new record therefore sends nothing.
    EXPECT_EQ(BuiltProps(v, nullptr, "VESK"), Strings{});
    v.m_classActive[13] = 1; // TCP
    EXPECT_EQ(BuiltProps(v, nullptr, "VESK"), Strings{"CLASSACT=TCP"});
    v.m_minLength = -3; // only -1 means not set
    v.m_history = 0;
    // The history comes before the length although it was set after it: the order is that of the
    // build, not of the assignments. Its 0 counts as set and goes out as a name without a value.
    EXPECT_EQ(BuiltProps(v, nullptr, "VESK"), (Strings{"CLASSACT=TCP", "HISTORY", "LENGTH=-3"}));
}

TEST(SettingsBuild, AFullTreeOrAnOldCopyOfAnotherClassFails) {
    PTxVESK old, now;
    // All 18 switches now differ from the unset ones in the old copy, which gives 18 properties.
    for (int k = 0; k < PTxVESK::NCLASSACTIVE; ++k)
        now.m_classActive[k] = 1;
    // Room for 10 makes the whole build fail, with no shortened list; room for exactly 18 is
    // enough.
    EXPECT_EQ(BuiltProps(now, &old, "VESK", 10), Strings{"FAILED"});
    EXPECT_EQ(BuiltProps(now, &old, "VESK", 18).size(), 18u);
    PTxSecLabel other;
    EXPECT_EQ(BuiltProps(now, &other, "VESK"), Strings{"FAILED"});
}

TEST_F(Settings, AFailedReadIsTheAgentsAnswer) {
    // No settings record held: the agent's "nothing found", not a failed check.
    ExpectAnswer(Read("VESK", "VESK"), 0, FakeStore::kNotFound);
    store_.Put(1, FakeEntry{"VESK", true, "VESK", {Byte("TCP", 1)}});
    // The record is there, so the error can only come from the status set here, and its number
    // must reach the caller unchanged.
    store_.Fail(FakeMatch{1, 1, "VESK", "VESK", ""}, 1, FakeStore::Status(10071));
    ExpectAnswer(Read("VESK", "VESK"), 0, 10071);
}

TEST_F(Settings, ChangeThroughTheGenericChange) {
    store_.Put(1, FakeEntry{"VESK",
                            true,
                            "VESK",
                            {Byte("TCP", 0), Byte("FILE", 1), FakeProp::Scalar("INACT", 5, 2, {5})}});
    PTxVESK* old = Stored<PTxVESK>("VESK", "VESK");
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->m_classActive[13], 0);
    // The change needs the old and the new state as two separate objects, so the edits go into a
    // copy.
    PTxVESK* now = static_cast<PTxVESK*>(old->Clone());
    now->m_classActive[13] = 1; // TCP on
    now->m_classActive[2] = 0;  // FILE off
    now->m_minLength = 8;
    now->m_nameCheck = 1;
    now->m_inactivity = 0;
    // Moves the starting point past the read that fetched the old record, so that only the
    // commands of the change are counted.
    base_ = agent_.Commands().size();
    PAnswer* a = Change(old, now);
    PTxVESK* stored = static_cast<PTxVESK*>(ObjectOf(a));
    ASSERT_NE(stored, nullptr);
    std::vector<FakeCommand> s = Sent();
    // The three commands are the read before the change, the change itself and the read that
    // supplies the answer.
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[1].text, "chres VESK");
    EXPECT_EQ(s[1].cls, "VESK");
    EXPECT_EQ(CmdProps(s[1]), (Strings{"CLASSACT=FILE", "CLASSACT=TCP", "LENGTH=8", "INACT", "SUBNAME=1"}));
    // The property text is the same for a switch turned on or off, so the direction shows only in
    // what is stored: TCP 1, FILE 0. The inactivity limit likewise went out without a value and is
    // stored as 0.
    EXPECT_EQ(store_.Texts(1, "VESK", "VESK", "TCP"), Strings{"1"});
    EXPECT_EQ(store_.Texts(1, "VESK", "VESK", "FILE"), Strings{"0"});
    EXPECT_EQ(store_.Texts(1, "VESK", "VESK", "INACT"), Strings{"0"});
    // The answer is the record as stored now.
    EXPECT_EQ(stored->m_classActive[13], 1);
    EXPECT_EQ(stored->m_classActive[2], 0);
    EXPECT_EQ(stored->m_minLength, 8);
    EXPECT_EQ(stored->m_nameCheck, 1);
    EXPECT_EQ(stored->m_inactivity, 0);
    delete a;
}

TEST_F(Settings, FailuresAroundAChangeLeaveTheRecord) {
    store_.Put(1, FakeEntry{"VESK", true, "VESK", {Byte("TCP", 0)}});
    PTxVESK* old = Stored<PTxVESK>("VESK", "VESK");
    ASSERT_NE(old, nullptr);
    auto attempt = [&](int qverr) {
        PTxVESK* now = static_cast<PTxVESK*>(old->Clone());
        now->m_classActive[13] = 1;
        // Change takes over both objects, so it gets a copy of the old record, and the original
        // stays usable for the next attempt.
        ExpectAnswer(Change(static_cast<PTxVESK*>(old->Clone()), now), 0, qverr);
        EXPECT_EQ(store_.Texts(1, "VESK", "VESK", "TCP"), Strings{"0"});
    };
    // The re-read before the change fails: the agent's answer, nothing sent.
    store_.Fail(FakeMatch{1, 1, "VESK", "VESK", ""}, 1, FakeStore::Status(10047, "VESK"));
    size_t before = agent_.Commands().size();
    attempt(10047);
    // One command more means that the failed read was the only one and no change followed it.
    EXPECT_EQ(agent_.Commands().size(), before + 1);
    // The change itself is refused.
    store_.Fail(FakeMatch{4, 1, "VESK", "VESK", ""}, 1, FakeStore::Status(10031, "CLASSACT"));
    attempt(10031);
    // The switches were changed meanwhile: changed since read.
    store_.Put(1, FakeEntry{"VESK", true, "VESK", {Byte("TCP", 0), Byte("UDP", 1)}});
    attempt(E_DBCHANGED);
    delete old;
}
