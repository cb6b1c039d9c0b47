// What the layout's tests share: a canvas manager over the fixed-metric canvases, whose resource bitmaps
// are plain squares of known size, a resource manager that answers without resources, and timers that
// fire when the test says so.
#pragma once

#include "foundation/base/CallbackList.h"
#include "foundation/messaging/DTimerManagerWin.h"
#include "foundation/text/VString.h"
#include "word/layout/DCanvasManager.h"
#include "word/layout/DResourceManager.h"
#include "platformlib/canvas/testing/FixedMetricCanvas.h"

#include <string>
#include <vector>

namespace scribon {

class LayoutStubResources : public DResourceManager {
public:
    QelError ShowMessage(uint32_t message, uint32_t* answer) override {
        shown.push_back(message);
        if (answer) *answer = 1;
        return kQelOk;
    }
    QelError ShowMessageBox(uint32_t, const char*, const char*, uint32_t, uint32_t* answer) override {
        if (answer) *answer = 1;
        return kQelOk;
    }
    QelError GetString(uint32_t, VString* text) override { return text->SetBytes("x", 1, kVStringCp1252); }
    QelError ShowMessageRecord(const WordMessageRecord*, uint32_t* answer) override {
        if (answer) *answer = 1;
        return kQelOk;
    }
    QelError MessageBox(uint32_t, const VString*, const VString*, uint32_t, uint32_t* answer) override {
        if (answer) *answer = 1;
        return kQelOk;
    }
    QelError GetBitmapId(uint32_t kind, uint32_t* id) override {
        *id = 100 + kind;
        return kQelOk;
    }
    std::vector<uint32_t> shown;
};

// The device canvas manager with bitmaps of fixed sizes: close boxes 15, markers 16 pixels square.
class LayoutCanvasManager : public DWinCanvasManager {
public:
    struct BitmapDraw {
        bool offscreen;
        uint32_t kind;
        CanvasPoint point;
    };
    QelError GetBitmapResourceSize(uint32_t kind, int32_t* w, int32_t* h) override {
        if (kind < 1 || kind > 4) return kQelOk;
        *w = *h = kind <= 2 ? 15 : 16;
        return kQelOk;
    }
    QelError DrawBitmapResource(bool offscreen, uint32_t kind, const CanvasPoint* point) override {
        if (!offscreen && !immediateDrawing) return kQelOk;
        bitmaps.push_back({offscreen, kind, *point});
        return kQelOk;
    }
    FixedMetricCanvas* Screen() { return static_cast<FixedMetricCanvas*>(screenCanvas); }
    FixedMetricCanvas* Offscreen() { return static_cast<FixedMetricCanvas*>(offscreenCanvas); }
    std::vector<BitmapDraw> bitmaps;
};

// A canvas manager set up as the main view sets it up: a 240 x 320 screen, metrics, and drawing on.
struct LayoutCanvasWorld {
    explicit LayoutCanvasWorld(int32_t width = 240, int32_t height = 320, int16_t zoom = kZoomNormal) {
        canvas.zoom = zoom;
        const CanvasRect screen{0, 0, width, height};
        initError = canvas.Initialize(&factory, &resources, &screen, nullptr, width);
        if (initError == kQelOk) initError = canvas.InitViewMetrics(width, height);
        canvas.immediateDrawing = 1;
        callbacks.state = 3;
        callbacks.enabled = 1;
    }
    ~LayoutCanvasWorld() { CallbackListClear(&callbacks); }
    FixedCanvasFactory factory;
    LayoutStubResources resources;
    LayoutCanvasManager canvas;
    CallbackList callbacks;
    QelError initError = kQelOk;
};

// Timers that fire only when the test says so.
class LayoutHandTimers : public ITimerManager {
public:
    struct Pending {
        uint32_t id;
        uint32_t delay;
        ITimerManagerCallback* callback;
    };
    QelError StartTimer(uint32_t ms, ITimerManagerCallback* callback, uintptr_t, uint32_t* idOut) override {
        if (failStart) return failStart;
        pending.push_back({next, ms, callback});
        *idOut = next++;
        return kQelOk;
    }
    QelError StartTimerWithCallback(uint32_t, TimerCallbackFunction, uintptr_t, uint32_t*) override {
        return generalErrNotImplemented;
    }
    QelError StopTimer(uint32_t id) override {
        for (size_t i = 0; i < pending.size(); ++i)
            if (pending[i].id == id) pending.erase(pending.begin() + long(i));
        return kQelOk;
    }
    QelError IsTimerActive(uint32_t id, uint8_t* active) override {
        *active = 0;
        for (const auto& p : pending)
            if (p.id == id) *active = 1;
        return kQelOk;
    }
    // Fires the oldest pending timer; false when none is pending.
    bool FireNext() {
        if (pending.empty()) return false;
        Pending p = pending.front();
        pending.erase(pending.begin());
        p.callback->OnTimer(p.id, 0);
        return true;
    }
    std::vector<Pending> pending;
    uint32_t next = 100;
    QelError failStart = kQelOk;
};

}  // namespace scribon
#include "word/layout/DRenderEngine.h"
#include "word/layout/IPlatformExtender.h"
#include "word/model/testing/TestWordModel.h"
namespace scribon {

// The platform object as the views see it: only the canvas manager and the callback list matter here.
class LayoutTestPlatform : public IPlatformExtender {
public:
    explicit LayoutTestPlatform(DCanvasManager* canvas, CallbackList* list) : canvasManager(canvas), callbacks(list) {}
    ListenerMap* GetListenerMap() override { return nullptr; }
    CallbackList* GetCallbackList() override { return callbacks; }
    IModelResourceManager* GetResourceManager(uint32_t) override { return nullptr; }
    ITimerManager* GetTimerManager() override { return nullptr; }
    QelError CreateFileStream(IQelFileStream**) override { return generalErrNotImplemented; }
    QelError CreateZlibStream(IQelStream**) override { return generalErrNotImplemented; }
    QelError SetTempFilePath(VFile*, const char*) override { return generalErrNotImplemented; }
    QelError FileExists(VFile*, uint8_t*) override { return generalErrNotImplemented; }
    uint8_t KeepsTempFiles() override { return 0; }
    QelError RenameTempFile(const char*, const char*) override { return generalErrNotImplemented; }
    uint32_t GetDefaultTextEncoding() override { return 8; }
    uint32_t GetDefaultLineEnd() override { return 3; }
    uint32_t GetSystemEncoding() override { return 3; }
    QelError GetFreeStorage(VFile*, uint32_t* bytes) override {
        *bytes = 0xFFFFFFFF;
        return kQelOk;
    }
    uint8_t IsMemoryError(QelError) override { return 0; }
    uint8_t IsStorageFullError(QelError) override { return 0; }
    void BeginProgress(uint8_t) override {}
    QelError StepProgress(uint32_t, uint8_t* cancel) override {
        *cancel = 0;
        return kQelOk;
    }
    void EndProgress() override {}
    DCanvasManager* GetCanvasManager() override { return canvasManager; }
    void* GetAppData() override { return nullptr; }
    DCanvasManager* canvasManager;
    CallbackList* callbacks;
};

// One laid-out line as the tests look at it.
struct LaidLine {
    uint32_t start, next;
    int32_t height;
    std::u16string text;        // the story text of [start, next)
    std::vector<int32_t> xs;    // every character record's x, the closing one included
};

// A model, the fixed-metric canvas manager and an engine over them.
struct RenderWorld {
    explicit RenderWorld(int32_t screenWidth = 240) : canvasWorld(screenWidth, 320), platform(&canvasWorld.canvas, &canvasWorld.callbacks) {}
    bool Load(const std::string& source) {
        if (!model.Load(source)) return false;
        return engine.Init(&model, &platform) == kQelOk;
    }
    LineRequest Request(uint32_t start, int32_t width, uint32_t storyNumber = 0) {
        uint32_t paraStart = 0, paraEnd = 0;
        ParagraphProperties pap{};
        if (model.GetParagraphProperties(storyNumber, start, &paraStart, &paraEnd, &pap) != kQelOk) paraEnd = start;
        return LineRequest{storyNumber, start, paraEnd, width, 0, 0};
    }
    // Lays out every line of the story at width; stops at an error or a line that does not advance.
    QelError LayoutAll(int32_t width, std::vector<LaidLine>* lines, uint32_t storyNumber = 0, size_t maxLines = 100000) {
        uint32_t start = 0, end = 0;
        if (QelError e = model.GetStoryRange(storyNumber, &start, &end)) return e;
        const std::u16string& text = model.Story(storyNumber).text;
        while (start < end && lines->size() < maxLines) {
            LineRequest request = Request(start, width, storyNumber);
            uint32_t next = 0;
            int32_t height = 0;
            if (QelError e = engine.LayoutLine(&request, &next, &height, nullptr)) return e;
            LaidLine line{start, next, height, text.substr(start, next > start ? next - start : 0), {}};
            for (uint32_t k = 0; k <= engine.CharCount(); ++k) line.xs.push_back(engine.Char(k).x);
            lines->push_back(line);
            if (next <= start) return wordViewErrIndexOutOfRange; // a line that does not advance
            start = next;
        }
        return kQelOk;
    }
    LayoutCanvasWorld canvasWorld;
    LayoutTestPlatform platform;
    TestWordModel model;
    DRenderEngine engine;
};

}  // namespace scribon
