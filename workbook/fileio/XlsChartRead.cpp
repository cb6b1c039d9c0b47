// A chart substream of an .xls workbook read into a ChartModel: the records walked from BOF to EOF
// with a stack of open blocks, each record read whole and its fields taken only from inside its
// body, so that a short or damaged record is passed over instead of read past.
#include <cstring>

#include "foundation/base/ByteOrder.h"
#include "workbook/engine/charts/ChartBuild.h"
#include "workbook/engine/charts/ChartModel.h"
#include "workbook/engine/CellValue.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/WStr.h"
#include "workbook/fileio/XlsChart.h"
#include "workbook/fileio/XlsChartRecordIds.h"
#include "workbook/fileio/XlsDocument.h"

// A namespace of its own: the library is built in unity groups.
namespace xls_chart_read {
namespace {

using namespace xls_chart_records;

// Routes each chart record by where it stands in the stream. A block-opening record sets the kind,
// BEGIN pushes it, and later formats, names and links look at the top of the stack to decide which
// series, axis, legend or default they fill. XlsChartRead drives the loop, OnRecord picks the
// handler, and the handlers share one Reader that remembers the open series and axis, the current
// point, the kind of cached values and the text being built. Cached values name their series by
// file position, so dropping series, renumbering them and settling hatched fills wait until EOF.
// XlsChartReadLinkFormula turns a link's formula bytes into a parsed formula in a series slot.
enum Block : uint8_t {
    kBlockTop,
    kBlockChart,
    kBlockSeries,
    kBlockDataFormat,
    kBlockChartGroup,
    kBlockLegend,
    kBlockAxis,
    kBlockText,
    kBlockPlotArea,
    kBlockUpDownBars,
};

// Means that no axis or series is open; Axis() and Series() turn it into a null pointer, which the
// handlers test before they store anything.
constexpr uint32_t kNone = 0xFFFFFFFF;

// State carried from record to record. body and length describe only the current record and point
// into a buffer that the next read overwrites, so whatever must outlive the record is copied out.
struct Reader {
    XlsDocument* document;
    ChartModel* model;
    uint8_t stack[kXlsChartMaxDepth];
    uint32_t depth;
    // Not cleared by BEGIN, so a block whose opening record sets no kind takes the last one set.
    // That is how formats in a frame right after PLOTAREA still reach the plot area.
    uint8_t kind;       // set by the last block-opening record
    uint32_t axis;      // index in model->axes, kNone
    uint32_t series;    // index in model->series, kNone
    // Keeps its value until the next DATAFORMAT inside an open series; kChartWholeSeries at the
    // start.
    uint16_t point;     // of the formats that follow a DATAFORMAT
    uint32_t valueKind; // of the cached values that follow
    // Filled by TEXT and SERIESTEXT, then handed to a title or dropped by OBJECTLINK. Whatever is
    // left is freed after the loop.
    ChartText text;     // under construction
    // Lets a LINEFORMAT recognise that it directly follows a CHARTLINE.
    uint16_t previous;  // type of the record before
    const uint8_t* body;
    uint32_t length;
    // One bit per series in file order: series 10 is bit 2 of byte 1. Set by SERPARENT and used
    // only after EOF.
    uint8_t auxiliary[kChartMaxSeries / 8]; // series that only carry another's error bars or trend line

    uint8_t Top() const { return depth ? stack[depth - 1] : uint8_t(kBlockTop); }
    ChartSeries* Series() const { return series == kNone ? nullptr : ChartGetSeries(model, series); }
    ChartAxis* Axis() const {
        return axis == kNone ? nullptr : static_cast<ChartAxis*>(ChunkArrayAt(&model->axes, axis));
    }
    // No bounds check here or in Color, which reads three bytes: each handler compares length with
    // its last field before it calls them.
    uint16_t U16(uint32_t at) const { return uint16_t(ReadU16LE(body + at)); }
    ChartColor Color(uint32_t at) const { return ChartColorMake(0, body[at], body[at + 1], body[at + 2]); }
};

// A wide copy of count characters, 8-bit (Latin-1) or 16-bit; null on a failed allocation.
WCHAR* ReadChars(const uint8_t* p, uint32_t count, bool wide) {
    // One extra character for the terminator. The caller owns the result and releases it with
    // EngineFree.
    auto* text = static_cast<WCHAR*>(EngineAlloc((count + 1) * sizeof(WCHAR)));
    if (!text)
        return nullptr;
    for (uint32_t i = 0; i < count; ++i)
        text[i] = wide ? WCHAR(ReadU16LE(p + 2 * i)) : WCHAR(p[i]);
    text[count] = 0;
    return text;
}

// The characters that fit in the body from offset at on: a count past the body is cut to it.
uint32_t FittingCount(uint32_t count, uint32_t at, uint32_t length, bool wide) {
    // The test against at comes first because the subtraction is unsigned and would wrap on a
    // short body. With length 12, at 4 and wide characters, room is 8 / 2 = 4, so a count of 10
    // becomes 4; an odd last byte is left out.
    const uint32_t room = length > at ? (length - at) / (wide ? 2 : 1) : 0;
    return count < room ? count : room;
}

// An automatic line of weight 1, the same weight ReadLineFormat gives a file weight of 0.
ChartLineFormat LineTemplate() {
    ChartLineFormat line{};
    line.weight = 1;
    line.flags = kChartFormatAuto;
    line.pointIndex = kChartWholeSeries;
    return line;
}

ChartAxis AxisTemplate(uint32_t type) {
    ChartAxis axis{};
    axis.type = type;
    axis.flags = kChartAxisPresent;
    axis.line = LineTemplate();
    return axis;
}

// Takes over the value whatever happens: it ends up in the list or is freed here, so callers must
// not free it. Values are appended in the order they arrive, and a column that matches no series
// is passed over without an error.
QelError AddValue(Reader& r, uint32_t column, Value* value) {
    ChartSeries* series = ChartGetSeries(r.model, column);
    if (!series) {
        ValueFree(value);
        return kQelOk;
    }
    // The list for this kind is made when its first value arrives.
    ChartValueList* list = ChartSeriesFindValueList(series, r.valueKind);
    if (!list && !(list = ChartSeriesAddValueList(series, r.valueKind))) {
        ValueFree(value);
        return generalErrMemoryError;
    }
    // A full list ends the whole read with an error instead of cutting the series short.
    if (list->values.count >= kChartMaxPoints) {
        ValueFree(value);
        return sheetErrChartDataTooLarge;
    }
    QelError e = ChunkArrayInsertAt(&list->values, list->values.count, value);
    if (e != kQelOk)
        ValueFree(value);
    return e;
}

// Needs a body of at least 10 bytes, which OnLineFormat checks.
void ReadLineFormat(const Reader& r, ChartLineFormat* line) {
    line->color = r.Color(0);
    line->pattern = r.U16(4);
    const int16_t weight = int16_t(r.U16(6));
    // File weights -1 to 2 become 0 to 3, so -1 gives 0 and 2 gives 3. A weight outside that
    // range, such as 7, falls back to 0.
    line->weight = weight >= -1 && weight <= 2 ? int16_t(weight + 1) : 0;
    line->flags = (r.U16(8) & 1) ? kChartFormatAuto : 0;
    line->pointIndex = kChartWholeSeries;
}

// Changes a fill that already holds the target's current values. An automatic fill returns early
// and keeps those colours, which is how the plot area keeps the grey set in XlsChartRead.
void ReadAreaFormat(const Reader& r, ChartAreaFormat* fill) {
    const uint16_t pattern = r.U16(8), options = r.U16(10);
    fill->pointIndex = kChartWholeSeries;
    if (options & 1) {
        fill->fillKind = 1;
        fill->flags = kChartFormatAuto;
        return;
    }
    fill->flags = 0;
    if (pattern == 0) {
        fill->fillKind = 0;
        fill->pattern = 0;
        return;
    }
    // The file stores the foreground at 0 and the background at 4. A hatch keeps the background as
    // its main colour; a solid fill, pattern 1, swaps the two so that the main colour is the
    // foreground.
    fill->color = r.Color(4);
    fill->color2 = r.Color(0);
    fill->pattern = int16_t(pattern);
    if (pattern == 1) {
        const ChartColor swap = fill->color;
        fill->color = fill->color2;
        fill->color2 = swap;
        fill->fillKind = 2;
    } else {
        // The type may not be known yet at this point, so a hatch usually gets 0 here and
        // KeepPatternFills raises it to 2 later where the final type calls for it.
        fill->fillKind = r.model->type == kChartArea ? 2 : 0;
    }
}

// A hatched fill is drawn in its background colour by the kinds that fill their shapes (slices,
// bars, areas). The series' formats come before the chart's type in the stream, so this is settled
// once the whole chart has been read; lines and points keep such a fill empty.
void KeepPatternFill(ChartAreaFormat* fill) {
    // Pattern 0 is an explicit empty fill and 1 is already solid, so only patterns from 2 up are
    // raised. Automatic fills keep their own kind.
    if (fill->pattern >= 2 && fill->fillKind == 0 && !(fill->flags & kChartFormatAuto))
        fill->fillKind = 2;
}

void KeepPatternFills(ChartModel* model) {
    if (model->type != kChartPie && model->type != kChartBar && model->type != kChartArea)
        return;
    KeepPatternFill(&model->defaultFill);
    for (uint32_t s = 0; s < model->series.count; ++s) {
        ChartSeries* series = ChartGetSeries(model, s);
        for (uint32_t i = 0; i < series->fills.count; ++i)
            KeepPatternFill(static_cast<ChartAreaFormat*>(ChunkArrayAt(&series->fills, i)));
    }
}

// Per-point formats of a series: the whole-series entry goes first, the others in file order.
QelError AddPointFormat(ChunkArray* list, const void* format, uint16_t point) {
    return ChunkArrayInsertAt(list, point == kChartWholeSeries ? 0 : list->count, format);
}

// Stores the line where the top block says. In a DATAFORMAT block an open series gets an entry for
// the current point; with no series open the line becomes the chart's default.
QelError OnLineFormat(Reader& r) {
    if (r.length < 10)
        return kQelOk;
    ChartModel* m = r.model;
    ChartLineFormat line{};
    ReadLineFormat(r, &line);
    switch (r.Top()) {
    case kBlockAxis:
        if (ChartAxis* axis = r.Axis())
            axis->line = line;
        return kQelOk;
    case kBlockLegend:
        m->legendBorder = line;
        return kQelOk;
    case kBlockUpDownBars:
        m->upDownBorder = line;
        return kQelOk;
    case kBlockPlotArea:
        m->plotBorder = line;
        return kQelOk;
    case kBlockDataFormat:
        if (ChartSeries* series = r.Series()) {
            line.pointIndex = r.point;
            return AddPointFormat(&series->lines, &line, r.point);
        }
        m->defaultLine = line;
        return kQelOk;
    default:
        // High-low lines have no block of their own, so only a LINEFORMAT that comes immediately
        // after a CHARTLINE is taken for them.
        if (r.previous == kRecChartLine)
            m->highLowLines = line;
        return kQelOk;
    }
}

// Shared by AREAFORMAT and GELFRAME. gelFrame matters only for a series fill, where an empty
// drawing fill must not displace the one already read.
QelError StoreFill(Reader& r, ChartAreaFormat* fill, bool gelFrame) {
    ChartModel* m = r.model;
    switch (r.Top()) {
    case kBlockLegend:
        m->legendFill = *fill;
        return kQelOk;
    case kBlockUpDownBars:
        m->upDownFill = *fill;
        return kQelOk;
    case kBlockPlotArea:
        m->plotFill = *fill;
        return kQelOk;
    case kBlockDataFormat:
        if (ChartSeries* series = r.Series()) {
            fill->pointIndex = r.point;
            // A drawing fill that shows nothing leaves the record's own fill.
            if (gelFrame && fill->fillKind == 0)
                return kQelOk;
            return ChartSeriesSetFill(series, fill);
        }
        m->defaultFill = *fill;
        return kQelOk;
    default:
        return kQelOk;
    }
}

// The fill a GELFRAME refines: the target's current one.
ChartAreaFormat CurrentFill(const Reader& r) {
    const ChartModel* m = r.model;
    switch (r.Top()) {
    case kBlockLegend:
        return m->legendFill;
    case kBlockUpDownBars:
        return m->upDownFill;
    case kBlockPlotArea:
        return m->plotFill;
    case kBlockDataFormat:
        // Looks for the entry of the current point, so that a GELFRAME builds on the AREAFORMAT
        // read just before it. If there is none, it starts from a zeroed fill carrying that point
        // index.
        if (ChartSeries* series = r.Series()) {
            for (uint32_t i = 0; i < series->fills.count; ++i) {
                auto* fill = static_cast<ChartAreaFormat*>(ChunkArrayAt(&series->fills, i));
                if (fill->pointIndex == r.point)
                    return *fill;
            }
            ChartAreaFormat fill{};
            fill.pointIndex = r.point;
            return fill;
        }
        return m->defaultFill;
    default:
        return ChartAreaFormat{};
    }
}

QelError OnGelFrame(Reader& r, BiffStream* stream, uint32_t position) {
    const uint8_t top = r.Top();
    // In any other block the fill would have no target, so the record's properties are not read at
    // all.
    if (top != kBlockLegend && top != kBlockUpDownBars && top != kBlockPlotArea && top != kBlockDataFormat)
        return kQelOk;
    XlsFillProperties properties{};
    QelError e = XlsReadFillProperties(stream, position, r.length, &properties);
    // A damaged drawing record leaves the fill as the record before it made it.
    if (e == generalErrUnknownError)
        return kQelOk;
    if (e != kQelOk)
        return e;
    // Only kind, colour and flags are replaced; color2 and a hatch pattern survive from the
    // earlier record. Clearing the flags ends the automatic state.
    ChartAreaFormat fill = CurrentFill(r);
    fill.fillKind = properties.kind;
    fill.color = ChartColorMake(properties.mode, properties.red, properties.green, properties.blue);
    fill.flags = 0;
    // Without this a leftover hatch pattern with kind 0 would be turned back into a drawn fill by
    // KeepPatternFill.
    if (!properties.kind)
        fill.pattern = 0;
    return StoreFill(r, &fill, true);
}

QelError OnMarkerFormat(Reader& r) {
    // The last field read is the 32-bit size at offset 16, hence 20 bytes.
    if (r.length < 20 || r.Top() != kBlockDataFormat)
        return kQelOk;
    ChartMarkerFormat marker{};
    marker.foreground = r.Color(0);
    marker.background = r.Color(4);
    marker.kind = r.U16(8);
    marker.automatic = (r.U16(10) & 1) ? 1 : 0;
    marker.size = ReadU32LE(r.body + 16);
    marker.pointIndex = r.point;
    if (ChartSeries* series = r.Series())
        return AddPointFormat(&series->markers, &marker, r.point);
    // A default marker applies to the whole chart, so the point number left over from an earlier
    // series must not stay in it.
    marker.pointIndex = kChartWholeSeries;
    r.model->defaultMarker = marker;
    return kQelOk;
}

// The body is five 8-byte numbers followed by the options word at offset 40, which makes 42 bytes.
// A number whose automatic bit is set is not read, and the axis keeps the value it had.
QelError OnValueRange(Reader& r, BiffStream* stream, uint32_t position) {
    ChartAxis* axis = r.Axis();
    if (!axis || r.Top() != kBlockAxis || r.length < 42)
        return kQelOk;
    const uint16_t options = r.U16(40);
    const uint32_t log = (options >> 5) & 1;
    // The file's automatic bits in order (minimum, maximum, major, minor, crossing) and the model's.
    static constexpr uint8_t kAuto[5] = {1, 2, 8, 4, 16};
    double* values[5] = {&axis->minimum, &axis->maximum, &axis->majorUnit, &axis->minorUnit,
                         &axis->crossValue};
    axis->scaleFlags = uint8_t((log ? 32 : 0) | ((options & 0x40) ? 64 : 0));
    for (uint32_t i = 0; i < 5; ++i) {
        if (options & (1u << i)) {
            axis->scaleFlags |= kAuto[i];
            continue;
        }
        // The 4 skips the record header, since position is that of the record and not of its body.
        // On a logarithmic axis the file holds exponents, so a stored 3 arrives as 1000.
        QelError e = XlsReadAxisValue(stream, position + 4 + 8 * i, values[i], log);
        if (e != kQelOk)
            return e;
    }
    return kQelOk;
}

// Hands over ownership. The target's old text is freed first, and r.text is emptied so that the
// string has one owner; otherwise the next SERIESTEXT or the cleanup after the loop would free it
// again.
void MoveText(Reader& r, ChartText* target) {
    ChartTextFree(target);
    *target = r.text;
    r.text = ChartText{};
}

// Says what the text just built belongs to: 1 the chart title, 2 the value axis, 3 the category
// axis, 7 the series axis. Text for other targets, such as data labels, is freed. The axis must
// already have been read to be found.
void OnObjectLink(Reader& r) {
    if (r.length < 2)
        return;
    const uint16_t target = r.U16(0);
    ChartAxis* axis = nullptr;
    switch (target) {
    case 1:
        MoveText(r, &r.model->title);
        return;
    case 2:
        axis = ChartFindAxisWithFlags(r.model, kChartAxisValue, kChartAxisPresent);
        break;
    case 3:
        axis = ChartFindAxisWithFlags(r.model, kChartAxisCategory, kChartAxisPresent);
        break;
    case 7:
        axis = ChartFindAxisWithFlags(r.model, kChartAxisSeries, kChartAxisPresent);
        break;
    default:
        ChartTextFree(&r.text);
        r.text = ChartText{};
        return;
    }
    // A title whose axis is missing stays until the next text replaces it.
    if (axis)
        MoveText(r, &axis->title);
}

// The character count is the byte at offset 2, the width flag is in byte 3 and the characters
// start at 4. A count of zero changes nothing.
QelError OnSeriesText(Reader& r) {
    if (r.length < 4)
        return kQelOk;
    const bool wide = r.body[3] & 1;
    const uint32_t count = FittingCount(r.body[2], 4, r.length, wide);
    if (count == 0)
        return kQelOk;
    WCHAR* text = ReadChars(r.body + 4, count, wide);
    if (!text)
        return generalErrMemoryError;
    // Directly inside a series block the string is the series' name; anywhere else it joins the
    // text under construction and waits for its OBJECTLINK.
    ChartSeries* series = r.Top() == kBlockSeries ? r.Series() : nullptr;
    WCHAR** slot = series ? &series->name.text : &r.text.text;
    // Freed only once the new string exists, so a failed allocation leaves the old one in place.
    EngineFree(*slot);
    *slot = text;
    return kQelOk;
}

// A cached text value. Unlike a name, an empty label still adds a value, an empty string, so the
// values after it keep their positions.
QelError OnLabel(Reader& r) {
    if (r.length < 9)
        return kQelOk;
    const bool wide = r.body[8] & 1;
    const uint32_t count = FittingCount(r.U16(6), 9, r.length, wide);
    Value value{};
    value.type = kValueText;
    value.text = ReadChars(r.body + 9, count, wide);
    if (!value.text)
        return generalErrMemoryError;
    return AddValue(r, r.U16(2), &value);
}

// Handles only reference type 2, a formula, directly inside a series block. The record is read a
// second time into the second half of the caller's allocation, and brai.formula points into that
// half, so the formula must be parsed before the buffer is used again.
QelError OnBrai(Reader& r, BiffStream* stream, uint32_t position, uint8_t* buffer) {
    ChartSeries* series = r.Top() == kBlockSeries ? r.Series() : nullptr;
    if (!series || !r.document || r.length < 8 || r.body[1] != 2)
        return kQelOk;
    XlsBraiRecord brai{};
    QelError e = XlsReadBraiRecord(stream, buffer, position, &brai);
    // A formula that claims more bytes than the body holds is no link.
    if (e == generalErrUnknownError)
        return kQelOk;
    if (e != kQelOk)
        return e;
    return XlsChartReadLinkFormula(r.document, nullptr, brai.formula, brai.cce, brai.id, series);
}

QelError OnSeries(Reader& r) {
    // Stops one short of kChartMaxSeries, so a series index stays below the limit that the
    // auxiliary bits are sized for.
    if (r.model->series.count + 1 >= kChartMaxSeries)
        return sheetErrChartDataTooLarge;
    ChartSeries series;
    ChartSeriesInit(&series, r.model->host ? &r.model->host->allocator : nullptr);
    series.number = r.model->series.count;
    QelError e = ChunkArrayInsertAt(&r.model->series, r.model->series.count, &series);
    if (e != kQelOk)
        return e;
    // Stays set through nested blocks such as DATAFORMAT, so their formats find the series, until
    // END closes the series block.
    r.series = r.model->series.count - 1;
    r.kind = kBlockSeries;
    return kQelOk;
}

// A body too short to hold a type gives an axis of type 0 instead of an error. Later records in
// the block refine the template.
QelError OnAxis(Reader& r) {
    const ChartAxis axis = AxisTemplate(r.length >= 2 ? r.U16(0) : 0);
    QelError e = ChunkArrayInsertAt(&r.model->axes, r.model->axes.count, &axis);
    if (e != kQelOk)
        return e;
    r.axis = r.model->axes.count - 1;
    r.kind = kBlockAxis;
    return kQelOk;
}

// Returns ok for records that are unknown or too short, so the loop goes on; an error from here
// ends the whole read. Most cases therefore check the length before they touch a field.
QelError OnRecord(Reader& r, uint16_t type, BiffStream* stream, uint32_t position, uint8_t* buffer) {
    ChartModel* m = r.model;
    const uint32_t n = r.length;
    const uint8_t* b = r.body;
    switch (type) {
    case kBiffRecNumber: {
        if (n < 14)
            return kQelOk;
        Value value{};
        value.type = kValueNumber;
        // Copied bytewise because the number starts at offset 6, where a double need not be
        // aligned. The word at offset 2 is the column, which selects the series.
        std::memcpy(&value.number, b + 6, 8);
        return AddValue(r, r.U16(2), &value);
    }
    case kBiffRecLabel:
        return OnLabel(r);
    case kRecChart:
        r.kind = kBlockChart;
        return kQelOk;
    case kRecSeries:
        return OnSeries(r);
    case kRecDataFormat:
        // Without an open series the formats that follow are chart defaults, so the point number
        // is ignored.
        if (r.Series() && n >= 2)
            r.point = r.U16(0);
        r.kind = kBlockDataFormat;
        return kQelOk;
    case kRecLineFormat:
        return OnLineFormat(r);
    case kRecMarkerFormat:
        return OnMarkerFormat(r);
    case kRecAreaFormat: {
        if (n < 12)
            return kQelOk;
        // Starts from the current fill because ReadAreaFormat leaves some fields alone when the
        // fill is automatic.
        ChartAreaFormat fill = CurrentFill(r);
        ReadAreaFormat(r, &fill);
        return StoreFill(r, &fill, false);
    }
    case kBiffRecSeriesText:
        return OnSeriesText(r);
    case kRecChartFormat:
        if (n >= 18)
            m->flags = uint8_t((r.U16(16) & 1) ? m->flags | kChartVaryColors : m->flags & ~kChartVaryColors);
        r.kind = kBlockChartGroup;
        return kQelOk;
    case kRecLegend:
        r.kind = kBlockLegend;
        return kQelOk;
    case kRecBar: {
        if (n < 6)
            return kQelOk;
        m->type = kChartBar;
        m->option1 = int16_t(r.U16(0));
        m->option2 = int16_t(r.U16(2));
        const uint16_t options = r.U16(4);
        m->flags = uint8_t((options & 1) ? m->flags | kChartHorizontal : m->flags & ~kChartHorizontal);
        m->flags = uint8_t((options & 4) ? m->flags | kChartPercent : m->flags & ~kChartPercent);
        if (options & 2)
            m->flags |= kChartStacked;
        return kQelOk;
    }
    case kRecLine:
    case kRecArea:
        if (n < 2)
            return kQelOk;
        // Each type record overwrites the model's type, so with several chart groups the last one
        // read decides.
        m->type = type == kRecLine ? kChartLine : kChartArea;
        if (r.U16(0) & 1)
            m->flags |= kChartStacked;
        if (r.U16(0) & 2)
            m->flags |= kChartPercent;
        return kQelOk;
    case kRecPie:
        if (n < 6)
            return kQelOk;
        m->type = kChartPie;
        m->option1 = int16_t(r.U16(0));
        m->option2 = int16_t(r.U16(2));
        m->pieFlags = r.U16(4);
        return kQelOk;
    case kRecScatter:
        m->type = kChartScatter;
        return kQelOk;
    case kRecChartLine:
        if (n >= 2 && r.U16(0) == 1)
            m->flags |= kChartHighLow;
        return kQelOk;
    case kRecAxis:
        return OnAxis(r);
    case kRecTick:
        // Rebuilds the tick flags from three bytes: 2, 1, 3 gives 8 | 1 | 16 = 25. Bits 4 and 8
        // come from the first byte, 1 and 2 from the second.
        if (ChartAxis* axis = r.Axis(); axis && r.Top() == kBlockAxis && n >= 3) {
            axis->tickFlags = 0;
            if (b[0])
                axis->tickFlags |= b[0] == 2 ? 8 : 4;
            if (b[1])
                axis->tickFlags |= b[1] == 2 ? 2 : 1;
            if (b[2])
                axis->tickFlags |= 16;
        }
        return kQelOk;
    case kRecValueRange:
        return OnValueRange(r, stream, position);
    case kRecAxisLineFormat:
        if (ChartAxis* axis = r.Axis(); axis && r.Top() == kBlockAxis && n >= 2) {
            static constexpr uint8_t kFlag[3] = {kChartAxisPresent, kChartAxisMajorGrid, kChartAxisMinorGrid};
            if (r.U16(0) < 3)
                axis->flags |= kFlag[r.U16(0)];
        }
        return kQelOk;
    case kRecText:
        // Sets only the formatting; the string itself arrives in a later SERIESTEXT.
        if (n >= 26) {
            r.text.alignment = b[0];
            r.text.color = r.Color(4);
            r.text.options = r.U16(24);
        }
        r.kind = kBlockText;
        return kQelOk;
    case kRecObjectLink:
        OnObjectLink(r);
        return kQelOk;
    case kRecBegin:
        // Blocks nested too deeply fail the read, since one more push would write past the stack.
        if (r.depth >= kXlsChartMaxDepth)
            return generalErrUnknownError;
        r.stack[r.depth++] = r.kind;
        return kQelOk;
    case kRecEnd:
        // An END without its BEGIN closes nothing.
        if (r.depth == 0)
            return kQelOk;
        --r.depth;
        // Forgetting the series here is what sends a later DATAFORMAT block's formats to the
        // chart's defaults instead of the last series.
        if (r.stack[r.depth] == kBlockAxis)
            r.axis = kNone;
        else if (r.stack[r.depth] == kBlockSeries)
            r.series = kNone;
        return kQelOk;
    case kRecPlotArea:
        r.kind = kBlockPlotArea;
        return kQelOk;
    case kRecChart3D:
        if (n < 13)
            return kQelOk;
        for (uint32_t i = 0; i < 6; ++i)
            m->view3d[i] = int16_t(r.U16(2 * i));
        m->perspective = b[12] & 1;
        m->flags |= kChart3D;
        return kQelOk;
    case kRecDropBar:
        if (n >= 2)
            m->upDownGap = r.U16(0);
        m->upDownBars = 1;
        // Automatic until the block's own LINEFORMAT or AREAFORMAT, if present, replaces them.
        m->upDownFill.fillKind = 1;
        m->upDownFill.flags = kChartFormatAuto;
        m->upDownBorder.flags = kChartFormatAuto;
        r.kind = kBlockUpDownBars;
        return kQelOk;
    case kRecLegendException:
        if (ChartSeries* series = r.Series(); series && r.Top() == kBlockSeries && n >= 4 && (r.U16(2) & 1))
            series->flags |= 1;
        return kQelOk;
    case kRecShtProps:
        if (n >= 3) {
            // The file and the model number the last two modes the other way round: 1 becomes 2
            // and 2 becomes 1. A value of 3 or more leaves the mode unchanged.
            static constexpr int32_t kModes[3] = {0, 2, 1};
            if (b[2] < 3)
                m->emptyCells = kModes[b[2]];
        }
        return kQelOk;
    case kBiffRecBrai:
        return OnBrai(r, stream, position, buffer);
    case kRecSiIndex:
        // 1 values, 2 categories, 3 bubble sizes.
        if (n >= 2 && r.U16(0) >= 1 && r.U16(0) <= 3) {
            static constexpr uint32_t kKinds[3] = {kChartValues, kChartCategories, kChartBubbleSizes};
            r.valueKind = kKinds[r.U16(0) - 1];
        }
        return kQelOk;
    case kRecGelFrame:
        return OnGelFrame(r, stream, position);
    case kRecSerParent:
        // Only marked, not removed: taking the series out now would shift the columns of the
        // cached values still to come.
        if (r.Series() && r.Top() == kBlockSeries)
            r.auxiliary[r.series / 8] |= uint8_t(1u << (r.series % 8));
        return kQelOk;
    default:
        return kQelOk;
    }
}

} // namespace
} // namespace xls_chart_read

// Resets the model before reading, and a chart with no type record stays a pie. On failure the
// model holds whatever was read up to then and is not released here.
QelError XlsChartRead(XlsDocument* document, const EngineHost* host, BiffStream* stream, uint32_t position,
                      ChartModel* model) {
    using namespace xls_chart_read;
    if (!stream || !model)
        return generalErrInvalidParameter;
    ChartInit(model, host);
    model->type = kChartPie;
    // Charts of this format show a grey plot area unless they say otherwise.
    model->plotFill.color = ChartColorMake(0, 200, 200, 200);
    Reader r{};
    r.document = document;
    r.model = model;
    r.axis = r.series = kNone;
    r.point = kChartWholeSeries;
    r.valueKind = kChartValues;
    static_assert(kBiffRecordBufferSize >= 4 + kBiffMaxBody, "a whole record fits");
    // Two record buffers in one block: the first holds the current record, the second is working
    // space for OnBrai, so re-reading a link does not overwrite r.body.
    auto* buffer = static_cast<uint8_t*>(EngineAlloc(2 * kBiffRecordBufferSize));
    if (!buffer)
        return generalErrMemoryError;
    QelError e = kQelOk;
    // The loop ends only at an EOF record or on an error. Each step advances by the 4-byte header
    // plus the body length.
    for (uint32_t at = position;;) {
        e = BiffReadRecord(stream, at, buffer, kBiffWholeBody);
        if (e != kQelOk)
            break;
        const uint16_t type = uint16_t(ReadU16LE(buffer));
        r.length = ReadU16LE(buffer + 2);
        r.body = buffer + 4;
        if (type == kBiffRecEof)
            break;
        if ((e = OnRecord(r, type, stream, at, buffer + kBiffRecordBufferSize)) != kQelOk)
            break;
        r.previous = type;
        at += 4 + r.length;
    }
    EngineFree(buffer);
    ChartTextFree(&r.text);
    if (e != kQelOk)
        return e;
    // Error bars and trend lines are not drawn: their series go once every cached value, which
    // names series by their place in the file, has been read.
    for (uint32_t i = model->series.count; i-- > 0;) {
        if (!(r.auxiliary[i / 8] & (1u << (i % 8))))
            continue;
        ChartSeriesFree(ChartGetSeries(model, i));
        ChunkArrayRemoveAt(&model->series, i);
    }
    for (uint32_t i = 0; i < model->series.count; ++i)
        ChartGetSeries(model, i)->number = i;
    KeepPatternFills(model);
    // A chart other than a pie leaves here with a value axis: if the file gave none that is
    // present, one with an automatic line is added.
    if (model->type != kChartPie && !ChartFindAxisWithFlags(model, kChartAxisValue, kChartAxisPresent)) {
        const ChartAxis axis = AxisTemplate(kChartAxisValue);
        return ChunkArrayInsertAt(&model->axes, model->axes.count, &axis);
    }
    return kQelOk;
}

// Link id 0 is the name, 1 the values and 2 the categories; other ids are ignored. sheet may be
// null, as it is when called from OnBrai.
QelError XlsChartReadLinkFormula(XlsDocument* document, XlsSheet* sheet, const uint8_t* formula,
                                 uint32_t length, uint8_t id, ChartSeries* series) {
    static constexpr uint32_t kSlots[3] = {kChartName, kChartValues, kChartCategories};
    if (id > 2 || !document || !series)
        return kQelOk;
    const uint32_t slot = kSlots[id];
    // The old formula goes before the new one is parsed, so a link that cannot be used leaves the
    // slot empty and not pointing at the former cells.
    if (series->formulaPresent[slot]) {
        FormulaFree(&series->formulas[slot], 1);
        series->formulaPresent[slot] = 0;
    }
    Formula parsed{};
    int notComputable = 0;
    QelError e = FormulaFromBiff(DocumentFromXls(document), sheet ? SheetFromXls(sheet) : nullptr, formula,
                                 length, 0, 0, 0, &document->formulaScratch, &parsed, &notComputable);
    if (e == generalErrMemoryError)
        return e;
    // A formula that cannot be parsed or computed, or is empty, is not an error: the series simply
    // has no link in that slot. Only running out of memory is reported.
    if (e != kQelOk || notComputable || parsed.nodeCount == 0) {
        FormulaFree(&parsed, 1);
        return kQelOk;
    }
    // The series now owns the parsed nodes, so parsed must not be freed after this.
    series->formulas[slot] = parsed;
    series->formulaPresent[slot] = 1;
    return kQelOk;
}
