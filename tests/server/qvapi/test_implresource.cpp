// Fill and BuildProps of the resource classes: the layered bases, sudo
// records and groups, user-defined classes and default-access records.
#include <memory>

#include "blockstest.h"
#include "cathost.h"
#include "catresourceclasses.h"

namespace {

class Resources : public AgentTest {};

// Copies the list so that one comparison checks content, order and length together. GetNext moves
// pos on and the loop ends when it becomes null; an empty list gives an empty vector.
std::vector<std::string> Names(const PStringList& l) {
    std::vector<std::string> v;
    POSITION pos = l.GetHeadPosition();
    while (pos)
        v.push_back(l.GetNext(pos).c_str());
    return v;
}

// The object of a database class, as the read makes it.
std::unique_ptr<PTxObject> Make(const char* cls) {
    // A name without a class of its own, such as MYCLASS below, gives a PTxUserDefined. The
    // unique_ptr owns the object.
    return std::unique_ptr<PTxObject>(PTxObjectFactoryBase::Create(cls));
}

} // namespace

TEST_F(Resources, LayeredFillsReadTheirBlocks) {
    std::vector<FakeProp> props = {FakeProp::Str("COMMENT", {"c"}), U16("RAUDIT", 0xFFFF),
                                   FakeProp::Scalar("SECLEVEL", 3, 1, {200}),
                                   FakeProp::Oid("MEMBERS", {{"X", "m1"}})};
    // The same tree feeds three objects, and each takes the properties of its own blocks: the
    // basic one the comment, the common one the audit mode, ADMIN both and the level. Fill answers
    // null on success.
    DovTree* t = Query(props, "CATEGORY");
    std::unique_ptr<PTxObject> cat = Make("CATEGORY");
    EXPECT_EQ(cat->Fill(&t->m_qinfo, "obj", 0, 0), nullptr);
    EXPECT_STREQ(static_cast<PTxBasic*>(cat.get())->m_basic.m_comment.c_str(), "c");

    PTxCommon common;
    EXPECT_EQ(common.Fill(&t->m_qinfo, "obj", 0, 0), nullptr);
    // The 16-bit 0xFFFF must be widened without a sign: 65535, not 0xFFFFFFFF.
    EXPECT_EQ(common.m_common.m_aclList.m_auditMode, 65535u);

    std::unique_ptr<PTxObject> admin = Make("ADMIN");
    EXPECT_EQ(admin->Fill(&t->m_qinfo, "obj", 0, 0), nullptr);
    PTxResource* r = static_cast<PTxResource*>(admin.get());
    EXPECT_STREQ(r->m_basic.m_comment.c_str(), "c");
    EXPECT_EQ(r->m_common.m_aclList.m_auditMode, 65535u);
    EXPECT_EQ(r->m_sec.m_level, 200);
    delete t;
}

TEST_F(Resources, UserDefinedAndSudoMembers) {
    // An object of an unregistered class: three blocks and MEMBERS, nothing else.
    DovTree* t = Query({FakeProp::Str("COMMENT", {"c"}), FakeProp::Oid("GROUPS", {{"GSUDO", "g1"}}),
                        FakeProp::Oid("MEMBERS", {{"USER", "u1"}, {"USER", ""}, {"USER", "u2"}}),
                        FakeProp::Str("OTHER", {"x"}), FakeProp::Oid("MEMBERS", {{"USER", "u3"}})},
                       "MYCLASS");
    std::unique_ptr<PTxObject> ud = Make("MYCLASS");
    // Checked with ASSERT because the casts to PTxUserDefined below are valid only for this type.
    ASSERT_EQ(ud->GetFakeTypeInfo(), &PTxUserDefined::fakeTypeInfo);
    EXPECT_EQ(ud->Fill(&t->m_qinfo, "obj", 0, 0), nullptr);
    // MEMBERS comes twice in the tree: the second one appends u3 instead of replacing the list,
    // and the entry with the empty name is dropped.
    EXPECT_EQ(Names(static_cast<PTxUserDefined*>(ud.get())->m_members),
              (std::vector<std::string>{"u1", "u2", "u3"}));
    EXPECT_STREQ(static_cast<PTxUserDefined*>(ud.get())->m_basic.m_comment.c_str(), "c");

    // A sudo record: GROUPS and MEMBERS in one list, in property order.
    std::unique_ptr<PTxObject> sudo = Make("SUDO");
    EXPECT_EQ(sudo->Fill(&t->m_qinfo, "obj", 0, 0), nullptr);
    // g1 leads only because GROUPS stands before MEMBERS in the tree. A sudo record does not keep
    // the class of an entry apart in this list, so the order is all that the test can compare.
    EXPECT_EQ(Names(static_cast<PTxSuDo*>(sudo.get())->m_members),
              (std::vector<std::string>{"g1", "u1", "u2", "u3"}));
    delete t;

    // The members are never sent.
    PTxSuDo a, b;
    a.m_members.AddTail("u9");
    DovTree* c = NewChange("SUDO");
    // The lists differ, but the build still returns 1: an unsent difference is no failure here.
    EXPECT_EQ(a.BuildProps(&b, c), 1);
    EXPECT_EQ(Sent(c), Props{});

    // An entry without properties: the basic block's answer, no members.
    t = Query({}, "SUDO");
    PTxSuDo empty;
    // The answer is returned, not thrown, and the caller has to delete it.
    PAnswer* ans = empty.Fill(&t->m_qinfo, "obj", 0, 0);
    ASSERT_NE(ans, nullptr);
    EXPECT_EQ(ans->m_QVerrNum, 9987);
    delete ans;
    delete t;
}

TEST_F(Resources, SudoGroupFill) {
    DovTree* t =
        Query({FakeProp::Str("COMMENT", {"c"}),
               FakeProp::Acl("ACL", {Acl(0x81, "USER", "joe"), Acl(0x1, "HOST", "h1"), Acl(0x2, nullptr, "x"),
                                     Acl(0x3, "GROUP", nullptr), Acl(0x4, "GROUP", "staff")}),
               FakeProp::Oid("MEMBERS", {{"SUDO", "s1"}, {"SUDO", ""}}), U16("RAUDIT", 0xFFFF),
               U32("UACC", 0x5), FakeProp::Str("NOTIFY", {"ignored"})},
              "GSUDO");
    std::unique_ptr<PTxObject> o = Make("GSUDO");
    EXPECT_EQ(o->Fill(&t->m_qinfo, "obj", 0, 0), nullptr);
    // The tree goes before the checks, so nothing the object holds may point into it.
    delete t;
    PTxGSuDo* g = static_cast<PTxGSuDo*>(o.get());
    EXPECT_STREQ(g->m_basic.m_comment.c_str(), "c");
    EXPECT_EQ(g->m_auditMode, 65535u);
    EXPECT_EQ(g->m_defAccess, 0x5u);
    EXPECT_EQ(Names(g->m_members), std::vector<std::string>{"s1"});
    // Five access entries go in and three come out: the one without a class and the one without a
    // name are dropped. h1 is kept although HOST is neither user nor group; its type is then
    // ug_NOTSET.
    struct Want {
        uint32_t access;
        uint8_t type;
        const char* name;
    } want[] = {{0x81, PAccessor::ug_USER, "joe"},
                {0x1, PAccessor::ug_NOTSET, "h1"},
                {0x4, PAccessor::ug_GROUP, "staff"}};
    // ASSERT, since the loop takes one element for each wanted entry and must not run past the end
    // of the list.
    ASSERT_EQ(g->m_acl.GetCount(), 3);
    POSITION pos = g->m_acl.GetHeadPosition();
    for (const Want& w : want) {
        PRegACL* e = g->m_acl.GetNext(pos);
        EXPECT_EQ(e->m_access, w.access);
        EXPECT_EQ(e->m_accessor.m_type, w.type);
        EXPECT_STREQ(e->m_accessor.m_name.c_str(), w.name);
    }
}

TEST_F(Resources, SudoGroupBuild) {
    // 0xFFFFFFFF stands for no value and sends nothing, even against an old 0x1, while 0 is a real
    // value sent as none. Several rights become one property each: 0x3 is 0x1 and 0x2, so READ
    // goes first with flag 0x0 and WRITE follows with 0xc. Against an equal old 0x3 nothing is
    // sent.
    struct Case {
        uint32_t def;
        bool hasOld;
        uint32_t oDef;
        Props want;
    } cases[] = {
        {0, false, 0, {"UACC=none@0x0"}},
        {0xFFFFFFFF, false, 0, {}},
        {0x3, false, 0, {"UACC=READ@0x0", "UACC=WRITE@0xc"}},
        {0x3, true, 0x3, {}},
        {0, true, 0x1, {"UACC=none@0x0"}},
        {0xFFFFFFFF, true, 0x1, {}},
    };
    int i = 0;
    for (const Case& c : cases) {
        PTxGSuDo nw, old;
        nw.m_defAccess = c.def;
        old.m_defAccess = c.oDef;
        DovTree* t = NewChange("GSUDO");
        // Without an old copy the build is a create, and the oDef of that case has no effect.
        EXPECT_EQ(nw.BuildProps(c.hasOld ? &old : nullptr, t), 1) << "case " << i;
        EXPECT_EQ(Sent(t), c.want) << "case " << i;
        ++i;
    }
    // Changing only the audit mode, members or access list sends nothing.
    PTxGSuDo nw, old;
    // Four fields differ from old, and only the comment, from the basic block, may show up in the
    // change.
    nw.m_auditMode = 3;
    nw.m_members.AddTail("s1");
    nw.m_acl.AddTail(new PRegACL);
    nw.m_basic.m_comment = "new";
    DovTree* t = NewChange("GSUDO");
    EXPECT_EQ(nw.BuildProps(&old, t), 1);
    EXPECT_EQ(Sent(t), (Props{"COMMENT=new@0x0"}));
}

TEST_F(Resources, DefaultAccessRecord) {
    DovTree* t = Query({FakeProp::Acl("ACL", {Acl(0x1, "GROUP", "staff"), Acl(0x2, "TERMINAL", "t")}),
                        U32("ALLOWACCS", 0x7), U32("DEFACCS", 0x3), U16("RAUDIT", 0xFFFF), U32("UACC", 0x1)},
                       "UACC");
    std::unique_ptr<PTxObject> o = Make("UACC");
    EXPECT_EQ(o->Fill(&t->m_qinfo, "FILE", 0, 0), nullptr);
    delete t;
    PTxUacc* u = static_cast<PTxUacc*>(o.get());
    EXPECT_EQ(u->m_allowaccs, 0x7u);
    EXPECT_EQ(u->m_defaccs, 0x3u);
    EXPECT_EQ(u->m_auditMode, 65535u);
    EXPECT_EQ(u->m_defAccess, 0x1u);
    ASSERT_EQ(u->m_acl.GetCount(), 2);
    EXPECT_EQ(u->m_acl.GetHead()->m_accessor.m_type, PAccessor::ug_GROUP);
    // TERMINAL is neither user nor group, so the entry stays in the list with the type ug_NOTSET.
    EXPECT_EQ(u->m_acl.GetTail()->m_accessor.m_type, PAccessor::ug_NOTSET);

    PTxUacc none;
    // A null info is caught by an internal check that throws a PAnswer pointer, unlike the answers
    // Fill returns. The catcher must delete it.
    try {
        none.Fill(nullptr, "FILE", 0, 0);
        ADD_FAILURE() << "no internal check";
    } catch (PAnswer* a) {
        EXPECT_EQ(a->m_Win32errNum, 1208);
        // rfind from position 0 compares the beginning only, because the line number after it
        // changes with every edit of the source.
        EXPECT_EQ(ThrownText(a).rfind("Server Assert failed: pInfo, file ImplResource, line ", 0), 0u);
        delete a;
    }

    // Against itself: equal, unless the default access is 0 (NONE is always sent).
    DovTree* c = NewChange("UACC");
    // Passing the object as its own old copy makes every field equal, so the default access 0x1 is
    // not sent.
    EXPECT_EQ(u->BuildProps(u, c), 1);
    EXPECT_EQ(Sent(c), Props{});
    PTxUacc zero;
    zero.m_defAccess = 0;
    c = NewChange("UACC");
    EXPECT_EQ(zero.BuildProps(&zero, c), 1);
    // The text is NONE in capitals here but none for GSUDO above; the two classes spell it
    // differently and both tests hold them to it.
    EXPECT_EQ(Sent(c), (Props{"UACC=NONE@0x0"}));

    // Audit mode first, then the default access, then the basic block.
    PTxUacc nw, old;
    nw.m_auditMode = 1;
    nw.m_defAccess = 0x80;
    nw.m_basic.m_comment = "c";
    c = NewChange("UACC");
    EXPECT_EQ(nw.BuildProps(&old, c), 1);
    EXPECT_EQ(Sent(c), (Props{"RAUDIT=SUCCESS@0x0", "UACC=EXEC@0x0", "COMMENT=c@0x0"}));
    PTxUacc created;
    // Audit mode 0 is a value and goes out as NONE on a create, while the default access left
    // untouched sends nothing.
    created.m_auditMode = 0;
    c = NewChange("UACC");
    EXPECT_EQ(created.BuildProps(nullptr, c), 1);
    EXPECT_EQ(Sent(c), (Props{"RAUDIT=NONE@0x0"}));
}

TEST_F(Resources, DefaultAccessRecordRefusesWhatItCannotSend) {
    // DEFACCS and ALLOWACCS have no property of their own: a difference is
    // refused rather than sent as the record's default access.
    PTxUacc nw, old;
    nw.m_defaccs = 0x3;
    DovTree* t = NewChange("UACC");
    // The build reports the refusal by returning 0. The tree is deleted by hand here because it is
    // not passed to Sent, as in the other tests.
    EXPECT_EQ(nw.BuildProps(&old, t), 0);
    delete t;
    PTxUacc nw2, old2;
    nw2.m_allowaccs = 0x1;
    old2.m_allowaccs = 0x3;
    t = NewChange("UACC");
    EXPECT_EQ(nw2.BuildProps(&old2, t), 0);
    delete t;
    t = NewChange("UACC");
    // A create is refused as well once m_allowaccs is set, so leaving out the old copy does not
    // get round the rule.
    EXPECT_EQ(nw2.BuildProps(nullptr, t), 0);
    delete t;
}

TEST_F(Resources, LayeredBuildOrderSecurityCommonBasic) {
    PTxResource nw;
    nw.m_basic.m_comment = "c";
    nw.m_basic.m_owner.m_type = PAccessor::ug_USER;
    nw.m_basic.m_owner.m_name = "root";
    nw.m_common.m_notification.m_warning = 0;
    nw.m_sec.m_label = "TOP";
    DovTree* t = NewChange("ADMIN");
    // RAUDIT=FAILURE appears although no audit mode was set: a create sends the default of the
    // common block. Warning 0 goes out as WARNING with flag 0x14 and no value.
    EXPECT_EQ(nw.BuildProps(nullptr, t), 1);
    EXPECT_EQ(Sent(t), (Props{"SECLABEL=TOP@0x0", "RAUDIT=FAILURE@0x0", "WARNING@0x14", "COMMENT=c@0x0",
                              "OWNER=root@0x0"}));
    // A copy equals its original.
    std::unique_ptr<PTxObject> copy(nw.Clone());
    t = NewChange("ADMIN");
    // Every value sent above came through the clone unchanged; a field that Clone missed would
    // show up here as a property.
    EXPECT_EQ(nw.BuildProps(copy.get(), t), 1);
    EXPECT_EQ(Sent(t), Props{});

    // The network classes build the common and basic blocks only.
    PTxTCP tcp, tcpOld;
    tcp.m_common.m_aclList.m_defAccess = 0x1;
    tcp.m_basic.m_comment = "svc";
    t = NewChange("TCP");
    // No RAUDIT this time, since the default audit mode is the same in tcpOld and only differences
    // are sent.
    EXPECT_EQ(tcp.BuildProps(&tcpOld, t), 1);
    EXPECT_EQ(Sent(t), (Props{"UACC=READ@0x0", "COMMENT=svc@0x0"}));

    // A failure in an earlier block stops the rest.
    t = NewChange("ADMIN", 2);
    // The tree takes two properties and fails on the third, WARNING, in the middle of the common
    // block. The build returns 0, the basic block is not reached, and the two properties already
    // added stay in the tree.
    EXPECT_EQ(nw.BuildProps(nullptr, t), 0);
    EXPECT_EQ(Sent(t), (Props{"SECLABEL=TOP@0x0", "RAUDIT=FAILURE@0x0"}));
}

TEST_F(Resources, AnOldCopyOfAnotherClassIsNeverRead) {
    struct Case {
        const char *nw, *old;
    } cases[] = {{"ADMIN", "SURROGATE"}, {"CATEGORY", "ADMIN"}, {"GSUDO", "CATEGORY"},
                 {"UACC", "GSUDO"},      {"SUDO", "MYCLASS"},   {"TCP", "TERMINAL"}};
    for (const Case& c : cases) {
        std::unique_ptr<PTxObject> nw = Make(c.nw), old = Make(c.old);
        // The comment gives each object something to send, so a property count of 0 shows that the
        // class is checked before anything is added.
        static_cast<PTxBasic*>(nw.get())->m_basic.m_comment = "c";
        DovTree* t = NewChange(c.nw);
        EXPECT_EQ(nw->BuildProps(old.get(), t), 0) << c.nw << " against " << c.old;
        EXPECT_EQ(t->GetPropCount(), 0) << c.nw;
        delete t;
    }
    // Having no old copy counts as a fit; otherwise each create would be refused.
    EXPECT_EQ(TxOldCopyFits(nullptr, nullptr), 1);
}
