// Charts built from a ChartSpec and changed to a new one, their release, and the collecting of
// cell values into series.
#include "workbook/engine/charts/ChartBuild.h"

#include <cstring>

#include "workbook/engine/charts/ChartData.h"
#include "workbook/engine/CellInfo.h"
#include "workbook/engine/DocumentCalls.h"
#include "workbook/base/EngineHost.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/formula/FormulaDocument.h"
#include "workbook/engine/formula/FormulaNode.h"

namespace {

// Turns a ChartSpec into a chart model, or changes an existing model to match one, and frees what
// such a model owns. Each line of the source range becomes a series that holds a range formula and
// an empty value list; a refresh then fills the lists from the cells, and the style or stock
// formats come last. An update keeps the series when the source is the same and otherwise builds a
// new list that takes over the old formats. The collecting functions append cell values to a
// series, and the text tests check whether a row or column holds only texts.
template <typename T> T* ChartBuildAt(const ChunkArray* list, uint32_t i) {
    return static_cast<T*>(ChunkArrayAt(list, i));
}

// A pool copy of text, or null for null; *e becomes 0x07370001 when the copy fails.
WCHAR* ChartDupText(const WCHAR* text, QelError* e) {
    if (!text)
        return nullptr;
    WCHAR* copy = WStrDup(text);
    if (!copy)
        *e = generalErrMemoryError;
    return copy;
}

// Replaces a chart text's string by a copy of text; a changed text no longer follows a linked cell.
QelError ChartBuildSetText(ChartText* title, const WCHAR* text) {
    // Equal texts, or two nulls, return early, and a linked formula then stays in place.
    const bool same = (!text && !title->text) || (text && title->text && WStrCompare(text, title->text) == 0);
    if (same)
        return kQelOk;
    QelError e = kQelOk;
    // The copy is made before the old string is freed, so a failed copy leaves the title as it
    // was.
    WCHAR* copy = ChartDupText(text, &e);
    if (e != kQelOk)
        return e;
    EngineFree(title->text);
    title->text = copy;
    if (title->hasFormula) {
        FormulaFree(&title->formula, 1);
        title->hasFormula = 0;
    }
    return kQelOk;
}

// The source corners may come in either order. Corners at row 9, column 4 and row 2, column 6 give
// rows 2 to 9 and columns 4 to 6.
void ChartNormalisedSource(const ChartSpec* spec, int32_t* firstRow, int32_t* lastRow, int32_t* firstColumn,
                           int32_t* lastColumn) {
    *firstRow = spec->first.row < spec->last.row ? spec->first.row : spec->last.row;
    *lastRow = spec->first.row < spec->last.row ? spec->last.row : spec->first.row;
    *firstColumn = spec->first.column < spec->last.column ? spec->first.column : spec->last.column;
    *lastColumn = spec->first.column < spec->last.column ? spec->last.column : spec->first.column;
}

// A scatter chart takes its first line as x values only when another line is left for y values; a
// single line is plotted as a series itself.
bool ChartSpecHasXLine(const ChartSpec* spec) {
    return spec->type == kChartScatter && ChartRangeLineCount(spec, spec->seriesInColumns != 0) > 1;
}

// Stores a one-node range formula for the series' kind and adds the kind's empty value list.
QelError ChartSeriesSetRangeFormula(Document* document, const ChartSpec* spec, uint32_t kind, uint32_t index,
                                    ChartSeries* series) {
    RangeRef range{};
    ChartSourceGetSeriesRange(spec, &range, index, kind);
    FormulaNode* node = FormulaNodeAlloc();
    if (!node)
        return generalErrMemoryError;
    // Until the slot takes the node, a failure must free both the node's contents and the node
    // record.
    if (QelError e = FormulaNodeSetRange(node, &range); e != kQelOk) {
        FormulaNodeFree(node);
        EngineFree(node);
        return e;
    }
    Formula* slot = &series->formulas[kind];
    // The slot's old formula goes first; from here on the slot owns the node, and FormulaFree on
    // the slot releases it.
    FormulaFree(slot, 1);
    slot->flags = 0;
    slot->nodeCount = 1;
    slot->nodes = node;
    series->formulaPresent[kind] = 1;
    // A document that is not in memory must also list the sheets the formula names. If that fails,
    // the formula and its present flag are undone together, because ChartSeriesFree relies on the
    // flag to know what to free.
    if (document && !DocumentIsInMemory(document) && range.first.sheet) {
        QelError e = XlsDocAddExternSheet(document, static_cast<Sheet*>(range.first.sheet),
                                          static_cast<Sheet*>(range.last.sheet));
        if (e != kQelOk) {
            FormulaFree(slot, 1);
            series->formulaPresent[kind] = 0;
            return e;
        }
    }
    // If this fails, the formula stays in the series, and ChartBuildSeries frees it along with the
    // rest.
    return ChartSeriesAddValueList(series, kind) ? kQelOk : generalErrMemoryError;
}

// A new series numbered number, named after title, with the range formulas of line index.
QelError ChartBuildSeries(Document* document, const ChartModel* model, const ChartSpec* spec, uint32_t index,
                          uint32_t number, ChartSeries* series) {
    // Initialising comes first so that ChartSeriesFree can run on the series whichever later step
    // fails. After a failure the caller must not free the series again.
    ChartSeriesInit(series, &model->host->allocator);
    series->number = number;
    QelError e = kQelOk;
    // A series beyond the titles, or a spec without a title array, gets a null name.
    series->name.text = ChartDupText(
        index < spec->seriesCount && spec->seriesTitles ? spec->seriesTitles[index] : nullptr, &e);
    if (e == kQelOk && ChartSpecHasXLine(spec))
        e = ChartSeriesSetRangeFormula(document, spec, kChartCategories, index, series);
    if (e == kQelOk && spec->type == kChartLine)
        series->lineMark = 1;
    if (e == kQelOk)
        e = ChartSeriesSetRangeFormula(document, spec, kChartValues, index, series);
    if (e != kQelOk)
        ChartSeriesFree(series);
    return e;
}

// The number of series a spec builds: one per title, but never a series outside the source.
uint32_t ChartSpecBuildCount(const ChartSpec* spec) {
    // Five titles over a source of three series build three series, two titles build two, and no
    // titles build none.
    const uint32_t capacity = ChartSpecSeriesCapacity(spec);
    return spec->seriesCount < capacity ? spec->seriesCount : capacity;
}

// The axis is put together in a local record and then inserted. The title string passes to the
// list with it, so it is freed here only when the insertion fails.
QelError ChartAddDefaultAxis(ChartModel* model, uint32_t type, const WCHAR* title) {
    ChartAxis axis{};
    axis.type = type;
    axis.flags = kChartAxisPresent;
    axis.scaleFlags = 0x1F;
    axis.line.flags = kChartFormatAuto;
    axis.line.weight = 1;
    axis.line.pattern = 0;
    axis.tickFlags = 0x18;
    QelError e = kQelOk;
    axis.title.text = ChartDupText(title, &e);
    if (e != kQelOk)
        return e;
    if ((e = ChunkArrayInsertAt(&model->axes, model->axes.count, &axis)) != kQelOk)
        EngineFree(axis.title.text);
    return e;
}

// Frees what the axis owns but not its record, which lies inside the model's axis list.
void ChartBuildFreeAxis(ChartAxis* axis) {
    ChartTextFree(&axis->title);
    EngineFree(axis->numberFormat);
    axis->numberFormat = nullptr;
}

// Both formats are zeroed before their automatic flags are set, so nothing of an earlier fill or
// border survives.
void ChartUpDownBarsDefaults(ChartModel* model) {
    model->upDownFill = ChartAreaFormat{};
    model->upDownFill.flags = kChartFormatAuto;
    model->upDownFill.fillKind = 2;
    model->upDownBorder = ChartLineFormat{};
    model->upDownBorder.flags = kChartFormatAuto;
    model->upDownGap = 150;
}

// Invisible lines and markers for the open, high, low and close series of a stock chart.
QelError ChartApplyStockFormats(ChartModel* model) {
    const bool bars = model->upDownBars != 0;
    const uint32_t needed = bars ? 4 : 3;
    // Four series are needed with up-down bars and three without. In ChartCreateFromSpec a source
    // with fewer makes the whole creation fail.
    if (model->series.count < needed)
        return generalErrUnknownError;
    ChartLineFormat none{};
    none.pattern = 5;
    none.pointIndex = kChartWholeSeries;
    ChartMarkerFormat noMarker{};
    noMarker.pointIndex = kChartWholeSeries;
    // With bars all four series are hidden. Without them only the first two are, and the third
    // gets its own marker below.
    const uint32_t hidden = bars ? 4 : 2;
    for (uint32_t i = 0; i < hidden; ++i) {
        ChartSeries* s = ChartGetSeries(model, i);
        if (QelError e = ChunkArrayInsertAt(&s->lines, 0, &none); e != kQelOk)
            return e;
        if (QelError e = ChunkArrayInsertAt(&s->markers, 0, &noMarker); e != kQelOk)
            return e;
    }
    if (!bars) {
        // The close series is index 2 here. It loses its line like the others but gets a visible
        // marker to show the closing value.
        ChartSeries* close = ChartGetSeries(model, 2);
        ChartMarkerFormat tick{};
        tick.kind = 6;
        tick.size = 60;
        tick.pointIndex = kChartWholeSeries;
        if (QelError e = ChunkArrayInsertAt(&close->lines, 0, &none); e != kQelOk)
            return e;
        if (QelError e = ChunkArrayInsertAt(&close->markers, 0, &tick); e != kQelOk)
            return e;
    }
    return kQelOk;
}

// A failure leaves the series inserted so far in the model; ChartCreateFromSpec then releases them
// through ChartFree.
QelError ChartBuildAllSeries(Document* document, ChartModel* model, const ChartSpec* spec) {
    const uint32_t count = ChartSpecBuildCount(spec);
    for (uint32_t i = 0; i < count; ++i) {
        ChartSeries series;
        if (QelError e = ChartBuildSeries(document, model, spec, i, i, &series); e != kQelOk)
            return e;
        // Once inserted, the series' contents belong to the model's list, so the local record is
        // freed only when the insertion fails.
        if (QelError e = ChunkArrayInsertAt(&model->series, model->series.count, &series); e != kQelOk) {
            ChartSeriesFree(&series);
            return e;
        }
    }
    return kQelOk;
}

// A new series list for a changed range; series that existed keep their formats and numbers, new
// ones are numbered above every number in use so that no two series share one.
QelError ChartRebuildSeries(Document* document, ChartModel* model, const ChartSpec* spec) {
    // The copied header keeps list settings such as the element size. Its data pointer and counts
    // must be reset, or the new list would write into the storage of the old one.
    ChunkArray rebuilt = model->series;
    rebuilt.data = nullptr;
    rebuilt.count = rebuilt.capacity = 0;
    const uint32_t count = ChartSpecBuildCount(spec);
    uint32_t nextNumber = 0;
    // Only series that will be kept count here. If the kept ones are numbered 0, 4 and 2, the
    // first new series gets 5 and the next 6.
    for (uint32_t i = 0; i < count && i < model->series.count; ++i) {
        const uint32_t number = ChartGetSeries(model, i)->number;
        if (number >= nextNumber)
            nextNumber = number + 1;
    }
    QelError e = kQelOk;
    for (uint32_t i = 0; i < count && e == kQelOk; ++i) {
        // Past the end of the old list this is null, which marks the series as new.
        const ChartSeries* old = ChartGetSeries(model, i);
        ChartSeries series;
        e = ChartBuildSeries(document, model, spec, i, old ? old->number : nextNumber, &series);
        if (e != kQelOk)
            break;
        if (old) {
            // Name and formulas come from the spec; only the fills, lines, markers and flags carry
            // over from the old series.
            e = ChartFormatListCopy(&series.fills, &old->fills);
            if (e == kQelOk)
                e = ChartFormatListCopy(&series.lines, &old->lines);
            if (e == kQelOk)
                e = ChartFormatListCopy(&series.markers, &old->markers);
            if (e == kQelOk)
                series.flags = old->flags;
        } else {
            ++nextNumber;
        }
        if (e == kQelOk)
            e = ChunkArrayInsertAt(&rebuilt, rebuilt.count, &series);
        if (e != kQelOk)
            ChartSeriesFree(&series);
    }
    // The series that failed has already been freed, so only the inserted ones are left to
    // release. The model's own list has not been touched and stays valid.
    if (e != kQelOk) {
        for (uint32_t i = 0; i < rebuilt.count; ++i)
            ChartSeriesFree(ChartBuildAt<ChartSeries>(&rebuilt, i));
        ChunkArrayFree(&rebuilt);
        return e;
    }
    // The old series are freed only now that the new list is complete, since their numbers and
    // formats were read while building it.
    for (uint32_t i = 0; i < model->series.count; ++i)
        ChartSeriesFree(ChartGetSeries(model, i));
    ChunkArrayFree(&model->series);
    model->series = rebuilt;
    return kQelOk;
}

// Compares against the ordered corners of the spec, so the same range given from its other end is
// no change. The direction of the series counts as part of the source.
bool ChartSameSource(const RangeRef& current, uint32_t currentInColumns, const ChartSpec* spec) {
    int32_t firstRow, lastRow, firstColumn, lastColumn;
    ChartNormalisedSource(spec, &firstRow, &lastRow, &firstColumn, &lastColumn);
    return current.first.row == firstRow && current.last.row == lastRow &&
           current.first.column == firstColumn && current.last.column == lastColumn &&
           current.first.sheet == spec->first.sheet &&
           (currentInColumns != 0) == (spec->seriesInColumns != 0);
}

} // namespace

QelError ChartSpecCheckLimits(const ChartSpec* spec) {
    // The points of a series lie across its direction: with series in columns each row is a point,
    // so the rows are counted, hence the inverted argument.
    if (ChartRangeLineCount(spec, spec->seriesInColumns == 0) > kChartMaxPoints)
        return sheetErrChartDataTooLarge;
    if (spec->seriesCount >= kChartMaxSeries)
        return sheetErrChartDataTooLarge;
    return kQelOk;
}

uint32_t ChartRangeLineCount(const ChartSpec* spec, bool byColumns) {
    const int32_t a = byColumns ? spec->first.column : spec->first.row;
    const int32_t b = byColumns ? spec->last.column : spec->last.row;
    // Both ends count and their order does not matter: rows 9 and 2 give 7 + 1 = 8.
    return uint32_t(a < b ? b - a : a - b) + 1;
}

uint32_t ChartSpecSeriesCapacity(const ChartSpec* spec) {
    const uint32_t lines = ChartRangeLineCount(spec, spec->seriesInColumns != 0);
    // A scatter chart over four columns holds three series, and one over a single column still
    // holds one.
    return spec->type == kChartScatter && lines > 1 ? lines - 1 : lines;
}

void ChartSourceGetSeriesRange(const ChartSpec* spec, RangeRef* range, uint32_t index, uint32_t kind) {
    // Clears the whole record, so the fields not set below are zero.
    std::memset(static_cast<void*>(range), 0, sizeof(*range));
    int32_t firstRow, lastRow, firstColumn, lastColumn;
    ChartNormalisedSource(spec, &firstRow, &lastRow, &firstColumn, &lastColumn);
    // In a scatter chart over columns 2 to 5, the categories are column 2 and series 0 is column
    // 3. Without an x line, kind has no effect and series 0 is column 2. The index is not checked
    // against the range, so callers must stay below ChartSpecSeriesCapacity.
    uint32_t line = index;
    if (ChartSpecHasXLine(spec))
        line = kind == kChartCategories ? 0 : index + 1;
    range->first.sheet = range->last.sheet = spec->first.sheet;
    if (spec->seriesInColumns) {
        range->first.row = firstRow;
        range->last.row = lastRow;
        range->first.column = range->last.column = firstColumn + int32_t(line);
    } else {
        range->first.column = firstColumn;
        range->last.column = lastColumn;
        range->first.row = range->last.row = firstRow + int32_t(line);
    }
}

// The formula returned lies inside the series and stays owned by it. A null series or a kind
// outside the slots also gives null.
Formula* ChartSeriesGetFormula(ChartSeries* series, uint32_t kind) {
    if (!series || kind >= kChartFormulaSlots || !series->formulaPresent[kind])
        return nullptr;
    return &series->formulas[kind];
}

// A series' number is not its position: after ChartRebuildSeries the two can differ, so the list
// is searched and the first match returned.
ChartSeries* ChartFindSeriesByNumber(const ChartModel* model, uint32_t number) {
    for (uint32_t i = 0; i < model->series.count; ++i) {
        ChartSeries* s = ChartGetSeries(model, i);
        if (s->number == number)
            return s;
    }
    return nullptr;
}

QelError ChartSeriesSetFill(ChartSeries* series, const ChartAreaFormat* fill) {
    for (uint32_t i = 0; i < series->fills.count; ++i) {
        auto* existing = ChartBuildAt<ChartAreaFormat>(&series->fills, i);
        if (existing->pointIndex == fill->pointIndex) {
            *existing = *fill;
            return kQelOk;
        }
    }
    // Putting the whole-series entry at the front keeps it ahead of the entries for single points.
    const uint32_t at = fill->pointIndex == kChartWholeSeries ? 0 : series->fills.count;
    return ChunkArrayInsertAt(&series->fills, at, fill);
}

QelError ChartFormatListCopy(ChunkArray* destination, const ChunkArray* source) {
    if (destination->elementSize != source->elementSize)
        return generalErrUnknownError;
    for (uint32_t i = 0; i < source->count; ++i) {
        // Elements already in the destination move back: copying a, b into x, y gives a, b, x, y.
        // A failure keeps the elements inserted so far.
        const uint32_t at = i < destination->count ? i : destination->count;
        if (QelError e = ChunkArrayInsertAt(destination, at, ChunkArrayAt(source, i)); e != kQelOk)
            return e;
    }
    return kQelOk;
}

void ChartRemoveStyleFormats(ChartModel* model) {
    for (uint32_t s = 0; s < model->series.count; ++s) {
        ChartSeries* series = ChartGetSeries(model, s);
        // Each list is walked from its end, because a removal shifts the later entries down and a
        // forward walk would skip one.
        for (uint32_t i = series->lines.count; i-- > 0;)
            if (ChartBuildAt<ChartLineFormat>(&series->lines, i)->flags & kChartFormatStyleMade)
                ChunkArrayRemoveAt(&series->lines, i);
        for (uint32_t i = series->fills.count; i-- > 0;)
            if (ChartBuildAt<ChartAreaFormat>(&series->fills, i)->flags & kChartFormatStyleMade)
                ChunkArrayRemoveAt(&series->fills, i);
        for (uint32_t i = series->markers.count; i-- > 0;)
            if (ChartBuildAt<ChartMarkerFormat>(&series->markers, i)->flags & kChartMarkerStyleMade)
                ChunkArrayRemoveAt(&series->markers, i);
    }
}

void ChartTextFree(ChartText* text) {
    if (!text)
        return;
    // The pointer and the formula flag are cleared along with the release, so the record no longer
    // refers to freed memory.
    EngineFree(text->text);
    text->text = nullptr;
    if (text->hasFormula)
        FormulaFree(&text->formula, 1);
    text->hasFormula = 0;
}

void ChartSeriesFree(ChartSeries* series) {
    if (!series)
        return;
    ChartTextFree(&series->name);
    for (uint32_t k = 0; k < kChartFormulaSlots; ++k) {
        if (series->formulaPresent[k])
            FormulaFree(&series->formulas[k], 1);
        series->formulaPresent[k] = 0;
    }
    // Ownership is nested: each value is released before the array that holds it, and each array
    // before the list of value lists.
    for (uint32_t i = 0; i < series->valueLists.count; ++i) {
        auto* list = ChartBuildAt<ChartValueList>(&series->valueLists, i);
        for (uint32_t v = 0; v < list->values.count; ++v)
            ValueFree(ChartBuildAt<Value>(&list->values, v));
        ChunkArrayFree(&list->values);
    }
    ChunkArrayFree(&series->valueLists);
    ChunkArrayFree(&series->fills);
    ChunkArrayFree(&series->lines);
    ChunkArrayFree(&series->markers);
}

void ChartFree(ChartModel* model) {
    if (!model)
        return;
    // The axes and series free their contents first, because freeing the arrays releases only the
    // records.
    for (uint32_t i = 0; i < model->axes.count; ++i)
        ChartBuildFreeAxis(ChartBuildAt<ChartAxis>(&model->axes, i));
    ChunkArrayFree(&model->axes);
    for (uint32_t i = 0; i < model->series.count; ++i)
        ChartSeriesFree(ChartGetSeries(model, i));
    ChunkArrayFree(&model->series);
    ChartTextFree(&model->title);
}

QelError ChartCreateFromSpec(Document* document, Sheet* sheet, const ChartSpec* spec, const EngineHost* host,
                             ChartModel** out, const ChartThemeLookup* theme) {
    *out = nullptr;
    if (!spec || !host || !theme || !theme->lookup)
        return generalErrInvalidParameter;
    auto* model = static_cast<ChartModel*>(EngineAlloc(sizeof(ChartModel)));
    if (!model)
        return generalErrMemoryError;
    // Must come before anything that can fail, since the error path runs ChartFree on a partly
    // built model.
    ChartInit(model, host);
    model->source = sheet;
    model->type = spec->type;
    model->flags = ChartSpecFlagsToModel(spec->flags);
    // The value 2 asks for up-down bars, and any nonzero value, 2 included, turns on the high-low
    // lines. upDownBars must be set before ChartApplyStockFormats reads it.
    if (spec->extraLines == 2) {
        model->upDownBars = 1;
        ChartUpDownBarsDefaults(model);
    }
    if (spec->extraLines != 0)
        model->flags |= kChartHighLow;
    if (spec->type == kChartBar)
        model->option2 = 150;
    QelError e = ChartBuildSetText(&model->title, spec->title);
    // The chart type decides this flag, whatever the spec's flags gave: on for a pie, off for the
    // others.
    if (spec->type == kChartPie)
        model->flags |= kChartVaryColors;
    else
        model->flags &= uint8_t(~kChartVaryColors);
    if (e == kQelOk)
        e = ChartBuildAllSeries(document, model, spec);
    // A pie has no axes, so the axis titles of its spec are not used.
    if (e == kQelOk && spec->type != kChartPie) {
        e = ChartAddDefaultAxis(model, kChartAxisCategory, spec->xTitle);
        if (e == kQelOk)
            e = ChartAddDefaultAxis(model, kChartAxisValue, spec->yTitle);
    }
    // The series hold only formulas and empty value lists up to here; the refresh reads the cells.
    if (e == kQelOk)
        e = ChartRefreshFromCells(document, model);
    // A chart with high-low lines gets the stock formats in place of a style.
    if (e == kQelOk)
        e = (model->flags & kChartHighLow) ? ChartApplyStockFormats(model) : ChartApplyStyle(0, model, theme);
    if (e != kQelOk) {
        ChartFree(model);
        EngineFree(model);
        return e;
    }
    *out = model;
    return kQelOk;
}

QelError ChartUpdateFromSpec(Document* document, Sheet* sheet, const ChartSpec* spec, ChartModel* model,
                             const EngineHost* host, const ChartThemeLookup* theme, int32_t style) {
    (void)host;
    if (!spec || !model || !theme || !theme->lookup)
        return generalErrInvalidParameter;
    RangeRef current{};
    uint32_t inColumns = 0;
    uint8_t irregular = 0;
    ChartGetSourceRange(model, &current, &inColumns, &irregular);
    // Series that do not form one rectangle cannot be matched to the spec's single range. The call
    // then succeeds without a change, so this test has to stay ahead of the first write to the
    // model.
    if (irregular)
        return kQelOk;
    // Must be worked out before model->type is overwritten below.
    const bool scatterChanged = (model->type == kChartScatter) != (spec->type == kChartScatter);
    // Only these four bits are cleared and taken anew from the spec; other bits already set in the
    // model stay.
    model->flags = uint8_t((model->flags & ~(kChartStacked | kChartPercent | kChart3D | kChartHorizontal)) |
                           ChartSpecFlagsToModel(spec->flags));
    // The type options mean something else for each type (a bar's gap would be a pie's doughnut
    // hole): a new type starts from the options a new chart of it gets.
    if (model->type != spec->type) {
        model->option1 = 0;
        model->option2 = spec->type == kChartBar ? 150 : 0;
    }
    model->type = spec->type;
    if (sheet)
        model->source = sheet;
    if (spec->extraLines != 0) {
        model->flags |= kChartHighLow;
    } else if (model->flags & kChartHighLow) {
        // The stock formats do not carry the style-made mark, so ChartRemoveStyleFormats would
        // leave them and the lines would stay invisible. All formats of the series are dropped
        // instead, including any set by hand.
        for (uint32_t i = 0; i < model->series.count; ++i) {
            ChartSeries* s = ChartGetSeries(model, i);
            ChunkArrayFree(&s->fills);
            ChunkArrayFree(&s->lines);
            ChunkArrayFree(&s->markers);
        }
        model->flags &= uint8_t(~kChartHighLow);
    }
    if (spec->extraLines == 2) {
        // The defaults are applied only when the bars are being turned on, so bars already shown
        // keep their formats.
        if (!model->upDownBars)
            ChartUpDownBarsDefaults(model);
        model->upDownBars = 1;
    } else {
        model->upDownBars = 0;
    }
    // Runs before the rebuild, so that formats made by the old style are not copied into the new
    // series, and before the new style is applied at the end.
    ChartRemoveStyleFormats(model);
    QelError e = kQelOk;
    // A scatter chart's first line holds x values, so a change to or from scatter regroups the lines.
    if (ChartSameSource(current, inColumns, spec) && !scatterChanged) {
        // With the same source only the names change; formulas, numbers and formats stay. A spec
        // without a title array clears the names, and series beyond the spec's count keep theirs.
        for (uint32_t i = 0; i < model->series.count && i < spec->seriesCount && e == kQelOk; ++i)
            e = ChartBuildSetText(&ChartGetSeries(model, i)->name,
                                  spec->seriesTitles ? spec->seriesTitles[i] : nullptr);
    } else {
        // Rebuilt series start with empty value lists, so the cells must be read again.
        e = ChartRebuildSeries(document, model, spec);
        if (e == kQelOk)
            e = ChartRefreshFromCells(document, model);
    }
    if (e != kQelOk)
        return e;
    if (model->type != kChartPie) {
        // A chart that was a pie has no axes yet. They are added untitled, and the titles are set
        // below in the same way as for existing axes.
        if (!ChartFindAxis(model, kChartAxisCategory))
            e = ChartAddDefaultAxis(model, kChartAxisCategory, nullptr);
        if (e == kQelOk && !ChartFindAxis(model, kChartAxisValue))
            e = ChartAddDefaultAxis(model, kChartAxisValue, nullptr);
        if (e != kQelOk)
            return e;
        model->flags &= uint8_t(~kChartVaryColors);
    } else {
        // The axes are discarded with their titles and number formats, so the two lookups below
        // find none for a pie.
        for (uint32_t i = 0; i < model->axes.count; ++i)
            ChartBuildFreeAxis(ChartBuildAt<ChartAxis>(&model->axes, i));
        ChunkArrayFree(&model->axes);
        model->flags |= kChartVaryColors;
    }
    // The assignment inside the condition treats any nonzero code as a failure; a missing axis
    // skips the title.
    if (ChartAxis* axis = ChartFindAxis(model, kChartAxisCategory);
        axis && (e = ChartBuildSetText(&axis->title, spec->xTitle)))
        return e;
    if (ChartAxis* axis = ChartFindAxis(model, kChartAxisValue);
        axis && (e = ChartBuildSetText(&axis->title, spec->yTitle)))
        return e;
    if ((e = ChartBuildSetText(&model->title, spec->title)) != kQelOk)
        return e;
    // The style is applied last, when the type, the series and the axes are final.
    return ChartApplyStyle(style, model, theme);
}

namespace {

// Appends one value to the series' list of the kind; a name takes the value's text.
QelError ChartAppendValue(ChartModel* model, ChartSeries* series, uint32_t kind, const Value* value) {
    // Each call replaces the name, so a name formula over several cells ends with the text of the
    // last cell visited.
    if (kind == kChartName) {
        WCHAR* text = ValueToText(value, nullptr);
        if (!text)
            return generalErrMemoryError;
        EngineFree(series->name.text);
        series->name.text = text;
        return kQelOk;
    }
    ChartValueList* list = ChartSeriesFindValueList(series, kind);
    // The list is created on first use, so a series without one for this kind can still be filled.
    if (!list && !(list = ChartSeriesAddValueList(series, kind)))
        return generalErrMemoryError;
    // The list takes over the copy when it is inserted; if that fails, the copy must be freed
    // here.
    Value copy{};
    if (QelError e = ValueCopy(&copy, value); e != kQelOk)
        return e;
    if (QelError e = ChunkArrayInsertAt(&list->values, list->values.count, &copy); e != kQelOk) {
        ValueFree(&copy);
        return e;
    }
    // One text among the categories is enough to set this, and later numbers do not clear it.
    // Scatter charts are left out because their first line holds x values.
    if (kind == kChartCategories && value->type == kValueText && model->type != kChartScatter)
        series->textCategories = 1;
    return kQelOk;
}

QelError ChartCollectCellAt(Sheet* sheet, uint32_t column, uint32_t row, ChartModel* model,
                            ChartSeries* series, uint32_t kind) {
    CellInfo info;
    CellInfoInit(&info);
    info.flags = kCellInfoKeepHandle;
    QelError e = SheetLookupCell(sheet, column, row, &info, nullptr);
    if (e == kQelOk) {
        // A missing cell, or one whose value is a range, adds an empty value rather than nothing,
        // so positions stay aligned: cells 5, missing, 7 give three entries with 7 still third.
        const Value empty{};
        const Value* value = &empty;
        if ((info.flags & kCellInfoExists) && info.handle && info.handle->value.cls != kCellRange)
            value = &info.handle->value.value;
        e = ChartAppendValue(model, series, kind, value);
    }
    // Released only after the append, because value can point into the handle held by info. A
    // failed lookup passes here too.
    CellInfoRelease(&info);
    return e;
}

} // namespace

QelError ChartCollectRange(Document* document, Sheet* defaultSheet, ChartModel* model, const CellValue* value,
                           ChartSeries* series, uint32_t kind) {
    // A value that is not a range is appended directly, as a single point.
    if (value->cls != kCellRange)
        return ChartAppendValue(model, series, kind, &value->value);
    const RangeRef* range = value->range;
    if (!range)
        return kQelOk;
    void* firstSheet = range->first.sheet ? range->first.sheet : defaultSheet;
    void* lastSheet = range->last.sheet ? range->last.sheet : firstSheet;
    // The deleted mark is not a real sheet, so it must be caught before either pointer is passed
    // to SheetGetIndex.
    if (firstSheet == kSheetDeleted || lastSheet == kSheetDeleted)
        return kQelOk;
    int32_t firstRow = 0, firstColumn = 0, lastRow = 0, lastColumn = 0;
    CellRefResolve(&firstRow, &firstColumn, &range->first, 0, 0);
    CellRefResolve(&lastRow, &lastColumn, &range->last, 0, 0);
    RangeNormalize(&firstColumn, &firstRow, &lastColumn, &lastRow);
    int32_t from = SheetGetIndex(static_cast<Sheet*>(firstSheet));
    int32_t to = SheetGetIndex(static_cast<Sheet*>(lastSheet));
    // A negative index for either sheet collects nothing and is no error.
    if (from < 0 || to < 0)
        return kQelOk;
    // The range may name its sheets in reverse order; the loop below needs the lower index first.
    if (from > to) {
        const int32_t t = from;
        from = to;
        to = t;
    }
    // Without a document from the caller, the one that holds the first sheet is used.
    if (!document)
        document = SheetGetDocument(static_cast<Sheet*>(firstSheet));
    for (int32_t s = from; s <= to; ++s) {
        Sheet* sheet = DocumentGetSheet(document, uint32_t(s));
        if (!sheet)
            break;
        // Values are collected sheet by sheet, and within a sheet down each column: B1:C2 gives
        // B1, B2, C1, C2. The first error stops the walk and leaves the values already appended in
        // the series.
        for (int32_t column = firstColumn; column <= lastColumn; ++column)
            for (int32_t row = firstRow; row <= lastRow; ++row)
                if (QelError e =
                        ChartCollectCellAt(sheet, uint32_t(column), uint32_t(row), model, series, kind))
                    return e;
    }
    return kQelOk;
}

QelError ChartCollectCell(Document*, Sheet* defaultSheet, ChartModel* model, const CellRef* ref,
                          ChartSeries* series, uint32_t kind) {
    void* sheet = ref->sheet ? ref->sheet : defaultSheet;
    // A reference without a sheet is skipped as well when the caller gives no default sheet.
    if (sheet == kSheetDeleted || !sheet)
        return kQelOk;
    int32_t row = 0, column = 0;
    CellRefResolve(&row, &column, ref, 0, 0);
    return ChartCollectCellAt(static_cast<Sheet*>(sheet), uint32_t(column), uint32_t(row), model, series,
                              kind);
}

namespace {

int ChartCellIsText(Sheet* sheet, uint32_t column, uint32_t row, const EngineLocale* locale) {
    CellInfo info;
    CellInfoInit(&info);
    info.flags = kCellInfoKeepHandle;
    // The order of the tests matters, since the handle is read only after the lookup succeeded and
    // the handle is known to be set. The value must be a constant, so a text held by a cell of
    // another class does not count.
    const bool text = SheetLookupCell(sheet, column, row, &info, locale) == kQelOk &&
                      (info.flags & kCellInfoExists) && info.handle &&
                      info.handle->value.cls == kCellConstant && info.handle->value.value.type == kValueText;
    CellInfoRelease(&info);
    return text ? 1 : 0;
}

} // namespace

// Stops at the first cell that is not a text. An empty segment, with firstColumn above lastColumn,
// gives 1.
int ChartRowIsAllText(Sheet* sheet, uint32_t firstColumn, uint32_t lastColumn, uint32_t row,
                      const EngineLocale* locale) {
    for (uint32_t column = firstColumn; column <= lastColumn; ++column)
        if (!ChartCellIsText(sheet, column, row, locale))
            return 0;
    return 1;
}

// The same test down one column. A blank cell inside the segment is enough to give 0.
int ChartColumnIsAllText(Sheet* sheet, uint32_t firstRow, uint32_t lastRow, uint32_t column,
                         const EngineLocale* locale) {
    for (uint32_t row = firstRow; row <= lastRow; ++row)
        if (!ChartCellIsText(sheet, column, row, locale))
            return 0;
    return 1;
}
