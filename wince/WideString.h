// Wide-string helpers for UTF-16 text (WCHAR is char16_t, so the C runtime's
// wcs* functions do not apply): length, copy, compare, case mapping per unit and
// a swprintf-like formatter, plus the lstr*W and wsprintfW calls of the platform.
#pragma once

#include "wince/WinTypes.h"

#include <cstdarg>
#include <string>

size_t WcsLen(const WCHAR* s);
// Length, but never more than maxCount (a buffer that may lack its terminator).
size_t WcsNLen(const WCHAR* s, size_t maxCount);
WCHAR* WcsCpy(WCHAR* dst, const WCHAR* src);
// Copies src into a buffer of dstSize units, truncating; always terminated when
// dstSize > 0. Returns false when src did not fit.
bool WcsCopy(WCHAR* dst, size_t dstSize, const WCHAR* src);
// The C runtime's wcsncpy: copies at most n units, pads with zeros, and does not
// terminate when src is n units or longer.
WCHAR* WcsNCpy(WCHAR* dst, const WCHAR* src, size_t n);
WCHAR* WcsCat(WCHAR* dst, const WCHAR* src);
int WcsCmp(const WCHAR* a, const WCHAR* b);
int WcsNCmp(const WCHAR* a, const WCHAR* b, size_t n);
// Case-insensitive compares: both sides folded to lower case per unit, as the
// device's _wcsicmp does.
int WcsICmp(const WCHAR* a, const WCHAR* b);
int WcsNICmp(const WCHAR* a, const WCHAR* b, size_t n);
const WCHAR* WcsChr(const WCHAR* s, WCHAR c);
const WCHAR* WcsRChr(const WCHAR* s, WCHAR c);
const WCHAR* WcsStr(const WCHAR* haystack, const WCHAR* needle);
inline WCHAR* WcsChr(WCHAR* s, WCHAR c) { return const_cast<WCHAR*>(WcsChr(const_cast<const WCHAR*>(s), c)); }
inline WCHAR* WcsRChr(WCHAR* s, WCHAR c) { return const_cast<WCHAR*>(WcsRChr(const_cast<const WCHAR*>(s), c)); }

// Simple Unicode case mapping of one UTF-16 unit (surrogates map to themselves).
WCHAR TowUpper(WCHAR c);
WCHAR TowLower(WCHAR c);
bool IswSpace(WCHAR c);
bool IswDigit(WCHAR c);
bool IswAlpha(WCHAR c);
bool IswAlnum(WCHAR c);
bool IswUpper(WCHAR c);
bool IswLower(WCHAR c);
bool IswPunct(WCHAR c);

// swprintf with the device's conventions: %s, %ls and %c take wide text, %hs,
// %S, %hc and %C narrow text; %d %i %u %x %X %o take 32-bit values (the device's
// long is 32 bits: %l changes nothing), %lld / %I64d 64-bit ones, %zu and %Iu
// size_t; %p, %e %f %g, flags "-+ #0", width and precision (also "*").
// Writes at most count units including the terminator, always terminated when
// count > 0. Returns the number of units written without the terminator, or -1
// when the output did not fit (the buffer then holds the truncated text).
int SwPrintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
int VSwPrintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);
// The whole formatted text, however long.
std::u16string WideFormat(const WCHAR* format, ...);
std::u16string VWideFormat(const WCHAR* format, va_list args);

// The platform's string calls.
int lstrlenW(LPCWSTR s);
LPWSTR lstrcpyW(LPWSTR dst, LPCWSTR src);
// Copies at most maxCount - 1 units and terminates.
LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int maxCount);
LPWSTR lstrcatW(LPWSTR dst, LPCWSTR src);
int lstrcmpW(LPCWSTR a, LPCWSTR b);
int lstrcmpiW(LPCWSTR a, LPCWSTR b);
// At most 1024 units are written, as on the device.
int wsprintfW(LPWSTR buffer, LPCWSTR format, ...);
int wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args);
LPWSTR CharUpperW(LPWSTR s);
LPWSTR CharLowerW(LPWSTR s);

// UTF-8 <-> UTF-16 for the host side (file names, environment, logs). Invalid
// input becomes U+FFFD.
std::string WideToUtf8(const WCHAR* s);
std::string WideToUtf8(const std::u16string& s);
std::u16string Utf8ToWide(const std::string& s);
// Decodes the UTF-8 sequence at s[i] (n bytes in all) and advances i past it;
// a byte that starts no valid sequence gives U+FFFD.
uint32_t WinceDecodeUtf8(const unsigned char* s, size_t n, size_t& i);
// Encodes a code point (at most 0x10FFFF) as UTF-8 into out; returns the byte count.
int WinceEncodeUtf8(uint32_t c, char out[4]);
// Reads the code point at s[i] (n units in all) and advances i past it: a surrogate pair gives one
// code point, a lone surrogate comes back as itself.
inline uint32_t WinceNextCodePoint(const WCHAR* s, size_t n, size_t& i) {
    uint32_t c = s[i++];
    if (c >= 0xD800 && c <= 0xDBFF && i < n && s[i] >= 0xDC00 && s[i] <= 0xDFFF)
        c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(s[i++]) - 0xDC00);
    return c;
}
// UTF-8 of n units where a lone surrogate keeps its own three bytes (the form python's
// "surrogatepass" writes) instead of becoming U+FFFD: what file formats and peer tables need so
// that no unit is lost. out has room for 3 * n bytes; returns the bytes written.
size_t WinceUtf16ToUtf8(const WCHAR* s, size_t n, char* out);
std::string WideToUtf8SurrogatePass(const WCHAR* s, size_t n);
inline std::string WideToUtf8SurrogatePass(const std::u16string& s) {
    return WideToUtf8SurrogatePass(s.data(), s.size());
}
