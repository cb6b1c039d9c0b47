// What a program may call on the platform library's zlib stream besides the shift-stream operations:
// feeding it its compressed source and starting again. The library is loaded at run time, so a program
// reaches these only through this interface (its slots follow the shift-stream ones, in this order).
#pragma once

#include "foundation/io/IQelStream.h"

class IQelZlibStream : public IQelShiftStream {
public:
    // Keeps a reference to source (releasing the one it replaces) and seeks it to 0.
    [[nodiscard]] virtual QelError SetSourceStream(IQelStream* source) = 0;
    // Starts inflating again from the beginning of the source.
    [[nodiscard]] virtual QelError Rewind() = 0;
    // As SetSourceStream, for a source of raw deflate data (a zip entry's), before the first read.
    [[nodiscard]] virtual QelError SetRawDeflateSourceStream(IQelStream* source) = 0;
    // As SetRawDeflateSourceStream, with the inflated size known beforehand (a zip entry's, from its
    // directory): GetSize answers it at once. The size may lie: reads end at the real end of the data, and a
    // stated size below it ends them there.
    [[nodiscard]] virtual QelError SetRawDeflateSourceWithSize(IQelStream* source, uint32_t inflatedSize) = 0;

protected:
    ~IQelZlibStream() = default;
};
