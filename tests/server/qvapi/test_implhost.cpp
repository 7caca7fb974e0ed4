// Hosts, host groups, networks, terminals, terminal groups and service
// objects: fill from the store's typed values, change properties, the
// generic change against the store, and the member commands.
#include <gtest/gtest.h>

#include <cstring>

#include "cathost.h"
#include "hoststest.h"

namespace {

// Checks how host, network, terminal and service objects are read from a fake agent's store,
// compared and written back. Small helpers shape typed properties into store entries and flatten
// rule lists into text, so that a test compares a whole list at once. The store-backed tests put
// an entry, read it into an object and look at its fields, or run a change or member command and
// then inspect the commands sent and the store. The build tests use no store: they compare an
// object with an older one, or with null for a creation, and check the resulting properties.
FakeProp Byte(const char* name, int v) {
    return FakeProp::Scalar(name, 3, 1, {v});
}

// Packs the five bytes into a single record: the day bits, then start hour and minute, then end
// hour and minute. Reading turns each hour and minute pair into minutes since midnight.
FakeProp DayTimeProp(uint8_t days, uint8_t sh, uint8_t sm, uint8_t eh, uint8_t em) {
    DayTime d{days, sh, sm, eh, em};
    return FakeProp::Records("DAYTIME", 15, &d, sizeof d, 1);
}

FakeProp InetAcl(const std::vector<std::pair<std::string, uint32_t>>& rules) {
    std::vector<INETACL> v;
    for (const auto& r : rules) {
        // Zeroing the record first pads a short service name with null bytes. The min() below
        // stops a long name at the end of the field, and a name that fills the field gets no
        // terminator.
        INETACL a{};
        std::memcpy(a.service, r.first.data(), std::min(r.first.size(), sizeof a.service));
        a.ulAccess = r.second;
        v.push_back(a);
    }
    return FakeProp::Records("INETACL", 17, v.data(), sizeof(INETACL), v.size());
}

// Each record is low port, high port, access, in that order. The ports are signed here, so a port
// above 32767 is written as a negative number.
FakeProp Ranges(const std::vector<INSRACL>& v) {
    return FakeProp::Records("INSERVRNGE", 27, v.data(), sizeof(INSRACL), v.size());
}

// Gives "service:access" for each rule in list order, with the access in decimal: telnet with 0x81
// becomes "telnet:129".
Strings RulesByName(const PTypedObjectList<PInetACLbyName>& l) {
    Strings v;
    // GetNext returns the element at p and moves p on. A null p ends the walk, so an empty list
    // gives an empty vector.
    for (POSITION p = l.GetHeadPosition(); p;) {
        const PInetACLbyName* r = l.GetNext(p);
        v.push_back(std::string(r->m_service.c_str()) + ":" + std::to_string(r->m_access));
    }
    return v;
}

// Gives "low-high:access" in list order. The bounds are printed with their sign, so -32768 to -1
// with access 0 reads "-32768--1:0".
Strings RulesByRange(const PTypedObjectList<PInetACLbyRange>& l) {
    Strings v;
    for (POSITION p = l.GetHeadPosition(); p;) {
        const PInetACLbyRange* r = l.GetNext(p);
        v.push_back(std::to_string(r->m_min) + "-" + std::to_string(r->m_max) + ":" +
                    std::to_string(r->m_access));
    }
    return v;
}

class Hosts : public StoreTest {};

} // namespace

TEST_F(Hosts, HostFillsItsBlockFromTypedValues) {
    std::string full(31, 'x'); // the longest name the field holds
    store_.Put(1,
               FakeEntry{"HOST",
                         true,
                         "h1",
                         {FakeProp::Str("COMMENT", {"web"}), DayTimeProp(0x7C, 8, 30, 17, 0),
                          InetAcl({{"telnet", 0x81}, {full, 1}}), Ranges({{20, 21, 3}, {-32768, -1, 0}}),
                          FakeProp::Scalar("RAUDIT", 5, 2, {0xFFFF}), Byte("WARNING", 2), Byte("UNTRUST", 1),
                          FakeProp::Oid("GROUPS", {{"GHOST", "g1"}, {"GHOST", ""}, {"GHOST", "g2"}}),
                          FakeProp::Oid("MEMBERS", {{"HOST", "m1"}})}});
    PTxHost h;
    // A null answer means the read and the fill both worked. The asserts stop the test here
    // because the checks below would otherwise look at an unfilled object.
    ASSERT_EQ(ReadInto(&h, "HOST", "h1"), nullptr);
    const QvHostComm& b = h.m_hostComm;
    EXPECT_STREQ(h.m_basic.m_comment.c_str(), "web");
    EXPECT_EQ(b.m_dayTime.m_days, 0x7Cu);
    // The start and end are minutes since midnight: 8:30 gives 8 * 60 + 30 = 510, and 17:00 gives
    // 17 * 60 = 1020.
    EXPECT_EQ(b.m_dayTime.m_start, 510);
    EXPECT_EQ(b.m_dayTime.m_end, 1020);
    EXPECT_EQ(RulesByName(b.m_inetAclByName), (Strings{"telnet:129", full + ":1"}));
    EXPECT_EQ(RulesByRange(b.m_inetAclByRange), (Strings{"20-21:3", "-32768--1:0"}));
    // The two-byte value must widen without its sign. As 0xFFFFFFFF it would be the "not set"
    // mark, which the build tests below use to keep the audit mode from being sent.
    EXPECT_EQ(b.m_auditMode, 0xFFFFu);
    EXPECT_EQ(b.m_warning, -1); // byte 2 leaves it
    EXPECT_EQ(b.m_untrust, 1);
    // Groups and members into one list, in property order; a nameless one skipped.
    EXPECT_EQ(ListTexts(b.m_members), (Strings{"g1", "g2", "m1"}));
}

TEST_F(Hosts, NetworkAndHostnpFillTheirBasicBlock) {
    MskMtch mm{0xFFFFFF00u, 0xC0A80100u};
    store_.Put(1, FakeEntry{"HOSTNET",
                            true,
                            "lan",
                            {FakeProp::Records("INMASKMATCH", 26, &mm, sizeof mm, 1), Byte("WARNING", 0),
                             Byte("UNTRUST", 1), // not a field of networks
                             InetAcl({{"ftp", 2}})}});
    PTxHostNet n;
    ASSERT_EQ(ReadInto(&n, "HOSTNET", "lan"), nullptr);
    // m_addr[0] is the leading byte of the dotted form, whatever the byte order of the 32-bit
    // value in the record.
    EXPECT_EQ(n.m_match.m_addr[0], 0xC0);
    EXPECT_EQ(n.m_match.m_addr[3], 0x00);
    EXPECT_EQ(n.m_mask.m_addr[0], 0xFF);
    EXPECT_EQ(n.m_mask.m_addr[3], 0x00);
    EXPECT_EQ(n.m_hostBasic.m_warning, 0);
    // The entry has no RAUDIT property, so the default mode 2 of a new object is still there after
    // the fill.
    EXPECT_EQ(n.m_hostBasic.m_auditMode, 2u);
    EXPECT_EQ(RulesByName(n.m_hostBasic.m_inetAclByName), Strings{"ftp:2"});
    // The text form is built on request from the address bytes, so this call has to come before
    // m_text is read.
    n.m_match.MakeAddrString();
    EXPECT_STREQ(n.m_match.m_text.c_str(), "192.168.1.0");

    store_.Put(1, FakeEntry{"HOSTNP", true, "np", {Ranges({{6000, 6010, 1}})}});
    PTxHostNp np;
    ASSERT_EQ(ReadInto(&np, "HOSTNP", "np"), nullptr);
    EXPECT_EQ(RulesByRange(np.m_hostBasic.m_inetAclByRange), Strings{"6000-6010:1"});
}

TEST_F(Hosts, AnEntryWithoutPropertiesIsRefusedByEveryClass) {
    const char* classes[] = {"HOST", "GHOST", "HOSTNET", "HOSTNP", "TERMINAL", "GTERMINAL", "TCP"};
    for (const char* cls : classes) {
        // The entry exists but carries no property. That is answered with error 9987 and not with
        // an object full of defaults.
        store_.Put(1, FakeEntry{cls, true, "empty", {}});
        PAnswer* a = Read(cls, "empty");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->m_ok, 0) << cls;
        EXPECT_EQ(a->m_QVerrNum, 9987) << cls;
        delete a;
    }
}

TEST(HostBuild, BlockPropertiesOfChangesAndCreations) {
    struct Case {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers and the table
        // can stay an array of simple structs.
        void (*edit)(PTxHost&);
        Strings props;
    } cases[] = {
        {"nothing", [](PTxHost&) {}, {}},
        {"warning -1 after 1 is the set form", [](PTxHost& h) { h.m_hostComm.m_warning = -1; }, {"WARNING"}},
        {"warning off", [](PTxHost& h) { h.m_hostComm.m_warning = 0; }, {"WARNING"}},
        {"untrust on", [](PTxHost& h) { h.m_hostComm.m_untrust = 1; }, {"UNTRUST"}},
        {"audit mode",
         [](PTxHost& h) { h.m_hostComm.m_auditMode = 0x3; },
         {"RAUDIT=SUCCESS", "RAUDIT=FAILURE"}},
        {"audit mode not set", [](PTxHost& h) { h.m_hostComm.m_auditMode = 0xFFFFFFFFu; }, {}},
        {"days and times",
         [](PTxHost& h) {
             // 0x7C sets bits 2 to 6, five days in all, which are sent as the one word "weekdays".
             // The times go out as hours and minutes: 480 minutes is 0800 and 1080 is 1800.
             h.m_hostComm.m_dayTime.m_days = 0x7C;
             h.m_hostComm.m_dayTime.m_start = 480;
             h.m_hostComm.m_dayTime.m_end = 1080;
         },
         {"DAYS=weekdays", "TIMES=0800:1800"}},
        {"comment after the block",
         [](PTxHost& h) {
             // The comment is set together with a block field to pin the order: the properties of
             // the host block come first and the comment last.
             h.m_hostComm.m_untrust = 0;
             h.m_basic.m_comment = "c";
         },
         {"UNTRUST", "COMMENT=c"}},
        {"groups and rules are never sent",
         [](PTxHost& h) {
             // Each of the three lists is made to differ from the old host, and the expected
             // result is still empty, because list contents play no part in the comparison.
             h.m_hostComm.m_members.AddTail("g9");
             h.m_hostComm.m_inetAclByName.AddTail(new PInetACLbyName);
             h.m_hostComm.m_inetAclByRange.AddTail(new PInetACLbyRange);
         },
         {}},
    };
    PTxHost old;
    // The old host starts with the warning on, so that both -1 and 0 count as a change in the
    // cases above.
    old.m_hostComm.m_warning = 1;
    for (const Case& c : cases) {
        // Each case edits its own copy, so no edit carries over into the next case.
        PTxHost now = old;
        c.edit(now);
        EXPECT_EQ(BuiltProps(now, &old, "HOST"), c.props) << c.what;
    }
    // A new host with its default audit mode 2.
    PTxHost fresh;
    // With null in place of the old host, fields that are not at their "not set" value are sent.
    // An untouched host therefore sends its audit mode alone, and neither WARNING nor UNTRUST.
    EXPECT_EQ(BuiltProps(fresh, nullptr, "HOST"), Strings{"RAUDIT=FAILURE"});
    fresh.m_hostComm.m_warning = 1;
    fresh.m_hostComm.m_untrust = 0;
    fresh.m_hostComm.m_auditMode = 0;
    // On a creation, zero counts as a value: audit mode 0 goes out as RAUDIT=NONE, and untrust 0
    // is sent as well. RAUDIT comes before the two flags.
    EXPECT_EQ(BuiltProps(fresh, nullptr, "HOST"), (Strings{"RAUDIT=NONE", "WARNING", "UNTRUST"}));
}

// Builds the same pair of hosts in both directions. The receiver of BuildProps is the wanted state
// and the argument the former one, so the first tree switches both flags on and the second
// switches them off.
TEST(HostBuild, SetAndClearFormsAreTheirOwnRows) {
    PTxHost old, now;
    old.m_hostComm.m_warning = 0;
    old.m_hostComm.m_untrust = 0;
    now = old;
    now.m_hostComm.m_warning = 1;
    now.m_hostComm.m_untrust = 1;
    DovTree on(0, 4, "chres", "HOST", 1, 50);
    ASSERT_EQ(now.BuildProps(&old, &on), 1);
    DovTree off(0, 4, "chres", "HOST", 1, 50);
    ASSERT_EQ(old.BuildProps(&now, &off), 1);
    ASSERT_EQ(on.GetPropCount(), 2);
    ASSERT_EQ(off.GetPropCount(), 2);
    // Same names, different operators: the agent tells on from off by them.
    EXPECT_STREQ(on.m_props[0].name, off.m_props[0].name);
    // BuiltProps shows WARNING alike for on and off in the table test above, so the difference can
    // only be checked here, on the operator.
    EXPECT_NE(on.m_props[0].op, off.m_props[0].op);
    EXPECT_NE(on.m_props[1].op, off.m_props[1].op);
}

TEST(HostBuild, NetworkSendsAddressesOnlyWhenSetAndChanged) {
    PTxHostNet old;
    old.m_match.Set(0xC0A80100u);
    old.m_mask.Set(0xFFFF0000u);
    PTxHostNet now = old;
    now.m_mask.Set(0xFFFFFF00u);
    EXPECT_EQ(BuiltProps(now, &old, "HOSTNET"), Strings{"MASK=255.255.255.0"});
    // Starting again from the old network undoes the mask change, so that the match address is the
    // only difference left.
    now = old;
    now.m_match.Set(0); // never sent, not even to clear
    EXPECT_EQ(BuiltProps(now, &old, "HOSTNET"), Strings{});
    PTxHostNet fresh;
    fresh.m_match.Set(0x0A000000u);
    fresh.m_mask.Set(0xFF000000u);
    // The "not set" mark keeps the default RAUDIT=FAILURE out of the list, which leaves just the
    // two addresses to compare.
    fresh.m_hostBasic.m_auditMode = 0xFFFFFFFFu;
    EXPECT_EQ(BuiltProps(fresh, nullptr, "HOSTNET"), (Strings{"MATCH=10.0.0.0", "MASK=255.0.0.0"}));
    // The old object must be of the same class. A host given as the former state of a network
    // makes the build fail instead of comparing unlike fields.
    PTxHost other;
    EXPECT_EQ(BuiltProps(fresh, &other, "HOSTNET"), Strings{"FAILED"});
}

TEST_F(Hosts, TerminalGroupFillsItsListsAndSendsItsDefaultAccessOnly) {
    // The fourth entry has no accessor name and must be dropped, so four entries go in and three
    // come out. The casts are needed because ExACL holds non-const pointers to string literals.
    ExACL acl[] = {{0, 0x3, const_cast<char*>("USER"), const_cast<char*>("ann")},
                   {0, 0x1, const_cast<char*>("GROUP"), const_cast<char*>("staff")},
                   {0, 0x2, const_cast<char*>("HOST"), const_cast<char*>("h1")},
                   {0, 0x4, const_cast<char*>("USER"), nullptr}};
    store_.Put(1, FakeEntry{"GTERMINAL",
                            true,
                            "consoles",
                            {FakeProp::Acl("ACL", {acl[0], acl[1], acl[2], acl[3]}),
                             FakeProp::Oid("MEMBERS", {{"TERMINAL", "tty1"}, {"TERMINAL", "tty2"}}),
                             FakeProp::Scalar("RAUDIT", 5, 2, {1}), FakeProp::Scalar("UACC", 9, 4, {0x81})}});
    PTxGTerminal* g = Stored<PTxGTerminal>("GTERMINAL", "consoles");
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->m_acl.GetCount(), 3);
    Strings entries;
    for (POSITION p = g->m_acl.GetHeadPosition(); p;) {
        const PRegACL* e = g->m_acl.GetNext(p);
        entries.push_back(std::to_string(e->m_accessor.m_type) + ":" + e->m_accessor.m_name.c_str() + ":" +
                          std::to_string(e->m_access));
    }
    // Each text is accessor type, name and access. The class names map to type numbers: USER to 0,
    // GROUP to 1 and HOST to 6.
    EXPECT_EQ(entries, (Strings{"0:ann:3", "1:staff:1", "6:h1:2"}));
    EXPECT_EQ(ListTexts(g->m_members), (Strings{"tty1", "tty2"}));
    EXPECT_EQ(g->m_auditMode, 1u);
    EXPECT_EQ(g->m_defAccess, 0x81u);

    PTxGTerminal now = *g;
    now.m_auditMode = 3; // read, never sent
    now.m_members.AddTail("tty3");
    EXPECT_EQ(BuiltProps(now, g, "GTERMINAL"), Strings{});
    // From here on only the default access differs in a way that is sent: 0x1 is named READ, and 0
    // is sent as the word "none" rather than being left out.
    now.m_defAccess = 0x1;
    EXPECT_EQ(BuiltProps(now, g, "GTERMINAL"), Strings{"UACC=READ"});
    now.m_defAccess = 0;
    EXPECT_EQ(BuiltProps(now, g, "GTERMINAL"), Strings{"UACC=none"});
    PTxGTerminal fresh;
    // A new terminal group starts with its default access not set, so a creation without one sends
    // no property at all.
    EXPECT_EQ(BuiltProps(fresh, nullptr, "GTERMINAL"), Strings{});
    fresh.m_defAccess = 0x80;
    EXPECT_EQ(BuiltProps(fresh, nullptr, "GTERMINAL"), Strings{"UACC=EXEC"});
    delete g;
}

TEST_F(Hosts, TerminalAndServiceObjectsFillTheirBlocks) {
    store_.Put(1,
               FakeEntry{"TERMINAL",
                         true,
                         "tty1",
                         {FakeProp::Oid("MEMBERS", {{"TERMINAL", "a"}}), FakeProp::Scalar("UACC", 9, 4, {1}),
                          FakeProp::Oid("GROUPS", {{"GTERMINAL", "consoles"}}),
                          FakeProp::Scalar("SECLEVEL", 3, 1, {7})}});
    PTxTerminal* t = Stored<PTxTerminal>("TERMINAL", "tty1");
    ASSERT_NE(t, nullptr);
    // MEMBERS stands before GROUPS in this entry, so the member comes first. The two properties
    // share one list, as they do for hosts.
    EXPECT_EQ(ListTexts(t->m_members), (Strings{"a", "consoles"}));
    EXPECT_EQ(t->m_common.m_aclList.m_defAccess, 1u);
    EXPECT_EQ(t->m_sec.m_level, 7);
    delete t;

    store_.Put(1,
               FakeEntry{"TCP", true, "telnet", {FakeProp::Scalar("UACC", 9, 4, {0x2}), Byte("WARNING", 1)}});
    PTxTCP* tcp = Stored<PTxTCP>("TCP", "telnet");
    ASSERT_NE(tcp, nullptr);
    EXPECT_EQ(tcp->m_common.m_aclList.m_defAccess, 2u);
    EXPECT_EQ(tcp->m_common.m_notification.m_warning, 1);
    PTxUDP udp;
    DovTree* tree = nullptr;
    ASSERT_EQ(GetFromQV(QV_SHOW, &tree, "TCP", "telnet"), nullptr);
    // The UDP object is filled by hand from the TCP entry's tree, which checks that its own Fill
    // reads the same properties. The tree must live until Fill is done with m_qinfo.
    EXPECT_EQ(udp.Fill(&tree->m_qinfo, PString("telnet"), 0, 0), nullptr);
    EXPECT_EQ(udp.m_common.m_aclList.m_defAccess, 2u);
    delete tree;
    delete tcp;
}

TEST_F(Hosts, ChangingAHostThroughTheGenericChange) {
    store_.Put(1, FakeEntry{"HOST",
                            true,
                            "h1",
                            {FakeProp::Str("COMMENT", {"old"}), Byte("WARNING", 0),
                             FakeProp::Oid("GROUPS", {{"GHOST", "g1"}})}});
    PTxHost* old = Stored<PTxHost>("HOST", "h1");
    ASSERT_NE(old, nullptr);
    // The edits go to a clone, because the untouched original is what the re-read entry is
    // compared with and what the changed properties are worked out from.
    PTxHost* now = static_cast<PTxHost*>(old->Clone());
    now->m_hostComm.m_warning = 1;
    now->m_basic.m_comment = "new";
    // Another group on the stored host: not compared, so not "changed since read".
    store_.Put(1, FakeEntry{"HOST",
                            true,
                            "h1",
                            {FakeProp::Str("COMMENT", {"old"}), Byte("WARNING", 0),
                             FakeProp::Oid("GROUPS", {{"GHOST", "g1"}, {"GHOST", "g2"}})}});
    // Moving base_ past the first read makes Sent() return only the commands of the change.
    base_ = agent_.Commands().size();
    // Neither old nor now is used or deleted after this call. The next test passes a clone
    // wherever it still needs its old object afterwards.
    PAnswer* a = Change(old, now);
    PTxHost* stored = static_cast<PTxHost*>(ObjectOf(a));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->m_hostComm.m_warning, 1);
    EXPECT_STREQ(stored->m_basic.m_comment.c_str(), "new");
    delete a;
    std::vector<FakeCommand> s = Sent();
    ASSERT_EQ(s.size(), 3u);
    // The re-read goes out first, so the change itself is the second of the three commands.
    EXPECT_EQ(s[1].text, "chres h1");
    EXPECT_EQ(CmdProps(s[1]), (Strings{"WARNING", "COMMENT=new"}));
    EXPECT_EQ(store_.Texts(1, "HOST", "h1", "WARNING"), Strings{"1"});
    EXPECT_EQ(store_.Texts(1, "HOST", "h1", "COMMENT"), Strings{"new"});
    // The second group survives, since the change names only the two properties that differ.
    EXPECT_EQ(store_.Texts(1, "HOST", "h1", "GROUPS"), (Strings{"g1", "g2"}));
}

TEST_F(Hosts, AHostChangedMeanwhileOrRefusedIsNotChanged) {
    store_.Put(1, FakeEntry{"HOST", true, "h1", {FakeProp::Str("COMMENT", {"old"}), Byte("UNTRUST", 0)}});
    PTxHost* old = Stored<PTxHost>("HOST", "h1");
    ASSERT_NE(old, nullptr);
    // Someone else made the host untrusted.
    store_.Put(1, FakeEntry{"HOST", true, "h1", {FakeProp::Str("COMMENT", {"old"}), Byte("UNTRUST", 1)}});
    PTxHost* now = static_cast<PTxHost*>(old->Clone());
    now->m_basic.m_comment = "new";
    // UNTRUST was 0 when the host was read and is 1 in the store now, so the comparison fails and
    // the comment is not written. A clone stands in for old, which is needed twice more.
    ExpectAnswer(Change(static_cast<PTxHost*>(old->Clone()), now), 0, E_DBCHANGED);
    EXPECT_EQ(store_.Texts(1, "HOST", "h1", "COMMENT"), Strings{"old"});

    // The agent refuses the change itself.
    store_.Put(1, FakeEntry{"HOST", true, "h1", {FakeProp::Str("COMMENT", {"old"}), Byte("UNTRUST", 0)}});
    // UNTRUST is back to 0 above, so the comparison passes and the change gets as far as the chres
    // command, operation 4, where the planted status meets it.
    store_.Fail(FakeMatch{4, 1, "HOST", "h1", ""}, 1, FakeStore::Status(10031, "h1"));
    now = static_cast<PTxHost*>(old->Clone());
    now->m_basic.m_comment = "new";
    ExpectAnswer(Change(static_cast<PTxHost*>(old->Clone()), now), 0, 10031);
    EXPECT_EQ(store_.Texts(1, "HOST", "h1", "COMMENT"), Strings{"old"});

    // The re-read before the change fails.
    store_.Fail(FakeMatch{1, 1, "HOST", "h1", ""}, 1, FakeStore::Status(10071));
    now = static_cast<PTxHost*>(old->Clone());
    now->m_basic.m_comment = "new";
    // The planted failure is on operation 1, the read, so the change ends before anything is
    // compared or sent. This is the last use of old, so no clone is made.
    ExpectAnswer(Change(old, now), 0, 10071);
    EXPECT_EQ(store_.Texts(1, "HOST", "h1", "COMMENT"), Strings{"old"});
}

TEST_F(Hosts, CreatingANetworkStoresItsAddresses) {
    PTxHostNet* n = new PTxHostNet;
    n->m_className = "HOSTNET";
    n->m_objectName = "lan";
    n->m_match.Set(0xC0A80100u);
    n->m_mask.Set(0xFFFFFF00u);
    n->m_hostBasic.m_warning = 1;
    // Null as the old object asks for a creation. The class and object names must be set by hand,
    // as there is no stored object to take them from.
    PAnswer* a = Change(nullptr, n);
    PTxHostNet* stored = static_cast<PTxHostNet*>(ObjectOf(a));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->m_match.m_addr[0], 192);
    EXPECT_EQ(stored->m_match.m_addr[2], 1);
    EXPECT_EQ(stored->m_mask.m_addr[2], 255);
    EXPECT_EQ(stored->m_mask.m_addr[3], 0);
    EXPECT_EQ(stored->m_hostBasic.m_warning, 1);
    delete a;
    // Mask first, then the network address.
    EXPECT_EQ(store_.Texts(1, "HOSTNET", "lan", "INMASKMATCH"), Strings{"4294967040:3232235776"});
    // The audit mode was never set here. The default 2 is sent as RAUDIT=FAILURE and comes back
    // from the store as 2.
    EXPECT_EQ(store_.Texts(1, "HOSTNET", "lan", "RAUDIT"), Strings{"2"});
    EXPECT_EQ(store_.Texts(1, "HOSTNET", "lan", "WARNING"), Strings{"1"});

    // A second creation of the same network: the agent's refusal.
    PTxHostNet* again = new PTxHostNet;
    again->m_className = "HOSTNET";
    again->m_objectName = "lan";
    ExpectAnswer(Change(nullptr, again), 0, FakeStore::kExists);
}

TEST_F(Hosts, MembersAreAddedAndRemovedOnTheGroupObject) {
    store_.Put(1, FakeEntry{"GHOST", true, "g1", {}});
    store_.Put(1, FakeEntry{"HOST", true, "h1", {}});
    store_.Put(1, FakeEntry{"HOST", true, "h2", {}});
    // One command object serves several calls: only the member is changed between them, and the
    // class and group names stay in place.
    PCmdAddMember add;
    add.m_className = "GHOST";
    add.m_objectName = "g1";
    add.m_member = "h1";
    ExpectAnswer(add.Execute(), 1, 0);
    add.m_member = "h2";
    ExpectAnswer(add.Execute(), 1, 0);
    EXPECT_EQ(store_.Texts(1, "GHOST", "g1", "MEMBERS"), (Strings{"h1", "h2"}));
    PCmdDeleteMember del;
    del.m_className = "GHOST";
    del.m_objectName = "g1";
    del.m_member = "h1";
    ExpectAnswer(del.Execute(), 1, 0);
    EXPECT_EQ(store_.Texts(1, "GHOST", "g1", "MEMBERS"), Strings{"h2"});
    std::vector<FakeCommand> s = Sent();
    ASSERT_EQ(s.size(), 3u);
    // All three commands address the group. The host objects are never named as a target, only as
    // the value of MEMBERS.
    for (const FakeCommand& c : s) {
        EXPECT_EQ(c.text, "chres GHOST g1");
        EXPECT_EQ(c.op, 4);
        EXPECT_EQ(c.cls, "GHOST");
    }
    EXPECT_EQ(CmdProps(s[2]), Strings{"MEMBERS=h1"});
    EXPECT_NE(s[0].props[0].op, s[2].props[0].op); // adding and removing forms

    // The agent refuses: its answer, the store unchanged.
    store_.Fail(FakeMatch{4, 1, "GHOST", "g1", "MEMBERS"}, 1, FakeStore::Status(10047, "h3"));
    add.m_member = "h3";
    ExpectAnswer(add.Execute(), 0, 10047);
    EXPECT_EQ(store_.Texts(1, "GHOST", "g1", "MEMBERS"), Strings{"h2"});
}

TEST_F(Hosts, MemberCommandsWithAnEmptyNameNeverReachTheAgent) {
    const char* names[][3] = {{"", "g1", "h1"},
                              {"GHOST", "", "h1"},
                              {"GHOST", "g1", ""},
                              {"GHOSTGHOSTGHOSTGHOST", "g1", "h1"}}; // longer than the class field
    // The reference keeps each row an array of three pointers: class, object, member.
    for (auto& n : names) {
        PCmdAddMember add;
        add.m_className = n[0];
        add.m_objectName = n[1];
        add.m_member = n[2];
        // No group g1 is in the store in this test, so the internal error has to come from the
        // command's own check and not from the agent.
        ExpectAnswer(add.Execute(), 0, E_INTERNAL);
        PCmdDeleteMember del;
        del.m_className = n[0];
        del.m_objectName = n[1];
        del.m_member = n[2];
        ExpectAnswer(del.Execute(), 0, E_INTERNAL);
    }
    EXPECT_TRUE(Sent().empty());
}
