// PString: owned, growable, NUL-terminated string.
#include "PString.h"

#include "AssertFailed.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#define UNIT "PString"

char zeroLengthString = 0;
const PString PSTRING_NOTSET;

namespace {
// Length of s, but at most max (s need not be terminated within max).
inline int boundedLen(const char* s, int max) {
    const void* nul = std::memchr(s, 0, static_cast<size_t>(max));
    return nul ? static_cast<int>(static_cast<const char*>(nul) - s) : max;
}
} // namespace

PString::PString(const PString& src) : strData(&zeroLengthString), bufSize(0), strLen(0) {
    if (!src.OwnsBuffer())
        return;
    int size = src.GetBufSize();
    char* b = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
    PASSERT(UNIT, b != NULL);
    std::memcpy(b, src.strData, static_cast<size_t>(src.strLen) + 1);
    strData = b;
    bufSize = size;
    strLen = src.strLen;
}

PString::PString(const char* s) : strData(&zeroLengthString), bufSize(0), strLen(0) {
    if (s && *s)
        assignBytes(s, static_cast<int>(std::strlen(s)));
}

PString::PString(const char* s, int n) : strData(&zeroLengthString), bufSize(0), strLen(0) {
    PASSERT(UNIT, n >= 0);
    if (s && *s && n > 0)
        SetString(s, n);
}

PString::~PString() {
    if (OwnsBuffer() && !inNodeArea())
        std::free(strData);
}

// Stores the n bytes at s (which may lie inside this string's own buffer) as
// the new text.
void PString::assignBytes(const char* s, int n) {
    if (n >= GetBufSize()) {
        // s cannot lie in our buffer here: its text is shorter than bufSize.
        rebuf(n);
    }
    std::memmove(strData, s, static_cast<size_t>(n));
    strData[n] = 0;
    strLen = n;
}

PString& PString::operator=(const char* s) {
    if (!s) {
        NullAssign();
        return *this;
    }
    assignBytes(s, static_cast<int>(std::strlen(s)));
    return *this;
}

PString& PString::operator=(const PString& other) {
    if (this == &other)
        return *this;
    return operator=(other.strData);
}

PString& PString::operator+=(const char* s) {
    if (!s)
        return *this;
    int n = static_cast<int>(std::strlen(s));
    // s may point into our own buffer (self-append): keep its offset.
    bool inside = OwnsBuffer() && s >= strData && s < strData + GetBufSize();
    std::ptrdiff_t off = inside ? s - strData : 0;
    if (strLen + n >= GetBufSize())
        rebuf(strLen + n);
    if (inside)
        s = strData + off;
    std::memmove(strData + strLen, s, static_cast<size_t>(n));
    strLen += n;
    strData[strLen] = 0;
    return *this;
}

void PString::SetString(const char* s, int n) {
    PASSERT(UNIT, n >= 0);
    if (!s) {
        NullAssign();
        return;
    }
    assignBytes(s, boundedLen(s, n));
}

void PString::NullAssign() {
    strLen = 0;
    if (OwnsBuffer())
        strData[0] = 0;
}

void PString::rebuf(int n) {
    int newSize = sizeFor(n);
    int size = GetBufSize();
    if (size >= newSize)
        return;
    PASSERT(UNIT, newSize > strLen);
    if (hasNodeArea() && newSize <= kNodeAreaSize && (!OwnsBuffer() || inNodeArea())) {
        // The node's own storage still holds the larger buffer.
        char* area = nodeArea();
        if (!OwnsBuffer())
            area[0] = 0; // not owning anything means the text is empty
        strData = area;
        bufSize = newSize | kNodeAreaFlag;
        return;
    }
    char* newBuf = static_cast<char*>(std::malloc(static_cast<size_t>(newSize)));
    PASSERT(UNIT, newBuf != NULL);
    std::memcpy(newBuf, strData, static_cast<size_t>(strLen) + 1);
    if (inNodeArea())
        std::memset(strData, 0, static_cast<size_t>(size)); // leave no text behind in the node
    else if (OwnsBuffer())
        std::free(strData);
    strData = newBuf;
    bufSize = newSize | (bufSize & kNodeAreaFlag);
}

int PString::Find(char c, int start) const {
    PASSERT(UNIT, start >= 0);
    PASSERT(UNIT, start < strLen);
    for (int i = start; i < strLen; ++i)
        if (strData[i] == c)
            return i;
    return -1;
}

int PString::ReverseFind(char c, int start) const {
    if (start == -1)
        start = strLen - 1;
    PASSERT(UNIT, start >= -1);
    PASSERT(UNIT, start < strLen);
    for (int i = start; i >= 0; --i)
        if (strData[i] == c)
            return i;
    return -1;
}

void PString::Truncate(int len) {
    PASSERT(UNIT, len >= 0);
    PASSERT(UNIT, len <= strLen);
    if (OwnsBuffer())
        strData[len] = 0;
    strLen = len;
}

int PString::PrintF(const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    int r = std::vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    // vsnprintf reports the length the full result would have had; a result
    // that did not fit (or an encoding error) is refused, the string unchanged.
    PASSERT_TEXT(UNIT, "strlen(buf) < sizeof(buf)", r >= 0 && static_cast<size_t>(r) < sizeof(buf));
    operator=(buf);
    return strLen;
}

void PString::Xlate(char from, char to) {
    if (!OwnsBuffer())
        return;
    for (char* p = strData; *p; ++p)
        if (*p == from)
            *p = to;
}

int PString::CompareNoCase(const char* s) const {
    return strcasecmp(strData, s ? s : "");
}
