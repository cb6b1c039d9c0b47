// The page view: shows the rendered page in the main window's view rectangle with a grey surround
// and a black frame, scrolls by keys and by dragging, and blends the page number into the top
// right corner. The search manager holds one page's search results, which the view centres and
// marks; nothing in the program fills it yet.
#pragma once

#include "pdfkit/PdfKit.h"
#include "pdfviewer/FoxitManagers.h"

#include "foundation/ErrorCodes.h"
#include "foundation/base/Rect.h"
#include "wince/WinTypes.h"

#include <cstdint>

class IListener;

// Scroll step modes.
constexpr uint32_t kFoxitScrollStepFixed = 0;  // 20 pixels
constexpr uint32_t kFoxitScrollStepPage = 1;   // nine tenths of the visible extent
constexpr uint32_t kFoxitScrollStepFine = 2;   // 2 pixels

class DFoxitCanvasViewWin {
public:
    DFoxitCanvasViewWin() = default;
    virtual ~DFoxitCanvasViewWin() = default;

    // All three belong to the main view and are read at each use.
    void Init(HWND* window, HDC* pageDc, QelRect* viewRect) {
        windowRef = window;
        pageDcRef = pageDc;
        viewRef = viewRect;
    }

    // Directions: 0 towards the top of the page, 1 the bottom, 2 the left edge, 3 the right edge.
    // pdfViewErrAtEdge when nothing can scroll that way, or the view already stood at that edge.
    [[nodiscard]] virtual QelError OnScroll(uint32_t direction, uint32_t ignored);
    [[nodiscard]] virtual QelError OnPenDown(uint32_t a, uint32_t b, uint32_t c, const POINT* point, uint8_t* handled);
    [[nodiscard]] virtual QelError OnPenUp(uint32_t a, uint32_t b, uint32_t c, const POINT* point, uint8_t* handled);
    [[nodiscard]] virtual QelError OnPenMove(uint32_t a, uint32_t b, uint32_t c, const POINT* point, uint8_t* handled);
    // pageWidth and pageHeight in hundredths of a point (for the search marks).
    [[nodiscard]] virtual QelError Draw(bool documentOpen, bool bitmapExists, uint16_t page,
                                        IFoxitSearchManager* results, int32_t pageWidth, int32_t pageHeight,
                                        uint16_t alpha);
    [[nodiscard]] virtual QelError SetPageSize(int32_t width, int32_t height, bool resetPosition);
    [[nodiscard]] virtual QelError SetScrollStep(uint32_t mode) {
        scrollStepMode = mode;
        return kQelOk;
    }
    virtual uint32_t GetScrollStep() { return scrollStepMode; }
    int32_t GetClientWidth() const { return viewRef ? viewRef->width : 0; }
    int32_t GetClientHeight() const { return viewRef ? viewRef->height : 0; }
    int32_t GetPageWidth() const { return pageWidth; }
    int32_t GetPageHeight() const { return pageHeight; }
    int32_t GetContentWidth() const { return contentWidth; }
    int32_t GetContentHeight() const { return contentHeight; }
    // 1 when the offset was clamped, else 0.
    int ScrollHorizontally(int32_t offset);
    int ScrollVertically(int32_t offset);

    // Where the page's top left corner lands in the window for the present offsets (the centring of a
    // page smaller than the view included), as Draw places it.
    void GetPagePlacement(int32_t* x, int32_t* y);
    // A kit result rectangle turned into window pixels, widened by about 1 %.
    void GetResultRect(uint32_t index, QelRect* out, IFoxitSearchManager* results, int32_t originX, int32_t originY,
                       int32_t pageWidthHundredths, int32_t pageHeightHundredths);

    uint32_t scrollStepMode = 0;
    QelRect* viewRef = nullptr;
    HDC* pageDcRef = nullptr;
    HWND* windowRef = nullptr;
    int32_t pageX = 0, pageY = 0;
    int32_t pageWidth = 0, pageHeight = 0;
    int32_t contentWidth = 0, contentHeight = 0;
    int32_t horizontalOffset = 0, verticalOffset = 0;
    POINT lastPen{};
    bool dragging = false;

protected:
    void FillMargins(HDC dc, int32_t destX, int32_t destY);
    void DrawFrame(HDC dc, int32_t destX, int32_t destY);
    [[nodiscard]] QelError DrawPageNumber(HDC dc, uint16_t number, uint16_t alpha);
    void DrawResults(HDC dc, IFoxitSearchManager* results, int32_t pageWidthHundredths,
                     int32_t pageHeightHundredths);
};

class DFoxitSearchManager : public IFoxitSearchManager {
public:
    DFoxitSearchManager() = default;
    ~DFoxitSearchManager() override;
    DFoxitSearchManager(const DFoxitSearchManager&) = delete;
    DFoxitSearchManager& operator=(const DFoxitSearchManager&) = delete;

    void SetListener(IListener* newListener) override { listener = newListener; }
    bool HasResultsForPage(uint16_t page) const override { return valid && resultPage == page; }
    uint32_t GetResultCount() const override { return count; }
    // The rectangle is left as it was when the kit fails or the index is past the count.
    [[nodiscard]] QelError GetResultRect(uint32_t index, PdfKitRect* rect) const override;

    PdfKitResultSet* results = nullptr;
    uint16_t resultPage = 0;
    uint8_t valid = 0;
    uint32_t count = 0;
    uint8_t centred = 1;
    IListener* listener = nullptr;
};
