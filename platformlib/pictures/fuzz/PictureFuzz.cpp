// libFuzzer target for the raster decoders. The first byte picks the decoder:
// a BMP file, a packed DIB, or PDF samples whose description comes from the
// next 24 bytes; the rest is the picture. Two decoders read the same picture,
// one whole rows and one a few columns of each row, and must agree; the work
// per input is bounded whatever size the picture declares.
#include "platformlib/pictures/DBMPGraphicData.h"
#include "platformlib/pictures/DPDFGraphicData.h"
#include "platformlib/pictures/GraphicSniff.h"

#include <cstdlib>
#include <cstring>
#include <string>

void IQelStream::DeletingDestructor(uint32_t) {}

namespace {

class Bytes final : public PdfImageSource {
public:
    Bytes(const uint8_t* d, size_t n, PdfImageDescription desc) : data(d), size(uint32_t(n)), description(desc) {}
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    QelError Read(uint32_t count, void* out, uint32_t* got) override {
        uint32_t n = position >= size ? 0 : (count < size - position ? count : size - position);
        memcpy(out, data + position, n);
        position += n;
        if (got) *got = n;
        return kQelOk;
    }
    QelError Write(uint32_t, const void*, uint32_t*) override { return generalErrNotImplemented; }
    QelError Seek(int32_t offset, uint32_t origin) override {
        int64_t base = origin == kStreamSeekStart ? 0 : origin == kStreamSeekCurrent ? position : size;
        int64_t target = origin == kStreamSeekEnd ? base - offset : base + offset;
        if (target < 0 || target > size) return generalErrInvalidParameter;
        position = uint32_t(target);
        return kQelOk;
    }
    QelError Tell(uint32_t* out) override { *out = position; return kQelOk; }
    QelError GetSize(uint32_t* out) override { *out = size; return kQelOk; }
    QelError SetSize(uint32_t) override { return generalErrNotImplemented; }
    QelError GetImageDescription(PdfImageDescription* out) override { *out = description; return kQelOk; }
    uint32_t ReservedSlot11() override { return 0; }
    uint32_t ReservedSlot12() override { return 0; }
    uint32_t IsBottomUp() override { return 0; }

private:
    const uint8_t* data;
    uint32_t size;
    uint32_t position = 0;
    uint32_t refs = 1;
    PdfImageDescription description;
};

// Reads the picture twice, whole rows from one decoder and a few columns from the other, and stops
// the program where they differ. Whole rows are read only while they are narrow and the columns
// only for a bounded number of rows, so the work stays small whatever size the picture declares.
void Compare(IGraphicData* whole, IGraphicData* picked) {
    uint32_t height = 0, width = 0;
    if (whole->GetInfo(&height, &width, nullptr) != kQelOk || width == 0) return;
    uint32_t columns[16];
    uint32_t count = 0;
    for (uint32_t i = 0; i < 16 && i < width; ++i) columns[count++] = uint32_t(uint64_t(width - 1) * i / 15);
    const bool rows = width <= 4096;
    uint32_t first = 0, end = 0;
    picked->GetPresentRows(&first, &end);
    if (first > end || end > height) abort();
    uint64_t budget = 1u << 18;
    GraphicPixel key{0, 0, 0, 0};
    for (uint32_t y = 0; y < height && budget > count + (rows ? width : 0); ++y) {
        if (y % 3 == 2) {
            const QelError a = whole->SkipRows(1), b = picked->SkipRows(1);
            if (a != b) abort();
            if (a != kQelOk) return;
            continue;
        }
        const GraphicPixel* transparent = (y & 1) ? &key : nullptr;
        GraphicPixel got[16];
        const QelError b = picked->ReadNextColumns(columns, count, got, transparent);
        if (!rows) {
            if (whole->SkipRows(1) != kQelOk || b != kQelOk) return;
            budget -= count + 1;
            continue;
        }
        GraphicPixel* row = nullptr;
        const QelError a = whole->ReadNextRow(&row, transparent);
        if (a != b) abort();
        if (a != kQelOk) return;
        for (uint32_t k = 0; k < count; ++k)
            if (memcmp(&row[columns[k]], &got[k], sizeof got[k]) != 0) abort();
        for (uint32_t x = 0; x < width; ++x) key.red ^= row[x].red; // touch every pixel
        GraphicFreeRow(row);
        budget -= width + count + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint8_t mode = data[0] % 3;
    ++data;
    --size;
    if (mode < 2) {
        // Each decoder has a stream of its own: run-length rows are read in sequence.
        Bytes wholeStream(data, size, PdfImageDescription{}), pickedStream(data, size, PdfImageDescription{});
        (void)GraphicSniffType(&wholeStream);
        auto* whole = new DBMPGraphicData();
        auto* picked = new DBMPGraphicData();
        const GraphicPixel fore{0, 1, 2, 3}, back{0, 1, 2, 3};
        if (whole->Attach(&wholeStream, mode == 0) == kQelOk && whole->ReadColorTableWithColors(fore, back) == kQelOk &&
            picked->Attach(&pickedStream, mode == 0) == kQelOk &&
            picked->ReadColorTableWithColors(fore, back) == kQelOk)
            Compare(whole, picked);
        whole->Release();
        picked->Release();
        return 0;
    }
    if (size < 24) return 0;
    static const float kDecode[] = {1.0f, 0.0f};
    static uint8_t table[256 * 4];
    memset(table, 0x5A, sizeof table);
    PdfImageDescription d{};
    d.width = data[0] | (data[1] << 8);
    d.height = data[2] | (data[3] << 8);
    d.bitsPerComponent = data[4] % 20;
    d.colorSpace = data[5] % 6;
    d.baseColorSpace = data[6] % 5;
    d.highestIndex = data[7];
    d.lookupTable = table;
    d.decode = (data[8] & 1) ? kDecode : nullptr;
    d.stencilMask = data[9] & 1;
    Bytes wholeSource(data + 24, size - 24, d), pickedSource(data + 24, size - 24, d);
    auto* whole = new DPDFGraphicData();
    auto* picked = new DPDFGraphicData();
    if (whole->Attach(&wholeSource) == kQelOk && picked->Attach(&pickedSource) == kQelOk) Compare(whole, picked);
    whole->Release();
    picked->Release();
    return 0;
}
