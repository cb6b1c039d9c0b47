// ICanvas: the drawing surface QelPlatformLib hands out. Programs, picture
// decoders and metafile players draw only through it. The order of the
// virtual operations is part of the library's contract and never changes.
#pragma once

#include "foundation/ErrorCodes.h"
#include "platformlib/fonts/IQelFont.h"
#include "wince/WinTypes.h"

#include <cstdint>

class IQelStream;
class IQelFontManager;
class VString;
struct GraphicDrawRequest; // the picture draw request of the picture code

struct CanvasPoint {
    int32_t x;
    int32_t y;
};

struct CanvasRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// The platform colour value is red + green * 256 + blue * 65536; the reserved
// byte is ignored by the canvas.
struct CanvasColor {
    uint8_t reserved;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

// Canvas kinds of ICanvas::Init.
constexpr int32_t kCanvasWindow = 0;
constexpr int32_t kCanvasOffscreen = 1;
constexpr int32_t kCanvasOffscreenNoGlyphCache = 3; // read back as kCanvasOffscreen

// Text alignment values of the drawing state.
constexpr uint32_t kCanvasAlignTop = 0;
constexpr uint32_t kCanvasAlignCentre = 1;
constexpr uint32_t kCanvasAlignBaseline = 2;
constexpr uint32_t kCanvasAlignBottom = 3;

// Fill and line styles of the drawing state (other values draw nothing).
constexpr uint16_t kCanvasFillSolid = 1;
constexpr uint16_t kCanvasFillPattern = 2;
constexpr uint16_t kCanvasLineSolid = 1;

// A two-colour gradient fill. The canvas clips the rectangle in place.
struct GradientFillRequest {
    uint32_t unused1;
    CanvasRect rect; // device pixels, not scaled
    uint32_t type;   // 0 linear, 1 mirrored, 5 shade from a corner or the centre
    uint32_t unused2;
    CanvasColor color1;
    CanvasColor color2;
    uint32_t angle; // tenths of a degree: 0, 2250, 2700 or 3150
    uint16_t focusX; // percent of the width
    uint16_t focusY; // percent of the height
};

class ICanvas {
public:
    [[nodiscard]] virtual QelError Init(int32_t kind, const CanvasRect* bounds, IQelFontManager* fontManager,
                                        HWND window) = 0;
    [[nodiscard]] virtual QelError SetDeviceContext(HDC dc, uint32_t unused) = 0;
    [[nodiscard]] virtual QelError DetachDeviceContext() = 0;
    // Holds a device context with the current state applied; dcOut may be null.
    [[nodiscard]] virtual QelError AcquireDC(HDC* dcOut) = 0;
    [[nodiscard]] virtual QelError ReleaseDC() = 0;
    // The offscreen bitmap itself (null for a window canvas); not an error code.
    virtual HBITMAP GetBitmapHandle() = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    [[nodiscard]] virtual QelError NotImplemented(const void* argument) = 0;
    [[nodiscard]] virtual QelError NotImplemented2(const void* argument) = 0;
    [[nodiscard]] virtual QelError PushState() = 0;
    [[nodiscard]] virtual QelError PopState() = 0;
    [[nodiscard]] virtual QelError GetCanvasKind(int32_t* kindOut) = 0;
    [[nodiscard]] virtual QelError GetBounds(CanvasRect* boundsOut) = 0;
    [[nodiscard]] virtual QelError SetBounds(const CanvasRect* bounds) = 0;
    [[nodiscard]] virtual QelError GetStateTag(uint16_t* tagOut) = 0;
    [[nodiscard]] virtual QelError SetUserValue(uint16_t value) = 0;
    [[nodiscard]] virtual QelError GetUserValue(uint16_t* valueOut) = 0;
    [[nodiscard]] virtual QelError SetScale(int32_t numerator, int32_t denominator) = 0;
    [[nodiscard]] virtual QelError GetScale(int32_t* numeratorOut, int32_t* denominatorOut) = 0;
    [[nodiscard]] virtual QelError SetClipRect(const CanvasRect* clip) = 0;
    [[nodiscard]] virtual QelError GetClipRect(CanvasRect* clipOut) = 0;
    [[nodiscard]] virtual QelError SetForeColor(const CanvasColor* color) = 0;
    [[nodiscard]] virtual QelError GetForeColor(CanvasColor* colorOut) = 0;
    [[nodiscard]] virtual QelError SetBackColor(const CanvasColor* color) = 0;
    [[nodiscard]] virtual QelError GetBackColor(CanvasColor* colorOut) = 0;
    [[nodiscard]] virtual QelError ReleaseFont() = 0;
    [[nodiscard]] virtual QelError SetCharacterSpacing(float spacing) = 0;
    [[nodiscard]] virtual QelError SetWordSpacing(float spacing) = 0;
    [[nodiscard]] virtual QelError GetPixel(int32_t x, int32_t y, CanvasColor* colorOut) = 0;
    [[nodiscard]] virtual QelError GetPixelAt(const CanvasPoint* point, CanvasColor* colorOut) = 0;
    [[nodiscard]] virtual QelError SetPixel(int32_t x, int32_t y) = 0;
    [[nodiscard]] virtual QelError SetPixelAt(const CanvasPoint* point) = 0;
    [[nodiscard]] virtual QelError DrawLineCoords(int32_t x1, int32_t y1, int32_t x2, int32_t y2) = 0;
    [[nodiscard]] virtual QelError DrawLine(const CanvasPoint* start, const CanvasPoint* end) = 0;
    [[nodiscard]] virtual QelError FrameRect(const CanvasRect* rect, uint32_t variant) = 0;
    [[nodiscard]] virtual QelError FillRect(const CanvasRect* rect, uint32_t variant) = 0;
    // source null (or this canvas) copies within this canvas.
    [[nodiscard]] virtual QelError CopyFromCanvas(ICanvas* source, const CanvasRect* sourceRect,
                                                  const CanvasPoint* destination) = 0;
    [[nodiscard]] virtual QelError DrawPolyline(uint32_t count, const CanvasPoint* points) = 0;
    [[nodiscard]] virtual QelError FramePolygon(uint32_t count, const CanvasPoint* points) = 0;
    [[nodiscard]] virtual QelError FillPolygon(uint32_t count, const CanvasPoint* points) = 0;
    [[nodiscard]] virtual QelError DrawBezier(const CanvasPoint* start, const CanvasPoint* control1,
                                              const CanvasPoint* control2, const CanvasPoint* end) = 0;
    [[nodiscard]] virtual QelError FillGradient(GradientFillRequest* request, uint32_t unused) = 0;
    // countInOut: pixels wanted; receives the pixels read (cut at the row's end).
    [[nodiscard]] virtual QelError ReadPixels(int32_t row, int32_t column, int32_t* countInOut,
                                              CanvasColor* pixels) = 0;
    [[nodiscard]] virtual QelError WritePixels(int32_t row, int32_t column, int32_t count,
                                               const CanvasColor* pixels) = 0;
    // The text operations leave the caller's string in UTF-16.
    [[nodiscard]] virtual QelError DrawTextRange(VString* text, uint32_t first, uint32_t count,
                                                 const CanvasPoint* point) = 0;
    [[nodiscard]] virtual QelError SetTextAlign(uint32_t align) = 0;
    [[nodiscard]] virtual QelError GetTextAlign(uint32_t* alignOut) = 0;
    [[nodiscard]] virtual QelError FitTextInWidth(VString* text, uint32_t first, uint32_t width,
                                                  uint32_t* countOut) = 0;
    [[nodiscard]] virtual QelError MeasureTextRange(VString* text, uint32_t first, uint32_t count,
                                                    uint32_t* widthOut) = 0;
    [[nodiscard]] virtual QelError DrawCharAt(WCHAR c, const CanvasPoint* point) = 0;
    [[nodiscard]] virtual QelError GetCharWidth(WCHAR c, int32_t* widthOut) = 0;
    [[nodiscard]] virtual QelError DrawGraphic(GraphicDrawRequest* request) = 0;
    [[nodiscard]] virtual QelError GetGraphicInfo(int32_t kind, IQelStream* stream, uint32_t* widthOut,
                                                  uint32_t* heightOut, uint32_t* depthOut) = 0;
    [[nodiscard]] virtual QelError SetFillStyle(const uint16_t* style, const uint16_t* pattern) = 0;
    [[nodiscard]] virtual QelError GetFillStyle(uint16_t* styleOut, uint16_t* patternOut) = 0;
    [[nodiscard]] virtual QelError SetLineStyle(const uint16_t* style, int32_t width, int32_t extra) = 0;
    [[nodiscard]] virtual QelError GetLineStyle(uint16_t* styleOut, int32_t* widthOut, int32_t* extraOut) = 0;
    [[nodiscard]] virtual QelError FrameEllipse(const CanvasRect* rect) = 0;
    // Angles in radians; the arc runs clockwise on the screen from start to end.
    [[nodiscard]] virtual QelError DrawArc(const CanvasRect* rect, double start, double end) = 0;
    [[nodiscard]] virtual QelError DrawArcToPoints(const CanvasRect* rect, const CanvasPoint* first,
                                                   const CanvasPoint* second) = 0;
    [[nodiscard]] virtual QelError FramePie(const CanvasRect* rect, double start, double end) = 0;
    [[nodiscard]] virtual QelError FramePieToPoints(const CanvasRect* rect, const CanvasPoint* first,
                                                    const CanvasPoint* second) = 0;
    [[nodiscard]] virtual QelError FrameChordToPoints(const CanvasRect* rect, const CanvasPoint* first,
                                                      const CanvasPoint* second) = 0;
    [[nodiscard]] virtual QelError FillEllipse(const CanvasRect* rect) = 0;
    [[nodiscard]] virtual QelError FillPie(const CanvasRect* rect, double start, double end) = 0;
    [[nodiscard]] virtual QelError FillPieToPoints(const CanvasRect* rect, const CanvasPoint* first,
                                                   const CanvasPoint* second) = 0;
    [[nodiscard]] virtual QelError FillChordToPoints(const CanvasRect* rect, const CanvasPoint* first,
                                                     const CanvasPoint* second) = 0;
    // Size in points.
    [[nodiscard]] virtual QelError SelectFontInPoints(const FontDescription* font, uint8_t* exactOut) = 0;
    // Size in twentieths of a point.
    [[nodiscard]] virtual QelError SelectFont(const FontDescription* font, uint8_t* exactOut) = 0;
    [[nodiscard]] virtual QelError GetFontInPoints(FontDescription* fontOut, int16_t* ascentOut,
                                                   int16_t* descentOut, int16_t* heightOut,
                                                   uint8_t* availableOut) = 0;
    // fontOut's face, when it holds a VString, receives the face in use.
    [[nodiscard]] virtual QelError GetFont(FontDescription* fontOut, int16_t* ascentOut, int16_t* descentOut,
                                           int16_t* heightOut, uint8_t* availableOut) = 0;
    [[nodiscard]] virtual QelError DrawCachedGlyph(WCHAR c, const CanvasPoint* point, int32_t* advanceOut) = 0;
    [[nodiscard]] virtual QelError GetCachedGlyphWidth(WCHAR c, int32_t* advanceOut) = 0;
    [[nodiscard]] virtual QelError SelectFontByIndex(uint32_t font, uint32_t unused, uint8_t bold,
                                                     uint8_t italic) = 0;
    // The point is used as given (callers pass device pixels).
    [[nodiscard]] virtual QelError DrawCharUncached(WCHAR c, const CanvasPoint* point) = 0;
    [[nodiscard]] virtual QelError GetCharWidthUncached(WCHAR c, int32_t* widthOut) = 0;
    [[nodiscard]] virtual QelError SetGlyphCacheEnabled(uint8_t enabled) = 0;
    // Destroys the object; bit 0 of flags also frees its memory.
    virtual void DeletingDestructor(uint32_t flags) = 0;
    // FillPolygon with a fill rule: winding 0 fills by alternation (even-odd), 1 by the winding rule.
    // Kept as the last slot so that the slots before it keep their places.
    [[nodiscard]] virtual QelError FillPolygonRule(uint32_t count, const CanvasPoint* points, uint8_t winding) = 0;
    // A character's advance twice: whole pixels as GetCharWidth answers it (what the drawing steps by), and
    // in 1/64 pixel as the outline gives it at the font's exact size, so that a line measured character by
    // character does not gather each character's rounding. Canvases without fractional widths answer the
    // whole width in both. Last for the same reason as FillPolygonRule.
    [[nodiscard]] virtual QelError GetCharWidthFine(WCHAR c, int32_t* wholeOut, int32_t* fineOut) {
        if (!wholeOut || !fineOut) return generalErrInvalidParameter;
        const QelError e = GetCharWidth(c, wholeOut);
        *fineOut = e == kQelOk ? *wholeOut * 64 : 0;
        return e;
    }

protected:
    ~ICanvas() = default;
};
