// The table view's model: set-up, the document's life cycle, zoom, pane layout with frozen rows
// and columns, the sheet's extent and the scroll bars, and the chart state.
#include "sheet/app/TlyTable.h"

#include "workbook/engine/charts/ChartData.h"
#include "workbook/chart/ChartHitTest.h"
#include "workbook/base/DynArray.h"
#include "workbook/base/EngineHost.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/document/DocumentServices.h"

namespace {

// Builds the value low byte first, one byte at a time, so the buffer needs no alignment: bytes
// 0x34, 0x12 give 0x1234.
uint16_t TlyReadU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

} // namespace

void SheetPane::GetContentRect(int32_t* l, int32_t* t, int32_t* r, int32_t* b) const {
    if (l) *l = left + RowHeadingWidth();
    if (t) *t = top + ColumnHeadingHeight();
    if (r) *r = right;
    if (b) *b = bottom;
}
int32_t SheetPane::ContentWidth() const { return right - left - RowHeadingWidth(); }
int32_t SheetPane::ContentHeight() const { return bottom - top - ColumnHeadingHeight(); }

// Shifts by the content origin alone. The scroll offset is not subtracted, so the coordinates
// passed in must already be relative to the pane's cell area. A null pointer skips that
// coordinate.
void SheetPane::ToWindowRect(int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) const {
    const int32_t dx = left + RowHeadingWidth(), dy = top + ColumnHeadingHeight();
    if (x0) *x0 += dx;
    if (x1) *x1 += dx;
    if (y0) *y0 += dy;
    if (y1) *y1 += dy;
}

// Clearing the pointer makes a second call harmless.
void SheetPane::FreeNote() {
    if (notePopup) CellNoteFree(notePopup);
    notePopup = nullptr;
}

TlyTable::TlyTable(const EngineLocale* strings) : strings(strings) {
    ChartLayerInit(&chartLayer);
    chartLayer.locale = strings;
    // The panes keep pointers into this very object, which is why the view must not be copied.
    for (int i = 0; i < 4; ++i) {
        panes[i].strings = strings;
        panes[i].metrics = &metrics;
        panes[i].index = i;
        panes[i].table = this;
    }
}

TlyTable::~TlyTable() {
    for (SheetPane& pane : panes) pane.FreeNote();
    ChartLayerFree(&chartLayer);
}

void TlyTable::SetClassFactory(IQelClassFactory* factory) { ChartLayerSetCanvasFactory(&chartLayer, factory); }
void TlyTable::SetChartSizeDivisor(int32_t divisor) { ChartLayerSetSizeDivisor(&chartLayer, divisor); }
void TlyTable::SetScrollBars(ITlyScrollBarEvent* horizontal, ITlyScrollBarEvent* vertical) {
    metrics.horizontalBar = horizontal;
    metrics.verticalBar = vertical;
}
// Values of zero or less become 1. The chart layer is given the vertical resolution only.
void TlyTable::SetResolution(int32_t dpiX, int32_t dpiY) {
    metrics.dpiX = dpiX > 0 ? dpiX : 1;
    metrics.dpiY = dpiY > 0 ? dpiY : 1;
    ChartLayerSetDpi(&chartLayer, uint32_t(metrics.dpiY));
}
void TlyTable::SetViewRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    viewLeft = left;
    viewTop = top;
    viewRight = right;
    viewBottom = bottom;
}
void TlyTable::SetHeadingsHidden(uint8_t flag) { metrics.headingsHidden = flag; }

// Zoom is set directly in both places because SetZoom returns early without a document or when the
// value is unchanged. The document is stored before LayoutPanes, which does nothing without one.
// With null the chart is unloaded and the pane rectangles keep their last values.
void TlyTable::SetDocument(Document* document) {
    metrics.zoomPercent = 100;
    metrics.document = document;
    const ChartLayerDocumentLookups lookups{document, DocumentGetThemeColor, DocumentGetPaletteColor,
                                            DocumentUses1904Dates};
    ChartLayerSetDocumentCallbacks(&chartLayer, &lookups);
    ChartLayerSetZoom(&chartLayer, 100);
    if (document)
        LayoutPanes();
    else
        ChartLayerUnloadChart(&chartLayer);
}

void TlyTable::ResetView() {
    dragging = 0;
    extending = 0;
    RecomputeExtents();
    ChartLayerUnloadChart(&chartLayer);
    selectedChart = -1;
}

// Only sheets of type 0 are measured; for others the old extents, panes and scroll bars stay. The
// far edge of the last column and row gives the sheet's full size in pixels.
void TlyTable::RecomputeExtents() {
    Sheet* sheet = metrics.ActiveSheet();
    if (!sheet || SheetGetType(sheet) != 0) return;
    metrics.GetColumnExtent(kSheetLastColumn, nullptr, &metrics.sheetWidth);
    metrics.GetRowExtent(kSheetLastRow, nullptr, &metrics.sheetHeight);
    LayoutPanes();
    UpdateScrollBars();
}

// LayoutPanes resets the scroll offsets from the document's window settings, so those of pane 3,
// which is placed in every layout, are saved first and put back through ScrollTo.
QelError TlyTable::RefreshLayout() {
    const int32_t x = panes[3].scrollX, y = panes[3].scrollY;
    LayoutPanes();
    UpdateScrollBars();
    return metrics.document ? ScrollTo(x, y) : kQelOk;
}

// Clamping comes before the comparison, so asking for more than the maximum while already there
// changes nothing. Extents are in zoomed pixels and must be measured again before the panes and
// scroll bars are updated.
void TlyTable::SetZoom(int32_t percent) {
    if (percent < kSheetViewMinZoom) percent = kSheetViewMinZoom;
    if (percent > kSheetViewMaxZoom) percent = kSheetViewMaxZoom;
    if (!metrics.document || percent == metrics.zoomPercent) return;
    metrics.zoomPercent = percent;
    ChartLayerSetZoom(&chartLayer, uint32_t(percent));
    metrics.GetColumnExtent(kSheetLastColumn, nullptr, &metrics.sheetWidth);
    metrics.GetRowExtent(kSheetLastRow, nullptr, &metrics.sheetHeight);
    LayoutPanes();
    UpdateScrollBars();
    Sheet* sheet = metrics.ActiveSheet();
    uint32_t fc = 0, fr = 0, lc = 0, lr = 0;
    // The engine reports columns before rows, while CellRange takes rows first, hence the swapped
    // order.
    if (sheet && SheetGetSelectedRange(sheet, &fc, &fr, &lc, &lr) == kQelOk)
        SetSelection(CellRange{int32_t(fr), int32_t(fc), int32_t(lr), int32_t(lc)}, 3, true);
}

QelError TlyTable::Paint(SheetPaintContext* context) {
    if (!context) return kQelOk;
    SetZoom(context->drawingZoom);
    metrics.paintContext = context;
    metrics.originX = metrics.originY = 0;
    chartLayer.fontManager = context->fontManager;
    QelError e = Draw();
    (void)e; // the paint itself always succeeds; a failed engine call ends the pane it happened in
    return kQelOk;
}

// On false the outputs are left untouched. If only the pane settings fail to load, they count as
// zero, meaning nothing is frozen. The horizontal split is the number of frozen columns, the
// vertical split that of frozen rows.
bool TlyTable::ReadViewSettings(uint16_t* options, uint16_t* topRow, uint16_t* leftColumn, uint16_t* frozenColumns,
                                uint16_t* frozenRows, uint16_t* paneTopRow, uint16_t* paneLeftColumn) {
    Sheet* sheet = metrics.ActiveSheet();
    uint8_t window[kWindowSettingsSize] = {};
    SheetPaneSettings pane{};
    if (!sheet || SheetGetWindowSettings(sheet, window) != kQelOk) return false;
    if (SheetGetPane(sheet, &pane) != kQelOk) pane = SheetPaneSettings{};
    *options = TlyReadU16(window);
    *topRow = TlyReadU16(window + 2);
    *leftColumn = TlyReadU16(window + 4);
    *frozenColumns = pane.horizontalSplit;
    *frozenRows = pane.verticalSplit;
    *paneTopRow = pane.topRow;
    *paneLeftColumn = pane.leftColumn;
    return true;
}

// Splits the view along the frozen edges. Pane 3 is always placed; the others are used only next
// to frozen rows or columns. mainPane ends as the pane that scrolls freely: 3 with nothing frozen,
// 2 with frozen rows, 1 with frozen columns, 0 with both. If the settings cannot be read, the
// previous layout stays.
void TlyTable::LayoutPanes() {
    if (!metrics.document) return;
    const int32_t W = viewRight - viewLeft, H = viewBottom - viewTop;
    const int32_t R = metrics.GetRowHeadingWidth(), C = metrics.GetColumnHeadingHeight();
    const int32_t A = viewLeft + R, B = viewTop + C;
    uint16_t options = 0, top = 0, leftCol = 0, fx = 0, fy = 0, paneTop = 0, paneLeft = 0;
    if (!ReadViewSettings(&options, &top, &leftCol, &fx, &fy, &paneTop, &paneLeft)) return;
    int32_t X0 = 0, Y0 = 0;
    metrics.GetColumnExtent(leftCol > kSheetLastColumn ? kSheetLastColumn : leftCol, &X0, nullptr);
    metrics.GetRowExtent(top, &Y0, nullptr);
    frozenWidth = frozenHeight = 0;
    const bool hidden = metrics.headingsHidden != 0;
    // Zeroed edges mark a pane as unused, which is what InUse tests, so panes from an earlier
    // layout must be cleared before placing.
    for (SheetPane& p : panes) {
        p.left = p.top = p.right = p.bottom = 0;
        p.viewLeft = p.viewTop = p.viewRight = p.viewBottom = 0;
    }
    auto place = [&](int i, int32_t l, int32_t t, int32_t r, int32_t b, int32_t sx, int32_t sy, int32_t flags) {
        SheetPane& p = panes[i];
        p.left = l, p.top = t, p.right = r, p.bottom = b;
        p.scrollX = sx, p.scrollY = sy;
        // With headings hidden, both bits are set for every placed pane, whatever its position.
        p.flags = hidden ? 3 : flags;
        p.viewLeft = viewLeft, p.viewTop = viewTop, p.viewRight = viewRight, p.viewBottom = viewBottom;
    };
    // The frozen flag alone is not enough: with both counts zero the view is still a single pane.
    const bool frozen = (options & kSheetWindowFrozen) && (fx || fy);
    if (!frozen) {
        place(3, viewLeft, viewTop, viewRight, viewBottom, X0, Y0, 0);
        mainPane = 3;
        splitX = splitY = 0;
        return;
    }
    int32_t upperScrollY = Y0, leftScrollX = X0, Yt = 0, Xl = 0;
    splitX = splitY = 0;
    if (fy) {
        metrics.GetRowExtent(paneTop, &Yt, nullptr);
        // frozenHeight is measured from the top of the sheet, not from the first visible row. With
        // top 2, three frozen rows and 20-pixel rows, the first free row is 5, so frozenHeight is
        // 100, Y0 is 40 and the split lies 60 pixels below the column headings.
        const int32_t first = int32_t(top) + fy > kSheetLastRow ? kSheetLastRow : int32_t(top) + fy;
        metrics.GetRowExtent(first, &frozenHeight, nullptr);
        // A frozen band that would fill the view is scrolled so that only its last part, a fifth
        // of the view height, shows. For H = 400 that is 80 pixels, leaving room for the scrolling
        // pane.
        if (frozenHeight + B - Y0 >= H) upperScrollY = frozenHeight - 2 * H / 10;
        splitY = B + frozenHeight - upperScrollY;
        if (splitY < 0) splitY = 0;
        if (splitY > H) splitY = H;
    }
    if (fx) {
        metrics.GetColumnExtent(paneLeft > kSheetLastColumn ? kSheetLastColumn : paneLeft, &Xl, nullptr);
        const int32_t first = int32_t(leftCol) + fx > kSheetLastColumn ? kSheetLastColumn : int32_t(leftCol) + fx;
        metrics.GetColumnExtent(first, &frozenWidth, nullptr);
        // Same rule for columns: a fifth of the view width stays for the frozen band.
        if (frozenWidth + A - X0 >= W) leftScrollX = frozenWidth - 2 * W / 10;
        splitX = A + frozenWidth - leftScrollX;
        if (splitX < 0) splitX = 0;
        if (splitX > W) splitX = W;
    }
    if (fy && !fx) {
        place(3, viewLeft, viewTop, viewRight, splitY, X0, upperScrollY, 0);
        place(2, viewLeft, splitY, viewRight, viewBottom, X0, Yt, 2);
        mainPane = 2;
    } else if (fx && !fy) {
        place(3, viewLeft, viewTop, splitX, viewBottom, leftScrollX, Y0, 0);
        place(1, splitX, viewTop, viewRight, viewBottom, Xl, Y0, 1);
        mainPane = 1;
    } else {
        // Neighbouring panes share an offset so their cells line up: 3 and 1 use the same vertical
        // one, 3 and 2 the same horizontal one, and pane 0 combines the two scrolled offsets.
        place(3, viewLeft, viewTop, splitX, splitY, leftScrollX, upperScrollY, 0);
        place(1, splitX, viewTop, viewRight, splitY, Xl, upperScrollY, 1);
        place(2, viewLeft, splitY, splitX, viewBottom, leftScrollX, Yt, 2);
        place(0, splitX, splitY, viewRight, viewBottom, Xl, Yt, 3);
        mainPane = 0;
    }
}

// Reads mainPane and the frozen sizes, so it must run after LayoutPanes.
void TlyTable::UpdateScrollBars() {
    Sheet* sheet = metrics.ActiveSheet();
    if (!sheet) return;
    const SheetPane& p = panes[mainPane];
    const int32_t w = p.ContentWidth(), h = p.ContentHeight();
    PackedRange used{};
    if (SheetGetUsedRange(sheet, &used) != kQelOk) used = PackedRange{};
    if (ITlyScrollBarEvent* bar = metrics.horizontalBar) {
        int32_t right = 0;
        metrics.GetColumnExtent(used.lastColumn, nullptr, &right);
        int32_t u = right - frozenWidth;
        if (u < 0) u = 0;
        // Used cells wider than the pane set the range; otherwise it is one and a half pane
        // widths, so there is still room to scroll. With w = 300, u = 800 gives 800 and u = 200
        // gives 450.
        bar->SetRange(w < u ? u : w + w / 2, w);
        // The bar counts from the end of the frozen band, so its zero is the first column that can
        // scroll.
        bar->SetPosition(p.scrollX - frozenWidth);
    }
    if (ITlyScrollBarEvent* bar = metrics.verticalBar) {
        int32_t bottom = 0;
        metrics.GetRowExtent(used.lastRow, nullptr, &bottom);
        int32_t u = bottom - frozenHeight;
        if (u < 0) u = 0;
        bar->SetRange(h < u ? u : h + h / 2, h);
        bar->SetPosition(p.scrollY - frozenHeight);
    }
}

void TlyTable::GetCellRect(int32_t row, int32_t column, int32_t* l, int32_t* t, int32_t* r, int32_t* b) const {
    metrics.GetColumnExtent(column, l, r);
    metrics.GetRowExtent(row, t, b);
}

uint32_t TlyTable::GetColumnWidthPixels(uint32_t column) {
    int32_t l = 0, r = 0;
    metrics.GetColumnExtent(int32_t(column > 255 ? 255 : column), &l, &r);
    return uint32_t(r - l);
}

// A split of 3 gives 2. The result is -1 both when no rows are split off and when the settings
// cannot be read.
int32_t TlyTable::GetLastFrozenRow() {
    SheetPaneSettings pane{};
    Sheet* sheet = metrics.ActiveSheet();
    if (!sheet || SheetGetPane(sheet, &pane) != kQelOk) return -1;
    return int32_t(pane.verticalSplit) - 1;
}

int32_t TlyTable::GetLastFrozenColumn() {
    SheetPaneSettings pane{};
    Sheet* sheet = metrics.ActiveSheet();
    if (!sheet || SheetGetPane(sheet, &pane) != kQelOk) return -1;
    return int32_t(pane.horizontalSplit) - 1;
}

// Sheet type 2 is a chart sheet; on other sheets an embedded chart counts once its index is
// selected, with -1 meaning none.
bool TlyTable::IsChartActive() {
    Sheet* sheet = metrics.ActiveSheet();
    return (sheet && SheetGetType(sheet) == 2) || selectedChart >= 0;
}

// Without a loaded chart model the record is left as it was, and a failed conversion is not
// reported.
void TlyTable::GetChartInfo(ChartSpec* spec) {
    if (spec && chartLayer.model) (void)ChartToSpec(chartLayer.model, spec);
}
QelError TlyTable::GetChartItemInfo(ChartItemInfo* info) { return ChartLayerGetItemInfo(&chartLayer, info); }
QelError TlyTable::GetChartAxisInfo(ChartAxisInfo* info) { return ChartLayerGetCategoryLabels(&chartLayer, info); }
QelError TlyTable::GetChartLegendEntries(ChartLegendList* list) {
    return ChartLayerGetLegendEntries(&chartLayer, list);
}

int32_t TlyTable::RowAtPixel(int32_t y) {
    Sheet* sheet = metrics.ActiveSheet();
    uint32_t row = 0;
    if (!sheet || y <= 0) return 0;
    if (SheetRowAtOffset(sheet, uint32_t(metrics.PixelsToTwipsY(y)), &row) != kQelOk) return 0;
    // The twips of a pixel are truncated: the row found may end just above the pixel's offset.
    int32_t r = row > uint32_t(kSheetLastRow) ? kSheetLastRow : int32_t(row);
    // Steps back until the row's top edge is at or above y, so the result never starts below the
    // point. Row 0 ends the walk.
    while (r > 0) {
        int32_t top = 0;
        metrics.GetRowExtent(r, &top, nullptr);
        if (top <= y) break;
        --r;
    }
    return r;
}

// On failure no output is written.
QelError SheetGetSelectionBounds(const Sheet* sheet, uint8_t* firstColumn, uint16_t* firstRow, uint32_t* lastColumn,
                                 uint32_t* lastRow) {
    uint32_t fc = 0, fr = 0, lc = 0, lr = 0;
    QelError e = SheetGetSelection(sheet, &fc, &fr, &lc, &lr);
    if (e != kQelOk) return e;
    if (firstColumn) *firstColumn = uint8_t(fc);
    if (firstRow) *firstRow = uint16_t(fr);
    if (lastColumn) *lastColumn = lc;
    if (lastRow) *lastRow = lr;
    return kQelOk;
}

// Bounds are inclusive, so a range contains itself.
bool CellRangeContains(const CellRange& outer, const CellRange& inner) {
    return outer.firstRow <= inner.firstRow && inner.lastRow <= outer.lastRow &&
           outer.firstColumn <= inner.firstColumn && inner.lastColumn <= outer.lastColumn;
}

// A quarter of the size, kept between 3 and 10: 40 gives 10 and 12 gives 3. Below 6 pixels two
// grips of 3 would overlap, so the size is shared: 5 gives 2, leaving one pixel between them.
int32_t ResizeGripWidth(int32_t s) {
    int32_t b = s / 4;
    if (b < 3) b = 3;
    if (b > 10) b = 10;
    return s < 2 * b ? (s - 3) / 2 + 1 : b;
}

uint32_t SheetColumnLabel(int32_t column, WCHAR* out) {
    if (column < 0) column = 0;
    if (column > kSheetLastColumn) column = kSheetLastColumn;
    if (column < 26) {
        out[0] = WCHAR(u'A' + column);
        out[1] = 0;
        return 1;
    }
    // The first letter has no zero digit, so it counts from 64, the code before 'A'. Column 26
    // gives "AA", and 255 gives 9 and 21, "IV". The clamp above keeps labels to two letters.
    out[0] = WCHAR(64 + column / 26);
    out[1] = WCHAR(65 + column % 26);
    out[2] = 0;
    return 2;
}
