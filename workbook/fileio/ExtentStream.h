// The extent-mapped workbook stream: a virtual stream made of a sorted list of extents, each a
// range of the lower stream or a block of bytes in memory. Writes, insertions and deletions only
// change the list and memory blocks, so a large workbook is edited in place without moving the
// file; a save copies the virtual stream out and re-bases it on the new file. Also here: typed
// reads and writes on any BiffStream and the whole-stream copy.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/base/EngineHost.h"
#include "workbook/fileio/BiffStream.h"

struct PagedStore;

constexpr uint32_t kExtentTableInitial = 5000;
// Spare table entries kept before any change, so that one operation never reallocates midway.
constexpr uint32_t kExtentTableSpare = 10;

struct ExtentStreamConfig {
    BiffStream base;    // the lower stream (first, so that control can walk down the stack)
    BiffStream scratch; // optional scratch file (read entry null when absent)
    EngineAllocator allocator;
};

struct Extent {
    uint32_t start;  // virtual position of the first byte
    uint32_t length; // bytes, never 0
    uint32_t source; // lower-stream position (lower extents)
    uint8_t* block;  // owned bytes (memory extents), at least length long; null for a lower extent
};

struct ExtentStream {
    ExtentStreamConfig config;
    PagedStore* scratch; // one page over the scratch callbacks, or null
    Extent* table;
    uint32_t count;
    uint32_t capacity;
    uint8_t flags; // kExtentScratchUsed, kExtentSnapshotTaken
    // Taken anew from a process-wide counter before every change of the content (never 0): a
    // reader may keep what it found in the stream for as long as the stamp stays the same.
    uint64_t stamp;
};

enum : uint8_t {
    kExtentScratchUsed = 0x01,
    kExtentSnapshotTaken = 0x02,
};

// A new stream over config->base (one lower extent covering it). 0x07370001 when memory fails.
[[nodiscard]] QelError ExtentStreamCreate(const ExtentStreamConfig* config, ExtentStream** out);
// Drops every memory extent and maps the stream onto base as a whole.
void ExtentStreamRebase(ExtentStream* stream, const BiffStream* base);
// Frees everything and clears *stream; null is ignored.
void ExtentStreamClose(ExtentStream** stream);

// The BiffStream entries; user is the ExtentStream. A read past the end delivers what there is
// and reports 0x07370104; a lower read failure reports the lower error itself.
uint32_t ExtentStreamRead(void* user, void* buffer, uint32_t count, uint64_t position, QelError* error);
uint32_t ExtentStreamWrite(void* user, const void* data, uint32_t count, uint64_t position, QelError* error);
uint64_t ExtentStreamGetSize(void* user);
QelError ExtentStreamSetSize(void* user, uint64_t size);
BiffStream* ExtentStreamQueryLayer(BiffStream* self, uint32_t kind);
BiffStream ExtentStreamMakeStream(ExtentStream* stream);
// The stamp of the extent layer of a stack; 0 when the stack has none (nothing may then be kept).
uint64_t ExtentStreamStampOf(BiffStream* stream);

// Inserts count bytes at position; returns count, or 0 with the error (the list unchanged).
uint32_t ExtentStreamInsert(ExtentStream* stream, const void* data, uint32_t count, uint32_t position,
                            QelError* error);
// Removes count bytes at position (cut at the end of the stream).
[[nodiscard]] QelError ExtentStreamDelete(ExtentStream* stream, uint32_t position, uint32_t count);

// A copy of the extent list, taken before a change that must be all or nothing: its memory blocks
// are shared with the stream and copied only when the change touches them. Taking it allocates one
// table (and may fail, leaving the stream alone); restoring and dropping never allocate. One at a
// time.
struct ExtentSnapshot {
    Extent* table; // the stream's allocator; memory blocks shared until restored or dropped
    uint32_t count;
    uint32_t capacity;
};
[[nodiscard]] QelError ExtentStreamTakeSnapshot(ExtentStream* stream, ExtentSnapshot* out);
// Puts the copied list back in place of the current one, whose blocks are freed; the snapshot is
// consumed.
void ExtentStreamRestoreSnapshot(ExtentStream* stream, ExtentSnapshot* snapshot);
// Frees a snapshot that is no longer needed.
void ExtentStreamDropSnapshot(ExtentStream* stream, ExtentSnapshot* snapshot);

// Typed access on any BiffStream, little-endian; each answers the error of a short transfer.
[[nodiscard]] QelError StreamReadU16(BiffStream* stream, uint32_t position, uint16_t* out);
[[nodiscard]] QelError StreamReadU16Pair(BiffStream* stream, uint32_t position, uint16_t* first, uint16_t* second);
[[nodiscard]] QelError StreamReadU32(BiffStream* stream, uint32_t position, uint32_t* out);
[[nodiscard]] QelError StreamReadDouble(BiffStream* stream, uint32_t position, uint8_t out[8]);
[[nodiscard]] QelError StreamWriteU16(BiffStream* stream, uint32_t position, uint16_t value);
[[nodiscard]] QelError StreamWriteU32(BiffStream* stream, uint32_t position, uint32_t value);
// Reads exactly count bytes or answers the error (0x07370104 for a short read without one).
[[nodiscard]] QelError StreamReadExact(BiffStream* stream, uint32_t position, void* buffer, uint32_t count);
[[nodiscard]] QelError StreamWriteExact(BiffStream* stream, uint32_t position, const void* data, uint32_t count);
// Copies the whole source to the destination at position 0 in chunks sized from the host's
// free-memory figure (a small local buffer when no block can be had).
[[nodiscard]] QelError StreamCopyAll(BiffStream* destination, BiffStream* source, const EngineHost* host);
