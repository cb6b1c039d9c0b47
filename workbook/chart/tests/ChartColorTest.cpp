// The chart colour arithmetic: tints, shades and blends on red, green and blue, the mode byte kept
// and every channel held to a byte.
#include "workbook/engine/charts/ChartColor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Picks which of the three colour functions the loop below calls for a row of the table.
enum class ChartColorOp { Tint, Scale, Blend };

// amount is the tint, the scale factor or the blend weight, depending on op. Byte 0 of each colour
// is the mode and bytes 1 to 3 are the channels.
struct ColorArithmeticCase {
    const char* what;
    ChartColorOp op;
    ChartColor in;
    double amount;
    ChartColor other; // Blend only
    ChartColor expected;
};

// Tint moves a channel towards 255 by amount: 100 at 0.5 is 100 + 155 * 0.5 = 177.5, cut to 177.
// Blend moves it towards other: 200 towards 0 at 0.25 is 150. Only the result is clamped, not the
// weight: at -1.0, 100 against 0 becomes 200, where a weight held at 0 would leave 100.
const ColorArithmeticCase kColorArithmeticCases[] = {
    {"tint half truncates", ChartColorOp::Tint, {{0, 100, 0, 200}}, 0.5, {}, {{0, 177, 127, 227}}},
    {"tint zero keeps", ChartColorOp::Tint, {{9, 1, 2, 3}}, 0.0, {}, {{9, 1, 2, 3}}},
    {"tint one is white", ChartColorOp::Tint, {{255, 0, 64, 128}}, 1.0, {}, {{255, 255, 255, 255}}},
    {"negative tint clamps at 0", ChartColorOp::Tint, {{7, 10, 200, 255}}, -1.0, {}, {{7, 0, 145, 255}}},
    {"tint above one clamps at 255", ChartColorOp::Tint, {{0, 0, 100, 250}}, 2.0, {}, {{0, 255, 255, 255}}},
    {"tint NaN gives 0", ChartColorOp::Tint, {{3, 10, 20, 30}}, std::nan(""), {}, {{3, 0, 0, 0}}},
    {"scale shades and truncates", ChartColorOp::Scale, {{0, 255, 101, 3}}, 0.5, {}, {{0, 127, 50, 1}}},
    {"scale above one clamps", ChartColorOp::Scale, {{4, 200, 100, 0}}, 2.0, {}, {{4, 255, 200, 0}}},
    {"negative scale clamps", ChartColorOp::Scale, {{4, 200, 100, 0}}, -0.5, {}, {{4, 0, 0, 0}}},
    {"blend a quarter",
     ChartColorOp::Blend,
     {{1, 0, 100, 200}},
     0.25,
     {{2, 200, 200, 0}},
     {{1, 50, 125, 150}}},
    {"blend weight 1 takes other",
     ChartColorOp::Blend,
     {{1, 0, 100, 200}},
     1.0,
     {{2, 9, 8, 7}},
     {{1, 9, 8, 7}}},
    {"blend outside 0-1 clamps",
     ChartColorOp::Blend,
     {{1, 0, 100, 255}},
     2.0,
     {{2, 255, 0, 0}},
     {{1, 255, 0, 0}}},
    {"negative blend clamps",
     ChartColorOp::Blend,
     {{1, 0, 100, 255}},
     -1.0,
     {{2, 255, 0, 0}},
     {{1, 0, 200, 255}}},
};

TEST(ChartColorTest, ArithmeticKeepsModeAndClampsChannels) {
    for (const ColorArithmeticCase& c : kColorArithmeticCases) {
        // The functions change the colour in place, so each row works on a copy of the const table
        // entry.
        ChartColor color = c.in;
        switch (c.op) {
        case ChartColorOp::Tint:
            ChartColorTint(&color, c.amount);
            break;
        case ChartColorOp::Scale:
            ChartColorScale(&color, c.amount);
            break;
        case ChartColorOp::Blend:
            ChartColorBlend(&color, &c.other, c.amount);
            break;
        }
        // Starts at byte 0 so that a changed mode fails as well; in the blend rows the two modes
        // differ, and the first colour's must stay.
        for (int b = 0; b < 4; ++b) {
            EXPECT_EQ(color.bytes[b], c.expected.bytes[b]) << c.what << ", byte " << b;
        }
    }
}

// The factor is 1.4 * i / n - 0.4, so 1 of 2 gives 0.3 and 1 of 7 gives -0.2. An i of 0 gives 0
// rather than -0.4, and an n of 0 gives 0 instead of dividing.
TEST(ChartColorTest, StyleShadeFactor) {
    struct {
        int32_t i, n;
        double expected;
    } const cases[] = {
        {0, 5, 0.0},       {3, 0, 0.0}, {0, 0, 0.0}, {1, 2, 0.3}, {2, 2, 1.0}, {3, 8, 1.4 * 3 / 8 - 0.4},
        {1, 7, 0.2 - 0.4},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(ChartStyleShadeFactor(c.i, c.n), c.expected) << c.i << " of " << c.n;
    }
}

TEST(ChartColorTest, ComparisonIgnoresMode) {
    // Modes 0 and 255 with equal channels match; the second pair has equal modes and differs in
    // one channel by 1.
    EXPECT_TRUE(ChartColorSameRgb(ChartColorMake(0, 1, 2, 3), ChartColorMake(255, 1, 2, 3)));
    EXPECT_FALSE(ChartColorSameRgb(ChartColorMake(0, 1, 2, 3), ChartColorMake(0, 1, 2, 4)));
}

} // namespace
