// The formula evaluator: a recursive walk over the postfix node array from the root. Names,
// embedded formulas and shared-formula bodies are entered as sub-formulas; a sub-formula that is
// already being evaluated further out (a name that refers to itself, directly or through other
// names) gives #NAME? instead of recursing without end.
#include "workbook/engine/formula/FormulaEvaluate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "workbook/engine/Cell.h"
#include "workbook/engine/CellInfo.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/engine/DocumentCalls.h"
#include "workbook/engine/formula/FormulaDocument.h"
#include "workbook/engine/formula/FunctionTable.h"

namespace {

// The function-table numbers of ROW and COLUMN.
constexpr uint32_t kFunctionRow = 8;
constexpr uint32_t kFunctionColumn = 9;

// Node nesting beyond any formula the parser or the file readers build; a deeper walk is a
// damaged formula and gives #VALUE! rather than exhausting the stack.
constexpr int kMaxNodeDepth = 2000;
// Sub-formulas (names, embedded and shared formulas) nested deeper than this are taken as a cycle.
constexpr int kMaxSubFormulaNesting = 64;
// Function calls with up to this many arguments keep them on the stack.
constexpr int32_t kEvalLocalArgs = 6;

struct ActiveFormula {
    const Formula* formula;
    const ActiveFormula* outer;
};

struct EvalWalk {
    int depth = 0;
    int nesting = 0;
    const ActiveFormula* active = nullptr;
    // Above 0 inside an array formula or an argument a function takes as an array (SUMPRODUCT's):
    // there a range met by arithmetic is taken whole; elsewhere it is met with the cell's row or
    // column, as in the other spreadsheet programs.
    int arrayDepth = 0;
};

bool IsSpecialSheet(const void* sheet) { return sheet == kSheetDeleted || sheet == kSheetWorkbookItself; }

// The value of an operand (its constant or its cached result); null for a range reference.
const Value* OperandValue(const CellValue* cv) { return cv->cls == kCellRange ? nullptr : &cv->value; }

bool IsErrorOperand(const CellValue* cv) { return cv->cls != kCellRange && cv->value.type == kValueError; }

// Moves an error operand into result as a plain error constant.
void TakeError(CellValue* result, CellValue* operand) {
    uint32_t code = operand->value.error;
    CellValueFree(operand);
    CellValueInitEmpty(operand);
    CellValueReplaceWithError(result, code);
}

// The operand node at index: in postfix order every operand lies before the node that uses it,
// so an index that does not is a damaged formula (and would loop).
const FormulaNode* Child(const Formula* f, const FormulaNode* node, uint32_t index) {
    uint32_t limit = f->nodeCount;
    if (f->nodes && node >= f->nodes && node < f->nodes + f->nodeCount) limit = uint32_t(node - f->nodes);
    return index < limit ? &f->nodes[index] : nullptr;
}

const FormulaNode* ArgumentNode(const Formula* f, const FormulaNode* node, int32_t i) {
    uint16_t index = node->call.argCount <= kFormulaInlineArgs ? node->call.inlineArgs[i]
                                                                : (node->call.args ? node->call.args[i] : 0xFFFF);
    return Child(f, node, index);
}

bool IsActive(const EvalWalk* walk, const Formula* f) {
    for (const ActiveFormula* a = walk->active; a; a = a->outer)
        if (a->formula == f) return true;
    return false;
}

QelError Eval(EvalWalk* walk, EvalContext* ctx, const Formula* f, const FormulaNode* node, CellValue* result,
              uint32_t flags);

QelError EvalChild(EvalWalk* walk, EvalContext* ctx, const Formula* f, const FormulaNode* node, uint32_t index,
                   CellValue* result, uint32_t flags) {
    const FormulaNode* child = Child(f, node, index);
    if (!child) {
        CellValueSetError(result, kErrorValue);
        return kQelOk;
    }
    return Eval(walk, ctx, f, child, result, flags);
}

// Evaluates the root of a sub-formula; #NAME? when it is already being evaluated further out.
QelError EvalSubFormula(EvalWalk* walk, EvalContext* ctx, const Formula* sub, CellValue* result, uint32_t flags) {
    if (IsActive(walk, sub) || walk->nesting >= kMaxSubFormulaNesting) {
        CellValueSetError(result, kErrorName);
        return kQelOk;
    }
    const FormulaNode* root = FormulaGetRootNode(sub);
    if (!root || (sub->flags & kFormulaIsText)) return kQelOk;
    ActiveFormula entry{sub, walk->active};
    walk->active = &entry;
    ++walk->nesting;
    QelError e = Eval(walk, ctx, sub, root, result, flags);
    --walk->nesting;
    walk->active = entry.outer;
    return e;
}

// The value (constant or cached result) of the cell at a position; empty when there is none.
QelError CellValueAt(void* sheet, int32_t row, int32_t column, Value* out, bool missingIsZero) {
    memset(out, 0, sizeof *out);
    CellHandle h = nullptr;
    QelError e = SheetGetCellRecord(static_cast<Sheet*>(sheet), uint32_t(column), uint32_t(row), &h);
    if (e != kQelOk) return e;
    if (!h) {
        if (missingIsZero) out->type = kValueInt;
        return kQelOk;
    }
    e = ValueCopy(out, &h->value.value);
    CellHandleRelease(&h);
    return e;
}

// Replaces a range reference without a sheet by an array of its cells' values (rows first).
QelError MaterializeRange(EvalContext* ctx, CellValue* operand) {
    if (operand->range->first.sheet) {
        CellValueReplaceWithError(operand, kErrorRef);
        return kQelOk;
    }
    void *firstSheet, *lastSheet;
    CellRect rect;
    AreaRefResolve(operand->range, ctx->sheet, ctx->row, ctx->column, &firstSheet, &lastSheet, &rect);
    uint32_t rows = uint32_t(rect.lastRow - rect.firstRow + 1);
    uint32_t columns = uint32_t(rect.lastColumn - rect.firstColumn + 1);
    CellValue array;
    QelError e = CellValueSetArray(&array, rows, columns);
    if (e != kQelOk) return e;
    for (uint32_t r = 0; r < rows && e == kQelOk; ++r)
        for (uint32_t c = 0; c < columns && e == kQelOk; ++c)
            e = CellValueAt(ctx->sheet, rect.firstRow + int32_t(r), rect.firstColumn + int32_t(c),
                            &array.value.array.elements[size_t(r) * columns + c], false);
    if (e != kQelOk) {
        CellValueFree(&array);
        return e;
    }
    CellValueFree(operand);
    *operand = array;
    return kQelOk;
}

// A reference read where a value is wanted: replaced by the value of the one cell it stands for
// (a one-cell range, or a one-column range in the formula's row), exactly as a cell reference to
// that cell would give it; by #VALUE! or #REF! when it stands for none. Other operands stay.
QelError ReadReferenceAsValue(EvalContext* ctx, CellValue* operand) {
    if (operand->cls != kCellRange) return kQelOk;
    CellValue failure;
    CellValueInitEmpty(&failure);
    CellHandle cell = nullptr;
    QelError e = sheetErrValue;
    if (operand->range) e = BuiltinRangeImplicitIntersect(&failure, &cell, operand->range, ctx);
    CellValueFree(operand);
    CellValueInitEmpty(operand);
    if (e == sheetErrValue || e == sheetErrDeletedSheet) {
        CellValueReplaceWithError(operand, e == sheetErrDeletedSheet ? kErrorRef : kErrorValue);
        CellValueFree(&failure);
        return kQelOk;
    }
    CellValueFree(&failure);
    if (e == kQelOk && cell) e = CellValueCopy(operand, &cell->value);
    CellHandleRelease(&cell);
    return e;
}

bool RangeIsOneCell(const EvalContext* ctx, const RangeRef* range) {
    if (range->last.sheet && range->last.sheet != range->first.sheet) return false;
    int32_t firstRow, lastRow, firstColumn, lastColumn;
    AreaRefGetBounds(range, ctx->column, ctx->row, &firstRow, &lastRow, &firstColumn, &lastColumn);
    return firstRow == lastRow && firstColumn == lastColumn;
}

// An arithmetic operand: evaluated with empty as 0; a range turned into an array where arrays are
// computed, else read as the one cell it meets in the formula's row or column (#VALUE! when it
// meets none). Returns true in *stop when the operand already decided the result.
QelError ArithmeticOperand(EvalWalk* walk, EvalContext* ctx, const Formula* f, const FormulaNode* node, uint32_t index,
                           CellValue* operand, CellValue* result, bool* stop) {
    *stop = false;
    QelError e = EvalChild(walk, ctx, f, node, index, operand, 0);
    if (e != kQelOk) return e;
    if (operand->cls == kCellRange) {
        if (walk->arrayDepth == 0 && operand->range && !RangeIsOneCell(ctx, operand->range)) {
            if ((e = ReadReferenceAsValue(ctx, operand)) != kQelOk) return e;
            EvalEmptyToZero(operand, 0);
        } else if ((e = MaterializeRange(ctx, operand)) != kQelOk) {
            return e;
        }
    }
    if (IsErrorOperand(operand)) {
        TakeError(result, operand);
        *stop = true;
    }
    return kQelOk;
}

// A number result of unary "-" or "%", or #NUM! when it is not finite.
void SetUnaryNumber(Value* out, double v) {
    if (std::isfinite(v)) {
        out->type = kValueNumber;
        out->number = v;
    } else {
        out->type = kValueError;
        out->error = kErrorNum;
    }
}

// Unary "-" (negate) or "%" on one scalar, written to out (which holds nothing to free).
void UnaryScalar(const Value* v, bool negate, Value* out) {
    memset(out, 0, sizeof *out);
    double d = 0;
    switch (v->type) {
    case kValueEmpty:
        out->type = kValueInt;
        return;
    case kValueInt:
        if (!negate) return SetUnaryNumber(out, double(v->integer) * 0.01);
        // The negation of the smallest integer does not fit in 32 bits.
        if (v->integer == INT32_MIN) return SetUnaryNumber(out, 2147483648.0);
        out->type = kValueInt;
        out->integer = -v->integer;
        return;
    case kValueNumber: d = v->number; break;
    case kValueBool: d = v->boolean ? 1 : 0; break;
    case kValueText:
        if (!WStrParseNumber(&d, v->text)) {
            out->type = kValueError;
            out->error = kErrorValue;
            return;
        }
        break;
    case kValueError:
        out->type = kValueError;
        out->error = v->error;
        return;
    default:
        out->type = kValueError;
        out->error = kErrorValue;
        return;
    }
    SetUnaryNumber(out, negate ? -d : d * 0.01);
}

QelError EvalUnary(EvalWalk* walk, EvalContext* ctx, const Formula* f, const FormulaNode* node, CellValue* result) {
    CellValue operand;
    CellValueInitEmpty(&operand);
    QelError e = EvalChild(walk, ctx, f, node, node->operand, &operand, 0);
    if (e == kQelOk && node->type != kNodeUnaryPlus) e = ReadReferenceAsValue(ctx, &operand);
    if (e != kQelOk) {
        CellValueFree(&operand);
        return e;
    }
    if (IsErrorOperand(&operand)) {
        TakeError(result, &operand);
        return kQelOk;
    }
    if (node->type == kNodeUnaryPlus) {
        *result = operand;
        return kQelOk;
    }
    const bool negate = node->type == kNodeNegate;
    const Value* v = OperandValue(&operand);
    if (!v) {
        CellValueReplaceWithError(result, kErrorValue);
    } else if (v->type == kValueArray) {
        CellValue array;
        e = CellValueSetArray(&array, v->array.rows, v->array.columns);
        if (e == kQelOk) {
            size_t n = size_t(v->array.rows) * v->array.columns;
            for (size_t i = 0; i < n && v->array.elements; ++i)
                UnaryScalar(&v->array.elements[i], negate, &array.value.array.elements[i]);
            CellValueFree(result);
            *result = array;
        }
    } else {
        Value out;
        UnaryScalar(v, negate, &out);
        CellValueFree(result);
        CellValueInitEmpty(result);
        result->value = out;
    }
    CellValueFree(&operand);
    return e;
}

// The rectangle of a range operand of ":" or the intersection; false when the operand is not a
// usable range reference.
bool RangeOperand(const EvalContext* ctx, const CellValue* operand, CellRect* rect) {
    if (operand->cls != kCellRange || !operand->range || operand->range->first.sheet == kSheetDeleted) return false;
    void *firstSheet, *lastSheet;
    AreaRefResolve(operand->range, ctx->sheet, ctx->row, ctx->column, &firstSheet, &lastSheet, rect);
    return true;
}

// An operand of the range and intersection operators: a one-cell reference stays a reference
// ("Sheet2!A1:Sheet2!B3" spans the cells between), anything else is evaluated.
QelError EvalReferenceChild(EvalWalk* walk, EvalContext* ctx, const Formula* f, const FormulaNode* node,
                            uint32_t index, CellValue* result, uint32_t flags) {
    const FormulaNode* child = Child(f, node, index);
    if (child && child->type == kNodeCellRef) {
        const RangeRef one{child->ref, child->ref};
        return CellValueSetReference(result, &one);
    }
    return EvalChild(walk, ctx, f, node, index, result, flags);
}

QelError EvalRangeOperator(EvalWalk* walk, EvalContext* ctx, const Formula* f, const FormulaNode* node,
                           CellValue* result, uint32_t flags) {
    CellValue left, right;
    CellValueInitEmpty(&left);
    CellValueInitEmpty(&right);
    QelError e = EvalReferenceChild(walk, ctx, f, node, node->op.left, &left, flags);
    CellRect a{}, b{};
    if (e != kQelOk || IsErrorOperand(&left)) {
        if (e == kQelOk) TakeError(result, &left);
    } else if (!RangeOperand(ctx, &left, &a)) {
        CellValueReplaceWithError(result, kErrorRef);
    } else if ((e = EvalReferenceChild(walk, ctx, f, node, node->op.right, &right, flags)) != kQelOk) {
    } else if (IsErrorOperand(&right)) {
        TakeError(result, &right);
    } else if (!RangeOperand(ctx, &right, &b)) {
        CellValueReplaceWithError(result, kErrorRef);
    } else {
        CellRect r;
        bool disjoint = false;
        if (node->type == kNodeIntersect) {
            disjoint = a.lastRow < b.firstRow || b.lastRow < a.firstRow || a.lastColumn < b.firstColumn ||
                       b.lastColumn < a.firstColumn;
            r = {a.firstRow > b.firstRow ? a.firstRow : b.firstRow,
                 a.firstColumn > b.firstColumn ? a.firstColumn : b.firstColumn,
                 a.lastRow < b.lastRow ? a.lastRow : b.lastRow, a.lastColumn < b.lastColumn ? a.lastColumn : b.lastColumn};
        } else {
            r = {a.firstRow < b.firstRow ? a.firstRow : b.firstRow,
                 a.firstColumn < b.firstColumn ? a.firstColumn : b.firstColumn,
                 a.lastRow > b.lastRow ? a.lastRow : b.lastRow, a.lastColumn > b.lastColumn ? a.lastColumn : b.lastColumn};
        }
        if (disjoint) {
            CellValueReplaceWithError(result, kErrorNull);
        } else {
            // Absolute corners on the left operand's first sheet; no sheet still means the formula's own.
            void* sheet = left.range->first.sheet;
            RangeRef range{{sheet, r.firstRow, r.firstColumn, 0, 0}, {sheet, r.lastRow, r.lastColumn, 0, 0}};
            CellValueFree(result);
            e = CellValueSetReference(result, &range);
        }
    }
    CellValueFree(&left);
    CellValueFree(&right);
    return e;
}

// Whether the function reads the argument at index as one value (its class letter is V; the last
// letter stands for every further argument). A reference given there is read as its cell's value.
bool ArgumentTakesValue(const FunctionTableEntry* entry, int32_t index) {
    if (!entry->ArgClasses || entry->ClassCount == 0) return false;
    const uint32_t at = uint32_t(index) < entry->ClassCount ? uint32_t(index) : entry->ClassCount - 1;
    return entry->ArgClasses[at] == 'V';
}

// Whether the function takes the argument at index as an array (class letter A).
bool ArgumentTakesArray(const FunctionTableEntry* entry, int32_t index) {
    if (!entry->ArgClasses || entry->ClassCount == 0) return false;
    const uint32_t at = uint32_t(index) < entry->ClassCount ? uint32_t(index) : entry->ClassCount - 1;
    return entry->ArgClasses[at] == 'A';
}

QelError EvalFunction(EvalWalk* walk, EvalContext* ctx, const Formula* f, const FormulaNode* node, CellValue* result,
                      uint32_t flags) {
    const uint32_t number = node->call.number;
    const int32_t count = node->call.argCount;
    if (number >= FunctionTableCount) {
        CellValueReplaceWithError(result, kErrorNoImplementation);
        return kQelOk;
    }
    const FunctionTableEntry* entry = &FunctionTable[number];
    if (count > entry->MaxArgs || count < entry->MinArgs || count < 0) {
        CellValueReplaceWithError(result, kErrorValue);
        return kQelOk;
    }
    // Most calls have few arguments: those live on the stack.
    CellValue local[kEvalLocalArgs];
    CellValue* args = nullptr;
    if (count > 0) {
        args = count <= kEvalLocalArgs ? local : static_cast<CellValue*>(EngineAlloc(size_t(count) * sizeof(CellValue)));
        if (!args) return generalErrMemoryError;
        memset(args, 0, size_t(count) * sizeof(CellValue));
    }
    QelError e = kQelOk;
    int32_t done = 0;
    for (; done < count; ++done) {
        const FormulaNode* arg = ArgumentNode(f, node, done);
        if (!arg) {
            CellValueSetError(&args[done], kErrorValue);
            continue;
        }
        // ROW and COLUMN read where a one-cell reference points, not what the cell holds.
        if ((number == kFunctionRow || number == kFunctionColumn) && arg->type == kNodeCellRef) {
            const RangeRef one{arg->ref, arg->ref};
            if ((e = CellValueSetReference(&args[done], &one)) != kQelOk) {
                ++done;
                break;
            }
            continue;
        }
        const bool asArray = ArgumentTakesArray(entry, done);
        walk->arrayDepth += asArray ? 1 : 0;
        e = Eval(walk, ctx, f, arg, &args[done], kEvalKeepEmpty);
        walk->arrayDepth -= asArray ? 1 : 0;
        if (e != kQelOk ||
            (ArgumentTakesValue(entry, done) && (e = ReadReferenceAsValue(ctx, &args[done])) != kQelOk)) {
            ++done;
            break;
        }
        // A formula cell not computed yet reads as 0 to the function.
        if (args[done].cls == kCellFormula && args[done].value.type == kValueEmpty) {
            args[done].value.type = kValueInt;
            args[done].value.integer = 0;
        }
    }
    if (e == kQelOk) {
        CellValueFree(result);
        CellValueInitEmpty(result);
        BuiltinFunction impl = entry->Implementation ? entry->Implementation : BuiltinMissingFunction;
        impl(result, ctx, args, count);
        // A function result that is not a finite number is an error, never a value of a cell.
        if (result->cls != kCellRange && result->value.type == kValueNumber && !std::isfinite(result->value.number))
            CellValueReplaceWithError(result, kErrorNum);
        EvalEmptyToZero(result, flags);
    }
    for (int32_t i = 0; i < done && i < count; ++i) CellValueFree(&args[i]);
    if (args && args != local) EngineFree(args);
    return e;
}

QelError EvalCellRef(EvalContext* ctx, const FormulaNode* node, CellValue* result, uint32_t flags) {
    const CellRef* ref = &node->ref;
    if (IsSpecialSheet(ref->sheet)) {
        CellValueReplaceWithError(result, kErrorRef);
        return kQelOk;
    }
    int32_t row, column;
    CellRefResolve(&row, &column, ref, ctx->row, ctx->column);
    void* sheet = ref->sheet ? ref->sheet : ctx->sheet;
    CellHandle h = nullptr;
    QelError e = SheetGetCellRecord(static_cast<Sheet*>(sheet), uint32_t(column), uint32_t(row), &h);
    if (e != kQelOk) return e;
    if (h) {
        CellValueFree(result);
        if (h->value.cls == kCellFormula) {
            // A formula cell reads as its cached result; the operand keeps the formula class but
            // none of its nodes, which no operator or function reads (nothing to allocate for a
            // number).
            CellValueInitEmpty(result);
            result->cls = kCellFormula;
            e = ValueCopy(&result->value, &h->value.value);
            if (e != kQelOk) CellValueInitEmpty(result);
        } else {
            e = CellValueCopy(result, &h->value);
        }
        CellHandleRelease(&h);
        if (e != kQelOk) return e;
    }
    EvalEmptyToZero(result, flags);
    return kQelOk;
}

// A shared or array formula member: the body evaluated for this cell; a range result becomes the
// array of the values it covers, taken from the shared formula's first cell.
// One member's value of an array result: the element at the member's offset from the array
// formula's first cell. A single row or column stretches over the whole area; a member beyond the
// array's own extent gets #N/A.
void PickArrayElement(CellValue* result, uint32_t rowOffset, uint32_t columnOffset) {
    if (result->cls == kCellRange || result->value.type != kValueArray)
        return;
    const Value& a = result->value;
    const uint32_t r = a.array.rows == 1 ? 0 : rowOffset, c = a.array.columns == 1 ? 0 : columnOffset;
    Value picked{};
    if (!a.array.elements || r >= a.array.rows || c >= a.array.columns) {
        picked.type = kValueError;
        picked.error = kErrorNA;
    } else {
        // The element is moved out; the array keeps an empty value in its place.
        Value* slot = &a.array.elements[size_t(r) * a.array.columns + c];
        picked = *slot;
        *slot = Value{};
    }
    CellValueFree(result);
    CellValueInitEmpty(result);
    result->value = picked;
}

QelError EvalShared(EvalWalk* walk, EvalContext* ctx, const FormulaNode* node, CellValue* result, uint32_t flags) {
    if (!node->shared) return kQelOk;
    const SharedFormula* shared = node->shared;
    const bool isArray = shared->flags & kSharedArray;
    // An array formula is computed once for its whole area, at its first cell (its relative parts
    // are offsets from there); each member then takes its own element of the result.
    const int32_t memberRow = ctx->row, memberColumn = ctx->column;
    if (isArray) {
        ctx->row = shared->firstRow;
        ctx->column = shared->firstColumn;
    }
    walk->arrayDepth += isArray ? 1 : 0;
    QelError e = EvalSubFormula(walk, ctx, &shared->body, result, flags);
    walk->arrayDepth -= isArray ? 1 : 0;
    ctx->row = memberRow;
    ctx->column = memberColumn;
    const uint32_t rowOffset = uint32_t(std::max(0, memberRow - int32_t(shared->firstRow)));
    const uint32_t columnOffset = uint32_t(std::max(0, memberColumn - int32_t(shared->firstColumn)));
    if (e == kQelOk && isArray && result->cls != kCellRange)
        PickArrayElement(result, rowOffset, columnOffset);
    if (e != kQelOk || result->cls != kCellRange || !result->range) return e;
    const RangeRef* range = result->range;
    void *firstSheet, *lastSheet;
    CellRect rect;
    AreaRefResolve(range, ctx->sheet, shared->firstRow, shared->firstColumn, &firstSheet, &lastSheet, &rect);
    const bool bad = range->first.sheet == kSheetDeleted || IsSpecialSheet(firstSheet) || firstSheet != lastSheet;
    uint32_t rows = uint32_t(rect.lastRow - rect.firstRow + 1);
    uint32_t columns = uint32_t(rect.lastColumn - rect.firstColumn + 1);
    CellValue array;
    if ((e = CellValueSetArray(&array, rows, columns)) != kQelOk) return e;
    for (uint32_t r = 0; r < rows && e == kQelOk; ++r)
        for (uint32_t c = 0; c < columns && e == kQelOk; ++c) {
            Value* slot = &array.value.array.elements[size_t(r) * columns + c];
            if (bad) {
                slot->type = kValueError;
                slot->error = kErrorRef;
            } else {
                e = CellValueAt(firstSheet, rect.firstRow + int32_t(r), rect.firstColumn + int32_t(c), slot, true);
            }
        }
    if (e != kQelOk) {
        CellValueFree(&array);
        return e;
    }
    CellValueFree(result);
    *result = array;
    if (shared->flags & 1)
        PickArrayElement(result, rowOffset, columnOffset);
    return kQelOk;
}

QelError Eval(EvalWalk* walk, EvalContext* ctx, const Formula* f, const FormulaNode* node, CellValue* result,
              uint32_t flags) {
    if (walk->depth >= kMaxNodeDepth) {
        CellValueReplaceWithError(result, kErrorValue);
        return kQelOk;
    }
    struct DepthScope {
        EvalWalk* w;
        explicit DepthScope(EvalWalk* walk) : w(walk) { ++w->depth; }
        ~DepthScope() { --w->depth; }
    } scope(walk);

    QelError e = kQelOk;
    switch (node->type) {
    case kNodeEqual:
    case kNodeGreater:
    case kNodeLess:
    case kNodeGreaterEqual:
    case kNodeLessEqual:
    case kNodeNotEqual:
    case kNodeConcat: {
        CellValue left, right;
        CellValueInitEmpty(&left);
        CellValueInitEmpty(&right);
        if ((e = EvalChild(walk, ctx, f, node, node->op.left, &left, kEvalKeepEmpty)) != kQelOk ||
            (e = ReadReferenceAsValue(ctx, &left)) != kQelOk) {
        } else if (IsErrorOperand(&left)) {
            TakeError(result, &left);
        } else if ((e = EvalChild(walk, ctx, f, node, node->op.right, &right, kEvalKeepEmpty)) != kQelOk ||
                   (e = ReadReferenceAsValue(ctx, &right)) != kQelOk) {
        } else if (IsErrorOperand(&right)) {
            TakeError(result, &right);
        } else if (node->type == kNodeConcat) {
            CellValueFree(result);
            CellValueConcat(result, &left, &right, ctx->locale);
        } else {
            CellValueFree(result);
            EvalComparison(result, node, &left, &right);
        }
        CellValueFree(&left);
        CellValueFree(&right);
        return e;
    }
    case kNodeAdd:
    case kNodeSubtract:
    case kNodeMultiply:
    case kNodeDivide:
    case kNodePower: {
        CellValue left, right;
        CellValueInitEmpty(&left);
        CellValueInitEmpty(&right);
        bool stop = false;
        e = ArithmeticOperand(walk, ctx, f, node, node->op.left, &left, result, &stop);
        if (e == kQelOk && !stop) {
            e = ArithmeticOperand(walk, ctx, f, node, node->op.right, &right, result, &stop);
            // The left operand is read as a number first: a text that is none fails before an
            // error on the right, so "Liz"+1/0 is #VALUE!, as in the other spreadsheet programs.
            const Value* l = OperandValue(&left);
            if (e == kQelOk && stop && l && !ValueReadsAsNumber(l)) CellValueReplaceWithError(result, kErrorValue);
        }
        if (e == kQelOk && !stop) {
            CellValueFree(result);
            EvalArithmetic(result, node, &left, &right);
        }
        CellValueFree(&left);
        CellValueFree(&right);
        return e;
    }
    case kNodeFunction: return EvalFunction(walk, ctx, f, node, result, flags);
    case kNodeName:
    case kNodeExternName: {
        const Formula* sub = FormulaNodeGetNameFormula(node);
        if (!sub) {
            CellValueReplaceWithError(result, kErrorName);
            return kQelOk;
        }
        e = EvalSubFormula(walk, ctx, sub, result, flags);
        if (e == kQelOk && node->type == kNodeName) EvalEmptyToZero(result, flags);
        return e;
    }
    case kNodeConstant:
        CellValueFree(result);
        if ((e = CellValueCopy(result, &node->constant)) != kQelOk) return e;
        EvalEmptyToZero(result, flags);
        return kQelOk;
    case kNodeCellRef: return EvalCellRef(ctx, node, result, flags);
    case kNodeNegate:
    case kNodeUnaryPlus:
    case kNodePercent: return EvalUnary(walk, ctx, f, node, result);
    case kNodeEmbedded:
        e = EvalSubFormula(walk, ctx, &node->embedded.formula, result, flags);
        if (e == kQelOk) EvalEmptyToZero(result, flags);
        return e;
    case kNodeRange:
    case kNodeIntersect: return EvalRangeOperator(walk, ctx, f, node, result, flags);
    case kNodeExternRef3d:
    case kNodeDeletedArea3d:
    case kNodeDeletedArea: CellValueReplaceWithError(result, kErrorRef); return kQelOk;
    case kNodeMissingArg: return kQelOk;
    case kNodeShared: return EvalShared(walk, ctx, node, result, flags);
    default: return kQelOk;
    }
}

// Why the expression below a node cannot be computed here: kErrorName for a call of a function
// without implementation, kErrorRef for a reference into another workbook, kErrorNA for a member of
// an array formula the file's reader left to its stored results; 0 when it can.
uint32_t Uncomputable(const Formula* f, const FormulaNode* node, int depth, const ActiveFormula* active);

uint32_t SubUncomputable(const Formula* sub, int depth, const ActiveFormula* active) {
    if (!sub || (sub->flags & kFormulaIsText))
        return 0;
    int nesting = 0;
    for (const ActiveFormula* a = active; a; a = a->outer, ++nesting)
        if (a->formula == sub)
            return 0; // already being looked at further out
    if (nesting >= kMaxSubFormulaNesting)
        return 0;
    const FormulaNode* root = FormulaGetRootNode(sub);
    if (!root)
        return 0;
    ActiveFormula entry{sub, active};
    return Uncomputable(sub, root, depth + 1, &entry);
}

uint32_t ChildUncomputable(const Formula* f, const FormulaNode* node, uint32_t index, int depth,
                           const ActiveFormula* active) {
    const FormulaNode* child = Child(f, node, index);
    return child ? Uncomputable(f, child, depth + 1, active) : 0;
}

uint32_t Uncomputable(const Formula* f, const FormulaNode* node, int depth, const ActiveFormula* active) {
    if (depth >= kMaxNodeDepth)
        return 0;
    // Comparisons, arithmetic, concatenation, range and intersection: either operand.
    if (node->type <= kNodeConcat || node->type == kNodeRange || node->type == kNodeIntersect) {
        const uint32_t left = ChildUncomputable(f, node, node->op.left, depth, active);
        return left ? left : ChildUncomputable(f, node, node->op.right, depth, active);
    }
    switch (node->type) {
    case kNodeNegate:
    case kNodeUnaryPlus:
    case kNodePercent:
        return ChildUncomputable(f, node, node->operand, depth, active);
    case kNodeFunction: {
        const uint32_t number = node->call.number;
        if (number >= FunctionTableCount || !FunctionTable[number].Implementation)
            return kErrorName;
        for (int32_t i = 0; i < node->call.argCount; ++i) {
            const FormulaNode* arg = ArgumentNode(f, node, i);
            const uint32_t why = arg ? Uncomputable(f, arg, depth + 1, active) : 0;
            if (why)
                return why;
        }
        return 0;
    }
    case kNodeExternRef3d:
        return kErrorRef;
    case kNodeName:
    case kNodeExternName:
        return SubUncomputable(FormulaNodeGetNameFormula(node), depth, active);
    case kNodeEmbedded:
        return SubUncomputable(&node->embedded.formula, depth, active);
    case kNodeShared:
        if (!node->shared)
            return 0;
        if (node->shared->flags & kSharedKeepsResults)
            return kErrorNA;
        return SubUncomputable(&node->shared->body, depth, active);
    default:
        return 0;
    }
}

// The engine's own error codes are no values a sheet can show or a file can hold: each becomes
// the spreadsheet error that says the same.
uint32_t SheetErrorFor(uint32_t code) {
    switch (code) {
    case kErrorNoImplementation:
        return kErrorName;
    case kErrorMemory:
        return kErrorNum;
    case kErrorUnknownOperator:
    case kErrorDatabase:
        return kErrorValue;
    default:
        return code < 256 ? code : kErrorValue;
    }
}

// Whether memory ran out somewhere in the value: that is a failure of the recalculation, not a
// result to keep.
bool HoldsMemoryError(const Value* v) {
    if (v->type == kValueError)
        return v->error == kErrorMemory;
    if (v->type != kValueArray || !v->array.elements)
        return false;
    for (size_t i = 0; i < size_t(v->array.rows) * v->array.columns; ++i)
        if (HoldsMemoryError(&v->array.elements[i]))
            return true;
    return false;
}

void MapEngineErrors(Value* v) {
    if (v->type == kValueError) {
        v->error = SheetErrorFor(v->error);
    } else if (v->type == kValueArray && v->array.elements) {
        for (size_t i = 0; i < size_t(v->array.rows) * v->array.columns; ++i)
            MapEngineErrors(&v->array.elements[i]);
    }
}

} // namespace

QelError FormulaEvaluateNode(EvalContext* context, const Formula* formula, const FormulaNode* node,
                             CellValue* result, uint32_t flags) {
    if (!context || !formula || !node || !result) return generalErrInvalidParameter;
    EvalWalk walk;
    walk.arrayDepth = (flags & kEvalArray) ? 1 : 0;
    ActiveFormula entry{formula, nullptr};
    walk.active = &entry;
    return Eval(&walk, context, formula, node, result, flags & ~kEvalArray);
}

QelError FormulaEvaluateCell(EvalContext* context, CellHandle cell) {
    if (!context || !cell) return generalErrInvalidParameter;
    context->resultFormat = nullptr;
    CellValue* stored = &cell->value;
    if (stored->cls != kCellFormula || (stored->formula.flags & kFormulaIsText)) return kQelOk;
    const FormulaNode* root = FormulaGetRootNode(&stored->formula);
    if (!root) return kQelOk;
    // What the engine cannot compute keeps the result its file stored and takes part in the
    // recalculation as that constant; only a cell with no stored result shows why it has none.
    if (const uint32_t why = FormulaCannotCompute(&stored->formula, root)) {
        if (stored->value.type != kValueEmpty)
            return kQelOk;
        Value error{};
        error.type = kValueError;
        error.error = why;
        CellSetFormulaResult(cell, &stored->formula, &error);
        return kQelOk;
    }
    CellValue result;
    CellValueInitEmpty(&result);
    QelError e = FormulaEvaluateNode(context, &stored->formula, root, &result, 0);
    if (e != kQelOk) {
        CellValueFree(&result);
        return e;
    }
    // A one-cell reference (an INDEX result) stores what a reference to that cell would: an empty
    // cell gives 0.
    if (result.cls == kCellRange && result.range && RangeIsOneCell(context, result.range)) {
        if ((e = ReadReferenceAsValue(context, &result)) != kQelOk) {
            CellValueFree(&result);
            return e;
        }
        EvalEmptyToZero(&result, 0);
    }
    Value value{};
    if (result.cls == kCellFormula) {
        value = result.value;
        memset(&result.value, 0, sizeof result.value);
        CellValueFree(&result);
    } else if (result.cls == kCellRange) {
        CellHandle h = nullptr;
        QelError lookup = result.range ? RangeGetCell(&h, result.range, 0, 0, context) : sheetErrValue;
        if (lookup == sheetErrDeletedSheet) {
            value.type = kValueError;
            value.error = kErrorRef;
        } else if (lookup != kQelOk || !h) {
            value.type = kValueError;
            value.error = kErrorValue;
        } else {
            e = ValueCopy(&value, &h->value.value);
        }
        CellHandleRelease(&h);
        CellValueFree(&result);
        if (e != kQelOk) return e;
    } else {
        value = result.value;
    }
    if (HoldsMemoryError(&value)) {
        ValueFree(&value);
        return generalErrMemoryError;
    }
    MapEngineErrors(&value);
    CellSetFormulaResult(cell, &stored->formula, &value);
    return kQelOk;
}

namespace {

// The comparison operators order values as the spreadsheet programs do: every number before every
// text, every text before FALSE and TRUE; texts without regard to case; an empty operand as the
// other side's kind would be empty (0, the empty text or FALSE).
int CompareOperands(const CellValue* a, const CellValue* b) {
    static const Value kEmpty{};
    auto scalar = [](const CellValue* cv) -> const Value* {
        if (cv->cls == kCellRange) return &kEmpty;
        const Value* v = &cv->value;
        if (v->type == kValueArray) return v->array.elements && v->array.rows && v->array.columns ? v->array.elements : &kEmpty;
        return v;
    };
    const Value* va = scalar(a);
    const Value* vb = scalar(b);
    auto rank = [](const Value* v) {
        switch (v->type) {
        case kValueInt:
        case kValueNumber: return 1;
        case kValueText: return 2;
        case kValueBool: return 3;
        default: return 0;
        }
    };
    int ra = rank(va), rb = rank(vb);
    if (ra == 0 && rb == 0) return 0;
    if (ra == 0) ra = rb;
    if (rb == 0) rb = ra;
    if (ra != rb) return ra < rb ? -1 : 1;
    if (ra == 2) {
        const WCHAR* ta = va->type == kValueText && va->text ? va->text : u"";
        const WCHAR* tb = vb->type == kValueText && vb->text ? vb->text : u"";
        // The case-blind comparison answers with the second text's order against the first.
        const int c = WStrCompareNoCase(tb, ta);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    const double x = va->type == kValueEmpty ? 0 : ValueToDouble(va), y = vb->type == kValueEmpty ? 0 : ValueToDouble(vb);
    if (NumberEqualTo15Digits(x, y)) return 0;
    return x > y ? 1 : -1;
}

} // namespace

void EvalComparison(CellValue* result, const FormulaNode* node, const CellValue* left, const CellValue* right) {
    if (node->type > kNodeNotEqual) {
        CellValueSetError(result, kErrorUnknownOperator);
        return;
    }
    const int c = CompareOperands(left, right);
    bool v = false;
    switch (node->type) {
    case kNodeEqual: v = c == 0; break;
    case kNodeGreater: v = c > 0; break;
    case kNodeLess: v = c < 0; break;
    case kNodeGreaterEqual: v = c >= 0; break;
    case kNodeLessEqual: v = c <= 0; break;
    default: v = c != 0; break;
    }
    CellValueSetBool(result, v ? 1 : 0);
}

void EvalArithmetic(CellValue* result, const FormulaNode* node, const CellValue* left, const CellValue* right) {
    if (node->type < kNodeAdd || node->type > kNodePower) {
        CellValueSetError(result, kErrorUnknownOperator);
        return;
    }
    const Value* l = OperandValue(left);
    const Value* r = OperandValue(right);
    // A range operand reaching here has not been made an array: it is no value.
    if (!l || !r) {
        CellValueSetError(result, kErrorValue);
        return;
    }
    CellValueInitEmpty(result);
    ValueBinaryOp(result, l, r, int(node->type - kNodeAdd));
}

namespace {
void Arith(CellValue* result, uint32_t type, const CellValue* left, const CellValue* right) {
    FormulaNode node{};
    node.type = type;
    EvalArithmetic(result, &node, left, right);
}
} // namespace

void EvalAdd(CellValue* result, const CellValue* left, const CellValue* right) { Arith(result, kNodeAdd, left, right); }
void EvalSubtract(CellValue* result, const CellValue* left, const CellValue* right) {
    Arith(result, kNodeSubtract, left, right);
}
void EvalMultiply(CellValue* result, const CellValue* left, const CellValue* right) {
    Arith(result, kNodeMultiply, left, right);
}
void EvalDivide(CellValue* result, const CellValue* left, const CellValue* right) {
    Arith(result, kNodeDivide, left, right);
}
void EvalPower(CellValue* result, const CellValue* left, const CellValue* right) {
    Arith(result, kNodePower, left, right);
}

void EvalEmptyToZero(CellValue* value, uint32_t flags) {
    if (flags & kEvalKeepEmpty) return;
    if (value->cls == kCellRange || value->value.type != kValueEmpty) return;
    CellValueFree(value);
    CellValueSetInt(value, 0);
}

bool FormulaUsesMissingFunction(const Formula* formula, const FormulaNode* node) {
    return FormulaCannotCompute(formula, node) == kErrorName;
}

uint32_t FormulaCannotCompute(const Formula* formula, const FormulaNode* node) {
    if (!formula || !node)
        return 0;
    ActiveFormula entry{formula, nullptr};
    return Uncomputable(formula, node, 0, &entry);
}
