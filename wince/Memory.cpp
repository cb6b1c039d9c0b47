// The local heap over the C allocator. Each block carries a small header with
// its requested size, so LocalSize answers what was asked for and an in-place
// resize knows how far the block may grow.
#include "wince/Memory.h"

#include "wince/Kernel.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Hands out heap blocks whose address is the handle, with this header lying just before the data.
// Allocation fills the header; resizing, freeing, sizing and locking step back to it through
// HeaderOf, which refuses a block without the live mark. The alignment makes the header's size a
// multiple of 16, so the data behind it keeps the alignment malloc gave. A countdown behind a
// mutex can make allocations and resizes fail on purpose.
struct alignas(16) Header {
    size_t size;
    size_t capacity; // what the block can hold without moving: the size rounded up to 16
    size_t magic;
};
constexpr size_t kLiveMagic = 0x4C6F63616C4D656DULL;

std::mutex gMemoryInjectLock;
unsigned gCountdown = 0;
bool gPersistent = false;

// Each call uses up one count: with 3, two calls pass and the third fails. With gPersistent the
// count stays at 1, so later calls go on failing until the hook is set again.
bool AllocFailureInjected() {
    std::lock_guard<std::mutex> lock(gMemoryInjectLock);
    if (gCountdown == 0) return false;
    if (gCountdown > 1) {
        --gCountdown;
        return false;
    }
    if (!gPersistent) gCountdown = 0;
    return true;
}

Header* HeaderOf(HLOCAL mem) {
    if (!mem) return nullptr;
    Header* h = static_cast<Header*>(mem) - 1;
    return h->magic == kLiveMagic ? h : nullptr;
}

size_t Capacity(Header* h) { return h->capacity; }
size_t RoundUp(size_t n) { return (n + 15) & ~size_t(15); }

} // namespace

void WinceInjectAllocFailure(unsigned nth, bool persistent) {
    std::lock_guard<std::mutex> lock(gMemoryInjectLock);
    gCountdown = nth;
    gPersistent = persistent;
}

HLOCAL LocalAlloc(UINT flags, size_t bytes) {
    if (bytes > (size_t(1) << 40) || AllocFailureInjected()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // A request for 0 bytes still gets a real block of capacity 16, while LocalSize answers 0 for
    // it.
    size_t capacity = RoundUp(bytes ? bytes : 1);
    Header* h = static_cast<Header*>(malloc(sizeof(Header) + capacity));
    if (!h) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    h->size = bytes;
    h->capacity = capacity;
    h->magic = kLiveMagic;
    if (flags & LMEM_ZEROINIT) memset(h + 1, 0, bytes);
    return h + 1;
}

HLOCAL LocalReAlloc(HLOCAL mem, size_t bytes, UINT flags) {
    Header* h = HeaderOf(mem);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (flags & LMEM_MODIFY) return mem;
    // The limit of 2^40 bytes also keeps the rounding and the added header from overflowing.
    if (bytes > (size_t(1) << 40) || AllocFailureInjected()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    size_t old = h->size;
    if (bytes <= Capacity(h)) {
        // Fits where it lies: no move, whatever the flags.
        if (bytes > old && (flags & LMEM_ZEROINIT)) memset(reinterpret_cast<char*>(h + 1) + old, 0, bytes - old);
        h->size = bytes;
        return mem;
    }
    if (!(flags & LMEM_MOVEABLE)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    size_t capacity = RoundUp(bytes);
    // A failed realloc leaves the old block untouched, so the caller's handle stays good.
    Header* moved = static_cast<Header*>(realloc(h, sizeof(Header) + capacity));
    if (!moved) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (flags & LMEM_ZEROINIT) memset(reinterpret_cast<char*>(moved + 1) + old, 0, bytes - old);
    moved->size = bytes;
    moved->capacity = capacity;
    return moved + 1;
}

HLOCAL LocalFree(HLOCAL mem) {
    if (!mem) return nullptr;
    Header* h = HeaderOf(mem);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return mem;
    }
    h->magic = 0;
    free(h);
    return nullptr;
}

size_t LocalSize(HLOCAL mem) {
    Header* h = HeaderOf(mem);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return h->size;
}

LPVOID LocalLock(HLOCAL mem) { return HeaderOf(mem) ? mem : nullptr; }
BOOL LocalUnlock(HLOCAL) { return FALSE; }
HLOCAL LocalHandle(LPCVOID mem) { return const_cast<LPVOID>(mem); }
