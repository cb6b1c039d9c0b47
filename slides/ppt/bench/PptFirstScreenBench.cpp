// The first screen of a .ppt on the large deck every slideshow benchmark shares (600 slides; made once by
// slides/tools/make_large_deck.py when LibreOffice is there, else skipped):
//   BM_FirstScreen: as a process of its own (this program started again on it; peak RSS from wait4), as
//   LibreOffice's is: open, the first slide's texts with every
//   paragraph and character run and the bullet of each paragraph, DrawBackground and DrawShapes into a
//   recording callback, and every picture stream read to its end. Against `soffice --headless
//   --convert-to pdf` of the same file in the same run: "timeRatio" (goal at most 0.2) and "rssRatio"
//   (goal at most 0.1). The same first screen on a deck four times as long ("rss4x", goal at most 1.2 of
//   the 600-slide peak).
#include "foundation/io/IQelStream.h"
#include "foundation/io/VFile.h"
#include "foundation/text/VString.h"
#include "platformlib/streams/IQelZlibStream.h"
#include "platformlib/streams/VZlibStream.h"
#include "slides/model/testing/LargeDeck.h"
#include "slides/ppt/DPowerPointFile.h"
#include "slides/ppt/PptTextState.h"
#include "wince/Paths.h"
#include "wince/testing/BenchSupport.h"
#include "wince/testing/TestSupport.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

namespace vistrel {

namespace {

class CountingCallback final : public IPowerPointModelDrawCallback {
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

// The first screen, as the program's first paint needs it; 0 when everything answered.
int FirstScreen(const std::string& deck, const std::string& deviceCopy) {
    std::filesystem::copy_file(deck, deviceCopy, std::filesystem::copy_options::overwrite_existing);
    TestModelExtender services;
    services.makeZlibStream = []() -> IQelStream* { return new (std::nothrow) VZlibStream(); };
    services.setZlibSource = [](IQelStream* zlibStream, IQelStream* source) -> QelError {
        return static_cast<IQelZlibStream*>(zlibStream)->SetSourceStream(source);
    };
    VFile document;
    (void)document.SetPath(WinceDevicePath(deviceCopy).c_str());
    auto* model = new DPowerPointFile();
    model->UseFixedTempNumber(true);
    int status = model->OpenWithServices(&document, &services) == kQelOk ? 0 : 1;
    uint32_t id = 0;
    ISlide* slide = nullptr;
    if (status == 0 && (model->GetSlideId(0, &id, 0) != kQelOk || model->GetSlide(id, &slide) != kQelOk))
        status = 2;
    if (slide) {
        (void)slide->LoadShapes();
        uint32_t count = 0;
        (void)slide->GetTextObjectCount(&count);
        for (uint32_t t = 0; t < count; ++t) {
            uint16_t* chars = nullptr;
            uint32_t length = 0;
            if (slide->GetText(t, &chars, &length) != kQelOk)
                continue;
            uint32_t covered = 0;
            for (uint32_t run = 0; covered < length; ++run) {
                ParagraphProperties p{};
                uint32_t runLength = 0;
                uint16_t level = 0;
                if (slide->GetParagraphProperties(t, -1, run, &runLength, &level, &p) != kQelOk || runLength == 0)
                    break;
                covered += runLength;
            }
            covered = 0;
            for (uint32_t run = 0; covered < length; ++run) {
                CharacterProperties c{};
                uint32_t runLength = 0;
                if (slide->GetCharacterProperties(t, -1, run, &runLength, &c) != kQelOk || runLength == 0)
                    break;
                covered += runLength;
            }
            for (uint32_t at = 0; at < length;) {
                VString bullet;
                bool isChar = false;
                (void)slide->GetBulletText(t, -1, at, &bullet, &isChar);
                while (at < length && chars[at] != 13)
                    ++at;
                ++at;
            }
            std::free(chars);
        }
        CountingCallback callback;
        if (slide->DrawBackground(&callback) != kQelOk || slide->DrawShapes(&callback, 0) != kQelOk)
            status = 3;
        slide->Release();
    }
    for (uint32_t i = 0; status == 0 && model->TextState() && i < model->TextState()->pictures.size(); ++i) {
        uint16_t kind = 0;
        IQelStream* stream = nullptr;
        if (model->GetPicture(i, &kind, &stream) != kQelOk)
            continue;
        char buffer[16384];
        uint32_t got = 0;
        while (stream->Read(sizeof buffer, buffer, &got) == kQelOk && got)
            ;
        stream->Release();
    }
    (void)model->Close();
    model->Release();
    return status;
}

void BM_FirstScreen(benchmark::State& state) {
    if (const char* once = BenchWorkOnce()) {
        // The first screen as a process of its own, of the deck or of the one four times as long.
        int status = 1;
        {
            TestDevice device;
            std::filesystem::create_directories(device.HostPath("/Temp"));
            std::filesystem::create_directories(device.HostPath("/Docs"));
            const std::string& which = PptBenchLargeDeck(std::string(once) == "4x" ? 2400 : 600);
            status = which.empty() ? 1 : FirstScreen(which, device.HostPath("/Docs/deck.ppt"));
        }
        std::_Exit(status);
    }
    const std::string& deck = PptBenchLargeDeck(600);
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
    // LibreOffice's conversion of the same file, in the same run.
    double officeSeconds = 0;
    long officePeak = 0;
    const std::string out = device.HostPath("/Docs/pdf");
    std::filesystem::create_directories(out);
    const bool office = !LibreOfficeProfileArgument().empty() &&
                        RunProgramMeasured({"soffice", "--headless", LibreOfficeProfileArgument(), "--convert-to", "pdf",
                                            "--outdir", out, deck},
                                           {}, "", &officeSeconds, &officePeak);
    // The first screen of a deck four times as long.
    const std::string& big = PptBenchLargeDeck(2400);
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
    if (bigPeak > 0 && peakMax > 0)
        state.counters["rss4x"] = double(bigPeak) / double(peakMax);
}
BENCHMARK(BM_FirstScreen)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

}  // namespace vistrel
