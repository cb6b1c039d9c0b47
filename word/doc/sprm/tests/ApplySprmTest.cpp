// Applying sprms to the property records: every group's sprms in tables of cases, the toggles against
// the record's value, the style and list index checks, properties kept in the Data stream (one level),
// and damaged lists and row definitions stopping with their codes.
#include "word/doc/sprm/ApplySprm.h"

#include "word/doc/sprm/SprmEngine.h"
#include "word/doc/sprm/tests/SprmTestProvider.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace scribon {

namespace {

// The three records one application can write to, value-initialised so that a test names just what
// its sprms change. An instance passed to several calls keeps what the earlier ones wrote, so a
// check that needs a fresh start declares a new one.
struct ApplyRecords {
    ParagraphProperties pap{};
    CharacterProperties chp{};
    TableRowProperties tap{};
};

// Runs the list with all three records given. The length comes from the string's size and not from
// a terminator, because operands are full of zero bytes.
QelError ApplyString(SprmTestProvider* provider, const std::string& grpprl, ApplyRecords* r) {
    return ApplyGrpprl(provider, SprmData(grpprl), uint32_t(grpprl.size()), &r->pap, &r->chp, &r->tap);
}

// Runs lists against a character record alone. The paragraph and table records are null, so sprms
// of those groups must be stepped over by their length for the character sprm behind them to be
// found.
TEST(ApplySprmTest, CharacterSprms) {
    struct Case {
        const char* name;
        // May be nullptr. It runs on the actual and the expected record alike, so expect starts
        // from the same state and states only the outcome.
        std::function<void(CharacterProperties*)> before;
        std::string grpprl;
        std::function<void(CharacterProperties*)> expect; // changes the expected record
    };
    // The first cases fix how a toggle operand is read: 0 clears, 1 sets, 0x80 leaves the record's
    // value and 0x81 inverts it. A permutation operand holds two bytes, the first and last style
    // it covers, then the new indices: with 11, 13, 3, 4 a record at 12 takes entry 12 - 11 = 1
    // and becomes 4. With 8 operand bytes there is one entry, so style 13 would need entry 2,
    // which lies outside, and the record keeps 13.
    const Case cases[] = {
        {"bold 0x81 on bold clears", [](CharacterProperties* c) { c->flags = kChpBold; },
         SprmU16(0x0835) + SprmBytes({0x81}), [](CharacterProperties* c) { c->flags = 0; }},
        {"bold 0x81 on plain sets", nullptr, SprmU16(0x0835) + SprmBytes({0x81}),
         [](CharacterProperties* c) { c->flags = kChpBold; }},
        {"bold 0x80 leaves", [](CharacterProperties* c) { c->flags = kChpBold; }, SprmU16(0x0835) + SprmBytes({0x80}),
         [](CharacterProperties* c) { c->flags = kChpBold; }},
        {"italic, strike, outline, shadow, small caps, caps, hidden", nullptr,
         SprmU16(0x0836) + SprmBytes({1}) + SprmU16(0x0837) + SprmBytes({1}) + SprmU16(0x0838) + SprmBytes({1}) +
             SprmU16(0x0839) + SprmBytes({1}) + SprmU16(0x083A) + SprmBytes({1}) + SprmU16(0x083B) +
             SprmBytes({1}) + SprmU16(0x083C) + SprmBytes({1}),
         [](CharacterProperties* c) {
             // Seven sprms leave seven bits, so a toggle must add its own bit and keep those set
             // before it.
             c->flags = kChpItalic | kChpStrike | kChpOutline | kChpShadow | kChpSmallCaps | kChpCaps | kChpHidden;
         }},
        {"0 clears", [](CharacterProperties* c) { c->flags = kChpItalic | kChpBold; },
         SprmU16(0x0836) + SprmBytes({0}), [](CharacterProperties* c) { c->flags = kChpBold; }},
        {"0x0856 with 0 clears only the embedded object flag",
         [](CharacterProperties* c) { c->flags = 0xFFFF, c->moreFlags = 7; }, SprmU16(0x0856) + SprmBytes({0}),
         [](CharacterProperties* c) { c->flags = 0xFFFF & ~kChpEmbeddedObject, c->moreFlags = 7; }},
        {"revision, field, data, OLE flags", nullptr,
         SprmU16(0x0800) + SprmBytes({5}) + SprmU16(0x0802) + SprmBytes({0}) + SprmU16(0x0806) + SprmBytes({1}) +
             SprmU16(0x080A) + SprmBytes({1}) + SprmU16(0x0855) + SprmBytes({1}),
         [](CharacterProperties* c) {
             // All five flags are expected although 0x0800 carries 5 and 0x0802 carries 0, so
             // these operands are not read as a plain 0 or 1 switch.
             c->flags = kChpDeletedRevision | kChpFieldResultHidden | kChpData | kChpOle2 | kChpSpecial;
         }},
        {"emboss, imprint, double strike toggled", [](CharacterProperties* c) { c->moreFlags = kChpDoubleStrike; },
         SprmU16(0x0858) + SprmBytes({1}) + SprmU16(0x0854) + SprmBytes({2}) + SprmU16(0x2A53) + SprmBytes({0x81}),
         [](CharacterProperties* c) { c->moreFlags = kChpEmboss | kChpImprint; }},
        {"picture and symbol", nullptr, SprmU16(0x6A03) + SprmU32(0x1234) + SprmU16(0x6A09) + SprmU16(3) + SprmU16(0xF041),
         [](CharacterProperties* c) {
             // The operand of 0x6A09 is two words, the font and then the character. kChpSpecial is
             // expected here, while 0x680E in the next case writes the same pictureOffset and
             // leaves the flags alone.
             c->pictureOffset = 0x1234, c->flags = kChpSpecial, c->symbolFont = 3, c->symbolChar = 0xF041;
         }},
        {"object position", nullptr, SprmU16(0x680E) + SprmU32(77), [](CharacterProperties* c) { c->pictureOffset = 77; }},
        {"highlight", nullptr, SprmU16(0x2A0C) + SprmBytes({7}), [](CharacterProperties* c) { c->highlight = 0x27; }},
        {"no highlight", [](CharacterProperties* c) { c->highlight = 0x27; }, SprmU16(0x2A0C) + SprmBytes({0}),
         [](CharacterProperties* c) { c->highlight = 0; }},
        {"style index", nullptr, SprmU16(0x4A30) + SprmU16(14), [](CharacterProperties* c) { c->istd = 14; }},
        {"style index equal to the count", nullptr, SprmU16(0x4A30) + SprmU16(15),
         [](CharacterProperties* c) { c->istd = 10; }},
        {"style permutation", [](CharacterProperties* c) { c->istd = 12; },
         SprmU16(0xCA31) + SprmBytes({10, 1, 0}) + SprmU16(11) + SprmU16(13) + SprmU16(3) + SprmU16(4),
         [](CharacterProperties* c) { c->istd = 4; }},
        {"permutation to a style past the count", [](CharacterProperties* c) { c->istd = 12; },
         SprmU16(0xCA31) + SprmBytes({10, 1, 0}) + SprmU16(11) + SprmU16(13) + SprmU16(3) + SprmU16(40),
         [](CharacterProperties* c) { c->istd = 10; }},
        {"permutation entry outside the operand", [](CharacterProperties* c) { c->istd = 13; },
         SprmU16(0xCA31) + SprmBytes({8, 1, 0}) + SprmU16(11) + SprmU16(13) + SprmU16(3),
         [](CharacterProperties* c) { c->istd = 13; }},
        {"reset", [](CharacterProperties* c) { c->flags = 0xFFFF, c->positionWord = 0xFFFF, c->underline = 3; },
         SprmU16(0x2A32) + SprmBytes({0}),
         [](CharacterProperties* c) {
             // The reset takes away these eight toggles and must keep the other bits of flags,
             // which is why the record starts with all of them set.
             c->flags = 0xFFFF & ~(kChpBold | kChpItalic | kChpOutline | kChpSmallCaps | kChpCaps | kChpHidden |
                                   kChpStrike | kChpShadow);
             // 0xFFFF becomes 0xE087, so bits 3 to 6 and 8 to 12 are cleared (0x1F78). The colour
             // index starts at bit 8, as index 6 giving 0x0601 shows further down. The lowest
             // three bits stay; the value 2 of 0x2A48 lands there in the next case.
             c->positionWord = 0xE087, c->underline = 0;
         }},
        {"underline, sizes, position", nullptr,
         SprmU16(0x2A3E) + SprmBytes({6}) + SprmU16(0x4A43) + SprmU16(48) + SprmU16(0x2A48) + SprmBytes({2}),
         [](CharacterProperties* c) { c->underline = 6, c->halfPoints = 48, c->positionWord = 2; }},
        {"size from 0xEA3F unless 0", [](CharacterProperties* c) { c->halfPoints = 20; },
         SprmU16(0xEA3F) + SprmBytes({0, 1, 2}) + SprmU16(0xEA3F) + SprmBytes({30, 1, 2}),
         [](CharacterProperties* c) { c->halfPoints = 30; }},
        {"colour index drops the text colour", [](CharacterProperties* c) { c->textColor = 0x123456, c->positionWord = 1; },
         SprmU16(0x2A42) + SprmBytes({6}), [](CharacterProperties* c) { c->positionWord = 0x0601, c->textColor = 0; }},
        {"text colour", nullptr, SprmU16(0x6870) + SprmBytes({0x11, 0x22, 0x33, 0xFF}),
         [](CharacterProperties* c) { c->textColor = 0x112233; }},
        {"fonts", nullptr, SprmU16(0x4A4F) + SprmU16(1) + SprmU16(0x4A50) + SprmU16(2) + SprmU16(0x4A51) + SprmU16(3),
         [](CharacterProperties* c) { c->ftcAscii = 1, c->ftcFarEast = 2, c->ftcOther = 3; }},
        {"shading", nullptr,
         SprmU16(0x4866) + SprmU16(0x0443) + SprmU16(0xCA71) + SprmBytes({10, 1, 2, 3, 0, 4, 5, 6, 0}) + SprmU16(9),
         [](CharacterProperties* c) {
             // The 10 operand bytes of 0xCA71 are two colours of 4 bytes and a pattern word. A
             // colour starts with its red byte, which ends up highest: 1, 2, 3, 0 is stored as
             // 0x010203. An operand of another length changes nothing, as the next case checks
             // with 2 bytes.
             c->shadingWord = 0x0443, c->shadingForeground = 0x010203, c->shadingBackground = 0x040506;
             c->shadingPattern = 9;
         }},
        {"shading of another size passed over", nullptr, SprmU16(0xCA71) + SprmBytes({2, 1, 2}) + SprmU16(0x0835) + SprmBytes({1}),
         [](CharacterProperties* c) { c->flags = kChpBold; }},
        {"paragraph and table sprms pass", nullptr,
         SprmU16(0x2403) + SprmBytes({2}) + SprmU16(0x9407) + SprmU16(300) + SprmU16(0x0835) + SprmBytes({1}),
         [](CharacterProperties* c) { c->flags = kChpBold; }},
    };
    // Its style count is 15, going by the case names: index 14 is taken, while 15 falls back to 10
    // here and to 0 for paragraphs. A change to the provider's default count breaks these cases.
    SprmTestProvider provider;
    for (const Case& c : cases) {
        CharacterProperties chp{}, expected{};
        if (c.before) c.before(&chp), c.before(&expected);
        c.expect(&expected);
        // A wrong code ends the whole test here, since the record behind a failed call is not
        // worth comparing; a wrong record below is reported and the loop goes on.
        ASSERT_EQ(ApplyGrpprl(&provider, SprmData(c.grpprl), uint32_t(c.grpprl.size()), nullptr, &chp, nullptr), 0u)
            << c.name;
        // Compares whole records, so a sprm that also writes a field its case does not name fails
        // too.
        EXPECT_EQ(memcmp(&chp, &expected, sizeof chp), 0) << c.name;
    }
}

// Works like the character cases, with the paragraph record as the only target.
TEST(ApplySprmTest, ParagraphSprms) {
    struct Case {
        const char* name;
        std::function<void(ParagraphProperties*)> before;
        std::string grpprl;
        std::function<void(ParagraphProperties*)> expect;
    };
    // Several cases depend on the order or the limits of their sprms. List level 8 is taken and 9
    // is not; override 3 is taken, while 4 and 2047 leave the record as it was. 0x4610 adds to the
    // left indent, so 300 + 100 + 100 gives 500, and 300 - 500 is held at 0. 0x2416 raises the
    // depth to 1 when none is set, but after 0x6649 has set 2 it must not lower it.
    const Case cases[] = {
        {"style index", nullptr, SprmU16(0x4600) + SprmU16(14), [](ParagraphProperties* p) { p->istd = 14; }},
        {"style index equal to the count", [](ParagraphProperties* p) { p->istd = 3; }, SprmU16(0x4600) + SprmU16(15),
         [](ParagraphProperties* p) { p->istd = 0; }},
        {"style permutation", [](ParagraphProperties* p) { p->istd = 2; },
         SprmU16(0xC601) + SprmBytes({10, 1, 0}) + SprmU16(1) + SprmU16(2) + SprmU16(5) + SprmU16(9),
         [](ParagraphProperties* p) { p->istd = 9; }},
        {"alignment and keeps", nullptr,
         SprmU16(0x2403) + SprmBytes({1}) + SprmU16(0x2461) + SprmBytes({3}) + SprmU16(0x2404) + SprmBytes({1}) +
             SprmU16(0x2405) + SprmBytes({1}) + SprmU16(0x2406) + SprmBytes({1}) + SprmU16(0x2407) + SprmBytes({1}) +
             SprmU16(0x240C) + SprmBytes({1}) + SprmU16(0x242A) + SprmBytes({1}) + SprmU16(0x2431) + SprmBytes({1}),
         [](ParagraphProperties* p) {
             // 0x2403 and 0x2461 write the same field, so the later one's 3 replaces the 1.
             p->jc = 3, p->sideBySide = p->keepLinesTogether = p->keepWithNext = p->pageBreakBefore = 1;
             p->noLineNumbering = p->noAutoHyphenation = p->widowControl = 1;
         }},
        {"contextual spacing on", nullptr, SprmU16(0x246D) + SprmBytes({1}),
         [](ParagraphProperties* p) { p->contextualSpacing = 1; }},
        {"contextual spacing off", [](ParagraphProperties* p) { p->contextualSpacing = 1; },
         SprmU16(0x246D) + SprmBytes({0}), [](ParagraphProperties* p) { p->contextualSpacing = 0; }},
        {"list level 9 and override 2047 leave the record", [](ParagraphProperties* p) { p->ilvl = 2, p->ilfo = 1; },
         SprmU16(0x260A) + SprmBytes({9}) + SprmU16(0x460B) + SprmU16(2047) + SprmU16(0x460B) + SprmU16(4),
         [](ParagraphProperties* p) { p->ilvl = 2, p->ilfo = 1; }},
        {"list level and override", nullptr, SprmU16(0x260A) + SprmBytes({8}) + SprmU16(0x460B) + SprmU16(3),
         [](ParagraphProperties* p) { p->ilvl = 8, p->ilfo = 3; }},
        {"indents", nullptr,
         SprmU16(0x840E) + SprmU16(100) + SprmU16(0x840F) + SprmU16(720) + SprmU16(0x8411) + SprmU16(uint16_t(-360)) +
             SprmU16(0x845D) + SprmU16(200),
         [](ParagraphProperties* p) { p->rightIndent = 200, p->leftIndent = 720, p->firstLineIndent = -360; }},
        {"nest below 0 gives 0", [](ParagraphProperties* p) { p->leftIndent = 300; }, SprmU16(0x4610) + SprmU16(uint16_t(-500)),
         [](ParagraphProperties* p) { p->leftIndent = 0; }},
        {"nest adds", [](ParagraphProperties* p) { p->leftIndent = 300; }, SprmU16(0x4610) + SprmU16(100) + SprmU16(0x4610) + SprmU16(100),
         [](ParagraphProperties* p) { p->leftIndent = 500; }},
        {"spacing", nullptr,
         SprmU16(0x6412) + SprmU16(uint16_t(-280)) + SprmU16(0) + SprmU16(0xA413) + SprmU16(240) + SprmU16(0xA414) +
             SprmU16(120),
         [](ParagraphProperties* p) { p->dyaLine = -280, p->fMultLinespace = 0, p->spaceBefore = 240, p->spaceAfter = 120; }},
        {"in table sets the depth", nullptr, SprmU16(0x2416) + SprmBytes({1}) + SprmU16(0x2417) + SprmBytes({1}),
         [](ParagraphProperties* p) { p->inTable = 1, p->tableDepth = 1, p->tableRowEnd = 1; }},
        {"nested table", nullptr,
         SprmU16(0x6649) + SprmU32(2) + SprmU16(0x2416) + SprmBytes({1}) + SprmU16(0x244B) + SprmBytes({1}) +
             SprmU16(0x244C) + SprmBytes({1}),
         [](ParagraphProperties* p) { p->tableDepth = 2, p->inTable = 1, p->innerTableCell = 1, p->innerTableRowEnd = 1; }},
        {"tab changes", nullptr,
         SprmU16(0xC60D) + SprmBytes({11, 0, 3}) + SprmU16(1440) + SprmU16(720) + SprmU16(2880) + SprmBytes({1, 2, 3}) +
             SprmU16(0xC60D) + SprmBytes({4, 1}) + SprmU16(720) + SprmBytes({0}),
         [](ParagraphProperties* p) {
             // The first operand is 2 counts, 3 positions and 3 descriptors, 2 + 6 + 3 = 11 bytes;
             // the second deletes 720. Descriptors must move with their positions, so 1440 keeps 1
             // and 2880 keeps 3. The next case announces 9 additions in a 3-byte operand: nothing
             // is added, and the call still succeeds.
             p->tabCount = 2, p->tabPositions[0] = 1440, p->tabDescriptors[0] = 1, p->tabPositions[1] = 2880,
             p->tabDescriptors[1] = 3;
         }},
        {"tab additions outside the operand", nullptr, SprmU16(0xC60D) + SprmBytes({3, 0, 9}) + SprmU16(1440),
         [](ParagraphProperties*) {}},
        {"character sprms pass", nullptr, SprmU16(0x0835) + SprmBytes({1}) + SprmU16(0x2403) + SprmBytes({2}),
         [](ParagraphProperties* p) { p->jc = 2; }},
    };
    SprmTestProvider provider;
    for (const Case& c : cases) {
        ParagraphProperties pap{}, expected{};
        if (c.before) c.before(&pap), c.before(&expected);
        c.expect(&expected);
        ASSERT_EQ(ApplyGrpprl(&provider, SprmData(c.grpprl), uint32_t(c.grpprl.size()), &pap, nullptr, nullptr), 0u)
            << c.name;
        // Slots past the tab count hold no meaning.
        for (int i = pap.tabCount; i < kPapMaxTabStops; ++i) pap.tabPositions[i] = 0, pap.tabDescriptors[i] = 0;
        // The expected record has zeros past its count. Deleting a tab lowers the count and may
        // leave an old entry behind it, so without the clearing loop equal records could compare
        // as different.
        EXPECT_EQ(memcmp(&pap, &expected, sizeof pap), 0) << c.name;
    }
}

TEST(ApplySprmTest, TableRowSprms) {
    SprmTestProvider provider;
    ApplyRecords r;
    // The vertical-merge sprm is passed over whole, so the row height after it applies.
    std::string row = SprmU16(0xD62B) + SprmBytes({2, 0, 3}) + SprmU16(0x9407) + SprmU16(uint16_t(-400)) +
                      SprmU16(0x5400) + SprmU16(1) + SprmU16(0x3403) + SprmBytes({1}) + SprmU16(0x3404) +
                      SprmBytes({1});
    // 2 cells, 1 TC, shading of 3 words.
    row += SprmU16(0xD608) + SprmU16(2 * 2 + 4 + 20) + SprmBytes({2}) + SprmU16(0) + SprmU16(1000) + SprmU16(2000) +
           SprmU16(0x0021) + SprmU16(1000) + std::string(16, '\x05');
    // The 6 operand bytes are three shading words, one more than the row has cells.
    row += SprmU16(0xD609) + SprmBytes({6}) + SprmU16(1) + SprmU16(2) + SprmU16(3);
    ASSERT_EQ(ApplyString(&provider, row, &r), 0u);
    EXPECT_EQ(r.tap.rowHeight, -400);
    EXPECT_EQ(r.tap.jc, 1);
    EXPECT_EQ(r.tap.cannotSplit, 1);
    EXPECT_EQ(r.tap.headerRow, 1);
    // The length word of 0xD608 is one more than the bytes after it. Here those are the cell
    // count, 3 boundaries of 2 bytes and one TC of 20 bytes, 27 in total, and the word is 2 * 2 +
    // 4 + 20 = 28.
    EXPECT_EQ(r.tap.itcMac, 2);
    EXPECT_EQ(r.tap.cellBoundaries[2], 2000);
    EXPECT_EQ(r.tap.cells[0].words[0], 0x21);
    // The last of the TC's ten words, filled from the 0x05 bytes, which shows that the whole
    // 20-byte TC was copied.
    EXPECT_EQ(r.tap.cells[0].words[9], 0x0505);
    EXPECT_EQ(r.tap.cells[1].words[0], 0); // not in the operand
    // Stored although the row has 2 cells: the shading words are not cut to itcMac.
    EXPECT_EQ(r.tap.cellShading[2], 3);
    EXPECT_EQ(r.tap.cellShading[3], 0);

    // More than 64 cells stops the application; what came before stays.
    ApplyRecords big;
    // The operand is complete, since its 1 + 142 bytes match the length word 144, so the cell
    // count alone causes the stop. Were the list short as well, it could fail with
    // wordErrNotWordDocument instead. 0x3403 comes last to show that nothing after the stop is
    // applied.
    std::string tooMany = SprmU16(0x9407) + SprmU16(100) + SprmU16(0xD608) + SprmU16(2 * 70 + 4) + SprmBytes({70}) +
                          std::string(2 * 71, '\0') + SprmU16(0x3403) + SprmBytes({1});
    EXPECT_EQ(ApplyString(&provider, tooMany, &big), wpdmErrTooManyCells);
    EXPECT_EQ(big.tap.rowHeight, 100);
    EXPECT_EQ(big.tap.cannotSplit, 0);
    // The refused definition must not leave its count of 70 behind, as code that walks the cells
    // by itcMac would run past 64.
    EXPECT_EQ(big.tap.itcMac, 0);
    // 0xD609 with 127 words: 64 are kept.
    ApplyRecords shd;
    std::string shading = SprmU16(0xD609) + SprmBytes({254});
    for (int i = 0; i < 127; ++i) shading += SprmU16(i + 1);
    shading += SprmU16(0x9407) + SprmU16(50);
    ASSERT_EQ(ApplyString(&provider, shading, &shd), 0u);
    EXPECT_EQ(shd.tap.cellShading[63], 64);
    // Reached only if the scan moves on by the full 254 operand bytes and not by the 128 it
    // stored.
    EXPECT_EQ(shd.tap.rowHeight, 50);
    // Cell shadings reduced to the colour the cell is filled with.
    ApplyRecords fills;
    // Builds one full-colour shading of 10 bytes: front colour, back colour, pattern. The
    // automatic colour is written as zeros with 0xFF in the fourth byte, which tells it from
    // black, whose fourth byte is 0.
    auto record = [](uint32_t fore, uint32_t back, uint16_t pattern) {
        auto cv = [](uint32_t c) {
            return c == kShadingAutoColor ? SprmBytes({0, 0, 0, 0xFF})
                                          : SprmBytes({uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 0});
        };
        return cv(fore) + cv(back) + SprmU16(pattern);
    };
    // Older words: cell 0 navy behind clear, 1 solid red, 2 25% black over white, 3 navy again.
    std::string cells = SprmU16(0xD609) + SprmBytes({8}) + SprmU16(9 << 5) + SprmU16(6 | 1 << 10) +
                        SprmU16(1 | 8 << 5 | 5 << 10) + SprmU16(9 << 5);
    // The full-colour shading of cells 1 and 2 wins; 23 comes from the second run; 4-5 set by range.
    cells += SprmU16(0xD612) + SprmBytes({30}) + record(kShadingAutoColor, kShadingAutoColor, 0) +
             record(0x000000, 0x1F3864, 0) + record(0xFFFFFF, 0x000000, 8);
    // 0xD616 continues where the 22 entries of 0xD612 end, so its first record belongs to cell 22
    // and its second to cell 23. Pattern 0xFFFF in the first gives no fill.
    cells += SprmU16(0xD616) + SprmBytes({20}) + record(0, 0, 0xFFFF) + record(kShadingAutoColor, 0xC00000, 0);
    // The range is first cell and limit, with the limit left out: 4 and 6 cover cells 4 and 5, and
    // cell 6 stays unfilled.
    cells += SprmU16(0xD62D) + SprmBytes({12, 4, 6}) + record(0x00FF00, kShadingAutoColor, 1);
    ASSERT_EQ(ApplyString(&provider, cells, &fills), 0u);
    // Cell 0 has an older navy word, but its full-colour record is automatic on both sides and
    // gives no fill; the older word must not show through. Cell 2 mixes white over black at half
    // share, giving 0x808080. The 30 bytes of 0xD612 hold three records, so cell 3 has none and
    // falls back to its older word.
    const struct {
        int32_t cell;
        uint32_t fill;
    } expected[] = {{0, kShadingNoFill}, {1, 0x1F3864}, {2, 0x808080}, {3, 0x000080},      {4, 0x00FF00},
                    {5, 0x00FF00}, {6, kShadingNoFill},          {22, kShadingNoFill}, {23, 0xC00000}};
    for (const auto& c : expected) EXPECT_EQ(RowCellFill(fills.tap, c.cell), c.fill) << c.cell;
    // Patterns mix the two colours by their share; auto is black in front, white behind.
    EXPECT_EQ(ShadingWordFill(6 | 1 << 10), 0xFF0000u);
    // The word holds the front index in bits 0 to 4, the back index from bit 5 and the pattern
    // from bit 10. Pattern 5 is a quarter black over white: 255 * 0.75 is 191.25, cut to 0xBF.
    EXPECT_EQ(ShadingWordFill(1 | 8 << 5 | 5 << 10), 0xBFBFBFu);
    EXPECT_EQ(ShadingWordFill(9 << 5 | 63 << 10), kShadingNoFill);
    // Automatic colours resolve to black over white here, and a fifth of black leaves 255 * 0.8 =
    // 204, or 0xCC.
    EXPECT_EQ(ShadingFill(kShadingAutoColor, kShadingAutoColor, 4), 0xCCCCCCu); // 20%
    EXPECT_EQ(ShadingFill(0xFF0000, 0x0000FF, 1), 0xFF0000u);
    // Pattern 0 shows the back colour alone. With an automatic back there is no fill, whatever the
    // front colour is.
    EXPECT_EQ(ShadingFill(0xFF0000, kShadingAutoColor, 0), kShadingNoFill);
    // Pattern 63 means no fill even when both colours are given; the older word above behaves the
    // same way.
    EXPECT_EQ(ShadingFill(0xFF0000, 0x0000FF, 63), kShadingNoFill);
    // A run of full-colour shadings longer than its operand, or reaching past cell 63, stops at either.
    ApplyRecords past;
    // 250 bytes are 25 records. The third run starts at cell 2 * 22 = 44, so 20 of them reach cell
    // 63 and the last 5 have no cell to go to.
    const std::string third = SprmU16(0xD60C) + SprmBytes({250}) + std::string(250, '\0');
    ASSERT_EQ(ApplyString(&provider, third, &past), 0u);
    EXPECT_EQ(RowCellFill(past.tap, 63), 0x000000u);
    // The cell just before the run, read from the stored array, must be untouched.
    EXPECT_EQ(past.tap.cellFill[43], 0u);
    // Row definitions whose boundaries leave the operand are refused.
    ApplyRecords bad;
    // Five cells need 6 boundaries, 12 bytes, far more than a length word of 4 leaves room for.
    const std::string cut = SprmU16(0xD608) + SprmU16(4) + SprmBytes({5, 0, 0, 0});
    EXPECT_EQ(ApplyString(&provider, cut, &bad), wordErrNotWordDocument);
}

// Checks that a pointer sprm applies its block one level deep. The block pointing at itself would
// never end if pointers inside blocks were followed; the table depth behind that pointer must
// still apply, so the inner pointer is stepped over and is no error.
TEST(ApplySprmTest, PropertiesInTheDataStream) {
    // At 4: alignment, a 0x6646 that points at itself and a table depth; at 40 a row height.
    const std::string block = SprmU16(0x2403) + SprmBytes({2}) + SprmU16(0x6646) + SprmU32(4) + SprmU16(0x6649) +
                              SprmU32(3) + SprmU16(0x0835) + SprmBytes({1});
    // A block is a length word followed by its grpprl. The four bytes in front put this one at the
    // offset 4 that its own 0x6646 names.
    std::string data = std::string(4, '\0') + SprmU16(uint32_t(block.size())) + block;
    // Pads up to the second block's offset. The first block may grow to 34 bytes; beyond that this
    // call would cut it off.
    data.resize(40, '\0');
    const std::string rowBlock = SprmU16(0x9407) + SprmU16(720);
    // After the row block comes a length word of 900 with a single byte behind it, a block that
    // runs past the end of the stream. It starts 3 bytes before the end, the first offset tried in
    // the loop below.
    data += SprmU16(uint32_t(rowBlock.size())) + rowBlock + SprmU16(900) + "x";
    SprmTestProvider provider(true, data);
    ApplyRecords r;
    r.chp.flags = 0;
    ASSERT_EQ(ApplyString(&provider, SprmU16(0x6646) + SprmU32(4), &r), 0u);
    EXPECT_EQ(r.pap.jc, 2);
    EXPECT_EQ(r.pap.tableDepth, 3u);
    EXPECT_EQ(r.chp.flags, 0); // the block's character sprms are not applied
    ASSERT_EQ(ApplyString(&provider, SprmU16(0x646B) + SprmU32(40), &r), 0u);
    EXPECT_EQ(r.tap.rowHeight, 720);
    // Only a table row record: the block still applies to it.
    TableRowProperties tap{};
    const std::string huge = SprmU16(0x6646) + SprmU32(40);
    ASSERT_EQ(ApplyGrpprl(&provider, SprmData(huge), 6, nullptr, nullptr, &tap), 0u);
    EXPECT_EQ(tap.rowHeight, 720);
    // Blocks outside the stream, or running past its end, and a document without a Data stream.
    for (uint32_t offset : {uint32_t(data.size() - 3), uint32_t(data.size()), 0xFFFFFFF0u}) {
        ApplyRecords bad;
        EXPECT_EQ(ApplyString(&provider, SprmU16(0x6646) + SprmU32(offset), &bad), wpdmErrHugePapxMissing) << offset;
    }
    SprmTestProvider none;
    ApplyRecords bad;
    EXPECT_EQ(ApplyString(&none, SprmU16(0x2403) + SprmBytes({1}) + SprmU16(0x6646) + SprmU32(4), &bad),
              wpdmErrHugePapxMissing);
    // The alignment in front of the failing pointer stays applied: an error does not undo what the
    // list did before it.
    EXPECT_EQ(bad.pap.jc, 1);
}

// An operand cut off by the end of the list is an error, while a rest too short for an opcode ends
// the scan normally. The record is shared by the calls, so the later checks build on the earlier
// results.
TEST(ApplySprmTest, DamagedListsStopWithTheirCode) {
    SprmTestProvider provider;
    ApplyRecords r;
    // 0x4A43 needs a 2-byte operand and the list ends right after the opcode. The bold sprm before
    // it has been applied by then.
    EXPECT_EQ(ApplyString(&provider, SprmU16(0x0835) + SprmBytes({1}) + SprmU16(0x4A43), &r), wordErrNotWordDocument);
    EXPECT_EQ(r.chp.flags, kChpBold);
    EXPECT_EQ(ApplyString(&provider, SprmU16(0x0835) + SprmBytes({0}) + SprmBytes({9}), &r), 0u); // a stray byte
    EXPECT_EQ(r.chp.flags, 0);
    // The count byte announces 40 bytes and one is there.
    EXPECT_EQ(ApplyString(&provider, SprmU16(0xC60D) + SprmBytes({40, 1}), &r), wordErrNotWordDocument);
    // An empty list succeeds even with a null pointer.
    EXPECT_EQ(ApplyGrpprl(&provider, nullptr, 0, &r.pap, &r.chp, &r.tap), 0u);
    uint32_t total = 0;
    // The size reported for one sprm is opcode, count byte and operand, 2 + 1 + 2 = 5. The four
    // letters behind it are within the available bytes and must not be counted.
    const std::string one = SprmU16(0xD609) + SprmBytes({2, 7, 0}) + "tail";
    ASSERT_EQ(ApplySprm(&provider, SprmData(one), uint32_t(one.size()), &total, nullptr, nullptr, &r.tap), 0u);
    EXPECT_EQ(total, 5u);
    EXPECT_EQ(r.tap.cellShading[0], 7);
}

} // namespace

}  // namespace scribon
