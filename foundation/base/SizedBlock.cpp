// Size-prefixed blocks over the C heap. Each block keeps, ahead of its handle,
// the capacity it was allocated with, so that a resize knows whether it fits in
// place; the data is placed on a 16-byte boundary so that any record can live in it.
#include "foundation/base/SizedBlock.h"

#include <cstdlib>
#include <cstring>

namespace {
// [capacity (4 bytes)][pad (8)][size word = handle (4)][data, 16-aligned]
constexpr size_t kHandleOffset = 12;
constexpr size_t kDataOffset = 16;

uint32_t* CapacityOf(SizedBlock* handle) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(handle) - kHandleOffset);
}
} // namespace

SizedBlock* HandleNew(int32_t size) {
    if (size < 0)
        return nullptr;
    char* base = static_cast<char*>(calloc(1, kDataOffset + size_t(size)));
    if (!base)
        return nullptr;
    *reinterpret_cast<uint32_t*>(base) = uint32_t(size);
    SizedBlock* handle = reinterpret_cast<SizedBlock*>(base + kHandleOffset);
    handle->size = uint32_t(size);
    return handle;
}

int HandleResize(SizedBlock* handle, int32_t newSize) {
    if (!handle || newSize < 0 || uint32_t(newSize) > *CapacityOf(handle))
        return -1;
    handle->size = uint32_t(newSize);
    return 0;
}

void* HandleLock(SizedBlock* handle) {
    if (!handle)
        return nullptr;
    return reinterpret_cast<char*>(handle) + (kDataOffset - kHandleOffset);
}

void HandleFree(SizedBlock* handle) {
    if (handle)
        free(reinterpret_cast<char*>(handle) - kHandleOffset);
}
