/*
 * Reads the wall clock and the monotonic clock, each from the installed test source if there is
 * one, otherwise from the system. Only the source's pointer is kept, so it must stay alive while
 * installed.
 */
#include "vclock.h"

#include <ctime>
#include <sys/time.h>

namespace {

const VCLOCK_SOURCE* testClock = nullptr;

} // namespace

VCLOCK_NOW vclock_Now() {
    if (testClock)
        return testClock->now();
    timeval tv;
    // If gettimeofday fails, whole seconds with usec 0 are returned.
    if (gettimeofday(&tv, nullptr) != 0)
        return VCLOCK_NOW{static_cast<int64_t>(std::time(nullptr)), 0};
    return VCLOCK_NOW{static_cast<int64_t>(tv.tv_sec), static_cast<int32_t>(tv.tv_usec)};
}

int64_t vclock_Seconds() {
    return vclock_Now().sec;
}

double vclock_Monotonic() {
    if (testClock)
        return testClock->monotonic();
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

const VCLOCK_SOURCE* vclock_SetForTests(const VCLOCK_SOURCE* source) {
    const VCLOCK_SOURCE* old = testClock;
    testClock = source;
    return old;
}
