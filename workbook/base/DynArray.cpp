// DynArray and SmallVec over the process's memory pool.
#include "workbook/base/DynArray.h"

#include <cstring>

#include "workbook/base/MemPool.h"

namespace {

// Grows a pool block to newCapacity elements; the old block stays on failure.
QelError GrowBlock(void** data, uint32_t elementSize, uint32_t capacity, uint32_t step, uint32_t* newCapacity) {
    uint32_t grown;
    if (__builtin_add_overflow(capacity, step, &grown)) return generalErrMemoryError;
    // Reached when an empty array has a growth step of 0.
    if (grown == 0) return generalErrUnknownError;
    size_t bytes;
    if (!EngineSizeMul(grown, elementSize, &bytes)) return generalErrMemoryError;
    void* moved = EngineRealloc(*data, bytes);
    if (!moved) return generalErrMemoryError;
    *data = moved;
    *newCapacity = grown;
    return kQelOk;
}

// The block must already have room for count + 1 elements. A null element leaves the old bytes in
// the opened slot.
void OpenSlot(void* data, uint32_t elementSize, uint32_t count, uint32_t index, const void* element) {
    auto* base = static_cast<uint8_t*>(data);
    memmove(base + size_t(index + 1) * elementSize, base + size_t(index) * elementSize,
            size_t(count - index) * elementSize);
    if (element) memcpy(base + size_t(index) * elementSize, element, elementSize);
}

} // namespace

QelError DynArrayInsertAt(DynArray* array, uint32_t index, const void* element) {
    if (index > array->count) return generalErrUnknownError;
    // Growth may move the block, so element pointers taken before an insertion can be stale after
    // it.
    if (array->count == array->capacity) {
        QelError e = GrowBlock(&array->data, array->elementSize, array->capacity, array->growthStep,
                               &array->capacity);
        if (e) return e;
    }
    OpenSlot(array->data, array->elementSize, array->count, index, element);
    ++array->count;
    return kQelOk;
}

// Returns the position of a match, or the position where the key would be inserted. The elements
// must be in ascending order under compare, which is negative when the element comes before the
// key. Among equal elements the match need not be the first.
uint32_t DynArrayBinarySearch(const DynArray* array, const void* key,
                              int (*compare)(const void* element, const void* key), bool* found) {
    if (found) *found = false;
    uint32_t lo = 0, hi = array->count;
    if (hi == 0) return 0;
    auto at = [&](uint32_t i) { return static_cast<const uint8_t*>(array->data) + size_t(i) * array->elementSize; };
    // With three or more elements left, mid lies strictly between lo and hi, so setting lo = mid
    // still shrinks the range.
    while (hi - lo > 2) {
        uint32_t mid = lo + (hi - lo) / 2;
        int c = compare(at(mid), key);
        if (c == 0) {
            if (found) *found = true;
            return mid;
        }
        if (c < 0)
            lo = mid;
        else
            hi = mid;
    }
    // At most two candidates remain, and the element at hi, if there is one, is known to be
    // greater. Searching 10, 20, 30, 40 for 35 stops at lo = 2, passes 30, meets 40 and returns 3.
    for (; lo < hi; ++lo) {
        int c = compare(at(lo), key);
        if (c > 0) break;
        if (c == 0) {
            if (found) *found = true;
            break;
        }
    }
    return lo;
}

void DynArrayFree(DynArray* array) {
    if (array->data) EngineFree(array->data);
    array->data = nullptr;
    // Zeroed with the pointer, so the next insertion allocates again. Element size and growth step
    // are kept.
    array->capacity = 0;
    array->count = 0;
}

// The caller keeps the block pointer apart from the record and passes its address, because growth,
// 10 elements at a time, may replace it.
QelError SmallVecInsertAt(SmallVec* vec, void** data, uint32_t index, const void* element) {
    if (index > vec->count) return generalErrUnknownError;
    if (vec->count == vec->capacity) {
        QelError e = GrowBlock(data, vec->elementSize, vec->capacity, 10, &vec->capacity);
        if (e) return e;
    }
    OpenSlot(*data, vec->elementSize, vec->count, index, element);
    ++vec->count;
    return kQelOk;
}

QelError SmallVecPush(SmallVec* vec, void** data, const void* element) {
    return SmallVecInsertAt(vec, data, vec->count, element);
}

QelError SmallVecPop(SmallVec* vec, void* data, void* out) {
    if (vec->count == 0) return generalErrUnknownError;
    // The block keeps its size. A null out just drops the last element.
    --vec->count;
    if (out) memcpy(out, static_cast<uint8_t*>(data) + size_t(vec->count) * vec->elementSize, vec->elementSize);
    return kQelOk;
}
