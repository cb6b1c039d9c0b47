// The formula texts of .xlsx files against the engine's: quoting converted both ways, the sheet
// prefixes the engine quotes written bare where the file's readers expect them so, and a formula no
// edit touched written back as its file spelled it.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "workbook/fileio/XlsxFormulaText.h"
#include "workbook/fileio/tools/SheetDump.h"
#include "workbook/fileio/tools/XlsEditScript.h"
#include "wince/testing/PythonPeer.h"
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

namespace {

// The formula elements of a package's worksheets as python's zipfile and ElementTree read them,
// keyed "part\tA1": the element's attributes and its text (repr).
std::map<std::string, std::string> FormulaElements(const std::string& path) {
    static const char* const kCode =
        "import sys, zipfile, xml.etree.ElementTree as E\n"
        "ns = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "for name in sorted(n for n in z.namelist() if n.startswith('xl/worksheets/')):\n"
        "    for c in E.fromstring(z.read(name)).iter(ns + 'c'):\n"
        "        f = c.find(ns + 'f')\n"
        "        if f is not None:\n"
        "            attributes = ' '.join(k + '=' + v for k, v in sorted(f.attrib.items()))\n"
        "            print(name + '\\t' + c.get('r') + '\\t' + attributes + ' ' + repr(f.text or ''))\n";
    std::string out;
    EXPECT_EQ(RunPython({"-c", kCode, path}, &out), 0) << out;
    std::map<std::string, std::string> elements;
    for (const std::string& line : TextLines(out)) {
        const size_t tab = line.find('\t', line.find('\t') + 1);
        if (tab != std::string::npos)
            elements[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return elements;
}

// The fixture spells its formulas otherwise than the engine prints them (its script:
// workbook/fileio/tools/make_xlsx_formula_spelling_fixture.py).
const char* const kSpelling = "/workbook/fileio/tests/data/xlsx_save/formula_spelling.xlsx";
const char* const kSheet1 = "xl/worksheets/sheet1.xml\t";

// A save after edits that leave a formula's text as it was writes the file's spelling back, element for
// element (the shared group's first cell with its range and the members pointing at it, the array
// formula with its range); a formula an edit moves or renames something of is printed anew, and reads
// as what it now is.
TEST(XlsxFormulaText, AFormulaNoEditTouchedKeepsItsSpellingAndAChangedOneIsPrintedAnew) {
    const std::string in = SourceDir() + kSpelling;
    const std::map<std::string, std::string> original = FormulaElements(in);
    ASSERT_EQ(original.size(), 16u);
    ASSERT_EQ(original.at(std::string(kSheet1) + "B2"), " 'SUM(\\nA1,A2\\n)'");
    const struct Case {
        const char* what;
        const char* operations;
        // A cell of Sheet1 with its element now (empty: none); every other element stays as read.
        std::map<std::string, std::string> changed;
    } cases[] = {
        {"unchanged", "", {}},
        {"a value typed into a cell the formulas read", "cell #w A1 5", {}},
        // Any row inserted into their sheet gives a shared group's members formulas of their own, printed
        // anew; the group's first cell keeps its spelling.
        {"rows inserted below every formula",
         "rows+ #w 30 2",
         {{"C1", " 'A1 * 10'"}, {"C2", " 'A2*10'"}, {"C3", " 'A3*10'"}}},
        // Every reference to Sheet1 moves down a row; the texts that name another sheet only, or no cell,
        // read as they did and keep their spelling where they now stand.
        {"a row inserted above",
         "rows+ #w 0 1",
         {{"B1", ""},
          {"C1", ""},
          {"B2", " 'SUM(A2,A3)'"},
          {"C2", " 'A2*10'"},
          {"B3", " 'SUM(A2,A3)'"},
          {"C3", " 'A3*10'"},
          {"B4", " 'A2+A3*3'"},
          {"C4", " 'A4*10'"},
          {"B5", " 'A2+A3*A4'"},
          {"B6", " '\"a  b\" & \"c\"'"},
          {"B7", " 'SUM(A2)'"},
          {"B8", " 'A2*2'"},
          {"B9", " 'IF(A2>1,\"big\",\"small\")'"},
          {"B10", " 'A2+A3'"},
          {"B11", " 'Sheet2!A1 * 2'"},
          {"B12", " \"'Sheet2'!A1+1\""},
          {"B13", " 'A2*2'"}}},
        {"the other sheet renamed", "rename #1 Data", {{"B10", " 'Data!A1*2'"}, {"B11", " 'Data!A1+1'"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = ScratchDir() + "/formula_spelling_saved.xlsx";
        ASSERT_EQ(XlsStructureScriptFile(in, out, c.operations), kQelOk);
        std::map<std::string, std::string> expected = original;
        for (const auto& [cell, element] : c.changed) {
            if (element.empty())
                expected.erase(kSheet1 + cell);
            else
                expected[kSheet1 + cell] = element;
        }
        const std::map<std::string, std::string> saved = FormulaElements(out);
        for (const auto& [key, element] : expected)
            EXPECT_EQ(saved.count(key) ? saved.at(key) : "(none)", element) << key;
        for (const auto& [key, element] : saved)
            EXPECT_TRUE(expected.count(key)) << key << " " << element;
    }
}

} // namespace
