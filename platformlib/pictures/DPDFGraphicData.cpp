// PDF image samples to 32-bit pixels. The source is positioned before every
// row, so that it may be shared with other readers between rows.
#include "platformlib/pictures/DPDFGraphicData.h"

#include "platformlib/pictures/GraphicWork.h"

#include <cstring>
#include <new>

namespace {

// Turns grey, RGB, CMYK and indexed samples into rows of 32-bit pixels. Attach checks the
// description and works out the byte size of a stored row; while that size is zero, reading and
// skipping are refused. ReadNextRow seeks to the next row's offset, reads it into a buffer reused
// from row to row, and has ConvertRow fill a new pixel row that passes to the caller. SkipRows
// moves the same offset and row count without touching the source.
constexpr uint32_t kPdfMaxSide = 1u << 24;

// The sample of `bits` bits at sample position `index` of the row, high-order bits first.
uint32_t Sample(const uint8_t* row, uint64_t index, uint32_t bits)
{
    uint64_t bit = index * bits;
    if (bits == 8) return row[bit >> 3];
    if (bits == 16) return (row[bit >> 3] << 8) | row[(bit >> 3) + 1];
    // Depths such as 5 or 6 bits put samples across byte boundaries: those take the bit-wise path.
    if (bits < 8 && (bit & 7) + bits <= 8) {
        // With 4-bit samples, index 3 starts at bit 12, which is bit 4 of byte 1: the shift is 8 -
        // 4 - 4 = 0 and the low half of the byte is taken.
        uint32_t shift = 8 - bits - static_cast<uint32_t>(bit & 7);
        return (row[bit >> 3] >> shift) & ((1u << bits) - 1);
    }
    // With 5-bit samples, index 1 starts at bit 5: three bits come from the end of byte 0 and two
    // from the start of byte 1.
    uint32_t value = 0;
    for (uint32_t i = 0; i < bits; ++i, ++bit) value = (value << 1) | ((row[bit >> 3] >> (7 - (bit & 7))) & 1);
    return value;
}

// A sample widened to 0..255 (4 bits: v x 17, so that the largest sample is white).
uint8_t Widen(uint32_t value, uint32_t bits)
{
    if (bits == 8) return static_cast<uint8_t>(value);
    uint32_t max = (1u << bits) - 1;
    // Adding max / 2 rounds to the nearest value: the 5-bit sample 16 gives (4080 + 15) / 31 =
    // 132.
    return static_cast<uint8_t>((value * 255u + max / 2) / max);
}

// Black is added to the ink and the sum capped before inverting: 100 and 50 give 105, while 200
// and 100 give 0 instead of wrapping round.
uint8_t FromCmyk(uint32_t c, uint32_t k)
{
    uint32_t sum = c + k;
    return static_cast<uint8_t>(255 - (sum > 255 ? 255 : sum));
}

bool DecodeIs(const float* decode, float first, float second)
{
    if (decode == nullptr) return first == 0.0f && second == 1.0f;
    return decode[0] == first && decode[1] == second;
}

} // namespace

DPDFGraphicData::~DPDFGraphicData()
{
    delete[] storedRow;
    if (source != nullptr) source->Release();
}

QelError DPDFGraphicData::Attach(PdfImageSource* pdfSource)
{
    if (pdfSource == nullptr) return generalErrInvalidParameter;
    // The source stays set even when a later check fails, so a decoder can't be attached a second
    // time.
    if (source != nullptr) return generalErrInvalidParameter;
    QelError err = pdfSource->Seek(0, kStreamSeekStart);
    if (err != kQelOk) return err;
    // Taken before the description is read, so that the destructor's Release is matched on the
    // failing paths below as well.
    pdfSource->AddRef();
    source = pdfSource;
    err = source->GetImageDescription(&description);
    if (err != kQelOk) return err;

    const uint32_t bpc = description.bitsPerComponent;
    switch (description.colorSpace) {
    case kPdfColorSpaceGrey:
        components = 1;
        if (bpc != 1 && bpc != 4 && bpc != 8) return graphicsErrUnsupportedDepth;
        break;
    case kPdfColorSpaceRgb:
        components = 3;
        if (bpc < 4 || bpc > 16) return graphicsErrUnsupportedDepth;
        break;
    case kPdfColorSpaceCmyk:
        components = 4;
        if (bpc < 8 || bpc > 16) return graphicsErrUnsupportedDepth;
        break;
    case kPdfColorSpaceIndexed:
        components = 1;
        if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8) return graphicsErrUnsupportedDepth;
        if (description.baseColorSpace < kPdfColorSpaceGrey || description.baseColorSpace > kPdfColorSpaceCmyk)
            return graphicsErrUnsupportedColorSpace;
        if (description.baseColorSpace == kPdfColorSpaceGrey && bpc == 2) return graphicsErrUnsupportedDepth;
        // ConvertRow reads the table without testing it for null, so it relies on this check.
        if (description.lookupTable == nullptr) return generalErrInvalidParameter;
        break;
    default:
        return graphicsErrUnsupportedColorSpace;
    }
    if (description.width > kPdfMaxSide || description.height > kPdfMaxSide) return graphicsErrUnknownError;
    // Rows are padded to whole bytes: 10 one-bit grey pixels take (10 + 7) / 8 = 2 bytes, and 3
    // RGB pixels of 5 bits take (45 + 7) / 8 = 6.
    uint64_t bytes = (static_cast<uint64_t>(bpc) * components * description.width + 7) / 8;
    // A picture of width zero still needs a row size other than zero, because zero means not
    // attached.
    if (bytes == 0) bytes = 1;
    if (bytes > (uint64_t{1} << 28)) return graphicsErrMemoryError;
    // The row buffer is made when the first row is found in the source: a description that declares
    // more than the samples hold costs no memory.
    rowSize = static_cast<uint32_t>(bytes);
    nextRowOffset = 0;
    return kQelOk;
}

// Expects storedRow to hold a complete row and the output to have room for width pixels. The
// colour key is applied in a last pass, so it is compared with finished pixels and not with
// samples.
void DPDFGraphicData::ConvertRow(GraphicPixel* row, const GraphicPixel* transparent) const
{
    const PdfImageDescription& d = description;
    const uint32_t bpc = d.bitsPerComponent;
    const uint32_t width = d.width;
    const uint8_t* s = storedRow;
    auto grey = [](uint8_t v) { return GraphicPixel{kPixelOpaque, v, v, v}; };
    switch (d.colorSpace) {
    case kPdfColorSpaceGrey:
        if (bpc == 1) {
            const bool inverted = DecodeIs(d.decode, 1.0f, 0.0f);
            const bool plain = DecodeIs(d.decode, 0.0f, 1.0f);
            for (uint32_t i = 0; i < width; ++i) {
                uint32_t v = Sample(s, i, 1);
                if (d.stencilMask) {
                    if (!plain && !inverted) {
                        row[i] = grey(0);
                    } else if ((v == 0) == plain) {
                        // Under the plain decode a sample of 0 paints and 1 stays clear; under the
                        // inverted one plain is false, so 1 paints.
                        row[i] = GraphicPixel{kPixelOpaque, d.maskRed, d.maskGreen, d.maskBlue};
                    } else {
                        row[i] = GraphicPixel{kPixelTransparent, 0, 0, 0};
                        continue; // transparent already; not a colour-key candidate
                    }
                } else {
                    // Sample 1 is white unless the decode pair is exactly 1, 0, which swaps black
                    // and white.
                    row[i] = grey(((v != 0) != inverted) ? 255 : 0);
                }
            }
        } else {
            for (uint32_t i = 0; i < width; ++i) row[i] = grey(Widen(Sample(s, i, bpc), bpc));
        }
        break;
    case kPdfColorSpaceRgb:
        for (uint32_t i = 0; i < width; ++i) {
            uint64_t k = 3ull * i;
            row[i] = GraphicPixel{kPixelOpaque, Widen(Sample(s, k, bpc), bpc), Widen(Sample(s, k + 1, bpc), bpc),
                                  Widen(Sample(s, k + 2, bpc), bpc)};
        }
        break;
    case kPdfColorSpaceCmyk:
        for (uint32_t i = 0; i < width; ++i) {
            uint64_t k = 4ull * i;
            uint32_t black = Widen(Sample(s, k + 3, bpc), bpc);
            row[i] = GraphicPixel{kPixelOpaque, FromCmyk(Widen(Sample(s, k, bpc), bpc), black),
                                  FromCmyk(Widen(Sample(s, k + 1, bpc), bpc), black),
                                  FromCmyk(Widen(Sample(s, k + 2, bpc), bpc), black)};
        }
        break;
    case kPdfColorSpaceIndexed: {
        const uint8_t* table = d.lookupTable;
        if (d.baseColorSpace == kPdfColorSpaceGrey) {
            for (uint32_t i = 0; i < width; ++i) {
                uint32_t index = Sample(s, i, bpc);
                // Tested before the table is touched: with 4-bit samples and a highest index of 9,
                // the values 10 to 15 have no entry and turn white.
                if (index > d.highestIndex) {
                    row[i] = grey(255);
                } else if (bpc == 1) {
                    // One-bit pictures are forced to pure black and white, so an entry of 128
                    // shows as 255.
                    row[i] = grey(table[index] == 0 ? 0 : 255);
                } else {
                    row[i] = grey(table[index]);
                }
            }
        } else if (d.baseColorSpace == kPdfColorSpaceRgb) {
            GraphicPixel previous{kPixelOpaque, 0, 0, 0};
            for (uint32_t i = 0; i < width; ++i) {
                uint32_t index = Sample(s, i, bpc);
                if (index <= d.highestIndex) {
                    const uint8_t* e = table + 3 * index;
                    row[i] = GraphicPixel{kPixelOpaque, e[0], e[1], e[2]};
                } else {
                    // Below 8 bits an index without an entry repeats the pixel to its left, or
                    // black at the start of the row.
                    row[i] = bpc == 8 ? GraphicPixel{kPixelOpaque, 0, 0, 0} : previous;
                }
                previous = row[i];
            }
        } else if (bpc == 8) {
            // Indexes without an entry at the start of a row come out white here, where the RGB
            // branch starts from black.
            GraphicPixel previous{kPixelOpaque, 255, 255, 255};
            for (uint32_t i = 0; i < width; ++i) {
                uint32_t index = Sample(s, i, bpc);
                if (index <= d.highestIndex) {
                    const uint8_t* e = table + 4 * index;
                    row[i] = GraphicPixel{kPixelOpaque, FromCmyk(e[0], e[3]), FromCmyk(e[1], e[3]),
                                          FromCmyk(e[2], e[3])};
                }  else {
                    row[i] = previous;
                }
                previous = row[i];
            }
        }
        break;
    }
    default:
        break;
    }
    if (transparent != nullptr) {
        for (uint32_t i = 0; i < width; ++i) GraphicMarkExact(row[i], transparent);
    }
    // Every row is read whole from the samples, so the work follows the bytes present.
    GraphicWorkConverted(width);
}

QelError DPDFGraphicData::ReadNextRow(GraphicPixel** rowOut, const GraphicPixel* transparent)
{
    if (rowOut == nullptr) return generalErrInvalidParameter;
    *rowOut = nullptr;
    if (rowSize == 0) return generalErrNotInitialized;
    if (rowsDelivered >= description.height) return graphicsErrOutOfBounds;
    // Seek takes a signed 32-bit offset, so a row that starts beyond this can't be reached.
    if (nextRowOffset > 0x7FFFFFFF) return graphicsErrUnknownError;
    // A row the samples do not hold is refused before anything is read or made for it.
    uint32_t size = 0;
    QelError err = source->GetSize(&size);
    if (err != kQelOk) return err;
    if (nextRowOffset + rowSize > size) return graphicsErrUnknownError;
    if (storedRow == nullptr) {
        storedRow = new (std::nothrow) uint8_t[rowSize];
        if (storedRow == nullptr) return graphicsErrMemoryError;
    }
    err = source->Seek(static_cast<int32_t>(nextRowOffset), kStreamSeekStart);
    if (err != kQelOk) return err;
    uint32_t got = 0;
    err = source->Read(rowSize, storedRow, &got);
    if (err != kQelOk) return err;
    // After a short read the reused buffer could still hold bytes of the row before, so nothing is
    // converted.
    if (got != rowSize) return graphicsErrUnknownError;
    GraphicPixel* row = GraphicAllocRow(description.width);
    if (row == nullptr) return graphicsErrMemoryError;
    ConvertRow(row, transparent);
    // The row count and offset move only once the row is complete, so a failed call leaves the
    // decoder at the same row.
    ++rowsDelivered;
    nextRowOffset += rowSize;
    *rowOut = row;
    return kQelOk;
}

QelError DPDFGraphicData::SkipRows(uint32_t count)
{
    if (rowSize == 0) return generalErrNotInitialized;
    uint64_t reached = static_cast<uint64_t>(rowsDelivered) + count;
    // The count stops at the 32-bit maximum, since wrapping round would make finished rows
    // readable again.
    rowsDelivered = reached > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(reached);
    // Landing exactly on the height is already out of bounds: with 10 rows and 8 delivered,
    // skipping 2 reports it. The offset may stay behind, because ReadNextRow tests the row count
    // first.
    if (reached >= description.height) return graphicsErrOutOfBounds;
    nextRowOffset += static_cast<uint64_t>(count) * rowSize;
    return kQelOk;
}

// Succeeds with zeros before Attach, so success here doesn't mean that rows can be read.
QelError DPDFGraphicData::GetInfo(uint32_t* heightOut, uint32_t* widthOut, uint32_t* thirdOut)
{
    if (heightOut != nullptr) *heightOut = description.height;
    if (widthOut != nullptr) *widthOut = description.width;
    if (thirdOut != nullptr) *thirdOut = description.bitsPerComponent * components;
    return kQelOk;
}
