// Growable text and byte buffers for building formula text, journal lines and XML output.
// They grow in large fixed steps so that building rarely reallocates.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

constexpr uint32_t kWBufStep = 512;
constexpr uint32_t kByteBufStep = 1024;

// Wide text, not terminated while it is built.
struct WBuf {
    WCHAR* data;
    uint32_t length;
    uint32_t capacity;
};

[[nodiscard]] QelError WBufInit(WBuf* buf);
[[nodiscard]] QelError WBufReserve(WBuf* buf, uint32_t n);
[[nodiscard]] QelError WBufAppend(WBuf* buf, const WCHAR* text);
[[nodiscard]] QelError WBufAppendN(WBuf* buf, const WCHAR* text, uint32_t n);
// quote, the text with backslash before '"' and '\' and apostrophes doubled, quote.
[[nodiscard]] QelError WBufAppendQuoted(WBuf* buf, const WCHAR* text, WCHAR quote);
[[nodiscard]] QelError WBufAppendInt(WBuf* buf, int32_t value);
// The text as a terminated string that the caller frees; null when out of memory.
WCHAR* WBufTakeString(WBuf* buf);
void WBufFree(WBuf* buf);

struct ByteBuf {
    uint8_t* data;
    uint32_t length;
    uint32_t capacity;
};

[[nodiscard]] QelError ByteBufReserve(ByteBuf* buf, uint32_t n);
[[nodiscard]] QelError ByteBufPutChar(ByteBuf* buf, uint8_t c);
[[nodiscard]] QelError ByteBufAppend(ByteBuf* buf, const char* text);
[[nodiscard]] QelError ByteBufAppendN(ByteBuf* buf, const void* data, uint32_t n);
void ByteBufFree(ByteBuf* buf);
