// DIB decoding: the header, masks and colour table, stored and run-length
// rows, and their conversion to 32-bit pixels. Every size, offset, count and
// index read from the picture is checked before use.
#include "platformlib/pictures/DBMPGraphicData.h"

#include "foundation/io/IQelStream.h"
#include "platformlib/pictures/GraphicWork.h"

#include <cstring>
#include <new>

namespace {

// Pictures wider or higher than this are refused as corrupt: no real picture comes near, and a
// row of them would be an allocation of gigabytes.
constexpr uint32_t kMaxSide = 1u << 24;
// Rows past the end of the data read as zero: whole rows handed out for more pixels than
// 16384 x 16384 are refused (the drawing asks for columns and is bounded by its target).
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
    bitCount = RunLength() ? 8 : header.bitCount;
    uint64_t rowBytes = (static_cast<uint64_t>(bitCount) * width + 31) / 32 * 4;
    if (rowBytes > (uint64_t{1} << 28)) return graphicsErrMemoryError;
    stride = static_cast<uint32_t>(rowBytes);
    const uint32_t present = streamSize > bitsOffset ? streamSize - bitsOffset : 0;
    presentRows = static_cast<uint32_t>((static_cast<uint64_t>(present) + stride - 1) / stride);
    if (presentRows > height) presentRows = height;
    // A stored row never holds more than the data: a picture that declares more than it carries
    // costs no more memory than its bytes. Run-length rows grow with the columns their runs reach.
    if (!RunLength()) {
        try {
            row.assign(present < stride ? present : stride, 0);
        } catch (const std::bad_alloc&) {
            return graphicsErrMemoryError;
        }
    }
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
    // Only what the previous row wrote needs clearing: a row costs what its runs cost.
    if (held != 0) memset(row.data(), 0, held);
    held = 0;
    if (runEnded) return kQelOk;
    // Rows a downward delta jumped over stay empty, and the row it landed in starts at its column.
    if (emptyRowsPending > 0) {
        --emptyRowsPending;
        return kQelOk;
    }
    const bool fourBit = header.compression == 2;
    uint64_t column = nextRowColumn;
    nextRowColumn = 0;
    bool full = false;
    auto put = [&](uint8_t index) {
        if (column < width) {
            if (column >= row.size()) {
                // Grown in steps, never past the width: the columns a run reaches are paid for by its bytes.
                size_t grown = row.size() < 256 ? 256 : row.size() * 2;
                if (grown <= column) grown = column + 1;
                if (grown > width) grown = width;
                try {
                    row.resize(grown, 0);
                } catch (const std::bad_alloc&) {
                    full = true;
                    return;
                }
            }
            row[column] = index;
            if (column >= held) held = static_cast<uint32_t>(column + 1);
        }
        ++column;
    };
    for (;;) {
        if (full) return graphicsErrMemoryError;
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
    if (RunLength()) return DecodeRunRow();
    // Every stored row is read from its own offset: rows skipped are never read, and rows past the
    // data cost nothing. Stored top row first: the rows are fetched from the bottom up so they come
    // out like any bitmap's.
    held = 0;
    const uint32_t stored = topDown ? height - 1 - rowsDelivered : rowsDelivered;
    const uint64_t offset = bitsOffset + static_cast<uint64_t>(stored) * stride;
    if (offset >= streamSize || offset > 0x7FFFFFFF) return kQelOk; // beyond the end of a cut file: an empty row
    if (stream->Seek(static_cast<int32_t>(offset), kStreamSeekStart) != kQelOk) return kQelOk;
    const uint64_t left = streamSize - offset;
    uint32_t wanted = static_cast<uint32_t>(left < row.size() ? left : row.size());
    uint32_t got = 0;
    QelError err = stream->Read(wanted, row.data(), &got);
    if (err != kQelOk) return err;
    held = got < wanted ? got : wanted;
    return kQelOk;
}

template <typename Column>
void DBMPGraphicData::ConvertPixels(uint32_t count, Column column, GraphicPixel* out,
                                    const GraphicPixel* transparent) const
{
    const uint8_t* s = row.data();
    const uint64_t n = held;
    // Bytes past what the row holds read as zero.
    auto at = [&](uint64_t i) -> uint32_t { return i < n ? s[i] : 0u; };
    auto indexed = [&](uint32_t index) {
        // An index beyond the table reads as black.
        return index < colorCount ? colorTable[index] : GraphicPixel{kPixelOpaque, 0, 0, 0};
    };
    switch (bitCount) {
    case 1:
        for (uint32_t k = 0; k < count; ++k) {
            const uint64_t x = column(k);
            out[k] = indexed((at(x >> 3) >> (7 - (x & 7))) & 1);
        }
        break;
    case 4:
        for (uint32_t k = 0; k < count; ++k) {
            const uint64_t x = column(k);
            out[k] = indexed((x & 1) ? (at(x >> 1) & 0x0F) : (at(x >> 1) >> 4));
        }
        break;
    case 8:
        for (uint32_t k = 0; k < count; ++k) out[k] = indexed(at(column(k)));
        break;
    case 16:
        for (uint32_t k = 0; k < count; ++k) {
            const uint64_t x = 2 * uint64_t{column(k)};
            const uint32_t p = at(x) | (at(x + 1) << 8);
            out[k] = GraphicPixel{kPixelOpaque, MaskChannel(p, masks[0]), MaskChannel(p, masks[1]),
                                  MaskChannel(p, masks[2])};
        }
        break;
    case 24:
        for (uint32_t k = 0; k < count; ++k) {
            const uint64_t x = 3 * uint64_t{column(k)};
            out[k] = GraphicPixel{kPixelOpaque, static_cast<uint8_t>(at(x + 2)), static_cast<uint8_t>(at(x + 1)),
                                  static_cast<uint8_t>(at(x))};
        }
        break;
    case 32:
        for (uint32_t k = 0; k < count; ++k) {
            const uint64_t x = 4 * uint64_t{column(k)};
            const uint32_t p = at(x) | (at(x + 1) << 8) | (at(x + 2) << 16) | (at(x + 3) << 24);
            out[k] = GraphicPixel{static_cast<uint8_t>(at(x + 3)), MaskChannel(p, masks[0]), MaskChannel(p, masks[1]),
                                  MaskChannel(p, masks[2])};
        }
        break;
    default:
        for (uint32_t k = 0; k < count; ++k) out[k] = GraphicPixel{kPixelOpaque, 0, 0, 0};
        break;
    }
    for (uint32_t k = 0; k < count; ++k) GraphicMarkExact(out[k], transparent);
    GraphicWorkConverted(count);
}

QelError DBMPGraphicData::ReadNextRow(GraphicPixel** rowOut, const GraphicPixel* transparent)
{
    if (rowOut == nullptr) return generalErrInvalidParameter;
    *rowOut = nullptr;
    if (!prepared) return generalErrNotInitialized;
    if (rowsDelivered < height) {
        QelError err = ReadStoredRow();
        if (err != kQelOk) return err;
    } else {
        if (RunLength() && held != 0) memset(row.data(), 0, held);
        held = 0;
    }
    GraphicPixel* pixels = GraphicAllocRow(width);
    if (pixels == nullptr) return graphicsErrMemoryError;
    // The row comes out reversed.
    ConvertPixels(width, [this](uint32_t k) { return width - 1 - k; }, pixels, transparent);
    ++rowsDelivered;
    *rowOut = pixels;
    return kQelOk;
}

QelError DBMPGraphicData::ReadNextColumns(const uint32_t* columns, uint32_t count, GraphicPixel* out,
                                          const GraphicPixel* transparent)
{
    if (count != 0 && (columns == nullptr || out == nullptr)) return generalErrInvalidParameter;
    if (!prepared) return generalErrNotInitialized;
    for (uint32_t k = 0; k < count; ++k)
        if (columns[k] >= width) return generalErrInvalidParameter;
    if (rowsDelivered < height) {
        QelError err = ReadStoredRow();
        if (err != kQelOk) return err;
    } else {
        if (RunLength() && held != 0) memset(row.data(), 0, held);
        held = 0;
    }
    ConvertPixels(count, [&](uint32_t k) { return width - 1 - columns[k]; }, out, transparent);
    ++rowsDelivered;
    return kQelOk;
}

QelError DBMPGraphicData::SkipRows(uint32_t count)
{
    if (!prepared) return generalErrNotInitialized;
    const uint32_t left = height - (rowsDelivered < height ? rowsDelivered : height);
    if (count > left) count = left;
    // Stored rows are read from their own offsets: skipping reads nothing. Runs must be decoded to
    // find where the next row starts, until they end.
    while (count > 0 && RunLength() && !runEnded) {
        QelError err = DecodeRunRow();
        if (err != kQelOk) return err;
        ++rowsDelivered;
        --count;
    }
    rowsDelivered += count;
    return kQelOk;
}

void DBMPGraphicData::GetPresentRows(uint32_t* firstOut, uint32_t* endOut)
{
    uint32_t first = 0, end = height;
    if (prepared && !RunLength()) {
        if (topDown) first = height - presentRows;
        else end = presentRows;
    }
    if (firstOut != nullptr) *firstOut = first;
    if (endOut != nullptr) *endOut = end;
}

QelError DBMPGraphicData::GetInfo(uint32_t* heightOut, uint32_t* widthOut, uint32_t* thirdOut)
{
    if (heightOut != nullptr) *heightOut = height;
    if (widthOut != nullptr) *widthOut = width;
    if (thirdOut != nullptr) *thirdOut = header.clrUsed;
    return kQelOk;
}
