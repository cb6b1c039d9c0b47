// The suite's stream interfaces. Programs and the platform library hand streams
// to each other only through these, so the order of the virtual operations is
// part of the contract and must never change.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

class VFile;

// Seek origins of IQelStream::Seek.
constexpr uint32_t kStreamSeekStart = 0;
constexpr uint32_t kStreamSeekCurrent = 1;
constexpr uint32_t kStreamSeekEnd = 2;

// A reference-counted byte stream. Destroyed only through Release (the
// destructor is not public: nobody deletes a stream through the interface).
class IQelStream {
public:
    // Slot 1: destroys the object; bit 0 of flags also frees its memory.
    virtual void DeletingDestructor(uint32_t flags);
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    // Reading at the end is not an error: countOut (may be null) tells.
    [[nodiscard]] virtual QelError Read(uint32_t count, void* destination, uint32_t* countOut) = 0;
    [[nodiscard]] virtual QelError Write(uint32_t count, const void* source, uint32_t* countOut) = 0;
    // Note the argument order: offset first (VFile::Seek takes the origin first).
    [[nodiscard]] virtual QelError Seek(int32_t offset, uint32_t origin) = 0;
    [[nodiscard]] virtual QelError Tell(uint32_t* positionOut) = 0;
    [[nodiscard]] virtual QelError GetSize(uint32_t* sizeOut) = 0;
    [[nodiscard]] virtual QelError SetSize(uint32_t newSize) = 0;

protected:
    IQelStream() = default;
    ~IQelStream() = default;
};

// A stream that can open and close gaps in the middle.
class IQelShiftStream : public IQelStream {
public:
    [[nodiscard]] virtual QelError InsertBytes(uint32_t count, const void* source) = 0;
    [[nodiscard]] virtual QelError DeleteBytes(uint32_t count) = 0;

protected:
    ~IQelShiftStream() = default;
};

// A stream over a VFile: the whole file, or a read-only byte range of it.
class IQelFileStream : public IQelShiftStream {
public:
    // ownCopy: the stream works on a VFile of its own on the same path.
    [[nodiscard]] virtual QelError AttachFile(VFile* file, uint32_t ownCopy) = 0;
    // Bytes [start, end) of the file; end 0xFFFFFFFF means the file's size.
    [[nodiscard]] virtual QelError AttachFileRange(VFile* file, uint32_t start, uint32_t end,
                                                   uint32_t ownCopy) = 0;
    [[nodiscard]] virtual QelError SetRange(uint32_t start, uint32_t end) = 0;
    [[nodiscard]] virtual QelError CopyFilePathTo(VFile* targetFile) = 0;

protected:
    ~IQelFileStream() = default;
};
