// The record of one chart graphic frame of a slide: its frame and the chart part it points at. The load
// pass fills it; the chart part's bytes are loaded by the slide object when the chart is first drawn.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SlideChart {
    int32_t left = 0; // EMU until converted
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> chartPartBytes; // empty until loaded; zero-terminated once loaded
    std::string relationshipId;          // the c:chart r:id, any length
    std::string chartPartName;           // its target part, any length
    uint32_t parentGroup = 0;            // the enclosing group's id, 0 at top level
    uint8_t converted = 0;               // set once the frame is in slide units
};

// Clears the bytes, the parent group and the converted flag.
inline void SlideChartInit(SlideChart* chart) {
    chart->chartPartBytes.clear();
    chart->parentGroup = 0;
    chart->converted = 0;
}
// Frees the chart part's bytes.
inline void SlideChartFree(SlideChart* chart) {
    std::vector<uint8_t>().swap(chart->chartPartBytes);
}
