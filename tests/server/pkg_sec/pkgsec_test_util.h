// Helpers shared by the security package tests.
#ifndef PKGSEC_TEST_UTIL_H
#define PKGSEC_TEST_UTIL_H

#include <cstdint>
#include <string>
#include <vector>

// "0123456789abcdef" -> bytes (hex digits only, spaces ignored).
inline std::vector<unsigned char> Hex(const std::string& s) {
    std::vector<unsigned char> out;
    // hi is the high digit still waiting for its partner, or -1 when none waits. "4a" sets hi to
    // 4, then pushes 4 * 16 + 10 = 74.
    int hi = -1;
    for (char ch : s) {
        int v;
        if (ch >= '0' && ch <= '9')
            v = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            v = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            v = ch - 'A' + 10;
        else
            continue;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back((unsigned char)(hi * 16 + v));
            hi = -1;
        }
    }
    // Digits pair up across skipped characters, and a last digit without a partner adds no byte:
    // "ab c" gives the single byte 0xab.
    return out;
}

inline std::string ToHex(const unsigned char* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        // The high half comes first and both halves are written, so 0x0f becomes "0f" and Hex
        // reads the text back to the same bytes.
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

inline std::vector<unsigned char> Bytes(const std::string& s) {
    return std::vector<unsigned char>(s.begin(), s.end());
}

#endif
