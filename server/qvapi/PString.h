// PString: owned, growable, NUL-terminated string.
//
// An empty string owns no buffer and points to the shared zeroLengthString.
// Buffers grow in steps of 16 bytes (n characters need ((n + 16) & ~15)
// bytes) and never shrink. Strings compare by text (strcmp); an empty string
// counts as not set (PSTRING_NOTSET).
//
// A string held by a PStringList node may keep a short text in storage of
// the node itself instead of a heap buffer; the size rule above and every
// operation behave the same either way.
#pragma once

#include <climits>
#include <cstring>

extern char zeroLengthString;

class PString {
public:
    constexpr PString() : strData(&zeroLengthString), bufSize(0), strLen(0) {}
    PString(const PString& src);
    PString(const char* s);
    PString(const char* s, int n);
    ~PString();

    PString& operator=(const char* s);
    PString& operator=(const PString& other);
    PString& operator+=(const char* s);

    void SetString(const char* s, int n);
    void NullAssign();
    void rebuf(int n);

    int Find(char c, int start = 0) const;
    int ReverseFind(char c, int start = -1) const;
    void Truncate(int len);
    int PrintF(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void Xlate(char from, char to);
    int CompareNoCase(const char* s) const;

    operator const char*() const { return strData; }
    const char* c_str() const { return strData; }
    int GetLength() const { return strLen; }
    int GetBufSize() const { return bufSize & INT_MAX; }
    bool IsEmpty() const { return strLen == 0; }
    bool OwnsBuffer() const { return strData != &zeroLengthString; }

private:
    friend class PStringList;

    void assignBytes(const char* s, int n);

    // Size of a buffer made for n characters: the smallest multiple of 16
    // above n.
    static int sizeFor(int n) { return (n + 16) & ~15; }

    // Set in bufSize when the kNodeAreaSize bytes right behind this object
    // (inside a list node) may serve as its buffer. Only PStringList sets it.
    static constexpr int kNodeAreaFlag = INT_MIN;
    static constexpr int kNodeAreaSize = 48;
    bool hasNodeArea() const { return bufSize < 0; }
    char* nodeArea() const { return const_cast<char*>(reinterpret_cast<const char*>(this + 1)); }
    bool inNodeArea() const { return hasNodeArea() && strData == nodeArea(); }

    char* strData;
    int bufSize; // buffer size, plus kNodeAreaFlag
    int strLen;
};

// The not-set string: empty, shared, owns nothing.
extern const PString PSTRING_NOTSET;

inline bool operator==(const PString& a, const PString& b) {
    return std::strcmp(a, b) == 0;
}
inline bool operator!=(const PString& a, const PString& b) {
    return std::strcmp(a, b) != 0;
}
inline bool operator==(const PString& a, const char* b) {
    return std::strcmp(a, b ? b : "") == 0;
}
inline bool operator!=(const PString& a, const char* b) {
    return !(a == b);
}
inline bool operator==(const char* a, const PString& b) {
    return b == a;
}
inline bool operator!=(const char* a, const PString& b) {
    return !(b == a);
}
inline bool operator<(const PString& a, const PString& b) {
    return std::strcmp(a, b) < 0;
}
