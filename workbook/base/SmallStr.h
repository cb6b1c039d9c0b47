// Two small string records: RcStr, a reference-counted narrow string in one pool block, and
// SmallStr, which keeps short text of either width inside the record without any allocation.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

// A 32-bit count followed by the narrow text and its terminator, all in one pool block.
struct RcStr {
    uint32_t refCount;
};
inline char* RcStrText(RcStr* s) { return reinterpret_cast<char*>(s + 1); }

// Room for n bytes of text; count 1, empty. Null when out of memory.
RcStr* RcStrAlloc(uint32_t n);
RcStr* RcStrFromCStr(const char* text);
// Drops one reference; at 0 frees the string and clears *ref.
void RcStrRelease(RcStr** ref);

constexpr int kSmallStrWide = 0;
constexpr int kSmallStrNarrow = 1;
constexpr uint32_t kSmallStrInlineBytes = 256;

struct SmallStr {
    int32_t kind;      // kSmallStrNarrow (normally UTF-8) or kSmallStrWide
    uint32_t capacity; // bytes of narrow text or characters of wide text, without the terminator
    union {
        uint8_t inlineText[kSmallStrInlineBytes];
        void* block; // capacity + 1 units from the pool when the text is not small
    };
};

void SmallStrInit(SmallStr* s);
// The record must hold no block of its own.
[[nodiscard]] QelError SmallStrReserve(SmallStr* s, uint32_t capacity, int kind);
char* SmallStrNarrow(SmallStr* s);
WCHAR* SmallStrWide(SmallStr* s);
void SmallStrFree(SmallStr* s);
[[nodiscard]] QelError SmallStrSetUtf8(SmallStr* s, const char* text, int kind);
[[nodiscard]] QelError SmallStrSetWide(SmallStr* s, const WCHAR* text, int kind);
