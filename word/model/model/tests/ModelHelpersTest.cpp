// Colour indexes, paragraph marks, list number text and the list presets.
#include "word/model/formats/DCharFormat.h"
#include "word/model/formats/DParaFormat.h"
#include "word/model/model/ListPresets.h"
#include "word/model/model/ModelHelpers.h"

#include "foundation/text/VString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scribon {

namespace {

// Pins down the helper tables of the model by example: colour indexes and their nearest match,
// list number text, paragraph marks and the list presets. Each test calls free functions and
// compares their output with fixed values, without a document. The preset functions fill caller
// buffers and formats, which some tests reuse from call to call, so a later check sees what the
// last call wrote.
TEST(ColorIndexTest, BothDirections) {
    struct {
        uint32_t ico, rgb;
    } table[] = {{0, 0xFFFFFF}, {1, 0}, {2, 0x0000FF}, {6, 0xFF0000}, {8, 0xFFFFFF},
                 {9, 0x000080}, {15, 0x808080}, {16, 0xC0C0C0}, {17, 0}, {1000, 0}};
    for (auto c : table) EXPECT_EQ(ColorIndexToRgb(c.ico), c.rgb) << c.ico;
    for (uint32_t ico = 1; ico <= 16; ++ico) EXPECT_EQ(RgbToColorIndex(ColorIndexToRgb(ico)), ico) << ico;
    struct {
        uint32_t rgb, ico;
    } nearest[] = {{0xF0F0F0, 8}, {0xC8C8C8, 16}, {0x000000, 1}, {0x0000F0, 2}, {0x101080, 9}, {0xDFFFFF, 8}};
    for (auto c : nearest) EXPECT_EQ(RgbToColorIndex(c.rgb), c.ico) << std::hex << c.rgb;
}

// Fits only texts in a narrow encoding. The length comes from the byte count, and an empty text is
// not asked for its characters.
std::string Narrow(const VString& s) {
    return s.GetByteLength() ? std::string(s.GetNarrowText(), s.GetByteLength()) : std::string();
}

TEST(ListNumberTest, Table) {
    // Letters repeat instead of counting in base 26: 28 is (28 - 1) % 26 = 1, so B, written 27 /
    // 26 + 1 = 2 times. The limits are 780 for letters and 3999 for Roman numerals; above them
    // plain decimal is used. Ordinals ending in 12 or 13 take th, unlike 22 and 3. Zero gives an
    // empty Roman text but the letter A.
    struct {
        uint32_t n;
        int32_t format;
        const char* text;
    } cases[] = {
        {1994, 1, "MCMXCIV"}, {4, 2, "iv"},     {28, 3, "BB"},    {112, 5, "112th"}, {21, 5, "21st"},
        {12, 5, "12th"},      {22, 5, "22nd"},  {113, 5, "113th"}, {3, 5, "3rd"},    {0, 1, ""},
        {0, 3, "A"},          {26, 4, "z"},     {27, 3, "AA"},    {53, 3, "AAA"},    {7, -1, ""},
        {42, 0, "42"},        {42, 77, "42"},   {3999, 1, "MMMCMXCIX"}, {4000, 1, "4000"},
        {0xFFFFFFFFu, 2, "4294967295"}, {780, 3, "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ"}, {781, 4, "781"},
        {0xFFFFFFFFu, 3, "4294967295"},
    };
    for (const auto& c : cases) {
        VString s;
        ASSERT_EQ(ListNumberAppendText(c.n, c.format, &s), 0u);
        EXPECT_EQ(Narrow(s), std::string(c.text)) << c.n << " " << c.format;
    }
    VString s;
    ASSERT_EQ(ListNumberToDecimal(1, &s), 0u);
    ASSERT_EQ(ListNumberAppendText(9, 2, &s), 0u); // appends
    EXPECT_EQ(Narrow(s), "1ix");
}

TEST(ParagraphMarkTest, SetAndTest) {
    VString s;
    // The same text object goes through both widths, so the second round also shows that the
    // encoding is replaced.
    for (bool wide : {false, true}) {
        ASSERT_EQ(TextSetCarriageReturn(&s, wide), 0u);
        EXPECT_TRUE(TextIsParagraphMark(&s));
        EXPECT_EQ(s.encoding, wide ? 1u : 3u);
        ASSERT_EQ(TextSetParagraphMark(&s, 1, wide), 0u);
        EXPECT_FALSE(TextIsParagraphMark(&s));
        // Kind 1 stores character 7 instead of a carriage return, which is why the test for a
        // paragraph mark just above fails.
        EXPECT_EQ(s.GetCharAt(0), 7u);
    }
    // A null target counts as nothing to do, not as an error.
    EXPECT_EQ(TextSetParagraphMark(nullptr, 0, false), 0u);
    EXPECT_FALSE(TextIsParagraphMark(nullptr));
}

// Copies by count, because level texts contain the unit 0 as a level number and cannot be read as
// zero-terminated.
std::vector<WCHAR> Units(const WCHAR* text, uint32_t count) { return std::vector<WCHAR>(text, text + count); }

TEST(ListPresetTest, LevelsAndIndents) {
    WCHAR text[kListPresetMaxUnits];
    uint32_t count = 0, format = 99, alignment = 99;
    ASSERT_EQ(ListPresetOutlineLevel(2, 2, &format, &alignment, text, &count), 0u);
    // Small units stand for the numbers of levels, so level 2 shows levels 0, 1 and 2, each
    // followed by a full stop.
    EXPECT_EQ(Units(text, count), (std::vector<WCHAR>{0, u'.', 1, u'.', 2, u'.'}));
    ASSERT_EQ(ListPresetOutlineLevel(2, 8, &format, &alignment, text, &count), 0u);
    // Nine levels with two units each.
    EXPECT_EQ(count, 18u);
    ASSERT_EQ(ListPresetOutlineLevel(4, 5, &format, &alignment, text, &count), 0u);
    EXPECT_EQ(Units(text, count), (std::vector<WCHAR>{u'(', 5, u')'}));
    EXPECT_EQ(format, 4u);
    ASSERT_EQ(ListPresetOutlineLevel(0, 2, &format, &alignment, text, &count), 0u);
    EXPECT_EQ(format, 2u);
    EXPECT_EQ(alignment, 2u);
    ASSERT_EQ(ListPresetOutlineLevel(3, 4, &format, &alignment, text, &count), 0u);
    // This outline preset has bullets, so its text is one symbol and not a level number.
    EXPECT_EQ(Units(text, count), (std::vector<WCHAR>{0xA8}));
    EXPECT_EQ(format, 23u);

    ASSERT_EQ(ListPresetNumberedLevel(2, 0, &format, &alignment, text, &count), 0u);
    EXPECT_EQ(Units(text, count), (std::vector<WCHAR>{0, u'.'}));
    EXPECT_EQ(format, 1u);
    EXPECT_EQ(alignment, 2u);
    ASSERT_EQ(ListPresetNumberedLevel(4, 0, &format, &alignment, text, &count), 0u);
    EXPECT_EQ(Units(text, count), (std::vector<WCHAR>{0, u')'}));
    EXPECT_EQ(format, 4u);
    ASSERT_EQ(ListPresetNumberedLevel(0, 6, &format, &alignment, text, &count), 0u);
    EXPECT_EQ(Units(text, count), (std::vector<WCHAR>{6, u'.'}));
    EXPECT_EQ(format, 0u);

    DParaFormat p;
    // The character format may be null when only the indents are wanted.
    ASSERT_EQ(ListPresetNumberedIndent(2, 0, &p, nullptr), 0u);
    EXPECT_EQ(p.leftIndent, 720);
    EXPECT_EQ(p.firstLineIndent, -180);
    EXPECT_EQ(p.validBits, 0x1Au);
    ASSERT_EQ(ListPresetNumberedIndent(0, 5, &p, nullptr), 0u);
    // The indent grows by 720 for each level: 720 * (5 + 1) = 4320.
    EXPECT_EQ(p.leftIndent, 4320);
    EXPECT_EQ(p.firstLineIndent, -180);
    ASSERT_EQ(ListPresetOutlineIndent(2, 8, &p, nullptr), 0u);
    EXPECT_EQ(p.leftIndent, 4320);
    EXPECT_EQ(p.firstLineIndent, -1440);
    ASSERT_EQ(ListPresetOutlineIndent(4, 3, &p, nullptr), 0u);
    EXPECT_EQ(p.leftIndent, 2160);
    EXPECT_EQ(p.firstLineIndent, 0);

    // Preset 4 and level 8 were accepted above, so 5 and 9 are the first values out of range.
    EXPECT_EQ(ListPresetOutlineLevel(5, 0, &format, &alignment, text, &count), generalErrInvalidParameter);
    EXPECT_EQ(ListPresetBulletChar(0, 9, text, &count), generalErrInvalidParameter);
}

TEST(ListPresetTest, BulletsAndFonts) {
    struct {
        uint32_t preset, level;
        WCHAR ch;
        const char16_t* font;
    } cases[] = {
        {3, 0, 0xD8, u"Wingdings"}, {0, 0, 0xB7, u"Symbol"}, {1, 0, u'o', u"Courier New"},
        {4, 0, 0xFC, u"Wingdings"}, {0, 4, u'o', u"Courier New"}, {2, 5, 0xA7, u"Wingdings"},
        {1, 6, 0xB7, u"Symbol"},
    };
    for (const auto& c : cases) {
        WCHAR text[kListPresetMaxUnits];
        uint32_t count = 0;
        ASSERT_EQ(ListPresetBulletChar(c.preset, c.level, text, &count), 0u);
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(text[0], c.ch) << c.preset << " " << c.level;
        // Fresh formats in each round, so that no value of the former case can satisfy a check.
        DParaFormat p;
        DCharFormat f;
        ASSERT_EQ(ListPresetBulletIndentAndFont(c.preset, c.level, &p, &f), 0u);
        // Level 4 gives 720 * 5 = 3600, and the hanging indent stays at 360.
        EXPECT_EQ(p.leftIndent, int32_t(720 * (c.level + 1)));
        EXPECT_EQ(p.firstLineIndent, -360);
        EXPECT_TRUE(f.IsValid(kCharPropFontName));
        EXPECT_EQ(f.fontAllScripts, 1);
        EXPECT_EQ(std::u16string(f.fontName.GetWideText()), std::u16string(c.font));
    }
    DParaFormat p;
    DCharFormat f;
    ASSERT_EQ(ListPresetOutlineIndent(3, 3, &p, &f), 0u);
    EXPECT_EQ(std::u16string(f.fontName.GetWideText()), u"Symbol");
    // The bulleted outline preset moves in half steps: 360 * (3 + 1) = 1440.
    EXPECT_EQ(p.leftIndent, 1440);
}

} // namespace

}  // namespace scribon
