// The copy of an old chart part on save, shared by the plain update and the rewrite of a chart
// changed in the program: unchanged bytes are copied from the old part by the tokens' offsets, and
// only replaced ranges are written anew.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/ErrorCodes.h"
#include "workbook/engine/charts/ChartModel.h"
#include "workbook/fileio/chartparts/ChartPartRead.h"

struct ByteBuf;
struct MemSheet;

struct ChartUpdater {
    const uint8_t* bytes = nullptr; // the old part
    uint32_t size = 0;
    uint32_t copied = 0; // bytes of the old part written (or replaced) so far
    ByteBuf* out = nullptr;
    ChartPartReader reader{};
    ChartModel* model = nullptr;
    MemSheet* sheet = nullptr;
    std::vector<uint32_t> written; // numbers of the model series the part holds
    // The children a series of the model's type may hold (null: any); others are left out.
    const char* const* seriesChildren = nullptr;

    [[nodiscard]] QelError Next();
    // Copies the old part up to offset.
    [[nodiscard]] QelError CopyTo(uint32_t offset);
    [[nodiscard]] QelError Put(const std::string& text);
    [[nodiscard]] QelError PutEscaped(const std::string& text);
    // Reads past the element the token opens; *end is the offset after it.
    [[nodiscard]] QelError SkipElement(uint32_t* end);
    // Writes text in place of the old bytes [from, to).
    [[nodiscard]] QelError Replace(uint32_t from, uint32_t to, const std::string& text);

    [[nodiscard]] QelError UpdateFormulaText(const Formula* formula);
    [[nodiscard]] QelError UpdateTitle(const ChartText* model);
    [[nodiscard]] QelError UpdateSeriesName(ChartSeries* series);
    [[nodiscard]] QelError UpdateCache(ChartSeries* series, uint32_t kind);
    [[nodiscard]] QelError RenameAndUpdate(ChartSeries* series, uint32_t kind, const char* name);
    [[nodiscard]] QelError UpdateSeries();
    [[nodiscard]] QelError UpdateAxis(ChartAxis* axis);
    [[nodiscard]] QelError UpdatePlotArea();
    [[nodiscard]] QelError UpdateChart();
};

bool ChartUpdateTagIs(const XmlToken& token, const char* name);
bool ChartUpdateIsStart(const XmlToken& token, const char* name);
bool ChartUpdateIsElement(const XmlToken& token, const char* name);
bool ChartUpdateAtEnd(const XmlToken& token, int32_t depth);

// The c:chart element of a chart changed in the program (token on its start tag): the chart-type
// group, axes and 3-D view follow the model.
[[nodiscard]] QelError ChartPartRewriteChart(ChartUpdater* updater);
