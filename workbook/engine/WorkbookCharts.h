// The charts of an in-memory workbook: chart sheets built from a ChartSpec, charts changed to a new
// spec, and the loading of every chart before an operation that needs them all.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/engine/charts/ChartStyle.h"

struct ChartSpec;
struct Document;
struct EngineLocale;
struct MemSheet;

// The theme lookup the engine gives chart styles: the document's theme colours by name.
ChartThemeLookup WorkbookChartThemeLookup(Document* document);
// Makes sure every chart of every sheet is loaded; the first error is answered.
[[nodiscard]] QelError WorkbookLoadAllCharts(Document* document);
// Builds the chart of a chart sheet from the ChartSpec (0x073700FF when the sheet has one already) and
// names the sheet after the chart title. Nothing is left in the sheet on failure.
[[nodiscard]] QelError MemSheetCreateChart(Document* document, MemSheet* sheet, const ChartSpec* spec,
                                           const EngineLocale* locale);
// A new chart sheet at the end with its chart, made the active sheet; on failure the workbook is as
// before.
[[nodiscard]] QelError WorkbookAddChartSheet(Document* document, const ChartSpec* spec,
                                             const EngineLocale* locale);
// Applies the ChartSpec to the chart with that index (-1: the first) of the active sheet and marks it
// changed.
[[nodiscard]] QelError WorkbookUpdateChart(Document* document, const ChartSpec* spec, int32_t index);
