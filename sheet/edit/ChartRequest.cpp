// The chart wizard's record: the gallery entry its choices stand for, and its release.
#include "sheet/edit/ChartRequest.h"

#include <cstring>

#include "sheet/engine/MemPool.h"

// Turns a request's kind, style flags and line variant into one gallery index, 0 to 18, and
// releases what a request owns. The lookup only reads the record; the release frees the texts and
// zeroes the whole record, so a cleared request can be cleared again without a double free.
uint32_t ChartWizardGallery(const ChartRequest* request) {
    const uint8_t style = request->style;
    const bool stacked = style & kChartStyleStacked, horizontal = style & kChartStyleHorizontal;
    const bool percent = style & kChartStylePercent, threeD = style & kChartStyle3D;
    switch (request->kind) {
    case 0:
        return threeD ? 1 : 0;
    case 1:
        if (horizontal && threeD) return percent ? 13 : stacked ? 11 : 9;
        if (horizontal) return percent ? 12 : stacked ? 10 : 8;
        if (threeD) return percent ? 7 : stacked ? 5 : 3;
        return percent ? 6 : stacked ? 4 : 2;
    case 2:
        return 18;
    case 3:
        if (stacked) return 15;
        if (request->variant == 1) return 16;
        if (request->variant == 2) return 17;
        return 14;
    default:
        return 2;
    }
}

void ChartRequestClear(ChartRequest* request) {
    if (!request) return;
    if (request->title) EngineFree(request->title);
    if (request->xTitle) EngineFree(request->xTitle);
    if (request->yTitle) EngineFree(request->yTitle);
    // The loop tests the array as well as the count, so a null seriesNames is skipped whatever
    // seriesCount says.
    for (uint16_t i = 0; request->seriesNames && i < request->seriesCount; ++i)
        if (request->seriesNames[i]) EngineFree(request->seriesNames[i]);
    if (request->seriesNames) EngineFree(request->seriesNames);
    std::memset(static_cast<void*>(request), 0, sizeof(*request));
}
