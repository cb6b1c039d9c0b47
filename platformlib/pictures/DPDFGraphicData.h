// The decoder of raw PDF image samples (picture kind 8): grey, RGB, CMYK and
// indexed samples of 1 to 8 bits, stencil masks, delivered as 32-bit pixels.
#pragma once

#include "foundation/io/IQelStream.h"
#include "platformlib/pictures/IGraphicData.h"

constexpr uint32_t kPdfColorSpaceGrey = 1;
constexpr uint32_t kPdfColorSpaceRgb = 2;
constexpr uint32_t kPdfColorSpaceCmyk = 3;
constexpr uint32_t kPdfColorSpaceIndexed = 4;

struct PdfImageDescription {
    uint32_t width;
    uint32_t height;
    uint32_t bitsPerComponent;
    const float* decode;        // two values, or null for [0, 1]
    uint32_t colorSpace;
    uint32_t baseColorSpace;    // of an indexed image: 1, 2 or 3
    uint32_t highestIndex;
    const uint8_t* lookupTable; // (highestIndex + 1) entries of 1, 3 or 4 bytes by the base
    uint8_t stencilMask;
    uint8_t unused;
    uint8_t maskRed;
    uint8_t maskGreen;
    uint8_t maskBlue;
};

// The samples of one image of a PDF page, as a stream with two more operations.
class PdfImageSource : public IQelStream {
public:
    [[nodiscard]] virtual QelError GetImageDescription(PdfImageDescription* descriptionOut) = 0;
    virtual uint32_t ReservedSlot11() = 0;
    virtual uint32_t ReservedSlot12() = 0;
    // Whether the rows run bottom-up (a plain value, not an error code).
    virtual uint32_t IsBottomUp() = 0;

protected:
    ~PdfImageSource() = default;
};

class DPDFGraphicData final : public DGraphicData {
public:
    DPDFGraphicData() = default;

    // Rewinds the source, keeps a reference, reads and checks the description.
    [[nodiscard]] QelError Attach(PdfImageSource* source);

    [[nodiscard]] QelError ReadNextRow(GraphicPixel** rowOut, const GraphicPixel* transparent) override;
    [[nodiscard]] QelError SkipRows(uint32_t count) override;
    // Height, width and bits per pixel.
    [[nodiscard]] QelError GetInfo(uint32_t* heightOut, uint32_t* widthOut, uint32_t* thirdOut) override;

private:
    ~DPDFGraphicData() override;
    void ConvertRow(GraphicPixel* row, const GraphicPixel* transparent) const;

    PdfImageSource* source = nullptr;
    PdfImageDescription description{};
    uint32_t components = 0;
    uint32_t rowSize = 0;
    uint8_t* storedRow = nullptr;
    uint32_t rowsDelivered = 0;
    uint64_t nextRowOffset = 0;
};
