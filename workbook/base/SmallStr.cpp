// RcStr and SmallStr.
#include "workbook/base/SmallStr.h"

#include <cstring>

#include "workbook/base/MemPool.h"
#include "workbook/base/Utf8.h"
#include "workbook/base/WStr.h"

// Holds short strings in two ways. An RcStr starts with a count of 1 and is freed when releases
// bring it to 0. A SmallStr gets its kind and capacity from SmallStrReserve, and those two fields
// alone tell later calls whether the text sits in the record or in a pool block. The setters
// therefore need a record that owns no block, initialised or freed beforehand.
RcStr* RcStrAlloc(uint32_t n) {
    auto* s = static_cast<RcStr*>(EngineAlloc(sizeof(RcStr) + size_t(n) + 1));
    if (!s) return nullptr;
    s->refCount = 1;
    RcStrText(s)[0] = 0;
    return s;
}

RcStr* RcStrFromCStr(const char* text) {
    if (!text) return nullptr;
    size_t n = strlen(text);
    if (n >= UINT32_MAX) return nullptr;
    RcStr* s = RcStrAlloc(uint32_t(n));
    if (s) memcpy(RcStrText(s), text, n + 1);
    return s;
}

void RcStrRelease(RcStr** ref) {
    if (!ref || !*ref) return;
    if (--(*ref)->refCount == 0) {
        EngineFree(*ref);
        *ref = nullptr;
    }
}

namespace {
// The terminator needs a unit too, so at most 255 narrow bytes or 127 wide characters stay inside
// the record.
bool IsInline(const SmallStr* s) {
    return s->kind == kSmallStrNarrow ? s->capacity < kSmallStrInlineBytes
                                      : s->capacity < kSmallStrInlineBytes / sizeof(WCHAR);
}
} // namespace

void SmallStrInit(SmallStr* s) {
    s->kind = kSmallStrNarrow;
    s->capacity = 0;
    memset(s->inlineText, 0, sizeof s->inlineText);
}

QelError SmallStrReserve(SmallStr* s, uint32_t capacity, int kind) {
    s->kind = kind;
    s->capacity = capacity;
    if (IsInline(s)) {
        s->inlineText[0] = 0;
        s->inlineText[1] = 0;
        return kQelOk;
    }
    size_t unit = kind == kSmallStrNarrow ? 1 : sizeof(WCHAR), bytes;
    if (!EngineSizeMul(size_t(capacity) + 1, unit, &bytes) || !(s->block = EngineAlloc(bytes))) {
        // Back to an inline empty record, so a later SmallStrFree does not take the null block for
        // a real one.
        SmallStrInit(s);
        return generalErrMemoryError;
    }
    memset(s->block, 0, unit);
    return kQelOk;
}

char* SmallStrNarrow(SmallStr* s) {
    if (s->kind != kSmallStrNarrow) return nullptr;
    return IsInline(s) ? reinterpret_cast<char*>(s->inlineText) : static_cast<char*>(s->block);
}

WCHAR* SmallStrWide(SmallStr* s) {
    if (s->kind != kSmallStrWide) return nullptr;
    return IsInline(s) ? reinterpret_cast<WCHAR*>(s->inlineText) : static_cast<WCHAR*>(s->block);
}

void SmallStrFree(SmallStr* s) {
    // Must come before capacity is reset, because IsInline reads it.
    if (!IsInline(s)) EngineFree(s->block);
    // Empty in either width; the rest of the inline room is never read (readers decoding text
    // after text free and reserve again for every one).
    s->kind = kSmallStrNarrow;
    s->capacity = 0;
    s->inlineText[0] = 0;
    s->inlineText[1] = 0;
}

QelError SmallStrSetUtf8(SmallStr* s, const char* text, int kind) {
    if (!text) return SmallStrReserve(s, 0, kind);
    size_t n = strlen(text);
    if (n >= UINT32_MAX) return generalErrMemoryError;
    // Each UTF-8 sequence decodes to at most one character, so the byte count is enough for wide
    // text too.
    QelError e = SmallStrReserve(s, uint32_t(n), kind);
    if (e) return e;
    if (kind == kSmallStrNarrow) memcpy(SmallStrNarrow(s), text, n + 1);
    else Utf8ToWStr(SmallStrWide(s), n + 1, text);
    return kQelOk;
}

QelError SmallStrSetWide(SmallStr* s, const WCHAR* text, int kind) {
    if (!text) return SmallStrReserve(s, 0, kind);
    uint32_t len = WStrLen(text);
    // The same figure serves both widths: 63 characters stay inline as narrow text, only 31 as
    // wide.
    uint64_t cap = uint64_t(len) * 4;
    if (cap >= UINT32_MAX) return generalErrMemoryError;
    QelError e = SmallStrReserve(s, uint32_t(cap), kind);
    if (e) return e;
    if (kind == kSmallStrNarrow) WStrToUtf8(SmallStrNarrow(s), size_t(cap) + 1, text);
    else WStrCopy(SmallStrWide(s), text);
    return kQelOk;
}
