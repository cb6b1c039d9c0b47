// The page bitmap: the kit renders the page into a 32-bit bitmap of its own, which is then turned
// into a 5-6-5 DIB section selected into the main view's page memory DC. The canvas manager pairs
// that bitmap with the page view and forwards the action manager's calls to them.
#pragma once

#include "pdfkit/PdfKit.h"
#include "pdfviewer/FoxitManagers.h"

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

#include <cstdint>

class DFoxitCanvasViewWin;

// Turns width 32-bit pixels (blue in bits 0-7, green 8-15, red 16-23) into 5-6-5 pixels: the top five
// bits of red, six of green and five of blue.
void FoxitConvertRowTo565(const uint32_t* source, uint16_t* destination, int32_t width);
inline uint16_t FoxitPixelTo565(uint32_t v) {
    return uint16_t((((v >> 10) << 5) & 0x07E0) | ((v >> 3) & 0x001F) | ((v >> 19) << 11));
}

class DFoxitCanvasWin {
public:
    DFoxitCanvasWin() = default;
    virtual ~DFoxitCanvasWin();
    DFoxitCanvasWin(const DFoxitCanvasWin&) = delete;
    DFoxitCanvasWin& operator=(const DFoxitCanvasWin&) = delete;

    // Both handles belong to the main view and are read at each use.
    void Init(HDC* pageDc, HWND* window) {
        pageDcRef = pageDc;
        windowRef = window;
    }

    // A new kit bitmap, white everywhere.
    [[nodiscard]] virtual QelError CreateBitmap(int32_t width, int32_t height);
    [[nodiscard]] virtual QelError DestroyBitmap();
    // Converts the rendered bitmap into a new DIB in the page memory DC; the previous DIB stays
    // selected when anything fails.
    [[nodiscard]] virtual QelError Blit();
    virtual int StartRender(PdfKitPage* page, PdfPause* pause);
    virtual int ContinueRender(PdfKitPage* page, PdfPause* pause);

    bool HasBitmap() const { return bitmap != nullptr; }

    int32_t width = 0;
    int32_t height = 0;
    PdfKitBitmap* bitmap = nullptr;
    HDC* pageDcRef = nullptr;
    HWND* windowRef = nullptr;

private:
    [[nodiscard]] QelError ConvertToDib();
};

class DFoxitCanvasManager : public IFoxitCanvasManager {
public:
    DFoxitCanvasManager() = default;
    ~DFoxitCanvasManager() override;
    DFoxitCanvasManager(const DFoxitCanvasManager&) = delete;
    DFoxitCanvasManager& operator=(const DFoxitCanvasManager&) = delete;

    // Takes ownership of both.
    void Init(DFoxitCanvasWin* bitmap, DFoxitCanvasViewWin* view);

    [[nodiscard]] QelError SetPageSize(int32_t width, int32_t height, bool resetPosition) override;
    [[nodiscard]] QelError DestroyBitmap() override;
    [[nodiscard]] QelError CopyToScreen() override;
    int StartRender(PdfKitPage* page, PdfPause* pause) override;
    int ContinueRender(PdfKitPage* page, PdfPause* pause) override;
    [[nodiscard]] QelError Draw(bool documentOpen, uint16_t page, IFoxitSearchManager* results, int32_t pageWidth,
                                int32_t pageHeight, uint16_t alpha) override;
    [[nodiscard]] QelError OnScroll(uint32_t direction) override;
    [[nodiscard]] QelError OnPenDown(uint32_t a, uint32_t b, uint32_t c, const POINT* point,
                                     uint8_t* handled) override;
    [[nodiscard]] QelError OnPenUp(uint32_t a, uint32_t b, uint32_t c, const POINT* point,
                                   uint8_t* handled) override;
    [[nodiscard]] QelError OnPenMove(uint32_t a, uint32_t b, uint32_t c, const POINT* point,
                                     uint8_t* handled) override;
    [[nodiscard]] QelError SetScrollStep(uint32_t mode) override;
    uint32_t GetScrollStep() override;

    DFoxitCanvasWin* bitmap = nullptr;
    DFoxitCanvasViewWin* view = nullptr;
};
