// The drawing order of a chart, its backgrounds, axes, gridlines, tick labels and titles, and the
// 3-D faces and boxes.
#include "workbook/chart/ChartDraw.h"

#include <cmath>

#include "workbook/chart/ChartDrawSeries.h"
#include "workbook/chart/ChartFormat.h"
#include "workbook/chart/ChartGeometry.h"
#include "workbook/chart/ChartHitTest.h"
#include "workbook/chart/ChartLayer.h"
#include "workbook/chart/ChartLayout.h"
#include "workbook/chart/ChartScaling.h"
#include "workbook/base/MemPool.h"

namespace {

// Paints a laid-out chart onto the layer's canvas from back to front. ChartLayerDrawChart lays
// down the backgrounds, picks the series routine for the chart type and puts the legend and the
// title on top. The axes are drawn in two passes around the series, so that walls and gridlines
// lie behind the data while axis lines, marks and labels lie in front. The helpers share the
// canvas' current colour, pen, font and clip, so a format has to be applied just before the shape
// that needs it. In 3-D charts the walls, gridlines and axis lines go through the layer's
// projector.
bool DrawIs3D(const ChartLayer* layer) {
    return layer->model->flags & kChart3D;
}

// The scale an axis is drawn with: the category axis the x scale, the value axis the y scale.
bool DrawAxisScale(const ChartLayer* layer, const ChartAxis* axis, double* minimum, double* maximum,
                   double* unit, double* scale) {
    // An axis that is neither category nor value gets false and the four outputs stay untouched,
    // so callers must test the result before using them.
    if (axis->type == kChartAxisCategory) {
        *minimum = layer->xMinimum;
        *maximum = layer->xMaximum;
        *unit = layer->xMajorUnit;
        *scale = layer->xScale;
        return true;
    }
    if (axis->type == kChartAxisValue) {
        *minimum = layer->yMinimum;
        *maximum = layer->yMaximum;
        *unit = layer->yMajorUnit;
        *scale = layer->yScale;
        return true;
    }
    return false;
}

void DrawTickMarks(ChartLayer* layer, const ChartAxis* axis, CanvasPoint start, CanvasPoint end,
                   double minimum, double maximum, double unit) {
    // A line whose two ends coincide counts as vertical here.
    const bool horizontal = start.y == end.y && start.x != end.x;
    struct Kind {
        uint8_t inside, outside;
        // Two sorts of mark share the loop: the full unit with 3-pixel marks (bits 0x04 inside,
        // 0x08 outside) and the half unit with 1-pixel marks (bits 0x01 and 0x02).
        double step;
        int32_t size;
    } kinds[2] = {{0x04, 0x08, unit, 3}, {0x01, 0x02, unit / 2, 1}};
    for (const Kind& k : kinds) {
        if (!(axis->tickFlags & (k.inside | k.outside)))
            continue;
        // Marks run along the direction away from the plot for the outer side: downwards under a
        // horizontal axis, leftwards beside a vertical one.
        int32_t length = 0, offset = 0;
        // Length and offset are the two reaches of a mark on either side of the axis line, and
        // they swap roles with the direction. With 0x04 and 0x08 both set the mark crosses the
        // line, 3 pixels each way; with 0x08 alone a horizontal axis gets length 3 and offset 0, a
        // vertical one length 0 and offset 3.
        if (axis->tickFlags & k.inside)
            (horizontal ? offset : length) += k.size;
        if (axis->tickFlags & k.outside)
            (horizontal ? length : offset) += k.size;
        ChartDrawScaleMarks(layer, start, end, minimum, maximum, k.step, length, offset);
    }
}

// Places a label at each scale value by its share of the span, shifts it by the category offset
// and clips it to a box one unit wide, so that a long text is cut instead of running into its
// neighbours. The caller's clip is put back at the end; the early return comes before the clip is
// touched.
void DrawTickLabels(ChartLayer* layer, ChartAxis* axis, CanvasPoint p1, CanvasPoint p2, double minimum,
                    double maximum, double unit, double scale) {
    ChartModel* model = layer->model;
    ICanvas* canvas = layer->canvas;
    if (unit == 0 || ChartSelectFont(layer, layer->tickLabelFontSize, false) != kQelOk)
        return;
    const int32_t line = ChartTextLineHeight(layer);
    CanvasRect saved{};
    // If the canvas cannot tell its clip, the whole offscreen area stands in, so that the last
    // label's small box does not stay in force for later drawing.
    if (canvas->GetClipRect(&saved) != kQelOk)
        saved = layer->offscreenBounds;
    const bool horizontal = ChartAxisIsHorizontal(layer, axis);
    const bool sideways = model->flags & kChartHorizontal;
    const bool categories = ChartAxisValueKind(model, axis) == kChartKindCategory;
    const double span = maximum - minimum;
    // Whole categories along the axis. The range test comes before the cast because converting a
    // double outside the 32-bit range is undefined; such a span, or one that is not a number,
    // counts as 1.
    const double slots = std::trunc(span);
    const int32_t offset =
        ChartCategoryOffset(layer, p1, p2, axis, slots >= 1 && slots < 4294967295.0 ? uint32_t(slots) : 1);
    const int32_t unitPixels = ChartTruncate(std::fabs(unit * scale));
    double values[kChartMaxMarksPerAxis];
    // A zero span gives no values, which also keeps the division by the span below from being
    // reached.
    const uint32_t n = span != 0 ? ChartScaleValues(minimum, maximum, unit, values) : 0;
    if (categories)
        layer->labelCounter = model->type == kChartScatter ? 0 : 1;
    ChartSeries* first = ChartGetSeries(model, 0);
    const ChartValueList* names = categories && layer->namedCategories && first
                                      ? ChartSeriesFindValueList(first, kChartCategories)
                                      : nullptr;
    WCHAR text[kChartLabelChars + 1];
    for (uint32_t i = 0; i < n; ++i) {
        // The share of the axis covered so far: on a scale from 0 to 50 the value 20 gives 0.4, so
        // an axis from x 100 to x 300 has its label at 180. A vertical axis measures upwards from
        // p2, where the minimum lies.
        const double f = (values[i] - minimum) / span;
        int32_t x, y;
        CanvasRect box{};
        if (horizontal) {
            x = ChartTruncate(p1.x + double(p2.x - p1.x) * f);
            y = layer->inner.y + layer->inner.height - line;
        } else {
            x = layer->plot.x - 3;
            y = ChartTruncate(p2.y - double(p2.y - p1.y) * f);
        }
        if (sideways)
            y -= offset;
        else
            x += offset;
        if (horizontal) {
            // The category offset has been added by now and can push a label beyond the end of the
            // axis. Such a label is dropped without advancing the label counter.
            if (x > p2.x)
                continue;
            const int32_t top = layer->plot.y + layer->plot.height;
            box = CanvasRect{x - unitPixels / 2, top, unitPixels, layer->chartY + layer->chartHeight - top};
        } else {
            if (y < p1.y)
                continue;
            box = CanvasRect{layer->chartX, y - unitPixels / 2, layer->plot.x - layer->chartX, unitPixels};
        }
        if (categories) {
            // The counter starts at 1 and the list of names at 0. For a counter of 0 the
            // subtraction wraps, but that case is taken first and never uses the index. Categories
            // beyond the end of the names get their plain number instead.
            const uint32_t index = layer->labelCounter - 1u;
            if (layer->labelCounter == 0)
                ChartAxisLabelText(layer, first, axis, values[i], text);
            else if (names && index < names->values.count)
                ChartDataLabelText(layer, first, kChartAxisCategory, ChartListValue(names, index),
                                   index + 1.0, kChartLabelChars, text);
            else
                ChartFormatWhole(layer->labelCounter, text, kChartLabelChars + 1);
            ++layer->labelCounter;
        } else {
            ChartAxisLabelText(layer, first, axis, values[i], text);
        }
        ChartCanvasSetColor(canvas, ChartColorMake(255, 0, 0, 0));
        (void)canvas->SetClipRect(&box);
        (void)ChartDrawTextAligned(layer, text, x, y, layer->tickLabelFontSize, horizontal ? 1 : 2, 0);
    }
    // The loop leaves the counter one past the last label drawn; this steps it back.
    if (categories && layer->labelCounter > 0)
        --layer->labelCounter;
    (void)canvas->SetClipRect(&saved);
}

// Needs a text that is neither null nor empty. The room handed to the text routines is held at 0
// or more, because a negative size would become a huge number once unsigned.
void DrawAxisTitle(ChartLayer* layer, const ChartAxis* axis) {
    if (!axis->title.text || !axis->title.text[0])
        return;
    if (ChartSelectFont(layer, layer->axisTitleFontSize, true) != kQelOk)
        return;
    const int32_t g = ChartTextLineHeight(layer);
    const CanvasRect& p = layer->plot;
    if (ChartAxisIsHorizontal(layer, axis)) {
        // The title goes two lines above the chart's bottom edge, but not higher than the bottom
        // of the inner area. With the chart's bottom at 200 and 12-pixel lines that is 176; if the
        // inner area ends at 180, the title moves down to 180.
        const int32_t low = layer->chartY + layer->chartHeight - 2 * g;
        const int32_t inner = layer->inner.y + layer->inner.height;
        (void)ChartDrawTextAligned(layer, axis->title.text, p.x + p.width / 2, low > inner ? low : inner,
                                   layer->axisTitleFontSize, 1, uint32_t(p.width > 0 ? p.width : 0));
    } else {
        (void)ChartDrawTextVertical(layer, axis->title.text, layer->chartX + g, p.y + p.height / 2,
                                    layer->axisTitleFontSize, 1, uint32_t(p.height > 0 ? p.height : 0));
    }
}

// Works with two lines for the axis, p1 to p2 and s1 to s2, asked for with the flag true and
// false. A flat chart uses the first alone. A 3-D chart builds its wall on the second, draws both
// lines in front and repeats the tick marks on both, while the labels follow the second.
void DrawOneAxis(ChartLayer* layer, ChartAxis* axis, uint32_t pass) {
    CanvasPoint p1{}, p2{}, s1{}, s2{};
    ChartAxisLinePoints(layer, axis, &p1, &p2, true);
    ChartAxisLinePoints(layer, axis, &s1, &s2, false);
    const bool threeD = DrawIs3D(layer);
    // A flat axis has no wall, so everything it draws waits for pass 1.
    if (pass == 0 && !threeD)
        return;
    ICanvas* canvas = layer->canvas;
    if (threeD) {
        ChartProjector* projector = &layer->projector;
        const int32_t depth = layer->depth;
        const bool horizontal = ChartAxisIsHorizontal(layer, axis);
        if (pass == 0) {
            // The wall is filled in the plot area's colour and outlined with the axis' pen.
            ChartApplyAreaFormat(layer, &layer->model->plotFill, true);
            // The fill comes first and the outline second, since the fill would otherwise cover
            // the inner half of the outline. The axis' pen is set between the two rounds.
            for (int filled = 1; filled >= 0; --filled) {
                if (!filled)
                    ChartApplyLineFormat(layer, &axis->line);
                // A horizontal axis has a floor (height 0) and a vertical one a side wall (width
                // 0), both reaching from the front to the full depth.
                if (horizontal)
                    ChartDrawFace(projector, s1.x, s1.y, 0, s2.x - s1.x, 0, depth, filled);
                else
                    ChartDrawFace(projector, s1.x, s1.y, 0, 0, s2.y - s1.y, depth, filled);
            }
            ChartDrawLine3D(projector, p1.x, p1.y, p2.x, p2.y, depth, depth);
            return;
        }
        ChartApplyLineFormat(layer, &axis->line);
        ChartDrawLine3D(projector, s1.x, s1.y, s2.x, s2.y, 0, 0);
        ChartDrawLine3D(projector, p1.x, p1.y, p2.x, p2.y, 0, 0);
    } else {
        ChartApplyLineFormat(layer, &axis->line);
        (void)canvas->DrawLine(&p1, &p2);
    }
    double minimum = 0, maximum = 0, unit = 0, scale = 0;
    // Axes of another type end here with just their line, having no scale to place marks, labels
    // or a title by.
    if (!DrawAxisScale(layer, axis, &minimum, &maximum, &unit, &scale))
        return;
    DrawTickMarks(layer, axis, p1, p2, minimum, maximum, unit);
    if (threeD)
        DrawTickMarks(layer, axis, s1, s2, minimum, maximum, unit);
    if (axis->tickFlags & 0x10) {
        if (threeD)
            DrawTickLabels(layer, axis, s1, s2, minimum, maximum, unit, scale);
        else
            DrawTickLabels(layer, axis, p1, p2, minimum, maximum, unit, scale);
    }
    DrawAxisTitle(layer, axis);
}

// Collects the grid values first and then draws them across the plot with the axis' own pen. The
// value 0 gets no line of its own. Values are computed as a multiple of the step instead of by
// repeated addition, so rounding errors do not build up along the axis.
void DrawGridlines(ChartLayer* layer, ChartAxis* axis) {
    double minimum = 0, maximum = 0, unit = 0, scale = 0;
    if (!DrawAxisScale(layer, axis, &minimum, &maximum, &unit, &scale))
        return;
    // Lines stand at half units when the minor grid alone is on; with the major bit set as well,
    // the full unit applies.
    const double step = (axis->flags & 0x03) == kChartAxisMinorGrid ? unit / 2 : unit;
    ChartApplyLineFormat(layer, &axis->line);
    const double span = maximum - minimum;
    // Written as a negated comparison so that a step that is not a number is refused together with
    // zero and negative ones. A zero step would repeat one value until the array is full, and a
    // zero span would be divided by below.
    if (!(step > 0) || !std::isfinite(step) || span == 0 || !std::isfinite(span) || !std::isfinite(minimum))
        return;
    double values[kChartMaxMarksPerAxis];
    uint32_t n = 0;
    if (minimum >= 0) {
        // Starts at the larger of step and minimum: from 0 to 10 by 4 the lines are 4 and 8, from
        // 10 to 20 by 4 they are 10, 14 and 18.
        const double first = step > minimum ? step : minimum;
        for (uint32_t k = 0; n < kChartMaxMarksPerAxis; ++k) {
            const double v = first + double(k) * step;
            if (v > maximum)
                break;
            values[n++] = v;
        }
    } else {
        // With a negative minimum the lines count outwards from zero so that they fall on
        // multiples of the step: from -10 to 10 by 5 this gives -5 and -10, then 5 and 10. Both
        // loops share the array and its limit.
        for (uint32_t k = 1; n < kChartMaxMarksPerAxis; ++k) {
            const double v = -double(k) * step;
            if (v < minimum)
                break;
            values[n++] = v;
        }
        for (uint32_t k = 1; n < kChartMaxMarksPerAxis; ++k) {
            const double v = double(k) * step;
            if (v > maximum)
                break;
            values[n++] = v;
        }
    }
    const CanvasRect& p = layer->plot;
    const bool horizontal = ChartAxisIsHorizontal(layer, axis);
    const bool threeD = DrawIs3D(layer);
    const int32_t bottom = p.y + p.height;
    for (uint32_t i = 0; i < n; ++i) {
        const double t = (values[i] - minimum) / span;
        if (horizontal) {
            const int32_t x = ChartTruncate(p.x + t * p.width);
            if (threeD) {
                // In 3-D a gridline has two parts: one running back along the floor from the front
                // to the full depth, and one climbing the back wall from there.
                ChartDrawLine3D(&layer->projector, x, bottom, x, bottom, 0, layer->depth);
                ChartDrawLine3D(&layer->projector, x, bottom, x, p.y, layer->depth, layer->depth);
            } else {
                ChartCanvasLine(layer->canvas, x, p.y, x, bottom);
            }
        } else {
            const int32_t y = ChartTruncate(bottom - t * p.height);
            if (threeD) {
                // The same two parts for a horizontal line: back along the side wall, then across
                // the back wall.
                ChartDrawLine3D(&layer->projector, p.x, y, p.x, y, 0, layer->depth);
                ChartDrawLine3D(&layer->projector, p.x, y, p.x + p.width, y, layer->depth, layer->depth);
            } else {
                ChartCanvasLine(layer->canvas, p.x, y, p.x + p.width, y);
            }
        }
    }
}

// The legend in the box the layout gave it: a square in each entry's colour, then its name.
void DrawLegend(ChartLayer* layer) {
    const CanvasRect& box = layer->legend;
    if (box.width <= 0 || box.height <= 0 || ChartSelectFont(layer, layer->labelFontSize, false) != kQelOk)
        return;
    ChartLegendList list{};
    if (ChartLayerGetLegendEntries(layer, &list) != kQelOk)
        return;
    const int32_t line = ChartTextLineHeight(layer);
    // To the right or left of the chart the entries are stacked in a column; for other positions
    // they follow one another in a row.
    const bool column = layer->model->legendPosition == 'r' || layer->model->legendPosition == 'l';
    int32_t x = box.x + line / 2, y = box.y + line / 2;
    ChartCanvasSetFill(layer->canvas, kCanvasFillSolid);
    for (uint16_t k = 0; k < list.count; ++k) {
        // The square is half a line high, at least one pixel, and starts a quarter line down to
        // sit level with its name.
        const CanvasRect square{x, y + line / 4, line / 2 > 1 ? line / 2 : 1, line / 2 > 1 ? line / 2 : 1};
        ChartCanvasSetColor(layer->canvas, list.colors[k]);
        (void)layer->canvas->FillRect(&square, 0);
        ChartCanvasSetColor(layer->canvas, ChartColorMake(255, 0, 0, 0));
        (void)ChartDrawTextAligned(layer, list.names[k], x + line, y + line / 2, layer->labelFontSize, 0, 0);
        if (column) {
            y += line;
        } else {
            uint32_t w = 0;
            // A name that cannot be measured counts as 0 wide: the legend is still drawn, with the
            // next entry closer.
            if (ChartMeasureText(layer, list.names[k], &w) != kQelOk)
                w = 0;
            // Skips the square's space, the name and a gap of one and a half lines. With 12-pixel
            // lines and a 40-pixel name the next entry starts 70 pixels on.
            x += line + line / 2 + int32_t(w) + line;
        }
    }
    ChartLegendListFree(&list);
}

void DrawTitle(ChartLayer* layer) {
    if (ChartSelectFont(layer, layer->titleFontSize, true) != kQelOk)
        return;
    const int32_t line = ChartTextLineHeight(layer);
    WCHAR* title = nullptr;
    if (ChartTitleText(layer, &layer->model->title, &title) != kQelOk || !title)
        return;
    (void)ChartDrawTextAligned(layer, title, layer->chartX + layer->chartWidth / 2,
                               layer->chartY + line / 2 + 2, layer->titleFontSize, 1,
                               uint32_t(layer->chartWidth > 0 ? layer->chartWidth : 0));
    // The title text is a block of its own that this function has to give back to the pool.
    EngineFree(title);
}

} // namespace

void ChartDrawPlotArea(ChartLayer* layer) {
    ChartModel* model = layer->model;
    ICanvas* canvas = layer->canvas;
    // A fill kind of 0 leaves whatever is already on the canvas showing around the plot.
    if (model->chartFill.fillKind != 0) {
        ChartApplyAreaFormat(layer, &model->chartFill, true);
        const CanvasRect chart{layer->chartX, layer->chartY, layer->chartWidth, layer->chartHeight};
        (void)canvas->FillRect(&chart, 0);
    }
    if (!DrawIs3D(layer)) {
        ChartApplyAreaFormat(layer, &model->plotFill, true);
        (void)canvas->FillRect(&layer->plot, 0);
        ChartApplyLineFormat(layer, &model->plotBorder);
        (void)canvas->FrameRect(&layer->plot, 0);
        return;
    }
    const CanvasRect& p = layer->plot;
    ChartApplyAreaFormat(layer, &model->plotFill, true);
    // In 3-D the plot area is the back wall, a face parallel to the screen at the full depth.
    ChartDrawFace(&layer->projector, p.x, p.y, layer->depth, p.width, p.height, 0, true);
    ChartApplyLineFormat(layer, &model->plotBorder);
    ChartCanvasSetPen(canvas, kCanvasLineSolid, 1);
    ChartApplyLineFormat(layer, &model->plotBorder);
    ChartDrawFace(&layer->projector, p.x, p.y, layer->depth, p.width, p.height, 0, false);
}

void ChartDrawAxes(ChartLayer* layer, uint32_t pass) {
    ChartModel* model = layer->model;
    for (uint32_t i = 0; i < model->axes.count; ++i) {
        auto* axis = static_cast<ChartAxis*>(ChunkArrayAt(&model->axes, i));
        if (!(axis->flags & kChartAxisPresent))
            continue;
        DrawOneAxis(layer, axis, pass);
        // Gridlines follow the axis' own wall in pass 0, because the wall's fill would hide them
        // if it came later.
        if (pass == 0 && (axis->flags & (kChartAxisMajorGrid | kChartAxisMinorGrid)))
            DrawGridlines(layer, axis);
    }
}

void ChartLayerDrawChart(ChartLayer* layer) {
    ChartModel* model = layer->model;
    if (!model || !layer->canvas)
        return;
    // A pie has neither plot area nor axes.
    if (model->type != kChartPie)
        ChartDrawPlotArea(layer);
    // The series routines for charts with axes call both axis passes themselves, around their
    // data. Without values none of them runs, so the passes are made here and an empty chart still
    // shows its axes.
    if (ChartHasValues(layer)) {
        switch (model->type) {
        case kChartPie:
            ChartDrawPie(layer);
            break;
        case kChartBar:
            ChartDrawBars(layer);
            break;
        case kChartScatter:
            ChartDrawScatter(layer);
            break;
        case kChartLine:
            if (model->flags & kChartHighLow)
                ChartDrawStock(layer);
            else
                ChartDrawLines(layer);
            break;
        case kChartArea:
            ChartDrawAreas(layer);
            break;
        default:
            break;
        }
    } else if (model->type != kChartPie) {
        ChartDrawAxes(layer, 0);
        ChartDrawAxes(layer, 1);
    }
    DrawLegend(layer);
    DrawTitle(layer);
}

// The zero dimension picks the kind of face, width being tested before height; with both nonzero
// the extent is not used. The corners go round the face in order, so that neighbours in the array
// share an edge and the polygon does not cross itself.
void ChartDrawFace(ChartProjector* projector, int32_t x, int32_t y, int32_t d, int32_t width, int32_t height,
                   int32_t extent, bool filled) {
    struct Corner {
        int32_t x, y, d;
    } corners[4];
    if (width == 0) {
        corners[0] = {x, y, d};
        corners[1] = {x, y + height, d};
        corners[2] = {x, y + height, d + extent};
        corners[3] = {x, y, d + extent};
    } else if (height == 0) {
        corners[0] = {x, y, d};
        corners[1] = {x, y, d + extent};
        corners[2] = {x + width, y, d + extent};
        corners[3] = {x + width, y, d};
    } else {
        corners[0] = {x, y, d};
        corners[1] = {x, y + height, d};
        corners[2] = {x + width, y + height, d};
        corners[3] = {x + width, y, d};
    }
    CanvasPoint points[4];
    for (int i = 0; i < 4; ++i)
        ChartProject(projector, corners[i].x, corners[i].y, corners[i].d, &points[i]);
    if (!projector->canvas)
        return;
    if (filled)
        (void)projector->canvas->FillPolygon(4, points);
    else
        (void)projector->canvas->FramePolygon(4, points);
}

// The ends have depths of their own, so one call serves for lines within a wall (equal depths) and
// lines running back from the front.
void ChartDrawLine3D(ChartProjector* projector, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t d1,
                     int32_t d2) {
    CanvasPoint a{}, b{};
    ChartProject(projector, x1, y1, d1, &a);
    ChartProject(projector, x2, y2, d2, &b);
    if (projector->canvas)
        (void)projector->canvas->DrawLine(&a, &b);
}

// The caller sets the fill colour on the canvas first: it is read back here for the front face and
// blended with black for the top and the right side.
void ChartDrawBox(ChartProjector* projector, int32_t x, int32_t y, int32_t d, int32_t width, int32_t height,
                  int32_t extent, bool filled, uint32_t faces) {
    ICanvas* canvas = projector->canvas;
    if (!canvas)
        return;
    CanvasColor colour{};
    ChartColor dark{};
    if (filled) {
        (void)canvas->GetForeColor(&colour);
        dark = ChartColorMake(colour.reserved, colour.red, colour.green, colour.blue);
        const ChartColor black = ChartColorMake(0, 0, 0, 0);
        ChartColorBlend(&dark, &black, 0.25);
    }
    if (faces & 0x02)
        ChartDrawFace(projector, x, y, d, width, height, 0, filled);
    if (filled)
        ChartCanvasSetColor(canvas, dark);
    if (faces & 0x01)
        ChartDrawFace(projector, x, y, d, width, 0, extent, filled);
    if (faces & 0x04)
        ChartDrawFace(projector, x + width, y, d, 0, height, extent, filled);
    // Gives the caller its own colour back after the shaded faces.
    if (filled)
        (void)canvas->SetForeColor(&colour);
}
