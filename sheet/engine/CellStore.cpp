// Blocks of cells, their use order and swapping, and the sheets' row-major cell indexes.
#include "sheet/engine/CellStore.h"

#include <cstring>

#include "sheet/engine/CellSwap.h"
#include "sheet/engine/MemPool.h"

namespace {

// The count includes the store's own hold of 1, so a value above 1 means that someone outside
// holds the cell and CellBlockStoreSwapOut must leave its block alone.
bool Pin(Cell* c) {
    if (c->pinCount == UINT32_MAX) return false; // never wraps back to "unpinned"
    ++c->pinCount;
    return true;
}

// The block must be in the list. A missing neighbour means it was the head or tail, so that end of
// the store is moved instead. Its own links are cleared for the next InsertAfter.
void Unlink(CellBlockStore* s, CellBlock* b) {
    if (b->previous) b->previous->next = b->next;
    else s->head = b->next;
    if (b->next) b->next->previous = b->previous;
    else s->tail = b->previous;
    b->next = b->previous = nullptr;
}

// A null place to insert after puts the block at the head, which also covers an empty list, where
// it becomes the tail too.
void InsertAfter(CellBlockStore* s, CellBlock* after, CellBlock* b) {
    b->previous = after;
    b->next = after ? after->next : s->head;
    if (b->next) b->next->previous = b;
    else s->tail = b;
    if (after) after->next = b;
    else s->head = b;
}

// A use of the block makes it the most recently used: eviction takes blocks from the head, least
// recently used first, so a scan through a sheet larger than memory keeps the blocks it just read.
void MarkUsed(CellBlockStore* s, CellBlock* b) {
    if (s->tail == b)
        return;
    Unlink(s, b);
    InsertAfter(s, s->tail, b);
}

// The cells are attached only after a complete read, so a failure leaves the block swapped out and
// the read can be tried again. The swap slot is kept, which lets a later eviction skip the write
// if no cell has changed.
QelError ReadBack(CellBlockStore* s, CellBlock* b) {
    if (!b->swappedOut) return kQelOk;
    auto* cells = static_cast<Cell*>(EngineAlloc(sizeof(Cell) * kCellBlockSize));
    if (!cells) return generalErrUnknownError;
    memset(cells, 0, sizeof(Cell) * kCellBlockSize);
    QelError e = CellSwapReadBlock(s->swap, b->swapSlot, cells, b->cellCount);
    if (e) {
        EngineFree(cells);
        return e;
    }
    b->cells = cells;
    b->swappedOut = 0;
    return kQelOk;
}

QelError Touch(CellBlockStore* s, CellBlock* b) {
    // Reading comes first, so a block that could not be brought back keeps its place in the use
    // order.
    QelError e = ReadBack(s, b);
    if (e) return e;
    MarkUsed(s, b);
    return kQelOk;
}

// An entry's place packs the block number above the slot within the block. If kCellSlotBits were
// 8, place 0x305 would be slot 5 of block 3.
CellBlock* BlockOf(const CellBlockStore* s, const CellIndexEntry* entry) {
    return s->blocks[entry->place >> kCellSlotBits];
}
uint32_t SlotOf(const CellIndexEntry* entry) {
    return entry->place & ((1u << kCellSlotBits) - 1);
}

CellIndexEntry* EntryAt(const CellIndex* index, uint32_t position) {
    return static_cast<CellIndexEntry*>(ChunkArrayAt(&index->entries, position));
}

// The cell of an entry, its block read back and touched; null with the code on failure.
Cell* CellOf(CellIndex* index, uint32_t position, QelError* code) {
    CellIndexEntry* entry = EntryAt(index, position);
    if (!entry) return nullptr;
    Cell* c = nullptr;
    QelError e = CellBlockStoreGetCell(index->store, entry, &c);
    if (e && code) *code = e;
    return e ? nullptr : c;
}

// Row-major order, on which the searches depend: row 2, column 9 comes before row 3, column 0.
int Compare(const Cell* c, uint32_t column, uint32_t row) {
    if (c->row != row) return c->row < row ? -1 : 1;
    if (c->column != column) return c->column < column ? -1 : 1;
    return 0;
}

} // namespace

// Copying a null handle succeeds and gives null; false means only that the pin count is full. The
// target is overwritten without being released, so it must not hold a pin of its own.
bool CellHandleCopy(CellHandle source, CellHandle* target) {
    *target = nullptr;
    if (!source) return true;
    if (!Pin(source)) return false;
    *target = source;
    return true;
}

void CellHandleRelease(CellHandle* handle) {
    // Stops at 1, the store's own hold, so releasing a handle never makes a stored cell look like
    // an unoccupied slot.
    if (*handle && (*handle)->pinCount > 1) --(*handle)->pinCount;
    *handle = nullptr;
}

QelError CellBlockStoreCreate(const EngineHost* host, CellSwap* swap, CellBlockStore** out) {
    *out = nullptr;
    auto* s = static_cast<CellBlockStore*>(EngineAlloc(sizeof(CellBlockStore)));
    if (!s) return generalErrMemoryError;
    memset(s, 0, sizeof *s);
    // The host is copied into the store, and each index initialised on the store points at the
    // allocator in that copy. The store must therefore stay at its address and outlive its
    // indexes.
    if (host) s->host = *host;
    s->swap = swap;
    *out = s;
    return kQelOk;
}

void CellBlockStoreDestroy(CellBlockStore** ref) {
    if (!ref || !*ref) return;
    CellBlockStore* s = *ref;
    // This frees only the table of block pointers; the blocks themselves are reached through the
    // use list below, which holds swapped-out ones as well.
    EngineFree(s->blocks);
    for (CellBlock* b = s->head; b;) {
        // Read before the block is freed, since an allocated block takes its links with it.
        CellBlock* next = b->next;
        if (b->cells) {
            for (uint32_t i = 0; i < b->cellCount; ++i)
                if (b->cells[i].pinCount) CellValueFree(&b->cells[i].value);
            EngineFree(b->cells);
        }
        // Inline blocks are part of the store's own memory and go with it.
        if (b->allocated) EngineFree(b);
        b = next;
    }
    EngineFree(s);
    *ref = nullptr;
}

QelError CellBlockStoreAddCell(CellBlockStore* s, CellIndexEntry* entry, const Cell* cell) {
    CellBlock* b = s->current;
    // A current block that has been swapped out is not read back just to be filled up; a new block
    // is started instead.
    if (!b || b->swappedOut || b->cellCount >= kCellBlockSize) {
        if (s->blockCount >= kCellStoreMostBlocks)
            return generalErrMemoryError;
        if (s->blockCount == s->blockCapacity) {
            // Room for the new block's number first, so that nothing changes when it cannot be had.
            const uint32_t capacity = s->blockCapacity ? s->blockCapacity * 2 : 64;
            auto* grown = static_cast<CellBlock**>(EngineRealloc(s->blocks, sizeof(CellBlock*) * capacity));
            if (!grown)
                return generalErrMemoryError;
            s->blocks = grown;
            s->blockCapacity = capacity;
        }
        bool allocated = s->inlineUsed >= kCellStoreInlineBlocks;
        // The first blocks come from the array inside the store, later ones from the allocator.
        // inlineUsed is raised only once the cell memory is there, so a failed attempt leaves the
        // inline block available.
        b = allocated ? static_cast<CellBlock*>(EngineAlloc(sizeof(CellBlock))) : &s->inlineBlocks[s->inlineUsed];
        if (!b) return generalErrUnknownError;
        memset(b, 0, sizeof *b);
        b->swapSlot = -1;
        b->allocated = allocated;
        b->cells = static_cast<Cell*>(EngineAlloc(sizeof(Cell) * kCellBlockSize));
        if (!b->cells) {
            if (allocated) EngineFree(b);
            return generalErrMemoryError;
        }
        memset(b->cells, 0, sizeof(Cell) * kCellBlockSize);
        if (!allocated) ++s->inlineUsed;
        InsertAfter(s, s->tail, b);
        s->current = b;
        b->number = s->blockCount;
        s->blocks[s->blockCount++] = b;
    }
    // Must be taken before cellCount is raised, as the old count is the new cell's slot. A block's
    // number and slots never change afterwards, so the entry stays valid across swapping.
    entry->place = b->number << kCellSlotBits | b->cellCount;
    Cell* slot = &b->cells[b->cellCount++];
    *slot = *cell;
    // The store's own hold, whatever count the caller's cell had. The flags then mark the slot as
    // stored but not yet matching the swap file, which makes the next swap-out write the block.
    slot->pinCount = 1;
    slot->flags = uint8_t((cell->flags | kCellStored) & ~kCellSwapCurrent);
    return kQelOk;
}

// The pointer is not pinned: it lasts only until the block is swapped out, so anything that may
// evict blocks can invalidate it. CellIndexGetAt and CellIndexLookup pin the cell for callers who
// keep it.
QelError CellBlockStoreGetCell(CellBlockStore* s, const CellIndexEntry* entry, Cell** out) {
    *out = nullptr;
    CellBlock* b = BlockOf(s, entry);
    QelError e = Touch(s, b);
    if (e) return e;
    *out = &b->cells[SlotOf(entry)];
    return kQelOk;
}

// Writes the block only if it has no swap slot yet or holds a stored cell changed since the last
// write, then frees its memory. kQelOk does not mean that memory was freed: a block with a held
// cell, or one already out, is left as it is.
QelError CellBlockStoreSwapOut(CellBlockStore* s, CellBlock* b) {
    if (b->swappedOut || !b->cells) return kQelOk;
    bool write = b->swapSlot < 0;
    for (uint32_t i = 0; i < b->cellCount; ++i) {
        const Cell& c = b->cells[i];
        if (c.pinCount > 1) return kQelOk; // a held cell keeps its block in memory
        if ((c.flags & kCellStored) && !(c.flags & kCellSwapCurrent)) write = true;
    }
    if (write) {
        if (!s->swap) return generalErrUnknownError;
        // Set before the write, so that the cells handed to the swap already carry the mark.
        for (uint32_t i = 0; i < b->cellCount; ++i)
            if (b->cells[i].flags & kCellStored) b->cells[i].flags |= kCellSwapCurrent;
        // A local copy, so that a failed write leaves the block's recorded slot untouched.
        int64_t slot = b->swapSlot;
        QelError e = CellSwapWriteBlock(s->swap, &slot, b->cells, b->cellCount);
        if (e) {
            // Without this the cells would pass for written, and the next attempt could drop them
            // without saving them.
            for (uint32_t i = 0; i < b->cellCount; ++i) b->cells[i].flags &= uint8_t(~kCellSwapCurrent);
            return e;
        }
        b->swapSlot = slot;
    }
    for (uint32_t i = 0; i < b->cellCount; ++i)
        if (b->cells[i].pinCount == 1) {
            CellValueFree(&b->cells[i].value);
            b->cells[i].pinCount = 0;
        }
    EngineFree(b->cells);
    b->cells = nullptr;
    b->swappedOut = 1;
    return kQelOk;
}

// Swaps out one block at a time, least recently used first, and retries after each, so no more is
// evicted than the request needs. A block with a held cell frees nothing and the loop moves on; a
// failed swap-out ends it with null. Swapping out does not relink blocks, so following b->next
// stays valid.
void* CellBlockStoreAllocWithEviction(CellBlockStore* s, const EngineAllocator* host, size_t size) {
    void* p = host->alloc(host->user, size);
    for (CellBlock* b = s->head; !p && b; b = b->next) {
        if (b->swappedOut) continue;
        if (CellBlockStoreSwapOut(s, b) != kQelOk) break;
        p = host->alloc(host->user, size);
    }
    return p;
}

// Each retry passes the same block again, so the host's realloc must leave it intact when it
// fails.
void* CellBlockStoreReallocWithEviction(CellBlockStore* s, const EngineAllocator* host, void* block, size_t size) {
    void* p = host->realloc(host->user, block, size);
    for (CellBlock* b = s->head; !p && b; b = b->next) {
        if (b->swappedOut) continue;
        if (CellBlockStoreSwapOut(s, b) != kQelOk) break;
        p = host->realloc(host->user, block, size);
    }
    return p;
}

QelError CellIndexInit(const EngineHost* host, CellBlockStore* store, CellIndex* out) {
    memset(out, 0, sizeof *out);
    out->store = store;
    // Chunks grow with free memory: 8,000,000 bytes give a factor of 10, thus 10,000 entries per
    // chunk. With no host or no freeMemory function the factor is 1.
    uint64_t available = host && host->allocator.freeMemory ? host->allocator.freeMemory() : 0;
    uint64_t factor = available / 800000;
    if (factor < 1) factor = 1;
    if (factor > 20) factor = 20;
    out->entries.allocator = &store->host.allocator;
    out->entries.elementSize = sizeof(CellIndexEntry);
    out->entries.chunkSize = 1000;
    out->entries.chunkFactor = uint32_t(factor);
    return kQelOk;
}

void CellIndexFree(CellIndex* index) {
    // Goes through the store's allocator, so an index must be freed before its store. The cells
    // stay in the store.
    if (index->entries.allocator) ChunkArrayFree(&index->entries);
    memset(index, 0, sizeof *index);
}

// Returns the position of the cell, or where it would have to be inserted; a target after all
// cells gives the count. A failed read returns 0, which is also a valid position, so the code must
// be checked before the result is used.
uint32_t CellIndexFind(CellIndex* index, uint32_t column, uint32_t row, QelError* code) {
    if (code) *code = kQelOk;
    uint32_t count = index->entries.count;
    if (count == 0) return 0;
    uint32_t per = index->entries.chunkSize * (index->entries.chunkFactor ? index->entries.chunkFactor : 1);
    uint32_t lo = 0, hi = count;
    // The last chunk whose first cell lies before the target, by halving over the chunks' first
    // cells (sorted as the cells are), so that a lookup far down a large sheet costs no more than
    // one near its top.
    uint32_t first = 1, last = (count - 1) / per; // chunks 1 .. last may start before the target
    // With 2,500 entries and 1,000 per chunk, last is 2 and only positions 1000 and 2000 are
    // probed. As first starts at 1, mid - 1 cannot wrap below zero.
    while (first <= last) {
        const uint32_t mid = first + (last - first) / 2;
        QelError e = kQelOk;
        Cell* c = CellOf(index, mid * per, &e);
        if (!c) {
            if (code) *code = e;
            return 0;
        }
        if (Compare(c, column, row) >= 0) {
            last = mid - 1;
        } else {
            lo = mid * per;
            first = mid + 1;
        }
    }
    // The answer may be hi itself. A target that is the first cell of a chunk, say position 1000,
    // stops the halving at lo = 0, and the final scan runs up to hi = 1000 and returns it.
    hi = lo + per < count ? lo + per : count;
    // With at least three entries left, mid lies strictly between lo and hi, so setting lo to mid
    // always shrinks the range.
    while (hi - lo >= 3) {
        uint32_t mid = lo + (hi - lo) / 2;
        QelError e = kQelOk;
        Cell* c = CellOf(index, mid, &e);
        if (!c) {
            if (code) *code = e;
            return 0;
        }
        int cmp = Compare(c, column, row);
        if (cmp == 0) return mid;
        if (cmp > 0) hi = mid;
        else lo = mid;
    }
    for (; lo < hi; ++lo) {
        QelError e = kQelOk;
        Cell* c = CellOf(index, lo, &e);
        if (!c) {
            if (code) *code = e;
            return 0;
        }
        if (Compare(c, column, row) >= 0) break;
    }
    return lo;
}

CellHandle CellIndexGetAt(CellIndex* index, uint32_t position, QelError* code) {
    if (code) *code = kQelOk;
    Cell* c = CellOf(index, position, code);
    if (!c || !Pin(c)) return nullptr;
    return c;
}

CellHandle CellIndexLookup(CellIndex* index, uint32_t column, uint32_t row, QelError* code) {
    QelError e = kQelOk;
    uint32_t at = CellIndexFind(index, column, row, &e);
    if (code) *code = e;
    if (e || at >= index->entries.count) return nullptr;
    Cell* c = CellOf(index, at, code);
    // CellIndexFind also returns a place for absent cells, so the cell found there has to be
    // compared with the one asked for.
    if (!c || c->column != column || c->row != row || !Pin(c)) return nullptr;
    return c;
}

// The position must be the one from CellIndexFind, or the row-major order breaks. The entry's room
// is made first, so that a failure there leaves no cell in the store without an entry.
QelError CellIndexInsert(CellIndex* index, uint32_t position, const Cell* cell) {
    QelError e = ChunkArrayInsertAt(&index->entries, position, nullptr);
    if (e) return e;
    CellIndexEntry entry{};
    e = CellBlockStoreAddCell(index->store, &entry, cell);
    if (e) {
        ChunkArrayRemoveAt(&index->entries, position); // no entry stays behind without its cell
        return e;
    }
    *EntryAt(index, position) = entry;
    MarkUsed(index->store, BlockOf(index->store, &entry));
    return kQelOk;
}

void CellIndexRemoveAt(CellIndex* index, uint32_t position) {
    CellIndexEntry* entry = EntryAt(index, position);
    if (!entry) return;
    CellBlock* b = BlockOf(index->store, entry);
    // Only a block in memory has a value to free here; for a swapped-out one just the entry goes.
    // The emptied slot is not handed out again, as cellCount only grows.
    if (b->cells) {
        Cell* c = &b->cells[SlotOf(entry)];
        CellValueFree(&c->value);
        memset(&c->value, 0, sizeof c->value);
        c->pinCount = 0;
        // Makes the next swap-out write the block again, since its image still shows the removed
        // cell.
        c->flags &= uint8_t(~kCellSwapCurrent);
    }
    ChunkArrayRemoveAt(&index->entries, position);
}

void CellIndexIterBegin(CellIndex* index, CellIndexIter* iter) {
    iter->index = index;
    iter->position = -1;
}

CellHandle CellIndexIterNext(CellIndexIter* iter, QelError* code) {
    if (code) *code = kQelOk;
    if (iter->position + 1 >= int64_t(iter->index->entries.count)) {
        // Parks the iterator just past the last cell, so that a following CellIndexIterPrev
        // returns the last one.
        iter->position = iter->index->entries.count;
        return nullptr;
    }
    ++iter->position;
    return CellIndexGetAt(iter->index, uint32_t(iter->position), code);
}

CellHandle CellIndexIterPrev(CellIndexIter* iter) {
    int64_t count = iter->index->entries.count;
    // A fresh iterator starts from the end here, so the same CellIndexIterBegin serves both
    // directions: with 5 cells the first call returns position 4.
    if (iter->position < 0) iter->position = count;
    if (iter->position <= 0) {
        iter->position = 0;
        return nullptr;
    }
    --iter->position;
    return CellIndexGetAt(iter->index, uint32_t(iter->position), nullptr);
}
