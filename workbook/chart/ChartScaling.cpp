// Axis value kinds, data ranges, rounded units and axis lines.
#include "workbook/chart/ChartScaling.h"

#include <cmath>

#include "workbook/chart/ChartGeometry.h"
#include "workbook/chart/ChartLayer.h"
#include "workbook/engine/charts/ChartModel.h"
#include "workbook/engine/CellValue.h"

namespace {

// The list an axis of the type reads: categories for the category axis, values for the value axis.
uint32_t ScalingListKind(uint32_t axisType) {
    return axisType == kChartAxisCategory ? kChartCategories : kChartValues;
}

bool ScalingBarLineOrArea(const ChartModel* model) {
    return model->type == kChartBar || model->type == kChartLine || model->type == kChartArea;
}

} // namespace

// Bit 0x01 of scaleFlags frees the minimum, 0x02 the maximum and 0x08 the major unit. The three
// tests are independent, so one end of the scale can be fixed while the other follows the data.
bool ChartAxisAutoMinimum(const ChartAxis* axis) {
    return (axis->scaleFlags & 0x01) || !std::isfinite(axis->minimum);
}

bool ChartAxisAutoMaximum(const ChartAxis* axis) {
    return (axis->scaleFlags & 0x02) || !std::isfinite(axis->maximum);
}

bool ChartAxisAutoMajorUnit(const ChartAxis* axis) {
    return (axis->scaleFlags & 0x08) || !std::isfinite(axis->majorUnit) || !(axis->majorUnit > 0);
}

// A valueKind of 0 means not yet worked out; after the first call the cached kind is returned
// without looking at the points. Nothing here sets it back to 0, so a caller that changes the
// data, the chart type or the percent flag must do that to get a fresh answer.
int32_t ChartAxisValueKind(const ChartModel* model, ChartAxis* axis) {
    if (axis->valueKind != 0)
        return axis->valueKind;
    int32_t kind;
    if (ScalingBarLineOrArea(model) && axis->type == kChartAxisCategory) {
        kind = kChartKindCategory;
    } else if (axis->type == kChartAxisValue && (model->flags & kChartPercent)) {
        kind = kChartKindWhole;
    } else {
        // This is the kind kept when no finite number turns up, so lists of texts leave the axis a
        // category axis. The value axis of a scatter chart starts as real, which makes the loop
        // condition false at once and reads no points.
        kind = model->type == kChartScatter && axis->type == kChartAxisValue ? kChartKindReal
                                                                             : kChartKindCategory;
        if (axis->type == kChartAxisCategory || axis->type == kChartAxisValue) {
            const uint32_t listKind = ScalingListKind(axis->type);
            for (uint32_t s = 0; s < model->series.count && kind != kChartKindReal; ++s) {
                const ChartValueList* list = ChartSeriesFindValueList(ChartGetSeries(model, s), listKind);
                for (uint32_t i = 0; i < ChartListCount(list); ++i) {
                    const Value* v = ChartListValue(list, i);
                    if (v->type == kValueInt) {
                        kind = kChartKindWhole;
                    } else if (v->type == kValueNumber && std::isfinite(v->number)) {
                        // One fraction settles the kind: 1, 2, 2.5 goes whole, whole, real, the
                        // break leaves this list and the outer condition ends the search. Infinite
                        // values and not-a-number are kept out above, because trunc leaves
                        // infinity equal to itself and it would pass for a whole number.
                        if (v->number != std::trunc(v->number)) {
                            kind = kChartKindReal;
                            break;
                        }
                        kind = kChartKindWhole;
                    }
                }
            }
        }
    }
    axis->valueKind = kind;
    return kind;
}

void ChartAxisDataRange(const ChartLayer* layer, uint32_t axisType, double* minimum, double* maximum) {
    *minimum = 0;
    *maximum = 1;
    const ChartModel* model = layer->model;
    ChartAxis* axis = model ? ChartFindAxis(model, axisType) : nullptr;
    // An axis with no series behind it has nothing to label or count.
    if (!axis || model->series.count == 0)
        return;
    // A category range counts points from 1 to the longest value list: series of 4 and 6 points
    // give 1 to 6. The value lists are counted for either axis, so points without a label get a
    // slot too. With empty lists the answer is 1 to 1, and ChartAxisNiceUnit meets that zero span
    // with a unit of 1.
    if (ChartAxisValueKind(model, axis) == kChartKindCategory) {
        uint32_t most = 1;
        for (uint32_t s = 0; s < model->series.count; ++s) {
            const uint32_t n =
                ChartListCount(ChartSeriesFindValueList(ChartGetSeries(model, s), kChartValues));
            if (n > most)
                most = n;
        }
        *minimum = 1;
        *maximum = most;
        return;
    }
    const bool autoMinimum = ChartAxisAutoMinimum(axis);
    const bool autoMaximum = ChartAxisAutoMaximum(axis);
    if (!autoMinimum && !autoMaximum) {
        *minimum = axis->minimum;
        *maximum = axis->maximum;
        return;
    }
    double low = 0, high = 0;
    bool found = false;
    // The flag found tells the starting zeros from data. Without it, values of 5 and 9 would
    // report a lowest value of 0.
    auto take = [&](double v) {
        if (!found || v < low)
            low = v;
        if (!found || v > high)
            high = v;
        found = true;
    };
    if (axisType == kChartAxisCategory || axisType == kChartAxisValue) {
        const uint32_t listKind = ScalingListKind(axisType);
        const bool valueAxis = axisType == kChartAxisValue;
        // In a percent chart the sizes of the values do not matter, just whether one is negative:
        // 3 and 5 give 0 to 100, while 3 and -1 give -100 to 100. The search stops at the first
        // negative value.
        if (valueAxis && (model->flags & kChartPercent)) {
            bool negative = false;
            for (uint32_t s = 0; s < model->series.count && !negative; ++s) {
                const ChartValueList* list = ChartSeriesFindValueList(ChartGetSeries(model, s), listKind);
                for (uint32_t i = 0; i < ChartListCount(list); ++i) {
                    double v = 0;
                    if (ChartListNumber(list, i, &v) && v < 0) {
                        negative = true;
                        break;
                    }
                }
            }
            take(negative ? -100 : 0);
            take(100);
        } else if (valueAxis && (model->flags & kChartStacked)) {
            // A stacked 3-D area chart adds magnitudes, so -2 raises the stack by 2 and the
            // negative total stays 0.
            const bool magnitudes = model->type == kChartArea && (model->flags & kChart3D);
            const uint32_t points =
                ChartListCount(ChartSeriesFindValueList(ChartGetSeries(model, 0), listKind));
            for (uint32_t p = 0; p < points; ++p) {
                // Negative and positive values pile up apart, on either side of zero: 3, -2 and 4
                // at one point reach down to -2 and up to 7, not to their sum of 5. Both totals
                // start at 0, so zero lies inside every stacked range.
                double negative = 0, positive = 0;
                for (uint32_t s = 0; s < model->series.count; ++s) {
                    double v = 0;
                    if (!ChartListNumber(ChartSeriesFindValueList(ChartGetSeries(model, s), listKind), p, &v))
                        continue;
                    if (magnitudes)
                        v = std::fabs(v);
                    (v < 0 ? negative : positive) += v;
                }
                take(negative);
                take(positive);
            }
        } else {
            // Unstacked values give their own lowest and highest. An automatic minimum takes the
            // lowest as it is, while an automatic maximum does not go below 0: 5 and 9 give 5 to
            // 9, -8 and -3 give -8 to 0.
            for (uint32_t s = 0; s < model->series.count; ++s) {
                const ChartValueList* list = ChartSeriesFindValueList(ChartGetSeries(model, s), listKind);
                for (uint32_t i = 0; i < ChartListCount(list); ++i) {
                    double v = 0;
                    if (ChartListNumber(list, i, &v))
                        take(v);
                }
            }
        }
    }
    *minimum = !autoMinimum ? axis->minimum : found ? low : 0;
    *maximum = !autoMaximum ? axis->maximum : found ? (high > 0 ? high : 0) : 1;
    // Equal ends are pulled apart by one, so a chart whose one value is 5 runs from 5 to 6. This
    // also applies when one of the ends was fixed by the axis.
    if (*minimum == *maximum)
        *maximum = *minimum + 1;
}

// Steps up to 3 pass unrounded, steps up to 7.5 go towards a multiple of 5, and larger ones
// towards a power of ten or a multiple of it. The layer must have a model unless the span is 0,
// because the value kind is asked for next.
double ChartAxisNiceUnit(const ChartLayer* layer, ChartAxis* axis, double rawStep, double span) {
    if (span == 0 || ChartAxisValueKind(layer->model, axis) == kChartKindCategory)
        return 1;
    // A span or step no number can round (infinite, not a number) gets the unit 1 rather than a
    // loop that never ends.
    if (!std::isfinite(span) || !std::isfinite(rawStep))
        return 1;
    double s = rawStep;
    if (s > 7.5) {
        // Adding 0.5 before truncating picks the nearer power of ten on a logarithmic scale. A
        // step of 23 gives p = 10 and becomes 20; a step of 70 gives p = 100, leaves 0 after the
        // remainder is taken off, and so becomes 100.
        const double p = std::pow(10.0, std::trunc(std::log10(s) + 0.5));
        const double rest = std::fmod(std::trunc(s), p);
        s = p > s - rest ? p : s - rest;
        // Rounding up can leave too few steps, so the unit is halved until at least four fit: a
        // span of 350 with a unit of 100 holds 3.5 steps, and 50 gives 7.
        for (int halvings = 0; span / s < 4 && halvings < 2100 && s > 0; ++halvings)
            s /= 2;
    } else if (s > 3) {
        // A step of 4 leaves 0 after its remainder and is lifted to 5; a step of 7 drops to 5.
        const double rest = std::fmod(std::trunc(s), 5.0);
        s = 5 > s - rest ? 5 : s - rest;
    }
    // A whole-number axis cannot show fractions, so 2.5 becomes 2. A step of 0.4 would floor to 0
    // and never advance along the axis, hence the lower bound of 1.
    if (ChartAxisValueKind(layer->model, axis) == kChartKindWhole && s != std::trunc(s)) {
        s = std::floor(s);
        if (rawStep >= 0 && s < 1)
            s = 1;
        else if (rawStep < 0 && s > -1)
            s = -1;
    }
    return s;
}

int32_t ChartCategoryOffset(const ChartLayer* layer, CanvasPoint start, CanvasPoint end,
                            const ChartAxis* axis, uint32_t categoryCount) {
    const ChartModel* model = layer->model;
    if (!model || !axis || axis->type != kChartAxisCategory)
        return 0;
    if (model->type != kChartBar && model->type != kChartLine)
        return 0;
    // The horizontal flag stands the category axis upright, so its length is measured along y.
    // With 5 categories on 400 pixels a slot is 80 wide and the offset is 40; a count of 0 is
    // taken as one slot.
    const double length = (model->flags & kChartHorizontal) ? std::fabs(double(end.y) - start.y)
                                                            : std::fabs(double(end.x) - start.x);
    const uint32_t count = categoryCount ? categoryCount : 1;
    return ChartTruncate(length / count * 0.5);
}

// A layer without a model counts as not horizontal. An axis that is neither a category nor a value
// axis gets false, which makes ChartAxisLinePoints give it an upright line.
bool ChartAxisIsHorizontal(const ChartLayer* layer, const ChartAxis* axis) {
    const bool sideways = layer->model && (layer->model->flags & kChartHorizontal);
    if (axis->type == kChartAxisCategory)
        return !sideways;
    if (axis->type == kChartAxisValue)
        return sideways;
    return false;
}

void ChartAxisLinePoints(const ChartLayer* layer, const ChartAxis* axis, CanvasPoint* start, CanvasPoint* end,
                         bool atCrossing) {
    const CanvasRect& p = layer->plot;
    const bool sideways = layer->model && (layer->model->flags & kChartHorizontal);
    if (ChartAxisIsHorizontal(layer, axis)) {
        int32_t y = p.y + p.height;
        // Whichever way the chart lies, the category axis moves by yOriginOffset and the value
        // axis by xOriginOffset. The offset is added to y but subtracted from x, so a negative
        // offset moves either line into the plot.
        if (atCrossing)
            y += sideways ? layer->xOriginOffset : layer->yOriginOffset;
        *start = CanvasPoint{p.x, y};
        *end = CanvasPoint{p.x + p.width, y};
    } else {
        int32_t x = p.x;
        if (atCrossing)
            x -= sideways ? layer->yOriginOffset : layer->xOriginOffset;
        *start = CanvasPoint{x, p.y};
        *end = CanvasPoint{x, p.y + p.height};
    }
}
