// What the action manager asks of the page bitmap and view, the progress bar and the search results.
// The viewer's canvas, progress and search managers implement these; the action manager owns them.
#pragma once

#include "pdfkit/PdfKit.h"

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

#include <cstdint>

class IListener;

class IFoxitSearchManager {
public:
    virtual ~IFoxitSearchManager() = default;
    virtual void SetListener(IListener* listener) = 0;
    virtual bool HasResultsForPage(uint16_t page) const = 0;
    virtual uint32_t GetResultCount() const = 0;
    [[nodiscard]] virtual QelError GetResultRect(uint32_t index, PdfKitRect* rect) const = 0;
};

class IFoxitCanvasManager {
public:
    virtual ~IFoxitCanvasManager() = default;
    // Destroys the bitmap, creates one of the new size and tells the page view.
    [[nodiscard]] virtual QelError SetPageSize(int32_t width, int32_t height, bool resetPosition) = 0;
    [[nodiscard]] virtual QelError DestroyBitmap() = 0;
    [[nodiscard]] virtual QelError CopyToScreen() = 0;
    // The kit's answers unchanged: 0 done, 8 call again, other failure.
    virtual int StartRender(PdfKitPage* page, PdfPause* pause) = 0;
    virtual int ContinueRender(PdfKitPage* page, PdfPause* pause) = 0;
    [[nodiscard]] virtual QelError Draw(bool documentOpen, uint16_t page, IFoxitSearchManager* results,
                                        int32_t pageWidth, int32_t pageHeight, uint16_t alpha) = 0;
    [[nodiscard]] virtual QelError OnScroll(uint32_t direction) = 0;
    [[nodiscard]] virtual QelError OnPenDown(uint32_t a, uint32_t b, uint32_t c, const POINT* point,
                                             uint8_t* handled) = 0;
    [[nodiscard]] virtual QelError OnPenUp(uint32_t a, uint32_t b, uint32_t c, const POINT* point,
                                           uint8_t* handled) = 0;
    [[nodiscard]] virtual QelError OnPenMove(uint32_t a, uint32_t b, uint32_t c, const POINT* point,
                                             uint8_t* handled) = 0;
    [[nodiscard]] virtual QelError SetScrollStep(uint32_t mode) = 0;
    virtual uint32_t GetScrollStep() = 0;
};

class IFoxitProgressManager {
public:
    virtual ~IFoxitProgressManager() = default;
    [[nodiscard]] virtual QelError Begin(uint32_t total) = 0;
    [[nodiscard]] virtual QelError Update(uint32_t done, bool clampTo99) = 0;
    [[nodiscard]] virtual QelError End() = 0;
};
