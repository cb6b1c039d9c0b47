// The inflating stream. Every block seeks the source to an absolute offset
// before reading, so the source's own position does not matter between reads.
#include "platformlib/streams/VZlibStream.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Inflates a zlib or raw deflate source block by block and serves reads from the latest block.
// outputBase and inputBase are the offsets, in the inflated data and in the source, at which that
// block began, while zlib's total_in and total_out count within the block alone. Seek only records
// a position; Read then calls NextBlock until the block covers it, or Rewind first when it lies
// further back. The source and the header choice must be set before the first read, which starts
// the inflater.
VZlibStream::VZlibStream()
    : refCount(1), source(nullptr), inflater(nullptr), inBuffer(nullptr), outBuffer(nullptr), position(0),
      outputBase(0), inputBase(0), inflatedSize(kQelUnknown), zlibHeader(1), statedSize(kQelUnknown) {}

VZlibStream::~VZlibStream() {
    EndInflater();
    if (source) source->Release();
}

void VZlibStream::DeletingDestructor(uint32_t flags) {
    if (flags & 1)
        delete this;
    else
        this->~VZlibStream();
}

uint32_t VZlibStream::AddRef() { return ++refCount; }

uint32_t VZlibStream::Release() {
    if (refCount > 1) return --refCount;
    refCount = 0;
    DeletingDestructor(1);
    return 0;
}

QelError VZlibStream::SetRawDeflateSource(VZlibStream* stream, IQelStream* source) {
    if (!stream) return generalErrNULLPointer;
    stream->zlibHeader = 0;
    return stream->SetSourceStream(source);
}

QelError VZlibStream::SetRawDeflateSourceStream(IQelStream* newSource) { return SetRawDeflateSource(this, newSource); }

QelError VZlibStream::SetRawDeflateSourceWithSize(IQelStream* newSource, uint32_t size) {
    zlibHeader = 0;
    // The stated size is recorded only once the source has been accepted.
    if (QelError e = SetSourceStream(newSource)) return e;
    statedSize = size;
    return kQelOk;
}

QelError VZlibStream::SetSourceStream(IQelStream* newSource) {
    if (!newSource) return generalErrInvalidParameter;
    // Taking the new reference first matters when the same source is set again: releasing first
    // could drop its last reference.
    newSource->AddRef();
    if (source) source->Release();
    source = newSource;
    return source->Seek(0, kStreamSeekStart);
}

// May be called at any stage and repeatedly, since each pointer is cleared after its release and
// free accepts null.
void VZlibStream::EndInflater() {
    if (inflater) {
        inflateEnd(inflater);
        std::free(inflater);
        inflater = nullptr;
    }
    std::free(inBuffer);
    std::free(outBuffer);
    inBuffer = nullptr;
    outBuffer = nullptr;
}

QelError VZlibStream::StartInflater() {
    if (inflater) return kQelOk;
    EndInflater(); // buffers of an earlier start that failed half-way
    // Zeroed memory gives zlib null allocator fields, which select its default allocator, and zero
    // totals, so the first NextBlock adds nothing to the bases.
    z_stream* z = static_cast<z_stream*>(std::calloc(1, sizeof(z_stream)));
    inBuffer = static_cast<unsigned char*>(std::calloc(1, kInputSize));
    outBuffer = static_cast<unsigned char*>(std::calloc(1, kOutputSize));
    if (!z || !inBuffer || !outBuffer) {
        std::free(z);
        EndInflater();
        return zlibErrMemoryError;
    }
    z->next_in = inBuffer;
    z->next_out = outBuffer;
    // Negative window bits tell zlib to expect raw deflate data without header or checksum; 15
    // stands for a 32 KB window.
    int r = zlibHeader ? inflateInit(z) : inflateInit2(z, -15);
    if (r < 0) {
        std::free(z);
        EndInflater();
        return zlibErrInitError;
    }
    // Stored only after a successful start, so EndInflater never ends a state that zlib did not
    // set up.
    inflater = z;
    return kQelOk;
}

// Leaves position alone, which lets Read use it to inflate forward again to an earlier place.
QelError VZlibStream::Rewind() {
    outputBase = 0;
    inputBase = 0;
    EndInflater();
    QelError e = StartInflater();
    if (e != kQelOk) return e;
    return source ? source->Seek(0, kStreamSeekStart) : kQelOk;
}

QelError VZlibStream::NextBlock() {
    z_stream* z = inflater;
    // If the last block began at source offset 1000 and used 300 bytes, the base becomes 1300;
    // with 50 bytes left over, the next read of the source starts at 1350.
    inputBase += uint32_t(z->total_in);
    outputBase += uint32_t(z->total_out);
    uint32_t have = z->avail_in;
    uint32_t got = 0;
    QelError e;
    if (have > 0) {
        // The leftover input moves to the front of the same buffer, and the two ranges may
        // overlap, hence memmove.
        std::memmove(inBuffer, z->next_in, have);
        e = source->Seek(int32_t(inputBase + have), kStreamSeekStart);
        if (e == kQelOk)
            e = source->Read(kInputSize - have, inBuffer + have, &got);
        else if (e == oleErrEOF || e == oleErrSeekBounds)
            e = kQelOk; // no more input
    } else {
        // With no leftover input a failed seek is final; above, the leftover bytes may still
        // complete the data, so reaching the source's end is tolerated.
        e = source->Seek(int32_t(inputBase), kStreamSeekStart);
        if (e != kQelOk) return e;
        e = source->Read(kInputSize, inBuffer, &got);
    }
    if (e != kQelOk) return e;
    z->next_in = inBuffer;
    z->avail_in = have + got;
    z->next_out = outBuffer;
    z->avail_out = kOutputSize;
    z->total_in = 0;
    z->total_out = 0;
    int r = inflate(z, Z_NO_FLUSH);
    if (r == Z_DATA_ERROR) return zlibErrInflateError;
    if (r == Z_MEM_ERROR) return generalErrMemoryError;
    // This includes Z_BUF_ERROR, so a call that can make no progress ends the read instead of
    // repeating forever.
    if (r < 0) return zlibErrUnknownError;
    // Between blocks the unconsumed input is found at inBuffer + total_in.
    z->next_in = inBuffer + z->total_in;
    z->next_out = outBuffer;
    if (r == Z_STREAM_END) {
        // The true size is known only here: a last block that begins at 5000 and yields 120 bytes
        // gives 5120.
        inflatedSize = outputBase + uint32_t(z->total_out);
        return kQelOk;
    }
    uint32_t sourceSize = 0;
    e = source->GetSize(&sourceSize);
    // A source that cannot tell its size is spared the check for cut-off data.
    if (e == fileStreamErrSizeUnknown) return kQelOk;
    if (e != kQelOk) return e;
    // The source is used up without the data's end: inflate stopped for want of
    // input, not of output room, so the compressed data is cut off.
    if (sourceSize < inputBase + kInputSize && z->avail_in == 0 && z->avail_out != 0) return zlibErrInflateError;
    return kQelOk;
}

QelError VZlibStream::Read(uint32_t count, void* destination, uint32_t* countOut) {
    uint32_t ignored = 0;
    if (!countOut) countOut = &ignored; // as every stream of the suite, the count is optional
    *countOut = 0;
    if (!destination) return generalErrInvalidParameter;
    if (!source) return generalErrNotInitialized;
    QelError e = StartInflater();
    if (e != kQelOk) return e;
    // Inflating only runs forward, so a position before the current block means starting over.
    if (position < outputBase) {
        e = Rewind();
        if (e != kQelOk) return e;
    }
    auto* out = static_cast<unsigned char*>(destination);
    uint32_t delivered = 0;
    while ((End() == kQelUnknown || position < End()) && delivered < count) {
        bool atEnd = false;
        // Blocks that end before position are inflated and dropped, so a far forward seek costs
        // the inflating of everything between.
        while (position < outputBase || position - outputBase >= uint32_t(inflater->total_out)) {
            // Tested on every round because NextBlock may just have found the data's end, with
            // position at or beyond it.
            if (End() != kQelUnknown && position >= End()) {
                atEnd = true;
                break;
            }
            e = NextBlock();
            // Bytes copied from earlier blocks still count when a later block fails.
            if (e != kQelOk) {
                *countOut = delivered;
                return e;
            }
        }
        if (atEnd) break;
        uint32_t offset = position - outputBase;
        uint32_t n = std::min(count - delivered, uint32_t(inflater->total_out) - offset);
        // A known end cuts the block short: with the end at 120 and position 100, at most 20 bytes
        // are copied even if the block holds more.
        if (End() != kQelUnknown) n = std::min(n, End() - position);
        std::memcpy(out + delivered, outBuffer + offset, n);
        delivered += n;
        position += n;
    }
    *countOut = delivered;
    return kQelOk;
}

QelError VZlibStream::Write(uint32_t, const void*, uint32_t*) { return zlibErrNotImplemented; }

QelError VZlibStream::Seek(int32_t offset, uint32_t origin) {
    switch (origin) {
    case kStreamSeekStart: position = uint32_t(offset); return kQelOk;
    // A negative offset works through unsigned wraparound: position 100 and offset -20 give 80.
    case kStreamSeekCurrent: position += uint32_t(offset); return kQelOk;
    case kStreamSeekEnd: return zlibErrNotImplemented;
    default: return kQelOk;
    }
}

QelError VZlibStream::Tell(uint32_t* positionOut) {
    if (!positionOut) return generalErrInvalidParameter;
    *positionOut = position;
    return kQelOk;
}

QelError VZlibStream::GetSize(uint32_t* sizeOut) {
    if (!sizeOut) return generalErrInvalidParameter;
    // Without a stated size, this is the answer until the data's end has been inflated.
    if (End() == kQelUnknown) return fileStreamErrSizeUnknown;
    *sizeOut = End();
    return kQelOk;
}

QelError VZlibStream::SetSize(uint32_t) { return zlibErrNotImplemented; }
QelError VZlibStream::InsertBytes(uint32_t, const void*) { return zlibErrNotImplemented; }
QelError VZlibStream::DeleteBytes(uint32_t) { return zlibErrNotImplemented; }
