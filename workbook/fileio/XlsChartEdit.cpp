// An .xls chart changed in place to a new ChartSpec: the substream's records are read into memory,
// those the description concerns are changed, removed or added, and only the bytes that differ go back
// into the stream, under one edit snapshot. Fonts, positions, number formats, data labels and
// every other record the program does not model keep their bytes.
#include <cstring>

#include "foundation/base/ByteOrder.h"
#include "workbook/engine/charts/ChartBuild.h"
#include "workbook/engine/charts/ChartData.h"
#include "workbook/engine/charts/ChartModel.h"
#include "workbook/base/MemPool.h"
#include "workbook/fileio/XlsChart.h"
#include "workbook/fileio/XlsChartRecordWriter.h"
#include "workbook/fileio/XlsDocument.h"
#include "workbook/engine/formula/FormulaNode.h"

// A namespace of its own: the library is built in unity groups.
namespace xls_chart_edit {

using namespace xls_chart_write;

// Marks an index that points at no record: a missing parent, a place not found, or a block without
// the piece looked for. It must be tested before use, since it is used to index recs and inserts.
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr uint16_t kRecSerText = 0x100D, kRecChartFormatLink = 0x1022, kRecLabel = 0x0204;
constexpr uint16_t kRecDataLabelExtension = 0x086B, kRecShapeProps = 0x08A4, kRecFrtInfo = 0x0850,
                   kRecFrtStartBlock = 0x0852;

// Records stay in file order in one flat array, and end and parent make a tree of it through
// indices. Indices rather than pointers are needed because Parse moves the array when it grows.
struct Rec {
    uint32_t at; // offset of the header in the old bytes
    uint16_t type;
    uint16_t length;
    uint32_t end;    // a record that opens a block (BEGIN follows): the matching END; else itself
    uint32_t parent; // the record whose block holds this one; kNone at top level
};

// What the emission does at a record.
enum : uint8_t { kCopy, kDrop, kChange };

// State shared by the marking and the emission. The old bytes must outlive the emission, because
// records hold only offsets into them; XlsChartApplySpec frees old, recs, action and out.
struct Edit {
    XlsDocument* doc;
    const ChartSpec* spec;
    const ChartModel* model;
    const uint8_t* old;
    Rec* recs;
    uint32_t count;
    // One byte per record, kCopy to begin with. A later mark overwrites an earlier one, so the
    // order of the marking passes matters.
    uint8_t* action;
    XlsChartBytes out;
    QelError error;
};

// Skips the four header bytes, two of type and two of length. The result points into the old bytes
// and is not to be written through.
const uint8_t* BodyOf(const Edit& d, uint32_t i) {
    return d.old + d.recs[i].at + 4;
}

void Copy(Edit& d, uint32_t i, Writer& w) {
    w.Put(d.recs[i].type, BodyOf(d, i), d.recs[i].length);
}

// Copies record i with its body changed by change (same length).
template <typename F> void CopyChanged(Edit& d, uint32_t i, Writer& w, F change) {
    // A fixed buffer is enough because Parse refuses a length above kBiffMaxBody. The change
    // function gets the length too and must check it before it touches an offset.
    uint8_t body[kBiffMaxBody];
    std::memcpy(body, BodyOf(d, i), d.recs[i].length);
    change(body, d.recs[i].length);
    w.Put(d.recs[i].type, body, d.recs[i].length);
}

// For a record that opens no block, end is the record itself, so just that one is dropped.
// Otherwise the BEGIN, the nested blocks and the matching END go with it, which keeps BEGIN and
// END balanced.
void DropBlock(Edit& d, uint32_t i) {
    for (uint32_t k = i; k <= d.recs[i].end; ++k)
        d.action[k] = kDrop;
}

// Splits the old bytes into records and links blocks with a stack of open BEGINs. On failure
// d.recs keeps what was allocated so far, and the caller frees it. A block never closed leaves its
// owner's end at itself, so later passes treat that owner as having no block.
QelError Parse(Edit& d, uint32_t size) {
    uint32_t stack[kXlsChartMaxDepth]; // BEGIN indices; a block belongs to the record before its BEGIN
    uint32_t depth = 0, capacity = 0;
    for (uint32_t at = 0; at + 4 <= size;) {
        const uint16_t type = uint16_t(ReadU16LE(d.old + at)), length = uint16_t(ReadU16LE(d.old + at + 2));
        // The body must lie inside the bytes read. With size 100 and a header at 90, a length of 6
        // just fits (90 + 4 + 6) and 7 is an error.
        if (length > kBiffMaxBody || at + 4 + length > size)
            return generalErrUnknownError;
        if (d.count == capacity) {
            capacity = capacity ? capacity * 2 : 256;
            auto* recs = static_cast<Rec*>(EngineRealloc(d.recs, capacity * sizeof(Rec)));
            if (!recs)
                return generalErrMemoryError;
            // Replaced only after the reallocation succeeded, so that a failure does not lose the
            // old pointer.
            d.recs = recs;
        }
        const uint32_t i = d.count++;
        // With CHART at index 3 and its BEGIN at 4, the stack holds 4 and the records inside get
        // parent 3. A BEGIN at index 0 has no record before it, so its contents count as top
        // level.
        const uint32_t owner = depth && stack[depth - 1] > 0 ? stack[depth - 1] - 1 : kNone;
        d.recs[i] = Rec{at, type, length, i, owner};
        if (type == kRecBegin) {
            if (depth == kXlsChartMaxDepth)
                return generalErrUnknownError;
            // A BEGIN is given the record just before it as parent, not the enclosing block found
            // above. Its END gets the same parent below, so both count as direct children of the
            // block they delimit.
            d.recs[i].parent = i > 0 ? i - 1 : kNone;
            stack[depth++] = i;
        } else if (type == kRecEnd && depth) {
            // An END with no open BEGIN never gets here and stays an ordinary record.
            const uint32_t begin = stack[--depth];
            if (begin > 0)
                d.recs[begin - 1].end = i;
            d.recs[i].parent = begin > 0 ? begin - 1 : kNone;
        }
        at += 4 + length;
    }
    return kQelOk;
}

bool IsTypeRecord(uint16_t type) {
    return type >= kRecBar && type <= kRecScatter;
}

// The text block (TEXT .. END) linked to target, and its SERIESTEXT and first BRAI.
struct TextBlock {
    uint32_t text = kNone, seriesText = kNone, brai = kNone;
};
// Returns the first match, or a block of kNone when there is none. The whole block is walked
// before deciding, because the OBJECTLINK that names the target may come after the text records.
// Only direct children count, so a nested block cannot lend its link or text to this one.
TextBlock FindText(const Edit& d, uint16_t target) {
    for (uint32_t i = 0; i < d.count; ++i) {
        if (d.recs[i].type != kRecText || d.recs[i].end == i)
            continue;
        TextBlock block;
        block.text = i;
        bool linked = false;
        for (uint32_t k = i + 1; k < d.recs[i].end; ++k) {
            if (d.recs[k].parent != i)
                continue;
            if (d.recs[k].type == kRecSerText && block.seriesText == kNone)
                block.seriesText = k;
            else if (d.recs[k].type == 0x1051 && block.brai == kNone)
                block.brai = k;
            else if (d.recs[k].type == kRecObjectLink && d.recs[k].length >= 2 &&
                     ReadU16LE(BodyOf(d, k)) == target)
                linked = true;
        }
        if (linked)
            return block;
    }
    return TextBlock{};
}

void SetTitle(Edit& d, uint16_t target, const WCHAR* title, uint32_t insertAfter, uint8_t* inserts,
              uint8_t flag) {
    // Four outcomes: no block and a title gives an insertion, no block and no title gives nothing,
    // a block without a title is dropped, and a block with a title has its text rewritten while
    // its font and position records are copied.
    const TextBlock block = FindText(d, target);
    if (block.text == kNone) {
        // Without a record to insert after, the title is left out and no error is raised.
        if (HasText(title) && insertAfter != kNone)
            inserts[insertAfter] |= flag;
        return;
    }
    if (!HasText(title)) {
        DropBlock(d, block.text);
        return;
    }
    // The title's text becomes the description's, given literally: its BRAI is written again with the text
    // behind it, or, without one, its text alone.
    if (block.brai != kNone) {
        d.action[block.brai] = kChange;
        // The rewritten BRAI brings its own text, so keeping the old SERIESTEXT would leave two.
        if (block.seriesText != kNone)
            d.action[block.seriesText] = kDrop;
    } else if (block.seriesText != kNone) {
        d.action[block.seriesText] = kChange;
    }
}

// The description's text for the title block owning record i (by the block's OBJECTLINK target).
const WCHAR* TitleFor(const Edit& d, uint32_t owner) {
    // The chart's own title is the default, used when the block has no readable OBJECTLINK. The
    // targets 3 and 2 match those passed to SetTitle for the x and y titles.
    const WCHAR* text = d.spec->title;
    for (uint32_t k = owner + 1; k < d.recs[owner].end; ++k)
        if (d.recs[k].type == kRecObjectLink && d.recs[k].length >= 2 && d.recs[k].parent == owner) {
            const uint16_t target = uint16_t(ReadU16LE(BodyOf(d, k)));
            text = target == 3 ? d.spec->xTitle : target == 2 ? d.spec->yTitle : d.spec->title;
        }
    return text;
}

// Null counts as empty, so a series without a name matches a description without a title for it
// and its records stay as they are.
bool SameText(const WCHAR* a, const WCHAR* b) {
    if (!a)
        a = u"";
    if (!b)
        b = u"";
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}

} // namespace xls_chart_edit

// Works in four stages: read the substream and its model, mark the records, emit the new bytes
// into memory, then splice the difference into the stream. The marking writes nothing, and a
// failure before XlsDocEditBegin returns with no splice begun. position is the stream offset where
// the substream starts.
QelError XlsChartApplySpec(XlsDocument* doc, const ChartSpec* spec, uint32_t position) {
    using namespace xls_chart_edit;
    if (!doc || !spec)
        return generalErrInvalidParameter;
    if (QelError e = ChartSpecCheckLimits(spec); e != kQelOk)
        return e;
    // The substream's extent, and its bytes.
    BiffStream* stream = doc->stream;
    uint32_t eof = 0;
    if (QelError e = XlsChartFindEof(stream, position, &eof); e != kQelOk)
        return e;
    // The EOF record's four-byte header belongs to the substream. With position 1000 and eof at
    // 1500, size is 504.
    const uint32_t size = eof + 4 - position;
    ChartModel model{};
    Edit d{doc, spec, &model, nullptr, nullptr, 0, nullptr, XlsChartBytes{}, kQelOk};
    auto* old = static_cast<uint8_t*>(EngineAlloc(size));
    QelError e = old ? StreamReadExact(stream, position, old, size) : generalErrMemoryError;
    d.old = old;
    if (e == kQelOk)
        e = XlsChartRead(doc, &doc->host, stream, position, &model);
    // Names linked to cells read as the cells say, as the description's came to be (only the names: the
    // values are not compared).
    for (uint32_t i = 0; e == kQelOk && i < model.series.count; ++i) {
        ChartSeries* series = ChartGetSeries(&model, i);
        const Formula* name = ChartSeriesGetFormula(series, kChartName);
        if (!name || !ChartFormulaIsValid(name, FormulaGetRootNode(name)))
            continue;
        // The stored name may be older than the cell, so it is cleared and filled again from the
        // reference. Otherwise the name comparison further down could see a difference that is not
        // there and replace a linked name with literal text. Of the errors from the visit, only
        // lack of memory stops the edit.
        ChartSeriesClearValues(&model, series, kChartName);
        if (ChartFormulaVisitRefs(&model, DocumentFromXls(doc), nullptr, name, nullptr, series, kChartName) ==
            generalErrMemoryError)
            e = generalErrMemoryError;
    }
    if (e == kQelOk)
        e = Parse(d, size);
    // One allocation holds two byte tables, actions first and inserts behind them. The extra byte
    // keeps the request above zero when there are no records.
    if (e == kQelOk && !(d.action = static_cast<uint8_t*>(EngineAlloc(2 * size_t(d.count) + 1))))
        e = generalErrMemoryError;
    // Failures up to here leave action null, so there is nothing of it to free. From here on
    // errors run through to the common cleanup at the end.
    if (e != kQelOk) {
        ChartFree(&model);
        EngineFree(d.recs);
        EngineFree(old);
        return e;
    }
    uint8_t* inserts = d.action + d.count; // things written after record i
    std::memset(d.action, kCopy, d.count);
    std::memset(inserts, 0, d.count);
    // Bits, so that several things can follow the same record. The emission loop fixes their
    // order, not these values, and the eight of them fill the byte.
    enum : uint8_t {
        kAfter3D = 0x01,
        kAfterTitle = 0x02,
        kAfterXTitle = 0x04,
        kAfterYTitle = 0x08,
        kAfterSeries = 0x10,
        kAfterExtraLines = 0x20,
        kAfterAxes = 0x40,
        kAfterAxisLine = 0x80,
    };
    const bool newPie = spec->type == kChartPie, new3D = spec->flags & kChartSpec3D;
    const bool old3D = model.flags & kChart3D, typeChanged = spec->type != model.type;
    // Where things go: the chart's and the chart group's closing END, the chart-type record.
    uint32_t chartEnd = kNone, groupEnd = kNone, groupFormat = kNone, typeRecord = kNone, axesUsed = kNone,
             plotArea = kNone;
    uint32_t axes = 0, lastSeries = kNone, chartBegin = kNone;
    bool has3D = false, hasChartLine = false, hasDropBar = false;
    uint32_t axisEnd[2] = {kNone, kNone};
    for (uint32_t i = 0; i < d.count; ++i) {
        const Rec& r = d.recs[i];
        switch (r.type) {
        case kRecChart:
            if (chartEnd == kNone && r.end != i) {
                chartEnd = r.end;
                chartBegin = i + 1;
            }
            break;
        case kRecChartFormat:
            if (groupEnd == kNone && r.end != i) {
                groupEnd = r.end;
                groupFormat = i;
            }
            // The emission rewrites the two bytes at offset 16, so a shorter body is copied
            // unchanged.
            if (r.length >= 18)
                d.action[i] = kChange;
            break;
        case kRecChart3D:
            has3D = true;
            if (!new3D)
                d.action[i] = kDrop;
            break;
        case kRecChartLine:
            hasChartLine = true;
            if (spec->extraLines == 0) {
                d.action[i] = kDrop;
                if (i + 1 < d.count && d.recs[i + 1].type == kRecLineFormat)
                    d.action[i + 1] = kDrop;
            }
            break;
        case kRecDropBar:
            hasDropBar = true;
            if (spec->extraLines != 2)
                DropBlock(d, i);
            break;
        case kRecAxis:
            if (newPie) {
                DropBlock(d, i);
            } else {
                ++axes;
                const uint16_t kind = r.length >= 2 ? uint16_t(ReadU16LE(BodyOf(d, i))) : 0;
                // Kind 0 takes the x title and kind 1 the y title, each placed after the END of
                // the first such axis. Other kinds have no slot in axisEnd.
                if (kind < 2 && axisEnd[kind] == kNone)
                    axisEnd[kind] = r.end;
            }
            break;
        case kRecAxesUsed:
            if (axesUsed == kNone)
                axesUsed = i;
            break;
        case kRecPlotArea:
            if (plotArea == kNone)
                plotArea = i;
            break;
        case kRecSeries:
            // Overwritten by each series in turn, so it ends at the last one, behind which new
            // series are written.
            lastSeries = r.end;
            break;
        default:
            if (IsTypeRecord(r.type) && typeRecord == kNone) {
                typeRecord = i;
                d.action[i] = kChange;
            }
            break;
        }
    }
    // A 2-D chart made 3-D gets the standard lines on its category and value axes: each axis line
    // (AXISLINEFORMAT 0 and the formats right after it) goes and the standard one is written at the
    // end of the axis block.
    if (!old3D && new3D && !newPie) {
        for (uint32_t i = 0; i < d.count; ++i) {
            const Rec& axis = d.recs[i];
            if (axis.type != kRecAxis || axis.end == i || axis.length < 2 || ReadU16LE(BodyOf(d, i)) > 1)
                continue;
            // Starts two records on, past the AXIS and its BEGIN.
            for (uint32_t k = i + 2; k < axis.end; ++k) {
                if (d.recs[k].parent != i || d.recs[k].type != kRecAxisLineFormat || d.recs[k].length < 2 ||
                    ReadU16LE(BodyOf(d, k)) != 0)
                    continue;
                d.action[k] = kDrop;
                for (uint32_t f = k + 1; f < axis.end && d.recs[f].parent == i &&
                                         (d.recs[f].type == kRecLineFormat ||
                                          d.recs[f].type == kRecAreaFormat || d.recs[f].type == 0x1066);
                     ++f)
                    d.action[f] = kDrop;
            }
            // Placed after the last record before the END, so the new line still falls inside the
            // axis block. This holds even when that record is itself dropped, because insertions
            // are written whatever the action.
            inserts[axis.end - 1] |= kAfterAxisLine;
        }
    }
    // A 2-D chart made 3-D loses the plot area's own border and fill.
    if (!old3D && new3D && plotArea != kNone && plotArea + 1 < d.count &&
        d.recs[plotArea + 1].end != plotArea + 1) {
        // The record after the plot area is taken as its frame. Just its direct line and area
        // formats go; the frame and its BEGIN and END remain.
        const uint32_t frame = plotArea + 1;
        for (uint32_t k = frame + 1; k < d.recs[frame].end; ++k)
            if (d.recs[k].parent == frame &&
                (d.recs[k].type == kRecLineFormat || d.recs[k].type == kRecAreaFormat))
                d.action[k] = kDrop;
    }
    if (new3D && !has3D && typeRecord != kNone) {
        const uint32_t after = typeRecord + 1 < d.count && d.recs[typeRecord + 1].type == kRecChartFormatLink
                                   ? typeRecord + 1
                                   : typeRecord;
        inserts[after] |= kAfter3D;
    }
    if (spec->extraLines && groupEnd != kNone &&
        ((spec->extraLines == 1 && !hasChartLine) || (spec->extraLines == 2 && !hasDropBar))) {
        // A chart group holds, in this order: its type, link, series list, 3-D view, legend, up/down
        // bars, chart lines, default texts, label extensions, data formats, shape properties. New
        // bars and lines go right before the first record of the group that must follow them (the
        // label extension's future-record block included);
        // readers that walk the group in order misread them at its end.
        uint32_t before = groupEnd;
        for (uint32_t k = groupFormat + 2; k < groupEnd; ++k) {
            const uint16_t t = d.recs[k].type;
            if (d.recs[k].parent == groupFormat &&
                (t == kRecChartLine || t == kRecDefaultText || t == kRecFrtInfo || t == kRecFrtStartBlock ||
                 t == kRecDataLabelExtension || t == kRecDataFormat || t == kRecShapeProps)) {
                before = k;
                break;
            }
        }
        // The record before the chosen one may be the END of a sibling block, which still puts the
        // insertion at group level. If chart lines exist and bars are missing, the bars land right
        // before the lines.
        inserts[before - 1] |= kAfterExtraLines;
    }
    // A chart without axes that is no longer a pie gets the axis section in place of the old
    // AXESUSED .. BEGIN and plot area.
    bool axesMade = false;
    if (!newPie && axes == 0 && axesUsed != kNone) {
        uint32_t begin = axesUsed;
        while (begin < d.count && d.recs[begin].type != kRecBegin)
            ++begin;
        if (begin < d.count) {
            for (uint32_t k = axesUsed; k <= begin; ++k)
                d.action[k] = kDrop;
            // Must come after the loop above, which has just marked this same record as dropped.
            d.action[axesUsed] = kChange; // written as the new axis section
            if (plotArea != kNone) {
                d.action[plotArea] = kDrop;
                if (plotArea + 1 < d.count)
                    DropBlock(d, plotArea + 1);
            }
            axesMade = true;
        }
    }
    // Titles: the chart's, then the axes' (none on a pie).
    SetTitle(d, 1, spec->title, chartEnd != kNone ? chartEnd - 1 : kNone, inserts, kAfterTitle);
    if (!axesMade) {
        // On a pie a null title makes SetTitle drop an old axis title. Both calls are skipped when
        // a new axis section is made, since there is then no old axis to place a title after.
        SetTitle(d, 3, newPie ? nullptr : spec->xTitle, axisEnd[0], inserts, kAfterXTitle);
        SetTitle(d, 2, newPie ? nullptr : spec->yTitle, axisEnd[1], inserts, kAfterYTitle);
    }
    // Series: names only when the range stays (or cannot be edited), else the ranges too.
    RangeRef range{};
    uint32_t inColumns = 0;
    uint8_t irregular = 0;
    ChartGetSourceRange(&model, &range, &inColumns, &irregular);
    auto lo = [](int32_t a, int32_t b) { return a < b ? a : b; };
    auto hi = [](int32_t a, int32_t b) { return a < b ? b : a; };
    // The description may give its corners in either order, so they are sorted first: rows 9 to 2
    // compare as 2 to 9. The direction of the series must agree as well, or the same cells would
    // be split differently.
    const bool sameRange = range.first.sheet == spec->first.sheet &&
                           range.first.row == lo(spec->first.row, spec->last.row) &&
                           range.last.row == hi(spec->first.row, spec->last.row) &&
                           range.first.column == lo(spec->first.column, spec->last.column) &&
                           range.last.column == hi(spec->first.column, spec->last.column) &&
                           (inColumns != 0) == (spec->seriesInColumns != 0);
    const bool namesOnly = sameRange || irregular || spec->irregular;
    const uint32_t wanted = namesOnly ? spec->seriesCount : ChartSpecSeriesCapacity(spec);
    uint32_t seriesIndex = 0;
    for (uint32_t i = 0; i < d.count; ++i) {
        const Rec& r = d.recs[i];
        if (r.type == kRecSiIndex && !namesOnly) {
            // The cached cells behind the index record describe the old range. They go, and the
            // emission writes new ones after the copied index record.
            for (uint32_t k = i + 1;
                 k < d.count && (d.recs[k].type == kBiffRecNumber || d.recs[k].type == kRecLabel); ++k)
                d.action[k] = kDrop;
            d.action[i] = kChange;
        }
        if (r.type != kRecSeries || r.end == i)
            continue;
        // Counts only series that have a block. The emission counts with the same test, and both
        // must agree or names and ranges would go to the wrong series.
        const uint32_t s = seriesIndex++;
        // With a new range the surplus series are removed; when only names change they stay
        // untouched.
        if (s >= wanted) {
            if (!namesOnly)
                DropBlock(d, i);
            continue;
        }
        if (!namesOnly)
            d.action[i] = kChange;
        for (uint32_t k = i + 2; k < r.end; ++k) {
            if (d.recs[k].parent != i || d.recs[k].type != 0x1051 || d.recs[k].length < 8)
                continue;
            const uint8_t id = BodyOf(d, k)[0];
            if (id == 0) {
                // A name that stays keeps its link and bytes.
                const ChartSeries* series = ChartGetSeries(&model, s);
                const WCHAR* title =
                    s < spec->seriesCount && spec->seriesTitles ? spec->seriesTitles[s] : nullptr;
                // This also leaves the SERIESTEXT behind the name alone, as the jump skips both
                // marks below.
                if (series && SameText(series->name.text, title))
                    continue;
                d.action[k] = kChange;
                if (k + 1 < r.end && d.recs[k + 1].type == kRecSerText)
                    d.action[k + 1] = kDrop;
            } else if (!namesOnly && (id == 1 || (id == 2 && HasXLine(spec)))) {
                // Value and category links follow the new range. Categories are left as they were
                // when the description has no x line.
                d.action[k] = kChange;
            }
        }
    }
    const uint32_t existing = seriesIndex;
    if (!namesOnly && wanted > existing) {
        // A chart with no series gets the new ones right after its BEGIN.
        const uint32_t after = lastSeries != kNone ? lastSeries : chartBegin;
        if (after != kNone)
            inserts[after] |= kAfterSeries;
    }

    // The new bytes.
    Writer w{doc, spec, &d.out, kQelOk};
    seriesIndex = 0;
    uint32_t currentSeries = kNone;
    // One pass in file order. A dropped record writes nothing itself, but its insertions below are
    // still made. The first writer error ends the loop.
    for (uint32_t i = 0; i < d.count && w.error == kQelOk; ++i) {
        const Rec& r = d.recs[i];
        if (r.type == kRecSeries && r.end != i)
            currentSeries = seriesIndex++;
        if (d.action[i] == kCopy) {
            Copy(d, i, w);
        } else if (d.action[i] == kChange) {
            switch (r.type) {
            case kRecChartFormat:
                CopyChanged(d, i, w, [newPie](uint8_t* b, uint32_t) {
                    // Sets bit 0 for a pie and clears it for other types, keeping the remaining
                    // bits: 0x0004 becomes 0x0005 for a pie and 0x0005 goes back to 0x0004
                    // otherwise.
                    WriteU16LE(b + 16, uint16_t(newPie ? ReadU16LE(b + 16) | 1 : ReadU16LE(b + 16) & ~1u));
                });
                break;
            case kRecAxesUsed:
                WriteAxes(w);
                break;
            case kRecSerText:
                // Reached for a title block that has SERIESTEXT but no BRAI, where the text is
                // replaced alone.
                if (r.parent != kNone)
                    WriteSeriesText(w, TitleFor(d, r.parent));
                break;
            case kRecSiIndex: {
                Copy(d, i, w);
                const uint16_t index = r.length >= 2 ? uint16_t(ReadU16LE(BodyOf(d, i))) : 0;
                const uint32_t count = ChartSpecSeriesCapacity(spec);
                if (index == 2 && HasXLine(spec))
                    WriteSeriesCellsFor(w, 1, count);
                else if (index == 1)
                    WriteSeriesCellsFor(w, 0, count);
                break;
            }
            case kRecSeries: {
                const uint16_t points = uint16_t(PointCount(spec));
                CopyChanged(d, i, w, [points](uint8_t* b, uint32_t n) {
                    if (n >= 8) {
                        WriteU16LE(b + 4, points);
                        WriteU16LE(b + 6, points);
                    }
                });
                break;
            }
            case 0x1051: {
                const uint8_t id = BodyOf(d, i)[0];
                // A link inside a TEXT block is a title. The others marked for change belong to a
                // series, where id 0 is its name, 1 its values and 2 its categories.
                if (r.parent != kNone && d.recs[r.parent].type == kRecText) {
                    WriteBrai(w, 0, 1, TitleFor(d, r.parent), nullptr);
                } else if (id == 0) {
                    const bool titled = currentSeries < spec->seriesCount && spec->seriesTitles;
                    WriteBrai(w, 0, 1, titled ? spec->seriesTitles[currentSeries] : nullptr, nullptr);
                } else {
                    RangeRef cells{};
                    ChartSourceGetSeriesRange(spec, &cells, currentSeries,
                                              id == 1 ? kChartValues : kChartCategories);
                    WriteBrai(w, id, 2, nullptr, &cells);
                }
                break;
            }
            default:
                if (IsTypeRecord(r.type)) {
                    // A new type needs a whole new record. With the same type only the grouping
                    // bits are changed, so other settings in the body survive.
                    if (typeChanged) {
                        WriteTypeRecord(w);
                    } else {
                        const ChartSpec* s = spec;
                        CopyChanged(d, i, w, [s](uint8_t* b, uint32_t n) {
                            const bool stacked = s->flags & kChartSpecStacked,
                                       percent = s->flags & kChartSpecPercent;
                            if (s->type == kChartBar && n >= 6) {
                                // The low three bits are rebuilt: horizontal 1, stacked 2, percent
                                // 4, so a horizontal stacked chart gives 3. The first word becomes
                                // 0xFF9C, which is -100 as a signed 16-bit value, when stacked,
                                // and 0 when not.
                                uint16_t bits = uint16_t(ReadU16LE(b + 4) & ~7u);
                                bits |= uint16_t(((s->flags & kChartSpecHorizontal) ? 1 : 0) |
                                                 (stacked ? 2 : 0) | (percent ? 4 : 0));
                                WriteU16LE(b + 4, bits);
                                WriteU16LE(b, stacked ? 0xFF9C : 0);
                            } else if ((s->type == kChartLine || s->type == kChartArea) && n >= 2) {
                                const uint16_t bits =
                                    uint16_t((ReadU16LE(b) & ~3u) | (stacked ? 1 : 0) | (percent ? 2 : 0));
                                WriteU16LE(b, bits);
                            } else if (s->type == kChartPie && n >= 6 && (s->flags & kChartSpec3D)) {
                                WriteU16LE(b + 4, 1);
                            }
                        });
                    }
                }
                break;
            }
        }
        const uint8_t after = inserts[i];
        if (after & kAfterAxisLine)
            WriteAxisLine(w);
        if (after & kAfter3D)
            Write3D(w);
        if (after & kAfterSeries)
            for (uint32_t s = existing; s < wanted; ++s)
                WriteSeries(w, s, wanted);
        if (after & kAfterXTitle)
            WriteText(w, spec->xTitle, 3, true);
        if (after & kAfterYTitle)
            WriteText(w, spec->yTitle, 2, true);
        if (after & kAfterExtraLines) {
            // Bars come before lines, in the order the group needs. With extraLines at 2 the lines
            // are added too if the chart had none.
            if (spec->extraLines == 2 && !hasDropBar) {
                for (int k = 0; k < 2; ++k) {
                    w.U16(kRecDropBar, 150);
                    w.Begin();
                    WriteLineFormat(w, 0, 1);
                    AreaFormatTemplate(w);
                    w.End();
                }
            }
            if (!hasChartLine) {
                w.U16(kRecChartLine, 1);
                LineFormatTemplate(w);
            }
        }
        if (after & kAfterTitle)
            WriteText(w, spec->title, 1, false);
    }
    e = w.error;
    ChartFree(&model);
    EngineFree(d.recs);
    EngineFree(d.action);
    // Only the bytes that differ go back: the common head and tail stay where they are.
    if (e == kQelOk) {
        const uint8_t* fresh = d.out.data;
        const uint32_t freshSize = d.out.size;
        // Old ABCDE and new ABXDE give head 2 and tail 2, so one byte is replaced. The tail may
        // not reach into the head: for old AA and new AAA the head is 2 and the tail must stay 0,
        // or the sizes below would wrap around.
        uint32_t head = 0, tail = 0;
        while (head < size && head < freshSize && old[head] == fresh[head])
            ++head;
        while (tail < size - head && tail < freshSize - head &&
               old[size - 1 - tail] == fresh[freshSize - 1 - tail])
            ++tail;
        const uint32_t removed = size - head - tail, added = freshSize - head - tail;
        // An edit that changes no byte takes no snapshot and leaves the document's modified mark
        // alone.
        if (removed || added) {
            XlsDocSnapshot snapshot{};
            if ((e = XlsDocEditBegin(doc, nullptr, &snapshot)) == kQelOk) {
                ExtentStream* extent = BiffGetExtentStream(stream);
                QelError step = extent ? kQelOk : generalErrUnknownError;
                // Stored positions are shifted after each step, so they match the stream before
                // the next one. With position 1000, head 40, removed 10 and added 16, a position
                // of 1100 goes to 1090 and then to 1106.
                if (step == kQelOk && removed &&
                    (step = ExtentStreamDelete(extent, position + head, removed)) == kQelOk)
                    step = XlsDocShiftPositions(doc, position + head + removed, -int32_t(removed));
                // A short insertion counts as a failure even when the call sets no error of its
                // own.
                if (step == kQelOk && added &&
                    ExtentStreamInsert(extent, fresh + head, added, position + head, &step) != added &&
                    step == kQelOk)
                    step = generalErrUnknownError;
                if (step == kQelOk && added)
                    step = XlsDocShiftPositions(doc, position + head, int32_t(added));
                // Called after failed steps as well, so that the snapshot is closed in either
                // case; its result becomes the function's.
                e = XlsDocEditEnd(doc, &snapshot, step);
                if (e == kQelOk)
                    doc->modified = 1;
            }
        }
    }
    // The new bytes and the old ones were both needed for the comparison and the insertion, so
    // they are freed last.
    XlsChartBytesFree(&d.out);
    EngineFree(old);
    return e;
}
