/*
 * Checks union, intersection, containment and filling of rectangles, first with small numbers and
 * then at the ends of the 32-bit range. The large cases matter most, since their edges or extents
 * fit only in 64 bits and the results show where these are clamped.
 */
#include "foundation/base/Rect.h"

#include "foundation/ErrorCodes.h"

#include <gtest/gtest.h>

static void ExpectRect(const QelRect& r, int32_t x, int32_t y, int32_t w, int32_t h) {
    EXPECT_EQ(r.x, x);
    EXPECT_EQ(r.y, y);
    EXPECT_EQ(r.width, w);
    EXPECT_EQ(r.height, h);
}

TEST(Rect, UnionAndIntersect) {
    QelRect a{0, 0, 10, 10}, b{20, 20, 5, 5}, c{5, 5, 10, 10}, out{};
    RectIntersect(&a, &b, &out);
    // The corner is the larger x and y of the two even when they do not meet.
    ExpectRect(out, 20, 20, 0, 0);
    RectUnion(&a, &c, &out);
    ExpectRect(out, 0, 0, 15, 15);
    RectIntersect(&a, &c, &out);
    ExpectRect(out, 5, 5, 5, 5);
    QelRect empty{-3, 40, 0, 0};
    RectUnion(&a, &empty, &out); // the empty rectangle's corner still widens the union
    ExpectRect(out, -3, 0, 13, 40);
}

TEST(Rect, ContainsPointExcludesRightAndBottom) {
    QelRect r{0, 0, 10, 10};
    EXPECT_FALSE(RectContainsPoint(10, 10, &r));
    EXPECT_TRUE(RectContainsPoint(0, 0, &r));
    EXPECT_TRUE(RectContainsPoint(9, 9, &r));
    EXPECT_FALSE(RectContainsPoint(-1, 5, &r));
}

TEST(Rect, NoBoundAndFarEdgesDoNotOverflow) {
    const int32_t noBound = int32_t(kQelUnknown);
    QelRect unbounded{0x10000, 0x10000, noBound, noBound};
    EXPECT_TRUE(RectContainsPoint(0x7ffffff0, 0x7ffffff0, &unbounded));
    EXPECT_FALSE(RectContainsPoint(0xffff, 0x10000, &unbounded));

    QelRect small{100, 100, 50, 50}, out{};
    RectIntersect(&unbounded, &small, &out);
    // The small rectangle ends at 150, left of 0x10000, so the width comes out negative and is
    // raised to 0.
    ExpectRect(out, 0x10000, 0x10000, 0, 0);
    QelRect inside{0x20000, 0x20000, 50, 50};
    RectIntersect(&unbounded, &inside, &out);
    ExpectRect(out, 0x20000, 0x20000, 50, 50);

    QelRect far{INT32_MIN, INT32_MIN, 10, 10};
    RectUnion(&unbounded, &far, &out); // the true width does not fit: held at the largest
    ExpectRect(out, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    // The width here is positive; it is the overlap with the far rectangle that goes negative:
    // INT32_MIN + 10 - INT32_MAX = -4294967285. Cut to 32 bits first, that would read as 11, so it
    // must be raised to 0 before narrowing.
    QelRect negative{INT32_MAX, 0, INT32_MAX, 1};
    RectIntersect(&negative, &far, &out);
    EXPECT_EQ(out.width, 0);
}

TEST(Rect, SetFillsAndAnswersTheRectangle) {
    QelRect r{1, 2, 3, 4};
    EXPECT_EQ(RectSet(&r, -5, 6, 0x7fff7fff, 0), &r);
    ExpectRect(r, -5, 6, 0x7fff7fff, 0);
    EXPECT_EQ(RectSet(nullptr, 1, 1, 1, 1), nullptr);
}
