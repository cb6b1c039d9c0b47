// What a tap on the chart pane met (a bar, point or slice, or a category label), and the records the
// chart dialogs show: the tapped item's series names, colours and value texts, the numbered
// category list and the legend. Every text handed out is a new pool string owned by the record.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/engine/charts/ChartModel.h"

struct ChartLayer;

// Result kinds of a tap.
enum : uint32_t { kChartHitItem = 3, kChartHitCategory = 4 };

// The tapped item, for the item dialog. Freed with ChartItemInfoFree.
struct ChartItemInfo {
    uint32_t chartType;
    uint16_t stockMode;  // 1 high-low lines, 2 with up/down bars; left as given for other charts
    uint16_t entryCount; // series shown
    uint16_t valueCount;
    ChartColor* colors; // owned, one per entry
    WCHAR** names;      // owned array of owned strings, one per entry
    WCHAR** values;     // owned array of owned strings, valueCount of them
    uint8_t categoryIsLabel;
    WCHAR* percentText; // owned, pies only
};
void ChartItemInfoFree(ChartItemInfo* info);

// The numbered category list with the tapped label selected. Freed with WStrListFree(&entries).
struct ChartAxisInfo {
    WStrList entries;
    uint16_t selected;
};

// The pen went up at (x, y) of the pane: ends a pan and, unless the pen moved, finds an item
// (*kind 3) or a category label (*kind 4) and sets *hit; both are left alone on a miss.
void ChartLayerHitTest(ChartLayer* layer, int32_t x, int32_t y, uint32_t* kind, uint8_t* hit);
// (x, y) in canvas pixels of the picture.
bool ChartHitItem(ChartLayer* layer, int32_t x, int32_t y);
bool ChartBarHit(ChartLayer* layer, int32_t x, int32_t y);
// The colour that stands for point j of series i (series index i) in the dialogs.
void ChartItemColor(const ChartLayer* layer, ChartSeries* series, uint32_t seriesIndex, uint32_t point,
                    ChartColor* out);

// Each answers 0 or 0x07370001. The item and category records keep what was filled for the caller
// to free; the legend frees itself on failure.
[[nodiscard]] QelError ChartLayerGetItemInfo(ChartLayer* layer, ChartItemInfo* info);
[[nodiscard]] QelError ChartLayerGetCategoryLabels(ChartLayer* layer, ChartAxisInfo* info);
[[nodiscard]] QelError ChartLayerGetLegendEntries(ChartLayer* layer, ChartLegendList* list);
