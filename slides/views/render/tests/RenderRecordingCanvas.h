// A canvas for the renderer's tests that writes down every drawing call with the state it was made in
// (colours, pen width, font size, state depth), and measures text with fixed metrics: every character is
// `charWidth` pixels wide unless `widths` says otherwise; a font of s points is s + 2 pixels high.
#pragma once

#include "foundation/io/IQelStream.h"
#include "foundation/text/VString.h"
#include "platformlib/canvas/ICanvas.h"
#include "platformlib/pictures/GraphicDraw.h"

#include <map>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace vistrel {

struct RenderCall {
    std::string op; // Push Pop FillRect FrameRect Line Polygon Gradient Graphic Char Font
    CanvasRect rect{};
    std::vector<CanvasPoint> points;
    CanvasColor fore{};
    CanvasColor back{};
    int32_t lineWidth = 0;
    int32_t fontSize = 0;
    std::u16string face;
    WCHAR character = 0;
    GradientFillRequest gradient{};
    bool hasCrop = false;
    CanvasRect crop{};
    bool hasTransparent = false;
    CanvasColor transparent{};
    uint32_t layout = 0;
    uint32_t kind = 0;
    int depth = 0; // states pushed when the call was made
};

class RenderRecordingCanvas final : public ICanvas {
public:
    struct State {
        CanvasColor fore{0, 0, 0, 0};
        CanvasColor back{0, 255, 255, 255};
        int32_t lineWidth = 1;
        int32_t fontSize = 12;
        std::u16string face;
        uint8_t bold = 0;
    };
    State state;
    std::vector<State> stack;
    std::vector<RenderCall> calls;
    CanvasRect bounds{0, 0, 640, 480};
    uint32_t align = 0;
    int32_t charWidth = 6;
    std::map<WCHAR, int32_t> widths;
    uint64_t widthCalls = 0;
    uint64_t fontSelections = 0;
    int refs = 1;
    // GetGraphicInfo's answers.
    uint32_t graphicWidth = 100, graphicHeight = 50, graphicDepth = 24;
    QelError graphicInfoError = kQelOk;

    std::vector<RenderCall> Ops(const std::string& op) const {
        std::vector<RenderCall> out;
        for (const RenderCall& c : calls)
            if (c.op == op) out.push_back(c);
        return out;
    }
    // The calls other than state saving and font selection, in order.
    std::vector<std::string> DrawingOps() const {
        std::vector<std::string> out;
        for (const RenderCall& c : calls)
            if (c.op != "Push" && c.op != "Pop" && c.op != "Font") out.push_back(c.op);
        return out;
    }
    RenderCall Record(const std::string& op) {
        RenderCall c;
        c.op = op;
        c.fore = state.fore;
        c.back = state.back;
        c.lineWidth = state.lineWidth;
        c.fontSize = state.fontSize;
        c.face = state.face;
        c.depth = int(stack.size());
        return c;
    }

    QelError Init(int32_t, const CanvasRect* b, IQelFontManager*, HWND) override {
        if (b) bounds = *b;
        return kQelOk;
    }
    QelError SetDeviceContext(HDC, uint32_t) override { return kQelOk; }
    QelError DetachDeviceContext() override { return kQelOk; }
    QelError AcquireDC(HDC*) override { return generalErrNotImplemented; }
    QelError ReleaseDC() override { return kQelOk; }
    HBITMAP GetBitmapHandle() override { return nullptr; }
    uint32_t AddRef() override { return uint32_t(++refs); }
    uint32_t Release() override {
        const int left = --refs;
        if (left == 0) delete this;
        return uint32_t(left < 0 ? 0 : left);
    }
    QelError NotImplemented(const void*) override { return generalErrNotImplemented; }
    QelError NotImplemented2(const void*) override { return generalErrNotImplemented; }
    QelError PushState() override {
        calls.push_back(Record("Push"));
        stack.push_back(state);
        return kQelOk;
    }
    QelError PopState() override {
        if (stack.empty()) return generalErrInvalidParameter;
        state = stack.back();
        stack.pop_back();
        calls.push_back(Record("Pop"));
        return kQelOk;
    }
    QelError GetCanvasKind(int32_t* k) override {
        *k = kCanvasOffscreen;
        return kQelOk;
    }
    QelError GetBounds(CanvasRect* b) override {
        *b = bounds;
        return kQelOk;
    }
    QelError SetBounds(const CanvasRect* b) override {
        bounds = *b;
        return kQelOk;
    }
    QelError GetStateTag(uint16_t*) override { return generalErrNotImplemented; }
    QelError SetUserValue(uint16_t) override { return kQelOk; }
    QelError GetUserValue(uint16_t*) override { return generalErrNotImplemented; }
    QelError SetScale(int32_t, int32_t) override { return kQelOk; }
    QelError GetScale(int32_t* n, int32_t* d) override {
        *n = *d = 1;
        return kQelOk;
    }
    QelError SetClipRect(const CanvasRect*) override { return kQelOk; }
    QelError GetClipRect(CanvasRect* c) override {
        *c = bounds;
        return kQelOk;
    }
    QelError SetForeColor(const CanvasColor* c) override {
        state.fore = *c;
        return kQelOk;
    }
    QelError GetForeColor(CanvasColor* c) override {
        *c = state.fore;
        return kQelOk;
    }
    QelError SetBackColor(const CanvasColor* c) override {
        state.back = *c;
        return kQelOk;
    }
    QelError GetBackColor(CanvasColor* c) override {
        *c = state.back;
        return kQelOk;
    }
    QelError ReleaseFont() override { return kQelOk; }
    QelError SetCharacterSpacing(float) override { return kQelOk; }
    QelError SetWordSpacing(float) override { return kQelOk; }
    QelError GetPixel(int32_t, int32_t, CanvasColor*) override { return generalErrNotImplemented; }
    QelError GetPixelAt(const CanvasPoint*, CanvasColor*) override { return generalErrNotImplemented; }
    QelError SetPixel(int32_t, int32_t) override { return kQelOk; }
    QelError SetPixelAt(const CanvasPoint*) override { return kQelOk; }
    QelError DrawLineCoords(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override {
        RenderCall c = Record("Line");
        c.points = {{x1, y1}, {x2, y2}};
        calls.push_back(c);
        return kQelOk;
    }
    QelError DrawLine(const CanvasPoint* a, const CanvasPoint* b) override { return DrawLineCoords(a->x, a->y, b->x, b->y); }
    QelError FrameRect(const CanvasRect* r, uint32_t) override {
        RenderCall c = Record("FrameRect");
        c.rect = *r;
        calls.push_back(c);
        return kQelOk;
    }
    QelError FillRect(const CanvasRect* r, uint32_t) override {
        RenderCall c = Record("FillRect");
        c.rect = *r;
        calls.push_back(c);
        return kQelOk;
    }
    QelError CopyFromCanvas(ICanvas* source, const CanvasRect* r, const CanvasPoint* p) override {
        RenderCall c = Record("Copy");
        c.rect = *r;
        c.points = {*p};
        calls.push_back(c);
        return kQelOk;
    }
    QelError DrawPolyline(uint32_t, const CanvasPoint*) override { return kQelOk; }
    QelError FramePolygon(uint32_t, const CanvasPoint*) override { return kQelOk; }
    QelError FillPolygon(uint32_t count, const CanvasPoint* points) override {
        RenderCall c = Record("Polygon");
        c.points.assign(points, points + count);
        calls.push_back(c);
        return kQelOk;
    }
    QelError DrawBezier(const CanvasPoint*, const CanvasPoint*, const CanvasPoint*, const CanvasPoint*) override {
        return kQelOk;
    }
    QelError FillGradient(GradientFillRequest* request, uint32_t) override {
        RenderCall c = Record("Gradient");
        c.gradient = *request;
        c.rect = request->rect;
        calls.push_back(c);
        return kQelOk;
    }
    QelError ReadPixels(int32_t, int32_t, int32_t*, CanvasColor*) override { return generalErrNotImplemented; }
    QelError WritePixels(int32_t, int32_t, int32_t, const CanvasColor*) override { return kQelOk; }
    QelError DrawTextRange(VString*, uint32_t, uint32_t, const CanvasPoint*) override { return kQelOk; }
    QelError SetTextAlign(uint32_t a) override {
        align = a;
        return kQelOk;
    }
    QelError GetTextAlign(uint32_t* a) override {
        *a = align;
        return kQelOk;
    }
    QelError FitTextInWidth(VString*, uint32_t, uint32_t, uint32_t*) override { return generalErrNotImplemented; }
    QelError MeasureTextRange(VString*, uint32_t, uint32_t, uint32_t*) override { return generalErrNotImplemented; }
    QelError DrawCharAt(WCHAR ch, const CanvasPoint* p) override {
        RenderCall c = Record("Char");
        c.character = ch;
        c.points = {*p};
        calls.push_back(c);
        return kQelOk;
    }
    QelError GetCharWidth(WCHAR c, int32_t* w) override {
        ++widthCalls;
        const auto it = widths.find(c);
        *w = it != widths.end() ? it->second : charWidth;
        return kQelOk;
    }
    QelError DrawGraphic(GraphicDrawRequest* request) override {
        RenderCall c = Record("Graphic");
        c.kind = request->kind;
        c.rect = *request->target;
        c.hasCrop = request->source != nullptr;
        if (request->source) c.crop = *request->source;
        c.hasTransparent = request->transparent != nullptr;
        if (request->transparent) c.transparent = *request->transparent;
        c.layout = request->layout;
        calls.push_back(c);
        return kQelOk;
    }
    QelError GetGraphicInfo(int32_t, IQelStream*, uint32_t* w, uint32_t* h, uint32_t* d) override {
        if (graphicInfoError) return graphicInfoError;
        *w = graphicWidth;
        *h = graphicHeight;
        *d = graphicDepth;
        return kQelOk;
    }
    QelError SetFillStyle(const uint16_t*, const uint16_t*) override { return kQelOk; }
    QelError GetFillStyle(uint16_t*, uint16_t*) override { return generalErrNotImplemented; }
    QelError SetLineStyle(const uint16_t*, int32_t width, int32_t) override {
        state.lineWidth = width;
        return kQelOk;
    }
    QelError GetLineStyle(uint16_t* style, int32_t* width, int32_t* extra) override {
        if (style) *style = 1;
        if (width) *width = state.lineWidth;
        if (extra) *extra = state.lineWidth;
        return kQelOk;
    }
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
    QelError SelectFontInPoints(const FontDescription* font, uint8_t* exact) override {
        ++fontSelections;
        state.fontSize = font->sizeInTwips;
        state.bold = font->bold;
        state.face.clear();
        if (font->face) {
            VString copy;
            if (copy.Assign(font->face) == kQelOk && copy.ConvertTo(kVStringUtf16LE) == kQelOk && copy.GetWideText())
                state.face.assign(copy.GetWideText(), copy.GetByteLength() / 2);
        }
        RenderCall c = Record("Font");
        calls.push_back(c);
        if (exact) *exact = 1;
        return kQelOk;
    }
    QelError SelectFont(const FontDescription* font, uint8_t* exact) override { return SelectFontInPoints(font, exact); }
    QelError GetFontInPoints(FontDescription* f, int16_t* ascent, int16_t* descent, int16_t* height,
                             uint8_t* available) override {
        if (f) f->sizeInTwips = state.fontSize;
        if (ascent) *ascent = int16_t(state.fontSize);
        if (descent) *descent = 2;
        if (height) *height = int16_t(state.fontSize + 2);
        if (available) *available = 1;
        return kQelOk;
    }
    QelError GetFont(FontDescription* f, int16_t* a, int16_t* d, int16_t* h, uint8_t* v) override {
        return GetFontInPoints(f, a, d, h, v);
    }
    QelError DrawCachedGlyph(WCHAR c, const CanvasPoint* p, int32_t* advance) override { return generalErrNotImplemented; }
    QelError GetCachedGlyphWidth(WCHAR c, int32_t*) override { return generalErrNotImplemented; }
    QelError SelectFontByIndex(uint32_t, uint32_t, uint8_t, uint8_t) override { return kQelOk; }
    QelError DrawCharUncached(WCHAR c, const CanvasPoint* p) override { return DrawCharAt(c, p); }
    QelError GetCharWidthUncached(WCHAR c, int32_t* w) override { return GetCharWidth(c, w); }
    QelError SetGlyphCacheEnabled(uint8_t) override { return kQelOk; }
    void DeletingDestructor(uint32_t flags) override {
        if (flags & 1) delete this;
    }
    QelError FillPolygonRule(uint32_t count, const CanvasPoint* points, uint8_t) override {
        return FillPolygon(count, points);
    }

private:
    ~RenderRecordingCanvas() = default;
    friend struct RenderCanvasDeleter;
};

#pragma GCC diagnostic pop

}  // namespace vistrel
