// Chart data from cell ranges: validity of series formulas, refreshing the caches from the cells,
// the source range and spec derived from a chart, and the range box text.
#include "workbook/engine/charts/ChartData.h"

#include <cstring>

#include "workbook/engine/charts/ChartBuild.h"
#include "workbook/engine/CellText.h"
#include "workbook/engine/DocumentCalls.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/WBuf.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/formula/FormulaDocument.h"
#include "workbook/engine/formula/FormulaNode.h"
#include "workbook/engine/formula/FormulaParse.h"

namespace {

// Series formulas come from files too: nesting beyond this is refused rather than followed.
constexpr int kChartFormulaDepthLimit = 64;

// Relies on the numbering of the node types: every type up to kNodeConcat counts as a binary
// operator, so a new type numbered in that span would be walked as one with a left and a right
// operand.
bool ChartIsBinaryNode(uint32_t type) {
    return type <= kNodeConcat || type == kNodeRange || type == kNodeIntersect;
}

bool ChartIsUnaryNode(uint32_t type) {
    return type == kNodeNegate || type == kNodeUnaryPlus || type == kNodePercent;
}

// One deleted corner is enough to make the whole range dead, and a null range counts as dead too.
bool ChartRangeIsLive(const RangeRef* range) {
    return range && range->first.sheet != kSheetDeleted && range->last.sheet != kSheetDeleted;
}

// Recursive check of the tree below node. A missing node is invalid here, whereas ChartVisitNode
// passes over one without an error. Depth grows by one per level and across formulas nested in one
// another, so a cycle of extern names ends at the limit instead of exhausting the stack.
bool ChartNodeIsValid(const Formula* f, const FormulaNode* node, int depth) {
    if (!f || !node || depth > kChartFormulaDepthLimit)
        return false;
    switch (node->type) {
    case kNodeConstant:
        // Of the constants only a live range qualifies; a plain number or text makes the whole
        // formula invalid.
        return node->constant.cls == kCellRange && ChartRangeIsLive(node->constant.range);
    case kNodeCellRef:
        return node->ref.sheet != kSheetDeleted;
    // A name passes without a look at what it stands for.
    case kNodeName:
        return true;
    case kNodeExternName: {
        // The inner formula has nodes of its own, so the recursion must go on with inner and not
        // with f.
        const Formula* inner = node->externName.record ? &node->externName.record->formula : nullptr;
        return inner && FormulaIsParsed(inner) &&
               ChartNodeIsValid(inner, FormulaGetRootNode(inner), depth + 1);
    }
    case kNodeEmbedded: {
        const Formula* inner = &node->embedded.formula;
        return ChartNodeIsValid(inner, FormulaGetRootNode(inner), depth + 1);
    }
    case kNodeFunction:
        // All arguments must be valid; a function without arguments passes.
        for (int32_t i = 0; i < node->call.argCount; ++i)
            if (!ChartNodeIsValid(f, FormulaNodeGetArgument(f, node, i), depth + 1))
                return false;
        return true;
    default:
        break;
    }
    if (ChartIsBinaryNode(node->type))
        return ChartNodeIsValid(f, FormulaNodeGetLeft(f, node), depth + 1) &&
               ChartNodeIsValid(f, FormulaNodeGetRight(f, node), depth + 1);
    if (ChartIsUnaryNode(node->type))
        return ChartNodeIsValid(f, FormulaGetNode(f, node->operand), depth + 1);
    return true;
}

// The arguments that stay the same through one walk, bundled so that the recursion only passes on
// what changes: the formula, the node and the depth. All pointers are borrowed.
struct ChartVisit {
    ChartModel* model;
    Document* document;
    Sheet* sheet;
    ChartSeries* series;
    uint32_t kind;
};

// Depth-first walk with the left operand before the right and arguments in order, so the cells are
// collected in the order in which the formula names them. The first error is passed straight up,
// and what was collected before it stays in the series.
QelError ChartVisitNode(const ChartVisit& v, const Formula* f, const FormulaNode* node, int depth) {
    if (!node)
        return kQelOk;
    if (depth > kChartFormulaDepthLimit)
        return generalErrUnknownError;
    switch (node->type) {
    case kNodeConstant:
        if (node->constant.cls == kCellRange && !ChartRangeIsLive(node->constant.range))
            return generalErrUnknownError;
        return ChartCollectRange(v.document, v.sheet, v.model, &node->constant, v.series, v.kind);
    case kNodeCellRef:
        if (node->ref.sheet == kSheetDeleted)
            return generalErrUnknownError;
        return ChartCollectCell(v.document, v.sheet, v.model, &node->ref, v.series, v.kind);
    case kNodeFunction:
        for (int32_t i = 0; i < node->call.argCount; ++i)
            if (QelError e = ChartVisitNode(v, f, FormulaNodeGetArgument(f, node, i), depth + 1))
                return e;
        return kQelOk;
    case kNodeEmbedded:
        return ChartVisitNode(v, &node->embedded.formula, FormulaGetRootNode(&node->embedded.formula),
                              depth + 1);
    case kNodeExternName: {
        const Formula* inner = node->externName.record ? &node->externName.record->formula : nullptr;
        // An extern name without a parsed formula adds nothing and is no error here, although
        // ChartNodeIsValid refuses it.
        if (!inner || !FormulaIsParsed(inner))
            return kQelOk;
        return ChartVisitNode(v, inner, FormulaGetRootNode(inner), depth + 1);
    }
    default:
        break;
    }
    if (ChartIsBinaryNode(node->type)) {
        if (QelError e = ChartVisitNode(v, f, FormulaNodeGetLeft(f, node), depth + 1))
            return e;
        return ChartVisitNode(v, f, FormulaNodeGetRight(f, node), depth + 1);
    }
    if (ChartIsUnaryNode(node->type))
        return ChartVisitNode(v, f, FormulaGetNode(f, node->operand), depth + 1);
    return kQelOk;
}

// The sheet a chart's references that name no sheet stand for.
Sheet* ChartDefaultSheet(const ChartModel* model, const Document* document) {
    // source is an untyped pointer to either a document or a sheet, and only the comparison with
    // document tells which. The cast is therefore right only when the caller passes the very
    // document the chart may point to. Null means there is no such sheet.
    return model->source && model->source != document ? static_cast<Sheet*>(model->source) : nullptr;
}

// The rectangle of a one-range formula; false when the formula is no valid range constant.
bool ChartFormulaRect(const Formula* f, void** sheet, void** lastSheet, CellRect* rect) {
    // Only a formula whose root is itself a range constant has a rectangle; a single cell
    // reference, a function or a union of ranges answers false.
    const FormulaNode* root = f ? FormulaGetRootNode(f) : nullptr;
    if (!root || root->type != kNodeConstant || root->constant.cls != kCellRange || !root->constant.range)
        return false;
    if (!ChartNodeIsValid(f, root, 0))
        return false;
    // A last corner that names no sheet is taken to lie on the sheet of the first one.
    const RangeRef* r = root->constant.range;
    *sheet = r->first.sheet;
    *lastSheet = r->last.sheet ? r->last.sheet : r->first.sheet;
    CellRefResolve(&rect->firstRow, &rect->firstColumn, &r->first, 0, 0);
    CellRefResolve(&rect->lastRow, &rect->lastColumn, &r->last, 0, 0);
    // The callers compare and join edges, which works only when the first corner lies above and to
    // the left of the last.
    RangeNormalize(&rect->firstColumn, &rect->firstRow, &rect->lastColumn, &rect->lastRow);
    return true;
}

// number is the one shown to the user and counts from 1. On success the caller owns the new
// string.
QelError ChartDefaultTitle(uint32_t number, WCHAR** out) {
    WCHAR text[64];
    WStrFormat(text, 64, "%s %u", "Series", number);
    *out = WStrDup(text);
    return *out ? kQelOk : generalErrMemoryError;
}

} // namespace

bool ChartFormulaIsValid(const Formula* formula, const FormulaNode* node) {
    return ChartNodeIsValid(formula, node, 0);
}

void ChartSeriesClearValues(ChartModel*, ChartSeries* series, uint32_t kind) {
    if (kind == kChartName) {
        EngineFree(series->name.text);
        // Cleared so that a second call does not free the same text again.
        series->name.text = nullptr;
        return;
    }
    // Runs from the back, because removing entry i moves the later entries down and a forward loop
    // would skip one.
    for (uint32_t i = series->valueLists.count; i-- > 0;) {
        auto* list = static_cast<ChartValueList*>(ChunkArrayAt(&series->valueLists, i));
        if (list->kind != kind)
            continue;
        // The values are released one by one before their array goes, and the array before its
        // entry in valueLists, since each step removes the only way to reach what the step before
        // it freed.
        for (uint32_t v = 0; v < list->values.count; ++v)
            ValueFree(static_cast<Value*>(ChunkArrayAt(&list->values, v)));
        ChunkArrayFree(&list->values);
        ChunkArrayRemoveAt(&series->valueLists, i);
    }
    // The text mark describes the categories last collected.
    if (kind == kChartCategories)
        series->textCategories = 0;
}

QelError ChartFormulaVisitRefs(ChartModel* model, Document* document, Sheet* sheet, const Formula* formula,
                               const FormulaNode* node, ChartSeries* series, uint32_t kind) {
    // A missing or unparsed formula is no error: nothing is collected and the series stays as it
    // is.
    if (!formula || !FormulaIsParsed(formula))
        return kQelOk;
    const ChartVisit visit{model, document, sheet, series, kind};
    return ChartVisitNode(visit, formula, node ? node : FormulaGetRootNode(formula), 0);
}

QelError ChartRefreshFromCells(Document* document, ChartModel* model) {
    if (!model || (model->flags & kChartNotLinked))
        return kQelOk;
    Sheet* sheet = ChartDefaultSheet(model, document);
    // Only these three kinds are read again; bubble sizes and error amounts keep their cached
    // values.
    static constexpr uint32_t kKinds[] = {kChartValues, kChartCategories, kChartName};
    for (uint32_t i = 0; i < model->series.count; ++i) {
        ChartSeries* series = ChartGetSeries(model, i);
        for (uint32_t kind : kKinds) {
            const Formula* f = ChartSeriesGetFormula(series, kind);
            // Checked before anything is cleared, so a series whose formula points to a deleted
            // sheet keeps the values last read instead of going blank.
            if (!f || !ChartFormulaIsValid(f, FormulaGetRootNode(f)))
                continue;
            ChartSeriesClearValues(model, series, kind);
            // The old values are gone by now, so an error here leaves this kind empty or partly
            // filled.
            if (QelError e = ChartFormulaVisitRefs(model, document, sheet, f, nullptr, series, kind))
                return e;
        }
    }
    return kQelOk;
}

void ChartGetSourceRange(const ChartModel* model, RangeRef* range, uint32_t* seriesInColumns,
                         uint8_t* irregular) {
    // With no usable series the function returns this zeroed range, whose null sheet tells
    // ChartRangeToText to give an empty text.
    std::memset(static_cast<void*>(range), 0, sizeof(*range));
    *seriesInColumns = 1;
    *irregular = 0;
    bool counted = false;
    void* resultSheet = nullptr;
    CellRect result{}, previous{};
    for (uint32_t i = 0; i < model->series.count; ++i) {
        ChartSeries* series = ChartGetSeries(model, i);
        void* sheet = nullptr;
        void* lastSheet = nullptr;
        CellRect rect{};
        // A series takes part only when its values are one range on one sheet, the same sheet as
        // that of the first series counted. Any other series sets the irregular mark and is left
        // out of the rectangle.
        if (!ChartFormulaRect(ChartSeriesGetFormula(series, kChartValues), &sheet, &lastSheet, &rect) ||
            sheet != lastSheet || (counted && sheet != resultSheet)) {
            *irregular = 1;
            continue;
        }
        // In a scatter chart the x values belong to the source range as well, so a series with an
        // x formula needs a usable one on the same sheet as its values.
        if (model->type == kChartScatter) {
            if (const Formula* x = ChartSeriesGetFormula(series, kChartCategories)) {
                void* xSheet = nullptr;
                void* xLast = nullptr;
                CellRect xRect{};
                if (!ChartFormulaRect(x, &xSheet, &xLast, &xRect) || xSheet != sheet || xLast != sheet) {
                    *irregular = 1;
                    continue;
                }
                // The x range is joined only when it touches the values on the left or from above
                // and has the same extent: x in A1:A5 with values in B1:B5 gives A1:B5.
                if (xRect.lastColumn + 1 == rect.firstColumn && xRect.firstRow == rect.firstRow &&
                    xRect.lastRow == rect.lastRow)
                    rect.firstColumn = xRect.firstColumn;
                else if (xRect.lastRow + 1 == rect.firstRow && xRect.firstColumn == rect.firstColumn &&
                         xRect.lastColumn == rect.lastColumn)
                    rect.firstRow = xRect.firstRow;
            }
        }
        if (!counted) {
            counted = true;
            resultSheet = sheet;
            result = rect;
        } else {
            // The result grows edge by edge to the smallest rectangle around all counted series:
            // B2:B5 and C2:C5 give B2:C5. It can therefore also cover cells that belong to no
            // series.
            if (rect.firstRow < result.firstRow)
                result.firstRow = rect.firstRow;
            if (rect.firstColumn < result.firstColumn)
                result.firstColumn = rect.firstColumn;
            if (rect.lastRow > result.lastRow)
                result.lastRow = rect.lastRow;
            if (rect.lastColumn > result.lastColumn)
                result.lastColumn = rect.lastColumn;
            *seriesInColumns = previous.lastRow >= rect.firstRow ? 1 : 0;
        }
        // Kept for the direction test on the next series. Columns B1:B5 and C1:C5 share rows,
        // which means series in columns; rows A1:E1 and A2:E2 do not, which means series in rows.
        // Each further series decides anew, so the last pair counts.
        previous = rect;
    }
    // A lone series has no neighbour to compare with, so its shape decides: a single row, or a
    // single cell, is read as a series in a row.
    if (model->series.count == 1 && counted && result.firstRow == result.lastRow)
        *seriesInColumns = 0;
    if (!counted)
        return;
    range->first.sheet = range->last.sheet = resultSheet;
    range->first.row = result.firstRow;
    range->first.column = result.firstColumn;
    range->last.row = result.lastRow;
    range->last.column = result.lastColumn;
}

QelError ChartToSpec(const ChartModel* model, ChartSpec* spec) {
    // Overwrites the record without freeing strings it may hold, so the caller must pass one that
    // owns nothing. The null pointers also let ChartSpecFree run after a failure at any later
    // point.
    std::memset(static_cast<void*>(spec), 0, sizeof(*spec));
    spec->type = model->type;
    spec->flags = ChartModelFlagsToSpec(model->flags);
    if (model->flags & kChartHighLow)
        spec->extraLines = 1;
    // Comes second, so a chart with both high-low lines and up/down bars is reported with the
    // bars.
    if (model->upDownBars)
        spec->extraLines = 2;
    bool ok = true;
    // Copies a text and remembers failure in ok. After the first failure it copies nothing more,
    // so the calls below need no check of their own; a null text stays null and is no failure.
    auto copy = [&ok](const WCHAR* text) -> WCHAR* {
        if (!text || !ok)
            return nullptr;
        WCHAR* c = WStrDup(text);
        if (!c)
            ok = false;
        return c;
    };
    spec->title = copy(model->title.text);
    if (const ChartAxis* axis = ChartFindAxisWithFlags(model, kChartAxisCategory, kChartAxisPresent))
        spec->xTitle = copy(axis->title.text);
    if (const ChartAxis* axis = ChartFindAxisWithFlags(model, kChartAxisValue, kChartAxisPresent))
        spec->yTitle = copy(axis->title.text);
    RangeRef range{};
    uint8_t irregular = 0;
    ChartGetSourceRange(model, &range, &spec->seriesInColumns, &irregular);
    spec->first = range.first;
    spec->last = range.last;
    spec->irregular = irregular;
    // seriesCount has 16 bits, so further series are left out rather than letting the count wrap.
    const uint32_t count = model->series.count > 0xFFFF ? 0xFFFF : model->series.count;
    if (ok && count) {
        spec->seriesTitles = static_cast<WCHAR**>(EngineAlloc(sizeof(WCHAR*) * count));
        // The slots must be null before the loop, since ChartSpecFree also reaches the slot whose
        // copy failed.
        if (spec->seriesTitles)
            std::memset(static_cast<void*>(spec->seriesTitles), 0, sizeof(WCHAR*) * count);
        else
            ok = false;
    }
    for (uint32_t i = 0; ok && i < count; ++i) {
        // Raised before the copy, so that ChartSpecFree covers every title made so far.
        spec->seriesCount = uint16_t(i + 1);
        const WCHAR* name = ChartGetSeries(model, i)->name.text;
        // Only a series without any name text gets the default title; an empty name is kept as it
        // is.
        if (name)
            spec->seriesTitles[i] = copy(name);
        else
            ok = ChartDefaultTitle(i + 1, &spec->seriesTitles[i]) == kQelOk;
    }
    if (!ok) {
        ChartSpecFree(spec);
        return generalErrMemoryError;
    }
    return kQelOk;
}

QelError ChartSpecSetSeriesCount(ChartSpec* spec) {
    const uint32_t count = ChartSpecSeriesCapacity(spec);
    // Titles are counted in 16 bits, and no chart holds more than 255 series.
    if (count > 255)
        return sheetErrChartDataTooLarge;
    // Nothing to do when the count already fits; a count of 0 needs no array, any other does.
    if (count == spec->seriesCount && (count == 0 || spec->seriesTitles))
        return kQelOk;
    // Surplus titles are freed while the old array still holds their pointers; once it has shrunk
    // they could not be reached.
    for (uint32_t i = count; spec->seriesTitles && i < spec->seriesCount; ++i) {
        EngineFree(spec->seriesTitles[i]);
        spec->seriesTitles[i] = nullptr;
    }
    // Lowered before the reallocation, so that a failure there leaves a count without the titles
    // just freed.
    if (count < spec->seriesCount)
        spec->seriesCount = uint16_t(count);
    // Asks for at least one slot, because a request for 0 bytes may answer null and look like a
    // failure. The result goes into a local first, so a null does not overwrite the pointer to the
    // old array.
    auto* titles =
        static_cast<WCHAR**>(EngineRealloc(spec->seriesTitles, sizeof(WCHAR*) * (count ? count : 1)));
    if (!titles)
        return generalErrMemoryError;
    spec->seriesTitles = titles;
    for (uint32_t i = spec->seriesCount; i < count; ++i) {
        WCHAR text[128];
        WStrFormat(text, 128, "%s %u", "Series", i + 1);
        if (!(titles[i] = WStrDup(text)))
            return generalErrMemoryError;
        // Raised only once the title exists: the new slots are not initialised, and on an error
        // the count must cover filled ones only.
        spec->seriesCount = uint16_t(i + 1);
    }
    return kQelOk;
}

bool ChartSheetNameNeedsQuotes(const WCHAR* name) {
    if (!name || !name[0])
        return false;
    static constexpr char16_t kQuoted[] = u" !\"#$%&'()+,-;<=>@^`{|}~";
    for (const WCHAR* p = name; *p; ++p) {
        for (const char16_t* q = kQuoted; *q; ++q)
            if (*p == *q)
                return true;
        // Anything the reference reader does not take as part of a bare name needs the quotes too.
        if (!FormulaIsNameChar(*p) && *p != u'_' && *p != u'.')
            return true;
    }
    // A bare name must not read as a number, a cell or a truth value.
    if (WCharIsAsciiDigit(name[0]) || name[0] == u'.')
        return true;
    if (WStrCompareNoCase(name, u"TRUE") == 0 || WStrCompareNoCase(name, u"FALSE") == 0)
        return true;
    const WCHAR* p = name;
    uint32_t letters = 0;
    while (WCharIsAsciiLetter(*p)) {
        ++p;
        ++letters;
    }
    // Three letters cover the widest grid a workbook file can name (XFD).
    if (letters > 0 && letters <= 3 && WCharIsAsciiDigit(*p)) {
        while (WCharIsAsciiDigit(*p))
            ++p;
        if (!*p)
            return true; // spells a cell in A1 notation
    }
    // R1C1, R2, C3 and the like spell cells and rows or columns in the other notation.
    p = name;
    // The digits after either letter are optional, so "R", "C" and "RC" match as well as "R2" and
    // "r1c1". "Rate" does not, because the scan stops at the "a" before the end of the name.
    if (*p == u'R' || *p == u'r' || *p == u'C' || *p == u'c') {
        const WCHAR* q = p;
        if (*q == u'R' || *q == u'r') {
            ++q;
            while (WCharIsAsciiDigit(*q))
                ++q;
        }
        if (*q == u'C' || *q == u'c') {
            ++q;
            while (WCharIsAsciiDigit(*q))
                ++q;
        }
        if (!*q)
            return true;
    }
    return false;
}

QelError ChartRangeToText(const RangeRef* range, WCHAR** text) {
    *text = nullptr;
    WBuf buffer;
    if (QelError e = WBufInit(&buffer); e != kQelOk)
        return e;
    QelError e = kQelOk;
    void* sheet = range ? range->first.sheet : nullptr;
    // A last corner without a sheet counts as lying on the first one's. For any other range the
    // buffer stays empty and an empty string is returned, not an error.
    const bool oneSheet =
        sheet && sheet != kSheetDeleted && (!range->last.sheet || range->last.sheet == sheet);
    if (oneSheet) {
        const WCHAR* name = SheetGetName(static_cast<Sheet*>(sheet));
        e = WBufAppendN(&buffer, u"=", 1);
        if (e == kQelOk && name) {
            if (ChartSheetNameNeedsQuotes(name)) {
                e = WBufAppendN(&buffer, u"'", 1);
                // An apostrophe inside the quotes is doubled so that it does not end the name:
                // Year's becomes 'Year''s'.
                for (const WCHAR* p = name; *p && e == kQelOk; ++p)
                    e = *p == u'\'' ? WBufAppendN(&buffer, u"''", 2) : WBufAppendN(&buffer, p, 1);
                if (e == kQelOk)
                    e = WBufAppendN(&buffer, u"'", 1);
            } else {
                e = WBufAppend(&buffer, name);
            }
        }
        if (e == kQelOk)
            e = WBufAppendN(&buffer, u"!", 1);
        if (e == kQelOk) {
            int32_t firstRow = 0, firstColumn = 0, lastRow = 0, lastColumn = 0;
            CellRefResolve(&firstRow, &firstColumn, &range->first, 0, 0);
            CellRefResolve(&lastRow, &lastColumn, &range->last, 0, 0);
            // The corners may be stored in any order; the text is to run from the top left to the
            // bottom right.
            RangeNormalize(&firstColumn, &firstRow, &lastColumn, &lastRow);
            const PackedRange packed{uint16_t(firstRow), uint8_t(firstColumn), uint16_t(lastRow),
                                     uint8_t(lastColumn)};
            WCHAR cells[32];
            RangeToText(cells, &packed);
            e = WBufAppend(&buffer, cells);
        }
    }
    // *text is set only when every step before succeeded; after an error it stays null.
    if (e == kQelOk && !(*text = WBufTakeString(&buffer)))
        e = generalErrMemoryError;
    // Reached on success and on error alike, so whatever the buffer still holds is released once.
    WBufFree(&buffer);
    return e;
}
