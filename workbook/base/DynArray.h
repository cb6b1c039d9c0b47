// Growable arrays of fixed-size elements that their owners embed and set up in place.
// DynArray and SmallVec take memory from the process's pool and grow by fixed steps (never by
// doubling), which keeps tables tight; none of them shrinks while in use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/ErrorCodes.h"

// A contiguous array growing by its owner's step. data is a pool block, null while capacity is 0.
struct DynArray {
    uint32_t elementSize;
    uint32_t capacity;
    uint32_t count;
    uint32_t growthStep;
    void* data;
};

// Opens a slot at index (0 to count) and copies the element in when given.
[[nodiscard]] QelError DynArrayInsertAt(DynArray* array, uint32_t index, const void* element);
// Sorted ascending by compare(element, key): the matching index when found, else the insertion point.
uint32_t DynArrayBinarySearch(const DynArray* array, const void* key,
                              int (*compare)(const void* element, const void* key), bool* found);
// Frees the data and empties the array (element size and step are kept).
void DynArrayFree(DynArray* array);
inline void* DynArrayAt(const DynArray* array, uint32_t index) {
    return index < array->count ? static_cast<uint8_t*>(array->data) + size_t(index) * array->elementSize
                                : nullptr;
}

// Three numbers; the owner keeps the data pointer beside them. Grows by 10 elements.
struct SmallVec {
    uint32_t elementSize;
    uint32_t capacity;
    uint32_t count;
};

[[nodiscard]] QelError SmallVecInsertAt(SmallVec* vec, void** data, uint32_t index, const void* element);
[[nodiscard]] QelError SmallVecPush(SmallVec* vec, void** data, const void* element);
// Copies the last element out and removes it; generalErrUnknownError when empty.
[[nodiscard]] QelError SmallVecPop(SmallVec* vec, void* data, void* out);
