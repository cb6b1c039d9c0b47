// The rounding helpers: the nudge that absorbs representation error, powers of ten, and the
// second of the day of a serial.
#include <gtest/gtest.h>

#include <cmath>

#include "workbook/base/NumberRounding.h"

TEST(NumberRounding, RoundAndTruncate) {
    struct Case {
        double x, rounded, truncated;
    } cases[] = {
        {2.5, 3, 2},   {-2.5, -3, -2},       {0.285 * 100, 29, 28}, {4.35 * 100, 435, 435},
        {-4.7, -5, -4}, {0, 0, 0},           {0.49999999999999994, 1, 0},
        {-0.4, -0.0, -0.0},
    };
    // 0.285 * 100 is stored as 28.499999999999996, which the nudge lifts to the half, so it rounds
    // to 29 but still truncates to 28. 4.35 * 100 falls just short of 435, and even truncation
    // must give 435.
    for (const Case& c : cases) {
        // Equality treats -0.0 and 0.0 as the same, so the sign of a zero is not tested.
        EXPECT_EQ(RoundHalfAwayFromZero(c.x), c.rounded) << c.x;
        EXPECT_EQ(BuiltinTruncateNumber(c.x), c.truncated) << c.x;
    }
    EXPECT_EQ(NumberNudgeUp(0.0), 0.0);
    EXPECT_TRUE(std::isnan(NumberNudgeUp(NAN)));
    EXPECT_EQ(NumberNudgeUp(INFINITY), INFINITY);
    EXPECT_EQ(NumberNudgeUp(1.0), 1.0 + 4 * DBL_EPSILON / 2) << "two units in the last place of the mantissa";
    EXPECT_EQ(NumberNudgeUp(-1.0), -NumberNudgeUp(1.0));
}

TEST(NumberRounding, PowersOfTen) {
    EXPECT_EQ(PowerOfTen(20), 1e20);
    EXPECT_EQ(PowerOfTen(-20), 1e-20);
    EXPECT_EQ(PowerOfTen(0), 1.0);
    EXPECT_EQ(PowerOfTen(-3), 0.001) << "from the table, exactly rounded";
    EXPECT_NEAR(PowerOfTen(21), 1e21, 1e21 * 1e-15);
    EXPECT_NEAR(PowerOfTen(-25), 1e-25, 1e-25 * 1e-14);
    EXPECT_EQ(PowerOfTen(2000), PowerOfTen(1024));
    EXPECT_EQ(PowerOfTen(1024), INFINITY);
    EXPECT_EQ(PowerOfTen(-2000), PowerOfTen(-1024));
    // INT32_MIN has no positive counterpart, so the exponent must be limited before it is negated.
    EXPECT_EQ(PowerOfTen(INT32_MIN), PowerOfTen(-1024));
}

TEST(NumberRounding, SecondOfDay) {
    struct Case {
        double serial;
        int32_t second;
    } cases[] = {{0.5, 43200}, {0.99999999, 0}, {1.25, 21600}, {-0.25, 64800}, {0.999994, 86399},
                 {NAN, 0},     {INFINITY, 0}};
    // Seconds are rounded and wrap at midnight: 0.99999999 comes to 86400 and gives 0. A negative
    // serial counts back from midnight, so -0.25 is 18:00.
    for (const Case& c : cases) EXPECT_EQ(DateSerialSecondOfDay(c.serial), c.second) << c.serial;
}
