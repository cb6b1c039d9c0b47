// The overflow-free scaling: exact where the product fits, and scaled through 1024ths where it would not.
#include "foundation/base/MulDiv.h"

#include <gtest/gtest.h>

namespace {

TEST(MulDivScaledTest, Table) {
    struct Case {
        uint32_t part, whole, target, expected;
    } cases[] = {
        {5, 10, 100, 50},
        {11, 10, 100, 0},
        {1, 0, 100, 0},
        {1, 10, 0, 0},
        {1000000, 2000000, 3000000, 1500000},
        {0x80000000u, 0xFFFFFFFFu, 0x10000000u, 0x8000000u},
        {300, 600, 500, 250},
        {0x500000, 0x1000000, 800, 250},
        {10, 10, 0xFFFFFFFFu, 0xFFFFFC00u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MulDivScaled(c.part, c.whole, c.target), c.expected) << c.part << " " << c.whole;
}

} // namespace
