// Workbooks with one globals record the reader cannot use (made by
// workbook/fileio/tools/make_xls_odd_record_fixtures.py): the record is skipped or kept as it
// stands, the workbook opens with every cell, and an unchanged save opens again.
#include <gtest/gtest.h>

#include "workbook/fileio/tools/SheetDump.h"
#include "workbook/fileio/tools/XlsEditScript.h"
#include "wince/testing/TestSupport.h"

namespace {

TEST(XlsOddRecords, OneUnreadableRecordCostsThatRecordNotTheWorkbook) {
    const std::string expected = "Sheet1\tA1\tnumber\t1.5\t\tGeneral\n"
                                 "Sheet1\tA2\ttext\ttext\t\tGeneral\n"
                                 "Sheet1\tA3\tnumber\t3\t=A1*2\tGeneral\n"
                                 "Sheet2\tA1\tnumber\t7\t\tGeneral\n";
    for (const char* name : {"format_zero_length.xls", "style_on_xf0.xls", "name_array_constant.xls",
                             "name_sheet_ref_error.xls"}) {
        SCOPED_TRACE(name);
        const std::string path = SourceDir() + "/workbook/fileio/tests/data/odd_records/" + name;
        std::string cells;
        ASSERT_EQ(SheetDumpFile(path, &cells), kQelOk);
        EXPECT_EQ(cells, expected);
        const std::string saved = ScratchDir() + "/" + name;
        ASSERT_EQ(XlsStructureScriptFile(path, saved, ""), kQelOk);
        std::string again;
        ASSERT_EQ(SheetDumpFile(saved, &again), kQelOk);
        EXPECT_EQ(again, expected);
    }
}

} // namespace

namespace {

// The styles part is optional in a package: without it the cells take the default format
// (workbook/fileio/tools/make_xlsx_no_styles_fixture.py).
TEST(XlsOddRecords, APackageWithoutStylesOpensWithDefaultFormats) {
    const std::string path = SourceDir() + "/workbook/fileio/tests/data/xlsx/no_styles.xlsx";
    std::string cells;
    ASSERT_EQ(SheetDumpFile(path, &cells), kQelOk);
    EXPECT_EQ(cells, "Data\tA1\tnumber\t42\t\tGeneral\n"
                     "Data\tB1\ttext\twords\t\tGeneral\n"
                     "Data\tC1\tnumber\t84\t=A1*2\tGeneral\n");
    const std::string saved = ScratchDir() + "/no_styles_saved.xlsx";
    ASSERT_EQ(XlsStructureScriptFile(path, saved, ""), kQelOk);
    std::string again;
    ASSERT_EQ(SheetDumpFile(saved, &again), kQelOk);
    EXPECT_EQ(again, cells);
}

} // namespace

#include <fstream>
#include <iterator>

#include "workbook/document/DocumentServices.h"

namespace {

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct OffGrid {
    uint32_t total = 0, cells = 0, other = 0, formats = 0;
    std::u16string firstSheet;
};

QelError CountOffGrid(const std::string& path, OffGrid* out) {
    return SheetDumpWithOpenFile(path, [out](Document* document, const EngineLocale*) {
        const WCHAR* sheet = nullptr;
        out->total = DocumentGetOffGridParts(document, &out->cells, &out->other, &sheet);
        out->formats = DocumentGetOffGridFormats(document);
        out->firstSheet = sheet ? std::u16string(reinterpret_cast<const char16_t*>(sheet)) : u"";
        return kQelOk;
    });
}

// Cells, a merged range and a comment beyond column IV and row 65,536, and a dimension reaching
// XFD70000 (workbook/fileio/tools/make_xlsx_off_grid_fixture.py): the workbook opens with every cell
// within the grid, counts what it passes over (which keeps it read-only), and a save into another
// file holds what was shown while the original keeps all it had.
TEST(XlsOddRecords, PartsBeyondTheGridAreCountedNotTheWorkbookRefused) {
    const std::string path = SourceDir() + "/workbook/fileio/tests/data/xlsx/off_grid.xlsx";
    const std::string before = FileBytes(path);
    const std::string expected = "Wide\tA1\tnumber\t1.5\t\tGeneral\n"
                                 "Wide\tIV1\tnumber\t5\t\tGeneral\n"
                                 "Wide\tB2\ttext\twithin\t\tGeneral\n"
                                 "Other\tA1\tnumber\t9\t\tGeneral\n";
    std::string cells;
    ASSERT_EQ(SheetDumpFile(path, &cells), kQelOk);
    EXPECT_EQ(cells, expected);
    OffGrid off;
    ASSERT_EQ(CountOffGrid(path, &off), kQelOk);
    EXPECT_EQ(off.cells, 3u) << "IW1, XFD23 and A70000";
    EXPECT_EQ(off.other, 2u) << "the merged range IX2:IY3 and the comment on IZ5";
    EXPECT_EQ(off.total, 5u);
    EXPECT_EQ(off.formats, 1u) << "IZ5, the comment's cell, holds no value";
    EXPECT_EQ(off.firstSheet, u"Wide");

    const std::string saved = ScratchDir() + "/off_grid_copy.xlsx";
    ASSERT_EQ(XlsStructureScriptFile(path, saved, ""), kQelOk);
    std::string again;
    ASSERT_EQ(SheetDumpFile(saved, &again), kQelOk);
    EXPECT_EQ(again, expected);
    OffGrid copy;
    ASSERT_EQ(CountOffGrid(saved, &copy), kQelOk);
    EXPECT_EQ(copy.total, 0u) << "the copy holds only what the grid shows";
    EXPECT_EQ(FileBytes(path), before) << "the original keeps what the copy lost";

    EXPECT_EQ(copy.formats, 0u);

    // A workbook within the grid counts nothing.
    OffGrid plain;
    ASSERT_EQ(CountOffGrid(SourceDir() + "/workbook/fileio/tests/data/xlsx/no_styles.xlsx", &plain), kQelOk);
    EXPECT_EQ(plain.total, 0u);
    EXPECT_EQ(plain.firstSheet, u"");
}

// Beyond the grid nothing but looks (workbook/fileio/tools/make_xlsx_off_grid_formats_fixture.py):
// 40 filled cells without a value, in both spellings of an empty cell, 16 empty rows that set a
// height and the last row of the sheet that only sets one. No part with a value is passed over, so
// nothing keeps the workbook from edits; the looks are counted for the save to name, and a save
// into another file holds every value while the original keeps all it had.
TEST(XlsOddRecords, LooksBeyondTheGridKeepNoWorkbookReadOnly) {
    const std::string path = SourceDir() + "/workbook/fileio/tests/data/xlsx/off_grid_formats.xlsx";
    const std::string before = FileBytes(path);
    const std::string expected = "Styled\tA1\tnumber\t2.5\t\tGeneral\n"
                                 "Styled\tB1\ttext\twithin\t\tGeneral\n"
                                 "Styled\tC1\tnumber\t10\t=A1*4\tGeneral\n"
                                 "Other\tA1\tnumber\t9\t\tGeneral\n";
    std::string cells;
    ASSERT_EQ(SheetDumpFile(path, &cells), kQelOk);
    EXPECT_EQ(cells, expected);
    OffGrid off;
    ASSERT_EQ(CountOffGrid(path, &off), kQelOk);
    EXPECT_EQ(off.total, 0u) << "cells " << off.cells << ", other " << off.other;
    EXPECT_EQ(off.firstSheet, u"");
    EXPECT_EQ(off.formats, 40u + 16u + 1u);

    const std::string saved = ScratchDir() + "/off_grid_formats_copy.xlsx";
    ASSERT_EQ(XlsStructureScriptFile(path, saved, ""), kQelOk);
    std::string again;
    ASSERT_EQ(SheetDumpFile(saved, &again), kQelOk);
    EXPECT_EQ(again, expected);
    OffGrid copy;
    ASSERT_EQ(CountOffGrid(saved, &copy), kQelOk);
    EXPECT_EQ(copy.total + copy.formats, 0u) << "the copy holds only what the grid shows";
    EXPECT_EQ(FileBytes(path), before);
}

} // namespace
