// The Open XML workbook reader: the package (part map, streaming reads, damaged entries, reopen),
// content types and relationships, the workbook, styles and shared strings, worksheets, the cell
// reader on single c elements, and the drawing walk with a recording chart reader. The packages
// under tests/data/xlsx/ are made by tools/make_xlsx_fixtures.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "workbook/chart/tests/ChartPartTestSupport.h"
#include "workbook/engine/CalcChain.h"
#include "workbook/engine/Cell.h"
#include "workbook/engine/MemSheetCell.h"
#include "workbook/engine/CellStore.h"
#include "workbook/document/Document.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/engine/Workbook.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/fileio/A1Reference.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/fileio/XlsxPackage.h"
#include "workbook/fileio/tests/FormulaTextNormal.h"
#include "workbook/fileio/tools/SheetDump.h"
#include "wince/testing/TestAllowList.h"
#include "wince/testing/TestSupport.h"

namespace {

std::string XlsxFixture(const std::string& name) {
    return SourceDir() + "/workbook/fileio/tests/data/xlsx/" + name;
}

// A workbook opened from bytes held in memory; the document stays open with the object.
struct XlsxBook {
    MemoryFile file;
    MemoryFile swap;
    EngineLocale locale{};
    Document* document = nullptr;
    QelError result = kQelOk;

    explicit XlsxBook(const std::string& path, const XlsxChartPartCallbacks* charts = nullptr) {
        std::string bytes;
        if (!ReadHostFile(path, bytes)) {
            result = vfileErrFileNotFound;
            return;
        }
        file.data.assign(bytes.begin(), bytes.end());
        EngineHost host{};
        host.sourceFile = MemoryFileIo(&file);
        host.sourceFile.WriteAt = nullptr;
        host.swapFile = MemoryFileIo(&swap);
        host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(256) << 20; });
        result = EngineLocaleInitEnglish(&locale);
        if (result != kQelOk)
            return;
        if (charts)
            result = DocumentOpenXlsx(&host, &locale, &document, charts);
        else
            result = DocumentOpen(&host, &document, 1, &locale, 0, nullptr);
    }
    ~XlsxBook() {
        DocumentClose(document);
        EngineLocaleFree(&locale);
    }
    XlsxBook(const XlsxBook&) = delete;
    XlsxBook& operator=(const XlsxBook&) = delete;

    Workbook* Book() const { return DocumentGetWorkbook(document); }
    MemSheet* SheetAt(uint32_t i) const { return WorkbookGetSheet(Book(), i); }
    XlsxPackage* Package() const { return static_cast<XlsxPackage*>(document->packageStore); }
    template <typename T> T* At(ChunkArray* a, uint32_t i) const {
        return static_cast<T*>(ChunkArrayAt(a, i));
    }
};

// Each mend's fixture reads as expected (the dump: sheet, cell, kind, value, formula, format).
struct XlsxDumpCase {
    const char* file;
    const char* dump;
};
const XlsxDumpCase kXlsxDumpCases[] = {
    {"openpyxl_basic.xlsx", "Data\tA1\ttext\talpha\t\tGeneral\nData\tB1\tnumber\t0."
                            "35\t\tGeneral\nData\tC1\tnumber\t0.7\t=B1*2\tGeneral\n"
                            "Data\tA2\ttext\tbeta\t\tGeneral\nData\tB2\tnumber\t1234567."
                            "125\t\tGeneral\nData\tC2\tbool\tTRUE\t\tGeneral\n"
                            "Second\tA1\ttext\tgamma\t\tGeneral\n"},
    // Every si is one string, with or without count; empty ones give "".
    {"shared_strings.xlsx",
     "Sheet1\tA1\ttext\tfirst\t\tGeneral\nSheet1\tA2\ttext\t\t\tGeneral\nSheet1\tA3\ttext\t\t\tGeneral\n"
     "Sheet1\tA4\ttext\t\t\tGeneral\nSheet1\tA5\ttext\trun two "
     "lines\t\tGeneral\nSheet1\tA6\ttext\tbase\t\tGeneral\n"
     "Sheet1\tA7\ttext\tplain\\nbreak\t\tGeneral\nSheet1\tA8\ttext\tlast\t\tGeneral\n"},
    {"shared_strings_count.xlsx",
     "Sheet1\tA1\ttext\tfirst\t\tGeneral\nSheet1\tA2\ttext\t\t\tGeneral\nSheet1\tA3\ttext\t\t\tGeneral\n"
     "Sheet1\tA4\ttext\t\t\tGeneral\nSheet1\tA5\ttext\trun two "
     "lines\t\tGeneral\nSheet1\tA6\ttext\tbase\t\tGeneral\n"
     "Sheet1\tA7\ttext\tplain\\nbreak\t\tGeneral\nSheet1\tA8\ttext\tlast\t\tGeneral\n"},
    {"inline_strings.xlsx", "Sheet1\tA1\ttext\tinline text\t\tGeneral\nSheet1\tB1\ttext\trich "
                            "inline\t\tGeneral\nSheet1\tC1\ttext\t0042\t\tGeneral\n"},
    // Characters outside the BMP arrive whole (a surrogate pair each), not as '_'.
    {"astral.xlsx", "Sheet1\tA1\ttext\tsushi \xF0\x9F\x8D\xA3 \xF0\x9D\x9D\x8A\t\tGeneral\n"
                    "Sheet1\tB1\ttext\t\xF0\x9F\x8D\xA3 inline\t\tGeneral\n"},
    {"strict_types.xlsx", "Sheet1\tA1\tnumber\t7\t\tGeneral\nSheet1\tB1\ttext\tstrict\t\tGeneral\n"},
    {"other_folder.xlsx", "Sheet1\tA1\tnumber\t7\t\tGeneral\nSheet1\tB1\ttext\tstrict\t\tGeneral\n"},
    {"long_entry_name.xlsx", "Far\tA1\ttext\tfar away\t\tGeneral\n"},
    // A damaged entry is an error, never a short part.
    {"bad_crc.xlsx", "error 0x07371BFF"},
    {"bad_deflate.xlsx", "error 0x07371BFF"},
};

// Opened under the locale given, dumped under "C" (the dump prints numbers as the C library does).
std::string XlsxDumpUnder(const std::string& path, const char* locale) {
    std::setlocale(LC_ALL, locale);
    XlsxBook book(path);
    std::setlocale(LC_ALL, "C");
    if (book.result != kQelOk) {
        char code[16];
        snprintf(code, sizeof code, "0x%08X", book.result);
        return std::string("error ") + code;
    }
    std::string out;
    EXPECT_EQ(SheetDumpDocument(book.document, &book.locale, &out), kQelOk);
    return out;
}

TEST(XlsxRead, FixturesReadAsExpectedInAnyLocale) {
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        if (!std::setlocale(LC_ALL, locale)) {
            ADD_FAILURE() << "locale " << locale << " missing (scripts/install-deps.sh makes it)";
            continue;
        }
        for (const XlsxDumpCase& c : kXlsxDumpCases)
            EXPECT_EQ(XlsxDumpUnder(XlsxFixture(c.file), locale), c.dump) << c.file << " " << locale;
    }
    std::setlocale(LC_ALL, "C");
}

TEST(XlsxRead, BooleansReadTrueAndFalseInEitherSpelling) {
    XlsxBook book(XlsxFixture("booleans_true.xlsx"));
    ASSERT_EQ(book.result, kQelOk);
    EXPECT_EQ(DocumentUses1904Dates(book.document), 1u);
    Sheet* first = SheetFromMemSheet(book.SheetAt(0));
    Sheet* second = SheetFromMemSheet(book.SheetAt(1));
    EXPECT_EQ(SheetGetVisibility(second), 1u);
    // Rows 2 and 4 hidden ("true", "1"), 3 and 5 shown ("false", "0").
    const bool rowsHidden[5] = {false, true, false, true, false};
    for (uint32_t r = 0; r < 5; ++r)
        EXPECT_EQ(SheetIsRowHidden(first, r), rowsHidden[r]) << "row " << r + 1;
    const bool columnsHidden[3] = {false, true, true};
    for (uint32_t c = 0; c < 3; ++c)
        EXPECT_EQ(SheetIsColumnHidden(first, c), columnsHidden[c]) << "column " << c;
    // Protection: sheet="true"; formatCells="false" and sort="0" allow those, insertRows="true"
    // keeps it forbidden, selectLockedCells="true" forbids selecting locked cells.
    EXPECT_TRUE(SheetIsProtected(first));
    EXPECT_FALSE(SheetIsProtected(second));
    EXPECT_EQ(SheetIsOperationAllowed(first, 4), 1u);
    EXPECT_EQ(SheetIsOperationAllowed(first, 2048), 1u);
    EXPECT_EQ(SheetIsOperationAllowed(first, 64), 0u);
    EXPECT_EQ(SheetIsOperationAllowed(first, 1024), 0u);
    // Cell formats: apply flags, quote prefix, wrap, locked and hidden in both spellings.
    ChunkArray* xfs = WorkbookGetXfs(book.Book());
    ASSERT_EQ(xfs->count, 4u);
    const XfRecord* one = book.At<XfRecord>(xfs, 1);
    EXPECT_EQ(one->flags, kXfHidden | kXfQuotePrefix | kXfApplyFont | kXfApplyAlignment | kXfApplyProtection);
    EXPECT_EQ(one->alignOptions, 0x01);
    const XfRecord* two = book.At<XfRecord>(xfs, 2);
    EXPECT_EQ(two->flags, kXfLocked);
    EXPECT_EQ(two->alignOptions, 0);
    const XfRecord* three = book.At<XfRecord>(xfs, 3);
    EXPECT_EQ(three->flags, kXfLocked | kXfQuotePrefix | kXfApplyFont);
    EXPECT_EQ(three->alignOptions, 0x01);
    // Fonts: val "false" and "0" leave the flag off; no val, "true" and "1" set it.
    ChunkArray* fonts = WorkbookGetFonts(book.Book());
    ASSERT_EQ(fonts->count, 4u);
    EXPECT_EQ(book.At<FontRecord>(fonts, 0)->flags, 0);
    EXPECT_EQ(book.At<FontRecord>(fonts, 1)->flags, 0x01 | 0x08);
    EXPECT_EQ(book.At<FontRecord>(fonts, 2)->flags, 0x01 | 0x40);
    EXPECT_EQ(book.At<FontRecord>(fonts, 2)->size, 10u); // 10.5 drops its fraction
    EXPECT_EQ(book.At<FontRecord>(fonts, 3)->size, 18u); // no sz
}

TEST(XlsxRead, DateSystemFollowsTheBooleanReader) {
    const struct {
        const char* file;
        uint32_t date1904;
    } cases[] = {{"booleans_true.xlsx", 1},
                 {"date1904_one.xlsx", 1},
                 {"date1904_false.xlsx", 0},
                 {"openpyxl_basic.xlsx", 0}};
    for (const auto& c : cases) {
        XlsxBook book(XlsxFixture(c.file));
        ASSERT_EQ(book.result, kQelOk) << c.file;
        EXPECT_EQ(DocumentUses1904Dates(book.document), c.date1904) << c.file;
    }
}

TEST(XlsxRead, EveryFillAndFontKeepsItsPlace) {
    XlsxBook book(XlsxFixture("fills_fonts.xlsx"));
    ASSERT_EQ(book.result, kQelOk);
    ChunkArray* fills = WorkbookGetFills(book.Book());
    ASSERT_EQ(fills->count, 4u);
    EXPECT_EQ(book.At<FillRecord>(fills, 0)->pattern, 0u);
    EXPECT_EQ(book.At<FillRecord>(fills, 1)->pattern, 0u); // the gradient's placeholder
    const FillRecord* red = book.At<FillRecord>(fills, 2);
    EXPECT_EQ(red->pattern, 1u);
    EXPECT_EQ(red->foreground.bytes[1], 0xFF);
    EXPECT_EQ(red->foreground.bytes[2], 0x00);
    EXPECT_EQ(book.At<FillRecord>(fills, 3)->pattern, 9u);
    ChunkArray* fonts = WorkbookGetFonts(book.Book());
    ASSERT_EQ(fonts->count, 3u);
    const FontRecord* empty = book.At<FontRecord>(fonts, 1);
    EXPECT_EQ(empty->size, 18u);
    EXPECT_EQ(empty->faceName, nullptr);
    const FontRecord* arial = book.At<FontRecord>(fonts, 2);
    EXPECT_EQ(arial->flags, 0x01);
    EXPECT_EQ(arial->size, 14u);
    ASSERT_NE(arial->faceName, nullptr);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(arial->faceName)), u"Arial");
    const XfRecord* xf = book.At<XfRecord>(WorkbookGetXfs(book.Book()), 1);
    EXPECT_EQ(xf->fontIndex, 2u);
    EXPECT_EQ(xf->fillIndex, 2u);
}

TEST(XlsxRead, SheetNamesHoldThirtyOneUnits) {
    XlsxBook book(XlsxFixture("long_names.xlsx"));
    ASSERT_EQ(book.result, kQelOk);
    std::u16string cjk;
    for (int i = 0; i < 10; ++i)
        cjk += u"表計算";
    cjk += u"終";
    EXPECT_EQ(
        std::u16string(reinterpret_cast<const char16_t*>(SheetGetName(SheetFromMemSheet(book.SheetAt(0))))),
        cjk);
    // A character outside the BMP that does not fit whole is left out, not cut in half.
    EXPECT_EQ(
        std::u16string(reinterpret_cast<const char16_t*>(SheetGetName(SheetFromMemSheet(book.SheetAt(1))))),
        std::u16string(30, u'a'));
}

TEST(XlsxRead, OpenpyxlPackagesKeepRowsColumnsMergesAndTargetsFromTheRoot) {
    XlsxBook book(XlsxFixture("openpyxl_basic.xlsx"));
    ASSERT_EQ(book.result, kQelOk);
    ASSERT_EQ(WorkbookGetSheetCount(book.Book()), 2u);
    const auto* part = static_cast<XlsxSheetPart*>(book.SheetAt(0)->partInfo);
    ASSERT_NE(part->path, nullptr);
    EXPECT_STREQ(RcStrText(part->path), "xl/worksheets/sheet1.xml");
    EXPECT_EQ(part->kind, uint32_t(kXlsxSheetWorksheet));
    Sheet* sheet = SheetFromMemSheet(book.SheetAt(0));
    EXPECT_TRUE(SheetIsRowHidden(sheet, 2));
    EXPECT_TRUE(SheetIsColumnHidden(sheet, 3));
    ChunkArray* merged = MemSheetGetMergedRangeTable(book.SheetAt(0));
    ASSERT_EQ(merged->count, 1u);
    const auto* range = static_cast<CellRange*>(ChunkArrayAt(merged, 0));
    EXPECT_EQ(range->firstRow, 0);
    EXPECT_EQ(range->firstColumn, 4);
    EXPECT_EQ(range->lastRow, 1);
    EXPECT_EQ(range->lastColumn, 5);
}

// A column's width stands whenever it is given, with or without customWidth (Gnumeric leaves it
// out: its columns took the sheet's default width, 60 characters, and a number sat off the screen);
// a column without a width and one not listed take the default.
TEST(XlsxRead, ColumnWidthsStandWheneverGiven) {
    XlsxBook book(XlsxFixture("column_widths.xlsx"));
    ASSERT_EQ(book.result, kQelOk);
    Sheet* sheet = SheetFromMemSheet(book.SheetAt(0));
    const double unit = book.SheetAt(0)->charWidthUnit;
    ASSERT_GT(unit, 0);
    const struct {
        uint32_t column;
        double characters;
    } cases[] = {{0, 11.5}, {1, 5}, {2, 30}, {3, 20}, {4, 20}, {200, 20}};
    for (const auto& c : cases) {
        uint32_t position = 0;
        EXPECT_NEAR(double(SheetGetColumnPosition(sheet, c.column, &position)), c.characters * unit, 1.0)
            << "column " << c.column;
    }
}

// The tables shared with the writer, and the zip result mapping.
TEST(XlsxRead, ContentTypesRelationshipTypesAndZipResults) {
    EXPECT_EQ(XlsxClassifyContentType("application/vnd.ms-excel.sheet.macroEnabled.main+xml"),
              uint32_t(kXlsxPartWorkbook));
    EXPECT_EQ(XlsxClassifyContentType("application/vnd.openxmlformats-officedocument.theme+xml"),
              uint32_t(kXlsxPartTheme));
    EXPECT_EQ(XlsxClassifyContentType("application/xml"), uint32_t(kXlsxPartOther));
    EXPECT_EQ(XlsxContentTypeName(kXlsxPartDialogsheet), nullptr);
    EXPECT_STREQ(XlsxContentTypeName(kXlsxPartWorkbook),
                 "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
    EXPECT_EQ(XlsxRelationshipTypeName(kXlsxPartComments), nullptr);
    const char* worksheet = XlsxRelationshipTypeName(kXlsxPartWorksheet);
    EXPECT_TRUE(XlsxRelationshipTypeMatches(worksheet, worksheet));
    EXPECT_TRUE(XlsxRelationshipTypeMatches(
        "http://purl.oclc.org/ooxml/officeDocument/relationships/worksheet", worksheet));
    EXPECT_FALSE(XlsxRelationshipTypeMatches(
        "http://purl.oclc.org/ooxml/officeDocument/relationships/chartsheet", worksheet));
    EXPECT_FALSE(XlsxRelationshipTypeMatches("http://example.com/worksheet", worksheet));
    EXPECT_EQ(XlsxZipErrorToCode(UNZ_OK), kQelOk);
    EXPECT_EQ(XlsxZipErrorToCode(UNZ_END_OF_LIST_OF_FILE), generalErrItemNotFound);
    EXPECT_EQ(XlsxZipErrorToCode(UNZ_CRCERROR), zlibErrUnknownError);
    EXPECT_EQ(XlsxZipErrorToCode(UNZ_BADZIPFILE), zlibErrUnknownError);
    for (const char* value : {"1", "true"})
        EXPECT_TRUE(XlsxBoolean(value)) << value;
    for (const char* value : {"0", "false", "", "TRUE", "yes"})
        EXPECT_FALSE(XlsxBoolean(value)) << value;
}

// The part map: sorted by exact bytes, reading streams each entry once from its start, a
// position before the one reached reopens the entry.
TEST(XlsxRead, PartMapAndStreamingReads) {
    XlsxBook book(XlsxFixture("openpyxl_basic.xlsx"));
    ASSERT_EQ(book.result, kQelOk);
    XlsxPackage* package = book.Package();
    for (uint32_t i = 1; i < package->parts.count; ++i)
        EXPECT_LE(std::strcmp(static_cast<XlsxPartEntry*>(ChunkArrayAt(&package->parts, i - 1))->name,
                              static_cast<XlsxPartEntry*>(ChunkArrayAt(&package->parts, i))->name),
                  0);
    EXPECT_GE(XlsxPackageFindPart(package, "xl/workbook.xml"), 0);
    EXPECT_EQ(XlsxPackageFindPart(package, "XL/workbook.xml"), -1);
    EXPECT_EQ(XlsxPackageFindPart(package, "xl/none.xml"), -1);
    uint8_t head[16], again[16];
    QelError error = 0xAAAA;
    EXPECT_EQ(XlsxPackageReadPart(package, "xl/workbook.xml", head, 16, 0, &error), 16u);
    EXPECT_EQ(error, kQelOk);
    EXPECT_EQ(package->reached, 16u);
    uint8_t next[8];
    EXPECT_EQ(XlsxPackageReadPart(package, "xl/workbook.xml", next, 8, 16, &error), 8u);
    EXPECT_EQ(package->reached, 24u);
    // Back to the start: the entry is opened again and gives the same bytes.
    EXPECT_EQ(XlsxPackageReadPart(package, "xl/workbook.xml", again, 16, 0, &error), 16u);
    EXPECT_EQ(std::memcmp(head, again, 16), 0);
    EXPECT_EQ(package->reached, 16u);
    // A skip forward goes through the entry without a reopen.
    uint8_t far[4];
    EXPECT_EQ(XlsxPackageReadPart(package, "xl/workbook.xml", far, 4, 100, &error), 4u);
    EXPECT_EQ(package->reached, 104u);
    // A short read ends the part with vfileErrEOF.
    std::vector<uint8_t> big(1 << 20);
    const uint32_t got =
        XlsxPackageReadPart(package, "xl/workbook.xml", big.data(), uint32_t(big.size()), 0, &error);
    EXPECT_GT(got, 100u);
    EXPECT_LT(got, big.size());
    EXPECT_EQ(error, vfileErrEOF);
    EXPECT_EQ(package->openEntry, -1);
    // A part the package lacks reads as nothing, without an error.
    EXPECT_EQ(XlsxPackageReadPart(package, "xl/none.xml", head, 16, 0, &error), 0u);
    EXPECT_EQ(error, kQelOk);
}

// After a save the package reads the new archive; a new file that is no archive leaves the old
// one in place, so the parts the program does not model are still there for the next save.
TEST(XlsxRead, ReopenSwapsOnlyWhenTheNewArchiveOpens) {
    // The package reads the reopened file until the book closes, so that file outlives the book.
    MemoryFile other;
    XlsxBook book(XlsxFixture("openpyxl_basic.xlsx"));
    ASSERT_EQ(book.result, kQelOk);
    XlsxPackage* package = book.Package();
    MemoryFile junk;
    junk.data.assign(4000, 'x');
    EngineFileIo junkIo = MemoryFileIo(&junk);
    EXPECT_EQ(XlsxPackageReopen(package, &junkIo), generalErrUnknownError);
    uint8_t buffer[5];
    QelError error = kQelOk;
    EXPECT_EQ(XlsxPackageReadPart(package, "xl/worksheets/sheet2.xml", buffer, 5, 0, &error), 5u);
    EXPECT_EQ(error, kQelOk);
    std::string bytes;
    ASSERT_TRUE(ReadHostFile(XlsxFixture("long_entry_name.xlsx"), bytes));
    other.data.assign(bytes.begin(), bytes.end());
    EngineFileIo otherIo = MemoryFileIo(&other);
    EXPECT_EQ(XlsxPackageReopen(package, &otherIo), kQelOk);
    EXPECT_EQ(XlsxPackageFindPart(package, "xl/worksheets/sheet2.xml"), -1);
    EXPECT_EQ(XlsxPackageReadPart(package, "xl/workbook.xml", buffer, 5, 0, &error), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "<?xml");
}

// One c element through the cell reader, on the first sheet of an open workbook.
struct XlsxCellRun {
    QelError result = kQelOk;
    Cell cell{};
};

uint32_t XlsxCellSnippetRead(void* context, uint32_t n, uint8_t* buffer, uint32_t* count) {
    auto* text = static_cast<std::string*>(context);
    const uint32_t take = uint32_t(std::min<size_t>(n, text->size()));
    std::memcpy(buffer, text->data(), take);
    text->erase(0, take);
    *count = take;
    return 0;
}

XlsxCellRun XlsxReadOneCell(const XlsxBook& book, const std::string& xml) {
    XlsxCellRun run;
    std::string input = xml;
    XmlTokenizer tokenizer;
    XmlTokenizerInit(&tokenizer);
    EXPECT_EQ(XmlTokenizerStart(&tokenizer, &XlsxCellSnippetRead, &input), 0u);
    XmlToken token{};
    EXPECT_EQ(XmlTokenizerNextToken(&tokenizer, &token), 0u);
    run.cell.row = 9; // where a c without r goes
    run.cell.column = 4;
    run.result = XlsxReadCell(book.Package(), &tokenizer, &token, book.SheetAt(0), &run.cell);
    XmlTokenizerFree(&tokenizer);
    return run;
}

TEST(XlsxRead, CellReaderOnSingleElements) {
    XlsxBook book(XlsxFixture("shared_strings.xlsx"));
    ASSERT_EQ(book.result, kQelOk);
    struct Case {
        const char* xml;
        QelError result;
        uint32_t type; // value type of the constant or cached result
        const char* shown;
        bool formula;
    };
    const Case cases[] = {
        {R"(<c r="B2" s="3"/>)", kQelOk, kValueEmpty, "", false},
        {R"(<c r="A1"><v>42</v></c>)", kQelOk, kValueInt, "42", false},
        {R"(<c r="A1"><v>42.5</v></c>)", kQelOk, kValueNumber, "42.5", false},
        {R"(<c r="A1"><v>0.35</v></c>)", kQelOk, kValueNumber, "0.35", false},
        {R"(<c r="A1"><v>1.5E-3</v></c>)", kQelOk, kValueNumber, "0.0015", false},
        {R"(<c r="A1" t="e"><v>#DIV/0!</v></c>)", kQelOk, kValueError, "7", false},
        {R"(<c r="A1" t="b"><v>1</v></c>)", kQelOk, kValueBool, "1", false},
        {R"(<c r="A1" t="b"><v>0</v></c>)", kQelOk, kValueBool, "0", false},
        {R"(<c r="A1" t="s"><v>4</v></c>)", kQelOk, kValueText, "run two lines", false},
        {R"(<c r="A1" t="str"><v>=not a formula</v></c>)", kQelOk, kValueText, "=not a formula", false},
        {R"(<c r="A1" t="str"><v/></c>)", kQelOk, kValueText, "", false},
        {R"(<c r="A1" t="inlineStr"><is><t>in</t><r><t>line</t></r></is></c>)", kQelOk, kValueText, "inline",
         false},
        {R"(<c><v>3</v></c>)", kQelOk, kValueInt, "3", false},
        {R"(<c r="A1"><f>SUM(1,2)</f><v>3</v></c>)", kQelOk, kValueInt, "3", true},
        {R"(<c r="A1"><f>1+</f><v>5</v></c>)", kQelOk, kValueInt, "5", true},
        {R"(<c r="A1" t="str"><f>"a"&amp;"b"</f><v>ab</v></c>)", kQelOk, kValueText, "ab", true},
        // A formula whose text result went to the shared strings stays a formula with that result.
        {R"(<c r="A1" t="s"><f>"run"&amp;" two lines"</f><v>4</v></c>)", kQelOk, kValueText, "run two lines",
         true},
        {R"(<c r="A1" t="s"><f>""</f></c>)", kQelOk, kValueText, "", true},
        // Date cells of the later schema: ISO dates become serials of the 1900 system (its 29
        // February 1900 included); a text that is no date the sheets show stays text.
        {R"(<c r="A1" t="d"><v>1990-01-01</v></c>)", kQelOk, kValueInt, "32874", false},
        {R"(<c r="A1" t="d"><v>2024-02-29T12:00:00Z</v></c>)", kQelOk, kValueNumber, "45351.5", false},
        {R"(<c r="A1" t="d"><v>1900-03-01T06:00</v></c>)", kQelOk, kValueNumber, "61.25", false},
        {R"(<c r="A1" t="d"><v>1899-12-31</v></c>)", kQelOk, kValueText, "1899-12-31", false},
        {R"(<c r="A1" t="d"><v>2024-13-01</v></c>)", kQelOk, kValueText, "2024-13-01", false},
        {R"(<c r="A1" t="d"><v>soon</v></c>)", kQelOk, kValueText, "soon", false},
        {R"(<c r="A1" t="d"><f>DATE(2024,1,2)</f><v>2024-01-02</v></c>)", kQelOk, kValueNumber, "45293",
         true},
        {R"(<c r="A1:B2"><v>1</v></c>)", generalErrNotImplemented, 0, "", false},
        {R"(<c r="A1" t="x"><v>1</v></c>)", generalErrUnknownError, 0, "", false},
        // A cell beyond the grid is passed over whole (no value), at its place for the sheet to count.
        {R"(<c r="IW1"><v>1</v></c>)", kQelOk, kValueEmpty, "", false},
        {R"(<c r="A65537"><f>A1</f><v>1</v></c>)", kQelOk, kValueEmpty, "", false},
        {R"(<c r="A1" t="inlineStr"><v>1</v></c>)", generalErrNotImplemented, 0, "", false},
        // An empty v holds no value but a text cell's empty text: a shared-string cell written with
        // one is an empty cell, as the peers read it.
        {R"(<c r="A1"><v/></c>)", kQelOk, kValueEmpty, "", false},
        {R"(<c r="A1" t="s"><v/></c>)", kQelOk, kValueEmpty, "", false},
        {R"(<c r="A1" t="s" s="1"><v></v></c>)", kQelOk, kValueEmpty, "", false},
        {R"(<c r="A1" t="b"><v></v></c>)", kQelOk, kValueEmpty, "", false},
        {R"(<c r="A1" t="e"><v/></c>)", kQelOk, kValueEmpty, "", false},
        {R"(<c r="A1" t="str"><v></v></c>)", kQelOk, kValueText, "", false},
        {R"(<c r="A1" t="s"><f>"x"</f><v/></c>)", kQelOk, kValueText, "", true},
        {R"(<c r="A1"><f>1+1</f><v></v></c>)", kQelOk, kValueEmpty, "", true},
        {R"(<c r="A1" t="s"><v>99</v></c>)", generalErrUnknownError, 0, "", false},
        {R"(<c r="A1"><f t="shared" si="7"/><v>1</v></c>)", generalErrUnknownError, 0, "", false},
    };
    for (const Case& c : cases) {
        XlsxCellRun run = XlsxReadOneCell(book, c.xml);
        EXPECT_EQ(run.result, c.result) << c.xml;
        if (run.result == kQelOk) {
            const Value& v = run.cell.value.value;
            EXPECT_EQ(run.cell.value.cls == kCellFormula, c.formula) << c.xml;
            EXPECT_EQ(v.type, c.type) << c.xml;
            std::string shown;
            if (v.type == kValueInt)
                shown = std::to_string(v.integer);
            else if (v.type == kValueNumber)
                shown = SheetDumpNumber(v.number);
            else if (v.type == kValueError)
                shown = std::to_string(v.error);
            else if (v.type == kValueBool)
                shown = std::to_string(v.boolean);
            else if (v.type == kValueText)
                for (const WCHAR* p = v.text; p && *p; ++p)
                    shown += char(*p);
            EXPECT_EQ(shown, c.shown) << c.xml;
        }
        CellValueFree(&run.cell.value);
    }
    // Position and format: a c without r takes the place after the cell before it.
    XlsxCellRun run = XlsxReadOneCell(book, R"(<c s="2"><v>3</v></c>)");
    EXPECT_EQ(run.cell.row, 9u);
    EXPECT_EQ(run.cell.column, 4u);
    EXPECT_EQ(run.cell.xf, 2u);
    run = XlsxReadOneCell(book, R"(<c r="C7" s="5"/>)");
    EXPECT_EQ(run.cell.row, 6u);
    EXPECT_EQ(run.cell.column, 2u);
    EXPECT_EQ(run.cell.xf, 5u);
    // A formula the interpreter cannot parse keeps its text.
    run = XlsxReadOneCell(book, R"(<c r="A1"><f>1+</f><v>5</v></c>)");
    ASSERT_EQ(run.result, kQelOk);
    EXPECT_TRUE(run.cell.value.formula.flags & kFormulaIsText);
    CellValueFree(&run.cell.value);
}

// A v whose text is plain number text is read from the file's bytes, any other through the
// decoder: each text written once as it stands and once all in character references (which only the
// decoder reads) gives the same result, kind, flags and value, bit for bit.
TEST(XlsxRead, NumberTextsReadTheSameFromTheBytesAsDecoded) {
    XlsxBook book(XlsxFixture("shared_strings.xlsx"));
    ASSERT_EQ(book.result, kQelOk);
    const char* texts[] = {
        "42",
        " 42 ",
        "\n42\n",
        "\t-7",
        "+5",
        "-0",
        "-0.0",
        "0.0",
        "2147483647",
        "2147483648",
        "-2147483648",
        "-2147483649",
        "908.080000000000000016",
        "324.609999999999999987",
        "1e5",
        "1E+308",
        "1e309",
        "-1e309",
        "1e-400",
        "5.",
        ".5",
        ".",
        "-",
        "e",
        "1 2",
        "12e",
        "1e+",
        "--1",
        "+-1",
        "0.1.2",
        "4",
        " 4 ",
        "4.0",
        "-1",
        "1",
        "0",
        "99999999999999999999999",
        "000000000000000000000000000000000000000000000000000000000000123",
        "0000000000000000000000000000000000000000000000000000000000000000000000001.25",
        "2024",
        " ",
        "",
    };
    const char* shapes[] = {
        R"(<c r="A1"><v>%</v></c>)",           R"(<c r="A1" t="n"><v>%</v></c>)",
        R"(<c r="A1" t="s"><v>%</v></c>)",     R"(<c r="A1" t="b"><v>%</v></c>)",
        R"(<c r="A1" t="str"><v>%</v></c>)",   R"(<c r="A1" t="e"><v>%</v></c>)",
        R"(<c r="A1" t="d"><v>%</v></c>)",     R"(<c r="A1"><f>1+1</f><v>%</v></c>)",
        R"(<c r="A1"><v>%</v><f>2*3</f></c>)", R"(<c r="A1" t="s"><f>"x"</f><v>%</v></c>)",
    };
    auto fill = [](const char* shape, const std::string& text) {
        std::string xml = shape;
        xml.replace(xml.find('%'), 1, text);
        return xml;
    };
    auto shown = [](const XlsxCellRun& run) {
        const CellValue& c = run.cell.value;
        const Value& v = c.value;
        std::string s = std::to_string(run.result) + " cls " + std::to_string(c.cls) + " flags " +
                        std::to_string(run.cell.flags) + " type " + std::to_string(v.type) + " ";
        if (run.result != kQelOk)
            return s;
        if (v.type == kValueInt)
            s += std::to_string(v.integer);
        else if (v.type == kValueNumber) {
            uint64_t bits = 0;
            std::memcpy(&bits, &v.number, sizeof bits);
            s += std::to_string(bits);
        } else if (v.type == kValueError)
            s += std::to_string(v.error);
        else if (v.type == kValueBool)
            s += std::to_string(v.boolean);
        else if (v.type == kValueText)
            for (const WCHAR* p = v.text; p && *p; ++p)
                s += std::to_string(*p) + ",";
        return s;
    };
    uint32_t numbers = 0;
    for (const char* shape : shapes) {
        for (const char* text : texts) {
            std::string referenced;
            char buffer[16];
            for (const char* p = text; *p; ++p) {
                std::snprintf(buffer, sizeof buffer, "&#x%X;", unsigned(static_cast<unsigned char>(*p)));
                referenced += buffer;
            }
            const std::string plainXml = fill(shape, text), decodedXml = fill(shape, referenced);
            SCOPED_TRACE(plainXml);
            XlsxCellRun plain = XlsxReadOneCell(book, plainXml);
            XlsxCellRun decoded = XlsxReadOneCell(book, decodedXml);
            EXPECT_EQ(shown(plain), shown(decoded));
            numbers += plain.result == kQelOk && (plain.cell.value.value.type == kValueNumber ||
                                                  plain.cell.value.value.type == kValueInt);
            CellValueFree(&plain.cell.value);
            CellValueFree(&decoded.cell.value);
        }
    }
    EXPECT_GT(numbers, 100u) << "most of the texts read as numbers somewhere";
}

// A cell's r is read the way the range reader reads it: the same place, or the same refusal, for
// single cells, ranges, letters in either case, edges of the grid and past them, and junk.
TEST(XlsxRead, CellPlacesReadAsTheRangeReaderReadsThem) {
    XlsxBook book(XlsxFixture("shared_strings.xlsx"));
    ASSERT_EQ(book.result, kQelOk);
    std::vector<std::string> refs = {
        "A1",        "a1",           "Ab12",       "IV65536",
        "IW1",       "A65537",       "XFD1048576", "XFE1",
        "A1048577",  "A0",           "A",          "1",
        "",          "A1:A1",        "A1:B2",      "A1:A",
        "A1:Ax",     "A1:",          "B3:b3",      "A01",
        "A1x",       "A1 ",          " A1",        "$A$1",
        "AAAAAAAA1", "A99999999999", "ZZZ9",       "A1:XFD1048576",
        "A1:A1:A1",  "Z:Z",
    };
    std::mt19937 rng(2024);
    const char alphabet[] = "AaZz019:$ ";
    for (int i = 0; i < 400; ++i) {
        std::string r;
        const int length = 1 + int(rng() % 7);
        for (int k = 0; k < length; ++k)
            r += alphabet[rng() % (sizeof alphabet - 1)];
        refs.push_back(r);
    }
    for (const std::string& r : refs) {
        SCOPED_TRACE("r=\"" + r + "\"");
        // The reading the cell reader must agree with.
        QelError expected = kQelOk;
        XmlRangeRef ref{UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX};
        if (!XmlParseRangeRef(r.c_str(), &ref) || ref.firstRow == UINT32_MAX)
            expected = generalErrItemNotFound;
        else if (ref.lastRow != ref.firstRow || ref.lastColumn != ref.firstColumn)
            expected = generalErrNotImplemented;
        const bool offGrid = ref.firstColumn >= 256 || ref.firstRow >= 65536;
        XlsxCellRun run = XlsxReadOneCell(book, "<c r=\"" + r + "\"><v>1</v></c>");
        EXPECT_EQ(run.result, expected);
        if (expected == kQelOk) {
            EXPECT_EQ(run.cell.column, ref.firstColumn);
            EXPECT_EQ(run.cell.row, ref.firstRow);
            EXPECT_EQ(run.cell.value.value.type, offGrid ? kValueEmpty : kValueInt);
        }
        CellValueFree(&run.cell.value);
    }
}

TEST(XlsxRead, SharedFormulasPointAtOneRecord) {
    // A1 defines the shared formula over A1:A3, A2 and A3 use it.
    std::string xml = R"(<c r="B1"><f t="shared" ref="B1:B3" si="0">A1*2</f><v>2</v></c>)";
    XlsxBook book(XlsxFixture("openpyxl_basic.xlsx"));
    ASSERT_EQ(book.result, kQelOk);
    MemSheet* sheet = book.SheetAt(0);
    const uint32_t before = sheet->formulas.count;
    ASSERT_EQ(before, 0u);
    XlsxCellRun anchor = XlsxReadOneCell(book, xml);
    ASSERT_EQ(anchor.result, kQelOk);
    ASSERT_EQ(sheet->formulas.count, before + 1);
    const auto* shared = static_cast<SharedFormula*>(ChunkArrayAt(&sheet->formulas, before));
    EXPECT_EQ(shared->firstRow, 0);
    EXPECT_EQ(shared->lastRow, 2);
    EXPECT_EQ(shared->anchorColumn, 1);
    {
        XlsxCellRun member = XlsxReadOneCell(book, R"(<c r="B2"><f t="shared" si="0"/><v>4</v></c>)");
        ASSERT_EQ(member.result, kQelOk);
        ASSERT_EQ(member.cell.value.cls, uint32_t(kCellFormula));
        EXPECT_EQ(member.cell.value.formula.nodes[0].type, uint32_t(kNodeShared));
        EXPECT_EQ(member.cell.value.value.integer, 4);
        CellValueFree(&member.cell.value);
    }
    CellValueFree(&anchor.cell.value);
}

// The drawing walk hands every chart to the chart part reader in anchor order, with its name.
std::vector<std::string>* gXlsxRecordedCharts = nullptr;

QelError XlsxRecordChart(void* partInfo, const char* partPath, SheetChartEntry* entry, ChartModel*,
                         const ChartLoadContext*) {
    std::string line = std::string(partPath) + " ";
    for (const WCHAR* p = entry->title.text; p && *p; ++p)
        line += char(*p);
    const auto* part = static_cast<XlsxSheetPart*>(partInfo);
    line = std::string(1, char(part->sheet->name[0])) + ":" + line;
    if (gXlsxRecordedCharts)
        gXlsxRecordedCharts->push_back(line);
    return kQelOk;
}

TEST(XlsxRead, DrawingWalkHandsChartsToTheReaderInAnchorOrder) {
    if (CorpusPath("ooxml/xlsx").empty())
        GTEST_SKIP() << "no corpus";
    const struct {
        const char* file;
        std::vector<std::string> charts; // first letter of the sheet:part name
    } cases[] = {
        {"WithThreeCharts.xlsx",
         {"S:xl/charts/chart1.xml Chart 1", "S:xl/charts/chart2.xml Chart 2",
          "S:xl/charts/chart3.xml Chart 1"}},
        {"WithChartSheet.xlsx", {"C:xl/charts/chart1.xml Shape"}},
        {"gnumeric_excel12_charts.xlsx",
         {"p:xl/charts/chart1.xml Chart 1", "p:xl/charts/chart2.xml Chart 3",
          "d:xl/charts/chart3.xml Chart 2", "b:xl/charts/chart4.xml Chart 1",
          "b:xl/charts/chart5.xml Chart 2", "b:xl/charts/chart6.xml Chart 3",
          "a:xl/charts/chart7.xml Chart 1", "a:xl/charts/chart8.xml Chart 2",
          "a:xl/charts/chart9.xml Chart 3", "l:xl/charts/chart10.xml Chart 1",
          "l:xl/charts/chart11.xml Chart 2", "x:xl/charts/chart12.xml Chart 1",
          "x:xl/charts/chart13.xml Chart 2", "b:xl/charts/chart14.xml Chart 1",
          "r:xl/charts/chart15.xml Chart 1", "r:xl/charts/chart16.xml Chart 2",
          "T:xl/charts/chart17.xml Chart 2"}},
    };
    const XlsxChartPartCallbacks reader{reinterpret_cast<void*>(&XlsxRecordChart), nullptr};
    for (const auto& c : cases) {
        std::vector<std::string> recorded;
        gXlsxRecordedCharts = &recorded;
        XlsxBook book(CorpusPath(std::string("ooxml/xlsx/") + c.file), &reader);
        gXlsxRecordedCharts = nullptr;
        ASSERT_EQ(book.result, kQelOk) << c.file;
        EXPECT_EQ(recorded, c.charts) << c.file;
        // The entries stay in the sheets' chart lists, a chart sheet's one included.
        uint32_t entries = 0;
        for (uint32_t s = 0; s < WorkbookGetSheetCount(book.Book()); ++s)
            entries += book.SheetAt(s)->charts.count;
        EXPECT_EQ(entries, c.charts.size()) << c.file;
    }
    // Without a chart reader the entries are still made, each with its part.
    XlsxBook plain(CorpusPath("ooxml/xlsx/WithThreeCharts.xlsx"));
    ASSERT_EQ(plain.result, kQelOk);
    MemSheet* sheet = plain.SheetAt(1);
    ASSERT_EQ(sheet->charts.count, 2u);
    EXPECT_STREQ(static_cast<SheetChartEntry*>(ChunkArrayAt(&sheet->charts, 1))->partPath,
                 "xl/charts/chart2.xml");
}

// A drawing and chart written in the default namespace (openpyxl's): the chart is found as under
// the usual prefixes, the workbook opens with every cell, and a save keeps the drawing and chart
// parts and the sheet's link to them as they were.
TEST(XlsxRead, ADrawingInTheDefaultNamespaceIsReadAsAnyOther) {
    const XlsxChartPartCallbacks reader{reinterpret_cast<void*>(&XlsxRecordChart), nullptr};
    std::vector<std::string> recorded;
    gXlsxRecordedCharts = &recorded;
    XlsxBook book(XlsxFixture("openpyxl_chart.xlsx"), &reader);
    gXlsxRecordedCharts = nullptr;
    ASSERT_EQ(book.result, kQelOk);
    EXPECT_EQ(recorded.size(), 1u);
    EXPECT_EQ(book.SheetAt(0)->charts.count, 1u);
    std::string dump;
    ASSERT_EQ(SheetDumpDocument(book.document, &book.locale, &dump), kQelOk);
    EXPECT_EQ(dump, "Data\tA1\tnumber\t10\t\tGeneral\nData\tB1\tnumber\t20\t\tGeneral\n"
                    "Data\tA2\tnumber\t15\t\tGeneral\nData\tB2\tnumber\t5\t\tGeneral\n");
    std::string original;
    ASSERT_TRUE(ReadHostFile(XlsxFixture("openpyxl_chart.xlsx"), original));
    std::string saved;
    ASSERT_EQ(ChartPartSave(book.document, &saved), kQelOk);
    const auto before = ChartPartZipParts(original), after = ChartPartZipParts(saved);
    for (const char* part :
         {"xl/drawings/drawing1.xml", "xl/charts/chart1.xml", "xl/drawings/_rels/drawing1.xml.rels"}) {
        ASSERT_TRUE(before.count(part)) << part;
        ASSERT_TRUE(after.count(part)) << part;
        EXPECT_EQ(after.at(part), before.at(part)) << part;
    }
    ASSERT_TRUE(after.count("xl/worksheets/_rels/sheet1.xml.rels"));
    EXPECT_NE(after.at("xl/worksheets/_rels/sheet1.xml.rels").find("drawing1.xml"), std::string::npos);
    ASSERT_TRUE(after.count("xl/worksheets/sheet1.xml"));
    EXPECT_NE(after.at("xl/worksheets/sheet1.xml").find("<drawing "), std::string::npos);
    ChartPartBook again(saved, true);
    EXPECT_EQ(again.result, kQelOk);
}

TEST(XlsxRead, NewDrawingRelationshipIdsCountOn) {
    XlsxBook book(XlsxFixture("openpyxl_basic.xlsx"));
    ASSERT_EQ(book.result, kQelOk);
    XlsxSheetPart* part = nullptr;
    ASSERT_EQ(XlsxSheetPartNew(book.Package(), &part, 1), kQelOk);
    EXPECT_EQ(part->kind, uint32_t(kXlsxSheetChartsheet));
    EXPECT_EQ(part->sheetId, 3u); // after the workbook's sheets 1 and 2
    ASSERT_EQ(XlsxNewDrawingRelId(part), kQelOk);
    ASSERT_EQ(XlsxNewDrawingRelId(part), kQelOk);
    EXPECT_STREQ(*static_cast<char**>(ChunkArrayAt(&part->drawingIds, 0)), "rId1");
    EXPECT_STREQ(*static_cast<char**>(ChunkArrayAt(&part->drawingIds, 1)), "rId2");
    void* p = part;
    XlsxSheetPartFree(&p);
    EXPECT_EQ(p, nullptr);
}

// Every .xlsx and .xlsm of the corpus opens or answers the code pinned in the committed table.
TEST(XlsxRead, EveryCorpusPackageOpensOrAnswersItsPinnedCode) {
    if (CorpusPath("ooxml/xlsx").empty())
        GTEST_SKIP() << "no corpus";
    std::string table;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/workbook/fileio/tests/data/xlsx_open_codes.tsv", table));
    size_t checked = 0;
    std::set<std::string> pinned;
    for (const std::vector<std::string>& f : TableRows(table)) {
        ASSERT_GE(f.size(), 2u);
        std::string dump;
        EXPECT_EQ(SheetDumpFile(CorpusPath(f[0]), &dump), QelError(std::stoul(f[1], nullptr, 16))) << f[0];
        pinned.insert(f[0]);
        ++checked;
    }
    EXPECT_GT(checked, 80u);
    // No package of the corpus is left out of the table.
    for (const char* folder : {"ooxml/xlsx", "encrypted", "formulas", "hostile"}) {
        for (const auto& entry : std::filesystem::directory_iterator(CorpusPath(folder))) {
            std::string extension = entry.path().extension().string();
            for (char& c : extension)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            if (extension == ".xlsx" || extension == ".xlsm" || extension == ".xltx")
                EXPECT_EQ(pinned.count(std::string(folder) + "/" + entry.path().filename().string()), 1u)
                    << entry.path().filename().string() << " has no pinned code";
        }
    }
}

// A document type declared before the root of any XML part refuses the package, whether the
// reader parses that part or not; comments, instructions and the text "<!DOCTYPE" inside a
// document leave it opening with its cells.
TEST(XlsxRead, DeclaredDocumentTypesRefuseThePackage) {
    std::string table;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/workbook/fileio/tests/data/xlsx_doctype_cases.tsv", table));
    size_t refused = 0, opened = 0;
    for (size_t at = 0; at < table.size();) {
        const size_t stop = table.find('\n', at);
        const std::string line = table.substr(at, stop - at);
        at = stop == std::string::npos ? table.size() : stop + 1;
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> f = SplitTabs(line);
        ASSERT_GE(f.size(), 3u) << line;
        const std::string path = SourceDir() + "/workbook/fileio/tests/data/xlsx_doctype/" + f[0];
        const QelError expected = QelError(std::stoul(f[1], nullptr, 16));
        const std::string dump = XlsxDumpUnder(path, "C");
        if (expected != kQelOk) {
            EXPECT_EQ(dump, "error " + f[1]) << f[0];
            ++refused;
        } else {
            EXPECT_NE(dump.find("\tA1\ttext\t" + f[2] + "\t"), std::string::npos) << f[0] << "\n" << dump;
            ++opened;
        }
    }
    EXPECT_GE(refused, 6u);
    EXPECT_GE(opened, 3u);
}

// The prolog scan gives the same verdict whether a part arrives whole or a byte at a time.
TEST(XlsxRead, PrologScanFindsDeclarationsBeforeTheRootOnly) {
    struct Case {
        std::string bytes;
        XlsxPrologVerdict verdict;
    };
    auto utf16 = [](const std::string& text, bool big) {
        std::string out = big ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
        for (char c : text) {
            out += big ? std::string(1, '\0') + c : std::string(1, c) + '\0';
        }
        return out;
    };
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    const std::vector<Case> cases = {
        {decl + "<sst/>", kXlsxPrologClean},
        {"<sst/>", kXlsxPrologClean},
        {decl + "<!DOCTYPE sst>", kXlsxPrologDeclared},
        {"<!DOCTYPE sst SYSTEM \"x.dtd\"><sst/>", kXlsxPrologDeclared},
        {decl + "<!doctype sst><sst/>", kXlsxPrologDeclared},
        {decl + "<!ENTITY e \"x\"><sst/>", kXlsxPrologDeclared},
        {"\xEF\xBB\xBF" + decl + "<!DOCTYPE a><a/>", kXlsxPrologDeclared},
        {"\xEF\xBB\xBF<a/>", kXlsxPrologClean},
        // Comments and instructions, holding what would otherwise look like a declaration.
        {decl + "<!-- <!DOCTYPE a> -- -> --><?pi <!DOCTYPE a> ?><a/>", kXlsxPrologClean},
        {decl + "<!-- x --><?pi?><!DOCTYPE a><a/>", kXlsxPrologDeclared},
        {decl + "<!----><a/>", kXlsxPrologClean},
        {decl + "<!-- unended", kXlsxPrologMore},
        {decl + "  \t\n", kXlsxPrologMore},
        // Inside the document the text is no declaration.
        {decl + "<a><![CDATA[<!DOCTYPE a>]]></a>", kXlsxPrologClean},
        {decl + "<a>&lt;!DOCTYPE a&gt;</a>", kXlsxPrologClean},
        {decl + "<![CDATA[x]]><a/>", kXlsxPrologClean},
        {"text<!DOCTYPE a>", kXlsxPrologClean},
        {std::string("\x89PNG\r\n\x1a\n", 8), kXlsxPrologClean},
        {"", kXlsxPrologMore},
        {utf16(decl + "<!DOCTYPE a><a/>", false), kXlsxPrologDeclared},
        {utf16(decl + "<!DOCTYPE a><a/>", true), kXlsxPrologDeclared},
        {utf16(decl + "<!-- c --><a/>", false), kXlsxPrologClean},
        {utf16(decl + "<a><!DOCTYPE a></a>", true), kXlsxPrologClean},
        // A character outside ASCII whose low byte is '<' is not '<'.
        {std::string("\xFF\xFE") + "\x3C\x01!\0D\0", kXlsxPrologClean},
        {decl + "<!--" + std::string(kXlsxMaxPrologBytes, '-') + "--><a/>", kXlsxPrologTooLong},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
        XlsxPrologScan whole;
        XlsxPrologScanStart(&whole);
        EXPECT_EQ(XlsxPrologFeed(&whole, bytes, uint32_t(c.bytes.size())), c.verdict) << "case " << i;
        XlsxPrologScan piecewise;
        XlsxPrologScanStart(&piecewise);
        XlsxPrologVerdict verdict = kXlsxPrologMore;
        for (size_t at = 0; at < c.bytes.size() && verdict == kXlsxPrologMore; ++at)
            verdict = XlsxPrologFeed(&piecewise, bytes + at, 1);
        EXPECT_EQ(verdict, c.verdict) << "case " << i << " a byte at a time";
    }
}

} // namespace

namespace {

// The corpus packages that open (code 0 in the table of opening codes), each with the name its
// expected tables are kept under ('/' written "__").
std::vector<std::pair<std::string, std::string>> XlsxOpeningPackages(const std::string& codes) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::vector<std::string>& f : TableRows(codes)) {
        if (f.size() < 2 || std::stoul(f[1], nullptr, 16) != 0)
            continue;
        std::string name = f[0];
        for (size_t at; (at = name.find('/')) != std::string::npos;)
            name.replace(at, 1, "__");
        out.emplace_back(f[0], name);
    }
    return out;
}

// "sheet<TAB>cell" to kind, value, formula, format.
std::map<std::string, std::vector<std::string>> XlsxCellTable(const std::string& text) {
    std::map<std::string, std::vector<std::string>> out;
    for (const std::string& line : TextLines(text)) {
        std::vector<std::string> f = SplitTabs(line);
        if (f.size() < 2)
            continue;
        f.resize(6);
        out[f[0] + "\t" + f[1]] = {f[2], f[3], f[4], f[5]};
    }
    return out;
}

} // namespace

namespace {

// workbook -> "sheet<TAB>field" -> value, from tests/data/xlsx_structure_openpyxl.tsv.
std::map<std::string, std::map<std::string, std::string>> XlsxStructureTable() {
    std::map<std::string, std::map<std::string, std::string>> out;
    std::string table;
    if (!ReadHostFile(SourceDir() + "/workbook/fileio/tests/data/xlsx_structure_openpyxl.tsv", table))
        return out;
    for (const std::vector<std::string>& f : TableRows(table)) {
        if (f.size() < 4)
            continue;
        out[f[0]][f[1] + "\t" + f[2]] = f[3];
    }
    return out;
}

// One workbook's structure dump against openpyxl's facts; listed holds "workbook<TAB>sheet<TAB>field"
// of the differences kept. Returns the facts compared.
size_t XlsxCompareStructure(const std::string& workbook, const std::string& dump,
                            const std::map<std::string, std::string>& facts, TestAllowList& listed) {
    std::map<std::string, std::string> ours;
    for (const std::string& line : TextLines(dump)) {
        const std::vector<std::string> f = SplitTabs(line);
        if (f.size() == 3)
            ours[f[0] + "\t" + f[1]] = f[2];
    }
    std::set<std::string> keys;
    for (const auto& [key, _] : ours)
        keys.insert(key);
    for (const auto& [key, _] : facts)
        keys.insert(key);
    size_t compared = 0;
    for (const std::string& key : keys) {
        const auto a = ours.find(key);
        const auto b = facts.find(key);
        const std::string mine = a == ours.end() ? "" : a->second, peer = b == facts.end() ? "" : b->second;
        // The structure's differences are listed with cell "-".
        const size_t tab = key.find('\t');
        const std::string listedKey = workbook + "\t" + key.substr(0, tab) + "\t-" + key.substr(tab);
        if (listed.Lists(listedKey)) {
            if (mine != peer)
                listed.Seen(listedKey);
            continue;
        }
        EXPECT_EQ(mine, peer) << workbook << " " << key;
        ++compared;
    }
    return compared;
}

} // namespace

// Every cell of every corpus package that opens equals python3-openpyxl's reading of it (values
// as the file stores them, formula texts, number-format codes), except the fields the committed
// differences table lists, each with the reason found by its script's rules. The same open's
// sheet structure (states, protection, hidden rows and columns, merges; sheet_dump --structure)
// equals openpyxl's too (tests/data/xlsx_structure_openpyxl.tsv, tools/make_xlsx_structure_table.py);
// the differences kept there are listed with cell "-".
TEST(XlsxRead, CorpusCellsEqualOpenpyxlsTables) {
    if (CorpusPath("ooxml/xlsx").empty())
        GTEST_SKIP() << "no corpus";
    const std::string data = SourceDir() + "/workbook/fileio/tests/data/";
    std::string codes;
    ASSERT_TRUE(ReadHostFile(data + "xlsx_open_codes.tsv", codes));
    TestAllowList listed(data + "xlsx_peer_differences.tsv", 4);
    ASSERT_TRUE(listed.Read());
    const auto structure = XlsxStructureTable();
    EXPECT_GT(structure.size(), 75u);
    const char* const fields[4] = {"kind", "value", "formula", "format"};
    size_t compared = 0, structureCompared = 0;
    for (const auto& [path, name] : XlsxOpeningPackages(codes)) {
        std::string expected;
        if (!ReadHostFile(data + "openpyxl/" + name + ".tsv", expected))
            continue;
        std::string dump, sheets;
        ASSERT_EQ(SheetDumpStructureFile(CorpusPath(path), &sheets, &dump), kQelOk) << path;
        if (structure.count(path))
            structureCompared += XlsxCompareStructure(path, sheets, structure.at(path), listed);
        auto ours = XlsxCellTable(dump);
        auto theirs = XlsxCellTable(expected);
        std::set<std::string> keys;
        for (const auto& [key, _] : ours)
            keys.insert(key);
        for (const auto& [key, _] : theirs)
            keys.insert(key);
        for (const std::string& key : keys) {
            const std::string at = path + "\t" + key + "\t";
            if (!ours.count(key) || !theirs.count(key)) {
                EXPECT_TRUE(listed.Seen(at + "cell"))
                    << path << " " << key << (ours.count(key) ? " only ours" : " only openpyxl's");
                continue;
            }
            for (int i = 0; i < 4; ++i) {
                if (listed.Lists(at + fields[i])) {
                    if (ours[key][i] != theirs[key][i])
                        listed.Seen(at + fields[i]);
                    continue;
                }
                EXPECT_EQ(ours[key][i], theirs[key][i]) << path << " " << key << " " << fields[i];
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 50000u);
    EXPECT_GT(structureCompared, 300u);
    listed.Check();
}

// The formats every stored cell of every corpus package that opens shows (font name, size, bold,
// italic, underline, strike and colour, fill pattern and colour, horizontal and vertical
// alignment, wrap, indent, rotation; sheet_dump --formats) equal python3-openpyxl's reading of the
// file, except the fields the committed differences table lists with their reasons
// (tools/make_xlsx_format_tables.py). openpyxl's fields marked "*" are not compared.
TEST(XlsxRead, CorpusCellFormatsEqualOpenpyxlsTables) {
    if (CorpusPath("ooxml/xlsx").empty())
        GTEST_SKIP() << "no corpus";
    const std::string data = SourceDir() + "/workbook/fileio/tests/data/";
    std::string codes;
    ASSERT_TRUE(ReadHostFile(data + "xlsx_open_codes.tsv", codes));
    // workbook, sheet, cell, field; then our value, openpyxl's and the reason.
    TestAllowList listed(data + "xlsx_format_differences.tsv", 4);
    ASSERT_TRUE(listed.Read());
    const char* const fields[] = {"font",     "size",  "bold",    "italic",  "underline",
                                  "strike",   "color", "pattern", "fill",    "horizontal",
                                  "vertical", "wrap",  "indent",  "rotation"};
    constexpr size_t kFields = sizeof fields / sizeof fields[0];
    size_t compared = 0, workbooks = 0;
    for (const auto& [path, name] : XlsxOpeningPackages(codes)) {
        std::string expected;
        if (!ReadHostFile(data + "xlsx_formats/" + name + ".tsv", expected))
            continue;
        ++workbooks;
        // Rows are kept whole (their fields from the third on are the peer's values): copying each
        // row's fields again made this walk over 100,000 cells slow under the sanitizers.
        std::map<std::string, std::vector<std::string>> theirs;
        for (const std::string& row : TextLines(expected)) {
            std::vector<std::string> c = SplitTabs(row);
            if (c.size() < 2 + kFields)
                continue;
            std::string key = c[0] + "\t" + c[1];
            theirs[std::move(key)] = std::move(c);
        }
        ASSERT_EQ(theirs.count("*\t*"), 1u) << path;
        const std::vector<std::string> fallback = theirs.at("*\t*");
        std::string dump;
        ASSERT_EQ(SheetDumpFormatsFile(CorpusPath(path), &dump), kQelOk) << path;
        for (const std::string& row : TextLines(dump)) {
            std::vector<std::string> c = SplitTabs(row);
            c.resize(2 + kFields);
            const std::string key = c[0] + "\t" + c[1];
            const auto found = theirs.find(key);
            const std::string* peer = (found == theirs.end() ? fallback : found->second).data() + 2;
            const bool rowListed = listed.ListsUnder(path + "\t" + key + "\t");
            for (size_t i = 0; i < kFields; ++i) {
                if (peer[i] == "*")
                    continue;
                const std::string at = rowListed ? path + "\t" + key + "\t" + fields[i] : std::string();
                if (rowListed && listed.Lists(at)) {
                    // A listed difference holds exactly: our value is the one the table names.
                    const std::vector<std::string> line = listed.Fields(at);
                    EXPECT_EQ(c[2 + i], line.size() > 4 ? line[4] : "") << path << " " << key << " " << fields[i];
                    if (c[2 + i] != peer[i])
                        listed.Seen(at);
                    continue;
                }
                EXPECT_EQ(c[2 + i], peer[i]) << path << " " << key << " " << fields[i];
                ++compared;
            }
        }
    }
    EXPECT_GT(workbooks, 70u);
    EXPECT_GT(compared, 100000u);
    listed.Check();
}

namespace {

// A recalculated result against a peer's: numbers to 1e-9 relative; LibreOffice's 1 and 0 stand
// for TRUE and FALSE when it did not format the result as a truth value.
bool XlsxSameResult(const std::string& kind, const std::string& value, const std::string& peerKind,
                    const std::string& peerValue, bool libreOffice) {
    if (kind == "bool" && peerKind == "number" && libreOffice)
        return peerValue == (value == "TRUE" ? "1" : "0");
    if (kind != peerKind)
        return false;
    if (kind != "number")
        return value == peerValue;
    const double a = std::strtod(value.c_str(), nullptr), b = std::strtod(peerValue.c_str(), nullptr);
    return a == b || std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b));
}

} // namespace

// The formula texts and constant values of every corpus package that opens equal Gnumeric's
// reading of it (ssconvert to its own file; tools/make_xls_formula_tables.py with "xlsx"), except
// the cells the committed table lists with their reasons (tools/list_xlsx_gnumeric_differences.py).
// Formula texts are compared without writing conventions (case, spaces, number digits, quotes).
TEST(XlsxRead, CorpusFormulaTextsAndValuesEqualGnumerics) {
    if (CorpusPath("ooxml/xlsx").empty())
        GTEST_SKIP() << "no corpus";
    const std::string data = SourceDir() + "/workbook/fileio/tests/data/";
    std::string codes;
    ASSERT_TRUE(ReadHostFile(data + "xlsx_open_codes.tsv", codes));
    TestAllowList listed(data + "xlsx_gnumeric_differences.tsv", 3);
    ASSERT_TRUE(listed.Read());
    size_t formulas = 0, values = 0, workbooks = 0;
    for (const auto& [path, name] : XlsxOpeningPackages(codes)) {
        std::string expected;
        if (!ReadHostFile(data + "gnumeric_xlsx/" + name + ".tsv", expected))
            continue;
        ++workbooks;
        std::string dump;
        ASSERT_EQ(SheetDumpFile(CorpusPath(path), &dump), kQelOk) << path;
        const auto ours = XlsxCellTable(dump);
        for (const std::string& row : TextLines(expected)) {
            std::vector<std::string> c = SplitTabs(row);
            if (c.size() < 3 || c[2].rfind("@shared", 0) == 0)
                continue;
            c.resize(5);
            const auto found = ours.find(c[0] + "\t" + c[1]);
            const std::vector<std::string> mine =
                found == ours.end() ? std::vector<std::string>{"empty", "", "", ""} : found->second;
            const std::string at = path + "\t" + c[0] + "\t" + c[1];
            if (listed.Lists(at)) {
                const bool same = c[2].empty() ? XlsxSameResult(mine[0], mine[1], c[3], c[4], false)
                                               : NormalizeFormula(mine[2]) == NormalizeFormula(c[2]);
                if (!same)
                    listed.Seen(at);
                continue;
            }
            if (!c[2].empty()) {
                EXPECT_EQ(NormalizeFormula(mine[2]), NormalizeFormula(c[2]))
                    << path << " " << c[0] << "!" << c[1];
                ++formulas;
            } else {
                EXPECT_TRUE(XlsxSameResult(mine[0], mine[1], c[3], c[4], false))
                    << path << " " << c[0] << "!" << c[1] << ": ours " << mine[0] << " " << mine[1]
                    << ", Gnumeric's " << c[3] << " " << c[4];
                ++values;
            }
        }
    }
    EXPECT_GT(workbooks, 60u);
    EXPECT_GT(formulas, 1500u);
    EXPECT_GT(values, 15000u);
    listed.Check();
}

// After a full recalculation the formula results of every corpus package that opens equal
// Gnumeric's (ssconvert --recalc) and LibreOffice's (calculateAll through python3-uno), except the
// cells the committed table lists with the reason they differ (tools/make_xls_recalc_tables.py
// and tools/list_xls_recalc_differences.py, both run with "xlsx").
TEST(XlsxRead, CorpusRecalculatedResultsEqualThePeers) {
    if (CorpusPath("ooxml/xlsx").empty())
        GTEST_SKIP() << "no corpus";
    const std::string data = SourceDir() + "/workbook/fileio/tests/data/";
    std::string codes;
    ASSERT_TRUE(ReadHostFile(data + "xlsx_open_codes.tsv", codes));
    TestAllowList listed(data + "xlsx_recalc_differences.tsv", 4);
    ASSERT_TRUE(listed.Read());
    const char* const peers[2] = {"gnumeric", "libreoffice"};
    size_t compared = 0, workbooks = 0;
    for (const auto& [path, name] : XlsxOpeningPackages(codes)) {
        std::string expected[2];
        const bool have0 = ReadHostFile(data + "recalc/gnumeric/" + name + ".tsv", expected[0]);
        const bool have1 = ReadHostFile(data + "recalc/libreoffice/" + name + ".tsv", expected[1]);
        if (!have0 && !have1)
            continue;
        ++workbooks;
        // The open shows the stored results: the engine's own are those of a full recalculation.
        std::string dump;
        ASSERT_EQ(SheetDumpWithOpenFile(CorpusPath(path),
                                        [&](Document* document, const EngineLocale* locale) {
                                            QelError e = CalcChainRecalcAll(document, locale);
                                            return e == kQelOk ? SheetDumpDocument(document, locale, &dump)
                                                               : e;
                                        }),
                  kQelOk)
            << path;
        const auto ours = XlsxCellTable(dump);
        for (int p = 0; p < 2; ++p) {
            for (const std::string& cell : TextLines(expected[p])) {
                const std::vector<std::string> c = SplitTabs(cell);
                if (c.size() < 4)
                    continue;
                const std::string key = c[0] + "\t" + c[1];
                const auto found = ours.find(key);
                const std::string kind = found == ours.end() ? "empty" : found->second[0];
                const std::string value = found == ours.end() ? "" : found->second[1];
                const std::string at = std::string(peers[p]) + "\t" + path + "\t" + key;
                if (listed.Lists(at)) {
                    if (!XlsxSameResult(kind, value, c[2], c[3], p == 1))
                        listed.Seen(at);
                    continue;
                }
                EXPECT_TRUE(XlsxSameResult(kind, value, c[2], c[3], p == 1))
                    << peers[p] << " " << path << " " << c[0] << "!" << c[1] << ": ours " << kind << " "
                    << value << ", theirs " << c[2] << " " << c[3];
                ++compared;
            }
        }
    }
    EXPECT_GT(workbooks, 30u);
    EXPECT_GT(compared, 5000u);
    listed.Check();
}

// Rows the file gives no height follow the tallest font of their cells, as the spreadsheet programs fit
// them on opening (a size as fitting a row by command gives it, points × 20 + 49 twips); a row with a
// height keeps it, and a font that names no size counts at the workbook's default font's size. The fitted
// heights carry no height flag, so they are not written back as heights of the file's own.
TEST(XlsxRead, RowsWithoutAHeightFollowTheirTallestFont) {
    const std::string path = ScratchDir() + "/fitted_rows.xlsx";
    const std::string script =
        "import sys, zipfile\n"
        "W = 'xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"'\n"
        "R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'\n"
        "parts = {\n"
        " '[Content_Types].xml': '<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
        "<Override PartName=\"/xl/styles.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/></Types>',\n"
        " '_rels/.rels': '<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"r1\" Type=\"' + R + '/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>',\n"
        " 'xl/workbook.xml': '<workbook ' + W + ' xmlns:r=\"' + R + '\"><sheets>"
        "<sheet name=\"S\" sheetId=\"1\" r:id=\"r1\"/></sheets></workbook>',\n"
        " 'xl/_rels/workbook.xml.rels': '<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
        "relationships\"><Relationship Id=\"r1\" Type=\"' + R + '/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"r2\" Type=\"' + R + '/styles\" Target=\"styles.xml\"/></Relationships>',\n"
        " 'xl/styles.xml': '<styleSheet ' + W + '><fonts count=\"3\"><font><sz val=\"11\"/><name val=\"Arial\"/>"
        "</font><font><b/><sz val=\"20\"/></font><font><i/><name val=\"Arial\"/></font></fonts>"
        "<cellXfs count=\"3\"><xf fontId=\"0\"/><xf fontId=\"1\" applyFont=\"1\"/><xf fontId=\"2\" "
        "applyFont=\"1\"/></cellXfs></styleSheet>',\n"
        " 'xl/worksheets/sheet1.xml': '<worksheet ' + W + '><sheetData>"
        "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\" s=\"2\"><v>2</v></c></row>"
        "<row r=\"3\" ht=\"30\"><c r=\"A3\" s=\"1\"><v>3</v></c></row><row r=\"4\"><c r=\"A4\"><v>4</v></c></row>"
        "</sheetData></worksheet>'}\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    [z.writestr(n, t) for n, t in parts.items()]\n";
    std::string output;
    const std::string scriptPath = ScratchDir() + "/fitted_rows.py";
    ASSERT_TRUE(WriteHostFile(scriptPath, script));
    ASSERT_EQ(RunHostCommand("/usr/bin/python3 '" + scriptPath + "' '" + path + "' 2>&1", &output), 0) << output;
    XlsxBook book(path);
    ASSERT_EQ(book.result, kQelOk);
    Sheet* sheet = SheetFromMemSheet(book.SheetAt(0));
    const struct {
        uint32_t row, height;
    } cases[] = {{0, 20 * 20 + 49}, {1, 11 * 20 + 49}, {2, 600}, {3, 11 * 20 + 49}, {4, 255}};
    for (const auto& c : cases) EXPECT_EQ(SheetGetRowPosition(sheet, c.row, nullptr), c.height) << "row " << c.row;
    ChunkArray* rows = MemSheetGetRowTable(book.SheetAt(0), nullptr);
    for (uint32_t i = 0; i < rows->count; ++i) {
        const auto* r = static_cast<RowRecord*>(ChunkArrayAt(rows, i));
        EXPECT_EQ(r->flags & kRowUserHeight, r->row == 2 ? uint32_t(kRowFittedHeight) : 0u) << "row " << r->row;
    }
}

// An open computes the formulas its file gave no result and every formula that reads one of them
// (by a cell or inside a range), keeps every other stored result, and leaves the chain's index to
// its first use: the workbook spans several cell blocks, so the cells computed are named, not held.
TEST(XlsxRead, AnOpenComputesWhatHasNoResultAndWhatReadsIt) {
    const std::string path = ScratchDir() + "/partly_computed.xlsx";
    const std::string script =
        "import sys, zipfile\n"
        "W = 'xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"'\n"
        "R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'\n"
        "rows = []\n"
        "for r in range(1, 3001):\n"
        "    rows.append('<row r=\"%d\"><c r=\"A%d\"><v>%d</v></c>'\n"
        "                '<c r=\"B%d\"><f>A%d*2</f><v>999</v></c>'\n" // stored, kept
        "                '<c r=\"C%d\"><f>A%d+1</f></c>'\n"          // no result: computed
        "                '<c r=\"D%d\"><f>C%d*10</f><v>999</v></c>'\n" // reads C: computed
        "                '<c r=\"E%d\"><f>SUM(B%d:C%d)</f><v>999</v></c>'\n" // a range over C: computed
        "                '<c r=\"F%d\"><f>B%d+1</f><v>5</v></c></row>'\n" // reads a kept result: kept
        "                % ((r,) * 14))\n"
        "parts = {\n"
        " '[Content_Types].xml': '<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>',\n"
        " '_rels/.rels': '<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"r1\" Type=\"' + R + '/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>',\n"
        " 'xl/workbook.xml': '<workbook ' + W + ' xmlns:r=\"' + R + '\"><sheets>"
        "<sheet name=\"S\" sheetId=\"1\" r:id=\"r1\"/></sheets></workbook>',\n"
        " 'xl/_rels/workbook.xml.rels': '<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
        "relationships\"><Relationship Id=\"r1\" Type=\"' + R + '/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
        "</Relationships>',\n"
        " 'xl/worksheets/sheet1.xml': '<worksheet ' + W + '><sheetData>' + ''.join(rows) + "
        "'</sheetData></worksheet>'}\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    [z.writestr(n, t) for n, t in parts.items()]\n";
    std::string output;
    const std::string scriptPath = ScratchDir() + "/partly_computed.py";
    ASSERT_TRUE(WriteHostFile(scriptPath, script));
    ASSERT_EQ(RunHostCommand("/usr/bin/python3 '" + scriptPath + "' '" + path + "' 2>&1", &output), 0) << output;
    XlsxBook book(path);
    ASSERT_EQ(book.result, kQelOk);
    ASSERT_GT(book.Book()->store->blockCount, 4u) << "the workbook spans several blocks";
    EXPECT_FALSE(CalcChainIsDeferred(book.document));
    EXPECT_FALSE(CalcChainHasIndex(book.document)) << "the index waits for its first use";
    Sheet* sheet = SheetFromMemSheet(book.SheetAt(0));
    const auto number = [&](uint32_t column, uint32_t row) {
        CellHandle h = nullptr;
        double v = std::nan("");
        if (SheetGetCellRecord(sheet, column, row, &h) == kQelOk && h) {
            const Value& value = h->value.value;
            v = value.type == kValueNumber ? value.number : value.type == kValueInt ? double(value.integer) : v;
        }
        CellHandleRelease(&h);
        return v;
    };
    for (uint32_t row : {0u, 1u, 999u, 1500u, 2999u}) {
        SCOPED_TRACE(row);
        const double a = row + 1;
        EXPECT_EQ(number(1, row), 999) << "B keeps its stored result";
        EXPECT_EQ(number(2, row), a + 1) << "C had none";
        EXPECT_EQ(number(3, row), (a + 1) * 10) << "D reads C";
        EXPECT_EQ(number(4, row), 999 + a + 1) << "E sums a range over C";
        EXPECT_EQ(number(5, row), 5) << "F reads only a kept result";
    }
    // Nothing stays held once the open is done.
    const CellBlockStore* store = book.Book()->store;
    for (uint32_t k = 0; k < store->blockCount; ++k)
        for (uint32_t i = 0; store->blocks[k]->cells && i < store->blocks[k]->cellCount; ++i)
            ASSERT_LE(store->blocks[k]->cells[i].pinCount, 1u) << "block " << k << " slot " << i;
    ASSERT_EQ(CalcChainSettle(book.document), kQelOk);
    EXPECT_TRUE(CalcChainHasIndex(book.document));
    EXPECT_EQ(CalcChainCheckIndex(book.document), kQelOk);
    // An edit follows the chain through the new index.
    CellValue value;
    CellValueSetNumber(&value, 100);
    CellEdit edit{};
    edit.flags = kCellSetValue;
    edit.value = &value;
    ASSERT_EQ(SheetSetCell(sheet, 0, 1500, &edit, &book.locale), kQelOk);
    EXPECT_EQ(number(1, 1500), 200);
    EXPECT_EQ(number(3, 1500), 1010);
    EXPECT_EQ(number(5, 1500), 201);
}
