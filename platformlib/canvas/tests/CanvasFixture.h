// A headless window, the process's font manager and canvases over them, for
// the canvas tests; pixels are read straight from the offscreen bitmap.
#pragma once

#include "platformlib/canvas/DCanvasWin32.h"
#include "platformlib/fonts/DFontManagerWin32.h"
#include "wince/Gdi.h"
#include "wince/Window.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class CanvasFixture : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"CANVASTEST";
        ASSERT_NE(RegisterClassW(&wc), 0);
        window = CreateWindowExW(0, u"CANVASTEST", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr,
                                 nullptr);
        ASSERT_NE(window, nullptr);
        manager = new DFontManagerWin32();
        ASSERT_EQ(manager->Init(window, 96), kQelOk);
    }
    void TearDown() override {
        for (DCanvasWin32* c : canvases) c->Release();
        if (manager) manager->Release();
        if (window) DestroyWindow(window);
        UnregisterClassW(u"CANVASTEST", nullptr);
    }
    // A canvas that the fixture releases; kind 3 by default (no glyph cache).
    DCanvasWin32* Make(int32_t kind = kCanvasOffscreenNoGlyphCache, CanvasRect bounds = {0, 0, 64, 48}) {
        auto* c = new DCanvasWin32();
        canvases.push_back(c);
        EXPECT_EQ(c->Init(kind, &bounds, manager, window), kQelOk);
        return c;
    }
public:
    // The private fonts lie beside the tests (python3-fonttools makes them).
    static bool PrivateFontsBuilt();
    static CanvasColor Rgb(uint8_t r, uint8_t g, uint8_t b) { return {0, r, g, b}; }
    static bool Same(const CanvasColor& a, const CanvasColor& b) {
        return a.red == b.red && a.green == b.green && a.blue == b.blue;
    }
    // The pixel as stored (5-6-5 widened).
    static CanvasColor Pixel(ICanvas* c, int32_t x, int32_t y) {
        CanvasColor out{9, 1, 2, 3};
        int32_t n = 1;
        EXPECT_EQ(c->ReadPixels(y, x, &n, &out), kQelOk) << x << "," << y;
        return out;
    }
    static bool IsBlack(ICanvas* c, int32_t x, int32_t y) {
        CanvasColor p = Pixel(c, x, y);
        return p.red == 0 && p.green == 0 && p.blue == 0;
    }
    // The canvas as rows of '#' (not white) and '.' (white), for pixel tables.
    static std::vector<std::string> Picture(ICanvas* c, int32_t w, int32_t h) {
        std::vector<std::string> rows;
        for (int32_t y = 0; y < h; ++y) {
            std::string row;
            for (int32_t x = 0; x < w; ++x) {
                CanvasColor p = Pixel(c, x, y);
                row += (p.red == 255 && p.green == 255 && p.blue == 255) ? '.' : '#';
            }
            rows.push_back(row);
        }
        return rows;
    }
    static int CountInk(ICanvas* c, int32_t w, int32_t h) {
        int n = 0;
        for (const std::string& row : Picture(c, w, h))
            for (char ch : row) n += ch == '#';
        return n;
    }

protected:
    TestDevice device;
    HWND window = nullptr;
    DFontManagerWin32* manager = nullptr;
    std::vector<DCanvasWin32*> canvases;
};
