// Formats, colours and markers as the drawing sees them: the line, fill and marker of a point (its
// own, the series', or the chart's default), automatic colours from the document's palette, the
// legend count, and the canvas pen and fill set from a format. Markers are drawn here too.
#pragma once

#include <cstdint>

#include "platformlib/canvas/ICanvas.h"
#include "workbook/engine/charts/ChartModel.h"

struct ChartLayer;

// The format of the point: its own entry, else the series' first, else the chart's default.
ChartLineFormat* ChartPointLineFormat(ChartModel* model, ChartSeries* series, uint32_t point);
ChartAreaFormat* ChartPointFillFormat(ChartModel* model, ChartSeries* series, uint32_t point);
ChartMarkerFormat* ChartPointMarkerFormat(ChartModel* model, ChartSeries* series, uint32_t point);

// Palette entry 16 + n mod 32 of the document; black (mode 255) when the lookup fails.
void ChartAutomaticColor(const ChartLayer* layer, uint32_t n, ChartColor* out);
void ChartPointFillColor(const ChartLayer* layer, ChartSeries* series, uint32_t seriesIndex, uint32_t point,
                         ChartColor* out);
void ChartPointLineColor(const ChartLayer* layer, ChartSeries* series, uint32_t seriesIndex, uint32_t point,
                         ChartColor* out);
void ChartMarkerColor(const ChartLayer* layer, const ChartMarkerFormat* marker, uint32_t seriesIndex,
                      uint32_t point, ChartColor* out);
uint32_t ChartLegendEntryCount(const ChartLayer* layer);

void ChartApplyAreaFormat(ChartLayer* layer, const ChartAreaFormat* fill, bool useDefaultColor);
void ChartApplyPointFill(ChartLayer* layer, ChartSeries* series, uint32_t seriesIndex, uint32_t point);
void ChartApplyLineFormat(ChartLayer* layer, const ChartLineFormat* line);
void ChartApplyPointLine(ChartLayer* layer, ChartSeries* series, uint32_t seriesIndex, uint32_t point);
// The pen for an area series' outline: its fill colour, inverted where it equals the plot area's.
void ChartApplyAreaOutline(ChartLayer* layer, ChartSeries* series, uint32_t seriesIndex, uint32_t point);
void ChartDefaultMarker(const ChartLayer* layer, ChartSeries* series, uint32_t seriesIndex,
                        ChartMarkerFormat* out);
void ChartDrawMarker(ChartLayer* layer, ChartSeries* series, uint32_t seriesIndex, uint32_t point,
                     CanvasPoint at);
// Marker sizes from a file are held to 2-72 points (0 still means no marker).
uint32_t ChartMarkerSizeTwips(uint32_t size);
// Ascent + descent + 1 of the canvas's current font, 0 when the canvas cannot say.
int32_t ChartTextLineHeight(const ChartLayer* layer);

// The canvas state from chart colours: the drawing ignores the canvas's answers, as a pen or colour
// that cannot be set only changes how the next shape looks.
CanvasColor ChartCanvasColor(const ChartColor& color);
void ChartCanvasSetColor(ICanvas* canvas, const ChartColor& color);
void ChartCanvasSetFill(ICanvas* canvas, uint16_t style);
void ChartCanvasSetPen(ICanvas* canvas, uint16_t style, int32_t width);
void ChartCanvasLine(ICanvas* canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
