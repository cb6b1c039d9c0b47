// DPointerStream: a read-only stream over a memory block its user keeps alive,
// for the pictures embedded in metafiles.
#pragma once

#include "foundation/io/IQelStream.h"

class DPointerStream final : public IQelStream {
public:
    // Reference count 1 over size bytes at data (borrowed).
    DPointerStream(const void* data, uint32_t size);
    ~DPointerStream() = default;

    void DeletingDestructor(uint32_t flags) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    [[nodiscard]] QelError Read(uint32_t count, void* destination, uint32_t* countOut) override;
    [[nodiscard]] QelError Write(uint32_t count, const void* source, uint32_t* countOut) override;
    // Origin 2 counts back from the end for a positive offset; targets outside [0, size] are refused.
    [[nodiscard]] QelError Seek(int32_t offset, uint32_t origin) override;
    [[nodiscard]] QelError Tell(uint32_t* positionOut) override;
    [[nodiscard]] QelError GetSize(uint32_t* sizeOut) override;
    [[nodiscard]] QelError SetSize(uint32_t newSize) override;

private:
    uint32_t refCount;
    const unsigned char* data;
    uint32_t size;
    uint32_t position;
};
