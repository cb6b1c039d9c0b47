// The table view over an in-memory workbook, with recording scroll bars and, for the drawing
// tests, the real platform canvas (offscreen, 5-6-5) with its pixels as the direct surface and a
// glyph cache over the measuring callback.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platformlib/canvas/tests/CanvasFixture.h"
#include "platformlib/factory/DPlatformLibFactory.h"
#include "platformlib/factory/tests/TestWindow.h"
#include "sheet/app/SheetAppGlyphs.h"
#include "sheet/app/SheetAppHost.h"
#include "sheet/app/TlyTable.h"
#include "workbook/chart/tests/ChartTestBook.h"
#include "workbook/base/DynArray.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/fileio/BiffStream.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/fileio/tests/MemoryBook.h"
#include "wince/Gdi.h"

// The program's part of the view: the two slots of the controller's ITable.
class TestTlyTable final : public TlyTable {
public:
    using TlyTable::TlyTable;
    void SetOutsideCell(bool outside) override { outsideCell = outside; }
    bool IsOutsideCell() override { return outsideCell; }
    bool outsideCell = false;
};

class TestScrollBar final : public ITlyScrollBarEvent {
public:
    int32_t GetThickness() override { return thickness; }
    void SetRange(int32_t maximum, int32_t page) override { this->maximum = maximum, this->page = page; }
    void SetPosition(int32_t position) override { this->position = position; }
    int32_t GetPosition() override { return position; }
    void Redraw() override {}
    int32_t thickness = 0;
    int32_t maximum = -1, page = -1, position = -1;
};

// A new .xls workbook's bytes, as a file the controller can open.
inline std::vector<uint8_t> TlyNewXlsBytes() {
    MemoryBook book;
    return book.Save();
}

inline uint16_t TlyTest565(uint8_t r, uint8_t g, uint8_t b) {
    return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

struct TlyTestWorld {
    ChartTestBook book;
    TestTlyTable table{&book.locale};
    TestScrollBar horizontal, vertical;

    explicit TlyTestWorld(int32_t width = 240, int32_t height = 320, int32_t dpi = 72) {
        table.SetResolution(dpi, dpi);
        table.SetScrollBars(&horizontal, &vertical);
        table.SetViewRect(0, 0, width, height);
        table.SetDocument(book.doc);
        table.RecomputeExtents();
    }
    Sheet* S() const { return DocumentGetActiveSheet(book.doc); }
    MemSheet* M() const { return SheetAsMemSheet(S()); }
    void Freeze(uint16_t columns, uint16_t rows, uint16_t topRow = 0, uint16_t leftColumn = 0) {
        uint8_t window[kWindowSettingsSize];
        ASSERT_EQ(SheetGetWindowSettings(S(), window), kQelOk);
        window[0] = uint8_t(window[0] | kSheetWindowFrozen);
        ASSERT_EQ(SheetSetWindowSettings(S(), window), kQelOk);
        SheetPaneSettings pane{columns, rows, uint16_t(topRow ? topRow : rows), uint16_t(leftColumn ? leftColumn : columns), 0};
        ASSERT_EQ(SheetSetPane(S(), &pane), kQelOk);
        table.RecomputeExtents();
    }
    CellRange Selection() const {
        uint32_t fc = 0, fr = 0, lc = 0, lr = 0;
        EXPECT_EQ(SheetGetSelectedRange(S(), &fc, &fr, &lc, &lr), kQelOk);
        return CellRange{int32_t(fr), int32_t(fc), int32_t(lr), int32_t(lc)};
    }
    void Enter(uint32_t row, uint32_t column, const std::u16string& text) {
        ASSERT_EQ(book.Enter(S(), row, column, text), kQelOk);
    }
    void Merge(int32_t r0, int32_t c0, int32_t r1, int32_t c1) {
        const CellRange r{r0, c0, r1, c1};
        ASSERT_EQ(ChunkArrayInsertAt(&M()->merged, M()->merged.count, &r), kQelOk);
    }
    void RowHeight(uint32_t row, uint32_t twips) { ASSERT_EQ(SheetSetRowHeight(S(), row, twips), kQelOk); }
    void ColumnWidth(uint32_t column, uint32_t width) { ASSERT_EQ(SheetSetColumnWidth(S(), column, width), kQelOk); }
};

inline bool operator==(const CellRange& a, const CellRange& b) {
    return a.firstRow == b.firstRow && a.firstColumn == b.firstColumn && a.lastRow == b.lastRow &&
           a.lastColumn == b.lastColumn;
}
inline std::ostream& operator<<(std::ostream& o, const CellRange& r) {
    return o << "{" << r.firstRow << "," << r.firstColumn << "," << r.lastRow << "," << r.lastColumn << "}";
}
inline bool operator==(const SheetHitResult& a, const SheetHitResult& b) {
    return a.what == b.what && a.pane == b.pane && a.row == b.row && a.column == b.column;
}
inline std::ostream& operator<<(std::ostream& o, const SheetHitResult& h) {
    return o << "{" << h.what << "," << h.pane << "," << h.row << "," << h.column << "}";
}

// The real platform library: an offscreen canvas the view paints, a measuring canvas and a glyph
// cache for the direct surface.
class TlyPaintTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CanvasFixture::PrivateFontsBuilt()) << "the private fonts were not built (python3-fonttools missing)";
        ASSERT_EQ(PlatformLibCreateFactory(&factory), kQelOk);
        ASSERT_EQ(factory->SetMainWindow(window.window), kQelOk);
        factory->SetResolution(72);
        void* manager = nullptr;
        ASSERT_EQ(factory->CreateInstance(kQelClassFontManager, &manager), kQelOk);
        fonts = static_cast<IQelFontManager*>(manager);
        const CanvasRect measureBounds{0, 0, kSheetAppMeasureWidth, kSheetAppMeasureHeight};
        ASSERT_EQ(factory->CreateCanvasWithFonts(&measureCanvas, kQelCanvasOffscreen, &measureBounds), kQelOk);
        ASSERT_TRUE(SheetAppMeasureCanvasAttach(&measure, measureCanvas, fonts, 72));
        ASSERT_EQ(SheetGlyphCacheCreate(&glyphs, SheetAppCreateMeasureFont, &measure, nullptr), kQelOk);
    }
    void TearDown() override {
        SheetGlyphCacheFree(&glyphs);
        if (canvas) canvas->Release();
        if (measureCanvas) measureCanvas->Release();
        if (fonts) fonts->Release();
        delete factory;
    }
    // A canvas of the view's size, and a paint context over it (direct surface unless told).
    void MakeCanvas(int32_t width, int32_t height, bool direct = true, int32_t dpi = 72, int32_t zoom = 100) {
        if (canvas) canvas->Release();
        canvas = nullptr;
        const CanvasRect bounds{0, 0, width, height};
        ASSERT_EQ(factory->CreateCanvasWithFonts(&canvas, kQelCanvasOffscreen, &bounds), kQelOk);
        context = SheetPaintContext{};
        context.canvas = canvas;
        context.dpiX = context.dpiY = dpi;
        context.drawingZoom = zoom;
        context.fontManager = fonts;
        context.glyphCache = direct ? glyphs : nullptr;
        if (direct) {
            DIBSECTION section{};
            ASSERT_EQ(GetObjectW(canvas->GetBitmapHandle(), sizeof(section), &section), int(sizeof(section)));
            context.surface.present = 1;
            context.surface.pixels = static_cast<uint16_t*>(section.dsBm.bmBits);
            context.surface.width = width;
            context.surface.height = height;
            context.surface.stride = section.dsBm.bmWidthBytes;
        }
        this->width = width;
        this->height = height;
    }
    uint16_t Pixel(int32_t x, int32_t y) {
        CanvasColor c{};
        int32_t n = 1;
        EXPECT_EQ(canvas->ReadPixels(y, x, &n, &c), kQelOk);
        return TlyTest565(c.red, c.green, c.blue);
    }

    IQelClassFactory* factory = nullptr;
    TestWindow window;
    IQelFontManager* fonts = nullptr;
    ICanvas* measureCanvas = nullptr;
    ICanvas* canvas = nullptr;
    SheetAppMeasureCanvas measure{};
    SheetGlyphCache* glyphs = nullptr;
    SheetPaintContext context{};
    int32_t width = 0, height = 0;
};
