// The glyph cache: cached drawing gives the platform's own pixels and advance
// widths, shapes are rendered once per font, size, style and character, the
// least recently used entry is the one replaced, and whatever the cache cannot
// serve exactly (other alignments, cut glyphs, very wide glyphs, a disabled
// cache) is drawn through the platform.
#include "platformlib/canvas/CanvasGlyphCache.h"

#include "foundation/text/VString.h"
#include "platformlib/canvas/tests/CanvasFixture.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace canvas_glyph_cache_test {

namespace {

uint16_t To565(const CanvasColor& c) { return uint16_t(((c.red >> 3) << 11) | ((c.green >> 2) << 5) | (c.blue >> 3)); }

class GlyphCacheTest : public CanvasFixture {
protected:
    void SetUp() override {
        CanvasFixture::SetUp();
        ASSERT_TRUE(PrivateFontsBuilt()) << "the private fonts were not built (python3-fonttools missing)";
        ASSERT_EQ(face.SetBytes("Albany MT", kQelUnknown, kVStringUtf8), kQelOk);
        cached = Make(kCanvasOffscreen, {0, 0, 120, 60});
        plain = Make(kCanvasOffscreenNoGlyphCache, {0, 0, 120, 60});
        ASSERT_NE(cached->Cache(), nullptr);
        ASSERT_EQ(plain->Cache(), nullptr);
    }
    // The same font on both canvases.
    void Select(int32_t twips, uint8_t bold = 0, uint8_t italic = 0, float scale = 1.0f) {
        FontDescription font;
        font.face = &face;
        font.sizeInTwips = twips;
        font.bold = bold;
        font.italic = italic;
        font.widthScale = scale;
        uint8_t exact = 0;
        for (DCanvasWin32* c : {cached, plain}) ASSERT_EQ(c->SelectFont(&font, &exact), kQelOk);
    }
    // Draws c on both canvases; both advances must agree.
    void Draw(WCHAR ch, int32_t x, int32_t y) {
        const CanvasPoint at{x, y};
        int32_t a = -1, b = -1;
        ASSERT_EQ(cached->DrawCachedGlyph(ch, &at, &a), kQelOk);
        ASSERT_EQ(plain->DrawCachedGlyph(ch, &at, &b), kQelOk);
        EXPECT_EQ(a, b) << "advance of " << char(ch);
    }
    uint32_t Renders() const { return cached->Cache()->renders; }
    void ExpectSamePixels(int tolerance = 0) {
        int inked = 0;
        for (int32_t y = 0; y < 60; ++y)
            for (int32_t x = 0; x < 120; ++x) {
                CanvasColor a = Pixel(cached, x, y), b = Pixel(plain, x, y);
                inked += !Same(b, {0, 255, 255, 255});
                if (tolerance == 0) {
                    ASSERT_EQ(To565(a), To565(b)) << x << "," << y;
                } else {
                    // In steps of the 5-6-5 pixels.
                    ASSERT_LE(std::abs((a.red >> 3) - (b.red >> 3)), tolerance) << x << "," << y;
                    ASSERT_LE(std::abs((a.green >> 2) - (b.green >> 2)), tolerance) << x << "," << y;
                    ASSERT_LE(std::abs((a.blue >> 3) - (b.blue >> 3)), tolerance) << x << "," << y;
                }
            }
        EXPECT_GT(inked, 0);
    }
    VString face;
    DCanvasWin32* cached = nullptr;
    DCanvasWin32* plain = nullptr;
};

TEST(GlyphBlend, Pixel) {
    const CanvasColor white{7, 255, 255, 255}, blue{7, 0, 0, 200};
    struct Case {
        uint8_t coverage;
        CanvasColor expect;
    } cases[] = {{0, {0, 0, 0, 200}}, {255, {0, 255, 255, 255}}, {128, {0, 128, 128, 228}}, {1, {0, 1, 1, 200}}};
    for (const Case& c : cases) {
        CanvasColor got = GlyphBlendPixel(white, c.coverage, blue);
        EXPECT_TRUE(CanvasFixture::Same(got, c.expect) && got.reserved == 0) << int(c.coverage);
    }
}

TEST_F(GlyphCacheTest, SecondDrawingComesFromTheCache) {
    Select(240);
    Draw(u'g', 5, 30);
    EXPECT_EQ(Renders(), 1u);
    Draw(u'g', 40, 30);
    Draw(u'g', 70, 50);
    EXPECT_EQ(Renders(), 1u);
    int32_t width = 0, uncached = 0;
    ASSERT_EQ(cached->GetCachedGlyphWidth(u'g', &width), kQelOk);
    ASSERT_EQ(cached->GetCharWidthUncached(u'g', &uncached), kQelOk);
    EXPECT_EQ(width, uncached);
    EXPECT_EQ(Renders(), 1u);
    ExpectSamePixels();
}

// Every canvas with a cache has its own 400 x 300 render canvas (240 KB of pixels); only the rows a
// render paints may become resident, not the whole of it for each canvas of a program.
TEST_F(GlyphCacheTest, TheRenderCanvasIsResidentOnlyWhereGlyphsWereRendered) {
    Select(240);
    Draw(u'g', 5, 30); // what the first render sets up once is not counted
    const auto residentKb = [] {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("RssAnon:", 0) == 0) return std::atol(line.c_str() + 8);
        return 0L;
    };
    FontDescription font;
    font.face = &face;
    font.sizeInTwips = 240;
    uint8_t exact = 0;
    constexpr int kCanvases = 12;
    const long before = residentKb();
    for (int i = 0; i < kCanvases; ++i) {
        DCanvasWin32* canvas = Make(kCanvasOffscreen, {0, 0, 48, 48});
        ASSERT_NE(canvas->Cache(), nullptr);
        ASSERT_EQ(canvas->SelectFont(&font, &exact), kQelOk);
        const CanvasPoint at{4, 24};
        int32_t advance = 0;
        ASSERT_EQ(canvas->DrawCachedGlyph(u'g', &at, &advance), kQelOk);
        ASSERT_EQ(canvas->Cache()->renders, 1u);
    }
    const long each = (residentKb() - before) / kCanvases;
    // About 130 KB under the sanitizers (its shadow of the render canvas included), 340 KB when the whole
    // render canvas is painted.
    EXPECT_LT(each, 200) << "KB resident for each canvas";
}

TEST_F(GlyphCacheTest, SpaceKeepsOnlyItsAdvance) {
    Select(240);
    Draw(u' ', 5, 30);
    ASSERT_EQ(Renders(), 1u);
    const GlyphEntry* head = cached->Cache()->head;
    EXPECT_EQ(head->key.character, u' ');
    EXPECT_EQ(head->boxWidth, 0);
    EXPECT_EQ(head->boxHeight, 0);
    EXPECT_EQ(head->coverage, nullptr);
    int32_t width = 0;
    ASSERT_EQ(cached->GetCharWidthUncached(u' ', &width), kQelOk);
    EXPECT_GT(width, 0);
    EXPECT_EQ(head->rightOffset, width);
}

// Every size, style and width scale of a character is a shape of its own.
TEST_F(GlyphCacheTest, EachFontVariantIsRenderedAndDrawnOnItsOwn) {
    struct Case {
        int32_t twips;
        uint8_t bold, italic;
        float scale;
    } cases[] = {{160, 0, 0, 1.0f}, {320, 0, 0, 1.0f}, {160, 1, 0, 1.0f}, {160, 0, 1, 1.0f}, {160, 0, 0, 2.0f}};
    int32_t x = 2;
    for (const Case& c : cases) {
        Select(c.twips, c.bold, c.italic, c.scale);
        const uint32_t before = Renders();
        Draw(u'a', x, 30);
        EXPECT_EQ(Renders(), before + 1) << c.twips << " " << int(c.bold) << int(c.italic) << " " << c.scale;
        x += 22;
    }
    EXPECT_EQ(Renders(), 5u);
    ExpectSamePixels();
}

TEST_F(GlyphCacheTest, KeyKeepsWholeSizesAndFontNumbers) {
    DCanvasWin32* cacheCanvas = Make(kCanvasOffscreenNoGlyphCache, {0, 0, 400, 300});
    GlyphCache* cache = nullptr;
    ASSERT_EQ(GlyphCacheCreate(&cache), kQelOk);
    GlyphKey small{0, 10, 0, 0, 1.0f, u'x'};
    GlyphKey large = small;
    large.size = 266; // the same low byte
    GlyphEntry* first = nullptr;
    GlyphEntry* second = nullptr;
    ASSERT_EQ(GlyphCacheLookup(cache, cacheCanvas, small, &first), kQelOk);
    ASSERT_EQ(GlyphCacheLookup(cache, cacheCanvas, large, &second), kQelOk);
    EXPECT_NE(first, second);
    EXPECT_EQ(cache->renders, 2u);
    // Font 16 regular is not font 0 bold.
    GlyphKey bold0{0, 10, 1, 0, 1.0f, u'x'};
    GlyphKey regular16{16, 10, 0, 0, 1.0f, u'x'};
    ASSERT_EQ(GlyphCacheLookup(cache, cacheCanvas, bold0, &first), kQelOk);
    second = nullptr;
    QelError e = GlyphCacheLookup(cache, cacheCanvas, regular16, &second);
    EXPECT_TRUE(e != kQelOk || second != first);
    GlyphCacheFree(cache);
}

TEST_F(GlyphCacheTest, LeastRecentlyUsedEntryIsReplaced) {
    DCanvasWin32* cacheCanvas = Make(kCanvasOffscreenNoGlyphCache, {0, 0, 400, 300});
    FontDescription font;
    font.face = &face;
    font.sizeInTwips = 160;
    uint8_t exact = 0;
    ASSERT_EQ(cacheCanvas->SelectFont(&font, &exact), kQelOk);
    GlyphCache* cache = nullptr;
    ASSERT_EQ(GlyphCacheCreate(&cache), kQelOk);
    auto key = [](int i) { return GlyphKey{0, 20, 0, 0, 1.0f, WCHAR(0x100 + i)}; };
    GlyphEntry* e = nullptr;
    for (int i = 0; i < int(kGlyphCacheEntries); ++i) ASSERT_EQ(GlyphCacheLookup(cache, cacheCanvas, key(i), &e), kQelOk);
    EXPECT_EQ(cache->renders, kGlyphCacheEntries);
    ASSERT_EQ(GlyphCacheLookup(cache, cacheCanvas, key(0), &e), kQelOk); // the oldest, used again
    EXPECT_EQ(cache->renders, kGlyphCacheEntries);
    ASSERT_EQ(GlyphCacheLookup(cache, cacheCanvas, key(500), &e), kQelOk); // the 501st character
    EXPECT_EQ(cache->renders, kGlyphCacheEntries + 1);
    ASSERT_EQ(GlyphCacheLookup(cache, cacheCanvas, key(0), &e), kQelOk); // still there
    EXPECT_EQ(cache->renders, kGlyphCacheEntries + 1);
    ASSERT_EQ(GlyphCacheLookup(cache, cacheCanvas, key(1), &e), kQelOk); // replaced: rendered again
    EXPECT_EQ(cache->renders, kGlyphCacheEntries + 2);
    GlyphCacheFree(cache);
}

// What the cache cannot serve exactly goes to the platform, with the same pixels.
TEST_F(GlyphCacheTest, PlatformDrawsWhatTheCacheCannot) {
    struct Case {
        const char* what;
        void (*prepare)(DCanvasWin32*);
        bool cached;
    } cases[] = {
        {"top alignment", [](DCanvasWin32* c) { EXPECT_EQ(c->SetTextAlign(kCanvasAlignTop), kQelOk); }, true},
        {"bottom alignment", [](DCanvasWin32* c) { EXPECT_EQ(c->SetTextAlign(kCanvasAlignBottom), kQelOk); }, false},
        {"centre alignment", [](DCanvasWin32* c) { EXPECT_EQ(c->SetTextAlign(kCanvasAlignCentre), kQelOk); }, false},
        {"cache switched off", [](DCanvasWin32* c) { EXPECT_EQ(c->SetGlyphCacheEnabled(0), kQelOk); }, false},
        {"glyph cut by the clip", [](DCanvasWin32* c) {
             const CanvasRect clip{0, 0, 120, 26};
             EXPECT_EQ(c->SetClipRect(&clip), kQelOk);
         }, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        cached = Make(kCanvasOffscreen, {0, 0, 120, 60});
        plain = Make(kCanvasOffscreenNoGlyphCache, {0, 0, 120, 60});
        k.prepare(cached);
        k.prepare(plain);
        Select(320);
        Draw(u'W', 10, 30);
        Draw(u'y', 50, 30);
        EXPECT_EQ(Renders(), k.cached ? 2u : 0u);
        ExpectSamePixels();
    }
}

TEST_F(GlyphCacheTest, VeryWideCharacterIsDrawnByThePlatformEveryTime) {
    Select(2400, 0, 0, 4.0f);
    int32_t width = 0;
    ASSERT_EQ(plain->GetCharWidthUncached(u'W', &width), kQelOk);
    // The private font's W at this size is wider than the cache takes.
    ASSERT_GT(width, 400);
    Draw(u'W', 0, 50);
    Draw(u'W', 0, 50);
    EXPECT_EQ(Renders(), 0u);
}

TEST_F(GlyphCacheTest, ColouredTextStaysWithinOneStep) {
    const CanvasColor blue{0, 30, 60, 200};
    for (DCanvasWin32* c : {cached, plain}) ASSERT_EQ(c->SetForeColor(&blue), kQelOk);
    Select(200);
    VString text;
    ASSERT_EQ(text.SetBytes("Glyphs & 42", kQelUnknown, kVStringUtf8), kQelOk);
    const CanvasPoint at{2, 30};
    ASSERT_EQ(cached->DrawTextRange(&text, 0, 11, &at), kQelOk);
    ASSERT_EQ(plain->DrawTextRange(&text, 0, 11, &at), kQelOk);
    ExpectSamePixels(1);
}

// A box that starts above the canvas draws only its rows from row 0 down.
TEST_F(GlyphCacheTest, BoxAboveTheTopIsCut) {
    DCanvasWin32* c = Make(kCanvasOffscreenNoGlyphCache, {0, 0, 10, 10});
    uint8_t ink[12];
    for (int i = 0; i < 12; ++i) ink[i] = i < 6 ? 255 : 0; // rows 0 and 1 blank, 2 and 3 inked
    GlyphEntry entry{};
    entry.used = true;
    entry.boxWidth = 3;
    entry.boxHeight = 4;
    entry.leftOffset = 1;
    entry.rightOffset = 2;
    entry.top = 4;
    entry.coverage = ink;
    GlyphCache* cache = nullptr;
    ASSERT_EQ(GlyphCacheCreate(&cache), kQelOk);
    int32_t advance = 0;
    // Baseline at row 1: the box would start at row -3.
    ASSERT_EQ(GlyphCacheDrawGlyph(cache, c, 2, 1, &entry, {0, 0, 0, 0}, &advance), kQelOk);
    EXPECT_EQ(advance, 6);
    const std::vector<std::string> expect = {"...###....", "..........", ".........."};
    std::vector<std::string> got = Picture(c, 10, 3);
    EXPECT_EQ(got, expect);
    // A box starting left of the canvas is refused (the caller draws through the platform).
    EXPECT_EQ(GlyphCacheDrawGlyph(cache, c, -2, 5, &entry, {0, 0, 0, 0}, &advance), generalErrIndexOutOfRange);
    EXPECT_EQ(advance, 6);
    GlyphCacheFree(cache);
}

} // namespace

// Measuring a text of many sizes and characters must not push the drawn shapes out of the ring (it
// renders none), and its whole widths are the steps the drawing then takes.
TEST_F(GlyphCacheTest, MeasuringRendersNoShapeAndKeepsTheDrawnOnes) {
    Select(160);
    Draw(u'a', 10, 40);
    const uint32_t drawn = Renders();
    EXPECT_EQ(drawn, 1u);
    std::map<std::pair<int32_t, WCHAR>, int32_t> wholes;
    for (int32_t twips : {160, 200, 240}) {
        Select(twips);
        for (int i = 0; i < 200; ++i) {
            const WCHAR ch = WCHAR(u'!' + i % 94 + (i >= 94 ? 0xa0 - u'!' : 0));
            int32_t whole = -1, fine = -1;
            ASSERT_EQ(cached->GetCharWidthFine(ch, &whole, &fine), kQelOk);
            wholes[{twips, ch}] = whole;
        }
    }
    EXPECT_EQ(Renders(), drawn) << "measuring rendered shapes";
    Select(160);
    Draw(u'a', 30, 40);
    EXPECT_EQ(Renders(), drawn) << "the drawn shape was pushed out";
    // Drawn afterwards, each measured character steps by its whole width.
    for (int32_t twips : {160, 240}) {
        Select(twips);
        for (WCHAR ch : {u'W', u'i', u'm', u'\u00e9'}) {
            const CanvasPoint at{10, 40};
            int32_t advance = -1;
            ASSERT_EQ(cached->DrawCachedGlyph(ch, &at, &advance), kQelOk);
            EXPECT_EQ(advance, (wholes[{twips, ch}])) << twips << " " << int(ch);
        }
    }
}

// Neighbouring point sizes of one face can be equally high in pixels; each must still be drawn with its
// own shape and step by its own advance, whichever size was drawn first.
TEST_F(GlyphCacheTest, SizesOfEqualHeightKeepTheirOwnShapes) {
    int shared = 0;
    int16_t lastHeight = -1;
    for (int32_t twips = 140; twips <= 400; twips += 20) {
        Select(twips);
        int16_t height = 0;
        ASSERT_EQ(cached->CurrentFont()->GetHeight(&height), kQelOk);
        shared += height == lastHeight;
        lastHeight = height;
        int32_t x = 4;
        for (WCHAR ch : {u'W', u'm', u'e'}) {
            const CanvasPoint at{x, 45};
            x += 36;
            int32_t a = -1, b = -1;
            ASSERT_EQ(cached->DrawCachedGlyph(ch, &at, &a), kQelOk);
            ASSERT_EQ(plain->DrawCachedGlyph(ch, &at, &b), kQelOk);
            EXPECT_EQ(a, b) << twips / 20 << " pt, " << char(ch);
            int32_t measured = -1;
            ASSERT_EQ(cached->GetCharWidth(ch, &measured), kQelOk);
            EXPECT_EQ(measured, b) << twips / 20 << " pt, " << char(ch);
        }
        ExpectSamePixels();
        for (DCanvasWin32* c : {cached, plain}) {
            const CanvasRect all{0, 0, 120, 60};
            const CanvasColor white{0, 255, 255, 255};
            const uint16_t solid = kCanvasFillSolid, pattern = 0;
            ASSERT_EQ(c->SetForeColor(&white), kQelOk);
            ASSERT_EQ(c->SetFillStyle(&solid, &pattern), kQelOk);
            ASSERT_EQ(c->FillRect(&all, 0), kQelOk);
            const CanvasColor black{0, 0, 0, 0};
            ASSERT_EQ(c->SetForeColor(&black), kQelOk);
        }
    }
    EXPECT_GT(shared, 0) << "no two sizes share a height: the case is not shown";
}

}  // namespace canvas_glyph_cache_test
