// DIB decoding: the header, masks and colour table, stored and run-length
// rows, and their conversion to 32-bit pixels. Every size, offset, count and
// index read from the picture is checked before use.
#include "platformlib/pictures/DBMPGraphicData.h"

#include "foundation/io/IQelStream.h"

#include <cstring>
#include <new>

namespace {

// Pictures wider or higher than this are refused as corrupt: no real picture comes near, and a
// row of them would be an allocation of gigabytes.
constexpr uint32_t kMaxSide = 1u << 24;
// Rows past the end of the data read as zero, so a few bytes could otherwise ask for years of
// row conversion: more pixels than 16384 x 16384 are refused.
constexpr uint64_t kMaxPixels = uint64_t{1} << 28;

uint32_t Le32(const uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// A masked channel widened to 8 bits by repeating its top bits below it.
uint8_t MaskChannel(uint32_t pixel, uint32_t mask)
{
    if (mask == 0) return 0;
    uint32_t shift = static_cast<uint32_t>(__builtin_ctz(mask));
    uint32_t bits = 32 - static_cast<uint32_t>(__builtin_clz(mask >> shift));
    uint32_t v = (pixel & mask) >> shift;
    if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
    uint32_t out = 0;
    uint32_t have = 0;
    while (have < 8) {
        out = (out << bits) | v;
        have += bits;
    }
    return static_cast<uint8_t>(out >> (have - 8));
}

QelError ReadExact(IQelStream* stream, uint32_t count, void* out)
{
    uint32_t got = 0;
    QelError err = stream->Read(count, out, &got);
    if (err != kQelOk) return err;
    return got == count ? kQelOk : graphicsErrUnknownError;
}

} // namespace

DBMPGraphicData::~DBMPGraphicData()
{
    delete[] colorTable;
    delete[] storedRow;
    if (stream != nullptr) stream->Release();
}

QelError DBMPGraphicData::Attach(IQelStream* source, bool fileHeaderPresent)
{
    if (source == nullptr) return generalErrInvalidParameter;
    if (stream != nullptr) return generalErrInvalidParameter;
    source->AddRef();
    stream = source;
    uint8_t bytes[40];
    if (fileHeaderPresent) {
        QelError err = stream->Seek(0, kStreamSeekStart);
        if (err == kQelOk) err = ReadExact(stream, 14, bytes);
        if (err != kQelOk) return err;
        fileBitsOffset = Le32(bytes + 10);
        base = 14;
    }
    QelError err = stream->Seek(static_cast<int32_t>(base), kStreamSeekStart);
    if (err == kQelOk) err = ReadExact(stream, 40, bytes);
    if (err != kQelOk) return err;
    header.size = Le32(bytes);
    header.width = static_cast<int32_t>(Le32(bytes + 4));
    header.height = static_cast<int32_t>(Le32(bytes + 8));
    header.planes = Le16(bytes + 12);
    header.bitCount = Le16(bytes + 14);
    header.compression = Le32(bytes + 16);
    header.sizeImage = Le32(bytes + 20);
    header.xPelsPerMeter = static_cast<int32_t>(Le32(bytes + 24));
    header.yPelsPerMeter = static_cast<int32_t>(Le32(bytes + 28));
    header.clrUsed = Le32(bytes + 32);
    header.clrImportant = Le32(bytes + 36);

    // Header sizes below 40 are the old core header, which this decoder does not read; larger
    // ones extend the 40 bytes read here.
    if (header.size < 40 || header.size > 0x10000) return graphicsErrUnsupportedDepth;
    if (header.width <= 0 || header.height == 0 || static_cast<uint32_t>(header.width) > kMaxSide)
        return graphicsErrUnknownError;
    if (header.height < 0) {
        if (header.height < -static_cast<int32_t>(kMaxSide)) return graphicsErrUnknownError;
        height = static_cast<uint32_t>(-header.height);
        topDown = true;
    } else {
        if (static_cast<uint32_t>(header.height) > kMaxSide) return graphicsErrUnknownError;
        height = static_cast<uint32_t>(header.height);
    }
    width = static_cast<uint32_t>(header.width);
    if (uint64_t{width} * height > kMaxPixels) return graphicsErrUnknownError;
    switch (header.bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return graphicsErrUnsupportedDepth;
    }
    // 0 stored rows, 1 and 2 runs of 8 and 4 bits, 3 bit fields; the others (embedded JPEG and
    // PNG, four masks) are not DIB rows at all.
    if (header.compression > 3) return graphicsErrUnsupportedDepth;
    if (header.compression == 3 && header.bitCount != 16 && header.bitCount != 32) return graphicsErrUnsupportedDepth;
    if ((header.compression == 1 || header.compression == 2) && header.bitCount > 8) return graphicsErrUnsupportedDepth;
    // Runs are written from the bottom up; a top-down bitmap can only hold stored rows.
    if (topDown && (header.compression == 1 || header.compression == 2)) return graphicsErrUnknownError;
    return kQelOk;
}

QelError DBMPGraphicData::ReadColorTableWithColors(const GraphicPixel& foreground, const GraphicPixel& background)
{
    if (stream == nullptr || width == 0) return generalErrInvalidParameter;
    if (prepared) return kQelOk;
    uint32_t streamSize = 0;
    QelError err = stream->GetSize(&streamSize);
    if (err != kQelOk) return err;

    uint64_t tableStart = static_cast<uint64_t>(base) + header.size;
    if (header.compression == 3) {
        uint8_t bytes[12];
        err = stream->Seek(static_cast<int32_t>(base + 40), kStreamSeekStart);
        if (err == kQelOk) err = ReadExact(stream, 12, bytes);
        if (err != kQelOk) return err;
        for (int i = 0; i < 3; ++i) masks[i] = Le32(bytes + 4 * i);
        if (header.bitCount == 16) {
            for (uint32_t& m : masks) m &= 0xFFFF;
        }
        // A 40-byte header is followed by its masks; larger headers hold them inside.
        if (header.size == 40) tableStart += 12;
    }
    if (masks[0] == 0 && masks[1] == 0 && masks[2] == 0) {
        if (header.bitCount == 16) {
            masks[0] = 0x7C00;
            masks[1] = 0x03E0;
            masks[2] = 0x001F;
        } else {
            masks[0] = 0xFF0000;
            masks[1] = 0x00FF00;
            masks[2] = 0x0000FF;
        }
    }

    uint64_t entries = header.clrUsed;
    if (entries == 0 && header.bitCount < 16) entries = 1u << header.bitCount;
    uint64_t tableEnd = tableStart + entries * 4;
    if (tableEnd > streamSize) return graphicsErrUnknownError;
    // Only the entries an index of this depth can reach are kept; the rest is skipped.
    uint32_t kept = header.bitCount <= 8 ? (entries < 256 ? static_cast<uint32_t>(entries) : 256) : 0;
    if (kept > 0) {
        colorTable = new (std::nothrow) GraphicPixel[256]();
        uint8_t* raw = new (std::nothrow) uint8_t[kept * 4];
        if (colorTable == nullptr || raw == nullptr) {
            delete[] raw;
            return graphicsErrMemoryError;
        }
        err = stream->Seek(static_cast<int32_t>(tableStart), kStreamSeekStart);
        if (err == kQelOk) err = ReadExact(stream, kept * 4, raw);
        if (err == kQelOk) {
            for (uint32_t i = 0; i < kept; ++i)
                colorTable[i] = GraphicPixel{kPixelOpaque, raw[4 * i + 2], raw[4 * i + 1], raw[4 * i]};
        }
        delete[] raw;
        if (err != kQelOk) return err;
        colorCount = kept;
    }
    if (header.bitCount == 1 && colorCount == 2) {
        colorTable[1] = GraphicPixel{kPixelOpaque, background.red, background.green, background.blue};
        if (foreground.red == background.red && foreground.green == background.green &&
            foreground.blue == background.blue) {
            colorTable[0] = GraphicPixel{kPixelOpaque, static_cast<uint8_t>(~background.red),
                                         static_cast<uint8_t>(~background.green),
                                         static_cast<uint8_t>(~background.blue)};
        } else {
            colorTable[0] = GraphicPixel{kPixelOpaque, foreground.red, foreground.green, foreground.blue};
        }
    }

    // The pixel rows follow the table, unless the file header says where they are.
    uint64_t bits = tableEnd;
    if (fileBitsOffset != 0) {
        if (fileBitsOffset < base + 40 || fileBitsOffset > streamSize) return graphicsErrUnknownError;
        bits = fileBitsOffset;
    }
    if (bits > 0x7FFFFFFF) return graphicsErrUnknownError;
    bitsOffset = static_cast<uint32_t>(bits);
    err = stream->Seek(static_cast<int32_t>(bitsOffset), kStreamSeekStart);
    if (err != kQelOk) return err;

    // Run-length rows hold one index per byte.
    bitCount = (header.compression == 1 || header.compression == 2) ? 8 : header.bitCount;
    uint64_t rowBytes = (static_cast<uint64_t>(bitCount) * width + 31) / 32 * 4;
    if (rowBytes > (uint64_t{1} << 28)) return graphicsErrMemoryError;
    stride = static_cast<uint32_t>(rowBytes);
    storedRow = new (std::nothrow) uint8_t[stride]();
    if (storedRow == nullptr) return graphicsErrMemoryError;
    prepared = true;
    return kQelOk;
}

QelError DBMPGraphicData::NextByte(uint8_t* byteOut, bool* endOut)
{
    if (readBufferPos == readBufferFill) {
        uint32_t got = 0;
        QelError err = stream->Read(sizeof(readBuffer), readBuffer, &got);
        if (err != kQelOk) return err;
        readBufferPos = 0;
        readBufferFill = got;
        if (got == 0) {
            *endOut = true;
            return kQelOk;
        }
    }
    *byteOut = readBuffer[readBufferPos++];
    return kQelOk;
}

QelError DBMPGraphicData::DecodeRunRow()
{
    memset(storedRow, 0, stride);
    if (runEnded) return kQelOk;
    // Rows a downward delta jumped over stay empty, and the row it landed in starts at its column.
    if (emptyRowsPending > 0) {
        --emptyRowsPending;
        return kQelOk;
    }
    const bool fourBit = header.compression == 2;
    uint64_t column = nextRowColumn;
    nextRowColumn = 0;
    auto put = [&](uint8_t index) {
        if (column < width) storedRow[column] = index;
        ++column;
    };
    for (;;) {
        uint8_t code[2];
        bool end = false;
        QelError err = NextByte(&code[0], &end);
        if (err == kQelOk && !end) err = NextByte(&code[1], &end);
        if (err != kQelOk) return err;
        if (end) {
            runEnded = true;
            return kQelOk;
        }
        if (code[0] > 0) {
            for (uint32_t i = 0; i < code[0] && column < width; ++i)
                put(fourBit ? ((i & 1) ? (code[1] & 0x0F) : (code[1] >> 4)) : code[1]);
            continue;
        }
        if (code[1] == 0) return kQelOk; // end of line
        if (code[1] == 1) {               // end of bitmap
            runEnded = true;
            return kQelOk;
        }
        if (code[1] == 2) {
            uint8_t dx = 0, dy = 0;
            err = NextByte(&dx, &end);
            if (err == kQelOk && !end) err = NextByte(&dy, &end);
            if (err != kQelOk) return err;
            if (end) {
                runEnded = true;
                return kQelOk;
            }
            column += dx;
            if (dy > 0) {
                emptyRowsPending = dy - 1u;
                nextRowColumn = column < width ? static_cast<uint32_t>(column) : width;
                return kQelOk;
            }
            continue;
        }
        // Literal run of code[1] pixels, padded to a 16-bit boundary.
        uint32_t count = code[1];
        uint32_t bytes = fourBit ? (count + 1) / 2 : count;
        for (uint32_t i = 0; i < bytes; ++i) {
            uint8_t b = 0;
            err = NextByte(&b, &end);
            if (err != kQelOk) return err;
            if (end) {
                runEnded = true;
                return kQelOk;
            }
            if (fourBit) {
                put(b >> 4);
                if (2 * i + 1 < count) put(b & 0x0F);
            } else {
                put(b);
            }
        }
        if (bytes & 1) {
            uint8_t pad = 0;
            err = NextByte(&pad, &end);
            if (err != kQelOk) return err;
            if (end) {
                runEnded = true;
                return kQelOk;
            }
        }
    }
}

QelError DBMPGraphicData::ReadStoredRow()
{
    if (header.compression == 1 || header.compression == 2) return DecodeRunRow();
    if (topDown) {
        // Stored top row first: fetch the rows from the bottom up so they come out like any bitmap's.
        uint64_t offset = bitsOffset + static_cast<uint64_t>(height - 1 - rowsDelivered) * stride;
        if (offset > 0x7FFFFFFF) {
            memset(storedRow, 0, stride);
            return kQelOk;
        }
        QelError err = stream->Seek(static_cast<int32_t>(offset), kStreamSeekStart);
        if (err != kQelOk) {
            // Beyond the end of a cut file: an empty row, as for any short read.
            memset(storedRow, 0, stride);
            return kQelOk;
        }
    }
    uint32_t got = 0;
    QelError err = stream->Read(stride, storedRow, &got);
    if (err != kQelOk) return err;
    if (got < stride) memset(storedRow + got, 0, stride - got);
    return kQelOk;
}

void DBMPGraphicData::ConvertRow(GraphicPixel* row, const GraphicPixel* transparent) const
{
    GraphicPixel* out = row + width; // filled from the right: the row comes out reversed
    auto emit = [&](GraphicPixel p) {
        GraphicMarkExact(p, transparent);
        *--out = p;
    };
    auto indexed = [&](uint32_t index) {
        // An index beyond the table reads as black.
        return index < colorCount ? colorTable[index] : GraphicPixel{kPixelOpaque, 0, 0, 0};
    };
    const uint8_t* s = storedRow;
    switch (bitCount) {
    case 1:
        for (uint32_t i = 0; i < width; ++i) emit(indexed((s[i >> 3] >> (7 - (i & 7))) & 1));
        break;
    case 4:
        for (uint32_t i = 0; i < width; ++i) emit(indexed((i & 1) ? (s[i >> 1] & 0x0F) : (s[i >> 1] >> 4)));
        break;
    case 8:
        for (uint32_t i = 0; i < width; ++i) emit(indexed(s[i]));
        break;
    case 16:
        for (uint32_t i = 0; i < width; ++i) {
            uint32_t p = Le16(s + 2 * i);
            emit(GraphicPixel{kPixelOpaque, MaskChannel(p, masks[0]), MaskChannel(p, masks[1]),
                              MaskChannel(p, masks[2])});
        }
        break;
    case 24:
        for (uint32_t i = 0; i < width; ++i) emit(GraphicPixel{kPixelOpaque, s[3 * i + 2], s[3 * i + 1], s[3 * i]});
        break;
    case 32:
        for (uint32_t i = 0; i < width; ++i) {
            uint32_t p = Le32(s + 4 * i);
            emit(GraphicPixel{s[4 * i + 3], MaskChannel(p, masks[0]), MaskChannel(p, masks[1]),
                              MaskChannel(p, masks[2])});
        }
        break;
    default:
        break;
    }
}

QelError DBMPGraphicData::ReadNextRow(GraphicPixel** rowOut, const GraphicPixel* transparent)
{
    if (rowOut == nullptr) return generalErrInvalidParameter;
    *rowOut = nullptr;
    if (!prepared) return generalErrNotInitialized;
    QelError err = rowsDelivered < height ? ReadStoredRow() : kQelOk;
    if (rowsDelivered >= height) memset(storedRow, 0, stride);
    if (err != kQelOk) return err;
    GraphicPixel* row = GraphicAllocRow(width);
    if (row == nullptr) return graphicsErrMemoryError;
    ConvertRow(row, transparent);
    ++rowsDelivered;
    *rowOut = row;
    return kQelOk;
}

QelError DBMPGraphicData::SkipRows(uint32_t count)
{
    if (!prepared) return generalErrNotInitialized;
    for (uint32_t i = 0; i < count && rowsDelivered < height; ++i) {
        if (!topDown) {
            QelError err = ReadStoredRow();
            if (err != kQelOk) return err;
        }
        ++rowsDelivered;
    }
    return kQelOk;
}

QelError DBMPGraphicData::GetInfo(uint32_t* heightOut, uint32_t* widthOut, uint32_t* thirdOut)
{
    if (heightOut != nullptr) *heightOut = height;
    if (widthOut != nullptr) *widthOut = width;
    if (thirdOut != nullptr) *thirdOut = header.clrUsed;
    return kQelOk;
}
