// The engine's memory pool: size classes of 4-byte steps, pages of 10 and then 100 slots,
// a free list capped at 100 entries, and one compaction-and-retry when the host runs dry.
#include "workbook/base/MemPool.h"

#include <cassert>
#include <cstring>

namespace {

// The mask works because the alignment is a power of two: 4 becomes 8, 12 becomes 16, and 16 stays
// 16.
size_t RoundUpAlign(size_t n) { return (n + kMemPoolAlignment - 1) & ~(kMemPoolAlignment - 1); }

// The slots start right behind the page header, whose size is a multiple of the alignment, so the
// first slot is as well aligned as the page.
uint8_t* PageSlots(MemPoolPage* page) { return reinterpret_cast<uint8_t*>(page + 1); }

MemPoolSlotHeader* SlotHeader(uint8_t* slot) { return reinterpret_cast<MemPoolSlotHeader*>(slot); }

void* SlotBlock(uint8_t* slot) { return slot + sizeof(MemPoolSlotHeader); }

// Only valid for a block from a page. A block obtained straight from the host has no slot header
// before it, so look up its range first.
MemPoolSlotHeader* BlockHeader(void* block) {
    return reinterpret_cast<MemPoolSlotHeader*>(static_cast<uint8_t*>(block) - sizeof(MemPoolSlotHeader));
}

// The first range that starts after addr.
uint32_t RangeAfter(const MemPool* pool, uintptr_t addr) {
    // Binary search for the upper bound: everything below lo starts at or before addr, everything
    // from hi on starts after it. The range that may contain addr is therefore the one just before
    // the result, and 0 means there is none.
    uint32_t lo = 0, hi = pool->pageRangeCount;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (pool->pageRanges[mid].first <= addr) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

// Room for one more range; false when the host has none (the page is then not made either).
bool ReserveRange(MemPool* pool) {
    if (pool->pageRangeCount < pool->pageRangeCapacity) return true;
    const uint32_t grown = pool->pageRangeCapacity ? pool->pageRangeCapacity * 2 : 16;
    const size_t bytes = sizeof(MemPoolPageRange) * grown;
    // The table comes from the host, not from the pool itself. Pointer and capacity change only on
    // success, so a failed growth leaves the old table usable.
    void* moved = pool->pageRanges ? pool->host.realloc(pool->host.user, pool->pageRanges, bytes)
                                   : pool->host.alloc(pool->host.user, bytes);
    if (!moved) return false;
    pool->pageRanges = static_cast<MemPoolPageRange*>(moved);
    pool->pageRangeCapacity = grown;
    return true;
}

// Expects ReserveRange to have succeeded first, since the entries above the insertion point move
// up by one without a capacity check.
void AddRange(MemPool* pool, MemPoolPage* page, MemPoolSizeClass* cls) {
    const auto first = reinterpret_cast<uintptr_t>(PageSlots(page));
    const uint32_t at = RangeAfter(pool, first);
    memmove(pool->pageRanges + at + 1, pool->pageRanges + at,
            sizeof(MemPoolPageRange) * (pool->pageRangeCount - at));
    const uintptr_t end = first + uintptr_t(page->slotStride) * page->slotCount;
    pool->pageRanges[at] = MemPoolPageRange{first, end, page, cls};
    ++pool->pageRangeCount;
}

void RemoveRange(MemPool* pool, MemPoolPage* page) {
    const uint32_t after = RangeAfter(pool, reinterpret_cast<uintptr_t>(PageSlots(page)));
    // The page's own range is the last one starting at or before its first slot. If that entry
    // belongs to another page, nothing is removed.
    if (after == 0 || pool->pageRanges[after - 1].page != page) return;
    memmove(pool->pageRanges + after - 1, pool->pageRanges + after,
            sizeof(MemPoolPageRange) * (pool->pageRangeCount - after));
    --pool->pageRangeCount;
}

MemPoolPage* NewPage(MemPool* pool, MemPoolSizeClass* cls, uint32_t slots) {
    // The range entry is reserved before the page is allocated, so nothing can fail once the page
    // exists and no page goes without a range.
    if (!ReserveRange(pool)) return nullptr;
    // For a 12-byte class the stride is 8 + 16 = 24, for a 4-byte class 8 + 8 = 16. Slots keep the
    // 8-byte alignment whatever the block size.
    uint32_t stride = static_cast<uint32_t>(sizeof(MemPoolSlotHeader) + RoundUpAlign(cls->blockSize));
    auto* page = static_cast<MemPoolPage*>(
        pool->host.alloc(pool->host.user, sizeof(MemPoolPage) + static_cast<size_t>(stride) * slots));
    if (!page) return nullptr;
    page->next = nullptr;
    page->slotCount = slots;
    page->slotStride = stride;
    page->unlisted = slots;
    page->pad = 0;
    // All slots start off the free list, so the page joins the withFree chain at once. Linking it
    // into firstPage is left to the caller.
    page->nextWithFree = cls->withFree;
    cls->withFree = page;
    uint8_t* slot = PageSlots(page);
    for (uint32_t i = 0; i < slots; ++i, slot += stride) *SlotHeader(slot) = MemPoolSlotHeader{0, 0, 0};
    AddRange(pool, page, cls);
    cls->unlisted += slots;
    return page;
}

// Only when the list is empty: the free slots of the pages that have any, until the list is
// full. With the list empty every free slot is off it, so a slot not in use is one to list.
void MemPoolRefillFreeList(MemPoolSizeClass* cls) {
    if (cls->freeCount != 0) return;
    // Pages are drained from the head of the chain. A 10-slot page adds 10 entries and the loop
    // goes on to the next; a fresh 100-slot page fills an empty list alone.
    while (MemPoolPage* page = cls->withFree) {
        uint8_t* slot = PageSlots(page);
        for (uint32_t i = 0; i < page->slotCount && page->unlisted != 0; ++i, slot += page->slotStride) {
            if (SlotHeader(slot)->inUse) continue;
            cls->freeList[cls->freeCount++] = SlotBlock(slot);
            --page->unlisted;
            --cls->unlisted;
            if (cls->freeCount == kMemPoolFreeListCap)
                break;
        }
        assert(page->unlisted == 0 || cls->freeCount == kMemPoolFreeListCap);
        // A page leaves the chain exactly when its last unlisted slot is listed, even if that also
        // fills the list. ReleaseToClass relies on this to know when to link it again.
        if (page->unlisted == 0)
            cls->withFree = page->nextWithFree;
        if (cls->freeCount == kMemPoolFreeListCap)
            return;
    }
}

MemPoolSizeClass* MemPoolAddSizeClass(MemPool* pool, int k) {
    auto* cls = static_cast<MemPoolSizeClass*>(pool->host.alloc(pool->host.user, sizeof(MemPoolSizeClass)));
    if (!cls) return nullptr;
    memset(cls, 0, sizeof *cls);
    cls->blockSize = static_cast<uint16_t>(4 * k + 4);
    pool->classes[k] = cls;
    // A class whose first page failed stays in place with no pages; the next request
    // starts it with a page of 100 slots.
    cls->firstPage = NewPage(pool, cls, kMemPoolFirstPageSlots);
    if (!cls->firstPage) return nullptr;
    MemPoolRefillFreeList(cls);
    return cls;
}

void* MemPoolTakeBlock(MemPool* pool, MemPoolSizeClass* cls) {
    // Free slots in existing pages are used up before a new page is requested from the host.
    if (cls->freeCount == 0) MemPoolRefillFreeList(cls);
    if (cls->freeCount == 0) {
        MemPoolPage* page = NewPage(pool, cls, kMemPoolPageSlots);
        if (!page) return nullptr;
        page->next = cls->firstPage;
        cls->firstPage = page;
        MemPoolRefillFreeList(cls);
    }
    // The most recently freed block goes out first. Setting the flag keeps refills and compaction
    // from treating the slot as free.
    void* block = cls->freeList[--cls->freeCount];
    BlockHeader(block)->inUse = 1;
    return block;
}

// The page range that holds the block, or null for a host block.
const MemPoolPageRange* MemPoolFindRange(MemPool* pool, const void* block) {
    const auto addr = reinterpret_cast<uintptr_t>(block);
    const uint32_t after = RangeAfter(pool, addr);
    if (after == 0) return nullptr;
    const MemPoolPageRange& range = pool->pageRanges[after - 1];
    // Pages need not be adjacent, so an address past the end of the preceding range lies in a gap
    // and belongs to the host.
    if (addr >= range.end) return nullptr;
    assert((addr - range.first) % range.page->slotStride == sizeof(MemPoolSlotHeader));
    return &range;
}

void ReleaseToClass(const MemPoolPageRange& range, void* block) {
    MemPoolSlotHeader* header = BlockHeader(block);
    if (!header->inUse) return; // freed twice: listing it again would hand it out twice
    header->inUse = 0;
    MemPoolSizeClass* cls = range.cls;
    if (cls->freeCount < kMemPoolFreeListCap) {
        cls->freeList[cls->freeCount++] = block;
        return;
    }
    ++cls->unlisted;
    MemPoolPage* page = range.page;
    // Only the step from 0 to 1 links the page. Linking it on a later free too would put it in the
    // chain twice and corrupt it.
    if (page->unlisted++ == 0) {
        page->nextWithFree = cls->withFree;
        cls->withFree = page;
    }
}

} // namespace

QelError MemPoolCreate(const EngineAllocator* allocator, MemPool** out) {
    if (!out) return generalErrNULLPointer;
    *out = nullptr;
    // freeMemory is not required; the other three functions are.
    if (!allocator || !allocator->alloc || !allocator->free || !allocator->realloc)
        return generalErrNULLPointer;
    auto* pool = static_cast<MemPool*>(allocator->alloc(allocator->user, sizeof(MemPool)));
    if (!pool) return generalErrMemoryError;
    memset(pool, 0, sizeof *pool);
    // The allocator record is copied, but whatever its user pointer refers to has to outlive the
    // pool.
    pool->host = *allocator;
    *out = pool;
    return kQelOk;
}

void* MemPoolAlloc(MemPool* pool, size_t size) {
    if (size >= kMemPoolSmallLimit) {
        void* block = pool->host.alloc(pool->host.user, size);
        if (!block) {
            // Compaction may return empty pages to the host, which gives the second attempt a
            // chance.
            MemPoolCompact(pool);
            block = pool->host.alloc(pool->host.user, size);
        }
        return block;
    }
    // Class k serves sizes 4k to 4k + 3 with blocks of 4k + 4 bytes: a request for 13 bytes uses
    // class 3 and gets 16. A size of 0 still gets a 4-byte block.
    int k = static_cast<int>(size / 4);
    MemPoolSizeClass* cls = pool->classes[k];
    if (!cls) {
        cls = MemPoolAddSizeClass(pool, k);
        if (!cls) return nullptr;
    }
    void* block = MemPoolTakeBlock(pool, cls);
    if (!block) {
        // The class had no free slot left, so the retry depends on the host having room for a new
        // page. Compaction frees pages but not class records, so cls stays valid.
        MemPoolCompact(pool);
        block = MemPoolTakeBlock(pool, cls);
    }
    return block;
}

void MemPoolFree(MemPool* pool, void* block) {
    const MemPoolPageRange* range = block ? MemPoolFindRange(pool, block) : nullptr;
    if (!range) {
        pool->host.free(pool->host.user, block);
        return;
    }
    ReleaseToClass(*range, block);
}

void* MemPoolRealloc(MemPool* pool, void* block, size_t size) {
    const MemPoolPageRange* range = block ? MemPoolFindRange(pool, block) : nullptr;
    if (range) {
        // The requested size is not recorded, so the class size bounds the copy: growing a 10-byte
        // request to 40 copies 12 bytes, the whole old block.
        const uint16_t oldSize = range->cls->blockSize;
        void* moved = MemPoolAlloc(pool, size);
        if (!moved) {
            MemPoolCompact(pool);
            moved = MemPoolAlloc(pool, size);
            if (!moved) return nullptr;
        }
        memcpy(moved, block, size < oldSize ? size : oldSize);
        // The allocation may have added a page and so moved the ranges: look the block up again.
        ReleaseToClass(*MemPoolFindRange(pool, block), block);
        return moved;
    }
    // A block without a range, null included, goes to the host's realloc at any size. A host block
    // shrunk below 128 bytes stays with the host, and MemPoolFree still recognises it because no
    // range holds it.
    void* moved = pool->host.realloc(pool->host.user, block, size);
    if (!moved) {
        MemPoolCompact(pool);
        moved = pool->host.realloc(pool->host.user, block, size);
    }
    return moved;
}

void MemPoolCompact(MemPool* pool) {
    for (MemPoolSizeClass* cls : pool->classes) {
        if (!cls) continue;
        // Every free slot goes off the list; the counts and the pages with free slots are made
        // again from the slots themselves.
        cls->freeCount = 0;
        cls->unlisted = 0;
        cls->withFree = nullptr;
        // link points at the pointer that leads to the current page, either firstPage or the
        // previous page's next, so removing the first page needs no special case.
        MemPoolPage** link = &cls->firstPage;
        while (MemPoolPage* page = *link) {
            uint32_t free = 0;
            uint8_t* slot = PageSlots(page);
            for (uint32_t i = 0; i < page->slotCount; ++i, slot += page->slotStride)
                free += SlotHeader(slot)->inUse == 0;
            if (free != page->slotCount) {
                page->unlisted = free;
                if (free != 0) {
                    page->nextWithFree = cls->withFree;
                    cls->withFree = page;
                    cls->unlisted += free;
                }
                link = &page->next;
            } else {
                *link = page->next;
                // The range has to go with the page. Left behind, it would make a later host block
                // at the same address look like a pool block.
                RemoveRange(pool, page);
                pool->host.free(pool->host.user, page);
            }
        }
        // Compaction emptied the list, so the refill can safely list the free slots of the pages
        // that were kept.
        MemPoolRefillFreeList(cls);
    }
}

void MemPoolDestroy(MemPool** poolRef) {
    if (!poolRef || !*poolRef) return;
    MemPool* pool = *poolRef;
    // The allocator is copied out because the pool record holding it is itself freed through it.
    EngineAllocator host = pool->host;
    for (MemPoolSizeClass* cls : pool->classes) {
        if (!cls) continue;
        for (MemPoolPage* page = cls->firstPage; page;) {
            // The link is read before the page that contains it is freed.
            MemPoolPage* next = page->next;
            host.free(host.user, page);
            page = next;
        }
        // Blocks of 128 bytes and more are not recorded in the pool, so destroying it does not
        // free them; their owners have to do so beforehand.
        host.free(host.user, cls);
    }
    if (pool->pageRanges) host.free(host.user, pool->pageRanges);
    host.free(host.user, pool);
    *poolRef = nullptr;
}

EngineAllocator MemPoolMakeAllocator(MemPool* pool, uint64_t (*freeMemory)()) {
    EngineAllocator a{};
    // The lambdas capture nothing, so they convert to plain function pointers and the pool travels
    // in user. The returned record must not be used after the pool is destroyed.
    a.alloc = [](void* user, size_t size) { return MemPoolAlloc(static_cast<MemPool*>(user), size); };
    a.free = [](void* user, void* block) { MemPoolFree(static_cast<MemPool*>(user), block); };
    a.realloc = [](void* user, void* block, size_t size) {
        return MemPoolRealloc(static_cast<MemPool*>(user), block, size);
    };
    a.freeMemory = freeMemory;
    a.user = pool;
    return a;
}
