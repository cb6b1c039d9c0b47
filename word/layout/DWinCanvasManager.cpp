// The device's canvas manager: the window binding, the handheld's metric adjustments, the bitmaps drawn
// in the text and the zoom rule for font sizes.
#include "foundation/text/VString.h"
#include "platformlib/factory/IQelClassFactory.h"
#include "wince/Gdi.h"
#include "wince/Resource.h"
#include "word/layout/DCanvasManager.h"
#include "word/layout/DResourceManager.h"

#include <algorithm>

namespace scribon {

// Binds the canvases to a window and supplies the sizes, bitmaps and font scaling that drawing
// needs. Initialize must come first: it stores the resource manager, which both bitmap methods use
// to turn a bitmap kind into a resource identifier, and it creates the canvas setup through Init.
// SetBounds later keeps the offscreen canvas the same size as the screen canvas. InitViewMetrics
// lets ComputeMetrics fill the shared metrics and then overrides some of them.
DWinCanvasManager::DWinCanvasManager() { immediateDrawing = 0; }

DWinCanvasManager::~DWinCanvasManager() = default;

// The factory learns the main window before Init runs. The offscreen canvas takes the given width
// but the height of the screen bounds, so the two canvases can differ in width.
QelError DWinCanvasManager::Initialize(IQelClassFactory* factory, DResourceManager* resources,
                                       const CanvasRect* screenBounds, HWND windowHandle, int32_t width) {
    if (!factory || !screenBounds) return generalErrNULLPointer;
    if (!resources) return generalErrInvalidParameter;
    window = windowHandle;
    resourceManager = resources;
    classFactory = factory;
    if (QelError e = factory->SetMainWindow(windowHandle)) return e;
    const CanvasRect offscreen{0, 0, width, screenBounds->height};
    return Init(screenBounds, &offscreen);
}

// The offscreen canvas follows the size of the screen canvas but keeps its own position. A missing
// offscreen canvas is not an error.
QelError DWinCanvasManager::SetBounds(const CanvasRect* rect) {
    if (!rect) return generalErrInvalidParameter;
    if (!screenCanvas) return generalErrInvalidParameter;
    if (QelError e = screenCanvas->SetBounds(rect)) return e;
    if (!offscreenCanvas) return kQelOk;
    CanvasRect own{};
    if (QelError e = offscreenCanvas->GetBounds(&own)) return e;
    // A move without a change of size leaves the offscreen canvas alone.
    if (own.width == rect->width && own.height == rect->height) return kQelOk;
    const CanvasRect resized{own.x, own.y, rect->width, rect->height};
    if (QelError e = offscreenCanvas->SetBounds(&resized)) return e;
    // The stored size changes only after the canvas has accepted it.
    offscreenWidth = rect->width;
    offscreenHeight = rect->height;
    return kQelOk;
}

QelError DWinCanvasManager::GetTextEncoding(uint32_t* encodingOut) {
    if (!encodingOut) return generalErrInvalidParameter;
    *encodingOut = kVStringUtf16LE;
    return kQelOk;
}

// ComputeMetrics must run first, because the lines after it scale or replace what it has set.
QelError DWinCanvasManager::InitViewMetrics(int32_t width, int32_t height) {
    if (QelError e = ComputeMetrics(width - 15, height, 8640, 1)) return e;
    metrics.emptyLineHeight = 11;
    // Integer arithmetic: 15 twips per pixel become 16. The lower limit of 1 keeps the scale from
    // reaching zero.
    metrics.tableTwipsPerPixel = std::max(metrics.tableTwipsPerPixel * 110 / 100, 1);
    // The indent scale is held at or above the table scale.
    metrics.indentTwipsPerPixel = std::max(metrics.indentTwipsPerPixel, metrics.tableTwipsPerPixel);
    metrics.tableLevelLimit = 3;
    metrics.caretFlag = 1;
    metrics.minimumPaneHeight = 30;
    metrics.maxPaneCount = 2;
    metrics.lineStep = 80;
    if (compressTables) {
        // Twice the twips per pixel halves the width of tables on screen. The indent limit is
        // applied again because the doubled value may now exceed it.
        metrics.tableTwipsPerPixel *= 2;
        metrics.indentTwipsPerPixel = std::max(metrics.indentTwipsPerPixel, metrics.tableTwipsPerPixel);
    }
    return kQelOk;
}

QelError DWinCanvasManager::GetBitmapResourceSize(uint32_t kind, int32_t* widthOut, int32_t* heightOut) {
    // A kind outside the range succeeds without writing the outputs, so callers should set them
    // beforehand, as GetRunMetrics does with zeros.
    if (kind < kBitmapCloseBox || kind > kBitmapUnknownObject) return kQelOk;
    if (!widthOut || !heightOut) return generalErrInvalidParameter;
    if (!resourceManager) return wordViewErrIndexOutOfRange;
    uint32_t id = 0;
    if (QelError e = resourceManager->GetBitmapId(kind, &id)) return e;
    HBITMAP bitmap = LoadBitmapW(bitmapModule, MAKEINTRESOURCEW(id));
    if (!bitmap) return generalErrItemNotFound;
    BITMAP info{};
    const int got = GetObjectW(bitmap, sizeof info, &info);
    // The bitmap is loaded just to read its size and is freed before the result is tested, so both
    // ways out release it.
    DeleteObject(bitmap);
    if (got == 0) return generalErrItemNotFound;
    *widthOut = info.bmWidth;
    *heightOut = info.bmHeight;
    return kQelOk;
}

// A suppressed target returns success before any resource is loaded. Once the bitmap is loaded,
// every path deletes it.
QelError DWinCanvasManager::DrawBitmapResource(bool toOffscreen, uint32_t kind, const CanvasPoint* point) {
    if (kind < kBitmapCloseBox || kind > kBitmapUnknownObject) return kQelOk;
    if (!resourceManager) return wordViewErrIndexOutOfRange;
    if (!point) return generalErrInvalidParameter;
    const int32_t target = toOffscreen ? kTargetOffscreen : kTargetScreen;
    if (Suppressed(target)) return kQelOk;
    ICanvas* canvas = TargetCanvas(target);
    if (!canvas) return generalErrInvalidParameter;
    uint32_t id = 0;
    if (QelError e = resourceManager->GetBitmapId(kind, &id)) return e;
    HBITMAP bitmap = LoadBitmapW(bitmapModule, MAKEINTRESOURCEW(id));
    if (!bitmap) return generalErrItemNotFound;
    BITMAP info{};
    if (GetObjectW(bitmap, sizeof info, &info) == 0) {
        DeleteObject(bitmap);
        return generalErrItemNotFound;
    }
    HDC dc = nullptr;
    QelError e = canvas->AcquireDC(&dc);
    if (e == kQelOk) {
        // A failure here is kept in e instead of returned, because the canvas DC must still be
        // released.
        HDC memory = CreateCompatibleDC(dc);
        if (!memory) {
            e = wordViewErrMemoryError;
        } else {
            HGDIOBJ old = SelectObject(memory, bitmap);
            if (!BitBlt(dc, point->x, point->y, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY))
                e = generalErrItemNotFound;
            // GDI cannot delete a bitmap while it is selected into a DC, so the old object goes
            // back before the memory DC and then the bitmap are deleted.
            SelectObject(memory, old);
            DeleteDC(memory);
        }
        const QelError released = canvas->ReleaseDC();
        // A failed release is reported only if drawing itself succeeded.
        if (e == kQelOk) e = released;
    }
    DeleteObject(bitmap);
    return e;
}

// Sizes are scaled relative to 150. At size 12 the small zoom gives 12 * 75 / 150 = 6, normal 8
// and large 11, rounded down. With apply false the size stays as it is.
QelError DWinCanvasManager::ScaleFontSize(int32_t* size, bool apply) {
    if (!size) return generalErrInvalidParameter;
    if (!apply) return kQelOk;
    uint32_t k = 0;
    if (zoom == kZoomSmall) k = 75;
    else if (zoom == kZoomNormal) k = 100;
    else if (zoom == kZoomLarge) k = 140;
    // Any other zoom value is itself the percentage measured against 150, and the fraction is cut
    // off.
    if (k) *size = int32_t(uint32_t(*size) * k / 150);
    else *size = int32_t(double(zoom) * (1.0 / 150.0) * double(*size));
    return kQelOk;
}

}  // namespace scribon
