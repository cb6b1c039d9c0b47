// The compound-file window stream. It reaches the compound-file stream only
// through the slideshow's three stream calls and never leaves its window.
#include "platformlib/streams/DOleStreamStream.h"

#include "platformlib/streams/SlideOleStream.h"

#include <algorithm>
#include <cstring>

// Presents a byte window of a shared compound-file stream as a read-only stream of its own. It
// stores only the borrowed handle and the window's bounds; the current position is the shared
// stream's, so Read, Tell and relative seeks ask for it afresh and allow for others having moved
// it. Attach has to come first, since Read, Seek and Tell answer generalErrNotInitialized without
// a handle.
DOleStreamStream::DOleStreamStream() : refCount(1), stream(nullptr), windowStart(0), windowEnd(0xFFFFFFFF) {}

void DOleStreamStream::DeletingDestructor(uint32_t flags) {
    stream = nullptr; // borrowed: never closed here
    if (flags & 1)
        delete this;
    else
        this->~DOleStreamStream();
}

uint32_t DOleStreamStream::AddRef() { return ++refCount; }

uint32_t DOleStreamStream::Release() {
    if (refCount > 1) return --refCount;
    refCount = 0;
    DeletingDestructor(1);
    return 0;
}

QelError DOleStreamStream::Attach(OleStreamState* handle, uint32_t start, uint32_t end) {
    if (!handle) return generalErrInvalidParameter;
    stream = handle;
    windowStart = start;
    // The open end is turned into a real offset by seeking to the stream's end and asking where
    // that is.
    if (end == 0xFFFFFFFF) {
        QelError e = SlideOleStreamSeek(stream, kStreamSeekEnd, 0);
        if (e != kQelOk) return e;
        end = SlideOleStreamTell(stream);
    }
    windowEnd = end;
    // An empty window is refused as well: start 100 with end 100 fails here.
    if (!(start < end)) return oleErrSeekBounds;
    return Seek(0, kStreamSeekStart);
}

QelError DOleStreamStream::Read(uint32_t count, void* destination, uint32_t* countOut) {
    if (countOut) *countOut = 0;
    // A null destination is accepted only when no bytes are asked for.
    if (!destination && count) return generalErrInvalidParameter;
    if (!stream) return generalErrNotInitialized;
    uint32_t p = SlideOleStreamTell(stream);
    if (p < windowStart) {
        // The program moved the shared stream before the window: start at the window.
        QelError e = SlideOleStreamSeek(stream, kStreamSeekStart, int32_t(windowStart));
        if (e != kQelOk) return e;
        p = windowStart;
    }
    // With a window of [100, 150), the position at 140 and a count of 30, n is 10. Testing p first
    // keeps windowEnd - p from wrapping when the shared stream stands past the window.
    uint32_t n = p < windowEnd ? std::min(count, windowEnd - p) : 0;
    uint32_t got = 0;
    if (n) {
        QelError e = SlideOleStreamRead(stream, n, destination, &got);
        if (e != kQelOk) return e;
    }
    // The undelivered tail is zeroed (20 bytes in that case), while countOut still tells the 10
    // that were read.
    if (got < count) std::memset(static_cast<char*>(destination) + got, 0, count - got);
    if (countOut) *countOut = got;
    return kQelOk;
}

QelError DOleStreamStream::Write(uint32_t, const void*, uint32_t*) { return generalErrNotImplemented; }

QelError DOleStreamStream::Seek(int32_t offset, uint32_t origin) {
    if (!stream) return generalErrNotInitialized;
    int64_t target;
    switch (origin) {
    case kStreamSeekStart:
        target = int64_t(windowStart) + offset;
        // Seeking from the start or the current position cannot land on windowEnd itself; an
        // offset of 0 from the end can.
        if (target < int64_t(windowStart) || target >= int64_t(windowEnd)) return oleErrSeekBounds;
        return SlideOleStreamSeek(stream, kStreamSeekStart, int32_t(uint32_t(target)));
    case kStreamSeekCurrent:
        target = int64_t(SlideOleStreamTell(stream)) + offset;
        if (target >= int64_t(windowEnd) || target < int64_t(windowStart)) return oleErrSeekBounds;
        return SlideOleStreamSeek(stream, kStreamSeekCurrent, offset);
    case kStreamSeekEnd:
        target = int64_t(windowEnd) - offset;
        if (target < int64_t(windowStart) || target > 0xFFFFFFFFll) return oleErrSeekBounds;
        return SlideOleStreamSeek(stream, kStreamSeekStart, int32_t(uint32_t(target)));
    default: return kQelOk;
    }
}

QelError DOleStreamStream::Tell(uint32_t* positionOut) {
    if (!positionOut) return generalErrInvalidParameter;
    if (!stream) return generalErrNotInitialized;
    uint32_t p = SlideOleStreamTell(stream);
    // Tell can move the shared stream: a position outside the window is pulled to the nearer edge,
    // so that the next read agrees with the answer given.
    if (p < windowStart) {
        *positionOut = 0;
        return Seek(0, kStreamSeekStart);
    }
    if (p > windowEnd) {
        *positionOut = windowEnd - windowStart;
        return Seek(0, kStreamSeekEnd);
    }
    *positionOut = p - windowStart;
    return kQelOk;
}

QelError DOleStreamStream::GetSize(uint32_t* sizeOut) {
    if (!sizeOut) return generalErrInvalidParameter;
    *sizeOut = stream ? windowEnd - windowStart : 0;
    return kQelOk;
}

QelError DOleStreamStream::SetSize(uint32_t) { return generalErrNotImplemented; }
