// The chart part reader: every chart of the corpus workbooks that carry charts read into models and
// compared with what openpyxl reads from the same parts (tests/data/chart_parts_openpyxl.tsv,
// tools/make_chart_part_tables.py), and a table of generated hostile parts that must answer a named
// code or read a sane chart.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "workbook/engine/charts/ChartBuild.h"
#include "workbook/fileio/chartparts/ChartPartRead.h"
#include "workbook/fileio/chartparts/ChartPartWrite.h"
#include "workbook/chart/tests/ChartPartTestSupport.h"
#include "workbook/document/Document.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/base/Utf8.h"
#include "workbook/engine/Workbook.h"
#include "workbook/engine/WorkbookCharts.h"
#include "workbook/engine/formula/FormulaText.h"
#include "wince/testing/TestSupport.h"

namespace {

// A null string gives "", the same value the nested table maps give for a field they lack, so an
// untitled chart compares equal to a missing or empty title field. The converted copy belongs to
// this function and is freed once its bytes are in the returned string. A conversion that answers
// null also gives "".
std::string ChartReadUtf8(const WCHAR* text) {
    if (!text) return "";
    char* utf8 = WStrToUtf8Dup(text);
    std::string out = utf8 ? utf8 : "";
    EngineFree(utf8);
    return out;
}

// "S!B2:B2" names the cell S!B2.
std::string ChartReadOneCell(const std::string& text) {
    // The colon is looked for from the last '!' on, so one inside the sheet name is not taken for
    // the range's. In "S!B2:B2" the '!' is at 1 and the colon at 4: "B2" before it equals "B2"
    // after it, and the text up to the colon comes back. "S!B2:B5", or a text without a colon, is
    // returned as it stands.
    const size_t bang = text.rfind('!');
    const size_t colon = text.find(':', bang == std::string::npos ? 0 : bang);
    if (colon == std::string::npos) return text;
    const size_t from = bang == std::string::npos ? 0 : bang + 1;
    if (text.substr(from, colon - from) == text.substr(colon + 1)) return text.substr(0, colon);
    return text;
}

// The formula as printed, a sheet name that needs no quotes taken out of them (the printer quotes
// more names than it must).
std::string ChartReadFormula(MemSheet* sheet, const Formula* formula) {
    // FormulaToText allocates the text, which is freed here after copying. A formula that cannot
    // be printed gives "<unprintable>" in place of a range, so the caller's comparison shows the
    // failure in its message instead of stopping the test.
    WCHAR* text = nullptr;
    if (FormulaToText(sheet, 0, 0, formula, &text, nullptr) != kQelOk || !text) return "<unprintable>";
    // The printer may put '=' in front; it is dropped because the table's ranges are compared
    // without it.
    std::string out = ChartReadUtf8(text[0] == u'=' ? text + 1 : text);
    EngineFree(text);
    // Handles each quoted name in turn. 'Data'!A1 becomes Data!A1, while 'My Data'!A1 keeps its
    // quotes because of the space. An opening quote without a partner ends the loop and leaves the
    // rest alone.
    for (size_t open = out.find('\''); open != std::string::npos; open = out.find('\'', open + 1)) {
        const size_t close = out.find('\'', open + 1);
        if (close == std::string::npos) break;
        // Starts false for an empty pair of quotes, which therefore stay. The cast to unsigned
        // char in the loop is needed because isalnum is undefined for negative values, which the
        // bytes of a UTF-8 name can have as plain char.
        bool plain = close > open + 1;
        for (size_t i = open + 1; i < close; ++i)
            plain &= std::isalnum(static_cast<unsigned char>(out[i])) != 0 || out[i] == '_';
        if (plain) {
            // The closing quote goes first: erasing the opening one first would shift the text and
            // make close point one character too far.
            out.erase(close, 1);
            out.erase(open, 1);
        } else {
            // Moves on to the closing quote of the kept pair, so that the next search starts
            // behind it and does not take it for the opening quote of another name.
            open = close;
        }
    }
    // This runs after the quotes are settled, so a one-cell range such as S!B2:B2 ends up in the
    // short form the expected side is brought to as well.
    return ChartReadOneCell(out);
}

// The cache as the table writes it: idx=value for the points that hold a value.
std::string ChartReadPoints(const ChartValueList* list, bool text) {
    // The index is the point's place in the list, so gaps stay visible. The numbers 1, empty, 2.5
    // give "0=#1.000000;2=#2.500000", with the empty point passed over. With text set, an empty
    // point is written as its index with nothing after the sign: "a", empty gives "0=a;1=". A null
    // list gives "".
    std::string out;
    for (uint32_t i = 0; list && i < list->values.count; ++i) {
        const auto* v = static_cast<const Value*>(ChunkArrayAt(&list->values, i));
        if (v->type == kValueEmpty && !text) continue;
        if (!out.empty()) out += ';';
        out += std::to_string(i) + "=";
        if (v->type == kValueText) out += ChartReadUtf8(v->text);
        else if (v->type == kValueNumber) out += "#" + std::to_string(v->number);
    }
    return out;
}

// Numbers of a table cache compared as doubles: "0=1.0;1=2.5" against "0=#1.000000;...".
bool ChartReadSamePoints(const std::string& expected, const ChartValueList* list, bool text, std::string* ours) {
    *ours = ChartReadPoints(list, text);
    // Texts can be compared as whole strings, numbers cannot: std::to_string keeps six decimals,
    // so 0.0000001 would print like zero. The printed form is still handed back through ours in
    // both cases, for the failure message.
    if (text) return *ours == expected;
    // The expected items as index and number: "0=1.0;1=2.5" gives (0, 1.0) and (1, 2.5). Items
    // without a number are left out, just as the loop over our points below passes over empty
    // values.
    std::vector<std::pair<uint32_t, double>> want;
    for (size_t at = 0; at < expected.size();) {
        size_t stop = expected.find(';', at);
        // The last item has no ';' behind it. Its end becomes the end of the string, and at then
        // lands one past that, which ends the loop.
        if (stop == std::string::npos) stop = expected.size();
        const std::string item = expected.substr(at, stop - at);
        at = stop + 1;
        const size_t eq = item.find('=');
        if (eq == std::string::npos || eq + 1 == item.size()) continue; // not a number: empty
        want.emplace_back(uint32_t(std::stoul(item.substr(0, eq))), std::strtod(item.c_str() + eq + 1, nullptr));
    }
    // k is the next expected item while i runs over our points, so the table's items have to stand
    // in rising index order. An item at index 2 is matched against our point 2 and no other.
    size_t k = 0;
    for (uint32_t i = 0; list && i < list->values.count; ++i) {
        const auto* v = static_cast<const Value*>(ChunkArrayAt(&list->values, i));
        if (v->type == kValueEmpty) continue;
        // The order of the tests matters: k is checked against the size before want[k] is read. A
        // surplus point, a point at another index, a value that is not a number or a number that
        // differs all fail. The numbers are compared exactly, without a tolerance.
        if (k >= want.size() || want[k].first != i || v->type != kValueNumber || v->number != want[k].second)
            return false;
        ++k;
    }
    // Expected items left over mean that our list lacks points the table has.
    return k == want.size();
}

// The percent flag is asked first because a chart may carry the stacked flag beside it and must
// still answer percentStacked. A chart with neither flag is "plain", without telling clustered
// from standard.
const char* ChartReadGrouping(const ChartModel* m) {
    return (m->flags & kChartPercent) ? "percentStacked" : (m->flags & kChartStacked) ? "stacked" : "plain";
}

} // namespace

// Loads the table, writes the deliberate differences over it, then opens each workbook and looks
// up each sheet's charts by their part path. Flagged charts must give no model; the others are
// compared field by field and series by series. The counts at the end make sure that charts were
// found at all, since a loop over nothing would pass.
TEST(ChartPartRead, CorpusChartsEqualOpenpyxl) {
    if (CorpusPath("ooxml/xlsx").empty()) GTEST_SKIP() << "no corpus";
    // workbook -> part -> field -> value
    std::map<std::string, std::map<std::string, std::map<std::string, std::string>>> table;
    std::string text;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/workbook/chart/tests/data/chart_parts_openpyxl.tsv", text));
    for (size_t at = 0; at < text.size();) {
        const size_t stop = text.find('\n', at);
        // On a last line without a line feed stop is npos, and the huge length that results is cut
        // by substr to what is left of the text.
        const std::string line = text.substr(at, stop - at);
        at = stop == std::string::npos ? text.size() : stop + 1;
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> f = SplitTabs(line);
        // A line with another number of fields stops the test here, before f[3] is read.
        ASSERT_EQ(f.size(), 4u) << line;
        table[f[0]][f[1]][f[2]] = f[3];
    }
    // The number of workbooks is fixed, so a table that was cut short or made over other workbooks
    // is noticed before anything is compared.
    ASSERT_EQ(table.size(), 7u);
    // Deliberate differences: our value, and why.
    const struct {
        const char* workbook;
        const char* part;
        const char* field;
        const char* ours;
    } differences[] = {
        // The style stands in the c:style of an mc:Fallback (the c14:style choice beside it is a
        // number of another table); openpyxl passes over mc:AlternateContent and reads none.
        {"SimpleScatterChart.xlsx", "xl/charts/chart1.xml", "style", "2"},
        {"SimpleScatterChart.xlsx", "xl/charts/chart2.xml", "style", "2"},
        {"BlankSheetTypes.xlsm", "xl/charts/chart1.xml", "style", "18"},
    };
    for (const auto& d : differences) {
        // The field must already be in the table. Without this check operator[] would quietly add
        // an entry for a misspelt workbook or part, and the override would change nothing that is
        // compared.
        ASSERT_TRUE(table[d.workbook][d.part].count(d.field)) << d.workbook << d.part;
        table[d.workbook][d.part][d.field] = d.ours;
    }
    uint32_t drawn = 0, flagged = 0;
    for (auto& [workbook, parts] : table) {
        ChartPartBook book(CorpusPath("ooxml/xlsx/" + workbook));
        ASSERT_EQ(book.result, kQelOk) << workbook;
        // Counts the chart entries found in the table. Compared with the table's part count after
        // the sheets are done, it catches a part that the table lists but the workbook did not
        // yield as a chart.
        uint32_t seen = 0;
        for (uint32_t s = 0; s < WorkbookGetSheetCount(book.Book()); ++s) {
            MemSheet* sheet = WorkbookGetSheet(book.Book(), s);
            for (uint32_t c = 0; c < sheet->charts.count; ++c) {
                auto* entry = static_cast<SheetChartEntry*>(ChunkArrayAt(&sheet->charts, c));
                ASSERT_NE(entry->partPath, nullptr);
                const std::string where = workbook + " " + entry->partPath;
                // Checked before the lookup below, because operator[] would insert an empty entry
                // for an unknown path. That would also raise parts.size(), which the final count
                // relies on.
                ASSERT_TRUE(parts.count(entry->partPath)) << where;
                auto& want = parts[entry->partPath];
                ++seen;
                // The table holds the element name without its prefix, so barChart is looked up as
                // c:barChart. The row gives the chart type, whether it is 3D and whether it is
                // drawn. It is null for a name not in the list, which the drawn branch below
                // reports.
                const ChartTypeElement* row = ChartTypeElementFind(("c:" + want["kind"]).c_str());
                // Bubble, radar and surface charts (and bar-of-pie) are flagged not displayable and
                // never get a model: a deliberate difference from the peers, which read them.
                if (row && !row->drawn) {
                    EXPECT_EQ(entry->kind, 1) << where;
                    ChartModel* none = nullptr;
                    // Loading a flagged chart is not an error: it answers kQelOk and leaves the
                    // model null. Callers therefore have to look at the pointer as well as the
                    // code, as the drawn branch does.
                    EXPECT_EQ(MemSheetLoadChart(sheet, entry, &none), kQelOk);
                    EXPECT_EQ(none, nullptr) << where;
                    ++flagged;
                    continue;
                }
                EXPECT_EQ(entry->kind, 0) << where;
                ChartModel* m = nullptr;
                ASSERT_EQ(MemSheetLoadChart(sheet, entry, &m), kQelOk) << where;
                ASSERT_NE(m, nullptr) << where;
                ++drawn;
                // An unknown kind gets past the flagged branch, so the row is checked here before
                // its type is read.
                ASSERT_NE(row, nullptr) << where;
                EXPECT_EQ(m->type, row->type) << where;
                EXPECT_EQ((m->flags & kChart3D) != 0, row->threeD != 0) << where;
                EXPECT_EQ(ChartReadGrouping(m), want["grouping"]) << where;
                // The direction is compared just for the parts where the table gives one; the
                // horizontal flag stands for "bar", its absence for "col".
                if (want.count("barDir"))
                    EXPECT_EQ((m->flags & kChartHorizontal) ? "bar" : "col", want["barDir"]) << where;
                EXPECT_EQ((m->flags & kChartVaryColors) ? "1" : "0", want["vary"]) << where;
                // Stops the test on a difference, because the loop below runs over our series
                // count and would look up table fields of series that do not exist there.
                ASSERT_EQ(std::to_string(m->series.count), want["series"]) << where;
                EXPECT_EQ(std::to_string(m->axes.count), want["axes"]) << where;
                EXPECT_EQ(std::to_string(entry->style), want["style"]) << where;
                EXPECT_EQ(ChartReadUtf8(m->title.text), want["title"]) << where;
                // The entry's title (the chart's name) comes from the part when it has one.
                if (!want["title"].empty()) EXPECT_EQ(ChartReadUtf8(entry->title.text), want["title"]) << where;
                for (uint32_t i = 0; i < m->series.count; ++i) {
                    ChartSeries* series = ChartGetSeries(m, i);
                    const std::string p = "s" + std::to_string(i);
                    const std::string at = where + " " + p;
                    // A name text missing from the table must be a null pointer in the model. An
                    // empty string there would count as a difference, which is why the other
                    // branch looks at the pointer and not at the converted text.
                    if (want.count(p + ".tx.v")) EXPECT_EQ(ChartReadUtf8(series->name.text), want[p + ".tx.v"]) << at;
                    else EXPECT_EQ(series->name.text, nullptr) << at;
                    // Pairs the suffix of a table key with the formula slot it belongs to: for the
                    // first series "s0.val.f" is compared with the formula at kChartValues, and
                    // "s0.val.n" and "s0.val.pts" with its cached points.
                    const struct {
                        const char* key;
                        uint32_t kind;
                    } sources[] = {{".tx", kChartName}, {".val", kChartValues}, {".cat", kChartCategories}};
                    for (const auto& source : sources) {
                        const std::string k = p + source.key;
                        if (want.count(k + ".f")) {
                            // Asserted first, because the formula in a slot is meaningful just
                            // when its present mark is set.
                            ASSERT_TRUE(series->formulaPresent[source.kind]) << at << source.key;
                            // Both sides pass through ChartReadOneCell, so S!B2 and S!B2:B2 count
                            // as the same range whichever side writes the longer form.
                            EXPECT_EQ(ChartReadFormula(sheet, &series->formulas[source.kind]), ChartReadOneCell(want[k + ".f"]))
                                << at;
                        } else {
                            EXPECT_FALSE(series->formulaPresent[source.kind]) << at << source.key;
                        }
                        // The name's text was compared above, so its cache is not looked at here.
                        // Values or categories without a point count in the table have no cache to
                        // compare.
                        if (source.kind == kChartName || !want.count(k + ".n")) continue;
                        const ChartValueList* list = ChartSeriesFindValueList(series, source.kind);
                        ASSERT_NE(list, nullptr) << at << source.key;
                        EXPECT_EQ(std::to_string(list->values.count), want[k + ".n"]) << at << source.key;
                        // One text among the points makes the whole list textual.
                        // ChartReadSamePoints then compares it as a string, with its empty points
                        // listed, instead of as numbers.
                        bool textual = false;
                        for (uint32_t v = 0; v < list->values.count; ++v)
                            textual |= static_cast<const Value*>(ChunkArrayAt(&list->values, v))->type == kValueText;
                        std::string ours;
                        EXPECT_TRUE(ChartReadSamePoints(want[k + ".pts"], list, textual, &ours))
                            << at << source.key << ": " << ours << " against " << want[k + ".pts"];
                    }
                }
            }
        }
        EXPECT_EQ(seen, parts.size()) << workbook;
    }
    // 29 charts less the 3 flagged ones leaves 26 with a model, which is also the count both
    // LibreOffice tests below expect.
    EXPECT_EQ(drawn + flagged, 29u);
    EXPECT_EQ(flagged, 3u);
}

namespace {

// One part and what reading it must answer. The check is a plain function pointer, so the lambdas
// in the table cannot capture anything; it is null for the parts that must fail.
struct HostileCase {
    const char* name;
    std::string plotArea; // inside c:plotArea (or a whole part when it starts with '<' + '?')
    QelError code;
    // For parts that read: a check of the model.
    void (*check)(const ChartModel*);
};

// The index is 0 in each series made here. In a part with two of them both carry the same c:idx,
// and they still count as two series.
std::string ChartReadSeriesXml(const std::string& inside) { return "<c:ser><c:idx val=\"0\"/>" + inside + "</c:ser>"; }
std::string ChartReadBar(const std::string& inside) { return "<c:barChart>" + inside + "</c:barChart>"; }

// Null for a model without series, so that ChartGetSeries is not asked for index 0 of an empty
// list.
const ChartValueList* FirstValues(const ChartModel* m) {
    return m->series.count ? ChartSeriesFindValueList(ChartGetSeries(m, 0), kChartValues) : nullptr;
}

// Well-formed nesting of elements the reader does not know: a depth of 2 gives
// <x:u><x:u></x:u></x:u>. A reader that called itself for each level would need a stack frame per
// level, so the depth of 10,000 in the cases is a test of stack use.
std::string Nested(int depth) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
        open += "<x:u>";
        close += "</x:u>";
    }
    return open + close;
}

// Gives the series the indexes 0 to n - 1. The cases use it on both sides of the limit: 255 series
// read, 256 are refused.
std::string ManySeries(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "<c:ser><c:idx val=\"" + std::to_string(i) + "\"/></c:ser>";
    return out;
}

} // namespace

// Limits on counts and indexes answer sheetErrChartDataTooLarge, missing attributes or structure
// generalErrItemNotFound, and malformed markup or a point at or past its count
// generalErrUnknownError. Drawing options out of range are no error but are clamped. The up/down
// gap is kept the other way round: a width of 0 gives 300 and one of 500 gives 0, so 150 gives 300
// - 150 * 300 / 500 = 210.
TEST(ChartPartRead, HostilePartsAnswerANamedCodeOrReadASaneChart) {
    const HostileCase cases[] = {
        // Counts from the file.
        {"negative ptCount", ChartReadBar(ChartReadSeriesXml("<c:val><c:numRef><c:numCache><c:ptCount val=\"-1\"/>"
                                                             "</c:numCache></c:numRef></c:val>")),
         sheetErrChartDataTooLarge, nullptr},
        {"ptCount beyond 32,000", ChartReadBar(ChartReadSeriesXml("<c:val><c:numLit><c:ptCount val=\"32001\"/>"
                                                                  "</c:numLit></c:val>")),
         sheetErrChartDataTooLarge, nullptr},
        {"ptCount of 4 billion", ChartReadBar(ChartReadSeriesXml("<c:val><c:numLit><c:ptCount val=\"4294967295\"/>"
                                                                 "</c:numLit></c:val>")),
         sheetErrChartDataTooLarge, nullptr},
        {"negative pt idx", ChartReadBar(ChartReadSeriesXml("<c:val><c:numLit><c:pt idx=\"-3\"><c:v>1</c:v></c:pt>"
                                                            "</c:numLit></c:val>")),
         sheetErrChartDataTooLarge, nullptr},
        {"pt idx beyond 32,000 without a count",
         ChartReadBar(ChartReadSeriesXml("<c:val><c:numLit><c:pt idx=\"32000\"><c:v>1</c:v></c:pt>"
                                         "</c:numLit></c:val>")),
         sheetErrChartDataTooLarge, nullptr},
        {"256 series", ChartReadBar(ManySeries(256)), sheetErrChartDataTooLarge, nullptr},
        {"255 series", ChartReadBar(ManySeries(255)), kQelOk,
         [](const ChartModel* m) { EXPECT_EQ(m->series.count, 255u); }},
        {"pt idx at the count", ChartReadBar(ChartReadSeriesXml("<c:val><c:numLit><c:ptCount val=\"3\"/>"
                                                                "<c:pt idx=\"3\"><c:v>1</c:v></c:pt></c:numLit></c:val>")),
         generalErrUnknownError, nullptr},
        // Without a count the cache grows to each point; a point before its count reads too.
        {"no ptCount", ChartReadBar(ChartReadSeriesXml("<c:val><c:numRef><c:f>S!A1</c:f><c:numCache>"
                                                       "<c:pt idx=\"0\"><c:v>4</c:v></c:pt><c:pt idx=\"5\"><c:v>9</c:v>"
                                                       "</c:pt></c:numCache></c:numRef></c:val>")),
         kQelOk,
         [](const ChartModel* m) {
             // Points 0 and 5 without a count make a list of 6. The places between them, such as
             // 2, hold empty values and not zeros.
             const ChartValueList* list = FirstValues(m);
             ASSERT_NE(list, nullptr);
             ASSERT_EQ(list->values.count, 6u);
             EXPECT_EQ(static_cast<const Value*>(ChunkArrayAt(&list->values, 5))->number, 9.0);
             EXPECT_EQ(static_cast<const Value*>(ChunkArrayAt(&list->values, 2))->type, uint32_t(kValueEmpty));
         }},
        {"pt before its count", ChartReadBar(ChartReadSeriesXml("<c:val><c:numLit><c:pt idx=\"1\"><c:v>2</c:v></c:pt>"
                                                                "<c:ptCount val=\"4\"/></c:numLit></c:val>")),
         kQelOk, [](const ChartModel* m) { EXPECT_EQ(FirstValues(m)->values.count, 4u); }},
        // Values that are not finite read as empty; numbers in the C locale.
        {"values not finite", ChartReadBar(ChartReadSeriesXml("<c:val><c:numLit><c:ptCount val=\"5\"/>"
                                                              "<c:pt idx=\"0\"><c:v>NaN</c:v></c:pt><c:pt idx=\"1\"><c:v>INF</c:v></c:pt>"
                                                              "<c:pt idx=\"2\"><c:v>-inf</c:v></c:pt><c:pt idx=\"3\"><c:v>1e400</c:v></c:pt>"
                                                              "<c:pt idx=\"4\"><c:v>2.5E-3</c:v></c:pt></c:numLit></c:val>")),
         kQelOk,
         [](const ChartModel* m) {
             // The first four points are NaN, INF, -inf and 1e400, which is beyond the range of a
             // double. All four become empty, and the good value behind them still lands at its
             // own index 4.
             const ChartValueList* list = FirstValues(m);
             for (uint32_t i = 0; i < 4; ++i)
                 EXPECT_EQ(static_cast<const Value*>(ChunkArrayAt(&list->values, i))->type, uint32_t(kValueEmpty)) << i;
             EXPECT_EQ(static_cast<const Value*>(ChunkArrayAt(&list->values, 4))->number, 0.0025);
         }},
        // Schema bounds.
        {"overlap and gap out of range", ChartReadBar("<c:gapWidth val=\"700\"/><c:overlap val=\"-300\"/>"), kQelOk,
         [](const ChartModel* m) {
             // option2 holds the gap width, kept within 0 to 500, and option1 the overlap, kept
             // within -100 to 100. So 700 becomes 500 and -300 becomes -100.
             EXPECT_EQ(m->option2, 500);
             EXPECT_EQ(m->option1, -100);
         }},
        {"overlap above", ChartReadBar("<c:overlap val=\"250\"/><c:gapWidth val=\"-20\"/>"), kQelOk,
         [](const ChartModel* m) {
             // The same limits from the other side, with the elements in the other order: 250
             // becomes 100 and -20 becomes 0.
             EXPECT_EQ(m->option1, 100);
             EXPECT_EQ(m->option2, 0);
         }},
        {"up/down gap out of range", "<c:lineChart><c:upDownBars><c:gapWidth val=\"900\"/></c:upDownBars></c:lineChart>",
         kQelOk, [](const ChartModel* m) { EXPECT_EQ(m->upDownGap, 0); }},
        {"up/down gap below", "<c:lineChart><c:upDownBars><c:gapWidth val=\"-900\"/></c:upDownBars></c:lineChart>",
         kQelOk, [](const ChartModel* m) { EXPECT_EQ(m->upDownGap, 300); }},
        {"up/down gap 150", "<c:lineChart><c:upDownBars><c:gapWidth val=\"150\"/></c:upDownBars></c:lineChart>",
         kQelOk, [](const ChartModel* m) { EXPECT_EQ(m->upDownGap, 210); }},
        {"marker sizes", "<c:lineChart>" + ChartReadSeriesXml("<c:marker><c:symbol val=\"square\"/><c:size val=\"900\"/>"
                                                               "</c:marker>") +
                             "<c:ser><c:idx val=\"1\"/><c:marker><c:size val=\"0\"/></c:marker></c:ser></c:lineChart>",
         kQelOk,
         [](const ChartModel* m) {
             // Sizes are held to 2 to 72 points and stored in twentieths of a point. 900 is cut to
             // 72, giving 72 * 20 = 1440, and 0 is raised to 2, giving 2 * 20 = 40. The second
             // series names no symbol, yet its size is stored.
             EXPECT_EQ(static_cast<const ChartMarkerFormat*>(ChunkArrayAt(&ChartGetSeries(m, 0)->markers, 0))->size, 1440u);
             EXPECT_EQ(static_cast<const ChartMarkerFormat*>(ChunkArrayAt(&ChartGetSeries(m, 1)->markers, 0))->size, 40u);
         }},
        // Required attributes missing.
        {"varyColors without val", ChartReadBar("<c:varyColors/>"), generalErrItemNotFound, nullptr},
        {"overlap without val", ChartReadBar("<c:overlap/>"), generalErrItemNotFound, nullptr},
        {"ptCount without val", ChartReadBar(ChartReadSeriesXml("<c:val><c:numLit><c:ptCount/></c:numLit></c:val>")),
         generalErrItemNotFound, nullptr},
        {"pt without idx", ChartReadBar(ChartReadSeriesXml("<c:val><c:numLit><c:pt><c:v>1</c:v></c:pt></c:numLit></c:val>")),
         generalErrItemNotFound, nullptr},
        {"pt without v", ChartReadBar(ChartReadSeriesXml("<c:val><c:numLit><c:pt idx=\"0\"/></c:numLit></c:val>")),
         generalErrItemNotFound, nullptr},
        {"size without val", ChartReadBar(ChartReadSeriesXml("<c:marker><c:size/></c:marker>")), generalErrItemNotFound,
         nullptr},
        {"majorUnit without val", "<c:valAx><c:majorUnit/></c:valAx>", generalErrItemNotFound, nullptr},
        {"minorUnit without val", "<c:valAx><c:minorUnit/></c:valAx>", generalErrItemNotFound, nullptr},
        {"max without val", "<c:valAx><c:scaling><c:max/></c:scaling></c:valAx>", generalErrItemNotFound, nullptr},
        {"min without val", "<c:valAx><c:scaling><c:min/></c:scaling></c:valAx>", generalErrItemNotFound, nullptr},
        {"gs without pos", ChartReadBar(ChartReadSeriesXml("<c:spPr><a:gradFill><a:gsLst><a:gs><a:srgbClr val=\"FF0000\"/>"
                                                           "</a:gs></a:gsLst></a:gradFill></c:spPr>")),
         generalErrItemNotFound, nullptr},
        {"colour without val", ChartReadBar(ChartReadSeriesXml("<c:spPr><a:solidFill><a:srgbClr/></a:solidFill></c:spPr>")),
         generalErrItemNotFound, nullptr},
        {"prstDash without val reads solid",
         ChartReadBar(ChartReadSeriesXml("<c:spPr><a:ln><a:prstDash/></a:ln><a:solidFill><a:srgbClr val=\"00FF00\"/>"
                                         "</a:solidFill></c:spPr>")),
         kQelOk,
         [](const ChartModel* m) {
             // The series' own line and fill are the first entries of their lists. Unlike the
             // attributes in the cases above, a dash without a value is not an error: the pattern
             // becomes 0 and reading goes on.
             const auto* line = static_cast<const ChartLineFormat*>(ChunkArrayAt(&ChartGetSeries(m, 0)->lines, 0));
             const auto* fill = static_cast<const ChartAreaFormat*>(ChunkArrayAt(&ChartGetSeries(m, 0)->fills, 0));
             EXPECT_EQ(line->pattern, 0u);
             EXPECT_EQ(fill->color.bytes[2], 255); // the fill after the dash is still read
         }},
        // Structure.
        {"10,000 nested unknown elements", Nested(10000) + ChartReadBar(""), kQelOk,
         [](const ChartModel* m) { EXPECT_EQ(m->type, uint32_t(kChartBar)); }},
        {"10,000 nested inside a series", ChartReadBar(ChartReadSeriesXml(Nested(10000))), kQelOk,
         [](const ChartModel* m) { EXPECT_EQ(m->series.count, 1u); }},
        {"truncated part", "<?part<c:barChart><c:ser><c:idx val=\"0\"/><c:val><c:numLit><c:ptCount val=\"2\"/><c:p",
         generalErrItemNotFound, nullptr},
        {"no chart space", "<?part<c:chart/>", generalErrItemNotFound, nullptr},
        {"empty part", "<?part", generalErrItemNotFound, nullptr},
        {"bad attribute", "<?part<c:chartSpace><c:chart><c:plotArea><c:barChart><c:gapWidth val=x/>",
         generalErrUnknownError, nullptr},
        // Several types: the last one's type and options, the series of all.
        {"line then bar", "<c:lineChart>" + ChartReadSeriesXml("") + "</c:lineChart>" +
                              ChartReadBar("<c:barDir val=\"bar\"/>" + ChartReadSeriesXml("")),
         kQelOk,
         [](const ChartModel* m) {
             // The bar group comes second, so its type and its horizontal direction win, while the
             // one series of each group adds up to 2.
             EXPECT_EQ(m->type, uint32_t(kChartBar));
             EXPECT_EQ(m->series.count, 2u);
             EXPECT_TRUE(m->flags & kChartHorizontal);
         }},
        {"scatter axes", "<c:scatterChart/><c:valAx></c:valAx><c:valAx></c:valAx>", kQelOk,
         [](const ChartModel* m) {
             // Both axes of a scatter chart are c:valAx elements, so the element name cannot tell
             // them apart. The first in the part becomes the category axis and the second the
             // value axis.
             ASSERT_EQ(m->axes.count, 2u);
             EXPECT_EQ(static_cast<const ChartAxis*>(ChunkArrayAt(&m->axes, 0))->type, kChartAxisCategory);
             EXPECT_EQ(static_cast<const ChartAxis*>(ChunkArrayAt(&m->axes, 1))->type, kChartAxisValue);
         }},
        {"no chart type", "<c:layout/>", kQelOk, [](const ChartModel* m) { EXPECT_EQ(m->type, uint32_t(kChartPie)); }},
    };
    for (const HostileCase& c : cases) {
        // The mark "<?part" makes the text a whole part. Its six characters are cut off before
        // reading, so "<?part" alone is an empty part. Other texts are wrapped in a plot area and
        // the usual chart markup.
        const bool whole = c.plotArea.rfind("<?part", 0) == 0;
        const std::string part =
            whole ? c.plotArea.substr(6) : ChartPartXml("<c:plotArea>" + c.plotArea + "</c:plotArea>");
        // A new model for each case, so nothing read from one part can reach the next. The code is
        // compared with EXPECT_EQ, so a failing case does not keep the later ones from running.
        ChartPartModel model;
        EXPECT_EQ(model.Read(part), c.code) << c.name;
        if (c.code == kQelOk && c.check) c.check(&model.model);
    }
}

// Covers the formatting that the corpus comparison does not look at: title runs and colours, line
// patterns, gradient fills, marker colours, text categories and the treatment of empty cells. Each
// part is built in place, so the expected values can be followed from the markup.
TEST(ChartPartRead, TitlesFormatsAndMarkers) {
    // Paragraphs join with nothing between them; the first run colour is the title's.
    ChartPartModel two;
    ASSERT_EQ(two.Read(ChartPartXml("<c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:rPr><a:solidFill><a:srgbClr "
                                     "val=\"FF0000\"/></a:solidFill></a:rPr><a:t>Sales</a:t></a:r></a:p><a:p/><a:p>"
                                     "<a:r><a:rPr><a:solidFill><a:srgbClr val=\"0000FF\"/></a:solidFill></a:rPr>"
                                     "<a:t>2008 &amp; &#8211;</a:t></a:r></a:p></c:rich></c:tx></c:title>"
                                     "<c:plotArea/>")),
              kQelOk);
    // The empty middle paragraph adds nothing, not even a space, so the two texts touch. The
    // entities are decoded: &#8211; is an en dash, which is the three bytes e2 80 93 in UTF-8.
    EXPECT_EQ(ChartReadUtf8(two.model.title.text), "Sales2008 & \xe2\x80\x93");
    // Red stands in bytes[1], green in bytes[2] and blue in bytes[3]. The first run is FF0000 and
    // the second 0000FF, so red 255 and blue 0 show that the second run did not replace the
    // colour.
    EXPECT_EQ(two.model.title.color.bytes[1], 255);
    EXPECT_EQ(two.model.title.color.bytes[3], 0);

    // The colours are given as red, green, blue. A gradient becomes one colour, the mean of its
    // end stops: red and blue give 255 / 2 = 127, 0, 127. The ends are found by position and not
    // by order in the part, so in the gradient with stops at 0, 60000 and 40000 the green one,
    // last in the list but in the middle by position, has no effect.
    const struct {
        const char* spPr;
        uint32_t fillKind;
        uint32_t pattern;
        uint8_t fill[3];
        uint8_t line[3];
    } shapes[] = {
        {"<a:ln><a:noFill/></a:ln>", 0, 5, {255, 255, 255}, {0, 0, 0}},
        {"<a:ln><a:solidFill><a:srgbClr val=\"112233\"/></a:solidFill><a:prstDash val=\"lgDash\"/></a:ln>", 0, 0,
         {255, 255, 255}, {0x11, 0x22, 0x33}},
        {"<a:ln><a:solidFill><a:srgbClr val=\"112233\"/></a:solidFill><a:prstDash val=\"dashDot\"/></a:ln>", 0, 3,
         {255, 255, 255}, {0x11, 0x22, 0x33}},
        {"<a:gradFill><a:gsLst><a:gs pos=\"0\"><a:srgbClr val=\"FF0000\"/></a:gs><a:gs pos=\"100000\"><a:srgbClr "
         "val=\"0000FF\"/></a:gs></a:gsLst></a:gradFill>",
         2, 0, {127, 0, 127}, {0, 0, 0}},
        {"<a:gradFill><a:gsLst><a:gs pos=\"0\"><a:srgbClr val=\"FF0000\"/></a:gs><a:gs pos=\"60000\"><a:srgbClr "
         "val=\"0000FF\"/></a:gs><a:gs pos=\"40000\"><a:srgbClr val=\"00FF00\"/></a:gs></a:gsLst></a:gradFill>",
         2, 0, {127, 0, 127}, {0, 0, 0}},
        {"<a:noFill/><a:ln><a:prstDash val=\"dot\"/></a:ln>", 0, 2, {255, 255, 255}, {0, 0, 0}},
    };
    for (const auto& s : shapes) {
        ChartPartModel m;
        ASSERT_EQ(m.Read(ChartPartXml("<c:plotArea>" + ChartReadBar(ChartReadSeriesXml(std::string("<c:spPr>") + s.spPr +
                                                                                         "</c:spPr>")) +
                                      "</c:plotArea>")),
                  kQelOk)
            << s.spPr;
        ChartSeries* series = ChartGetSeries(&m.model, 0);
        const auto* fill = static_cast<const ChartAreaFormat*>(ChunkArrayAt(&series->fills, 0));
        const auto* line = static_cast<const ChartLineFormat*>(ChunkArrayAt(&series->lines, 0));
        EXPECT_EQ(fill->fillKind, s.fillKind) << s.spPr;
        EXPECT_EQ(line->pattern, s.pattern) << s.spPr;
        // The colour starts at bytes[1], hence the k + 1.
        for (int k = 0; k < 3; ++k) {
            // The fill colour is compared just where the part gives a fill that is kept. For
            // fillKind 0 the table's white is a filler and nothing is checked.
            if (s.fillKind) EXPECT_EQ(fill->color.bytes[k + 1], s.fill[k]) << s.spPr;
            EXPECT_EQ(line->color.bytes[k + 1], s.line[k]) << s.spPr;
        }
    }

    // A marker drawn with lines takes the line colour, a filled one the fill.
    for (const auto& [symbol, red] : std::vector<std::pair<std::string, bool>>{{"x", true}, {"square", false}}) {
        ChartPartModel m;
        ASSERT_EQ(m.Read(ChartPartXml("<c:plotArea><c:lineChart>" +
                                      ChartReadSeriesXml("<c:marker><c:symbol val=\"" + symbol +
                                                         "\"/><c:spPr><a:solidFill><a:srgbClr val=\"0000FF\"/>"
                                                         "</a:solidFill><a:ln><a:solidFill><a:srgbClr val=\"FF0000\"/>"
                                                         "</a:solidFill></a:ln></c:spPr></c:marker>") +
                                      "</c:lineChart></c:plotArea>")),
                  kQelOk);
        // The marker's fill is blue and its line red. The x is expected to have 255 in the red
        // byte and 0 in the blue one, the square the reverse, so a reader that took the same
        // source for both symbols would fail one of the two.
        const auto* marker = static_cast<const ChartMarkerFormat*>(ChunkArrayAt(&ChartGetSeries(&m.model, 0)->markers, 0));
        EXPECT_EQ(marker->foreground.bytes[1], red ? 255 : 0) << symbol;
        EXPECT_EQ(marker->foreground.bytes[3], red ? 0 : 255) << symbol;
    }

    // A string category list reads as texts; dispBlanksAs; a series name's line feeds become spaces.
    ChartPartModel cats;
    ASSERT_EQ(cats.Read(ChartPartXml("<c:plotArea><c:lineChart>" +
                                     ChartReadSeriesXml("<c:tx><c:strRef><c:f>S!B1</c:f><c:strCache><c:ptCount val=\"1\"/>"
                                                        "<c:pt idx=\"0\"><c:v>two\nlines</c:v></c:pt></c:strCache>"
                                                        "</c:strRef></c:tx><c:cat><c:strRef><c:strCache><c:ptCount "
                                                        "val=\"2\"/><c:pt idx=\"1\"><c:v>b&lt;</c:v></c:pt></c:strCache>"
                                                        "</c:strRef></c:cat>") +
                                     "</c:lineChart></c:plotArea><c:dispBlanksAs val=\"zero\"/>")),
              kQelOk);
    ChartSeries* series = ChartGetSeries(&cats.model, 0);
    // The name is "two", a line feed and "lines" in the part. A chart title has its own rule for
    // joining, so the two must not share one.
    EXPECT_EQ(ChartReadUtf8(series->name.text), "two lines");
    EXPECT_TRUE(series->textCategories);
    const ChartValueList* list = ChartSeriesFindValueList(series, kChartCategories);
    // The count is 2 though the cache gives just the point at index 1. The text must stay at its
    // own index and not move up to the front, and its &lt; is decoded.
    ASSERT_EQ(list->values.count, 2u);
    EXPECT_EQ(ChartReadUtf8(static_cast<const Value*>(ChunkArrayAt(&list->values, 1))->text), "b<");
    EXPECT_EQ(cats.model.emptyCells, 2);
}

// The summary fills a chart entry without building a model; kind 1 marks a chart that is not
// drawn. A radar group flags the chart even with a bar group behind it. A plot area without any
// chart type is accepted with kind 0, while a chart without a plot area is an error and leaves
// kind at 1.
TEST(ChartPartRead, SummaryFlagsChartsTheProgramDoesNotDraw) {
    const struct {
        std::string inside;
        QelError code;
        uint8_t kind;
    } cases[] = {
        {"<c:plotArea><c:layout/><c:bubbleChart/></c:plotArea>", kQelOk, 1},
        {"<c:plotArea><c:radarChart/><c:barChart/></c:plotArea>", kQelOk, 1},
        {"<c:plotArea><c:layout/><c:pie3DChart/></c:plotArea>", kQelOk, 0},
        {"<c:plotArea/>", kQelOk, 0},
        {"<c:plotArea></c:plotArea>", kQelOk, 0},
        {"<c:title/>", generalErrItemNotFound, 1},
    };
    for (const auto& c : cases) {
        // Zeroed before the call and freed after it, also in the case that answers an error, since
        // the entry can own memory such as its title.
        SheetChartEntry entry{};
        EXPECT_EQ(ChartPartSummaryOf(ChartPartXml(c.inside), &entry), c.code) << c.inside;
        EXPECT_EQ(entry.kind, c.kind) << c.inside;
        SheetChartEntryFree(&entry);
    }
}

namespace {

// The charts of each workbook a LibreOffice table lists, as this program reads them, against the
// table; bytes gives the bytes to open for the table's workbook name. Returns the charts compared.
uint32_t ChartReadAgainstLibreOffice(const std::string& tableFile,
                                     const std::function<std::string(const std::string&)>& bytes) {
    // The fatal ASSERT macros of GoogleTest work just in functions that return void. This one
    // returns a count, so it uses EXPECT and leaves a workbook or chart with continue when there
    // is nothing to go on with.
    std::string text;
    EXPECT_TRUE(ReadHostFile(SourceDir() + "/workbook/chart/tests/data/" + tableFile, text)) << tableFile;
    // workbook -> "workbook/chart" -> field -> value
    std::map<std::string, std::map<std::string, std::map<std::string, std::string>>> table;
    for (size_t at = 0; at < text.size();) {
        const size_t stop = text.find('\n', at);
        const std::string line = text.substr(at, stop - at);
        at = stop == std::string::npos ? text.size() : stop + 1;
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> f = SplitTabs(line);
        EXPECT_EQ(f.size(), 5u) << line;
        // A line with the wrong number of fields has been reported above and is left out here, as
        // reading f[4] would run past its end.
        if (f.size() == 5)
            table[f[0]][f[1] + "/" + f[2]][f[3]] = f[4];
    }
    uint32_t compared = 0;
    for (auto& [workbook, charts] : table) {
        // The workbook is opened from its bytes, not from a path as in the openpyxl test, so the
        // caller can hand over a copy that was saved in memory and never written to a file.
        ChartPartBook book(bytes(workbook), true);
        EXPECT_EQ(book.result, kQelOk) << workbook;
        if (book.result != kQelOk)
            continue;
        uint32_t seen = 0;
        for (uint32_t s = 0; s < WorkbookGetSheetCount(book.Book()); ++s) {
            MemSheet* sheet = WorkbookGetSheet(book.Book(), s);
            const std::string sheetName = ChartReadUtf8(MemSheetGetName(sheet));
            for (uint32_t c = 0; c < sheet->charts.count; ++c) {
                auto* entry = static_cast<SheetChartEntry*>(ChunkArrayAt(&sheet->charts, c));
                // The key is the sheet's name and the chart's place on that sheet, so "Sheet1/0"
                // is the first chart of Sheet1. The charts have to be kept in the order in which
                // the table numbers them.
                const std::string key = sheetName + "/" + std::to_string(c);
                const std::string where = workbook + " " + key;
                if (!charts.count(key)) {
                    ADD_FAILURE() << where << " is not in the table";
                    continue;
                }
                auto& want = charts[key];
                // Flagged charts are counted here too, because the table lists them, but they
                // leave the loop before compared is raised. That is why the two counts are kept
                // apart.
                ++seen;
                const std::string type = want["type"];
                if (entry->kind != 0) {
                    // Not drawn here (flagged); LibreOffice reads them.
                    EXPECT_TRUE(type == "BubbleDiagram" || type == "NetDiagram" || type == "FilledNetDiagram")
                        << where << " " << type;
                    continue;
                }
                ChartModel* m = nullptr;
                EXPECT_EQ(MemSheetLoadChart(sheet, entry, &m), kQelOk) << where;
                if (!m) {
                    ADD_FAILURE() << where << " has no model";
                    continue;
                }
                // A doughnut is read as a pie chart and a stock chart as lines with high-low lines.
                if (type == "DonutDiagram") EXPECT_EQ(m->type, uint32_t(kChartPie)) << where;
                else if (type == "StockDiagram") EXPECT_TRUE(m->type == kChartLine && (m->flags & kChartHighLow)) << where;
                else EXPECT_EQ(ChartReadLibreOfficeType(m->type), type) << where;
                EXPECT_EQ(std::to_string(m->series.count), want["series"]) << where;
                // With different series counts the ranges cannot be paired, so the chart is given
                // up. It is not counted as compared either, which makes the caller's total differ
                // as well.
                if (std::to_string(m->series.count) != want["series"])
                    continue;
                // LibreOffice shows an automatic title (the only series' name) where the part has
                // none and does not delete it; the model keeps no title there.
                const std::string title = ChartReadUtf8(m->title.text);
                const bool automatic = title.empty() && m->series.count == 1 &&
                                       want["title"] == ChartReadUtf8(ChartGetSeries(m, 0)->name.text);
                if (!automatic) EXPECT_EQ(title, want["title"]) << where;
                for (uint32_t i = 0; i < m->series.count; ++i) {
                    ChartSeries* series = ChartGetSeries(m, i);
                    const std::string range = series->formulaPresent[kChartValues]
                                                  ? ChartReadFormula(sheet, &series->formulas[kChartValues])
                                                  : std::string();
                    // Both sides go through ChartReadPlainRange, so the two programs' ways of
                    // writing a range do not count as a difference. The series are paired by
                    // index. One without a values formula gives an empty range and matches a field
                    // that is empty or missing in the table.
                    EXPECT_EQ(ChartReadPlainRange(range), ChartReadPlainRange(want["s" + std::to_string(i) + ".values"]))
                        << where << " s" << i;
                }
                ++compared;
            }
        }
        // Charts missing from the table were reported in the loop; this finds the opposite case, a
        // chart in the table that the workbook did not yield.
        EXPECT_EQ(seen, charts.size()) << workbook;
    }
    return compared;
}

} // namespace

// The same charts as LibreOffice reads them (tests/data/chart_parts_libreoffice.tsv, made by
// tools/make_chart_lo_table.py through python3-uno): diagram type, title, series count and each
// series' values range.
TEST(ChartPartRead, CorpusChartsEqualLibreOffice) {
    if (CorpusPath("ooxml/xlsx").empty())
        GTEST_SKIP() << "no corpus";
    // The 26 are the charts with a model. The flagged ones are looked at but not counted, so a
    // chart that turned from drawn to flagged would lower this number.
    EXPECT_EQ(ChartReadAgainstLibreOffice("chart_parts_libreoffice.tsv",
                                          [](const std::string& workbook) {
                                              std::string bytes;
                                              ReadHostFile(CorpusPath("ooxml/xlsx/" + workbook), bytes);
                                              return bytes;
                                          }),
              26u);
}

// The same workbooks saved unchanged, as LibreOffice reads the saved copies
// (tests/data/chart_parts_saved_libreoffice.tsv, the same script over the copies that
// XlsxSave.UnchangedSaveOfEveryCorpusPackage leaves in the build folder's xlsx-saves): the charts
// read back from a copy saved now are the ones LibreOffice reads from the saved copy.
TEST(ChartPartRead, SavedCorpusChartsEqualLibreOffice) {
    if (CorpusPath("ooxml/xlsx").empty())
        GTEST_SKIP() << "no corpus";
    // Opens the original package, saves it unchanged in memory and gives those bytes to the
    // comparison, which opens them again. The chart parts thus pass through reading, saving and
    // reading before they meet the table.
    EXPECT_EQ(ChartReadAgainstLibreOffice("chart_parts_saved_libreoffice.tsv",
                                          [](const std::string& saved) {
                                              // "ooxml__xlsx__NAME" names the corpus package NAME.
                                              std::string path = saved;
                                              // Replaces the first pair of underscores until none
                                              // is left, so ooxml__xlsx__A.xlsx becomes
                                              // ooxml/xlsx/A.xlsx. The loop ends because the slash
                                              // put in holds no underscore. A corpus file name
                                              // must not contain a double underscore itself, as it
                                              // would be split too.
                                              for (size_t at; (at = path.find("__")) != std::string::npos;)
                                                  path.replace(at, 2, "/");
                                              ChartPartBook book(CorpusPath(path));
                                              std::string bytes;
                                              EXPECT_EQ(book.result, kQelOk) << path;
                                              // A package that did not open is not saved; the
                                              // empty bytes go back to the comparison, which then
                                              // has its own result to report.
                                              if (book.result == kQelOk)
                                                  EXPECT_EQ(ChartPartSave(book.document, &bytes), kQelOk)
                                                      << path;
                                              return bytes;
                                          }),
              26u);
}

// A 100 % chart's part gives its value axis' bounds and units as fractions of one; the layer scales
// that axis in percent. Read, they become percent; written as a new part, fractions again.
TEST(ChartPartRead, HundredPercentAxisBoundsBecomePercent) {
    // The bounds are 1 and 0.2 with a unit of 0.25. In the percent groups they must read as 100,
    // 20 and 25, in the stacked and clustered ones stay as they are.
    const std::string scaling =
        "<c:valAx><c:axId val=\"2\"/><c:scaling><c:orientation val=\"minMax\"/>"
        "<c:max val=\"1\"/><c:min val=\"0.2\"/></c:scaling><c:majorUnit val=\"0.25\"/>"
        "</c:valAx>";
    // The category axis has a maximum of its own, 3, which differs from the value axis' 1 both as
    // read and as written.
    const std::string category = "<c:catAx><c:axId val=\"1\"/><c:scaling><c:orientation val=\"minMax\"/>"
                                 "<c:max val=\"3\"/></c:scaling></c:catAx>";
    // The percent rule is tried on bars, lines and areas, as it depends on the grouping and not on
    // the chart type. The stacked and clustered bars are the counter-examples: stacking alone must
    // not scale the axis.
    const struct {
        const char* name;
        std::string group;
        double maximum, minimum, major; // the value axis in the model
        const char* written;            // the value axis' maximum in a new part
    } cases[] = {
        {"percent bars", ChartReadBar("<c:grouping val=\"percentStacked\"/>" + ChartReadSeriesXml("")), 100,
         20, 25, "<c:max val=\"1\"/>"},
        {"percent lines",
         "<c:lineChart><c:grouping val=\"percentStacked\"/>" + ChartReadSeriesXml("") + "</c:lineChart>", 100,
         20, 25, "<c:max val=\"1\"/>"},
        {"percent areas",
         "<c:areaChart><c:grouping val=\"percentStacked\"/>" + ChartReadSeriesXml("") + "</c:areaChart>", 100,
         20, 25, "<c:max val=\"1\"/>"},
        {"stacked bars", ChartReadBar("<c:grouping val=\"stacked\"/>" + ChartReadSeriesXml("")), 1, 0.2, 0.25,
         "<c:max val=\"1\"/>"},
        {"clustered bars", ChartReadBar("<c:grouping val=\"clustered\"/>" + ChartReadSeriesXml("")), 1, 0.2,
         0.25, "<c:max val=\"1\"/>"},
    };
    for (const auto& c : cases) {
        ChartPartModel m;
        ASSERT_EQ(m.Read(ChartPartXml("<c:plotArea>" + c.group + category + scaling + "</c:plotArea>")),
                  kQelOk)
            << c.name;
        const ChartAxis* value = ChartFindAxis(&m.model, kChartAxisValue);
        const ChartAxis* categories = ChartFindAxis(&m.model, kChartAxisCategory);
        // Both axes are needed below, so a missing one stops the test before it is dereferenced.
        ASSERT_TRUE(value && categories) << c.name;
        EXPECT_DOUBLE_EQ(value->maximum, c.maximum) << c.name;
        EXPECT_DOUBLE_EQ(value->minimum, c.minimum) << c.name;
        EXPECT_DOUBLE_EQ(value->majorUnit, c.major) << c.name;
        EXPECT_DOUBLE_EQ(categories->maximum, 3) << c.name; // a category axis is never scaled
        // Starts empty, is filled by the writer and is freed as soon as its bytes are copied into
        // the string, before any further check can leave the test.
        ByteBuf out{};
        ASSERT_EQ(ChartPartWriteNew(&m.model, nullptr, false, &out), kQelOk) << c.name;
        const std::string written(reinterpret_cast<const char*>(out.data), out.length);
        ByteBufFree(&out);
        // The whole part is searched, not just the value axis. The match is still clear, because
        // the category axis is written with 3 and cannot supply a maximum of 1. In the percent
        // cases 100 / 100 gives the 1.
        EXPECT_NE(written.find(c.written), std::string::npos) << c.name << "\n" << written;
        EXPECT_NE(written.find("<c:majorUnit val=\"0.25\"/>"), std::string::npos) << c.name;
        // Reading the written part again closes the circle. Scaling left out in one direction
        // shows up here: a percent axis written as 100 would come back as 10000, and one not
        // scaled on reading would come back as 1.
        ChartPartModel again;
        ASSERT_EQ(again.Read(written), kQelOk) << c.name;
        const ChartAxis* reread = ChartFindAxis(&again.model, kChartAxisValue);
        ASSERT_TRUE(reread) << c.name;
        EXPECT_DOUBLE_EQ(reread->maximum, c.maximum) << c.name;
        EXPECT_DOUBLE_EQ(reread->minimum, c.minimum) << c.name;
    }
}
