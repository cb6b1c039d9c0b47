// Workbooks with one globals record the reader cannot use (made by
// sheet/fileio/tools/make_xls_odd_record_fixtures.py): the record is skipped or kept as it
// stands, the workbook opens with every cell, and an unchanged save opens again.
#include <gtest/gtest.h>

#include "sheet/fileio/tools/SheetDump.h"
#include "sheet/fileio/tools/XlsEditScript.h"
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
        const std::string path = SourceDir() + "/sheet/fileio/tests/data/odd_records/" + name;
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
// (sheet/fileio/tools/make_xlsx_no_styles_fixture.py).
TEST(XlsOddRecords, APackageWithoutStylesOpensWithDefaultFormats) {
    const std::string path = SourceDir() + "/sheet/fileio/tests/data/xlsx/no_styles.xlsx";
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
