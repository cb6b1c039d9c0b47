// Blits between device contexts: raster operations, stretching, mask blits,
// colour-keyed and alpha-blended copies. Colour and monochrome meet as on the
// platform: a monochrome source paints its 0 bits in the destination's text
// colour and its 1 bits in the destination's background colour; a colour
// source copied to monochrome gives 1 where it has the source DC's background
// colour and 0 elsewhere.
#include "wince/GdiInternal.h"

#include "wince/Kernel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace gdi {
namespace {

// Decides whether pixel values can pass between two surfaces unchanged. 16- and 32-bit formats
// match when their three masks agree, 24-bit ones have a single layout here, and two monochrome
// device formats match whatever else they hold. The rest must agree in their palettes.
bool SameFormat(const PixelFormat& a, const PixelFormat& b) {
    if (a.bpp != b.bpp) return false;
    if (a.bpp == 16 || a.bpp == 32) return a.rMask == b.rMask && a.gMask == b.gMask && a.bMask == b.bMask;
    if (a.bpp == 24) return true;
    if (a.bpp == 1 && a.monoDevice && b.monoDevice) return true;
    if (a.paletteSize != b.paletteSize || !a.palette != !b.palette) return false;
    // Palettes are compared by content, not by address, so two bitmaps with separate but equal
    // colour tables still count as one format and their indexes are copied as they stand.
    for (int i = 0; i < a.paletteSize; ++i)
        if (a.palette[i] != b.palette[i]) return false;
    return a.monoDevice == b.monoDevice;
}

// Turns source pixel values into destination pixel values.
struct Converter {
    enum Mode { Same, ToMono, FromMonoDevice, Table, General } mode = General;
    // Both formats are kept by address, so the objects given to the constructor must outlive the
    // converter. The blits pass the formats inside their own local targets or their caller's
    // source.
    const PixelFormat* src = nullptr;
    const PixelFormat* dst = nullptr;
    DWORD srcBk = 0;
    std::vector<DWORD> table;

    // Picks the cheapest mode once per blit, so the call for each pixel is a comparison, a lookup
    // or, in General, a full trip through a COLORREF. The order of the tests matters: equal
    // formats must be caught before the monochrome and table cases.
    Converter(const PixelFormat& s, const PixelFormat& d, COLORREF srcBkColor, COLORREF dstText, COLORREF dstBk)
        : src(&s), dst(&d) {
        // Two 1-bit surfaces exchange their bits unchanged even when their palettes differ;
        // neither text nor background colour plays a part.
        if (SameFormat(s, d) || (s.bpp == 1 && d.bpp == 1)) {
            mode = Same;
        } else if (d.bpp == 1) {
            mode = ToMono;
            // The background colour is turned into a source pixel value once, so the comparison is
            // made on stored values and follows the rounding of the source format.
            srcBk = ColorToPixel(s, srcBkColor);
        } else if (s.bpp == 1 && (s.monoDevice || !s.palette)) {
            mode = Table;
            table = {ColorToPixel(d, dstText), ColorToPixel(d, dstBk)};
        } else if (s.bpp <= 8) {
            mode = Table;
            // One entry for each possible index: 16 for 4 bits, 256 for 8. A 1-bit source with its
            // own palette also lands here with 2 entries and keeps its palette colours.
            table.resize(1u << s.bpp);
            for (DWORD i = 0; i < table.size(); ++i) table[i] = ColorToPixel(d, PixelToColor(s, i));
        }
    }
    DWORD operator()(DWORD v) const {
        switch (mode) {
        case Same: return v;
        case ToMono: return v == srcBk ? 1 : 0;
        case Table: return v < table.size() ? table[v] : 0;
        default: return ColorToPixel(*dst, PixelToColor(*src, v));
        }
    }
};

// A raster operation code is a truth table whose bit number is 4 for pattern, 2 for source and 1
// for destination, added up. Shifting by 2 lines up entries that differ in the source alone. For
// 0xCC the result is 0x33, so the source matters; for 0xF0 it is 0.
bool UsesSource(BYTE rop) { return ((rop >> 2) ^ rop) & 0x33; }
// The same test for the pattern, whose entries lie 4 apart: 0xF0 leaves 0x0F and needs the brush,
// 0xCC leaves 0 and does not.
bool UsesPattern(BYTE rop) { return ((rop >> 4) ^ rop) & 0x0F; }

// The source area a blit may read: the surface, cut to the window's visible part for a window DC.
RECT SourceBounds(DC* sd, const Target& s) {
    RECT all{0, 0, s.width, s.height};
    // The limit is the window's base clip; a clip region selected into the source DC does not
    // narrow what may be read. An empty overlap gives an empty rectangle, which the callers' range
    // tests then reject for every pixel.
    if (sd && !sd->memory) {
        RECT r;
        if (!IntersectRect(&r, &all, &sd->baseClip)) return RECT{0, 0, 0, 0};
        return r;
    }
    return all;
}

// Black and white go through the colour conversion instead of plain 0 and all ones, because on a
// surface with a palette index 0 need not be black nor the last index white.
DWORD RopResult(BYTE op, DWORD p, DWORD s, DWORD d, const PixelFormat& f) {
    if (op == 0x00) return ColorToPixel(f, 0);
    if (op == 0xFF) return ColorToPixel(f, 0xFFFFFF);
    return ApplyRop3(op, p, s, d, PixelMask(f));
}

// The common blit: destination rectangle (x, y, w, h) in logical units of `dd`,
// source (xs, ys, ws, hs) in logical units of the source; negative sizes mirror.
// `maskBm` chooses between the two raster operations of `rop4` per pixel.
struct BlitSource {
    DC* dc = nullptr;
    Target t;
    COLORREF bk = 0xFFFFFF;
};

// Fails only when an operation needs a source and none was given. A destination without pixels, a
// zero size or a rectangle clipped away entirely counts as success with nothing drawn.
bool DoBlit(DC* dd, int x, int y, int w, int h, BlitSource* src, int xs, int ys, int ws, int hs, DWORD rop4,
            Bitmap* maskBm, int xm, int ym) {
    Target d;
    if (!GetTarget(dd, d)) return true;
    // Bits 16 to 23 hold the operation for mask bits of 1, bits 24 to 31 the one for 0. With
    // 0xAACC0020 a mask bit of 1 copies the source and a 0 leaves the destination alone.
    BYTE fore = (BYTE)(rop4 >> 16), back = (BYTE)(rop4 >> 24);
    if (!maskBm) back = fore;
    bool needSrc = UsesSource(fore) || UsesSource(back);
    if (needSrc && !src) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (w == 0 || h == 0 || (needSrc && (ws == 0 || hs == 0))) return true;
    bool mirrorX = false, mirrorY = false;
    if (needSrc) {
        // The image is mirrored only if exactly one of the two sizes is negative; two negative
        // sizes cancel. This must be settled before the signs are removed below.
        mirrorX = (w < 0) != (ws < 0);
        mirrorY = (h < 0) != (hs < 0);
    }
    // A negative size reaches back from the point, which itself stays inside, as on the platform.
    if (w < 0) {
        // With x = 10 and w = -3 this gives x = 8 and w = 3, covering columns 8, 9 and 10.
        x += w + 1;
        w = -w;
    }
    if (h < 0) {
        y += h + 1;
        h = -h;
    }
    if (ws < 0) {
        xs += ws + 1;
        ws = -ws;
    }
    if (hs < 0) {
        ys += hs + 1;
        hs = -hs;
    }
    if (!needSrc) {
        ws = w;
        hs = h;
    }
    // The full rectangle in device pixels is kept beside its clipped part c. Scaling, mirroring
    // and mask positions are measured from the full one, so clipping hides pixels without shifting
    // the picture.
    RECT dr{x + d.origin.x, y + d.origin.y, x + d.origin.x + w, y + d.origin.y + h};
    RECT c;
    if (!IntersectRect(&c, &dr, &d.clip)) return true;

    PaintBrush brush;
    if (UsesPattern(fore) || UsesPattern(back)) brush = ResolveBrush(dd, d, dd->state.brush);
    Target mask;
    if (maskBm) TargetOfBitmap(maskBm, mask);

    // Source columns and rows for each destination column and row, or -1 when outside the source.
    int cw = c.right - c.left, ch = c.bottom - c.top;
    std::vector<int> colOf((size_t)cw, -1), rowOf((size_t)ch, -1);
    RECT sb{0, 0, 0, 0};
    if (needSrc) {
        sb = SourceBounds(src->dc, src->t);
        for (int i = 0; i < cw; ++i) {
            long long k = c.left + i - dr.left;
            if (mirrorX) k = w - 1 - k;
            // When stretching, the centre of each destination pixel picks the source pixel. For w
            // = 4 and ws = 2 the columns 0 to 3 read 0, 0, 1, 1; for w = 2 and ws = 4 they read 1
            // and 3. The 64-bit arithmetic keeps the product from overflowing.
            long long sx = xs + (ws == w ? k : (2 * k + 1) * ws / (2LL * w)) + src->t.origin.x;
            if (sx >= sb.left && sx < sb.right) colOf[(size_t)i] = (int)sx;
        }
        for (int j = 0; j < ch; ++j) {
            long long k = c.top + j - dr.top;
            if (mirrorY) k = h - 1 - k;
            long long sy = ys + (hs == h ? k : (2 * k + 1) * hs / (2LL * h)) + src->t.origin.y;
            if (sy >= sb.top && sy < sb.bottom) rowOf[(size_t)j] = (int)sy;
        }
    }
    // Without a source the destination format stands on both sides, which avoids touching a null
    // source and yields a converter that is not called.
    Converter conv(needSrc ? src->t.format : d.format, d.format, needSrc ? src->bk : 0, dd->state.textColor,
                   dd->state.bkColor);
    // A plain copy between surfaces of one format moves whole rows.
    if (needSrc && !maskBm && fore == 0xCC && conv.mode == Converter::Same && ws == w && hs == h && !mirrorX &&
        !mirrorY && d.format.bpp >= 8 && colOf[0] >= 0 && colOf[(size_t)cw - 1] == colOf[0] + cw - 1 &&
        rowOf[0] >= 0 && rowOf[(size_t)ch - 1] == rowOf[0] + ch - 1) {
        size_t bytes = (size_t)d.format.bpp / 8;
        // Moving row 0 to row 1 from the top would overwrite row 1 before it was read and smear
        // one row downwards. Overlap within a single row is handled by memmove.
        bool down = src->t.bits == d.bits && rowOf[0] < c.top; // copy bottom rows first when moving down
        for (int k = 0; k < ch; ++k) {
            int j = down ? ch - 1 - k : k;
            std::memmove(d.Row(c.top + j) + (size_t)c.left * bytes,
                         src->t.Row(rowOf[(size_t)j]) + (size_t)colOf[0] * bytes, (size_t)cw * bytes);
        }
        return true;
    }
    // Read the source rows first: source and destination may be the same surface.
    std::vector<DWORD> srcPix;
    if (needSrc) {
        // Holds values already converted to the destination's format, one for each pixel of the
        // clipped rectangle. Places outside the source stay 0 and are skipped again in the drawing
        // loop, so they leave the destination as it was.
        srcPix.assign((size_t)cw * ch, 0);
        for (int j = 0; j < ch; ++j) {
            if (rowOf[(size_t)j] < 0) continue;
            for (int i = 0; i < cw; ++i)
                if (colOf[(size_t)i] >= 0)
                    srcPix[(size_t)j * cw + i] = conv(ReadPixelValue(src->t, colOf[(size_t)i], rowOf[(size_t)j]));
        }
    }
    for (int j = 0; j < ch; ++j) {
        int dy = c.top + j;
        if (needSrc && rowOf[(size_t)j] < 0) continue;
        for (int i = 0; i < cw; ++i) {
            if (needSrc && colOf[(size_t)i] < 0) continue;
            int dx = c.left + i;
            BYTE op = fore;
            if (maskBm) {
                int mx = xm + (dx - dr.left), my = ym + (dy - dr.top);
                // The mask is not stretched, and positions outside it count as bit 0, which
                // selects the background operation.
                bool bit = mx >= 0 && my >= 0 && mx < mask.width && my < mask.height && ReadPixelValue(mask, mx, my);
                op = bit ? fore : back;
            }
            // 0xAA means keep the destination, so both the read and the write can be spared.
            if (op == 0xAA) continue;
            DWORD s = needSrc ? srcPix[(size_t)j * cw + i] : 0;
            if (op == 0xCC) {
                WritePixelValue(d, dx, dy, s);
                continue;
            }
            DWORD p = brush.null ? 0 : brush.At(dx, dy);
            WritePixelValue(d, dx, dy, RopResult(op, p, s, ReadPixelValue(d, dx, dy), d.format));
        }
    }
    return true;
}

bool SourceOf(HDC h, BlitSource& s) {
    DC* dc = ToDC(h);
    if (!dc || !GetTarget(dc, s.t)) return false;
    s.dc = dc;
    s.bk = dc->state.bkColor;
    return true;
}

} // namespace
} // namespace gdi

using namespace gdi;

BOOL BitBlt(HDC dest, int x, int y, int w, int h, HDC src, int xs, int ys, DWORD rop) {
    // Passing the same sizes for source and destination gives a scale of one and makes negative
    // sizes cancel, so a plain blit is never mirrored.
    return StretchBlt(dest, x, y, w, h, src, xs, ys, w, h, rop);
}

BOOL StretchBlt(HDC dest, int x, int y, int w, int h, HDC src, int xs, int ys, int ws, int hs, DWORD rop) {
    DC* dd = ToDC(dest);
    if (!dd) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    BlitSource s;
    // A null source is accepted here, since operations such as a pattern fill do not need one;
    // DoBlit refuses it when the operation does. A handle that is given but does not resolve is an
    // error in either case.
    bool have = src && SourceOf(src, s);
    if (src && !have) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return DoBlit(dd, x, y, w, h, have ? &s : nullptr, xs, ys, ws, hs, rop & 0x00FFFFFF, nullptr, 0, 0) ? TRUE
                                                                                                    : FALSE;
}

BOOL MaskBlt(HDC dest, int x, int y, int w, int h, HDC src, int xs, int ys, HBITMAP mask, int xm, int ym,
             DWORD rop4) {
    DC* dd = ToDC(dest);
    if (!dd) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Bitmap* m = nullptr;
    if (mask) {
        m = ToObjectOf<Bitmap>(mask, Kind::Bitmap);
        if (!m || m->surface.bitsPerPixel != 1) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    if (!m) rop4 = (rop4 & 0x00FFFFFF); // without a mask only the foreground operation counts
    BlitSource s;
    bool have = src && SourceOf(src, s);
    if (src && !have) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (w < 0 || h < 0) return TRUE;
    return DoBlit(dd, x, y, w, h, have ? &s : nullptr, xs, ys, w, h, rop4, m, xm, ym) ? TRUE : FALSE;
}

BOOL TransparentImage(HDC dest, int x, int y, int w, int h, HANDLE src, int xs, int ys, int ws, int hs,
                      COLORREF key) {
    DC* dd = ToDC(dest);
    if (!dd || !src) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Target s;
    // The source may be a DC or a bitmap handle. ToDC looks the handle up among the live DCs, so a
    // bitmap handle gives null and falls to the second test.
    DC* sd = ToDC(reinterpret_cast<HDC>(src));
    COLORREF srcBk = 0xFFFFFF;
    RECT sb;
    if (sd) {
        if (!GetTarget(sd, s)) return FALSE;
        srcBk = sd->state.bkColor;
        sb = SourceBounds(sd, s);
    } else if (Bitmap* b = ToObjectOf<Bitmap>(static_cast<HGDIOBJ>(src), Kind::Bitmap)) {
        TargetOfBitmap(b, s);
        sb = RECT{0, 0, s.width, s.height};
    } else {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (w <= 0 || h <= 0 || ws <= 0 || hs <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Target d;
    if (!GetTarget(dd, d)) return TRUE;
    RECT dr{x + d.origin.x, y + d.origin.y, x + d.origin.x + w, y + d.origin.y + h};
    RECT c;
    if (!IntersectRect(&c, &dr, &d.clip)) return TRUE;
    // The key is compared in the source's own pixels, so it matches exactly what was stored.
    DWORD keyPixel = ColorToPixel(s.format, key & 0xFFFFFF);
    Converter conv(s.format, d.format, srcBk, dd->state.textColor, dd->state.bkColor);
    for (int dy = c.top; dy < c.bottom; ++dy) {
        long long k = dy - dr.top;
        long long sy = ys + (hs == h ? k : (2 * k + 1) * hs / (2LL * h)) + s.origin.y;
        if (sy < sb.top || sy >= sb.bottom) continue;
        for (int dx = c.left; dx < c.right; ++dx) {
            long long kx = dx - dr.left;
            long long sx = xs + (ws == w ? kx : (2 * kx + 1) * ws / (2LL * w)) + s.origin.x;
            if (sx < sb.left || sx >= sb.right) continue;
            DWORD v = ReadPixelValue(s, (int)sx, (int)sy);
            if (v == keyPixel) continue;
            WritePixelValue(d, dx, dy, conv(v));
        }
    }
    return TRUE;
}

BOOL AlphaBlend(HDC dest, int x, int y, int w, int h, HDC src, int xs, int ys, int ws, int hs,
                BLENDFUNCTION blend) {
    DC* dd = ToDC(dest);
    DC* sd = ToDC(src);
    if (!dd || !sd) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (blend.BlendOp != AC_SRC_OVER || w < 0 || h < 0 || ws < 0 || hs < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Target d, s;
    if (!GetTarget(dd, d) || !GetTarget(sd, s)) return FALSE;
    if (w == 0 || h == 0 || ws == 0 || hs == 0) return TRUE;
    RECT sb = SourceBounds(sd, s);
    // The source rectangle must lie within the source.
    RECT want{xs + s.origin.x, ys + s.origin.y, xs + s.origin.x + ws, ys + s.origin.y + hs};
    // Unlike the other blits, which skip pixels outside the source, this one refuses the call. The
    // loops below rely on it and read the source without a range test.
    if (want.left < sb.left || want.top < sb.top || want.right > sb.right || want.bottom > sb.bottom) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECT dr{x + d.origin.x, y + d.origin.y, x + d.origin.x + w, y + d.origin.y + h};
    RECT c;
    if (!IntersectRect(&c, &dr, &d.clip)) return TRUE;
    // The per-pixel alpha is taken from the top byte, so the flag has no effect on sources that
    // are not 32 bits deep.
    bool perPixel = (blend.AlphaFormat & AC_SRC_ALPHA) && s.format.bpp == 32;
    unsigned sca = blend.SourceConstantAlpha;
    // Multiplies two values of 0 to 255 as fractions of 255, rounded to the nearest. A factor of
    // 255 returns the other value unchanged, so an opaque blend is exact.
    auto mix = [](unsigned a, unsigned b) { return (a * b + 127) / 255; };
    for (int dy = c.top; dy < c.bottom; ++dy) {
        long long k = dy - dr.top;
        int sy = (int)(ys + (hs == h ? k : (2 * k + 1) * hs / (2LL * h)) + s.origin.y);
        for (int dx = c.left; dx < c.right; ++dx) {
            long long kx = dx - dr.left;
            int sx = (int)(xs + (ws == w ? kx : (2 * kx + 1) * ws / (2LL * w)) + s.origin.x);
            DWORD sv = ReadPixelValue(s, sx, sy);
            COLORREF sc = PixelToColor(s.format, sv);
            COLORREF dc = PixelToColor(d.format, ReadPixelValue(d, dx, dy));
            unsigned r, g, b;
            if (perPixel) {
                // Premultiplied source: the constant alpha scales colour and alpha alike.
                unsigned a = mix(sv >> 24, sca);
                // With source red 128, alpha 128 and constant alpha 255 over a destination red of
                // 255, this is 128 + 127 = 255. The cap matters when a source colour is larger
                // than its alpha, where the sum can pass 255 and would wrap in a byte.
                r = std::min(255u, mix(GetRValue(sc), sca) + mix(GetRValue(dc), 255 - a));
                g = std::min(255u, mix(GetGValue(sc), sca) + mix(GetGValue(dc), 255 - a));
                b = std::min(255u, mix(GetBValue(sc), sca) + mix(GetBValue(dc), 255 - a));
            } else {
                // The two weights add up to 255. With constant alpha 128, source 200 and
                // destination 100 the result is 100 + 50 = 150.
                r = mix(GetRValue(sc), sca) + mix(GetRValue(dc), 255 - sca);
                g = mix(GetGValue(sc), sca) + mix(GetGValue(dc), 255 - sca);
                b = mix(GetBValue(sc), sca) + mix(GetBValue(dc), 255 - sca);
            }
            WritePixelValue(d, dx, dy, ColorToPixel(d.format, RGB(std::min(r, 255u), std::min(g, 255u), std::min(b, 255u))));
        }
    }
    return TRUE;
}
