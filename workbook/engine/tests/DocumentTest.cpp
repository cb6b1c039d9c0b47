// The document and sheet interface over a new in-memory workbook, the answers of handles whose
// back-end is not built, and the in-memory sheet operations behind it: rows, comments, shared
// formula lookup, the cell content setters and the completion of a loaded sheet.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "workbook/document/Document.h"
#include "workbook/base/DynArray.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/engine/MemSheetCell.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/Workbook.h"
#include "workbook/engine/tests/PoolTestSupport.h"
#include "workbook/engine/formula/FormulaNode.h"

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace document_test {

namespace {

// A null pointer becomes a visible marker, because building a std::u16string from null is
// undefined; a missing name then shows up as a plain mismatch.
std::u16string Str(const WCHAR* s) { return s ? std::u16string(s) : std::u16string(u"<null>"); }

// Owns an in-memory workbook for the length of one test. The constructor sets up the host and
// locale before WorkbookCreate uses them, and the destructor frees the workbook before the locale.
// The members outlive the destructor's body, so the swap file is still there while the workbook is
// freed.
struct NewDocument {
    MemoryFile file;
    EngineLocale locale{};
    Document doc{};
    NewDocument() {
        doc.backEnd = kBackEndInMemory;
        doc.host.swapFile = MemoryFileIo(&file);
        doc.host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(16) << 20; });
        EXPECT_EQ(EngineLocaleInitEnglish(&locale), kQelOk);
        Workbook* book = nullptr;
        // A new workbook needs neither loader nor sheet callbacks, hence the two nulls. Creation
        // also attaches the workbook to the document, which the next check confirms. A constructor
        // cannot use the ASSERT forms, so a failure here is recorded and the test goes on.
        EXPECT_EQ(WorkbookCreate(&doc.host, &locale, &doc, kWorkbookNew, nullptr, nullptr, &book), kQelOk);
        EXPECT_EQ(DocumentGetWorkbook(&doc), book);
    }
    ~NewDocument() {
        // The workbook is found through the document, so a test that detaches it has to attach it
        // again before the fixture goes away.
        Workbook* book = DocumentGetWorkbook(&doc);
        WorkbookFree(&book);
        EngineLocaleFree(&locale);
    }
    Sheet* sheet(uint32_t i) { return DocumentGetSheet(&doc, i); }
    MemSheet* mem(uint32_t i) { return SheetAsMemSheet(sheet(i)); }
};

TEST(Document, NewWorkbookThroughTheHandles) {
    NewDocument d;
    Document* doc = &d.doc;
    EXPECT_TRUE(DocumentIsInMemory(doc));
    // Addresses are compared, so the handle must lead to the workbook's own host field and not to
    // an equal copy.
    EXPECT_EQ(DocumentGetHost(doc), &DocumentGetWorkbook(doc)->host);
    ASSERT_EQ(DocumentGetSheetCount(doc), 3u);
    EXPECT_EQ(DocumentGetSheet(doc, 3), nullptr);
    for (uint32_t i = 0; i < 3; ++i) {
        Sheet* s = d.sheet(i);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->backEnd, kBackEndInMemory);
        EXPECT_EQ(SheetGetDocument(s), doc);
        EXPECT_EQ(SheetGetIndex(s), int32_t(i));
        EXPECT_EQ(SheetGetType(s), 0u);
        EXPECT_EQ(SheetGetVisibility(s), 0u);
        EXPECT_EQ(Str(SheetGetName(s)), Str(d.locale.initialSheetNames[i]));
        EXPECT_EQ(SheetGetDefaultRowHeight(s), 255u);
        // The used range is a last index plus one, so a sheet without cells still reports one row
        // and one column.
        EXPECT_EQ(SheetGetUsedRowCount(s), 1u);
        EXPECT_EQ(SheetGetUsedColumnCount(s), 1u);
        EXPECT_FALSE(SheetIsProtected(s));
    }

    // Sheet lookup is exact and case-sensitive on the in-memory back-end.
    const WCHAR* first = SheetGetName(d.sheet(0));
    const uint32_t n = WStrLen(first);
    // With length n only the part before "!A1" is read, so the name is found inside a longer
    // reference; with -1 the whole string counts and nothing matches.
    std::u16string withRef = std::u16string(first) + u"!A1";
    // Both forms are made because the name may already be in one case; the table uses the one that
    // differs, so the case check cannot turn into an exact match.
    std::u16string upper(first), lower(first);
    for (auto& c : upper) c = WCharToUpper(c);
    for (auto& c : lower) c = WCharToLower(c);
    struct {
        std::u16string name;
        int32_t length;
        int32_t index;
    } finds[] = {
        {first, -1, 0},
        {withRef, int32_t(n), 0},
        {withRef, -1, -1},
        {std::u16string(first).substr(0, n - 1), -1, -1},
        {upper == first ? lower : upper, -1, -1},
        {Str(SheetGetName(d.sheet(2))), -1, 2},
    };
    for (const auto& f : finds) {
        SCOPED_TRACE(std::string(f.name.begin(), f.name.end()));
        EXPECT_EQ(DocumentFindSheetIndex(doc, f.name.c_str(), f.length), f.index);
        // The pointer lookup has to agree with the index lookup: -1 there means null here.
        EXPECT_EQ(DocumentFindSheet(doc, f.name.c_str(), f.length), f.index < 0 ? nullptr : d.sheet(f.index));
    }

    EXPECT_EQ(Str(DocumentGetNumberFormatCode(doc, 3, nullptr)), u"#,##0");
    // Number format ids from 164 up are for custom formats, and a new workbook has none.
    EXPECT_EQ(DocumentGetNumberFormatCode(doc, 164, nullptr), nullptr);
    XfDisplayInfo di{};
    ASSERT_EQ(DocumentGetXfDisplayInfo(doc, 0, &di, nullptr), kQelOk);
    EXPECT_EQ(Str(di.numberFormatCode), u"General");
    // Only XF 0 exists in a new workbook, so index 1 is already out of range.
    EXPECT_EQ(DocumentGetXfDisplayInfo(doc, 1, &di, nullptr), generalErrUnknownError);
    XfInfo xi{};
    // kDefaultCellXf is not an index into the table but asks for the format that applies in the
    // given column, here 4; a real index such as 7 is checked against the table.
    EXPECT_EQ(DocumentGetXfInfo(d.sheet(0), kDefaultCellXf, 4, &xi), kQelOk);
    EXPECT_EQ(DocumentGetXfInfo(d.sheet(0), 7, 4, &xi), generalErrUnknownError);
    EXPECT_EQ(DocumentFindPaletteIndex(doc, CellColor{{255, 255, 0, 0}}), 2);
    // Red 250 is in no palette entry, so the nearest one is taken. It is found at 10, although the
    // exact red above is found at 2.
    EXPECT_EQ(DocumentFindPaletteIndex(doc, CellColor{{255, 250, 0, 0}}), 10);
    DocumentBeginRowCache(doc); // nothing to cache for in-memory rows
    DocumentEndRowCache(doc);
}

TEST(Document, ViewStateThroughTheHandles) {
    NewDocument d;
    Sheet* s = d.sheet(1);
    uint8_t window[kWindowSettingsSize];
    ASSERT_EQ(SheetGetWindowSettings(s, window), kQelOk);
    // The settings block is raw bytes, and its first word is little-endian: byte 0 is 0xB6 and
    // byte 1 is 0.
    EXPECT_EQ(window[0] | window[1] << 8, 0x00B6);
    window[2] = 7;
    // Bytes at both ends of the block are changed, so the comparison below shows that it is stored
    // as a whole and not field by field.
    window[19] = 9;
    ASSERT_EQ(SheetSetWindowSettings(s, window), kQelOk);
    uint8_t back[kWindowSettingsSize];
    ASSERT_EQ(SheetGetWindowSettings(s, back), kQelOk);
    EXPECT_EQ(std::memcmp(back, window, sizeof back), 0);

    // The active pane starts at 3, loses 2 for a horizontal split value and 1 for a vertical one:
    // (4, 0) gives 1, (0, 2) gives 2 and (4, 2) gives 0.
    struct {
        uint16_t h, v, active;
    } panes[] = {{0, 0, 3}, {4, 0, 1}, {0, 2, 2}, {4, 2, 0}};
    for (const auto& p : panes) {
        // 99 is no valid pane, so a call that does not choose one is noticed.
        SheetPaneSettings pane{p.h, p.v, 5, 6, 99};
        ASSERT_EQ(SheetSetPane(s, &pane), kQelOk);
        EXPECT_EQ(pane.activePane, p.active); // handed back with the active pane chosen
        SheetPaneSettings stored{};
        ASSERT_EQ(SheetGetPane(s, &stored), kQelOk);
        EXPECT_EQ(stored.activePane, p.active);
        EXPECT_EQ(stored.topRow, 5);
    }

    // The corners are passed column first: (2, 3) to (4, 5) means columns 2 to 4 and rows 3 to 5.
    ASSERT_EQ(SheetSetSelection(s, 2, 3, 4, 5), kQelOk);
    uint32_t c0 = 99, r0 = 99, c1 = 99, r1 = 99;
    ASSERT_EQ(SheetGetSelection(s, &c0, &r0, &c1, &r1), kQelOk);
    EXPECT_EQ((std::array<uint32_t, 4>{c0, r0, c1, r1}), (std::array<uint32_t, 4>{2, 3, 4, 5}));
    // The outputs are optional; a caller that wants just the first corner passes null for the
    // rest.
    ASSERT_EQ(SheetGetSelectedRange(s, &c0, &r0, nullptr, nullptr), kQelOk);
    EXPECT_EQ(c0, 2u);
    // Outside the 65536 x 256 grid the selection is refused and stays.
    EXPECT_EQ(SheetSetSelection(s, 256, 0, 256, 0), generalErrUnknownError);
    // Row 65536 is one past the last row and would become 0 in 16 bits, so it has to be refused
    // before it is stored.
    EXPECT_EQ(SheetSetSelection(s, 0, 65536, 0, 65536), generalErrUnknownError);
    ASSERT_EQ(SheetGetSelection(s, &c0, nullptr, nullptr, nullptr), kQelOk);
    EXPECT_EQ(c0, 2u);

    // Protection: in-memory sheets still let columns be hidden (the caller checks the mask).
    ASSERT_EQ(SheetSetProtected(s, 1), kQelOk);
    EXPECT_TRUE(SheetIsProtected(s));
    EXPECT_EQ(SheetSetColumnHidden(s, 3, 1), kQelOk);
    ASSERT_EQ(SheetSetProtected(s, 2), kQelOk); // only 1 protects
    EXPECT_FALSE(SheetIsProtected(s));

    MemSheet* m = d.mem(1);
    // The range lists the row first: rows 1 to 3 and columns 2 to 4, so lastColumn is 4.
    CellRange r{1, 2, 3, 4};
    ASSERT_EQ(ChunkArrayInsertAt(&m->merged, 0, &r), kQelOk);
    // The call fills this array with the ranges; it belongs to the caller and is freed here, apart
    // from the sheet's own list.
    DynArray copy{};
    ASSERT_EQ(SheetGetMergedRanges(s, &copy), kQelOk);
    ASSERT_EQ(copy.count, 1u);
    EXPECT_EQ(static_cast<CellRange*>(DynArrayAt(&copy, 0))->lastColumn, 4);
    DynArrayFree(&copy);

    // A used range beyond the 65536 x 256 grid is clamped to its edge, never wrapped.
    m->usedLastColumn = 300;
    m->usedLastRow = 70000;
    // The last column 300 means 301 columns, cut to 256. The last row 70000 means 70001 rows, cut
    // to 65536; in 16 bits it would have come out as 4465.
    EXPECT_EQ(SheetGetUsedColumnCount(s), 256u);
    EXPECT_EQ(SheetGetUsedRowCount(s), 65536u);
}

TEST(Document, ColumnAndRowLayout) {
    NewDocument d;
    Sheet* s = d.sheet(0);
    const uint32_t unit = d.mem(0)->charWidthUnit;
    ASSERT_GT(unit, 0u);
    // A column without a width of its own is eight character units wide.
    const uint32_t def = 8 * unit;
    uint32_t pos = 0;
    // The return value is the column's own width and the output is its left edge, the sum of the
    // widths before it: 3 * def for column 3.
    EXPECT_EQ(SheetGetColumnPosition(s, 3, &pos), def);
    EXPECT_EQ(pos, 3 * def);
    ASSERT_EQ(SheetSetColumnHidden(s, 1, 1), kQelOk);
    EXPECT_TRUE(SheetIsColumnHidden(s, 1));
    // A hidden column has width 0, so the columns after it move left by one default width.
    EXPECT_EQ(SheetGetColumnPosition(s, 1, &pos), 0u);
    EXPECT_EQ(SheetGetColumnPosition(s, 3, &pos), def);
    EXPECT_EQ(pos, 2 * def);
    ASSERT_EQ(SheetSetColumnWidth(s, 2, 1000), kQelOk);
    EXPECT_EQ(SheetGetColumnPosition(s, 2, &pos), 1000u);
    EXPECT_EQ(SheetGetColumnPosition(s, 4, &pos), def);
    // Column 0 counts def, hidden column 1 nothing, column 2 its 1000 and column 3 def again.
    EXPECT_EQ(pos, def + 1000 + def);
    EXPECT_EQ(SheetGetColumnPosition(nullptr, 4, &pos), 0u);
    // Without a sheet the output is cleared too, so no earlier position is left in it.
    EXPECT_EQ(pos, 0u);

    // Rows: 255 twips each until changed; hidden rows count 0.
    struct Step {
        uint32_t row;
        int op; // 0 height, 1 hide, 2 show
        uint32_t value;
        // The top of row 10 starts at 10 * 255 = 2550. Row 2 at 400 adds 145, hiding row 3 takes
        // 255 away, and the default mark takes the 145 back. Row 9 at 100 takes 155, and hiding
        // row 10 leaves its own top alone.
        uint32_t heightOf2, heightOf3, topOf10;
    } steps[] = {
        {2, 0, 400, 400, 255, 2550 + 145},
        {3, 1, 0, 400, 0, 2550 + 145 - 255},
        {2, 0, kRowHeightDefaultMark, 255, 0, 2550 - 255},
        {3, 2, 0, 255, 255, 2550},
        {9, 0, 100, 255, 255, 2550 - 155},
        {10, 1, 0, 255, 255, 2550 - 155},
    };
    for (const auto& st : steps) {
        // Row and operation are packed into one number for the message: 31 is hiding row 3.
        SCOPED_TRACE(st.row * 10 + st.op);
        QelError e = st.op == 0 ? SheetSetRowHeight(s, st.row, st.value) : SheetSetRowHidden(s, st.row, st.op == 1);
        ASSERT_EQ(e, kQelOk);
        EXPECT_EQ(SheetGetRowPosition(s, 2, nullptr), st.heightOf2);
        EXPECT_EQ(SheetGetRowPosition(s, 3, nullptr), st.heightOf3);
        uint32_t top = 0;
        SheetGetRowPosition(s, 10, &top);
        EXPECT_EQ(top, st.topOf10);
    }
    EXPECT_TRUE(SheetIsRowHidden(s, 10));
    EXPECT_FALSE(SheetIsRowHidden(s, 3));
    // Both outputs start at 1, so the 0 expected in has must really be written. Row 3 has been
    // hidden and shown, yet that gives it no format of its own.
    uint16_t xf = 1;
    uint8_t has = 1;
    EXPECT_EQ(SheetGetRowXf(s, 3, &xf, &has), kQelOk);
    EXPECT_EQ(has, 0);
}

// The .xls back-end's answers are tested with real workbooks beside its reader (workbook/fileio); here
// only what every operation does without a handle.
TEST(Document, NullHandles) {
    EXPECT_FALSE(DocumentIsInMemory(nullptr));
    EXPECT_EQ(DocumentGetSheetCount(nullptr), 0u);
    uint8_t window[kWindowSettingsSize] = {};
    SheetPaneSettings pane{};
    uint32_t v = 0;
    DynArray merged{};
    Sheet* s = nullptr;
    // Operations that return an error report the null handle, while those that return a value give
    // an empty one: 0, false, null or -1. The other arguments are valid, so the missing sheet is
    // the one cause.
    const QelError want = generalErrNULLPointer;
    EXPECT_EQ(SheetSetProtected(s, 1), want);
    EXPECT_EQ(SheetGetWindowSettings(s, window), want);
    EXPECT_EQ(SheetSetWindowSettings(s, window), want);
    EXPECT_EQ(SheetGetPane(s, &pane), want);
    EXPECT_EQ(SheetSetPane(s, &pane), want);
    EXPECT_EQ(SheetGetSelection(s, &v, &v, &v, &v), want);
    EXPECT_EQ(SheetSetSelection(s, 0, 0, 0, 0), want);
    EXPECT_EQ(SheetGetMergedRanges(s, &merged), want);
    EXPECT_EQ(SheetSetColumnWidth(s, 0, 10), want);
    EXPECT_EQ(SheetSetColumnHidden(s, 0, 1), want);
    EXPECT_EQ(SheetSetRowHeight(s, 0, 10), want);
    EXPECT_EQ(SheetSetRowHidden(s, 0, 1), want);
    EXPECT_EQ(SheetGetColumnPosition(s, 2, &v), 0u);
    EXPECT_EQ(SheetGetRowPosition(s, 2, &v), 0u);
    EXPECT_FALSE(SheetIsRowHidden(s, 2));
    EXPECT_EQ(SheetGetName(s), nullptr);
    EXPECT_EQ(SheetGetIndex(s), -1);
    EXPECT_EQ(SheetGetDocument(s), nullptr);
}

TEST(MemSheet, RowRecordsAndOffsets) {
    NewDocument d;
    MemSheet* m = d.mem(0);
    // The rows are set in the order 5, 1, 3, so the order checked below comes from the sheet and
    // not from the calls.
    ASSERT_EQ(MemSheetSetRowInfo(m, 5, true, 600, true, kRowHiddenFlag), kQelOk);
    ASSERT_EQ(MemSheetSetRowHeight(m, 1, 500), kQelOk);
    ASSERT_EQ(MemSheetSetRowHeight(m, 3, 100), kQelOk);
    ASSERT_EQ(m->rows.count, 3u);
    // Copies the record on each call, so later checks see the current height and flags.
    auto row = [&](uint32_t i) { return *static_cast<RowRecord*>(ChunkArrayAt(&m->rows, i)); };
    EXPECT_EQ(row(0).row, 1u); // kept in row order
    EXPECT_EQ(row(1).row, 3u);
    EXPECT_EQ(row(2).flags, kRowHidden | kRowUserHeight);
    uint32_t top, height, hidden;
    MemSheetGetRowExtent(m, 5, &top, &height, &hidden);
    // The rows above row 5 add up to 1365: the default for rows 0, 2 and 4, 500 for row 1 and 100
    // for row 3.
    EXPECT_EQ(top, 255u + 500 + 255 + 100 + 255);
    EXPECT_EQ(height, 600u); // the extent keeps a hidden row's height ...
    EXPECT_EQ(hidden, uint32_t(kRowHiddenFlag));
    // The outputs come height first here, whereas MemSheetGetRowExtent gives the top first;
    // swapping them compiles without a warning.
    MemSheetGetRowPosition(m, 5, &height, &top);
    EXPECT_EQ(height, 0u); // ... its position does not
    ASSERT_EQ(MemSheetSetRowHeight(m, 1, kRowHeightDefaultMark), kQelOk);
    // The mark is not stored as a height: the record stays, takes the default 255 and loses its
    // user-height flag.
    EXPECT_EQ(row(0).height, 255u);
    EXPECT_EQ(row(0).flags & kRowUserHeight, 0u);
    // Rows from offsets: 0 255 | 1 255 | 2 255 | 3 100 | 4 255 | 5 hidden | 6 ...
    struct {
        // A row owns the offsets from its top up to one below the next top: 764 is the last of row
        // 2 and 765 the first of row 3. Hidden row 5 has no extent, so 1120, where it would start,
        // already belongs to row 6.
        uint32_t offset, row;
    } offsets[] = {{0, 0}, {254, 0}, {255, 1}, {764, 2}, {765, 3}, {864, 3}, {865, 4}, {1120, 6}, {1375, 7}};
    for (const auto& o : offsets) {
        uint32_t r = 99;
        MemSheetRowAtOffset(m, o.offset, &r);
        EXPECT_EQ(r, o.row) << o.offset;
    }
    // Starts at 1 so that the 0 must be written; row 3 has a height of its own, 100.
    uint8_t mark = 1;
    MemSheetRowHeightIsDefaultMark(m, 3, &mark);
    EXPECT_EQ(mark, 0);
}

TEST(MemSheet, CommentsAreFoundCopiedAndReordered) {
    NewDocument d;
    MemSheet* m = d.mem(0);
    const struct {
        uint32_t column, row;
        const WCHAR* text;
    } seed[] = {{1, 2, u"two"}, {1, 3, u"three"}, {1, 4, nullptr}, {5, 3, u"outside"}};
    for (const auto& c : seed) {
        // The text is a heap copy that passes to the sheet's list with the entry; the test does
        // not free it.
        CommentEntry e{c.column, c.row, c.text ? WStrDup(c.text) : nullptr, {}};
        ASSERT_EQ(ChunkArrayInsertAt(&m->comments, m->comments.count, &e), kQelOk);
    }
    uint8_t flag = 9;
    MemSheetHasComment(m, 1, 2, &flag);
    EXPECT_EQ(flag, 1);
    MemSheetHasComment(m, 1, 4, &flag); // an entry without text is no comment
    EXPECT_EQ(flag, 0);
    CellNote* note = nullptr;
    // The note is handed to the caller, who frees it with CellNoteFree.
    ASSERT_EQ(MemSheetGetComment(m, 1, 3, &note), kQelOk);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(Str(note->text), u"three");
    EXPECT_EQ(note->row, 3);
    EXPECT_EQ(note->objectId, 0u);
    CellNoteFree(note);
    // A cell without a comment is no error. The pointer still holds the freed note from above, so
    // the call must overwrite it with null.
    ASSERT_EQ(MemSheetGetComment(m, 2, 2, &note), kQelOk);
    EXPECT_EQ(note, nullptr);

    // Rows 2-4 of columns 0-3 sorted as 4, 2, 3.
    PackedRange range{2, 0, 4, 3};
    // Entry i names the old row that moves to row 2 + i: old row 4 goes to 2, old 2 to 3 and old 3
    // to 4.
    const uint16_t perm[] = {4, 2, 3};
    // Row 5 lies outside rows 2 to 4, so this is no reordering of the range. The whole list has to
    // be checked before the first entry moves.
    const uint16_t bad[] = {4, 2, 5};
    PackedRange inverted{4, 0, 2, 3};
    EXPECT_EQ(MemSheetReorderComments(m, &range, bad), generalErrUnknownError);
    EXPECT_EQ(MemSheetReorderComments(m, &inverted, perm), generalErrUnknownError);
    // Entries keep their index in the list and change their row, so at(i) names the same comment
    // before and after.
    auto at = [&](uint32_t i) { return static_cast<CommentEntry*>(ChunkArrayAt(&m->comments, i)); };
    EXPECT_EQ(at(0)->row, 2u); // refused: nothing moved
    ASSERT_EQ(MemSheetReorderComments(m, &range, perm), kQelOk);
    EXPECT_EQ(at(0)->row, 3u);
    EXPECT_EQ(at(1)->row, 4u);
    EXPECT_EQ(at(2)->row, 2u);
    EXPECT_EQ(at(3)->row, 3u); // column 5 lies outside the range
}

// Builds a record from its range and anchor, row before column; the fields not named stay zero.
SharedFormula Shared(uint8_t flags, uint16_t r0, uint8_t c0, uint16_t r1, uint8_t c1, uint16_t ar, uint8_t ac) {
    SharedFormula f{};
    f.flags = flags;
    f.firstRow = r0;
    f.firstColumn = c0;
    f.lastRow = r1;
    f.lastColumn = c1;
    f.anchorRow = ar;
    f.anchorColumn = ac;
    return f;
}

TEST(MemSheet, SharedFormulaFinders) {
    NewDocument d;
    MemSheet* m = d.mem(0);
    // Record 1 carries the array flag and an anchor at (7, 7) outside its own range, so a match by
    // first cell and a match by anchor can be told apart.
    SharedFormula first[] = {Shared(0, 0, 0, 9, 3, 0, 0), Shared(1, 2, 1, 4, 2, 7, 7), Shared(0, 3, 2, 3, 2, 3, 2)};
    SharedFormula second[] = {Shared(0, 0, 0, 20, 9, 0, 0)};
    for (auto& f : first) ASSERT_EQ(ChunkArrayInsertAt(&m->formulas, m->formulas.count, &f), kQelOk);
    for (auto& f : second) ASSERT_EQ(ChunkArrayInsertAt(&m->secondFormulas, 0, &f), kQelOk);
    // Gives pointers into the list itself. They serve as the expected results below, so no record
    // may be added after they are taken.
    auto F = [&](uint32_t i) { return static_cast<SharedFormula*>(ChunkArrayAt(&m->formulas, i)); };
    // All three records of the first list cover column 2, row 3. Cell (0, 9) lies in the second
    // list's range too, but the first list is asked first. Column 5 is covered by the second list
    // alone.
    struct {
        uint32_t column, row;
        SharedFormula* want;
    } cover[] = {
        {2, 3, F(2)}, // the newest covering entry wins
        {1, 3, F(1)},
        {0, 9, F(0)},
        {5, 15, static_cast<SharedFormula*>(ChunkArrayAt(&m->secondFormulas, 0))},
        {10, 0, nullptr},
    };
    for (const auto& c : cover) EXPECT_EQ(MemSheetFindSharedFormula(m, c.column, c.row), c.want);
    // This finder takes the row first, while MemSheetFindSharedFormula takes the column first.
    EXPECT_EQ(MemSheetFindSharedFormulaAt(m, 2, 1), F(1)); // an array formula by its first cell
    EXPECT_EQ(MemSheetFindSharedFormulaAt(m, 7, 7), F(1)); // any record by its anchor
    EXPECT_EQ(MemSheetFindSharedFormulaAt(m, 3, 2), F(2));
    // Cell (5, 5) lies inside the second list's range but is neither a first cell nor an anchor;
    // being covered is not enough here.
    EXPECT_EQ(MemSheetFindSharedFormulaAt(m, 5, 5), nullptr);
}

TEST(MemSheet, CellContentSettersOwnAndMarkChanged) {
    Cell cell{};
    cell.flags = kCellStored | kCellSwapCurrent;
    CellValueSetString(&cell.value, WStrDup(u"old text"));
    // A recalculation stores the result of the cell's own formula: the formula must survive.
    Formula f{};
    ASSERT_EQ(FormulaSetText(&f, u"=1+2", 0), kQelOk);
    // The cell takes over what f holds, so f is not freed by the test.
    CellSetFormula(&cell, &f);
    EXPECT_EQ(cell.value.cls, uint32_t(kCellFormula));
    EXPECT_EQ(cell.value.value.type, uint32_t(kValueText)); // the former value is the cached result
    EXPECT_EQ(cell.flags & kCellSwapCurrent, 0);
    Value three{};
    three.type = kValueInt;
    three.integer = 3;
    // The formula argument points into the cell itself. The setter has to notice this and keep it:
    // freeing the old formula first would destroy the one being stored.
    CellSetFormulaResult(&cell, &cell.value.formula, &three);
    EXPECT_EQ(Str(cell.value.formula.text), u"=1+2");
    EXPECT_EQ(cell.value.value.integer, 3);
    // The same holds for CellSetFormula when it is given the cell's own formula.
    CellSetFormula(&cell, &cell.value.formula);
    EXPECT_EQ(Str(cell.value.formula.text), u"=1+2");
    Formula g{};
    ASSERT_EQ(FormulaSetText(&g, u"=A1", 0), kQelOk);
    CellSetFormulaResult(&cell, &g, nullptr); // the old formula is freed (ASan watches)
    EXPECT_EQ(Str(cell.value.formula.text), u"=A1");
    CellValue v{};
    CellValueSetNumber(&v, 2.5);
    cell.flags |= kCellSwapCurrent;
    CellSetValue(&cell, &v);
    EXPECT_EQ(cell.value.value.number, 2.5);
    // Setting a value clears the swap-current flag, since the copy in the swap file is out of
    // date, and keeps the stored flag.
    EXPECT_EQ(cell.flags & (kCellStored | kCellSwapCurrent), kCellStored);
    CellClearValue(&cell);
    EXPECT_EQ(cell.value.value.type, uint32_t(kValueEmpty));
    CellValueFree(&cell.value);
}

// A recalculation that stores what the cell already holds leaves the swap file's copy current (the
// block need not be written again); any other result, or another formula, marks the cell changed.
TEST(MemSheet, AnEqualResultLeavesTheSwapCopyCurrent) {
    const auto number = [](double d) {
        Value v{};
        v.type = kValueNumber;
        v.number = d;
        return v;
    };
    const auto typed = [](uint32_t type, uint32_t payload) {
        Value v{};
        v.type = type;
        if (type == kValueInt) v.integer = int32_t(payload);
        if (type == kValueError) v.error = payload;
        if (type == kValueBool) v.boolean = uint8_t(payload);
        return v;
    };
    struct Case {
        const char* name;
        Value before, after;
        bool current; // the swap copy stays current
    };
    // Equal means the same type and the same bits: integer 4 and number 4.0 differ in type, and
    // 0.0 and -0.0 differ in bits although == calls them equal.
    const Case cases[] = {
        {"same number", number(7.25), number(7.25), true},
        {"other number", number(7.25), number(7.5), false},
        {"zero against minus zero", number(0.0), number(-0.0), false},
        {"same integer", typed(kValueInt, 4), typed(kValueInt, 4), true},
        {"integer against number", typed(kValueInt, 4), number(4), false},
        {"same error", typed(kValueError, 7), typed(kValueError, 7), true},
        {"other error", typed(kValueError, 7), typed(kValueError, 15), false},
        {"same boolean", typed(kValueBool, 1), typed(kValueBool, 1), true},
        {"other boolean", typed(kValueBool, 1), typed(kValueBool, 0), false},
        {"empty again", Value{}, Value{}, true},
        {"empty to number", Value{}, number(1), false},
    };
    for (const Case& c : cases) {
        Cell cell{};
        Formula f{};
        ASSERT_EQ(FormulaSetText(&f, u"=A1*2", 0), kQelOk);
        CellValueSetFormula(&cell.value, &f, &c.before);
        // The flags are set after the value, so if the swap flag is gone later,
        // CellSetFormulaResult cleared it.
        cell.flags = kCellStored | kCellSwapCurrent;
        CellSetFormulaResult(&cell, &cell.value.formula, &c.after);
        EXPECT_EQ((cell.flags & kCellSwapCurrent) != 0, c.current) << c.name;
        EXPECT_EQ(cell.value.value.type, c.after.type) << c.name;
        if (c.after.type == kValueNumber)
            EXPECT_EQ(memcmp(&cell.value.value.number, &c.after.number, sizeof(double)), 0) << c.name;
        EXPECT_EQ(Str(cell.value.formula.text), u"=A1*2") << c.name;
        CellValueFree(&cell.value);
    }
    // The same text is still taken as changed, and so is the same result of another formula.
    Cell cell{};
    Formula f{};
    ASSERT_EQ(FormulaSetText(&f, u"=A1", 0), kQelOk);
    Value text{};
    text.type = kValueText;
    text.text = WStrDup(u"same");
    CellValueSetFormula(&cell.value, &f, &text);
    cell.flags = kCellStored | kCellSwapCurrent;
    Value again{};
    again.type = kValueText;
    // A second heap copy with equal letters: the cell takes over the text it is given, so the two
    // values must not share a buffer.
    again.text = WStrDup(u"same");
    CellSetFormulaResult(&cell, &cell.value.formula, &again);
    EXPECT_EQ(cell.flags & kCellSwapCurrent, 0);
    // Set again, because the call above cleared it; otherwise the next check would pass without
    // testing anything.
    cell.flags |= kCellSwapCurrent;
    Formula g{};
    ASSERT_EQ(FormulaSetText(&g, u"=B1", 0), kQelOk);
    Value sameText{};
    sameText.type = kValueText;
    sameText.text = WStrDup(u"same");
    CellSetFormulaResult(&cell, &g, &sameText);
    EXPECT_EQ(cell.flags & kCellSwapCurrent, 0);
    EXPECT_EQ(Str(cell.value.formula.text), u"=B1");
    CellValueFree(&cell.value);
}

struct ReadState {
    int calls = 0;
    QelError answer = kQelOk;
};
// The read callback gets no pointer to test data, so the test talks to it through this global and
// resets it before the first load.
ReadState gRead;

// Adds its records before it returns the chosen answer, so a failing read leaves a partly filled
// sheet behind.
QelError ReadSheet(const WorkbookLoaderRecord*, Document*, MemSheet* sheet) {
    ++gRead.calls;
    // Widths are in characters. The fifth field marks a custom width: 10.0 is kept, while the 3.0
    // without the mark is ignored in favour of the default 8.
    ColumnRecord custom{0, 0, 10.0, 0, 1, 0}, plain{1, 1, 3.0, 0, 0, 0};
    RowRecord user{0, 400, kRowUserHeight}, plainRow{1, 0, kRowHidden};
    EXPECT_EQ(ChunkArrayInsertAt(&sheet->columns, 0, &custom), kQelOk);
    EXPECT_EQ(ChunkArrayInsertAt(&sheet->columns, 1, &plain), kQelOk);
    EXPECT_EQ(ChunkArrayInsertAt(&sheet->rows, 0, &user), kQelOk);
    EXPECT_EQ(ChunkArrayInsertAt(&sheet->rows, 1, &plainRow), kQelOk);
    return gRead.answer;
}

TEST(MemSheet, LoadCompletesTheSheetAndSharesFormulas) {
    NewDocument d;
    Workbook* book = DocumentGetWorkbook(&d.doc);
    MemSheet* m = d.mem(0);
    const uint32_t unit = m->charWidthUnit;
    // Two cells read with their cached values inside a shared range, one outside it.
    for (uint32_t row : {1u, 2u, 6u}) {
        QelError e = kQelOk;
        // The search result for a cell that is not there yet is the place to insert it, so it goes
        // straight on to CellIndexInsert.
        uint32_t at = CellIndexFind(&m->cells, 0, row, &e);
        Cell c{};
        c.row = row;
        CellValueSetInt(&c.value, int32_t(row * 10));
        ASSERT_EQ(CellIndexInsert(&m->cells, at, &c), kQelOk);
    }
    // The range covers rows 1 to 4 of column 0, so the cells in rows 1 and 2 are to become shared
    // formulas and row 6 is to stay a constant.
    SharedFormula sf = Shared(0, 1, 0, 4, 0, 1, 0);
    ASSERT_EQ(ChunkArrayInsertAt(&m->secondFormulas, 0, &sf), kQelOk);
    // Any non-null value marks the sheet as having a part to read. 1 is no real address and must
    // not be dereferenced.
    m->partInfo = reinterpret_cast<void*>(1);
    m->callbacks.words[kSheetCallbackRead] = reinterpret_cast<void*>(&ReadSheet);
    gRead = ReadState{};
    ASSERT_EQ(MemSheetLoad(book, &d.doc, m), kQelOk);
    EXPECT_EQ(gRead.calls, 1);
    auto col = [&](uint32_t i) { return *static_cast<ColumnRecord*>(ChunkArrayAt(&m->columns, i)); };
    EXPECT_EQ(col(0).width, 10.0 * unit);
    EXPECT_EQ(col(1).width, 8.0 * unit); // without a custom width the default counts
    auto row = [&](uint32_t i) { return *static_cast<RowRecord*>(ChunkArrayAt(&m->rows, i)); };
    EXPECT_EQ(row(0).height, 400u);
    // Without a height of its own a row fits its tallest font: the default 11-point font's 269 twips.
    EXPECT_EQ(row(1).height, 269u);
    for (uint32_t r : {1u, 2u, 6u}) {
        QelError e = kQelOk;
        CellHandle h = CellIndexLookup(&m->cells, 0, r, &e);
        ASSERT_NE(h, nullptr);
        if (r == 6) {
            EXPECT_EQ(h->value.cls, uint32_t(kCellConstant));
        } else {
            ASSERT_EQ(h->value.cls, uint32_t(kCellFormula));
            ASSERT_EQ(h->value.formula.nodeCount, 1u);
            // The cell's formula is a single node that refers to the shared record, so the record
            // must stay where it is while cells point to it.
            EXPECT_EQ(h->value.formula.nodes[0].type, uint32_t(kNodeShared));
            EXPECT_EQ(h->value.formula.nodes[0].shared, ChunkArrayAt(&m->secondFormulas, 0));
            EXPECT_EQ(h->value.value.integer, int32_t(r * 10)); // the cached result stays
        }
        // Each successful lookup is paired with a release, here once per pass of the loop.
        CellHandleRelease(&h);
    }

    // A failing read detaches the workbook from the document; a chart part cannot be read yet.
    gRead.answer = generalErrMemoryError;
    EXPECT_EQ(MemSheetLoad(book, &d.doc, d.mem(1)), kQelOk); // no part: nothing read
    d.mem(1)->partInfo = m->partInfo;
    d.mem(1)->callbacks.words[kSheetCallbackRead] = reinterpret_cast<void*>(&ReadSheet);
    EXPECT_EQ(MemSheetLoad(book, &d.doc, d.mem(1)), generalErrMemoryError);
    EXPECT_EQ(DocumentGetWorkbook(&d.doc), nullptr);
    // Attached again by hand: the fixture finds the workbook through the document and could not
    // free it otherwise.
    DocumentSetWorkbook(&d.doc, book);
    d.mem(2)->type = 2;
    d.mem(2)->partInfo = m->partInfo;
    EXPECT_EQ(MemSheetLoad(book, nullptr, d.mem(2)), generalErrNotImplemented);
    // The made-up part pointers are cleared before the fixture frees the workbook, so nothing
    // takes them for real parts.
    m->partInfo = d.mem(1)->partInfo = d.mem(2)->partInfo = nullptr;
}

// The chart table: kinds by index (-1 the first, past the end 0x073700FF), a chart of a kind the
// program does not draw never gets a model, names are the titles of the charts that have one, and a
// chart sheet lists none.
TEST(MemSheet, ChartTableKindsNamesAndUnloadableEntries) {
    NewDocument d;
    MemSheet* m = d.mem(0);
    uint8_t kind = 9;
    // -1 asks for the first chart, so an empty table has to be refused like any index past the
    // end.
    EXPECT_EQ(MemSheetGetChartKind(m, -1, &kind), generalErrUnknownError);
    SheetChartEntry e{};
    e.kind = 1;
    e.partPath = CStrDup("xl/charts/chart1.xml");
    ASSERT_EQ(ChunkArrayInsertAt(&m->charts, 0, &e), kQelOk);
    SheetChartEntry titled{};
    titled.title.text = WStrDup(u"Sales");
    ASSERT_EQ(ChunkArrayInsertAt(&m->charts, 1, &titled), kQelOk);
    EXPECT_EQ(MemSheetGetChartKind(m, -1, &kind), kQelOk);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(MemSheetGetChartKind(m, 2, &kind), generalErrUnknownError);
    // Starts as a non-null marker, so the call must write the null itself. It still returns
    // success: a chart that cannot be drawn is no error.
    ChartModel* model = reinterpret_cast<ChartModel*>(1);
    EXPECT_EQ(MemSheetLoadChart(m, static_cast<SheetChartEntry*>(ChunkArrayAt(&m->charts, 0)), &model), kQelOk);
    EXPECT_EQ(model, nullptr);
    ChunkArray names{};
    ASSERT_EQ(MemSheetGetChartNames(&d.doc, m, &names), kQelOk);
    // Two charts are listed but one has a title, so there is one name.
    ASSERT_EQ(names.count, 1u);
    EXPECT_EQ(std::u16string(*static_cast<WCHAR**>(ChunkArrayAt(&names, 0))), u"Sales");
    // The names are copies owned by the caller: the text is freed first, then the array that holds
    // the pointer.
    EngineFree(*static_cast<WCHAR**>(ChunkArrayAt(&names, 0)));
    ChunkArrayFree(&names);
    m->type = 2;
    EXPECT_EQ(MemSheetGetChartNames(&d.doc, m, &names), kQelOk); // a chart sheet lists none
    EXPECT_EQ(names.count, 0u);
}

TEST(Workbook, XfInfoTakesTheColumnFormatAndTheParentStyle) {
    NewDocument d;
    Workbook* book = DocumentGetWorkbook(&d.doc);
    MemSheet* m = d.mem(0);
    XfRecord style{};
    style.fontIndex = 0;
    style.numberFormatId = 14;
    style.flags2 = kXfApplyNumberFormat;
    style.horizontal = 3;
    style.flags = kXfApplyAlignment;
    // Inserted at 0, so this record becomes style 0 for each format whose parent is 0, including
    // the workbook's existing XF 0.
    ASSERT_EQ(ChunkArrayInsertAt(&book->styleXfs, 0, &style), kQelOk);
    XfRecord cell{};
    // The cell format marks protection alone as its own; number format and alignment are left to
    // come from the style.
    cell.parentStyle = 0;
    cell.flags = kXfLocked | kXfApplyProtection;
    ASSERT_EQ(ChunkArrayInsertAt(&book->xfs, 1, &cell), kQelOk);
    // The fourth field is the column's format, so column 4 uses XF 1 and column 5 stays with XF 0.
    ColumnRecord c{4, 4, 0, 1, 0, 0};
    ASSERT_EQ(MemSheetPutColumnInfo(m, &c), kQelOk);
    XfInfo info{};
    ASSERT_EQ(DocumentGetXfInfo(d.sheet(0), kDefaultCellXf, 4, &info), kQelOk); // column 4's XF 1
    EXPECT_EQ(info.numberFormatId, 14);
    // The low three bits of the packed alignment hold the horizontal one, which is the style's 3.
    EXPECT_EQ(info.alignment & 7, 3);
    EXPECT_EQ(info.flags & 1, 1);
    ASSERT_EQ(DocumentGetXfInfo(d.sheet(0), kDefaultCellXf, 5, &info), kQelOk); // column 5: XF 0
    EXPECT_EQ(info.numberFormatId, 14); // XF 0 names style 0 too
    // Its own locked bit without a protection of its own: locked, as the sheet's protection test
    // takes it.
    EXPECT_EQ(info.flags & 1, 1);
    uint32_t locked = 0;
    m->protectedFlag = 1;
    ASSERT_EQ(MemSheetIsCellLocked(m, 5, 0, &locked), kQelOk);
    EXPECT_EQ(locked, 1u);
}

} // namespace

namespace {

// What the loader callback reports, and a count of released parts. It is reached as the loader's
// user pointer and, in FreePart, which receives nothing but the part, as a global.
struct FakeLoader {
    uint32_t active = 1;
    QelError answer = kQelOk;
    int partsFreed = 0;
};
FakeLoader gLoader;

void FreePart(void** part) {
    ++gLoader.partsFreed;
    *part = nullptr;
}

// Fills the workbook through the context's functions and returns the chosen answer last, so a run
// that is told to fail has already made two sheets that must be released.
QelError LoadTwoSheets(void* user, Document* document, WorkbookLoadContext* context) {
    EXPECT_EQ(user, &gLoader);
    for (const WCHAR* name : {u"Data", u"A very long sheet name that is cut at 31"}) {
        MemSheet* sheet = nullptr;
        // 0x10 stands in for a part and is not dereferenced; FreePart counts it and clears the
        // pointer.
        if (QelError e = context->addSheet(document, reinterpret_cast<void*>(0x10), &sheet); e != kQelOk) return e;
        if (QelError e = context->setSheetProperties(sheet, kSheetPropertyName | kSheetPropertyVisibility, 9,
                                                     name, 1);
            e != kQelOk)
            return e;
    }
    // The text is given as UTF-8: the bytes C3 A9 are one letter, so five bytes become four UTF-16
    // units.
    if (QelError e = context->addSharedString(DocumentGetWorkbook(document), 0, "caf\xC3\xA9"); e != kQelOk)
        return e;
    *context->date1904 = 1;
    *context->activeSheet = gLoader.active;
    return gLoader.answer;
}

QelError ReadNothing(const WorkbookLoaderRecord*, Document*, MemSheet*) { return kQelOk; }

} // namespace

TEST(Workbook, LoadedThroughTheLoaderContext) {
    MemoryFile file;
    EngineLocale locale{};
    ASSERT_EQ(EngineLocaleInitEnglish(&locale), kQelOk);
    WorkbookLoaderRecord loader{&gLoader, 0, 0, LoadTwoSheets, nullptr, nullptr};
    SheetCallbacks callbacks{};
    callbacks.words[kSheetCallbackRead] = reinterpret_cast<void*>(&ReadNothing);
    callbacks.words[kSheetCallbackFreePart] = reinterpret_cast<void*>(&FreePart);
    // Three outcomes: a valid active sheet, index 2 with just sheets 0 and 1 present, and an error
    // from the loader that must come back unchanged.
    struct {
        uint32_t active;
        QelError answer;
        QelError want;
    } cases[] = {{1, kQelOk, kQelOk}, {2, kQelOk, generalErrUnknownError}, {0, generalErrMemoryError, generalErrMemoryError}};
    for (const auto& c : cases) {
        // Reset for each case, so the count of freed parts starts from 0.
        gLoader = FakeLoader{c.active, c.answer, 0};
        Document doc{};
        doc.backEnd = kBackEndInMemory;
        doc.host.swapFile = MemoryFileIo(&file);
        doc.host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(16) << 20; });
        Workbook* book = nullptr;
        ASSERT_EQ(WorkbookCreate(&doc.host, &locale, &doc, kWorkbookLoad, &loader, &callbacks, &book), c.want);
        if (c.want != kQelOk) {
            EXPECT_EQ(book, nullptr);
            EXPECT_EQ(DocumentGetWorkbook(&doc), nullptr); // nothing stays attached
            EXPECT_EQ(gLoader.partsFreed, 2);             // the sheets made so far are released
            continue;
        }
        ASSERT_EQ(DocumentGetSheetCount(&doc), 2u);
        EXPECT_EQ(Str(SheetGetName(DocumentGetSheet(&doc, 0))), u"Data");
        EXPECT_EQ(Str(SheetGetName(DocumentGetSheet(&doc, 1))), u"A very long sheet name that is ");
        EXPECT_EQ(SheetGetVisibility(DocumentGetSheet(&doc, 1)), 1u);
        EXPECT_EQ(SheetGetDefaultRowHeight(DocumentGetSheet(&doc, 1)), 255u);
        EXPECT_EQ(WorkbookGetActiveSheet(book), SheetAsMemSheet(DocumentGetSheet(&doc, 1)));
        EXPECT_EQ(WorkbookGetDate1904(book), 1);
        const WCHAR* text = nullptr;
        ASSERT_EQ(WorkbookGetSharedString(book, 0, &text), kQelOk);
        // Four units and the terminator make the capacity of 5 checked next.
        EXPECT_EQ(Str(text), u"caf\u00e9");
        EXPECT_EQ(book->stringCapacity, 5u); // cut to the used length after loading
        WorkbookFree(&book);
        // Freeing the workbook also detaches it from the document and releases the part of both
        // sheets.
        EXPECT_EQ(DocumentGetWorkbook(&doc), nullptr);
        EXPECT_EQ(gLoader.partsFreed, 2);
    }
    EngineLocaleFree(&locale);
}

TEST(Document, XfInfoInheritanceOfTheFileFormat) {
    XfInfo parentCell{};
    parentCell.fontIndex = 7;
    parentCell.numberFormatId = 14;
    parentCell.alignment = 0x23;
    parentCell.border[0] = 0x11;
    parentCell.border[1] = 0x100;
    parentCell.pattern = 0x40;
    parentCell.flags = 0x0001; // locked, a cell format
    XfInfo parentStyle = parentCell;
    parentStyle.flags = 0x0004 | 0x0002; // a style, hidden
    // In the attribute byte 0x04 is the number format and 0x08 the font. A cell parent marked 0x0C
    // passes on these two. A style marked 0x0C passes on the other groups, 0xFC without 0x0C,
    // which is 0xF0. In the last case the target marks 0x08 itself, so its font stays 0 while the
    // number format becomes 14.
    struct {
        const XfInfo* parent;
        uint8_t parentAttributes, targetAttributes;
        uint8_t wantAttributes;
        uint16_t font, number;
        uint32_t border1;
        uint16_t flags;
    } cases[] = {
        // A cell-format parent passes on the groups it marks.
        {&parentCell, 0x0C, 0x00, 0x0C, 7, 14, 0x001, 0},
        // A style passes on the groups it leaves unmarked.
        {&parentStyle, 0x0C, 0x00, 0xF0, 0, 0, 0x101, 0x0006},
        // Groups the target sets itself stay its own.
        {&parentCell, 0xFC, 0x08, 0xFC, 0, 14, 0x101, 0x0001},
    };
    for (const auto& c : cases) {
        XfInfo parent = *c.parent;
        parent.attributes = c.parentAttributes;
        XfInfo target{};
        // A border bit of the target's own: the expected 0x101 shows that the inherited 0x100
        // joins it and does not replace it.
        target.border[1] = 0x001;
        target.attributes = c.targetAttributes;
        XfInfoInheritStyle(&target, &parent);
        EXPECT_EQ(target.attributes, c.wantAttributes);
        EXPECT_EQ(target.fontIndex, c.font);
        EXPECT_EQ(target.numberFormatId, c.number);
        EXPECT_EQ(target.border[1], c.border1);
        EXPECT_EQ(target.flags, c.flags);
    }
}

TEST(Document, RenameChecksTheNameBeforeChangingIt) {
    NewDocument d;
    Sheet* first = d.sheet(0);
    const std::u16string second = Str(SheetGetName(d.sheet(1)));
    const std::u16string longName(32, u'x');
    // 31 characters is the longest name allowed, and longName is one over.
    const std::u16string fullName(31, u'y');
    // The cases build on each other: the upper-case name is accepted because the case before it
    // gave this same sheet the name in mixed case.
    struct Case {
        const char16_t* name;
        QelError result;
    } cases[] = {
        {u"", sheetErrEmptySheetName},
        {longName.c_str(), sheetErrSheetNameTooLong},
        {second.c_str(), sheetErrDuplicateSheetName},
        {u"a/b", kQelUnknown},  // refused by the name rules (any of their codes)
        {u"Budget 2027", kQelOk},
        {u"BUDGET 2027", kQelOk},  // the sheet may change the case of its own name
        {fullName.c_str(), kQelOk},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        const std::u16string before = Str(SheetGetName(first));
        QelError e = SheetRename(first, c.name);
        if (c.result == kQelUnknown) {
            EXPECT_NE(e, kQelOk);
        } else {
            EXPECT_EQ(e, c.result);
        }
        // A refused name must leave the old one in place, so the expectation depends on the
        // result.
        EXPECT_EQ(Str(SheetGetName(first)), e == kQelOk ? std::u16string(c.name) : before);
    }
    // Another sheet's name in another case is the same name.
    std::u16string upper = second;
    // Changes the letters a to z only, where upper case lies 32 below lower case.
    for (char16_t& ch : upper) ch = (ch >= u'a' && ch <= u'z') ? char16_t(ch - 32) : ch;
    EXPECT_EQ(SheetRename(first, upper.c_str()), sheetErrDuplicateSheetName);
    EXPECT_EQ(SheetRename(first, nullptr), sheetErrEmptySheetName);

    // While circular cells are listed the workbook is read-only.
    Workbook* book = DocumentGetWorkbook(&d.doc);
    // Set by hand to stand for a listed circular cell, and put back to 0 right after the check.
    book->circularCount = 1;
    EXPECT_EQ(SheetRename(first, u"Other"), sheetErrCircularReadOnly);
    book->circularCount = 0;

    // .xls sheets rename under the same rules (XlsRowBlocks.ColumnsPanesSelectionsAndNames opens one).
    EXPECT_EQ(SheetRename(nullptr, u"x"), generalErrNULLPointer);
}

}  // namespace document_test

namespace document_test {

// The engine asks its handle questions through the installed table and nowhere else: a table of its
// own answers for the document layer, an empty one gives the empty answers (never a call through a
// null entry), and the document layer's table comes back when installed again.
TEST(DocumentCalls, EngineAsksThroughTheInstalledTable) {
    // The installed table is shared by the whole process. The destructor puts the document layer's
    // table back even when an ASSERT leaves the test early, so later tests are not affected.
    struct RestoreForwarding {
        ~RestoreForwarding() { DocumentInstallForwarding(); }
    } restore;
    NewDocument d;
    ASSERT_EQ(DocumentGetSheetCount(&d.doc), 3u);
    ASSERT_NE(DocumentGetSheet(&d.doc, 0), nullptr);

    DocumentCalls own{};
    // One entry is filled and the others stay null, so the next checks cover a question with an
    // answer and one without.
    own.DocumentGetSheetCount = [](const Document*) -> uint32_t { return 42; };
    DocumentInstallCalls(&own);
    EXPECT_EQ(DocumentGetSheetCount(&d.doc), 42u);
    EXPECT_EQ(DocumentGetSheet(&d.doc, 0), nullptr);
    // The in-memory back-end's own questions never leave the engine.
    EXPECT_TRUE(DocumentIsInMemory(&d.doc));
    EXPECT_NE(DocumentGetWorkbook(&d.doc), nullptr);

    DocumentInstallCalls(nullptr);
    CellInfo info{};
    EXPECT_EQ(DocumentGetSheetCount(&d.doc), 0u);
    EXPECT_EQ(DocumentFindSheetIndex(&d.doc, u"Sheet1", -1), -1);
    EXPECT_EQ(SheetLookupCell(nullptr, 0, 0, &info, &d.locale), generalErrNotImplemented);
    EXPECT_EQ(DocumentGetFormulaChain(&d.doc), nullptr);
    // A call without a result has nothing to compare; it just has to return when no table is
    // installed.
    DocumentSetActiveSheet(&d.doc, nullptr);

    DocumentInstallForwarding();
    // The document was not touched while the tables changed, so its three sheets are there again.
    EXPECT_EQ(DocumentGetSheetCount(&d.doc), 3u);
    EXPECT_EQ(DocumentFindSheetIndex(&d.doc, u"Sheet2", -1), 1);
}

} // namespace document_test
