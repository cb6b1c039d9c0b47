// Pixel routines with which the sheet's table view paints its off-screen bitmap itself: solid
// rectangles, inverted rectangles and anti-aliased glyphs, all in integer arithmetic on 5-6-5
// pixels (red in the high bits).
#pragma once

#include <cstdint>

// A workbook colour: bytes 1 to 3 (after a leading byte) are red, green and blue.
struct CellColor {
    uint8_t bytes[4];
};

constexpr int32_t kPixelBitmap565 = 1;

struct PixelBitmap {
    int32_t kind; // kPixelBitmap565; any other kind is left alone
    uint16_t* pixels;
    void* unused;
    int32_t rows;
    int32_t stride; // bytes per row; the usable width is stride / 2 pixels
};

// An entry of the view's glyph cache as the drawing routine reads it.
struct GlyphImage {
    int32_t rows;
    int32_t columns; // bytes per mask row
    int32_t left;    // pixels from the pen to the first column
    int32_t extraAdvance;
    int32_t ascent; // rows above the baseline
    const uint8_t* mask; // 0 = full text colour, 255 = unchanged
};

struct PixelRect {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
};

void BitmapFillRect(PixelBitmap* bitmap, int32_t x, int32_t y, int32_t width, int32_t height, const CellColor* color);
void BitmapInvertRect(PixelBitmap* bitmap, int32_t x, int32_t y, int32_t width, int32_t height);
void BitmapDrawGlyph(PixelBitmap* bitmap, int32_t penX, int32_t baselineY, const PixelRect* clip,
                     const GlyphImage* glyph, const CellColor* color, int32_t* advance);
// Mixes colour a and colour c with weight w (0 gives a, 255 gives c), c reduced by d.
void ColorBlend(CellColor* out, const CellColor* a, uint32_t w, const CellColor* c, uint32_t d);
