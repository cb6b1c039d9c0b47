// Chart styles over the theme colours.
#include "workbook/engine/charts/ChartStyle.h"

#include <cstdio>

#include "workbook/engine/charts/ChartModel.h"

namespace {

// The marker kinds of series i mod 9: diamond, square, triangle, X, star, circle, plus, short
// bar, long bar.
constexpr uint32_t kChartStyleMarkers[9] = {2, 1, 3, 4, 5, 8, 9, 6, 7};

// Per-point tints of the vary-colours variants, by point mod 6.
constexpr double kChartStyleVariantAmounts[4][6] = {
    {0.885, 0.55, 0.78, 0.925, 0.7, 0.3},
    {0, 0, 0, 0, 0, 0},
    {-0.5, -0.5, -0.5, -0.5, -0.5, -0.5},
    {0.05, 0.55, 0.78, 0.15, 0.7, 0.3},
};

// The callers keep accent within 1 to 6, the accent names the lookup knows, so the text fits the
// buffer with its terminator.
QelError ChartStyleLookupAccent(const ChartThemeLookup* lookup, uint32_t accent, ChartColor* out) {
    char name[16];
    std::snprintf(name, sizeof name, "accent%u", accent);
    return lookup->lookup(lookup->user, name, out);
}

// Style 0 takes the thinnest weight along with styles 1 to 8. Styles 9 to 24 and 33 to 48 share
// weight 2.
int16_t ChartStyleLineWeight(int32_t style) {
    if (style < 9)
        return 1;
    if (style >= 25 && style <= 32)
        return 3;
    return 2;
}

// The count comes from the series' value list. Without one it is 0, so the per-point loops make no
// formats and still succeed.
uint32_t ChartStylePointCount(const ChartSeries* series) {
    const ChartValueList* values = ChartSeriesFindValueList(series, kChartValues);
    return values ? values->values.count : 0;
}

// Looking at the first entry is enough for formats made here, because ChartAddStyleFormat inserts
// a whole-series format at index 0. A list that starts with a point's own format counts as having
// none.
template <typename Format> bool ChartStartsWithWholeSeries(const ChunkArray* list) {
    return list->count && static_cast<const Format*>(ChunkArrayAt(list, 0))->pointIndex == kChartWholeSeries;
}

// A style-made format for the whole series (inserted first) or, on a vary-colours chart, one per
// point tinted by its position (appended).
template <typename Format, typename SetColor>
QelError ChartAddStyleFormat(ChunkArray* list, Format format, bool perPoint, uint32_t points,
                             ChartColor color, SetColor setColor) {
    if (!perPoint) {
        // Index 0 is where ChartStartsWithWholeSeries looks; formats already in the list move
        // behind it.
        format.pointIndex = kChartWholeSeries;
        setColor(&format, color);
        return ChunkArrayInsertAt(list, 0, &format);
    }
    for (uint32_t p = 0; p < points; ++p) {
        ChartColor tinted = color;
        // The tint starts from the untinted colour at each point, so shades do not build up from
        // one point to the next.
        ChartApplyTint(&tinted, ChartStyleShadeFactor(int32_t(p), int32_t(points)));
        format.pointIndex = uint16_t(p);
        setColor(&format, tinted);
        if (QelError e = ChunkArrayInsertAt(list, list->count, &format); e != kQelOk)
            return e;
    }
    return kQelOk;
}

// Styles 1 to 32 use bg1 with tx1, styles 41 to 48 use dk1 with lt1, and style 0 and styles 33 to
// 40 keep lt1 with dk1. ChartApplySeriesStyle ends with this call for each series; the repeats
// write the same values again.
QelError ChartStyleApplyBackground(int32_t style, ChartModel* model, const ChartThemeLookup* lookup) {
    const char* background = "lt1";
    const char* foreground = "dk1";
    if (style >= 1 && style <= 32) {
        background = "bg1";
        foreground = "tx1";
    } else if (style >= 41) {
        background = "dk1";
        foreground = "lt1";
    }
    ChartColor color{};
    if (QelError e = lookup->lookup(lookup->user, background, &color); e != kQelOk)
        return e;
    model->chartFill.fillKind = 2;
    model->chartFill.color = color;
    // The fill is already stored here, so color can be reused for the axis lines. If this lookup
    // fails, the new background stays and the axes keep their old colour.
    if (QelError e = lookup->lookup(lookup->user, foreground, &color); e != kQelOk)
        return e;
    for (uint32_t i = 0; i < model->axes.count; ++i) {
        auto* axis = static_cast<ChartAxis*>(ChunkArrayAt(&model->axes, i));
        axis->line.pattern = 0;
        axis->line.color = color;
    }
    return kQelOk;
}

} // namespace

// Variant 2 passes -0.5, which scales the colour by 0.5. Variant 1 passes 0, which takes neither
// branch and leaves the accent as the theme gives it.
void ChartApplyTint(ChartColor* color, double amount) {
    if (amount < 0)
        ChartColorScale(color, 1.0 + amount);
    else if (amount > 0)
        ChartColorTint(color, amount);
}

// Appends one line and one fill per point without looking at formats already in the lists. Accents
// repeat every six points, and the second tint sets the rounds apart.
QelError ChartApplyPointStyle(int32_t style, ChartSeries* series, uint32_t, uint32_t variant,
                              const ChartThemeLookup* lookup) {
    // The variant is a row index into a table of four rows, so a larger number falls back to row
    // 0.
    if (variant > 3)
        variant = 0;
    const uint32_t points = ChartStylePointCount(series);
    ChartAreaFormat fill{};
    fill.fillKind = 2;
    fill.flags = kChartFormatStyleMade;
    ChartLineFormat line{};
    line.weight = ChartStyleLineWeight(style);
    line.flags = kChartFormatStyleMade;
    for (uint32_t p = 0; p < points; ++p) {
        ChartColor color{};
        QelError e = variant == 3 ? lookup->lookup(lookup->user, "dk1", &color)
                                  : ChartStyleLookupAccent(lookup, p % 6 + 1, &color);
        if (e != kQelOk)
            return e;
        // The first tint depends on the place within a round of six, the second on the round.
        // Point 8 takes accent3 (variant 3: dk1), the amount in column 2, then the shade factor
        // for round 1.
        ChartApplyTint(&color, kChartStyleVariantAmounts[variant][p % 6]);
        ChartApplyTint(&color, ChartStyleShadeFactor(int32_t(p / 6), int32_t(points)));
        line.color = color;
        line.pointIndex = uint16_t(p);
        fill.color = color;
        fill.pointIndex = uint16_t(p);
        if ((e = ChunkArrayInsertAt(&series->lines, series->lines.count, &line)) != kQelOk)
            return e;
        if ((e = ChunkArrayInsertAt(&series->fills, series->fills.count, &fill)) != kQelOk)
            return e;
    }
    return kQelOk;
}

// Styles repeat in groups of eight: the first of a group shades accent1 over the series, the
// second cycles through the accents, the other six shade one accent each. Style 0 always cycles.
// Vary-colours charts use the same colours per point, or pass to ChartApplyPointStyle.
QelError ChartApplySeriesStyle(int32_t style, ChartModel* model, ChartSeries* series, uint32_t i,
                               const ChartThemeLookup* lookup) {
    const int32_t seriesCount = int32_t(model->series.count);
    const bool vary = model->flags & kChartVaryColors;
    const uint32_t k = i % 6;
    // Style 12 gives 11 % 8 = 3 and so accent2 below. For style 0, g is only 1 when i is a
    // multiple of 6, which on a vary-colours chart sends that series to the point styles.
    const uint32_t g = style >= 1 ? uint32_t(style - 1) % 8 : k + 1;
    uint32_t accent = 0;
    double amount = 0;
    if (style >= 1 && g >= 2) {
        accent = g - 1;
        amount = ChartStyleShadeFactor(int32_t(i), seriesCount);
    } else if ((style >= 1 && g == 0) || (g == 1 && vary)) {
        if (vary) {
            // Style 41 has g = 0 like styles 1 and 9, but takes variant 3, whose points start from
            // dk1 instead of the accents.
            const uint32_t variant = style == 41 ? 3 : g;
            if (QelError e = ChartApplyPointStyle(style, series, i, variant, lookup); e != kQelOk)
                return e;
            return ChartStyleApplyBackground(style, model, lookup);
        }
        accent = 1;
        amount = ChartStyleShadeFactor(int32_t(i), seriesCount);
    } else {
        accent = k + 1;
        // Up to six series each have an accent of their own and need no shade. From seven on, the
        // integer division gives one step per round: series 0 to 5 use 0, 6 to 11 use 3, 12 to 17
        // use 6.
        if (seriesCount >= 7)
            amount = ChartStyleShadeFactor(int32_t(i / 6 * 3), seriesCount);
    }
    ChartColor color{};
    if (QelError e = ChartStyleLookupAccent(lookup, accent, &color); e != kQelOk)
        return e;
    ChartApplyTint(&color, amount);

    const uint32_t points = ChartStylePointCount(series);
    // A whole-series fill at the front is kept as it is; lines and markers follow the same rule.
    if (!ChartStartsWithWholeSeries<ChartAreaFormat>(&series->fills)) {
        ChartAreaFormat fill{};
        fill.fillKind = 2;
        fill.flags = kChartFormatStyleMade;
        QelError e = ChartAddStyleFormat(&series->fills, fill, vary, points, color,
                                         [](ChartAreaFormat* f, ChartColor c) { f->color = c; });
        if (e != kQelOk)
            return e;
    }
    if (!ChartStartsWithWholeSeries<ChartLineFormat>(&series->lines)) {
        if (model->type == kChartLine)
            series->lineMark = 1;
        ChartLineFormat line{};
        line.weight = ChartStyleLineWeight(style);
        line.flags = kChartFormatStyleMade;
        QelError e = ChartAddStyleFormat(&series->lines, line, vary, points, color,
                                         [](ChartLineFormat* f, ChartColor c) { f->color = c; });
        if (e != kQelOk)
            return e;
    }
    if ((model->type == kChartScatter || model->type == kChartLine) &&
        !ChartStartsWithWholeSeries<ChartMarkerFormat>(&series->markers)) {
        ChartMarkerFormat marker{};
        // Nine kinds run against six accents, so where accents cycle, series 6 returns to accent1
        // but gets kind 9 instead of the kind 2 of series 0.
        marker.kind = kChartStyleMarkers[i % 9];
        marker.size = 60;
        marker.flags = kChartMarkerStyleMade;
        QelError e = ChartAddStyleFormat(&series->markers, marker, vary, points, color,
                                         [](ChartMarkerFormat* f, ChartColor c) { f->foreground = c; });
        if (e != kQelOk)
            return e;
    }
    return ChartStyleApplyBackground(style, model, lookup);
}

QelError ChartApplyStyle(int32_t style, ChartModel* model, const ChartThemeLookup* lookup) {
    // A number from a file outside the styles there are (negative included) gets the default style.
    if (style < 0 || style > kChartStyleLast)
        style = 0;
    // Nothing here removes formats of an earlier style. A whole-series one still at the front of
    // its list would block the new one, so they have to be gone before this call.
    for (uint32_t i = 0; i < model->series.count; ++i) {
        QelError e = ChartApplySeriesStyle(style, model, ChartGetSeries(model, i), i, lookup);
        if (e != kQelOk)
            return e;
    }
    return kQelOk;
}
