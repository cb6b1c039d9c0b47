// Width classes: classification, the measured width tables against the telling rows, the
// glyph renderer through a test canvas, and the glyph cache's ring, scan and clamping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/VString.h"
#include "workbook/engine/FontClass.h"
#include "workbook/engine/tests/PoolTestSupport.h"

TEST(FontClass, Classify) {
    struct Case {
        const char16_t* face;
        uint16_t weight, options;
        uint8_t family;
        int expected;
    } cases[] = {
        {u"Arial", 400, 0, 0, 4},        {u"Arial", 700, 0, 0, 5},        {u"Arial", 700, 2, 0, 6},
        {u"Arial", 400, 2, 0, 7},        {u"Courier New", 400, 2, 0, 11}, {u"Wingdings", 700, 0, 0, 12},
        {u"Foo", 400, 0, 1, 0},          {u"Foo", 400, 0, 0, 9},          {u"Foo", 700, 0, 3, 9},
        {u"Times New Roman", 500, 0, 0, 1}, {u"Univers 67 CondensedBold", 700, 2, 0, 5}, {u"Symbol", 400, 2, 0, 13},
        {u"arial", 400, 0, 2, 4},        {nullptr, 400, 0, 0, 9},
    };
    for (const Case& c : cases) {
        CellFont f{};
        f.faceName = c.face;
        f.weight = c.weight;
        f.options = c.options;
        f.family = c.family;
        int cls = -1;
        FontClassify(&f, &cls, 9);
        EXPECT_EQ(cls, c.expected) << (c.face ? std::string(c.face, c.face + 3) : "null") << " " << c.weight;
    }
    int cls = -1;
    FontClassify(nullptr, &cls, 4);
    EXPECT_EQ(cls, 4);
    CellFont u{};
    u.underline = 1;
    EXPECT_TRUE(CellFontIsUnderlined(&u));
    u = CellFont{};
    u.options = 5;
    EXPECT_TRUE(CellFontIsUnderlined(&u));
    EXPECT_TRUE(CellFontHasBoldFlag(&u));
    EXPECT_FALSE(CellFontIsUnderlined(nullptr));
}

TEST(FontClass, MeasuredTablesHoldTheTellingRows) {
    const WCHAR telling[] = u" 0AWim#.,";
    const uint32_t rows[8][9] = {
        {512, 1024, 1479, 1933, 569, 1593, 1024, 512, 512}, {512, 1024, 1479, 2048, 569, 1706, 1024, 512, 512},
        {512, 1024, 1366, 1821, 569, 1593, 1024, 512, 512}, {512, 1024, 1251, 1706, 569, 1479, 1024, 512, 512},
        {569, 1139, 1366, 1933, 455, 1706, 1139, 569, 569}, {569, 1139, 1479, 1933, 569, 1821, 1139, 569, 569},
        {569, 1139, 1479, 1933, 569, 1821, 1139, 569, 569}, {569, 1139, 1366, 1933, 455, 1706, 1139, 569, 569}};
    for (int cls = 0; cls < 8; ++cls)
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(FontClassTextWidth(cls, &telling[i], 1), rows[cls][i]) << "class " << cls << " char " << i;
    const WCHAR dashes[] = u"\u2013\u2014\u20ac\u2015";
    EXPECT_EQ(FontClassTextWidth(4, &dashes[0], 1), 1139u);
    EXPECT_EQ(FontClassTextWidth(4, &dashes[1], 1), 2048u);
    EXPECT_EQ(FontClassTextWidth(4, &dashes[2], 1), 1139u);
    EXPECT_EQ(FontClassTextWidth(4, &dashes[3], 1), 2048u) << "U+2015 is measured as U+2014";
    EXPECT_EQ(FontClassTextWidth(8, u"10", 2), 2458u);
    EXPECT_EQ(FontClassTextWidth(13, u"abc", 3), 3 * 1229u);
    for (int cls = 0; cls < 8; ++cls) EXPECT_EQ(FontClassTextWidth(cls, u"\u4e2d\u3001", 2), 3600u);
    EXPECT_EQ(FontClassTextWidth(20, u"0", 1), 1139u) << "unknown classes measure like class 4";
    EXPECT_EQ(FontClassTextWidth(4, u"\u0600\uffff", 2), 0u) << "characters outside the tables are 0";
    FontClassMetrics m{};
    EXPECT_EQ(FontClassGetMetrics(14, &m), 4);
    EXPECT_EQ(m.ascent, 1854);
    EXPECT_EQ(FontClassGetMetrics(20, &m), 4);
    EXPECT_EQ(FontClassGetMetrics(8, &m), 8);
    EXPECT_EQ(m.descent, -615);
}

namespace {

// Records what the renderer asks of the canvas.
class FakeCanvas : public ISheetGlyphCanvas, public ISheetScriptSource {
public:
    std::u16string face, text;
    SheetFontRequest request{};
    std::vector<std::string> calls;
    QelError failOn = 0; // 1 select, 2 measure, 3 draw
    QelError SelectFont(const SheetFontRequest& r, bool* substituted) override {
        calls.push_back("select");
        request = r;
        face = r.face->GetWideText();
        *substituted = false;
        return failOn == 1 ? generalErrUnknownError : kQelOk;
    }
    QelError MeasureTextRange(const VString& t, uint32_t first, uint32_t count, int32_t* width) override {
        calls.push_back("measure");
        text = std::u16string(t.GetWideText() + first, count);
        *width = 777;
        return failOn == 2 ? generalErrUnknownError : kQelOk;
    }
    QelError DrawCharAt(WCHAR, int32_t x, int32_t y) override {
        calls.push_back("draw " + std::to_string(x) + "," + std::to_string(y));
        return failOn == 3 ? generalErrUnknownError : kQelOk;
    }
    int32_t GetScriptForChar(WCHAR c) override { return c >= 0x590 && c < 0x600 ? 5 : 1; }
    const WCHAR* DingbatFaceName() override { return u"Dings"; }
};

} // namespace

TEST(FontClass, DrawCharSelectsTheSubstituteFace) {
    struct Case {
        int cls;
        WCHAR c;
        const char16_t* face;
        int family, script;
        bool bold, italic;
    } cases[] = {{2, u'A', u"Thorndale MT", 2, 1, true, true},  {7, u'x', u"Albany MT", 3, 1, false, true},
                 {9, u'\u05d0', u"Cumberland MT", 1, 5, true, false}, {12, u'a', u"Dings", 4, 1, false, false},
                 {13, u'a', u"Symbol AT", 4, 1, false, false}};
    for (const Case& c : cases) {
        FakeCanvas canvas;
        int32_t advance = 0;
        ASSERT_EQ(FontClassDrawChar(&canvas, &canvas, 3, 108, c.c, c.cls, 200, &advance), kQelOk);
        EXPECT_EQ(canvas.face, c.face);
        EXPECT_EQ(canvas.request.family, c.family);
        EXPECT_EQ(canvas.request.script, c.script);
        EXPECT_EQ(canvas.request.bold, c.bold);
        EXPECT_EQ(canvas.request.italic, c.italic);
        EXPECT_EQ(canvas.request.sizeTwips, 200);
        EXPECT_EQ(canvas.request.widthScale, 1.0);
        EXPECT_EQ(canvas.text, std::u16string(1, c.c));
        EXPECT_EQ(advance, 777);
        EXPECT_EQ(canvas.calls, (std::vector<std::string>{"select", "measure", "draw 3,108"}));
    }
    for (QelError step : {1, 2, 3}) {
        FakeCanvas canvas;
        canvas.failOn = step;
        int32_t advance = 0;
        EXPECT_EQ(FontClassDrawChar(&canvas, &canvas, 0, 0, u'a', 4, 200, &advance), generalErrUnknownError);
        EXPECT_EQ(canvas.calls.size(), size_t(step)) << "the first failing call ends the drawing";
    }
}

namespace {

// An offscreen picture of 16-bit pixels in which the renderer inks a box per character.
struct FakeRenderer {
    int32_t width = 108, height = 216;
    std::vector<uint16_t> pixels;
    int renders = 0, done = 0;
    int32_t advance = 10;
    int kind = 1;
    QelError fail = 0;
    bool blank = false; // draw nothing, as for a space
};

QelError RenderGlyph(void* user, int, int, WCHAR c, SheetGlyphPicture* p, int32_t* advance) {
    auto* r = static_cast<FakeRenderer*>(user);
    ++r->renders;
    if (r->fail) return r->fail;
    r->pixels.assign(size_t(r->width) * r->height, 0xFFFF);
    int32_t middle = r->height / 2;
    // A 3 × 4 box whose top-left pixel sits 5 rows above the baseline at column 2 + (c % 3).
    for (int32_t row = middle - 5; row < middle - 1 && !r->blank; ++row)
        for (int32_t col = 2 + c % 3; col < 5 + c % 3; ++col) r->pixels[size_t(row) * r->width + col] = 0x0800;
    // Ink far to the right, past twice the advance: outside the scan.
    r->pixels[size_t(middle) * r->width + r->width - 1] = 0;
    *p = SheetGlyphPicture{r->kind, r->width, r->height, r->width * 2, r->pixels.data()};
    *advance = r->advance;
    return kQelOk;
}

void Done(void* user) { ++static_cast<FakeRenderer*>(user)->done; }

} // namespace

TEST(SheetGlyphCache, RendersOnceAndKeepsTheInkedBox) {
    FakeRenderer r;
    SheetGlyphCache* cache = nullptr;
    ASSERT_EQ(SheetGlyphCacheCreate(&cache, RenderGlyph, &r, Done), kQelOk);
    SheetGlyphEntry* e = nullptr;
    ASSERT_EQ(SheetGlyphCacheLookup(cache, 4, 12, u'a', &e), kQelOk); // 'a' % 3 == 1
    EXPECT_EQ(e->key, (uint32_t(u'a') | (4u | 12u << 4) << 16));
    EXPECT_EQ(e->width, 3);
    EXPECT_EQ(e->height, 4);
    EXPECT_EQ(e->left, 3);
    EXPECT_EQ(e->top, 5);
    EXPECT_EQ(e->rightMargin, 10 - 5 - 1);
    EXPECT_EQ(e->pixels[0], 0x0F) << "the high byte's top five bits, the lowest repeated below";
    SheetGlyphEntry* again = nullptr;
    ASSERT_EQ(SheetGlyphCacheLookup(cache, 4, 12, u'a', &again), kQelOk);
    EXPECT_EQ(again, e);
    EXPECT_EQ(r.renders, 1);
    EXPECT_EQ(r.done, 1);
    EXPECT_EQ(SheetGlyphCacheLookup(nullptr, 4, 12, u'a', &again), generalErrUnknownError);
    SheetGlyphCacheFree(&cache);
    EXPECT_EQ(cache, nullptr);
}

TEST(SheetGlyphCache, TheLeastRecentlyUsedGlyphMakesRoom) {
    FakeRenderer r;
    SheetGlyphCache* cache = nullptr;
    ASSERT_EQ(SheetGlyphCacheCreate(&cache, RenderGlyph, &r, nullptr), kQelOk);
    SheetGlyphEntry* e = nullptr;
    for (WCHAR c = 0x100; c < 0x100 + 500; ++c) ASSERT_EQ(SheetGlyphCacheLookup(cache, 4, 10, c, &e), kQelOk);
    ASSERT_EQ(SheetGlyphCacheLookup(cache, 4, 10, 0x100, &e), kQelOk); // used again: now the newest
    EXPECT_EQ(r.renders, 500);
    ASSERT_EQ(SheetGlyphCacheLookup(cache, 4, 10, 0x400, &e), kQelOk); // the 501st glyph
    EXPECT_EQ(r.renders, 501);
    ASSERT_EQ(SheetGlyphCacheLookup(cache, 4, 10, 0x100, &e), kQelOk);
    EXPECT_EQ(r.renders, 501) << "the glyph used again was kept";
    ASSERT_EQ(SheetGlyphCacheLookup(cache, 4, 10, 0x101, &e), kQelOk);
    EXPECT_EQ(r.renders, 502) << "the least recently used glyph was replaced";
    SheetGlyphCacheFree(&cache);
}

TEST(SheetGlyphCache, ScansStayInsideThePictureAndFailuresAreReported) {
    FakeRenderer r;
    r.width = 6; // narrower than twice the advance
    r.height = 12; // shorter than twice the size
    r.advance = 1000;
    SheetGlyphCache* cache = nullptr;
    ASSERT_EQ(SheetGlyphCacheCreate(&cache, RenderGlyph, &r, nullptr), kQelOk);
    SheetGlyphEntry* e = nullptr;
    ASSERT_EQ(SheetGlyphCacheLookup(cache, 4, 72, u'c', &e), kQelOk); // 'c' % 3 == 0
    EXPECT_EQ(e->left, 2);
    EXPECT_EQ(e->width, 4) << "the box reaches the clamped right edge";
    r.kind = 3;
    EXPECT_EQ(SheetGlyphCacheLookup(cache, 4, 72, u'd', &e), generalErrNotImplemented);
    r.kind = 1;
    r.fail = sheetErrGlyphTooLarge;
    EXPECT_EQ(SheetGlyphCacheLookup(cache, 4, 80, u'e', &e), sheetErrGlyphTooLarge);
    r.fail = 0;
    ASSERT_EQ(SheetGlyphCacheLookup(cache, 4, 72, u'c', &e), kQelOk);
    EXPECT_EQ(r.renders, 3) << "a failed render does not hide the glyphs already cached";
    SheetGlyphCacheFree(&cache);
}

TEST(SheetGlyphCache, ABlankGlyphKeepsItsAdvance) {
    FakeRenderer r;
    r.blank = true;
    r.advance = 4;
    SheetGlyphCache* cache = nullptr;
    ASSERT_EQ(SheetGlyphCacheCreate(&cache, RenderGlyph, &r, nullptr), kQelOk);
    SheetGlyphEntry* e = nullptr;
    ASSERT_EQ(SheetGlyphCacheLookup(cache, 4, 10, u' ', &e), kQelOk);
    EXPECT_EQ(e->pixels, nullptr);
    EXPECT_EQ(e->left + e->width + e->rightMargin, 4) << "the pen moves on by the space's width";
    SheetGlyphCacheFree(&cache);
}
