// The formula texts of .xlsx files against the engine's: quoting converted both ways, and the sheet
// prefixes the engine quotes written bare where the file's readers expect them so.
#include <gtest/gtest.h>

#include "workbook/fileio/XlsxFormulaText.h"
#include "workbook/fileio/tools/SheetDump.h"
#include "workbook/fileio/tools/XlsEditScript.h"
#include "wince/testing/TestSupport.h"

namespace {

TEST(XlsxFormulaText, BackslashesAndDoubledQuotesSurviveARoundTrip) {
    struct Case {
        const char16_t* file;
        const char16_t* engine;
    } cases[] = {
        {u"TEXT(B2,\"dd\\ mmm\\ yyyy\")", u"TEXT(B2,\"dd\\\\ mmm\\\\ yyyy\")"},
        {u"LEN(\"a\\b\")", u"LEN(\"a\\\\b\")"},
        {u"\"say \"\"hi\"\"\"", u"\"say \\\"hi\\\"\""},
        {u"'It''s'!A1+1", u"'It''s'!A1+1"},
        {u"A1&\"\\\"", u"A1&\"\\\\\""},
        {u"SUM(A1:B2)", u"SUM(A1:B2)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XlsxFormulaTextToEngine(c.file), c.engine);
        std::string engine, file;
        for (const char16_t* p = c.engine; *p; ++p) engine += char(*p);
        for (const char16_t* p = c.file; *p; ++p) file += char(*p);
        EXPECT_EQ(XlsxFormulaTextFromEngine(engine), file) << engine;
    }
}

TEST(XlsxFormulaText, SheetPrefixesAreQuotedOnlyWhereNeeded) {
    struct Case {
        const char* engine;
        const char* file;
    } cases[] = {
        {"'Sheet1'!A1", "Sheet1!A1"},
        {"'Sheet1:Sheet3'!A1", "Sheet1:Sheet3!A1"},
        {"'My Sheet'!A1", "'My Sheet'!A1"},
        {"'Sheet 1:Sheet3'!A1", "'Sheet 1:Sheet3'!A1"},
        {"'A1'!B2", "'A1'!B2"},
        {"'R1C1'!B2", "'R1C1'!B2"},
        {"'1Q'!B2", "'1Q'!B2"},
        {"'It''s'!A1", "'It''s'!A1"},
        {"'Données'!A1", "Données!A1"},
        {"\"'Sheet1'!A1\"", "\"'Sheet1'!A1\""},
    };
    for (const Case& c : cases) EXPECT_EQ(XlsxFormulaTextFromEngine(c.engine), c.file) << c.engine;
}

} // namespace

namespace {

// A save writes the formula texts of the file back as they were read (the fixture's script:
// workbook/fileio/tools/make_xlsx_formula_text_fixture.py).
TEST(XlsxFormulaText, AnUnchangedSaveWritesTheTextsItRead) {
    const std::string in = SourceDir() + "/workbook/fileio/tests/data/xlsx_save/formula_texts.xlsx";
    std::string cells;
    ASSERT_EQ(SheetDumpFile(in, &cells), kQelOk);
    // The backslash is a character of the string: three of them.
    EXPECT_NE(cells.find("Sheet1\tD2\tnumber\t3\t"), std::string::npos) << cells;
    const std::string out = ScratchDir() + "/formula_texts_saved.xlsx";
    ASSERT_EQ(XlsStructureScriptFile(in, out, ""), kQelOk);
    std::string xml;
    ASSERT_EQ(RunHostCommand("unzip -p '" + out + "' xl/worksheets/sheet1.xml", &xml), 0);
    for (const char* text : {"<f>TEXT(B2,\"dd\\ mmm\\ yyyy\")</f>", "<f>LEN(\"a\\b\")</f>",
                             "<f>SUM(Sheet1:Sheet3!A1)</f>", "<f>Sheet2!A1*2</f>", "<f>'My Sheet'!A1+1</f>"})
        EXPECT_NE(xml.find(text), std::string::npos) << text << " not in " << xml;
    std::string again;
    ASSERT_EQ(SheetDumpFile(out, &again), kQelOk);
    EXPECT_EQ(again, cells);
}

} // namespace
