// List formats: number text of levels (hand-made cases and the corpus's lists), level records written
// and read back (property lists cut at whole sprms), comparison, presets and the descriptors made from
// property bytes.
#include "foundation/text/VString.h"
#include "word/doc/lists/DListFormatWord.h"
#include "word/doc/lists/tests/ListTestFixtures.h"
#include "word/doc/lists/tests/ListTestProvider.h"
#include "word/model/model/ListPresets.h"

#include <gtest/gtest.h>

#include <memory>

namespace scribon {

namespace {

// Checks list formats by building them from level shapes, corpus files or presets and then asking
// for number text, comparing them, or sending them through a written table. The round trips all
// take the same path: WriteLevels makes the level records, a small table image wraps them, a
// ListWorld loads it and LoadListLevels fills a second format to hold against the first. Formats
// are reference counted, so the tests keep them in a pointer whose deleter calls Release instead
// of delete.
struct ListFormatReleaser {
    void operator()(IListFormat* f) const {
        if (f)
            f->Release();
    }
};
using ListFormatPtr = std::unique_ptr<DListFormatWord, ListFormatReleaser>;

ListFormatPtr ListFormatOf(std::vector<ListLevelShape> shapes) {
    ListFormatPtr f(new DListFormatWord());
    for (size_t i = 0; i < shapes.size(); ++i) {
        auto* l = new ListFormatLevel();
        l->start = shapes[i].start;
        l->nfc = shapes[i].nfc;
        // Only the alignment bits of the shape's flags are carried over. A test that needs the
        // no-restart flag has to set it on the level itself.
        l->alignment = shapes[i].flags & 3;
        l->text = shapes[i].text;
        l->papx.assign(shapes[i].papx.begin(), shapes[i].papx.end());
        l->chpx.assign(shapes[i].chpx.begin(), shapes[i].chpx.end());
        EXPECT_EQ(f->AppendLevel(l), 0u);
    }
    return f;
}

// A failed conversion gives a text that no case expects, so it shows up as a mismatch. The length
// comes in bytes and is halved to count UTF-16 units.
std::u16string ListTextOf(VString& s) {
    if (s.ConvertTo(kVStringUtf16LE))
        return u"<error>";
    return std::u16string(s.GetWideText(), s.GetWideText() + s.GetByteLength() / 2);
}

ListLevelShape LevelOf(int32_t start, uint8_t nfc, std::u16string text) {
    ListLevelShape s;
    s.start = start;
    s.nfc = nfc;
    s.text = std::move(text);
    return s;
}

TEST(DListFormatWordTest, NumberText) {
    std::vector<ListLevelShape> shapes;
    // In a level's text the units 0 to 8 stand for the number of that level, and other units are
    // copied as text.
    shapes.push_back(LevelOf(1, 0, std::u16string{0, '.'}));
    shapes.push_back(LevelOf(1, 0, std::u16string{0, '.', 1, '.'}));
    shapes.push_back(LevelOf(4, 1, std::u16string{2, ')'}));
    // A bullet stored in the private range at 0xF000 comes out as its low byte, so 0xF0B7 is
    // expected as 0x00B7.
    shapes.push_back(LevelOf(1, 23, std::u16string{0xF0B7}));
    shapes.push_back(LevelOf(26, 3, std::u16string{u'(', 4, u')'}));
    // Format 255 shows no number, so the placeholder vanishes and only the "x" is left.
    shapes.push_back(LevelOf(1, 255, std::u16string{5, u'x'}));
    shapes.push_back(LevelOf(1, 5, std::u16string{6}));
    shapes.push_back(LevelOf(1, 0, std::u16string{9}));
    shapes.push_back(LevelOf(3, 2, std::u16string{u'-', 8, u'-'}));
    ListFormatPtr f = ListFormatOf(shapes);
    // The number shown is start + count - 1. Level 2 starts at 4, so count 3 gives 6, "VI"; level
    // 4 starts at 26, so count 2 gives 27, "AA". The count is used for every placeholder in the
    // text, which is why level 1 with count 2 reads "2.2.".
    struct Case {
        uint32_t level, count;
        std::u16string text;
    } cases[] = {
        {0, 3, u"3."},           {1, 2, u"2.2."},  {2, 1, u"IV)"},      {2, 3, u"VI)"},
        {3, 5, u"\u00B7"},       {4, 2, u"(AA)"},  {5, 7, u"x"},        {6, 2, u"2nd"},
        {8, 2, u"-iv-"},         {12, 2, u"-iv-"}, // levels above 8 count as 8
    };
    for (const Case& c : cases) {
        VString s;
        ASSERT_EQ(f->BuildNumberText(c.level, c.count, &s), 0u) << c.level;
        EXPECT_TRUE(ListTextOf(s) == c.text) << c.level << "/" << c.count;
    }
    VString s;
    EXPECT_EQ(f->BuildNumberText(0, 1, nullptr), wordErrMemoryError);
    EXPECT_EQ(f->BuildNumberText(7, 1, &s), 0u) << "a unit of 9 is text";
    ListFormatPtr shortList = ListFormatOf({LevelOf(1, 0, std::u16string{0, 3})});
    EXPECT_EQ(shortList->BuildNumberText(0, 1, &s), generalErrIndexOutOfRange) << "placeholder past the levels";
    // Clamping to level 8 does not help a format with fewer levels: level 2 of a one-level list is
    // an error, whereas level 12 of the nine-level list above was answered as level 8.
    EXPECT_EQ(shortList->BuildNumberText(2, 1, &s), generalErrIndexOutOfRange);
    uint8_t nfc = 0;
    EXPECT_EQ(shortList->GetLevelNumberFormat(1, &nfc), generalErrIndexOutOfRange);
}

TEST(DListFormatWordTest, NumberTextOfTheCorpusLists) {
    // The rows of simple-list.doc above level 0 test the default levels added at load: level 1
    // uses format 4, so count 3 is "c.", and levels 2 and 8 use format 2, so counts 4 and 1 are
    // "iv." and "i.".
    struct Case {
        const char* file;
        uint32_t ilfo, level, count;
        std::u16string text;
    } cases[] = {
        {"Lists.doc", 1, 0, 1, u"\u00B7"}, {"Lists.doc", 1, 1, 4, u"o"},     {"Lists.doc", 1, 2, 1, u"\u00A7"},
        {"Lists.doc", 4, 0, 2, u"v"},      {"Lists.doc", 2, 0, 3, u"3."},    {"Lists.doc", 2, 1, 2, u"b."},
        {"Lists.doc", 2, 2, 4, u"iv."},    {"Lists.doc", 5, 2, 2, u"2.2.2."}, {"simple-list.doc", 1, 0, 2, u"2."},
        {"simple-list.doc", 1, 1, 3, u"c."}, {"simple-list.doc", 1, 2, 4, u"iv."}, {"simple-list.doc", 1, 8, 1, u"i."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " " << c.ilfo << "/" << c.level);
        const std::string path = CorpusPath(std::string("ole2/doc/") + c.file);
        // Skipping leaves the whole test, not just this case, so one absent file also ends the
        // cases after it.
        if (path.empty())
            GTEST_SKIP() << "no corpus";
        ListWorld w;
        ASSERT_TRUE(w.OpenFile(path));
        ASSERT_EQ(w.Load(), 0u);
        ListFormatPtr f(new DListFormatWord());
        ASSERT_EQ(w.lvl->LoadListLevels(c.ilfo, f.get()), 0u);
        // Holds for the simple list too, because the table has nine levels per list once it is
        // loaded.
        EXPECT_EQ(f->LevelCount(), 9u);
        EXPECT_EQ(f->GetKind(), kListFormatDocument);
        VString s;
        ASSERT_EQ(f->BuildNumberText(c.level, c.count, &s), 0u);
        EXPECT_TRUE(ListTextOf(s) == c.text);
    }
}

TEST(DListFormatWordTest, WrittenLevelsReadBackAndLongPropertyListsStayAligned) {
    // 70 paragraph sprms of 4 bytes (280 bytes) and 90 character sprms of 3 bytes (270 bytes): each is cut
    // after its last whole sprm that fits a length byte, and the next record stays readable.
    std::string papx, chpx;
    for (int i = 0; i < 70; ++i)
        papx += ListU16(0x840F) + ListU16(uint32_t(i));
    for (int i = 0; i < 90; ++i)
        chpx += ListU16(0x0835) + char(1);
    // One list owns nine consecutive records, so nine levels have to be written even though only
    // the first two are examined; fewer would make the level area too short and bring in the
    // defaults.
    std::vector<ListLevelShape> shapes(9, LevelOf(1, 0, std::u16string{0, '.'}));
    shapes[0].papx = papx;
    shapes[0].chpx = chpx;
    shapes[0].flags = 2;
    shapes[1] = LevelOf(7, 4, std::u16string{0, '.', 1, ')'});
    ListFormatPtr f = ListFormatOf(shapes);
    f->GetLevel(1)->noRestart = 1;
    std::string bytes;
    ASSERT_EQ(f->WriteLevels(&bytes), 0u);
    ListTableImage t;
    // The zero-filled definition has lsid 0 and its simple flag clear, so all nine written levels
    // are taken as stored. The one override below also names lsid 0 and has no level overrides, so
    // reading through it gives the list's own levels.
    t.lst = ListU16(1) + std::string(kLstfSize, '\0');
    t.lvl = bytes;
    t.lfo = ListU32(1) + ListU32(0) + ListU32(0) + ListU32(0) + ListU32(0) + ListU32(0xFFFFFFFF);
    ListWorld w;
    ASSERT_TRUE(w.Open(t));
    ASSERT_EQ(w.Load(), 0u);
    // Has to hold before anything is compared, as a rebuilt area would contain default levels and
    // not the bytes written above.
    ASSERT_FALSE(w.lvl->rebuiltAtLoad);
    uint8_t p[kLvlMaxGrpprl], c[kLvlMaxGrpprl];
    LvlRecord r{};
    std::u16string text;
    ASSERT_EQ(w.lvl->ReadLevel(1, 0, &r, p, c, &text, nullptr), 0u);
    // 63 sprms of 4 bytes make 252, and a 64th would end at 256, past what a length byte holds.
    // For the characters 85 sprms of 3 bytes fill the 255 exactly.
    EXPECT_EQ(r.cbPapx, 252u);
    EXPECT_EQ(r.cbChpx, 255u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p), 252), papx.substr(0, 252));
    EXPECT_EQ(r.flags, 0x12) << "alignment and the program's mark";
    EXPECT_EQ(r.indent, 360);
    ASSERT_EQ(w.lvl->ReadLevel(1, 1, &r, p, c, &text, nullptr), 0u);
    EXPECT_EQ(r.start, 7);
    EXPECT_EQ(r.nfc, 4);
    EXPECT_EQ(r.flags, kLvlNoRestart | kLvlWrittenByProgram);
    // Entries are positions in the text counted from 1, with 0 for unused. The placeholder of
    // level 0 is the first unit and that of level 1 the third, hence 1 and 3.
    const uint8_t positions[9] = {1, 3, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(r.placeholders, positions, 9), 0);
    EXPECT_TRUE(text == (std::u16string{0, '.', 1, ')'}));
    // Loaded back into a format, the levels equal the written ones but for the cut lists.
    ListFormatPtr back(new DListFormatWord());
    ASSERT_EQ(w.lvl->LoadListLevels(1, back.get()), 0u);
    // The first format still holds its full 280 and 270 bytes, while the loaded one has the cut
    // lists. Once the originals are shortened the same way below, nothing else may differ.
    EXPECT_FALSE(back->IsSameFormat(f.get()));
    f->GetLevel(0)->papx.resize(252);
    f->GetLevel(0)->chpx.resize(255);
    EXPECT_TRUE(back->IsSameFormat(f.get()));
}

// Each case changes one field and asks in both directions, as the comparison must be symmetric.
// Style and no-restart are the two fields here that do not make formats different; two lists that
// differ only in these count as one.
TEST(DListFormatWordTest, Comparison) {
    const std::vector<ListLevelShape> base(9, LevelOf(1, 0, std::u16string{0, '.'}));
    struct Case {
        const char* name;
        void (*change)(ListFormatLevel*);
        bool same;
    } cases[] = {
        {"style", [](ListFormatLevel* l) { l->style = 3; }, true},
        {"no-restart", [](ListFormatLevel* l) { l->noRestart = 1; }, true},
        {"start", [](ListFormatLevel* l) { l->start = 2; }, false},
        {"format", [](ListFormatLevel* l) { l->nfc = 4; }, false},
        {"alignment", [](ListFormatLevel* l) { l->alignment = 1; }, false},
        {"follow", [](ListFormatLevel* l) { l->follow = 1; }, false},
        {"text", [](ListFormatLevel* l) { l->text += u'.'; }, false},
        {"paragraph bytes", [](ListFormatLevel* l) { l->papx.push_back(0); }, false},
        {"character bytes", [](ListFormatLevel* l) { l->chpx.push_back(0); }, false},
    };
    for (const Case& c : cases) {
        ListFormatPtr a = ListFormatOf(base), b = ListFormatOf(base);
        // A level well behind the first is changed, so a comparison that stopped after the early
        // levels would fail the cases that expect a difference.
        c.change(b->GetLevel(6));
        EXPECT_EQ(a->IsSameFormat(b.get()), c.same) << c.name;
        EXPECT_EQ(b->IsSameFormat(a.get()), c.same) << c.name;
    }
    // All eight levels of the shorter list equal those of the longer one, so only the level count
    // can tell them apart.
    ListFormatPtr eight = ListFormatOf(std::vector<ListLevelShape>(8, base[0])), nine = ListFormatOf(base);
    EXPECT_FALSE(eight->IsSameFormat(nine.get()));
}

// Expected values come straight from the preset tables, so the test checks that each preset is
// carried into the format faithfully, not that the tables themselves hold good values.
TEST(DListFormatWordTest, PresetsFollowThePresetTables) {
    ListTestInfoProvider provider;
    for (uint32_t family = 0; family < 3; ++family)
        for (uint32_t preset = 0; preset < kListPresetCount; ++preset) {
            SCOPED_TRACE(testing::Message() << family << "/" << preset);
            ListFormatPtr f(new DListFormatWord());
            ASSERT_EQ(family == 0   ? f->ApplyBulletPreset(&provider, preset)
                      : family == 1 ? f->ApplyNumberedPreset(&provider, preset)
                                    : f->ApplyOutlinePreset(&provider, preset),
                      0u);
            EXPECT_EQ(f->presetFlag, 1u);
            EXPECT_EQ(f->GetKind(), family == 0 ? kListFormatBullets : family == 1 ? kListFormatNumbering
                                                                                   : kListFormatOutline);
            ASSERT_EQ(f->LevelCount(), 9u);
            for (uint32_t level = 0; level < 9; ++level) {
                WCHAR text[kListPresetMaxUnits];
                // The bullet calls report neither a number format nor an alignment, so these
                // initial values are what a bullet level is expected to have. The other two
                // families overwrite them.
                uint32_t units = 0, nfc = kListFormatBullet, alignment = 0;
                DParaFormat pf;
                DCharFormat cf;
                if (family == 0) {
                    ASSERT_EQ(ListPresetBulletChar(preset, level, text, &units), 0u);
                    ASSERT_EQ(ListPresetBulletIndentAndFont(preset, level, &pf, &cf), 0u);
                } else if (family == 1) {
                    ASSERT_EQ(ListPresetNumberedLevel(preset, level, &nfc, &alignment, text, &units), 0u);
                    ASSERT_EQ(ListPresetNumberedIndent(preset, level, &pf, &cf), 0u);
                } else {
                    ASSERT_EQ(ListPresetOutlineLevel(preset, level, &nfc, &alignment, text, &units), 0u);
                    ASSERT_EQ(ListPresetOutlineIndent(preset, level, &pf, &cf), 0u);
                }
                const ListFormatLevel* l = f->GetLevel(level);
                EXPECT_EQ(l->start, 1);
                EXPECT_EQ(l->style, kListNoStyle);
                EXPECT_EQ(l->nfc, nfc);
                EXPECT_EQ(l->alignment, alignment);
                // The preset text is measured by units, not by a terminator, because a placeholder
                // for level 0 is itself a zero unit.
                EXPECT_TRUE(l->text == std::u16string(text, text + units));
                EXPECT_EQ(l->paraFormat->leftIndent, pf.leftIndent);
                EXPECT_EQ(l->paraFormat->firstLineIndent, pf.firstLineIndent);
            }
        }
    ListFormatPtr f(new DListFormatWord());
    EXPECT_EQ(f->ApplyNumberedPreset(&provider, 5), generalErrInvalidParameter);
}

TEST(DListFormatWordTest, DescriptorsFromAndToPropertyBytes) {
    ListTestInfoProvider provider;
    ListFormatPtr f(new DListFormatWord());
    ASSERT_EQ(f->ApplyNumberedPreset(&provider, 2), 0u);
    // Must come before WriteLevels: a preset fills in descriptors, while level records carry
    // property bytes, and this step makes the bytes from the descriptors.
    ASSERT_EQ(f->EncodeLevelFormats(&provider), 0u);
    // The encoded bytes, decoded again, give the preset's indents.
    ListFormatPtr g(new DListFormatWord());
    std::string bytes;
    ASSERT_EQ(f->WriteLevels(&bytes), 0u);
    ListTableImage t;
    t.lst = ListU16(1) + std::string(kLstfSize, '\0');
    t.lvl = bytes;
    t.lfo = ListU32(1) + std::string(16, '\0') + ListU32(0xFFFFFFFF);
    ListWorld w;
    ASSERT_TRUE(w.Open(t));
    ASSERT_EQ(w.Load(), 0u);
    ASSERT_EQ(w.lvl->LoadListLevels(1, g.get()), 0u);
    // Loading brings back property bytes only; this turns them into the descriptors that are read
    // below.
    ASSERT_EQ(g->DecodeLevelFormats(&provider), 0u);
    EXPECT_TRUE(g->IsSameFormat(f.get()));
    // Each level's descriptor comes from its own bytes (the indents grow with the level).
    int32_t previousLeft = -1;
    for (uint32_t level = 0; level < 9; ++level) {
        const ListFormatLevel* written = f->GetLevel(level);
        ASSERT_FALSE(written->papx.empty()) << level;
        DParaFormat expected;
        // The expected descriptor is decoded directly from the first format's bytes, so it does
        // not depend on the second format having matched bytes to levels correctly.
        ASSERT_EQ(provider.ParaFormatFromSprms(written->papx.data(), uint32_t(written->papx.size()), &expected), 0u);
        DParaFormat* b = nullptr;
        ASSERT_EQ(g->GetLevelParagraphFormat(level, &b), 0u);
        EXPECT_EQ(b->leftIndent, expected.leftIndent) << level;
        EXPECT_EQ(b->firstLineIndent, expected.firstLineIndent) << level;
        EXPECT_EQ(b->hangingIndent, expected.hangingIndent) << level;
        // Because the indents strictly grow, a descriptor taken from a neighbouring level can't
        // pass by having the same value.
        EXPECT_GT(b->leftIndent, previousLeft) << level;
        previousLeft = b->leftIndent;
        DCharFormat* cf = nullptr;
        EXPECT_EQ(g->GetLevelCharacterFormat(level, &cf), 0u);
        EXPECT_NE(cf, nullptr);
    }
    // The level is checked before the output pointer is used, so a null pointer with level 9 still
    // gives the range error.
    EXPECT_EQ(g->GetLevelParagraphFormat(9, nullptr), generalErrIndexOutOfRange);
}

} // namespace

}  // namespace scribon
