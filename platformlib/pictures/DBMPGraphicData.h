// The decoder of device-independent bitmaps (packed DIBs, BMP files and the
// bitmaps inside metafiles), delivering rows of 32-bit pixels.
#pragma once

#include "platformlib/pictures/IGraphicData.h"

#include <vector>

class IQelStream;
class ICanvas;

// The 40-byte bitmap information header as stored.
struct BmpInfoHeader {
    uint32_t size;
    int32_t width;
    int32_t height;
    uint16_t planes;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t sizeImage;
    int32_t xPelsPerMeter;
    int32_t yPelsPerMeter;
    uint32_t clrUsed;
    uint32_t clrImportant;
};

// Rows come out in stored order (for a standard bitmap the bottom row first),
// each row's pixels reversed: a drawing that places rows bottom-up and
// right-to-left shows the picture upright. A top-down bitmap is delivered in
// the same order, so that every bitmap is drawn the same way.
// Rows and row ends that lie past the picture's data read as zero. The work
// follows the bytes present and the columns asked for, never the declared
// size alone: no row buffer is larger than the data, rows past the data are
// never read, and skipped stored rows are not read at all.
class DBMPGraphicData final : public DGraphicData {
public:
    DBMPGraphicData() = default;

    // Takes a reference to the stream and reads the information header (after
    // the 14-byte file header when one is present).
    [[nodiscard]] QelError Attach(IQelStream* stream, bool fileHeaderPresent);
    // Reads masks and colour table and prepares the rows. A two-entry table
    // of a 1-bit bitmap takes the canvas's colours instead: 1 bits the
    // background, 0 bits the foreground (the background inverted when both
    // are the same colour).
    [[nodiscard]] QelError ReadColorTable(ICanvas* canvas);
    [[nodiscard]] QelError ReadColorTableWithColors(const GraphicPixel& foreground, const GraphicPixel& background);

    [[nodiscard]] QelError ReadNextRow(GraphicPixel** rowOut, const GraphicPixel* transparent) override;
    [[nodiscard]] QelError SkipRows(uint32_t count) override;
    // Height (rows delivered), width and the colours-used count.
    [[nodiscard]] QelError GetInfo(uint32_t* heightOut, uint32_t* widthOut, uint32_t* thirdOut) override;
    [[nodiscard]] QelError ReadNextColumns(const uint32_t* columns, uint32_t count, GraphicPixel* out,
                                           const GraphicPixel* transparent) override;
    // Stored rows: those the data reaches, at least in part. Run-length rows: all of them (rows the
    // runs never reach are empty by the format's rules).
    void GetPresentRows(uint32_t* firstOut, uint32_t* endOut) override;

    const BmpInfoHeader& Header() const { return header; }

private:
    ~DBMPGraphicData() override;

    bool RunLength() const { return header.compression == 1 || header.compression == 2; }
    // Reads the next stored or run-length row into `row` (held bytes; the rest reads as zero).
    [[nodiscard]] QelError ReadStoredRow();
    [[nodiscard]] QelError DecodeRunRow();
    [[nodiscard]] QelError NextByte(uint8_t* byteOut, bool* endOut);
    // Converts count pixels of the held row: the k-th from stored column column(k).
    template <typename Column>
    void ConvertPixels(uint32_t count, Column column, GraphicPixel* out, const GraphicPixel* transparent) const;

    IQelStream* stream = nullptr;
    BmpInfoHeader header{};
    GraphicPixel* colorTable = nullptr;
    uint32_t colorCount = 0;
    uint32_t stride = 0;
    uint32_t masks[3] = {0, 0, 0};

    uint32_t base = 0;           // stream offset of the information header
    uint32_t fileBitsOffset = 0; // from the file header, or 0
    uint32_t bitsOffset = 0;     // where the pixel rows start
    uint32_t streamSize = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t presentRows = 0; // stored rows the data reaches, at least in part
    bool topDown = false;
    bool prepared = false;
    uint32_t bitCount = 0; // as used for the stored rows (8 for run-length rows)
    uint32_t rowsDelivered = 0;

    // The current row: stored bytes, or one index per column for run-length rows. Only `held`
    // bytes are valid; the buffer is never larger than the data can fill.
    std::vector<uint8_t> row;
    uint32_t held = 0;

    // Run-length state: the picture ended, rows a delta jumped over, the column the next row starts at.
    bool runEnded = false;
    uint32_t emptyRowsPending = 0;
    uint32_t nextRowColumn = 0;
    uint8_t readBuffer[512];
    uint32_t readBufferFill = 0;
    uint32_t readBufferPos = 0;
};
