// The series of a chart drawn in the manner of its type: bars and columns (clustered, stacked,
// stacked to 100 %, horizontal, 3-D), scatter points and lines, lines and stock charts, areas and
// pies. The bar rectangles are also what the bar hit test finds.
#pragma once

#include <cstdint>

#include "platformlib/canvas/ICanvas.h"

struct ChartLayer;

void ChartDrawBars(ChartLayer* layer);
void ChartDrawScatter(ChartLayer* layer);
void ChartDrawLines(ChartLayer* layer);
void ChartDrawStock(ChartLayer* layer);
void ChartDrawAreas(ChartLayer* layer);
void ChartDrawPie(ChartLayer* layer);
// The rectangle of bar j of series i (empty for a series without values).
void ChartBarRect(const ChartLayer* layer, uint32_t series, uint32_t point, CanvasRect* out);
// The stacked bar under (x, y) as the drawing stacked it: one walk per category.
bool ChartStackedBarAt(const ChartLayer* layer, int32_t x, int32_t y, uint32_t* series, uint32_t* point);
// The bar options as the formulas take them: overlap held to -100..100, gap to 0..500 percent.
int32_t ChartBarOverlap(const ChartLayer* layer);
int32_t ChartBarGap(const ChartLayer* layer);

// The canvas's arcs take the chart's pie angles (radians, growing clockwise on the screen from three
// o'clock, as the hit test measures them) through this one conversion.
void ChartPieCanvasAngles(double a0, double a1, double* start, double* end);
