// The extent-mapped stream and the typed stream helpers. Every operation that can fail takes its
// memory (table room, blocks) before it changes the list, so a failure leaves the list as it was.
#include "workbook/fileio/ExtentStream.h"

#include <atomic>
#include <cstring>

#include "foundation/base/ByteOrder.h"
#include "workbook/fileio/PagedStore.h"

namespace {

// Gives null both when the allocator has no alloc entry and when the allocation fails; the callers
// answer either with generalErrMemoryError.
void* ExtAlloc(const ExtentStream* s, size_t size) {
    const EngineAllocator& a = s->config.allocator;
    return a.alloc ? a.alloc(a.user, size) : nullptr;
}

void ExtFree(const ExtentStream* s, void* block) {
    const EngineAllocator& a = s->config.allocator;
    if (block && a.free) a.free(a.user, block);
}

// Resizes a block; the old block stays valid when this fails.
uint8_t* ExtRealloc(const ExtentStream* s, uint8_t* block, size_t size) {
    // Without a realloc entry there is no fallback to alloc and copy: growing a block then fails
    // like a lack of memory.
    const EngineAllocator& a = s->config.allocator;
    if (a.realloc) return static_cast<uint8_t*>(a.realloc(a.user, block, size));
    return nullptr;
}

// The end is exclusive: start 100 and length 20 give 120, the first position after the extent.
uint32_t ExtentEnd(const Extent& e) { return e.start + e.length; }

// Extents lie end to end from position 0, so the end of the last one is the size of the whole
// stream; an empty table is an empty stream.
uint32_t VirtualSize(const ExtentStream* s) { return s->count ? ExtentEnd(s->table[s->count - 1]) : 0; }

// The index of the extent holding p, or count when p is at or past the end.
uint32_t FindExtent(const ExtentStream* s, uint32_t p) {
    // The candidates are lo up to but not including hi: the extent at lo starts at or before p,
    // and the one at hi, if there is one, starts after it. With an empty table neither loop runs
    // and the result is 0, which is also count.
    uint32_t lo = 0, hi = s->count;
    while (hi - lo > 2) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (p < s->table[mid].start) hi = mid;
        else lo = mid;
    }
    // At most two candidates are left. Testing their ends finds the holder, and also notices a p
    // past the end of the stream, which the search by starts cannot.
    for (uint32_t i = lo; i < hi; ++i)
        if (p < ExtentEnd(s->table[i])) return i;
    return s->count;
}

// Makes room for kExtentTableSpare more entries before an operation begins, so that the
// InsertEntry calls that follow cannot fail halfway. It may move the table, so references to
// entries must be taken after it.
QelError EnsureRoom(ExtentStream* s) {
    if (s->count + kExtentTableSpare <= s->capacity) return kQelOk;
    // Growing by half keeps repeated insertions from reallocating each time; the floor below
    // matters for small tables, where half the capacity may be less than the spare entries.
    uint32_t capacity = s->capacity * 3 / 2;
    if (capacity < s->count + kExtentTableSpare) capacity = s->count + kExtentTableSpare;
    const EngineAllocator& a = s->config.allocator;
    Extent* table = nullptr;
    if (a.realloc) table = static_cast<Extent*>(a.realloc(a.user, s->table, size_t(capacity) * sizeof(Extent)));
    if (!table) return generalErrMemoryError;
    s->table = table;
    s->capacity = capacity;
    return kQelOk;
}

// Room was made by EnsureRoom.
void InsertEntry(ExtentStream* s, uint32_t index, const Extent& e) {
    // With index equal to count nothing moves and the entry is appended. The starts of later
    // entries are not adjusted here; that is left to the caller.
    memmove(s->table + index + 1, s->table + index, size_t(s->count - index) * sizeof(Extent));
    s->table[index] = e;
    ++s->count;
}

// While a snapshot is taken, the memory blocks it shares are marked in `source` (unused for a
// memory extent) with the entry's index in the snapshot; they are copied before a change and never
// freed by the stream.
constexpr uint32_t kExtentShared = 0x80000000u;

// The block test has to come with the mark: the source of an extent without a block is a position
// in the base stream, which may itself have the top bit set.
bool IsShared(const Extent& e) { return e.block && (e.source & kExtentShared); }

void FreeBlock(ExtentStream* s, const Extent& e) {
    if (!IsShared(e)) ExtFree(s, e.block);
}

// Gives extent i a block of its own before its bytes change; the list is unchanged on failure.
QelError OwnBlock(ExtentStream* s, uint32_t i) {
    Extent& e = s->table[i];
    if (!IsShared(e)) return kQelOk;
    auto* copy = static_cast<uint8_t*>(ExtAlloc(s, e.length));
    if (!copy) return generalErrMemoryError;
    memcpy(copy, e.block, e.length);
    e.block = copy;
    // Clearing the mark makes the copy the stream's own, so FreeBlock will release it. The
    // original block stays with the snapshot.
    e.source = 0;
    return kQelOk;
}

// Closes the hole in the table but leaves the starts as they were: a caller that removes bytes
// from the middle must call Restart, while one that cuts the end or covers the entries with a
// larger extent need not.
void RemoveEntries(ExtentStream* s, uint32_t index, uint32_t n) {
    for (uint32_t i = index; i < index + n; ++i) FreeBlock(s, s->table[i]);
    memmove(s->table + index, s->table + index + n, size_t(s->count - index - n) * sizeof(Extent));
    s->count -= n;
}

// Extents are contiguous: after a change of lengths the starts follow from the first one.
void Restart(ExtentStream* s, uint32_t from) {
    for (uint32_t i = from; i < s->count; ++i) s->table[i].start = i ? ExtentEnd(s->table[i - 1]) : 0;
}

// Empties the list but keeps the table for reuse. Blocks shared with a snapshot are skipped, since
// the snapshot still refers to them.
void FreeAllBlocks(ExtentStream* s) {
    for (uint32_t i = 0; i < s->count; ++i) FreeBlock(s, s->table[i]);
    s->count = 0;
}

// Appends count bytes at p >= end, zero-filling the gap.
QelError WriteAtEnd(ExtentStream* s, const uint8_t* data, uint32_t count, uint32_t p) {
    const uint32_t end = VirtualSize(s);
    // A memory extent at the end is enlarged in place, so that a run of appends shares one block
    // and one table entry.
    if (s->count && s->table[s->count - 1].block) {
        QelError e = OwnBlock(s, s->count - 1);
        if (e != kQelOk) return e;
        Extent& last = s->table[s->count - 1];
        // With the last extent at 100 to 120 and 4 bytes written at 130, the block grows from 20
        // to 34 bytes: 20 to 29 become zero and the data goes to 30 to 33. The sum p + count
        // cannot wrap, as ExtentStreamWrite has checked it.
        uint32_t length = p + count - last.start;
        uint8_t* block = ExtRealloc(s, last.block, length);
        if (!block) return generalErrMemoryError;
        memset(block + last.length, 0, p - end);
        memcpy(block + (p - last.start), data, count);
        last.block = block;
        last.length = length;
        return kQelOk;
    }
    // After an extent of the base stream, or in an empty stream, one new block takes the gap and
    // the data together.
    uint32_t length = p + count - end;
    uint8_t* block = static_cast<uint8_t*>(ExtAlloc(s, length));
    if (!block) return generalErrMemoryError;
    memset(block, 0, p - end);
    memcpy(block + (p - end), data, count);
    InsertEntry(s, s->count, Extent{end, length, 0, block});
    return kQelOk;
}

// Extents after index m that the memory extent m now covers go; a lower extent overlapped at its
// front is cut.
void CleanUpAfter(ExtentStream* s, uint32_t m) {
    // The starts still describe the layout before extent m grew, so comparing ends with this one
    // shows which followers are now covered.
    const uint32_t end = ExtentEnd(s->table[m]);
    uint32_t n = 0;
    while (m + 1 + n < s->count && ExtentEnd(s->table[m + 1 + n]) <= end) ++n;
    if (n) RemoveEntries(s, m + 1, n);
    if (m + 1 < s->count) {
        Extent& next = s->table[m + 1];
        if (next.start < end) {
            uint32_t overlap = end - next.start;
            // Start and source move by the same amount, so each remaining position still maps to
            // the same byte of the base stream. A write over 40 to 60 turns a follower at 50 with
            // length 30 and source 50 into one at 60 with length 20 and source 60.
            next.start += overlap;
            next.length -= overlap;
            if (!next.block) next.source += overlap;
        }
    }
}

// Overwrites from a position before the end; the write may run over several extents and past the
// end of the stream. It either changes a memory extent in place or puts a memory extent over part
// of a base extent, then lets CleanUpAfter drop what is covered. It can add two entries, for which
// the caller has made room.
QelError WriteInside(ExtentStream* s, const uint8_t* data, uint32_t count, uint32_t p) {
    const uint32_t d = FindExtent(s, p);
    QelError owned = OwnBlock(s, d);
    if (owned != kQelOk) return owned;
    Extent& D = s->table[d];
    const uint32_t o = p - D.start;
    // Measured from the start of extent D, o is where the write begins and f where it ends; f
    // greater than D.length means that it runs into the following extents or past the end.
    const uint64_t f = uint64_t(o) + count;
    const uint32_t writeEnd = p + count;
    // The bytes of a following memory extent after the write are kept behind the new data.
    const uint8_t* tail = nullptr;
    uint32_t tailLength = 0;
    if (f > D.length && d + 1 < s->count) {
        uint32_t b = FindExtent(s, writeEnd);
        // Taking over the rest of this extent's block leaves it wholly covered, so CleanUpAfter
        // removes it and cuts only base extents at the front. The block is just read here, so it
        // needs no OwnBlock even when a snapshot shares it.
        if (b < s->count && s->table[b].block) {
            const Extent& B = s->table[b];
            tail = B.block + (writeEnd - B.start);
            tailLength = ExtentEnd(B) - writeEnd;
        }
    }
    if (D.block) {
        if (f <= D.length) {
            memcpy(D.block + o, data, count);
            return kQelOk;
        }
        // The tail points into another extent's block, so moving this block does not disturb it;
        // that extent must stay in the list until its bytes are copied below.
        uint8_t* block = ExtRealloc(s, D.block, size_t(f) + tailLength);
        if (!block) return generalErrMemoryError;
        memcpy(block + o, data, count);
        if (tailLength) memcpy(block + f, tail, tailLength);
        D.block = block;
        D.length = uint32_t(f) + tailLength;
        CleanUpAfter(s, d);
        return kQelOk;
    }
    // When the write ends inside the same base extent, the rest of that extent stays as an entry
    // of its own. Ten bytes at 40 in a base extent of 0 to 100 give base 0 to 40, memory 40 to 50
    // and base 50 to 100 with source 50.
    const bool endsInside = f < D.length;
    const uint32_t blockLength = count + (endsInside ? 0 : tailLength);
    uint8_t* block = static_cast<uint8_t*>(ExtAlloc(s, blockLength));
    if (!block) return generalErrMemoryError;
    memcpy(block, data, count);
    if (!endsInside && tailLength) memcpy(block + count, tail, tailLength);
    // A copy is needed because the slot D refers to is overwritten or shortened before the
    // remainder is worked out.
    const Extent old = D;
    uint32_t m;
    if (o == 0) {
        s->table[d] = Extent{old.start, blockLength, 0, block};
        m = d;
        if (endsInside)
            InsertEntry(s, d + 1, Extent{old.start + count, old.length - count, old.source + count, nullptr});
    } else {
        s->table[d].length = o;
        m = d + 1;
        InsertEntry(s, m, Extent{p, blockLength, 0, block});
        if (endsInside)
            InsertEntry(s, m + 1,
                        Extent{writeEnd, old.length - uint32_t(f), old.source + uint32_t(f), nullptr});
    }
    if (!endsInside) CleanUpAfter(s, m);
    return kQelOk;
}

// One counter serves all streams, so two streams do not get the same stamp. Only the uniqueness of
// the number matters, not its order with other memory, hence the relaxed increment.
std::atomic<uint64_t> gExtentStamps{0};

void Touch(ExtentStream* s) { s->stamp = gExtentStamps.fetch_add(1, std::memory_order_relaxed) + 1; }

} // namespace

// Allocates the stream and its table, opens the scratch store if one is configured, and leaves the
// first mapping to ExtentStreamRebase. On failure *out stays null and what was allocated is
// released.
QelError ExtentStreamCreate(const ExtentStreamConfig* config, ExtentStream** out) {
    if (!config || !out) return generalErrNULLPointer;
    *out = nullptr;
    const EngineAllocator& a = config->allocator;
    if (!a.alloc) return generalErrMemoryError;
    auto* s = static_cast<ExtentStream*>(a.alloc(a.user, sizeof(ExtentStream)));
    if (!s) return generalErrMemoryError;
    memset(s, 0, sizeof(*s));
    s->config = *config;
    s->table = static_cast<Extent*>(a.alloc(a.user, size_t(kExtentTableInitial) * sizeof(Extent)));
    if (!s->table) {
        a.free(a.user, s);
        return generalErrMemoryError;
    }
    s->capacity = kExtentTableInitial;
    if (config->scratch.read) {
        PagedStoreConfig pc{config->scratch, config->allocator, 1};
        QelError e = PagedStoreOpen(&pc, &s->scratch);
        if (e != kQelOk) {
            a.free(a.user, s->table);
            a.free(a.user, s);
            return e;
        }
    }
    ExtentStreamRebase(s, &config->base);
    *out = s;
    return kQelOk;
}

// Discards every change held in memory and maps the whole of the given base stream as a single
// extent. A base without read or getSize, or of size 0, gives an empty stream.
void ExtentStreamRebase(ExtentStream* s, const BiffStream* base) {
    if (!s || !base) return;
    Touch(s);
    FreeAllBlocks(s);
    s->config.base = *base;
    if (base->read && base->getSize) {
        uint64_t size = base->getSize(base->user);
        // Workbook stream positions are 32-bit.
        if (size > 0xFFFFFFFFu) size = 0xFFFFFFFFu;
        if (size) s->table[s->count++] = Extent{0, uint32_t(size), 0, nullptr};
    }
    if ((s->flags & 1) && s->scratch) {
        (void)PagedStoreTruncate(s->scratch, 0);
        (void)PagedStoreFlush(s->scratch);
        s->flags &= ~1;
    }
}

// Blocks shared with a snapshot are not freed here, and restoring or dropping a snapshot needs the
// stream, so either must happen before the close.
void ExtentStreamClose(ExtentStream** stream) {
    if (!stream || !*stream) return;
    ExtentStream* s = *stream;
    FreeAllBlocks(s);
    if (s->scratch) PagedStoreClose(&s->scratch);
    ExtFree(s, s->table);
    ExtFree(s, s);
    *stream = nullptr;
}

// The read entry of the stream: gathers bytes from consecutive extents, memory blocks and base
// stream alike. A read that crosses the end returns the bytes there are and sets the error; a full
// read leaves *error untouched, so the caller has to initialise it.
uint32_t ExtentStreamRead(void* user, void* buffer, uint32_t count, uint64_t position, QelError* error) {
    auto* s = static_cast<ExtentStream*>(user);
    if (count == 0) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t produced = 0;
    QelError lowerError = kQelOk;
    if (position < VirtualSize(s)) {
        const uint32_t p = uint32_t(position);
        for (uint32_t i = FindExtent(s, p); i < s->count && produced < count; ++i) {
            const Extent& e = s->table[i];
            // Nonzero only in the first extent at most: once that is used up, p + produced equals
            // the start of the next one.
            uint32_t offset = p + produced - e.start;
            uint32_t take = e.length - offset;
            if (take > count - produced) take = count - produced;
            if (e.block) {
                memcpy(out + produced, e.block + offset, take);
                produced += take;
                continue;
            }
            const BiffStream& base = s->config.base;
            QelError e2 = kQelOk;
            uint32_t got = base.read ? base.read(base.user, out + produced, take, uint64_t(e.source) + offset, &e2)
                                     : 0;
            produced += got;
            if (got < take) {
                // The lower stream is shorter than the extent says, or broken: its own reason
                // goes up, so that a damaged file is not mistaken for the end of the stream.
                lowerError = e2 != kQelOk ? e2 : vfileErrEOF;
                break;
            }
        }
    }
    if (produced < count && error) *error = lowerError != kQelOk ? lowerError : vfileErrEOF;
    return produced;
}

// Writes all of count or nothing. The stamp changes even for an empty or failed write, so a new
// stamp means that the bytes may have changed, not that they did.
uint32_t ExtentStreamWrite(void* user, const void* data, uint32_t count, uint64_t position, QelError* error) {
    auto* s = static_cast<ExtentStream*>(user);
    Touch(s);
    if (count == 0) return 0;
    if (position + count > 0xFFFFFFFFu) {
        if (error) *error = generalErrInvalidParameter;
        return 0;
    }
    QelError e = EnsureRoom(s);
    if (e == kQelOk) {
        const uint32_t p = uint32_t(position);
        const auto* bytes = static_cast<const uint8_t*>(data);
        e = p >= VirtualSize(s) ? WriteAtEnd(s, bytes, count, p) : WriteInside(s, bytes, count, p);
    }
    if (e != kQelOk) {
        if (error) *error = e;
        return 0;
    }
    return count;
}

uint64_t ExtentStreamGetSize(void* user) { return VirtualSize(static_cast<ExtentStream*>(user)); }

QelError ExtentStreamSetSize(void* user, uint64_t size64) {
    auto* s = static_cast<ExtentStream*>(user);
    Touch(s);
    if (size64 > 0xFFFFFFFFu) return generalErrInvalidParameter;
    const uint32_t size = uint32_t(size64);
    const uint32_t end = VirtualSize(s);
    if (size == end) return kQelOk;
    if (size < end) {
        uint32_t i = FindExtent(s, size);
        // A cut exactly on a boundary drops extent i as well, since shortening it would leave an
        // entry of length 0. Size 0 takes this way and empties the table.
        if (size == s->table[i].start) {
            RemoveEntries(s, i, s->count - i);
        } else {
            // Only the length shrinks; the block keeps its size and its bytes. A block shared with
            // a snapshot therefore needs no copy of its own here.
            s->table[i].length = size - s->table[i].start;
            RemoveEntries(s, i + 1, s->count - i - 1);
        }
        return kQelOk;
    }
    QelError e = EnsureRoom(s);
    if (e != kQelOk) return e;
    if (s->count && s->table[s->count - 1].block) {
        if ((e = OwnBlock(s, s->count - 1)) != kQelOk) return e;
        Extent& last = s->table[s->count - 1];
        uint8_t* block = ExtRealloc(s, last.block, size - last.start);
        if (!block) return generalErrMemoryError;
        // Zeroing begins at the recorded length, not at the old size of the block, so bytes cut
        // off by an earlier shrink do not come back.
        memset(block + last.length, 0, size - end);
        last.block = block;
        last.length = size - last.start;
        return kQelOk;
    }
    // Growth after a base extent is a block of zeros rather than a longer base extent, so base
    // bytes beyond an earlier cut do not reappear.
    uint8_t* block = static_cast<uint8_t*>(ExtAlloc(s, size - end));
    if (!block) return generalErrMemoryError;
    memset(block, 0, size - end);
    InsertEntry(s, s->count, Extent{end, size - end, 0, block});
    return kQelOk;
}

// Answers for the extent layer itself and hands any other kind to the base stream, so a query
// walks down the stack of streams; null when the base has no control entry.
BiffStream* ExtentStreamQueryLayer(BiffStream* self, uint32_t kind) {
    if (kind == kBiffLayerExtent) return self;
    auto* s = static_cast<ExtentStream*>(self->user);
    BiffStream* below = &s->config.base;
    return below->control ? below->control(below, kind) : nullptr;
}

// Two equal nonzero stamps mean that no changing call was made in between. 0 stands for a stream
// without an extent layer, since real stamps begin at 1.
uint64_t ExtentStreamStampOf(BiffStream* stream) {
    BiffStream* layer = BiffStreamQueryLayer(stream, kBiffLayerExtent);
    return layer ? static_cast<ExtentStream*>(layer->user)->stamp : 0;
}

// The result only points at the stream and does not own it, so it must not be used after
// ExtentStreamClose.
BiffStream ExtentStreamMakeStream(ExtentStream* stream) {
    return BiffStream{ExtentStreamRead, ExtentStreamWrite, ExtentStreamGetSize, ExtentStreamSetSize,
                      ExtentStreamQueryLayer, stream};
}

// Moves the bytes from p on up by count instead of overwriting them. Base bytes are not copied: a
// base extent is split around a new memory extent and the later starts are renumbered. Returns
// count, or 0 with the error set.
uint32_t ExtentStreamInsert(ExtentStream* s, const void* data, uint32_t count, uint32_t p, QelError* error) {
    Touch(s);
    if (count == 0) return 0;
    const uint32_t end = VirtualSize(s);
    // At or past the end there is nothing to move, so this is an ordinary write, which also fills
    // a gap with zeros.
    if (s->count == 0 || p >= end) return ExtentStreamWrite(s, data, count, p, error);
    auto fail = [&](QelError e) {
        if (error) *error = e;
        return uint32_t(0);
    };
    if (uint64_t(end) + count > 0xFFFFFFFFu) return fail(generalErrInvalidParameter);
    QelError e = EnsureRoom(s);
    if (e != kQelOk) return fail(e);
    uint32_t i = FindExtent(s, p);
    // An insertion at the start of an extent grows the memory extent before it, so that
    // adjacent insertions share one block.
    if (p == s->table[i].start && i > 0 && s->table[i - 1].block) --i;
    if ((e = OwnBlock(s, i)) != kQelOk) return fail(e);
    Extent& x = s->table[i];
    if (x.block) {
        uint8_t* block = ExtRealloc(s, x.block, size_t(x.length) + count);
        if (!block) return fail(generalErrMemoryError);
        // After the step back to the previous extent this equals x.length, so the move below
        // covers no bytes and the data is appended to the block.
        uint32_t offset = p - x.start;
        memmove(block + offset + count, block + offset, x.length - offset);
        memcpy(block + offset, data, count);
        x.block = block;
        x.length += count;
        Restart(s, i + 1);
        return count;
    }
    uint8_t* block = static_cast<uint8_t*>(ExtAlloc(s, count));
    if (!block) return fail(generalErrMemoryError);
    memcpy(block, data, count);
    if (p == x.start) {
        InsertEntry(s, i, Extent{p, count, 0, block});
    } else {
        // Inserting 5 bytes at 30 into a base extent of 0 to 100 gives base 0 to 30, memory 30 to
        // 35 and base 35 to 105 with source 30.
        const Extent old = x;
        const uint32_t before = p - old.start;
        s->table[i].length = before;
        InsertEntry(s, i + 1, Extent{p, count, 0, block});
        InsertEntry(s, i + 2, Extent{p + count, old.length - before, old.source + before, nullptr});
    }
    Restart(s, i);
    return count;
}

// Takes out up to n bytes from p and closes the gap; a range that runs past the end is clipped.
// Memory is taken before the first cut, so a failure leaves the contents as they were.
QelError ExtentStreamDelete(ExtentStream* s, uint32_t p, uint32_t n) {
    Touch(s);
    const uint32_t end = VirtualSize(s);
    if (n == 0 || p >= end) return kQelOk;
    if (n > end - p) n = end - p;
    // A deletion strictly inside one base extent splits it in two, so even a removal may need
    // another entry.
    QelError e = EnsureRoom(s);
    if (e != kQelOk) return e;
    const uint32_t first = FindExtent(s, p);
    // Only the extents cut in part keep bytes that move.
    if ((e = OwnBlock(s, first)) != kQelOk) return e;
    const uint32_t lastTouched = FindExtent(s, p + n - 1);
    if (lastTouched < s->count && (e = OwnBlock(s, lastTouched)) != kQelOk) return e;
    uint32_t i = first;
    uint32_t cut = 0;
    while (cut < n && i < s->count) {
        Extent& x = s->table[i];
        // The starts are not renumbered until the loop ends, so they can still be compared with p:
        // the first extent may begin before it, each later one begins after it and is cut from its
        // front.
        const uint32_t offset = p > x.start ? p - x.start : 0;
        uint32_t take = x.length - offset;
        if (take > n - cut) take = n - cut;
        cut += take;
        // The next extent slides into slot i, so the index must not advance. Deleting 20 bytes at
        // 5 from three extents of 10 shortens the first to 5, removes the second here and takes 5
        // from the front of the third.
        if (offset == 0 && take == x.length) {
            RemoveEntries(s, i, 1);
            continue;
        }
        if (x.block) {
            memmove(x.block + offset, x.block + offset + take, x.length - offset - take);
            x.length -= take;
        } else if (offset == 0) {
            x.source += take;
            x.length -= take;
        } else if (offset + take == x.length) {
            x.length -= take;
        } else {
            // The part behind the hole becomes an entry with a provisional start of 0, which
            // Restart replaces. This case uses up the rest of n, so the loop ends without looking
            // at that start.
            const Extent old = x;
            x.length = offset;
            InsertEntry(s, i + 1,
                        Extent{0, old.length - offset - take, old.source + offset + take, nullptr});
            ++i;
        }
        ++i;
    }
    Restart(s, first);
    return kQelOk;
}

QelError ExtentStreamTakeSnapshot(ExtentStream* s, ExtentSnapshot* out) {
    *out = ExtentSnapshot{nullptr, 0, 0};
    // One snapshot at a time: the mark in source has room for a single index, and a second
    // snapshot would overwrite the first one's marks.
    if (s->flags & kExtentSnapshotTaken) return generalErrInvalidParameter;
    // The restore hands this table back to the stream, so it keeps the stream's room to grow.
    const uint32_t capacity = s->capacity > s->count + kExtentTableSpare ? s->capacity : s->count + kExtentTableSpare;
    auto* table = static_cast<Extent*>(ExtAlloc(s, size_t(capacity) * sizeof(Extent)));
    if (!table) return generalErrMemoryError;
    // The table is copied before the marks are set, so memory extents in the snapshot keep source
    // 0. Restoring and dropping both rely on that.
    memcpy(table, s->table, size_t(s->count) * sizeof(Extent));
    for (uint32_t i = 0; i < s->count; ++i)
        if (s->table[i].block) s->table[i].source = kExtentShared | i;
    *out = ExtentSnapshot{table, s->count, capacity};
    s->flags |= kExtentSnapshotTaken;
    return kQelOk;
}

// Puts the stream back to its state at the snapshot without allocating, so it cannot fail. The
// base stream is not part of the snapshot, so the restored base extents read from the current one.
void ExtentStreamRestoreSnapshot(ExtentStream* s, ExtentSnapshot* snapshot) {
    if (!snapshot->table) return;
    Touch(s);
    // Frees only the blocks made since the snapshot; the shared ones are the very blocks the
    // restored table refers to.
    FreeAllBlocks(s);
    ExtFree(s, s->table);
    s->table = snapshot->table;
    s->count = snapshot->count;
    s->capacity = snapshot->capacity;
    s->flags &= uint8_t(~kExtentSnapshotTaken);
    *snapshot = ExtentSnapshot{nullptr, 0, 0};
}

// Keeps the stream as it is now and gives up the way back. The contents do not change, so neither
// does the stamp.
void ExtentStreamDropSnapshot(ExtentStream* s, ExtentSnapshot* snapshot) {
    if (!snapshot->table) return;
    // The shared blocks the stream still holds are marked in the snapshot; the others went out of
    // the stream (replaced by copies or removed) and are freed now.
    for (uint32_t i = 0; i < s->count; ++i) {
        Extent& e = s->table[i];
        if (!IsShared(e)) continue;
        const uint32_t at = e.source & ~kExtentShared;
        // Marks in the snapshot's own table that the stream still uses this block. Clearing the
        // mark on the stream's side then makes the stream its sole owner.
        if (at < snapshot->count) snapshot->table[at].source = kExtentShared;
        e.source = 0;
    }
    for (uint32_t i = 0; i < snapshot->count; ++i) {
        const Extent& e = snapshot->table[i];
        if (e.block && !(e.source & kExtentShared)) ExtFree(s, e.block);
    }
    ExtFree(s, snapshot->table);
    s->flags &= uint8_t(~kExtentSnapshotTaken);
    *snapshot = ExtentSnapshot{nullptr, 0, 0};
}

// ---- Typed access -------------------------------------------------------------------------

QelError StreamReadExact(BiffStream* stream, uint32_t position, void* buffer, uint32_t count) {
    // Turns the partial counts of a stream's read into all or error: a short read without a reason
    // of its own is reported as vfileErrEOF. The buffer may then be partly filled.
    if (!stream || !stream->read) return generalErrNULLPointer;
    QelError e = kQelOk;
    uint32_t got = stream->read(stream->user, buffer, count, position, &e);
    if (got < count) return e != kQelOk ? e : vfileErrEOF;
    return kQelOk;
}

QelError StreamWriteExact(BiffStream* stream, uint32_t position, const void* data, uint32_t count) {
    if (!stream || !stream->write) return generalErrNULLPointer;
    QelError e = kQelOk;
    uint32_t put = stream->write(stream->user, data, count, position, &e);
    if (put < count) return e != kQelOk ? e : vfileErrOutOfStorageSpace;
    return kQelOk;
}

QelError StreamReadU16(BiffStream* stream, uint32_t position, uint16_t* out) {
    uint8_t b[2];
    QelError e = StreamReadExact(stream, position, b, 2);
    // *out is written only on success, so a caller's default survives a failed read.
    if (e == kQelOk) *out = ReadU16LE(b);
    return e;
}

QelError StreamReadU16Pair(BiffStream* stream, uint32_t position, uint16_t* first, uint16_t* second) {
    uint8_t b[4];
    QelError e = StreamReadExact(stream, position, b, 4);
    if (e != kQelOk) return e;
    *first = ReadU16LE(b);
    *second = ReadU16LE(b + 2);
    return kQelOk;
}

QelError StreamReadU32(BiffStream* stream, uint32_t position, uint32_t* out) {
    uint8_t b[4];
    QelError e = StreamReadExact(stream, position, b, 4);
    if (e == kQelOk) *out = ReadU32LE(b);
    return e;
}

// Hands over the eight bytes as stored, with no conversion to a double.
QelError StreamReadDouble(BiffStream* stream, uint32_t position, uint8_t out[8]) {
    return StreamReadExact(stream, position, out, 8);
}

QelError StreamWriteU16(BiffStream* stream, uint32_t position, uint16_t value) {
    uint8_t b[2];
    WriteU16LE(b, value);
    return StreamWriteExact(stream, position, b, 2);
}

QelError StreamWriteU32(BiffStream* stream, uint32_t position, uint32_t value) {
    uint8_t b[4];
    WriteU32LE(b, value);
    return StreamWriteExact(stream, position, b, 4);
}

// Copies from position 0 to the same positions in the destination, without setting its size: a
// longer destination keeps its end, and an empty source leaves it untouched. After an error the
// part already copied stays.
QelError StreamCopyAll(BiffStream* destination, BiffStream* source, const EngineHost* host) {
    if (!destination || !source || !source->getSize) return generalErrNULLPointer;
    const uint64_t size64 = source->getSize(source->user);
    if (size64 == 0) return kQelOk;
    if (size64 > 0xFFFFFFFFu) return generalErrInvalidParameter;
    const uint32_t size = uint32_t(size64);
    const EngineAllocator* a = host ? &host->allocator : nullptr;
    // Half of the free memory at most, in 64-bit arithmetic, and never more than a megabyte: the
    // copy runs in order, so larger chunks save no time and only raise the peak memory.
    constexpr uint64_t kChunkMost = uint64_t(1) << 20;
    uint64_t chunk = size < kChunkMost ? size : kChunkMost;
    if (a && a->freeMemory) {
        uint64_t room = a->freeMemory() / 100 * 50;
        // With 1,000,000 bytes free and a source of 3 MB the chunk is 500,000 bytes. With nothing
        // free it becomes 0, and the local buffer below takes over.
        if (room < chunk) chunk = room;
    }
    uint8_t local[256];
    uint8_t* buffer = nullptr;
    if (chunk > sizeof(local) && a && a->alloc) buffer = static_cast<uint8_t*>(a->alloc(a->user, size_t(chunk)));
    // Small copies, a missing allocator and a failed allocation all end up here; the copy then
    // runs in steps of 256 bytes instead of failing.
    if (!buffer) {
        buffer = local;
        chunk = sizeof(local);
    }
    QelError e = kQelOk;
    for (uint32_t at = 0; at < size && e == kQelOk;) {
        uint32_t n = uint32_t(size - at < chunk ? size - at : chunk);
        e = StreamReadExact(source, at, buffer, n);
        if (e == kQelOk) e = StreamWriteExact(destination, at, buffer, n);
        at += n;
    }
    if (buffer != local) a->free(a->user, buffer);
    return e;
}
