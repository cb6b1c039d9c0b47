// Saving charts read from parts: a plain save of every corpus workbook that carries charts keeps
// each chart part byte for byte outside cached values, point counts and formulas, the parts stay
// well formed and read back as the same charts; caches follow changed cells; and a table of small
// parts shows each rule of the update (points kept, rewritten, dropped and appended, names and
// titles kept as they stand when their text is the model's).
#include <gtest/gtest.h>

#include <expat.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "workbook/engine/charts/ChartBuild.h"
#include "workbook/engine/charts/ChartData.h"
#include "workbook/chart/ChartGallery.h"
#include "workbook/fileio/chartparts/ChartPartRead.h"
#include "workbook/fileio/chartparts/ChartPartWrite.h"
#include "workbook/chart/tests/ChartPartTestSupport.h"
#include "workbook/engine/CellInfo.h"
#include "workbook/engine/MemSheetCell.h"
#include "workbook/base/WBuf.h"
#include "workbook/base/WStr.h"
#include "workbook/document/DocumentCharts.h"

namespace {

// The part with the content of every c:v, c:f and the whole of every c:ptCount taken out.
std::string ChartSaveMasked(const std::string& part) {
    // Works on a copy, so the caller's part stays whole. Both sides of a comparison go through
    // this function, and what is left must then match byte for byte: tag order, attributes, white
    // space and extensions included.
    std::string out = part;
    for (const char* name : {"c:v", "c:f"}) {
        const std::string open = std::string("<") + name + ">", close = std::string("</") + name + ">";
        // The tags stay and only the text between them goes: for <c:v>12</c:v> at 0 the open tag
        // is 5 long and the close is found at 7, so erase(5, 2) leaves <c:v></c:v>. Because the
        // open tag remains, the next search must start at at + 1 or it would find the same tag for
        // ever.
        for (size_t at = out.find(open); at != std::string::npos; at = out.find(open, at + 1)) {
            const size_t stop = out.find(close, at);
            if (stop == std::string::npos) break;
            out.erase(at + open.size(), stop - at - open.size());
        }
    }
    // Here the whole element is erased, so the next search starts at the same offset, where the
    // following text has moved up. The match ends at the first "/>", which assumes the element is
    // written self-closing, as ChartPart tests write it.
    for (size_t at = out.find("<c:ptCount"); at != std::string::npos; at = out.find("<c:ptCount", at)) {
        const size_t stop = out.find("/>", at);
        if (stop == std::string::npos) break;
        out.erase(at, stop + 2 - at);
    }
    return out;
}

// expat, an independent parser, reads the part.
bool ChartSaveWellFormed(const std::string& part, std::string* why) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    // The last argument marks the buffer as the complete document, so an element still open at the
    // end counts as an error and not as input yet to come.
    const bool ok = XML_Parse(parser, part.data(), int(part.size()), 1) == XML_STATUS_OK;
    // The error code and the byte index belong to the parser, so they are read before
    // XML_ParserFree. When the part parses, why is left as it was.
    if (!ok) *why = XML_ErrorString(XML_GetErrorCode(parser)) + std::string(" at byte ") +
                    std::to_string(XML_GetCurrentByteIndex(parser));
    XML_ParserFree(parser);
    return ok;
}

// A chart's model as text: type, flags, each series' number, name, formulas and caches.
std::string ChartSaveDescribe(MemSheet* sheet, ChartModel* m) {
    // Two models are compared by comparing these strings, so whatever is not printed here is not
    // compared. A difference in number, order, formula or cached value shows up readably in the
    // failure message.
    std::string out = "type " + std::to_string(m->type) + " flags " + std::to_string(m->flags) + " title " +
                      ChartTestUtf8(m->title.text) + "\n";
    for (uint32_t i = 0; i < m->series.count; ++i) {
        ChartSeries* s = ChartGetSeries(m, i);
        out += "series " + std::to_string(s->number) + " " + ChartTestUtf8(s->name.text);
        for (uint32_t k = 0; k < kChartFormulaSlots; ++k) {
            // Only formulas marked present are printed, each with its slot number, so a formula
            // that moved to another slot gives a different text.
            if (!s->formulaPresent[k]) continue;
            std::string text;
            EXPECT_EQ(ChartFormulaPartText(sheet, &s->formulas[k], &text), kQelOk);
            out += " f" + std::to_string(k) + "=" + text;
        }
        // Lists are looked up by kind, from 0 up, and not in the order the series stores them, so
        // two series that hold the same lists in a different order describe alike.
        for (uint32_t kind = 0; kind < kChartFormulaSlots; ++kind) {
            const ChartValueList* list = ChartSeriesFindValueList(s, kind);
            if (!list) continue;
            out += " [" + std::to_string(list->kind) + ":";
            for (uint32_t v = 0; v < list->values.count; ++v) {
                const auto* value = static_cast<const Value*>(ChunkArrayAt(&list->values, v));
                // std::to_string prints six decimals, so 1 and 1.0000001 both give 1.000000; finer
                // differences have to be tested on the value itself. An integer and a number of
                // equal value look the same too, and a value that is neither number nor text, such
                // as an empty one, prints as "-".
                out += value->type == kValueNumber || value->type == kValueInt ? std::to_string(ValueToDouble(value))
                       : value->type == kValueText ? ChartTestUtf8(value->text)
                                                   : std::string("-");
                out += ",";
            }
            out += "]";
        }
        out += "\n";
    }
    return out;
}

} // namespace

// Each workbook is described, saved with no edit, compared part by part with its original package,
// then opened again from the saved bytes and described once more. The two descriptions have to
// agree chart by chart and in order.
TEST(ChartPartSave, PlainSaveKeepsEveryChartPartOutsideCachesAndFormulas) {
    // The workbooks come from a corpus outside the test program, so without it the test counts as
    // skipped and not as failed.
    if (CorpusPath("ooxml/xlsx").empty()) GTEST_SKIP() << "no corpus";
    const char* workbooks[] = {"WithChart.xlsx",          "WithThreeCharts.xlsx",         "WithChartSheet.xlsx",
                               "SimpleScatterChart.xlsx", "123233_charts.xlsx",           "gnumeric_excel12_charts.xlsx",
                               "BlankSheetTypes.xlsm"};
    uint32_t parts = 0;
    for (const char* workbook : workbooks) {
        std::string original;
        ASSERT_TRUE(ReadHostFile(CorpusPath(std::string("ooxml/xlsx/") + workbook), original));
        ChartPartBook book(original, true);
        ASSERT_EQ(book.result, kQelOk) << workbook;
        std::vector<std::string> before;
        for (auto [sheet, entry] : ChartPartEntries(book.Book())) {
            ChartModel* m = nullptr;
            // A load can succeed and still leave m null. Such a chart enters the list as "not
            // drawn", which keeps the positions in before and after in step and also checks that
            // it is still not drawn after the save.
            ASSERT_EQ(MemSheetLoadChart(sheet, entry, &m), kQelOk) << workbook;
            // The caches are brought up to date from the cells before they are described. The
            // reopened charts get the same treatment, so both descriptions hold values taken from
            // cells and not whatever the part had stored.
            if (m) ASSERT_EQ(ChartRefreshFromCells(book.document, m), kQelOk);
            before.push_back(m ? ChartSaveDescribe(sheet, m) : "not drawn");
        }
        std::string saved;
        ASSERT_EQ(ChartPartSave(book.document, &saved), kQelOk) << workbook;
        const auto oldParts = ChartPartZipParts(original);
        const auto newParts = ChartPartZipParts(saved);
        for (const auto& [name, bytes] : oldParts) {
            // rfind with position 0 can only match at the start, so this is a test for a prefix.
            // Relationship parts under xl/charts/_rels/ do not begin with it and are passed over.
            if (name.rfind("xl/charts/chart", 0) != 0) continue;
            ++parts;
            ASSERT_TRUE(newParts.count(name)) << workbook << " " << name;
            const std::string& now = newParts.at(name);
            EXPECT_EQ(ChartSaveMasked(now), ChartSaveMasked(bytes)) << workbook << " " << name;
            std::string why;
            EXPECT_TRUE(ChartSaveWellFormed(now, &why)) << workbook << " " << name << ": " << why;
        }
        // The saved workbook reads back as the same charts.
        ChartPartBook again(saved, true);
        ASSERT_EQ(again.result, kQelOk) << workbook;
        std::vector<std::string> after;
        for (auto [sheet, entry] : ChartPartEntries(again.Book())) {
            ChartModel* m = nullptr;
            ASSERT_EQ(MemSheetLoadChart(sheet, entry, &m), kQelOk) << workbook;
            // Parts whose references carry no cache (123233_charts) get their values from the cells.
            if (m) ASSERT_EQ(ChartRefreshFromCells(again.document, m), kQelOk);
            after.push_back(m ? ChartSaveDescribe(sheet, m) : "not drawn");
        }
        EXPECT_EQ(after, before) << workbook;
    }
    // The exact total guards the loop above: if the prefix test stopped matching or a workbook
    // lost its charts, the comparisons would simply not run, and only this count would show it.
    EXPECT_EQ(parts, 29u);
}

// Edits cells behind a chart, saves without touching the chart itself, and looks for the new
// values first in the part's text and then in the model read back from the saved package.
TEST(ChartPartSave, CachesFollowTheCellsAtSave) {
    if (CorpusPath("ooxml/xlsx").empty()) GTEST_SKIP() << "no corpus";
    std::string original;
    ASSERT_TRUE(ReadHostFile(CorpusPath("ooxml/xlsx/WithChart.xlsx"), original));
    ChartPartBook book(original, true);
    ASSERT_EQ(book.result, kQelOk);
    MemSheet* sheet = WorkbookGetSheet(book.Book(), 0);
    // A3 becomes 42.5, A5 is cleared, B1 (the second series' name) becomes a text with a line feed.
    ASSERT_EQ(ChartTestSetNumber(sheet, 2, 0, 42.5), kQelOk);
    // Rows and columns count from 0 here, so (4, 0) is A5. In a series over A1:A6 the point index
    // equals the row, which is why the checks below look for idx 2 and idx 4.
    ASSERT_EQ(ChartTestClear(sheet, 4, 0), kQelOk);
    std::string saved;
    ASSERT_EQ(ChartPartSave(book.document, &saved), kQelOk);
    const std::string part = ChartPartZipParts(saved)["xl/charts/chart1.xml"];
    EXPECT_NE(part.find("<c:pt idx=\"2\"><c:v>42.5</c:v></c:pt>"), std::string::npos) << part;
    // Shows that A5's point is gone without parsing the part. Searching on from the A1:A6
    // reference, the first idx 4 must be the very one found from the B1:B6 reference; had the
    // first series kept its own point, that search would stop earlier.
    EXPECT_EQ(part.find("<c:pt idx=\"4\">", part.find("Sheet1!$A$1:$A$6")), part.find("<c:pt idx=\"4\">", part.find("Sheet1!$B$1:$B$6")))
        << part;
    ChartPartBook again(saved, true);
    ASSERT_EQ(again.result, kQelOk);
    auto entries = ChartPartEntries(again.Book());
    ASSERT_EQ(entries.size(), 1u);
    ChartModel* m = nullptr;
    ASSERT_EQ(MemSheetLoadChart(entries[0].first, entries[0].second, &m), kQelOk);
    const ChartValueList* values = ChartSeriesFindValueList(ChartGetSeries(m, 0), kChartValues);
    // A cleared cell drops its point but not its place: the list still has 6 values, and index 4,
    // which has no point in the cache, reads back as an empty value.
    ASSERT_EQ(values->values.count, 6u);
    EXPECT_EQ(static_cast<const Value*>(ChunkArrayAt(&values->values, 2))->number, 42.5);
    EXPECT_EQ(static_cast<const Value*>(ChunkArrayAt(&values->values, 4))->type, uint32_t(kValueEmpty));
}

namespace {

// One row of the table. A null change means the model goes back unedited. The change is a plain
// function pointer, so the lambdas in the table cannot capture anything and have to reach their
// target through the model.
struct ChartUpdateCase {
    const char* name;
    std::string part;         // the content of c:chart
    void (*change)(ChartModel*);
    std::string expected;     // the content of c:chart after the update
};

// These small builders write input and expected output alike, so two rows differ only in what the
// rule under test changes.
std::string Ser(const std::string& inside) { return "<c:ser><c:idx val=\"0\"/><c:order val=\"0\"/>" + inside + "</c:ser>"; }
std::string Line(const std::string& series) {
    return "<c:plotArea><c:layout/><c:lineChart><c:grouping val=\"standard\"/>" + series +
           "<c:axId val=\"5\"/></c:lineChart></c:plotArea>";
}
// The count is given apart from the points because a cache may count more values than it has
// points: the emptied value case expects two points under a count of 3. The formula text is fixed,
// so it also stands unchanged beside a count of 5 in the grown list.
std::string NumCache(const std::string& points, int count) {
    return "<c:val><c:numRef><c:f>S!$A$1:$A$3</c:f><c:numCache><c:formatCode>General</c:formatCode><c:ptCount val=\"" +
           std::to_string(count) + "\"/>" + points + "</c:numCache></c:numRef></c:val>";
}
std::string Pt(int idx, const std::string& v) {
    return "<c:pt idx=\"" + std::to_string(idx) + "\"><c:v>" + v + "</c:v></c:pt>";
}

// Gives a value to edit, first padding the list with empty values until index i exists: with three
// values, asking for index 3 adds one. The series must already have a list of that kind, since the
// result of the lookup is used unchecked.
Value* ValueAt(ChartModel* m, uint32_t series, uint32_t kind, uint32_t i) {
    ChartValueList* list = ChartSeriesFindValueList(ChartGetSeries(m, series), kind);
    while (list->values.count <= i) {
        const Value empty{};
        EXPECT_EQ(ChunkArrayInsertAt(&list->values, list->values.count, &empty), kQelOk);
    }
    return static_cast<Value*>(ChunkArrayAt(&list->values, i));
}
void SetNumber(Value* v, double n) {
    // The old content is released before the type changes, because the type tells what the value
    // holds; overwriting it first would lose a text the value owned.
    ValueFree(v);
    v->type = kValueNumber;
    v->number = n;
}
void SetText(WCHAR** slot, const char16_t* text) {
    // The slot owns its text, so the old one is freed and a copy of the new one is stored. A null
    // text leaves the slot null, which is how the table clears a title.
    EngineFree(*slot);
    *slot = text ? WStrDup(text) : nullptr;
}

} // namespace

TEST(ChartPartSave, UpdateRulesOnSmallParts) {
    // The middle value is spelled "2.50" on purpose: a number written afresh would come out as
    // 2.5, so the expected text only matches if an unchanged point keeps its original characters.
    const std::string threePoints = NumCache(Pt(0, "1") + Pt(1, "2.50") + Pt(2, "3"), 3);
    // Two paragraphs tell a kept title from a rewritten one, since the writer produces a single
    // paragraph with its own property elements, as the changed title case shows.
    const std::string richTitle = "<c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:t>Sales</a:t></a:r></a:p><a:p><a:r>"
                                  "<a:t>2008</a:t></a:r></a:p></c:rich></c:tx><c:overlay val=\"0\"/></c:title>";
    // Every row is read, edited and updated on its own, so the order does not matter. The numbers
    // are picked for their spelling: 0.1 + 0.2 needs 17 significant digits to read back as the
    // same double, hence 0.30000000000000004.
    const ChartUpdateCase cases[] = {
        {"unchanged values keep their text", Line(Ser(threePoints)), nullptr, Line(Ser(threePoints))},
        {"a changed value is rewritten", Line(Ser(threePoints)),
         [](ChartModel* m) { SetNumber(ValueAt(m, 0, kChartValues, 1), 0.1 + 0.2); },
         Line(Ser(NumCache(Pt(0, "1") + Pt(1, "0.30000000000000004") + Pt(2, "3"), 3)))},
        {"an emptied value drops its point", Line(Ser(threePoints)),
         [](ChartModel* m) {
             // Freed first, then set to a default Value, which is the empty one. The slot itself
             // stays in the list, so the count remains 3 while the point with idx 2 disappears.
             Value* v = ValueAt(m, 0, kChartValues, 2);
             ValueFree(v);
             *v = Value{};
         },
         Line(Ser(NumCache(Pt(0, "1") + Pt(1, "2.50"), 3)))},
        {"a grown list appends points and counts them", Line(Ser(threePoints)),
         [](ChartModel* m) {
             // The first call extends the list from three values to four and the second to five,
             // so points 3 and 4 are appended. The second number also fixes the exponent form:
             // -5e-7 is written as -5e-07.
             SetNumber(ValueAt(m, 0, kChartValues, 3), 4);
             SetNumber(ValueAt(m, 0, kChartValues, 4), -5e-7);
         },
         Line(Ser(NumCache(Pt(0, "1") + Pt(1, "2.50") + Pt(2, "3") + Pt(3, "4") + Pt(4, "-5e-07"), 5)))},
        {"a series gone from the model leaves the part",
         Line(Ser(threePoints) + "<c:ser><c:idx val=\"7\"/><c:order val=\"1\"/></c:ser>"),
         [](ChartModel* m) {
             // What the series owns is freed before its slot is removed from the array. It is the
             // second series, whose c:idx is 7, so a writer that took the number for a position
             // would not find the right one.
             ChartSeriesFree(ChartGetSeries(m, 1));
             ChunkArrayRemoveAt(&m->series, 1);
         },
         Line(Ser(threePoints))},
        {"a title of two paragraphs is kept as it stands", richTitle + Line(Ser(threePoints)), nullptr,
         richTitle + Line(Ser(threePoints))},
        {"a changed title is written anew", richTitle + Line(Ser(threePoints)),
         [](ChartModel* m) { SetText(&m->title.text, u"Costs & <more>"); },
         "<c:title><c:tx><c:rich><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr/></a:pPr><a:r><a:rPr lang=\"en-US\"/>"
         "<a:t>Costs &amp; &lt;more&gt;</a:t></a:r></a:p></c:rich></c:tx><c:layout/><c:overlay val=\"0\"/></c:title>" +
             Line(Ser(threePoints))},
        {"a cleared title goes", richTitle + Line(Ser(threePoints)), [](ChartModel* m) { SetText(&m->title.text, nullptr); },
         Line(Ser(threePoints))},
        {"a name with a line feed is kept as it stands", Line(Ser("<c:tx><c:v>two\nlines</c:v></c:tx>" + threePoints)),
         nullptr, Line(Ser("<c:tx><c:v>two\nlines</c:v></c:tx>" + threePoints))},
        {"a renamed series gets its new name", Line(Ser("<c:tx><c:v>old</c:v></c:tx>" + threePoints)),
         [](ChartModel* m) { SetText(&ChartGetSeries(m, 0)->name.text, u"n\u00e9w"); },
         Line(Ser("<c:tx><c:v>n\xc3\xa9w</c:v></c:tx>" + threePoints))},
        {"a text cache", Line(Ser("<c:cat><c:strRef><c:strCache><c:ptCount val=\"2\"/>" + Pt(0, "a&amp;b") + Pt(1, "c") +
                                  "</c:strCache></c:strRef></c:cat>")),
         [](ChartModel* m) {
             // Only the second point changes. Its markup characters must come out escaped, while
             // the untouched first point keeps its a&amp;b without being escaped a second time.
             Value* v = ValueAt(m, 0, kChartCategories, 1);
             SetText(&v->text, u"<d>");
         },
         Line(Ser("<c:cat><c:strRef><c:strCache><c:ptCount val=\"2\"/>" + Pt(0, "a&amp;b") + Pt(1, "&lt;d&gt;") +
                  "</c:strCache></c:strRef></c:cat>"))},
    };
    for (const ChartUpdateCase& c : cases) {
        ChartPartModel m;
        const std::string part = ChartPartXml(c.part);
        ASSERT_EQ(m.Read(part), kQelOk) << c.name;
        // The edit is made on the model alone; the part handed to the update is still the original
        // text, so the output is that text with the model's differences worked in.
        if (c.change) c.change(&m.model);
        ByteBuf out{};
        ASSERT_EQ(ChartPartUpdate(reinterpret_cast<const uint8_t*>(part.data()), uint32_t(part.size()), &m.model,
                                  nullptr, false, &out),
                  kQelOk)
            << c.name;
        // The bytes are copied into a string before the buffer is freed, because the checks that
        // follow still need them.
        const std::string written(reinterpret_cast<const char*>(out.data), out.length);
        ByteBufFree(&out);
        EXPECT_EQ(written, ChartPartXml(c.expected)) << c.name;
        std::string why;
        EXPECT_TRUE(ChartSaveWellFormed(written, &why)) << c.name << ": " << why;
    }
}

// A save that fails at any host allocation or any write answers the failure's code, and the
// workbook stays as it was: its charts keep their models and change states, and the next save
// writes what a save without failures writes.
TEST(ChartPartSave, FailuresFailTheSaveAndLeaveTheWorkbookAsItWas) {
    if (CorpusPath("ooxml/xlsx").empty()) GTEST_SKIP() << "no corpus";
    std::string original;
    ASSERT_TRUE(ReadHostFile(CorpusPath("ooxml/xlsx/WithThreeCharts.xlsx"), original));
    // The models come back through a pointer because the ASSERT macros need a function returning
    // void. They leave only this lambda when they fail, not the test that called it.
    auto prepare = [](ChartPartBook& book, std::vector<std::string>* models) {
        MemSheet* sheet = WorkbookGetSheet(book.Book(), 0);
        // Changes B2, so the save has caches to rewrite. The reference save and each failing save
        // start from this same state, which is what makes their chart parts comparable.
        ASSERT_EQ(ChartTestSetNumber(sheet, 1, 1, 99.5), kQelOk);
        for (auto [s, entry] : ChartPartEntries(book.Book())) {
            ChartModel* m = nullptr;
            ASSERT_EQ(MemSheetLoadChart(s, entry, &m), kQelOk);
            ASSERT_NE(m, nullptr);
            ASSERT_EQ(ChartRefreshFromCells(book.document, m), kQelOk);
            // The change state is part of the text, so a failed save that wrongly marked a chart
            // as saved would be noticed even when its model is intact.
            models->push_back(ChartSaveDescribe(s, m) + " state " + std::to_string(entry->changeState));
        }
    };
    std::string reference;
    {
        ChartPartBook book(original, true);
        ASSERT_EQ(book.result, kQelOk);
        std::vector<std::string> models;
        prepare(book, &models);
        ASSERT_EQ(ChartPartSave(book.document, &reference), kQelOk);
    }
    const auto expected = ChartPartZipParts(reference);
    // A failed refresh may leave a cache half collected: the caches come from the cells again at
    // the next save (or drawing), so the charts are compared after the next save.
    auto check = [&](ChartPartBook& book, const std::vector<std::string>& models, const std::string& where) {
        std::string again;
        // This save must succeed, so any injected failure has to be over before check is called.
        // It also refreshes the caches, which is why the charts are described after it.
        ASSERT_EQ(ChartPartSave(book.document, &again), kQelOk) << where;
        std::vector<std::string> now;
        for (auto [s, entry] : ChartPartEntries(book.Book()))
            now.push_back(ChartSaveDescribe(s, entry->model) + " state " + std::to_string(entry->changeState));
        EXPECT_EQ(now, models) << where;
        const auto parts = ChartPartZipParts(again);
        for (const auto& [name, bytes] : expected)
            if (name.rfind("xl/charts/", 0) == 0) EXPECT_EQ(parts.at(name), bytes) << where << " " << name;
    };
    // Writes: the file takes fewer and fewer bytes.
    {
        ChartPartBook book(original, true);
        ASSERT_EQ(book.result, kQelOk);
        std::vector<std::string> models;
        prepare(book, &models);
        // Each step is a little over a thirteenth of the file, so there are at most 13 budgets,
        // all below the full size: for 1300 bytes the step is 101 and the budgets run 0, 101 and
        // so on to 1212. A save can therefore never fit, and each one must report an error.
        for (uint64_t budget = 0; budget < reference.size(); budget += reference.size() / 13 + 1) {
            MemoryFile out;
            out.writeBudget = budget;
            BiffStream stream = BiffStreamFromFileIo(MemoryFileIo(&out));
            // All the failing saves run on the same open book, one after another, so damage left
            // by any of them would add up and show in the single check after the loop.
            EXPECT_NE(DocumentSave(book.document, &stream, 0), kQelOk) << budget;
        }
        check(book, models, "after failed writes");
    }
    // Host allocations, once and for good.
    for (bool persistent : {false, true}) {
        bool succeeded = false;
        // Moves the failing allocation forward one at a time until a save gets through without
        // meeting it, which means every allocation of the save has been tried. The bound only
        // stops a loop that would not end; reaching it leaves succeeded false and fails the test.
        for (int64_t n = 1; n < 3000 && !succeeded; ++n) {
            // Declared before the book, so it is destroyed after it. A new pool and a new book are
            // made on every turn, so one failure cannot influence the next.
            ScopedFailingPool fp;
            ChartPartBook book(original, true);
            ASSERT_EQ(book.result, kQelOk);
            std::vector<std::string> models;
            prepare(book, &models);
            std::string bytes;
            // Armed only now, when the book is open and its charts are loaded, so the failure
            // falls in the save and not in the preparation.
            fp.FailAt(n, persistent);
            const QelError e = ChartPartSave(book.document, &bytes);
            const bool failed = fp.state.failures > 0;
            fp.Heal();
            // A save may come through although an allocation failed on the way. That is accepted,
            // but it does not end the loop, since later allocations are still untried; only
            // success with no failure at all does.
            if (e == kQelOk) {
                succeeded = !failed;
                continue;
            }
            // The save driver answers a zip writer it could not open as 0x073700FF; every other
            // failure is the allocation's.
            EXPECT_TRUE(e == generalErrMemoryError || e == generalErrUnknownError) << n << " " << e;
            check(book, models, "allocation " + std::to_string(n) + (persistent ? " for good" : " once"));
            // Stops at the first bad turn. Without this, one mistake could repeat its messages for
            // each of the remaining allocations.
            if (HasFailure()) return;
        }
        EXPECT_TRUE(succeeded);
    }
}

// The chart writers themselves answer a failed allocation with its code and leave the output as
// it was.
TEST(ChartPartSave, TheChartWritersAnswerAFailedAllocation) {
    // Series long enough that their lists and the output take blocks of their own.
    std::string points;
    // Values equal their index, so the value at index 1 is 1 and setting it to 2 further down is a
    // real change. The same points serve as categories and as values.
    for (int i = 0; i < 3000; ++i) points += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>" + std::to_string(i) + "</c:v></c:pt>";
    const std::string old = ChartPartXml(
        "<c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:t>T</a:t></a:r></a:p></c:rich></c:tx></c:title><c:plotArea>"
        "<c:barChart><c:barDir val=\"col\"/><c:ser><c:idx val=\"0\"/><c:tx><c:v>S</c:v></c:tx><c:cat><c:strLit>"
        "<c:ptCount val=\"3000\"/>" + points + "</c:strLit></c:cat><c:val><c:numLit><c:ptCount "
        "val=\"3000\"/>" + points + "</c:numLit></c:val></c:ser><c:axId val=\"1\"/><c:axId "
        "val=\"2\"/></c:barChart><c:catAx><c:axId val=\"1\"/></c:catAx><c:valAx><c:axId val=\"2\"/></c:valAx>"
        "</c:plotArea>");
    int64_t failuresSeen = 0;
    // Three ways to write are tried: 0 updates the part in place, 1 updates it after the chart
    // type has changed, and 2 writes a new part from the model alone. Each runs with a failure
    // that happens once and with one that persists.
    for (int which = 0; which < 3; ++which) {
        for (bool persistent : {false, true}) {
            bool succeeded = false;
            for (int64_t n = 1; n < 2000 && !succeeded; ++n) {
                ScopedFailingPool fp;
                ChartPartModel m;
                ASSERT_EQ(m.Read(old), kQelOk);
                // The changes make every writer write: a new value, a new title, another type.
                SetNumber(ValueAt(&m.model, 0, kChartValues, 1), 2);
                SetText(&m.model.title.text, u"New");
                if (which == 1) m.model.type = kChartLine;
                ByteBuf out{};
                // Text already in the buffer shows whether a failing writer leaves a half-written
                // part behind: afterwards the buffer must hold exactly this word.
                ASSERT_EQ(ByteBufAppend(&out, "kept"), kQelOk);
                fp.FailAt(n, persistent);
                const QelError e = which == 2 ? ChartPartWriteNew(&m.model, nullptr, false, &out)
                                              : ChartPartUpdate(reinterpret_cast<const uint8_t*>(old.data()),
                                                                uint32_t(old.size()), &m.model, nullptr, which == 1,
                                                                &out);
                // The count is taken before Heal and decides whether a success ends the loop: the
                // run is complete only when the writer succeeded and no allocation was refused.
                const bool failed = fp.state.failures > 0;
                failuresSeen += fp.state.failures;
                fp.Heal();
                if (e == kQelOk) {
                    succeeded = !failed;
                } else {
                    EXPECT_EQ(e, generalErrMemoryError) << which << " " << n;
                    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data), out.length), "kept");
                }
                ByteBufFree(&out);
            }
            EXPECT_TRUE(succeeded) << which;
        }
    }
    // Guards against a test that proves nothing: if the pool never refused an allocation, every
    // loop would succeed at n = 1 and all checks above would pass.
    EXPECT_GT(failuresSeen, 10);
}

// The writer finds charts on very hidden sheets too (their parts are saved with the sheet), and a
// chart made in the program takes its number after the package's charts.
TEST(ChartPartSave, VeryHiddenSheetsAndNewChartNumbers) {
    if (CorpusPath("ooxml/xlsx").empty()) GTEST_SKIP() << "no corpus";
    std::string original;
    ASSERT_TRUE(ReadHostFile(CorpusPath("ooxml/xlsx/WithThreeCharts.xlsx"), original));
    ChartPartBook book(original, true);
    ASSERT_EQ(book.result, kQelOk);
    auto entries = ChartPartEntries(book.Book());
    ASSERT_EQ(entries.size(), 3u);
    // The numbers start at 1 and follow the order of the entries. They fix the starting point for
    // the end of the test, where a new chart has to get 4.
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(entries[i].second->number, i + 1);
    // The line chart's sheet becomes very hidden; its series' second value changes.
    entries[0].first->visibility = 2;
    // Rows and columns count from 0, so this is B2, the second value of a series in column B, and
    // its point carries idx 1.
    ASSERT_EQ(ChartTestSetNumber(WorkbookGetSheet(book.Book(), 0), 1, 1, 77.25), kQelOk);
    std::string saved;
    ASSERT_EQ(ChartPartSave(book.document, &saved), kQelOk);
    // The part is looked up by the path its entry holds. If it were absent from the package, the
    // map would give an empty string and the search below would fail.
    const std::string part = ChartPartZipParts(saved)[entries[0].second->partPath];
    EXPECT_NE(part.find("<c:pt idx=\"1\"><c:v>77.25</c:v></c:pt>"), std::string::npos) << part;

    ChartSpec spec{};
    ChartGalleryFillSpec(2, &spec);
    Sheet* data = DocumentGetSheet(book.document, 0);
    // The range runs from row 0, column 0 to row 5, column 1, which is A1:B6. The range and the
    // direction are filled in before ChartSpecSetSeriesCount is called on the spec.
    spec.first = CellRef{data, 0, 0, 0, 0};
    spec.last = CellRef{data, 5, 1, 0, 0};
    spec.seriesInColumns = 1;
    ASSERT_EQ(ChartSpecSetSeriesCount(&spec), kQelOk);
    const QelError e = DocumentInsertChartSheet(book.document, &spec, &book.locale);
    // The result is kept and the spec freed before the assertion, which would otherwise return
    // from the test with the spec still allocated.
    ChartSpecFree(&spec);
    ASSERT_EQ(e, kQelOk);
    // Relies on the insertion making the new chart sheet the active one; that sheet is expected to
    // hold exactly one chart.
    MemSheet* holder = SheetAsMemSheet(DocumentGetActiveSheet(book.document));
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(holder->charts.count, 1u);
    EXPECT_EQ(static_cast<SheetChartEntry*>(ChunkArrayAt(&holder->charts, 0))->number, 4u);
}

namespace {

// The target of relationship rId1 in a relationship part, resolved against the source's folder.
std::string ChartSaveFirstTarget(const std::map<std::string, std::string>& parts, const std::string& source) {
    // For xl/drawings/drawing1.xml the folder is xl/drawings/ and the relationship part
    // xl/drawings/_rels/drawing1.xml.rels. The first Target in the text is taken, so the result is
    // only meaningful for a source whose first relationship is the wanted one. Problems come back
    // as a sentence in place of a path, which then shows in the failed comparison.
    const size_t slash = source.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : source.substr(0, slash + 1);
    const std::string rels = folder + "_rels/" + source.substr(folder.size()) + ".rels";
    const auto found = parts.find(rels);
    if (found == parts.end())
        return "no " + rels;
    const std::string& text = found->second;
    const size_t at = text.find("Target=\"");
    if (at == std::string::npos)
        return "no target in " + rels;
    std::string target = text.substr(at + 8, text.find('"', at + 8) - at - 8);
    std::string base = folder;
    // Each leading ../ takes one folder off the base. With ../charts/chart1.xml and the base
    // xl/drawings/, the search starts at size - 2 to skip the final slash, finds the one after xl,
    // and leaves xl/, giving xl/charts/chart1.xml.
    while (target.rfind("../", 0) == 0) {
        target.erase(0, 3);
        const size_t up = base.find_last_of('/', base.size() - 2);
        base = up == std::string::npos ? "" : base.substr(0, up + 1);
    }
    return base + target;
}

// Numbers in A1:B6 of the first sheet and a chart sheet for each gallery entry over them.
void ChartSaveInsertChartSheets(Document* document, const EngineLocale* locale,
                                std::vector<int32_t> gallery) {
    MemSheet* data = WorkbookGetSheet(DocumentGetWorkbook(document), 0);
    // The twelve values are all different, so a series read from the wrong cells would show. They
    // are multiples of a quarter, which a double holds exactly: row 2, column 1 gives 3 + 1 + 0.25
    // = 4.25.
    for (uint32_t row = 0; row < 6; ++row)
        for (uint32_t column = 0; column < 2; ++column)
            ASSERT_EQ(ChartTestSetNumber(data, row, column, row * 1.5 + column + 0.25), kQelOk);
    for (int32_t entry : gallery) {
        ChartSpec spec{};
        ChartGalleryFillSpec(entry, &spec);
        spec.first = CellRef{DocumentGetSheet(document, 0), 0, 0, 0, 0};
        spec.last = CellRef{DocumentGetSheet(document, 0), 5, 1, 0, 0};
        spec.seriesInColumns = 1;
        // The ampersand makes the title need escaping in the chart part, and the comparison after
        // reopening shows that it comes back as a plain character.
        spec.title = WStrDup(u"Made & saved");
        ASSERT_EQ(ChartSpecSetSeriesCount(&spec), kQelOk);
        const QelError e = DocumentInsertChartSheet(document, &spec, locale);
        ChartSpecFree(&spec);
        ASSERT_EQ(e, kQelOk);
    }
}

// The description without the series names' own value lists, which a chart made in the program
// holds and one read from a part does not (the name's text is compared).
std::string ChartSaveWithoutNameLists(std::string text) {
    // Cuts from the space before [2: up to and including the next closing bracket, so "S [2:S,] x"
    // becomes "S x". A name containing a closing bracket would end the cut too early. Each turn
    // removes what it found, so searching from the start again still comes to an end.
    for (size_t at; (at = text.find(" [2:")) != std::string::npos;)
        text.erase(at, text.find(']', at) + 1 - at);
    return text;
}

} // namespace

// A chart sheet made in the program is saved with parts of its own: the chart sheet (named in the
// workbook), its drawing, their relationship parts and the chart part, each listed in the content
// types. The package reads back with the same charts, and the next save keeps those parts (the
// chart is then brought up to date in its part, not made again). In a workbook never saved and in
// one read from a package that has charts of its own.
TEST(ChartPartSave, NewChartSheetsGetPartsOfTheirOwn) {
    if (CorpusPath("ooxml/xlsx").empty())
        GTEST_SKIP() << "no corpus";
    std::string corpus;
    ASSERT_TRUE(ReadHostFile(CorpusPath("ooxml/xlsx/WithThreeCharts.xlsx"), corpus));
    for (const bool fresh : {true, false}) {
        SCOPED_TRACE(fresh ? "new workbook" : "WithThreeCharts.xlsx");
        // The memory file behind the swap interface is declared before the document that uses it,
        // so it is still there when the document is closed at the end of the turn.
        MemoryFile swap;
        EngineHost host{};
        host.swapFile = MemoryFileIo(&swap);
        host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(256) << 20; });
        std::unique_ptr<ChartPartBook> opened;
        EngineLocale locale{};
        ASSERT_EQ(EngineLocaleInitEnglish(&locale), kQelOk);
        Document* document = nullptr;
        if (fresh) {
            ASSERT_EQ(DocumentCreateInMemory(&host, &locale, &document), kQelOk);
        } else {
            opened = std::make_unique<ChartPartBook>(corpus, true);
            ASSERT_EQ(opened->result, kQelOk);
            document = opened->document;
        }
        // New sheets are taken to stand after the existing ones, so the loops below visit them by
        // running from this index to the current sheet count.
        const uint32_t before = WorkbookGetSheetCount(DocumentGetWorkbook(document));
        ChartSaveInsertChartSheets(document, &locale, {2, 5, 8});
        Workbook* book = DocumentGetWorkbook(document);
        std::vector<std::string> models;
        for (uint32_t s = before; s < WorkbookGetSheetCount(book); ++s) {
            MemSheet* sheet = WorkbookGetSheet(book, s);
            auto* entry = static_cast<SheetChartEntry*>(ChunkArrayAt(&sheet->charts, 0));
            // Descriptions are made against the first sheet, here and after reopening, so the
            // formula texts are produced in the same way on both sides.
            models.push_back(
                ChartSaveWithoutNameLists(ChartSaveDescribe(WorkbookGetSheet(book, 0), entry->model)));
        }
        ASSERT_EQ(models.size(), 3u);

        MemoryFile first;
        BiffStream stream = BiffStreamFromFileIo(MemoryFileIo(&first));
        // With 1 as the last argument the document goes on reading from the file just written. The
        // memory file first must therefore stay alive at least until the second save has finished.
        ASSERT_EQ(DocumentSave(document, &stream, 1), kQelOk);
        const std::string bytes(first.data.begin(), first.data.end());
        WriteHostFile(ScratchDir() + (fresh ? "/new_chartsheets.xlsx" : "/added_chartsheets.xlsx"), bytes);
        const auto parts = ChartPartZipParts(bytes);
        const std::string& types = parts.at("[Content_Types].xml");
        const std::string& workbook = parts.at("xl/workbook.xml");
        std::vector<std::string> chartParts;
        for (uint32_t s = before; s < WorkbookGetSheetCount(book); ++s) {
            MemSheet* sheet = WorkbookGetSheet(book, s);
            auto* entry = static_cast<SheetChartEntry*>(ChunkArrayAt(&sheet->charts, 0));
            // After such a save the entry counts as unchanged and has a part path, which lets the
            // next save update that part and not make another.
            EXPECT_EQ(entry->changeState, uint32_t(kChartUnchanged));
            ASSERT_NE(entry->partPath, nullptr);
            chartParts.push_back(entry->partPath);
            // workbook -> chart sheet -> drawing -> chart, each part listed with its content type.
            const auto* sheetPart = static_cast<const XlsxSheetPart*>(sheet->partInfo);
            ASSERT_NE(sheetPart->path, nullptr);
            const std::string chartsheet = RcStrText(sheetPart->path);
            EXPECT_EQ(chartsheet.rfind("xl/chartsheets/", 0), 0u) << chartsheet;
            EXPECT_NE(workbook.find("sheetId=\"" + std::to_string(sheetPart->sheetId) + "\" r:id=\"" +
                                    RcStrText(sheetPart->relId) + "\""),
                      std::string::npos)
                << workbook;
            EXPECT_EQ(ChartSaveFirstTarget(parts, "xl/workbook.xml").empty(), false);
            // Follows the relationships as a reader would, from the chart sheet to its drawing and
            // from there to the chart, and the end of the chain must be the path the entry
            // recorded.
            const std::string drawing = ChartSaveFirstTarget(parts, chartsheet);
            EXPECT_EQ(ChartSaveFirstTarget(parts, drawing), entry->partPath);
            for (const auto& [name, type] : {std::pair<std::string, const char*>{
                                                 chartsheet, "officedocument.spreadsheetml.chartsheet+xml"},
                                             {drawing, "officedocument.drawing+xml"},
                                             {entry->partPath, "officedocument.drawingml.chart+xml"}}) {
                ASSERT_EQ(parts.count(name), 1u) << name;
                EXPECT_NE(types.find("PartName=\"/" + name +
                                     "\" ContentType=\"application/vnd.openxmlformats-" + type),
                          std::string::npos)
                    << name << "\n"
                    << types;
                std::string why;
                EXPECT_TRUE(ChartSaveWellFormed(parts.at(name), &why)) << name << ": " << why;
            }
            EXPECT_NE(parts.at(chartsheet).find("<drawing r:id=\"rId1\"/>"), std::string::npos);
        }
        {
            // Opened from a copy of the bytes in a block of its own, so this second document is
            // gone before the original one is saved again.
            ChartPartBook reopened(bytes, true);
            ASSERT_EQ(reopened.result, kQelOk);
            ASSERT_EQ(WorkbookGetSheetCount(reopened.Book()), WorkbookGetSheetCount(book));
            for (uint32_t s = before; s < WorkbookGetSheetCount(book); ++s) {
                MemSheet* sheet = WorkbookGetSheet(reopened.Book(), s);
                EXPECT_EQ(sheet->type, 2u);
                ASSERT_EQ(sheet->charts.count, 1u);
                ChartModel* m = nullptr;
                ASSERT_EQ(MemSheetLoadChart(
                              sheet, static_cast<SheetChartEntry*>(ChunkArrayAt(&sheet->charts, 0)), &m),
                          kQelOk);
                ASSERT_NE(m, nullptr);
                EXPECT_EQ(
                    ChartSaveWithoutNameLists(ChartSaveDescribe(WorkbookGetSheet(reopened.Book(), 0), m)),
                    models[s - before]);
            }
        }
        // The next save finds the charts in their parts and writes no others.
        MemoryFile second;
        stream = BiffStreamFromFileIo(MemoryFileIo(&second));
        ASSERT_EQ(DocumentSave(document, &stream, 1), kQelOk);
        const auto again = ChartPartZipParts(std::string(second.data.begin(), second.data.end()));
        std::string names, namesAgain;
        for (const auto& [name, _] : parts)
            names += name + " ";
        for (const auto& [name, _] : again)
            namesAgain += name + " ";
        // The maps are sorted by name, so equal joined strings mean equal sets of parts: none
        // added under a new number and none lost.
        EXPECT_EQ(namesAgain, names);
        for (const std::string& name : chartParts)
            if (again.count(name))
                EXPECT_EQ(ChartSaveMasked(again.at(name)), ChartSaveMasked(parts.at(name))) << name;
        if (fresh)
            DocumentClose(document);
        // The opened book must go now and not at the end of the scope. It was declared before the
        // two memory files, so they would be destroyed first, while its document still reads from
        // the one it last saved to.
        opened.reset();
        EngineLocaleFree(&locale);
    }
}

// A save into another file leaves the document on its package: a chart changed in the program
// stays changed, and the next save into the document's own file still rewrites its chart-type
// group; only a save the document goes on reading marks the chart unchanged.
TEST(ChartPartSave, ASaveIntoAnotherFileKeepsTheChangesForTheNext) {
    if (CorpusPath("ooxml/xlsx").empty())
        GTEST_SKIP() << "no corpus";
    std::string original;
    ASSERT_TRUE(ReadHostFile(CorpusPath("ooxml/xlsx/WithChart.xlsx"), original));
    ChartPartBook book(original, true);
    ASSERT_EQ(book.result, kQelOk);
    auto entries = ChartPartEntries(book.Book());
    ASSERT_FALSE(entries.empty());
    auto [sheet, entry] = entries[0];
    ChartModel* m = nullptr;
    ASSERT_EQ(MemSheetLoadChart(sheet, entry, &m), kQelOk);
    ASSERT_NE(m, nullptr);
    const uint32_t was = m->type;
    // Picks a type the chart does not have yet, whatever it was before, so the element searched
    // for below cannot come from the original chart group. The change state is then set by hand,
    // because the edit goes straight into the model.
    m->type = was == kChartBar ? kChartLine : kChartBar;
    entry->changeState = kChartChanged;
    const char* element = m->type == kChartBar ? "<c:barChart>" : "<c:lineChart>";
    const std::string part = entry->partPath;
    // Saving twice with 0 shows that the first save did not use up the change, since the second
    // must write the new type again. The save with 1 comes last, because it is the one that clears
    // the change state.
    for (const uint32_t adopt : {0u, 0u, 1u}) {
        SCOPED_TRACE(adopt);
        MemoryFile out;
        BiffStream stream = BiffStreamFromFileIo(MemoryFileIo(&out));
        ASSERT_EQ(DocumentSave(book.document, &stream, adopt), kQelOk);
        const auto parts = ChartPartZipParts(std::string(out.data.begin(), out.data.end()));
        ASSERT_EQ(parts.count(part), 1u);
        EXPECT_NE(parts.at(part).find(element), std::string::npos) << parts.at(part);
        EXPECT_EQ(entry->changeState, adopt ? uint32_t(kChartUnchanged) : uint32_t(kChartChanged));
    }
}
