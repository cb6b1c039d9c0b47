// The list tables: damaged tables refused, level areas that cannot hold their lists replaced by
// default levels, overrides applied to levels, new lsids, restart levels, and journalled additions of
// lists, levels and overrides undone and redone byte for byte.
#include "word/doc/lists/tests/ListTestFixtures.h"

#include <gtest/gtest.h>

namespace scribon {

namespace {

ListLevelShape ListLevel(int32_t start, uint8_t nfc, std::u16string text) {
    ListLevelShape s;
    s.start = start;
    s.nfc = nfc;
    s.text = std::move(text);
    return s;
}

// Level texts hold level numbers as raw units, and level 0 is a zero unit. A list of units keeps
// it, while a null-terminated literal would end there: {0, '.'} has two units.
std::u16string ListText(std::initializer_list<char16_t> units) { return std::u16string(units); }

// Each case damages one field in a copy of tables that load without error. The undamaged image
// runs last, which shows that the refusals come from the changes alone.
TEST(DListTablesTest, DamagedTablesAreRefused) {
    const ListTableImage good = ListBuildTables({{7, false, {}}}, {{7, {}}});
    struct Case {
        const char* name;
        ListTableImage image;
        QelError result;
    };
    std::vector<Case> cases;
    {
        ListTableImage t = good;
        WriteU16LE(reinterpret_cast<uint8_t*>(t.lst.data()), 2); // two definitions in a table of one
        cases.push_back({"definition count past the table", t, wordErrNotWordDocument});
    }
    {
        ListTableImage t = good;
        WriteU32LE(reinterpret_cast<uint8_t*>(t.lfo.data()), 2);
        cases.push_back({"override count past the table", t, wordErrNotWordDocument});
    }
    {
        ListTableImage t = good;
        // The value is 65537. Reading only 16 bits would give 1, match the single stored override
        // and accept the table.
        WriteU32LE(reinterpret_cast<uint8_t*>(t.lfo.data()), 0x00010001); // low 16 bits say 1
        cases.push_back({"override count read as 32 bits", t, wordErrNotWordDocument});
    }
    {
        ListTableImage t = good;
        // The 4-byte count comes first, and the number of level overrides is 12 bytes into the
        // override record after it.
        t.lfo[4 + 12] = 3; // three level overrides announced, none stored
        cases.push_back({"level overrides past the table", t, wordErrNotWordDocument});
    }
    {
        ListTableImage t = ListBuildTables({{7, false, {}}},
                                           {{7, {{0x20 | 2, 5, ListLevel(1, 0, ListText({2, '.'}))}}}});
        // The table ends with the text: a 2-byte unit count and two units of 2 bytes. Six bytes
        // from the end is the count's low byte, and 0x7F claims 127 units, or 254 bytes, where 4
        // are left.
        t.lfo[t.lfo.size() - 6] = char(0x7F); // the whole level's text runs past the table
        cases.push_back({"whole level override past the table", t, wordErrNotWordDocument});
    }
    cases.push_back({"good tables", good, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListWorld w;
        ASSERT_TRUE(w.Open(c.image));
        EXPECT_EQ(w.Load(), c.result);
    }
}

TEST(DListTablesTest, AbsentAndTinyTables) {
    // Tables of 2 and 4 bytes or less are absent: their pairs become 0, 0 and nothing is read.
    ListTableImage t;
    t.lst = ListU16(0);
    t.lfo = ListU32(0);
    ListWorld w;
    ASSERT_TRUE(w.Open(t));
    ASSERT_EQ(w.Load(), 0u);
    EXPECT_EQ(w.world.fib.GetLcb(kListKindListDefinitions), 0u);
    EXPECT_EQ(w.world.fib.GetFc(kListKindListOverrides), 0u);
    EXPECT_EQ(w.lst->GetCount(), 0u);
    EXPECT_EQ(w.lfo->GetCount(), 0u);
    uint32_t lsid = 0;
    // Override ids count from 1, so with an empty table even the first one is out of range.
    EXPECT_EQ(w.lfo->GetListId(1, &lsid), wpdmErrIndexOutOfRange);
    ListLevelInfo info{};
    EXPECT_EQ(w.lvl->GetLevelInfo(1, 0, &info), wpdmErrIndexOutOfRange);
}

TEST(DListTablesTest, LevelAreasThatCannotHoldTheirListsGetDefaults) {
    struct Case {
        const char* name;
        int64_t lfoFcDelta;
        bool cutLevels;
        bool lstPastLevels;
    } cases[] = {
        {"level area shorter than its records", 0, true, false},
        {"override table before the definitions' end", 0, false, true},
    };
    std::string defaults;
    // The nine default levels as one run of 50-byte records, used below as the expected bytes.
    BuildDefaultLevels(0, 9, &defaults);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListTableImage t = ListBuildTables({{3, false, {ListLevel(4, 1, ListText({0, ')'}))}}, {9, true, {}, 12}},
                                           {{3, {}}, {9, {}}});
        // Three bytes less leave the last level's record incomplete. The definitions and overrides
        // themselves stay intact, so loading succeeds and only the levels are replaced.
        if (c.cutLevels)
            t.lvl.resize(t.lvl.size() - 3);
        ListWorld w;
        ASSERT_TRUE(w.Open(t, c.lfoFcDelta, c.lstPastLevels ? uint32_t(t.lvl.size()) + 8 : 0));
        ASSERT_EQ(w.Load(), 0u);
        EXPECT_TRUE(w.lvl->rebuiltAtLoad);
        // Both lists must have lost their stored levels. List 3's first level was stored with
        // start 4 and now has to read 1.
        for (uint32_t ilfo = 1; ilfo <= 2; ++ilfo)
            for (uint32_t level = 0; level < 9; ++level) {
                LvlRecord r{};
                std::u16string text;
                uint8_t papx[kLvlMaxGrpprl];
                ASSERT_EQ(w.lvl->ReadLevel(ilfo, level, &r, papx, nullptr, &text, nullptr), 0u);
                EXPECT_EQ(r.start, 1);
                // A default record is 28 fixed bytes, 16 bytes of paragraph properties, a 2-byte
                // text length and two units: 50 in all. Level 2's properties thus begin at 2 * 50
                // + 28 = 128.
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(papx), 16), defaults.substr(50 * level + 28, 16));
                EXPECT_TRUE(text == (std::u16string(1, char16_t(level)) + u"."));
            }
        // The simple list became a nine-level one with its first style everywhere.
        uint16_t style = 0;
        ASSERT_EQ(w.lst->GetLevelStyle(9, 8, &style), 0u);
        EXPECT_EQ(style, 12u);
    }
}

TEST(DListTablesTest, SimpleListGetsDefaultLevelsOneToEight) {
    // A simple list stores one level only, here with start 3 and no paragraph properties. Loading
    // has to keep that level and fill in the other eight.
    ListTableImage t = ListBuildTables({{0x44, true, {ListLevel(3, 23, ListText({0xF0B7}))}, 5}}, {{0x44, {}}});
    ListWorld w;
    ASSERT_TRUE(w.Open(t));
    ASSERT_EQ(w.Load(), 0u);
    // The level area could hold its list, so adding the missing levels does not count as a
    // rebuild.
    EXPECT_FALSE(w.lvl->rebuiltAtLoad);
    LstfRecord r{};
    ASSERT_EQ(w.lst->ReadListRecord(0, &r), 0u);
    // The flag has to be cleared along with the addition: a list still marked simple would be read
    // as having a single level record.
    EXPECT_EQ(r.flags & kLstfSimpleList, 0);
    for (uint16_t s : r.styles)
        EXPECT_EQ(s, 5u);
    // The defaults indent by 720 more per level, so level 2 has 3 * 720 = 2160. The first line
    // hangs by 360, or by 180 where nfc is 2, and nfc runs 4, 2, 0 from level 1 on.
    struct Expect {
        uint32_t level;
        int32_t start;
        uint8_t nfc, align;
        int16_t left, firstLine;
    } expects[] = {{0, 3, 23, 0, 0, 0},       {1, 1, 4, 0, 1440, -360}, {2, 1, 2, 2, 2160, -180},
                   {3, 1, 0, 0, 2880, -360},  {5, 1, 2, 2, 4320, -180}, {8, 1, 2, 2, 6480, -180}};
    for (const Expect& x : expects) {
        SCOPED_TRACE(x.level);
        uint8_t papx[kLvlMaxGrpprl];
        uint32_t n = 0;
        ListLevelInfo info{};
        ASSERT_EQ(w.lvl->GetLevelInfo(1, x.level, &info), 0u);
        EXPECT_EQ(info.start, x.start);
        EXPECT_EQ(info.nfc, x.nfc);
        EXPECT_EQ(info.flags & 3, x.align);
        ASSERT_EQ(w.lvl->GetLevelPapx(1, x.level, papx, &n), 0u);
        // Level 0 is the stored one, which had no paragraph properties and must not have been
        // given the default indents.
        if (x.level == 0) {
            EXPECT_EQ(n, 0u);
            continue;
        }
        ASSERT_EQ(n, 16u);
        // Each property is a 2-byte opcode with a 2-byte value, so four of them fill the 16 bytes.
        // Both indents are stored twice, under two different pairs of opcodes.
        const uint16_t opcodes[4] = {0x840F, 0x8411, 0x845E, 0x8460};
        const int16_t values[4] = {x.left, x.firstLine, x.left, x.firstLine};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(ReadU16LE(papx + 4 * i), opcodes[i]);
            EXPECT_EQ(int16_t(ReadU16LE(papx + 4 * i + 2)), values[i]);
        }
    }
}

TEST(DListTablesTest, OverridesApplyToLevels) {
    // Its start of 40 appears in none of the expected results: a whole-level override supplies
    // format and text, but the start comes from the list or from the override's own start value.
    const ListLevelShape whole = ListLevel(40, 3, ListText({1, '-'}));
    // In a level override's first value the low bits are the level, 0x10 says that a start value
    // is given and 0x20 that a whole level follows. 0x30 | 1 therefore replaces level 1 and sets
    // its start to 11, while 0x20 | 1 leaves its 9 unused.
    ListTableImage t = ListBuildTables(
        {{0x10, false, {ListLevel(1, 0, ListText({0, '.'})), ListLevel(2, 4, ListText({1, ')'}))}}},
        {{0x10, {}},
         {0x10, {{0x10 | 0, 7, {}}, {0x20 | 1, 9, whole}}},
         {0x10, {{0x30 | 1, 11, whole}}},
         {0x99, {}}});
    ListWorld w;
    ASSERT_TRUE(w.Open(t));
    ASSERT_EQ(w.Load(), 0u);
    struct Case {
        uint32_t ilfo, level;
        int32_t start;
        uint8_t nfc;
        bool startGiven;
        std::u16string text;
    } cases[] = {
        {1, 0, 1, 0, false, ListText({0, '.'})},   // no level override: the list's own level
        {2, 0, 7, 0, true, ListText({0, '.'})},    // a start value only
        {2, 1, 2, 3, false, ListText({1, '-'})},   // a whole level keeps the list's start value
        {3, 1, 11, 3, true, ListText({1, '-'})},   // a whole level with a start value
        {3, 0, 1, 0, false, ListText({0, '.'})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ilfo << "/" << c.level);
        LvlRecord r{};
        std::u16string text;
        // Begins as the opposite of the expected value, so a call that left it unwritten would
        // fail the check.
        bool given = !c.startGiven;
        ASSERT_EQ(w.lvl->ReadLevel(c.ilfo, c.level, &r, nullptr, nullptr, &text, &given), 0u);
        EXPECT_EQ(r.start, c.start);
        EXPECT_EQ(r.nfc, c.nfc);
        EXPECT_EQ(given, c.startGiven);
        EXPECT_TRUE(text == c.text);
    }
    // An override whose lsid no definition has: no level, never a read from elsewhere.
    ListLevelInfo info{};
    // Three different failures: override 4 exists but names a missing list, override 5 is past the
    // four stored ones, and level 9 is past the last level, 8.
    EXPECT_EQ(w.lvl->GetLevelInfo(4, 0, &info), wpdmErrListNotFound);
    EXPECT_EQ(w.lvl->GetLevelInfo(5, 0, &info), wpdmErrIndexOutOfRange);
    EXPECT_EQ(w.lvl->GetLevelInfo(1, 9, &info), generalErrIndexOutOfRange);
    uint16_t style = 0;
    EXPECT_EQ(w.lst->GetLevelStyle(0x99, 0, &style), wpdmErrListNotFound);
}

TEST(DListTablesTest, RestartLevels) {
    // Without kLvlNoRestart the result is the level itself and the restart value is ignored. With
    // it the restart value counts, but only its low byte, so 0x0F04 gives 4. A value above the
    // level gives 0, as 7 does at level 4.
    struct Case {
        uint32_t level;
        uint8_t flags;
        uint16_t restart;
        uint32_t expected;
    } cases[] = {
        {0, kLvlNoRestart, 3, 0}, {4, 0, 2, 4}, {4, kLvlNoRestart, 2, 2},
        {4, kLvlNoRestart, 0x0F04, 4}, {4, kLvlNoRestart, 7, 0},
    };
    for (const Case& c : cases) {
        ListLevelInfo info{1, 0, c.flags, c.restart, false};
        EXPECT_EQ(DLvl::GetRestartLevel(c.level, info), c.expected) << c.level << " " << c.restart;
    }
}

TEST(DListTablesTest, NewListsGetAnUnusedLsid) {
    // The expected lsid is one past the highest in use. After 0xFFFFFFFF it wraps, passing over 0
    // and any lsid already taken: {1, 0xFFFFFFFF} gives 2.
    struct Case {
        std::vector<uint32_t> lsids;
        uint32_t expected;
    } cases[] = {
        {{}, 1}, {{5}, 6}, {{0xFFFFFFFF}, 1}, {{1, 0xFFFFFFFF}, 2}, {{2, 3, 1}, 4}, {{4, 5, 3}, 6},
    };
    for (const Case& c : cases) {
        std::vector<ListDefShape> defs;
        std::vector<LfoShape> lfos;
        for (uint32_t id : c.lsids) {
            defs.push_back({id, false, {}});
            lfos.push_back({id, {}});
        }
        ListWorld w;
        ASSERT_TRUE(w.Open(ListBuildTables(defs, lfos)));
        ASSERT_EQ(w.Load(), 0u);
        // Every level gets a different style, so a style read from the wrong slot would show:
        // level 6 must give 7.
        const uint16_t styles[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        uint32_t lsid = 0;
        ASSERT_EQ(w.lst->AddList(styles, &lsid), 0u);
        EXPECT_EQ(lsid, c.expected);
        uint16_t style = 0;
        ASSERT_EQ(w.lst->GetLevelStyle(lsid, 6, &style), 0u);
        EXPECT_EQ(style, 7u);
    }
}

TEST(DListTablesTest, AddedListsAndOverridesUndoByteForByte) {
    ListTableImage t = ListBuildTables({{0x21, false, {}}, {0x20, false, {}}},
                                       {{0x20, {{0x10 | 3, 4, {}}}}, {0x21, {}}});
    ListWorld w;
    ASSERT_TRUE(w.Open(t));
    ASSERT_EQ(w.Load(), 0u);
    const std::string before = w.Table();
    std::string levels;
    BuildDefaultLevels(0, 9, &levels);
    uint32_t lsid = 0, ilfo = 0;
    // One step covers the definition, its nine levels and the override, so a single undo has to
    // take back all three. Each call runs only if the one before it returned 0.
    ASSERT_EQ(w.world.Step(1, [&] {
        const uint16_t styles[9] = {};
        QelError e = w.lst->AddList(styles, &lsid);
        if (!e)
            e = w.lvl->AppendLevelBytes(reinterpret_cast<const uint8_t*>(levels.data()), uint32_t(levels.size()));
        if (!e)
            e = w.lfo->AddOverride(lsid, &ilfo);
        return e;
    }),
              0u);
    EXPECT_EQ(lsid, 0x22u);
    EXPECT_EQ(ilfo, 3u);
    const std::string after = w.Table();
    // The growth is 28 bytes for the definition, 9 * 50 = 450 for the levels, 16 for the override
    // record and 4 for its data, which lists no level overrides.
    EXPECT_EQ(after.size(), before.size() + 28 + 450 + 16 + 4);
    LvlRecord r{};
    std::u16string text;
    ASSERT_EQ(w.lvl->ReadLevel(3, 2, &r, nullptr, nullptr, &text, nullptr), 0u);
    EXPECT_EQ(r.nfc, 2);
    // The earlier lists and overrides are still found where they moved to.
    ListLevelInfo info{};
    ASSERT_EQ(w.lvl->GetLevelInfo(1, 3, &info), 0u);
    EXPECT_EQ(info.start, 4);
    EXPECT_TRUE(info.startGiven);
    ASSERT_EQ(w.lvl->GetLevelInfo(2, 4, &info), 0u);
    // List 0x21's own stored level starts at 5. The appended default levels start at 1, so reading
    // them by mistake would show here.
    EXPECT_EQ(info.start, 5);

    // The counts and lookups are checked besides the bytes, because the table objects must follow
    // the undone stream and no longer know override 3.
    ASSERT_EQ(w.world.UndoStep(), 0u);
    EXPECT_EQ(w.Table(), before);
    EXPECT_EQ(w.lfo->GetCount(), 2u);
    EXPECT_EQ(w.lvl->GetLevelInfo(3, 0, &info), wpdmErrIndexOutOfRange);
    ASSERT_EQ(w.lvl->GetLevelInfo(1, 3, &info), 0u);
    EXPECT_EQ(info.start, 4);
    ASSERT_EQ(w.world.RedoStep(), 0u);
    EXPECT_EQ(w.Table(), after);
    ASSERT_EQ(w.lvl->ReadLevel(3, 2, &r, nullptr, nullptr, &text, nullptr), 0u);
    EXPECT_EQ(r.nfc, 2);
}

TEST(DListTablesTest, FirstListOfADocumentWithoutLists) {
    ListTableImage t;
    t.lst = ListU16(0);
    t.lfo = ListU32(0);
    ListWorld w;
    ASSERT_TRUE(w.Open(t));
    ASSERT_EQ(w.Load(), 0u);
    std::string levels;
    BuildDefaultLevels(0, 9, &levels);
    uint32_t lsid = 0, ilfo = 0;
    ASSERT_EQ(w.world.Step(1, [&] {
        const uint16_t styles[9] = {};
        // The override is added before the levels here, the reverse of the test above. Both orders
        // must lead to levels that can be read once the step is done.
        QelError e = w.lst->AddList(styles, &lsid);
        if (!e)
            e = w.lfo->AddOverride(lsid, &ilfo);
        if (!e)
            e = w.lvl->AppendLevelBytes(reinterpret_cast<const uint8_t*>(levels.data()), uint32_t(levels.size()));
        return e;
    }),
              0u);
    EXPECT_EQ(lsid, 1u);
    EXPECT_EQ(ilfo, 1u);
    ListLevelInfo info{};
    ASSERT_EQ(w.lvl->GetLevelInfo(1, 1, &info), 0u);
    EXPECT_EQ(info.nfc, 4);
    ASSERT_EQ(w.world.UndoStep(), 0u);
    // Undo has to bring both tables back to having no entries, and redo must make the levels
    // readable again without any further load.
    EXPECT_EQ(w.lst->GetCount(), 0u);
    EXPECT_EQ(w.lfo->GetCount(), 0u);
    ASSERT_EQ(w.world.RedoStep(), 0u);
    ASSERT_EQ(w.lvl->GetLevelInfo(1, 1, &info), 0u);
    EXPECT_EQ(info.nfc, 4);
}

TEST(DListTablesTest, FirstListBesideOverridesWithoutDefinitions) {
    // A damaged document: overrides but no definitions. The first list's levels must not go where a
    // level area would begin (the table stream's start, before the other tables).
    ListTableImage t;
    t.lst = ListU16(0);
    // Only the override table of the built image is taken. Its one override names lsid 5, which no
    // definition has.
    t.lfo = ListBuildTables({}, {{5, {}}}).lfo;
    ListWorld w;
    ASSERT_TRUE(w.Open(t));
    ASSERT_EQ(w.Load(), 0u);
    // Noted before the step so that both the bytes in front of the override table and its position
    // can be compared afterwards.
    const uint32_t lfoAt = w.world.fib.GetFc(kListKindListOverrides);
    const std::string before = w.Table();
    std::string levels;
    BuildDefaultLevels(0, 9, &levels);
    uint32_t lsid = 0;
    ASSERT_EQ(w.world.Step(1, [&] {
        const uint16_t styles[9] = {};
        QelError e = w.lst->AddList(styles, &lsid);
        if (!e)
            e = w.lvl->AppendLevelBytes(reinterpret_cast<const uint8_t*>(levels.data()), uint32_t(levels.size()));
        return e;
    }),
              0u);
    EXPECT_EQ(w.Table().substr(0, lfoAt), before.substr(0, lfoAt)) << "the bytes before the overrides stay";
    EXPECT_EQ(w.world.fib.GetFc(kListKindListOverrides), lfoAt);
    uint32_t ilfo = 0;
    // The new list's override joins the damaged one, and levels read through it must be the
    // appended defaults, where level 2 has nfc 2.
    ASSERT_EQ(w.world.Step(1, [&] { return w.lfo->AddOverride(lsid, &ilfo); }), 0u);
    ListLevelInfo info{};
    ASSERT_EQ(w.lvl->GetLevelInfo(ilfo, 2, &info), 0u);
    EXPECT_EQ(info.nfc, 2);
    // The old override still finds no list, so the new list has not taken over lsid 5.
    EXPECT_EQ(w.lvl->GetLevelInfo(1, 0, &info), wpdmErrListNotFound);
}

} // namespace

}  // namespace scribon
