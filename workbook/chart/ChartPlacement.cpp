// The chart picture in its pane, panning with the pen, point values and the item tests of line,
// scatter and pie charts.
#include "workbook/chart/ChartPlacement.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "workbook/chart/ChartGeometry.h"
#include "workbook/chart/ChartHitTest.h"
#include "workbook/chart/ChartLayer.h"
#include "workbook/engine/charts/ChartModel.h"
#include "workbook/base/MemPool.h"

namespace {

// Pen input is stored first and turned into a position later: the pen functions record the grab
// offset and the last pen point in the layer, and placing the chart computes its origin from them,
// so a pan shows only once the chart is placed again. The tap tests work the other way, from a
// position back to data. They undo the axis scales or the pie angle, compare the result with the
// series values, and leave the series and point they find in the layer's hit fields.
constexpr double kPlacementPi = 3.141592653589793;

// Callers add and multiply in 64 bits, so a result beyond the 32-bit range sticks to the nearer
// limit instead of wrapping.
int32_t PlacementClamp(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

// The chart's size along one side of the pane: the zoomed side over the divisor.
int32_t PlacementChartSide(uint32_t zoom, int32_t side, int32_t divisor) {
    // The scaled side is cut to whole pixels before the divisor applies. Zoom 150 on a side of 333
    // gives 499, then 49900, and a divisor of 100 makes that 499.
    return PlacementClamp((int64_t(zoom) * side / 100 * 100) / divisor);
}

// The origin of the chart along one axis, held between low and centre. With start 0, a side of 400
// and a chart of 300, slack is 100 and an untouched chart sits at 50. A chart of 1000 has slack
// -600, so its origin may run from -600 to 0; last 100 with grab 300 puts it at -200.
int32_t PlacementOrigin(int32_t last, int32_t grab, int32_t start, int32_t side, int32_t chart) {
    const int64_t slack = int64_t(side) - chart;
    const int64_t centre = slack / 2 > start ? slack / 2 : start;
    int64_t origin = int64_t(last) - grab + start + centre;
    if (origin > centre)
        origin = centre;
    const int64_t low = start < slack ? start : slack;
    if (origin < low)
        origin = low;
    return PlacementClamp(origin);
}

// The pen has left the grab point by more than 4 pixels in x or in y.
bool PlacementPenMoved(const ChartLayer* layer, int32_t x, int32_t y) {
    // The grab offsets are relative to the chart origin, so adding the current origin gives the
    // place where the grabbed spot lies now.
    const int64_t gx = int64_t(layer->originX) + layer->grabX, gy = int64_t(layer->originY) + layer->grabY;
    return std::llabs(x - gx) > 4 || std::llabs(y - gy) > 4;
}

} // namespace

void ChartLayerPlace(ChartLayer* layer, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // A pane whose edges are reversed or equal gets size zero, not a negative one.
    const int32_t width = right > left ? PlacementClamp(int64_t(right) - left) : 0;
    const int32_t height = bottom > top ? PlacementClamp(int64_t(bottom) - top) : 0;
    layer->pane = CanvasRect{left, top, width, height};
    const int32_t divisor = layer->sizeDivisor >= 1 ? layer->sizeDivisor : 1;
    layer->chartWidth = PlacementChartSide(layer->zoom, width, divisor);
    layer->chartHeight = PlacementChartSide(layer->zoom, height, divisor);
    // Needs the chart size computed just above, because the limits of the pan depend on it.
    layer->originX = PlacementOrigin(layer->lastX, layer->grabX, left, width, layer->chartWidth);
    layer->originY = PlacementOrigin(layer->lastY, layer->grabY, top, height, layer->chartHeight);
}

bool ChartLayerPenDown(ChartLayer* layer, int32_t x, int32_t y) {
    // Once a pan is under way the pane is no longer tested, so the pen may leave it and still
    // drag. The moved flag stays set even if the pen returns to the grab point.
    if (layer->dragging) {
        if (PlacementPenMoved(layer, x, y))
            layer->moved = 1;
    } else {
        const CanvasRect& p = layer->pane;
        if (x < p.x || y < p.y || int64_t(x) >= int64_t(p.x) + p.width ||
            int64_t(y) >= int64_t(p.y) + p.height)
            return false;
        layer->grabX = PlacementClamp(int64_t(x) - layer->originX);
        layer->grabY = PlacementClamp(int64_t(y) - layer->originY);
        layer->dragging = 1;
    }
    layer->lastX = x;
    layer->lastY = y;
    return true;
}

bool ChartLayerPenMove(ChartLayer* layer, int32_t x, int32_t y) {
    return ChartLayerPenDown(layer, x, y);
}

// The kind matters only for charts that are not stacked; a stacked sum always reads the plain
// values. With values 20, 30 and 50 at a point, series 1 of a stacked percent chart gives 50 of
// 100, so 50. A total of zero leaves the value unscaled.
double ChartPointValue(const ChartLayer* layer, uint32_t series, uint32_t point, uint32_t kind) {
    const ChartModel* model = layer->model;
    if (!model)
        return 0;
    double v = 0;
    if (model->flags & kChartStacked) {
        v = ChartSumPoint(layer, series, kChartValues, point);
    } else if (!ChartListNumber(ChartSeriesFindValueList(ChartGetSeries(model, series), kind), point, &v)) {
        v = 0;
    }
    if ((model->flags & kChartPercent) && model->series.count > 0) {
        const double total = ChartSumPoint(layer, model->series.count - 1, kChartValues, point);
        if (total != 0)
            v = v / total * 100;
    }
    return v;
}

bool ChartLineHit(ChartLayer* layer, double dx, double dy) {
    const ChartModel* model = layer->model;
    if (!model || model->type != kChartLine || (model->flags & kChartHighLow))
        return false;
    // Written as negated comparisons so that a NaN scale is turned away as well as zero or a
    // negative one.
    if (!(layer->yScale > 0) || !(layer->xScale > 0) || !std::isfinite(layer->yScale) ||
        !std::isfinite(layer->xScale))
        return false;
    const bool sideways = model->flags & kChartHorizontal;
    // Ten pixels expressed in value units: at 2 pixels per unit the tolerance is 5. Distance is
    // measured along the value axis, not at right angles to the line.
    const double tolerance = 10 / layer->yScale;
    // A 100 % chart is drawn and read off its axis in percent, and its point values are percents
    // too: the tap's value is compared as it stands.
    const double v = (sideways ? dx : dy) / layer->yScale;
    const double c = (sideways ? dy : dx) / layer->xScale;
    const uint32_t n = ChartListCount(ChartSeriesFindValueList(ChartGetSeries(model, 0), kChartValues));
    if (n == 0 || !std::isfinite(c) || !std::isfinite(v))
        return false;
    const double last = double(n - 1);
    // Clamping comes before the cast to unsigned, which is undefined for a negative or too large
    // number.
    const double clamped = c < 0 ? 0 : c > last ? last : c;
    const uint32_t p = uint32_t(clamped);
    layer->hitPoint = p;
    uint32_t e = 0, f = 0;
    if (n > 1) {
        // Point p sits in the middle of its category, at p + 0.5, so the tap lies on the segment
        // to the right or left of that middle. With five points, c = 2.7 picks points 2 and 3 with
        // t = 0.2, and c = 2.3 picks 1 and 2 with t = 0.8; both report point 2. Before the first
        // middle or after the last, the end segment is extended.
        if (c - (p + 0.5) >= 0 && p < n - 1) {
            e = p;
            f = p + 1;
        } else if (p == 0) {
            e = 0;
            f = 1;
        } else {
            f = p;
            e = p - 1;
        }
    }
    const double t = c - (e + 0.5);
    bool found = false;
    uint32_t best = 0;
    double bestDistance = 0;
    for (uint32_t s = 0; s < model->series.count; ++s) {
        const double u = ChartPointValue(layer, s, f, kChartValues) * t +
                         ChartPointValue(layer, s, e, kChartValues) * (1 - t);
        const double distance = std::fabs(u - v);
        // The strict comparison lets the earlier series win when two lines are equally near.
        if (distance < 2 * tolerance && (!found || distance < bestDistance)) {
            found = true;
            best = s;
            bestDistance = distance;
        }
    }
    if (!found || bestDistance > tolerance)
        return false;
    layer->hitSeries = best;
    layer->hitPoint = t < 0.5 ? e : f;
    return true;
}

bool ChartScatterHit(ChartLayer* layer, double dx, double dy) {
    const ChartModel* model = layer->model;
    if (!model || !(layer->xScale != 0) || !(layer->yScale != 0))
        return false;
    const double ux = dx / layer->xScale, uy = dy / layer->yScale;
    bool found = false;
    double best = 0;
    uint32_t bestSeries = 0, bestPoint = 0;
    for (uint32_t s = 0; s < model->series.count; ++s) {
        const ChartSeries* series = ChartGetSeries(model, s);
        const ChartValueList* ys = ChartSeriesFindValueList(series, kChartValues);
        // A series without x values is drawn at 1, 2, 3 ...; it is found where it is drawn.
        const ChartValueList* xs = ChartSeriesFindValueList(series, kChartCategories);
        for (uint32_t j = 0; j < ChartListCount(ys); ++j) {
            double y = 0;
            if (!ChartListNumber(ys, j, &y))
                continue;
            // Also the position of points beyond the end of a shorter x list.
            double x = j + 1.0;
            if (xs && j < xs->values.count) {
                x = ChartCategoryPosition(xs, j);
                if (!std::isfinite(x))
                    continue;
            }
            // Differences go back to pixels, so both axes weigh alike whatever their scales.
            const double ddy = (y - uy) * layer->yScale, ddx = (x - ux) * layer->xScale;
            const double d = ddy * ddy + ddx * ddx;
            if (!found || d < best) {
                found = true;
                best = d;
                bestSeries = s;
                bestPoint = j;
            }
            // Nothing can be nearer than zero, so the rest of this series is skipped; later series
            // cannot replace the hit either.
            if (d == 0)
                break;
        }
    }
    // The distance is squared: 100 means the point must be less than 10 pixels away.
    if (!found || !(best < 100))
        return false;
    layer->hitSeries = bestSeries;
    layer->hitPoint = bestPoint;
    return true;
}

bool ChartPieHit(ChartLayer* layer, int32_t x, int32_t y) {
    const ChartModel* model = layer->model;
    if (!model)
        return false;
    const double total = ChartSumValues(layer);
    if (!(total >= 0.000001) || !std::isfinite(total))
        return false;
    const CanvasRect& in = layer->inner;
    const int32_t cx = in.x + in.width / 2, cy = in.y + in.height / 2;
    double tx = x, ty = y;
    if (model->flags & kChart3D) {
        // The projector belongs to the layer, so the pie view is set only for these projections
        // and the bar view follows before the function goes on. The flattening is read while the
        // pie view is in force.
        ChartProjectorSetPieView(&layer->projector, 0);
        CanvasPoint p1{}, p2{};
        ChartProject(&layer->projector, in.x, cy, 0, &p1);
        ChartProject(&layer->projector, in.width, 0, in.height, &p2);
        const double flattening = 1 / layer->projector.yFactor;
        ChartProjectorSetBarView(&layer->projector, 0);
        // The pie view draws the disc four times flatter than it is wide: a tap is stretched back
        // by as much, so that it finds the slice it lies on whatever its angle.
        tx = double(cx) + x - p2.x / 2 - p1.x;
        ty = cy + (y - p2.y / 2.0 - p1.y) * flattening;
    }
    const double ddx = tx - cx, ddy = ty - cy;
    if (std::sqrt(ddx * ddx + ddy * ddy) > in.width / 2.0)
        return false;
    const double a = std::atan2(ddy, ddx);
    // Turns the angle so that it starts at twelve o'clock and grows clockwise from 0 to a full
    // turn, y growing downwards here. A tap straight right has a = 0 and becomes a quarter turn.
    const double angle = a >= -kPlacementPi / 2 ? a + kPlacementPi / 2 : a + 5 * kPlacementPi / 2;
    // The angle as a share of the total. A quarter turn with total 80 gives k = 20; slices of 15,
    // 30 and 35 run to 15, then 45, so the second is hit.
    const double k = angle * total / (2 * kPlacementPi);
    double running = 0;
    for (uint32_t s = 0; s < model->series.count; ++s) {
        const ChartValueList* list = ChartSeriesFindValueList(ChartGetSeries(model, s), kChartValues);
        for (uint32_t i = 0; i < ChartListCount(list); ++i) {
            double v = 0;
            if (!ChartListNumber(list, i, &v) || v == 0)
                continue;
            // Negative values take up a slice by their magnitude.
            running += std::fabs(v);
            if (running >= k) {
                layer->hitSeries = s;
                layer->hitPoint = i;
                return true;
            }
        }
    }
    return false;
}

// The counts must be set beforehand; a count of zero leaves its pointers untouched. After a
// failure the arrays already allocated stay in the record, for the caller to release.
QelError ChartItemInfoAlloc(ChartItemInfo* info) {
    if (info->entryCount) {
        info->names = static_cast<WCHAR**>(EngineAlloc(sizeof(WCHAR*) * info->entryCount));
        if (!info->names)
            return generalErrMemoryError;
        // Cleared so that entries not yet filled read as null.
        std::memset(static_cast<void*>(info->names), 0, sizeof(WCHAR*) * info->entryCount);
        info->colors = static_cast<ChartColor*>(EngineAlloc(sizeof(ChartColor) * info->entryCount));
        if (!info->colors)
            return generalErrMemoryError;
        std::memset(static_cast<void*>(info->colors), 0, sizeof(ChartColor) * info->entryCount);
    }
    if (info->valueCount) {
        info->values = static_cast<WCHAR**>(EngineAlloc(sizeof(WCHAR*) * info->valueCount));
        if (!info->values)
            return generalErrMemoryError;
        std::memset(static_cast<void*>(info->values), 0, sizeof(WCHAR*) * info->valueCount);
    }
    return kQelOk;
}
