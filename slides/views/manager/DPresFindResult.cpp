/*
 * Keeps the find place on the heap under a plain, non-atomic reference count that starts at one.
 */
#include "slides/views/manager/DPresFindResult.h"

#include <new>

namespace vistrel {

DPresFindResult* DPresFindResult::Create() { return new (std::nothrow) DPresFindResult(); }

uint32_t DPresFindResult::AddRef() { return static_cast<uint32_t>(++referenceCount); }

uint32_t DPresFindResult::Release() {
    if (--referenceCount > 0) {
        return static_cast<uint32_t>(referenceCount);
    }
    DeletingDestructor(1);
    return 0;
}

void DPresFindResult::DeletingDestructor(uint32_t) { delete this; }

// The reference count is left alone, so holders keep their references from one pass to the next.
void DPresFindResult::Clear() {
    viewCode = 0;
    slideIndex = 0;
    textObject = 0;
    start = 0;
    length = 0;
    found = 0;
    started = 0;
}

}  // namespace vistrel
