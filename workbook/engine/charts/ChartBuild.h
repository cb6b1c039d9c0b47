// Building charts from a ChartSpec and changing them to a new one, freeing charts and series, the
// list operations the chart readers and writers share, the handlers that collect cell values into
// a series while its formula is walked, and the heading tests of the chart wizard's selection.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/engine/charts/ChartModel.h"
#include "workbook/engine/charts/ChartStyle.h"

struct CellValue;
struct Document;
struct EngineHost;
struct EngineLocale;
struct Sheet;

// Builds a new chart from the ChartSpec over the sheet's cells, refreshed from them and styled (style 0,
// or the stock formats with high-low lines). *out receives a new record from the engine's pool that
// the caller frees with ChartFree and EngineFree; on failure nothing is left and *out is null.
[[nodiscard]] QelError ChartCreateFromSpec(Document* document, Sheet* sheet, const ChartSpec* spec,
                                           const EngineHost* host, ChartModel** out,
                                           const ChartThemeLookup* theme);
// Applies a ChartSpec to an existing chart and then the style the sheet's chart table keeps for it. A chart
// whose series are not one rectangle is left unchanged. A failure keeps the changes made before it.
[[nodiscard]] QelError ChartUpdateFromSpec(Document* document, Sheet* sheet, const ChartSpec* spec,
                                           ChartModel* model, const EngineHost* host,
                                           const ChartThemeLookup* theme, int32_t style);

// The limits of a chart the wizard makes: 0x07371735 when a series would hold more than 32,000
// points or the ChartSpec names 256 series or more.
[[nodiscard]] QelError ChartSpecCheckLimits(const ChartSpec* spec);

// The number of columns (byColumns) or rows of the ChartSpec's source range.
uint32_t ChartRangeLineCount(const ChartSpec* spec, bool byColumns);
// The number of series the ChartSpec's range holds: one per line, less the x line of a scatter chart
// that has more than one line.
uint32_t ChartSpecSeriesCapacity(const ChartSpec* spec);
// The cells of series index (kind kChartValues) or of the categories (kChartCategories) inside the
// spec's source range; both corners name the source's first sheet.
void ChartSourceGetSeriesRange(const ChartSpec* spec, RangeRef* range, uint32_t index, uint32_t kind);

// The formula of the kind (values, categories, name) when its present flag is set, else null.
Formula* ChartSeriesGetFormula(ChartSeries* series, uint32_t kind);
ChartSeries* ChartFindSeriesByNumber(const ChartModel* model, uint32_t number);
// Stores a fill in the series' fill list: it replaces the entry of the same point; a new
// whole-series entry goes first, a point entry last.
[[nodiscard]] QelError ChartSeriesSetFill(ChartSeries* series, const ChartAreaFormat* fill);
// Inserts every element of source at the same index into destination; 0x073700FF for lists of
// different element sizes.
[[nodiscard]] QelError ChartFormatListCopy(ChunkArray* destination, const ChunkArray* source);
// Removes from every series the fills, lines and markers a chart style made.
void ChartRemoveStyleFormats(ChartModel* model);

// Releases. The records themselves belong to their holders.
void ChartTextFree(ChartText* text);
void ChartSeriesFree(ChartSeries* series);
void ChartFree(ChartModel* model);

// The reference handlers of the series-formula walk: they append the referenced cells' values to
// the series' value list of the kind (kind kChartName: the cell's text becomes the series name).
// A reference to a deleted sheet collects nothing. defaultSheet stands for references that name no
// sheet.
[[nodiscard]] QelError ChartCollectRange(Document* document, Sheet* defaultSheet, ChartModel* model,
                                         const CellValue* value, ChartSeries* series, uint32_t kind);
[[nodiscard]] QelError ChartCollectCell(Document* document, Sheet* defaultSheet, ChartModel* model,
                                        const CellRef* ref, ChartSeries* series, uint32_t kind);

// 1 when every cell of the row (column) segment is a plain cell holding a text; 0 at the first that
// is not, or when a lookup fails.
int ChartRowIsAllText(Sheet* sheet, uint32_t firstColumn, uint32_t lastColumn, uint32_t row,
                      const EngineLocale* locale);
int ChartColumnIsAllText(Sheet* sheet, uint32_t firstRow, uint32_t lastRow, uint32_t column,
                         const EngineLocale* locale);
