// Hand-built wire bytes of every class whose layout the representative
// golden tests leave open. Each object holds a distinct value in every field,
// so two fields of one kind that changed places would show; the bytes are
// written item by item from the classes' field tables, then the object is
// written and compared, and the hand bytes are read back and written again.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catbytes.h"
#include "cattesthelp.h"

namespace {

// ---- Objects with a distinct value in every field -----------------------

void SetBasic(QvBasic& b) {
    b.m_comment = "cmt";
    // The times are 11 and 12 so that an exchange shows. The owner type goes out as 1; BasicV()
    // holds the matching bytes, and a value changed here has to change there too.
    b.m_createTime = 11;
    b.m_owner.m_type = PAccessor::ug_GROUP;
    b.m_owner.m_name = "own";
    b.m_updateTime = 12;
    b.m_updater = "upd";
}

PRegACL* NewRegEntry() {
    // A new entry per call, since the list or command it is handed to needs one of its own. As a
    // list element it is matched by RegEntryV(), as a command's m_entry by an identified object
    // with the same fields.
    PRegACL* e = new PRegACL;
    e->m_access = 0x81;
    e->m_accessor.m_type = PAccessor::ug_USER;
    e->m_accessor.m_name = "joe";
    return e;
}

PPgmACL* NewPgmEntry() {
    PPgmACL* e = new PPgmACL;
    e->m_access = 0x10;
    // Type 5 on the wire, unlike the 0 of the plain entry, so the two entry kinds differ in
    // accessor as well as in their extra field.
    e->m_accessor.m_type = PAccessor::ug_HOSTNET;
    e->m_accessor.m_name = "net";
    e->m_program = "/bin/ls";
    return e;
}

void SetDayTime(DayTimeRestrict& d) {
    // Three different numbers, because the block is three int32 items in a row and equal values
    // would hide an exchange.
    d.m_days = 0x7C;
    d.m_start = 480;
    d.m_end = 1020;
}

void SetCommon(QvCommon& c) {
    c.m_notification.m_notify = "root";
    c.m_notification.m_warning = 1;
    SetDayTime(c.m_aclList.m_dayTime);
    c.m_aclList.m_defAccess = 0x83;
    c.m_aclList.m_auditMode = 3;
    // One entry in each list, and of different classes, so that exchanging the two lists changes
    // the bytes although both counts are 1.
    c.m_aclList.m_acl.AddTail(NewRegEntry());
    c.m_aclList.m_pgmAcl.AddTail(NewPgmEntry());
}

void SetSec(QvSec& s) {
    s.m_label = "LBL";
    s.m_level = 7;
    // Two categories instead of one, so the order inside the list is checked too.
    s.m_categories.AddTail("C1");
    s.m_categories.AddTail("C2");
}

void SetNames(PTxObject& o) {
    o.m_className = "CLS";
    o.m_objectName = "obj";
}

void SetResource(PTxResource& r) {
    // Takes the base class, so classes derived from PTxResource use it for their common part and
    // then add their own fields. ResourceV() writes the same three blocks in the same order.
    SetNames(r);
    SetBasic(r.m_basic);
    SetCommon(r.m_common);
    SetSec(r.m_sec);
}

// The lists come in by reference because QvHostComm and QvHostBasic each have their own pair;
// HostRulesV() writes the bytes for both.
void SetHostRules(PTypedObjectList<PInetACLbyName>& byName, PTypedObjectList<PInetACLbyRange>& byRange) {
    PInetACLbyName* n = new PInetACLbyName;
    n->m_access = 1;
    n->m_service = "telnet";
    byName.AddTail(n);
    PInetACLbyRange* r = new PInetACLbyRange;
    r->m_access = 2;
    // The limits are neighbouring int16 items, so they have to differ.
    r->m_min = 10;
    r->m_max = 20;
    byRange.AddTail(r);
}

void SetHostComm(QvHostComm& h) {
    h.m_auditMode = 5;
    SetDayTime(h.m_dayTime);
    // Warning and untrust are neighbouring int8 items; 1 and 0 make an exchange visible.
    h.m_warning = 1;
    h.m_untrust = 0;
    h.m_members.AddTail("g1");
    h.m_members.AddTail("g2");
    SetHostRules(h.m_inetAclByName, h.m_inetAclByRange);
}

void SetHostBasic(QvHostBasic& h) {
    h.m_auditMode = 5;
    SetDayTime(h.m_dayTime);
    // Set to 0, neither the default of -1 nor the 1 used in SetHostComm().
    h.m_warning = 0;
    SetHostRules(h.m_inetAclByName, h.m_inetAclByRange);
}

void SetAnswer(PAnswer& a) {
    // A failed answer, the counterpart of answerOk(), whose three numbers are 1, 0, 0. One
    // parameter against two log lines tells the string lists apart.
    a.m_ok = 0;
    a.m_Win32errNum = 5;
    a.m_QVerrNum = 0xE003;
    a.m_errorParam.AddTail("p");
    a.m_logging.AddTail("l1");
    a.m_logging.AddTail("l2");
}

// ---- The same, item by item ---------------------------------------------

Wire& Accessor(Wire& w, int type, const std::string& name) {
    // anon() hands out the next free id, so the call must stand exactly where the accessor sits in
    // the stream. For type 1 and "own" as object 2 the bytes are 06 02, 01 01, 09 6F 77 6E 00, 07
    // 02.
    int id = w.anon();
    return w.i8(type).str(name).end(id);
}

Wire& BasicV(Wire& w) // comment, owner, creation time, update time, updater
{
    int id = w.anon();
    w.str("cmt");
    // A call of its own between comment and times: the owner is nested inside the block and takes
    // the id after the block's.
    Accessor(w, 1, "own");
    return w.i32(11).i32(12).str("upd").end(id);
}

Wire& RegEntryV(Wire& w) // as a list element: access, accessor
{
    // No class name here, unlike the same entry in a command's m_entry: the list's element type
    // already tells the reader what to create.
    int id = w.anon();
    w.i32(0x81);
    Accessor(w, 0, "joe");
    return w.end(id);
}

Wire& PgmEntryV(Wire& w) // access, accessor, program
{
    int id = w.anon();
    w.i32(0x10);
    Accessor(w, 5, "net");
    // The fields shared with the plain entry come first and the program last, as the derived class
    // adds it after its base.
    return w.str("/bin/ls").end(id);
}

Wire& DayTimeV(Wire& w) // days, start, end
{
    int id = w.anon();
    return w.i32(0x7C).i32(480).i32(1020).end(id);
}

Wire& CommonV(Wire& w) // notification, then the access-rule block
{
    int id = w.anon();
    int n = w.anon();
    w.str("root").i8(1).end(n);
    int a = w.anon();
    // DayTimeV() returns the same Wire, so the chain goes on inside the access-rule block once the
    // day/time object is closed. list(1) announces the one entry written next.
    DayTimeV(w).i32(0x83).i32(3).list(1);
    // The first list is complete after this entry, so the second count follows directly. A missing
    // or wrong count would make the reader take the following items for list elements.
    RegEntryV(w).list(1);
    PgmEntryV(w).end(a);
    return w.end(id);
}

Wire& SecV(Wire& w) // label, level, categories
{
    int id = w.anon();
    // The two categories make one item with a count of 2, not a list of objects: 0A 00 02, then
    // both texts, each ending in NUL.
    return w.str("LBL").i32(7).strList({"C1", "C2"}).end(id);
}

Wire& NamesV(Wire& w) {
    return w.str("CLS").str("obj");
}

Wire& ResourceV(Wire& w) {
    // Separate statements keep the order plain: names, basic, common, security. The blocks draw
    // their ids as they are written, so this order also decides the numbering.
    NamesV(w);
    BasicV(w);
    CommonV(w);
    return SecV(w);
}

Wire& HostRulesV(Wire& w) // rules by service name, then by port range
{
    // Each list has one rule. The first rule is closed before the second count is written, as
    // lists have no end item to part them.
    w.list(1);
    int n = w.anon();
    w.i32(1).str("telnet").end(n).list(1);
    int r = w.anon();
    return w.i32(2).i16(10).i16(20).end(r);
}

Wire& HostCommBody(Wire& w) // audit, day/time, warning, untrust, members, rules
{
    // Writes the fields without an enclosing object, since they occur in two settings: directly
    // inside an identified QvHostComm, and inside an anonymous block in PTxHost and PTxGHost,
    // where the caller adds anon() and end().
    w.i32(5);
    DayTimeV(w).i8(1).i8(0).strList({"g1", "g2"});
    return HostRulesV(w);
}

Wire& HostBasicBody(Wire& w) // audit, day/time, warning, rules
{
    // Same idea as HostCommBody(), for the block without untrust flag and members. The caller
    // again supplies the enclosing object where one is needed.
    w.i32(5);
    DayTimeV(w).i8(0);
    return HostRulesV(w);
}

Wire& AnswerV(Wire& w) // ok, system number, application number, parameters, log lines
{
    // Opens no object, because these are fields of the answer itself. A derived answer goes on
    // with its own items right behind them.
    return w.i32(0).i32(5).i32(0xE003).strList({"p"}).strList({"l1", "l2"});
}

// One case: how to build the object and which bytes it must give. The two halves are written
// independently, so a field added to a class has to be entered in both.
struct Layout {
    // Has to start with the class name; a remark may follow after a space. The test cuts the title
    // at the first space and compares the rest with the name the object travels under.
    const char* what;
    // Returns an object made with new, which the caller has to delete.
    std::function<PIdentifiedObject*()> make;
    // Runs after ident() has taken id 0, so the first object opened in here gets id 1.
    std::function<void(Wire&)> body; // everything between the class name and the end item
};

// T is named at each use because it cannot be deduced from a lambda passed as std::function. It
// lets a case fill its own class while the table stores one common signature.
template <class T> std::function<PIdentifiedObject*()> Make(std::function<void(T&)> fill) {
    // The filler is captured by value: the closure is called long after this function and its
    // parameter are gone.
    return [fill]() -> PIdentifiedObject* {
        T* o = new T;
        fill(*o);
        return o;
    };
}

const std::vector<Layout>& Layouts() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The objects themselves are made later, when the test calls make().
    static const std::vector<Layout> cases = {
        // Shared blocks on their own.
        {"QvBasic", Make<QvBasic>([](QvBasic& b) { SetBasic(b); }),
         [](Wire& w) { Accessor(w.str("cmt"), 1, "own").i32(11).i32(12).str("upd"); }},
        {"QvCommon", Make<QvCommon>([](QvCommon& c) { SetCommon(c); }),
         [](Wire& w) {
             // The items of CommonV() without the enclosing anonymous object, since QvCommon is
             // the identified object here. The notification therefore gets id 1, where inside a
             // resource it would be 4 or later.
             int n = w.anon();
             w.str("root").i8(1).end(n);
             int a = w.anon();
             DayTimeV(w).i32(0x83).i32(3).list(1);
             RegEntryV(w).list(1);
             PgmEntryV(w).end(a);
         }},
        {"QvSec", Make<QvSec>([](QvSec& s) { SetSec(s); }),
         [](Wire& w) { w.str("LBL").i32(7).strList({"C1", "C2"}); }},
        {"QvHostComm", Make<QvHostComm>([](QvHostComm& h) { SetHostComm(h); }),
         [](Wire& w) { HostCommBody(w); }},
        {"QvHostBasic", Make<QvHostBasic>([](QvHostBasic& h) { SetHostBasic(h); }),
         [](Wire& w) { HostBasicBody(w); }},

        // Access-list entries as identified objects.
        {"PAclBase", Make<PAclBase>([](PAclBase& e) { e.m_access = 0; }), [](Wire& w) { w.i32(0); }},
        {"PRegACL", Make<PRegACL>([](PRegACL& e) { e.m_access = 0x81; e.m_accessor.m_type = 3; e.m_accessor.m_name = "hg"; }),
         [](Wire& w) { w.i32(0x81); Accessor(w, 3, "hg"); }},
        {"PPgmACL", Make<PPgmACL>([](PPgmACL& e) { e.m_accessor.m_name = "x"; e.m_program = "/p"; }),
         [](Wire& w) { w.i32(0xFFFFFFFFu); Accessor(w, 6, "x").str("/p"); }},

        // Database objects.
        {"PTxResource", Make<PTxResource>([](PTxResource& r) { SetResource(r); }), [](Wire& w) { ResourceV(w); }},
        {"PTxUserDefined", Make<PTxUserDefined>([](PTxUserDefined& o) {
             // PTxUserDefined passes as a PTxResource, so the shared blocks are filled first and
             // its own list comes after them, in the object as on the wire.
             SetResource(o);
             o.m_members.AddTail("m1");
             o.m_members.AddTail("m2");
         }),
         [](Wire& w) { ResourceV(w).strList({"m1", "m2"}); }},
        {"PTxSuDo", Make<PTxSuDo>([](PTxSuDo& o) {
             SetResource(o);
             o.m_members.AddTail("m1");
         }),
         [](Wire& w) { ResourceV(w).strList({"m1"}); }},
        {"PTxTerminal", Make<PTxTerminal>([](PTxTerminal& o) {
             SetResource(o);
             o.m_members.AddTail("t1");
         }),
         [](Wire& w) { ResourceV(w).strList({"t1"}); }},
        {"PTxCategory", Make<PTxCategory>([](PTxCategory& o) {
             SetNames(o);
             SetBasic(o.m_basic);
         }),
         [](Wire& w) { BasicV(NamesV(w)); }},
        {"PTxTCP", Make<PTxTCP>([](PTxTCP& o) {
             SetNames(o);
             SetBasic(o.m_basic);
             // Names, basic and common block, but no security block. The nested calls on the byte
             // side run from the inside out: NamesV, then BasicV, then CommonV.
             SetCommon(o.m_common);
         }),
         [](Wire& w) { CommonV(BasicV(NamesV(w))); }},
        {"PTxGSuDo", Make<PTxGSuDo>([](PTxGSuDo& o) {
             SetNames(o);
             SetBasic(o.m_basic);
             // Default access and audit mode are neighbouring int32 items, hence 1 and 2. This
             // class keeps them, its members and its rules directly, without a common block.
             o.m_defAccess = 1;
             o.m_auditMode = 2;
             o.m_members.AddTail("a");
             o.m_acl.AddTail(NewRegEntry());
         }),
         [](Wire& w) { BasicV(NamesV(w)).i32(1).i32(2).strList({"a"}).list(1); RegEntryV(w); }},
        {"PTxUacc", Make<PTxUacc>([](PTxUacc& o) {
             SetNames(o);
             SetBasic(o.m_basic);
             // Four int32 items in a row are numbered 1 to 4 by their place, so two exchanged
             // fields show up directly in the failing bytes.
             o.m_defAccess = 1;
             o.m_defaccs = 2;
             o.m_allowaccs = 3;
             o.m_auditMode = 4;
             o.m_acl.AddTail(NewRegEntry());
         }),
         [](Wire& w) { BasicV(NamesV(w)).i32(1).i32(2).i32(3).i32(4).list(1); RegEntryV(w); }},
        {"PTxUser", Make<PTxUser>([](PTxUser& u) {
             SetNames(u);
             SetBasic(u.m_basic);
             u.m_fullName = "Full";
             // The connection record travels as an anonymous list element, and it is full here;
             // the group case below leaves most of it at its defaults.
             PConnectionProps* c = new PConnectionProps;
             c->m_name = "staff";
             c->m_auName = "au";
             c->m_info = 7;
             c->m_mode = 0x11;
             c->m_tag = UgQVOnly;
             u.m_groups.AddTail(c);
             u.m_gecos = "gecos";
             u.m_uid = 501;
             u.m_untouchable = 1;
             u.m_home = "/home/joe";
             u.m_shell = "/bin/sh";
             u.m_pgrp = "users";
             u.m_password = "secret";
             u.m_tag = UgBoth;
             u.m_auditMode = 0x41;
             u.m_notify = "ops";
             u.m_userMode = 6;
             SetDayTime(u.m_dayTime);
             // The numbers from here to the expiry date rise from 21 to 29 in wire order, with the
             // two texts in between, so a wrong value in the bytes names the field it came from.
             u.m_maxLogins = 21;
             u.m_graceLogin = 22;
             u.m_passwdLastChange = 23;
             // A negative value checks the sign: -24 travels as FF FF FF E8.
             u.m_passwdInterval = -24;
             u.m_reserved = 25;
             u.m_lastAccTerm = "tty1";
             u.m_lastAccTime = 26;
             u.m_suspendDate = 27;
             u.m_suspendWho = "boss";
             u.m_resumeDate = 28;
             u.m_expireDate = 29;
             SetSec(u.m_sec);
             u.m_location = "loc";
             u.m_phone = "123";
             u.m_orgUnit = "ou";
             u.m_organization = "org";
             u.m_country = "DE";
         }),
         [](Wire& w) {
             BasicV(NamesV(w)).str("Full").list(1);
             int c = w.anon();
             w.str("staff").str("au").i32(7).i32(0x11).i8(1).end(c);
             w.str("gecos").i32(501).i8(1).str("/home/joe").str("/bin/sh").str("users").str("secret").i8(2);
             w.i32(0x41).str("ops").i32(6);
             // After the day/time object come five numbers, then terminal, last access time,
             // suspension date and the suspending user. Resume and expiry date close the run
             // before the security block.
             DayTimeV(w).i32(21).i32(22).i32(23).i32(-24).i32(25).str("tty1").i32(26).i32(27).str("boss");
             w.i32(28).i32(29);
             SecV(w).str("loc").str("123").str("ou").str("org").str("DE");
         }},
        {"PTxGroup", Make<PTxGroup>([](PTxGroup& g) {
             SetNames(g);
             SetBasic(g.m_basic);
             g.m_fullName = "Staff";
             g.m_supGroup = "top";
             g.m_gid = 50;
             g.m_untouchable = 1;
             // Travels as 0, a value to be told apart from the default of 3 in an unset tag.
             g.m_tag = UgUnixOnly;
             PConnectionProps* c = new PConnectionProps;
             c->m_name = "joe";
             c->m_tag = UgBoth;
             g.m_users.AddTail(c);
             g.m_reservedList.AddTail("r");
         }),
         [](Wire& w) {
             BasicV(NamesV(w)).str("Staff").str("top").i32(50).i8(1).i8(0).list(1);
             int c = w.anon();
             // Just name and tag were set in this record, so the second name is empty and the two
             // numbers are FFFFFFFF. The reserved string list follows after the record is closed.
             w.str("joe").str("").ones32(2).i8(2).end(c).strList({"r"});
         }},
        {"PTxFile", Make<PTxFile>([](PTxFile& f) {
             SetResource(f);
             f.m_mode = 0x9ED;  // set-user-id and 0755
             f.m_mtime = 100;
             f.m_size = 200;
             f.m_owner = "fown";
             f.m_group = "fgrp";
             f.m_atime = 101;
             f.m_ctime = 102;
             f.m_dev = 5;
             f.m_ino = 6;
             f.m_isDir = 0;
             f.m_linkName = "/target";
         }),
         [](Wire& w) {
             // The mode is an int16, 09 ED. Times, size, device and inode are int32, and owner and
             // group stand between size and access time, not next to the names at the top.
             ResourceV(w).i16(0x9ED).i32(100).i32(200).str("fown").str("fgrp").i32(101).i32(102).i32(5).i32(6);
             w.i8(0).str("/target");
         }},
        {"PTxProgram", Make<PTxProgram>([](PTxProgram& p) {
             SetResource(p);
             p.m_untrust = 1;
         }),
         [](Wire& w) { ResourceV(w).i8(1); }},
        {"PTxSecFile", Make<PTxSecFile>([](PTxSecFile& p) {
             SetNames(p);
             SetBasic(p.m_basic);
             // 0 differs from the default of -1, so the item proves that the field is written and
             // not a leftover default. This class has the basic block alone, without common and
             // security.
             p.m_untrust = 0;
         }),
         [](Wire& w) { BasicV(NamesV(w)).i8(0); }},
        {"PTxGTerminal", Make<PTxGTerminal>([](PTxGTerminal& t) {
             SetNames(t);
             SetBasic(t.m_basic);
             t.m_defAccess = 0x83;
             t.m_auditMode = 9;
             t.m_members.AddTail("tty1");
             t.m_acl.AddTail(NewRegEntry());
         }),
         [](Wire& w) { BasicV(NamesV(w)).i32(0x83).i32(9).strList({"tty1"}).list(1); RegEntryV(w); }},
        {"PTxGHost", Make<PTxGHost>([](PTxGHost& h) {
             SetNames(h);
             SetBasic(h.m_basic);
             SetHostComm(h.m_hostComm);
         }),
         [](Wire& w) {
             BasicV(NamesV(w));
             // The host block is a member object, so it is wrapped in an anonymous object of its
             // own. Names, basic block and owner come first, which makes its id 3.
             int id = w.anon();
             HostCommBody(w).end(id);
         }},
        {"PTxHost", Make<PTxHost>([](PTxHost& h) {
             SetNames(h);
             SetBasic(h.m_basic);
             SetHostComm(h.m_hostComm);
         }),
         [](Wire& w) {
             BasicV(NamesV(w));
             int id = w.anon();
             HostCommBody(w).end(id);
         }},
        {"PTxHostNet", Make<PTxHostNet>([](PTxHostNet& n) {
             SetNames(n);
             SetBasic(n.m_basic);
             SetHostBasic(n.m_hostBasic);
             // Match and mask differ in their first byte alone, 10 against 255. That is enough to
             // show an exchange, since both travel as four int8 items.
             n.m_match.Set(0x0A000000u);  // 10.0.0.0
             n.m_mask.Set(0xFF000000u);
         }),
         [](Wire& w) {
             BasicV(NamesV(w));
             int id = w.anon();
             HostBasicBody(w).end(id);
             // Each address is closed before the next begins, so they sit side by side behind the
             // host block and take consecutive ids.
             int m = w.anon();
             w.i8(10).i8(0).i8(0).i8(0).end(m);
             int k = w.anon();
             w.i8(255).i8(0).i8(0).i8(0).end(k);
         }},
        {"PTxHostNp", Make<PTxHostNp>([](PTxHostNp& n) {
             SetNames(n);
             SetBasic(n.m_basic);
             SetHostBasic(n.m_hostBasic);
         }),
         [](Wire& w) {
             BasicV(NamesV(w));
             int id = w.anon();
             HostBasicBody(w).end(id);
         }},
        {"PTxSecLabel", Make<PTxSecLabel>([](PTxSecLabel& l) {
             SetNames(l);
             SetBasic(l.m_basic);
             l.m_secLevel = 3;
             l.m_categories.AddTail("C1");
             l.m_categories.AddTail("C2");
         }),
         [](Wire& w) { BasicV(NamesV(w)).i32(3).strList({"C1", "C2"}); }},

        // Requests.
        {"PCmdInitConnection", Make<PCmdInitConnection>([](PCmdInitConnection& c) { c.m_version = 7; }),
         [](Wire& w) { w.i32(7); }},
        {"PCmdListResources", Make<PCmdListResources>([](PCmdListResources& c) { c.m_className = "USER"; }),
         [](Wire& w) { w.str("USER"); }},
        {"PCmdDeleteResource", Make<PCmdDeleteResource>([](PCmdDeleteResource& c) {
             c.m_className = "USER";
             c.m_objectName = "joe";
         }),
         [](Wire& w) { w.str("USER").str("joe"); }},
        {"PCmdChangeResource", Make<PCmdChangeResource>([](PCmdChangeResource& c) {
             // Old and new object are of different classes, so an exchange shows in the class
             // names, and the reader has to create each from the name it finds.
             PTxCategory* o = new PTxCategory;
             o->m_className = "CATEGORY";
             o->m_objectName = "old";
             c.m_pOld = o;
             PTxSecFile* n = new PTxSecFile;
             n->m_className = "SECFILE";
             n->m_objectName = "new";
             c.m_pNew = n;
         }),
         [](Wire& w) {
             // Both objects share one id sequence with the command: old object 1, its basic block
             // 2 and accessor 3, new object 4. Their basic blocks are left at the defaults, hence
             // basic() and not BasicV().
             int o = w.ident("PTxCategory");
             w.str("CATEGORY").str("old").basic().end(o);
             int n = w.ident("PTxSecFile");
             w.str("SECFILE").str("new").basic().i8(-1).end(n);
         }},
        {"PCmdMapClass", Make<PCmdMapClass>([](PCmdMapClass& c) {
             c.m_mapName = "map";
             // Gives USER with -1 and FILE with -2: two entries to check the order within the
             // list, and negative values to check the sign.
             for (int i = 1; i <= 2; ++i) {
                 PClassMapEntry* e = new PClassMapEntry;
                 e->m_name = i == 1 ? "USER" : "FILE";
                 e->m_value = -i;
                 c.m_classMap.m_entries.AddTail(e);
             }
             c.m_classMap.m_mapValue = 9;
         }),
         [](Wire& w) {
             w.str("map");
             // The map is a member object and therefore anonymous, with its entries nested in it.
             // Its own value comes after the last entry, so it can be read just when the list is
             // complete.
             int m = w.anon();
             w.list(2);
             int e1 = w.anon();
             w.str("USER").i32(-1).end(e1);
             int e2 = w.anon();
             w.str("FILE").i32(-2).end(e2);
             w.i32(9).end(m);
         }},
        {"PCmdGroupChangeUser", Make<PCmdGroupChangeUser>([](PCmdGroupChangeUser& c) {
             c.m_group = "staff";
             c.m_user = "joe";
             c.m_mode = 0x13;
         }),
         [](Wire& w) { w.str("staff").str("joe").i32(0x13); }},
        {"PCmdGroupChangeUser (mode not set)", Make<PCmdGroupChangeUser>([](PCmdGroupChangeUser&) {}),
         [](Wire& w) { w.str("").str("").i32(0xFFFFFFFFu); }},
        {"PCmdGroupDeleteUser", Make<PCmdGroupDeleteUser>([](PCmdGroupDeleteUser& c) {
             c.m_group = "staff";
             c.m_user = "joe";
         }),
         [](Wire& w) { w.str("staff").str("joe"); }},
        {"PCmdFileDir", Make<PCmdFileDir>([](PCmdFileDir& c) { c.m_path = "/etc"; }),
         [](Wire& w) { w.str("/etc"); }},
        {"PCmdAddMember", Make<PCmdAddMember>([](PCmdAddMember& c) {
             c.m_className = "GHOST";
             c.m_objectName = "hg";
             c.m_member = "h1";
         }),
         [](Wire& w) { w.str("GHOST").str("hg").str("h1"); }},
        {"PCmdDeleteMember", Make<PCmdDeleteMember>([](PCmdDeleteMember& c) {
             c.m_className = "GTERMINAL";
             c.m_objectName = "tg";
             c.m_member = "tty1";
         }),
         [](Wire& w) { w.str("GTERMINAL").str("tg").str("tty1"); }},
        {"PCmdChangeInetACLbyName", Make<PCmdChangeInetACLbyName>([](PCmdChangeInetACLbyName& c) {
             c.m_className = "HOST";
             c.m_objectName = "h1";
             // Access is set together with the service name here; the delete case below leaves the
             // whole rule at its defaults, so both states of the embedded rule are covered.
             c.m_rule.m_access = 3;
             c.m_rule.m_service = "ftp";
         }),
         [](Wire& w) {
             w.str("HOST").str("h1");
             int r = w.anon();
             w.i32(3).str("ftp").end(r);
         }},
        {"PCmdDeleteInetACLbyName", Make<PCmdDeleteInetACLbyName>([](PCmdDeleteInetACLbyName&) {}),
         [](Wire& w) {
             w.str("").str("");
             int r = w.anon();
             w.i32(0xFFFFFFFFu).str("").end(r);
         }},
        {"PCmdDeleteInetACLbyRange", Make<PCmdDeleteInetACLbyRange>([](PCmdDeleteInetACLbyRange& c) {
             c.m_className = "HOSTNET";
             c.m_objectName = "n1";
             // Both limits need two bytes, 03 E8 and 07 D0, so the byte order of int16 is checked
             // as well. The access stays unset and travels as FFFFFFFF.
             c.m_rule.m_min = 1000;
             c.m_rule.m_max = 2000;
         }),
         [](Wire& w) {
             w.str("HOSTNET").str("n1");
             int r = w.anon();
             w.i32(0xFFFFFFFFu).i16(1000).i16(2000).end(r);
         }},
        {"PCmdDeleteACL (no entry)", Make<PCmdDeleteACL>([](PCmdDeleteACL&) {}),
         [](Wire& w) { w.str("").str("").null(); }},
        {"PCmdDeleteACL", Make<PCmdDeleteACL>([](PCmdDeleteACL& c) {
             c.m_className = "FILE";
             c.m_objectName = "/x";
             c.m_entry = NewRegEntry();
         }),
         [](Wire& w) {
             w.str("FILE").str("/x");
             // The entry is reached through a pointer, so its class name goes along, and the
             // fields behind it are those of RegEntryV(). Compare the case above, where a null
             // pointer gives 0E.
             int e = w.ident("PRegACL");
             w.i32(0x81);
             Accessor(w, 0, "joe").end(e);
         }},
        {"PCmdAddCategory", Make<PCmdAddCategory>([](PCmdAddCategory& c) {
             c.m_className = "USER";
             c.m_objectName = "joe";
             c.m_category = "C1";
         }),
         [](Wire& w) { w.str("USER").str("joe").str("C1"); }},
        {"PCmdDeleteCategory", Make<PCmdDeleteCategory>([](PCmdDeleteCategory& c) {
             c.m_className = "FILE";
             c.m_objectName = "/x";
             c.m_category = "C2";
         }),
         [](Wire& w) { w.str("FILE").str("/x").str("C2"); }},

        // Answers, each after the answer fields.
        {"PAnswer", Make<PAnswer>([](PAnswer& a) { SetAnswer(a); }), [](Wire& w) { AnswerV(w); }},
        {"PAnswerClassList", Make<PAnswerClassList>([](PAnswerClassList& a) {
             SetAnswer(a);
             for (int i = 0; i < 2; ++i) {
                 PClassInfo* c = new PClassInfo;
                 c->m_name = i == 0 ? "FILE" : "USER";
                 // 1 for the first class and 0 for the second, so a value attached to the wrong
                 // class would show.
                 c->m_defaultObject = i == 0 ? 1 : 0;
                 a.m_classes.AddTail(c);
             }
         }),
         [](Wire& w) {
             AnswerV(w).list(2);
             int c1 = w.anon();
             w.str("FILE").i32(1).end(c1);
             int c2 = w.anon();
             w.str("USER").i32(0).end(c2);
         }},
        {"PAnswerStringList", Make<PAnswerStringList>([](PAnswerStringList& a) {
             a.m_strings.AddTail("a");
             a.m_strings.AddTail("bc");
         }),
         [](Wire& w) { w.answerOk().strList({"a", "bc"}); }},
        {"PAnswerResource (no object)", Make<PAnswerResource>([](PAnswerResource&) {}),
         [](Wire& w) { w.answerOk().null(); }},
        {"PAnswerResource", Make<PAnswerResource>([](PAnswerResource& a) {
             PTxCategory* o = new PTxCategory;
             // Names are set but the basic block is not, which is why the expected bytes pair
             // NamesV() with the default basic().
             SetNames(*o);
             a.m_pObject = o;
         }),
         [](Wire& w) {
             w.answerOk();
             int o = w.ident("PTxCategory");
             NamesV(w).basic().end(o);
         }},
        {"PAnswerClassMap", Make<PAnswerClassMap>([](PAnswerClassMap& a) {
             PClassMapEntry* e = new PClassMapEntry;
             e->m_name = "HOST";
             e->m_value = 4;
             a.m_classMap.m_entries.AddTail(e);
             // Equal to the wire form of an unset number; the plain PClassMap case below uses 3 to
             // show that a set value travels too.
             a.m_classMap.m_mapValue = 0xFFFFFFFFu;
         }),
         [](Wire& w) {
             w.answerOk();
             int m = w.anon();
             w.list(1);
             int e = w.anon();
             w.str("HOST").i32(4).end(e).i32(0xFFFFFFFFu).end(m);
         }},
        {"PClassMap", Make<PClassMap>([](PClassMap& m) { m.m_mapValue = 3; }),
         [](Wire& w) { w.list(0).i32(3); }},
        {"PAnswerUserList", Make<PAnswerUserList>([](PAnswerUserList& a) {
             PUserInfo* u = new PUserInfo;
             u->m_name = "joe";
             u->m_uid = 501;
             u->m_tag = UgBoth;
             u->m_pgrp = "users";
             u->m_gecos = "Joe";
             u->m_home = "/home/joe";
             a.m_users.AddTail(u);
         }),
         [](Wire& w) {
             w.answerOk().list(1);
             int u = w.anon();
             // Primary group, gecos and home follow the tag as three strings in a row, all
             // different, so a changed order shows.
             w.str("joe").i32(501).i8(2).str("users").str("Joe").str("/home/joe").end(u);
         }},
        {"PAnswerConnectionProps", Make<PAnswerConnectionProps>([](PAnswerConnectionProps& a) {
             a.m_connection.m_name = "joe";
             a.m_connection.m_auName = "au";
             a.m_connection.m_info = 7;
             a.m_connection.m_mode = 0x13;
             a.m_connection.m_tag = UgBoth;
         }),
         [](Wire& w) {
             w.answerOk();
             // The connection is a member and not a list, so no count comes before it: the
             // anonymous object follows the answer fields directly. Its fields are those of the
             // records in a user's group list.
             int c = w.anon();
             w.str("joe").str("au").i32(7).i32(0x13).i8(2).end(c);
         }},
        {"PAnswerConnectionProps (default record)", Make<PAnswerConnectionProps>([](PAnswerConnectionProps&) {}),
         [](Wire& w) {
             w.answerOk();
             int c = w.anon();
             // Tag 3 is what an unset record sends; the values 0, 1 and 2 occur in the filled
             // cases.
             w.str("").str("").ones32(2).i8(3).end(c);
         }},
        {"PAnswerFileList", Make<PAnswerFileList>([](PAnswerFileList& a) {
             PFileInfo* f = new PFileInfo;
             f->m_name = "bin";
             // Octal, 41 ED in hex. This mode travels as an int32, 00 00 41 ED, while PTxFile
             // sends its mode as an int16.
             f->m_stMode = 040755;
             f->m_type = 1;
             a.m_files.AddTail(f);
         }),
         [](Wire& w) {
             w.answerOk().list(1);
             int f = w.anon();
             w.str("bin").i32(040755).i8(1).end(f);
         }},
        {"PAnswerListInetServices", Make<PAnswerListInetServices>([](PAnswerListInetServices& a) {
             for (const char* n : {"ftp", "telnet"}) {
                 PInetService* s = new PInetService;
                 s->m_name = n;
                 a.m_services.AddTail(s);
             }
         }),
         [](Wire& w) {
             w.answerOk().list(2);
             int s1 = w.anon();
             // An element with a single field is still a full object with start and end item; the
             // names are not packed into a string list.
             w.str("ftp").end(s1);
             int s2 = w.anon();
             w.str("telnet").end(s2);
         }},
        {"PAnswerAuditSet", Make<PAnswerAuditSet>([](PAnswerAuditSet& a) {
             a.m_dropped = 3;
             PAuditRecord* r = new PAuditRecord;
             r->m_time = 1000;
             // Negative, to check that the sign survives: FF FF FF FE on the wire.
             r->m_result = -2;
             r->m_access = 0x11;
             r->m_class = "FILE";
             r->m_object = "/x";
             r->m_user = "joe";
             r->m_terminal = "tty1";
             r->m_program = "/bin/cat";
             r->m_stage = 4;
             r->m_reason = 5;
             r->m_detail = "d";
             a.m_records.AddTail(r);
         }),
         [](Wire& w) {
             w.answerOk().i32(3).list(1);
             int r = w.anon();
             // Five strings in a row with five different texts: class, object, user, terminal,
             // program. Stage, reason and detail follow.
             w.i32(1000).i32(-2).i32(0x11).str("FILE").str("/x").str("joe").str("tty1").str("/bin/cat");
             w.i32(4).i32(5).str("d").end(r);
         }},
    };
    return cases;
}

} // namespace

TEST(CatalogueLayouts, EveryFieldInItsPlace) {
    for (const Layout& c : Layouts()) {
        // Adds the case's title to failure messages inside the loop, which would otherwise show
        // the same source position for every case.
        SCOPED_TRACE(c.what);
        std::unique_ptr<PIdentifiedObject> obj(c.make());
        // The name comes from the object's own type and goes into the expected header. A null
        // would make ident() build a string from it, so the check ends the test at this point,
        // along with the cases not yet run.
        const char* name = PTransportFactoryBase::ClassName(*obj);
        ASSERT_NE(name, nullptr);
        Wire w;
        int id = w.ident(name);
        c.body(w);
        w.end(id);
        // The case's title begins with the class name it must travel under.
        EXPECT_EQ(std::string(c.what).substr(0, std::string(c.what).find(' ')), name);
        // Checks the writer against the hand-made bytes. An order wrong in the writer and the
        // reader alike would survive a mere round trip but fails here.
        EXPECT_EQ(WriteIdent(obj.get()), w.b);

        // Starts at a value that fails the check below, so 0 has to come from the reader.
        size_t remaining = 1;
        // Reads the hand-made bytes and not the writer's output, so the reader is checked even
        // when the comparison above has failed.
        std::unique_ptr<PIdentifiedObject> back = ReadIdent(w.b, &remaining);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(remaining, 0u);
        EXPECT_EQ(back->GetFakeTypeInfo(), obj->GetFakeTypeInfo());
        // Catches fields mixed up by the reader alone: the values differ from field to field, so
        // one stored in the wrong place comes out in the wrong place when written again.
        EXPECT_EQ(WriteIdent(back.get()), w.b);
    }
}

// Classes that add nothing to their base travel as the base does, under
// their own class name.
TEST(CatalogueLayouts, ClassesWithoutOwnFields) {
    struct Case {
        const char* name;
        // Empty for a class that sends no fields at all.
        std::function<void(Wire&)> body;
    };
    // Every item is a default, since the objects come straight from the factory and nothing fills
    // them. The sequence is the one a default PTxResource gives.
    auto resource = [](Wire& w) { w.str("").str("").basic().common().sec(); };
    auto common = [](Wire& w) { w.str("").str("").basic().common(); };
    const Case cases[] = {
        {"PTxAdmin", resource},
        {"PTxSurrogate", resource},
        {"PTxProcess", resource},
        {"PTxConnect", resource},
        {"PTxUDP", common},
        {"PTxCategory", [](Wire& w) { w.str("").str("").basic(); }},
        {"PCmdListClasses", nullptr},
        {"PCmdLogout", nullptr},
        {"PCmdListUsers", nullptr},
        {"PCmdListGroups", nullptr},
        {"PCmdListInetServices", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made by class name, as for an object arriving in a stream, so this also checks that the
        // factory knows each name in the table.
        std::unique_ptr<PIdentifiedObject> obj(PTransportFactoryBase::Create(c.name));
        ASSERT_NE(obj, nullptr);
        Wire w;
        int id = w.ident(c.name);
        // A nullptr in the table becomes an empty std::function, and calling one throws
        // std::bad_function_call.
        if (c.body)
            c.body(w);
        w.end(id);
        // Without a body the object is just its header and end item: for PCmdLogout 05 00, the
        // name with its NUL, then 07 00.
        EXPECT_EQ(WriteIdent(obj.get()), w.b);
    }
}
