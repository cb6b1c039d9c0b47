// A buffered read and write window on a region [base, base + length) of a shift stream, or on everything
// from base on. Plexes, string tables and property tables each edit their stored form through one.
// When its region grows or shrinks the window moves the rest of the stream and tells the model with a
// size notice and a shift notice on key 2002, so other windows and the FIB keep their offsets.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

class IQelShiftStream;
struct ListenerMap;

namespace scribon {

class DSizeNotifyMessage;
class DShiftNotifyMessage;

constexpr uint32_t kDataStreamUnbounded = 0x7fff7fff;
constexpr uint32_t kDataStreamLargestBuffer = 40960;
constexpr uint32_t kDataStreamSmallestBuffer = 512;
constexpr uint32_t kDataStreamTailChunk = 32768;

class DataStream {
public:
    DataStream();
    // Changes still in the buffer are written (and their notices sent) first: a window is never
    // destroyed with unwritten bytes. Call Flush before to see its result.
    ~DataStream();
    DataStream(const DataStream&) = delete;
    DataStream& operator=(const DataStream&) = delete;

    // stream and listenerMap are borrowed. bufferSize 0x7fff7fff asks for the largest buffer; other
    // sizes are clamped to 512..40960, the percent to 100. A window is attached once.
    [[nodiscard]] QelError Attach(IQelShiftStream* stream, ListenerMap* listenerMap, uint32_t streamId,
                                  uint32_t base, uint32_t length, uint32_t bufferSize,
                                  uint32_t readAheadPercent);

    [[nodiscard]] QelError Flush();
    // origin 0: offset from the window start; 1: from the current position.
    [[nodiscard]] QelError Seek(uint32_t origin, int32_t offset);
    [[nodiscard]] QelError SetBase(uint32_t offset);
    [[nodiscard]] QelError SetEnd(uint32_t end);
    [[nodiscard]] QelError SetBufferSize(uint32_t size);
    [[nodiscard]] QelError FillBuffer();
    [[nodiscard]] QelError AdjustBase(uint32_t position, int32_t delta);

    // Reading at the end of the window delivers fewer bytes and is no error.
    [[nodiscard]] QelError Read(void* destination, uint32_t* count);
    [[nodiscard]] QelError ReadBytes(void* destination, uint32_t count);
    [[nodiscard]] QelError Write(const void* source, uint32_t* count);
    [[nodiscard]] QelError WriteBytes(const void* source, uint32_t count);

    [[nodiscard]] QelError Insert(uint32_t count, const void* bytes);
    [[nodiscard]] QelError Delete(uint32_t count);
    // Opens (delta > 0) or closes (delta < 0: the |delta| bytes before the cursor go) room at the cursor.
    // After an opening the window stands at the start of the gap; after a closing where the removed
    // bytes were.
    [[nodiscard]] QelError ShiftAtCursor(int32_t delta);
    [[nodiscard]] QelError MoveBytes(int32_t delta, uint32_t count);
    [[nodiscard]] QelError MoveStreamTail(int32_t delta);

    // Typed access at the cursor, little-endian. A value that the window cannot deliver whole is an
    // error (vfileErrEOF); out-arguments change only on success.
    [[nodiscard]] QelError ReadU8(uint8_t* out);
    [[nodiscard]] QelError ReadU16(uint16_t* out);
    [[nodiscard]] QelError ReadU32(uint32_t* out);
    [[nodiscard]] QelError ReadU32Pair(uint32_t* first, uint32_t* second);
    [[nodiscard]] QelError WriteU8(uint8_t value);
    [[nodiscard]] QelError WriteU16(uint16_t value);
    [[nodiscard]] QelError WriteU32(uint32_t value);

    // The window's current position relative to base.
    uint32_t Position() const { return uint32_t(bufferStart + cursor); }
    bool IsBounded() const { return length != kDataStreamUnbounded; }

    IQelShiftStream* stream = nullptr; // borrowed
    uint32_t base = 0;
    uint32_t length = kDataStreamUnbounded;
    uint8_t* buffer = nullptr;         // owned
    uint32_t bufferSize = 4096;
    uint32_t readAheadPercent = 90;
    uint32_t readAheadSize = 4096 * 90 / 100;
    uint32_t bufferedLength = 0;
    uint32_t loadedLength = 0;
    int32_t bufferStart = 0;
    int32_t cursor = 0;
    uint8_t dirty = 0;
    uint8_t movedBackwards = 0;
    uint32_t streamId = kDataStreamUnbounded;
    uint32_t largestBufferSize = kDataStreamLargestBuffer;
    // Bytes read by the first fill after a seek away from the buffer (0: the full read-ahead). A window
    // read by single values at scattered places (a binary search) sets it small; a read that goes on
    // past that fill gets the full read-ahead.
    uint32_t jumpReadAhead = 0;
    uint8_t jumped = 0;                 // the buffer was given up by a seek and not filled since
    ListenerMap* listenerMap = nullptr; // borrowed
    DSizeNotifyMessage* sizeNotice = nullptr;   // one reference, owned
    DShiftNotifyMessage* shiftNotice = nullptr; // one reference, owned

private:
    [[nodiscard]] QelError SendNotices(int32_t delta, bool sizeToo, bool shiftToo);
    [[nodiscard]] QelError ReadTyped(void* out, uint32_t size);
};

}  // namespace scribon
