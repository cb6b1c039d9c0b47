// Size-prefixed memory blocks: a block whose first 32-bit word is the usable
// size, followed by the data. The handle is the block's own address; the
// compound-file engine keeps its records in such blocks.
#pragma once

#include "foundation/base/RecordAccessors.h"

#include <cstdint>

struct SizedBlock {
    uint32_t size;
    // The data follows, aligned for any record.
};

template <> struct FirstWordOf<SizedBlock> { static constexpr auto member = &SizedBlock::size; };

// A new block of size usable bytes (zeroed); null for a negative size or when memory is short.
SizedBlock* HandleNew(int32_t size);
// Resizes the block where it lies: 0 on success, -1 when it cannot grow in place
// (the block then stays as it was). Shrinking always succeeds.
int HandleResize(SizedBlock* handle, int32_t newSize);
// The data of the block; null for a null handle.
void* HandleLock(SizedBlock* handle);
void HandleFree(SizedBlock* handle);
