// What the text layout's tests share: the canvas manager over the fixed-metric canvases (every character 6
// pixels wide, ascent 8, descent 2) on a headless window, with a 16-pixel note marker and round metrics
// (gap 2, an inch of 20 pixels, half an inch of 10), an extender that hands it out, the model double, both
// flatteners and a render engine set up on them.
#pragma once

#include "foundation/messaging/ListenerMap.h"
#include "platformlib/canvas/testing/FixedMetricCanvas.h"
#include "slides/views/PresCaret.h"
#include "slides/views/ViewContext.h"
#include "slides/views/DWinCanvasManager.h"
#include "slides/views/DWinPlatformExtender.h"
#include "slides/views/DWinResourceManager.h"
#include "slides/views/testing/TestSlideModel.h"
#include "slides/views/text/DPowerPointFlattener.h"
#include "slides/views/text/DRenderEngine.h"
#include "wince/Window.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace vistrel {

// The engine under test runs on a real canvas manager whose images are faked: DrawImage records
// each request rather than painting it. EngineWorld's constructor then wires window, canvases,
// metrics, extender, model, flatteners and engine in dependency order, leaving the first failure
// in initError, which a test checks before anything else. After that a test calls Line to lay out
// or draw, and reads the results from the engine's fields, Texts, the canvases' recorded calls and
// images.
class EngineCanvasManager : public DWinCanvasManager {
public:
    // Kinds other than the note marker measure 0 by 0 and still succeed.
    QelError GetImageSize(uint32_t kind, int32_t* width, int32_t* height) override {
        *width = *height = kind == kPresImageNoteMarker ? 16 : 0;
        return kQelOk;
    }
    QelError DrawImage(uint8_t toOffscreen, uint32_t kind, const CanvasPoint* point) override {
        // The point is copied, so the record outlives the caller's. Images land here and not among
        // the canvas calls.
        images.push_back({toOffscreen, kind, *point});
        return kQelOk;
    }
    struct Image {
        uint8_t offscreen;
        uint32_t kind;
        CanvasPoint point;
    };
    std::vector<Image> images;
};

class EngineWorld {
public:
    explicit EngineWorld(const std::string& deck, int32_t width = 240, int32_t height = 320) {
        setenv("TESSARY_DISPLAY", "headless", 1);
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"PRESENGINETEST";
        RegisterClassW(&wc);
        window = CreateWindowExW(0, u"PRESENGINETEST", u"Engine", WS_VISIBLE, 0, 0, width, height, nullptr,
                                 nullptr, nullptr, nullptr);
        // Set before Initialize, so the canvases come from this factory, where Window and
        // Offscreen look them up.
        canvas.SetClassFactory(&factory);
        const CanvasRect client{0, 0, width, height};
        initError = canvas.Initialize(&resources, &client, window);
        // Written after Initialize, so these round values replace whatever it put there, and
        // before the engine is given the extender.
        canvas.metrics.metricsSet = 1;
        canvas.metrics.smallGap = 2;
        canvas.metrics.pixelsPerInch = 20;
        canvas.metrics.pixelsPerHalfInch = 10;
        // Made even when the canvas failed to initialize, because the destructor releases it
        // without a null check.
        extender = new DWinPlatformExtender();
        extender->canvasManager = &canvas;
        ListenerMapInit(&listeners);
        extender->listenerMap = &listeners;
        canvas.metrics.lineHeight = 10;
        // Each step runs only if all before it succeeded, so initError keeps the first error, and
        // model can still be null afterwards.
        if (initError == kQelOk) initError = TestSlideModel::Parse(deck, &model);
        if (initError == kQelOk) initError = outline.Build(model);
        if (initError == kQelOk) initError = notes.Build(model);
        if (initError == kQelOk) initError = engine.Initialize(model, extender);
        context.platformExtender = extender;
        context.model = model;
        context.renderEngine = &engine;
        context.caret = &caret;
        context.caretState = &caretState;
    }
    ~EngineWorld() {
        // Runs while the model and extender references are still held; the engine member itself is
        // destroyed only after this body.
        engine.Reset();
        if (model) model->Release();
        extender->Release();
        if (window) DestroyWindow(window);
        UnregisterClassW(u"PRESENGINETEST", nullptr);
    }
    EngineWorld(const EngineWorld&) = delete;
    EngineWorld& operator=(const EngineWorld&) = delete;

    // Relies on creation order: the window's canvas is first, the offscreen one second. Null if it
    // was not created.
    FixedMetricCanvas* Window() { return factory.canvases.size() > 0 ? factory.canvases[0].get() : nullptr; }
    FixedMetricCanvas* Offscreen() { return factory.canvases.size() > 1 ? factory.canvases[1].get() : nullptr; }

    PresLineRequest Request(DPowerPointFlattener* source, uint32_t start, int32_t width) {
        PresLineRequest r;
        r.source = source;
        r.start = start;
        uint32_t total = 0;
        (void)source->GetTotalLength(&total);
        // The limit is the source's length now, so a request kept across an edit still carries the
        // old one.
        r.limit = total;
        r.width = width;
        return r;
    }
    // Lays out the line at start; end and height out.
    QelError Line(DPowerPointFlattener* source, uint32_t start, int32_t width, uint32_t* end, int32_t* height = nullptr,
                  const PresDrawRequest* draw = nullptr) {
        // Built anew each time, yet the same arguments over unchanged text give an equal request,
        // which the engine can answer from a line it kept.
        const PresLineRequest r = Request(source, start, width);
        int32_t h = 0;
        return engine.LayoutLine(&r, end, height ? height : &h, draw);
    }
    // The texts drawn on the offscreen canvas since the last Clear.
    std::vector<std::u16string> Texts() {
        std::vector<std::u16string> out;
        // In drawing order, one entry per call: "one" with its middle letter selected gives "o",
        // "n", "e".
        for (const auto& c : Offscreen()->Ops("Text")) out.push_back(c.text);
        return out;
    }
    void ClearCalls() {
        // Empties the records but keeps the canvases, so pointers from Window and Offscreen stay
        // valid.
        for (auto& c : factory.canvases) c->calls.clear();
        canvas.images.clear();
    }

    TestDevice device;
    ListenerMap listeners;
    HWND window = nullptr;
    // Declared before canvas, so it is destroyed after it.
    FixedCanvasFactory factory;
    DWinResourceManager resources;
    EngineCanvasManager canvas;
    DWinPlatformExtender* extender = nullptr; // one reference
    TestSlideModel* model = nullptr;           // one reference
    DOutlineViewFlattener outline;
    DNotesViewFlattener notes;
    DRenderEngine engine;
    DCursor caret{kPresCaretOptions};
    CaretState caretState;
    ViewContext context;
    QelError initError = kQelOk;
};

}  // namespace vistrel
