// The slideshow's drawing front end. Views, blocks, the caret and the render engine draw and measure
// through it: DCanvasManager holds the text metrics the render engine and the text blocks read;
// DWinCanvasManager holds the window canvas and an offscreen canvas of the platform library, the font
// manager, the zoom of the current view (tenths of a percent: 1000 shows the 640 by 480 slide at full
// size), the current colours, and the switch that holds back drawing on the window while the main view is
// not painting; what it held back is gathered in the pending rectangle.
#pragma once


#include "foundation/ErrorCodes.h"
#include "platformlib/canvas/ICanvas.h"
#include "appshell/caret/ICaretCanvas.h"
#include "wince/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

class VString;
class IQelClassFactory;
class IQelFontManager;

namespace vistrel {

class DWinResourceManager;

// Drawing targets: 1 the offscreen canvas, any other value the window.
constexpr int32_t kPresTargetWindow = 0;
constexpr int32_t kPresTargetOffscreen = 1;

// The text metrics, in the order the render engine reads them.
struct PresTextMetrics {
    int32_t metricsSet = 0;    // 1 once computed; also the render engine's drawing unit
    int32_t lineHeight = 0;
    int32_t scrollStepX = 0;   // the slide view's scroll steps
    int32_t scrollStepY = 0;
    int32_t lineHeight2 = 0;
    int32_t smallGap = 0;      // a third of "W"
    int32_t pageScale = 0;
    int32_t twipsPerPixel = 0;
    int32_t pixelsPerInch = 0;
    int32_t pixelsPerHalfInch = 0;
    int32_t lineCountClass = 0; // 2 when fewer than 20 reference lines fit
    int32_t fourWidths = 0;
    int32_t widthW = 0;
    int32_t margin = 0;
    int32_t textAreaWidth = 0;
    uint8_t metricsForView = 0;
    uint8_t leftScrollBar = 0;
};

// Where a picture of width by height shows in a view: centred along each side it leaves free, from the
// view's edge along a side it overflows (the view then scrolls over it). A deck of another shape than the
// view's is so letterboxed in the view's margin.
CanvasRect SlidePictureInView(const CanvasRect& view, int32_t width, int32_t height);

class DCanvasManager : public ICaretCanvas {
public:
    DCanvasManager() = default;
    virtual ~DCanvasManager() = default;                                                          // 0
    DCanvasManager(const DCanvasManager&) = delete;
    DCanvasManager& operator=(const DCanvasManager&) = delete;

    // SetFillColor (black), then FillRect: the caret draws itself with it.
    [[nodiscard]] virtual QelError FillRectBlack(int32_t target, const CanvasRect* rect);                 // 1
    // The caret's bar: black on the window.
    [[nodiscard]] QelError FillCaretBar(const CanvasRect* rect) override { return FillRectBlack(kPresTargetWindow, rect); }
    [[nodiscard]] virtual QelError SetTextAreaSize(int32_t width, int32_t height) = 0;                   // 2
    [[nodiscard]] virtual QelError GetTextEncoding(uint32_t* encodingOut) = 0;                           // 3
    virtual int32_t GetOffscreenWidth() = 0;                                                             // 4
    virtual int32_t GetOffscreenHeight() = 0;                                                            // 5
    [[nodiscard]] virtual QelError SetOffscreenSize(int32_t width, int32_t height) = 0;                  // 6
    // familyClass 1 monospace, 2 serif, 3 sans serif; style bit 0 bold, bit 1 italic; inverse: selected text.
    [[nodiscard]] virtual QelError SelectFont(int32_t familyClass, int32_t script, uint32_t points, uint32_t style,
                                              uint8_t inverse) = 0;                                      // 7
    [[nodiscard]] virtual QelError SetTextColor(const CanvasColor* color) = 0;                           // 8
    [[nodiscard]] virtual QelError SetFillColor(const CanvasColor* color) = 0;                           // 9
    [[nodiscard]] virtual QelError GetFontHeight(int32_t* heightOut, int32_t* descentOut) = 0;           // 10
    [[nodiscard]] virtual QelError GetCharWidth(const VString* text, uint32_t index, int32_t* widthOut) = 0; // 11
    [[nodiscard]] virtual QelError GetImageSize(uint32_t kind, int32_t* widthOut, int32_t* heightOut) = 0; // 12
    [[nodiscard]] virtual QelError GetClipRect(int32_t target, CanvasRect* rectOut) = 0;                 // 13
    [[nodiscard]] virtual QelError SetClipRect(int32_t target, const CanvasRect* rect) = 0;              // 14
    [[nodiscard]] virtual QelError DrawText(int32_t target, const VString* text, uint32_t first, uint32_t count,
                                            int32_t x, int32_t y) = 0;                                   // 15
    [[nodiscard]] virtual QelError DrawLine(int32_t target, const CanvasPoint* from, const CanvasPoint* to) = 0; // 16
    [[nodiscard]] virtual QelError FillRect(int32_t target, const CanvasRect* rect) = 0;                 // 17
    [[nodiscard]] virtual QelError FrameRect(int32_t target, const CanvasRect* rect) = 0;                // 18
    [[nodiscard]] virtual QelError FillSelection(int32_t target, const CanvasRect* rect) = 0;            // 19
    [[nodiscard]] virtual QelError FillRectWhite(int32_t target, const CanvasRect* rect) = 0;            // 20
    [[nodiscard]] virtual QelError CopyRect(int32_t source, int32_t destination, const CanvasRect* sourceRect,
                                            const CanvasPoint* destinationPoint) = 0;                    // 21
    [[nodiscard]] virtual QelError DrawImage(uint8_t toOffscreen, uint32_t kind, const CanvasPoint* point) = 0; // 22
    [[nodiscard]] virtual QelError Reserved23() = 0;                                                     // 23
    virtual int32_t GetScriptForChar(uint32_t character) = 0;                                            // 24
    // One reference added.
    [[nodiscard]] virtual QelError GetFontManager(IQelFontManager** fontManagerOut) = 0;                 // 25
    // windowCanvas: the window canvas with one reference added; else a new offscreen canvas owned by the
    // caller. Answers 0 also when no canvas results: the caller tests canvasOut.
    [[nodiscard]] virtual QelError GetCanvas(ICanvas** canvasOut, uint8_t windowCanvas, int32_t width,
                                             int32_t height) = 0;                                        // 26
    [[nodiscard]] virtual QelError GetSlideSize(int32_t* widthOut, int32_t* heightOut) = 0;              // 27
    // width, height: the text area in pixels; pageTwips: the page width the text is laid out for.
    [[nodiscard]] virtual QelError ComputeTextMetrics(int32_t width, int32_t height, int32_t pageTwips,
                                                      int32_t margin);                                   // 28
    // The deck's own proportions (its slide size in any one unit): GetSlideSize answers the largest picture
    // of this shape. A size that cannot be a shape (not above 0) keeps the standard 4:3. Answers whether
    // the shape changed.
    virtual bool SetSlideProportions(int32_t width, int32_t height);
    // Where the slide view shows the slide picture (GetSlideSize's) in its view: see SlidePictureInView.
    [[nodiscard]] QelError GetSlidePictureRect(const CanvasRect& view, CanvasRect* out);

    PresTextMetrics metrics;
    uint8_t scaleFonts = 1;
    int32_t slideShapeWidth = 4;
    int32_t slideShapeHeight = 3;
};

class DWinCanvasManager : public DCanvasManager {
public:
    DWinCanvasManager();
    ~DWinCanvasManager() override;

    // 0x07370003 without the object's factory, 0x07370004 without a resource manager. Creates both canvases
    // over the client rectangle and reads the screen's resolution.
    [[nodiscard]] QelError Initialize(DWinResourceManager* resources, const CanvasRect* client, HWND window);
    // Borrowed: the platform extender owns the factory; null when the platform library is missing.
    void SetClassFactory(IQelClassFactory* factory) { classFactory = factory; }
    [[nodiscard]] QelError SetClientRect(const CanvasRect* rect);
    // zoom 0: automatic (the slide fits the client area); keepAutomatic 0 turns automatic zoom off.
    [[nodiscard]] QelError SetZoom(uint32_t zoom, uint8_t keepAutomatic);
    [[nodiscard]] QelError RefreshScreenDpi(int32_t* dpiOut);
    uint32_t GetFontResolution() const;
    void SetFontResolution(uint32_t dotsPerInch);
    [[nodiscard]] QelError CreateCanvas(ICanvas** canvasOut, int32_t kind, const CanvasRect* bounds);

    QelError SetTextAreaSize(int32_t width, int32_t height) override;
    QelError GetTextEncoding(uint32_t* encodingOut) override;
    int32_t GetOffscreenWidth() override { return offscreenWidth; }
    int32_t GetOffscreenHeight() override { return offscreenHeight; }
    QelError SetOffscreenSize(int32_t width, int32_t height) override;
    QelError SelectFont(int32_t familyClass, int32_t script, uint32_t points, uint32_t style, uint8_t inverse) override;
    QelError SetTextColor(const CanvasColor* color) override;
    QelError SetFillColor(const CanvasColor* color) override;
    QelError GetFontHeight(int32_t* heightOut, int32_t* descentOut) override;
    QelError GetCharWidth(const VString* text, uint32_t index, int32_t* widthOut) override;
    QelError GetImageSize(uint32_t kind, int32_t* widthOut, int32_t* heightOut) override;
    QelError GetClipRect(int32_t target, CanvasRect* rectOut) override;
    QelError SetClipRect(int32_t target, const CanvasRect* rect) override;
    QelError DrawText(int32_t target, const VString* text, uint32_t first, uint32_t count, int32_t x,
                      int32_t y) override;
    QelError DrawLine(int32_t target, const CanvasPoint* from, const CanvasPoint* to) override;
    QelError FillRect(int32_t target, const CanvasRect* rect) override;
    QelError FrameRect(int32_t target, const CanvasRect* rect) override;
    QelError FillSelection(int32_t target, const CanvasRect* rect) override;
    QelError FillRectWhite(int32_t target, const CanvasRect* rect) override;
    QelError CopyRect(int32_t source, int32_t destination, const CanvasRect* sourceRect,
                      const CanvasPoint* destinationPoint) override;
    QelError DrawImage(uint8_t toOffscreen, uint32_t kind, const CanvasPoint* point) override;
    QelError Reserved23() override { return kQelOk; }
    int32_t GetScriptForChar(uint32_t character) override;
    QelError GetFontManager(IQelFontManager** fontManagerOut) override;
    QelError GetCanvas(ICanvas** canvasOut, uint8_t windowCanvas, int32_t width, int32_t height) override;
    QelError GetSlideSize(int32_t* widthOut, int32_t* heightOut) override;
    bool SetSlideProportions(int32_t width, int32_t height) override;

    HWND window = nullptr;
    DWinResourceManager* resourceManager = nullptr; // borrowed
    uint32_t zoom = 1000;
    IQelClassFactory* classFactory = nullptr; // borrowed
    IQelFontManager* fontManager = nullptr;   // one reference
    ICanvas* windowCanvas = nullptr;          // one reference
    ICanvas* offscreenCanvas = nullptr;       // one reference
    uint8_t inverseText = 0;
    uint8_t directDrawing = 1;
    // When set, each text drawn is added to it as "x y text" in UTF-8: a headless tool reads back what a view
    // showed.
    std::vector<std::string>* drawnTexts = nullptr;
    // When set, a copy within the window (a view scrolling what stays on screen) adds how far it moved the
    // pixels up (down: less): with drawnTexts a tool places each text in the content, not only on screen.
    int64_t* windowScrolled = nullptr;
    CanvasRect pendingRect{0, 0, 0, 0};
    CanvasRect clientRect{0, 0, 0, 0};
    CanvasColor textColor{0, 0, 0, 0};
    CanvasColor fillColor{0, 0, 0, 0};
    CanvasRect viewRect{0, 0, 640, 480};
    int32_t offscreenWidth = 0;
    int32_t offscreenHeight = 0;
    int32_t screenDpi = 0;
    uint8_t automaticZoom = 1;
    // Where the note-marker bitmaps are loaded from (null: the program's own resources).
    HINSTANCE bitmapModule = nullptr;

private:
    ICanvas* Target(int32_t target) const { return target == kPresTargetOffscreen ? offscreenCanvas : windowCanvas; }
    // Drawing aimed at the window is held back while direct drawing is off; what it would have covered is
    // added to the pending rectangle.
    bool HeldBack(int32_t target, const CanvasRect& covered);
    void RecordDrawnText(const VString* text, uint32_t first, uint32_t count, int32_t x, int32_t y);
    void ComputeAutomaticZoom();
};

}  // namespace vistrel
