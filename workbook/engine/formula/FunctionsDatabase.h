// The functions that select cells by a criterion: the database functions (DCOUNT, DSUM, DAVERAGE,
// DMIN, DMAX, DSTDEV, DVAR, DPRODUCT, DSTDEVP, DVARP, DCOUNTA, DGET), SUMIF, COUNTIF and
// COUNTBLANK, with the criterion language (a comparison prefix and a typed value; no wildcards,
// texts compare whole and ignoring case) and the criteria-range layout (conditions on one row
// must all hold, any one row may hold).
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/engine/CellValue.h"
#include "workbook/base/DynArray.h"
#include "workbook/engine/formula/CellRef.h"
#include "workbook/engine/formula/FunctionsStatistical.h"

struct EngineLocale;
struct EvalContext;
struct Sheet;

// Nonzero when the cell (its content; null when missing) satisfies the criterion.
using CriterionCompare = int (*)(const CellValue* cell, const CellValue* criterion);

struct CriteriaCondition {
    CriterionCompare Compare;
    CellValue* CriterionValue; // owned, an engine block
    int32_t Column;            // the database column tested
};

struct CriteriaRow {
    CriteriaCondition* conditions; // an engine block of count conditions
    int32_t count;                 // at least 1
};

// Builds a criterion from a value: numbers, errors and booleans compare equal, empty as the
// integer 0, a text is read as an optional operator (<=, >=, <>, <, =, >) and a typed rest.
[[nodiscard]] QelError CriterionFromValue(const Value* source, CriterionCompare* compare,
                                          CellValue* criterion, const EngineLocale* locale);
int CriterionEqual(const CellValue* cell, const CellValue* criterion);
int CriterionNotEqual(const CellValue* cell, const CellValue* criterion);
// The empty criterion "" takes every blank: a missing or empty cell and an empty text; "=" alone
// takes only the cells that hold nothing at all (no formula, not even an empty text).
int CriterionBlank(const CellValue* cell, const CellValue* criterion);
int CriterionEmptyCell(const CellValue* cell, const CellValue* criterion);
int CriterionLess(const CellValue* cell, const CellValue* criterion);
int CriterionGreater(const CellValue* cell, const CellValue* criterion);
int CriterionLessOrEqual(const CellValue* cell, const CellValue* criterion);
int CriterionGreaterOrEqual(const CellValue* cell, const CellValue* criterion);
// The texts of both compared ignoring case: positive when a sorts first; 0 when a text cannot be made.
int CriterionTextCompare(const CellValue* a, const CellValue* b);

// The database column a field names (a number counts columns from 1, a text matches a header
// ignoring case); -1 when no header matches.
[[nodiscard]] QelError DatabaseFieldColumn(const RangeRef* database, const CellValue* field, int32_t* column,
                                           const EvalContext* context);
// The criteria rows of a criteria range against the database's headers. On failure the rows
// gathered so far are still handed out for the caller to free.
[[nodiscard]] QelError CriteriaRangeParse(const RangeRef* database, const RangeRef* criteria,
                                          CriteriaRow** rows, int32_t* count, const EvalContext* context);
// Appends the criteria rows of one sheet's condition cells; columnMap holds the database column
// of each criteria column (-1: not used).
[[nodiscard]] QelError CriteriaRowsBuild(SmallVec* rows, CriteriaRow** data, const int32_t* columnMap,
                                         Sheet* sheet, int32_t firstColumn, int32_t firstConditionRow,
                                         int32_t lastColumn, int32_t lastRow, const EngineLocale* locale);
// 1 when the record in that row of the sheet satisfies one of the criteria rows.
int CriteriaRowsMatch(Sheet* sheet, int32_t row, const CriteriaRow* rows, int32_t count);
// Appends the field values of the matching records under the collection flags.
[[nodiscard]] QelError DatabaseCollectField(const RangeRef* database, int32_t fieldColumn,
                                            const CriteriaRow* rows, int32_t count,
                                            const EvalContext* context, double** data, SmallVec* list,
                                            uint32_t flags);
void CriteriaListFree(CriteriaRow* rows, int32_t count);
// The driver of the aggregating database functions: database, field, criteria.
CellValue* BuiltinDatabaseFunction(const CellValue* args, CellValue* result, NumberListAggregate aggregate,
                                   EvalContext* context, uint32_t flags);

CellValue* BuiltinDCount(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinDCountA(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinDSum(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinDAverage(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinDMin(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinDMax(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinDProduct(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinDStdev(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinDStdevp(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinDVar(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinDVarp(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinDGet(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinSumIf(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinCountIf(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinCountBlank(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
