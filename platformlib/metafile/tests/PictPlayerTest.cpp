// The PICT player: pictures written opcode by opcode and drawn on a recording
// canvas give the expected call tables; damaged and truncated pictures end
// with an error code and leave the canvas as it was; pictures made by
// ImageMagick draw their PNG's pixels; the corpus's picture plays.
#include "platformlib/canvas/tests/CanvasFixture.h"
#include "platformlib/metafile/PictPlayer.h"
#include "platformlib/metafile/tests/MetafileTestSupport.h"
#include "platformlib/metafile/tests/PictWriter.h"
#include "platformlib/pictures/GraphicWork.h"
#include "platformlib/metafile/tests/RecordingCanvas.h"
#include "platformlib/pictures/GraphicDraw.h"
#include "platformlib/pictures/GraphicSniff.h"
#include "platformlib/streams/DPointerStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace pict_player_test {

namespace {

Played Play(const std::string& bytes, RecordingCanvas& canvas, CanvasRect target = {0, 0, 200, 200},
            bool stepwise = false) {
    return PlayBytes(PictDrawPicture, kGraphicKindPict, bytes, canvas, target, stepwise);
}

// The calls that draw, each with the fill style and colour set last before it.
std::vector<std::string> DrawingWithStyle(const RecordingCanvas& c) {
    std::vector<std::string> out;
    std::string fill, fore, line;
    for (const std::string& call : c.calls) {
        if (call.rfind("SetFillStyle", 0) == 0) fill = call.substr(13);
        else if (call.rfind("SetForeColor", 0) == 0) fore = call.substr(13);
        else if (call.rfind("SetLineStyle", 0) == 0) line = call.substr(13);
        else if (call.rfind("Fill", 0) == 0) out.push_back(call + " fill " + fill + " " + fore);
        else if (call.rfind("Frame", 0) == 0 || call.rfind("DrawLine", 0) == 0 || call.rfind("DrawArc", 0) == 0)
            out.push_back(call + " line " + line + " " + fore);
        else if (call.rfind("DrawText", 0) == 0) out.push_back(call + " " + fore);
    }
    return out;
}

} // namespace

TEST(PictPlayer, ShapesGiveTheExpectedCallTable) {
    // Frame 100 x 100 onto 200 x 200: every picture unit is two pixels.
    PictWriter w;
    w.Header();
    w.Op(0x0E).U32(205);                                  // FgColor red
    w.Op(0x07).Point(5, 5);                               // PnSize: lines stay one pixel wide
    w.Op(0x30).Rect(10, 10, 30, 40);                      // frameRect
    w.Op(0x09).Bytes({0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0}); // PnPat, 4 bits: dotted
    w.Op(0x31).Rect(0, 0, 5, 5);                          // paintRect
    w.Op(0x0A).Bytes({0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}); // FillPat: hatch 2
    w.Op(0x1B).U16(0x1200).U16(0x3400).U16(0x5600);       // RGBBkCol
    w.Op(0x34).Rect(50, 50, 60, 70);                      // fillRect: background colour set
    w.Op(0x32).Rect(1, 1, 2, 2);                          // eraseRect: nothing drawn
    w.Op(0x09).Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}); // solid pen again
    w.Op(0x1A).U16(0x00FF).U16(0x80FF).U16(0xFF00);       // RGBFgCol: high bytes
    w.Op(0x40).Rect(0, 0, 10, 10).Op(0x49);               // round rectangle: square corners; paintSameRRect
    w.Op(0x50).Rect(20, 20, 40, 30).Op(0x5C);             // frameOval, fillSameOval
    w.Op(0x20).Point(1, 2).Point(3, 4);                   // Line (2,1)-(4,3)
    w.Op(0x21).Point(10, 10);                             // LineFrom
    w.Op(0x22).Point(0, 0).Bytes({5, 0xFE});              // ShortLine dh 5, dv -2
    w.Op(0x23).Bytes({0xFF, 3});                          // ShortLineFrom
    w.Op(0x70).U16(22).Rect(0, 0, 10, 10).Point(0, 0).Point(0, 10).Point(10, 5); // framePoly
    w.Op(0x7C);                                           // fillSamePoly
    w.Op(0x3A).Op(0x8A).Op(0x0B).U32(0x00100010);         // eraseSameRect, eraseSameRgn, OvSize
    RecordingCanvas c;
    const Played p = Play(w.Bytes(), c);
    ASSERT_EQ(p.err, kQelOk);
    EXPECT_EQ(p.progress, 100u);
    const std::vector<std::string> want = {
        "FrameRect [20,20 60x40] line 1 1 1 FF0000",
        "FillRect [0,0 10x10] fill 1 0 FF0000",
        "FillRect [100,100 40x20] fill 2 2 FF0000",
        "FrameRect [0,0 20x20] line 1 1 1 0080FF",
        "FillRect [0,0 20x20] fill 1 0 0080FF",
        "FrameEllipse [40,40 20x40] line 1 1 1 0080FF",
        "FillEllipse [40,40 20x40] fill 2 2 0080FF",
        "DrawLine (4,2) (8,6) line 1 1 1 0080FF",
        "DrawLine (8,6) (20,20) line 1 1 1 0080FF",
        "DrawLine (0,0) (10,-4) line 1 1 1 0080FF",
        "DrawLine (10,-4) (8,2) line 1 1 1 0080FF",
        "FramePolygon (0,0) (20,0) (10,20) line 1 1 1 0080FF",
        "FillPolygon (0,0) (20,0) (10,20) fill 2 2 0080FF",
    };
    EXPECT_EQ(DrawingWithStyle(c), want);
    // Paint with the dotted pen's fill (solid) sets no background; the hatched fill does.
    EXPECT_EQ(c.Matching("SetBackColor"), std::vector<std::string>(3, "SetBackColor 123456"));
    ExpectCanvasLeftAsFound(c);
    EXPECT_EQ(c.Matching("SetClipRect"), std::vector<std::string>{"SetClipRect [0,0 200x200]"});
    EXPECT_EQ(c.Matching("SetTextAlign"), std::vector<std::string>{"SetTextAlign 3"});
}

TEST(PictPlayer, PenPatternsGiveLineStylesAndFills) {
    struct Case {
        std::vector<int> pattern;
        int16_t line, fill;
        uint16_t number;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, 0, 1, 0},                              // white pen: no frame
        {{0xFF, 0, 0, 0, 0, 0, 0, 0}, 3, 2, 0},                           // 8 bits: dotted, hatch 0
        {{0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0}, 4, 1, 0},                     // 24 bits: dash-dot
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0}, 2, 1, 0},               // 40 bits: dashed
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, 1, 0, 0},      // 63 bits: no fill
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1, 1, 0},      // black
        {{0x01, 0x82, 0x44, 0x28, 0x10, 0x28, 0x44, 0x82}, 3, 2, 5},      // cross hatch
    };
    for (const Case& k : cases) {
        uint8_t p[8];
        for (int i = 0; i < 8; ++i) p[i] = uint8_t(k.pattern[i]);
        int16_t line = -1, fill = -1;
        uint16_t number = 99;
        PictClassifyPenPattern(p, &line, &fill, &number);
        EXPECT_EQ(line, k.line) << k.pattern[0] << " " << k.pattern[7];
        EXPECT_EQ(fill, k.fill) << k.pattern[0] << " " << k.pattern[7];
        EXPECT_EQ(number, k.number) << k.pattern[0];
    }
    uint8_t vertical[8] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, other[8] = {0x55, 0, 0, 0, 0, 0, 0, 0};
    int16_t fill = 0;
    uint16_t number = 0;
    PictClassifyFillPattern(vertical, &fill, &number);
    EXPECT_EQ(fill, 2);
    EXPECT_EQ(number, 1);
    PictClassifyFillPattern(other, &fill, &number);
    EXPECT_EQ(fill, 1);
}

TEST(PictPlayer, ArcsColoursAndOrigin) {
    PictWriter w;
    w.Header();
    w.Op(0x0E).U32(12345);                         // an unknown colour constant: grey
    w.Op(0x60).Rect(0, 0, 100, 100).U16(0).U16(90); // frameArc, on a target the frame's size
    w.Op(0x61).Rect(0, 0, 10, 10).U16(0).U16(45);   // paintArc: nothing drawn
    w.Op(0x64).Rect(0, 0, 10, 10).U16(0).U16(45);   // fillArc: nothing drawn
    w.Op(0x68).U16(1).U16(2);                       // frameSameArc: the remembered arc
    w.Op(0x60).Rect(0, 0, 100, 100).U16(90).U16(-90); // negative arc angle
    w.Op(0x30).Rect(10, 20, 30, 40);                // frameRect at x 20
    w.Op(0x0C).U16(10).U16(0);                      // Origin dh 10
    w.Op(0x38);                                     // frameSameRect moved 10 left
    w.Op(0x30).Rect(10, 20, 30, 40);                // a new rectangle at x 20 - 10
    RecordingCanvas c;
    ASSERT_EQ(Play(w.Bytes(), c, {0, 0, 100, 100}).err, kQelOk);
    const std::vector<std::string> want = {
        "DrawArcToPoints [0,0 100x100] (50,0) (100,50) line 1 1 1 C0C0C0",
        "DrawArcToPoints [0,0 10x10] (5,0) (8,1) line 1 1 1 C0C0C0",
        "DrawArcToPoints [0,0 100x100] (50,0) (100,50) line 1 1 1 C0C0C0",
        "FrameRect [20,10 20x20] line 1 1 1 C0C0C0",
        "FrameRect [10,10 20x20] line 1 1 1 C0C0C0",
        "FrameRect [10,10 20x20] line 1 1 1 C0C0C0",
    };
    EXPECT_EQ(DrawingWithStyle(c), want);
}

TEST(PictPlayer, TextIsMacRomanInTheForegroundColour) {
    PictWriter w;
    w.Header();
    w.Op(0x0E).U32(341);                                   // green
    w.Op(0x0D).U16(10);                                    // TxSize 10 -> 20 pixels
    w.Op(0x04).U8(3);                                      // bold italic
    w.Op(0x2C).U16(8).U16(3).PString("Arial\xA5");         // fontName (0xA5 is a bullet)
    w.Op(0x28).Point(20, 50).PString("Caf\x8E");           // LongText
    w.Op(0x29).U8(10).PString("a");                        // DHText
    w.Op(0x2A).U8(5).PString("b");                         // DVText
    w.Op(0x2B).U8(1).U8(1).PString("");                    // DHDVText, empty
    w.Op(0x03).U16(1).Op(0x05).U16(1).Op(0x06).U32(0).Op(0x10).U32(0).U32(0); // skipped text settings
    RecordingCanvas c;
    ASSERT_EQ(Play(w.Bytes(), c).err, kQelOk);
    const std::vector<std::string> want = {
        "DrawTextRange [0043 0061 0066 00E9] 0 4 (100,40) 00FF00",
        "DrawTextRange [0061] 0 1 (120,40) 00FF00",
        "DrawTextRange [0062] 0 1 (120,50) 00FF00",
        "DrawTextRange [] 0 0 (122,52) 00FF00",
    };
    EXPECT_EQ(DrawingWithStyle(c), want);
    const auto fonts = c.Matching("SelectFontInPoints");
    ASSERT_FALSE(fonts.empty());
    EXPECT_EQ(fonts.back(), "SelectFontInPoints Arial\x95 2 20 b1 i1"); // the bullet in Windows-1252
    // Text lines are solid and unfilled.
    const auto lines = c.Matching("SetLineStyle");
    EXPECT_EQ(lines.back(), "SetLineStyle 1 1 1");
}

TEST(PictPlayer, PixelPatternsGiveColoursOrArePassedOver) {
    PictWriter w;
    w.Header();
    w.Op(0x13).U16(2).Raw(std::string(8, '\xFF')).U16(0x1234).U16(0x5678).U16(0x9ABC); // PnPixPat, RGB
    w.Op(0x30).Rect(0, 0, 1, 1);
    // FillPixPat with a full pixel pattern: 8 x 8 at 2 bits (rows of 2 bytes, stored unpacked), a table of
    // two colours, then its rows; the colour stays and the next opcode is read where it starts.
    w.Op(0x14).U16(1).Raw(std::string(8, '\0')).Raw(PixMapBytes(2, 8, 8, 0, 2, 1).data)
        .Raw(ColorTableBytes({0xFF0000, 0x00FF00}).data).Raw(std::string(16, '\x55'));
    w.Op(0x12).U16(1).Raw(std::string(8, '\0')).Raw(PixMapBytes(16, 2, 8, 0, 16, 3).data)
        .Raw(ColorTableBytes({0}).data).U8(2).U16(0).U8(2).U16(0);                             // packed rows
    w.Op(0x30).Rect(0, 0, 2, 2);
    RecordingCanvas c;
    ASSERT_EQ(Play(w.Bytes(), c, {0, 0, 100, 100}).err, kQelOk);
    EXPECT_EQ(DrawingWithStyle(c), (std::vector<std::string>{"FrameRect [0,0 1x1] line 1 1 1 12569A",
                                                            "FrameRect [0,0 2x2] line 1 1 1 12569A"}));
}

TEST(PictPlayer, VersionOnePicturesReadByteOpcodes) {
    PictWriter w(1);
    w.Op(0x30).Rect(10, 10, 20, 20).Op(0xA0).U16(7).Op(0x31).Rect(0, 0, 1, 1);
    RecordingCanvas c;
    ASSERT_EQ(Play(w.Bytes(), c).err, kQelOk);
    EXPECT_EQ(c.Drawing(), (std::vector<std::string>{"FrameRect [20,20 20x20]", "FillRect [0,0 2x2]"}));
}

TEST(PictPlayer, HeaderFormsAndSizeQuery) {
    // An extended header's source rectangle becomes the frame.
    PictWriter ext(2, 0, 0, 100, 100);
    ext.Header(-2, 0, 0, 50, 50).Op(0x30).Rect(0, 0, 50, 50);
    RecordingCanvas c;
    ASSERT_EQ(Play(ext.Bytes(), c).err, kQelOk);
    EXPECT_EQ(c.Drawing(), std::vector<std::string>{"FrameRect [0,0 200x200]"});

    // One with an empty source rectangle keeps the picture frame.
    PictWriter empty;
    empty.Header(-2, 0, 0, 0, 50).Op(0x30).Rect(0, 0, 50, 50);
    RecordingCanvas e;
    ASSERT_EQ(Play(empty.Bytes(), e).err, kQelOk);
    EXPECT_EQ(e.Drawing(), std::vector<std::string>{"FrameRect [0,0 100x100]"});

    // A file's 512-byte header before the picture: the same drawing, sniffed as a picture.
    PictWriter plain(2, 10, 20, 110, 70);
    plain.Header().Op(0x30).Rect(10, 20, 60, 45);
    const std::string file = std::string(512, '\0') + plain.Bytes();
    RecordingCanvas a, b;
    ASSERT_EQ(Play(plain.Bytes(), a).err, kQelOk);
    ASSERT_EQ(Play(file, b).err, kQelOk);
    EXPECT_EQ(a.Drawing(), std::vector<std::string>{"FrameRect [0,0 100x100]"});
    EXPECT_EQ(b.Drawing(), a.Drawing());
    DPointerStream* stream = new DPointerStream(file.data(), uint32_t(file.size()));
    EXPECT_EQ(GraphicSniffType(stream), kGraphicKindPict);
    uint32_t width = 0, height = 0, depth = 9;
    EXPECT_EQ(PictGetPictureInfo(stream, &width, &height, &depth), kQelOk);
    EXPECT_EQ(width, 50u);
    EXPECT_EQ(height, 100u);
    EXPECT_EQ(depth, 0u);
    stream->Release();
}

TEST(PictPlayer, EndOfStreamAndUnknownOpcodes) {
    // Without OpEndPic the end of the stream ends the picture.
    PictWriter w;
    w.Header().Op(0x30).Rect(0, 0, 10, 10);
    RecordingCanvas c;
    const Played p = Play(w.Bytes(false), c);
    EXPECT_EQ(p.err, kQelOk);
    EXPECT_EQ(p.progress, 100u);
    EXPECT_EQ(c.Drawing().size(), 1u);

    // Reserved opcodes are passed over by their lengths; an opcode outside the table ends the playback
    // with what was drawn kept.
    PictWriter r;
    r.Header();
    r.Op(0x0100).U16(0).Op(0x0200).U32(0).Op(0x02FF).Raw(std::string(22, 'x')).Op(0x0C01).Raw(std::string(24, 'x'));
    r.Op(0x7F00).Raw(std::string(254, 'x')).Op(0x8000).Op(0x8100).U32(3).Raw("abc");
    r.Op(0xA2).U16(2).U16(0).Op(0xD0).U32(1).U8(0).Op(0x92).U16(4).U16(0).Op(0x80).U16(2).Op(0xB0);
    r.Op(0x30).Rect(0, 0, 10, 10).Op(0x0201).Op(0x30).Rect(0, 0, 20, 20);
    RecordingCanvas u;
    EXPECT_EQ(Play(r.Bytes(), u).err, graphicsErrPictUnknownOpcode);
    EXPECT_EQ(u.Drawing(), std::vector<std::string>{"FrameRect [0,0 20x20]"});
    EXPECT_EQ(u.depth, 0);
    EXPECT_EQ(u.refs, 1);
}

TEST(PictPlayer, DamagedPicturesEndWithAnError) {
    auto frameOnly = [](int bottom, int right) { return PictWriter(2, 0, 0, bottom, right).Bytes(); };
    auto with = [](auto build) {
        PictWriter w;
        w.Header();
        build(w);
        return w.Bytes();
    };
    struct Case {
        const char* name;
        std::string bytes;
        QelError want;
    } cases[] = {
        {"frame width 0", frameOnly(100, 0), generalErrInvalidParameter},
        {"frame height negative", frameOnly(-5, 100), generalErrInvalidParameter},
        {"shorter than its header", std::string("\x00\x10\x00", 3), vfileErrEOF},
        {"clip region shorter than its box", with([](PictWriter& w) { w.Op(0x01).U16(4).Rect(0, 0, 1, 1); }),
         generalErrInvalidParameter},
        {"polygon shorter than its box", with([](PictWriter& w) { w.Op(0x70).U16(4).Rect(0, 0, 1, 1); }),
         generalErrInvalidParameter},
        {"polygon without points", with([](PictWriter& w) { w.Op(0x71).U16(10).Rect(0, 0, 1, 1); }),
         graphicsErrUnknownError},
        {"same polygon before any", with([](PictWriter& w) { w.Op(0x78); }), graphicsErrUnknownError},
        {"polygon points past the end", with([](PictWriter& w) { w.Op(0x70).U16(4000).Rect(0, 0, 1, 1); }),
         vfileErrEOF},
        {"region shorter than its size", with([](PictWriter& w) { w.Op(0x81).U16(0); }), generalErrInvalidParameter},
        {"long comment past the end", with([](PictWriter& w) { w.Op(0xA1).U16(1).U16(5000); }), vfileErrEOF},
        {"32-bit length past the end", with([](PictWriter& w) { w.Op(0xD5).U32(0xFFFFFFFF); }), vfileErrEOF},
        {"reserved 0x2F shorter than its length", with([](PictWriter& w) { w.Op(0x2F).U16(1); }),
         generalErrInvalidParameter},
        {"colour table past the end",
         with([](PictWriter& w) { w.Op(0x98).Raw(PixMapBytes(8, 1, 8, 0, 8, 1).data).U32(0).U16(0).U16(0xFFFF); }),
         vfileErrEOF},
        {"pixel size 24",
         with([](PictWriter& w) {
             w.Op(0x9A).Raw(PixMapBytes(24, 1, 8, 4, 24, 3, true).data).Rect(0, 0, 1, 8).Rect(0, 0, 1, 8).U16(0);
         }),
         graphicsErrUnknownError},
        {"mask region size 0",
         with([](PictWriter& w) {
             w.Op(0x9B).Raw(PixMapBytes(32, 1, 8, 4, 32, 3, true).data).Rect(0, 0, 1, 8).Rect(0, 0, 1, 8).U16(0).U16(0);
         }),
         generalErrInvalidParameter},
        {"packed row past the end",
         with([](PictWriter& w) {
             w.Op(0x9A).Raw(PixMapBytes(32, 2, 8, 4, 32, 3, true).data).Rect(0, 0, 2, 8).Rect(0, 0, 2, 8).U16(0);
             w.Op(0x30); // read as the row's packed length (0) and then a length of 0x30 bytes
         }),
         vfileErrEOF},
    };
    for (const Case& k : cases) {
        RecordingCanvas c;
        const Played p = Play(k.bytes, c);
        EXPECT_EQ(p.err, k.want) << k.name;
        EXPECT_EQ(p.progress, 100u) << k.name;
        EXPECT_EQ(c.depth, 0) << k.name;
        EXPECT_EQ(c.refs, 1) << k.name;
    }
}

namespace {

// A picture with a little of everything, pixel maps included.
std::string MixedPicture() {
    PictWriter w;
    w.Header();
    w.Op(0x30).Rect(10, 10, 30, 40);
    w.Op(0x70).U16(18).Rect(0, 0, 10, 10).Point(0, 0).Point(0, 10);
    w.Op(0x28).Point(20, 50).PString("Text");
    w.Op(0x98).Raw(PixMapBytes(8, 2, 8, 0, 8, 1).data).Raw(ColorTableBytes({0xFF0000, 0x00FF00}).data)
        .Rect(0, 0, 2, 8).Rect(0, 20, 2, 28).U16(0)
        .U8(2).Bytes({0xF9, 1}).U8(2).Bytes({0xF9, 0}); // two rows, each one run of 8 pixels
    w.Op(0x31).Rect(0, 0, 5, 5);
    return w.Bytes();
}

} // namespace

TEST(PictPlayer, StepwisePlaybackEqualsOneCall) {
    PictWriter w;
    w.Header();
    for (int i = 0; i < 5; ++i) w.Op(0x30).Rect(i, i, 10 + i, 10 + i);
    w.Op(0x50).Rect(0, 0, 5, 5).Op(0x21).Point(9, 9);
    RecordingCanvas one, steps;
    ASSERT_EQ(Play(w.Bytes(), one).err, kQelOk);
    const Played p = Play(w.Bytes(), steps, {0, 0, 200, 200}, true);
    ASSERT_EQ(p.err, kQelOk);
    EXPECT_EQ(p.progress, 100u);
    EXPECT_EQ(steps.Drawing(), one.Drawing());
    EXPECT_EQ(steps.depth, 0);

    // Stopped half way: progress 100, the state freed, the canvas given back.
    const std::string bytes = w.Bytes();
    DPointerStream* stream = new DPointerStream(bytes.data(), uint32_t(bytes.size()));
    CanvasRect target{0, 0, 100, 100};
    GraphicDrawRequest r{};
    r.kind = kGraphicKindPict;
    r.stream = stream;
    r.target = &target;
    r.stepwise = 1;
    RecordingCanvas stopped;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(PictDrawPicture(&r, &stopped), kQelOk);
    EXPECT_EQ(r.progress, 0u);
    r.stop = 1;
    EXPECT_EQ(PictDrawPicture(&r, &stopped), kQelOk);
    EXPECT_EQ(r.progress, 100u);
    EXPECT_EQ(r.keptState, nullptr);
    EXPECT_EQ(stopped.Matching("FrameRect").size(), 2u); // the header opcode, then two rectangles
    EXPECT_EQ(stopped.depth, 0);
    EXPECT_EQ(stopped.refs, 1);
    stream->Release();
}

TEST(PictPlayer, EveryTruncationEndsCleanly) {
    const std::string bytes = MixedPicture();
    RecordingCanvas whole;
    ASSERT_EQ(Play(bytes, whole).err, kQelOk);
    ASSERT_EQ(whole.Drawing().size(), 4u); // the pixel map goes through the raster drawing
    int errors = 0;
    for (size_t n = 0; n < bytes.size(); ++n) {
        RecordingCanvas c;
        const Played p = Play(bytes.substr(0, n), c);
        errors += p.err != kQelOk;
        EXPECT_EQ(p.progress, 100u) << n;
        EXPECT_EQ(c.depth, 0) << n;
        EXPECT_EQ(c.refs, 1) << n;
    }
    EXPECT_GT(errors, int(bytes.size()) / 2); // cuts inside an opcode's data are errors
}

namespace {

class PictOnCanvas : public CanvasFixture {
protected:
    static std::string Fixture(const std::string& name) {
        std::string data;
        ReadHostFile(SourceDir() + "/platformlib/metafile/tests/data/" + name, data);
        return data;
    }
    // Pictures written here get the file header in front, so that the dispatch sniffs them.
    static std::string AsFile(const std::string& picture) { return std::string(512, '\0') + picture; }
};

} // namespace

TEST_F(PictOnCanvas, ImageMagickPicturesDrawTheirPngPixels) {
    struct Case {
        const char* name;
        int32_t width, height;
    } cases[] = {{"rgb", 13, 7}, {"wide", 300, 5}, {"pal", 9, 4}, {"mono", 20, 3}, {"narrow", 1, 3}};
    for (const Case& k : cases) {
        const std::string png = Fixture(std::string(k.name) + ".png"), pict = Fixture(std::string(k.name) + ".pict");
        ASSERT_FALSE(png.empty() || pict.empty()) << k.name;
        DCanvasWin32* canvas = Make(kCanvasOffscreenNoGlyphCache, {0, 0, 320, 20});
        // The PNG drawn by the imaging service above, the picture below, both one to one.
        uint32_t kind = 0;
        ASSERT_EQ(DrawPictureBytes(canvas, png, {0, 0, k.width, k.height}), kQelOk) << k.name;
        ASSERT_EQ(DrawPictureBytes(canvas, pict, {0, 10, k.width, k.height}, &kind), kQelOk) << k.name;
        EXPECT_EQ(kind, kGraphicKindPict);
        int mismatches = 0;
        for (int32_t y = 0; y < k.height; ++y)
            for (int32_t x = 0; x < k.width; ++x)
                mismatches += !Same(Pixel(canvas, x, y), Pixel(canvas, x, y + 10));
        EXPECT_EQ(mismatches, 0) << k.name;
        // Nothing outside the target.
        EXPECT_TRUE(Same(Pixel(canvas, k.width, 10), Rgb(255, 255, 255))) << k.name;
        uint32_t w = 0, h = 0, depth = 0;
        DPointerStream* stream = new DPointerStream(pict.data(), uint32_t(pict.size()));
        EXPECT_EQ(canvas->GetGraphicInfo(0, stream, &w, &h, &depth), kQelOk);
        EXPECT_EQ(w, uint32_t(k.width));
        EXPECT_EQ(h, uint32_t(k.height));
        stream->Release();
    }
}

TEST_F(PictOnCanvas, PixelMapsAreClippedToTheTarget) {
    // A 4 x 2 red pixel map whose destination reaches 2 units past the frame's right edge.
    PictBytes rows;
    for (int row = 0; row < 2; ++row) rows.U8(6).Bytes({0xFD, 0xFF, 0xFD, 0x00, 0xFD, 0x00}); // red planes
    PictWriter p(2, 0, 0, 2, 4);
    p.Header();
    p.Op(0x9A).Raw(PixMapBytes(16, 2, 4, 4, 32, 3, true).data).Rect(0, 0, 2, 4).Rect(0, 2, 2, 6).U16(0).Raw(rows.data);
    DCanvasWin32* canvas = Make(kCanvasOffscreenNoGlyphCache, {0, 0, 64, 48});
    ASSERT_EQ(DrawPictureBytes(canvas, AsFile(p.Bytes()), {8, 8, 8, 4}), kQelOk);
    // Units 2 and 3 of the frame (pixels 12..15) are red; units 4 and 5 would fall outside the target.
    for (int32_t x = 8; x < 20; ++x)
        EXPECT_TRUE(Same(Pixel(canvas, x, 9), (x >= 12 && x < 16) ? Rgb(255, 0, 0) : Rgb(255, 255, 255))) << x;
}

TEST_F(PictOnCanvas, PixelMapsFollowTheCanvasScale) {
    // A red 2 x 2 pixel map over the frame's right half and a frame around the whole, at half scale.
    PictBytes rows;
    for (int row = 0; row < 2; ++row) rows.U8(6).Bytes({0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0x00});
    PictWriter p(2, 0, 0, 2, 4);
    p.Header();
    p.Op(0x9A).Raw(PixMapBytes(8, 2, 2, 4, 32, 3, true).data).Rect(0, 0, 2, 2).Rect(0, 2, 2, 4).U16(0).Raw(rows.data);
    DCanvasWin32* canvas = Make(kCanvasOffscreenNoGlyphCache, {0, 0, 64, 48});
    ASSERT_EQ(canvas->SetScale(1, 2), kQelOk);
    ASSERT_EQ(DrawPictureBytes(canvas, AsFile(p.Bytes()), {16, 16, 16, 8}), kQelOk);
    // Target (16, 16) 16 x 8 lies at device (8, 8) 8 x 4; the map covers its right half.
    for (int32_t x = 6; x < 18; ++x)
        EXPECT_TRUE(Same(Pixel(canvas, x, 9), (x >= 12 && x < 16) ? Rgb(255, 0, 0) : Rgb(255, 255, 255))) << x;
}

TEST_F(PictOnCanvas, PixelMapRowsPastTheFileEndThePictureAfterThoseItHolds) {
    // An 8-bit map claiming 30000 rows of which the file holds 3, one to one: the 3 rows are drawn as
    // the map of those rows alone is, nothing else is, and the picture ends with the stream.
    // The claimed map's file ends with its third row.
    auto picture = [](int rows) {
        PictBytes data;
        for (int i = 0; i < 3; ++i) data.U8(4).Bytes({0xFD, i, 0x00, 2}); // 4 x entry i, then entry 2
        PictWriter p(2, 0, 0, rows, 8);
        p.Header();
        p.Op(0x98).Raw(PixMapBytes(8, rows, 8, 0, 8, 1).data)
            .Raw(ColorTableBytes({0xFF0000, 0x00FF00, 0x0000FF}).data)
            .Rect(0, 0, rows, 8).Rect(0, 0, rows, 8).U16(0).Raw(data.data);
        return AsFile(p.Bytes(rows == 3));
    };
    DCanvasWin32* claimed = Make(kCanvasOffscreenNoGlyphCache, {0, 0, 16, 16});
    DCanvasWin32* held = Make(kCanvasOffscreenNoGlyphCache, {0, 0, 16, 16});
    GraphicWork work;
    {
        const GraphicWorkScope scope(&work);
        EXPECT_EQ(DrawPictureBytes(claimed, picture(30000), {0, 0, 8, 30000}), vfileErrEOF);
    }
    EXPECT_LE(work.converted, 3u * 8);
    ASSERT_EQ(DrawPictureBytes(held, picture(3), {0, 0, 8, 3}), kQelOk);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) EXPECT_TRUE(Same(Pixel(claimed, x, y), Pixel(held, x, y))) << x << "," << y;
    EXPECT_TRUE(Same(Pixel(claimed, 0, 2), Rgb(0, 0, 255)));
    EXPECT_TRUE(Same(Pixel(claimed, 0, 3), Rgb(255, 255, 255)));
}

TEST_F(PictOnCanvas, CorpusPicturesPlay) {
    const auto files = CorpusPictures(".pict");
    if (files.empty()) GTEST_SKIP() << "no corpus";
    for (const std::string& path : files) {
        std::string bytes;
        ASSERT_TRUE(ReadHostFile(path, bytes)) << path;
        DCanvasWin32* canvas = Make(kCanvasOffscreenNoGlyphCache, {0, 0, 160, 120});
        uint32_t kind = 0;
        ASSERT_EQ(DrawPictureBytes(canvas, bytes, {0, 0, 160, 120}, &kind), kQelOk) << path;
        EXPECT_EQ(kind, kGraphicKindPict) << path;
        EXPECT_GT(CountInk(canvas, 160, 120), 100) << path;
        for (size_t n : {size_t(530), bytes.size() / 3, bytes.size() / 2, bytes.size() - 3}) {
            RecordingCanvas c;
            (void)Play(bytes.substr(0, n), c);
            EXPECT_EQ(c.depth, 0) << path << " " << n;
        }
    }
}

}  // namespace pict_player_test
