// The refusing storage object and the compound-file routines the factory hands out.
#include "platformlib/streams/DOleStorage.h"

#include <new>

// Counts references on the storage object, deletes it at the last release and refuses to create or
// open compound files. AddRef and Release both answer 0, so callers cannot learn the count from
// them.
uint32_t DOleStorage::AddRef() {
    ++refCount;
    return 0;
}

uint32_t DOleStorage::Release() {
    if (refCount > 1) {
        --refCount;
        return 0;
    }
    refCount = 0;
    DeletingDestructor(1);
    return 0;
}

void DOleStorage::DeletingDestructor(uint32_t flags) {
    if (flags & 1)
        delete this;
    else
        this->~DOleStorage();
}

QelError PlatformCreateCompoundFile() { return generalErrNotImplemented; }

// A failed allocation is reported ahead of the refusal.
QelError PlatformOpenCompoundFile() {
    DOleStorage* storage = new (std::nothrow) DOleStorage();
    if (!storage) return oleErrMemoryAllocationErr;
    (void)storage->Release();
    return generalErrNotImplemented;
}
