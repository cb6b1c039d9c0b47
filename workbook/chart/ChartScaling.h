// What each axis carries and shows: its value kind (whole numbers, reals or category labels), the
// data range it must cover, a rounded major unit, where its line lies and how far category labels
// move into their slots.
#pragma once

#include <cstdint>

#include "platformlib/canvas/ICanvas.h"

struct ChartAxis;
struct ChartLayer;
struct ChartModel;

enum : int32_t { kChartKindWhole = 1, kChartKindReal = 2, kChartKindCategory = 3 };

// The value kind of the axis, computed once and cached in the axis.
int32_t ChartAxisValueKind(const ChartModel* model, ChartAxis* axis);
// The range the axis of the type must show; 0 to 1 without such an axis.
void ChartAxisDataRange(const ChartLayer* layer, uint32_t axisType, double* minimum, double* maximum);
// A rounded major unit for a raw step over a span.
double ChartAxisNiceUnit(const ChartLayer* layer, ChartAxis* axis, double rawStep, double span);
// Half the pixel width of one category slot (category axes of bar and line charts), else 0.
int32_t ChartCategoryOffset(const ChartLayer* layer, CanvasPoint start, CanvasPoint end,
                            const ChartAxis* axis, uint32_t categoryCount);
bool ChartAxisIsHorizontal(const ChartLayer* layer, const ChartAxis* axis);
// The axis line along the plot's edge, or through the other axis' zero with atCrossing.
void ChartAxisLinePoints(const ChartLayer* layer, const ChartAxis* axis, CanvasPoint* start, CanvasPoint* end,
                         bool atCrossing);

// The automatic bits of an axis' scale, with stored values that cannot serve (not finite; a unit
// that is not positive) counted as automatic.
bool ChartAxisAutoMinimum(const ChartAxis* axis);
bool ChartAxisAutoMaximum(const ChartAxis* axis);
bool ChartAxisAutoMajorUnit(const ChartAxis* axis);
