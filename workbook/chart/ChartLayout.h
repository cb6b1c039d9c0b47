// The layout of a loaded chart inside its picture: font sizes fitted to the room, the title band,
// the axis-title bands, the room for tick labels and the plot rectangle, and the scales of both
// axes. Also the text services layout and drawing share: the chart font, texts drawn with a font per
// script, aligned and vertical texts cut to their room, and tick-label, data-label and title texts.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/engine/charts/ChartModel.h"

struct ChartLayer;

constexpr uint32_t kChartLabelChars = 255; // a tick-label text, without its terminator

// Lays the loaded chart out; 0 or the first error of the title text, the canvas or the tick labels.
[[nodiscard]] QelError ChartLayerLayout(ChartLayer* layer);
// The scales of both axes into the layer, and the origin offsets.
void ChartLayerScales(ChartLayer* layer);
// The tick-label font size that lets the labels of the axis fit.
[[nodiscard]] QelError ChartFitTickLabels(ChartLayer* layer, ChartAxis* axis);

// The width of a zero-terminated text in the layer's current font.
[[nodiscard]] QelError ChartMeasureText(ChartLayer* layer, const WCHAR* text, uint32_t* width);
// Selects the chart font (size zoomed) on the layer's canvas.
[[nodiscard]] QelError ChartSelectFont(ChartLayer* layer, int32_t size, bool bold);
// A zero-terminated text at (x, y), drawn in one run when all its characters share a script and
// character by character with each one's script otherwise.
[[nodiscard]] QelError ChartDrawText(ChartLayer* layer, const WCHAR* text, const ChartColor& color, int32_t x,
                                     int32_t y, int32_t size, bool bold);
// alignment 0 left, 1 centred, 2 right on x; cut with "..." to maxWidth when that is not 0.
[[nodiscard]] QelError ChartDrawTextAligned(ChartLayer* layer, const WCHAR* text, int32_t x, int32_t y,
                                            int32_t size, uint32_t alignment, uint32_t maxWidth);
// One character under the other, centred on x; alignment 0 from y down, 1 centred, 2 ending at y.
[[nodiscard]] QelError ChartDrawTextVertical(ChartLayer* layer, const WCHAR* text, int32_t x, int32_t y,
                                             int32_t size, uint32_t alignment, uint32_t maxHeight);

// The tick-label text of an axis value into out (room for kChartLabelChars + 1 characters).
void ChartAxisLabelText(ChartLayer* layer, ChartSeries* series, ChartAxis* axis, double value, WCHAR* out);
// A real number as a tick label shows it: the axis' number format, else two decimals, two
// significant digits beyond 100,000, or the whole number when the fraction is under 5 % of it.
void ChartRealLabelText(ChartLayer* layer, const ChartAxis* axis, double value, WCHAR* out);
// The text of one data value (value null: the number) into out, at most maxLength characters.
void ChartDataLabelText(ChartLayer* layer, ChartSeries* series, uint32_t axisType, const Value* value,
                        double number, uint32_t maxLength, WCHAR* out);
// The chart's title as a new pool string (the caller frees it), or null when it has none.
[[nodiscard]] QelError ChartTitleText(ChartLayer* layer, const ChartText* title, WCHAR** out);

// A whole number as "%d" does it, printed from the double beyond the 32-bit range.
void ChartFormatWhole(double value, WCHAR* out, uint32_t size);
