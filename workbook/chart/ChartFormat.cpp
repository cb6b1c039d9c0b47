// Point formats, automatic colours, pens and fills from formats, and markers.
#include "workbook/chart/ChartFormat.h"

#include "workbook/chart/ChartGeometry.h"
#include "workbook/chart/ChartLayer.h"

namespace {

// The entry of a per-point list for the point, else the list's first, else null.
template <typename T> T* FormatFindForPoint(const ChunkArray* list, uint32_t point) {
    // The first entry whose index matches wins, so a later duplicate for the same point is not
    // reached. The pointer goes into the list itself, so a write through it changes the series'
    // stored format.
    for (uint32_t i = 0; i < list->count; ++i) {
        T* entry = static_cast<T*>(ChunkArrayAt(list, i));
        if (entry->pointIndex == point)
            return entry;
    }
    // Without a match the first entry serves whatever its own pointIndex says. With entries for
    // points 3 and 5, point 4 takes the entry of point 3.
    return list->count ? static_cast<T*>(ChunkArrayAt(list, 0)) : nullptr;
}

bool FormatLineOrScatter(const ChartModel* model) {
    return model->type == kChartScatter || model->type == kChartLine;
}

const ChartColor kFormatBlack = ChartColorMake(255, 0, 0, 0);

} // namespace

CanvasColor ChartCanvasColor(const ChartColor& color) {
    return CanvasColor{color.bytes[0], color.bytes[1], color.bytes[2], color.bytes[3]};
}

void ChartCanvasSetColor(ICanvas* canvas, const ChartColor& color) {
    const CanvasColor c = ChartCanvasColor(color);
    (void)canvas->SetForeColor(&c);
}

void ChartCanvasSetFill(ICanvas* canvas, uint16_t style) {
    const uint16_t pattern = 0;
    (void)canvas->SetFillStyle(&style, &pattern);
}

void ChartCanvasSetPen(ICanvas* canvas, uint16_t style, int32_t width) {
    (void)canvas->SetLineStyle(&style, style ? width : 0, style ? width : 0);
}

void ChartCanvasLine(ICanvas* canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const CanvasPoint a{x1, y1}, b{x2, y2};
    (void)canvas->DrawLine(&a, &b);
}

// The result is a live entry of the series or the chart's own default, not a copy. A null series
// goes straight to the default, so callers need no null check of the result.
ChartLineFormat* ChartPointLineFormat(ChartModel* model, ChartSeries* series, uint32_t point) {
    ChartLineFormat* line = series ? FormatFindForPoint<ChartLineFormat>(&series->lines, point) : nullptr;
    return line ? line : &model->defaultLine;
}

ChartAreaFormat* ChartPointFillFormat(ChartModel* model, ChartSeries* series, uint32_t point) {
    ChartAreaFormat* fill = series ? FormatFindForPoint<ChartAreaFormat>(&series->fills, point) : nullptr;
    return fill ? fill : &model->defaultFill;
}

ChartMarkerFormat* ChartPointMarkerFormat(ChartModel* model, ChartSeries* series, uint32_t point) {
    ChartMarkerFormat* marker =
        series ? FormatFindForPoint<ChartMarkerFormat>(&series->markers, point) : nullptr;
    return marker ? marker : &model->defaultMarker;
}

// The index wraps after 32 colours: n = 33 asks for entry 16 + 1 = 17, and n = 32 gives the same
// colour as n = 0. Black is written after the lookup, so it replaces whatever a failed lookup left
// in out.
void ChartAutomaticColor(const ChartLayer* layer, uint32_t n, ChartColor* out) {
    const ChartLayerDocumentLookups& l = layer->lookups;
    if (!l.paletteColor || l.paletteColor(l.document, 16 + n % 32, out) != kQelOk)
        *out = kFormatBlack;
}

// An automatic fill counts its colour by point when the chart varies colours, otherwise by series,
// so all points of one series then match. A fill that is not automatic ignores both indexes.
void ChartPointFillColor(const ChartLayer* layer, ChartSeries* series, uint32_t seriesIndex, uint32_t point,
                         ChartColor* out) {
    ChartModel* model = layer->model;
    const ChartAreaFormat* fill = ChartPointFillFormat(model, series, point);
    if (fill->flags & kChartFormatAuto)
        ChartAutomaticColor(layer, (model->flags & kChartVaryColors) ? point : seriesIndex, out);
    else
        *out = fill->color;
}

void ChartPointLineColor(const ChartLayer* layer, ChartSeries* series, uint32_t seriesIndex, uint32_t point,
                         ChartColor* out) {
    ChartModel* model = layer->model;
    const ChartLineFormat* line = ChartPointLineFormat(model, series, point);
    // Explicit colour comes first. Automatic lines take the series' palette colour only for
    // scatter and line charts, where the line itself is the data; on other types they are black.
    if (!(line->flags & kChartFormatAuto))
        *out = line->color;
    else if (FormatLineOrScatter(model))
        ChartAutomaticColor(layer, seriesIndex, out);
    else
        *out = kFormatBlack;
}

void ChartMarkerColor(const ChartLayer* layer, const ChartMarkerFormat* marker, uint32_t seriesIndex,
                      uint32_t, ChartColor* out) {
    if (!marker->automatic)
        *out = marker->foreground;
    else if (FormatLineOrScatter(layer->model))
        ChartAutomaticColor(layer, seriesIndex, out);
    else
        *out = kFormatBlack;
}

// With varied colours the entries are points rather than series. Two series of four values give 2
// entries without the flag, 8 with it, and 4 for a pie with it.
uint32_t ChartLegendEntryCount(const ChartLayer* layer) {
    const ChartModel* model = layer->model;
    if (!model)
        return 0;
    if (!(model->flags & kChartVaryColors))
        return model->series.count;
    // A pie counts its first series only, matching ChartSumValues. The test of the count keeps
    // ChartGetSeries from being asked for series 0 of an empty chart.
    const uint32_t walked = model->type == kChartPie && model->series.count ? 1 : model->series.count;
    uint32_t count = 0;
    for (uint32_t s = 0; s < walked; ++s)
        count += ChartListCount(ChartSeriesFindValueList(ChartGetSeries(model, s), kChartValues));
    return count;
}

void ChartApplyAreaFormat(ChartLayer* layer, const ChartAreaFormat* fill, bool useDefaultColor) {
    ICanvas* canvas = layer->canvas;
    ChartCanvasSetFill(canvas, fill->fillKind != 0 ? kCanvasFillSolid : 0);
    // An automatic fill without the default grey leaves the canvas colour alone, so the caller
    // must have set it beforehand.
    if (fill->flags & kChartFormatAuto) {
        if (useDefaultColor)
            ChartCanvasSetColor(canvas, ChartColorMake(255, 200, 200, 200));
    } else {
        ChartCanvasSetColor(canvas, fill->color);
    }
}

// The resolved colour goes to the canvas first. ChartApplyAreaFormat then sets the fill style and,
// with false passed, keeps that colour for an automatic fill; for an explicit one it sets the same
// colour again.
void ChartApplyPointFill(ChartLayer* layer, ChartSeries* series, uint32_t seriesIndex, uint32_t point) {
    ChartColor color{};
    ChartPointFillColor(layer, series, seriesIndex, point, &color);
    ChartCanvasSetColor(layer->canvas, color);
    ChartApplyAreaFormat(layer, ChartPointFillFormat(layer->model, series, point), false);
}

// Maps the format's pattern to a canvas line style; an automatic line skips the mapping and keeps
// style 1. Patterns 3 and 4 share style 4, and unlisted patterns fall back to style 1.
void ChartApplyLineFormat(ChartLayer* layer, const ChartLineFormat* line) {
    uint16_t style = 1;
    if (!(line->flags & kChartFormatAuto)) {
        switch (line->pattern) {
        case 1:
            style = 2;
            break;
        case 2:
            style = 3;
            break;
        case 3:
        case 4:
            style = 4;
            break;
        // Style 0 also makes ChartCanvasSetPen pass zero for both widths, whatever the weight.
        case 5:
            style = 0;
            break;
        default:
            style = 1;
            break;
        }
    }
    ChartCanvasSetColor(layer->canvas, line->color);
    // Weights are held to 1-3: weight 0 gives width 1 and weight 7 gives width 3.
    const int32_t width = line->weight >= 3 ? 3 : line->weight == 2 ? 2 : 1;
    ChartCanvasSetPen(layer->canvas, style, width);
}

// The order matters: ChartApplyLineFormat sets the stored colour even for an automatic line, so
// the resolved colour has to be set after it.
void ChartApplyPointLine(ChartLayer* layer, ChartSeries* series, uint32_t seriesIndex, uint32_t point) {
    ChartApplyLineFormat(layer, ChartPointLineFormat(layer->model, series, point));
    ChartColor color{};
    ChartPointLineColor(layer, series, seriesIndex, point, &color);
    ChartCanvasSetColor(layer->canvas, color);
}

void ChartApplyAreaOutline(ChartLayer* layer, ChartSeries* series, uint32_t seriesIndex, uint32_t point) {
    ChartColor color{};
    ChartPointFillColor(layer, series, seriesIndex, point, &color);
    // An outline in the plot area's colour would not show against it. Byte 0 is left as it is and
    // the other three are inverted, so 200, 16, 0 becomes 55, 239, 255.
    if (ChartColorSameRgb(color, layer->model->plotFill.color))
        for (int i = 1; i < 4; ++i)
            color.bytes[i] = uint8_t(~color.bytes[i]);
    // The line is the model's own entry, so the pattern and weight set below stay in the format
    // after the call. Pattern 5 would give style 0, while pattern 0 gives style 1.
    ChartLineFormat* line = ChartPointLineFormat(layer->model, series, point);
    if (line->pattern == 5)
        line->pattern = 0;
    if (line->weight == 0)
        line->weight = 1;
    ChartApplyLineFormat(layer, line);
    // Set last, because ChartApplyLineFormat has just put the line's own colour on the canvas.
    ChartCanvasSetColor(layer->canvas, color);
}

// Shapes repeat after nine series: series 0 and 9 both get kind 2. Clearing automatic makes
// ChartMarkerColor take the foreground stored here, which is the line colour of the series' point
// 0.
void ChartDefaultMarker(const ChartLayer* layer, ChartSeries* series, uint32_t seriesIndex,
                        ChartMarkerFormat* out) {
    static constexpr uint32_t kKinds[9] = {2, 1, 3, 4, 5, 8, 9, 6, 7};
    *out = ChartMarkerFormat{};
    out->kind = kKinds[seriesIndex % 9];
    out->size = 120;
    out->automatic = 0;
    out->pointIndex = kChartWholeSeries;
    ChartPointLineColor(layer, series, seriesIndex, 0, &out->foreground);
}

uint32_t ChartMarkerSizeTwips(uint32_t size) {
    if (size == 0)
        return 0;
    return size < 40 ? 40 : size > 1440 ? 1440 : size;
}

void ChartDrawMarker(ChartLayer* layer, ChartSeries* series, uint32_t seriesIndex, uint32_t point,
                     CanvasPoint at) {
    ICanvas* canvas = layer->canvas;
    // Works on a copy, so replacing an automatic marker with the series' default does not alter
    // the model.
    ChartMarkerFormat marker = *ChartPointMarkerFormat(layer->model, series, point);
    if (marker.automatic)
        ChartDefaultMarker(layer, series, seriesIndex, &marker);
    const uint32_t size = ChartMarkerSizeTwips(marker.size);
    if (size == 0)
        return;
    ChartCanvasSetPen(canvas, kCanvasLineSolid, 2);
    ChartCanvasSetFill(canvas, kCanvasFillSolid);
    ChartColor color{};
    ChartMarkerColor(layer, &marker, seriesIndex, point, &color);
    ChartCanvasSetColor(canvas, color);
    // b is the reach from the centre and s the side of the ellipse or square. The default size of
    // 120 gives b = 120 / 40 + 1 = 4 and s = 6; the smallest, 40, gives 2 and 2.
    const int32_t b = int32_t(size / 40 + 1);
    const int32_t s = int32_t(size / 20);
    const int32_t x = at.x, y = at.y;
    switch (marker.kind) {
    case 0:
        break;
    case 2: {
        const CanvasPoint p[4] = {{x, y - b}, {x + b, y}, {x, y + b}, {x - b, y}};
        (void)canvas->FillPolygon(4, p);
        break;
    }
    case 3: {
        const CanvasPoint p[3] = {{x, y - b}, {x + b, y + b}, {x - b, y + b}};
        (void)canvas->FillPolygon(3, p);
        break;
    }
    // Kind 5 is a vertical stroke plus the two diagonals of kind 4, hence the fall through.
    case 5:
        ChartCanvasLine(canvas, x, y - b, x, y + b);
        [[fallthrough]];
    case 4:
        ChartCanvasLine(canvas, x - b, y - b, x + b, y + b);
        ChartCanvasLine(canvas, x - b, y + b, x + b, y - b);
        break;
    case 6:
        ChartCanvasLine(canvas, x, y, x + b, y);
        break;
    case 7:
        ChartCanvasLine(canvas, x - b, y, x + b, y);
        break;
    case 8: {
        const CanvasRect r{x - b, y - b, s, s};
        (void)canvas->FillEllipse(&r);
        break;
    }
    case 9:
        ChartCanvasLine(canvas, x - b, y, x + b, y);
        ChartCanvasLine(canvas, x, y - b, x, y + b);
        break;
    // Kind 1 and unknown kinds are drawn as a filled square.
    default: {
        const CanvasRect r{x - b, y - b, s > 1 ? s : 1, s > 1 ? s : 1};
        (void)canvas->FillRect(&r, 0);
        break;
    }
    }
}

int32_t ChartTextLineHeight(const ChartLayer* layer) {
    if (!layer->canvas)
        return 0;
    int16_t ascent = 0, descent = 0, height = 0;
    uint8_t available = 0;
    if (layer->canvas->GetFontInPoints(nullptr, &ascent, &descent, &height, &available) != kQelOk)
        return 0;
    return ascent + descent + 1;
}
