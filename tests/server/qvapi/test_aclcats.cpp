// Access-list entries ("auth", "auth-") and categories (CATEGORY on a change)
// against the fake agent's object store: the exact command and the store
// after it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "AssertCatch.h"
#include "ImplRegacl.h"
#include "catsettings.h"
#include "exectest.h"
#include "fakestore.h"

using exectest::Texts;

namespace {

// Runs on top of the logged-in session and puts an object store behind the fake agent, so a
// command that is sent also changes state the tests can read back. Each test starts with one FILE
// object and one USER object that have no properties yet. Plain access entries are read back from
// ACL and entries bound to a program from PACL, each as one text with colons, such as "USER:ann:1"
// or "GROUP:staff:/bin/vi:3".
class StoreSession : public exectest::Session {
protected:
    // The base SetUp has to be called by hand because this override hides it; without it there is
    // no login and commands are answered with 10071, as the last step of
    // CategoryRequestsValidateAndPassRefusalsOn shows.
    void SetUp() override {
        exectest::Session::SetUp();
        agent_.SetStore(&store_);
        store_.Put(1, FakeEntry{"FILE", true, "/etc/motd", {}});
        store_.Put(1, FakeEntry{"USER", true, "ann", {}});
    }
    std::vector<std::string> Acl() { return store_.Texts(1, "FILE", "/etc/motd", "ACL"); }
    std::vector<std::string> Pacl() { return store_.Texts(1, "FILE", "/etc/motd", "PACL"); }
    FakeStore store_;
};

// The entry is allocated for a command to take over: callers put it in m_entry and do not delete
// it. A test that needs the same entry for two commands must pass clones.
PRegACL* Entry(unsigned char type, const char* name, uint32_t access) {
    PRegACL* e = new PRegACL;
    e->m_accessor.m_type = type;
    e->m_accessor.m_name = name;
    e->m_access = access;
    return e;
}

// Ownership is the same as for Entry. The result goes through the same PRegACL pointer, so the
// command itself has to find out that it was given a program entry.
PPgmACL* PgmEntry(unsigned char type, const char* name, uint32_t access, const char* program) {
    PPgmACL* e = new PPgmACL;
    e->m_accessor.m_type = type;
    e->m_accessor.m_name = name;
    e->m_access = access;
    e->m_program = program;
    return e;
}

// The command lives only for this call, while the returned answer outlives it and belongs to the
// caller. A null entry is allowed and reaches Execute as it is.
template <class Cmd> PAnswer* RunAcl(const char* cls, const char* obj, PRegACL* entry) {
    Cmd c;
    c.m_className = cls;
    c.m_objectName = obj;
    c.m_entry = entry;
    return c.Execute();
}

} // namespace

// The mask travels as one UACC value per right, in the rights table's order
// (not bit order); 0 is the single value NONE; bits outside the table are
// never sent.
TEST_F(StoreSession, ChangeAclSendsTheRightsOfTheMaskInTableOrder) {
    // Each text is what follows the accessor property: the first right goes out with op 0 and
    // later ones with op 12. For 0x91, which is 0x80 + 0x10 + 0x1, EXECUTE (0x80) comes before
    // DELETE (0x10), so sending in bit order would fail. The row with only unknown bits expects no
    // UACC property at all, unlike mask 0, which sends NONE.
    struct Case {
        uint32_t mask;
        std::string props;
    } cases[] = {
        {0x0, " UACC=NONE/0"},
        {0x91, " UACC=READ/0 UACC=EXECUTE/12 UACC=DELETE/12"},
        {0x1, " UACC=READ/0"},
        {0x2, " UACC=WRITE/0"},
        {0x80, " UACC=EXECUTE/0"},
        {0x4, " UACC=MODIFY/0"},
        {0x100, " UACC=CHOWN/0"},
        {0x400, " UACC=CHMOD/0"},
        {0x8000, " UACC=RENAME/0"},
        {0x10, " UACC=DELETE/0"},
        {0x800, " UACC=UTIME/0"},
        {0x1000, " UACC=SEC/0"},
        {0x8, " UACC=CREATE/0"},
        {0x4000, " UACC=JOIN/0"},
        {0x10000, " UACC=PASSWORD/0"},
        {0x200, " UACC=CHGRP/0"},
        {0x20 | 0x40 | 0x2000 | 0x20000 | 0x80000000u, ""},
        {0x1FFFF, " UACC=READ/0 UACC=WRITE/12 UACC=EXECUTE/12 UACC=MODIFY/12 UACC=CHOWN/12 UACC=CHMOD/12"
                  " UACC=RENAME/12 UACC=DELETE/12 UACC=UTIME/12 UACC=SEC/12 UACC=CREATE/12 UACC=JOIN/12"
                  " UACC=PASSWORD/12 UACC=CHGRP/12"},
    };
    // Every row writes the entry of the same user, so one entry is left at the end. The last mask
    // is 0x1FFFF = 131071; the table lacks 0x20, 0x40 and 0x2000, together 8288, which leaves the
    // 122783 expected after the loop.
    for (const Case& c : cases) {
        size_t before = agent_.Commands().size();
        PAnswer* a = RunAcl<PCmdChangeACL>("FILE", "/etc/motd", Entry(PAccessor::ug_USER, "ann", c.mask));
        std::vector<FakeCommand> cmds = agent_.Commands();
        // One request must be exactly one command. Comparing the count also keeps the next check
        // from looking at the previous row's command if nothing was sent.
        ASSERT_EQ(cmds.size(), before + 1);
        EXPECT_EQ(exectest::Line(cmds.back()), "131076/1 FILE [auth FILE /etc/motd] USER=ann/0" + c.props)
            << std::hex << c.mask;
        EXPECT_EQ(a->m_ok, 1) << std::hex << c.mask;
        delete a;
    }
    // The store keeps the last entry for ann: the rights the table knows.
    EXPECT_EQ(Acl(), (std::vector<std::string>{"USER:ann:122783"}));
}

// The name is "who" for all the types, so the six entries in the store at the end show that an
// entry is identified by its accessor type as well as its name.
TEST_F(StoreSession, AccessorTypesNameTheirProperty) {
    struct Case {
        unsigned char type;
        const char* prop;
    } cases[] = {{PAccessor::ug_USER, "USER"},     {PAccessor::ug_GROUP, "GROUP"},
                 {PAccessor::ug_HOST, "HOST"},     {PAccessor::ug_GHOST, "GHOST"},
                 {PAccessor::ug_HOSTNP, "HOSTNP"}, {PAccessor::ug_HOSTNET, "HOSTNET"}};
    for (const Case& c : cases) {
        PAnswer* a = RunAcl<PCmdChangeACL>("FILE", "/etc/motd", Entry(c.type, "who", 0x1));
        EXPECT_EQ(a->m_ok, 1) << c.prop;
        EXPECT_EQ(exectest::Line(agent_.Commands().back()),
                  std::string("131076/1 FILE [auth FILE /etc/motd] ") + c.prop + "=who/0 UACC=READ/0");
        delete a;
    }
    EXPECT_EQ(Acl(), (std::vector<std::string>{"USER:who:1", "GROUP:who:1", "HOST:who:1", "GHOST:who:1",
                                               "HOSTNP:who:1", "HOSTNET:who:1"}));
    EXPECT_EQ(AccessorToPropid(PAccessor::ug_HOSTNP), 179);
    EXPECT_EQ(AccessorToPropid(PAccessor::ug_HOSTNET), 178);
    // A type without a row is not reported by a return value: the lookup ends at the ug_NOTSET
    // entry of accessorPropTable and fails the internal check with that text.
    EXPECT_EQ(FailedCheck([] { AccessorToPropid(6); }),
              "accessorPropTable[i].accessorType != PAccessor::ug_NOTSET");
    EXPECT_EQ(FailedCheck([] { AccessorToPropid(7); }),
              "accessorPropTable[i].accessorType != PAccessor::ug_NOTSET");
}

// Type 7 differs from ug_NOTSET, which Execute answers with E_INTERNAL: it passes the first
// validation and only fails when its property is looked up. The empty command list shows that this
// happens before anything is sent.
TEST_F(StoreSession, AnAccessorTypeOutsideTheTableFailsTheInternalCheck) {
    PCmdChangeACL c;
    c.m_className = "FILE";
    c.m_objectName = "/etc/motd";
    c.m_entry = Entry(7, "who", 1);
    EXPECT_EQ(FailedCheck([&] { delete c.Execute(); }),
              "accessorPropTable[i].accessorType != PAccessor::ug_NOTSET");
    EXPECT_TRUE(agent_.Commands().empty());
}

// The program decides which list an entry lands in. With "/bin/vi" the mask 0x3 is stored under
// PACL; with an empty program the PROGRAM property is left out and the same group gets a separate
// plain entry under ACL.
TEST_F(StoreSession, ProgramEntriesCarryThePropertyAndAnEmptyProgramIsNone) {
    PAnswer* a =
        RunAcl<PCmdChangeACL>("FILE", "/etc/motd", PgmEntry(PAccessor::ug_GROUP, "staff", 0x3, "/bin/vi"));
    EXPECT_EQ(a->m_ok, 1);
    delete a;
    EXPECT_EQ(
        exectest::Line(agent_.Commands().back()),
        "131076/1 FILE [auth FILE /etc/motd] GROUP=staff/0 UACC=READ/0 UACC=WRITE/12 PROGRAM=/bin/vi/0");
    EXPECT_EQ(Pacl(), (std::vector<std::string>{"GROUP:staff:/bin/vi:3"}));
    a = RunAcl<PCmdChangeACL>("FILE", "/etc/motd", PgmEntry(PAccessor::ug_GROUP, "staff", 0x1, ""));
    delete a;
    EXPECT_EQ(exectest::Line(agent_.Commands().back()),
              "131076/1 FILE [auth FILE /etc/motd] GROUP=staff/0 UACC=READ/0");
    EXPECT_EQ(Acl(), (std::vector<std::string>{"GROUP:staff:1"}));
    // Removing both: the access mask is not looked at, -1 included.
    a = RunAcl<PCmdDeleteACL>("FILE", "/etc/motd",
                              PgmEntry(PAccessor::ug_GROUP, "staff", 0xFFFFFFFFu, "/bin/vi"));
    EXPECT_EQ(a->m_ok, 1);
    delete a;
    EXPECT_EQ(exectest::Line(agent_.Commands().back()),
              "131088/1 FILE [auth- FILE /etc/motd] GROUP=staff/0 PROGRAM=/bin/vi/0");
    // This removal succeeding also shows that the one before it took away only the program entry,
    // since removing an entry that does not exist is answered with kNotFound.
    a = RunAcl<PCmdDeleteACL>("FILE", "/etc/motd", Entry(PAccessor::ug_GROUP, "staff", 0xFFFFFFFFu));
    EXPECT_EQ(a->m_ok, 1);
    delete a;
    EXPECT_EQ(exectest::Line(agent_.Commands().back()), "131088/1 FILE [auth- FILE /etc/motd] GROUP=staff/0");
    EXPECT_TRUE(Pacl().empty());
    EXPECT_TRUE(Acl().empty());
}

// The answers carry only an error number: no system error and no parameters. The long class name
// has 17 characters. A mask of all ones counts as "not set" and gets E_NODEFACC on a change.
TEST_F(StoreSession, InvalidAclRequestsAreRefusedWithoutSending) {
    struct Case {
        const char *cls, *obj;
        PRegACL* entry;
        int32_t change, remove; // answers of the change and the removal
    };
    // The mask and name are valid here, so the accessor type alone causes the refusal.
    auto notset = [] { return Entry(PAccessor::ug_NOTSET, "ann", 1); };
    std::vector<Case> cases = {
        {"", "/etc/motd", Entry(0, "ann", 1), E_INTERNAL, E_INTERNAL},
        {"FILE", "", Entry(0, "ann", 1), E_INTERNAL, E_INTERNAL},
        {"FILE", "/etc/motd", nullptr, E_INTERNAL, E_INTERNAL},
        {"FILE", "/etc/motd", notset(), E_INTERNAL, E_INTERNAL},
        {"ABCDEFGHIJKLMNOPQ", "/etc/motd", Entry(0, "ann", 1), E_INTERNAL, E_INTERNAL},
        {"FILE", "/etc/motd", Entry(0, "ann", 0xFFFFFFFFu), E_NODEFACC, -1},
    };
    // Each command takes over the entry it is given, so both get a clone and the row's own entry
    // is deleted at the end of the pass.
    for (Case& c : cases) {
        PAnswer* a = RunAcl<PCmdChangeACL>(c.cls, c.obj, c.entry ? c.entry->Clone() : nullptr);
        EXPECT_EQ(a->m_ok, 0);
        EXPECT_EQ(a->m_Win32errNum, 0);
        EXPECT_EQ(a->m_QVerrNum, c.change) << c.cls << "/" << c.obj;
        EXPECT_TRUE(a->m_errorParam.IsEmpty());
        delete a;
        // -1 marks a row with no refused removal. A removal does not look at the mask, so this one
        // would be sent and break the check after the loop that no command went out.
        if (c.remove != -1) {
            a = RunAcl<PCmdDeleteACL>(c.cls, c.obj, c.entry ? c.entry->Clone() : nullptr);
            EXPECT_EQ(a->m_QVerrNum, c.remove) << c.cls << "/" << c.obj;
            delete a;
        }
        delete c.entry;
    }
    EXPECT_TRUE(agent_.Commands().empty());
}

TEST_F(StoreSession, AgentRefusalsOfAclCommandsAreTheAnswer) {
    // 0x20004 is 131076, the op that an "auth" command shows in the expected lines above. The
    // removal further down has op 131088, so its refusal comes from the store itself.
    store_.Fail(FakeMatch{0x20004, -1, "FILE", "", ""}, 1, FakeStore::Status(3210, "no right"));
    PAnswer* a = RunAcl<PCmdChangeACL>("FILE", "/etc/motd", Entry(0, "ann", 1));
    EXPECT_EQ(a->m_ok, 0);
    EXPECT_EQ(a->m_QVerrNum, 3210);
    EXPECT_EQ(Texts(a->m_errorParam), (std::vector<std::string>{"no right"}));
    EXPECT_EQ(Texts(a->m_logging)[0], "Command: auth FILE /etc/motd");
    delete a;
    // A refused change must leave no entry behind.
    EXPECT_TRUE(Acl().empty());
    a = RunAcl<PCmdDeleteACL>("FILE", "/etc/motd", Entry(0, "nobody", 1)); // no such entry
    EXPECT_EQ(a->m_QVerrNum, FakeStore::kNotFound);
    delete a;
}

// ---- categories ----

TEST_F(StoreSession, CategoriesAreAddedAndRemovedWithOneChange) {
    // The order of the rows matters: the first two add the category that the last two remove, and
    // the agent refuses to remove a category the object lacks. Adding uses op 0 and removing op
    // 17. For USER the verb is "chusr" and the class is left out of the text, which leaves two
    // blanks before the name.
    struct Case {
        bool add;
        const char *cls, *obj;
        std::string line;
    } cases[] = {
        {true, "USER", "ann", "4/1 USER [chusr  ann] CATEGORY=FIN/0"},
        {true, "FILE", "/etc/motd", "4/1 FILE [chres FILE /etc/motd] CATEGORY=FIN/0"},
        {false, "FILE", "/etc/motd", "4/1 FILE [chres FILE /etc/motd] CATEGORY=FIN/17"},
        {false, "USER", "ann", "4/1 USER [chusr  ann] CATEGORY=FIN/17"},
    };
    for (const Case& c : cases) {
        // Both branches are cast to the base because the conditional operator needs one common
        // type.
        PCmdCategoryBase* cmd = c.add ? static_cast<PCmdCategoryBase*>(new PCmdAddCategory)
                                      : static_cast<PCmdCategoryBase*>(new PCmdDeleteCategory);
        cmd->m_className = c.cls;
        cmd->m_objectName = c.obj;
        cmd->m_category = "FIN";
        PAnswer* a = cmd->Execute();
        EXPECT_EQ(a->m_ok, 1) << c.line;
        EXPECT_EQ(exectest::Line(agent_.Commands().back()), c.line);
        EXPECT_EQ(store_.Texts(1, c.cls, c.obj, "CATEGORY"),
                  c.add ? std::vector<std::string>{"FIN"} : std::vector<std::string>{})
            << c.line;
        delete a;
        delete cmd;
    }
}

// Two kinds of failure are kept apart: a request with bad fields is refused before sending, while
// a well-formed one goes out and the agent's refusal becomes the answer.
TEST_F(StoreSession, CategoryRequestsValidateAndPassRefusalsOn) {
    PCmdAddCategory add;
    add.m_className = "user"; // not the user class: a resource change
    add.m_objectName = "ann";
    add.m_category = "FIN";
    PAnswer* a = add.Execute();
    EXPECT_EQ(exectest::Line(agent_.Commands().back()), "4/1 user [chres user ann] CATEGORY=FIN/0");
    EXPECT_EQ(a->m_QVerrNum, FakeStore::kNotFound); // the store has no class "user"
    EXPECT_EQ(Texts(a->m_logging)[0], "Command: chres user ann");
    delete a;
    // Taken after the first request, which was sent, so that the comparison after the loop covers
    // just the invalid ones.
    size_t sent = agent_.Commands().size();
    const char* fields[][3] = {
        {"", "ann", "FIN"}, {"USER", "", "FIN"}, {"USER", "ann", ""}, {"ABCDEFGHIJKLMNOPQ", "ann", "FIN"}};
    for (auto& f : fields) {
        for (int remove = 0; remove < 2; ++remove) {
            PCmdCategoryBase* cmd = remove ? static_cast<PCmdCategoryBase*>(new PCmdDeleteCategory)
                                           : static_cast<PCmdCategoryBase*>(new PCmdAddCategory);
            cmd->m_className = f[0];
            cmd->m_objectName = f[1];
            cmd->m_category = f[2];
            a = cmd->Execute();
            EXPECT_EQ(a->m_ok, 0);
            EXPECT_EQ(a->m_QVerrNum, E_INTERNAL);
            delete a;
            delete cmd;
        }
    }
    EXPECT_EQ(agent_.Commands().size(), sent);
    // Clearing the flag is enough to make the connection count as logged out; the fields of this
    // request are valid, so 10071 cannot come from the validation.
    TheAgentComm.m_connected = 0; // no login: the gateway's answer
    add.m_className = "USER";
    a = add.Execute();
    EXPECT_EQ(a->m_QVerrNum, 10071);
    delete a;
}

// The texts of a row must appear in this order, with other output allowed between them. Each row
// thus pins the heading of Execute, the reason if there is one, and the outcome.
TEST_F(StoreSession, TraceLinesOnTheExecutionChannel) {
    struct Case {
        std::function<PAnswer*()> run;
        std::vector<std::string> lines;
    } cases[] = {
        {[] { return RunAcl<PCmdChangeACL>("FILE", "/etc/motd", Entry(0, "ann", 0xFFFFFFFFu)); },
         {"PCmdChangeACL::Execute() -- ", "Access mode not set - returning E_NODEFACC!", "FAILURE"}},
        {[] { return RunAcl<PCmdDeleteACL>("FILE", "", Entry(0, "ann", 1)); },
         {"PCmdDeleteACL::Execute() -- ", "Invalid initial condition - returning E_INTERNAL!", "FAILURE"}},
        {[] { return RunAcl<PCmdChangeACL>("FILE", "/etc/motd", Entry(0, "ann", 1)); },
         {"PCmdChangeACL::Execute() -- ", "SUCCESS"}},
        {[] {
             PCmdAddCategory c;
             c.m_className = "FILE";
             c.m_objectName = "/etc/motd";
             return c.Execute();
         },
         {"PCmdAddCategory::Execute() -- ", "Invalid initial condition - returning E_INTERNAL!", "FAILURE"}},
        {[] {
             // The addition writes its own SUCCESS to the same log. The ordered search still tests
             // the removal, because it looks for SUCCESS only after the PCmdDeleteCategory
             // heading.
             PCmdAddCategory add; // the agent refuses to remove a category the object lacks
             add.m_className = "FILE";
             add.m_objectName = "/etc/motd";
             add.m_category = "FIN";
             delete add.Execute();
             PCmdDeleteCategory c;
             c.m_className = "FILE";
             c.m_objectName = "/etc/motd";
             c.m_category = "FIN";
             return c.Execute();
         },
         {"PCmdDeleteCategory::Execute() -- ", "SUCCESS"}},
    };
    for (Case& c : cases) {
        // A new capture for each row keeps the lines of one row from satisfying the next.
        exectest::CapturedLog log(1u << DBGCH_EXEC);
        delete c.run();
        std::string missing;
        EXPECT_TRUE(log.InOrder(c.lines, &missing)) << "missing: " << missing << "\nlog:\n" << log.os.str();
    }
    // The request is the one from the first row, which is known to write trace lines, so finding
    // none here shows that the channel mask filters them.
    exectest::CapturedLog quiet(1u << DBGCH_FILL); // another channel only
    delete RunAcl<PCmdChangeACL>("FILE", "/etc/motd", Entry(0, "ann", 0xFFFFFFFFu));
    EXPECT_EQ(quiet.os.str().find("PCmdChangeACL"), std::string::npos);
}
