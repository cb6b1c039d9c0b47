// Chart parts the program writes: a new part for every gallery entry, and old parts rewritten for
// charts changed in the program. Each written part is well formed, its elements follow the chart
// schema's sequences (a table below), and it reads back as the chart that was written; what the
// program does not model in an old part (legend, data labels, text properties) survives byte for
// byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "workbook/engine/charts/ChartBuild.h"
#include "workbook/engine/charts/ChartData.h"
#include "workbook/chart/ChartGallery.h"
#include "workbook/fileio/chartparts/ChartPartRead.h"
#include "workbook/fileio/chartparts/ChartPartWrite.h"
#include "workbook/chart/tests/ChartPartTestSupport.h"
#include "workbook/chart/tests/ChartTestBook.h"
#include "workbook/base/WBuf.h"
#include "workbook/document/DocumentCharts.h"

namespace {

// The schema's sequences: for each parent, its children in the order they must come (a name may
// repeat where the schema lets it).
const std::map<std::string, std::vector<std::string>>& ChartWriteSequences() {
    // Built once, on the first call. A parent that is not a key here has its children left
    // unchecked. c:ser is not a key because its order depends on the group around it, which
    // ChartWriteSeriesSequence handles. In c:plotArea the entries "group" and "axis" are not
    // element names: ChartWriteOrderFault puts them in place of the real chart type and axis
    // names.
    static const std::map<std::string, std::vector<std::string>> table = {
        {"c:chartSpace", {"c:date1904", "c:lang", "c:roundedCorners", "mc:AlternateContent", "c:style", "c:clrMapOvr",
                          "c:pivotSource", "c:protection", "c:chart", "c:spPr", "c:txPr", "c:externalData",
                          "c:printSettings", "c:userShapes", "c:extLst"}},
        {"c:chart", {"c:title", "c:autoTitleDeleted", "c:pivotFmts", "c:view3D", "c:floor", "c:sideWall", "c:backWall",
                     "c:plotArea", "c:legend", "c:plotVisOnly", "c:dispBlanksAs", "c:extLst"}},
        {"c:title", {"c:tx", "c:layout", "c:overlay", "c:spPr", "c:txPr", "c:extLst"}},
        {"c:view3D", {"c:rotX", "c:hPercent", "c:rotY", "c:depthPercent", "c:rAngAx", "c:perspective", "c:extLst"}},
        // Groups, then axes, each a choice repeated in any order.
        {"c:plotArea", {"c:layout", "group", "axis", "c:dTable", "c:spPr", "c:extLst"}},
        {"c:barChart", {"c:barDir", "c:grouping", "c:varyColors", "c:ser", "c:dLbls", "c:gapWidth", "c:overlap",
                        "c:serLines", "c:axId", "c:extLst"}},
        {"c:bar3DChart", {"c:barDir", "c:grouping", "c:varyColors", "c:ser", "c:dLbls", "c:gapWidth", "c:gapDepth",
                          "c:shape", "c:axId", "c:extLst"}},
        {"c:lineChart", {"c:grouping", "c:varyColors", "c:ser", "c:dLbls", "c:dropLines", "c:hiLowLines",
                         "c:upDownBars", "c:marker", "c:smooth", "c:axId", "c:extLst"}},
        {"c:line3DChart", {"c:grouping", "c:varyColors", "c:ser", "c:dLbls", "c:dropLines", "c:gapDepth", "c:axId",
                           "c:extLst"}},
        {"c:stockChart", {"c:ser", "c:dLbls", "c:dropLines", "c:hiLowLines", "c:upDownBars", "c:axId", "c:extLst"}},
        {"c:pieChart", {"c:varyColors", "c:ser", "c:dLbls", "c:firstSliceAng", "c:extLst"}},
        {"c:pie3DChart", {"c:varyColors", "c:ser", "c:dLbls", "c:extLst"}},
        {"c:scatterChart", {"c:scatterStyle", "c:varyColors", "c:ser", "c:dLbls", "c:axId", "c:extLst"}},
        {"c:areaChart", {"c:grouping", "c:varyColors", "c:ser", "c:dLbls", "c:dropLines", "c:axId", "c:extLst"}},
        {"c:upDownBars", {"c:gapWidth", "c:upBars", "c:downBars", "c:extLst"}},
        {"c:catAx", {"c:axId", "c:scaling", "c:delete", "c:axPos", "c:majorGridlines", "c:minorGridlines", "c:title",
                     "c:numFmt", "c:majorTickMark", "c:minorTickMark", "c:tickLblPos", "c:spPr", "c:txPr",
                     "c:crossAx", "c:crosses", "c:crossesAt", "c:auto", "c:lblAlgn", "c:lblOffset", "c:tickLblSkip",
                     "c:tickMarkSkip", "c:noMultiLvlLbl", "c:extLst"}},
        {"c:valAx", {"c:axId", "c:scaling", "c:delete", "c:axPos", "c:majorGridlines", "c:minorGridlines", "c:title",
                     "c:numFmt", "c:majorTickMark", "c:minorTickMark", "c:tickLblPos", "c:spPr", "c:txPr",
                     "c:crossAx", "c:crosses", "c:crossesAt", "c:crossBetween", "c:majorUnit", "c:minorUnit",
                     "c:dispUnits", "c:extLst"}},
        {"c:serAx", {"c:axId", "c:scaling", "c:delete", "c:axPos", "c:majorGridlines", "c:minorGridlines", "c:title",
                     "c:numFmt", "c:majorTickMark", "c:minorTickMark", "c:tickLblPos", "c:spPr", "c:txPr",
                     "c:crossAx", "c:crosses", "c:crossesAt", "c:tickLblSkip", "c:tickMarkSkip", "c:extLst"}},
        {"c:scaling", {"c:logBase", "c:orientation", "c:max", "c:min", "c:extLst"}},
        {"c:legend", {"c:legendPos", "c:legendEntry", "c:layout", "c:overlay", "c:spPr", "c:txPr", "c:extLst"}},
        {"c:marker", {"c:symbol", "c:size", "c:spPr", "c:extLst"}},
        {"c:numCache", {"c:formatCode", "c:ptCount", "c:pt", "c:extLst"}},
        {"c:numLit", {"c:formatCode", "c:ptCount", "c:pt", "c:extLst"}},
        {"c:strCache", {"c:ptCount", "c:pt", "c:extLst"}},
        {"c:numRef", {"c:f", "c:numCache", "c:extLst"}},
        {"c:strRef", {"c:f", "c:strCache", "c:extLst"}},
    };
    return table;
}

// Series children by the group that holds the series.
const std::vector<std::string>& ChartWriteSeriesSequence(const std::string& group) {
    // The lists differ where the groups do: c:invertIfNegative belongs to bars, c:explosion to
    // pies, c:marker and c:smooth to lines and scatters. Scatter series have c:xVal and c:yVal
    // where the others have c:cat and c:val.
    static const std::vector<std::string> bar = {"c:idx", "c:order", "c:tx", "c:spPr", "c:invertIfNegative",
                                                 "c:pictureOptions", "c:dPt", "c:dLbls", "c:trendline", "c:errBars",
                                                 "c:cat", "c:val", "c:shape", "c:extLst"};
    static const std::vector<std::string> line = {"c:idx",  "c:order",   "c:tx",   "c:spPr", "c:marker",
                                                  "c:dPt",  "c:dLbls",   "c:trendline", "c:errBars", "c:cat",
                                                  "c:val",  "c:smooth",  "c:extLst"};
    static const std::vector<std::string> pie = {"c:idx", "c:order", "c:tx",  "c:spPr", "c:explosion",
                                                 "c:dPt", "c:dLbls", "c:cat", "c:val",  "c:extLst"};
    static const std::vector<std::string> scatter = {"c:idx",  "c:order",     "c:tx",      "c:spPr", "c:marker",
                                                     "c:dPt",  "c:dLbls",     "c:trendline", "c:errBars", "c:xVal",
                                                     "c:yVal", "c:smooth",    "c:extLst"};
    static const std::vector<std::string> area = {"c:idx", "c:order", "c:tx", "c:spPr", "c:pictureOptions", "c:dPt",
                                                  "c:dLbls", "c:trendline", "c:errBars", "c:cat", "c:val", "c:extLst"};
    if (group == "c:barChart" || group == "c:bar3DChart") return bar;
    if (group == "c:pieChart" || group == "c:pie3DChart") return pie;
    if (group == "c:scatterChart") return scatter;
    if (group == "c:areaChart" || group == "c:area3DChart") return area;
    // Line, 3-D line and stock groups end up here, and so does a name that is not tested above.
    return line;
}

// Every child of a listed parent is in the parent's list and comes no earlier than its previous
// sibling; every c:axId of a group names an axis the plot area has. The first fault, or "".
std::string ChartWriteOrderFault(const std::string& part) {
    // Walks the tokens once with a stack of open elements. For each child it looks up the position
    // of its name in the parent's sequence and compares it with the furthest position reached so
    // far. The axis ids are gathered on the way and matched at the end, because the axes come
    // after the groups that name them.
    XmlTokenizer tokenizer;
    XmlTokenizerInit(&tokenizer);
    ChartPartMemoryInput input{&part, 0};
    if (XmlTokenizerStart(&tokenizer, ChartPartMemoryInput::Read, &input)) return "no tokenizer";
    // One open element: its name, and the position in its own sequence of the last child placed.
    // It starts at 0, so the first child may stand anywhere in the list.
    struct Open {
        std::string name;
        size_t last;
    };
    std::vector<Open> stack;
    std::vector<std::string> groupIds, axisIds;
    std::string fault;
    // The chart type element seen last. It picks the sequence for c:ser and tells a group's c:axId
    // from an axis's.
    std::string group;
    XmlToken token{};
    for (;;) {
        const uint32_t r = XmlTokenizerNextToken(&tokenizer, &token);
        // The end of the input is a result code of its own. Any other nonzero result is a fault in
        // the text, and the loop is left by break so that the tokenizer is still freed below.
        if (r == kXmlResultEnd) break;
        if (r) {
            fault = "tokenizer " + std::to_string(r);
            break;
        }
        if (token.kind == kXmlTokenEndTag) {
            // Pops without comparing names, and an end tag with nothing open is passed over, so
            // this function does not report unbalanced tags itself.
            if (!stack.empty()) stack.pop_back();
            continue;
        }
        if (token.kind != kXmlTokenStartTag && token.kind != kXmlTokenEmptyElement) continue;
        const std::string name(token.text, token.textLength);
        // The root has no parent, so nothing is checked for it.
        if (!stack.empty()) {
            std::string placed = name;
            if (stack.back().name == "c:plotArea") {
                // The many chart type elements share one position, and so do the four axes below.
                // This lets a bar group be followed by a line group, while a group after an axis
                // gives position 1 after 2 and is a fault.
                if (ChartTypeElementFind(name.c_str())) placed = "group";
                if (name == "c:catAx" || name == "c:valAx" || name == "c:dateAx" || name == "c:serAx") placed = "axis";
            }
            Open& parent = stack.back();
            const std::vector<std::string>* sequence = nullptr;
            auto found = ChartWriteSequences().find(parent.name);
            if (found != ChartWriteSequences().end()) sequence = &found->second;
            // Overrides the table lookup, which finds nothing for c:ser.
            if (parent.name == "c:ser") sequence = &ChartWriteSeriesSequence(group);
            if (sequence) {
                size_t at = 0;
                while (at < sequence->size() && (*sequence)[at] != placed) ++at;
                // The search ran off the end, so the parent's list does not have this name at all.
                if (at == sequence->size()) {
                    fault = name + " has no place in " + parent.name;
                    break;
                }
                // Equal positions pass, which is what lets c:ser or c:pt repeat. In c:scaling,
                // c:orientation is at 1 and c:logBase at 0, so c:logBase after c:orientation gives
                // 0 < 1 and is reported.
                if (at < parent.last) {
                    fault = name + " comes too late in " + parent.name;
                    break;
                }
                parent.last = at;
            }
            // A c:axId whose parent is not an axis is a group's reference to an axis. In the old
            // column chart below, the bar group gives 111 and 222 here.
            if (name == "c:axId" && parent.name != "c:catAx" && parent.name != "c:valAx" && parent.name != "c:serAx" &&
                parent.name != "c:dateAx")
                groupIds.push_back(XmlElementGetAttribute(&token, "val"));
            // Inside an axis the parent differs from the current group, so this id is the axis's
            // own. Inside the group the parent is the group and the id is left out. Without this
            // test a group's reference would match itself and a missing axis would go unnoticed.
            if (name == "c:axId" && parent.name != group) axisIds.push_back(XmlElementGetAttribute(&token, "val"));
        }
        // Set after the element's own checks, ready for its children. It is not cleared at the
        // group's end tag, so it still holds the group's name while the axes are read.
        if (ChartTypeElementFind(name.c_str())) group = name;
        // Only a start tag opens a level. An empty element has no end tag to pop it, so pushing it
        // would make its next sibling look like its child.
        if (token.kind == kXmlTokenStartTag) stack.push_back({name, 0});
    }
    XmlTokenizerFree(&tokenizer);
    // An order fault is returned before the ids are compared: the loop stopped early, so the list
    // of axes may be incomplete.
    if (!fault.empty()) return fault;
    for (const std::string& id : groupIds) {
        bool named = false;
        for (const std::string& axis : axisIds) named |= axis == id;
        if (!named) return "c:axId " + id + " names no axis";
    }
    return "";
}

// Reads a part as ChartPartModel::Read does, but with a sheet, so that formulas are read too. It
// does not clear the model: the caller passes one that is initialised and still empty. The style
// number is read and dropped.
QelError ChartWriteReadBack(const std::string& part, MemSheet* sheet, ChartModel* model) {
    XmlTokenizer tokenizer;
    XmlTokenizerInit(&tokenizer);
    ChartPartMemoryInput input{&part, 0};
    const ChartThemeLookup theme{ChartPartMemoryTheme, nullptr};
    QelError e = XmlTokenizerStart(&tokenizer, ChartPartMemoryInput::Read, &input) ? generalErrMemoryError : kQelOk;
    ChartPartReader reader{&tokenizer, {}, &theme, sheet};
    int32_t style = 0;
    if (e == kQelOk) e = ChartPartReadChartSpace(&reader, &style, model);
    XmlTokenizerFree(&tokenizer);
    return e;
}

// Keeps the six flags that are compared after a part is read back. Other bits are masked out on
// both sides, so a difference there does not fail a test.
uint8_t ChartWriteShapeFlags(uint8_t flags) {
    return flags & (kChartStacked | kChartPercent | kChart3D | kChartHorizontal | kChartHighLow | kChartVaryColors);
}

} // namespace

// What openpyxl read from the parts this test writes (tools/make_chart_gallery_table.py over the
// parts the test leaves in the build folder): gallery entry -> field -> value.
std::map<int, std::map<std::string, std::string>> ChartWritePeerTable(const char* file = "chart_gallery_openpyxl.tsv") {
    // A line with 3, kind and barChart parted by tabs becomes table[3]["kind"] = "barChart". The
    // value is the rest of the line after the second tab, so it may hold tabs itself. Blank lines,
    // lines that start with '#' and lines with fewer than two tabs are skipped, and a repeated
    // field keeps its last value.
    std::map<int, std::map<std::string, std::string>> table;
    std::string text;
    // A file that cannot be read gives an empty table. The tests compare the table's size with the
    // count they expect, so the missing file shows up there.
    if (!ReadHostFile(SourceDir() + "/workbook/chart/tests/data/" + file, text)) return table;
    for (size_t at = 0; at < text.size();) {
        const size_t stop = text.find('\n', at);
        // On a last line without a line feed, stop is npos and the length is huge; substr cuts it
        // to the end of the text.
        const std::string line = text.substr(at, stop - at);
        at = stop == std::string::npos ? text.size() : stop + 1;
        if (line.empty() || line[0] == '#') continue;
        const size_t a = line.find('\t'), b = line.find('\t', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        table[std::stoi(line.substr(0, a))][line.substr(a + 1, b - a - 1)] = line.substr(b + 1);
    }
    return table;
}

// For each gallery entry, a chart sheet is inserted and its model written as a new part. The part
// is checked for element order, left in the build folder, read into a second model, and compared
// first with what openpyxl found and then with the model it came from.
TEST(ChartPartWrite, EveryGalleryEntryWritesAPartThatReadsBack) {
    auto peer = ChartWritePeerTable();
    std::error_code made;
    std::filesystem::create_directories(BinaryDir() + "/chart-gallery-parts", made);
    EXPECT_EQ(peer.size(), size_t(kChartGalleryCount));
    ChartTestBook b;
    // Four rows of five columns: series names across the top, categories down the side. South has
    // nothing for Feb, which puts a gap in the middle of a series, and 8.25 and 1e-3 show that
    // fractions keep their value through the part.
    b.EnterAll(b.S(0), 0, 0, {u"", u"North", u"South", u"West", u"East"});
    b.EnterAll(b.S(0), 1, 0, {u"Jan", u"10", u"20", u"5", u"7"});
    b.EnterAll(b.S(0), 2, 0, {u"Feb", u"11", u"", u"6", u"8.25"});
    b.EnterAll(b.S(0), 3, 0, {u"Mar", u"12", u"22", u"4", u"1e-3"});
    MemSheet* data = SheetAsMemSheet(b.S(0));
    for (int32_t gallery = 0; gallery < kChartGalleryCount; ++gallery) {
        SCOPED_TRACE("gallery " + std::to_string(gallery));
        ChartSpec spec{};
        ChartGalleryFillSpec(gallery, &spec);
        // The first and last cells span the whole block, from row 0, column 0 to row 3, column 4,
        // with the names and categories included.
        spec.first = CellRef{b.S(0), 0, 0, 0, 0};
        spec.last = CellRef{b.S(0), 3, 4, 0, 0};
        spec.seriesInColumns = 1;
        // Odd entries get characters that XML must escape. Even ones get a line feed, which a part
        // holds as separate paragraphs. The spec owns the copy, and ChartSpecFree releases it.
        spec.title = WStrDup(gallery % 2 ? u"Sales & <costs>" : u"Two\nlines");
        // Comes after the range and the direction are set, since the spec is all this call has to
        // work out the count from.
        ASSERT_EQ(ChartSpecSetSeriesCount(&spec), kQelOk);
        ASSERT_EQ(DocumentInsertChartSheet(b.doc, &spec, &b.locale), kQelOk);
        ChartSpecFree(&spec);
        // Relies on the insertion making the new chart sheet the active one, with its chart first
        // in the sheet's table.
        MemSheet* holder = SheetAsMemSheet(DocumentGetActiveSheet(b.doc));
        ASSERT_NE(holder, nullptr);
        SheetChartEntry* entry = static_cast<SheetChartEntry*>(ChunkArrayAt(&holder->charts, 0));
        ASSERT_NE(entry->model, nullptr);
        EXPECT_EQ(entry->changeState, uint32_t(kChartCreated));
        ChartModel* m = entry->model;
        ByteBuf out{};
        ASSERT_EQ(ChartPartWriteNew(m, data, false, &out), kQelOk);
        // Copies the bytes out before the buffer is freed; everything below works on the copy.
        const std::string part(reinterpret_cast<const char*>(out.data), out.length);
        ByteBufFree(&out);
        EXPECT_EQ(ChartWriteOrderFault(part), "") << part;
        (void)WriteHostFile(BinaryDir() + "/chart-gallery-parts/gallery" + std::to_string(gallery) + ".xml", part);
        // Made anew in each round, because ChartWriteReadBack expects an empty model.
        ChartPartModel back;
        ASSERT_EQ(ChartWriteReadBack(part, data, &back.model), kQelOk) << part;
        // openpyxl read the same part as this chart.
        auto& want = peer[gallery];
        // The peer's kind is an element name without its prefix, so "barChart" is looked up as
        // "c:barChart". An entry missing from the peer table has an empty kind; the check below
        // then reports it, and the comparisons that need the row are skipped while the loop goes
        // on.
        const ChartTypeElement* row = ChartTypeElementFind(("c:" + want["kind"]).c_str());
        EXPECT_NE(row, nullptr) << want["kind"];
        if (row) {
        EXPECT_EQ(row->type, m->type);
        EXPECT_EQ(row->threeD != 0, (m->flags & kChart3D) != 0);
        EXPECT_EQ(want["series"], std::to_string(m->series.count));
        // Percent is tested before stacked, so a chart with both flags counts as "percentStacked".
        const char* grouping = (m->flags & kChartPercent) ? "percentStacked" : (m->flags & kChartStacked) ? "stacked" : "plain";
        // The pie and scatter sequences above have no c:grouping, and neither has the stock one,
        // so charts of those kinds and charts with high-low lines are left out.
        if (m->type != kChartPie && m->type != kChartScatter && !(m->flags & kChartHighLow))
            EXPECT_EQ(want["grouping"], grouping);
        if (m->type == kChartBar) EXPECT_EQ(want["barDir"], (m->flags & kChartHorizontal) ? "bar" : "col");
        for (uint32_t i = 0; i < m->series.count; ++i) {
            ChartSeries* series = ChartGetSeries(m, i);
            // Stays empty when the series has no values formula. A field missing from the peer
            // table reads as empty too, so the two agree.
            std::string f;
            if (series->formulaPresent[kChartValues])
                ASSERT_EQ(ChartFormulaPartText(data, &series->formulas[kChartValues], &f), kQelOk);
            EXPECT_EQ(want["s" + std::to_string(i) + ".val.f"], f) << i;
            const ChartValueList* list = ChartSeriesFindValueList(series, kChartValues);
            EXPECT_EQ(want["s" + std::to_string(i) + ".val.n"], std::to_string(list ? list->values.count : 0)) << i;
        }
        }
        EXPECT_EQ(back.model.type, m->type);
        EXPECT_EQ(ChartWriteShapeFlags(back.model.flags), ChartWriteShapeFlags(m->flags));
        EXPECT_EQ(back.model.upDownBars, m->upDownBars);
        ASSERT_EQ(back.model.series.count, m->series.count);
        // A pie part has no axes, whatever the model holds, so the count read back is 0 for pies
        // and the model's own count for the others.
        EXPECT_EQ(back.model.axes.count, m->type == kChartPie ? 0u : m->axes.count);
        // Paragraphs read back joined: the title's line feed goes.
        EXPECT_EQ(ChartTestUtf8(back.model.title.text), gallery % 2 ? "Sales & <costs>" : "Twolines");
        for (uint32_t i = 0; i < m->series.count; ++i) {
            // From here on the expected side is the model that was written; this name hides the
            // peer's row of the same name.
            ChartSeries* want = ChartGetSeries(m, i);
            ChartSeries* got = ChartGetSeries(&back.model, i);
            EXPECT_EQ(got->number, want->number);
            EXPECT_EQ(ChartTestUtf8(got->name.text), ChartTestUtf8(want->name.text));
            for (uint32_t kind : {kChartValues, kChartCategories, kChartName}) {
                // Presence must match before the texts are compared, so that no formula is taken
                // from a slot that was not filled. The formulas are compared as text made against
                // the same data sheet.
                ASSERT_EQ(got->formulaPresent[kind], want->formulaPresent[kind]) << kind;
                if (!want->formulaPresent[kind]) continue;
                std::string a, c;
                ASSERT_EQ(ChartFormulaPartText(data, &got->formulas[kind], &a), kQelOk);
                ASSERT_EQ(ChartFormulaPartText(data, &want->formulas[kind], &c), kQelOk);
                EXPECT_EQ(a, c) << kind;
            }
            // Names have no value list to compare here; their text was checked above.
            for (uint32_t kind : {kChartValues, kChartCategories}) {
                const ChartValueList* w = ChartSeriesFindValueList(want, kind);
                const ChartValueList* g = ChartSeriesFindValueList(got, kind);
                if (!w) continue;
                ASSERT_NE(g, nullptr) << kind;
                // Stops the test when the counts differ, since the loop below uses one index for
                // both lists.
                ASSERT_EQ(g->values.count, w->values.count) << kind;
                for (uint32_t v = 0; v < w->values.count; ++v) {
                    const auto* wv = static_cast<const Value*>(ChunkArrayAt(&w->values, v));
                    const auto* gv = static_cast<const Value*>(ChunkArrayAt(&g->values, v));
                    // The same text is treated differently by role. Among values it has no number
                    // to put in the cache, so it comes back as an empty value at the same index;
                    // among categories it must come back unchanged.
                    if (wv->type == kValueText && kind == kChartValues) {
                        EXPECT_EQ(gv->type, uint32_t(kValueEmpty)) << kind << " " << v; // no point for a text
                    } else if (wv->type == kValueText) {
                        EXPECT_EQ(ChartTestUtf8(gv->text), ChartTestUtf8(wv->text)) << kind << " " << v;
                    } else if (wv->type == kValueEmpty) {
                        // A gap must stay a gap and not turn into 0, and the points after it must
                        // keep their index. The empty Feb cell of South leads here.
                        EXPECT_EQ(gv->type, uint32_t(kValueEmpty)) << kind << " " << v;
                    } else {
                        // An exact comparison: the number is written as text with enough digits to
                        // give the same double again, 1e-3 included.
                        EXPECT_EQ(ValueToDouble(gv), ValueToDouble(wv)) << kind << " " << v;
                    }
                }
            }
        }
    }
}

namespace {

// An old column chart with formatting the program does not model.
const char kChartWriteLegend[] =
    "<c:legend><c:legendPos val=\"b\"/><c:overlay val=\"0\"/><c:txPr><a:bodyPr/><a:lstStyle/><a:p><a:pPr>"
    "<a:defRPr sz=\"900\"/></a:pPr><a:endParaRPr lang=\"en-US\"/></a:p></c:txPr></c:legend>";
// These labels belong to the bar group, after its series, not to a single series. They must
// survive a change of the group's type.
const char kChartWriteLabels[] = "<c:dLbls><c:showLegendKey val=\"0\"/><c:showVal val=\"1\"/></c:dLbls>";
// Put on the category axis alone, so a case that keeps this fragment also shows that the axis was
// carried over.
const char kChartWriteTextProps[] =
    "<c:txPr><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr sz=\"1000\"/></a:pPr><a:endParaRPr lang=\"en-US\"/></a:p>"
    "</c:txPr>";

// For n = 1 this gives index 1, order 1 and the literal name S1, with no cell reference for the
// name. Both series share the same ranges and cached values, so the name is what tells them apart
// in the checks. c:invertIfNegative is there because bar series have it and the line and pie
// sequences do not.
std::string ChartWriteOldSeries(int n) {
    const std::string i = std::to_string(n);
    return "<c:ser><c:idx val=\"" + i + "\"/><c:order val=\"" + i + "\"/><c:tx><c:v>S" + i +
           "</c:v></c:tx><c:spPr><a:solidFill><a:srgbClr val=\"4472C4\"/></a:solidFill></c:spPr>"
           "<c:invertIfNegative val=\"0\"/><c:cat><c:strRef><c:f>Data!$A$2:$A$3</c:f><c:strCache><c:ptCount "
           "val=\"2\"/><c:pt idx=\"0\"><c:v>a</c:v></c:pt><c:pt idx=\"1\"><c:v>b</c:v></c:pt></c:strCache></c:strRef>"
           "</c:cat><c:val><c:numRef><c:f>Data!$B$2:$B$3</c:f><c:numCache><c:formatCode>General</c:formatCode>"
           "<c:ptCount val=\"2\"/><c:pt idx=\"0\"><c:v>1</c:v></c:pt><c:pt idx=\"1\"><c:v>2</c:v></c:pt>"
           "</c:numCache></c:numRef></c:val></c:ser>";
}

// A clustered column chart with two series. The ids 111 and 222 tie the group to its axes, and
// each axis names the other in c:crossAx. The gap of 219, the overlap of -27 and the unfilled plot
// area are there for the cases below to look for, either as kept or as gone.
std::string ChartWriteOldColumn() {
    return ChartPartXml(
        "<c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:t>Old</a:t></a:r></a:p></c:rich></c:tx><c:overlay val=\"0\"/>"
        "</c:title><c:autoTitleDeleted val=\"0\"/><c:plotArea><c:layout/><c:barChart><c:barDir val=\"col\"/>"
        "<c:grouping val=\"clustered\"/><c:varyColors val=\"0\"/>" +
        ChartWriteOldSeries(0) + ChartWriteOldSeries(1) + kChartWriteLabels +
        "<c:gapWidth val=\"219\"/><c:overlap val=\"-27\"/><c:axId val=\"111\"/><c:axId val=\"222\"/></c:barChart>"
        "<c:catAx><c:axId val=\"111\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/>"
        "<c:axPos val=\"b\"/><c:numFmt formatCode=\"General\" sourceLinked=\"1\"/><c:majorTickMark val=\"none\"/>"
        "<c:minorTickMark val=\"none\"/><c:tickLblPos val=\"nextTo\"/>" +
        std::string(kChartWriteTextProps) +
        "<c:crossAx val=\"222\"/><c:crosses val=\"autoZero\"/><c:auto val=\"1\"/><c:lblAlgn val=\"ctr\"/>"
        "<c:lblOffset val=\"100\"/></c:catAx><c:valAx><c:axId val=\"222\"/><c:scaling><c:orientation "
        "val=\"minMax\"/></c:scaling><c:delete val=\"0\"/><c:axPos val=\"l\"/><c:majorGridlines/><c:numFmt "
        "formatCode=\"General\" sourceLinked=\"1\"/><c:majorTickMark val=\"none\"/><c:minorTickMark val=\"none\"/>"
        "<c:tickLblPos val=\"nextTo\"/><c:crossAx val=\"111\"/><c:crosses val=\"autoZero\"/><c:crossBetween "
        "val=\"between\"/></c:valAx><c:spPr><a:noFill/></c:spPr></c:plotArea>" +
        kChartWriteLegend + "<c:plotVisOnly val=\"1\"/>");
}

// One change to the old chart and what must follow from it: the type, flags, series count and
// title read back, and the fragments of text to find or not to find in the new part.
struct ChartEditCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; they work on
    // the model they are given.
    void (*edit)(ChartModel*);
    uint32_t type;
    // Compared after masking to 3-D, high-low and horizontal, so a stacked, percent or
    // vary-colours bit set here would make the case fail.
    uint8_t flags;
    uint32_t series;
    const char* title;
    std::vector<std::string> kept;   // fragments that must survive byte for byte
    std::vector<std::string> absent; // fragments that must be gone
};

// Frees the old text before replacing it, and the model then owns the new copy. Null leaves the
// chart with no title text, which is how the cleared title case is made.
void ChartWriteSetTitle(ChartModel* m, const char16_t* text) {
    EngineFree(m->title.text);
    m->title.text = text ? WStrDup(text) : nullptr;
}

} // namespace

// Every case starts from the same old part. It is read into a model, the model is changed, and the
// update gets both the old bytes and the model. The new part is then checked four ways: element
// order, the peer's reading, fragments kept and gone, and the model read back.
TEST(ChartPartWrite, ChangedChartsRewriteTheirGroupAndKeepTheRest) {
    const std::string labels = kChartWriteLabels, legend = kChartWriteLegend, props = kChartWriteTextProps;
    // The order of the cases is part of the test data: a case's position is its key in the peer
    // table and the number in its file name. A new case goes at the end, or the peer table must be
    // made again.
    const ChartEditCase cases[] = {
        {"column to line", [](ChartModel* m) { m->type = kChartLine; }, kChartLine, 0, 2, "Old",
         {labels, legend, props, "<c:tx><c:v>S1</c:v></c:tx>", "<a:srgbClr val=\"4472C4\"/>"},
         {"c:barDir", "c:overlap", "c:invertIfNegative", "c:gapWidth"}},
        {"2-D to 3-D", [](ChartModel* m) { m->flags |= kChart3D; }, kChartBar, kChart3D, 2, "Old",
         {labels, legend, props, "<c:view3D>", "<c:gapWidth val=\"219\"/>"}, {"<c:axId val=\"0\"/>", "<a:noFill/></c:spPr></c:plotArea>"}},
        {"bar to pie", [](ChartModel* m) { m->type = kChartPie; }, kChartPie, 0, 2, "Old",
         {labels, legend}, {"c:catAx", "c:valAx", "c:axId", "c:invertIfNegative"}},
        {"two-line title",
         [](ChartModel* m) { ChartWriteSetTitle(m, u"First\nSecond"); }, kChartBar, 0, 2, "FirstSecond",
         {labels, legend, "<a:t>First</a:t>", "<a:t>Second</a:t>"}, {"<a:t>Old</a:t>"}},
        {"cleared title", [](ChartModel* m) { ChartWriteSetTitle(m, nullptr); }, kChartBar, 0, 2, "",
         {labels, legend}, {"<c:title>"}},
        {"fewer series",
         [](ChartModel* m) {
             // Releases what the series holds while index 1 still reaches it. Once it is removed,
             // the chart has one series and index 1 is out of range.
             ChartSeriesFree(ChartGetSeries(m, 1));
             ChunkArrayRemoveAt(&m->series, 1);
         },
         kChartBar, 0, 1, "Old", {labels, legend}, {"<c:v>S1</c:v>"}},
        {"more series",
         [](ChartModel* m) {
             ChartSeries extra;
             // Uses the model's own allocator, because the series becomes part of that model and
             // is freed with it.
             ChartSeriesInit(&extra, &m->host->allocator);
             // A number apart from the 0 and 1 of the old series. No formula is set, so the new
             // series has just a literal name and a single value.
             extra.number = 5;
             extra.name.text = WStrDup(u"Added");
             ChartValueList* list = ChartSeriesAddValueList(&extra, kChartValues);
             Value v{};
             v.type = kValueNumber;
             v.number = 7.5;
             // ASSERT_EQ returns from this lambda alone. After a failure here the test goes on
             // with the part of the change that was made.
             ASSERT_EQ(ChunkArrayInsertAt(&list->values, 0, &v), kQelOk);
             // Appends at the end, as the third series. The name and the value list now belong to
             // the model, so extra must not be freed here as well.
             ASSERT_EQ(ChunkArrayInsertAt(&m->series, m->series.count, &extra), kQelOk);
         },
         kChartBar, 0, 3, "Old", {labels, legend, "<c:tx><c:v>Added</c:v></c:tx>"}, {}},
        {"column to scatter", [](ChartModel* m) { m->type = kChartScatter; }, kChartScatter, 0, 2, "Old",
         {legend, "<c:xVal>", "<c:yVal>"}, {"c:catAx", "<c:cat>"}},
        {"column to stock with up/down bars",
         [](ChartModel* m) {
             // A stock chart is a line chart with the high-low flag in this model, not a type of
             // its own, so the case expects kChartLine with kChartHighLow.
             m->type = kChartLine;
             m->flags |= kChartHighLow;
             m->upDownBars = 1;
             // The kept fragment expects a c:gapWidth of 150 for this 210: the model and the part
             // do not use the same number for the gap.
             m->upDownGap = 210;
         },
         kChartLine, kChartHighLow, 2, "Old", {legend, "<c:hiLowLines/>", "<c:gapWidth val=\"150\"/><c:upBars/>"}, {}},
    };
    const std::string old = ChartWriteOldColumn();
    // What openpyxl read from the same rewritten parts (tools/make_chart_gallery_table.py with the
    // prefix "edit" over the parts this test leaves in the build folder).
    auto peer = ChartWritePeerTable("chart_edit_openpyxl.tsv");
    // Catches a missing or outdated peer file. Below, a case without a peer row skips the peer's
    // checks.
    EXPECT_EQ(peer.size(), std::size(cases));
    std::error_code made;
    std::filesystem::create_directories(BinaryDir() + "/chart-edit-parts", made);
    int index = -1;
    for (const ChartEditCase& c : cases) {
        SCOPED_TRACE(c.name);
        ++index;
        // A fresh model for each case, so one case's change does not reach the next.
        ChartPartModel m;
        ASSERT_EQ(m.Read(old), kQelOk);
        c.edit(&m.model);
        ByteBuf out{};
        // Takes the old bytes next to the changed model, because the legend, labels and text
        // properties are found in the bytes and not in the model.
        ASSERT_EQ(ChartPartUpdate(reinterpret_cast<const uint8_t*>(old.data()), uint32_t(old.size()), &m.model, nullptr,
                                  true, &out),
                  kQelOk);
        const std::string part(reinterpret_cast<const char*>(out.data), out.length);
        ByteBufFree(&out);
        // Finding the kept fragments is not enough. They must also stand where the sequence of the
        // new group allows, and this is what checks that.
        EXPECT_EQ(ChartWriteOrderFault(part), "") << part;
        (void)WriteHostFile(BinaryDir() + "/chart-edit-parts/edit" + std::to_string(index) + ".xml", part);
        // Uses count and not the index operator, which would add an empty row and make the checks
        // below fail a second time for the same reason.
        if (peer.count(index)) {
            auto& want = peer[index];
            const ChartTypeElement* row = ChartTypeElementFind(("c:" + want["kind"]).c_str());
            // The null test comes first, so an unknown kind fails the check and is not
            // dereferenced.
            EXPECT_TRUE(row && row->type == c.type && (row->threeD != 0) == ((c.flags & kChart3D) != 0)) << want["kind"];
            EXPECT_EQ(want["series"], std::to_string(c.series));
        }
        // Searches the whole part, so this shows that the bytes are present, not which element
        // holds them.
        for (const std::string& k : c.kept) EXPECT_NE(part.find(k), std::string::npos) << k << "\n" << part;
        for (const std::string& a : c.absent) EXPECT_EQ(part.find(a), std::string::npos) << a << "\n" << part;
        ChartPartModel back;
        ASSERT_EQ(back.Read(part), kQelOk) << part;
        EXPECT_EQ(back.model.type, c.type);
        // Narrower than in the gallery test: the stacked, percent and vary-colours bits are not
        // compared here.
        EXPECT_EQ(ChartWriteShapeFlags(back.model.flags) & (kChart3D | kChartHighLow | kChartHorizontal), c.flags);
        EXPECT_EQ(back.model.series.count, c.series);
        EXPECT_EQ(ChartTestUtf8(back.model.title.text), c.title);
    }
}

// Every gallery entry made as a chart sheet of a new workbook and saved as a package: the peers
// read the saved workbook (tests/data/chart_sheets_openpyxl.tsv and chart_sheets_libreoffice.tsv,
// made by tools/make_chart_gallery_table.py and tools/make_chart_lo_table.py over the workbook
// this test leaves in the build folder's chart-sheet-saves) as the charts the program reads back
// from it: kind, grouping, bar direction, series and their value ranges and counts, title.
TEST(ChartPartWrite, EveryGalleryEntrySavedAsAChartSheetReads) {
    // Follows the whole way through a file: charts are inserted, the workbook is saved as a
    // package into memory and opened again, and each chart is loaded from the reopened book. Where
    // the test above compares models, this one compares the loaded charts with the readings of two
    // other programs.
    auto openpyxl = ChartWritePeerTable("chart_sheets_openpyxl.tsv");
    EXPECT_EQ(openpyxl.size(), size_t(kChartGalleryCount));
    // sheet name -> field -> value, as LibreOffice read the saved workbook.
    std::map<std::string, std::map<std::string, std::string>> libreOffice;
    {
        std::string text;
        // If the file cannot be read, the text stays empty and so does the map; the title check of
        // the first chart then fails.
        ReadHostFile(SourceDir() + "/workbook/chart/tests/data/chart_sheets_libreoffice.tsv", text);
        for (size_t at = 0; at < text.size();) {
            const size_t stop = text.find('\n', at);
            const std::string line = text.substr(at, stop - at);
            at = stop == std::string::npos ? text.size() : stop + 1;
            // Blank lines and lines that start with '#' become an empty list, which the test for
            // five fields then drops. Of the five, the second is the sheet name, the fourth the
            // field and the fifth its value.
            const std::vector<std::string> f =
                line.empty() || line[0] == '#' ? std::vector<std::string>{} : SplitTabs(line);
            if (f.size() == 5)
                libreOffice[f[1]][f[3]] = f[4];
        }
    }
    ChartTestBook b;
    b.EnterAll(b.S(0), 0, 0, {u"", u"North", u"South", u"West", u"East"});
    b.EnterAll(b.S(0), 1, 0, {u"Jan", u"10", u"20", u"5", u"7"});
    b.EnterAll(b.S(0), 2, 0, {u"Feb", u"11", u"", u"6", u"8.25"});
    b.EnterAll(b.S(0), 3, 0, {u"Mar", u"12", u"22", u"4", u"1e-3"});
    // Taken before any chart sheet is added. The new sheets are expected behind the existing ones
    // in gallery order, so entry 4 is later found at first + 4.
    const uint32_t first = WorkbookGetSheetCount(DocumentGetWorkbook(b.doc));
    for (int32_t gallery = 0; gallery < kChartGalleryCount; ++gallery) {
        ChartSpec spec{};
        ChartGalleryFillSpec(gallery, &spec);
        spec.first = CellRef{b.S(0), 0, 0, 0, 0};
        spec.last = CellRef{b.S(0), 3, 4, 0, 0};
        spec.seriesInColumns = 1;
        // The same title for all the sheets, with characters to escape but no line feed, so it
        // must come back exactly as it was given.
        spec.title = WStrDup(u"Sales & <costs>");
        ASSERT_EQ(ChartSpecSetSeriesCount(&spec), kQelOk);
        ASSERT_EQ(DocumentInsertChartSheet(b.doc, &spec, &b.locale), kQelOk);
        ChartSpecFree(&spec);
    }
    MemoryFile saved;
    BiffStream stream = BiffStreamFromFileIo(MemoryFileIo(&saved));
    ASSERT_EQ(DocumentSave(b.doc, &stream, 1), kQelOk);
    // The test works on a copy of the saved bytes, which also goes to the build folder for the
    // peers to read.
    const std::string bytes(saved.data.begin(), saved.data.end());
    std::error_code made;
    std::filesystem::create_directories(BinaryDir() + "/chart-sheet-saves", made);
    (void)WriteHostFile(BinaryDir() + "/chart-sheet-saves/gallery_sheets.xlsx", bytes);

    // The second argument selects the constructor that takes bytes; without it the content would
    // be taken as a path.
    ChartPartBook back(bytes, true);
    ASSERT_EQ(back.result, kQelOk);
    // The data sheet of the reopened book, not of the one that was saved: the loaded formulas are
    // turned into text against it.
    MemSheet* data = WorkbookGetSheet(back.Book(), 0);
    // Stops the test if a sheet was lost or added, since the loop below finds the sheets by
    // position.
    ASSERT_EQ(WorkbookGetSheetCount(back.Book()), first + uint32_t(kChartGalleryCount));
    for (int32_t gallery = 0; gallery < kChartGalleryCount; ++gallery) {
        SCOPED_TRACE("gallery " + std::to_string(gallery));
        MemSheet* sheet = WorkbookGetSheet(back.Book(), first + uint32_t(gallery));
        ASSERT_EQ(sheet->charts.count, 1u);
        ChartModel* m = nullptr;
        // The model is asked for through MemSheetLoadChart, since these charts come from a file.
        // The first test takes it straight from the entry of a chart just made in the program.
        ASSERT_EQ(
            MemSheetLoadChart(sheet, static_cast<SheetChartEntry*>(ChunkArrayAt(&sheet->charts, 0)), &m),
            kQelOk);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(ChartTestUtf8(m->title.text), "Sales & <costs>");
        auto& want = openpyxl[gallery];
        const ChartTypeElement* row = ChartTypeElementFind(("c:" + want["kind"]).c_str());
        // Ends the test on an unknown or missing kind, unlike the first test, which reports it and
        // goes on to the next entry.
        ASSERT_NE(row, nullptr) << want["kind"];
        EXPECT_EQ(row->type, m->type);
        EXPECT_EQ(row->threeD != 0, (m->flags & kChart3D) != 0);
        EXPECT_EQ(want["series"], std::to_string(m->series.count));
        const char* grouping = (m->flags & kChartPercent)   ? "percentStacked"
                               : (m->flags & kChartStacked) ? "stacked"
                                                            : "plain";
        if (m->type != kChartPie && m->type != kChartScatter && !(m->flags & kChartHighLow))
            EXPECT_EQ(want["grouping"], grouping);
        if (m->type == kChartBar)
            EXPECT_EQ(want["barDir"], (m->flags & kChartHorizontal) ? "bar" : "col");
        // Looked up by sheet name, as the LibreOffice table has no gallery numbers. A name it does
        // not have gives empty fields, and the title check fails.
        auto& lo = libreOffice[ChartTestUtf8(MemSheetGetName(sheet))];
        EXPECT_EQ(lo["title"], "Sales & <costs>");
        const std::string type = lo["type"];
        // LibreOffice makes lines with high-low lines or up/down bars a stock chart, whose one
        // series holds the open, high, low and close roles: its series are not compared.
        const bool stock = type == "StockDiagram";
        // A stock diagram is accepted only for a line chart that has high-low lines or up/down
        // bars. For other diagrams the name must match the model's type.
        if (stock)
            EXPECT_TRUE(m->type == kChartLine && (m->flags & kChartHighLow || m->upDownBars)) << type;
        else
            EXPECT_EQ(ChartReadLibreOfficeType(m->type), type);
        if (!stock)
            EXPECT_EQ(lo["series"], std::to_string(m->series.count));
        for (uint32_t i = 0; i < m->series.count; ++i) {
            ChartSeries* series = ChartGetSeries(m, i);
            std::string f;
            if (series->formulaPresent[kChartValues])
                ASSERT_EQ(ChartFormulaPartText(data, &series->formulas[kChartValues], &f), kQelOk);
            // The formula text must match the peer's character for character, while the
            // LibreOffice range below is compared after both are brought to one form.
            EXPECT_EQ(want["s" + std::to_string(i) + ".val.f"], f) << i;
            const ChartValueList* list = ChartSeriesFindValueList(series, kChartValues);
            // Counts the places in the list, gaps included, and 0 when the series has no values
            // list.
            EXPECT_EQ(want["s" + std::to_string(i) + ".val.n"], std::to_string(list ? list->values.count : 0))
                << i;
            // LibreOffice writes ranges in its own notation, so both sides go through
            // ChartReadPlainRange first. Stock charts are left out because their series do not
            // match the model's one to one.
            if (!stock)
                EXPECT_EQ(ChartReadPlainRange(lo["s" + std::to_string(i) + ".values"]),
                          ChartReadPlainRange(f))
                    << i;
        }
    }
}
