// Canvases made through QelPlatformLib's factory for the program's images.
#include "appshell/binding/DWinMobCanvasUtility.h"

#include "appshell/AppShell.h"
#include "platformlib/canvas/ICanvas.h"
#include "platformlib/factory/IQelClassFactory.h"
#include "wince/Gdi.h"
#include "wince/Kernel.h"
#include "wince/Modules.h"

// Makes offscreen canvases through the borrowed class factory, which must be set before use.
// CreateCanvasFromBitmap loads a bitmap resource, has CreateCanvas make a canvas of the same size
// and copies the pixels across through device contexts. On success the caller receives one
// reference to release; on failure the output is null, provided the output pointer itself was
// given.
QelError DWinMobCanvasUtility::CreateCanvas(int32_t width, int32_t height, ICanvas** canvasOut) {
    if (!canvasOut) return generalErrInvalidParameter;
    *canvasOut = nullptr;
    if (!factory) return generalErrNULLPointer;
    const CanvasRect bounds{0, 0, width, height};
    ICanvas* canvas = nullptr;
    // Made without a glyph cache: its render canvas alone (400 x 300) would outweigh a button's image many
    // times over, and these canvases draw their text uncached anyway.
    QelError error = factory->CreateCanvasWithFonts(&canvas, kQelCanvasOffscreenNoGlyphCache, &bounds);
    if (error == kQelOk && !canvas) error = generalErrUnknownError;
    if (error != kQelOk) {
        // A canvas whose initialisation failed is of no use to the caller.
        if (canvas) canvas->Release();
        return error;
    }
    (void)canvas->SetGlyphCacheEnabled(0);
    *canvasOut = canvas;
    return kQelOk;
}

QelError DWinMobCanvasUtility::CreateCanvasFromBitmap(UINT bitmapId, ICanvas** canvasOut) {
    if (!canvasOut) return generalErrInvalidParameter;
    *canvasOut = nullptr;
    HBITMAP bitmap = AppShellLoadBitmap(GetModuleHandleW(nullptr), bitmapId);
    if (!bitmap) return generalErrItemNotFound;
    BITMAP info{};
    // Clears any older error code, so the one read after a failed GetObjectW is not left over from
    // an earlier call.
    SetLastError(0);
    if (GetObjectW(bitmap, sizeof info, &info) == 0) {
        // Taken before DeleteObject, which could change the last error.
        QelError error = QelLastPlatformError();
        DeleteObject(bitmap);
        return error;
    }
    ICanvas* canvas = nullptr;
    QelError error = CreateCanvas(info.bmWidth, info.bmHeight, &canvas);
    if (error == kQelOk) {
        HDC dc = nullptr;
        error = canvas->AcquireDC(&dc);
        if (error == kQelOk) {
            HDC memory = CreateCompatibleDC(dc);
            if (!memory) {
                error = QelLastPlatformError();
            } else {
                HGDIOBJ previous = SelectObject(memory, bitmap);
                if (!previous || !BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY))
                    error = QelLastPlatformError();
                // The bitmap has to leave the memory context before DeleteObject below, since GDI
                // does not delete a bitmap that is still selected.
                if (previous) SelectObject(memory, previous);
            }
            // Pairs with AcquireDC even when the copy failed; the copy's error then takes
            // precedence over one from the release.
            QelError released = canvas->ReleaseDC();
            if (error == kQelOk) error = released;
            if (memory) DeleteDC(memory);
        }
        if (error != kQelOk) {
            // A canvas without its picture is dropped, so the caller gets null together with the
            // error.
            canvas->Release();
            canvas = nullptr;
        }
    }
    DeleteObject(bitmap);
    *canvasOut = canvas;
    return error;
}
