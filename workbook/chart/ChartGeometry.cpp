// The shared geometry of the chart drawing: projection, value positions, plot clip, scale marks and
// sums over the series.
#include "workbook/chart/ChartGeometry.h"

#include <cmath>

#include "workbook/chart/ChartLayer.h"
#include "workbook/engine/charts/ChartModel.h"
#include "workbook/engine/CellValue.h"

namespace {

// Turns chart values into canvas positions and gathers the figures the drawing needs from the
// series. Values pass through one number test, which skips whatever is not a usable number, and
// positions pass through one saturating conversion to 32 bits. Positions rest on the plot
// rectangle, scales and origin offsets kept in the layer, which must be set before these functions
// are called. For 3-D charts the layer's projector and depth must also be ready before the plot
// clip is set.
constexpr double kGeometryTwoPi = 6.283185307179586;
constexpr double kGeometryPi = 3.141592653589793;

const ChartValueList* GeometrySeriesList(const ChartModel* model, uint32_t series, uint32_t kind) {
    return ChartSeriesFindValueList(ChartGetSeries(model, series), kind);
}

} // namespace

// Converting a double outside the range of int32_t is undefined in C++, so large values are pinned
// to the limits and NaN becomes 0. Otherwise the fraction is dropped toward zero: -3.7 gives -3.
int32_t ChartTruncate(double value) {
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return int32_t(value);
}

// Accepts integers and finite numbers only. On failure out is left untouched, so callers set their
// own fallback beforehand or afterwards.
bool ChartValueNumber(const Value* value, double* out) {
    if (!value)
        return false;
    if (value->type == kValueInt) {
        *out = value->integer;
        return true;
    }
    if (value->type == kValueNumber && std::isfinite(value->number)) {
        *out = value->number;
        return true;
    }
    return false;
}

// A null list or an index past the end gives null, which ChartValueNumber takes as no number.
// Series of unequal length can thus be walked with one shared index.
const Value* ChartListValue(const ChartValueList* list, uint32_t i) {
    if (!list || i >= list->values.count)
        return nullptr;
    return static_cast<const Value*>(ChunkArrayAt(&list->values, i));
}

bool ChartListNumber(const ChartValueList* list, uint32_t i, double* out) {
    return ChartValueNumber(ChartListValue(list, i), out);
}

uint32_t ChartListCount(const ChartValueList* list) {
    return list ? list->values.count : 0;
}

// The factors are the shift right and up per unit of depth. The divisor foreshortens the depth and
// must not be zero.
void ChartProjectorInit(ChartProjector* projector, double angle, int32_t depthOffset, double divisor) {
    projector->xFactor = std::sin(angle) / divisor;
    projector->yFactor = std::cos(angle) / divisor;
    projector->depthOffset = depthOffset;
}

// An angle of 30 degrees with divisor 2 gives factors of 0.25 and about 0.433, so a depth of 100
// with no offset moves a point 25 right and about 43 up.
void ChartProjectorSetBarView(ChartProjector* projector, int32_t depthOffset) {
    ChartProjectorInit(projector, kGeometryPi / 6, depthOffset, 2);
}

// Angle 0 has no sideways shift: depth moves a point straight up by a quarter of its amount.
void ChartProjectorSetPieView(ChartProjector* projector, int32_t depthOffset) {
    ChartProjectorInit(projector, 0, depthOffset, 4);
}

// Adding 0.5 before the truncation rounds non-negative coordinates to the nearest unit. Up on the
// screen is a smaller y, hence the minus.
void ChartProject(const ChartProjector* projector, int32_t x, int32_t y, int32_t depth, CanvasPoint* out) {
    const double z = double(depth) + projector->depthOffset;
    out->x = ChartTruncate(x + z * projector->xFactor + 0.5);
    out->y = ChartTruncate(y - z * projector->yFactor + 0.5);
}

// Undoes the shift of ChartProject for a known depth. It truncates without the added half, so a
// round trip can differ by a unit.
void ChartProjectBack(const ChartProjector* projector, int32_t x, int32_t y, int32_t depth,
                      CanvasPoint* out) {
    const double z = double(depth) + projector->depthOffset;
    out->x = ChartTruncate(x - z * projector->xFactor);
    out->y = ChartTruncate(y + z * projector->yFactor);
}

// Takes the smaller of half the plot height and the category width, then shares it among series
// that are not stacked. Height 300, xScale 60 and three clustered series give 60 / 3 = 20.
void ChartComputeDepth(ChartLayer* layer) {
    const int32_t half = layer->plot.height / 2;
    const int32_t scale = ChartTruncate(layer->xScale);
    int32_t depth = half < scale ? half : scale;
    const ChartModel* model = layer->model;
    if (model && !(model->flags & kChartStacked) && model->series.count > 0)
        depth /= int32_t(model->series.count);
    layer->depth = depth;
}

int32_t ChartBarDepth(const ChartLayer* layer) {
    const ChartModel* model = layer->model;
    int32_t gap = model ? model->option2 : 0;
    gap = gap < 0 ? 0 : gap > 500 ? 500 : gap;
    // Each percent of gap takes 0.2 percent off the depth: depth 20 with gap 50 gives 18. A gap of
    // 500 leaves 0, and the 1 added at the end still gives the bar some depth.
    double d = (1000 - 2 * gap) * double(layer->depth) * 0.001;
    if (model && !(model->flags & kChartStacked) && model->series.count > 0)
        d /= double(model->series.count);
    return ChartTruncate(d + 1);
}

// The clip in force is handed back through saved so that the caller can restore it. If the canvas
// cannot report one, the offscreen bounds stand in; without a canvas saved stays empty.
void ChartSetPlotClip(ChartLayer* layer, CanvasRect* saved) {
    ICanvas* canvas = layer->canvas;
    *saved = CanvasRect{};
    if (!canvas)
        return;
    if (canvas->GetClipRect(saved) != kQelOk)
        *saved = layer->offscreenBounds;
    CanvasRect clip = layer->plot;
    // A 3-D plot reaches above and to the right of its front rectangle. The top is raised to the
    // projected corner and the width grows by the same projection, while the bottom edge stays at
    // the front plot's.
    if (layer->model && (layer->model->flags & kChart3D)) {
        CanvasPoint corner{}, size{};
        ChartProject(&layer->projector, layer->plot.x, layer->plot.y, layer->depth, &corner);
        ChartProject(&layer->projector, layer->plot.width, 0, layer->depth, &size);
        clip.y = corner.y;
        clip.width = size.x;
        clip.height = layer->plot.y + layer->plot.height - corner.y;
    }
    (void)canvas->SetClipRect(&clip);
}

void ChartValueToPoint(const ChartLayer* layer, CanvasPoint* out, double value, uint32_t pointIndex) {
    const CanvasRect& p = layer->plot;
    const ChartModel* model = layer->model;
    if (model && (model->flags & kChartHorizontal)) {
        // Sideways, the value runs along the value axis' scale and the category up the plot.
        out->x = ChartTruncate(p.x + (value - layer->yMinimum) * layer->yScale);
        out->y = ChartTruncate(p.y + p.height - (pointIndex + 0.5) * layer->xScale);
        return;
    }
    // The added half puts the point in the middle of its category: point 2 with xScale 50 and a
    // plot starting at 100 lands at 2.5 * 50 + 100 = 225.
    out->x = ChartTruncate((pointIndex + 0.5) * layer->xScale + p.x);
    if (model && model->type == kChartScatter)
        out->x -= layer->yOriginOffset;
    out->y = ChartTruncate(p.y + p.height - (value - layer->yMinimum) * layer->yScale + layer->xOriginOffset);
}

// Without an x list the points sit at 1, 2, 3 and so on, and a text x counts the same way. A
// missing or unusable x or y sets empty, but out is still filled, using 0 for the missing
// coordinate.
void ChartScatterPointPosition(const ChartLayer* layer, const ChartValueList* xList,
                               const ChartValueList* yList, uint32_t i, CanvasPoint* out, bool* empty) {
    *empty = false;
    double x = i + 1.0;
    if (xList) {
        const Value* v = ChartListValue(xList, i);
        if (v && v->type == kValueText) {
            x = i + 1.0;
        } else if (!ChartValueNumber(v, &x)) {
            *empty = true;
            x = 0;
        }
    }
    const CanvasRect& p = layer->plot;
    out->x = ChartTruncate(x * layer->xScale + p.x - layer->xOriginOffset);
    double y = 0;
    if (!ChartListNumber(yList, i, &y)) {
        *empty = true;
        out->y = ChartTruncate(double(p.y) + p.height + layer->yOriginOffset);
        return;
    }
    out->y = ChartTruncate(double(p.y) + p.height + layer->yOriginOffset - y * layer->yScale);
}

// Writes at most kChartMaxMarksPerAxis values, so out needs room for that many. Each value is
// computed from k rather than by repeated addition, which keeps rounding errors from building up.
// A step that is zero, negative or not finite gives no marks.
uint32_t ChartScaleValues(double minimum, double maximum, double step, double* out) {
    if (!(step > 0) || !std::isfinite(step) || !std::isfinite(minimum) || !std::isfinite(maximum))
        return 0;
    uint32_t n = 0;
    // When the range spans zero, marks are counted outward from zero so that they fall on
    // multiples of the step. From -2 to 3 by 1 the list is 0, -1, -2, 0, 1, 2, 3: not ascending,
    // and with zero in both walks.
    if (minimum < 0 && maximum > 0) {
        for (uint32_t k = 0; n < kChartMaxMarksPerAxis; ++k) {
            const double v = -double(k) * step;
            if (v < minimum)
                break;
            out[n++] = v;
        }
        for (uint32_t k = 0; n < kChartMaxMarksPerAxis; ++k) {
            const double v = double(k) * step;
            if (v > maximum)
                break;
            out[n++] = v;
        }
    } else if (minimum <= maximum) {
        for (uint32_t k = 0; n < kChartMaxMarksPerAxis; ++k) {
            const double v = minimum + double(k) * step;
            if (v > maximum)
                break;
            out[n++] = v;
        }
    }
    return n;
}

void ChartDrawScaleMarks(ChartLayer* layer, CanvasPoint start, CanvasPoint end, double minimum,
                         double maximum, double step, int32_t length, int32_t offset) {
    const double span = maximum - minimum;
    // The span divides each value below, so an empty or infinite range draws nothing.
    if (span == 0 || !std::isfinite(span))
        return;
    // Marks stand across the axis: sideways on a vertical one, downward on a horizontal one.
    const CanvasPoint direction = start.x == end.x ? CanvasPoint{1, 0} : CanvasPoint{0, 1};
    double values[kChartMaxMarksPerAxis];
    const uint32_t n = ChartScaleValues(minimum, maximum, step, values);
    for (uint32_t i = 0; i < n; ++i)
        ChartDrawScaleMark(layer, start, end, direction, (values[i] - minimum) / span, length, offset);
}

void ChartDrawScaleMark(ChartLayer* layer, CanvasPoint start, CanvasPoint end, CanvasPoint direction,
                        double fraction, int32_t length, int32_t offset) {
    if (!layer->canvas)
        return;
    // Fraction 0 is at start.x but at end.y, so a vertical axis is passed from top to bottom and
    // its values grow upward. The mark runs from offset before the axis to length beyond it.
    const double x = start.x + double(end.x - start.x) * fraction;
    const double y = end.y - double(end.y - start.y) * fraction;
    const CanvasPoint a{ChartTruncate(x - double(offset) * direction.x),
                        ChartTruncate(y - double(offset) * direction.y)};
    const CanvasPoint b{ChartTruncate(x + double(length) * direction.x),
                        ChartTruncate(y + double(length) * direction.y)};
    (void)layer->canvas->DrawLine(&a, &b);
}

bool ChartHasValues(const ChartLayer* layer) {
    const ChartModel* model = layer->model;
    if (!model)
        return false;
    for (uint32_t i = 0; i < model->series.count; ++i)
        if (GeometrySeriesList(model, i, kChartValues))
            return true;
    return false;
}

// Pies, percent charts and stacked 3-D areas add absolute values, so that a negative value does
// not cancel a positive one in the total. ChartSumValues and ChartSumPoint both ask here, which
// keeps shares and totals on the same footing.
bool ChartUsesMagnitudes(const ChartLayer* layer) {
    const ChartModel* model = layer->model;
    if (!model)
        return false;
    if (model->type == kChartPie || (model->flags & kChartPercent))
        return true;
    return model->type == kChartArea && (model->flags & kChart3D) && (model->flags & kChartStacked);
}

double ChartSumValues(const ChartLayer* layer) {
    const ChartModel* model = layer->model;
    if (!model)
        return 0;
    const bool magnitudes = ChartUsesMagnitudes(layer);
    // A pie totals its first series only.
    const uint32_t count = model->type == kChartPie && model->series.count > 0 ? 1 : model->series.count;
    double sum = 0;
    for (uint32_t s = 0; s < count; ++s) {
        const ChartValueList* list = GeometrySeriesList(model, s, kChartValues);
        for (uint32_t i = 0; i < ChartListCount(list); ++i) {
            double v = 0;
            if (ChartListNumber(list, i, &v))
                sum += magnitudes ? std::fabs(v) : v;
        }
    }
    return sum;
}

double ChartSumPoint(const ChartLayer* layer, uint32_t lastSeries, uint32_t kind, uint32_t point) {
    const ChartModel* model = layer->model;
    if (!model || model->series.count == 0)
        return 0;
    const bool magnitudes = ChartUsesMagnitudes(layer);
    // lastSeries is included and held to the last series, so a large value sums them all. The
    // check for an empty chart above keeps count - 1 from wrapping. Values 5 and -3 give 2, or 8
    // by magnitude.
    const uint32_t last = lastSeries < model->series.count - 1 ? lastSeries : model->series.count - 1;
    double sum = 0;
    for (uint32_t s = 0; s <= last; ++s) {
        double v = 0;
        if (ChartListNumber(GeometrySeriesList(model, s, kind), point, &v))
            sum += magnitudes ? std::fabs(v) : v;
    }
    return sum;
}

// Moves the origin to the other edge so that the rectangle covers the same area with positive
// sides: x 10 and width -4 become x 6 and width 4.
void RectNormalize(CanvasRect* rect) {
    // In 64 bits: a side of -2^31 has no 32-bit opposite.
    if (rect->width < 0) {
        rect->x = ChartTruncate(double(rect->x) + rect->width);
        rect->width = ChartTruncate(-double(rect->width));
    }
    if (rect->height < 0) {
        rect->y = ChartTruncate(double(rect->y) + rect->height);
        rect->height = ChartTruncate(-double(rect->height));
    }
}

// Cuts an arc to the angles 0 to pi, the lower half on a screen where angles grow clockwise from
// three o'clock. An arc from -pi/2 to pi/2 is turned forward once, back once, and then held to 0
// to pi/2. An arc wholly in the upper half, such as 1.25 pi to 1.75 pi, ends with both angles at
// pi and so has no length.
void ChartClipArcToFront(double* start, double* end) {
    // An infinite or NaN angle cannot be brought into range by whole turns, so the arc becomes
    // empty.
    if (!std::isfinite(*start) || !std::isfinite(*end)) {
        *start = *end = 0;
        return;
    }
    // Whole turns at once: repeated steps of 2 pi would take forever on a huge angle.
    if (*start < 0) {
        const double turns = std::ceil(-*start / kGeometryTwoPi);
        *start += turns * kGeometryTwoPi;
        *end += turns * kGeometryTwoPi;
    }
    if (*end > kGeometryTwoPi) {
        const double turns = std::ceil((*end - kGeometryTwoPi) / kGeometryTwoPi);
        *start -= turns * kGeometryTwoPi;
        *end -= turns * kGeometryTwoPi;
    }
    *start = *start < 0 ? 0 : *start > kGeometryPi ? kGeometryPi : *start;
    *end = *end < 0 ? 0 : *end > kGeometryPi ? kGeometryPi : *end;
}
