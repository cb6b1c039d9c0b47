// The word views' one drawing and measuring front end. Every block, the render engine and the caret draw
// and measure through it: it owns the screen canvas and an off-screen back buffer of the platform
// library, the font manager, the current colours, the view metrics every block reads, the switch that
// holds back drawing on the screen, and a cache of decoded pictures bounded at 4 MB. DWinCanvasManager adds
// what depends on the device: the window, the resource bitmaps and the zoom rule for font sizes.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/containers/LinkedList.h"
#include "platformlib/canvas/ICanvas.h"
#include "appshell/caret/ICaretCanvas.h"

#include <cstdint>

class VString;
class IQelFontManager;
class IQelClassFactory;
class IQelStream;
struct GraphicDrawRequest;

namespace scribon {

class DResourceManager;
struct PictureRecord;

// Drawing targets: 1 the off-screen canvas, anything else the screen.
constexpr int32_t kTargetScreen = 0;
constexpr int32_t kTargetOffscreen = 1;

// Bitmap kinds drawn in the text.
enum : uint32_t {
    kBitmapCloseBox = 1,
    kBitmapCloseBoxPressed = 2,
    kBitmapTextBoxMarker = 3,
    kBitmapUnknownObject = 4,
};

// The named zoom steps; any other zoom value is a percentage.
constexpr int16_t kZoomSmall = 1000;
constexpr int16_t kZoomNormal = 1001;
constexpr int16_t kZoomLarge = 1002;

// The metrics every block reads (see ComputeMetrics and the device adjustment).
struct ViewMetrics {
    int32_t pixelUnit = 0;
    int32_t emptyLineHeight = 0;
    int32_t lineStep = 0;
    int32_t referenceLineHeight = 0;
    int32_t smallGap = 0;
    int32_t textTwipsPerPixel = 0;
    int32_t tableTwipsPerPixel = 0;
    int32_t indentTwipsPerPixel = 0;
    int32_t pixelsPerInch = 0;
    int32_t pixelsPerHalfInch = 0;
    int32_t lineSpacingDivisor = 0;
    int32_t tableLevelLimit = 0;
    int32_t fourCharWidths = 0;
    int32_t charWidthW = 0;
    int32_t maxPictureWidth = 0;
    int32_t maxPictureHeight = 0;
    int32_t blockMargin = 0;
    int32_t viewWidth = 0;
    uint8_t caretFlag = 0;
    CanvasColor titleBackColor{};
    CanvasColor titleFrameColor{};
    CanvasColor titleTextColor{};
    char titleFontName[32] = {};
    int32_t titleFontSize = 0;
    int32_t titleTextMargin = 0;
    uint8_t barMinimumFlag = 0;
    uint8_t mirrorFlag = 0;
    int32_t minimumPaneHeight = 0;
    int32_t maxPaneCount = 0;
    CanvasColor markColor{};
    CanvasColor markColorAlt{};
    CanvasColor selectionColor{};
};

// A decoded picture of the cache, owned by the cache.
struct PictureCacheEntry {
    uint32_t pictureKey;
    ICanvas* pictureCanvas;          // one reference
    GraphicDrawRequest* decodeRequest; // owned, with its rectangle
    IQelStream* stream;              // one reference, released with the entry
};

class DCanvasManager : public ICaretCanvas {
public:
    DCanvasManager();
    virtual ~DCanvasManager();
    DCanvasManager(const DCanvasManager&) = delete;
    DCanvasManager& operator=(const DCanvasManager&) = delete;

    [[nodiscard]] virtual QelError Init(const CanvasRect* screenBounds, const CanvasRect* offscreenBounds);
    [[nodiscard]] virtual QelError FillBlackRect(int32_t target, const CanvasRect* rect);
    // The caret's bar: black on the screen.
    [[nodiscard]] QelError FillCaretBar(const CanvasRect* rect) override { return FillBlackRect(kTargetScreen, rect); }
    [[nodiscard]] virtual QelError GetTextEncoding(uint32_t* encodingOut) = 0;
    [[nodiscard]] virtual QelError InitViewMetrics(int32_t width, int32_t height) = 0;
    [[nodiscard]] virtual QelError DrawBitmapResource(bool toOffscreen, uint32_t kind, const CanvasPoint* point) = 0;
    [[nodiscard]] virtual QelError GetBitmapResourceSize(uint32_t kind, int32_t* widthOut, int32_t* heightOut) = 0;
    [[nodiscard]] virtual QelError SelectFont(const VString* face, int32_t familyClass, int32_t script, int32_t size,
                                              uint32_t style);
    [[nodiscard]] virtual QelError SetTextColor(const CanvasColor* color);
    [[nodiscard]] virtual QelError SetFillColor(const CanvasColor* color);
    [[nodiscard]] virtual QelError GetFontMetrics(int32_t* heightOut, int32_t* descentOut);
    [[nodiscard]] virtual QelError GetCharWidth(const VString* text, uint32_t index, int32_t* widthOut);
    // The character's whole-pixel advance (what drawing steps by) and its advance in 1/64 pixel (what a
    // line is measured by).
    [[nodiscard]] QelError GetCharWidthFine(const VString* text, uint32_t index, int32_t* wholeOut, int32_t* fineOut);
    [[nodiscard]] virtual QelError GetPictureSize(const PictureRecord* picture, int32_t* widthOut, int32_t* heightOut);
    [[nodiscard]] virtual QelError GetClipRect(int32_t target, CanvasRect* rectOut);
    [[nodiscard]] virtual QelError SetClipRect(int32_t target, const CanvasRect* rect);
    [[nodiscard]] virtual QelError DrawText(int32_t target, const VString* text, uint32_t first, uint32_t count,
                                            int32_t x, int32_t y);
    [[nodiscard]] virtual QelError DrawLine(int32_t target, const CanvasPoint* from, const CanvasPoint* to);
    [[nodiscard]] virtual QelError FillRect(int32_t target, const CanvasRect* rect);
    [[nodiscard]] virtual QelError OutlineRect(int32_t target, const CanvasRect* rect);
    [[nodiscard]] virtual QelError EraseRect(int32_t target, const CanvasRect* rect);
    // Clears to a background colour (0xRRGGBB; kShadingNoFill is the paper's white) as EraseRect does.
    [[nodiscard]] QelError FillBackground(int32_t target, const CanvasRect* rect, uint32_t background);
    [[nodiscard]] virtual QelError CopyArea(int32_t source, int32_t destination, const CanvasRect* rect,
                                            const CanvasPoint* point);
    [[nodiscard]] virtual QelError DrawPicture(int32_t target, const PictureRecord* picture, const CanvasPoint* point);
    [[nodiscard]] virtual QelError SubstituteSymbolChar(VString* character, const VString* fontName, bool* replacedOut);
    virtual void ClearPictureCache();
    virtual ICanvas* GetScreenCanvas();
    virtual IQelClassFactory* GetClassFactory() = 0;
    [[nodiscard]] virtual QelError ComputeMetrics(int32_t width, int32_t height, int32_t lineTwips, int32_t margin);
    [[nodiscard]] virtual QelError GetPlaceholderSize(int32_t* widthOut, int32_t* heightOut);
    [[nodiscard]] virtual QelError DrawPicturePlaceholder(int32_t target, const PictureRecord* picture,
                                                          const CanvasPoint* point);
    [[nodiscard]] virtual QelError FitPictureSize(int32_t widthTwips, int32_t heightTwips, int32_t* widthOut,
                                                  int32_t* heightOut);
    [[nodiscard]] virtual QelError CreateCanvas(ICanvas** canvasOut, int32_t kind, const CanvasRect* bounds);
    [[nodiscard]] virtual QelError GetCachedPicture(const PictureRecord* picture, PictureCacheEntry** entryOut);
    [[nodiscard]] virtual QelError CreatePictureEntry(const PictureRecord* picture, PictureCacheEntry** entryOut);
    [[nodiscard]] virtual QelError MapPictureType(uint32_t pictureType, uint32_t* platformTypeOut);
    [[nodiscard]] virtual QelError FindCachedPicture(const PictureRecord* picture, PictureCacheEntry** entryOut);
    [[nodiscard]] virtual QelError GetCacheBytes(uint32_t* totalOut);
    [[nodiscard]] virtual QelError AddCachedPicture(const PictureRecord* picture, PictureCacheEntry* entry);
    [[nodiscard]] virtual QelError RemoveCachedPicture(uint32_t index, CanvasRect* boundsOut);
    virtual void FreePictureEntry(PictureCacheEntry* entry);
    [[nodiscard]] virtual QelError ScaleFontSize(int32_t* size, bool apply);
    virtual bool IsSymbolFontName(const char* name);

    bool SetScaleFonts(bool scale);

    ViewMetrics metrics;
    uint8_t scaleFonts = 1;
    int16_t zoom = kZoomNormal;
    IQelFontManager* fontManager = nullptr; // one reference
    ICanvas* screenCanvas = nullptr;        // one reference
    ICanvas* offscreenCanvas = nullptr;     // one reference
    uint8_t capsMode = 0;
    uint8_t immediateDrawing = 1;
    uint8_t compressTables = 0;
    CanvasColor textColor{};
    CanvasColor fillColor{};
    int32_t offscreenWidth = 0;
    int32_t offscreenHeight = 0;
    LinkedList pictureCache; // PictureCacheEntry*, oldest first
    uint32_t cacheByteLimit = 0x400000;

protected:
    ICanvas* TargetCanvas(int32_t target) const { return target == kTargetOffscreen ? offscreenCanvas : screenCanvas; }
    // Drawing aimed at the screen is held back while immediateDrawing is clear.
    bool Suppressed(int32_t target) const { return target != kTargetOffscreen && !immediateDrawing; }
    QelError PicturePixelSize(const PictureRecord* picture, int32_t* w, int32_t* h);
};

class DWinCanvasManager : public DCanvasManager {
public:
    DWinCanvasManager();
    ~DWinCanvasManager() override;

    [[nodiscard]] QelError Initialize(IQelClassFactory* factory, DResourceManager* resources,
                                      const CanvasRect* screenBounds, HWND window, int32_t offscreenWidth);
    [[nodiscard]] QelError SetBounds(const CanvasRect* rect);

    [[nodiscard]] QelError GetTextEncoding(uint32_t* encodingOut) override;
    [[nodiscard]] QelError InitViewMetrics(int32_t width, int32_t height) override;
    [[nodiscard]] QelError DrawBitmapResource(bool toOffscreen, uint32_t kind, const CanvasPoint* point) override;
    [[nodiscard]] QelError GetBitmapResourceSize(uint32_t kind, int32_t* widthOut, int32_t* heightOut) override;
    IQelClassFactory* GetClassFactory() override { return classFactory; }
    [[nodiscard]] QelError ScaleFontSize(int32_t* size, bool apply) override;

    HWND window = nullptr;
    DResourceManager* resourceManager = nullptr; // borrowed
    IQelClassFactory* classFactory = nullptr;    // borrowed: the platform extender owns it
    HINSTANCE bitmapModule = nullptr;            // where the bitmaps are loaded from (null: the program)
};

}  // namespace scribon
