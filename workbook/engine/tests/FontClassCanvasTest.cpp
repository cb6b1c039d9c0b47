// The font classes over QelPlatformLib's real canvas and font manager: a character drawn by its class
// lands in the class's face with the same pixels and advance as the canvas draws it itself.
#include "platformlib/canvas/tests/CanvasFixture.h"

#include "foundation/text/VString.h"
#include "workbook/engine/CanvasGlyphSource.h"

namespace {

class FontClassCanvasTest : public CanvasFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(PrivateFontsBuilt()) << "the private fonts were not built (python3-fonttools missing)";
        CanvasFixture::SetUp();
    }
    // Every pixel as stored, for an exact comparison of anti-aliased text.
    static std::string Pixels(ICanvas* c) {
        std::string out;
        for (int32_t y = 0; y < 48; ++y)
            for (int32_t x = 0; x < 60; ++x) {
                CanvasColor p = Pixel(c, x, y);
                out += char(p.red);
                out += char(p.green);
                out += char(p.blue);
            }
        return out;
    }
};

TEST_F(FontClassCanvasTest, DrawCharUsesTheClassFaceOnTheCanvas) {
    struct Case {
        int fontClass;
        const char16_t* face;
        uint8_t bold, italic;
    } cases[] = {
        {0, u"Thorndale MT", 0, 0}, {5, u"Albany MT", 1, 0}, {10, u"Cumberland MT", 1, 1}, {7, u"Albany MT", 0, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fontClass);
        DCanvasWin32* viaClass = Make(kCanvasOffscreenNoGlyphCache, {0, 0, 60, 48});
        CanvasSheetGlyphCanvas glyphs(viaClass);
        FontManagerScriptSource scripts(manager);
        int32_t advance = -1;
        ASSERT_EQ(FontClassDrawChar(&glyphs, &scripts, 10, 36, u'W', k.fontClass, 360, &advance), kQelOk);

        DCanvasWin32* direct = Make(kCanvasOffscreenNoGlyphCache, {0, 0, 60, 48});
        VString face;
        ASSERT_EQ(face.SetWide(k.face, kQelUnknown, kVStringUtf16LE), kQelOk);
        FontDescription font{&face, kScriptLatin, kFontClassUnclassified, 360, k.bold, k.italic, 1.0f};
        uint8_t exact = 0;
        ASSERT_EQ(direct->SelectFont(&font, &exact), kQelOk);
        EXPECT_EQ(exact, 1) << "the private face is installed";
        int32_t width = -1;
        ASSERT_EQ(direct->GetCharWidth(u'W', &width), kQelOk);
        CanvasPoint at{10, 36};
        ASSERT_EQ(direct->DrawCharAt(u'W', &at), kQelOk);

        EXPECT_GT(advance, 0);
        EXPECT_EQ(advance, width);
        EXPECT_GT(CountInk(viaClass, 60, 48), 20) << "something was drawn";
        EXPECT_TRUE(Pixels(viaClass) == Pixels(direct));
    }
}

} // namespace
