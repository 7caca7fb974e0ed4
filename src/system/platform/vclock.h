// The platform's clocks, in one place, so that tests can fix them.
//
//   VCLOCK_NOW now = vclock_Now();       // wall clock: seconds and microseconds
//   double t0 = vclock_Monotonic();      // seconds on a clock that never jumps
//   vclock_SetForTests(&fixed);          // every later reading comes from fixed
//   vclock_SetForTests(nullptr);         // the system's clocks again
#pragma once

#include <cstdint>

struct VCLOCK_NOW {
    int64_t sec;  // seconds since the epoch
    int32_t usec; // microseconds, 0 .. 999999
};

// A stand-in clock for tests: both readings come from it.
struct VCLOCK_SOURCE {
    VCLOCK_NOW (*now)();
    double (*monotonic)();
};

VCLOCK_NOW vclock_Now();
// Seconds since the epoch (vclock_Now().sec).
int64_t vclock_Seconds();
double vclock_Monotonic();
// Installs a clock for tests (null: the system's clocks); returns the old one.
const VCLOCK_SOURCE* vclock_SetForTests(const VCLOCK_SOURCE* source);
