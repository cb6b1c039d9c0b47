// The database functions, SUMIF, COUNTIF and COUNTBLANK. Every walk reads one cell at a time, so
// ranges on sheets read on demand are never loaded whole; criteria are built once per call.
#include "workbook/engine/formula/FunctionsDatabase.h"

#include <cmath>

#include "workbook/engine/Cell.h"
#include "workbook/engine/CellInfo.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/DocumentCalls.h"
#include "workbook/engine/formula/ArgumentCollection.h"
#include "workbook/engine/formula/EvalContext.h"
#include "workbook/engine/formula/FunctionArgs.h"
#include "workbook/engine/formula/FunctionRanges.h"

namespace {

// The comparisons first ask whether cell and criterion are of the same kind. Int and number values
// share kNumeric, so an integer cell and a fractional criterion can still be compared.
enum Kind { kNumeric, kText, kBoolean, kError, kEmpty, kOther };

// One shared constant, so ValueOf and the walks can hand out its address without anyone having to
// own or free it.
const Value kNoValue{};

// A cell content's or criterion's value: a constant, a formula's cached result, an array's first element.
const Value* ValueOf(const CellValue* cv) {
    // A null cell, a failed result and a null result all end at kNoValue, so callers read the type
    // without a null test. The pointer otherwise belongs to the cell value or its cached result:
    // use it before the cell is released and do not free it.
    const Value* v = nullptr;
    if (!cv || CellValueGetResult(cv, &v) != kQelOk || !v)
        return &kNoValue;
    return ValueFirstOfArray(v);
}

// A value type not listed here becomes kOther. Ordered and SameNamed both refuse kOther and
// kEmpty, so such values satisfy neither an ordering nor an equality criterion, even against their
// own kind.
Kind KindOf(const Value* v) {
    switch (v->type) {
    case kValueInt:
    case kValueNumber:
        return kNumeric;
    case kValueText:
        return kText;
    case kValueBool:
        return kBoolean;
    case kValueError:
        return kError;
    case kValueEmpty:
        return kEmpty;
    default:
        return kOther;
    }
}

// A text value may carry a null pointer. Callers compare the result or read its first character
// directly, so it must point at a terminated string in that case too.
const WCHAR* TextOf(const Value* v) {
    return v->text ? v->text : u"";
}

// The ordering comparisons: the sign of (cell - criterion), or false when the pair is not comparable.
bool Ordered(const CellValue* cell, const CellValue* criterion, int* sign) {
    // False makes all four ordering criteria fail together: a cell with the text "abc" is neither
    // less than 5 nor greater than or equal to 5. The sign is meaningful only when the function
    // returns true, so callers test the return value first.
    if (!cell || !criterion)
        return false;
    const Value* c = ValueOf(cell);
    const Value* k = ValueOf(criterion);
    const Kind kc = KindOf(c), kk = KindOf(k);
    if (kc != kk)
        return false;
    auto signOf = [](double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); };
    switch (kc) {
    case kNumeric:
        *sign = signOf(ValueToDouble(c), ValueToDouble(k));
        // signOf gives 0 for a NaN, because both of its comparisons are false. Without this test a
        // NaN cell would pass "<=" and ">=" as if it equalled the criterion.
        return !std::isnan(ValueToDouble(c));
    case kBoolean:
        *sign = signOf(c->boolean ? 1 : 0, k->boolean ? 1 : 0);
        return true;
    case kError: {
        // Errors are ordered by the type number that ErrorCodeToType gives, not by their raw
        // codes. A code with type 0 has no place in that order, so the pair is not comparable.
        const int a = ErrorCodeToType(c->error), b = ErrorCodeToType(k->error);
        if (a == 0 || b == 0)
            return false;
        *sign = signOf(a, b);
        return true;
    }
    case kText: {
        // WStrCompareNoCase is positive when its first text sorts first: (criterion, cell) gives
        // a negative number exactly when the cell sorts before the criterion.
        const int t = WStrCompareNoCase(TextOf(k), TextOf(c));
        *sign = t < 0 ? -1 : (t > 0 ? 1 : 0);
        return true;
    }
    default:
        return false;
    }
}

// Equality of two values of the same kind among texts, errors and booleans (their names compared
// ignoring case: the same text, the same error, the same truth value).
bool SameNamed(const Value* a, const Value* b) {
    // Only the kind of a is looked at, so the caller must already know that b has the same kind;
    // CriterionEqual checks this before the call.
    switch (KindOf(a)) {
    case kText:
        return WStrCompareNoCase(TextOf(a), TextOf(b)) == 0;
    case kError:
        return a->error == b->error;
    case kBoolean:
        return (a->boolean != 0) == (b->boolean != 0);
    default:
        return false;
    }
}

// The error value a failing engine code of the database walk stands for.
uint32_t ErrorForCode(QelError e) {
    // Used for failures of field lookup, criteria parsing, collection and the aggregates alike. An
    // aggregate that reports sheetErrTooFewValues therefore shows up as kErrorDiv0, and a code
    // without a case of its own becomes kErrorDatabase.
    switch (e) {
    case generalErrMemoryError:
        return kErrorMemory;
    case sheetErrTooFewValues:
        return kErrorDiv0;
    case sheetErrDatabaseCondition:
        return kErrorNum;
    case sheetErrValue:
        return kErrorValue;
    case sheetErrDeletedSheet:
        return kErrorRef;
    default:
        return kErrorDatabase;
    }
}

// The bounds are worked out from the context's column and row, so the same reference can give
// another rectangle for another formula cell. Both ends are inclusive. The call takes column
// before row on input but writes rows before columns.
CellRect DatabaseBounds(const RangeRef* range, const EvalContext* context) {
    CellRect r;
    AreaRefGetBounds(range, context->column, context->row, &r.firstRow, &r.lastRow, &r.firstColumn,
                     &r.lastColumn);
    return r;
}

// Each condition owns a separately allocated CellValue, so its contents go first, then its block,
// and the array last. A null array is accepted: a criteria row without conditions has none.
void FreeConditions(CriteriaCondition* conditions, uint32_t count) {
    if (!conditions)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        CellValueFree(conditions[i].CriterionValue);
        EngineFree(conditions[i].CriterionValue);
    }
    EngineFree(conditions);
}

// Owns the parsed criteria rows, so each return after its declaration frees them, including rows
// built before a parse failed. Do not copy it: both copies would free the same rows.
struct Criteria {
    CriteriaRow* rows = nullptr;
    int32_t count = 0;
    ~Criteria() { CriteriaListFree(rows, count); }
};

// The checks the database functions share: database and criteria ranges on live sheets, spanning
// two rows or more. 0 or the error value to give.
uint32_t CheckRanges(const CellValue* args, const EvalContext* context) {
    // The class and pointer tests come before the range is used, and the deleted-sheet test before
    // the bounds are asked for. Argument 1, the field, is left to the callers because DGET treats
    // it differently from the others.
    if (args[0].cls != kCellRange || !args[0].range)
        return kErrorValue;
    if (args[2].cls != kCellRange || !args[2].range)
        return kErrorValue;
    if (RangeOnDeletedSheet(args[0].range) || RangeOnDeletedSheet(args[2].range))
        return kErrorRef;
    const CellRect d = DatabaseBounds(args[0].range, context), c = DatabaseBounds(args[2].range, context);
    // One row would be a header without records, or headers without conditions, so it is refused
    // as kErrorValue. Rows 4 to 5 are the smallest range accepted: a header and one row below it.
    if (d.firstRow == d.lastRow || c.firstRow == c.lastRow)
        return kErrorValue;
    return 0;
}

// Calls fn(sheet offset, sheet, row, column) for every position of the range that can hold a
// cell (the rest are missing cells); stops at the first failure. *passedOver, when given,
// receives the number of positions past the sheets' used ranges.
template <typename Fn>
QelError ForEachPosition(const RangeRef* range, const EvalContext* context, Fn fn,
                         int64_t* passedOver = nullptr) {
    // Walks sheet by sheet, then row by row, then left to right, and hands the first failure of fn
    // back unchanged, so callers can use their own codes to end the walk. The missing cells it
    // leaves out can only be accounted for through passedOver.
    RangeSheets sheets;
    QelError e = RangeSheetsGet(range, context, &sheets);
    if (e != kQelOk)
        return e;
    const CellRect r = DatabaseBounds(range, context);
    if (passedOver)
        *passedOver = 0;
    for (int32_t s = 0; s < RangeSheetsCount(&sheets); ++s) {
        Sheet* sheet = RangeSheetsAt(&sheets, s);
        // Fresh copies are taken for each sheet because the cut depends on that sheet's used
        // range; r itself must keep the full size for the count below.
        int64_t lastRow = r.lastRow, lastColumn = r.lastColumn;
        RangeCutAtUsed(sheet, &lastRow, &lastColumn);
        if (passedOver) {
            const int64_t rows = int64_t(r.lastRow) - r.firstRow + 1,
                          columns = int64_t(r.lastColumn) - r.firstColumn + 1;
            // A range of 100 rows and 2 columns has 200 positions; if the sheet is used for only
            // the first 10 of those rows and the first column, 10 are kept and 190 added to
            // passedOver. When the used range ends before the first row or column, the kept side
            // is 0 and the whole rectangle is passed over.
            const int64_t keptRows = lastRow >= r.firstRow ? lastRow - r.firstRow + 1 : 0;
            const int64_t keptColumns = lastColumn >= r.firstColumn ? lastColumn - r.firstColumn + 1 : 0;
            *passedOver += rows * columns - keptRows * keptColumns;
        }
        for (int64_t row = r.firstRow; row <= lastRow; ++row)
            for (int64_t column = r.firstColumn; column <= lastColumn; ++column)
                if ((e = fn(s, sheet, row, column)) != kQelOk)
                    return e;
    }
    return kQelOk;
}

// The last record or condition row worth reading on a sheet: none past its used range holds a cell.
int64_t LastUsedRow(Sheet* sheet, int64_t lastRow) {
    // Only the cut row is wanted here. The column is given because RangeCutAtUsed cuts both, and
    // its result is dropped.
    int64_t lastColumn = 0xFF;
    RangeCutAtUsed(sheet, &lastRow, &lastColumn);
    return lastRow;
}

} // namespace

// The sign follows WStrCompareNoCase: positive when a sorts first. If either conversion gives no
// text the result is 0, the same as for equal texts. Both converted texts belong to this function
// and are freed before it returns.
int CriterionTextCompare(const CellValue* a, const CellValue* b) {
    WCHAR* x = CellValueToText(a, nullptr);
    WCHAR* y = CellValueToText(b, nullptr);
    const int c = (x && y) ? WStrCompareNoCase(x, y) : 0;
    EngineFree(x);
    EngineFree(y);
    return c;
}

// Equality is looser than ordering: a cell with the text "5" equals the number 5, while Ordered
// finds text and number not comparable. The conversion goes one way only, from cell text to a
// numeric criterion. A missing cell equals nothing.
int CriterionEqual(const CellValue* cell, const CellValue* criterion) {
    if (!cell || !criterion)
        return 0;
    const Value* c = ValueOf(cell);
    const Value* k = ValueOf(criterion);
    const Kind kk = KindOf(k);
    Kind kc = KindOf(c);
    double number = 0;
    // For equality a text that spells a number counts as that number.
    if (kk == kNumeric && kc == kText && WStrParseNumber(&number, TextOf(c)))
        return number == ValueToDouble(k);
    if (kc != kk)
        return 0;
    if (kc == kNumeric)
        return ValueToDouble(c) == ValueToDouble(k);
    return SameNamed(c, k);
}

// Used for a criterion of empty text. It takes missing cells, empty values and texts without
// characters, also when a formula produced them. The second parameter is there to fit the
// CriterionCompare signature.
int CriterionBlank(const CellValue* cell, const CellValue*) {
    if (!cell)
        return 1;
    const Value* c = ValueOf(cell);
    return c->type == kValueEmpty || (c->type == kValueText && !*TextOf(c));
}

// Used for "=" alone and stricter than CriterionBlank: a formula cell does not pass whatever its
// result, and neither does a cell holding an empty text.
int CriterionEmptyCell(const CellValue* cell, const CellValue*) {
    return !cell || (cell->cls != kCellFormula && ValueOf(cell)->type == kValueEmpty);
}

// Every value that is not equal to the criterion: a number is not the text "abc", a text is not
// the number 5 (a text that spells 5 is). A missing cell is not "x" either, but it is blank: "<>"
// alone (not the empty text) does not take it.
int CriterionNotEqual(const CellValue* cell, const CellValue* criterion) {
    if (!criterion)
        return 1;
    if (!cell) {
        const Value* k = ValueOf(criterion);
        return !(KindOf(k) == kText && TextOf(k)[0] == 0);
    }
    return !CriterionEqual(cell, criterion);
}

// The four ordering criteria differ only in the test on the sign. The return value of Ordered must
// be tested first: s starts at 0, so "<=" and ">=" would otherwise take pairs that cannot be
// compared. Texts that spell numbers are not converted, so the text "7" is not greater than 5.
int CriterionLess(const CellValue* cell, const CellValue* criterion) {
    int s = 0;
    return Ordered(cell, criterion, &s) && s < 0;
}
int CriterionGreater(const CellValue* cell, const CellValue* criterion) {
    int s = 0;
    return Ordered(cell, criterion, &s) && s > 0;
}
int CriterionLessOrEqual(const CellValue* cell, const CellValue* criterion) {
    int s = 0;
    return Ordered(cell, criterion, &s) && s <= 0;
}
int CriterionGreaterOrEqual(const CellValue* cell, const CellValue* criterion) {
    int s = 0;
    return Ordered(cell, criterion, &s) && s >= 0;
}

// Splits a criterion into a comparison and a value. Text may carry an operator: ">=5" gives
// CriterionGreaterOrEqual and the number 5. Numbers, booleans and errors are copied and compared
// for equality. The caller must free the criterion's contents after use.
QelError CriterionFromValue(const Value* source, CriterionCompare* compare, CellValue* criterion,
                            const EngineLocale* locale) {
    CellValueInitEmpty(criterion);
    *compare = CriterionEqual;
    const Value* v = ValueFirstOfArray(source);
    switch (v->type) {
    case kValueText:
        break;
    case kValueEmpty:
        // An empty criterion value is matched as the number 0, so it takes cells equal to 0 and
        // not blank ones.
        CellValueSetInt(criterion, 0);
        return kQelOk;
    case kValueArray:
        return kQelOk; // an array without elements: an empty criterion
    default:
        return ValueCopy(&criterion->value, v);
    }
    WCHAR* text = ValueToText(v, locale);
    if (!text)
        return generalErrMemoryError;
    const WCHAR* rest = text;
    // The two-character operators are tested before their one-character beginnings. Otherwise
    // "<=5" would be read as "<" followed by the text "=5".
    if (text[0] == u'<' && text[1] == u'=')
        *compare = CriterionLessOrEqual, rest += 2;
    else if (text[0] == u'>' && text[1] == u'=')
        *compare = CriterionGreaterOrEqual, rest += 2;
    else if (text[0] == u'<' && text[1] == u'>')
        *compare = CriterionNotEqual, rest += 2;
    else if (text[0] == u'<')
        *compare = CriterionLess, rest += 1;
    else if (text[0] == u'=')
        *compare = CriterionEqual, rest += 1;
    else if (text[0] == u'>')
        *compare = CriterionGreater, rest += 1;
    // Nothing is left to compare with. If rest has not moved the text itself was empty and blanks
    // are wanted; if it has moved the text was "=" and only truly empty cells are. The criterion
    // stays empty, since neither comparison reads it.
    if (!*rest && (*compare == CriterionEqual)) {
        *compare = rest == text ? CriterionBlank : CriterionEmptyCell;
        EngineFree(text);
        return kQelOk;
    }

    double number = 0;
    uint32_t code = 0;
    QelError e = kQelOk;
    // The remaining text takes the first reading that fits: number, boolean name, error name, then
    // plain text. So ">5" compares with the number 5 and "=abc" with a text. Names are matched in
    // the given locale.
    if (WStrParseNumber(&number, rest))
        CellValueSetNumber(criterion, number);
    else if (WStrCompareNoCase(rest, BoolName(0, locale)) == 0)
        CellValueSetBool(criterion, 1);
    else if (WStrCompareNoCase(rest, BoolName(1, locale)) == 0)
        CellValueSetBool(criterion, 0);
    else if (ErrorNameParse(rest, WStrLen(rest), locale, &code) > 0)
        CellValueSetError(criterion, code);
    else {
        // rest points into text, which is freed below, so the criterion needs a copy of its own.
        // The copy passes to the criterion and is not freed here.
        WCHAR* copy = WStrDup(rest);
        if (copy)
            CellValueSetString(criterion, copy);
        else
            e = generalErrMemoryError;
    }
    EngineFree(text);
    return e;
}

// Turns a field argument or a criteria header into a column of the sheet. An unknown name is no
// failure: the function returns kQelOk and leaves the column at -1, so callers must test the
// column as well as the return value.
QelError DatabaseFieldColumn(const RangeRef* database, const CellValue* field, int32_t* column,
                             const EvalContext* context) {
    *column = -1;
    const CellRect d = DatabaseBounds(database, context);
    const Value* f = ValueOf(field);
    if (KindOf(f) == kNumeric || KindOf(f) == kBoolean) {
        // Counted in 64 bits: a field number far outside the database is just no column of it.
        const int64_t c = int64_t(d.firstColumn) + ValueToInt(f) - 1;
        *column = c < 0 || c > INT32_MAX ? -1 : int32_t(c);
        return kQelOk;
    }
    // Any other field is looked up by its text among the headers in the first row. Only text
    // headers are compared, ignoring case, so a header cell holding a number is not found by name.
    WCHAR* name = CellValueToText(field, context->locale);
    if (!name)
        return generalErrMemoryError;
    RangeSheets sheets;
    QelError e = RangeSheetsGet(database, context, &sheets);
    CellHandle cell = nullptr;
    for (int32_t s = 0; e == kQelOk && s < RangeSheetsCount(&sheets); ++s) {
        Sheet* sheet = RangeSheetsAt(&sheets, s);
        for (int64_t c = d.firstColumn; c <= d.lastColumn; ++c) {
            if ((e = RangeCellAt(sheet, d.firstRow, c, &cell)) != kQelOk)
                break;
            const Value* header = RangeCellValue(cell);
            if (header->type == kValueText && WStrCompareNoCase(TextOf(header), name) == 0) {
                *column = int32_t(c);
                break;
            }
        }
    }
    CellHandleRelease(&cell);
    EngineFree(name);
    return e;
}

// Appends one CriteriaRow for each sheet row that holds at least one condition. The conditions
// within a row must all hold, while one matching row is enough; CriteriaRowsMatch relies on that.
// Rows appended before a failure stay in the list for the caller to free.
QelError CriteriaRowsBuild(SmallVec* rows, CriteriaRow** data, const int32_t* columnMap, Sheet* sheet,
                           int32_t firstColumn, int32_t firstConditionRow, int32_t lastColumn,
                           int32_t lastRow, const EngineLocale* locale) {
    CellHandle cell = nullptr;
    const int64_t last = LastUsedRow(sheet, lastRow);
    for (int64_t row = firstConditionRow; row <= last; ++row) {
        SmallVec conditions{sizeof(CriteriaCondition), 0, 0};
        CriteriaCondition* list = nullptr;
        QelError e = kQelOk;
        for (int64_t c = firstColumn; c <= lastColumn && e == kQelOk; ++c) {
            // columnMap is indexed from the first criteria column. A column whose header is empty
            // or names no field has -1 and puts no condition on the records.
            const int32_t mapped = columnMap[c - firstColumn];
            if (mapped == -1)
                continue;
            if ((e = RangeCellAt(sheet, row, c, &cell)) != kQelOk)
                break;
            if (!cell || cell->value.cls == kCellRange)
                continue;
            const Value* v = RangeCellValue(cell);
            if (v->type == kValueEmpty)
                continue;
            CriteriaCondition condition{nullptr, nullptr, mapped};
            condition.CriterionValue = static_cast<CellValue*>(EngineAlloc(sizeof(CellValue)));
            if (!condition.CriterionValue) {
                e = generalErrMemoryError;
                break;
            }
            e = CriterionFromValue(v, &condition.Compare, condition.CriterionValue, locale);
            if (e == kQelOk)
                e = SmallVecPush(&conditions, reinterpret_cast<void**>(&list), &condition);
            // The condition has not entered the list yet, so FreeConditions below would miss its
            // value; it is released here.
            if (e != kQelOk) {
                CellValueFree(condition.CriterionValue);
                EngineFree(condition.CriterionValue);
            }
        }
        CellHandleRelease(&cell);
        // A row without conditions must not be appended: with nothing to fail, CriteriaRowsMatch
        // would let it accept every record. Once the push succeeds the conditions belong to the
        // new row, so the continue skips the release below.
        if (e == kQelOk && conditions.count > 0) {
            CriteriaRow built{list, int32_t(conditions.count)};
            e = SmallVecPush(rows, reinterpret_cast<void**>(data), &built);
            if (e == kQelOk)
                continue;
        }
        FreeConditions(list, conditions.count);
        if (e != kQelOk)
            return e;
    }
    return kQelOk;
}

// Reads the headers of each criteria sheet into a map to database columns, then builds the
// condition rows under them. The caller owns rows even when this fails, and frees them with
// CriteriaListFree.
QelError CriteriaRangeParse(const RangeRef* database, const RangeRef* criteria, CriteriaRow** rows,
                            int32_t* count, const EvalContext* context) {
    *rows = nullptr;
    *count = 0;
    RangeSheets sheets;
    if (RangeSheetsGet(criteria, context, &sheets) != kQelOk)
        return sheetErrDeletedSheet;
    const CellRect c = DatabaseBounds(criteria, context);
    const size_t columns = size_t(int64_t(c.lastColumn) - c.firstColumn + 1);
    auto* map = static_cast<int32_t*>(EngineAlloc(columns * sizeof(int32_t)));
    if (!map)
        return generalErrMemoryError;
    SmallVec list{sizeof(CriteriaRow), 0, 0};
    QelError e = kQelOk;
    CellHandle cell = nullptr;
    for (int32_t s = 0; e == kQelOk && s < RangeSheetsCount(&sheets); ++s) {
        Sheet* sheet = RangeSheetsAt(&sheets, s);
        // The map is filled afresh for each sheet, because each has its own header row. Resetting
        // an entry to -1 first keeps a column with an empty header from inheriting the field of
        // the sheet before.
        for (size_t i = 0; i < columns && e == kQelOk; ++i) {
            map[i] = -1;
            if ((e = RangeCellAt(sheet, c.firstRow, int64_t(c.firstColumn) + int64_t(i), &cell)) != kQelOk)
                break;
            if (!cell || cell->value.cls == kCellRange || RangeCellValue(cell)->type == kValueEmpty)
                continue;
            e = DatabaseFieldColumn(database, &cell->value, &map[i], context);
        }
        CellHandleRelease(&cell);
        if (e == kQelOk)
            e = CriteriaRowsBuild(&list, rows, map, sheet, c.firstColumn, c.firstRow + 1, c.lastColumn,
                                  c.lastRow, context->locale);
    }
    CellHandleRelease(&cell);
    // Only the map is temporary. The count is stored after a failure too, so the caller can
    // release the rows already built.
    EngineFree(map);
    *count = int32_t(list.count);
    return e;
}

// A record matches when all conditions of at least one row hold; the first such row ends the
// search. With a count of 0 the answer is 0, so a caller that wants every record in that case must
// handle it before calling.
int CriteriaRowsMatch(Sheet* sheet, int32_t row, const CriteriaRow* rows, int32_t count) {
    CellValue empty;
    CellValueInitEmpty(&empty);
    CellHandle cell = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        bool holds = true;
        for (int32_t k = 0; k < rows[i].count && holds; ++k) {
            const CriteriaCondition& condition = rows[i].conditions[k];
            // A cell that cannot be read is compared as a missing one.
            if (RangeCellAt(sheet, row, condition.Column, &cell) != kQelOk)
                CellHandleRelease(&cell);
            holds = condition.Compare(cell ? &cell->value : &empty, condition.CriterionValue) != 0;
            CellHandleRelease(&cell);
        }
        if (holds)
            return 1;
    }
    return 0;
}

// Gathers the field's numbers from the matching records of each sheet. The flags decide which
// value types are left out; a type that is not skipped still adds an entry, which is how texts can
// be counted with the number list. After a failure the numbers gathered so far remain with the
// caller.
QelError DatabaseCollectField(const RangeRef* database, int32_t fieldColumn, const CriteriaRow* rows,
                              int32_t count, const EvalContext* context, double** data, SmallVec* list,
                              uint32_t flags) {
    RangeSheets sheets;
    if (RangeSheetsGet(database, context, &sheets) != kQelOk)
        return sheetErrDeletedSheet;
    const CellRect d = DatabaseBounds(database, context);
    CellHandle cell = nullptr;
    for (int32_t s = 0; s < RangeSheetsCount(&sheets); ++s) {
        Sheet* sheet = RangeSheetsAt(&sheets, s);
        // Missing field cells are skipped under every flag word in use; without the skip they count.
        const int64_t last = (flags & CollectSkipEmpty) ? LastUsedRow(sheet, d.lastRow) : d.lastRow;
        // The walk starts one row below the database's first row, which holds the headers.
        for (int64_t row = int64_t(d.firstRow) + 1; row <= last; ++row) {
            QelError e = RangeCellAt(sheet, row, fieldColumn, &cell);
            if (e != kQelOk) {
                CellHandleRelease(&cell);
                return e;
            }
            const Value* v = &kNoValue;
            if (!cell) {
                if (flags & CollectSkipEmpty)
                    continue;
            } else {
                if (cell->value.cls == kCellRange)
                    continue;
                const Value* raw = nullptr;
                if (CellValueGetResult(&cell->value, &raw) == kQelOk && raw) {
                    if (raw->type == kValueArray && (flags & CollectSkipArrayCell)) {
                        CellHandleRelease(&cell);
                        continue;
                    }
                    v = ValueFirstOfArray(raw);
                }
            }
            const uint32_t skip = v->type == kValueEmpty   ? CollectSkipEmpty
                                  : v->type == kValueText  ? CollectSkipText
                                  : v->type == kValueBool  ? CollectSkipBoolean
                                  : v->type == kValueError ? CollectSkipError
                                                           : 0;
            // Numbers as they are, booleans 1 or 0, texts and errors 0.
            const double x = ValueToDouble(v);
            // The value may lie inside the cell, so its type and number are taken before the cell
            // is released. Skipping by type comes before the criteria test, which has to read
            // further cells of the record.
            CellHandleRelease(&cell);
            if (skip & flags)
                continue;
            if (!CriteriaRowsMatch(sheet, int32_t(row), rows, count))
                continue;
            if ((e = SmallVecPush(list, reinterpret_cast<void**>(data), &x)) != kQelOk)
                return e;
        }
    }
    return kQelOk;
}

void CriteriaListFree(CriteriaRow* rows, int32_t count) {
    if (!rows)
        return;
    for (int32_t i = 0; i < count; ++i)
        FreeConditions(rows[i].conditions, uint32_t(rows[i].count));
    EngineFree(rows);
}

// Shared body of the database functions other than DGET: check the arguments, find the field
// column, parse the criteria, collect the numbers and aggregate them. The result is freed before
// the arguments are read, so it must not be one of them.
CellValue* BuiltinDatabaseFunction(const CellValue* args, CellValue* result, NumberListAggregate aggregate,
                                   EvalContext* context, uint32_t flags) {
    CellValueFree(result);
    CellValueInitEmpty(result);
    if (args[0].cls != kCellRange || !args[0].range)
        return CellValueReplaceWithError(result, kErrorValue), result;
    // The field: empty means none given; a range, an array or a computed error is refused.
    const CellValue* field = &args[1];
    bool noField = false;
    if (field->cls == kCellRange)
        return CellValueReplaceWithError(result, kErrorValue), result;
    const uint32_t ft = field->value.type;
    if (ft == kValueEmpty)
        noField = true;
    else if (ft == kValueArray)
        return CellValueReplaceWithError(result, kErrorValue), result;
    else if (ft == kValueError)
        return CellValueReplaceWithError(result,
                                         field->cls == kCellConstant ? field->value.error : kErrorValue),
               result;
    if (uint32_t error = CheckRanges(args, context))
        return CellValueReplaceWithError(result, error), result;

    const RangeRef* database = args[0].range;
    const CellRect d = DatabaseBounds(database, context);
    int32_t column = -1;
    // Without a field the column is clear only when the database has a single one; a wider
    // database gives kErrorValue.
    if (noField) {
        if (d.firstColumn != d.lastColumn)
            return CellValueReplaceWithError(result, kErrorValue), result;
        column = d.firstColumn;
    } else if (QelError e = DatabaseFieldColumn(database, field, &column, context); e != kQelOk) {
        return CellValueReplaceWithError(result, ErrorForCode(e)), result;
    }
    // This also catches the -1 of an unknown field name, and numbers such as 0 that land beside
    // the database.
    if (column < d.firstColumn || column > d.lastColumn)
        return CellValueReplaceWithError(result, kErrorValue), result;

    Criteria criteria;
    SmallVec list;
    double* data = nullptr;
    NumberListInit(&list, &data);
    QelError e = CriteriaRangeParse(database, args[2].range, &criteria.rows, &criteria.count, context);
    if (e == kQelOk && criteria.count > 0)
        e = DatabaseCollectField(database, column, criteria.rows, criteria.count, context, &data, &list,
                                 flags);
    // The aggregate reads the collected array, so the list is freed only after it has run, and on
    // the failure paths as well. A sum or product that overflows to infinity is reported as
    // kErrorNum rather than stored.
    double value = 0;
    if (e == kQelOk)
        e = aggregate(data, int32_t(list.count), &value);
    NumberListFree(&list, &data);
    if (e != kQelOk)
        CellValueReplaceWithError(result, ErrorForCode(e));
    else if (!std::isfinite(value))
        CellValueReplaceWithError(result, kErrorNum);
    else
        CellValueSetNumber(result, value);
    return result;
}

// Gives each function the signature the function table expects. The argument count is ignored
// because arguments 0 to 2 are read by position, so the table entry must guarantee three
// arguments.
#define DATABASE_FUNCTION(name, aggregate, flags)                                                            \
    CellValue* name(CellValue* result, EvalContext* context, CellValue* args, int32_t) {                     \
        return BuiltinDatabaseFunction(args, result, aggregate, context, flags);                             \
    }

// The functions differ only in aggregate and flags. DCOUNT and DCOUNTA even share the aggregate:
// which cells count is settled by the flags during collection.
DATABASE_FUNCTION(BuiltinDCount, BuiltinCountOfNumbers, kCollectDCount)
DATABASE_FUNCTION(BuiltinDCountA, BuiltinCountOfNumbers, kCollectCountA)
DATABASE_FUNCTION(BuiltinDSum, BuiltinSumOfNumbers, kCollectNumbersList)
DATABASE_FUNCTION(BuiltinDAverage, BuiltinAverageOfNumbers, kCollectNumbersList)
DATABASE_FUNCTION(BuiltinDMin, BuiltinMinOfNumbers, kCollectNumbersList)
DATABASE_FUNCTION(BuiltinDMax, BuiltinMaxOfNumbers, kCollectNumbersList)
DATABASE_FUNCTION(BuiltinDProduct, BuiltinProductOfNumbers, kCollectNumbersList)
DATABASE_FUNCTION(BuiltinDStdev, BuiltinStdevOfNumbers, kCollectNumbersList)
DATABASE_FUNCTION(BuiltinDStdevp, BuiltinStdevpOfNumbers, kCollectNumbersList)
DATABASE_FUNCTION(BuiltinDVar, BuiltinVarOfNumbers, kCollectNumbersList)
DATABASE_FUNCTION(BuiltinDVarp, BuiltinVarpOfNumbers, kCollectNumbersList)

CellValue* BuiltinDGet(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    // Returns the field value of the single matching record unchanged, so texts, booleans and
    // errors come back as they are, not as the numbers the shared body would collect. It therefore
    // does its own walk over the records.
    CellValueFree(result);
    CellValueInitEmpty(result);
    if (args[0].cls != kCellRange || !args[0].range)
        return CellValueReplaceWithError(result, kErrorValue), result;
    // DGET always needs a field.
    const CellValue* field = &args[1];
    if (field->cls == kCellRange)
        return CellValueReplaceWithError(result, kErrorValue), result;
    const uint32_t ft = field->value.type;
    if (ft == kValueEmpty || ft == kValueArray)
        return CellValueReplaceWithError(result, kErrorValue), result;
    if (ft == kValueError)
        return CellValueReplaceWithError(result,
                                         field->cls == kCellConstant ? field->value.error : kErrorValue),
               result;
    if (uint32_t error = CheckRanges(args, context))
        return CellValueReplaceWithError(result, error), result;

    const RangeRef* database = args[0].range;
    const CellRect d = DatabaseBounds(database, context);
    int32_t column = -1;
    QelError e = DatabaseFieldColumn(database, field, &column, context);
    if (e != kQelOk)
        return CellValueReplaceWithError(result, ErrorForCode(e)), result;
    if (column < d.firstColumn || column > d.lastColumn)
        return CellValueReplaceWithError(result, kErrorValue), result;
    Criteria criteria;
    e = CriteriaRangeParse(database, args[2].range, &criteria.rows, &criteria.count, context);
    if (e != kQelOk)
        return CellValueReplaceWithError(result, ErrorForCode(e)), result;
    RangeSheets sheets;
    if (RangeSheetsGet(database, context, &sheets) != kQelOk)
        return CellValueReplaceWithError(result, kErrorRef), result;
    CellHandle cell = nullptr;

    // A last row exactly one below the first means a header and a single record, as in rows 4 to
    // 5. More sheets or more rows would leave several records to choose from.
    if (criteria.count == 0) {
        // Every record matches: the database must hold exactly one.
        if (RangeSheetsCount(&sheets) != 1 || int64_t(d.lastRow) - d.firstRow != 1)
            return CellValueReplaceWithError(result, kErrorNum), result;
        if (RangeCellAt(RangeSheetsAt(&sheets, 0), int64_t(d.firstRow) + 1, column, &cell) != kQelOk)
            CellValueReplaceWithError(result, kErrorValue);
        else if (ValueCopy(&result->value, RangeCellValue(cell)) != kQelOk)
            CellValueInitEmpty(result), CellValueReplaceWithError(result, kErrorMemory);
        CellHandleRelease(&cell);
        return result;
    }
    // found marks a value, not a record: a matching record with an empty field is passed over. A
    // second value turns the result into kErrorNum, even if it equals the first, and no value at
    // all gives kErrorValue.
    bool found = false;
    for (int32_t s = 0; s < RangeSheetsCount(&sheets); ++s) {
        Sheet* sheet = RangeSheetsAt(&sheets, s);
        const int64_t last = LastUsedRow(sheet, d.lastRow);
        // Each sheet has its own last row to read, but found is kept across the sheets, so one
        // match on each of two sheets also counts as two.
        for (int64_t row = int64_t(d.firstRow) + 1; row <= last; ++row) {
            if (!CriteriaRowsMatch(sheet, int32_t(row), criteria.rows, criteria.count))
                continue;
            if (RangeCellAt(sheet, row, column, &cell) != kQelOk) {
                CellHandleRelease(&cell);
                return CellValueReplaceWithError(result, kErrorDatabase), result;
            }
            const Value* v = RangeCellValue(cell);
            if (v->type == kValueEmpty)
                continue;
            if (found) {
                CellHandleRelease(&cell);
                return CellValueReplaceWithError(result, kErrorNum), result;
            }
            found = true;
            if (ValueCopy(&result->value, v) != kQelOk) {
                CellHandleRelease(&cell);
                CellValueInitEmpty(result);
                return CellValueReplaceWithError(result, kErrorMemory), result;
            }
        }
    }
    CellHandleRelease(&cell);
    if (!found)
        CellValueReplaceWithError(result, kErrorValue);
    return result;
}

namespace {

// The criterion argument of SUMIF and COUNTIF as one value: a range is reduced to the cell in the
// formula's row. Fails with the error value in result.
QelError CriterionArgument(const CellValue* arg, EvalContext* context, CriterionCompare* compare,
                           CellValue* criterion, CellValue* result) {
    // The criterion is set up before anything can fail. Callers return at once on a failure, with
    // the error already in result.
    CellValueInitEmpty(criterion);
    ScalarArg scalar;
    QelError e = ScalarArgRead(&scalar, arg, context, result);
    if (e != kQelOk)
        return e;
    const Value* v = scalar.noCell ? &kNoValue : ValueOf(scalar.value);
    // v may point into the scalar argument, so the criterion is built before ScalarArgFree
    // releases it.
    e = CriterionFromValue(v, compare, criterion, context->locale);
    ScalarArgFree(&scalar);
    if (e != kQelOk)
        CellValueReplaceWithError(result, kErrorMemory);
    return e;
}

// What a selected sum value adds: false with the error in *error when it is an error.
bool AddSumValue(const Value* v, double* sum, uint32_t* error) {
    // Only numbers add to the sum. Texts, booleans and empty values add nothing and still return
    // true, so the walk goes on; an error value stops it and becomes the result of SUMIF.
    v = ValueFirstOfArray(v);
    if (v->type == kValueError) {
        *error = v->error;
        return false;
    }
    if (v->type == kValueInt || v->type == kValueNumber)
        *sum += ValueToDouble(v);
    return true;
}

} // namespace

// With two arguments the tested range is also the one summed. With two references the ranges are
// walked cell by cell in step; in the other cases a single pair is tested and summed.
CellValue* BuiltinSumIf(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    CellValueFree(result);
    CellValueInitEmpty(result);
    const CellValue* range = &args[0];
    const CellValue* sumArg = count > 2 ? &args[2] : &args[0];
    if (range->cls == kCellConstant && range->value.type == kValueArray)
        return CellValueReplaceWithError(result, kErrorValue), result;
    CriterionCompare compare = nullptr;
    CellValue criterion;
    if (CriterionArgument(&args[1], context, &compare, &criterion, result) != kQelOk)
        return result;

    double sum = 0;
    // From here on failures are gathered in error instead of returned, so that each path reaches
    // the one place that frees the criterion and sets the result.
    uint32_t error = 0;
    CellHandle cell = nullptr, sumCell = nullptr;
    const bool rangeRef = range->cls == kCellRange && range->range;
    const bool sumRef = sumArg->cls == kCellRange && sumArg->range;
    if (rangeRef && RangeOnDeletedSheet(range->range))
        error = kErrorRef;
    else if (sumRef && RangeOnDeletedSheet(sumArg->range))
        error = kErrorRef;
    else if (!sumRef && sumArg->cls == kCellConstant && sumArg->value.type == kValueArray)
        error = kErrorValue;
    else if (rangeRef && sumRef) {
        RangeSheets sumSheets;
        if (RangeSheetsGet(sumArg->range, context, &sumSheets) != kQelOk)
            error = kErrorRef;
        const CellRect r = DatabaseBounds(range->range, context), s = DatabaseBounds(sumArg->range, context);
        const QelError e =
            error ? kQelOk
                  : ForEachPosition(
                        range->range, context,
                        [&](int32_t sheetOffset, Sheet* sheet, int64_t row, int64_t column) -> QelError {
                            // Read failures are given one code of their own, so that after the
                            // walk they can be told from sheetErrErrorOperand, for which error
                            // already holds the value found in the sum cell.
                            if (RangeCellAt(sheet, row, column, &cell) != kQelOk)
                                return generalErrUnknownError;
                            const bool selected = cell ? compare(&cell->value, &criterion) != 0
                                                       : compare(nullptr, &criterion) != 0;
                            CellHandleRelease(&cell);
                            if (!selected)
                                return kQelOk;
                            // The sum cell at the same offsets, its sheet moved on alike and held at the
                            // last.
                            const int32_t last = RangeSheetsCount(&sumSheets) - 1;
                            // If the tested range spans three sheets and the sum range two,
                            // offsets 0, 1 and 2 read sum sheets 0, 1 and 1.
                            Sheet* on = RangeSheetsAt(&sumSheets, sheetOffset < last ? sheetOffset : last);
                            // Only the top left corner of the sum range matters, not its size.
                            // With the tested range starting at row 2 and the sum range at row 10,
                            // tested row 5 adds from row 10 + (5 - 2) = 13.
                            if (RangeCellAt(on, s.firstRow + (row - r.firstRow),
                                            s.firstColumn + (column - r.firstColumn), &sumCell) != kQelOk)
                                return generalErrUnknownError;
                            const bool ok = !sumCell || AddSumValue(RangeCellValue(sumCell), &sum, &error);
                            CellHandleRelease(&sumCell);
                            return ok ? kQelOk : sheetErrErrorOperand;
                        });
        if (e == generalErrUnknownError)
            error = kErrorDatabase;
        else if (e == sheetErrDeletedSheet)
            error = kErrorRef;
    } else {
        // One pair only: the range's first cell (or the single value) and the sum's first cell
        // (or the single sum value).
        bool selected = false;
        if (rangeRef) {
            RangeSheets sheets;
            if (RangeSheetsGet(range->range, context, &sheets) != kQelOk)
                error = kErrorRef;
            else {
                const CellRect r = DatabaseBounds(range->range, context);
                if (RangeCellAt(RangeSheetsAt(&sheets, 0), r.firstRow, r.firstColumn, &cell) != kQelOk)
                    error = kErrorDatabase;
                else
                    selected = cell && compare(&cell->value, &criterion);
                CellHandleRelease(&cell);
            }
        } else {
            selected = compare(range, &criterion) != 0;
        }
        // The sum side is read only after the test has passed, so an error value in the sum cell
        // does not show when the criterion rejects the tested value.
        if (!error && selected) {
            if (sumRef) {
                RangeSheets sheets;
                const CellRect s = DatabaseBounds(sumArg->range, context);
                if (RangeSheetsGet(sumArg->range, context, &sheets) != kQelOk)
                    error = kErrorRef;
                else if (RangeCellAt(RangeSheetsAt(&sheets, 0), s.firstRow, s.firstColumn, &sumCell) !=
                         kQelOk)
                    error = kErrorDatabase;
                else if (sumCell)
                    AddSumValue(RangeCellValue(sumCell), &sum, &error);
                CellHandleRelease(&sumCell);
            } else {
                AddSumValue(ValueOf(sumArg), &sum, &error);
            }
        }
    }
    CellValueFree(&criterion);
    if (error)
        CellValueReplaceWithError(result, error);
    else if (!std::isfinite(sum))
        CellValueReplaceWithError(result, kErrorNum);
    else
        CellValueSetNumber(result, sum);
    return result;
}

// Counts the positions of a range that satisfy the criterion, or gives 1 or 0 for a single value.
// The criterion must be freed on each path after CriterionArgument succeeds, including the early
// return for a single value.
CellValue* BuiltinCountIf(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    CellValueFree(result);
    CellValueInitEmpty(result);
    const bool rangeRef = args[0].cls == kCellRange && args[0].range;
    // A reference to one cell arrives as that cell's value: it is the one cell tested (an empty
    // one is tested as a missing cell). An array is no cell at all.
    if (!rangeRef && args[0].cls == kCellConstant && args[0].value.type == kValueArray)
        return CellValueReplaceWithError(result, kErrorValue), result;
    if (rangeRef && RangeOnDeletedSheet(args[0].range))
        return CellValueReplaceWithError(result, kErrorRef), result;
    CriterionCompare compare = nullptr;
    CellValue criterion;
    if (CriterionArgument(&args[1], context, &compare, &criterion, result) != kQelOk)
        return result;
    if (!rangeRef) {
        // An empty constant is passed as a null cell, so the comparison treats it just like a
        // missing cell in a range.
        const bool present = args[0].cls != kCellConstant || args[0].value.type != kValueEmpty;
        CellValueSetInt(result, compare(present ? &args[0] : nullptr, &criterion) ? 1 : 0);
        CellValueFree(&criterion);
        return result;
    }
    int64_t n = 0, passedOver = 0;
    CellHandle cell = nullptr;
    // Only inequality takes blanks ("<>x" counts them, "<>" alone does not); the blanks past the
    // used range are counted without being visited.
    const bool blanksMatch = compare(nullptr, &criterion) != 0;
    QelError e = ForEachPosition(
        args[0].range, context,
        [&](int32_t, Sheet* sheet, int64_t row, int64_t column) {
            QelError f = RangeCellAt(sheet, row, column, &cell);
            if (f == kQelOk && (cell ? compare(&cell->value, &criterion) != 0 : blanksMatch))
                ++n;
            CellHandleRelease(&cell);
            return f;
        },
        &passedOver);
    // With 10 kept and 190 passed-over positions, "<>x" starts from 190 and adds the kept ones
    // that differ from "x", while ">5" adds nothing for the 190.
    if (blanksMatch)
        n += passedOver;
    CellValueFree(&criterion);
    if (e == sheetErrDeletedSheet)
        CellValueReplaceWithError(result, kErrorRef);
    else if (e != kQelOk)
        CellValueReplaceWithError(result, kErrorDatabase);
    else
        CellValueSetInt(result, int32_t(n));
    return result;
}

CellValue* BuiltinCountBlank(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    CellValueFree(result);
    CellValueInitEmpty(result);
    // The same test as CriterionBlank, on a value instead of a cell: a formula that returns an
    // empty text counts as blank, a number 0 does not.
    auto blank = [](const Value* v) {
        return v->type == kValueEmpty || (v->type == kValueText && !*TextOf(v));
    };
    if (args[0].cls != kCellRange || !args[0].range) {
        CellValueSetInt(result, blank(ValueOf(&args[0])) ? 1 : 0);
        return result;
    }
    if (RangeOnDeletedSheet(args[0].range))
        return CellValueReplaceWithError(result, kErrorRef), result;
    int64_t n = 0;
    CellHandle cell = nullptr;
    int64_t passedOver = 0; // positions past the used ranges: all missing cells
    QelError e = ForEachPosition(
        args[0].range, context,
        [&](int32_t, Sheet* sheet, int64_t row, int64_t column) {
            QelError f = RangeCellAt(sheet, row, column, &cell);
            // A missing cell is not told apart here: RangeCellValue is called for it too, and its
            // value is tested like that of a present cell.
            if (f == kQelOk && blank(RangeCellValue(cell)))
                ++n;
            CellHandleRelease(&cell);
            return f;
        },
        &passedOver);
    // Unlike in COUNTIF no condition is needed, because a missing cell is always blank. If the
    // walk failed the count is not used, since the error replaces it below.
    n += passedOver;
    if (e == sheetErrDeletedSheet)
        CellValueReplaceWithError(result, kErrorRef);
    else if (e != kQelOk)
        CellValueReplaceWithError(result, kErrorMemory);
    else
        CellValueSetInt(result, int32_t(n));
    return result;
}
