// The chart model's set-up, lookups and the small releases of the records around it.
#include "workbook/engine/charts/ChartModel.h"

#include <cstring>

#include "workbook/base/EngineHost.h"
#include "workbook/base/MemPool.h"

namespace {

constexpr uint32_t kChartValueChunk = 128;
// With 255 usable chunks of 128 values a list holds 32,640, just above the 32,000 points allowed.
// A smaller chunk or a higher point limit must keep this true.
static_assert((kChunkTableSize - 1) * kChartValueChunk >= kChartMaxPoints, "a series' points fit one list");

// Resets the list without freeing its contents, so it is only for a list that owns nothing yet.
void ChartListInit(ChunkArray* list, const EngineAllocator* allocator, uint32_t elementSize) {
    *list = ChunkArray{};
    list->allocator = allocator;
    list->elementSize = elementSize;
    list->chunkFactor = 1;
}

} // namespace

void ChartInit(ChartModel* model, const EngineHost* host) {
    // Must come first, as it wipes the whole record; a chart already in use would lose its lists
    // and strings without their being freed.
    std::memset(static_cast<void*>(model), 0, sizeof(*model));
    model->host = host;
    // Without a host the lists get a null allocator.
    const EngineAllocator* allocator = host ? &host->allocator : nullptr;
    ChartListInit(&model->series, allocator, sizeof(ChartSeries));
    ChartListInit(&model->axes, allocator, sizeof(ChartAxis));
    model->defaultLine.flags = kChartFormatAuto;
    model->defaultFill.flags = kChartFormatAuto;
    model->defaultFill.fillKind = 2;
    model->defaultMarker.automatic = 1;
    model->plotFill.color = ChartColorMake(0, 255, 255, 255);
}

// Like ChartInit this overwrites whatever was there. The allocator stored in valueLists is later
// handed on by ChartSeriesAddValueList to the lists of values.
void ChartSeriesInit(ChartSeries* series, const EngineAllocator* allocator) {
    std::memset(static_cast<void*>(series), 0, sizeof(*series));
    ChartListInit(&series->fills, allocator, sizeof(ChartAreaFormat));
    ChartListInit(&series->lines, allocator, sizeof(ChartLineFormat));
    ChartListInit(&series->markers, allocator, sizeof(ChartMarkerFormat));
    ChartListInit(&series->valueLists, allocator, sizeof(ChartValueList));
}

// Returns the first axis of the type, whether or not it is marked present; the pointer leads into
// the model's own list.
ChartAxis* ChartFindAxis(const ChartModel* model, uint32_t type) {
    for (uint32_t i = 0; i < model->axes.count; ++i) {
        auto* axis = static_cast<ChartAxis*>(ChunkArrayAt(&model->axes, i));
        if (axis->type == type)
            return axis;
    }
    return nullptr;
}

ChartAxis* ChartFindAxisWithFlags(const ChartModel* model, uint32_t type, uint8_t mask) {
    for (uint32_t i = 0; i < model->axes.count; ++i) {
        auto* axis = static_cast<ChartAxis*>(ChunkArrayAt(&model->axes, i));
        // One common bit is enough: a mask of several flags finds an axis that has any of them,
        // and a mask of 0 finds none.
        if (axis->type == type && (axis->flags & mask))
            return axis;
    }
    return nullptr;
}

ChartSeries* ChartGetSeries(const ChartModel* model, uint32_t index) {
    return index < model->series.count ? static_cast<ChartSeries*>(ChunkArrayAt(&model->series, index))
                                       : nullptr;
}

ChartValueList* ChartSeriesFindValueList(const ChartSeries* series, uint32_t kind) {
    if (!series)
        return nullptr;
    for (uint32_t i = 0; i < series->valueLists.count; ++i) {
        auto* list = static_cast<ChartValueList*>(ChunkArrayAt(&series->valueLists, i));
        if (list->kind == kind)
            return list;
    }
    return nullptr;
}

// Does not look for an existing list of the kind. The caller has to, since a series holds at most
// one per kind and ChartSeriesFindValueList would only ever return the first.
ChartValueList* ChartSeriesAddValueList(ChartSeries* series, uint32_t kind) {
    ChartValueList list{};
    list.kind = uint16_t(kind);
    ChartListInit(&list.values, series->valueLists.allocator, sizeof(Value));
    // A chunked list holds at most 255 chunks: at the default chunk size that is 12,750 values,
    // fewer than a series may have, so value lists take chunks large enough for every point.
    list.values.chunkSize = kChartValueChunk;
    if (ChunkArrayInsertAt(&series->valueLists, series->valueLists.count, &list) != kQelOk)
        return nullptr;
    // The pointer must lead to the entry inside the series, because the local list ends with this
    // call.
    return static_cast<ChartValueList*>(ChunkArrayAt(&series->valueLists, series->valueLists.count - 1));
}

double ChartCategoryPosition(const ChartValueList* list, uint32_t i) {
    // An index past the end of the list is treated like a missing list, so the third point, i = 2,
    // lies at 3.
    if (!list || i >= list->values.count)
        return double(i) + 1;
    const auto* v = static_cast<const Value*>(ChunkArrayAt(&list->values, i));
    // Only text among the categories falls back to the position; in a list of another kind it goes
    // through ValueToDouble like everything else.
    if (list->kind == kChartCategories && v->type == kValueText)
        return double(i) + 1;
    return ValueToDouble(v);
}

namespace {

// Spec bit, model bit.
constexpr uint8_t kChartFlagPairs[][2] = {
    {kChartSpecStacked, kChartStacked},
    {kChartSpecHorizontal, kChartHorizontal},
    {kChartSpecPercent, kChartPercent},
    {kChartSpec3D, kChart3D},
};

} // namespace

// The same flag has different bits on the two sides, so the byte cannot simply be copied:
// horizontal and percent are 0x02 and 0x04 in the spec, 0x06 together, and become 0x08 and 0x02,
// 0x0A together, in the model.
uint8_t ChartSpecFlagsToModel(uint8_t specFlags) {
    uint8_t out = 0;
    for (const auto& pair : kChartFlagPairs)
        if (specFlags & pair[0])
            out |= pair[1];
    return out;
}

// Model bits without a partner in the table are dropped, among them kChartHighLow, which
// ChartToSpec carries over in extraLines instead.
uint8_t ChartModelFlagsToSpec(uint8_t modelFlags) {
    uint8_t out = 0;
    for (const auto& pair : kChartFlagPairs)
        if (modelFlags & pair[1])
            out |= pair[0];
    return out;
}

void ChartSpecFree(ChartSpec* spec) {
    if (!spec)
        return;
    EngineFree(spec->title);
    EngineFree(spec->yTitle);
    EngineFree(spec->xTitle);
    // The titles go before the array that holds their pointers, and a null array is passed over
    // whatever the count says.
    for (uint16_t i = 0; spec->seriesTitles && i < spec->seriesCount; ++i)
        EngineFree(spec->seriesTitles[i]);
    EngineFree(spec->seriesTitles);
    // With pointers and count reset, a second call finds no strings to free again. Type, flags and
    // range are left as they were.
    spec->title = spec->xTitle = spec->yTitle = nullptr;
    spec->seriesTitles = nullptr;
    spec->seriesCount = 0;
}

void ChartLegendListFree(ChartLegendList* list) {
    if (!list)
        return;
    // count applies to names only when that array exists, so a half-built list can be released
    // too.
    for (uint16_t i = 0; list->names && i < list->count; ++i)
        EngineFree(list->names[i]);
    EngineFree(list->names);
    EngineFree(list->colors);
    list->names = nullptr;
    list->colors = nullptr;
    list->count = 0;
}

// Frees the strings and the array but not the WStrList record itself, which stays with the caller
// and is left empty.
void WStrListFree(WStrList* list) {
    if (!list)
        return;
    for (uint16_t i = 0; list->items && i < list->count; ++i)
        EngineFree(list->items[i]);
    EngineFree(list->items);
    list->items = nullptr;
    list->count = 0;
}
