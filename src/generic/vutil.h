// Small string and descriptor helpers of the product's support libraries.
#pragma once

#include <cstddef>

// Wildcard match of a whole text: '*', '?', bracketed sets with '^' and ranges.
// Runs in time linear in pattern length × text length.
int match(const char* text, const char* pattern);
// The same for a text of len bytes that need not end in a NUL (a NUL inside
// it is an ordinary character).
int matchn(const char* text, size_t len, const char* pattern);
// Matches a fragment without '*' at the start of text. 0 and the number of
// text characters consumed in *len, or 1 on a mismatch.
int mystrcmp(const char* text, const char* fragment, int* len);
// First position of text where fragment matches; null when none.
const char* mystrstr(const char* text, const char* fragment, int* len);

// Case-insensitive comparisons: 0 when equal but for case, else the difference
// of the first differing characters as they stand.
int strcmpi(const char* a, const char* b);
int strncmpi(const char* a, const char* b, int n);
// Removes trailing space characters in place; returns text.
char* strtruncrs(char* text);

int fdcntl_SetFlags(int fd, int flags);
int fdcntl_UnsetFlags(int fd, int flags);
int fdcntl_CloseOnExec(int fd);
