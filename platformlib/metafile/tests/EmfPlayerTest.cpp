// The enhanced metafile player: files written record by record and drawn on
// a recording canvas give the expected call tables; damaged files end with an
// error or are passed over and never read outside their records.
#include "platformlib/canvas/tests/CanvasFixture.h"
#include "platformlib/canvas/tests/InkMask.h"
#include "platformlib/metafile/EmfPlayer.h"
#include "platformlib/metafile/tests/MetafileTestSupport.h"
#include "platformlib/pictures/GraphicDraw.h"
#include "platformlib/pictures/GraphicSniff.h"
#include "platformlib/streams/DPointerStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace emf_player_test {

namespace {

// Writes an EMF record by record. The default frame is (0, 0)-(2000, 1000) hundredths of a millimetre
// on a reference device of 100 pixels for 25 millimetres: logical (80, 40) is the frame's far corner.
class EmfWriter {
public:
    int32_t frame[4] = {0, 0, 2000, 1000};
    uint32_t devicePixels[2] = {100, 100};
    uint32_t deviceMm[2] = {25, 25};
    uint32_t headerSize = 88;  // bytes past 88 are written as zeros
    uint32_t recordCount = 0;  // 0: counted

    EmfWriter& Record(uint32_t type, const std::vector<int32_t>& words, const std::string& bytes = "") {
        std::string r;
        for (int32_t w : words) PutLe32(r, uint32_t(w));
        r += bytes;
        while (r.size() % 4) r += '\0';
        return Raw(type, uint32_t(r.size() + 8), r);
    }
    // A record with a raw size, for damaged files.
    EmfWriter& Raw(uint32_t type, uint32_t size, const std::string& params) {
        PutLe32(records, type);
        PutLe32(records, size);
        records += params;
        ++count;
        return *this;
    }
    std::string Bytes(bool withEof = true) const {
        std::string body = records;
        if (withEof) {
            PutLe32(body, 14);
            PutLe32(body, 20);
            PutLe32(body, 0), PutLe32(body, 16), PutLe32(body, 20);
        }
        std::string h;
        PutLe32(h, 1);
        PutLe32(h, headerSize);
        for (int32_t v : {0, 0, 100, 100}) PutLe32(h, uint32_t(v)); // bounds
        for (int32_t v : frame) PutLe32(h, uint32_t(v));
        PutLe32(h, 0x464D4520);
        PutLe32(h, 0x10000);
        PutLe32(h, uint32_t(headerSize + body.size()));
        PutLe32(h, recordCount ? recordCount : count + 2);
        PutLe32(h, 1), PutLe32(h, 0), PutLe32(h, 0), PutLe32(h, 0);
        for (uint32_t v : {devicePixels[0], devicePixels[1], deviceMm[0], deviceMm[1]}) PutLe32(h, v);
        if (headerSize > h.size()) h += std::string(headerSize - h.size(), '\x55');
        return h + body;
    }

private:
    std::string records;
    uint32_t count = 0;
};

int32_t Colour(uint8_t r, uint8_t g, uint8_t b) { return r | (g << 8) | (b << 16); }
int32_t Float(float f) {
    int32_t v;
    memcpy(&v, &f, sizeof v);
    return v;
}
std::string Utf16(const std::u16string& s) {
    std::string out;
    for (char16_t u : s) out += char(u & 0xFF), out += char(u >> 8);
    return out;
}

// EXTTEXTOUT parameters: bounds, graphics mode, scales, reference point, count, string offset, options,
// rectangle, spacing offset, then the string.
std::vector<int32_t> TextFixed(int32_t x, int32_t y, uint32_t count, uint32_t offset = 76) {
    return {0, 0, 0, 0, 1, 0, 0, x, y, int32_t(count), int32_t(offset), 0, 0, 0, 0, 0, 0};
}

// An LOGFONTW record for the font at index with its face.
std::vector<int32_t> FontWords(int32_t index, int32_t height, int32_t weight, uint8_t italic, uint8_t pitch) {
    return {index, height, 0, 0, 0, weight, int32_t(italic), int32_t(uint32_t(pitch) << 24)};
}

Played Play(const std::string& bytes, RecordingCanvas& canvas, CanvasRect target = {0, 0, 160, 80},
            bool stepwise = false) {
    return PlayBytes(EmfDrawPicture, kGraphicKindEmf, bytes, canvas, target, stepwise);
}

std::vector<std::string> Drawn(const EmfWriter& w) {
    RecordingCanvas c;
    const Played p = Play(w.Bytes(), c);
    EXPECT_EQ(p.err, kQelOk);
    EXPECT_EQ(c.depth, 0);
    EXPECT_EQ(c.refs, 1);
    return c.Drawing();
}

} // namespace

TEST(EmfPlayer, ShapesGiveTheExpectedCallTable) {
    EmfWriter w;
    w.Record(39, {1, 0, Colour(255, 0, 0), 0})          // solid red brush, index 1
        .Record(38, {2, 0, 2, 0, Colour(0, 0, 255)})   // blue pen 2 units wide, index 2
        .Record(43, {5, 10, 30, 40})                // rectangle (5,10)-(30,40)
        .Record(42, {0, 0, 20, 20})                 // ellipse
        .Record(27, {2, 1}).Record(54, {12, 11})    // move to (2,1), line to (12,11)
        .Record(87, {0, 0, 0, 0, 2, 0, 50 | (40 << 16)})  // polyline16 (0,0) (50,40)
        .Record(3, {0, 0, 0, 0, 3, 0, 0, 10, 0, 0, 10})   // polygon
        .Record(45, {0, 0, 20, 20, 20, 10, 10, 0})        // arc: start (20,10), end (10,0)
        .Record(47, {0, 0, 20, 20, 20, 10, 10, 0})        // pie
        .Record(46, {0, 0, 20, 20, 20, 10, 10, 0})        // chord
        .Record(59, {}).Record(8, {0, 0, 0, 0, 1, 3, 0, 0, 1, 0, 0, 1}); // a path and a polypolygon: skipped
    RecordingCanvas c;
    const Played p = Play(w.Bytes(), c);
    ASSERT_EQ(p.err, kQelOk);
    EXPECT_EQ(p.progress, 100u);
    const std::vector<std::string> want = {
        "FillRect [10,20 50x60]",      "FrameRect [10,20 50x60]",
        "FillEllipse [0,0 40x40]",     "FrameEllipse [0,0 40x40]",
        "DrawLine (4,2) (24,22)",      "DrawPolyline (0,0) (100,80)",
        "FillPolygon (0,0) (20,0) (0,20)", "FramePolygon (0,0) (20,0) (0,20)",
        "DrawArcToPoints [0,0 40x40] (20,0) (40,20)",
        "FillPieToPoints [0,0 40x40] (20,0) (40,20)", "FramePieToPoints [0,0 40x40] (20,0) (40,20)",
        "FillChordToPoints [0,0 40x40] (20,0) (40,20)", "FrameChordToPoints [0,0 40x40] (20,0) (40,20)",
    };
    EXPECT_EQ(c.Drawing(), want);
    // 2 units are 4 pixels; the pen's y width (0 in the record) is raised to one unit.
    EXPECT_EQ(c.Matching("SetLineStyle").back(), "SetLineStyle 1 4 2");
    EXPECT_EQ(c.Matching("SetFillStyle").back(), "SetFillStyle 1 0");
    ExpectCanvasLeftAsFound(c);
    EXPECT_EQ(c.calls[2], "SetClipRect [0,0 160x80]");
}

TEST(EmfPlayer, HeaderFrameAndSizeQuery) {
    // The frame's far corner lands on the target's; a header with extensions is skipped by its size.
    EmfWriter w;
    w.headerSize = 108;
    w.Record(4, {0, 0, 0, 0, 2, 0, 0, 80, 40});
    EXPECT_EQ(Drawn(w), std::vector<std::string>{"DrawPolyline (0,0) (160,80)"});
    {
        RecordingCanvas c;
        ASSERT_EQ(Play(w.Bytes(), c, {10, 20, 160, 80}).err, kQelOk);
        EXPECT_EQ(c.Drawing(), std::vector<std::string>{"DrawPolyline (10,20) (170,100)"});
    }
    const std::string bytes = w.Bytes();
    DPointerStream* stream = new DPointerStream(bytes.data(), uint32_t(bytes.size()));
    EXPECT_EQ(GraphicSniffType(stream), kGraphicKindEmf);
    uint32_t wd = 0, ht = 0, depth = 0;
    EXPECT_EQ(EmfGetPictureInfo(stream, &wd, &ht, &depth), kQelOk);
    EXPECT_EQ(wd, 2000u);
    EXPECT_EQ(ht, 1000u);
    EXPECT_EQ(depth, 8u);
    EmfHeader h;
    ASSERT_EQ(EmfReadHeader(&h, stream), kQelOk);
    double sx = 0, sy = 0;
    ASSERT_EQ(EmfGetDeviceScale(&h, &sx, &sy), kQelOk);
    EXPECT_DOUBLE_EQ(sx, 25.0);
    CanvasRect frame{};
    ASSERT_EQ(EmfGetFrame(&h, &frame), kQelOk);
    EXPECT_EQ(frame.width, 2000);
    EXPECT_EQ(EmfGetFrame(&h, nullptr), generalErrInvalidParameter);
    EXPECT_EQ(EmfGetDeviceScale(nullptr, &sx, &sy), generalErrNULLPointer);
    h.stream->Release();
    stream->Release();
}

TEST(EmfPlayer, HeaderFaults) {
    struct Case {
        const char* name;
        void (*damage)(EmfWriter&, std::string&);
        QelError want;
    };
    const Case cases[] = {
        {"wrong signature", [](EmfWriter&, std::string& b) { b[40] = 'X'; }, generalErrNotImplemented},
        {"no records", [](EmfWriter& w, std::string& b) { w.recordCount = 0xFFFFFFFF; b = w.Bytes(); b[52] = b[53] = b[54] = b[55] = 0; }, generalErrNotImplemented},
        {"header size below 88", [](EmfWriter&, std::string& b) { b[4] = 80; }, generalErrInvalidParameter},
        {"header size past the file", [](EmfWriter&, std::string& b) { b[6] = 0x10; }, vfileErrEOF},
        {"file shorter than a header", [](EmfWriter&, std::string& b) { b.resize(60); }, vfileErrEOF},
    };
    for (const Case& k : cases) {
        EmfWriter w;
        w.Record(43, {0, 0, 10, 10});
        std::string bytes = w.Bytes();
        k.damage(w, bytes);
        RecordingCanvas c;
        EXPECT_EQ(Play(bytes, c).err, k.want) << k.name;
        EXPECT_TRUE(c.Drawing().empty()) << k.name;
        EXPECT_EQ(c.depth, 0) << k.name;
        EXPECT_EQ(c.refs, 1) << k.name;
        DPointerStream* stream = new DPointerStream(bytes.data(), uint32_t(bytes.size()));
        uint32_t wd = 0, ht = 0, depth = 0;
        EXPECT_EQ(EmfGetPictureInfo(stream, &wd, &ht, &depth), k.want) << k.name;
        stream->Release();
    }
}

TEST(EmfPlayer, CoordinatesAreThirtyTwoBitAndTheWorldTransformApplies) {
    EmfWriter w;
    // 70000 stays 70000 (no wrap to 4464); a 16-bit list keeps its signs.
    w.Record(4, {0, 0, 0, 0, 2, 0, 0, 70000, -20});
    w.Record(87, {0, 0, 0, 0, 1, int32_t(uint16_t(-5)) | (3 << 16)});
    // A quarter turn maps (x, y) to (-y, x).
    w.Record(35, {Float(0), Float(1), Float(-1), Float(0), Float(0), Float(0)});
    w.Record(4, {0, 0, 0, 0, 2, 10, 0, 0, 10});
    // Identity, then a translation after it, then a doubling before it: (p * 2) + 10.
    w.Record(36, {0, 0, 0, 0, 0, 0, 1});
    w.Record(36, {Float(1), 0, 0, Float(1), Float(10), Float(0), 3});
    w.Record(36, {Float(2), 0, 0, Float(2), 0, 0, 2});
    w.Record(4, {0, 0, 0, 0, 1, 5, 0});
    // With the doubling after the translation instead: (p + 10) * 2.
    w.Record(36, {0, 0, 0, 0, 0, 0, 1});
    w.Record(36, {Float(1), 0, 0, Float(1), Float(10), Float(0), 3});
    w.Record(36, {Float(2), 0, 0, Float(2), 0, 0, 3});
    w.Record(4, {0, 0, 0, 0, 1, 5, 0});
    // An unknown mode changes nothing; a pen under a doubling transform is twice as wide.
    w.Record(36, {Float(7), 0, 0, Float(7), 0, 0, 9});
    w.Record(38, {1, 0, 1, 1, 0}).Record(4, {0, 0, 0, 0, 1, 5, 0});
    // A transform of NaN and infinities maps onto clamped integers, not undefined conversions.
    w.Record(35, {Float(NAN), 0, 0, Float(INFINITY), Float(-INFINITY), 0});
    w.Record(4, {0, 0, 0, 0, 1, 5, 5});
    RecordingCanvas c;
    ASSERT_EQ(Play(w.Bytes(), c).err, kQelOk);
    const std::vector<std::string> want = {
        "DrawPolyline (0,0) (140000,-40)", "DrawPolyline (-10,6)",
        "DrawPolyline (0,20) (-20,0)",     "DrawPolyline (40,0)",
        "DrawPolyline (60,0)",             "DrawPolyline (60,0)",
        "DrawPolyline (0,2147483647)",
    };
    EXPECT_EQ(c.Drawing(), want);
    EXPECT_NE(std::find(c.calls.begin(), c.calls.end(), "SetLineStyle 1 4 4"), c.calls.end());
}

// The picture's page (mapping mode, window, viewport) lies between its logical units and the reference
// device's pixels: 80 x 40 of them in the default frame, 2 target pixels each.
TEST(EmfPlayer, ThePagesMappingModeWindowAndViewportPlaceThePoints) {
    struct Record {
        uint32_t type;
        std::vector<int32_t> words;
    };
    struct Case {
        const char* name;
        std::vector<Record> page;
        int32_t x0, y0, x1, y1; // a line from logical (x0, y0) to (x1, y1)
        const char* want;
    };
    const Case cases[] = {
        {"text mode: the window origin moves in logical units, extents count for nothing",
         {{10, {10, 5}}, {9, {1000, 1000}}, {11, {3, 3}}}, 10, 5, 50, 25, "DrawPolyline (0,0) (80,40)"},
        {"text mode: the viewport origin moves in device pixels", {{12, {20, 10}}}, 0, 0, 10, 10,
         "DrawPolyline (40,20) (60,40)"},
        {"anisotropic: three logical units a pixel across, six down, from a far origin",
         {{17, {8}}, {10, {100, 200}}, {9, {300, 300}}, {11, {100, 50}}}, 100, 200, 340, 440,
         "DrawPolyline (0,0) (160,80)"},
        {"isotropic: the smaller scale both ways", {{17, {7}}, {9, {300, 300}}, {11, {100, 50}}}, 0, 0, 240, 240,
         "DrawPolyline (0,0) (80,80)"},
        {"anisotropic with negative extents mirrors", {{17, {8}}, {9, {-1, 1}}, {11, {1, -1}}, {12, {80, 40}}}, 0, 0,
         10, 10, "DrawPolyline (160,80) (140,60)"},
        {"extents of 0 are refused", {{17, {8}}, {9, {40, 20}}, {9, {0, 5}}, {11, {80, 40}}, {11, {7, 0}}}, 0, 0, 10, 10,
         "DrawPolyline (0,0) (40,40)"},
        {"hundredths of a millimetre, y upward from the viewport origin", {{17, {3}}, {12, {0, 40}}}, 0, 0, 1000, 500,
         "DrawPolyline (0,80) (80,40)"},
        {"tenths of a millimetre", {{17, {2}}, {9, {5, 5}}}, 0, 0, 100, -50, "DrawPolyline (0,0) (80,40)"},
        {"hundredths of an inch", {{17, {4}}}, 0, 0, 100, -50, "DrawPolyline (0,0) (203,101)"},
        {"thousandths of an inch", {{17, {5}}}, 0, 0, 1000, -500, "DrawPolyline (0,0) (203,101)"},
        {"twips", {{17, {6}}}, 0, 0, 1440, -720, "DrawPolyline (0,0) (203,101)"},
        {"back to text mode: one unit a pixel again, also when scaled once more",
         {{17, {8}}, {9, {300, 300}}, {11, {100, 100}}, {17, {1}}, {17, {8}}}, 0, 0, 10, 10, "DrawPolyline (0,0) (20,20)"},
        {"extents given in text mode stay unused when the page is scaled later", {{9, {4, 4}}, {11, {1, 1}}, {17, {8}}},
         0, 0, 10, 10, "DrawPolyline (0,0) (20,20)"},
        {"the world transform comes before the page",
         {{35, {Float(2), 0, 0, Float(2), 0, 0}}, {17, {8}}, {9, {2, 2}}, {11, {1, 1}}}, 0, 0, 10, 10,
         "DrawPolyline (0,0) (20,20)"},
    };
    for (const Case& k : cases) {
        EmfWriter w;
        for (const Record& r : k.page) w.Record(r.type, r.words);
        w.Record(4, {0, 0, 0, 0, 2, k.x0, k.y0, k.x1, k.y1});
        EXPECT_EQ(Drawn(w), std::vector<std::string>{k.want}) << k.name;
    }
}

// Lengths go through the page as the points do: pen widths, and rectangles and blit destinations on a
// page whose y grows upward.
TEST(EmfPlayer, ThePageScalesWidthsAndTurnsRectanglesRound) {
    std::vector<int32_t> blit = {0, 0, 0, 0, 0, 500, 1000, 500, 0x00F00021};
    blit.resize(23, 0);
    EmfWriter w;
    w.Record(17, {8}).Record(9, {4, 4}).Record(11, {1, 1});
    w.Record(38, {1, 0, 8, 0, 0}).Record(4, {0, 0, 0, 0, 2, 0, 0, 4, 4}); // 8 units are 2 device pixels
    w.Record(17, {3}).Record(12, {0, 40});
    w.Record(39, {2, 0, Colour(255, 0, 0), 0}).Record(43, {0, 0, 1000, 500}); // given bottom up
    w.Record(76, blit);                                                      // reaches up from (0, 500)
    RecordingCanvas c;
    ASSERT_EQ(Play(w.Bytes(), c).err, kQelOk);
    const std::vector<std::string> want = {"DrawPolyline (0,0) (2,2)", "FillRect [0,40 80x40]", "FrameRect [0,40 80x40]",
                                           "FillRect [0,0 80x40]", "FrameRect [0,0 80x40]"};
    EXPECT_EQ(c.Drawing(), want);
    EXPECT_NE(std::find(c.calls.begin(), c.calls.end(), "SetLineStyle 1 4 1"), c.calls.end());
}

TEST(EmfPlayer, StockObjects) {
    // Each selection, then a rectangle: the fill style and the colours the rectangle is drawn in.
    struct Case {
        uint32_t stock;
        const char* fillStyle;
        const char* lineStyle;
        std::string fill; // the colour before FillRect
    };
    const Case cases[] = {
        {0x80000000, "SetFillStyle 1 0", "SetLineStyle 1 2 2", "SetForeColor FFFFFF"},
        {0x80000001, "SetFillStyle 1 0", "SetLineStyle 1 2 2", "SetForeColor C0C0C0"},
        {0x80000003, "SetFillStyle 1 0", "SetLineStyle 1 2 2", "SetForeColor 808080"},
        {0x80000004, "SetFillStyle 1 0", "SetLineStyle 1 2 2", "SetForeColor 000000"},
        {0x80000005, "SetFillStyle 0 0", "SetLineStyle 1 2 2", "SetForeColor FFFFFF"},
        {0x80000008, "SetFillStyle 1 0", "SetLineStyle 0 1 1", "SetForeColor 00FF00"},
        {0x8000000D, "SetFillStyle 1 0", "SetLineStyle 1 2 2", "SetForeColor 00FF00"}, // a stock font
        {0x80000020, "SetFillStyle 1 0", "SetLineStyle 1 2 2", "SetForeColor 00FF00"}, // no such stock
    };
    for (const Case& k : cases) {
        EmfWriter w;
        w.Record(39, {1, 0, Colour(0, 255, 0), 0}).Record(38, {2, 0, 0, 0, 0}); // pen of width 0: one unit
        w.Record(37, {int32_t(k.stock)}).Record(43, {0, 0, 10, 10});
        RecordingCanvas c;
        ASSERT_EQ(Play(w.Bytes(), c).err, kQelOk);
        const auto fills = c.Matching("SetFillStyle");
        ASSERT_FALSE(fills.empty());
        EXPECT_EQ(fills.back(), k.fillStyle) << k.stock;
        EXPECT_EQ(c.Matching("SetLineStyle").back(), k.lineStyle) << k.stock;
        const auto at = std::find(c.calls.begin(), c.calls.end(), "FillRect [0,0 20x20]");
        ASSERT_NE(at, c.calls.end());
        EXPECT_EQ(*(at - 1), k.fill) << k.stock;
    }
}

TEST(EmfPlayer, ObjectTableIndexes) {
    EmfWriter w;
    w.Record(39, {20, 0, Colour(1, 2, 3), 0})           // index 20: past the 16 entries, the table grows
        .Record(39, {3, 0, Colour(4, 5, 6), 0})         // index 3
        .Record(37, {20}).Record(43, {0, 0, 1, 1})   // 1,2,3
        .Record(40, {20}).Record(37, {20}).Record(43, {0, 0, 1, 1})  // deleted: still 1,2,3
        .Record(37, {3}).Record(43, {0, 0, 1, 1})    // 4,5,6
        .Record(37, {100000}).Record(43, {0, 0, 1, 1})  // out of range: still 4,5,6
        .Record(39, {0x7FFFFFFF, 0, Colour(7, 8, 9), 0})   // an index no file can name: in use, not stored
        .Record(43, {0, 0, 1, 1})
        .Record(39, {int32_t(0x80000004), 0, Colour(9, 9, 9), 0}) // a stock index: the record is skipped
        .Record(43, {0, 0, 1, 1})
        .Record(37, {3}).Record(40, {int32_t(0x80000003)}).Record(43, {0, 0, 1, 1});
    RecordingCanvas c;
    ASSERT_EQ(Play(w.Bytes(), c).err, kQelOk);
    std::vector<std::string> fills;
    for (size_t i = 1; i < c.calls.size(); ++i)
        if (c.calls[i].rfind("FillRect", 0) == 0) fills.push_back(c.calls[i - 1]);
    const std::vector<std::string> want = {"SetForeColor 010203", "SetForeColor 010203", "SetForeColor 040506",
                                           "SetForeColor 040506", "SetForeColor 070809", "SetForeColor 070809",
                                           "SetForeColor 040506"};
    EXPECT_EQ(fills, want);
}

TEST(EmfPlayer, TextKeepsEveryUnitAndWholeFaceNames) {
    const std::u16string face = u"\uFF2D\uFF33 \u660E\u671D"; // a face beyond Latin-1
    EmfWriter w;
    w.Record(82, FontWords(1, -12, 700, 1, 0x10), Utf16(face) + std::string(64 - face.size() * 2, '\0'));
    // Units beyond U+07FF and a surrogate pair come through as they are.
    const std::u16string text = u"A\u00E9\u4E2D\U0001F600";
    w.Record(84, TextFixed(10, 5, uint32_t(text.size())), Utf16(text));
    // ANSI text through code page 1252; its string ends exactly at the record's end.
    w.Record(83, TextFixed(0, 0, 4), "a\x80\xE9z");
    // A string reaching past the record, or with an offset inside the record's header, draws no text.
    w.Record(84, TextFixed(0, 0, 50), Utf16(u"xy"));
    w.Record(84, TextFixed(0, 0, 2, 4), Utf16(u"xy"));
    RecordingCanvas c;
    ASSERT_EQ(Play(w.Bytes(), c).err, kQelOk);
    const std::vector<std::string> want = {
        "DrawTextRange [0041 00E9 4E2D D83D DE00] 0 5 (20,10)",
        "DrawTextRange [0061 20AC 00E9 007A] 0 4 (0,0)",
        "DrawTextRange [] 0 0 (0,0)",
        "DrawTextRange [] 0 0 (0,0)",
    };
    EXPECT_EQ(c.Drawing(), want);
    EXPECT_EQ(c.lastFace, face);
    // Height 12 units is 24 pixels; weight 700 is bold; the roman family is serif.
    const std::string font = c.Matching("SelectFontInPoints").front();
    EXPECT_EQ(font.substr(font.size() - 11), " 2 24 b1 i1");

    // A face of 32 units without a terminator keeps 31 of them.
    EmfWriter w2;
    w2.Record(82, FontWords(1, 10, 400, 0, 0), Utf16(std::u16string(32, u'Q')));
    w2.Record(84, TextFixed(0, 0, 1), Utf16(u"x"));
    RecordingCanvas c2;
    ASSERT_EQ(Play(w2.Bytes(), c2).err, kQelOk);
    EXPECT_EQ(c2.lastFace, std::u16string(31, u'Q'));
}

TEST(EmfPlayer, BlitRecords) {
    // BITBLT: 0x00AA0029 leaves the destination; other raster operations paint it in brush and pen.
    auto bitblt = [](int32_t rop) {
        std::vector<int32_t> v = {0, 0, 0, 0, 5, 5, 10, 10, rop};
        v.resize(23, 0);
        return v;
    };
    // STRETCHBLT without a source: filled in opaque mode only.
    std::vector<int32_t> stretch = {0, 0, 0, 0, 5, 5, 10, 10, 0x00F00021};
    stretch.resize(25, 0);
    EmfWriter w;
    w.Record(39, {1, 0, Colour(255, 0, 0), 0});
    w.Record(76, bitblt(0x00AA0029)).Record(76, bitblt(0x00F00021)).Record(76, bitblt(0x00CC0020));
    w.Record(18, {1}).Record(77, stretch).Record(18, {2}).Record(77, stretch);
    RecordingCanvas c;
    ASSERT_EQ(Play(w.Bytes(), c).err, kQelOk);
    const std::vector<std::string> want = {"FillRect [10,10 20x20]", "FrameRect [10,10 20x20]",
                                           "FillRect [10,10 20x20]", "FrameRect [10,10 20x20]",
                                           "FillRect [10,10 20x20]"};
    EXPECT_EQ(c.Drawing(), want);
    const auto at = std::find(c.calls.rbegin(), c.calls.rend(), "FillRect [10,10 20x20]");
    EXPECT_EQ(*(at + 1), "SetForeColor FF0000");
}

TEST(EmfPlayer, PolygonFillModeReachesTheCanvas) {
    EmfWriter w;
    w.Record(39, {1, 0, 0, 0}).Record(19, {2}).Record(86, {0, 0, 0, 0, 3, 0, 1, 1 << 16});
    w.Record(19, {1}).Record(86, {0, 0, 0, 0, 3, 0, 1, 1 << 16});
    RecordingCanvas c;
    ASSERT_EQ(Play(w.Bytes(), c).err, kQelOk);
    EXPECT_EQ(c.Matching("FillPolygon"),
              (std::vector<std::string>{"FillPolygon winding (0,0) (2,0) (0,2)", "FillPolygon (0,0) (2,0) (0,2)"}));
}

// Pictures drawn as several outlines in one record (the 16-bit polygon set is how many drawing programs
// store a shape with parts): each part is drawn; counts past the record draw nothing.
TEST(EmfPlayer, PolygonAndLineSetsDrawEachPart) {
    EmfWriter w;
    w.Record(39, {1, 0, 0, 0});
    // Two triangles in 16-bit points: counts 3 and 3, six points.
    w.Record(91, {0, 0, 0, 0, 2, 6, 3, 3, 0, 1, 1 << 16, 2, 2 | (3 << 16), 3});
    // Two lines in 32-bit points.
    w.Record(7, {0, 0, 0, 0, 2, 4, 2, 2, 0, 0, 1, 0, 0, 1, 1, 1});
    // Counts summing past the points the record holds, and a count past the record.
    w.Record(91, {0, 0, 0, 0, 2, 3, 3, 3, 0, 0, 0, 0, 0, 0});
    w.Record(8, {0, 0, 0, 0, 1, 1000, 1000, 0, 0});
    RecordingCanvas c;
    ASSERT_EQ(Play(w.Bytes(), c).err, kQelOk);
    EXPECT_EQ(c.Matching("FillPolygon"),
              (std::vector<std::string>{"FillPolygon (0,0) (2,0) (0,2)", "FillPolygon (4,0) (4,6) (6,0)"}));
    EXPECT_EQ(c.Matching("DrawPolyline").size(), 2u);
}

TEST(EmfPlayer, DamagedFiles) {
    struct Case {
        const char* name;
        void (*write)(EmfWriter&);
        bool withEof;
        QelError want;
        size_t drawn; // drawing calls expected
    };
    const Case cases[] = {
        {"record size below 8", [](EmfWriter& w) { w.Raw(43, 4, ""); }, true, generalErrInvalidParameter, 0},
        {"record past the file", [](EmfWriter& w) { w.Raw(43, 0x7FFFFFF0, std::string(16, '\0')); }, true, vfileErrEOF, 0},
        {"record size near 4 GB", [](EmfWriter& w) { w.Raw(43, 0xFFFFFFFC, std::string(16, '\0')); }, true, vfileErrEOF, 0},
        {"no EOF record", [](EmfWriter& w) { w.Record(43, {0, 0, 1, 1}); }, false, vfileErrEOF, 2},
        {"type 0 ends the picture", [](EmfWriter& w) { w.Record(43, {0, 0, 1, 1}).Raw(0, 0, ""); }, false, kQelOk, 2},
        {"polygon count past the record", [](EmfWriter& w) { w.Record(3, {0, 0, 0, 0, 1000, 1, 1}); }, true, kQelOk, 0},
        {"polygon count near 2^32", [](EmfWriter& w) { w.Record(86, {0, 0, 0, 0, -1, 1}); }, true, kQelOk, 0},
        {"polygon without its count", [](EmfWriter& w) { w.Record(3, {0, 0, 0, 0}); }, true, kQelOk, 0},
        {"rectangle without parameters", [](EmfWriter& w) { w.Record(43, {}); }, true, kQelOk, 0},
        {"text too short for its fields", [](EmfWriter& w) { w.Record(84, {0, 0, 0, 0, 1, 0, 0, 0}); }, true, kQelOk, 0},
        {"text count near 2^32", [](EmfWriter& w) { w.Record(84, TextFixed(0, 0, 0xFFFFFFFF), "ab"); }, true, kQelOk, 1},
        {"text offset near 2^32", [](EmfWriter& w) { w.Record(83, TextFixed(0, 0, 2, 0xFFFFFFFF), "ab"); }, true, kQelOk, 1},
        {"font without a face", [](EmfWriter& w) { w.Record(82, {1, 12, 0, 0, 0, 400, 0, 0}).Record(43, {0, 0, 1, 1}); }, true, kQelOk, 2},
        {"bitmap that is none", [](EmfWriter& w) {
             std::vector<int32_t> v(18, 0);
             v[4] = 1, v[5] = 1, v[10] = 80, v[16] = 4, v[17] = 4;
             w.Record(81, v, "garbage!");
         }, true, kQelOk, 0},
    };
    for (const Case& k : cases) {
        EmfWriter w;
        k.write(w);
        RecordingCanvas c;
        const Played p = Play(w.Bytes(k.withEof), c);
        EXPECT_EQ(p.err, k.want) << k.name;
        EXPECT_EQ(p.progress, 100u) << k.name;
        EXPECT_EQ(c.Drawing().size(), k.drawn) << k.name;
        EXPECT_EQ(c.depth, 0) << k.name;
        EXPECT_EQ(c.refs, 1) << k.name;
    }
}

TEST(EmfPlayer, ExtentsOfZeroDrawNothing) {
    struct Case {
        const char* name;
        int32_t frame[4];
        uint32_t pixels;
    };
    const Case cases[] = {
        {"frame without width", {0, 0, 0, 1000}, 100},
        {"frame without height", {0, 0, 2000, 0}, 100},
        {"reference device without pixels", {0, 0, 2000, 1000}, 0},
    };
    for (const Case& k : cases) {
        EmfWriter w;
        memcpy(w.frame, k.frame, sizeof w.frame);
        w.devicePixels[0] = w.devicePixels[1] = k.pixels;
        w.Record(43, {0, 0, 10, 10}).Record(4, {0, 0, 0, 0, 2, 0, 0, 5, 5}).Record(84, TextFixed(0, 0, 1), "x");
        RecordingCanvas c;
        EXPECT_EQ(Play(w.Bytes(), c).err, kQelOk) << k.name;
        EXPECT_TRUE(c.Drawing().empty()) << k.name;
    }
}

TEST(EmfPlayer, StepwiseDrawsOneRecordPerCallAndStops) {
    EmfWriter w;
    for (int i = 0; i < 5; ++i) w.Record(43, {i, i, i + 1, i + 1});
    const std::string bytes = w.Bytes();
    RecordingCanvas all, steps;
    ASSERT_EQ(Play(bytes, all).err, kQelOk);
    ASSERT_EQ(Play(bytes, steps, {0, 0, 160, 80}, true).err, kQelOk);
    EXPECT_EQ(all.Drawing(), steps.Drawing());
    EXPECT_EQ(steps.depth, 0);

    RecordingCanvas stopped;
    const Played p = PlayBytes(EmfDrawPicture, kGraphicKindEmf, bytes, stopped, {0, 0, 160, 80}, true, 2);
    EXPECT_EQ(p.err, kQelOk);
    EXPECT_EQ(p.progress, 100u);
    EXPECT_EQ(p.keptState, nullptr);
    EXPECT_EQ(stopped.Matching("FrameRect").size(), 2u);
    EXPECT_EQ(stopped.depth, 0);
    EXPECT_EQ(stopped.refs, 1);
}

TEST(EmfPlayer, RecordsCostWhatTheyCarry) {
    // Counts and sizes a record declares past the bytes it carries buy no work: point counts past
    // the record are passed over, and a bitmap converts no more than its target on the canvas uses.
    std::vector<int32_t> wideCount = {0, 0, 80, 40, 65535};
    std::vector<int32_t> shortCount = {0, 0, 80, 40, 0xFFFF};
    for (int i = 0; i < 10; ++i) wideCount.push_back(i * 8), wideCount.push_back(i * 4);
    for (int i = 0; i < 5; ++i) shortCount.push_back((i * 8) | (i * 4) << 16);
    // STRETCHDIBITS of a bitmap of 16 million x 6 pixels carrying 40 bytes over the whole frame.
    std::vector<int32_t> stretch(18, 0);
    stretch[10] = 80, stretch[16] = 80, stretch[17] = 40;
    const std::string wide = DibCarrying(16383998, 6, std::string(40, '\x7F'));
    struct Case {
        const char* what;
        std::string bytes;
        bool drawsBitmap;
    } cases[] = {
        {"polygon of 65535 points carrying 10", EmfWriter().Record(3, wideCount).Bytes(), false},
        {"polyline of 65535 points carrying 10", EmfWriter().Record(4, wideCount).Bytes(), false},
        {"16-bit polyline of 65535 points carrying 10", EmfWriter().Record(87, shortCount).Bytes(), false},
        {"StretchDIBits of 16 million x 6 pixels carrying 40 bytes", EmfWriter().Record(81, stretch, wide).Bytes(), true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        RecordingCanvas c;
        GraphicWork work;
        const Played p = PlayCounted(EmfDrawPicture, kGraphicKindEmf, k.bytes, c, false, &work);
        EXPECT_EQ(p.err, kQelOk);
        EXPECT_TRUE(c.Drawing().empty());
        EXPECT_EQ(work.primitives, 0u);
        EXPECT_LE(work.converted, ConvertedBound(k.bytes.size()));
        EXPECT_EQ(work.converted > 0, k.drawsBitmap);
    }
}

TEST(EmfPlayer, EveryTruncationEndsCleanly) {
    EmfWriter w;
    w.headerSize = 100;
    w.Record(39, {1, 0, Colour(255, 0, 0), 0}).Record(43, {0, 0, 10, 10}).Record(84, TextFixed(0, 0, 2), Utf16(u"ab"));
    const std::string bytes = w.Bytes();
    for (size_t n = 0; n < bytes.size(); ++n) {
        RecordingCanvas c;
        const Played p = Play(bytes.substr(0, n), c);
        EXPECT_NE(p.err, kQelOk) << n;
        EXPECT_EQ(c.depth, 0) << n;
        EXPECT_EQ(c.refs, 1) << n;
    }
}

namespace {


class EmfOnCanvas : public CanvasFixture {};

// STRETCHDIBITS of a 2 x 2 blue bitmap into (40,0)-(60,20), after a red rectangle (0,0)-(20,20).
std::string RedSquareBlueBitmap() {
    EmfWriter w;
    w.Record(39, {1, 0, Colour(255, 0, 0), 0}).Record(37, {int32_t(0x80000008)}).Record(43, {0, 0, 20, 20});
    std::vector<int32_t> v(18, 0);
    v[4] = 40, v[5] = 0, v[10] = 80, v[11] = 40, v[12] = 120, v[13] = 16, v[16] = 20, v[17] = 20;
    v[8] = 2, v[9] = 2;
    w.Record(81, v, SolidDib(2, 2, 0, 0, 255));
    return w.Bytes();
}

} // namespace

TEST_F(EmfOnCanvas, GeneratedPictureDrawsItsPixels) {
    DCanvasWin32* canvas = Make(kCanvasOffscreenNoGlyphCache, {0, 0, 64, 48});
    const std::string bytes = RedSquareBlueBitmap();
    uint32_t kind = 0;
    ASSERT_EQ(DrawPictureBytes(canvas, bytes, {0, 0, 64, 32}, &kind), kQelOk);
    EXPECT_EQ(kind, kGraphicKindEmf);
    EXPECT_TRUE(Same(Pixel(canvas, 8, 8), Rgb(255, 0, 0)));
    EXPECT_TRUE(Same(Pixel(canvas, 40, 8), Rgb(0, 0, 255)));
    EXPECT_TRUE(Same(Pixel(canvas, 25, 20), Rgb(255, 255, 255)));
    DPointerStream* stream = new DPointerStream(bytes.data(), uint32_t(bytes.size()));
    uint32_t wd = 0, ht = 0, depth = 0;
    EXPECT_EQ(canvas->GetGraphicInfo(0, stream, &wd, &ht, &depth), kQelOk);
    EXPECT_EQ(wd, 2000u);
    EXPECT_EQ(ht, 1000u);
    stream->Release();
}

TEST_F(EmfOnCanvas, BitmapsFollowTheCanvasScale) {
    DCanvasWin32* canvas = Make(kCanvasOffscreenNoGlyphCache, {0, 0, 64, 48});
    ASSERT_EQ(canvas->SetScale(1, 2), kQelOk);
    ASSERT_EQ(DrawPictureBytes(canvas, RedSquareBlueBitmap(), {0, 0, 64, 32}), kQelOk);
    // The target lies at device (0, 0) 32 x 16: the square covers x 0..7, the bitmap x 16..23.
    for (int32_t x = 0; x < 32; ++x) {
        const auto want = x < 8 ? Rgb(255, 0, 0) : (x >= 16 && x < 24) ? Rgb(0, 0, 255) : Rgb(255, 255, 255);
        EXPECT_TRUE(Same(Pixel(canvas, x, 4), want)) << x;
    }
}

TEST_F(EmfOnCanvas, CorpusFilesPlayAndSurviveTruncation) {
    const auto files = CorpusPictures(".emf");
    if (files.empty()) GTEST_SKIP() << "no corpus";
    for (const std::string& path : files) {
        std::string bytes;
        ASSERT_TRUE(ReadHostFile(path, bytes)) << path;
        DCanvasWin32* canvas = Make(kCanvasOffscreenNoGlyphCache, {0, 0, 120, 90});
        // 61294.emf is damaged: its second record claims a size of nearly 4 GB. jack-sign.emf is drawn
        // wholly as a path, which this player passes over.
        const bool damaged = path.find("61294.emf") != std::string::npos;
        const bool inkless = damaged || path.find("jack-sign.emf") != std::string::npos;
        EXPECT_EQ(DrawPictureBytes(canvas, bytes, {0, 0, 120, 90}), damaged ? vfileErrEOF : kQelOk) << path;
        // The others draw inside the target, whatever page (mapping mode, window, viewport) they set up.
        const size_t ink = InkUnlike(InkReadPixels(canvas, 120, 90), 120, 90, Rgb(255, 255, 255)).Count();
        EXPECT_EQ(ink > 120 * 90 / 50, !inkless) << path << " ink " << ink;
        for (size_t n : {size_t(10), size_t(100), bytes.size() / 3, bytes.size() / 2, bytes.size() - 1}) {
            if (n >= bytes.size()) continue;
            RecordingCanvas c;
            EXPECT_NE(Play(bytes.substr(0, n), c).err, kQelOk) << path << " " << n;
            EXPECT_EQ(c.depth, 0) << path << " " << n;
        }
    }
}

}  // namespace emf_player_test
