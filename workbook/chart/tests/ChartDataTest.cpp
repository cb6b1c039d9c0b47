// Charts and their cells: refreshing the caches after edits, series over deleted sheets, unlinked
// charts, formulas over several sheets, series formulas that follow structural edits as cell formulas
// do, the range box text, chart sheets named after their titles, and memory running out at every
// step of building, changing and refreshing a chart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workbook/chart/ChartGallery.h"
#include "workbook/chart/tests/ChartTestBook.h"
#include "workbook/engine/WorkbookCharts.h"
#include "workbook/engine/tests/PoolTestSupport.h"
#include "workbook/document/DocumentCharts.h"
#include "workbook/engine/formula/FormulaDocument.h"
#include "workbook/engine/formula/FormulaNode.h"
#include "workbook/engine/formula/FormulaParse.h"

namespace {

// A column chart over Data!B2:C4 in columns on a new chart sheet; its model (the sheet keeps it).
ChartModel* InsertColumnChart(ChartTestBook& b, Sheet* data, int32_t r0, int32_t c0, int32_t r1, int32_t c1,
                              const char16_t* title = u"Chart") {
    ChartSpec spec{};
    ChartGalleryFillSpec(2, &spec);
    spec.first = CellRef{data, r0, c0, 0, 0};
    spec.last = CellRef{data, r1, c1, 0, 0};
    spec.seriesInColumns = 1;
    // The spec gets its own copy of the title, because ChartSpecFree releases the spec below and
    // must not meet the caller's literal.
    spec.title = WStrDup(title);
    // EXPECT rather than ASSERT: a gtest ASSERT returns without a value, which a function
    // returning a pointer cannot do.
    EXPECT_EQ(ChartSpecSetSeriesCount(&spec), kQelOk);
    const QelError e = DocumentInsertChartSheet(b.doc, &spec, &b.locale);
    // Freed before the result is looked at, so a failed insertion does not leak the spec.
    ChartSpecFree(&spec);
    EXPECT_EQ(e, kQelOk);
    // Stays null when the insertion fails. After a success the new chart sheet is the active one,
    // which is how its model is found.
    ChartModel* m = nullptr;
    if (e == kQelOk) {
        EXPECT_EQ(SheetLoadChart(DocumentGetActiveSheet(b.doc), &m, nullptr, -1), kQelOk);
    }
    return m;
}

// A one-node formula parsed from text (without "=") on the sheet.
Formula ParseChartFormula(ChartTestBook& b, Sheet* sheet, const std::u16string& text) {
    // The caller owns the formula returned. A syntax error is reported in error.kind and not only
    // through the return code, so both are checked.
    Formula f{};
    FormulaParseError error{};
    EXPECT_EQ(FormulaParseText(text.c_str(), &b.locale, sheet, 0, 0, &error, &f), kQelOk);
    EXPECT_EQ(error.kind, 0u) << ChartTestNarrow(text);
    return f;
}

// Two charts are used: m over Data!B2:C4, whose second column holds formulas, and later one over
// Other!A1:A2. The steps build on each other, so the values expected late in the test depend on
// the entries made early.
TEST(ChartDataTest, RefreshFollowsValuesFormulasAndOtherSheets) {
    ChartTestBook b;
    ASSERT_EQ(SheetRename(b.S(0), u"Data"), kQelOk);
    ASSERT_EQ(SheetRename(b.S(1), u"Other"), kQelOk);
    Sheet* data = b.S(u"Data");
    Sheet* other = b.S(u"Other");
    b.EnterAll(data, 1, 1, {u"1", u"=B2*2"});
    b.EnterAll(data, 2, 1, {u"2", u"=Other!A1"});
    b.EnterAll(data, 3, 1, {u"3", u"x"});
    ASSERT_EQ(b.Enter(other, 0, 0, u"40"), kQelOk);
    ChartModel* m = InsertColumnChart(b, data, 1, 1, 3, 2);
    ASSERT_NE(m, nullptr);
    // ListText gives one item per cell, with n: for a number, t: for a text and e: for an error
    // code. Series 0 is column B and series 1 is column C.
    EXPECT_EQ(ChartTestBook::ListText(ChartGetSeries(m, 0), kChartValues), "n:1|n:2|n:3");
    EXPECT_EQ(ChartTestBook::ListText(ChartGetSeries(m, 1), kChartValues), "n:2|n:40|t:x");

    ASSERT_EQ(b.Enter(data, 1, 1, u"5"), kQelOk);   // a value and the formula over it
    ASSERT_EQ(b.Enter(other, 0, 0, u"41"), kQelOk); // a cell of another sheet
    // Emptying C4 must turn its item into an empty one, not drop it: the list still has three
    // places, the last of them blank.
    ASSERT_EQ(b.Enter(data, 3, 2, u""), kQelOk) << "an empty entry";
    ASSERT_EQ(ChartRefreshFromCells(b.doc, m), kQelOk);
    EXPECT_EQ(ChartTestBook::ListText(ChartGetSeries(m, 0), kChartValues), "n:5|n:2|n:3");
    EXPECT_EQ(ChartTestBook::ListText(ChartGetSeries(m, 1), kChartValues), "n:10|n:41|");

    // An unlinked chart keeps every cache.
    m->flags |= kChartNotLinked;
    // B2 is now 6 while the cache still says 5. The refresh answers success all the same, since
    // skipping an unlinked chart is no error.
    ASSERT_EQ(b.Enter(data, 1, 1, u"6"), kQelOk);
    ASSERT_EQ(ChartRefreshFromCells(b.doc, m), kQelOk);
    EXPECT_EQ(ChartTestBook::ListText(ChartGetSeries(m, 0), kChartValues), "n:5|n:2|n:3");
    // Linked again for the last refresh of this chart, which has to pick up the 6 entered
    // meanwhile.
    m->flags &= uint8_t(~kChartNotLinked);

    // A series over a deleted sheet keeps its cache and stays out of the refresh.
    ChartModel* second = InsertColumnChart(b, other, 0, 0, 1, 0, u"Second");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(ChartTestBook::ListText(ChartGetSeries(second, 0), kChartValues), "n:41|");
    // Its name comes from a cell of its own data sheet (a reference naming no sheet).
    ChartSeries* named = ChartGetSeries(second, 0);
    // The formula and its present mark are set together, and the series owns the formula from here
    // on.
    named->formulas[kChartName] = ParseChartFormula(b, other, u"$A$1");
    named->formulaPresent[kChartName] = 1;
    ASSERT_EQ(ChartRefreshFromCells(b.doc, second), kQelOk);
    // The cell holds the number 41, and the series name receives it as text.
    EXPECT_EQ(ChartTestNarrow(named->name.text), "41");
    ASSERT_EQ(DocumentDeleteSheet(b.doc, other, &b.locale), kQelOk);
    EXPECT_NE(second->source, other) << "no pointer to the deleted sheet is kept";
    // Fetched after the deletion, to look at what the deletion left in the series formula: it is
    // still there, but no longer valid as chart data.
    const Formula* f = &ChartGetSeries(second, 0)->formulas[kChartValues];
    EXPECT_FALSE(ChartFormulaIsValid(f, FormulaGetRootNode(f)));
    // An invalid formula does not fail the refresh; the values collected before the deletion stay.
    ASSERT_EQ(ChartRefreshFromCells(b.doc, second), kQelOk);
    EXPECT_EQ(ChartTestBook::ListText(ChartGetSeries(second, 0), kChartValues), "n:41|");
    // The first chart lies on Data and still refreshes: C2 is 6 * 2 = 12, C3 referred to the
    // deleted sheet and gives an error item, and C4 is still empty.
    ASSERT_EQ(ChartRefreshFromCells(b.doc, m), kQelOk);
    EXPECT_EQ(ChartTestBook::ListText(ChartGetSeries(m, 1), kChartValues), "n:12|e:23|")
        << "the cell formula over the deleted sheet shows #REF!";
}

// A formula over two sheets collects sheet by sheet, column by column; a cell formula names the
// series; text categories mark a line chart and are forgotten when the categories become numbers.
TEST(ChartDataTest, CollectAcrossSheetsNamesAndCategories) {
    ChartTestBook b;
    ASSERT_EQ(SheetRename(b.S(0), u"Data"), kQelOk);
    ASSERT_EQ(SheetRename(b.S(1), u"Other"), kQelOk);
    Sheet* data = b.S(u"Data");
    Sheet* other = b.S(u"Other");
    // The numbers are laid out so that the right walk reads 1 to 8: down column A, down column B,
    // then the same on the next sheet. Going row by row would give 1, 3, 2, 4.
    b.EnterAll(data, 0, 0, {u"1", u"3"});
    b.EnterAll(data, 1, 0, {u"2", u"4"});
    b.EnterAll(other, 0, 0, {u"5", u"7"});
    b.EnterAll(other, 1, 0, {u"6", u"8"});
    ASSERT_EQ(b.Enter(data, 5, 5, u"Total"), kQelOk);
    ChartModel m;
    // This chart is built by hand and belongs to no sheet, so the test itself has to free it.
    ChartInit(&m, &b.host);
    m.type = kChartLine;
    // The name formula $F$6 below names no sheet and is read from this one, where F6 holds
    // "Total".
    m.source = data;
    ChartSeries s;
    ChartSeriesInit(&s, &b.host.allocator);
    s.formulas[kChartValues] = ParseChartFormula(b, data, u"Data:Other!$A$1:$B$2");
    s.formulas[kChartName] = ParseChartFormula(b, data, u"$F$6");
    s.formulas[kChartCategories] = ParseChartFormula(b, data, u"Data!$A$1:$A$2");
    s.formulaPresent[kChartValues] = s.formulaPresent[kChartName] = s.formulaPresent[kChartCategories] = 1;
    // The array takes over what s holds, so s is not freed on its own; ChartFree releases the
    // formulas with the chart. From here the series is reached through the array and not through
    // s.
    ASSERT_EQ(ChunkArrayInsertAt(&m.series, 0, &s), kQelOk);
    ChartSeries* series = ChartGetSeries(&m, 0);
    ASSERT_EQ(ChartRefreshFromCells(b.doc, &m), kQelOk);
    EXPECT_EQ(ChartTestBook::ListText(series, kChartValues), "n:1|n:2|n:3|n:4|n:5|n:6|n:7|n:8");
    EXPECT_EQ(ChartTestNarrow(series->name.text), "Total") << "a name formula without sheet reads the source";
    EXPECT_EQ(series->textCategories, 0);
    // One text is enough to make the categories text: A2 still holds the number 2.
    ASSERT_EQ(b.Enter(data, 0, 0, u"Jan"), kQelOk);
    ASSERT_EQ(ChartRefreshFromCells(b.doc, &m), kQelOk);
    EXPECT_EQ(series->textCategories, 1);
    // With both cells numbers again the mark must be cleared, so each refresh has to work it out
    // afresh rather than only set it.
    ASSERT_EQ(b.Enter(data, 0, 0, u"9"), kQelOk);
    ASSERT_EQ(ChartRefreshFromCells(b.doc, &m), kQelOk);
    EXPECT_EQ(series->textCategories, 0);
    ChartFree(&m);
}

// Operators and functions are allowed as long as their operands are references. A literal anywhere
// spoils the formula: A1&B1 is valid, but A1+1 is not, nor is a SUM with one text argument beside
// its range.
TEST(ChartDataTest, FormulaValidity) {
    ChartTestBook b;
    struct {
        const char16_t* text;
        bool valid;
    } const cases[] = {
        {u"Sheet1!$A$1:$A$3", true},
        {u"$A$1", true},
        {u"SUM(A1:A3)", true},
        {u"1", false},
        {u"A1+1", false},
        {u"A1&B1", true},
        {u"-A1", true},
        {u"SUM(A1:A3,\"x\")", false},
    };
    for (const auto& c : cases) {
        Formula f = ParseChartFormula(b, b.S(0), c.text);
        EXPECT_EQ(ChartFormulaIsValid(&f, FormulaGetRootNode(&f)), c.valid) << ChartTestNarrow(c.text);
        FormulaFree(&f, 1);
    }
    // A range whose sheets were deleted is no chart data, and walking it is refused.
    Formula f = ParseChartFormula(b, b.S(0), u"Sheet1:Sheet2!$A$1:$A$2");
    FormulaNode* root = FormulaGetRootNode(&f);
    // A range over several sheets parses to a single constant node. The type is checked first
    // because the next line reaches through the node's constant member.
    ASSERT_EQ(root->type, uint32_t(kNodeConstant));
    // Both ends are marked by hand, which gives the state of a deleted range without deleting the
    // sheets.
    root->constant.range->first.sheet = root->constant.range->last.sheet = kSheetDeleted;
    EXPECT_FALSE(ChartFormulaIsValid(&f, root));
    ChartModel m;
    ChartInit(&m, &b.host);
    ChartSeries s;
    ChartSeriesInit(&s, &b.host.allocator);
    // The walk must refuse before it adds anything, so the series is expected to have no value
    // lists afterwards.
    EXPECT_EQ(ChartFormulaVisitRefs(&m, b.doc, nullptr, &f, nullptr, &s, kChartValues),
              generalErrUnknownError);
    EXPECT_EQ(s.valueLists.count, 0u);
    ChartSeriesFree(&s);
    ChartFree(&m);
    FormulaFree(&f, 1);
}

// After each edit every series formula names the same range as a cell formula =SUM(range) that was
// in the workbook before the edit: the cell formulas' adjustment is the oracle.
TEST(ChartDataTest, SeriesFormulasFollowStructuralEditsLikeCellFormulas) {
    enum EditKind { kInsertRows, kDeleteRows, kInsertColumns, kDeleteColumns, kInsertSheet, kDeleteSheet };
    // Rows and columns count from 0, and the charted block is B2:D5, rows 1 to 4 and columns 1 to
    // 3. Deleting 4 rows from row 1 therefore removes the whole block, and deleting column 1
    // removes the first series of the column chart. Inserting at row 9 lies below the block and
    // should move nothing.
    struct {
        const char* what;
        EditKind kind;
        uint32_t first, count;
        const char16_t* sheet = nullptr; // kDeleteSheet
    } const edits[] = {
        {"rows inserted above", kInsertRows, 0, 2},
        {"rows inserted inside", kInsertRows, 2, 1},
        {"rows inserted below", kInsertRows, 9, 3},
        {"row deleted above", kDeleteRows, 0, 1},
        {"row deleted inside", kDeleteRows, 2, 1},
        {"all rows deleted", kDeleteRows, 1, 4},
        {"column inserted before", kInsertColumns, 0, 1},
        {"column inserted inside", kInsertColumns, 2, 2},
        {"series column deleted", kDeleteColumns, 1, 1},
        {"column deleted before", kDeleteColumns, 0, 1},
        {"sheet inserted", kInsertSheet, 0, 0},
        {"other sheet deleted", kDeleteSheet, 0, 0, u"Spare"},
        {"data sheet deleted", kDeleteSheet, 0, 0, u"Data"},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.what);
        // A new workbook for each edit, so that no edit sees ranges moved by an earlier one.
        ChartTestBook b;
        ASSERT_EQ(SheetRename(b.S(0), u"Data"), kQelOk);
        ASSERT_EQ(SheetRename(b.S(1), u"Sums"), kQelOk);
        ASSERT_EQ(SheetRename(b.S(2), u"Spare"), kQelOk);
        Sheet* data = b.S(u"Data");
        Sheet* sums = b.S(u"Sums");
        // Column B gets the digits 1 to 4, built from the character code, and columns C and D get
        // 7 and 8.
        for (uint32_t r = 1; r <= 4; ++r)
            b.EnterAll(data, r, 1, {std::u16string(1, char16_t(u'0' + r)), u"7", u"8"});
        ChartModel* column = InsertColumnChart(b, data, 1, 1, 4, 3, u"Columns");
        // A second chart over the same block from another gallery entry, without asking for series
        // in columns. Both charts have their formulas checked after the edit.
        ChartSpec rows{};
        ChartGalleryFillSpec(14, &rows);
        rows.first = CellRef{data, 1, 1, 0, 0};
        rows.last = CellRef{data, 4, 3, 0, 0};
        ASSERT_EQ(ChartSpecSetSeriesCount(&rows), kQelOk);
        ASSERT_EQ(DocumentInsertChartSheet(b.doc, &rows, &b.locale), kQelOk);
        ChartSpecFree(&rows);
        ChartModel* row = nullptr;
        ASSERT_EQ(SheetLoadChart(DocumentGetActiveSheet(b.doc), &row, nullptr, -1), kQelOk);
        ASSERT_TRUE(column && row);
        // One =SUM(range) per series, each on its own row of Sums.
        std::vector<const Formula*> series;
        for (ChartModel* m : {column, row})
            for (uint32_t i = 0; i < m->series.count; ++i)
                series.push_back(&ChartGetSeries(m, i)->formulas[kChartValues]);
        for (uint32_t i = 0; i < series.size(); ++i) {
            const std::string text = b.FormulaText(series[i]);
            // FormulaText starts with "=", which is dropped so that the range can be put inside
            // SUM. The entry is made before the edit, so the cell formula and the series formula
            // start from the same range.
            const std::u16string sum = u"=SUM(" + std::u16string(text.begin() + 1, text.end()) + u")";
            ASSERT_EQ(b.Enter(sums, i, 0, sum), kQelOk) << text;
        }
        // Kept for the case where the data sheet is deleted and the cells can no longer supply the
        // values.
        const std::string cacheBefore = ChartTestBook::ListText(ChartGetSeries(column, 0), kChartValues);
        QelError e = kQelOk;
        switch (edit.kind) {
        case kInsertRows:
            e = SheetInsertRows(data, edit.first, edit.count, &b.locale);
            break;
        case kDeleteRows:
            e = SheetDeleteRows(data, edit.first, edit.count, &b.locale);
            break;
        case kInsertColumns:
            e = SheetInsertColumns(data, edit.first, edit.count, &b.locale);
            break;
        case kDeleteColumns:
            e = SheetDeleteColumns(data, edit.first, edit.count, &b.locale);
            break;
        case kInsertSheet: {
            Sheet* added = nullptr;
            e = DocumentInsertSheet(b.doc, data, &added, &b.locale);
            break;
        }
        case kDeleteSheet:
            e = DocumentDeleteSheet(b.doc, b.S(edit.sheet), &b.locale);
            break;
        }
        ASSERT_EQ(e, kQelOk);
        for (uint32_t i = 0; i < series.size(); ++i) {
            const std::string cell = b.CellFormulaText(sums, i, 0);
            // "=SUM(" and ")" take 6 characters, so a longer text has something between them. The
            // check also keeps the unsigned size() - 6 below from wrapping round.
            ASSERT_GT(cell.size(), 6u);
            // Cuts the argument out of the cell's formula: =SUM(Data!B2:B5) has 16 characters, and
            // the 10 from index 5 on are Data!B2:B5. The "=" is put back to match the form
            // FormulaText gives.
            EXPECT_EQ(b.FormulaText(series[i]), "=" + cell.substr(5, cell.size() - 6)) << "series " << i;
        }
        // Refreshing must succeed after every edit, including those that leave a series without
        // its cells.
        ASSERT_EQ(ChartRefreshFromCells(b.doc, column), kQelOk);
        ASSERT_EQ(ChartRefreshFromCells(b.doc, row), kQelOk);
        // edit.sheet is null for the other kinds, so the kind is tested first; building a string
        // from null would be undefined.
        if (edit.kind == kDeleteSheet && std::u16string(edit.sheet) == u"Data") {
            EXPECT_EQ(ChartTestBook::ListText(ChartGetSeries(column, 0), kChartValues), cacheBefore);
        }
    }
}

// The heading tests: every cell of the segment a plain text; a formula that gives a text, a number or
// an empty cell is no heading.
TEST(ChartDataTest, HeadingRowsAndColumns) {
    ChartTestBook b;
    Sheet* s = b.S(0);
    b.EnterAll(s, 0, 0, {u"North", u"South", u"West"});
    b.EnterAll(s, 1, 0, {u"Jan", u"1", u"=\"x\""});
    b.EnterAll(s, 2, 0, {u"Feb", u"", u"2"});
    // The row test takes the first and last column and then the row; the column test takes the
    // first and last row and then the column.
    EXPECT_EQ(ChartRowIsAllText(s, 0, 2, 0, &b.locale), 1);
    EXPECT_EQ(ChartRowIsAllText(s, 0, 2, 1, &b.locale), 0);
    // Only C2 is in this segment, so the number in B2 cannot be the reason for the 0.
    EXPECT_EQ(ChartRowIsAllText(s, 2, 2, 1, &b.locale), 0) << "a formula giving a text";
    EXPECT_EQ(ChartColumnIsAllText(s, 0, 2, 0, &b.locale), 1);
    EXPECT_EQ(ChartColumnIsAllText(s, 0, 2, 1, &b.locale), 0);
    // The same column as two lines above, with one more row: A4 is empty, and that alone turns the
    // answer to 0.
    EXPECT_EQ(ChartColumnIsAllText(s, 0, 3, 0, &b.locale), 0) << "an empty cell";
}

// The sheet's chart table through the document: a copy of the model, kinds, and indices past the table.
TEST(ChartDataTest, ChartTableThroughTheDocument) {
    ChartTestBook b;
    ASSERT_EQ(b.Enter(b.S(0), 0, 0, u"1"), kQelOk);
    ChartModel* m = InsertColumnChart(b, b.S(0), 0, 0, 1, 1, u"Pair");
    ASSERT_NE(m, nullptr);
    MemSheet* holder = SheetAsMemSheet(DocumentGetActiveSheet(b.doc));
    ChartModel copy{};
    // Set to 9 so that the 0 expected below shows that the call wrote it. The same is done with
    // unsupported further down.
    uint32_t flag = 9;
    ASSERT_EQ(MemSheetGetChart(holder, &copy, &flag, -1), kQelOk);
    EXPECT_EQ(flag, 0u);
    EXPECT_EQ(copy.series.count, m->series.count);
    // The sheet has one chart, at index 0, so index 1 is the first past the end. An index of -1,
    // as above, also finds the chart.
    EXPECT_EQ(MemSheetGetChart(holder, &copy, &flag, 1), generalErrUnknownError);
    uint8_t unsupported = 9;
    ASSERT_EQ(SheetChartIsUnsupported(SheetFromMemSheet(holder), 0, &unsupported), kQelOk);
    EXPECT_EQ(unsupported, 0);
    ChartModel* none = nullptr;
    EXPECT_EQ(SheetLoadChart(SheetFromMemSheet(holder), &none, nullptr, 1), generalErrUnknownError);
    // A null spec is answered with its own error code, different from the one for a sheet that
    // already has its chart.
    EXPECT_EQ(MemSheetCreateChart(b.doc, holder, nullptr, &b.locale), generalErrInvalidParameter);
    ChartSpec spec{};
    spec.first = spec.last = CellRef{b.S(0), 0, 0, 0, 0};
    spec.seriesInColumns = 1;
    EXPECT_EQ(MemSheetCreateChart(b.doc, holder, &spec, &b.locale), generalErrUnknownError)
        << "a chart sheet holds one chart";
    EXPECT_EQ(SheetEditChart(b.doc, &spec, 3), generalErrUnknownError);
}

// The range box text reads back through the formula parser as the same range, whatever the sheet's
// name.
TEST(ChartDataTest, RangeTextParsesBack) {
    ChartTestBook b;
    // Quotes are expected where a bare name would not read as a sheet name: a space, a hyphen or
    // an apostrophe in it, digits only, or a name like a cell or like TRUE in either case. An
    // apostrophe inside is doubled, so Bob's becomes 'Bob''s'.
    struct {
        const char16_t* name;
        const char* text; // null: only the round trip is checked
    } const cases[] = {
        {u"Sheet2", "=Sheet2!A1:B2"},  {u"My Sheet", "='My Sheet'!A1:B2"},
        {u"Bob's", "='Bob''s'!A1:B2"}, {u"2024", "='2024'!A1:B2"},
        {u"A1", "='A1'!A1:B2"},        {u"TRUE", "='TRUE'!A1:B2"},
        {u"false", "='false'!A1:B2"},  {u"R1C1", nullptr},
        {u"Umsatz\u00e4", nullptr},    {u"\u65e5\u672c", nullptr},
        {u"a-b", "='a-b'!A1:B2"},      {u"x.y_z", nullptr},
    };
    ASSERT_EQ(SheetRename(b.S(0), u"Data"), kQelOk);
    Sheet* sheet = b.S(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(ChartTestNarrow(c.name));
        // One sheet is renamed on every pass, so the pointer compared below stays the same while
        // the text changes.
        ASSERT_EQ(SheetRename(sheet, c.name), kQelOk);
        const RangeRef range{{sheet, 0, 0, 0, 0}, {sheet, 1, 1, 0, 0}};
        WCHAR* text = nullptr;
        ASSERT_EQ(ChartRangeToText(&range, &text), kQelOk);
        // Copied so that the engine's string can be freed at once, before a failing assertion
        // could leave the test.
        const std::u16string t(text);
        EngineFree(text);
        if (c.text) {
            EXPECT_EQ(ChartTestNarrow(t), c.text);
        }
        ASSERT_EQ(t[0], u'=');
        Formula f{};
        FormulaParseError error{};
        // The parser takes the text without "=". It parses on the first sheet while the range lies
        // on the second, so the right sheet can come only from the name in the text.
        ASSERT_EQ(FormulaParseText(t.c_str() + 1, &b.locale, b.S(0), 0, 0, &error, &f), kQelOk);
        ASSERT_EQ(error.kind, 0u) << ChartTestNarrow(t);
        RangeRef back{};
        ASSERT_EQ(FormulaGetSingleRange(&f, &back), kQelOk) << ChartTestNarrow(t);
        EXPECT_EQ(back.first.sheet, sheet);
        int32_t r0, c0, r1, c1;
        // Resolved against row 0 and column 0, the same cell the formula was parsed for, to get
        // plain positions whether the references are relative or absolute.
        CellRefResolve(&r0, &c0, &back.first, 0, 0);
        CellRefResolve(&r1, &c1, &back.last, 0, 0);
        EXPECT_EQ(r0, 0);
        EXPECT_EQ(c0, 0);
        EXPECT_EQ(r1, 1);
        EXPECT_EQ(c1, 1);
        FormulaFree(&f, 1);
    }
    // A range with its ends on different sheets has no box text: the call succeeds with an empty
    // string, which still has to be freed.
    const RangeRef twoSheets{{b.S(0), 0, 0, 0, 0}, {b.S(2), 1, 1, 0, 0}};
    WCHAR* text = nullptr;
    ASSERT_EQ(ChartRangeToText(&twoSheets, &text), kQelOk);
    EXPECT_EQ(std::u16string(text), u"");
    EngineFree(text);
}

// A chart sheet is named after the chart's title with the characters a sheet name cannot hold left
// out, numbered when another sheet has the name, and keeps its default name when nothing is left.
TEST(ChartDataTest, ChartSheetNamesFromTitles) {
    ChartTestBook b;
    ASSERT_EQ(SheetRename(b.S(0), u"Data"), kQelOk);
    ASSERT_EQ(b.Enter(b.S(0), 0, 0, u"1"), kQelOk);
    // The rows depend on their order, since each adds a sheet to the same workbook. SALES becomes
    // SALES2 because Sales and Sales1 are there by then and case does not count. The long title is
    // cut to 31 characters.
    struct {
        const char16_t* title;
        const char16_t* name;
    } const cases[] = {
        {u"Sales", u"Sales"},
        {u"Sales", u"Sales1"},
        {u"SALES", u"SALES2"},
        {u"Q1/Q2: sales?", u"Q1Q2 sales"},
        {u"[*?]", u"Chart1"},
        {u"'Quoted'", u"Quoted"},
        {u"Data", u"Data1"},
        {u"A title far longer than thirty-one characters", u"A title far longer than thirty-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ChartTestNarrow(c.title));
        ASSERT_NE(InsertColumnChart(b, b.S(0), 0, 0, 0, 0, c.title), nullptr);
        EXPECT_EQ(ChartTestNarrow(SheetGetName(DocumentGetActiveSheet(b.doc))), ChartTestNarrow(c.name));
    }
}

// Memory failing at every allocation of building, changing and refreshing a chart: the error is
// answered, nothing leaks, and a failed insertion leaves no chart sheet behind.
TEST(ChartDataTest, AllocationFailuresAtEveryStep) {
    // kRebuild edits the chart to a narrower range, B1:C4 instead of B1:D4. kRename keeps the
    // range and changes the gallery entry and the title.
    enum Op { kCreate, kRebuild, kRename, kRefresh };
    for (Op op : {kCreate, kRebuild, kRename, kRefresh}) {
        SCOPED_TRACE(op);
        for (bool persistent : {false, true}) {
            bool succeeded = false;
            // Fails allocation 1, then 2, and so on, each time in a new pool and workbook, until
            // the operation succeeds. The limit of 5000 only stops a run that never does, which
            // the check after the loop reports.
            for (int64_t n = 1; n < 5000 && !succeeded; ++n) {
                ScopedFailingPool fp;
                {
                    // The workbook lives in this inner block so that it is destroyed before the
                    // blocks in use are counted.
                    ChartTestBook b(fp.pool);
                    ASSERT_EQ(SheetRename(b.S(0), u"Data"), kQelOk);
                    // The charted columns B to D hold a number, a formula and a text, so that
                    // caches of different kinds are built.
                    for (uint32_t r = 0; r < 4; ++r)
                        b.EnterAll(b.S(0), r, 0, {u"a", u"1", u"=B1+1", u"x"});
                    // Built while memory still works, so that only the edit or the refresh itself
                    // can fail. Creation has no chart beforehand, and m stays null.
                    ChartModel* m = op == kCreate ? nullptr : InsertColumnChart(b, b.S(0), 0, 1, 3, 3);
                    ChartSpec spec{};
                    ChartGalleryFillSpec(op == kCreate ? 0 : 14, &spec);
                    spec.first = CellRef{b.S(0), 0, 1, 0, 0};
                    spec.last = CellRef{b.S(0), 3, op == kRebuild ? 2 : 3, 0, 0};
                    spec.seriesInColumns = 1;
                    spec.title = WStrDup(u"T");
                    ASSERT_EQ(ChartSpecSetSeriesCount(&spec), kQelOk);
                    const uint32_t sheets = DocumentGetSheetCount(b.doc);
                    // Armed only after all the setup is done; an earlier failure would stop the
                    // test in its own preparation.
                    fp.FailAt(n, persistent);
                    QelError e = kQelOk;
                    switch (op) {
                    case kCreate:
                        e = DocumentInsertChartSheet(b.doc, &spec, &b.locale);
                        break;
                    case kRebuild:
                    case kRename:
                        e = SheetEditChart(b.doc, &spec, 0);
                        break;
                    case kRefresh:
                        e = ChartRefreshFromCells(b.doc, m);
                        break;
                    }
                    // Read before Heal, so that the answer is about the operation alone.
                    const bool failed = fp.state.failures > 0;
                    // Memory works again from here, because the checks below refresh the chart and
                    // need it.
                    fp.Heal();
                    ChartSpecFree(&spec);
                    if (e == kQelOk) {
                        // Succeeding in spite of one failed allocation is accepted, as the
                        // operation may recover. With persistent failures it must not report
                        // success.
                        ASSERT_TRUE(!failed || !persistent) << "a failure was swallowed at allocation " << n;
                        succeeded = true;
                    } else {
                        // An error without a failed allocation would have another cause and must
                        // not pass as running out of memory.
                        ASSERT_TRUE(failed) << std::hex << e;
                        ASSERT_EQ(e, generalErrMemoryError) << "allocation " << n;
                        if (op == kCreate) {
                            EXPECT_EQ(DocumentGetSheetCount(b.doc), sheets) << "allocation " << n;
                        }
                        if (m) {
                            // After a failed edit or refresh, m must still point to a living chart
                            // that can be refreshed, so a failed edit may not have replaced or
                            // freed the old model.
                            EXPECT_EQ(ChartRefreshFromCells(b.doc, m), kQelOk) << "the chart stays whole";
                        }
                    }
                }
                // Counted after the workbook is gone, so any block left over is a leak, on the
                // failing paths and on the successful one.
                EXPECT_EQ(BlocksInUse(fp), 0) << "allocation " << n;
            }
            EXPECT_TRUE(succeeded);
        }
    }
}

} // namespace
