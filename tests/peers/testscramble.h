// The test scrambler's transform, shared by the test scrambler library and
// the fake agent: a 4-byte tag "SCR1" followed by the bytes XOR-ed with a
// position-dependent stream. Reversible, never the identity, and the
// unscrambler refuses input without the tag, so a missing or doubled call
// shows at once.
#pragma once

#include <cstdlib>
#include <cstring>

inline unsigned char tscr_stream(int key, int i) {
    return static_cast<unsigned char>(0x5a + 7 * i + 13 * key);
}

inline int tscr_scramble(int key, const char* in, int len, char** out, int* outLen) {
    if (len < 0 || (len > 0 && !in))
        return 1;
    char* o = static_cast<char*>(std::malloc(static_cast<size_t>(len) + 4));
    if (!o)
        return 1;
    std::memcpy(o, "SCR1", 4);
    for (int i = 0; i < len; ++i)
        o[4 + i] = static_cast<char>(in[i] ^ tscr_stream(key, i));
    *out = o;
    *outLen = len + 4;
    return 0;
}

inline int tscr_unscramble(int key, const char* in, int len, char** out, int* outLen) {
    if (len < 4 || !in || std::memcmp(in, "SCR1", 4) != 0)
        return 2;
    char* o = static_cast<char*>(std::malloc(static_cast<size_t>(len - 4) + 1));
    if (!o)
        return 1;
    for (int i = 0; i < len - 4; ++i)
        o[i] = static_cast<char>(in[4 + i] ^ tscr_stream(key, i));
    *out = o;
    *outLen = len - 4;
    return 0;
}
