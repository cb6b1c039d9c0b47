// Bitmaps: device-independent sections (the 16-bit 5-6-5 kind the suite draws
// into offscreen, top-down or bottom-up, and 1, 4, 8, 24 and 32 bits),
// monochrome and compatible device bitmaps, and putting DIB rows on a DC.
#include "wince/GdiInternal.h"

#include "wince/Kernel.h"

#include <algorithm>
#include <cstring>

namespace gdi {

// Reads a DIB header: format, colour table, size, row order and row length.
// False for anything we cannot draw (compressed rows, odd depths, absurd sizes).
bool DibFormat(const BITMAPINFO* info, PixelFormat& f, std::vector<COLORREF>& palette, int& w, int& h,
               bool& topDown, int& stride) {
    if (!info) return false;
    const BITMAPINFOHEADER& bi = info->bmiHeader;
    // biSize is also the distance to whatever follows the header, so it has to be bounded before
    // `after` is computed from it. Headers longer than 40 bytes pass.
    if (bi.biSize < sizeof(BITMAPINFOHEADER) || bi.biSize > 1024) return false;
    // The lower bound on the height makes the negation below free of overflow. With both sizes at
    // most 32767, the longest row is 131068 bytes and the stride sum fits an int.
    if (bi.biWidth <= 0 || bi.biHeight == 0 || bi.biWidth > 32767 || bi.biHeight > 32767 ||
        bi.biHeight < -32767)
        return false;
    if (bi.biPlanes != 1) return false;
    int bpp = bi.biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
    w = bi.biWidth;
    topDown = bi.biHeight < 0;
    h = topDown ? -bi.biHeight : bi.biHeight;
    // Rows are padded to a multiple of 4 bytes. Three pixels at 24 bits need 9 bytes: (72 + 31) /
    // 32 = 3, times 4 gives 12.
    stride = ((w * bpp + 31) / 32) * 4;
    f = PixelFormat();
    f.bpp = bpp;
    palette.clear();
    const BYTE* after = reinterpret_cast<const BYTE*>(info) + bi.biSize;
    if (bi.biCompression == BI_BITFIELDS) {
        if (bpp != 16 && bpp != 32) return false;
        DWORD m[3];
        // Byte 40 holds the masks in both layouts: right behind a 40-byte header, or as fields
        // within a longer one. That is why only the short header moves `after` on by 12 more
        // bytes.
        std::memcpy(m, reinterpret_cast<const BYTE*>(info) + 40, 12);
        if (!m[0] || !m[1] || !m[2]) return false;
        f.rMask = m[0];
        f.gMask = m[1];
        f.bMask = m[2];
        if (bi.biSize == sizeof(BITMAPINFOHEADER)) after += 12;
    } else if (bi.biCompression == BI_RGB) {
        // Without masks, 16-bit pixels are 5-5-5. A 5-6-5 DIB has to say so through BI_BITFIELDS.
        if (bpp == 16) {
            f.rMask = 0x7C00;
            f.gMask = 0x03E0;
            f.bMask = 0x001F;
        } else if (bpp == 32 || bpp == 24) {
            f.rMask = 0xFF0000;
            f.gMask = 0x00FF00;
            f.bMask = 0x0000FF;
        }
    } else {
        return false;
    }
    if (bpp <= 8) {
        DWORD n = bi.biClrUsed ? bi.biClrUsed : (1u << bpp);
        // Pixels of this depth cannot index more entries than this: a count of 1000 at 4 bits
        // becomes 16. A smaller count stays, so the palette may be shorter than the depth allows.
        if (n > (1u << bpp)) n = 1u << bpp;
        const RGBQUAD* q = reinterpret_cast<const RGBQUAD*>(after);
        for (DWORD i = 0; i < n; ++i) palette.push_back(RGB(q[i].rgbRed, q[i].rgbGreen, q[i].rgbBlue));
    }
    return true;
}

// The rows that follow a packed DIB's header and colours.
const BYTE* PackedDibRows(const BITMAPINFO* info, size_t paletteCount) {
    // The offset is counted from the start of the header. A 4-bit DIB with a 40-byte header and 16
    // colours has its rows at 40 + 64 = 104.
    size_t off = info->bmiHeader.biSize + paletteCount * 4;
    if (info->bmiHeader.biCompression == BI_BITFIELDS && info->bmiHeader.biSize == sizeof(BITMAPINFOHEADER))
        off += 12;
    return reinterpret_cast<const BYTE*>(info) + off;
}

// `bits` points at the rows themselves and bitsSize covers them alone, without header or colours.
// `out` receives w * h colours, row after row. On false `out` is unchanged, but w and h may
// already have been set.
bool DecodePackedDib(const BITMAPINFO* info, const void* bits, size_t bitsSize, int& w, int& h,
                     std::vector<COLORREF>& out) {
    PixelFormat f;
    std::vector<COLORREF> pal;
    bool topDown;
    int stride;
    if (!DibFormat(info, f, pal, w, h, topDown, stride)) return false;
    // Widened before multiplying, because 131068 * 32767 does not fit an int.
    if ((size_t)stride * h > bitsSize) return false;
    Target t;
    t.bits = const_cast<BYTE*>(static_cast<const BYTE*>(bits));
    t.width = w;
    t.height = h;
    t.stride = stride;
    t.topDown = topDown;
    t.format = f;
    if (!pal.empty()) {
        // Borrows the vector's storage, so `pal` must stay alive and unresized while `t` is in
        // use.
        t.format.palette = pal.data();
        t.format.paletteSize = (int)pal.size();
    }
    out.resize((size_t)w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out[(size_t)y * w + x] = PixelToColor(t.format, ReadPixelValue(t, x, y));
    return true;
}

} // namespace gdi

using namespace gdi;

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset) {
    (void)dc;
    (void)offset;
    // Cleared first, so every failure below leaves the caller with a null pointer.
    if (bits) *bits = nullptr;
    PixelFormat f;
    std::vector<COLORREF> pal;
    int w, h, stride;
    bool topDown;
    // DibFormat runs last and also turns down a null `info`. Palette-index colours and a caller's
    // section are refused.
    if (usage != DIB_RGB_COLORS || section || !DibFormat(info, f, pal, w, h, topDown, stride)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Bitmap* b = NewBitmap(w, h, f.bpp, topDown);
    if (!b) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    b->dib = true;
    // Takes the header's format whole, so its masks decide how pixels are read, 5-5-5 or 5-6-5
    // alike.
    b->format = f;
    b->palette = std::move(pal);
    if (f.bpp <= 8 && b->palette.empty()) b->palette.assign(1u << f.bpp, 0);
    // The caller gets the surface's own memory, not a copy: what it writes there is in the bitmap
    // at once.
    if (bits) *bits = b->surface.bits;
    return Register(b);
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bpp, const void* bits) {
    if (planes != 1 || (bpp != 1 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) || width < 0 ||
        height < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (width == 0 || height == 0) {
        width = height = 1; // the platform answers a 1x1 monochrome bitmap
        bpp = 1;
        // The caller's rows described another size, so they are not copied into the 1x1 bitmap.
        bits = nullptr;
    }
    // Top-down, to match the copy below, which puts the caller's row y at y times the stride.
    Bitmap* b = NewBitmap(width, height, (int)bpp, true);
    if (!b) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Sections do not get this mark here; a 1-bit section takes its colours from the header's
    // table.
    if (bpp == 1) b->format.monoDevice = true;
    if (bits) {
        // Device bitmap rows in the caller's memory are word aligned.
        size_t srcStride = (size_t)((width * (int)bpp + 15) / 16) * 2;
        // The two strides may differ in padding. Three pixels at 24 bits take 10 bytes in the
        // caller's rows; copying the shorter length stays inside both rows.
        size_t copy = std::min(srcStride, (size_t)b->surface.stride);
        for (int y = 0; y < height; ++y)
            std::memcpy(b->surface.bits + (size_t)y * b->surface.stride,
                        static_cast<const BYTE*>(bits) + (size_t)y * srcStride, copy);
    }
    return Register(b);
}

HBITMAP CreateCompatibleBitmap(HDC h, int width, int height) {
    DC* dc = ToDC(h);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (width < 0 || height < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // An empty size gives the 1x1 monochrome bitmap whatever the DC's format is, but only once the
    // handle has been checked.
    if (width == 0 || height == 0) return CreateBitmap(1, 1, 1, 1, nullptr);
    PixelFormat f;
    std::vector<COLORREF> pal;
    if (dc->memory) {
        // A memory DC makes bitmaps like the one it holds: a new memory DC
        // still holds its 1x1 monochrome bitmap, so it makes monochrome ones.
        f = dc->bitmap->format;
        pal = dc->bitmap->palette;
    } else {
        f = FormatOfSurface(*dc->surface);
    }
    Bitmap* b = NewBitmap(width, height, f.bpp, true);
    if (!b) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The copied format may still point at the palette of the bitmap or surface it came from. The
    // new bitmap keeps its own colours in b->palette and must not hold on to that pointer.
    f.palette = nullptr;
    b->format = f;
    b->palette = std::move(pal);
    return Register(b);
}

int SetDIBitsToDevice(HDC h, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc, UINT startScan,
                      UINT scanLines, const void* bits, const BITMAPINFO* info, UINT usage) {
    DC* dc = ToDC(h);
    if (!dc || !bits || !info || usage != DIB_RGB_COLORS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    PixelFormat f;
    std::vector<COLORREF> pal;
    int w, hh, stride;
    bool topDown;
    if (!DibFormat(info, f, pal, w, hh, topDown, stride) || width > 32767 || height > 32767) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Target dst;
    if (!GetTarget(dc, dst)) return 0;
    if (startScan >= (UINT)hh) return 0;
    // The test above keeps the subtraction from wrapping. With 100 rows, startScan 90 and
    // scanLines 20, 10 are left.
    scanLines = std::min<UINT>(scanLines, (UINT)hh - startScan);
    Target src;
    src.bits = const_cast<BYTE*>(static_cast<const BYTE*>(bits));
    src.width = w;
    src.height = (int)scanLines;
    src.stride = stride;
    src.topDown = true; // addressed by memory row below
    src.format = f;
    if (!pal.empty()) {
        src.format.palette = pal.data();
        src.format.paletteSize = (int)pal.size();
    }
    // Source rows are numbered from the bottom for a bottom-up DIB and from the
    // top for a top-down one; the bits hold rows startScan .. startScan + scanLines - 1.
    for (DWORD j = 0; j < height; ++j) {
        int dibRow = ySrc + (int)j;                 // in the DIB's own numbering
        // Bottom-up rows are placed from the lowest destination row upwards: with yDest 10 and
        // height 4, j = 0 goes to row 13 and j = 3 to row 10.
        int dy = topDown ? yDest + (int)j : yDest + (int)height - 1 - (int)j;
        // Skips rows that `bits` does not hold, as when a caller sends an image in bands. With
        // startScan 8 and 8 lines, rows 8 to 15 are present and row 10 is memory row 2.
        if (dibRow < (int)startScan || dibRow >= (int)(startScan + scanLines)) continue;
        int memRow = dibRow - (int)startScan; // memory keeps the DIB's own row order
        int sy = dy + dst.origin.y;
        // The clip box is compared after the origin is added; its bottom and right edges lie
        // outside.
        if (sy < dst.clip.top || sy >= dst.clip.bottom) continue;
        for (DWORD i = 0; i < width; ++i) {
            int sx = xSrc + (int)i;
            if (sx < 0 || sx >= w) continue;
            int dx = xDest + (int)i + dst.origin.x;
            if (dx < dst.clip.left || dx >= dst.clip.right) continue;
            // Going through a COLORREF lets the depths differ, such as an 8-bit palette image on a
            // 16-bit surface.
            COLORREF c = PixelToColor(src.format, ReadPixelValue(src, sx, memRow));
            WritePixelValue(dst, dx, sy, ColorToPixel(dst.format, c));
        }
    }
    // Counts the scan lines accepted after the clamp, not the rows drawn, so clipping does not
    // lower it.
    return (int)scanLines;
}

// ---- rectangles ---------------------------------------------------------------------------

BOOL SetRect(LPRECT r, int l, int t, int rr, int b) {
    if (!r) return FALSE;
    *r = RECT{l, t, rr, b};
    return TRUE;
}
BOOL SetRectEmpty(LPRECT r) { return SetRect(r, 0, 0, 0, 0); }
// Null counts as empty, and so does a rectangle with its edges crossed.
BOOL IsRectEmpty(const RECT* r) { return !r || r->left >= r->right || r->top >= r->bottom; }
BOOL IntersectRect(LPRECT d, const RECT* a, const RECT* b) {
    if (!d || !a || !b) return FALSE;
    // Built in a local first, so `d` may be the same rectangle as `a` or `b`. Rectangles that only
    // touch do not meet: 0..10 and 10..20 give left = right = 10, hence empty.
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    if (r.left >= r.right || r.top >= r.bottom) {
        *d = RECT{0, 0, 0, 0};
        return FALSE;
    }
    *d = r;
    return TRUE;
}
BOOL UnionRect(LPRECT d, const RECT* a, const RECT* b) {
    if (!d || !a || !b) return FALSE;
    // An empty rectangle adds nothing. Otherwise 0,0,0,0 joined with 50,50,60,60 would stretch to
    // the origin.
    if (IsRectEmpty(a)) {
        if (IsRectEmpty(b)) {
            *d = RECT{0, 0, 0, 0};
            return FALSE;
        }
        *d = *b;
        return TRUE;
    }
    if (IsRectEmpty(b)) {
        *d = *a;
        return TRUE;
    }
    *d = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
              std::max(a->bottom, b->bottom)};
    return TRUE;
}
BOOL OffsetRect(LPRECT r, int dx, int dy) {
    if (!r) return FALSE;
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
    return TRUE;
}
BOOL InflateRect(LPRECT r, int dx, int dy) {
    if (!r) return FALSE;
    // Each side moves, so the width changes by 2 * dx. Negative values shrink and can cross the
    // edges: 0,0,10,10 by -6 gives 6,6,4,4, which IsRectEmpty reports as empty.
    r->left -= dx;
    r->right += dx;
    r->top -= dy;
    r->bottom += dy;
    return TRUE;
}
BOOL PtInRect(const RECT* r, POINT p) {
    // Left and top edges are inside, right and bottom outside: 0,0,10,10 holds 9,9 but not 10,10.
    return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
BOOL EqualRect(const RECT* a, const RECT* b) {
    // Compares edges, not areas, so two empty rectangles with different edges are unequal. Two
    // nulls are unequal as well.
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
BOOL CopyRect(LPRECT d, const RECT* s) {
    if (!d || !s) return FALSE;
    *d = *s;
    return TRUE;
}
