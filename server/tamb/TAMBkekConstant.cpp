/*
 * Turns a hexadecimal setting into three bytes. tambKekConstant zeroes the result before reading
 * the setting, so both an absent and a malformed one leave zeros and differ only in the return
 * code.
 */
#include "TAMBkekConstant.h"

#include <cctype>
#include <cstring>

#include "veskini.h"

int tambParseKekConstant(const char* text, unsigned char kek[3]) {
    if (text == nullptr)
        return 0;
    while (*text == ' ' || *text == '\t')
        ++text;
    // Collected here first, so a bad later character leaves kek untouched.
    unsigned char out[3] = {0, 0, 0};
    for (int i = 0; i < 6; ++i) {
        int c = static_cast<unsigned char>(text[i]);
        // Also stops at the terminator of a short text.
        if (!std::isxdigit(c))
            return 0;
        int v = std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10;
        // High digit first: "1A2b3C" becomes 1A 2B 3C.
        out[i / 2] = static_cast<unsigned char>((out[i / 2] << 4) | v);
    }
    for (const char* p = text + 6; *p != '\0'; ++p) {
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
            return 0;
    }
    std::memcpy(kek, out, 3);
    return 1;
}

int tambKekConstant(unsigned char kek[3]) {
    std::memset(kek, 0, 3);
    char buf[64] = {};
    // An empty default tells an absent (or empty) setting from a given one.
    int n = veskini_get_str("tamb", "KekConstant", "", buf, static_cast<int>(sizeof buf));
    if (n <= 0)
        return 0;
    buf[sizeof buf - 1] = '\0';
    return tambParseKekConstant(buf, kek) ? 1 : -1;
}
