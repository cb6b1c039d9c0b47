// One sheet of an in-memory workbook: identity, layout records, its cells (an index over the
// workbook's cell store), its formula tables, view state, protection and merged ranges.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "sheet/engine/CellStore.h"
#include "sheet/engine/ChunkArray.h"
#include "sheet/engine/EngineHost.h"
#include "sheet/engine/Workbook.h"

constexpr uint32_t kMemSheetNameMax = 31;
constexpr uint16_t kWindowSelected = 0x0200;

struct ColumnRecord {
    uint32_t first;
    uint32_t last;
    double width;
    uint32_t xf;
    uint8_t customWidth;
    uint8_t hidden;
};

struct RowRecord {
    uint32_t row;
    uint32_t height;
    uint32_t flags; // bit 0 hidden
};

struct SheetPane {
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
    SheetPane pane;
    uint8_t window[20]; // option flags (16-bit) first
    SheetSelection selection;
    uint8_t protectedFlag;
    uint32_t protectionMask;
    ChunkArray merged;   // CellRange
    ChunkArray comments; // CommentEntry
    ChunkArray charts;   // ChartEntry
};

// Sets the sheet up (name cut to 31 characters); the error of the cell index set-up.
[[nodiscard]] QelError MemSheetInit(Workbook* book, MemSheet* sheet, uint32_t type, const WCHAR* name,
                                    void* partInfo, const SheetCallbacks* callbacks);
// Releases what the sheet owns and the record itself.
void MemSheetFree(MemSheet* sheet);
const WCHAR* MemSheetGetName(const MemSheet* sheet);
uint16_t MemSheetGetWindowOptions(const MemSheet* sheet);
void MemSheetSetWindowOptions(MemSheet* sheet, uint16_t options);
void MemSheetGetColumnInfo(const MemSheet* sheet, uint32_t column, ColumnRecord* out);
[[nodiscard]] QelError MemSheetPutColumnInfo(MemSheet* sheet, const ColumnRecord* record);
[[nodiscard]] QelError MemSheetSetColumnWidth(MemSheet* sheet, uint32_t column, double width);
[[nodiscard]] QelError MemSheetSetColumnHidden(MemSheet* sheet, uint32_t column, uint8_t hidden);
void MemSheetGetColumnPosition(const MemSheet* sheet, uint32_t column, uint32_t* position, ColumnRecord* out);
void MemSheetSetPane(MemSheet* sheet, const SheetPane* pane);
void MemSheetSetSelection(MemSheet* sheet, uint16_t firstColumn, uint16_t firstRow, uint16_t lastColumn,
                          uint16_t lastRow);
bool MemSheetIsOperationAllowed(const MemSheet* sheet, uint32_t operation);
