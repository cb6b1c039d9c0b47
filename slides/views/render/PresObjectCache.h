// The cache of shared drawing objects the view manager hands to the slide view and its renderer: entries
// keyed by a 32-bit key and a width and height, each owning one object. Reference counted; the last Release
// removes every entry and frees the cache.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>
#include <cstddef>
#include <vector>

namespace vistrel {

// What an entry owns: destroyed through its deleting destructor when the entry goes.
class PresCachedObject {
public:
    virtual void DeletingDestructor(uint32_t flags) = 0;

protected:
    ~PresCachedObject() = default;
};

class PresObjectCache {
public:
    // A new cache with one reference.
    static PresObjectCache* Create();

    uint32_t AddRef() { return ++references; }
    // At zero (or below) every entry is removed and the cache freed; the answer is the count left.
    uint32_t Release();

    // generalErrItemNotFound when no entry has the three keys.
    [[nodiscard]] QelError Find(uint32_t key, uint16_t width, uint16_t height, PresCachedObject** objectOut) const;
    // Takes the object; generalErrItemAlreadyExists when the keys are present (the object stays the caller's).
    [[nodiscard]] QelError Add(uint32_t key, uint16_t width, uint16_t height, PresCachedObject* object);
    // generalErrItemNotFound when absent.
    [[nodiscard]] QelError Remove(uint32_t key, uint16_t width, uint16_t height);
    void Clear();
    size_t Size() const { return entries.size(); }

private:
    PresObjectCache() = default;
    ~PresObjectCache() { Clear(); }
    struct Entry {
        uint32_t key;
        uint16_t width;
        uint16_t height;
        PresCachedObject* object;
    };
    int32_t references = 1;
    std::vector<Entry> entries;
};

}  // namespace vistrel
