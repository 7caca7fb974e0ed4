// The property builders of the shared blocks and masks: what each adds to a
// change command, as the fake agent receives it (names, values, operators).
// Operators are the command builder's: a multi-valued UACC, RAUDIT or
// AUDIT_MODE goes with 0 first and 0xc after, DAYS with 0x40 then 0x4c.
#include "blockstest.h"
#include "cattxobject.h"

namespace {

// The tests share one pattern: NewChange makes a tree, a builder adds properties, and Sent returns
// what the agent received. A tree passed to Sent is not deleted by the test; one that never gets
// there is deleted by hand.
class Builders : public AgentTest {};

} // namespace

// Runs four mask builders over pairs of new and old masks. Wanted properties read as
// name=value@operator. Equal masks normally add nothing; the exception is the access builder,
// which sends NONE for 0 even when the old value is 0 too.
TEST_F(Builders, MaskBuilders) {
    enum Fn { DEF, ACC, AUD, ATTR };
    struct Case {
        Fn fn;
        // How the old mask counts differs by builder. Access and audit send the whole new mask
        // once it differs: audit 0x22 after 0x2 sends FAILURE again along with ALL. The attribute
        // builder sends differences: 0x05 after 0x04 sends just 1, and 0x20 after 0x1F clears 1,
        // 2, 4, 8 and 16, while 0x20 itself yields no row.
        unsigned long nw, old;
        const char* cls;
        // The class matters to the audit builder, which names its property AUDIT_MODE for USER and
        // RAUDIT for FILE. Of the nine bits in 0x1FF, seven have a name for USER and two add
        // nothing.
        Props want;
    } cases[] = {
        // Default access, token 145.
        {DEF, 0, 0, "FILE", {}},
        {DEF, 0, 5, "FILE", {"UACC=none@0x0"}},
        {DEF, 0x81, 0x81, "FILE", {}},
        {DEF, 0x81, 0, "FILE", {"UACC=READ@0x0", "UACC=EXEC@0xc"}},
        {DEF, 0xFFFFFFFFul, 0, "FILE", {}},
        {DEF, ~0ul, 0, "FILE", {}}, // all bits of a long are "not set" too
        {DEF, 0x40, 0, "FILE", {"UACC=reserved@0x0"}},
        {DEF,
         0x7FFFFFFF,
         0,
         "FILE",
         {"UACC=READ@0x0", "UACC=WRITE@0xc", "UACC=MODIFY@0xc", "UACC=CREATE@0xc", "UACC=ERASE@0xc",
          "UACC=FILESCAN@0xc", "UACC=reserved@0xc", "UACC=EXEC@0xc", "UACC=CHOWN@0xc", "UACC=CHGRP@0xc",
          "UACC=CHMOD@0xc", "UACC=UTIME@0xc", "UACC=SEC@0xc", "UACC=KILL@0xc", "UACC=JOIN@0xc",
          "UACC=RENAME@0xc", "UACC=PASSWORD@0xc", "UACC=PERMIT@0xc"}},
        {DEF, 0x40000, 0, "FILE", {}}, // bits above the 18 names are never sent
        // Access value, token 158.
        {ACC, 0, 0, "FILE", {"UACC=NONE@0x0"}},
        {ACC, 0, 7, "FILE", {"UACC=NONE@0x0"}},
        {ACC, 0x3, 0x3, "FILE", {}},
        {ACC, 0x3, 0, "FILE", {"UACC=READ@0x0", "UACC=WRITE@0xc"}},
        {ACC, 0xFFFFFFFFul, 0, "FILE", {}},
        // Audit mode, token 103 (RAUDIT, AUDIT_MODE for USER).
        {AUD, 0, 0, "FILE", {}},
        {AUD, 0, 3, "FILE", {"RAUDIT=NONE@0x0"}},
        {AUD, 3, 0, "FILE", {"RAUDIT=SUCCESS@0x0", "RAUDIT=FAILURE@0xc"}},
        {AUD, 0x22, 0x2, "FILE", {"RAUDIT=FAILURE@0x0", "RAUDIT=ALL@0xc"}},
        {AUD, 0xFFFFFFFFul, 0, "FILE", {}},
        {AUD,
         0x1FF,
         0,
         "USER",
         {"AUDIT_MODE=SUCCESS@0x0", "AUDIT_MODE=FAILURE@0xc", "AUDIT_MODE=LOGINSUCCESS@0xc",
          "AUDIT_MODE=LOGINFAIL@0xc", "AUDIT_MODE=TRACE@0xc", "AUDIT_MODE=ALL@0xc", "AUDIT_MODE=DEBUG@0xc"}},
        // User attribute bits: set rows have kind 12 (operator 0xc), clear rows 20 (0x14).
        {ATTR, 0x05, 0x04, "USER", {"OBJ_TYPE=1@0xc"}},
        {ATTR, 0, 0x10, "USER", {"OBJ_TYPE=16@0x14"}},
        {ATTR, 0xFFFFFFFFul, 0, "USER", {}},
        {ATTR, 0x0A, 0x0A, "USER", {}},
        {ATTR,
         0x1F,
         0,
         "USER",
         {"OBJ_TYPE=1@0xc", "OBJ_TYPE=2@0xc", "OBJ_TYPE=4@0xc", "OBJ_TYPE=8@0xc", "OBJ_TYPE=16@0xc"}},
        {ATTR,
         0x20,
         0x1F,
         "USER",
         {"OBJ_TYPE=1@0x14", "OBJ_TYPE=2@0x14", "OBJ_TYPE=4@0x14", "OBJ_TYPE=8@0x14", "OBJ_TYPE=16@0x14"}},
    };
    int i = 0;
    for (const Case& c : cases) {
        DovTree* t = NewChange(c.cls);
        int r = 0;
        switch (c.fn) {
        case DEF:
            r = BuildPropsDefAccess(c.nw, c.old, t);
            break;
        case ACC:
            r = BuildPropsAccess(c.nw, c.old, t);
            break;
        case AUD:
            r = BuildPropsAuditMode(c.nw, c.old, t);
            break;
        case ATTR:
            r = BuildPropsAuthAttribs(c.nw, c.old, t);
            break;
        }
        // A builder that finds nothing to send also returns 1; 0 is kept for a property that could
        // not be added.
        EXPECT_EQ(r, 1) << "case " << i;
        EXPECT_EQ(Sent(t), c.want) << "case " << i;
        ++i;
    }
}

TEST_F(Builders, AFullTreeStopsTheBuilderAndKeepsWhatWentIn) {
    // The second argument is the room for properties. Mask 0x3 needs two, so READ goes in, WRITE
    // does not fit and the builder returns 0. READ is not taken out again, so a caller that sees 0
    // holds a partly filled tree.
    DovTree* t = NewChange("FILE", 1);
    EXPECT_EQ(BuildPropsDefAccess(0x3, 0, t), 0);
    EXPECT_EQ(t->GetPropCount(), 1);
    EXPECT_EQ(Sent(t), (Props{"UACC=READ@0x0"}));

    t = NewChange("FILE", 0);
    // With no room at all, a call fails only if it has something to add, so these inputs each need
    // at least one property: NONE, NONE, a set bit and the weekdays.
    EXPECT_EQ(BuildPropsAccess(0, 0, t), 0);
    EXPECT_EQ(BuildPropsAuditMode(0, 1, t), 0);
    EXPECT_EQ(BuildPropsAuthAttribs(1, 0, t), 0);
    DayTimeRestrict d;
    d.m_days = 0x7C;
    EXPECT_EQ(d.BuildProps(nullptr, t), 0);
    delete t;
}

// A day mask has Sunday at 0x02 up to Saturday at 0x80, so 0x44 is Monday and Friday. Exactly 0x7C
// is sent as weekdays and exactly 0xFE as anyday. 0xFF is neither, so its days are named one by
// one and its lowest bit adds nothing. 0xFFFFFFFF means not set, and a mask of 0 sends nothing
// even after other days.
TEST_F(Builders, DayAndTimeRestriction) {
    struct Case {
        uint32_t days;
        // Minutes since midnight, with -1 for not set: 480 is 8 * 60 and goes out as 0800, 75 as
        // 0115, and 1439 is the last minute, 2359.
        int32_t start, end;
        // Without an old restriction the builder gets null, as for a new object. The old values in
        // such rows are then not used.
        bool hasOld;
        uint32_t oDays;
        int32_t oStart, oEnd;
        Props want;
    } cases[] = {
        {0x7C, 480, 1080, true, 0xFE, 0, 1439, {"DAYS=weekdays@0x40", "TIMES=0800:1800@0x40"}},
        {0x7C, 480, 1200, true, 0x7C, 480, 1080, {"TIMES=0800:2000@0x40"}},
        {0xFFFFFFFF,
         60,
         120,
         true,
         0x44,
         0,
         1439,
         {"DAYS=mon@0x40", "DAYS=fri@0x4c", "TIMES=0100:0200@0x40"}},
        {0, -1, -1, true, 0x7C, -1, -1, {}},
        {0xFE, -1, -1, false, 0, 0, 0, {"DAYS=anyday@0x40"}},
        {0xFF,
         -1,
         -1,
         false,
         0,
         0,
         0,
         {"DAYS=sun@0x40", "DAYS=mon@0x4c", "DAYS=tue@0x4c", "DAYS=wed@0x4c", "DAYS=thu@0x4c",
          "DAYS=fri@0x4c", "DAYS=sat@0x4c"}},
        {0xFFFFFFFF, -1, -1, false, 0, 0, 0, {}},
        // An unset start or end takes the old one, else the whole day.
        {0xFFFFFFFF, -1, 600, false, 0, 0, 0, {"TIMES=0000:1000@0x40"}},
        {0xFFFFFFFF, 75, -1, false, 0, 0, 0, {"TIMES=0115:2359@0x40"}},
        {0xFFFFFFFF, -1, 600, true, 0xFFFFFFFF, 90, 500, {"TIMES=0130:1000@0x40"}},
        {0xFFFFFFFF, -1, -1, true, 0xFFFFFFFF, 90, 500, {"TIMES=0130:0820@0x40"}},
        {0x7C, 480, 1080, true, 0x7C, 480, 1080, {}},
    };
    int i = 0;
    for (const Case& c : cases) {
        // Fresh objects for each row, because BuildProps can write into the restriction it is
        // called on, as the check after the loop shows.
        DayTimeRestrict nw, old;
        nw.m_days = c.days;
        nw.m_start = c.start;
        nw.m_end = c.end;
        old.m_days = c.oDays;
        old.m_start = c.oStart;
        old.m_end = c.oEnd;
        DovTree* t = NewChange("TERMINAL");
        EXPECT_EQ(nw.BuildProps(c.hasOld ? &old : nullptr, t), 1) << "case " << i;
        EXPECT_EQ(Sent(t), c.want) << "case " << i;
        ++i;
    }
    // The new restriction keeps the old days it was given.
    DayTimeRestrict nw, old;
    old.m_days = 0x44;
    DovTree* t = NewChange("TERMINAL");
    nw.BuildProps(&old, t);
    // This tree is never sent, so the test has to free it.
    delete t;
    EXPECT_EQ(nw.m_days, 0x44u);
}

TEST_F(Builders, BasicBlock) {
    QvBasic nw, old;
    // Comment changed to empty: the clearing row with an empty value.
    old.m_comment = "x";
    DovTree* t = NewChange("FILE");
    EXPECT_EQ(nw.BuildProps(&old, t), 1);
    EXPECT_EQ(Sent(t), (Props{"COMMENT=@0x0"}));

    // Owner equal in type and name, an owner without a name, an owner not set.
    QvBasic a, b;
    a.m_owner.m_type = b.m_owner.m_type = PAccessor::ug_GROUP;
    a.m_owner.m_name = b.m_owner.m_name = "staff";
    a.m_comment = b.m_comment = "same";
    // Set on one side only, so these fields differ from those of b, and the empty result below
    // shows that a difference in them is ignored.
    a.m_createTime = 1;
    a.m_updateTime = 2;
    a.m_updater = "someone";
    t = NewChange("FILE");
    EXPECT_EQ(a.BuildProps(&b, t), 1);
    EXPECT_EQ(Sent(t), Props{}); // times and updater are never sent
    a.m_owner.m_name = "";
    t = NewChange("FILE");
    EXPECT_EQ(a.BuildProps(&b, t), 1);
    EXPECT_EQ(Sent(t), Props{});
    a.m_owner.m_name = "wheel";
    // The name now differs from the old one, but without a type the owner counts as not set and is
    // left out.
    a.m_owner.m_type = PAccessor::ug_NOTSET;
    t = NewChange("FILE");
    EXPECT_EQ(a.BuildProps(&b, t), 1);
    EXPECT_EQ(Sent(t), Props{});

    // Same name, other type: the owner is sent; creation sends what is set.
    a.m_owner.m_type = PAccessor::ug_USER;
    a.m_owner.m_name = "staff";
    a.m_comment = "new text";
    t = NewChange("FILE");
    EXPECT_EQ(a.BuildProps(&b, t), 1);
    // The property carries the name alone. The change from group to user triggers the row, yet its
    // text is the same as for a group named staff.
    EXPECT_EQ(Sent(t), (Props{"COMMENT=new text@0x0", "OWNER=staff@0x0"}));
    t = NewChange("FILE");
    EXPECT_EQ(a.BuildProps(nullptr, t), 1);
    EXPECT_EQ(Sent(t), (Props{"COMMENT=new text@0x0", "OWNER=staff@0x0"}));
    QvBasic empty;
    t = NewChange("FILE");
    EXPECT_EQ(empty.BuildProps(nullptr, t), 1);
    EXPECT_EQ(Sent(t), Props{});
}

// Each accessor type maps to one of two property names: users go as USER, while groups, hosts and
// host networks all go as GROUP. An accessor needs both a type and a name; if either is lacking,
// nothing is added and the call still returns 1.
TEST_F(Builders, AccessorsOfAuthorisations) {
    struct Case {
        uint8_t type;
        const char* name;
        Props want;
    } cases[] = {
        {PAccessor::ug_USER, "joe", {"USER=joe@0x0"}},
        {PAccessor::ug_GROUP, "staff", {"GROUP=staff@0x0"}},
        {PAccessor::ug_HOST, "h1", {"GROUP=h1@0x0"}},
        {PAccessor::ug_HOSTNET, "n1", {"GROUP=n1@0x0"}},
        {PAccessor::ug_NOTSET, "joe", {}},
        {PAccessor::ug_USER, "", {}},
    };
    for (const Case& c : cases) {
        PAccessor a;
        a.m_type = c.type;
        a.m_name = c.name;
        DovTree* t = NewChange("FILE");
        EXPECT_EQ(a.BuildAuthProps(nullptr, t), 1);
        EXPECT_EQ(Sent(t), c.want) << c.name;
    }
    PAccessor a, b;
    a.m_type = b.m_type = PAccessor::ug_USER;
    a.m_name = b.m_name = "joe";
    DovTree* t = NewChange("FILE");
    EXPECT_EQ(a.BuildAuthProps(&b, t), 1);
    EXPECT_EQ(Sent(t), Props{});
}

// Level -1 means not set, while 0 is a real level and is sent as SECLEVEL=0. Going from 10 to -1
// sends an empty value to clear the old one; -1 without an old block sends nothing. The label
// follows the same pattern, with the empty string as its unset value, and comes before the level.
TEST_F(Builders, SecurityBlock) {
    struct Case {
        const char* label;
        int32_t level;
        bool hasOld;
        const char* oLabel;
        int32_t oLevel;
        Props want;
    } cases[] = {
        {"", -1, true, "", 10, {"SECLEVEL=@0x0"}},
        {"", 0, true, "", -1, {"SECLEVEL=0@0x0"}},
        {"", 200, false, "", 0, {"SECLEVEL=200@0x0"}},
        {"", -1, false, "", 0, {}},
        {"", 5, true, "TOP", 5, {"SECLABEL=@0x0"}},
        {"TOP", -1, false, "", 0, {"SECLABEL=TOP@0x0"}},
        {"TOP", 3, true, "LOW", 4, {"SECLABEL=TOP@0x0", "SECLEVEL=3@0x0"}},
    };
    int i = 0;
    for (const Case& c : cases) {
        QvSec nw, old;
        nw.m_label = c.label;
        nw.m_level = c.level;
        old.m_label = c.oLabel;
        old.m_level = c.oLevel;
        // Added in each row, though no row expects a property for it.
        nw.m_categories.AddTail("never sent");
        DovTree* t = NewChange("FILE");
        EXPECT_EQ(nw.BuildProps(c.hasOld ? &old : nullptr, t), 1);
        EXPECT_EQ(Sent(t), c.want) << "case " << i;
        ++i;
    }
}

// The warning flag is a property without a value, and the operator carries its meaning: 1 goes
// with 0xc, while 0 and 2 go with 0x14. A change from 1 to -1 also uses 0x14 but carries -1 as a
// value. An unchanged flag is left out, as the two NOTIFY rows show.
TEST_F(Builders, Notification) {
    struct Case {
        const char* notify;
        int8_t warning;
        bool hasOld;
        const char* oNotify;
        int8_t oWarning;
        Props want;
    } cases[] = {
        {"", -1, true, "", 1, {"WARNING=-1@0x14"}},
        {"", 1, false, "", 0, {"WARNING@0xc"}},
        {"", 0, true, "", 1, {"WARNING@0x14"}},
        {"", 2, true, "", 1, {"WARNING@0x14"}},
        {"", -1, false, "", 0, {}},
        {"ops@host", 1, true, "", 1, {"NOTIFY=ops@host@0x0"}},
        {"", 1, true, "ops@host", 1, {"NOTIFY=@0x0"}},
    };
    int i = 0;
    for (const Case& c : cases) {
        PNotification nw, old;
        nw.m_notify = c.notify;
        nw.m_warning = c.warning;
        old.m_notify = c.oNotify;
        old.m_warning = c.oWarning;
        DovTree* t = NewChange("FILE");
        EXPECT_EQ(nw.BuildProps(c.hasOld ? &old : nullptr, t), 1);
        EXPECT_EQ(Sent(t), c.want) << "case " << i;
        ++i;
    }
}

TEST_F(Builders, AccessRuleAndCommonBlocks) {
    // Creation: audit mode 0 sends NONE, the default audit mode 2 FAILURE.
    PAclList created;
    // In MaskBuilders an audit mode of 0 against 0 sends nothing. With no old block to compare
    // with, the same 0 must still reach the agent as NONE.
    created.m_auditMode = 0;
    DovTree* t = NewChange("FILE");
    EXPECT_EQ(created.BuildProps(nullptr, t), 1);
    EXPECT_EQ(Sent(t), (Props{"RAUDIT=NONE@0x0"}));
    PAclList dflt;
    t = NewChange("FILE");
    EXPECT_EQ(dflt.BuildProps(nullptr, t), 1);
    EXPECT_EQ(Sent(t), (Props{"RAUDIT=FAILURE@0x0"}));

    // Default access travels as access values against 0: a new 0 sends NONE,
    // a set value all its rights; not set after set sends nothing.
    PAclList nw, old;
    nw.m_defAccess = 0;
    old.m_defAccess = 0x81;
    t = NewChange("FILE");
    EXPECT_EQ(nw.BuildProps(&old, t), 1);
    // NONE in capitals is the form of the access builder; the default-access builder writes none
    // in small letters. Both blocks keep the same default audit mode, so no RAUDIT row appears.
    EXPECT_EQ(Sent(t), (Props{"UACC=NONE@0x0"}));
    nw.m_defAccess = 0x81;
    old.m_defAccess = 0x1;
    t = NewChange("FILE");
    EXPECT_EQ(nw.BuildProps(&old, t), 1);
    // READ was already granted by the old 0x1 but is sent again, because the first value goes with
    // operator 0 and the list is built anew from there.
    EXPECT_EQ(Sent(t), (Props{"UACC=READ@0x0", "UACC=EXEC@0xc"}));
    nw.m_defAccess = 0xFFFFFFFF;
    t = NewChange("FILE");
    EXPECT_EQ(nw.BuildProps(&old, t), 1);
    EXPECT_EQ(Sent(t), Props{});

    // The common block: audit, access, days, times, then the notification;
    // the access lists are never sent.
    QvCommon c;
    c.m_aclList.m_auditMode = 3;
    c.m_aclList.m_defAccess = 0x2;
    c.m_aclList.m_dayTime.m_days = 0x7C;
    c.m_aclList.m_dayTime.m_start = 480;
    // 1020 is 17 * 60, sent as 1700.
    c.m_aclList.m_dayTime.m_end = 1020;
    PRegACL* e = new PRegACL;
    e->m_access = 1;
    e->m_accessor.m_type = PAccessor::ug_USER;
    e->m_accessor.m_name = "joe";
    c.m_aclList.m_acl.AddTail(e);
    c.m_notification.m_notify = "ops";
    c.m_notification.m_warning = 1;
    t = NewChange("FILE");
    EXPECT_EQ(c.BuildProps(nullptr, t), 1);
    EXPECT_EQ(Sent(t),
              (Props{"RAUDIT=SUCCESS@0x0", "RAUDIT=FAILURE@0xc", "UACC=WRITE@0x0", "DAYS=weekdays@0x40",
                     "TIMES=0800:1700@0x40", "NOTIFY=ops@0x0", "WARNING@0xc"}));
    QvCommon same;
    t = NewChange("FILE");
    // New and old are one and the same object here, so whatever its defaults are, nothing differs
    // and nothing is sent.
    EXPECT_EQ(same.BuildProps(&same, t), 1);
    EXPECT_EQ(Sent(t), Props{});

    // A failure in the access-rule block stops before the notification.
    t = NewChange("FILE", 1);
    // Audit mode 3 needs two properties and the tree has room for one: SUCCESS goes in, FAILURE
    // does not, and the 0 from the inner block comes back through QvCommon.
    EXPECT_EQ(c.BuildProps(nullptr, t), 0);
    EXPECT_EQ(Sent(t), (Props{"RAUDIT=SUCCESS@0x0"}));
}
