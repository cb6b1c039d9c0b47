// Doubles of the platform library's canvas, font manager and class factory for the layout's tests: every
// character is 6 pixels wide (unless a test sets its own width), every font has ascent 8 and descent 2,
// and the canvas writes down what it draws and how often it was asked to measure.
#pragma once

#include "foundation/text/VString.h"
#include "platformlib/canvas/ICanvas.h"
#include "platformlib/factory/IQelClassFactory.h"
#include "platformlib/fonts/IQelFont.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

// One drawing call as the canvas saw it.
struct FixedCanvasCall {
    std::string op; // "FillRect", "FrameRect", "DrawLine", "Text", "Copy", "Graphic"
    // The meaning of the geometry depends on op. A copy keeps its source rectangle in rect and its
    // destination in point; a line keeps its ends in point and point2; text uses point alone.
    CanvasRect rect{};
    CanvasPoint point{};
    CanvasPoint point2{};
    CanvasColor color{};
    std::u16string text;
    int32_t fontSize = 0;
    // The clip in force at the time of the call. The recorded rectangles are not cut to it, so a
    // test that cares about visibility must intersect the two itself.
    CanvasRect clip{};
    const void* source = nullptr; // the source canvas of a copy
};

// Drawing calls run in two independent steps: they paint into pixels when rasterize is set, then
// build a record with Call and hand it to Record. Setters only change the state that the next Call
// copies. Tests read the outcome from calls, through Ops, or from pixels, through PixelAt.
class FixedMetricCanvas final : public ICanvas {
public:
    static constexpr int32_t kCharWidth = 6, kAscent = 8, kDescent = 2;

    int32_t kind = 0;
    CanvasRect bounds{0, 0, 240, 320};
    CanvasRect clip{0, 0, 240, 320};
    CanvasColor fore{};
    uint32_t align = 0;
    // SelectFontInPoints stores its size unchanged and SelectFont divides by 20, so records made
    // after either one can be compared.
    int32_t fontSize = 0; // points, as last selected
    std::u16string face;
    std::vector<FixedCanvasCall> calls;
    std::map<WCHAR, int32_t>* widths = nullptr; // shared width overrides, owned by the factory
    std::map<WCHAR, int32_t>* fineWidths = nullptr; // shared advances in 1/64 pixel, owned by the factory
    uint64_t* widthCalls = nullptr;             // shared counter, owned by the factory
    // Counts references for tests to look at; reaching 0 frees nothing, because the factory's
    // unique_ptr owns the object.
    int refs = 1;
    QelError failDrawing = kQelOk; // answered by every drawing call when set
    // A raster of packed colours, painted only when set: fills, lines, copies, and text (each character a
    // pattern of its code over its 6 x 10 cell from the drawing point), all within the clip.
    bool rasterize = false;
    // Row after row, bounds.width pixels each, as 0xRRGGBB. It stays empty until the first
    // painting, which sizes it from bounds, so the indexing relies on bounds keeping that size
    // afterwards.
    std::vector<uint32_t> pixels;

    // Outside the canvas, and before anything was painted, the answer is white, the same value a
    // new raster is filled with. A test therefore can't tell an unpainted canvas from a white one
    // here.
    uint32_t PixelAt(int32_t x, int32_t y) const {
        if (x < 0 || y < 0 || x >= bounds.width || y >= bounds.height || pixels.empty()) return 0xFFFFFF;
        return pixels[size_t(y) * size_t(bounds.width) + size_t(x)];
    }

    // Returns copies in drawing order, so the result stays valid when further drawing makes calls
    // grow.
    std::vector<FixedCanvasCall> Ops(const std::string& op) const {
        std::vector<FixedCanvasCall> out;
        for (const auto& c : calls)
            if (c.op == op) out.push_back(c);
        return out;
    }

    QelError Init(int32_t k, const CanvasRect* b, IQelFontManager*, HWND) override {
        kind = k;
        bounds = *b;
        // Painting coordinates start at the canvas's own corner, so the clip drops the position:
        // bounds {10, 20, 100, 50} give the clip {0, 0, 100, 50}.
        clip = CanvasRect{0, 0, b->width, b->height};
        return kQelOk;
    }
    QelError SetDeviceContext(HDC, uint32_t) override { return kQelOk; }
    QelError DetachDeviceContext() override { return kQelOk; }
    // There is no device context behind this canvas; the error tells the caller so, and dc is left
    // unwritten.
    QelError AcquireDC(HDC* dc) override { return generalErrNotImplemented; }
    QelError ReleaseDC() override { return kQelOk; }
    HBITMAP GetBitmapHandle() override { return nullptr; }
    uint32_t AddRef() override { return uint32_t(++refs); }
    uint32_t Release() override { return uint32_t(--refs); }
    QelError NotImplemented(const void*) override { return generalErrNotImplemented; }
    QelError NotImplemented2(const void*) override { return generalErrNotImplemented; }
    // Nothing is stacked: colour, clip, alignment and font keep their current values across
    // PopState, and later records show those values.
    QelError PushState() override { return kQelOk; }
    QelError PopState() override { return kQelOk; }
    QelError GetCanvasKind(int32_t* k) override { *k = kind; return kQelOk; }
    QelError GetBounds(CanvasRect* b) override { *b = bounds; return kQelOk; }
    QelError SetBounds(const CanvasRect* b) override { bounds = *b; return kQelOk; }
    QelError GetStateTag(uint16_t* t) override { *t = 0; return kQelOk; }
    QelError SetUserValue(uint16_t) override { return kQelOk; }
    QelError GetUserValue(uint16_t* v) override { *v = 0; return kQelOk; }
    QelError SetScale(int32_t, int32_t) override { return kQelOk; }
    QelError GetScale(int32_t* n, int32_t* d) override { *n = *d = 1; return kQelOk; }
    // The clip is kept exactly as given, even where it reaches beyond the canvas, so GetClipRect
    // returns the same rectangle. Visible and Paint limit it to the canvas when painting.
    QelError SetClipRect(const CanvasRect* c) override { clip = *c; return kQelOk; }
    QelError GetClipRect(CanvasRect* c) override { *c = clip; return kQelOk; }
    QelError SetForeColor(const CanvasColor* c) override { fore = *c; return kQelOk; }
    QelError GetForeColor(CanvasColor* c) override { *c = fore; return kQelOk; }
    QelError SetBackColor(const CanvasColor*) override { return kQelOk; }
    QelError GetBackColor(CanvasColor* c) override { *c = CanvasColor{}; return kQelOk; }
    QelError ReleaseFont() override { return kQelOk; }
    QelError SetCharacterSpacing(float) override { return kQelOk; }
    QelError SetWordSpacing(float) override { return kQelOk; }
    QelError GetPixel(int32_t, int32_t, CanvasColor*) override { return generalErrNotImplemented; }
    QelError GetPixelAt(const CanvasPoint*, CanvasColor*) override { return generalErrNotImplemented; }
    QelError SetPixel(int32_t, int32_t) override { return kQelOk; }
    QelError SetPixelAt(const CanvasPoint*) override { return kQelOk; }
    QelError DrawLineCoords(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override {
        const CanvasPoint a{x1, y1}, b{x2, y2};
        return DrawLine(&a, &b);
    }
    QelError DrawLine(const CanvasPoint* a, const CanvasPoint* b) override {
        if (rasterize && !failDrawing) {
            // One step per pixel along the longer axis, both ends included. From (0, 0) to (4, 2)
            // there are 4 steps and y runs 0, 0, 1, 1, 2. Equal ends give 0 steps, and the test of
            // steps below then avoids a division by zero and paints one pixel.
            const int32_t steps = std::max(std::abs(b->x - a->x), std::abs(b->y - a->y));
            for (int32_t k = 0; k <= steps; ++k)
                Paint(a->x + (steps ? (b->x - a->x) * k / steps : 0), a->y + (steps ? (b->y - a->y) * k / steps : 0),
                      Packed(fore));
        }
        FixedCanvasCall c = Call("DrawLine");
        c.point = *a;
        c.point2 = *b;
        return Record(c);
    }
    // Leaves a record only; the raster is not touched even when rasterize is set.
    QelError FrameRect(const CanvasRect* r, uint32_t) override {
        FixedCanvasCall c = Call("FrameRect");
        c.rect = *r;
        return Record(c);
    }
    QelError FillRect(const CanvasRect* r, uint32_t) override {
        int32_t x0, y0, x1, y1;
        // The order of the conditions matters: Visible comes last and sets the four edges, which
        // are read only when it returned true. The record below still gets the whole rectangle,
        // not the visible part.
        if (rasterize && !failDrawing && Visible(r->x, r->y, r->width, r->height, &x0, &y0, &x1, &y1)) {
            const uint32_t v = Packed(fore);
            for (int32_t y = y0; y < y1; ++y) FillRun(Row(y) + x0, size_t(x1 - x0), v);
        }
        FixedCanvasCall c = Call("FillRect");
        c.rect = *r;
        return Record(c);
    }
    QelError CopyFromCanvas(ICanvas* source, const CanvasRect* r, const CanvasPoint* p) override {
        int32_t x0, y0, x1, y1;
        if (rasterize && !failDrawing && Visible(p->x, p->y, r->width, r->height, &x0, &y0, &x1, &y1)) {
            // Read the whole visible block before writing: a canvas may copy onto itself.
            const auto* from = static_cast<const FixedMetricCanvas*>(source);
            // The cast is unchecked, so a canvas that paints copies must be given a
            // FixedMetricCanvas as its source.
            const size_t w = size_t(x1 - x0);
            std::vector<uint32_t> block(w * size_t(y1 - y0));
            uint32_t* out = block.data();
            // What the clip cuts from the destination is skipped in the source too: with p->x = -3
            // and r->x = 10, x0 is 0 and reading starts at column 13. Places outside the source
            // come back white and are painted as white.
            for (int32_t y = y0; y < y1; ++y, out += w)
                from->ReadRow(r->x + (x0 - p->x), r->y + (y - p->y), x1 - x0, out);
            const uint32_t* in = block.data();
            for (int32_t y = y0; y < y1; ++y, in += w) std::memcpy(Row(y) + x0, in, w * sizeof *in);
        }
        FixedCanvasCall c = Call("Copy");
        c.rect = *r;
        c.point = *p;
        c.source = source;
        return Record(c);
    }
    // The calls that answer kQelOk without going through Call and Record, like this one, leave
    // neither a record nor a pixel, and failDrawing does not reach them. To test one of them,
    // build a record as FillRect does.
    QelError DrawPolyline(uint32_t, const CanvasPoint*) override { return kQelOk; }
    QelError FramePolygon(uint32_t, const CanvasPoint*) override { return kQelOk; }
    QelError FillPolygon(uint32_t, const CanvasPoint*) override { return kQelOk; }
    QelError DrawBezier(const CanvasPoint*, const CanvasPoint*, const CanvasPoint*, const CanvasPoint*) override {
        return kQelOk;
    }
    QelError FillGradient(GradientFillRequest*, uint32_t) override { return kQelOk; }
    QelError ReadPixels(int32_t, int32_t, int32_t*, CanvasColor*) override { return generalErrNotImplemented; }
    QelError WritePixels(int32_t, int32_t, int32_t, const CanvasColor*) override { return kQelOk; }
    QelError DrawTextRange(VString* text, uint32_t first, uint32_t count, const CanvasPoint* p) override {
        FixedCanvasCall c = Call("Text");
        // Converts the caller's own string in place, as the interface promises. From here on first
        // and count are UTF-16 units, and the byte length is halved to match.
        if (QelError e = text->ConvertTo(kVStringUtf16LE)) return e;
        // The sum is taken in 64 bits: first = 0xFFFFFFFF with count = 1 would wrap to 0 in 32
        // bits and pass the check. A refused range is neither painted nor recorded.
        if (uint64_t(first) + count > text->GetByteLength() / 2) return generalErrIndexOutOfRange;
        const WCHAR* units = text->GetWideText();
        if (count) c.text.assign(units + first, units + first + count);
        c.point = *p;
        if (rasterize && !failDrawing) {
            // The point is used as the top left of the first cell, whatever alignment is set.
            int32_t x0 = p->x;
            for (uint32_t k = 0; k < count; ++k) {
                const WCHAR ch = units[first + k];
                // Asking GetCharWidth makes the painted cells follow the width overrides. It also
                // adds to widthCalls, so a test that counts measurements sees one more per painted
                // character when rasterize is on.
                int32_t w = kCharWidth;
                (void)GetCharWidth(ch, &w);
                // Each cell pixel shows one of the low 16 bits of the product, and a 6 x 10 cell
                // shows all 16. The multiplier is odd, so two different character codes always
                // differ in those bits and thus in their patterns. Pixels whose bit is 0 keep what
                // was there before.
                for (int32_t dy = 0; dy < kAscent + kDescent; ++dy)
                    for (int32_t dx = 0; dx < w; ++dx)
                        if ((uint32_t(ch) * 2654435761u >> ((dx * 3 + dy) & 15)) & 1) Paint(x0 + dx, p->y + dy, Packed(fore));
                x0 += w;
            }
        }
        return Record(c);
    }
    QelError SetTextAlign(uint32_t a) override { align = a; return kQelOk; }
    QelError GetTextAlign(uint32_t* a) override { *a = align; return kQelOk; }
    QelError FitTextInWidth(VString*, uint32_t, uint32_t, uint32_t*) override { return generalErrNotImplemented; }
    QelError MeasureTextRange(VString*, uint32_t, uint32_t, uint32_t*) override { return generalErrNotImplemented; }
    QelError DrawCharAt(WCHAR, const CanvasPoint*) override { return kQelOk; }
    // Every measuring path of this class ends here, so widthCalls counts them all in one place.
    // The override map is looked up on each call, so a width that a test changes later applies at
    // once to existing canvases.
    QelError GetCharWidth(WCHAR ch, int32_t* w) override {
        if (widthCalls) ++*widthCalls;
        *w = kCharWidth;
        if (widths) {
            auto it = widths->find(ch);
            if (it != widths->end()) *w = it->second;
        }
        return kQelOk;
    }
    // The whole width as GetCharWidth answers it (one measuring call); the fine one from the overrides.
    QelError GetCharWidthFine(WCHAR ch, int32_t* whole, int32_t* fine) override {
        // With no override a 6 pixel character answers 384, and one whose whole width is
        // overridden to 7 answers 448. A fine override changes only the fine value, which lets a
        // test set the two apart.
        if (QelError e = GetCharWidth(ch, whole)) return e;
        *fine = *whole * 64;
        if (fineWidths) {
            auto it = fineWidths->find(ch);
            if (it != fineWidths->end()) *fine = it->second;
        }
        return kQelOk;
    }
    QelError DrawGraphic(GraphicDrawRequest*) override {
        FixedCanvasCall c = Call("Graphic");
        return Record(c);
    }
    QelError GetGraphicInfo(int32_t, IQelStream*, uint32_t*, uint32_t*, uint32_t*) override {
        return generalErrNotImplemented;
    }
    QelError SetFillStyle(const uint16_t*, const uint16_t*) override { return kQelOk; }
    // The style getters answer fixed values whatever was set: a solid fill with pattern 0 here,
    // and a solid line of width 1 below.
    QelError GetFillStyle(uint16_t* s, uint16_t* p) override { *s = 1, *p = 0; return kQelOk; }
    QelError SetLineStyle(const uint16_t*, int32_t, int32_t) override { return kQelOk; }
    QelError GetLineStyle(uint16_t* s, int32_t* w, int32_t* e) override { *s = 1, *w = 1, *e = 0; return kQelOk; }
    QelError FrameEllipse(const CanvasRect*) override { return kQelOk; }
    QelError DrawArc(const CanvasRect*, double, double) override { return kQelOk; }
    QelError DrawArcToPoints(const CanvasRect*, const CanvasPoint*, const CanvasPoint*) override { return kQelOk; }
    QelError FramePie(const CanvasRect*, double, double) override { return kQelOk; }
    QelError FramePieToPoints(const CanvasRect*, const CanvasPoint*, const CanvasPoint*) override { return kQelOk; }
    QelError FrameChordToPoints(const CanvasRect*, const CanvasPoint*, const CanvasPoint*) override { return kQelOk; }
    QelError FillEllipse(const CanvasRect*) override { return kQelOk; }
    QelError FillPie(const CanvasRect*, double, double) override { return kQelOk; }
    QelError FillPieToPoints(const CanvasRect*, const CanvasPoint*, const CanvasPoint*) override { return kQelOk; }
    QelError FillChordToPoints(const CanvasRect*, const CanvasPoint*, const CanvasPoint*) override { return kQelOk; }
    QelError SelectFontInPoints(const FontDescription* f, uint8_t* exact) override {
        // For this call the field holds points in spite of its name, so it is stored undivided.
        fontSize = f->sizeInTwips;
        face.clear();
        if (f->face) {
            // The conversion works on a copy, so the face string in the caller's request keeps its
            // encoding. If any step fails, the face stays empty and the selection still succeeds.
            VString copy;
            if (copy.Assign(f->face) == kQelOk && copy.ConvertTo(kVStringUtf16LE) == kQelOk && copy.GetWideText())
                face.assign(copy.GetWideText(), copy.GetWideText() + copy.GetByteLength() / 2);
        }
        if (exact) *exact = 1;
        return kQelOk;
    }
    QelError SelectFont(const FontDescription* f, uint8_t* exact) override {
        // Twentieths of a point become whole points and the rest is dropped: 240 gives 12, and so
        // does 250. The recorded face stays as SelectFontInPoints last left it.
        fontSize = f->sizeInTwips / 20;
        if (exact) *exact = 1;
        return kQelOk;
    }
    QelError GetFontInPoints(FontDescription* f, int16_t* a, int16_t* d, int16_t* h, uint8_t* av) override {
        return GetFont(f, a, d, h, av);
    }
    // Answers 8, 2 and 10 for whatever font is selected. Each output pointer may be null, and the
    // font description is not filled in.
    QelError GetFont(FontDescription*, int16_t* a, int16_t* d, int16_t* h, uint8_t* av) override {
        if (a) *a = kAscent;
        if (d) *d = kDescent;
        if (h) *h = kAscent + kDescent;
        if (av) *av = 1;
        return kQelOk;
    }
    QelError DrawCachedGlyph(WCHAR, const CanvasPoint*, int32_t* adv) override { *adv = kCharWidth; return kQelOk; }
    QelError GetCachedGlyphWidth(WCHAR c, int32_t* adv) override { return GetCharWidth(c, adv); }
    QelError SelectFontByIndex(uint32_t, uint32_t, uint8_t, uint8_t) override { return kQelOk; }
    QelError DrawCharUncached(WCHAR, const CanvasPoint*) override { return kQelOk; }
    QelError GetCharWidthUncached(WCHAR c, int32_t* w) override { return GetCharWidth(c, w); }
    QelError SetGlyphCacheEnabled(uint8_t) override { return kQelOk; }
    // Empty because the factory's unique_ptr destroys the canvas; freeing it here as well would
    // destroy it twice.
    void DeletingDestructor(uint32_t) override {}
    QelError FillPolygonRule(uint32_t, const CanvasPoint*, uint8_t) override { return kQelOk; }

private:
    // Red goes in the high byte, unlike the platform's colour value, and the reserved byte is
    // dropped: red 200, green 30, blue 60 become 0xC81E3C.
    static uint32_t Packed(const CanvasColor& c) { return uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue; }
    // The part of a rectangle that painting may touch, inside both the canvas and the clip, as
    // [x0, x1) x [y0, y1); false when nothing of it is. Fills and copies work a row at a time on it:
    // the tests' code is built without optimisation, and a call per pixel made some of them slow.
    bool Visible(int32_t x, int32_t y, int32_t w, int32_t h, int32_t* x0, int32_t* y0, int32_t* x1,
                 int32_t* y1) const {
        *x0 = std::max({x, int32_t(0), clip.x});
        *y0 = std::max({y, int32_t(0), clip.y});
        *x1 = int32_t(std::min({int64_t(x) + w, int64_t(bounds.width), int64_t(clip.x) + clip.width}));
        *y1 = int32_t(std::min({int64_t(y) + h, int64_t(bounds.height), int64_t(clip.y) + clip.height}));
        // The right and bottom edges are summed in 64 bits so that a huge width can't overflow. On
        // a 240 wide canvas with a full clip, x = -5 and w = 20 give x0 = 0 and x1 = 15. Empty and
        // negative sizes end as false.
        return *x0 < *x1 && *y0 < *y1;
    }
    // Creates the raster on first use. y is not checked, so callers must pass a row that Visible
    // allowed.
    uint32_t* Row(int32_t y) {
        if (pixels.empty()) pixels.assign(size_t(bounds.width) * size_t(bounds.height), 0xFFFFFF);
        return pixels.data() + size_t(y) * size_t(bounds.width);
    }
    // n pixels of row y from x, as PixelAt answers each (white outside the canvas).
    void ReadRow(int32_t x, int32_t y, int32_t n, uint32_t* out) const {
        // White goes in first and the part inside the canvas is copied over it, so each early way
        // out leaves a complete row.
        FillRun(out, size_t(n), 0xFFFFFFu);
        if (y < 0 || y >= bounds.height || pixels.empty()) return;
        // With x = -2 and n = 5, from is 0 and to is 3: three pixels are copied to out + 2, and
        // the first two stay white.
        const int64_t from = std::max<int64_t>(x, 0), to = std::min<int64_t>(int64_t(x) + n, bounds.width);
        if (from < to)
            std::memcpy(out + (from - x), pixels.data() + size_t(y) * size_t(bounds.width) + size_t(from),
                        size_t(to - from) * sizeof *out);
    }
    // n copies of v, by doubling copies (a loop per pixel is slow in the tests' unoptimised code).
    static void FillRun(uint32_t* p, size_t n, uint32_t v) {
        if (n == 0) return;
        p[0] = v;
        // For n = 6 the copies are 1, 2 and 2 pixels long. A copy is never longer than the part
        // already filled, so source and target don't overlap, as memcpy requires.
        for (size_t done = 1; done < n; done *= 2) std::memcpy(p + done, p, std::min(done, n - done) * sizeof *p);
    }
    // The checked way to set one pixel, for lines and text, which may run off the canvas at any
    // point. Pixels outside the canvas or the clip are dropped silently.
    void Paint(int32_t x, int32_t y, uint32_t v) {
        if (x < 0 || y < 0 || x >= bounds.width || y >= bounds.height) return;
        if (x < clip.x || y < clip.y || x >= clip.x + clip.width || y >= clip.y + clip.height) return;
        if (pixels.empty()) pixels.assign(size_t(bounds.width) * size_t(bounds.height), 0xFFFFFF);
        pixels[size_t(y) * size_t(bounds.width) + size_t(x)] = v;
    }
    // Copies the state of this moment, so a later change of colour, font or clip does not alter
    // records already made.
    FixedCanvasCall Call(const char* op) const {
        FixedCanvasCall c;
        c.op = op;
        c.color = fore;
        c.fontSize = fontSize;
        c.clip = clip;
        return c;
    }
    QelError Record(const FixedCanvasCall& c) {
        // A failing call leaves no record, and the callers test failDrawing before they paint, so
        // it leaves no pixels either.
        if (failDrawing) return failDrawing;
        calls.push_back(c);
        return kQelOk;
    }
};

// Faces the font manager reports as missing make FindFont fail (the symbol substitution test).
class FixedFontManager final : public IQelFontManager {
public:
    // Faces are compared as exact UTF-16 strings, so case and spaces count.
    std::set<std::u16string> missingFaces;
    int refs = 1;

    QelError Init(HWND, uint32_t) override { return kQelOk; }
    QelError ClearFontCache() override { return kQelOk; }
    uint32_t AddRef() override { return uint32_t(++refs); }
    uint32_t Release() override { return uint32_t(--refs); }
    QelError GetFontCount(uint32_t* n) override { *n = 1; return kQelOk; }
    // A missing face is reported through the outputs, kNoFont and exact 0, while the return value
    // is still kQelOk. Any other face is font 1 and exact. A request without a face is looked up
    // as the empty string.
    QelError FindFont(const FontDescription* request, uint32_t* font, uint8_t* exact) override {
        std::u16string face;
        if (request->face) {
            VString copy;
            if (copy.Assign(request->face) == kQelOk && copy.ConvertTo(kVStringUtf16LE) == kQelOk && copy.GetWideText())
                face.assign(copy.GetWideText(), copy.GetWideText() + copy.GetByteLength() / 2);
        }
        *font = missingFaces.count(face) ? kNoFont : 1;
        if (exact) *exact = *font != kNoFont;
        return kQelOk;
    }
    QelError QueryNotImplemented(uint32_t, uint32_t*) override { return generalErrNotImplemented; }
    QelError CreateFont(uint32_t, IQelFont**) override { return generalErrNotImplemented; }
    int32_t GetScriptForChar(uint32_t code) override {
        // This test must come before the 0xFF00 to 0xFFEF one, which contains its second range:
        // 0xFF71 answers Japanese here, while 0xFF01 falls through to Simplified Chinese.
        if ((code >= 0x3040 && code <= 0x30FF) || (code >= 0xFF61 && code <= 0xFF9F)) return kScriptJapanese;
        if (code >= 0x4E00 && code <= 0x9FBF) return kScriptSimplifiedChinese;
        if (code >= 0x3000 && code <= 0x303F) return kScriptSimplifiedChinese;
        if (code >= 0xFF00 && code <= 0xFFEF) return kScriptSimplifiedChinese;
        return kScriptLatin;
    }
    void DeletingDestructor(uint32_t) override {}
};

// Hands out FixedMetricCanvas objects and keeps them all, so a test can read any canvas it made.
class FixedCanvasFactory final : public IQelClassFactory {
public:
    // Owns the canvases for the factory's whole life, so a pointer handed out stays good after its
    // user has released it, and a test can still read its calls.
    std::vector<std::unique_ptr<FixedMetricCanvas>> canvases;
    FixedFontManager fonts;
    // Canvases hold the addresses of both maps and of the counter, so the factory must stay where
    // it is once it has made one. An entry applies to all its canvases, and widthCalls adds up the
    // measuring of all of them.
    std::map<WCHAR, int32_t> widths;
    std::map<WCHAR, int32_t> fineWidths;
    uint64_t widthCalls = 0;
    HWND mainWindow = nullptr;
    QelError failCanvas = kQelOk; // answered (without a canvas) by CreateCanvasWithFonts when set

    QelError CreateInstance(uint32_t classId, void** objectOut) override {
        *objectOut = nullptr;
        if (classId != kQelClassFontManager) return generalErrUnknownProc;
        // Takes a reference for the caller. The pointer is cast to the interface before it becomes
        // void*, so the caller must cast it back to IQelFontManager* and no other type.
        fonts.AddRef();
        *objectOut = static_cast<IQelFontManager*>(&fonts);
        return kQelOk;
    }
    QelError CreateCanvasWithFonts(ICanvas** canvasOut, int32_t kind, const CanvasRect* bounds) override {
        *canvasOut = nullptr;
        // The output is already null at this point, so a test of the failing path sees both the
        // error and no canvas, and nothing is added to canvases.
        if (failCanvas) return failCanvas;
        auto canvas = std::make_unique<FixedMetricCanvas>();
        canvas->widths = &widths;
        canvas->fineWidths = &fineWidths;
        canvas->widthCalls = &widthCalls;
        (void)canvas->Init(kind, bounds, &fonts, mainWindow);
        *canvasOut = canvas.get();
        // Moving the unique_ptr does not move the canvas itself, so the pointer already given out
        // stays valid, also when the vector grows.
        canvases.push_back(std::move(canvas));
        return kQelOk;
    }
    uint32_t GetVersion() override { return kQelClassFactoryVersion; }
    QelError SetMainWindow(HWND window) override {
        mainWindow = window;
        return kQelOk;
    }
    void SetResolution(int32_t) override {}
};

#pragma GCC diagnostic pop
