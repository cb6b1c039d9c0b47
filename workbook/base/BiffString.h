// BIFF8 strings that lie wholly in a buffer: the size a string occupies (count, option byte,
// characters, rich-text runs, extension data) and its text. The count is 8-bit in the short
// form (sheet names, ptgStr, FONT names) and 16-bit otherwise. Every length read from the bytes
// is checked against the bytes the caller has.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

// Option-byte bits of a BIFF8 string.
enum : uint8_t {
    kBiffStringWide = 0x01,      // characters are 16-bit
    kBiffStringExtension = 0x04, // a 32-bit extension size follows (phonetic data)
    kBiffStringRich = 0x08,      // a 16-bit run count follows (4 bytes per run)
};

// The header of a string: what follows the count (option byte, run count, extension size).
struct BiffStringHeader {
    uint32_t count;        // characters
    uint8_t flags;         // option byte
    uint32_t runBytes;     // 4 per rich-text run
    uint32_t extSize;      // extension bytes
    uint32_t headerLength; // count (when parsed with it), option byte, run count, extension size
};
// Parses the option byte and what it announces from `bytes` (just after the count); false when
// they reach past `available`. headerLength then counts only those fields.
bool BiffParseStringFlags(const uint8_t* bytes, uint32_t available, BiffStringHeader* out);
// Parses the 8- or 16-bit count and then the flags; headerLength includes the count.
bool BiffParseStringHeader(const uint8_t* buffer, uint32_t available, bool shortForm, BiffStringHeader* out);
// Decodes count characters (8 or 16 bits each by `wide`) from bytes into text (room for count + 1)
// and terminates it; false when they reach past `available`.
bool BiffStringToWide(const uint8_t* bytes, uint32_t available, uint32_t count, bool wide, WCHAR* text);
// Writes the count (the short form caps it at 255), the option byte (wide when a character is
// above 255) and the characters; no runs or extension. Returns the bytes written; the caller's
// buffer holds at least 3 + 2 x count bytes.
uint32_t BiffPutString(uint8_t* buffer, bool shortForm, const WCHAR* text, uint32_t count);

// The bytes the string at buffer occupies; 0 when its header, characters, runs or extension data
// reach past the `available` bytes.
uint32_t BiffStringSize(const uint8_t* buffer, uint32_t available, bool shortForm);
// A new zero-terminated copy (engine pool) of the string's characters, 8-bit ones widened; null
// for a string of count 0. 0x073700FF when the string does not fit in `available`, 0x07370001
// when memory runs out.
[[nodiscard]] QelError BiffStringToText(const uint8_t* buffer, uint32_t available, bool shortForm, WCHAR** out);

// The same for the formula token codec, which names the width of the count (1 or 2 bytes).
[[nodiscard]] QelError XlsReadShortString(const uint8_t* bytes, uint32_t available, uint32_t countWidth,
                                          WCHAR** out);
uint32_t XlsShortStringSize(const uint8_t* bytes, uint32_t available, uint32_t countWidth);
// Writes the count (an 8-bit count holds at most 255: longer texts are cut), the option byte
// (1 when a character is above 255) and the characters in 16 or 8 bits; returns the bytes
// written, 0 when they would not fit in `capacity`.
uint32_t XlsWriteShortString(uint8_t* destination, uint32_t capacity, uint32_t countWidth, const WCHAR* text,
                             uint32_t count);
