// New chart sheets of .xls workbooks: every gallery entry inserted into a corpus workbook and into
// a new one reads back (before and after a save) as the description that made it; the records of the
// writer's special cases; and a failure at any allocation leaves the workbook stream as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/base/ByteOrder.h"
#include "workbook/engine/charts/ChartBuild.h"
#include "workbook/engine/charts/ChartData.h"
#include "workbook/chart/ChartGallery.h"
#include "workbook/engine/charts/ChartModel.h"
#include "workbook/chart/tests/ChartPartTestSupport.h"
#include "workbook/engine/CellValue.h"
#include "workbook/document/Document.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheetCell.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/fileio/testing/XlsStreamWalker.h"
#include "workbook/document/DocumentCharts.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/fileio/XlsChart.h"
#include "workbook/fileio/XlsDocument.h"
#include "workbook/fileio/tests/XlsChartTestBook.h"
#include "workbook/engine/formula/FormulaText.h"
#include "wince/testing/TestSupport.h"

namespace {

using CwBytes = XlsChartTestBytes;
using CwBook = XlsChartTestBook;

WCHAR* CwWide(const char* text) {
    std::u16string w(text, text + strlen(text));
    return WStrDup(reinterpret_cast<const WCHAR*>(w.c_str()));
}

// A description over the sheet's block of columns x rows from (column, row): gallery entry, titles.
ChartSpec CwSpec(Sheet* sheet, int32_t gallery, uint32_t column, uint32_t row, uint32_t columns,
                 uint32_t rows, bool inColumns, const char* title, const char* xTitle, const char* yTitle) {
    ChartSpec spec{};
    ChartGalleryFillSpec(gallery, &spec);
    spec.first = CellRef{};
    spec.first.sheet = spec.last.sheet = sheet;
    spec.first.row = int32_t(row);
    spec.first.column = int32_t(column);
    spec.last.row = int32_t(row + rows - 1);
    spec.last.column = int32_t(column + columns - 1);
    spec.seriesInColumns = inColumns ? 1 : 0;
    spec.title = title ? CwWide(title) : nullptr;
    spec.xTitle = xTitle ? CwWide(xTitle) : nullptr;
    spec.yTitle = yTitle ? CwWide(yTitle) : nullptr;
    const uint32_t count = ChartSpecSeriesCapacity(&spec);
    spec.seriesCount = uint16_t(count);
    spec.seriesTitles = static_cast<WCHAR**>(EngineAlloc(sizeof(WCHAR*) * (count ? count : 1)));
    for (uint32_t i = 0; i < count; ++i)
        spec.seriesTitles[i] = CwWide(("Line " + std::to_string(i + 1)).c_str());
    return spec;
}

// The chart of the active sheet (a chart sheet) as a description.
ChartSpec CwActiveSpec(Document* document, std::string* sheetName) {
    Sheet* sheet = DocumentGetActiveSheet(document);
    *sheetName = XlsChartTestNarrow(SheetGetName(sheet));
    ChartModel* model = nullptr;
    uint32_t fromFile = 0;
    ChartSpec spec{};
    EXPECT_EQ(SheetLoadChart(sheet, &model, &fromFile, -1), kQelOk);
    if (!model)
        return spec;
    EXPECT_EQ(ChartToSpec(model, &spec), kQelOk);
    ChartFree(model);
    EngineFree(model);
    return spec;
}

void CwExpectSameSpec(const ChartSpec& want, const ChartSpec& got, Document* document) {
    EXPECT_EQ(got.type, want.type);
    EXPECT_EQ(got.flags, want.flags);
    EXPECT_EQ(got.extraLines, want.extraLines);
    EXPECT_EQ(got.seriesInColumns, want.seriesInColumns);
    EXPECT_EQ(got.first.row, want.first.row);
    EXPECT_EQ(got.first.column, want.first.column);
    EXPECT_EQ(got.last.row, want.last.row);
    EXPECT_EQ(got.last.column, want.last.column);
    // The sheets by name: a reopened workbook has sheets of its own.
    EXPECT_EQ(XlsChartTestNarrow(SheetGetName(static_cast<Sheet*>(got.first.sheet))),
              XlsChartTestNarrow(SheetGetName(static_cast<Sheet*>(want.first.sheet))));
    (void)document;
    EXPECT_EQ(XlsChartTestNarrow(got.title), XlsChartTestNarrow(want.title));
    if (want.type != kChartPie) {
        EXPECT_EQ(XlsChartTestNarrow(got.xTitle), XlsChartTestNarrow(want.xTitle));
        EXPECT_EQ(XlsChartTestNarrow(got.yTitle), XlsChartTestNarrow(want.yTitle));
    }
    ASSERT_EQ(got.seriesCount, want.seriesCount);
    for (uint32_t i = 0; i < want.seriesCount; ++i)
        EXPECT_EQ(XlsChartTestNarrow(got.seriesTitles[i]), XlsChartTestNarrow(want.seriesTitles[i]))
            << "series " << i;
}

} // namespace

// Every gallery entry as a new chart sheet of a corpus workbook and of a new workbook: the chart
// read back gives the description written, and again after a save and a reopen; the sheet takes the
// title as its name.
TEST(XlsChartWrite, EveryGalleryEntryReadsBackAsItsSpec) {
    if (CorpusPath("ole2/xls").empty())
        GTEST_SKIP() << "no corpus";
    for (int source = 0; source < 2; ++source) {
        for (int32_t gallery = 0; gallery < kChartGalleryCount; ++gallery) {
            SCOPED_TRACE((source ? "new workbook, entry " : "corpus workbook, entry ") +
                         std::to_string(gallery));
            CwBook book(source ? CwBytes{} : XlsChartTestReadFile(CorpusPath("ole2/xls/SimpleChart.xls")));
            ASSERT_EQ(book.result, kQelOk);
            Sheet* data = DocumentGetSheet(book.document, 0);
            if (source) {
                // Three columns of four numbers from B2.
                for (uint32_t c = 0; c < 3; ++c)
                    for (uint32_t r = 0; r < 4; ++r)
                        book.SetNumber(data, 1 + c, 1 + r, double(c * 10 + r + 1));
            }
            const bool inColumns = gallery % 2 == 0;
            ChartSpec spec =
                source ? CwSpec(data, gallery, 1, 1, 3, 4, inColumns, "Made here", "Across", "Up")
                       : CwSpec(data, gallery, 1, 0, 1, 12, true, "Sales: 2024/25", nullptr, "Value");
            const uint32_t sheets = DocumentGetSheetCount(book.document);
            ASSERT_EQ(DocumentInsertChartSheet(book.document, &spec, &book.locale), kQelOk);
            EXPECT_EQ(DocumentGetSheetCount(book.document), sheets + 1);
            EXPECT_EQ(XlsWalkWorkbookStream(book.Stream()), "");
            // Other readers take the chart sheet as a sheet.
            EXPECT_EQ(XlsWalkPeerRules(book.Stream()), "");
            std::string name;
            ChartSpec got = CwActiveSpec(book.document, &name);
            EXPECT_EQ(name, source ? "Made here" : "Sales 202425");
            CwExpectSameSpec(spec, got, book.document);
            ChartSpecFree(&got);
            const CwBytes saved = book.Save();
            CwBook reopened(saved);
            ASSERT_EQ(reopened.result, kQelOk);
            Sheet* chartSheet = DocumentGetSheet(reopened.document, sheets);
            ASSERT_NE(chartSheet, nullptr);
            DocumentSetActiveSheet(reopened.document, chartSheet);
            got = CwActiveSpec(reopened.document, &name);
            EXPECT_EQ(name, source ? "Made here" : "Sales 202425");
            CwExpectSameSpec(spec, got, reopened.document);
            ChartSpecFree(&got);
            ChartSpecFree(&spec);
        }
    }
}

// Names from titles: a title that is another sheet's name is numbered; one with nothing a sheet
// name can hold keeps the default name and the chart is still made.
TEST(XlsChartWrite, ChartSheetsAreNamedFromUsableTitles) {
    struct Case {
        const char* title;
        const char* name;
    };
    const Case cases[] = {
        {"Sheet1", "Sheet11"},
        {"[]:*?/\\", "Chart1"},
        {"A title longer than thirty-one characters", "A title longer than thirty-one"},
        {nullptr, "Chart1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title ? c.title : "(none)");
        CwBook book(CwBytes{});
        ASSERT_EQ(book.result, kQelOk);
        Sheet* data = DocumentGetSheet(book.document, 0);
        book.SetNumber(data, 0, 0, 1);
        book.SetNumber(data, 0, 1, 2);
        ChartSpec spec = CwSpec(data, 0, 0, 0, 1, 2, true, c.title, nullptr, nullptr);
        ASSERT_EQ(DocumentInsertChartSheet(book.document, &spec, &book.locale), kQelOk);
        EXPECT_EQ(XlsChartTestNarrow(SheetGetName(DocumentGetActiveSheet(book.document))), c.name);
        ChartSpecFree(&spec);
    }
}

// Records of the writer's special cases, found in the bytes it builds.
TEST(XlsChartWrite, SpecialCasesWriteTheirRecords) {
    CwBook book(CwBytes{});
    ASSERT_EQ(book.result, kQelOk);
    Sheet* data = DocumentGetSheet(book.document, 0);
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t r = 0; r < 2; ++r)
            book.SetNumber(data, c, r, double(c * 10 + r));
    // Records of a built chart: type -> bodies.
    auto records = [&](const ChartSpec& spec) {
        XlsChartBytes bytes{};
        EXPECT_EQ(XlsChartBuild(book.xls(), &spec, true, &bytes), kQelOk);
        std::vector<std::pair<uint16_t, CwBytes>> out;
        for (uint32_t at = 0; at + 4 <= bytes.size;) {
            const uint16_t type = uint16_t(ReadU16LE(bytes.data + at));
            const uint16_t length = uint16_t(ReadU16LE(bytes.data + at + 2));
            out.push_back({type, CwBytes(bytes.data + at + 4, bytes.data + at + 4 + length)});
            at += 4 + length;
        }
        XlsChartBytesFree(&bytes);
        return out;
    };
    auto find = [](const std::vector<std::pair<uint16_t, CwBytes>>& r, uint16_t type) {
        std::vector<CwBytes> out;
        for (const auto& [t, body] : r)
            if (t == type)
                out.push_back(body);
        return out;
    };
    {
        // A stacked column chart: BAR with overlap -100 and option bits 0x0002.
        ChartSpec spec = CwSpec(data, 0, 0, 0, 3, 2, true, "", nullptr, nullptr);
        spec.type = kChartBar;
        spec.flags = kChartSpecStacked;
        const auto r = records(spec);
        const auto bars = find(r, 0x1017);
        ASSERT_EQ(bars.size(), 1u);
        EXPECT_EQ(ReadU16LE(bars[0].data()), 0xFF9C);
        EXPECT_EQ(ReadU16LE(bars[0].data() + 4), 0x0002);
        // No title: no OBJECTLINK of the chart title.
        for (const CwBytes& link : find(r, 0x1027))
            EXPECT_NE(ReadU16LE(link.data()), 1);
        EXPECT_EQ(r.back().first, kBiffRecEof);
        ChartSpecFree(&spec);
    }
    {
        // A 3-D horizontal bar chart: BAR option bit 0 and CHART3D with option bits 0x0006.
        ChartSpec spec = CwSpec(data, 0, 0, 0, 3, 2, true, nullptr, nullptr, nullptr);
        spec.type = kChartBar;
        spec.flags = kChartSpecHorizontal | kChartSpec3D;
        const auto r = records(spec);
        EXPECT_EQ(ReadU16LE(find(r, 0x1017)[0].data() + 4), 0x0001);
        ASSERT_EQ(find(r, 0x103A).size(), 1u);
        EXPECT_EQ(ReadU16LE(find(r, 0x103A)[0].data() + 12), 0x0006);
        ChartSpecFree(&spec);
    }
    {
        // A pie chart: vary colours, PIE, two AXIS blocks without value ranges.
        ChartSpec spec = CwSpec(data, 0, 0, 0, 1, 2, true, nullptr, nullptr, nullptr);
        spec.type = kChartPie;
        spec.flags = 0;
        const auto r = records(spec);
        EXPECT_EQ(ReadU16LE(find(r, 0x1014)[0].data() + 16), 1);
        EXPECT_EQ(find(r, 0x1019).size(), 1u);
        EXPECT_EQ(find(r, 0x101D).size(), 2u);
        EXPECT_EQ(find(r, 0x101F).size(), 0u);
        ChartSpecFree(&spec);
    }
    {
        // A scatter chart over three columns: per point two category NUMBERs with the first
        // column's value, then the values of columns two and three as series 0 and 1.
        ChartSpec spec = CwSpec(data, 0, 0, 0, 3, 2, true, nullptr, nullptr, nullptr);
        spec.type = kChartScatter;
        spec.flags = 0;
        const auto r = records(spec);
        std::vector<std::string> numbers;
        for (const auto& [t, body] : r) {
            if (t == 0x1065)
                numbers.push_back("index " + std::to_string(ReadU16LE(body.data())));
            if (t != kBiffRecNumber)
                continue;
            double v = 0;
            memcpy(&v, body.data() + 6, 8);
            numbers.push_back(std::to_string(ReadU16LE(body.data())) + "," +
                              std::to_string(ReadU16LE(body.data() + 2)) + "=" + std::to_string(int(v)));
        }
        const std::vector<std::string> want = {"index 2", "0,0=0",  "0,1=0",  "1,0=1",  "1,1=1",  "index 1",
                                               "0,0=10",  "0,1=20", "1,0=11", "1,1=21", "index 3"};
        EXPECT_EQ(numbers, want);
        ChartSpecFree(&spec);
    }
    {
        // A line chart with up/down bars: two DROPBAR blocks, a CHARTLINE 1, and no formats in the
        // series blocks.
        ChartSpec spec = CwSpec(data, 0, 0, 0, 3, 2, true, nullptr, nullptr, nullptr);
        spec.type = kChartLine;
        spec.flags = 0;
        spec.extraLines = 2;
        const auto r = records(spec);
        EXPECT_EQ(find(r, 0x103D).size(), 2u);
        ASSERT_EQ(find(r, 0x101C).size(), 1u);
        EXPECT_EQ(ReadU16LE(find(r, 0x101C)[0].data()), 1);
        EXPECT_EQ(find(r, 0x1009).size(), 1u); // the chart group's only
        ChartSpecFree(&spec);
    }
    {
        // Empty series titles write no SERIESTEXT; one of 300 characters is written with 255.
        ChartSpec spec = CwSpec(data, 0, 0, 0, 3, 2, true, nullptr, nullptr, nullptr);
        spec.type = kChartBar;
        EngineFree(spec.seriesTitles[0]);
        spec.seriesTitles[0] = CwWide("");
        EngineFree(spec.seriesTitles[1]);
        spec.seriesTitles[1] = CwWide(std::string(300, 'x').c_str());
        const auto r = records(spec);
        const auto texts = find(r, 0x100D);
        ASSERT_EQ(texts.size(), 2u); // series 2 and 3; the default texts have none
        EXPECT_EQ(texts[0][2], 255);
        EXPECT_EQ(texts[0].size(), 4u + 510u);
        ChartSpecFree(&spec);
    }
}

// A failure at any allocation of the insertion leaves the workbook stream byte for byte and the
// sheet list as they were; the document still saves and opens.
namespace {

// A workbook saved after failed attempts, left in the build folder's xls-chart-failure-saves for
// tools/make_xls_chart_failure_table.py, and its chart as LibreOffice read it from the same file
// (xls_chart_failure_saves.libreoffice.tsv): the type, the title and the series' value ranges of
// the chart our reader finds there.
void CwCompareWithLibreOffice(const XlsChartTestBytes& saved, const std::string& name, uint32_t sheetIndex,
                              int32_t chart) {
    std::error_code made;
    std::filesystem::create_directories(BinaryDir() + "/xls-chart-failure-saves", made);
    (void)WriteHostFile(BinaryDir() + "/xls-chart-failure-saves/" + name + ".xls",
                        std::string(saved.begin(), saved.end()));
    std::map<std::string, std::string> want;
    std::string text;
    ASSERT_TRUE(
        ReadHostFile(SourceDir() + "/workbook/fileio/tests/data/xls_chart_failure_saves.libreoffice.tsv", text));
    std::istringstream in(text);
    const std::string key =
        name + "\t" + std::to_string(sheetIndex) + "\t" + std::to_string(chart < 0 ? 0 : chart) + "\t";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) {
            const size_t tab = line.find('\t', key.size());
            if (tab != std::string::npos)
                want[line.substr(key.size(), tab - key.size())] = line.substr(tab + 1);
        }
    ASSERT_FALSE(want.empty()) << name << " is not in the table";
    CwBook reopened(saved);
    ASSERT_EQ(reopened.result, kQelOk);
    Sheet* sheet = DocumentGetSheet(reopened.document, sheetIndex);
    ChartModel* model = nullptr;
    ASSERT_EQ(SheetLoadChart(sheet, &model, nullptr, chart), kQelOk);
    EXPECT_EQ(want["type"], ChartReadLibreOfficeType(model->type));
    EXPECT_EQ(want["title"], XlsChartTestNarrow(model->title.text));
    EXPECT_EQ(want["series"], std::to_string(model->series.count));
    std::vector<std::string> ours, theirs;
    for (uint32_t i = 0; i < model->series.count; ++i) {
        ChartSeries* series = ChartGetSeries(model, i);
        std::string range;
        if (series->formulaPresent[kChartValues]) {
            WCHAR* f = nullptr;
            if (FormulaToText(sheet, 0, 0, &series->formulas[kChartValues], &f, nullptr) == kQelOk && f)
                range = XlsChartTestNarrow(f[0] == u'=' ? f + 1 : f);
            EngineFree(f);
        }
        ours.push_back(ChartReadPlainRange(range));
        theirs.push_back(ChartReadPlainRange(want["s" + std::to_string(i) + ".values"]));
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    EXPECT_EQ(ours, theirs);
    ChartFree(model);
    EngineFree(model);
}

} // namespace

TEST(XlsChartWrite, FailedInsertionsLeaveTheStreamAsItWas) {
    if (CorpusPath("ole2/xls").empty())
        GTEST_SKIP() << "no corpus";
    ScopedFailingPool failing;
    CwBook book(XlsChartTestReadFile(CorpusPath("ole2/xls/SimpleChart.xls")));
    ASSERT_EQ(book.result, kQelOk);
    Sheet* data = DocumentGetSheet(book.document, 0);
    ChartSpec spec = CwSpec(data, 5, 1, 0, 1, 12, true, "Failing", "x", "y");
    const CwBytes before = book.Stream();
    const uint32_t sheets = DocumentGetSheetCount(book.document);
    bool done = false;
    int64_t failures = 0;
    for (int64_t n = 1; n < 5000 && !done; ++n) {
        failing.FailAt(n, true);
        const QelError e = DocumentInsertChartSheet(book.document, &spec, &book.locale);
        failing.Heal();
        // A failure of the recalculation at the very end comes after the sheet is whole.
        if (e != generalErrMemoryError || DocumentGetSheetCount(book.document) != sheets) {
            done = true;
            break;
        }
        SCOPED_TRACE("allocation " + std::to_string(n));
        ++failures;
        ASSERT_EQ(DocumentGetSheetCount(book.document), sheets);
        ASSERT_EQ(book.Stream(), before);
    }
    EXPECT_TRUE(done);
    EXPECT_GT(failures, 3); // the records, the sheet and the insertion each allocate
    EXPECT_EQ(DocumentGetSheetCount(book.document), sheets + 1);
    const XlsChartTestBytes saved = book.Save();
    CwBook reopened(saved);
    ASSERT_EQ(reopened.result, kQelOk);
    EXPECT_EQ(DocumentGetSheetCount(reopened.document), sheets + 1);
    CwCompareWithLibreOffice(saved, "insert", sheets, -1);
    ChartSpecFree(&spec);
}

namespace {

// The records of the chart at the sheet's index, as (type, body) in order.
std::vector<std::pair<uint16_t, CwBytes>> CwChartRecords(CwBook& book, Sheet* sheet, int32_t index) {
    uint32_t position = 0;
    EXPECT_EQ(XlsSheetChartPosition(SheetAsXls(sheet), index, &position), kQelOk);
    const CwBytes s = book.Stream();
    std::vector<std::pair<uint16_t, CwBytes>> out;
    for (uint32_t at = position; at + 4 <= s.size();) {
        const uint16_t type = uint16_t(ReadU16LE(s.data() + at)),
                       length = uint16_t(ReadU16LE(s.data() + at + 2));
        out.push_back({type, CwBytes(s.begin() + at + 4, s.begin() + at + 4 + length)});
        at += 4 + length;
        if (type == kBiffRecEof)
            break;
    }
    return out;
}

// The records whose type is not in the set, in order.
std::vector<std::pair<uint16_t, CwBytes>> CwWithout(const std::vector<std::pair<uint16_t, CwBytes>>& records,
                                                    const std::vector<uint16_t>& types) {
    std::vector<std::pair<uint16_t, CwBytes>> out;
    for (const auto& r : records)
        if (std::find(types.begin(), types.end(), r.first) == types.end())
            out.push_back(r);
    return out;
}

ChartSpec CwChartSpec(Sheet* sheet, int32_t index) {
    ChartModel* model = nullptr;
    ChartSpec spec{};
    EXPECT_EQ(SheetLoadChart(sheet, &model, nullptr, index), kQelOk);
    if (!model)
        return spec;
    EXPECT_EQ(ChartRefreshFromCells(DocumentFromXls(SheetAsXls(sheet)->document), model), kQelOk);
    EXPECT_EQ(ChartToSpec(model, &spec), kQelOk);
    ChartFree(model);
    EngineFree(model);
    return spec;
}

void CwSetText(WCHAR** slot, const char* text) {
    EngineFree(*slot);
    *slot = text ? CwWide(text) : nullptr;
}

} // namespace

// Corpus charts edited in place, by kind of edit: the chart read back gives the description applied, and
// every record of a type the edit does not concern keeps its bytes and its order; the workbook
// still saves, and the saved chart reads back the same.
TEST(XlsChartEdit, EditsReadBackAndLeaveOtherRecordsAlone) {
    if (CorpusPath("ole2/xls").empty())
        GTEST_SKIP() << "no corpus";
    const std::vector<uint16_t> texts = {0x1025, 0x1033, 0x1034, 0x1051, 0x100D, 0x1027, 0x1026};
    const std::vector<uint16_t> series = {0x1003, 0x1033, 0x1034, 0x1051, 0x100D, 0x1006, 0x1007, 0x100A,
                                          0x100B, 0x1009, 0x105D, 0x105F, 0x1045, 0x0203, 0x0204, 0x1043,
                                          0x1066, 0x1024, 0x1025, 0x1027, 0x1026, 0x1065};
    // A removed block takes every record inside it: frames, positions, rich-text runs and the
    // future records of later versions of the format.
    std::vector<uint16_t> removedBlocks = {0x104F, 0x1050, 0x1032, 0x1007, 0x100A, 0x1066, 0x0850,
                                           0x0851, 0x0852, 0x0853, 0x0854, 0x0855, 0x089D, 0x089E,
                                           0x089F, 0x08A4, 0x08A5, 0x08A6, 0x08A7};
    std::vector<uint16_t> textsRemoved = texts, seriesRemoved = series;
    textsRemoved.insert(textsRemoved.end(), removedBlocks.begin(), removedBlocks.end());
    seriesRemoved.insert(seriesRemoved.end(), removedBlocks.begin(), removedBlocks.end());
    struct Case {
        const char* what;
        const char* sheet;
        int32_t chart;
        std::function<void(ChartSpec&)> change;
        std::vector<uint16_t> concerned; // record types the edit may change; empty: not checked
    };
    const std::vector<Case> cases = {
        {"line to column", "Sheet2", 0, [](ChartSpec& s) { s.type = kChartBar; }, {0x1017, 0x1018}},
        {"line to stacked line", "Sheet2", 0, [](ChartSpec& s) { s.flags = kChartSpecStacked; }, {0x1018}},
        {"2-D to 3-D",
         "Sheet2",
         0,
         [](ChartSpec& s) { s.flags |= kChartSpec3D; },
         {0x103A, 0x1007, 0x100A, 0x1021, 0x1066}},
        {"high-low lines on", "Sheet2", 0, [](ChartSpec& s) { s.extraLines = 1; }, {0x101C, 0x1007}},
        {"up/down bars on",
         "Sheet2",
         0,
         [](ChartSpec& s) { s.extraLines = 2; },
         {0x101C, 0x1007, 0x103D, 0x1033, 0x1034, 0x100A}},
        {"title set", "Sheet2", 0, [](ChartSpec& s) { CwSetText(&s.title, "A new title"); }, texts},
        {"axis titles set", "Sheet2", 0,
         [](ChartSpec& s) {
             CwSetText(&s.xTitle, "Across");
             CwSetText(&s.yTitle, "Up");
         },
         texts},
        {"title changed", "Sheet3", 0, [](ChartSpec& s) { CwSetText(&s.title, "Another"); }, texts},
        {"title cleared", "Sheet3", 0, [](ChartSpec& s) { CwSetText(&s.title, nullptr); }, textsRemoved},
        {"new series names",
         "Sheet2",
         0,
         [](ChartSpec& s) { CwSetText(&s.seriesTitles[1], "Renamed"); },
         {0x1051, 0x100D}},
        {"fewer series", "Sheet2", 0,
         [](ChartSpec& s) {
             s.last.column = s.first.column;
             ASSERT_EQ(ChartSpecSetSeriesCount(&s), kQelOk);
         },
         seriesRemoved},
        {"more series",
         "Sheet2",
         0,
         [](ChartSpec& s) {
             s.last.column = s.first.column + 2;
             ASSERT_EQ(ChartSpecSetSeriesCount(&s), kQelOk);
         },
         {}},
        {"line to 3-D pie",
         "Sheet2",
         0,
         [](ChartSpec& s) {
             s.type = kChartPie;
             s.flags = kChartSpec3D;
         },
         {}},
        {"pie to column", "Sheet2", 1, [](ChartSpec& s) { s.type = kChartBar; }, {}},
        {"area to line, title kept",
         "Sheet3",
         0,
         [](ChartSpec& s) { s.type = kChartLine; },
         {0x101A, 0x1018}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CwBook book(XlsChartTestReadFile(CorpusPath("ole2/xls/WithThreeCharts.xls")));
        ASSERT_EQ(book.result, kQelOk);
        Sheet* sheet = nullptr;
        for (uint32_t s = 0; s < DocumentGetSheetCount(book.document); ++s)
            if (XlsChartTestNarrow(SheetGetName(DocumentGetSheet(book.document, s))) == c.sheet)
                sheet = DocumentGetSheet(book.document, s);
        ASSERT_NE(sheet, nullptr);
        DocumentSetActiveSheet(book.document, sheet);
        const auto before = CwChartRecords(book, sheet, c.chart);
        ChartSpec spec = CwChartSpec(sheet, c.chart);
        c.change(spec);
        ASSERT_EQ(SheetEditChart(book.document, &spec, c.chart), kQelOk);
        EXPECT_EQ(XlsWalkWorkbookStream(book.Stream()), "");
        ChartSpec got = CwChartSpec(sheet, c.chart);
        CwExpectSameSpec(spec, got, book.document);
        ChartSpecFree(&got);
        if (!c.concerned.empty()) {
            const auto a = CwWithout(before, c.concerned),
                       b = CwWithout(CwChartRecords(book, sheet, c.chart), c.concerned);
            std::string types;
            for (size_t i = 0, j = 0; i < a.size() || j < b.size();) {
                if (i < a.size() && j < b.size() && a[i] == b[j]) {
                    ++i, ++j;
                    continue;
                }
                char text[32];
                snprintf(text, sizeof text, "%04X/%04X ", i < a.size() ? a[i].first : 0,
                         j < b.size() ? b[j].first : 0);
                types += text;
                break;
            }
            EXPECT_EQ(types, "") << "the first record that differs (before/after)";
        }
        // Saved and opened again, the chart is the same.
        CwBook reopened(book.Save());
        ASSERT_EQ(reopened.result, kQelOk);
        Sheet* again = DocumentGetSheet(reopened.document, XlsDocSheetIndex(book.xls(), SheetAsXls(sheet)));
        got = CwChartSpec(again, c.chart);
        CwExpectSameSpec(spec, got, reopened.document);
        ChartSpecFree(&got);
        ChartSpecFree(&spec);
    }
}

// A failure at any allocation of an edit leaves the workbook stream byte for byte as it was.
TEST(XlsChartEdit, FailedEditsLeaveTheStreamAsItWas) {
    if (CorpusPath("ole2/xls").empty())
        GTEST_SKIP() << "no corpus";
    ScopedFailingPool failing;
    CwBook book(XlsChartTestReadFile(CorpusPath("ole2/xls/WithThreeCharts.xls")));
    ASSERT_EQ(book.result, kQelOk);
    Sheet* sheet = DocumentGetSheet(book.document, 1);
    DocumentSetActiveSheet(book.document, sheet);
    ChartSpec spec = CwChartSpec(sheet, 0);
    spec.type = kChartBar;
    spec.flags = kChartSpec3D;
    spec.last.column = spec.first.column + 2;
    ASSERT_EQ(ChartSpecSetSeriesCount(&spec), kQelOk);
    CwSetText(&spec.title, "Failing");
    const CwBytes before = book.Stream();
    int64_t failures = 0;
    QelError e = kQelOk;
    for (int64_t n = 1; n < 5000; ++n) {
        failing.FailAt(n, true);
        e = SheetEditChart(book.document, &spec, 0);
        failing.Heal();
        if (e != generalErrMemoryError)
            break;
        ++failures;
        ASSERT_EQ(book.Stream(), before) << "allocation " << n;
    }
    EXPECT_EQ(e, kQelOk);
    EXPECT_GT(failures, 3);
    ChartSpec got = CwChartSpec(sheet, 0);
    CwExpectSameSpec(spec, got, book.document);
    ChartSpecFree(&got);
    ChartSpecFree(&spec);
    CwCompareWithLibreOffice(book.Save(), "edit", 1, 0);
}

// A 2-D chart made 3-D: each category and value axis block holds one axis line, the standard one,
// right before its END.
TEST(XlsChartEdit, ThreeDimensionalChartsGetTheStandardAxisLines) {
    if (CorpusPath("ole2/xls").empty())
        GTEST_SKIP() << "no corpus";
    CwBook book(XlsChartTestReadFile(CorpusPath("ole2/xls/WithThreeCharts.xls")));
    ASSERT_EQ(book.result, kQelOk);
    Sheet* sheet = DocumentGetSheet(book.document, 1);
    DocumentSetActiveSheet(book.document, sheet);
    ChartSpec spec = CwChartSpec(sheet, 0);
    spec.flags |= kChartSpec3D;
    ASSERT_EQ(SheetEditChart(book.document, &spec, 0), kQelOk);
    ChartSpecFree(&spec);
    const auto records = CwChartRecords(book, sheet, 0);
    uint32_t axes = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].first != 0x101D || ReadU16LE(records[i].second.data()) > 1)
            continue;
        ++axes;
        // The block: BEGIN at i + 1, its END where the depth returns.
        size_t end = i + 1;
        for (int depth = 0; end < records.size(); ++end) {
            depth += records[end].first == 0x1033 ? 1 : records[end].first == 0x1034 ? -1 : 0;
            if (depth == 0)
                break;
        }
        ASSERT_LT(end, records.size());
        ASSERT_GE(end, i + 5);
        uint32_t lines = 0;
        for (size_t k = i + 2; k < end; ++k)
            lines += records[k].first == 0x1021 && ReadU16LE(records[k].second.data()) == 0;
        EXPECT_EQ(lines, 1u);
        EXPECT_EQ(records[end - 3].first, 0x1021);
        EXPECT_EQ(ReadU16LE(records[end - 3].second.data()), 0);
        EXPECT_EQ(records[end - 2].first, 0x1007);
        EXPECT_EQ(ReadU16LE(records[end - 2].second.data() + 8), 0x0005); // the template's option bits
        EXPECT_EQ(records[end - 1].first, 0x100A);
    }
    EXPECT_EQ(axes, 2u);
}

// High-low lines and up/down bars added to a chart go to their place in the chart group: after
// the type, link, series list, 3-D view and legend, before the default texts and data formats.
TEST(XlsChartEdit, ExtraLinesTakeTheirPlaceInTheChartGroup) {
    if (CorpusPath("ole2/xls").empty())
        GTEST_SKIP() << "no corpus";
    // The order of a chart group's records; a record not listed belongs with the one before it.
    auto rank = [](uint16_t type) -> int {
        if (type >= 0x1017 && type <= 0x101B)
            return 0; // chart type
        switch (type) {
        case 0x1022:
            return 1; // link
        case 0x1016:
            return 2; // series list
        case 0x103A:
            return 3; // 3-D view
        case 0x1015:
            return 4; // legend
        case 0x103D:
            return 5; // up/down bars
        case 0x101C:
            return 6; // chart line
        case 0x1024:
            return 7; // default text
        case 0x086B:
            return 8; // label extension
        case 0x1006:
            return 9; // data format
        case 0x08A4:
            return 10; // shape properties
        default:
            return -1;
        }
    };
    // Groups ending in their legend, in a label extension block, and in default texts and data
    // formats.
    const struct {
        const char* file;
        uint32_t sheet;
        int32_t chart;
        uint8_t extraLines;
    } cases[] = {
        {"WithThreeCharts.xls", 1, 0, 1},
        {"WithThreeCharts.xls", 1, 0, 2},
        {"WithThreeCharts.xls", 2, -1, 2},
        {"chart-tests-excel.xls", 5, 0, 1},
        {"chart-tests-excel.xls", 4, 0, 2},
        {"angelo.edu_content_files_19555-nsse-2011-multiyear-benchmark.xls", 3, 0, 1},
        {"angelo.edu_content_files_19555-nsse-2011-multiyear-benchmark.xls", 3, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " extra lines " + std::to_string(c.extraLines));
        CwBook book(XlsChartTestReadFile(CorpusPath(std::string("ole2/xls/") + c.file)));
        ASSERT_EQ(book.result, kQelOk);
        Sheet* sheet = DocumentGetSheet(book.document, c.sheet);
        DocumentSetActiveSheet(book.document, sheet);
        ChartSpec spec = CwChartSpec(sheet, c.chart);
        spec.extraLines = c.extraLines;
        ASSERT_EQ(SheetEditChart(book.document, &spec, c.chart), kQelOk);
        ChartSpecFree(&spec);
        EXPECT_EQ(XlsWalkWorkbookStream(book.Stream()), "");
        const auto records = CwChartRecords(book, sheet, c.chart);
        // The first chart group's own records (CHARTFORMAT's block, nested blocks left out).
        std::vector<uint16_t> group;
        int depth = 0, groupDepth = -1;
        for (size_t i = 0; i < records.size(); ++i) {
            const uint16_t type = records[i].first;
            if (type == 0x1033) {
                ++depth;
                if (groupDepth < 0 && i > 0 && records[i - 1].first == 0x1014)
                    groupDepth = depth;
                continue;
            }
            if (type == 0x1034) {
                if (depth-- == groupDepth)
                    break;
                continue;
            }
            if (groupDepth > 0 && depth == groupDepth)
                group.push_back(type);
        }
        ASSERT_FALSE(group.empty());
        int last = 0;
        std::string order;
        for (uint16_t type : group) {
            char text[8];
            snprintf(text, sizeof text, "%04X ", type);
            order += text;
            const int r = rank(type);
            if (r < 0)
                continue;
            EXPECT_GE(r, last) << order;
            last = r > last ? r : last;
        }
        EXPECT_EQ(std::count(group.begin(), group.end(), uint16_t(0x103D)), c.extraLines == 2 ? 2 : 0)
            << order;
        EXPECT_EQ(std::count(group.begin(), group.end(), uint16_t(0x101C)), 1) << order;
    }
}
