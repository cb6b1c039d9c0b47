// The PICT pixel-map decoder: PackBits runs cut at the buffers' ends, indexed,
// 16-bit and 32-bit rows, old one-bit bitmaps, refused pixel maps passed
// over, and the stream left after the pixel data whatever was read.
#include "platformlib/metafile/DPictGraphicData.h"
#include "platformlib/metafile/tests/PictWriter.h"
#include "platformlib/pictures/GraphicWork.h"
#include "platformlib/pictures/tests/PictureTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A reader over the bytes of one bitmap opcode's data, followed by a marker word.
class PixMapSource {
public:
    explicit PixMapSource(const std::string& bytes) : owned(bytes + std::string("\xAB\xCD", 2)) {
        reader.stream = owned.get();
        uint32_t size = 0;
        (void)owned.get()->GetSize(&size);
        reader.end = size;
    }
    // The decoder stands after the pixel data when the next word is the marker.
    bool AtMarker() {
        uint16_t word = 0;
        return PictReadWord(&reader, &word) == kQelOk && word == 0xABCD;
    }
    PictReader reader;

private:
    OwnedPointerStream owned;
};

std::string Header(const PictBytes& pixMap, const std::string& table, int height, int width) {
    PictBytes b;
    b.Raw(pixMap.data).Raw(table).Rect(0, 0, height, width).Rect(0, 0, height, width).U16(0);
    return b.data;
}

struct Decoded {
    QelError err;
    std::vector<std::vector<GraphicPixel>> rows;
};

Decoded DecodeRows(PixMapSource& source, bool colorTable, bool baseAddress = false) {
    auto* d = new DPictGraphicData();
    Decoded out{d->ReadPixMapHeader(baseAddress, colorTable, 1, 0, &source.reader), {}};
    if (out.err == kQelOk) out.err = DecodeAll(d, out.rows);
    d->Release();
    return out;
}

std::string Hex(const std::vector<GraphicPixel>& row) {
    std::string s;
    char b[8];
    for (const GraphicPixel& p : row) {
        snprintf(b, sizeof b, "%02X%02X%02X", p.red, p.green, p.blue);
        s += (s.empty() ? "" : " ") + std::string(b);
    }
    return s;
}

} // namespace

TEST(PictDecoder, PackBitsRunsStayInsideBothBuffers) {
    struct Case {
        const char* name;
        std::vector<uint8_t> in;
        uint32_t item, capacity;
        std::vector<uint8_t> want;
    } cases[] = {
        {"literal and repeat", {0x01, 1, 2, 0xFE, 7}, 1, 8, {1, 2, 7, 7, 7}},
        {"repeat cut at the output's end", {0x81, 9}, 1, 4, {9, 9, 9, 9}},
        {"literal cut at the output's end", {0x05, 1, 2, 3, 4, 5, 6}, 1, 3, {1, 2, 3}},
        {"literal cut at the input's end", {0x05, 1, 2}, 1, 8, {1, 2}},
        {"repeat without its value", {0x01, 1, 2, 0xFE}, 1, 8, {1, 2}},
        {"16-bit items", {0xFF, 0x12, 0x34, 0x00, 0xAB, 0xCD}, 2, 8, {0x12, 0x34, 0x12, 0x34, 0xAB, 0xCD}},
        {"16-bit repeat cut mid-item", {0xFE, 0x12, 0x34}, 2, 5, {0x12, 0x34, 0x12, 0x34, 0x12}},
        {"0x80 repeats 129 times", {0x80, 5}, 1, 200, std::vector<uint8_t>(129, 5)},
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> out(k.capacity + 4, 0xEE); // guard bytes after the capacity
        const uint32_t n = PictUnpackBits(k.in.data(), uint32_t(k.in.size()), k.item, out.data(), k.capacity);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + n), k.want) << k.name;
        for (uint32_t i = k.capacity; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << k.name;
    }
}

TEST(PictDecoder, IndexedRowsUseTheTablePositionsHighBytes) {
    // 4-bit, 3 pixels, rowBytes 2 (below 8: stored unpacked): byte 0x12 gives entries 1 and 2, then 0xF
    // lies beyond the table.
    PictBytes table;
    table.U32(0).U16(0).U16(2);
    table.U16(7).U16(0x1000).U16(0x20FF).U16(0x3000); // value fields are not used for the lookup
    table.U16(7).U16(0xFF00).U16(0).U16(0);
    table.U16(7).U16(0).U16(0x80FF).U16(0);
    PixMapSource s(Header(PixMapBytes(2, 2, 3, 0, 4, 1), table.data, 2, 3) + std::string("\x12\xF0\x00\x10", 4));
    Decoded d = DecodeRows(s, true);
    ASSERT_EQ(d.err, kQelOk);
    ASSERT_EQ(d.rows.size(), 2u);
    EXPECT_EQ(Hex(d.rows[0]), "FF0000 008000 000000");
    EXPECT_EQ(Hex(d.rows[1]), "102030 102030 FF0000");
    EXPECT_TRUE(s.AtMarker());
}

TEST(PictDecoder, DirectRowsIn16And32Bits) {
    // 16-bit 5-5-5, widened by repeating the top bits: a repeat of 3 items, then one literal.
    PictBytes row;
    row.U8(6).Bytes({0xFD, 0x7C, 0x00, 0x00, 0x42, 0x10}); // 4 x red (0x7C00), then one grey item
    PixMapSource s16(Header(PixMapBytes(10, 1, 5, 3, 16, 3), "", 1, 5) + row.data);
    Decoded d16 = DecodeRows(s16, false);
    ASSERT_EQ(d16.err, kQelOk);
    EXPECT_EQ(Hex(d16.rows[0]), "FF0000 FF0000 FF0000 FF0000 848484");
    EXPECT_TRUE(s16.AtMarker());

    // 32-bit planes: red, green, blue; with four components the alpha plane comes first.
    PictBytes rgb, argb;
    rgb.U8(7).Bytes({0x05, 1, 2, 0x10, 0x20, 0x30, 0x40});
    argb.U8(9).Bytes({0x07, 0x80, 0x80, 1, 2, 0x10, 0x20, 0x30, 0x40});
    PixMapSource s3(Header(PixMapBytes(8, 1, 2, 4, 32, 3, true), "", 1, 2) + rgb.data);
    PixMapSource s4(Header(PixMapBytes(8, 1, 2, 4, 32, 4, true), "", 1, 2) + argb.data);
    Decoded d3 = DecodeRows(s3, false, true), d4 = DecodeRows(s4, false, true);
    ASSERT_EQ(d3.err, kQelOk);
    ASSERT_EQ(d4.err, kQelOk);
    EXPECT_EQ(Hex(d3.rows[0]), "011030 022040");
    EXPECT_EQ(Hex(d4.rows[0]), "011030 022040");
    EXPECT_TRUE(s3.AtMarker());
    EXPECT_TRUE(s4.AtMarker());
}

TEST(PictDecoder, OldBitmapsAreOneBitWithoutATable) {
    // rowBytes without the pixel-map flag: no pixel-map fields and no colour table follow.
    PictBytes b;
    b.U16(2).Rect(0, 0, 1, 10).Rect(0, 0, 1, 10).Rect(0, 0, 1, 10).U16(0).Bytes({0x80, 0x40});
    PixMapSource s(b.data);
    Decoded d = DecodeRows(s, true);
    ASSERT_EQ(d.err, kQelOk);
    EXPECT_EQ(Hex(d.rows[0]), "000000 FFFFFF FFFFFF FFFFFF FFFFFF FFFFFF FFFFFF FFFFFF FFFFFF 000000");
    EXPECT_TRUE(s.AtMarker());
}

TEST(PictDecoder, RefusedPixelMapsArePassedOver) {
    struct Case {
        const char* name;
        std::string bytes;
        bool table;
        QelError want;
    } cases[] = {
        // Pack type 2: rows of rowBytes * 3 / 4 bytes.
        {"pack type 2", Header(PixMapBytes(8, 2, 2, 2, 32, 3), "", 2, 2) + std::string(12, 'x'), false,
         graphicsErrUnsupportedDepth},
        // An indexed map without a table: packed rows skipped by their lengths.
        {"indexed without a table", Header(PixMapBytes(8, 2, 8, 0, 8, 1), "", 2, 8) + std::string("\x01\x00\x02\xFD\x01", 5), false,
         graphicsErrUnsupportedDepth},
        // Unpacked indexed rows (rowBytes below 8) are skipped by rowBytes, as they are read.
        {"indexed pack type 3", Header(PixMapBytes(2, 3, 4, 3, 8, 1), ColorTableBytes({0}).data, 3, 4) + "abcdef",
         true, graphicsErrUnsupportedDepth},
        {"16-bit pack type 1", Header(PixMapBytes(4, 1, 2, 1, 16, 3), "", 1, 2) + "abcd", false,
         graphicsErrUnsupportedDepth},
    };
    for (const Case& k : cases) {
        PixMapSource s(k.bytes);
        auto* d = new DPictGraphicData();
        EXPECT_EQ(d->ReadPixMapHeader(0, k.table, 1, 0, &s.reader), k.want) << k.name;
        EXPECT_EQ(d->SkipPixelData(), kQelOk) << k.name;
        EXPECT_TRUE(s.AtMarker()) << k.name;
        d->Release();
    }
    // Pixel sizes that no rule covers cannot be passed over.
    PixMapSource bad(Header(PixMapBytes(8, 1, 2, 4, 24, 3), "", 1, 2));
    auto* d = new DPictGraphicData();
    EXPECT_EQ(d->ReadPixMapHeader(0, 0, 1, 0, &bad.reader), graphicsErrUnknownError);
    d->Release();
}

TEST(PictDecoder, SkippingLeavesTheStreamAfterThePixelData) {
    // Three packed 8-bit rows; one is read, one skipped, the rest skipped at once; rows past the
    // height are refused and never read into what follows.
    PictBytes rows;
    for (int i = 0; i < 3; ++i) rows.U8(2).Bytes({0xF9, i});
    PixMapSource s(Header(PixMapBytes(8, 3, 8, 0, 8, 1), ColorTableBytes({0x0000FF, 0x00FF00, 0xFF0000}).data, 3, 8) +
                   rows.data);
    auto* d = new DPictGraphicData();
    ASSERT_EQ(d->ReadPixMapHeader(0, 1, 1, 0, &s.reader), kQelOk);
    uint32_t h = 0, w = 0, depth = 0;
    ASSERT_EQ(d->GetInfo(&h, &w, &depth), kQelOk);
    EXPECT_EQ(h, 3u);
    EXPECT_EQ(w, 8u);
    EXPECT_EQ(depth, 8u);
    GraphicPixel* row = nullptr;
    ASSERT_EQ(d->ReadNextRow(&row, nullptr), kQelOk);
    EXPECT_EQ(row[7].blue, 255);
    GraphicFreeRow(row);
    ASSERT_EQ(d->SkipRows(1), kQelOk);
    const GraphicPixel red{0, 255, 0, 0};
    ASSERT_EQ(d->ReadNextRow(&row, &red), kQelOk);
    EXPECT_EQ(row[0].transparency, kPixelTransparent); // the exact transparent colour is marked
    GraphicFreeRow(row);
    EXPECT_EQ(d->ReadNextRow(&row, nullptr), graphicsErrOutOfBounds);
    EXPECT_EQ(d->SkipRows(5), kQelOk);
    EXPECT_EQ(d->SkipRemainingRows(), kQelOk);
    EXPECT_TRUE(s.AtMarker());
    d->Release();
}

TEST(PictDecoder, ColumnsReadTheSamePixelsAsWholeRows) {
    // Indexed rows packed and stored, 16-bit and 32-bit rows: the columns asked for come out as in the
    // whole rows, and only they are converted. A map whose rows claim more than the file holds ends
    // with an error at the first row it lacks, the rows before it read as they are.
    PictBytes packed8, stored4, rows16, rows32, cut8;
    for (int i = 0; i < 3; ++i) packed8.U8(4).Bytes({0xFC, i, 0x00, 2});         // 5 x entry i, then entry 2
    for (int i = 0; i < 3; ++i) stored4.Bytes({0x12, 0x01 + i});                  // 4 pixels of 4 bits
    for (int i = 0; i < 2; ++i) rows16.U8(6).Bytes({0xFD, 0x7C, i, 0x00, 0x42, 0x10});
    for (int i = 0; i < 2; ++i) rows32.U8(7).Bytes({0x05, 1, 2 + i, 0x10, 0x20, 0x30, 0x40});
    for (int i = 0; i < 3; ++i) cut8.U8(2).Bytes({0xF9, i});
    const std::string table = ColorTableBytes({0x0000FF, 0x00FF00, 0xFF0000}).data;
    struct Case {
        const char* what;
        std::string bytes;
        bool table, baseAddress;
        uint32_t rowsPresent;
        QelError afterThem; // what the next row answers
    } cases[] = {
        {"8-bit packed", Header(PixMapBytes(8, 3, 6, 0, 8, 1), table, 3, 6) + packed8.data, true, false, 3,
         graphicsErrOutOfBounds},
        {"4-bit stored", Header(PixMapBytes(2, 3, 4, 0, 4, 1), table, 3, 4) + stored4.data, true, false, 3,
         graphicsErrOutOfBounds},
        {"16-bit", Header(PixMapBytes(10, 2, 5, 3, 16, 3), "", 2, 5) + rows16.data, false, false, 2,
         graphicsErrOutOfBounds},
        {"32-bit planes", Header(PixMapBytes(8, 2, 2, 4, 32, 3, true), "", 2, 2) + rows32.data, false, true, 2,
         graphicsErrOutOfBounds},
        {"rows past the file", Header(PixMapBytes(8, 30000, 8, 0, 8, 1), table, 30000, 8) + cut8.data, true, false,
         3, vfileErrEOF},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        PixMapSource whole(k.bytes), picked(k.bytes);
        Decoded rows = DecodeRows(whole, k.table, k.baseAddress);
        ASSERT_EQ(rows.rows.size(), k.rowsPresent);
        EXPECT_EQ(rows.err, k.afterThem == vfileErrEOF ? vfileErrEOF : kQelOk);
        auto* d = new DPictGraphicData();
        ASSERT_EQ(d->ReadPixMapHeader(k.baseAddress, k.table, 1, 0, &picked.reader), kQelOk);
        uint32_t h = 0, w = 0;
        ASSERT_EQ(d->GetInfo(&h, &w, nullptr), kQelOk);
        const std::vector<uint32_t> columns = {w - 1, 0, w / 2};
        for (uint32_t y = 0; y < k.rowsPresent; ++y) {
            std::vector<GraphicPixel> got(columns.size());
            GraphicWork work;
            {
                const GraphicWorkScope scope(&work);
                ASSERT_EQ(d->ReadNextColumns(columns.data(), uint32_t(columns.size()), got.data(), nullptr), kQelOk);
            }
            EXPECT_EQ(work.converted, columns.size());
            std::vector<GraphicPixel> want;
            for (uint32_t c : columns) want.push_back(rows.rows[y][c]);
            EXPECT_EQ(Hex(got), Hex(want)) << "row " << y;
        }
        GraphicPixel one{};
        EXPECT_EQ(d->ReadNextColumns(columns.data(), 1, &one, nullptr), k.afterThem);
        d->Release();
    }
}
