// UTF-8 to and from the engine's UTF-16 text, one code unit at a time: a character beyond the
// basic plane becomes one '_' when read, and surrogates are written as three-byte sequences.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wince/WinTypes.h"

// 1 for ASCII, 2 to 6 for a lead byte, 0 for a continuation byte and for 0xFE, 0xFF.
int Utf8SequenceLength(uint8_t lead);
WCHAR Utf8DecodeChar(const char* at);
// Up to 3 bytes into a 4-byte buffer (cleared first); returns the byte count.
int Utf8EncodeChar(WCHAR c, char out[4]);
// Decodes into dst of dstChars characters, always terminating; returns the characters written.
size_t Utf8ToWStr(WCHAR* dst, size_t dstChars, const char* src);
WCHAR* Utf8ToWStrDup(const char* src);
// Encodes n characters into dst of dstBytes bytes, whole characters only, terminated;
// returns the bytes written.
size_t WStrToUtf8N(char* dst, size_t dstBytes, const WCHAR* src, size_t n);
size_t WStrToUtf8(char* dst, size_t dstBytes, const WCHAR* src);
char* WStrToUtf8Dup(const WCHAR* src);
