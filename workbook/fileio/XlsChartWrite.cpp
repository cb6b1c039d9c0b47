// A new chart substream written from a ChartSpec: page set-up, one series block per series linked
// to its cells, default texts, axes, plot area, the chart group with its type record and legend, the
// title, and the cached values read from the cells. The records are built in memory first and go
// into the workbook stream in one insertion, so that a failure leaves the stream as it was.
#include <cstring>
#include <initializer_list>

#include "foundation/base/ByteOrder.h"
#include "workbook/engine/charts/ChartBuild.h"
#include "workbook/engine/charts/ChartModel.h"
#include "workbook/engine/CellInfo.h"
#include "workbook/engine/CellValue.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/DocumentCalls.h"
#include "workbook/fileio/XlsChart.h"
#include "workbook/fileio/XlsChartRecordWriter.h"
#include "workbook/fileio/XlsDocument.h"
#include "workbook/engine/formula/FormulaBiff.h"
#include "workbook/engine/formula/FormulaNode.h"

// A namespace of its own: the library is built in unity groups.
namespace xls_chart_write {
// A null pointer and an empty string count alike as no text, so callers need no null test before
// asking.
bool HasText(const WCHAR* text) {
    return text && *text;
}

// The fixed LINEFORMAT used wherever the description asks for nothing special. WriteLineFormat is
// the variant for a chosen pattern and options.
void LineFormatTemplate(Writer& w) {
    w.Put(kRecLineFormat, Body().U32(0).U16(0).U16(0).U16(0x0005).U16(0));
}

void AreaFormatTemplate(Writer& w) {
    w.Put(kRecAreaFormat, Body().U32(0xFFFFFFFF).U32(0xFFFFFFFF).U16(1).U16(0x0001).U16(0).U16(0));
}

void MarkerFormatTemplate(Writer& w) {
    w.Put(kRecMarkerFormat, Body().U32(0).U32(0).U16(0).U16(0).U16(0x004D).U16(0x004D).U32(60));
}

void TextTemplate(Writer& w) {
    w.Put(kRecText, Body().U8(2).U8(2).U16(1).U32(0).Zeros(16).U16(0x4081).U16(0).U16(0).U16(0));
}

// The chart type of the description with its options; an area chart gets its AREA record too, without
// which no reader would know the chart group's type.
void WriteTypeRecord(Writer& w) {
    const ChartSpec* s = w.spec;
    const bool stacked = s->flags & kChartSpecStacked, percent = s->flags & kChartSpecPercent;
    // The line and area records share this encoding: stacked alone gives 1, percent alone 2, both
    // 3. The bar record keeps bit 0 for the horizontal flag, so its two stacking bits sit one
    // place higher: a horizontal, stacked, percent bar gives 1 + 2 + 4 = 7.
    const uint16_t stacking = uint16_t((stacked ? 1 : 0) | (percent ? 2 : 0));
    switch (s->type) {
    case kChartPie:
        w.Put(kRecPie, Body().U16(0).U16(0).U16((s->flags & kChartSpec3D) ? 1 : 0));
        break;
    case kChartBar: {
        const uint16_t options =
            uint16_t(((s->flags & kChartSpecHorizontal) ? 1 : 0) | (stacked ? 2 : 0) | (percent ? 4 : 0));
        // 0xFF9C is -100 as a signed 16-bit number. It is written only for stacked bars; bars side
        // by side get 0.
        w.Put(kRecBar, Body().U16(stacked ? 0xFF9C : 0).U16(50).U16(options));
        break;
    }
    case kChartScatter:
        w.Put(kRecScatter, Body().U16(100).U16(1).U16(0));
        break;
    case kChartLine:
        w.U16(kRecLine, stacking);
        break;
    case kChartArea:
        w.U16(kRecArea, stacking);
        break;
    default:
        // A type with no record of its own fails the whole build: XlsChartBuild returns this error
        // and frees what was written.
        w.error = generalErrInvalidParameter;
        break;
    }
}

void Write3D(Writer& w) {
    // A bar chart sets one more option bit (0x0002) than the other types.
    w.Put(kRecChart3D, Body().U16(20).U16(15).U16(30).U16(100).U16(100).U16(150).U16(
                           w.spec->type == kChartBar ? 0x0006 : 0x0004));
}

void WriteLineFormat(Writer& w, uint16_t pattern, uint16_t options) {
    w.Put(kRecLineFormat, Body().U32(0).U16(pattern).U16(0xFFFF).U16(options).U16(0x004F));
}

void WriteMarkerFormat(Writer& w, uint16_t kind) {
    w.Put(kRecMarkerFormat, Body().U32(0).U32(0).U16(kind).U16(0).U16(0x004F).U16(0x004F).U32(60));
}

void WriteAxisLine(Writer& w) {
    w.U16(kRecAxisLineFormat, 0);
    LineFormatTemplate(w);
    AreaFormatTemplate(w);
}

// SERIESTEXT with 16-bit characters; longer texts keep their first 255 units, never half a pair.
void WriteSeriesText(Writer& w, const WCHAR* text) {
    uint32_t count = 0;
    // Stops at the terminator or at 255 units, since the count must fit the single byte body[2].
    while (text[count] && count < 255)
        ++count;
    // Reading text[255] is in bounds because the 255 units before it are all non-zero, so it is at
    // worst the terminator. If the cut falls after a high surrogate, that unit goes too: 300 units
    // with 0xD83D at index 254 keep 254, for a body of 4 + 508 = 512 bytes.
    if (count == 255 && text[255] && text[254] >= 0xD800 && text[254] <= 0xDBFF)
        --count;
    uint8_t body[4 + 2 * 255];
    body[0] = body[1] = 0;
    body[2] = uint8_t(count);
    // Marks the characters as 16-bit; ReadChartTitle tests this bit before it decodes a title.
    body[3] = 1;
    for (uint32_t i = 0; i < count; ++i)
        WriteU16LE(body + 4 + 2 * i, uint16_t(text[i]));
    w.Put(0x100D, body, 4 + 2 * count);
}

// A BRAI: reference type 0 (none), 1 (literal, its text following) or 2 (the cells of range).
void WriteBrai(Writer& w, uint8_t id, uint8_t referenceType, const WCHAR* text, const RangeRef* range) {
    // The range branch below assigns w.error, so without this test a later success would wipe out
    // an earlier failure.
    if (w.error != kQelOk)
        return;
    if (referenceType > 2 || (referenceType == 2 && !range)) {
        w.error = generalErrUnknownError;
        return;
    }
    // Eight fixed bytes, then the formula of the range. Bytes 6 and 7 hold the formula's token
    // length and stay 0 for the types without cells.
    uint8_t body[kBiffMaxBody];
    body[0] = id;
    body[1] = referenceType;
    WriteU16LE(body + 2, 0);
    WriteU16LE(body + 4, 0);
    WriteU16LE(body + 6, 0);
    uint32_t size = 8;
    if (referenceType == 2) {
        Document* document = DocumentFromXls(w.document);
        // The sheets of the range are registered before the formula is converted, so that the
        // conversion can refer to them. A range without a sheet skips this step.
        if (range->first.sheet &&
            (w.error = XlsDocAddExternSheet(document, static_cast<Sheet*>(range->first.sheet),
                                            static_cast<Sheet*>(range->last.sheet))) != kQelOk)
            return;
        FormulaNode* node = FormulaNodeAlloc();
        if (!node) {
            w.error = generalErrMemoryError;
            return;
        }
        // A formula of one node, the range itself. From here the node belongs to the formula and
        // is released through FormulaFree, whether or not the conversion succeeds.
        Formula formula{};
        formula.nodeCount = 1;
        formula.nodes = node;
        uint32_t tokens = 0, total = 0;
        w.error = FormulaNodeSetRange(node, range);
        if (w.error == kQelOk)
            w.error = FormulaToBiff(document, body + 8, kBiffMaxBody - 8, &tokens, &total, nullptr, 0, 0,
                                    &formula, kBiffNameFormula, 1);
        FormulaFree(&formula, 1);
        if (w.error != kQelOk)
            return;
        // The field takes the token length alone, while the record grows by the total that
        // FormulaToBiff reports.
        WriteU16LE(body + 6, uint16_t(tokens));
        size += total;
    }
    w.Put(0x1051, body, size);
    // The text record has to follow its BRAI directly. A null or empty literal writes the BRAI
    // alone.
    if (referenceType == 1 && HasText(text))
        WriteSeriesText(w, text);
}

// Writes one text block. The literal comes before the OBJECTLINK because ReadChartTitle takes the
// last SERIESTEXT it saw before the link. A negative target, or a missing text, leaves the link
// out, so the default texts and the legend's text stay unattached.
void WriteText(Writer& w, const WCHAR* text, int32_t target, bool fontX) {
    TextTemplate(w);
    w.Begin();
    if (fontX)
        w.U16(kRecFontX, 0);
    WriteBrai(w, 0, 1, text, nullptr);
    if (target >= 0 && HasText(text))
        w.Put(kRecObjectLink, Body().U16(uint16_t(target)).U16(0).U16(0));
    w.End();
}

uint32_t PointCount(const ChartSpec* spec) {
    // Points run across the direction of the series. With series in columns the flag passed is
    // false and rows are counted: ten rows by three columns give 10 points.
    return ChartRangeLineCount(spec, spec->seriesInColumns == 0);
}

bool HasXLine(const ChartSpec* spec) {
    // Only a scatter chart takes X values from the cells, and only if there is more than one line,
    // so that a line is left for the Y values.
    return spec->type == kChartScatter && ChartRangeLineCount(spec, spec->seriesInColumns != 0) > 1;
}

void WriteSeries(Writer& w, uint32_t index, uint32_t count) {
    const ChartSpec* s = w.spec;
    const uint32_t points = PointCount(s);
    // XlsChartBuild refuses such a range before it writes any series; the limit is held here too
    // because the count goes into 16-bit fields.
    if (points > kChartMaxPoints) {
        w.error = generalErrUnknownError;
        return;
    }
    w.Put(kRecSeries, Body().U16(1).U16(1).U16(uint16_t(points)).U16(uint16_t(points)).U16(1).U16(0));
    w.Begin();
    // The series count comes from the range, not from the titles, so index can lie past the titles
    // given. Such a series gets a literal BRAI with no text after it.
    WriteBrai(w, 0, 1, index < s->seriesCount && s->seriesTitles ? s->seriesTitles[index] : nullptr, nullptr);
    RangeRef range{};
    ChartSourceGetSeriesRange(s, &range, index, kChartValues);
    WriteBrai(w, 1, 2, nullptr, &range);
    if (HasXLine(s)) {
        ChartSourceGetSeriesRange(s, &range, index, kChartCategories);
        WriteBrai(w, 2, 2, nullptr, &range);
    } else {
        // The category reference is written even when there is none, as type 0, so each series has
        // its four BRAI records, ids 0 to 3, in order.
        WriteBrai(w, 2, 0, nullptr, nullptr);
    }
    WriteBrai(w, 3, 1, nullptr, nullptr);
    w.Put(kRecDataFormat, Body().U16(0xFFFF).U16(uint16_t(index)).U16(uint16_t(index)).U16(0));
    w.Begin();
    w.U16(kRecBarShape, 0);
    // Without extra lines every series carries its own formats. With extraLines 1 only the last
    // one does, and with 2 none: the rest hold just the BARSHAPE record and WriteChartGroup writes
    // a DATAFORMAT block for the group.
    if (s->extraLines == 0) {
        LineFormatTemplate(w);
        AreaFormatTemplate(w);
        w.U16(kRecPieFormat, 0);
        w.U16(kRecSerFmt, 0);
        WriteMarkerFormat(w, 2);
    } else if (s->extraLines == 1 && index + 1 == count) {
        // With four series this runs for index 3 only, since 3 + 1 == 4.
        WriteLineFormat(w, 5, 0);
        AreaFormatTemplate(w);
        w.U16(kRecPieFormat, 0);
        WriteMarkerFormat(w, 6);
    }
    w.End();
    w.U16(kRecSerToCrt, 0);
    w.End();
}

void WriteValueRange(Writer& w) {
    w.Put(kRecValueRange, Body().Zeros(40).U16(0x011F));
}

// Opens the axis parent block and leaves it open: the chart group belongs inside it, and
// WriteChartGroup writes the matching end. The two must be called in this order, one directly
// after the other.
void WriteAxes(Writer& w) {
    const ChartSpec* s = w.spec;
    w.U16(kRecAxesUsed, 1);
    w.Put(kRecAxisParent, Body().U16(0).U32(286).U32(506).U32(3111).U32(3057));
    w.Begin();
    for (uint16_t type = 0; type < 2; ++type) {
        w.Put(kRecAxis, Body().U16(type).Zeros(16));
        w.Begin();
        // Bar and line charts get a category scale on axis 0 and a value scale on axis 1; a
        // scatter chart gets value scales on both. The other types write no scale record.
        if (s->type == kChartBar || s->type == kChartLine) {
            if (type == 0) {
                w.Put(kRecCatSerRange, Body().U16(1).U16(1).U16(1).U16(0x0001));
                w.Put(kRecAxcExt, Body().U16(0).U16(0).U16(1).U16(0).U16(1).U16(0).U16(0).U16(0).U16(0x00EF));
            } else {
                WriteValueRange(w);
            }
        } else if (s->type == kChartScatter) {
            WriteValueRange(w);
        }
        w.Put(kRecTick, Body().U8(2).U8(0).U8(3).U8(1).U32(0).Zeros(16).U16(0x0023).U16(0).U16(0));
        if (type == 0) {
            WriteAxisLine(w);
        } else {
            // Gridlines are an axis line too: a format must follow them.
            w.U16(kRecAxisLineFormat, 1);
            LineFormatTemplate(w);
        }
        w.End();
    }
    // Axis titles are linked by target number: 3 for the X axis, 2 for the Y axis, as 1 is for the
    // chart title. They are left out when empty.
    if (HasText(s->xTitle))
        WriteText(w, s->xTitle, 3, true);
    if (HasText(s->yTitle))
        WriteText(w, s->yTitle, 2, true);
    w.Empty(kRecPlotArea);
    w.Put(kRecFrame, Body().U16(0).U16(0x0003));
    w.Begin();
    LineFormatTemplate(w);
    AreaFormatTemplate(w);
    w.End();
}

void WriteLegend(Writer& w) {
    w.Put(kRecLegend, Body().U32(3442).U32(1969).U32(541).U32(128).U8(3).U8(1).U16(0x0037));
    w.Begin();
    // The target 0 has no effect here: with a null text WriteText writes no link.
    WriteText(w, nullptr, 0, false);
    w.End();
}

// Writes the group in the order type record, 3D record, legend, extra lines, default format. It
// ends two blocks, its own and the one WriteAxes left open.
void WriteChartGroup(Writer& w) {
    const ChartSpec* s = w.spec;
    w.Put(kRecChartFormat, Body().Zeros(16).U16(s->type == kChartPie ? 1 : 0).U16(0));
    w.Begin();
    WriteTypeRecord(w);
    if (s->flags & kChartSpec3D)
        Write3D(w);
    WriteLegend(w);
    if (s->extraLines == 1) {
        w.U16(kRecChartLine, 1);
        LineFormatTemplate(w);
    } else if (s->extraLines == 2) {
        // Two identical DROPBAR blocks, each with its own line and area format.
        for (int i = 0; i < 2; ++i) {
            w.U16(kRecDropBar, 150);
            w.Begin();
            WriteLineFormat(w, 0, 1);
            AreaFormatTemplate(w);
            w.End();
        }
        w.U16(kRecChartLine, 1);
        WriteLineFormat(w, 0, 0);
    }
    // The group's own format block, needed because WriteSeries leaves out most or all series
    // formats in these two cases.
    if (s->extraLines == 1 || s->extraLines == 2) {
        w.Put(kRecDataFormat, Body().U16(0).U16(0).U16(0xFFFD).U16(0));
        w.Begin();
        w.U16(kRecBarShape, 0);
        WriteLineFormat(w, 5, 0);
        AreaFormatTemplate(w);
        w.U16(kRecPieFormat, 0);
        MarkerFormatTemplate(w);
        w.End();
    }
    w.End(); // chart group
    w.End(); // axis parent
}

// Writes one cached value. A missing cell, a null sheet or a cell of class kCellRange gives 0, so
// that every point has a record; only a failed lookup stops the build.
void WriteNumber(Writer& w, uint32_t point, uint32_t series, Sheet* sheet, uint32_t column, uint32_t row) {
    if (w.error != kQelOk)
        return;
    double value = 0;
    CellInfo info;
    CellInfoInit(&info);
    // Keeps the cell handle alive past the lookup, since the value is read through it afterwards.
    info.flags = kCellInfoKeepHandle;
    QelError e = sheet ? SheetLookupCell(sheet, column, row, &info, nullptr) : kQelOk;
    if (e == kQelOk && (info.flags & kCellInfoExists) && info.handle && info.handle->value.cls != kCellRange)
        value = ValueToDouble(&info.handle->value.value);
    // Released before the error is looked at, so that both ways out give the handle back.
    CellInfoRelease(&info);
    if (e != kQelOk) {
        w.error = e;
        return;
    }
    Body body;
    body.U16(uint16_t(point)).U16(uint16_t(series)).U16(0).Zeros(8);
    // The value overwrites the eight zero bytes reserved above; it starts at 6, after the three
    // 16-bit fields.
    std::memcpy(body.bytes + 6, &value, 8);
    w.Put(kBiffRecNumber, body);
}

// The cell of a range at point p along it.
void PointCell(const ChartSpec* spec, const RangeRef& range, uint32_t p, uint32_t* column, uint32_t* row) {
    *column = range.first.column < range.last.column ? range.first.column : range.last.column;
    *row = range.first.row < range.last.row ? range.first.row : range.last.row;
    // The step is taken from the top left corner, whichever way round the range was given: for
    // B5:B2 with series in columns, point 2 is B4.
    if (spec->seriesInColumns)
        *row += p;
    else
        *column += p;
}

void WriteSeriesCellsFor(Writer& w, uint32_t mode, uint32_t count) {
    const ChartSpec* s = w.spec;
    const uint32_t points = PointCount(s);
    // Points outside, series inside: all series of point 0 come first, then all of point 1. Both
    // loops stop at the first error.
    for (uint32_t p = 0; p < points && w.error == kQelOk; ++p) {
        for (uint32_t i = 0; i < count && w.error == kQelOk; ++i) {
            RangeRef range{};
            ChartSourceGetSeriesRange(s, &range, i, mode == 1 ? kChartCategories : kChartValues);
            uint32_t column = 0, row = 0;
            PointCell(s, range, p, &column, &row);
            WriteNumber(w, p, i, static_cast<Sheet*>(range.first.sheet), column, row);
        }
    }
}

void WriteCachedValues(Writer& w, uint32_t count) {
    // Each SIINDEX record heads the values that follow it: 2 the X values, 1 the series values.
    // The headings are written even with nothing under them, as 2 is without an X line and 3
    // always is.
    w.U16(kRecSiIndex, 2);
    if (HasXLine(w.spec))
        WriteSeriesCellsFor(w, 1, count);
    w.U16(kRecSiIndex, 1);
    WriteSeriesCellsFor(w, 0, count);
    w.U16(kRecSiIndex, 3);
}

} // namespace xls_chart_write

// Appends one record, a four-byte header and the body, at the end of the buffer. On failure the
// bytes already there stay valid and owned by the caller.
QelError XlsChartBytesPut(XlsChartBytes* bytes, uint16_t type, const uint8_t* body, uint32_t size) {
    if (size > kBiffMaxBody)
        return generalErrUnknownError;
    if (bytes->size + 4 + size > bytes->capacity) {
        // Doubles from 4,096 until the record fits: with 4,090 bytes used, a 20-byte body needs
        // 4,114 and the buffer grows to 8,192.
        uint32_t capacity = bytes->capacity ? bytes->capacity : 4096;
        while (capacity < bytes->size + 4 + size)
            capacity *= 2;
        // Held in a local first, so that a failed call does not lose the pointer to the old
        // buffer.
        auto* data = static_cast<uint8_t*>(EngineRealloc(bytes->data, capacity));
        if (!data)
            return generalErrMemoryError;
        bytes->data = data;
        bytes->capacity = capacity;
    }
    uint8_t* p = bytes->data + bytes->size;
    WriteU16LE(p, type);
    WriteU16LE(p + 2, uint16_t(size));
    if (size)
        std::memcpy(p + 4, body, size);
    bytes->size += 4 + size;
    return kQelOk;
}

// Resets the structure as well, because XlsChartWrite frees the same bytes again after a failed
// build has already done so.
void XlsChartBytesFree(XlsChartBytes* bytes) {
    EngineFree(bytes->data);
    *bytes = XlsChartBytes{};
}

// Appends to out, which must come in zeroed. The substream's BOF is not written here and has to be
// in the stream already. XlsDocInsertChartSheet passes writeEof false because XlsChartInsert
// places the bytes in front of an EOF that exists.
QelError XlsChartBuild(XlsDocument* document, const ChartSpec* spec, bool writeEof, XlsChartBytes* out) {
    using namespace xls_chart_write;
    if (!document || !spec || !out)
        return generalErrInvalidParameter;
    const uint32_t count = ChartSpecSeriesCapacity(spec);
    // The limits differ at the edge: a series count equal to kChartMaxSeries is refused, while
    // exactly kChartMaxPoints points pass.
    if (count >= kChartMaxSeries || PointCount(spec) > kChartMaxPoints)
        return sheetErrChartDataTooLarge;
    Writer w{document, spec, out, kQelOk};
    w.Empty(kRecHeader);
    w.Empty(kRecFooter);
    w.U16(kRecHCenter, 0);
    w.U16(kRecVCenter, 0);
    w.Put(kRecSetup,
          Body().U16(0).U16(100).U16(0).U16(1).U16(1).U16(0x0004).U16(600).U16(600).Zeros(16).U16(1));
    w.U16(kRecPrintSize, 3);
    w.U16(kRecUnits, 0);
    w.Put(kRecChart, Body().Zeros(16));
    // This block holds everything up to the chart title; the cached values and window settings
    // come after its end.
    w.Begin();
    w.Put(kRecScl, Body().U16(1).U16(1));
    w.Put(kRecPlotGrowth, Body().U32(0x00010000).U32(0x00010000));
    for (uint32_t i = 0; i < count; ++i)
        WriteSeries(w, i, count);
    w.Put(kRecShtProps, Body().U16(0x000E).U8(0).U8(0));
    // Default texts, with target -1 because they belong to no object.
    for (uint16_t kind : {uint16_t(2), uint16_t(3)}) {
        w.U16(kRecDefaultText, kind);
        WriteText(w, nullptr, -1, true);
    }
    WriteAxes(w);
    WriteChartGroup(w);
    if (HasText(spec->title))
        WriteText(w, spec->title, 1, false);
    w.End();
    WriteCachedValues(w, count);
    // A chart sheet's window settings (the short form of a chart sheet), which readers that take
    // the sheet as a sheet require before its EOF.
    w.Put(kBiffRecWindow2, Body().U16(0).U16(0).U16(0).U16(0).U16(0));
    if (writeEof)
        w.Empty(kBiffRecEof);
    // Failures of the steps above collect in w.error and are answered once, here, so the caller
    // never receives part of a chart.
    if (w.error != kQelOk)
        XlsChartBytesFree(out);
    return w.error;
}

// Walks the records from position, which must be the start of one, to the first EOF. A record at
// 1,000 with a 12-byte body leads to 1,016. *eof is set only on success.
QelError XlsChartFindEof(BiffStream* stream, uint32_t position, uint32_t* eof) {
    uint32_t at = position;
    for (;;) {
        uint16_t type = 0, length = 0;
        QelError e = BiffReadRecordHeader(stream, at, &type, &length);
        if (e != kQelOk)
            return e;
        // A length beyond the record limit means the walk is not on a real header, so it stops
        // instead of jumping on.
        if (length > kBiffMaxBody)
            return generalErrUnknownError;
        if (type == kBiffRecEof)
            break;
        at += 4 + length;
    }
    *eof = at;
    return kQelOk;
}

// Position may be any record start in the target substream, such as its BOF. The bytes stay the
// caller's to free. Stored positions are shifted only once all the bytes are in.
QelError XlsChartInsert(XlsDocument* document, const XlsChartBytes* bytes, uint32_t position) {
    if (!document || !bytes)
        return generalErrInvalidParameter;
    BiffStream* stream = document->stream;
    // The chart goes in front of the substream's EOF.
    uint32_t eof = 0;
    if (QelError e = XlsChartFindEof(stream, position, &eof); e != kQelOk)
        return e;
    ExtentStream* extent = BiffGetExtentStream(stream);
    if (!extent)
        return generalErrUnknownError;
    QelError e = kQelOk;
    // A short insertion is a failure even when no error was reported, hence the general error as a
    // fallback.
    if (ExtentStreamInsert(extent, bytes->data, bytes->size, eof, &e) != bytes->size)
        return e != kQelOk ? e : generalErrUnknownError;
    // One report for the whole chart.
    return XlsDocShiftPositions(document, eof, int32_t(bytes->size));
}

QelError XlsChartWrite(XlsDocument* document, const ChartSpec* spec, bool writeEof, uint32_t position) {
    XlsChartBytes bytes{};
    QelError e = XlsChartBuild(document, spec, writeEof, &bytes);
    if (e == kQelOk)
        e = XlsChartInsert(document, &bytes, position);
    XlsChartBytesFree(&bytes);
    return e;
}
