// The view manager over a 1,000-slide deck against a five-slide one in the same run: switching views, and
// a find from the slide view whose only hit is in the last slide's notes (through the whole slide pass, one
// question, and the whole notes pass). Goals are ratios, never times: a switch should cost the same whatever
// the deck's length (switchRatio at most 1.5), and a find should grow with the slides it reads and no faster
// (findRatioPerSlide, the cost per slide fetched of the long deck over the short deck's, at most 2; the
// model double finds a slide by walking its list, which alone makes a long deck's slides dearer).
#include "foundation/base/CallbackList.h"
#include "foundation/messaging/DTimerManagerWin.h"
#include "foundation/messaging/ListenerMap.h"
#include "slides/model/viewstate/ViewState.h"
#include "slides/views/DWinCanvasManager.h"
#include "slides/views/DWinPlatformExtender.h"
#include "slides/views/DWinResourceManager.h"
#include "slides/views/ViewContext.h"
#include "slides/views/manager/DPresViewMgr.h"
#include "slides/views/testing/TestSlideModel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <string>

using namespace vistrel;

namespace {

class BenchTimers final : public ITimerManager {
public:
    QelError StartTimer(uint32_t, ITimerManagerCallback*, uintptr_t, uint32_t* id) override {
        if (id) *id = 1;
        return kQelOk;
    }
    QelError StartTimerWithCallback(uint32_t, TimerCallbackFunction, uintptr_t, uint32_t* id) override {
        if (id) *id = 1;
        return kQelOk;
    }
    QelError StopTimer(uint32_t) override { return kQelOk; }
    QelError IsTimerActive(uint32_t, uint8_t* active) override {
        *active = 0;
        return kQelOk;
    }
};

// Every question answered OK.
class AgreeingResources final : public DWinResourceManager {
public:
    QelError ShowMessageById(uint32_t, uint32_t* result) override {
        *result = 1;
        ++questions;
        return kQelOk;
    }
    int questions = 0;
};

// A view that does only what the manager needs of it, so the figures are the manager's and the model's.
class BenchView final : public IPresEditView {
public:
    explicit BenchView(uint32_t viewCode) : code(viewCode) {}
    uint32_t AddRef() override { return ++references; }
    uint32_t Release() override {
        if (--references) return references;
        delete this;
        return 0;
    }
    QelError Initialize(IModel*, const QelRect*, const QelRect*, ViewContext*, DPowerPointFlattener*,
                        DPowerPointFlattener*, PresObjectCache*, uint32_t index) override {
        slide = index;
        return kQelOk;
    }
    QelError SetMetrics(const QelRect*) override { return kQelOk; }
    QelError SetViewRect(const QelRect*) override { return kQelOk; }
    QelError GetViewState(ViewState*) override { return kQelOk; }
    QelError SetViewState(const ViewState*) override { return kQelOk; }
    uint32_t GetViewCode() override { return code; }
    uint32_t GetCurrentSlideIndex() override { return slide; }
    bool HasAdjacentSlide(uint32_t) override { return true; }
    QelError GoToSlide(uint32_t index) override {
        slide = index;
        return kQelOk;
    }
    QelError LayOut(uint32_t index) override {
        slide = index;
        return kQelOk;
    }
    QelError Paint(const QelRect*) override { return kQelOk; }
    QelError ScrollBy(uint32_t, int32_t, uint32_t) override { return kQelOk; }
    QelError ScrollByLine(uint32_t, uint32_t) override { return kQelOk; }
    QelError ScrollByPage(uint32_t, uint32_t) override { return kQelOk; }
    QelError ScrollToThumb(uint32_t, uint32_t) override { return kQelOk; }
    QelError DragScroll(uint32_t, int32_t) override { return kQelOk; }
    QelError ScrollToThumbAndUpdate(uint32_t, uint32_t) override { return kQelOk; }
    QelError OnPenDown(int32_t, int32_t, uint32_t, const PresPoint*, bool*) override { return kQelOk; }
    QelError OnPenUp(int32_t, int32_t, uint32_t, const PresPoint*, bool*) override { return kQelOk; }
    QelError OnPenMove(int32_t, int32_t, uint32_t, const PresPoint*, bool*) override { return kQelOk; }
    QelError HitTestObject(const PresPoint*) override { return kQelOk; }
    QelError PageDown(bool*) override { return kQelOk; }
    QelError WalkContent() override { return kQelOk; }
    QelError MoveCaret(uint32_t, uint32_t) override { return kQelOk; }
    QelError ShowSelection(uint32_t, uint32_t) override { return kQelOk; }
    QelError Reload() override { return kQelOk; }
    QelError ApplyTextChange(DPowerPointDataChangeMessage*, const uint32_t*) override { return kQelOk; }
    QelError OnSelectionChange(DSelectionChangeMessage*, uint32_t) override { return kQelOk; }
    QelError OnCursorChange(uint32_t, uint32_t) override { return kQelOk; }
    void DeletingDestructor(uint32_t) override { delete this; }
    QelError SizeCanvas() override { return kQelOk; }

private:
    ~BenchView() = default;
    uint32_t code;
    uint32_t slide = 0;
    uint32_t references = 1;
};

QelError MakeBenchView(void*, uint32_t code, IPresEditView** out) {
    *out = new BenchView(code);
    return kQelOk;
}

// slides slides with a title, two body paragraphs and notes; only the last notes hold "needle".
std::string Deck(int slides) {
    std::string deck;
    for (int s = 0; s < slides; ++s) {
        deck += "slide " + std::to_string(256 + s) + "\ntext 0\npara 0 Slide title number " + std::to_string(s) +
                "\ntext 1\npara 0 A first point of the slide\npara 1 A second point, one level down\nnotes " +
                (s == slides - 1 ? "The speaker's needle is here" : "What the speaker says about this slide") +
                "\n";
    }
    return deck + "selection 0 16384 0 0 16384 0\n";
}

struct BenchWorld {
    explicit BenchWorld(int slides) {
        ListenerMapInit(&listeners);
        CallbackListInit(&callbacks);
        extender->canvasManager = &canvas;
        extender->listenerMap = &listeners;
        extender->timerManager = &timers;
        extender->callbackList = &callbacks;
        extender->resourceManager = &resources;
        context.platformExtender = extender;
        context.callbackList = &callbacks;
        ok = TestSlideModel::Parse(Deck(slides), &model) == kQelOk;
        manager->SetViewFactory(MakeBenchView, nullptr);
        const QelRect rect{0, 0, 240, 320};
        ok = ok && manager->Setup(model, &rect, &rect, &context) == kQelOk;
        ok = ok && manager->SwitchView(kViewCodeSlide, true, 0) == kQelOk;
    }
    ~BenchWorld() {
        manager->Release();
        if (model) model->Release();
        extender->canvasManager = nullptr;
        extender->resourceManager = nullptr;
        extender->Release();
    }
    BenchWorld(const BenchWorld&) = delete;
    BenchWorld& operator=(const BenchWorld&) = delete;

    ListenerMap listeners;
    CallbackList callbacks;
    BenchTimers timers;
    AgreeingResources resources;
    DWinCanvasManager canvas;
    DWinPlatformExtender* extender = new DWinPlatformExtender();
    TestSlideModel* model = nullptr;
    ViewContext context;
    DPresViewMgr* manager = new DPresViewMgr();
    bool ok = false;
};

// The thread's processor time: the figures are ratios of two measurements taken side by side on a machine
// that may be busy with other work, which wall-clock time would count.
double Now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Seconds per round of switches slide -> outline -> notes -> slide, over rounds rounds.
double TimeSwitches(BenchWorld& world, int rounds, bool* failed) {
    const uint32_t codes[] = {kViewCodeOutline, kViewCodeNotes, kViewCodeSlide};
    const double start = Now();
    for (int r = 0; r < rounds; ++r)
        for (uint32_t code : codes)
            if (world.manager->SwitchView(code, true, 0x7FFF7FFF) != kQelOk) *failed = true;
    return (Now() - start) / rounds;
}

void SwitchViews(benchmark::State& state) {
    BenchWorld small(5), large(1000);
    if (!small.ok || !large.ok) return state.SkipWithError("set-up failed");
    bool failed = false;
    double perSmall = 0, perLarge = 0;
    int calls = 0;
    for (auto _ : state) {
        perSmall = perLarge = 1e9;
        for (int attempt = 0; attempt < 5; ++attempt) {
            perSmall = std::min(perSmall, TimeSwitches(small, 2000, &failed));
            const int before = large.model->totalCalls;
            perLarge = std::min(perLarge, TimeSwitches(large, 2000, &failed));
            calls = large.model->totalCalls - before;
        }
    }
    if (failed) return state.SkipWithError("a switch failed");
    state.counters["switchesPerRound"] = 3;
    state.counters["modelCallsPerRound"] = double(calls) / 2000.0;
    state.counters["switchRatio"] = perSmall > 0 ? perLarge / perSmall : 0;
}
BENCHMARK(SwitchViews)->Iterations(1)->Unit(benchmark::kMillisecond);

// One whole find from slide 0 of the slide view to the needle; seconds, with the slides fetched.
double TimeFind(BenchWorld& world, int* slidesFetched, bool* failed) {
    VString needle;
    if (needle.SetWide(u"needle", 6, kVStringUtf16LE) != kQelOk) *failed = true;
    world.manager->ForgetFind();
    if (world.manager->GoToSlide(0) != kQelOk) *failed = true;
    const int before = world.model->calls["GetSlide"];
    const double start = Now();
    bool done = false;
    if (world.manager->Find(&needle, &done, kFindInteractive) != kQelOk || done) *failed = true;
    const double seconds = Now() - start;
    *slidesFetched = world.model->calls["GetSlide"] - before;
    if (world.manager->GetCurrentViewCode() != kViewCodeNotes) *failed = true;
    return seconds;
}

void FindInLastNotes(benchmark::State& state) {
    BenchWorld small(5), large(1000);
    if (!small.ok || !large.ok) return state.SkipWithError("set-up failed");
    bool failed = false;
    double small5 = 0, large1000 = 0;
    int fetchedSmall = 0, fetchedLarge = 0;
    for (auto _ : state) {
        // The short deck's find is too quick to time once: the mean of many. Each figure is the best of
        // five tries, the one least disturbed.
        small5 = large1000 = 1e9;
        for (int attempt = 0; attempt < 5; ++attempt) {
            double total = 0;
            for (int i = 0; i < 200; ++i) {
                total += TimeFind(small, &fetchedSmall, &failed);
                if (small.manager->SwitchView(kViewCodeSlide, true, 0) != kQelOk) failed = true;
            }
            small5 = std::min(small5, total / 200);
            large1000 = std::min(large1000, TimeFind(large, &fetchedLarge, &failed));
            if (large.manager->SwitchView(kViewCodeSlide, true, 0) != kQelOk) failed = true;
        }
    }
    if (failed) return state.SkipWithError("the find failed");
    state.counters["slidesFetched"] = fetchedLarge;
    state.counters["slidesFetchedShortDeck"] = fetchedSmall;
    state.counters["questionsPerFind"] = large.resources.questions / 5.0;
    const double perSlideSmall = fetchedSmall ? small5 / fetchedSmall : 0;
    const double perSlideLarge = fetchedLarge ? large1000 / fetchedLarge : 0;
    state.counters["findRatio"] = small5 > 0 ? large1000 / small5 : 0;
    state.counters["findRatioPerSlide"] = perSlideSmall > 0 ? perSlideLarge / perSlideSmall : 0;
}
BENCHMARK(FindInLastNotes)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
