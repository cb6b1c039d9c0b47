// WBuf and ByteBuf over the process's memory pool.
#include "workbook/base/WBuf.h"

#include <cstring>

#include "workbook/base/MemPool.h"
#include "workbook/base/WStr.h"

namespace {

// Moves the text to a new block of newCapacity characters; the buffer is unchanged on failure.
QelError WBufMove(WBuf* buf, uint64_t newCapacity) {
    // Lengths and capacities are 32-bit, so a larger request counts as out of memory.
    if (newCapacity > UINT32_MAX) return generalErrMemoryError;
    auto* block = static_cast<WCHAR*>(EngineAlloc(size_t(newCapacity) * sizeof(WCHAR)));
    if (!block) return generalErrMemoryError;
    if (buf->length) memcpy(block, buf->data, size_t(buf->length) * sizeof(WCHAR));
    if (buf->data) EngineFree(buf->data);
    buf->data = block;
    buf->capacity = uint32_t(newCapacity);
    return kQelOk;
}

// Makes room for t more characters by the buffer's growth rule.
QelError WBufGrowFor(WBuf* buf, uint32_t t) {
    // A long piece moves the buffer even when it would fit, adding its own size plus a step. A
    // short one adds a single step, which is enough because t is then at most 512: with 500 of 512
    // used, 20 more characters give 1024. The text may fill the block exactly, with no place left
    // for a terminator.
    if (t > kWBufStep) return WBufMove(buf, uint64_t(buf->capacity) + t + kWBufStep);
    if (buf->capacity < uint64_t(buf->length) + t) return WBufMove(buf, uint64_t(buf->capacity) + kWBufStep);
    return kQelOk;
}

} // namespace

QelError WBufInit(WBuf* buf) {
    // Cleared before the allocation, so a buffer that failed here can still go to WBufFree.
    buf->length = 0;
    buf->capacity = 0;
    buf->data = static_cast<WCHAR*>(EngineAlloc(kWBufStep * sizeof(WCHAR)));
    if (!buf->data) return generalErrMemoryError;
    buf->capacity = kWBufStep;
    return kQelOk;
}

QelError WBufReserve(WBuf* buf, uint32_t n) {
    if (uint64_t(buf->length) + n < buf->capacity) return kQelOk;
    // Growth counts from length, not capacity, and n above 512 gets no spare: length 100 and n 600
    // give exactly 700.
    uint64_t grown = uint64_t(buf->length) + (n > kWBufStep ? n : kWBufStep);
    if (grown > UINT32_MAX) return generalErrMemoryError;
    size_t bytes = size_t(grown) * sizeof(WCHAR);
    auto* moved = static_cast<WCHAR*>(EngineRealloc(buf->data, bytes));
    if (!moved) return generalErrMemoryError;
    buf->data = moved;
    buf->capacity = uint32_t(grown);
    return kQelOk;
}

QelError WBufAppendN(WBuf* buf, const WCHAR* text, uint32_t n) {
    // Stops at a terminator or after n characters, whichever comes first. text must not point into
    // this buffer, since growing frees the old block before the copy.
    uint32_t t = 0;
    while (t < n && text[t]) ++t;
    QelError e = WBufGrowFor(buf, t);
    if (e) return e;
    memcpy(buf->data + buf->length, text, size_t(t) * sizeof(WCHAR));
    buf->length += t;
    return kQelOk;
}

QelError WBufAppend(WBuf* buf, const WCHAR* text) { return WBufAppendN(buf, text, WStrLen(text)); }

QelError WBufAppendQuoted(WBuf* buf, const WCHAR* text, WCHAR quote) {
    uint32_t len = WStrLen(text);
    // Worst case: every character doubled, plus the two quotes. For a"b the bound is 8 but 6 are
    // written, so length is taken from the write position at the end.
    uint64_t bound = 2 * (uint64_t(len) + 1);
    for (uint32_t i = 0; i < len; ++i)
        if (text[i] == u'\'') bound += 2;
    if (bound > UINT32_MAX) return generalErrMemoryError;
    QelError e = WBufGrowFor(buf, uint32_t(bound));
    if (e) return e;
    if (buf->capacity - buf->length < bound) {
        e = WBufMove(buf, uint64_t(buf->length) + bound + kWBufStep);
        if (e) return e;
    }
    WCHAR* d = buf->data + buf->length;
    *d++ = quote;
    for (uint32_t i = 0; i < len; ++i) {
        WCHAR c = text[i];
        if (c == u'"' || c == u'\\') *d++ = u'\\';
        else if (c == u'\'') *d++ = u'\'';
        *d++ = c;
    }
    *d++ = quote;
    buf->length = uint32_t(d - buf->data);
    return kQelOk;
}

QelError WBufAppendInt(WBuf* buf, int32_t value) {
    // Sign, ten digits and terminator: -2147483648 fills it exactly.
    WCHAR digits[12];
    WCHAR* p = digits;
    if (value < 0) *p++ = u'-';
    // Negating as unsigned also works for INT32_MIN, whose magnitude no int32_t can hold.
    WStrFromUInt(p, value < 0 ? 0u - uint32_t(value) : uint32_t(value));
    return WBufAppend(buf, digits);
}

WCHAR* WBufTakeString(WBuf* buf) {
    // With exactly one unit spare the terminator fits, and the block itself is handed over,
    // leaving buf empty. Otherwise the caller gets a copy and buf keeps its block, so WBufFree is
    // still needed.
    if (buf->data && buf->capacity == buf->length + 1) {
        WCHAR* s = buf->data;
        s[buf->length] = 0;
        buf->data = nullptr;
        buf->length = 0;
        buf->capacity = 0;
        return s;
    }
    return WStrDupN(buf->data ? buf->data : u"", buf->length);
}

void WBufFree(WBuf* buf) {
    if (buf->data) EngineFree(buf->data);
    buf->data = nullptr;
    buf->length = 0;
    buf->capacity = 0;
}

QelError ByteBufReserve(ByteBuf* buf, uint32_t n) {
    if (uint64_t(buf->length) + n < buf->capacity) return kQelOk;
    // Unlike WBufReserve, this grows from capacity rather than from length.
    uint64_t grown = uint64_t(buf->capacity) + (n > kByteBufStep ? n : kByteBufStep);
    if (grown > UINT32_MAX) return generalErrMemoryError;
    auto* moved = static_cast<uint8_t*>(EngineRealloc(buf->data, size_t(grown)));
    if (!moved) return generalErrMemoryError;
    buf->data = moved;
    buf->capacity = uint32_t(grown);
    return kQelOk;
}

QelError ByteBufPutChar(ByteBuf* buf, uint8_t c) {
    QelError e = ByteBufReserve(buf, 1);
    if (e) return e;
    // No terminator is written, and the byte may overwrite the zero left by an earlier append.
    buf->data[buf->length++] = c;
    return kQelOk;
}

QelError ByteBufAppendN(ByteBuf* buf, const void* data, uint32_t n) {
    // n + 1 would wrap to 0 here.
    if (n == UINT32_MAX) return generalErrMemoryError;
    QelError e = ByteBufReserve(buf, n + 1);
    if (e) return e;
    // An empty piece may come without its bytes.
    if (n)
        memcpy(buf->data + buf->length, data, n);
    // The terminator is not counted, so the next piece overwrites it.
    buf->length += n;
    buf->data[buf->length] = 0;
    return kQelOk;
}

QelError ByteBufAppend(ByteBuf* buf, const char* text) {
    size_t n = strlen(text);
    if (n >= UINT32_MAX) return generalErrMemoryError;
    return ByteBufAppendN(buf, text, uint32_t(n));
}

void ByteBufFree(ByteBuf* buf) {
    if (buf->data) EngineFree(buf->data);
    buf->data = nullptr;
    buf->length = 0;
    buf->capacity = 0;
}
