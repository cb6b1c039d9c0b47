// DCanvasWin32: the canvas over the platform's device contexts. A window
// canvas draws into its window's device context (or one the program lends);
// an offscreen canvas draws into a 5-6-5 bitmap of its own. Every drawing call
// scales its coordinates, applies the drawing state to a device context and
// restores the device context afterwards.
#pragma once

#include "platformlib/canvas/ICanvas.h"

class IQelFont;
struct IBitmapImage;
struct GlyphCache;

// The drawing state; PushState keeps copies of it.
struct CanvasState {
    uint32_t textAlign = kCanvasAlignBaseline;
    uint16_t stateTag = 2;
    uint16_t userValue = 0;
    int32_t scaleNumerator = 1;
    int32_t scaleDenominator = 1;
    CanvasRect clip{0, 0, 0, 0};
    // The face, when set, is a VString the state owns.
    FontDescription font{nullptr, kScriptLatin, kFontClassUnclassified, 10, 0, 0, 1.0f};
    uint16_t fillStyle = kCanvasFillSolid;
    uint16_t fillPattern = 0;
    uint16_t lineStyle = kCanvasLineSolid;
    int32_t lineWidth = 1;
    int32_t lineExtra = 1; // kept for the caller; drawing does not use it
    CanvasColor background{0, 0, 0, 0};
    CanvasColor foreground{0, 0, 0, 0};
    float characterSpacing = 0.0f; // added after every character
    float wordSpacing = 0.0f;      // added after every space
};

// The glyph cache behind the cached text operations (CanvasGlyphCache.cpp).
// GlyphCacheCreate makes a new cache the caller frees with GlyphCacheFree.
[[nodiscard]] QelError GlyphCacheCreate(GlyphCache** cacheOut);
void GlyphCacheFree(GlyphCache* cache);

class DCanvasWin32 final : public ICanvas {
public:
    // Width and height of the private canvas glyphs are rendered on.
    static constexpr int32_t kGlyphCanvasWidth = 400;
    static constexpr int32_t kGlyphCanvasHeight = 300;

    DCanvasWin32();

    [[nodiscard]] QelError Init(int32_t kind, const CanvasRect* bounds, IQelFontManager* fontManager,
                                HWND window) override;
    [[nodiscard]] QelError SetDeviceContext(HDC dc, uint32_t unused) override;
    [[nodiscard]] QelError DetachDeviceContext() override;
    [[nodiscard]] QelError AcquireDC(HDC* dcOut) override;
    [[nodiscard]] QelError ReleaseDC() override;
    HBITMAP GetBitmapHandle() override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    [[nodiscard]] QelError NotImplemented(const void* argument) override;
    [[nodiscard]] QelError NotImplemented2(const void* argument) override;
    [[nodiscard]] QelError PushState() override;
    [[nodiscard]] QelError PopState() override;
    [[nodiscard]] QelError GetCanvasKind(int32_t* kindOut) override;
    [[nodiscard]] QelError GetBounds(CanvasRect* boundsOut) override;
    [[nodiscard]] QelError SetBounds(const CanvasRect* bounds) override;
    [[nodiscard]] QelError GetStateTag(uint16_t* tagOut) override;
    [[nodiscard]] QelError SetUserValue(uint16_t value) override;
    [[nodiscard]] QelError GetUserValue(uint16_t* valueOut) override;
    [[nodiscard]] QelError SetScale(int32_t numerator, int32_t denominator) override;
    [[nodiscard]] QelError GetScale(int32_t* numeratorOut, int32_t* denominatorOut) override;
    [[nodiscard]] QelError SetClipRect(const CanvasRect* clip) override;
    [[nodiscard]] QelError GetClipRect(CanvasRect* clipOut) override;
    [[nodiscard]] QelError SetForeColor(const CanvasColor* color) override;
    [[nodiscard]] QelError GetForeColor(CanvasColor* colorOut) override;
    [[nodiscard]] QelError SetBackColor(const CanvasColor* color) override;
    [[nodiscard]] QelError GetBackColor(CanvasColor* colorOut) override;
    [[nodiscard]] QelError ReleaseFont() override;
    [[nodiscard]] QelError SetCharacterSpacing(float spacing) override;
    [[nodiscard]] QelError SetWordSpacing(float spacing) override;
    [[nodiscard]] QelError GetPixel(int32_t x, int32_t y, CanvasColor* colorOut) override;
    [[nodiscard]] QelError GetPixelAt(const CanvasPoint* point, CanvasColor* colorOut) override;
    [[nodiscard]] QelError SetPixel(int32_t x, int32_t y) override;
    [[nodiscard]] QelError SetPixelAt(const CanvasPoint* point) override;
    [[nodiscard]] QelError DrawLineCoords(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    [[nodiscard]] QelError DrawLine(const CanvasPoint* start, const CanvasPoint* end) override;
    [[nodiscard]] QelError FrameRect(const CanvasRect* rect, uint32_t variant) override;
    [[nodiscard]] QelError FillRect(const CanvasRect* rect, uint32_t variant) override;
    [[nodiscard]] QelError CopyFromCanvas(ICanvas* source, const CanvasRect* sourceRect,
                                          const CanvasPoint* destination) override;
    [[nodiscard]] QelError DrawPolyline(uint32_t count, const CanvasPoint* points) override;
    [[nodiscard]] QelError FramePolygon(uint32_t count, const CanvasPoint* points) override;
    [[nodiscard]] QelError FillPolygon(uint32_t count, const CanvasPoint* points) override;
    [[nodiscard]] QelError DrawBezier(const CanvasPoint* start, const CanvasPoint* control1,
                                      const CanvasPoint* control2, const CanvasPoint* end) override;
    [[nodiscard]] QelError FillGradient(GradientFillRequest* request, uint32_t unused) override;
    [[nodiscard]] QelError ReadPixels(int32_t row, int32_t column, int32_t* countInOut,
                                      CanvasColor* pixels) override;
    [[nodiscard]] QelError WritePixels(int32_t row, int32_t column, int32_t count,
                                       const CanvasColor* pixels) override;
    [[nodiscard]] QelError DrawTextRange(VString* text, uint32_t first, uint32_t count,
                                         const CanvasPoint* point) override;
    [[nodiscard]] QelError SetTextAlign(uint32_t align) override;
    [[nodiscard]] QelError GetTextAlign(uint32_t* alignOut) override;
    [[nodiscard]] QelError FitTextInWidth(VString* text, uint32_t first, uint32_t width,
                                          uint32_t* countOut) override;
    [[nodiscard]] QelError MeasureTextRange(VString* text, uint32_t first, uint32_t count,
                                            uint32_t* widthOut) override;
    [[nodiscard]] QelError DrawCharAt(WCHAR c, const CanvasPoint* point) override;
    [[nodiscard]] QelError GetCharWidth(WCHAR c, int32_t* widthOut) override;
    [[nodiscard]] QelError DrawGraphic(GraphicDrawRequest* request) override;
    [[nodiscard]] QelError GetGraphicInfo(int32_t kind, IQelStream* stream, uint32_t* widthOut,
                                          uint32_t* heightOut, uint32_t* depthOut) override;
    [[nodiscard]] QelError SetFillStyle(const uint16_t* style, const uint16_t* pattern) override;
    [[nodiscard]] QelError GetFillStyle(uint16_t* styleOut, uint16_t* patternOut) override;
    [[nodiscard]] QelError SetLineStyle(const uint16_t* style, int32_t width, int32_t extra) override;
    [[nodiscard]] QelError GetLineStyle(uint16_t* styleOut, int32_t* widthOut, int32_t* extraOut) override;
    [[nodiscard]] QelError FrameEllipse(const CanvasRect* rect) override;
    [[nodiscard]] QelError DrawArc(const CanvasRect* rect, double start, double end) override;
    [[nodiscard]] QelError DrawArcToPoints(const CanvasRect* rect, const CanvasPoint* first,
                                           const CanvasPoint* second) override;
    [[nodiscard]] QelError FramePie(const CanvasRect* rect, double start, double end) override;
    [[nodiscard]] QelError FramePieToPoints(const CanvasRect* rect, const CanvasPoint* first,
                                            const CanvasPoint* second) override;
    [[nodiscard]] QelError FrameChordToPoints(const CanvasRect* rect, const CanvasPoint* first,
                                              const CanvasPoint* second) override;
    [[nodiscard]] QelError FillEllipse(const CanvasRect* rect) override;
    [[nodiscard]] QelError FillPie(const CanvasRect* rect, double start, double end) override;
    [[nodiscard]] QelError FillPieToPoints(const CanvasRect* rect, const CanvasPoint* first,
                                           const CanvasPoint* second) override;
    [[nodiscard]] QelError FillChordToPoints(const CanvasRect* rect, const CanvasPoint* first,
                                             const CanvasPoint* second) override;
    [[nodiscard]] QelError SelectFontInPoints(const FontDescription* font, uint8_t* exactOut) override;
    [[nodiscard]] QelError SelectFont(const FontDescription* font, uint8_t* exactOut) override;
    [[nodiscard]] QelError GetFontInPoints(FontDescription* fontOut, int16_t* ascentOut, int16_t* descentOut,
                                           int16_t* heightOut, uint8_t* availableOut) override;
    [[nodiscard]] QelError GetFont(FontDescription* fontOut, int16_t* ascentOut, int16_t* descentOut,
                                   int16_t* heightOut, uint8_t* availableOut) override;
    [[nodiscard]] QelError DrawCachedGlyph(WCHAR c, const CanvasPoint* point, int32_t* advanceOut) override;
    [[nodiscard]] QelError GetCachedGlyphWidth(WCHAR c, int32_t* advanceOut) override;
    [[nodiscard]] QelError SelectFontByIndex(uint32_t font, uint32_t unused, uint8_t bold,
                                             uint8_t italic) override;
    [[nodiscard]] QelError DrawCharUncached(WCHAR c, const CanvasPoint* point) override;
    [[nodiscard]] QelError GetCharWidthUncached(WCHAR c, int32_t* widthOut) override;
    [[nodiscard]] QelError SetGlyphCacheEnabled(uint8_t enabled) override;
    void DeletingDestructor(uint32_t flags) override;
    [[nodiscard]] QelError FillPolygonRule(uint32_t count, const CanvasPoint* points, uint8_t winding) override;
    [[nodiscard]] QelError GetCharWidthFine(WCHAR c, int32_t* wholeOut, int32_t* fineOut) override;

    // Platform text-align flags of a state alignment value.
    static UINT MapTextAlign(uint32_t align);
    // v * numerator / denominator in 64 bits, truncated toward zero and held to 32 bits.
    static int32_t ScaleValue(int32_t v, int32_t numerator, int32_t denominator);

    // Pictures through the platform's imaging service (platformlib/canvaspictures/CanvasPictures.cpp).
    // They answer 0, an error code of ours, or the failing platform HRESULT unchanged.
    [[nodiscard]] QelError RenderWindowsGraphic(uint32_t kind, IQelStream* stream, const CanvasRect* target,
                                                const CanvasColor* transparent, uint32_t layout);
    [[nodiscard]] QelError GetWindowsGraphicInfo(IQelStream* stream, uint32_t* widthOut, uint32_t* heightOut,
                                                 uint32_t* depthOut);
    [[nodiscard]] QelError BlendImageBits(IBitmapImage* bitmap, HBITMAP section, void* bits, const RECT* rect);
    [[nodiscard]] QelError CreateMaskBitmap(HDC memoryDC, HBITMAP picture, const CanvasColor* transparent,
                                            HBITMAP* maskOut);
    [[nodiscard]] QelError BlitWithMask(HDC memoryDC, HBITMAP picture, HBITMAP mask, const CanvasRect* destination);

    // For the glyph cache, the pictures and the tests (all borrowed).
    const CanvasState* State() const { return state; }
    IQelFontManager* FontManager() const { return fontManager; }
    IQelFont* CurrentFont() const { return currentFont; }
    GlyphCache* Cache() const { return glyphCache; }
    ICanvas* CacheCanvas() const { return glyphCacheCanvas; }
    bool GlyphCacheEnabled() const { return glyphCacheEnabled != 0; }
    void* Pixels() const { return pixels; }
    HWND Window() const { return window; }
    uint32_t StackDepth() const { return stackCount; }

private:
    struct StateNode {
        CanvasState state;
        StateNode* previous;
    };

    ~DCanvasWin32();

    bool IsOffscreen() const { return kind == kCanvasOffscreen; }
    CanvasPoint ScalePoint(const CanvasPoint& p) const;
    CanvasRect ScaleRect(const CanvasRect& r) const;

    // Device context and the objects the state gives it.
    [[nodiscard]] QelError CreateStatePen(bool widthOne, HPEN* penOut);
    [[nodiscard]] QelError CreateStateBrush(HBRUSH* brushOut);
    [[nodiscard]] QelError CreatePatternBitmap(HBITMAP* bitmapOut);
    [[nodiscard]] QelError BitmapToPackedDib(HBITMAP bitmap, uint8_t** packedOut);
    [[nodiscard]] QelError CreateOffscreenBitmap();
    [[nodiscard]] QelError CreateOffscreenDC();
    void DeleteOffscreenDC();
    // Configures the held device context from the state, remembering what it replaces.
    [[nodiscard]] QelError ApplyState();
    // Puts back what ApplyState replaced and deletes the state's pen and brush.
    void UndoState();

    [[nodiscard]] QelError PixelRun(int32_t row, int32_t column, int64_t count, size_t* offsetOut,
                                    int32_t* countOut) const;

    // Shapes.
    enum class Figure { Polyline, Outline, Filled };
    [[nodiscard]] QelError DrawPoints(Figure figure, uint32_t count, const CanvasPoint* points, bool scaled,
                                      bool winding = false);
    [[nodiscard]] QelError DrawArcFigure(Figure figure, bool pie, const CanvasRect* rect, double a, double b);
    [[nodiscard]] QelError DrawArcToPointsFigure(Figure figure, bool pie, const CanvasRect* rect,
                                                 const CanvasPoint* first, const CanvasPoint* second);
    [[nodiscard]] QelError DrawEllipse(const CanvasRect* rect, bool filled);

    // Text.
    [[nodiscard]] QelError CharAdvance(WCHAR c, float glyphWidth, float* advanceOut) const;
    [[nodiscard]] static QelError TextRun(VString* text, uint32_t first, uint32_t count, const WCHAR** charsOut);
    void FreeFace(CanvasState* s);
    [[nodiscard]] QelError CopyState(const CanvasState& from, CanvasState* to);

    GlyphCache* glyphCache;
    ICanvas* glyphCacheCanvas; // owned reference
    uint8_t glyphCacheEnabled;
    // A glyph cache's own canvas: its pixels are not painted white when made, since every render
    // paints the area it reads first; memory never drawn on then costs nothing.
    bool paintedOnlyWhereRendered = false;
    int32_t refCount;
    CanvasRect bounds;
    CanvasState* state;
    StateNode* stackFirst; // the oldest pushed state
    uint32_t stackCount;
    StateNode* stackLast; // the most recently pushed state
    int32_t kind;
    IQelFontManager* fontManager; // one reference
    IQelFont* currentFont;        // one reference, or null
    HWND window;
    HDC dc;
    HDC referenceDC; // lent by the caller to an offscreen canvas
    HBITMAP offscreenBitmap;
    void* pixels;
    HGDIOBJ previousBitmap;
    HGDIOBJ previousFont;
    HGDIOBJ previousPen;
    HGDIOBJ previousBrush;
    COLORREF previousTextColor;
    COLORREF previousBackColor;
    int previousBackMode;
    UINT previousTextAlign;
    uint8_t ownsDC;
    // The pen and brush made from the state for the device context now held.
    HPEN statePen;
    HBRUSH stateBrush;
    uint32_t acquireDepth; // AcquireDC calls not yet matched by ReleaseDC
};
