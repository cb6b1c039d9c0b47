// The outline and notes panes' blocks on the fixed-metric canvas: typing into a long notes paragraph and
// scrolling line by line through a 1,000-slide outline, each against a fresh layout of the same screen
// measured in the same run. Goals are ratios: a typed character or a scrolled line should cost a small part
// of laying the screen out afresh, whatever the length of the text.
#include "foundation/messaging/ListenerMap.h"
#include "platformlib/canvas/testing/FixedMetricCanvas.h"
#include "slides/model/PptMessages.h"
#include "slides/views/DWinCanvasManager.h"
#include "slides/views/DWinPlatformExtender.h"
#include "slides/views/DWinResourceManager.h"
#include "slides/views/PresCaret.h"
#include "slides/views/ViewContext.h"
#include "slides/views/blocks/DViewBlockManager.h"
#include "slides/views/testing/TestSlideModel.h"
#include "slides/views/text/DPowerPointFlattener.h"
#include "slides/views/text/DRenderEngine.h"
#include "wince/Window.h"
#include "wince/testing/TestSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace vistrel {

namespace {

class BenchCanvasManager : public DWinCanvasManager {
public:
    QelError GetImageSize(uint32_t kind, int32_t* width, int32_t* height) override {
        *width = *height = kind == kPresImageNoteMarker ? 16 : 0;
        return kQelOk;
    }
    QelError DrawImage(uint8_t, uint32_t, const CanvasPoint*) override { return kQelOk; }
};

std::string OutlineDeck(int slides) {
    std::string deck;
    for (int s = 0; s < slides; ++s) {
        deck += "slide " + std::to_string(256 + s) + "\ntext 0\npara 0 Slide title number " + std::to_string(s) +
                "\ntext 1\n";
        for (int p = 0; p < 3; ++p) deck += "para " + std::to_string(p % 2) + " A point of the slide that runs over two lines of the pane\n";
    }
    return deck;
}

// A pane on the headless window: a root block over the outline or one slide's notes, the model's change
// notices turned into the root's text changes.
class PaneWorld : public IListener {
public:
    PaneWorld(const std::string& deck, bool notes) : notesPane(notes) {
        setenv("TESSARY_DISPLAY", "headless", 1);
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"BLOCKSBENCH";
        RegisterClassW(&wc);
        window = CreateWindowExW(0, u"BLOCKSBENCH", u"Bench", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                                 nullptr, nullptr);
        canvas.SetClassFactory(&factory);
        const CanvasRect client{0, 0, 240, 320};
        ok = canvas.Initialize(&resources, &client, window) == kQelOk;
        canvas.metrics.metricsSet = 1;
        canvas.metrics.smallGap = 2;
        canvas.metrics.pixelsPerInch = 28;
        canvas.metrics.pixelsPerHalfInch = 14;
        canvas.metrics.lineHeight = 10;
        extender = new DWinPlatformExtender();
        extender->canvasManager = &canvas;
        ListenerMapInit(&listeners);
        extender->listenerMap = &listeners;
        ok = ok && TestSlideModel::Parse(deck, &model) == kQelOk;
        ok = ok && outline.Build(model) == kQelOk && notesSource.Build(model) == kQelOk;
        ok = ok && engine.Initialize(model, extender) == kQelOk;
        context.platformExtender = extender;
        context.model = model;
        context.renderEngine = &engine;
        context.caret = &caret;
        context.caretState = &caretState;
        if (ok) {
            model->listeners = &listeners;
            ok = ListenerMapAdd(&listeners, kPresKeyDataChange, this) == kQelOk;
        }
    }
    ~PaneWorld() override {
        root.reset();
        engine.Reset();
        if (model) model->Release();
        extender->Release();
        if (window) DestroyWindow(window);
    }
    DPowerPointFlattener* Source() {
        return notesPane ? static_cast<DPowerPointFlattener*>(&notesSource)
                         : static_cast<DPowerPointFlattener*>(&outline);
    }
    std::unique_ptr<DViewBlockManager> MakeRoot(uint32_t top) {
        std::unique_ptr<DViewBlockManager> made;
        if (notesPane) made = std::make_unique<DNoteBlock>();
        else made = std::make_unique<DOutlineBlock>();
        uint32_t s = 0, e = 0;
        if (notesPane) (void)notesSource.GetObjectRange(0, kPresNotesText, &s, &e);
        else (void)outline.GetTotalLength(&e);
        if (made->Init(s, e, 240, kPresUnknownY, 0, &context, nullptr, Source(), nullptr)) return nullptr;
        const PresArea area{0, 0, 240, 0, 0, top == s ? 0 : kPresUnknownY, top == 0 ? s : top, 0};
        if (made->SetRects(&area, &area)) return nullptr;
        int32_t amount = 320;
        if (made->Resize(1, &amount, 320)) return nullptr;
        return made;
    }
    QelError ReceiveMessage(uint32_t, IMessage* message) override {
        auto* change = dynamic_cast<DPowerPointDataChangeMessage*>(message);
        if (!change || !root) return kQelOk;
        int32_t delta = 0;
        if (QelError e = Source()->UpdateItemLength(model, uint16_t(change->slideIndex), uint16_t(change->textObject),
                                                    &delta))
            return e;
        uint32_t s = 0, e = 0;
        if (QelError error = Source()->GetObjectRange(uint16_t(change->slideIndex), uint16_t(change->textObject), &s, &e))
            return error;
        const PresTextChange c{s + change->oldStart, s + change->oldEnd, s + change->newStart, s + change->newEnd,
                               change->lengthDifference};
        lastError = root->OnTextChanged(&c);
        return kQelOk;
    }

    TestDevice device;
    ListenerMap listeners;
    HWND window = nullptr;
    FixedCanvasFactory factory;
    DWinResourceManager resources;
    BenchCanvasManager canvas;
    DWinPlatformExtender* extender = nullptr;
    TestSlideModel* model = nullptr;
    DOutlineViewFlattener outline;
    DNotesViewFlattener notesSource;
    DRenderEngine engine;
    DCursor caret{kPresCaretOptions};
    CaretState caretState;
    ViewContext context;
    std::unique_ptr<DViewBlockManager> root;
    bool notesPane;
    bool ok = false;
    QelError lastError = kQelOk;
};

double Seconds(const std::chrono::steady_clock::time_point& from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// 1,000 characters typed into the middle of a notes paragraph of 2,000 lines, shown around the caret. They
// make one growing word, the hardest case: each time it wraps, the breaks below it move down the pane, and
// the reflow goes on to the pane's bottom (never further into the paragraph).
void TypeIntoLongNotes(benchmark::State& state) {
    // Words of mixed length, so that a typed character moves a break only now and then, as in real text.
    static const char* const words[] = {"a ", "of ", "note ", "speaker ", "presentation ", "it ", "slides "};
    std::string text;
    for (int k = 0; text.size() < 2000u * 37u; ++k) text += words[(k * 5 + k / 7) % 7];
    PaneWorld world("slide 1\nnotes " + text + "\n", true);
    if (!world.ok) return state.SkipWithError("set-up failed");
    const uint32_t middle = uint32_t(text.size() / 2);
    double fresh = 0, perChar = 0;
    uint64_t lines = 0;
    for (auto _ : state) {
        world.root.reset();
        auto t = std::chrono::steady_clock::now();
        world.root = world.MakeRoot(middle);
        fresh = Seconds(t);
        if (!world.root) return state.SkipWithError("layout failed");
        world.engine.counters = PresEngineCounters{};
        t = std::chrono::steady_clock::now();
        for (uint32_t k = 0; k < 1000; ++k) {
            world.model->selection = PresSelection{0, kPresNotesText, middle + 40 + k, 0, kPresNotesText, middle + 40 + k};
            const char16_t c = u'a' + char16_t(k % 26);
            if (world.model->InsertText(reinterpret_cast<const uint16_t*>(&c), 1, 0) || world.lastError)
                return state.SkipWithError("typing failed");
        }
        perChar = Seconds(t) / 1000.0;
        lines = world.engine.counters.linesComputed;
    }
    state.counters["linesPerChar"] = double(lines) / 1000.0;
    state.counters["charRatio"] = fresh > 0 ? perChar / fresh : 0;
}
BENCHMARK(TypeIntoLongNotes)->Iterations(1)->Unit(benchmark::kMillisecond);

// Line by line through the whole outline of a 1,000-slide deck.
void ScrollOutlineByLines(benchmark::State& state) {
    PaneWorld world(OutlineDeck(1000), false);
    if (!world.ok) return state.SkipWithError("set-up failed");
    double fresh = 0, perLine = 0;
    uint64_t steps = 0, lines = 0;
    for (auto _ : state) {
        world.root.reset();
        auto t = std::chrono::steady_clock::now();
        world.root = world.MakeRoot(0);
        fresh = Seconds(t);
        if (!world.root) return state.SkipWithError("layout failed");
        world.engine.counters = PresEngineCounters{};
        t = std::chrono::steady_clock::now();
        steps = 0;
        for (;; ++steps) {
            int32_t amount = 10;
            if (world.root->ScrollBy(0, &amount)) return state.SkipWithError("scroll failed");
            if (amount == 0) break;
        }
        perLine = Seconds(t) / double(steps ? steps : 1);
        lines = world.engine.counters.linesComputed;
    }
    state.counters["steps"] = double(steps);
    state.counters["linesPerStep"] = double(lines) / double(steps ? steps : 1);
    state.counters["lineRatio"] = fresh > 0 ? perLine / fresh : 0;
}
BENCHMARK(ScrollOutlineByLines)->Iterations(1)->Unit(benchmark::kMillisecond);

// From the first screen of a 1,000-slide outline to a body in its middle and to the last slide's body: each
// jump lays out the screen it lands on, so it should cost about what laying out the first screen afresh does.
void JumpThroughLongOutline(benchmark::State& state) {
    PaneWorld world(OutlineDeck(1000), false);
    if (!world.ok) return state.SkipWithError("set-up failed");
    double fresh = 0, perJump = 0;
    uint64_t freshLines = 0, jumpLines = 0;
    const uint16_t targets[] = {500, 999};
    for (auto _ : state) {
        perJump = 0;
        jumpLines = 0;
        for (const uint16_t slide : targets) {
            world.root.reset();
            world.engine.Reset();
            world.engine.counters = PresEngineCounters{};
            auto t = std::chrono::steady_clock::now();
            world.root = world.MakeRoot(0);
            fresh = Seconds(t);
            if (!world.root) return state.SkipWithError("layout failed");
            freshLines = world.engine.counters.linesComputed;
            world.engine.counters = PresEngineCounters{};
            world.model->selection = PresSelection{slide, 1, 0, slide, 1, 0};
            t = std::chrono::steady_clock::now();
            if (world.root->ShowSelection(2, 0)) return state.SkipWithError("jump failed");
            perJump += Seconds(t) / 2;
            jumpLines += world.engine.counters.linesComputed;
        }
    }
    state.counters["freshLines"] = double(freshLines);
    state.counters["linesPerJump"] = double(jumpLines) / 2;
    state.counters["jumpLineRatio"] = freshLines ? double(jumpLines) / 2 / double(freshLines) : 0;
    state.counters["jumpRatio"] = fresh > 0 ? perJump / fresh : 0;
}
BENCHMARK(JumpThroughLongOutline)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

}  // namespace vistrel
