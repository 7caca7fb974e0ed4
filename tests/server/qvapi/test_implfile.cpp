// File records with their native side, programs and secured files, against
// the fake agent's store; every failure path driven by the store failing a
// command.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AgentComm.h"
#include "ImplFile.h"
#include "ImplResourceCmds.h"
#include "catfile.h"
#include "catresourcerequests.h"
#include "fakeagentlink.h"
#include "fakestore.h"

namespace {

// Reads, changes and creates file, program and secured-file objects through their request classes
// and compares the commands that reach the fake agent, and what its store then holds, with the
// expected ones. Side 1 of the store is the database and side 2 the native system. A change
// re-reads the object, compares it with the old copy, sends the database command and then the
// native one if needed, and undoes the first if the second fails. Tests therefore read, copy
// twice, edit one copy, call Change and then look at Sent, which covers the latest Change.
const char* const kPath = "/etc/motd";

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        agent_.SetStore(&store_);
        TheAgentComm.m_connected = 0;
        PAnswer* a = TheAgentComm.Connect("admin", "");
        ASSERT_EQ(a, nullptr);
    }

    // A record in the database and the native file rw-r--r-- root:sys.
    void Seed() {
        store_.Put(1, FakeEntry{"FILE", true, kPath, {FakeProp::Str("COMMENT", {"motd"})}});
        store_.Put(2, FakeEntry{"FILE",
                                true,
                                kPath,
                                {FakeProp::Str("usraccs", {"rw"}), FakeProp::Str("grpaccs", {"r"}),
                                 FakeProp::Str("othaccs", {"r"}), FakeProp::Scalar("suid", 3, 1, {0}),
                                 FakeProp::Scalar("sgid", 3, 1, {0}), FakeProp::Str("uid", {"root"}),
                                 FakeProp::Str("gid", {"sys"})}});
    }

    // Gives null when the read fails or the object is not exactly a T, so a test can assert on one
    // pointer. The object stays with the answer in last_, and the next Read destroys it; a test
    // that needs it longer takes a Copy.
    template <class T = PTxFile> T* Read(const char* cls, const char* name) {
        PCmdGetResource r;
        r.m_className = cls;
        r.m_objectName = name;
        last_.reset(r.Execute());
        PTxObject* o = ReadObject(last_.get());
        // Type records are compared by address, which makes the cast below exact: an object of a
        // class derived from T would be turned down too.
        return o && o->GetFakeTypeInfo() == &T::fakeTypeInfo ? static_cast<T*>(o) : nullptr;
    }

    // Clone returns the base type, and the copy belongs to the caller, independent of last_.
    template <class T> static std::unique_ptr<T> Copy(T* o) {
        return std::unique_ptr<T>(static_cast<T*>(o->Clone()));
    }

    // Marks where the agent's command list stands before the request, so that Sent can leave out
    // the connect, the reads and earlier changes. A null old copy means the object is to be
    // created.
    std::unique_ptr<PAnswer> Change(PTxObject* nw, PTxObject* old) {
        before_ = agent_.Commands().size();
        return std::unique_ptr<PAnswer>(nw->DoChange(old));
    }

    // The changes the last request sent: "op/target text props...".
    std::vector<std::string> Sent() {
        std::vector<std::string> out;
        std::vector<FakeCommand> c = agent_.Commands();
        for (size_t i = before_; i < c.size(); ++i) {
            // Op 1 is a read; skipping it leaves the commands that modify something, so an empty
            // result means that nothing was changed, not that nothing was asked.
            if (c[i].op == 1)
                continue;
            // Op 4 on side 2 with OWNER set to ann becomes "4/2 chfile /etc/motd OWNER=ann"; a
            // property without a value shows as its bare name.
            std::string s = std::to_string(c[i].op) + "/" + std::to_string(c[i].target) + " " + c[i].text;
            for (const FakeCmdProp& p : c[i].props)
                s += " " + p.name + (p.hasValue ? "=" + p.value : "");
            out.push_back(s);
        }
        return out;
    }

    FakeStore store_;
    FakeAgent agent_;
    // Declared after agent_, whose address it takes, so it is destroyed before the agent is.
    ScopedFakeAgentLink link_{&agent_};
    std::unique_ptr<PAnswer> last_;
    size_t before_ = 0;
};

TEST(FilePerm, TextsAndModeBits) {
    // With bits to grant, the text lists them, led by s if the special bit is set: 7 with special
    // gives "srwx". With nothing to grant, it takes everything away: "-rwxs", or "-rwx" for other,
    // which has no special bit to remove.
    struct Case {
        int bits, special, other;
        const char* text;
    } cases[] = {
        {7, 1, 0, "srwx"}, {0, 1, 0, "s"},     {1, 1, 0, "sx"},   {6, 0, 0, "rw"},
        {1, 0, 0, "x"},    {0, 0, 0, "-rwxs"}, {0, 0, 1, "-rwx"}, {5, 0, 1, "rx"},
    };
    for (const Case& c : cases) {
        PString t;
        GetPermString(c.bits, c.special, c.other, t);
        EXPECT_STREQ(t, c.text) << c.bits << "/" << c.special << "/" << c.other;
    }
    // The letters count wherever they stand and a dash adds nothing, so "xwr" is 4+2+1 = 7. The s
    // has no value here, as the special bits travel as properties of their own.
    EXPECT_EQ(StrToModeBits("r-x"), 5);
    EXPECT_EQ(StrToModeBits("xwr"), 7);
    EXPECT_EQ(StrToModeBits("s"), 0);
    EXPECT_EQ(StrToModeBits(""), 0);
    EXPECT_EQ(StrToModeBits(nullptr), 0);
}

TEST_F(Files, ReadWithTheNativeSide) {
    store_.Put(1, FakeEntry{"FILE", true, kPath, {FakeProp::Str("COMMENT", {"motd"})}});
    store_.Put(2, FakeEntry{"FILE",
                            true,
                            kPath,
                            {FakeProp::Str("usraccs", {"rx"}), FakeProp::Str("grpaccs", {"r-x"}),
                             FakeProp::Str("othaccs", {"x"}), FakeProp::Scalar("suid", 3, 1, {1}),
                             FakeProp::Scalar("sgid", 3, 1, {0}), FakeProp::Str("uid", {"root"}),
                             FakeProp::Str("gid", {"sys"}), FakeProp::Scalar("size", 9, 4, {42}),
                             FakeProp::Scalar("dev", 9, 4, {7}), FakeProp::Scalar("ino", 9, 4, {99}),
                             FakeProp::Scalar("isdir", 3, 1, {0}), FakeProp::Str("linkname", {"/x"}),
                             FakeProp::Scalar("atime", 9, 4, {1000}), FakeProp::Scalar("ctime", 9, 4, {2000}),
                             FakeProp::Scalar("mtime", 9, 4, {3000})}});
    PTxFile* f = Read("FILE", kPath);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->m_basic.m_comment, "motd");
    // suid 1 gives 0x800 (octal 04000), and the three texts rx, r-x and x give 5, 5 and 1, shifted
    // into the user, group and other places.
    EXPECT_EQ(f->m_mode, 0x800 | 0500 | 050 | 01);
    EXPECT_STREQ(f->m_owner, "root");
    EXPECT_STREQ(f->m_group, "sys");
    EXPECT_EQ(f->m_size, 42);
    EXPECT_EQ(f->m_dev, 7);
    EXPECT_EQ(f->m_ino, 99);
    EXPECT_EQ(f->m_isDir, 0);
    EXPECT_STREQ(f->m_linkName, "/x");
    EXPECT_EQ(f->m_atime, 1000u);
    EXPECT_EQ(f->m_ctime, 2000u);
    EXPECT_EQ(f->m_mtime, 3000u);
}

TEST_F(Files, ReadWithoutANativeSide) {
    // The first two statuses on the native read count as "no native side": the record is still
    // delivered, with the native fields unset. The third makes the whole read fail, although the
    // database side was read.
    for (int status : {10031, 10047, 10073}) {
        SCOPED_TRACE(status);
        store_.Clear();
        store_.ClearFailures();
        Seed();
        // Matches the first op 1 on side 2 for class FILE, so the database read goes through and
        // the native one is refused.
        store_.Fail(FakeMatch{1, 2, "FILE", "", ""}, 1, FakeStore::Status(status));
        PTxFile* f = Read("FILE", kPath);
        if (status == 10073) { // any other failure is the answer
            EXPECT_EQ(f, nullptr);
            EXPECT_EQ(last_->m_QVerrNum, 10073);
            continue;
        }
        ASSERT_NE(f, nullptr);
        EXPECT_STREQ(f->m_basic.m_comment, "motd");
        EXPECT_EQ(f->m_mode, -1);
        EXPECT_STREQ(f->m_owner, "");
        EXPECT_EQ(f->m_size, -1);
        EXPECT_EQ(f->m_isDir, -1);
    }
}

TEST_F(Files, ChangesSendTheirDatabaseAndNativeCommands) {
    // The database command goes out even when it has no property to carry, and comes first. A mode
    // change sends all three parts: from 0644 to 0600 the user part is still rw, yet user_mode is
    // sent along with the two that lose their bits.
    struct Case {
        const char* what;
        void (*edit)(PTxFile&);
        std::vector<std::string> sent;
    } cases[] = {
        {"comment", [](PTxFile& f) { f.m_basic.m_comment = "new"; }, {"4/1 chfile /etc/motd COMMENT=new"}},
        {"owner",
         [](PTxFile& f) { f.m_owner = "ann"; },
         {"4/1 chfile /etc/motd", "4/2 chfile /etc/motd OWNER=ann"}},
        {"group",
         [](PTxFile& f) { f.m_group = "staff"; },
         {"4/1 chfile /etc/motd", "4/2 chfile /etc/motd pgrp=staff"}},
        {"mode 0644 to 0600",
         [](PTxFile& f) { f.m_mode = 0600; },
         {"4/1 chfile /etc/motd", "4/2 chfile /etc/motd user_mode=rw group_mode=-rwxs other_mode=-rwx"}},
        {"set-user-id rwx, rx, rx",
         [](PTxFile& f) { f.m_mode = 0x800 | 0755; },
         {"4/1 chfile /etc/motd", "4/2 chfile /etc/motd user_mode=srwx group_mode=rx other_mode=rx"}},
        // Not set: mode -1, empty owner and group change nothing natively.
        {"not set",
         [](PTxFile& f) {
             f.m_mode = -1;
             f.m_owner = "";
             f.m_group = "";
         },
         {"4/1 chfile /etc/motd"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An earlier case has altered the store, and the expected texts assume the seeded values.
        store_.Clear();
        Seed();
        PTxFile* stored = Read("FILE", kPath);
        ASSERT_NE(stored, nullptr);
        // The seed's rw, r and r read as 6, 4 and 4. The mode cases depend on this starting point.
        ASSERT_EQ(stored->m_mode, 0644);
        auto old = Copy(stored);
        auto nw = Copy(stored);
        c.edit(*nw);
        auto a = Change(nw.get(), old.get());
        EXPECT_EQ(a->m_ok, 1);
        EXPECT_EQ(Sent(), c.sent);
        // Belongs to the answer a, so it is not freed here.
        PTxFile* got = static_cast<PTxFile*>(ReadObject(a.get()));
        ASSERT_NE(got, nullptr);
        // The store holds what the answer shows.
        if (nw->m_mode != -1) {
            EXPECT_EQ(got->m_mode, nw->m_mode);
        } else {
            EXPECT_EQ(got->m_mode, 0644);
        }
        // An empty owner or group was not sent, so the seeded value must still be there.
        EXPECT_STREQ(got->m_owner, nw->m_owner.IsEmpty() ? "root" : nw->m_owner.c_str());
        EXPECT_STREQ(got->m_group, nw->m_group.IsEmpty() ? "sys" : nw->m_group.c_str());
        EXPECT_STREQ(got->m_basic.m_comment, nw->m_basic.m_comment);
    }
}

TEST_F(Files, CreatingARecordNeverTouchesTheNativeFile) {
    PTxFile f;
    f.m_className = "FILE";
    f.m_objectName = "/srv/new";
    f.m_basic.m_comment = "c";
    // Mode, owner and group are filled in on purpose: on a create they must not lead to a native
    // command.
    f.m_mode = 0777;
    f.m_owner = "ann";
    f.m_group = "staff";
    auto a = Change(&f, nullptr);
    EXPECT_EQ(a->m_ok, 1);
    ASSERT_EQ(Sent().size(), 1u);
    // The first 20 characters are the op, side, verb and path; the properties that follow are left
    // out of the comparison.
    EXPECT_EQ(Sent()[0].substr(0, 20), "8/1 newfile /srv/new");
    EXPECT_NE(store_.Get(1, "FILE", "/srv/new"), nullptr);
    EXPECT_EQ(store_.Get(2, "FILE", "/srv/new"), nullptr);
}

TEST_F(Files, NativeFailureRestoresTheDatabase) {
    Seed();
    auto old = Copy(Read("FILE", kPath));
    auto nw = Copy(old.get());
    nw->m_basic.m_comment = "new";
    nw->m_owner = "ann";
    store_.Fail(FakeMatch{4, 2, "FILE", "", ""}, 1, FakeStore::Status(10031, kPath));
    auto a = Change(nw.get(), old.get());
    EXPECT_EQ(a->m_QVerrNum, 10031);
    // The undo is a second database change that carries the old value of what the first one
    // altered: COMMENT goes to new and then back to motd.
    EXPECT_EQ(Sent(),
              (std::vector<std::string>{"4/1 chfile /etc/motd COMMENT=new", "4/2 chfile /etc/motd OWNER=ann",
                                        "4/1 chfile /etc/motd COMMENT=motd"}));
    EXPECT_EQ(store_.Texts(1, "FILE", kPath, "COMMENT"), std::vector<std::string>{"motd"});
    EXPECT_EQ(store_.Texts(2, "FILE", kPath, "uid"), std::vector<std::string>{"root"});

    // A failed undo is reported with the native error.
    store_.Fail(FakeMatch{4, 2, "FILE", "", ""}, 1, FakeStore::Status(10031, kPath));
    // The count of 2 lets this run's own database change pass and refuses the next one, which is
    // the undo.
    store_.Fail(FakeMatch{4, 1, "FILE", "", ""}, 2, FakeStore::Status(10072));
    a = Change(nw.get(), old.get());
    // The native error stays the answer's number; the failed undo shows up in the log lines alone,
    // so a caller has to read those to learn that the sides differ.
    EXPECT_EQ(a->m_QVerrNum, 10031);
    bool reported = false;
    for (POSITION p = a->m_logging.GetHeadPosition(); p;) {
        const std::string line = a->m_logging.GetNext(p).c_str();
        if (line.find("could not be undone") != std::string::npos)
            reported = true;
    }
    EXPECT_TRUE(reported);
}

TEST_F(Files, Refusals) {
    Seed();
    auto old = Copy(Read("FILE", kPath));
    auto nw = Copy(old.get());
    nw->m_owner = "ann";
    // The database step fails: nothing native.
    store_.Fail(FakeMatch{4, 1, "FILE", "", ""}, 1, FakeStore::Status(10072));
    auto a = Change(nw.get(), old.get());
    EXPECT_EQ(a->m_QVerrNum, 10072);
    EXPECT_EQ(Sent(), std::vector<std::string>{"4/1 chfile /etc/motd"});
    // Changed since read: nothing sent.
    store_.Put(1, FakeEntry{"FILE", true, kPath, {FakeProp::Str("COMMENT", {"someone else"})}});
    a = Change(nw.get(), old.get());
    EXPECT_EQ(a->m_QVerrNum, E_DBCHANGED);
    EXPECT_TRUE(Sent().empty());
    // The re-read fails: its answer.
    store_.Fail(FakeMatch{1, 1, "FILE", "", ""}, 1, FakeStore::Status(10073));
    a = Change(nw.get(), old.get());
    EXPECT_EQ(a->m_QVerrNum, 10073);
    EXPECT_TRUE(Sent().empty());
    // An old copy of another class.
    PTxProgram prog;
    prog.m_className = "FILE";
    prog.m_objectName = kPath;
    a = Change(nw.get(), &prog);
    EXPECT_EQ(a->m_QVerrNum, E_INTERNAL);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(Files, TrustFlagOfProgramsAndSecuredFiles) {
    for (const char* cls : {"PROGRAM", "SECFILE"}) {
        SCOPED_TRACE(cls);
        store_.Put(1, FakeEntry{cls,
                                true,
                                "/bin/x",
                                {FakeProp::Str("COMMENT", {"p"}), FakeProp::Scalar("UNTRUST", 24, 1, {0})}});
        // The two classes each have their own m_untrust, so the type is picked by class name here
        // and again wherever the flag is used.
        PTxObject* o = std::string(cls) == "PROGRAM"
                           ? static_cast<PTxObject*>(Read<PTxProgram>(cls, "/bin/x"))
                           : static_cast<PTxObject*>(Read<PTxSecFile>(cls, "/bin/x"));
        ASSERT_NE(o, nullptr);
        int8_t& flag = std::string(cls) == "PROGRAM" ? static_cast<PTxProgram*>(o)->m_untrust
                                                     : static_cast<PTxSecFile*>(o)->m_untrust;
        EXPECT_EQ(flag, 0);
        std::unique_ptr<PTxObject> old(o->Clone());
        std::unique_ptr<PTxObject> nw(o->Clone());
        int8_t& nflag = std::string(cls) == "PROGRAM" ? static_cast<PTxProgram*>(nw.get())->m_untrust
                                                      : static_cast<PTxSecFile*>(nw.get())->m_untrust;
        nflag = 1;
        // A second edited field gives the command a property after UNTRUST, without which the
        // order could not be checked.
        static_cast<PTxBasic*>(nw.get())->m_basic.m_comment = "q";
        auto a = Change(nw.get(), old.get());
        EXPECT_EQ(a->m_ok, 1);
        std::vector<FakeCommand> c = agent_.Commands();
        // Index before_ is the re-read and the next one the database change. The reference points
        // into the copy c, so it must not be used once c is assigned again below.
        const FakeCommand& ch = c[before_ + 1]; // after the re-read
        ASSERT_GE(ch.props.size(), 2u);
        EXPECT_EQ(ch.props[0].name, "UNTRUST"); // before the blocks' properties
        EXPECT_EQ(ch.props[0].op, 0xc);         // set
        EXPECT_EQ(store_.Texts(1, cls, "/bin/x", "UNTRUST"), std::vector<std::string>{"1"});
        // And back: the clear row.
        PTxObject* o2 = std::string(cls) == "PROGRAM"
                            ? static_cast<PTxObject*>(Read<PTxProgram>(cls, "/bin/x"))
                            : static_cast<PTxObject*>(Read<PTxSecFile>(cls, "/bin/x"));
        ASSERT_NE(o2, nullptr);
        // New copies are needed: the second Read destroyed the object that o and flag refer to,
        // and an old copy with the flag still 0 would no longer match the store.
        old.reset(o2->Clone());
        nw.reset(o2->Clone());
        (std::string(cls) == "PROGRAM" ? static_cast<PTxProgram*>(nw.get())->m_untrust
                                       : static_cast<PTxSecFile*>(nw.get())->m_untrust) = 0;
        a = Change(nw.get(), old.get());
        c = agent_.Commands();
        ASSERT_GE(c[before_ + 1].props.size(), 1u);
        // Clearing has an op of its own rather than a set with value 0, while the store ends up
        // holding 0.
        EXPECT_EQ(c[before_ + 1].props[0].op, 0x14); // cleared
        EXPECT_EQ(store_.Texts(1, cls, "/bin/x", "UNTRUST"), std::vector<std::string>{"0"});
    }
    // A byte other than 0 or 1 leaves the flag unread.
    store_.Put(1, FakeEntry{"PROGRAM",
                            true,
                            "/bin/y",
                            {FakeProp::Str("COMMENT", {"p"}), FakeProp::Scalar("UNTRUST", 24, 1, {5})}});
    PTxProgram* p = Read<PTxProgram>("PROGRAM", "/bin/y");
    ASSERT_NE(p, nullptr);
    // The odd byte does not fail the read: the program is delivered and the flag keeps -1, the
    // same "not set" value as an unread mode.
    EXPECT_EQ(p->m_untrust, -1);
}

} // namespace
