// Text output and measurement with FreeType glyphs: the DC's text colour,
// background colour and mode, alignment (left, centre, right; top, baseline,
// bottom; the current position), clipping and opaque rectangles, and DrawTextW's
// line layout (single line, word breaks, centring, measuring only).
#include "wince/Text.h"

#include "wince/FontFace.h"
#include "wince/Gdi.h"
#include "wince/GdiInternal.h"
#include "wince/Kernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace gdi {
// Measures and draws text in the font of a device context. Strings pass through CodeAt and
// Advances, which keep one advance per UTF-16 unit, so measuring, drawing and caller-supplied
// spacing share the same indexing. ExtTextOutW turns the DC's alignment and the font's angle into
// a baseline start, paints backgrounds, then blends glyph coverage into the target's pixels
// through BlendGlyph. DrawTextW sits on top: it cleans the string, splits it into measured lines
// and hands each non-empty one to ExtTextOutW, changing the DC's alignment for the duration.
int ScreenDpi(); // GdiDC.cpp

namespace {

// A high unit followed by a low one forms a pair; either one alone is passed on by CodeAt as an
// ordinary unit.
bool IsHigh(WCHAR c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(WCHAR c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The code point at unit i, and how many units it takes.
uint32_t CodeAt(LPCWSTR s, int n, int i, int& units) {
    // An unpaired half, or a high unit at the very end, is returned as it stands with units 1, so
    // callers that step by `units` still move forward. The caller guarantees i < n.
    units = 1;
    if (IsHigh(s[i]) && i + 1 < n && IsLow(s[i + 1])) {
        units = 2;
        // Each half carries ten bits: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        return 0x10000 + (((uint32_t)s[i] - 0xD800) << 10) + ((uint32_t)s[i + 1] - 0xDC00);
    }
    return s[i];
}

// Advance of each code unit (the second unit of a pair advances nothing).
std::vector<int> Advances(FontFace& f, LPCWSTR s, int n) {
    // The zero fill is what gives the second unit of a pair its zero advance, since the loop
    // writes only at the first unit of each character.
    std::vector<int> a((size_t)std::max(n, 0), 0);
    for (int i = 0; i < n;) {
        int units;
        uint32_t c = CodeAt(s, n, i, units);
        a[(size_t)i] = f.Advance(c);
        i += units;
    }
    return a;
}

// (ox, oy) is the pen position on the baseline in surface coordinates, and g.top counts upward
// from it to the glyph's first row. `colorPixel` must be `color` already converted to the target's
// format: full coverage writes it directly, partial coverage mixes from `color`.
void BlendGlyph(const Target& t, const RECT& clip, int ox, int oy, const Glyph& g, COLORREF color,
                DWORD colorPixel) {
    bool mono = t.format.bpp == 1;
    for (int gy = 0; gy < g.height; ++gy) {
        int py = oy - g.top + gy;
        if (py < clip.top || py >= clip.bottom) continue;
        const BYTE* row = g.coverage.data() + (size_t)gy * g.width;
        for (int gx = 0; gx < g.width; ++gx) {
            BYTE a = row[gx];
            if (!a) continue;
            int px = ox + g.left + gx;
            if (px < clip.left || px >= clip.right) continue;
            // A one-bit target cannot hold a mixture, so coverage is cut at half: 127 leaves the
            // pixel alone, 128 sets it. Full coverage takes the same path and spares reading the
            // old pixel.
            if (a == 255 || mono) {
                if (a >= 128) WritePixelValue(t, px, py, colorPixel);
                continue;
            }
            COLORREF d = PixelToColor(t.format, ReadPixelValue(t, px, py));
            // The 127 with the sign of the change rounds to nearest in both directions, because
            // integer division truncates toward zero. With a = 200, going from 10 to 20 gives 10 +
            // 2127 / 255 = 18, and from 20 to 10 gives 20 - 8 = 12.
            auto mix = [a](int dst, int src) { return (BYTE)(dst + ((src - dst) * a + (src > dst ? 127 : -127)) / 255); };
            COLORREF c = RGB(mix(GetRValue(d), GetRValue(color)), mix(GetGValue(d), GetGValue(color)),
                             mix(GetBValue(d), GetBValue(color)));
            WritePixelValue(t, px, py, ColorToPixel(t.format, c));
        }
    }
}

// Both rectangles are in surface coordinates with right and bottom exclusive; an empty overlap
// draws nothing.
void FillDevice(const Target& t, RECT r, const RECT& clip, DWORD pixel) {
    RECT c;
    if (!IntersectRect(&c, &r, &clip)) return;
    PaintBrush b;
    b.null = false;
    b.pixel = pixel;
    for (int y = c.top; y < c.bottom; ++y) FillSpan(t, y, c.left, c.right, b, R2_COPYPEN);
}

} // namespace
} // namespace gdi

using namespace gdi;

BOOL GetTextMetricsW(HDC h, LPTEXTMETRICW tm) {
    if (!tm) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto face = FaceOfDC(h);
    if (!face) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    FillTextMetrics(*face, tm, ScreenDpi());
    return TRUE;
}

// The two results count differently: without a buffer the length includes the terminator, with one
// it is the units copied without it. For the name "abc", a null `out` returns 4, while count 3
// stores "ab" and returns 2.
int GetTextFaceW(HDC h, int count, LPWSTR out) {
    auto face = FaceOfDC(h);
    if (!face) return 0;
    std::u16string name;
    for (unsigned char c : face->family) name.push_back(c); // family names here are ASCII
    if (!out) return (int)name.size() + 1;
    if (count <= 0) return 0;
    int n = std::min<int>(count - 1, (int)name.size());
    for (int i = 0; i < n; ++i) out[i] = name[(size_t)i];
    out[n] = 0;
    return n;
}

// The extent limit of 0 has no effect here, because it only feeds `fit`, which is null.
BOOL GetTextExtentPoint32W(HDC h, LPCWSTR text, int count, LPSIZE size) {
    return GetTextExtentExPointW(h, text, count, 0, nullptr, nullptr, size);
}

// `dx` receives running totals, not single widths, and `fit` the number of leading units whose
// total stays within maxExtent. Advances 5, 5, 5 with a limit of 12 give dx 5, 10, 15 and fit 2.
// The size covers the whole string even when not all of it fits.
BOOL GetTextExtentExPointW(HDC h, LPCWSTR text, int count, int maxExtent, LPINT fit, LPINT dx, LPSIZE size) {
    if (count < 0 || (count > 0 && !text)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto face = FaceOfDC(h);
    if (!face) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::vector<int> adv = Advances(*face, text, count);
    long total = 0;
    int fits = 0;
    bool stillFits = true;
    for (int i = 0; i < count; ++i) {
        total += adv[(size_t)i];
        if (dx) dx[i] = (int)total;
        // Once a unit is too wide the count stays closed. The second half of a pair adds 0, so it
        // fits whenever the first half does and a pair is not split.
        if (stillFits && total <= maxExtent)
            fits = i + 1;
        else
            stillFits = false;
    }
    if (fit) *fit = fits;
    if (size) {
        size->cx = (LONG)total;
        size->cy = face->Height();
    }
    return TRUE;
}

// `widths` must have room for last - first + 1 entries; the check limits a call to 0x10000 of
// them.
BOOL GetCharWidth32W(HDC h, UINT first, UINT last, LPINT widths) {
    if (!widths || last < first || last - first > 0xFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto face = FaceOfDC(h);
    if (!face) return FALSE;
    for (UINT c = first; c <= last; ++c) widths[c - first] = face->Advance(c);
    return TRUE;
}

BOOL GetCharWidthFloatW(HDC h, UINT first, UINT last, float* widths) {
    if (!widths || last < first || last - first > 0xFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto face = FaceOfDC(h);
    if (!face) return FALSE;
    // LinearAdvance counts in 64ths, so a value of 416 becomes 6.5 and the fraction that
    // whole-pixel advances lose is kept.
    for (UINT c = first; c <= last; ++c) widths[c - first] = float(face->LinearAdvance(c)) / 64.0f;
    return TRUE;
}

// With TA_UPDATECP set, the DC's current position replaces x and y. Backgrounds are painted before
// the glyphs, and underline and strikeout after them.
BOOL ExtTextOutW(HDC h, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* dx) {
    DC* dc = ToDC(h);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (count > 0 && !text) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto face = FaceOfDC(h);
    Target t;
    if (!face || !GetTarget(dc, t)) return FALSE;
    // The cap is applied while the count is still unsigned, so a huge value cannot turn negative
    // in the conversion to int.
    int n = (int)std::min<UINT>(count, 1u << 20);
    std::vector<int> adv = Advances(*face, text, n);
    // Caller spacing replaces the font's advances unit by unit, so a pair uses two entries. The
    // total width below is built from these values, and alignment, background and underline follow
    // them.
    if (dx)
        for (int i = 0; i < n; ++i) adv[(size_t)i] = dx[i];
    long width = 0;
    for (int a : adv) width += a;

    UINT align = dc->state.textAlign;
    if (align & TA_UPDATECP) {
        x = dc->state.current.x;
        y = dc->state.current.y;
    }
    double along = 0;
    // TA_CENTER contains the TA_RIGHT bit, and TA_BASELINE contains the TA_BOTTOM bit, so the
    // wider values must be compared whole and tested first; otherwise centred text would be taken
    // for right-aligned.
    if ((align & TA_CENTER) == TA_CENTER)
        along = -(double)(width / 2);
    else if (align & TA_RIGHT)
        along = -(double)width;
    double down = 0;
    if ((align & TA_BASELINE) == TA_BASELINE)
        down = 0;
    else if (align & TA_BOTTOM)
        down = -face->descent;
    else
        down = face->ascent;
    // The angle is in radians and turns the text counter-clockwise. At a quarter turn the baseline
    // runs up the screen (dirY = -1) and "down" from it points right (downX = 1).
    double cs = std::cos(face->escapement), sn = std::sin(face->escapement);
    // Baseline direction on the screen (y grows downward) and the direction "down" from it.
    double dirX = cs, dirY = -sn, downX = sn, downY = cs;
    // The start of the baseline, left unrounded. With no angle, x 100, y 50, origin 0, width 30,
    // ascent 12 and centred top alignment, this gives bx = 85 and by = 62.
    double bx = x + t.origin.x + along * dirX + down * downX;
    double by = y + t.origin.y + along * dirY + down * downY;

    RECT clip = t.clip;
    RECT devRect{0, 0, 0, 0};
    if (rect) {
        devRect = *rect;
        OffsetRect(&devRect, t.origin.x, t.origin.y);
    }
    if (rect && (options & ETO_CLIPPED)) {
        RECT c = clip;
        if (!IntersectRect(&clip, &c, &devRect)) clip = RECT{0, 0, 0, 0};
    }
    DWORD bkPixel = ColorToPixel(t.format, dc->state.bkColor);
    if (rect && (options & ETO_OPAQUE)) FillDevice(t, devRect, t.clip, bkPixel);
    int baseX = (int)std::lround(bx), baseY = (int)std::lround(by);
    // The cell is an upright rectangle and would not match a slanted line, so turned text gets no
    // background from the mode.
    if (dc->state.bkMode == OPAQUE && face->escapement == 0 && n > 0) {
        RECT cell{baseX, baseY - face->ascent, baseX + (int)width, baseY + face->descent};
        FillDevice(t, cell, clip, bkPixel);
    }
    COLORREF color = dc->state.textColor;
    DWORD colorPixel = ColorToPixel(t.format, color);
    double pen = 0;
    for (int i = 0; i < n;) {
        int units;
        uint32_t c = CodeAt(text, n, i, units);
        const Glyph& g = face->GetGlyph(c);
        // Each glyph is rounded from the exact start plus the summed advances, so rounding errors
        // do not build up along a slanted line.
        int ox = (int)std::lround(bx + pen * dirX), oy = (int)std::lround(by + pen * dirY);
        BlendGlyph(t, clip, ox, oy, g, color, colorPixel);
        for (int k = 0; k < units; ++k) pen += adv[(size_t)(i + k)];
        i += units;
    }
    if (face->escapement == 0 && n > 0) {
        if (face->underline) {
            int top = baseY - face->underlinePos;
            FillDevice(t, RECT{baseX, top, baseX + (int)width, top + face->underlineThick}, clip, colorPixel);
        }
        if (face->strikeOut) {
            int top = baseY - face->strikePos;
            FillDevice(t, RECT{baseX, top, baseX + (int)width, top + face->strikeThick}, clip, colorPixel);
        }
    }
    // Left-aligned text moves the position right by its width, right-aligned text moves it left,
    // and centred text leaves it where it was.
    if (align & TA_UPDATECP) {
        if ((align & TA_CENTER) == TA_CENTER) {
        } else if (align & TA_RIGHT)
            dc->state.current.x -= (LONG)width;
        else
            dc->state.current.x += (LONG)width;
    }
    return TRUE;
}

namespace {

// The width belongs to the text as stored, after wrapping has trimmed it, so that alignment needs
// no second measurement.
struct Line {
    std::u16string text;
    int width = 0;
};

int Measure(FontFace& f, const std::u16string& s) {
    int w = 0;
    for (int a : Advances(f, s.data(), (int)s.size())) w += a;
    return w;
}

// Breaks one paragraph into lines no wider than `limit` at spaces; a word wider
// than the limit keeps a line of its own, as on the platform.
void WrapParagraph(FontFace& f, const std::u16string& para, int limit, std::vector<Line>& out) {
    size_t i = 0, n = para.size();
    if (n == 0) {
        out.push_back(Line{});
        return;
    }
    while (i < n) {
        size_t lineStart = i;
        size_t lastBreak = std::u16string::npos;
        int width = 0;
        size_t j = i;
        for (; j < n; ++j) {
            int a = f.Advance(para[j]);
            if (para[j] == u' ') lastBreak = j;
            // A space does not trigger a break, so spaces may hang over the limit. Requiring j >
            // lineStart lets every line take at least one unit, which keeps the loop advancing
            // even with a limit of zero or less.
            if (width + a > limit && j > lineStart && para[j] != u' ') {
                break;
            }
            width += a;
        }
        if (j >= n) {
            std::u16string s = para.substr(lineStart);
            out.push_back(Line{s, Measure(f, s)});
            break;
        }
        // With advances of 10 and a limit of 50, "hello world" stops at the "w"; the last space is
        // at 5, so the line is "hello" and the next starts at "world". A space at the very start
        // of the line does not count, since cutting there would make no progress.
        size_t cut = lastBreak != std::u16string::npos && lastBreak > lineStart ? lastBreak : std::u16string::npos;
        if (cut == std::u16string::npos) {
            // No space to break at: the word runs on to its end.
            size_t k = j;
            while (k < n && para[k] != u' ') ++k;
            cut = k;
        }
        std::u16string s = para.substr(lineStart, cut - lineStart);
        while (!s.empty() && s.back() == u' ') s.pop_back();
        out.push_back(Line{s, Measure(f, s)});
        i = cut;
        while (i < n && para[i] == u' ') ++i;
    }
}

} // namespace

// Returns the height of the text, or 0 on failure. Prefix marks and tabs are resolved before any
// measuring, so the line widths match what is drawn.
int DrawTextW(HDC h, LPCWSTR text, int count, LPRECT rect, UINT format) {
    DC* dc = ToDC(h);
    if (!dc || !rect || (!text && count != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto face = FaceOfDC(h);
    if (!face) return 0;
    std::u16string s;
    if (count < 0) {
        for (int i = 0; text[i] && i < (1 << 20); ++i) s.push_back(text[i]);
    } else {
        s.assign(text, text + count);
    }
    // Prefix characters: "&x" shows x, "&&" shows "&".
    if (!(format & DT_NOPREFIX)) {
        std::u16string o;
        for (size_t i = 0; i < s.size(); ++i) {
            // The unit after the mark is copied without being examined again, which is how "a&&b"
            // becomes "a&b". A lone mark at the end of the string is dropped.
            if (s[i] == u'&' && i + 1 < s.size()) {
                ++i;
            } else if (s[i] == u'&') {
                continue;
            }
            o.push_back(s[i]);
        }
        s.swap(o);
    }
    if (format & DT_EXPANDTABS) {
        std::u16string o;
        for (char16_t c : s) {
            if (c == u'\t')
                o.append(8, u' ');
            else
                o.push_back(c);
        }
        s.swap(o);
    }
    int lineHeight = face->Height() + ((format & DT_EXTERNALLEADING) ? face->externalLeading : 0);
    int limit = rect->right - rect->left;
    std::vector<Line> lines;
    if (format & DT_SINGLELINE) {
        std::u16string one;
        for (char16_t c : s)
            if (c != u'\r' && c != u'\n') one.push_back(c);
        lines.push_back(Line{one, Measure(*face, one)});
    } else {
        size_t start = 0;
        // Running one step past the last unit closes the final paragraph, so an empty string still
        // yields one line and counts one line height.
        for (size_t i = 0; i <= s.size(); ++i) {
            if (i == s.size() || s[i] == u'\n' || s[i] == u'\r') {
                std::u16string para = s.substr(start, i - start);
                if (format & DT_WORDBREAK)
                    WrapParagraph(*face, para, limit, lines);
                else
                    lines.push_back(Line{para, Measure(*face, para)});
                // A carriage return followed by a line feed is one break; without this step it
                // would leave an empty line between the two.
                if (i < s.size() && s[i] == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') ++i;
                start = i + 1;
            }
        }
        // A final line break adds no empty line.
        if (!s.empty() && (s.back() == u'\n' || s.back() == u'\r') && lines.size() > 1 && lines.back().text.empty())
            lines.pop_back();
    }
    int total = lineHeight * (int)lines.size();
    int maxWidth = 0;
    for (const Line& l : lines) maxWidth = std::max(maxWidth, l.width);
    int top = rect->top;
    // Vertical placement applies to single-line text only; several lines start at the rectangle's
    // top.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            top = rect->top + ((rect->bottom - rect->top) - total) / 2;
        else if (format & DT_BOTTOM)
            top = rect->bottom - total;
    }
    // Only the right and bottom edges are changed and nothing is drawn.
    if (format & DT_CALCRECT) {
        if (!(format & DT_SINGLELINE) && !(format & DT_WORDBREAK)) rect->right = rect->left + maxWidth;
        else if (format & DT_SINGLELINE) rect->right = rect->left + maxWidth;
        else rect->right = rect->left + std::max(maxWidth, 0);
        rect->bottom = rect->top + total;
        return total;
    }
    // ExtTextOutW reads the alignment from the DC, and the x and y computed below are top left
    // corners. Setting it here also clears TA_UPDATECP, which would make those coordinates be
    // ignored; the old value is put back after the loop.
    UINT oldAlign = SetTextAlign(h, TA_LEFT | TA_TOP);
    UINT options = (format & DT_NOCLIP) ? 0 : ETO_CLIPPED;
    int y = top;
    for (const Line& l : lines) {
        int x = rect->left;
        // A line wider than the rectangle gives a negative offset and sticks out on both sides,
        // where it is clipped unless DT_NOCLIP is set.
        if (format & DT_CENTER)
            x = rect->left + (limit - l.width) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - l.width;
        if (!l.text.empty()) ExtTextOutW(h, x, y, options, rect, l.text.data(), (UINT)l.text.size(), nullptr);
        y += lineHeight;
    }
    SetTextAlign(h, oldAlign);
    // For centred or bottom text the result is the distance from the rectangle's top to the text's
    // lower edge: in a height of 40, a centred line of 16 starts at 12 and returns 28.
    if (format & (DT_VCENTER | DT_BOTTOM) && (format & DT_SINGLELINE)) return top - rect->top + total;
    return total;
}
