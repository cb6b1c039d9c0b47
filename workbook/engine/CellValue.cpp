// Values and cell values: construction, copies, conversions, texts, comparison and operators.
#include "workbook/engine/CellValue.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/NumberRounding.h"
#include "workbook/base/SheetAppServices.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/formula/EvalContext.h"

namespace {

// The order matters: a code's position here plus one is its error type number, and the position is
// also the index handed to EngineLocaleErrorName. Reordering would change both.
const uint32_t kErrorCodes[7] = {kErrorNull, kErrorDiv0, kErrorValue, kErrorRef, kErrorName, kErrorNum, kErrorNA};

int ErrorIndex(uint32_t code) {
    for (int i = 0; i < 7; ++i)
        if (kErrorCodes[i] == code) return i;
    return -1;
}

// Stores the error value for the cell and returns the engine error in one step. The target is
// overwritten without being freed, so it must own nothing; null means the caller does not want the
// value.
QelError Fail(CellValue* error, uint32_t code, QelError e) {
    if (error) CellValueSetError(error, code);
    return e;
}

QelError ValueError(CellValue* error) { return Fail(error, kErrorValue, sheetErrValue); }

// The top-left element stands for a whole array wherever a scalar is needed. Null covers both a
// value that is not an array and an array without elements.
const Value* FirstElement(const Value* v) {
    if (v->type == kValueArray && v->array.rows && v->array.columns && v->array.elements)
        return &v->array.elements[0];
    return nullptr;
}

// "%d" or "%.15g" of a number as a new text; null when out of memory.
WCHAR* NumberText(const Value* v, WCHAR decimal) {
    char buf[40];
    if (v->type == kValueInt)
        snprintf(buf, sizeof buf, "%d", v->integer);
    else
        snprintf(buf, sizeof buf, "%.15g", v->number);
    // Both formats stay far below 40 characters, so the fixed buffers suffice. A decimal of 0
    // keeps the point as printed.
    WCHAR wide[40];
    size_t i = 0;
    for (; buf[i]; ++i) wide[i] = buf[i] == '.' && decimal ? decimal : WCHAR(static_cast<unsigned char>(buf[i]));
    wide[i] = 0;
    return WStrDup(wide);
}

// The text form of a scalar that needs no allocation (text, empty, error, boolean), or null.
const WCHAR* PlainText(const Value* v, const EngineLocale* locale) {
    // The returned pointer is not the caller's to free: it is a literal, a locale name or the
    // value's own text. Numbers and arrays give null.
    switch (v->type) {
    case kValueEmpty: return u"";
    case kValueText: return v->text ? v->text : u"";
    case kValueError: return ErrorCodeName(v->error, locale);
    case kValueBool: return BoolName(v->boolean ? 0 : 1, locale);
    default: return nullptr;
    }
}

bool IsNumeric(const Value* v) { return v->type == kValueInt || v->type == kValueNumber; }

// The shared core of the number and integer conversions. The flags decide per type whether a value
// converts, counts as zero or fails, and a failure also fills error when it is given. A type
// outside the switch succeeds and leaves out untouched, so callers should set it beforehand.
QelError CoerceNumber(const Value* v, CellValue* error, double* out, uint32_t flags, bool toInt) {
    switch (v->type) {
    case kValueEmpty:
        if (flags & kConvEmptyIsValueError) return ValueError(error);
        *out = 0;
        return kQelOk;
    case kValueInt: *out = v->integer; return kQelOk;
    case kValueNumber: *out = v->number; return kQelOk;
    case kValueText: {
        // This flag is tested first and so wins over kConvTextIsValueError when both are set.
        if (flags & kConvTextIsZero) {
            *out = 0;
            return kQelOk;
        }
        double d;
        if ((flags & kConvTextIsValueError) || !WStrParseNumber(&d, v->text)) return ValueError(error);
        // A numeric text is rounded down before the integer truncation: "-2.5" gives -3.
        *out = toInt ? std::floor(d) : d;
        return kQelOk;
    }
    case kValueError:
        // Passing the error on takes precedence over the zero flag. With neither flag, the error
        // becomes its type number, for example 2 for kErrorDiv0.
        if (flags & kConvPassError) return Fail(error, v->error, sheetErrErrorOperand);
        *out = (flags & kConvErrorIsZero) ? 0 : ErrorCodeToType(v->error);
        return kQelOk;
    case kValueBool:
        if (flags & kConvBoolIsValueError) return ValueError(error);
        *out = v->boolean ? 1 : 0;
        return kQelOk;
    case kValueArray: {
        const Value* first = FirstElement(v);
        if ((flags & kConvArrayIsValueError) || !first) return ValueError(error);
        // The element is converted under the same flags, so an array whose first element is text
        // follows the text rules.
        return CoerceNumber(first, error, out, flags, toInt);
    }
    default: return kQelOk;
    }
}

// The truncated integer of d, refused when it does not fit in 32 bits.
bool DoubleToInt32(double d, int32_t* out) {
    // NaN would pass both range comparisons below, and converting it to an integer is undefined,
    // so it is refused first.
    if (!std::isfinite(d)) return false;
    // Truncating before the range check lets 2147483647.9 pass as 2147483647, while 2147483648 is
    // refused.
    double t = BuiltinTruncateNumber(d);
    if (t < -2147483648.0 || t > 2147483647.0) return false;
    *out = int32_t(t);
    return true;
}

} // namespace

// All zero bytes mean an empty constant. The setters start here without freeing, so they must be
// given a cell that owns nothing; use CellValueReplaceWithError or CellValueFree for one that may.
void CellValueInitEmpty(CellValue* cv) { memset(cv, 0, sizeof *cv); }

void CellValueSetBool(CellValue* cv, int flag) {
    CellValueInitEmpty(cv);
    cv->value.type = kValueBool;
    cv->value.boolean = flag ? 1 : 0;
}

void CellValueSetInt(CellValue* cv, int32_t value) {
    CellValueInitEmpty(cv);
    cv->value.type = kValueInt;
    cv->value.integer = value;
}

void CellValueSetNumber(CellValue* cv, double value) {
    CellValueInitEmpty(cv);
    cv->value.type = kValueNumber;
    cv->value.number = value;
}

// Takes over the text: borrowed stays 0, so ValueFree will later release it with EngineFree. It
// must therefore be a pool string.
void CellValueSetString(CellValue* cv, WCHAR* text) {
    CellValueInitEmpty(cv);
    cv->value.type = kValueText;
    cv->value.text = text;
}

void CellValueSetSharedString(CellValue* cv, const WCHAR* text) {
    CellValueInitEmpty(cv);
    cv->value.type = kValueText;
    // Marks the text as someone else's, so ValueFree drops the pointer without releasing it. The
    // text must outlive this cell; copies made by ValueCopy get their own.
    cv->value.borrowed = 1;
    cv->value.text = const_cast<WCHAR*>(text);
}

void CellValueSetError(CellValue* cv, uint32_t code) {
    CellValueInitEmpty(cv);
    cv->value.type = kValueError;
    cv->value.error = code;
}

// Releases what the cell owned before overwriting it, which CellValueSetError alone does not do.
void CellValueReplaceWithError(CellValue* cv, uint32_t code) {
    CellValueFree(cv);
    CellValueSetError(cv, code);
}

void CellValueSetFormula(CellValue* cv, const Formula* formula, const Value* result) {
    CellValueInitEmpty(cv);
    cv->cls = kCellFormula;
    // The formula and the result are copied member by member, so whatever they point to now
    // belongs to the cell. The caller must not free the originals afterwards.
    cv->formula = *formula;
    if (result) cv->value = *result;
}

QelError CellValueSetFormulaText(CellValue* cv, const Value* result, const WCHAR* text, uint16_t flags) {
    CellValueInitEmpty(cv);
    Formula f;
    // If this fails, the cell is left empty and the result still belongs to the caller. On success
    // both move into the cell.
    QelError e = FormulaSetText(&f, text, flags);
    if (e) return e;
    CellValueSetFormula(cv, &f, result);
    return kQelOk;
}

QelError CellValueSetReference(CellValue* cv, const RangeRef* range) {
    CellValueInitEmpty(cv);
    // The cell keeps its own copy of the range, so the caller's may be temporary. The class is set
    // after the allocation, which leaves a failed call with an empty cell.
    auto* copy = static_cast<RangeRef*>(EngineAlloc(sizeof(RangeRef)));
    if (!copy) return generalErrMemoryError;
    *copy = *range;
    cv->cls = kCellRange;
    cv->range = copy;
    return kQelOk;
}

QelError CellValueSetArray(CellValue* cv, uint32_t rows, uint32_t columns) {
    CellValueInitEmpty(cv);
    size_t count, bytes;
    // Both products are checked, so an oversized array fails as out of memory instead of wrapping
    // to a small allocation.
    if (!EngineSizeMul(rows, columns, &count) || !EngineSizeMul(count, sizeof(Value), &bytes))
        return generalErrMemoryError;
    // An array without elements still gets a one-byte block, so a null pointer here can only mean
    // that the allocation failed.
    auto* elements = static_cast<Value*>(EngineAlloc(bytes ? bytes : 1));
    if (!elements) return generalErrMemoryError;
    // Zeroed elements are empty values, so the array can be freed correctly at any moment while it
    // is being filled.
    memset(elements, 0, bytes);
    cv->value.type = kValueArray;
    cv->value.array.rows = rows;
    cv->value.array.columns = columns;
    cv->value.array.elements = elements;
    return kQelOk;
}

// A target that is not a constant array, or a position outside it, is ignored and reported as
// success. The slot is overwritten without being freed, so it should still be as CellValueSetArray
// left it.
QelError CellValueSetArrayElement(CellValue* cv, uint32_t row, uint32_t column, const CellValue* source) {
    if (cv->cls != kCellConstant || cv->value.type != kValueArray) return kQelOk;
    if (row >= cv->value.array.rows || column >= cv->value.array.columns) return kQelOk;
    Value* slot = &cv->value.array.elements[size_t(row) * cv->value.array.columns + column];
    const Value* src = nullptr;
    // A range reference has no value to store, so the element becomes empty and the call succeeds.
    if (CellValueGetResult(source, &src) != kQelOk) {
        memset(slot, 0, sizeof *slot);
        return kQelOk;
    }
    QelError e = ValueCopy(slot, src);
    // A failed copy may leave a half-described array in the slot; zeroing turns it back into an
    // empty element.
    if (e) memset(slot, 0, sizeof *slot);
    return e;
}

// Frees text and, recursively, array elements, then clears the pointers so that a second call does
// nothing. The type is kept, so a caller that goes on using the value must set it anew.
void ValueFree(Value* v) {
    if (v->type == kValueText) {
        if (v->text && !v->borrowed) EngineFree(v->text);
        v->text = nullptr;
        v->borrowed = 0;
    } else if (v->type == kValueArray) {
        if (v->array.elements) {
            size_t n = size_t(v->array.rows) * v->array.columns;
            for (size_t i = 0; i < n; ++i) ValueFree(&v->array.elements[i]);
            EngineFree(v->array.elements);
        }
        v->array.elements = nullptr;
    }
}

// A formula cell owns two things, the formula and its last result, and both go. The class is left
// as it was.
void CellValueFree(CellValue* cv) {
    switch (cv->cls) {
    case kCellConstant: ValueFree(&cv->value); break;
    case kCellFormula:
        FormulaFree(&cv->formula, 1);
        ValueFree(&cv->value);
        break;
    case kCellRange:
        if (cv->range) EngineFree(cv->range);
        cv->range = nullptr;
        break;
    }
}

QelError ValueCopy(Value* target, const Value* source) {
    *target = *source;
    // Must come after the struct copy, which would otherwise carry the source's flag along and
    // leave the new text unreleased.
    target->borrowed = 0; // a copy owns its text
    if (source->type == kValueText) {
        if (source->text && !(target->text = WStrDup(source->text))) {
            // The target still holds the source's pointer or null at this point. Making it empty
            // keeps a later ValueFree from touching text that it does not own.
            target->type = kValueEmpty;
            return generalErrMemoryError;
        }
    } else if (source->type == kValueArray && source->array.elements) {
        size_t n = size_t(source->array.rows) * source->array.columns;
        auto* elements = static_cast<Value*>(EngineAlloc(n ? n * sizeof(Value) : 1));
        if (!elements) {
            // The struct copy left the source's element pointer here; without clearing it, freeing
            // the target would free the source's elements.
            target->array.elements = nullptr;
            return generalErrMemoryError;
        }
        for (size_t i = 0; i < n; ++i) {
            QelError e = ValueCopy(&elements[i], &source->array.elements[i]);
            if (e) {
                // Only the elements before i are complete. The failed one has already released its
                // own partial work, so it is left out.
                for (size_t k = 0; k < i; ++k) ValueFree(&elements[k]);
                EngineFree(elements);
                target->array.elements = nullptr;
                return e;
            }
        }
        target->array.elements = elements;
    }
    return kQelOk;
}

// Makes an independent copy that owns its text, elements, formula and range. If any step fails the
// target is an empty cell, so it needs no freeing.
QelError CellValueCopy(CellValue* target, const CellValue* source) {
    CellValueInitEmpty(target);
    switch (source->cls) {
    case kCellConstant: {
        QelError e = ValueCopy(&target->value, &source->value);
        if (e) CellValueInitEmpty(target);
        return e;
    }
    case kCellFormula: {
        QelError e = FormulaCopy(&target->formula, &source->formula);
        if (e) {
            CellValueInitEmpty(target);
            return e;
        }
        e = ValueCopy(&target->value, &source->value);
        if (e) {
            // The formula was already copied when the result failed, so it has to be released
            // before the cell is reset.
            FormulaFree(&target->formula, 1);
            CellValueInitEmpty(target);
            return e;
        }
        // The class is set last, once both parts exist.
        target->cls = kCellFormula;
        return kQelOk;
    }
    case kCellRange: return CellValueSetReference(target, source->range);
    }
    return generalErrNotImplemented;
}

// Lends a pointer into the cell, valid as long as the cell is neither changed nor freed. For a
// range reference out is not written, so callers check the return code or start with null.
QelError CellValueGetResult(const CellValue* cv, const Value** out) {
    if (cv->cls == kCellRange) return generalErrUnknownError;
    *out = &cv->value;
    return kQelOk;
}

// The lenient conversion: it never fails, and text, errors, arrays and empty values count as 0.
// Numeric text is not parsed; ValueCoerceToNumber does that.
double ValueToDouble(const Value* v) {
    switch (v->type) {
    case kValueInt: return v->integer;
    case kValueNumber: return v->number;
    case kValueBool: return v->boolean ? 1 : 0;
    default: return 0;
    }
}

int32_t ValueToInt(const Value* v) {
    switch (v->type) {
    case kValueInt: return v->integer;
    case kValueNumber: {
        if (std::isnan(v->number)) return 0;
        double t = BuiltinTruncateNumber(v->number);
        // Out-of-range numbers are clamped to the nearest 32-bit limit here, whereas
        // ValueCoerceToInt refuses them. NaN is caught above, since it would slip past both
        // comparisons.
        if (t <= -2147483648.0) return INT32_MIN;
        if (t >= 2147483647.0) return INT32_MAX;
        return int32_t(t);
    }
    case kValueBool: return v->boolean ? 1 : 0;
    default: return 0;
    }
}

double CellValueToDouble(const CellValue* cv) { return cv->cls == kCellRange ? 0 : ValueToDouble(&cv->value); }
int32_t CellValueToInt(const CellValue* cv) { return cv->cls == kCellRange ? 0 : ValueToInt(&cv->value); }

QelError ValueCoerceToNumber(const Value* v, CellValue* error, double* out, uint32_t flags) {
    return CoerceNumber(v, error, out, flags, false);
}

QelError ValueCoerceToInt(const Value* v, CellValue* error, int32_t* out, uint32_t flags) {
    double d = 0;
    // CoerceNumber leaves d alone for types beyond kValueArray. Remembering this keeps the
    // caller's out untouched too, instead of overwriting it with 0.
    bool touched = v->type <= kValueArray;
    // The last argument asks for numeric text to be rounded down, so the text "-2.5" gives -3
    // while the number -2.5 is truncated to -2.
    QelError e = CoerceNumber(v, error, &d, flags, true);
    if (e || !touched) return e;
    // A number that no 32-bit integer can hold is refused rather than wrapped.
    if (!DoubleToInt32(d, out)) return ValueError(error);
    return kQelOk;
}

QelError ValueToTextFlags(const Value* v, CellValue* error, WCHAR** out, uint32_t flags,
                          const EngineLocale* locale) {
    *out = nullptr;
    switch (v->type) {
    case kValueInt:
    case kValueNumber:
        *out = (flags & kConvNumberIsEmptyText) ? WStrDup(u"") : NumberText(v, 0);
        break;
    case kValueError:
        if (flags & kConvPassError) return Fail(error, v->error, sheetErrErrorOperand);
        *out = WStrDup(ErrorCodeName(v->error, locale));
        break;
    case kValueBool:
        *out = WStrDup((flags & kConvBoolIsEmptyText) ? u"" : BoolName(v->boolean ? 0 : 1, locale));
        break;
    case kValueArray: {
        const Value* first = FirstElement(v);
        // The recursion below passes the same flags and writes to the same out, which is still
        // null if this line refuses the array.
        if ((flags & kConvArrayIsValueError) || !first) return ValueError(error);
        return ValueToTextFlags(first, error, out, flags, locale);
    }
    case kValueEmpty:
    case kValueText: *out = WStrDup(PlainText(v, locale)); break;
    default: return kQelOk;
    }
    // Running out of memory is the engine's memory error, never an empty or missing text.
    if (!*out) return Fail(error, kErrorMemory, generalErrMemoryError);
    return kQelOk;
}

namespace {

// The operand's value; a range reference is reduced to one cell, which needs the cell store and
// the sheet of the context: without them it gives #VALUE!.
QelError OperandValue(const CellValue* cv, CellValue* error, uint32_t flags, const Value** out) {
    if (cv->cls == kCellRange) {
        (void)flags;
        return ValueError(error);
    }
    *out = &cv->value;
    return kQelOk;
}

} // namespace

QelError CellValueCoerceToNumber(const CellValue* cv, CellValue* error, double* out, const EvalContext*,
                                 uint32_t flags) {
    const Value* v = nullptr;
    QelError e = OperandValue(cv, error, flags, &v);
    // A range reference stops at OperandValue with #VALUE!; any other class, including a formula's
    // stored result, is converted by the value function.
    return e ? e : ValueCoerceToNumber(v, error, out, flags);
}

QelError CellValueCoerceToInt(const CellValue* cv, CellValue* error, int32_t* out, const EvalContext*,
                              uint32_t flags) {
    const Value* v = nullptr;
    QelError e = OperandValue(cv, error, flags, &v);
    return e ? e : ValueCoerceToInt(v, error, out, flags);
}

QelError CellValueCoerceToText(const CellValue* cv, CellValue* error, WCHAR** out, const EvalContext* context,
                               uint32_t flags) {
    *out = nullptr;
    const Value* v = nullptr;
    QelError e = OperandValue(cv, error, flags, &v);
    if (e) return e;
    // Without a context there is no locale, and the names of errors and booleans are then looked
    // up with a null one.
    return ValueToTextFlags(v, error, out, flags, context ? context->locale : nullptr);
}

// Returns a new pool string that the caller frees, or null when out of memory or for an unknown
// type. Unlike ValueToTextFlags, it writes numbers with the locale's decimal separator.
WCHAR* ValueToText(const Value* v, const EngineLocale* locale) {
    switch (v->type) {
    case kValueInt: return NumberText(v, 0);
    case kValueNumber: {
        WCHAR decimal = locale ? EngineLocaleDecimalSeparator(locale) : 0;
        // 0 tells NumberText to leave the point alone, so a locale that uses "." needs no
        // replacement.
        return NumberText(v, decimal && decimal != u'.' ? decimal : 0);
    }
    case kValueArray: {
        const Value* first = FirstElement(v);
        return first ? ValueToText(first, locale) : WStrDup(u"");
    }
    default: {
        const WCHAR* plain = PlainText(v, locale);
        return plain ? WStrDup(plain) : nullptr;
    }
    }
}

WCHAR* CellValueToText(const CellValue* cv, const EngineLocale* locale) {
    return cv->cls == kCellRange ? WStrDup(u"") : ValueToText(&cv->value, locale);
}

bool WStrParseNumber(double* out, const WCHAR* text) {
    if (!text || !*text) return false;
    const WCHAR* end = nullptr;
    double d = 0;
    // The whole text must be a number: for "12abc" the parser stops at "a", *end is not the
    // terminator and the text is refused. On failure out keeps its old value.
    if (WStrToDouble(text, &end, &d, false) != kQelOk || !end || *end) return false;
    *out = d;
    return true;
}

namespace {
// Counts the rows or columns between two ends, both included, in either order. With a = 2
// relative, b = 10 absolute and base 5, x becomes 7 and the extent is 10 - 7 + 1 = 4.
uint32_t RangeExtent(int32_t a, bool aRelative, int32_t b, bool bRelative, int32_t base) {
    // 64 bits keep the added base and the difference from overflowing.
    int64_t x = a, y = b;
    // When both ends are relative the base would shift them equally and cancel out, so it is added
    // only when exactly one of them is.
    if (aRelative != bRelative) {
        if (aRelative) x += base;
        else y += base;
    }
    int64_t d = x > y ? x - y : y - x;
    return uint32_t(d + 1);
}
} // namespace

uint32_t CellValueRowCount(const CellValue* cv, int32_t baseRow, int32_t) {
    if (cv->cls == kCellRange && cv->range)
        return RangeExtent(cv->range->first.row, cv->range->first.rowRelative, cv->range->last.row,
                           cv->range->last.rowRelative, baseRow);
    // Array dimensions are taken from constants. A formula cell counts as one row even if its
    // result is an array, and CellValueColumnCount follows the same rule.
    if (cv->cls == kCellConstant && cv->value.type == kValueArray) return cv->value.array.rows;
    return 1;
}

uint32_t CellValueColumnCount(const CellValue* cv, int32_t, int32_t baseColumn) {
    if (cv->cls == kCellRange && cv->range)
        return RangeExtent(cv->range->first.column, cv->range->first.columnRelative, cv->range->last.column,
                           cv->range->last.columnRelative, baseColumn);
    if (cv->cls == kCellConstant && cv->value.type == kValueArray) return cv->value.array.columns;
    return 1;
}

// ErrorIndex gives -1 for an unlisted code, so the type is 0 for those and 1 to 7 for the listed
// ones, in table order.
int ErrorCodeToType(uint32_t code) { return ErrorIndex(code) + 1; }

const WCHAR* ErrorCodeName(uint32_t code, const EngineLocale* locale) {
    int i = ErrorIndex(code);
    // The index is checked first because the locale's lookup must not be given -1. Codes outside
    // the table, such as kErrorMemory, share the one fixed name.
    return i < 0 ? u"#ERR!" : EngineLocaleErrorName(locale, i);
}

// Looks for an error name at the start of the text, ignoring case, and returns how many characters
// it took, so a formula reader can skip them. 0 means no match, and code is then not written.
uint32_t ErrorNameParse(const WCHAR* text, uint32_t length, const EngineLocale* locale, uint32_t* code) {
    if (!text) return 0;
    for (uint32_t c : kErrorCodes) {
        const WCHAR* name = ErrorCodeName(c, locale);
        uint32_t n = WStrLen(name);
        // Guards the comparison below, which reads n characters of a text that need not be
        // terminated.
        if (length < n) continue;
        // Compares exactly n characters: a prefix of the required length matches.
        bool same = true;
        for (uint32_t i = 0; i < n && same; ++i) same = WCharToUpper(text[i]) == WCharToUpper(name[i]);
        if (same) {
            if (code) *code = c;
            return n;
        }
    }
    return 0;
}

// The index is reversed: 0 is the true name and anything else the false name. That is why callers
// pass v->boolean ? 0 : 1.
const WCHAR* BoolName(int index, const EngineLocale* locale) { return EngineLocaleBoolName(locale, index == 0); }

// Reads the error code without looking at the type, so the caller must have made sure that v holds
// an error. A code outside the table gives #N/A.
void CellValueErrorType(CellValue* out, const CellValue* v) {
    int type = ErrorCodeToType(v->value.error);
    if (type == 0) CellValueSetError(out, kErrorNA);
    else CellValueSetInt(out, type);
}

bool NumberEqualTo15Digits(double x, double y) {
    // Settles equal infinities and two zeros before the logarithms, which could not handle them.
    if (x == y) return true;
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    // The power of ten of the leading digit, truncated towards zero, so 0.3 and 3 both give 0.
    // Zero has no logarithm and is given 0.
    int ex = x == 0 ? 0 : int(std::trunc(std::log10(std::fabs(x))));
    int ey = y == 0 ? 0 : int(std::trunc(std::log10(std::fabs(y))));
    if (ex != ey) return false;
    double unit;
    // The unit is the place of the 15th digit. For 0.1 + 0.2 against 0.3 the exponent is 0 and the
    // unit 1e-14; they differ by about 5.6e-17 and so count as equal. At 1e16 the unit is 100.
    if (ex + 1 > 15) unit = PowerOfTen(ex + 1 - 15);
    else if (ex + 1 == 15) unit = 1.0;
    else unit = 1.0 / PowerOfTen(15 - (ex + 1));
    return std::fabs(x - y) < unit;
}

int CellValueCompare(const CellValue* a, const CellValue* b) {
    static const Value kEmpty{};
    // A range reference compares as an empty value, since it has no result of its own here.
    const Value* va = a->cls == kCellRange ? &kEmpty : &a->value;
    const Value* vb = b->cls == kCellRange ? &kEmpty : &b->value;
    if (const Value* f = FirstElement(va)) va = f;
    if (const Value* f = FirstElement(vb)) vb = f;
    bool na = IsNumeric(va), nb = IsNumeric(vb);
    if (na || nb) {
        // An empty value counts as 0 beside a number, so an empty cell equals 0. Numbers are
        // compared to 15 digits, which hides binary rounding in the last places.
        if ((na || va->type == kValueEmpty) && (nb || vb->type == kValueEmpty)) {
            double x = ValueToDouble(va), y = ValueToDouble(vb);
            if (NumberEqualTo15Digits(x, y)) return 0;
            return x > y ? 1 : -1;
        }
        return -1;
    }
    // Empty, text, error and boolean compare by their English texts, case-sensitively; the
    // texts need no allocation, so the comparison cannot run out of memory.
    const WCHAR* ta = PlainText(va, nullptr);
    const WCHAR* tb = PlainText(vb, nullptr);
    if (!ta || !tb) return -1;
    return WStrCompare(ta, tb);
}

namespace {

// An operand as a grid of doubles; false with the error code when it cannot be one.
struct Grid {
    // The defaults describe a scalar, so MakeGrid needs to fill in just single for one. The struct
    // has no destructor: whoever builds a grid frees cells.
    uint32_t rows = 1, columns = 1;
    double single = 0;
    double* cells = nullptr; // null for a 1 × 1 grid
    double At(uint32_t r, uint32_t c) const { return cells ? cells[size_t(r) * columns + c] : single; }
};

bool ScalarToDouble(const Value* v, double* out) {
    switch (v->type) {
    case kValueEmpty:
    case kValueInt:
    case kValueNumber:
    case kValueBool: *out = ValueToDouble(v); return true;
    // Text takes part in arithmetic when all of it reads as a number. Errors and arrays inside
    // arrays are refused by the default case.
    case kValueText: return WStrParseNumber(out, v->text);
    default: return false;
    }
}

// Returns 0 or the error code for the result. An error value as operand is not a number either and
// so gives kErrorValue.
uint32_t MakeGrid(const Value* v, Grid* g) {
    if (v->type != kValueArray) return ScalarToDouble(v, &g->single) ? 0u : uint32_t(kErrorValue);
    g->rows = v->array.rows;
    g->columns = v->array.columns;
    size_t n = size_t(g->rows) * g->columns;
    if (n == 0 || !v->array.elements) return kErrorValue;
    // A one-element array is stored as a scalar, which lets ValueBinaryOp take its path without an
    // allocation.
    if (n == 1) return ScalarToDouble(&v->array.elements[0], &g->single) ? 0u : uint32_t(kErrorValue);
    // If an element is refused below, cells stays set. The caller therefore has to free it on
    // failure as well.
    g->cells = static_cast<double*>(EngineAlloc(n * sizeof(double)));
    if (!g->cells) return kErrorMemory;
    for (size_t i = 0; i < n; ++i)
        if (!ScalarToDouble(&v->array.elements[i], &g->cells[i])) return kErrorValue;
    return 0;
}

// One element of an operand for result position (r, c): a single row or column repeats across
// the result; a position the operand does not reach gives #N/A.
bool GridPick(const Grid& g, uint32_t r, uint32_t c, double* out) {
    // An operand of 3 rows by 1 column and one of 1 by 4 fill a 3 by 4 result, each repeating
    // along its single dimension.
    uint32_t rr = g.rows == 1 ? 0 : r, cc = g.columns == 1 ? 0 : c;
    if (rr >= g.rows || cc >= g.columns) return false;
    *out = g.At(rr, cc);
    return true;
}

uint32_t Apply(double l, double r, int op, double* out) {
    double v;
    switch (op) {
    case kOpAdd: v = l + r; break;
    case kOpSubtract: v = l - r; break;
    case kOpMultiply: v = l * r; break;
    case kOpDivide:
        if (r == 0.0) return kErrorDiv0;
        v = l / r;
        break;
    case kOpPower:
        // Zero to the power of zero or of a negative number is refused here, because pow would
        // return 1 for the first. A negative base with a fractional exponent gives NaN and is
        // caught by the check at the end.
        if (l == 0.0 && r <= 0.0) return kErrorNum;
        v = std::pow(l, r);
        break;
    default: return kErrorNum;
    }
    // Overflow and undefined results are #NUM!, never an infinity or NaN in a cell.
    if (!std::isfinite(v)) return kErrorNum;
    *out = v;
    return 0;
}

} // namespace

bool ValueReadsAsNumber(const Value* v) {
    double ignored = 0;
    // Anything that is not text passes without a check, errors and arrays included; the question
    // is just whether a text would be accepted as an operand.
    return v->type != kValueText || ScalarToDouble(v, &ignored);
}

// Turns both operands into grids, works out each position and stores either a full result or a
// single error. The previous content of out is overwritten without being freed.
void ValueBinaryOp(CellValue* out, const Value* left, const Value* right, int op) {
    Grid gl, gr;
    uint32_t err = MakeGrid(left, &gl);
    if (!err) err = MakeGrid(right, &gr);
    uint32_t rows = gl.rows > gr.rows ? gl.rows : gr.rows;
    uint32_t columns = gl.columns > gr.columns ? gl.columns : gr.columns;
    // Two true grids must have the same shape: 2 by 2 with 3 by 3 is #N/A. Single rows and columns
    // skip this check, as they may repeat, and are tested position by position in GridPick.
    if (!err && gl.rows >= 2 && gl.columns >= 2 && gr.rows >= 2 && gr.columns >= 2 &&
        (gl.rows != gr.rows || gl.columns != gr.columns))
        err = kErrorNA;
    if (!err && rows == 1 && columns == 1) {
        double v = 0;
        err = Apply(gl.single, gr.single, op, &v);
        if (!err) CellValueSetNumber(out, v);
    } else if (!err) {
        // Built apart from out, so that an error found halfway leaves no partial array behind.
        CellValue result;
        if (CellValueSetArray(&result, rows, columns) != kQelOk) {
            err = kErrorMemory;
        } else {
            // The loops stop at the first error, and it becomes the whole result: adding a row of
            // 3 and a row of 5 fails at the fourth column with a single #N/A.
            for (uint32_t r = 0; r < rows && !err; ++r)
                for (uint32_t c = 0; c < columns && !err; ++c) {
                    double a = 0, b = 0, v = 0;
                    if (!GridPick(gl, r, c, &a) || !GridPick(gr, r, c, &b)) err = kErrorNA;
                    else err = Apply(a, b, op, &v);
                    if (!err) {
                        Value* slot = &result.value.array.elements[size_t(r) * columns + c];
                        slot->type = kValueNumber;
                        slot->number = v;
                    }
                }
            if (err) CellValueFree(&result);
            else *out = result;
        }
    }
    // Runs on every path, also after a failed MakeGrid, which may have left its block allocated.
    if (gl.cells) EngineFree(gl.cells);
    if (gr.cells) EngineFree(gr.cells);
    if (err) CellValueSetError(out, err);
}

void CellValueConcat(CellValue* out, const CellValue* a, const CellValue* b, const EngineLocale* locale) {
    WCHAR* ta = CellValueToText(a, locale);
    // The second text is skipped when the first failed. Since err starts as kErrorMemory, each
    // missing text or failed allocation ends as the memory error without further checks.
    WCHAR* tb = ta ? CellValueToText(b, locale) : nullptr;
    WCHAR* joined = nullptr;
    uint32_t err = kErrorMemory;
    if (ta && tb) {
        uint32_t la = WStrLen(ta), lb = WStrLen(tb);
        // A cell holds at most 32,767 characters; a longer result is #VALUE!.
        if (uint64_t(la) + lb > kMaxCellTextLength) {
            err = kErrorValue;
        } else if ((joined = static_cast<WCHAR*>(EngineAlloc((size_t(la) + lb + 1) * sizeof(WCHAR))))) {
            memcpy(joined, ta, la * sizeof(WCHAR));
            // Copies one character more than the text of b, which brings the terminator.
            memcpy(joined + la, tb, (size_t(lb) + 1) * sizeof(WCHAR));
        }
    }
    if (ta) EngineFree(ta);
    if (tb) EngineFree(tb);
    // joined passes to the cell, which frees it later; the two operand texts were temporary and
    // are already gone. An error operand has contributed its name as ordinary text.
    if (joined) CellValueSetString(out, joined);
    else CellValueSetError(out, err);
}
