// A controller over the real models and the real word view: the test device with the corpus copied onto
// it, the fixed-metric canvas rasterising the screen, timers that fire when the test says so, and a
// platform object that serves the models and the view alike.
#pragma once

#include "foundation/io/VFile.h"
#include "platformlib/streams/VZlibStream.h"
#include "wince/Paths.h"
#include "wince/testing/TestSupport.h"
#include "word/layout/IPlatformExtender.h"
#include "word/layout/tests/LayoutTestWorld.h"
#include "word/layout/windows/DWordView.h"
#include "word/app/controller/DWordDocController.h"
#include "word/app/controller/DWordViewAdapter.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace scribon {

// The model services of the test double with the layout's canvas manager and resources.
class ViewTestPlatform : public IPlatformExtender {
public:
    // All three pointers are borrowed and have to outlive this object. Most calls are passed
    // straight to the model double; the resource manager, the canvas manager and the application
    // data are answered here.
    ViewTestPlatform(TestModelExtender* m, DCanvasManager* c, DResourceManager* r)
        : models(m), canvas(c), resources(r) {}
    ListenerMap* GetListenerMap() override { return models->GetListenerMap(); }
    CallbackList* GetCallbackList() override { return models->GetCallbackList(); }
    // The argument is ignored: models and view get the same resource manager, the layout's,
    // whichever one is asked for.
    IModelResourceManager* GetResourceManager(uint32_t) override { return resources; }
    ITimerManager* GetTimerManager() override { return models->GetTimerManager(); }
    QelError CreateFileStream(IQelFileStream** s) override { return models->CreateFileStream(s); }
    QelError CreateZlibStream(IQelStream** s) override { return models->CreateZlibStream(s); }
    QelError SetZlibSource(IQelStream* z, IQelStream* s) override { return models->SetZlibSource(z, s); }
    QelError SetTempFilePath(VFile* f, const char* n) override { return models->SetTempFilePath(f, n); }
    QelError FileExists(VFile* f, uint8_t* o) override { return models->FileExists(f, o); }
    uint8_t KeepsTempFiles() override { return models->KeepsTempFiles(); }
    QelError RenameTempFile(const char* a, const char* b) override { return models->RenameTempFile(a, b); }
    uint32_t GetDefaultTextEncoding() override { return models->GetDefaultTextEncoding(); }
    uint32_t GetDefaultLineEnd() override { return models->GetDefaultLineEnd(); }
    uint32_t GetSystemEncoding() override { return models->GetSystemEncoding(); }
    QelError GetFreeStorage(VFile* f, uint32_t* b) override { return models->GetFreeStorage(f, b); }
    uint8_t IsMemoryError(QelError c) override { return models->IsMemoryError(c); }
    uint8_t IsStorageFullError(QelError c) override { return models->IsStorageFullError(c); }
    void BeginProgress(uint8_t l) override { models->BeginProgress(l); }
    QelError StepProgress(uint32_t p, uint8_t* c) override { return models->StepProgress(p, c); }
    void EndProgress() override { models->EndProgress(); }
    DCanvasManager* GetCanvasManager() override { return canvas; }
    void* GetAppData() override { return nullptr; }
    TestModelExtender* models;
    DCanvasManager* canvas;
    DResourceManager* resources;
};

// Remembers the last view it made, so that a test can look at its panes.
class KeepingViewFactory : public DDefaultDocControllerFactory {
public:
    IDocControllerView* NewView() override {
        // The cast relies on the default factory making a DWordViewAdapter. A null view stays null
        // through it, and View() then answers null.
        last = static_cast<DWordViewAdapter*>(DDefaultDocControllerFactory::NewView());
        return last;
    }
    // Nothing here clears the pointer when a view goes away. Fetch the view again after each load,
    // and do not use it once the document is closed.
    DWordView* View() const { return last ? last->GetView() : nullptr; }
    DWordViewAdapter* last = nullptr;
};

// Builds the parts bottom up: device folders, model double, canvases, timers, the platform joining
// them, then the controller attached to that platform. A test then loads a document by name and
// drives the controller, looking at the screen through Pixels and at the view through the factory.
// With a factory of the caller's own, the kept one is never asked for a view and its View() stays
// null.
struct ControllerViewWorld {
    // other (borrowed, outliving the world) replaces the factory that keeps the last view.
    explicit ControllerViewWorld(int32_t width = 240, int32_t height = 320,
                                 IDocControllerFactory* other = nullptr)
        : canvasWorld(width, height), platform(&models, &canvasWorld.canvas, &canvasWorld.resources),
          controller(other ? other : &factory) {
        // Both folders must exist before a test runs: Place and Load work in /My Documents, and
        // WorkFiles throws if /Temp cannot be listed.
        std::filesystem::create_directories(device.HostPath("/Temp"));
        std::filesystem::create_directories(device.HostPath("/My Documents"));
        // The model double gets its zlib streams from these two hooks. The nothrow form answers
        // null when memory runs out, in place of an exception.
        models.makeZlibStream = []() -> IQelStream* { return new (std::nothrow) VZlibStream(); };
        models.setZlibSource = [](IQelStream* zlibStream, IQelStream* source) -> QelError {
            // The downcast holds because the streams made by the hook above are VZlibStream
            // objects.
            return static_cast<IQelZlibStream*>(zlibStream)->SetSourceStream(source);
        };
        models.timers = &timers;
        models.callbacks.enabled = 1;
        // Rasterising is switched on before Attach, so that whatever is drawn from then on can be
        // read back as pixels.
        canvasWorld.canvas.Screen()->rasterize = true;
        canvasWorld.canvas.Offscreen()->rasterize = true;
        // Attach comes last, when the platform has everything it serves. Its answer is kept for
        // the test to check, as a constructor cannot return it.
        attachError = controller.Attach(ViewRect{0, 0, width, height}, &platform);
    }
    // Closes the document while the models, canvases and factory are still there. The result is
    // ignored because a test may have closed the document itself or never opened one.
    ~ControllerViewWorld() { (void)controller.Close(); }

    static std::u16string DevicePath(const std::string& name) {
        std::u16string p = u"\\My Documents\\";
        // Going through uint8_t keeps a byte above 0x7F from being sign-extended: 0xE9 becomes
        // 0x00E9, not 0xFFE9.
        for (char c : name)
            p += char16_t(uint8_t(c));
        return p;
    }
    std::string HostPath(const std::string& name) const { return device.HostPath("/My Documents/" + name); }
    // Copies a corpus file onto the device; false when the corpus is missing.
    bool Place(const std::string& corpus, const std::string& name) {
        std::string bytes;
        const std::string path = CorpusPath(corpus);
        // Also false when the file cannot be read or written; the chain stops at the first step
        // that fails.
        return !path.empty() && ReadHostFile(path, bytes) && WriteHostFile(HostPath(name), bytes);
    }
    QelError Load(const std::string& name, DocumentId* id = nullptr) {
        // The name is taken relative to /My Documents, the folder HostPath and Place use, so a
        // file placed as "f.doc" is loaded as "f.doc".
        VFile file;
        QelError e = file.SetPath(DevicePath(name).c_str());
        return e ? e : controller.LoadFile(&file, nullptr, id, 0);
    }
    QelError Open(const std::string& name, DocumentId* id, uint32_t mode) {
        VFile file;
        QelError e = file.SetPath(DevicePath(name).c_str());
        return e ? e : controller.OpenFile(&file, id, 1, mode);
    }
    uint8_t HasDocument() const {
        // Starts at 9, neither of the two real answers, so a call that leaves it untouched shows
        // up in the test.
        uint8_t has = 9;
        EXPECT_EQ(controller.HasDocument(&has), kQelOk);
        return has;
    }
    std::vector<std::string> WorkFiles() const {
        std::vector<std::string> names;
        // The order of the names is whatever the host's directory listing gives, so a test should
        // not depend on it.
        for (const auto& e : std::filesystem::directory_iterator(device.HostPath("/Temp")))
            names.push_back(e.path().filename().string());
        return names;
    }
    FixedMetricCanvas* Screen() { return canvasWorld.canvas.Screen(); }
    // The screen's pixels, row by row.
    std::vector<uint32_t> Pixels(int32_t width = 240, int32_t height = 320) {
        // The pixel at (x, y) has index y * width + x, so (10, 2) is number 490 at width 240. A
        // world made with another size has to pass that size here.
        std::vector<uint32_t> out;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                out.push_back(Screen()->PixelAt(x, y));
        return out;
    }
    static size_t Dark(const std::vector<uint32_t>& pixels) {
        size_t n = 0;
        for (uint32_t p : pixels)
            n += p == 0x000000 ? 1 : 0;
        return n;
    }

    // The declaration order matters. Members are built from the top and destroyed from the bottom,
    // so the controller goes first and what it borrows, down to the device, is still alive then.
    TestDevice device;
    TestModelExtender models;
    LayoutCanvasWorld canvasWorld;
    LayoutHandTimers timers;
    ViewTestPlatform platform;
    KeepingViewFactory factory;
    DWordDocController controller;
    QelError attachError = kQelOk;
};

}  // namespace scribon
