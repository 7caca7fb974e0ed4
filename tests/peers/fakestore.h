// The object store behind the fake agent: what the agent holds on its two
// sides (1 the product's database, 2 the host's native accounts, groups and
// files), changed by the commands it receives and read back by its queries.
//
//   FakeStore store;
//   store.Put(1, FakeEntry{"USER", true, "ann", {FakeProp::Str("COMMENT", {"x"})}});
//   FakeAgent agent;
//   agent.SetStore(&store);                       // commands no rule matches
//   ... run the executor under test ...
//   EXPECT_EQ(store.Texts(1, "USER", "ann", "UACC"), (std::vector<std::string>{"129"}));
//   store.Fail(FakeMatch{4, 2, "GROUP", "staff", ""}, 1, FakeStore::Status(10047));
//
// Commands, by their operation:
//   1 show, 0x20 find        the stored entries: the named object ("*": every
//                            object of the class; the empty class: every class);
//                            none gives status 10047 ("nothing found")
//   8 create                 a new object; an existing one gives kExists
//   4 change                 applies the properties; an absent object, or a
//                            list value to remove that is not held, gives 10047
//   0x10 remove              removes the object; absent: 10047
//   0x4004 / 0x4010          join / join-: group connections of a database user
//   0x20004 / 0x20010        auth / auth-: access-list entries (ACL, PACL) and
//                            network rules (INETACL, INSERVRNGE) of an object
// A value that does not convert, a command without objects or an unknown
// operation gives kBadCommand and changes nothing. Every refusal carries one
// error record naming the object or value.
// Property operators (the command builder's bits): 0x10 removes the values
// given (without a value: the whole property), 0x8 adds them, any other
// operator sets the property to the value (an empty or missing value clears
// it); on list properties (CATEGORY, MEMBERS, USERLIST, native "users", ...)
// a plain operator adds too. Bit masks (audit modes, access rights, days,
// user attribute bits) are set, or-ed in and cleared bit by bit the same way.
// tests/peers/README.md has the full tables.
//
// Values are kept with the types the readers expect (see kPropTypes in
// fakestore.cpp): access and audit names become masks, OWNER/SECLABEL/
// CATEGORY object references, DAYS and TIMES one DAYTIME record, numbers
// their scalar types; a property the table does not name is kept as texts.
//
// Texts() renders every value type as text (tests compare these):
//   text as is; numbers decimal; ExOID the object name; ExGconn
//   "<group>:<info>:<mode>"; ExACL "<class>:<name>:<access>"; ExPACL
//   "<class>:<name>:<program>:<access>"; DayTime "<days>:HHMM:HHMM";
//   INETACL "<service>:<access>"; MskMtch "<mask>:<match>"; INSRACL
//   "<low>:<high>:<access>"; password rules and Trpinfo their numbers joined
//   by ","; password history its entries joined by ","; ExLOGINFO its first text.
//
// Thread-safe: the TCP agent applies commands from several connections.
// Get() hands out a pointer that stays valid until that object is removed or
// replaced; read it while no command runs.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "fakeagent.h"

// Selects commands: op and target -1 and empty texts match anything; obj
// matches any of the command's objects, prop any of its property names.
struct FakeMatch {
    int32_t op = -1;
    int32_t target = -1;
    std::string cls;
    std::string obj;
    std::string prop;
    bool Matches(const FakeCommand& c) const;
};

class FakeStore {
public:
    enum { kDatabase = 1, kNative = 2 };
    enum { kNotFound = 10047, kExists = 10030, kBadCommand = 10031 };

    // Seeds (or replaces) one object; its properties are taken as they are.
    void Put(int side, const FakeEntry& e);
    const FakeEntry* Get(int side, const std::string& cls, const std::string& name) const;
    // One property's values rendered as texts (see above); empty when absent.
    std::vector<std::string> Texts(int side, const std::string& cls, const std::string& name,
                                   const std::string& prop) const;
    bool Has(int side, const std::string& cls, const std::string& name, const std::string& prop) const;
    bool Remove(int side, const std::string& cls, const std::string& name);
    // Every object of a class ("" = all classes) in insertion order.
    std::vector<FakeEntry> Entries(int side, const std::string& cls) const;
    void Clear();

    // The nth command (1 = the first) from now that matches gets reply instead
    // of being applied; nth 0 or -1 means every matching command. The reply may
    // close the connection (closeBeforeReply, closeAfterChunks) or stall (silent).
    // With applyFirst the command is applied all the same and the store's own
    // answer goes out as the reply's entriesPerChunk, closeAfterChunks,
    // closeBeforeReply and silent say (the agent did the work, the answer is lost).
    void Fail(const FakeMatch& m, int nth, const FakeReply& reply, bool applyFirst = false);
    void ClearFailures();

    // Applies one command and answers it.
    FakeReply Apply(const FakeCommand& c);

    // Database objects record CREATE_TIME, UPDATE_TIME and UPDATE_WHO (the
    // command's user) when a command creates or changes them (on by default);
    // the time is the clock's, or t when t is not 0.
    void SetStamps(bool on, uint32_t t = 0);

    // A refusal: this status and one error record of that major code, with
    // arg as its argument when arg is not empty.
    static FakeReply Status(int32_t status, const std::string& arg = "");
    // Renders the i-th value of a property (see above).
    static std::string ValueText(const FakeProp& p, size_t i);

    // Reads a seed file (syntax in README.md); false with a message.
    bool LoadSeed(const std::string& path, std::string* err);

private:
    struct Failure {
        FakeMatch match;
        int nth; // <= 0: every match
        int seen = 0;
        FakeReply reply;
        bool applyFirst = false;
        bool spent = false;
    };
    struct Obj {
        int side;
        FakeEntry e;
    };
    Obj* Find(int side, const std::string& cls, const std::string& name);
    const Obj* Find(int side, const std::string& cls, const std::string& name) const;
    FakeReply Query(const FakeCommand& c);
    FakeReply Create(const FakeCommand& c);
    FakeReply Change(const FakeCommand& c);
    FakeReply RemoveCmd(const FakeCommand& c);
    FakeReply Join(const FakeCommand& c, bool add);
    FakeReply Auth(const FakeCommand& c, bool add);
    static std::string BadValue(int side, const std::string& cls, const std::vector<FakeCmdProp>& props);
    std::string ApplyProps(int side, FakeEntry& e, const std::vector<FakeCmdProp>& props);
    bool ApplyProp(int side, FakeEntry& e, const FakeCmdProp& cp,
                   const std::vector<std::pair<std::string, std::string>>& known);
    void Stamp(const FakeCommand& c, FakeEntry& e, bool created);
    uint32_t Now() const;
    std::string AccessorClassOf(const std::string& name) const;

    mutable std::mutex mu_;
    std::list<Obj> objs_;
    std::vector<Failure> failures_;
    bool stamp_ = true;
    uint32_t clock_ = 0;
};
