// The chart part reader: the open-time summary and the whole read into the chart model.
#include "workbook/fileio/chartparts/ChartPartRead.h"

#include <cmath>
#include <cstring>
#include <string>

#include "workbook/engine/charts/ChartBuild.h"
#include "workbook/engine/CellValue.h"
#include "workbook/base/EngineHost.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/Workbook.h"
#include "workbook/fileio/XlsxPackage.h"
#include "workbook/fileio/XmlQuery.h"
#include "workbook/fileio/XmlText.h"

// Reads a chart part by pulling tokens from one tokenizer, at two levels of detail.
// ChartPartReadSummaryFrom takes just the title and whether the first chart type can be drawn,
// while ChartPartReadChartSpace fills a ChartModel by going down through the chart, plot area,
// type group and series. An element reader starts on its element's start tag, notes the depth and
// pulls tokens up to the end tag of that depth. The current token is shared through the
// ChartPartReader, so a nested call replaces it. Axis numbers are scaled when the plot area ends,
// and the style is applied last.
const ChartTypeElement ChartTypeElementTable[kChartTypeElementCount] = {
    {"c:area3DChart", true, kChartArea, 1},     {"c:areaChart", true, kChartArea, 0},
    {"c:bar3DChart", true, kChartBar, 1},       {"c:barChart", true, kChartBar, 0},
    {"c:bubbleChart", false, kChartScatter, 0}, {"c:doughnutChart", true, kChartPie, 0},
    {"c:line3DChart", true, kChartLine, 1},     {"c:lineChart", true, kChartLine, 0},
    {"c:ofPieChart", false, 5, 0},              {"c:pie3DChart", true, kChartPie, 1},
    {"c:pieChart", true, kChartPie, 0},         {"c:radarChart", false, 5, 0},
    {"c:scatterChart", true, kChartScatter, 0}, {"c:stockChart", true, kChartLine, 0},
    {"c:surface3DChart", false, 5, 1},          {"c:surfaceChart", false, 5, 0},
};

namespace {

// The lengths are compared first, so a name never matches a longer one that begins with it: c:v is
// not taken for c:val.
bool ChartReadTagIs(const XmlToken& token, const char* name) {
    return token.text && token.textLength == std::strlen(name) && std::memcmp(token.text, name, token.textLength) == 0;
}
// For elements whose content has to be read. The empty form does not pass, which keeps a reader
// that waits for an end tag from running on past the element.
bool ChartReadIsStart(const XmlToken& token, const char* name) {
    return token.kind == kXmlTokenStartTag && ChartReadTagIs(token, name);
}
// For elements that matter by their attributes or their mere presence, so the open and the empty
// form both pass.
bool ChartReadIsElement(const XmlToken& token, const char* name) {
    return (token.kind == kXmlTokenStartTag || token.kind == kXmlTokenEmptyElement) && ChartReadTagIs(token, name);
}
// An end tag has the depth of its start tag, so the depth alone tells an element's own end from
// the ends of its children.
bool ChartReadAtEnd(const XmlToken& token, int32_t depth) {
    return token.kind == kXmlTokenEndTag && token.depth == depth;
}
// Does nothing on an empty element, on text or on an end tag, so it can follow any attribute read.
// After a start tag it has to be called, or the element read in full, if the children are not to
// turn up in the caller's loop.
QelError ChartReadSkip(ChartPartReader* reader) {
    if (reader->token.kind != kXmlTokenStartTag) return kQelOk;
    return ChartPartResultToCode(XmlTokenizerSkipElement(reader->tokenizer, nullptr, nullptr));
}
// A required integer attribute; 0x07370007 when it is missing.
QelError ChartReadInt(const XmlToken& token, const char* name, int32_t* value) {
    // Whatever code the getter fails with, the caller sees generalErrItemNotFound.
    return XmlElementGetIntAttribute(&token, name, value) == kQelOk ? kQelOk : generalErrItemNotFound;
}
QelError ChartReadDouble(const XmlToken& token, const char* name, double* value) {
    return XmlElementGetDoubleAttribute(&token, name, value) == kQelOk ? kQelOk : generalErrItemNotFound;
}
int32_t ChartReadClamp(int32_t v, int32_t low, int32_t high) { return v < low ? low : v > high ? high : v; }

// Grows a value list with empty values to n.
QelError ChartReadGrowList(ChartValueList* list, uint32_t n) {
    // A list that already has n values or more is left as it is, so nothing is cut off.
    const Value empty{};
    while (list->values.count < n)
        if (QelError e = ChunkArrayInsertAt(&list->values, list->values.count, &empty)) return e;
    return kQelOk;
}

// Reads the inside of a reference or a number literal into the list, and the formula into the
// series. The cache elements are stepped into instead of skipped, so this one loop meets the count
// and the points whether or not a cache wraps them. The text flag says whether points become texts
// or numbers.
QelError ChartReadReference(ChartPartReader* reader, bool text, ChartSeries* series, ChartValueList* list,
                            uint32_t kind) {
    if (reader->token.kind != kXmlTokenStartTag) return kQelOk;
    const int32_t depth = reader->token.depth;
    bool counted = false;
    for (;;) {
        if (QelError e = ChartPartNextToken(reader)) return e;
        const XmlToken& t = reader->token;
        if (ChartReadAtEnd(t, depth)) return kQelOk;
        if (ChartReadIsElement(t, "c:ptCount")) {
            int32_t count = 0;
            if (QelError e = ChartReadInt(t, "val", &count)) return e;
            // The limit is checked before the list grows, so the file's number cannot ask for
            // memory without bound. A count may equal kChartMaxPoints, but an index must stay
            // below it.
            if (count < 0 || uint32_t(count) > kChartMaxPoints) return sheetErrChartDataTooLarge;
            counted = true;
            if (QelError e = ChartReadGrowList(list, uint32_t(count))) return e;
            if (QelError e = ChartReadSkip(reader)) return e;
        } else if (ChartReadIsElement(t, "c:pt")) {
            int32_t idx = 0;
            if (QelError e = ChartReadInt(t, "idx", &idx)) return e;
            if (idx < 0 || uint32_t(idx) >= kChartMaxPoints) return sheetErrChartDataTooLarge;
            // After a count of 3 on a new list, index 2 passes and index 3 ends the read with an
            // error.
            if (counted && uint32_t(idx) >= list->values.count) return generalErrUnknownError;
            // Without a count the cache grows to each point.
            if (QelError e = ChartReadGrowList(list, uint32_t(idx) + 1)) return e;
            if (t.kind != kXmlTokenStartTag) return generalErrItemNotFound;
            // t refers to the reader's shared token and changes with the next read, so the depth
            // is copied first.
            const int32_t pointDepth = t.depth;
            bool found = false;
            for (;;) {
                if (QelError e = ChartPartNextToken(reader)) return e;
                if (ChartReadAtEnd(reader->token, pointDepth)) break;
                // A c:v counts when it lies directly below the point; other elements there are
                // skipped with all they hold.
                if (!ChartReadIsElement(reader->token, "c:v") || reader->token.depth != pointDepth + 1) {
                    if (QelError e = ChartReadSkip(reader)) return e;
                    continue;
                }
                found = true;
                std::string raw;
                if (reader->token.kind == kXmlTokenStartTag) {
                    if (QelError e = ChartPartNextToken(reader)) return e;
                    if (reader->token.kind == kXmlTokenText) raw.assign(reader->token.text, reader->token.textLength);
                    else if (ChartReadAtEnd(reader->token, pointDepth)) break;
                }
                // A c:v without text gives an empty string in a text cache and an empty value in a
                // number cache.
                Value value{};
                if (text) {
                    WCHAR* wide = nullptr;
                    if (QelError e = ChartPartDecodeWide(raw.c_str(), 0, &wide)) return e;
                    value.type = kValueText;
                    value.text = wide;
                } else if (!raw.empty()) {
                    SmallStr decoded;
                    SmallStrInit(&decoded);
                    QelError e = XmlDecodeText(raw.c_str(), &decoded, 0, 1);
                    const double number = e == kQelOk ? XmlTextToDouble(SmallStrNarrow(&decoded)) : 0;
                    // Freed before the error is looked at, so the failing path releases the buffer
                    // too.
                    SmallStrFree(&decoded);
                    if (e) return e;
                    // Numbers that are not finite have no place in a chart: the point is empty.
                    if (std::isfinite(number)) {
                        value.type = kValueNumber;
                        value.number = number;
                    }
                }
                auto* slot = static_cast<Value*>(ChunkArrayAt(&list->values, uint32_t(idx)));
                // Frees what the slot held, so a repeated index replaces the earlier value and the
                // last one wins.
                ValueFree(slot);
                *slot = value;
            }
            if (!found) return generalErrItemNotFound;
        } else if (ChartReadIsStart(t, "c:f")) {
            std::string raw;
            if (QelError e = ChartPartNextToken(reader)) return e;
            if (reader->token.kind == kXmlTokenText) raw.assign(reader->token.text, reader->token.textLength);
            Formula* slot = nullptr;
            uint8_t* present = nullptr;
            // A c:f without text leaves the formula unset, and so does a kind that has a value
            // list but no formula slot.
            if (!raw.empty() && ChartSeriesFormulaSlot(series, kind, &slot, &present))
                if (QelError e = ChartPartParseFormula(reader, raw.c_str(), slot, present)) return e;
        } else if (t.kind == kXmlTokenStartTag && !ChartReadTagIs(t, "c:numCache") &&
                   !ChartReadTagIs(t, "c:strCache")) {
            if (QelError e = ChartReadSkip(reader)) return e;
        }
    }
}

QelError ChartReadDataSource(ChartPartReader* reader, ChartSeries* series, uint32_t kind) {
    // A repeated element of the same kind reuses its list. The list is added before the content is
    // looked at, so the series has one even when the source is empty or of a form that is skipped.
    ChartValueList* list = ChartSeriesFindValueList(series, kind);
    if (!list && !(list = ChartSeriesAddValueList(series, kind))) return generalErrMemoryError;
    if (reader->token.kind != kXmlTokenStartTag) return kQelOk;
    const int32_t depth = reader->token.depth;
    for (;;) {
        if (QelError e = ChartPartNextToken(reader)) return e;
        const XmlToken& t = reader->token;
        if (ChartReadAtEnd(t, depth)) return kQelOk;
        if (t.depth != depth + 1) continue;
        QelError e = kQelOk;
        if (ChartReadIsStart(t, "c:numRef") || ChartReadIsStart(t, "c:numLit"))
            e = ChartReadReference(reader, false, series, list, kind);
        else if (ChartReadIsStart(t, "c:strRef"))
            e = ChartReadReference(reader, true, series, list, kind);
        else
            e = ChartReadSkip(reader); // literal strings and multi-level references are not read
        if (e) return e;
    }
}

// Front insertion is for formats of the whole series, which ChartNewWriteSeries takes from entry
// 0. Formats of single points are appended behind them.
QelError ChartReadInsertFront(ChunkArray* list, const void* element) { return ChunkArrayInsertAt(list, 0, element); }
QelError ChartReadAppend(ChunkArray* list, const void* element) {
    return ChunkArrayInsertAt(list, list->count, element);
}

QelError ChartReadDataPoint(ChartPartReader* reader, ChartSeries* series) {
    if (reader->token.kind != kXmlTokenStartTag) return kQelOk;
    const int32_t depth = reader->token.depth;
    // Formats met before c:idx would count for the whole series. The schema puts c:idx first in
    // the element, so a point has its index by the time its formats are read.
    uint16_t point = kChartWholeSeries;
    for (;;) {
        if (QelError e = ChartPartNextToken(reader)) return e;
        const XmlToken& t = reader->token;
        if (ChartReadAtEnd(t, depth)) return kQelOk;
        if (t.depth != depth + 1) continue;
        QelError e = kQelOk;
        if (ChartReadIsElement(t, "c:idx")) {
            int32_t idx = 0;
            if ((e = ChartReadInt(t, "val", &idx)) != kQelOk) return e;
            // The cast below keeps 16 bits, so kChartMaxPoints must not go above 65536, or a large
            // index would land on another point.
            if (idx < 0 || idx >= int32_t(kChartMaxPoints)) return sheetErrChartDataTooLarge;
            point = uint16_t(idx);
            e = ChartReadSkip(reader);
        } else if (ChartReadIsStart(t, "c:spPr")) {
            ChartShapeProps props;
            if ((e = ChartPartReadShapeProps(reader, &props)) != kQelOk) return e;
            ChartLineFormat line{};
            ChartAreaFormat area{};
            ChartFormatsFromShapeProps(&line, &area, &props);
            line.pointIndex = area.pointIndex = point;
            // Line and fill are added as a pair with the same point index, even when the shape
            // properties give just one of them.
            if ((e = ChartReadAppend(&series->lines, &line)) == kQelOk) e = ChartReadAppend(&series->fills, &area);
        } else if (ChartReadIsStart(t, "c:marker")) {
            ChartMarkerFormat marker;
            if ((e = ChartPartReadMarker(reader, &marker)) != kQelOk) return e;
            marker.pointIndex = point;
            e = point == kChartWholeSeries ? ChartReadInsertFront(&series->markers, &marker)
                                           : ChartReadAppend(&series->markers, &marker);
        } else {
            e = ChartReadSkip(reader);
        }
        if (e) return e;
    }
}

QelError ChartReadSeries(ChartPartReader* reader, ChartModel* model) {
    if (model->series.count + 1 >= kChartMaxSeries) return sheetErrChartDataTooLarge;
    ChartSeries series;
    // The series is built in a local variable and handed to the model at the end. Once this call
    // is made, an error has to be set in e and leave the loops, not return, so that
    // ChartSeriesFree is reached.
    ChartSeriesInit(&series, model->host ? &model->host->allocator : nullptr);
    series.lineMark = 1;
    QelError e = kQelOk;
    const int32_t depth = reader->token.depth;
    // An empty c:ser skips the loop but is still added to the model, as a series without data.
    const bool open = reader->token.kind == kXmlTokenStartTag;
    while (e == kQelOk && open) {
        if ((e = ChartPartNextToken(reader)) != kQelOk) break;
        const XmlToken& t = reader->token;
        if (ChartReadAtEnd(t, depth)) break;
        if (t.depth != depth + 1) continue;
        if (ChartReadIsElement(t, "c:idx")) {
            int32_t idx = 0;
            // The index is optional here, unlike that of a data point: when it is missing or
            // negative the series keeps the number it started with.
            if (XmlElementGetIntAttribute(&t, "val", &idx) == kQelOk && idx >= 0) series.number = uint32_t(idx);
            e = ChartReadSkip(reader);
        } else if (ChartReadIsStart(t, "c:tx")) {
            // There is no depth test inside c:tx, so a c:v is found directly below it as well as
            // deep in a string cache. When there are several, the last one gives the name.
            const int32_t txDepth = t.depth;
            while (e == kQelOk) {
                if ((e = ChartPartNextToken(reader)) != kQelOk) break;
                if (ChartReadAtEnd(reader->token, txDepth)) break;
                if (ChartReadIsStart(reader->token, "c:v")) {
                    std::string raw;
                    if ((e = ChartPartNextToken(reader)) != kQelOk) break;
                    if (reader->token.kind == kXmlTokenText) raw.assign(reader->token.text, reader->token.textLength);
                    WCHAR* name = nullptr;
                    if ((e = ChartPartDecodeWide(raw.c_str(), kXmlDecodeLineFeedToSpace, &name)) != kQelOk) break;
                    EngineFree(series.name.text);
                    series.name.text = name;
                    // The name is kept twice: in series.name and as the single value of the
                    // kChartName list. The list gets a copy of its own because the two are freed
                    // separately.
                    ChartValueList* list = ChartSeriesFindValueList(&series, kChartName);
                    if (!list && !(list = ChartSeriesAddValueList(&series, kChartName))) {
                        e = generalErrMemoryError;
                        break;
                    }
                    Value value{};
                    value.type = kValueText;
                    if (!(value.text = WStrDup(name))) {
                        e = generalErrMemoryError;
                        break;
                    }
                    // The old values are freed one by one before the array that holds them, which
                    // leaves the list empty for the one new value.
                    for (uint32_t i = 0; i < list->values.count; ++i)
                        ValueFree(static_cast<Value*>(ChunkArrayAt(&list->values, i)));
                    ChunkArrayFree(&list->values);
                    // Until the append succeeds the value belongs to this code, so a failure has
                    // to free it here.
                    if ((e = ChartReadAppend(&list->values, &value)) != kQelOk) ValueFree(&value);
                    if (ChartReadAtEnd(reader->token, txDepth)) break;
                } else if (ChartReadIsStart(reader->token, "c:f")) {
                    std::string raw;
                    if ((e = ChartPartNextToken(reader)) != kQelOk) break;
                    if (reader->token.kind == kXmlTokenText) raw.assign(reader->token.text, reader->token.textLength);
                    if (!raw.empty())
                        e = ChartPartParseFormula(reader, raw.c_str(), &series.formulas[kChartName],
                                                  &series.formulaPresent[kChartName]);
                    if (ChartReadAtEnd(reader->token, txDepth)) break;
                }
            }
        } else if (ChartReadIsStart(t, "c:val") || ChartReadIsStart(t, "c:yVal")) {
            e = ChartReadDataSource(reader, &series, kChartValues);
        } else if (ChartReadIsStart(t, "c:cat")) {
            // Set for c:cat and not for the x values of a scatter chart, though both end up in the
            // category list. ChartNewWriteSeries tells them apart again by the chart type.
            series.textCategories = 1;
            e = ChartReadDataSource(reader, &series, kChartCategories);
        } else if (ChartReadIsStart(t, "c:xVal")) {
            e = ChartReadDataSource(reader, &series, kChartCategories);
        } else if (ChartReadIsStart(t, "c:bubbleSize")) {
            e = ChartReadDataSource(reader, &series, kChartBubbleSizes);
        } else if (ChartReadIsStart(t, "c:errBars")) {
            const int32_t barsDepth = t.depth;
            while (e == kQelOk) {
                if ((e = ChartPartNextToken(reader)) != kQelOk) break;
                if (ChartReadAtEnd(reader->token, barsDepth)) break;
                // Just the direct children are looked at. The plus and minus amounts become value
                // lists of their own kinds, read in the same way as the series values.
                if (reader->token.depth != barsDepth + 1) continue;
                if (ChartReadIsStart(reader->token, "c:plus")) e = ChartReadDataSource(reader, &series, kChartErrorPlus);
                else if (ChartReadIsStart(reader->token, "c:minus"))
                    e = ChartReadDataSource(reader, &series, kChartErrorMinus);
                else e = ChartReadSkip(reader);
            }
        } else if (ChartReadIsStart(t, "c:dPt")) {
            e = ChartReadDataPoint(reader, &series);
        } else if (ChartReadIsStart(t, "c:marker")) {
            ChartMarkerFormat marker;
            // Put in front, so that entry 0 is the marker of the whole series even when data
            // points with markers were read before it.
            if ((e = ChartPartReadMarker(reader, &marker)) == kQelOk) e = ChartReadInsertFront(&series.markers, &marker);
        } else if (ChartReadIsStart(t, "c:spPr")) {
            ChartShapeProps props;
            if ((e = ChartPartReadShapeProps(reader, &props)) == kQelOk) {
                ChartLineFormat line{};
                ChartAreaFormat area{};
                ChartFormatsFromShapeProps(&line, &area, &props);
                line.pointIndex = area.pointIndex = kChartWholeSeries;
                // The line and the fill of the whole series go in front for the same reason, ahead
                // of formats for single points.
                if ((e = ChartReadInsertFront(&series.lines, &line)) == kQelOk)
                    e = ChartReadInsertFront(&series.fills, &area);
            }
        } else {
            e = ChartReadSkip(reader);
        }
    }
    // On success the model's list holds the series with its pointers, so it must not be freed
    // here. On failure nothing else refers to it and it is released.
    if (e == kQelOk) e = ChartReadAppend(&model->series, &series);
    if (e != kQelOk) ChartSeriesFree(&series);
    return e;
}

QelError ChartReadUpDownBars(ChartPartReader* reader, ChartModel* model) {
    // Set before the test for an empty element, because the element alone turns the bars on. Fill
    // and border start out as automatic.
    model->upDownBars = 1;
    model->upDownFill.flags |= kChartFormatAuto;
    model->upDownBorder.flags |= kChartFormatAuto;
    model->upDownFill.fillKind = 1;
    if (reader->token.kind != kXmlTokenStartTag) return kQelOk;
    const int32_t depth = reader->token.depth;
    for (;;) {
        if (QelError e = ChartPartNextToken(reader)) return e;
        const XmlToken& t = reader->token;
        if (ChartReadAtEnd(t, depth)) return kQelOk;
        if (t.depth != depth + 1) continue;
        QelError e = kQelOk;
        if (ChartReadIsElement(t, "c:gapWidth")) {
            int32_t gap = 150;
            if ((e = ChartReadInt(t, "val", &gap)) != kQelOk) return e;
            gap = ChartReadClamp(gap, 0, 500); // the schema's range
            // The model's gap runs the other way: 0 becomes 300, 150 becomes 210 and 500 becomes
            // 0. Without the clamp a gap over 500 would make the difference negative, and the
            // unsigned cast would turn that into a large number. ChartNewUpDownGap does the
            // reverse.
            model->upDownGap = uint16_t((500 - gap) * 300 / 500);
            e = ChartReadSkip(reader);
        } else if (ChartReadIsStart(t, "c:upBars") || ChartReadIsStart(t, "c:downBars")) {
            const int32_t barDepth = t.depth;
            for (;;) {
                if ((e = ChartPartNextToken(reader)) != kQelOk) return e;
                if (ChartReadAtEnd(reader->token, barDepth)) break;
                if (!ChartReadIsStart(reader->token, "c:spPr")) {
                    if ((e = ChartReadSkip(reader)) != kQelOk) return e;
                    continue;
                }
                ChartShapeProps props;
                if ((e = ChartPartReadShapeProps(reader, &props)) != kQelOk) return e;
                // The model has one fill and one border for both kinds of bar, so the shape
                // properties read last win; in the schema's order those are the down bars' own.
                model->upDownFill.fillKind = props.fillKind ? 2 : 0;
                model->upDownFill.color2 = props.fill;
                model->upDownBorder.pattern = props.linePattern;
                model->upDownBorder.color = props.line;
            }
        } else {
            e = ChartReadSkip(reader);
        }
        if (e) return e;
    }
}

} // namespace

// Gives the factor from the file's numbers to the model's. On the value axis of a percent chart
// 0.5 in the file is 50 in the model; elsewhere the two are equal. The reader multiplies by it and
// ChartNewWriteAxes divides, so both must go through this function for a chart to come back
// unchanged.
double ChartPartAxisScale(const ChartModel* model, const ChartAxis* axis) {
    const bool percent =
        (model->flags & kChartPercent) && model->type != kChartPie && model->type != kChartScatter;
    return percent && axis->type == kChartAxisValue ? 100.0 : 1.0;
}

namespace {

QelError ChartReadScaling(ChartPartReader* reader, ChartAxis* axis) {
    if (reader->token.kind != kXmlTokenStartTag) return kQelOk;
    const int32_t depth = reader->token.depth;
    for (;;) {
        if (QelError e = ChartPartNextToken(reader)) return e;
        const XmlToken& t = reader->token;
        if (ChartReadAtEnd(t, depth)) return kQelOk;
        if (t.depth != depth + 1) continue;
        if (ChartReadIsElement(t, "c:max")) {
            if (QelError e = ChartReadDouble(t, "val", &axis->maximum)) return e;
            // Clearing the bit marks the maximum as fixed; without c:max it stays automatic. The
            // number is stored as the file gives it, and ChartReadScaleAxes converts it later.
            axis->scaleFlags &= uint8_t(~2);
        } else if (ChartReadIsElement(t, "c:min")) {
            if (QelError e = ChartReadDouble(t, "val", &axis->minimum)) return e;
            axis->scaleFlags &= uint8_t(~1);
        }
        if (QelError e = ChartReadSkip(reader)) return e;
    }
}

QelError ChartReadAxis(ChartPartReader* reader, ChartAxis* axis) {
    axis->flags = kChartAxisPresent;
    axis->line.weight = 1;
    axis->line.pattern = 0;
    axis->line.flags = kChartFormatAuto;
    // The bits start set, which means automatic, and one is cleared when the file gives its
    // number: 1 for c:min, 2 for c:max, 4 for c:minorUnit and 8 for c:majorUnit. An axis with
    // nothing but a fixed maximum ends as 0x1D.
    axis->scaleFlags = 0x1F;
    axis->tickFlags = 24;
    axis->valueKind = 0;
    if (reader->token.kind != kXmlTokenStartTag) return kQelOk;
    const int32_t depth = reader->token.depth;
    for (;;) {
        if (QelError e = ChartPartNextToken(reader)) return e;
        const XmlToken& t = reader->token;
        if (ChartReadAtEnd(t, depth)) return kQelOk;
        if (t.depth != depth + 1) continue;
        QelError e = kQelOk;
        if (ChartReadIsElement(t, "c:majorGridlines")) {
            // The element's presence is what counts; a line format inside it is skipped.
            axis->flags |= kChartAxisMajorGrid;
            e = ChartReadSkip(reader);
        } else if (ChartReadIsElement(t, "c:minorGridlines")) {
            axis->flags |= kChartAxisMinorGrid;
            e = ChartReadSkip(reader);
        } else if (ChartReadIsElement(t, "c:majorUnit")) {
            if ((e = ChartReadDouble(t, "val", &axis->majorUnit)) != kQelOk) return e;
            axis->scaleFlags &= uint8_t(~8);
            e = ChartReadSkip(reader);
        } else if (ChartReadIsElement(t, "c:minorUnit")) {
            if ((e = ChartReadDouble(t, "val", &axis->minorUnit)) != kQelOk) return e;
            axis->scaleFlags &= uint8_t(~4);
            e = ChartReadSkip(reader);
        } else if (ChartReadIsStart(t, "c:spPr")) {
            ChartShapeProps props;
            if ((e = ChartPartReadShapeProps(reader, &props)) != kQelOk) return e;
            axis->line.color = props.line;
            axis->line.pattern = props.linePattern;
            axis->line.weight = 1;
            // Shape properties take the place of the automatic line, so the flag set at the start
            // is cleared.
            axis->line.flags &= uint8_t(~kChartFormatAuto);
        } else if (ChartReadIsStart(t, "c:scaling")) {
            e = ChartReadScaling(reader, axis);
        } else if (ChartReadIsStart(t, "c:title")) {
            e = ChartPartReadTitle(reader, &axis->title);
        } else if (ChartReadIsElement(t, "c:numFmt")) {
            if (const char* code = XmlElementGetAttribute(&t, "formatCode")) {
                WCHAR* format = nullptr;
                // The new format is decoded before the old one is freed, so a failure leaves the
                // axis with a string that its owner can still free.
                if ((e = ChartPartDecodeWide(code, 0, &format)) != kQelOk) return e;
                EngineFree(axis->numberFormat);
                axis->numberFormat = format;
            }
            e = ChartReadSkip(reader);
        } else {
            e = ChartReadSkip(reader);
        }
        if (e) return e;
    }
}

QelError ChartReadTypeGroup(ChartPartReader* reader, const ChartTypeElement* row, ChartModel* model) {
    // The model holds one type. In a plot area with several groups the last one sets it, while the
    // series of all the groups gather in the same list.
    model->type = row->type;
    // Bar direction and 3-D are settled anew for each group, so that neither is left over from the
    // group before.
    model->flags &= uint8_t(~kChartHorizontal);
    model->flags = uint8_t((model->flags & ~kChart3D) | (row->threeD ? kChart3D : 0));
    // The gap width that holds when the group has no c:gapWidth.
    model->option2 = 150;
    if (reader->token.kind != kXmlTokenStartTag) return kQelOk;
    const int32_t depth = reader->token.depth;
    for (;;) {
        if (QelError e = ChartPartNextToken(reader)) return e;
        const XmlToken& t = reader->token;
        if (ChartReadAtEnd(t, depth)) return kQelOk;
        if (t.depth != depth + 1) continue;
        QelError e = kQelOk;
        if (ChartReadIsElement(t, "c:barDir")) {
            const char* val = XmlElementGetAttribute(&t, "val");
            if (val && std::strcmp(val, "bar") == 0) model->flags |= kChartHorizontal;
            else if (val && std::strcmp(val, "col") == 0) model->flags &= uint8_t(~kChartHorizontal);
            e = ChartReadSkip(reader);
        } else if (ChartReadIsElement(t, "c:varyColors")) {
            int32_t vary = 0;
            if ((e = ChartReadInt(t, "val", &vary)) != kQelOk) return e;
            model->flags = uint8_t(vary ? model->flags | kChartVaryColors : model->flags & ~kChartVaryColors);
            e = ChartReadSkip(reader);
        } else if (ChartReadIsElement(t, "c:hiLowLines")) {
            // This flag sets a stock chart apart: the table gives c:stockChart the line type, and
            // ChartNewGroupElement goes by the flag to choose that element again.
            model->flags |= kChartHighLow;
            e = ChartReadSkip(reader);
        } else if (ChartReadIsStart(t, "c:upDownBars")) {
            e = ChartReadUpDownBars(reader, model);
        } else if (ChartReadIsElement(t, "c:overlap")) {
            int32_t overlap = 0;
            if ((e = ChartReadInt(t, "val", &overlap)) != kQelOk) return e;
            // The schema's range is -100 to 100, and clamping to it also makes the number fit the
            // 16-bit field: 250 becomes 100.
            model->option1 = int16_t(ChartReadClamp(overlap, -100, 100));
            e = ChartReadSkip(reader);
        } else if (ChartReadIsStart(t, "c:ser")) {
            e = ChartReadSeries(reader, model);
        } else if (ChartReadIsElement(t, "c:gapWidth")) {
            const char* val = XmlElementGetAttribute(&t, "val");
            const int16_t gap = int16_t(val ? std::atoi(val) : 150);
            model->option2 = int16_t(ChartReadClamp(gap, 0, 500));
            e = ChartReadSkip(reader);
        } else if (ChartReadIsElement(t, "c:grouping")) {
            const char* val = XmlElementGetAttribute(&t, "val");
            // Percent-stacked sets both flags, so a test for stacking finds it too. Plain stacked
            // clears the percent flag, clustered and standard clear both, and an unknown word
            // changes nothing.
            if (val && std::strcmp(val, "percentStacked") == 0) model->flags |= kChartStacked | kChartPercent;
            else if (val && std::strcmp(val, "stacked") == 0)
                model->flags = uint8_t((model->flags | kChartStacked) & ~kChartPercent);
            else if (val && (std::strcmp(val, "clustered") == 0 || std::strcmp(val, "standard") == 0))
                model->flags &= uint8_t(~(kChartStacked | kChartPercent));
            e = ChartReadSkip(reader);
        } else {
            e = ChartReadSkip(reader);
        }
        if (e) return e;
    }
}

// The grouping is known once every group of the plot area has been read.
void ChartReadScaleAxes(ChartModel* model) {
    // This may run just once for a model, since a second pass would multiply the numbers again. On
    // a percent chart a fixed maximum of 0.8 becomes 80. Automatic numbers are passed over,
    // because the file gave none to convert.
    for (uint32_t i = 0; i < model->axes.count; ++i) {
        auto* axis = static_cast<ChartAxis*>(ChunkArrayAt(&model->axes, i));
        const double factor = ChartPartAxisScale(model, axis);
        // An exact comparison is enough here, as ChartPartAxisScale returns either 1.0 or 100.0.
        if (factor == 1)
            continue;
        if (!(axis->scaleFlags & 1))
            axis->minimum *= factor;
        if (!(axis->scaleFlags & 2))
            axis->maximum *= factor;
        if (!(axis->scaleFlags & 4))
            axis->minorUnit *= factor;
        if (!(axis->scaleFlags & 8))
            axis->majorUnit *= factor;
    }
}

QelError ChartReadPlotArea(ChartPartReader* reader, ChartModel* model) {
    if (reader->token.kind != kXmlTokenStartTag) return kQelOk;
    const int32_t depth = reader->token.depth;
    for (;;) {
        if (QelError e = ChartPartNextToken(reader)) return e;
        const XmlToken& t = reader->token;
        if (ChartReadAtEnd(t, depth)) {
            ChartReadScaleAxes(model);
            return kQelOk;
        }
        if (t.depth != depth + 1) continue;
        QelError e = kQelOk;
        // A series axis, c:serAx, matches no branch below and is skipped. ChartNewWriteAxes makes
        // one for a 3-D line chart without help from the model.
        const bool valueAxis = ChartReadIsStart(t, "c:valAx");
        if (valueAxis || ChartReadIsStart(t, "c:catAx") || ChartReadIsStart(t, "c:dateAx")) {
            if (model->axes.count >= 16) {
                e = ChartReadSkip(reader); // a chart has a handful; the rest are not read
            } else {
                // The scatter test below needs model->type to be set already. That holds because
                // the schema puts the chart-type groups ahead of the axes in a plot area.
                ChartAxis axis{};
                // The first axis of a scatter chart is its x axis.
                axis.type = valueAxis && !(model->type == kChartScatter && model->axes.count == 0) ? kChartAxisValue
                                                                                                   : kChartAxisCategory;
                e = ChartReadAxis(reader, &axis);
                if (e == kQelOk) e = ChartReadAppend(&model->axes, &axis);
                // A successful append hands the title and the number format over to the list. If
                // reading or appending failed they still belong to this code and are freed here.
                if (e != kQelOk) {
                    ChartTextFree(&axis.title);
                    EngineFree(axis.numberFormat);
                }
            }
        } else if (ChartReadIsStart(t, "c:spPr")) {
            ChartShapeProps props;
            if ((e = ChartPartReadShapeProps(reader, &props)) == kQelOk)
                ChartFormatsFromShapeProps(&model->plotBorder, &model->plotFill, &props);
        } else if (const ChartTypeElement* row =
                       t.kind != kXmlTokenEndTag ? ChartTypeElementFind(t.text) : nullptr) {
            // The row's drawn flag is not looked at here: a type that the summary reports as not
            // drawn is read into the model all the same.
            e = ChartReadTypeGroup(reader, row, model);
        } else {
            e = ChartReadSkip(reader);
        }
        if (e) return e;
    }
}

// A legend's place from its c:legendPos ("r" when it names none; "tr", top right, counts as right).
QelError ChartReadLegend(ChartPartReader* reader, ChartModel* model) {
    // Set as soon as a legend is met, before its content, so an empty c:legend counts as right. A
    // chart without the element keeps the position the model already had.
    model->legendPosition = 'r';
    if (reader->token.kind != kXmlTokenStartTag) return kQelOk;
    const int32_t depth = reader->token.depth;
    for (;;) {
        if (QelError e = ChartPartNextToken(reader)) return e;
        const XmlToken& t = reader->token;
        if (ChartReadAtEnd(t, depth)) return kQelOk;
        if (t.depth == depth + 1 && ChartReadIsElement(t, "c:legendPos")) {
            const char* val = XmlElementGetAttribute(&t, "val");
            // The second character has to be the closing null, which is what sends tr to the right
            // and not to the top.
            const bool named = val && (val[0] == 'l' || val[0] == 't' || val[0] == 'b') && val[1] == 0;
            model->legendPosition = named ? uint8_t(val[0]) : uint8_t('r');
        }
        // Children are skipped whole, so the loop stays on the legend's own level and does not
        // enter its text or shape properties.
        if (t.kind == kXmlTokenStartTag)
            if (QelError e = ChartReadSkip(reader)) return e;
    }
}

// The caller must have checked that c:chart is an open start tag. There is no test for the empty
// form here, and without an end tag of its own the loop would run on past the element.
QelError ChartReadChart(ChartPartReader* reader, ChartModel* model) {
    const int32_t depth = reader->token.depth;
    for (;;) {
        if (QelError e = ChartPartNextToken(reader)) return e;
        const XmlToken& t = reader->token;
        if (ChartReadAtEnd(t, depth)) return kQelOk;
        if (t.depth != depth + 1) continue;
        QelError e = kQelOk;
        if (ChartReadIsStart(t, "c:title")) {
            e = ChartPartReadTitle(reader, &model->title);
        } else if (ChartReadIsStart(t, "c:plotArea")) {
            e = ChartReadPlotArea(reader, model);
        } else if (ChartReadIsElement(t, "c:legend")) {
            e = ChartReadLegend(reader, model);
        } else if (ChartReadIsElement(t, "c:dispBlanksAs")) {
            const char* val = XmlElementGetAttribute(&t, "val");
            model->emptyCells = val && std::strcmp(val, "zero") == 0 ? 2 : val && std::strcmp(val, "line") == 0 ? 1 : 0;
            e = ChartReadSkip(reader);
        } else {
            e = ChartReadSkip(reader);
        }
        if (e) return e;
    }
}

// partInfo has to point to an XlsxSheetPart, which the cast cannot check. Null gives null, and
// ChartPartRead then reports an invalid parameter.
XlsxPackage* ChartReadPackageOf(void* partInfo) {
    return partInfo ? static_cast<XlsxSheetPart*>(partInfo)->package : nullptr;
}

} // namespace

// Gives null for a null name and for a name outside the table. The callers rely on that to tell
// chart-type groups from the other elements of a plot area.
const ChartTypeElement* ChartTypeElementFind(const char* name) {
    if (!name) return nullptr;
    for (const ChartTypeElement& row : ChartTypeElementTable)
        if (std::strcmp(row.element, name) == 0) return &row;
    return nullptr;
}

// Hands out addresses inside the series, so they hold just as long as the series is neither moved
// nor freed. For a kind from kChartFormulaSlots upwards it returns false and leaves slot and
// present untouched.
bool ChartSeriesFormulaSlot(ChartSeries* series, uint32_t kind, Formula** slot, uint8_t** present) {
    if (!series || kind >= kChartFormulaSlots) return false;
    *slot = &series->formulas[kind];
    *present = &series->formulaPresent[kind];
    return true;
}

QelError ChartPartReadChartSpace(ChartPartReader* reader, int32_t* style, ChartModel* model) {
    *style = 0;
    QelError e = XmlQueryPath(nullptr, reader->tokenizer, &reader->token, nullptr, "/c:chartSpace");
    // Codes below 16 are treated as results of the XML layer and translated; larger ones are
    // passed on as they are.
    if (e != kQelOk) return e < 16 ? ChartPartResultToCode(e) : e;
    if (reader->token.kind != kXmlTokenStartTag) return generalErrItemNotFound;
    const int32_t depth = reader->token.depth;
    // Reset first, so that a part without c:date1904 reports 0 and not a value left from an
    // earlier read.
    if (reader->date1904) *reader->date1904 = 0;
    bool ownChartFill = false;
    for (;;) {
        if ((e = ChartPartNextToken(reader)) != kQelOk) return e;
        const XmlToken& t = reader->token;
        if (ChartReadAtEnd(t, depth)) break;
        if (reader->date1904 && ChartReadIsElement(t, "c:date1904") && t.depth == depth + 1) {
            // A boolean whose missing value means true.
            const char* value = XmlElementGetAttribute(&t, "val");
            *reader->date1904 = !value || std::strcmp(value, "1") == 0 || std::strcmp(value, "true") == 0 ? 1 : 0;
            if ((e = ChartReadSkip(reader)) != kQelOk) return e;
        } else if (ChartReadIsElement(t, "c:style")) {
            // The style is taken at any depth. This loop enters the elements it does not know
            // instead of skipping them, so a c:style inside a wrapper element is found as well.
            int32_t value = 0;
            if ((e = ChartReadInt(t, "val", &value)) != kQelOk) return e;
            *style = value;
        } else if (ChartReadIsStart(t, "c:spPr") && t.depth == depth + 1) {
            // Because unknown elements are entered, the depth test in the condition is needed to
            // keep a c:spPr from deeper in the part from being taken for the chart area's own.
            ChartShapeProps props;
            if ((e = ChartPartReadShapeProps(reader, &props)) != kQelOk) return e;
            model->chartFill.fillKind = props.fillKind ? 2 : 0;
            model->chartFill.color = props.fill;
            model->chartFill.flags &= uint8_t(~kChartFormatAuto);
            ownChartFill = true;
        } else if (ChartReadIsStart(t, "c:chart")) {
            if ((e = ChartReadChart(reader, model)) != kQelOk) return e;
        } else if (ChartReadIsStart(t, "c:pivotSource") && t.depth == depth + 1) {
            // A pivot chart shows its pivot table's items, not its ranges' cells: its caches are
            // kept as the file gives them.
            model->flags |= kChartNotLinked;
        }
    }
    // Without a theme (a bare part) the series keep the formats the part gives.
    if (!reader->resolver) return kQelOk;
    // The style paints the chart area in its background colour; the part's own c:spPr (a:noFill over a
    // slide, say) wins over it.
    const ChartAreaFormat chartFill = model->chartFill;
    // The style goes on last, when the series and formats it works on have been read.
    e = ChartApplyStyle(*style, model, reader->resolver);
    if (ownChartFill) model->chartFill = chartFill;
    return e;
}

QelError ChartPartReadSummaryFrom(ChartPartReader* reader, SheetChartEntry* entry) {
    // Kind 0 stands for a chart that can be drawn and 1 for one that cannot. Starting at 1 means
    // that a part that fails before its plot area is not taken for a drawn one.
    entry->kind = 1;
    XmlTokenizer* tokenizer = reader->tokenizer;
    QelError e = XmlQueryPath(nullptr, tokenizer, &reader->token, nullptr, "/c:chartSpace/c:chart");
    if (e != kQelOk) return e < 16 ? ChartPartResultToCode(e) : e;
    if (reader->token.kind != kXmlTokenStartTag) return generalErrItemNotFound;
    const int32_t depth = reader->token.depth;
    bool plotArea = false;
    for (;;) {
        if ((e = ChartPartNextToken(reader)) != kQelOk) return e;
        const XmlToken& t = reader->token;
        if (ChartReadAtEnd(t, depth)) break;
        if (t.depth != depth + 1) continue;
        if (ChartReadIsStart(t, "c:title")) {
            ChartText title{};
            if ((e = ChartPartReadTitle(reader, &title)) != kQelOk) {
                ChartTextFree(&title);
                return e;
            }
            // A title with text or a formula moves into the entry, which then owns its strings,
            // and the entry's old title is freed first. A title with neither is freed here and
            // leaves the entry's title alone.
            if (title.text || title.hasFormula) {
                ChartTextFree(&entry->title);
                entry->title = title;
            } else {
                ChartTextFree(&title);
            }
        } else if (t.kind == kXmlTokenEmptyElement && ChartReadTagIs(t, "c:plotArea")) {
            // An empty plot area has no end tag to wait for, so it is settled here without the
            // inner loop.
            entry->kind = 0;
            plotArea = true;
            break;
        } else if (ChartReadIsStart(t, "c:plotArea")) {
            plotArea = true;
            const int32_t plotDepth = t.depth;
            entry->kind = 0; // a plot area without a chart type counts as drawn
            for (;;) {
                if ((e = ChartPartNextToken(reader)) != kQelOk) return e;
                if (ChartReadAtEnd(reader->token, plotDepth)) break;
                if (reader->token.kind != kXmlTokenStartTag && reader->token.kind != kXmlTokenEmptyElement) continue;
                // The first chart-type element decides, whatever its depth. A bar group followed
                // by a radar group counts as drawn; the other way round it does not.
                if (const ChartTypeElement* row = ChartTypeElementFind(reader->token.text)) {
                    entry->kind = row->drawn ? 0 : 1;
                    break;
                }
            }
            // Nothing after the plot area is needed for the summary, so the rest of the part stays
            // unread.
            break;
        } else if ((e = ChartReadSkip(reader)) != kQelOk) {
            return e;
        }
    }
    // A c:chart without a plot area is an error, although the entry may already have received the
    // title by then.
    return plotArea ? kQelOk : generalErrItemNotFound;
}

QelError ChartPartReadSummary(XlsxPackage* package, const char* partPath, SheetChartEntry* entry) {
    if (!package || !partPath) return generalErrInvalidParameter;
    // Set here as well, so that a part that cannot be opened leaves the entry at 1 too.
    entry->kind = 1;
    if (QelError e = XlsxPackageRestart(package, partPath)) return e;
    ChartPartReader reader{package->tokenizer, {}, nullptr, nullptr};
    return ChartPartReadSummaryFrom(&reader, entry);
}

QelError ChartPartRead(void* partInfo, const char* partPath, SheetChartEntry* entry, ChartModel* model,
                       const ChartLoadContext* context) {
    XlsxPackage* package = ChartReadPackageOf(partInfo);
    if (!package || !partPath) return generalErrInvalidParameter;
    // Without a context the model gets no source document and the reader no theme, and
    // ChartPartReadChartSpace then leaves the style unapplied.
    model->source = context ? context->document : nullptr;
    // The tokenizer belongs to the package and is shared by its parts, so it has to be restarted
    // on this part before reading, and reads of two parts cannot be interleaved.
    if (QelError e = XlsxPackageRestart(package, partPath)) return e;
    ChartPartReader reader{package->tokenizer, {}, context ? &context->theme : nullptr,
                           static_cast<XlsxSheetPart*>(partInfo)->sheet};
    int32_t style = 0;
    QelError e = ChartPartReadChartSpace(&reader, &style, model);
    // The style number reaches the entry on success alone. After a failure the model may be partly
    // filled, and it stays with the caller.
    if (e == kQelOk) entry->style = style;
    return e;
}

QelError ChartEntryAssignNumber(void* loader, SheetChartEntry* entry) {
    const auto* record = static_cast<const WorkbookLoaderRecord*>(loader);
    auto* package = record ? static_cast<XlsxPackage*>(record->user) : nullptr;
    if (!package) return generalErrInvalidParameter;
    // The counter lives in the package and is raised before use, so entries numbered through the
    // same package get rising numbers without repeats.
    entry->number = ++package->chartNumber;
    return kQelOk;
}
