// A random-access byte store with a write-back cache of 32 KB pages over a lower stream (the
// workbook stream of a compound file, a package file, the undo journal). Changes reach the lower
// stream when a page is evicted, least recently used first, or at a flush; all of the store's
// memory comes from the allocator its caller hands in.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/base/EngineHost.h"
#include "workbook/fileio/BiffStream.h"

constexpr uint32_t kPagedStorePageShift = 15;
constexpr uint32_t kPagedStorePageSize = 1u << kPagedStorePageShift; // 32,768
constexpr uint32_t kPagedStorePageMask = kPagedStorePageSize - 1;
// Spare page-table slots beyond the need, so that sequential writes rarely reallocate.
constexpr uint32_t kPagedStoreTableSlack = 33;

struct PagedStoreConfig {
    BiffStream lower; // read, write, get size, set size, control (not called by the store), user
    EngineAllocator allocator;
    uint32_t pageCount; // wanted number of cache pages
};

enum : uint32_t {
    kPagedStorePageInUse = 0x01,
    kPagedStorePageDirty = 0x02,
};

struct PagedStorePage {
    PagedStorePage* next;
    uint32_t flags;
    uint32_t start; // a multiple of the page size
    uint8_t data[kPagedStorePageSize];
};

struct PagedStore {
    PagedStoreConfig config;
    uint32_t pageCount;   // pages actually obtained
    uint32_t logicalSize; // what readers see; given to the lower stream at a flush
    // How many bytes the lower stream holds. Bytes past it (a gap left by a growing truncation,
    // or a page not yet written back) read as zeros, like the unwritten part of a file.
    uint64_t lowerSize;
    PagedStorePage* cache; // every page in one block
    PagedStorePage* head;  // most recently used first
    PagedStorePage** table; // by page number; null where the page is not cached
    uint32_t tableCapacity;
};

// Opens a store over config->lower; the cache is halved until it can be had. 0x07370001 when
// not even one page (or the store record) can be allocated; *out is then null.
[[nodiscard]] QelError PagedStoreOpen(const PagedStoreConfig* config, PagedStore** out);
// Frees the cache, the page table and the store and clears *store; nothing is written back.
void PagedStoreClose(PagedStore** store);
uint32_t PagedStoreGetSize(const PagedStore* store);
// Sets the logical size. Cached pages wholly beyond a smaller size are dropped with their
// changes; the lower stream is cut at once when it holds bytes beyond the new size, so that
// they can never come back when the store grows again (its error is then returned and nothing
// changes).
[[nodiscard]] QelError PagedStoreTruncate(PagedStore* store, uint32_t size);
// Reads up to count bytes at position; returns the bytes copied. A read that reaches past the
// logical size is cut there and reports 0x07370104; a lower read failure reports the lower error.
uint32_t PagedStoreRead(PagedStore* store, void* buffer, uint32_t count, uint32_t position, QelError* error);
// Writes count bytes at position, growing the logical size; returns the bytes written, all of
// them on success, fewer with the error in *error.
uint32_t PagedStoreWrite(PagedStore* store, const void* data, uint32_t count, uint32_t position,
                         QelError* error);
// Gives the lower stream the logical size, then writes back every dirty page; the first error
// ends the flush and is returned (the pages not written stay dirty).
[[nodiscard]] QelError PagedStoreFlush(PagedStore* store);
// The control entry of a stream made of a store: kind 2 answers the record itself, any other
// kind goes to the lower stream's control entry.
BiffStream* PagedStoreQueryLayer(BiffStream* self, uint32_t kind);
// The BiffStream through which the layer above uses the store.
BiffStream PagedStoreMakeStream(PagedStore* store);
