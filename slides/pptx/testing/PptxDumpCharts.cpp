// pptdump's chart section: every chart of a slide part drawn on a recording canvas.
#include "slides/pptx/testing/PptxDumpCharts.h"

#include <cstdio>
#include <map>

#include "foundation/io/IQelStream.h"
#include "platformlib/canvas/testing/FixedMetricCanvas.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/pptx/DXmlPowerPointSlide.h"
#include "slides/pptx/DXmlSlidePart.h"
#include "slides/pptx/DXmlThemePart.h"
#include "slides/pptx/IThemeColorMapable.h"
#include "slides/pptx/PackagePartCache.h"
#include "slides/pptx/SlideChart.h"
#include "slides/pptx/SlideChartDraw.h"

namespace vistrel {

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

// Forwards every call to a fixed-metric canvas and counts the drawing calls with the colour they use.
class DumpChartCanvas final : public ICanvas {
public:
    // Borrows the wrapped canvas without taking a reference, so the wrapped canvas must outlive
    // this object. DumpSlideCharts declares it first, which makes it the last of the two to be
    // destroyed.
    explicit DumpChartCanvas(FixedMetricCanvas* inner) : inner(inner) {}
    // The reference count is only bookkeeping: Release reaching 0 frees nothing and
    // DeletingDestructor is empty, because the canvas lives on the stack of DumpSlideCharts.
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    void DeletingDestructor(uint32_t) override {}
    QelError Init(int32_t kind, const CanvasRect* bounds, IQelFontManager* fontManager, HWND window) override { return inner->Init(kind, bounds, fontManager, window); }
    QelError SetDeviceContext(HDC dc, uint32_t unused) override { return inner->SetDeviceContext(dc, unused); }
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
    QelError SetScale(int32_t numerator, int32_t denominator) override { return inner->SetScale(numerator, denominator); }
    QelError GetScale(int32_t* numeratorOut, int32_t* denominatorOut) override { return inner->GetScale(numeratorOut, denominatorOut); }
    QelError SetClipRect(const CanvasRect* clip) override { return inner->SetClipRect(clip); }
    QelError GetClipRect(CanvasRect* clipOut) override { return inner->GetClipRect(clipOut); }
    // Keeps a copy of the colour before forwarding, since Note needs it at the next drawing call.
    // The copy is made whatever the inner canvas answers; a null colour leaves the last one in
    // force.
    QelError SetForeColor(const CanvasColor* color) override { if (color) fore = *color; return inner->SetForeColor(color); }
    QelError GetForeColor(CanvasColor* colorOut) override { return inner->GetForeColor(colorOut); }
    QelError SetBackColor(const CanvasColor* color) override { return inner->SetBackColor(color); }
    QelError GetBackColor(CanvasColor* colorOut) override { return inner->GetBackColor(colorOut); }
    QelError ReleaseFont() override { return inner->ReleaseFont(); }
    QelError SetCharacterSpacing(float spacing) override { return inner->SetCharacterSpacing(spacing); }
    QelError SetWordSpacing(float spacing) override { return inner->SetWordSpacing(spacing); }
    QelError GetPixel(int32_t x, int32_t y, CanvasColor* colorOut) override { return inner->GetPixel(x, y, colorOut); }
    QelError GetPixelAt(const CanvasPoint* point, CanvasColor* colorOut) override { return inner->GetPixelAt(point, colorOut); }
    // Pixel writes, single or by row, and canvas copies are forwarded without Note, so they appear
    // in neither the operation counts nor the colour counts.
    QelError SetPixel(int32_t x, int32_t y) override { return inner->SetPixel(x, y); }
    QelError SetPixelAt(const CanvasPoint* point) override { return inner->SetPixelAt(point); }
    // Here and in the other counted calls Note runs before the inner call, so a call is counted
    // even when the inner canvas returns an error. The string passed is the exact name printed in
    // the dump; changing it changes the dump text.
    QelError DrawLineCoords(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override { Note("DrawLineCoords"); return inner->DrawLineCoords(x1, y1, x2, y2); }
    QelError DrawLine(const CanvasPoint* start, const CanvasPoint* end) override { Note("DrawLine"); return inner->DrawLine(start, end); }
    QelError FrameRect(const CanvasRect* rect, uint32_t variant) override { Note("FrameRect"); return inner->FrameRect(rect, variant); }
    QelError FillRect(const CanvasRect* rect, uint32_t variant) override { Note("FillRect"); return inner->FillRect(rect, variant); }
    QelError CopyFromCanvas(ICanvas* source, const CanvasRect* sourceRect, const CanvasPoint* destination) override { return inner->CopyFromCanvas(source, sourceRect, destination); }
    QelError DrawPolyline(uint32_t count, const CanvasPoint* points) override { Note("DrawPolyline"); return inner->DrawPolyline(count, points); }
    QelError FramePolygon(uint32_t count, const CanvasPoint* points) override { Note("FramePolygon"); return inner->FramePolygon(count, points); }
    QelError FillPolygon(uint32_t count, const CanvasPoint* points) override { Note("FillPolygon"); return inner->FillPolygon(count, points); }
    QelError DrawBezier(const CanvasPoint* start, const CanvasPoint* control1, const CanvasPoint* control2, const CanvasPoint* end) override { Note("DrawBezier"); return inner->DrawBezier(start, control1, control2, end); }
    // Counted under the current fore colour like the other operations. Nothing is read from the
    // request, so colours it may carry do not reach the colour counts.
    QelError FillGradient(GradientFillRequest* request, uint32_t unused) override { Note("FillGradient"); return inner->FillGradient(request, unused); }
    QelError ReadPixels(int32_t row, int32_t column, int32_t* countInOut, CanvasColor* pixels) override { return inner->ReadPixels(row, column, countInOut, pixels); }
    QelError WritePixels(int32_t row, int32_t column, int32_t count, const CanvasColor* pixels) override { return inner->WritePixels(row, column, count, pixels); }
    // One call adds one to the count however many characters it covers, whereas DrawCharAt adds
    // one per character.
    QelError DrawTextRange(VString* text, uint32_t first, uint32_t count, const CanvasPoint* point) override { Note("DrawTextRange"); return inner->DrawTextRange(text, first, count, point); }
    QelError SetTextAlign(uint32_t align) override { return inner->SetTextAlign(align); }
    QelError GetTextAlign(uint32_t* alignOut) override { return inner->GetTextAlign(alignOut); }
    // The fixed-metric canvas measures characters only: texts are measured here from its widths.
    QelError FitTextInWidth(VString* text, uint32_t first, uint32_t width, uint32_t* countOut) override {
        // A null string is treated as empty: chars stays null, the loop below does not run, and
        // the call succeeds with a count of 0.
        const WCHAR* chars = text ? text->GetWideText() : nullptr;
        const uint32_t length = text ? text->GetLength() : 0;
        uint32_t used = 0, n = 0;
        // Adds character widths from first until the next one would pass the limit. With a width
        // of 10 and characters 4 wide, the sums are 4 and 8, the third would make 12, so the count
        // is 2. A start at or past the end of the string gives 0.
        for (uint32_t i = first; chars && i < length; ++i, ++n) {
            int32_t w = 0;
            // A failing character width ends the call at once and leaves countOut unwritten, so
            // callers may read the count only after success.
            if (QelError e = inner->GetCharWidth(chars[i], &w)) return e;
            // The test comes before the addition and uses a strict comparison, so text that fills
            // the width exactly still fits: with a limit of 8, two characters 4 wide are both
            // counted.
            if (used + uint32_t(w) > width) break;
            used += uint32_t(w);
        }
        *countOut = n;
        return kQelOk;
    }
    // Sums the widths of the same characters in the same way as FitTextInWidth, so a measured text
    // and a fitted text agree. It has no width limit and stops at count characters or at the end
    // of the string.
    QelError MeasureTextRange(VString* text, uint32_t first, uint32_t count, uint32_t* widthOut) override {
        const WCHAR* chars = text ? text->GetWideText() : nullptr;
        const uint32_t length = text ? text->GetLength() : 0;
        uint32_t total = 0;
        // Comparing i - first with count avoids forming first + count, which could wrap. With
        // first 2 and count 0xFFFFFFFF that sum would be 1 and nothing would be measured; this
        // form measures to the end of the string.
        for (uint32_t i = first; chars && i < length && i - first < count; ++i) {
            int32_t w = 0;
            if (QelError e = inner->GetCharWidth(chars[i], &w)) return e;
            total += uint32_t(w);
        }
        *widthOut = total;
        return kQelOk;
    }
    QelError DrawCharAt(WCHAR c, const CanvasPoint* point) override { Note("DrawCharAt"); return inner->DrawCharAt(c, point); }
    QelError GetCharWidth(WCHAR c, int32_t* widthOut) override { return inner->GetCharWidth(c, widthOut); }
    QelError DrawGraphic(GraphicDrawRequest* request) override { Note("DrawGraphic"); return inner->DrawGraphic(request); }
    QelError GetGraphicInfo(int32_t kind, IQelStream* stream, uint32_t* widthOut, uint32_t* heightOut, uint32_t* depthOut) override { return inner->GetGraphicInfo(kind, stream, widthOut, heightOut, depthOut); }
    QelError SetFillStyle(const uint16_t* style, const uint16_t* pattern) override { return inner->SetFillStyle(style, pattern); }
    QelError GetFillStyle(uint16_t* styleOut, uint16_t* patternOut) override { return inner->GetFillStyle(styleOut, patternOut); }
    QelError SetLineStyle(const uint16_t* style, int32_t width, int32_t extra) override { return inner->SetLineStyle(style, width, extra); }
    QelError GetLineStyle(uint16_t* styleOut, int32_t* widthOut, int32_t* extraOut) override { return inner->GetLineStyle(styleOut, widthOut, extraOut); }
    QelError FrameEllipse(const CanvasRect* rect) override { Note("FrameEllipse"); return inner->FrameEllipse(rect); }
    QelError DrawArc(const CanvasRect* rect, double start, double end) override { Note("DrawArc"); return inner->DrawArc(rect, start, end); }
    QelError DrawArcToPoints(const CanvasRect* rect, const CanvasPoint* first, const CanvasPoint* second) override { Note("DrawArcToPoints"); return inner->DrawArcToPoints(rect, first, second); }
    QelError FramePie(const CanvasRect* rect, double start, double end) override { Note("FramePie"); return inner->FramePie(rect, start, end); }
    QelError FramePieToPoints(const CanvasRect* rect, const CanvasPoint* first, const CanvasPoint* second) override { Note("FramePieToPoints"); return inner->FramePieToPoints(rect, first, second); }
    QelError FrameChordToPoints(const CanvasRect* rect, const CanvasPoint* first, const CanvasPoint* second) override { Note("FrameChordToPoints"); return inner->FrameChordToPoints(rect, first, second); }
    QelError FillEllipse(const CanvasRect* rect) override { Note("FillEllipse"); return inner->FillEllipse(rect); }
    QelError FillPie(const CanvasRect* rect, double start, double end) override { Note("FillPie"); return inner->FillPie(rect, start, end); }
    QelError FillPieToPoints(const CanvasRect* rect, const CanvasPoint* first, const CanvasPoint* second) override { Note("FillPieToPoints"); return inner->FillPieToPoints(rect, first, second); }
    QelError FillChordToPoints(const CanvasRect* rect, const CanvasPoint* first, const CanvasPoint* second) override { Note("FillChordToPoints"); return inner->FillChordToPoints(rect, first, second); }
    QelError SelectFontInPoints(const FontDescription* font, uint8_t* exactOut) override { return inner->SelectFontInPoints(font, exactOut); }
    QelError SelectFont(const FontDescription* font, uint8_t* exactOut) override { return inner->SelectFont(font, exactOut); }
    QelError GetFontInPoints(FontDescription* fontOut, int16_t* ascentOut, int16_t* descentOut, int16_t* heightOut, uint8_t* availableOut) override { return inner->GetFontInPoints(fontOut, ascentOut, descentOut, heightOut, availableOut); }
    QelError GetFont(FontDescription* fontOut, int16_t* ascentOut, int16_t* descentOut, int16_t* heightOut, uint8_t* availableOut) override { return inner->GetFont(fontOut, ascentOut, descentOut, heightOut, availableOut); }
    QelError DrawCachedGlyph(WCHAR c, const CanvasPoint* point, int32_t* advanceOut) override { Note("DrawCachedGlyph"); return inner->DrawCachedGlyph(c, point, advanceOut); }
    QelError GetCachedGlyphWidth(WCHAR c, int32_t* advanceOut) override { return inner->GetCachedGlyphWidth(c, advanceOut); }
    QelError SelectFontByIndex(uint32_t font, uint32_t unused, uint8_t bold, uint8_t italic) override { return inner->SelectFontByIndex(font, unused, bold, italic); }
    QelError DrawCharUncached(WCHAR c, const CanvasPoint* point) override { Note("DrawCharUncached"); return inner->DrawCharUncached(c, point); }
    QelError GetCharWidthUncached(WCHAR c, int32_t* widthOut) override { return inner->GetCharWidthUncached(c, widthOut); }
    QelError SetGlyphCacheEnabled(uint8_t enabled) override { return inner->SetGlyphCacheEnabled(enabled); }
    QelError FillPolygonRule(uint32_t count, const CanvasPoint* points, uint8_t winding) override { Note("FillPolygonRule"); return inner->FillPolygonRule(count, points, winding); }
    // Adds the call to both tallies, once by operation name and once by the current fore colour.
    // The two maps therefore have equal totals, and one is empty exactly when the other is.
    void Note(const char* op) {
        ++ops[op];
        // Six hex digits and the terminator take 7 of the 8 bytes for channels up to 0xFF;
        // snprintf would cut longer text instead of writing past the buffer.
        char rgb[8];
        std::snprintf(rgb, sizeof rgb, "%02X%02X%02X", fore.red, fore.green, fore.blue);
        ++colours[rgb];
    }
    FixedMetricCanvas* inner;
    // Starts zeroed, so whatever is drawn before the first SetForeColor is counted under 000000.
    CanvasColor fore{};
    // Ordered maps make the dump list names and colours in sorted order, not drawing order, so two
    // dumps of the same drawing can be compared line by line.
    std::map<std::string, int> ops, colours;
    // Starts at 1 for the creator's own reference, so a balanced AddRef and Release pair returns
    // to 1.
    uint32_t refs = 1;
};

#pragma GCC diagnostic pop

// The model's first theme through the default colour map.
class DumpChartColorMap final : public IThemeColorMapable {
public:
    // The theme is borrowed and may be null; MapThemeColor then answers item not found for any
    // name.
    explicit DumpChartColorMap(const DXmlThemePart* theme) : theme(theme) {}
    // Turns a scheme colour name into four bytes. out is written only on success, so after a
    // failure it holds what the caller had put there.
    QelError MapThemeColor(const char* name, uint8_t out[4]) override {
        if (!theme)
            return generalErrItemNotFound;
        const std::string n = name ? name : "";
        uint32_t bgr = 0;
        // The length test comes first so that n[6] is the last character and names such as
        // accent10 are rejected. The digit becomes a zero-based index: accent3 reads accent[2].
        // accent7 falls through to item not found.
        if (n.size() == 7 && n.rfind("accent", 0) == 0 && n[6] >= '1' && n[6] <= '6')
            bgr = theme->accent[n[6] - '1'];
        else if (n == "dk1" || n == "tx1")
            bgr = theme->dk1;
        else if (n == "lt1" || n == "bg1")
            bgr = theme->lt1;
        else if (n == "dk2" || n == "tx2")
            bgr = theme->dk2;
        else if (n == "lt2" || n == "bg2")
            bgr = theme->lt2;
        else if (n == "hlink")
            bgr = theme->hlink;
        else if (n == "folHlink")
            bgr = theme->folHlink;
        else
            return generalErrItemNotFound;
        // The theme value holds red in its low byte, and the output order is a zero byte, red,
        // green, blue. A value of 0x00112233 gives 00 33 22 11.
        out[0] = 0;
        out[1] = uint8_t(bgr);
        out[2] = uint8_t(bgr >> 8);
        out[3] = uint8_t(bgr >> 16);
        return kQelOk;
    }
    const DXmlThemePart* theme;
};

// Pads to eight digits so that error codes line up in the dump; eight digits and the terminator
// fit easily in the 16 bytes.
std::string DumpChartHex(QelError e) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", unsigned(e));
    return text;
}

} // namespace

// Handles the charts one by one: prints the frame, reads the chart part into a private copy, draws
// that copy on a counting canvas and prints the counts. A chart that fails gets an error line and
// the loop goes on to the next.
void DumpSlideCharts(DXmlPowerPointFile* m, DXmlSlidePart* part, std::string* out) {
    // A missing theme does not stop the dump. The pointer is reset to null, the colour map then
    // refuses scheme names, and the charts are still drawn.
    DXmlThemePart* theme = nullptr;
    if (m->GetThemePart("ppt/theme/theme1.xml", &theme) != kQelOk)
        theme = nullptr;
    for (uint32_t i = 0; i < part->ChartCount(); ++i) {
        SlideChart* original = nullptr;
        // A record that cannot be fetched is skipped without a line. Labels use the loop index, so
        // the numbers of later charts do not shift: 0 and 2 may appear without 1.
        if (part->GetChart(i, &original) != kQelOk || !original)
            continue;
        // A copy in slide units, so that the part's own record stays as the load pass left it.
        SlideChart chart;
        // Divides by 1587.5 in whole numbers, dropping the fraction toward zero: 914400 becomes
        // 9144000 / 15875 = 576. The product is formed in 64 bits because multiplying by 10 would
        // overflow 32 bits above 214748364.
        chart.left = int32_t(int64_t(original->left) * 10 / 15875);
        chart.top = int32_t(int64_t(original->top) * 10 / 15875);
        chart.width = int32_t(int64_t(original->width) * 10 / 15875);
        chart.height = int32_t(int64_t(original->height) * 10 / 15875);
        // Marks the copy as already converted, since the four divisions above have been done here.
        // It must stay in step with them, or the frame and its flag would disagree.
        chart.converted = 1;
        const std::string label = "chart " + std::to_string(i);
        *out += label + " part " + original->chartPartName + " frame " + std::to_string(chart.left) + " " +
                std::to_string(chart.top) + " " + std::to_string(chart.width) + " " + std::to_string(chart.height) +
                "\n";
        IQelStream* stream = nullptr;
        // A model without a cache takes the same path as a part that cannot be opened: e is set,
        // the read is skipped and the error is printed.
        QelError e = m->Cache() ? m->Cache()->OpenPartForRead(original->chartPartName.c_str(), &stream)
                                : generalErrNULLPointer;
        if (e == kQelOk) {
            // The bytes go into the copy, not the part's record. The stream is released straight
            // after the read whether or not it succeeded, so the error exit below has nothing to
            // give back.
            e = SlideChartReadPartBytes(stream, &chart.chartPartBytes);
            stream->Release();
        }
        // The frame line is already in the output at this point, so a chart that cannot be read
        // shows its frame followed by the error line.
        if (e != kQelOk) {
            *out += label + " error 0x" + DumpChartHex(e) + "\n";
            continue;
        }
        // Both canvases are created anew for each chart, so counts, the current colour and the
        // canvas state do not carry over from one chart to the next.
        FixedMetricCanvas inner;
        // The bounds come to 720 by 540. The divisor 8 goes with the 8 passed as the last argument
        // to DrawSlideChart below; change them together.
        inner.bounds = inner.clip = CanvasRect{0, 0, 5760 / 8, 4320 / 8};
        DumpChartCanvas canvas(&inner);
        DumpChartColorMap map(theme);
        (void)DrawSlideChart(&chart, &map, &canvas, nullptr, 1, 8);
        // The result of the drawing is not printed. The line reports what reached the canvas, so a
        // drawing that stopped early shows the calls made up to then, and one that made none shows
        // "nothing".
        std::string line = label + " draws";
        for (const auto& [op, n] : canvas.ops)
            line += " " + op + "=" + std::to_string(n);
        *out += line + (canvas.ops.empty() ? " nothing\n" : "\n");
        // No colour line is printed when nothing was counted, because the line above already says
        // so.
        if (!canvas.colours.empty()) {
            line = label + " colours";
            for (const auto& [rgb, n] : canvas.colours)
                line += " " + rgb + "=" + std::to_string(n);
            *out += line + "\n";
        }
    }
}

}  // namespace vistrel
