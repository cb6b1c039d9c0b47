// The table view's conversions and geometry lookups. They live beside the controller, which
// converts resize drags with them; the drawing primitives are the view library's.
#include "sheet/edit/SheetViewMetrics.h"

#include <algorithm>

#include "workbook/document/Document.h"
#include "workbook/document/DocumentServices.h"

namespace {

// ((t × d / 20) × z / 100) / 72 with a 64-bit product below a million twips; above, the division
// by 20 comes first.
int32_t SheetViewTwipsToPixels(int64_t twips, int64_t dpi, int64_t zoom) {
    // Negative lengths are mirrored, so truncation goes toward zero on both sides: -255 twips give
    // exactly the negative of what 255 give.
    if (twips < 0) return -SheetViewTwipsToPixels(-twips, dpi, zoom);
    int64_t r;
    // At 96 dpi and 100 percent, 255 twips become 255 × 96 / 20 = 1224, then 1224 / 72 = 17
    // pixels.
    if (twips <= 999999)
        r = (twips * dpi / 20 * zoom / 100) / 72;
    else
        r = ((twips / 20) * zoom / 100) * dpi / 72;
    return r > INT32_MAX ? INT32_MAX : int32_t(r);
}

int32_t SheetViewPixelsToTwips(int64_t pixels, int64_t dpi, int64_t zoom) {
    if (pixels < 0) return -SheetViewPixelsToTwips(-pixels, dpi, zoom);
    int64_t r;
    // 144000 is 1440 twips per inch times 100 percent. Both directions truncate, so a size need
    // not survive a round trip: at 100 dpi one pixel gives 14 twips, and 14 twips give 70 / 72 = 0
    // pixels.
    if (pixels < 1000000)
        r = (pixels * 144000 / zoom) / dpi;
    else
        r = ((pixels / dpi) * 100 / zoom) * 1440;
    return r > INT32_MAX ? INT32_MAX : int32_t(r);
}

} // namespace

int32_t SheetViewMetrics::Zoom() const {
    return zoomPercent < kSheetViewMinZoom   ? kSheetViewMinZoom
           : zoomPercent > kSheetViewMaxZoom ? kSheetViewMaxZoom
                                             : zoomPercent;
}
int32_t SheetViewMetrics::TwipsToPixelsX(int64_t t) const { return SheetViewTwipsToPixels(t, DpiX(), Zoom()); }
int32_t SheetViewMetrics::TwipsToPixelsY(int64_t t) const { return SheetViewTwipsToPixels(t, DpiY(), Zoom()); }
int32_t SheetViewMetrics::PixelsToTwipsX(int32_t p) const { return SheetViewPixelsToTwips(p, DpiX(), Zoom()); }
int32_t SheetViewMetrics::PixelsToTwipsY(int32_t p) const { return SheetViewPixelsToTwips(p, DpiY(), Zoom()); }

Sheet* SheetViewMetrics::ActiveSheet() const { return document ? DocumentGetActiveSheet(document) : nullptr; }

void SheetViewMetrics::GetColumnExtent(int32_t column, int32_t* left, int32_t* right) const {
    uint32_t position = 0, width = 0;
    if (Sheet* sheet = ActiveSheet()) width = SheetGetColumnPosition(sheet, uint32_t(column), &position);
    if (left) *left = TwipsToPixelsX(position);
    // The right edge is converted from the summed twips, not added up from converted widths, so
    // neighbours share an edge without drift. Three 20-twip columns at 96 dpi end at pixel 4,
    // though each alone converts to 1. The sum is 64-bit so that it cannot wrap.
    if (right) *right = TwipsToPixelsX(int64_t(position) + width);
}

void SheetViewMetrics::GetRowExtent(int32_t row, int32_t* top, int32_t* bottom) const {
    uint32_t position = 0, height = 0;
    if (Sheet* sheet = ActiveSheet()) height = SheetGetRowPosition(sheet, uint32_t(row), &position);
    if (top) *top = TwipsToPixelsY(position);
    if (bottom) *bottom = TwipsToPixelsY(int64_t(position) + height);
}

int32_t SheetViewMetrics::GetRowHeadingWidth() const {
    if (headingsHidden) return 0;
    // 480 twips hold three digits of the headings' 10-point labels; each further digit takes 120 more.
    const int64_t digits = rowHeadingDigits > 3 ? rowHeadingDigits : 3;
    // Three digits come to 460, so the floor of 480 decides; four give 580 and five 700. At 96 dpi
    // and 100 percent that is 32, 38 and 46 pixels.
    return TwipsToPixelsX(std::max<int64_t>(480, 100 + 120 * digits));
}

int32_t SheetViewMetrics::GetColumnHeadingHeight() const {
    if (headingsHidden) return 0;
    Sheet* sheet = ActiveSheet();
    return TwipsToPixelsY(sheet ? SheetGetDefaultRowHeight(sheet) : 255);
}

int32_t SheetViewMetrics::NextVisibleRow(int32_t row) const {
    if (row >= kSheetLastRow) return kSheetLastRow;
    Sheet* sheet = ActiveSheet();
    for (int32_t r = row + 1; r <= kSheetLastRow; ++r)
        if (!sheet || !SheetIsRowHidden(sheet, uint32_t(r))) return r;
    // When all later rows are hidden the row itself comes back, so an unchanged result means there
    // is nowhere to go.
    return row;
}

int32_t SheetViewMetrics::NextVisibleColumn(int32_t column) const {
    if (column >= kSheetLastColumn) return kSheetLastColumn;
    Sheet* sheet = ActiveSheet();
    // The search starts after the given column, so passing -1 finds the first visible one.
    for (int32_t c = column + 1; c <= kSheetLastColumn; ++c)
        if (!sheet || !SheetIsColumnHidden(sheet, uint32_t(c))) return c;
    return column;
}
