// Chart styles on the workbook's built-in theme colours: which accent and which tint each series or
// point gets, lines, markers and backgrounds, formats a chart already has, out-of-range style
// numbers and failing lookups.
#include <gtest/gtest.h>

#include <string>

#include "workbook/engine/charts/ChartStyle.h"
#include "workbook/chart/tests/ChartTestBook.h"
#include "workbook/engine/WorkbookCharts.h"

namespace {

// A chart of `count` series (each with `points` values) of the type, without formats.
void MakeStyleChart(ChartTestBook& b, ChartModel* m, uint32_t type, uint32_t count, uint32_t points) {
    // The steps below use ASSERT_, which returns from the function it stands in, so this helper
    // has to stay void. Such a failure ends the helper only, not the test that called it.
    ChartInit(m, &b.host);
    m->type = type;
    if (type == kChartPie)
        m->flags |= kChartVaryColors;
    ChartAxis axis{};
    axis.type = kChartAxisValue;
    // The axis sits at position 0, where LinesMarkersAndBackgrounds reads its line colour back
    // after a style was applied.
    ASSERT_EQ(ChunkArrayInsertAt(&m->axes, 0, &axis), kQelOk);
    for (uint32_t i = 0; i < count; ++i) {
        ChartSeries s;
        ChartSeriesInit(&s, &b.host.allocator);
        ChartValueList* list = ChartSeriesAddValueList(&s, kChartValues);
        ASSERT_NE(list, nullptr);
        for (uint32_t p = 0; p < points; ++p) {
            Value v{};
            v.type = kValueInt;
            // The values are simply 0, 1, 2 and so on. The expectations in this file depend on how
            // many points there are, not on their size.
            v.integer = int32_t(p);
            ASSERT_EQ(ChunkArrayInsertAt(&list->values, p, &v), kQelOk);
        }
        ASSERT_EQ(ChunkArrayInsertAt(&m->series, i, &s), kQelOk);
    }
}

// c x (1 - t) + 255 x t for t > 0, c x (1 + t) for t < 0, per channel, truncated.
ChartColor ChartTestExpectedTint(ChartColor c, double t) {
    // The loop starts at 1 because bytes[0] is not a tinted channel and keeps the theme's value. A
    // channel of 100 with tint 0.5 gives 50 + 127.5 = 177.5, stored as 177.
    for (int k = 1; k <= 3; ++k) {
        const double v = t > 0 ? c.bytes[k] * (1 - t) + 255 * t : t < 0 ? c.bytes[k] * (1 + t) : c.bytes[k];
        c.bytes[k] = uint8_t(v);
    }
    return c;
}

// Position i of n on a ramp that starts just above -0.4 and would reach 1 at i = n, so early
// positions darken and later ones lighten. For n = 4, i = 1 gives -0.05 and i = 3 gives 0.65.
// Position 0 is special: it keeps the plain colour instead of taking -0.4. The test for n = 0
// avoids a division by zero, and starting with 1.4 keeps the arithmetic in double.
double ChartTestShade(int32_t i, int32_t n) {
    return i == 0 || n == 0 ? 0 : 1.4 * i / n - 0.4;
}

// An index past the end gives null, so a test can stop with ASSERT_NE instead of reading outside
// the array.
const ChartAreaFormat* ChartTestFillAt(const ChartSeries* s, uint32_t i) {
    return i < s->fills.count ? static_cast<const ChartAreaFormat*>(ChunkArrayAt(&s->fills, i)) : nullptr;
}

// One colour expectation: series (or, on a pie, point) index, accent number and tint.
struct StyleColorCase {
    const char* what;
    int32_t style;
    uint32_t type;
    // How many series the chart is built with; the one that is checked is chosen by index.
    uint32_t series;
    uint32_t points;
    uint32_t index;  // series index, or the point of series 0 on a pie
    uint32_t accent; // 1-6
    double tint;
};

// Styles 0 and 2 step through the six accents by position, while 5 and 9 stay on one accent and
// vary the tint. With eight series under style 0, index 6 wraps round to accent 1 and takes
// ChartTestShade(3, 8) = 0.125, so it differs from index 0. The pie's seventh slice wraps too, but
// with ChartTestShade(1, 8) = -0.225, a darker colour.
const StyleColorCase kStyleColorCases[] = {
    {"style 0, first series", 0, kChartBar, 8, 3, 0, 1, 0},
    {"style 0, sixth series", 0, kChartBar, 8, 3, 5, 6, 0},
    {"style 0, seventh series", 0, kChartBar, 8, 3, 6, 1, ChartTestShade(3, 8)},
    {"style 0, eighth series", 0, kChartBar, 8, 3, 7, 2, ChartTestShade(3, 8)},
    {"style 0 of six series: no tint", 0, kChartBar, 6, 3, 5, 6, 0},
    {"style 5, first series plain", 5, kChartBar, 4, 3, 0, 3, 0},
    {"style 5, second series shaded", 5, kChartBar, 4, 3, 1, 3, ChartTestShade(1, 4)},
    {"style 5, last series tinted", 5, kChartBar, 4, 3, 3, 3, ChartTestShade(3, 4)},
    {"style 9 (g 0): accent 1 by position", 9, kChartBar, 3, 3, 2, 1, ChartTestShade(2, 3)},
    {"style 2 (g 1) like style 0", 2, kChartBar, 3, 3, 2, 3, 0},
    {"out of range 49 is style 0", 49, kChartBar, 8, 3, 6, 1, ChartTestShade(3, 8)},
    {"negative is style 0", -7, kChartBar, 3, 3, 1, 2, 0},
    {"pie slice 1", 0, kChartPie, 1, 8, 1, 2, 0},
    {"pie slice 7 repeats accent 1", 0, kChartPie, 1, 8, 6, 1, ChartTestShade(1, 8)},
};

// Builds a fresh chart for each row and works out the wanted colour from the same document's
// theme, so no RGB values are written down here.
TEST(ChartStyleTest, AccentsAndTintsByStyleAndPosition) {
    ChartTestBook b;
    const ChartThemeLookup theme = WorkbookChartThemeLookup(b.doc);
    for (const StyleColorCase& c : kStyleColorCases) {
        SCOPED_TRACE(c.what);
        ChartModel m;
        MakeStyleChart(b, &m, c.type, c.series, c.points);
        ASSERT_EQ(ChartApplyStyle(c.style, &m, &theme), kQelOk);
        const std::string accent = "accent" + std::to_string(c.accent);
        const ChartColor want = ChartTestExpectedTint(ChartTestTheme(b.doc, accent.c_str()), c.tint);
        const ChartAreaFormat* fill = nullptr;
        if (c.type == kChartPie) {
            // A pie is coloured by point: slice p must stand at position p of the fills and also
            // carry p as its pointIndex.
            fill = ChartTestFillAt(ChartGetSeries(&m, 0), c.index);
            ASSERT_NE(fill, nullptr);
            EXPECT_EQ(fill->pointIndex, c.index);
        } else {
            // Other types get one fill for the whole series, expected first in the list and marked
            // kChartWholeSeries.
            fill = ChartTestFillAt(ChartGetSeries(&m, c.index), 0);
            ASSERT_NE(fill, nullptr);
            EXPECT_EQ(fill->pointIndex, kChartWholeSeries);
        }
        EXPECT_EQ(fill->flags, kChartFormatStyleMade);
        EXPECT_EQ(fill->fillKind, 2u);
        // Comparing as text covers all four bytes, including the untinted first one, and a failure
        // prints both colours in readable form.
        EXPECT_EQ(ChartTestBook::ColorText(fill->color), ChartTestBook::ColorText(want));
        ChartFree(&m);
    }
}

// Lines by style row, markers for line and scatter charts only, the chart background and axis colour.
TEST(ChartStyleTest, LinesMarkersAndBackgrounds) {
    ChartTestBook b;
    const ChartThemeLookup theme = WorkbookChartThemeLookup(b.doc);
    // The weight goes up and down with the style number: 1 for styles 0 and 8, 2 for 9, 3 for 25,
    // then 2 again for 33 and 45. Style 45 is the inverted case, with dk1 as background and lt1 as
    // foreground.
    struct {
        int32_t style;
        uint32_t type;
        int16_t weight;
        const char* background;
        const char* foreground;
        bool markers;
    } const cases[] = {
        {0, kChartLine, 1, "lt1", "dk1", true},    {8, kChartBar, 1, "bg1", "tx1", false},
        {9, kChartScatter, 2, "bg1", "tx1", true}, {25, kChartLine, 3, "bg1", "tx1", true},
        {33, kChartBar, 2, "lt1", "dk1", false},   {45, kChartBar, 2, "dk1", "lt1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        ChartModel m;
        MakeStyleChart(b, &m, c.type, 2, 3);
        ASSERT_EQ(ChartApplyStyle(c.style, &m, &theme), kQelOk);
        for (uint32_t i = 0; i < 2; ++i) {
            const ChartSeries* s = ChartGetSeries(&m, i);
            ASSERT_EQ(s->lines.count, 1u);
            const auto* line = static_cast<const ChartLineFormat*>(ChunkArrayAt(&s->lines, 0));
            EXPECT_EQ(line->weight, c.weight);
            EXPECT_EQ(line->flags, kChartFormatStyleMade);
            // lineMark is expected for line charts alone; a scatter chart gets marker formats but
            // keeps lineMark at 0.
            EXPECT_EQ(s->lineMark, c.type == kChartLine ? 1u : 0u);
            ASSERT_EQ(s->markers.count, c.markers ? 1u : 0u);
            if (c.markers) {
                const auto* marker = static_cast<const ChartMarkerFormat*>(ChunkArrayAt(&s->markers, 0));
                EXPECT_EQ(marker->kind, i == 0 ? 2u : 1u) << "diamond, then square";
                EXPECT_EQ(marker->size, 60u);
                EXPECT_EQ(marker->flags, kChartMarkerStyleMade);
            }
        }
        EXPECT_EQ(m.chartFill.fillKind, 2u);
        EXPECT_TRUE(ChartColorSameRgb(m.chartFill.color, ChartTestTheme(b.doc, c.background)));
        const auto* axis = static_cast<const ChartAxis*>(ChunkArrayAt(&m.axes, 0));
        EXPECT_TRUE(ChartColorSameRgb(axis->line.color, ChartTestTheme(b.doc, c.foreground)));
        ChartFree(&m);
    }
}

// A series that has a whole-series fill keeps it; only the missing line and marker are added. Style
// formats are removed by the next style, the chart's own stay.
TEST(ChartStyleTest, OwnFormatsStayAndStyleFormatsAreReplaced) {
    ChartTestBook b;
    const ChartThemeLookup theme = WorkbookChartThemeLookup(b.doc);
    ChartModel m;
    MakeStyleChart(b, &m, kChartLine, 2, 3);
    // Zero-initialised, so its flags lack kChartFormatStyleMade, the mark the style puts on the
    // fills it makes.
    ChartAreaFormat own{};
    own.fillKind = 2;
    own.pointIndex = kChartWholeSeries;
    own.color = ChartColorMake(0, 9, 9, 9);
    ASSERT_EQ(ChartSeriesSetFill(ChartGetSeries(&m, 0), &own), kQelOk);
    ASSERT_EQ(ChartApplyStyle(0, &m, &theme), kQelOk);
    const ChartSeries* s = ChartGetSeries(&m, 0);
    ASSERT_EQ(s->fills.count, 1u);
    EXPECT_TRUE(ChartColorSameRgb(ChartTestFillAt(s, 0)->color, own.color));
    EXPECT_EQ(s->lines.count, 1u);
    EXPECT_EQ(s->markers.count, 1u);
    // Takes the style 0 formats out before style 5 is applied; the counts of one below then show
    // that nothing from the first style was left beside the new formats.
    ChartRemoveStyleFormats(&m);
    ASSERT_EQ(ChartApplyStyle(5, &m, &theme), kQelOk);
    EXPECT_EQ(s->fills.count, 1u);
    EXPECT_EQ(s->lines.count, 1u);
    // Series 1 of 2 has tint 1.4 x 1 / 2 - 0.4 = 0.3 on accent3, so it is lightened: a channel of
    // 100 would become 146.
    EXPECT_TRUE(
        ChartColorSameRgb(ChartTestFillAt(ChartGetSeries(&m, 1), 0)->color,
                          ChartTestExpectedTint(ChartTestTheme(b.doc, "accent3"), ChartTestShade(1, 2))));
    ChartFree(&m);
}

// The vary-colours variants: style 41 takes dk1 with variant 3's tints; a lookup error stops the style
// and is returned, the formats made before it staying.
TEST(ChartStyleTest, PointVariantsAndLookupErrors) {
    ChartTestBook b;
    const ChartThemeLookup theme = WorkbookChartThemeLookup(b.doc);
    ChartModel m;
    MakeStyleChart(b, &m, kChartPie, 1, 3);
    ASSERT_EQ(ChartApplyStyle(41, &m, &theme), kQelOk);
    const ChartSeries* s = ChartGetSeries(&m, 0);
    ASSERT_EQ(s->fills.count, 3u);
    // One tint per slice, all positive, so dk1 moves towards white: a channel of 0 would become
    // 12, 140 and 198.
    const double variant3[] = {0.05, 0.55, 0.78};
    for (uint32_t p = 0; p < 3; ++p)
        EXPECT_EQ(ChartTestBook::ColorText(ChartTestFillAt(s, p)->color),
                  ChartTestBook::ColorText(ChartTestExpectedTint(ChartTestTheme(b.doc, "dk1"), variant3[p])))
            << p;
    ChartFree(&m);

    // A theme that fails on exactly one call, the one numbered failAt, and answers the calls
    // before and after it. The count is raised before the comparison, so a failAt of 0 never
    // matches.
    struct FailingTheme {
        int calls = 0;
        int failAt = 0;
        // Static, so that it fits the plain function pointer in ChartThemeLookup; the object with
        // the counters arrives through user.
        static QelError Lookup(void* user, const char* name, ChartColor* out) {
            auto* self = static_cast<FailingTheme*>(user);
            if (++self->calls == self->failAt)
                return generalErrUnknownError;
            out->bytes[1] = uint8_t(name[0]);
            return kQelOk;
        }
    } failing;
    failing.failAt = 4; // series 0 takes accent, background, foreground; series 1's accent fails
    const ChartThemeLookup bad{FailingTheme::Lookup, &failing};
    // The same ChartModel is used again: ChartFree has released the pie, and MakeStyleChart starts
    // with ChartInit.
    MakeStyleChart(b, &m, kChartBar, 2, 3);
    EXPECT_EQ(ChartApplyStyle(0, &m, &bad), generalErrUnknownError);
    EXPECT_EQ(ChartGetSeries(&m, 0)->fills.count, 1u);
    // The failing lookup comes before series 1 receives its fill, so its list is still empty while
    // series 0 keeps the fill it was given.
    EXPECT_EQ(ChartGetSeries(&m, 1)->fills.count, 0u);
    ChartFree(&m);
}

TEST(ChartStyleTest, TintSignChoosesShadeOrTint) {
    ChartColor c = ChartColorMake(7, 100, 50, 200);
    ChartApplyTint(&c, 0);
    EXPECT_EQ(ChartTestBook::ColorText(c), "7.100.50.200");
    ChartApplyTint(&c, -0.5);
    EXPECT_EQ(ChartTestBook::ColorText(c), "7.50.25.100");
    ChartApplyTint(&c, 0.5);
    EXPECT_EQ(ChartTestBook::ColorText(c), "7.152.140.177");
}

} // namespace
