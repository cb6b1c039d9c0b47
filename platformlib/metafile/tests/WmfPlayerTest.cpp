// The Windows metafile player: files written record by record and drawn on a
// recording canvas give the expected call tables; damaged files end with an
// error and never read outside their records; the corpus's files play.
#include "platformlib/canvas/tests/CanvasFixture.h"
#include "platformlib/metafile/WmfPlayer.h"
#include "platformlib/metafile/tests/MetafileTestSupport.h"
#include "platformlib/pictures/GraphicDraw.h"
#include "platformlib/pictures/GraphicSniff.h"
#include "platformlib/streams/DPointerStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes a WMF record by record.
class WmfWriter {
public:
    explicit WmfWriter(bool placeable = false) : placeable(placeable) {}
    WmfWriter& Record(uint16_t function, const std::vector<int> words, const std::string& bytes = "") {
        std::string r;
        const uint32_t size = uint32_t(3 + words.size() + (bytes.size() + 1) / 2);
        PutLe32(r, size);
        PutLe16(r, function);
        for (int w : words) PutLe16(r, uint16_t(w));
        r += bytes;
        if (bytes.size() % 2) r += '\0';
        records += r;
        largest = std::max(largest, size);
        return *this;
    }
    // A record with a raw size word, for damaged files.
    WmfWriter& Raw(uint32_t size, uint16_t function, const std::string& params) {
        std::string r;
        PutLe32(r, size);
        PutLe16(r, function);
        records += r + params;
        return *this;
    }
    std::string Bytes(bool withEnd = true, uint32_t largestOverride = 0) const {
        std::string out;
        if (placeable) {
            PutLe32(out, 0x9AC6CDD7);
            out += std::string(18, '\0');
        }
        std::string body = records;
        if (withEnd) {
            PutLe32(body, 3);
            PutLe16(body, 0);
        }
        PutLe16(out, 1);
        PutLe16(out, 9);
        PutLe16(out, 0x300);
        PutLe32(out, uint32_t((18 + body.size()) / 2));
        PutLe16(out, 0);
        PutLe32(out, largestOverride ? largestOverride : largest);
        PutLe16(out, 0);
        return out + body;
    }

private:
    bool placeable;
    std::string records;
    uint32_t largest = 3;
};

std::vector<int> Color(uint8_t r, uint8_t g, uint8_t b) { return {r | (g << 8), b}; }

Played Play(const std::string& bytes, RecordingCanvas& canvas, CanvasRect target = {0, 0, 200, 200},
            bool stepwise = false) {
    return PlayBytes(WmfDrawPicture, kGraphicKindWmf, bytes, canvas, target, stepwise);
}

// Window 100 x 100 onto a 200 x 200 target: every logical unit is two pixels.
WmfWriter Window100() {
    WmfWriter w;
    w.Record(0x020B, {0, 0}).Record(0x020C, {100, 100});
    return w;
}

} // namespace

TEST(WmfPlayer, ShapesGiveTheExpectedCallTable) {
    WmfWriter w = Window100();
    w.Record(0x02FC, {0, Color(255, 0, 0)[0], Color(255, 0, 0)[1], 0})      // solid red brush
        .Record(0x02FA, {0, 3, 0, Color(0, 0, 255)[0], Color(0, 0, 255)[1]}) // blue pen, 3 units
        .Record(0x041B, {40, 30, 10, 5})                                      // rect (5,10)-(30,40)
        .Record(0x0418, {20, 20, 0, 0})                                       // ellipse
        .Record(0x0214, {1, 2}).Record(0x0213, {11, 12})                      // move (2,1), line to (12,11)
        .Record(0x0325, {2, 0, 0, 50, 50})                                    // polyline
        .Record(0x0324, {3, 0, 0, 10, 0, 0, 10})                              // polygon
        .Record(0x061C, {9, 9, 40, 30, 10, 5})                                // roundrect: a plain rectangle
        .Record(0x0817, {0, 10, 10, 0, 20, 20, 0, 0})                         // arc
        .Record(0x0626, {1, 2, 3, 4, 5});                                     // an escape: skipped
    RecordingCanvas c;
    const Played p = Play(w.Bytes(), c);
    ASSERT_EQ(p.err, kQelOk);
    EXPECT_EQ(p.progress, 100u);
    const std::vector<std::string> want = {
        "FillRect [10,20 50x60]",           "FrameRect [10,20 50x60]",
        "FillEllipse [0,0 40x40]",          "FrameEllipse [0,0 40x40]",
        "DrawLine (4,2) (24,22)",           "DrawPolyline (0,0) (100,100)",
        "FillPolygon (0,0) (20,0) (0,20)",  "FramePolygon (0,0) (20,0) (0,20)",
        "FillRect [10,20 50x60]",           "FrameRect [10,20 50x60]",
        "DrawArcToPoints [0,0 40x40] (20,0) (0,20)",
    };
    EXPECT_EQ(c.Drawing(), want);
    // The pen is 3 units = 6 pixels wide in both directions; the brush fills red and the pen outlines blue.
    EXPECT_EQ(c.Matching("SetLineStyle").back(), "SetLineStyle 1 6 6");
    EXPECT_EQ(c.Matching("SetFillStyle").back(), "SetFillStyle 1 0");
    // The open pushes the canvas state and clips to the target; the close pops it.
    ExpectCanvasLeftAsFound(c);
    EXPECT_EQ(c.calls[2], "SetClipRect [0,0 200x200]");
}

TEST(WmfPlayer, HeaderForms) {
    WmfWriter plain, placeable(true);
    plain.Record(0x041B, {10, 10, 0, 0});
    placeable.Record(0x041B, {10, 10, 0, 0});
    for (const std::string& bytes : {plain.Bytes(), placeable.Bytes()}) {
        RecordingCanvas c;
        EXPECT_EQ(Play(bytes, c).err, kQelOk);
        // No window records: the 1024 x 1024 default window.
        EXPECT_EQ(c.Matching("FrameRect"), std::vector<std::string>{"FrameRect [0,0 1x1]"});
        DPointerStream s(bytes.data(), uint32_t(bytes.size()));
        s.AddRef(); // the stream lives on the stack
        uint32_t wd = 0, ht = 0, depth = 0;
        EXPECT_EQ(WmfGetPictureInfo(&s, &wd, &ht, &depth), kQelOk);
        EXPECT_EQ(wd, 1u);
        EXPECT_EQ(ht, 1u);
        EXPECT_EQ(depth, 8u);
        EXPECT_EQ(GraphicSniffType(&s), kGraphicKindWmf);
    }
    std::string bad = plain.Bytes();
    bad[2] = 8; // header size 8 words
    RecordingCanvas c;
    EXPECT_EQ(Play(bad, c).err, generalErrNotImplemented);
    EXPECT_TRUE(c.Drawing().empty());
    EXPECT_EQ(c.depth, 0);
}

TEST(WmfPlayer, TextIsDecodedByTheFontCharacterSet) {
    struct Case {
        uint8_t charset;
        std::string bytes;
        const char* units;
    } cases[] = {
        {0, "A\xE9", "0041 00E9"},           // 1252
        {0, "\x80", "20AC"},                // the euro sign of 1252
        {2, "\xF0\x41", "00F0 0041"},       // symbol fonts keep the byte values
        {128, "\x82\xA0", "3042"},          // Shift-JIS hiragana a
        {134, "\xC4\xE3", "4F60"},          // GBK ni
        {136, "\xA4\x40", "4E00"},          // Big5 one
    };
    for (const Case& k : cases) {
        WmfWriter w = Window100();
        std::string font(18, '\0');
        font[0] = 10;            // height 10
        font[8] = char(0xBC);    // weight 700
        font[9] = 2;
        font[13] = char(k.charset);
        font[17] = 0x10;         // roman
        font += "Arial";
        w.Record(0x02FB, {}, font);
        std::string text = k.bytes;
        std::vector<int> point = {7, 3}; // y, x
        std::string params;
        PutLe16(params, uint16_t(text.size()));
        params += text;
        if (text.size() % 2) params += '\0';
        PutLe16(params, 7);
        PutLe16(params, 3);
        w.Record(0x0521, {}, params);
        RecordingCanvas c;
        ASSERT_EQ(Play(w.Bytes(), c).err, kQelOk) << int(k.charset);
        const auto drawn = c.Matching("DrawTextRange");
        ASSERT_EQ(drawn.size(), 1u) << int(k.charset);
        EXPECT_EQ(drawn[0].substr(0, drawn[0].find(']') + 1), std::string("DrawTextRange [") + k.units + "]")
            << int(k.charset);
        EXPECT_NE(drawn[0].find("(6,14)"), std::string::npos) << drawn[0]; // the point after the padding
        EXPECT_EQ(c.Matching("SelectFontInPoints").back(), "SelectFontInPoints Arial 2 20 b1 i0");
    }
}

TEST(WmfPlayer, ExtTextOutFindsItsTextByTheOptions) {
    for (uint16_t options : {0, 4}) {
        WmfWriter w = Window100();
        std::string params;
        PutLe16(params, 5); // y
        PutLe16(params, 4); // x
        PutLe16(params, 2);
        PutLe16(params, options);
        if (options) params += std::string(8, '\x7F'); // the clipping rectangle
        params += "Hi";
        w.Record(0x0A32, {}, params);
        RecordingCanvas c;
        ASSERT_EQ(Play(w.Bytes(), c).err, kQelOk);
        EXPECT_EQ(c.Matching("DrawTextRange"), std::vector<std::string>{"DrawTextRange [0048 0069] 0 2 (8,10)"});
    }
}

TEST(WmfPlayer, ObjectTableReusesFreedEntriesAndIgnoresUnknownIndexes) {
    WmfWriter w = Window100();
    w.Record(0x02FC, {0, 0x00FF, 0, 0})   // 0: red brush
        .Record(0x02FC, {0, 0xFF00, 0, 0}) // 1: green brush
        .Record(0x01F0, {0})              // delete 0
        .Record(0x02FC, {0, 0, 0x00FF, 0}) // blue brush takes index 0
        .Record(0x012D, {1})              // green
        .Record(0x041B, {1, 1, 0, 0})
        .Record(0x012D, {0})              // blue
        .Record(0x012D, {7})              // outside the table: nothing
        .Record(0x012D, {-1})
        .Record(0x041B, {1, 1, 0, 0});
    RecordingCanvas c;
    ASSERT_EQ(Play(w.Bytes(), c).err, kQelOk);
    std::vector<std::string> fills;
    for (size_t i = 1; i < c.calls.size(); ++i)
        if (c.calls[i].rfind("FillRect", 0) == 0) fills.push_back(c.calls[i - 1]);
    EXPECT_EQ(fills, (std::vector<std::string>{"SetForeColor 00FF00", "SetForeColor 0000FF"}));
}

TEST(WmfPlayer, SavedStatesAndViewportFactors) {
    WmfWriter w = Window100();
    w.Record(0x001E, {})                      // save the 100 x 100 window
        .Record(0x020C, {50, 50})
        .Record(0x041B, {10, 10, 0, 0})       // 4 pixels a unit
        .Record(0x0127, {-1})
        .Record(0x041B, {10, 10, 0, 0})       // 2 pixels a unit again
        .Record(0x0412, {0, 1, 2, 1})         // yNum 0: ignored
        .Record(0x0412, {2, 1, 2, 1})         // halves the pens made after it, not the points
        .Record(0x02FA, {0, 4, 0, 0, 0})
        .Record(0x041B, {10, 10, 0, 0})
        .Record(0x0127, {-1})                 // nothing saved: everything zero, window extent 0
        .Record(0x041B, {10, 10, 0, 0});
    RecordingCanvas c;
    ASSERT_EQ(Play(w.Bytes(), c).err, kQelOk);
    EXPECT_EQ(c.Matching("FrameRect"), (std::vector<std::string>{"FrameRect [0,0 40x40]", "FrameRect [0,0 20x20]",
                                                                 "FrameRect [0,0 20x20]", "FrameRect [0,0 0x0]"}));
    EXPECT_EQ(c.Matching("SetLineStyle").back(), "SetLineStyle 1 4 4");
}

TEST(WmfPlayer, PolyPolygonDrawsEachPolygonFromItsOwnPoints) {
    // SETPOLYFILLMODE 2 (winding) reaches the canvas's fill; back to 1 the fill alternates again.
    WmfWriter w = Window100();
    w.Record(0x0106, {2}).Record(0x0538, {2, 4, 4, 0, 0, 1, 0, 1, 1, 0, 1, 5, 5, 6, 5, 6, 6, 5, 6});
    w.Record(0x0106, {1}).Record(0x0324, {3, 0, 0, 1, 0, 0, 1});
    RecordingCanvas c;
    ASSERT_EQ(Play(w.Bytes(), c).err, kQelOk);
    EXPECT_EQ(c.Matching("FillPolygon"),
              (std::vector<std::string>{"FillPolygon winding (0,0) (2,0) (2,2) (0,2)",
                                        "FillPolygon winding (10,10) (12,10) (12,12) (10,12)",
                                        "FillPolygon (0,0) (2,0) (0,2)"}));
}

TEST(WmfPlayer, DamagedRecordsEndThePlaybackOrAreSkipped) {
    struct Case {
        const char* what;
        std::string bytes;
        QelError err;
        size_t drawn;
    };
    const std::string good = Window100().Record(0x041B, {1, 1, 0, 0}).Bytes(false);
    std::vector<Case> cases;
    for (uint32_t size : {0u, 1u, 2u})
        cases.push_back({"size below 3", Window100().Raw(size, 0x041B, "").Bytes(), generalErrInvalidParameter, 0});
    cases.push_back({"no end record", good, vfileErrEOF, 1});
    cases.push_back({"record past the end", Window100().Raw(40, 0x041B, "\x01\0\x01\0\0\0\0\0").Bytes(false, 40),
                     vfileErrEOF, 0});
    cases.push_back({"garbage in the size's high word", Window100().Raw(0x4A0007, 0x041B, std::string("\x01\0\x01\0\0\0\0\0", 8)).Bytes(),
                     kQelOk, 1});
    cases.push_back({"record larger than the header's largest",
                     Window100().Record(0x0324, {3, 0, 0, 1, 1, 2, 2}).Bytes(true, 5), kQelOk, 1});
    cases.push_back({"huge largest record in a small file", Window100().Record(0x041B, {1, 1, 0, 0}).Bytes(true, 0x7FFFFFFF),
                     kQelOk, 1});
    cases.push_back({"polygon count past the record", Window100().Record(0x0324, {400, 0, 0, 1, 1}).Bytes(), kQelOk, 0});
    cases.push_back({"polypolygon counts past the record", Window100().Record(0x0538, {9000, 3}).Bytes(), kQelOk, 0});
    cases.push_back({"text count past the record", Window100().Record(0x0521, {300, 0x4141, 0, 0}).Bytes(), kQelOk, 0});
    cases.push_back({"exttext count past the record", Window100().Record(0x0A32, {0, 0, 99, 0, 0x4141}).Bytes(), kQelOk, 0});
    cases.push_back({"rectangle without parameters", Window100().Record(0x041B, {}).Bytes(), kQelOk, 0});
    cases.push_back({"window extent 0", WmfWriter().Record(0x020C, {0, 0}).Record(0x041B, {1, 1, 0, 0})
                                            .Record(0x02FA, {0, 1, 0, 0, 0}).Bytes(), kQelOk, 1});
    cases.push_back({"dib that is not one", Window100().Record(0x0B41, {0, 0, 0, 0, 0, 0, 10, 10, 0, 0, 1, 2, 3}).Bytes(),
                     kQelOk, 0});
    for (const Case& k : cases) {
        RecordingCanvas c;
        const Played p = Play(k.bytes, c);
        EXPECT_EQ(p.err, k.err) << k.what;
        EXPECT_EQ(p.progress, 100u) << k.what;
        EXPECT_EQ(c.Matching("FrameRect").size() + c.Matching("FramePolygon").size() +
                      c.Matching("DrawTextRange").size(), k.drawn) << k.what;
        EXPECT_EQ(c.depth, 0) << k.what;
        EXPECT_EQ(c.refs, 1) << k.what;
    }
}

TEST(WmfPlayer, StepwiseDrawsOneRecordPerCallAndStops) {
    WmfWriter w = Window100();
    for (int i = 0; i < 5; ++i) w.Record(0x041B, {i + 1, i + 1, i, i});
    const std::string bytes = w.Bytes();
    RecordingCanvas all, steps;
    ASSERT_EQ(Play(bytes, all).err, kQelOk);
    ASSERT_EQ(Play(bytes, steps, {0, 0, 200, 200}, true).err, kQelOk);
    EXPECT_EQ(all.Drawing(), steps.Drawing());

    RecordingCanvas stopped;
    const Played p = PlayBytes(WmfDrawPicture, kGraphicKindWmf, bytes, stopped, {0, 0, 200, 200}, true, 4);
    EXPECT_EQ(p.err, kQelOk);
    EXPECT_EQ(p.progress, 100u);
    EXPECT_EQ(p.keptState, nullptr);
    EXPECT_EQ(stopped.Matching("FrameRect").size(), 2u); // two window records, then two rectangles
    EXPECT_EQ(stopped.depth, 0);
    EXPECT_EQ(stopped.refs, 1);
}

TEST(WmfPlayer, RecordsCostWhatTheyCarry) {
    // Counts and sizes a record declares past the bytes it carries buy no work: point counts past
    // the record are passed over, and a bitmap converts no more than its target on the canvas uses.
    std::vector<int> tenPoints = {65535};
    for (int i = 0; i < 20; ++i) tenPoints.push_back(i * 5);
    std::vector<int> polygons = {65535, 3, 3, 3};
    for (int i = 0; i < 6; ++i) polygons.push_back(i * 7);
    // A bitmap of 16 million x 6 pixels carrying 40 bytes over the whole window, and one of 1 million
    // x 255 16-bit pixels (both once took many seconds to draw): the row the first carries is a
    // sixth of the target and drawn; the second's is less than a row of the target, and is not.
    const std::string wide = DibCarrying(16383998, 6, std::string(40, '\x7F'));
    std::string wide16 = DibCarrying(1048693, 255, std::string(40, '\x3C'));
    wide16[14] = 16;
    struct Case {
        const char* what;
        std::string bytes;
        uint64_t mostPrimitives;
        bool drawsBitmap;
    } cases[] = {
        {"polygon of 65535 points carrying 10", Window100().Record(0x0324, tenPoints).Bytes(), 0, false},
        {"polyline of 65535 points carrying 10", Window100().Record(0x0325, tenPoints).Bytes(), 0, false},
        {"poly-polygon of 65535 polygons carrying 3", Window100().Record(0x0538, polygons).Bytes(), 0, false},
        {"StretchDIB of 16 million x 6 pixels carrying 40 bytes",
         Window100().Record(0x0F43, {0x0020, 0x00CC, 0, 6, 0, 0, 0, 100, 100, 0, 0}, wide).Bytes(), 0, true},
        {"StretchDIB of 1 million x 255 16-bit pixels carrying 40 bytes",
         Window100().Record(0x0F43, {0x0020, 0x00CC, 0, 255, 0, 0, 0, 100, 100, 0, 0}, wide16).Bytes(), 0, false},
        {"DibStretchBlt of 16 million x 6 pixels carrying 40 bytes",
         Window100().Record(0x0B41, {0x0020, 0x00CC, 6, 0, 0, 0, 100, 100, 0, 0}, wide).Bytes(), 0, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        RecordingCanvas c;
        GraphicWork work;
        const Played p = PlayCounted(WmfDrawPicture, kGraphicKindWmf, k.bytes, c, false, &work);
        EXPECT_EQ(p.err, kQelOk);
        EXPECT_TRUE(c.Drawing().empty());
        EXPECT_LE(work.primitives, k.mostPrimitives);
        EXPECT_LE(work.converted, ConvertedBound(k.bytes.size()));
        EXPECT_EQ(work.converted > 0, k.drawsBitmap);
    }
}

TEST(WmfPlayer, ManyHugeBitmapTargetsAreStoppedByTheBudget) {
    // One logical unit is 48 x 32 device pixels. A hundred StretchDIB records of a bitmap declaring 16
    // million columns each ask for a target 62400 pixels wide, whose scaling tables the drawing must
    // make whatever part of it lands on the canvas: the picture is stopped, the canvas given back.
    // The same records with targets of one unit play to the end.
    const std::string wide = DibCarrying(16383998, 1, std::string(40, '\x7F'));
    for (int units : {1300, 1}) {
        SCOPED_TRACE(units);
        WmfWriter w;
        w.Record(0x020B, {0, 0}).Record(0x020C, {1, 1});
        for (int i = 0; i < 100; ++i) w.Record(0x0F43, {0x0020, 0x00CC, 0, 1, 0, 0, 0, 1, units, 0, 0}, wide);
        const std::string bytes = w.Bytes();
        for (bool stepwise : {false, true}) {
            RecordingCanvas c;
            GraphicWork work;
            const Played p = PlayCounted(WmfDrawPicture, kGraphicKindWmf, bytes, c, stepwise, &work);
            EXPECT_EQ(p.err, units == 1 ? kQelOk : graphicsErrPictureTooComplex);
            EXPECT_EQ(p.progress, 100u);
            EXPECT_EQ(p.keptState, nullptr);
            EXPECT_EQ(c.depth, 0);
            EXPECT_EQ(c.refs, 1);
            EXPECT_GT(work.converted, 0u);
        }
    }
}

TEST(WmfPlayer, EveryTruncationEndsCleanly) {
    WmfWriter w = Window100();
    w.Record(0x02FC, {0, 0x00FF, 0, 0}).Record(0x041B, {10, 10, 0, 0}).Record(0x0521, {3, 0x4241, 0x43, 1, 1});
    const std::string bytes = w.Bytes();
    for (size_t n = 0; n < bytes.size(); ++n) {
        RecordingCanvas c;
        const Played p = Play(bytes.substr(0, n), c);
        EXPECT_NE(p.err, kQelOk) << n;
        EXPECT_EQ(c.depth, 0) << n;
    }
}

namespace {


class WmfOnCanvas : public CanvasFixture {};

} // namespace

TEST_F(WmfOnCanvas, GeneratedPictureDrawsItsPixels) {
    DCanvasWin32* canvas = Make(kCanvasOffscreenNoGlyphCache, {0, 0, 64, 48});
    WmfWriter w = Window100();
    w.Record(0x02FC, {0, 0x00FF, 0, 0}).Record(0x02FA, {5, 0, 0, 0, 0}).Record(0x041B, {50, 50, 0, 0});
    const std::string bytes = w.Bytes();
    uint32_t kind = 0;
    ASSERT_EQ(DrawPictureBytes(canvas, bytes, {0, 0, 40, 40}, &kind), kQelOk);
    EXPECT_EQ(kind, kGraphicKindWmf);
    EXPECT_TRUE(Same(Pixel(canvas, 5, 5), Rgb(255, 0, 0)));
    EXPECT_TRUE(Same(Pixel(canvas, 30, 30), Rgb(255, 255, 255)));
    DPointerStream* stream = new DPointerStream(bytes.data(), uint32_t(bytes.size()));
    uint32_t wd = 0, ht = 0, depth = 0;
    EXPECT_EQ(canvas->GetGraphicInfo(kGraphicKindWmf, stream, &wd, &ht, &depth), kQelOk);
    EXPECT_EQ(wd, 1u);
    stream->Release();
}

TEST_F(WmfOnCanvas, BitmapsFollowTheCanvasScale) {
    // A red 1 x 1 bitmap stretched over the right half of the window, at half scale.
    WmfWriter w = Window100();
    w.Record(0x0F43, {0x0020, 0x00CC, 0, 1, 1, 0, 0, 100, 50, 0, 50}, SolidDib(1, 1, 255, 0, 0));
    DCanvasWin32* canvas = Make(kCanvasOffscreenNoGlyphCache, {0, 0, 64, 48});
    ASSERT_EQ(canvas->SetScale(1, 2), kQelOk);
    ASSERT_EQ(DrawPictureBytes(canvas, w.Bytes(), {16, 16, 16, 8}), kQelOk);
    // Target (16, 16) 16 x 8 lies at device (8, 8) 8 x 4; the bitmap covers its right half.
    for (int32_t x = 6; x < 18; ++x) {
        const auto want = (x >= 12 && x < 16) ? Rgb(255, 0, 0) : Rgb(255, 255, 255);
        EXPECT_TRUE(Same(Pixel(canvas, x, 9), want)) << x;
    }
}

TEST_F(WmfOnCanvas, CorpusFilesPlayAndSurviveTruncation) {
    const auto files = CorpusPictures(".wmf");
    if (files.empty()) GTEST_SKIP() << "no corpus";
    DCanvasWin32* canvas = Make(kCanvasOffscreenNoGlyphCache, {0, 0, 120, 90});
    for (const std::string& path : files) {
        std::string bytes;
        ASSERT_TRUE(ReadHostFile(path, bytes)) << path;
        EXPECT_EQ(DrawPictureBytes(canvas, bytes, {0, 0, 120, 90}), kQelOk) << path;
        // Cut at a few places, on a recording canvas (fast): an error or a clean end, never a fault.
        for (size_t n : {size_t(10), size_t(30), bytes.size() / 3, bytes.size() / 2, bytes.size() - 1}) {
            if (n >= bytes.size()) continue;
            RecordingCanvas c;
            (void)Play(bytes.substr(0, n), c);
            EXPECT_EQ(c.depth, 0) << path << " " << n;
        }
    }
}
