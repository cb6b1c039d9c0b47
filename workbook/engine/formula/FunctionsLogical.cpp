// The logical and information worksheet functions. A range argument of the single-value
// functions is reduced to the cell in the formula's row; AND and OR visit every cell of a range,
// sheet by sheet, row by row.
#include "workbook/engine/formula/FunctionsLogical.h"

#include "workbook/engine/Cell.h"
#include "workbook/engine/CellValue.h"
#include "workbook/engine/DocumentCalls.h"
#include "workbook/engine/formula/EvalContext.h"
#include "workbook/engine/formula/FormulaDocument.h"
#include "workbook/engine/formula/FunctionArgs.h"

namespace {

// What reading an argument as one value gave.
enum class ReadKind { Failed, NoCell, Value };

// value is null unless kind is Value. It can point into what arg holds, so ScalarArgFree must wait
// until value has been used for the last time.
struct SingleValue {
    ReadKind kind;
    uint32_t failure; // the error of a failed reduction
    const Value* value;
    ScalarArg arg;
};

// An array without elements comes back unchanged, so callers can still meet kValueArray and have
// to handle it.
const Value* FirstOfArray(const Value* v) {
    if (v->type == kValueArray && v->array.elements && v->array.rows && v->array.columns)
        return &v->array.elements[0];
    return v;
}

// Fills s for each of the three outcomes. The caller must call ScalarArgFree on s->arg afterwards
// in every case, also after Failed; the local failure value is released here once its error code
// has been copied.
void ReadSingle(SingleValue* s, const CellValue* source, const EvalContext* context) {
    CellValue failure;
    CellValueInitEmpty(&failure);
    s->value = nullptr;
    s->failure = 0;
    if (ScalarArgRead(&s->arg, source, context, &failure) != kQelOk) {
        s->kind = ReadKind::Failed;
        // A reduction that failed without leaving an error value is reported as kErrorValue.
        s->failure = failure.value.type == kValueError ? failure.value.error : kErrorValue;
        CellValueFree(&failure);
        return;
    }
    if (s->arg.noCell) {
        s->kind = ReadKind::NoCell;
        return;
    }
    s->kind = ReadKind::Value;
    s->value = FirstOfArray(&s->arg.value->value);
}

// The IS functions: the answer on a failed reduction, on a missing cell, and the value test.
CellValue* IsFunction(CellValue* result, EvalContext* context, CellValue* args, bool (*test)(const Value*),
                      int onFailure, bool onNoCell) {
    SingleValue s;
    ReadSingle(&s, &args[0], context);
    bool answer = false;
    if (s.kind == ReadKind::NoCell) {
        answer = onNoCell;
    } else if (s.kind == ReadKind::Failed) {
        // A negative onFailure lets the test judge the failure's own error, wrapped in a temporary
        // Value: a reduction that failed with kErrorNA makes ISNA true and ISERR false. Zero or a
        // positive number is the fixed answer instead.
        if (onFailure < 0) {
            Value failed{};
            failed.type = kValueError;
            failed.error = s.failure;
            answer = test(&failed);
        } else {
            answer = onFailure != 0;
        }
    } else {
        answer = test(s.value);
    }
    // Comes after the test because s.value may refer to what s.arg holds.
    ScalarArgFree(&s.arg);
    CellValueSetBool(result, answer);
    return result;
}

// Walks AND or OR over the arguments. decisive: the value (0 for AND, nonzero for OR) that ends
// the walk with its own answer.
class LogicalFold {
public:
    LogicalFold(CellValue* result, bool isAnd) : result_(result), isAnd_(isAnd) {}

    // false when the walk has ended (result set).
    bool Visit(const Value* v) {
        v = FirstOfArray(v);
        // The first error or decisive value met ends the walk, so order matters: AND(FALSE, #N/A)
        // is FALSE, while AND(#N/A, FALSE) is #N/A. Blanks and text neither decide nor count.
        switch (v->type) {
        case kValueEmpty:
        case kValueText:
            return true;
        case kValueError:
            CellValueSetError(result_, v->error);
            return false;
        case kValueInt:
        case kValueNumber:
        case kValueBool: {
            bool zero = ValueToDouble(v) == 0;
            if (isAnd_ && zero) {
                CellValueSetBool(result_, 0);
                return false;
            }
            if (!isAnd_ && !zero) {
                CellValueSetBool(result_, 1);
                return false;
            }
            // Only numbers and logical values that left the question open are counted; Finish uses
            // this to tell a real answer from a walk that met nothing usable.
            ++counted_;
            return true;
        }
        default:
            return true;
        }
    }

    bool VisitRange(const RangeRef* range, const EvalContext* context) {
        const void* deleted = kSheetDeleted;
        // A reference into a deleted sheet gives kErrorRef before its sheet pointers are used as
        // sheets.
        if (range->first.sheet == deleted || range->last.sheet == deleted) {
            CellValueSetError(result_, kErrorRef);
            return false;
        }
        // A null first sheet means the sheet of the formula, and a null last sheet means the same
        // sheet as the first, so a plain reference covers one sheet.
        auto* own = static_cast<Sheet*>(context ? context->sheet : nullptr);
        Sheet* first = range->first.sheet ? static_cast<Sheet*>(range->first.sheet) : own;
        Sheet* last = range->last.sheet ? static_cast<Sheet*>(range->last.sheet) : first;
        if (!first) {
            CellValueSetError(result_, kErrorValue);
            return false;
        }
        int32_t firstRow, lastRow, firstColumn, lastColumn;
        // The formula's own column and row are passed along to work out the bounds; without a
        // context both count as 0.
        AreaRefGetBounds(range, context ? context->column : 0, context ? context->row : 0, &firstRow,
                         &lastRow, &firstColumn, &lastColumn);
        Document* document = SheetGetDocument(first);
        int32_t firstIndex = SheetGetIndex(first), lastIndex = SheetGetIndex(last);
        // If the sheets have no usable order in a document, the loop is set to run once, with
        // document null so that it takes first itself.
        if (!document || firstIndex < 0 || lastIndex < firstIndex) {
            firstIndex = lastIndex = 0;
            document = nullptr;
        }
        for (int32_t s = firstIndex; s <= lastIndex; ++s) {
            Sheet* sheet = document ? DocumentGetSheet(document, uint32_t(s)) : first;
            if (!sheet)
                continue;
            for (int32_t row = firstRow; row <= lastRow; ++row) {
                for (int32_t column = firstColumn; column <= lastColumn; ++column) {
                    CellHandle cell = nullptr;
                    if (SheetGetCellRecord(sheet, uint32_t(column), uint32_t(row), &cell) != kQelOk) {
                        CellHandleRelease(&cell);
                        CellValueSetError(result_, kErrorMemory);
                        return false;
                    }
                    // A position without a cell record is skipped and does not count, like a
                    // blank.
                    if (!cell)
                        continue;
                    bool go = true;
                    const CellValue* cv = &cell->value;
                    // A formula not yet computed has no value to count; AND cannot be sure of it.
                    if (cv->cls == kCellFormula && cv->value.type == kValueEmpty) {
                        // OR has no such case: it passes over the cell uncounted and goes on.
                        if (isAnd_) {
                            CellValueSetBool(result_, 0);
                            go = false;
                        }
                    } else {
                        go = Visit(&cv->value);
                    }
                    // Must follow Visit, since cv points into the cell, and must come before the
                    // early return so that the handle is released on that path too.
                    CellHandleRelease(&cell);
                    if (!go)
                        return false;
                }
            }
        }
        return true;
    }

    // The element count is formed in size_t, and an array with null elements visits nothing and
    // lets the walk go on.
    bool VisitArray(const Value* v) {
        size_t n = size_t(v->array.rows) * v->array.columns;
        for (size_t i = 0; v->array.elements && i < n; ++i)
            if (!Visit(&v->array.elements[i]))
                return false;
        return true;
    }

    // Reached only when no value ended the walk, so AND saw no zero and OR saw nothing else: the
    // answers are TRUE and FALSE. If nothing was counted, as with only blanks and text, the result
    // is kErrorValue.
    CellValue* Finish() {
        if (counted_ == 0)
            CellValueSetError(result_, kErrorValue);
        else
            CellValueSetBool(result_, isAnd_ ? 1 : 0);
        return result_;
    }

private:
    CellValue* result_;
    bool isAnd_;
    uint32_t counted_ = 0;
};

CellValue* AndOr(CellValue* result, EvalContext* context, CellValue* args, int32_t count, bool isAnd) {
    if (count <= 0) {
        CellValueSetError(result, kErrorValue);
        return result;
    }
    LogicalFold fold(result, isAnd);
    for (int32_t i = 0; i < count; ++i) {
        const CellValue* arg = &args[i];
        bool go;
        // A range and an array constant are walked in full, whereas an array in any other argument
        // counts with its first element only, through Visit. A null range adds nothing.
        if (arg->cls == kCellRange)
            go = arg->range ? fold.VisitRange(arg->range, context) : true;
        else if (arg->cls == kCellConstant && arg->value.type == kValueArray)
            go = fold.VisitArray(&arg->value);
        else
            go = fold.Visit(&arg->value);
        // The fold has already written the result, so later arguments are not looked at.
        if (!go)
            return result;
    }
    return fold.Finish();
}

bool TestNa(const Value* v) {
    return v->type == kValueError && v->error == kErrorNA;
}
bool TestError(const Value* v) {
    return v->type == kValueError;
}
// Splits the errors with TestNa: each error value passes exactly one of the two.
bool TestErr(const Value* v) {
    return v->type == kValueError && v->error != kErrorNA;
}
bool TestText(const Value* v) {
    return v->type == kValueText;
}
// Logical values do not pass, although AND, OR and NOT use them as numbers.
bool TestNumber(const Value* v) {
    return v->type == kValueInt || v->type == kValueNumber;
}
bool TestBlank(const Value* v) {
    return v->type == kValueEmpty;
}
// Everything but text passes, including blanks and errors.
bool TestNonText(const Value* v) {
    return v->type != kValueText;
}
bool TestLogical(const Value* v) {
    return v->type == kValueBool;
}

} // namespace

CellValue* BuiltinIf(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    SingleValue s;
    ReadSingle(&s, &args[0], context);
    if (s.kind == ReadKind::Failed) {
        ScalarArgFree(&s.arg);
        CellValueSetError(result, s.failure);
        return result;
    }
    static const Value kEmpty{};
    double condition = 0;
    // A missing cell is coerced as a value-initialised Value, because s.value is null in that
    // case.
    QelError e = ValueCoerceToNumber(s.kind == ReadKind::NoCell ? &kEmpty : s.value, result, &condition,
                                     kConvPassError | kConvTextIsValueError);
    // The condition is a plain double by now, so the argument can be freed before either way out.
    ScalarArgFree(&s.arg);
    if (e != kQelOk)
        return result;
    // IF with two arguments and a false condition answers FALSE; this also keeps args[2] from
    // being read when it does not exist.
    if (condition == 0 && count < 3) {
        CellValueSetBool(result, 0);
        return result;
    }
    const CellValue* branch = condition != 0 ? &args[1] : &args[2];
    // IF may give a range itself; any other branch gives a constant of its value.
    QelError copied = kQelOk;
    if (branch->cls == kCellRange) {
        copied = CellValueCopy(result, branch);
    } else {
        // An array from a formula is cut to its first element, while a constant array is copied
        // whole.
        const Value* v = &branch->value;
        if (branch->cls == kCellFormula)
            v = FirstOfArray(v);
        CellValueInitEmpty(result);
        // A blank branch is shown as the number 0.
        if (v->type == kValueEmpty)
            CellValueSetInt(result, 0);
        else
            copied = ValueCopy(&result->value, v);
    }
    if (copied != kQelOk)
        CellValueSetError(result, kErrorMemory);
    return result;
}

CellValue* BuiltinAnd(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    return AndOr(result, context, args, count, true);
}

CellValue* BuiltinOr(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    return AndOr(result, context, args, count, false);
}

CellValue* BuiltinNot(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    SingleValue s;
    ReadSingle(&s, &args[0], context);
    // The kinds are tested first because s.value is null for Failed and NoCell. A missing cell
    // counts as false and gives TRUE, and text is refused outright with kErrorValue.
    if (s.kind == ReadKind::Failed)
        CellValueSetError(result, s.failure);
    else if (s.kind == ReadKind::NoCell)
        CellValueSetBool(result, 1);
    else if (s.value->type == kValueError)
        CellValueSetError(result, s.value->error);
    else if (s.value->type == kValueText || s.value->type == kValueArray)
        CellValueSetError(result, kErrorValue);
    else
        CellValueSetBool(result, ValueToDouble(s.value) == 0);
    ScalarArgFree(&s.arg);
    return result;
}

CellValue* BuiltinTrue(CellValue* result, EvalContext*, CellValue*, int32_t) {
    CellValueSetBool(result, 1);
    return result;
}

CellValue* BuiltinFalse(CellValue* result, EvalContext*, CellValue*, int32_t) {
    CellValueSetBool(result, 0);
    return result;
}

CellValue* BuiltinNa(CellValue* result, EvalContext*, CellValue*, int32_t) {
    CellValueSetError(result, kErrorNA);
    return result;
}

// The -1 passes the error of a failed reduction to TestNa, so only kErrorNA gives TRUE.
CellValue* BuiltinIsNa(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    return IsFunction(result, context, args, TestNa, -1, false);
}
// Whatever error made the reduction fail, the answer is TRUE, so the code need not be examined.
CellValue* BuiltinIsError(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    return IsFunction(result, context, args, TestError, 1, false);
}
CellValue* BuiltinIsErr(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    return IsFunction(result, context, args, TestErr, -1, false);
}
CellValue* BuiltinIsText(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    return IsFunction(result, context, args, TestText, 0, false);
}
CellValue* BuiltinIsNumber(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    return IsFunction(result, context, args, TestNumber, 0, false);
}
// A missing cell counts as blank, but a reduction that failed does not.
CellValue* BuiltinIsBlank(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    return IsFunction(result, context, args, TestBlank, 0, true);
}
// Neither a failed reduction nor a missing cell is text, so both give TRUE, the reverse of ISTEXT.
CellValue* BuiltinIsNonText(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    return IsFunction(result, context, args, TestNonText, 1, true);
}
CellValue* BuiltinIsLogical(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    return IsFunction(result, context, args, TestLogical, 0, false);
}

CellValue* BuiltinN(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    SingleValue s;
    ReadSingle(&s, &args[0], context);
    // A failed reduction gives 0 here instead of its error, whereas an error value that was read
    // is passed on below. This path also leaves resultFormat as it was.
    if (s.kind != ReadKind::Value) {
        CellValueSetInt(result, 0);
    } else {
        const Value* v = s.value;
        if (v->type == kValueNumber)
            CellValueSetNumber(result, v->number);
        else if (v->type == kValueInt)
            CellValueSetInt(result, v->integer);
        else if (v->type == kValueError)
            CellValueSetError(result, v->error);
        else
            CellValueSetInt(result, v->type == kValueBool && v->boolean ? 1 : 0);
        // The cell shows N's number as a number, not in its argument's date format.
        if (context)
            context->resultFormat = nullptr;
    }
    ScalarArgFree(&s.arg);
    return result;
}

CellValue* BuiltinErrorType(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    SingleValue s;
    ReadSingle(&s, &args[0], context);
    // CellValueErrorType takes a whole CellValue, so the bare error code is wrapped in probe
    // first. An argument that holds no error gives kErrorNA.
    CellValue probe;
    CellValueInitEmpty(&probe);
    if (s.kind == ReadKind::Failed) {
        CellValueSetError(&probe, s.failure);
        CellValueErrorType(result, &probe);
    } else if (s.kind == ReadKind::Value && s.value->type == kValueError) {
        CellValueSetError(&probe, s.value->error);
        CellValueErrorType(result, &probe);
    } else {
        CellValueSetError(result, kErrorNA);
    }
    ScalarArgFree(&s.arg);
    return result;
}
