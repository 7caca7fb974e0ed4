// Hand assembly of XDR bytes for golden tests: each helper appends one item
// laid out as RFC 4506 says (big-endian 4-byte units).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

struct Wire {
    std::string b;
    Wire& u32(uint32_t v) {
        char c[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
        b.append(c, 4);
        return *this;
    }
    Wire& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    // A fixed array of n characters: one 4-byte item per character.
    Wire& chars(const char* text, size_t n) {
        size_t l = std::strlen(text);
        for (size_t i = 0; i < n; ++i)
            i32(i < l ? static_cast<signed char>(text[i]) : 0);
        return *this;
    }
    Wire& str(const std::string& s) {
        u32(static_cast<uint32_t>(s.size()));
        b += s;
        b.append((4 - s.size() % 4) % 4, '\0');
        return *this;
    }
    Wire& safe(const char* s) {
        if (!s)
            return i32(1);
        i32(0);
        return str(s);
    }
    Wire& raw(const std::string& s) {
        b += s;
        return *this;
    }
};
