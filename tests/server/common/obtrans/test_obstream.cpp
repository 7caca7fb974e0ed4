// The object stream: items in both directions as exact bytes, object ids, the
// write chunks, the faults of the reader, reset and the reader's caps.
// Expected bytes are written out by hand from the wire format.
#include "PCommand.h"
#include "support/AssertCatch.h"
#include "support/MemStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

namespace {

Bytes Str(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes r;
    for (const Bytes& b : parts)
        r.insert(r.end(), b.begin(), b.end());
    return r;
}
Bytes Z(const std::string& s) { // text and its NUL
    Bytes b = Str(s);
    b.push_back(0);
    return b;
}

// The 33 bytes of a plain answer (id 0, m_ok 1, numbers 0, empty lists).
const Bytes kPlainAnswer = {0x05, 0x00, 0x50, 0x41, 0x6E, 0x73, 0x77, 0x65, 0x72, 0x00, 0x03,
                            0x00, 0x00, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00,
                            0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x07, 0x00};

// An embedded record.
class TRec : public PTransportableObject {
public:
    int32_t n = 0;
    PString s;
    void Serialize(PTransportStream& st) override { st.Xfer(n).Xfer(s); }
};

// An identified test object with one field of every kind.
class TObj : public PIdentifiedObject {
    P_DECLARE_TYPE(TObj)
public:
    ~TObj() override { delete child; }
    void Serialize(PTransportStream& st) override {
        PIdentifiedObject::Serialize(st);
        st.Xfer(i8).Xfer(u16).Xfer(s).Xfer(rec).Xfer(recs);
        if (st.IsExtracting())
            st >> child;
        else
            st << child;
    }
    int8_t i8 = 0;
    uint16_t u16 = 0;
    PString s;
    TRec rec;
    PTypedObjectList<TRec> recs;
    PIdentifiedObject* child = nullptr;
};
P_IMPLEMENT_IDENTIFIED(TObj, PIdentifiedObject)

// A string, then a 4-byte integer: for the chunk boundaries.
class TStrInt : public PIdentifiedObject {
    P_DECLARE_TYPE(TStrInt)
public:
    void Serialize(PTransportStream& st) override { st.Xfer(s).Xfer(n); }
    PString s;
    int32_t n = 7;
};
P_IMPLEMENT_IDENTIFIED(TStrInt, PIdentifiedObject)

// Nests itself `depth` levels deep as an embedded object.
class TNest : public PIdentifiedObject {
    P_DECLARE_TYPE(TNest)
public:
    void Serialize(PTransportStream& st) override {
        if (st.IsExtracting()) {
            st >> child;
            return;
        }
        st << child;
    }
    ~TNest() override { delete child; }
    PIdentifiedObject* child = nullptr;
};
P_IMPLEMENT_IDENTIFIED(TNest, PIdentifiedObject)

// Embedded objects inside embedded objects: a flag says whether another
// one follows inside.
class TAnonNest : public PTransportableObject {
public:
    ~TAnonNest() override { delete child; }
    void Serialize(PTransportStream& st) override {
        if (st.IsExtracting()) {
            st >> more;
            if (more) {
                child = new TAnonNest;
                st >> *child;
            }
            return;
        }
        st << more;
        if (child)
            st << *child;
    }
    int32_t more = 0;
    TAnonNest* child = nullptr;
};

// Identified, but never registered.
class TUnregistered : public PIdentifiedObject {
    P_DECLARE_TYPE(TUnregistered)
public:
    void Serialize(PTransportStream& st) override { st.Xfer(n); }
    int32_t n = 1;
};
P_IMPLEMENT_TYPE(TUnregistered, PIdentifiedObject)

template <class F> Bytes Written(F&& f) {
    MemOutStream out;
    f(out);
    out.FlushOutput();
    return out.bytes;
}

// Runs f on a reader over the bytes and returns the exception it throws.
struct Fault {
    int code = -1;
    int fatal = -1;
    std::string message;
    uint64_t consumed = 0;
};
template <class F> Fault ReadFault(const Bytes& b, F&& f) {
    MemInStream in(b);
    Fault r;
    try {
        f(in);
    } catch (PTransportException& e) {
        r.code = e.error;
        r.fatal = e.fatal;
        r.message = (const char*)e.message;
    }
    r.consumed = in.GetReadPosition();
    return r;
}

} // namespace

TEST(ObStreamWrite, Integers) {
    struct Case {
        std::function<void(PTransportStream&)> put;
        Bytes expect;
    } cases[] = {
        {[](PTransportStream& s) { s << int32_t(1); }, {0x03, 0x00, 0x00, 0x00, 0x01}},
        {[](PTransportStream& s) { s << int16_t(-2); }, {0x02, 0xFF, 0xFE}},
        {[](PTransportStream& s) { s << char(65); }, {0x01, 0x41}},
        {[](PTransportStream& s) { s << int8_t(-1); }, {0x01, 0xFF}},
        {[](PTransportStream& s) { s << uint8_t(200); }, {0x01, 0xC8}},
        {[](PTransportStream& s) { s << uint16_t(0xABCD); }, {0x02, 0xAB, 0xCD}},
        {[](PTransportStream& s) { s << uint32_t(0xFFFFFFFF); }, {0x03, 0xFF, 0xFF, 0xFF, 0xFF}},
        {[](PTransportStream& s) { s << int32_t(-2147483647 - 1); }, {0x03, 0x80, 0x00, 0x00, 0x00}},
        {[](PTransportStream& s) { s << int32_t(0x01020304); }, {0x03, 0x01, 0x02, 0x03, 0x04}},
    };
    for (auto& c : cases)
        EXPECT_EQ(Written(c.put), c.expect);
}

TEST(ObStreamWrite, StringsListsAndNull) {
    PStringList abc;
    abc.AddTail("a");
    abc.AddTail("bc");
    PStringList empty;
    EXPECT_EQ(Written([&](PTransportStream& s) { s << abc; }),
              (Bytes{0x0A, 0x00, 0x02, 0x61, 0x00, 0x62, 0x63, 0x00}));
    EXPECT_EQ(Written([&](PTransportStream& s) { s << empty; }), (Bytes{0x0A, 0x00, 0x00}));
    // A stored text holding a NUL goes out up to and including that NUL:
    // the peer must not read the rest as the next text.
    PStringList inner;
    inner.AddTail("ab|cd");
    inner.GetHead().Xlate('|', '\0');
    inner.AddTail("e");
    ASSERT_EQ(inner.GetHead().GetLength(), 5);
    EXPECT_EQ(Written([&](PTransportStream& s) { s << inner; }),
              (Bytes{0x0A, 0x00, 0x02, 0x61, 0x62, 0x00, 0x65, 0x00}));
    // The same at every text length the writer copies its own way, with the
    // NUL first, inside and last.
    for (size_t len : {size_t(14), size_t(15), size_t(16), size_t(31), size_t(32), size_t(33), size_t(47),
                       size_t(48), size_t(60)}) {
        for (size_t at : {size_t(0), len / 2, len - 1}) {
            PStringList one;
            std::string text(len, 'q');
            text[at] = '|';
            one.AddTail(text.c_str());
            one.GetHead().Xlate('|', '\0');
            ASSERT_EQ(one.GetHead().GetLength(), static_cast<int>(len));
            Bytes want = Cat({{0x0A, 0x00, 0x01}, Z(std::string(at, 'q'))});
            EXPECT_EQ(Written([&](PTransportStream& s) { s << one; }), want) << len << " " << at;
        }
    }
    EXPECT_EQ(Written([&](PTransportStream& s) { s << PString(); }), (Bytes{0x09, 0x00}));
    EXPECT_EQ(Written([&](PTransportStream& s) { s << PString("hi"); }), (Bytes{0x09, 0x68, 0x69, 0x00}));

    // A null object at top level is one byte and is not flushed by itself.
    MemOutStream out;
    out << static_cast<PIdentifiedObject*>(nullptr);
    EXPECT_TRUE(out.bytes.empty());
    out.FlushOutput();
    EXPECT_EQ(out.bytes, (Bytes{0x0E}));
}

TEST(ObStreamWrite, PlainAnswerAndFlushAtEnd) {
    MemOutStream out;
    PAnswer a;
    out << static_cast<PIdentifiedObject*>(&a);
    EXPECT_EQ(out.bytes, kPlainAnswer); // flushed at the end of the object
    EXPECT_EQ(out.writes, (std::vector<size_t>{33}));
    EXPECT_TRUE(out.IsIdle());
}

TEST(ObStreamWrite, AllKindsInOneObject) {
    TObj o;
    o.i8 = -3;
    o.u16 = 0x1234;
    o.s = "x";
    o.rec.n = 5;
    o.rec.s = "r";
    TRec* e = new TRec;
    e->n = 6;
    o.recs.AddTail(e);
    o.child = new PAnswer(0, 0xE003, "p");
    MemOutStream out;
    out << static_cast<PIdentifiedObject*>(&o);
    Bytes expect = Cat({{0x05, 0x00},
                        Z("TObj"),
                        {0x01, 0xFD},                                                // int8 -3
                        {0x02, 0x12, 0x34},                                          // uint16
                        {0x09, 'x', 0x00},                                           // string
                        {0x06, 0x01, 0x03, 0, 0, 0, 5, 0x09, 'r', 0x00, 0x07, 0x01}, // embedded record, id 1
                        {0x08, 0x00, 0x01},                                          // list of one
                        {0x06, 0x02, 0x03, 0, 0, 0, 6, 0x09, 0x00, 0x07, 0x02},
                        {0x05, 0x03},
                        Z("PAnswer"), // identified child, id 3
                        {0x03, 0, 0, 0, 0, 0x03, 0, 0, 0, 0, 0x03, 0, 0, 0xE0, 0x03},
                        {0x0A, 0x00, 0x01, 'p', 0x00, 0x0A, 0x00, 0x00, 0x07, 0x03},
                        {0x07, 0x00}});
    EXPECT_EQ(out.bytes, expect);

    // And back.
    MemInStream in(expect);
    PIdentifiedObject* got = nullptr;
    in >> got;
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(got->GetFakeTypeInfo(), &TObj::fakeTypeInfo);
    TObj* t = static_cast<TObj*>(got);
    EXPECT_EQ(t->i8, -3);
    EXPECT_EQ(t->u16, 0x1234);
    EXPECT_STREQ(t->s, "x");
    EXPECT_EQ(t->rec.n, 5);
    EXPECT_STREQ(t->rec.s, "r");
    ASSERT_EQ(t->recs.GetCount(), 1);
    EXPECT_EQ(t->recs.GetHead()->n, 6);
    ASSERT_NE(t->child, nullptr);
    PAnswer* a = static_cast<PAnswer*>(t->child);
    EXPECT_EQ(a->m_QVerrNum, 0xE003);
    EXPECT_EQ(a->m_ok, 0);
    EXPECT_STREQ(a->m_errorParam.GetHead(), "p");
    delete got;
}

TEST(ObStreamWrite, ObjectIdsWrap) {
    MemOutStream out;
    TRec r;
    for (int i = 0; i < 256; ++i)
        out << r;
    EXPECT_EQ(out.GetNextObjectId(), 0);
    out.Clear();
    out << r; // the 257th object
    Bytes expect = {0x06, 0x00, 0x03, 0, 0, 0, 0, 0x09, 0x00, 0x07, 0x00};
    EXPECT_EQ(out.bytes, expect);
}

TEST(ObStreamWrite, ChunksOfAtMost1024) {
    // 33 bytes of frame plus a 2966-character parameter: 3000 bytes.
    PAnswer a;
    a.m_errorParam.AddTail(std::string(2966, 'p').c_str());
    MemOutStream out;
    out << static_cast<PIdentifiedObject*>(&a);
    EXPECT_EQ(out.bytes.size(), 3000u);
    EXPECT_EQ(out.writes, (std::vector<size_t>{1024, 1024, 952}));

    // An integer item that does not fit into the rest of the buffer goes into
    // the next chunk whole: 05 00 "TStrInt" 00 (10 bytes), string item of
    // 1 + 1011 + 1 bytes leaves 1 byte free.
    TStrInt si;
    si.s = std::string(1011, 's').c_str();
    MemOutStream out2;
    out2 << static_cast<PIdentifiedObject*>(&si);
    EXPECT_EQ(out2.writes, (std::vector<size_t>{1023, 7}));
    Bytes tail = {0x03, 0, 0, 0, 7, 0x07, 0x00};
    EXPECT_EQ(Bytes(out2.bytes.end() - 7, out2.bytes.end()), tail);
}

TEST(ObStreamWrite, RefusalsBeforeAnyByte) {
    // A count that does not fit 16 bits.
    PStringList big;
    for (int i = 0; i < 65536; ++i)
        big.AddTail("");
    MemOutStream out;
    EXPECT_EQ(FailedCheck([&] { out << big; }), "count <= 0xFFFF");
    out.FlushOutput();
    EXPECT_TRUE(out.bytes.empty());
    big.RemoveHead();
    out << big; // 65535 is fine
    out.FlushOutput();
    EXPECT_EQ(out.bytes.size(), 3u + 65535u);
    EXPECT_EQ(out.bytes[1], 0xFF);
    EXPECT_EQ(out.bytes[2], 0xFF);

    // An unregistered class.
    MemOutStream o2;
    TUnregistered u;
    EXPECT_EQ(FailedCheck([&] { o2 << static_cast<PIdentifiedObject*>(&u); }), "className != NULL");
    o2.FlushOutput();
    EXPECT_TRUE(o2.bytes.empty());

    // Integers of 8 bytes and of odd widths.
    EXPECT_EQ(FailedCheck([&] { o2.SendInt(1, 8); }), "tag < TAG_Int64");
    EXPECT_EQ(FailedCheck([&] { o2.SendInt(1, 3); }), "len == lenbit");
    EXPECT_EQ(FailedCheck([&] { o2.SendInt(1, 9); }), "len > 0 && len <= 8");
    // Direction.
    MemInStream in;
    EXPECT_EQ(FailedCheck([&] { in << int32_t(1); }), "!bExtracting");
    EXPECT_EQ(FailedCheck([&] { in.ResetStream(); }), "!bExtracting");
    EXPECT_EQ(FailedCheck([&] { o2.RecvBuffered(); }), "bExtracting");
}

TEST(ObStreamWrite, ResetStream) {
    MemOutStream out;
    EXPECT_EQ(out.ResetStream(), 1); // idle: nothing sent
    EXPECT_TRUE(out.bytes.empty());

    PAnswer begun;
    out.SendIdentifiedObjectTag(begun);
    out << int32_t(1);
    EXPECT_EQ(out.ResetStream(), 1);
    EXPECT_EQ(out.bytes, (Bytes{0x05, 0x00, 0x50, 0x41, 0x6E, 0x73, 0x77, 0x65, 0x72, 0x00, 0x0F}));
    // The answer sent after the reset reaches the client in full.
    out.Clear();
    PAnswer a;
    out << static_cast<PIdentifiedObject*>(&a);
    Bytes expect = kPlainAnswer;
    expect[1] = 0x01; // second object of this stream
    expect[32] = 0x01;
    EXPECT_EQ(out.bytes, expect);
    EXPECT_EQ(out.GetNestLevel(), 0);

    // The last tag already written out: the reset cannot work.
    MemOutStream o2;
    PAnswer tmp;
    o2.SendIdentifiedObjectTag(tmp);
    o2.SendString(std::string(2000, 'z').c_str(), TAG_String);
    EXPECT_EQ(o2.ResetStream(), 0);
    // A failing write-out during the reset gives 0 as well.
    MemOutStream o3;
    o3.SendIdentifiedObjectTag(tmp);
    o3.failFromWrite = 0;
    EXPECT_EQ(o3.ResetStream(), 0);
    EXPECT_FALSE(o3.IsIdle());
}

TEST(ObStreamRead, IntegersAtOtherWidths) {
    struct Case {
        Bytes wire;
        int64_t asInt32, asUInt32, asInt16, asUInt16, asInt8, asUInt8;
    } cases[] = {
        {{0x02, 0xFF, 0xFE}, -2, 65534, -2, 65534, -2, 254},
        {{0x04, 0, 0, 0, 1, 0, 0, 0, 2}, 2, 2, 2, 2, 2, 2},
        {{0x01, 0xFF}, -1, 255, -1, 255, -1, 255},
        {{0x03, 0x00, 0x00, 0x01, 0x00}, 256, 256, 256, 256, 0, 0},
        {{0x01, 0x80}, -128, 128, -128, 128, -128, 128},
        {{0x03, 0x80, 0x00, 0x00, 0x00}, -2147483647 - 1, 0x80000000u, 0, 0, 0, 0},
        {{0x02, 0x80, 0x00}, -32768, 32768, -32768, 32768, 0, 0},
        {{0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, -2, 0xFFFFFFFEu, -2, 65534, -2, 254},
    };
    for (const Case& c : cases) {
        int32_t i32 = 0;
        uint32_t u32 = 0;
        int16_t i16 = 0;
        uint16_t u16 = 0;
        int8_t i8 = 0;
        uint8_t u8 = 0;
        char ch = 0;
        Bytes all;
        for (int k = 0; k < 7; ++k)
            all.insert(all.end(), c.wire.begin(), c.wire.end());
        MemInStream in(all);
        in >> i32 >> u32 >> i16 >> u16 >> i8 >> u8 >> ch;
        EXPECT_EQ(i32, c.asInt32);
        EXPECT_EQ(u32, c.asUInt32);
        EXPECT_EQ(i16, c.asInt16);
        EXPECT_EQ(u16, c.asUInt16);
        EXPECT_EQ(i8, c.asInt8);
        EXPECT_EQ(u8, c.asUInt8);
        EXPECT_EQ(ch, static_cast<char>(c.asInt8)); // char counts as signed
    }
}

TEST(ObStreamRead, StringsAndLists) {
    MemInStream in(Cat({{0x09, 0x00},
                        {0x09, 'a', 'b', 0x00},
                        {0x0A, 0x00, 0x00},
                        {0x0A, 0x00, 0x02, 0x61, 0x00, 0x62, 0x63, 0x00},
                        {0x09, 'p', 0x00},
                        {0x0A, 0, 1, 'q', 0}}));
    PString s("old");
    in >> s;
    EXPECT_STREQ(s, "");
    in >> s;
    EXPECT_STREQ(s, "ab");
    PStringList l;
    l.AddTail("stale");
    in >> l;
    EXPECT_EQ(l.GetCount(), 0); // emptied whatever it held
    in >> l;
    ASSERT_EQ(l.GetCount(), 2);
    EXPECT_STREQ(l.GetHead(), "a");
    EXPECT_STREQ(l.GetTail(), "bc");
    PString* ps = nullptr;
    in >> ps;
    ASSERT_NE(ps, nullptr);
    EXPECT_STREQ(*ps, "p");
    EXPECT_EQ(FailedCheck([&] { in >> ps; }), "pstr == NULL");
    delete ps;
    PStringList* pl = nullptr;
    in >> pl;
    ASSERT_NE(pl, nullptr);
    EXPECT_STREQ(pl->GetHead(), "q");
    EXPECT_EQ(FailedCheck([&] { in >> pl; }), "plst == NULL");
    delete pl;
}

TEST(ObStreamRead, PlainAnswerAndNull) {
    MemInStream in(Cat({kPlainAnswer, {0x0E}}));
    PIdentifiedObject* o = nullptr;
    in >> o;
    ASSERT_NE(o, nullptr);
    ASSERT_TRUE(o->IsKindOf(&PAnswer::fakeTypeInfo));
    PAnswer* a = static_cast<PAnswer*>(o);
    EXPECT_EQ(a->m_ok, 1);
    EXPECT_EQ(a->m_errorParam.GetCount(), 0);
    EXPECT_EQ(FailedCheck([&] { in >> o; }), "pobj == NULL");
    delete a;
    o = nullptr;
    in >> o;
    EXPECT_EQ(o, nullptr);
}

TEST(ObStreamRead, FaultTable) {
    const uint64_t kAny = ~uint64_t(0); // consumption not looked at
    auto readObj = [](PTransportStream& s) {
        PIdentifiedObject* o = nullptr;
        s >> o;
        delete o;
    };
    auto readStr = [](PTransportStream& s) {
        PString x;
        s >> x;
    };
    std::string t200(200, 'T');
    std::string lines = std::string(80, 'T') + "\r\n" + std::string(80, 'T') + "\r\n" + std::string(40, 'T');
    struct Case {
        const char* name;
        Bytes wire;
        std::function<void(PTransportStream&)> read;
        int code, fatal;
        std::string message;
        uint64_t consumed;
    } cases[] = {
        {"tag 00", {0x00, 0x03}, readObj, TE_BADTAG, 1, "", 1},
        {"tag 1F", {0x1F}, readObj, TE_BADTAG, 1, "", 1},
        {"tag 80", {0x80}, readObj, TE_BADTAG, 1, "", 1},
        {"unknown class", Cat({{0x05, 0x00}, Z("PNope"), {0x07, 0x00}}), readObj, TE_UNKNOWNCLASS, 1, "PNope",
         8},
        {"lower-case class", Cat({{0x05, 0x00}, Z("pAnswer")}), readObj, TE_UNKNOWNCLASS, 1, "pAnswer", 10},
        {"text", Cat({Str("123 456\r\n\r\n"), {0x00, 0x09}}), readObj, TE_TEXT, 1, "123 456", 12},
        {"text lines", Cat({Str(t200), {0x01}}), readObj, TE_TEXT, 1, lines, 201},
        {"text LF LF", Str("ab\n\ncd\n"), readObj, TE_TEXT, 1, "ab\r\ncd", 7},
        {"text tab", Cat({Str("a\tb"), {0x02}}), readObj, TE_TEXT, 1, "a b", 4},
        {"reset", {0x0F, 0x0E}, readObj, TE_RESET, 0, "", 1},
        {"end of data", {}, readObj, TE_ENDOFDATA, 1, "", 0},
        {"end inside object", Cat({{0x05, 0x00}, Z("PAnswer"), {0x03, 0x00}}), readObj, TE_ENDOFDATA, 1, "",
         kAny},
        {"string expected", {0x03, 0, 0, 0, 1, 0x09, 0x00}, readStr, TE_UNEXPECTED, 0, "", 5},
        {"int tag 5", Cat({{0x05, 0x00}, Z("PAnswer"), {0x09, 'x', 0x00}}), readObj, TE_UNEXPECTED, 0, "",
         11},
        {"object expected", {0x03, 0, 0, 0, 1}, readObj, TE_UNEXPECTED, 0, "", 5},
        {"end id differs",
         Cat({{0x05, 0x07},
              Z("PAnswer"),
              {0x03, 0, 0, 0, 1, 0x03, 0, 0, 0, 0, 0x03, 0, 0, 0, 0, 0x0A, 0, 0, 0x0A, 0, 0},
              {0x07, 0x08}}),
         readObj, TE_UNEXPECTED, 0, "", 33},
        {"end missing",
         Cat({{0x05, 0x00},
              Z("PAnswer"),
              {0x03, 0, 0, 0, 1, 0x03, 0, 0, 0, 0, 0x03, 0, 0, 0, 0, 0x0A, 0, 0, 0x0A, 0, 0},
              {0x03, 0, 0, 0, 1}}),
         readObj, TE_UNEXPECTED, 0, "", 36},
    };
    for (auto& c : cases) {
        Fault f = ReadFault(c.wire, c.read);
        EXPECT_EQ(f.code, c.code) << c.name;
        EXPECT_EQ(f.fatal, c.fatal) << c.name;
        EXPECT_EQ(f.message, c.message) << c.name;
        if (c.consumed != kAny) {
            EXPECT_EQ(f.consumed, c.consumed) << c.name;
        }
    }
}

TEST(ObStreamRead, AfterFaults) {
    // After a non-fatal fault the reader goes on behind the offending item.
    MemInStream in({0x03, 0, 0, 0, 1, 0x09, 'a', 0x00});
    PString s;
    EXPECT_THROW(in >> s, PTransportException);
    in >> s;
    EXPECT_STREQ(s, "a");

    // A partial object ended by the reset marker is dropped; the next object reads.
    MemInStream r(Cat({{0x05, 0x00}, Z("PAnswer"), {0x0F}, kPlainAnswer}));
    PIdentifiedObject* o = nullptr;
    try {
        r >> o;
        FAIL();
    } catch (PTransportException& e) {
        EXPECT_EQ(e.error, TE_RESET);
        EXPECT_EQ(e.fatal, 0);
    }
    EXPECT_EQ(o, nullptr);
    r >> o;
    ASSERT_NE(o, nullptr);
    delete o;

    // A string item where an integer was expected leaves the reader waiting
    // for the string: the next tag fails the check.
    MemInStream b({0x09, 'x', 0x00, 0x03, 0, 0, 0, 1});
    int32_t n;
    EXPECT_THROW(b >> n, PTransportException);
    EXPECT_EQ(FailedCheck([&] { b >> n; }), "nextItemType == NI_Tag");

    // The end of data is sticky: later reads throw again without Read.
    MemInStream e(Bytes{});
    EXPECT_THROW(e >> n, PTransportException);
    int reads = e.reads;
    try {
        e >> n;
        FAIL();
    } catch (PTransportException& x) {
        EXPECT_EQ(x.error, TE_ENDOFDATA);
    }
    EXPECT_EQ(e.reads, reads);

    // Channel failures pass through unchanged.
    MemInStream c(Bytes{0x03});
    c.failWithDetail = 1234;
    try {
        c >> n;
        FAIL();
    } catch (PTransportException& x) {
        EXPECT_EQ(x.error, TE_CHANNEL);
        EXPECT_EQ(x.detail, 1234);
        EXPECT_EQ(x.fatal, 1);
    }

    // Wide strings cannot be read.
    MemInStream w({0x0B, 'x', 0x00});
    EXPECT_THROW(w >> s, PTransportException);
    EXPECT_EQ(FailedCheck([&] { w.GetNextWString(); }), "FALSE");
}

TEST(ObStreamRead, ResyncDecisions) {
    MemInStream in;
    PTransportException reset(&in, TE_RESET, 0, 0), unexpected(&in, TE_UNEXPECTED, 0, 0),
        eod(&in, TE_ENDOFDATA, 1, 0);
    EXPECT_EQ(in.ResyncStream(reset), 1);
    EXPECT_EQ(in.ResyncStream(unexpected), 0);
    EXPECT_EQ(unexpected.fatal, 1);
    EXPECT_EQ(eod.Resync(), 0);
    MemOutStream out;
    PTransportException w(&out, TE_UNEXPECTED, 0, 0);
    EXPECT_EQ(w.Resync(), 1); // an idle writer resets at once
    PTransportException copy(w);
    EXPECT_EQ(copy.stream, nullptr);
    EXPECT_EQ(copy.Resync(), 1);
}

TEST(ObStreamRead, TrickleAndOneChunkGiveTheSameResult) {
    std::string big(100000, 'b');
    Bytes wire = Cat({{0x09}, Z(big), {0x03, 0, 0, 0, 9}});
    for (size_t chunk : {size_t(0), size_t(1), size_t(7)}) {
        MemInStream in(wire, chunk);
        PString s;
        int32_t n = 0;
        in >> s >> n;
        EXPECT_EQ(std::string(s), big);
        EXPECT_EQ(n, 9);
        // The buffer grows geometrically and only when full: at most twice the item.
        EXPECT_LE(in.GetBufferSize(), 2 * wire.size());
    }
}

TEST(ObStreamRead, Caps) {
    auto code = [](MemInStream& in, std::function<void(PTransportStream&)> f) {
        try {
            f(in);
        } catch (PTransportException& e) {
            return e.fatal ? e.error : -e.error;
        }
        return 0;
    };
    auto readStr = [](PTransportStream& s) {
        PString x;
        s >> x;
    };
    auto readObj = [](PTransportStream& s) {
        PIdentifiedObject* o = nullptr;
        s >> o;
        delete o;
    };
    // One item: a text longer than the cap, whether it ends or not.
    {
        MemInStream in(Cat({{0x09}, Z(std::string(5000, 'x'))}), 100);
        in.SetReadLimits(4096, 1 << 20, 64);
        EXPECT_EQ(code(in, readStr), TE_LIMIT);
        EXPECT_LE(in.GetBufferSize(), 4096u + 16u);
    }
    {
        MemInStream in(Cat({{0x09}, Z(std::string(4096, 'x'))}), 100);
        in.SetReadLimits(4096, 1 << 20, 64);
        EXPECT_EQ(code(in, readStr), 0); // exactly the cap is fine
    }
    // One byte over the cap is refused, as a text and as a list element,
    // whether it arrives in parts or in one read.
    auto readList = [](PTransportStream& s) {
        PStringList x;
        s >> x;
    };
    for (size_t chunk : {size_t(0), size_t(100)}) {
        MemInStream text(Cat({{0x09}, Z(std::string(4097, 'x'))}), chunk);
        text.SetReadLimits(4096, 1 << 20, 64);
        EXPECT_EQ(code(text, readStr), TE_LIMIT) << chunk;
        MemInStream list(Cat({{0x0A, 0x00, 0x01}, Z(std::string(4097, 'x'))}), chunk);
        list.SetReadLimits(4096, 1 << 20, 64);
        EXPECT_EQ(code(list, readList), TE_LIMIT) << chunk;
        MemInStream atCap(Cat({{0x0A, 0x00, 0x01}, Z(std::string(4096, 'x'))}), chunk);
        atCap.SetReadLimits(4096, 1 << 20, 64);
        EXPECT_EQ(code(atCap, readList), 0) << chunk;
    }
    // Endless printable text where a tag is expected ends at the cap.
    {
        MemInStream in(Str(std::string(10000, 'y')), 50);
        in.SetReadLimits(1000, 1 << 20, 64);
        EXPECT_EQ(code(in, readObj), TE_TEXT);
    }
    // Nesting: 64 levels are read, 65 are refused.
    auto nested = [](int depth) {
        Bytes b;
        for (int i = 0; i < depth; ++i)
            b = Cat({b, {0x05, static_cast<uint8_t>(i)}, Z("TNest")});
        b.push_back(0x0E);
        for (int i = depth - 1; i >= 0; --i)
            b = Cat({b, {0x07, static_cast<uint8_t>(i)}});
        return b;
    };
    {
        MemInStream in(nested(64));
        EXPECT_EQ(code(in, readObj), 0);
    }
    {
        MemInStream in(nested(65));
        EXPECT_EQ(code(in, readObj), TE_LIMIT);
    }
    // The same limit on embedded objects inside embedded objects.
    auto anonNested = [](int depth) {
        Bytes b;
        for (int i = 0; i < depth; ++i)
            b = Cat(
                {b, {0x06, static_cast<uint8_t>(i), 0x03, 0, 0, 0, i + 1 < depth ? uint8_t(1) : uint8_t(0)}});
        for (int i = depth - 1; i >= 0; --i)
            b = Cat({b, {0x07, static_cast<uint8_t>(i)}});
        return b;
    };
    auto readAnon = [](PTransportStream& s) {
        TAnonNest t;
        s >> t;
    };
    {
        MemInStream in(anonNested(64));
        EXPECT_EQ(code(in, readAnon), 0);
    }
    {
        MemInStream in(anonNested(65));
        EXPECT_EQ(code(in, readAnon), TE_LIMIT);
    }
    // One top-level object: many items that each fit, but too many bytes.
    {
        Bytes b = Cat({{0x05, 0x00},
                       Z("PAnswer"),
                       {0x03, 0, 0, 0, 1, 0x03, 0, 0, 0, 0, 0x03, 0, 0, 0, 0},
                       {0x0A, 0x03, 0xE8}});
        for (int i = 0; i < 1000; ++i)
            b = Cat({b, Z(std::string(100, 'o'))});
        b = Cat({b, {0x0A, 0, 0, 0x07, 0x00}});
        MemInStream in(b, 512);
        in.SetReadLimits(1024, 50000, 64);
        EXPECT_EQ(code(in, readObj), TE_LIMIT);
        MemInStream ok(b, 512);
        ok.SetReadLimits(1024, 200000, 64);
        EXPECT_EQ(code(ok, readObj), 0);
    }
}
