// Typing into the .ppt model on the large deck every slideshow benchmark shares (600 slides; made once by
// slides/tools/make_large_deck.py when LibreOffice is there, else skipped):
//   BM_Type/<slide>/<typing mode>: the deck copied and opened (not timed; LibreOffice writes its texts as free
//   text boxes, so the slide's body box is marked a body in the working copy), the caret put at the end of the
//   first paragraph of the slide's body, then 10,000 keys typed, each an InsertText of one character; outside
//   typing mode the caret move after each key ends the undo step, as the views' caret does. Counters:
//   "usPerKey" (time per key) and "journalBytesPerChar" (the change journal's size after the run, per key).
//   BM_TypeRatio runs slide 1 and slide 600 one after the other in the same run and reports
//   "slide600OverSlide1" (goal: at most 1.5) for both modes.
#include "foundation/io/VFile.h"
#include "slides/model/testing/LargeDeck.h"
#include "slides/ppt/DPowerPointChange.h"
#include "slides/ppt/DPowerPointFile.h"
#include "slides/ppt/DPowerPointSlide.h"
#include "wince/Paths.h"
#include "wince/testing/TestSupport.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vistrel {

namespace {

constexpr uint32_t kKeys = 10000;

struct Run {
    double secondsPerKey = 0;
    double journalBytesPerKey = 0;
    bool ok = false;
};

// Opens a fresh copy, types kKeys characters into the first paragraph of the slide's body (the first text
// of type 1, else the first text) and answers the time per key and the journal bytes per key.
Run TypeInto(const std::string& deck, uint16_t slideIndex, bool typingMode) {
    Run run;
    TestDevice device;
    std::filesystem::create_directories(device.HostPath("/Temp"));
    std::filesystem::create_directories(device.HostPath("/Docs"));
    TestModelExtender services;
    const std::string copy = device.HostPath("/Docs/deck.ppt");
    std::filesystem::copy_file(deck, copy, std::filesystem::copy_options::overwrite_existing);
    VFile document;
    (void)document.SetPath(WinceDevicePath(copy).c_str());
    auto* model = new DPowerPointFile();
    model->UseFixedTempNumber(true);
    uint32_t id = 0;
    ISlide* slide = nullptr;
    if (model->OpenWithServices(&document, &services) != kQelOk || model->GetSlideId(slideIndex, &id, 0) != kQelOk ||
        model->GetSlide(id, &slide) != kQelOk) {
        model->Release();
        return run;
    }
    // LibreOffice writes the deck's texts as free text boxes (type 4, which the model keeps from editing):
    // the body box of this slide becomes a body (type 1) in the working copy before anything is timed.
    uint32_t count = 0;
    (void)slide->LoadShapes(); // the drawing's text boxes are indexed with the shapes
    (void)slide->GetTextObjectCount(&count);
    const auto& entries = static_cast<DPowerPointSlide*>(slide)->TextEntries();
    if (entries.size() > 1 && entries[1].textType == 4) {
        VFile* stream = model->DocumentStream();
        (void)stream->SeekTo(entries[1].headerOffset + 8);
        (void)stream->WriteU32(1);
        slide->Release();
        model->ReleaseSlideCache();
        if (model->GetSlide(id, &slide) != kQelOk || slide->LoadShapes() != kQelOk) {
            model->Release();
            return run;
        }
    }
    uint32_t objects = 0, object = 0, type = 0;
    (void)slide->GetTextObjectCount(&objects);
    for (uint32_t o = objects; o-- > 0;)
        if (slide->GetTextType(o, &type) == kQelOk && type == 1)
            object = o;
    uint16_t* chars = nullptr;
    uint32_t length = 0;
    (void)slide->GetText(object, &chars, &length);
    uint32_t caret = 0;
    while (caret < length && chars[caret] != 13)
        ++caret;
    std::free(chars);
    slide->Release();
    PresSelection at{slideIndex, uint16_t(object), caret, slideIndex, uint16_t(object), caret};
    QelError e = model->SetSelection(&at);
    (void)model->SetTypingMode(typingMode);
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t k = 0; k < kKeys && e == kQelOk; ++k) {
        const uint16_t key = uint16_t('a' + k % 26);
        e = model->InsertText(&key, 1, 0);
        if (e == kQelOk && !typingMode && (e = model->GetSelection(&at)) == kQelOk)
            e = model->SetSelection(&at);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (e != kQelOk)
        std::fprintf(stderr, "typing into slide %u text %u: error 0x%08X\n", unsigned(slideIndex) + 1, object, e);
    bool modified = false;
    if (e == kQelOk)
        e = model->IsModified(&modified); // ends the last step
    DPowerPointChange* journal = nullptr;
    if (e == kQelOk && model->GetChangeJournal(&journal) == kQelOk && journal) {
        run.secondsPerKey = seconds / kKeys;
        run.journalBytesPerKey = double(journal->UndoPoint()) / kKeys;
        run.ok = true;
    }
    (void)model->Close();
    model->Release();
    return run;
}

void BM_Type(benchmark::State& state) {
    const std::string& deck = PptBenchLargeDeck();
    if (deck.empty()) {
        state.SkipWithError("no large deck (soffice is needed to make it)");
        return;
    }
    const uint16_t slideIndex = uint16_t(state.range(0) - 1);
    const bool typingMode = state.range(1) != 0;
    Run last;
    for (auto _ : state) {
        last = TypeInto(deck, slideIndex, typingMode);
        if (!last.ok) {
            state.SkipWithError("typing failed");
            return;
        }
    }
    state.counters["usPerKey"] = last.secondsPerKey * 1e6;
    state.counters["journalBytesPerChar"] = last.journalBytesPerKey;
}
BENCHMARK(BM_Type)->Args({1, 0})->Args({600, 0})->Args({1, 1})->Args({600, 1})->Unit(benchmark::kMillisecond)->Iterations(1);

// Both slides in one run, so the ratio compares like with like.
void BM_TypeRatio(benchmark::State& state) {
    const std::string& deck = PptBenchLargeDeck();
    if (deck.empty()) {
        state.SkipWithError("no large deck (soffice is needed to make it)");
        return;
    }
    const bool typingMode = state.range(0) != 0;
    double first = 0, last = 0;
    for (auto _ : state) {
        const Run a = TypeInto(deck, 0, typingMode);
        const Run b = TypeInto(deck, 599, typingMode);
        if (!a.ok || !b.ok) {
            state.SkipWithError("typing failed");
            return;
        }
        first = a.secondsPerKey;
        last = b.secondsPerKey;
    }
    state.counters["slide1UsPerKey"] = first * 1e6;
    state.counters["slide600UsPerKey"] = last * 1e6;
    state.counters["slide600OverSlide1"] = first > 0 ? last / first : 0;
}
BENCHMARK(BM_TypeRatio)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

}  // namespace vistrel
