// Taps on the chart pane and the records of the chart dialogs.
#include "workbook/chart/ChartHitTest.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "workbook/chart/ChartDrawSeries.h"
#include "workbook/chart/ChartFormat.h"
#include "workbook/chart/ChartGeometry.h"
#include "workbook/chart/ChartLayer.h"
#include "workbook/chart/ChartLayout.h"
#include "workbook/chart/ChartPlacement.h"
#include "workbook/chart/ChartScaling.h"
#include "workbook/engine/CellValue.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/WStr.h"

namespace {

constexpr uint32_t kHitTextChars = 512;
// Limit for a whole label entry of ChartLayerGetCategoryLabels: the number, both quotes and the
// text together, without the terminator.
constexpr uint32_t kHitCategoryChars = 255;

// A pool copy of ASCII text.
WCHAR* HitDupAscii(const char* text) {
    const size_t n = std::strlen(text);
    auto* out = static_cast<WCHAR*>(EngineAlloc((n + 1) * sizeof(WCHAR)));
    if (!out)
        return nullptr;
    // Running to n inclusive copies the terminator too. The uint8_t cast keeps a char above 127
    // from being sign-extended into a different wide character.
    for (size_t i = 0; i <= n; ++i)
        out[i] = WCHAR(uint8_t(text[i]));
    return out;
}

// The result is a fresh copy even when the series has its own name, so callers release every name
// the same way, with EngineFree. A null series or one without a name gets the prefix, a space and
// the number: "Series" and 3 give "Series 3". Null means the allocation failed.
WCHAR* HitSeriesName(const ChartSeries* series, const char* prefix, uint32_t number) {
    if (series && series->name.text)
        return WStrDup(series->name.text);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s %u", prefix, number);
    return HitDupAscii(buffer);
}

// lead, then the text between double quotes, all within limit characters (the text is cut).
WCHAR* HitQuoted(const char* lead, const WCHAR* text, uint32_t limit) {
    WCHAR buffer[kHitTextChars + 8];
    // The buffer has 8 spare characters; holding limit to 4 of them leaves room for the terminator
    // even when n reaches limit.
    if (limit > kHitTextChars + 4)
        limit = kHitTextChars + 4;
    uint32_t n = 0;
    for (const char* c = lead; *c && n < limit; ++c)
        buffer[n++] = WCHAR(uint8_t(*c));
    if (n < limit)
        buffer[n++] = u'"';
    // Stopping one short of limit keeps the last place for the closing quote. With lead "12: " and
    // limit 255, the lead and opening quote take 5 places, up to 249 characters of text follow,
    // and the quote lands at index 254.
    for (uint32_t i = 0; text && text[i] && n + 1 < limit; ++i)
        buffer[n++] = text[i];
    if (n < limit)
        buffer[n++] = u'"';
    buffer[n] = 0;
    return WStrDup(buffer);
}

// A stock chart is told by this flag, not by a chart type of its own. ChartItemColor then uses
// fill colours whatever the type, and ChartLayerGetItemInfo reports every series at the tapped
// point instead of one.
bool HitIsStock(const ChartModel* model) {
    return model->flags & kChartHighLow;
}

// Legend entry k of a vary-colours chart as (series, point).
void HitLegendPoint(const ChartLayer* layer, uint32_t k, uint32_t* series, uint32_t* point) {
    const ChartModel* model = layer->model;
    uint32_t s = 0;
    for (uint32_t i = 0; i < model->series.count; ++i) {
        const uint32_t n = ChartListCount(ChartSeriesFindValueList(ChartGetSeries(model, i), kChartValues));
        // s is the number of points in the series before i, so the first running total above k
        // marks the owner. With series of 3 and 4 values, k = 5 fails 3 > 5, passes 7 > 5 and
        // gives series 1, point 2. A k past all values falls through to series 0 with point k.
        if (s + n > k) {
            *series = i;
            *point = k - s;
            return;
        }
        s += n;
    }
    *series = 0;
    *point = k;
}

} // namespace

// Also releases a record that ChartLayerGetItemInfo left half filled on an error, which is why
// either array may be null here. Pointers and counts are cleared at the end, so a second call
// finds no entries to walk. The record itself stays with the caller.
void ChartItemInfoFree(ChartItemInfo* info) {
    if (!info)
        return;
    for (uint16_t i = 0; info->names && i < info->entryCount; ++i)
        EngineFree(info->names[i]);
    for (uint16_t i = 0; info->values && i < info->valueCount; ++i)
        EngineFree(info->values[i]);
    EngineFree(info->names);
    EngineFree(info->values);
    EngineFree(info->colors);
    EngineFree(info->percentText);
    info->names = nullptr;
    info->values = nullptr;
    info->colors = nullptr;
    info->percentText = nullptr;
    info->entryCount = 0;
    info->valueCount = 0;
}

// Records the bar under the point in hitSeries and hitPoint. On a miss both keep their old values;
// ChartHitItem is the one that zeroes them.
bool ChartBarHit(ChartLayer* layer, int32_t x, int32_t y) {
    ChartModel* model = layer->model;
    if (model->flags & kChart3D) {
        CanvasPoint front{};
        // Bars sit in the middle of the layer's depth, so their front faces lie at half of what
        // the bar leaves over: depth 100 with bar depth 40 gives 30. Moving the tap back from that
        // plane lets the flat bar rectangles below be compared directly.
        ChartProjectBack(&layer->projector, x, y, (layer->depth - ChartBarDepth(layer)) / 2, &front);
        x = front.x;
        y = front.y;
    }
    if (model->flags & kChartStacked) {
        uint32_t series = 0, point = 0;
        if (!ChartStackedBarAt(layer, x, y, &series, &point))
            return false;
        layer->hitSeries = series;
        layer->hitPoint = point;
        return true;
    }
    bool hit = false;
    for (uint32_t s = 0; s < model->series.count; ++s) {
        const ChartValueList* values = ChartSeriesFindValueList(ChartGetSeries(model, s), kChartValues);
        if (!values)
            break;
        for (uint32_t j = 0; j < values->values.count; ++j) {
            CanvasRect r{};
            ChartBarRect(layer, s, j, &r);
            // The right and bottom edges are exclusive: x 10 with width 5 covers 10 to 14. The
            // sums are made in 64 bits so that a rectangle near the end of the 32-bit range does
            // not overflow.
            if (x >= r.x && y >= r.y && int64_t(x) < int64_t(r.x) + r.width &&
                int64_t(y) < int64_t(r.y) + r.height) {
                layer->hitSeries = s;
                layer->hitPoint = j;
                hit = true;
                // Only the search within this series ends. Going on to later series makes the last
                // match win where bars overlap.
                break; // a later series may still hold the point and win
            }
        }
    }
    return hit;
}

// Expects picture coordinates, as ChartLayerHitTest prepares them. A miss sets both hit fields to
// 0, which also names the first point of the first series, so only the return value tells a hit
// from a miss.
bool ChartHitItem(ChartLayer* layer, int32_t x, int32_t y) {
    ChartModel* model = layer->model;
    const CanvasRect& p = layer->plot;
    bool hit = false;
    // The model test comes first and short-circuits, so a layer without a model is simply a miss
    // and the switch below never reads a null model.
    const bool inside = model && x >= p.x && y >= p.y && int64_t(x) < int64_t(p.x) + p.width &&
                        int64_t(y) < int64_t(p.y) + p.height;
    if (inside) {
        const bool sideways = model->flags & kChartHorizontal;
        // dx and dy measure from the plot's left and bottom edges, dy growing upward, plus the
        // origin offsets, which change places in a horizontal chart. With zero offsets and a plot
        // at (50, 20) of height 200, a tap at (80, 170) gives dx 30 and dy 50. Line and scatter
        // tests take these distances; pies and bars take the pixel itself.
        const double dx = double(x) + (sideways ? layer->yOriginOffset : layer->xOriginOffset) - p.x;
        const double dy = double(sideways ? layer->xOriginOffset : layer->yOriginOffset) + p.y + p.height - y;
        switch (model->type) {
        case kChartPie:
            hit = ChartPieHit(layer, x, y);
            break;
        case kChartBar:
            hit = ChartBarHit(layer, x, y);
            break;
        case kChartScatter:
            hit = ChartScatterHit(layer, dx, dy);
            break;
        case kChartLine:
            hit = ChartLineHit(layer, dx, dy);
            break;
        default:
            break;
        }
    }
    if (!hit) {
        layer->hitSeries = 0;
        layer->hitPoint = 0;
    }
    return hit;
}

// Writes *kind and *hit only when something is hit, so the caller must set them beforehand. Every
// way out clears dragging and moved, so each call closes the current gesture.
void ChartLayerHitTest(ChartLayer* layer, int32_t x, int32_t y, uint32_t* kind, uint8_t* hit) {
    if (!layer->loaded || !layer->model) {
        layer->dragging = 0;
        layer->moved = 0;
        return;
    }
    if (layer->dragging) {
        // The gesture is measured from the point where it was grabbed. Up to 4 pixels in either
        // direction still counts as a tap; 5 makes it a move, and a move selects nothing.
        const int64_t gx = int64_t(layer->originX) + layer->grabX,
                      gy = int64_t(layer->originY) + layer->grabY;
        if (std::llabs(x - gx) > 4 || std::llabs(y - gy) > 4)
            layer->moved = 1;
    }
    ChartModel* model = layer->model;
    const ChartAxis* category = ChartFindAxis(model, kChartAxisCategory);
    CanvasPoint p1{}, p2{};
    if (category)
        ChartAxisLinePoints(layer, category, &p1, &p2, true);
    if (!layer->moved) {
        // The pane shows the picture from an offset when the picture is panned: taps are carried
        // onto the picture, where the plot and the bars were laid out.
        int32_t ox = 0, oy = 0;
        ChartLayerPictureOffset(layer, &ox, &oy);
        const int32_t px = ChartTruncate(double(x) + ox), py = ChartTruncate(double(y) + oy);
        const CanvasRect& p = layer->plot;
        const int32_t labels = layer->labelCounter;
        // The plot is tried first; category labels are considered only when no item was hit. Pies
        // have no label strip, and labels > 0 guards the divisions below.
        if (ChartHitItem(layer, px, py)) {
            *hit = 1;
            *kind = kChartHitItem;
        } else if (model->type != kChartPie && category && labels > 0) {
            const int64_t right = int64_t(p.x) + p.width, bottom = int64_t(p.y) + p.height;
            // Differing x values mean the category axis runs across, so its labels are looked for
            // below the plot; otherwise it runs upright and they are looked for to the left.
            if (p1.x != p2.x) {
                // Each label owns an equal whole number of pixels: 300 pixels for 12 labels give
                // 25, and a tap 60 pixels in falls on index 2. With more labels than pixels the
                // share is 0, and the test below then prevents a division by zero.
                const int32_t share = p.width / labels;
                if (px > p.x && px <= right && py > bottom && share > 0) {
                    *hit = 1;
                    *kind = kChartHitCategory;
                    layer->hitCategory = uint16_t((px - p.x) / share);
                }
            } else if (p1.y != p2.y) {
                // As above but counted from the bottom up: height 200 with 8 labels gives 25, and
                // a tap 60 pixels above the bottom is index 2.
                const int32_t share = p.height / labels;
                if (px < p.x && py > p.y && py < bottom && share > 0) {
                    *hit = 1;
                    *kind = kChartHitCategory;
                    layer->hitCategory = uint16_t((bottom - py) / share);
                }
            }
        }
    }
    layer->dragging = 0;
    layer->moved = 0;
}

// Picks the one colour that stands for an item in the item record and the legend: the fill for
// filled charts and stock charts, otherwise the line or the marker.
void ChartItemColor(const ChartLayer* layer, ChartSeries* series, uint32_t seriesIndex, uint32_t point,
                    ChartColor* out) {
    ChartModel* model = layer->model;
    if ((model->type != kChartScatter && model->type != kChartLine) || HitIsStock(model)) {
        ChartPointFillColor(layer, series, seriesIndex, point, out);
        return;
    }
    const ChartLineFormat* line = ChartPointLineFormat(model, series, point);
    // Only an explicitly set pattern 5 turns to the marker, and only if the marker has a size; in
    // all other cases the line colour is used.
    if (line->pattern == 5 && !(line->flags & kChartFormatAuto)) {
        // This is a copy, so resolving an automatic marker below does not alter the format held by
        // the model.
        ChartMarkerFormat marker = *ChartPointMarkerFormat(model, series, point);
        if (marker.automatic)
            ChartDefaultMarker(layer, series, seriesIndex, &marker);
        if (marker.size != 0) {
            ChartMarkerColor(layer, &marker, seriesIndex, point, out);
            return;
        }
    }
    ChartPointLineColor(layer, series, seriesIndex, point, out);
}

// Describes the item last recorded in hitSeries and hitPoint, so a hit test has to come first. On
// an error the strings made so far stay in info, and the caller releases them with
// ChartItemInfoFree.
QelError ChartLayerGetItemInfo(ChartLayer* layer, ChartItemInfo* info) {
    ChartModel* model = layer->model;
    if (!layer->loaded || !model)
        return generalErrUnknownError;
    info->chartType = model->type;
    WCHAR text[kHitTextChars + 1];
    if (HitIsStock(model)) {
        info->stockMode = model->upDownBars ? 2 : 1;
        // The record counts entries in 16 bits, so further series are left out rather than
        // wrapping the count.
        const uint16_t count = uint16_t(model->series.count > 0xFFFF ? 0xFFFF : model->series.count);
        info->entryCount = count;
        info->valueCount = count;
        if (QelError e = ChartItemInfoAlloc(info); e != kQelOk)
            return e;
        for (uint16_t i = 0; i < count; ++i) {
            ChartSeries* series = ChartGetSeries(model, i);
            if (!(info->names[i] = HitSeriesName(series, "Series : ", i + 1u)))
                return generalErrMemoryError;
            ChartItemColor(layer, series, i, layer->hitPoint, &info->colors[i]);
            const ChartValueList* values = ChartSeriesFindValueList(series, kChartValues);
            if (values) {
                // The point's position is passed counting from 1. The length leaves out the
                // terminator, for which text has one extra element.
                ChartDataLabelText(layer, series, kChartAxisValue, ChartListValue(values, layer->hitPoint),
                                   layer->hitPoint + 1.0, kHitTextChars, text);
                if (!(info->values[i] = WStrDup(text)))
                    return generalErrMemoryError;
            }
        }
        return kQelOk;
    }
    // Outside stock charts the record holds one name and two values: the category in values[0] and
    // the value in values[1].
    info->entryCount = 1;
    info->valueCount = 2;
    if (QelError e = ChartItemInfoAlloc(info); e != kQelOk)
        return e;
    const uint32_t s = layer->hitSeries;
    // hitSeries may no longer exist in the model; then the name is made from the number alone and
    // no colour is set.
    ChartSeries* series = s < model->series.count ? ChartGetSeries(model, s) : nullptr;
    if (series)
        ChartItemColor(layer, series, s, layer->hitPoint, &info->colors[0]);
    if (!(info->names[0] = HitSeriesName(series, "Series : ", s + 1)))
        return generalErrMemoryError;
    info->categoryIsLabel = model->type != kChartScatter ? 1 : 0;
    const ChartValueList* categories = ChartSeriesFindValueList(series, kChartCategories);
    if (categories) {
        ChartDataLabelText(layer, series, kChartAxisCategory, ChartListValue(categories, layer->hitPoint),
                           layer->hitPoint + 1.0, kHitTextChars, text);
        // The limit is 512 characters of text plus the two quotes, so a text of full length is not
        // cut.
        info->values[0] = HitQuoted("", text, kHitTextChars + 2);
    } else {
        char buffer[16];
        // Without categories the point is named by its number from 1, without quotes: hitPoint 4
        // gives 5.
        std::snprintf(buffer, sizeof buffer, "%u", layer->hitPoint + 1);
        info->values[0] = HitDupAscii(buffer);
    }
    if (!info->values[0])
        return generalErrMemoryError;
    const ChartValueList* values = ChartSeriesFindValueList(series, kChartValues);
    if (values) {
        const Value* value = ChartListValue(values, layer->hitPoint);
        ChartDataLabelText(layer, series, kChartAxisValue, value, 0, kHitTextChars, text);
        if (!(info->values[1] = WStrDup(text)))
            return generalErrMemoryError;
        if (model->type == kChartPie) {
            double v = 0;
            (void)ChartValueNumber(value, &v);
            const double total = ChartSumValues(layer);
            // A pie's total sums absolute values, so a slice's share is made positive as well: -30
            // in a total of 120 gives "25.00%". A total of 0 gives "0.00%" instead of a division
            // by zero.
            const double percent = total != 0 ? std::fabs(v / total * 100) : 0;
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%.2f%%", percent);
            if (!(info->percentText = HitDupAscii(buffer)))
                return generalErrMemoryError;
        }
    }
    return kQelOk;
}

// Lists as many labels as labelCounter, the same count ChartLayerHitTest divides the axis by, so
// hitCategory serves as the selected index. No labels is a success with an empty list. If a string
// fails, the entries made so far stay in info for the caller to release.
QelError ChartLayerGetCategoryLabels(ChartLayer* layer, ChartAxisInfo* info) {
    ChartModel* model = layer->model;
    if (!layer->loaded || !model)
        return generalErrUnknownError;
    info->entries.count = 0;
    info->entries.items = nullptr;
    info->selected = layer->hitCategory;
    const uint16_t count = layer->labelCounter;
    if (count == 0)
        return kQelOk;
    // One scratch buffer serves all labels, since HitQuoted copies the text out each time. It is
    // freed on every path after this point.
    auto* work = static_cast<WCHAR*>(EngineAlloc(kHitTextChars * sizeof(WCHAR)));
    if (!work)
        return generalErrMemoryError;
    info->entries.items = static_cast<WCHAR**>(EngineAlloc(sizeof(WCHAR*) * count));
    if (!info->entries.items) {
        EngineFree(work);
        return generalErrMemoryError;
    }
    // Null slots let a list that was only partly filled be told apart and released.
    std::memset(static_cast<void*>(info->entries.items), 0, sizeof(WCHAR*) * count);
    info->entries.count = count;
    ChartSeries* first = model->series.count ? ChartGetSeries(model, 0) : nullptr;
    const ChartValueList* categories = ChartSeriesFindValueList(first, kChartCategories);
    QelError e = kQelOk;
    for (uint16_t i = 0; i < count && e == kQelOk; ++i) {
        char lead[16];
        std::snprintf(lead, sizeof lead, "%d: ", i + 1);
        if (categories) {
            ChartDataLabelText(layer, first, kChartAxisCategory, ChartListValue(categories, i), i + 1.0,
                               kHitTextChars - 1, work);
        } else {
            char number[16];
            std::snprintf(number, sizeof number, "%d", i + 1);
            for (uint32_t k = 0; k <= std::strlen(number); ++k)
                work[k] = WCHAR(uint8_t(number[k]));
        }
        // Joins the number from 1 and the quoted text, such as 3: "March".
        info->entries.items[i] = HitQuoted(lead, work, kHitCategoryChars);
        if (!info->entries.items[i])
            e = generalErrMemoryError;
    }
    EngineFree(work);
    return e;
}

// Fills names and colours in parallel, entry k of one belonging to entry k of the other. Unlike
// ChartLayerGetCategoryLabels, it hands back an empty list on any error, so the caller has nothing
// to release then.
QelError ChartLayerGetLegendEntries(ChartLayer* layer, ChartLegendList* list) {
    *list = ChartLegendList{};
    ChartModel* model = layer->model;
    if (!layer->loaded || !model)
        return generalErrUnknownError;
    const uint32_t total = ChartLegendEntryCount(layer);
    // Held to what the 16-bit count can carry, which also lets the uint16_t loops below reach
    // count and stop.
    const uint16_t count = uint16_t(total > 0xFFFF ? 0xFFFF : total);
    if (count == 0)
        return kQelOk;
    list->names = static_cast<WCHAR**>(EngineAlloc(sizeof(WCHAR*) * count));
    list->colors = static_cast<ChartColor*>(EngineAlloc(sizeof(ChartColor) * count));
    if (!list->names || !list->colors) {
        // Either allocation may have succeeded alone, so both pointers are released before the
        // list is reset.
        EngineFree(list->names);
        EngineFree(list->colors);
        *list = ChartLegendList{};
        return generalErrMemoryError;
    }
    std::memset(static_cast<void*>(list->names), 0, sizeof(WCHAR*) * count);
    std::memset(static_cast<void*>(list->colors), 0, sizeof(ChartColor) * count);
    list->count = count;
    const bool vary = model->flags & kChartVaryColors;
    for (uint16_t k = 0; k < count; ++k) {
        // Normally entry k is series k as a whole. With varied colours each entry is a point, and
        // HitLegendPoint finds the series that holds it.
        uint32_t s = k, point = 0;
        if (vary)
            HitLegendPoint(layer, k, &s, &point);
        ChartItemColor(layer, ChartGetSeries(model, s), s, point, &list->colors[k]);
    }
    QelError e = kQelOk;
    if (vary) {
        // A pie takes its names from the first series only.
        const uint32_t walked = model->type == kChartPie ? 1 : model->series.count;
        const ChartAxis* axis = ChartFindAxis(model, kChartAxisCategory);
        // k runs on across the series, so their names follow one another: after a series with 3
        // categories the next begins at entry 3. Slots the walk does not reach stay null.
        uint32_t k = 0;
        for (uint32_t s = 0; s < walked && k < count && e == kQelOk; ++s) {
            ChartSeries* series = ChartGetSeries(model, s);
            const ChartValueList* categories = ChartSeriesFindValueList(series, kChartCategories);
            const ChartValueList* values = ChartSeriesFindValueList(series, kChartValues);
            if (!categories && !values)
                break;
            if (categories) {
                for (uint32_t i = 0; i < categories->values.count && k < count && e == kQelOk; ++i, ++k) {
                    const Value* v = ChartListValue(categories, i);
                    // Starts empty because WStrCatN appends to it, and because a value that is no
                    // whole number, text or other number then gets an empty name rather than
                    // leftover characters.
                    WCHAR text[kChartLabelChars + 1] = {0};
                    double number = 0;
                    if (v->type == kValueInt)
                        ChartFormatWhole(v->integer, text, kChartLabelChars + 1);
                    else if (v->type == kValueText && v->text)
                        WStrCatN(text, v->text, kChartLabelChars);
                    else if (ChartValueNumber(v, &number))
                        ChartRealLabelText(layer, axis, number, text);
                    if (!(list->names[k] = WStrDup(text)))
                        e = generalErrMemoryError;
                }
            } else {
                for (uint32_t i = 0; i < values->values.count && k < count && e == kQelOk; ++i, ++k) {
                    char buffer[16];
                    std::snprintf(buffer, sizeof buffer, "%u", i + 1);
                    if (!(list->names[k] = HitDupAscii(buffer)))
                        e = generalErrMemoryError;
                }
            }
        }
    } else {
        for (uint16_t k = 0; k < count && e == kQelOk; ++k)
            if (!(list->names[k] = HitSeriesName(ChartGetSeries(model, k), "Series", k + 1u)))
                e = generalErrMemoryError;
    }
    // The arrays were zeroed before filling, so the slots after the failed one are null when the
    // list is released.
    if (e != kQelOk)
        ChartLegendListFree(list);
    return e;
}
