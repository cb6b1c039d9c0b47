// The readers of QuickDraw pictures (PICT): big-endian values, points, rectangles, colour tables and
// pixel maps. Every read is checked against the stream's real size. The PICT player and the pixel-map
// decoder share them.
#pragma once

#include "foundation/ErrorCodes.h"
#include "platformlib/canvas/ICanvas.h"

#include <cstdint>

class IQelStream;
class VString;

struct PictReader {
    IQelStream* stream = nullptr; // referenced from PictReadHeader until PictCloseReader
    uint8_t opcodeWidth = 2;      // 1 for version-1 pictures
    uint16_t pictureSize = 0;
    CanvasRect frame{};           // the picture frame
    // Where the picture starts in the stream: 512 when a PICT file header comes first.
    uint32_t base = 0;
    // The stream's size, or UINT32_MAX while it is not determined.
    uint32_t end = 0;
};

struct PictRGB {
    uint16_t red = 0;
    uint16_t green = 0;
    uint16_t blue = 0;
};

struct PictColorEntry {
    uint16_t value;
    uint16_t red;
    uint16_t green;
    uint16_t blue;
};

struct PictColorTable {
    uint32_t seed = 0;
    uint16_t flags = 0;
    uint32_t count = 0;                // entries (the stored size plus one)
    PictColorEntry* entries = nullptr; // owned: PictFreeColorTable
};

// A pixel map (or, without bit 15 of rowBytes, an old one-bit bitmap whose other fields stay 0).
struct PictPixMap {
    uint16_t rowBytes = 0; // with its two flag bits
    CanvasRect bounds{};
    uint16_t version = 0;
    uint16_t packType = 0;
    uint32_t packSize = 0;
    uint32_t hRes = 0;
    uint32_t vRes = 0;
    uint16_t pixelType = 0;
    uint16_t pixelSize = 0;
    uint16_t cmpCount = 0;
    uint16_t cmpSize = 0;
    uint32_t planeBytes = 0;
};

// Takes a reference to the stream and reads size, frame and version; leaves the stream at the first
// opcode. A stream with the 512-byte file header in front is read from offset 512. A frame without
// width or height is refused (generalErrInvalidParameter): the mapping divides by it.
[[nodiscard]] QelError PictReadHeader(PictReader* reader, IQelStream* stream);
void PictCloseReader(PictReader* reader);

// Short data answers vfileErrEOF.
[[nodiscard]] QelError PictReadByte(PictReader* reader, uint8_t* out);
[[nodiscard]] QelError PictReadWord(PictReader* reader, uint16_t* out);
[[nodiscard]] QelError PictReadLong(PictReader* reader, uint32_t* out);
[[nodiscard]] QelError PictReadBytes(PictReader* reader, void* out, uint32_t count);
// A point (v, h) as x = h, y = v.
[[nodiscard]] QelError PictReadPoint(PictReader* reader, CanvasPoint* out);
// A rectangle (top, left, bottom, right) as x, y, width, height.
[[nodiscard]] QelError PictReadRect(PictReader* reader, CanvasRect* out);
[[nodiscard]] QelError PictReadRGB(PictReader* reader, PictRGB* out);
// A length byte and that many Mac Roman bytes.
[[nodiscard]] QelError PictReadPString(PictReader* reader, VString* out);
// Seed, flags, size and size + 1 entries; the entries must lie in the stream.
[[nodiscard]] QelError PictReadColorTable(PictReader* reader, PictColorTable* out);
void PictFreeColorTable(PictColorTable* table);
// count bytes forward; a negative count or one past the stream's end is refused.
[[nodiscard]] QelError PictSkip(PictReader* reader, int64_t count);
// The position from the picture's start.
[[nodiscard]] QelError PictTell(PictReader* reader, uint32_t* out);
// The bytes left in the stream (UINT32_MAX while the size is not determined).
[[nodiscard]] QelError PictRemaining(PictReader* reader, uint32_t* out);
[[nodiscard]] QelError PictReadPixMap(PictReader* reader, uint8_t baseAddressPresent, PictPixMap* out);
// The next opcode (word opcodes start at even positions); the end of the stream reads as 0x00FF.
[[nodiscard]] QelError PictReadOpcode(PictReader* reader, uint16_t* out);
