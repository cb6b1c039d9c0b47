// Drawing a laid-out chart: the order (backgrounds, gridlines, series, axes, title), the chart and
// plot areas, the axes with their tick marks, labels and titles, and the 3-D faces and boxes that
// the series drawing uses too.
#pragma once

#include <cstdint>

struct ChartLayer;
struct ChartProjector;

void ChartLayerDrawChart(ChartLayer* layer);
// Pass 0 before the series (gridlines, 3-D walls), pass 1 after them (lines, marks, labels, titles).
void ChartDrawAxes(ChartLayer* layer, uint32_t pass);
void ChartDrawPlotArea(ChartLayer* layer);

// A face of four projected points: parallel to the screen (width and height, no extent), a side
// face (width 0) or a top face (height 0), reaching from depth d back by the extent.
void ChartDrawFace(ChartProjector* projector, int32_t x, int32_t y, int32_t d, int32_t width, int32_t height,
                   int32_t extent, bool filled);
void ChartDrawLine3D(ChartProjector* projector, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t d1,
                     int32_t d2);
// faces: bit 0 top, bit 1 front, bit 2 right; filled boxes shade the top and the side.
void ChartDrawBox(ChartProjector* projector, int32_t x, int32_t y, int32_t d, int32_t width, int32_t height,
                  int32_t extent, bool filled, uint32_t faces);
