// The chart gallery's table and its reverse.
#include "workbook/chart/ChartGallery.h"

#include "workbook/engine/charts/ChartModel.h"

namespace {

// Translates between a gallery index and the type, flags and extra lines of a chart record. One
// table of rows answers every question about an index, through a single lookup that also handles
// indexes out of range. The way back from a record does not search the table but returns row
// numbers written out in a switch. The two therefore have to change together whenever a row is
// added or moved.
struct ChartGalleryEntry {
    uint8_t kind, stacked, horizontal, percent, threeD, variant;
};

// The row's position is the gallery index. Percent rows also carry the stacked mark: row 13 is
// kind 1 with stacked, horizontal, percent and 3-D all set.
const ChartGalleryEntry kChartGallery[kChartGalleryCount] = {
    {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 1, 0}, {1, 1, 0, 0, 0, 0},
    {1, 1, 0, 0, 1, 0}, {1, 1, 0, 1, 0, 0}, {1, 1, 0, 1, 1, 0}, {1, 0, 1, 0, 0, 0}, {1, 0, 1, 0, 1, 0},
    {1, 1, 1, 0, 0, 0}, {1, 1, 1, 0, 1, 0}, {1, 1, 1, 1, 0, 0}, {1, 1, 1, 1, 1, 0}, {3, 0, 0, 0, 0, 0},
    {3, 1, 0, 0, 0, 0}, {3, 0, 0, 0, 0, 1}, {3, 0, 0, 0, 0, 2}, {2, 0, 0, 0, 0, 0},
};

// An index out of range gives an all-zero entry, which has the same contents as row 0.
ChartGalleryEntry ChartGalleryAt(int32_t index) {
    return index >= 0 && index < kChartGalleryCount ? kChartGallery[index] : ChartGalleryEntry{};
}

} // namespace

uint32_t ChartGalleryGetKind(int32_t gallery) {
    return ChartGalleryAt(gallery).kind;
}
bool ChartGalleryIsStacked(int32_t gallery) {
    return ChartGalleryAt(gallery).stacked;
}
bool ChartGalleryIsHorizontal(int32_t gallery) {
    return ChartGalleryAt(gallery).horizontal;
}
bool ChartGalleryIsPercentStacked(int32_t gallery) {
    return ChartGalleryAt(gallery).percent;
}
bool ChartGalleryIs3D(int32_t gallery) {
    return ChartGalleryAt(gallery).threeD;
}
uint32_t ChartGalleryGetVariant(int32_t gallery) {
    return ChartGalleryAt(gallery).variant;
}

// The flags byte is rebuilt whole, so flags set earlier in the spec are lost.
void ChartGalleryFillSpec(int32_t gallery, ChartSpec* spec) {
    const ChartGalleryEntry entry = ChartGalleryAt(gallery);
    spec->type = entry.kind;
    spec->flags =
        uint8_t((entry.stacked ? kChartSpecStacked : 0) | (entry.horizontal ? kChartSpecHorizontal : 0) |
                (entry.percent ? kChartSpecPercent : 0) | (entry.threeD ? kChartSpec3D : 0));
    spec->extraLines = entry.variant;
}

uint32_t ChartGalleryFromSpec(const ChartSpec* spec) {
    const uint8_t flags = spec->flags;
    const bool stacked = flags & kChartSpecStacked, horizontal = flags & kChartSpecHorizontal;
    const bool percent = flags & kChartSpecPercent, threeD = flags & kChartSpec3D;
    switch (spec->type) {
    case kChartPie:
        return threeD ? 1 : 0;
    case kChartBar:
        // Percent is tested before stacked because percent entries carry both flags. A horizontal
        // 3-D bar with percent and stacked gives 13, with stacked alone 11, and with neither 9.
        if (horizontal && threeD)
            return percent ? 13 : stacked ? 11 : 9;
        if (horizontal)
            return percent ? 12 : stacked ? 10 : 8;
        if (threeD)
            return percent ? 7 : stacked ? 5 : 3;
        return percent ? 6 : stacked ? 4 : 2;
    case kChartScatter:
        return 18;
    case kChartLine:
        // Stacked wins over extra lines, so a stacked line chart with extraLines 1 still gives 15.
        // The 3-D, horizontal and percent flags play no part for lines.
        if (stacked)
            return 15;
        if (spec->extraLines == 1)
            return 16;
        if (spec->extraLines == 2)
            return 17;
        return 14;
    default:
        return 2;
    }
}
