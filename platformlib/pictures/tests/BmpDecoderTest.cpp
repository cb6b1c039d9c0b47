// The DIB decoder against python3-pil's decoding of the same files, and its
// rules for run-length codes, masks, colour tables and damaged input.
#include "platformlib/pictures/DBMPGraphicData.h"
#include "platformlib/pictures/GraphicSniff.h"
#include "platformlib/pictures/GraphicWork.h"
#include "platformlib/pictures/tests/PictureTestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace {

const GraphicPixel kBlack{0, 0, 0, 0};
const GraphicPixel kWhite{0, 255, 255, 255};

struct Decoded {
    QelError err = kQelOk;
    uint32_t width = 0, height = 0;
    std::vector<std::vector<GraphicPixel>> rows;
    // Upright: rows come out bottom first and mirrored.
    GraphicPixel At(uint32_t x, uint32_t y) const { return rows[height - 1 - y][width - 1 - x]; }
};

Decoded Decode(const std::string& bytes, bool fileHeader, const GraphicPixel& fore = kBlack,
               const GraphicPixel& back = kWhite, const GraphicPixel* transparent = nullptr) {
    Decoded d;
    OwnedPointerStream stream(bytes);
    auto* bmp = new DBMPGraphicData();
    d.err = bmp->Attach(stream.get(), fileHeader);
    if (d.err == kQelOk) d.err = bmp->ReadColorTableWithColors(fore, back);
    if (d.err == kQelOk) d.err = bmp->GetInfo(&d.height, &d.width, nullptr);
    // Damaged headers may claim enormous pictures: read a few rows of those only.
    if (d.err == kQelOk && uint64_t(d.width) * d.height > (1u << 22)) d.height = 3;
    if (d.err == kQelOk) {
        for (uint32_t y = 0; y < d.height && d.err == kQelOk; ++y) {
            GraphicPixel* row = nullptr;
            d.err = bmp->ReadNextRow(&row, transparent);
            if (d.err == kQelOk) d.rows.emplace_back(row, row + d.width);
            GraphicFreeRow(row);
        }
    }
    bmp->Release();
    return d;
}

// 5-6-5 reduction: what the canvas keeps of a colour.
// A file of 5-bit green is compared at its own precision: widening 5 bits to 6 may round either way.
uint32_t To565(uint8_t r, uint8_t g, uint8_t b, int greenShift = 2) {
    return ((r >> 3) << 11) | ((g >> greenShift) << 5) | (b >> 3);
}

TEST(BmpDecoder, MatchesPillowForEveryDepthAndCompression) {
    const char* names[] = {"rgb24", "pal8", "pal4", "pal8gap", "rle8", "rle4", "mono1", "rgb555", "rgb565",
                           "rgb565v4", "topdown24", "rgb32", "im_rle8", "im_rgb565", "im_rgb24"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        RgbPicture want;
        ASSERT_TRUE(ReadExpected(std::string(name) + ".rgb", want));
        Decoded got = Decode(ReadFixture(std::string(name) + ".bmp"), true);
        ASSERT_EQ(got.err, kQelOk);
        ASSERT_EQ(got.width, want.width);
        ASSERT_EQ(got.height, want.height);
        int mismatches = 0;
        for (uint32_t y = 0; y < want.height; ++y) {
            for (uint32_t x = 0; x < want.width; ++x) {
                GraphicPixel p = got.At(x, y);
                int shift = std::string(name) == "rgb555" ? 3 : 2;
                if (To565(p.red, p.green, p.blue, shift) !=
                    To565(want.At(x, y, 0), want.At(x, y, 1), want.At(x, y, 2), shift))
                    ++mismatches;
                EXPECT_EQ(p.transparency, kPixelOpaque);
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(BmpDecoder, PackedDibReadsTheSameAsTheFile) {
    // Without the file header the rows follow the colour table (and the masks) directly.
    for (const char* name : {"pal8", "rgb565", "rle4", "rgb555"}) {
        SCOPED_TRACE(name);
        std::string file = ReadFixture(std::string(name) + ".bmp");
        Decoded a = Decode(file, true);
        Decoded b = Decode(file.substr(14), false);
        ASSERT_EQ(a.err, kQelOk);
        ASSERT_EQ(b.err, kQelOk);
        for (size_t y = 0; y < a.rows.size(); ++y)
            EXPECT_EQ(0, memcmp(a.rows[y].data(), b.rows[y].data(), a.rows[y].size() * 4));
    }
    std::string dib = ReadFixture("pal8.bmp").substr(14);
    OwnedPointerStream stream(dib);
    EXPECT_EQ(GraphicSniffType(stream.get()), kGraphicKindPackedDib);
}

TEST(BmpDecoder, FileHeaderBitsOffsetIsHonoured) {
    // pal8gap has six bytes between table and rows; reading on from the table would shift every row.
    Decoded a = Decode(ReadFixture("pal8gap.bmp"), true);
    Decoded b = Decode(ReadFixture("pal8.bmp"), true);
    ASSERT_EQ(a.err, kQelOk);
    for (size_t y = 0; y < a.rows.size(); ++y) EXPECT_EQ(0, memcmp(a.rows[y].data(), b.rows[y].data(), 13 * 4));
}

TEST(BmpDecoder, OneBitTakesTheCanvasColours) {
    std::string file = ReadFixture("mono1.bmp");
    RgbPicture want;
    ASSERT_TRUE(ReadExpected("mono1.rgb", want));
    const GraphicPixel fore{0, 200, 10, 20}, back{0, 5, 100, 250};
    struct Case {
        GraphicPixel fore, back, zeroBits, oneBits;
    } cases[] = {
        {fore, back, fore, back},
        // Equal colours: the 0 bits take the background inverted.
        {back, back, GraphicPixel{0, 250, 155, 5}, back},
    };
    for (const Case& c : cases) {
        Decoded d = Decode(file, true, c.fore, c.back);
        ASSERT_EQ(d.err, kQelOk);
        for (uint32_t y = 0; y < d.height; ++y) {
            for (uint32_t x = 0; x < d.width; ++x) {
                GraphicPixel p = d.At(x, y);
                const GraphicPixel& e = want.At(x, y, 0) ? c.oneBits : c.zeroBits;
                EXPECT_EQ(p.red, e.red);
                EXPECT_EQ(p.green, e.green);
                EXPECT_EQ(p.blue, e.blue);
            }
        }
    }
}

// A packed 8-bit DIB of the given width and height with a 4-entry table (entry i = (i, 2i, 3i)) and rows.
std::string Dib8(int32_t width, int32_t height, uint32_t compression, const std::string& bits, uint32_t clrUsed = 4) {
    std::string s(40, '\0');
    auto put32 = [&](size_t at, uint32_t v) { memcpy(&s[at], &v, 4); };
    put32(0, 40);
    put32(4, uint32_t(width));
    put32(8, uint32_t(height));
    s[12] = 1;
    s[14] = 8;
    put32(16, compression);
    put32(32, clrUsed);
    for (uint32_t i = 0; i < clrUsed && i < 300; ++i) s += std::string{char(3 * i), char(2 * i), char(i), 0};
    return s + bits;
}

TEST(BmpDecoder, RunLengthCodes) {
    struct Case {
        const char* what;
        std::string bits;
        uint32_t height;
        std::vector<std::vector<uint8_t>> rows; // red channel (= entry index) per stored row, left to right
    } cases[] = {
        {"repeat then end of line", std::string("\x03\x02\x00\x00\x01\x01\x00\x00", 8), 2, {{2, 2, 2, 0}, {1, 0, 0, 0}}},
        {"end of bitmap leaves the rest 0", std::string("\x02\x03\x00\x01\x05\x01", 6), 2, {{3, 3, 0, 0}, {0, 0, 0, 0}}},
        {"odd literal is padded", std::string("\x00\x03\x01\x02\x03\x00\x01\x01\x00\x00", 10), 1, {{1, 2, 3, 1}}},
        {"pixels beyond the width are dropped", std::string("\x06\x02\x00\x00\x01\x03", 6), 2, {{2, 2, 2, 2}, {3, 0, 0, 0}}},
        // A delta two rows down leaves one empty row and resumes at its column in the row after.
        {"delta down keeps the rows", std::string("\x01\x01\x00\x02\x02\x02\x01\x03\x00\x00", 10), 3,
         {{1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 3}}},
        {"delta right stays in the row", std::string("\x00\x02\x02\x00\x01\x02\x00\x00", 8), 1, {{0, 0, 2, 0}}},
        {"data ending mid-code", std::string("\x02\x01\x00", 3), 2, {{1, 1, 0, 0}, {0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Decoded d = Decode(Dib8(4, int32_t(c.height), 1, c.bits), false);
        ASSERT_EQ(d.err, kQelOk);
        ASSERT_EQ(d.rows.size(), c.rows.size());
        for (size_t y = 0; y < c.rows.size(); ++y)
            for (size_t x = 0; x < 4; ++x) EXPECT_EQ(d.rows[y][3 - x].red, c.rows[y][x]) << y << "," << x;
    }
}

TEST(BmpDecoder, FourBitRunsAndLiteralPadding) {
    // 4-bit runs alternate high and low nibble; a literal of 5 pixels takes 3 bytes plus one pad byte.
    std::string s = Dib8(6, 2, 2, std::string("\x05\x12\x00\x00\x00\x05\x34\x56\x70\x00\x00\x00", 12), 8);
    s[14] = 4;
    Decoded d = Decode(s, false);
    ASSERT_EQ(d.err, kQelOk);
    const uint8_t want[2][6] = {{1, 2, 1, 2, 1, 0}, {3, 4, 5, 6, 7, 0}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(d.rows[y][5 - x].red, want[y][x]) << y << "," << x;
}

TEST(BmpDecoder, SixteenBitPixelsFollowTheirMasks) {
    // One pixel, all of whose bits are set within each mask in turn.
    struct Case {
        uint32_t compression;
        uint32_t masks[3];
        uint16_t pixel;
        GraphicPixel want;
    } cases[] = {
        {0, {0, 0, 0}, 0x7C00, {0, 255, 0, 0}},
        {0, {0, 0, 0}, 0x0210, {0, 0, 132, 132}},
        {3, {0xF800, 0x07E0, 0x001F}, 0x07E0, {0, 0, 255, 0}},
        {3, {0xF800, 0x07E0, 0x001F}, 0x0841, {0, 8, 8, 8}},
        // Masks other than 5-6-5 are decoded as given, not as 5-6-5.
        {3, {0x7C00, 0x03E0, 0x001F}, 0x03E0, {0, 0, 255, 0}},
        {3, {0x0F00, 0x00F0, 0x000F}, 0x0F80, {0, 255, 136, 0}},
    };
    for (const Case& c : cases) {
        std::string s(40, '\0');
        uint32_t v[] = {40, 1, 1};
        memcpy(&s[0], v, 12);
        s[12] = 1;
        s[14] = 16;
        s[16] = char(c.compression);
        if (c.compression == 3) s.append(reinterpret_cast<const char*>(c.masks), 12);
        s.append(reinterpret_cast<const char*>(&c.pixel), 2);
        s.append(2, '\0');
        Decoded d = Decode(s, false);
        ASSERT_EQ(d.err, kQelOk);
        EXPECT_EQ(d.rows[0][0].red, c.want.red) << std::hex << c.pixel;
        EXPECT_EQ(d.rows[0][0].green, c.want.green) << std::hex << c.pixel;
        EXPECT_EQ(d.rows[0][0].blue, c.want.blue) << std::hex << c.pixel;
    }
}

TEST(BmpDecoder, ThirtyTwoBitFourthByteAndColourKey) {
    // Fourth byte 255: fully transparent; an exact match of the transparent colour too.
    std::string s(40, '\0');
    uint32_t v[] = {40, 3, 1};
    memcpy(&s[0], v, 12);
    s[12] = 1;
    s[14] = 32;
    s += std::string("\x10\x20\x30\x00" "\x10\x20\x30\xFF" "\x11\x20\x30\x00", 12);
    GraphicPixel key{0, 0x30, 0x20, 0x10};
    Decoded d = Decode(s, false, kBlack, kWhite, &key);
    ASSERT_EQ(d.err, kQelOk);
    // Delivered mirrored: stored pixel 0 is the last one.
    EXPECT_EQ(d.rows[0][2].transparency, 255); // exact key match
    EXPECT_EQ(d.rows[0][1].transparency, 255); // fourth byte
    EXPECT_EQ(d.rows[0][0].transparency, 0);   // one off the key
    EXPECT_EQ(d.rows[0][0].blue, 0x11);
}

TEST(BmpDecoder, IndexesBeyondTheTableReadBlack) {
    Decoded d = Decode(Dib8(4, 1, 0, std::string("\x01\x03\x04\xFF", 4)), false);
    ASSERT_EQ(d.err, kQelOk);
    const uint8_t want[] = {1, 3, 0, 0};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(d.rows[0][3 - x].red, want[x]);
}

TEST(BmpDecoder, DamagedHeadersAreRefused) {
    struct Case {
        const char* what;
        std::string bytes;
        bool fileHeader;
        QelError want;
    } cases[] = {
        {"empty", "", false, graphicsErrUnknownError},
        {"short header", std::string("\x28\0\0\0\x04\0\0\0", 8), false, graphicsErrUnknownError},
        {"zero width", Dib8(0, 1, 0, "xxxx"), false, graphicsErrUnknownError},
        {"negative width", Dib8(-4, 1, 0, "xxxx"), false, graphicsErrUnknownError},
        {"huge width", Dib8(0x7FFFFFFF, 1, 0, "xxxx"), false, graphicsErrUnknownError},
        {"most negative height", Dib8(4, INT32_MIN, 0, "xxxx"), false, graphicsErrUnknownError},
        {"more pixels than a picture can hold", Dib8(20000, -20000, 0, "xxxx"), false, graphicsErrUnknownError},
        {"colour count beyond the data", Dib8(4, 1, 0, "xxxx", 0x40000000), false, graphicsErrUnknownError},
        {"embedded JPEG", Dib8(4, 1, 4, "xxxx"), false, graphicsErrUnsupportedDepth},
        {"top-down runs", Dib8(4, -1, 1, "xxxx"), false, graphicsErrUnknownError},
        {"bits offset beyond the file",
         std::string("BM\0\0\0\0\0\0\0\0\xFF\xFF\0\0", 14) + Dib8(4, 1, 0, "xxxx"), true, graphicsErrUnknownError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Decode(c.bytes, c.fileHeader).err, c.want);
    }
}

TEST(BmpDecoder, TruncatedRowsReadAsZeroAndSkipStopsAtTheEnd) {
    std::string file = ReadFixture("rgb24.bmp");
    Decoded d = Decode(file.substr(0, file.size() - 100), true);
    ASSERT_EQ(d.err, kQelOk);
    EXPECT_EQ(d.rows.back()[0].red, 0);
    EXPECT_EQ(d.rows.front()[0].red, Decode(file, true).rows.front()[0].red);

    OwnedPointerStream stream(file);
    auto* bmp = new DBMPGraphicData();
    ASSERT_EQ(bmp->Attach(stream.get(), true), kQelOk);
    ASSERT_EQ(bmp->ReadColorTableWithColors(kBlack, kWhite), kQelOk);
    EXPECT_EQ(bmp->SkipRows(0xFFFFFFFF), kQelOk);
    bmp->Release();
}

TEST(BmpDecoder, SurvivesRandomDamage) {
    // Every fixture with random bytes changed and random cuts: an error or rows, never a fault.
    const char* names[] = {"pal8", "pal4", "rle8", "rle4", "rgb565", "topdown24", "rgb32", "im_rgb565"};
    std::mt19937 rng(12);
    for (const char* name : names) {
        std::string file = ReadFixture(std::string(name) + ".bmp");
        for (int round = 0; round < 40; ++round) {
            std::string bytes = file;
            int changes = 1 + int(rng() % 6);
            for (int i = 0; i < changes; ++i) bytes[rng() % bytes.size()] = char(rng());
            if (rng() % 3 == 0) bytes.resize(rng() % bytes.size());
            Decoded d = Decode(bytes, round % 2 == 0);
            if (d.err == kQelOk) {
                EXPECT_LE(size_t(d.width) * d.height, size_t(1) << 48);
            }
        }
    }
}

} // namespace

namespace {

TEST(BmpDecoder, ColumnsReadTheSamePixelsAsWholeRows) {
    // Every depth and compression, whole and cut short: the columns asked for come out as in the
    // whole row, colour key included, rows skipped in between; only they are converted, and the rows
    // past the data of a cut file are the empty rows the whole decoding gives.
    const char* names[] = {"rgb24", "pal8", "pal4", "pal8gap", "rle8", "rle4", "mono1", "rgb555", "rgb565",
                           "rgb565v4", "topdown24", "rgb32", "im_rle8", "im_rgb565", "im_rgb24"};
    for (const char* name : names) {
        const std::string file = ReadFixture(std::string(name) + ".bmp");
        uint32_t bitsAt = 0; // from the file header
        memcpy(&bitsAt, file.data() + 10, 4);
        for (size_t cut : {file.size(), size_t(bitsAt) + (file.size() - bitsAt) / 2}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(cut));
            const std::string bytes = file.substr(0, cut);
            const Decoded whole = Decode(bytes, true, kBlack, kWhite, &kWhite);
            ASSERT_EQ(whole.err, kQelOk);
            const uint32_t w = whole.width, h = whole.height;
            const std::vector<uint32_t> columns = {w - 1, 0, w / 2, w / 2, 1 % w, w - 1};

            OwnedPointerStream stream(bytes);
            auto* bmp = new DBMPGraphicData();
            ASSERT_EQ(bmp->Attach(stream.get(), true), kQelOk);
            ASSERT_EQ(bmp->ReadColorTableWithColors(kBlack, kWhite), kQelOk);
            uint32_t first = 9, end = 9;
            bmp->GetPresentRows(&first, &end);
            const bool runs = bmp->Header().compression == 1 || bmp->Header().compression == 2;
            const bool topDown = bmp->Header().height < 0;
            EXPECT_EQ(first == 0 && end == h, runs || cut == file.size());
            for (uint32_t y = 0; y < h; ++y) {
                if (y % 3 == 1) {
                    ASSERT_EQ(bmp->SkipRows(1), kQelOk);
                    continue;
                }
                std::vector<GraphicPixel> got(columns.size());
                GraphicWork work;
                {
                    const GraphicWorkScope scope(&work);
                    ASSERT_EQ(bmp->ReadNextColumns(columns.data(), uint32_t(columns.size()), got.data(), &kWhite), kQelOk);
                }
                EXPECT_EQ(work.converted, columns.size());
                for (size_t k = 0; k < columns.size(); ++k) {
                    const GraphicPixel& want = whole.rows[y][columns[k]];
                    EXPECT_TRUE(got[k].red == want.red && got[k].green == want.green && got[k].blue == want.blue &&
                                got[k].transparency == want.transparency)
                        << "row " << y << " column " << columns[k];
                }
                // A row the data does not reach is one colour (its bytes read as zero).
                if (y < first || y >= end) {
                    for (const GraphicPixel& p : whole.rows[y]) EXPECT_EQ(p.red, whole.rows[y][0].red) << y;
                }
            }
            if (!runs && cut != file.size()) EXPECT_TRUE(topDown ? first > 0 : end < h);
            GraphicPixel ignored{};
            EXPECT_EQ(bmp->ReadNextColumns(columns.data(), 1, &ignored, nullptr), kQelOk); // past the height: empty
            const uint32_t outside = w;
            EXPECT_EQ(bmp->ReadNextColumns(&outside, 1, &ignored, nullptr), generalErrInvalidParameter);
            bmp->Release();
        }
    }
}

} // namespace
