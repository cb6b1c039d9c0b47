// Size-prefixed blocks in the platform's local heap. The handle sits 12 bytes
// into the heap block, so that the data after its size word lies on a 16-byte
// boundary and any record, pointers included, can live in it.
#include "foundation/base/SizedBlock.h"

#include "wince/Memory.h"

namespace {
// [pad (12 bytes)][size word = handle (4)][data, 16-aligned]
constexpr size_t kHandleOffset = 12;
constexpr size_t kDataOffset = 16;

HLOCAL BlockOf(SizedBlock* handle) {
    return reinterpret_cast<char*>(handle) - kHandleOffset;
}
} // namespace

SizedBlock* HandleNew(int32_t size) {
    if (size < 0)
        return nullptr;
    char* block = static_cast<char*>(LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, kDataOffset + size_t(size)));
    if (!block)
        return nullptr;
    SizedBlock* handle = reinterpret_cast<SizedBlock*>(block + kHandleOffset);
    handle->size = uint32_t(size);
    return handle;
}

int HandleResize(SizedBlock* handle, int32_t newSize) {
    if (!handle || newSize < 0)
        return -1;
    // Without LMEM_MOVEABLE the heap resizes the block only where it lies.
    if (!LocalReAlloc(BlockOf(handle), kDataOffset + size_t(newSize), LMEM_ZEROINIT))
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
        LocalFree(BlockOf(handle));
}
