// The sheet table view's units and shared drawing state: the paint context the program fills for
// each paint, the scroll bars the view drives, and the metrics of one view (resolution, zoom, the
// document, the sheet's extent) with the conversions between twips and pixels, the geometry
// lookups and the drawing primitives (defined by the view's library).
#pragma once

#include <cstdint>

#include "workbook/base/Bitmap.h"
#include "wince/WinTypes.h"

class ICanvas;
class IQelFontManager;
class ITlyTable;
struct Document;
struct Sheet;
struct SheetGlyphCache;

// Sheet limits.
constexpr int32_t kSheetLastRow = 65535;
constexpr int32_t kSheetLastColumn = 255;

// Zoom and resolution bounds the metrics hold to: the program hands over at most 440 percent, and
// a stored percentage of 0 or a resolution of 0 must not reach a division.
constexpr int32_t kSheetViewMinZoom = 5;
constexpr int32_t kSheetViewMaxZoom = 1000;

// What the program hands the view for one paint (borrowed for the paint's duration).
struct SheetPaintContext {
    ITlyTable* table;
    ICanvas* canvas; // the offscreen canvas; lines and characters the cache cannot give go here
    struct {
        uint8_t present;
        uint16_t* pixels; // 5-6-5, top row first; null: everything is drawn on the canvas
        int32_t width;
        int32_t height;
        int32_t stride; // bytes per row
    } surface;
    SheetGlyphCache* glyphCache;
    int32_t dpiX;
    int32_t dpiY;
    int32_t measuredDpi; // 0 when not measured
    int32_t drawingZoom;
    IQelFontManager* fontManager;
};

// A scroll bar of the program (slots in this order).
class ITlyScrollBarEvent {
public:
    virtual ~ITlyScrollBarEvent() = default;
    virtual int32_t GetThickness() = 0;
    virtual void SetRange(int32_t maximum, int32_t page) = 0;
    virtual void SetPosition(int32_t position) = 0;
    virtual int32_t GetPosition() = 0;
    virtual void Redraw() = 0;
};

struct SheetViewMetrics {
    SheetPaintContext* paintContext = nullptr;
    int32_t originX = 0;
    int32_t originY = 0;
    ITlyScrollBarEvent* horizontalBar = nullptr;
    ITlyScrollBarEvent* verticalBar = nullptr;
    Document* document = nullptr;
    int32_t sheetWidth = 0;
    int32_t sheetHeight = 0;
    int32_t dpiX = 72;
    int32_t dpiY = 72;
    int32_t zoomPercent = 100;
    uint8_t headingsHidden = 0;
    // Digits of the last row the view shows: the row headings widen for more than three.
    int32_t rowHeadingDigits = 0;

    // Test hooks: every character drawn (view coordinates of its pen position) and every cell
    // looked up by a paint.
    void (*characterHook)(void* user, WCHAR c, int32_t x, int32_t baseline) = nullptr;
    void* characterHookUser = nullptr;
    int32_t drawingRow = -1, drawingColumn = -1; // the cell whose text is being drawn; -1 otherwise
    uint64_t cellLookups = 0;

    // Conversions (truncating; large values divide first so that nothing overflows).
    int32_t TwipsToPixelsX(int64_t twips) const;
    int32_t TwipsToPixelsY(int64_t twips) const;
    int32_t PixelsToTwipsX(int32_t pixels) const;
    int32_t PixelsToTwipsY(int32_t pixels) const;
    // The values the conversions use: zoom held to 5-1000, resolutions at least 1.
    int32_t Zoom() const;
    int32_t DpiX() const { return dpiX > 0 ? dpiX : 1; }
    int32_t DpiY() const { return dpiY > 0 ? dpiY : 1; }

    // Geometry of the document's active sheet, in sheet pixels; outputs may be null.
    Sheet* ActiveSheet() const;
    void GetColumnExtent(int32_t column, int32_t* left, int32_t* right) const;
    void GetRowExtent(int32_t row, int32_t* top, int32_t* bottom) const;
    int32_t GetRowHeadingWidth() const;
    int32_t GetColumnHeadingHeight() const;
    int32_t NextVisibleRow(int32_t row) const;
    int32_t NextVisibleColumn(int32_t column) const;

    // Drawing primitives (view coordinates plus the origin); on the direct surface when the paint
    // context has one, else on the canvas. A clip rectangle is {x, y, width, height}.
    void FillRect(int32_t x, int32_t y, int32_t width, int32_t height, const CellColor& color,
                  const PixelRect* clip = nullptr) const;
    void InvertRect(int32_t x, int32_t y, int32_t width, int32_t height) const;
    void DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, const CellColor& color,
                  const PixelRect* clip = nullptr) const;
    void FrameRectWithShadow(int32_t x, int32_t y, int32_t width, int32_t height, const CellColor& color,
                             const PixelRect* clip) const;
    void DrawCharacter(int32_t fontClass, int32_t pixelSize, WCHAR c, const CellColor& color, int32_t* x,
                       int32_t baseline, const PixelRect* clip) const;
    // How far DrawCharacter moves the pen for the character, without drawing it.
    int32_t CharacterAdvance(int32_t fontClass, int32_t pixelSize, WCHAR c) const;
    // Draws the next line of a note from *position within the width limit and moves *position past
    // it (at least one character). Returns the x after the last character.
    int32_t DrawWrappedLine(const WCHAR* text, uint32_t length, uint32_t* position, int32_t x, int32_t y,
                            int32_t widthLimit, const CellColor& color, const PixelRect* clip) const;
    // Pixel width of a character at a pixel size in a font class (the class's advance widths).
    int32_t CharacterWidth(int32_t fontClass, int32_t pixelSize, WCHAR c) const;
};
