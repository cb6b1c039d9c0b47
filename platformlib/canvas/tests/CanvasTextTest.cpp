// The canvas's fonts and text: selecting fonts through the font manager,
// sizes in points and twentieths, drawing and measuring characters and runs
// with character and word spacing, and runs outside their string.
#include "platformlib/canvas/tests/CanvasFixture.h"

#include "foundation/text/VString.h"

#include <cmath>
#include <cstdlib>
#include <map>

namespace {

class CanvasTextTest : public CanvasFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(PrivateFontsBuilt()) << "the private fonts were not built (python3-fonttools missing)";
        CanvasFixture::SetUp();
        uint32_t fonts = 0;
        ASSERT_EQ(manager->GetFontCount(&fonts), kQelOk);
        if (fonts == 0) GTEST_SKIP() << "no fonts installed";
    }
    // A canvas with a 12-point font of the sans-serif family.
    DCanvasWin32* WithFont(CanvasRect bounds = {0, 0, 200, 60}) {
        DCanvasWin32* c = Make(kCanvasOffscreenNoGlyphCache, bounds);
        FontDescription font{nullptr, kScriptLatin, kFontClassSansSerif, 12, 0, 0, 1.0f};
        uint8_t exact = 9;
        EXPECT_EQ(c->SelectFontInPoints(&font, &exact), kQelOk);
        return c;
    }
    static int32_t Width(ICanvas* c, WCHAR ch) {
        int32_t w = -1;
        EXPECT_EQ(c->GetCharWidthUncached(ch, &w), kQelOk);
        return w;
    }
    static void SetText(VString* s, const char* utf8) {
        ASSERT_EQ(s->SetBytes(utf8, kQelUnknown, kVStringUtf8), kQelOk);
    }
};

TEST_F(CanvasTextTest, SizesInPointsAndTwentieths) {
    DCanvasWin32* c = WithFont();
    FontDescription got{};
    ASSERT_EQ(c->GetFont(&got, nullptr, nullptr, nullptr, nullptr), kQelOk);
    EXPECT_EQ(got.sizeInTwips, 240);
    ASSERT_EQ(c->GetFontInPoints(&got, nullptr, nullptr, nullptr, nullptr), kQelOk);
    EXPECT_EQ(got.sizeInTwips, 12);
    const struct {
        int32_t twips, points;
    } cases[] = {{250, 13}, {249, 12}, {240, 12}, {259, 13}, {260, 13}, {10, 1}, {9, 0}};
    for (const auto& k : cases) {
        FontDescription font{nullptr, kScriptLatin, kFontClassSerif, k.twips, 0, 0, 1.0f};
        uint8_t exact = 0;
        ASSERT_EQ(c->SelectFont(&font, &exact), kQelOk);
        ASSERT_EQ(c->GetFontInPoints(&got, nullptr, nullptr, nullptr, nullptr), kQelOk);
        EXPECT_EQ(got.sizeInTwips, k.points) << k.twips;
    }
    // The font object gets the size under the canvas's scale.
    ASSERT_EQ(c->SetScale(3, 2), kQelOk);
    FontDescription font{nullptr, kScriptLatin, kFontClassSerif, 200, 1, 1, 1.0f};
    uint8_t exact = 0;
    ASSERT_EQ(c->SelectFont(&font, &exact), kQelOk);
    int32_t twips = 0;
    ASSERT_EQ(c->CurrentFont()->GetSizeInTwips(&twips), kQelOk);
    EXPECT_EQ(twips, 300);
    uint8_t bold = 0, italic = 0;
    ASSERT_EQ(c->CurrentFont()->IsBold(&bold), kQelOk);
    ASSERT_EQ(c->CurrentFont()->IsItalic(&italic), kQelOk);
    EXPECT_TRUE(bold && italic);
    ASSERT_EQ(c->GetFont(&got, nullptr, nullptr, nullptr, nullptr), kQelOk);
    EXPECT_EQ(got.sizeInTwips, 200); // the state keeps the caller's size
}

TEST_F(CanvasTextTest, FaceInUseAndExactMatch) {
    FontListEntry entry{};
    ASSERT_TRUE(manager->Entry(manager->DefaultSansSerif(), &entry));
    std::u16string installed = entry.face;
    DCanvasWin32* c = Make();
    VString face;
    ASSERT_EQ(face.SetWideString(installed.c_str(), kVStringUtf16LE), kQelOk);
    FontDescription font{&face, kScriptLatin, kFontClassUnclassified, 200, 0, 0, 1.0f};
    uint8_t exact = 0;
    ASSERT_EQ(c->SelectFont(&font, &exact), kQelOk);
    EXPECT_EQ(exact, 1);
    VString got;
    FontDescription out{&got};
    ASSERT_EQ(c->GetFont(&out, nullptr, nullptr, nullptr, nullptr), kQelOk);
    EXPECT_EQ(std::u16string(got.GetWideText()), installed);

    VString missing;
    ASSERT_EQ(missing.SetBytes("No Such Face Qq", kQelUnknown, kVStringUtf8), kQelOk);
    FontDescription other{&missing, kScriptLatin, kFontClassSansSerif, 200, 0, 0, 1.0f};
    exact = 7;
    ASSERT_EQ(c->SelectFont(&other, &exact), kQelOk);
    EXPECT_EQ(exact, 0);
    ASSERT_EQ(c->GetFont(&out, nullptr, nullptr, nullptr, nullptr), kQelOk);
    EXPECT_EQ(std::u16string(got.GetWideText()), installed); // the family's default face

    // Metrics need a font; without one the canvas says so.
    int16_t ascent = 0, descent = 0, height = 0;
    uint8_t available = 0;
    ASSERT_EQ(c->GetFont(nullptr, &ascent, &descent, &height, &available), kQelOk);
    EXPECT_GT(ascent, 0);
    EXPECT_GT(height, ascent);
    ASSERT_EQ(c->ReleaseFont(), kQelOk);
    EXPECT_EQ(c->CurrentFont(), nullptr);
    EXPECT_EQ(c->GetFont(nullptr, &ascent, nullptr, nullptr, nullptr), fontErrNoActiveFont);
}

TEST_F(CanvasTextTest, SelectFontByIndexKeepsTheDescription) {
    DCanvasWin32* c = WithFont();
    ASSERT_EQ(c->SelectFontByIndex(0, 0, 1, 0), kQelOk);
    uint8_t bold = 0;
    ASSERT_EQ(c->CurrentFont()->IsBold(&bold), kQelOk);
    EXPECT_EQ(bold, 1);
    EXPECT_EQ(c->State()->font.sizeInTwips, 240);
    EXPECT_EQ(c->State()->font.bold, 0);
    EXPECT_NE(c->SelectFontByIndex(100000, 0, 0, 0), kQelOk);
    EXPECT_EQ(c->CurrentFont(), nullptr);
}

TEST_F(CanvasTextTest, DrawingCharacters) {
    DCanvasWin32* c = WithFont();
    const CanvasPoint p{10, 40};
    ASSERT_EQ(c->DrawCharUncached(0, &p), kQelOk);
    EXPECT_EQ(CountInk(c, 200, 60), 0);
    ASSERT_EQ(c->DrawCharUncached(u'H', &p), kQelOk);
    const int ink = CountInk(c, 200, 60);
    EXPECT_GT(ink, 10);
    // Baseline alignment: the letter stands on row 40.
    auto pic = Picture(c, 200, 60);
    int lowest = 0;
    for (int y = 0; y < 60; ++y)
        if (pic[y].find('#') != std::string::npos) lowest = y;
    EXPECT_EQ(lowest, 39);
    // Through the interface's cached operations the same pixels result.
    DCanvasWin32* d = WithFont();
    ASSERT_EQ(d->DrawCharAt(u'H', &p), kQelOk);
    EXPECT_EQ(Picture(d, 200, 60), pic);
    int32_t w = 0;
    ASSERT_EQ(d->GetCharWidth(u'H', &w), kQelOk);
    EXPECT_EQ(w, Width(d, u'H'));
}

// Fine widths follow the point size exactly (fonts are made at whole pixel sizes: 11 points at 96 dpi is a
// 15-pixel font for 14.67 pixels), with or without the glyph cache; the whole widths stay what GetCharWidth
// answers, the steps drawing takes.
TEST_F(CanvasTextTest, FineWidthsFollowThePointSizeAndWholeWidthsStayTheDrawingSteps) {
    for (int32_t kind : {kCanvasOffscreenNoGlyphCache, kCanvasOffscreen}) {
        DCanvasWin32* c = Make(kind, {0, 0, 200, 60});
        std::map<int32_t, std::map<WCHAR, int32_t>> fine;
        for (int32_t points : {8, 9, 10, 11, 12, 20}) {
            FontDescription font{nullptr, kScriptLatin, kFontClassSansSerif, points, 0, 0, 1.0f};
            uint8_t exact = 0;
            ASSERT_EQ(c->SelectFontInPoints(&font, &exact), kQelOk);
            for (WCHAR ch : {u'm', u'i', u'W', u' '}) {
                int32_t whole = -1, f = -1, drawn = -1;
                ASSERT_EQ(c->GetCharWidthFine(ch, &whole, &f), kQelOk);
                ASSERT_EQ(c->GetCharWidth(ch, &drawn), kQelOk);
                EXPECT_EQ(drawn, whole) << points << " " << char(ch);
                EXPECT_LE(std::abs(f - whole * 64), 128) << points << " " << char(ch); // fitting moves by a pixel or so
                fine[points][ch] = f;
                // Asked again (from the cache, where there is one) it does not change.
                int32_t again = -1;
                ASSERT_EQ(c->GetCharWidthFine(ch, &whole, &again), kQelOk);
                EXPECT_EQ(f, again);
            }
        }
        for (auto& [points, widths] : fine)
            for (auto& [ch, f] : widths)
                EXPECT_NEAR(double(fine[20][ch]) * points / 20.0, double(f), 2.0) << points << " " << char(ch);
    }
    DCanvasWin32* c = WithFont();
    int32_t whole = 0;
    EXPECT_EQ(c->GetCharWidthFine(u'm', &whole, nullptr), generalErrInvalidParameter);
}

TEST_F(CanvasTextTest, RunsAdvanceWithSpacing) {
    DCanvasWin32* run = WithFont();
    DCanvasWin32* single = WithFont();
    const float spacing = 1.5f;
    ASSERT_EQ(run->SetCharacterSpacing(spacing), kQelOk);
    ASSERT_EQ(run->SetWordSpacing(4.0f), kQelOk);
    VString text;
    SetText(&text, "xA Bw");
    const CanvasPoint p{3, 40};
    ASSERT_EQ(run->DrawTextRange(&text, 1, 4, &p), kQelOk);
    // The caller's string is left in UTF-16.
    EXPECT_EQ(text.GetByteLength(), 10u);
    EXPECT_EQ(text.GetWideText()[0], u'x');
    // The same characters one by one at the rounded-up positions.
    const char16_t chars[] = u"A Bw";
    float x = 3;
    for (int i = 0; i < 4; ++i) {
        const CanvasPoint at{int32_t(std::ceil(x)), 40};
        ASSERT_EQ(single->DrawCharUncached(chars[i], &at), kQelOk);
        x += float(Width(single, chars[i])) + spacing + (chars[i] == u' ' ? 4.0f : 0.0f);
    }
    EXPECT_EQ(Picture(run, 200, 60), Picture(single, 200, 60));
}

TEST_F(CanvasTextTest, MeasureAndFit) {
    DCanvasWin32* c = WithFont();
    VString text;
    SetText(&text, "Wide iiii");
    const int32_t w0 = Width(c, u'W'), w1 = Width(c, u'i'), w2 = Width(c, u'd');
    uint32_t width = 0;
    ASSERT_EQ(c->MeasureTextRange(&text, 0, 3, &width), kQelOk);
    EXPECT_EQ(width, uint32_t(w0 + w1 + w2));
    // Fractional spacing rounds the whole run up: 0.25 x 3 adds 1.
    ASSERT_EQ(c->SetCharacterSpacing(0.25f), kQelOk);
    ASSERT_EQ(c->MeasureTextRange(&text, 0, 3, &width), kQelOk);
    EXPECT_EQ(width, uint32_t(w0 + w1 + w2 + 1));
    ASSERT_EQ(c->SetCharacterSpacing(0.0f), kQelOk);
    // Word spacing widens spaces only.
    ASSERT_EQ(c->SetWordSpacing(4.0f), kQelOk);
    ASSERT_EQ(c->MeasureTextRange(&text, 4, 1, &width), kQelOk);
    EXPECT_EQ(width, uint32_t(Width(c, u' ') + 4));
    ASSERT_EQ(c->MeasureTextRange(&text, 5, 1, &width), kQelOk);
    EXPECT_EQ(width, uint32_t(w1));
    ASSERT_EQ(c->SetWordSpacing(0.0f), kQelOk);
    // Spacing is in canvas units: the scale applies to it.
    ASSERT_EQ(c->SetScale(2, 1), kQelOk);
    ASSERT_EQ(c->SetCharacterSpacing(1.0f), kQelOk);
    ASSERT_EQ(c->MeasureTextRange(&text, 5, 2, &width), kQelOk);
    EXPECT_EQ(width, uint32_t(2 * w1 + 4));
    ASSERT_EQ(c->SetScale(1, 1), kQelOk);
    ASSERT_EQ(c->SetCharacterSpacing(0.0f), kQelOk);

    uint32_t count = 99;
    ASSERT_EQ(c->FitTextInWidth(&text, 0, uint32_t(w0 + w1 + w2), &count), kQelOk);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(c->FitTextInWidth(&text, 0, uint32_t(w0 + w1 + w2 + 1), &count), kQelOk);
    EXPECT_EQ(count, 3u);
    ASSERT_EQ(c->FitTextInWidth(&text, 0, 0, &count), kQelOk);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(c->FitTextInWidth(&text, 9, 100, &count), kQelOk);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(c->FitTextInWidth(&text, 5, 10000, &count), kQelOk);
    EXPECT_EQ(count, 4u);
}

TEST_F(CanvasTextTest, RunsOutsideTheStringAreRefused) {
    DCanvasWin32* c = WithFont();
    VString text;
    SetText(&text, "abc");
    const CanvasPoint p{0, 30};
    uint32_t width = 77, count = 77;
    const struct {
        uint32_t first, count;
    } cases[] = {{0, 4}, {3, 1}, {4, 0}, {2, 0xFFFFFFFF}, {0xFFFFFFFF, 2}};
    for (const auto& k : cases) {
        EXPECT_EQ(c->DrawTextRange(&text, k.first, k.count, &p), generalErrIndexOutOfRange) << k.first;
        EXPECT_EQ(c->MeasureTextRange(&text, k.first, k.count, &width), generalErrIndexOutOfRange) << k.first;
    }
    EXPECT_EQ(CountInk(c, 200, 60), 0);
    EXPECT_EQ(c->FitTextInWidth(&text, 4, 100, &count), generalErrIndexOutOfRange);
    EXPECT_EQ(c->DrawTextRange(&text, 3, 0, &p), kQelOk);
    ASSERT_EQ(c->MeasureTextRange(&text, 0, 3, &width), kQelOk);
    EXPECT_GT(width, 0u);
    EXPECT_EQ(c->DrawTextRange(nullptr, 0, 1, &p), generalErrInvalidParameter);
}

} // namespace

namespace {

// Per row of a canvas, the columns that carry ink, and their mean.
struct RowInk {
    std::vector<int> count;
    std::vector<double> mean;
};

RowInk InkByRow(ICanvas* c, int32_t w, int32_t h) {
    RowInk ink;
    for (const std::string& row : CanvasFixture::Picture(c, w, h)) {
        int n = 0;
        double sum = 0;
        for (size_t x = 0; x < row.size(); ++x)
            if (row[x] == '#')
                ++n, sum += double(x);
        ink.count.push_back(n);
        ink.mean.push_back(n ? sum / n : -1);
    }
    return ink;
}

} // namespace

// Weight and slant reach the pixels, whichever way a character is drawn (through the glyph cache or
// the platform) and whichever style the shared font object held before: a bold "l" is at least 1.3
// times as wide in every row it crosses, an italic one leans right as it goes up, and bold italic is both.
TEST_F(CanvasTextTest, BoldAndItalicAreDrawnInTheirStyle) {
    struct Style {
        uint8_t bold, italic;
    };
    const Style order[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 0}};
    for (int32_t kind : {kCanvasOffscreenNoGlyphCache, kCanvasOffscreen}) {
        for (const char* name : {"", "Times New Roman", "Arial"}) {
            const int32_t cls = name[0] == 'A' ? kFontClassSansSerif : kFontClassSerif;
            SCOPED_TRACE("kind " + std::to_string(kind) + " face '" + name + "'");
            VString face;
            SetText(&face, name);
            std::vector<RowInk> inks;
            for (const Style& s : order) {
                DCanvasWin32* c = Make(kind, {0, 0, 80, 60});
                FontDescription font{
                    name[0] ? &face : nullptr, kScriptLatin, cls, 28, s.bold, s.italic, 1.0f};
                uint8_t exact = 0;
                ASSERT_EQ(c->SelectFontInPoints(&font, &exact), kQelOk);
                const CanvasPoint p{20, 48};
                int32_t advance = 0;
                ASSERT_EQ(c->DrawCachedGlyph(u'l', &p, &advance), kQelOk);
                inks.push_back(InkByRow(c, 80, 60));
            }
            const RowInk &regular = inks[0], &bold = inks[1], &italic = inks[2], &both = inks[3];
            EXPECT_EQ(regular.count, inks[4].count) << "regular again after the styled ones";
            int first = -1, last = -1;
            for (size_t y = 0; y < regular.count.size(); ++y)
                if (regular.count[y]) {
                    if (first < 0)
                        first = int(y);
                    last = int(y);
                }
            ASSERT_GT(last - first, 10);
            int regularInk = 0, bothInk = 0;
            for (int y = first + 3; y <= last - 3; ++y) {
                EXPECT_GE(bold.count[size_t(y)] * 10, regular.count[size_t(y)] * 13) << "bold row " << y;
                regularInk += regular.count[size_t(y)];
                bothInk += both.count[size_t(y)];
            }
            // A slanted stem's edges blur over a column more or less from row to row: bold italic counts
            // whole.
            EXPECT_GE(bothInk * 10, regularInk * 13) << "bold italic";
            // The stem's middle column near its top against near its bottom.
            auto lean = [&](const RowInk& ink) {
                int top = -1, bottom = -1;
                for (size_t y = 0; y < ink.count.size(); ++y)
                    if (ink.count[y]) {
                        if (top < 0)
                            top = int(y);
                        bottom = int(y);
                    }
                return ink.mean[size_t(top + 3)] - ink.mean[size_t(bottom - 3)];
            };
            EXPECT_LT(std::abs(lean(regular)), 1.5);
            EXPECT_GT(lean(italic), 3.0) << "italic leans right";
            EXPECT_GT(lean(both), 3.0) << "bold italic leans right";
        }
    }
}
