// Little-endian reads from a metafile record's parameter bytes, and exact reads
// from the picture's stream; shared by the players.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/base/ByteOrder.h"
#include "foundation/io/IQelStream.h"

#include <cstdint>
#include <cstring>

// Parameter bytes of one record; handlers check the bytes they read with Has first.
struct MetafileParams {
    const uint8_t* data;
    uint32_t length;
    bool Has(uint64_t bytes) const { return bytes <= length; }
    uint16_t U16(uint32_t at) const { return uint16_t(ReadU16LE(data + at)); }
    int16_t S16(uint32_t at) const { return int16_t(U16(at)); }
    uint32_t U32(uint32_t at) const { return ReadU32LE(data + at); }
    int32_t S32(uint32_t at) const { return int32_t(U32(at)); }
    double F32(uint32_t at) const {
        const uint32_t bits = U32(at);
        float f;
        memcpy(&f, &bits, sizeof f);
        return double(f);
    }
};

// count bytes or vfileErrEOF when the stream ends first.
[[nodiscard]] inline QelError MetafileReadExact(IQelStream* stream, void* destination, uint32_t count)
{
    uint32_t got = 0;
    const QelError err = stream->Read(count, destination, &got);
    if (err != kQelOk) return err;
    return got == count ? kQelOk : vfileErrEOF;
}
