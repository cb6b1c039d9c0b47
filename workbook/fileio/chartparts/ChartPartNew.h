// The pieces of a new chart part, shared with the rewrite of a chart changed in the program.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/ErrorCodes.h"
#include "workbook/engine/charts/ChartModel.h"

struct ByteBuf;
struct MemSheet;

// The chart-type element the model is written as, or null for a type no part holds.
const char* ChartNewGroupElement(const ChartModel* model);
// The group's items before its series (bar direction, grouping, vary colours ...), in schema order.
std::string ChartNewLeadingOptions(const ChartModel* model);
// Items of an old group carried into its rewrite (empty: none).
struct ChartNewKept {
    std::string dataLabels;
    std::string gapWidth;
    std::string hiLowLines;
    std::string upDownBars;
    std::string firstSliceAng;
    std::string axisIds; // the whole c:axId run; empty: the model's
};
// The group's items after its series, axis ids included, in schema order.
std::string ChartNewTrailingItems(const ChartModel* model, const ChartNewKept& kept);
std::string ChartNewAxisIds(const ChartModel* model);
std::string ChartNewView3D(const ChartModel* model);
int ChartNewUpDownGap(const ChartModel* model);
[[nodiscard]] QelError ChartNewWriteSeries(ByteBuf* out, const ChartModel* model, MemSheet* sheet,
                                           ChartSeries* series, uint32_t order);
[[nodiscard]] QelError ChartNewWriteAxes(ByteBuf* out, const ChartModel* model, MemSheet* sheet);
