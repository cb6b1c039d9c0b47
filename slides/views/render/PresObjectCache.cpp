#include "slides/views/render/PresObjectCache.h"

#include <new>

namespace vistrel {

PresObjectCache* PresObjectCache::Create() { return new (std::nothrow) PresObjectCache(); }

uint32_t PresObjectCache::Release() {
    if (--references <= 0) {
        delete this;
        return 0;
    }
    return uint32_t(references);
}

QelError PresObjectCache::Find(uint32_t key, uint16_t width, uint16_t height, PresCachedObject** objectOut) const {
    for (const Entry& e : entries)
        if (e.key == key && e.width == width && e.height == height) {
            if (objectOut) *objectOut = e.object;
            return kQelOk;
        }
    return generalErrItemNotFound;
}

QelError PresObjectCache::Add(uint32_t key, uint16_t width, uint16_t height, PresCachedObject* object) {
    if (Find(key, width, height, nullptr) == kQelOk) return generalErrItemAlreadyExists;
    try {
        entries.push_back(Entry{key, width, height, object});
    } catch (const std::bad_alloc&) {
        return generalErrMemoryError;
    }
    return kQelOk;
}

QelError PresObjectCache::Remove(uint32_t key, uint16_t width, uint16_t height) {
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (it->key == key && it->width == width && it->height == height) {
            PresCachedObject* object = it->object;
            entries.erase(it);
            if (object) object->DeletingDestructor(1);
            return kQelOk;
        }
    return generalErrItemNotFound;
}

void PresObjectCache::Clear() {
    std::vector<Entry> gone;
    gone.swap(entries);
    for (const Entry& e : gone)
        if (e.object) e.object->DeletingDestructor(1);
}

}  // namespace vistrel
