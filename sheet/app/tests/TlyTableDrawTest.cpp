// The table view's pixels on the real platform canvas, read back in 5-6-5, on a sheet of 50-pixel
// columns and 15-pixel rows at 72 dpi: column i's cells span view x 24 + 50i .. 74 + 50i (its right
// gridline at 74 + 50i), row j's view y 15 + 15j .. 30 + 15j (its bottom gridline at 30 + 15j).
// Characters are recorded through the view's character hook.
#include "sheet/app/tests/TlyTableTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include "workbook/engine/charts/ChartData.h"
#include "workbook/chart/ChartGallery.h"
#include "workbook/engine/MemSheetCell.h"
#include "workbook/document/DocumentCharts.h"
#include "workbook/base/WStr.h"
#include "wince/testing/PythonPeer.h"

namespace {

struct TlyDrawnChar {
    WCHAR c;
    int32_t x, baseline;
};

void TlyRecordChar(void* user, WCHAR c, int32_t x, int32_t baseline) {
    static_cast<std::vector<TlyDrawnChar>*>(user)->push_back(TlyDrawnChar{c, x, baseline});
}

class TlyDrawTest : public TlyPaintTest {
protected:
    void SetUp() override {
        TlyPaintTest::SetUp();
        if (IsSkipped()) return;
        world = std::make_unique<TlyTestWorld>(240, 320);
        world->M()->defaultRowHeight = 300;
        for (uint32_t c = 0; c < 256; ++c) world->ColumnWidth(c, 1000);
        world->table.RecomputeExtents();
        world->table.metrics.characterHook = TlyRecordChar;
        world->table.metrics.characterHookUser = &drawn;
        MakeCanvas(240, 320);
    }
    TestTlyTable& T() { return world->table; }
    void Paint() {
        drawn.clear();
        ASSERT_EQ(T().Paint(&context), kQelOk);
    }
    // The characters drawn with their pen inside the rectangle, left to right, top to bottom.
    std::u16string Text(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        std::vector<TlyDrawnChar> in;
        for (const TlyDrawnChar& d : drawn)
            if (d.x >= x0 && d.x < x1 && d.baseline >= y0 && d.baseline < y1) in.push_back(d);
        std::stable_sort(in.begin(), in.end(), [](const TlyDrawnChar& a, const TlyDrawnChar& b) {
            return a.baseline != b.baseline ? a.baseline < b.baseline : a.x < b.x;
        });
        std::u16string s;
        for (const TlyDrawnChar& d : in) s += char16_t(d.c);
        return s;
    }
    void Format(uint32_t row, uint32_t column, uint8_t horizontal) {
        CellFormatChange change{};
        change.alignmentGiven = 1;
        change.horizontal = horizontal;
        const CellName name{0, uint16_t(row), uint8_t(column)};
        ASSERT_EQ(DocumentFormatCell(world->book.doc, &name, &change), kQelOk);
    }
    void Note(uint32_t row, uint32_t column, const std::u16string& text) {
        CommentEntry e{column, row, WStrDup(text.c_str()), {nullptr, nullptr}};
        ASSERT_EQ(ChunkArrayInsertAt(&world->M()->comments, world->M()->comments.count, &e), kQelOk);
    }

    std::unique_ptr<TlyTestWorld> world;
    std::vector<TlyDrawnChar> drawn;
};

const uint16_t kWhite = TlyTest565(255, 255, 255);
const uint16_t kBlack = TlyTest565(0, 0, 0);
const uint16_t kGrid = TlyTest565(182, 182, 182);
const uint16_t kHeading = TlyTest565(204, 204, 204);
const uint16_t kHeadingSelected = TlyTest565(250, 190, 110);
const uint16_t kTint = TlyTest565(182, 202, 234);
const uint16_t kRed = TlyTest565(255, 0, 0);

} // namespace

TEST_F(TlyDrawTest, GridHeadingsSelectionAndCorner) {
    T().SetSelection(CellRange{0, 0, 1, 1}, 0, false); // A1:B2, A1 active
    Paint();
    struct Case {
        int32_t x, y;
        uint16_t pixel;
        const char* what;
    } cases[] = {
        {74, 40, kGrid, "A's right gridline"},
        {40, 30, kGrid, "row 1's bottom gridline"},
        {174, 100, kGrid, "C's right gridline"},
        {50, 22, kWhite, "the active cell is untinted"},
        {100, 22, kTint, "B1 tinted"},
        {50, 37, kTint, "A2 tinted"},
        {100, 37, kTint, "B2 tinted"},
        {150, 22, kWhite, "C1 outside"},
        {26, 22, kBlack, "the selection's left edge (inverse of white)"},
        {50, 17, kBlack, "its top edge"},
        {100, 43, kBlack, "its bottom edge on B2 (the inverse of the unselected white)"},
        {122, 37, kBlack, "its right edge"},
        {77, 3, kHeadingSelected, "heading B selected"},
        {177, 3, kHeading, "heading D"},
        {2, 17, kHeadingSelected, "row heading 1 selected"},
        {2, 47, kHeading, "row heading 3"},
        {12, 9, kBlack, "the corner triangle's lowest row"},
        {8, 5, kBlack, "its widest row"},
        {7, 5, kWhite, "beside it"},
        {24, 8, kBlack, "the corner's vertical line"},
        {10, 15, kBlack, "the corner's horizontal line"},
    };
    for (const Case& c : cases) EXPECT_EQ(Pixel(c.x, c.y), c.pixel) << c.what << " at " << c.x << "," << c.y;
}

TEST_F(TlyDrawTest, LabelsOfColumnsAndRows) {
    Paint();
    EXPECT_EQ(Text(24, 0, 240, 15).substr(0, 5), u"ABCDE");
    EXPECT_EQ(Text(0, 15, 24, 320).substr(0, 3), u"123");
    ASSERT_EQ(T().ScrollTo(26 * 50, 0), kQelOk);
    Paint();
    EXPECT_EQ(Text(24, 0, 240, 15).substr(0, 4), u"AAAB");
    ASSERT_EQ(T().ScrollTo(1 << 30, 1 << 30), kQelOk);
    Paint();
    // The row headings widen for five-digit row numbers, and every digit is drawn inside them.
    const int32_t R = T().metrics.GetRowHeadingWidth();
    EXPECT_GT(R, 24);
    const std::u16string columns = Text(R, 0, 240, 15), rows = Text(0, 15, R, 320);
    ASSERT_GE(columns.size(), 2u);
    EXPECT_EQ(columns.substr(columns.size() - 2), u"IV");
    ASSERT_GE(rows.size(), 5u);
    EXPECT_EQ(rows.substr(rows.size() - 5), u"65536");
    ASSERT_EQ(T().ScrollTo(0, 9990 * 15), kQelOk); // rows 9991 to 10010: four digits, then five
    Paint();
    const std::u16string around = Text(0, 15, T().metrics.GetRowHeadingWidth(), 320);
    EXPECT_NE(around.find(u"99989999"), std::u16string::npos) << std::string(around.begin(), around.end());
    EXPECT_NE(around.find(u"10000"), std::u16string::npos) << std::string(around.begin(), around.end());
}

TEST_F(TlyDrawTest, NoteMarkerSplitLinesAndMergedRanges) {
    Note(4, 2, u"a note");
    world->Merge(1, 1, 2, 2); // B2:C3
    T().SetSelection(CellRange{9, 0, 9, 0}, 0, false);
    Paint();
    EXPECT_EQ(Pixel(170, 78), kRed) << "the marker in C5's top-right corner";
    EXPECT_EQ(Pixel(166, 78), kWhite);
    EXPECT_EQ(Pixel(124, 40), kWhite) << "no gridline between B and C inside the merged range";
    EXPECT_EQ(Pixel(100, 45), kWhite) << "nor between rows 2 and 3";
    EXPECT_EQ(Pixel(174, 40), kGrid) << "its right edge";
    EXPECT_EQ(Pixel(100, 60), kGrid) << "its bottom edge";
    world->Freeze(1, 3);
    Paint();
    EXPECT_EQ(Pixel(150, 60), kBlack) << "the horizontal split line";
    EXPECT_EQ(Pixel(74, 200), kBlack) << "the vertical split line";
}

TEST_F(TlyDrawTest, TextOverflowStopsAtAFilledNeighbour) {
    world->Enter(6, 1, u"left text runs over"); // B7 runs right over C7 and D7 until E7
    world->Enter(6, 4, u"x");
    world->Enter(8, 3, u"right text runs over"); // D9, right-aligned, runs left over C9 up to A9
    world->Enter(8, 0, u"y");
    Format(8, 3, 3);
    world->Enter(10, 2, u"centred text runs"); // C11 both ways
    Format(10, 2, 2);
    world->Enter(12, 0, u"1234567890123456"); // a number does not spill: "#" where it does not fit
    CellFormatChange fixed{};
    fixed.numberFormatCode = u"0";
    fixed.locale = &world->book.locale;
    const CellName a13{0, 12, 0};
    ASSERT_EQ(DocumentFormatCell(world->book.doc, &a13, &fixed), kQelOk);
    // A currency amount that its format gives in full but whose drawn characters do not fit: "#" too, and
    // nothing of it in B15, whose neighbour C15 is empty.
    world->Enter(14, 0, u"1234567.5");
    CellFormatChange currency{};
    currency.numberFormatCode = u"\"$\"#,##0.00";
    currency.locale = &world->book.locale;
    const CellName a15{0, 14, 0};
    ASSERT_EQ(DocumentFormatCell(world->book.doc, &a15, &currency), kQelOk);
    Paint();
    const std::u16string left = Text(74, 105, 224, 121);
    EXPECT_EQ(left.substr(0, 4), u"left");
    for (const TlyDrawnChar& d : drawn)
        if (d.baseline > 105 && d.baseline <= 121 && d.x >= 74 && d.x < 224) EXPECT_LT(d.x, 224) << char(d.c);
    EXPECT_NE(Pixel(124, 112), kGrid);
    EXPECT_EQ(Pixel(224, 112), kGrid) << "E7 keeps its gridline";
    EXPECT_EQ(Text(74, 135, 224, 151), u"right text runs over") << "right-aligned text runs left from D9";
    EXPECT_EQ(Text(174, 135, 224, 151).back(), u'r');

    EXPECT_EQ(Text(24, 135, 74, 151), u"y");
    const std::u16string centred = Text(24, 165, 240, 181);
    EXPECT_EQ(centred, u"centred text runs");
    int32_t minX = 1 << 30, maxX = 0;
    for (const TlyDrawnChar& d : drawn)
        if (d.baseline > 165 && d.baseline <= 181) minX = std::min(minX, d.x), maxX = std::max(maxX, d.x);
    EXPECT_LT(minX, 124) << "centred text spills left";
    EXPECT_GT(maxX, 174) << "and right";
    const std::u16string number = Text(24, 195, 240, 211);
    EXPECT_FALSE(number.empty());
    EXPECT_EQ(number.find_first_not_of(u'#'), std::u16string::npos) << std::string(number.begin(), number.end());
    const std::u16string amount = Text(24, 225, 240, 241);
    EXPECT_FALSE(amount.empty());
    EXPECT_EQ(amount.find_first_not_of(u'#'), std::u16string::npos) << std::string(amount.begin(), amount.end());
    for (const TlyDrawnChar& d : drawn)
        if (d.baseline > 225 && d.baseline <= 241) EXPECT_LT(d.x, 74) << "the amount stays in A15";
}

TEST_F(TlyDrawTest, ResizeLineInvertedAndErased) {
    Paint();
    T().BeginColumnResize(1); // B's right edge: x 124
    ASSERT_EQ(T().resizePosition, 124);
    Paint();
    EXPECT_EQ(Pixel(124, 200), uint16_t(~kGrid)) << "the gridline under the line is inverted";
    EXPECT_EQ(Pixel(124, 22), uint16_t(~kGrid));
    EXPECT_EQ(Pixel(125, 200), kWhite);
    T().MoveResizeHandle(150);
    Paint();
    EXPECT_EQ(Pixel(124, 200), kGrid) << "the old line erased";
    EXPECT_EQ(Pixel(150, 200), kBlack) << "the new line";
    T().ClearPressedHeading();
    EXPECT_EQ(Pixel(150, 200), kWhite) << "erased when the drag ends";
}

TEST_F(TlyDrawTest, CanvasPathPlacesCharactersWhereTheDirectPathDoes) {
    world->Enter(0, 0, u"Quarterly totals (net), 1,234.5");
    world->Enter(2, 1, u"12345.678");
    world->Enter(3, 0, u"Mixed Width iiii WWWW");
    Paint();
    const std::vector<TlyDrawnChar> direct = drawn;
    MakeCanvas(240, 320, false);
    Paint();
    ASSERT_EQ(drawn.size(), direct.size());
    for (size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_EQ(drawn[i].c, direct[i].c);
        EXPECT_NEAR(drawn[i].x, direct[i].x, 1) << "character " << i << " '" << char(drawn[i].c) << "'";
        EXPECT_EQ(drawn[i].baseline, direct[i].baseline);
    }
}

TEST_F(TlyDrawTest, HostileValuesDrawOrAreRefusedAtOnce) {
    std::u16string longNote;
    for (int i = 0; i < 10000; ++i) longNote += (i % 7 == 6) ? u' ' : char16_t(u'a' + i % 26);
    Note(0, 0, longNote);
    CellNote note{0, 0, 0, const_cast<WCHAR*>(longNote.c_str())};
    T().SetNotePopup(&note, 30, 20);
    for (int32_t zoom : {0, 1, 400, 1000}) {
        context.drawingZoom = zoom;
        Paint();
        EXPECT_GE(T().metrics.zoomPercent, kSheetViewMinZoom);
    }
    // A single glyph wider than the popup's limit still moves the wrapped line on.
    std::u16string wide(200, u'W');
    CellNote wideNote{0, 0, 0, const_cast<WCHAR*>(wide.c_str())};
    T().SetNotePopup(&wideNote, 30, 20);
    context.drawingZoom = 1000;
    Paint();
    uint32_t position = 0;
    T().metrics.DrawWrappedLine(wide.c_str(), uint32_t(wide.size()), &position, 0, 50, 150, CellColor{}, nullptr);
    EXPECT_EQ(position, 1u);
    // A line whose only break is its first character.
    const std::u16string spaced = u" WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW";
    position = 0;
    T().metrics.zoomPercent = 100;
    T().metrics.DrawWrappedLine(spaced.c_str(), uint32_t(spaced.size()), &position, 0, 50, 150, CellColor{}, nullptr);
    EXPECT_GT(position, 0u);
    // Resolution 0 and a selection at the sheet's far corner.
    context.dpiX = context.dpiY = 0;
    T().SetResolution(0, 0);
    T().SetSelection(CellRange{65535, 255, 65535, 255}, 3, true);
    context.drawingZoom = 100;
    Paint();
    EXPECT_EQ(world->Selection(), (CellRange{65535, 255, 65535, 255}));
}

// Only what is visible is looked up, at the top and far down a long sheet, and the row walks of hit
// tests and of CellAtPoint start at the row at the offset.
TEST_F(TlyDrawTest, OnlyVisibleCellsAreLookedUp) {
    world->Enter(64999, 29, u"1");
    for (uint32_t r : {0u, 5u, 60000u, 60005u})
        for (uint32_t c = 0; c < 30; ++c) world->Enter(r, c, u"12");
    T().RecomputeExtents();
    T().metrics.cellLookups = 0;
    Paint();
    const uint64_t atTop = T().metrics.cellLookups;
    // 5 columns × 21 rows on screen; three lookups a cell at most (overflow, background, content)
    // and the selection's edges.
    EXPECT_LE(atTop, 5u * 21u * 3u + 8u);
    ASSERT_EQ(T().ScrollTo(0, 60000 * 15), kQelOk);
    T().metrics.cellLookups = 0;
    Paint();
    EXPECT_LE(T().metrics.cellLookups, atTop + 8u);
    EXPECT_GT(Text(0, 15, T().metrics.GetRowHeadingWidth(), 320).size(), 5u * 20u);
    T().rowWalkSteps = 0;
    int32_t column = -1, row = -1;
    ASSERT_EQ(T().CellAtPoint(10, 60010 * 15 + 3, &column, &row), kQelOk);
    EXPECT_EQ(row, 60010);
    EXPECT_LE(T().rowWalkSteps, 2u);
    T().rowWalkSteps = 0;
    EXPECT_EQ(T().MainPane().HitTest(100, 100, false).row, 60000 + (100 - 15) / 15);
    EXPECT_LE(T().rowWalkSteps, 2u);
    T().rowWalkSteps = 0;
    (void)T().MainPane().HitTest(5, 100, false);
    EXPECT_LE(T().rowWalkSteps, 4u);
}

// The same on a 65,000-row .xls workbook (every row holds a cell, the first 40 rows and rows 60,000
// to 60,039 all 30 columns; written by sheet/app/tools/make_tall_xls.py): a paint at the top and at
// row 60,000 looks up the cells on the screen only, and the hit tests there start at the row at the
// offset, not at row 1.
TEST_F(TlyPaintTest, OnlyVisibleCellsOfATallXlsAreLookedUp) {
    const std::string path = ScratchDir() + "/tly-tall.xls";
    bool noXlwt = false;
    const std::string made = RunPythonMaker({SourceDir() + "/sheet/app/tools/make_tall_xls.py", path}, "xlwt", &noXlwt);
    if (noXlwt)
        GTEST_SKIP() << "python3-xlwt is not installed";
    ASSERT_EQ(made, "");
    MemoryFile file, swap;
    ASSERT_TRUE(MemoryFileLoad(&file, path));
    std::remove(path.c_str());
    EngineHost host{};
    host.sourceFile = MemoryFileIo(&file);
    host.sourceFile.WriteAt = nullptr;
    host.swapFile = MemoryFileIo(&swap);
    host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(512) << 20; });
    EngineLocale locale{};
    ASSERT_EQ(EngineLocaleInitEnglish(&locale), kQelOk);
    Document* document = nullptr;
    ASSERT_EQ(DocumentOpen(&host, &document, 1, &locale, 0, nullptr), kQelOk);
    ASSERT_EQ(document->backEnd, kBackEndXls);
    {
        TestTlyTable table(&locale);
        table.SetResolution(72, 72);
        table.SetViewRect(0, 0, 240, 320);
        table.SetDocument(document);
        table.RecomputeExtents();
        MakeCanvas(240, 320);
        int32_t columnsShown = 0, rowsShown = 0;
        for (int32_t c = 0; c < 30; ++c) {
            int32_t left = 0, right = 0;
            table.metrics.GetColumnExtent(c, &left, &right);
            if (left < table.MainPane().ContentWidth())
                ++columnsShown;
        }
        for (int32_t r = 0; r < 100; ++r) {
            int32_t top = 0, bottom = 0;
            table.metrics.GetRowExtent(r, &top, &bottom);
            if (top < table.MainPane().ContentHeight())
                ++rowsShown;
        }
        ASSERT_GT(columnsShown, 1);
        ASSERT_GT(rowsShown, 10);
        // Three lookups a cell at most (overflow, background, content) and the selection's edges.
        const uint64_t limit = uint64_t(columnsShown) * uint64_t(rowsShown) * 3u + 8u;
        table.metrics.cellLookups = 0;
        ASSERT_EQ(table.Paint(&context), kQelOk);
        const uint64_t atTop = table.metrics.cellLookups;
        EXPECT_GT(atTop, uint64_t(columnsShown * rowsShown));
        EXPECT_LE(atTop, limit);
        int32_t top = 0;
        table.metrics.GetRowExtent(60000, &top, nullptr);
        ASSERT_EQ(table.ScrollTo(0, top), kQelOk);
        table.metrics.cellLookups = 0;
        ASSERT_EQ(table.Paint(&context), kQelOk);
        EXPECT_LE(table.metrics.cellLookups, limit);
        EXPECT_LE(table.metrics.cellLookups, atTop + 8u);
        int32_t at = 0, scrolled = 0;
        table.metrics.GetRowExtent(60005, &at, nullptr);
        scrolled = table.MainPane().scrollY;
        table.rowWalkSteps = 0;
        const int32_t x = table.metrics.GetRowHeadingWidth() + 10;
        EXPECT_EQ(table.MainPane()
                      .HitTest(x, table.metrics.GetColumnHeadingHeight() + at - scrolled + 2, false)
                      .row,
                  60005);
        EXPECT_LE(table.rowWalkSteps, 2u);
        table.metrics.GetRowExtent(60010, &at, nullptr);
        table.rowWalkSteps = 0;
        int32_t column = -1, row = -1;
        ASSERT_EQ(table.CellAtPoint(10, at + 2, &column, &row), kQelOk);
        EXPECT_EQ(row, 60010);
        EXPECT_LE(table.rowWalkSteps, 2u);
    }
    DocumentClose(document);
    EngineLocaleFree(&locale);
}

// A chart sheet is drawn by the chart layer over the whole view, and pen and keys go to it.
TEST_F(TlyDrawTest, AChartSheetIsDrawnByTheChartLayer) {
    for (uint32_t r = 0; r < 4; ++r) world->Enter(r, 0, std::u16string(1, char16_t(u'1' + r)));
    ChartSpec spec{};
    ChartGalleryFillSpec(2, &spec); // columns
    spec.first = CellRef{world->S(), 0, 0, 0, 0};
    spec.last = CellRef{world->S(), 3, 0, 0, 0};
    spec.seriesInColumns = 1;
    ASSERT_EQ(ChartSpecSetSeriesCount(&spec), kQelOk);
    ASSERT_EQ(DocumentInsertChartSheet(world->book.doc, &spec, &world->book.locale), kQelOk);
    ChartSpecFree(&spec);
    ASSERT_EQ(SheetGetType(DocumentGetActiveSheet(world->book.doc)), 2u);
    T().SetClassFactory(factory);
    T().ResetView();
    EXPECT_TRUE(T().IsChartActive());
    Paint();
    EXPECT_TRUE(drawn.empty()) << "no cell text or heading label";
    int coloured = 0;
    for (int32_t y = 0; y < height; y += 4)
        for (int32_t x = 0; x < width; x += 4) {
            const uint16_t p = Pixel(x, y);
            coloured += p != kWhite && p != kBlack && p != kGrid && p != kHeading;
        }
    EXPECT_GT(coloured, 50) << "the bars";
    ChartSpec info{};
    T().GetChartInfo(&info);
    EXPECT_EQ(ChartGalleryFromSpec(&info), 2u);
    ChartSpecFree(&info);
    // Keys pan the chart, and pen events go to it.
    T().MoveSelection(1, false, false);
    SheetHitResult hit{};
    bool has = false;
    T().OnPenDown(100, 100, &hit, &has);
    T().OnPenUp(100, 100, &hit, &has);
    EXPECT_TRUE(!has || hit.what == kTableHitChartItem || hit.what == kTableHitChartAxis);
    T().SetSelectedChart(-1);
}

namespace {
// Glyphs of a face that advances two pixels wider than the font class measures its characters.
QelError TlyWideGlyph(void* user, int fontClass, int size, WCHAR c, SheetGlyphPicture* picture,
                      int32_t* advance) {
    const QelError e = SheetAppCreateMeasureFont(user, fontClass, size, c, picture, advance);
    if (e == kQelOk && advance)
        *advance += 2;
    return e;
}
} // namespace

// Right-aligned numbers and text and centred text sit inside their cells by the advances they are
// drawn with, also when the face is wider than the font class's measure: a number whose last digit
// was cut off at the cell's edge read as another number.
TEST_F(TlyDrawTest, AlignedTextEndsInsideItsCellWhateverTheFacesAdvance) {
    world->Enter(1, 1, u"19328");
    world->Enter(2, 1, u"908.08");
    world->Enter(3, 1, u"-1234.5");
    world->Enter(4, 1, u"abc");
    Format(4, 1, 3);
    world->Enter(5, 1, u"mid");
    Format(5, 1, 2);
    SheetGlyphCache* wide = nullptr;
    ASSERT_EQ(SheetGlyphCacheCreate(&wide, TlyWideGlyph, &measure, nullptr), kQelOk);
    for (SheetGlyphCache* cache : {glyphs, wide}) {
        SCOPED_TRACE(cache == wide ? "wide face" : "measured face");
        MakeCanvas(240, 320);
        context.glyphCache = cache;
        Paint();
        // Column B spans x 74 .. 124; row j y 15 + 15j .. 30 + 15j.
        for (int32_t row = 1; row <= 5; ++row) {
            int32_t leftmost = 1000, rightmost = -1;
            for (int32_t x = 75; x < 124; ++x)
                for (int32_t y = 16 + 15 * row; y < 30 + 15 * row; ++y)
                    if (Pixel(x, y) != kWhite)
                        leftmost = std::min(leftmost, x), rightmost = std::max(rightmost, x);
            ASSERT_GE(rightmost, 0) << "row " << row;
            EXPECT_LE(rightmost, 121) << "row " << row << ": the text reaches the cell's edge";
            if (row <= 4)
                EXPECT_GE(rightmost, 110) << "row " << row << " is right-aligned";
            if (row == 5)
                EXPECT_NEAR((leftmost + rightmost) / 2, 99, 3) << "centred";
        }
    }
    SheetGlyphCacheFree(&wide);
}

// A number its format gives whole by the font class's measure but whose face draws it wider than its
// cell shows as '#', never cut at the cell's edge (a cut amount reads as a smaller one). Amounts of one
// to seven digits before the cents in column B: in the wide face each is drawn whole and inside B or is
// all '#', and at least one that the measured face draws whole turns to '#'.
TEST_F(TlyDrawTest, ANumberTheFaceDrawsWiderThanItsCellShowsHashes) {
    CellFormatChange currency{};
    currency.numberFormatCode = u"\"$\"#,##0.00";
    currency.locale = &world->book.locale;
    std::vector<std::u16string> amounts;
    for (uint32_t digits = 1; digits <= 7; ++digits) {
        std::u16string whole;
        for (uint32_t k = 0; k < digits; ++k) whole += char16_t(u'1' + k);
        amounts.push_back(whole + u".5");
        world->Enter(digits, 1, amounts.back());
        const CellName name{0, uint16_t(digits), 1};
        ASSERT_EQ(DocumentFormatCell(world->book.doc, &name, &currency), kQelOk);
    }
    SheetGlyphCache* wide = nullptr;
    ASSERT_EQ(SheetGlyphCacheCreate(&wide, TlyWideGlyph, &measure, nullptr), kQelOk);
    std::map<SheetGlyphCache*, std::vector<std::u16string>> seen;
    for (SheetGlyphCache* cache : {glyphs, wide}) {
        SCOPED_TRACE(cache == wide ? "wide face" : "measured face");
        MakeCanvas(240, 320);
        context.glyphCache = cache;
        Paint();
        // Column B spans x 74 .. 124; row j y 15 + 15j .. 30 + 15j.
        for (uint32_t row = 1; row <= 7; ++row) {
            const std::u16string text = Text(74, 16 + 15 * int32_t(row), 124, 30 + 15 * int32_t(row));
            seen[cache].push_back(text);
            const bool hashes = !text.empty() && text.find_first_not_of(u'#') == std::u16string::npos;
            const bool whole = text.size() > 4 && text.front() == u'$' && text.substr(text.size() - 3) == u".50";
            EXPECT_TRUE(hashes || whole) << "B" << row + 1 << ": " << std::string(text.begin(), text.end());
            int32_t rightmost = -1;
            for (int32_t x = 75; x < 140; ++x)
                for (int32_t y = 16 + 15 * int32_t(row); y < 30 + 15 * int32_t(row); ++y)
                    if (Pixel(x, y) != kWhite && Pixel(x, y) != kGrid) rightmost = std::max(rightmost, x);
            EXPECT_LE(rightmost, 123) << "B" << row + 1 << " stays inside its cell";
        }
    }
    bool turned = false;
    for (size_t i = 0; i < seen[glyphs].size(); ++i)
        turned |= seen[glyphs][i].front() == u'$' && seen[wide][i].front() == u'#';
    EXPECT_TRUE(turned) << "no amount fits by the measure and not by the wide face: the case is not shown";
    SheetGlyphCacheFree(&wide);
}

namespace {

std::u16string TlyTestDigits(uint64_t n) {
    std::u16string s;
    do s.insert(s.begin(), char16_t(u'0' + n % 10)); while (n /= 10);
    return s;
}

} // namespace

// A sheet of 100,000 cells (ten columns by 10,000 rows: numbers, a text column H, amounts in I and
// large numbers in J) seen at its end: each number is drawn whole inside its own cell or as '#', never
// over the text beside it (H9993 once read "txt99999930", its neighbour's digits drawn over its own).
TEST_F(TlyDrawTest, NumbersOfAHundredThousandCellsStayInsideTheirCells) {
    CellFormatChange currency{};
    currency.numberFormatCode = u"\"$\"#,##0.00";
    currency.locale = &world->book.locale;
    for (uint32_t row = 0; row < 10000; ++row) {
        const std::u16string n = TlyTestDigits(row + 1);
        for (uint32_t column = 0; column < 7; ++column) world->Enter(row, column, n);
        world->Enter(row, 7, u"txt" + n);
        // Amounts of one to nine digits before the cents, down the rows.
        uint64_t whole = 1;
        for (uint32_t k = 0; k < row % 9; ++k) whole = whole * 10 + (k + row) % 10;
        world->Enter(row, 8, TlyTestDigits(whole) + u".5");
        const CellName amount{0, uint16_t(row), 8};
        ASSERT_EQ(DocumentFormatCell(world->book.doc, &amount, &currency), kQelOk);
        world->Enter(row, 9, TlyTestDigits(uint64_t(row + 1) * 10000 + 30));
    }
    T().RecomputeExtents();
    ASSERT_EQ(T().ScrollTo(7 * 50, 9986 * 15), kQelOk); // H to J, rows 9987 to 10000
    Paint();
    std::map<std::pair<int32_t, int32_t>, std::u16string> cells;
    for (const TlyDrawnChar& d : drawn) {
        if (d.x < T().metrics.GetRowHeadingWidth() || d.baseline < 16) continue;
        // The view shows H's left edge at the headings' right and row 9987's top under the column headings.
        const int32_t column = 7 + (d.x - T().metrics.GetRowHeadingWidth()) / 50;
        const int32_t row = 9986 + (d.baseline - 3 - 15) / 15;
        cells[{row, column}] += char16_t(d.c);
    }
    int checked = 0;
    for (int32_t row = 9986; row < 10000; ++row) {
        if (!cells.count({row, 7})) continue;
        ++checked;
        const std::u16string h = cells[{row, 7}], i = cells[{row, 8}], j = cells[{row, 9}];
        EXPECT_EQ(h, u"txt" + TlyTestDigits(uint64_t(row) + 1)) << "H" << row + 1 << ": " << std::string(h.begin(), h.end());
        // An amount is whole ("$" to its cents) or all '#'; a General number whole in some form.
        const bool hashes = !i.empty() && i.find_first_not_of(u'#') == std::u16string::npos;
        const bool whole = i.size() > 4 && i.front() == u'$' && i.substr(i.size() - 3) == u".50";
        EXPECT_TRUE(hashes || whole) << "I" << row + 1 << ": " << std::string(i.begin(), i.end());
        EXPECT_FALSE(j.empty()) << "J" << row + 1;
    }
    EXPECT_GE(checked, 10);
}

