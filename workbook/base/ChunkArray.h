// An array that is either one contiguous block or chunks reached through a table of 256, so that
// a large table grows without moving its earlier elements. Memory comes from the allocator that
// the owner names (as a rule the one in its own copy of the EngineHost).
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/base/EngineHost.h"

constexpr uint32_t kChunkTableSize = 256;
constexpr uint32_t kChunkDefaultSize = 50;

struct ChunkArray {
    const EngineAllocator* allocator;
    uint32_t elementSize;
    uint32_t capacity;
    uint32_t count;
    uint32_t chunkSize;   // elements per growth step; 0 means 50
    uint32_t chunkFactor; // 0: one contiguous block; n: chunks of up to n × chunk size elements
    void* data;           // the block, or the table of 256 chunk pointers
};

[[nodiscard]] QelError ChunkArrayInsertAt(ChunkArray* array, uint32_t index, const void* element);
// Inserts n slots at positions 0, 1, ..., n-1 in turn, copying nothing into them.
[[nodiscard]] QelError ChunkArrayInsertSlots(ChunkArray* array, uint32_t n);
void* ChunkArrayAt(const ChunkArray* array, uint32_t index);
// The index of the element a pointer points at, or UINT32_MAX when it is not the start of one of
// the array's elements.
uint32_t ChunkArrayIndexOf(const ChunkArray* array, const void* element);
void ChunkArrayRemoveAt(ChunkArray* array, uint32_t index);
// Gives the memory back and leaves the array empty (its settings kept).
void ChunkArrayFree(ChunkArray* array);
