// The canvas manager: metrics by width, zoom and font scaling, the picture cache, drawing held back from
// the screen, capitals, symbol substitution and the error codes.
#include "word/layout/DCanvasManager.h"

#include "LayoutTestWorld.h"
#include "foundation/io/IQelStream.h"
#include "word/model/interface/IModel.h"

#include <gtest/gtest.h>

namespace scribon {

namespace {

// A picture's bytes: only the reference count matters here.
class CanvasTestStream : public IQelStream {
public:
    // Does nothing because the tests keep the stream as a local variable, so a release must never
    // free it.
    void DeletingDestructor(uint32_t) override {}
    // Returns the count after the change, as Release does. The test's own reference is the 1 that
    // refs starts with, so a value of 2 means that the cache holds exactly one.
    uint32_t AddRef() override { return uint32_t(++refs); }
    uint32_t Release() override { return uint32_t(--refs); }
    QelError Read(uint32_t, void*, uint32_t* n) override {
        if (n) *n = 0;
        return kQelOk;
    }
    QelError Write(uint32_t, const void*, uint32_t*) override { return generalErrNotImplemented; }
    QelError Seek(int32_t, uint32_t) override { return kQelOk; }
    QelError Tell(uint32_t* p) override {
        *p = 0;
        return kQelOk;
    }
    QelError GetSize(uint32_t* s) override {
        *s = 0;
        return kQelOk;
    }
    QelError SetSize(uint32_t) override { return generalErrNotImplemented; }
    int refs = 1;
};

// Stores the text as single bytes without the terminating zero, then converts it, so that
// GetWideText can be read as UTF-16. It uses EXPECT because ASSERT needs a function returning
// void, and it returns s so that it can be nested in a call's arguments.
VString* CanvasTestText(VString* s, const char* text) {
    EXPECT_EQ(kQelOk, s->SetBytes(text, uint32_t(strlen(text)), kVStringCp1252));
    EXPECT_EQ(kQelOk, s->ConvertTo(kVStringUtf16LE));
    return s;
}

} // namespace

// Each row gives a screen width and the table compression with the scales they must lead to. The
// picture width is the screen less 17 pixels (240 gives 223, 480 gives 463) and the half inch is
// the truncated half of the inch (37 gives 18). The third row differs from the first only in the
// compression, which doubles the table scale from 34 to 68, raises the indent scale to the same 68
// and leaves the pixels per inch alone.
TEST(CanvasManager, MetricsOfTheHandheldScreen) {
    struct Case {
        int32_t width;
        uint8_t compress;
        int32_t textTpp, tableTpp, indentTpp, perInch, perHalfInch, maxPictureWidth;
    } cases[] = {
        {240, 0, 31, 34, 38, 37, 18, 223},
        {480, 0, 31, 34, 34, 46, 23, 463},
        {240, 1, 31, 68, 68, 37, 18, 223},
    };
    for (const Case& c : cases) {
        FixedCanvasFactory factory;
        LayoutStubResources resources;
        LayoutCanvasManager canvas;
        // Has to be set before the metrics are computed, since the table and indent scales depend
        // on it.
        canvas.compressTables = c.compress;
        const CanvasRect screen{0, 0, c.width, 320};
        ASSERT_EQ(kQelOk, canvas.Initialize(&factory, &resources, &screen, nullptr, c.width));
        ASSERT_EQ(kQelOk, canvas.InitViewMetrics(c.width, 320));
        const ViewMetrics& m = canvas.metrics;
        EXPECT_EQ(c.textTpp, m.textTwipsPerPixel) << c.width;
        EXPECT_EQ(c.tableTpp, m.tableTwipsPerPixel) << c.width;
        EXPECT_EQ(c.indentTpp, m.indentTwipsPerPixel) << c.width;
        EXPECT_EQ(c.perInch, m.pixelsPerInch) << c.width;
        EXPECT_EQ(c.perHalfInch, m.pixelsPerHalfInch) << c.width;
        EXPECT_EQ(c.maxPictureWidth, m.maxPictureWidth) << c.width;
        // The values from here on are the same for every row, so neither the width nor the
        // compression may influence them. The picture height is the 320 of the screen less 2.
        EXPECT_EQ(318, m.maxPictureHeight);
        EXPECT_EQ(11, m.emptyLineHeight);
        EXPECT_EQ(10, m.referenceLineHeight);
        EXPECT_EQ(80, m.lineStep);
        EXPECT_EQ(2, m.smallGap);
        EXPECT_EQ(24, m.fourCharWidths);
        EXPECT_EQ(1, m.lineSpacingDivisor);
        EXPECT_EQ(3, m.tableLevelLimit);
        EXPECT_EQ(2, m.maxPaneCount);
        EXPECT_EQ(30, m.minimumPaneHeight);
        EXPECT_EQ(1, m.caretFlag);
        EXPECT_EQ(1, m.blockMargin);
        EXPECT_STREQ("Arial", m.titleFontName);
        EXPECT_EQ(204, m.titleBackColor.red);
        EXPECT_EQ(255, m.markColorAlt.blue);
        EXPECT_EQ(0, m.markColorAlt.red);
        EXPECT_EQ(255, m.selectionColor.green);
        EXPECT_EQ(0, canvas.immediateDrawing) << "the device class starts with screen drawing held back";
    }
}

// Covers the inputs that could bring a scale to zero or below: a character wider than the screen,
// a character of no width, and screens of 1, 12 and 16 pixels, which are narrower than the 17
// pixels taken off for the picture width. Twips are divided by these scales, so a zero would break
// every later conversion.
TEST(CanvasManager, ScalesStayAtLeastOneForHugeCharactersAndSlivers) {
    struct Case {
        int32_t width;
        int32_t charW;
    } cases[] = {{240, 500}, {240, 0}, {12, 6}, {1, 6}, {16, 6}, {2000, 6}};
    for (const Case& c : cases) {
        LayoutCanvasWorld world(c.width, 320);
        // The world has already computed its metrics when it was built, so the new width only
        // counts after InitViewMetrics runs again.
        world.factory.widths[u'W'] = c.charW;
        ASSERT_EQ(kQelOk, world.canvas.InitViewMetrics(c.width, 320));
        const ViewMetrics& m = world.canvas.metrics;
        for (int32_t v : {m.textTwipsPerPixel, m.tableTwipsPerPixel, m.indentTwipsPerPixel, m.pixelsPerInch,
                          m.pixelsPerHalfInch, m.charWidthW, m.maxPictureWidth, m.maxPictureHeight})
            EXPECT_GE(v, 1) << "width " << c.width << " W " << c.charW;
        int32_t w = 0, h = 0;
        // 1440 twips are one inch. Even on a view one pixel wide the fitted picture must keep a
        // width of at least one pixel.
        EXPECT_EQ(kQelOk, world.canvas.FitPictureSize(1440, 1440, &w, &h));
        EXPECT_GE(w, 1);
    }
}

// The base class and the device class scale the same 12 points differently. At a plain percentage
// the base gives 12 * 70 / 100 = 8.4, cut to 8, while the device gives 5. Zooms 1000 and 1002 are
// codes and not percentages: the base treats them like 70 and 150, but the device has its own
// results, 6 and 11 where 70 and 150 give 5 and 12.
TEST(CanvasManager, FontSizesFollowTheZoom) {
    struct Case {
        int16_t zoom;
        int32_t device, base;
    } cases[] = {{1000, 6, 8}, {1001, 8, 12}, {1002, 11, 18}, {70, 5, 8}, {150, 12, 18}, {100, 8, 12}};
    for (const Case& c : cases) {
        LayoutCanvasWorld world(240, 320, c.zoom);
        int32_t size = 12;
        ASSERT_EQ(kQelOk, world.canvas.ScaleFontSize(&size, true));
        EXPECT_EQ(c.device, size) << c.zoom;
        // ScaleFontSize overwrites its argument, so the size is set back to 12 before each call.
        size = 12;
        // The qualified name calls the base version directly and so bypasses the device's scaling.
        ASSERT_EQ(kQelOk, world.canvas.DCanvasManager::ScaleFontSize(&size, true));
        EXPECT_EQ(c.base, size) << c.zoom;
        size = 12;
        // With false as the second argument the size must come back untouched, whatever the zoom.
        ASSERT_EQ(kQelOk, world.canvas.ScaleFontSize(&size, false));
        EXPECT_EQ(12, size);
        VString face;
        ASSERT_EQ(kQelOk, world.canvas.SelectFont(CanvasTestText(&face, "Arial"), 3, 1, 12, 0));
        // One SelectFont call sets the font on both canvases. If only one of them changed, text
        // measured on one would not match text drawn on the other.
        EXPECT_EQ(c.device, world.canvas.Screen()->fontSize);
        EXPECT_EQ(c.device, world.canvas.Offscreen()->fontSize);
        EXPECT_EQ(u"Arial", world.canvas.Screen()->face);
        EXPECT_TRUE(world.canvas.SetScaleFonts(false));
        ASSERT_EQ(kQelOk, world.canvas.SelectFont(&face, 3, 1, 12, 0));
        EXPECT_EQ(12, world.canvas.Screen()->fontSize) << "the title bar's fonts are not scaled";
    }
    // A size that scales below one point still selects a font of one point.
    LayoutCanvasWorld tiny(240, 320, 1000);
    VString face;
    ASSERT_EQ(kQelOk, tiny.canvas.SelectFont(CanvasTestText(&face, "Arial"), 3, 1, 1, 0));
    EXPECT_EQ(1, tiny.canvas.Screen()->fontSize);
}

// Either of the style bits 4 and 8 asks for capitals. Style 3 sets two other bits and must leave
// the letters small, which shows that the test is on the mask 0xC and not on any style at all.
TEST(CanvasManager, CapitalsAreMeasuredAndDrawnUpperCase) {
    LayoutCanvasWorld world;
    // The two widths differ so that the measured value tells which form of the letter was looked
    // up.
    world.factory.widths[u'a'] = 5;
    world.factory.widths[u'A'] = 9;
    VString face, text;
    CanvasTestText(&text, "abc");
    for (uint32_t style : {0u, 4u, 8u, 3u}) {
        ASSERT_EQ(kQelOk, world.canvas.SelectFont(CanvasTestText(&face, "Arial"), 3, 1, 10, style));
        int32_t w = 0;
        ASSERT_EQ(kQelOk, world.canvas.GetCharWidth(&text, 0, &w));
        const bool caps = (style & 0xC) != 0;
        EXPECT_EQ(caps ? 9 : 5, w) << style;
        world.canvas.Offscreen()->calls.clear();
        // Draws two characters starting at index 1, so "abc" arrives as "bc" or "BC". The calls
        // were cleared first, which makes this the only one recorded.
        ASSERT_EQ(kQelOk, world.canvas.DrawText(kTargetOffscreen, &text, 1, 2, 4, 5));
        ASSERT_EQ(1u, world.canvas.Offscreen()->calls.size());
        EXPECT_EQ(caps ? u"BC" : u"bc", world.canvas.Offscreen()->calls[0].text);
    }
    EXPECT_EQ(u"abc", std::u16string(text.GetWideText(), 3)) << "the caller's text is left alone";
    int32_t w = 0;
    // Index 3 is one past the last of the three characters and is refused, not measured as zero.
    EXPECT_EQ(generalErrIndexOutOfRange, world.canvas.GetCharWidth(&text, 3, &w));
}

// While immediateDrawing is zero, drawing aimed at the screen is dropped but still returns kQelOk,
// so a caller cannot tell from the result whether anything appeared. The back buffer is drawn as
// usual, which lets a view be composed there first.
TEST(CanvasManager, ScreenDrawingIsHeldBackWhileImmediateDrawingIsClear) {
    LayoutCanvasWorld world;
    // Cleared by hand, because the world's canvas manager otherwise draws to the screen.
    world.canvas.immediateDrawing = 0;
    const CanvasPoint a{1, 2}, b{30, 2};
    const CanvasRect r{0, 0, 40, 10};
    VString text;
    CanvasTestText(&text, "hi");
    for (int32_t target : {kTargetScreen, kTargetOffscreen}) {
        ASSERT_EQ(kQelOk, world.canvas.DrawLine(target, &a, &b));
        ASSERT_EQ(kQelOk, world.canvas.FillRect(target, &r));
        ASSERT_EQ(kQelOk, world.canvas.OutlineRect(target, &r));
        ASSERT_EQ(kQelOk, world.canvas.EraseRect(target, &r));
        ASSERT_EQ(kQelOk, world.canvas.DrawText(target, &text, 0, 2, 0, 0));
    }
    EXPECT_TRUE(world.canvas.Screen()->calls.empty());
    // One recorded call for each of the five operations; the erase counts as a single fill.
    EXPECT_EQ(5u, world.canvas.Offscreen()->calls.size());
    const CanvasPoint origin{0, 0};
    ASSERT_EQ(kQelOk, world.canvas.CopyArea(kTargetOffscreen, kTargetScreen, &r, &origin));
    EXPECT_TRUE(world.canvas.Screen()->calls.empty()) << "the copy to the screen draws nothing";
    ASSERT_EQ(kQelOk, world.canvas.CopyArea(kTargetScreen, kTargetOffscreen, &r, &origin));
    EXPECT_EQ(6u, world.canvas.Offscreen()->calls.size()) << "a copy into the back buffer always happens";
    world.canvas.immediateDrawing = 1;
    ASSERT_EQ(kQelOk, world.canvas.CopyArea(kTargetOffscreen, kTargetScreen, &r, &origin));
    // Exactly one call: what was held back earlier is lost and not replayed when the flag is set
    // again.
    ASSERT_EQ(1u, world.canvas.Screen()->calls.size());
    EXPECT_EQ(world.canvas.Offscreen(), world.canvas.Screen()->calls[0].source);
    // EraseRect fills white and gives the canvas its colour back.
    const CanvasColor red{0, 255, 0, 0};
    // Red has no blue in it, so the blue component alone tells the white of the erase from the
    // colour that must be restored afterwards.
    ASSERT_EQ(kQelOk, world.canvas.Offscreen()->SetForeColor(&red));
    ASSERT_EQ(kQelOk, world.canvas.EraseRect(kTargetOffscreen, &r));
    EXPECT_EQ(255, world.canvas.Offscreen()->calls.back().color.blue);
    EXPECT_EQ(255, world.canvas.Offscreen()->fore.red);
    EXPECT_EQ(0, world.canvas.Offscreen()->fore.blue);
}

TEST(CanvasManager, PictureSizesFitTheView) {
    LayoutCanvasWorld world; // text tpp 31, at most 223 x 318 pixels
    struct Case {
        // Sizes go in as twips and come out as pixels. 3100 x 1550 divided by 31 is 100 x 50.
        // 31000 x 3100 is 1000 x 100, too wide, so the height becomes 100 * 223 / 1000 = 22. 3100
        // x 31000 is too high, so the width becomes 100 * 318 / 1000 = 31, cut down from 31.8. A
        // side that would come out as zero is raised to 1.
        int32_t w, h, pw, ph;
    } cases[] = {{1, 1, 1, 1},         {3100, 1550, 100, 50}, {31000, 3100, 223, 22},
                 {3100, 31000, 31, 318}, {310000, 310000, 223, 223}, {0, 5, 1, 1}};
    for (const Case& c : cases) {
        int32_t w = 0, h = 0;
        ASSERT_EQ(kQelOk, world.canvas.FitPictureSize(c.w, c.h, &w, &h));
        EXPECT_EQ(c.pw, w) << c.w << "x" << c.h;
        EXPECT_EQ(c.ph, h) << c.w << "x" << c.h;
    }
    // The recorded 3100 x 3100 twips would give 100 x 100 pixels; without a stream that size is
    // ignored.
    PictureRecord none{7, 3, 3100, 3100, nullptr};
    int32_t w = 0, h = 0;
    ASSERT_EQ(kQelOk, world.canvas.GetPictureSize(&none, &w, &h));
    EXPECT_EQ(48, w) << "without data: three times the unknown-object bitmap";
    EXPECT_EQ(48, h);
}

TEST(CanvasManager, PictureCacheByKeyAndSizeBoundedInBytes) {
    LayoutCanvasWorld world;
    CanvasTestStream stream;
    // Four bytes a pixel: 100 * 50 * 4 = 20000.
    PictureRecord a{1, 3, 3100, 1550, &stream}; // 100 x 50: 20000 bytes
    PictureRecord b{2, 5, 3100, 1550, &stream};
    const CanvasPoint at{5, 6};
    // Decoding a picture creates a canvas of its own, so the number of canvases in the factory
    // counts the decodes.
    const size_t canvasesBefore = world.factory.canvases.size();
    ASSERT_EQ(kQelOk, world.canvas.DrawPicture(kTargetOffscreen, &a, &at));
    ASSERT_EQ(canvasesBefore + 1, world.factory.canvases.size());
    FixedMetricCanvas* decoded = world.factory.canvases.back().get();
    EXPECT_EQ(1u, decoded->Ops("Graphic").size());
    auto copies = world.canvas.Offscreen()->Ops("Copy");
    ASSERT_EQ(1u, copies.size());
    EXPECT_EQ(decoded, copies[0].source);
    EXPECT_EQ(100, copies[0].rect.width);
    EXPECT_EQ(5, copies[0].point.x);
    EXPECT_EQ(2, stream.refs) << "the cache holds one reference";
    // The same picture again is copied from the cache without decoding.
    ASSERT_EQ(kQelOk, world.canvas.DrawPicture(kTargetOffscreen, &a, &at));
    EXPECT_EQ(canvasesBefore + 1, world.factory.canvases.size());
    EXPECT_EQ(1u, decoded->Ops("Graphic").size());
    // Shown at another size it is another entry.
    PictureRecord aLarger{1, 3, 6200, 3100, &stream};
    ASSERT_EQ(kQelOk, world.canvas.DrawPicture(kTargetOffscreen, &aLarger, &at));
    EXPECT_EQ(2u, world.canvas.pictureCache.count);
    // A limit of two small pictures: adding a third drops the least recently drawn.
    ASSERT_EQ(kQelOk, world.canvas.RemoveCachedPicture(1, nullptr));
    // Exactly two entries of 20000 bytes. A total equal to the limit is still allowed, as the
    // count and the byte sum below confirm.
    world.canvas.cacheByteLimit = 40000;
    ASSERT_EQ(kQelOk, world.canvas.DrawPicture(kTargetOffscreen, &b, &at));
    ASSERT_EQ(kQelOk, world.canvas.DrawPicture(kTargetOffscreen, &a, &at)); // a is now the newest
    PictureRecord c{3, 4, 3100, 1550, &stream};
    ASSERT_EQ(kQelOk, world.canvas.DrawPicture(kTargetOffscreen, &c, &at));
    ASSERT_EQ(2u, world.canvas.pictureCache.count);
    PictureCacheEntry* entry = nullptr;
    // A miss is not an error: the call returns kQelOk and sets the entry to null, so callers have
    // to look at the pointer.
    ASSERT_EQ(kQelOk, world.canvas.FindCachedPicture(&b, &entry));
    EXPECT_EQ(nullptr, entry) << "b was the least recently drawn";
    ASSERT_EQ(kQelOk, world.canvas.FindCachedPicture(&a, &entry));
    EXPECT_NE(nullptr, entry);
    uint32_t bytes = 0;
    ASSERT_EQ(kQelOk, world.canvas.GetCacheBytes(&bytes));
    EXPECT_EQ(40000u, bytes);
    // A picture larger than the limit empties the cache and stays alone.
    PictureRecord huge{9, 3, 31000, 31000, &stream};
    ASSERT_EQ(kQelOk, world.canvas.DrawPicture(kTargetOffscreen, &huge, &at));
    ASSERT_EQ(1u, world.canvas.pictureCache.count);
    ASSERT_EQ(kQelOk, world.canvas.FindCachedPicture(&huge, &entry));
    EXPECT_NE(nullptr, entry);
    world.canvas.ClearPictureCache();
    EXPECT_EQ(0u, world.canvas.pictureCache.count);
    // The count is back at the test's own reference, which covers the entries removed by index,
    // pushed out by the limit and cleared at the end.
    EXPECT_EQ(1, stream.refs) << "every entry gave its reference back";
    EXPECT_EQ(generalErrIndexOutOfRange, world.canvas.RemoveCachedPicture(0, nullptr));
}

TEST(CanvasManager, PicturesLeftOfTheCanvasAndPlaceholders) {
    LayoutCanvasWorld world;
    CanvasTestStream stream;
    PictureRecord a{1, 3, 3100, 1550, &stream};
    // A negative position moves the start of the source instead of the target: 30 columns and 10
    // rows are skipped, 100 x 50 shrinks to 70 x 40, and the copy lands at 0, 0.
    const CanvasPoint left{-30, -10};
    ASSERT_EQ(kQelOk, world.canvas.DrawPicture(kTargetOffscreen, &a, &left));
    auto copies = world.canvas.Offscreen()->Ops("Copy");
    ASSERT_EQ(1u, copies.size());
    EXPECT_EQ(30, copies[0].rect.x);
    EXPECT_EQ(10, copies[0].rect.y);
    EXPECT_EQ(70, copies[0].rect.width);
    EXPECT_EQ(40, copies[0].rect.height);
    EXPECT_EQ(0, copies[0].point.x);
    EXPECT_EQ(0, copies[0].point.y);
    // No data, or a type that cannot be decoded: a grey box with its diagonals, clip put back.
    PictureRecord unknownType{2, 7, 3100, 1550, &stream};
    PictureRecord noData{3, 3, 3100, 1550, nullptr};
    for (const PictureRecord* p : {&unknownType, &noData}) {
        world.canvas.Offscreen()->calls.clear();
        const CanvasPoint at{10, 20};
        ASSERT_EQ(kQelOk, world.canvas.DrawPicture(kTargetOffscreen, p, &at));
        auto fills = world.canvas.Offscreen()->Ops("FillRect");
        ASSERT_EQ(1u, fills.size());
        EXPECT_EQ(192, fills[0].color.red);
        EXPECT_EQ(2u, world.canvas.Offscreen()->Ops("DrawLine").size());
        EXPECT_EQ(1u, world.canvas.Offscreen()->Ops("FrameRect").size());
        // The fill is made with the clip starting at the picture's left edge, so the placeholder
        // is drawn under a narrowed clip.
        EXPECT_EQ(10, fills[0].clip.x);
        EXPECT_EQ(240, world.canvas.Offscreen()->clip.width) << "the clip is restored";
    }
    world.canvas.ClearPictureCache();
    // Drawing the placeholder for a picture that has a stream must not leave a reference behind.
    EXPECT_EQ(1, stream.refs);
}

TEST(CanvasManager, PictureTypesAndErrorCodes) {
    LayoutCanvasWorld world;
    // Indexed by picture type. 0xFFFFFFFF marks the types that must be refused; zero could not
    // serve as the mark, since type 8 really maps to 0.
    const uint32_t expected[] = {0xFFFFFFFF, 7, 5, 3, 2, 4, 6, 0xFFFFFFFF, 0, 0xFFFFFFFF};
    for (uint32_t type = 0; type < 10; ++type) {
        uint32_t platform = 0;
        const QelError e = world.canvas.MapPictureType(type, &platform);
        if (expected[type] == 0xFFFFFFFF) {
            EXPECT_EQ(wordViewErrUnknownPictureType, e) << type;
        } else {
            ASSERT_EQ(kQelOk, e) << type;
            EXPECT_EQ(expected[type], platform) << type;
        }
    }
    // A manager without canvases.
    LayoutCanvasManager bare;
    CanvasRect r{};
    EXPECT_EQ(generalErrInvalidParameter, bare.GetClipRect(kTargetScreen, &r));
    VString face;
    EXPECT_EQ(generalErrInvalidParameter, bare.SelectFont(&face, 0, 1, 10, 0));
    const CanvasRect screen{0, 0, 240, 320};
    // The two missing helpers give different codes: no factory is a null pointer, no resources an
    // invalid parameter.
    EXPECT_EQ(generalErrNULLPointer, bare.Initialize(nullptr, &world.resources, &screen, nullptr, 240));
    EXPECT_EQ(generalErrInvalidParameter, bare.Initialize(&world.factory, nullptr, &screen, nullptr, 240));
    // A canvas the platform cannot make is reported.
    FixedCanvasFactory failing;
    // The factory's own error code has to come back unchanged, not replaced by a general one.
    failing.failCanvas = 0x07370F01;
    LayoutCanvasManager broken;
    EXPECT_EQ(0x07370F01u, broken.Initialize(&failing, &world.resources, &screen, nullptr, 240));
    FixedCanvasFactory empty;
    empty.failCanvas = kQelOk;
    // The off-screen canvas is as high as the screen and as wide as asked.
    LayoutCanvasManager wide;
    // The width comes from the last argument, 500, and the height from the screen rectangle, so
    // the back buffer may be wider than the 240 pixels shown.
    ASSERT_EQ(kQelOk, wide.Initialize(&empty, &world.resources, &screen, nullptr, 500));
    EXPECT_EQ(500, wide.offscreenWidth);
    EXPECT_EQ(320, wide.offscreenHeight);
    const CanvasRect bigger{0, 0, 300, 400};
    // Resizes both canvases, so the 500 given to Initialize no longer holds.
    ASSERT_EQ(kQelOk, wide.SetBounds(&bigger));
    EXPECT_EQ(300, wide.Offscreen()->bounds.width);
    EXPECT_EQ(400, wide.Screen()->bounds.height);
}

// The replacement depends on the font as well as the character: with the font missing, 0xA7
// becomes 0xA4 for Wingdings but 0x2022, the Unicode bullet, for Symbol. An installed symbol font
// or an ordinary font such as Arial leaves the character alone.
TEST(CanvasManager, SymbolBulletsWithoutTheirFont) {
    struct Case {
        const char* font;
        bool missing;
        WCHAR in, out;
    } cases[] = {
        {"Wingdings", true, 0xA7, 0xA4}, {"Wingdings", true, 0x6C, 0x2022}, {"Symbol", true, 0xA7, 0x2022},
        {"Wingdings", false, 0xA7, 0xA7}, {"Arial", true, 0xA7, 0xA7},       {"symbol", true, 0xB7, 0xB7},
    };
    for (const Case& c : cases) {
        LayoutCanvasWorld world;
        VString name, ch;
        CanvasTestText(&name, c.font);
        if (c.missing) {
            // Widens the name byte by byte, which is correct because the names are plain ASCII.
            std::u16string face(c.font, c.font + strlen(c.font));
            world.factory.fonts.missingFaces.insert(face);
        }
        ASSERT_EQ(kQelOk, ch.SetWide(&c.in, 1, kVStringUtf16LE));
        bool replaced = false;
        ASSERT_EQ(kQelOk, world.canvas.SubstituteSymbolChar(&ch, &name, &replaced));
        // The flag must be true exactly when the character changed, so a row with equal in and out
        // also checks that no replacement is reported.
        EXPECT_EQ(c.in != c.out, replaced) << c.font;
        EXPECT_EQ(c.out, ch.GetWideText()[0]) << c.font;
    }
}

}  // namespace scribon
