// Tallion's sheet table view: the grid of the active worksheet with its headings and up to four
// panes (frozen rows and columns), drawn into the paint context's offscreen bitmap, with pen hit
// tests, selection, keyboard moves and scrolling. It keeps no cell data: everything is read from
// (and selection and scroll position written back to) the document. A chart sheet or a selected
// embedded chart is drawn by the chart layer instead.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/chart/ChartLayer.h"
#include "sheet/edit/SheetInterfaces.h"
#include "sheet/edit/SheetViewMetrics.h"
#include "workbook/base/CellRange.h"

class IQelClassFactory;
struct CellInfo;
struct CellNote;
struct DynArray;
struct EngineLocale;
class TlyTable;

// Pane flags: the pane shows no row headings (bit 0), no column headings (bit 1).
constexpr int32_t kSheetPaneNoRowHeadings = 1;
constexpr int32_t kSheetPaneNoColumnHeadings = 2;

// One of the view's four panes: 3 top-left (the only one when nothing is frozen), 1 top-right,
// 2 bottom-left, 0 bottom-right.
struct SheetPane {
    const EngineLocale* strings = nullptr; // borrowed
    SheetViewMetrics* metrics = nullptr;   // the view's
    int32_t flags = 0;
    int32_t index = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0; // view coordinates, heading bands included
    int32_t scrollX = 0, scrollY = 0;                 // sheet pixels at the cell area's top-left
    CellNote* notePopup = nullptr;                    // owned
    int32_t viewLeft = 0, viewTop = 0, viewRight = 0, viewBottom = 0;
    TlyTable* table = nullptr; // the owning view

    bool InUse() const { return left || top || right || bottom; }
    int32_t RowHeadingWidth() const { return (flags & kSheetPaneNoRowHeadings) ? 0 : metrics->GetRowHeadingWidth(); }
    int32_t ColumnHeadingHeight() const {
        return (flags & kSheetPaneNoColumnHeadings) ? 0 : metrics->GetColumnHeadingHeight();
    }
    void GetContentRect(int32_t* l, int32_t* t, int32_t* r, int32_t* b) const;
    int32_t ContentWidth() const;
    int32_t ContentHeight() const;
    void ToWindowRect(int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) const;
    bool ContainsPoint(int32_t x, int32_t y) const { return left <= x && x <= right && top <= y && y <= bottom; }
    void FreeNote();

    // Pen (x, y relative to the view's top-left corner).
    SheetHitResult HitTest(int32_t x, int32_t y, bool headingTapPending) const;
    bool IsOnNoteMarker(const SheetHitResult& hit, int32_t x, int32_t y) const;

    // Drawing.
    [[nodiscard]] QelError Draw();
    [[nodiscard]] QelError DrawCellBackground(int32_t row, int32_t column, int32_t x, int32_t y, int32_t width,
                                              int32_t height, bool selected, bool force);
    void DrawSelectionEdges(int32_t row, int32_t column, int32_t x, int32_t y, int32_t width, int32_t height,
                            uint32_t bits);
    void DrawHeadingCell(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const WCHAR* label, bool highlighted);
    [[nodiscard]] QelError DrawCellContent(int32_t row, int32_t column, int32_t areaLeft, int32_t areaRight,
                                           int32_t areaBottom, int32_t cellLeft, int32_t cellRight,
                                           const PixelRect& clip);
    [[nodiscard]] QelError DrawTextOverflow(int32_t row, int32_t column, int32_t* areaLeft, int32_t* areaRight,
                                            int32_t top, int32_t bottom, int32_t* spill, const CellRange& selection,
                                            int32_t anchorRow, int32_t anchorColumn);
    void DrawNotePopup();
    // false: a cell inside a merged range other than its top-left cell (not drawn).
    bool GetCellExtent(int32_t row, int32_t column, const DynArray* merged, int32_t* l, int32_t* t, int32_t* r,
                       int32_t* b) const;
};

// The view. Where the controller's interface names an operation differently, the interface's name
// is used: OnPenOther moves the pen, HitNoteIndicator tests the note marker, MoveResizeHandle moves
// the resize line, StepSelection moves the active cell, MeasureCellWidth measures a cell's content,
// ClearNotePopup clears the last popup, RevealFoundCell scrolls after a selection change, and
// GetChartItemInfo, GetChartAxisInfo, GetChartLegendEntries fill the chart displays' records.
class TlyTable : public ITlyTable {
public:
    explicit TlyTable(const EngineLocale* strings);
    ~TlyTable() override;
    TlyTable(const TlyTable&) = delete;
    TlyTable& operator=(const TlyTable&) = delete;

    // Set-up.
    void SetClassFactory(IQelClassFactory* factory);
    void SetChartSizeDivisor(int32_t divisor);
    void SetScrollBars(ITlyScrollBarEvent* horizontal, ITlyScrollBarEvent* vertical);
    void SetResolution(int32_t dpiX, int32_t dpiY);
    void SetViewRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void SetHeadingsHidden(uint8_t flag);

    // Life cycle.
    void SetDocument(Document* document) override;
    void ResetView() override;
    void RecomputeExtents();
    [[nodiscard]] QelError RefreshLayout() override;
    void SetZoom(int32_t percent);
    [[nodiscard]] QelError Paint(SheetPaintContext* context);
    void LayoutPanes();
    void UpdateScrollBars();

    // Geometry.
    void GetCellRect(int32_t row, int32_t column, int32_t* l, int32_t* t, int32_t* r, int32_t* b) const;
    uint32_t GetColumnWidthPixels(uint32_t column) override;
    int32_t GetLastFrozenRow() override;
    int32_t GetLastFrozenColumn();
    SheetPane& MainPane() { return panes[mainPane]; }

    // Chart state.
    int32_t GetSelectedChart() override { return selectedChart; }
    void SetSelectedChart(int32_t index) override { selectedChart = index; }
    bool IsChartActive() override;
    void GetChartInfo(ChartSpec* spec) override;
    [[nodiscard]] QelError GetChartItemInfo(ChartItemInfo* info) override;
    [[nodiscard]] QelError GetChartAxisInfo(ChartAxisInfo* info) override;
    [[nodiscard]] QelError GetChartLegendEntries(ChartLegendList* list) override;

    // Drawing.
    [[nodiscard]] QelError Draw();
    void MeasureCellWidth(uint32_t row, uint32_t column, uint32_t* width, uint32_t* height,
                            const EngineLocale* locale) override;

    // Pen, selection and keys.
    void OnPenDown(int32_t x, int32_t y, SheetHitResult* hit, bool* hasHit) override;
    void OnPenOther(int32_t x, int32_t y, SheetHitResult* hit, bool* hasHit) override;
    void OnPenUp(int32_t x, int32_t y, SheetHitResult* hit, bool* hasHit) override;
    bool HitNoteIndicator(const SheetHitResult& hit, int32_t x, int32_t y) override;
    void BeginColumnResize(uint32_t column) override;
    void BeginRowResize(uint32_t row) override;
    void AnchorResizeLine();
    void MoveResizeHandle(int32_t position) override;
    void ClearPressedHeading() override;
    void SetSelection(const CellRange& range, uint32_t scroll, bool widen) override;
    void SelectCell(int32_t column, int32_t row);
    void SelectHeading(uint32_t column1, uint32_t row1) override;
    void MoveSelection(uint32_t direction, bool extend, bool page) override;
    void StepSelection(uint32_t direction) override;
    void SkipHiddenRows(CellRange* range, uint32_t direction);
    void SkipHiddenColumns(CellRange* range, uint32_t direction);
    void StepOverMergedRange(int32_t* column, int32_t* row, uint32_t direction);
    void GetVisibleCellCounts(int32_t* columns, int32_t* rows);
    void SetNotePopup(const CellNote* note, int32_t x, int32_t y) override;
    void ClearNotePopup() override;

    // Scrolling.
    [[nodiscard]] QelError ScrollTo(int32_t x, int32_t y);
    void Scroll(uint32_t kind, int32_t value);
    void OnScrollThumb(bool horizontal, int32_t position);
    void ScrollCellIntoView(uint32_t row, uint32_t column, uint32_t kind) override;
    void RevealFoundCell(const CellRange& before, const CellRange& after) override;
    [[nodiscard]] QelError CellAtPoint(int32_t x, int32_t y, int32_t* column, int32_t* row);
    int32_t GetPageScrollDistance(uint32_t kind);
    int32_t GetRowStepDistance(uint32_t direction);

    // Fields after the interface's resize anchor, resize line and heading-tap-pending flag.
    SheetPane panes[4];
    int32_t previousResizeLine = -1;
    uint8_t chartDrawing = 1;
    ChartLayer chartLayer{};
    int32_t viewLeft = 0, viewTop = 0, viewRight = 0, viewBottom = 0;
    int32_t penKind = kTableHitCell;
    int32_t activePane = 0;
    int32_t penRow = 0;
    int32_t penColumn = 0;
    int32_t dragging = 0;
    int32_t dragRow = 0, dragColumn = 0;
    uint8_t extending = 0;
    int32_t anchorRow = 0, anchorColumn = 0, movingRow = 0, movingColumn = 0;
    int32_t mainPane = 3;
    int32_t splitY = 0, splitX = 0;
    int32_t frozenWidth = 0, frozenHeight = 0;
    int32_t selectedChart = -1;
    const EngineLocale* strings = nullptr;

    // Counted for the tests: steps of the row walks of hit tests and CellAtPoint.
    uint64_t rowWalkSteps = 0;

    // Reads the window settings (option flags, top row, left column) and the pane settings.
    bool ReadViewSettings(uint16_t* options, uint16_t* topRow, uint16_t* leftColumn, uint16_t* frozenColumns,
                          uint16_t* frozenRows, uint16_t* paneTopRow, uint16_t* paneLeftColumn);
    // The row holding a sheet-pixel offset (0 when the sheet cannot say).
    int32_t RowAtPixel(int32_t y);
};

constexpr uint16_t kSheetWindowFrozen = 0x0008;

// The selection of a sheet with the column as a byte and the first row as 16 bits; the last two
// outputs may be null.
[[nodiscard]] QelError SheetGetSelectionBounds(const Sheet* sheet, uint8_t* firstColumn, uint16_t* firstRow,
                                               uint32_t* lastColumn, uint32_t* lastRow);
// Whether inner's rows and columns lie within outer's.
bool CellRangeContains(const CellRange& outer, const CellRange& inner);
// Grab zone of a row or column border within a size of s pixels.
int32_t ResizeGripWidth(int32_t size);
// Column letters ("A", "AA", "IV") into out (room for 3); returns the length.
uint32_t SheetColumnLabel(int32_t column, WCHAR* out);
