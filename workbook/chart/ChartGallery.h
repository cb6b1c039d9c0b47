// The chart wizard's gallery of 19 chart kinds: an entry index gives the ChartSpec's type, flags and
// extra lines, and a spec's choices give back the entry they stand for.
#pragma once

#include <cstdint>

struct ChartSpec;

constexpr int32_t kChartGalleryCount = 19;

// Entries outside 0-18 answer as none: kind 0, no flags, variant 0.
uint32_t ChartGalleryGetKind(int32_t gallery);
bool ChartGalleryIsStacked(int32_t gallery);
bool ChartGalleryIsHorizontal(int32_t gallery);
bool ChartGalleryIsPercentStacked(int32_t gallery);
bool ChartGalleryIs3D(int32_t gallery);
// 1 high-low lines (entry 16), 2 up/down bars (entry 17), else 0.
uint32_t ChartGalleryGetVariant(int32_t gallery);
// Sets the chart record's type, flags and extra lines from the entry.
void ChartGalleryFillSpec(int32_t gallery, ChartSpec* spec);
// The entry a chart record's type, flags and extra lines stand for; unknown types give 2 (columns).
uint32_t ChartGalleryFromSpec(const ChartSpec* spec);
