// The slideshow's compound-file stream calls over the foundation's engine.
#include "platformlib/streams/SlideOleStream.h"

#include <cstring>

// Forwards seek, tell and read to the foundation's engine, where the read alone adds something:
// zeros after a short result.
QelError SlideOleStreamSeek(OleStreamState* stream, uint32_t origin, int32_t offset) {
    return OleStreamSeek(stream, origin, offset);
}

uint32_t SlideOleStreamTell(const OleStreamState* stream) { return OleStreamTell(stream); }

QelError SlideOleStreamRead(OleStreamState* stream, uint32_t count, void* buffer, uint32_t* countOut) {
    uint32_t got = 0;
    QelError e = OleStreamRead(stream, count, buffer, &got);
    // Set before the error check, so a failed read still reports what arrived.
    if (countOut) *countOut = got;
    if (e != kQelOk) return e;
    if (got < count) std::memset(static_cast<char*>(buffer) + got, 0, count - got);
    return kQelOk;
}
