// Every corpus .xls chart of a kind the program draws, read from its chart substream, is laid out
// and drawn by the chart layer on a recording canvas: the drawing succeeds and draws shapes for
// every chart with values, each bar or column chart at least one bar per cached value.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "workbook/chart/tests/ChartLayerTestSupport.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/document/DocumentCharts.h"
#include "workbook/fileio/XlsDocument.h"
#include "wince/testing/TestSupport.h"

namespace {

class ChartXlsDrawTest : public ChartLayerTest {
protected:
    void SetUp() override {
        ChartLayerTest::SetUp();
        // The base SetUp may skip the test, yet control still comes back here, so factory is
        // touched only when it did not. Recording has to be on for lastRecording to be there after
        // a draw.
        if (!IsSkipped())
            factory->record = true;
    }
};

} // namespace

TEST_F(ChartXlsDrawTest, EveryDrawableCorpusChartDraws) {
    if (CorpusPath("ole2/xls").empty())
        GTEST_SKIP() << "no corpus";
    uint32_t drawn = 0;
    for (const char* file :
         {"SimpleChart.xls", "WithThreeCharts.xls", "SimpleScatterChart.xls", "BlankSheetTypes.xls",
          "chart-tests-excel.xls", "WithFormattedGraphTitle.xls", "EmbeddedChartHeaderTest.xls"}) {
        SCOPED_TRACE(file);
        // Both files live for one round of the loop, and the document opened on them is closed at
        // the end of that round.
        MemoryFile source, swap;
        MemoryFileLoad(&source, CorpusPath(std::string("ole2/xls/") + file));
        EngineHost xhost{};
        xhost.sourceFile = MemoryFileIo(&source);
        // Without a write function the document cannot write to its source through this host.
        xhost.sourceFile.WriteAt = nullptr;
        xhost.swapFile = MemoryFileIo(&swap);
        xhost.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(256) << 20; });
        Document* doc = nullptr;
        ASSERT_EQ(DocumentOpen(&xhost, &doc, 1, &book.locale, 0, nullptr), kQelOk);
        XlsDocument* xls = DocumentAsXls(doc);
        for (uint32_t s = 0; s < DocumentGetSheetCount(doc); ++s) {
            XlsSheet* sheet = xls->sheets[s];
            if (!sheet->bofPosition)
                continue;
            // A sheet of type 2 counts as a single chart, addressed by index -1; other sheets
            // number their charts from 0.
            const int32_t count = sheet->type == 2 ? 1 : int32_t(sheet->charts.count);
            DocumentSetActiveSheet(doc, DocumentGetSheet(doc, s));
            for (int32_t c = 0; c < count; ++c) {
                const int32_t index = sheet->type == 2 ? -1 : c;
                SCOPED_TRACE("sheet " + std::to_string(s) + " chart " + std::to_string(index));
                uint8_t unsupported = 0;
                ASSERT_EQ(SheetChartIsUnsupported(DocumentGetSheet(doc, s), index, &unsupported), kQelOk);
                if (unsupported)
                    continue;
                // This copy is loaded only to learn the type and count the cached values; the
                // layer is later given the document and index, not this model.
                ChartModel* model = nullptr;
                ASSERT_EQ(SheetLoadChart(DocumentGetSheet(doc, s), &model, nullptr, index), kQelOk);
                const uint32_t type = model->type;
                uint32_t values = 0;
                for (uint32_t i = 0; i < model->series.count; ++i)
                    if (const ChartValueList* list =
                            ChartSeriesFindValueList(ChartGetSeries(model, i), kChartValues))
                        values += list->values.count;
                ChartFree(model);
                // ChartFree releases what the model holds, EngineFree the model object itself.
                EngineFree(model);
                // Drops the previous chart, so that the draw below does not start with it still
                // loaded.
                ChartLayerUnloadChart(&layer);
                if (!host || hostWidth != 320 || hostHeight != 240)
                    MakeHost(320, 240);
                ASSERT_EQ(ChartLayerDraw(&layer, doc, host, 0, 0, 320, 240, index), kQelOk);
                ASSERT_NE(factory->lastRecording, nullptr);
                const ChartRecordingCanvas* calls = factory->lastRecording;
                const size_t shapes = calls->Count("FillRect") + calls->Count("FillPolygon") +
                                      calls->Count("DrawLine") + calls->Count("FillPie") +
                                      calls->Count("DrawPolyline") + calls->Count("FillEllipse");
                // A chart without cached values only has to draw successfully; it may leave the
                // canvas without shapes.
                if (values)
                    EXPECT_GT(shapes, 0u);
                // Bars may be recorded as rectangles or polygons, so both are added. Two series of
                // three values need at least 6; more is fine, since backgrounds can count too.
                if (values && type == kChartBar)
                    EXPECT_GE(calls->Count("FillRect") + calls->Count("FillPolygon"), size_t(values));
                ++drawn;
            }
        }
        // The layer lets go of its last chart before the document it was drawn from is closed.
        ChartLayerUnloadChart(&layer);
        DocumentClose(doc);
    }
    // Keeps the test from passing when nearly everything was skipped: at least 41 charts must have
    // been drawn across the files.
    EXPECT_GT(drawn, 40u);
}
