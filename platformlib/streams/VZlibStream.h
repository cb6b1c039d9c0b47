// VZlibStream: a read-only stream of the bytes that inflating a compressed
// source stream gives, zlib-wrapped or raw deflate. It inflates lazily in
// small steps and keeps one output block, so a backward seek restarts.
#pragma once

#include "platformlib/streams/IQelZlibStream.h"

struct z_stream_s;

class VZlibStream final : public IQelZlibStream {
public:
    // Reference count 1, no source, zlib-wrapped data. Destroy with Release.
    VZlibStream();

    // Switches a new stream to raw deflate data and attaches the source; call it
    // before the first read.
    [[nodiscard]] static QelError SetRawDeflateSource(VZlibStream* stream, IQelStream* source);

    void DeletingDestructor(uint32_t flags) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    [[nodiscard]] QelError Read(uint32_t count, void* destination, uint32_t* countOut) override;
    [[nodiscard]] QelError Write(uint32_t count, const void* source, uint32_t* countOut) override;
    // Origins 0 and 1 move without inflating; the next read catches up.
    [[nodiscard]] QelError Seek(int32_t offset, uint32_t origin) override;
    [[nodiscard]] QelError Tell(uint32_t* positionOut) override;
    // fileStreamErrSizeUnknown until the end of the data has been reached.
    [[nodiscard]] QelError GetSize(uint32_t* sizeOut) override;
    [[nodiscard]] QelError SetSize(uint32_t newSize) override;
    [[nodiscard]] QelError InsertBytes(uint32_t count, const void* source) override;
    [[nodiscard]] QelError DeleteBytes(uint32_t count) override;
    [[nodiscard]] QelError SetSourceStream(IQelStream* source) override;
    [[nodiscard]] QelError Rewind() override;
    [[nodiscard]] QelError SetRawDeflateSourceStream(IQelStream* source) override;
    [[nodiscard]] QelError SetRawDeflateSourceWithSize(IQelStream* source, uint32_t inflatedSize) override;

    static constexpr uint32_t kInputSize = 512;
    static constexpr uint32_t kOutputSize = 1024;

protected:
    ~VZlibStream();

private:
    [[nodiscard]] QelError StartInflater();
    void EndInflater();
    [[nodiscard]] QelError NextBlock();
    // Where reads end: the data's real end once reached, or a stated size below it.
    uint32_t End() const { return inflatedSize < statedSize ? inflatedSize : statedSize; }

    uint32_t refCount;
    IQelStream* source;
    z_stream_s* inflater;     // null until the first read
    unsigned char* inBuffer;  // kInputSize bytes
    unsigned char* outBuffer; // kOutputSize bytes
    uint32_t position;
    uint32_t outputBase; // inflated offset of outBuffer[0]
    uint32_t inputBase;  // source offset of inBuffer[0]
    uint32_t inflatedSize; // the real end, kQelUnknown until inflating reached it
    uint8_t zlibHeader;
    uint32_t statedSize; // given by the caller, kQelUnknown when none
};
