// DOleStreamStream: a read-only stream over the byte window [start, end) of a
// compound-file stream that the slideshow program opened and keeps open.
#pragma once

#include "foundation/io/IQelStream.h"

struct OleStreamState;

class IQelOleStreamStream : public IQelStream {
public:
    // end 0xFFFFFFFF: to the end of the compound-file stream.
    [[nodiscard]] virtual QelError Attach(OleStreamState* stream, uint32_t start, uint32_t end) = 0;

protected:
    ~IQelOleStreamStream() = default;
};

class DOleStreamStream final : public IQelOleStreamStream {
public:
    DOleStreamStream();

    void DeletingDestructor(uint32_t flags) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    // Delivers only bytes inside the window; the count read says how many.
    [[nodiscard]] QelError Read(uint32_t count, void* destination, uint32_t* countOut) override;
    [[nodiscard]] QelError Write(uint32_t count, const void* source, uint32_t* countOut) override;
    // Origin 2 counts back from the window end for a positive offset.
    [[nodiscard]] QelError Seek(int32_t offset, uint32_t origin) override;
    [[nodiscard]] QelError Tell(uint32_t* positionOut) override;
    [[nodiscard]] QelError GetSize(uint32_t* sizeOut) override;
    [[nodiscard]] QelError SetSize(uint32_t newSize) override;
    [[nodiscard]] QelError Attach(OleStreamState* stream, uint32_t start, uint32_t end) override;

protected:
    ~DOleStreamStream() = default;

private:
    uint32_t refCount;
    OleStreamState* stream; // borrowed
    uint32_t windowStart;
    uint32_t windowEnd;
};
