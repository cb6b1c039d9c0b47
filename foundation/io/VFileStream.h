// VFileStream: the file implementation of IQelFileStream, a reference-counted
// view of a whole VFile or of a read-only byte range of one.
#pragma once

#include "foundation/io/IQelStream.h"

class VFileStream final : public IQelFileStream {
public:
    // Reference count 1, nothing attached. Destroy with Release.
    VFileStream();

    void DeletingDestructor(uint32_t flags) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    [[nodiscard]] QelError Read(uint32_t count, void* destination, uint32_t* countOut) override;
    [[nodiscard]] QelError Write(uint32_t count, const void* source, uint32_t* countOut) override;
    [[nodiscard]] QelError Seek(int32_t offset, uint32_t origin) override;
    [[nodiscard]] QelError Tell(uint32_t* positionOut) override;
    [[nodiscard]] QelError GetSize(uint32_t* sizeOut) override;
    [[nodiscard]] QelError SetSize(uint32_t newSize) override;
    [[nodiscard]] QelError InsertBytes(uint32_t count, const void* source) override;
    [[nodiscard]] QelError DeleteBytes(uint32_t count) override;
    [[nodiscard]] QelError AttachFile(VFile* file, uint32_t ownCopy) override;
    [[nodiscard]] QelError AttachFileRange(VFile* file, uint32_t start, uint32_t end, uint32_t ownCopy) override;
    [[nodiscard]] QelError SetRange(uint32_t start, uint32_t end) override;
    [[nodiscard]] QelError CopyFilePathTo(VFile* targetFile) override;

    // The attached file (borrowed), or null.
    VFile* File() const { return file; }

protected:
    ~VFileStream();

private:
    [[nodiscard]] QelError Attach(VFile* file, uint32_t start, uint32_t end, uint32_t ownCopy, bool range);
    // Releases the attached file as destruction does.
    void Detach();
    // A whole-file stream follows the file's size.
    void FollowFileSize();

    uint32_t refCount;
    VFile* file;
    uint32_t rangeStart;
    uint32_t rangeEnd;
    uint8_t wasOpen;
    uint8_t ownsFile;
    uint8_t isRange;
};
