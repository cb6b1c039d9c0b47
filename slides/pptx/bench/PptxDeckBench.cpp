// The .pptx model on the large deck every slideshow benchmark shares (600 slides with titles, bullets, a
// table and a picture on every tenth; made once as .ppt and .pptx by slides/tools/make_large_deck.py when
// LibreOffice is there, else skipped):
//   BM_PptxFirstScreen: as a process of its own (this program started again on it; peak RSS from wait4),
//   as LibreOffice's is: open, the first slide object (its part,
//   layout and master loaded and linked) drawn with DrawBackground and DrawShapes into a counting callback,
//   and every text of the slide part indexed. Against `soffice
//   --headless --convert-to pdf` of the same file in the same run: "timeRatio" (goal at most 0.2) and
//   "rssRatio" (goal at most 0.1); the same on a deck four times as long: "rss4x" (goal at most 1.2).
//   BM_PptxEditAndSave: the deck copied and opened (not timed), then the timed part: a text insertion in
//   the middle slide and Save (the new package made in a sibling and moved over the deck). Against Info-ZIP
//   `zip` replacing that one entry in a copy of the deck, in the same run ("zipMs", its work: its time less
//   its start, as the edit and save are calls in this process): "ratio" (goal at most 10).
#include "foundation/io/VFile.h"
#include "platformlib/streams/VZlibStream.h"
#include "slides/model/testing/LargeDeck.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/pptx/DXmlPowerPointSlide.h"
#include "slides/pptx/DXmlSlidePart.h"
#include "slides/pptx/testing/PptxDump.h"
#include "slides/pptx/testing/PptxEdit.h"
#include "wince/Paths.h"
#include "wince/testing/BenchSupport.h"
#include "wince/testing/TestSupport.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

namespace vistrel {

namespace {

std::string PptxDeck(int slides) {
    const std::string& ppt = PptBenchLargeDeck(slides);
    if (ppt.empty())
        return {};
    const std::string pptx = ppt + "x";
    return std::filesystem::exists(pptx) ? pptx : std::string();
}

void PrepareServices(TestModelExtender* services) {
    services->makeZlibStream = []() -> IQelStream* { return new (std::nothrow) VZlibStream(); };
}

class PptxCountingCallback final : public IPowerPointModelDrawCallback {
public:
    uint32_t shapes = 0;
    QelError DrawShape(ISlide*, PresShapeRecord*, PresShapeRecord*) override {
        ++shapes;
        return kQelOk;
    }
    QelError DrawPlaceholder(ISlide*, PresShapeRecord*, PresShapeRecord*) override {
        ++shapes;
        return kQelOk;
    }
    QelError MeasureText(ISlide*, PresShapeRecord*, uint32_t, uint32_t*) override { return kQelOk; }
    QelError GetCanvas(ICanvas**, int32_t**) override { return generalErrNotImplemented; }
    QelError GetFontManager(IQelFontManager**) override { return generalErrNotImplemented; }
    void DeletingDestructor(uint32_t) override {}
};

int PptxFirstScreen(const std::string& deck, const std::string& deviceCopy) {
    std::filesystem::copy_file(deck, deviceCopy, std::filesystem::copy_options::overwrite_existing);
    TestModelExtender services;
    PrepareServices(&services);
    VFile document;
    (void)document.SetPath(WinceDevicePath(deviceCopy).c_str());
    auto* model = new DXmlPowerPointFile();
    int status = model->OpenWithServices(&document, &services) == kQelOk ? 0 : 1;
    uint32_t id = 0;
    ISlide* slide = nullptr;
    if (status == 0 && (model->GetSlideId(0, &id, 0) != kQelOk || model->GetSlide(id, &slide) != kQelOk))
        status = 2;
    if (slide) {
        PptxCountingCallback callback;
        if (slide->DrawBackground(&callback) != kQelOk || slide->DrawShapes(&callback, 0) != kQelOk)
            status = 3;
        DXmlPowerPointSlide* object = static_cast<DXmlPowerPointSlide*>(slide);
        if (object->SlidePart())
            benchmark::DoNotOptimize(SlidePartValueLines(object->PartName(), object->SlidePart()));
        slide->Release();
    }
    (void)model->Close();
    model->Release();
    return status;
}

void BM_PptxFirstScreen(benchmark::State& state) {
    if (const char* once = BenchWorkOnce()) {
        // The first screen as a process of its own, of the deck or of the one four times as long.
        int status = 1;
        {
            TestDevice device;
            std::filesystem::create_directories(device.HostPath("/Temp"));
            std::filesystem::create_directories(device.HostPath("/Docs"));
            const std::string which = PptxDeck(std::string(once) == "4x" ? 2400 : 600);
            status = which.empty() ? 1 : PptxFirstScreen(which, device.HostPath("/Docs/deck.pptx"));
        }
        std::_Exit(status);
    }
    const std::string deck = PptxDeck(600);
    if (deck.empty()) {
        state.SkipWithError("no large deck (soffice is needed to make it)");
        return;
    }
    TestDevice device;
    std::filesystem::create_directories(device.HostPath("/Temp"));
    std::filesystem::create_directories(device.HostPath("/Docs"));
    double seconds = 0, total = 0;
    long peak = 0, peakMax = 0;
    int runs = 0;
    for (auto _ : state) {
        if (!RunBenchmarkOnce(__func__, &seconds, &peak)) {
            state.SkipWithError("the first screen failed");
            return;
        }
        total += seconds;
        peakMax = std::max(peakMax, peak);
        ++runs;
    }
    double officeSeconds = 0;
    long officePeak = 0;
    const std::string out = device.HostPath("/Docs/pdf");
    std::filesystem::create_directories(out);
    const bool office = !LibreOfficeProfileArgument().empty() &&
                        RunProgramMeasured({"soffice", "--headless", LibreOfficeProfileArgument(), "--convert-to", "pdf",
                                            "--outdir", out, deck},
                                           {}, "", &officeSeconds, &officePeak);
    const std::string big = PptxDeck(2400);
    long bigPeak = 0;
    double bigSeconds = 0;
    if (!big.empty())
        (void)RunBenchmarkOnce(__func__, &bigSeconds, &bigPeak, "4x");
    const double ours = runs ? total / runs : 0;
    state.counters["oursMs"] = ours * 1000;
    state.counters["oursPeakKB"] = double(peakMax);
    if (office && officeSeconds > 0 && officePeak > 0) {
        state.counters["officeMs"] = officeSeconds * 1000;
        state.counters["officePeakKB"] = double(officePeak);
        state.counters["timeRatio"] = ours / officeSeconds;
        state.counters["rssRatio"] = double(peakMax) / double(officePeak);
    }
    if (bigPeak > 0 && peakMax > 0) {
        state.counters["peak4xKB"] = double(bigPeak);
        state.counters["rss4x"] = double(bigPeak) / double(peakMax);
    }
}
BENCHMARK(BM_PptxFirstScreen)->Unit(benchmark::kMillisecond)->Iterations(3);

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PptxEditAndSave(benchmark::State& state) {
    const std::string deck = PptxDeck(600);
    if (deck.empty()) {
        state.SkipWithError("no large deck (soffice is needed to make it)");
        return;
    }
    TestDevice device;
    std::filesystem::create_directories(device.HostPath("/Temp"));
    std::filesystem::create_directories(device.HostPath("/Docs"));
    TestModelExtender services;
    PrepareServices(&services);
    const std::string copy = device.HostPath("/Docs/deck.pptx");
    const std::string part = "ppt/slides/slide300.xml";
    double timed = 0;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::copy_file(deck, copy, std::filesystem::copy_options::overwrite_existing);
        VFile document;
        (void)document.SetPath(WinceDevicePath(copy).c_str());
        auto* model = new DXmlPowerPointFile();
        if (model->OpenWithServices(&document, &services) != kQelOk) {
            model->Release();
            state.SkipWithError("the deck did not open");
            return;
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        QelError e = PptxInsertInText(model, part, 0, "Edited ");
        if (e == kQelOk)
            e = model->Save();
        timed += SecondsSince(start);
        ++runs;
        state.PauseTiming();
        (void)model->Close();
        model->Release();
        state.ResumeTiming();
        if (e != kQelOk) {
            state.SkipWithError("the edit or the save failed");
            return;
        }
    }
    // Info-ZIP replacing the same entry (its new bytes taken from our save) in a copy of the deck.
    const std::string folder = device.HostPath("/Docs/zip");
    std::filesystem::create_directories(folder);
    std::string output;
    if (RunHostCommand("cd '" + folder + "' && unzip -o -q '" + copy + "' '" + part + "'", &output) != 0) {
        state.SkipWithError("unzip failed");
        return;
    }
    double zip = 0;
    for (int i = 0; i < 5; ++i) {
        std::filesystem::copy_file(deck, folder + "/deck.pptx", std::filesystem::copy_options::overwrite_existing);
        const auto start = std::chrono::steady_clock::now();
        if (RunHostCommand("cd '" + folder + "' && zip -q -1 deck.pptx '" + part + "'", &output) != 0) {
            state.SkipWithError("zip failed");
            return;
        }
        zip += SecondsSince(start);
    }
    zip = zip / 5 - ShellStartSeconds("zip -v");
    const double ours = runs ? timed / runs : 0;
    state.counters["saveMs"] = ours * 1000;
    state.counters["zipMs"] = zip * 1000;
    state.counters["ratio"] = zip > 0 ? ours / zip : 0;
    state.counters["deckKB"] = double(std::filesystem::file_size(deck)) / 1024;
}
BENCHMARK(BM_PptxEditAndSave)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

}  // namespace vistrel
