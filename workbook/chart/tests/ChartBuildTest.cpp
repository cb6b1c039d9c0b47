// Charts built from a ChartSpec over the cells of an in-memory workbook: every gallery entry over ranges
// with and without headings, in rows and in columns, with numbers, texts, formulas and empty cells;
// the ChartSpec given back by the chart; changing a chart to a new ChartSpec; the model's small lookups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workbook/chart/ChartGallery.h"
#include "workbook/chart/tests/ChartTestBook.h"
#include "workbook/document/DocumentCharts.h"
#include "workbook/engine/formula/FormulaNode.h"

namespace {

// The data sheet every case reads:
//        A      B    C      D
//   1           North South West
//   2    Jan    10   20     =B2+C2
//   3    Feb    11          5
//   4    Mar    12   22     =B4*2
//   5    Apr    13   n/a    7
void ChartTestFillData(ChartTestBook& b) {
    // The expected formula texts name this sheet, so the rename has to come first. A failed ASSERT
    // in this helper leaves just the helper; the tests therefore ask HasFatalFailure before they
    // go on.
    ASSERT_EQ(SheetRename(b.S(0), u"Data"), kQelOk);
    Sheet* d = b.S(0);
    b.EnterAll(d, 0, 0, {u"", u"North", u"South", u"West"});
    // The formulas make D2 30 and D4 24. Together with the empty C3 and the text in C5, the block
    // covers the kinds of cell that a chart's cached values have to reproduce.
    b.EnterAll(d, 1, 0, {u"Jan", u"10", u"20", u"=B2+C2"});
    b.EnterAll(d, 2, 0, {u"Feb", u"11", u"", u"5"});
    b.EnterAll(d, 3, 0, {u"Mar", u"12", u"22", u"=B4*2"});
    b.EnterAll(d, 4, 0, {u"Apr", u"13", u"n/a", u"7"});
}

// One letter is enough for the sheet used here; the function holds for columns 0 to 25, A to Z.
std::string ChartTestColumnName(int32_t column) {
    return std::string(1, char('A' + column));
}

// "='Data'!$B$2:$B$5" for a line of a source rectangle.
std::string ChartTestLineFormula(bool inColumns, int32_t line, int32_t r0, int32_t c0, int32_t r1,
                                 int32_t c1) {
    if (inColumns)
        return "='Data'!$" + ChartTestColumnName(c0 + line) + "$" + std::to_string(r0 + 1) + ":$" +
               ChartTestColumnName(c0 + line) + "$" + std::to_string(r1 + 1);
    return "='Data'!$" + ChartTestColumnName(c0) + "$" + std::to_string(r0 + line + 1) + ":$" +
           ChartTestColumnName(c1) + "$" + std::to_string(r0 + line + 1);
}

struct ChartSourceCase {
    const char* what;
    // Both corners count from 0 and belong to the block.
    int32_t r0, c0, r1, c1;
    bool inColumns;
};

// The blocks hold 3, 4, 4 and 3 lines in this order, which decides the stock charts that can be
// built from them. Headings inside a block are ordinary cells to the builder: they become points
// or a series of their own, and the series are still called Series 1, Series 2 and so on.
const ChartSourceCase kChartSources[] = {
    {"numbers in columns", 1, 1, 4, 3, true},
    {"numbers in rows", 1, 1, 4, 3, false},
    {"heading row and column in columns", 0, 0, 4, 3, true},
    {"heading row in columns", 0, 1, 4, 3, true},
};

// What each gallery entry makes: chart type and model flags.
struct ChartGalleryExpectation {
    uint32_t type;
    uint8_t modelFlags;
};

// The index is the gallery number, so the order matters: 0 and 1 are pies, 2 to 7 upright bars, 8
// to 13 horizontal bars, 14 to 17 line charts and 18 the scatter chart. Entries 16 and 17 look the
// same here and are told apart by their up-down bars.
const ChartGalleryExpectation kChartGalleryExpected[kChartGalleryCount] = {
    {kChartPie, kChartVaryColors},
    {kChartPie, kChartVaryColors | kChart3D},
    {kChartBar, 0},
    {kChartBar, kChart3D},
    {kChartBar, kChartStacked},
    {kChartBar, kChartStacked | kChart3D},
    {kChartBar, kChartStacked | kChartPercent},
    {kChartBar, kChartStacked | kChartPercent | kChart3D},
    {kChartBar, kChartHorizontal},
    {kChartBar, kChartHorizontal | kChart3D},
    {kChartBar, kChartHorizontal | kChartStacked},
    {kChartBar, kChartHorizontal | kChartStacked | kChart3D},
    {kChartBar, kChartHorizontal | kChartStacked | kChartPercent},
    {kChartBar, kChartHorizontal | kChartStacked | kChartPercent | kChart3D},
    {kChartLine, 0},
    {kChartLine, kChartStacked},
    {kChartLine, kChartHighLow},
    {kChartLine, kChartHighLow},
    {kChartScatter, 0},
};

void ChartTestMakeSpec(ChartTestBook& b, int32_t gallery, const ChartSourceCase& c, ChartSpec* spec) {
    *spec = ChartSpec{};
    // The order counts: the gallery entry sets the type and the fields after it the block and its
    // direction, and ChartSpecSetSeriesCount needs them all to work out how many titles to make.
    // The titles are heap copies that the caller gives back with ChartSpecFree.
    ChartGalleryFillSpec(gallery, spec);
    spec->first = CellRef{b.S(0), c.r0, c.c0, 0, 0};
    spec->last = CellRef{b.S(0), c.r1, c.c1, 0, 0};
    spec->seriesInColumns = c.inColumns ? 1 : 0;
    spec->title = WStrDup(u"Sales");
    spec->xTitle = WStrDup(u"Month");
    spec->yTitle = WStrDup(u"Units");
    ASSERT_EQ(ChartSpecSetSeriesCount(spec), kQelOk);
}

TEST(ChartBuildTest, EveryGalleryEntryOverEverySource) {
    ChartTestBook b;
    ChartTestFillData(b);
    if (HasFatalFailure())
        return;
    const ChartColor accents[6] = {ChartTestTheme(b.doc, "accent1"), ChartTestTheme(b.doc, "accent2"),
                                   ChartTestTheme(b.doc, "accent3"), ChartTestTheme(b.doc, "accent4"),
                                   ChartTestTheme(b.doc, "accent5"), ChartTestTheme(b.doc, "accent6")};
    for (const ChartSourceCase& source : kChartSources) {
        for (int32_t gallery = 0; gallery < kChartGalleryCount; ++gallery) {
            SCOPED_TRACE(std::string(source.what) + ", gallery " + std::to_string(gallery));
            const ChartGalleryExpectation& want = kChartGalleryExpected[gallery];
            ChartSpec spec;
            ChartTestMakeSpec(b, gallery, source, &spec);
            // Corners are inclusive, so columns 1 to 3 make 3 lines. A scatter chart spends its
            // first line on the x values and has one series fewer than there are lines.
            const int32_t lines = source.inColumns ? source.c1 - source.c0 + 1 : source.r1 - source.r0 + 1;
            const bool scatter = want.type == kChartScatter;
            const uint32_t seriesCount = uint32_t(scatter ? lines - 1 : lines);
            ASSERT_EQ(spec.seriesCount, seriesCount) << "series titles";
            const uint32_t sheetsBefore = DocumentGetSheetCount(b.doc);
            const QelError e = DocumentInsertChartSheet(b.doc, &spec, &b.locale);
            // Entry 16 needs three series and entry 17 four. The blocks of three lines therefore
            // refuse entry 17, while entry 16 can be built from every block in the table.
            const uint32_t stockNeeds = gallery == 17 ? 4 : gallery == 16 ? 3 : 0;
            if (seriesCount < stockNeeds) {
                // A stock chart without enough series is refused and leaves nothing behind.
                EXPECT_EQ(e, generalErrUnknownError);
                // The sheet count shows that a refused insert adds no sheet. The continue also
                // skips the deletion at the end of the loop, as there is nothing to delete.
                EXPECT_EQ(DocumentGetSheetCount(b.doc), sheetsBefore);
                ChartSpecFree(&spec);
                continue;
            }
            ASSERT_EQ(e, kQelOk);
            ASSERT_EQ(DocumentGetSheetCount(b.doc), sheetsBefore + 1);
            // The insert makes the new chart sheet the active one, and this is how the test gets
            // hold of it.
            Sheet* holder = DocumentGetActiveSheet(b.doc);
            ASSERT_EQ(SheetGetType(holder), 2u);
            ChartModel* m = nullptr;
            uint32_t fromFile = 9;
            ASSERT_EQ(SheetLoadChart(holder, &m, &fromFile, -1), kQelOk);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->type, want.type);
            EXPECT_EQ(m->flags, want.modelFlags);
            EXPECT_EQ(m->upDownBars, gallery == 17 ? 1 : 0);
            EXPECT_EQ(m->option2, want.type == kChartBar ? 150 : 0);
            EXPECT_EQ(ChartTestNarrow(m->title.text), "Sales");
            ASSERT_EQ(m->series.count, seriesCount);
            for (uint32_t i = 0; i < seriesCount; ++i) {
                SCOPED_TRACE("series " + std::to_string(i));
                const ChartSeries* s = ChartGetSeries(m, i);
                // The number counts from 0 while the default name counts from 1: series 0 is
                // called Series 1.
                EXPECT_EQ(s->number, i);
                EXPECT_EQ(ChartTestNarrow(s->name.text), "Series " + std::to_string(i + 1));
                EXPECT_EQ(s->lineMark, want.type == kChartLine ? 1u : 0u);
                EXPECT_EQ(s->textCategories, 0);
                const int32_t line = int32_t(scatter ? i + 1 : i);
                EXPECT_EQ(
                    b.FormulaText(&s->formulas[kChartValues]),
                    ChartTestLineFormula(source.inColumns, line, source.r0, source.c0, source.r1, source.c1));
                // Charts other than scatter get no category formula, even from the block whose
                // first column holds the month names.
                EXPECT_EQ(s->formulaPresent[kChartCategories], scatter ? 1 : 0);
                if (scatter) {
                    EXPECT_EQ(b.FormulaText(&s->formulas[kChartCategories]),
                              ChartTestLineFormula(source.inColumns, 0, source.r0, source.c0, source.r1,
                                                   source.c1));
                }
                // The caches hold what the cells show, empty cells included.
                std::string cells, xCells;
                // The points run across the lines: with series in columns there is one for each
                // row of the block, otherwise one for each column.
                const int32_t points =
                    source.inColumns ? source.r1 - source.r0 + 1 : source.c1 - source.c0 + 1;
                for (int32_t p = 0; p < points; ++p) {
                    const uint32_t row = uint32_t(source.inColumns ? source.r0 + p : source.r0 + line);
                    const uint32_t column = uint32_t(source.inColumns ? source.c0 + line : source.c0 + p);
                    cells += (p ? "|" : "") + b.CellValueText(b.S(0), row, column);
                    // The x cells come from the first line of the block whichever series is being
                    // checked, since all series of the chart share them.
                    const uint32_t xRow = uint32_t(source.inColumns ? source.r0 + p : source.r0);
                    const uint32_t xColumn = uint32_t(source.inColumns ? source.c0 : source.c0 + p);
                    xCells += (p ? "|" : "") + b.CellValueText(b.S(0), xRow, xColumn);
                }
                EXPECT_EQ(ChartTestBook::ListText(s, kChartValues), cells);
                if (scatter) {
                    EXPECT_EQ(ChartTestBook::ListText(s, kChartCategories), xCells);
                }
                // Stock charts hide their lines and mark the close; the others wear style 0.
                if (gallery == 16 || gallery == 17) {
                    EXPECT_EQ(s->fills.count, 0u);
                    // Entry 16 over a block of four lines has a series too many for its three
                    // roles. That fourth series gets no line format, and the rest of the checks do
                    // not apply to it.
                    const bool hidden = gallery == 17 ? i < 4 : i < 3;
                    if (!hidden) {
                        EXPECT_EQ(s->lines.count, 0u);
                        continue;
                    }
                    ASSERT_EQ(s->lines.count, 1u);
                    ASSERT_EQ(s->markers.count, 1u);
                    const auto* l = static_cast<const ChartLineFormat*>(ChunkArrayAt(&s->lines, 0));
                    const auto* mk = static_cast<const ChartMarkerFormat*>(ChunkArrayAt(&s->markers, 0));
                    EXPECT_EQ(l->pattern, 5u);
                    EXPECT_EQ(l->pointIndex, kChartWholeSeries);
                    // Entry 16 marks its third series, the close. In entry 17 no series gets a
                    // visible mark.
                    const bool close = gallery == 16 && i == 2;
                    EXPECT_EQ(mk->kind, close ? 6u : 0u);
                    EXPECT_EQ(mk->size, close ? 60u : 0u);
                } else if (want.type == kChartPie) {
                    // One fill per slice; the first slice of series i wears accent i + 1.
                    ASSERT_EQ(s->fills.count, uint32_t(points));
                    const auto* f = static_cast<const ChartAreaFormat*>(ChunkArrayAt(&s->fills, 0));
                    EXPECT_EQ(f->pointIndex, 0);
                    EXPECT_TRUE(ChartColorSameRgb(f->color, accents[i % 6]));
                } else {
                    // The fill for the whole series is first in the list, ahead of any for single
                    // points. Its flag says that the chart style made it, which lets a later
                    // change of style or type tell it from a fill the user chose.
                    ASSERT_GE(s->fills.count, 1u);
                    const auto* f = static_cast<const ChartAreaFormat*>(ChunkArrayAt(&s->fills, 0));
                    EXPECT_EQ(f->pointIndex, kChartWholeSeries);
                    EXPECT_EQ(f->flags, kChartFormatStyleMade);
                    EXPECT_TRUE(ChartColorSameRgb(f->color, accents[i % 6]));
                    EXPECT_EQ(s->markers.count, (scatter || want.type == kChartLine) ? 1u : 0u);
                }
            }
            // Axes: none for a pie, else a category and a value axis with the ChartSpec's titles.
            if (want.type == kChartPie) {
                EXPECT_EQ(m->axes.count, 0u);
            } else {
                ASSERT_EQ(m->axes.count, 2u);
                // The axes are looked up by type and by the present flag, so an axis that is
                // stored but not shown would come back as null here.
                const ChartAxis* x = ChartFindAxisWithFlags(m, kChartAxisCategory, kChartAxisPresent);
                const ChartAxis* y = ChartFindAxisWithFlags(m, kChartAxisValue, kChartAxisPresent);
                ASSERT_TRUE(x && y);
                EXPECT_EQ(ChartTestNarrow(x->title.text), "Month");
                EXPECT_EQ(ChartTestNarrow(y->title.text), "Units");
                // 0x1F includes the bits 0x01, 0x02 and 0x08, which ChartScaling reads as
                // automatic minimum, maximum and major unit: a new chart leaves its scale to the
                // data.
                EXPECT_EQ(x->scaleFlags, 0x1F);
                EXPECT_EQ(x->tickFlags, 0x18);
            }
            // The chart gives its spec back.
            ChartSpec back;
            // The spec is worked out again from the finished chart, so this checks that nothing
            // the builder was given gets lost. For a scatter chart the range must again include
            // the line of x values, although no series has it as its values.
            ASSERT_EQ(ChartToSpec(m, &back), kQelOk);
            EXPECT_EQ(back.type, spec.type);
            EXPECT_EQ(back.flags, spec.flags);
            EXPECT_EQ(back.extraLines, spec.extraLines);
            EXPECT_EQ(back.first.sheet, spec.first.sheet);
            EXPECT_EQ(back.first.row, source.r0);
            EXPECT_EQ(back.first.column, source.c0);
            EXPECT_EQ(back.last.row, source.r1);
            EXPECT_EQ(back.last.column, source.c1);
            EXPECT_EQ(back.seriesInColumns, spec.seriesInColumns);
            EXPECT_EQ(back.irregular, 0);
            EXPECT_EQ(ChartTestNarrow(back.title), "Sales");
            // Axis titles live in the axes and a pie has none, so the titles passed in cannot come
            // back.
            EXPECT_EQ(ChartTestNarrow(back.xTitle), want.type == kChartPie ? "<null>" : "Month");
            EXPECT_EQ(ChartTestNarrow(back.yTitle), want.type == kChartPie ? "<null>" : "Units");
            ASSERT_EQ(back.seriesCount, spec.seriesCount);
            for (uint16_t i = 0; i < back.seriesCount; ++i)
                EXPECT_EQ(ChartTestNarrow(back.seriesTitles[i]), ChartTestNarrow(spec.seriesTitles[i]));
            ChartSpecFree(&back);
            ChartSpecFree(&spec);
            // Deleting the chart sheet brings the book back to its earlier state for the next
            // entry. The model belongs to that sheet, so m must not be used after this.
            ASSERT_EQ(DocumentDeleteSheet(b.doc, holder, &b.locale), kQelOk);
        }
    }
}

// The limits of a wizard's chart: 32,000 points per series and fewer than 256 series.
TEST(ChartBuildTest, SpecLimits) {
    ChartTestBook b;
    // The last row counts from 0, so 31999 is the 32,000th point and still fits, and 32000 is one
    // too many. The last two cases put the number of titles into the spec by hand: 255 pass and
    // 256 do not, whatever the block itself would give.
    struct {
        int32_t lastRow, lastColumn;
        uint32_t inColumns;
        uint16_t titles;
        QelError expected;
    } const cases[] = {
        {31999, 1, 1, 2, kQelOk},
        {32000, 1, 1, 2, sheetErrChartDataTooLarge},
        {1, 255, 0, 255, kQelOk},
        {1, 255, 0, 256, sheetErrChartDataTooLarge},
    };
    for (const auto& c : cases) {
        ChartSpec spec{};
        spec.type = kChartBar;
        spec.first = CellRef{b.S(0), 0, 0, 0, 0};
        spec.last = CellRef{b.S(0), c.lastRow, c.lastColumn, 0, 0};
        spec.seriesInColumns = c.inColumns;
        spec.seriesCount = c.titles;
        EXPECT_EQ(ChartSpecCheckLimits(&spec), c.expected) << c.lastRow << " " << c.titles;
        // A spec over the limit must be turned away by both ways in, inserting and editing, with
        // the same error as the check itself. Specs within the limits are checked but not built.
        if (c.expected != kQelOk) {
            EXPECT_EQ(DocumentInsertChartSheet(b.doc, &spec, &b.locale), c.expected);
            EXPECT_EQ(SheetEditChart(b.doc, &spec, 0), c.expected);
        }
    }
    // The book still has its three sheets, so no refused insert left one behind.
    EXPECT_EQ(DocumentGetSheetCount(b.doc), 3u);
}

// A scatter source of n lines holds n - 1 series (the first line holds the x values), and no series
// reaches outside the source even when the ChartSpec names more titles than that.
TEST(ChartBuildTest, ScatterSeriesStayInsideTheirSource) {
    ChartTestBook b;
    ChartTestFillData(b);
    if (HasFatalFailure())
        return;
    ChartSpec spec{};
    spec.type = kChartScatter;
    spec.first = CellRef{b.S(0), 1, 1, 0, 0};
    spec.last = CellRef{b.S(0), 4, 3, 0, 0};
    spec.seriesInColumns = 1;
    ASSERT_EQ(ChartSpecSetSeriesCount(&spec), kQelOk);
    // Columns B to D are three lines: B gives x, C and D the series.
    EXPECT_EQ(spec.seriesCount, 2);
    // A spec edited by hand with a title too many still builds only what the source holds.
    WCHAR** titles = static_cast<WCHAR**>(EngineRealloc(spec.seriesTitles, 3 * sizeof(WCHAR*)));
    ASSERT_NE(titles, nullptr);
    // The block may have moved, so the spec must take the new pointer before anything else uses or
    // frees the titles. The third title is a heap copy because ChartSpecFree releases it with the
    // others.
    spec.seriesTitles = titles;
    spec.seriesTitles[2] = WStrDup(u"extra");
    spec.seriesCount = 3;
    ASSERT_EQ(DocumentInsertChartSheet(b.doc, &spec, &b.locale), kQelOk);
    ChartModel* m = nullptr;
    ASSERT_EQ(SheetLoadChart(DocumentGetActiveSheet(b.doc), &m, nullptr, 0), kQelOk);
    // Three titles against two value columns: the block decides, and a third series would have
    // read column E. The second series ends at D, the last column of the block.
    ASSERT_EQ(m->series.count, 2u);
    EXPECT_EQ(b.FormulaText(&ChartGetSeries(m, 1)->formulas[kChartValues]), "='Data'!$D$2:$D$5");
    // A one-line scatter source is a series of its own against its point numbers.
    spec.last.column = 1;
    // With one line there is none to spare for x, so the rule of one series fewer stops at 1
    // instead of giving 0. The call also drops the two titles that are now too many.
    ASSERT_EQ(ChartSpecSetSeriesCount(&spec), kQelOk);
    EXPECT_EQ(spec.seriesCount, 1);
    ChartSpecFree(&spec);
}

// ChartSpecSetSeriesCount keeps the titles there are, adds "Series n" and drops the surplus.
TEST(ChartBuildTest, SpecSeriesCountFollowsTheRange) {
    ChartSpec spec{};
    spec.type = kChartBar;
    // The sheet may be null here, because the count comes from the corners, the direction and the
    // type and no cell is read.
    spec.first = CellRef{nullptr, 1, 1, 0, 0};
    spec.last = CellRef{nullptr, 9, 2, 0, 0};
    spec.seriesInColumns = 1;
    ASSERT_EQ(ChartSpecSetSeriesCount(&spec), kQelOk);
    ASSERT_EQ(spec.seriesCount, 2);
    // The spec owns its titles, so the old one is freed before its place is taken by a new heap
    // copy.
    EngineFree(spec.seriesTitles[0]);
    spec.seriesTitles[0] = WStrDup(u"Mine");
    // Columns 1 to 4 make four series. The two titles already there stay, including the one
    // changed by hand, and the new ones are numbered by position.
    spec.last.column = 4;
    ASSERT_EQ(ChartSpecSetSeriesCount(&spec), kQelOk);
    ASSERT_EQ(spec.seriesCount, 4);
    EXPECT_EQ(ChartTestNarrow(spec.seriesTitles[0]), "Mine");
    EXPECT_EQ(ChartTestNarrow(spec.seriesTitles[1]), "Series 2");
    EXPECT_EQ(ChartTestNarrow(spec.seriesTitles[3]), "Series 4");
    spec.seriesInColumns = 0; // nine rows
    ASSERT_EQ(ChartSpecSetSeriesCount(&spec), kQelOk);
    EXPECT_EQ(spec.seriesCount, 9);
    spec.first.column = 0;
    spec.last.column = 0;
    // The direction is still by rows, so each row of this one-column block would be a series, far
    // above the 255 that SpecLimits accepts. The spec can still be freed after the refusal.
    spec.last.row = 999; // a thousand rows cannot be series
    EXPECT_EQ(ChartSpecSetSeriesCount(&spec), sheetErrChartDataTooLarge);
    ChartSpecFree(&spec);
}

// Editing: the same range only renames; a new range rebuilds the series keeping the formats of the
// series that were there and numbering new series above every number in use; a high-low chart made
// plain loses its series formats; a chart that is not one rectangle is left alone.
TEST(ChartBuildTest, UpdateRenamesRebuildsAndNumbersNewSeriesApart) {
    ChartTestBook b;
    ChartTestFillData(b);
    if (HasFatalFailure())
        return;
    ChartSpec spec;
    ChartTestMakeSpec(b, 2, kChartSources[0], &spec); // columns B, C, D
    ASSERT_EQ(DocumentInsertChartSheet(b.doc, &spec, &b.locale), kQelOk);
    ChartModel* m = nullptr;
    // The model is edited in place: the test keeps this one pointer through all the edits that
    // follow and sees each change through it.
    ASSERT_EQ(SheetLoadChart(DocumentGetActiveSheet(b.doc), &m, nullptr, -1), kQelOk);
    // A file gave the series numbers 5, 1 and 7, and series 0 a fill of its own.
    ChartGetSeries(m, 0)->number = 5;
    // The numbers are out of order and have a gap, so a rebuild that numbered series by position,
    // or new ones by the series count, would be caught below.
    ChartGetSeries(m, 1)->number = 1;
    ChartGetSeries(m, 2)->number = 7;
    ChartAreaFormat own{};
    own.fillKind = 2;
    own.color = ChartColorMake(0, 1, 2, 3);
    own.pointIndex = kChartWholeSeries;
    // The fills made by the style go first, so that the fill set next is the one fill of series 0.
    // Its flags are zero, which marks it as not made by the style.
    ChartRemoveStyleFormats(m);
    ASSERT_EQ(ChartSeriesSetFill(ChartGetSeries(m, 0), &own), kQelOk);

    // Same range, new names.
    EngineFree(spec.seriesTitles[1]);
    spec.seriesTitles[1] = WStrDup(u"Renamed");
    // Neither the block nor the type has changed, so just the name may differ afterwards; the
    // number 1 shows that the series was not made anew.
    ASSERT_EQ(SheetEditChart(b.doc, &spec, 0), kQelOk);
    EXPECT_EQ(ChartTestNarrow(ChartGetSeries(m, 1)->name.text), "Renamed");
    EXPECT_EQ(ChartGetSeries(m, 1)->number, 1u);

    // Two more columns: the three series keep their numbers and formats, the new ones get 8 and 9.
    ASSERT_EQ(b.Enter(b.S(0), 1, 4, u"1"), kQelOk);
    ASSERT_EQ(b.Enter(b.S(0), 1, 5, u"2"), kQelOk);
    // The cells just entered are E2 and F2, and the block now runs from B to F.
    // ChartSpecSetSeriesCount has to follow every change of the block, so that there is a title
    // for each of the five series before the edit.
    spec.last.column = 5;
    ASSERT_EQ(ChartSpecSetSeriesCount(&spec), kQelOk);
    ASSERT_EQ(SheetEditChart(b.doc, &spec, 0), kQelOk);
    ASSERT_EQ(m->series.count, 5u);
    // The highest number in use is 7, so the new series get 8 and 9. Counting on from three series
    // would have given 3 and 4, and later 5, which is taken.
    const uint32_t numbers[] = {5, 1, 7, 8, 9};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(ChartGetSeries(m, i)->number, numbers[i]) << i;
    // Each series is looked up by its own number and must be the one found. If an earlier series
    // had the same number, the lookup would return that one instead.
    for (uint32_t a = 0; a < 5; ++a)
        for (uint32_t c = a + 1; c < 5; ++c)
            EXPECT_EQ(ChartFindSeriesByNumber(m, ChartGetSeries(m, c)->number), ChartGetSeries(m, c));
    const auto* kept = static_cast<const ChartAreaFormat*>(ChunkArrayAt(&ChartGetSeries(m, 0)->fills, 0));
    EXPECT_TRUE(ChartColorSameRgb(kept->color, own.color)) << "series 0 keeps its own fill";
    // Column F has a value in row 2 and three empty cells below it, which still count as points.
    EXPECT_EQ(ChartTestBook::ListText(ChartGetSeries(m, 4), kChartValues), "n:2|||") << "refreshed at once";
    EXPECT_EQ(b.FormulaText(&ChartGetSeries(m, 4)->formulas[kChartValues]), "='Data'!$F$2:$F$5");

    // Fewer series: the survivors keep theirs.
    spec.last.column = 2;
    ASSERT_EQ(ChartSpecSetSeriesCount(&spec), kQelOk);
    ASSERT_EQ(SheetEditChart(b.doc, &spec, 0), kQelOk);
    ASSERT_EQ(m->series.count, 2u);
    EXPECT_EQ(ChartGetSeries(m, 1)->number, 1u);

    // High-low lines on, then off again: the series formats go.
    ChartGalleryFillSpec(16, &spec);
    // Entry 16 needs three series, so the block goes back to columns B to D before the edit.
    spec.last.column = 3;
    ASSERT_EQ(ChartSpecSetSeriesCount(&spec), kQelOk);
    ASSERT_EQ(SheetEditChart(b.doc, &spec, 0), kQelOk);
    EXPECT_TRUE(m->flags & kChartHighLow);
    ChartGalleryFillSpec(14, &spec);
    ASSERT_EQ(SheetEditChart(b.doc, &spec, 0), kQelOk);
    EXPECT_FALSE(m->flags & kChartHighLow);
    // The fill chosen by hand for series 0 has gone with the high-low formats, and the one left
    // carries the flag of a style-made fill.
    EXPECT_EQ(ChartGetSeries(m, 0)->fills.count, 1u) << "only the style's own fill again";
    EXPECT_EQ(static_cast<const ChartAreaFormat*>(ChunkArrayAt(&ChartGetSeries(m, 0)->fills, 0))->flags,
              kChartFormatStyleMade);

    // Columns again, then a pie: no axes, vary colours, and the bars' gap is no doughnut hole; back to
    // columns: the axes and the gap return.
    ChartGalleryFillSpec(2, &spec);
    ASSERT_EQ(SheetEditChart(b.doc, &spec, 0), kQelOk);
    EXPECT_EQ(m->option2, 150);
    ChartGalleryFillSpec(0, &spec);
    // A pie has no axes, so the edit removes them from the model. Going back to columns has to
    // create them again, and the count of 2 further down checks that.
    ASSERT_EQ(SheetEditChart(b.doc, &spec, 0), kQelOk);
    EXPECT_EQ(m->axes.count, 0u);
    EXPECT_TRUE(m->flags & kChartVaryColors);
    EXPECT_EQ(m->option2, 0) << "no doughnut hole from a bar gap";
    ChartGalleryFillSpec(2, &spec);
    ASSERT_EQ(SheetEditChart(b.doc, &spec, 0), kQelOk);
    EXPECT_EQ(m->axes.count, 2u);
    EXPECT_FALSE(m->flags & kChartVaryColors);
    EXPECT_EQ(m->option2, 150);

    // Same cells, another kind of lines: as a scatter chart the first column holds the x values.
    ChartGalleryFillSpec(18, &spec);
    // The spec still has its three titles from the column chart. The chart gets two series all the
    // same, as column B moves from being the first series to being the x values of both.
    ASSERT_EQ(SheetEditChart(b.doc, &spec, 0), kQelOk);
    ASSERT_EQ(m->series.count, 2u);
    EXPECT_EQ(b.FormulaText(&ChartGetSeries(m, 0)->formulas[kChartCategories]), "='Data'!$B$2:$B$5");
    EXPECT_EQ(b.FormulaText(&ChartGetSeries(m, 0)->formulas[kChartValues]), "='Data'!$C$2:$C$5");
    ChartGalleryFillSpec(2, &spec);
    // Back to bars, each of the three columns is a series again. The x formula must go as well, or
    // the bars would keep column B as their categories.
    ASSERT_EQ(ChartSpecSetSeriesCount(&spec), kQelOk);
    ASSERT_EQ(SheetEditChart(b.doc, &spec, 0), kQelOk);
    ASSERT_EQ(m->series.count, 3u);
    EXPECT_EQ(ChartGetSeries(m, 0)->formulaPresent[kChartCategories], 0);

    // Same cells of another sheet: the series follow the sheet.
    ASSERT_EQ(SheetRename(b.S(1), u"Plan"), kQelOk);
    // Both corners have to name the same sheet. The rows and columns are unchanged, so the sheet
    // alone must be enough to make the edit rebuild the formulas.
    spec.first.sheet = spec.last.sheet = b.S(1);
    ASSERT_EQ(SheetEditChart(b.doc, &spec, 0), kQelOk);
    EXPECT_EQ(b.FormulaText(&ChartGetSeries(m, 2)->formulas[kChartValues]), "='Plan'!$D$2:$D$5");
    spec.first.sheet = spec.last.sheet = b.S(0);
    ASSERT_EQ(SheetEditChart(b.doc, &spec, 0), kQelOk);

    // A series moved by hand to another sheet: the chart is not one rectangle and stays as it is.
    FormulaNode* root = FormulaGetRootNode(&ChartGetSeries(m, 1)->formulas[kChartValues]);
    root->constant.range->first.sheet = root->constant.range->last.sheet = b.S(1);
    const std::string before = b.Describe(m);
    ChartGalleryFillSpec(14, &spec);
    // The edit reports success although it changes nothing, so a caller cannot tell from the
    // result that the chart was left alone. The description taken before and after shows that even
    // the chart type stays.
    ASSERT_EQ(SheetEditChart(b.doc, &spec, 0), kQelOk);
    EXPECT_EQ(b.Describe(m), before);
    ChartSpec back;
    ASSERT_EQ(ChartToSpec(m, &back), kQelOk);
    // This flag is how a caller learns beforehand that the chart has no single source block.
    EXPECT_EQ(back.irregular, 1);
    ChartSpecFree(&back);
    ChartSpecFree(&spec);
}

// The source range and direction derived from the series formulas.
TEST(ChartBuildTest, SourceRangeFromSeriesFormulas) {
    ChartTestBook b;
    struct SeriesRect {
        int32_t r0, c0, r1, c1;
    };
    // Several series give the direction by the way they lie next to each other; a single one gives
    // it by its own shape, a row or a column. In the scatter cases the expected block also takes
    // in the x line, so x in column 0 and y in column 1 give columns 0 to 1.
    struct {
        const char* what;
        uint32_t type;
        std::vector<SeriesRect> values;
        std::vector<SeriesRect> x; // scatter only, one per series
        SeriesRect expected;
        uint32_t inColumns;
    } const cases[] = {
        {"three columns", kChartBar, {{1, 1, 9, 1}, {1, 2, 9, 2}, {1, 3, 9, 3}}, {}, {1, 1, 9, 3}, 1},
        {"three rows", kChartBar, {{1, 1, 1, 9}, {2, 1, 2, 9}, {3, 1, 3, 9}}, {}, {1, 1, 3, 9}, 0},
        {"one series in a row", kChartLine, {{0, 0, 0, 4}}, {}, {0, 0, 0, 4}, 0},
        {"one series in a column", kChartLine, {{0, 0, 4, 0}}, {}, {0, 0, 4, 0}, 1},
        {"scatter x left of y", kChartScatter, {{0, 1, 9, 1}}, {{0, 0, 9, 0}}, {0, 0, 9, 1}, 1},
        {"scatter x above y",
         kChartScatter,
         {{1, 0, 1, 5}, {2, 0, 2, 5}},
         {{0, 0, 0, 5}, {0, 0, 0, 5}},
         {0, 0, 2, 5},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChartModel m;
        ChartInit(&m, &b.host);
        // The type is set before the range is asked for, as the expected block of a scatter chart
        // includes its category formulas.
        m.type = c.type;
        for (size_t i = 0; i < c.values.size(); ++i) {
            ChartSeries s;
            ChartSeriesInit(&s, &b.host.allocator);
            // The lambda returns nothing, which the ASSERT macros inside it require. It builds the
            // formula as a single range node, the form in which a series refers to its cells.
            auto set = [&](uint32_t kind, const SeriesRect& r) {
                FormulaNode* node = FormulaNodeAlloc();
                ASSERT_NE(node, nullptr);
                const RangeRef range{{b.S(0), r.r0, r.c0, 0, 0}, {b.S(0), r.r1, r.c1, 0, 0}};
                ASSERT_EQ(FormulaNodeSetRange(node, &range), kQelOk);
                s.formulas[kind] = Formula{0, 1, node, nullptr};
                s.formulaPresent[kind] = 1;
            };
            set(kChartValues, c.values[i]);
            if (i < c.x.size())
                set(kChartCategories, c.x[i]);
            // After the insert the series belongs to the model, so the test does not free s
            // itself; ChartFree takes care of it at the end of the case.
            ASSERT_EQ(ChunkArrayInsertAt(&m.series, m.series.count, &s), kQelOk);
        }
        RangeRef range{};
        // Nine is not a possible answer for either value, so the checks below also show that the
        // function wrote both.
        uint32_t inColumns = 9;
        uint8_t irregular = 9;
        ChartGetSourceRange(&m, &range, &inColumns, &irregular);
        EXPECT_EQ(irregular, 0);
        EXPECT_EQ(inColumns, c.inColumns);
        EXPECT_EQ(range.first.sheet, b.S(0));
        EXPECT_EQ(range.first.row, c.expected.r0);
        EXPECT_EQ(range.first.column, c.expected.c0);
        EXPECT_EQ(range.last.row, c.expected.r1);
        EXPECT_EQ(range.last.column, c.expected.c1);
        ChartFree(&m);
    }
}

// A new chart, the lookups of an empty chart, category positions and the flag conversion.
TEST(ChartModelTest, DefaultsLookupsAndFlags) {
    ChartTestBook b;
    ChartModel m;
    ChartInit(&m, &b.host);
    EXPECT_EQ(m.type, kChartPie);
    EXPECT_EQ(m.axes.count + m.series.count, 0u);
    EXPECT_TRUE(ChartColorSameRgb(m.plotFill.color, ChartColorMake(0, 255, 255, 255)));
    EXPECT_EQ(m.plotFill.color.bytes[0], 0);
    EXPECT_TRUE(m.defaultLine.flags & kChartFormatAuto);
    EXPECT_TRUE(m.defaultFill.flags & kChartFormatAuto);
    EXPECT_EQ(m.defaultFill.fillKind, 2u);
    EXPECT_EQ(m.defaultMarker.automatic, 1);
    // An empty chart and a missing series both answer a lookup with null, so callers can pass one
    // lookup's result to the next and test once at the end. ChartScaling does this with its series
    // lists.
    EXPECT_EQ(ChartFindAxis(&m, kChartAxisValue), nullptr);
    EXPECT_EQ(ChartSeriesFindValueList(nullptr, kChartValues), nullptr);

    ChartSeries s;
    ChartSeriesInit(&s, &b.host.allocator);
    ChartValueList* list = ChartSeriesAddValueList(&s, kChartCategories);
    ASSERT_NE(list, nullptr);
    Value v{};
    v.type = kValueNumber;
    v.number = 2.5;
    ASSERT_EQ(ChunkArrayInsertAt(&list->values, 0, &v), kQelOk);
    Value t{};
    t.type = kValueText;
    // The text is a heap copy that goes with the list and is released by ChartSeriesFree.
    t.text = WStrDup(u"Feb");
    ASSERT_EQ(ChunkArrayInsertAt(&list->values, 1, &t), kQelOk);
    // A number is its own position, fractions included. A text stands at its place in the list
    // counted from 1, so Feb at index 1 gives 2, and without a list index 4 gives 5.
    EXPECT_EQ(ChartCategoryPosition(list, 0), 2.5);
    EXPECT_EQ(ChartCategoryPosition(list, 1), 2.0);
    EXPECT_EQ(ChartCategoryPosition(nullptr, 4), 5.0);
    ChartSeriesFree(&s);

    // Four flags make 16 combinations, and each must survive the way to the model and back. The
    // flags are compared by name because the two sets need not use the same bits.
    for (uint8_t specFlags = 0; specFlags < 16; ++specFlags) {
        const uint8_t model = ChartSpecFlagsToModel(specFlags);
        EXPECT_EQ(ChartModelFlagsToSpec(model), specFlags);
        EXPECT_EQ(bool(model & kChartStacked), bool(specFlags & kChartSpecStacked));
        EXPECT_EQ(bool(model & kChartPercent), bool(specFlags & kChartSpecPercent));
        EXPECT_EQ(bool(model & kChart3D), bool(specFlags & kChartSpec3D));
        EXPECT_EQ(bool(model & kChartHorizontal), bool(specFlags & kChartSpecHorizontal));
    }
    ChartFree(&m);
}

// Format lists: a whole-series fill goes first and replaces its own kind; lists of other element
// sizes are not mixed.
TEST(ChartModelTest, FillListsAndCopies) {
    ChartTestBook b;
    ChartSeries s;
    ChartSeriesInit(&s, &b.host.allocator);
    ChartAreaFormat point{};
    point.pointIndex = 3;
    ChartAreaFormat whole{};
    whole.pointIndex = kChartWholeSeries;
    whole.fillKind = 1;
    // The fill for point 3 goes in first, yet the whole-series fill added after it must end up
    // ahead of it. The second whole-series fill replaces the first, so the list holds two entries
    // and not three.
    ASSERT_EQ(ChartSeriesSetFill(&s, &point), kQelOk);
    ASSERT_EQ(ChartSeriesSetFill(&s, &whole), kQelOk);
    whole.fillKind = 2;
    ASSERT_EQ(ChartSeriesSetFill(&s, &whole), kQelOk);
    ASSERT_EQ(s.fills.count, 2u);
    EXPECT_EQ(static_cast<ChartAreaFormat*>(ChunkArrayAt(&s.fills, 0))->fillKind, 2u);
    EXPECT_EQ(static_cast<ChartAreaFormat*>(ChunkArrayAt(&s.fills, 1))->pointIndex, 3);
    ChartSeries copy;
    ChartSeriesInit(&copy, &b.host.allocator);
    // The target list must have been set up by ChartSeriesInit, because the copy compares element
    // sizes. Area formats fit a list of fills but not one of lines, and the mismatch is refused
    // with an error.
    ASSERT_EQ(ChartFormatListCopy(&copy.fills, &s.fills), kQelOk);
    EXPECT_EQ(copy.fills.count, 2u);
    EXPECT_EQ(ChartFormatListCopy(&copy.lines, &s.fills), generalErrUnknownError);
    ChartSeriesFree(&copy);
    ChartSeriesFree(&s);
}

} // namespace
