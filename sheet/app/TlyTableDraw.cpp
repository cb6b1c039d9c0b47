// Drawing the sheet: the whole view, each pane's cells with overflow, gridlines, selection,
// headings, the select-all corner, split lines, the resize line and note popups, and the drawing
// primitives on the direct 5-6-5 surface or the canvas. Characters are drawn one by one at
// positions worked out from the font classes' advance widths, so that a text lays out alike
// whatever the device's fonts are.
#include "sheet/app/TlyTable.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "foundation/text/VString.h"
#include "platformlib/canvas/ICanvas.h"
#include "workbook/engine/CanvasGlyphSource.h"
#include "workbook/engine/CellInfo.h"
#include "workbook/engine/CellText.h"
#include "workbook/base/DynArray.h"
#include "workbook/engine/FontClass.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/engine/Workbook.h"
#include "workbook/document/DocumentServices.h"

namespace {

// Byte 0 stays zero in these colours; the drawing code below reads the three channels from bytes 1
// to 3. A new constant has to keep that layout.
constexpr CellColor kTlyWhite{{0, 255, 255, 255}};
constexpr CellColor kTlyBlack{{0, 0, 0, 0}};
constexpr CellColor kTlyGrid{{0, 182, 182, 182}};
constexpr CellColor kTlyHeading{{0, 204, 204, 204}};
constexpr CellColor kTlyHeadingSelected{{0, 250, 190, 110}};
constexpr CellColor kTlyNoteMarker{{0, 255, 0, 0}};
constexpr CellColor kTlyNoteFill{{0, 255, 255, 192}};
constexpr CellColor kTlyNoteConnector{{0, 100, 100, 100}};
constexpr int32_t kTlyNoteWidthLimit = 150;

// Byte 0 of a cell colour is dropped here and replaced by zero, so whatever a workbook keeps there
// does not reach the canvas.
CanvasColor TlyCanvasColor(const CellColor& c) { return CanvasColor{0, c.bytes[1], c.bytes[2], c.bytes[3]}; }

bool TlyIsDigitOrPunct(WCHAR c) {
    return (c >= u'0' && c <= u'9') || c == u'(' || c == u')' || c == u',' || c == u'.';
}

// A cell's character as it is drawn: line breaks as spaces, the horizontal bar as a dash.
WCHAR TlyDisplayedCharacter(WCHAR c) {
    // Each replacement is one character for one. The measuring loop and the drawing loop in
    // DrawCellContent both index the original text and map through here, so they must go on seeing
    // the same length and the same characters.
    if (c == u'\n')
        return u' ';
    if (c == 0x2015)
        return 0x2014;
    return c;
}

// The pen before character i of a cell's text: it keeps to the position the font class gives
// (ideal) around spaces and, in the proportional classes, around digits and their punctuation.
void TlyAdjustPen(int32_t* pen, int32_t ideal, uint32_t i, WCHAR c, WCHAR prev, int cls) {
    // The first character stays exactly where the caller placed the text, and there is no previous
    // character to look at.
    if (i == 0)
        return;
    // Next to a space the pen moves on at least one pixel and may jump ahead to the ideal place:
    // with the pen at 20, an ideal of 18 gives 21 and an ideal of 25 gives 25. Differences between
    // drawn and ideal widths are thus taken up in the gaps between words.
    if (c == u' ' || prev == u' ')
        *pen = std::max(*pen + 1, ideal);
    else if (cls >= 4 && (TlyIsDigitOrPunct(c) || TlyIsDigitOrPunct(prev)))
        *pen = std::max(*pen - 1, ideal);
}

// The view's clip as a canvas rectangle.
CanvasRect TlyCanvasRect(const PixelRect& r) { return CanvasRect{r.left, r.top, r.width, r.height}; }

// The cell's font as the font classes read it. In-memory workbooks keep their own font record
// (size in points, style flags); .xls workbooks hand out the class's record itself.
struct TlyCellFont {
    // When present is false the font member is only zeroes. Callers then classify the text as sans
    // serif, and TlyFontSizeTwips supplies a size.
    CellFont font{};
    bool present = false;
};

// info.font is an untyped pointer whose real record depends on the document's back end, so the
// test on backEnd has to come before either cast. The result is a copy in the one form that
// FontClassify and the underline test take.
TlyCellFont TlyFontOf(const Document* document, const CellInfo& info) {
    TlyCellFont out;
    if (!info.font) return out;
    if (document && document->backEnd == kBackEndInMemory) {
        const auto* f = static_cast<const FontRecord*>(info.font);
        uint32_t points = f->size;
        // A font that names no size is drawn at the workbook's default font's.
        if (f->flags & kFontSizeUnstated) {
            // The workbook's first font serves as its default. With no fonts at all, or a default
            // that names no size either, the size is 10 points.
            ChunkArray* fonts = WorkbookGetFonts(DocumentGetWorkbook(document));
            const auto* standard = fonts && fonts->count ? static_cast<const FontRecord*>(ChunkArrayAt(fonts, 0)) : nullptr;
            points = standard && !(standard->flags & kFontSizeUnstated) ? standard->size : 10;
        }
        // A point is 20 twips, so 11 points become 220. The cap takes effect from 410 points (8200
        // twips) and keeps the value well inside the 16-bit height field.
        const uint32_t twips = points * 20;
        out.font.height = uint16_t(twips > 8191 ? 8191 : twips);
        // Flag 1 sets both the weight and option bit 1, so code that looks at either one agrees.
        // DrawCellContent reads the weight for the thickness of an underline.
        out.font.weight = (f->flags & 1) ? 700 : 400;
        out.font.options = uint16_t(((f->flags & 1) ? 1 : 0) | ((f->flags & 8) ? 2 : 0));
        out.font.underline = uint8_t(f->underline);
        out.font.family = uint8_t(f->family);
        out.font.faceName = f->faceName;
    } else {
        out.font = *static_cast<const CellFont*>(info.font);
    }
    out.present = true;
    return out;
}

// No font, or a height of zero, counts as 200 twips, which is 10 points. The size is therefore
// never zero for the layout sums that follow.
int32_t TlyFontSizeTwips(const TlyCellFont& f) { return f.present && f.font.height ? f.font.height : 200; }

// A missing value, or one whose result cannot be read, is not text, so DrawTextOverflow leaves
// such a cell within its own column.
bool TlyValueIsText(const CellValue* cv) {
    const Value* v = nullptr;
    if (!cv || CellValueGetResult(cv, &v) != kQelOk || !v) return false;
    return v->type == kValueText;
}

// Here a value that cannot be read counts as empty, which lets a neighbour's text run across the
// cell. A formula is judged by its result, not by its presence.
bool TlyValueIsEmpty(const CellValue* cv) {
    const Value* v = nullptr;
    if (!cv || CellValueGetResult(cv, &v) != kQelOk || !v) return true;
    return v->type == kValueEmpty;
}

// A cell looked up with its format, font and fill; released when it goes.
struct TlyCell {
    CellInfo info;
    TlyCell() { CellInfoInit(&info); }
    ~TlyCell() { CellInfoRelease(&info); }
    // A copy would share the looked-up info, and both destructors would release it.
    TlyCell(const TlyCell&) = delete;
    TlyCell& operator=(const TlyCell&) = delete;
    // Check this before touching info.handle: the drawing methods dereference the handle for the
    // value straight afterwards. A cell that does not exist can still bring a format and a fill
    // from the lookup.
    bool Exists() const { return (info.flags & kCellInfoExists) && info.handle; }
};

// This file passes row before column, while SheetLookupCell takes column before row, so the swap
// is made here once for the panes. The flags name what the lookup must fill in, and a field a
// caller newly needs must be asked for here.
QelError TlyLookup(SheetPane* pane, int32_t row, int32_t column, TlyCell* cell) {
    Sheet* sheet = pane->metrics->ActiveSheet();
    if (!sheet) return sheetErrNoDocument;
    ++pane->metrics->cellLookups;
    cell->info.flags = kCellInfoKeepHandle | kCellInfoNumberFormat | kCellInfoFont | kCellInfoXf | kCellInfoFill;
    return SheetLookupCell(sheet, uint32_t(column), uint32_t(row), &cell->info, pane->strings);
}

const CellRange* TlyMergedAt(const DynArray* merged, uint32_t i) {
    return static_cast<const CellRange*>(DynArrayAt(merged, i));
}

} // namespace

// ---- Primitives ----

void SheetViewMetrics::FillRect(int32_t x, int32_t y, int32_t width, int32_t height, const CellColor& color,
                                const PixelRect* clip) const {
    // Position and clip are both in the caller's coordinates and both get the origin added, so
    // callers must not add it themselves. The sums are 64-bit because a sheet position plus a
    // width could overflow 32 bits.
    int64_t l = int64_t(x) + originX, t = int64_t(y) + originY, r = l + width, b = t + height;
    if (clip) {
        const int64_t cl = int64_t(clip->left) + originX, ct = int64_t(clip->top) + originY;
        l = std::max(l, cl), t = std::max(t, ct);
        r = std::min(r, cl + clip->width), b = std::min(b, ct + clip->height);
    }
    // What lies left of or above the target is cut away rather than shifted: x = -5 with width 20
    // fills pixels 0 to 14. The emptiness test comes after the cuts, so a rectangle wholly outside
    // its clip ends here.
    l = std::max<int64_t>(l, 0), t = std::max<int64_t>(t, 0);
    if (r <= l || b <= t || !paintContext) return;
    const int32_t w = int32_t(std::min<int64_t>(r - l, INT32_MAX)), h = int32_t(std::min<int64_t>(b - t, INT32_MAX));
    if (l > INT32_MAX || t > INT32_MAX) return;
    // The direct surface goes first when there is one, and the canvas is used only without it.
    // With neither, nothing is drawn.
    if (paintContext->surface.pixels) {
        PixelBitmap bitmap{kPixelBitmap565, paintContext->surface.pixels, nullptr, paintContext->surface.height,
                           paintContext->surface.stride};
        BitmapFillRect(&bitmap, int32_t(l), int32_t(t), w, h, &color);
        return;
    }
    if (ICanvas* canvas = paintContext->canvas) {
        const CanvasColor c = TlyCanvasColor(color);
        const uint16_t solid = kCanvasFillSolid, pattern = 0;
        const CanvasRect rect{int32_t(l), int32_t(t), w, h};
        (void)canvas->SetForeColor(&c);
        (void)canvas->SetFillStyle(&solid, &pattern);
        (void)canvas->FillRect(&rect, 0);
    }
}

// Needs the direct surface; with a canvas alone the call does nothing. TlyTable::Draw relies on a
// second call over the same pixels undoing the first, which is how the resize line is taken away
// again.
void SheetViewMetrics::InvertRect(int32_t x, int32_t y, int32_t width, int32_t height) const {
    if (!paintContext || !paintContext->surface.pixels) return;
    int64_t l = int64_t(x) + originX, t = int64_t(y) + originY, r = l + width, b = t + height;
    l = std::max<int64_t>(l, 0), t = std::max<int64_t>(t, 0);
    if (r <= l || b <= t || l > INT32_MAX || t > INT32_MAX) return;
    PixelBitmap bitmap{kPixelBitmap565, paintContext->surface.pixels, nullptr, paintContext->surface.height,
                       paintContext->surface.stride};
    BitmapInvertRect(&bitmap, int32_t(l), int32_t(t), int32_t(std::min<int64_t>(r - l, INT32_MAX)),
                     int32_t(std::min<int64_t>(b - t, INT32_MAX)));
}

// Lines go through the canvas even when a direct surface is present, so without a canvas none are
// drawn.
void SheetViewMetrics::DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, const CellColor& color,
                                const PixelRect* clip) const {
    if (!paintContext || !paintContext->canvas) return;
    if (clip) {
        // Each end is moved to the nearest place inside the clip, one coordinate at a time. With a
        // clip from 50 and 100 wide, x = 30 becomes 50 and x = 170 becomes 150. A slanted line may
        // change its slope this way.
        auto hold = [](int32_t v, int32_t lo, int32_t len) { return v < lo ? lo : v > lo + len ? lo + len : v; };
        x0 = hold(x0, clip->left, clip->width), x1 = hold(x1, clip->left, clip->width);
        y0 = hold(y0, clip->top, clip->height), y1 = hold(y1, clip->top, clip->height);
    }
    ICanvas* canvas = paintContext->canvas;
    const CanvasColor c = TlyCanvasColor(color);
    const uint16_t solid = kCanvasLineSolid;
    const CanvasPoint a{x0 + originX, y0 + originY}, b{x1 + originX, y1 + originY};
    (void)canvas->SetForeColor(&c);
    (void)canvas->SetLineStyle(&solid, width, 0);
    (void)canvas->DrawLine(&a, &b);
}

void SheetViewMetrics::FrameRectWithShadow(int32_t x, int32_t y, int32_t width, int32_t height,
                                           const CellColor& color, const PixelRect* clip) const {
    // Cutting the part left of zero keeps the right edge in place: x = -4 with width 20 becomes x
    // = 0 with width 16.
    if (x < 0) {
        width += x;
        x = 0;
    }
    if (width <= 0 || height <= 0) return;
    // The top and left sides are one pixel thick; the right and bottom ones are two and start one
    // pixel in, which gives the look of a shadow. They lie at x + width and y + height and beyond,
    // so the frame reaches two pixels past the given size.
    FillRect(x, y, width + 1, 1, color, clip);
    FillRect(x, y, 1, height + 1, color, clip);
    FillRect(x + width, y + 1, 2, height + 1, color, clip);
    FillRect(x + 1, y + height, width, 2, color, clip);
}

// Scales the font class's own units to pixels and rounds down: 1000 units of 2000 per em at 13
// pixels give 6. The class returned by FontClassGetMetrics is the one measured, so width and
// unitsPerEm belong together. A class without usable metrics measures 0.
int32_t SheetViewMetrics::CharacterWidth(int32_t fontClass, int32_t pixelSize, WCHAR c) const {
    FontClassMetrics m{};
    const int cls = FontClassGetMetrics(fontClass, &m);
    if (m.unitsPerEm <= 0) return 0;
    return int32_t(int64_t(FontClassTextWidth(cls, &c, 1)) * pixelSize / m.unitsPerEm);
}

int32_t SheetViewMetrics::CharacterAdvance(int32_t fontClass, int32_t pixelSize, WCHAR c) const {
    const SheetPaintContext* pc = paintContext;
    // These conditions mirror the glyph path of DrawCharacter, including the limit of 0xFFF
    // pixels. If the two drift apart, right-aligned and centred text is placed by widths that the
    // drawing does not take.
    if (pc && pixelSize > 0 && pixelSize <= 0xFFF && pc->surface.pixels && pc->glyphCache) {
        SheetGlyphEntry* glyph = nullptr;
        if (SheetGlyphCacheLookup(pc->glyphCache, fontClass, pixelSize, c, &glyph) == kQelOk && glyph)
            return glyph->left + glyph->width + glyph->rightMargin;
    }
    return CharacterWidth(fontClass, pixelSize, c);
}

// Tries the glyph cache on the direct surface, then the canvas. On each path, even where nothing
// can be drawn, *x moves on by an advance, so a caller's loop lays out the rest of the text
// regardless.
void SheetViewMetrics::DrawCharacter(int32_t fontClass, int32_t pixelSize, WCHAR c, const CellColor& color, int32_t* x,
                                     int32_t baseline, const PixelRect* clip) const {
    // The hook runs before the tests below, so it is called even without a paint context. It gets
    // the position with the origin added.
    if (characterHook) characterHook(characterHookUser, c, *x + originX, baseline + originY);
    if (!paintContext || pixelSize <= 0) {
        *x += CharacterWidth(fontClass, pixelSize, c);
        return;
    }
    // The glyph and canvas calls below take final coordinates, unlike FillRect, which adds the
    // origin itself. The clip is therefore moved here along with the pen.
    PixelRect moved{};
    if (clip) moved = PixelRect{clip->left + originX, clip->top + originY, clip->width, clip->height};
    const int32_t px = *x + originX, py = baseline + originY;
    SheetPaintContext* pc = paintContext;
    // The resolution used to turn pixels back into twips: the measured one if known, then the
    // context's vertical one, then the view's.
    const int32_t dpi = pc->measuredDpi > 0 ? pc->measuredDpi : (pc->dpiY > 0 ? pc->dpiY : DpiY());
    if (pc->surface.pixels) {
        SheetGlyphEntry* glyph = nullptr;
        if (pc->glyphCache && pixelSize <= 0xFFF &&
            SheetGlyphCacheLookup(pc->glyphCache, fontClass, pixelSize, c, &glyph) == kQelOk && glyph) {
            // A cached glyph carries its own margins, and the advance that BitmapDrawGlyph hands
            // back moves the pen. If the lookup fails, control falls through to the canvas below.
            PixelBitmap bitmap{kPixelBitmap565, pc->surface.pixels, nullptr, pc->surface.height, pc->surface.stride};
            const GlyphImage image{glyph->height, glyph->width, glyph->left, glyph->rightMargin, glyph->top,
                                   glyph->pixels};
            int32_t advance = 0;
            BitmapDrawGlyph(&bitmap, px, py, clip ? &moved : nullptr, &image, &color, &advance);
            *x += advance;
            return;
        }
        if (pc->canvas && pc->fontManager) {
            CanvasSheetGlyphCanvas glyphCanvas(pc->canvas);
            FontManagerScriptSource fonts(pc->fontManager);
            CanvasRect oldClip{};
            // The clip is replaced only when the old one could be read, because it has to be put
            // back afterwards.
            const bool clipped = clip && pc->canvas->GetClipRect(&oldClip) == kQelOk;
            if (clipped) {
                const CanvasRect r = TlyCanvasRect(moved);
                (void)pc->canvas->SetClipRect(&r);
            }
            const bool black = color.bytes[1] == 0 && color.bytes[2] == 0 && color.bytes[3] == 0;
            if (!black) {
                const CanvasColor cc = TlyCanvasColor(color);
                (void)pc->canvas->SetForeColor(&cc);
            }
            (void)pc->canvas->SetTextAlign(kCanvasAlignBaseline);
            int32_t advance = 0;
            // The pixel size goes back to twips for the font manager: 13 pixels at 96 dots per
            // inch are 13 * 1440 / 96 = 195.
            const int32_t twips = int32_t(int64_t(pixelSize) * 1440 / dpi);
            if (FontClassDrawChar(&glyphCanvas, &fonts, px, py, c, fontClass, twips, &advance) != kQelOk)
                advance = CharacterWidth(fontClass, pixelSize, c);
            // Black characters on this path do not set a colour of their own, so a coloured one
            // has to leave the canvas black behind it.
            if (!black) {
                const CanvasColor bc{0, 0, 0, 0};
                (void)pc->canvas->SetForeColor(&bc);
            }
            if (clipped) (void)pc->canvas->SetClipRect(&oldClip);
            *x += advance;
            return;
        }
        *x += CharacterWidth(fontClass, pixelSize, c);
        return;
    }
    // Without a direct surface the character goes through the same substitute face as the glyph
    // cache renders, so that both paths advance alike and place every character within a pixel.
    ICanvas* canvas = pc->canvas;
    if (!canvas || !pc->fontManager) {
        *x += CharacterWidth(fontClass, pixelSize, c);
        return;
    }
    CanvasSheetGlyphCanvas glyphCanvas(canvas);
    FontManagerScriptSource fonts(pc->fontManager);
    CanvasRect oldClip{};
    const bool clipped = clip && canvas->GetClipRect(&oldClip) == kQelOk;
    if (clipped) {
        const CanvasRect r = TlyCanvasRect(moved);
        (void)canvas->SetClipRect(&r);
    }
    // On this path the colour is set for black characters too, since FillRect draws on the same
    // canvas and leaves its own colour there.
    const CanvasColor cc = TlyCanvasColor(color);
    (void)canvas->SetForeColor(&cc);
    (void)canvas->SetTextAlign(kCanvasAlignBaseline);
    int32_t advance = 0;
    const int32_t twips = int32_t(int64_t(pixelSize) * 1440 / dpi);
    // A character that could not be drawn still takes up the width its font class gives it, so the
    // ones after it keep their places.
    if (FontClassDrawChar(&glyphCanvas, &fonts, px, py, c, fontClass, twips, &advance) != kQelOk)
        advance = CharacterWidth(fontClass, pixelSize, c);
    if (clipped) (void)canvas->SetClipRect(&oldClip);
    const CanvasColor bc{0, 0, 0, 0};
    (void)canvas->SetForeColor(&bc);
    *x += advance;
}

// Draws one line from *position and moves *position to the start of the next, so a caller repeats
// the call until it reaches length. At or past the end it draws nothing and returns x; otherwise
// it returns the pen after the last character.
int32_t SheetViewMetrics::DrawWrappedLine(const WCHAR* text, uint32_t length, uint32_t* position, int32_t x,
                                          int32_t y, int32_t widthLimit, const CellColor& color,
                                          const PixelRect* clip) const {
    const uint32_t start = *position;
    if (start >= length) return x;
    // Ten points in pixels at the current zoom: at 96 dots per inch and 100 percent, 960 / 72
    // gives 13.
    const int32_t P = int32_t(int64_t(10) * DpiY() * Zoom() / 100 / 72);
    // The line: characters while they fit (a line feed ends it), then back to the last break.
    uint32_t end = start;
    int64_t width = 0;
    while (end < length && text[end] != u'\n') {
        const int32_t w = CharacterWidth(kSheetFontClassSansSerif, P, text[end]);
        if (width + w > widthLimit) break;
        width += w;
        ++end;
    }
    // From here end is where drawing stops and next is where the following line starts. They
    // differ only at a line feed, which is used up but not drawn, so a line feed at the very start
    // gives an empty line.
    uint32_t next = end;
    if (end < length && text[end] == u'\n') {
        next = end + 1;
    } else if (end < length) {
        uint32_t lastBreak = end;
        // The break falls just after the last space that fits, so the space stays on this line. If
        // "red ap" of "red apple" fits, the line becomes "red " and the next starts at the "a".
        // Without a space, the word is cut where the room ends.
        for (uint32_t i = end; i > start; --i)
            if (text[i - 1] == u' ') {
                lastBreak = i;
                break;
            }
        // A break at the line's first character would leave the position where it is.
        if (lastBreak > start + 1 || (lastBreak == start + 1 && end > start + 1)) end = next = lastBreak;
    }
    // At least one character per line, even one wider than the limit.
    if (next == start) next = end = start + 1;
    int64_t units = 0;
    FontClassMetrics m{};
    const int cls = FontClassGetMetrics(kSheetFontClassSansSerif, &m);
    int32_t pen = x;
    for (uint32_t i = start; i < end; ++i) {
        WCHAR c = text[i];
        if (c == u'\n') break;
        // The ideal place is worked out from the sum of all units so far and rounded once. Ten
        // characters of 5.6 pixels reach 56 this way, while ten widths rounded down one by one
        // would reach only 50.
        const int32_t ideal = m.unitsPerEm > 0 ? x + int32_t(units * P / m.unitsPerEm) : pen;
        const WCHAR prev = i > start ? text[i - 1] : 0;
        const int32_t w = CharacterWidth(kSheetFontClassSansSerif, P, c);
        // Beside a space the pen goes on by at least one pixel. Elsewhere it may slip back one
        // pixel towards the ideal place, except at characters narrower than 3 pixels with no digit
        // or punctuation beside them, which stay at the pen.
        if (c == u' ' || prev == u' ')
            pen = std::max(ideal, pen + 1);
        else if (!(w < 3 && !TlyIsDigitOrPunct(c) && !TlyIsDigitOrPunct(prev)))
            pen = std::max(ideal, pen - 1);
        DrawCharacter(kSheetFontClassSansSerif, P, c, color, &pen, y, clip);
        units += FontClassTextWidth(cls, &c, 1);
    }
    *position = next;
    return pen;
}

// ---- Panes ----

bool SheetPane::GetCellExtent(int32_t row, int32_t column, const DynArray* merged, int32_t* l, int32_t* t, int32_t* r,
                              int32_t* b) const {
    // The first merged range holding the cell decides. A null list counts as no ranges.
    for (uint32_t i = 0; merged && i < merged->count; ++i) {
        const CellRange* m = TlyMergedAt(merged, i);
        if (row < m->firstRow || row > m->lastRow || column < m->firstColumn || column > m->lastColumn) continue;
        // A covered cell other than the range's top left one returns false, and Draw then skips
        // it. It gets its own column's edges, while *t and *b are left as the caller set them.
        if (row != m->firstRow || column != m->firstColumn) {
            metrics->GetColumnExtent(column, l, r);
            return false;
        }
        metrics->GetColumnExtent(m->firstColumn, l, nullptr);
        // A range may reach past the sheet's last column or row, so its far edges are held to the
        // sheet.
        metrics->GetColumnExtent(std::min(m->lastColumn, kSheetLastColumn), nullptr, r);
        metrics->GetRowExtent(m->firstRow, t, nullptr);
        metrics->GetRowExtent(std::min(m->lastRow, kSheetLastRow), nullptr, b);
        return true;
    }
    // For an unmerged cell the row's edges are not written, so the caller must have put them into
    // *t and *b beforehand.
    metrics->GetColumnExtent(column, l, r);
    return true;
}

// Position and size are the visible part of the cell in sheet pixels. The fill starts one pixel in
// and stops short of the right and bottom edges, which leaves room for the gridlines that Draw
// puts there. The force argument paints the cell even when its fill is white.
QelError SheetPane::DrawCellBackground(int32_t row, int32_t column, int32_t x, int32_t y, int32_t width,
                                       int32_t height, bool selected, bool force) {
    TlyCell cell;
    QelError e = TlyLookup(this, row, column, &cell);
    if (e != kQelOk) return e;
    CellColor fill = kTlyWhite;
    // A cell that does not exist and has format 0 or 15 is treated as unformatted, whatever fill
    // the lookup reports.
    const bool defaultFormat = !cell.Exists() && (cell.info.xf == 15 || cell.info.xf == 0);
    const bool patterned = !defaultFormat && cell.info.filled;
    if (patterned) fill = cell.info.fillBackground;
    const bool white = fill.bytes[1] == 255 && fill.bytes[2] == 255 && fill.bytes[3] == 255;
    if (selected) {
        // The selection changes the fill instead of replacing it, so coloured cells stay
        // distinguishable when selected. White (255, 255, 255) becomes (182, 202, 234).
        fill.bytes[1] ^= 0x49;
        fill.bytes[2] ^= 0x35;
        fill.bytes[3] ^= 0x15;
    }
    int32_t x0 = x, y0 = y, x1 = x + width, y1 = y + height;
    ToWindowRect(&x0, &y0, &x1, &y1);
    // A plain white cell is normally not painted, because TlyTable::Draw has already made the
    // whole view white.
    if ((patterned && !white) || force || selected) metrics->FillRect(x0 + 1, y0 + 1, width - 1, height - 1, fill);
    uint8_t note = 0;
    // The note mark sits in the upper right corner and measures at most 7 by 7 pixels, less in a
    // tiny cell: one 5 pixels wide gets a mark 5 wide. If the note query fails, no mark is drawn.
    if (SheetHasCellNote(metrics->ActiveSheet(), uint32_t(column), uint32_t(row), &note) == kQelOk && note) {
        const int32_t mw = width >= 8 ? 7 : std::min(width, 7), mh = height >= 8 ? 7 : std::min(height, 7);
        metrics->FillRect(x1 - mw, y0 + 1, mw, mh, kTlyNoteMarker);
    }
    return kQelOk;
}

// The bits say which sides to draw: 1 top, 2 bottom, 4 left, 8 right. Draw sets them under the
// same numbers. Each edge is two pixels thick and lies inside the cell, so it does not touch the
// neighbours.
void SheetPane::DrawSelectionEdges(int32_t row, int32_t column, int32_t x, int32_t y, int32_t width, int32_t height,
                                   uint32_t bits) {
    TlyCell cell;
    CellColor back = kTlyWhite;
    if (TlyLookup(this, row, column, &cell) == kQelOk && cell.info.filled &&
        !(!cell.Exists() && (cell.info.xf == 15 || cell.info.xf == 0)))
        back = cell.info.fillBackground;
    // The edge is the complement of the fill, so it stands out on light and dark cells alike:
    // white gives black, and (255, 255, 0) gives (0, 0, 255). A failed lookup counts as a white
    // cell.
    const CellColor edge{{0, uint8_t(~back.bytes[1]), uint8_t(~back.bytes[2]), uint8_t(~back.bytes[3])}};
    int32_t x0 = x, y0 = y, x1 = x + width, y1 = y + height;
    ToWindowRect(&x0, &y0, &x1, &y1);
    if (bits & 4) metrics->FillRect(x0 + 1, y0 + 1, 2, height - 1, edge);
    if (bits & 2) metrics->FillRect(x0 + 1, y1 - 2, width - 1, 2, edge);
    if (bits & 8) metrics->FillRect(x1 - 2, y0 + 1, 2, height - 1, edge);
    if (bits & 1) metrics->FillRect(x0 + 1, y0 + 1, width - 1, 2, edge);
}

void SheetPane::DrawHeadingCell(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const WCHAR* label, bool highlighted) {
    // A heading draws only its bottom and right lines. Its left and upper borders are those of the
    // heading or corner beside it, so callers pass coordinates that share that pixel.
    metrics->FillRect(x0 + 1, y0 + 1, x1 - x0 - 1, y1 - y0, highlighted ? kTlyHeadingSelected : kTlyHeading);
    metrics->FillRect(x0 + 1, y1, x1 - x0 - 1, 1, kTlyBlack);
    metrics->FillRect(x1, y0, 1, y1 - y0 + 1, kTlyBlack);
    // A heading of 5 pixels or less in width, or 2 or less in height, keeps its colour and lines
    // but gets no label.
    if (x0 + 5 >= x1 || y0 + 2 >= y1) return;
    FontClassMetrics fm{};
    const int cls = FontClassGetMetrics(kSheetFontClassSansSerif, &fm);
    if (fm.unitsPerEm <= 0) return;
    const int64_t zoom = metrics->Zoom(), dpiX = metrics->DpiX(), dpiY = metrics->DpiY();
    uint32_t length = 0;
    while (label[length]) ++length;
    const int64_t units = FontClassTextWidth(cls, label, length);
    // The height of a 10-point line in pixels. The descent is negative, so subtracting it adds the
    // part below the baseline.
    const int64_t L10 = (int64_t(fm.ascent - fm.descent) * dpiY * 10 / fm.unitsPerEm) * zoom / 100 / 72;
    const int64_t m = y0 < 0 ? y1 : y1 - y0;
    int64_t s = 10;
    // The label shrinks in proportion when its line is too high: with a line of 15 pixels in a
    // heading of 11, the size becomes 10 * 9 / 15 = 6 points.
    if (m - 2 < L10 && L10 > 0) s = 10 * (m - 2) / L10;
    auto labelWidth = [&](int64_t size) { return size < 1 ? 0 : (size * (units / 72) * dpiX / fm.unitsPerEm) * zoom / 100; };
    int64_t D = labelWidth(s);
    const int64_t w = x0 < 0 ? x1 : x1 - x0;
    // The label also shrinks when it is too wide, counting two pixels of air per character and two
    // more. Three letters in 20 pixels have 12 to spare, so a width of 18 brings 10 points down to
    // 10 * 16 / 18 = 8, and the width is then measured again.
    if (w - 2 * int64_t(length) - 2 < D && D > 0) {
        s = s * (w - 4) / D;
        D = labelWidth(s);
    }
    const int64_t P = s * dpiY * zoom / 100 / 72;
    if (P <= 1) return;
    // The label is centred and then shifted by an amount that depends on its length: a single
    // character stays, four move 3 pixels left, five move 4 right, and other lengths move 2 left.
    // The start is then held at zero or more.
    int64_t x = x0 + (x1 - x0) / 2 - D / 2;
    if (length == 4) x -= 3;
    else if (length == 5) x += 4;
    else if (length != 1) x -= 2;
    if (x < 0) x = 0;
    int64_t baseline = y1 - 1;
    // The baseline is raised to make room for descenders only if the heading is at least as high
    // as the letters; otherwise the letters stand on the bottom line.
    if (m >= P) baseline -= P * (-fm.descent) / fm.unitsPerEm;
    int32_t pen = int32_t(x);
    const int64_t limit = std::max(x0, 0) + w;
    for (uint32_t i = 0; i < length && pen < limit; ++i)
        metrics->DrawCharacter(kSheetFontClassSansSerif, int32_t(P), label[i], kTlyBlack, &pen, int32_t(baseline),
                               nullptr);
}

// The area is the room for the text, including cells it spills into. cellLeft and cellRight are
// the cell's own edges, used for centring, and clip is the visible part of the area. All come in
// sheet pixels and are turned into window coordinates only just before drawing.
QelError SheetPane::DrawCellContent(int32_t row, int32_t column, int32_t areaLeft, int32_t areaRight,
                                    int32_t areaBottom, int32_t cellLeft, int32_t cellRight, const PixelRect& clip) {
    TlyCell cell;
    QelError e = TlyLookup(this, row, column, &cell);
    if (e != kQelOk || !cell.Exists()) return e;
    const TlyCellFont font = TlyFontOf(metrics->document, cell.info);
    CellDisplayRequest request{};
    request.value = &cell.info.handle->value;
    request.formatCode = cell.info.numberFormatCode;
    request.flags = DocumentUses1904Dates(metrics->document) ? 1 : 0;
    // The formatter gets the full width of the area, even where part of it is scrolled out of
    // view, so the text does not change while scrolling.
    request.width = metrics->PixelsToTwipsX(areaRight - areaLeft);
    request.font = font.present ? &font.font : nullptr;
    request.locale = strings;
    if ((e = CellFormatForDisplay(&request)) != kQelOk) return e;
    // The guard holds the formatter's buffer by its own pointer, since text may be turned to the
    // row of '#' further down. It frees the buffer on each return from here on.
    struct TextGuard {
        WCHAR* text;
        ~TextGuard() { EngineFree(text); }
    } guard{request.text};
    const WCHAR* text = request.text;
    if (!text || !text[0]) return kQelOk;
    uint32_t length = 0;
    while (text[length]) ++length;
    CellColor color = cell.info.fontColor;
    // A colour chosen by the number format, marked by bit 1 of outFlags, takes the place of the
    // font's colour.
    if (request.outFlags & 1) color = CellColor{{0, request.color[1], request.color[2], request.color[3]}};
    // Automatic colours are black.
    color.bytes[0] = 0;
    int cls = kSheetFontClassSansSerif;
    if (font.present) FontClassify(&font.font, &cls, kSheetFontClassSansSerif);
    FontClassMetrics fm{};
    cls = FontClassGetMetrics(cls, &fm);
    if (fm.unitsPerEm <= 0) return kQelOk;
    const int64_t zoom = metrics->Zoom(), dpiX = metrics->DpiX(), dpiY = metrics->DpiY();
    const int64_t size = TlyFontSizeTwips(font);
    // Twips to pixels at the current zoom: 200 twips at 96 dots per inch and 100 percent give 13.
    const int32_t P = int32_t(size * dpiY * zoom / 100 / 1440);
    // The gap between the text and the edge of its area is an eighth of the letter size, rounded
    // up, but never under 8 pixels. It therefore starts to grow at 65 pixels, where it becomes 9.
    const int32_t g = std::max((P + 7) / 8, 8);
    uint32_t align = cell.info.horizontal & 7;
    const Value* v = nullptr;
    uint32_t type = kValueEmpty;
    if (CellValueGetResult(&cell.info.handle->value, &v) == kQelOk && v) type = v->type;
    bool generalRight = false;
    // Alignment 0 lets the content decide: numbers go right (3), booleans and errors to the centre
    // (2), the rest left (1). The format "@" is tested first, so a number shown as text goes left.
    if (align == 0) {
        const WCHAR* code = cell.info.numberFormatCode;
        if (code && code[0] == u'@' && code[1] == 0)
            align = 1;
        else if (type == kValueInt || type == kValueNumber)
            align = 3, generalRight = true;
        else if (type == kValueBool || type == kValueError)
            align = 2;
        else
            align = 1;
    }
    // The faces the characters are drawn in may advance wider than the font class measures them:
    // right-aligned and centred text is placed by the advances the drawing below will take, so
    // that a number's last digits are not cut off at the cell's edge.
    int64_t W = 0, drawnWidth = 0;
    // Walks through the text just as the drawing loop does, but from zero, and keeps the larger of
    // that and the width by font units. For instance, 7200 units of 2000 per em at 200 twips, 96
    // dots per inch and 100 percent give 48 pixels. It reads text and length by reference, so it
    // can be run again after they change.
    auto measure = [&] {
        const int64_t units = FontClassTextWidth(cls, text, length);
        W = ((units / 72) * size / 20 * dpiX / fm.unitsPerEm) * zoom / 100;
        drawnWidth = W;
        int32_t pen = 0;
        int64_t before = 0;
        for (uint32_t i = 0; i < length; ++i) {
            const WCHAR c = TlyDisplayedCharacter(text[i]);
            const WCHAR prev = i ? TlyDisplayedCharacter(text[i - 1]) : 0;
            TlyAdjustPen(&pen, int32_t(before * P / fm.unitsPerEm), i, c, prev, cls);
            pen += metrics->CharacterAdvance(cls, P, c);
            before += FontClassTextWidth(cls, &c, 1);
        }
        drawnWidth = std::max<int64_t>(W, pen);
    };
    measure();
    // A number never spills and is never cut: one wider than its cell shows as a row of '#' filling it.
    std::u16string hashes;
    if ((type == kValueInt || type == kValueNumber) && drawnWidth + 2 > int64_t(areaRight) - areaLeft) {
        // The step is at least one, since it divides the width. With 50 pixels of room and a '#'
        // of 7, (50 - 2) / 7 gives 6 signs; however narrow the cell, one remains. The row is
        // measured again because its placing depends on the new width.
        const int32_t step = std::max(metrics->CharacterAdvance(cls, P, u'#'), 1);
        hashes.assign(size_t(std::max<int64_t>(1, (int64_t(areaRight) - areaLeft - 2) / step)), u'#');
        text = hashes.c_str();
        length = uint32_t(hashes.size());
        measure();
    }
    int64_t startX;
    // For an area and cell from 0 to 100, a gap of 8 and 40 pixels of text, explicit right
    // alignment starts at 52, a number's automatic one at 54, and centring at 100 - 140 / 2 = 30.
    // Only the automatic form is kept from starting left of the area. Centring uses the cell's own
    // edges, so an uneven spill does not shift the text.
    if (align == 3 && !generalRight)
        startX = areaRight - g - drawnWidth;
    else if (align == 3)
        startX = std::max<int64_t>(areaRight - g - drawnWidth + 2, areaLeft + 1);
    else if (align == 2)
        startX = cellRight - (drawnWidth + cellRight - cellLeft) / 2;
    else
        startX = areaLeft + g;
    // The text stands at the bottom of its area, raised by the part of the font below the
    // baseline. Adding 19 to the size helps keep that part from being rounded away.
    const int64_t descent = (size + 19) * dpiX * (-fm.descent) / fm.unitsPerEm * zoom / 100 / 1440;
    const int32_t baseline = int32_t(areaBottom - descent);
    int32_t x0 = int32_t(startX), y0 = baseline, unusedX = 0, unusedY = 0;
    ToWindowRect(&x0, &y0, &unusedX, &unusedY);
    int32_t cx0 = clip.left, cy0 = clip.top, cx1 = clip.left + clip.width, cy1 = clip.top + clip.height;
    ToWindowRect(&cx0, &cy0, &cx1, &cy1);
    const PixelRect windowClip{cx0, cy0, cx1 - cx0, cy1 - cy0};
    int32_t right = areaRight, unusedT = 0;
    ToWindowRect(&right, &unusedT, nullptr, nullptr);
    int32_t pen = x0;
    int64_t before = 0;
    // These two name the cell while its characters are being drawn and are set back to -1 right
    // after the loop.
    metrics->drawingRow = row, metrics->drawingColumn = column;
    // Drawing stops at the first character that would start at or beyond the area's right edge;
    // one that crosses the edge is cut by the clip.
    for (uint32_t i = 0; i < length && pen < right; ++i) {
        const WCHAR c = TlyDisplayedCharacter(text[i]);
        const WCHAR prev = i ? TlyDisplayedCharacter(text[i - 1]) : 0;
        TlyAdjustPen(&pen, x0 + int32_t(before * P / fm.unitsPerEm), i, c, prev, cls);
        metrics->DrawCharacter(cls, P, c, color, &pen, y0, &windowClip);
        before += FontClassTextWidth(cls, &c, 1);
    }
    metrics->drawingRow = metrics->drawingColumn = -1;
    if (font.present && CellFontIsUnderlined(&font.font)) {
        const int64_t N = size * dpiY * zoom / 100 / 720;
        const int64_t bold = font.font.weight > 400 ? (N + 9) / 10 : 0;
        const int32_t t = int32_t(std::max<int64_t>(1, (N + bold) / 20));
        const int32_t from = std::max(cx0, x0);
        if (pen > from) metrics->FillRect(from, y0 + t, pen - from, t, color, &windowClip);
    }
    return kQelOk;
}

// Widens the area of a text cell over empty neighbours and paints their backgrounds, so that
// DrawCellContent can then draw across them. *spill counts the columns taken on the right, which
// Draw skips afterwards. Cells without text leave the area unchanged.
QelError SheetPane::DrawTextOverflow(int32_t row, int32_t column, int32_t* areaLeft, int32_t* areaRight, int32_t top,
                                     int32_t bottom, int32_t* spill, const CellRange& selection, int32_t anchorRow,
                                     int32_t anchorColumn) {
    TlyCell cell;
    QelError e = TlyLookup(this, row, column, &cell);
    if (e != kQelOk || !cell.Exists() || !TlyValueIsText(&cell.info.handle->value)) return e;
    const TlyCellFont font = TlyFontOf(metrics->document, cell.info);
    int cls = kSheetFontClassSansSerif;
    if (font.present) FontClassify(&font.font, &cls, kSheetFontClassSansSerif);
    FontClassMetrics fm{};
    cls = FontClassGetMetrics(cls, &fm);
    if (fm.unitsPerEm <= 0) return kQelOk;
    const Value* v = nullptr;
    if (CellValueGetResult(&cell.info.handle->value, &v) != kQelOk || !v || v->type != kValueText || !v->text)
        return kQelOk;
    uint32_t length = 0;
    while (v->text[length]) ++length;
    const int64_t zoom = metrics->Zoom(), dpiX = metrics->DpiX(), dpiY = metrics->DpiY();
    const int64_t size = TlyFontSizeTwips(font);
    const int64_t units = FontClassTextWidth(cls, v->text, length);
    const int64_t W = ((units / 72) * size / 20 * dpiX / fm.unitsPerEm) * zoom / 100;
    const int64_t P = size * dpiY * zoom / 100 / 1440;
    // The width wanted is the text plus an eighth of the letter size and two pixels: 60 pixels of
    // text at 13 pixels need 60 + 2 + 2 = 64. If the column is that wide, nothing spills.
    const int64_t D = W + (P + 7) / 8 + 2;
    int32_t l = 0, r = 0;
    metrics->GetColumnExtent(column, &l, &r);
    const int64_t width = r - l;
    if (width >= D) return kQelOk;
    const int64_t overflow = D - width;
    const uint32_t align = cell.info.horizontal & 7;
    // The missing width goes to the side the text grows towards. Centred text splits it, with the
    // odd pixel going right: 25 becomes 12 and 13.
    int64_t toLeft = 0, toRight = overflow;
    if (align == 3) toLeft = overflow, toRight = 0;
    else if (align == 2) toLeft = overflow / 2, toRight = overflow - toLeft;
    // The anchor cell is left out, here as in Draw, so it keeps its normal colour inside a
    // selected range.
    auto selected = [&](int32_t c) {
        return row >= selection.firstRow && row <= selection.lastRow && c >= selection.firstColumn &&
               c <= selection.lastColumn && !(row == anchorRow && c == anchorColumn);
    };
    for (int32_t c = column - 1; toLeft > 0 && c >= 0; --c) {
        TlyCell n;
        if ((e = TlyLookup(this, row, c, &n)) != kQelOk) return e;
        // A cell that has only a format does not stop the text; one with content does. The area
        // then ends at the edge already reached, and the clip cuts the rest.
        if (n.Exists() && !TlyValueIsEmpty(&n.info.handle->value)) break;
        int32_t nl = 0, nr = 0;
        metrics->GetColumnExtent(c, &nl, &nr);
        const int32_t vl = std::max(nl, scrollX), vt = std::max(top, scrollY);
        // Cells on the left come earlier in Draw's order and may already have been drawn, so their
        // background is painted again even if white.
        if (nr > vl && bottom > vt)
            if ((e = DrawCellBackground(row, c, vl, vt, nr - vl, bottom - vt, selected(c), true)) != kQelOk) return e;
        *areaLeft = nl;
        toLeft -= nr - nl;
    }
    const int32_t R = RowHeadingWidth();
    for (int32_t c = column + 1; toRight > 0 && c <= kSheetLastColumn; ++c) {
        int32_t nl = 0, nr = 0;
        metrics->GetColumnExtent(c, &nl, &nr);
        // Columns that start beyond the pane's right edge need no look-up, since nothing there
        // would be seen.
        if (nl + R >= scrollX + right) break;
        TlyCell n;
        if ((e = TlyLookup(this, row, c, &n)) != kQelOk) return e;
        if (n.Exists() && !TlyValueIsEmpty(&n.info.handle->value)) break;
        const int32_t vl = std::max(nl, scrollX), vt = std::max(top, scrollY);
        // Draw will not visit these columns again in this row, so their background, selection tint
        // and note mark have to be painted now, before the text goes over them.
        if (nr > vl && bottom > vt)
            if ((e = DrawCellBackground(row, c, vl, vt, nr - vl, bottom - vt, selected(c), false)) != kQelOk) return e;
        *areaRight = nr;
        ++*spill;
        toRight -= nr - nl;
    }
    return kQelOk;
}

// Works in window coordinates with the origin at zero, so it must run after the panes have drawn
// their cells. An empty text shows no popup.
void SheetPane::DrawNotePopup() {
    if (!notePopup || !notePopup->text || !notePopup->text[0]) return;
    const int32_t R = RowHeadingWidth(), C = ColumnHeadingHeight();
    const PixelRect clip{viewLeft + R, viewTop, viewRight - viewLeft - R, viewBottom - viewTop};
    int32_t cl = 0, ct = 0, cr = 0, cb = 0;
    metrics->GetColumnExtent(std::min<int32_t>(notePopup->column, kSheetLastColumn), &cl, &cr);
    metrics->GetRowExtent(std::min<int32_t>(notePopup->row, kSheetLastRow), &ct, &cb);
    // x and ty are the upper right corner of the noted cell in the window, from which the
    // connector starts.
    const int32_t x = left + R + (cr - scrollX);
    const int32_t ty = top + C + (ct - scrollY);
    // The box begins 10 pixels above the cell but does not climb over the column headings. With
    // headings 20 high, a cell at 50 gets a box at 40 and one at 25 gets it at 20; a cell already
    // above 20 keeps its own top.
    int32_t popupTop = ty - 10;
    if (ty < C) popupTop = ty;
    else if (ty - 10 < C) popupTop = C;
    FontClassMetrics fm{};
    const int cls = FontClassGetMetrics(kSheetFontClassSansSerif, &fm);
    if (fm.unitsPerEm <= 0) return;
    const WCHAR* text = notePopup->text;
    uint32_t length = 0;
    while (text[length]) ++length;
    const int64_t zoom = metrics->Zoom(), dpiX = metrics->DpiX(), dpiY = metrics->DpiY();
    const int64_t units = FontClassTextWidth(cls, text, length);
    // The box is as wide as the text on one line plus 10 pixels, up to the limit; longer text is
    // wrapped at that width by DrawWrappedLine.
    int64_t L = ((units / 72) * 200 / 20 * dpiX / fm.unitsPerEm) * zoom / 100 + 10;
    if (L > kTlyNoteWidthLimit) L = kTlyNoteWidthLimit;
    const int32_t lineHeight = int32_t(int64_t(fm.ascent - fm.descent) * dpiY * 200 / fm.unitsPerEm * zoom / 100 / 1440 + 1);
    const int32_t descent = int32_t(int64_t(-fm.descent) * dpiY * 200 / fm.unitsPerEm * zoom / 100 / 1440);
    const int32_t ascent = int32_t(int64_t(fm.ascent) * dpiY * 200 / fm.unitsPerEm * zoom / 100 / 1440);
    if (x + L + 5 < left) return;
    metrics->DrawLine(x - 1, ty + 1, x + 5, popupTop, 2, kTlyNoteConnector, &clip);
    const int32_t boxLeft = x + 5, boxWidth = int32_t(L) + 6;
    // The box starts with room for one line and grows with each further one, since the number of
    // lines is known only after wrapping. At 100 percent the space added to the first line is 3 +
    // 5 = 8 pixels. The zoom is a divisor here and must not be zero.
    int32_t boxBottom = popupTop + int32_t(zoom * 3 / 100 + 500 / zoom) + descent + lineHeight;
    metrics->FillRect(boxLeft, popupTop, boxWidth, boxBottom - popupTop, kTlyNoteFill, &clip);
    int32_t baseline = popupTop + int32_t(zoom * 6 / 100) + ascent;
    uint32_t position = 0;
    // Each call moves at least one character, so the lines end; lines below the view are not drawn.
    while (position < length) {
        metrics->DrawWrappedLine(text, length, &position, x + 10, baseline, int32_t(L), kTlyBlack, &clip);
        if (position >= length || baseline > viewBottom) break;
        // The strip for the next line is filled before that line is drawn, or the fill would cover
        // its letters.
        metrics->FillRect(boxLeft, boxBottom, boxWidth, lineHeight, kTlyNoteFill, &clip);
        boxBottom += lineHeight;
        baseline += lineHeight;
    }
    const int32_t margin = int32_t(zoom * 3 / 100);
    metrics->FillRect(boxLeft, boxBottom, boxWidth, margin, kTlyNoteFill, &clip);
    boxBottom += margin;
    // The frame comes last because only now is the final height known, and the fills would
    // otherwise paint over it.
    metrics->FrameRectWithShadow(boxLeft, popupTop, boxWidth, boxBottom - popupTop, kTlyBlack, &clip);
}

// The order of the steps matters: cells put down backgrounds, text and gridlines, selection edges
// go on top of them, and the headings follow once the origin is back at zero. A pane not in use
// draws nothing and reports success.
QelError SheetPane::Draw() {
    if (!InUse()) return kQelOk;
    Sheet* sheet = metrics->ActiveSheet();
    if (!sheet) return kQelOk;
    const int32_t R = RowHeadingWidth(), C = ColumnHeadingHeight();
    const int32_t X = scrollX + ContentWidth(), Y = scrollY + ContentHeight();
    uint32_t fc = 0, fr = 0, lc = 0, lr = 0;
    QelError e = SheetGetSelectedRange(sheet, &fc, &fr, &lc, &lr);
    if (e != kQelOk) return e;
    uint32_t ac = fc, ar = fr;
    (void)SheetGetSelection(sheet, &ac, &ar, nullptr, nullptr);
    // The selected range may come with its corners in either order, so it is sorted here; the
    // comparisons below need first to be no greater than last.
    const CellRange sel{int32_t(std::min(fr, lr)), int32_t(std::min(fc, lc)), int32_t(std::max(fr, lr)),
                        int32_t(std::max(fc, lc))};
    const int32_t anchorRow = int32_t(ar), anchorColumn = int32_t(ac);
    // 1. The corner.
    if (!(flags & kSheetPaneNoRowHeadings) && !(flags & kSheetPaneNoColumnHeadings)) {
        metrics->FillRect(left + R, top, 1, C, kTlyBlack);
        metrics->FillRect(left, top + C, R, 1, kTlyBlack);
        // A triangle pointing down, built from rows that widen by two pixels going up. With
        // headings 20 high it has 7 rows, from 1 pixel at the bottom to 13 at the top.
        const int32_t rows = C * 35 / 100, cx = left + R / 2, lowest = top + C / 2 + rows / 2;
        for (int32_t i = 0; i < rows; ++i) metrics->FillRect(cx - i, lowest - i, 2 * i + 1, 1, kTlyBlack);
    }
    // 2. Cells.
    metrics->originX = -scrollX;
    metrics->originY = -scrollY;
    DynArray merged{};
    e = SheetGetMergedRanges(sheet, &merged);
    // A back-end that keeps no merged ranges has none to draw.
    if (e == generalErrNotImplemented) e = kQelOk;
    const int32_t firstRow = table->RowAtPixel(scrollY);
    for (int32_t row = firstRow; e == kQelOk && row <= kSheetLastRow; ++row) {
        int32_t rt = 0, rb = 0;
        metrics->GetRowExtent(row, &rt, &rb);
        if (rt >= Y) break;
        if (rb <= rt || rb <= scrollY - C) continue;
        int32_t spill = 0;
        for (int32_t column = 0; e == kQelOk && column + 1 + spill < 256 + 1 && column <= kSheetLastColumn;) {
            int32_t cl = 0, cr = 0;
            metrics->GetColumnExtent(column, &cl, &cr);
            if (cl >= X) break;
            if (cr <= cl || cr <= scrollX) {
                ++column;
                continue;
            }
            // The cell's own edges are filled in first, because GetCellExtent writes the row's
            // edges only for a merged cell.
            int32_t l = cl, t = rt, r = cr, b = rb;
            if (!GetCellExtent(row, column, &merged, &l, &t, &r, &b)) {
                ++column;
                continue;
            }
            int32_t areaLeft = l, areaRight = r;
            spill = 0;
            // A merged cell's text has the merged area to itself and spills nowhere: measured against its
            // first column alone, a title centred over the area was cut down to that column and vanished.
            const bool merged = l != cl || r != cr || t != rt || b != rb;
            if (!merged && (e = DrawTextOverflow(row, column, &areaLeft, &areaRight, t, b, &spill, sel, anchorRow,
                                                 anchorColumn)) != kQelOk)
                break;
            if (areaRight > scrollX && areaLeft < X) {
                const bool selected = row >= sel.firstRow && row <= sel.lastRow && column >= sel.firstColumn &&
                                      column <= sel.lastColumn && !(row == anchorRow && column == anchorColumn);
                const int32_t vl = std::max(l, scrollX), vt = std::max(t, scrollY);
                // The background goes first, then the text, then the gridlines. The lines follow
                // the bottom and right of the whole area, so none runs through text that spills
                // over several columns.
                if ((e = DrawCellBackground(row, column, vl, vt, r - vl, b - vt, selected, false)) != kQelOk) break;
                const int32_t clipLeft = std::max(scrollX, areaLeft), clipRight = std::min(areaRight, X);
                const int32_t clipTop = std::max(scrollY, t), clipBottom = std::min(b, Y);
                const PixelRect clip{clipLeft, clipTop, clipRight - clipLeft, clipBottom - clipTop};
                if ((e = DrawCellContent(row, column, areaLeft, areaRight, b, l, r, clip)) != kQelOk) break;
                int32_t gx0 = clipLeft, gy0 = clipTop, gx1 = clipRight, gy1 = clipBottom;
                ToWindowRect(&gx0, &gy0, &gx1, &gy1);
                metrics->FillRect(gx0, gy1, gx1 - gx0 + 1, 1, kTlyGrid);
                metrics->FillRect(gx1, gy0 + 1, 1, gy1 - gy0, kTlyGrid);
            }
            // The columns the text spilled into are passed over; drawing them now would put their
            // background over the text.
            column += 1 + spill;
        }
    }
    // The loops above end through e and do not return, so the list is freed after a failure too.
    DynArrayFree(&merged);
    // 3. Selection edges.
    if (e == kQelOk) {
        for (int32_t row = std::max(sel.firstRow, firstRow); row <= sel.lastRow + 1 && row <= kSheetLastRow; ++row) {
            int32_t rt = 0, rb = 0;
            metrics->GetRowExtent(row, &rt, &rb);
            if (rt >= Y) break;
            if (rb <= rt) continue;
            for (int32_t column = sel.firstColumn; column <= sel.lastColumn + 1 && column <= kSheetLastColumn; ++column) {
                int32_t cl = 0, cr = 0;
                metrics->GetColumnExtent(column, &cl, &cr);
                if (cl >= X) break;
                if (cr <= cl || cr <= scrollX || rb <= scrollY) continue;
                uint32_t bits = 0;
                const bool inColumns = column >= sel.firstColumn && column <= sel.lastColumn;
                const bool inRows = row >= sel.firstRow && row <= sel.lastRow;
                // An edge is drawn only where the selection really ends inside the view. If its
                // first row is scrolled partly out at the top, no top edge appears, which shows
                // that the selection goes on.
                if (row == sel.firstRow && inColumns && rt >= scrollY) bits |= 1;
                if (column == sel.firstColumn && inRows && cl >= scrollX) bits |= 4;
                if (row == sel.lastRow && inColumns && rb >= scrollY) bits |= 2;
                if (column == sel.lastColumn && inRows && cr >= scrollX) bits |= 8;
                if (!bits) continue;
                const int32_t vl = std::max(cl, scrollX), vt = std::max(rt, scrollY);
                const int32_t vr = std::min(cr, X), vb = std::min(rb, Y);
                if (vr > vl && vb > vt) DrawSelectionEdges(row, column, cl, rt, cr - cl, rb - rt, bits);
            }
        }
    }
    metrics->originX = metrics->originY = 0;
    // 4. Column headings.
    if (!(flags & kSheetPaneNoColumnHeadings)) {
        for (int32_t column = 0; column <= kSheetLastColumn; ++column) {
            int32_t cl = 0, cr = 0;
            metrics->GetColumnExtent(column, &cl, &cr);
            if (cl >= X) break;
            if (cr <= cl || cr <= scrollX) continue;
            // A column scrolled partly out of view keeps its heading, squeezed into the part that
            // shows: with the column starting at 60 and the scroll at 75, the heading starts right
            // beside the row headings. The label is centred in what is left.
            const int32_t x0 = left + R + std::max(cl - scrollX, 0);
            const int32_t x1 = std::min(left + R + cr - scrollX, right);
            WCHAR label[4];
            SheetColumnLabel(column, label);
            // DrawHeadingCell fills from one pixel past the given top, so top - 1 makes the colour
            // start at the pane's edge. The row headings pass left - 1 for the same reason.
            DrawHeadingCell(x0, top - 1, x1, top + C, label, column >= sel.firstColumn && column <= sel.lastColumn);
        }
    }
    // 5. Row headings.
    if (!(flags & kSheetPaneNoRowHeadings)) {
        for (int32_t row = firstRow; row <= kSheetLastRow; ++row) {
            int32_t rt = 0, rb = 0;
            metrics->GetRowExtent(row, &rt, &rb);
            if (rt >= Y) break;
            if (rb <= rt || rb <= scrollY) continue;
            const int32_t y0 = top + C + std::max(rt - scrollY, 0);
            const int32_t y1 = std::min(top + C + rb - scrollY, bottom);
            WCHAR label[8];
            char digits[8];
            // Rows count from zero inside and from one on screen. The copy runs up to and
            // including n so that the ending zero goes along, and the buffers hold at most seven
            // digits.
            const int n = snprintf(digits, sizeof digits, "%lu", static_cast<unsigned long>(row + 1));
            for (int i = 0; i <= n; ++i) label[i] = WCHAR(digits[i]);
            DrawHeadingCell(left - 1, y0, left + R, y1, label, row >= sel.firstRow && row <= sel.lastRow);
        }
    }
    return e;
}

// ---- The view ----

QelError TlyTable::Draw() {
    SheetPaintContext* pc = metrics.paintContext;
    if (!pc || !metrics.document) return kQelOk;
    if (pc->canvas) {
        const CanvasRect clip{viewLeft, viewTop, viewRight - viewLeft, viewBottom - viewTop};
        (void)pc->canvas->SetClipRect(&clip);
    }
    // A chart replaces the cells and can only be drawn on a canvas. This branch returns before the
    // row cache is opened, so it has nothing to close.
    if (IsChartActive()) {
        if (!pc->canvas) return kQelOk;
        return ChartLayerDraw(&chartLayer, metrics.document, pc->canvas, viewLeft, viewTop, viewRight, viewBottom,
                              selectedChart);
    }
    // Each return below this line must first call DocumentEndRowCache.
    DocumentBeginRowCache(metrics.document);
    const int32_t W = viewRight - viewLeft, H = viewBottom - viewTop;
    // While a row or column is being resized only the line is touched, not the cells. The old line
    // is inverted again to remove it before the new one is inverted in, which also works when both
    // are at the same place. A negative position means no line.
    if (penKind == kTableHitResizeHandle && dragging) {
        auto invert = [&](int32_t position) {
            if (penRow >= 0)
                metrics.InvertRect(viewLeft, position + viewTop, W + 1, 1);
            else
                metrics.InvertRect(position + viewLeft, viewTop, 1, H + 1);
        };
        if (previousResizeLine >= 0) {
            invert(previousResizeLine);
        }
        previousResizeLine = resizePosition;
        if (resizePosition >= 0) invert(resizePosition);
        DocumentEndRowCache(metrics.document);
        return kQelOk;
    }
    // The row headings take the width of the last row the view shows (a five-digit row number was cut to
    // its first three digits).
    {
        // This has to come before the panes draw, as they lay out their cells and headings by the
        // row heading width. A last row of index 9999 is shown as 10000 and gives five digits.
        const SheetPane& main = panes[mainPane];
        const int32_t last = RowAtPixel(main.scrollY + std::max(main.bottom - main.top, 0));
        int32_t digits = 1;
        for (int64_t n = int64_t(last) + 1; n >= 10; n /= 10) ++digits;
        metrics.rowHeadingDigits = digits;
    }
    // DrawCellBackground counts on this white ground when it skips unfilled cells.
    metrics.FillRect(viewLeft, viewTop, W, H, kTlyWhite);
    QelError e = kQelOk;
    // One pane's failure does not stop the others, and the first error is the one returned.
    for (int i = 0; i < 4; ++i) {
        QelError pe = panes[i].Draw();
        metrics.originX = metrics.originY = 0;
        if (pe != kQelOk && e == kQelOk) e = pe;
    }
    if (splitY) metrics.FillRect(viewLeft, splitY, W + 1, 1, kTlyBlack);
    if (splitX) metrics.FillRect(splitX, viewTop, 1, H + 1, kTlyBlack);
    // At most one popup is drawn, that of the highest-numbered pane that has one. It comes after
    // the panes and the split lines so that it lies on top of them.
    for (int i = 3; i >= 0; --i) {
        if (panes[i].notePopup) {
            panes[i].DrawNotePopup();
            break;
        }
    }
    DocumentEndRowCache(metrics.document);
    return e;
}

// Reports the size the content would need, drawing nothing. Either pointer may be null. Both
// results start at zero, so an early return leaves zeros; a cell that does not exist can still get
// a height from its font, but no width.
void TlyTable::MeasureCellWidth(uint32_t row, uint32_t column, uint32_t* width, uint32_t* height,
                                const EngineLocale* locale) {
    if (width) *width = 0;
    if (height) *height = 0;
    Sheet* sheet = metrics.ActiveSheet();
    if (!sheet) return;
    // The info is held directly here, not in a TlyCell, so each way out has to release it.
    CellInfo info;
    CellInfoInit(&info);
    info.flags = kCellInfoKeepHandle | kCellInfoNumberFormat | kCellInfoFont | kCellInfoXf;
    if (SheetLookupCell(sheet, column, row, &info, locale ? locale : strings) != kQelOk) {
        CellInfoRelease(&info);
        return;
    }
    const TlyCellFont font = TlyFontOf(metrics.document, info);
    int cls = kSheetFontClassSansSerif;
    if (font.present) FontClassify(&font.font, &cls, kSheetFontClassSansSerif);
    FontClassMetrics fm{};
    cls = FontClassGetMetrics(cls, &fm);
    const int64_t zoom = metrics.Zoom(), dpiX = metrics.DpiX(), dpiY = metrics.DpiY();
    const int64_t size = TlyFontSizeTwips(font);
    if (fm.unitsPerEm > 0 && height)
        *height = uint32_t(int64_t(fm.ascent - fm.descent) * size * dpiY / fm.unitsPerEm * zoom / 100 / 1440);
    if (fm.unitsPerEm > 0 && width && (info.flags & kCellInfoExists) && info.handle) {
        // Unlike in DrawCellContent, no width is passed, since the width is what is being asked
        // for.
        CellDisplayRequest request{};
        request.value = &info.handle->value;
        request.formatCode = info.numberFormatCode;
        request.flags = DocumentUses1904Dates(metrics.document) ? 1 : 0;
        request.locale = locale ? locale : strings;
        if (CellFormatForDisplay(&request) == kQelOk && request.text) {
            uint32_t length = 0;
            while (request.text[length]) ++length;
            const int64_t units = FontClassTextWidth(cls, request.text, length);
            // Here the units are rounded up, and four pixels at full zoom and an eighth of the
            // letter size are added. 7200 units of 2000 per em at 200 twips, 96 dots per inch and
            // 100 percent give 48 + 4 + 2 = 54.
            const int64_t P = size * dpiY * zoom / 100 / 1440;
            *width = uint32_t((((units + 71) / 72) * size / 20 * dpiX / fm.unitsPerEm + 4) * zoom / 100 + (P + 7) / 8);
        }
        EngineFree(request.text);
    }
    CellInfoRelease(&info);
}
