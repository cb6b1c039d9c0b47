// The corpus charts (.xls and .xlsx) drawn by the chart layer show as many bars, slices, areas and
// markers per series as LibreOffice draws in its PDF of the same workbook
// (tests/data/chart_pdf_counts.tsv, made once by tools/make_chart_pdf_counts.py with the legend
// taken away). The layer's legend may add one swatch per legend entry of a series. The charts
// listed in chart_pdf_count_differences.tsv differ for the reason given there, and must still
// differ (a listed chart that comes to agree is dropped from the list).
#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "workbook/engine/charts/ChartData.h"
#include "workbook/chart/tests/ChartLayerTestSupport.h"
#include "workbook/chart/tests/ChartPartTestSupport.h"
#include "workbook/document/DocumentCharts.h"
#include "workbook/fileio/XlsDocument.h"
#include "wince/testing/TestAllowList.h"
#include "wince/testing/TestSupport.h"

namespace {

struct PdfCountRow {
    std::string type;
    bool dim3d = false;
    uint32_t series = 0;
    std::vector<uint32_t> shapes;
};

std::vector<std::vector<std::string>> PdfCountReadTable(const std::string& name) {
    std::string text;
    EXPECT_TRUE(ReadHostFile(SourceDir() + "/workbook/chart/tests/data/" + name, text)) << name;
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> f = SplitTabs(line);
        rows.push_back(f);
    }
    return rows;
}

// Automatic colours of a chart are palette entries 16 + n mod 32; here each entry gets a colour
// no file uses, so that two series never share an automatic colour by the palette's repeats.
QelError PdfCountPalette(const Document*, uint32_t index, ChartColor* out) {
    *out = ChartColorMake(0, 3, uint8_t(index), 7);
    return kQelOk;
}

uint32_t PdfCountKey(uint8_t r, uint8_t g, uint8_t b) {
    return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

class ChartPdfCountTest : public ChartLayerTest {
protected:
    void SetUp() override {
        ChartLayerTest::SetUp();
        if (!IsSkipped())
            factory->record = true;
    }

    // The filled shapes of each series of the chart the layer drew last, by the colours the
    // layer gives its points and markers; ambiguous set when two series share a colour.
    std::vector<uint32_t> SeriesShapes(bool* ambiguous, uint32_t* total, std::vector<uint32_t>* swatches) {
        ChartModel* model = layer.model;
        std::map<uint32_t, std::set<uint32_t>> owners; // colour -> series
        swatches->assign(model->series.count, 1);
        for (uint32_t s = 0; s < model->series.count; ++s) {
            ChartSeries* series = ChartGetSeries(model, s);
            const uint32_t points = ChartListCount(ChartSeriesFindValueList(series, kChartValues));
            if (model->flags & kChartVaryColors)
                (*swatches)[s] = points;
            // Lines and scatter charts fill only their markers; the others their bars, slices
            // and areas.
            const bool markers = model->type == kChartLine || model->type == kChartScatter;
            for (uint32_t j = 0; j < (points ? points : 1); ++j) {
                ChartColor c{};
                if (markers) {
                    ChartMarkerFormat marker = *ChartPointMarkerFormat(model, series, j);
                    if (marker.automatic)
                        ChartDefaultMarker(&layer, series, s, &marker);
                    ChartMarkerColor(&layer, &marker, s, j, &c);
                } else {
                    ChartPointFillColor(&layer, series, s, j, &c);
                }
                owners[PdfCountKey(c.bytes[1], c.bytes[2], c.bytes[3])].insert(s);
            }
        }
        std::map<uint32_t, uint32_t> filled; // colour -> shapes
        uint32_t colour = 0;
        int64_t style = kCanvasFillSolid;
        for (const ChartCanvasCall& call : factory->lastRecording->calls) {
            if (call.op == "SetForeColor")
                colour = PdfCountKey(uint8_t(call.ints[0]), uint8_t(call.ints[1]), uint8_t(call.ints[2]));
            else if (call.op == "SetFillStyle")
                style = call.ints[0];
            else if ((call.op == "FillRect" || call.op == "FillPolygon" || call.op == "FillPie" ||
                      call.op == "FillEllipse") &&
                     style != 0)
                ++filled[colour];
            // Area series are drawn as their outlines, one polygon each.
            else if (call.op == "FramePolygon" && model->type == kChartArea)
                ++filled[colour];
        }
        std::vector<uint32_t> out(model->series.count, 0);
        *ambiguous = false;
        *total = 0;
        for (const auto& [c, series] : owners) {
            const uint32_t n = filled.count(c) ? filled[c] : 0;
            *total += n;
            if (series.size() > 1 && n)
                *ambiguous = true;
            out[*series.begin()] += n;
        }
        return out;
    }
};

} // namespace

TEST_F(ChartPdfCountTest, CorpusChartsDrawAsManyShapesAsLibreOffice) {
    if (CorpusPath("ole2/xls").empty() || CorpusPath("ooxml/xlsx").empty())
        GTEST_SKIP() << "no corpus";
    std::map<std::string, std::map<std::string, PdfCountRow>> table; // workbook -> "workbook/chart"
    for (const auto& f : PdfCountReadTable("chart_pdf_counts.tsv")) {
        ASSERT_GE(f.size(), 6u);
        PdfCountRow row{f[3], f[4] == "1", uint32_t(std::stoul(f[5])), {}};
        std::istringstream shapes(f.size() > 6 ? f[6] : std::string());
        for (std::string n; std::getline(shapes, n, ',');)
            row.shapes.push_back(uint32_t(std::stoul(n)));
        ASSERT_EQ(row.shapes.size(), row.series) << f[0];
        table[f[0]][f[1] + "/" + f[2]] = row;
    }
    // workbook, sheet, chart, reason
    TestAllowList listed(SourceDir() + "/workbook/chart/tests/data/chart_pdf_count_differences.tsv", 3);
    ASSERT_TRUE(listed.Read());
    uint32_t compared = 0, flagged = 0;
    for (auto& [workbook, charts] : table) {
        SCOPED_TRACE(workbook);
        std::string bytes;
        ASSERT_TRUE(ReadHostFile(CorpusPath(workbook), bytes));
        ChartPartBook book(bytes, true);
        ASSERT_EQ(book.result, kQelOk);
        Document* doc = book.document;
        const ChartLayerDocumentLookups lookups{doc, DocumentGetThemeColor, PdfCountPalette,
                                                DocumentUses1904Dates};
        ChartLayerSetDocumentCallbacks(&layer, &lookups);
        uint32_t seen = 0;
        for (uint32_t s = 0; s < DocumentGetSheetCount(doc); ++s) {
            Sheet* sheet = DocumentGetSheet(doc, s);
            std::vector<int32_t> indexes;
            if (XlsSheet* xls = SheetAsXls(sheet)) {
                if (!xls->bofPosition)
                    continue;
                if (xls->type == 2)
                    indexes.push_back(-1);
                else
                    for (uint32_t c = 0; c < xls->charts.count; ++c)
                        indexes.push_back(int32_t(c));
            } else if (MemSheet* mem = SheetAsMemSheet(sheet)) {
                for (uint32_t c = 0; c < mem->charts.count; ++c)
                    indexes.push_back(int32_t(c));
            }
            DocumentSetActiveSheet(doc, sheet);
            for (int32_t index : indexes) {
                const std::string key = std::to_string(s) + "/" + std::to_string(index < 0 ? 0 : index);
                SCOPED_TRACE(key);
                ASSERT_TRUE(charts.count(key)) << "not in the table";
                const PdfCountRow& want = charts[key];
                ++seen;
                uint8_t unsupported = 0;
                ASSERT_EQ(SheetChartIsUnsupported(sheet, index, &unsupported), kQelOk);
                if (unsupported) {
                    // Flagged and not drawn; LibreOffice draws them (a bar of pie as a pie).
                    EXPECT_TRUE(want.type == "BubbleDiagram" || want.type == "NetDiagram" ||
                                want.type == "FilledNetDiagram" || want.type == "PieDiagram")
                        << want.type;
                    ++flagged;
                    continue;
                }
                ChartLayerUnloadChart(&layer);
                if (!host || hostWidth != 640 || hostHeight != 480)
                    MakeHost(640, 480);
                ASSERT_EQ(ChartLayerDraw(&layer, doc, host, 0, 0, 640, 480, index), kQelOk);
                ASSERT_NE(layer.model, nullptr);
                bool ambiguous = false;
                uint32_t total = 0;
                std::vector<uint32_t> swatches;
                std::vector<uint32_t> ours = SeriesShapes(&ambiguous, &total, &swatches);
                std::vector<uint32_t> theirs = want.shapes;
                bool same = ours.size() == theirs.size();
                if (same && ambiguous) {
                    // Series sharing a colour are compared by their sum.
                    uint32_t sum = 0, allowed = 0;
                    for (uint32_t i = 0; i < theirs.size(); ++i) {
                        sum += theirs[i];
                        allowed += swatches[i];
                    }
                    same = total >= sum && total <= sum + allowed;
                } else if (same) {
                    // LibreOffice lists series in plot order, the model in file order: the counts
                    // are compared sorted, each within its legend swatches.
                    std::vector<std::pair<uint32_t, uint32_t>> mine;
                    for (uint32_t i = 0; i < ours.size(); ++i)
                        mine.push_back({ours[i], swatches[i]});
                    std::sort(mine.begin(), mine.end());
                    std::sort(theirs.begin(), theirs.end());
                    for (uint32_t i = 0; i < theirs.size() && same; ++i)
                        same = mine[i].first >= theirs[i] && mine[i].first <= theirs[i] + mine[i].second;
                }
                std::string shown;
                for (uint32_t n : ours)
                    shown += (shown.empty() ? "" : ",") + std::to_string(n);
                const std::string where = workbook + " " + key;
                const std::string at = workbook + "\t" + std::to_string(s) + "\t" +
                                       std::to_string(index < 0 ? 0 : index);
                if (listed.Lists(at)) {
                    if (!same)
                        listed.Seen(at);
                    continue;
                }
                EXPECT_TRUE(same) << where << " " << want.type << ": ours " << shown
                                  << (ambiguous ? " (shared colours)" : "");
                ++compared;
            }
        }
        EXPECT_EQ(seen, charts.size());
        ChartLayerUnloadChart(&layer);
    }
    listed.Check();
    EXPECT_EQ(compared, 57u);
    EXPECT_GT(flagged, 5u);
}
