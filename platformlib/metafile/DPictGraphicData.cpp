// The PICT pixel-map decoder: header of a bitmap opcode, PackBits rows of
// indexed, 16-bit and 32-bit pixel maps, and the skipping of rows so that
// the player's stream always ends up after the pixel data.
#include "platformlib/metafile/DPictGraphicData.h"

#include "platformlib/pictures/GraphicWork.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

uint8_t Widen5(uint32_t v) { return uint8_t((v << 3) | (v >> 2)); }

} // namespace

uint32_t PictUnpackBits(const uint8_t* input, uint32_t inputLength, uint32_t itemSize, uint8_t* output,
                        uint32_t outputLength)
{
    uint32_t in = 0, out = 0;
    while (in < inputLength && out < outputLength) {
        const uint8_t flag = input[in++];
        if (flag < 0x80) {
            // Literal items; a run reaching past either buffer is cut there.
            const uint32_t want = (uint32_t(flag) + 1) * itemSize;
            const uint32_t take = std::min(want, inputLength - in);
            const uint32_t copy = std::min(take, outputLength - out);
            memcpy(output + out, input + in, copy);
            in += take;
            out += copy;
        } else {
            if (inputLength - in < itemSize) break;
            const uint32_t repeat = 257u - flag;
            for (uint32_t i = 0; i < repeat && out < outputLength; ++i) {
                const uint32_t copy = std::min(itemSize, outputLength - out);
                memcpy(output + out, input + in, copy);
                out += copy;
            }
            in += itemSize;
        }
    }
    return out;
}

DPictGraphicData::~DPictGraphicData()
{
    PictFreeColorTable(&table);
}

bool DPictGraphicData::Indexed() const
{
    const uint16_t s = pixMap.pixelSize;
    return s == 1 || s == 2 || s == 4 || s == 8;
}

bool DPictGraphicData::StoredUnpacked() const
{
    return Indexed() && (RowBytes() < 8 || pixMap.packType == 1);
}

QelError DPictGraphicData::ReadPixMapHeader(uint8_t baseAddressPresent, uint8_t colorTablePresent,
                                            uint8_t transferModePresent, uint8_t maskRegionPresent,
                                            PictReader* r)
{
    if (r == nullptr || r->stream == nullptr) return generalErrInvalidParameter;
    reader = r;
    prepared = false;
    rowsDelivered = 0;
    PictFreeColorTable(&table);
    QelError err = PictReadPixMap(r, baseAddressPresent, &pixMap);
    if (err != kQelOk) return err;
    const bool isPixMap = (pixMap.rowBytes & 0x8000) != 0;
    if (isPixMap) {
        if (colorTablePresent && (err = PictReadColorTable(r, &table)) != kQelOk) return err;
    } else {
        // An old one-bit bitmap: no colour table is stored; 0 bits are white, 1 bits black.
        table.entries = new (std::nothrow) PictColorEntry[2];
        if (table.entries == nullptr) return graphicsErrMemoryError;
        table.count = 2;
        table.entries[0] = PictColorEntry{0, 0xFFFF, 0xFFFF, 0xFFFF};
        table.entries[1] = PictColorEntry{1, 0, 0, 0};
        pixMap.pixelSize = 1;
        pixMap.cmpCount = 1;
        pixMap.cmpSize = 1;
    }
    if ((err = PictReadRect(r, &source)) != kQelOk) return err;
    if ((err = PictReadRect(r, &destination)) != kQelOk) return err;
    if (transferModePresent && (err = PictReadWord(r, &transferMode)) != kQelOk) return err;
    if (maskRegionPresent) {
        uint16_t size = 0;
        if ((err = PictReadWord(r, &size)) != kQelOk) return err;
        if ((err = PictSkip(r, int64_t(size) - 2)) != kQelOk) return err;
    }
    width = pixMap.bounds.width > 0 ? uint32_t(pixMap.bounds.width) : 0;
    height = pixMap.bounds.height > 0 ? uint32_t(pixMap.bounds.height) : 0;

    // Which rows this decoder reads; others are passed over by their pack type when that is known.
    const uint16_t packType = pixMap.packType;
    bool readable = false;
    if (Indexed()) readable = (packType == 0 || packType == 1) && table.count != 0;
    else if (pixMap.pixelSize == 16) readable = packType == 3;
    else if (pixMap.pixelSize == 32) readable = packType == 4 && pixMap.cmpCount >= 3 && pixMap.cmpCount <= 4;
    else return graphicsErrUnknownError;
    if (!readable) return packType <= 4 ? graphicsErrUnsupportedDepth : graphicsErrUnknownError;

    rowSize = RowBytes();
    if (pixMap.pixelSize == 16) rowSize = width * 2;
    else if (pixMap.pixelSize == 32) rowSize = width * pixMap.cmpCount;
    held = 0;
    prepared = true;
    return kQelOk;
}

// A packed row starts with its length: a byte for rows of up to 250 bytes, else a word.
QelError DPictGraphicData::ReadPackedLength(uint32_t* length)
{
    QelError err = kQelOk;
    if (RowBytes() > 250) {
        uint16_t w = 0;
        err = PictReadWord(reader, &w);
        *length = w;
    } else {
        uint8_t b = 0;
        err = PictReadByte(reader, &b);
        *length = b;
    }
    return err;
}

QelError DPictGraphicData::GrowTo(std::vector<uint8_t>& buffer, uint32_t size)
{
    try {
        if (buffer.size() < size) buffer.resize(size);
    } catch (const std::bad_alloc&) {
        return graphicsErrMemoryError;
    }
    return kQelOk;
}

QelError DPictGraphicData::ReadStoredRow()
{
    held = 0;
    uint32_t remaining = 0;
    QelError err = PictRemaining(reader, &remaining);
    if (err != kQelOk) return err;
    if (StoredUnpacked()) {
        const uint32_t n = std::min(RowBytes(), rowSize);
        if (n > remaining) return vfileErrEOF;
        if ((err = GrowTo(unpacked, n)) != kQelOk) return err;
        if (n != 0 && (err = PictReadBytes(reader, unpacked.data(), n)) != kQelOk) return err;
        held = n;
        return kQelOk;
    }
    uint32_t length = 0;
    if ((err = ReadPackedLength(&length)) != kQelOk) return err;
    if (length > remaining) return vfileErrEOF;
    if ((err = GrowTo(packed, length)) != kQelOk) return err;
    if (length != 0 && (err = PictReadBytes(reader, packed.data(), length)) != kQelOk) return err;
    // A PackBits code of two bytes gives at most 128 items: the row's bytes bound what it unpacks to.
    const uint32_t itemSize = pixMap.pixelSize == 16 ? 2 : 1;
    const uint32_t most = uint32_t(std::min<uint64_t>(rowSize, uint64_t(length) * 128 * itemSize));
    if ((err = GrowTo(unpacked, most)) != kQelOk) return err;
    held = most == 0 ? 0 : PictUnpackBits(packed.data(), length, itemSize, unpacked.data(), most);
    return kQelOk;
}

template <typename Column>
void DPictGraphicData::ConvertPixels(uint32_t count, Column column, GraphicPixel* out,
                                     const GraphicPixel* transparent) const
{
    const uint8_t* u = unpacked.data();
    const uint64_t n = held;
    // Bytes the row did not fill read as zero.
    auto at = [&](uint64_t i) -> uint32_t { return i < n ? u[i] : 0u; };
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t x = column(k);
        GraphicPixel p{kPixelOpaque, 0, 0, 0};
        if (Indexed()) {
            const uint32_t bits = pixMap.pixelSize;
            const uint32_t perByte = 8 / bits;
            const uint32_t byte = x / perByte;
            if (byte < rowSize) {
                const uint32_t shift = 8 - bits * (x % perByte + 1);
                const uint32_t index = (at(byte) >> shift) & ((1u << bits) - 1);
                if (index < table.count) {
                    // QuickDraw components are 16-bit fractions: the high byte is the 8-bit value.
                    const PictColorEntry& e = table.entries[index];
                    p = GraphicPixel{kPixelOpaque, uint8_t(e.red >> 8), uint8_t(e.green >> 8), uint8_t(e.blue >> 8)};
                }
            }
        } else if (pixMap.pixelSize == 16) {
            const uint32_t v = (at(2 * uint64_t(x)) << 8) | at(2 * uint64_t(x) + 1);
            p = GraphicPixel{kPixelOpaque, Widen5((v >> 10) & 31), Widen5((v >> 5) & 31), Widen5(v & 31)};
        } else {
            // Planes run red, green, blue, after the alpha plane when there are four.
            const uint64_t plane = pixMap.cmpCount == 4 ? width : 0;
            p = GraphicPixel{kPixelOpaque, uint8_t(at(plane + x)), uint8_t(at(plane + width + x)),
                             uint8_t(at(plane + 2 * uint64_t(width) + x))};
        }
        GraphicMarkExact(p, transparent);
        out[k] = p;
    }
    GraphicWorkConverted(count);
}

QelError DPictGraphicData::ReadNextRow(GraphicPixel** rowOut, const GraphicPixel* transparent)
{
    if (rowOut == nullptr) return generalErrInvalidParameter;
    *rowOut = nullptr;
    if (!prepared) return graphicsErrUnknownError;
    if (rowsDelivered >= height) return graphicsErrOutOfBounds;
    ++rowsDelivered;
    QelError err = ReadStoredRow();
    if (err != kQelOk) return err;
    GraphicPixel* row = GraphicAllocRow(width);
    if (row == nullptr) return graphicsErrMemoryError;
    ConvertPixels(width, [](uint32_t k) { return k; }, row, transparent);
    *rowOut = row;
    return kQelOk;
}

QelError DPictGraphicData::ReadNextColumns(const uint32_t* columns, uint32_t count, GraphicPixel* out,
                                           const GraphicPixel* transparent)
{
    if (count != 0 && (columns == nullptr || out == nullptr)) return generalErrInvalidParameter;
    if (!prepared) return graphicsErrUnknownError;
    if (rowsDelivered >= height) return graphicsErrOutOfBounds;
    for (uint32_t k = 0; k < count; ++k)
        if (columns[k] >= width) return generalErrInvalidParameter;
    ++rowsDelivered;
    QelError err = ReadStoredRow();
    if (err != kQelOk) return err;
    ConvertPixels(count, [columns](uint32_t k) { return columns[k]; }, out, transparent);
    return kQelOk;
}

QelError DPictGraphicData::SkipOneRow()
{
    if (StoredUnpacked()) return PictSkip(reader, RowBytes());
    QelError err = kQelOk;
    switch (pixMap.packType) {
    case 0:
    case 3:
    case 4: {
        uint32_t length = 0;
        err = ReadPackedLength(&length);
        return err != kQelOk ? err : PictSkip(reader, length);
    }
    case 1: return PictSkip(reader, RowBytes());
    case 2: return PictSkip(reader, int64_t(RowBytes()) * 3 / 4);
    default: return graphicsErrUnknownError;
    }
}

QelError DPictGraphicData::SkipRows(uint32_t count)
{
    if (reader == nullptr) return graphicsErrUnknownError;
    // Never past the last row: what follows the pixel data are the picture's next opcodes.
    const uint32_t left = rowsDelivered < height ? height - rowsDelivered : 0;
    if (count > left) count = left;
    // Rows of a fixed size are passed over at once, so that rows of no bytes cost nothing either.
    int64_t fixed = -1;
    if (StoredUnpacked() || pixMap.packType == 1) fixed = RowBytes();
    else if (pixMap.packType == 2) fixed = int64_t(RowBytes()) * 3 / 4;
    if (fixed >= 0) {
        rowsDelivered += count;
        return PictSkip(reader, fixed * count);
    }
    for (uint32_t i = 0; i < count; ++i) {
        ++rowsDelivered;
        QelError err = SkipOneRow();
        if (err != kQelOk) return err;
    }
    return kQelOk;
}

QelError DPictGraphicData::SkipRemainingRows()
{
    return SkipRows(rowsDelivered < height ? height - rowsDelivered : 0);
}

QelError DPictGraphicData::SkipPixelData()
{
    rowsDelivered = 0;
    return SkipRows(height);
}

QelError DPictGraphicData::GetInfo(uint32_t* heightOut, uint32_t* widthOut, uint32_t* thirdOut)
{
    if (heightOut != nullptr) *heightOut = height;
    if (widthOut != nullptr) *widthOut = width;
    if (thirdOut != nullptr) *thirdOut = pixMap.pixelSize;
    return kQelOk;
}
