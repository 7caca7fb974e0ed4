// The database-class registry, the readers that accept only the right kind
// of object, deep copies, clamping of host quantities and the operations
// that the catalogue itself carries out.
#include <gtest/gtest.h>

#include <cstdint>

#include "catbytes.h"
#include "cattesthelp.h"

// Keys match exactly: "user" and "USER " show that case is not folded and blanks are not trimmed,
// and "PTxUser" that a C++ class name is no key. A name without an entry, a null one included,
// still yields an object.
TEST(CatalogueRegistry, ProductClassNamesToClasses) {
    struct Case {
        const char* dbName;
        const PFakeTypeInfo* cls;
    };
    const Case cases[] = {
        {"FILE", &PTxFile::fakeTypeInfo},
        {"PROCESS", &PTxProcess::fakeTypeInfo},
        {"PROGRAM", &PTxProgram::fakeTypeInfo},
        {"SECFILE", &PTxSecFile::fakeTypeInfo},
        {"GROUP", &PTxGroup::fakeTypeInfo},
        {"CONNECT", &PTxConnect::fakeTypeInfo},
        {"GTERMINAL", &PTxGTerminal::fakeTypeInfo},
        {"GHOST", &PTxGHost::fakeTypeInfo},
        {"HOST", &PTxHost::fakeTypeInfo},
        {"HOSTNET", &PTxHostNet::fakeTypeInfo},
        {"HOSTNP", &PTxHostNp::fakeTypeInfo},
        {"TERMINAL", &PTxTerminal::fakeTypeInfo},
        {"TCP", &PTxTCP::fakeTypeInfo},
        {"SECLABEL", &PTxSecLabel::fakeTypeInfo},
        {"VESK", &PTxVESK::fakeTypeInfo},
        {"CATEGORY", &PTxCategory::fakeTypeInfo},
        {"ADMIN", &PTxAdmin::fakeTypeInfo},
        {"SUDO", &PTxSuDo::fakeTypeInfo},
        {"GSUDO", &PTxGSuDo::fakeTypeInfo},
        {"SURROGATE", &PTxSurrogate::fakeTypeInfo},
        {"UACC", &PTxUacc::fakeTypeInfo},
        {"USER", &PTxUser::fakeTypeInfo},
        // Everything else is a user-defined class.
        {"UDP", &PTxUserDefined::fakeTypeInfo},
        {"user", &PTxUserDefined::fakeTypeInfo},
        {"USER ", &PTxUserDefined::fakeTypeInfo},
        {"", &PTxUserDefined::fakeTypeInfo},
        {"MYCLASS", &PTxUserDefined::fakeTypeInfo},
        {"PTxUser", &PTxUserDefined::fakeTypeInfo},
        {nullptr, &PTxUserDefined::fakeTypeInfo},
    };
    for (const Case& c : cases) {
        std::unique_ptr<PTxObject> o(PTxObjectFactoryBase::Create(c.dbName));
        ASSERT_NE(o, nullptr);
        // Compares the addresses of the static type records, so the object must be of exactly this
        // class; a derived class would fail.
        EXPECT_EQ(o->GetFakeTypeInfo(), c.cls) << (c.dbName ? c.dbName : "(null)");
        // The factory leaves both names empty, even the class name it was asked for, so the caller
        // has to set them.
        EXPECT_EQ(o->m_className, "");
        EXPECT_EQ(o->m_objectName, "");
    }
}

TEST(CatalogueRegistry, ExactlyOneDefaultEntry) {
    int defaults = 0, entries = 0;
    for (PTxObjectFactoryBase* p = pTxObjectFactoryHead; p != nullptr; p = p->next) {
        ++entries;
        // The entry with a null name is the default that serves unmatched look-ups.
        if (p->name == nullptr)
            ++defaults;
    }
    EXPECT_EQ(defaults, 1);
    // The 22 named classes of the table in ProductClassNamesToClasses plus the default. A newly
    // registered class changes this number and needs a row there.
    EXPECT_EQ(entries, 23);
}

// A factory entry links itself in at the head when constructed and leaves when destroyed, so the
// inner block decides how long the shadow lives.
TEST(CatalogueRegistry, EntriesUnlinkThemselves) {
    PTxObjectFactoryBase* head = pTxObjectFactoryHead;
    {
        PTxObjectFactory<PTxAdmin> shadow("USER"); // newest first: wins the look-up
        std::unique_ptr<PTxObject> o(PTxObjectFactoryBase::Create("USER"));
        EXPECT_EQ(o->GetFakeTypeInfo(), &PTxAdmin::fakeTypeInfo);
    }
    // Were the entry still linked, the head would point at a dead stack object and the next
    // look-up would walk into it.
    EXPECT_EQ(pTxObjectFactoryHead, head);
    std::unique_ptr<PTxObject> o(PTxObjectFactoryBase::Create("USER"));
    EXPECT_EQ(o->GetFakeTypeInfo(), &PTxUser::fakeTypeInfo);
}

namespace {

// Catches a transport exception from reading bytes as one identified object.
bool ReadFailsUnexpected(const std::vector<uint8_t>& bytes, size_t* remaining = nullptr) {
    MemInStream in(bytes);
    PIdentifiedObject* p = nullptr;
    try {
        in >> p;
    } catch (PTransportException& e) {
        if (remaining)
            *remaining = in.Remaining();
        // Three things make a proper refusal: the right code, an error not marked fatal, and a
        // target pointer still null, so the caller has no half-read object to free.
        return e.error == TE_UNEXPECTED && e.fatal == 0 && p == nullptr;
    }
    // A read that succeeds counts as a failed expectation; the object belongs to the caller and is
    // freed here.
    delete p;
    return false;
}

} // namespace

TEST(CatalogueReaders, ChangeResourceRefusesNonDatabaseObjects) {
    // Old object: an access-list entry.
    Wire w;
    // Builds the bytes by hand. Opening an object returns an id that its end must repeat, and
    // inner objects close before outer ones: a, then e, then id.
    int id = w.ident("PCmdChangeResource");
    int e = w.ident("PRegACL");
    w.i32(1);
    int a = w.anon();
    // Type 0 and the name fill the accessor. The null after the entry stands for the new object,
    // so the old one alone is of the wrong kind.
    w.i8(0).str("joe").end(a).end(e).null().end(id);
    EXPECT_TRUE(ReadFailsUnexpected(w.b));

    // New object: a command.
    Wire c;
    id = c.ident("PCmdChangeResource");
    // A null old copy is valid, so the reader gets past the first slot and the refusal comes from
    // the second.
    c.null();
    int l = c.ident("PCmdLogout");
    c.end(l).end(id);
    EXPECT_TRUE(ReadFailsUnexpected(c.b));
}

// A creation request has a new object and no old copy; the null must survive the round trip as a
// null pointer.
TEST(CatalogueReaders, ChangeResourceCreationRequest) {
    PCmdChangeResource c;
    c.m_pNew = new PTxUser;
    c.m_pNew->m_className = "USER";
    c.m_pNew->m_objectName = "joe";
    std::vector<uint8_t> bytes = WriteIdent(&c);
    // 05 00 "PCmdChangeResource" 00, then the null item for the old copy.
    ASSERT_GT(bytes.size(), 22u);
    // Two header bytes, 18 letters and the terminator take offsets 0 to 20, so the first item of
    // the body stands at 21.
    EXPECT_EQ(bytes[21], 0x0E);
    auto cmd = ReadAs<PCmdChangeResource>(bytes);
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(cmd->m_pOld, nullptr);
    ASSERT_NE(cmd->m_pNew, nullptr);
    EXPECT_EQ(cmd->m_pNew->GetFakeTypeInfo(), &PTxUser::fakeTypeInfo);
    EXPECT_EQ(cmd->m_pNew->m_objectName, "joe");
}

TEST(CatalogueReaders, AclEntryReaderTakesOnlyEntries) {
    struct Case {
        const char* cls;
        bool accepted;
    };
    const Case cases[] = {
        {"PAclBase", false}, {"QvBasic", false}, {"PAnswer", false},
        {"PTxUser", false},  {"PRegACL", true},  {"PPgmACL", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls);
        PCmdDeleteACL cmd;
        cmd.m_className = "FILE";
        cmd.m_objectName = "/x";
        // This registry is keyed by the class names used on the wire, unlike PTxObjectFactoryBase,
        // which takes database names such as "USER".
        std::unique_ptr<PIdentifiedObject> entry(PTransportFactoryBase::Create(c.cls));
        ASSERT_NE(entry, nullptr);
        // Write the command with the foreign object where the entry goes.
        MemOutStream out;
        // Repeats the command's own layout, class name, object name, then entry, between a start
        // and an end tag with the same id. Only the entry's class varies.
        int id = out.SendIdentifiedObjectTag(cmd);
        out << cmd.m_className << cmd.m_objectName;
        out << entry.get();
        out.SendEndObjectTag(id);
        if (c.accepted) {
            auto back = ReadAs<PCmdDeleteACL>(out.bytes);
            ASSERT_NE(back, nullptr);
            ASSERT_NE(back->m_entry, nullptr);
            // A PPgmACL must come back as one and not be reduced to the PRegACL that the entry
            // pointer is declared to accept.
            EXPECT_EQ(back->m_entry->GetFakeTypeInfo(), entry->GetFakeTypeInfo());
        } else {
            EXPECT_TRUE(ReadFailsUnexpected(out.bytes));
        }
    }
}

TEST(CatalogueReaders, WrongObjectIsConsumedWhole) {
    // The refused object is read to its end; the reader stands right behind
    // it, like behind any other item of the wrong kind.
    MemOutStream out;
    PCmdChangeResource bad;
    // Opens a resource command but fills it with a login and then a logout, so the first slot is
    // already wrong and a readable object follows it.
    int id = out.SendIdentifiedObjectTag(bad);
    PCmdLogin login;
    login.m_userName = "x";
    out << static_cast<PIdentifiedObject*>(&login);
    PCmdLogout after;
    out << static_cast<PIdentifiedObject*>(&after);
    out.SendEndObjectTag(id);

    MemInStream in(out.bytes);
    PIdentifiedObject* p = nullptr;
    EXPECT_THROW(in >> p, PTransportException);
    // The failed read leaves the pointer null, so it can be used again for the next read without a
    // leak.
    EXPECT_EQ(p, nullptr);
    in >> p;
    std::unique_ptr<PIdentifiedObject> hold(p);
    ASSERT_NE(p, nullptr);
    // Had the reader stopped inside the login, the next item would have been one of its fields,
    // such as the name "x", and not the logout.
    EXPECT_EQ(p->GetFakeTypeInfo(), &PCmdLogout::fakeTypeInfo);
}

TEST(CatalogueCopies, UserCloneSurvivesItsSource) {
    PTxUser* u = new PTxUser;
    u->m_objectName = "joe";
    u->m_basic.m_comment = "a long comment that needs its own buffer";
    PConnectionProps* c = new PConnectionProps;
    c->m_name = "staff";
    u->m_groups.AddTail(c);
    u->m_sec.m_categories.AddTail("SECRET");
    u->m_dayTime.m_days = 0x7C;
    std::unique_ptr<PTxObject> clone(u->Clone());
    // Taken while the source still lives. Comparing it with the clone's bytes at the end also
    // covers the written fields that are not checked by name.
    std::vector<uint8_t> before = WriteIdent(u);
    // The source goes before the clone is looked at, so a list node or buffer shared by the two
    // would be used after it was freed.
    delete u;
    ASSERT_EQ(clone->GetFakeTypeInfo(), &PTxUser::fakeTypeInfo);
    auto* cu = static_cast<PTxUser*>(clone.get());
    EXPECT_EQ(cu->m_basic.m_comment, "a long comment that needs its own buffer");
    ASSERT_EQ(cu->m_groups.GetCount(), 1);
    EXPECT_EQ(cu->m_groups.GetAt(cu->m_groups.GetHeadPosition())->m_name, "staff");
    EXPECT_EQ(cu->m_sec.m_categories.GetHead(), "SECRET");
    EXPECT_EQ(WriteIdent(cu), before);
}

TEST(CatalogueCopies, ClonesOfListHoldersAreIndependent) {
    // The tests are separate ifs, not a chain: an object gets the lists of each class it is a kind
    // of. One that matches none is cloned as created.
    auto fill = [](PTxObject* o) {
        if (o->IsKindOf(&PTxCommon::fakeTypeInfo)) {
            auto* c = static_cast<PTxCommon*>(o);
            PRegACL* r = new PRegACL;
            r->m_accessor.m_name = "joe";
            c->m_common.m_aclList.m_acl.AddTail(r);
            PPgmACL* p = new PPgmACL;
            p->m_program = "/bin/sh";
            c->m_common.m_aclList.m_pgmAcl.AddTail(p);
        }
        if (o->IsKindOf(&PTxHost::fakeTypeInfo)) {
            auto* h = static_cast<PTxHost*>(o);
            h->m_hostComm.m_members.AddTail("hosts");
            PInetACLbyName* n = new PInetACLbyName;
            n->m_service = "telnet";
            h->m_hostComm.m_inetAclByName.AddTail(n);
            PInetACLbyRange* r = new PInetACLbyRange;
            r->m_min = 10;
            h->m_hostComm.m_inetAclByRange.AddTail(r);
        }
        if (o->IsKindOf(&PTxGroup::fakeTypeInfo)) {
            auto* g = static_cast<PTxGroup*>(o);
            g->m_users.AddTail(new PConnectionProps);
            g->m_reservedList.AddTail("r");
        }
        if (o->IsKindOf(&PTxSuDo::fakeTypeInfo)) {
            static_cast<PTxSuDo*>(o)->m_members.AddTail("a");
            static_cast<PTxSuDo*>(o)->m_members.AddTail("b");
        }
        if (o->IsKindOf(&PTxUacc::fakeTypeInfo))
            static_cast<PTxUacc*>(o)->m_acl.AddTail(new PRegACL);
        if (o->IsKindOf(&PTxSecLabel::fakeTypeInfo))
            static_cast<PTxSecLabel*>(o)->m_categories.AddTail("C1");
    };
    for (const char* db : {"HOST", "GROUP", "SUDO", "UACC", "SECLABEL", "FILE", "TCP", "USER", "VESK"}) {
        SCOPED_TRACE(db);
        PTxObject* src = PTxObjectFactoryBase::Create(db);
        // Needed because the factory leaves the class name empty.
        src->m_className = db;
        fill(src);
        std::vector<uint8_t> before = WriteIdent(src);
        std::unique_ptr<PTxObject> clone(src->Clone());
        delete src;
        EXPECT_EQ(WriteIdent(clone.get()), before);
        // And the other way: the copy of a copy outlives the first copy.
        PTxObject* second = clone->Clone();
        // Frees the first copy before the second is written, so the second may not lean on it.
        clone.reset();
        EXPECT_EQ(WriteIdent(second), before);
        delete second;
    }
}

// Three levels, "a" over "b" over an unnamed group, so a copy that stopped at the direct children
// would show.
TEST(CatalogueCopies, GroupTreeCopiesItsSubtree) {
    PGroupInfo* top = new PGroupInfo;
    top->m_name = "a";
    PGroupInfo* child = new PGroupInfo;
    child->m_name = "b";
    child->m_children.AddTail(new PGroupInfo);
    top->m_children.AddTail(child);
    PTypedObjectList<PGroupInfo> list;
    list.AddTail(top);
    PTypedObjectList<PGroupInfo>* copy = new PTypedObjectList<PGroupInfo>(list);
    // Deletes the original groups, not just the list's links to them; the copy must own its whole
    // tree by now.
    list.DeleteAll();
    PGroupInfo* c = copy->GetAt(copy->GetHeadPosition());
    EXPECT_EQ(c->m_name, "a");
    ASSERT_EQ(c->m_children.GetCount(), 1);
    EXPECT_EQ(c->m_children.GetAt(c->m_children.GetHeadPosition())->m_children.GetCount(), 1);
    delete copy;
}

TEST(CatalogueCopies, AclCommandCopiesItsEntry) {
    PCmdChangeACL* src = new PCmdChangeACL;
    PPgmACL* p = new PPgmACL;
    p->m_program = "/usr/bin/passwd";
    // The command takes over the entry: deleting the command frees it, and the test does not.
    src->m_entry = p;
    PCmdChangeACL copy(*src);
    delete src;
    ASSERT_NE(copy.m_entry, nullptr);
    EXPECT_EQ(copy.m_entry->GetFakeTypeInfo(), &PPgmACL::fakeTypeInfo);
    EXPECT_EQ(copy.m_entry->GetProgramName(), "/usr/bin/passwd");

    PCmdChangeACL other;
    other = copy;
    // Through a reference the self-assignment compiles without the warning that a plain "other =
    // other" can raise.
    PCmdChangeACL& same = other;
    other = same; // self-assignment keeps the entry
    ASSERT_NE(other.m_entry, nullptr);
    // Each command deletes its own entry, so two commands sharing one pointer would free it twice.
    EXPECT_NE(other.m_entry, copy.m_entry);
}

TEST(CatalogueCopies, OwnersOfOneObjectRefuseCopying) {
    int win32 = 0;
    PAnswerResource a;
    a.m_pObject = new PTxUser;
    // The text and the Win32 number come from the assertion thrown inside the lambda. The match
    // stops at "line ", so moving the asserting code does not break the test.
    std::string text = ThrownAssert([&] { PAnswerResource b(a); }, &win32);
    EXPECT_EQ(win32, 1208);
    EXPECT_NE(text.find("Server Assert failed: FALSE, file PProtoResource, line "), std::string::npos)
        << text;

    PCmdChangeResource c;
    c.m_pNew = new PTxFile;
    text = ThrownAssert([&] { PCmdChangeResource d(c); });
    EXPECT_NE(text.find("FALSE, file PProtoResource"), std::string::npos) << text;
    // Assignment is refused like construction, and d starts out empty, so the refusal does not
    // depend on what the target holds.
    text = ThrownAssert([&] {
        PCmdChangeResource d;
        d = c;
    });
    EXPECT_NE(text.find("FALSE, file PProtoResource"), std::string::npos) << text;
    // The refused copies must not have taken the object away from the source.
    EXPECT_NE(c.m_pNew, nullptr);
}

TEST(CatalogueEntries, ProgramNameDecidesWhetherAnEntryIsProgramBound) {
    PRegACL r;
    EXPECT_EQ(r.GetProgramName(), PSTRING_NOTSET);
    PPgmACL p;
    EXPECT_EQ(p.GetProgramName(), PSTRING_NOTSET); // empty program: like a plain entry
    p.m_program = "/bin/ls";
    EXPECT_EQ(p.GetProgramName(), "/bin/ls");
    std::unique_ptr<PRegACL> c(p.Clone());
    EXPECT_EQ(c->GetFakeTypeInfo(), &PPgmACL::fakeTypeInfo);
    EXPECT_EQ(c->GetProgramName(), "/bin/ls");
}

// A database read turns UgUnixOnly into UgBoth, and a native read does so with UgQVOnly. From any
// other state tried here, even UgBoth or the out-of-range 7, the result names just the source read
// last.
TEST(CatalogueOrigin, TagRules) {
    struct Case {
        UgTag before, afterDb, afterNative;
    };
    const Case cases[] = {
        {UgUnixOnly, UgBoth, UgUnixOnly},
        {UgQVOnly, UgQVOnly, UgBoth},
        {UgBoth, UgQVOnly, UgUnixOnly},
        {UgNotSet, UgQVOnly, UgUnixOnly},
        {static_cast<UgTag>(7), UgQVOnly, UgUnixOnly},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UgTagAfterDbRead(c.before), c.afterDb) << int(c.before);
        EXPECT_EQ(UgTagAfterNativeRead(c.before), c.afterNative) << int(c.before);
    }
    // Both reads in either order give UgBoth.
    EXPECT_EQ(UgTagAfterNativeRead(UgTagAfterDbRead(UgNotSet)), UgBoth);
    // Traced: UgNotSet becomes UgUnixOnly after the native read, then UgBoth after the database
    // read.
    EXPECT_EQ(UgTagAfterDbRead(UgTagAfterNativeRead(UgNotSet)), UgBoth);
}

TEST(CatalogueFiles, HostQuantitiesAreClampedNotWrapped) {
    PTxFile f;
    struct TimeCase {
        int64_t in;
        uint32_t out;
    };
    // The top value 0xFFFFFFFF means "no time", as QvBasic's creation time shows, so late times
    // stop one below it. Cut to 32 bits, 0x100000005 would turn into 5, a moment in 1970. Negative
    // times become 0.
    for (const TimeCase& c :
         {TimeCase{0, 0}, TimeCase{1700000000, 1700000000u}, TimeCase{0xFFFFFFFELL, 0xFFFFFFFEu},
          TimeCase{0xFFFFFFFFLL, 0xFFFFFFFEu}, TimeCase{0x100000005LL, 0xFFFFFFFEu}, TimeCase{-5, 0}}) {
        f.SetMtime(c.in);
        f.SetAtime(c.in);
        f.SetCtime(c.in);
        EXPECT_EQ(f.m_mtime, c.out) << c.in;
        EXPECT_EQ(f.m_atime, c.out) << c.in;
        EXPECT_EQ(f.m_ctime, c.out) << c.in;
    }
    struct SizeCase {
        int64_t in;
        int32_t out;
    };
    // Sizes stop at INT32_MAX. Plain truncation would make 0x100000010 a 16-byte file.
    for (const SizeCase& c :
         {SizeCase{0, 0}, SizeCase{INT32_MAX, INT32_MAX}, SizeCase{int64_t(INT32_MAX) + 1, INT32_MAX},
          SizeCase{0x100000010LL, INT32_MAX}}) {
        f.SetSize(c.in);
        EXPECT_EQ(f.m_size, c.out) << c.in;
    }
    struct IdCase {
        uint64_t in;
        int32_t out;
    };
    // Device and inode numbers are unsigned on input but signed in the object: 0x80000000 would
    // turn negative, UINT64_MAX would become -1 and 0x100000001 would pass for 1.
    for (const IdCase& c : {IdCase{2049, 2049}, IdCase{0x80000000ull, INT32_MAX},
                            IdCase{0x100000001ull, INT32_MAX}, IdCase{UINT64_MAX, INT32_MAX}}) {
        f.SetDev(c.in);
        f.SetIno(c.in);
        EXPECT_EQ(f.m_dev, c.out) << c.in;
        EXPECT_EQ(f.m_ino, c.out) << c.in;
    }
}

TEST(CatalogueFiles, EntryKindsFromStatusMode) {
    struct Case {
        uint32_t mode;
        uint8_t type;
    };
    // The file-type bits alone decide and the permission bits are ignored: 0100644 is a regular
    // file and gives 0, 040755 a directory and gives 1. Type bits that match no known kind, or
    // none at all, give 255.
    for (const Case& c :
         {Case{0100644, 0}, Case{040755, 1}, Case{060660, 2}, Case{020666, 3}, Case{0120777, 4},
          Case{0140755, 5}, Case{010644, 6}, Case{0, 255}, Case{0170000, 255}, Case{0xE000, 255}})
        EXPECT_EQ(PFileInfo::TypeOfMode(c.mode), c.type) << std::oct << c.mode;
}

// The answer carries version 1 whatever the client sent, negative numbers included, and no number
// makes the request fail.
TEST(CatalogueExecute, ConnectionStartIgnoresTheClientsNumber) {
    for (int32_t v : {0, 1, 99, -1}) {
        PCmdInitConnection c;
        c.m_version = v;
        std::unique_ptr<PAnswer> a(c.Execute());
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->GetFakeTypeInfo(), &PAnswerInitConnection::fakeTypeInfo);
        EXPECT_EQ(a->m_ok, 1);
        EXPECT_EQ(a->m_Win32errNum, 0);
        EXPECT_EQ(a->m_QVerrNum, 0);
        EXPECT_EQ(static_cast<PAnswerInitConnection*>(a.get())->m_version, 1);
    }
}

// A block counts as set when all the parts it needs are there; one missing part is enough for 0.
TEST(CatalogueMisc, BlocksAndRecordsIsSet) {
    QvBasic b;
    EXPECT_EQ(b.IsSet(), 0);
    b.m_createTime = 5;
    EXPECT_EQ(b.IsSet(), 0); // no owner
    b.m_createTime = 0xFFFFFFFFu;
    b.m_owner.m_type = PAccessor::ug_USER;
    EXPECT_EQ(b.IsSet(), 0); // no creation time
    b.m_createTime = 5;
    EXPECT_EQ(b.IsSet(), 1);

    PNotification n;
    n.m_notify = "root";
    EXPECT_EQ(n.IsSet(), 0);
    // Zero is a real warning value here, so "not set" has to be some other value.
    n.m_warning = 0;
    EXPECT_EQ(n.IsSet(), 1);

    DayTimeRestrict d;
    EXPECT_EQ(d.IsSet(), 0);
    d.m_days = 0x7C;
    d.m_start = 480;
    EXPECT_EQ(d.IsSet(), 0);
    // Days and a start are not enough; the end completes the restriction.
    d.m_end = 1020;
    EXPECT_EQ(d.IsSet(), 1);

    PClassMap m;
    // A fresh map is not compatible even with itself, so this call cannot serve as a test for
    // equality.
    EXPECT_EQ(m.IsCompatible(m), 0);
}

TEST(CatalogueMisc, AccessorTypeReadFromAWiderItem) {
    // 06 id, 03 00 00 00 01, 09 "x" 00, 07 id
    MemInStream in({0x06, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x09, 'x', 0x00, 0x07, 0x00});
    // The type arrives as a four-byte integer, 00 00 00 01 with the high byte first, where the
    // hand-built accessor above uses the one-byte item. The reader must take both.
    PAccessor a;
    in >> static_cast<PTransportableObject&>(a);
    EXPECT_EQ(a.m_type, 1);
    EXPECT_EQ(a.m_name, "x");
}
