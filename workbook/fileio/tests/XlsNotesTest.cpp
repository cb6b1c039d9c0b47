// Notes of .xls sheets: every corpus note found at its cell with python3-xlrd's text, no note
// reported where there is none, notes following their rows through a sort and a save, and the
// sort's refusals; the used range, selection checks on protected sheets and fitted row heights.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "workbook/engine/CellParse.h"
#include "workbook/document/Document.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/fileio/testing/XlsStreamWalker.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/fileio/XlsDocument.h"
#include "workbook/fileio/tests/MemoryBook.h"
#include "wince/WideString.h"
#include "wince/testing/TestSupport.h"

namespace {


struct NtBook : MemoryBook {
    using MemoryBook::MemoryBook;
    QelError Type(uint32_t column, uint32_t row, const std::u16string& text, Sheet* where = nullptr) {
        Sheet* s = where ? where : sheet();
        CellInputResult parsed{};
        QelError e = CellParseInput(s, int32_t(column), int32_t(row), nullptr,
                                    reinterpret_cast<const WCHAR*>(text.c_str()), uint32_t(text.size()), &locale,
                                    &parsed, nullptr);
        if (e != kQelOk) return e;
        CellValue value = parsed.value;
        CellValueInitEmpty(&parsed.value);
        CellEdit edit{};
        edit.flags = kCellSetValue;
        edit.value = &value;
        e = SheetSetCell(s, column, row, &edit, &locale);
        CellInputResultFree(&parsed, nullptr);
        if (e != kQelOk) CellValueFree(&value);
        return e;
    }
};

std::string NtName(uint32_t column, uint32_t row) {
    std::string letters;
    for (uint32_t c = column + 1; c; c = (c - 1) / 26) letters.insert(letters.begin(), char('A' + (c - 1) % 26));
    return letters + std::to_string(row + 1);
}

std::string NtUtf8(const WCHAR* text) {
    std::string out;
    const size_t n = text ? std::char_traits<WCHAR>::length(text) : 0;
    for (size_t i = 0; i < n;) {
        const uint32_t c = WinceNextCodePoint(text, n, i);
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c == '\\') out += "\\\\";
        else {
            char bytes[4];
            out.append(bytes, size_t(WinceEncodeUtf8(c, bytes)));
        }
    }
    return out;
}

// Every note of the sheet, as "A1" -> text, found through the document interface.
std::map<std::string, std::string> NtNotes(Sheet* sheet) {
    std::map<std::string, std::string> notes;
    XlsSheet* x = SheetAsXls(sheet);
    if (!x || !x->notePosition) return notes;
    std::vector<std::pair<uint16_t, uint16_t>> cells;
    EXPECT_EQ(XlsWalkNotes(
                  x->document->stream, x->notePosition,
                  [](void* user, uint32_t, uint16_t row, uint16_t column, bool*) -> QelError {
                      static_cast<std::vector<std::pair<uint16_t, uint16_t>>*>(user)->push_back({row, column});
                      return kQelOk;
                  },
                  &cells),
              kQelOk);
    for (const auto& [row, column] : cells) {
        uint8_t has = 0;
        EXPECT_EQ(SheetHasCellNote(sheet, column, row, &has), kQelOk);
        EXPECT_EQ(has, 1);
        CellNote* note = nullptr;
        EXPECT_EQ(SheetGetCellNote(sheet, column, row, &note), kQelOk);
        if (note) notes[NtName(column, row)] = NtUtf8(note->text);
        CellNoteFree(note);
    }
    return notes;
}

} // namespace

// Every note of the corpus workbooks: at the cells python3-xlrd names, with its text; the cells
// beside a note have none.
TEST(XlsNotes, CorpusNotesEqualThePeerTable) {
    if (CorpusPath("ole2/xls").empty()) GTEST_SKIP() << "no corpus";
    std::string table;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/workbook/fileio/tests/data/xls_notes.tsv", table));
    std::map<std::string, std::map<std::string, std::map<std::string, std::string>>> expected; // file, sheet, cell
    for (size_t at = 0; at < table.size();) {
        size_t stop = table.find('\n', at);
        std::string line = table.substr(at, stop - at);
        at = stop == std::string::npos ? table.size() : stop + 1;
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        for (size_t s = 0;;) {
            size_t tab = line.find('\t', s);
            f.push_back(line.substr(s, tab - s));
            if (tab == std::string::npos) break;
            s = tab + 1;
        }
        ASSERT_EQ(f.size(), 4u) << line;
        expected[f[0]][f[1]][f[2]] = f[3];
    }
    ASSERT_GE(expected.size(), 5u);
    uint32_t compared = 0;
    for (const auto& [file, sheets] : expected) {
        SCOPED_TRACE(file);
        const MemoryBookBytes bytes = MemoryBookReadFile(CorpusPath(file));
        NtBook book(&bytes);
        ASSERT_EQ(book.result, kQelOk);
        for (uint32_t i = 0; i < DocumentGetSheetCount(book.document); ++i) {
            Sheet* sheet = book.sheet(i);
            const std::string name = NtUtf8(SheetGetName(sheet));
            const auto it = sheets.find(name);
            const std::map<std::string, std::string> want = it == sheets.end() ? std::map<std::string, std::string>{} : it->second;
            const std::map<std::string, std::string> got = NtNotes(sheet);
            EXPECT_EQ(got, want) << name;
            compared += uint32_t(got.size());
            // The neighbours of a note have none of their own (unless they are notes too).
            for (uint32_t row = 0; row < 80; ++row)
                for (uint32_t column = 0; column < 20; ++column) {
                    uint8_t has = 0;
                    ASSERT_EQ(SheetHasCellNote(sheet, column, row, &has), kQelOk);
                    EXPECT_EQ(has != 0, want.count(NtName(column, row)) == 1) << name << " " << NtName(column, row);
                }
        }
    }
    EXPECT_GE(compared, 40u);
}

// A sort of the rows that carry notes: the notes follow their rows, also in the saved file; a
// range or order that does not fit is refused without a change.
TEST(XlsNotes, NotesFollowTheirRowsThroughASortAndASave) {
    if (CorpusPath("ole2/xls").empty()) GTEST_SKIP() << "no corpus";
    const MemoryBookBytes bytes = MemoryBookReadFile(CorpusPath("ole2/xls/SimpleWithComments.xls"));
    NtBook book(&bytes);
    ASSERT_EQ(book.result, kQelOk);
    Sheet* sheet = book.sheet();
    const std::map<std::string, std::string> before = NtNotes(sheet);
    ASSERT_EQ(before.size(), 3u);
    ASSERT_EQ(before.at("B1"), "Yegor Kozlov:\\nfirst cell");

    struct Refusal {
        PackedRange range;
        std::vector<uint16_t> order;
    };
    const Refusal refusals[] = {
        {PackedRange{0, 1, 2, 0}, {2, 1, 0}},  // last column before the first
        {PackedRange{2, 0, 0, 3}, {0}},        // last row before the first
        {PackedRange{0, 0, 2, 3}, {2, 3, 0}},  // an old row outside the range
    };
    const MemoryBookBytes stream = XlsWalkerReadStream(SheetAsXls(sheet)->document->stream);
    for (const Refusal& r : refusals) EXPECT_EQ(SheetSortNotes(sheet, &r.range, r.order.data()), generalErrUnknownError);
    EXPECT_EQ(XlsWalkerReadStream(SheetAsXls(sheet)->document->stream), stream);

    // Rows 1-3 reversed; the range covers column B only.
    const PackedRange range{0, 1, 2, 1};
    const uint16_t order[3] = {2, 1, 0};
    ASSERT_EQ(SheetSortNotes(sheet, &range, order), kQelOk);
    const std::map<std::string, std::string> sorted{
        {"B1", before.at("B3")}, {"B2", before.at("B2")}, {"B3", before.at("B1")}};
    EXPECT_EQ(NtNotes(sheet), sorted);
    // Column A is outside the range: nothing there moves (it has no notes), and a range over
    // column A only changes nothing.
    const PackedRange columnA{0, 0, 2, 0};
    ASSERT_EQ(SheetSortNotes(sheet, &columnA, order), kQelOk);
    EXPECT_EQ(NtNotes(sheet), sorted);
    EXPECT_EQ(XlsWalkDocument(book.document), "");
    const MemoryBookBytes saved = book.Save();
    NtBook again(&saved);
    ASSERT_EQ(again.result, kQelOk);
    EXPECT_EQ(NtNotes(again.sheet()), sorted);
}

// The used range runs from A1 to the last used row and column, widened to the selection unless it
// covers whole rows (columns).
TEST(XlsSheetQueries, TheUsedRangeWidensToTheSelection) {
    NtBook book;
    ASSERT_EQ(book.result, kQelOk);
    Sheet* sheet = book.sheet();
    for (uint32_t row = 0; row < 10; ++row)
        for (uint32_t column = 0; column < 3; ++column) ASSERT_EQ(book.Type(column, row, u"1"), kQelOk);
    struct Case {
        uint32_t c0, r0, c1, r1;
        PackedRange used;
    };
    const Case cases[] = {
        {0, 0, 0, 0, {0, 0, 9, 2}},
        {4, 19, 4, 19, {0, 0, 19, 4}},     // E20
        {0, 4, 255, 5, {0, 0, 9, 2}},      // whole rows 5-6: the columns stay
        {3, 0, 3, 65535, {0, 0, 9, 3}},    // whole column D: the rows stay
        {1, 30, 6, 31, {0, 0, 31, 6}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(SheetSetSelection(sheet, c.c0, c.r0, c.c1, c.r1), kQelOk);
        PackedRange used{};
        ASSERT_EQ(SheetGetUsedRange(sheet, &used), kQelOk);
        EXPECT_EQ(used.firstRow, 0);
        EXPECT_EQ(used.firstColumn, 0);
        EXPECT_EQ(used.lastRow, c.used.lastRow) << c.c0 << "," << c.r0;
        EXPECT_EQ(used.lastColumn, c.used.lastColumn) << c.c0 << "," << c.r0;
    }
}

// Rows under an offset at default heights, and heights fitted to the tallest font of a row.
TEST(XlsSheetQueries, RowsAtOffsetsAndFittedHeights) {
    NtBook book;
    ASSERT_EQ(book.result, kQelOk);
    Sheet* sheet = book.sheet();
    const uint32_t h = SheetGetDefaultRowHeight(sheet);
    ASSERT_GT(h, 0u);
    struct Case {
        uint32_t offset, row;
    };
    for (const Case& c : {Case{0, 0}, Case{h - 1, 0}, Case{h, 1}, Case{300 * h + h / 2, 300}, Case{256 * h, 256},
                          Case{65536 * h, 0xFFFF}, Case{0xFFFFFFFF, 0xFFFF}}) {
        uint32_t row = 0;
        ASSERT_EQ(SheetRowAtOffset(sheet, c.offset, &row), kQelOk);
        EXPECT_EQ(row, c.row) << c.offset;
    }

    ASSERT_EQ(book.Type(1, 4, u"tall"), kQelOk);
    ASSERT_EQ(book.Type(1, 6, u"kept"), kQelOk);
    ASSERT_EQ(SheetSetRowHeight(sheet, 6, 600), kQelOk);
    CellFormatChange big{};
    big.fontHeight = 400; // 20 points
    for (uint16_t row : {4, 6}) {
        const CellName name{0, row, 1};
        ASSERT_EQ(SheetSetCellFormat(book.document, &name, &big, &book.locale), kQelOk);
    }
    struct Fit {
        uint32_t row;
        uint32_t changed, height;
    };
    for (const Fit& f : {Fit{4, 1, 449}, Fit{4, 0, 449}, Fit{6, 0, 600}}) {
        uint32_t changed = 9;
        ASSERT_EQ(SheetFitRowHeight(sheet, f.row, &changed), kQelOk);
        EXPECT_EQ(changed, f.changed) << f.row;
        EXPECT_EQ(SheetGetRowPosition(sheet, f.row, nullptr), f.height) << f.row;
    }
    EXPECT_EQ(XlsWalkDocument(book.document), "");
}

// A protected sheet that forbids selecting locked (or unlocked) cells refuses a range holding one.
TEST(XlsSheetQueries, ProtectedSheetsRefuseRangesWithForbiddenCells) {
    NtBook book;
    ASSERT_EQ(book.result, kQelOk);
    Sheet* sheet = book.sheet();
    CellFormatChange unlock{};
    unlock.protection = 0x02;
    for (uint16_t row : {1, 2}) {
        ASSERT_EQ(book.Type(1, row, u"open"), kQelOk);
        const CellName name{0, row, 1};
        ASSERT_EQ(SheetSetCellFormat(book.document, &name, &unlock, &book.locale), kQelOk);
    }
    XlsSheet* x = SheetAsXls(sheet);
    struct Case {
        uint32_t protect;
        uint16_t mask; // allowed operations: 0x0400 select locked, 0x4000 select unlocked
        CellRange range;
        uint32_t allowed;
    };
    const Case cases[] = {
        {0, 0x0000, {0, 0, 5, 5}, 1},
        {1, 0x4400, {0, 0, 5, 5}, 1},
        {1, 0x4000, {1, 1, 2, 1}, 1},  // only unlocked cells
        {1, 0x4000, {2, 1, 3, 1}, 0},  // B4 is missing: locked
        {1, 0x4000, {2, 1, 1, 1}, 1},  // ends in either order
        {1, 0x0400, {1, 1, 1, 1}, 0},  // an unlocked cell where only locked ones may be selected
        {1, 0x0400, {5, 5, 6, 6}, 1},
        {1, 0x0000, {5, 5, 5, 5}, 0},
    };
    for (const Case& c : cases) {
        x->protect = c.protect;
        x->protectionMask = c.mask;
        x->protectionMaskGiven = 1;
        EXPECT_EQ(SheetCanSelectRange(sheet, &c.range), c.allowed)
            << c.protect << " " << c.mask << " " << c.range.firstRow << "," << c.range.lastRow;
    }
}

// The merged ranges of a corpus sheet, as python3-xlrd lists them (rows and columns one past the end).
TEST(XlsSheetQueries, MergedRangesAreReadFromTheSheet) {
    if (CorpusPath("ole2/xls").empty()) GTEST_SKIP() << "no corpus";
    const MemoryBookBytes bytes = MemoryBookReadFile(CorpusPath("ole2/xls/merge_cells.xls"));
    NtBook book(&bytes);
    ASSERT_EQ(book.result, kQelOk);
    DynArray merged{};
    ASSERT_EQ(SheetGetMergedRanges(book.sheet(), &merged), kQelOk);
    struct Peer {
        int32_t rowLow, rowHigh, columnLow, columnHigh; // xlrd's merged_cells entry
    };
    const Peer peer[] = {{0, 2, 0, 2}, {0, 2, 2, 3}, {2, 3, 0, 2}, {0, 2, 3, 4}, {3, 4, 0, 2}};
    ASSERT_EQ(merged.count, 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        const auto* r = static_cast<const CellRange*>(DynArrayAt(&merged, i));
        EXPECT_EQ(r->firstRow, peer[i].rowLow) << i;
        EXPECT_EQ(r->lastRow, peer[i].rowHigh - 1) << i;
        EXPECT_EQ(r->firstColumn, peer[i].columnLow) << i;
        EXPECT_EQ(r->lastColumn, peer[i].columnHigh - 1) << i;
    }
    DynArrayFree(&merged);
}
