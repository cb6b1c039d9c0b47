// The formula evaluator: a recursive walk from a parsed formula's root that yields a CellValue
// (a value, a copy of a referenced formula cell, or a range reference), the recalculation of one
// formula cell, and the operator helpers that decide which operands reach the value routines.
// Spreadsheet errors are results; only engine failures (memory, cell lookups) abort a walk.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/engine/CellStore.h"
#include "workbook/engine/CellValue.h"
#include "workbook/engine/formula/EvalContext.h"
#include "workbook/engine/formula/FormulaNode.h"

// Evaluation flags of a node: keep an empty result empty instead of making it the integer 0;
// evaluate as an array formula does (a range met by arithmetic is taken whole, not met with the
// base cell's row or column as in a plain formula).
enum : uint32_t { kEvalKeepEmpty = 0x01, kEvalArray = 0x02 };

// Evaluates one node of formula into result, which the caller has made empty. Relative references
// resolve against the context's base cell.
[[nodiscard]] QelError FormulaEvaluateNode(EvalContext* context, const Formula* formula, const FormulaNode* node,
                                           CellValue* result, uint32_t flags);
// Recalculates one formula cell of the context's sheet and stores its cached result. A cell that
// holds no parsed formula is left alone. On a failure the previous cached result stays.
[[nodiscard]] QelError FormulaEvaluateCell(EvalContext* context, CellHandle cell);

// Node types 0-5 ("=", ">", "<", ">=", "<=", "<>") as a boolean; another type gives error 256.
void EvalComparison(CellValue* result, const FormulaNode* node, const CellValue* left, const CellValue* right);
// Node types 6-10 ("+", "-", "*", "/", "^") on the operands' values; another type gives error 256.
void EvalArithmetic(CellValue* result, const FormulaNode* node, const CellValue* left, const CellValue* right);
void EvalAdd(CellValue* result, const CellValue* left, const CellValue* right);
void EvalSubtract(CellValue* result, const CellValue* left, const CellValue* right);
void EvalMultiply(CellValue* result, const CellValue* left, const CellValue* right);
void EvalDivide(CellValue* result, const CellValue* left, const CellValue* right);
void EvalPower(CellValue* result, const CellValue* left, const CellValue* right);
// Without kEvalKeepEmpty an empty value (or a formula copy whose cached result is empty) becomes
// the integer 0.
void EvalEmptyToZero(CellValue* value, uint32_t flags);

// True when the expression below node calls a function the engine cannot compute (a number of
// 380 or more, or an entry without implementation), looking into names, embedded and shared
// formulas. A name that refers back to itself ends the walk there.
bool FormulaUsesMissingFunction(const Formula* formula, const FormulaNode* node);
// Why the expression below node cannot be computed by this engine, as the error a cell without a
// stored result shows: #NAME? for a function without implementation, #REF! for a reference into
// another workbook, #N/A for an array formula its reader left to the stored results; 0 when it can.
uint32_t FormulaCannotCompute(const Formula* formula, const FormulaNode* node);
