// libFuzzer target: a chart substream appended to a new workbook's stream and listed as an
// embedded chart of its first sheet, then read into a model, checked for kinds not drawn, named,
// edited in place to a fixed column chart and adjusted for an inserted row. Any input must give an
// error code or a sane result, never a crash, a hang or a read outside a record.
#include <cstddef>
#include <cstdint>

#include "workbook/engine/charts/ChartBuild.h"
#include "workbook/engine/charts/ChartModel.h"
#include "workbook/base/ChunkArray.h"
#include "workbook/document/Document.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/document/DocumentCharts.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/fileio/XlsChart.h"
#include "workbook/fileio/XlsDocument.h"
#include "workbook/engine/formula/FormulaAdjust.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    MemoryFile swap;
    EngineHost host{};
    host.swapFile = MemoryFileIo(&swap);
    host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(64) << 20; });
    Document* document = nullptr;
    if (XlsDocumentOpen(&host, &document, 1, nullptr, nullptr) != kQelOk) {
        DocumentClose(document);
        return 0;
    }
    XlsDocument* doc = DocumentAsXls(document);
    XlsSheet* sheet = doc->sheets[0];
    const uint64_t end = doc->stream->getSize(doc->stream->user);
    uint32_t position = uint32_t(end);
    if (StreamWriteExact(doc->stream, position, data, uint32_t(size)) == kQelOk &&
        ChunkArrayInsertAt(&sheet->charts, sheet->charts.count, &position) == kQelOk) {
        ChartModel model{};
        (void)XlsChartRead(doc, &doc->host, doc->stream, position, &model);
        ChartFree(&model);
        uint8_t flag = 0;
        (void)XlsChartHasUnsupportedType(doc->stream, position, &flag);
        ChunkArray names{};
        if (SheetListChartNames(document, SheetFromXls(sheet), &names) == kQelOk) {
            for (uint32_t i = 0; i < names.count; ++i)
                EngineFree(*static_cast<WCHAR**>(ChunkArrayAt(&names, i)));
            ChunkArrayFree(&names);
        }
        SheetChange change{kSheetChangeRowsInserted, sheet, nullptr, 0, 0, sheet, 0, 2};
        (void)XlsChartAdjustForEdit(doc, &change);
        ChartSpec spec{};
        spec.type = kChartBar;
        spec.first.sheet = spec.last.sheet = sheet;
        spec.last.row = 3;
        spec.last.column = 1;
        spec.seriesInColumns = 1;
        (void)XlsChartApplySpec(doc, &spec, *static_cast<uint32_t*>(ChunkArrayAt(&sheet->charts, 0)));
    }
    DocumentClose(document);
    return 0;
}
