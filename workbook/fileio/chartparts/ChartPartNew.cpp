// A whole new chart part for a chart made in the program: the date system, the title, a 3-D view,
// one plot area with one chart-type group, its series with their formulas and caches, the axes and
// a legend on the right. Every element follows the order the chart schema gives its sequence.
#include <cstdio>
#include <string>

#include "workbook/engine/charts/ChartBuild.h"
#include "workbook/fileio/chartparts/ChartPartNew.h"
#include "workbook/fileio/chartparts/ChartPartRead.h"
#include "workbook/fileio/chartparts/ChartPartWrite.h"
#include "workbook/engine/CellValue.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/WBuf.h"
#include "workbook/base/WStr.h"
#include "workbook/fileio/XlsxSave.h"

namespace {

// Turns a ChartModel into the whole XML text of a chart part, appended to a ByteBuf.
// ChartPartWriteNew runs ChartNewWholePart, which puts out the head, the chart-type group with its
// series, the axes and the closing elements in that order, and sets the buffer back if a step
// fails. ChartNewGroupElement picks the group's element name, and the option and trailing-item
// functions choose what to write from that name and the model's flags. Axis ids are not stored:
// the group and the axes each work them out from the axis type, so the two must agree.
QelError ChartNewPut(ByteBuf* out, const std::string& text) {
    return ByteBufAppendN(out, text.data(), uint32_t(text.size()));
}

// The value goes in unescaped, so pass just fixed words and numbers; free text goes through
// XlsxAppendEscaped.
std::string ChartNewVal(const char* element, const std::string& value) {
    return std::string("<") + element + " val=\"" + value + "\"/>";
}

// Six hexadecimal digits, as the schema's RGB colours are written.
std::string ChartNewRgb(const ChartColor& color) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", color.bytes[1], color.bytes[2], color.bytes[3]);
    return text;
}

std::string ChartNewUtf8(const WCHAR* text) {
    return text ? XlsxUtf8(reinterpret_cast<const char16_t*>(text), WStrLen(text)) : std::string();
}

} // namespace

const char* ChartNewGroupElement(const ChartModel* model) {
    const bool threeD = model->flags & kChart3D;
    switch (model->type) {
    case kChartPie: return threeD ? "c:pie3DChart" : "c:pieChart";
    case kChartBar: return threeD ? "c:bar3DChart" : "c:barChart";
    case kChartScatter: return "c:scatterChart";
    case kChartLine:
        // High-low lines win over 3-D: a line model with both flags becomes a stock chart.
        // ChartNewAxisIds and ChartNewWriteAxes make the same exception.
        if (model->flags & kChartHighLow) return "c:stockChart";
        return threeD ? "c:line3DChart" : "c:lineChart";
    case kChartArea: return threeD ? "c:area3DChart" : "c:areaChart";
    default: return nullptr;
    }
}

std::string ChartNewLeadingOptions(const ChartModel* model) {
    std::string out;
    const char* group = ChartNewGroupElement(model);
    if (!group) return out;
    const std::string g = group;
    // Percent is tested before stacked because the reader sets both flags for a percent-stacked
    // group. With neither flag a bar chart is clustered, while line and area charts are standard.
    const char* grouping = (model->flags & kChartPercent) ? "percentStacked"
                           : (model->flags & kChartStacked) ? "stacked"
                           : model->type == kChartBar       ? "clustered"
                                                            : "standard";
    const std::string vary = ChartNewVal("c:varyColors", (model->flags & kChartVaryColors) ? "1" : "0");
    if (g == "c:barChart" || g == "c:bar3DChart")
        out = ChartNewVal("c:barDir", (model->flags & kChartHorizontal) ? "bar" : "col") +
              ChartNewVal("c:grouping", grouping) + vary;
    else if (g == "c:lineChart" || g == "c:line3DChart" || g == "c:areaChart" || g == "c:area3DChart")
        out = ChartNewVal("c:grouping", grouping) + vary;
    else if (g == "c:scatterChart")
        out = ChartNewVal("c:scatterStyle", "lineMarker") + vary;
    else if (g == "c:pieChart" || g == "c:pie3DChart")
        out = vary;
    return out; // a stock group has no options before its series
}

// Each id is the axis type plus one. ChartNewWriteAxes uses the same sum, and changing one without
// the other leaves the group naming axes that do not exist.
std::string ChartNewAxisIds(const ChartModel* model) {
    if (model->type == kChartPie) return std::string();
    std::string out;
    for (uint32_t i = 0; i < model->axes.count; ++i) {
        const auto* axis = static_cast<const ChartAxis*>(ChunkArrayAt(&model->axes, i));
        out += ChartNewVal("c:axId", std::to_string(axis->type + 1));
    }
    // A 3-D line group names three axes: the series axis is written with the others.
    if (model->type == kChartLine && (model->flags & kChart3D) && !(model->flags & kChartHighLow))
        out += ChartNewVal("c:axId", "3");
    return out;
}

// The up/down bars' gap width as the file gives it (the model keeps the drawing's gap).
int ChartNewUpDownGap(const ChartModel* model) {
    // Undoes ChartReadUpDownBars, which maps file gaps of 0 to 500 onto 300 to 0. A model gap of
    // 210 gives 500 - 350 = 150. Both divisions drop the remainder, so a gap can shift a little:
    // 151 is read as 209 and written as 152. A model gap over 300 would go negative, hence the
    // clamp.
    const int gap = 500 - int(model->upDownGap) * 500 / 300;
    return gap < 0 ? 0 : gap > 500 ? 500 : gap;
}

// Kept items are finished XML and go in as they stand; an empty one is worked out from the model
// instead. A kept item is used just where the chosen element takes it, so a kept gap width is
// dropped when a bar chart has become a line chart.
std::string ChartNewTrailingItems(const ChartModel* model, const ChartNewKept& kept) {
    const char* group = ChartNewGroupElement(model);
    if (!group) return std::string();
    const std::string g = group;
    std::string out = kept.dataLabels;
    if (g == "c:barChart" || g == "c:bar3DChart") {
        // A gap outside 0 to 500 is replaced by 150, not clamped: 600 gives 150. The overlap below
        // is clamped instead: 130 gives 100.
        out += !kept.gapWidth.empty() ? kept.gapWidth
                                      : ChartNewVal("c:gapWidth", std::to_string(model->option2 >= 0 && model->option2 <= 500
                                                                                      ? model->option2
                                                                                      : 150));
        if (g == "c:barChart") {
            // Stacked bars need a full overlap to stand on one another, so option1 counts just for
            // bars that are not stacked. An overlap of zero writes no element.
            const int overlap = (model->flags & (kChartStacked | kChartPercent)) ? 100 : model->option1;
            if (overlap != 0)
                out += ChartNewVal("c:overlap", std::to_string(overlap < -100 ? -100 : overlap > 100 ? 100 : overlap));
        }
    } else if (g == "c:lineChart" || g == "c:stockChart") {
        if (model->flags & kChartHighLow) out += kept.hiLowLines.empty() ? "<c:hiLowLines/>" : kept.hiLowLines;
        if (model->upDownBars)
            out += kept.upDownBars.empty() ? "<c:upDownBars>" +
                                                 ChartNewVal("c:gapWidth", std::to_string(ChartNewUpDownGap(model))) +
                                                 "<c:upBars/><c:downBars/></c:upDownBars>"
                                           : kept.upDownBars;
        if (g == "c:lineChart") out += ChartNewVal("c:marker", "1");
    } else if (g == "c:pieChart") {
        out += !kept.firstSliceAng.empty() ? kept.firstSliceAng : ChartNewVal("c:firstSliceAng", "0");
    }
    return out + (kept.axisIds.empty() ? ChartNewAxisIds(model) : kept.axisIds);
}

namespace {

// With neither format nothing is written. A format flagged automatic adds nothing inside c:spPr,
// so the element can come out empty. The fill goes before the line, as the schema orders them.
QelError ChartNewShapeProps(ByteBuf* out, const ChartLineFormat* line, const ChartAreaFormat* area) {
    if (!line && !area) return kQelOk;
    std::string s = "<c:spPr>";
    if (area && !(area->flags & kChartFormatAuto)) {
        if (area->fillKind == 0) s += "<a:noFill/>";
        else if (area->fillKind == 2) s += "<a:solidFill><a:srgbClr val=\"" + ChartNewRgb(area->color) + "\"/></a:solidFill>";
    }
    if (line && !(line->flags & kChartFormatAuto)) {
        // Pattern 5 is no line; every other pattern is written as a solid line in the format's
        // colour.
        s += line->pattern == 5 ? "<a:ln><a:noFill/></a:ln>"
                                : "<a:ln><a:solidFill><a:srgbClr val=\"" + ChartNewRgb(line->color) +
                                      "\"/></a:solidFill></a:ln>";
    }
    return ChartNewPut(out, s + "</c:spPr>");
}

QelError ChartNewMarker(ByteBuf* out, const ChartMarkerFormat* marker) {
    if (!marker || marker->automatic) return kQelOk;
    // Indexed by the marker's kind, so the order is part of the model's numbering. A kind past the
    // end is written as auto.
    static const char* const kSymbols[] = {"none", "square", "diamond", "triangle", "x",
                                           "star", "dot",    "dash",    "circle",   "plus"};
    std::string s = "<c:marker>" + ChartNewVal("c:symbol", marker->kind < 10 ? kSymbols[marker->kind] : "auto");
    if (marker->kind != 0) {
        // The model counts in twentieths of the file's unit: 100 gives 5. The schema allows 2 to
        // 72, so 20 gives 2 and not 1.
        uint32_t size = marker->size / 20;
        size = size < 2 ? 2 : size > 72 ? 72 : size;
        s += ChartNewVal("c:size", std::to_string(size));
    }
    return ChartNewPut(out, s + "</c:marker>");
}

// A value list as a reference with its cache: texts as a string cache, numbers as a number cache;
// without a formula the values are written as a literal.
QelError ChartNewData(ByteBuf* out, MemSheet* sheet, ChartSeries* series, const ChartValueList* list) {
    // Categories that hold a text are a string cache; values are always numbers (a text among
    // them has no point).
    bool text = false;
    // The loop does not run for lists other than categories. One text makes the whole list text:
    // the categories 2020, 2021 and Total all go out as strings.
    for (uint32_t i = 0; list->kind == kChartCategories && i < list->values.count; ++i)
        text |= static_cast<const Value*>(ChunkArrayAt(&list->values, i))->type == kValueText;
    // The formula decides between a reference with a cache and a literal. The closing elements at
    // the end repeat this test and the one on text, and must match the opening ones.
    const Formula* formula = ChartSeriesGetFormula(series, list->kind);
    std::string s;
    if (formula) {
        std::string f;
        if (QelError e = ChartFormulaPartText(sheet, formula, &f)) return e;
        s = text ? "<c:strRef><c:f>" : "<c:numRef><c:f>";
        if (QelError e = ChartNewPut(out, s)) return e;
        // A formula can hold characters that XML reserves, such as an ampersand in a quoted sheet
        // name, so it is appended on its own through the escaping call.
        if (QelError e = XlsxAppendEscaped(out, f, false)) return e;
        s = text ? "</c:f><c:strCache>" : "</c:f><c:numCache><c:formatCode>General</c:formatCode>";
    } else {
        s = text ? "<c:strLit>" : "<c:numLit><c:formatCode>General</c:formatCode>";
    }
    // The count covers the whole list, skipped values too, and a point carries its own index. The
    // values 5, empty and 7 give a count of 3 and the points 0 and 2, which keeps the gap in its
    // place.
    s += ChartNewVal("c:ptCount", std::to_string(list->values.count));
    if (QelError e = ChartNewPut(out, s)) return e;
    for (uint32_t i = 0; i < list->values.count; ++i) {
        const auto* v = static_cast<const Value*>(ChunkArrayAt(&list->values, i));
        std::string value;
        if (v->type == kValueEmpty || v->type == kValueError || v->type == kValueArray) continue;
        if (!text && v->type == kValueText) continue;
        if (text) {
            // The returned string belongs to this code. It is copied as UTF-8 and freed before an
            // append can fail and return; null is taken as out of memory.
            WCHAR* w = ValueToText(v, nullptr);
            if (!w) return generalErrMemoryError;
            value = ChartNewUtf8(w);
            EngineFree(w);
        } else {
            value = XlsxNumberText(ValueToDouble(v));
        }
        if (QelError e = ChartNewPut(out, "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>")) return e;
        if (QelError e = XlsxAppendEscaped(out, value, false)) return e;
        if (QelError e = ChartNewPut(out, "</c:v></c:pt>")) return e;
    }
    if (formula) s = text ? "</c:strCache></c:strRef>" : "</c:numCache></c:numRef>";
    else s = text ? "</c:strLit>" : "</c:numLit>";
    return ChartNewPut(out, s);
}

} // namespace

// The index comes from series->number and the order from the position the caller passes. The first
// error is held in e and turns the later steps off. The element is then left unclosed, so the
// caller must drop what was appended.
QelError ChartNewWriteSeries(ByteBuf* out, const ChartModel* model, MemSheet* sheet, ChartSeries* series,
                             uint32_t order) {
    const std::string number = std::to_string(series->number);
    QelError e = ChartNewPut(out, "<c:ser>" + ChartNewVal("c:idx", number) + ChartNewVal("c:order", std::to_string(order)));
    if (e == kQelOk)
        e = ChartWriteText(out, sheet, &series->name,
                           series->formulaPresent[kChartName] ? &series->formulas[kChartName] : nullptr, false);
    // Series formats are written for high-low line charts alone. The reader puts whole-series
    // formats at the front of their lists, which is why entry 0 is taken.
    if (e == kQelOk && (model->flags & kChartHighLow) && model->type == kChartLine) {
        const auto* line = series->lines.count ? static_cast<const ChartLineFormat*>(ChunkArrayAt(&series->lines, 0)) : nullptr;
        const auto* area = series->fills.count ? static_cast<const ChartAreaFormat*>(ChunkArrayAt(&series->fills, 0)) : nullptr;
        const auto* marker =
            series->markers.count ? static_cast<const ChartMarkerFormat*>(ChunkArrayAt(&series->markers, 0)) : nullptr;
        e = ChartNewShapeProps(out, line, area);
        if (e == kQelOk) e = ChartNewMarker(out, marker);
    }
    // Categories (or x values) before values (or y values).
    const bool scatter = model->type == kChartScatter;
    for (uint32_t kind : {kChartCategories, kChartValues}) {
        const ChartValueList* list = ChartSeriesFindValueList(series, kind);
        if (e != kQelOk || !list) continue;
        const char* element = kind == kChartValues ? (scatter ? "c:yVal" : "c:val") : (scatter ? "c:xVal" : "c:cat");
        e = ChartNewPut(out, std::string("<") + element + ">");
        if (e == kQelOk) e = ChartNewData(out, sheet, series, list);
        if (e == kQelOk) e = ChartNewPut(out, std::string("</") + element + ">");
    }
    if (e == kQelOk) e = ChartNewPut(out, "</c:ser>");
    return e;
}

QelError ChartNewWriteAxes(ByteBuf* out, const ChartModel* model, MemSheet* sheet) {
    if (model->type == kChartPie || !ChartNewGroupElement(model)) return kQelOk;
    const bool scatter = model->type == kChartScatter;
    const bool horizontal = model->flags & kChartHorizontal;
    for (uint32_t i = 0; i < model->axes.count; ++i) {
        const auto* axis = static_cast<const ChartAxis*>(ChunkArrayAt(&model->axes, i));
        // A scatter chart's x axis has the category type in the model but carries numbers, so it
        // goes out as c:valAx like the y axis.
        const bool category = axis->type == kChartAxisCategory && !scatter;
        const char* element = category ? "c:catAx" : axis->type == kChartAxisSeries ? "c:serAx" : "c:valAx";
        // The axis it crosses: the first other one.
        uint32_t cross = 0;
        // Ids start at 1, so 0 means that none has been found yet. A model with a single axis
        // leaves cross at 0, and c:crossAx is then left out.
        for (uint32_t k = 0; k < model->axes.count && !cross; ++k)
            if (k != i) cross = static_cast<const ChartAxis*>(ChunkArrayAt(&model->axes, k))->type + 1;
        const char* position = axis->type == kChartAxisCategory ? (horizontal ? "l" : "b")
                               : axis->type == kChartAxisValue  ? (horizontal ? "b" : "l")
                                                                : "b";
        // The model holds the value axis of a percent chart in percent and the file holds
        // fractions, so a maximum of 100 is written as 1.
        const double scale = ChartPartAxisScale(model, axis);
        std::string s = std::string("<") + element + ">" + ChartNewVal("c:axId", std::to_string(axis->type + 1)) +
                        "<c:scaling><c:orientation val=\"minMax\"/>";
        // A set bit in scaleFlags means automatic: 1 for the minimum, 2 for the maximum, 4 for the
        // minor unit and 8 for the major unit. An automatic number is left out of the file. The
        // schema wants the maximum before the minimum.
        if (!(axis->scaleFlags & 2))
            s += ChartNewVal("c:max", XlsxNumberText(axis->maximum / scale));
        if (!(axis->scaleFlags & 1))
            s += ChartNewVal("c:min", XlsxNumberText(axis->minimum / scale));
        s += "</c:scaling>" + ChartNewVal("c:delete", "0") + ChartNewVal("c:axPos", position);
        if (axis->flags & kChartAxisMajorGrid) s += "<c:majorGridlines/>";
        if (axis->flags & kChartAxisMinorGrid) s += "<c:minorGridlines/>";
        if (QelError e = ChartNewPut(out, s)) return e;
        if (QelError e = ChartWriteText(out, sheet, &axis->title, nullptr, true)) return e;
        s = "<c:numFmt formatCode=\"General\" sourceLinked=\"1\"/>" + ChartNewVal("c:majorTickMark", "out") +
            ChartNewVal("c:minorTickMark", "none") + ChartNewVal("c:tickLblPos", "nextTo");
        if (cross) s += ChartNewVal("c:crossAx", std::to_string(cross));
        s += ChartNewVal("c:crosses", "autoZero");
        if (category)
            s += ChartNewVal("c:auto", "1") + ChartNewVal("c:lblAlgn", "ctr") + ChartNewVal("c:lblOffset", "100");
        else if (axis->type != kChartAxisSeries)
            s += ChartNewVal("c:crossBetween", scatter ? "midCat" : "between");
        if (!category && axis->type != kChartAxisSeries) {
            if (!(axis->scaleFlags & 8))
                s += ChartNewVal("c:majorUnit", XlsxNumberText(axis->majorUnit / scale));
            if (!(axis->scaleFlags & 4))
                s += ChartNewVal("c:minorUnit", XlsxNumberText(axis->minorUnit / scale));
        }
        if (QelError e = ChartNewPut(out, s + "</" + element + ">")) return e;
    }
    // The extra id from ChartNewAxisIds needs an axis to point at, although the loop above has not
    // written it. It is marked as deleted, so it is declared but not shown.
    if (model->type == kChartLine && (model->flags & kChart3D) && !(model->flags & kChartHighLow))
        return ChartNewPut(out, "<c:serAx>" + ChartNewVal("c:axId", "3") +
                                    "<c:scaling><c:orientation val=\"minMax\"/></c:scaling>" +
                                    ChartNewVal("c:delete", "1") + ChartNewVal("c:axPos", "b") +
                                    ChartNewVal("c:majorTickMark", "out") + ChartNewVal("c:minorTickMark", "none") +
                                    ChartNewVal("c:tickLblPos", "nextTo") + ChartNewVal("c:crossAx", "2") +
                                    ChartNewVal("c:crosses", "autoZero") + "</c:serAx>");
    return kQelOk;
}

QelError ChartNewWholePart(ChartModel* model, MemSheet* sheet, bool date1904, ByteBuf* out);

std::string ChartNewView3D(const ChartModel* model) {
    return model->type == kChartPie ? "<c:view3D><c:rotX val=\"30\"/><c:perspective val=\"30\"/></c:view3D>"
                                    : "<c:view3D><c:rAngAx val=\"1\"/></c:view3D>";
}

// Appends after whatever the buffer already holds. On failure the length goes back to the mark, so
// the earlier contents stay usable.
QelError ChartPartWriteNew(ChartModel* model, MemSheet* sheet, bool date1904, ByteBuf* out) {
    const uint32_t mark = out->length;
    QelError e = ChartNewWholePart(model, sheet, date1904, out);
    if (e != kQelOk) out->length = mark; // nothing half-written is left
    return e;
}

QelError ChartNewWholePart(ChartModel* model, MemSheet* sheet, bool date1904, ByteBuf* out) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                    "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
                    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" +
                    ChartNewVal("c:date1904", date1904 ? "1" : "0") + "<c:lang val=\"en-US\"/><c:chart>";
    QelError e = ChartNewPut(out, s);
    const bool titled = model->title.text && model->title.text[0];
    if (e == kQelOk) e = ChartWriteText(out, sheet, &model->title, model->title.hasFormula ? &model->title.formula : nullptr, true);
    // With neither title text nor a title formula the automatic title is marked as deleted;
    // otherwise an application may show the name of a lone series as the title.
    s = titled || model->title.hasFormula ? std::string() : ChartNewVal("c:autoTitleDeleted", "1");
    if (model->flags & kChart3D) s += ChartNewView3D(model);
    s += "<c:plotArea><c:layout/>";
    const char* group = ChartNewGroupElement(model);
    // A type without an element still gives a plot area, but with no group, series or axes in it.
    if (group) s += std::string("<") + group + ">" + ChartNewLeadingOptions(model);
    if (e == kQelOk) e = ChartNewPut(out, s);
    for (uint32_t i = 0; e == kQelOk && group && i < model->series.count; ++i)
        e = ChartNewWriteSeries(out, model, sheet, ChartGetSeries(model, i), i);
    if (e == kQelOk && group) e = ChartNewPut(out, ChartNewTrailingItems(model, ChartNewKept{}) + "</" + group + ">");
    if (e == kQelOk) e = ChartNewWriteAxes(out, model, sheet);
    if (e == kQelOk) {
        static const char* const kBlanks[] = {"gap", "span", "zero"};
        // An index into kBlanks; a value outside 0 to 2 counts as a gap.
        const int32_t blanks = model->emptyCells >= 0 && model->emptyCells <= 2 ? model->emptyCells : 0;
        e = ChartNewPut(out, "</c:plotArea><c:legend><c:legendPos val=\"r\"/><c:overlay val=\"0\"/></c:legend>"
                             "<c:plotVisOnly val=\"1\"/>" +
                                 ChartNewVal("c:dispBlanksAs", kBlanks[blanks]) + "</c:chart></c:chartSpace>");
    }
    return e;
}
