// The records through which the program hands memory and files to the spreadsheet engine.
// Every workbook, document and sheet record keeps its own copy of the EngineHost it was given.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/ErrorCodes.h"

// How memory is obtained. The pool is created from one of these; engine containers that are
// given an allocator (ChunkArray) point at the one inside their owner's EngineHost copy.
struct EngineAllocator {
    void* (*alloc)(void* user, size_t size);
    void (*free)(void* user, void* block);
    // Returns the moved or grown block, or null; the old block then stays valid.
    void* (*realloc)(void* user, void* block, size_t size);
    // Bytes of memory still available to the process; null when the host does not offer it.
    uint64_t (*freeMemory)();
    void* user;
};

// One file as the engine sees it. A null function means the host does not offer it for this file.
struct EngineFileIo {
    // Returns the bytes transferred; on failure 0 with the reason in *error
    // (vfileErrEOF when a read returns no byte).
    uint32_t (*ReadAt)(void* user, void* buffer, uint32_t count, uint64_t position, QelError* error);
    uint32_t (*WriteAt)(void* user, const void* data, uint32_t count, uint64_t position, QelError* error);
    uint64_t (*GetSize)(void* user);
    QelError (*SetSize)(void* user, uint64_t size);
    void* reserved;
    void* user;
};

// The document heap the program keeps the engine's memory within unless told otherwise: cell blocks
// past it go out to the swap file. A sheet read from a file indexes its cells in a few bytes a block,
// so a small heap holds the index, the blocks in use and the workbook stream's page cache. Two
// megabytes hold the blocks of a screen and of an edit's neighbours (a block of 2,000 cells takes
// about 176 KB) beside the page cache; what the heap holds counts in full in the program's resident
// memory, and a larger heap opens, edits and saves a large workbook hardly faster.
constexpr size_t kEngineDefaultDocumentHeap = size_t(2) << 20;

struct EngineHost {
    EngineFileIo sourceFile; // the workbook read on demand: ReadAt and GetSize only
    EngineFileIo secondFile; // left empty by the program
    EngineFileIo swapFile;   // swapped cell blocks: all four functions
    EngineAllocator allocator;
};
