// Random bytes from the kernel's random source, in one place, so that tests
// can fix them. Nothing in the server draws randomness any other way.
//
//   unsigned char key[24];
//   if (vrandom_Bytes(key, sizeof key) != 0) ... // the kernel source failed
#pragma once

#include <cstddef>

// Fills buf with n random bytes: 0, or -1 when the source failed (errno set).
int vrandom_Bytes(void* buf, size_t n);

// A stand-in source for tests: fills buf with n bytes, 0 or -1.
typedef int (*VRANDOM_SOURCE)(void* buf, size_t n);
// Installs a source for tests (null: the kernel again); returns the old one.
VRANDOM_SOURCE vrandom_SetForTests(VRANDOM_SOURCE source);
