// Editing tables of a .doc through the model's commands: Tab and Shift+Tab between cells (past cells a
// vertical merge covers, a new row from the last cell), rows copied above and below, rows and whole
// tables deleted with the merges of the rows beside them repaired, a deletion across cells emptying them
// with every mark kept. Every command is one undo step back to the bytes' meaning before it, and edited
// tables saved read back the same.
#include "word/doc/model/tests/DocModelWorld.h"

#include "word/model/model/DWordState.h"

#include <cstdio>
#include <cstdlib>

namespace scribon {

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace dword_model_table_editing_test {

namespace {

// simple-table.doc: a paragraph, then rows [154, 182) and [182, 210) of three cells each (row ends at
// 181 and 209), then a paragraph.
constexpr uint32_t kFirstRow = 154, kSecondRow = 182, kTableEnd = 210;

std::unique_ptr<DWordModel> Load(DocModelWorld& world, const char* file) {
    std::unique_ptr<DWordModel> model;
    const std::string path = CorpusPath(std::string("ole2/doc/") + file);
    if (path.empty() || !world.Place(path, "t.doc") || world.Load(model, "t.doc") != kQelOk)
        return nullptr;
    return model;
}

QelError Select(DWordModel& model, std::vector<CpRange> ranges) {
    QelError e = model.SetActiveStory(kStoryMain);
    return e ? e : model.StoreSelection(uint32_t(ranges.size()), ranges.data(), 1);
}

QelError Key(DWordModel& model, char16_t c, uint32_t flags) {
    VString v;
    QelError e = v.SetWide(reinterpret_cast<const WCHAR*>(&c), 1, kVStringUtf16LE);
    return e ? e : model.InsertText(&v, flags);
}

std::u16string Text(DWordModel& model) {
    std::u16string text;
    EXPECT_EQ(DocModelStoryText(model, kStoryMain, &text), 0u);
    return text;
}

std::vector<CpRange> Selected(DWordModel& model) {
    uint32_t count = 0;
    const CpRange* ranges = nullptr;
    EXPECT_EQ(model.GetSelection(kStoryMain, &count, &ranges), 0u);
    return std::vector<CpRange>(ranges, ranges + count);
}

std::string Ranges(const std::vector<CpRange>& ranges) {
    std::string out;
    for (const CpRange& r : ranges)
        out += "[" + std::to_string(r.start) + "," + std::to_string(r.end) + ")";
    return out;
}

// Every row of the main text at depth 1: its bounds, and each cell's left boundary and merge flags.
std::string Rows(DWordModel& model) {
    const std::u16string text = Text(model);
    std::string out;
    for (uint32_t at = 0; at + 1 < text.size();) {
        ParagraphProperties pap;
        uint32_t a = 0, b = 0;
        EXPECT_EQ(model.GetParagraphProperties(kStoryMain, at, &a, &b, &pap), 0u);
        if (!pap.inTable || b <= at) {
            at = b > at ? b : at + 1;
            continue;
        }
        TableRowProperties row{};
        uint32_t s = 0, e = 0;
        EXPECT_EQ(model.GetTableRowPropsAt(at, 1, &s, &e, &row), 0u);
        out += "[" + std::to_string(s) + "," + std::to_string(e) + ")";
        for (int i = 0; i < row.itcMac && i < 64; ++i)
            out += " " + std::to_string(row.cellBoundaries[i]) + "/" +
                   std::to_string(row.cells[i].words[0] & 0x60);
        out += "; ";
        at = e > at ? e : at + 1;
    }
    return out;
}

// Each paragraph's table membership in order: '-' outside, 'c' a cell's, 'r' a row end.
std::string Shape(DWordModel& model) {
    std::string out;
    for (const Paragraph& p : Paragraphs(model))
        out += !p.pap.inTable ? '-' : p.pap.tableRowEnd ? 'r' : 'c';
    return out;
}

// The cell flags of a row set through the model, as one step.
void SetCellFlags(DWordModel& model, uint32_t position, std::vector<uint16_t> flags) {
    TableRowProperties row{};
    uint32_t s = 0, e = 0;
    ASSERT_EQ(model.GetTableRowPropsAt(position, 1, &s, &e, &row), 0u);
    for (size_t i = 0; i < flags.size() && int(i) < row.itcMac; ++i)
        row.cells[i].words[0] = uint16_t((row.cells[i].words[0] & ~0x60) | flags[i]);
    ASSERT_EQ(model.SetActiveStory(kStoryMain), 0u);
    ASSERT_EQ(model.BeginChange(1, 1), 0u);
    ASSERT_EQ(model.SetTableRowPropsAt(&row, position, 1), 0u);
    ASSERT_EQ(model.EndChange(), 0u);
}

TEST(DWordModelTableEditingTest, TabMovesBetweenCells) {
    struct Case {
        const char* what;
        const char* file;
        uint32_t caret;
        uint32_t flags; // 0x20 Tab, 0x40 Shift+Tab
        const char* selected;
    } cases[] = {
        {"Tab to the next cell", "simple-table.doc", 156, 0x20, "[163,171)"},
        {"Tab from a row's last cell to the next row", "simple-table.doc", 175, 0x20, "[182,190)"},
        {"Shift+Tab to the cell before", "simple-table.doc", 165, 0x40, "[154,162)"},
        {"Shift+Tab from a row's first cell to the row above", "simple-table.doc", 185, 0x40, "[172,180)"},
        {"Shift+Tab in the table's first cell stays", "simple-table.doc", 157, 0x40, "[157,157)"},
        // table-merges.doc with its third row's first cell continuing the merge above.
        {"Tab past a covered cell", "table-merges.doc", 11, 0x20, "[15,16)"},
        {"Shift+Tab past a covered cell", "table-merges.doc", 15, 0x40, "[11,12)"},
        {"Tab onto a cell starting a merge", "table-merges.doc", 3, 0x20, "[5,6)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DocModelWorld world;
        std::unique_ptr<DWordModel> model = Load(world, c.file);
        if (!model)
            GTEST_SKIP() << "no corpus";
        if (std::string(c.file) == "table-merges.doc")
            SetCellFlags(*model, 14, {0x20});
        const std::u16string before = Text(*model);
        const uint32_t steps = model->state->undoPosition;
        ASSERT_EQ(Select(*model, {{c.caret, c.caret}}), 0u);
        ASSERT_EQ(Key(*model, u'\t', c.flags), 0u);
        EXPECT_EQ(Ranges(Selected(*model)), c.selected);
        EXPECT_EQ(Text(*model), before);
        ASSERT_EQ(model->EndPendingChange(), 0u);
        EXPECT_EQ(model->state->undoPosition, steps);
    }
}

// Tab in the last cell appends a row like the last one and selects its first cell; when the window is
// not set up yet, or the model adds no row, Tab stays where it is.
TEST(DWordModelTableEditingTest, TabInTheLastCellAddsARow) {
    DocModelWorld world;
    std::unique_ptr<DWordModel> model = Load(world, "simple-table.doc");
    if (!model)
        GTEST_SKIP() << "no corpus";
    const std::u16string before = Text(*model);
    ASSERT_EQ(Select(*model, {{203, 203}}), 0u);
    ASSERT_EQ(Key(*model, u'\t', 0x20), 0u);
    EXPECT_EQ(Text(*model), before.substr(0, kTableEnd) + u"\x07\x07\x07\x07" + before.substr(kTableEnd));
    EXPECT_EQ(Ranges(Selected(*model)), "[210,210)");
    EXPECT_EQ(Rows(*model), "[154,182) -108/0 2844/0 5796/0; [182,210) -108/0 2844/0 5796/0; "
                            "[210,214) -108/0 2844/0 5796/0; ");
    const std::string grown = Describe(Paragraphs(*model));
    ASSERT_EQ(model->EndPendingChange(), 0u);
    ASSERT_EQ(model->state->undoPosition, 1u);
    ASSERT_EQ(model->Save(), 0u);
    ASSERT_EQ(model->CloseDocument(), 0u);
    model.reset();
    ASSERT_EQ(world.Load(model, "t.doc"), 0u);
    EXPECT_EQ(Describe(Paragraphs(*model)), grown);
    EXPECT_EQ(Text(*model).size(), before.size() + 4);

    // Not yet set up: nothing.
    world.extender.callbacks.state = 1;
    const std::u16string saved = Text(*model);
    ASSERT_EQ(Select(*model, {{212, 212}}), 0u);
    ASSERT_EQ(Key(*model, u'\t', 0x20), 0u);
    EXPECT_EQ(Text(*model), saved);
    EXPECT_EQ(Ranges(Selected(*model)), "[212,212)");
    world.extender.callbacks.state = kPlatformReadyState;
}

// A model whose row insertion adds nothing: Tab in the last cell returns instead of asking again for ever.
class NoNewRowsModel : public DWordModel {
public:
    QelError InsertTableRow(uint32_t) override {
        ++asked;
        return kQelOk;
    }
    int asked = 0;
};

TEST(DWordModelTableEditingTest, TabStopsWhenNoRowIsAdded) {
    DocModelWorld world;
    const std::string path = CorpusPath("ole2/doc/simple-table.doc");
    if (path.empty())
        GTEST_SKIP() << "no corpus";
    ASSERT_TRUE(world.Place(path, "t.doc"));
    NoNewRowsModel model;
    VFile file;
    ASSERT_EQ(file.SetPath(DocModelWorld::DevicePath("t.doc").c_str()), 0u);
    uint32_t flags = 0;
    ASSERT_EQ(model.LoadDocument(&file, &world.extender, 0, 0, nullptr, &flags, 0), 0u);
    const std::u16string before = Text(model);
    ASSERT_EQ(Select(model, {{203, 203}}), 0u);
    ASSERT_EQ(Key(model, u'\t', 0x20), 0u);
    EXPECT_EQ(model.asked, 1);
    EXPECT_EQ(Text(model), before);
    ASSERT_EQ(model.CloseDocument(), 0u);
}

TEST(DWordModelTableEditingTest, RowsAreCopiedAboveAndBelow) {
    struct Case {
        const char* what;
        std::vector<CpRange> selection;
        uint32_t placement;
        uint32_t at;   // where the copies go
        uint32_t rows; // how many
        const char* selected;
    } cases[] = {
        {"above the first row", {{156, 156}}, 0, kFirstRow, 1, "[154,158)"},
        {"below the second row", {{190, 193}}, 1, kTableEnd, 1, "[210,214)"},
        {"below both rows", {{160, 160}, {185, 186}}, 1, 0, 2, "[182,186)[214,218)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DocModelWorld world;
        std::unique_ptr<DWordModel> model = Load(world, "simple-table.doc");
        if (!model)
            GTEST_SKIP() << "no corpus";
        const std::u16string before = Text(*model);
        const std::string paragraphs = Describe(Paragraphs(*model));
        ASSERT_EQ(Select(*model, c.selection), 0u);
        uint8_t enabled = 0;
        ASSERT_EQ(model->IsCommandEnabled(3, &enabled), 0u);
        EXPECT_EQ(enabled, 1u);
        ASSERT_EQ(model->InsertTableRow(c.placement), 0u);
        std::u16string expected = before;
        if (c.rows == 2) {
            expected.insert(kTableEnd, u"\x07\x07\x07\x07");
            expected.insert(kSecondRow, u"\x07\x07\x07\x07");
        } else {
            expected.insert(c.at, u"\x07\x07\x07\x07");
        }
        EXPECT_EQ(Text(*model), expected);
        EXPECT_EQ(Ranges(Selected(*model)), c.selected);
        std::string rows;
        for (uint32_t r = 0, at = kFirstRow; r < 2 + c.rows; ++r) {
            rows += "[" + std::to_string(at) + ",";
            at += (expected[at] == u'\x07' && expected[at + 1] == u'\x07') ? 4 : 28;
            rows += std::to_string(at) + ") -108/0 2844/0 5796/0; ";
        }
        EXPECT_EQ(Rows(*model), rows);
        EXPECT_EQ(model->state->undoPosition, 1u);
        ASSERT_EQ(model->Undo(), 0u);
        EXPECT_EQ(Text(*model), before);
        EXPECT_EQ(Describe(Paragraphs(*model)), paragraphs);
    }
}

TEST(DWordModelTableEditingTest, RowsAndTablesAreDeleted) {
    struct Case {
        const char* what;
        const char* file;
        uint32_t start, end; // selection
        bool table;          // DeleteTable, else DeleteTableRow
        uint32_t from, to;   // the text that goes
    } cases[] = {
        {"the first row", "simple-table.doc", 158, 158, false, kFirstRow, kSecondRow},
        {"both rows from a selection", "simple-table.doc", 170, 195, false, kFirstRow, kTableEnd},
        {"the whole table", "simple-table.doc", 190, 190, true, kFirstRow, kTableEnd},
        {"a nested table", "innertable.doc", 12, 12, true, 11, 21},
        {"outside a table nothing", "simple-table.doc", 20, 20, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DocModelWorld world;
        std::unique_ptr<DWordModel> model = Load(world, c.file);
        if (!model)
            GTEST_SKIP() << "no corpus";
        const std::u16string before = Text(*model);
        const std::string paragraphs = Describe(Paragraphs(*model));
        ASSERT_EQ(Select(*model, {{c.start, c.end}}), 0u);
        ASSERT_EQ(c.table ? model->DeleteTable() : model->DeleteTableRow(), 0u);
        EXPECT_EQ(Text(*model), before.substr(0, c.from) + before.substr(c.to));
        if (c.from == c.to) {
            EXPECT_EQ(model->state->undoPosition, 0u);
            continue;
        }
        EXPECT_EQ(Ranges(Selected(*model)),
                  "[" + std::to_string(c.from) + "," + std::to_string(c.from) + ")");
        ASSERT_EQ(model->state->undoPosition, 1u);
        ASSERT_EQ(model->Undo(), 0u);
        EXPECT_EQ(Text(*model), before);
        EXPECT_EQ(Describe(Paragraphs(*model)), paragraphs);
    }
}

// A row deleted under a vertical merge: the row below that continued it starts the merge when the row
// after it continues too, else it is no longer merged; the row above stops starting a merge.
TEST(DWordModelTableEditingTest, DeletedRowsLeaveNoBrokenMerge) {
    struct Case {
        const char* what;
        uint16_t lastRowFlags; // the fourth row's one cell
        const char* rows;
    } cases[] = {
        {"the merge ends", 0, "[0,5) 0/0 6872/0; [5,15) 0/0 1062/0 5738/0 8148/0; [15,18) 0/0; "},
        {"the merge goes on", 0x20, "[0,5) 0/0 6872/0; [5,15) 0/96 1062/0 5738/0 8148/0; [15,18) 0/32; "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DocModelWorld world;
        std::unique_ptr<DWordModel> model = Load(world, "table-merges.doc");
        if (!model)
            GTEST_SKIP() << "no corpus";
        SetCellFlags(*model, 14, {0x20});
        SetCellFlags(*model, 24, {c.lastRowFlags});
        SetCellFlags(*model, 0, {0x40});
        const std::string rows = Rows(*model);
        ASSERT_EQ(Select(*model, {{7, 7}}), 0u);
        ASSERT_EQ(model->DeleteTableRow(), 0u);
        EXPECT_EQ(Rows(*model), c.rows);
        ASSERT_EQ(model->Undo(), 0u);
        EXPECT_EQ(Rows(*model), rows);
    }
}

// A selection across cells deleted: every cell it touches loses its part of the selection, no cell or
// row mark goes.
TEST(DWordModelTableEditingTest, DeletingAcrossCellsEmptiesThem) {
    struct Case {
        const char* what;
        uint32_t start, end;
    } cases[] = {
        {"from inside the first cell to inside the fifth", 158, 195},
        {"two whole cells of a row", 163, 181},
        {"the first row with its end", 154, 182},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DocModelWorld world;
        std::unique_ptr<DWordModel> model = Load(world, "simple-table.doc");
        if (!model)
            GTEST_SKIP() << "no corpus";
        const std::u16string before = Text(*model);
        const std::string paragraphs = Describe(Paragraphs(*model));
        const std::string shape = Shape(*model);
        ASSERT_EQ(Select(*model, {{c.start, c.end}}), 0u);
        ASSERT_EQ(model->InsertText(nullptr, 0), 0u);
        std::u16string expected;
        for (uint32_t i = 0; i < before.size(); ++i)
            if (i < c.start || i >= c.end || before[i] == u'\x07')
                expected += before[i];
        EXPECT_EQ(Text(*model), expected);
        EXPECT_EQ(Shape(*model), shape);
        ASSERT_EQ(model->Undo(), 0u);
        EXPECT_EQ(Text(*model), before);
        EXPECT_EQ(Describe(Paragraphs(*model)), paragraphs);
    }
}

TEST(DWordModelTableEditingTest, TableCommandsNeedASelectionInOneTable) {
    struct Case {
        uint32_t start, end;
        uint8_t enabled;
    } cases[] = {{156, 156, 1}, {156, 200, 1}, {20, 20, 0}, {100, 160, 0}, {200, 215, 0}};
    DocModelWorld world;
    std::unique_ptr<DWordModel> model = Load(world, "simple-table.doc");
    if (!model)
        GTEST_SKIP() << "no corpus";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "-" + std::to_string(c.end));
        ASSERT_EQ(Select(*model, {{c.start, c.end}}), 0u);
        uint8_t enabled = 9;
        ASSERT_EQ(model->IsCommandEnabled(3, &enabled), 0u);
        EXPECT_EQ(enabled, c.enabled);
    }
}

} // namespace

// Text typed into cells and a plain paragraph, and a row copied, are saved so that a reader that looks a
// paragraph's properties up at each character (not at its mark) finds every character inside its own
// paragraph: an olefile reader gives each character of the saved copy the table membership the model
// gives its paragraph. The save leaves the open document as it was: its paragraphs and every undo step.
TEST(DWordModelTableEditingTest, TypedTextIsSavedInsideItsParagraphs) {
    if (std::system("/usr/bin/python3 -c 'import olefile' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no olefile";
    DocModelWorld world;
    std::unique_ptr<DWordModel> model = Load(world, "simple-table.doc");
    if (!model)
        GTEST_SKIP() << "no corpus";
    const std::u16string before = Text(*model);
    auto type = [&](uint32_t at, const std::u16string& text) {
        ASSERT_EQ(Select(*model, {{at, at}}), 0u);
        for (char16_t c : text)
            ASSERT_EQ(Key(*model, c, 0), 0u);
    };
    type(kFirstRow, u"A1");
    ASSERT_EQ(Select(*model, {{kFirstRow, kFirstRow}}), 0u);
    ASSERT_EQ(model->InsertTableRow(1), 0u);
    type(kSecondRow + 2, u"B1");
    type(0, u"Z");
    type(kTableEnd + 9, u"Cell");
    const std::string paragraphs = Describe(Paragraphs(*model));
    std::string expected;
    for (const Paragraph& p : Paragraphs(*model))
        expected += std::string(p.end - p.start, p.pap.inTable ? 't' : '-');
    const uint32_t steps = model->state->undoPosition;
    VFile copy;
    ASSERT_EQ(copy.SetPath(DocModelWorld::DevicePath("copy.doc").c_str()), 0u);
    ASSERT_EQ(model->SaveCopyAs(&copy), 0u);
    EXPECT_EQ(Describe(Paragraphs(*model)), paragraphs);
    FILE* pipe = popen(("/usr/bin/python3 '" + SourceDir() +
                        "/word/doc/model/tests/doc_paragraph_flags.py' '" + world.HostPath("copy.doc") + "'")
                           .c_str(),
                       "r");
    ASSERT_NE(pipe, nullptr);
    std::string flags;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        flags.append(buffer, n);
    pclose(pipe);
    EXPECT_EQ(flags, expected + "\n");
    // Typing and the row after the save, then every step undone.
    type(0, u"Y");
    EXPECT_EQ(model->state->undoPosition, steps + 1);
    while (model->state->undoPosition > 0)
        ASSERT_EQ(model->Undo(), 0u);
    EXPECT_EQ(Text(*model), before);
    ASSERT_EQ(model->CloseDocument(), 0u);
}

}  // namespace dword_model_table_editing_test

}  // namespace scribon
