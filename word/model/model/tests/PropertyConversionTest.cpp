// Property records to format descriptors, and tab stops.
#include "word/model/records/PropertyRecords.h"
#include "word/model/formats/DCharFormat.h"
#include "word/model/formats/DParaFormat.h"
#include "word/model/model/ModelHelpers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace scribon {

namespace {

// Everything starts at zero except size 20 and font 3, so a case sees only the fields it sets. The
// zeros count as input too: they make the defaults that the plain case expects.
CharacterProperties PlainChp() {
    CharacterProperties chp;
    memset(&chp, 0, sizeof chp);
    chp.halfPoints = 20;
    chp.ftcAscii = 3;
    return chp;
}

// Fill mode: every case starts from a new PlainChp record, changes it through `set`, converts it
// once and lets `check` read the descriptor.
TEST(ChpToCharFormat, FillsFromFlagsColoursAndShading) {
    struct Case {
        const char* what;
        void (*set)(CharacterProperties*);
        void (*check)(const DCharFormat&);
    } cases[] = {
        {"plain", [](CharacterProperties*) {},
         [](const DCharFormat& f) {
             EXPECT_EQ(f.fontIndex, 3);
             EXPECT_EQ(f.size, 20u);
             // The six flags are added up so that one comparison covers them; a single flag left
             // on makes the sum nonzero.
             EXPECT_EQ(f.bold + f.italic + f.strike + f.doubleStrike + f.smallCaps + f.allCaps, 0);
             EXPECT_EQ(f.color, 0);
             EXPECT_EQ(f.highlightColor, 0xFFFFFFu);
             EXPECT_EQ(f.shadingBackground, 0xFFFFFFu);
             // Foreground and background both have index 0 here, yet they fill differently: index
             // 0 means 0 for the foreground and 0xFFFFFF for the background.
             EXPECT_EQ(f.shadingForeground, 0u);
             EXPECT_EQ(f.shadingPattern, 0);
         }},
        {"flags",
         [](CharacterProperties* c) {
             c->flags = kChpBold | kChpItalic | kChpStrike | kChpSmallCaps | kChpCaps | kChpHidden;
             c->moreFlags = kChpDoubleStrike;
             c->underline = 3;
         },
         [](const DCharFormat& f) {
             EXPECT_EQ(f.bold, 1);
             EXPECT_EQ(f.italic, 1);
             EXPECT_EQ(f.strike, 1);
             EXPECT_EQ(f.doubleStrike, 1);
             EXPECT_EQ(f.smallCaps, 1);
             EXPECT_EQ(f.allCaps, 1);
             EXPECT_EQ(f.underline, 3);
         }},
        {"superscript and colour index", [](CharacterProperties* c) { c->positionWord = 1 | (6 << 8); },
         [](const DCharFormat& f) {
             // The word is 0x0601: the low bits hold 1, the raised position, and the high byte
             // holds colour index 6, which converts to 0xFF0000.
             EXPECT_EQ(f.verticalPosition, 1);
             EXPECT_EQ(f.color, 0xFF0000);
         }},
        {"subscript, rgb wins over index", [](CharacterProperties* c) {
             c->positionWord = 2 | (6 << 8);
             // A nonzero textColor is used as it is. Index 6 in the same record would have given
             // 0xFF0000, so the result shows which source was taken.
             c->textColor = 0x123456;
         },
         [](const DCharFormat& f) {
             EXPECT_EQ(f.verticalPosition, 2);
             EXPECT_EQ(f.color, 0x123456);
         }},
        {"position 3 is normal", [](CharacterProperties* c) { c->positionWord = 3; },
         [](const DCharFormat& f) { EXPECT_EQ(f.verticalPosition, 0); }},
        {"highlight and shading indexes", [](CharacterProperties* c) {
             // Bit 0x20 switches the highlight on and the low bits carry the index, here 7 for
             // 0xFFFF00. A later case sets 7 without the bit and gets 0xFFFFFF, the value for no
             // highlight.
             c->highlight = 0x20 | 7;
             // Three values are packed in one word: foreground index 2 in the low five bits,
             // background index 11 in the next five, and pattern 5 from bit 10 up. They come out
             // as 0x0000FF, 0x008000 and 5.
             c->shadingWord = uint16_t(2 | (11 << 5) | (5 << 10));
         },
         [](const DCharFormat& f) {
             EXPECT_EQ(f.highlightColor, 0xFFFF00u);
             EXPECT_EQ(f.shadingForeground, 0x0000FFu);
             EXPECT_EQ(f.shadingBackground, 0x008000u);
             EXPECT_EQ(f.shadingPattern, 5);
         }},
        {"highlight index without the on bit", [](CharacterProperties* c) { c->highlight = 7; },
         [](const DCharFormat& f) { EXPECT_EQ(f.highlightColor, 0xFFFFFFu); }},
        {"shading colours and pattern win", [](CharacterProperties* c) {
             // The packed word is the one from the case above, so its indexes would give known
             // other results; the three separate fields set below must each replace their packed
             // counterpart.
             c->shadingWord = uint16_t(2 | (11 << 5) | (5 << 10));
             c->shadingForeground = 0x010203;
             c->shadingBackground = 0x040506;
             c->shadingPattern = 9;
         },
         [](const DCharFormat& f) {
             EXPECT_EQ(f.shadingForeground, 0x010203u);
             EXPECT_EQ(f.shadingBackground, 0x040506u);
             EXPECT_EQ(f.shadingPattern, 9);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CharacterProperties chp = PlainChp();
        c.set(&chp);
        DCharFormat format;
        // Stale content is planted before the call. The plain case expects bold 0, so a fill that
        // only switched flags on would fail there.
        format.bold = 1; // reset first
        format.validBits = 0xFF;
        ChpToCharFormat(&chp, &format, false);
        EXPECT_EQ(format.mixedBits, 0u);
        c.check(format);
    }
}

// Compare mode: the descriptor is filled from one record, then a second record is held against it,
// and mixedBits must name the properties that differ.
TEST(ChpToCharFormat, CompareMarksOnlyDifferences) {
    struct Case {
        const char* what;
        void (*set)(CharacterProperties*);
        // The complete expected mask, compared for equality, so an extra bit fails the case just
        // as a missing one does.
        uint32_t mixed;
    } cases[] = {
        {"same", [](CharacterProperties*) {}, 0},
        {"font", [](CharacterProperties* c) { c->ftcAscii = 4; }, DCharFormat::PropertyBit(kCharPropFont)},
        {"size", [](CharacterProperties* c) { c->halfPoints = 22; }, DCharFormat::PropertyBit(kCharPropSize)},
        {"bold", [](CharacterProperties* c) { c->flags ^= kChpBold; }, DCharFormat::PropertyBit(kCharPropBold)},
        {"double strike", [](CharacterProperties* c) { c->moreFlags = 0; },
         DCharFormat::PropertyBit(kCharPropDoubleStrike)},
        {"colour by index equals rgb", [](CharacterProperties* c) {
             // With textColor 0 the colour comes from index 6, which is 0xFF0000, the same as the
             // first record's rgb value. Colours are therefore compared after conversion; the low
             // bits stay 1 so that the position does not differ either.
             c->textColor = 0;
             c->positionWord = uint16_t(1 | 6 << 8);
         },
         0},
        {"colour", [](CharacterProperties* c) { c->textColor = 0xFF0001; }, DCharFormat::PropertyBit(kCharPropColor)},
        {"position marks both", [](CharacterProperties* c) { c->positionWord = 2; },
         DCharFormat::PropertyBit(kCharPropSuperscript) | DCharFormat::PropertyBit(kCharPropSubscript)},
        {"highlight", [](CharacterProperties* c) { c->highlight = 0x20 | 2; },
         DCharFormat::PropertyBit(kCharPropBackground)},
        {"pattern", [](CharacterProperties* c) { c->shadingPattern = 1; }, DCharFormat::PropertyBit(kCharPropBackground)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CharacterProperties first = PlainChp();
        // The first record has bold, double strike, a colour and a raised position, because
        // several cases work by taking one of these away: the bold case flips the bit off, and
        // double strike zeroes moreFlags.
        first.flags = kChpBold;
        first.moreFlags = kChpDoubleStrike;
        first.textColor = 0xFF0000;
        first.positionWord = 1;
        DCharFormat format;
        ChpToCharFormat(&first, &format, false);
        // Copying the first record leaves the case's own change as the only difference.
        CharacterProperties second = first;
        c.set(&second);
        ChpToCharFormat(&second, &format, true);
        EXPECT_EQ(format.mixedBits, c.mixed);
        if (c.mixed & DCharFormat::PropertyBit(kCharPropBold)) {
            EXPECT_EQ(format.bold, 0);
        }
        // The first record had position 1 and the second has 2; the descriptor ends with neither
        // but with 0. Colour behaves differently and keeps its first value.
        if (c.mixed & DCharFormat::PropertyBit(kCharPropSubscript)) {
            EXPECT_EQ(format.verticalPosition, 0);
        }
        if (c.mixed & DCharFormat::PropertyBit(kCharPropColor)) {
            EXPECT_EQ(format.color, 0xFF0000) << "kept";
        }
    }
}

// The baseline is a line value of 240 with the multiple flag set, which converts to spacing that
// is neither exact nor at least.
ParagraphProperties PlainPap() {
    ParagraphProperties pap;
    memset(&pap, 0, sizeof pap);
    pap.dyaLine = 240;
    pap.fMultLinespace = 1;
    return pap;
}

TEST(PapToParaFormat, IndentsSpacingAndLists) {
    struct Case {
        int32_t left, first;
        // The sign matters when `multiple` is 0: -300 becomes 300 with exact set, while 280 stays
        // 280 with atLeast set. With `multiple` 1 neither flag is set.
        int16_t line;
        uint16_t multiple;
        int16_t ilfo;
        // Levels count from 0 in the record and from 1 in the descriptor, where 0 means no list:
        // ilvl 3 with ilfo 2 gives 4, and ilfo 0 gives 0.
        uint8_t ilvl;
        // A negative first-line indent turns into a hanging one: left 720 and first -360 give left
        // 360, first 0 and hanging 360. A positive one passes through unchanged.
        int32_t expectLeft, expectFirst, expectHanging;
        uint32_t expectLine;
        uint8_t exact, atLeast, level;
    } cases[] = {
        {720, 360, 240, 1, 0, 0, 720, 360, 0, 240, 0, 0, 0},
        {720, -360, -300, 0, 0, 0, 360, 0, 360, 300, 1, 0, 0},
        {0, 0, 280, 0, 2, 3, 0, 0, 0, 280, 0, 1, 4},
        {100, -100, 360, 1, 1, 0, 0, 0, 100, 360, 0, 0, 1},
    };
    for (const auto& c : cases) {
        ParagraphProperties pap = PlainPap();
        pap.jc = 2;
        pap.leftIndent = c.left;
        pap.firstLineIndent = c.first;
        pap.rightIndent = 50;
        pap.spaceBefore = 120;
        pap.spaceAfter = 240;
        pap.dyaLine = c.line;
        pap.fMultLinespace = c.multiple;
        pap.ilfo = c.ilfo;
        pap.ilvl = c.ilvl;
        DParaFormat f;
        // A leftover level that the rows with ilfo 0 must see overwritten with 0.
        f.listLevel = 9;
        PapToParaFormat(&pap, &f, false);
        EXPECT_EQ(f.alignment, 2u);
        EXPECT_EQ(f.leftIndent, c.expectLeft);
        EXPECT_EQ(f.firstLineIndent, c.expectFirst);
        EXPECT_EQ(f.hangingIndent, c.expectHanging);
        EXPECT_EQ(f.rightIndent, 50);
        EXPECT_EQ(f.spaceBefore, 120u);
        EXPECT_EQ(f.spaceAfter, 240u);
        EXPECT_EQ(f.lineSpacing, c.expectLine);
        EXPECT_EQ(f.lineSpacingExact, c.exact);
        EXPECT_EQ(f.lineSpacingAtLeast, c.atLeast);
        EXPECT_EQ(f.listLevel, c.level);
        EXPECT_EQ(f.listOverride, uint16_t(c.ilfo));

        // The same PAP compared with itself marks nothing.
        PapToParaFormat(&pap, &f, true);
        // This includes the hanging rows, where the record says left 720 and the descriptor holds
        // 360, so the comparison must convert the record first.
        EXPECT_EQ(f.mixedBits, 0u);
    }
}

TEST(PapToParaFormat, CompareMarksPairsAndLists) {
    ParagraphProperties a = PlainPap();
    a.ilfo = 1;
    a.ilvl = 0;
    DParaFormat f;
    PapToParaFormat(&a, &f, false);

    ParagraphProperties b = a;
    // One change marks three bits. Converted, it gives left -10 and hanging 10; the first-line
    // value stays 0 but is marked together with hanging.
    b.firstLineIndent = -10;
    b.ilfo = 0; // no list while the descriptor has a level
    b.dyaLine = 241;
    PapToParaFormat(&b, &f, true);
    const uint32_t expect = DParaFormat::PropertyBit(kParaPropFirstLineIndent) |
                            DParaFormat::PropertyBit(kParaPropHangingIndent) |
                            DParaFormat::PropertyBit(kParaPropLeftIndent) |
                            DParaFormat::PropertyBit(kParaPropLineSpacing) |
                            DParaFormat::PropertyBit(kParaPropListLevel) |
                            DParaFormat::PropertyBit(kParaPropListOverride);
    EXPECT_EQ(f.mixedBits, expect);
}

TEST(PapTabStops, FindSetRemove) {
    ParagraphProperties pap = PlainPap();
    // Stops go in out of order, and each descriptor is its position divided by ten, so the loop
    // below can tell whether the two arrays were moved together.
    for (int16_t p : {720, 100, 1440, 360}) PapSetTabStop(p, uint8_t(p / 10), &pap);
    ASSERT_EQ(pap.tabCount, 4);
    const int16_t sorted[] = {100, 360, 720, 1440};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pap.tabPositions[i], sorted[i]);
        EXPECT_EQ(pap.tabDescriptors[i], sorted[i] / 10);
    }
    // For a missing position the index is where it would be inserted: 500 gives 2, between 360 and
    // 720, and 2000 gives 4, the count itself.
    struct Case { int16_t position; bool found; int32_t index; } finds[] = {
        {100, true, 0}, {1440, true, 3}, {50, false, 0}, {500, false, 2}, {2000, false, 4},
    };
    for (const auto& c : finds) {
        // Starting at -1 shows that the index is written on a miss as well.
        int32_t index = -1;
        EXPECT_EQ(PapFindTabStop(c.position, &pap, &index), c.found) << c.position;
        EXPECT_EQ(index, c.index) << c.position;
    }
    PapSetTabStop(360, 9, &pap); // existing: only the descriptor changes
    EXPECT_EQ(pap.tabCount, 4);
    EXPECT_EQ(pap.tabDescriptors[1], 9);
    PapRemoveTabStop(360, &pap);
    // No stop stands at 361, so this call must change nothing; the count drops to 3 from the call
    // before alone.
    PapRemoveTabStop(361, &pap);
    ASSERT_EQ(pap.tabCount, 3);
    EXPECT_EQ(pap.tabPositions[1], 720);
    EXPECT_EQ(pap.tabDescriptors[1], 72);

    ParagraphProperties full = PlainPap();
    for (int16_t i = 0; i < 64; ++i) PapSetTabStop(int16_t(i * 10), 1, &full);
    ASSERT_EQ(full.tabCount, 64);
    // Position 5 would belong at index 1, but all 64 places are taken: the new stop is dropped,
    // and 10 stays at index 1 instead of being pushed along.
    PapSetTabStop(5, 2, &full);
    EXPECT_EQ(full.tabCount, 64);
    EXPECT_EQ(full.tabPositions[1], 10);
    // A damaged count cannot send the search outside the arrays.
    full.tabCount = 500;
    // 630 is the last stop stored, 63 times 10, so finding it takes a search that still reaches
    // the final slot.
    int32_t index = 0;
    EXPECT_TRUE(PapFindTabStop(630, &full, &index));
    EXPECT_EQ(index, 63);
}

} // namespace

}  // namespace scribon
