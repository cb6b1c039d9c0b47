// Charts of .xls workbooks read into models: every corpus chart against what LibreOffice and
// Gnumeric read from it (a committed table, deliberate differences listed beside it), small
// substreams that show how each record lands in the model, and damaged substreams that answer a
// named error or read a sane chart without reading outside a record.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/base/ByteOrder.h"
#include "workbook/engine/charts/ChartBuild.h"
#include "workbook/engine/charts/ChartModel.h"
#include "workbook/chart/tests/ChartPartTestSupport.h"
#include "workbook/base/ChunkArray.h"
#include "workbook/document/Document.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/fileio/testing/XlsStreamWalker.h"
#include "workbook/document/DocumentCharts.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/fileio/XlsChart.h"
#include "workbook/fileio/XlsDocument.h"
#include "workbook/fileio/tests/XlsChartTestBook.h"
#include "workbook/fileio/tools/XlsChartScript.h"
#include "workbook/fileio/tools/XlsEditScript.h"
#include "workbook/engine/formula/FormulaText.h"
#include "wince/testing/TestAllowList.h"
#include "wince/testing/TestSupport.h"

namespace {

using CrBytes = XlsChartTestBytes;

// A corpus file opened in memory; an empty path makes a new workbook.
struct CrBook : XlsChartTestBook {
    explicit CrBook(const std::string& path)
        : XlsChartTestBook(path.empty() ? XlsChartTestBytes() : XlsChartTestReadFile(path), path.empty()) {}
};

// A series formula as plain text: Sheet!A1:B2, no dollars, no quotes.
std::string CrFormulaText(const Formula* f, const EngineLocale* locale) {
    if (!f)
        return "";
    WCHAR* text = nullptr;
    if (FormulaToText(nullptr, 0, 0, f, &text, locale) != kQelOk)
        return "?";
    std::string raw = XlsChartTestNarrow(text), out;
    EngineFree(text);
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '=' && i == 0)
            continue;
        if (raw[i] == '$')
            continue;
        if (raw[i] == '\'') {
            if (i + 1 < raw.size() && raw[i + 1] == '\'')
                out.push_back(raw[++i]);
            continue;
        }
        out.push_back(raw[i]);
    }
    return out;
}

const char* CrGnumericPlot(uint32_t type) {
    switch (type) {
    case kChartPie:
        return "GogPiePlot";
    case kChartBar:
        return "GogBarColPlot";
    case kChartScatter:
        return "GogXYPlot";
    case kChartLine:
        return "GogLinePlot";
    case kChartArea:
        return "GogAreaPlot";
    default:
        return "?";
    }
}

// Lines of a committed table without comments, split at tabs.
std::vector<std::vector<std::string>> CrTable(const std::string& name) {
    std::string text;
    EXPECT_TRUE(ReadHostFile(SourceDir() + "/workbook/fileio/tests/data/" + name, text)) << name;
    std::vector<std::vector<std::string>> rows;
    for (size_t at = 0; at < text.size();) {
        size_t stop = text.find('\n', at);
        if (stop == std::string::npos)
            stop = text.size();
        const std::string line = text.substr(at, stop - at);
        at = stop + 1;
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        for (size_t f = 0;;) {
            const size_t tab = line.find('\t', f);
            fields.push_back(line.substr(f, tab == std::string::npos ? std::string::npos : tab - f));
            if (tab == std::string::npos)
                break;
            f = tab + 1;
        }
        rows.push_back(fields);
    }
    return rows;
}

// What the model says for each field the peers' table names.
std::map<std::string, std::string> CrFacts(const ChartModel& m, const EngineLocale* locale) {
    std::map<std::string, std::string> f;
    f["type"] = ChartReadLibreOfficeType(m.type);
    f["plots"] = CrGnumericPlot(m.type);
    f["title"] = XlsChartTestNarrow(m.title.text);
    const ChartAxis* x = ChartFindAxisWithFlags(&m, kChartAxisCategory, kChartAxisPresent);
    const ChartAxis* y = ChartFindAxisWithFlags(&m, kChartAxisValue, kChartAxisPresent);
    f["xtitle"] = x ? XlsChartTestNarrow(x->title.text) : "";
    f["ytitle"] = y ? XlsChartTestNarrow(y->title.text) : "";
    f["series"] = std::to_string(m.series.count);
    for (uint32_t i = 0; i < m.series.count; ++i) {
        ChartSeries* s = ChartGetSeries(&m, i);
        const std::string p = "s" + std::to_string(i) + ".";
        const std::string values = CrFormulaText(ChartSeriesGetFormula(s, kChartValues), locale);
        const std::string cats = CrFormulaText(ChartSeriesGetFormula(s, kChartCategories), locale);
        // A name without a cell is the literal text, quoted as the peers write it.
        std::string name = CrFormulaText(ChartSeriesGetFormula(s, kChartName), locale);
        if (name.empty() && s->name.text)
            name = "\"" + XlsChartTestNarrow(s->name.text) + "\"";
        f[p + "values"] = values;
        f[p + "x"] = cats;
        f[p + "name"] = name;
        std::string dims;
        if (!name.empty())
            dims += "-1:" + name + " ";
        if (!cats.empty())
            dims += "0:" + cats + " ";
        dims += "1:" + values;
        f[p + "dims"] = dims;
    }
    return f;
}

// A chart substream built record by record.
struct CrStream {
    CrBytes bytes;
    CrStream& Put(uint16_t type, const CrBytes& body) {
        const uint8_t head[4] = {uint8_t(type), uint8_t(type >> 8), uint8_t(body.size()),
                                 uint8_t(body.size() >> 8)};
        bytes.insert(bytes.end(), head, head + 4);
        bytes.insert(bytes.end(), body.begin(), body.end());
        return *this;
    }
    CrStream& Begin() { return Put(0x1033, {}); }
    CrStream& End() { return Put(0x1034, {}); }
    CrStream& Bof() { return Put(kBiffRecBof, {0x00, 0x06, 0x20, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }
    CrStream& Eof() { return Put(kBiffRecEof, {}); }
};

CrBytes CrU16s(std::initializer_list<uint16_t> values, size_t size = 0) {
    CrBytes out;
    for (uint16_t v : values) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    if (out.size() < size)
        out.resize(size, 0);
    return out;
}

CrBytes CrNumber(uint16_t point, uint16_t series, double value) {
    CrBytes b = CrU16s({point, series, 0}, 14);
    memcpy(b.data() + 6, &value, 8);
    return b;
}

CrBytes CrSeriesText(const std::string& text) {
    CrBytes b = {0, 0, uint8_t(text.size()), 0};
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

// The substream read without a document (no series formulas) into a model the holder frees.
struct CrRead {
    EngineHost host{};
    BiffStream* stream = nullptr;
    ChartModel model{};
    QelError result = kQelOk;
    explicit CrRead(const CrBytes& bytes) {
        host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(64) << 20; });
        EXPECT_EQ(BiffStreamCreateEmpty(&host, &stream), kQelOk);
        if (!bytes.empty())
            EXPECT_EQ(StreamWriteExact(stream, 0, bytes.data(), uint32_t(bytes.size())), kQelOk);
        result = XlsChartRead(nullptr, &host, stream, 0, &model);
    }
    ~CrRead() {
        ChartFree(&model);
        BiffStreamClose(&stream);
    }
    ChartValueList* List(uint32_t series, uint32_t kind) {
        ChartSeries* s = ChartGetSeries(&model, series);
        return s ? ChartSeriesFindValueList(s, kind) : nullptr;
    }
};

} // namespace

// Every chart of the corpus .xls files read into a model: the diagram type, title, axis titles,
// series count and each series' value, category and name ranges equal LibreOffice's; the plot type
// and series dimensions equal Gnumeric's. Charts of kinds the program does not draw are flagged and
// only their flag is compared. Deliberate differences are listed in xls_chart_peer_differences.tsv.
TEST(XlsChartRead, CorpusChartsReadAsThePeersReadThem) {
    if (CorpusPath("ole2/xls").empty())
        GTEST_SKIP() << "no corpus";
    // (peer, workbook, sheet, chart) -> field -> value
    std::map<std::vector<std::string>, std::map<std::string, std::string>> peers;
    for (const auto& row : CrTable("xls_chart_peers.tsv")) {
        ASSERT_EQ(row.size(), 6u);
        peers[{row[0], row[1], row[2], row[3]}][row[4]] = row[5];
    }
    TestAllowList allowed(SourceDir() + "/workbook/fileio/tests/data/xls_chart_peer_differences.tsv", 5);
    ASSERT_TRUE(allowed.Read());
    std::set<std::string> books;
    for (const auto& [key, fields] : peers)
        books.insert(key[1]);
    uint32_t compared = 0, flagged = 0, charts = 0;
    for (const std::string& file : books) {
        SCOPED_TRACE(file);
        CrBook book(CorpusPath(file));
        ASSERT_EQ(book.result, kQelOk);
        for (uint32_t s = 0; s < DocumentGetSheetCount(book.document); ++s) {
            Sheet* sheet = DocumentGetSheet(book.document, s);
            XlsSheet* xs = book.xls()->sheets[s];
            if (!xs->bofPosition)
                continue;
            const std::string sheetName = XlsChartTestNarrow(SheetGetName(sheet));
            const bool chartSheet = xs->type == 2;
            const uint32_t count = chartSheet ? 1 : xs->charts.count;
            for (uint32_t c = 0; c < count; ++c) {
                SCOPED_TRACE(sheetName + " chart " + std::to_string(c));
                const int32_t index = chartSheet ? -1 : int32_t(c);
                ++charts;
                uint8_t flag = 0;
                ASSERT_EQ(SheetChartIsUnsupported(sheet, index, &flag), kQelOk);
                ChartModel* model = nullptr;
                uint32_t fromFile = 0;
                ASSERT_EQ(SheetLoadChart(sheet, &model, &fromFile, index), kQelOk);
                ASSERT_NE(model, nullptr);
                EXPECT_EQ(fromFile, 1u);
                const std::map<std::string, std::string> ours = CrFacts(*model, &book.locale);
                ChartFree(model);
                EngineFree(model);
                if (flag) {
                    ++flagged;
                    continue;
                }
                for (const char* peer : {"lo", "gnm"}) {
                    const std::vector<std::string> key = {peer, file, sheetName, std::to_string(c)};
                    auto it = peers.find(key);
                    if (it == peers.end()) {
                        ADD_FAILURE() << peer << " has no such chart";
                        continue;
                    }
                    for (const auto& [field, value] : it->second) {
                        auto mine = ours.find(field);
                        const std::string got = mine == ours.end() ? "(none)" : mine->second;
                        if (got == value) {
                            ++compared;
                            continue;
                        }
                        if (allowed.Seen(std::string(peer) + "\t" + file + "\t" + sheetName + "\t" +
                                         std::to_string(c) + "\t" + field))
                            continue;
                        ADD_FAILURE()
                            << "difference\t" << peer << "\t" << file << "\t" << sheetName << "\t" << c
                            << "\t" << field << "\tpeer '" << value << "', ours '" << got << "'";
                    }
                }
            }
        }
    }
    EXPECT_GE(charts, 60u);
    EXPECT_GT(flagged, 5u);
    EXPECT_GT(compared, 400u);
    // Every listed difference still is one, for a reason the list states.
    allowed.Check();
}

// The names of a worksheet's embedded charts: titles where the chart has one, else "Chart n".
TEST(XlsChartRead, EmbeddedChartNamesAreTitlesOrNumbers) {
    if (CorpusPath("ole2/xls").empty())
        GTEST_SKIP() << "no corpus";
    struct Case {
        const char* file;
        const char* sheet;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"ole2/xls/WithThreeCharts.xls", "Sheet2", {"Chart 1", "Pie Chart Title Thingy"}},
        {"ole2/xls/WithThreeCharts.xls", "Sheet3", {"Sheet 3 Chart with Title"}},
        {"ole2/xls/WithFormattedGraphTitle.xls", "Sheet with Chart", {"Favorite Fruits"}},
        {"ole2/xls/SimpleChart.xls", "Sheet2", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CrBook book(CorpusPath(c.file));
        ASSERT_EQ(book.result, kQelOk);
        Sheet* sheet = nullptr;
        for (uint32_t s = 0; s < DocumentGetSheetCount(book.document); ++s)
            if (XlsChartTestNarrow(SheetGetName(DocumentGetSheet(book.document, s))) == c.sheet)
                sheet = DocumentGetSheet(book.document, s);
        ASSERT_NE(sheet, nullptr);
        ChunkArray names{};
        ASSERT_EQ(SheetListChartNames(book.document, sheet, &names), kQelOk);
        std::vector<std::string> got;
        for (uint32_t i = 0; i < names.count; ++i) {
            WCHAR* name = *static_cast<WCHAR**>(ChunkArrayAt(&names, i));
            got.push_back(XlsChartTestNarrow(name));
            EngineFree(name);
        }
        ChunkArrayFree(&names);
        EXPECT_EQ(got, c.names);
        // A chart past the sheet's list is refused as the in-memory side refuses it.
        ChartModel* model = nullptr;
        EXPECT_EQ(SheetLoadChart(sheet, &model, nullptr, int32_t(c.names.size())), generalErrUnknownError);
        EXPECT_EQ(model, nullptr);
        uint8_t flag = 0;
        EXPECT_EQ(SheetChartIsUnsupported(sheet, int32_t(c.names.size()), &flag), generalErrUnknownError);
    }
}

// Small substreams: where each record lands in the model.
TEST(XlsChartRead, RecordsLandWhereTheModelKeepsThem) {
    // A pie chart: type 0, vary colours, no value axis added.
    {
        CrStream s;
        s.Bof().Put(0x1002, CrBytes(16)).Begin();
        s.Put(0x1003, CrBytes(12)).Begin().End();
        s.Put(0x1014, CrU16s({0, 0, 0, 0, 0, 0, 0, 0, 1, 0})).Begin().Put(0x1019, CrU16s({90, 50, 2})).End();
        s.End().Eof();
        CrRead r(s.bytes);
        ASSERT_EQ(r.result, kQelOk);
        EXPECT_EQ(r.model.type, uint32_t(kChartPie));
        EXPECT_EQ(r.model.option1, 90);
        EXPECT_EQ(r.model.option2, 50);
        EXPECT_TRUE(r.model.flags & kChartVaryColors);
        EXPECT_EQ(r.model.axes.count, 0u);
        EXPECT_EQ(r.model.series.count, 1u);
        // The plot area of this format is grey unless the file says otherwise.
        EXPECT_EQ(r.model.plotFill.color.bytes[1], 200);
    }
    // A stacked bar chart without AXIS records gets one value axis, all scale values zero and no
    // automatic bit; cached values by SIINDEX kind, text categories as strings, values past the
    // series list dropped.
    {
        CrStream s;
        s.Bof().Put(0x1002, CrBytes(16)).Begin();
        s.Put(0x1003, CrBytes(12)).Begin().Put(0x100D, CrSeriesText("North")).End();
        s.Put(0x1003, CrBytes(12)).Begin().End();
        s.Put(0x1014, CrBytes(20)).Begin().Put(0x1017, CrU16s({0xFF9C, 150, 0x0003})).End();
        s.End();
        s.Put(0x1065, CrU16s({2}));
        CrBytes label = CrU16s({0, 0, 0, 3}, 9);
        label[8] = 0;
        label.insert(label.end(), {'J', 'a', 'n'});
        s.Put(0x0204, label);
        s.Put(0x1065, CrU16s({1}));
        s.Put(0x0203, CrNumber(0, 0, 1.5)).Put(0x0203, CrNumber(1, 0, 2.5)).Put(0x0203, CrNumber(0, 1, 7));
        s.Put(0x0203, CrNumber(0, 5, 9));
        // Bubble sizes are a list of their own, not the series' name.
        s.Put(0x1065, CrU16s({3})).Put(0x0203, CrNumber(0, 0, 4));
        s.Eof();
        CrRead r(s.bytes);
        ASSERT_EQ(r.result, kQelOk);
        EXPECT_EQ(r.model.type, uint32_t(kChartBar));
        EXPECT_EQ(r.model.flags & (kChartStacked | kChartHorizontal), kChartStacked | kChartHorizontal);
        EXPECT_EQ(r.model.option1, -100);
        ASSERT_EQ(r.model.axes.count, 1u);
        const auto* axis = static_cast<ChartAxis*>(ChunkArrayAt(&r.model.axes, 0));
        EXPECT_EQ(axis->type, uint32_t(kChartAxisValue));
        EXPECT_EQ(axis->scaleFlags, 0);
        EXPECT_EQ(axis->maximum, 0.0);
        EXPECT_EQ(XlsChartTestNarrow(ChartGetSeries(&r.model, 0)->name.text), "North");
        ASSERT_NE(r.List(0, kChartValues), nullptr);
        ASSERT_EQ(r.List(0, kChartValues)->values.count, 2u);
        EXPECT_EQ(static_cast<Value*>(ChunkArrayAt(&r.List(0, kChartValues)->values, 1))->number, 2.5);
        ASSERT_NE(r.List(0, kChartCategories), nullptr);
        const auto* jan = static_cast<Value*>(ChunkArrayAt(&r.List(0, kChartCategories)->values, 0));
        EXPECT_EQ(jan->type, uint32_t(kValueText));
        EXPECT_EQ(XlsChartTestNarrow(jan->text), "Jan");
        ASSERT_NE(r.List(1, kChartValues), nullptr);
        EXPECT_EQ(r.List(1, kChartValues)->values.count, 1u);
        ASSERT_NE(r.List(0, kChartBubbleSizes), nullptr);
        EXPECT_EQ(r.List(0, kChartBubbleSizes)->values.count, 1u);
        EXPECT_EQ(r.List(0, kChartName), nullptr);
    }
    // Axes with their scale, ticks and gridlines; axis titles and the chart title through
    // OBJECTLINK; a logarithmic minimum stored as 1 reads as 10; 3-D view.
    {
        CrStream s;
        s.Bof().Put(0x1002, CrBytes(16)).Begin();
        s.Put(0x1003, CrBytes(12)).Begin().End();
        s.Put(0x1041, CrBytes(18)).Begin();
        s.Put(0x101D, CrU16s({0}, 18)).Begin().Put(0x101E, {2, 1, 3, 1}).Put(0x1021, CrU16s({0})).End();
        CrBytes range(42, 0);
        const double one = 1.0;
        memcpy(range.data(), &one, 8);
        WriteU16LE(range.data() + 40, 0x003E); // logarithmic, minimum given, the rest automatic
        s.Put(0x101D, CrU16s({1}, 18)).Begin().Put(0x101F, range).Put(0x1021, CrU16s({1})).End();
        s.Put(0x101D, CrU16s({2}, 18)).Begin().End();
        s.Put(0x1025, CrBytes(32))
            .Begin()
            .Put(0x100D, CrSeriesText("Months"))
            .Put(0x1027, CrU16s({3, 0, 0}))
            .End();
        s.Put(0x1025, CrBytes(32))
            .Begin()
            .Put(0x100D, CrSeriesText("Depth"))
            .Put(0x1027, CrU16s({7, 0, 0}))
            .End();
        s.Put(0x1014, CrBytes(20))
            .Begin()
            .Put(0x1018, CrU16s({0}))
            .Put(0x103A, CrU16s({20, 15, 30, 100, 100, 150, 1}))
            .End();
        s.End();
        s.Put(0x1025, CrBytes(32))
            .Begin()
            .Put(0x100D, CrSeriesText("Sales"))
            .Put(0x1027, CrU16s({1, 0, 0}))
            .End();
        s.End().Eof();
        CrRead r(s.bytes);
        ASSERT_EQ(r.result, kQelOk);
        EXPECT_EQ(r.model.type, uint32_t(kChartLine));
        EXPECT_TRUE(r.model.flags & kChart3D);
        EXPECT_EQ(r.model.view3d[5], 150);
        EXPECT_EQ(r.model.perspective, 1);
        ASSERT_EQ(r.model.axes.count, 3u);
        const auto* x = static_cast<ChartAxis*>(ChunkArrayAt(&r.model.axes, 0));
        const auto* y = static_cast<ChartAxis*>(ChunkArrayAt(&r.model.axes, 1));
        const auto* z = static_cast<ChartAxis*>(ChunkArrayAt(&r.model.axes, 2));
        EXPECT_EQ(x->tickFlags, 8 | 1 | 16);
        EXPECT_EQ(XlsChartTestNarrow(x->title.text), "Months");
        EXPECT_EQ(XlsChartTestNarrow(z->title.text), "Depth");
        EXPECT_TRUE(y->flags & kChartAxisMajorGrid);
        EXPECT_EQ(y->scaleFlags, 32 | 2 | 4 | 8 | 16);
        EXPECT_DOUBLE_EQ(y->minimum, 10.0);
        EXPECT_EQ(XlsChartTestNarrow(r.model.title.text), "Sales");
    }
    // Formats: the whole-series line before a point's, whatever their order in the file; the
    // legend's border stays at its default when its TEXT comes before its FRAME; high-low lines.
    {
        CrStream s;
        const CrBytes red = CrU16s({0x00FF, 0, 0, 1, 0}, 12);
        const CrBytes blue = CrU16s({0, 0x00FF, 0, 0, 0}, 12);
        s.Bof().Put(0x1002, CrBytes(16)).Begin();
        s.Put(0x1003, CrBytes(12)).Begin();
        s.Put(0x1006, CrU16s({3, 0, 0, 0})).Begin().Put(0x1007, red).End();
        s.Put(0x1006, CrU16s({0xFFFF, 0, 0, 0})).Begin().Put(0x1007, blue).End();
        s.End();
        s.Put(0x1014, CrBytes(20)).Begin().Put(0x1018, CrU16s({0}));
        s.Put(0x1015, CrBytes(20)).Begin().Put(0x1025, CrBytes(32)).Begin().End();
        s.Put(0x1032, CrU16s({0, 3})).Begin().Put(0x1007, red).End().End();
        s.Put(0x101C, CrU16s({1})).Put(0x1007, red);
        s.End().End().Eof();
        CrRead r(s.bytes);
        ASSERT_EQ(r.result, kQelOk);
        ChartSeries* series = ChartGetSeries(&r.model, 0);
        ASSERT_EQ(series->lines.count, 2u);
        const auto* first = static_cast<ChartLineFormat*>(ChunkArrayAt(&series->lines, 0));
        const auto* second = static_cast<ChartLineFormat*>(ChunkArrayAt(&series->lines, 1));
        EXPECT_EQ(first->pointIndex, kChartWholeSeries);
        EXPECT_EQ(first->color.bytes[3], 255);
        EXPECT_EQ(second->pointIndex, 3);
        EXPECT_EQ(second->weight, 2);
        EXPECT_EQ(r.model.legendBorder.color.bytes[1], 0);
        EXPECT_TRUE(r.model.flags & kChartHighLow);
        EXPECT_EQ(r.model.highLowLines.color.bytes[1], 255);
    }
}

// A hatched series fill is kept (drawn in its background colour) by the kinds that fill their shapes,
// whatever the type record comes after the series; lines and points leave it empty, and a point
// that says "no fill" stays empty in every kind.
TEST(XlsChartRead, HatchedFillsAreKeptByTheKindsThatFill) {
    const struct {
        const char* kind;
        uint16_t record;
        CrBytes body;
        uint32_t hatchedKind;
    } cases[] = {
        {"pie", 0x1019, CrBytes(6), 2},     {"bar", 0x1017, CrBytes(6), 2},
        {"area", 0x101A, CrU16s({0}), 2},   {"line", 0x1018, CrU16s({0}), 0},
        {"scatter", 0x101B, CrBytes(6), 0},
    };
    // Foreground red, background green, pattern 7; the second has no fill at all.
    const CrBytes hatched = {0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0};
    const CrBytes none = {0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (const auto& c : cases) {
        CrStream s;
        s.Bof().Put(0x1002, CrBytes(16)).Begin();
        s.Put(0x1003, CrBytes(12)).Begin();
        s.Put(0x1006, CrU16s({0xFFFF, 0, 0, 0})).Begin().Put(0x100A, hatched).End();
        s.Put(0x1006, CrU16s({1, 0, 0, 0})).Begin().Put(0x100A, none).End();
        s.End();
        s.Put(0x1014, CrBytes(20)).Begin().Put(c.record, c.body).End();
        s.End().Eof();
        CrRead r(s.bytes);
        ASSERT_EQ(r.result, kQelOk) << c.kind;
        ChartSeries* series = ChartGetSeries(&r.model, 0);
        ASSERT_TRUE(series) << c.kind;
        ASSERT_EQ(series->fills.count, 2u) << c.kind;
        const auto* whole = static_cast<ChartAreaFormat*>(ChunkArrayAt(&series->fills, 0));
        const auto* point = static_cast<ChartAreaFormat*>(ChunkArrayAt(&series->fills, 1));
        EXPECT_EQ(whole->pointIndex, kChartWholeSeries) << c.kind;
        EXPECT_EQ(whole->fillKind, c.hatchedKind) << c.kind;
        EXPECT_EQ(whole->color.bytes[2], 0xFF) << c.kind; // the background
        EXPECT_EQ(point->pointIndex, 1) << c.kind;
        EXPECT_EQ(point->fillKind, 0u) << c.kind;
    }
}

// Damaged substreams answer a named error or read a sane chart, and never read outside a record's
// body (the sanitizers watch the reads).
TEST(XlsChartRead, DamagedSubstreamsAnswerAnErrorOrReadSanely) {
    struct Case {
        const char* what;
        CrStream stream;
        QelError code;
        uint32_t series;       // series read when the code is 0
        std::string name;      // of series 0
        bool anyError = false; // any error code will do
    };
    auto chart = [](std::function<void(CrStream&)> middle) {
        CrStream s;
        s.Bof().Put(0x1002, CrBytes(16)).Begin();
        middle(s);
        s.End().Eof();
        return s;
    };
    std::vector<Case> cases;
    // Each record of the reader's table with a body shorter than its last field.
    for (uint16_t type : {0x0203, 0x0204, 0x1006, 0x1007, 0x1009, 0x100A, 0x100D, 0x1014, 0x1017,
                          0x1018, 0x1019, 0x101A, 0x101C, 0x101D, 0x101E, 0x101F, 0x1021, 0x1025,
                          0x1027, 0x103A, 0x103D, 0x1043, 0x1044, 0x1051, 0x1065, 0x1066}) {
        cases.push_back({"a short record", chart([type](CrStream& s) {
                             s.Put(0x1003, CrBytes(12)).Begin();
                             s.Put(0x1006, CrU16s({0xFFFF})).Begin();
                             s.Put(type, {1});
                             s.End().End();
                             s.Put(0x101D, CrU16s({1}, 18)).Begin().Put(type, {1}).End();
                         }),
                         kQelOk, 1, ""});
    }
    cases.push_back({"an END without its BEGIN", chart([](CrStream& s) {
                         s.End().End();
                         s.Put(0x1003, CrBytes(12)).Begin().Put(0x100D, CrSeriesText("A")).End();
                     }),
                     kQelOk, 1, "A"});
    cases.push_back({"10,000 nested BEGINs", chart([](CrStream& s) {
                         for (int i = 0; i < 10000; ++i)
                             s.Begin();
                     }),
                     generalErrUnknownError, 0, ""});
    cases.push_back({"64 nested BEGINs are allowed", chart([](CrStream& s) {
                         for (int i = 0; i < 63; ++i)
                             s.Begin();
                         for (int i = 0; i < 63; ++i)
                             s.End();
                     }),
                     kQelOk, 0, ""});
    cases.push_back({"a NUMBER for series 300", chart([](CrStream& s) {
                         s.Put(0x1003, CrBytes(12)).Begin().End();
                         s.Put(0x0203, CrNumber(0, 300, 1.0));
                     }),
                     kQelOk, 1, ""});
    cases.push_back({"a 256th series", chart([](CrStream& s) {
                         for (int i = 0; i < 256; ++i)
                             s.Put(0x1003, CrBytes(12));
                     }),
                     sheetErrChartDataTooLarge, 0, ""});
    cases.push_back({"32,001 cached values in a series", chart([](CrStream& s) {
                         s.Put(0x1003, CrBytes(12));
                         for (int i = 0; i < 32001; ++i)
                             s.Put(0x0203, CrNumber(uint16_t(i), 0, 1.0));
                     }),
                     sheetErrChartDataTooLarge, 0, ""});
    cases.push_back({"a SERIESTEXT count past its body", chart([](CrStream& s) {
                         CrBytes text = CrSeriesText("Abc");
                         text[2] = 200;
                         s.Put(0x1003, CrBytes(12)).Begin().Put(0x100D, text).End();
                     }),
                     kQelOk, 1, "Abc"});
    cases.push_back({"a wide SERIESTEXT with an odd byte", chart([](CrStream& s) {
                         CrBytes text = {0, 0, 3, 1, 'A', 0, 'B'};
                         s.Put(0x1003, CrBytes(12)).Begin().Put(0x100D, text).End();
                     }),
                     kQelOk, 1, "A"});
    cases.push_back({"a LABEL count past its body", chart([](CrStream& s) {
                         CrBytes label = CrU16s({0, 0, 0, 60000}, 9);
                         label.push_back('x');
                         s.Put(0x1003, CrBytes(12)).Put(0x0204, label);
                     }),
                     kQelOk, 1, ""});
    cases.push_back(
        {"a BRAI formula length past its body", chart([](CrStream& s) {
             s.Put(0x1003, CrBytes(12)).Begin().Put(0x1051, {1, 2, 0, 0, 0, 0, 200, 0, 0x3B}).End();
         }),
         kQelOk, 1, ""});
    cases.push_back({"a GELFRAME drawing record past its body", chart([](CrStream& s) {
                         s.Put(0x1035, {}).Put(0x1032, CrU16s({0, 3})).Begin();
                         s.Put(0x1066, {0x23, 0x00, 0x0B, 0xF0, 200, 0, 0, 0, 0x80, 0x01});
                         s.End();
                     }),
                     kQelOk, 0, ""});
    cases.push_back({"a record over the longest body", chart([](CrStream& s) {
                         s.Put(0x1003, CrBytes(12));
                         s.bytes.insert(s.bytes.end(), {0x25, 0x10, 0x30, 0x20});
                     }),
                     generalErrUnknownError, 0, ""});
    {
        CrStream cut;
        cut.Bof().Put(0x1002, CrBytes(16)).Begin().Put(0x1003, CrBytes(12));
        cut.bytes.insert(cut.bytes.end(), {0x0D, 0x10, 0x40, 0x00, 0, 0});
        cases.push_back({"a substream cut inside a record", cut, kQelOk, 0, "", true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CrRead r(c.stream.bytes);
        if (c.anyError) {
            EXPECT_NE(r.result, kQelOk);
            continue;
        }
        EXPECT_EQ(r.result, c.code);
        if (c.code != kQelOk)
            continue;
        EXPECT_EQ(r.model.series.count, c.series);
        if (c.series)
            EXPECT_EQ(XlsChartTestNarrow(ChartGetSeries(&r.model, 0)->name.text), c.name);
        // The model is whole: every value list within the limit.
        for (uint32_t i = 0; i < r.model.series.count; ++i)
            for (uint32_t k : {kChartValues, kChartCategories})
                if (ChartValueList* list = r.List(i, k))
                    EXPECT_LE(list->values.count, kChartMaxPoints);
    }
}

// The .xls files of the hostile corpus either do not open or read every chart with an error code
// or a model.
TEST(XlsChartRead, HostileWorkbooksReadTheirChartsOrAnswerErrors) {
    const std::string folder = CorpusPath("hostile");
    if (folder.empty())
        GTEST_SKIP() << "no corpus";
    uint32_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string path = entry.path().string();
        if (path.size() < 4 || path.compare(path.size() - 4, 4, ".xls") != 0)
            continue;
        SCOPED_TRACE(path);
        ++files;
        CrBook book(path);
        if (book.result != kQelOk || !book.xls())
            continue;
        for (uint32_t s = 0; s < DocumentGetSheetCount(book.document); ++s) {
            Sheet* sheet = DocumentGetSheet(book.document, s);
            XlsSheet* xs = book.xls()->sheets[s];
            const int32_t count = xs->type == 2 ? 1 : int32_t(xs->charts.count);
            for (int32_t c = 0; c < count; ++c) {
                const int32_t index = xs->type == 2 ? -1 : c;
                ChartModel* model = nullptr;
                if (SheetLoadChart(sheet, &model, nullptr, index) == kQelOk) {
                    ChartFree(model);
                    EngineFree(model);
                }
                uint8_t flag = 0;
                (void)SheetChartIsUnsupported(sheet, index, &flag);
            }
            ChunkArray names{};
            if (SheetListChartNames(book.document, sheet, &names) == kQelOk) {
                for (uint32_t i = 0; i < names.count; ++i)
                    EngineFree(*static_cast<WCHAR**>(ChunkArrayAt(&names, i)));
                ChunkArrayFree(&names);
            }
        }
    }
    EXPECT_GT(files, 0u);
}

// Rows and columns inserted and deleted around the charts' data: every series link moves as a
// cell formula over the same cells moves, and the ranges equal those LibreOffice reads from the
// file the same edits saved (xls_chart_structure.libreoffice.tsv). Links the edits leave alone keep
// their bytes.
TEST(XlsChartRead, StructuralEditsMoveTheSeriesLinks) {
    if (CorpusPath("ole2/xls").empty())
        GTEST_SKIP() << "no corpus";
    // edit -> (sheet, chart) -> field -> value
    std::map<std::string, std::map<std::pair<std::string, std::string>, std::map<std::string, std::string>>>
        want;
    for (const auto& row : CrTable("xls_chart_structure.libreoffice.tsv")) {
        ASSERT_EQ(row.size(), 5u);
        want[row[0]][{row[1], row[2]}][row[3]] = row[4];
    }
    // The edits of the table's script, in the same words.
    const std::map<std::string, std::string> edits = {
        {"none", "rows+ Sheet2 100 1"},
        {"rows-top", "rows+ Sheet1 0 2"},
        {"rows-inside", "rows+ Sheet1 3 1"},
        {"rows-below", "rows+ Sheet1 10 3"},
        {"rows-del-inside", "rows- Sheet1 2 2"},
        {"rows-del-first", "rows- Sheet1 0 1"},
        {"cols-left", "cols+ Sheet1 0 1"},
        {"cols-inside", "cols+ Sheet1 1 2"},
        {"cols-del-inside", "cols- Sheet1 1 1"},
        {"other-sheet", "rows+ Sheet2 0 5;cols+ Sheet3 0 2"},
        {"mixed", "rows+ Sheet1 1 1;cols- Sheet1 0 1;rows- Sheet1 5 1"},
    };
    ASSERT_EQ(want.size(), edits.size());
    uint32_t compared = 0;
    for (const auto& [edit, operations] : edits) {
        SCOPED_TRACE(edit);
        CrBook book(CorpusPath("ole2/xls/WithThreeCharts.xls"));
        ASSERT_EQ(book.result, kQelOk);
        std::vector<uint8_t> before = XlsWalkerReadStream(book.xls()->stream);
        ASSERT_EQ(XlsStructureScriptApply(book.document, operations, &book.locale), kQelOk);
        if (edit == "none") {
            // The BRAI records keep their bytes when no link moves.
            std::vector<uint8_t> after = XlsWalkerReadStream(book.xls()->stream);
            std::vector<std::vector<uint8_t>> a, b;
            for (auto* s : {&before, &after}) {
                auto& out = s == &before ? a : b;
                for (size_t at = 0; at + 4 <= s->size(); at += 4 + ReadU16LE(s->data() + at + 2))
                    if (ReadU16LE(s->data() + at) == kBiffRecBrai)
                        out.emplace_back(s->begin() + at,
                                         s->begin() + at + 4 + ReadU16LE(s->data() + at + 2));
            }
            EXPECT_EQ(a, b);
        }
        for (const auto& [key, fields] : want[edit]) {
            SCOPED_TRACE(key.first + " chart " + key.second);
            Sheet* sheet = nullptr;
            for (uint32_t s = 0; s < DocumentGetSheetCount(book.document); ++s)
                if (XlsChartTestNarrow(SheetGetName(DocumentGetSheet(book.document, s))) == key.first)
                    sheet = DocumentGetSheet(book.document, s);
            ASSERT_NE(sheet, nullptr);
            const int32_t index = SheetAsXls(sheet)->type == 2 ? -1 : std::stoi(key.second);
            ChartModel* model = nullptr;
            ASSERT_EQ(SheetLoadChart(sheet, &model, nullptr, index), kQelOk);
            const std::map<std::string, std::string> ours = CrFacts(*model, &book.locale);
            // A series whose cells were all deleted keeps no cached value to draw and its SERIES
            // record counts one value; the others keep their values and counts.
            std::vector<uint16_t> counts;
            {
                uint32_t at = 0;
                ASSERT_EQ(XlsSheetChartPosition(SheetAsXls(sheet), index, &at), kQelOk);
                for (uint16_t type = 0, length = 0; type != kBiffRecEof; at += 4 + length) {
                    ASSERT_EQ(BiffReadRecordHeader(book.xls()->stream, at, &type, &length), kQelOk);
                    uint16_t values = 0;
                    if (type == 0x1003 && length >= 8) {
                        ASSERT_EQ(StreamReadU16(book.xls()->stream, at + 4 + 6, &values), kQelOk);
                        counts.push_back(values);
                    }
                }
            }
            ASSERT_EQ(counts.size(), model->series.count);
            for (uint32_t i = 0; i < model->series.count; ++i) {
                ChartSeries* series = ChartGetSeries(model, i);
                const ChartValueList* values = ChartSeriesFindValueList(series, kChartValues);
                const bool lost =
                    ours.at("s" + std::to_string(i) + ".values").find("#REF!") != std::string::npos;
                EXPECT_EQ(values ? values->values.count : 0u, lost ? 0u : 6u) << "series " << i;
                EXPECT_EQ(counts[i], lost ? 1u : 6u) << "series " << i;
            }
            ChartFree(model);
            EngineFree(model);
            // Series as (values, x, name), in any order: LibreOffice lists them in plot order. A link
            // whose cells were all deleted reads #REF! here, as a cell formula would; LibreOffice
            // shows such a series empty and without its name.
            auto seriesOf = [](const std::map<std::string, std::string>& f, bool refIsEmpty) {
                std::multiset<std::string> out;
                const uint32_t n = f.count("series") ? uint32_t(std::stoul(f.at("series"))) : 0;
                for (uint32_t i = 0; i < n; ++i) {
                    const std::string p = "s" + std::to_string(i) + ".";
                    auto get = [&](const std::string& k) {
                        return f.count(p + k) ? f.at(p + k) : std::string();
                    };
                    std::string values = get("values"), name = get("name");
                    if (refIsEmpty && values.find("#REF!") != std::string::npos)
                        values = name = "";
                    out.insert(values + " | " + get("x") + " | " + name);
                }
                return out;
            };
            EXPECT_EQ(ours.at("series"), fields.at("series"));
            EXPECT_EQ(seriesOf(ours, true), seriesOf(fields, false));
            compared += uint32_t(fields.size());
        }
    }
    EXPECT_GT(compared, 100u);
}

// Charts this program inserts (every gallery entry, as a new chart sheet of a new workbook) and
// edits (a corpus chart: type, 3-D, extra lines, titles, names, fewer and more series, pie) read as
// LibreOffice and Gnumeric read them from the files the same cases saved
// (xls_chart_write_peers.tsv); deliberate differences are listed beside it.
TEST(XlsChartRead, WrittenAndEditedChartsReadAsThePeersReadThem) {
    if (CorpusPath("ole2/xls").empty())
        GTEST_SKIP() << "no corpus";
    std::map<std::pair<std::string, std::string>, std::map<std::string, std::string>> peers;
    for (const auto& row : CrTable("xls_chart_write_peers.tsv")) {
        ASSERT_EQ(row.size(), 4u);
        peers[{row[0], row[1]}][row[2]] = row[3];
    }
    TestAllowList allowed(SourceDir() + "/workbook/fileio/tests/data/xls_chart_write_peer_differences.tsv", 3);
    ASSERT_TRUE(allowed.Read());
    uint32_t compared = 0;
    for (const std::string& name : XlsChartCaseNames()) {
        SCOPED_TRACE(name);
        const bool fresh = XlsChartCaseIsNew(name);
        CrBook book(fresh ? std::string() : CorpusPath("ole2/xls/WithThreeCharts.xls"));
        ASSERT_EQ(book.result, kQelOk);
        if (fresh)
            ASSERT_EQ(XlsChartCaseData(book.document, &book.locale), kQelOk);
        ASSERT_EQ(XlsChartCaseApply(book.document, name, &book.locale), kQelOk);
        Sheet* sheet = DocumentGetActiveSheet(book.document);
        ChartModel* model = nullptr;
        ASSERT_EQ(SheetLoadChart(sheet, &model, nullptr, fresh ? -1 : 0), kQelOk);
        const std::map<std::string, std::string> ours = CrFacts(*model, &book.locale);
        ChartFree(model);
        EngineFree(model);
        for (const char* peer : {"lo", "gnm"}) {
            auto it = peers.find({peer, name});
            if (it == peers.end()) {
                ADD_FAILURE() << peer << " has no such case";
                continue;
            }
            for (const auto& [field, value] : it->second) {
                auto mine = ours.find(field);
                const std::string got = mine == ours.end() ? "(none)" : mine->second;
                if (got == value) {
                    ++compared;
                    continue;
                }
                if (allowed.Seen(std::string(peer) + "\t" + name + "\t" + field))
                    continue;
                ADD_FAILURE() << "difference\t" << peer << "\t" << name << "\t" << field << "\tpeer '"
                              << value << "', ours '" << got << "'";
            }
        }
    }
    EXPECT_GT(compared, 200u);
    allowed.Check();
}

// The workbooks saved both as .xls and as .xlsx by the same program give the same charts through
// both readers: type, title, axis titles and every series' ranges and name.
TEST(XlsChartRead, XlsAndXlsxPairsGiveTheSameCharts) {
    if (CorpusPath("ole2/xls").empty() || CorpusPath("ooxml/xlsx").empty())
        GTEST_SKIP() << "no corpus";
    uint32_t charts = 0;
    for (const char* stem : {"WithThreeCharts", "SimpleScatterChart"}) {
        SCOPED_TRACE(stem);
        CrBook xls(CorpusPath(std::string("ole2/xls/") + stem + ".xls"));
        CrBook xlsx(CorpusPath(std::string("ooxml/xlsx/") + stem + ".xlsx"));
        ASSERT_EQ(xls.result, kQelOk);
        ASSERT_EQ(xlsx.result, kQelOk);
        ASSERT_EQ(DocumentGetSheetCount(xls.document), DocumentGetSheetCount(xlsx.document));
        for (uint32_t s = 0; s < DocumentGetSheetCount(xls.document); ++s) {
            Sheet* a = DocumentGetSheet(xls.document, s);
            Sheet* b = DocumentGetSheet(xlsx.document, s);
            ASSERT_EQ(XlsChartTestNarrow(SheetGetName(a)), XlsChartTestNarrow(SheetGetName(b)));
            const bool chartSheet = SheetAsXls(a)->type == 2;
            const int32_t count = chartSheet ? 1 : int32_t(SheetAsXls(a)->charts.count);
            for (int32_t c = 0; c < count; ++c) {
                SCOPED_TRACE(XlsChartTestNarrow(SheetGetName(a)) + " chart " + std::to_string(c));
                const int32_t index = chartSheet ? -1 : c;
                ChartModel* ma = nullptr;
                ChartModel* mb = nullptr;
                uint32_t fromFile = 0;
                ASSERT_EQ(SheetLoadChart(a, &ma, nullptr, index), kQelOk);
                ASSERT_EQ(SheetLoadChart(b, &mb, &fromFile, chartSheet ? -1 : c), kQelOk);
                std::map<std::string, std::string> fa = CrFacts(*ma, &xls.locale),
                                                   fb = CrFacts(*mb, &xlsx.locale);
                ChartFree(ma);
                EngineFree(ma);
                if (fromFile) {
                    ChartFree(mb);
                    EngineFree(mb);
                }
                EXPECT_EQ(fa, fb);
                ++charts;
            }
        }
    }
    EXPECT_EQ(charts, 5u);
}
