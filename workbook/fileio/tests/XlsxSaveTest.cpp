// The Open XML workbook writer: the copy-through machinery on single tokens and elements, the
// unchanged save of every corpus package (parts the program does not model keep their names and
// bytes, the cells read back the same, a second save writes the same parts), the mends' fixtures,
// and failures part-way through a save.
#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "workbook/engine/CellInfo.h"
#include "workbook/document/Document.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/engine/MemSheetCell.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/Workbook.h"
#include "workbook/engine/WorkbookStructure.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/fileio/BiffStream.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/fileio/XlsxPackage.h"
#include "workbook/fileio/XlsxSave.h"
#include "workbook/fileio/tests/MemoryBook.h"
#include "workbook/fileio/tools/SheetDump.h"
#include "workbook/engine/formula/FormulaParse.h"
#include "wince/testing/TestAllowList.h"
#include "wince/testing/TestSupport.h"

namespace {

// A workbook opened from bytes; the document stays open with the object.
struct SaveBook : MemoryBook {
    using MemoryBook::MemoryBook;
    // A failed dump reads as text, so tests comparing dumps show it.
    std::string Dump() {
        std::string out;
        if (SheetDumpDocument(document, &locale, &out) != kQelOk) return "dump failed";
        return out;
    }
    // Saves into out (emptied first); with adopt the document goes on reading out.
    QelError Save(MemoryFile* out, uint32_t adopt) {
        BiffStream stream = BiffStreamFromFileIo(MemoryFileIo(out));
        return DocumentSave(document, &stream, adopt);
    }
};

std::string SaveBytes(const MemoryFile& file) { return std::string(file.data.begin(), file.data.end()); }

// Every entry of a zip archive with its uncompressed bytes, read through the package reader
// (which checks each entry's CRC).
std::map<std::string, std::string> SaveParts(const std::string& bytes, std::string* error = nullptr) {
    std::map<std::string, std::string> parts;
    MemoryFile file;
    file.data.assign(bytes.begin(), bytes.end());
    EngineHost host{};
    host.sourceFile = MemoryFileIo(&file);
    host.sourceFile.WriteAt = nullptr;
    host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(256) << 20; });
    XlsxPackage* package = nullptr;
    QelError e = XlsxPackageCreate(&host, &package);
    if (e == kQelOk) e = XlsxPackageBuildPartMap(package);
    for (uint32_t i = 0; e == kQelOk && i < package->parts.count; ++i) {
        const std::string name = static_cast<XlsxPartEntry*>(ChunkArrayAt(&package->parts, i))->name;
        std::string content;
        uint8_t buffer[8192];
        for (uint32_t position = 0;;) {
            QelError r = kQelOk;
            const uint32_t got = XlsxPackageReadPart(package, name.c_str(), buffer, sizeof buffer, position, &r);
            content.append(reinterpret_cast<char*>(buffer), got);
            position += got;
            if (r != kQelOk && r != vfileErrEOF) e = r;
            if (got < sizeof buffer) break;
        }
        parts[name] = content;
    }
    if (e != kQelOk && error) *error = "package error " + std::to_string(e);
    XlsxPackageFree(&package);
    return parts;
}

std::string SaveAttribute(const std::string& element, const std::string& name) {
    for (const char quote : {'"', '\''}) {
        const std::string key = " " + name + "=" + quote;
        const size_t at = element.find(key);
        if (at == std::string::npos) continue;
        const size_t start = at + key.size();
        return element.substr(start, element.find(quote, start) - start);
    }
    return std::string();
}

// Parts the writer rewrites: the content types, the workbook's relationships, and the parts
// whose content type is a workbook, styles, shared strings, worksheet or calculation chain.
bool SaveIsModelledPart(const std::string& name, const std::string& contentTypes) {
    if (name == "[Content_Types].xml" || name.find("_rels/workbook.xml.rels") != std::string::npos) return true;
    for (size_t at = contentTypes.find("<Override"); at != std::string::npos;
         at = contentTypes.find("<Override", at + 1)) {
        const std::string element = contentTypes.substr(at, contentTypes.find('>', at) - at);
        std::string partName = SaveAttribute(element, "PartName");
        if (!partName.empty() && partName[0] == '/') partName.erase(0, 1);
        if (partName != name) continue;
        const uint32_t kind = XlsxClassifyContentType(SaveAttribute(element, "ContentType").c_str());
        return kind == kXlsxPartWorkbook || kind == kXlsxPartStyles || kind == kXlsxPartSharedStrings ||
               kind == kXlsxPartWorksheet || kind == kXlsxPartCalcChain;
    }
    return false;
}

// ---- The copy-through machinery ----

struct StringSource {
    std::string text;
    size_t at = 0;
};
uint32_t StringSourceRead(void* context, uint32_t maxBytes, uint8_t* buffer, uint32_t* bytesRead) {
    auto* s = static_cast<StringSource*>(context);
    const size_t n = std::min<size_t>(maxBytes, s->text.size() - s->at);
    std::memcpy(buffer, s->text.data() + s->at, n);
    s->at += n;
    *bytesRead = uint32_t(n);
    return 0;
}

// Writes every token of the text back (the first element copied whole with the overrides).
std::string CopyThrough(const std::string& xml, XmlAttributeOverride* overrides, QelError* error) {
    XmlTokenizer tokenizer;
    XmlTokenizerInit(&tokenizer);
    StringSource source{xml};
    EXPECT_EQ(XmlTokenizerStart(&tokenizer, StringSourceRead, &source), 0u);
    ByteBuf out{};
    XmlToken token{};
    *error = kQelOk;
    bool first = true;
    for (;;) {
        const uint32_t r = XmlTokenizerNextToken(&tokenizer, &token);
        if (r == kXmlResultEnd) break;
        if (r != kXmlResultOk) {
            *error = XlsxTokenizerResultToCode(r);
            break;
        }
        const bool element = token.kind == kXmlTokenStartTag || token.kind == kXmlTokenEmptyElement;
        *error = XmlCopyElement(&tokenizer, &token, nullptr, &out, element && first ? overrides : nullptr);
        if (element) first = false;
        if (*error != kQelOk) break;
    }
    std::string text(reinterpret_cast<char*>(out.data), out.length);
    ByteBufFree(&out);
    XmlTokenizerFree(&tokenizer);
    return text;
}

TEST(XlsxSave, TokensAndElementsAreWrittenBackAsTheyStood) {
    struct Case {
        const char* in;
        const char* overrideName;
        const char* overrideValue;
        const char* out;
    };
    const Case cases[] = {
        // An element holding an empty b, text and a nested a ends after the outer end tag.
        {"<a><b/>t<a>u</a></a><c/>", nullptr, nullptr, "<a><b/>t<a>u</a></a><c/>"},
        {"<a x=\"1\" y=\"3\"/>", "x", "2", "<a x=\"2\" y=\"3\"/>"},
        {"<a x=\"1\" y=\"3\"/>", "x", nullptr, "<a y=\"3\"/>"},
        {"<a x=\"1\" y=\"3\"/>", "z", "4", "<a x=\"1\" y=\"3\" z=\"4\"/>"},
        // A double quote inside a single-quoted value; entities stay as read.
        {"<a x='say \"hi\"' y=\"&amp;&lt;\">&amp; &#233;</a>", nullptr, nullptr,
         "<a x=\"say &quot;hi&quot;\" y=\"&amp;&lt;\">&amp; &#233;</a>"},
        // Comments, processing instructions and CDATA sections are written back as they stand.
        {"<?xml version=\"1.0\"?><a><!-- note > here --><![CDATA[x<y]]></a>", nullptr, nullptr,
         "<?xml version=\"1.0\"?><a><!-- note > here --><![CDATA[x<y]]></a>"},
        {"<!DOCTYPE a><a/>", nullptr, nullptr, "<!DOCTYPE a><a/>"},
    };
    for (const Case& c : cases) {
        XmlAttributeOverride overrides[] = {{c.overrideName, c.overrideValue, false}, {nullptr, nullptr, false}};
        QelError e = kQelOk;
        EXPECT_EQ(CopyThrough(c.in, c.overrideName ? overrides : nullptr, &e), c.out) << c.in;
        EXPECT_EQ(e, kQelOk) << c.in;
    }
}

TEST(XlsxSave, NumbersAreTheShortestTextThatReadsBack) {
    const double values[] = {0.1, 0.35, 1.0 / 3, 1234567.125, 1e300, -4.0, 5e-324, 123456789012345678.0, 0.1 + 0.2};
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        if (!std::setlocale(LC_ALL, locale)) continue;
        for (double v : values) {
            const std::string text = XlsxNumberText(v);
            EXPECT_EQ(text.find(','), std::string::npos) << text;
            double back = 0;
            std::from_chars(text.data(), text.data() + text.size(), back);
            EXPECT_EQ(back, v) << text << " under " << locale;
        }
        EXPECT_EQ(XlsxNumberText(0.1), "0.1");
        EXPECT_EQ(XlsxNumberText(0.1 + 0.2), "0.30000000000000004");
        EXPECT_EQ(XlsxNumberText(3.0), "3");
        // Whole numbers stay digits while a double holds them exactly; past that they take the
        // exponent form, which no reader takes for an integer.
        EXPECT_EQ(XlsxNumberText(9007199254740991.0), "9007199254740991");
        EXPECT_EQ(XlsxNumberText(1.9999999991653392e19), "1.9999999991653392e+19");
        EXPECT_EQ(XlsxNumberText(-1e20), "-1e+20");
    }
    std::setlocale(LC_ALL, "C");
}

// The lines of two dumps that differ (a short report instead of two whole dumps).
std::string SaveDumpDifference(const std::string& a, const std::string& b) {
    std::vector<std::string> left, right;
    for (const auto& [text, lines] : {std::make_pair(&a, &left), std::make_pair(&b, &right)}) {
        for (size_t at = 0; at < text->size();) {
            const size_t stop = text->find('\n', at);
            lines->push_back(text->substr(at, stop - at));
            at = stop == std::string::npos ? text->size() : stop + 1;
        }
    }
    std::string out;
    int shown = 0;
    for (size_t i = 0; i < std::max(left.size(), right.size()) && shown < 6; ++i) {
        const std::string l = i < left.size() ? left[i] : "(none)";
        const std::string r = i < right.size() ? right[i] : "(none)";
        if (l == r) continue;
        out += "- " + l + "\n+ " + r + "\n";
        ++shown;
    }
    return out;
}

// ---- Unchanged saves of the corpus ----

// The build folder's xlsx-saves, where the save tests leave the packages they write.
std::string SaveKeptFolder() {
    std::error_code made;
    std::filesystem::create_directories(BinaryDir() + "/xlsx-saves", made);
    return BinaryDir() + "/xlsx-saves";
}

std::vector<std::string> SaveCorpusFiles() {
    std::vector<std::string> files;
    std::string table;
    if (!ReadHostFile(SourceDir() + "/workbook/fileio/tests/data/xlsx_open_codes.tsv", table)) return files;
    for (const std::vector<std::string>& f : TableRows(table)) {
        if (f.size() >= 2 && std::stoul(f[1], nullptr, 16) == 0) files.push_back(f[0]);
    }
    return files;
}

// Every corpus package that opens, saved unchanged: parts the program does not model keep their
// names and bytes, the calculation chain is gone, the new package reads the same cells, and a
// second save (from the first) writes the same parts.
TEST(XlsxSave, UnchangedSaveOfEveryCorpusPackage) {
    if (CorpusPath("ooxml/xlsx").empty()) GTEST_SKIP() << "no corpus";
    const std::vector<std::string> files = SaveCorpusFiles();
    ASSERT_GT(files.size(), 80u);
    // The saved copies stay in the build folder for the peer tools (tools/make_xlsx_save_peer_table.py).
    const std::string kept = SaveKeptFolder();
    for (const std::string& relative : files) {
        SCOPED_TRACE(relative);
        std::string original;
        ASSERT_TRUE(ReadHostFile(CorpusPath(relative), original));
        SaveBook book(original);
        ASSERT_EQ(book.result, kQelOk);
        const std::string dump = book.Dump();
        MemoryFile first;
        ASSERT_EQ(book.Save(&first, 1), kQelOk);
        const std::string saved = SaveBytes(first);
        std::string name = relative;
        for (size_t at; (at = name.find('/')) != std::string::npos;)
            name.replace(at, 1, "__");
        WriteHostFile(kept + "/" + name, saved);

        std::string error;
        const std::map<std::string, std::string> before = SaveParts(original);
        const std::map<std::string, std::string> after = SaveParts(saved, &error);
        EXPECT_EQ(error, "");
        const std::string types = before.count("[Content_Types].xml") ? before.at("[Content_Types].xml") : "";
        for (const auto& [part, bytes] : before) {
            if (part.find("calcChain") != std::string::npos) {
                EXPECT_EQ(after.count(part), 0u) << part;
                continue;
            }
            if (!part.empty() && part.back() == '/') continue;
            ASSERT_EQ(after.count(part), 1u) << part;
            if (!SaveIsModelledPart(part, types)) EXPECT_TRUE(after.at(part) == bytes) << part;
        }
        SaveBook reopened(saved);
        ASSERT_EQ(reopened.result, kQelOk);
        std::string difference = SaveDumpDifference(dump, reopened.Dump());
        // The engine's evaluation of a few array formulas whose ranges do not fit gives an array
        // in one open and #VALUE! in another (the same package read twice differs too): those
        // cells are not the writer's to compare.
        if (relative == "formulas/MatrixFormulaEvalTestData.xlsx") {
            std::string kept;
            for (size_t at = 0; at < difference.size();) {
                const size_t stop = difference.find('\n', at);
                const std::string line = difference.substr(at, stop - at);
                at = stop == std::string::npos ? difference.size() : stop + 1;
                if (line.find("\tarray\t\t{=") == std::string::npos &&
                    line.find("\terror\t#VALUE!\t{=") == std::string::npos)
                    kept += line + "\n";
            }
            difference = kept;
        }
        EXPECT_EQ(difference, "");

        // The document now reads the new package; saving again gives the same parts.
        MemoryFile second;
        ASSERT_EQ(book.Save(&second, 1), kQelOk);
        EXPECT_TRUE(SaveParts(SaveBytes(second)) == after);
    }
}

// ---- The mends, one small package each ----

std::string SaveFixture(const std::string& name) {
    std::string bytes;
    ReadHostFile(SourceDir() + "/workbook/fileio/tests/data/xlsx_save/" + name, bytes);
    return bytes;
}

// Adds a defined name (text parsed as a formula of the first sheet); scope -1 for the workbook.
void SaveAddName(Document* document, const char16_t* name, const char16_t* text, int32_t scope) {
    Workbook* book = DocumentGetWorkbook(document);
    DefinedNameEntry entry{};
    entry.inUse = 1;
    entry.name.text = WStrDup(reinterpret_cast<const WCHAR*>(name));
    if (scope >= 0) entry.name.scopeSheet = WorkbookGetSheet(book, uint32_t(scope));
    FormulaParseError error{};
    ASSERT_EQ(FormulaParseText(reinterpret_cast<const WCHAR*>(text), nullptr, WorkbookGetSheet(book, 0), 0, 0, &error,
                               &entry.name.formula),
              kQelOk);
    ASSERT_EQ(error.kind, 0u);
    ChunkArray* names = WorkbookGetNames(book);
    ASSERT_EQ(ChunkArrayInsertAt(names, names->count, &entry), kQelOk);
}

struct SaveFixtureCase {
    const char* file;
    std::function<void(Document*)> edit;
    const char* part;                   // a part of the saved package
    std::vector<const char*> inOrder;   // texts it holds, in this order
    std::vector<const char*> absent;    // texts it must not hold
    std::vector<const char*> dumpLines; // lines the reopened package's dump holds
};

// 42 typed into Z999 of the first sheet, far below the fixtures' cells.
void SaveTypeIntoZ999(Document* d) {
    CellValue number;
    CellValueSetNumber(&number, 42);
    ASSERT_EQ(MemSheetSetCellValue(WorkbookGetSheet(DocumentGetWorkbook(d), 0), 25, 998, &number, nullptr, nullptr),
              kQelOk);
}

TEST(XlsxSave, EachMendsFixtureSavesAsItShould) {
    constexpr const char* kMainType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
    const std::string defaultMain = std::string("<Default Extension=\"xml\" ContentType=\"") + kMainType + "\"/>";
    const std::string workbookOverride =
        std::string("<Override PartName=\"/xl/book.xml\" ContentType=\"") + kMainType + "\"/>";
    const std::string mainOverride =
        std::string("<Override PartName=\"/xl/workbook.xml\" ContentType=\"") + kMainType + "\"/>";
    const SaveFixtureCase cases[] = {
        // A sheet listed without a part of its own (an old module sheet, r:id="") keeps its entry as
        // read, between the worksheets, and gets no part; unchanged and after an edit.
        {"module_sheet.xlsx",
         nullptr,
         "xl/workbook.xml",
         {"name=\"Data\" sheetId=\"1\" r:id=\"rId1\"", "name=\"Module\" sheetId=\"2\" state=\"hidden\" r:id=\"\"/>",
          "name=\"Last\" sheetId=\"3\" r:id=\"rId3\""},
         {"sheet2.xml"},
         {"Data\tA1\tnumber\t7\t\tGeneral", "Last\tC1\tnumber\t3\t\tGeneral"}},
        {"module_sheet.xlsx",
         SaveTypeIntoZ999,
         "[Content_Types].xml",
         {"/xl/worksheets/sheet1.xml", "/xl/worksheets/sheet3.xml"},
         {"sheet2.xml"},
         {"Data\tZ999\tnumber\t42\t\tGeneral", "Last\tC1\tnumber\t3\t\tGeneral"}},
        // The workbook part xl/book.xml, typed only by the Default for .xml, opens and is rewritten
        // in its place as the workbook, the Default kept as read; the custom XML item the Default
        // types too is copied as it stands.
        {"default_typed_workbook.xlsx",
         nullptr,
         "[Content_Types].xml",
         {defaultMain.c_str(), workbookOverride.c_str()},
         {"customXml", "/xl/workbook.xml"},
         {"Sheet1\tA1\tnumber\t7\t\tGeneral"}},
        {"default_typed_workbook.xlsx",
         SaveTypeIntoZ999,
         "xl/_rels/book.xml.rels",
         {"Target=\"worksheets/sheet1.xml\"", "Target=\"styles.xml\""},
         {},
         {"Sheet1\tA1\tnumber\t7\t\tGeneral", "Sheet1\tZ999\tnumber\t42\t\tGeneral"}},
        // The same at the usual name, the shape other writers leave: the Default kept, the workbook
        // given its Override; unchanged and after an edit.
        {"default_typed_main.xlsx",
         nullptr,
         "[Content_Types].xml",
         {defaultMain.c_str(), mainOverride.c_str()},
         {},
         {"Sheet1\tA1\tnumber\t7\t\tGeneral"}},
        {"default_typed_main.xlsx",
         SaveTypeIntoZ999,
         "[Content_Types].xml",
         {defaultMain.c_str(), mainOverride.c_str()},
         {},
         {"Sheet1\tA1\tnumber\t7\t\tGeneral", "Sheet1\tZ999\tnumber\t42\t\tGeneral"}},
        // Shared-string cells with an empty v read as empty cells (a formula's keeps its formula).
        {"empty_shared_string.xlsx",
         SaveTypeIntoZ999,
         "xl/worksheets/sheet1.xml",
         {"<c r=\"A1\" t=\"s\"><v>0</v></c>", "<f>MID(A1,9,1)</f>", "<c r=\"Z999\"><v>42</v></c>"},
         {"<c r=\"B1\" t=\"s\">", "<c r=\"C1\" t=\"s\">"},
         {"Sheet1\tA1\ttext\tkept\t\tGeneral", "Sheet1\tD1\ttext\t\t=MID(A1,9,1)\tGeneral"}},
        // A very hidden sheet keeps its part, relationship and cells.
        {"very_hidden.xlsx",
         nullptr,
         "xl/workbook.xml",
         {"name=\"Shown\" sheetId=\"1\" r:id=\"rId1\"",
          "name=\"Secret\" sheetId=\"2\" state=\"veryHidden\" r:id=\"rId2\"",
          "name=\"Hidden\" sheetId=\"3\" state=\"hidden\" r:id=\"rId3\""},
         {"r:id=\"\""},
         {"Secret\tA1\tnumber\t42\t\tGeneral"}},
        // Targets from the package root keep every sheet's relationship.
        {"absolute_targets.xlsx",
         nullptr,
         "xl/_rels/workbook.xml.rels",
         {"Target=\"/xl/worksheets/sheet1.xml\"", "Target=\"/xl/styles.xml\""},
         {},
         {"Sheet1\tA1\ttext\tfrom the root\t\tGeneral"}},
        // Texts of equal hash stay two strings.
        {"equal_hash_strings.xlsx",
         nullptr,
         "xl/worksheets/sheet1.xml",
         {"<c r=\"A1\" t=\"s\"><v>0</v></c>", "<c r=\"B1\" t=\"s\"><v>1</v></c>"},
         {},
         {"Sheet1\tA1\ttext\taaB\t\tGeneral", "Sheet1\tB1\ttext\taba\t\tGeneral"}},
        // A gradient fill stays in its place; a fill added in the program follows it and counts.
        {"gradient_fill.xlsx",
         [](Document* d) {
             FillRecord fill{1, CellColor{{0, 0x12, 0x34, 0x56}}, CellColor{{0xFF, 0xFF, 0xFF, 0xFF}}};
             uint32_t index = 0;
             ASSERT_EQ(WorkbookAddFill(DocumentGetWorkbook(d), &index, &fill), kQelOk);
             EXPECT_EQ(index, 3u);
         },
         "xl/styles.xml",
         {"<fills count=\"4\">", "<gradientFill degree=\"90\">", "</gradientFill></fill>",
          "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FF123456\"/><bgColor rgb=\"FFFFFFFF\"/>",
          "</fills>"},
         {},
         {"Sheet1\tA1\tnumber\t1\t\tGeneral"}},
        // A worksheet without sheetViews gets one at its place.
        {"no_sheet_views.xlsx",
         nullptr,
         "xl/worksheets/sheet1.xml",
         {"<dimension ref=\"A1\"/>", "<sheetViews><sheetView workbookViewId=\"0\"><selection",
          "<sheetFormatPr", "<sheetData>"},
         {},
         {"Sheet1\tA1\tnumber\t7\t\tGeneral"}},
        // sheetProtection keeps its hash and operations.
        {"protection_hash.xlsx",
         nullptr,
         "xl/worksheets/sheet1.xml",
         {"<sheetProtection password=\"CF1A\" sheet=\"1\" objects=\"1\" scenarios=\"1\" "
          "formatColumns=\"0\"/>"},
         {},
         {}},
        {"protection_hash.xlsx",
         [](Document* d) { WorkbookGetSheet(DocumentGetWorkbook(d), 0)->protectedFlag = 0; },
         "xl/worksheets/sheet1.xml",
         {"<sheetProtection password=\"CF1A\" objects=\"1\" scenarios=\"1\" formatColumns=\"0\"/>"},
         {"sheet=\"1\""},
         {}},
        // Names go in after the sheets also when the old workbook has none; a sheet's own name
        // carries its localSheetId.
        {"no_defined_names.xlsx",
         [](Document* d) {
             SaveAddName(d, u"Total", u"Sheet1!$A$1", -1);
             SaveAddName(d, u"Local", u"Sheet2!$A$1:$B$2", 1);
         },
         "xl/workbook.xml",
         {"</sheets><definedNames>", "<definedName name=\"Total\">", "!$A$1</definedName>",
          "<definedName name=\"Local\" localSheetId=\"1\">",
          "!$A$1:$B$2</definedName></definedNames><calcPr"},
         {},
         {}},
        // Comments and declarations of a part rewritten token by token are written back.
        {"comment_in_sheet.xlsx",
         nullptr,
         "xl/worksheets/sheet1.xml",
         {"?>", "<!-- views --><dimension ref=\"A1\"/><sheetViews>", "<sheetData><row r=\"1\">"},
         {},
         {"Sheet1\tA1\tnumber\t7\t\tGeneral"}},
        // Sheet names are escaped once, by the shared escaper.
        {"escaped_name.xlsx",
         nullptr,
         "xl/workbook.xml",
         {"<sheet name=\"R&amp;D &lt;1&gt;\" sheetId=\"1\""},
         {"&amp;amp;"},
         {"R&D <1>\tA1\tnumber\t7\t\tGeneral"}},
        // The relationships prefix declared only on the old sheet entries (as openpyxl writes
        // them): the rewritten list declares it, or no other program can read the workbook.
        {"prefix_on_sheets.xlsx",
         nullptr,
         "xl/workbook.xml",
         {"<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">",
          "<sheets xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">",
          "name=\"First\" sheetId=\"1\" r:id=\"rId1\"",
          "name=\"Second\" sheetId=\"2\" state=\"hidden\" r:id=\"rId2\""},
         {},
         {"Second\tA1\tnumber\t7\t\tGeneral"}},
        // Rows keep their outline levels, collapsed marks and row styles (grouped rows stayed
        // grouped only until the first save), also when rows are inserted above them.
        {"row_outline.xlsx",
         nullptr,
         "xl/worksheets/sheet1.xml",
         {"outlineLevelRow=\"7\"", "<row r=\"2\" hidden=\"1\" outlineLevel=\"1\">",
          "<row r=\"3\" hidden=\"1\" outlineLevel=\"2\">", "<row r=\"4\" collapsed=\"1\">",
          "<row r=\"5\" s=\"1\" customFormat=\"1\"/>",
          "<row r=\"6\" s=\"1\" customFormat=\"1\" outlineLevel=\"7\">"},
         {},
         {"Sheet1\tA3\tnumber\t3\t\tGeneral"}},
        {"row_outline.xlsx",
         [](Document* d) {
             EngineLocale locale{};
             ASSERT_EQ(EngineLocaleInitEnglish(&locale), kQelOk);
             EXPECT_EQ(MemSheetInsertRows(WorkbookGetSheet(DocumentGetWorkbook(d), 0), 1, 2, &locale),
                       kQelOk);
             EngineLocaleFree(&locale);
         },
         "xl/worksheets/sheet1.xml",
         {"<row r=\"4\" hidden=\"1\" outlineLevel=\"1\">", "<row r=\"5\" hidden=\"1\" outlineLevel=\"2\">",
          "<row r=\"6\" collapsed=\"1\">", "<row r=\"7\" s=\"1\" customFormat=\"1\"/>",
          "<row r=\"8\" s=\"1\" customFormat=\"1\" outlineLevel=\"7\">"},
         {"<row r=\"2\" hidden"},
         {"Sheet1\tA5\tnumber\t3\t\tGeneral"}},
        // Grouped columns keep their outline levels and collapsed marks when the columns are
        // written anew: after columns are inserted before them, and after a width changes.
        {"column_outline.xlsx",
         nullptr,
         "xl/worksheets/sheet1.xml",
         {"outlineLevelCol=\"2\"",
          "<col min=\"2\" max=\"3\" width=\"9\" hidden=\"1\" customWidth=\"1\" outlineLevel=\"1\"/>",
          "<col min=\"5\" max=\"5\" width=\"9\" customWidth=\"1\" collapsed=\"true\"/>"},
         {},
         {"Sheet1\tE1\tnumber\t5\t\tGeneral"}},
        {"column_outline.xlsx",
         [](Document* d) {
             EngineLocale locale{};
             ASSERT_EQ(EngineLocaleInitEnglish(&locale), kQelOk);
             EXPECT_EQ(MemSheetInsertColumns(WorkbookGetSheet(DocumentGetWorkbook(d), 0), 1, 2, &locale),
                       kQelOk);
             EngineLocaleFree(&locale);
         },
         "xl/worksheets/sheet1.xml",
         {"<col min=\"1\" max=\"1\" width=\"12\" customWidth=\"1\"/>",
          "<col min=\"4\" max=\"5\" width=\"9\" hidden=\"1\" customWidth=\"1\" outlineLevel=\"1\"/>",
          "<col min=\"6\" max=\"6\" width=\"9\" hidden=\"1\" customWidth=\"1\" outlineLevel=\"2\"/>",
          "<col min=\"7\" max=\"7\" width=\"9\" customWidth=\"1\" collapsed=\"1\"/>"},
         {"<col min=\"4\" max=\"4\" width=\"9\" hidden=\"1\" customWidth=\"1\" outlineLevel=\"2\"/>"},
         {"Sheet1\tG1\tnumber\t5\t\tGeneral"}},
        {"column_outline.xlsx",
         [](Document* d) {
             MemSheet* sheet = WorkbookGetSheet(DocumentGetWorkbook(d), 0);
             EXPECT_EQ(MemSheetSetColumnWidth(sheet, 0, 20.0 * sheet->charWidthUnit), kQelOk);
         },
         "xl/worksheets/sheet1.xml",
         {"<cols><col min=\"1\" max=\"1\" width=\"20\" customWidth=\"1\"/>",
          "<col min=\"2\" max=\"3\" width=\"9\" hidden=\"1\" customWidth=\"1\" outlineLevel=\"1\"/>",
          "<col min=\"4\" max=\"4\" width=\"9\" hidden=\"1\" customWidth=\"1\" outlineLevel=\"2\"/>",
          "<col min=\"5\" max=\"5\" width=\"9\" customWidth=\"1\" collapsed=\"1\"/></cols>"},
         {},
         {"Sheet1\tE1\tnumber\t5\t\tGeneral"}},
    };
    for (const SaveFixtureCase& c : cases) {
        SCOPED_TRACE(c.file);
        SaveBook book(SaveFixture(c.file));
        ASSERT_EQ(book.result, kQelOk);
        if (c.edit) c.edit(book.document);
        MemoryFile saved;
        ASSERT_EQ(book.Save(&saved, 0), kQelOk);
        // Kept for the peer tools (tools/make_xlsx_save_peer_table.py).
        WriteHostFile(SaveKeptFolder() + "/fixture__" + (c.edit ? "edited_" : "") + c.file, SaveBytes(saved));
        const std::map<std::string, std::string> parts = SaveParts(SaveBytes(saved));
        ASSERT_EQ(parts.count(c.part), 1u);
        EXPECT_EQ(parts.count("xl/workbook.xml") + parts.count("xl/book.xml"), 1u) << "one workbook part";
        const std::string& text = parts.at(c.part);
        size_t at = 0;
        for (const char* piece : c.inOrder) {
            const size_t found = text.find(piece, at);
            EXPECT_NE(found, std::string::npos) << piece << "\n" << text;
            if (found != std::string::npos) at = found + std::strlen(piece);
        }
        for (const char* piece : c.absent) EXPECT_EQ(text.find(piece), std::string::npos) << piece << "\n" << text;
        SaveBook reopened(SaveBytes(saved));
        ASSERT_EQ(reopened.result, kQelOk);
        const std::string dump = reopened.Dump();
        for (const char* line : c.dumpLines) EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
        // What the program made, for the peer tools to read the edited package against.
        if (c.edit)
            WriteHostFile(SaveKeptFolder() + "/fixture__edited_" + c.file + ".dump.tsv", dump);
        // The same parts whatever the locale says about numbers.
        if (std::setlocale(LC_ALL, "de_DE.UTF-8")) {
            MemoryFile again;
            EXPECT_EQ(book.Save(&again, 0), kQelOk);
            std::setlocale(LC_ALL, "C");
            EXPECT_TRUE(SaveParts(SaveBytes(again)) == parts);
        }
    }
    MemSheet* secret = nullptr;
    {
        SaveBook book(SaveFixture("very_hidden.xlsx"));
        MemoryFile saved;
        ASSERT_EQ(book.Save(&saved, 0), kQelOk);
        SaveBook reopened(SaveBytes(saved));
        secret = WorkbookGetSheet(DocumentGetWorkbook(reopened.document), 1);
        ASSERT_NE(secret, nullptr);
        EXPECT_EQ(secret->visibility, 2u);
    }
}

namespace {

// Each cell's horizontal and vertical alignment as the dump shows them: "sheet\tcell" to
// "horizontal\tvertical".
std::map<std::string, std::string> SaveAlignments(Document* document) {
    std::map<std::string, std::string> out;
    std::string dump;
    if (SheetDumpFormats(document, &dump) != kQelOk)
        return out;
    for (size_t at = 0; at < dump.size();) {
        const size_t stop = dump.find('\n', at);
        const std::vector<std::string> f = SplitTabs(dump.substr(at, stop - at));
        at = stop == std::string::npos ? dump.size() : stop + 1;
        if (f.size() >= 13)
            out[f[0] + "\t" + f[1]] = f[11] + "\t" + f[12];
    }
    return out;
}

// openpyxl's reading of the fixture ("original") and of the package the test saved ("edited").
std::map<std::string, std::string> SaveOpenpyxlAlignments(const std::string& label) {
    std::map<std::string, std::string> out;
    std::string text;
    ReadHostFile(SourceDir() + "/workbook/fileio/tests/data/xlsx_save/vertical_alignment.openpyxl.tsv", text);
    for (size_t at = 0; at < text.size();) {
        const size_t stop = text.find('\n', at);
        const std::string line = text.substr(at, stop - at);
        at = stop == std::string::npos ? text.size() : stop + 1;
        std::vector<std::string> f = SplitTabs(line);
        f.resize(5);
        if (f[0] == label)
            out[f[1] + "\t" + f[2]] = f[3] + "\t" + f[4];
    }
    return out;
}

} // namespace

// A vertical alignment of top, center or bottom, or none at all, reads as openpyxl reads it, and
// the formats made from them in the program (the format dialog's horizontal alignment, the copies
// a sort makes through the shared format record) keep it: top stays top, a stated bottom stays
// stated, and an unstated one is left to the default instead of turning top.
TEST(XlsxSave, VerticalAlignmentIsKeptAsWritten) {
    SaveBook book(SaveFixture("vertical_alignment.xlsx"));
    ASSERT_EQ(book.result, kQelOk);
    const auto original = SaveOpenpyxlAlignments("original");
    ASSERT_EQ(original.size(), 12u);
    EXPECT_EQ(SaveAlignments(book.document), original);

    Sheet* sheet = DocumentGetSheet(book.document, 0);
    MemSheet* mem = WorkbookGetSheet(DocumentGetWorkbook(book.document), 0);
    for (uint16_t row = 0; row < 6; ++row) {
        // Column A: right-aligned through the format dialog's change.
        CellFormatChange change{};
        change.alignmentGiven = 1;
        change.horizontal = 3;
        const CellName a{0, row, 0};
        ASSERT_EQ(SheetSetCellFormat(book.document, &a, &change, &book.locale), kQelOk);
        // Column B: its format taken apart into the shared record and found or made again.
        XfRecord xf{};
        ASSERT_EQ(MemSheetGetCellXf(mem, 1, row, &xf), kQelOk);
        CellInfo info;
        CellInfoInit(&info);
        info.flags = kCellInfoXf;
        ASSERT_EQ(SheetLookupCell(sheet, 1, row, &info, &book.locale), kQelOk);
        XfInfo shared{};
        ASSERT_EQ(DocumentGetXfInfo(sheet, info.xf, 1, &shared), kQelOk);
        uint32_t index = 0;
        ASSERT_EQ(DocumentFindOrAddXf(book.document, &shared, &index), kQelOk);
        ASSERT_EQ(MemSheetSetCellXf(mem, 1, row, index), kQelOk);
    }
    const std::map<std::string, std::string> made = {
        {"Sheet1\tA1", "right\ttop"}, {"Sheet1\tA2", "right\tcenter"}, {"Sheet1\tA3", "right\tbottom"},
        {"Sheet1\tA4", "right\t"},    {"Sheet1\tA5", "right\ttop"},    {"Sheet1\tA6", "right\t"},
        {"Sheet1\tB1", "\ttop"},      {"Sheet1\tB2", "\tcenter"},      {"Sheet1\tB3", "\t"},
        {"Sheet1\tB4", "\t"},         {"Sheet1\tB5", "left\ttop"},     {"Sheet1\tB6", "center\t"},
    };
    EXPECT_EQ(SaveAlignments(book.document), made);

    MemoryFile saved;
    ASSERT_EQ(book.Save(&saved, 0), kQelOk);
    // Kept for tools/make_xlsx_vertical_fixture.py, which reads it with openpyxl.
    WriteHostFile(SaveKeptFolder() + "/fixture__edited_vertical_alignment.xlsx", SaveBytes(saved));
    const std::map<std::string, std::string> parts = SaveParts(SaveBytes(saved));
    ASSERT_EQ(parts.count("xl/styles.xml"), 1u);
    const std::string& styles = parts.at("xl/styles.xml");
    for (const char* written :
         {"<alignment horizontal=\"right\" vertical=\"top\"/>",
          "<alignment horizontal=\"right\" vertical=\"bottom\"/>", "<alignment horizontal=\"right\"/>"})
        EXPECT_NE(styles.find(written), std::string::npos) << written << "\n" << styles;
    SaveBook reopened(SaveBytes(saved));
    ASSERT_EQ(reopened.result, kQelOk);
    EXPECT_EQ(SaveAlignments(reopened.document), made);
    EXPECT_EQ(SaveOpenpyxlAlignments("edited"), made) << "openpyxl's reading of the saved package";
    // Saved again, the formats are written the same.
    MemoryFile again;
    ASSERT_EQ(reopened.Save(&again, 0), kQelOk);
    EXPECT_EQ(SaveAlignments(SaveBook(SaveBytes(again)).document), made);
}

// A write failure at any point of a save: the save answers an error, the document goes on reading
// its old package, and its next save equals one that never failed.
TEST(XlsxSave, AFailedWriteLeavesTheDocumentAsItWas) {
    SaveBook book(SaveFixture("very_hidden.xlsx"));
    ASSERT_EQ(book.result, kQelOk);
    const std::string dump = book.Dump();
    MemoryFile reference;
    ASSERT_EQ(book.Save(&reference, 0), kQelOk);
    const std::map<std::string, std::string> expected = SaveParts(SaveBytes(reference));
    const uint64_t size = reference.data.size();
    for (uint64_t budget = 0; budget < size; budget += size / 17 + 1) {
        SCOPED_TRACE(budget);
        MemoryFile failing;
        failing.writeBudget = budget;
        EXPECT_NE(book.Save(&failing, 1), kQelOk);
        EXPECT_EQ(book.Dump(), dump);
    }
    MemoryFile after;
    ASSERT_EQ(book.Save(&after, 1), kQelOk);
    EXPECT_TRUE(SaveParts(SaveBytes(after)) == expected);
}

// The edits of the failure test: a sheet added with a number and a text, the hidden sheet
// deleted, a value of the first sheet changed.
void SaveEditForFailures(SaveBook& book) {
    Sheet* added = nullptr;
    ASSERT_EQ(DocumentInsertSheet(book.document, nullptr, &added, &book.locale), kQelOk);
    Sheet* hidden = DocumentFindSheet(book.document, reinterpret_cast<const WCHAR*>(u"Hidden"), -1);
    ASSERT_NE(hidden, nullptr);
    ASSERT_EQ(DocumentDeleteSheet(book.document, hidden, &book.locale), kQelOk);
    CellValue number;
    CellValueSetNumber(&number, 2.5);
    ASSERT_EQ(MemSheetSetCellValue(SheetAsMemSheet(added), 0, 0, &number, nullptr, nullptr), kQelOk);
    CellValue text;
    CellValueSetString(&text, WStrDup(reinterpret_cast<const WCHAR*>(u"made here")));
    ASSERT_EQ(MemSheetSetCellValue(SheetAsMemSheet(added), 1, 1, &text, nullptr, nullptr), kQelOk);
    CellValue changed;
    CellValueSetString(&changed, WStrDup(reinterpret_cast<const WCHAR*>(u"changed")));
    ASSERT_EQ(MemSheetSetCellValue(WorkbookGetSheet(DocumentGetWorkbook(book.document), 0), 2, 1, &changed,
                                   nullptr, nullptr),
              kQelOk);
}

// An allocation failure at every host allocation of a save, once and for good: the save either
// gets over it (the pool frees what it can and asks again) and writes the whole package, or it
// answers the failure, the document reads as before, and its next save writes what a save that
// never failed writes (a sheet made in the program included).
TEST(XlsxSave, AFailedAllocationLeavesTheDocumentAsItWas) {
    std::map<std::string, std::string> expected;
    {
        SaveBook book(SaveFixture("very_hidden.xlsx"));
        ASSERT_EQ(book.result, kQelOk);
        SaveEditForFailures(book);
        MemoryFile reference;
        ASSERT_EQ(book.Save(&reference, 1), kQelOk);
        expected = SaveParts(SaveBytes(reference));
    }
    auto same = [&](const MemoryFile& file) {
        const std::map<std::string, std::string> parts = SaveParts(SaveBytes(file));
        for (const auto& [name, bytes] : expected)
            EXPECT_TRUE(parts.count(name) && parts.at(name) == bytes) << name;
        EXPECT_EQ(parts.size(), expected.size());
    };
    int64_t failed = 0;
    for (bool persistent : {false, true}) {
        bool clean = false;
        for (int64_t n = 1; n < 5000 && !clean; ++n) {
            SCOPED_TRACE(std::to_string(n) + (persistent ? " for good" : " once"));
            ScopedFailingPool fp;
            SaveBook book(SaveFixture("very_hidden.xlsx"));
            ASSERT_EQ(book.result, kQelOk);
            SaveEditForFailures(book);
            const std::string dump = book.Dump();
            MemoryFile out;
            fp.FailAt(n, persistent);
            const QelError e = book.Save(&out, 1);
            clean = fp.state.failures == 0;
            fp.Heal();
            if (e == kQelOk) {
                same(out);
            } else {
                ++failed;
                EXPECT_EQ(e, generalErrMemoryError);
                EXPECT_EQ(SaveDumpDifference(dump, book.Dump()), "");
                MemoryFile again;
                ASSERT_EQ(book.Save(&again, 1), kQelOk);
                same(again);
            }
            if (HasFailure())
                return;
        }
        EXPECT_TRUE(clean);
    }
    EXPECT_GT(failed, 5);
}

// Comments follow their cells when rows are inserted; a deleted comment goes with its note shape;
// the package written is the one the next save starts from.
TEST(XlsxSave, CommentsAndNoteShapesFollowTheirCells) {
    if (CorpusPath("ooxml/xlsx").empty()) GTEST_SKIP() << "no corpus";
    std::string original;
    ASSERT_TRUE(ReadHostFile(CorpusPath("ooxml/xlsx/SimpleWithComments.xlsx"), original));
    SaveBook book(original);
    ASSERT_EQ(book.result, kQelOk);
    MemSheet* sheet = WorkbookGetSheet(DocumentGetWorkbook(book.document), 0);
    ASSERT_EQ(MemSheetInsertRows(sheet, 0, 2, &book.locale), kQelOk);
    // The comment of B2, now in B4, is deleted.
    ChunkArray* comments = MemSheetGetCommentTable(sheet);
    for (uint32_t i = 0; i < comments->count; ++i) {
        auto* entry = static_cast<CommentEntry*>(ChunkArrayAt(comments, i));
        if (entry->column == 1 && entry->row == 3) {
            EngineFree(entry->text);
            ChunkArrayRemoveAt(comments, i);
            break;
        }
    }
    MemoryFile first;
    ASSERT_EQ(book.Save(&first, 1), kQelOk);
    const std::map<std::string, std::string> parts = SaveParts(SaveBytes(first));
    const std::string& list = parts.at("xl/comments1.xml");
    EXPECT_NE(list.find("<comment ref=\"B3\" authorId=\"0\">"), std::string::npos) << list;
    EXPECT_NE(list.find("<comment ref=\"B5\" authorId=\"0\">"), std::string::npos) << list;
    EXPECT_EQ(list.find("ref=\"B2\""), std::string::npos) << list;
    EXPECT_EQ(list.find("ref=\"B4\""), std::string::npos) << list;
    const std::string& vml = parts.at("xl/drawings/vmlDrawing1.vml");
    EXPECT_NE(vml.find("<x:Row>2</x:Row><x:Column>1</x:Column></x:ClientData>"), std::string::npos) << vml;
    EXPECT_NE(vml.find("<x:Row>4</x:Row><x:Column>1</x:Column></x:ClientData>"), std::string::npos) << vml;
    EXPECT_EQ(vml.find("<x:Row>0</x:Row>"), std::string::npos) << vml;
    EXPECT_EQ(vml.find("<x:Row>1</x:Row>"), std::string::npos) << vml;
    size_t shapes = 0;
    for (size_t at = vml.find("<v:shape "); at != std::string::npos; at = vml.find("<v:shape ", at + 1)) ++shapes;
    EXPECT_EQ(shapes, 2u);

    SaveBook reopened(SaveBytes(first));
    ASSERT_EQ(reopened.result, kQelOk);
    MemSheet* again = WorkbookGetSheet(DocumentGetWorkbook(reopened.document), 0);
    for (const auto& [column, row, has] : {std::tuple{1u, 2u, 1}, {1u, 4u, 1}, {1u, 3u, 0}, {1u, 0u, 0}}) {
        uint8_t flag = 0;
        MemSheetHasComment(again, column, row, &flag);
        EXPECT_EQ(flag, has) << column << "," << row;
    }
    // Kept for the peer tools with the program's cells and comments (sheet, cell, text).
    std::string noted, sheetName;
    for (const WCHAR* ch = SheetGetName(DocumentGetSheet(reopened.document, 0)); ch && *ch; ++ch)
        sheetName += char(*ch);
    ChunkArray* kept = MemSheetGetCommentTable(again);
    for (uint32_t i = 0; i < kept->count; ++i) {
        const auto* entry = static_cast<const CommentEntry*>(ChunkArrayAt(kept, i));
        std::string cell;
        for (uint32_t c = entry->column + 1; c; c = (c - 1) / 26)
            cell.insert(cell.begin(), char('A' + (c - 1) % 26));
        noted += sheetName + "\t" + cell + std::to_string(entry->row + 1) + "\t";
        for (const WCHAR* ch = entry->text; ch && *ch; ++ch) {
            if (*ch == '\n' || *ch == '\t' || *ch == '\\')
                noted += *ch == '\n' ? "\\n" : *ch == '\t' ? "\\t" : "\\\\";
            else if (*ch != '\r')
                noted += char(*ch < 0x80 ? *ch : '?');
        }
        noted += "\n";
    }
    EXPECT_EQ(kept->count, 2u);
    const std::string keptName =
        SaveKeptFolder() + "/fixture__edited_SimpleWithComments.xlsx_rows_inserted.xlsx";
    WriteHostFile(keptName, SaveBytes(first));
    WriteHostFile(keptName + ".dump.tsv", reopened.Dump());
    WriteHostFile(keptName + ".comments.tsv", noted);
    // The document now reads the new package, where nothing moved: the parts are copied.
    MemoryFile second;
    ASSERT_EQ(book.Save(&second, 1), kQelOk);
    const std::map<std::string, std::string> secondParts = SaveParts(SaveBytes(second));
    EXPECT_EQ(secondParts.at("xl/comments1.xml"), list);
    EXPECT_EQ(secondParts.at("xl/drawings/vmlDrawing1.vml"), vml);
}

// Edits through the document interface: a sheet deleted (its part and its relationship part
// gone), a sheet added with values and a formula, values changed.
TEST(XlsxSave, EditedWorkbooksSaveWhatWasMade) {
    SaveBook book(SaveFixture("very_hidden.xlsx"));
    ASSERT_EQ(book.result, kQelOk);
    Document* document = book.document;
    Sheet* added = nullptr;
    ASSERT_EQ(DocumentInsertSheet(document, nullptr, &added, &book.locale), kQelOk);
    Sheet* hidden = DocumentFindSheet(document, reinterpret_cast<const WCHAR*>(u"Hidden"), -1);
    ASSERT_NE(hidden, nullptr);
    ASSERT_EQ(DocumentDeleteSheet(document, hidden, &book.locale), kQelOk);
    MemSheet* fresh = SheetAsMemSheet(added);
    ASSERT_NE(fresh, nullptr);
    CellValue number;
    CellValueSetNumber(&number, 0.1 + 0.2);
    ASSERT_EQ(MemSheetSetCellValue(fresh, 0, 0, &number, nullptr, nullptr), kQelOk);
    CellValue text;
    CellValueSetString(&text, WStrDup(reinterpret_cast<const WCHAR*>(u"new & <text>")));
    ASSERT_EQ(MemSheetSetCellValue(fresh, 1, 4, &text, nullptr, nullptr), kQelOk);
    MemSheet* first = WorkbookGetSheet(DocumentGetWorkbook(document), 0);
    CellValue changed;
    CellValueSetString(&changed, WStrDup(reinterpret_cast<const WCHAR*>(u"aba")));
    ASSERT_EQ(MemSheetSetCellValue(first, 2, 1, &changed, nullptr, nullptr), kQelOk);
    const std::string expected = book.Dump();

    MemoryFile saved;
    ASSERT_EQ(book.Save(&saved, 1), kQelOk);
    const std::map<std::string, std::string> parts = SaveParts(SaveBytes(saved));
    EXPECT_EQ(parts.count("xl/worksheets/sheet3.xml"), 0u);
    std::string names;
    for (const auto& [name, bytes] : parts) names += name + " ";
    ASSERT_EQ(parts.count("xl/worksheets/sheet4.xml"), 1u) << names;
    const std::string& types = parts.at("[Content_Types].xml");
    EXPECT_EQ(types.find("/xl/worksheets/sheet3.xml"), std::string::npos);
    EXPECT_NE(types.find("<Override PartName=\"/xl/worksheets/sheet4.xml\""), std::string::npos);
    EXPECT_NE(parts.at("xl/_rels/workbook.xml.rels").find("Target=\"worksheets/sheet4.xml\""), std::string::npos);
    EXPECT_NE(parts.at("xl/worksheets/sheet4.xml").find("<c r=\"A1\"><v>0.30000000000000004</v></c>"),
              std::string::npos);
    SaveBook reopened(SaveBytes(saved));
    ASSERT_EQ(reopened.result, kQelOk);
    EXPECT_EQ(SaveDumpDifference(expected, reopened.Dump()), "");
    // Kept with what the program made, for the peer tools (tools/make_xlsx_save_peer_table.py).
    WriteHostFile(SaveKeptFolder() + "/fixture__edited_sheets_added_and_deleted.xlsx", SaveBytes(saved));
    WriteHostFile(SaveKeptFolder() + "/fixture__edited_sheets_added_and_deleted.xlsx.dump.tsv",
                  reopened.Dump());
    // The new sheet knows its part now: a second save rewrites it instead of adding another.
    MemoryFile second;
    ASSERT_EQ(book.Save(&second, 1), kQelOk);
    const std::map<std::string, std::string> secondParts = SaveParts(SaveBytes(second));
    for (const auto& [name, bytes] : parts)
        EXPECT_TRUE(secondParts.count(name) && secondParts.at(name) == bytes) << name << "\n" << bytes << "\n"
                                                                              << secondParts.at(name);
    EXPECT_EQ(secondParts.size(), parts.size());
}

// The part a relationship of the .rels part names, as a package path ("" for an external target).
std::string SaveRelationshipTarget(const std::string& relsName, const std::string& element) {
    if (SaveAttribute(element, "TargetMode") == "External")
        return std::string();
    std::string target = SaveAttribute(element, "Target");
    std::string base;
    if (!target.empty() && target[0] == '/') {
        target.erase(0, 1);
    } else {
        // "dir/_rels/part.rels" speaks for "dir/part": targets are relative to "dir/".
        const size_t rels = relsName.rfind("_rels/");
        base = rels == std::string::npos ? std::string() : relsName.substr(0, rels);
    }
    std::vector<std::string> path;
    for (const std::string& whole : {base, target}) {
        for (size_t at = 0; at <= whole.size();) {
            size_t slash = whole.find('/', at);
            if (slash == std::string::npos)
                slash = whole.size();
            const std::string piece = whole.substr(at, slash - at);
            if (piece == "..") {
                if (!path.empty())
                    path.pop_back();
            } else if (!piece.empty() && piece != ".") {
                path.push_back(piece);
            }
            at = slash + 1;
        }
    }
    std::string out;
    for (const std::string& piece : path)
        out += (out.empty() ? "" : "/") + piece;
    return out;
}

// What a sound package holds: every relationship names a part that is there, every part but the
// content types is named by a relationship reachable from the package's own, and the content types
// list an Override for parts that are there only.
std::string SavePackageFaults(const std::map<std::string, std::string>& parts) {
    std::string faults;
    std::set<std::string> reached, pending = {"_rels/.rels"};
    while (!pending.empty()) {
        const std::string rels = *pending.begin();
        pending.erase(pending.begin());
        if (!reached.insert(rels).second || !parts.count(rels))
            continue;
        const std::string& xml = parts.at(rels);
        for (size_t at = xml.find("<Relationship "); at != std::string::npos;
             at = xml.find("<Relationship ", at + 1)) {
            const std::string target = SaveRelationshipTarget(rels, xml.substr(at, xml.find('>', at) - at));
            if (target.empty())
                continue;
            if (!parts.count(target)) {
                faults += rels + " names " + target + ", which is not there; ";
                continue;
            }
            reached.insert(target);
            const size_t slash = target.rfind('/');
            pending.insert(slash == std::string::npos
                               ? "_rels/" + target + ".rels"
                               : target.substr(0, slash) + "/_rels/" + target.substr(slash + 1) + ".rels");
        }
    }
    for (const auto& [name, bytes] : parts)
        if (name != "[Content_Types].xml" && !reached.count(name))
            faults += name + " is named by nothing; ";
    const std::string& types = parts.at("[Content_Types].xml");
    for (size_t at = types.find("<Override"); at != std::string::npos; at = types.find("<Override", at + 1)) {
        std::string name = SaveAttribute(types.substr(at, types.find('>', at) - at), "PartName");
        if (!name.empty() && name[0] == '/')
            name.erase(0, 1);
        if (!parts.count(name))
            faults += "an Override for " + name + ", which is not there; ";
    }
    return faults;
}

// A deleted sheet takes its own parts (its worksheet, relationships, pivot table, drawing and charts)
// and leaves every part a kept part still names: the pivot cache the workbook lists stays with the
// sheet's pivot table gone, another sheet's chart stays. The package stays sound, reopens with the
// sheets that are left, and is kept for the peer tools.
TEST(XlsxSave, ADeletedSheetTakesOnlyThePartsNothingElseUses) {
    if (CorpusPath("ooxml/xlsx").empty())
        GTEST_SKIP() << "no corpus";
    struct Case {
        const char* file;
        const char16_t* sheet;
        std::vector<std::string> gone, kept;
        // Left for the peer tools (not when a pivot table's source goes: the peers rebuild its output).
        bool forPeers;
    };
    const Case cases[] = {
        {"ExcelPivotTableSample.xlsx",
         u"Tabelle2",
         {"xl/worksheets/sheet2.xml", "xl/worksheets/_rels/sheet2.xml.rels", "xl/pivotTables/pivotTable1.xml",
          "xl/pivotTables/_rels/pivotTable1.xml.rels"},
         {"xl/pivotCache/pivotCacheDefinition1.xml", "xl/pivotCache/pivotCacheRecords1.xml",
          "xl/pivotTables/pivotTable2.xml", "xl/pivotCache/pivotCacheDefinition2.xml",
          "xl/tables/table1.xml"},
         true},
        {"ExcelPivotTableSample.xlsx",
         u"Tabelle1",
         {"xl/worksheets/sheet1.xml", "xl/tables/table1.xml"},
         {"xl/pivotTables/pivotTable1.xml", "xl/pivotTables/pivotTable2.xml",
          "xl/pivotCache/pivotCacheDefinition1.xml", "xl/pivotCache/pivotCacheRecords2.xml"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file));
        std::string original;
        ASSERT_TRUE(ReadHostFile(CorpusPath(std::string("ooxml/xlsx/") + c.file), original));
        const std::map<std::string, std::string> before = SaveParts(original);
        ASSERT_EQ(SavePackageFaults(before), "");
        for (const std::string& name : c.gone)
            ASSERT_TRUE(before.count(name)) << name;
        SaveBook book(original);
        ASSERT_EQ(book.result, kQelOk);
        const uint32_t sheets = DocumentGetSheetCount(book.document);
        Sheet* sheet = DocumentFindSheet(book.document, reinterpret_cast<const WCHAR*>(c.sheet), -1);
        ASSERT_NE(sheet, nullptr);
        ASSERT_EQ(DocumentDeleteSheet(book.document, sheet, &book.locale), kQelOk);
        const std::string expected = book.Dump();
        MemoryFile saved;
        ASSERT_EQ(book.Save(&saved, 1), kQelOk);
        std::string error;
        const std::map<std::string, std::string> parts = SaveParts(SaveBytes(saved), &error);
        ASSERT_EQ(error, "");
        EXPECT_EQ(SavePackageFaults(parts), "");
        for (const std::string& name : c.gone)
            EXPECT_EQ(parts.count(name), 0u) << name << " stayed";
        for (const std::string& name : c.kept) {
            ASSERT_EQ(parts.count(name), 1u) << name << " went";
            EXPECT_EQ(parts.at(name), before.at(name)) << name;
        }
        SaveBook reopened(SaveBytes(saved));
        ASSERT_EQ(reopened.result, kQelOk);
        EXPECT_EQ(DocumentGetSheetCount(reopened.document), sheets - 1);
        EXPECT_EQ(SaveDumpDifference(expected, reopened.Dump()), "");
        if (!c.forPeers)
            continue;
        std::string kept = "fixture__edited_" + std::string(c.file) + "_without_";
        for (const char16_t* ch = c.sheet; *ch; ++ch)
            kept += char(*ch);
        kept += ".xlsx";
        WriteHostFile(SaveKeptFolder() + "/" + kept, SaveBytes(saved));
        WriteHostFile(SaveKeptFolder() + "/" + kept + ".dump.tsv", reopened.Dump());
    }
}

// A workbook that was never saved gives a minimal package: content types, relationships, the
// workbook, styles, shared strings (only with string cells) and one part per sheet; saved again
// from the package it now reads, it writes the same parts.
TEST(XlsxSave, ANewWorkbookGivesAMinimalPackage) {
    MemoryFile swap;
    EngineHost host{};
    host.swapFile = MemoryFileIo(&swap);
    host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(256) << 20; });
    EngineLocale locale{};
    ASSERT_EQ(EngineLocaleInitEnglish(&locale), kQelOk);
    Document* document = nullptr;
    ASSERT_EQ(DocumentCreateInMemory(&host, &locale, &document), kQelOk);
    MemSheet* first = WorkbookGetSheet(DocumentGetWorkbook(document), 0);
    CellValue number;
    CellValueSetNumber(&number, 1234567.125);
    ASSERT_EQ(MemSheetSetCellValue(first, 1, 1, &number, nullptr, nullptr), kQelOk);
    CellValue text;
    CellValueSetString(&text, WStrDup(reinterpret_cast<const WCHAR*>(u" padded ")));
    ASSERT_EQ(MemSheetSetCellValue(first, 0, 0, &text, nullptr, nullptr), kQelOk);
    std::string dump;
    ASSERT_EQ(SheetDumpDocument(document, &locale, &dump), kQelOk);

    MemoryFile saved;
    BiffStream stream = BiffStreamFromFileIo(MemoryFileIo(&saved));
    ASSERT_EQ(DocumentSave(document, &stream, 1), kQelOk);
    const std::map<std::string, std::string> parts = SaveParts(SaveBytes(saved));
    std::string names;
    for (const auto& [name, bytes] : parts) names += name + " ";
    EXPECT_EQ(names, "[Content_Types].xml _rels/.rels xl/_rels/workbook.xml.rels xl/sharedStrings.xml xl/styles.xml "
                     "xl/workbook.xml xl/worksheets/sheet1.xml xl/worksheets/sheet2.xml xl/worksheets/sheet3.xml ");
    EXPECT_NE(parts.at("xl/sharedStrings.xml").find("<si><t xml:space=\"preserve\"> padded </t></si>"), std::string::npos);
    EXPECT_NE(parts.at("xl/worksheets/sheet1.xml").find("<c r=\"B2\"><v>1234567.125</v></c>"), std::string::npos);
    WriteHostFile(SaveKeptFolder() + "/new__new_workbook.xlsx", SaveBytes(saved));
    SaveBook reopened(SaveBytes(saved));
    ASSERT_EQ(reopened.result, kQelOk);
    EXPECT_EQ(SaveDumpDifference(dump, reopened.Dump()), "");
    WriteHostFile(SaveKeptFolder() + "/new__new_workbook.xlsx.dump.tsv", reopened.Dump());

    MemoryFile second;
    stream = BiffStreamFromFileIo(MemoryFileIo(&second));
    ASSERT_EQ(DocumentSave(document, &stream, 1), kQelOk);
    EXPECT_TRUE(SaveParts(SaveBytes(second)) == parts);
    DocumentClose(document);
    EngineLocaleFree(&locale);
}

} // namespace

namespace {

// "package<TAB>peer" to the rest of the line's fields, from a committed table.
std::map<std::string, std::vector<std::string>> SavePeerTable(const std::string& file) {
    std::map<std::string, std::vector<std::string>> out;
    std::string text;
    if (!ReadHostFile(SourceDir() + "/workbook/fileio/tests/data/" + file, text))
        return out;
    for (const std::vector<std::string>& f : TableRows(text)) {
        if (f.size() < 3)
            continue;
        out[f[0] + "\t" + f[1]] = std::vector<std::string>(f.begin() + 2, f.end());
    }
    return out;
}

} // namespace

// What python3-openpyxl, Gnumeric and LibreOffice make of the packages the save tests above write
// (tests/data/xlsx_save_peers.tsv, made by tools/make_xlsx_save_peer_table.py over the packages
// they leave in the build folder): every corpus package that opens, saved unchanged, reads in each
// peer as the original does; so does every mend's fixture; the edited fixtures and the new
// workbook's minimal package open in all three; unzip -t passes on every package. The differences kept are
// listed with their reason (tests/data/xlsx_save_peer_differences.tsv), and every one listed is still seen.
TEST(XlsxSave, ThePeersReadTheSavedPackagesAsTheOriginals) {
    const auto table = SavePeerTable("xlsx_save_peers.tsv");
    TestAllowList listed(SourceDir() + "/workbook/fileio/tests/data/xlsx_save_peer_differences.tsv", 2);
    ASSERT_FALSE(table.empty());
    std::vector<std::pair<std::string, const char*>> expected; // package, verdict wanted
    for (const std::string& relative : SaveCorpusFiles()) {
        std::string name = relative;
        for (size_t at; (at = name.find('/')) != std::string::npos;)
            name.replace(at, 1, "__");
        expected.emplace_back(name, "same");
    }
    // The fixtures as the table has them: saved unchanged they read as they were; edited or made
    // in the program, they read as the program made them.
    std::set<std::string> packages;
    for (const auto& [key, _] : table)
        packages.insert(key.substr(0, key.find('\t')));
    size_t fixtures = 0;
    for (const std::string& package : packages) {
        if (package.rfind("fixture__edited_", 0) == 0 || package.rfind("new__", 0) == 0)
            expected.emplace_back(package, "as made");
        else if (package.rfind("fixture__", 0) == 0)
            expected.emplace_back(package, "same");
        else
            continue;
        ++fixtures;
    }
    EXPECT_GT(fixtures, 12u);
    size_t checked = 0;
    for (const auto& [package, wanted] : expected) {
        for (const char* peer : {"openpyxl", "gnumeric", "libreoffice"}) {
            const std::string key = package + "\t" + peer;
            const auto found = table.find(key);
            ASSERT_NE(found, table.end()) << key;
            const std::string& verdict = found->second[0];
            // A peer that cannot read the original has nothing to compare.
            if (verdict != wanted && verdict != "original unreadable") {
                EXPECT_TRUE(listed.Seen(key))
                    << key << ": " << verdict << " " << (found->second.size() > 1 ? found->second[1] : "");
            }
            ++checked;
        }
        const auto unzip = table.find(package + "\tunzip");
        ASSERT_NE(unzip, table.end()) << package;
        EXPECT_EQ(unzip->second[0], "passes") << package;
    }
    EXPECT_GT(checked, 270u);
    listed.Check();
}
