// The sort command's ordering rules (key classes, the collation of numbers and texts, the row
// comparison, insertion sort and quicksort), and the steps that move rows' contents, comments
// and formulas when a sort is applied or undone.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "sheet/edit/Journal.h"
#include "workbook/base/CellRange.h"
#include "workbook/engine/CellValue.h"
#include "wince/WinTypes.h"

struct EngineLocale;
struct Sheet;

// What the caller asks to sort: the range and up to three keys (column offsets from the first
// column; -1 for no second or third key).
struct SortRequest {
    int32_t firstRow;
    int32_t firstColumn;
    int32_t lastRow;
    int32_t lastColumn;
    uint8_t header; // not read by the sort
    int16_t key1;
    uint8_t key1Ascending;
    int16_t key2;
    uint8_t key2Ascending;
    int16_t key3;
    uint8_t key3Ascending;
};

// One visible row of the range; the values are borrowed from the cells.
struct SortItem {
    uint16_t rowOffset;
    int32_t keyClass[3];
    const Value* keyValue[3]; // null for a missing cell or an unused key
};

// Key classes: numbers, texts, booleans, errors; empty is 5 ascending and 0 descending so that
// empty cells come last either way.
int32_t SortKeyClass(uint32_t valueType, uint8_t ascending);
// 0 equal, 1 x after y, 2 x before y.
int SortCompareNumbers(double x, double y);
// 0 equal, 1/2 letters differ (x after/before), 3/4 same base letter, accent differs.
int SortCompareLetters(WCHAR x, WCHAR y);
int SortCompareText(const WCHAR* x, const WCHAR* y);
int SortCompareIgnorables(const WCHAR* x, const WCHAR* y);
int SortCompareKeyValues(int32_t keyClass, const Value* x, const Value* y);
// Non-zero when x goes before y; *decided is 0 when every key compared equal.
int SortCompareRows(const SortItem* x, const SortItem* y, const SortRequest* request, int* decided);
void SortInsertionSort(SortItem* items, const SortRequest* request, uint32_t count);
void SortQuickSort(SortItem* items, const SortRequest* request, int32_t first, int32_t last);

// The recorded cells of a sort, parsed back into values.
struct SortStateEntry {
    int32_t index; // row offset × column count + column offset
    uint16_t xf;
    CellValue value;
};

struct SortState {
    const EngineLocale* locale;
    Sheet* sheet;
    PackedRange range;
    SmallVec vec;
    SortStateEntry* entries;
};

void SortStateInit(SortState* state, const EngineLocale* locale);
void SortStateClear(SortState* state);
// Parses each recorded entry at its cell under its XF's number format; 0x073700FF when one does
// not give a plain entry.
[[nodiscard]] QelError SortStateLoad(SortState* state, Sheet* sheet, const PackedRange* range,
                                     const JournalCellEntryList* cells);
// -1 or the index of the entry with that cell index, searching forward from start.
int32_t SortStateFind(const SortState* state, int32_t start, int32_t cellIndex);

// Moves the cell comments of the range to their rows' new places (inverse: back again).
[[nodiscard]] QelError SortApplyRowOrder(Sheet* sheet, const JournalSortCmd* command, bool inverse);
// Keeps a moved formula's references to other sheets on the cells they named; rowDelta is the
// source row minus the destination row.
void SortAdjustMovedFormula(Sheet* sheet, CellValue* cell, int32_t column, int32_t row, const PackedRange* range,
                            int32_t rowDelta);
// Puts the recorded cells back where they were; the first failing clear or store is returned.
[[nodiscard]] QelError SortRestoreCells(SortState* state);
