// A plain top-level window on the headless display, the main window the
// factory's canvases and font manager are given in the tests.
#pragma once

#include "wince/Window.h"

#include <cstdlib>

class TestWindow {
public:
    TestWindow() {
        setenv("TESSARY_DISPLAY", "headless", 1);
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"FACTORYTEST";
        RegisterClassW(&wc);
        window = CreateWindowExW(0, u"FACTORYTEST", u"Factory test", WS_VISIBLE, 0, 0, 200, 150, nullptr, nullptr,
                                 nullptr, nullptr);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    ~TestWindow() {
        if (window) DestroyWindow(window);
        UnregisterClassW(u"FACTORYTEST", nullptr);
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    HWND window = nullptr;
};
