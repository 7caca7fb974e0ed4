#include "vutil.h"

#include <cctype>
#include <cstring>
#include <fcntl.h>

namespace {

// One bracketed set starting at f (f[0] == '['). Returns a pointer past the
// set and sets *hit for character c. A set ends at its ']' or, without one, where its fragment ends (limit: a
// '*' or the end of the pattern).
const char* match_set(const char* f, unsigned char c, bool* hit) {
    const char* t = f + 1;
    const char* end = t;
    while (*end && *end != ']' && *end != '*')
        ++end;
    size_t tlen = static_cast<size_t>(end - t);
    if (*end != ']')
        end = nullptr;
    const char* next = end ? end + 1 : t + tlen;
    bool neg = tlen > 0 && t[0] == '^';
    const char* s = neg ? t + 1 : t;
    size_t slen = neg ? tlen - 1 : tlen;
    bool range = false;
    for (size_t i = 0; i < 3 && i < tlen; ++i)
        if (t[i] == '-')
            range = true;
    bool in = false;
    if (range) {
        unsigned lo, hi;
        if (slen > 0 && s[0] == '-') {
            lo = 0;
            hi = slen > 1 ? static_cast<unsigned char>(s[1]) : 255u;
        } else {
            lo = slen > 0 ? static_cast<unsigned char>(s[0]) : 0u;
            hi = slen >= 3 ? static_cast<unsigned char>(s[2]) : 255u;
        }
        in = c >= lo && c <= hi;
    } else {
        for (size_t i = 0; i < slen; ++i)
            if (static_cast<unsigned char>(s[i]) == c)
                in = true;
    }
    *hit = neg ? !in : in;
    return next;
}

// One element of a fragment at p (not '*', not the end): whether it takes
// the character c; *next is set past the element. A set ends at its ']' or
// at the end of its fragment (the next '*').
bool element_match(const char* p, unsigned char c, const char** next) {
    if (*p == '?') {
        *next = p + 1;
        return true;
    }
    if (*p == '[') {
        bool hit = false;
        *next = match_set(p, c, &hit);
        return hit;
    }
    *next = p + 1;
    return static_cast<unsigned char>(*p) == c;
}

// The whole text [t, t + n) against a pattern that holds '*'. Each element
// other than '*' takes exactly one character, so trying every fragment at its
// leftmost place and moving only the last '*' on a mismatch finds a match
// whenever one exists: time linear in pattern length × text length.
bool star_match(const char* t, size_t n, const char* p) {
    const char* end = t + n;
    const char* starP = nullptr; // the pattern just after the last '*' met
    const char* starT = nullptr; // where the text stood when it was met
    bool anchored = true;
    while (t < end) {
        if (*p == '*') {
            while (*p == '*')
                ++p;
            if (!*p)
                return true;
            starP = p;
            starT = t;
            anchored = false;
            continue;
        }
        const char* next = nullptr;
        if (*p && element_match(p, static_cast<unsigned char>(*t), &next)) {
            p = next;
            ++t;
            continue;
        }
        if (anchored || !starP)
            return false;
        p = starP;
        t = ++starT;
    }
    while (*p == '*')
        ++p;
    return !*p;
}

} // namespace

int mystrcmp(const char* text, const char* f, int* len) {
    const char* t = text;
    while (*f) {
        if (*f == '?') {
            if (!*t)
                return 1;
            ++t;
            ++f;
        } else if (*f == '[') {
            if (!*t)
                return 1;
            bool hit = false;
            f = match_set(f, static_cast<unsigned char>(*t), &hit);
            if (!hit)
                return 1;
            ++t;
        } else {
            if (*t != *f)
                return 1;
            ++t;
            ++f;
        }
    }
    if (len)
        *len = static_cast<int>(t - text);
    return 0;
}

const char* mystrstr(const char* text, const char* f, int* len) {
    if (!text || !f || !*text || !*f)
        return nullptr;
    for (const char* p = text; *p; ++p)
        if (mystrcmp(p, f, len) == 0)
            return p;
    return nullptr;
}

int matchn(const char* text, size_t len, const char* pattern) {
    if (!pattern || (!text && len > 0))
        return 0;
    if (!text)
        text = "";
    if (!*pattern)
        return len == 0;
    if (!std::strchr(pattern, '*')) {
        // Without '*' every element takes one character: walk both together.
        const char* p = pattern;
        for (size_t i = 0; i < len; ++i) {
            const char* next = nullptr;
            if (!*p || !element_match(p, static_cast<unsigned char>(text[i]), &next))
                return 0;
            p = next;
        }
        return !*p;
    }
    if (std::strlen(pattern) > 255)
        return 0;
    return star_match(text, len, pattern) ? 1 : 0;
}

int match(const char* text, const char* pattern) {
    if (!text || !pattern)
        return 0;
    return matchn(text, std::strlen(text), pattern);
}

int strcmpi(const char* a, const char* b) {
    for (;; ++a, ++b) {
        int ca = std::toupper(static_cast<unsigned char>(*a));
        int cb = std::toupper(static_cast<unsigned char>(*b));
        if (ca != cb)
            return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
        if (!*a)
            return 0;
    }
}

int strncmpi(const char* a, const char* b, int n) {
    for (int i = 0; i < n; ++i, ++a, ++b) {
        int ca = std::toupper(static_cast<unsigned char>(*a));
        int cb = std::toupper(static_cast<unsigned char>(*b));
        if (ca != cb)
            return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
        if (!*a)
            return 0;
    }
    return 0;
}

char* strtruncrs(char* text) {
    if (!text)
        return text;
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ')
        text[--n] = '\0';
    return text;
}

int fdcntl_SetFlags(int fd, int flags) {
    int cur = fcntl(fd, F_GETFD);
    if (cur < 0)
        return cur;
    if ((cur & flags) != flags)
        fcntl(fd, F_SETFD, cur | flags);
    return 0;
}

int fdcntl_UnsetFlags(int fd, int flags) {
    int cur = fcntl(fd, F_GETFD);
    if (cur < 0)
        return cur;
    if (cur & flags)
        fcntl(fd, F_SETFD, cur & ~flags);
    return 0;
}

int fdcntl_CloseOnExec(int fd) {
    return fdcntl_SetFlags(fd, FD_CLOEXEC);
}
