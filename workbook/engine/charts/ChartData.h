// The links between charts and cells in both directions: whether a series formula still points at
// live cells, clearing and refreshing the cached values from the cells, the source range and the
// ChartSpec derived back from a chart, the ChartSpec's series titles kept in step with its range, and a
// source range as the reference text of the wizard's range box.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/engine/charts/ChartModel.h"

struct Document;
struct Sheet;
struct WBuf;

// True when the formula below node can still serve as chart data (no reference to a deleted sheet).
bool ChartFormulaIsValid(const Formula* formula, const FormulaNode* node);
// Kind kChartName frees the series' name text; kinds kChartValues and kChartCategories free the
// value list of the kind and remove it from the series.
void ChartSeriesClearValues(ChartModel* model, ChartSeries* series, uint32_t kind);
// Walks a series formula from node (the root when null): every area reference goes to
// ChartCollectRange and every cell reference to ChartCollectCell with the series and kind. A
// reference to a deleted sheet answers 0x073700FF; the first error ends the walk.
[[nodiscard]] QelError ChartFormulaVisitRefs(ChartModel* model, Document* document, Sheet* sheet,
                                             const Formula* formula, const FormulaNode* node,
                                             ChartSeries* series, uint32_t kind);
// Re-reads the values, categories and names of every series from the cells (not for a chart whose
// series are not linked). The first error stops it; series done before keep their new values.
[[nodiscard]] QelError ChartRefreshFromCells(Document* document, ChartModel* model);
// The rectangle that holds every series' values, the direction and whether the series fit one
// rectangle on one sheet. Never fails.
void ChartGetSourceRange(const ChartModel* model, RangeRef* range, uint32_t* seriesInColumns,
                         uint8_t* irregular);
// Fills a ChartSpec from the chart; on failure the ChartSpec is empty and 0x07370001 answered.
[[nodiscard]] QelError ChartToSpec(const ChartModel* model, ChartSpec* spec);
// Makes the ChartSpec's series titles as many as its range holds series ("Series n" for new ones).
[[nodiscard]] QelError ChartSpecSetSeriesCount(ChartSpec* spec);
// The range as the text of the wizard's range box ("=Sheet1!A1:B2"); empty for a range over two
// sheets or none. *text receives a new pool string.
[[nodiscard]] QelError ChartRangeToText(const RangeRef* range, WCHAR** text);
// Whether a sheet name must be quoted to read back as the same name in a reference.
bool ChartSheetNameNeedsQuotes(const WCHAR* name);
