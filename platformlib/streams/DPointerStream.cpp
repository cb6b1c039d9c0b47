// The memory-block stream.
#include "platformlib/streams/DPointerStream.h"

#include <algorithm>
#include <cstring>

// Reads a borrowed memory block through the stream interface. The block is neither copied nor
// freed here, so it must outlive the stream; a null block counts as size 0. The constructor and
// Seek keep position within 0 and size, which Read relies on when it subtracts the two unsigned
// values.
DPointerStream::DPointerStream(const void* data, uint32_t size)
    : refCount(1), data(static_cast<const unsigned char*>(data)), size(data ? size : 0), position(0) {}

void DPointerStream::DeletingDestructor(uint32_t flags) {
    if (flags & 1)
        delete this;
    else
        this->~DPointerStream();
}

uint32_t DPointerStream::AddRef() { return ++refCount; }

uint32_t DPointerStream::Release() {
    if (refCount > 1) return --refCount;
    refCount = 0;
    DeletingDestructor(1);
    return 0;
}

QelError DPointerStream::Read(uint32_t count, void* destination, uint32_t* countOut) {
    if (countOut) *countOut = 0;
    if (!destination) return generalErrInvalidParameter;
    // With size 10, position 8 and a count of 5, 2 bytes are copied. Running out is no error:
    // countOut alone shows it, and the rest of the destination stays untouched.
    uint32_t n = std::min(count, size - position);
    if (n) std::memcpy(destination, data + position, n);
    position += n;
    if (countOut) *countOut = n;
    return kQelOk;
}

QelError DPointerStream::Write(uint32_t, const void* source, uint32_t* countOut) {
    return source && countOut ? generalErrNotImplemented : generalErrInvalidParameter;
}

QelError DPointerStream::Seek(int32_t offset, uint32_t origin) {
    // 64 bits hold any sum of a 32-bit position and a signed offset, so the range check below sees
    // the true target.
    int64_t target;
    switch (origin) {
    case kStreamSeekStart: target = offset; break;
    case kStreamSeekCurrent: target = int64_t(position) + offset; break;
    case kStreamSeekEnd: target = int64_t(size) - offset; break;
    default: return generalErrInvalidParameter;
    }
    if (target < 0 || target > int64_t(size)) return generalErrInvalidParameter;
    position = uint32_t(target);
    return kQelOk;
}

QelError DPointerStream::Tell(uint32_t* positionOut) {
    if (!positionOut) return generalErrInvalidParameter;
    *positionOut = position;
    return kQelOk;
}

QelError DPointerStream::GetSize(uint32_t* sizeOut) {
    if (!sizeOut) return generalErrInvalidParameter;
    *sizeOut = size;
    return kQelOk;
}

QelError DPointerStream::SetSize(uint32_t) { return generalErrNotImplemented; }
