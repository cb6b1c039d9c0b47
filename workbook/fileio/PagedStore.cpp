// The paged store: a write-back cache of 32 KB pages over a lower stream.
#include "workbook/fileio/PagedStore.h"

#include <cstring>

namespace {

// A missing allocation entry gives null, which callers already handle as an allocation that
// failed.
void* StoreAlloc(const PagedStore* store, size_t size) {
    const EngineAllocator& a = store->config.allocator;
    return a.alloc ? a.alloc(a.user, size) : nullptr;
}

// Null is ignored, so a store that was only partly opened can be released through the same path as
// a complete one.
void StoreFree(const PagedStore* store, void* block) {
    const EngineAllocator& a = store->config.allocator;
    if (block && a.free) a.free(a.user, block);
}

// The number of bytes of a page that lie below the logical size.
uint32_t PageExtent(const PagedStore* store, uint32_t start) {
    // For a logical size of 40,000, the page at 32,768 has 7,232 bytes, the page at 0 has the full
    // 32,768, and a page at 65,536 has none.
    if (start >= store->logicalSize) return 0;
    uint32_t rest = store->logicalSize - start;
    return rest < kPagedStorePageSize ? rest : kPagedStorePageSize;
}

// Makes sure that table[pageNumber] exists. The table grows to the page number plus the slack:
// page 0 on an empty table gives 33 slots, and page 32 then gives 65. A failure leaves the old
// table and its capacity in place.
QelError GrowPageTable(PagedStore* store, uint32_t pageNumber) {
    if (pageNumber + 1 < store->tableCapacity) return kQelOk;
    uint32_t capacity = pageNumber + kPagedStoreTableSlack;
    const EngineAllocator& a = store->config.allocator;
    size_t bytes = size_t(capacity) * sizeof(PagedStorePage*);
    PagedStorePage** table;
    if (store->table && a.realloc) {
        table = static_cast<PagedStorePage**>(a.realloc(a.user, store->table, bytes));
    } else {
        table = static_cast<PagedStorePage**>(StoreAlloc(store, bytes));
        // Without a realloc entry the old slots are copied by hand. The old table is freed only
        // once the new one exists.
        if (table && store->table) {
            memcpy(table, store->table, size_t(store->tableCapacity) * sizeof(PagedStorePage*));
            StoreFree(store, store->table);
        }
    }
    if (!table) return generalErrMemoryError;
    // New slots must be null, because GetPage takes any other value for a cached page.
    for (uint32_t i = store->tableCapacity; i < capacity; ++i) table[i] = nullptr;
    store->table = table;
    store->tableCapacity = capacity;
    return kQelOk;
}

// Writes a page's bytes below the logical size to the lower stream and marks it clean.
QelError WriteBack(PagedStore* store, PagedStorePage* page) {
    // Only bytes below the logical size go out, so the zero tail of the last page never lengthens
    // the lower stream. A page wholly past the end has length 0 and merely loses its dirty flag.
    uint32_t length = PageExtent(store, page->start);
    if (length > 0) {
        const BiffStream& lower = store->config.lower;
        if (!lower.write) return generalErrNotImplemented;
        QelError error = kQelOk;
        uint32_t written = lower.write(lower.user, page->data, length, page->start, &error);
        // A short write counts as a failure even when the lower stream reports no error. The page
        // stays dirty, so its bytes are not lost and can be written again.
        if (written < length) return error != kQelOk ? error : vfileErrUnknown;
        uint64_t end = uint64_t(page->start) + length;
        // The figure only grows here, since an earlier page may be written back after a later one.
        if (end > store->lowerSize) store->lowerSize = end;
    }
    page->flags &= ~kPagedStorePageDirty;
    return kQelOk;
}

// Keeps the list in order of use, which is what lets TakePage treat the tail as the least recently
// used page. The list is singly linked, so the predecessor is found by walking from the head.
void MoveToHead(PagedStore* store, PagedStorePage* page) {
    if (store->head == page) return;
    for (PagedStorePage* p = store->head; p; p = p->next) {
        if (p->next == page) {
            p->next = page->next;
            break;
        }
    }
    page->next = store->head;
    store->head = page;
}

// Frees a cache page for a new use: the first page not in use, else the least recently used one,
// written back first when dirty. The page comes back unmapped; the caller maps it once it holds
// the right data, so that a failed load never leaves a page in the table.
QelError TakePage(PagedStore* store, PagedStorePage** out) {
    // The walk stops at the first unused page or at the tail. Pages released by a truncation keep
    // their place in the list and are therefore reused before anything is evicted.
    PagedStorePage* page = store->head;
    while (page->next && (page->flags & kPagedStorePageInUse)) page = page->next;
    if (page->flags & kPagedStorePageInUse) {
        if (page->flags & kPagedStorePageDirty) {
            // The write-back comes before the unmapping: when it fails, the page is still in the
            // table with its changes, and the caller's request fails instead.
            QelError error = WriteBack(store, page);
            if (error != kQelOk) return error;
        }
        store->table[page->start >> kPagedStorePageShift] = nullptr;
        page->flags = 0;
    }
    *out = page;
    return kQelOk;
}

// Fills a page with its bytes from the lower stream; what the lower stream does not hold is zero.
QelError LoadPage(PagedStore* store, PagedStorePage* page, uint32_t start) {
    // With a lower size of 40,000 and a logical size of 50,000, the page at 32,768 wants 17,232
    // bytes. Of these 7,232 are read, and the other 25,536 bytes of the page are zeroed.
    uint32_t wanted = PageExtent(store, start);
    uint32_t available = 0;
    if (store->lowerSize > start) {
        uint64_t rest = store->lowerSize - start;
        available = rest < wanted ? uint32_t(rest) : wanted;
    }
    if (available > 0) {
        const BiffStream& lower = store->config.lower;
        if (!lower.read) return generalErrNotImplemented;
        QelError error = kQelOk;
        uint32_t got = lower.read(lower.user, page->data, available, start, &error);
        if (got < available) return error != kQelOk ? error : vfileErrEOF;
    }
    // Clearing up to the end of the page, not just to the logical size, means that a later write
    // further on exposes zeros in the gap and not remains of the page's previous use.
    memset(page->data + available, 0, kPagedStorePageSize - available);
    return kQelOk;
}

// The table must already reach this page number; GetPage grows it first. Setting the flags afresh
// also clears a dirty mark.
void MapPage(PagedStore* store, PagedStorePage* page, uint32_t start, uint32_t flags) {
    page->start = start;
    page->flags = kPagedStorePageInUse | flags;
    store->table[start >> kPagedStorePageShift] = page;
}

// The cached page of a page number, loaded when it is not cached yet (or zeroed when the caller
// overwrites it whole or it lies beyond the logical size).
QelError GetPage(PagedStore* store, uint32_t pageNumber, bool wholeOverwrite, PagedStorePage** out) {
    // The table grows before a page is taken, so a failure here evicts nothing. The page handed
    // out is good only until the next call, which may evict it; with a one-page cache, a request
    // for another page always does.
    QelError error = GrowPageTable(store, pageNumber);
    if (error != kQelOk) return error;
    PagedStorePage* page = store->table[pageNumber];
    if (!page) {
        error = TakePage(store, &page);
        if (error != kQelOk) return error;
        uint32_t start = pageNumber << kPagedStorePageShift;
        if (wholeOverwrite || start >= store->logicalSize) {
            memset(page->data, 0, kPagedStorePageSize);
        } else {
            error = LoadPage(store, page, start);
            if (error != kQelOk) return error;
        }
        MapPage(store, page, start, 0);
    }
    MoveToHead(store, page);
    *out = page;
    return kQelOk;
}

// The entries that BiffStream calls take 64-bit positions, while the store works with 32-bit ones.
// Larger positions are refused here, because the cast would wrap them round to the start of the
// stream.
uint32_t StreamRead(void* user, void* buffer, uint32_t count, uint64_t position, QelError* error) {
    if (position > UINT32_MAX) {
        *error = vfileErrEOF;
        return 0;
    }
    return PagedStoreRead(static_cast<PagedStore*>(user), buffer, count, uint32_t(position), error);
}

uint32_t StreamWrite(void* user, const void* data, uint32_t count, uint64_t position, QelError* error) {
    if (position > UINT32_MAX) {
        *error = vfileErrOutOfStorageSpace;
        return 0;
    }
    return PagedStoreWrite(static_cast<PagedStore*>(user), data, count, uint32_t(position), error);
}

uint64_t StreamGetSize(void* user) { return PagedStoreGetSize(static_cast<PagedStore*>(user)); }

QelError StreamSetSize(void* user, uint64_t size) {
    if (size > UINT32_MAX) return vfileErrOutOfStorageSpace;
    return PagedStoreTruncate(static_cast<PagedStore*>(user), uint32_t(size));
}

} // namespace

QelError PagedStoreOpen(const PagedStoreConfig* config, PagedStore** out) {
    if (!out) return generalErrInvalidParameter;
    *out = nullptr;
    if (!config || !config->allocator.alloc || !config->allocator.free) return generalErrInvalidParameter;
    // The record is zeroed and given its configuration before anything else is allocated, so that
    // PagedStoreClose can undo the opening from any later step.
    void* record = config->allocator.alloc(config->allocator.user, sizeof(PagedStore));
    if (!record) return generalErrMemoryError;
    auto* store = static_cast<PagedStore*>(memset(record, 0, sizeof(PagedStore)));
    store->config = *config;
    uint64_t size = config->lower.getSize ? config->lower.getSize(config->lower.user) : 0;
    // The store addresses its bytes with 32-bit positions.
    store->lowerSize = size;
    store->logicalSize = size > UINT32_MAX ? UINT32_MAX : uint32_t(size);

    uint32_t pages = config->pageCount ? config->pageCount : 1;
    // More pages than positions can reach would never be used.
    constexpr uint32_t kMostPages = (UINT32_MAX >> kPagedStorePageShift) + 1;
    // The limit is 131,072 pages of 32 KB, which together cover 4 GB.
    if (pages > kMostPages) pages = kMostPages;
    // A request for 16 pages is retried with 8, 4, 2 and 1. The count then reaches 0 and the
    // opening fails.
    while (pages > 0) {
        store->cache = static_cast<PagedStorePage*>(StoreAlloc(store, size_t(pages) * sizeof(PagedStorePage)));
        if (store->cache) break;
        pages /= 2;
    }
    if (!store->cache) {
        PagedStoreClose(&store);
        return generalErrMemoryError;
    }
    store->pageCount = pages;
    for (uint32_t i = 0; i < pages; ++i) {
        store->cache[i].next = i + 1 < pages ? &store->cache[i + 1] : nullptr;
        store->cache[i].flags = 0;
        store->cache[i].start = 0;
    }
    store->head = store->cache;
    // Sizes the table for the whole present content, so that reading it never has to grow the
    // table.
    if (GrowPageTable(store, store->logicalSize >> kPagedStorePageShift) != kQelOk) {
        PagedStoreClose(&store);
        return generalErrMemoryError;
    }
    *out = store;
    return kQelOk;
}

void PagedStoreClose(PagedStore** store) {
    if (!store || !*store) return;
    PagedStore* s = *store;
    StoreFree(s, s->cache);
    StoreFree(s, s->table);
    // The allocator lives inside the record being freed, so it is copied out first.
    EngineAllocator a = s->config.allocator;
    a.free(a.user, s);
    *store = nullptr;
}

uint32_t PagedStoreGetSize(const PagedStore* store) { return store ? store->logicalSize : 0; }

QelError PagedStoreTruncate(PagedStore* store, uint32_t size) {
    if (!store) return generalErrInvalidParameter;
    // The lower stream is cut before the cache or the sizes are touched, so its failure leaves the
    // store as it was. A size at or above what the lower stream holds needs no call; growth
    // reaches it at a flush or a write-back.
    if (size < store->lowerSize) {
        const BiffStream& lower = store->config.lower;
        if (!lower.setSize) return generalErrNotImplemented;
        QelError error = lower.setSize(lower.user, size);
        if (error != kQelOk) return error;
        store->lowerSize = size;
    }
    if (size < store->logicalSize) {
        for (uint32_t i = 0; i < store->pageCount; ++i) {
            PagedStorePage* page = &store->cache[i];
            if (!(page->flags & kPagedStorePageInUse)) continue;
            // Pages wholly past the new end are unmapped without a write-back. They stay in the
            // use list as free pages.
            if (page->start >= size) {
                store->table[page->start >> kPagedStorePageShift] = nullptr;
                page->flags = 0;
            } else if (size - page->start < kPagedStorePageSize) {
                // The page that straddles the new end forgets what lay beyond it.
                uint32_t keep = size - page->start;
                memset(page->data + keep, 0, kPagedStorePageSize - keep);
            }
        }
    }
    store->logicalSize = size;
    return kQelOk;
}

uint32_t PagedStoreRead(PagedStore* store, void* buffer, uint32_t count, uint32_t position, QelError* error) {
    QelError ignored = kQelOk;
    if (!error) error = &ignored;
    *error = kQelOk;
    if (count == 0) return 0;
    if (!store || !buffer) {
        *error = generalErrInvalidParameter;
        return 0;
    }
    if (position >= store->logicalSize) {
        *error = vfileErrEOF;
        return 0;
    }
    // Comparing with the remaining length avoids the overflow that position plus count could
    // cause. The end-of-stream error stays set although the bytes before the end are still
    // delivered.
    if (count > store->logicalSize - position) {
        count = store->logicalSize - position;
        *error = vfileErrEOF;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        uint32_t at = position + done;
        PagedStorePage* page;
        QelError e = GetPage(store, at >> kPagedStorePageShift, false, &page);
        if (e != kQelOk) {
            *error = e;
            return done;
        }
        uint32_t offset = at & kPagedStorePageMask;
        // Each pass stops at a page boundary: 100 bytes at position 32,700 are taken as 68 from
        // page 0 and 32 from page 1.
        uint32_t n = kPagedStorePageSize - offset;
        if (n > count - done) n = count - done;
        memcpy(out + done, page->data + offset, n);
        done += n;
    }
    return done;
}

uint32_t PagedStoreWrite(PagedStore* store, const void* data, uint32_t count, uint32_t position,
                         QelError* error) {
    QelError ignored = kQelOk;
    if (!error) error = &ignored;
    *error = kQelOk;
    if (count == 0) return 0;
    if (!store || !data) {
        *error = generalErrInvalidParameter;
        return 0;
    }
    if (count > UINT32_MAX - position) {
        // Positions are 32-bit: the store cannot hold bytes at 4 GB and beyond.
        *error = vfileErrOutOfStorageSpace;
        return 0;
    }
    auto* in = static_cast<const uint8_t*>(data);
    uint32_t done = 0;
    while (done < count) {
        uint32_t at = position + done;
        uint32_t offset = at & kPagedStorePageMask;
        uint32_t n = kPagedStorePageSize - offset;
        if (n > count - done) n = count - done;
        PagedStorePage* page;
        // A page that is overwritten whole needs no load. Writing 70,000 bytes at 0 skips the load
        // for pages 0 and 1, but page 2 receives only 4,464 bytes, so what it already holds must
        // be fetched first.
        QelError e = GetPage(store, at >> kPagedStorePageShift, offset == 0 && n == kPagedStorePageSize, &page);
        if (e != kQelOk) {
            *error = e;
            return done;
        }
        memcpy(page->data + offset, in + done, n);
        page->flags |= kPagedStorePageDirty;
        done += n;
        // The size must grow after each piece and not once at the end. The next GetPage may evict
        // this page, and WriteBack would cut off any bytes still above the logical size.
        if (at + n > store->logicalSize) store->logicalSize = at + n;
    }
    return done;
}

QelError PagedStoreFlush(PagedStore* store) {
    if (!store) return generalErrInvalidParameter;
    const BiffStream& lower = store->config.lower;
    if (!lower.setSize) return generalErrNotImplemented;
    // With the size set first, the write-backs below all fall inside the lower stream's length.
    // Pages remain cached afterwards, and WriteBack does not reorder the list being walked.
    QelError error = lower.setSize(lower.user, store->logicalSize);
    if (error != kQelOk) return error;
    store->lowerSize = store->logicalSize;
    for (PagedStorePage* page = store->head; page; page = page->next) {
        if ((page->flags & (kPagedStorePageInUse | kPagedStorePageDirty)) !=
            (kPagedStorePageInUse | kPagedStorePageDirty))
            continue;
        error = WriteBack(store, page);
        if (error != kQelOk) return error;
    }
    return kQelOk;
}

BiffStream* PagedStoreQueryLayer(BiffStream* self, uint32_t kind) {
    if (!self) return nullptr;
    if (kind == kBiffLayerPagedStore) return self;
    auto* store = static_cast<PagedStore*>(self->user);
    if (!store) return nullptr;
    // The answer may point into this store's own configuration, so it must not be used after the
    // store is closed.
    return BiffStreamQueryLayer(&store->config.lower, kind);
}

// The stream only borrows the store: copies of it share the same cache, and none may be used once
// the store is closed.
BiffStream PagedStoreMakeStream(PagedStore* store) {
    return BiffStream{StreamRead, StreamWrite, StreamGetSize, StreamSetSize, PagedStoreQueryLayer, store};
}
