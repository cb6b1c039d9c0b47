// The engine's small-block allocator: requests under 128 bytes come from per-size pages that
// the pool keeps itself, larger ones from the host. When memory runs out, wholly free pages go
// back to the host and the request is tried once more.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/base/EngineHost.h"
#include "workbook/base/SheetAppServices.h"

constexpr int kMemPoolClassCount = 32;
constexpr size_t kMemPoolSmallLimit = 128; // requests of this size and more go to the host
constexpr int kMemPoolFreeListCap = 100;
constexpr uint32_t kMemPoolFirstPageSlots = 10;
constexpr uint32_t kMemPoolPageSlots = 100;
// Every block the pool hands out is aligned for any engine record (pointers, doubles, 64-bit words).
constexpr size_t kMemPoolAlignment = 8;

struct MemPoolPage {
    MemPoolPage* next;
    // The next page of the class that has free slots off the free list (see withFree).
    MemPoolPage* nextWithFree;
    uint32_t slotCount;
    uint32_t slotStride; // header plus the block rounded up to the alignment
    uint32_t unlisted;   // this page's free slots that are not on the free list
    uint32_t pad;
    // slots follow, each a MemPoolSlotHeader and then the block
};

// The in-use flag sits in the second 16-bit half of the word just before a block.
struct MemPoolSlotHeader {
    uint16_t unused;
    uint16_t inUse;
    uint32_t pad;
};
static_assert(sizeof(MemPoolSlotHeader) == kMemPoolAlignment);
static_assert(sizeof(MemPoolPage) % kMemPoolAlignment == 0);

struct MemPoolSizeClass {
    uint16_t blockSize; // 4·k + 4 for class k
    uint16_t freeCount; // entries on the free list, 0 to 100
    // Free slots in the pages that are not on the free list: a refill with none to find stops at
    // once instead of walking every full page (which made filling a large sheet quadratic).
    uint32_t unlisted;
    MemPoolPage* firstPage;
    // The pages holding those slots, linked through nextWithFree: a refill visits only them, so a
    // few slots freed among thousands of full pages cost no walk over the full ones.
    MemPoolPage* withFree;
    void* freeList[kMemPoolFreeListCap]; // a stack: last in, first out
};

// Where one page's slots lie, for finding the page of a block being freed.
struct MemPoolPageRange {
    uintptr_t first; // the first slot's address
    uintptr_t end;   // one past the last slot
    MemPoolPage* page;
    MemPoolSizeClass* cls;
};

struct MemPool {
    EngineAllocator host;
    MemPoolSizeClass* classes[kMemPoolClassCount];
    // Every page's range, sorted by address, so that a free finds its page by a binary search
    // rather than a walk over every page of every class (host memory, null until the first page).
    MemPoolPageRange* pageRanges;
    uint32_t pageRangeCount;
    uint32_t pageRangeCapacity;
};

// Makes the pool through the allocator's alloc; *out is null on failure.
[[nodiscard]] QelError MemPoolCreate(const EngineAllocator* allocator, MemPool** out);
// A block of at least size bytes, or null when memory ran out (after one compaction and retry).
void* MemPoolAlloc(MemPool* pool, size_t size);
// Returns a block to its page, or to the host when no page holds it. Null is handed to the host.
void MemPoolFree(MemPool* pool, void* block);
// Moves a pool block (always) or reallocates a host block; null leaves the old block valid.
void* MemPoolRealloc(MemPool* pool, void* block, size_t size);
// Gives wholly free pages back to the host and rebuilds the free lists.
void MemPoolCompact(MemPool* pool);
// Frees every page, class and the pool itself, and clears *pool.
void MemPoolDestroy(MemPool** pool);

// The pool as an EngineAllocator (what the program puts into every EngineHost).
EngineAllocator MemPoolMakeAllocator(MemPool* pool, uint64_t (*freeMemory)());

// Shorthands over the process's one pool.
inline void* EngineAlloc(size_t size) { return MemPoolAlloc(SheetAppGetEngineEnv(), size); }
inline void EngineFree(void* block) { MemPoolFree(SheetAppGetEngineEnv(), block); }
inline void* EngineRealloc(void* block, size_t size) {
    return MemPoolRealloc(SheetAppGetEngineEnv(), block, size);
}
// count × size with overflow refused: false when the product does not fit in size_t.
inline bool EngineSizeMul(size_t count, size_t size, size_t* out) {
    return !__builtin_mul_overflow(count, size, out);
}
