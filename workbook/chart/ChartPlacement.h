// The chart picture in its pane: its size from the zoom, centring and the clamping of a pan, the
// pen following a pan; the value drawn for a point with stacking and percentages; and the per-kind
// item tests of line, scatter and pie charts that the tap test asks.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"

struct ChartLayer;
struct ChartItemInfo;

// Sets the pane (left, top, right, bottom), the chart size and the chart origin.
void ChartLayerPlace(ChartLayer* layer, int32_t left, int32_t top, int32_t right, int32_t bottom);
// Starts or follows a pan; true when the pen is on the pane or a pan is under way.
bool ChartLayerPenDown(ChartLayer* layer, int32_t x, int32_t y);
bool ChartLayerPenMove(ChartLayer* layer, int32_t x, int32_t y);

// The value drawn for point p of series s from its list of the kind: stacked charts sum series 0 to
// s, charts stacked to 100 % give percent of the point's total. 0 for what is missing.
double ChartPointValue(const ChartLayer* layer, uint32_t series, uint32_t point, uint32_t kind);

// dx, dy: the tap in pixels from the plot's origin, y growing upwards. Set the hit series and point.
bool ChartLineHit(ChartLayer* layer, double dx, double dy);
bool ChartScatterHit(ChartLayer* layer, double dx, double dy);
// x, y: canvas pixels.
bool ChartPieHit(ChartLayer* layer, int32_t x, int32_t y);

// Allocates the record's name, colour and value-text arrays for its counts; 0x07370001 on failure.
[[nodiscard]] QelError ChartItemInfoAlloc(ChartItemInfo* info);
