// The page bitmap and the canvas manager.
#include "pdfviewer/FoxitCanvas.h"

#include "pdfviewer/FoxitCanvasView.h"

#include "wince/Gdi.h"
#include "wince/Window.h"

#include <cstring>

// Carries a page from the kit's bitmap to the page memory DC and ties that bitmap to the view that
// shows it. SetPageSize on the manager replaces the bitmap and tells the view the new size;
// StartRender and ContinueRender then fill the bitmap, and CopyToScreen converts it row by row
// with this function into a 16-bit DIB. Draw on the manager comes after that, because the view
// copies from the memory DC and not from the kit's bitmap. The manager owns both objects, while
// the DC and window handles are borrowed through pointers.
void FoxitConvertRowTo565(const uint32_t* source, uint16_t* destination, int32_t width) {
    for (int32_t x = 0; x < width; ++x) destination[x] = FoxitPixelTo565(source[x]);
}

DFoxitCanvasWin::~DFoxitCanvasWin() { (void)DestroyBitmap(); }

// Overwrites the bitmap pointer, so an earlier bitmap has to go through DestroyBitmap first, as
// the manager's SetPageSize does. The size is stored even when creation fails; HasBitmap tells
// whether there is a bitmap.
QelError DFoxitCanvasWin::CreateBitmap(int32_t w, int32_t h) {
    width = w;
    height = h;
    // The stride is passed as w * 4 in a 32-bit int, so the product is tested in 64 bits first:
    // 536870911 is the widest that fits.
    if (w < 1 || h < 1 || int64_t(w) * 4 > INT32_MAX) return canvasErrMemoryError;
    if (PdfKitCreateBitmap(w, h, kPdfKitFormatBgrx, nullptr, w * 4, &bitmap) != kPdfKitOk || !bitmap) {
        bitmap = nullptr;
        return canvasErrMemoryError;
    }
    void* buffer = PdfKitGetBitmapBuffer(bitmap);
    int stride = PdfKitGetBitmapStride(bitmap);
    if (buffer) std::memset(buffer, 0xFF, size_t(stride) * size_t(h));
    return kQelOk;
}

QelError DFoxitCanvasWin::DestroyBitmap() {
    if (!bitmap) return kQelOk;
    int answer = PdfKitDestroyBitmap(bitmap);
    // The handle is dropped even when the kit reports an error, so it is never destroyed twice and
    // a second call simply succeeds.
    bitmap = nullptr;
    return answer == kPdfKitOk ? kQelOk : canvasErrMemoryError;
}

int DFoxitCanvasWin::StartRender(PdfKitPage* page, PdfPause* pause) {
    // The bitmap is made white when it is created, for one render: the kit need not clear it again.
    return PdfKitStartRender(bitmap, page, 0, 0, width, height, 0, kPdfKitRenderOnWhite, nullptr, pause);
}

int DFoxitCanvasWin::ContinueRender(PdfKitPage* page, PdfPause* pause) { return PdfKitContinueRender(page, pause); }

QelError DFoxitCanvasWin::Blit() { return ConvertToDib() ? canvasErrMemoryError : kQelOk; }

QelError DFoxitCanvasWin::ConvertToDib() {
    HWND window = windowRef ? *windowRef : nullptr;
    HDC dc = GetDC(window);
    if (!dc) return kQelOk;
    QelError err = kQelOk;
    HBITMAP dib = nullptr;
    // Runs once; each break leads to the shared cleanup below, which frees a DIB that was not
    // handed over and releases the window DC.
    do {
        if (!bitmap || !pageDcRef || !*pageDcRef) {
            err = generalErrNULLPointer;
            break;
        }
        // A bitmap width below 1 has no rows to convert.
        if (PdfKitGetBitmapWidth(bitmap) < 1 || width < 1 || height < 1) {
            err = graphicsErrOutOfBounds;
            break;
        }
        struct {
            BITMAPINFOHEADER header;
            DWORD masks[3];
        } info{};
        info.header.biSize = sizeof(BITMAPINFOHEADER);
        info.header.biWidth = width;
        // A negative height makes the DIB top-down, so row i of the kit's bitmap goes to row i
        // here without flipping.
        info.header.biHeight = -height;
        info.header.biPlanes = 1;
        info.header.biBitCount = 16;
        info.header.biCompression = BI_BITFIELDS;
        // The masks must match the bit layout FoxitPixelTo565 produces: red in the top five bits,
        // green in the middle six, blue in the low five.
        info.masks[0] = 0xF800;
        info.masks[1] = 0x07E0;
        info.masks[2] = 0x001F;
        void* pixels = nullptr;
        dib = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &pixels, nullptr, 0);
        // Without the DIB there is nothing to show: a failure, never a success with no page.
        if (!dib || !pixels) {
            err = canvasErrMemoryError;
            break;
        }
        BITMAP object{};
        if (GetObjectW(dib, sizeof object, &object) == 0 || object.bmWidthBytes < width * 2) {
            err = canvasErrMemoryError;
            break;
        }
        const auto* source = static_cast<const uint32_t*>(PdfKitGetBitmapBuffer(bitmap));
        int32_t sourceWords = PdfKitGetBitmapStride(bitmap) / 4;
        // DIB rows are padded to four bytes, so the row step can exceed the width: 3 pixels take 6
        // bytes, padded to 8, which gives a step of 4 units.
        int32_t rowUnits = object.bmWidthBytes / 2;
        // Rows and columns are held to the smaller of the two bitmaps, so neither buffer is read
        // or written past its end.
        int32_t rows = height < PdfKitGetBitmapHeight(bitmap) ? height : PdfKitGetBitmapHeight(bitmap);
        int32_t columns = width < PdfKitGetBitmapWidth(bitmap) ? width : PdfKitGetBitmapWidth(bitmap);
        if (!source) {
            err = canvasErrMemoryError;
            break;
        }
        auto* destination = static_cast<uint16_t*>(pixels);
        for (int32_t i = 0; i < rows; ++i)
            FoxitConvertRowTo565(source + size_t(i) * sourceWords, destination + size_t(i) * rowUnits, columns);
        HGDIOBJ previous = SelectObject(*pageDcRef, dib);
        if (!previous) {
            err = canvasErrMemoryError;
            break;
        }
        // The DC now holds the new DIB; clearing the pointer keeps the cleanup from deleting it.
        dib = nullptr;
        // The previous page's DIB (or the DC's own first bitmap, which deleting leaves alone).
        DeleteObject(previous);
    } while (false);
    if (dib) DeleteObject(dib);
    ReleaseDC(window, dc);
    return err;
}

DFoxitCanvasManager::~DFoxitCanvasManager() {
    delete bitmap;
    delete view;
}

// Both arguments must be new objects, since the held pair is deleted before the new pointers are
// stored.
void DFoxitCanvasManager::Init(DFoxitCanvasWin* newBitmap, DFoxitCanvasViewWin* newView) {
    delete bitmap;
    delete view;
    bitmap = newBitmap;
    view = newView;
}

// The old bitmap goes before the new one is made, so the two never take up memory together. If
// creation fails, the view keeps its old size and Draw is told that no bitmap exists.
QelError DFoxitCanvasManager::SetPageSize(int32_t w, int32_t h, bool resetPosition) {
    if (!bitmap || !view) return generalErrNotInitialized;
    QelError err = bitmap->DestroyBitmap();
    if (err) return err;
    err = bitmap->CreateBitmap(w, h);
    if (err) return err;
    return view->SetPageSize(w, h, resetPosition);
}

QelError DFoxitCanvasManager::DestroyBitmap() { return bitmap ? bitmap->DestroyBitmap() : kQelOk; }

QelError DFoxitCanvasManager::CopyToScreen() { return bitmap ? bitmap->Blit() : generalErrNotInitialized; }

int DFoxitCanvasManager::StartRender(PdfKitPage* page, PdfPause* pause) {
    // These two calls answer in the kit's own codes, so a missing bitmap is reported as a kit
    // parameter error and not as a QelError.
    return bitmap ? bitmap->StartRender(page, pause) : kPdfKitErrParam;
}

int DFoxitCanvasManager::ContinueRender(PdfKitPage* page, PdfPause* pause) {
    return bitmap ? bitmap->ContinueRender(page, pause) : kPdfKitErrParam;
}

QelError DFoxitCanvasManager::Draw(bool documentOpen, uint16_t page, IFoxitSearchManager* results, int32_t pageWidth,
                                   int32_t pageHeight, uint16_t alpha) {
    if (!view) return generalErrNotInitialized;
    return view->Draw(documentOpen, bitmap && bitmap->HasBitmap(), page, results, pageWidth, pageHeight, alpha);
}

QelError DFoxitCanvasManager::OnScroll(uint32_t direction) {
    // The view ignores the second argument.
    return view ? view->OnScroll(direction, 0x7fff7fff) : generalErrNotInitialized;
}

QelError DFoxitCanvasManager::OnPenDown(uint32_t a, uint32_t b, uint32_t c, const POINT* point, uint8_t* handled) {
    return view ? view->OnPenDown(a, b, c, point, handled) : generalErrNotInitialized;
}

QelError DFoxitCanvasManager::OnPenUp(uint32_t a, uint32_t b, uint32_t c, const POINT* point, uint8_t* handled) {
    return view ? view->OnPenUp(a, b, c, point, handled) : generalErrNotInitialized;
}

QelError DFoxitCanvasManager::OnPenMove(uint32_t a, uint32_t b, uint32_t c, const POINT* point, uint8_t* handled) {
    return view ? view->OnPenMove(a, b, c, point, handled) : generalErrNotInitialized;
}

QelError DFoxitCanvasManager::SetScrollStep(uint32_t mode) {
    return view ? view->SetScrollStep(mode) : generalErrNotInitialized;
}

uint32_t DFoxitCanvasManager::GetScrollStep() { return view ? view->GetScrollStep() : 0; }
