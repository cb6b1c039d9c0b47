// The work-file shift stream and its free-block list.
#include "word/model/streams/DStream.h"

namespace scribon {

DStream::DStream() { freeBlocks.firstCapacity = 8; }

DStream::~DStream() { freeBlocks.Free(); }

// Bit 0 of flags decides whether the memory is released too; without it only the destructor runs
// and the storage stays with its owner.
void DStream::DeletingDestructor(uint32_t flags) {
    if (flags & 1)
        delete this;
    else
        this->~DStream();
}

uint32_t DStream::AddRef() {
    ++refCount;
    return 0;
}

// The last release deletes the stream, so it must have been made with new. A release at count 0
// does nothing, and the result is 0 in each case, not the count.
uint32_t DStream::Release() {
    if (refCount > 0 && --refCount == 0) DeletingDestructor(1);
    return 0;
}

// Reaching the file's end counts as success, so a short read shows only in countOut.
QelError DStream::Read(uint32_t count, void* destination, uint32_t* countOut) {
    QelError e = file.Read(count, destination, countOut);
    return e == vfileErrEOF ? kQelOk : e;
}

// The watcher hears of the range while the old bytes are still in place, and if it fails nothing
// is written.
QelError DStream::Write(uint32_t count, const void* source, uint32_t* countOut) {
    if (writeWatcher && count) {
        uint32_t at = 0;
        QelError e = file.Tell(&at);
        if (e == kQelOk)
            e = writeWatcher->BeforeOverwrite(this, at, count);
        if (e != kQelOk)
            return e;
    }
    return file.Write(count, source, countOut);
}

QelError DStream::Seek(int32_t offset, uint32_t origin) {
    uint32_t from = origin == kStreamSeekCurrent ? 1 : origin == kStreamSeekEnd ? 2 : 0;
    return file.Seek(from, offset);
}

QelError DStream::Tell(uint32_t* positionOut) { return file.Tell(positionOut); }
QelError DStream::GetSize(uint32_t* sizeOut) { return file.GetSize(sizeOut); }
// Only shrinking loses bytes, so only that is announced: going from 1000 to 600 reports 400 bytes
// at 600.
QelError DStream::SetSize(uint32_t newSize) {
    if (writeWatcher) {
        uint32_t size = 0;
        QelError e = file.GetSize(&size);
        if (e == kQelOk && newSize < size)
            e = writeWatcher->BeforeOverwrite(this, newSize, size - newSize);
        if (e != kQelOk)
            return e;
    }
    return file.SetSize(newSize);
}

QelError DStream::InsertBytes(uint32_t count, const void* source) {
    if (writeWatcher && count) {
        uint32_t at = 0;
        QelError e = file.Tell(&at);
        // An insertion moves everything behind it, so the range reported runs from here to the
        // largest offset and not just over count bytes.
        if (e == kQelOk)
            e = writeWatcher->BeforeOverwrite(this, at, 0xFFFFFFFFu);
        if (e != kQelOk)
            return e;
    }
    return file.InsertBytes(source, count);
}

QelError DStream::DeleteBytes(uint32_t count) {
    if (writeWatcher && count) {
        uint32_t at = 0;
        QelError e = file.Tell(&at);
        if (e == kQelOk)
            e = writeWatcher->BeforeOverwrite(this, at, 0xFFFFFFFFu);
        if (e != kQelOk)
            return e;
    }
    return file.DeleteBytes(count);
}

// A block reaching past end is dropped whole, even if it starts before it. Its entry is emptied,
// not removed, and AllocateBlock passes over empty entries.
void DStream::DropFreeBlocksPast(uint32_t end) {
    for (uint32_t i = 0; i < freeBlocks.count; ++i)
        if (freeBlocks[i].end > end)
            freeBlocks[i] = DStreamFreeBlock{0, 0};
}

// Writes to the file directly, not through Write, so it has to tell the watcher itself. The second
// seek leaves the position at the block's start, ready for the caller's data.
QelError DStream::ZeroBlockAt(uint32_t offset, uint32_t size) {
    if (writeWatcher && size) {
        const QelError w = writeWatcher->BeforeOverwrite(this, offset, size);
        if (w != kQelOk)
            return w;
    }
    QelError e = file.SeekTo(offset);
    if (e == kQelOk && size) e = file.WriteFill(size, 0);
    if (e == kQelOk) e = file.SeekTo(offset);
    return e;
}

// Takes the first free block that is large enough, unless fresh is set, and otherwise appends at
// the end. The whole entry is used up: 600 bytes taken from a block of 1000 leave no entry for the
// other 400.
QelError DStream::AllocateBlock(uint32_t size, bool aligned, bool fresh, uint32_t* offsetOut) {
    if (!fresh) {
        for (uint32_t i = 0; i < freeBlocks.count; ++i) {
            DStreamFreeBlock& block = freeBlocks[i];
            if (aligned && block.start % 512 != 0) continue;
            // The second test rejects emptied entries, which a request for 0 bytes would otherwise
            // match.
            if (block.end - block.start < size || block.end <= block.start) continue;
            uint32_t offset = block.start;
            block = DStreamFreeBlock{0, 0};
            if (offsetOut) *offsetOut = offset;
            return ZeroBlockAt(offset, size);
        }
    }
    QelError e = file.Seek(2, 0);
    // Padding comes before the size is read, so the new block starts on the boundary: a file of
    // 1000 bytes grows to 1024, and that is the offset.
    if (e == kQelOk && aligned) e = PadToMultiple(512);
    uint32_t offset = 0;
    if (e == kQelOk) e = file.GetSize(&offset);
    if (e != kQelOk) return e;
    if (offsetOut) *offsetOut = offset;
    return ZeroBlockAt(offset, size);
}

// Only an entry with exactly this start and size is claimed. If there is none, the result is still
// kQelOk and the file is left alone.
QelError DStream::ClaimFreeBlock(uint32_t size, uint32_t offset) {
    for (uint32_t i = 0; i < freeBlocks.count; ++i) {
        DStreamFreeBlock& block = freeBlocks[i];
        if (block.start != offset || block.end - block.start != size || block.end < block.start) continue;
        block = DStreamFreeBlock{0, 0};
        return ZeroBlockAt(offset, size);
    }
    return kQelOk;
}

QelError DStream::AddFreeBlock(uint32_t offset, uint32_t size) {
    // The sum is made in 64 bits, since in 32 it could wrap and give an end before the start.
    if (uint64_t(offset) + size > 0xFFFFFFFFull) return generalErrInvalidParameter;
    if (freeBlocks.AppendItem(DStreamFreeBlock{offset, offset + size}) != kQelOk) {
        // A list that cannot grow is given up: reusing space is only an economy.
        freeBlocks.Free();
        return vfileErrMemoryError;
    }
    return kQelOk;
}

QelError DStream::PadToMultiple(uint32_t blockSize) {
    if (blockSize == 0) return kQelOk;
    uint32_t size = 0;
    QelError e = file.GetSize(&size);
    if (e != kQelOk) return e;
    // For 1300 bytes and blocks of 512 the rest is 276, so 236 zeros are added. A size that is
    // already a multiple, 0 included, stays as it is.
    uint32_t rest = size % blockSize;
    if (rest == 0) return kQelOk;
    e = file.SeekTo(size);
    if (e == kQelOk) e = file.WriteFill(blockSize - rest, 0);
    return e;
}

}  // namespace scribon
