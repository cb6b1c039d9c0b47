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

// What lies beyond column IV and row 65,536 is passed over at open and counted: cells holding a
// value or formula, merged ranges and comments keep the workbook read-only (a save in place would
// lose them), while cells and rows that hold only a look do not and are counted for the save to name.
// A save into another file holds what the grid shows, and the original keeps all it had.
TEST(XlsOddRecords, PartsBeyondTheGridAreCountedNotTheWorkbookRefused) {
    const struct {
        const char* fixture;
        const char* expected;
        uint32_t cells, other, formats;
        const char16_t* firstSheet;
    } cases[] = {
        // Cells, a merged range and a comment, and a dimension reaching XFD70000
        // (workbook/fileio/tools/make_xlsx_off_grid_fixture.py): IW1, XFD23 and A70000 hold values;
        // the merged range IX2:IY3 and the comment on IZ5, whose cell holds no value.
        {"off_grid.xlsx",
         "Wide\tA1\tnumber\t1.5\t\tGeneral\n"
         "Wide\tIV1\tnumber\t5\t\tGeneral\n"
         "Wide\tB2\ttext\twithin\t\tGeneral\n"
         "Other\tA1\tnumber\t9\t\tGeneral\n",
         3, 2, 1, u"Wide"},
        // Nothing but looks (workbook/fileio/tools/make_xlsx_off_grid_formats_fixture.py): 40 filled
        // cells without a value, in both spellings of an empty cell, 16 empty rows that set a height
        // and the sheet's last row, which only sets one.
        {"off_grid_formats.xlsx",
         "Styled\tA1\tnumber\t2.5\t\tGeneral\n"
         "Styled\tB1\ttext\twithin\t\tGeneral\n"
         "Styled\tC1\tnumber\t10\t=A1*4\tGeneral\n"
         "Other\tA1\tnumber\t9\t\tGeneral\n",
         0, 0, 40 + 16 + 1, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string path = SourceDir() + "/workbook/fileio/tests/data/xlsx/" + c.fixture;
        const std::string before = FileBytes(path);
        std::string cells;
        ASSERT_EQ(SheetDumpFile(path, &cells), kQelOk);
        EXPECT_EQ(cells, c.expected);
        OffGrid off;
        ASSERT_EQ(CountOffGrid(path, &off), kQelOk);
        EXPECT_EQ(off.cells, c.cells);
        EXPECT_EQ(off.other, c.other);
        EXPECT_EQ(off.total, c.cells + c.other);
        EXPECT_EQ(off.formats, c.formats);
        EXPECT_EQ(off.firstSheet, c.firstSheet);

        const std::string saved = ScratchDir() + "/copy_" + c.fixture;
        ASSERT_EQ(XlsStructureScriptFile(path, saved, ""), kQelOk);
        std::string again;
        ASSERT_EQ(SheetDumpFile(saved, &again), kQelOk);
        EXPECT_EQ(again, c.expected);
        OffGrid copy;
        ASSERT_EQ(CountOffGrid(saved, &copy), kQelOk);
        EXPECT_EQ(copy.total + copy.formats, 0u) << "the copy holds only what the grid shows";
        EXPECT_EQ(FileBytes(path), before) << "the original keeps what the copy lost";
    }

    // A workbook within the grid counts nothing.
    OffGrid plain;
    ASSERT_EQ(CountOffGrid(SourceDir() + "/workbook/fileio/tests/data/xlsx/no_styles.xlsx", &plain), kQelOk);
    EXPECT_EQ(plain.total + plain.formats, 0u);
    EXPECT_EQ(plain.firstSheet, u"");
}

} // namespace
