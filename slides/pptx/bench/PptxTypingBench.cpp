// Typing into a .pptx through the model's IModel face, in typing mode, one key at a time:
//   BM_PptxTypingInDeck: 10,000 letters in the middle of the first paragraph of the longest text of slide 300
//   of the shared 600-slide deck (skipped without it), then 1,000 Enter keys. Reported: "usPerKey",
//   "usPerEnter", "bytesPerTyped" (part bytes changed per typed byte, goal 1) and "rebuilds" (text indexes
//   read again while typing in one a:t, goal 0).
//   BM_PptxTypingPartSize: 2,000 letters into a slide part of about 50 KB and of about 5 MB (decks made by
//   make_typing_deck.py), the body first so every key moves everything behind it, each the best of three runs.
//   Reported: "usPerKey50KB", "usPerKey5MB" and their "ratio" (goal at most 1.5).
#include "foundation/io/VFile.h"
#include "platformlib/streams/VZlibStream.h"
#include "slides/model/testing/LargeDeck.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/pptx/DXmlPowerPointSlide.h"
#include "slides/pptx/DXmlSlidePart.h"
#include "wince/Paths.h"
#include "wince/testing/TestSupport.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

namespace vistrel {

namespace {

struct TypingResult {
    double secondsPerKey = 0;
    double secondsPerEnter = 0;
    double bytesPerTyped = 0;
    uint32_t rebuilds = 0;
    bool ok = false;
};

// Opens a copy of the deck, puts the caret in the middle of the first paragraph of the slide's longest
// text, and types `letters` letters and then `enters` Enter keys.
TypingResult TypeInto(const std::string& deck, uint32_t slideIndex, uint32_t letters, uint32_t enters) {
    TypingResult result;
    TestDevice device;
    std::filesystem::create_directories(device.HostPath("/Temp"));
    std::filesystem::create_directories(device.HostPath("/Docs"));
    const std::string copy = device.HostPath("/Docs/deck.pptx");
    std::filesystem::copy_file(deck, copy, std::filesystem::copy_options::overwrite_existing);
    TestModelExtender services;
    services.makeZlibStream = []() -> IQelStream* { return new (std::nothrow) VZlibStream(); };
    VFile document;
    (void)document.SetPath(WinceDevicePath(copy).c_str());
    auto* model = new DXmlPowerPointFile();
    uint32_t id = 0;
    ISlide* slide = nullptr;
    if (model->OpenWithServices(&document, &services) != kQelOk || model->GetSlideId(slideIndex, &id, 0) != kQelOk ||
        model->GetSlide(id, &slide) != kQelOk) {
        model->Release();
        return result;
    }
    auto* object = static_cast<DXmlPowerPointSlide*>(slide);
    uint32_t texts = 0, best = 0, bestLength = 0, caret = 0;
    (void)slide->GetTextObjectCount(&texts);
    for (uint32_t t = 0; t < texts; ++t) {
        uint16_t* chars = nullptr;
        uint32_t n = 0;
        if (slide->GetText(t, &chars, &n) == kQelOk && n > bestLength) {
            best = t;
            bestLength = n;
            uint32_t mark = 0;
            while (mark < n && chars[mark] != 13)
                ++mark;
            caret = mark / 2;
        }
        std::free(chars);
    }
    const PresSelection at{uint16_t(slideIndex), uint16_t(best), caret, uint16_t(slideIndex), uint16_t(best), caret};
    QelError e = model->SetSelection(&at);
    if (e == kQelOk)
        e = model->SetTypingMode(true);
    const uint32_t sizeBefore = object->SlidePart()->Buffer()->LogicalEnd();
    const uint32_t rebuildsBefore = object->TextIndexRebuilds();
    auto start = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < letters && e == kQelOk; ++i) {
        const uint16_t c = uint16_t(u'a' + i % 26);
        e = model->InsertText(&c, 1, 0);
    }
    const double typing = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const uint32_t sizeAfter = object->SlidePart()->Buffer()->LogicalEnd();
    result.rebuilds = object->TextIndexRebuilds() - rebuildsBefore;
    start = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < enters && e == kQelOk; ++i) {
        const uint16_t mark = 13;
        e = model->InsertText(&mark, 1, 0);
    }
    const double entering = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    slide->Release();
    (void)model->Close();
    model->Release();
    if (e != kQelOk || letters == 0)
        return result;
    result.secondsPerKey = typing / letters;
    result.secondsPerEnter = enters ? entering / enters : 0;
    result.bytesPerTyped = double(sizeAfter - sizeBefore) / letters;
    result.ok = true;
    return result;
}

std::string MadeDeck(uint32_t bytes) {
    const std::string folder = BinaryDir() + "/bench/typing";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/typing-" + std::to_string(bytes) + ".pptx";
    if (!std::filesystem::exists(path)) {
        const std::string command = "/usr/bin/python3 '" + SourceDir() + "/slides/pptx/bench/make_typing_deck.py' '" +
                                    path + "' " + std::to_string(bytes);
        if (std::system(command.c_str()) != 0)
            return {};
    }
    return path;
}

void BM_PptxTypingInDeck(benchmark::State& state) {
    const std::string& ppt = PptBenchLargeDeck(600);
    const std::string deck = ppt.empty() ? std::string() : ppt + "x";
    if (deck.empty() || !std::filesystem::exists(deck)) {
        state.SkipWithError("no large deck (soffice is needed to make it)");
        return;
    }
    TypingResult r;
    for (auto _ : state)
        r = TypeInto(deck, 299, 10000, 1000);
    if (!r.ok) {
        state.SkipWithError("typing failed");
        return;
    }
    state.counters["usPerKey"] = r.secondsPerKey * 1e6;
    state.counters["usPerEnter"] = r.secondsPerEnter * 1e6;
    state.counters["bytesPerTyped"] = r.bytesPerTyped;
    state.counters["rebuilds"] = r.rebuilds;
}
BENCHMARK(BM_PptxTypingInDeck)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PptxTypingPartSize(benchmark::State& state) {
    const std::string small = MadeDeck(50 * 1024), large = MadeDeck(5 * 1024 * 1024);
    if (small.empty() || large.empty()) {
        state.SkipWithError("the typing decks could not be made");
        return;
    }
    TypingResult a, b;
    for (auto _ : state) {
        // The best of three fresh runs of each: a few milliseconds of typing are easily stretched by
        // whatever else the machine runs, and the figure is the storage's cost, not the scheduler's.
        for (int run = 0; run < 3; ++run) {
            TypingResult x = TypeInto(small, 0, 2000, 0), y = TypeInto(large, 0, 2000, 0);
            if (run > 0 && x.ok && a.ok)
                x.secondsPerKey = std::min(x.secondsPerKey, a.secondsPerKey);
            if (run > 0 && y.ok && b.ok)
                y.secondsPerKey = std::min(y.secondsPerKey, b.secondsPerKey);
            a = x;
            b = y;
            if (!a.ok || !b.ok)
                break;
        }
    }
    if (!a.ok || !b.ok) {
        state.SkipWithError("typing failed");
        return;
    }
    state.counters["usPerKey50KB"] = a.secondsPerKey * 1e6;
    state.counters["usPerKey5MB"] = b.secondsPerKey * 1e6;
    state.counters["ratio"] = a.secondsPerKey > 0 ? b.secondsPerKey / a.secondsPerKey : 0;
    state.counters["bytesPerTyped"] = b.bytesPerTyped;
    state.counters["rebuilds"] = a.rebuilds + b.rebuilds;
}
BENCHMARK(BM_PptxTypingPartSize)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

}  // namespace vistrel
