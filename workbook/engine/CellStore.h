// The cell store: every sheet's cells live in blocks of 2000 that the workbook's CellBlockStore
// keeps, least recently used first, and swaps out to the swap file when memory runs short. A sheet finds
// its cells through a CellIndex sorted in row-major order; a CellHandle pins a cell so that its
// block stays in memory while someone holds a pointer into it.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/engine/Cell.h"
#include "workbook/base/EngineHost.h"

struct CellSwap;

constexpr uint32_t kCellBlockSize = 2000;
constexpr uint32_t kCellStoreInlineBlocks = 100;

struct CellBlock {
    uint8_t swappedOut;
    uint16_t cellCount; // slots used in order, never reused
    uint32_t number;    // its place in the store's list of blocks
    Cell* cells;        // kCellBlockSize cells, null while swapped out
    int64_t swapSlot;   // -1 until first written
    CellBlock* next;
    CellBlock* previous;
    uint8_t allocated; // a descriptor of its own (not one of the inline ones)
};

struct CellBlockStore {
    EngineHost host;
    CellSwap* swap;
    CellBlock inlineBlocks[kCellStoreInlineBlocks];
    uint16_t inlineUsed;
    CellBlock* head; // least recently used of the blocks in memory (swapped-out ones are off the list)
    CellBlock* tail;
    CellBlock* current; // receives new cells
    CellBlock** blocks; // every block by its number, in the order they were made
    uint32_t blockCount;
    uint32_t blockCapacity;
    // Formula cells added without a result: an open whose file stored every result leaves the
    // calculation chain to be built when it is first needed.
    uint32_t formulasWithoutResult;
    uint32_t resident; // blocks in memory (on the use list)
    // Set when swapping out every block it could did not make room for an allocation (the heap is
    // held by other things); cleared when a block comes into memory. While set, allocations go to
    // the host alone instead of scanning the same pinned blocks again.
    uint8_t spent;
};

// A cell's place as its block's number and its slot in the block, in 32 bits: an index entry per
// cell is what stays in memory when every block is swapped out.
constexpr uint32_t kCellSlotBits = 11;
static_assert(kCellBlockSize <= (1u << kCellSlotBits), "a slot fits its bits");
constexpr uint32_t kCellStoreMostBlocks = 1u << (32 - kCellSlotBits);
struct CellIndexEntry {
    uint32_t place; // block number << kCellSlotBits | slot
};

// The index is a row of segments. A run stands for cells that lie in consecutive slots of one block
// (what an open or a typed column makes) with its first place alone, so that a sheet read from a
// file costs a few bytes a block instead of four a cell; a segment that an edit breaks holds its
// places one by one. Each segment knows the position of its first cell.
constexpr uint32_t kCellIndexSegmentMost = 4096; // places in a segment held one by one
struct CellIndexSegment {
    uint32_t start;           // position of its first cell in the sheet's order
    uint32_t count;
    uint32_t place;           // a run's first place
    uint32_t capacity;        // room in places, for one held one by one
    CellIndexEntry* places;   // null for a run; owned
};

struct CellIndexEntries {
    uint32_t count; // cells in all
    uint32_t segmentCount;
    uint32_t segmentCapacity;
    uint32_t hint; // the segment found last: walks in order find the next one beside it
    CellIndexSegment* segments;
    const EngineAllocator* allocator;
};

struct CellIndex {
    CellBlockStore* store;
    CellIndexEntries entries; // in row-major order
};

// A pointer to a pinned cell; null for none.
typedef Cell* CellHandle;

struct CellIndexIter {
    CellIndex* index;
    int64_t position;
};

// Pins again (false when the pin count is at its limit: the target is then null).
bool CellHandleCopy(CellHandle source, CellHandle* target);
void CellHandleRelease(CellHandle* handle);

[[nodiscard]] QelError CellBlockStoreCreate(const EngineHost* host, CellSwap* swap, CellBlockStore** out);
void CellBlockStoreDestroy(CellBlockStore** store);
[[nodiscard]] QelError CellBlockStoreAddCell(CellBlockStore* store, CellIndexEntry* entry, const Cell* cell);
[[nodiscard]] QelError CellBlockStoreGetCell(CellBlockStore* store, const CellIndexEntry* entry, Cell** out);
[[nodiscard]] QelError CellBlockStoreSwapOut(CellBlockStore* store, CellBlock* block);
void* CellBlockStoreAllocWithEviction(CellBlockStore* store, const EngineAllocator* host, size_t size);
void* CellBlockStoreReallocWithEviction(CellBlockStore* store, const EngineAllocator* host, void* block,
                                        size_t size);

[[nodiscard]] QelError CellIndexInit(const EngineHost* host, CellBlockStore* store, CellIndex* out);
void CellIndexFree(CellIndex* index);
uint32_t CellIndexFind(CellIndex* index, uint32_t column, uint32_t row, QelError* code);
CellHandle CellIndexLookup(CellIndex* index, uint32_t column, uint32_t row, QelError* code);
CellHandle CellIndexGetAt(CellIndex* index, uint32_t position, QelError* code);
[[nodiscard]] QelError CellIndexInsert(CellIndex* index, uint32_t position, const Cell* cell);
void CellIndexRemoveAt(CellIndex* index, uint32_t position);
void CellIndexIterBegin(CellIndex* index, CellIndexIter* iter);
CellHandle CellIndexIterNext(CellIndexIter* iter, QelError* code);
CellHandle CellIndexIterPrev(CellIndexIter* iter);
