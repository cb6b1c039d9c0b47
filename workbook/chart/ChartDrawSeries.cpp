// Bars, scatter points and lines, lines and stock charts, areas and pies.
#include "workbook/chart/ChartDrawSeries.h"

#include <cmath>
#include <initializer_list>

#include "workbook/chart/ChartDraw.h"
#include "workbook/chart/ChartFormat.h"
#include "workbook/chart/ChartGeometry.h"
#include "workbook/chart/ChartLayer.h"
#include "workbook/chart/ChartPlacement.h"
#include "workbook/base/MemPool.h"

namespace {

// Draws the data of each chart type between the two axis passes, and works out the bar rectangles
// that hit testing shares. Bars get their places from ChartBarRect when clustered and from
// SeriesStackWalk when stacked; both turn the gap and overlap settings into pixels through
// SeriesBarFactors. Line, scatter and stock charts map values to points and put markers over the
// lines. Routines that clip to the plot restore the old clip before axis pass 1, since labels and
// titles lie outside the plot. Pies have no axes and switch the shared projector to their own view
// and back.
constexpr double kSeriesPi = 3.141592653589793;
constexpr double kSeriesTwoPi = 6.283185307179586;

// Null when the series has no list of values; callers that read the list directly test for it.
const ChartValueList* SeriesValues(const ChartModel* model, uint32_t s) {
    return ChartSeriesFindValueList(ChartGetSeries(model, s), kChartValues);
}

// The bar width factor and the cluster spacing factor of the model's gap and overlap.
void SeriesBarFactors(const ChartLayer* layer, double* w, double* z) {
    *w = (500 - ChartBarGap(layer)) * 0.002;
    *z = (100 - ChartBarOverlap(layer)) * 0.01;
}

// The bars of one category of a stacked chart, in series order, as they are drawn: positive
// values stack up from the zero line and negative ones down, in percent of the point's total for
// charts stacked to 100 %. fn(series, rectangle, continued) for each series with a value there.
template <typename Fn> void SeriesStackWalk(const ChartLayer* layer, uint32_t point, Fn fn) {
    const ChartModel* model = layer->model;
    const CanvasRect& p = layer->plot;
    double w = 0, z = 0;
    // A gap of 150 gives a width factor of 0.7, a gap of 0 the full category and 500 no width at
    // all. An overlap of 0 gives a spacing factor of 1, 100 gives 0 and -100 gives 2.
    SeriesBarFactors(layer, &w, &z);
    const bool sideways = model->flags & kChartHorizontal;
    const int32_t t = ChartTruncate(layer->xScale * w);
    // Bars keep at least one pixel, so that a gap of 500 or a crowded axis does not make them
    // vanish.
    const int32_t thickness = t > 1 ? t : 1;
    const int32_t zero = sideways ? p.x - layer->yOriginOffset : layer->yOriginOffset + p.y + p.height;
    // The free share on either side of the bar. With a factor of 0.7 it is 0.15, so at 40 pixels a
    // category the 28-pixel bar of category 0 starts 6 pixels into the plot and the next one at
    // 46.
    const double q = (1 - w) * 0.5;
    double divisor = 1;
    if (model->flags & kChartPercent) {
        // The total adds absolute values, so that mixed signs cannot cancel out. For 30 and -10 it
        // is 40 and the divisor 0.4, which turns the values into 75 and -25.
        double total = 0;
        for (uint32_t s = 0; s < model->series.count; ++s) {
            double v = 0;
            if (ChartListNumber(SeriesValues(model, s), point, &v))
                total += std::fabs(v);
        }
        // A point whose values sum to 0 keeps its values (no percent can be had of it).
        if (total != 0)
            divisor = total * 0.01;
    }
    CanvasRect bar{};
    if (sideways) {
        // Categories of a sideways chart count from the bottom up, and the rectangle's y is its
        // upper edge, hence the thickness taken off.
        bar.y = ChartTruncate(p.y + p.height - (point + q) * layer->xScale - thickness);
        bar.height = thickness;
    } else {
        bar.x = ChartTruncate((point + q) * layer->xScale + p.x);
        bar.width = thickness;
    }
    // Two running edges, one for each direction from zero. They are 64 bits wide so that adding
    // many 32-bit extents cannot overflow. With zero at 200, a scale of 2 and the values 10, -5
    // and 20, the bars cover 180 to 200, 200 to 210 and 140 to 180.
    int64_t positive = zero, negative = zero;
    bool drawnBefore = false;
    for (uint32_t s = 0; s < model->series.count; ++s) {
        double v = 0;
        if (!ChartListNumber(SeriesValues(model, s), point, &v))
            continue;
        const int32_t extent = ChartTruncate(v / divisor * layer->yScale);
        CanvasRect r = bar;
        bool continued = false;
        // A rectangle starts at its left or upper edge. A negative bar therefore moves its edge
        // first when sideways but afterwards when upright; for positive bars it is the other way
        // round.
        if (extent < 0) {
            if (sideways) {
                negative += extent;
                r.x = ChartTruncate(double(negative));
                r.width = -extent;
            } else {
                r.y = ChartTruncate(double(negative));
                r.height = -extent;
                negative -= extent;
            }
            // Set for a negative bar once any series has drawn in this category, whatever its
            // sign. The 3-D drawing then leaves out the face that meets the earlier bars.
            continued = drawnBefore;
        } else {
            if (sideways) {
                r.x = ChartTruncate(double(positive));
                r.width = extent;
                positive += extent;
            } else {
                positive -= extent;
                r.y = ChartTruncate(double(positive));
                r.height = extent;
            }
        }
        fn(s, r, continued);
        drawnBefore = true;
    }
}

// The left and upper edges belong to the rectangle, the right and lower ones do not: x 10 with
// width 5 covers 10 to 14, and an empty rectangle contains nothing. The sums are 64-bit so that
// they cannot overflow.
bool SeriesRectContains(const CanvasRect& r, int32_t x, int32_t y) {
    return x >= r.x && y >= r.y && int64_t(x) < int64_t(r.x) + r.width &&
           int64_t(y) < int64_t(r.y) + r.height;
}

void SeriesDrawBar(ChartLayer* layer, uint32_t s, uint32_t j, const CanvasRect& r, bool continued) {
    ChartModel* model = layer->model;
    ChartSeries* series = ChartGetSeries(model, s);
    if (!(model->flags & kChart3D)) {
        if (r.width <= 0 || r.height <= 0)
            return;
        ChartApplyPointFill(layer, series, s, j);
        (void)layer->canvas->FillRect(&r, 0);
        ChartApplyPointLine(layer, series, s, j);
        (void)layer->canvas->FrameRect(&r, 0);
        return;
    }
    // A continued bar leaves out the side towards zero: the right face when sideways (3 is top and
    // front), the top when upright (6 is front and right). Painted, that face would cover part of
    // the bar drawn before it.
    const uint32_t faces = !continued ? 7 : (model->flags & kChartHorizontal) ? 3 : 6;
    const int32_t barDepth = ChartBarDepth(layer);
    // Centres the bar in the chart's depth: a depth of 40 and a bar depth of 20 leave 10 in front
    // and 10 behind.
    const int32_t d = (layer->depth - barDepth) / 2;
    // The point's fill must be set before the filled box, which takes its front colour and its
    // shade from the canvas.
    ChartApplyPointFill(layer, series, s, j);
    ChartDrawBox(&layer->projector, r.x, r.y, d, r.width, r.height, barDepth, true, faces);
    ChartApplyPointLine(layer, series, s, j);
    ChartDrawBox(&layer->projector, r.x, r.y, d, r.width, r.height, barDepth, false, faces);
}

// Sets and restores the plot clip itself, whereas for stacked bars ChartDrawBars does so around
// the call.
void SeriesDrawClusteredBars(ChartLayer* layer) {
    ChartModel* model = layer->model;
    CanvasRect saved{};
    ChartSetPlotClip(layer, &saved);
    for (uint32_t s = 0; s < model->series.count; ++s) {
        const ChartValueList* values = SeriesValues(model, s);
        if (!values)
            break;
        for (uint32_t j = 0; j < values->values.count; ++j) {
            CanvasRect r{};
            ChartBarRect(layer, s, j, &r);
            SeriesDrawBar(layer, s, j, r, false);
        }
    }
    (void)layer->canvas->SetClipRect(&saved);
}

void SeriesDrawStackedBars(ChartLayer* layer) {
    // The first series decides how many categories are drawn. They are walked one at a time
    // because a bar's place depends on the bars before it in the same category.
    const uint32_t points = ChartListCount(SeriesValues(layer->model, 0));
    for (uint32_t j = 0; j < points; ++j)
        SeriesStackWalk(layer, j, [&](uint32_t s, const CanvasRect& r, bool continued) {
            SeriesDrawBar(layer, s, j, r, continued);
        });
}

// The 3-D pie's point of an angle: on the flattened top ellipse.
CanvasPoint SeriesPiePoint(ChartLayer* layer, const CanvasRect& plot, double a) {
    const int32_t r = plot.height / 2;
    const int32_t c = plot.y + r;
    const double cx = plot.x + plot.width / 2.0;
    CanvasPoint out{};
    // The circle lies flat at half the plot's height, with the plot's height serving as its depth.
    // For a height of 100, the angle 3 pi / 2 falls at depth 100, the back, and pi / 2 at depth 0,
    // the front.
    ChartProject(&layer->projector, ChartTruncate(cx + (plot.width / 2.0) * std::cos(a)), c,
                 ChartTruncate(r - r * std::sin(a)), &out);
    return out;
}

// Figure 0 fills a slice, 1 outlines it with its two radii and anything else draws the bare arc.
void SeriesArc(ICanvas* canvas, const CanvasRect& rect, double a0, double a1, int figure) {
    double s = 0, e = 0;
    // A whole turn is drawn as two halves: the canvas reduces angles to one turn, which would
    // make a full circle empty.
    if (a1 - a0 >= kSeriesTwoPi - 1e-9) {
        SeriesArc(canvas, rect, a0, a0 + kSeriesPi, figure);
        SeriesArc(canvas, rect, a0 + kSeriesPi, a0 + kSeriesTwoPi, figure);
        return;
    }
    ChartPieCanvasAngles(a0, a1, &s, &e);
    if (figure == 0)
        (void)canvas->FillPie(&rect, s, e);
    else if (figure == 1)
        (void)canvas->FramePie(&rect, s, e);
    else
        (void)canvas->DrawArc(&rect, s, e);
}

// Called twice for a slice, first filled and then for the outline. Either call draws the top
// ellipse and then the part of the rim that faces the viewer. The filled call expects the point's
// colour on the canvas and leaves a pen 2 wide behind, so the outline's format must be applied
// after it.
void SeriesDrawPieSlice3D(ChartLayer* layer, const CanvasRect& plot, double a0, double a1, bool filled) {
    ICanvas* canvas = layer->canvas;
    double lo = a0 < a1 ? a0 : a1, hi = a0 < a1 ? a1 : a0;
    const int32_t r = plot.height / 2;
    const int32_t c = plot.y + r;
    CanvasPoint corner{}, size{};
    ChartProject(&layer->projector, plot.x, c, 0, &corner);
    // Projects the width and the depth as a distance from the origin, giving the ellipse's size on
    // the screen. A projected size can be negative, so the rectangle is normalized before it is
    // used.
    ChartProject(&layer->projector, plot.width, 0, plot.height, &size);
    CanvasRect ellipse{corner.x, corner.y, size.x, size.y};
    RectNormalize(&ellipse);
    if (filled) {
        SeriesArc(canvas, ellipse, lo, hi, 0);
    } else {
        const CanvasPoint centre{ellipse.x + ellipse.width / 2, ellipse.y + ellipse.height / 2};
        // Just the radius at the starting edge is drawn, since a slice begins where the one before
        // it ended and the next slice draws the other edge.
        const CanvasPoint edge = SeriesPiePoint(layer, plot, lo);
        (void)canvas->DrawLine(&centre, &edge);
        SeriesArc(canvas, ellipse, lo, hi, 2);
    }
    // From here on the angles cover the front part of the arc alone. Equal ends mean that the
    // slice lies wholly at the back and shows no rim.
    ChartClipArcToFront(&lo, &hi);
    if (lo == hi)
        return;
    constexpr int32_t kWall = 30;
    if (filled) {
        CanvasColor colour{};
        (void)canvas->GetForeColor(&colour);
        ChartColor dark = ChartColorMake(colour.reserved, colour.red, colour.green, colour.blue);
        const ChartColor black = ChartColorMake(0, 0, 0, 0);
        ChartColorBlend(&dark, &black, 0.25);
        ChartCanvasSetColor(canvas, dark);
        ChartCanvasSetPen(canvas, kCanvasLineSolid, 2);
        // The rim is built from 30 arcs, each one pixel lower than the last. The pen is 2 wide so
        // that neighbouring arcs overlap and leave no holes on the slopes of the ellipse.
        for (int32_t k = 1; k <= kWall; ++k) {
            CanvasRect lower = ellipse;
            lower.y += k;
            SeriesArc(canvas, lower, lo, hi, 2);
        }
        (void)canvas->SetForeColor(&colour);
        return;
    }
    for (double a : {lo, hi}) {
        // A negative sine means the back half, where the pie's own top hides the vertical edge.
        if (std::sin(a) < 0)
            continue;
        const CanvasPoint top = SeriesPiePoint(layer, plot, a);
        ChartCanvasLine(canvas, top.x, top.y, top.x, top.y + kWall);
    }
    CanvasRect lower = ellipse;
    lower.y += kWall;
    SeriesArc(canvas, lower, lo, hi, 2);
}

} // namespace

// Limited to -100 to 100, which keeps the spacing factor between 0 and 2. Without a model it is 0.
int32_t ChartBarOverlap(const ChartLayer* layer) {
    const int32_t v = layer->model ? layer->model->option1 : 0;
    return v < -100 ? -100 : v > 100 ? 100 : v;
}

// Limited to 0 to 500, which keeps the width factor between 0 and 1.
int32_t ChartBarGap(const ChartLayer* layer) {
    const int32_t v = layer->model ? layer->model->option2 : 0;
    return v < 0 ? 0 : v > 500 ? 500 : v;
}

void ChartPieCanvasAngles(double a0, double a1, double* start, double* end) {
    // The platform canvas sweeps its arcs clockwise on the screen from start to end, the way the
    // chart counts its angles, so they pass unchanged.
    *start = a0;
    *end = a1;
}

// The result is cleared first, so a missing model, a series without values or an empty point of a
// stacked chart yields an empty rectangle at the origin.
void ChartBarRect(const ChartLayer* layer, uint32_t series, uint32_t point, CanvasRect* out) {
    *out = CanvasRect{};
    const ChartModel* model = layer->model;
    if (!model || !SeriesValues(model, series))
        return;
    if (model->flags & kChartStacked) {
        // The hit test must find a stacked bar where it was drawn, negative values included.
        SeriesStackWalk(layer, point, [&](uint32_t s, const CanvasRect& r, bool) {
            if (s == series)
                *out = r;
        });
        return;
    }
    const CanvasRect& p = layer->plot;
    double w = 0, z = 0;
    SeriesBarFactors(layer, &w, &z);
    const double n = model->series.count ? double(model->series.count) : 1.0;
    const double v = ChartPointValue(layer, series, point, kChartValues);
    const double m = 0;
    // A cluster of n bars that overlap by (1 - z) of a bar is (n - 1) z + 1 bars wide; each bar
    // moves on by z of a bar, so that the cluster fills its share of the category at any overlap.
    const double thickness = layer->xScale * w / ((n - 1) * z + 1);
    const double shift = series * thickness * z;
    // Just the drawn thickness is cut to whole pixels. The shift keeps its fraction, so later bars
    // of the cluster do not drift.
    int32_t t = ChartTruncate(thickness);
    if (t < 1)
        t = 1;
    const double slot = (1 - w) * 0.5 + point;
    if (!(model->flags & kChartHorizontal)) {
        out->width = t;
        out->x = ChartTruncate(slot * layer->xScale + p.x - layer->xOriginOffset + shift);
        out->height = ChartTruncate((v - m) * layer->yScale);
        out->y = ChartTruncate(layer->yOriginOffset + p.y + p.height - layer->yScale * v);
    } else {
        out->height = t;
        out->y = ChartTruncate(layer->xOriginOffset + p.y + p.height - slot * layer->xScale - t - shift);
        out->x = ChartTruncate(p.x - layer->yOriginOffset + layer->yScale * m);
        out->width = ChartTruncate((v - m) * layer->yScale);
    }
    // A negative value gives a negative height or width. With zero at 200 and a scale of 2, the
    // value -5 gives y 210 and height -10, which becomes y 200 and height 10.
    RectNormalize(out);
}

// Walks the bars exactly as they are drawn and does not stop at the first hit, so where rectangles
// overlap the one drawn last, on top, is reported. Without a hit the two outputs are left as they
// were.
bool ChartStackedBarAt(const ChartLayer* layer, int32_t x, int32_t y, uint32_t* series, uint32_t* point) {
    const uint32_t points = ChartListCount(SeriesValues(layer->model, 0));
    bool hit = false;
    for (uint32_t j = 0; j < points; ++j)
        SeriesStackWalk(layer, j, [&](uint32_t s, const CanvasRect& r, bool) {
            if (SeriesRectContains(r, x, y)) {
                *series = s;
                *point = j;
                hit = true;
            }
        });
    return hit;
}

// The clip is back to its old state before axis pass 1, because the tick labels outside the plot
// would otherwise be cut away.
void ChartDrawBars(ChartLayer* layer) {
    ChartDrawAxes(layer, 0);
    if (ChartHasValues(layer)) {
        if (layer->model->flags & kChartStacked) {
            CanvasRect saved{};
            ChartSetPlotClip(layer, &saved);
            SeriesDrawStackedBars(layer);
            (void)layer->canvas->SetClipRect(&saved);
        } else {
            SeriesDrawClusteredBars(layer);
        }
    }
    ChartDrawAxes(layer, 1);
}

// The lines of a series are finished before its markers, so that no line crosses a marker. Line
// and markers each apply the empty-cell setting: 0 leaves a gap, 1 bridges it and 2 treats the
// cell as zero.
void ChartDrawScatter(ChartLayer* layer) {
    ChartModel* model = layer->model;
    ChartDrawAxes(layer, 0);
    CanvasRect saved{};
    ChartSetPlotClip(layer, &saved);
    for (uint32_t s = 0; s < model->series.count; ++s) {
        ChartSeries* series = ChartGetSeries(model, s);
        const ChartValueList* ys = ChartSeriesFindValueList(series, kChartValues);
        if (!ys)
            continue;
        const ChartValueList* xs = ChartSeriesFindValueList(series, kChartCategories);
        const uint32_t n = ys->values.count;
        if (series->lineMark == 1) {
            CanvasPoint previous{};
            bool havePrevious = false, previousEmpty = false;
            for (uint32_t i = 0; i < n; ++i) {
                CanvasPoint at{};
                bool empty = false;
                ChartScatterPointPosition(layer, xs, ys, i, &at, &empty);
                // Bridged empty cells join the points on either side of them; gaps break the line;
                // as zero, the line runs through the empty point's zero position.
                if (empty && model->emptyCells == 1)
                    continue;
                // For a point, an empty cell and another point: setting 0 joins nothing, since one
                // end of either segment is empty; setting 1 has skipped the empty cell, so the two
                // points are joined; setting 2 draws both segments through the zero position.
                const bool join = havePrevious && ((!empty && !previousEmpty) || model->emptyCells != 0);
                if (join) {
                    ChartApplyPointLine(layer, series, s, i);
                    (void)layer->canvas->DrawLine(&previous, &at);
                }
                previous = at;
                previousEmpty = empty;
                havePrevious = true;
            }
        }
        for (uint32_t i = 0; i < n; ++i) {
            CanvasPoint at{};
            bool empty = false;
            ChartScatterPointPosition(layer, xs, ys, i, &at, &empty);
            // Empty cells get a marker just when they count as zero.
            if (empty && model->emptyCells != 2)
                continue;
            ChartDrawMarker(layer, series, s, i, at);
        }
    }
    (void)layer->canvas->SetClipRect(&saved);
    ChartDrawAxes(layer, 1);
}

// Makes two rounds over the points of a series, so that its markers lie over its line. A segment
// takes the format of the point it ends at, and the first point has no segment.
void ChartDrawLines(ChartLayer* layer) {
    ChartModel* model = layer->model;
    ChartDrawAxes(layer, 0);
    CanvasRect saved{};
    ChartSetPlotClip(layer, &saved);
    for (uint32_t s = 0; s < model->series.count; ++s) {
        ChartSeries* series = ChartGetSeries(model, s);
        const ChartValueList* values = ChartSeriesFindValueList(series, kChartValues);
        if (!values)
            continue;
        const uint32_t n = values->values.count;
        if (series->lineMark == 1) {
            CanvasPoint previous{};
            for (uint32_t j = 0; j < n; ++j) {
                CanvasPoint at{};
                ChartValueToPoint(layer, &at, ChartPointValue(layer, s, j, kChartValues), j);
                if (j > 0) {
                    ChartApplyPointLine(layer, series, s, j);
                    (void)layer->canvas->DrawLine(&previous, &at);
                }
                previous = at;
            }
        }
        for (uint32_t j = 0; j < n; ++j) {
            CanvasPoint at{};
            ChartValueToPoint(layer, &at, ChartPointValue(layer, s, j, kChartValues), j);
            ChartDrawMarker(layer, series, s, j, at);
        }
    }
    (void)layer->canvas->SetClipRect(&saved);
    ChartDrawAxes(layer, 1);
}

// The series have fixed roles by their order: open, high, low and close with up-down bars, high,
// low and close without. If a series is missing or the last three differ in length, the axes alone
// are drawn.
void ChartDrawStock(ChartLayer* layer) {
    ChartModel* model = layer->model;
    ICanvas* canvas = layer->canvas;
    ChartDrawAxes(layer, 0);
    CanvasRect saved{};
    ChartSetPlotClip(layer, &saved);
    const bool bars = model->upDownBars != 0;
    const uint32_t needed = bars ? 4 : 3;
    const uint32_t first = bars ? 1 : 0; // high, low, close follow
    bool drawable = model->series.count >= 3 && model->series.count >= needed;
    for (uint32_t s = 0; s < needed && drawable; ++s)
        drawable = SeriesValues(model, s) != nullptr;
    uint32_t count = 0;
    if (drawable) {
        count = ChartListCount(SeriesValues(model, first));
        drawable = ChartListCount(SeriesValues(model, first + 1)) == count &&
                   ChartListCount(SeriesValues(model, first + 2)) == count;
    }
    const bool sideways = model->flags & kChartHorizontal;
    for (uint32_t i = 0; drawable && i < count; ++i) {
        double high = 0, low = 0, close = 0;
        // A point that lacks one of the three numbers is left out entirely. A missing open value,
        // tested further down, costs just the bar, as the high-low line has been drawn by then.
        if (!ChartListNumber(SeriesValues(model, first), i, &high) ||
            !ChartListNumber(SeriesValues(model, first + 1), i, &low) ||
            !ChartListNumber(SeriesValues(model, first + 2), i, &close))
            continue;
        CanvasPoint lowAt{}, highAt{};
        ChartValueToPoint(layer, &lowAt, low, i);
        ChartValueToPoint(layer, &highAt, high, i);
        ChartApplyLineFormat(layer, &model->highLowLines);
        (void)canvas->DrawLine(&lowAt, &highAt);
        if (bars) {
            double open = 0;
            if (!ChartListNumber(SeriesValues(model, 0), i, &open))
                continue;
            const double larger = open > close ? open : close;
            const double smaller = open > close ? close : open;
            CanvasPoint top{};
            CanvasRect r{};
            if (!sideways) {
                // The rectangle grows downwards from its corner, so an upright bar starts at the
                // larger value; a sideways one grows to the right and starts at the smaller.
                ChartValueToPoint(layer, &top, larger, i);
                // The setting is a share of the category in parts of 300: 150 at 40 pixels a
                // category makes a bar 20 pixels wide, centred on the point.
                r.width = ChartTruncate(model->upDownGap * layer->xScale / 300);
                r.x = top.x - r.width / 2;
                r.y = top.y;
                r.height = ChartTruncate(std::fabs(open - close) * layer->yScale);
            } else {
                ChartValueToPoint(layer, &top, smaller, i);
                r.height = ChartTruncate(model->upDownGap * layer->xScale / 300);
                r.y = top.y - r.height / 2;
                r.x = top.x;
                r.width = ChartTruncate(std::fabs(open - close) * layer->yScale);
            }
            ChartApplyAreaFormat(layer, &model->upDownFill, false);
            // Set after the area format so that it replaces that format's colour: black when the
            // value fell from open to close, white when it rose or stayed the same.
            ChartCanvasSetColor(canvas, open > close ? ChartColorMake(255, 0, 0, 0)
                                                     : ChartColorMake(255, 255, 255, 255));
            (void)canvas->FillRect(&r, 0);
            ChartApplyLineFormat(layer, &model->upDownBorder);
            (void)canvas->FrameRect(&r, 0);
        } else {
            CanvasPoint closeAt{};
            ChartValueToPoint(layer, &closeAt, close, i);
            ChartDrawMarker(layer, ChartGetSeries(model, 2), 2, 0, closeAt);
        }
    }
    (void)canvas->SetClipRect(&saved);
    ChartDrawAxes(layer, 1);
}

void ChartDrawAreas(ChartLayer* layer) {
    ChartModel* model = layer->model;
    ChartDrawAxes(layer, 0);
    // One buffer serves all series: it has room for the longest of them plus the two corners on
    // the zero line. If it cannot be had, the chart shows its axes without areas.
    uint32_t most = 0;
    for (uint32_t s = 0; s < model->series.count; ++s) {
        const uint32_t n = ChartListCount(SeriesValues(model, s));
        if (n > most)
            most = n;
    }
    auto* points = static_cast<CanvasPoint*>(EngineAlloc(sizeof(CanvasPoint) * (size_t(most) + 2)));
    if (points) {
        const CanvasRect& p = layer->plot;
        const int32_t zero = layer->yOriginOffset + p.y + p.height;
        // Goes from the last series to the first, so that the first one lies on top.
        for (uint32_t s = model->series.count; s-- > 0;) {
            ChartSeries* series = ChartGetSeries(model, s);
            ChartApplyAreaOutline(layer, series, s, 0);
            const uint32_t n = ChartListCount(ChartSeriesFindValueList(series, kChartValues));
            if (n == 0)
                continue;
            uint32_t k = 0;
            // The outline starts on the zero line, runs through the values and returns to the zero
            // line below the last one; three values make a polygon of five points.
            points[k++] = CanvasPoint{p.x - layer->xOriginOffset, zero};
            int32_t lastX = p.x;
            for (uint32_t i = 0; i < n; ++i) {
                const double v = ChartPointValue(layer, s, i, kChartValues);
                lastX = ChartTruncate(i * layer->xScale + p.x);
                points[k++] = CanvasPoint{
                    lastX, ChartTruncate(p.y + p.height - layer->yScale * v + layer->yOriginOffset)};
            }
            points[k++] = CanvasPoint{lastX - layer->xOriginOffset, zero};
            (void)layer->canvas->FramePolygon(k, points);
        }
        EngineFree(points);
    }
    ChartDrawAxes(layer, 1);
}

// Draws the first series alone, as slices in proportion to their absolute values. The projector is
// shared with the bar view, so the pie view set here must be undone before returning, also when
// there was nothing to draw.
void ChartDrawPie(ChartLayer* layer) {
    ChartModel* model = layer->model;
    const bool threeD = model->flags & kChart3D;
    if (threeD)
        ChartProjectorSetPieView(&layer->projector, 0);
    const double total = ChartSumValues(layer);
    ChartSeries* series = ChartGetSeries(model, 0);
    const ChartValueList* values = ChartSeriesFindValueList(series, kChartValues);
    if (total != 0 && std::isfinite(total) && values) {
        // Three quarters of a turn is twelve o'clock, as angles start at the right and run
        // clockwise.
        double angle = 3 * kSeriesPi / 2;
        for (uint32_t i = 0; i < values->values.count; ++i) {
            double v = 0;
            if (!ChartListNumber(values, i, &v) || v == 0)
                continue;
            // The angle is carried on without being reduced to one turn. With a total of 4, a
            // value of 1 takes a quarter turn, from 3 pi / 2 to 2 pi, and a following 3 runs on to
            // 7 pi / 2. Missing and zero values take no angle.
            const double a0 = angle, a1 = angle + std::fabs(v) / total * kSeriesTwoPi;
            angle = a1;
            if (!threeD) {
                ChartApplyPointFill(layer, series, 0, i);
                SeriesArc(layer->canvas, layer->plot, a0, a1, 0);
                ChartApplyPointLine(layer, series, 0, i);
                SeriesArc(layer->canvas, layer->plot, a0, a1, 1);
            } else {
                ChartApplyPointFill(layer, series, 0, i);
                SeriesDrawPieSlice3D(layer, layer->plot, a0, a1, true);
                ChartApplyPointLine(layer, series, 0, i);
                SeriesDrawPieSlice3D(layer, layer->plot, a0, a1, false);
            }
        }
    }
    if (threeD)
        ChartProjectorSetBarView(&layer->projector, 0);
}
