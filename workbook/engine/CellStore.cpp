// Blocks of cells, their use order and swapping, and the sheets' row-major cell indexes.
#include "workbook/engine/CellStore.h"

#include <cstring>

#include "workbook/engine/CellSwap.h"
#include "workbook/base/MemPool.h"

namespace {

bool Pin(Cell* c) {
    if (c->pinCount == UINT32_MAX) return false; // never wraps back to "unpinned"
    ++c->pinCount;
    return true;
}

void Unlink(CellBlockStore* s, CellBlock* b) {
    if (b->previous) b->previous->next = b->next;
    else s->head = b->next;
    if (b->next) b->next->previous = b->previous;
    else s->tail = b->previous;
    b->next = b->previous = nullptr;
}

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
    InsertAfter(s, s->tail, b);
    ++s->resident;
    s->spent = 0;
    return kQelOk;
}

QelError Touch(CellBlockStore* s, CellBlock* b) {
    QelError e = ReadBack(s, b);
    if (e) return e;
    MarkUsed(s, b);
    return kQelOk;
}

CellBlock* BlockOf(const CellBlockStore* s, const CellIndexEntry* entry) {
    return s->blocks[entry->place >> kCellSlotBits];
}
uint32_t SlotOf(const CellIndexEntry* entry) {
    return entry->place & ((1u << kCellSlotBits) - 1);
}

// ---- The index's segments ----

constexpr uint32_t kSlotMask = (1u << kCellSlotBits) - 1;

uint32_t PlaceIn(const CellIndexSegment* s, uint32_t offset) {
    return s->places ? s->places[offset].place : s->place + offset;
}

// The segment holding a position below the count: the one found last or the next one when a walk
// goes in order, else by halving over the segments' starts (which rise, no segment being empty).
uint32_t SegmentOf(CellIndex* index, uint32_t position) {
    CellIndexEntries& e = index->entries;
    // The last cell is the last segment's: an insertion compares with it first, and that must not
    // move the hint away from where the edits are (in a small heap every halving reads blocks back).
    if (position + 1 == e.count && e.segmentCount)
        return e.segmentCount - 1;
    const uint32_t h = e.hint;
    if (h < e.segmentCount) {
        const CellIndexSegment& s = e.segments[h];
        if (position >= s.start && position - s.start < s.count) return h;
        if (h + 1 < e.segmentCount && position - e.segments[h + 1].start < e.segments[h + 1].count &&
            position >= e.segments[h + 1].start)
            return e.hint = h + 1;
    }
    uint32_t lo = 0, hi = e.segmentCount;
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (e.segments[mid].start <= position) lo = mid;
        else hi = mid;
    }
    return e.hint = lo;
}

bool PlaceAt(CellIndex* index, uint32_t position, CellIndexEntry* out) {
    if (position >= index->entries.count) return false;
    const uint32_t k = SegmentOf(index, position);
    const CellIndexSegment* s = &index->entries.segments[k];
    out->place = PlaceIn(s, position - s->start);
    return true;
}

void* IndexRealloc(CellIndex* index, void* block, size_t size) {
    const EngineAllocator* a = index->entries.allocator;
    return block ? a->realloc(a->user, block, size) : a->alloc(a->user, size);
}
void IndexFree(CellIndex* index, void* block) {
    const EngineAllocator* a = index->entries.allocator;
    if (block) a->free(a->user, block);
}

QelError GrowSegments(CellIndex* index, uint32_t wanted) {
    CellIndexEntries& e = index->entries;
    if (wanted <= e.segmentCapacity) return kQelOk;
    uint32_t capacity = e.segmentCapacity ? e.segmentCapacity : 16;
    while (capacity < wanted) {
        if (capacity > UINT32_MAX / 2) return generalErrMemoryError;
        capacity *= 2;
    }
    size_t bytes;
    if (!EngineSizeMul(capacity, sizeof(CellIndexSegment), &bytes)) return generalErrMemoryError;
    auto* grown = static_cast<CellIndexSegment*>(IndexRealloc(index, e.segments, bytes));
    if (!grown) return generalErrMemoryError;
    e.segments = grown;
    e.segmentCapacity = capacity;
    return kQelOk;
}

// Room for at least wanted places in a segment held one by one (wanted <= the most a segment holds).
QelError RoomFor(CellIndex* index, CellIndexSegment* s, uint32_t wanted) {
    if (wanted <= s->capacity) return kQelOk;
    uint32_t capacity = s->capacity + s->capacity / 2;
    if (capacity < wanted) capacity = wanted;
    if (capacity < 64) capacity = 64;
    if (capacity > kCellIndexSegmentMost) capacity = kCellIndexSegmentMost;
    auto* grown =
        static_cast<CellIndexEntry*>(IndexRealloc(index, s->places, size_t(capacity) * sizeof(CellIndexEntry)));
    if (!grown) return generalErrMemoryError;
    s->places = grown;
    s->capacity = capacity;
    return kQelOk;
}

// A run becomes a segment held one by one, with room for one more place; the index answers the same.
QelError HoldOneByOne(CellIndex* index, CellIndexSegment* s) {
    if (s->places) return kQelOk;
    uint32_t capacity = s->count + 1 < 64 ? 64 : s->count + 1;
    if (capacity > kCellIndexSegmentMost) capacity = kCellIndexSegmentMost;
    auto* places = static_cast<CellIndexEntry*>(IndexRealloc(index, nullptr, size_t(capacity) * sizeof(CellIndexEntry)));
    if (!places) return generalErrMemoryError;
    for (uint32_t i = 0; i < s->count; ++i) places[i].place = s->place + i;
    s->places = places;
    s->capacity = capacity;
    return kQelOk;
}

// Makes what an insertion at position needs, changing nothing the index answers: room for two more
// segments, and where the place goes inside a segment, that segment held one by one with room for
// one more (a full one split in two).
QelError ReserveInsert(CellIndex* index, uint32_t position) {
    CellIndexEntries& e = index->entries;
    if (e.segmentCount > UINT32_MAX - 3) return generalErrMemoryError;
    QelError err = GrowSegments(index, e.segmentCount + 3);
    if (err) return err;
    if (position == e.count) {
        if (e.segmentCount == 0) return kQelOk;
        CellIndexSegment* last = &e.segments[e.segmentCount - 1];
        // A full last segment leaves the new place to a run of its own.
        return last->places && last->count < kCellIndexSegmentMost ? RoomFor(index, last, last->count + 1) : kQelOk;
    }
    const uint32_t k = SegmentOf(index, position);
    CellIndexSegment* s = &e.segments[k];
    if (!s->places) return HoldOneByOne(index, s);
    if (s->count < kCellIndexSegmentMost) return RoomFor(index, s, s->count + 1);
    const uint32_t half = s->count / 2;
    auto* upper =
        static_cast<CellIndexEntry*>(IndexRealloc(index, nullptr, size_t(kCellIndexSegmentMost) * sizeof(CellIndexEntry)));
    if (!upper) return generalErrMemoryError;
    memcpy(upper, s->places + half, size_t(s->count - half) * sizeof(CellIndexEntry));
    memmove(&e.segments[k + 2], &e.segments[k + 1], size_t(e.segmentCount - k - 1) * sizeof(CellIndexSegment));
    e.segments[k + 1] = CellIndexSegment{s->start + half, s->count - half, 0, kCellIndexSegmentMost, upper};
    s->count = half;
    ++e.segmentCount;
    return kQelOk;
}

// The insertion itself, after ReserveInsert for the same position: it cannot fail.
void InsertPlace(CellIndex* index, uint32_t position, uint32_t place) {
    CellIndexEntries& e = index->entries;
    if (position == e.count) {
        if (e.segmentCount) {
            CellIndexSegment* last = &e.segments[e.segmentCount - 1];
            if (!last->places && (last->place & kSlotMask) + last->count < kCellBlockSize &&
                place == last->place + last->count) {
                ++last->count;
                ++e.count;
                return;
            }
            if (last->places && last->count < last->capacity) {
                last->places[last->count++].place = place;
                ++e.count;
                return;
            }
        }
        e.segments[e.segmentCount++] = CellIndexSegment{e.count, 1, place, 0, nullptr};
        ++e.count;
        return;
    }
    const uint32_t k = SegmentOf(index, position);
    CellIndexSegment* s = &e.segments[k];
    const uint32_t offset = position - s->start;
    memmove(s->places + offset + 1, s->places + offset, size_t(s->count - offset) * sizeof(CellIndexEntry));
    s->places[offset].place = place;
    ++s->count;
    for (uint32_t j = k + 1; j < e.segmentCount; ++j) ++e.segments[j].start;
    ++e.count;
}

// Takes a position out (false when it could not). A cell inside a run splits it in two, in the spare room every change leaves
// in the list of segments; only when that room and any more memory are gone is the run held one by
// one instead.
bool RemovePlace(CellIndex* index, uint32_t position) {
    CellIndexEntries& e = index->entries;
    const uint32_t k = SegmentOf(index, position);
    CellIndexSegment* s = &e.segments[k];
    const uint32_t offset = position - s->start;
    if (s->count == 1) {
        IndexFree(index, s->places);
        memmove(s, s + 1, size_t(e.segmentCount - k - 1) * sizeof(CellIndexSegment));
        --e.segmentCount;
        e.hint = 0;
        for (uint32_t j = k; j < e.segmentCount; ++j) --e.segments[j].start;
        --e.count;
        return true;
    }
    if (!s->places && offset > 0 && offset + 1 < s->count &&
        (e.segmentCount < e.segmentCapacity || GrowSegments(index, e.segmentCount + 1) == kQelOk)) {
        s = &e.segments[k];
        memmove(&e.segments[k + 2], &e.segments[k + 1], size_t(e.segmentCount - k - 1) * sizeof(CellIndexSegment));
        e.segments[k + 1] =
            CellIndexSegment{s->start + offset + 1, s->count - offset - 1, s->place + offset + 1, 0, nullptr};
        s->count = offset;
        ++e.segmentCount;
        // Spare room again for the next split, when it can be had.
        (void)GrowSegments(index, e.segmentCount + 1);
        s = &e.segments[k];
    } else if (!s->places && offset == 0) {
        ++s->place;
        --s->count;
    } else if (!s->places && offset + 1 == s->count) {
        --s->count;
    } else if (s->places || HoldOneByOne(index, s) == kQelOk) {
        memmove(s->places + offset, s->places + offset + 1, size_t(s->count - offset - 1) * sizeof(CellIndexEntry));
        --s->count;
    } else {
        return false;
    }
    for (uint32_t j = k + 1; j < e.segmentCount; ++j) --e.segments[j].start;
    --e.count;
    return true;
}

// The cell of a position, its block read back and touched; null with the code on failure.
Cell* CellOf(CellIndex* index, uint32_t position, QelError* code) {
    CellIndexEntry entry;
    if (!PlaceAt(index, position, &entry)) return nullptr;
    Cell* c = nullptr;
    QelError e = CellBlockStoreGetCell(index->store, &entry, &c);
    if (e && code) *code = e;
    return e ? nullptr : c;
}

int Compare(const Cell* c, uint32_t column, uint32_t row) {
    if (c->row != row) return c->row < row ? -1 : 1;
    if (c->column != column) return c->column < column ? -1 : 1;
    return 0;
}

} // namespace

bool CellHandleCopy(CellHandle source, CellHandle* target) {
    *target = nullptr;
    if (!source) return true;
    if (!Pin(source)) return false;
    *target = source;
    return true;
}

void CellHandleRelease(CellHandle* handle) {
    if (*handle && (*handle)->pinCount > 1) --(*handle)->pinCount;
    *handle = nullptr;
}

QelError CellBlockStoreCreate(const EngineHost* host, CellSwap* swap, CellBlockStore** out) {
    *out = nullptr;
    auto* s = static_cast<CellBlockStore*>(EngineAlloc(sizeof(CellBlockStore)));
    if (!s) return generalErrMemoryError;
    memset(s, 0, sizeof *s);
    if (host) s->host = *host;
    s->swap = swap;
    *out = s;
    return kQelOk;
}

void CellBlockStoreDestroy(CellBlockStore** ref) {
    if (!ref || !*ref) return;
    CellBlockStore* s = *ref;
    // Every block by its number: the list holds only those in memory.
    for (uint32_t k = 0; k < s->blockCount; ++k) {
        CellBlock* b = s->blocks[k];
        if (b->cells) {
            for (uint32_t i = 0; i < b->cellCount; ++i)
                if (b->cells[i].pinCount) CellValueFree(&b->cells[i].value);
            EngineFree(b->cells);
        }
        if (b->allocated)
            EngineFree(b);
    }
    EngineFree(s->blocks);
    EngineFree(s);
    *ref = nullptr;
}

QelError CellBlockStoreAddCell(CellBlockStore* s, CellIndexEntry* entry, const Cell* cell) {
    CellBlock* b = s->current;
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
        ++s->resident;
        s->spent = 0;
        s->current = b;
        b->number = s->blockCount;
        s->blocks[s->blockCount++] = b;
    }
    entry->place = b->number << kCellSlotBits | b->cellCount;
    if (cell->value.cls == kCellFormula && cell->value.value.type == kValueEmpty) ++s->formulasWithoutResult;
    Cell* slot = &b->cells[b->cellCount++];
    *slot = *cell;
    slot->pinCount = 1;
    slot->flags = uint8_t((cell->flags | kCellStored) & ~kCellSwapCurrent);
    return kQelOk;
}

QelError CellBlockStoreGetCell(CellBlockStore* s, const CellIndexEntry* entry, Cell** out) {
    *out = nullptr;
    CellBlock* b = BlockOf(s, entry);
    QelError e = Touch(s, b);
    if (e) return e;
    *out = &b->cells[SlotOf(entry)];
    return kQelOk;
}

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
        for (uint32_t i = 0; i < b->cellCount; ++i)
            if (b->cells[i].flags & kCellStored) b->cells[i].flags |= kCellSwapCurrent;
        int64_t slot = b->swapSlot;
        QelError e = CellSwapWriteBlock(s->swap, &slot, b->cells, b->cellCount);
        if (e) {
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
    Unlink(s, b);
    --s->resident;
    return kQelOk;
}

// Memory for a request at the heap's budget: blocks go out least recently used first until the
// request fits. The block used last stays: it is the one a walk through the cells is in or about to
// enter (a lookup looks at the next block's first cell), and when the heap is held by other things
// no swapping makes room, so sending it out would only read it back at the next cell. The list holds
// the blocks in memory only, so that the next one to swap out is found at once however many are out.
namespace {
template <typename Request> void* AllocEvicting(CellBlockStore* s, Request request) {
    void* p = request();
    if (p || s->spent)
        return p;
    for (CellBlock *b = s->head, *next = nullptr; !p && b && b != s->tail; b = next) {
        next = b->next; // swapping out takes b off the list
        if (CellBlockStoreSwapOut(s, b) != kQelOk) return nullptr;
        if (!b->swappedOut) continue; // a held cell keeps it
        p = request();
    }
    if (!p)
        s->spent = 1;
    return p;
}
} // namespace

void* CellBlockStoreAllocWithEviction(CellBlockStore* s, const EngineAllocator* host, size_t size) {
    return AllocEvicting(s, [&] { return host->alloc(host->user, size); });
}

void* CellBlockStoreReallocWithEviction(CellBlockStore* s, const EngineAllocator* host, void* block, size_t size) {
    return AllocEvicting(s, [&] { return host->realloc(host->user, block, size); });
}

QelError CellIndexInit(const EngineHost*, CellBlockStore* store, CellIndex* out) {
    memset(out, 0, sizeof *out);
    out->store = store;
    out->entries.allocator = &store->host.allocator;
    return kQelOk;
}

void CellIndexFree(CellIndex* index) {
    if (index->entries.allocator) {
        for (uint32_t i = 0; i < index->entries.segmentCount; ++i) IndexFree(index, index->entries.segments[i].places);
        IndexFree(index, index->entries.segments);
    }
    memset(index, 0, sizeof *index);
}

uint32_t CellIndexFind(CellIndex* index, uint32_t column, uint32_t row, QelError* code) {
    if (code) *code = kQelOk;
    const uint32_t count = index->entries.count;
    if (count == 0) return 0;
    // The last segment whose first cell lies before the target (or the first segment), then the
    // cells of that segment, which a run keeps in one block. Walks in order (a save, a paint) ask
    // near the segment used last: it and the next one (or the one before) are tried first, so that
    // they do not read back every block a halving over the whole sheet would pass through.
    uint32_t lo = 0, hi = count;
    uint32_t found = 0;
    uint32_t first = 1, last = index->entries.segmentCount - 1; // segments that may start before it
    // The cell at a position against the target: -1 before it, 0 at it, 1 after it; -2 the code is set.
    const auto compareAt = [&](uint32_t position) {
        QelError e = kQelOk;
        Cell* c = CellOf(index, position, &e);
        if (!c) {
            if (code) *code = e ? e : generalErrUnknownError;
            return -2;
        }
        return Compare(c, column, row);
    };
    // Whether the cell at a position lies before the target: 1 yes, 0 no, -1 the code is set.
    const auto cellBefore = [&](uint32_t position) {
        const int cmp = compareAt(position);
        return cmp == -2 ? -1 : cmp < 0 ? 1 : 0;
    };
    const auto before = [&](uint32_t k) { return cellBefore(index->entries.segments[k].start); };
    const uint32_t near = index->entries.hint;
    for (uint32_t k = near; k < near + 2 && k < index->entries.segmentCount; ++k) {
        const int start = k == 0 ? -1 : compareAt(index->entries.segments[k].start);
        if (start == -2) return 0;
        if (start == 0) return index->entries.segments[k].start; // the segment's first cell
        if (start > 0) {
            // The target lies before segment k, so the halving needs no segment from k on. A walk
            // that steps back (a formula reading the row above at a block's first row) finds it in
            // the segment before, whose block it has just used: a halving over the whole sheet read
            // back a block at each of its steps in a small heap, once per block of the walk.
            last = k - 1;
            if (k == near && k >= 2) {
                const int previous = compareAt(index->entries.segments[k - 1].start);
                if (previous == -2) return 0;
                if (previous == 0) return index->entries.segments[k - 1].start;
                if (previous < 0) {
                    found = k - 1;
                    last = 0; // found: no halving
                } else {
                    last = k - 2;
                }
            }
            break;
        }
        // A run's last cell lies in its first cell's block: when the target is not after it, the
        // run holds the place without a look at the next segment, whose block may be swapped out
        // (a lookup that read it back would send it out again at the next allocation of a calculation
        // in a spent heap, and read it back at the next lookup).
        const CellIndexSegment& segment = index->entries.segments[k];
        const int lastBefore = segment.places ? 1 : cellBefore(segment.start + segment.count - 1);
        if (lastBefore < 0) return 0;
        const int next = !lastBefore || k + 1 == index->entries.segmentCount ? 0 : before(k + 1);
        if (next < 0) return 0;
        if (!next) {
            first = 1;
            last = 0; // found: no halving
            found = k;
            break;
        }
    }
    while (first <= last) {
        const uint32_t mid = first + (last - first) / 2;
        QelError e = kQelOk;
        Cell* c = CellOf(index, index->entries.segments[mid].start, &e);
        if (!c) {
            if (code) *code = e;
            return 0;
        }
        if (Compare(c, column, row) >= 0) {
            last = mid - 1;
        } else {
            found = mid;
            first = mid + 1;
        }
    }
    lo = index->entries.segments[found].start;
    hi = lo + index->entries.segments[found].count;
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
    if (!c || c->column != column || c->row != row || !Pin(c)) return nullptr;
    return c;
}

QelError CellIndexInsert(CellIndex* index, uint32_t position, const Cell* cell) {
    if (position > index->entries.count) return generalErrUnknownError;
    // The index's room first, so that a failure leaves no cell behind without its entry.
    QelError e = ReserveInsert(index, position);
    if (e) return e;
    CellIndexEntry entry{};
    e = CellBlockStoreAddCell(index->store, &entry, cell);
    if (e) return e;
    InsertPlace(index, position, entry.place);
    MarkUsed(index->store, BlockOf(index->store, &entry));
    return kQelOk;
}

void CellIndexRemoveAt(CellIndex* index, uint32_t position) {
    CellIndexEntry entry;
    if (!PlaceAt(index, position, &entry)) return;
    CellBlock* b = BlockOf(index->store, &entry);
    const bool removed = RemovePlace(index, position);
    if (b->cells) {
        Cell* c = &b->cells[SlotOf(&entry)];
        CellValueFree(&c->value);
        memset(&c->value, 0, sizeof c->value);
        // A cell whose entry could not be taken out (no memory at all) stays as an empty cell.
        if (removed) c->pinCount = 0;
        c->flags &= uint8_t(~kCellSwapCurrent);
    }
}

void CellIndexIterBegin(CellIndex* index, CellIndexIter* iter) {
    iter->index = index;
    iter->position = -1;
}

CellHandle CellIndexIterNext(CellIndexIter* iter, QelError* code) {
    if (code) *code = kQelOk;
    if (iter->position + 1 >= int64_t(iter->index->entries.count)) {
        iter->position = iter->index->entries.count;
        return nullptr;
    }
    ++iter->position;
    return CellIndexGetAt(iter->index, uint32_t(iter->position), code);
}

CellHandle CellIndexIterPrev(CellIndexIter* iter) {
    int64_t count = iter->index->entries.count;
    if (iter->position < 0) iter->position = count;
    if (iter->position <= 0) {
        iter->position = 0;
        return nullptr;
    }
    --iter->position;
    return CellIndexGetAt(iter->index, uint32_t(iter->position), nullptr);
}
