// The data record of the chart wizard: what a new or edited embedded chart shows. The dispatcher
// fills it for the wizard and the chart commands carry it to the chart services.
#pragma once

#include <cstdint>

#include "wince/WinTypes.h"

struct Sheet;

enum : uint8_t {
    kChartStyleStacked = 1,
    kChartStyleHorizontal = 2,
    kChartStylePercent = 4,
    kChartStyle3D = 8,
};

struct ChartRequest {
    uint32_t kind;     // 0 pie, 1 bar or column, 2 scatter, 3 line
    uint8_t style;     // kChartStyle* flags
    uint8_t variant;   // the line kind's variant: 1 or 2
    Sheet* dataSheet;
    int32_t firstRow;
    int32_t firstColumn;
    Sheet* targetSheet;
    int32_t lastRow;
    int32_t lastColumn;
    WCHAR* title; // owned pool strings
    WCHAR* xTitle;
    WCHAR* yTitle;
    uint32_t seriesInColumns; // 1: each column of the range is a series
    WCHAR** seriesNames;      // owned array of owned strings
    uint16_t seriesCount;
    uint8_t readOnly; // shown, not changed
};

// The chart-gallery index the wizard's choices stand for.
uint32_t ChartWizardGallery(const ChartRequest* request);
// Frees the texts and the names; the record is cleared.
void ChartRequestClear(ChartRequest* request);
