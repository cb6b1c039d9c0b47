// The engine's wide-string toolkit: UTF-16 strings ending in a 0 unit, new strings always from
// the process's memory pool (freed with EngineFree). Null counts as empty in comparisons.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

// The longest text a cell or a formula may hold.
constexpr uint32_t kMaxCellTextLength = 32767;

uint32_t WStrLen(const WCHAR* s);
void WStrCopy(WCHAR* dst, const WCHAR* src);
void WStrCat(WCHAR* dst, const WCHAR* src);
// Appends at most n characters of src, always terminating.
void WStrCatN(WCHAR* dst, const WCHAR* src, uint32_t n);
WCHAR* WStrDup(const WCHAR* s);
// Exactly n characters (the source must hold at least n), terminated.
WCHAR* WStrDupN(const WCHAR* s, uint32_t n);
WCHAR* WStrDupLeft(const WCHAR* s, uint32_t n);
WCHAR* WStrDupRight(const WCHAR* s, uint32_t n);
// Index of the first c, -1 when absent; searching for 0 gives the length.
int32_t WStrFindChar(const WCHAR* s, WCHAR c);
// Negative when a sorts first (code units compared as unsigned numbers).
int WStrCompare(const WCHAR* a, const WCHAR* b);
int WStrCompareN(const WCHAR* a, const WCHAR* b, uint32_t n);
// Case-blind, with the OPPOSITE sign: positive means a sorts first. Callers rely on it.
int WStrCompareNoCase(const WCHAR* a, const WCHAR* b);
int WStrCompareNoCaseN(const WCHAR* a, const WCHAR* b, uint32_t n);
WCHAR WCharToUpper(WCHAR c);
WCHAR WCharToLower(WCHAR c);
// ASCII only: formulas, references and typed numbers never take other scripts' digits or letters.
inline bool WCharIsAsciiDigit(WCHAR c) { return c >= u'0' && c <= u'9'; }
inline bool WCharIsAsciiLetter(WCHAR c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
// djb2 with xor over n characters.
uint32_t WStrHash(const WCHAR* s, uint32_t n);
// Decimal digits into dst (room for 11 characters); returns the digit count.
uint32_t WStrFromUInt(WCHAR* dst, uint32_t value);
// Decimal text of a number, with its minus sign, into dst (room for 21 bytes); returns the length.
uint32_t CStrFromInt64(char* dst, int64_t value);
// printf-style formatting of ASCII text into a wide destination of size characters.
// Returns 0, or -1 when the text does not fit or the temporary block cannot be had.
int WStrFormat(WCHAR* dst, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Reads a signed 32-bit decimal number after spaces. generalErrUnknownError for null text and overflow.
[[nodiscard]] QelError WStrToInt(const WCHAR* s, const WCHAR** end, int32_t* value);
// Reads a decimal number (sign, digits, separator, exponent; ASCII only, in the C locale). 1 when
// the text holds no digit or the number is too large for a double;
// generalErrMemoryError when no scratch memory could be had; 0 otherwise.
[[nodiscard]] QelError WStrToDouble(const WCHAR* s, const WCHAR** end, double* value, bool decimalComma);
// WStrToDouble over bytes (no decimal comma): the same number for the same ASCII text; a byte past
// 0x7F ends the number.
[[nodiscard]] QelError CStrToDouble(const char* s, const char** end, double* value);
bool WStrIsNumeric(const WCHAR* s, bool decimalComma);
// Reads a quoted text starting at its quote character. Returns the position after the closing
// quote, or null when the text ends first (or the out string cannot be had).
const WCHAR* WStrParseQuoted(WCHAR** out, const WCHAR* s);

char* CStrDup(const char* s);
// 32-bit unsigned result: 4294967295 on overflow, negated modulo 2^32 after a minus sign.
uint32_t CStrToLong(const char* s, const char** end, int base);
