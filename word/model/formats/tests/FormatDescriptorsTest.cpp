// Character, paragraph and field descriptors: defaults, shared bits, back colour and merging.
#include "word/model/formats/DCharFormat.h"
#include "word/model/formats/DFieldValue.h"
#include "word/model/formats/DParaFormat.h"

#include <gtest/gtest.h>

namespace scribon {

namespace {

// Checks how the character, paragraph and field descriptors keep their values apart from the marks
// that say which values count. The tests fill public fields or call setters, let TakeDifferences,
// MergeValid or CopyFrom carry values from one descriptor to another, and look at both the values
// and the marks afterwards. Several compare validBits with literal masks, which pins the bit
// positions, so renumbering a property fails here even if the behaviour is otherwise the same.
// Each test builds its own descriptors, so none depends on another having run.
TEST(DCharFormatTest, DefaultsAndBits) {
    DCharFormat f;
    for (uint32_t p = 0; p <= 15; ++p) EXPECT_FALSE(f.IsValid(p)) << p;
    EXPECT_EQ(f.size, 24u);
    EXPECT_EQ(f.GetBackColor(), 0xFFFFFFu);

    f.SetMixed(5, true);
    // Marking a property valid has to clear the mixed mark set just before, so a property never
    // counts as both.
    f.SetValid(5, true);
    EXPECT_TRUE(f.IsValid(5));
    EXPECT_FALSE(f.IsMixed(5));

    f.SetValid(11, true);
    EXPECT_TRUE(f.IsValid(12)); // shares the bit of 11
    f.SetValid(13, true);
    EXPECT_FALSE(f.IsValid(13));
    f.SetValid(14, true);
    // The mask is bits 5, 11 and 12: property 14 lands in bit 12, because 12 shares bit 11 and 13
    // stores nothing.
    EXPECT_EQ(f.validBits, 0x20u | 0x800u | 0x1000u);
}

// A highlight other than 0xFFFFFF wins; otherwise the pattern picks one of the two shading
// colours. With 0x112233 over 0x445566, patterns 9, 13, 48 and 62 give the foreground, 14 and 63
// the background.
TEST(DCharFormatTest, BackColor) {
    struct Case {
        uint32_t highlight, foreground, background;
        uint16_t pattern;
        uint32_t expected;
    } cases[] = {
        {0xFFFF00, 0x000080, 0xFFFFFF, 1, 0xFFFF00}, {0xFFFFFF, 0x000080, 0xFFFFFF, 1, 0x000080},
        {0xFFFFFF, 0x000080, 0xFFFFFF, 0, 0xFFFFFF}, {0xFFFFFF, 0, 0, 1, 0},
        {0xFFFFFF, 0x112233, 0x445566, 9, 0x112233}, {0xFFFFFF, 0x112233, 0x445566, 13, 0x112233},
        {0xFFFFFF, 0x112233, 0x445566, 14, 0x445566}, {0xFFFFFF, 0x112233, 0x445566, 48, 0x112233},
        {0xFFFFFF, 0x112233, 0x445566, 62, 0x112233}, {0xFFFFFF, 0x112233, 0x445566, 63, 0x445566},
    };
    for (const Case& c : cases) {
        DCharFormat f;
        f.SetBackground(&c.highlight, &c.foreground, &c.background, &c.pattern);
        EXPECT_EQ(f.GetBackColor(), c.expected) << c.pattern;
    }
    DCharFormat f;
    f.SetShading(0x123456);
    // The starting values differ from the expected ones, so an output that GetBackground left
    // unwritten would fail the test.
    uint32_t h = 0, fg = 1, bg = 0;
    uint16_t pat = 7;
    f.GetBackground(&h, &fg, &bg, &pat);
    EXPECT_EQ(h, 0xFFFFFFu);
    EXPECT_EQ(fg, 0u);
    EXPECT_EQ(bg, 0x123456u);
    EXPECT_EQ(pat, 0);
}

TEST(DCharFormatTest, TakeDifferencesMarksOnlyChanged) {
    DCharFormat a, b;
    b.bold = 1;
    ASSERT_EQ(a.TakeDifferences(&b), 0u);
    EXPECT_EQ(a.validBits, 0x20u);
    EXPECT_EQ(a.bold, 1);

    DCharFormat c, d;
    d.verticalPosition = 2;
    d.highlightColor = 0xFF;
    ASSERT_EQ(c.TakeDifferences(&d), 0u);
    // Vertical position uses 0x800, the bit 11 and 12 share, and the highlight uses 0x10; fields
    // that are equal in both add no bit.
    EXPECT_EQ(c.validBits, 0x800u | 0x10u);
    EXPECT_EQ(c.verticalPosition, 2);
    d.verticalPosition = 7;
    // This second pass starts with 12 mixed and 7 in d; c must end at 0, neither keeping its 2 nor
    // taking the 7, with the mixed mark gone.
    c.SetMixed(12, true);
    ASSERT_EQ(c.TakeDifferences(&d), 0u);
    EXPECT_EQ(c.verticalPosition, 0);
    EXPECT_FALSE(c.IsMixed(12));
}

// A CJK face name must survive a round through the descriptors unchanged.
TEST(DCharFormatTest, WideFontNameSurvivesMerging) {
    const char16_t face[] = {0x5B8B, 0x4F53, 0}; // a two-character CJK face name
    DCharFormat source;
    ASSERT_EQ(source.fontName.SetWideString(face, kVStringUtf16LE), 0u);
    source.SetValid(kCharPropFontName, true);

    DCharFormat diff, merged, copied;
    ASSERT_EQ(diff.TakeDifferences(&source), 0u);
    ASSERT_EQ(merged.MergeValid(&source), 0u);
    ASSERT_EQ(copied.CopyFrom(&source), 0u);
    for (DCharFormat* f : {&diff, &merged, &copied}) {
        EXPECT_TRUE(f->IsValid(kCharPropFontName));
        EXPECT_TRUE(f->fontName.IsEqual(&source.fontName, true));
        // The length counts UTF-16 units without the terminator, so two characters give 2, not 4
        // bytes.
        EXPECT_EQ(f->fontName.GetLength(), 2u);
    }
    // CopyFrom keeps this descriptor's name when the other's is not valid.
    DCharFormat other;
    ASSERT_EQ(copied.CopyFrom(&other), 0u);
    EXPECT_EQ(copied.fontName.GetLength(), 2u);
}

TEST(DCharFormatTest, MergeValidTakesOnlyValid) {
    DCharFormat base, over;
    base.italic = 1;
    over.bold = 1;
    // The 0 is set without its valid bit, so the merge must leave the italic 1 of base alone.
    over.italic = 0;
    over.size = 40;
    over.SetValid(kCharPropBold, true);
    over.SetValid(kCharPropSize, true);
    base.SetMixed(kCharPropSize, true);
    ASSERT_EQ(base.MergeValid(&over), 0u);
    EXPECT_EQ(base.bold, 1);
    EXPECT_EQ(base.italic, 1);
    EXPECT_EQ(base.size, 40u);
    EXPECT_FALSE(base.IsMixed(kCharPropSize));
    // 0x22 is 0x20 for bold plus 0x02 for size; the italic set directly in base gains no bit.
    EXPECT_EQ(base.validBits, 0x22u);
}

TEST(DParaFormatTest, LineSpacingAndDifferences) {
    DParaFormat p;
    EXPECT_EQ(p.lineSpacing, 240u);
    // Both flags are asked for, but exact wins and at-least reads back as 0.
    p.SetLineSpacing(300, true, true);
    uint32_t v = 0;
    uint8_t exact = 0, atLeast = 1;
    p.GetLineSpacing(&v, &exact, &atLeast);
    EXPECT_EQ(v, 300u);
    EXPECT_EQ(exact, 1);
    EXPECT_EQ(atLeast, 0);

    DParaFormat a, b;
    // The flags belong to the line spacing property, so a changed flag alone must mark it valid
    // although 240 equals 240.
    b.SetLineSpacing(240, false, true); // same value, different flag
    b.alignment = 3;
    a.TakeDifferences(&b);
    EXPECT_EQ(a.validBits, (1u << kParaPropLineSpacing) | (1u << kParaPropAlignment));
    EXPECT_EQ(a.lineSpacingAtLeast, 1);
    EXPECT_FALSE(a.IsValid(11));
}

TEST(DFieldValueTest, KindsGuardTheirValues) {
    DFieldValue f;
    EXPECT_EQ(f.kind, kFieldValueNone);
    ASSERT_EQ(f.SetPageReference(7), 0u);
    VString out;
    ASSERT_EQ(out.SetWideString(u"keep", kVStringUtf16LE), 0u);
    // Asking for a value of another kind succeeds and leaves the output untouched, so "keep" still
    // has its 4 characters.
    EXPECT_EQ(f.GetAddress(&out), 0u);
    EXPECT_EQ(out.GetLength(), 4u);
    uint32_t n = 0;
    ASSERT_EQ(f.GetBookmarkLink(&n), 0u);
    EXPECT_EQ(n, 0u);
    ASSERT_EQ(f.GetPageReference(&n), 0u);
    EXPECT_EQ(n, 7u);

    VString address;
    ASSERT_EQ(address.SetWideString(u"http://x", kVStringUtf16LE), 0u);
    ASSERT_EQ(f.SetAddress(&address), 0u);
    EXPECT_EQ(f.kind, kFieldValueAddress);
    ASSERT_EQ(f.GetAddress(&out), 0u);
    EXPECT_TRUE(out.IsEqual(&address, true));
    f.Reset();
    EXPECT_EQ(f.address.GetLength(), 0u);
}

} // namespace

}  // namespace scribon
