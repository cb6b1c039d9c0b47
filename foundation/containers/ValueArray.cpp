// The growth rule shared by every value array; see ValueArray.h.
#include "foundation/containers/ValueArray.h"

#include <cstdlib>

QelError ValueArrayHeader::GrowForOne(size_t elementSize) {
    if (count < capacity)
        return kQelOk;
    // Computed in 64 bits so that doubling or adding the step cannot wrap before the clamp.
    uint64_t newCapacity;
    if (capacity == 0)
        newCapacity = firstCapacity ? firstCapacity : 1;
    else if (growthStep == 0)
        newCapacity = uint64_t(capacity) * 2;
    else
        newCapacity = uint64_t(capacity) + growthStep;
    if (newCapacity > UINT32_MAX)
        newCapacity = UINT32_MAX;
    // A full array already at UINT32_MAX cannot grow, and the division keeps the byte size below
    // from overflowing size_t.
    if (newCapacity <= count || newCapacity > SIZE_MAX / elementSize)
        return generalErrMemoryError;
    // realloc of a null pointer allocates afresh. The result is held apart from items because a
    // failed call leaves the old block in place.
    void* grown = realloc(items, size_t(newCapacity) * elementSize);
    if (!grown)
        return generalErrMemoryError;
    items = grown;
    capacity = uint32_t(newCapacity);
    return kQelOk;
}

// Resetting items to null makes a second call harmless and lets the next append allocate again.
void ValueArrayHeader::Free() {
    free(items);
    items = nullptr;
    count = 0;
    capacity = 0;
}
