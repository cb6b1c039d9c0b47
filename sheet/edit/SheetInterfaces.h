// The program's objects that the sheet controller drives: the table view, the formula bar, the
// name box, the error and password displays, heading and context menus, the chart detail
// displays and the dialogs. The program implements them; the controller only calls them.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "sheet/edit/SheetViewMetrics.h"
#include "workbook/base/CellRange.h"
#include "wince/WinTypes.h"

struct ChartSpec;
struct CellNote;
struct Document;
struct EngineLocale;
struct SheetController;

// A list of pool strings that a chart display shows; freed with SheetStringListFree.
struct SheetStringList {
    WCHAR** items;
    uint32_t count;
};
void SheetStringListFree(SheetStringList* list);

// The chart layer's records for the chart displays: the tapped item (freed with
// ChartItemInfoFree), the numbered category list (WStrListFree of its entries) and the legend
// (ChartLegendListFree).
struct ChartItemInfo;
struct ChartAxisInfo;
struct ChartLegendList;

// Where a pen event met the table view. Heading rows and columns count from 1.
enum : uint32_t {
    kTableHitHeading = 0,
    kTableHitResizeHandle = 1,
    kTableHitCell = 2,
    kTableHitChartItem = 3,
    kTableHitChartAxis = 4,
};
struct SheetHitResult {
    uint32_t what;
    uint32_t pane;
    int32_t row;    // -1 for a column heading and the corner
    int32_t column; // -1 for a row heading and the corner
};


class ITable {
public:
    virtual ~ITable() = default;
    // true ends in-cell editing of the cell input, false resumes it.
    virtual void SetOutsideCell(bool outside) = 0;
    virtual bool IsOutsideCell() = 0;
};

// A scroll-kind bit of ITlyTable::SetSelection: the range is the one the user named (Go To) and is
// selected as it stands, even where frozen panes keep a step of the active cell from reaching.
constexpr uint32_t kTableSelectAsNamed = 4;

// The table view: draws the sheet, tests hits and keeps the selection on screen.
class ITlyTable : public ITable {
public:
    virtual void SetDocument(Document* document) = 0;
    // null closes every note popup.
    virtual void SetNotePopup(const CellNote* note, int32_t x, int32_t y) = 0;
    virtual void ClearNotePopup() = 0;
    virtual void ResetView() = 0;
    [[nodiscard]] virtual QelError RefreshLayout() = 0;
    // directions: 1 horizontal, 2 vertical, 3 both.
    virtual void ScrollCellIntoView(uint32_t row, uint32_t column, uint32_t directions) = 0;
    // scroll: 0 none, 3 both, with kTableSelectAsNamed added for a range the user named.
    virtual void SetSelection(const CellRange& range, uint32_t scroll, bool widenToMerged) = 0;
    // 1-based column and row, 0 for none; (0, 0) the whole sheet.
    virtual void SelectHeading(uint32_t column, uint32_t row) = 0;
    // direction 0 up, 1 down, 2 left, 3 right.
    virtual void MoveSelection(uint32_t direction, bool extend, bool page) = 0;
    virtual void StepSelection(uint32_t direction) = 0;
    virtual void OnPenDown(int32_t x, int32_t y, SheetHitResult* hit, bool* wasHit) = 0;
    virtual void OnPenUp(int32_t x, int32_t y, SheetHitResult* hit, bool* wasHit) = 0;
    virtual void OnPenOther(int32_t x, int32_t y, SheetHitResult* hit, bool* wasHit) = 0;
    virtual bool HitNoteIndicator(const SheetHitResult& hit, int32_t x, int32_t y) = 0;
    virtual void BeginRowResize(uint32_t row) = 0;
    virtual void BeginColumnResize(uint32_t column) = 0;
    // Moves the handle only when the position is more than a pixel past the start and in the pane.
    virtual void MoveResizeHandle(int32_t position) = 0;
    virtual void ClearPressedHeading() = 0;
    virtual uint32_t GetColumnWidthPixels(uint32_t column) = 0;
    virtual void MeasureCellWidth(uint32_t row, uint32_t column, uint32_t* width, uint32_t* height,
                                  const EngineLocale* locale) = 0;
    // -1 when the active sheet has no frozen rows.
    virtual int32_t GetLastFrozenRow() = 0;
    virtual void RevealFoundCell(const CellRange& before, const CellRange& after) = 0;
    virtual int32_t GetSelectedChart() = 0;
    virtual void SetSelectedChart(int32_t index) = 0;
    virtual bool IsChartActive() = 0;
    virtual void GetChartInfo(ChartSpec* spec) = 0;
    [[nodiscard]] virtual QelError GetChartItemInfo(ChartItemInfo* info) = 0;
    [[nodiscard]] virtual QelError GetChartAxisInfo(ChartAxisInfo* info) = 0;
    [[nodiscard]] virtual QelError GetChartLegendEntries(ChartLegendList* list) = 0;

    // The resize handle (pixels; position -1 when no handle is in use) and the pressed heading.
    int32_t resizeStart = 0;
    int32_t resizePosition = -1;
    bool headingPressed = false;
    SheetViewMetrics metrics;
};

// The text entry of the formula bar, which can also sit over the active cell.
class IFormulaBar {
public:
    virtual ~IFormulaBar() = default;
    virtual void SetText(const WCHAR* text) = 0; // null empties
    // Without carriage returns; valid until the next call.
    virtual const WCHAR* GetText() = 0;
    virtual void SetStoredText(const WCHAR* text) = 0;
    virtual const WCHAR* GetStoredText() = 0;
    virtual void SetSelection(uint32_t start, uint32_t end) = 0;
    virtual void GetSelection(uint32_t* start, uint32_t* end) = 0;
    virtual void SetInCellEditing(bool inCell) = 0;
    virtual bool IsInCellEditing() = 0;
    // 2 cut, 3 copy, 4 paste of the selected text.
    virtual void ClipboardCommand(uint32_t command) = 0;
    virtual void SetEditable(bool editable) = 0;
    virtual bool CaretAtEnd() = 0;
};

class INameBox {
public:
    virtual ~INameBox() = default;
    virtual void SetText(const WCHAR* text) = 0;
};

class IErrorDisplay {
public:
    virtual ~IErrorDisplay() = default;
    virtual QelError ShowError(QelError code, const void* detail) = 0;
};

class IPasswordDisplay {
public:
    virtual ~IPasswordDisplay() = default;
    // Frees *password, asks, and stores a new pool string or null when the user cancels.
    [[nodiscard]] virtual QelError AskPassword(WCHAR** password) = 0;
};

struct SheetPenEvent;

class IHeading {
public:
    virtual ~IHeading() = default;
    // kind: 0 column heading, 1 row heading, 2 the corner.
    virtual void OnPenEvent(uint32_t kind, const SheetPenEvent& event) = 0;
};

class ICellContextMenu {
public:
    virtual ~ICellContextMenu() = default;
    virtual void Show(int32_t x, int32_t y) = 0;
};

class IChartItemInfoDisplay {
public:
    virtual ~IChartItemInfoDisplay() = default;
    [[nodiscard]] virtual QelError Show(const ChartItemInfo& info) = 0;
};
class IChartCategoryAxisInfoDisplay {
public:
    virtual ~IChartCategoryAxisInfoDisplay() = default;
    [[nodiscard]] virtual QelError Show(const ChartAxisInfo& info) = 0;
};
class IChartLegendDisplay {
public:
    virtual ~IChartLegendDisplay() = default;
    [[nodiscard]] virtual QelError Show(const ChartLegendList& list) = 0;
};

// A dialog of the program: its data record is filled with defaults before it runs and read back
// afterwards. A result of 1 or 2 means the user cancelled.
class IDialogExecution {
public:
    virtual ~IDialogExecution() = default;
    virtual void* GetData() = 0;
    [[nodiscard]] virtual QelError Execute(SheetController* controller, uint32_t* result) = 0;
};

// Pen and key events as the program hands them over.
enum : uint32_t {
    kPenDown = 1,
    kPenUp = 2,
    kPenSecondButton = 3,
    kPenHold = 4,
    kPenOther5 = 5,
    kPenOther6 = 6,
    kPenTimerDrag = 7,
};
struct SheetPenEvent {
    int32_t x;
    int32_t y;
    uint32_t kind;
    uint32_t clickCount; // 2 on the release of a double tap
    uint8_t reserved;
};

enum : uint32_t {
    kKeyCharacter = 0,
    kKeyPageUp = 5,
    kKeyPageDown = 6,
    kKeyPageLeft = 7,
    kKeyPageRight = 8,
    kKeyEnter = 15,
    kKeyBackspace = 19,
    kKeyLeft = 20,
    kKeyRight = 21,
    kKeyUp = 22,
    kKeyDown = 23,
};
struct SheetKeyEvent {
    WCHAR character;
    uint32_t kind;
    uint8_t page;
    uint8_t extend;
};
