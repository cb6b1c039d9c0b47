// Fill, invert and glyph drawing on 5-6-5 pixels.
#include "workbook/base/Bitmap.h"

#include <cstring>

namespace {

// Byte 0 of the colour is ignored, and the low bits that 5-6-5 cannot hold are dropped, not
// rounded. Bytes 1 to 3 of FF 80 00 give 31, 32 and 0, packed as 0xFC00.
uint16_t Pack(const CellColor* c) {
    return uint16_t((c->bytes[1] >> 3) << 11 | (c->bytes[2] >> 2) << 5 | (c->bytes[3] >> 3));
}

// The dropped low bits come back as zero, so full white unpacks to 248, 252, 248. Packing that
// result gives the same pixel again.
CellColor Unpack(uint16_t p) {
    return CellColor{{0, uint8_t((p >> 11) << 3), uint8_t(((p >> 5) & 0x3F) << 2), uint8_t((p & 0x1F) << 3)}};
}

// The rectangle cut to the bitmap; false when nothing is left. Negative origins are cut too,
// so that no caller can reach outside the pixels.
bool Cut(const PixelBitmap* b, int32_t& x, int32_t& y, int32_t& x1, int32_t& y1, int32_t width, int32_t height) {
    if (!b || b->kind != kPixelBitmap565 || !b->pixels || width <= 0 || height <= 0) return false;
    // Added in 64 bits, so that an origin and a size near the int32 limit cannot overflow. The
    // edges are taken before a negative origin is raised to 0: x = -3 with width 10 leaves columns
    // 0 to 6.
    int64_t right = int64_t(x) + width, bottom = int64_t(y) + height;
    int32_t columns = b->stride / 2;
    x1 = int32_t(right < columns ? right : columns);
    y1 = int32_t(bottom < b->rows ? bottom : b->rows);
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    return x < x1 && y < y1;
}

// The stride counts bytes, so the row offset is added to a byte pointer. No check is made here: y
// must already be held to the bitmap's rows.
uint16_t* Row(PixelBitmap* b, int32_t y) {
    return reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(b->pixels) + size_t(y) * size_t(b->stride));
}

} // namespace

void BitmapFillRect(PixelBitmap* b, int32_t x, int32_t y, int32_t width, int32_t height, const CellColor* color) {
    int32_t x1, y1;
    if (!Cut(b, x, y, x1, y1, width, height)) return;
    uint16_t p = Pack(color);
    // Both halves hold the same pixel, so the pair is right in either byte order.
    uint32_t pair = uint32_t(p) << 16 | p;
    for (int32_t row = y; row < y1; ++row) {
        uint16_t* line = Row(b, row);
        int32_t col = x;
        // A single pixel first when the start is not 4-byte aligned, then pairs, then one left over.
        if ((reinterpret_cast<uintptr_t>(line + col) & 3) != 0 && col < x1) line[col++] = p;
        for (; col + 1 < x1; col += 2) memcpy(line + col, &pair, 4);
        if (col < x1) line[col] = p;
    }
}

void BitmapInvertRect(PixelBitmap* b, int32_t x, int32_t y, int32_t width, int32_t height) {
    int32_t x1, y1;
    if (!Cut(b, x, y, x1, y1, width, height)) return;
    for (int32_t row = y; row < y1; ++row) {
        uint16_t* line = Row(b, row);
        // The complement is computed as an int and cut back to 16 bits. Inverting the same
        // rectangle twice restores it.
        for (int32_t col = x; col < x1; ++col) line[col] = uint16_t(~line[col]);
    }
}

void ColorBlend(CellColor* out, const CellColor* a, uint32_t w, const CellColor* c, uint32_t d) {
    if (w == 0) {
        *out = *a;
        return;
    }
    if (w >= 255) {
        *out = *c;
        return;
    }
    // Built in a local, because out may be the same object as a or c.
    CellColor r;
    // Adding 127 before the division rounds to nearest. With w = 128, d = 0, a byte of 0 in a and
    // 255 in c, the result is (32640 + 127) / 255 = 128.
    for (int i = 1; i < 4; ++i)
        r.bytes[i] = uint8_t((w * (c->bytes[i] * (255 - d)) / 255 + a->bytes[i] * (255 - w) + 127) / 255);
    // With d = 0 the leading byte becomes 0; with d = 255 it becomes w.
    r.bytes[0] = uint8_t(w - ((255 - d) * w + 127) / 255);
    *out = r;
}

void BitmapDrawGlyph(PixelBitmap* b, int32_t penX, int32_t baselineY, const PixelRect* clip, const GlyphImage* g,
                     const CellColor* color, int32_t* advance) {
    // Set before the checks, so the caller's pen moves on even when nothing is drawn.
    if (advance) *advance = g->left + g->columns + g->extraAdvance;
    if (!b || b->kind != kPixelBitmap565 || !b->pixels || !g->mask) return;
    int32_t columns = b->stride / 2;
    int64_t left = 0, top = 0, right = columns, bottom = b->rows;
    if (clip) {
        left = clip->left > 0 ? clip->left : 0;
        top = clip->top > 0 ? clip->top : 0;
        // Measured from the clip's own left edge, not the one raised to 0: left -5 and width 20
        // end at column 15.
        right = int64_t(clip->left) + clip->width;
        bottom = int64_t(clip->top) + clip->height;
        if (right < 0) right = 0;
        if (bottom < 0) bottom = 0;
        if (right > columns) right = columns;
    }
    // The bottom edge is held to the bitmap too: a clip rectangle below it must not write past the rows.
    if (bottom > b->rows) bottom = b->rows;
    // With the baseline at 20 and an ascent of 12, the first mask row lands on bitmap row 8.
    int64_t firstRow = int64_t(baselineY) - g->ascent;
    for (int32_t r = 0; r < g->rows; ++r) {
        int64_t y = firstRow + r;
        if (y < 0 || y < top || y >= bottom) continue;
        uint16_t* line = Row(b, int32_t(y));
        const uint8_t* maskRow = g->mask + size_t(r) * size_t(g->columns);
        for (int32_t k = 0; k < g->columns; ++k) {
            int64_t x = int64_t(penX) + g->left + k;
            if (x < left || x >= right) continue;
            uint8_t m = maskRow[k];
            if (m == 255) continue;
            // The mask is the weight of the existing pixel, so 0 writes the text colour outright
            // and values between mix the two.
            CellColor old = Unpack(line[x]), mixed;
            ColorBlend(&mixed, color, m, &old, 0);
            line[x] = Pack(&mixed);
        }
    }
}
