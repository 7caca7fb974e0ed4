// Expected wire bytes written out item by item from the object stream's tag
// table: 01 int8, 02 int16, 03 int32 (most significant byte first), 05 id
// name NUL (identified object), 06 id (anonymous object), 07 id (end), 08
// count16 (list), 09 text NUL (string), 0A count16 texts (string list),
// 0E (null object). Object ids count up from 0 per writing stream.
#ifndef VESK_TEST_CATBYTES_H
#define VESK_TEST_CATBYTES_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

struct Wire {
    std::vector<uint8_t> b;
    int nextId = 0;

    Wire& i8(int v) { return raw({0x01, uint8_t(v)}); }
    Wire& i16(int v) { return raw({0x02, uint8_t(v >> 8), uint8_t(v)}); }
    Wire& i32(uint32_t v) {
        return raw({0x03, uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    }
    Wire& str(const std::string& s) {
        b.push_back(0x09);
        text(s);
        return *this;
    }
    Wire& strList(std::initializer_list<std::string> l) {
        raw({0x0A, uint8_t(l.size() >> 8), uint8_t(l.size())});
        for (const auto& s : l)
            text(s);
        return *this;
    }
    Wire& list(int count) { return raw({0x08, uint8_t(count >> 8), uint8_t(count)}); }
    Wire& null() { return raw({0x0E}); }
    // Begins an object; returns its id for the matching end().
    int ident(const std::string& name) {
        int id = nextId++ & 0xFF;
        raw({0x05, uint8_t(id)});
        text(name);
        return id;
    }
    int anon() {
        int id = nextId++ & 0xFF;
        raw({0x06, uint8_t(id)});
        return id;
    }
    Wire& end(int id) { return raw({0x07, uint8_t(id)}); }

    // Frequent groups of items.
    Wire& ones32(int n) {
        for (int i = 0; i < n; ++i)
            i32(0xFFFFFFFFu);
        return *this;
    }
    Wire& emptyStrs(int n) {
        for (int i = 0; i < n; ++i)
            str("");
        return *this;
    }
    Wire& dayTime() { // default day and time restriction
        int id = anon();
        return ones32(3).end(id);
    }
    Wire& accessor() { // accessor not set
        int id = anon();
        return i8(6).str("").end(id);
    }
    Wire& basic() { // default basic block: comment, owner, times, updater
        int id = anon();
        str("");
        accessor();
        return ones32(2).str("").end(id);
    }
    Wire& common() { // default notification and access-rule block
        int id = anon();
        int n = anon();
        str("").i8(-1).end(n);
        int a = anon();
        dayTime().i32(0xFFFFFFFFu).i32(2).list(0).list(0).end(a);
        return end(id);
    }
    Wire& sec() { // default security block
        int id = anon();
        return str("").i32(0xFFFFFFFFu).strList({}).end(id);
    }
    Wire& answerOk() { return i32(1).i32(0).i32(0).strList({}).strList({}); }

    Wire& raw(std::initializer_list<uint8_t> l) {
        b.insert(b.end(), l);
        return *this;
    }
    void text(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
    }
};

#endif
