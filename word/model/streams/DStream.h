// The shift stream over one of the word model's work files ("WdDoc.qel", "Table.qel", ...): every
// stream call goes to the embedded VFile, and a list of free blocks lets rebuilt structures reuse space
// in the work file instead of always growing it. The free list lives only as long as the stream.
#pragma once

#include "foundation/containers/ValueArray.h"
#include "foundation/io/IQelStream.h"
#include "foundation/io/VFile.h"

#include <cstdint>

namespace scribon {

struct DStreamFreeBlock {
    uint32_t start;
    uint32_t end; // exclusive; (0, 0) once the block has been used
};

class DStream;

// Told before bytes of a stream are overwritten or cut away: [offset, offset + count) (count 0xFFFFFFFF:
// to the end). The watcher may read the stream (and must leave its position as it found it); an error
// stops the write.
class IStreamWriteWatcher {
public:
    virtual ~IStreamWriteWatcher() = default;
    [[nodiscard]] virtual QelError BeforeOverwrite(DStream* stream, uint32_t offset, uint32_t count) = 0;
};

// Reference counted: created with a count of 1, destroyed by the last Release.
class DStream final : public IQelShiftStream {
public:
    DStream();

    void DeletingDestructor(uint32_t flags) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    [[nodiscard]] QelError Read(uint32_t count, void* destination, uint32_t* countOut) override;
    [[nodiscard]] QelError Write(uint32_t count, const void* source, uint32_t* countOut) override;
    // origin 1: from the position; 2: from the end; any other value: from the start.
    [[nodiscard]] QelError Seek(int32_t offset, uint32_t origin) override;
    [[nodiscard]] QelError Tell(uint32_t* positionOut) override;
    [[nodiscard]] QelError GetSize(uint32_t* sizeOut) override;
    [[nodiscard]] QelError SetSize(uint32_t newSize) override;
    [[nodiscard]] QelError InsertBytes(uint32_t count, const void* source) override;
    [[nodiscard]] QelError DeleteBytes(uint32_t count) override;

    // Gives the offset of a zero-filled block of size bytes and leaves the stream there: a free block
    // large enough (aligned: only one starting at a multiple of 512) is used up whole, unless fresh is
    // set; otherwise the block is appended (aligned: after padding the stream to a multiple of 512).
    [[nodiscard]] QelError AllocateBlock(uint32_t size, bool aligned, bool fresh, uint32_t* offsetOut);
    // Takes the free block that is exactly [offset, offset + size) out of the list and zero-fills it;
    // nothing when there is none.
    [[nodiscard]] QelError ClaimFreeBlock(uint32_t size, uint32_t offset);
    [[nodiscard]] QelError AddFreeBlock(uint32_t offset, uint32_t size);
    [[nodiscard]] QelError PadToMultiple(uint32_t blockSize);
    // Free blocks that reach past end are forgotten (the stream was cut there).
    void DropFreeBlocksPast(uint32_t end);

    VFile file;                              // the work file; the owner opens it
    ValueArrayOf<DStreamFreeBlock> freeBlocks; // first capacity 8, doubling
    IStreamWriteWatcher* writeWatcher = nullptr; // borrowed; null: writes go through untold

private:
    ~DStream();
    [[nodiscard]] QelError ZeroBlockAt(uint32_t offset, uint32_t size);

    int32_t refCount = 1;
};

}  // namespace scribon
