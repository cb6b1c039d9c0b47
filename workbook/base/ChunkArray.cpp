// ChunkArray: contiguous, or chunked through a table of 256 chunk pointers.
#include "workbook/base/ChunkArray.h"

#include <cstring>

#include "workbook/base/MemPool.h"

namespace {

uint32_t StepOf(const ChunkArray* a) { return a->chunkSize ? a->chunkSize : kChunkDefaultSize; }

// Elements per chunk; 0 when the product does not fit (such an array cannot grow).
uint32_t PerChunk(const ChunkArray* a) {
    uint32_t per;
    // A factor of 4 with a step of 50 gives chunks of 200 elements.
    if (__builtin_mul_overflow(a->chunkFactor, StepOf(a), &per)) return 0;
    return per;
}

uint8_t** ChunkTable(const ChunkArray* a) { return static_cast<uint8_t**>(a->data); }

// Adds room for one step of elements. Capacity is raised only after the allocation has succeeded,
// so a failure leaves the elements and the count as they were. With steps of 50 and chunks of 200,
// the first four calls enlarge chunk 0 and the fifth starts chunk 1.
QelError Grow(ChunkArray* a) {
    const EngineAllocator* al = a->allocator;
    uint32_t step = StepOf(a);
    uint32_t grown;
    if (__builtin_add_overflow(a->capacity, step, &grown)) return generalErrUnknownError;
    if (a->chunkFactor == 0) {
        size_t bytes;
        if (!EngineSizeMul(grown, a->elementSize, &bytes)) return generalErrMemoryError;
        void* moved = al->realloc(al->user, a->data, bytes);
        if (!moved) return generalErrMemoryError;
        a->data = moved;
        a->capacity = grown;
        return kQelOk;
    }
    uint32_t per = PerChunk(a);
    if (per == 0) return generalErrUnknownError;
    // Chunks that already have memory, rounded up: capacity 250 with 200 per chunk gives 2.
    uint32_t started = a->capacity / per + (a->capacity % per ? 1 : 0);
    // Keeps table[started] below inside the 256 entries.
    if (started > kChunkTableSize - 1) return generalErrUnknownError;
    if (started == 0 && !a->data) {
        void* table = al->alloc(al->user, kChunkTableSize * sizeof(void*));
        if (!table) return generalErrMemoryError;
        // The zeros matter: ChunkArrayFree walks the whole table and frees each entry that is not
        // null.
        memset(table, 0, kChunkTableSize * sizeof(void*));
        a->data = table;
    }
    uint8_t** table = ChunkTable(a);
    uint32_t inLast = a->capacity % per;
    // The last chunk is only partly grown, so it alone is reallocated and may move. Pointers to
    // elements in it are stale afterwards, while those into earlier chunks hold.
    if (inLast != 0) {
        size_t bytes;
        if (!EngineSizeMul(size_t(inLast) + step, a->elementSize, &bytes)) return generalErrMemoryError;
        void* moved = al->realloc(al->user, table[started - 1], bytes);
        if (!moved) return generalErrMemoryError;
        table[started - 1] = static_cast<uint8_t*>(moved);
    } else {
        size_t bytes;
        if (!EngineSizeMul(step, a->elementSize, &bytes)) return generalErrMemoryError;
        void* chunk = al->alloc(al->user, bytes);
        // A table made just above stays in a->data, and the next attempt uses it again.
        if (!chunk) return generalErrMemoryError;
        table[started] = static_cast<uint8_t*>(chunk);
    }
    a->capacity = grown;
    return kQelOk;
}

} // namespace

void* ChunkArrayAt(const ChunkArray* a, uint32_t index) {
    if (index >= a->count) return nullptr;
    if (a->chunkFactor == 0) return static_cast<uint8_t*>(a->data) + size_t(index) * a->elementSize;
    uint32_t per = PerChunk(a);
    return ChunkTable(a)[index / per] + size_t(index % per) * a->elementSize;
}

uint32_t ChunkArrayIndexOf(const ChunkArray* a, const void* element) {
    const auto* p = static_cast<const uint8_t*>(element);
    if (!p || !a->data || a->count == 0 || a->elementSize == 0) return UINT32_MAX;
    // Compared as addresses: the element may lie in any chunk, or in none.
    const auto at = [&](const uint8_t* base, uint32_t elements) -> uint32_t {
        const uintptr_t start = reinterpret_cast<uintptr_t>(base), where = reinterpret_cast<uintptr_t>(p);
        if (where < start || where - start >= uintptr_t(elements) * a->elementSize) return UINT32_MAX;
        const uintptr_t offset = where - start;
        // A pointer into the middle of an element is no match.
        return offset % a->elementSize ? UINT32_MAX : uint32_t(offset / a->elementSize);
    };
    if (a->chunkFactor == 0) return at(static_cast<const uint8_t*>(a->data), a->count);
    const uint32_t per = PerChunk(a);
    if (per == 0) return UINT32_MAX;
    uint8_t** table = ChunkTable(a);
    for (uint32_t c = 0; c * per < a->count && c < kChunkTableSize; ++c) {
        // The last chunk is searched only as far as it is in use: 250 elements in chunks of 200
        // give 200, then 50.
        const uint32_t elements = a->count - c * per < per ? a->count - c * per : per;
        const uint32_t k = at(table[c], elements);
        if (k != UINT32_MAX) return c * per + k;
    }
    return UINT32_MAX;
}

// A null element opens the slot without writing to it, so it keeps whatever bytes were there. The
// element must not lie in this array, since growing and shifting move the contents before it is
// copied.
QelError ChunkArrayInsertAt(ChunkArray* a, uint32_t index, const void* element) {
    if (index > a->count) return generalErrUnknownError;
    if (a->count == a->capacity) {
        QelError e = Grow(a);
        if (e) return e;
    }
    size_t es = a->elementSize;
    uint32_t count = a->count;
    if (a->chunkFactor == 0) {
        auto* base = static_cast<uint8_t*>(a->data);
        memmove(base + (index + 1) * es, base + index * es, (count - index) * es);
    } else {
        // From the last chunk backwards: shift within each chunk and carry the last element
        // of the chunk before into the first slot of the next.
        uint32_t per = PerChunk(a);
        uint8_t** table = ChunkTable(a);
        // The last chunk here is the one that holds the free slot at position count; the growth
        // above has made sure that it exists.
        uint32_t first = index / per, last = count / per;
        for (uint32_t c = last;; --c) {
            uint32_t lo = c == first ? index % per : 0;
            uint32_t hi;
            if (c == last) {
                hi = count % per;
            } else {
                // The first slot of the next chunk is already free, because that chunk was shifted
                // in the previous pass. With 4 per chunk, 6 elements and index 1, elements 4 and 5
                // move up in chunk 1, element 3 crosses into its first slot, then 1 and 2 move up
                // in chunk 0.
                memcpy(table[c + 1], table[c] + (per - 1) * es, es);
                hi = per - 1;
            }
            if (hi > lo) memmove(table[c] + (lo + 1) * es, table[c] + lo * es, (hi - lo) * es);
            if (c == first) break;
        }
    }
    // Raised first, because ChunkArrayAt returns null for an index that is not below count.
    ++a->count;
    if (element) memcpy(ChunkArrayAt(a, index), element, es);
    return kQelOk;
}

QelError ChunkArrayInsertSlots(ChunkArray* a, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        // A failure part way leaves the slots inserted so far in place.
        QelError e = ChunkArrayInsertAt(a, i, nullptr);
        if (e) return e;
    }
    return kQelOk;
}

// Closes the gap but gives no memory back: the capacity stays for later insertions. An index past
// the end is ignored.
void ChunkArrayRemoveAt(ChunkArray* a, uint32_t index) {
    if (index >= a->count) return;
    size_t es = a->elementSize;
    uint32_t count = a->count;
    if (a->chunkFactor == 0) {
        auto* base = static_cast<uint8_t*>(a->data);
        memmove(base + index * es, base + (index + 1) * es, (count - index - 1) * es);
    } else {
        uint32_t per = PerChunk(a);
        uint8_t** table = ChunkTable(a);
        uint32_t first = index / per, last = (count - 1) / per;
        for (uint32_t c = first; c <= last; ++c) {
            uint32_t lo = c == first ? index % per : 0;
            uint32_t hi = c == last ? (count - 1) % per : per - 1;
            if (hi > lo) memmove(table[c] + lo * es, table[c] + (lo + 1) * es, (hi - lo) * es);
            // Refills the last slot from the next chunk before the next pass shifts that chunk
            // down over its first element. With 4 per chunk, 6 elements and index 1, elements 2
            // and 3 move down, 4 crosses into chunk 0 and 5 moves to the front of chunk 1.
            if (c < last) memcpy(table[c] + (per - 1) * es, table[c + 1], es);
        }
    }
    --a->count;
}

void ChunkArrayFree(ChunkArray* a) {
    const EngineAllocator* al = a->allocator;
    if (!a->data) return;
    if (a->chunkFactor != 0) {
        uint8_t** table = ChunkTable(a);
        for (uint32_t i = 0; i < kChunkTableSize; ++i)
            if (table[i]) al->free(al->user, table[i]);
    }
    // The table goes last, since the chunk pointers are read from it.
    al->free(al->user, a->data);
    // Emptied, so that a second free (an owner freeing what a caller already freed) does nothing.
    a->data = nullptr;
    a->count = 0;
    a->capacity = 0;
}
