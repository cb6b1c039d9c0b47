// The glyph cache's render callback over the platform canvas.
#include "sheet/app/SheetAppGlyphs.h"

#include <cstring>

#include "platformlib/canvas/ICanvas.h"
#include "workbook/engine/CanvasGlyphSource.h"
#include "wince/Gdi.h"

// Lends a 16-bit offscreen canvas to glyph measuring as a scratch surface. Attaching stores the
// bitmap's pixel address and row stride, and leaves pixels null when the bitmap does not fit,
// which makes the render callback fail. Each callback whitens the area, draws one black character
// and returns a picture that points at those same pixels, so the next call overwrites it.
bool SheetAppMeasureCanvasAttach(SheetAppMeasureCanvas* measure, ICanvas* canvas, IQelFontManager* fonts,
                                 int32_t dpiY) {
    *measure = SheetAppMeasureCanvas{canvas, nullptr, 0, fonts, dpiY > 0 ? dpiY : 1};
    HBITMAP bitmap = canvas ? canvas->GetBitmapHandle() : nullptr;
    DIBSECTION section{};
    if (!bitmap || GetObjectW(bitmap, sizeof(section), &section) != int(sizeof(section)) || !section.dsBm.bmBits)
        return false;
    // The drawing below assumes rows top first, as the canvas makes its offscreen bitmaps.
    if (section.dsBmih.biHeight > 0 || section.dsBm.bmBitsPixel != 16 ||
        section.dsBm.bmWidth < kSheetAppMeasureWidth || section.dsBm.bmHeight < kSheetAppMeasureHeight)
        return false;
    measure->pixels = static_cast<uint16_t*>(section.dsBm.bmBits);
    measure->stride = section.dsBm.bmWidthBytes;
    return true;
}

QelError SheetAppCreateMeasureFont(void* user, int fontClass, int size, WCHAR c, SheetGlyphPicture* picture,
                                   int32_t* advance) {
    if (size > kSheetAppMaxGlyphSize) return sheetErrGlyphTooLarge;
    auto* m = static_cast<SheetAppMeasureCanvas*>(user);
    if (!m || !m->canvas || !m->pixels || !m->fonts || size <= 0) return generalErrUnknownError;
    // Clears row by row through the stride because the canvas may be wider than the measured area;
    // 0xFFFF is white in 5-6-5.
    for (int32_t row = 0; row < kSheetAppMeasureHeight; ++row)
        memset(reinterpret_cast<uint8_t*>(m->pixels) + size_t(row) * size_t(m->stride), 0xFF,
               size_t(kSheetAppMeasureWidth) * 2);
    const CanvasColor black{0, 0, 0, 0};
    (void)m->canvas->SetForeColor(&black);
    (void)m->canvas->SetTextAlign(kCanvasAlignBaseline);
    // Clipping keeps ink inside the part that is cleared before each character.
    const CanvasRect all{0, 0, kSheetAppMeasureWidth, kSheetAppMeasureHeight};
    (void)m->canvas->SetClipRect(&all);
    CanvasSheetGlyphCanvas canvas(m->canvas);
    FontManagerScriptSource fonts(m->fonts);
    // The engine's cache names no font type: every class is measured at 72 units to the inch.
    const int32_t twips = int32_t(int64_t(size) * 72 * 20 / m->dpiY);
    // For example, 20 pixels at 96 dpi become 300 twips, or 15 points. The picture is filled in
    // only if drawing succeeds.
    QelError e = FontClassDrawChar(&canvas, &fonts, 0, kSheetAppMeasureHeight / 2, c, fontClass, twips, advance);
    if (e != kQelOk) return e;
    *picture = SheetGlyphPicture{1, kSheetAppMeasureWidth, kSheetAppMeasureHeight, m->stride, m->pixels};
    return kQelOk;
}
