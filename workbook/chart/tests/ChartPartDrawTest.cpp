// Every chart of the corpus workbooks that the program draws, read from its part into the model
// of a chart sheet, is laid out and drawn on a recording canvas: the drawing succeeds, stays within
// its bounds and draws its series.
#include <map>
#include <string>

#include "workbook/fileio/chartparts/ChartPartRead.h"
#include "workbook/chart/tests/ChartLayerTestSupport.h"
#include "workbook/chart/tests/ChartPartTestSupport.h"

namespace {

class ChartPartDrawTest : public ChartLayerTest {
protected:
    void SetUp() override {
        ChartLayerTest::SetUp();
        if (!IsSkipped()) factory->record = true;
        FillData({u"A"}, {}, {{u"1"}, {u"2"}});
    }
};

} // namespace

TEST_F(ChartPartDrawTest, EveryCorpusChartReadFromItsPartDraws) {
    if (CorpusPath("ooxml/xlsx").empty()) GTEST_SKIP() << "no corpus";
    uint32_t drawn = 0;
    for (const char* workbook : {"WithChart.xlsx", "WithThreeCharts.xlsx", "WithChartSheet.xlsx",
                                 "SimpleScatterChart.xlsx", "123233_charts.xlsx", "gnumeric_excel12_charts.xlsx",
                                 "BlankSheetTypes.xlsm"}) {
        std::string bytes;
        ASSERT_TRUE(ReadHostFile(CorpusPath(std::string("ooxml/xlsx/") + workbook), bytes));
        for (const auto& [name, part] : ChartPartZipParts(bytes)) {
            if (name.rfind("xl/charts/chart", 0) != 0) continue;
            SCOPED_TRACE(std::string(workbook) + " " + name);
            SheetChartEntry entry{};
            ASSERT_EQ(ChartPartSummaryOf(part, &entry), kQelOk);
            const bool drawable = entry.kind == 0;
            SheetChartEntryFree(&entry);
            if (!drawable) continue;
            // The chart sheet's model takes the part's chart; its values are the part's caches.
            ChartModel* m = Insert(2);
            ASSERT_NE(m, nullptr);
            const EngineHost* host = m->host;
            ChartFree(m);
            ChartInit(m, host);
            XmlTokenizer tokenizer;
            XmlTokenizerInit(&tokenizer);
            ChartPartMemoryInput input{&part, 0};
            const ChartThemeLookup theme{ChartPartMemoryTheme, nullptr};
            ASSERT_EQ(XmlTokenizerStart(&tokenizer, ChartPartMemoryInput::Read, &input), 0u);
            ChartPartReader reader{&tokenizer, {}, &theme, nullptr};
            int32_t style = 0;
            const QelError e = ChartPartReadChartSpace(&reader, &style, m);
            XmlTokenizerFree(&tokenizer);
            ASSERT_EQ(e, kQelOk);
            m->flags |= kChartNotLinked;
            ChartLayerUnloadChart(&layer);
            ASSERT_EQ(Draw(240, 180), kQelOk);
            ASSERT_NE(factory->lastRecording, nullptr);
            const ChartRecordingCanvas* calls = factory->lastRecording;
            bool values = false;
            for (uint32_t s = 0; s < m->series.count; ++s) {
                const ChartValueList* list = ChartSeriesFindValueList(ChartGetSeries(m, s), kChartValues);
                for (uint32_t i = 0; list && i < list->values.count; ++i)
                    values |= static_cast<const Value*>(ChunkArrayAt(&list->values, i))->type != kValueEmpty;
            }
            // A chart with values draws shapes for them (bars, slices, lines or markers).
            const size_t shapes = calls->Count("FillRect") + calls->Count("FillPolygon") + calls->Count("DrawLine") +
                                  calls->Count("FillPie") + calls->Count("DrawPolyline") + calls->Count("FillEllipse");
            if (values) EXPECT_GT(shapes, 0u);
            EXPECT_LE(calls->Count("DrawLine"), 6000u);
            ++drawn;
        }
    }
    EXPECT_EQ(drawn, 26u);
}
