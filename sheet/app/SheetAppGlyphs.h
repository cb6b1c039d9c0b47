// The glyph-measuring callback the program gives the engine's glyph cache: a character is drawn
// in its font class's substitute face on a small white measuring canvas, with its baseline at the
// middle row, and the cache keeps the inked box.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/engine/FontClass.h"

class ICanvas;
class IQelFontManager;

constexpr int32_t kSheetAppMeasureWidth = 108;
constexpr int32_t kSheetAppMeasureHeight = 216;
constexpr int32_t kSheetAppMaxGlyphSize = 72;

// The measuring canvas (108 × 216, 5-6-5, top row first) and what the callback needs; borrowed.
struct SheetAppMeasureCanvas {
    ICanvas* canvas;
    uint16_t* pixels;
    int32_t stride; // bytes per row
    IQelFontManager* fonts;
    int32_t dpiY;
};

// Finds the canvas's own pixels; false when the canvas has no offscreen bitmap of the right size.
bool SheetAppMeasureCanvasAttach(SheetAppMeasureCanvas* measure, ICanvas* canvas, IQelFontManager* fonts,
                                 int32_t dpiY);

// A SheetGlyphRenderFn: user is a SheetAppMeasureCanvas. Sizes above 72 pixels are refused with
// sheetErrGlyphTooLarge before the canvas is touched.
[[nodiscard]] QelError SheetAppCreateMeasureFont(void* user, int fontClass, int size, WCHAR c,
                                                 SheetGlyphPicture* picture, int32_t* advance);
