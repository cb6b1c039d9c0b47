// Chart styles: a style number from 0 to 48 chooses, from the workbook's theme colours, the fills,
// lines and markers of every series (or of every point of a vary-colours chart), the chart-area
// background and the colour of the axis lines. Formats a style makes are marked, so that the next
// style applied can remove them first.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/engine/charts/ChartColor.h"

struct ChartModel;
struct ChartSeries;

// The theme lookup a style reads its colours through: fills out for a theme colour name ("accent1"
// to "accent6", "dk1", "lt1", "bg1", "tx1") and answers 0 or an error code. The engine passes
// DocumentGetThemeColor with the document as user.
typedef QelError (*ChartThemeLookupFunction)(void* user, const char* name, ChartColor* out);
struct ChartThemeLookup {
    ChartThemeLookupFunction lookup;
    void* user;
};

constexpr int32_t kChartStyleLast = 48;

// Applies the style to every series in order; the first error stops it (formats made before stay).
// A style number outside 0-48 applies style 0.
[[nodiscard]] QelError ChartApplyStyle(int32_t style, ChartModel* model, const ChartThemeLookup* lookup);
[[nodiscard]] QelError ChartApplySeriesStyle(int32_t style, ChartModel* model, ChartSeries* series,
                                             uint32_t seriesIndex, const ChartThemeLookup* lookup);
// The per-point colours of a vary-colours chart, variant 0-3 choosing the tints per point.
[[nodiscard]] QelError ChartApplyPointStyle(int32_t style, ChartSeries* series, uint32_t seriesIndex,
                                            uint32_t variant, const ChartThemeLookup* lookup);
// amount < 0 shades by 1 + amount, amount > 0 tints by amount, 0 leaves the colour.
void ChartApplyTint(ChartColor* color, double amount);
