// The lookup and reference worksheet functions. Lookups over a range on one sheet read no cell
// beyond the sheet's used range, so whole-column tables stay cheap; an exact search is one linear
// pass, an approximate one a bisection.
#include "workbook/engine/formula/FunctionsLookup.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "workbook/engine/Cell.h"
#include "workbook/engine/CellInfo.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/DocumentCalls.h"
#include "workbook/engine/formula/EvalContext.h"
#include "workbook/engine/formula/FunctionArgs.h"
#include "workbook/engine/formula/FunctionRanges.h"

namespace {

// A copy of v as the result; a failed copy is error 261.
void SetCopy(CellValue* result, const Value* v) {
    // The old result is released before v is read, so v must not point into result. The functions
    // below obey this by taking v from an argument, the table or a cell.
    CellValueFree(result);
    CellValueInitEmpty(result);
    if (ValueCopy(&result->value, v) != kQelOk) {
        CellValueInitEmpty(result);
        CellValueSetError(result, kErrorMemory);
    }
}

// The value of an argument that is not a range: a constant or a formula's cached result.
const Value* ArgValue(const CellValue* arg) {
    // The pointer is borrowed and never null: an argument without a result yields one shared empty
    // value, so callers may read the type at once but must neither change nor free what they get.
    const Value* v = nullptr;
    if (CellValueGetResult(arg, &v) != kQelOk || !v) {
        static const Value empty{};
        return &empty;
    }
    return v;
}

// Integers and floating-point numbers form one kind for lookups; truth values stay apart, so TRUE
// does not match 1.
bool LookupIsNumeric(const Value* v) {
    return v->type == kValueInt || v->type == kValueNumber;
}

// The codes are those of LookupCompareValues: callers pass the lookup value as a and the table
// entry as b, so 2 means the entry is smaller and 1 that it is greater. Lookup 5 against entry 3
// gives 2.
int Order(double a, double b) {
    return a == b ? 0 : (a > b ? 2 : 1);
}

// The resolved, ordered rectangle of a range against the formula's cell.
CellRect Bounds(const RangeRef* range, const EvalContext* context) {
    CellRect r;
    AreaRefGetBounds(range, context->column, context->row, &r.firstRow, &r.lastRow, &r.firstColumn,
                     &r.lastColumn);
    return r;
}

// The match type argument as -1, 0 or 1 (1 when omitted).
QelError MatchType(const CellValue* args, int32_t count, int32_t index, const EvalContext* context,
                   CellValue* result, int32_t* out, bool toSign) {
    *out = 1;
    // With the argument left out, the default of 1 (ascending, approximate) stands.
    if (count <= index)
        return kQelOk;
    int32_t m = 0;
    // On failure the callers hand back result as it is, so they rely on the error having been put
    // there. With toSign set, 5 becomes 1 and -7 becomes -1; VLOOKUP and HLOOKUP keep the raw
    // number, which comes to the same because LookupSearch tests only its sign.
    QelError e = FunctionArgInt(&args[index], context, result, &m);
    if (e != kQelOk)
        return e;
    *out = toSign ? (m > 0) - (m < 0) : m;
    return kQelOk;
}

// VLOOKUP (vertical) and HLOOKUP.
CellValue* Lookup(CellValue* result, EvalContext* context, CellValue* args, int32_t count, bool vertical) {
    // The work runs in three steps: gather the first column (or row) as a flat list of entries,
    // find the position of the lookup value in it, then fetch the one answer at that position and
    // the requested index. Only the searched line of a range is copied, not the whole table.
    CellValueFree(result);
    CellValueInitEmpty(result);
    if (args[0].cls == kCellRange)
        return CellValueReplaceWithError(result, kErrorValue), result;
    // For an array argument its first element is looked up. The value stays owned by the argument,
    // so it remains valid after the collected entries are freed.
    const Value* v = ValueFirstOfArray(ArgValue(&args[0]));
    if (v->type == kValueError)
        return CellValueReplaceWithError(result, v->error), result;
    // An empty lookup value ends here, so the replacement of empty by 0 in LookupSearch takes
    // effect for MATCH but not for VLOOKUP and HLOOKUP.
    if (v->type == kValueEmpty)
        return CellValueReplaceWithError(result, kErrorNA), result;

    // Two sources feed the search. A range fills collected, which this function owns and must
    // free; an array only lends its elements through entries, and collected stays null. Later, a
    // non-null array tells which case applies.
    SmallVec vec{sizeof(Value), 0, 0};
    Value* collected = nullptr;
    const Value* entries = nullptr;
    int32_t entryCount = 0, step = 1;
    int64_t extent = 0; // the table's width (VLOOKUP) or height (HLOOKUP)
    int64_t perSheet = 0;
    const Value* array = nullptr;
    const RangeRef* table = nullptr;
    CellRect rect{};
    if (args[1].cls == kCellRange) {
        table = args[1].range;
        if (!table || RangeOnDeletedSheet(table))
            return CellValueReplaceWithError(result, kErrorRef), result;
        rect = Bounds(table, context);
        // The first column (first row) only: the corners become absolute on that line.
        RangeRef narrowed = *table;
        narrowed.first.row = rect.firstRow, narrowed.first.column = rect.firstColumn;
        narrowed.last.row = rect.lastRow, narrowed.last.column = rect.lastColumn;
        // The corners were already resolved by Bounds. Left marked as relative, they would be
        // resolved against the formula's cell a second time and point elsewhere.
        narrowed.first.rowRelative = narrowed.first.columnRelative = 0;
        narrowed.last.rowRelative = narrowed.last.columnRelative = 0;
        if (vertical)
            narrowed.last.column = rect.firstColumn;
        else
            narrowed.last.row = rect.firstRow;
        // Taken from the full table, not the narrowed line, because the index argument is checked
        // against it: a table C1:E9 has extent 3 for VLOOKUP, so index 4 is refused below.
        extent = vertical ? int64_t(rect.lastColumn) - rect.firstColumn + 1
                          : int64_t(rect.lastRow) - rect.firstRow + 1;
        // How many entries one sheet contributes to the list. LookupCollectRange cuts the list at
        // the used range only when there is a single sheet; with several, each sheet must deliver
        // exactly this many or the division that recovers the sheet from the position would go
        // wrong.
        perSheet = vertical ? int64_t(rect.lastRow) - rect.firstRow + 1
                            : int64_t(rect.lastColumn) - rect.firstColumn + 1;
        // A failed collection has already stored its error in result and freed its entries, so
        // there is nothing to clean up.
        if (LookupCollectRange(result, &narrowed, &collected, &vec, context) != kQelOk)
            return result;
        entries = collected;
        entryCount = int32_t(vec.count);
    } else {
        array = ArgValue(&args[1]);
        if (array->type != kValueArray) {
            CellValueReplaceWithError(result, array->type == kValueError ? array->error : kErrorValue);
            return result;
        }
        // Elements lie row by row. The first column of a 3 x 2 array is therefore at 0, 2 and 4,
        // reached with a step of 2, while the first row is contiguous and needs a step of 1.
        entries = array->array.elements;
        entryCount = int32_t(vertical ? array->array.rows : array->array.columns);
        step = vertical ? int32_t(array->array.columns) : 1;
        extent = vertical ? array->array.columns : array->array.rows;
    }

    int32_t index = 0, m = 1;
    // From here until the search is done, an early exit has to free the collected entries first.
    // Both arguments are converted before searching, so a bad index or match type is reported even
    // when the value would not be found.
    if (FunctionArgInt(&args[2], context, result, &index, kConvEmptyIsValueError) != kQelOk ||
        MatchType(args, count, 3, context, result, &m, false) != kQelOk) {
        LookupValuesFree(&collected, &vec);
        return result;
    }
    if (index < 1) {
        LookupValuesFree(&collected, &vec);
        return CellValueReplaceWithError(result, kErrorValue), result;
    }
    // A range that starts beyond the used range yields no entries and a null list, which counts as
    // not found.
    const int32_t found = entries ? LookupSearch(entries, v, entryCount, m, step) : -1;
    LookupValuesFree(&collected, &vec);
    // This test precedes the one on the extent, so a value that is not found gives kErrorNA even
    // if the index is too large as well.
    if (found < 0)
        return CellValueReplaceWithError(result, kErrorNA), result;
    if (index > extent)
        return CellValueReplaceWithError(result, kErrorRef), result;

    if (array) {
        // With 3 columns, found 1 and index 3, VLOOKUP takes element 1 * 3 + 2 = 5 and HLOOKUP
        // element 2 * 3 + 1 = 7. The bounds hold because found lies within the searched line and
        // index within extent.
        const uint64_t columns = array->array.columns;
        const uint64_t at = vertical ? uint64_t(found) * columns + uint64_t(index - 1)
                                     : uint64_t(index - 1) * columns + uint64_t(found);
        SetCopy(result, ValueFirstOfArray(&array->array.elements[at]));
        return result;
    }
    // Entries of a table over several sheets follow each other sheet by sheet.
    const int64_t sheet = found / perSheet, along = found % perSheet;
    // Columns are numbered on through the sheets. For A1:B10 over three sheets, found 23 in
    // VLOOKUP is sheet 2, row offset 3; with index 2 the column offset is 2 * 2 + 2 - 1 = 5, the
    // second column on the third sheet.
    const int64_t width = int64_t(rect.lastColumn) - rect.firstColumn + 1;
    CellHandle cell = nullptr;
    QelError e = vertical
                     ? RangeGetCell(&cell, table, int32_t(sheet * width + index - 1), int32_t(along), context)
                     : RangeGetCell(&cell, table, int32_t(sheet * width + along), index - 1, context);
    if (e != kQelOk)
        CellValueReplaceWithError(result, kErrorValue);
    else
        SetCopy(result, RangeCellValue(cell));
    // The value is read through the handle, so the release has to wait until SetCopy has made its
    // own copy. It also covers the failed read.
    CellHandleRelease(&cell);
    return result;
}

// The row or column count of a one-dimensional array value (0 otherwise).
bool IsLine(const Value* a) {
    // Such an array is contiguous in either direction, which lets MATCH search it with a step of
    // 1. A 1 x 1 array qualifies too.
    return a->type == kValueArray && (a->array.rows == 1 || a->array.columns == 1);
}

} // namespace

// Only the first count slots hold values, so the loop must not run to capacity: after a collection
// that broke off, the rest is unfilled memory. Resetting the pointer and counters makes a second
// call, or a call on an empty list, do nothing.
void LookupValuesFree(Value** values, SmallVec* vec) {
    if (*values) {
        for (uint32_t i = 0; i < vec->count; ++i)
            ValueFree(&(*values)[i]);
        EngineFree(*values);
    }
    *values = nullptr;
    vec->count = vec->capacity = 0;
}

// Copies the cells sheet by sheet and, within a sheet, row by row, so in a one-line range the
// index in the list is the position along the line. Success may leave a null list with count 0. On
// failure the list is freed and error is filled. A list already held in values is overwritten, not
// freed, so pass an empty one.
QelError LookupCollectRange(CellValue* error, const RangeRef* range, Value** values, SmallVec* vec,
                            const EvalContext* context) {
    *values = nullptr;
    *vec = SmallVec{sizeof(Value), 0, 0};
    RangeSheets sheets;
    if (RangeSheetsGet(range, context, &sheets) != kQelOk) {
        CellValueReplaceWithError(error, kErrorRef);
        return sheetErrDeletedSheet;
    }
    CellRect r = Bounds(range, context);
    const int32_t sheetCount = RangeSheetsCount(&sheets);
    if (sheetCount == 1) {
        // Nothing lies beyond the used range; the first row and column stay, so positions still
        // count from the range's first cell.
        PackedRange used{};
        // A whole column on a sheet used down to row 40 thus costs 40 entries. If the used range
        // can't be had, the rectangle stays uncut.
        if (SheetGetUsedRange(RangeSheetsAt(&sheets, 0), &used) == kQelOk) {
            if (r.lastRow > used.lastRow)
                r.lastRow = used.lastRow;
            if (r.lastColumn > used.lastColumn)
                r.lastColumn = used.lastColumn;
        }
    }
    const int64_t rows = int64_t(r.lastRow) - r.firstRow + 1,
                  columns = int64_t(r.lastColumn) - r.firstColumn + 1;
    // A range that begins after the used range ends here: first row 100 with last used row 40
    // gives -59 rows. That is an empty list, not an error.
    if (rows <= 0 || columns <= 0)
        return kQelOk;
    const int64_t total = rows * columns * sheetCount;
    // The limit is tested while the total is still 64 bits wide, before it is narrowed for the
    // allocation and the capacity.
    if (total > kLookupMaxValues) {
        CellValueReplaceWithError(error, kErrorMemory);
        return generalErrMemoryError;
    }
    *values = static_cast<Value*>(EngineAlloc(size_t(total) * sizeof(Value)));
    if (!*values) {
        CellValueReplaceWithError(error, kErrorMemory);
        return generalErrMemoryError;
    }
    // The count stays 0 for now and grows with each finished copy, so that LookupValuesFree can
    // undo a partial collection at any point.
    vec->capacity = uint32_t(total);
    CellHandle cell = nullptr;
    for (int32_t s = 0; s < sheetCount; ++s) {
        Sheet* sheet = RangeSheetsAt(&sheets, s);
        for (int64_t row = r.firstRow; row <= r.lastRow; ++row)
            for (int64_t column = r.firstColumn; column <= r.lastColumn; ++column) {
                if (RangeCellAt(sheet, row, column, &cell) != kQelOk) {
                    CellHandleRelease(&cell);
                    LookupValuesFree(values, vec);
                    CellValueReplaceWithError(error, kErrorValue);
                    return sheetErrValue;
                }
                Value* slot = &(*values)[vec->count];
                QelError e = ValueCopy(slot, RangeCellValue(cell));
                // Released before the outcome of the copy is examined, so both paths give the
                // handle back and the next round starts without one.
                CellHandleRelease(&cell);
                if (e != kQelOk) {
                    LookupValuesFree(values, vec);
                    CellValueReplaceWithError(error, kErrorMemory);
                    return generalErrMemoryError;
                }
                // Counted only after the copy succeeded; a failed slot must not be passed to
                // ValueFree.
                ++vec->count;
            }
    }
    return kQelOk;
}

// Places the entry t relative to the lookup value v: 0 equal, 1 t is greater, 2 t is smaller, 3
// not comparable. The result describes the entry, not the lookup value, which is easy to reverse
// when changing a caller.
int LookupCompareValues(const Value* t, const Value* v) {
    const bool tNumber = LookupIsNumeric(t), tText = t->type == kValueText, tBool = t->type == kValueBool;
    // Blank cells, errors and arrays can't match, not even a lookup value of 0.
    if (!tNumber && !tText && !tBool)
        return 3;
    // Numbers rank below the other kinds, so a text or truth value counts as greater than a
    // numeric lookup value.
    if (LookupIsNumeric(v))
        return tNumber ? Order(ValueToDouble(v), ValueToDouble(t)) : 1;
    if (v->type == kValueText) {
        if (tNumber)
            return 2;
        if (tBool)
            return 1;
        // WStrCompareNoCase is positive when its first text sorts first.
        const int c = WStrCompareNoCase(v->text ? v->text : u"", t->text ? t->text : u"");
        // A positive c means the lookup text sorts before the entry, hence the entry is the
        // greater one: "apple" looked up against "Pear" gives 1. A null text is compared as an
        // empty one.
        return c == 0 ? 0 : (c > 0 ? 1 : 2);
    }
    if (v->type == kValueBool) {
        if (tNumber)
            return 2;
        if (tText)
            return 3;
        return Order(v->boolean ? 1 : 0, t->boolean ? 1 : 0);
    }
    return 3;
}

// Returns the zero-based number of the entry, not its offset in values, or -1 when nothing fits. A
// matchType of 0 asks for equality, a positive one for ascending and a negative one for descending
// data.
int32_t LookupSearch(const Value* values, const Value* lookup, int32_t count, int32_t matchType,
                     int32_t step) {
    // Lives for the whole call because lookup may be pointed at it: an empty lookup value is
    // searched as the number 0.
    Value zero{};
    zero.type = kValueInt;
    zero.integer = 0;
    if (lookup->type == kValueEmpty)
        lookup = &zero;
    if (count <= 0)
        return -1;
    const size_t stride = size_t(step > 0 ? step : 1);
    // The first equal entry wins, so duplicates resolve to the lowest position and the order of
    // the data doesn't matter.
    if (matchType == 0) {
        for (int32_t i = 0; i < count; ++i)
            if (LookupCompareValues(&values[size_t(i) * stride], lookup) == 0)
                return i;
        return -1;
    }
    // The approximate search of ascending data bisects, as the other spreadsheet programs do, so an
    // unsorted range gives the answer they give: the last entry smaller than the lookup value (2)
    // that the halving meets, or the first exact match it meets. Descending data wants entries
    // greater than the lookup value (1). Only entries of the lookup value's kind (number, text or truth value)
    // take part; others (blank cells, errors, the other kinds) are stepped over: the nearest
    // comparable entry before the middle is taken, else the nearest after it.
    const int wanted = matchType > 0 ? 2 : 1;
    // Without the kind test, a number above a column of texts would count as smaller than a text
    // lookup value and could be returned as the approximate match. Code 3 makes the searches below
    // pass over it.
    auto compare = [&](int32_t i) {
        const Value* entry = &values[size_t(i) * stride];
        const bool sameKind = LookupIsNumeric(entry) ? LookupIsNumeric(lookup) : entry->type == lookup->type;
        return sameKind ? LookupCompareValues(entry, lookup) : 3;
    };
    int32_t candidate = -1;
    if (matchType < 0) {
        // Descending data is walked in order up to the first smaller entry, as the file's own program
        // does (its stored results show it): an unsorted line gives the equal entry met first.
        for (int32_t i = 0; i < count; ++i) {
            // For 9, 7, 4 and lookup 5, the entries 9 and 7 each become the candidate, 4 ends the
            // walk, and the answer is position 1. Entries of another kind neither end the walk nor
            // become the candidate.
            const int c = compare(i);
            if (c == 0) return i;
            if (c == wanted) candidate = i;
            else if (c != 3) break;
        }
        return candidate;
    }
    // For 10, 20, 30, 40 and lookup 25, the middle 1 holds 20, which becomes the candidate and
    // moves low to 2; then 30 is too large and high drops to 1, so the answer is 1. With
    // duplicates the answer need not be the first: in 10, 20, 20, 20, 30 a lookup of 20 returns 2.
    int32_t low = 0, high = count - 1;
    while (low <= high) {
        const int32_t middle = low + (high - low) / 2;
        int32_t at = middle;
        // Stepping back stops at low, since everything before it has been decided. Only if that
        // finds nothing comparable does the scan go forward from the middle.
        int c = compare(at);
        while (c == 3 && at > low) c = compare(--at);
        if (c == 3) {
            for (at = middle + 1; at <= high; ++at)
                if ((c = compare(at)) != 3) break;
            if (c == 3) break; // nothing in [low, high] compares
        }
        if (c == 0)
            return at;
        if (c == wanted) {
            candidate = at;
            // If the scan stepped back, everything between at and middle is known not to compare,
            // so the search resumes after middle. For 1, blank, blank, 8 and lookup 5, the middle
            // 1 steps back to 0, and low becomes 2 instead of 1.
            low = std::max(at, middle) + 1;
        } else {
            // When at was found by scanning forward, nothing from low to at - 1 compares, so the
            // next round finds nothing and the earlier candidate stands.
            high = at - 1;
        }
    }
    // Still -1 when no entry lay on the wanted side, as when an ascending search looks for less
    // than its smallest entry.
    return candidate;
}

CellValue* BuiltinMatch(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    CellValueFree(result);
    CellValueInitEmpty(result);
    if (args[0].cls == kCellRange)
        return CellValueReplaceWithError(result, kErrorValue), result;
    // Unlike in VLOOKUP, an empty value is let through here and is searched as 0.
    const Value* v = ValueFirstOfArray(ArgValue(&args[0]));
    if (v->type == kValueError)
        return CellValueReplaceWithError(result, v->error), result;

    SmallVec vec{sizeof(Value), 0, 0};
    Value* collected = nullptr;
    const Value* entries = nullptr;
    int32_t entryCount = 0;
    if (args[1].cls == kCellRange) {
        const RangeRef* range = args[1].range;
        if (!range || RangeOnDeletedSheet(range))
            return CellValueReplaceWithError(result, kErrorRef), result;
        const CellRect r = Bounds(range, context);
        // Judged on the range as written, before any cut to the used range, so a block of several
        // rows and columns is refused even if only one column of it is filled.
        if (r.firstRow != r.lastRow && r.firstColumn != r.lastColumn)
            return CellValueReplaceWithError(result, kErrorNA), result;
        if (LookupCollectRange(result, range, &collected, &vec, context) != kQelOk)
            return result;
        entries = collected;
        entryCount = int32_t(vec.count);
    } else {
        const Value* a = ArgValue(&args[1]);
        if (a->type == kValueArray) {
            if (!IsLine(a))
                return CellValueReplaceWithError(result, kErrorNA), result;
            entries = a->array.elements;
            entryCount = int32_t(uint64_t(a->array.rows) * a->array.columns);
        } else {
            return CellValueReplaceWithError(result, a->type == kValueError ? a->error : kErrorValue), result;
        }
    }
    int32_t m = 1;
    // The entries are already collected at this point, so a bad match type must not return early;
    // both outcomes run on to the release below.
    if (MatchType(args, count, 2, context, result, &m, true) == kQelOk) {
        const int32_t found = entries ? LookupSearch(entries, v, entryCount, m, 1) : -1;
        // Positions are reported from 1. Over several sheets they count on: the first cell on the
        // second sheet of A1:A10 is 11.
        if (found < 0)
            CellValueReplaceWithError(result, kErrorNA);
        else
            CellValueSetInt(result, found + 1);
    }
    LookupValuesFree(&collected, &vec);
    return result;
}

// The shared function reads the first three arguments without looking at count, so the caller must
// supply at least three; only the match type is optional.
CellValue* BuiltinVLookup(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    return Lookup(result, context, args, count, true);
}

CellValue* BuiltinHLookup(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    return Lookup(result, context, args, count, false);
}

// Picks from a range without copying it where possible: one cell gives its value, while a whole
// row, a whole column or the full range comes back as a reference. The first argument must be a
// range and a second argument must exist, as neither is checked here.
CellValue* BuiltinIndexReference(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    CellValueFree(result);
    CellValueInitEmpty(result);
    const RangeRef* range = args[0].range;
    RangeSheets sheets;
    if (!range || RangeSheetsGet(range, context, &sheets) != kQelOk)
        return CellValueReplaceWithError(result, kErrorRef), result;
    if (RangeSheetsCount(&sheets) != 1)
        return CellValueReplaceWithError(result, kErrorValue), result;
    // A row or column of 0 means all of them, which is why only negative numbers are refused. The
    // range is a single area: 1 passes, a larger number is kErrorRef and a smaller one
    // kErrorValue.
    int32_t row = 0, column = 0, area = 1;
    if (FunctionArgInt(&args[1], context, result, &row) != kQelOk)
        return result;
    if (row < 0)
        return CellValueReplaceWithError(result, kErrorValue), result;
    if (count > 2 && FunctionArgInt(&args[2], context, result, &column) != kQelOk)
        return result;
    if (column < 0)
        return CellValueReplaceWithError(result, kErrorValue), result;
    if (count > 3 && FunctionArgInt(&args[3], context, result, &area) != kQelOk)
        return result;
    if (area < 1)
        return CellValueReplaceWithError(result, kErrorValue), result;
    if (area > 1)
        return CellValueReplaceWithError(result, kErrorRef), result;

    int32_t firstRow, firstColumn, lastRow, lastColumn;
    CellRefResolve(&firstRow, &firstColumn, &range->first, context->row, context->column);
    CellRefResolve(&lastRow, &lastColumn, &range->last, context->row, context->column);
    const int64_t height = std::llabs(int64_t(lastRow) - firstRow) + 1;
    const int64_t width = std::llabs(int64_t(lastColumn) - firstColumn) + 1;
    if (row > height || column > width)
        return CellValueReplaceWithError(result, kErrorRef), result;
    // For B2:D6 with row 2 and column 3, the zero-based corner (1, 1) leads to (2, 3), which is
    // D3. With a row or column of 0 the matching coordinate lies before the range and must not be
    // used; the branches below test for that.
    const int64_t atRow = int64_t(firstRow) + row - 1, atColumn = int64_t(firstColumn) + column - 1;

    if (row > 0 && column > 0) {
        CellHandle cell = nullptr;
        if (RangeCellAt(RangeSheetsAt(&sheets, 0), atRow, atColumn, &cell) != kQelOk) {
            CellValueReplaceWithError(result, kErrorValue);
        } else {
            const Value* v = RangeCellValue(cell);
            // A blank cell yields the number 0, not an empty value.
            if (v->type == kValueEmpty)
                CellValueSetInt(result, 0);
            else
                SetCopy(result, v);
        }
        CellHandleRelease(&cell);
        return result;
    }
    // Starts as the full range and is narrowed only along a given index, so row 2 of B2:D6 becomes
    // B3:D3, and 0 for both returns the range unchanged.
    RangeRef picked = *range;
    if (row > 0) {
        picked.first.row = picked.last.row = int32_t(atRow);
        // The row is now an absolute coordinate, so its relative marks must go; the columns keep
        // theirs.
        picked.first.rowRelative = picked.last.rowRelative = 0;
    }
    if (column > 0) {
        picked.first.column = picked.last.column = int32_t(atColumn);
        picked.first.columnRelative = picked.last.columnRelative = 0;
    }
    if (CellValueSetReference(result, &picked) != kQelOk) {
        CellValueInitEmpty(result);
        CellValueReplaceWithError(result, kErrorValue);
    }
    return result;
}

CellValue* BuiltinIndexArray(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    CellValueFree(result);
    CellValueInitEmpty(result);
    const Value* a = ArgValue(&args[0]);
    if (a->type != kValueArray)
        return CellValueReplaceWithError(result, kErrorValue), result;
    const uint32_t rows = a->array.rows, columns = a->array.columns;
    int32_t row = 0, column = 0;
    if (count > 1 && FunctionArgInt(&args[1], context, result, &row) != kQelOk)
        return result;
    // One index into a single row counts along that row.
    if (count == 2 && rows == 1 && columns > 1) {
        // INDEX({5,6,7},2) becomes row 1, column 2 and gives 6. The two checks are repeated here
        // because the later column checks come only after the row has been tested.
        column = row;
        row = 1;
        if (column < 0)
            return CellValueReplaceWithError(result, kErrorValue), result;
        if (uint32_t(column) > columns)
            return CellValueReplaceWithError(result, kErrorRef), result;
    }
    // The negative case must be excluded before the unsigned comparison, where -1 would turn into
    // a huge number and be reported as kErrorRef.
    if (row < 0)
        return CellValueReplaceWithError(result, kErrorValue), result;
    if (uint32_t(row) > rows)
        return CellValueReplaceWithError(result, kErrorRef), result;
    if (count > 2 && FunctionArgInt(&args[2], context, result, &column) != kQelOk)
        return result;
    if (column < 0)
        return CellValueReplaceWithError(result, kErrorValue), result;
    if (uint32_t(column) > columns)
        return CellValueReplaceWithError(result, kErrorRef), result;
    if (!a->array.elements || rows == 0 || columns == 0)
        return CellValueReplaceWithError(result, kErrorRef), result;

    // In a 1 x 1 array each index that passed the checks is 0 or 1 and means the only element.
    // Otherwise both must be given: row 2, column 1 of a 2 x 3 array is element 3.
    if ((rows == 1 && columns == 1) || (row > 0 && column > 0)) {
        const size_t at = (rows == 1 && columns == 1) ? 0 : size_t(row - 1) * columns + size_t(column - 1);
        SetCopy(result, &a->array.elements[at]);
        return result;
    }
    if (row == 0 && column == 0) {
        SetCopy(result, a);
        return result;
    }
    // One row (1 x columns) or one column (rows x 1) of the array.
    const uint32_t outRows = row > 0 ? 1 : rows, outColumns = row > 0 ? columns : 1;
    if (CellValueSetArray(result, outRows, outColumns) != kQelOk)
        return CellValueReplaceWithError(result, kErrorMemory), result;
    // A row is copied as a contiguous run; a column takes one element from each row, so column 2
    // of a 3 x 2 array reads elements 1, 3 and 5.
    for (uint32_t i = 0; i < outRows * outColumns; ++i) {
        const size_t at = row > 0 ? size_t(row - 1) * columns + i : size_t(i) * columns + size_t(column - 1);
        if (ValueCopy(&result->value.array.elements[i], &a->array.elements[at]) != kQelOk)
            return CellValueReplaceWithError(result, kErrorMemory), result;
    }
    return result;
}

CellValue* BuiltinIndex(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    if (args[0].cls == kCellRange)
        return BuiltinIndexReference(result, context, args, count);
    // An array constant, or the array result of a referenced formula cell.
    if (ArgValue(&args[0])->type == kValueArray)
        return BuiltinIndexArray(result, context, args, count);
    CellValueFree(result);
    CellValueInitEmpty(result);
    // A single value stands at row 1, column 1 of itself.
    int32_t row = 0, column = 0, area = 1;
    // The second argument is read without a look at count, so a call with a single value needs at
    // least two arguments. Each index may be 0 or 1, both meaning the value itself.
    if (FunctionArgInt(&args[1], context, result, &row) != kQelOk)
        return result;
    if (row < 0)
        return CellValueReplaceWithError(result, kErrorValue), result;
    if (row > 1)
        return CellValueReplaceWithError(result, kErrorRef), result;
    if (count > 2) {
        if (FunctionArgInt(&args[2], context, result, &column) != kQelOk)
            return result;
        if (column < 0)
            return CellValueReplaceWithError(result, kErrorValue), result;
        if (column > 1)
            return CellValueReplaceWithError(result, kErrorRef), result;
    }
    if (count > 3) {
        if (FunctionArgInt(&args[3], context, result, &area) != kQelOk)
            return result;
        if (area <= 0)
            return CellValueReplaceWithError(result, kErrorValue), result;
        if (area > 1)
            return CellValueReplaceWithError(result, kErrorRef), result;
    }
    // An error as the first argument passes on as the result by this copy, but only after the
    // indexes have been accepted.
    SetCopy(result, ArgValue(&args[0]));
    return result;
}

CellValue* BuiltinChoose(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    CellValueFree(result);
    CellValueInitEmpty(result);
    int32_t index = 0;
    // A range, an empty value or an error as the index is refused (the error passes on).
    if (CellValueCoerceToInt(&args[0], result, &index, context,
                             kConvRangeIsValueError | kConvEmptyIsValueError | kConvPassError) != kQelOk) {
        // Makes sure a refused index leaves an error in result, keeping one that is already there.
        // The class is tested first, so the value's type is consulted only when result is not a
        // range.
        if (result->cls == kCellRange || result->value.type != kValueError)
            CellValueReplaceWithError(result, kErrorValue);
        return result;
    }
    // The choices start at args[1]: with a count of 4, indexes 1 to 3 are valid.
    if (index < 1 || index > count - 1)
        return CellValueReplaceWithError(result, kErrorValue), result;
    // The argument is copied as a whole cell value instead of being reduced to its result, so that
    // a chosen range can stay a range.
    if (CellValueCopy(result, &args[index]) != kQelOk) {
        CellValueInitEmpty(result);
        CellValueReplaceWithError(result, kErrorMemory);
    }
    return result;
}

namespace {

// ROW and COLUMN: without an argument the formula's own cell; a reference gives the numbers of its
// rows (or columns), one for a single cell, an array for more.
CellValue* Position(CellValue* result, EvalContext* context, CellValue* args, int32_t count, bool rows) {
    CellValueFree(result);
    CellValueInitEmpty(result);
    if (count == 0) {
        // The context holds zero-based coordinates, while worksheet numbering starts at 1.
        CellValueSetInt(result, (rows ? context->row : context->column) + 1);
        return result;
    }
    if (count != 1 || args[0].cls != kCellRange || !args[0].range)
        return CellValueReplaceWithError(result, kErrorValue), result;
    if (RangeOnDeletedSheet(args[0].range))
        return CellValueReplaceWithError(result, kErrorRef), result;
    const uint32_t n = CellValueRowCount(&args[0], context->row, context->column);
    const uint32_t c = CellValueColumnCount(&args[0], context->row, context->column);
    int32_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    CellRefResolve(&r1, &c1, &args[0].range->first, context->row, context->column);
    CellRefResolve(&r2, &c2, &args[0].range->last, context->row, context->column);
    // Either corner may come first once relative parts are resolved, so the smaller one starts the
    // count. ROW(B3:B5) gives first = 3 and a 3 x 1 array of 3, 4 and 5.
    const int32_t first = (rows ? std::min(r1, r2) : std::min(c1, c2)) + 1;
    // ROW over several rows is a column of numbers, COLUMN over several columns a row of them.
    const uint32_t outRows = rows ? n : 1, outColumns = rows ? 1 : c;
    if (outRows == 1 && outColumns == 1) {
        CellValueSetInt(result, first);
        return result;
    }
    if (CellValueSetArray(result, outRows, outColumns) != kQelOk)
        return CellValueReplaceWithError(result, kErrorMemory), result;
    for (uint32_t i = 0; i < outRows * outColumns; ++i) {
        Value* e = &result->value.array.elements[i];
        e->type = kValueInt;
        e->integer = first + int32_t(i);
    }
    return result;
}

} // namespace

CellValue* BuiltinRow(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    return Position(result, context, args, count, true);
}

CellValue* BuiltinColumn(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    return Position(result, context, args, count, false);
}

namespace {

// Measures shape alone and reads no cell, so the contents of a range, errors included, have no
// effect on the result. One argument must be present, because count is not passed on.
CellValue* Extent(CellValue* result, EvalContext* context, CellValue* args, bool rows) {
    CellValueFree(result);
    CellValueInitEmpty(result);
    const CellValue* a = &args[0];
    if (a->cls == kCellRange) {
        if (!a->range || RangeOnDeletedSheet(a->range))
            return CellValueReplaceWithError(result, kErrorRef), result;
        int32_t r1, c1, r2, c2;
        CellRefResolve(&r1, &c1, &a->range->first, context->row, context->column);
        CellRefResolve(&r2, &c2, &a->range->last, context->row, context->column);
        // The absolute difference makes the order of the corners irrelevant, and adding 1 includes
        // both ends: rows 3 to 5 count as 3.
        const int64_t n = rows ? std::llabs(int64_t(r2) - r1) + 1 : std::llabs(int64_t(c2) - c1) + 1;
        CellValueSetInt(result, int32_t(n));
    } else if (a->cls == kCellConstant && a->value.type == kValueArray) {
        CellValueSetInt(result, int32_t(rows ? a->value.array.rows : a->value.array.columns));
    } else if (!rows && a->cls == kCellConstant && a->value.type == kValueText) {
        CellValueReplaceWithError(result, kErrorValue);
    } else {
        CellValueSetInt(result, 1);
    }
    return result;
}

} // namespace

CellValue* BuiltinRows(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    return Extent(result, context, args, true);
}

CellValue* BuiltinColumns(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    return Extent(result, context, args, false);
}
