// A canvas for the chart tests that draws through a real canvas of the platform library and records
// the calls the chart drawing makes, for what the pixels do not show (the order of the passes, the
// angles handed to the arcs, the text runs), with a switch that makes font selection fail.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/text/VString.h"
#include "platformlib/canvas/ICanvas.h"
#include "platformlib/fonts/IQelFont.h"

// Stands in for a real canvas in chart tests: a recorded drawing call first appends a
// ChartCanvasCall to calls, then goes with the same arguments to inner, whose result comes back.
// The remaining calls are passed on without a trace, so the drawing still behaves and paints as
// usual. Tests read the list directly or through Count and Find, and set failFonts or fontHeight
// before drawing to change what the font calls report. The recorder is reference counted like the
// canvas it wraps and holds one reference to that canvas until it is destroyed.
struct ChartCanvasCall {
    // The name of the recorded method, such as "FillRect". Count and Find compare it as exact
    // text, so a misspelt name simply finds nothing.
    std::string op;
    // Whole-number arguments in a fixed order for each op: a rectangle is x, y, width, height, and
    // a polygon is its point count followed by x, y pairs.
    std::vector<int64_t> ints;
    // Filled by DrawArc, FramePie and FillPie with the start angle and then the end angle; empty
    // for the other ops.
    std::vector<double> reals;
    std::u16string text;
};

// Every override has to pass its call on or answer it here, because the chart drawing uses the
// results of the inner canvas, for instance text widths and font heights, to place what it draws
// next.
class ChartRecordingCanvas final : public ICanvas {
public:
    // Takes over the caller's reference to inner.
    explicit ChartRecordingCanvas(ICanvas* canvas) : inner(canvas) {}
    // Gives back the reference taken over in the constructor. A null inner is tolerated here, but
    // the forwarding methods use inner unchecked, so a canvas that is drawn on needs a real one.
    ~ChartRecordingCanvas() {
        if (inner)
            inner->Release();
    }
    // A copy would hold the same inner without a reference of its own, and the two destructors
    // would release it twice.
    ChartRecordingCanvas(const ChartRecordingCanvas&) = delete;
    ChartRecordingCanvas& operator=(const ChartRecordingCanvas&) = delete;

    // Calls in the order they were made. Nothing in this class empties the list, so a test that
    // draws twice sees both drawings unless it clears the list in between.
    std::vector<ChartCanvasCall> calls;
    // Acts on SelectFontInPoints alone; SelectFont and SelectFontByIndex still go through.
    bool failFonts = false;
    int16_t fontHeight = -1; // >= 0: the height the current font reports
    // Owned through one reference. What a test calls on it directly bypasses the record.
    ICanvas* inner;

    // Counts exact matches of op over the whole list, including calls that the inner canvas then
    // refused.
    size_t Count(const std::string& op) const {
        size_t n = 0;
        for (const ChartCanvasCall& c : calls)
            n += c.op == op;
        return n;
    }
    // The index of the first call of op at or after from, or calls.size().
    size_t Find(const std::string& op, size_t from = 0) const {
        // A start at or past the end skips the loop and gives calls.size(), so a test can go from
        // one match to the next with Find(op, previous + 1) without checking the bound first.
        for (size_t i = from; i < calls.size(); ++i)
            if (calls[i].op == op)
                return i;
        return calls.size();
    }

    // The count is a plain integer and not atomic, so references may be taken and dropped on one
    // thread at a time.
    uint32_t AddRef() override { return ++references; }
    uint32_t Release() override {
        // The new count is kept in a local because the member is gone once the object has deleted
        // itself, and the return value is still needed then.
        const uint32_t left = --references;
        if (left == 0)
            delete this;
        return left;
    }
    // Bit 0 of flags deletes the object whatever its reference count says; with the bit clear
    // nothing happens.
    void DeletingDestructor(uint32_t flags) override {
        if (flags & 1)
            delete this;
    }

    QelError Init(int32_t kind, const CanvasRect* bounds, IQelFontManager* fontManager,
                  HWND window) override {
        return inner->Init(kind, bounds, fontManager, window);
    }
    QelError SetDeviceContext(HDC dc, uint32_t unused) override {
        return inner->SetDeviceContext(dc, unused);
    }
    QelError DetachDeviceContext() override { return inner->DetachDeviceContext(); }
    QelError AcquireDC(HDC* dcOut) override { return inner->AcquireDC(dcOut); }
    QelError ReleaseDC() override { return inner->ReleaseDC(); }
    HBITMAP GetBitmapHandle() override { return inner->GetBitmapHandle(); }
    QelError NotImplemented(const void* argument) override { return inner->NotImplemented(argument); }
    QelError NotImplemented2(const void* argument) override { return inner->NotImplemented2(argument); }
    QelError PushState() override { return inner->PushState(); }
    QelError PopState() override { return inner->PopState(); }
    QelError GetCanvasKind(int32_t* kindOut) override { return inner->GetCanvasKind(kindOut); }
    QelError GetBounds(CanvasRect* boundsOut) override { return inner->GetBounds(boundsOut); }
    QelError SetBounds(const CanvasRect* bounds) override { return inner->SetBounds(bounds); }
    QelError GetStateTag(uint16_t* tagOut) override { return inner->GetStateTag(tagOut); }
    QelError SetUserValue(uint16_t value) override { return inner->SetUserValue(value); }
    QelError GetUserValue(uint16_t* valueOut) override { return inner->GetUserValue(valueOut); }
    QelError SetScale(int32_t numerator, int32_t denominator) override {
        return inner->SetScale(numerator, denominator);
    }
    QelError GetScale(int32_t* numeratorOut, int32_t* denominatorOut) override {
        return inner->GetScale(numeratorOut, denominatorOut);
    }
    QelError SetClipRect(const CanvasRect* clip) override {
        // The rectangle is read before the call goes on, so clip must not be null here. The same
        // holds for the other recorded rectangles, points and colours, except for the styles and
        // polygon points that are checked.
        Record("SetClipRect", {clip->x, clip->y, clip->width, clip->height});
        return inner->SetClipRect(clip);
    }
    QelError GetClipRect(CanvasRect* clipOut) override { return inner->GetClipRect(clipOut); }
    QelError SetForeColor(const CanvasColor* color) override {
        // Stored as red, green, blue. Background colours are passed on unrecorded, so a test can't
        // find them in the list.
        Record("SetForeColor", {color->red, color->green, color->blue});
        return inner->SetForeColor(color);
    }
    QelError GetForeColor(CanvasColor* colorOut) override { return inner->GetForeColor(colorOut); }
    QelError SetBackColor(const CanvasColor* color) override { return inner->SetBackColor(color); }
    QelError GetBackColor(CanvasColor* colorOut) override { return inner->GetBackColor(colorOut); }
    QelError ReleaseFont() override { return inner->ReleaseFont(); }
    QelError SetCharacterSpacing(float spacing) override { return inner->SetCharacterSpacing(spacing); }
    QelError SetWordSpacing(float spacing) override { return inner->SetWordSpacing(spacing); }
    QelError GetPixel(int32_t x, int32_t y, CanvasColor* colorOut) override {
        return inner->GetPixel(x, y, colorOut);
    }
    QelError GetPixelAt(const CanvasPoint* point, CanvasColor* colorOut) override {
        return inner->GetPixelAt(point, colorOut);
    }
    QelError SetPixel(int32_t x, int32_t y) override { return inner->SetPixel(x, y); }
    QelError SetPixelAt(const CanvasPoint* point) override { return inner->SetPixelAt(point); }
    // Not recorded: a test that counts "DrawLine" sees the lines given as two points, not those
    // given as four coordinates.
    QelError DrawLineCoords(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override {
        return inner->DrawLineCoords(x1, y1, x2, y2);
    }
    QelError DrawLine(const CanvasPoint* start, const CanvasPoint* end) override {
        Record("DrawLine", {start->x, start->y, end->x, end->y});
        return inner->DrawLine(start, end);
    }
    QelError FrameRect(const CanvasRect* rect, uint32_t variant) override {
        // The variant goes to the inner canvas but not into the record, so two frames that differ
        // in it alone look the same in the list.
        Record("FrameRect", {rect->x, rect->y, rect->width, rect->height});
        return inner->FrameRect(rect, variant);
    }
    QelError FillRect(const CanvasRect* rect, uint32_t variant) override {
        Record("FillRect", {rect->x, rect->y, rect->width, rect->height});
        return inner->FillRect(rect, variant);
    }
    QelError CopyFromCanvas(ICanvas* source, const CanvasRect* sourceRect,
                            const CanvasPoint* destination) override {
        // Six numbers: the source rectangle first, then the destination point. Which canvas was
        // the source is not kept.
        Record("CopyFromCanvas", {sourceRect->x, sourceRect->y, sourceRect->width, sourceRect->height,
                                  destination->x, destination->y});
        return inner->CopyFromCanvas(source, sourceRect, destination);
    }
    // Open polylines leave no record, unlike the framed and filled polygons below.
    QelError DrawPolyline(uint32_t count, const CanvasPoint* points) override {
        return inner->DrawPolyline(count, points);
    }
    QelError FramePolygon(uint32_t count, const CanvasPoint* points) override {
        RecordPoints("FramePolygon", count, points);
        return inner->FramePolygon(count, points);
    }
    QelError FillPolygon(uint32_t count, const CanvasPoint* points) override {
        RecordPoints("FillPolygon", count, points);
        return inner->FillPolygon(count, points);
    }
    QelError DrawBezier(const CanvasPoint* start, const CanvasPoint* control1, const CanvasPoint* control2,
                        const CanvasPoint* end) override {
        return inner->DrawBezier(start, control1, control2, end);
    }
    QelError FillGradient(GradientFillRequest* request, uint32_t unused) override {
        return inner->FillGradient(request, unused);
    }
    QelError ReadPixels(int32_t row, int32_t column, int32_t* countInOut, CanvasColor* pixels) override {
        return inner->ReadPixels(row, column, countInOut, pixels);
    }
    QelError WritePixels(int32_t row, int32_t column, int32_t count, const CanvasColor* pixels) override {
        return inner->WritePixels(row, column, count, pixels);
    }
    QelError DrawTextRange(VString* text, uint32_t first, uint32_t count, const CanvasPoint* point) override {
        RecordText("DrawTextRange", text, first, count, point);
        return inner->DrawTextRange(text, first, count, point);
    }
    QelError SetTextAlign(uint32_t align) override { return inner->SetTextAlign(align); }
    QelError GetTextAlign(uint32_t* alignOut) override { return inner->GetTextAlign(alignOut); }
    QelError FitTextInWidth(VString* text, uint32_t first, uint32_t width, uint32_t* countOut) override {
        return inner->FitTextInWidth(text, first, width, countOut);
    }
    QelError MeasureTextRange(VString* text, uint32_t first, uint32_t count, uint32_t* widthOut) override {
        return inner->MeasureTextRange(text, first, count, widthOut);
    }
    QelError DrawCharAt(WCHAR c, const CanvasPoint* point) override {
        // The character is stored as its code in ints, ahead of the point, and text stays empty. A
        // search through the text runs therefore misses characters drawn singly.
        Record("DrawCharAt", {c, point->x, point->y});
        return inner->DrawCharAt(c, point);
    }
    QelError GetCharWidth(WCHAR c, int32_t* widthOut) override { return inner->GetCharWidth(c, widthOut); }
    QelError DrawGraphic(GraphicDrawRequest* request) override { return inner->DrawGraphic(request); }
    QelError GetGraphicInfo(int32_t kind, IQelStream* stream, uint32_t* widthOut, uint32_t* heightOut,
                            uint32_t* depthOut) override {
        return inner->GetGraphicInfo(kind, stream, widthOut, heightOut, depthOut);
    }
    QelError SetFillStyle(const uint16_t* style, const uint16_t* pattern) override {
        // A null style is recorded as -1, which no 16-bit unsigned style can equal, so "none
        // given" stays apart from style 0. The pattern is not recorded.
        Record("SetFillStyle", {style ? *style : -1});
        return inner->SetFillStyle(style, pattern);
    }
    QelError GetFillStyle(uint16_t* styleOut, uint16_t* patternOut) override {
        return inner->GetFillStyle(styleOut, patternOut);
    }
    QelError SetLineStyle(const uint16_t* style, int32_t width, int32_t extra) override {
        // Uses -1 for a null style as SetFillStyle does, followed by the width and the extra
        // value.
        Record("SetLineStyle", {style ? *style : -1, width, extra});
        return inner->SetLineStyle(style, width, extra);
    }
    QelError GetLineStyle(uint16_t* styleOut, int32_t* widthOut, int32_t* extraOut) override {
        return inner->GetLineStyle(styleOut, widthOut, extraOut);
    }
    QelError FrameEllipse(const CanvasRect* rect) override { return inner->FrameEllipse(rect); }
    QelError DrawArc(const CanvasRect* rect, double start, double end) override {
        // The angles are kept as doubles exactly as handed over, so a test can check them before
        // any rounding to pixels.
        Record("DrawArc", {rect->x, rect->y, rect->width, rect->height}, {start, end});
        return inner->DrawArc(rect, start, end);
    }
    QelError DrawArcToPoints(const CanvasRect* rect, const CanvasPoint* first,
                             const CanvasPoint* second) override {
        return inner->DrawArcToPoints(rect, first, second);
    }
    QelError FramePie(const CanvasRect* rect, double start, double end) override {
        Record("FramePie", {rect->x, rect->y, rect->width, rect->height}, {start, end});
        return inner->FramePie(rect, start, end);
    }
    QelError FramePieToPoints(const CanvasRect* rect, const CanvasPoint* first,
                              const CanvasPoint* second) override {
        return inner->FramePieToPoints(rect, first, second);
    }
    QelError FrameChordToPoints(const CanvasRect* rect, const CanvasPoint* first,
                                const CanvasPoint* second) override {
        return inner->FrameChordToPoints(rect, first, second);
    }
    QelError FillEllipse(const CanvasRect* rect) override {
        Record("FillEllipse", {rect->x, rect->y, rect->width, rect->height});
        return inner->FillEllipse(rect);
    }
    QelError FillPie(const CanvasRect* rect, double start, double end) override {
        Record("FillPie", {rect->x, rect->y, rect->width, rect->height}, {start, end});
        return inner->FillPie(rect, start, end);
    }
    QelError FillPieToPoints(const CanvasRect* rect, const CanvasPoint* first,
                             const CanvasPoint* second) override {
        return inner->FillPieToPoints(rect, first, second);
    }
    QelError FillChordToPoints(const CanvasRect* rect, const CanvasPoint* first,
                               const CanvasPoint* second) override {
        return inner->FillChordToPoints(rect, first, second);
    }
    QelError SelectFontInPoints(const FontDescription* font, uint8_t* exactOut) override {
        // Recorded ahead of the failure switch, so a refused selection still appears in the list
        // and a test can count the attempts.
        Record("SelectFontInPoints", {font->script, font->familyClass, font->sizeInTwips, font->bold});
        // The inner canvas is not asked at all: its current font stays selected and exactOut is
        // left unwritten, so the caller has to rely on the error.
        if (failFonts)
            return generalErrUnknownError;
        return inner->SelectFontInPoints(font, exactOut);
    }
    QelError SelectFont(const FontDescription* font, uint8_t* exactOut) override {
        return inner->SelectFont(font, exactOut);
    }
    QelError GetFontInPoints(FontDescription* fontOut, int16_t* ascentOut, int16_t* descentOut,
                             int16_t* heightOut, uint8_t* availableOut) override {
        // The inner canvas answers first, so the font, ascent, descent and result stay real and
        // just the height is replaced.
        QelError e = inner->GetFontInPoints(fontOut, ascentOut, descentOut, heightOut, availableOut);
        // Zero is a height a test can force, for example to try a font that reports no height; any
        // negative value leaves the real one. A caller may pass null for heightOut, hence the
        // second check.
        if (fontHeight >= 0 && heightOut)
            *heightOut = fontHeight;
        return e;
    }
    QelError GetFont(FontDescription* fontOut, int16_t* ascentOut, int16_t* descentOut, int16_t* heightOut,
                     uint8_t* availableOut) override {
        return inner->GetFont(fontOut, ascentOut, descentOut, heightOut, availableOut);
    }
    QelError DrawCachedGlyph(WCHAR c, const CanvasPoint* point, int32_t* advanceOut) override {
        return inner->DrawCachedGlyph(c, point, advanceOut);
    }
    QelError GetCachedGlyphWidth(WCHAR c, int32_t* advanceOut) override {
        return inner->GetCachedGlyphWidth(c, advanceOut);
    }
    QelError SelectFontByIndex(uint32_t font, uint32_t unused, uint8_t bold, uint8_t italic) override {
        return inner->SelectFontByIndex(font, unused, bold, italic);
    }
    QelError DrawCharUncached(WCHAR c, const CanvasPoint* point) override {
        return inner->DrawCharUncached(c, point);
    }
    QelError GetCharWidthUncached(WCHAR c, int32_t* widthOut) override {
        return inner->GetCharWidthUncached(c, widthOut);
    }
    QelError SetGlyphCacheEnabled(uint8_t enabled) override { return inner->SetGlyphCacheEnabled(enabled); }
    // Not recorded either, so a polygon filled through this call does not count as "FillPolygon".
    QelError FillPolygonRule(uint32_t count, const CanvasPoint* points, uint8_t winding) override {
        return inner->FillPolygonRule(count, points, winding);
    }

private:
    // Copies the arguments into the list, so the caller's rectangles and points may change or go
    // away afterwards. Callers run it before forwarding, which keeps the list in call order even
    // when the inner call fails.
    void Record(const char* op, std::initializer_list<int64_t> ints,
                std::initializer_list<double> reals = {}) {
        calls.push_back(ChartCanvasCall{op, ints, reals, {}});
    }
    // Writes the count and then the coordinates, so a triangle gives 7 numbers: 3 and three x, y
    // pairs.
    void RecordPoints(const char* op, uint32_t count, const CanvasPoint* points) {
        ChartCanvasCall c{op, {int64_t(count)}, {}, {}};
        // With null points the record holds the count alone, and the call still goes on to the
        // inner canvas.
        for (uint32_t i = 0; points && i < count; ++i) {
            c.ints.push_back(points[i].x);
            c.ints.push_back(points[i].y);
        }
        calls.push_back(c);
    }
    // Keeps the drawn part of the text along with its point: for "North" with first 1 and count 3
    // the record says "ort".
    void RecordText(const char* op, VString* text, uint32_t first, uint32_t count, const CanvasPoint* point) {
        ChartCanvasCall c{op, {point->x, point->y}, {}, {}};
        const WCHAR* wide = text->GetWideText();
        // Stops at count characters or at the terminating null, whichever comes first, so a count
        // that is too large is harmless. The start is not checked: first must lie within the text.
        // Null text gives an empty run.
        for (uint32_t i = 0; wide && i < count && wide[first + i]; ++i)
            c.text += wide[first + i];
        calls.push_back(c);
    }
    // Starts at 1 for whoever creates the recorder. Balanced AddRef and Release calls come back to
    // 1, so only the creator's own Release deletes it.
    uint32_t references = 1;
};
