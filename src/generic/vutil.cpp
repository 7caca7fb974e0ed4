#include "vutil.h"

#include <cctype>
#include <cstring>
#include <fcntl.h>

namespace {

// One bracketed set starting at f (f[0] == '['). Returns a pointer past the
// set and sets *hit for character c.
const char *match_set(const char *f, unsigned char c, bool *hit) {
  const char *t = f + 1;
  const char *end = std::strchr(t, ']');
  size_t tlen = end ? static_cast<size_t>(end - t) : std::strlen(t);
  const char *next = end ? end + 1 : t + tlen;
  bool neg = tlen > 0 && t[0] == '^';
  const char *s = neg ? t + 1 : t;
  size_t slen = neg ? tlen - 1 : tlen;
  bool range = false;
  for (size_t i = 0; i < 3 && i < tlen; ++i)
    if (t[i] == '-') range = true;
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
      if (static_cast<unsigned char>(s[i]) == c) in = true;
  }
  *hit = neg ? !in : in;
  return next;
}

// Matches the rest of the pattern p (which may hold '*') against text.
bool star_match(const char *text, const char *p) {
  bool floating = false;
  while (*p == '*') {
    floating = true;
    ++p;
  }
  if (!*p) return floating || !*text;
  const char *star = std::strchr(p, '*');
  size_t flen = star ? static_cast<size_t>(star - p) : std::strlen(p);
  char frag[256];
  std::memcpy(frag, p, flen);
  frag[flen] = '\0';
  const char *rest = p + flen;
  int n = 0;
  if (!floating) {
    if (mystrcmp(text, frag, &n) != 0) return false;
    return *rest ? star_match(text + n, rest) : !text[n];
  }
  for (const char *q = text; (q = mystrstr(q, frag, &n)) != nullptr; ++q) {
    if (*rest ? star_match(q + n, rest) : !q[n]) return true;
    if (!*q) break;
  }
  return false;
}

}  // namespace

int mystrcmp(const char *text, const char *f, int *len) {
  const char *t = text;
  while (*f) {
    if (*f == '?') {
      if (!*t) return 1;
      ++t;
      ++f;
    } else if (*f == '[') {
      if (!*t) return 1;
      bool hit = false;
      f = match_set(f, static_cast<unsigned char>(*t), &hit);
      if (!hit) return 1;
      ++t;
    } else {
      if (*t != *f) return 1;
      ++t;
      ++f;
    }
  }
  if (len) *len = static_cast<int>(t - text);
  return 0;
}

const char *mystrstr(const char *text, const char *f, int *len) {
  if (!text || !f || !*text || !*f) return nullptr;
  for (const char *p = text; *p; ++p)
    if (mystrcmp(p, f, len) == 0) return p;
  return nullptr;
}

int match(const char *text, const char *pattern) {
  if (!text || !pattern) return 0;
  if (!*pattern) return !*text;
  if (!std::strchr(pattern, '*')) {
    int n = 0;
    return mystrcmp(text, pattern, &n) == 0 && !text[n];
  }
  if (std::strlen(pattern) > 255) return 0;
  return star_match(text, pattern) ? 1 : 0;
}

int strcmpi(const char *a, const char *b) {
  for (;; ++a, ++b) {
    int ca = std::toupper(static_cast<unsigned char>(*a));
    int cb = std::toupper(static_cast<unsigned char>(*b));
    if (ca != cb) return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
    if (!*a) return 0;
  }
}

int strncmpi(const char *a, const char *b, int n) {
  for (int i = 0; i < n; ++i, ++a, ++b) {
    int ca = std::toupper(static_cast<unsigned char>(*a));
    int cb = std::toupper(static_cast<unsigned char>(*b));
    if (ca != cb) return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
    if (!*a) return 0;
  }
  return 0;
}

char *strtruncrs(char *text) {
  if (!text) return text;
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
  return text;
}

int fdcntl_SetFlags(int fd, int flags) {
  int cur = fcntl(fd, F_GETFD);
  if (cur < 0) return cur;
  if ((cur & flags) != flags) fcntl(fd, F_SETFD, cur | flags);
  return 0;
}

int fdcntl_UnsetFlags(int fd, int flags) {
  int cur = fcntl(fd, F_GETFD);
  if (cur < 0) return cur;
  if (cur & flags) fcntl(fd, F_SETFD, cur & ~flags);
  return 0;
}

int fdcntl_CloseOnExec(int fd) { return fdcntl_SetFlags(fd, FD_CLOEXEC); }
