// Rows inserted into and deleted from .xls worksheets through the document interface: cells and
// formulas of every sheet follow (live, and after a save and a fresh open), the working stream
// keeps sound row blocks, merged ranges, notes and frozen rows follow, the refusals change
// nothing, and an allocation failure at any step leaves stream, positions and cells as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/base/ByteOrder.h"
#include "workbook/engine/CellInfo.h"
#include "workbook/engine/CellParse.h"
#include "workbook/document/Document.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/fileio/testing/XlsStreamWalker.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/fileio/ExtentStream.h"
#include "workbook/fileio/XlsDocument.h"
#include "workbook/fileio/tests/MemoryBook.h"
#include "workbook/fileio/tests/XlsTestWorkbooks.h"
#include "workbook/fileio/tools/SheetDump.h"
#include "workbook/fileio/tools/XlsEditScript.h"
#include "workbook/engine/formula/FormulaAdjust.h"
#include "workbook/engine/formula/FormulaText.h"
#include "wince/testing/TestSupport.h"

namespace {


struct XsBook : MemoryBook {
    using MemoryBook::MemoryBook;
    QelError Type(uint32_t sheetIndex, uint32_t column, uint32_t row, const std::u16string& text) {
        CellInputResult parsed{};
        QelError e = CellParseInput(sheet(sheetIndex), int32_t(column), int32_t(row), nullptr,
                                    reinterpret_cast<const WCHAR*>(text.c_str()), uint32_t(text.size()), &locale,
                                    &parsed, nullptr);
        if (e != kQelOk) return e;
        CellValue value = parsed.value;
        CellValueInitEmpty(&parsed.value);
        CellEdit edit{};
        edit.flags = kCellSetValue;
        edit.value = &value;
        e = SheetSetCell(sheet(sheetIndex), column, row, &edit, &locale);
        CellInputResultFree(&parsed, nullptr);
        if (e != kQelOk) CellValueFree(&value);
        return e;
    }
};

// Every stored position of the document, in the visiting order.
std::vector<uint32_t> XsPositions(XlsDocument* doc) {
    std::vector<uint32_t> out;
    XlsDocVisitPositions(doc, [](void* user, uint32_t* slot, uint32_t) {
        static_cast<std::vector<uint32_t>*>(user)->push_back(*slot);
    }, &out);
    return out;
}

// The dump's line of one cell (sheet and A1 name), or "" when the cell is empty.
std::string XsCell(const std::string& dump, const std::string& sheet, const std::string& cell) {
    const std::string key = sheet + "\t" + cell + "\t";
    for (size_t at = 0; at < dump.size();) {
        size_t end = dump.find('\n', at);
        if (end == std::string::npos) end = dump.size();
        if (dump.compare(at, key.size(), key) == 0) return dump.substr(at + key.size(), end - at - key.size());
        at = end + 1;
    }
    return "";
}

// Puts a MERGEDCELLS record with the ranges in front of the sheet's EOF, as a writer would.
void XsAddMergedCells(XsBook& book, uint32_t sheetIndex, const std::vector<CellRange>& ranges) {
    XlsSheet* sheet = book.xsheet(sheetIndex);
    const MemoryBookBytes s = book.Stream();
    uint32_t at = sheet->bofPosition;
    while (ReadU16LE(s.data() + at) != kBiffRecEof) at += 4 + ReadU16LE(s.data() + at + 2);
    MemoryBookBytes record = {uint8_t(kXlsRecMergedCells), uint8_t(kXlsRecMergedCells >> 8), 0, 0, 0, 0};
    WriteU16LE(record.data() + 2, uint16_t(2 + 8 * ranges.size()));
    WriteU16LE(record.data() + 4, uint16_t(ranges.size()));
    for (const CellRange& r : ranges) {
        const size_t o = record.size();
        record.resize(o + 8);
        WriteU16LE(record.data() + o, uint16_t(r.firstRow));
        WriteU16LE(record.data() + o + 2, uint16_t(r.lastRow));
        WriteU16LE(record.data() + o + 4, uint16_t(r.firstColumn));
        WriteU16LE(record.data() + o + 6, uint16_t(r.lastColumn));
    }
    QelError e = kQelOk;
    ExtentStream* extent = BiffGetExtentStream(book.xls()->stream);
    ASSERT_EQ(ExtentStreamInsert(extent, record.data(), uint32_t(record.size()), at, &e), record.size());
    ASSERT_EQ(XlsDocShiftPositions(book.xls(), at, int32_t(record.size())), kQelOk);
}

std::vector<CellRange> XsMerged(Sheet* sheet) {
    DynArray ranges{};
    EXPECT_EQ(SheetGetMergedRanges(sheet, &ranges), kQelOk);
    std::vector<CellRange> out;
    for (uint32_t i = 0; i < ranges.count; ++i) out.push_back(*static_cast<CellRange*>(DynArrayAt(&ranges, i)));
    DynArrayFree(&ranges);
    return out;
}

// The formula text and value of a cell in the dump ("" when empty).
struct XsShown {
    std::string formula;
    std::string value;
};
XsShown XsLook(const std::string& dump, const std::string& sheet, const std::string& cell) {
    const std::string line = XsCell(dump, sheet, cell);
    if (line.empty()) return {};
    std::vector<std::string> f;
    for (size_t at = 0;;) {
        size_t end = line.find('\t', at);
        f.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return XsShown{f.size() > 2 ? f[2] : "", f.size() > 1 ? f[1] : ""};
}

} // namespace

// Rows inserted and deleted at the top, inside and at the edges of referenced ranges: the moved
// cells, the rewritten formulas on the edited sheet and on the others, and the recalculated
// results, live and after a save and a fresh open; the walker passes after each.
TEST(XlsStructure, RowEditsMoveCellsAndRewriteFormulasOnEverySheet) {
    struct Probe {
        const char* sheet;
        const char* cell;
        const char* formula;
        const char* value;
    };
    struct Case {
        const char* name;
        bool insert;
        uint32_t first, count;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"two rows at the top", true, 0, 2,
         {{"Sheet1", "B3", "=SUM(A3:A12)", "55"}, {"Sheet1", "C14", "=A12", "10"}, {"Sheet1", "A1", "", ""},
          {"Sheet2", "B1", "='Sheet1'!A7", "5"}, {"Sheet2", "B2", "=SUM('Sheet1'!A5:A8)", "18"},
          {"Sheet2", "B3", "=SUM('Sheet1:Sheet3'!A1:A2)", "0"}}},
        {"one row inside the ranges", true, 4, 1,
         {{"Sheet1", "B1", "=SUM(A1:A11)", "55"}, {"Sheet1", "A6", "", "5"}, {"Sheet1", "A5", "", ""},
          {"Sheet2", "B1", "='Sheet1'!A6", "5"}, {"Sheet2", "B2", "=SUM('Sheet1'!A3:A7)", "18"}}},
        {"one row right behind the sum's range", true, 10, 1,
         {{"Sheet1", "B1", "=SUM(A1:A10)", "55"}, {"Sheet1", "C13", "=A10", "10"}}},
        {"two rows inside the ranges", false, 3, 2,
         {{"Sheet1", "B1", "=SUM(A1:A8)", "46"}, {"Sheet1", "A4", "", "6"}, {"Sheet1", "C10", "=A8", "10"},
          {"Sheet2", "B1", "=#REF!", "#REF!"}, {"Sheet2", "B2", "=SUM('Sheet1'!A3:A4)", "9"}}},
        {"the first row with the sum", false, 0, 1,
         {{"Sheet1", "B1", "", ""}, {"Sheet1", "A1", "", "2"}, {"Sheet2", "B1", "='Sheet1'!A4", "5"},
          {"Sheet2", "B3", "=SUM('Sheet1:Sheet3'!A1:A2)", "5"}}},
        {"every row of the sum's range", false, 0, 10,
         {{"Sheet1", "C2", "=#REF!", "#REF!"}, {"Sheet2", "B2", "=SUM(#REF!)", "#REF!"}}},
    };
    for (const Case& c : cases) {
        XsBook book;
        ASSERT_EQ(book.result, kQelOk);
        // Sheet1 A1:A10 holds 1..10, B1 their sum, C12 a reference to A10; Sheet2 refers into it,
        // A3 through a range over three sheets (left alone by row edits).
        for (uint32_t r = 0; r < 9; ++r) ASSERT_EQ(book.Type(0, 0, r, std::u16string(1, char16_t(u'1' + r))), kQelOk);
        ASSERT_EQ(book.Type(0, 0, 9, u"10"), kQelOk);
        ASSERT_EQ(book.Type(0, 1, 0, u"=SUM(A1:A10)"), kQelOk);
        ASSERT_EQ(book.Type(0, 2, 11, u"=A10"), kQelOk);
        ASSERT_EQ(book.Type(1, 1, 0, u"=Sheet1!A5"), kQelOk);
        ASSERT_EQ(book.Type(1, 1, 1, u"=SUM(Sheet1!A3:A6)"), kQelOk);
        ASSERT_EQ(book.Type(1, 1, 2, u"=SUM(Sheet1:Sheet3!A1:A2)"), kQelOk);
        const QelError e = c.insert ? SheetInsertRows(book.sheet(0), c.first, c.count, &book.locale)
                                    : SheetDeleteRows(book.sheet(0), c.first, c.count, &book.locale);
        ASSERT_EQ(e, kQelOk) << c.name;
        EXPECT_EQ(XlsWalkDocument(book.document), "") << c.name;
        const std::string live = book.Dump();
        const MemoryBookBytes saved = book.Save();
        XsBook reopened(&saved);
        ASSERT_EQ(reopened.result, kQelOk) << c.name;
        EXPECT_EQ(XlsWalkDocument(reopened.document), "") << c.name;
        EXPECT_EQ(reopened.Dump(), live) << c.name;
        for (const Probe& p : c.probes) {
            const XsShown shown = XsLook(live, p.sheet, p.cell);
            EXPECT_EQ(shown.formula, p.formula) << c.name << " " << p.sheet << "!" << p.cell;
            EXPECT_EQ(shown.value, p.value) << c.name << " " << p.sheet << "!" << p.cell;
        }
    }
}

// The edge cases: an insertion pushing a used cell, a merged range or a note past row 65,535 is
// refused with nothing changed; merged ranges shrink or go; rows wholly before the first used row
// are only renumbered; frozen rows grow with an insertion among them.
TEST(XlsStructure, RowEditEdgeCases) {
    {
        SCOPED_TRACE("a used cell at row 65,531 refuses 10 more rows");
        XsBook book;
        ASSERT_EQ(book.Type(0, 0, 65530, u"7"), kQelOk);
        const MemoryBookBytes stream = book.Stream();
        const std::string dump = book.Dump();
        EXPECT_EQ(SheetInsertRows(book.sheet(0), 3, 10, &book.locale), sheetErrInsertPushesCells);
        EXPECT_EQ(book.Stream(), stream);
        EXPECT_EQ(book.Dump(), dump);
        EXPECT_EQ(SheetInsertRows(book.sheet(0), 3, 5, &book.locale), kQelOk);
        EXPECT_EQ(XsLook(book.Dump(), "Sheet1", "A65536").value, "7");
        EXPECT_EQ(SheetInsertRows(book.sheet(0), 0, 65536, &book.locale), sheetErrInsertPushesCells);
    }
    {
        SCOPED_TRACE("merged ranges");
        XsBook book;
        ASSERT_EQ(book.Type(0, 0, 0, u"1"), kQelOk);
        // Rows 3-7 and 5-7 (1-based) in columns A:B, rows 20-21, and one near the last row.
        XsAddMergedCells(book, 0, {{2, 0, 6, 0}, {4, 0, 6, 1}, {19, 0, 20, 0}, {65530, 0, 65531, 0}});
        ASSERT_EQ(XlsWalkDocument(book.document), "");
        const MemoryBookBytes stream = book.Stream();
        EXPECT_EQ(SheetInsertRows(book.sheet(0), 100, 10, &book.locale), sheetErrInsertPushesCells);
        EXPECT_EQ(book.Stream(), stream);
        // Deleting rows 5-9 (1-based): 3-7 becomes 3-4, 5-7 goes, 20-21 moves up to 15-16.
        ASSERT_EQ(SheetDeleteRows(book.sheet(0), 4, 5, &book.locale), kQelOk);
        EXPECT_EQ(XlsWalkDocument(book.document), "");
        std::vector<CellRange> m = XsMerged(book.sheet(0));
        ASSERT_EQ(m.size(), 3u);
        EXPECT_EQ(m[0].firstRow, 2);
        EXPECT_EQ(m[0].lastRow, 3);
        EXPECT_EQ(m[1].firstRow, 14);
        EXPECT_EQ(m[1].lastRow, 15);
        EXPECT_EQ(m[2].firstRow, 65525);
        // Deleting the merged rows' last ones leaves single cells, which merge nothing.
        ASSERT_EQ(SheetDeleteRows(book.sheet(0), 3, 1, &book.locale), kQelOk);
        ASSERT_EQ(SheetDeleteRows(book.sheet(0), 13, 1, &book.locale), kQelOk);
        ASSERT_EQ(SheetDeleteRows(book.sheet(0), 65523, 13, &book.locale), kQelOk);
        EXPECT_TRUE(XsMerged(book.sheet(0)).empty());
        EXPECT_EQ(XlsWalkDocument(book.document), "");
        const MemoryBookBytes saved = book.Save();
        XsBook reopened(&saved);
        ASSERT_EQ(reopened.result, kQelOk);
        EXPECT_TRUE(XsMerged(reopened.sheet(0)).empty());
    }
    {
        SCOPED_TRACE("rows wholly before the first used row");
        XsBook book;
        for (uint32_t r = 100; r < 140; ++r) ASSERT_EQ(book.Type(0, 1, r, u"3"), kQelOk);
        XlsSheet* x = book.xsheet(0);
        const MemoryBookBytes before = book.Stream();
        const uint32_t mic = ReadU32LE(before.data() + x->indexPosition + 8);
        ASSERT_EQ(SheetInsertRows(book.sheet(0), 10, 5, &book.locale), kQelOk);
        EXPECT_EQ(XlsWalkDocument(book.document), "");
        MemoryBookBytes after = book.Stream();
        EXPECT_EQ(ReadU32LE(after.data() + x->indexPosition + 8), mic + 5);
        EXPECT_EQ(XsLook(book.Dump(), "Sheet1", "B106").value, "3");
        EXPECT_EQ(XsLook(book.Dump(), "Sheet1", "B101").value, "");
        ASSERT_EQ(SheetDeleteRows(book.sheet(0), 0, 50, &book.locale), kQelOk);
        EXPECT_EQ(XlsWalkDocument(book.document), "");
        after = book.Stream();
        EXPECT_EQ(ReadU32LE(after.data() + x->indexPosition + 8), mic + 5 - 50);
        EXPECT_EQ(XsLook(book.Dump(), "Sheet1", "B56").value, "3");
        EXPECT_EQ(XsLook(book.Dump(), "Sheet1", "B95").value, "3");
        EXPECT_EQ(XsLook(book.Dump(), "Sheet1", "B96").value, "");
    }
    {
        SCOPED_TRACE("new rows take the height of the row above them, shown");
        XsBook book;
        ASSERT_EQ(book.Type(0, 0, 3, u"4"), kQelOk);
        ASSERT_EQ(book.Type(0, 0, 9, u"10"), kQelOk);
        ASSERT_EQ(SheetSetRowHeight(book.sheet(0), 3, 600), kQelOk);
        ASSERT_EQ(SheetSetRowHidden(book.sheet(0), 3, 1), kQelOk);
        XlsRowInfo above{};
        ASSERT_EQ(XlsReadRowInfo(book.xls()->stream, book.xsheet(0)->indexPosition, 3, &above, nullptr),
                  kQelOk);
        // The row carries a format of its own too.
        above.options |= 0x80;
        above.xf = 16;
        ASSERT_EQ(XlsSheetWriteRowInfo(book.xsheet(0), 3, &above), kQelOk);
        // Rows 5 and 6 (1-based) go in below row 4; the first row has nothing above it to copy.
        for (const auto& [at, rows] : std::vector<std::pair<uint32_t, uint32_t>>{{4, 2}, {0, 1}}) {
            ASSERT_EQ(SheetInsertRows(book.sheet(0), at, rows, &book.locale), kQelOk);
            EXPECT_EQ(XlsWalkDocument(book.document), "");
        }
        for (uint16_t row : {5, 6}) {
            XlsRowInfo info{};
            uint8_t missing = 0;
            ASSERT_EQ(XlsReadRowInfo(book.xls()->stream, book.xsheet(0)->indexPosition, row, &info, &missing),
                      kQelOk);
            EXPECT_FALSE(missing) << row;
            EXPECT_EQ(info.height, above.height) << row;
            EXPECT_EQ(info.options & 0x20, 0) << row;
            EXPECT_EQ(info.options & ~0x20, above.options & ~0x20) << row;
            EXPECT_EQ(info.xf, 16) << row;
        }
        XlsRowInfo top{};
        uint8_t missing = 0;
        ASSERT_EQ(XlsReadRowInfo(book.xls()->stream, book.xsheet(0)->indexPosition, 0, &top, &missing),
                  kQelOk);
        EXPECT_TRUE(missing);
        XlsRowInfo moved{};
        ASSERT_EQ(XlsReadRowInfo(book.xls()->stream, book.xsheet(0)->indexPosition, 4, &moved, nullptr),
                  kQelOk);
        EXPECT_NE(moved.options & 0x20, 0) << "the row itself stays hidden";
        EXPECT_EQ(XsLook(book.Dump(), "Sheet1", "A13").value, "10");
        const MemoryBookBytes saved = book.Save();
        XsBook reopened(&saved);
        ASSERT_EQ(reopened.result, kQelOk);
        XlsRowInfo kept{};
        ASSERT_EQ(
            XlsReadRowInfo(reopened.xls()->stream, reopened.xsheet(0)->indexPosition, 6, &kept, nullptr),
            kQelOk);
        EXPECT_EQ(kept.height, above.height);
    }
    {
        SCOPED_TRACE("three frozen rows become four");
        XsBook book;
        ASSERT_EQ(book.Type(0, 0, 0, u"1"), kQelOk);
        XlsSheet* x = book.xsheet(0);
        WriteU16LE(x->window, uint16_t(ReadU16LE(x->window) | 0x0008));
        SheetPaneSettings pane{0, 3, 3, 0, 0};
        ASSERT_EQ(SheetSetPane(book.sheet(0), &pane), kQelOk);
        ASSERT_EQ(SheetInsertRows(book.sheet(0), 1, 1, &book.locale), kQelOk);
        EXPECT_EQ(x->pane[1], 4);
        EXPECT_EQ(x->pane[2], 4);
        ASSERT_EQ(SheetInsertRows(book.sheet(0), 10, 1, &book.locale), kQelOk);
        EXPECT_EQ(x->pane[1], 4) << "below the frozen rows";
        ASSERT_EQ(SheetDeleteRows(book.sheet(0), 0, 2, &book.locale), kQelOk);
        EXPECT_EQ(x->pane[1], 2);
        const MemoryBookBytes saved = book.Save();
        XsBook reopened(&saved);
        ASSERT_EQ(reopened.result, kQelOk);
        EXPECT_EQ(reopened.xsheet(0)->pane[1], 2);
    }
}

// A deleted row's note goes; the notes behind it move up and keep their texts, also after a save.
TEST(XlsStructure, NotesFollowRowEdits) {
    if (CorpusPath("ole2/xls").empty()) GTEST_SKIP() << "no corpus";
    const MemoryBookBytes bytes = MemoryBookReadFile(CorpusPath("ole2/xls/SimpleWithComments.xls"));
    XsBook book(&bytes);
    ASSERT_EQ(book.result, kQelOk);
    auto note = [](Sheet* sheet, uint32_t column, uint32_t row) {
        CellNote* n = nullptr;
        std::string text;
        if (SheetGetCellNote(sheet, column, row, &n) == kQelOk && n) {
            for (const WCHAR* t = n->text; t && *t; ++t) text += char(*t);
            CellNoteFree(n);
        }
        return text;
    };
    ASSERT_EQ(note(book.sheet(), 1, 1), "Yegor Kozlov:\nsecond cell");
    // Notes at B1, B2, B3: B2's row goes, then a row goes in above B1.
    const MemoryBookBytes stream = book.Stream();
    EXPECT_EQ(SheetInsertRows(book.sheet(), 0, 65534, &book.locale), sheetErrInsertPushesCells);
    EXPECT_EQ(book.Stream(), stream);
    ASSERT_EQ(SheetDeleteRows(book.sheet(), 1, 1, &book.locale), kQelOk);
    ASSERT_EQ(SheetInsertRows(book.sheet(), 0, 2, &book.locale), kQelOk);
    EXPECT_EQ(XlsWalkDocument(book.document), "");
    auto check = [&](Sheet* sheet) {
        EXPECT_EQ(note(sheet, 1, 2).substr(0, 13), "Yegor Kozlov:");
        EXPECT_NE(note(sheet, 1, 2).find("first cell"), std::string::npos);
        EXPECT_NE(note(sheet, 1, 3).find("third cell"), std::string::npos);
        for (uint32_t row : {0u, 1u, 4u, 5u}) EXPECT_EQ(note(sheet, 1, row), "") << row;
    };
    check(book.sheet());
    const MemoryBookBytes saved = book.Save();
    XsBook reopened(&saved);
    ASSERT_EQ(reopened.result, kQelOk);
    check(reopened.sheet());
}

// An allocation failure at any step of a row insertion or deletion or a column deletion leaves the
// working stream byte-identical and the cells and stored positions unchanged; the edit then succeeds.
TEST(XlsStructure, AllocationFailuresLeaveEverythingAsItWas) {
    ScopedFailingPool failing;
    for (int variant : {0, 1, 2}) {
        const bool insert = variant == 0, columns = variant == 2;
        XsBook book;
        ASSERT_EQ(book.result, kQelOk);
        for (uint32_t r = 0; r < 70; ++r) ASSERT_EQ(book.Type(0, r % 3, r, u"=ROW()"), kQelOk);
        ASSERT_EQ(book.Type(1, 0, 0, u"=SUM(Sheet1!A1:C70)"), kQelOk);
        XsAddMergedCells(book, 0, {{40, 0, 45, 2}});
        int64_t failures = 0;
        QelError e = kQelOk;
        for (int64_t n = 1;; ++n) {
            const MemoryBookBytes stream = book.Stream();
            const std::vector<uint32_t> positions = XsPositions(book.xls());
            const std::string dump = book.Dump();
            failing.FailAt(n, true);
            e = columns  ? SheetDeleteColumns(book.sheet(0), 1, 1, &book.locale)
                : insert ? SheetInsertRows(book.sheet(0), 20, 3, &book.locale)
                         : SheetDeleteRows(book.sheet(0), 20, 3, &book.locale);
            failing.Heal();
            // A failure of the recalculation at the very end comes after the edit is whole.
            if (e != generalErrMemoryError || book.Stream() != stream) break;
            ++failures;
            ASSERT_EQ(book.Stream(), stream) << "allocation " << n;
            ASSERT_EQ(XsPositions(book.xls()), positions) << "allocation " << n;
            ASSERT_EQ(book.Dump(), dump) << "allocation " << n;
        }
        ASSERT_TRUE(e == kQelOk || e == generalErrMemoryError);
        EXPECT_GT(failures, 3);
        EXPECT_EQ(XlsWalkDocument(book.document), "");
        EXPECT_EQ(XsLook(book.Dump(), "Sheet1", columns ? "B3" : insert ? "A25" : "C24").formula, "=ROW()");
    }
}

// Columns inserted and deleted: formulas on every sheet follow, the column settings move, an edit
// passing column 255 is cut to the columns left (refused when it pushes a used cell off), deleting
// all 256 leaves no settings, frozen columns grow, merged ranges and notes follow.
TEST(XlsStructure, ColumnEditsMoveCellsFormulasAndSettings) {
    struct Probe {
        const char* sheet;
        const char* cell;
        const char* formula;
        const char* value;
    };
    struct Case {
        const char* name;
        bool insert;
        uint32_t first, count;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"one column at the left", true, 0, 1,
         {{"Sheet1", "C1", "=SUM(B1:B10)", "55"}, {"Sheet1", "B5", "", "5"}, {"Sheet1", "A5", "", ""},
          {"Sheet2", "B1", "='Sheet1'!B5", "5"}, {"Sheet2", "B2", "=SUM('Sheet1:Sheet3'!A1:A2)", "0"}}},
        {"the summed column", false, 0, 1,
         {{"Sheet1", "A1", "=SUM(#REF!)", "#REF!"}, {"Sheet2", "B1", "=#REF!", "#REF!"}}},
        {"between the sum and its range, cut at column 255", true, 1, 300,
         {{"Sheet1", "A3", "3", "3"}}},
    };
    for (const Case& c : cases) {
        XsBook book;
        ASSERT_EQ(book.result, kQelOk);
        for (uint32_t r = 0; r < 9; ++r) ASSERT_EQ(book.Type(0, 0, r, std::u16string(1, char16_t(u'1' + r))), kQelOk);
        ASSERT_EQ(book.Type(0, 0, 9, u"10"), kQelOk);
        ASSERT_EQ(book.Type(0, 1, 0, u"=SUM(A1:A10)"), kQelOk);
        ASSERT_EQ(book.Type(1, 1, 0, u"=Sheet1!A5"), kQelOk);
        ASSERT_EQ(book.Type(1, 1, 1, u"=SUM(Sheet1:Sheet3!A1:A2)"), kQelOk);
        const QelError e = c.insert ? SheetInsertColumns(book.sheet(0), c.first, c.count, &book.locale)
                                    : SheetDeleteColumns(book.sheet(0), c.first, c.count, &book.locale);
        if (c.count > 256) {
            // The sum in B1 would be pushed off: refused, nothing changed.
            EXPECT_EQ(e, sheetErrInsertPushesCells) << c.name;
            EXPECT_EQ(XsLook(book.Dump(), "Sheet1", "B1").formula, "=SUM(A1:A10)") << c.name;
            continue;
        }
        ASSERT_EQ(e, kQelOk) << c.name;
        EXPECT_EQ(XlsWalkDocument(book.document), "") << c.name;
        const std::string live = book.Dump();
        const MemoryBookBytes saved = book.Save();
        XsBook reopened(&saved);
        ASSERT_EQ(reopened.result, kQelOk) << c.name;
        EXPECT_EQ(reopened.Dump(), live) << c.name;
        for (const Probe& p : c.probes) {
            const XsShown shown = XsLook(live, p.sheet, p.cell);
            EXPECT_EQ(shown.formula, p.formula) << c.name << " " << p.sheet << "!" << p.cell;
            EXPECT_EQ(shown.value, p.value) << c.name << " " << p.sheet << "!" << p.cell;
        }
    }
    {
        SCOPED_TRACE("column settings");
        XsBook book;
        ASSERT_EQ(book.Type(0, 0, 0, u"1"), kQelOk);
        XlsSheet* x = book.xsheet(0);
        ASSERT_EQ(SheetSetColumnWidth(book.sheet(0), 2, 3000), kQelOk);
        ASSERT_EQ(SheetSetColumnHidden(book.sheet(0), 3, 1), kQelOk);
        ASSERT_EQ(SheetSetColumnWidth(book.sheet(0), 253, 4000), kQelOk);
        const XlsColumn c2 = x->columns[2], c253 = x->columns[253];
        // Two columns in front of C: C and D's settings move to E and F; the new ones take C's.
        ASSERT_EQ(SheetInsertColumns(book.sheet(0), 2, 2, &book.locale), kQelOk);
        EXPECT_EQ(x->columns[4].width, c2.width);
        EXPECT_EQ(x->columns[5].options & 1, 1);
        EXPECT_EQ(x->columns[3].width, c2.width);
        EXPECT_EQ(x->columns[255].width, c253.width);
        // Five more at 252 are cut to four: column 255's settings fall off.
        ASSERT_EQ(SheetInsertColumns(book.sheet(0), 252, 5, &book.locale), kQelOk);
        EXPECT_EQ(x->columns[255].width, x->columns[251].width);
        ASSERT_EQ(SheetDeleteColumns(book.sheet(0), 3, 1, &book.locale), kQelOk);
        EXPECT_EQ(x->columns[4].options & 1, 1);
        EXPECT_FALSE(x->columns[255].present);
        // Frozen columns grow with an insertion among them.
        WriteU16LE(x->window, uint16_t(ReadU16LE(x->window) | 0x0008));
        SheetPaneSettings pane{2, 0, 0, 2, 0};
        ASSERT_EQ(SheetSetPane(book.sheet(0), &pane), kQelOk);
        ASSERT_EQ(SheetInsertColumns(book.sheet(0), 0, 1, &book.locale), kQelOk);
        EXPECT_EQ(x->pane[0], 3);
        EXPECT_EQ(x->pane[3], 3);
        // Deleting all 256 leaves no column settings, also in the saved file.
        ASSERT_EQ(SheetDeleteColumns(book.sheet(0), 0, 1000, &book.locale), kQelOk);
        for (const XlsColumn& c : x->columns) EXPECT_FALSE(c.present);
        EXPECT_EQ(XlsWalkDocument(book.document), "");
        const MemoryBookBytes saved = book.Save();
        XsBook reopened(&saved);
        ASSERT_EQ(reopened.result, kQelOk);
        for (const XlsColumn& c : reopened.xsheet(0)->columns) EXPECT_FALSE(c.present);
        EXPECT_EQ(XsLook(reopened.Dump(), "Sheet1", "A1").value, "");
    }
    {
        SCOPED_TRACE("merged ranges and notes");
        XsBook book;
        ASSERT_EQ(book.Type(0, 0, 0, u"1"), kQelOk);
        XsAddMergedCells(book, 0, {{0, 2, 0, 6}, {3, 250, 4, 255}});
        EXPECT_EQ(SheetInsertColumns(book.sheet(0), 100, 1, &book.locale), sheetErrInsertPushesCells);
        ASSERT_EQ(SheetDeleteColumns(book.sheet(0), 4, 5, &book.locale), kQelOk);
        std::vector<CellRange> m = XsMerged(book.sheet(0));
        ASSERT_EQ(m.size(), 2u);
        EXPECT_EQ(m[0].firstColumn, 2);
        EXPECT_EQ(m[0].lastColumn, 3);
        EXPECT_EQ(m[1].firstColumn, 245);
        EXPECT_EQ(m[1].lastColumn, 250);
        EXPECT_EQ(XlsWalkDocument(book.document), "");
    }
}

// Workbooks read back with formulas on no sheet, or only on a later one: the formulas there and
// those typed afterwards follow every change of their cells, also after rows are inserted.
TEST(XlsStructure, FormulasFollowTheirCellsInWorkbooksReadWithFewOrNone) {
    struct Case {
        const char* what;
        uint32_t formulaSheet; // where B1 doubles Sheet1!A1 before the save
        bool typedAfter;       // the formula is typed after the reopen instead
    } cases[] = {
        {"no formula anywhere", 0, true},
        {"a formula on the third sheet only", 2, false},
        {"a formula on the first sheet", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XsBook book;
        ASSERT_EQ(book.Type(0, 0, 0, u"3"), kQelOk);
        ASSERT_EQ(book.Type(1, 3, 3, u"text"), kQelOk);
        if (!c.typedAfter) ASSERT_EQ(book.Type(c.formulaSheet, 1, 0, u"=Sheet1!A1*2"), kQelOk);
        const MemoryBookBytes saved = book.Save();
        XsBook reopened(&saved);
        ASSERT_EQ(reopened.result, kQelOk);
        const std::string name = "Sheet" + std::to_string(c.formulaSheet + 1);
        if (c.typedAfter) ASSERT_EQ(reopened.Type(c.formulaSheet, 1, 0, u"=Sheet1!A1*2"), kQelOk);
        EXPECT_EQ(XsLook(reopened.Dump(), name, "B1").value, "6");
        ASSERT_EQ(reopened.Type(0, 0, 0, u"5"), kQelOk);
        EXPECT_EQ(XsLook(reopened.Dump(), name, "B1").value, "10");
        ASSERT_EQ(SheetInsertRows(reopened.sheet(0), 0, 1, &reopened.locale), kQelOk);
        ASSERT_EQ(reopened.Type(0, 0, 1, u"7"), kQelOk);
        const std::string cell = c.formulaSheet == 0 ? "B2" : "B1";
        EXPECT_EQ(XsLook(reopened.Dump(), name, cell).value, "14");
    }
}

// The merged ranges are asked for on every paint and kept between asks: each change of the
// stream (a record added, rows inserted, a cell typed, a save) shows in the very next answer, and
// asking twice answers the same.
TEST(XlsStructure, MergedRangesAskedAgainFollowEveryChange) {
    auto text = [](Sheet* sheet) {
        std::string out;
        for (const CellRange& r : XsMerged(sheet))
            out += std::to_string(r.firstRow) + "," + std::to_string(r.firstColumn) + ":" +
                   std::to_string(r.lastRow) + "," + std::to_string(r.lastColumn) + " ";
        return out;
    };
    XsBook book;
    ASSERT_EQ(book.Type(0, 0, 0, u"1"), kQelOk);
    struct Step {
        const char* what;
        std::function<void()> change;
        const char* expected;
    } steps[] = {
        {"none yet", [] {}, ""},
        {"a record added", [&] { XsAddMergedCells(book, 0, {{2, 0, 6, 0}, {10, 1, 10, 3}}); }, "2,0:6,0 10,1:10,3 "},
        {"rows inserted above",
         [&] { ASSERT_EQ(SheetInsertRows(book.sheet(0), 0, 2, &book.locale), kQelOk); },
         "4,0:8,0 12,1:12,3 "},
        {"cells typed on many rows",
         [&] {
             for (uint32_t r = 0; r < 300; r += 7) ASSERT_EQ(book.Type(0, 2, r, u"5"), kQelOk);
         },
         "4,0:8,0 12,1:12,3 "},
        {"saved", [&] { (void)book.Save(); }, "4,0:8,0 12,1:12,3 "},
        {"rows deleted", [&] { ASSERT_EQ(SheetDeleteRows(book.sheet(0), 12, 1, &book.locale), kQelOk); },
         "4,0:8,0 "},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(text(book.sheet(0)), step.expected);
        EXPECT_EQ(text(book.sheet(0)), step.expected);
        EXPECT_EQ(XlsWalkDocument(book.document), "");
    }
}

// Notes follow column edits too: a deleted column's note goes, the others move left.
TEST(XlsStructure, NotesFollowColumnEdits) {
    if (CorpusPath("ole2/xls").empty()) GTEST_SKIP() << "no corpus";
    const MemoryBookBytes bytes = MemoryBookReadFile(CorpusPath("ole2/xls/SimpleWithComments.xls"));
    XsBook book(&bytes);
    ASSERT_EQ(book.result, kQelOk);
    uint8_t has = 0;
    ASSERT_EQ(SheetInsertColumns(book.sheet(), 0, 2, &book.locale), kQelOk);
    for (uint32_t row = 0; row < 3; ++row) {
        ASSERT_EQ(SheetHasCellNote(book.sheet(), 3, row, &has), kQelOk);
        EXPECT_TRUE(has) << row;
    }
    ASSERT_EQ(SheetDeleteColumns(book.sheet(), 2, 2, &book.locale), kQelOk);
    for (uint32_t row = 0; row < 3; ++row) {
        ASSERT_EQ(SheetHasCellNote(book.sheet(), 2, row, &has), kQelOk);
        EXPECT_FALSE(has) << row;
        ASSERT_EQ(SheetHasCellNote(book.sheet(), 1, row, &has), kQelOk);
        EXPECT_FALSE(has) << row;
    }
    EXPECT_EQ(XlsWalkDocument(book.document), "");
}

namespace {

std::vector<std::string> XsSheetNames(Document* document) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < DocumentGetSheetCount(document); ++i) {
        std::string name;
        for (const WCHAR* w = SheetAsXls(DocumentGetSheet(document, i))->name; w && *w; ++w) name += char(*w);
        out.push_back(name);
    }
    return out;
}

} // namespace

// Sheets inserted before another and at the end, deleted with the references to them: formulas
// on the other sheets become #REF! or lose the sheet from their span, the active tab moves to a
// shown worksheet, hidden sheets may go but the last shown one stays; saved and opened again the
// workbook reads the same.
TEST(XlsStructure, SheetsAreInsertedAndDeleted) {
    XsBook book;
    ASSERT_EQ(book.result, kQelOk);
    ASSERT_EQ(book.Type(1, 0, 0, u"4"), kQelOk);
    ASSERT_EQ(book.Type(2, 0, 0, u"6"), kQelOk);
    ASSERT_EQ(book.Type(0, 1, 0, u"=SUM(Sheet2:Sheet3!A1)"), kQelOk);
    ASSERT_EQ(book.Type(2, 1, 0, u"=Sheet2!A1*10"), kQelOk);
    Sheet* added = nullptr;
    ASSERT_EQ(DocumentInsertSheet(book.document, book.sheet(1), &added, &book.locale), kQelOk);
    ASSERT_EQ(DocumentGetSheet(book.document, 1), added);
    ASSERT_EQ(DocumentInsertSheet(book.document, nullptr, &added, &book.locale), kQelOk);
    const std::vector<std::string> names{"Sheet1", "Sheet4", "Sheet2", "Sheet3", "Sheet5"};
    EXPECT_EQ(XsSheetNames(book.document), names);
    EXPECT_EQ(XlsWalkDocument(book.document), "");
    // The new sheets take cells; the span Sheet2:Sheet3 does not reach them.
    ASSERT_EQ(book.Type(1, 0, 0, u"100"), kQelOk);
    ASSERT_EQ(book.Type(4, 0, 0, u"=Sheet1!B1+1"), kQelOk);
    std::string live = book.Dump();
    EXPECT_EQ(XsLook(live, "Sheet1", "B1").value, "10");
    EXPECT_EQ(XsLook(live, "Sheet5", "A1").value, "11");
    {
        const MemoryBookBytes saved = book.Save();
        XsBook reopened(&saved);
        ASSERT_EQ(reopened.result, kQelOk);
        EXPECT_EQ(XsSheetNames(reopened.document), XsSheetNames(book.document));
        EXPECT_EQ(XlsWalkDocument(reopened.document), "");
        EXPECT_EQ(reopened.Dump(), live);
    }
    // Sheet2 goes: its references become #REF!, the span keeps Sheet3.
    DocumentSetActiveSheet(book.document, book.sheet(2));
    ASSERT_EQ(DocumentDeleteSheet(book.document, book.sheet(2), &book.locale), kQelOk);
    EXPECT_EQ(XsSheetNames(book.document), (std::vector<std::string>{"Sheet1", "Sheet4", "Sheet3", "Sheet5"}));
    EXPECT_EQ(DocumentGetActiveSheet(book.document), book.sheet(2)) << "the next shown worksheet";
    EXPECT_EQ(XlsWalkDocument(book.document), "");
    live = book.Dump();
    EXPECT_EQ(XsLook(live, "Sheet1", "B1").formula, "=SUM('Sheet3'!A1)");
    EXPECT_EQ(XsLook(live, "Sheet1", "B1").value, "6");
    EXPECT_EQ(XsLook(live, "Sheet3", "B1").formula, "=#REF!*10");
    EXPECT_EQ(XsLook(live, "Sheet5", "A1").value, "7");
    {
        const MemoryBookBytes saved = book.Save();
        XsBook reopened(&saved);
        ASSERT_EQ(reopened.result, kQelOk);
        EXPECT_EQ(XsSheetNames(reopened.document), XsSheetNames(book.document));
        EXPECT_EQ(reopened.Dump(), live);
        EXPECT_EQ(DocumentGetActiveSheet(reopened.document), reopened.sheet(2));
    }
    // Hidden sheets: Sheet4 and Sheet5 hidden; Sheet3 and then Sheet1 are the shown ones.
    book.xsheet(1)->visibility = 1;
    book.xsheet(3)->visibility = 1;
    DocumentSetActiveSheet(book.document, book.sheet(2));
    ASSERT_EQ(DocumentDeleteSheet(book.document, book.sheet(2), &book.locale), kQelOk);
    EXPECT_EQ(DocumentGetActiveSheet(book.document), book.sheet(0)) << "the nearest shown worksheet before it";
    const MemoryBookBytes stream = book.Stream();
    EXPECT_EQ(DocumentDeleteSheet(book.document, book.sheet(0), &book.locale), sheetErrLastVisibleSheet);
    EXPECT_EQ(book.Stream(), stream);
    ASSERT_EQ(DocumentDeleteSheet(book.document, book.sheet(1), &book.locale), kQelOk) << "a hidden one may go";
    ASSERT_EQ(DocumentDeleteSheet(book.document, book.sheet(1), &book.locale), kQelOk);
    EXPECT_EQ(XsSheetNames(book.document), (std::vector<std::string>{"Sheet1"}));
    EXPECT_EQ(DocumentDeleteSheet(book.document, book.sheet(0), &book.locale), sheetErrOnlySheet);
    EXPECT_EQ(XlsWalkDocument(book.document), "");
    const MemoryBookBytes saved = book.Save();
    XsBook reopened(&saved);
    ASSERT_EQ(reopened.result, kQelOk);
    EXPECT_EQ(XsSheetNames(reopened.document), (std::vector<std::string>{"Sheet1"}));
    EXPECT_EQ(XsLook(reopened.Dump(), "Sheet1", "B1").value, "#REF!");
}

// An allocation failure at any step of a sheet deletion or insertion leaves the working stream
// byte-identical and the sheets, cells and positions unchanged.
TEST(XlsStructure, FailedSheetEditsLeaveEverythingAsItWas) {
    ScopedFailingPool failing;
    for (bool insert : {false, true}) {
        XsBook book;
        ASSERT_EQ(book.result, kQelOk);
        for (uint32_t r = 0; r < 40; ++r) ASSERT_EQ(book.Type(1, 0, r, u"=ROW()"), kQelOk);
        ASSERT_EQ(book.Type(0, 0, 0, u"=SUM(Sheet2!A1:A40)+SUM(Sheet1:Sheet3!B1)"), kQelOk);
        int64_t failures = 0;
        QelError e = kQelOk;
        for (int64_t n = 1;; ++n) {
            const MemoryBookBytes stream = book.Stream();
            const std::vector<uint32_t> positions = XsPositions(book.xls());
            const std::string dump = book.Dump();
            failing.FailAt(n, true);
            Sheet* added = nullptr;
            e = insert ? DocumentInsertSheet(book.document, book.sheet(1), &added, &book.locale)
                       : DocumentDeleteSheet(book.document, book.sheet(1), &book.locale);
            failing.Heal();
            // The chain's own walk reports some allocation failures as 0x073700FF.
            if (e == kQelOk || book.Stream() != stream || n > 2000) break;
            ++failures;
            ASSERT_EQ(DocumentGetSheetCount(book.document), 3u) << "allocation " << n;
            ASSERT_EQ(XsPositions(book.xls()), positions) << "allocation " << n;
            ASSERT_EQ(book.Dump(), dump) << "allocation " << n;
        }
        ASSERT_TRUE(e == kQelOk || e == generalErrMemoryError) << std::hex << e << std::dec << " " << failures;
        EXPECT_GT(failures, 1);
        EXPECT_EQ(DocumentGetSheetCount(book.document), insert ? 4u : 2u);
        EXPECT_EQ(XlsWalkDocument(book.document), "");
    }
}

namespace {

// The OfficeArt records of bytes [at, end): every container's children fill it exactly.
std::string XsOfficeArtProblems(const MemoryBookBytes& art, size_t at, size_t end) {
    std::string out;
    while (at < end) {
        if (at + 8 > end)
            return out + "header cut at " + std::to_string(at) + "\n";
        const uint16_t version = ReadU16LE(art.data() + at) & 0xF;
        const size_t length = ReadU32LE(art.data() + at + 4);
        if (at + 8 + length > end)
            return out + "record " + std::to_string(at) + " of length " + std::to_string(length) +
                   " passes its parent\n";
        if (version == 0xF)
            out += XsOfficeArtProblems(art, at + 8, at + 8 + length);
        at += 8 + length;
    }
    return out;
}

// A worksheet's notes and drawing objects: the drawing records joined hold sound containers, and
// every NOTE has its OBJ and TXO, with no OBJ or TXO left over. Empty when all holds.
std::string XsNoteObjectProblems(const MemoryBookBytes& s, uint32_t bof) {
    MemoryBookBytes art;
    std::vector<uint16_t> objects, notes;
    uint32_t textBoxes = 0;
    for (uint32_t at = bof; at + 4 <= s.size();) {
        const uint16_t type = ReadU16LE(s.data() + at), length = ReadU16LE(s.data() + at + 2);
        const uint8_t* body = s.data() + at + 4;
        if (type == kBiffRecEof)
            break;
        if (type == kBiffRecMsoDrawing)
            art.insert(art.end(), body, body + length);
        if (type == kBiffRecObj && length >= 8)
            objects.push_back(ReadU16LE(body + 6));
        if (type == kBiffRecTxo)
            ++textBoxes;
        if (type == kBiffRecNote && length >= 8)
            notes.push_back(ReadU16LE(body + 6));
        at += 4 + length;
    }
    std::string out = XsOfficeArtProblems(art, 0, art.size());
    if (!art.empty() && ReadU32LE(art.data() + 4) + 8 != art.size())
        out += "the drawing container covers " + std::to_string(ReadU32LE(art.data() + 4) + 8) + " of " +
               std::to_string(art.size()) + " bytes\n";
    if (objects.size() != notes.size() || textBoxes != notes.size())
        out += std::to_string(notes.size()) + " notes, " + std::to_string(objects.size()) + " objects, " +
               std::to_string(textBoxes) + " text boxes\n";
    for (uint16_t id : notes)
        if (std::find(objects.begin(), objects.end(), id) == objects.end())
            out += "note object " + std::to_string(id) + " missing\n";
    return out;
}

// The shape counts of the drawing group in the globals (shapes saved in all drawings) and of the
// sheet's drawing record: "group/sheet", "?" for a count not found.
std::string XsShapeCounts(const MemoryBookBytes& s, uint32_t bof) {
    std::string group = "?", sheet = "?";
    for (uint32_t at = 0; at + 4 <= s.size();) {
        const uint16_t type = ReadU16LE(s.data() + at), length = ReadU16LE(s.data() + at + 2);
        const uint8_t* body = s.data() + at + 4;
        if (type == 0x00EB && length >= 32 && ReadU16LE(body + 10) == 0xF006)
            group = std::to_string(ReadU32LE(body + 24));
        if (type == kBiffRecMsoDrawing && at > bof && sheet == "?" && length >= 24 && ReadU16LE(body + 10) == 0xF008)
            sheet = std::to_string(ReadU32LE(body + 16));
        at += 4 + length;
    }
    return group + "/" + sheet;
}

std::string XsNoteText(Sheet* sheet, uint32_t column, uint32_t row) {
    CellNote* n = nullptr;
    std::string text;
    if (SheetGetCellNote(sheet, column, row, &n) == kQelOk && n) {
        for (const WCHAR* t = n->text; t && *t; ++t)
            text += char(*t);
        CellNoteFree(n);
    }
    return text;
}

} // namespace

// A deleted row's note takes its drawing object with it: shape, OBJ, text box and TXO go, the
// drawing and group containers shrink by the shape's bytes (also when it is the sheet's first
// shape, which shares its record with the containers), the shape counts of the sheet's drawing
// and of the workbook's drawing group drop, the other notes keep their texts, and a save and a
// fresh open read the same.
TEST(XlsStructure, DeletedNotesTakeTheirDrawingObjects) {
    if (CorpusPath("ole2/xls").empty())
        GTEST_SKIP() << "no corpus";
    const MemoryBookBytes bytes = MemoryBookReadFile(CorpusPath("ole2/xls/SimpleWithComments.xls"));
    struct Case {
        const char* name;
        uint32_t first, count;
        std::vector<std::string> kept; // the notes of B1, B2, B3 left, by their texts' last words
    };
    const Case cases[] = {
        {"the first shape", 0, 1, {"second cell", "third cell"}},
        {"a middle shape", 1, 1, {"first cell", "third cell"}},
        {"the last shape", 2, 1, {"first cell", "second cell"}},
        {"every shape", 0, 3, {}},
        {"the first two", 0, 2, {"third cell"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XsBook book(&bytes);
        ASSERT_EQ(book.result, kQelOk);
        ASSERT_EQ(XsNoteObjectProblems(book.Stream(), book.xsheet()->bofPosition), "");
        // Three notes and the group's own shape, in the workbook's drawing group and the sheet's drawing.
        ASSERT_EQ(XsShapeCounts(book.Stream(), book.xsheet()->bofPosition), "4/4");
        const size_t before = book.Stream().size();
        ASSERT_EQ(SheetDeleteRows(book.sheet(), c.first, c.count, &book.locale), kQelOk);
        EXPECT_EQ(XlsWalkDocument(book.document), "");
        const MemoryBookBytes stream = book.Stream();
        EXPECT_EQ(XsNoteObjectProblems(stream, book.xsheet()->bofPosition), "");
        const std::string left = std::to_string(4 - c.count);
        EXPECT_EQ(XsShapeCounts(stream, book.xsheet()->bofPosition), left + "/" + left);
        // Each note's object takes at least its OBJ (56 bytes) and TXO (22) with it.
        EXPECT_LT(stream.size() + c.count * (56 + 22 + 28), before);
        auto check = [&](Sheet* sheet) {
            for (uint32_t row = 0; row < 3; ++row) {
                const std::string text = XsNoteText(sheet, 1, row);
                if (row < c.kept.size())
                    EXPECT_NE(text.find(c.kept[row]), std::string::npos) << row << ": " << text;
                else
                    EXPECT_EQ(text, "") << row;
            }
        };
        check(book.sheet());
        const MemoryBookBytes saved = book.Save();
        XsBook reopened(&saved);
        ASSERT_EQ(reopened.result, kQelOk);
        EXPECT_EQ(XsNoteObjectProblems(reopened.Stream(), reopened.xsheet()->bofPosition), "");
        EXPECT_EQ(XsShapeCounts(reopened.Stream(), reopened.xsheet()->bofPosition), left + "/" + left);
        check(reopened.sheet());
    }
}

// Drawing containers whose lengths would not stay above the bytes a note's removal takes away are
// damaged: the deletion answers 0x073700FF and the working stream stays as it was.
TEST(XlsStructure, DamagedDrawingLengthsRefuseTheNoteRemoval) {
    if (CorpusPath("ole2/xls").empty())
        GTEST_SKIP() << "no corpus";
    const MemoryBookBytes bytes = MemoryBookReadFile(CorpusPath("ole2/xls/SimpleWithComments.xls"));
    for (uint32_t field : {0u, 1u}) {
        SCOPED_TRACE(field ? "group container" : "drawing container");
        XsBook book(&bytes);
        ASSERT_EQ(book.result, kQelOk);
        MemoryBookBytes s = book.Stream();
        uint32_t at = book.xsheet()->bofPosition;
        while (ReadU16LE(s.data() + at) != kBiffRecMsoDrawing)
            at += 4 + ReadU16LE(s.data() + at + 2);
        // The drawing container's length, or the group container's behind the drawing record.
        const uint32_t lengthAt = field ? at + 4 + 24 + 4 : at + 4 + 4;
        ASSERT_EQ(StreamWriteU32(book.xls()->stream, lengthAt, 60), kQelOk);
        s = book.Stream();
        const std::string dump = book.Dump();
        EXPECT_EQ(SheetDeleteRows(book.sheet(), 1, 1, &book.locale), generalErrUnknownError);
        EXPECT_EQ(book.Stream(), s);
        EXPECT_EQ(book.Dump(), dump);
        EXPECT_NE(XsNoteText(book.sheet(), 1, 1).find("second cell"), std::string::npos);
    }
}

namespace {

// The table's operations in the edit script's words: "sheet+ NAME BEFORE" names the sheet the
// engine names itself.
QelError XsApplyOperation(XsBook& book, const std::string& operation) {
    std::istringstream in(operation);
    std::string verb, name, before;
    in >> verb >> name >> before;
    return XlsStructureScriptApply(book.document, verb == "sheet+" ? verb + " " + before : operation,
                                   &book.locale);
}

uint32_t XsSheetIndex(Document* document, const std::string& name) {
    const std::vector<std::string> names = XsSheetNames(document);
    return uint32_t(std::find(names.begin(), names.end(), name) - names.begin());
}

// "A1" as (column, row).
void XsParseCell(const std::string& a1, uint32_t* column, uint32_t* row) {
    size_t i = 0;
    uint32_t c = 0;
    while (i < a1.size() && isalpha(static_cast<unsigned char>(a1[i])))
        c = c * 26 + uint32_t(toupper(a1[i++]) - 'A' + 1);
    *column = c - 1;
    *row = uint32_t(std::stoul(a1.substr(i))) - 1;
}

} // namespace

// The formula texts after each edit of the shared table LibreOffice made (one formula, one edit,
// three sheets) on .xls workbooks: the same walk serves both back-ends, so the texts agree with
// LibreOffice's wherever the in-memory back-end's do, and differ where the table marks it. The
// expected text is typed into a workbook given the same edit, so both print alike.
TEST(XlsStructure, FormulasAfterEditsMatchLibreOfficesTable) {
    std::string text;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/workbook/engine/tests/data/structure_libreoffice.tsv", text));
    std::istringstream lines(text);
    uint32_t cases = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> r;
        std::stringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');)
            r.push_back(field);
        while (r.size() < 10)
            r.emplace_back();
        SCOPED_TRACE(r[0] + ": " + r[1] + " " + r[4]);
        ++cases;
        uint32_t column = 0, row = 0, newColumn = 0, newRow = 0;
        XsParseCell(r[3], &column, &row);
        XsParseCell(r[6], &newColumn, &newRow);
        XsBook book, expected;
        const QelError typed = book.Type(XsSheetIndex(book.document, r[2]), column, row,
                                         std::u16string(r[4].begin(), r[4].end()));
        // Typing refuses a formula that refers to its own cell; the in-memory table sets it directly.
        if (typed == sheetErrCircularReference)
            continue;
        ASSERT_EQ(typed, kQelOk);
        ASSERT_EQ(XsApplyOperation(book, r[1]), kQelOk);
        EXPECT_EQ(XlsWalkDocument(book.document), "");
        ASSERT_EQ(XsApplyOperation(expected, r[1]), kQelOk);
        const std::string want = r[8].empty() ? r[7] : r[8];
        const std::string cell = r[6];
        const uint32_t target = XsSheetIndex(expected.document, r[5]);
        std::string wanted = want;
        if (expected.Type(target, newColumn, newRow, std::u16string(want.begin(), want.end())) == kQelOk)
            wanted = XsLook(expected.Dump(), r[5], cell).formula;
        EXPECT_EQ(XsLook(book.Dump(), r[5], cell).formula, wanted);
    }
    EXPECT_GE(cases, 50u);
}

namespace {

std::string XsA1(int32_t column, int32_t row) {
    std::string letters;
    for (int32_t c = column + 1; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), char('A' + (c - 1) % 26));
    return letters + std::to_string(row + 1);
}

// What the table lists for one edited workbook, in the table's words.
std::vector<std::string> XsSelfCheckLines(XsBook& book) {
    std::vector<std::string> out;
    std::string sheets;
    static const char* const kStates[] = {"visible", "hidden", "veryHidden"};
    for (uint32_t i = 0; i < DocumentGetSheetCount(book.document); ++i) {
        const XlsSheet* x = book.xsheet(i);
        sheets += (i ? " " : "") + XsSheetNames(book.document)[i] + ":" + kStates[x->visibility % 3];
    }
    out.push_back("sheets\t\t" + sheets);
    const std::string dump = book.Dump();
    for (uint32_t i = 0; i < DocumentGetSheetCount(book.document); ++i) {
        const std::string name = XsSheetNames(book.document)[i];
        uint32_t ok = 0, fail = 0;
        std::istringstream lines(dump);
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> f;
            std::stringstream fields(line);
            for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
            if (f.size() < 4 || f[0] != name) continue;
            if (f[3] == "ok") ++ok;
            else if (f[3] == "FAIL" || (!f[3].empty() && f[3][0] == '#')) ++fail;
        }
        if (ok || fail) out.push_back("check\t" + name + "\tok " + std::to_string(ok) + " fail " + std::to_string(fail));
        std::vector<std::string> merged;
        for (const CellRange& r : XsMerged(book.sheet(i)))
            merged.push_back(XsA1(r.firstColumn, r.firstRow) + ":" + XsA1(r.lastColumn, r.lastRow));
        std::sort(merged.begin(), merged.end());
        for (const std::string& m : merged) out.push_back("merged\t" + name + "\t" + m);
    }
    return out;
}

} // namespace

// The self-checking workbook LibreOffice made (check cells across sheets, a defined name, merged
// ranges, notes, 3-D ranges, hidden sheets), edited through the document interface and saved: the
// table holds what LibreOffice read from each saved file, recalculated. Ours, read back from the
// same saved file, agrees: the sheet list, every check cell "ok", the merged ranges, the notes and
// their texts; a refused edit changes nothing.
TEST(XlsStructure, EditedSelfCheckingWorkbooksReadAsLibreOfficeReadThem) {
    const std::string dir = SourceDir() + "/workbook/fileio/tests/data/structure/";
    const MemoryBookBytes bytes = MemoryBookReadFile(dir + "selfcheck.xls");
    ASSERT_FALSE(bytes.empty());
    std::string text;
    ASSERT_TRUE(ReadHostFile(dir + "selfcheck.libreoffice.tsv", text));
    // edit id -> its operations and the lines LibreOffice read.
    std::vector<std::pair<std::string, std::string>> edits;
    std::map<std::string, std::vector<std::string>> expected;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        const std::string id = line.substr(0, tab), rest = line.substr(tab + 1);
        if (rest.rfind("edit\t\t", 0) == 0) edits.emplace_back(id, rest.substr(6));
        else expected[id].push_back(rest);
    }
    ASSERT_GE(edits.size(), 20u);
    for (const auto& [id, operations] : edits) {
        SCOPED_TRACE(id + ": " + operations);
        XsBook book(&bytes);
        ASSERT_EQ(book.result, kQelOk);
        const std::vector<std::string>& want = expected[id];
        const MemoryBookBytes before = book.Stream();
        const QelError e = XlsStructureScriptApply(book.document, operations, &book.locale);
        if (!want.empty() && want[0].rfind("refused", 0) == 0) {
            char code[16];
            snprintf(code, sizeof code, "0x%08X", e);
            EXPECT_EQ("refused\t\t" + std::string(code), want[0]);
            EXPECT_EQ(book.Stream(), before);
            continue;
        }
        ASSERT_EQ(e, kQelOk);
        EXPECT_EQ(XlsWalkDocument(book.document), "");
        const MemoryBookBytes saved = book.Save();
        XsBook reopened(&saved);
        ASSERT_EQ(reopened.result, kQelOk);
        EXPECT_EQ(XlsWalkDocument(reopened.document), "");
        std::vector<std::string> notes, got = XsSelfCheckLines(reopened);
        for (const std::string& w : want) {
            if (w.rfind("note\t", 0) != 0) continue;
            // "note<TAB>sheet<TAB>A1 text": our note there holds the text.
            const size_t a = w.find('\t', 5), b = w.find(' ', a);
            const std::string sheet = w.substr(5, a - 5), cell = w.substr(a + 1, b - a - 1), body = w.substr(b + 1);
            uint32_t column = 0, row = 0;
            XsParseCell(cell, &column, &row);
            const uint32_t index = XsSheetIndex(reopened.document, sheet);
            EXPECT_NE(XsNoteText(reopened.sheet(index), column, row).find(body), std::string::npos) << w;
            notes.push_back(w);
        }
        std::vector<std::string> others;
        for (const std::string& w : want)
            if (w.rfind("note\t", 0) != 0) others.push_back(w);
        EXPECT_EQ(got, others);
        // No note more than LibreOffice read, and each with its drawing object.
        uint32_t count = 0;
        const MemoryBookBytes stream = reopened.Stream();
        for (uint32_t i = 0; i < DocumentGetSheetCount(reopened.document); ++i) {
            EXPECT_EQ(XsNoteObjectProblems(stream, reopened.xsheet(i)->bofPosition), "") << i;
            uint32_t at = reopened.xsheet(i)->bofPosition;
            for (uint16_t type = 0; type != kBiffRecEof; at += 4 + ReadU16LE(stream.data() + at + 2)) {
                type = ReadU16LE(stream.data() + at);
                if (type == kBiffRecNote) ++count;
            }
        }
        EXPECT_EQ(count, notes.size());
    }
}

// Workbooks whose DBCELLs list a row for every row with cells, ROW record or not (Gnumeric writes
// them so): typing into rows of those blocks and into new rows behind them keeps the row blocks
// sound, and the values read back live and after a save.
TEST(XlsRowBlocksCorpus, TypingIntoBlocksWithMoreEntriesThanRowRecords) {
    if (CorpusPath("formulas").empty()) GTEST_SKIP() << "no corpus";
    // Sheets whose blocks list 17 entries for 13 ROW records, 32 for 31, 4 for 1. An edited
    // formats.xls cannot be saved (it holds formulas the engine cannot write back): live only.
    struct Case {
        const char* name;
        uint32_t index;
        bool saves;
    };
    const Case cases[] = {{"ole2/xls/formats.xls", 0, false},
                          {"ole2/xls/formats.xls", 1, false},
                          {"ole2/xls/formats.xls", 2, false},
                          {"ole2/xls/A4X_gnumeric.xls", 0, true},
                          {"formulas/sumif.xls", 0, true}};
    for (const auto& [name, index, saves] : cases) {
        SCOPED_TRACE(std::string(name) + " sheet " + std::to_string(index));
        const MemoryBookBytes bytes = MemoryBookReadFile(CorpusPath(name));
        ASSERT_FALSE(bytes.empty());
        XsBook book(&bytes);
        ASSERT_EQ(book.result, kQelOk);
        ASSERT_EQ(XlsWalkDocument(book.document), "");
        const std::string sheet = XsSheetNames(book.document)[index];
        // Column GS is empty in all of them; rows 0-139 cover the first blocks and new rows.
        for (uint32_t row = 0; row < 140; ++row) {
            ASSERT_EQ(book.Type(index, 200, row, std::u16string(u"=") + char16_t(u'1' + row % 9) + u"*2"), kQelOk)
                << row;
            if (row % 10 == 9) ASSERT_EQ(XlsWalkDocument(book.document), "") << row;
        }
        auto check = [&](XsBook& b) {
            const std::string dump = b.Dump();
            for (uint32_t row = 0; row < 140; ++row)
                EXPECT_EQ(XsLook(dump, sheet, XsA1(200, int32_t(row))).value, std::to_string(2 * (1 + row % 9)))
                    << row;
        };
        check(book);
        if (!saves) continue;
        const MemoryBookBytes saved = book.Save();
        XsBook reopened(&saved);
        ASSERT_EQ(reopened.result, kQelOk);
        EXPECT_EQ(XlsWalkDocument(reopened.document), "");
        check(reopened);
    }
}

namespace {

// A sheet of formatted blanks as Gnumeric writes them below its data (a MULBLANK per row, XF 15
// in columns 0 .. columns - 1), with the row's number (1-based) in the column after them.
MemoryFile XsBlankSheetFile(uint32_t rows, uint32_t columns) {
    RbBytes cells;
    RbPut(&cells, 0x0200, RbCat({RbU32(0), RbU32(rows), RbU16(0), RbU16(columns + 1), RbU16(0)}));
    for (uint32_t r = 0; r < rows; ++r) {
        RbBytes body = RbCat({RbU16(r), RbU16(0)});
        for (uint32_t c = 0; c < columns; ++c)
            body.insert(body.end(), {15, 0});
        body.insert(body.end(), {uint8_t(columns - 1), 0});
        RbPut(&cells, kBiffRecMulBlank, body);
        RbBytes number = RbCat({RbU16(r), RbU16(columns), RbU16(15), RbBytes(8, 0)});
        const double value = r + 1;
        memcpy(number.data() + 6, &value, 8);
        RbPut(&cells, kBiffRecNumber, number);
    }
    return RbCompound(RbWorkbook({RbSheet(cells)}));
}

// The number in a cell of the first sheet; -1 for no cell, -2 for a cell without a number.
double XsNumberAt(XsBook& book, uint32_t column, uint32_t row) {
    QelError e = kQelOk;
    CellHandle h = CellIndexLookup(&book.xsheet(0)->cells, column, row, &e);
    if (!h) return -1;
    const Value& v = h->value.value;
    const bool constant = h->value.cls == kCellConstant;
    const double value = constant && v.type == kValueNumber ? v.number : constant && v.type == kValueInt ? v.integer : -2;
    CellHandleRelease(&h);
    return value;
}

} // namespace

// Edits of a sheet with more cells than a quarter million (1,100 rows of 250 formatted blanks and
// a number, as Gnumeric writes blanks below its data), one after the other: every cell that moves
// is held through the edit, and only those, so deleting the last row holds one row and inserting
// at the top holds them all.
TEST(XlsStructure, EditsOfSheetsWithManyCells) {
    constexpr uint32_t kRows = 1100, kColumns = 250;
    const MemoryFile file = XsBlankSheetFile(kRows, kColumns);
    struct Step {
        const char* name;
        bool rows, insert;
        uint32_t first;
        uint32_t numberColumn;                            // where the row numbers stand afterwards
        std::vector<std::pair<uint32_t, double>> numbers; // row -> number in that column
        uint32_t cells;                                   // the sheet's cells afterwards
    };
    const uint32_t full = kRows * (kColumns + 1);
    const Step steps[] = {
        {"the last row deleted", true, false, kRows - 1, kColumns, {{kRows - 2, kRows - 1}, {kRows - 1, -1}},
         full - 251},
        {"a row inserted at the top", true, true, 0, kColumns, {{0, -1}, {1, 1}, {kRows - 1, kRows - 1}}, full - 251},
        {"a middle row deleted", true, false, 500, kColumns, {{499, 499}, {500, 501}, {kRows - 1, -1}}, full - 502},
        {"a column inserted at A", false, true, 0, kColumns + 1, {{1, 1}, {kRows - 2, kRows - 1}}, full - 502},
        {"the first two columns deleted", false, false, 0, kColumns - 1, {{1, 1}, {kRows - 2, kRows - 1}},
         full - 502 - (kRows - 2)},
    };
    XsBook book(&file.data);
    ASSERT_EQ(book.result, kQelOk);
    ASSERT_EQ(book.xsheet(0)->cells.entries.count, full);
    Sheet* sheet = book.sheet(0);
    for (const Step& c : steps) {
        const uint32_t count = c.rows || c.insert ? 1 : 2;
        const QelError e = c.rows ? (c.insert ? SheetInsertRows(sheet, c.first, count, &book.locale)
                                             : SheetDeleteRows(sheet, c.first, count, &book.locale))
                                  : (c.insert ? SheetInsertColumns(sheet, c.first, count, &book.locale)
                                              : SheetDeleteColumns(sheet, c.first, count, &book.locale));
        ASSERT_EQ(e, kQelOk) << c.name;
        EXPECT_EQ(book.xsheet(0)->cells.entries.count, c.cells) << c.name;
        for (const auto& [row, number] : c.numbers)
            EXPECT_EQ(XsNumberAt(book, c.numberColumn, row), number) << c.name << " row " << row;
    }
    EXPECT_EQ(XlsWalkDocument(book.document), "");
    const MemoryBookBytes saved = book.Save();
    XsBook reopened(&saved);
    ASSERT_EQ(reopened.result, kQelOk);
    EXPECT_EQ(reopened.xsheet(0)->cells.entries.count, steps[4].cells);
    for (const auto& [row, number] : steps[4].numbers) EXPECT_EQ(XsNumberAt(reopened, kColumns - 1, row), number);
}

// Renumbering rows rewrites a field of every record behind the edit; the working stream takes the
// new bytes a window at a time, so the edit adds extents by the row block, not by the record.
TEST(XlsStructure, RowEditsAddExtentsByTheBlockNotByTheRecord) {
    constexpr uint32_t kRows = 3000;
    RbBytes cells;
    RbPut(&cells, 0x0200, RbCat({RbU32(0), RbU32(kRows), RbU16(0), RbU16(2), RbU16(0)}));
    for (uint32_t r = 0; r < kRows; ++r)
        for (uint32_t c = 0; c < 2; ++c)
            RbPut(&cells, kBiffRecNumber, RbCat({RbU16(r), RbU16(c), RbU16(15), RbBytes(8, 0)}));
    const MemoryFile file = RbCompound(RbWorkbook({RbSheet(cells)}));
    struct Case {
        const char* name;
        bool insert;
        uint32_t first, count;
    };
    const Case cases[] = {
        {"a row inserted at the top", true, 0, 1},
        {"rows inserted in the middle", true, 1500, 40},
        {"the first row deleted", false, 0, 1},
        {"rows deleted in the middle", false, 1000, 33},
    };
    const uint32_t blocks = (kRows + 40 + 31) / 32;
    for (const Case& c : cases) {
        XsBook book(&file.data);
        ASSERT_EQ(book.result, kQelOk) << c.name;
        const uint32_t before = BiffGetExtentStream(book.xls()->stream)->count;
        const QelError e = c.insert ? SheetInsertRows(book.sheet(0), c.first, c.count, &book.locale)
                                    : SheetDeleteRows(book.sheet(0), c.first, c.count, &book.locale);
        ASSERT_EQ(e, kQelOk) << c.name;
        const uint32_t after = BiffGetExtentStream(book.xls()->stream)->count;
        EXPECT_LE(after, before + 4 * blocks) << c.name << ": " << before << " extents before";
        EXPECT_EQ(XlsWalkDocument(book.document), "") << c.name;
        const uint32_t moved = c.insert ? c.first + c.count : c.first;
        CellHandle h = CellIndexLookup(&book.xsheet(0)->cells, 1, moved, nullptr);
        EXPECT_NE(h, nullptr) << c.name;
        CellHandleRelease(&h);
    }
}

namespace {

// A sheet with a row index as Gnumeric writes it: an INDEX over every block of 32 rows down to
// the last formatted row, and in every block a DBCELL of 32 entries, whether the block holds 32
// ROW records, a few, or none. Rows 0 .. dataRows - 1 have a ROW record and their number (1-based)
// in column A; rows dataRows .. blankRows - 1 hold formatted blanks in A:C without ROW records.
MemoryFile XsGnumericIndexFile(uint32_t dataRows, uint32_t blankRows) {
    const uint32_t blocks = (blankRows + 31) / 32;
    RbBytes inner;
    RbPut(&inner, kBiffRecIndex,
          RbCat({RbU32(0), RbU32(0), RbU32(blankRows), RbU32(0), RbBytes(4 * blocks, 0)}));
    RbPut(&inner, 0x0200, RbCat({RbU32(0), RbU32(blankRows), RbU16(0), RbU16(3), RbU16(0)}));
    for (uint32_t k = 0; k < blocks; ++k) {
        const uint32_t first = 32 * k, end = std::min(first + 32, blankRows);
        const size_t blockStart = inner.size();
        uint32_t rowRecords = 0;
        for (uint32_t r = first; r < std::min(end, dataRows); ++r, ++rowRecords)
            RbPut(&inner, kBiffRecRow,
                  RbCat({RbU16(r), RbU16(0), RbU16(1), RbU16(0x00FF), RbU16(0), RbU16(0), RbU16(0x0100),
                         RbU16(15)}));
        std::vector<uint16_t> rowSizes;
        for (uint32_t r = first; r < end; ++r) {
            const size_t at = inner.size();
            if (r < dataRows) {
                RbBytes number = RbCat({RbU16(r), RbU16(0), RbU16(15), RbBytes(8, 0)});
                const double value = r + 1;
                memcpy(number.data() + 6, &value, 8);
                RbPut(&inner, kBiffRecNumber, number);
            } else {
                for (uint16_t c = 0; c < 3; ++c)
                    RbPut(&inner, kBiffRecBlank, RbCat({RbU16(r), RbU16(c), RbU16(15)}));
            }
            rowSizes.push_back(uint16_t(inner.size() - at));
        }
        const size_t dbcellAt = inner.size();
        RbBytes body = RbU32(uint32_t(dbcellAt - blockStart));
        // 32 entries always: the first from the second ROW record to the first cell, then each row's cells.
        for (uint32_t i = 0; i < 32; ++i) {
            const uint16_t entry = i == 0 ? uint16_t(rowRecords ? (rowRecords - 1) * 20 : 0)
                                   : i - 1 < rowSizes.size() ? rowSizes[i - 1]
                                                             : 0;
            body.insert(body.end(), {uint8_t(entry), uint8_t(entry >> 8)});
        }
        RbPut(&inner, kBiffRecDbCell, body);
    }
    RbBytes stream = RbWorkbook({RbSheet(inner)});
    // The INDEX lists the DBCELLs by their place in the stream, known once the globals stand in front.
    uint32_t index = 0, listed = 0;
    for (uint32_t at = 0; at + 4 <= stream.size(); at += 4 + ReadU16LE(stream.data() + at + 2)) {
        const uint16_t type = ReadU16LE(stream.data() + at);
        if (type == kBiffRecIndex)
            index = at;
        if (type == kBiffRecDbCell)
            WriteU32LE(stream.data() + index + 20 + 4 * listed++, at);
    }
    EXPECT_EQ(listed, blocks);
    return RbCompound(stream);
}

} // namespace

// Typing into the rows of a workbook whose row index has a DBCELL of 32 entries in every block
// (Gnumeric's): into rows that have a ROW record, into formatted rows without one (the first new
// ROW record of a block whose DBCELL is already full), and into new rows behind the last block.
// The row blocks stay sound after every few rows, the values and the blanks read back live and
// after a save and reopen.
TEST(XlsRowBlocksTyping, RowsOfBlocksWithFullDbCellsAsGnumericWritesThem) {
    struct Case {
        const char* name;
        uint32_t dataRows, blankRows;
    };
    const Case cases[] = {
        {"full blocks only", 96, 96},
        {"data ending on a block's edge, formatted rows below", 64, 128},
        {"data ending inside a block, formatted rows below", 72, 128},
        {"a block of one ROW record, formatted rows below", 33, 70},
    };
    constexpr uint32_t kTypedRows = 160, kColumn = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MemoryFile file = XsGnumericIndexFile(c.dataRows, c.blankRows);
        XsBook book(&file.data);
        ASSERT_EQ(book.result, kQelOk);
        ASSERT_EQ(XlsWalkDocument(book.document), "");
        const uint32_t cellsBefore = book.xsheet(0)->cells.entries.count;
        ASSERT_EQ(cellsBefore, c.dataRows + 3 * (c.blankRows - c.dataRows));
        for (uint32_t row = 0; row < kTypedRows; ++row) {
            ASSERT_EQ(book.Type(0, kColumn, row, std::u16string(u"=") + char16_t(u'1' + row % 9) + u"*2"),
                      kQelOk)
                << "row " << row;
            if (row % 8 == 7)
                ASSERT_EQ(XlsWalkDocument(book.document), "") << "row " << row;
        }
        auto check = [&](XsBook& b) {
            EXPECT_EQ(b.xsheet(0)->cells.entries.count, cellsBefore + kTypedRows);
            const std::string dump = b.Dump();
            for (uint32_t row = 0; row < kTypedRows; ++row)
                ASSERT_EQ(XsLook(dump, "Sa", XsA1(kColumn, int32_t(row))).value,
                          std::to_string(2 * (1 + row % 9)))
                    << "row " << row;
            for (uint32_t row = 0; row < c.dataRows; ++row)
                ASSERT_EQ(XsNumberAt(b, 0, row), row + 1) << row;
            for (uint32_t row = c.dataRows; row < c.blankRows; ++row)
                ASSERT_EQ(XsNumberAt(b, 0, row), -2) << row;
        };
        check(book);
        const MemoryBookBytes saved = book.Save();
        XsBook reopened(&saved);
        ASSERT_EQ(reopened.result, kQelOk);
        EXPECT_EQ(XlsWalkDocument(reopened.document), "");
        check(reopened);
    }
}

// The structure script names sheets through the engine, so it serves workbooks read from either format
// (it read the name from the .xls half and stopped on the first .xlsx sheet).
TEST(XlsStructure, TheScriptEditsWorkbooksOfBothFormats) {
    const std::string dir = SourceDir() + "/workbook/fileio/tests/data/formula_bench/";
    for (const char* name : {"formula-bench-4000.xls", "formula-bench-4000.xlsx"}) {
        SCOPED_TRACE(name);
        uint32_t before = 0, after = 0;
        const QelError e = SheetDumpWithOpenFile(dir + name, [&](Document* document, const EngineLocale* locale) {
            before = DocumentGetSheetCount(document);
            if (QelError e = XlsStructureScriptApply(document, "rows- Data 399 1;rows+ Data 0 2;sheet+ end", locale))
                return e;
            after = DocumentGetSheetCount(document);
            // A name the workbook does not hold is refused, not guessed.
            return XlsStructureScriptApply(document, "rows- Nowhere 0 1", locale) == generalErrInvalidParameter
                       ? kQelOk
                       : generalErrUnknownError;
        });
        EXPECT_EQ(e, kQelOk);
        EXPECT_EQ(after, before + 1);
    }
}

namespace {

RbBytes XsDouble(double v) {
    RbBytes out(8);
    memcpy(out.data(), &v, 8);
    return out;
}

// A FORMULA record's body: the cell, format 15, a stored number, no flags, the tokens.
RbBytes XsFormula(uint32_t row, uint32_t column, double result, const RbBytes& tokens) {
    return RbCat({RbU16(row), RbU16(column), RbU16(15), XsDouble(result), RbU16(0), RbU32(0),
                  RbU16(uint32_t(tokens.size())), tokens});
}

// The kept records of a cell, or "none".
RbBytes XsKept(const MemoryBook& book, uint32_t row, uint32_t column) {
    const XlsKeptFormula* kept = XlsFindKeptFormula(book.xsheet(0), row, column);
    return kept ? RbBytes(kept->records, kept->records + kept->size) : RbBytes{};
}

// One FORMULA record (with its header) of a cell and tokens, as the kept records hold it.
RbBytes XsFormulaRecord(uint32_t row, uint32_t column, double result, const RbBytes& tokens) {
    RbBytes out;
    RbPut(&out, kBiffRecFormula, XsFormula(row, column, result, tokens));
    return out;
}

} // namespace

// Formulas the engine does not read (here a call of a function it lacks) keep their records; a row
// or column change moves their references and their cells as it moves every other formula's. A
// shared formula kept so moves whole, or the change is refused (in words, not as a read-only
// workbook) and nothing changes.
TEST(XlsStructure, FormulasKeptAsReadFollowRowAndColumnChanges) {
    // A5: =F(A2,B1:B10) of a function the engine lacks; G1 =A5 is read. With shared: D1:D2 share
    // =F(C1) relative to each member, the cell on its left.
    const RbBytes a5 = {0x44, 1, 0, 0, 0xC0, 0x25, 0, 0, 9, 0, 1, 0xC0, 1, 0xC0, 0x42, 2, 0xFF, 0};
    auto workbook = [&](bool shared) {
        RbBytes cells;
        RbPut(&cells, 0x0200, RbCat({RbU32(0), RbU32(10), RbU16(0), RbU16(7), RbU16(0)})); // DIMENSIONS
        for (uint32_t row = 0; row < 10; ++row) {
            RbPut(&cells, kBiffRecNumber, RbCat({RbU16(row), RbU16(0), RbU16(15), XsDouble(row + 1)}));
            RbPut(&cells, kBiffRecNumber, RbCat({RbU16(row), RbU16(1), RbU16(15), XsDouble(10 * row)}));
        }
        if (shared) {
            RbPut(&cells, kBiffRecFormula, XsFormula(0, 3, 3, {0x01, 0, 0, 3, 0}));
            RbPut(&cells, kBiffRecShrFmla,
                  RbCat({RbU16(0), RbU16(1), {3, 3}, {0, 2}, RbU16(9), {0x2C, 0, 0, 0xFF, 0xC0, 0x42, 1, 0xFF, 0}}));
            RbPut(&cells, kBiffRecFormula, XsFormula(1, 3, 4, {0x01, 0, 0, 3, 0}));
        }
        RbPut(&cells, kBiffRecFormula, XsFormula(4, 0, 7, a5));
        RbPut(&cells, kBiffRecFormula, XsFormula(0, 6, 7, {0x44, 4, 0, 0, 0xC0}));
        return RbCompound(RbWorkbook({RbSheet(cells), RbSheet({})})).data;
    };
    struct Case {
        const char* name;
        bool shared;
        uint32_t kind, first, count;
        QelError result;
        uint32_t row, column; // where A5's records go
        RbBytes tokens;       // its tokens there
        std::string g1;       // G1's formula (the cell that reads A5) afterwards
    };
    const Case cases[] = {
        {"rows above", false, kSheetChangeRowsInserted, 0, 1, kQelOk, 5, 0,
         {0x44, 2, 0, 0, 0xC0, 0x25, 1, 0, 10, 0, 1, 0xC0, 1, 0xC0, 0x42, 2, 0xFF, 0}, "=A6"},
        {"rows inside the range", false, kSheetChangeRowsInserted, 5, 2, kQelOk, 4, 0,
         {0x44, 1, 0, 0, 0xC0, 0x25, 0, 0, 11, 0, 1, 0xC0, 1, 0xC0, 0x42, 2, 0xFF, 0}, "=A5"},
        {"columns before B", false, kSheetChangeColumnsInserted, 1, 3, kQelOk, 4, 0,
         {0x44, 1, 0, 0, 0xC0, 0x25, 0, 0, 9, 0, 4, 0xC0, 4, 0xC0, 0x42, 2, 0xFF, 0}, "=A5"},
        {"the referenced row deleted", false, kSheetChangeRowsDeleted, 1, 1, kQelOk, 3, 0,
         {0x4A, 1, 0, 0, 0xC0, 0x25, 0, 0, 8, 0, 1, 0xC0, 1, 0xC0, 0x42, 2, 0xFF, 0}, "=A4"},
        {"rows above a shared range", true, kSheetChangeRowsInserted, 0, 2, kQelOk, 6, 0,
         {0x44, 3, 0, 0, 0xC0, 0x25, 2, 0, 11, 0, 1, 0xC0, 1, 0xC0, 0x42, 2, 0xFF, 0}, "=A7"},
        {"a row splitting a shared range", true, kSheetChangeRowsInserted, 1, 1, sheetErrKeptFormulasCannotMove, 4,
         0, a5, "=A5"},
        {"a column between the members and what they read", true, kSheetChangeColumnsInserted, 3, 1,
         sheetErrKeptFormulasCannotMove, 4, 0, a5, "=A5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MemoryBookBytes bytes = workbook(c.shared);
        XsBook book(&bytes);
        ASSERT_EQ(book.result, kQelOk);
        ASSERT_FALSE(XsKept(book, 4, 0).empty());
        const std::string before = book.Dump();
        const bool rows = c.kind == kSheetChangeRowsInserted || c.kind == kSheetChangeRowsDeleted;
        const bool insert = c.kind == kSheetChangeRowsInserted || c.kind == kSheetChangeColumnsInserted;
        const QelError e = rows ? (insert ? SheetInsertRows(book.sheet(), c.first, c.count, &book.locale)
                                          : SheetDeleteRows(book.sheet(), c.first, c.count, &book.locale))
                                : (insert ? SheetInsertColumns(book.sheet(), c.first, c.count, &book.locale)
                                          : SheetDeleteColumns(book.sheet(), c.first, c.count, &book.locale));
        ASSERT_EQ(e, c.result);
        if (e != kQelOk)
            EXPECT_EQ(book.Dump(), before);
        EXPECT_EQ(XlsWalkDocument(book.document), "");
        EXPECT_EQ(XsKept(book, c.row, c.column), XsFormulaRecord(c.row, c.column, 7, c.tokens));
        // G1 itself moves with rows inserted above it and columns inserted before it.
        const bool moved = c.result == kQelOk && insert && c.first == 0;
        const uint32_t gColumn = c.result == kQelOk && !rows && insert ? 6 + c.count : 6;
        EXPECT_EQ(XsLook(book.Dump(), "Sa", XsA1(int32_t(gColumn), int32_t(moved && rows ? c.count : 0))).formula,
                  c.g1);
        if (c.shared) {
            // The members point at the range's first cell wherever it went, and keep their records.
            const uint32_t d1 = c.result == kQelOk ? c.count : 0;
            const RbBytes member = XsKept(book, d1 + 1, 3);
            ASSERT_GE(member.size(), 4u + 22 + 5);
            EXPECT_EQ(ReadU16LE(member.data() + 4 + 22 + 1), d1);
            const RbBytes anchor = XsKept(book, d1, 3);
            const size_t shrfmla = 4 + ReadU16LE(anchor.data() + 2);
            ASSERT_GE(anchor.size(), shrfmla + 8);
            EXPECT_EQ(ReadU16LE(anchor.data() + shrfmla), kBiffRecShrFmla);
            EXPECT_EQ(ReadU16LE(anchor.data() + shrfmla + 4), d1);
            EXPECT_EQ(ReadU16LE(anchor.data() + shrfmla + 6), d1 + 1);
        }
        // A save writes the moved records; the workbook read back keeps them where they went.
        const MemoryBookBytes saved = book.Save();
        XsBook reopened(&saved);
        ASSERT_EQ(reopened.result, kQelOk);
        EXPECT_EQ(XsKept(reopened, c.row, c.column), XsFormulaRecord(c.row, c.column, 7, c.tokens));
        EXPECT_EQ(reopened.Dump(), book.Dump());
    }
}
