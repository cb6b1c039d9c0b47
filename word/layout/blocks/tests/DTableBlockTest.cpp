// Tables in the pane: rows made on demand, fillers for rows whose end marks are not shown, the grid on the
// raster, body and nested widths, scrolling and typing compared pixel for pixel with a fresh layout, and
// model answers that would make the walks over rows go wrong.
#include "TableTestWorld.h"

#include "word/layout/blocks/DTableBlock.h"
#include "word/model/messages/DDataChangeMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace scribon {

namespace {

// A pane over a story written in the test model's format, with table metrics.
struct TablePane {
    explicit TablePane(const std::string& source, int32_t w = 240, int32_t h = 320)
        : world(w, h), pane(world, w, h) {
        TableMetrics(world, w);
        loaded = world.Load(source);
    }
    DTableBlock* Table(uint32_t index = 1) const {
        if (!pane.manager || index >= pane.manager->children.count)
            return nullptr;
        return dynamic_cast<DTableBlock*>(pane.manager->children.items[index]);
    }
    bool Black(int32_t x, int32_t y) { return world.canvasWorld.canvas.Screen()->PixelAt(x, y) == 0u; }
    BlockWorld world;
    ManagerPane pane;
    bool loaded = false;
};

std::vector<uint32_t> TableFreshScreen(const DViewBlockManager& shown, const std::string& source,
                                       int32_t w = 240, int32_t h = 320) {
    TablePane fresh(source, w, h);
    EXPECT_TRUE(fresh.loaded);
    EXPECT_EQ(kQelOk,
              fresh.pane.Attach(shown.screen.topPosition, shown.screen.topOffset, shown.screen.contentX));
    return fresh.pane.ScreenPixels();
}

// The screen a new pane shows over the story after the same edits (an empty text deletes one character).
std::vector<uint32_t> TableFreshScreenAfter(const DViewBlockManager& shown, const std::string& source,
                                            const std::vector<std::pair<uint32_t, std::u16string>>& inserts) {
    TablePane fresh(source);
    EXPECT_TRUE(fresh.loaded);
    for (const auto& [at, text] : inserts) {
        if (text.empty())
            EXPECT_TRUE(fresh.world.model.DeleteText(0, at, at + 1, nullptr));
        else
            EXPECT_TRUE(fresh.world.model.InsertText(0, at, text, nullptr));
    }
    EXPECT_EQ(kQelOk,
              fresh.pane.Attach(shown.screen.topPosition, shown.screen.topOffset, shown.screen.contentX));
    return fresh.pane.ScreenPixels();
}

// Where two screens of the given width first differ, for the failure message.
std::string TableFirstDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                                 int32_t w = 240) {
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i])
            return "first at (" + std::to_string(i % size_t(w)) + ", " + std::to_string(i / size_t(w)) + ")";
    return "sizes differ";
}

// Whether the pane shows what a new pane over the story shows (after the same edits, when given); the
// count of differing pixels and where they start otherwise. The pane's screen is read first.
::testing::AssertionResult
TableShowsAFreshLayout(TablePane& t, const std::string& source,
                       const std::vector<std::pair<uint32_t, std::u16string>>* edits = nullptr) {
    const std::vector<uint32_t> shown = t.pane.ScreenPixels();
    const std::vector<uint32_t> fresh = edits ? TableFreshScreenAfter(*t.pane.manager, source, *edits)
                                              : TableFreshScreen(*t.pane.manager, source);
    const size_t differing = ManagerDifferences(shown, fresh);
    if (differing == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << differing << " pixels differ from a fresh layout, " << TableFirstDifference(shown, fresh);
}

// Rows of words: cell c of row r holds a few words whose count varies, so rows differ in height.
std::vector<TableRowSpec> TableGrid(int rows, std::vector<int32_t> widths, uint32_t seed = 1) {
    std::vector<TableRowSpec> out;
    std::mt19937 random(seed);
    for (int r = 0; r < rows; ++r) {
        TableRowSpec row{widths, {}};
        for (size_t c = 0; c < widths.size(); ++c) {
            std::string text = "r" + std::to_string(r) + "c" + std::to_string(c);
            const int words = int(random() % 6);
            for (int k = 0; k < words; ++k)
                text += " word" + std::to_string(k);
            row.texts.push_back(text);
        }
        out.push_back(row);
    }
    return out;
}

// Cell blocks alive in the laid-out rows of a table, and the cells those rows show.
void TableCellCounts(const DTableBlock& table, uint64_t* aliveOut, uint64_t* visibleOut) {
    *aliveOut = *visibleOut = 0;
    for (uint32_t i = 0; i < table.children.count; ++i) {
        auto* row = dynamic_cast<DRowBlock*>(table.children.items[i]);
        if (!row)
            continue;
        *aliveOut += row->CellsHeld();
        int32_t first = 0, last = 0;
        EXPECT_EQ(kQelOk, row->GetVisibleCellRange(&first, &last, 0));
        if (first != kBlockUnknown)
            *visibleOut += uint64_t(last - first + 1);
    }
}

} // namespace

TEST(TableLayout, ABodyTableShowsItsRowsWithTheGridAtTheComputedEdges) {
    const std::string source = TableStory({{{60, 80, 50}, {"one", "two", "three"}},
                                           {{60, 80, 50}, {"a", "b b b b b b b b b b", "c"}, {0, 0, 0}},
                                           {{60, 80, 50}, {"x", "", "z"}, {0, 0x20, 0}}});
    TablePane t(source);
    ASSERT_TRUE(t.loaded) << t.world.model.parseError;
    ASSERT_EQ(kQelOk, t.pane.Attach());
    t.pane.ExpectConsistent();
    ASSERT_EQ(3u, t.pane.manager->children.count);
    DTableBlock* table = t.Table();
    ASSERT_NE(nullptr, table);
    EXPECT_EQ(1, table->level);
    EXPECT_EQ(kBlockUnknown, table->width); // the body keeps the document's widths
    ASSERT_EQ(3u, table->children.count);
    // "before" is one 10-pixel line; rows of one line are 14 high, the second row's middle cell takes two.
    const int32_t heights[] = {14, 24, 14};
    int32_t y = 10;
    for (uint32_t i = 0; i < 3; ++i) {
        auto* row = dynamic_cast<DRowBlock*>(table->children.items[i]);
        ASSERT_NE(nullptr, row) << i;
        EXPECT_EQ(heights[i], row->GetKnownHeight()) << i;
        EXPECT_EQ(y, row->screen.top) << i;
        EXPECT_EQ(3u, row->children.count) << i;
        y += heights[i];
    }
    EXPECT_EQ(10 + 52, t.pane.manager->children.items[2]->screen.top);
    // Vertical rules at 0, 60, 140 and 189 in every row; top rules at each row's top.
    for (int32_t ry : {12, 30, 55}) {
        for (int32_t x : {0, 60, 140, 189})
            EXPECT_TRUE(t.Black(x, ry)) << x << "," << ry;
        EXPECT_FALSE(t.Black(190, ry)) << ry;
    }
    for (int32_t top : {10, 24, 48})
        EXPECT_TRUE(t.Black(30, top)) << top;
    // The merge continuation in the last row leaves a gap in that row's top rule over its cell.
    EXPECT_FALSE(t.Black(100, 48));
    EXPECT_TRUE(t.Black(100, 24));
    // Only the last row has a bottom rule.
    EXPECT_TRUE(t.Black(30, 61));
    EXPECT_FALSE(t.Black(30, 23));
    // The cell's text is drawn inside the cell: not white somewhere in "one".
    bool inked = false;
    for (int32_t x = 2; x < 20; ++x)
        for (int32_t yy = 12; yy < 22; ++yy)
            inked = inked || t.world.canvasWorld.canvas.Screen()->PixelAt(x, yy) != 0xFFFFFFu;
    EXPECT_TRUE(inked);
    EXPECT_EQ(0u, ManagerDifferences(t.pane.ScreenPixels(), TableFreshScreen(*t.pane.manager, source)));
}

TEST(TableLayout, ShadedCellsAreFilledUnderTheirText) {
    // Navy behind a clear pattern, solid red, 25% black over white; white text in the navy cell, as a form's
    // title row has it. The row below is plain.
    constexpr uint16_t kNavy = 9 << 5, kRed = 6 | 1 << 10, kQuarter = 1 | 8 << 5 | 5 << 10;
    std::string source = TableStory({{{60, 80, 50}, {"QUOTE", "two", "three"}, {}, 0, false, 0, {}, {kNavy, kRed, kQuarter}},
                                     {{60, 80, 50}, {"a", "b", "c"}},
                                     {{60, 80, 50}, {"x", "y", "z"}, {}, 0, false, 0, {}, {kNavy, kNavy, kNavy}}});
    const size_t title = source.find("run : QUOTE");
    ASSERT_NE(std::string::npos, title);
    source.replace(title, 11, "run color=8 : QUOTE");
    TablePane t(source);
    ASSERT_TRUE(t.loaded) << t.world.model.parseError;
    ASSERT_EQ(kQelOk, t.pane.Attach());
    const FixedMetricCanvas* s = t.world.canvasWorld.canvas.Screen();
    // Rows at 10, 24 and 38, each with a top rule, a pixel of padding, 10 of text and 2 of padding below
    // (the last row's bottom rule on its last pixel);
    // rules at x 0, 60, 140 and 189.
    struct Probe {
        int32_t x, y;
        uint32_t color;
    } probes[] = {
        {50, 16, 0x000080}, {1, 16, 0x000080},  {30, 11, 0x000080},  {30, 23, 0x000080}, // navy round the text
        {130, 16, 0xFF0000}, {61, 12, 0xFF0000}, {139, 22, 0xFF0000},                     // solid red
        {180, 16, 0xBFBFBF}, {188, 23, 0xBFBFBF},                                        // 25% grey
        {0, 16, 0x000000},   {60, 16, 0x000000}, {140, 16, 0x000000}, {189, 16, 0x000000}, // the rules stay
        {30, 10, 0x000000},  {100, 24, 0x000000},
        {50, 30, 0xFFFFFF},  {130, 30, 0xFFFFFF}, {190, 16, 0xFFFFFF},                   // plain row, margin
        {50, 44, 0x000080},  {130, 44, 0x000080}, {59, 50, 0x000080},  {30, 51, 0x000000}, // last row's rule
    };
    for (const Probe& p : probes)
        EXPECT_EQ(p.color, s->PixelAt(p.x, p.y)) << p.x << "," << p.y;
    // The white title shows: its band holds white ink among the navy, and no pixel of another colour.
    int32_t white = 0, navy = 0, other = 0;
    for (int32_t y = 12; y < 22; ++y)
        for (int32_t x = 2; x < 32; ++x) {
            const uint32_t c = s->PixelAt(x, y);
            (c == 0xFFFFFFu ? white : c == 0x000080u ? navy : other)++;
        }
    EXPECT_GT(white, 20);
    EXPECT_GT(navy, 20);
    EXPECT_EQ(0, other);
    // The black text of the red cell is drawn over the red.
    EXPECT_TRUE(t.Black(62, 12) || t.Black(63, 13) || t.Black(64, 14) || t.Black(65, 15));
    // Scrolling repaints the shading as a fresh layout draws it.
    for (int32_t delta : {7, -3, 12, -16}) {
        int32_t d = delta;
        ASSERT_EQ(kQelOk, t.pane.manager->ScrollBy(1, &d)) << delta;
        EXPECT_EQ(0u, ManagerDifferences(t.pane.ScreenPixels(), TableFreshScreen(*t.pane.manager, source)))
            << delta;
    }
}

TEST(TableLayout, RowsWhoseEndMarksAreHiddenBecomeOneOnePixelFiller) {
    struct FillerCase {
        const char* name;
        std::vector<bool> hidden;
        std::vector<uint32_t> childRows; // model rows each child starts at
        bool ruleDrawn;
    } cases[] = {
        {"rows 3 to 5 hidden", {false, false, true, true, true, false}, {0, 1, 2, 5}, true},
        {"hidden rows at the top", {true, true, false}, {0, 2}, false},
    };
    for (const FillerCase& c : cases) {
        std::vector<TableRowSpec> rows;
        for (size_t r = 0; r < c.hidden.size(); ++r) {
            TableRowSpec row{{40, 40}, {"a", "b"}};
            if (r == 1)
                row.widths = {40, 40, 60}; // row 2 is wider: the filler's rule spans it
            row.texts.resize(row.widths.size(), "x");
            row.hidden = c.hidden[r];
            rows.push_back(row);
        }
        const std::string source = TableStory(rows);
        TablePane t(source);
        ASSERT_TRUE(t.loaded) << t.world.model.parseError;
        ASSERT_EQ(kQelOk, t.pane.Attach());
        DTableBlock* table = t.Table();
        ASSERT_NE(nullptr, table) << c.name;
        ASSERT_EQ(c.childRows.size(), table->children.count) << c.name;
        const std::vector<TestWordRow>& model = TableRows(t.world);
        int32_t fillerTop = -1;
        for (size_t i = 0; i < c.childRows.size(); ++i) {
            DViewBlock* child = table->children.items[i];
            EXPECT_EQ(model[c.childRows[i]].start, child->start) << c.name << " child " << i;
            const bool filler = dynamic_cast<DRowFillerBlock*>(child) != nullptr;
            EXPECT_EQ(c.hidden[c.childRows[i]], filler) << c.name << " child " << i;
            if (filler) {
                EXPECT_EQ(1, child->screen.height) << c.name;
                EXPECT_EQ(1, child->GetKnownHeight()) << c.name;
                fillerTop = child->screen.top;
            }
        }
        ASSERT_GE(fillerTop, 0) << c.name;
        EXPECT_EQ(1u, table->fillersCreated) << c.name;
        // The rule spans the wider row above (to 140) when there is one; at the top nothing is drawn.
        EXPECT_EQ(c.ruleDrawn, t.Black(5, fillerTop)) << c.name;
        EXPECT_EQ(c.ruleDrawn, t.Black(130, fillerTop)) << c.name;
        EXPECT_FALSE(t.Black(150, fillerTop)) << c.name;
        EXPECT_EQ(0u, ManagerDifferences(t.pane.ScreenPixels(), TableFreshScreen(*t.pane.manager, source)))
            << c.name;

        // A tap on the one-pixel line selects the whole run.
        DViewBlock* filler = nullptr;
        for (uint32_t i = 0; i < table->children.count; ++i)
            if (dynamic_cast<DRowFillerBlock*>(table->children.items[i]))
                filler = table->children.items[i];
        const CanvasPoint tap{20, fillerTop};
        uint8_t handled = 0;
        ASSERT_EQ(kQelOk, filler->OnPenDown(0, 1, 0, &tap, &handled)) << c.name;
        uint32_t count = 0;
        const CpRange* ranges = nullptr;
        ASSERT_EQ(kQelOk, t.world.model.GetSelection(0, &count, &ranges));
        ASSERT_EQ(1u, count) << c.name;
        EXPECT_EQ(filler->start, std::min(ranges[0].start, ranges[0].end)) << c.name;
        EXPECT_EQ(filler->end, std::max(ranges[0].start, ranges[0].end)) << c.name;
    }
}

TEST(TableLayout, BodyTablesKeepTheirWidthsAndNestedOnesAreSqueezedIntoTheCell) {
    const std::string inner = TableSource({{{100, 100}, {"in1", "in2"}}});
    const std::string source = TableStory({{{150, 200}, {"outer", "wide"}, {}, 0, false, 0, inner}});
    TablePane t(source);
    ASSERT_TRUE(t.loaded) << t.world.model.parseError;
    ASSERT_EQ(kQelOk, t.pane.Attach());
    DTableBlock* table = t.Table();
    ASSERT_NE(nullptr, table);
    auto* row = dynamic_cast<DRowBlock*>(table->children.items[0]);
    ASSERT_NE(nullptr, row);
    EXPECT_EQ(350, row->width); // wider than the pane
    int32_t left = 0, right = 0, widest = 0;
    ASSERT_EQ(kQelOk, t.pane.manager->GetScrollInfo(&left, &right, &widest));
    EXPECT_EQ(350, widest);
    // The first cell (146 pixels of content) holds the nested table squeezed to it: 73 and 73.
    ASSERT_GE(row->children.count, 1u);
    auto* cell = dynamic_cast<DViewBlockManager*>(row->children.items[0]);
    ASSERT_NE(nullptr, cell);
    ASSERT_GE(cell->children.count, 1u);
    auto* nested = dynamic_cast<DTableBlock*>(cell->children.items[0]);
    ASSERT_NE(nullptr, nested);
    EXPECT_EQ(2, nested->level);
    EXPECT_EQ(146, nested->width);
    auto* nestedRow = dynamic_cast<DRowBlock*>(nested->children.items[0]);
    ASSERT_NE(nullptr, nestedRow);
    EXPECT_EQ((std::vector<int32_t>{0, 73, 146}),
              std::vector<int32_t>(nestedRow->edges, nestedRow->edges + 3));
    EXPECT_EQ(0u, ManagerDifferences(t.pane.ScreenPixels(), TableFreshScreen(*t.pane.manager, source)));
}

TEST(TableScrolling, RandomScrollsOfAWideTableEqualAFreshLayout) {
    const std::string source = TableStory(TableGrid(40, {90, 70, 120, 60, 100}, 7));
    TablePane t(source);
    ASSERT_TRUE(t.loaded) << t.world.model.parseError;
    ASSERT_EQ(kQelOk, t.pane.Attach());
    std::mt19937 random(20261214);
    uint64_t maxAlive = 0;
    for (int step = 0; step < 60; ++step) {
        const uint32_t axis = random() % 3 == 0 ? 0 : 1;
        int32_t delta = int32_t(random() % 150) - 75;
        if (delta == 0)
            delta = 5;
        ASSERT_EQ(kQelOk, t.pane.manager->ScrollBy(axis, &delta)) << step;
        t.pane.ExpectConsistent();
        if (DTableBlock* table = t.Table()) {
            uint64_t alive = 0, visible = 0;
            TableCellCounts(*table, &alive, &visible);
            EXPECT_LE(alive, visible) << step;
            maxAlive = std::max(maxAlive, alive);
        }
        if (step % 6 == 5) {
            ASSERT_TRUE(TableShowsAFreshLayout(t, source))
                << "step " << step << " axis " << axis << " delta " << delta;
        }
    }
    EXPECT_GT(maxAlive, 0u);
}

// A wide table scrolled sideways, back and forth by up to a page: every shown cell keeps a buffer window
// over the very content its screen window shows (the buffer is as wide as the screen), and a key typed
// into a shown cell then is drawn where a fresh layout draws it. Cells made while their row grew sideways
// were placed against the row's buffer as it stood before it grew, and the key drew nowhere.
TEST(TableEditing, KeysInCellsOfATableScrolledSidewaysEqualAFreshLayout) {
    const std::string source = TableStory(TableGrid(4, {90, 70, 120, 60, 100, 80}, 9));
    TablePane t(source);
    ASSERT_TRUE(t.loaded) << t.world.model.parseError;
    ASSERT_EQ(kQelOk, t.pane.Attach());
    std::mt19937 random(20261218);
    std::vector<std::pair<uint32_t, std::u16string>> edits;
    uint32_t keys = 0;
    for (int step = 0; step < 24; ++step) {
        int32_t delta = int32_t(random() % 460) - 230;
        if (delta == 0)
            delta = 40;
        ASSERT_EQ(kQelOk, t.pane.manager->ScrollBy(0, &delta)) << step;
        DTableBlock* table = t.Table();
        ASSERT_NE(nullptr, table) << step;
        std::vector<std::pair<uint32_t, uint32_t>> shown; // model row, cell
        for (uint32_t i = 0; i < table->children.count; ++i) {
            auto* row = dynamic_cast<DRowBlock*>(table->children.items[i]);
            if (!row)
                continue;
            for (uint32_t k = 0; k < row->children.count; ++k) {
                const DViewBlock* cell = row->children.items[k];
                EXPECT_EQ(cell->screen.contentX, cell->buffer.contentX) << "step " << step << " row " << i;
                EXPECT_EQ(cell->screen.width, cell->buffer.width) << "step " << step << " row " << i;
                const std::vector<TestWordRow>& rows = TableRows(t.world);
                for (uint32_t r = 0; r < rows.size(); ++r)
                    for (uint32_t c = 0; c < rows[r].cellEnds.size(); ++c)
                        if (rows[r].start == row->start && rows[r].cellEnds[c] == cell->end &&
                            cell->screen.width > 0)
                            shown.push_back({r, c});
            }
        }
        if (shown.empty())
            continue;
        const auto [r, c] = shown[random() % shown.size()];
        const uint32_t at = TableRows(t.world)[r].cellEnds[c] - 1;
        DDataChangeEntry change{};
        ASSERT_TRUE(t.world.model.InsertText(0, at, u"k", &change)) << step;
        edits.push_back({at, u"k"});
        ASSERT_EQ(kQelOk, t.pane.manager->OnTextChanged(&change)) << step;
        ++keys;
        EXPECT_TRUE(TableShowsAFreshLayout(t, source, &edits)) << "step " << step << " delta " << delta;
    }
    EXPECT_GT(keys, 12u);
}

TEST(TableEditing, TypingAndDeletingInCellsEqualsAFreshLayout) {
    std::vector<TableRowSpec> rows = TableGrid(6, {80, 80, 70}, 3);
    const std::string source = TableStory(rows);
    TablePane t(source);
    ASSERT_TRUE(t.loaded) << t.world.model.parseError;
    ASSERT_EQ(kQelOk, t.pane.Attach());
    std::mt19937 random(55);
    std::vector<std::pair<uint32_t, std::u16string>> inserts;
    for (int step = 0; step < 16; ++step) {
        const std::vector<TestWordRow>& model = TableRows(t.world);
        const TestWordRow& row = model[random() % model.size()];
        const size_t cell = random() % row.cellEnds.size();
        const uint32_t at = row.cellEnds[cell] - 1; // before the cell mark
        DDataChangeEntry change{};
        const uint32_t cellStart = cell == 0 ? row.start : row.cellEnds[cell - 1];
        if (step % 4 == 3 && at > cellStart) {
            // Deleting the character before the cell mark.
            ASSERT_TRUE(t.world.model.DeleteText(0, at - 1, at, &change));
            inserts.push_back({at - 1, u""});
        } else {
            const std::u16string text = step % 3 == 2 ? u" more words to wrap the cell" : u"k";
            ASSERT_TRUE(t.world.model.InsertText(0, at, text, &change));
            inserts.push_back({at, text});
        }
        ASSERT_EQ(kQelOk, t.pane.manager->OnTextChanged(&change)) << step;
        t.pane.ExpectConsistent();
        EXPECT_TRUE(TableShowsAFreshLayout(t, source, &inserts)) << "step " << step;
    }
}

TEST(TableFaults, HostileRowsAndWalksEndWithACodeOrASaneLayout) {
    // Row counts and boundaries the model may report.
    struct RowCase {
        const char* name;
        std::string row;
    } rowCases[] = {
        {"no cells", "row bounds=0 itc=0\npara\nrun : a\ncell\nendrow\n"},
        {"65 cells", "row bounds=0,150,300 itc=65\npara\nrun : a\ncell\nendrow\n"},
        {"-1 cells", "row bounds=0,150 itc=-1\npara\nrun : a\ncell\nendrow\n"},
        {"descending boundaries",
         "row bounds=3000,1500,0\npara\nrun : a\ncell\npara\nrun : b\ncell\nendrow\n"},
        {"boundaries of 32767 twips", "row bounds=32767,32767\npara\nrun : a\ncell\nendrow\n"},
    };
    for (const RowCase& c : rowCases) {
        const std::string source = "para\nrun : before\n" + c.row + "para\nrun : after\n";
        TablePane t(source);
        ASSERT_TRUE(t.loaded) << c.name << ": " << t.world.model.parseError;
        const QelError e = t.pane.Attach();
        if (e != kQelOk)
            continue; // a code is a sane answer
        t.pane.ExpectConsistent();
        int32_t delta = 200;
        EXPECT_EQ(kQelOk, t.pane.manager->ScrollBy(0, &delta)) << c.name;
        delta = 30;
        EXPECT_EQ(kQelOk, t.pane.manager->ScrollBy(1, &delta)) << c.name;
    }

    // Row answers that do not move a walk forward or back, and model errors in the middle of a run of hidden
    // rows: an error, no child, no hang.
    std::vector<TableRowSpec> rows;
    for (int r = 0; r < 5; ++r)
        rows.push_back({{40, 40}, {"a", "b"}, {}, 0, r >= 1 && r <= 3});
    const std::string source = TableStory(rows);
    struct WalkCase {
        const char* name;
        uint32_t callsLeft;
    } walkCases[] = {{"error at the first row", 0}, {"error going back", 1}, {"error going forward", 3}};
    for (const WalkCase& c : walkCases) {
        TablePane t(source);
        ASSERT_TRUE(t.loaded);
        const std::vector<TestWordRow>& model = TableRows(t.world);
        DTableBlock table;
        ASSERT_EQ(kQelOk, table.Init(0, model[0].start, model[4].end, 0, kBlockUnknown, kBlockUnknown, 0,
                                     &t.world.environment, &t.world.shifter, &t.world.pane));
        t.world.model.rowCallsLeft = c.callsLeft;
        DViewBlock* child = reinterpret_cast<DViewBlock*>(1);
        EXPECT_NE(kQelOk, table.CreateChildAt(&child, model[2].start)) << c.name;
        EXPECT_EQ(nullptr, child) << c.name;
        EXPECT_EQ(0u, table.rowsCreated) << c.name;
        t.world.model.rowCallsLeft = kQelUnknown;
        ASSERT_EQ(kQelOk, table.CreateChildAt(&child, model[2].start)) << c.name;
        EXPECT_EQ(model[1].start, child->start) << c.name;
        EXPECT_EQ(model[3].end, child->end) << c.name;
        child->DeletingDestructor(1);
    }
    // A row the model reports around a position that it does not hold.
    {
        TablePane t(source);
        ASSERT_TRUE(t.loaded);
        std::vector<TestWordRow>& model = t.world.model.Story(0).rows;
        DTableBlock table;
        ASSERT_EQ(kQelOk, table.Init(0, model[0].start, model[4].end, 0, kBlockUnknown, kBlockUnknown, 0,
                                     &t.world.environment, &t.world.shifter, &t.world.pane));
        model[2].end += 1; // the hidden row in the middle now overlaps the next one
        DViewBlock* child = nullptr;
        EXPECT_EQ(wordViewErrIndexOutOfRange, table.CreateChildAt(&child, model[3].start));
        EXPECT_EQ(nullptr, child);
    }

    // Tables nested five deep: the deepest are placeholders, the layout stays whole.
    std::string nested = TableSource({{{60, 60}, {"l5", "x"}}});
    for (int depth = 4; depth >= 1; --depth)
        nested = TableSource(
            {{{200 - 20 * depth, 60}, {"l" + std::to_string(depth), "x"}, {}, 0, false, 0, nested}});
    TablePane deep("para\nrun : top\n" + nested + "para\nrun : end\n");
    ASSERT_TRUE(deep.loaded) << deep.world.model.parseError;
    ASSERT_EQ(kQelOk, deep.pane.Attach());
    deep.pane.ExpectConsistent();
    int32_t delta = 40;
    EXPECT_EQ(kQelOk, deep.pane.manager->ScrollBy(1, &delta));
}

TEST(TableScrolling, NestedRowsShowAllTheirCellsWhileTheBodyRowScrollsSideways) {
    const std::string inner =
        TableSource({{{60, 60, 60}, {"n1", "n2", "n3"}}, {{60, 60, 60}, {"n4", "n5", "n6"}}});
    const std::string source =
        TableStory({{{200, 150, 120}, {"left", "middle", "right"}, {}, 0, false, 0, inner},
                    {{200, 150, 120}, {"a", "b", "c"}}});
    TablePane t(source);
    ASSERT_TRUE(t.loaded) << t.world.model.parseError;
    ASSERT_EQ(kQelOk, t.pane.Attach());
    int seen = 0;
    for (int step = 0; step < 12; ++step) {
        int32_t delta = step < 6 ? 37 : -41;
        ASSERT_EQ(kQelOk, t.pane.manager->ScrollBy(0, &delta)) << step;
        DTableBlock* table = t.Table();
        ASSERT_NE(nullptr, table);
        auto* row = dynamic_cast<DRowBlock*>(table->children.items[0]);
        ASSERT_NE(nullptr, row);
        for (uint32_t c = 0; c < row->children.count; ++c) {
            auto* cell = dynamic_cast<DViewBlockManager*>(row->children.items[c]);
            for (uint32_t k = 0; cell && k < cell->children.count; ++k) {
                auto* nested = dynamic_cast<DTableBlock*>(cell->children.items[k]);
                for (uint32_t r = 0; nested && r < nested->children.count; ++r) {
                    auto* nestedRow = dynamic_cast<DRowBlock*>(nested->children.items[r]);
                    ASSERT_NE(nullptr, nestedRow);
                    if (nestedRow->screen.height <= 2 * nestedRow->rowPadding)
                        continue;
                    EXPECT_EQ(uint32_t(nestedRow->cellCount), nestedRow->children.count) << "step " << step;
                    ++seen;
                }
            }
        }
        if (step % 4 == 3) {
            EXPECT_TRUE(TableShowsAFreshLayout(t, source)) << "step " << step;
        }
    }
    EXPECT_GT(seen, 0);
}

TEST(TableEditing, EditsInShownRowsOfEveryShapeEqualAFreshLayout) {
    // Rows whose widths differ (the top rule spans the wider row above), a table running past the pane's
    // bottom, the same scrolled into its middle, and a row holding a nested table.
    std::vector<TableRowSpec> uneven;
    for (int r = 0; r < 8; ++r) {
        if (r % 2 == 0)
            uneven.push_back({{60, 80, 50, 40}, {"a" + std::to_string(r), "b", "c", "d"}});
        else
            uneven.push_back({{60, 80}, {"e" + std::to_string(r), "f"}});
    }
    const std::string inner = TableSource({{{50, 50}, {"n1", "n2"}}, {{50, 50}, {"n3", "n4"}}});
    struct EditCase {
        const char* name;
        std::string source;
        int32_t scroll;
    } cases[] = {
        {"uneven rows", TableStory(uneven), 0},
        {"past the bottom", TableStory(TableGrid(30, {70, 90, 60}, 11)), 0},
        {"scrolled into the middle", TableStory(TableGrid(30, {70, 90, 60}, 11)), 230},
        {"nested table",
         TableStory({{{120, 100}, {"outer", "x"}, {}, 0, false, 0, inner}, {{120, 100}, {"y", "z"}}}), 0},
    };
    for (const EditCase& c : cases) {
        TablePane t(c.source);
        ASSERT_TRUE(t.loaded) << c.name << ": " << t.world.model.parseError;
        ASSERT_EQ(kQelOk, t.pane.Attach());
        int32_t scroll = c.scroll;
        if (scroll)
            ASSERT_EQ(kQelOk, t.pane.manager->ScrollBy(1, &scroll)) << c.name;
        std::mt19937 random(91);
        std::vector<std::pair<uint32_t, std::u16string>> edits;
        for (int step = 0; step < 10; ++step) {
            DTableBlock* table = t.Table(0) ? t.Table(0) : t.Table(1);
            ASSERT_NE(nullptr, table) << c.name;
            // A cell of a row that is shown, so the row itself follows the edit.
            const DViewBlock* shownRow = table->children.items[random() % table->children.count];
            const std::vector<TestWordRow>& rows = TableRows(t.world);
            const TestWordRow* row = nullptr;
            for (const TestWordRow& r : rows) {
                if (r.start == shownRow->start && int32_t(r.level) == table->level)
                    row = &r;
            }
            ASSERT_NE(nullptr, row) << c.name << " step " << step;
            const size_t cell = random() % row->cellEnds.size();
            const uint32_t at = row->cellEnds[cell] - 1;
            const uint32_t cellStart = cell == 0 ? row->start : row->cellEnds[cell - 1];
            DDataChangeEntry change{};
            if (step % 3 == 2 && at > cellStart) {
                // Up to 30 characters before the cell mark go: the row may become lower.
                const uint32_t from = at - std::min<uint32_t>(at - cellStart, 30);
                ASSERT_TRUE(t.world.model.DeleteText(0, from, at, &change));
                for (uint32_t k = from; k < at; ++k)
                    edits.push_back({from, u""});
            } else {
                const std::u16string text = step % 2 ? u" several more words that wrap the cell" : u"q";
                ASSERT_TRUE(t.world.model.InsertText(0, at, text, &change));
                edits.push_back({at, text});
            }
            ASSERT_EQ(kQelOk, t.pane.manager->OnTextChanged(&change)) << c.name << " step " << step;
            t.pane.ExpectConsistent();
            ASSERT_TRUE(TableShowsAFreshLayout(t, c.source, &edits)) << c.name << " step " << step;
        }
    }
}

// A key typed in a shown cell that keeps the row's height is followed by that cell alone: the row block
// stays, makes no cell and learns the edit's kind. An edit that changes the row's height has the row made
// again. Every screen equals a fresh layout.
TEST(TableEditing, AKeyInAShownCellIsFollowedByTheCellInPlace) {
    const std::string source = TableStory({{{80, 80, 70}, {"ab", "cd", "ef"}},
                                           {{80, 80, 70}, {"gh", "ij", "kl"}},
                                           {{80, 80, 70}, {"mn", "op", "qr"}}});
    struct EditCase {
        const char* name;
        uint32_t row, cell;
        std::u16string text; // inserted before the cell mark; empty: `removed` characters before it go
        uint32_t kind;
        bool inPlace;
        uint32_t removed = 1;
        uint64_t cellsMade = 0; // a cell whose height changed is made again; its neighbours stay
    } cases[] = {
        {"a key", 1, 1, u"k", 0, true},
        {"a key in the first cell", 0, 0, u"k", 0, true},
        {"a deletion", 2, 2, u"", 0, true},
        {"an edit of another kind", 1, 2, u"ha", 1, true},
        // The row grows and shrinks with its cell; the rows below move.
        {"words that wrap", 1, 1, u" several more words that wrap the cell", 0, true, 1, 1},
        {"a key after the wrapped row", 1, 0, u"k", 0, true},
        {"more words in a neighbour that stays shorter", 1, 2, u" a b", 0, true},
        {"the wrapped words go again", 1, 1, u"", 0, true, 38, 1},
        {"the last row grows", 2, 0, u" words enough to wrap this first cell twice over", 0, true, 1, 1},
        {"the last row shrinks back", 2, 0, u"", 0, true, 20, 1},
        {"a paragraph split in a cell", 0, 1, u"\r", kChangeKindParagraphs, false},
    };
    TablePane t(source);
    ASSERT_TRUE(t.loaded) << t.world.model.parseError;
    ASSERT_EQ(kQelOk, t.pane.Attach());
    std::vector<std::pair<uint32_t, std::u16string>> edits;
    for (const EditCase& c : cases) {
        DTableBlock* table = t.Table(0) ? t.Table(0) : t.Table(1);
        ASSERT_NE(nullptr, table) << c.name;
        ASSERT_EQ(3u, table->children.count) << c.name;
        auto* row = dynamic_cast<DRowBlock*>(table->children.items[c.row]);
        ASSERT_NE(nullptr, row) << c.name;
        const uint64_t cellsMade = row->cellsCreated, rowsMade = table->childrenCreated;
        const TestWordRow& model = TableRows(t.world)[c.row];
        const uint32_t at = model.cellEnds[c.cell] - 1;
        DDataChangeEntry change{};
        if (c.text.empty()) {
            ASSERT_TRUE(t.world.model.DeleteText(0, at - c.removed, at, &change)) << c.name;
            for (uint32_t k = 0; k < c.removed; ++k) edits.push_back({at - 1 - k, u""});
        } else {
            ASSERT_TRUE(t.world.model.InsertText(0, at, c.text, &change)) << c.name;
            edits.push_back({at, c.text});
        }
        t.pane.manager->changeKind = c.kind;
        ASSERT_EQ(kQelOk, t.pane.manager->OnTextChanged(&change)) << c.name;
        t.pane.manager->changeKind = 0;
        t.pane.ExpectConsistent();
        if (c.inPlace) {
            ASSERT_EQ(row, table->children.items[c.row]) << c.name;
            EXPECT_EQ(cellsMade + c.cellsMade, row->cellsCreated) << c.name;
            EXPECT_EQ(rowsMade, table->childrenCreated) << c.name;
            EXPECT_EQ(c.kind, row->changeKind) << c.name << ": the kind reaches the row";
        }
        // Otherwise the table (or the row) was made again: only the screen tells.
        EXPECT_TRUE(TableShowsAFreshLayout(t, source, &edits)) << c.name;
    }
}

// A cell of two paragraphs: the first one grows or shrinks above the second, inside a row whose height
// it sets or not. Every screen equals a fresh layout, with the rows below moved and every shown cell of
// the row ending on one line.
TEST(TableEditing, AParagraphAboveAnotherInACellMovesWhatFollows) {
    const std::string source = TableStory({{{80, 80, 70}, {"ab", "cd", "ef"}},
                                           {{80, 80, 70}, {"gh|ij", "kl", "mn"}},
                                           {{80, 80, 70}, {"op", "qr|st|uv|wx", "yz"}},
                                           {{80, 80, 70}, {"AB", "CD", "EF"}}});
    struct EditCase {
        const char* name;
        uint32_t row, cell;
        std::u16string text; // inserted at the end of the cell's first paragraph; empty: `removed` go there
        uint32_t removed = 0;
    } cases[] = {
        {"the first paragraph of the row's tallest cell wraps", 1, 0, u" words that wrap the first paragraph"},
        {"a key in it", 1, 0, u"k"},
        {"it shrinks back", 1, 0, u"", 20},
        {"it shrinks to its first line", 1, 0, u"", 17},
        {"a first paragraph in a shorter cell wraps within the row", 2, 0, u" a b c d e f g h"},
        {"a first paragraph in the tall cell wraps", 2, 1, u" more words to wrap it twice or more"},
        {"the tall cell shrinks back", 2, 1, u"", 36},
    };
    TablePane t(source);
    ASSERT_TRUE(t.loaded) << t.world.model.parseError;
    ASSERT_EQ(kQelOk, t.pane.Attach());
    std::vector<std::pair<uint32_t, std::u16string>> edits;
    for (const EditCase& c : cases) {
        const TestWordRow& model = TableRows(t.world)[c.row];
        const uint32_t cellStart = c.cell == 0 ? model.start : model.cellEnds[c.cell - 1];
        const std::u16string& text = t.world.model.Story(0).text;
        const size_t mark = text.find(u'\r', cellStart);
        ASSERT_NE(std::u16string::npos, mark) << c.name;
        const uint32_t at = uint32_t(mark); // before the first paragraph's mark
        DDataChangeEntry change{};
        if (c.text.empty()) {
            ASSERT_TRUE(t.world.model.DeleteText(0, at - c.removed, at, &change)) << c.name;
            for (uint32_t k = 0; k < c.removed; ++k) edits.push_back({at - 1 - k, u""});
        } else {
            ASSERT_TRUE(t.world.model.InsertText(0, at, c.text, &change)) << c.name;
            edits.push_back({at, c.text});
        }
        ASSERT_EQ(kQelOk, t.pane.manager->OnTextChanged(&change)) << c.name;
        t.pane.ExpectConsistent();
        EXPECT_TRUE(TableShowsAFreshLayout(t, source, &edits)) << c.name;
        DTableBlock* table = t.Table(0) ? t.Table(0) : t.Table(1);
        ASSERT_NE(nullptr, table) << c.name;
        for (uint32_t r = 0; r < table->children.count; ++r) {
            auto* row = dynamic_cast<DRowBlock*>(table->children.items[r]);
            if (!row || row->children.count == 0)
                continue;
            const DViewBlock* first = row->children.items[0];
            for (uint32_t k = 1; k < row->children.count; ++k) {
                const DViewBlock* cell = row->children.items[k];
                EXPECT_EQ(first->screen.top + first->screen.height, cell->screen.top + cell->screen.height)
                    << c.name << ": row " << r << " cell " << k;
            }
        }
    }
}

// A tall row scrolled until only its bottom shows at the pane's top, then shrunk by deleting most of its
// tall cell: when its cells end above the pane it is made again, else it shrinks where it stands.
TEST(TableEditing, ATallRowCutAtThePanesTopShrinks) {
    std::string words;
    for (int w = 0; w < 60; ++w)
        words += (w ? " w" : "w") + std::to_string(w);
    std::vector<TableRowSpec> rows = {{{80, 80, 70}, {"x", "y", "z"}}, {{80, 80, 70}, {words, "a", "b"}}};
    for (int r = 0; r < 12; ++r)
        rows.push_back({{80, 80, 70}, {"r" + std::to_string(r), "s", "t"}});
    const std::string source = TableStory(rows);
    struct CutCase {
        const char* name;
        int32_t shown;    // pixels of the tall row left at the pane's top
        uint32_t removed; // characters deleted before the tall cell's mark
    } cases[] = {
        {"its cells end above the pane", 6, 300},
        {"its cells still reach into the pane", 40, 12},
        {"several lines go from a row cut at the top", 80, 40},
    };
    for (const CutCase& c : cases) {
        TablePane t(source);
        ASSERT_TRUE(t.loaded) << t.world.model.parseError;
        ASSERT_EQ(kQelOk, t.pane.Attach());
        DTableBlock* table = t.Table(1);
        ASSERT_NE(nullptr, table) << c.name;
        ASSERT_GE(table->children.count, 2u) << c.name;
        auto* tall = dynamic_cast<DRowBlock*>(table->children.items[1]);
        ASSERT_NE(nullptr, tall) << c.name;
        ASSERT_GT(tall->RowHeight(), 60) << c.name;
        int32_t scroll = tall->screen.top + tall->RowHeight() - c.shown;
        ASSERT_EQ(kQelOk, t.pane.manager->ScrollBy(1, &scroll)) << c.name;
        const TestWordRow& model = TableRows(t.world)[1];
        const uint32_t at = model.cellEnds[0] - 1;
        const uint32_t removed = std::min(c.removed, at - model.start - 1);
        DDataChangeEntry change{};
        ASSERT_TRUE(t.world.model.DeleteText(0, at - removed, at, &change)) << c.name;
        std::vector<std::pair<uint32_t, std::u16string>> edits;
        for (uint32_t k = 0; k < removed; ++k)
            edits.push_back({at - 1 - k, u""});
        ASSERT_EQ(kQelOk, t.pane.manager->OnTextChanged(&change)) << c.name;
        t.pane.ExpectConsistent();
        EXPECT_TRUE(TableShowsAFreshLayout(t, source, &edits)) << c.name;
    }
}

TEST(TableReveal, TheSelectionIsBroughtIntoViewInsideRows) {
    // Tall rows: every cell wraps over several lines, so rows are cut at the pane's edges.
    std::vector<TableRowSpec> rows;
    for (int r = 0; r < 40; ++r)
        rows.push_back({{90, 80, 70},
                        {"r" + std::to_string(r) + " one two three four five six seven eight nine ten",
                         "short", "x y z w v u t s"}});
    const std::string source = TableStory(rows);
    TablePane t(source);
    ASSERT_TRUE(t.loaded) << t.world.model.parseError;
    ASSERT_EQ(kQelOk, t.pane.Attach());
    const std::vector<TestWordRow>& model = TableRows(t.world);
    const RevealRequest request{0, 0, 0};
    struct RevealCase {
        const char* name;
        uint32_t row;
        uint32_t cell;
        uint32_t into; // characters into the cell
    } cases[] = {
        {"the first cell of a row far below", 30, 0, 2},
        {"the last line of a wrapping cell far below", 33, 0, 60},
        {"a row far above", 3, 2, 4},
        {"a row just below the shown ones", 5, 1, 1},
        {"the middle of a cell of the last row", 39, 0, 30},
        {"the table's first row", 0, 0, 0},
    };
    for (const RevealCase& c : cases) {
        const TestWordRow& row = model[c.row];
        const uint32_t cellStart = c.cell == 0 ? row.start : row.cellEnds[c.cell - 1];
        const uint32_t at = std::min(cellStart + c.into, row.cellEnds[c.cell] - 1);
        t.world.model.SetSelection(0, {{at, at}});
        t.world.selection = ViewSelectionState{};
        ASSERT_EQ(kQelOk, t.pane.manager->RevealSelection(&request)) << c.name;
        t.pane.ExpectConsistent();
        ASSERT_EQ(kQelOk, t.pane.manager->PlaceCaret(at)) << c.name;
        CanvasRect bar{};
        t.world.cursor.GetRect(&bar);
        EXPECT_GT(bar.height, 0) << c.name;
        EXPECT_GE(bar.y, 0) << c.name;
        EXPECT_LE(bar.y + bar.height, 320) << c.name << ": the caret is below the pane";
        EXPECT_TRUE(TableShowsAFreshLayout(t, source)) << c.name;
        // Shown already: a second reveal moves nothing.
        const uint32_t top = t.pane.manager->screen.topPosition;
        const int32_t offset = t.pane.manager->screen.topOffset;
        ASSERT_EQ(kQelOk, t.pane.manager->RevealSelection(&request)) << c.name;
        EXPECT_EQ(top, t.pane.manager->screen.topPosition) << c.name;
        EXPECT_EQ(offset, t.pane.manager->screen.topOffset) << c.name;
    }
}

TEST(TableEditing, ATallRowCutAtThePanesBottomFollowsItsCellInPlace) {
    std::string words;
    for (int w = 0; w < 150; ++w)
        words += (w ? " w" : "w") + std::to_string(w);
    std::vector<TableRowSpec> rows = {{{80, 80, 70}, {"x", "y", "z"}}, {{80, 80, 70}, {words, "a", "b"}}};
    for (int r = 0; r < 12; ++r)
        rows.push_back({{80, 80, 70}, {"r" + std::to_string(r), "s", "t"}});
    const std::string source = TableStory(rows);
    struct CutCase {
        const char* name;
        uint32_t removed;       // characters deleted before the tall cell's mark; 0: words typed there
        bool rowsBelowShown;    // the rows below come into the pane
    } cases[] = {
        {"words typed: the row grows below the pane", 0, false},
        {"a few characters go: its cells still reach past the pane", 30, false},
        {"most of the cell goes: its bottom and the rows below come up", 700, true},
        {"its cells end just above the pane's bottom", 620, true},
    };
    for (const CutCase& c : cases) {
        TablePane t(source);
        ASSERT_TRUE(t.loaded) << t.world.model.parseError;
        ASSERT_EQ(kQelOk, t.pane.Attach());
        DTableBlock* table = t.Table(1);
        ASSERT_NE(nullptr, table) << c.name;
        ASSERT_EQ(2u, table->children.count) << c.name << ": the tall row reaches past the pane";
        auto* tall = dynamic_cast<DRowBlock*>(table->children.items[1]);
        ASSERT_NE(nullptr, tall) << c.name;
        ASSERT_GT(tall->screen.top + tall->RowHeight(), 400) << c.name;
        const TestWordRow& model = TableRows(t.world)[1];
        const uint32_t at = model.cellEnds[0] - 1;
        DDataChangeEntry change{};
        std::vector<std::pair<uint32_t, std::u16string>> edits;
        if (c.removed == 0) {
            ASSERT_TRUE(t.world.model.InsertText(0, at, u" more words typed", &change)) << c.name;
            edits.push_back({at, u" more words typed"});
        } else {
            const uint32_t removed = std::min(c.removed, at - model.start - 1);
            ASSERT_TRUE(t.world.model.DeleteText(0, at - removed, at, &change)) << c.name;
            for (uint32_t k = 0; k < removed; ++k)
                edits.push_back({at - 1 - k, u""});
        }
        const uint64_t cellsMade = tall->cellsCreated;
        ASSERT_EQ(kQelOk, t.pane.manager->OnTextChanged(&change)) << c.name;
        t.pane.ExpectConsistent();
        const bool kept = table->children.count > 1 && tall == table->children.items[1];
        EXPECT_TRUE(kept) << c.name << ": the row is not made again";
        if (kept)
            EXPECT_LE(tall->cellsCreated, cellsMade + 1) << c.name << ": only the edited cell is made again";
        EXPECT_EQ(c.rowsBelowShown, table->children.count > 2) << c.name;
        EXPECT_TRUE(TableShowsAFreshLayout(t, source, &edits)) << c.name;
    }
}

// An edit across cells whose marks stay, as the model reports deleting or replacing a selection of
// several cells: each cell's text changes, one notice spans them. The row is not made again; the cells
// it touched are, and every screen equals a fresh layout.
TEST(TableEditing, AnEditAcrossCellsKeepsTheRowAndMakesItsCellsAgain) {
    const std::string source = TableStory({{{80, 80, 70}, {"ab", "cd", "ef"}},
                                           {{80, 80, 70}, {"gh ij", "kl mn", "op"}},
                                           {{80, 80, 70}, {"qr", "st", "uv"}}});
    struct Piece {
        uint32_t cell;
        std::u16string text; // added at the cell's end; empty: `removed` characters before its mark go
        uint32_t removed = 0;
    };
    struct AcrossCase {
        const char* name;
        uint32_t row;
        std::vector<Piece> pieces; // in cell order
        uint64_t cellsMade;
    } cases[] = {
        {"a character off two cells, the row's height kept", 1, {{0, u"", 1}, {1, u"", 1}}, 2},
        // The two cells that wrap are made once for their heights and again over the taller band.
        {"words into three cells: the row grows", 1,
         {{0, u" words that wrap the cell"}, {1, u" x"}, {2, u" more words to wrap"}}, 5},
        {"the words go again from the first two: the row keeps the third's height", 1,
         {{0, u"", 24}, {1, u"", 2}}, 2},
        {"and from the third: the row shrinks", 1, {{2, u"", 18}}, 1},
        {"the last row across its cells", 2, {{1, u" a b c d e f g h i j k"}, {2, u" y"}}, 3},
    };
    TablePane t(source);
    ASSERT_TRUE(t.loaded) << t.world.model.parseError;
    ASSERT_EQ(kQelOk, t.pane.Attach());
    std::vector<std::pair<uint32_t, std::u16string>> edits;
    for (const AcrossCase& c : cases) {
        DTableBlock* table = t.Table(1);
        ASSERT_NE(nullptr, table) << c.name;
        auto* row = dynamic_cast<DRowBlock*>(table->children.items[c.row]);
        ASSERT_NE(nullptr, row) << c.name;
        const uint64_t cellsMade = row->cellsCreated, rowsMade = table->childrenCreated;
        // From the last cell back, so that earlier positions hold; one notice over all of them.
        int32_t first = -1, last = -1, delta = 0;
        DDataChangeEntry change{};
        for (size_t i = c.pieces.size(); i-- > 0;) {
            const Piece& piece = c.pieces[i];
            const uint32_t at = TableRows(t.world)[c.row].cellEnds[piece.cell] - 1;
            DDataChangeEntry one{};
            if (piece.text.empty()) {
                ASSERT_TRUE(t.world.model.DeleteText(0, at - piece.removed, at, &one)) << c.name;
                for (uint32_t k = 0; k < piece.removed; ++k)
                    edits.push_back({at - 1 - k, u""});
            } else {
                ASSERT_TRUE(t.world.model.InsertText(0, at, piece.text, &one)) << c.name;
                edits.push_back({at, piece.text});
            }
            if (last < 0) {
                change = one;
                last = one.oldEnd;
            }
            first = one.oldStart;
            delta += one.lengthChange;
        }
        change.oldStart = change.newStart = first;
        change.oldEnd = last;
        change.newEnd = last + delta;
        change.lengthChange = delta;
        ASSERT_EQ(kQelOk, t.pane.manager->OnTextChanged(&change)) << c.name;
        t.pane.ExpectConsistent();
        const bool kept = table == t.Table(1) && row == table->children.items[c.row];
        EXPECT_TRUE(kept) << c.name << ": the row is not made again";
        if (kept) {
            EXPECT_EQ(rowsMade, table->childrenCreated) << c.name;
            EXPECT_EQ(cellsMade + c.cellsMade, row->cellsCreated) << c.name;
        }
        EXPECT_TRUE(TableShowsAFreshLayout(t, source, &edits)) << c.name;
    }
}

// A cell giving back space: text deleted so that the cell, and often its row, becomes lower, with the row
// shown whole, cut at the pane's top, cut at its bottom, or holding a nested table. The row block stays
// (the table makes no row), and every screen equals a fresh layout.
TEST(TableEditing, ACellGivingBackSpaceKeepsItsRow) {
    std::string words;
    for (int w = 0; w < 30; ++w)
        words += (w ? " w" : "w") + std::to_string(w);
    std::vector<TableRowSpec> rows = {{{80, 80, 70}, {"x", "y", "z"}},
                                      {{80, 80, 70}, {words, "a b c d e f g h i j k l m", "b"}},
                                      {{80, 80, 70}, {"q r s t u v w x y z a b c d e f g|p", "s", "t"}}};
    for (int r = 0; r < 12; ++r)
        rows.push_back({{80, 80, 70}, {"r" + std::to_string(r), "s", "t"}});
    const std::string source = TableStory(rows);
    struct ShrinkCase {
        const char* name;
        int32_t scroll; // pixels scrolled first; negative: the row's last -scroll pixels left at the top
        uint32_t row, cell;
        uint32_t removed; // characters deleted before the cell's mark (or its first paragraph's)
        bool firstParagraph = false;
    } cases[] = {
        {"the tallest cell loses a line: the row shrinks", 0, 1, 0, 40},
        {"a shorter cell loses a line: the row keeps its height", 0, 1, 1, 8},
        {"the tallest cell loses most of its text", 0, 1, 0, 200},
        {"the first of two paragraphs loses a line", 0, 2, 0, 14, true},
        {"the row cut at the pane's top loses a few lines", 40, 1, 0, 60},
        {"the row cut at the pane's top keeps its top in view", 20, 1, 0, 200},
        {"a shorter cell of a row cut at the top", 30, 1, 1, 8},
        {"a row cut at the top whose cells now end above the pane", -8, 1, 0, 200},
        {"a row showing only its bottom padding", -2, 1, 0, 60},
        {"a row with a line left at the top loses a line", -14, 1, 0, 10},
    };
    for (const ShrinkCase& c : cases) {
        TablePane t(source);
        ASSERT_TRUE(t.loaded) << t.world.model.parseError;
        ASSERT_EQ(kQelOk, t.pane.Attach());
        const TestWordRow& model = TableRows(t.world)[c.row];
        int32_t scroll = c.scroll;
        if (scroll < 0) {
            DTableBlock* table = t.Table(1);
            ASSERT_NE(nullptr, table) << c.name;
            auto* tall = dynamic_cast<DRowBlock*>(table->children.items[c.row]);
            ASSERT_NE(nullptr, tall) << c.name;
            scroll = tall->screen.top + tall->RowHeight() + c.scroll;
        }
        if (scroll)
            ASSERT_EQ(kQelOk, t.pane.manager->ScrollBy(1, &scroll)) << c.name;
        DTableBlock* table = t.Table(0) ? t.Table(0) : t.Table(1);
        ASSERT_NE(nullptr, table) << c.name;
        DRowBlock* row = nullptr;
        for (uint32_t i = 0; i < table->children.count; ++i)
            if (table->children.items[i]->start == model.start)
                row = dynamic_cast<DRowBlock*>(table->children.items[i]);
        ASSERT_NE(nullptr, row) << c.name << ": the row is shown";
        // The rows down to the edited one stay the blocks they are (rows below may come into view).
        std::vector<DViewBlock*> kept;
        for (uint32_t i = 0; i < table->children.count && table->children.items[i] != row; ++i)
            kept.push_back(table->children.items[i]);
        kept.push_back(row);
        const uint32_t cellStart = c.cell == 0 ? model.start : model.cellEnds[c.cell - 1];
        uint32_t at = model.cellEnds[c.cell] - 1;
        if (c.firstParagraph)
            at = uint32_t(t.world.model.Story(0).text.find(u'\r', cellStart));
        const uint32_t removed = std::min(c.removed, at - cellStart - 1);
        DDataChangeEntry change{};
        ASSERT_TRUE(t.world.model.DeleteText(0, at - removed, at, &change)) << c.name;
        std::vector<std::pair<uint32_t, std::u16string>> edits;
        for (uint32_t k = 0; k < removed; ++k)
            edits.push_back({at - 1 - k, u""});
        ASSERT_EQ(kQelOk, t.pane.manager->OnTextChanged(&change)) << c.name;
        t.pane.ExpectConsistent();
        DTableBlock* after = t.Table(0) ? t.Table(0) : t.Table(1);
        EXPECT_EQ(table, after) << c.name << ": the table was made again";
        if (table == after) {
            ASSERT_LE(kept.size(), table->children.count) << c.name;
            for (size_t i = 0; i < kept.size(); ++i)
                EXPECT_EQ(kept[i], table->children.items[i]) << c.name << ": row " << i << " was made again";
        }
        EXPECT_TRUE(TableShowsAFreshLayout(t, source, &edits)) << c.name;
    }
}

// A selection across the cells of a row cut at one of the pane's edges is brought into view by the row:
// its top when the selection's first end leads, its bottom (with the rule below it) when the second does,
// or the whole row when the pane has room for it. A second reveal moves nothing; the rows stand as in a
// fresh layout.
TEST(TableReveal, ASelectionAcrossCellsShowsItsRow) {
    std::vector<TableRowSpec> rows;
    for (int r = 0; r < 30; ++r)
        rows.push_back({{90, 80, 70},
                        {"r" + std::to_string(r) + " one two three four five six seven eight nine ten",
                         "short", "x y z w v u t s"}});
    const std::string source = TableStory(rows);
    struct AcrossCase {
        const char* name;
        int32_t scroll;    // pixels scrolled first
        bool cutAtBottom;  // the row cut at the pane's bottom, else the one cut at its top
        uint32_t whichEnd; // 0 the first end leads, 1 the second
        bool topShown, bottomShown;
    } cases[] = {
        {"cut at the bottom, the second end leading", 0, true, 1, false, true},
        {"cut at the bottom, the first end leading", 0, true, 0, true, true},
        {"cut at the top, the first end leading", 30, false, 0, true, true},
        {"cut at the top, the second end leading", 50, false, 1, true, true},
    };
    for (const AcrossCase& c : cases) {
        TablePane t(source);
        ASSERT_TRUE(t.loaded) << t.world.model.parseError;
        ASSERT_EQ(kQelOk, t.pane.Attach());
        int32_t scroll = c.scroll;
        if (scroll)
            ASSERT_EQ(kQelOk, t.pane.manager->ScrollBy(1, &scroll)) << c.name;
        DTableBlock* table = t.Table(0) ? t.Table(0) : t.Table(1);
        ASSERT_NE(nullptr, table) << c.name;
        const DRowBlock* row = nullptr;
        for (uint32_t i = 0; i < table->children.count; ++i) {
            auto* r = dynamic_cast<const DRowBlock*>(table->children.items[i]);
            if (!r)
                continue;
            if (c.cutAtBottom ? r->screen.contentY + r->screen.height < r->RowHeight()
                              : r->screen.contentY > 0 && !row)
                row = r;
        }
        ASSERT_NE(nullptr, row) << c.name << ": a row is cut";
        const uint32_t rowStart = row->start;
        const TestWordRow* model = nullptr;
        for (const TestWordRow& r : TableRows(t.world))
            if (r.start == rowStart)
                model = &r;
        ASSERT_NE(nullptr, model) << c.name;
        t.world.model.SetSelection(0, {{model->start + 1, model->cellEnds[1] + 2}});
        t.world.selection = ViewSelectionState{};
        t.world.selection.first = model->start + 1;
        const RevealRequest request{c.whichEnd, 0, 0};
        ASSERT_EQ(kQelOk, t.pane.manager->RevealSelection(&request)) << c.name;
        t.pane.ExpectConsistent();
        table = t.Table(0) ? t.Table(0) : t.Table(1);
        ASSERT_NE(nullptr, table) << c.name;
        row = nullptr;
        for (uint32_t i = 0; i < table->children.count; ++i)
            if (table->children.items[i]->start == rowStart)
                row = dynamic_cast<const DRowBlock*>(table->children.items[i]);
        ASSERT_NE(nullptr, row) << c.name << ": the row is in view";
        if (c.topShown)
            EXPECT_EQ(0, row->screen.contentY) << c.name << ": the row's top";
        if (c.bottomShown) {
            EXPECT_EQ(row->RowHeight(), row->screen.contentY + row->screen.height)
                << c.name << ": its bottom";
            EXPECT_LE(row->screen.top + row->screen.height,
                      t.pane.manager->screen.top + t.pane.manager->screen.height)
                << c.name;
        }
        // A second reveal moves nothing, and the screen is a fresh pane's over the same selection.
        const uint32_t top = t.pane.manager->screen.topPosition;
        const int32_t offset = t.pane.manager->screen.topOffset;
        ASSERT_EQ(kQelOk, t.pane.manager->RevealSelection(&request)) << c.name;
        EXPECT_EQ(top, t.pane.manager->screen.topPosition) << c.name << ": a second reveal moved the view";
        EXPECT_EQ(offset, t.pane.manager->screen.topOffset) << c.name;
        // The rows stand where a fresh pane shown from the same place puts them (the pixels differ only by
        // where the selection was drawn).
        TablePane again(source);
        ASSERT_TRUE(again.loaded);
        ASSERT_EQ(kQelOk, again.pane.Attach(top, offset, t.pane.manager->screen.contentX));
        const DTableBlock* freshTable = again.Table(0) ? again.Table(0) : again.Table(1);
        ASSERT_NE(nullptr, freshTable) << c.name;
        ASSERT_EQ(freshTable->children.count, table->children.count) << c.name;
        for (uint32_t i = 0; i < table->children.count; ++i) {
            const DViewBlock* a = table->children.items[i];
            const DViewBlock* b = freshTable->children.items[i];
            EXPECT_EQ(b->start, a->start) << c.name << " row " << i;
            EXPECT_EQ(b->screen.top, a->screen.top) << c.name << " row " << i;
            EXPECT_EQ(b->screen.height, a->screen.height) << c.name << " row " << i;
            EXPECT_EQ(b->screen.contentY, a->screen.contentY) << c.name << " row " << i;
        }
    }
}

// Drawing the pane again over what its layout drew changes nothing, with rows cut at either edge.
TEST(TableLayout, DrawingThePaneAgainChangesNothing) {
    std::vector<TableRowSpec> rows;
    for (int r = 0; r < 30; ++r)
        rows.push_back({{90, 80, 70},
                        {"r" + std::to_string(r) + " one two three four five six seven eight nine ten",
                         "short", "x y z w v u t s"}});
    const std::string source = TableStory(rows);
    for (int32_t scroll : {0, 30, 57}) {
        TablePane t(source);
        ASSERT_TRUE(t.loaded) << t.world.model.parseError;
        ASSERT_EQ(kQelOk, t.pane.Attach());
        int32_t delta = scroll;
        if (delta)
            ASSERT_EQ(kQelOk, t.pane.manager->ScrollBy(1, &delta));
        const std::vector<uint32_t> laidOut = t.pane.ScreenPixels();
        const CanvasRect all{0, 0, 240, 320};
        ASSERT_EQ(kQelOk, t.pane.manager->Draw(&all));
        const std::vector<uint32_t> drawn = t.pane.ScreenPixels();
        EXPECT_EQ(0u, ManagerDifferences(laidOut, drawn))
            << "scrolled " << scroll << " " << TableFirstDifference(laidOut, drawn);
    }
}

// Scrolling up, each row that comes into view from above the pane is measured from its bottom once: the
// cells it measured stay staged and are the ones shown, so no cell block is made twice. Every screen
// equals a fresh layout.
TEST(TableScrolling, RowsEnteringFromAboveShowTheCellsTheyMeasured) {
    std::vector<TableRowSpec> rows = TableGrid(24, {80, 80, 70}, 5);
    for (TableRowSpec& row : rows)
        row.texts[0] += " and more words so that the first cell wraps over several lines";
    const std::string source = TableStory(rows);
    TablePane t(source);
    ASSERT_TRUE(t.loaded) << t.world.model.parseError;
    ASSERT_EQ(kQelOk, t.pane.Attach());
    // Down to the story's end first.
    for (int32_t down = 300; down != 0;) {
        down = 300;
        ASSERT_EQ(kQelOk, t.pane.manager->ScrollBy(1, &down));
    }
    uint32_t entered = 0;
    for (int step = 0; step < 200; ++step) {
        DTableBlock* table = t.Table(0) ? t.Table(0) : t.Table(1);
        // The rows shown before the step, by their starts (a new row may take a freed one's address).
        std::vector<uint32_t> before;
        for (uint32_t i = 0; table && i < table->children.count; ++i)
            before.push_back(table->children.items[i]->start);
        int32_t delta = -(23 + step % 3 * 11);
        ASSERT_EQ(kQelOk, t.pane.manager->ScrollBy(1, &delta)) << step;
        if (delta == 0)
            break;
        t.pane.ExpectConsistent();
        table = t.Table(0) ? t.Table(0) : t.Table(1);
        ASSERT_NE(nullptr, table) << step;
        for (uint32_t i = 0; i < table->children.count; ++i) {
            auto* row = dynamic_cast<const DRowBlock*>(table->children.items[i]);
            if (!row || std::find(before.begin(), before.end(), row->start) != before.end())
                continue;
            ++entered;
            EXPECT_LE(row->cellsCreated, uint64_t(row->cellCount)) << "step " << step << " row " << i;
            // Its cells are shown once the view reaches above its bottom padding.
            const uint32_t shownCells = row->screen.height > row->rowPadding ? uint32_t(row->cellCount) : 0u;
            EXPECT_EQ(shownCells, row->children.count) << "step " << step << " row " << i;
            EXPECT_EQ(0u, row->staged.count) << "step " << step << " row " << i;
        }
        ASSERT_TRUE(TableShowsAFreshLayout(t, source)) << "step " << step;
    }
    EXPECT_GT(entered, 5u);
}

// A caret in a row of which the pane shows only a few pixels (its bottom padding, or its cells' last
// line) is brought into view: the caret's bar lies inside the pane and the screen equals a fresh layout.
TEST(TableReveal, ACaretInARowCutToItsBottomIsShown) {
    std::vector<TableRowSpec> rows;
    for (int r = 0; r < 12; ++r)
        rows.push_back({{90, 80, 70},
                        {"r" + std::to_string(r) + " one two three four five six seven eight nine ten",
                         "short", "x y z w v u t s"}});
    const std::string source = TableStory(rows);
    struct CutCase {
        const char* name;
        int32_t shown; // pixels of row 4 left at the pane's top
        uint32_t cell, into;
    } cases[] = {
        {"only the bottom padding, a caret in the short cell", 2, 1, 1},
        {"only the bottom padding, a caret in the tall cell's first line", 2, 0, 1},
        {"the last line, a caret in the tall cell's first line", 12, 0, 2},
        {"the last line, a caret in the third cell", 12, 2, 3},
    };
    for (const CutCase& c : cases) {
        TablePane t(source);
        ASSERT_TRUE(t.loaded) << t.world.model.parseError;
        ASSERT_EQ(kQelOk, t.pane.Attach());
        DTableBlock* table = t.Table(1);
        ASSERT_NE(nullptr, table) << c.name;
        auto* row = dynamic_cast<DRowBlock*>(table->children.items[4]);
        ASSERT_NE(nullptr, row) << c.name;
        int32_t scroll = row->screen.top + row->RowHeight() - c.shown;
        ASSERT_EQ(kQelOk, t.pane.manager->ScrollBy(1, &scroll)) << c.name;
        const TestWordRow& model = TableRows(t.world)[4];
        const uint32_t cellStart = c.cell == 0 ? model.start : model.cellEnds[c.cell - 1];
        const uint32_t at = cellStart + c.into;
        t.world.model.SetSelection(0, {{at, at}});
        t.world.selection = ViewSelectionState{};
        const RevealRequest request{0, 0, 0};
        ASSERT_EQ(kQelOk, t.pane.manager->RevealSelection(&request)) << c.name;
        t.pane.ExpectConsistent();
        ASSERT_EQ(kQelOk, t.pane.manager->PlaceCaret(at)) << c.name;
        CanvasRect bar{};
        t.world.cursor.GetRect(&bar);
        EXPECT_GT(bar.height, 0) << c.name;
        EXPECT_GE(bar.y, 0) << c.name << ": the caret is above the pane";
        EXPECT_LE(bar.y + bar.height, 320) << c.name;
        EXPECT_TRUE(TableShowsAFreshLayout(t, source)) << c.name;
    }
}

}  // namespace scribon
