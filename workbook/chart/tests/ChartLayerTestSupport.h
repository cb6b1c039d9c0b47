// A chart layer as the sheet view drives it, over the real platform library: its class factory
// (wrapped, to count canvases, to make one fail and to record what is drawn), a host canvas for the
// pane, the shared font manager, and an in-memory workbook whose chart sheets the layer loads.
// Pixels are read back as the 5-6-5 canvas stores them.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platformlib/canvas/tests/CanvasFixture.h"
#include "platformlib/factory/DPlatformLibFactory.h"
#include "platformlib/factory/tests/TestWindow.h"
#include "workbook/chart/ChartFormat.h"
#include "workbook/chart/ChartGallery.h"
#include "workbook/chart/ChartHitTest.h"
#include "workbook/chart/ChartLayer.h"
#include "workbook/engine/charts/ChartModel.h"
#include "workbook/chart/ChartPlacement.h"
#include "workbook/chart/tests/ChartModelTestSupport.h"
#include "workbook/chart/tests/ChartRecordingCanvas.h"
#include "workbook/chart/tests/ChartTestBook.h"
#include "workbook/document/DocumentCharts.h"
#include "workbook/document/DocumentServices.h"

// The platform factory with a few switches for the tests.
class ChartTestFactory final : public IQelClassFactory {
public:
    explicit ChartTestFactory(IQelClassFactory* real) : real(real) {}
    QelError CreateInstance(uint32_t classId, void** objectOut) override {
        return real->CreateInstance(classId, objectOut);
    }
    QelError CreateCanvasWithFonts(ICanvas** canvasOut, int32_t kind, const CanvasRect* bounds) override {
        ++canvasesAsked;
        if (failWith != kQelOk) {
            *canvasOut = nullptr;
            return failWith;
        }
        QelError e = real->CreateCanvasWithFonts(canvasOut, kind, bounds);
        if (e == kQelOk && (record || failFonts) && *canvasOut) {
            lastRecording = new ChartRecordingCanvas(*canvasOut);
            lastRecording->failFonts = failFonts;
            *canvasOut = lastRecording;
        }
        return e;
    }
    uint32_t GetVersion() override { return real->GetVersion(); }
    QelError SetMainWindow(HWND window) override { return real->SetMainWindow(window); }
    void SetResolution(int32_t dotsPerInch) override { real->SetResolution(dotsPerInch); }

    IQelClassFactory* real;
    int canvasesAsked = 0;
    QelError failWith = kQelOk;
    bool record = false;
    bool failFonts = false;                        // the canvases made select no font
    ChartRecordingCanvas* lastRecording = nullptr; // the layer's offscreen canvas while it lives
};

// The 5-6-5 colour the canvas stores for a chart colour, widened back the way the canvas reads it.
inline uint16_t ChartTest565(uint8_t r, uint8_t g, uint8_t b) {
    return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}
inline uint16_t ChartTest565(const CanvasColor& c) {
    return ChartTest565(c.red, c.green, c.blue);
}
inline uint16_t ChartTest565(const ChartColor& c) {
    return ChartTest565(c.bytes[1], c.bytes[2], c.bytes[3]);
}

class ChartLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CanvasFixture::PrivateFontsBuilt()) << "the private fonts were not built (python3-fonttools missing)";
        ASSERT_EQ(PlatformLibCreateFactory(&real), kQelOk);
        ASSERT_EQ(real->SetMainWindow(window.window), kQelOk);
        real->SetResolution(96);
        factory = new ChartTestFactory(real);
        void* manager = nullptr;
        ASSERT_EQ(factory->CreateInstance(kQelClassFontManager, &manager), kQelOk);
        fonts = static_cast<IQelFontManager*>(manager);
        ChartLayerInit(&layer);
        ChartLayerSetCanvasFactory(&layer, factory);
        const ChartLayerDocumentLookups lookups{book.doc, DocumentGetThemeColor, DocumentGetPaletteColor,
                                                DocumentUses1904Dates};
        ChartLayerSetDocumentCallbacks(&layer, &lookups);
        layer.locale = &book.locale;
        layer.fontManager = fonts;
    }
    void TearDown() override {
        ChartLayerFree(&layer);
        if (host)
            host->Release();
        if (fonts)
            fonts->Release();
        delete factory;
        delete real;
    }

    // A host canvas of the pane's size (the sheet view's), white.
    void MakeHost(int32_t width, int32_t height) {
        if (host)
            host->Release();
        host = nullptr;
        const CanvasRect bounds{0, 0, width, height};
        ASSERT_EQ(real->CreateCanvasWithFonts(&host, kQelCanvasOffscreen, &bounds), kQelOk);
        Clear(host, width, height);
        hostWidth = width;
        hostHeight = height;
    }
    static void Clear(ICanvas* c, int32_t width, int32_t height) {
        const uint16_t solid = kCanvasFillSolid, pattern = 0;
        ASSERT_EQ(c->SetFillStyle(&solid, &pattern), kQelOk);
        const CanvasColor white{0, 255, 255, 255};
        ASSERT_EQ(c->SetForeColor(&white), kQelOk);
        const CanvasRect all{0, 0, width, height};
        ASSERT_EQ(c->FillRect(&all, 0), kQelOk);
    }

    // The data sheet "Data": a heading row of series names from row 0 and categories in column 0.
    void FillData(const std::vector<std::u16string>& names, const std::vector<std::u16string>& categories,
                  const std::vector<std::vector<std::u16string>>& rows) {
        Sheet* d = book.S(0);
        for (size_t c = 0; c < names.size(); ++c) {
            if (!names[c].empty()) {
                ASSERT_EQ(book.Enter(d, 0, uint32_t(c + 1), names[c]), kQelOk);
            }
        }
        for (size_t r = 0; r < rows.size(); ++r) {
            if (r < categories.size() && !categories[r].empty()) {
                ASSERT_EQ(book.Enter(d, uint32_t(r + 1), 0, categories[r]), kQelOk);
            }
            for (size_t c = 0; c < rows[r].size(); ++c) {
                if (!rows[r][c].empty()) {
                    ASSERT_EQ(book.Enter(d, uint32_t(r + 1), uint32_t(c + 1), rows[r][c]), kQelOk);
                }
            }
        }
        dataRows = int32_t(rows.size());
        dataColumns = int32_t(names.size());
        this->names = names;
    }

    // A chart sheet of the gallery entry over the data's numbers, series in columns named after the
    // heading row; it becomes the active sheet. Returns its model (the sheet's own).
    ChartModel* Insert(int32_t gallery, const char16_t* title = nullptr) {
        ChartSpec spec{};
        ChartGalleryFillSpec(gallery, &spec);
        spec.first = CellRef{book.S(0), 1, 1, 0, 0};
        spec.last = CellRef{book.S(0), dataRows, dataColumns, 0, 0};
        spec.seriesInColumns = 1;
        spec.title = title ? WStrDup(title) : nullptr;
        EXPECT_EQ(ChartSpecSetSeriesCount(&spec), kQelOk);
        for (uint16_t i = 0; i < spec.seriesCount && i < names.size(); ++i) {
            EngineFree(spec.seriesTitles[i]);
            spec.seriesTitles[i] = names[i].empty() ? nullptr : WStrDup(names[i].c_str());
        }
        EXPECT_EQ(DocumentInsertChartSheet(book.doc, &spec, &book.locale), kQelOk);
        ChartSpecFree(&spec);
        return Model();
    }
    ChartModel* Model() {
        ChartModel* model = nullptr;
        uint32_t fromFile = 9;
        EXPECT_EQ(SheetLoadChart(DocumentGetActiveSheet(book.doc), &model, &fromFile, -1), kQelOk);
        return model;
    }

    QelError Draw(int32_t width, int32_t height) {
        if (!host || hostWidth != width || hostHeight != height)
            MakeHost(width, height);
        return ChartLayerDraw(&layer, book.doc, host, 0, 0, width, height, -1);
    }

    uint16_t HostPixel(int32_t x, int32_t y) {
        CanvasColor c{};
        int32_t n = 1;
        EXPECT_EQ(host->ReadPixels(y, x, &n, &c), kQelOk);
        return ChartTest565(c);
    }
    // The offscreen picture's pixel (the layer's own canvas coordinates).
    uint16_t PicturePixel(int32_t x, int32_t y) {
        CanvasColor c{};
        int32_t n = 1;
        EXPECT_EQ(layer.canvas->ReadPixels(y, x, &n, &c), kQelOk);
        return ChartTest565(c);
    }

    // The series' fill colour as the layer's drawing resolves it.
    uint16_t FillColor565(uint32_t series, uint32_t point = 0) {
        ChartColor c{};
        ChartPointFillColor(&layer, ChartGetSeries(layer.model, series), series, point, &c);
        return ChartTest565(c);
    }
    // A point of the picture as the pane shows it.
    CanvasPoint ToPane(int32_t x, int32_t y) {
        int32_t dx = 0, dy = 0;
        ChartLayerPictureOffset(&layer, &dx, &dy);
        return CanvasPoint{x - dx, y - dy};
    }
    // A tap at a point of the picture: pen down and up where the pane shows it.
    bool Tap(int32_t x, int32_t y, uint32_t* kind = nullptr) {
        const CanvasPoint p = ToPane(x, y);
        uint32_t k = kind ? *kind : 0;
        uint8_t hit = 0;
        (void)ChartLayerPenDown(&layer, p.x, p.y);
        ChartLayerHitTest(&layer, p.x, p.y, &k, &hit);
        if (kind)
            *kind = k;
        return hit != 0;
    }
    // The value axis set to an explicit scale.
    void SetValueScale(double minimum, double maximum, double unit) {
        ChartAxis* axis = ChartFindAxis(Model(), kChartAxisValue);
        ASSERT_NE(axis, nullptr);
        axis->scaleFlags = 0x10;
        axis->minimum = minimum;
        axis->maximum = maximum;
        axis->majorUnit = unit;
    }

    // Writes the host canvas as a PPM picture (for looking at a failing case by eye).
    void DumpHost(const std::string& path) {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            return;
        std::fprintf(f, "P6\n%d %d\n255\n", hostWidth, hostHeight);
        std::vector<CanvasColor> row(static_cast<size_t>(hostWidth));
        for (int32_t y = 0; y < hostHeight; ++y) {
            int32_t n = hostWidth;
            (void)host->ReadPixels(y, 0, &n, row.data());
            for (const CanvasColor& c : row) {
                const unsigned char rgb[3] = {c.red, c.green, c.blue};
                std::fwrite(rgb, 1, 3, f);
            }
        }
        std::fclose(f);
    }

    TestDevice device;
    TestWindow window;
    IQelClassFactory* real = nullptr;
    ChartTestFactory* factory = nullptr;
    IQelFontManager* fonts = nullptr;
    ChartTestBook book;
    ChartLayer layer{};
    ICanvas* host = nullptr;
    int32_t hostWidth = 0, hostHeight = 0;
    int32_t dataRows = 0, dataColumns = 0;
    std::vector<std::u16string> names;
};
