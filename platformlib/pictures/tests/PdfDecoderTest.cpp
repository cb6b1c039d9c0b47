// The PDF image-sample decoder: every colour space and depth it accepts, the
// ones it refuses, stencil masks, lookup tables and row positioning.
#include "platformlib/pictures/DPDFGraphicData.h"
#include "platformlib/pictures/tests/PictureTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Samples in memory with a description; counts its references.
class TestImageSource final : public PdfImageSource {
public:
    TestImageSource(std::string samples, PdfImageDescription d) : data(std::move(samples)), description(d) {}
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    QelError Read(uint32_t count, void* out, uint32_t* got) override {
        largestRead = std::max(largestRead, count);
        uint32_t n = position >= data.size() ? 0 : std::min<uint32_t>(count, uint32_t(data.size() - position));
        memcpy(out, data.data() + position, n);
        position += n;
        if (got) *got = n;
        return kQelOk;
    }
    QelError Write(uint32_t, const void*, uint32_t*) override { return generalErrNotImplemented; }
    QelError Seek(int32_t offset, uint32_t origin) override {
        if (origin != kStreamSeekStart || offset < 0) return generalErrInvalidParameter;
        position = uint32_t(offset);
        ++seeks;
        return kQelOk;
    }
    QelError Tell(uint32_t* out) override { *out = position; return kQelOk; }
    QelError GetSize(uint32_t* out) override { *out = uint32_t(data.size()); return kQelOk; }
    QelError SetSize(uint32_t) override { return generalErrNotImplemented; }
    QelError GetImageDescription(PdfImageDescription* out) override { *out = description; return kQelOk; }
    uint32_t ReservedSlot11() override { return 0; }
    uint32_t ReservedSlot12() override { return 0; }
    uint32_t IsBottomUp() override { return 0; }

    std::string data;
    PdfImageDescription description;
    uint32_t position = 0;
    uint32_t refs = 1;
    uint32_t seeks = 0;
    uint32_t largestRead = 0;
};

PdfImageDescription Desc(uint32_t w, uint32_t h, uint32_t bpc, uint32_t space, const float* decode = nullptr) {
    PdfImageDescription d{};
    d.width = w;
    d.height = h;
    d.bitsPerComponent = bpc;
    d.colorSpace = space;
    d.decode = decode;
    return d;
}

struct Rgbt {
    uint8_t t, r, g, b;
};

std::vector<Rgbt> FirstRow(TestImageSource& src, QelError* err, const GraphicPixel* key = nullptr) {
    auto* pdf = new DPDFGraphicData();
    std::vector<Rgbt> out;
    *err = pdf->Attach(&src);
    if (*err == kQelOk) {
        GraphicPixel* row = nullptr;
        *err = pdf->ReadNextRow(&row, key);
        if (*err == kQelOk)
            for (uint32_t i = 0; i < src.description.width; ++i)
                out.push_back({row[i].transparency, row[i].red, row[i].green, row[i].blue});
        GraphicFreeRow(row);
    }
    pdf->Release();
    return out;
}

const float kPlain[] = {0.0f, 1.0f};
const float kInverted[] = {1.0f, 0.0f};
const float kOther[] = {0.0f, 0.5f};
const uint8_t kRgbTable[] = {10, 20, 30, 40, 50, 60};
const uint8_t kGreyTable[] = {0, 77};
const uint8_t kCmykTable[] = {0, 0, 0, 0, 255, 0, 0, 0};

TEST(PdfDecoder, ConvertsEveryAcceptedFormat) {
    auto indexed = [](uint32_t w, uint32_t bpc, uint32_t base, uint32_t highest, const uint8_t* table) {
        PdfImageDescription d = Desc(w, 1, bpc, kPdfColorSpaceIndexed);
        d.baseColorSpace = base;
        d.highestIndex = highest;
        d.lookupTable = table;
        return d;
    };
    PdfImageDescription stencil = Desc(4, 1, 1, kPdfColorSpaceGrey, kPlain);
    stencil.stencilMask = 1;
    stencil.maskRed = 9;
    stencil.maskGreen = 8;
    stencil.maskBlue = 7;
    PdfImageDescription stencilInv = stencil;
    stencilInv.decode = kInverted;
    PdfImageDescription stencilOther = stencil;
    stencilOther.decode = kOther;
    struct Case {
        const char* what;
        PdfImageDescription d;
        std::string samples;
        std::vector<Rgbt> want;
    } cases[] = {
        {"grey 8", Desc(2, 1, 8, kPdfColorSpaceGrey), "\x10\xF0", {{0, 16, 16, 16}, {0, 240, 240, 240}}},
        {"grey 4: the largest sample is white", Desc(2, 1, 4, kPdfColorSpaceGrey), "\xF1", {{0, 255, 255, 255}, {0, 17, 17, 17}}},
        {"grey 1", Desc(3, 1, 1, kPdfColorSpaceGrey), "\xA0", {{0, 255, 255, 255}, {0, 0, 0, 0}, {0, 255, 255, 255}}},
        {"grey 1 decode [1 0]: 0 bits white", Desc(2, 1, 1, kPdfColorSpaceGrey, kInverted), "\x80", {{0, 0, 0, 0}, {0, 255, 255, 255}}},
        {"stencil [0 1] paints its 0 samples", stencil, "\x50", {{0, 9, 8, 7}, {255, 0, 0, 0}, {0, 9, 8, 7}, {255, 0, 0, 0}}},
        {"stencil [1 0] paints its 1 samples", stencilInv, "\x50", {{255, 0, 0, 0}, {0, 9, 8, 7}, {255, 0, 0, 0}, {0, 9, 8, 7}}},
        {"stencil with another decode: opaque black", stencilOther, "\x50", {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        {"rgb 8", Desc(2, 1, 8, kPdfColorSpaceRgb), std::string("\x01\x02\x03\xFF\x80\x00", 6), {{0, 1, 2, 3}, {0, 255, 128, 0}}},
        {"rgb 4", Desc(2, 1, 4, kPdfColorSpaceRgb), "\x1F\x20\xA5", {{0, 17, 255, 34}, {0, 0, 170, 85}}},
        {"rgb 6: samples across byte boundaries", Desc(1, 1, 6, kPdfColorSpaceRgb), "\xFC\x08\x40", {{0, 255, 0, 134}}},
        {"rgb 16 takes the high bytes", Desc(1, 1, 16, kPdfColorSpaceRgb), std::string("\xFF\xFF\x80\x00\x00\x10", 6), {{0, 255, 128, 0}}},
        {"cmyk 8", Desc(2, 1, 8, kPdfColorSpaceCmyk), std::string("\x10\x20\x30\x40\xFF\x00\x00\x10", 8), {{0, 175, 159, 143}, {0, 0, 239, 239}}},
        {"indexed rgb, index beyond the table black at 8 bits", indexed(3, 8, kPdfColorSpaceRgb, 1, kRgbTable), std::string("\x01\x00\x07", 3), {{0, 40, 50, 60}, {0, 10, 20, 30}, {0, 0, 0, 0}}},
        {"indexed rgb 2 bits, beyond repeats the pixel before", indexed(4, 2, kPdfColorSpaceRgb, 1, kRgbTable), "\xCD", {{0, 0, 0, 0}, {0, 10, 20, 30}, {0, 10, 20, 30}, {0, 40, 50, 60}}},
        {"indexed grey 1 bit", indexed(3, 1, kPdfColorSpaceGrey, 0, kGreyTable), "\x40", {{0, 0, 0, 0}, {0, 255, 255, 255}, {0, 0, 0, 0}}},
        {"indexed grey 8 bits", indexed(2, 8, kPdfColorSpaceGrey, 1, kGreyTable), "\x01\x09", {{0, 77, 77, 77}, {0, 255, 255, 255}}},
        {"indexed cmyk, beyond repeats (white at the start)", indexed(3, 8, kPdfColorSpaceCmyk, 1, kCmykTable), "\x05\x01\x05", {{0, 255, 255, 255}, {0, 0, 255, 255}, {0, 0, 255, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestImageSource src(c.samples, c.d);
        QelError err = 0;
        std::vector<Rgbt> row = FirstRow(src, &err);
        ASSERT_EQ(err, kQelOk);
        ASSERT_EQ(row.size(), c.want.size());
        for (size_t i = 0; i < row.size(); ++i) {
            EXPECT_EQ(row[i].t, c.want[i].t) << i;
            EXPECT_EQ(row[i].r, c.want[i].r) << i;
            EXPECT_EQ(row[i].g, c.want[i].g) << i;
            EXPECT_EQ(row[i].b, c.want[i].b) << i;
        }
        EXPECT_EQ(src.refs, 1u); // the decoder's reference is given back
    }
}

TEST(PdfDecoder, RefusesWhatItCannotConvert) {
    PdfImageDescription indexedGrey2 = Desc(1, 1, 2, kPdfColorSpaceIndexed);
    indexedGrey2.baseColorSpace = kPdfColorSpaceGrey;
    indexedGrey2.lookupTable = kGreyTable;
    PdfImageDescription indexedLab = Desc(1, 1, 8, kPdfColorSpaceIndexed);
    indexedLab.baseColorSpace = 5;
    indexedLab.lookupTable = kGreyTable;
    PdfImageDescription noTable = Desc(1, 1, 8, kPdfColorSpaceIndexed);
    noTable.baseColorSpace = kPdfColorSpaceRgb;
    struct Case {
        const char* what;
        PdfImageDescription d;
        QelError want;
    } cases[] = {
        {"grey 2", Desc(1, 1, 2, kPdfColorSpaceGrey), graphicsErrUnsupportedDepth},
        {"rgb 2", Desc(1, 1, 2, kPdfColorSpaceRgb), graphicsErrUnsupportedDepth},
        {"cmyk 4", Desc(1, 1, 4, kPdfColorSpaceCmyk), graphicsErrUnsupportedDepth},
        {"indexed 16", Desc(1, 1, 16, kPdfColorSpaceIndexed), graphicsErrUnsupportedDepth},
        {"indexed grey 2", indexedGrey2, graphicsErrUnsupportedDepth},
        {"indexed over another base", indexedLab, graphicsErrUnsupportedColorSpace},
        {"indexed without a table", noTable, generalErrInvalidParameter},
        {"colour space 9", Desc(1, 1, 8, 9), graphicsErrUnsupportedColorSpace},
        {"huge width", Desc(0x80000000u, 1, 8, kPdfColorSpaceRgb), graphicsErrUnknownError},
        {"short row", Desc(4, 1, 8, kPdfColorSpaceRgb), graphicsErrUnknownError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestImageSource src("abc", c.d);
        QelError err = 0;
        FirstRow(src, &err);
        EXPECT_EQ(err, c.want);
        EXPECT_EQ(src.refs, 1u);
    }
    auto* pdf = new DPDFGraphicData();
    EXPECT_EQ(pdf->Attach(nullptr), generalErrInvalidParameter);
    pdf->Release();
}

TEST(PdfDecoder, RowsArePositionedAndCounted) {
    // Three grey rows of two samples; the source may be moved between rows.
    TestImageSource src(std::string("\x01\x02\x03\x04\x05\x06", 6), Desc(2, 3, 8, kPdfColorSpaceGrey));
    auto* pdf = new DPDFGraphicData();
    ASSERT_EQ(pdf->Attach(&src), kQelOk);
    uint32_t h = 0, w = 0, bpp = 0;
    ASSERT_EQ(pdf->GetInfo(&h, &w, &bpp), kQelOk);
    EXPECT_EQ(h, 3u);
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(bpp, 8u);
    ASSERT_EQ(pdf->SkipRows(1), kQelOk);
    src.position = 0; // another reader moved the source
    GraphicPixel key{0, 4, 4, 4};
    GraphicPixel* row = nullptr;
    ASSERT_EQ(pdf->ReadNextRow(&row, &key), kQelOk);
    EXPECT_EQ(row[0].red, 3);
    EXPECT_EQ(row[0].transparency, 0);
    EXPECT_EQ(row[1].transparency, 255); // exact match of the transparent colour
    GraphicFreeRow(row);
    // Skipping up to the height answers out of bounds without reading; so does a row after the last.
    EXPECT_EQ(pdf->SkipRows(1), graphicsErrOutOfBounds);
    EXPECT_EQ(pdf->ReadNextRow(&row, nullptr), graphicsErrOutOfBounds);
    EXPECT_EQ(row, nullptr);
    pdf->Release();
    EXPECT_EQ(src.refs, 1u);
}

TEST(PdfDecoder, RowsTheSamplesDoNotHoldAreRefusedUnread) {
    // Descriptions that declare more than the samples hold: the rows present read as they are, the
    // first row missing is refused, and nothing larger than the samples is ever asked of the source
    // (a row of a declared width 2^24 would be a read, and a buffer, of 96 MB).
    struct Case {
        const char* what;
        std::string samples;
        PdfImageDescription description;
        uint32_t rowsPresent;
    } cases[] = {
        {"2^24 x 1 at 16-bit RGB, 10 bytes", std::string(10, '\x40'), Desc(1u << 24, 1, 16, kPdfColorSpaceRgb), 0},
        {"2^24 x 2^24 grey, 3 bytes", "\x01\x02\x03", Desc(1u << 24, 1u << 24, 8, kPdfColorSpaceGrey), 0},
        {"3 x 30000 grey, 2 rows and a half", "\x01\x02\x03\x04\x05\x06\x07", Desc(3, 30000, 8, kPdfColorSpaceGrey), 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TestImageSource src(k.samples, k.description);
        auto* pdf = new DPDFGraphicData();
        ASSERT_EQ(pdf->Attach(&src), kQelOk);
        GraphicPixel* row = nullptr;
        for (uint32_t y = 0; y < k.rowsPresent; ++y) {
            ASSERT_EQ(pdf->ReadNextRow(&row, nullptr), kQelOk);
            EXPECT_EQ(row[0].red, uint8_t(k.samples[3 * y]));
            GraphicFreeRow(row);
        }
        EXPECT_EQ(pdf->ReadNextRow(&row, nullptr), graphicsErrUnknownError);
        EXPECT_EQ(row, nullptr);
        EXPECT_LE(src.largestRead, k.samples.size());
        pdf->Release();
        EXPECT_EQ(src.refs, 1u);
    }
}

} // namespace
