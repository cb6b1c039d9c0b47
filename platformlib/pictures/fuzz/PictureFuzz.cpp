// libFuzzer target for the raster decoders. The first byte picks the decoder:
// a BMP file, a packed DIB, or PDF samples whose description comes from the
// next 24 bytes; the rest is the picture. Rows are read (and skipped) until
// the picture ends, a bounded amount of work per input.
#include "platformlib/pictures/DBMPGraphicData.h"
#include "platformlib/pictures/DPDFGraphicData.h"
#include "platformlib/pictures/GraphicSniff.h"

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

void Drain(IGraphicData* decoder) {
    uint32_t height = 0, width = 0;
    if (decoder->GetInfo(&height, &width, nullptr) != kQelOk) return;
    uint64_t budget = 1u << 21;
    GraphicPixel key{0, 0, 0, 0};
    for (uint32_t y = 0; y < height && budget > width; ++y) {
        if (y % 3 == 2) {
            if (decoder->SkipRows(1) != kQelOk) return;
            continue;
        }
        GraphicPixel* row = nullptr;
        if (decoder->ReadNextRow(&row, (y & 1) ? &key : nullptr) != kQelOk) return;
        for (uint32_t x = 0; x < width; ++x) key.red ^= row[x].red; // touch every pixel
        GraphicFreeRow(row);
        budget -= width + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint8_t mode = data[0] % 3;
    ++data;
    --size;
    if (mode < 2) {
        Bytes stream(data, size, PdfImageDescription{});
        (void)GraphicSniffType(&stream);
        auto* bmp = new DBMPGraphicData();
        if (bmp->Attach(&stream, mode == 0) == kQelOk &&
            bmp->ReadColorTableWithColors(GraphicPixel{0, 1, 2, 3}, GraphicPixel{0, 1, 2, 3}) == kQelOk)
            Drain(bmp);
        bmp->Release();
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
    Bytes stream(data + 24, size - 24, d);
    auto* pdf = new DPDFGraphicData();
    if (pdf->Attach(&stream) == kQelOk) Drain(pdf);
    pdf->Release();
    return 0;
}
