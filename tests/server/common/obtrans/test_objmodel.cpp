// The transported object model: registry, identity and derivation, answers,
// internal checks and the owning lists.
#include "PCommand.h"
#include "PKGLOGdebug.h"
#include "support/AssertCatch.h"
#include "support/MemStream.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

// Exercises the object model with three small registered classes and one embedded record. Objects
// are created by name or read from hand-written bytes, identified by their type-info address, and
// only then cast down with static_cast. Ownership runs through most tests: created, read and
// thrown objects belong to the receiver, while lists delete their elements. The byte tables show
// how object ids, class names and list counts nest on the wire.
typedef std::vector<uint8_t> Bytes;

namespace {

// Declares no type of its own and has no factory, so it can travel only embedded in another object
// or list, without a class name.
class MRec : public PTransportableObject {
public:
    MRec() = default;
    explicit MRec(int32_t v, const char* t = "") : n(v), s(t) {}
    void Serialize(PTransportStream& st) override { st.Xfer(n).Xfer(s); }
    int32_t n = 0;
    PString s;
};

// A command with a body of its own.
class MCmdEcho : public PCommand {
    P_DECLARE_TYPE(MCmdEcho)
public:
    void Serialize(PTransportStream& st) override {
        // Adds no bytes: in the wire table of the last test the class name is followed directly by
        // m_number.
        PCommand::Serialize(st);
        st.Xfer(m_number).Xfer(m_text).Xfer(m_recs);
    }
    // The caller owns the returned answer and must delete it.
    PAnswer* Execute() override { return new PAnswer; }
    int32_t m_number = 1;
    PString m_text;
    PTypedObjectList<MRec> m_recs;
};
P_IMPLEMENT_IDENTIFIED(MCmdEcho, PCommand)

// An answer class derived from PAnswer.
class MAnswerMore : public PAnswer {
    P_DECLARE_TYPE(MAnswerMore)
public:
    void Serialize(PTransportStream& st) override {
        // The base fields go first, and the same order serves reading and writing, so moving this
        // line changes the wire format.
        PAnswer::Serialize(st);
        st.Xfer(m_extra);
    }
    int32_t m_extra = 9;
};
P_IMPLEMENT_IDENTIFIED(MAnswerMore, PAnswer)

class MHolder : public PIdentifiedObject {
    P_DECLARE_TYPE(MHolder)
public:
    void Serialize(PTransportStream& st) override { st.Xfer(m_list); }
    PIdentifiedObjectList m_list;
};
P_IMPLEMENT_IDENTIFIED(MHolder, PIdentifiedObject)

std::vector<int> Values(const PTypedObjectList<MRec>& l) {
    std::vector<int> v;
    // GetNext returns the element at p and then moves p on, which becomes null after the last one.
    for (POSITION p = l.GetHeadPosition(); p;)
        v.push_back(l.GetNext(p)->n);
    return v;
}

} // namespace

TEST(Registry, CreateFindAndName) {
    PIdentifiedObject* o = PTransportFactoryBase::Create("PAnswer");
    ASSERT_NE(o, nullptr);
    // Must hold before the static_cast below, which checks nothing at run time.
    ASSERT_EQ(o->GetFakeTypeInfo(), &PAnswer::fakeTypeInfo);
    PAnswer* a = static_cast<PAnswer*>(o);
    EXPECT_EQ(a->m_ok, 1);
    EXPECT_EQ(a->m_Win32errNum, 0);
    EXPECT_EQ(a->m_QVerrNum, 0);
    EXPECT_EQ(a->m_errorParam.GetCount(), 0);
    EXPECT_EQ(a->m_logging.GetCount(), 0);
    EXPECT_STREQ(PTransportFactoryBase::ClassName(*a), "PAnswer");
    delete a;

    EXPECT_EQ(PTransportFactoryBase::Create("pAnswer"), nullptr); // case counts
    EXPECT_EQ(PTransportFactoryBase::Create(""), nullptr);
    EXPECT_EQ(PTransportFactoryBase::Create(nullptr), nullptr);
    MAnswerMore m;
    EXPECT_STREQ(PTransportFactoryBase::ClassName(m), "MAnswerMore");
    EXPECT_STREQ(PTransportableObject::fakeTypeInfo.name, "class PTransportableObject");
    EXPECT_STREQ(PIdentifiedObject::fakeTypeInfo.name, "class PIdentifiedObject");
    EXPECT_STREQ(PCommand::fakeTypeInfo.name, "class PCommand");
    EXPECT_STREQ(PAnswer::fakeTypeInfo.name, "class PAnswer");

    // The latest registration is found first; a destroyed entry unlinks itself.
    {
        // Registers a second factory under a name already taken; it hides the first one until the
        // end of this scope.
        PTransportFactory<MCmdEcho> shadow("PAnswer");
        PIdentifiedObject* x = PTransportFactoryBase::Create("PAnswer");
        EXPECT_EQ(x->GetFakeTypeInfo(), &MCmdEcho::fakeTypeInfo);
        delete x;
        EXPECT_EQ(PTransportFactoryBase::Find("PAnswer"), &shadow);
    }
    PIdentifiedObject* y = PTransportFactoryBase::Create("PAnswer");
    EXPECT_EQ(y->GetFakeTypeInfo(), &PAnswer::fakeTypeInfo);
    delete y;
    {
        PTransportFactory<MCmdEcho> inner("MInner");
        PTransportFactory<MCmdEcho> outer("MOuter");
        // The newest entry is at the front, so inner sits behind outer and its removal has to
        // relink outer's next pointer.
        inner.~PTransportFactory<MCmdEcho>(); // unlink from behind its predecessor
        EXPECT_EQ(PTransportFactoryBase::Find("MInner"), nullptr);
        EXPECT_EQ(PTransportFactoryBase::Find("MOuter"), &outer);
        // Builds the object again because the scope end will destroy inner a second time. It is
        // now in front of outer, and as locals die in reverse order, outer is also unlinked from
        // behind another entry.
        new (&inner) PTransportFactory<MCmdEcho>("MInner");
    }
    EXPECT_EQ(PTransportFactoryBase::Find("MOuter"), nullptr);
}

TEST(Registry, DerivationWithoutRtti) {
    MAnswerMore m;
    MCmdEcho c;
    EXPECT_TRUE(m.IsKindOf(&PAnswer::fakeTypeInfo));
    EXPECT_TRUE(m.IsKindOf(&PIdentifiedObject::fakeTypeInfo));
    EXPECT_TRUE(m.IsKindOf(&PTransportableObject::fakeTypeInfo));
    EXPECT_FALSE(m.IsKindOf(&PCommand::fakeTypeInfo));
    EXPECT_TRUE(c.IsKindOf(&PCommand::fakeTypeInfo));
    EXPECT_FALSE(c.IsKindOf(&PAnswer::fakeTypeInfo));
    EXPECT_NE(m.GetFakeTypeInfo(), PAnswer().GetFakeTypeInfo());
    MRec r; // embedded only: keeps the root's identity
    EXPECT_EQ(r.GetFakeTypeInfo(), &PTransportableObject::fakeTypeInfo);
}

// Either error number being non-zero makes m_ok 0, while a text alone does not: (0, 0, "info")
// stays 1 with one parameter, and (0, 0xE003, null) gives 0 with none.
TEST(Answer, Construction) {
    struct Case {
        int win, qv;
        const char* text;
        int ok;
        int params;
    } cases[] = {
        {0, 0, nullptr, 1, 0},
        {1208, 0, "text", 0, 1},
        {0, 0xE003, nullptr, 0, 0},
        {0, 0, "info", 1, 1},
    };
    for (const Case& c : cases) {
        PAnswer a(c.win, c.qv, c.text);
        EXPECT_EQ(a.m_ok, c.ok);
        EXPECT_EQ(a.m_Win32errNum, c.win);
        EXPECT_EQ(a.m_QVerrNum, c.qv);
        EXPECT_EQ(a.m_errorParam.GetCount(), c.params);
        if (c.text) {
            EXPECT_STREQ(a.m_errorParam.GetHead(), c.text);
        }
        EXPECT_EQ(a.m_logging.GetCount(), 0);
    }
}

TEST(AssertFailedTest, ThrowsTheAnswerAndLogs) {
    PKGLOGdebug keep;
    std::ostringstream log;
    PKGLOGdebug::pldStreamP = &log;
    PKGLOGdebug::pldChanSet = 0; // written whatever the channels
    PAnswer* a = nullptr;
    try {
        // Throws a pointer to a heap-allocated answer, so whoever catches it has to delete it.
        AssertFailed("nelem != 0", "ImplCommon", 42);
    } catch (PAnswer* x) {
        a = x;
    }
    // Cleared before the first ASSERT, which may leave the test early, because log is a local and
    // the static pointer would outlive it.
    PKGLOGdebug::pldStreamP = nullptr;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_ok, 0);
    EXPECT_EQ(a->m_Win32errNum, 1208);
    EXPECT_EQ(a->m_QVerrNum, 0);
    ASSERT_EQ(a->m_errorParam.GetCount(), 1);
    EXPECT_STREQ(a->m_errorParam.GetHead(), "Server Assert failed: nelem != 0, file ImplCommon, line 42");
    EXPECT_EQ(log.str(), "Server Assert failed: nelem != 0, file ImplCommon, line 42\n");
    delete a;

    // A long text is cut to 1023 characters.
    std::string longExpr(2000, 'e');
    // The prefix "Server Assert failed: " takes 22 characters, so 1001 of the 2000 remain and the
    // file and line are cut off entirely.
    std::string m = FailedCheckMessage([&] { AssertFailed(longExpr.c_str(), "U", 1); });
    EXPECT_EQ(m.size(), 1023u);
    // The macros pass the unit and the expression text.
    int nelem = 0;
    // Searching backwards from position 0 can match only at the start, making this a prefix test
    // that leaves the line number open.
    EXPECT_EQ(FailedCheckMessage([&] {
                  PASSERT("ImplCommon", nelem != 0);
              }).rfind("Server Assert failed: nelem != 0, file ImplCommon, line ", 0),
              0u);
    EXPECT_EQ(FailedCheck([&] { PASSERT_TEXT("ImplCommon", "pInfo", false); }), "pInfo");
    EXPECT_EQ(FailedCheck([&] { PASSERT_FAIL("PTxFile", "FALSE"); }), "FALSE");
}

TEST(TypedList, CopyAssignAndSelf) {
    PTypedObjectList<MRec> src;
    src.AddTail(new MRec(1, "a"));
    src.AddTail(new MRec(2, "b"));
    src.AddTail(new MRec(3, "c"));
    {
        // The copy owns fresh elements; if it shared them, both lists would delete the same
        // records.
        PTypedObjectList<MRec> copy(src);
        EXPECT_EQ(Values(copy), (std::vector<int>{1, 2, 3}));
        EXPECT_NE(copy.GetHead(), src.GetHead()); // new elements
        EXPECT_STREQ(copy.GetTail()->s, "c");
        copy.GetHead()->n = 100;
    } // deleting the copy leaves the source intact
    EXPECT_EQ(Values(src), (std::vector<int>{1, 2, 3}));

    PTypedObjectList<MRec> other;
    other.AddTail(new MRec(9));
    other = src;
    EXPECT_EQ(Values(other), (std::vector<int>{1, 2, 3}));
    PTypedObjectList<MRec>& alias = other; // self-assignment keeps the elements
    // An assignment that emptied its target before copying would lose all three records here.
    other = alias;
    EXPECT_EQ(Values(other), (std::vector<int>{1, 2, 3}));
    other.DeleteAll();
    EXPECT_EQ(other.GetCount(), 0);

    // A copy of an object holding lists shares nothing with its source.
    MCmdEcho c;
    c.m_recs.AddTail(new MRec(5));
    // The implicit copy constructor is enough, since the list member copies its own elements.
    MCmdEcho d(c);
    d.m_recs.GetHead()->n = 6;
    EXPECT_EQ(c.m_recs.GetHead()->n, 5);
}

TEST(TypedList, ReadAppendsAndCountChecks) {
    PTypedObjectList<MRec> l;
    l.AddTail(new MRec(1));
    l.AddTail(new MRec(2));
    // A list of three (08 00 03). Each record is 06 id, 03 with a four-byte number, 09 with an
    // empty text, 07 id; the numbers 3, 4 and 5 land behind the 1 and 2 already held.
    Bytes wire = {0x08, 0x00, 0x03, 0x06, 0x00, 0x03, 0, 0, 0,    3,    0x09, 0x00,
                  0x07, 0x00, 0x06, 0x01, 0x03, 0,    0, 0, 4,    0x09, 0x00, 0x07,
                  0x01, 0x06, 0x02, 0x03, 0,    0,    0, 5, 0x09, 0x00, 0x07, 0x02};
    MemInStream in(wire);
    in >> l;
    EXPECT_EQ(Values(l), (std::vector<int>{1, 2, 3, 4, 5}));

    MemOutStream out;
    // A count may not be passed when writing, so 4 is refused even though the list has elements.
    EXPECT_EQ(FailedCheck([&] { l.Serialize(out, 4); }), "count == 0");

    // A null object inside an identified-object list is refused.
    MemInStream n(
        Bytes{0x05, 0x00, 'M', 'H', 'o', 'l', 'd', 'e', 'r', 0x00, 0x08, 0x00, 0x01, 0x0E, 0x07, 0x00});
    PIdentifiedObject* o = nullptr;
    EXPECT_EQ(FailedCheck([&] { n >> o; }), "pObj != NULL");
    // A failed read leaves the pointer null, which the read further down relies on: the stream
    // refuses a target that is already set.
    EXPECT_EQ(o, nullptr);

    // An identified-object list travels with class names, both ways.
    MHolder h;
    // The list takes the answer over and deletes it along with h. Error number 7 also makes its
    // m_ok 0.
    h.m_list.AddTail(new PAnswer(0, 7, nullptr));
    MemOutStream w;
    w << static_cast<PIdentifiedObject*>(&h);
    // The holder has id 0 and the answer id 1. The three integers are 0, 0 and 7, the two 0A items
    // are empty text lists, and the ends close inside out: 07 01, then 07 00.
    Bytes expect = {0x05, 0x00, 'M',  'H', 'o',  'l',  'd', 'e', 'r',  0x00, 0x08, 0x00,
                    0x01, 0x05, 0x01, 'P', 'A',  'n',  's', 'w', 'e',  'r',  0x00, 0x03,
                    0,    0,    0,    0,   0x03, 0,    0,   0,   0,    0x03, 0,    0,
                    0,    7,    0x0A, 0,   0,    0x0A, 0,   0,   0x07, 0x01, 0x07, 0x00};
    EXPECT_EQ(w.bytes, expect);
    MemInStream r(expect);
    r >> o;
    ASSERT_NE(o, nullptr);
    MHolder* got = static_cast<MHolder*>(o);
    ASSERT_EQ(got->m_list.GetCount(), 1);
    EXPECT_EQ(static_cast<PAnswer*>(got->m_list.GetHead())->m_QVerrNum, 7);
    delete o;
}

TEST(Command, ReceivedAndWrittenBackGivesTheSameBytes) {
    // A command's body is only the fields its own class adds.
    Bytes wire = {0x05, 0x11, 'M', 'C', 'm',  'd', 'E',  'c',  'h',  'o',  0x00, 0x03,
                  0,    0,    0,   42,  0x09, 'h', 'i',  0x00, 0x08, 0x00, 0x01, 0x06,
                  0x12, 0x03, 0,   0,   0,    8,   0x09, 0x00, 0x07, 0x12, 0x07, 0x11};
    MemInStream in(wire);
    PIdentifiedObject* o = nullptr;
    in >> o;
    ASSERT_NE(o, nullptr);
    ASSERT_TRUE(o->IsKindOf(&PCommand::fakeTypeInfo));
    MemOutStream out;
    out << o;
    Bytes expect = wire;
    // Bytes 1 and 35 open and close the command, now id 0; bytes 24 and 33 do the same for the
    // record, now id 1. Everything else must match.
    expect[1] = 0x00; // ids are the writer's own
    expect[24] = 0x01;
    expect[33] = 0x01;
    expect[35] = 0x00;
    EXPECT_EQ(out.bytes, expect);
    PAnswer* a = static_cast<PCommand*>(o)->Execute();
    EXPECT_EQ(a->m_ok, 1);
    delete a;
    delete o;
}
