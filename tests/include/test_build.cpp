#include <cstdint>
#include <gtest/gtest.h>

// The wire formats rely on these sizes whatever the host.
TEST(Build, FixedWidthTypes) {
    EXPECT_EQ(sizeof(int8_t), 1u);
    EXPECT_EQ(sizeof(int16_t), 2u);
    EXPECT_EQ(sizeof(int32_t), 4u);
}
