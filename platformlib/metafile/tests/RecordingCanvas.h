// A canvas that writes down the drawing calls it receives, for the players'
// call tables; every other operation succeeds and does nothing.
#pragma once

#include "foundation/text/VString.h"
#include "platformlib/canvas/ICanvas.h"

#include <cstdio>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

// Each override that logs turns its arguments into one line of text and passes it to Log, which
// appends it to calls and chooses the result. Tests then compare calls, or the filtered copies
// from Drawing and Matching, with literal strings, so the formats made by the small static helpers
// are part of what the tests expect. State pushes and references only move counters, which are
// read after playback to see that a player gave back what it took. The line style is kept as well
// as logged, so a player can ask for it again. The overrides from Init onwards leave no line in
// calls and do not write their out parameters.
class RecordingCanvas : public ICanvas {
public:
    std::vector<std::string> calls;
    CanvasRect bounds{0, 0, 200, 200};
    // Pushes less pops: 0 after balanced playback, negative if a pop came without its push.
    int32_t depth = 0;
    // Starts at 1 for the test's own reference, so a player that releases what it added leaves it
    // at 1.
    int refs = 1;
    QelError failOn = kQelOk;       // error answered by the call named failName
    // Compared with the first word of the logged line, not with the method name: FillPolygonRule
    // logs as FillPolygon and fails under that name. Left empty it matches nothing, and calls that
    // are not logged cannot be made to fail.
    std::string failName;
    std::u16string lastFace; // the face of the last font selected, every unit

    // The calls that draw, without the settings.
    std::vector<std::string> Drawing() const {
        // rfind with position 0 tests only the start of the line, so this is a prefix filter that
        // keeps the order of the calls. A newly logged drawing call whose name begins with one of
        // these prefixes, such as SetPixel, would be dropped here.
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.rfind("Set", 0) != 0 && c.rfind("Get", 0) != 0 && c.rfind("Select", 0) != 0 && c.rfind("Push", 0) != 0 && c.rfind("Pop", 0) != 0)
                out.push_back(c);
        return out;
    }
    // A plain prefix match: "FillPolygon" also returns the "FillPolygon winding" lines.
    std::vector<std::string> Matching(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }

    uint32_t AddRef() override { return uint32_t(++refs); }
    // Only counts, even at 0: the tests keep the canvas on the stack, so nothing may delete it.
    uint32_t Release() override { return uint32_t(--refs); }
    void DeletingDestructor(uint32_t) override {}
    // The counter moves before Log picks the answer, so a push told to fail is still counted.
    QelError PushState() override { ++depth; return Log("PushState"); }
    QelError PopState() override { --depth; return Log("PopState"); }
    // Not logged, so asking for the bounds does not shift the positions in calls, which some tests
    // index directly.
    QelError GetBounds(CanvasRect* b) override { *b = bounds; return kQelOk; }
    QelError SetClipRect(const CanvasRect* r) override { return Log("SetClipRect " + R(*r)); }
    QelError SetTextAlign(uint32_t a) override { return Log("SetTextAlign " + std::to_string(a)); }
    QelError SetForeColor(const CanvasColor* c) override { return Log("SetForeColor " + C(*c)); }
    QelError SetBackColor(const CanvasColor* c) override { return Log("SetBackColor " + C(*c)); }
    QelError SetFillStyle(const uint16_t* s, const uint16_t* p) override {
        return Log("SetFillStyle " + std::to_string(*s) + " " + std::to_string(*p));
    }
    QelError SetLineStyle(const uint16_t* s, int32_t w, int32_t e) override {
        // Stored before logging, so GetLineStyle returns these values even when this call is told
        // to fail.
        line = *s, lineWidth = w, lineExtra = e;
        return Log("SetLineStyle " + std::to_string(*s) + " " + std::to_string(w) + " " + std::to_string(e));
    }
    QelError GetLineStyle(uint16_t* s, int32_t* w, int32_t* e) override {
        *s = line, *w = lineWidth, *e = lineExtra;
        return kQelOk;
    }
    // The exact flag is not written; a caller that reads it sees whatever it held before.
    QelError SelectFontInPoints(const FontDescription* f, uint8_t* exact) override {
        std::string face;
        if (f->face != nullptr) {
            // Zero-filled because the result of the copy is ignored: if nothing is written, buf is
            // still an empty string.
            char buf[64] = {};
            (void)f->face->CopyBytesInEncoding(buf, sizeof buf, 3);
            face = buf;
            // Cleared first so that the units replace the previous face. A description without a
            // face skips this block and leaves lastFace as it was.
            lastFace.clear();
            for (uint32_t i = 0; i < f->face->GetLength(); ++i) lastFace += char16_t(f->face->GetCharAt(i));
        }
        // Arial of family class 2, 20 twips, bold and upright gives "SelectFontInPoints Arial 2 20
        // b1 i0".
        return Log("SelectFontInPoints " + face + " " + std::to_string(f->familyClass) + " " +
                   std::to_string(f->sizeInTwips) + " b" + std::to_string(f->bold) + " i" + std::to_string(f->italic));
    }
    // The second argument is not logged, here or in FrameRect, so call tables cannot tell its
    // values apart.
    QelError FillRect(const CanvasRect* r, uint32_t) override { return Log("FillRect " + R(*r)); }
    QelError FrameRect(const CanvasRect* r, uint32_t) override { return Log("FrameRect " + R(*r)); }
    QelError FillEllipse(const CanvasRect* r) override { return Log("FillEllipse " + R(*r)); }
    QelError FrameEllipse(const CanvasRect* r) override { return Log("FrameEllipse " + R(*r)); }
    QelError DrawLine(const CanvasPoint* a, const CanvasPoint* b) override { return Log("DrawLine " + P(*a) + " " + P(*b)); }
    QelError DrawPolyline(uint32_t n, const CanvasPoint* p) override { return Log("DrawPolyline" + Ps(n, p)); }
    QelError FillPolygon(uint32_t n, const CanvasPoint* p) override { return Log("FillPolygon" + Ps(n, p)); }
    // The fill rule becomes part of the text. With winding 0 the line equals the one FillPolygon
    // writes, so a table does not depend on which of the two the player called.
    QelError FillPolygonRule(uint32_t n, const CanvasPoint* p, uint8_t winding) override {
        return Log(std::string(winding ? "FillPolygon winding" : "FillPolygon") + Ps(n, p));
    }
    QelError FramePolygon(uint32_t n, const CanvasPoint* p) override { return Log("FramePolygon" + Ps(n, p)); }
    QelError DrawTextRange(VString* text, uint32_t first, uint32_t count, const CanvasPoint* point) override {
        std::string units;
        // Writes every unit of the string, not just the range drawn; first and count follow
        // separately. "Hi" drawn whole at (8,10) gives "DrawTextRange [0048 0069] 0 2 (8,10)".
        for (uint32_t i = 0; i < text->GetLength(); ++i) {
            char b[8];
            snprintf(b, sizeof b, "%04X", unsigned(text->GetCharAt(i)));
            units += (i ? " " : "") + std::string(b);
        }
        return Log("DrawTextRange [" + units + "] " + std::to_string(first) + " " + std::to_string(count) + " " + P(*point));
    }
    QelError DrawArcToPoints(const CanvasRect* r, const CanvasPoint* a, const CanvasPoint* b) override {
        return Log("DrawArcToPoints " + R(*r) + " " + P(*a) + " " + P(*b));
    }
    QelError FillPieToPoints(const CanvasRect* r, const CanvasPoint* a, const CanvasPoint* b) override {
        return Log("FillPieToPoints " + R(*r) + " " + P(*a) + " " + P(*b));
    }
    QelError FramePieToPoints(const CanvasRect* r, const CanvasPoint* a, const CanvasPoint* b) override {
        return Log("FramePieToPoints " + R(*r) + " " + P(*a) + " " + P(*b));
    }
    QelError FillChordToPoints(const CanvasRect* r, const CanvasPoint* a, const CanvasPoint* b) override {
        return Log("FillChordToPoints " + R(*r) + " " + P(*a) + " " + P(*b));
    }
    QelError FrameChordToPoints(const CanvasRect* r, const CanvasPoint* a, const CanvasPoint* b) override {
        return Log("FrameChordToPoints " + R(*r) + " " + P(*a) + " " + P(*b));
    }
    // The request is not described, so a table shows that a graphic was drawn but not which or
    // where.
    QelError DrawGraphic(GraphicDrawRequest*) override { return Log("DrawGraphic"); }
    QelError Init(int32_t kind, const CanvasRect* bounds, IQelFontManager* fontManager, HWND window) override { return kQelOk; }
    QelError SetDeviceContext(HDC dc, uint32_t unused) override { return kQelOk; }
    QelError DetachDeviceContext() override { return kQelOk; }
    QelError AcquireDC(HDC* dcOut) override { return kQelOk; }
    QelError ReleaseDC() override { return kQelOk; }
    HBITMAP GetBitmapHandle() override { return nullptr; }
    QelError NotImplemented(const void* argument) override { return kQelOk; }
    QelError NotImplemented2(const void* argument) override { return kQelOk; }
    QelError GetCanvasKind(int32_t* kindOut) override { return kQelOk; }
    QelError SetBounds(const CanvasRect* bounds) override { return kQelOk; }
    QelError GetStateTag(uint16_t* tagOut) override { return kQelOk; }
    QelError SetUserValue(uint16_t value) override { return kQelOk; }
    QelError GetUserValue(uint16_t* valueOut) override { return kQelOk; }
    QelError SetScale(int32_t numerator, int32_t denominator) override { return kQelOk; }
    QelError GetScale(int32_t* numeratorOut, int32_t* denominatorOut) override { return kQelOk; }
    QelError GetClipRect(CanvasRect* clipOut) override { return kQelOk; }
    QelError GetForeColor(CanvasColor* colorOut) override { return kQelOk; }
    QelError GetBackColor(CanvasColor* colorOut) override { return kQelOk; }
    QelError ReleaseFont() override { return kQelOk; }
    QelError SetCharacterSpacing(float spacing) override { return kQelOk; }
    QelError SetWordSpacing(float spacing) override { return kQelOk; }
    QelError GetPixel(int32_t x, int32_t y, CanvasColor* colorOut) override { return kQelOk; }
    QelError GetPixelAt(const CanvasPoint* point, CanvasColor* colorOut) override { return kQelOk; }
    // This and the unlogged drawing calls below, such as DrawLineCoords and DrawBezier, leave no
    // trace: an empty Drawing() does not prove that none of them was made.
    QelError SetPixel(int32_t x, int32_t y) override { return kQelOk; }
    QelError SetPixelAt(const CanvasPoint* point) override { return kQelOk; }
    QelError DrawLineCoords(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override { return kQelOk; }
    QelError CopyFromCanvas(ICanvas* source, const CanvasRect* sourceRect, const CanvasPoint* destination) override { return kQelOk; }
    QelError DrawBezier(const CanvasPoint* start, const CanvasPoint* control1, const CanvasPoint* control2, const CanvasPoint* end) override { return kQelOk; }
    QelError FillGradient(GradientFillRequest* request, uint32_t unused) override { return kQelOk; }
    // The count is left untouched, so the caller sees its full request as read although pixels was
    // not filled.
    QelError ReadPixels(int32_t row, int32_t column, int32_t* countInOut, CanvasColor* pixels) override { return kQelOk; }
    QelError WritePixels(int32_t row, int32_t column, int32_t count, const CanvasColor* pixels) override { return kQelOk; }
    QelError GetTextAlign(uint32_t* alignOut) override { return kQelOk; }
    QelError FitTextInWidth(VString* text, uint32_t first, uint32_t width, uint32_t* countOut) override { return kQelOk; }
    QelError MeasureTextRange(VString* text, uint32_t first, uint32_t count, uint32_t* widthOut) override { return kQelOk; }
    QelError DrawCharAt(WCHAR c, const CanvasPoint* point) override { return kQelOk; }
    QelError GetCharWidth(WCHAR c, int32_t* widthOut) override { return kQelOk; }
    QelError GetGraphicInfo(int32_t kind, IQelStream* stream, uint32_t* widthOut, uint32_t* heightOut, uint32_t* depthOut) override { return kQelOk; }
    QelError GetFillStyle(uint16_t* styleOut, uint16_t* patternOut) override { return kQelOk; }
    QelError DrawArc(const CanvasRect* rect, double start, double end) override { return kQelOk; }
    QelError FramePie(const CanvasRect* rect, double start, double end) override { return kQelOk; }
    QelError FillPie(const CanvasRect* rect, double start, double end) override { return kQelOk; }
    QelError SelectFont(const FontDescription* font, uint8_t* exactOut) override { return kQelOk; }
    QelError GetFontInPoints(FontDescription* fontOut, int16_t* ascentOut, int16_t* descentOut, int16_t* heightOut, uint8_t* availableOut) override { return kQelOk; }
    QelError GetFont(FontDescription* fontOut, int16_t* ascentOut, int16_t* descentOut, int16_t* heightOut, uint8_t* availableOut) override { return kQelOk; }
    QelError DrawCachedGlyph(WCHAR c, const CanvasPoint* point, int32_t* advanceOut) override { return kQelOk; }
    QelError GetCachedGlyphWidth(WCHAR c, int32_t* advanceOut) override { return kQelOk; }
    QelError SelectFontByIndex(uint32_t font, uint32_t unused, uint8_t bold, uint8_t italic) override { return kQelOk; }
    QelError DrawCharUncached(WCHAR c, const CanvasPoint* point) override { return kQelOk; }
    QelError GetCharWidthUncached(WCHAR c, int32_t* widthOut) override { return kQelOk; }
    QelError SetGlyphCacheEnabled(uint8_t enabled) override { return kQelOk; }

private:
    // What GetLineStyle answers until the first SetLineStyle.
    uint16_t line = 1;
    int32_t lineWidth = 1, lineExtra = 1;
    QelError Log(std::string s) {
        // Taken before s is moved from below. A line without a space, such as "PopState", is its
        // own name, because find then returns npos.
        const std::string name = s.substr(0, s.find(' '));
        calls.push_back(std::move(s));
        // The line is already recorded, so a failed call still shows in calls. Each call of that
        // name fails, not just the first.
        return name == failName ? failOn : kQelOk;
    }
    static std::string P(const CanvasPoint& p) { return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")"; }
    // Position and size, not two corners: left 10, top 20, right 60, bottom 80 reads "[10,20
    // 50x60]".
    static std::string R(const CanvasRect& r) {
        return "[" + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
               std::to_string(r.height) + "]";
    }
    // Red comes first, so pure green reads "00FF00".
    static std::string C(const CanvasColor& c) {
        char b[16];
        snprintf(b, sizeof b, "%02X%02X%02X", c.red, c.green, c.blue);
        return b;
    }
    // Each point brings its own leading space, so callers append this straight to the name. With n
    // 0 the result is empty and p is not read.
    static std::string Ps(uint32_t n, const CanvasPoint* p) {
        std::string s;
        for (uint32_t i = 0; i < n; ++i) s += " " + P(p[i]);
        return s;
    }
};

#pragma GCC diagnostic pop
