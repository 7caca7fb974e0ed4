// The clock and random seams: what a test installs is what the server's
// time stamps and random texts are made from.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "PKGLOGdebug.h"
#include "lclogin.h"
#include "vclock.h"
#include "vrandom.h"

namespace {

VCLOCK_NOW fixedNow() {
    return VCLOCK_NOW{1234567890, 42};
}
double fixedMono() {
    return 77.5;
}
const VCLOCK_SOURCE kFixed = {&fixedNow, &fixedMono};

int zeros(void* buf, size_t n) {
    std::memset(buf, 0, n);
    return 0;
}
int broken(void*, size_t) {
    return -1;
}

} // namespace

TEST(Clock, ATestClockFeedsTheLogTimeStamps) {
    EXPECT_EQ(vclock_SetForTests(&kFixed), nullptr);
    EXPECT_EQ(vclock_Seconds(), 1234567890);
    EXPECT_EQ(vclock_Monotonic(), 77.5);
    std::ostringstream os;
    PKGLOGdebug::pldStreamP = &os;
    EXPECT_STREQ(PKGLOGdebug::pldTime(), "[1234567890.000042]");
    PKGLOGdebug::pldStreamP = nullptr;
    EXPECT_EQ(vclock_SetForTests(nullptr), &kFixed);
    EXPECT_GT(vclock_Seconds(), 1600000000);
    double a = vclock_Monotonic(), b = vclock_Monotonic();
    EXPECT_LE(a, b);
}

TEST(Random, TheSourceFeedsRandomTextsAndItsFailureIsReported) {
    unsigned char buf[64] = {1};
    ASSERT_EQ(vrandom_Bytes(buf, sizeof buf), 0);
    vrandom_SetForTests(&zeros);
    char text[9];
    ASSERT_EQ(adm_RandomString(text, 8), 0);
    EXPECT_STREQ(text, "00000000"); // byte 0 is the first symbol
    vrandom_SetForTests(&broken);
    EXPECT_EQ(adm_RandomString(text, 8), -1);
    EXPECT_EQ(pw_crypt("secret"), nullptr); // no salt without random bytes
    EXPECT_EQ(vrandom_SetForTests(nullptr), &broken);
    ASSERT_NE(pw_crypt("secret"), nullptr);
}
