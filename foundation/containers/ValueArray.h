// The growable arrays of fixed-size elements that share one header and one
// growth rule: values (ids, positions, pointers), pairs (offset and size, key
// and value) and the records of the document readers. The owner chooses the
// first capacity and the growth step (0 doubles) when it sets up the header;
// the array owns only its storage, never what the elements point to.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

struct ValueArrayHeader {
    void* items = nullptr; // C heap
    uint32_t count = 0;
    uint32_t capacity = 0;
    uint32_t firstCapacity = 1;
    uint32_t growthStep = 0;

    // Makes room for one more element of elementSize bytes when the array is full:
    // the first capacity when empty, else capacity + growth step, or twice the capacity.
    // generalErrMemoryError leaves storage, count and capacity as they were.
    [[nodiscard]] QelError GrowForOne(size_t elementSize);
    // Frees the storage; first capacity and growth step stay for the next fill.
    void Free();
};

template <class T> struct ValueArrayOf : ValueArrayHeader {
    T* Items() { return static_cast<T*>(items); }
    const T* Items() const { return static_cast<const T*>(items); }
    T& operator[](uint32_t i) { return Items()[i]; }
    const T& operator[](uint32_t i) const { return Items()[i]; }

    [[nodiscard]] QelError AppendItem(const T& item) {
        if (QelError e = GrowForOne(sizeof(T)))
            return e;
        Items()[count++] = item;
        return kQelOk;
    }

    // Inserts before index; index = count appends; above count gives generalErrInvalidParameter.
    [[nodiscard]] QelError InsertItem(uint32_t index, const T& item) {
        if (index > count)
            return generalErrInvalidParameter;
        if (QelError e = GrowForOne(sizeof(T)))
            return e;
        memmove(Items() + index + 1, Items() + index, size_t(count - index) * sizeof(T));
        Items()[index] = item;
        ++count;
        return kQelOk;
    }

    // Overwrites an entry; generalErrInvalidParameter when index is not below the count.
    [[nodiscard]] QelError SetItem(uint32_t index, const T& item) {
        if (index >= count)
            return generalErrInvalidParameter;
        Items()[index] = item;
        return kQelOk;
    }
};

// Values of one word each; pointer-sized, since owners keep pointers in them too.
struct ValueArray : ValueArrayOf<uintptr_t> {
    [[nodiscard]] QelError Append(uintptr_t value) { return AppendItem(value); }
};

struct ValuePair {
    uint32_t first;
    uint32_t second;
};

struct ValuePairArray : ValueArrayOf<ValuePair> {
    [[nodiscard]] QelError Append(uint32_t first, uint32_t second) { return AppendItem({first, second}); }
    [[nodiscard]] QelError InsertAt(uint32_t index, uint32_t first, uint32_t second) {
        return InsertItem(index, {first, second});
    }
};
