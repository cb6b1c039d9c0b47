// One sheet of an in-memory workbook: identity, layout records, its cells (an index over the
// workbook's cell store), its formula tables, view state, protection and merged ranges.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/engine/charts/ChartModel.h"
#include "workbook/engine/charts/ChartStyle.h"
#include "workbook/engine/CellStore.h"
#include "workbook/base/ChunkArray.h"
#include "workbook/engine/DocumentHandle.h"
#include "workbook/base/EngineHost.h"
#include "workbook/engine/Workbook.h"

constexpr uint32_t kMemSheetNameMax = 31;
constexpr uint16_t kWindowSelected = 0x0200;

struct ColumnRecord {
    uint32_t first;
    uint32_t last;
    double width;
    uint32_t xf;
    uint8_t customWidth;
    uint8_t hidden;
    uint8_t outline; // bits 0-2 outline level, bit 3 collapsed
};

enum : uint8_t { kColumnOutlineLevelMask = 0x07, kColumnCollapsed = 0x08 };

struct RowRecord {
    uint32_t row;
    uint32_t height;
    uint32_t flags; // bit 0 hidden
};

struct SheetPaneSettings {
    uint16_t horizontalSplit;
    uint16_t verticalSplit;
    uint16_t topRow;
    uint16_t leftColumn;
    uint16_t activePane;
};

struct SheetSelection {
    uint16_t firstRow;
    uint16_t firstColumn;
    uint16_t lastRow;
    uint16_t lastColumn;
    uint16_t activeColumn;
    uint16_t activeRow;
};

// A cell comment of the sheet; an entry without text counts as no comment.
struct CommentEntry {
    uint32_t column;
    uint32_t row;
    WCHAR* text; // owned
    void* reader[2];
};

// A comment as it is handed out (also made by the .xls side); the note owns its text.
struct CellNote {
    uint16_t row;
    uint16_t column;
    uint32_t objectId; // 0 for in-memory comments
    WCHAR* text;
};

// One chart of the sheet (an embedded chart, or a chart sheet's own chart), its model loaded on
// first use.
struct SheetChartEntry {
    uint8_t kind;         // 1: a chart type the program does not draw; such an entry never gets a model
    int32_t style;        // the chart style number (0-48) applied when the chart is changed
    ChartText title;      // the chart title known without the model (the chart's name)
    uint32_t number;      // unique within the workbook; the save names and finds chart parts by it
    uint32_t changeState; // kChartUnchanged, kChartChanged or kChartCreated
    char* partPath;       // owned; the chart's part in the package, or null
    ChartModel* model;    // owned (a pool record); null until loaded
};

enum : uint32_t { kChartUnchanged = 0, kChartChanged = 1, kChartCreated = 2 };

// Row flags: bit 0 hidden, bits 1-2 height set by the user, bit 2 alone height fitted to the contents.
enum : uint32_t {
    kRowHidden = 0x01,
    kRowUserHeight = 0x06,
    kRowFittedHeight = 0x04,
    kRowHiddenFlag = 0x20, // the hidden flag as callers pass it, as in a ROW record
};

struct MemSheet {
    uint32_t backEnd; // 1: in memory
    uint32_t type;    // 0 worksheet, 2 chart sheet
    uint32_t visibility;
    EngineHost host;
    Workbook* book;
    SheetCallbacks callbacks;
    void* partInfo;
    WCHAR name[kMemSheetNameMax + 1];
    uint32_t usedFirstColumn, usedFirstRow, usedLastColumn, usedLastRow;
    uint32_t defaultRowHeight;
    ChunkArray rows; // RowRecord
    uint32_t defaultColumnWidth;
    uint32_t charWidthUnit;
    ChunkArray columns; // ColumnRecord
    CellIndex cells;
    ChunkArray formulas;       // SharedFormula
    ChunkArray secondFormulas; // SharedFormula
    SheetPaneSettings pane;
    uint8_t window[20]; // option flags (16-bit) first
    SheetSelection selection;
    uint8_t protectedFlag;
    uint32_t protectionMask;
    ChunkArray merged;   // CellRange
    ChunkArray comments; // CommentEntry
    ChunkArray charts;   // SheetChartEntry
    uint32_t chainId;    // names the sheet in the calculation chain's links; never reused
    // What the file holds beyond the 256 x 65,536 grid and the sheet cannot show: cells holding a
    // value or formula, and merged ranges and comments. While either is set the workbook stays
    // read-only, so that no save in place drops them.
    uint32_t offGridCells;
    uint32_t offGridOther;
    // Beyond the grid too, but holding nothing a save could lose but its look: cells with a style
    // and no value, rows that only set a height, style or hidden state. A save drops them, and says so.
    uint32_t offGridEmpty;
};

// Sets the sheet up (name cut to 31 characters); the error of the cell index set-up.
[[nodiscard]] QelError MemSheetInit(Workbook* book, MemSheet* sheet, uint32_t type, const WCHAR* name,
                                    void* partInfo, const SheetCallbacks* callbacks);
// Releases what the sheet owns and the record itself.
void MemSheetFree(MemSheet* sheet);
const WCHAR* MemSheetGetName(const MemSheet* sheet);
// Renames the sheet: refused while circular cells are listed, for an empty, over-long or invalid name, and
// when another sheet has the name in any case.
[[nodiscard]] QelError MemSheetRename(MemSheet* sheet, const WCHAR* name);
uint16_t MemSheetGetWindowOptions(const MemSheet* sheet);
void MemSheetSetWindowOptions(MemSheet* sheet, uint16_t options);
void MemSheetGetColumnInfo(const MemSheet* sheet, uint32_t column, ColumnRecord* out);
[[nodiscard]] QelError MemSheetPutColumnInfo(MemSheet* sheet, const ColumnRecord* record);
[[nodiscard]] QelError MemSheetSetColumnWidth(MemSheet* sheet, uint32_t column, double width);
[[nodiscard]] QelError MemSheetSetColumnHidden(MemSheet* sheet, uint32_t column, uint8_t hidden);
void MemSheetGetColumnPosition(const MemSheet* sheet, uint32_t column, uint32_t* position, ColumnRecord* out);
void MemSheetSetPane(MemSheet* sheet, const SheetPaneSettings* pane);
void MemSheetSetSelection(MemSheet* sheet, uint16_t firstColumn, uint16_t firstRow, uint16_t lastColumn,
                          uint16_t lastRow);
bool MemSheetIsOperationAllowed(const MemSheet* sheet, uint32_t operation);

// Reading and small settings.
// The used range in the 65536 x 256 grid (rows and columns beyond it are clamped to its edge).
void MemSheetGetUsedRange(const MemSheet* sheet, PackedRange* out);
uint32_t MemSheetGetDefaultRowHeight(const MemSheet* sheet);
ChunkArray* MemSheetGetRowTable(MemSheet* sheet, uint32_t* defaultRowHeight);
ChunkArray* MemSheetGetColumnTable(MemSheet* sheet, uint32_t* charWidthUnit);
// Position as MemSheetGetColumnPosition; width 0 for a hidden column, else the record's width truncated.
void MemSheetGetColumnLayout(const MemSheet* sheet, uint32_t column, uint32_t* position, uint32_t* width);
void MemSheetIsColumnHidden(const MemSheet* sheet, uint32_t column, uint8_t* hidden);
void MemSheetGetSelection(const MemSheet* sheet, uint32_t* firstColumn, uint32_t* firstRow, uint32_t* lastColumn,
                          uint32_t* lastRow);
void MemSheetGetPane(const MemSheet* sheet, SheetPaneSettings* out);
void MemSheetGetWindowSettings(const MemSheet* sheet, uint8_t out[kWindowSettingsSize]);
void MemSheetSetWindowSettings(MemSheet* sheet, const uint8_t settings[kWindowSettingsSize]);
bool MemSheetIsProtected(const MemSheet* sheet);
void MemSheetSetProtected(MemSheet* sheet, uint32_t flag);
// Sets out up for CellRange elements (growth 10) and appends a copy of every merged range.
[[nodiscard]] QelError MemSheetCopyMergedRanges(const MemSheet* sheet, DynArray* out);
ChunkArray* MemSheetGetMergedRangeTable(MemSheet* sheet);
ChunkArray* MemSheetGetCommentTable(MemSheet* sheet);
ChunkArray* MemSheetGetFormulaTable(MemSheet* sheet);
CellIndex* MemSheetGetCellIndex(MemSheet* sheet);
ChunkArray* MemSheetGetChartTable(MemSheet* sheet);

// Comments.
void MemSheetHasComment(const MemSheet* sheet, uint32_t column, uint32_t row, uint8_t* flag);
// *out receives a new note (the caller frees it with CellNoteFree) or null when there is no comment.
[[nodiscard]] QelError MemSheetGetComment(const MemSheet* sheet, uint32_t column, uint32_t row, CellNote** out);
void CellNoteFree(CellNote* note);
// permutation[j] names the old row that ends up at row range.firstRow + j.
[[nodiscard]] QelError MemSheetReorderComments(MemSheet* sheet, const PackedRange* range,
                                               const uint16_t* permutation);

// Shared and array formulas.
// The formula record whose range covers the cell: the newest of the first table, then of the second.
SharedFormula* MemSheetFindSharedFormula(const MemSheet* sheet, uint32_t column, uint32_t row);
// In the first table: an array formula whose first cell, or any record whose anchor, is the position.
SharedFormula* MemSheetFindSharedFormulaAt(const MemSheet* sheet, uint16_t row, uint8_t column);

// Charts. An index of -1 stands for the first chart; an index past the table answers 0x073700FF.
// The entry's model, loaded through the sheet's chart-loading callback when the entry has a part
// and no model yet (borrowed: the entry keeps it); null for an entry that cannot be loaded.
[[nodiscard]] QelError MemSheetLoadChart(MemSheet* sheet, SheetChartEntry* entry, ChartModel** out);
// A shallow copy of the chart's model (its lists stay the entry's); cleared for a chart without one.
[[nodiscard]] QelError MemSheetGetChart(MemSheet* sheet, ChartModel* out, uint32_t* flag, int32_t index);
[[nodiscard]] QelError MemSheetGetChartKind(const MemSheet* sheet, int32_t index, uint8_t* kind);
SheetChartEntry* MemSheetGetChartEntry(const MemSheet* sheet, int32_t index);
// The names (titles) of the sheet's embedded charts that have one, as new strings in out (set up
// for string pointers); a chart sheet lists none.
[[nodiscard]] QelError MemSheetGetChartNames(const Document* document, const MemSheet* sheet, ChunkArray* out);
// Frees what an entry owns: title, part path and the loaded model.
void SheetChartEntryFree(SheetChartEntry* entry);

// What the chart-loading sheet callback gets besides the part: the document and the colour and
// date lookups a chart part's reader needs.
struct ChartLoadContext {
    Document* document;
    QelError (*paletteColor)(void* user, uint32_t index, ChartColor* out); // user: the document
    ChartThemeLookup theme;
    uint32_t date1904;
};
// The sheet callback that reads a chart part into an initialised model.
typedef QelError (*MemSheetLoadChartFunction)(void* partInfo, const char* partPath, SheetChartEntry* entry,
                                              ChartModel* model, const ChartLoadContext* context);
// The sheet callback that gives a chart created in the program its number (the package keeps the
// counter); without it the workbook numbers new charts itself.
typedef QelError (*MemSheetChartCreatedFunction)(void* loader, SheetChartEntry* entry);

// The sheet callback that reads a worksheet's part into the sheet's tables (cells, rows, columns,
// merged ranges, shared formulas, comments, formats, shared strings); column widths in characters.
enum {
    kSheetCallbackRead = 1,
    kSheetCallbackFreePart = 4,
    kSheetCallbackChartsheetDrawing = 5, // a MemSheetReadFunction: the chart sheet's one chart
    kSheetCallbackWorksheetDrawings = 6, // a MemSheetReadFunction: the worksheet's charts
    kSheetCallbackLoadChart = 7,
    kSheetCallbackChartCreated = 8,
};
typedef QelError (*MemSheetReadFunction)(const WorkbookLoaderRecord* loader, Document* document, MemSheet* sheet);
// The sheet callback that releases the sheet's part information (given its address).
typedef void (*MemSheetFreePartFunction)(void** partInfo);

// Completes a new sheet: reads its part through the sheet callbacks when it has one (a worksheet's
// cells and then its drawings; a chart sheet's drawing; a sheet of another kind reads nothing), then brings
// the column widths into position units, gives rows without a height of their own the default and
// points the cells of the second formula table's ranges at their formula. A failure detaches the
// workbook from the document.
[[nodiscard]] QelError MemSheetLoad(Workbook* book, Document* document, MemSheet* sheet);

// Rows.
// top: sum of the displayed heights of the rows above; height and the hidden flag (0x20) of the row.
void MemSheetGetRowExtent(const MemSheet* sheet, uint32_t row, uint32_t* top, uint32_t* height, uint32_t* hidden);
// The displayed height (0 for a hidden row) and the top of the row.
void MemSheetGetRowPosition(const MemSheet* sheet, uint32_t row, uint32_t* height, uint32_t* top);
[[nodiscard]] QelError MemSheetSetRowInfo(MemSheet* sheet, uint32_t row, bool setHeight, uint32_t height,
                                          bool setHidden, uint32_t hidden);
[[nodiscard]] QelError MemSheetSetRowHeight(MemSheet* sheet, uint32_t row, uint32_t height);
void MemSheetIsRowHidden(const MemSheet* sheet, uint32_t row, uint8_t* flag);
[[nodiscard]] QelError MemSheetSetRowHidden(MemSheet* sheet, uint32_t row, uint32_t hidden);
void MemSheetRowHeightIsDefaultMark(const MemSheet* sheet, uint32_t row, uint8_t* flag);
void MemSheetRowAtOffset(const MemSheet* sheet, uint32_t offset, uint32_t* row);

// Content setters for a pinned cell; each marks the cell changed so its block is written again.
// Frees the old cached result and makes the value a formula value of f and result (both taken
// over; f may be the cell's own formula).
void CellSetFormulaResult(Cell* cell, const Formula* f, const Value* result);
// Frees the cell's formula and takes f over; the cached result stays.
void CellSetFormula(Cell* cell, const Formula* f);
void CellClearValue(Cell* cell);
// Frees the cell's value and takes value over.
void CellSetValue(Cell* cell, const CellValue* value);
