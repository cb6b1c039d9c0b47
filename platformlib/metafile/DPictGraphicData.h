// The decoder of the pixel maps inside QuickDraw pictures (the bitmap opcodes
// of the PICT player): indexed, 16-bit and 32-bit rows, PackBits unpacking.
#pragma once

#include "platformlib/metafile/PictReader.h"
#include "platformlib/pictures/IGraphicData.h"

#include <vector>

// Rows come out top row first, left to right. The reader is the player's and
// must outlive the decoder; the stream stands at the next row between calls.
class DPictGraphicData final : public DGraphicData {
public:
    DPictGraphicData() = default;

    // Reads one bitmap opcode's header: pixel map, colour table, source and
    // destination rectangles, transfer mode, mask region. A pixel map whose
    // rows this decoder cannot read but whose data can be passed over answers
    // graphicsErrUnsupportedDepth after the whole header has been read: the
    // caller then calls SkipPixelData.
    [[nodiscard]] QelError ReadPixMapHeader(uint8_t baseAddressPresent, uint8_t colorTablePresent,
                                            uint8_t transferModePresent, uint8_t maskRegionPresent,
                                            PictReader* reader);

    [[nodiscard]] QelError ReadNextRow(GraphicPixel** rowOut, const GraphicPixel* transparent) override;
    [[nodiscard]] QelError ReadNextColumns(const uint32_t* columns, uint32_t count, GraphicPixel* out,
                                           const GraphicPixel* transparent) override;
    [[nodiscard]] QelError SkipRows(uint32_t count) override;
    // Bounds height, bounds width and pixel size.
    [[nodiscard]] QelError GetInfo(uint32_t* heightOut, uint32_t* widthOut, uint32_t* thirdOut) override;

    // Passes over the rows not delivered yet, so that the stream stands after the pixel data.
    [[nodiscard]] QelError SkipRemainingRows();
    // Passes over all rows (after a refused header).
    [[nodiscard]] QelError SkipPixelData();

    const CanvasRect& Source() const { return source; }
    const CanvasRect& Destination() const { return destination; }
    const PictPixMap& PixMap() const { return pixMap; }
    uint16_t TransferMode() const { return transferMode; }

private:
    ~DPictGraphicData() override;

    bool Indexed() const;
    bool StoredUnpacked() const;
    uint32_t RowBytes() const { return pixMap.rowBytes & 0x3FFFu; }
    [[nodiscard]] QelError ReadPackedLength(uint32_t* length);
    // Reads one stored row into unpacked (unpacking PackBits rows); a row the stream does not hold
    // is an error before anything is allocated for it.
    [[nodiscard]] QelError ReadStoredRow();
    [[nodiscard]] QelError SkipOneRow();
    [[nodiscard]] QelError GrowTo(std::vector<uint8_t>& buffer, uint32_t size);
    // Converts count pixels of the unpacked row: the k-th from column column(k).
    template <typename Column>
    void ConvertPixels(uint32_t count, Column column, GraphicPixel* out, const GraphicPixel* transparent) const;

    PictReader* reader = nullptr;
    PictPixMap pixMap{};
    PictColorTable table{};
    CanvasRect source{};
    CanvasRect destination{};
    uint16_t transferMode = 0;
    uint32_t rowsDelivered = 0;
    bool prepared = false;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rowSize = 0; // bytes of an unpacked row
    // The buffers grow with what rows hold, never to the declared width alone; only `held` bytes of
    // the unpacked row are valid, the rest reads as zero.
    std::vector<uint8_t> packed;
    std::vector<uint8_t> unpacked;
    uint32_t held = 0;
};

// Unpacks PackBits codes of itemSize-byte items from input into output; runs
// are cut at the end of either buffer. Answers the bytes written.
uint32_t PictUnpackBits(const uint8_t* input, uint32_t inputLength, uint32_t itemSize, uint8_t* output,
                        uint32_t outputLength);
