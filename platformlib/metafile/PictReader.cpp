// The PICT readers: big-endian values, shapes, colour tables and pixel maps, each checked against the
// stream's real size so that no length or count from the file reads or allocates past it.
#include "platformlib/metafile/PictReader.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/io/IQelStream.h"
#include "foundation/text/VString.h"
#include "platformlib/metafile/MetafileBytes.h"
#include "wince/CodePages.h"

#include <cstring>
#include <new>

namespace {

// Turns the bytes of a picture stream into a header, numbers, shapes, strings, colour tables and
// pixel maps. PictReadHeader must come first: it takes a reference on the stream, finds where the
// picture starts and sets the opcode width, base and end that later calls use. The other readers
// then consume the stream in file order through its one shared position, so each call starts where
// the last one stopped. PictRemaining supplies the limit for skips, colour tables and opcodes,
// while PictTell supplies the offset used for opcode alignment. PictCloseReader gives the stream
// reference back.
constexpr uint32_t kFileHeaderSize = 512;

// Shared guard of the readers: a null reader gives a different error from a null output or a
// reader that has no stream, and nothing is read in either case.
QelError Check(PictReader* reader, const void* out)
{
    if (reader == nullptr) return generalErrNULLPointer;
    if (out == nullptr || reader->stream == nullptr) return generalErrInvalidParameter;
    return kQelOk;
}

// Coordinates are signed, so the bytes FF FE give -2 here but 65534 through U16.
int16_t S16(const uint8_t* b) { return int16_t(ReadS16BE(b)); }
uint16_t U16(const uint8_t* b) { return uint16_t(ReadU16BE(b)); }

// Does the picture at base carry a version-2 or version-1 marker after its size and frame?
bool HasVersionAt(IQelStream* stream, uint32_t base, bool version2Only)
{
    // Offset 10 lies just past the 2-byte size and the 8-byte frame. A failed seek or read counts
    // as no marker, and the probe leaves the stream moved, so the caller has to seek again.
    uint8_t b[6];
    if (stream->Seek(int32_t(base + 10), kStreamSeekStart) != kQelOk) return false;
    if (MetafileReadExact(stream, b, sizeof b) != kQelOk) return false;
    if (b[0] == 0x00 && b[1] == 0x11 && b[2] == 0x02 && b[3] == 0xFF && b[4] == 0x0C && b[5] == 0x00) return true;
    if (version2Only) return false;
    return (b[0] == 0x00 && b[1] == 0x11 && (b[2] == 0x01 || b[2] == 0x02)) || (b[0] == 0x11 && b[1] == 0x01);
}

} // namespace

// Sets up the reader and leaves the stream just behind the version marker. The reader's stream
// must be null or a held reference on entry. The new reference is stored before anything can fail,
// so PictCloseReader is needed after an error too.
QelError PictReadHeader(PictReader* reader, IQelStream* stream)
{
    if (reader == nullptr) return generalErrNULLPointer;
    if (stream == nullptr) return generalErrInvalidParameter;
    // Taking the new reference before releasing the old one keeps the stream alive when the same
    // one is opened again.
    stream->AddRef();
    if (reader->stream != nullptr) reader->stream->Release();
    reader->stream = stream;

    uint32_t size = 0;
    QelError err = stream->GetSize(&size);
    // UINT32_MAX stands for an unknown end. PictRemaining passes it on, and running out of data
    // then shows up only when a read fails.
    if (err == fileStreamErrSizeUnknown) size = UINT32_MAX;
    else if (err != kQelOk) return err;
    reader->end = size;
    // Files carry 512 bytes for the application before the picture; pictures inside documents do not.
    reader->base = 0;
    // Offset 0 is tried first, so a bare picture keeps base 0. The second probe needs 512 + 16 =
    // 528 bytes: 10 for size and frame plus the 6 that HasVersionAt reads. With an unknown size it
    // is not tried.
    if (!HasVersionAt(stream, 0, false) && size != UINT32_MAX && size >= kFileHeaderSize + 16 &&
        HasVersionAt(stream, kFileHeaderSize, false))
        reader->base = kFileHeaderSize;

    if ((err = stream->Seek(int32_t(reader->base), kStreamSeekStart)) != kQelOk) return err;
    uint8_t b[14];
    if ((err = MetafileReadExact(stream, b, sizeof b)) != kQelOk) return err;
    reader->pictureSize = U16(b);
    // The file stores top, left, bottom, right, while CanvasRect takes left, top, width, height.
    // The subtraction is done in 32 bits because two 16-bit edges can lie up to 65535 apart.
    const int32_t top = S16(b + 2), left = S16(b + 4), bottom = S16(b + 6), right = S16(b + 8);
    reader->frame = CanvasRect{left, top, right - left, bottom - top};
    // The two-byte form 00 11 02 FF ends exactly at the 14 bytes read, so the stream already
    // stands at the next opcode.
    if (b[10] == 0x00 && b[11] == 0x11 && (b[12] == 0x01 || b[12] == 0x02)) {
        reader->opcodeWidth = 2;
    } else {
        reader->opcodeWidth = 1;
        // The one-byte form 11 01 ends at offset 12, so the two extra bytes read are handed back;
        // otherwise the first opcodes would be lost.
        if ((err = stream->Seek(int32_t(reader->base + 12), kStreamSeekStart)) != kQelOk) return err;
    }
    // Rejects an empty or inverted frame, so a successful header has a positive width and height.
    if (reader->frame.width <= 0 || reader->frame.height <= 0) return generalErrInvalidParameter;
    return kQelOk;
}

void PictCloseReader(PictReader* reader)
{
    if (reader == nullptr) return;
    if (reader->stream != nullptr) reader->stream->Release();
    // Clearing the pointer makes a second close harmless and lets Check refuse later reads.
    reader->stream = nullptr;
}

QelError PictReadBytes(PictReader* reader, void* out, uint32_t count)
{
    // A zero count succeeds without looking at the output or the stream, so an empty block may
    // come with a null buffer.
    if (count == 0) return reader == nullptr ? generalErrNULLPointer : kQelOk;
    QelError err = Check(reader, out);
    return err != kQelOk ? err : MetafileReadExact(reader->stream, out, count);
}

QelError PictReadByte(PictReader* reader, uint8_t* out)
{
    return PictReadBytes(reader, out, 1);
}

QelError PictReadWord(PictReader* reader, uint16_t* out)
{
    uint8_t b[2];
    QelError err = Check(reader, out);
    if (err == kQelOk) err = MetafileReadExact(reader->stream, b, 2);
    if (err == kQelOk) *out = U16(b);
    return err;
}

QelError PictReadLong(PictReader* reader, uint32_t* out)
{
    uint8_t b[4];
    QelError err = Check(reader, out);
    if (err == kQelOk) err = MetafileReadExact(reader->stream, b, 4);
    if (err == kQelOk) *out = ReadU32BE(b);
    return err;
}

QelError PictReadPoint(PictReader* reader, CanvasPoint* out)
{
    uint8_t b[4];
    QelError err = Check(reader, out);
    if (err == kQelOk) err = MetafileReadExact(reader->stream, b, 4);
    // The vertical value comes first in the file: 00 0A 00 14 becomes CanvasPoint{20, 10}.
    if (err == kQelOk) *out = CanvasPoint{S16(b + 2), S16(b)};
    return err;
}

// Edges 10, 20, 110, 220 become CanvasRect{20, 10, 200, 100}. Unlike the header frame, an empty or
// inverted rectangle is passed on, so width and height may be zero or negative.
QelError PictReadRect(PictReader* reader, CanvasRect* out)
{
    uint8_t b[8];
    QelError err = Check(reader, out);
    if (err == kQelOk) err = MetafileReadExact(reader->stream, b, 8);
    if (err != kQelOk) return err;
    const int32_t top = S16(b), left = S16(b + 2), bottom = S16(b + 4), right = S16(b + 6);
    *out = CanvasRect{left, top, right - left, bottom - top};
    return kQelOk;
}

QelError PictReadRGB(PictReader* reader, PictRGB* out)
{
    uint8_t b[6];
    QelError err = Check(reader, out);
    if (err == kQelOk) err = MetafileReadExact(reader->stream, b, 6);
    if (err == kQelOk) *out = PictRGB{U16(b), U16(b + 2), U16(b + 4)};
    return err;
}

QelError PictReadPString(PictReader* reader, VString* out)
{
    uint8_t length = 0;
    QelError err = Check(reader, out);
    if (err == kQelOk) err = MetafileReadExact(reader->stream, &length, 1);
    if (err != kQelOk) return err;
    // The length is a single byte, at most 255, so both buffers hold the longest string. The
    // length is passed on explicitly and no terminator is needed.
    char bytes[256];
    if (length != 0 && (err = MetafileReadExact(reader->stream, bytes, length)) != kQelOk) return err;
    // Macintosh pictures carry their text in Mac Roman.
    WCHAR wide[256];
    const int n = length == 0 ? 0 : MultiByteToWideChar(10000, 0, bytes, length, wide, 256);
    if (n < 0 || (n == 0 && length != 0)) return vstringErrInvalidMBSequence;
    return out->SetWide(wide, uint32_t(n), kVStringUtf16LE);
}

// Replaces the table in out, whose entries must be null or owned by it, since they are freed
// first. After a later failure the table is empty, though seed and flags may already be new.
QelError PictReadColorTable(PictReader* reader, PictColorTable* out)
{
    QelError err = Check(reader, out);
    if (err != kQelOk) return err;
    PictFreeColorTable(out);
    uint16_t size = 0;
    if ((err = PictReadLong(reader, &out->seed)) != kQelOk) return err;
    if ((err = PictReadWord(reader, &out->flags)) != kQelOk) return err;
    if ((err = PictReadWord(reader, &size)) != kQelOk) return err;
    // The file stores the entry count minus one: 255 means 256 entries, and 65535 gives 65536,
    // which needs the 32-bit type.
    const uint32_t count = uint32_t(size) + 1;
    uint32_t left = 0;
    if ((err = PictRemaining(reader, &left)) != kQelOk) return err;
    if (uint64_t(count) * 8 > left) return vfileErrEOF; // no table sized past the stream's end
    auto* entries = new (std::nothrow) PictColorEntry[count];
    if (entries == nullptr) return graphicsErrMemoryError;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t b[8];
        if ((err = MetafileReadExact(reader->stream, b, 8)) != kQelOk) {
            delete[] entries;
            return err;
        }
        entries[i] = PictColorEntry{U16(b), U16(b + 2), U16(b + 4), U16(b + 6)};
    }
    // Stored only once every entry has been read, so entries and count always match. The caller
    // frees them with PictFreeColorTable.
    out->entries = entries;
    out->count = count;
    return kQelOk;
}

void PictFreeColorTable(PictColorTable* table)
{
    if (table == nullptr) return;
    delete[] table->entries;
    table->entries = nullptr;
    table->count = 0;
}

// The offset counts from the picture's start, not the stream's, so a leading 512-byte block does
// not show in it.
QelError PictTell(PictReader* reader, uint32_t* out)
{
    QelError err = Check(reader, out);
    uint32_t position = 0;
    if (err == kQelOk) err = reader->stream->Tell(&position);
    if (err == kQelOk) *out = position >= reader->base ? position - reader->base : 0;
    return err;
}

QelError PictRemaining(PictReader* reader, uint32_t* out)
{
    QelError err = Check(reader, out);
    uint32_t position = 0;
    if (err == kQelOk) err = reader->stream->Tell(&position);
    if (err != kQelOk) return err;
    // Compares absolute stream positions, since end is the stream's size and does not depend on
    // base.
    if (reader->end == UINT32_MAX) *out = UINT32_MAX;
    else *out = position < reader->end ? reader->end - position : 0;
    return kQelOk;
}

QelError PictSkip(PictReader* reader, int64_t count)
{
    if (reader == nullptr) return generalErrNULLPointer;
    if (reader->stream == nullptr) return generalErrInvalidParameter;
    // A length smaller than the record's own fields would move backwards and replay data.
    if (count < 0) return generalErrInvalidParameter;
    if (count == 0) return kQelOk;
    uint32_t left = 0;
    QelError err = PictRemaining(reader, &left);
    if (err != kQelOk) return err;
    // With an unknown end the first test lets large counts through, so the second keeps the cast
    // to a signed 32-bit seek from overflowing.
    if (uint64_t(count) > left || count > INT32_MAX) return vfileErrEOF;
    return reader->stream->Seek(int32_t(count), kStreamSeekCurrent);
}

QelError PictReadPixMap(PictReader* reader, uint8_t baseAddressPresent, PictPixMap* out)
{
    QelError err = Check(reader, out);
    if (err != kQelOk) return err;
    *out = PictPixMap{};
    if (baseAddressPresent && (err = PictSkip(reader, 4)) != kQelOk) return err;
    if ((err = PictReadWord(reader, &out->rowBytes)) != kQelOk) return err;
    if ((err = PictReadRect(reader, &out->bounds)) != kQelOk) return err;
    // A clear top bit means a plain bitmap that has no further fields, so the rest of out stays at
    // its defaults. When the bit is set it remains in rowBytes, and callers must mask it off to
    // get the row length.
    if ((out->rowBytes & 0x8000) == 0) return kQelOk;
    uint8_t b[36];
    if ((err = MetafileReadExact(reader->stream, b, 36)) != kQelOk) return err;
    auto u16 = [&](int at) { return U16(b + at); };
    auto u32 = [&](int at) { return ReadU32BE(b + at); };
    out->version = u16(0);
    out->packType = u16(2);
    out->packSize = u32(4);
    out->hRes = u32(8);
    out->vRes = u32(12);
    out->pixelType = u16(16);
    out->pixelSize = u16(18);
    out->cmpCount = u16(20);
    out->cmpSize = u16(22);
    out->planeBytes = u32(24);
    return kQelOk; // the last 8 bytes (table handle, reserved) were read with the rest
}

QelError PictReadOpcode(PictReader* reader, uint16_t* out)
{
    QelError err = Check(reader, out);
    if (err != kQelOk) return err;
    uint32_t left = 0;
    if ((err = PictRemaining(reader, &left)) != kQelOk) return err;
    if (reader->opcodeWidth == 1) {
        // Preset to the end opcode, so exhausted data ends the picture here as well.
        uint8_t b = 0xFF;
        if (left >= 1 && (err = MetafileReadExact(reader->stream, &b, 1)) != kQelOk) return err;
        *out = b;
        return kQelOk;
    }
    uint32_t position = 0;
    if ((err = PictTell(reader, &position)) != kQelOk) return err;
    // Two-byte opcodes start at even offsets from the picture's start. At offset 17 one pad byte
    // is skipped and the opcode is read at 18, so 3 bytes must be left.
    uint32_t wanted = 2 + (position & 1);
    // The end of the data reads as the end of the picture.
    if (left < wanted) {
        *out = 0x00FF;
        return kQelOk;
    }
    if ((position & 1) != 0 && (err = reader->stream->Seek(1, kStreamSeekCurrent)) != kQelOk) return err;
    return PictReadWord(reader, out);
}
