// Setting, formatting and clearing cells of .xls workbooks: the shared edit sequence on corpus
// workbooks read back as python3-xlrd reads the saved files, the edge cases of stores, formats and
// clears as tables, the one font-index rule, and edits that fail part-way leaving cell, tables and
// working stream as they were.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "workbook/engine/CalcChain.h"
#include "foundation/base/ByteOrder.h"
#include "workbook/engine/CellInfo.h"
#include "workbook/engine/CellParse.h"
#include "workbook/document/Document.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/fileio/testing/XlsStreamWalker.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/fileio/XlsDocument.h"
#include "workbook/fileio/tools/SheetDump.h"
#include "workbook/engine/formula/FormulaText.h"
#include "workbook/fileio/tools/XlsEditScript.h"
#include "workbook/fileio/tests/MemoryBook.h"
#include "wince/testing/TestSupport.h"

namespace {


struct CeBook : MemoryBook {
    using MemoryBook::MemoryBook;
    // Types text into a cell as the editor does (a leading apostrophe forces text).
    QelError Type(uint32_t column, uint32_t row, const std::u16string& text, int32_t rowOffset = 0,
                  int32_t columnOffset = 0) {
        CellInputResult parsed{};
        QelError e = CellParseInput(sheet(), int32_t(column), int32_t(row), nullptr,
                                    reinterpret_cast<const WCHAR*>(text.c_str()), uint32_t(text.size()), &locale,
                                    &parsed, nullptr);
        if (e != kQelOk) return e;
        CellValue value = parsed.value;
        CellValueInitEmpty(&parsed.value);
        CellEdit edit{};
        edit.flags = kCellSetValue | (!text.empty() && text[0] == u'\'' ? kCellSetForcedText : 0);
        edit.value = &value;
        if (rowOffset || columnOffset) {
            edit.options = 1;
            edit.rowOffset = rowOffset;
            edit.columnOffset = columnOffset;
        }
        if (parsed.formatCode) {
            edit.formatFlags = kCellSetFormatNumber;
            edit.numberFormatCode = parsed.formatCode;
        }
        e = SheetSetCell(sheet(), column, row, &edit, &locale);
        CellInputResultFree(&parsed, nullptr);
        if (e != kQelOk) CellValueFree(&value);
        return e;
    }
    CellInfo Look(uint32_t column, uint32_t row) {
        CellInfo info;
        CellInfoInit(&info);
        info.flags = kCellInfoNumberFormat | kCellInfoFont | kCellInfoXf;
        EXPECT_EQ(SheetLookupCell(sheet(), column, row, &info, &locale), kQelOk);
        return info;
    }
    std::string Formula(uint32_t column, uint32_t row) {
        CellHandle h = nullptr;
        EXPECT_EQ(SheetGetCellRecord(sheet(), column, row, &h), kQelOk);
        std::string text;
        if (h && h->value.cls == kCellFormula) {
            WCHAR* t = nullptr;
            if (FormulaToText(sheet(), int32_t(row), int32_t(column), &h->value.formula, &t, &locale) == kQelOk) {
                for (uint32_t i = 0; t[i]; ++i) text += char(t[i]);
                EngineFree(t);
            }
        }
        CellHandleRelease(&h);
        return text;
    }
};

std::vector<std::string> CeLines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t stop = text.find('\n', at);
        std::string line = text.substr(at, stop - at);
        at = stop == std::string::npos ? text.size() : stop + 1;
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    }
    return lines;
}

// What the document reads and what its stream holds: a failed edit must leave both alone.
struct CeState {
    std::string dump;
    MemoryBookBytes stream;
    uint32_t xfs, fonts, formats;
    bool operator==(const CeState& o) const {
        return dump == o.dump && stream == o.stream && xfs == o.xfs && fonts == o.fonts && formats == o.formats;
    }
};

CeState CeStateOf(CeBook& book) {
    CeState s;
    EXPECT_EQ(SheetDumpDocument(book.document, &book.locale, &s.dump), kQelOk);
    s.stream = XlsWalkerReadStream(book.xls()->stream);
    s.xfs = book.xls()->xfVec.count;
    s.fonts = book.xls()->fontVec.count;
    s.formats = book.xls()->formatVec.count;
    return s;
}

} // namespace

// The shared edit sequence on corpus workbooks: the edited document, and the saved file read
// again, show the values and formats python3-xlrd reads from the saved file; the saved stream
// passes the row-block walker.
TEST(XlsCellEdit, EditedCorpusWorkbooksReadAsThePeerReadsThem) {
    if (CorpusPath("ole2/xls").empty()) GTEST_SKIP() << "no corpus";
    for (const char* name : {"Simple.xls", "SampleSS.xls", "SimpleWithComments.xls"}) {
        SCOPED_TRACE(name);
        std::string table;
        ASSERT_TRUE(ReadHostFile(SourceDir() + "/workbook/fileio/tests/data/xlrd_edits/" + name + ".tsv", table));
        const std::vector<std::string> expected = CeLines(table);
        const MemoryBookBytes original = MemoryBookReadFile(CorpusPath(std::string("ole2/xls/") + name));
        CeBook book(&original);
        ASSERT_EQ(book.result, kQelOk);
        ASSERT_EQ(XlsEditScriptApply(book.document, &book.locale), kQelOk);
        EXPECT_EQ(XlsWalkDocument(book.document), "");
        std::string live;
        ASSERT_EQ(XlsEditScriptDump(book.document, &book.locale, &live), kQelOk);
        EXPECT_EQ(CeLines(live), expected);
        // The formulas' results equal LibreOffice's recalculation of the saved file.
        std::string recalculated;
        ASSERT_TRUE(ReadHostFile(SourceDir() + "/workbook/fileio/tests/data/xlrd_edits/" + name + ".libreoffice.tsv",
                                 recalculated));
        const std::vector<std::string> peer = CeLines(recalculated);
        EXPECT_GE(peer.size(), 7u);
        for (const std::string& want : peer) {
            const std::string cell = want.substr(0, want.find('\t'));
            bool found = false;
            for (const std::string& ours : CeLines(live)) {
                if (ours.compare(0, cell.size() + 1, cell + "\t") != 0) continue;
                found = true;
                // A1, kind and value: the first three columns.
                const size_t third = ours.find('\t', ours.find('\t', cell.size() + 1) + 1);
                EXPECT_EQ(ours.substr(0, third), want);
            }
            EXPECT_TRUE(found) << cell;
        }
        const MemoryBookBytes saved = book.Save();
        CeBook again(&saved);
        ASSERT_EQ(again.result, kQelOk);
        EXPECT_EQ(XlsWalkDocument(again.document), "");
        std::string reread;
        ASSERT_EQ(XlsEditScriptDump(again.document, &again.locale, &reread), kQelOk);
        EXPECT_EQ(CeLines(reread), expected);
    }
}

// A value in a row without a ROW record: the record is written at once, the index gains one cell,
// the used range grows to the cell, and the stream stays sound.
TEST(XlsCellEdit, ANewCellGetsItsRowRecordAndWidensTheUsedRange) {
    CeBook book;
    ASSERT_EQ(book.result, kQelOk);
    XlsSheet* sheet = book.xsheet();
    XlsRowInfo info{};
    uint8_t notFound = 0;
    ASSERT_EQ(XlsReadRowInfo(book.xls()->stream, sheet->indexPosition, 299, &info, &notFound), kQelOk);
    ASSERT_EQ(notFound, 1);
    const uint32_t cells = sheet->cells.entries.count;
    ASSERT_EQ(book.Type(4, 299, u"5"), kQelOk);
    ASSERT_EQ(XlsReadRowInfo(book.xls()->stream, sheet->indexPosition, 299, &info, &notFound), kQelOk);
    EXPECT_EQ(notFound, 0);
    EXPECT_EQ(sheet->cells.entries.count, cells + 1);
    PackedRange used{};
    ASSERT_EQ(SheetGetUsedRange(book.sheet(), &used), kQelOk);
    EXPECT_GE(used.lastRow, 299);
    EXPECT_GE(used.lastColumn, 4);
    EXPECT_EQ(XlsWalkDocument(book.document), "");
    // A second value in the same row writes nothing more.
    const MemoryBookBytes before = XlsWalkerReadStream(book.xls()->stream);
    ASSERT_EQ(book.Type(6, 299, u"6"), kQelOk);
    EXPECT_EQ(XlsWalkerReadStream(book.xls()->stream), before);
}

// Typing with and without the leading apostrophe turns the quote prefix of the cell's format on
// and off; a style format becomes a fresh cell format with the prefix and the style as parent.
TEST(XlsCellEdit, TheQuotePrefixFollowsForcedText) {
    CeBook book;
    ASSERT_EQ(book.result, kQelOk);
    struct Case {
        const char16_t* typed;
        uint16_t prefix; // display flag 0x08 afterwards
    };
    for (const Case& c : {Case{u"'abc", 8}, Case{u"abc", 0}, Case{u"'abc", 8}, Case{u"'def", 8}, Case{u"def", 0},
                          Case{u"'42", 8}}) {
        SCOPED_TRACE(std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed)));
        ASSERT_EQ(book.Type(1, 1, c.typed), kQelOk);
        const CellInfo info = book.Look(1, 1);
        EXPECT_EQ(info.displayFlags & 0x08, c.prefix);
    }
    // A cell given the style XF 0 and typed as forced text.
    CellEdit edit{};
    edit.formatFlags = kCellSetFormatXf;
    edit.xf = 0;
    ASSERT_EQ(SheetSetCell(book.sheet(), 2, 2, &edit, &book.locale), kQelOk);
    ASSERT_EQ(book.Type(2, 2, u"'x"), kQelOk);
    const CellInfo info = book.Look(2, 2);
    const XlsXf& xf = book.xls()->xfs[info.xf];
    EXPECT_EQ(xf.protection, 0 * 16 + 9);
    EXPECT_EQ(xf.alignment, 0x20);
    EXPECT_EQ(xf.fillColour, 0x20C0);
}

// A copied formula whose relative reference leaves the sheet gets #REF! in that place only.
TEST(XlsCellEdit, CopiedReferencesOffTheSheetBecomeRefErrors) {
    CeBook book;
    ASSERT_EQ(book.result, kQelOk);
    struct Case {
        uint32_t column, row;
        const char16_t* typed;
        int32_t rowOffset, columnOffset;
        QelError code;
        const char* text;
    };
    const Case cases[] = {
        {1, 1, u"=A1+5", -2, 0, kQelOk, "=#REF!+5"},      // above row 0
        {1, 1, u"=A1+5", 0, -2, kQelOk, "=#REF!+5"},      // left of column A
        {1, 3, u"=A3+$A$1", -1, 0, kQelOk, "=A2+$A$1"},   // moved within the sheet: the absolute part stays
        {2, 2, u"=B2+5", 0, 1, kQelOk, "=C2+5"},
        // Moved onto itself: refused as a cycle, the cell keeps its formula.
        {2, 2, u"=B2+5", 1, 1, sheetErrCircularReference, "=C2+5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(book.Type(c.column, c.row, c.typed, c.rowOffset, c.columnOffset), c.code) << c.text;
        EXPECT_EQ(book.Formula(c.column, c.row), c.text) << c.text;
    }
}

// The format tables: built-in codes are found by their index, a new code takes the first free
// index from 164, fonts are found again and take their family from the face name.
TEST(XlsCellEdit, FormatTablesAreFoundOrAppended) {
    CeBook book;
    ASSERT_EQ(book.result, kQelOk);
    XlsDocument* doc = book.xls();
    uint16_t index = 0;
    ASSERT_EQ(XlsDocAddNumberFormat(doc, u"#,##0", &index, &book.locale), kQelOk);
    EXPECT_EQ(index, 3);
    ASSERT_EQ(XlsDocAddNumberFormat(doc, u"0.0\"a\"", &index, &book.locale), kQelOk);
    const uint16_t first = index;
    ASSERT_EQ(XlsDocAddNumberFormat(doc, u"0.0\"b\"", &index, &book.locale), kQelOk);
    EXPECT_EQ(index, first + 1);
    // Entries at 164 and 166: the next code takes 165.
    for (uint32_t i = 0; i < doc->formatVec.count; ++i) {
        if (doc->formats[i].index == first) doc->formats[i].index = 164;
        else if (doc->formats[i].index == first + 1) doc->formats[i].index = 166;
    }
    ASSERT_EQ(XlsDocAddNumberFormat(doc, u"0.0\"c\"", &index, &book.locale), kQelOk);
    EXPECT_EQ(index, 165);
    ASSERT_EQ(XlsDocAddNumberFormat(doc, u"0.0\"A\"", &index, &book.locale), kQelOk); // case-blind
    EXPECT_EQ(index, 164);

    struct FontCase {
        const char16_t* face;
        uint8_t family; // asked
        uint8_t stored;
    };
    for (const FontCase& c : {FontCase{u"Courier", 0, 3}, FontCase{u"Arial", 0, 2}, FontCase{u"Roman", 5, 1}, FontCase{u"Roman", 0, 1},
                              FontCase{u"Tahoma", 4, 4}, FontCase{u"courier", 0, 0}}) {
        CellFont font{};
        font.height = 300;
        font.weight = 400;
        font.colorIndex = 0x7FFF;
        font.family = c.family;
        font.faceName = c.face;
        uint32_t a = 0, b = 0;
        ASSERT_EQ(XlsDocAddFont(doc, &font, &a), kQelOk);
        ASSERT_EQ(XlsDocAddFont(doc, &font, &b), kQelOk);
        EXPECT_EQ(a, b);
        EXPECT_EQ(doc->fonts[a].cell.family, c.stored);
        EXPECT_EQ(doc->fonts[a].nameSize, 0u);
    }
}

// One rule between an XF's font index and the table: the font written for a format change is the
// font read back, also at table position 4 (index 5: index 4 does not exist in the file).
TEST(XlsCellEdit, FontIndexesReadAndWriteByOneRule) {
    CeBook book;
    ASSERT_EQ(book.result, kQelOk);
    ASSERT_EQ(book.xls()->fontVec.count, 4u); // the new workbook's fonts: the next lands at position 4
    const char16_t* faces[] = {u"Face4", u"Face5", u"Face6"};
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(book.Type(0, i, u"x"), kQelOk);
        CellFormatChange change{};
        change.fontName = faces[i];
        const CellName name{0, uint16_t(i), 0};
        ASSERT_EQ(SheetSetCellFormat(book.document, &name, &change, &book.locale), kQelOk);
        const CellInfo info = book.Look(0, i);
        const CellFont* font = static_cast<const CellFont*>(info.font);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(std::u16string(font->faceName), faces[i]);
        EXPECT_EQ(book.xls()->xfs[info.xf].font, XlsFontIndexOf(4 + i));
    }
    const MemoryBookBytes saved = book.Save();
    CeBook again(&saved);
    ASSERT_EQ(again.result, kQelOk);
    for (uint32_t i = 0; i < 3; ++i) {
        const CellInfo info = again.Look(0, i);
        const CellFont* font = static_cast<const CellFont*>(info.font);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(std::u16string(font->faceName), faces[i]);
    }
}

// Clearing: a missing cell of a protected sheet counts as locked; an unlocked one clears; the
// clear-format option leaves the column's format and no record in the saved file.
TEST(XlsCellEdit, ClearsOnProtectedSheetsAndClearedFormats) {
    CeBook book;
    ASSERT_EQ(book.result, kQelOk);
    Sheet* sheet = book.sheet();
    ASSERT_EQ(book.Type(1, 1, u"kept format"), kQelOk);
    CellFormatChange fill{};
    fill.fillGiven = 1;
    fill.fillIndex = 12;
    const CellName b2{0, 1, 1};
    ASSERT_EQ(SheetSetCellFormat(book.document, &b2, &fill, &book.locale), kQelOk);
    ASSERT_EQ(book.Type(2, 1, u"unlocked"), kQelOk);
    CellFormatChange unlock{};
    unlock.protection = 0x02;
    const CellName c2{0, 1, 2};
    ASSERT_EQ(SheetSetCellFormat(book.document, &c2, &unlock, &book.locale), kQelOk);
    ASSERT_EQ(SheetSetProtected(sheet, 1), kQelOk);
    struct Case {
        uint32_t column, row;
        QelError code;
    };
    for (const Case& c : {Case{5, 5, sheetErrCellLocked}, Case{1, 1, sheetErrCellLocked}, Case{2, 1, kQelOk}}) {
        EXPECT_EQ(SheetIsCellProtected(sheet, c.column, c.row), c.code == kQelOk ? 0u : 1u);
        EXPECT_EQ(SheetClearCell(sheet, c.column, c.row, &book.locale, 0, 1), c.code) << c.column << "," << c.row;
    }
    ASSERT_EQ(SheetSetProtected(sheet, 0), kQelOk);
    // Cleared without its format the fill stays; with it, the cell shows the column's format.
    ASSERT_EQ(SheetClearCell(sheet, 1, 1, &book.locale, 0, 1), kQelOk);
    EXPECT_NE(book.Look(1, 1).xf, 15);
    ASSERT_EQ(SheetClearCell(sheet, 1, 1, &book.locale, 1, 1), kQelOk);
    EXPECT_EQ(book.Look(1, 1).xf, 15);
    const MemoryBookBytes saved = book.Save();
    CeBook again(&saved);
    ASSERT_EQ(again.result, kQelOk);
    CellHandle h = nullptr;
    ASSERT_EQ(SheetGetCellRecord(again.sheet(), 1, 1, &h), kQelOk);
    EXPECT_EQ(h, nullptr);
    CellHandleRelease(&h);
}

// Every edit run with the allocator failing from its first, second ... allocation on: each failure
// leaves the cells, the format tables and the working stream as they were.
TEST(XlsCellEdit, AFailedEditLeavesCellTablesAndStreamAsTheyWere) {
    ScopedFailingPool failing;
    if (CorpusPath("ole2/xls").empty()) GTEST_SKIP() << "no corpus";
    const MemoryBookBytes original = MemoryBookReadFile(CorpusPath("ole2/xls/SampleSS.xls"));
    CeBook book(&original);
    ASSERT_EQ(book.result, kQelOk);
    CellFormatChange font{};
    font.fontName = u"Failing Face";
    font.fontFlags = 0x01;
    font.numberFormatCode = u"0.0000\"z\"";
    const CellName c30{0, 29, 2};
    const std::vector<std::function<QelError()>> steps = {
        [&] { return book.Type(2, 29, u"12345"); },               // a new row
        [&] { return book.Type(3, 29, u"'forced"); },             // a new format
        [&] { return book.Type(4, 40, u"=C30*2"); },              // a formula in a new row
        [&] { return book.Type(2, 29, u"=D30&\"!\""); },          // a formula over a constant
        [&] { return SheetSetCellFormat(book.document, &c30, &font, &book.locale); },
        [&] { return book.Type(5, 31000, u"12.5%"); },            // far down, with a number format
        [&] { return SheetClearCell(book.sheet(), 2, 29, &book.locale, 1, 1); },
    };
    // The chain a workbook with every result stored leaves for its first use is built here, as the
    // program's first idle moment builds it: an edit that fails after building it leaves the workbook's
    // cells as they were, and only those are compared.
    ASSERT_EQ(CalcChainSettle(book.document), kQelOk);
    uint32_t failures = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        QelError e = kQelOk;
        for (int64_t n = 1;; ++n) {
            const CeState before = CeStateOf(book);
            failing.FailAt(n, true);
            e = steps[i]();
            failing.Heal();
            if (e != generalErrMemoryError) break;
            ++failures;
            ASSERT_TRUE(CeStateOf(book) == before) << "step " << i << " allocation " << n;
        }
        ASSERT_EQ(e, kQelOk) << "step " << i;
        EXPECT_EQ(XlsWalkDocument(book.document), "") << "step " << i;
    }
    EXPECT_GT(failures, 5u);
}

// Values typed into a hundred new rows one after another, each row getting its ROW record.
TEST(XlsCellEdit, ValuesInManyNewRows) {
    CeBook book;
    ASSERT_EQ(book.result, kQelOk);
    for (uint32_t row = 0; row < 100; ++row) ASSERT_EQ(book.Type(0, row, u"1"), kQelOk) << row;
    EXPECT_EQ(XlsWalkDocument(book.document), "");
}

// A workbook opened without any formula starts with an empty calculation chain: the first formulas
// typed into it read the values already there and follow their changes.
TEST(XlsCellEdit, FormulasTypedIntoAWorkbookOpenedWithoutAnyFollowItsValues) {
    MemoryBookBytes plain;
    {
        CeBook made;
        ASSERT_EQ(made.result, kQelOk);
        ASSERT_EQ(made.Type(0, 0, u"2"), kQelOk);
        ASSERT_EQ(made.Type(0, 40, u"10"), kQelOk);
        plain = made.Save();
    }
    CeBook book(plain);
    ASSERT_EQ(book.result, kQelOk);
    auto number = [&](uint32_t column, uint32_t row) {
        CellInfo info;
        CellInfoInit(&info);
        info.flags = kCellInfoKeepHandle;
        EXPECT_EQ(SheetLookupCell(book.sheet(), column, row, &info, &book.locale), kQelOk);
        double result = -1;
        if (info.handle && info.handle->value.value.type == kValueNumber)
            result = info.handle->value.value.number;
        CellInfoRelease(&info);
        return result;
    };
    ASSERT_EQ(book.Type(1, 0, u"=A1*3"), kQelOk);
    ASSERT_EQ(book.Type(2, 0, u"=B1+A41"), kQelOk);
    EXPECT_EQ(number(2, 0), 16);
    ASSERT_EQ(book.Type(0, 0, u"5"), kQelOk);
    EXPECT_EQ(number(1, 0), 15);
    EXPECT_EQ(number(2, 0), 25);
    ASSERT_EQ(book.Type(0, 40, u"1"), kQelOk);
    EXPECT_EQ(number(2, 0), 16);
}

namespace {

// The number a cell shows (its stored or computed result); -1 for anything else.
double ShownNumber(CeBook& book, uint32_t column, uint32_t row) {
    CellInfo info;
    CellInfoInit(&info);
    info.flags = kCellInfoKeepHandle;
    EXPECT_EQ(SheetLookupCell(book.sheet(), column, row, &info, &book.locale), kQelOk);
    double result = -1;
    if (info.handle && info.handle->value.value.type == kValueNumber) result = info.handle->value.value.number;
    if (info.handle && info.handle->value.value.type == kValueInt) result = info.handle->value.value.integer;
    CellInfoRelease(&info);
    return result;
}

bool HoldsBytes(const MemoryBookBytes& stream, const std::vector<uint8_t>& bytes) {
    return std::search(stream.begin(), stream.end(), bytes.begin(), bytes.end()) != stream.end();
}

// References into another workbook (workbook/fileio/tools/make_xls_kept_reference_fixtures.py):
// C2 =SUM([1]AnotherSheet!$A$1:$B$2)+B3 and C3 =[1]AnotherSheet!A1+1 have no value here, so they
// show their text with the book's number and keep the results the file stored through
// recalculation (an edit of a precedent, rows inserted above them), and every save gives the area
// back as it was read, never as #REF!.
TEST(XlsCellEdit, ReferencesIntoAnotherWorkbookKeepTheirStoredResultsAndTokens) {
    const MemoryBookBytes bytes =
        MemoryBookReadFile(SourceDir() + "/workbook/fileio/tests/data/odd_records/external_references.xls");
    ASSERT_FALSE(bytes.empty());
    // tArea3d (reference class) of the other workbook's $A$1:$B$2 through EXTERNSHEET entry 2.
    const std::vector<uint8_t> area = {0x3B, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0};
    ASSERT_TRUE(HoldsBytes(bytes, area));
    CeBook book(bytes);
    ASSERT_EQ(book.result, kQelOk);
    EXPECT_EQ(ShownNumber(book, 2, 0), 8);
    EXPECT_EQ(ShownNumber(book, 2, 1), 42);
    EXPECT_EQ(ShownNumber(book, 2, 2), 11);
    // Shown with the book's number and the sheet the file names, not as #REF!.
    EXPECT_EQ(book.Formula(2, 1), "=SUM('[1]AnotherSheet'!$A$1:$B$2)+B3");
    EXPECT_EQ(book.Formula(2, 2), "='[1]AnotherSheet'!A1+1");
    ASSERT_EQ(book.Type(1, 2, u"5"), kQelOk); // B3, which C2 adds
    EXPECT_EQ(ShownNumber(book, 2, 1), 42) << "the other workbook's sum cannot be computed here";
    ASSERT_EQ(SheetInsertRows(book.sheet(), 0, 2, &book.locale), kQelOk);
    EXPECT_EQ(ShownNumber(book, 2, 3), 42);
    EXPECT_EQ(ShownNumber(book, 2, 4), 11);
    const MemoryBookBytes saved = book.Save();
    CeBook again(saved);
    ASSERT_EQ(again.result, kQelOk);
    EXPECT_EQ(ShownNumber(again, 2, 3), 42);
    EXPECT_EQ(ShownNumber(again, 2, 4), 11);
    EXPECT_EQ(ShownNumber(again, 2, 2), 8);
    EXPECT_EQ(again.Formula(2, 3), "=SUM('[1]AnotherSheet'!$A$1:$B$2)+B5");
    EXPECT_TRUE(HoldsBytes(again.Stream(), area)) << "the moved formula writes the area as read";
}

// An Excel 4 macro sheet is copied as it stands; its string cells follow their strings into the
// table the save builds (which drops a string no cell uses and so moves every index), whether the
// save is unchanged or follows an edit that adds strings (make_xls_kept_reference_fixtures.py).
TEST(XlsCellEdit, AMacroSheetsStringCellsFollowTheRebuiltStringTable) {
    const MemoryBookBytes bytes =
        MemoryBookReadFile(SourceDir() + "/workbook/fileio/tests/data/odd_records/macro_sheet_strings.xls");
    ASSERT_FALSE(bytes.empty());
    auto macroTexts = [](CeBook& book) {
        std::vector<std::u16string> texts;
        const MemoryBookBytes stream = book.Stream();
        for (const XlsWalkerSheet& sheet : XlsWalkerSheets(stream)) {
            if (sheet.type != 0x0040) continue;
            for (uint32_t at = sheet.bof; at + 4 <= sheet.end && at + 4 <= stream.size();) {
                const uint16_t type = ReadU16LE(&stream[at]), length = ReadU16LE(&stream[at + 2]);
                if (type == 0x00FD && length >= 10 && at + 4 + length <= stream.size()) {
                    BiffStringParts parts{};
                    const uint32_t index = ReadU32LE(&stream[at + 4 + 6]);
                    if (XlsDocGetSharedString(book.xls(), index, &parts, kBiffStringKeepText) == kQelOk && parts.text)
                        texts.emplace_back(reinterpret_cast<const char16_t*>(parts.text));
                    else
                        texts.emplace_back(u"<no string " + std::u16string(1, char16_t(u'0' + index % 10)) + u">");
                    BiffStringPartsFree(&book.xls()->host, &parts);
                }
                at += 4 + length;
            }
        }
        return texts;
    };
    const std::vector<std::u16string> expected = {u"Macro1", u"Done", u"In Progress"};
    {
        CeBook book(bytes);
        ASSERT_EQ(book.result, kQelOk);
        EXPECT_EQ(macroTexts(book), expected);
        CeBook saved(book.Save());
        ASSERT_EQ(saved.result, kQelOk);
        EXPECT_EQ(macroTexts(saved), expected) << "unchanged save";
    }
    CeBook book(bytes);
    ASSERT_EQ(book.Type(0, 5, u"a new string"), kQelOk);
    CeBook saved(book.Save());
    ASSERT_EQ(saved.result, kQelOk);
    EXPECT_EQ(macroTexts(saved), expected) << "save after an edit";
}

} // namespace
