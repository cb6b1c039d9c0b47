// The variant that holds every cell content, cached formula result, operand and function
// argument: Value (the plain variant) and CellValue (constant, formula or range reference),
// with their conversions, texts, comparisons and operators. Spreadsheet errors are values here,
// never failures.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/engine/formula/CellRef.h"
#include "workbook/engine/formula/Formula.h"
#include "wince/WinTypes.h"

struct EngineLocale;
struct EvalContext;

enum ValueType : uint32_t {
    kValueEmpty = 0,
    kValueInt = 1,
    kValueNumber = 2,
    kValueText = 3,
    kValueError = 4,
    kValueBool = 5,
    kValueArray = 6,
};

// Error values (BIFF codes) and the engine's own, which show as "#ERR!".
enum : uint32_t {
    kErrorNull = 0,
    kErrorDiv0 = 7,
    kErrorValue = 15,
    kErrorRef = 23,
    kErrorName = 29,
    kErrorNum = 36,
    kErrorNA = 42,
    kErrorUnknownOperator = 256,
    kErrorNoImplementation = 259,
    kErrorDatabase = 260,
    kErrorMemory = 261,
};

struct Value {
    uint32_t type;
    // 1: the text is borrowed from the workbook's shared strings and is never freed with the value.
    uint32_t borrowed;
    union {
        int32_t integer;
        double number;
        WCHAR* text; // owned unless borrowed; null reads as ""
        uint32_t error;
        uint8_t boolean;
        struct {
            // 32-bit counts, so that a whole column (65,536 rows) is held and never wraps to 0.
            uint32_t rows;
            uint32_t columns;
            Value* elements; // rows × columns scalar values, row-major
        } array;
    };
};

enum CellValueClass : uint32_t { kCellConstant = 0, kCellFormula = 1, kCellRange = 2 };

struct CellValue {
    uint32_t cls;
    Value value;      // the constant (class 0) or the cached result (class 1)
    Formula formula;  // class 1, owned
    RangeRef* range;  // class 2, an owned copy of the two corners
};

// Conversion option flags of operators and built-in functions.
enum : uint32_t {
    kConvTextIsZero = 0x0002,
    kConvTextIsValueError = 0x0004,
    kConvBoolIsValueError = 0x0010,
    kConvBoolIsEmptyText = 0x0020,
    kConvErrorIsZero = 0x0080,
    kConvPassError = 0x0100,
    kConvEmptyIsValueError = 0x0400,
    kConvArrayIsValueError = 0x1000,
    kConvRangeIsValueError = 0x4000,
    kConvNumberIsEmptyText = 0x8000,
};

enum BinaryOperator : int { kOpAdd = 0, kOpSubtract = 1, kOpMultiply = 2, kOpDivide = 3, kOpPower = 4 };

// Construction and release. Every setter clears the record first.
void CellValueInitEmpty(CellValue* cv);
void CellValueSetBool(CellValue* cv, int flag);
void CellValueSetInt(CellValue* cv, int32_t value);
void CellValueSetNumber(CellValue* cv, double value);
// Takes the text over without copying.
void CellValueSetString(CellValue* cv, WCHAR* text);
// A text held in the workbook's shared strings: the value borrows it and never frees it.
void CellValueSetSharedString(CellValue* cv, const WCHAR* text);
void CellValueSetError(CellValue* cv, uint32_t code);
// Frees what cv holds, then leaves the error constant code in it.
void CellValueReplaceWithError(CellValue* cv, uint32_t code);
// Takes the formula and the result over by plain copy; a null result leaves an empty one.
void CellValueSetFormula(CellValue* cv, const Formula* formula, const Value* result);
[[nodiscard]] QelError CellValueSetFormulaText(CellValue* cv, const Value* result, const WCHAR* text,
                                               uint16_t flags);
[[nodiscard]] QelError CellValueSetReference(CellValue* cv, const RangeRef* range);
// An array constant of rows × columns empty values.
[[nodiscard]] QelError CellValueSetArray(CellValue* cv, uint32_t rows, uint32_t columns);
// Stores a deep copy of source's value; a failed copy leaves the element empty and is returned.
[[nodiscard]] QelError CellValueSetArrayElement(CellValue* cv, uint32_t row, uint32_t column,
                                                const CellValue* source);
void ValueFree(Value* v);
void CellValueFree(CellValue* cv);
[[nodiscard]] QelError ValueCopy(Value* target, const Value* source);
[[nodiscard]] QelError CellValueCopy(CellValue* target, const CellValue* source);
[[nodiscard]] QelError CellValueGetResult(const CellValue* cv, const Value** out);

// Conversions.
double ValueToDouble(const Value* v);
// Truncated toward zero (with the TRUNC correction), saturated to the 32-bit range.
int32_t ValueToInt(const Value* v);
double CellValueToDouble(const CellValue* cv);
int32_t CellValueToInt(const CellValue* cv);
[[nodiscard]] QelError ValueCoerceToNumber(const Value* v, CellValue* error, double* out, uint32_t flags);
[[nodiscard]] QelError ValueCoerceToInt(const Value* v, CellValue* error, int32_t* out, uint32_t flags);
[[nodiscard]] QelError ValueToTextFlags(const Value* v, CellValue* error, WCHAR** out, uint32_t flags,
                                        const EngineLocale* locale);
[[nodiscard]] QelError CellValueCoerceToNumber(const CellValue* cv, CellValue* error, double* out,
                                               const EvalContext* context, uint32_t flags);
[[nodiscard]] QelError CellValueCoerceToInt(const CellValue* cv, CellValue* error, int32_t* out,
                                            const EvalContext* context, uint32_t flags);
[[nodiscard]] QelError CellValueCoerceToText(const CellValue* cv, CellValue* error, WCHAR** out,
                                             const EvalContext* context, uint32_t flags);
// A new text, or null when out of memory.
WCHAR* ValueToText(const Value* v, const EngineLocale* locale);
WCHAR* CellValueToText(const CellValue* cv, const EngineLocale* locale);
// True when the whole non-empty text is one number ("." is the decimal point).
bool WStrParseNumber(double* out, const WCHAR* text);
uint32_t CellValueRowCount(const CellValue* cv, int32_t baseRow, int32_t baseColumn);
uint32_t CellValueColumnCount(const CellValue* cv, int32_t baseRow, int32_t baseColumn);

// Errors, booleans and operators.
int ErrorCodeToType(uint32_t code);
const WCHAR* ErrorCodeName(uint32_t code, const EngineLocale* locale);
// Length of the error name that begins text (0 when none); the code goes to *code.
uint32_t ErrorNameParse(const WCHAR* text, uint32_t length, const EngineLocale* locale, uint32_t* code);
const WCHAR* BoolName(int index, const EngineLocale* locale);
void CellValueErrorType(CellValue* out, const CellValue* v);
bool NumberEqualTo15Digits(double x, double y);
int CellValueCompare(const CellValue* a, const CellValue* b);
void ValueBinaryOp(CellValue* out, const Value* left, const Value* right, int op);
// Whether a scalar operand of arithmetic reads as a number (a text must spell one); an array or
// any other value answers true, its elements being looked at by the operation itself.
bool ValueReadsAsNumber(const Value* v);
void CellValueConcat(CellValue* out, const CellValue* a, const CellValue* b, const EngineLocale* locale);
