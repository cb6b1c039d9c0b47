// The charts of a workbook through the document interface: loading a chart's model, whether it can
// be shown, the names of a sheet's charts, a new chart sheet from a ChartSpec and an existing chart
// changed to a new one. The in-memory workbook keeps its charts as models; an .xls workbook keeps
// them as chart substreams, read again into a model at each load.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"

struct ChartModel;
struct ChartSpec;
struct ChunkArray;
struct Document;
struct EngineLocale;
struct Sheet;

// The chart with that index (-1: the first, or a chart sheet's own) of the sheet. In memory *out is
// the sheet's own model (borrowed) and *fromFile 0; a model read from a file (*fromFile 1) belongs to
// the caller. 0x073700FF for an index past the sheet's charts.
[[nodiscard]] QelError SheetLoadChart(Sheet* sheet, ChartModel** out, uint32_t* fromFile, int32_t index);
// *flag 1 for a chart of a kind the program does not draw.
[[nodiscard]] QelError SheetChartIsUnsupported(Sheet* sheet, int32_t index, uint8_t* flag);
// out (a ChunkArray of new wide strings) receives the names of the sheet's charts that have one.
[[nodiscard]] QelError SheetListChartNames(Document* document, Sheet* sheet, ChunkArray* out);
// A new chart sheet at the end built from the chart description, named after its title and made active.
[[nodiscard]] QelError DocumentInsertChartSheet(Document* document, const ChartSpec* spec,
                                                const EngineLocale* locale);
// Changes chart index (-1: the first) of the active sheet to the chart description.
[[nodiscard]] QelError SheetEditChart(Document* document, const ChartSpec* spec, int32_t index);
