// The formula text parser: the text after a cell entry's "=" (or an .xlsx cell formula) into
// the postfix node array of a Formula for one base cell. A text that does not parse is not a
// failure: the error record gets a kind and the character range to show.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

struct Formula;
struct EngineLocale;

enum : uint32_t {
    kParseOk = 0,
    kParseUnterminatedString = 1,
    kParseBadNumber = 2,
    kParseEmptyBrackets = 3,
    kParseListInBrackets = 4,
    kParseUnopenedBracket = 5,
    kParseUnclosedBracket = 6,
    kParseUnexpectedEnd = 7,
    kParseUnexpectedText = 8, // also a string constant over 255 characters (the whole string's range)
    kParseTooFewArguments = 10,
    kParseTooManyArguments = 11,
    kParseArrayConstant = 12,
};

// The longest string constant a formula can store.
constexpr uint32_t kFormulaMaxStringLength = 255;

struct FormulaParseError {
    uint32_t kind;
    uint32_t start; // 0-based, counted from the first character given to the parser
    uint32_t end;   // after the range
};

// Returns 0 both when the formula parsed (error kind 0, formula filled) and when it did not
// (kind set, formula untouched); generalErrMemoryError when memory ran out, with every node
// freed. The caller passes an empty formula and owns it afterwards.
[[nodiscard]] QelError FormulaParseText(const WCHAR* text, const EngineLocale* locale, void* sheet,
                                        int32_t baseColumn, int32_t baseRow, FormulaParseError* error,
                                        Formula* formula);
// The position of the first ")" without its "(" outside strings, or of the end; *unclosed is
// set when a "(" stays open.
uint32_t FormulaScanParentheses(const WCHAR* text, bool* unclosed);
// The characters the parser treats as parts of a name.
bool FormulaIsNameChar(WCHAR c);
