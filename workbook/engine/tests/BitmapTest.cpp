// Pixel routines on 5-6-5 bitmaps: fills cut to the bitmap and paired stores, inversion,
// glyph mixing and clipping, and the colour mix.
#include <gtest/gtest.h>

#include <vector>

#include "workbook/base/Bitmap.h"

namespace {

struct TestBitmap {
    std::vector<uint16_t> data;
    PixelBitmap bitmap;
    // rows × (width + slack) pixels; only width are usable (stride / 2), the slack catches overruns.
    TestBitmap(int32_t width, int32_t rows, uint16_t fill = 0xAAAA)
        : data(size_t(rows + 1) * size_t(width + 2), fill),
          bitmap{kPixelBitmap565, data.data() + 1, nullptr, rows, width * 2} {}
    uint16_t At(int32_t x, int32_t y) const { return data[1 + size_t(y) * size_t(bitmap.stride / 2) + x]; }
};

const CellColor kWhite{{0, 255, 255, 255}};
const CellColor kBlack{{0, 0, 0, 0}};
const CellColor kRed{{0, 255, 0, 0}};

} // namespace

TEST(Bitmap, FillIsCutToTheBitmap) {
    TestBitmap t(7, 4);
    BitmapFillRect(&t.bitmap, 1, 1, 100, 2, &kRed);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 7; ++x)
            EXPECT_EQ(t.At(x, y), (y >= 1 && y < 3 && x >= 1) ? 0xF800 : 0xAAAA) << x << "," << y;
    EXPECT_EQ(t.data[0], 0xAAAA);
    EXPECT_EQ(t.data.back(), 0xAAAA) << "nothing written past the bitmap";
    BitmapFillRect(&t.bitmap, 2, 3, 3, 50, &kWhite); // an odd start and a pixel left over
    EXPECT_EQ(t.At(1, 3), 0xAAAA);
    EXPECT_EQ(t.At(2, 3), 0xFFFF);
    EXPECT_EQ(t.At(4, 3), 0xFFFF);
    EXPECT_EQ(t.At(5, 3), 0xAAAA);
    BitmapFillRect(&t.bitmap, -3, -3, 4, 4, &kBlack);
    EXPECT_EQ(t.At(0, 0), 0x0000) << "negative origins are cut, never written before the pixels";
    EXPECT_EQ(t.data[0], 0xAAAA);
    PixelBitmap other = t.bitmap;
    other.kind = 2;
    BitmapFillRect(&other, 0, 0, 7, 4, &kBlack);
    EXPECT_EQ(t.At(6, 3), 0xAAAA);
}

TEST(Bitmap, InvertTwiceRestores) {
    TestBitmap t(5, 5, 0x1234);
    BitmapInvertRect(&t.bitmap, 1, 1, 3, 3);
    EXPECT_EQ(t.At(2, 2), uint16_t(~0x1234));
    EXPECT_EQ(t.At(0, 0), 0x1234);
    BitmapInvertRect(&t.bitmap, 1, 1, 3, 3);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(t.At(x, y), 0x1234);
}

TEST(Bitmap, ColorBlend) {
    CellColor out;
    ColorBlend(&out, &kBlack, 128, &kWhite, 0);
    EXPECT_EQ(out.bytes[1], 128);
    EXPECT_EQ(out.bytes[3], 128);
    ColorBlend(&out, &kBlack, 0, &kWhite, 0);
    EXPECT_EQ(out.bytes[1], 0);
    ColorBlend(&out, &kBlack, 255, &kWhite, 0);
    EXPECT_EQ(out.bytes[2], 255);
    ColorBlend(&out, &kBlack, 100, &kWhite, 255);
    EXPECT_EQ(out.bytes[1], (100 * 0 / 255 + 0 + 127) / 255);
}

TEST(Bitmap, GlyphMixesAndClips) {
    // A 2 × 3 mask: full ink, untouched, half.
    const uint8_t mask[6] = {0, 255, 128, 0, 255, 128};
    GlyphImage g{2, 3, 1, 2, 5, mask};
    TestBitmap t(8, 8, 0xFFFF);
    int32_t advance = 0;
    BitmapDrawGlyph(&t.bitmap, 2, 6, nullptr, &g, &kBlack, &advance);
    EXPECT_EQ(advance, 1 + 3 + 2);
    EXPECT_EQ(t.At(3, 1), 0x0000) << "mask 0 gives exactly the text colour";
    EXPECT_EQ(t.At(4, 1), 0xFFFF) << "mask 255 leaves the pixel";
    // White reads back as 248, 252, 248 from 5-6-5; half of it is 125, 126, 125.
    EXPECT_EQ(t.At(5, 1), uint16_t((125 >> 3) << 11 | (126 >> 2) << 5 | (125 >> 3)));
    EXPECT_EQ(t.At(3, 2), 0x0000);
    EXPECT_EQ(t.At(3, 3), 0xFFFF);
    // Ascent above the baseline: only the rows from row 0 down.
    TestBitmap top(8, 8, 0xFFFF);
    BitmapDrawGlyph(&top.bitmap, 0, 4, nullptr, &g, &kBlack, &advance);
    EXPECT_EQ(top.At(1, 0), 0x0000);
    EXPECT_EQ(top.data[0], 0xFFFF);
    // A clip rectangle reaching below the bitmap is held to its rows; to the right, to stride / 2.
    TestBitmap low(8, 2, 0xFFFF);
    PixelRect clip{0, 0, 100, 100};
    BitmapDrawGlyph(&low.bitmap, 6, 6, &clip, &g, &kBlack, &advance); // rows 1 and 2 of a 2-row bitmap
    EXPECT_EQ(low.At(7, 1), 0x0000);
    EXPECT_EQ(low.data.back(), 0xFFFF);
    PixelRect narrow{0, 0, 4, 8};
    TestBitmap clipped(8, 8, 0xFFFF);
    BitmapDrawGlyph(&clipped.bitmap, 2, 6, &narrow, &g, &kBlack, &advance);
    EXPECT_EQ(clipped.At(3, 1), 0x0000);
    EXPECT_EQ(clipped.At(5, 1), 0xFFFF) << "outside the clip";
    PixelBitmap other = t.bitmap;
    other.kind = 0;
    advance = 0;
    BitmapDrawGlyph(&other, 0, 6, nullptr, &g, &kBlack, &advance);
    EXPECT_EQ(advance, 6) << "another kind is not drawn into, but the advance is stored";
}
