// The undo journal: every line the writer makes reads back as the same command, damaged lines are
// refused, the marker arithmetic of undo and redo, the line-0 ownership check, and a failed write
// that leaves no partial line behind.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sheet/edit/Journal.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/testing/EngineTestHost.h"

namespace {

// Drives the undo journal against an in-memory file, so that a test sees the exact bytes the
// writer stores and can put text of its own in front of the reader. Commands are built in memory,
// written as lines, parsed back and written again; other tests start from hand-written text and
// check parsing, the search for the previous and next effective command, and the check of the
// first line. The tests share the fixture's file and its open journal. Positions handed to the
// journal are byte offsets, while the text helpers count UTF-16 units, so values are halved or
// doubled between the two.
class JournalTest : public ::testing::Test {
protected:
    // The file starts empty, so a test that writes without calling Replace begins at offset 0 of a
    // journal with no lines.
    void SetUp() override {
        io_ = MemoryFileIo(&file_);
        allocator_ = MemPoolMakeAllocator(EngineTestHostPool(), nullptr);
        ASSERT_EQ(JournalOpen(&io_, &allocator_, &journal_), kQelOk);
    }
    // JournalCommandFree takes the journal as well, so a test has to free its commands in its own
    // body, before the journal is closed here.
    void TearDown() override { JournalClose(journal_); }

    // The whole file as text.
    std::u16string FileText() const {
        // Joins byte pairs with the low byte first. The bound i + 1 < size drops an odd last byte
        // instead of reading past the end.
        std::u16string s;
        for (size_t i = 0; i + 1 < file_.data.size(); i += 2) s.push_back(char16_t(file_.data[i] | file_.data[i + 1] << 8));
        return s;
    }
    // Appends the command and returns just the new line's text. The offset is taken before the
    // write, and halved because it counts bytes while substr counts two-byte units: a line written
    // at byte 74 starts at unit 37.
    std::u16string Written(const JournalCommand& c) {
        uint32_t at = JournalGetSize(journal_);
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return without a value
        // and so can't be used in a function that returns one.
        EXPECT_EQ(JournalWriteLine(journal_, at, &c), kQelOk);
        return FileText().substr(at / 2);
    }
    // Puts text into the file behind the journal's back (closed while the file changes, so that
    // its store does not write its own idea of the file over it), then reopens it.
    void Replace(const std::u16string& text) {
        // After this call journal_ points to a different object, and offsets or sizes taken from
        // the earlier text no longer apply.
        JournalClose(journal_);
        file_.data.clear();
        // Low byte first, the mirror image of FileText, so text put in here reads back there
        // unchanged.
        for (char16_t c : text) {
            file_.data.push_back(uint8_t(c & 0xFF));
            file_.data.push_back(uint8_t(c >> 8));
        }
        ASSERT_EQ(JournalOpen(&io_, &allocator_, &journal_), kQelOk);
    }

    // The bytes behind io_. Tests read data directly to see what really reached the file, and set
    // writeBudget to make writes fail.
    MemoryFile file_;
    // Filled once in SetUp and used again, with allocator_, for every reopening, so a reopened
    // journal sees the same file.
    EngineFileIo io_{};
    EngineAllocator allocator_{};
    Journal* journal_ = nullptr;
};

// A heap copy rather than the literal itself, because the command owns its strings and
// JournalCommandFree releases them.
WCHAR* T(const char16_t* s) { return WStrDup(s); }

// Zero-based, and row before column in both corners: R(3, 3, 6, 8) is written as D4:I7. The
// corners are stored as given, without ordering. The types allow rows up to 65535 and columns up
// to 255.
PackedRange R(uint16_t r1, uint8_t c1, uint16_t r2, uint8_t c2) { return PackedRange{r1, c1, r2, c2}; }

// The entry is a local, so the list keeps a copy of it, and with that copy the ownership of the
// duplicated text.
void AddEntry(JournalCellEntryList* list, int32_t index, const char16_t* text, uint16_t xf) {
    JournalCellEntry e{index, T(text), xf};
    // SmallVecPush gets the list's header and the address of its data pointer separately, and the
    // cast is there because that pointer is typed for the entry.
    ASSERT_EQ(SmallVecPush(&list->vec, reinterpret_cast<void**>(&list->data), &e), kQelOk);
}

// One row of the table of writer lines. The builder receives an uninitialised command, so its
// first act must be JournalCommandInit with the type; fields it doesn't set keep what that call
// gave them.
struct LineCase {
    const char* name;
    std::function<void(JournalCommand*)> build;
    // When present, this is compared with the whole line including the closing line feed, so
    // spacing and word order count too.
    const char16_t* expected; // the exact line, or null when only the round trip is checked
};

// Sheet names that a naive writer or reader would break: quotes, apostrophes, backslashes, line
// feeds, spaces and text beyond Latin-1.
const std::vector<LineCase>& Cases() {
    // The table is built once and shared by two tests. That works because it holds builders, not
    // commands: each run of a builder allocates fresh strings for its caller to free.
    static const std::vector<LineCase> cases = {
        {"open_file_none",
         [](JournalCommand* c) {
             // With the stamp left unset the line says none without quotes. The name holds single
             // backslashes in memory, and the file holds each one doubled.
             JournalCommandInit(c, kJournalOpenFile);
             c->openFile.fileName = T(u"\\My Documents\\Budget.xls");
         },
         u"open_file name \"\\\\My Documents\\\\Budget.xls\" modified none\n"},
        {"open_file_stamp",
         [](JournalCommand* c) {
             // Characters beyond ASCII go into the file as they are, with no escape. A stamp that
             // is set is written in quotes, which keeps it apart from the bare word none.
             JournalCommandInit(c, kJournalOpenFile);
             c->openFile.fileName = T(u"Caf\u00e9 \u65e5\u672c.xls");
             c->openFile.stamp = T(u"1024:1700000000");
         },
         u"open_file name \"Caf\u00e9 \u65e5\u672c.xls\" modified \"1024:1700000000\"\n"},
        {"undo_1", [](JournalCommand* c) { JournalCommandInit(c, kJournalUndo), c->marker.count = 1; }, u"undo\n"},
        {"undo_3", [](JournalCommand* c) { JournalCommandInit(c, kJournalUndo), c->marker.count = 3; }, u"undo 3\n"},
        {"redo_1", [](JournalCommand* c) { JournalCommandInit(c, kJournalRedoUndo), c->marker.count = 1; },
         u"redo_undo\n"},
        {"redo_2", [](JournalCommand* c) { JournalCommandInit(c, kJournalRedoUndo), c->marker.count = 2; },
         u"redo_undo 2\n"},
        {"clear_cells",
         [](JournalCommand* c) {
             // Covers the three escapes inside a quoted string: the quote, the backslash and the
             // line feed. The apostrophe in the sheet name stays as it is.
             JournalCommandInit(c, kJournalClearCells);
             c->clearCells.sheet = T(u"Bob's \"Q1\"");
             c->clearCells.range = R(0, 0, 1, 1);
             // The line feed must come out as a backslash and an n. A raw one would end the
             // journal line in the middle of the string, and the reader refuses that.
             JournalCellText a{0, T(u"line1\nline2")}, b{3, T(u"back\\slash")};
             (void)SmallVecPush(&c->clearCells.cells.vec, reinterpret_cast<void**>(&c->clearCells.cells.data), &a);
             (void)SmallVecPush(&c->clearCells.cells.vec, reinterpret_cast<void**>(&c->clearCells.cells.data), &b);
         },
         u"clear_cells sheet \"Bob's \\\"Q1\\\"\" range \"A1:B2\" (idx 0 fbar \"line1\\nline2\", idx 3 fbar "
         u"\"back\\\\slash\")\n"},
        {"clear_cells_empty",
         [](JournalCommand* c) {
             // An empty list still writes its parentheses, and a range of one cell shrinks to a
             // single reference: row 4, column 2 gives C5.
             JournalCommandInit(c, kJournalClearCells);
             c->clearCells.sheet = T(u"S");
             c->clearCells.range = R(4, 2, 4, 2);
         },
         u"clear_cells sheet \"S\" range \"C5\" ()\n"},
        {"edit_cell_new",
         [](JournalCommand* c) {
             // The old text is left null, which is written as none and means that no old text was
             // recorded.
             JournalCommandInit(c, kJournalEditCell);
             c->editCell.sheet = T(u"Sheet1");
             c->editCell.column = 2;
             c->editCell.row = 3;
             c->editCell.newText = T(u"=A1&\"x\"");
             // Counts the UTF-16 units of the text without a terminator: =A1&"x" has seven. The
             // quotes count once here even though the file escapes them.
             c->editCell.newLength = 7;
         },
         u"edit_cell sheet \"Sheet1\" col 2 row 3 from none format 0 to \"=A1&\\\"x\\\"\"\n"},
        {"edit_cell_old",
         [](JournalCommand* c) {
             // The largest row and column that R can hold, here as plain numbers, with a Cyrillic
             // sheet name. There is no exact text to compare, so this case checks just that
             // nothing is lost on the way through the file.
             JournalCommandInit(c, kJournalEditCell);
             c->editCell.sheet = T(u"\u0417\u0430\u0442\u0440\u0430\u0442\u044b");
             c->editCell.column = 255;
             c->editCell.row = 65535;
             // Empty but not null, so it must be written as an empty quoted string and not as
             // none. A reader or writer that mixed the two up would fail the round trip.
             c->editCell.oldText = T(u"");
             c->editCell.oldFormat = 14;
             c->editCell.newText = T(u"-12.5");
             c->editCell.newLength = 5;
         },
         nullptr},
        {"rename_sheet",
         [](JournalCommand* c) {
             // A plain name field needs no care for apostrophes. They matter where the name is
             // part of a cell reference, as in format_cells.
             JournalCommandInit(c, kJournalRenameSheet);
             c->renameSheet.oldName = T(u"Sheet1");
             c->renameSheet.newName = T(u"O'Brien's");
         },
         u"rename_sheet from \"Sheet1\" to \"O'Brien's\"\n"},
        {"insert_sheet_end",
         [](JournalCommand* c) { JournalCommandInit(c, kJournalInsertSheet); },
         u"insert_sheet before \"\"\n"},
        {"delete_sheet",
         [](JournalCommand* c) { JournalCommandInit(c, kJournalDeleteSheet), c->deleteSheet.sheet = T(u"Old"); },
         u"delete_sheet \"Old\"\n"},
        {"insert_cells_rows",
         [](JournalCommand* c) {
             // One of row and column is -1 and the other says where to insert. Here the row is
             // given, so the line reads col -1 row 4.
             JournalCommandInit(c, kJournalInsertCells);
             c->insertCells.sheet = T(u"S");
             c->insertCells.row = 4;
             c->insertCells.column = -1;
             c->insertCells.count = 2;
         },
         u"insert_cells into \"S\" col -1 row 4 count 2\n"},
        {"delete_cells_one",
         [](JournalCommand* c) {
             // With a count of one, the single size comes from the size field and the sizes array
             // stays unset; the line still shows it as a list of one, (2048).
             JournalCommandInit(c, kJournalDeleteCells);
             c->deleteCells.sheet = T(u"S");
             c->deleteCells.row = -1;
             c->deleteCells.column = 3;
             c->deleteCells.count = 1;
             c->deleteCells.countLen = 7;
             c->deleteCells.size = 2048;
             AddEntry(&c->deleteCells.cells, 5, u"=SUM(A1:A4)", 21);
         },
         u"delete_cells from \"S\" col 3 row -1 count 1 count_len 7 size_array (2048) values (idx 5 fbar "
         u"\"=SUM(A1:A4)\" xf_idx 21)\n"},
        {"delete_cells_many",
         [](JournalCommand* c) {
             // With a count of three, the sizes come from the array, and the line must carry as
             // many as the count says. The reader refuses a count of 2 with one size in the list.
             JournalCommandInit(c, kJournalDeleteCells);
             c->deleteCells.sheet = T(u"S");
             c->deleteCells.row = 9;
             c->deleteCells.column = -1;
             c->deleteCells.count = 3;
             c->deleteCells.countLen = 2;
             // Allocated with the engine's allocator because the command owns the array and
             // releases it together with its strings.
             c->deleteCells.sizes = static_cast<int32_t*>(EngineAlloc(3 * sizeof(int32_t)));
             c->deleteCells.sizes[0] = 255;
             c->deleteCells.sizes[1] = 300;
             c->deleteCells.sizes[2] = 0;
         },
         u"delete_cells from \"S\" col -1 row 9 count 3 count_len 2 size_array (255,300,0) values ()\n"},
        {"fit_col",
         [](JournalCommand* c) {
             JournalCommandInit(c, kJournalFitCol);
             c->fitCol.sheet = T(u"S");
             c->fitCol.column = 1;
             c->fitCol.oldWidth = 2340;
             c->fitCol.newWidth = 4000;
         },
         u"fit_col in \"S\" col 1 from 2340 to 4000\n"},
        {"change_cell_size_row",
         [](JournalCommand* c) {
             // isColumn is left at zero, which makes the line say row.
             JournalCommandInit(c, kJournalChangeCellSize);
             c->changeCellSize.sheet = T(u"S");
             c->changeCellSize.index = 7;
             c->changeCellSize.oldSize = 255;
             // Must come out as 32768. Passing it through a signed 16-bit number would give
             // -32768.
             c->changeCellSize.newSize = 0x8000;
         },
         u"change_cell_size in \"S\" row 7 from 255 to 32768\n"},
        {"change_cell_size_col",
         [](JournalCommand* c) {
             JournalCommandInit(c, kJournalChangeCellSize);
             c->changeCellSize.sheet = T(u"S");
             c->changeCellSize.isColumn = 1;
             c->changeCellSize.index = 0;
             c->changeCellSize.oldSize = 1;
             c->changeCellSize.newSize = 2;
         },
         nullptr},
        {"cut2_whole_rows",
         [](JournalCommand* c) {
             // Columns 0 to 255 are the full width, so the range is written as whole rows, 1:5,
             // and not as A1:IV5. Reading it back must give the full width again, or the rewritten
             // line would differ.
             JournalCommandInit(c, kJournalCut);
             c->clip.sheet = T(u"a b");
             c->clip.range = R(0, 0, 4, 255);
         },
         u"cut2 from \"a b\" \"1:5\"\n"},
        {"copy2_whole_columns",
         [](JournalCommand* c) {
             // Rows 0 to 65535 are the full height, so just the column letters are written, A:C.
             JournalCommandInit(c, kJournalCopy);
             c->clip.sheet = T(u"S");
             c->clip.range = R(0, 0, 65535, 2);
         },
         u"copy2 from \"S\" \"A:C\"\n"},
        {"paste_copy",
         [](JournalCommand* c) {
             // A paste records both ends: the source cells with their texts and formats, and what
             // the destination held before. The target may be larger than the source, here four
             // rows by six columns against two by two. The double space after the keyword is part
             // of the exact text.
             JournalCommandInit(c, kJournalPasteCopy);
             c->paste.sourceSheet = T(u"Src");
             c->paste.sourceRange = R(0, 0, 1, 1);
             AddEntry(&c->paste.sourceCells, 0, u"1", 15);
             AddEntry(&c->paste.sourceCells, 3, u"=A1*2", 16);
             c->paste.destSheet = T(u"Dst");
             c->paste.destRange = R(3, 3, 6, 8);
             AddEntry(&c->paste.destCells, 2, u"old", 15);
         },
         u"paste_copy  from \"Src\" \"A1:B2\" (idx 0 fbar \"1\" xf_idx 15, idx 3 fbar \"=A1*2\" xf_idx 16) into "
         u"\"Dst\" \"D4:I7\" (idx 2 fbar \"old\" xf_idx 15)\n"},
        {"paste_cut",
         [](JournalCommand* c) {
             // Unlike paste_copy, this line ends with a saved list. Its entries name their own
             // sheet, since a formula that refers to the moved cell can stand anywhere in the
             // workbook; here one on another sheet refers to S!A1.
             JournalCommandInit(c, kJournalPasteCut);
             c->paste.sourceSheet = T(u"S");
             c->paste.sourceRange = R(0, 0, 0, 0);
             c->paste.destSheet = T(u"S");
             c->paste.destRange = R(5, 5, 5, 5);
             JournalSavedCell s{4, 10, T(u"Other's"), T(u"=S!A1+1")};
             (void)SmallVecPush(&c->paste.saved.vec, reinterpret_cast<void**>(&c->paste.saved.data), &s);
         },
         u"paste_cut  from \"S\" \"A1\" () into \"S\" \"F6\" () saved (col 4 row 10 sheet \"Other's\" fbar "
         u"\"=S!A1+1\")\n"},
        {"format_cells_all_options",
         [](JournalCommand* c) {
             // The sheet name and range form one reference, so two layers of quoting meet: the
             // name gets apostrophes, with its own one doubled, and the whole reference then goes
             // into double quotes.
             JournalCommandInit(c, kJournalFormatCells);
             c->formatCells.sheet = T(u"Bob's");
             // The order has to survive reading as well, since the rewritten line must say B3:A1
             // again. clear_cells behaves differently: its corners are put in order on reading.
             c->formatCells.range = R(2, 1, 0, 0); // corners as the selection gave them
             // One old format index for each cell of the range, three rows by two columns.
             // Inserting at the current count appends, so the order in the line is the order here.
             for (int32_t v : {15, -1, 21, 15, 15, 16}) {
                 (void)ChunkArrayInsertAt(&c->formatCells.oldXfs, c->formatCells.oldXfs.count, &v);
             }
             // Options that stay null or zero are left out of the line; what is set appears in a
             // fixed order, whatever order the fields are filled in.
             FormatOptions& o = c->formatCells.options;
             o.numberFormat = T(u"0.00\"%\"");
             o.fontName = T(u"Tahoma");
             o.fontSize = 10;
             // Switching an attribute off has a flag of its own, so no_italic differs from not
             // mentioning italic at all.
             o.bold = o.noItalic = o.underline = 1;
             // A separate flag says that the colour is present, because black, with all three
             // parts zero, would otherwise look like no colour. The first member of JournalColor
             // doesn't appear in the line; the other three do.
             o.cellColorGiven = 1;
             o.cellColor = JournalColor{0, 255, 128, 0};
             o.textColorGiven = 1;
             o.textColor = JournalColor{0, 1, 2, 3};
             o.locked = o.alignRight = 1;
         },
         u"format_cells in \"'Bob''s'!B3:A1\" from xf_index (15, -1, 21, 15, 15, 16) to (number_format "
         u"\"0.00\\\"%\\\"\", font \"Tahoma\", font_size 10, bold, no_italic, underline, cell_color (255, 128, 0), "
         u"text_color (1, 2, 3), locked, halign_right)\n"},
        {"format_cells_plain_name",
         [](JournalCommand* c) {
             // A simple name gets no apostrophes in the reference: Sheet1!A1. Compare the quoted
             // form in the case before.
             JournalCommandInit(c, kJournalFormatCells);
             c->formatCells.sheet = T(u"Sheet1");
             c->formatCells.range = R(0, 0, 0, 0);
             int32_t v = 15;
             (void)ChunkArrayInsertAt(&c->formatCells.oldXfs, 0, &v);
             c->formatCells.options.noBold = c->formatCells.options.alignGeneral = 1;
         },
         u"format_cells in \"Sheet1!A1\" from xf_index (15) to (no_bold, halign_general)\n"},
        {"format_cells_special_names",
         [](JournalCommand* c) {
             // This name needs both layers at once: apostrophes for the space and the hyphen, and
             // an escape for the double quote. The list of old formats is empty, which the reader
             // has to accept.
             JournalCommandInit(c, kJournalFormatCells);
             c->formatCells.sheet = T(u"a\"b-c \u00fc");
             c->formatCells.range = R(9, 9, 9, 9);
             c->formatCells.options.unlocked = c->formatCells.options.italic = 1;
         },
         nullptr},
        {"hide_rows",
         [](JournalCommand* c) {
             // Each flag bit picks one word of the line: kJournalHide gives hide, kJournalRows
             // gives row. The next case leaves both clear and gets unhide and col.
             JournalCommandInit(c, kJournalHideUnhide);
             c->hideUnhide.sheet = T(u"S");
             c->hideUnhide.flags = kJournalHide | kJournalRows;
             c->hideUnhide.first = 2;
             c->hideUnhide.last = 4;
         },
         u"hide_unhide \"hide\" in \"S\" type \"row\" from 2 to 4\n"},
        {"unhide_columns",
         [](JournalCommand* c) {
             JournalCommandInit(c, kJournalHideUnhide);
             c->hideUnhide.sheet = T(u"S");
             c->hideUnhide.first = 1;
             c->hideUnhide.last = 1;
         },
         u"hide_unhide \"unhide\" in \"S\" type \"col\" from 1 to 1\n"},
        {"freeze_rows",
         [](JournalCommand* c) {
             // A flag of 1 stands for rows; the column case below leaves it at 0. The new split
             // there is -1, so the number has to keep its sign.
             JournalCommandInit(c, kJournalFreezeUnfreeze);
             c->freeze.sheet = T(u"S");
             c->freeze.flags = 1;
             c->freeze.oldSplit = 0;
             c->freeze.newSplit = 3;
         },
         u"freeze_unfreeze in \"S\" type \"row\" from 0 to 3\n"},
        {"unfreeze_columns",
         [](JournalCommand* c) {
             JournalCommandInit(c, kJournalFreezeUnfreeze);
             c->freeze.sheet = T(u"S");
             c->freeze.oldSplit = 2;
             c->freeze.newSplit = -1;
         },
         nullptr},
        {"protection",
         [](JournalCommand* c) {
             JournalCommandInit(c, kJournalProtection);
             c->protection.sheet = T(u"S");
             c->protection.protect = 1;
         },
         u"protection in \"S\" protect 1\n"},
        {"sort",
         [](JournalCommand* c) {
             // The order list has its own count and isn't derived from the range: A2:B5 has four
             // rows, yet three numbers are written because orderCount is 3.
             JournalCommandInit(c, kJournalSort);
             c->sort.sheet = T(u"S");
             c->sort.range = R(1, 0, 4, 1);
             AddEntry(&c->sort.cells, 0, u"b", 15);
             AddEntry(&c->sort.cells, 6, u"a", 15);
             c->sort.order = static_cast<uint16_t*>(EngineAlloc(3 * sizeof(uint16_t)));
             c->sort.order[0] = 3;
             c->sort.order[1] = 0;
             c->sort.order[2] = 2;
             c->sort.orderCount = 3;
         },
         u"sort \"S\"\"A2:B5\" (idx 0 fbar \"b\" xf_idx 15, idx 6 fbar \"a\" xf_idx 15) into new_order  (3,0,2)\n"},
        {"insert_chart",
         [](JournalCommand* c) {
             // The holder sheet and chart index stay unset, as an insert_chart line has no place
             // for them. An empty axis title is still written, as an empty string.
             JournalCommandInit(c, kJournalInsertChart);
             c->chart.gallery = 12;
             c->chart.dataSheet = T(u"Data");
             c->chart.dataRange = R(0, 0, 3, 2);
             c->chart.chartTitle = T(u"Sales \"2026\"");
             c->chart.xTitle = T(u"");
             c->chart.yTitle = T(u"\u20ac");
             c->chart.seriesInRows = 1;
             // Two levels to own: the array, and each title in it. The comma inside the second
             // title must not split it in two when the list is read.
             c->chart.seriesTitles = static_cast<WCHAR**>(EngineAlloc(2 * sizeof(WCHAR*)));
             c->chart.seriesTitles[0] = T(u"North");
             c->chart.seriesTitles[1] = T(u"South, East");
             c->chart.titleCount = 2;
         },
         u"insert_chart type 12 sheet \"Data\" range \"A1:C4\" chart_title \"Sales \\\"2026\\\"\" x_axis_title \"\" "
         u"y_axis_title \"\u20ac\" series_direction_is_row 1 series_titles (\"North\",\"South, East\")\n"},
        {"edit_chart",
         [](JournalCommand* c) {
             // This line adds the sheet that holds the chart and the chart's index there, ahead of
             // the same fields as insert_chart. With no titles the array stays null and the list
             // is written empty.
             JournalCommandInit(c, kJournalEditChart);
             c->chart.holderSheet = T(u"Charts");
             c->chart.chartIndex = 1;
             c->chart.gallery = 16;
             c->chart.dataSheet = T(u"Data");
             c->chart.dataRange = R(0, 0, 0, 0);
             c->chart.chartTitle = T(u"t");
             c->chart.xTitle = T(u"x");
             c->chart.yTitle = T(u"y");
         },
         u"edit_chart sheet_holder \"Charts\" chart_idx 1 type 16 sheet \"Data\" range \"A1\" chart_title \"t\" "
         u"x_axis_title \"x\" y_axis_title \"y\" series_direction_is_row 0 series_titles ()\n"},
    };
    return cases;
}

// Compares text instead of fields: the parsed command is written again, and a field the reader
// lost or changed would show up as a different line. This also covers the cases without an exact
// expected text.
TEST_F(JournalTest, EveryCommandLineReadsBackAsTheSameCommand) {
    for (const LineCase& lc : Cases()) {
        SCOPED_TRACE(lc.name);
        JournalCommand command;
        lc.build(&command);
        // Lines pile up in one journal, so from the second case on both writing and parsing start
        // at an offset other than zero. It must be read before Written appends.
        uint32_t at = JournalGetSize(journal_);
        std::u16string line = Written(command);
        if (lc.expected) {
            EXPECT_EQ(line, std::u16string(lc.expected));
        }

        JournalCommand parsed;
        uint32_t next = 0;
        ASSERT_EQ(JournalParseLine(journal_, at, &parsed, &next), kQelOk);
        // The reader must consume the line together with its line feed. Stopping short would make
        // the next parse start in the middle.
        EXPECT_EQ(next, JournalGetSize(journal_));
        EXPECT_EQ(parsed.type, command.type);
        // Written again, the parsed command gives the very same line.
        uint32_t end = JournalGetSize(journal_);
        // Appended behind the first copy, which stays in place so the two can be compared.
        ASSERT_EQ(JournalWriteLine(journal_, end, &parsed), kQelOk);
        EXPECT_EQ(FileText().substr(end / 2), line);
        // Takes the second copy off again, leaving one line per case in the journal.
        ASSERT_EQ(JournalTruncate(journal_, end), kQelOk);
        // The parsed command has strings of its own, so both commands are freed and neither
        // release touches the other.
        JournalCommandFree(journal_, &parsed);
        JournalCommandFree(journal_, &command);
    }
}

// The sheet name is a single character that UTF-8 would store as two bytes and UTF-16 stores as
// one unit, so the byte count at the end tells the encodings apart.
TEST_F(JournalTest, FileIsUtf16LittleEndianWithLineFeedsAndNoByteOrderMark) {
    JournalCommand c;
    JournalCommandInit(&c, kJournalDeleteSheet);
    c.deleteSheet.sheet = T(u"\u00e9");
    ASSERT_EQ(JournalWriteLine(journal_, 0, &c), kQelOk);
    JournalCommandFree(journal_, &c);
    // A byte order mark would occupy the first two bytes and push the keyword back, so finding d
    // followed by zero at offset 0 rules it out.
    const uint8_t expected[] = {'d', 0, 'e', 0, 'l', 0};
    // Fatal, because memcmp below reads six bytes and must not run past a shorter file.
    ASSERT_GE(file_.data.size(), 6u);
    EXPECT_EQ(memcmp(file_.data.data(), expected, 6), 0);
    std::u16string text = FileText();
    EXPECT_EQ(text, u"delete_sheet \"\u00e9\"\n");
    // Seventeen units give 34 bytes: nothing extra before, between or after them.
    EXPECT_EQ(file_.data.size(), text.size() * 2);
}

// Damaged copies of every line the writer makes (cut short, bytes changed) never crash the reader
// and never leak: each either parses or is refused.
TEST_F(JournalTest, DamagedCopiesOfWrittenLinesAreReadSafely) {
    // Collects the intact lines first. Replace later overwrites the file in every round, so the
    // originals have to be kept outside it.
    std::u16string all;
    for (const LineCase& lc : Cases()) {
        JournalCommand command;
        lc.build(&command);
        all += Written(command);
        JournalCommandFree(journal_, &command);
    }
    // Positions in UTF-16 units, since they index a string. A line feed can be taken as the end of
    // a line here because those inside texts were written escaped.
    std::vector<uint32_t> starts{0};
    // The bound leaves out the final line feed, so no empty line is listed after it. The damage
    // step below takes a remainder by the line's length and needs at least one unit.
    for (size_t i = 0; i + 1 < all.size(); ++i)
        if (all[i] == u'\n') starts.push_back(uint32_t(i + 1));
    // A fixed start value makes each run damage the lines in the same way, so a failure can be
    // repeated.
    uint32_t seed = 1;
    // The comma operator updates the seed before the result is taken from it. The result lies
    // between 0 and 32767.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] : all.size();
        std::u16string line = all.substr(starts[k], end - starts[k]);
        for (int round = 0; round < 40; ++round) {
            std::u16string damaged = line;
            // Ten of the forty rounds cut the line to a random shorter length, possibly zero, so
            // at least its line feed is lost. The others overwrite one unit with a character that
            // matters to the reader, such as a quote, bracket, comma or line feed, or with one
            // outside ASCII.
            if (round % 4 == 0) damaged.resize(next() % damaged.size());
            else damaged[next() % damaged.size()] = char16_t(u" \"\\(),-0a\n\u00e9\u4e00"[next() % 12]);
            Replace(damaged);
            JournalCommand c;
            uint32_t after = 0;
            // A refused command isn't freed, as the reader releases what it had built by then.
            // Freeing belongs to the success path.
            if (JournalParseLine(journal_, 0, &c, &after) == kQelOk) {
                // The damage may have put a line feed in the middle, so a successful parse can end
                // before the file does, but it may not end beyond it.
                EXPECT_LE(after, JournalGetSize(journal_));
                JournalCommandFree(journal_, &c);
            }
            // The two searches also run over the damaged text. Their answers are ignored: what
            // counts is that they return at all.
            uint32_t result = 0, candidate = 0;
            (void)JournalFindNext(journal_, 0, &result, &candidate);
            (void)JournalFindPrevious(journal_, JournalGetSize(journal_), &result);
        }
    }
}

// Parsing with the engine's memory failing at each allocation in turn: a refusal, never a crash or
// a leak, and the line parses once memory is back.
TEST_F(JournalTest, ParsingSurvivesAllocationFailures) {
    // This line has every kind of nested storage a paste can hold: source, destination and saved
    // lists, each with texts of its own. A failure can therefore hit while earlier parts are
    // already filled.
    Replace(u"paste_cut  from \"S\" \"A1:B2\" (idx 0 fbar \"1\" xf_idx 15, idx 3 fbar \"=A1\" xf_idx 16) into "
            u"\"D\" \"C3\" (idx 0 fbar \"x\" xf_idx 15) saved (col 4 row 10 sheet \"O\" fbar \"=S!A1\")\n");
    // Created after Replace, so the journal was reopened with memory still working and the
    // failures fall on the parsing.
    ScopedFailingPool failing;
    bool parsed = false;
    int refusals = 0;
    // Moves the failure one allocation further in each round. If parsing needs k allocations,
    // rounds 1 to k are refused and round k + 1 succeeds and ends the loop. The bound of 200 stops
    // a parser that never succeeds.
    for (int64_t n = 1; n < 200 && !parsed; ++n) {
        failing.FailAt(n, true);
        JournalCommand c;
        QelError e = JournalParseLine(journal_, 0, &c, nullptr);
        // Memory is restored before anything is checked or freed, so that the checks themselves
        // don't run short.
        failing.Heal();
        if (e == kQelOk) {
            parsed = true;
            // The saved list comes last in the line, so finding its entry shows that the
            // successful parse went all the way through.
            EXPECT_EQ(c.paste.saved.vec.count, 1u);
            JournalCommandFree(journal_, &c);
        } else {
            EXPECT_EQ(e, generalErrUnknownError);
            ++refusals;
        }
    }
    EXPECT_TRUE(parsed);
    // Without this the test would also pass if the very first parse succeeded and no failure had
    // been tried.
    EXPECT_GT(refusals, 0) << "the failures reached the parser";
}

TEST_F(JournalTest, ParsedFieldsLandWhereTheyBelong) {
    // Reading is tolerant of spacing; corners are ordered; insert_cells keeps row and column apart.
    Replace(u"clear_cells\tsheet \"S\" range \"B5:A1\" ( , idx 1 fbar \"x\")\n"
           u"insert_cells into \"S\" col -1 row 7 count 2\n"
           u"freeze_unfreeze in \"S\" type \"row\" from 4 to -1\n"
           u"hide_unhide \"Hide\" in \"S\" type \"Row\" from 1 to 2\n"
           u"format_cells in \"S!A1\" from xf_index () to (, font_size 10, locked, italic)\n"
           u"paste2 cut from \"S\" \"A1\" () into \"S\" \"B2\" ()\n"
           u"undo 1\n"
           u"edit_cell sheet \"S\" col 0 row 0 from \"\" format 0 to \"\"\n");
    // Serves as both the offset to read from and the place for the next one, so each call
    // continues where the last one ended. The calls must stay in the order of the lines above.
    uint32_t p = 0;
    JournalCommand c;
    ASSERT_EQ(JournalParseLine(journal_, p, &c, &p), kQelOk);
    // B5:A1 was given backwards and comes out as rows 0 to 4 and columns 0 to 1.
    EXPECT_EQ(c.clearCells.range.firstRow, 0);
    EXPECT_EQ(c.clearCells.range.lastRow, 4);
    EXPECT_EQ(c.clearCells.range.firstColumn, 0);
    EXPECT_EQ(c.clearCells.range.lastColumn, 1);
    // The list opened with a comma before its first entry. That empty place is skipped and doesn't
    // count as an entry.
    EXPECT_EQ(c.clearCells.cells.vec.count, 1u);
    JournalCommandFree(journal_, &c);

    ASSERT_EQ(JournalParseLine(journal_, p, &c, &p), kQelOk);
    EXPECT_EQ(c.insertCells.row, 7);
    EXPECT_EQ(c.insertCells.column, -1);
    EXPECT_EQ(c.insertCells.count, 2);
    JournalCommandFree(journal_, &c);

    ASSERT_EQ(JournalParseLine(journal_, p, &c, &p), kQelOk);
    EXPECT_EQ(c.freeze.flags, 1);
    EXPECT_EQ(c.freeze.oldSplit, 4);
    EXPECT_EQ(c.freeze.newSplit, -1);
    JournalCommandFree(journal_, &c);

    ASSERT_EQ(JournalParseLine(journal_, p, &c, &p), kQelOk);
    // Unknown words don't refuse the line; they just leave their bits clear. The result is the
    // same as for unhide and col.
    EXPECT_EQ(c.hideUnhide.flags, 0) << "the words compare case-sensitively";
    JournalCommandFree(journal_, &c);

    ASSERT_EQ(JournalParseLine(journal_, p, &c, &p), kQelOk);
    // A comma right after the opening bracket is accepted here, while an empty item between two
    // options is refused, as the test of damaged lines shows.
    EXPECT_EQ(c.formatCells.options.fontSize, 10);
    EXPECT_EQ(c.formatCells.options.locked, 1);
    EXPECT_EQ(c.formatCells.options.italic, 1);
    EXPECT_EQ(c.formatCells.oldXfs.count, 0u);
    JournalCommandFree(journal_, &c);

    ASSERT_EQ(JournalParseLine(journal_, p, &c, &p), kQelOk);
    // The spelling paste2 cut gives the same command type as paste_cut, and it may leave out the
    // saved list, which paste_cut must have.
    EXPECT_EQ(c.type, uint32_t(kJournalPasteCut));
    EXPECT_EQ(c.paste.saved.vec.count, 0u);
    JournalCommandFree(journal_, &c);

    ASSERT_EQ(JournalParseLine(journal_, p, &c, &p), kQelOk);
    EXPECT_EQ(c.type, uint32_t(kJournalUndo));
    // The writer leaves out a count of one, but the reader accepts it when it is written.
    EXPECT_EQ(c.marker.count, 1);
    JournalCommandFree(journal_, &c);

    ASSERT_EQ(JournalParseLine(journal_, p, &c, &p), kQelOk);
    ASSERT_NE(c.editCell.oldText, nullptr) << "an empty old text is not the absent one";
    EXPECT_EQ(c.editCell.newLength, 0);
    JournalCommandFree(journal_, &c);
    // After the last line the offset must be the end of the file, so no line was skipped or read
    // twice.
    EXPECT_EQ(p, JournalGetSize(journal_));
}

TEST_F(JournalTest, DamagedLinesDoNotParse) {
    // Many of these lie one step away from a form that is accepted elsewhere: another letter case,
    // a missing comma, a list shorter than its count, or a line without its line feed. They mark
    // where the reader's tolerance ends.
    const char16_t* lines[] = {
        u"\n",
        u"Undo\n",                                                          // keywords are case-sensitive
        u"undo x\n",
        u"frobnicate \"S\"\n",                                             // not in the vocabulary
        u"delete_sheet \"S\" extra\n",                                     // trailing token
        u"delete_sheet \"S\n\"\n",                                         // raw line feed inside a string
        u"delete_sheet \"S\"",                                             // cut short: no line feed
        u"delete_sheet \u00e9\n",                                          // keyword-ish run
        u"delete_sheet \u0416\n",                                          // character above 255 outside a string
        u"rename_sheet from \"a\" to\n",
        u"clear_cells sheet \"S\" range \"A1:#REF!\" ()\n",
        u"clear_cells sheet \"S\" range \"S!\" ()\n",                      // no cell part
        u"clear_cells sheet \"S\" range \"A1 junk\" ()\n",                 // not consumed whole
        u"cut2 from \"S\" \"#REF!A1\"\n",
        u"format_cells in \"A1\" from xf_index () to ()\n",                // no sheet part
        u"format_cells in \"S!#REF!\" from xf_index () to ()\n",
        u"format_cells in \"''!A1\" from xf_index () to ()\n",             // empty sheet name
        u"format_cells in \"S!A1\" from xf_index (1 2) to ()\n",           // missing comma
        u"format_cells in \"S!A1\" from xf_index () to (font_size)\n",
        u"format_cells in \"S!A1\" from xf_index () to (bold, , italic)\n",  // empty item
        u"format_cells in \"S!A1\" from xf_index () to (cell_color (1, 2))\n",
        u"fit_col in \"S\" col 99999999999 from 1 to 2\n",                 // beyond 32 bits
        u"fit_col in \"S\" col - from 1 to 2\n",
        u"delete_cells from \"S\" col -1 row 1 count 1 count_len 1 size_array () values ()\n",
        u"delete_cells from \"S\" col -1 row 1 count 2 count_len 1 size_array (1) values ()\n",
        u"paste2 move from \"S\" \"A1\" () into \"S\" \"B2\" ()\n",
        u"paste_cut  from \"S\" \"A1\" () into \"S\" \"B2\" ()\n",          // saved list missing
        u"sort \"S\"\"A1:A2\" () into new_order (0,1\n",
        u"edit_cell sheet \"S\" col 0 row 0 from none format 0 to \"x\\",  // escape at the end of the file
    };
    for (const char16_t* line : lines) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(line)));
        Replace(line);
        JournalCommand c;
        // A recognisable start value: a refusal must leave the caller's offset alone, so that a
        // caller can still tell where the bad line begins.
        uint32_t next = 12345;
        EXPECT_EQ(JournalParseLine(journal_, 0, &c, &next), generalErrUnknownError);
        EXPECT_EQ(next, 12345u);
    }
}

// JournalReadMarker has three outcomes: a marker with its count, a line that isn't a marker
// (success with both flags false and a count of 0), and a marker with a bad count, which is an
// error.
TEST_F(JournalTest, MarkersCountAndRefuseBadCounts) {
    struct Case {
        const char16_t* line;
        QelError error;
        bool isUndo, isRedo;
        int32_t count;
    } cases[] = {
        {u"undo\n", kQelOk, true, false, 1},
        {u"undo 4\n", kQelOk, true, false, 4},
        {u"redo_undo\n", kQelOk, false, true, 1},
        {u"redo_undo 12\n", kQelOk, false, true, 12},
        {u"undo 0\n", generalErrUnknownError, false, false, 0},
        {u"undo 3x\n", generalErrUnknownError, false, false, 0},
        {u"undo_more \"x\"\n", kQelOk, false, false, 0}, // a longer word is a command line
        {u"sort \"S\"\"A1\" () into new_order ()\n", kQelOk, false, false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(k.line)));
        Replace(k.line);
        // Set to values that the expected results contradict, so a flag or count the function
        // didn't write would be noticed.
        bool isUndo = true, isRedo = true;
        int32_t count = -1;
        EXPECT_EQ(JournalReadMarker(journal_, 0, &isUndo, &isRedo, &count), k.error);
        // After an error the outputs aren't checked, so callers shouldn't rely on them either.
        if (k.error) continue;
        EXPECT_EQ(isUndo, k.isUndo);
        EXPECT_EQ(isRedo, k.isRedo);
        EXPECT_EQ(count, k.count);
    }
}

// Line starts of the file, in order.
std::vector<uint32_t> LineStarts(const std::u16string& text) {
    // Byte offsets, ready to hand to the journal: in undo followed by a line feed, the feed is
    // unit 4, so the next line starts at byte 10. The end of the text is not listed as a start.
    std::vector<uint32_t> starts{0};
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == u'\n' && i + 1 < text.size()) starts.push_back(uint32_t(i + 1) * 2);
    return starts;
}

// JournalFindPrevious gives the nearest command before a position that is still in effect.
// JournalFindNext gives two answers: the next command in effect from a position on, or the file
// size if there is none, and the undone command that a redo would take.
TEST_F(JournalTest, FindPreviousAndNextWeighMarkers) {
    // L0 open_file, L1 A, L2 B, L3 undo (B undone), L4 C, L5 undo (C undone).
    Replace(u"open_file name \"f\" modified none\n"
           u"delete_sheet \"A\"\n"
           u"delete_sheet \"B\"\n"
           u"undo\n"
           u"delete_sheet \"C\"\n"
           u"undo\n");
    std::vector<uint32_t> L = LineStarts(FileText());
    // Fatal, because the checks below index up to L[4] and rest on this numbering of the lines.
    ASSERT_EQ(L.size(), 6u);
    uint32_t size = JournalGetSize(journal_);

    uint32_t result = 0, candidate = 0;
    // Going back from C, the undo at L3 cancels B at L2, so the search passes both and stops at A.
    ASSERT_EQ(JournalFindPrevious(journal_, L[4], &result), kQelOk);
    EXPECT_EQ(result, L[1]) << "undo from C's start reaches A: B was undone";
    // Going forward from C, the undo at L5 cancels it, so nothing is left to apply, and C becomes
    // the candidate for redo.
    ASSERT_EQ(JournalFindNext(journal_, L[4], &result, &candidate), kQelOk);
    EXPECT_EQ(result, size) << "nothing to replay";
    EXPECT_EQ(candidate, L[4]) << "redo takes C; B can never be redone";

    // Replay from behind the first line applies A only.
    ASSERT_EQ(JournalFindNext(journal_, L[1], &result, &candidate), kQelOk);
    EXPECT_EQ(result, L[1]);
    // Starting at B, both remaining commands are cancelled by the undo behind them, so the result
    // is the file size and not a line.
    ASSERT_EQ(JournalFindNext(journal_, L[2], &result, &candidate), kQelOk);
    EXPECT_EQ(result, size);

    // The open_file line counts as a command in this search, so it is what lies before the first
    // edit. From offset 0 the answer is 0 again.
    ASSERT_EQ(JournalFindPrevious(journal_, L[1], &result), kQelOk);
    EXPECT_EQ(result, L[0]);
    ASSERT_EQ(JournalFindPrevious(journal_, 0, &result), kQelOk);
    EXPECT_EQ(result, 0u);
    // At the end of the file both answers are the size: there is nothing to apply and nothing to
    // redo.
    ASSERT_EQ(JournalFindNext(journal_, size, &result, &candidate), kQelOk);
    EXPECT_EQ(result, size);
    EXPECT_EQ(candidate, size);
}

// Undo works from the newest command back, so the first undo takes B and the second takes A. The
// redo cancels the latest undo and so brings back A, not B.
TEST_F(JournalTest, TwoUndosThenRedoRestoresTheOneUndoneLast) {
    // A, B, undo, undo, redo_undo: A is effective again, B still undone.
    Replace(u"open_file name \"f\" modified none\n"
           u"delete_sheet \"A\"\n"
           u"delete_sheet \"B\"\n"
           u"undo\n"
           u"undo\n"
           u"redo_undo\n");
    std::vector<uint32_t> L = LineStarts(FileText());
    uint32_t size = JournalGetSize(journal_);
    uint32_t result = 0, candidate = 0;
    // The session's position after that redo is behind A's line.
    ASSERT_EQ(JournalFindPrevious(journal_, L[2], &result), kQelOk);
    EXPECT_EQ(result, L[1]);
    // B is still undone, so nothing is in effect from its line on, but it is what a further redo
    // would bring back.
    ASSERT_EQ(JournalFindNext(journal_, L[2], &result, &candidate), kQelOk);
    EXPECT_EQ(result, size);
    EXPECT_EQ(candidate, L[2]) << "B is what redo takes next";
    // Replay from the start applies A and stops.
    ASSERT_EQ(JournalFindNext(journal_, L[1], &result, &candidate), kQelOk);
    EXPECT_EQ(result, L[1]);
}

TEST_F(JournalTest, EmptyJournalHasNoCommands) {
    // Start at 1 so that the zeros expected below prove the functions wrote their results.
    uint32_t result = 1, candidate = 1;
    ASSERT_EQ(JournalFindPrevious(journal_, 0, &result), kQelOk);
    EXPECT_EQ(result, 0u);
    ASSERT_EQ(JournalFindNext(journal_, 0, &result, &candidate), kQelOk);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(candidate, 0u);
    // With no first line there is no owner, even when the caller gives no stamp. The last argument
    // is null here, so the offset of the next line is optional.
    EXPECT_FALSE(JournalBelongsTo(journal_, u"f", nullptr, nullptr));
    uint32_t p = 0;
    // At offset 0 there is no line to step back over, which is reported as an error.
    EXPECT_NE(JournalBackLine(journal_, &p), kQelOk);
}

TEST_F(JournalTest, FirstLineDecidesWhichFileTheJournalBelongsTo) {
    // The stamp rule isn't symmetric. A caller without a stamp matches on the name alone, whatever
    // the line recorded; a caller with one needs the same stamp in the line. Names compare with
    // case.
    struct Case {
        const char16_t* firstLine;
        const char16_t* name;
        const char16_t* stamp;
        bool belongs;
    } cases[] = {
        {u"open_file name \"a.xls\" modified none\n", u"a.xls", nullptr, true},
        {u"open_file name \"a.xls\" modified none\n", u"A.xls", nullptr, false},
        // A journal written without a stamp could be for any file of that name.
        {u"open_file name \"a.xls\" modified none\n", u"a.xls", u"10:20", false},
        {u"open_file name \"a.xls\" modified \"10:20\"\n", u"a.xls", u"10:20", true},
        {u"open_file name \"a.xls\" modified \"10:20\"\n", u"a.xls", u"10:21", false},
        {u"open_file name \"a.xls\" modified \"10:20\"\n", u"a.xls", nullptr, true},
        {u"delete_sheet \"a.xls\"\n", u"a.xls", nullptr, false},
        {u"open_file name \"a.xls\" modified\n", u"a.xls", nullptr, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(k.firstLine)));
        // A second line follows, so the offset returned below must be the end of the first line
        // and not simply the end of the file.
        Replace(std::u16string(k.firstLine) + u"undo\n");
        uint32_t next = 0;
        EXPECT_EQ(JournalBelongsTo(journal_, k.name, k.stamp, &next), k.belongs);
        if (k.belongs) {
            // The first case's line has 37 units, so the next one starts at byte 74.
            EXPECT_EQ(next, uint32_t(std::u16string(k.firstLine).size() * 2));
        }
    }
}

TEST_F(JournalTest, FailedWriteLeavesNoPartialLine) {
    JournalCommand open;
    JournalCommandInit(&open, kJournalOpenFile);
    open.openFile.fileName = T(u"f.xls");
    ASSERT_EQ(JournalWriteLine(journal_, 0, &open), kQelOk);
    // The end of the one good line, and the place where each attempt below writes.
    uint32_t lineEnd = JournalGetSize(journal_);

    JournalCommand edit;
    JournalCommandInit(&edit, kJournalEditCell);
    edit.editCell.sheet = T(u"S");
    edit.editCell.newText = T(u"1234567890");
    edit.editCell.newLength = 10;
    // Every budget short of the whole line fails the write and leaves the journal as it was.
    for (uint64_t budget : {0ull, 1ull, 10ull, 41ull}) {
        SCOPED_TRACE(budget);
        file_.writeBudget = budget;
        EXPECT_NE(JournalWriteLine(journal_, lineEnd, &edit), kQelOk);
        // Checks the journal's own size first and the real bytes next: the two could differ if
        // just one of them were set back after the failure.
        EXPECT_EQ(JournalGetSize(journal_), lineEnd);
        EXPECT_EQ(file_.data.size(), lineEnd);
    }
    file_.writeBudget = UINT64_MAX;
    JournalCommand undo;
    JournalCommandInit(&undo, kJournalUndo);
    undo.marker.count = 1;
    ASSERT_EQ(JournalWriteLine(journal_, lineEnd, &undo), kQelOk);
    // The undo line is much shorter than the edit that failed at the same offset, so anything left
    // of the edit would show up behind it.
    EXPECT_EQ(FileText(), u"open_file name \"f.xls\" modified none\nundo\n");

    // Reopened, the file reads as whole lines.
    JournalClose(journal_);
    ASSERT_EQ(JournalOpen(&io_, &allocator_, &journal_), kQelOk);
    JournalCommand back;
    uint32_t next = 0;
    // Parsing from the old end of the file shows that the line after the failures starts exactly
    // there.
    ASSERT_EQ(JournalParseLine(journal_, lineEnd, &back, &next), kQelOk);
    EXPECT_EQ(back.type, uint32_t(kJournalUndo));
    JournalCommandFree(journal_, &back);
    JournalCommandFree(journal_, &open);
    JournalCommandFree(journal_, &edit);
    JournalCommandFree(journal_, &undo);
}

// A new first line must also remove all that follows. Both open_file lines have the same length
// here, so without the cut the old delete_sheet and undo lines would follow intact and count as
// the new file's history.
TEST_F(JournalTest, OpenFileLineAtZeroDiscardsTheOldHistory) {
    Replace(u"open_file name \"old.xls\" modified none\ndelete_sheet \"A\"\nundo\n");
    JournalCommand open;
    JournalCommandInit(&open, kJournalOpenFile);
    open.openFile.fileName = T(u"new.xls");
    ASSERT_EQ(JournalWriteLine(journal_, 0, &open), kQelOk);
    EXPECT_EQ(FileText(), u"open_file name \"new.xls\" modified none\n");
    JournalCommandFree(journal_, &open);
}

} // namespace
