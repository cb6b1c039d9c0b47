// The geometry every chart drawing shares: the oblique projection that gives 3-D charts their depth,
// values and categories turned into canvas points, the depth of the extrusion and of a bar, the
// plot clip, tick marks along an axis, and the sums that stacking, percentages and pies need.
#pragma once

#include <cstdint>

#include "platformlib/canvas/ICanvas.h"

struct ChartLayer;
struct ChartModel;
struct ChartSeries;
struct ChartValueList;
struct Value;

// The layer's 3-D projector: a point moves right by x factor and up by y factor per pixel of depth.
struct ChartProjector {
    ICanvas* canvas; // borrowed
    double xFactor;
    double yFactor;
    int32_t depthOffset; // added to every projected depth
};

// x factor sin(angle) / divisor, y factor cos(angle) / divisor.
void ChartProjectorInit(ChartProjector* projector, double angle, int32_t depthOffset, double divisor);
// 30 degrees, divisor 2: bars, lines and the walls.
void ChartProjectorSetBarView(ChartProjector* projector, int32_t depthOffset);
// 0 degrees, divisor 4: the flattened 3-D pie.
void ChartProjectorSetPieView(ChartProjector* projector, int32_t depthOffset);
void ChartProject(const ChartProjector* projector, int32_t x, int32_t y, int32_t depth, CanvasPoint* out);
// The opposite move, truncated: carries a tapped point back onto a plane of that depth.
void ChartProjectBack(const ChartProjector* projector, int32_t x, int32_t y, int32_t depth, CanvasPoint* out);

void ChartComputeDepth(ChartLayer* layer);
int32_t ChartBarDepth(const ChartLayer* layer);
// Saves the canvas clip into *saved and clips to the plot area (grown by the depth in 3-D).
void ChartSetPlotClip(ChartLayer* layer, CanvasRect* saved);

void ChartValueToPoint(const ChartLayer* layer, CanvasPoint* out, double value, uint32_t pointIndex);
// Point i of a scatter series from its x list (null: the x value is i + 1) and y list.
void ChartScatterPointPosition(const ChartLayer* layer, const ChartValueList* xList,
                               const ChartValueList* yList, uint32_t i, CanvasPoint* out, bool* empty);

// Tick marks and gridlines along the axis from start to end: one mark per step from the minimum to
// the maximum (from 0 both ways when the axis crosses 0), at most kChartMaxMarksPerAxis of them.
void ChartDrawScaleMarks(ChartLayer* layer, CanvasPoint start, CanvasPoint end, double minimum,
                         double maximum, double step, int32_t length, int32_t offset);
void ChartDrawScaleMark(ChartLayer* layer, CanvasPoint start, CanvasPoint end, CanvasPoint direction,
                        double fraction, int32_t length, int32_t offset);
// However a hostile scale asks, an axis gets no more marks, gridlines or labels than this.
constexpr uint32_t kChartMaxMarksPerAxis = 1000;
// The values from minimum to maximum in steps, from 0 both ways when the range crosses 0 (where 0
// comes twice), as the marks and the labels walk them; at most kChartMaxMarksPerAxis values. A step
// that is not positive and finite, or a range that is not finite, gives none.
uint32_t ChartScaleValues(double minimum, double maximum, double step, double* out);

bool ChartHasValues(const ChartLayer* layer);
// Pies, charts stacked to 100 % and 3-D stacked areas sum absolute values.
bool ChartUsesMagnitudes(const ChartLayer* layer);
double ChartSumValues(const ChartLayer* layer);
// The sum of value point of the kind's lists of series 0 to lastSeries.
double ChartSumPoint(const ChartLayer* layer, uint32_t lastSeries, uint32_t kind, uint32_t point);

void RectNormalize(CanvasRect* rect);
// Brings the angles (radians) into the front half of a pie seen from above, 0 to pi.
void ChartClipArcToFront(double* start, double* end);

// Element i of a list as a number: false for a missing list or element, a value that is not a
// number, and a number that is not finite (such values count as empty everywhere in the drawing).
bool ChartListNumber(const ChartValueList* list, uint32_t i, double* out);
// The value of a list as a value record, or null past its end.
const Value* ChartListValue(const ChartValueList* list, uint32_t i);
bool ChartValueNumber(const Value* value, double* out);
uint32_t ChartListCount(const ChartValueList* list);

// A computed position as a pixel: truncated toward zero and held to the 32-bit range (NaN gives 0),
// so that no scale a file can set makes a conversion undefined.
int32_t ChartTruncate(double value);
