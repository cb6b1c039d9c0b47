// The .ppt model on the large deck every slideshow benchmark shares (600 slides with titles, bullets, a
// table and a picture on every tenth; made once by slides/tools/make_large_deck.py when LibreOffice is
// there, else skipped):
//   BM_EditAndSave: the deck copied and opened (not timed), then the timed part: one record edit (the
//   middle slide's container taken into the edit and a byte of its slide atom changed, one undo step) and
//   Save. After the iterations, `cp` of the same file in the same run ("cpMs", its work: its time less its
//   start, as the edit and save are calls in this process) and "ratio" = edit and save / cp (goal at most
//   3).
#include "foundation/io/VFile.h"
#include "slides/model/testing/LargeDeck.h"
#include "slides/ppt/DPowerPointChange.h"
#include "slides/ppt/DPowerPointFile.h"
#include "wince/Paths.h"
#include "wince/testing/BenchSupport.h"
#include "wince/testing/TestSupport.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vistrel {

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

QelError EditMiddleSlide(DPowerPointFile* model) {
    const auto& slides = model->Structure().slides.entries;
    if (slides.empty())
        return ssdmErrNoSlidePersistInfo;
    void* atom = nullptr;
    QelError e = model->GetSlidePersistAtom(slides[slides.size() / 2].atomOffset, &atom);
    bool copied = false, journalled = false;
    if (e == kQelOk)
        e = model->PrepareSlideForEdit(atom, kPresNotFound, &copied, &journalled);
    uint32_t persistId = atom ? *static_cast<uint32_t*>(atom) : 0;
    std::free(atom);
    uint32_t offset = 0;
    if (e == kQelOk)
        e = model->FindPersistObject(persistId, &offset, nullptr);
    DPowerPointChange* journal = nullptr;
    if (e == kQelOk)
        e = model->GetChangeJournal(&journal);
    // The slide atom is the container's first child; its layout word changes.
    const uint8_t layout = 1;
    if (e == kQelOk)
        e = journal->TrackRecord(offset + 8, false);
    if (e == kQelOk)
        e = model->ReplaceRecordBytes(offset + 8, 0, 1, 1, &layout, 0, 0);
    if (e == kQelOk)
        e = journal->EndGroup();
    return e;
}

void BM_EditAndSave(benchmark::State& state) {
    const std::string& deck = PptBenchLargeDeck();
    if (deck.empty()) {
        state.SkipWithError("no large deck (soffice is needed to make it)");
        return;
    }
    TestDevice device;
    std::filesystem::create_directories(device.HostPath("/Temp"));
    std::filesystem::create_directories(device.HostPath("/Docs"));
    TestModelExtender services;
    const std::string copy = device.HostPath("/Docs/deck.ppt");
    double timed = 0;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::copy_file(deck, copy, std::filesystem::copy_options::overwrite_existing);
        VFile document;
        (void)document.SetPath(WinceDevicePath(copy).c_str());
        auto* model = new DPowerPointFile();
        model->UseFixedTempNumber(true);
        if (model->OpenWithServices(&document, &services) != kQelOk) {
            model->Release();
            state.SkipWithError("the deck did not open");
            return;
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        QelError e = EditMiddleSlide(model);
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
    // cp of the same file, in the same run, on the same storage.
    const std::string command = "cp '" + deck + "' '" + device.HostPath("/Docs/cp.ppt") + "'";
    double cp = 0;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("cp failed");
            return;
        }
        cp += SecondsSince(start);
    }
    cp = cp / 5 - ShellStartSeconds("cp --version");
    const double ours = runs ? timed / runs : 0;
    state.counters["saveMs"] = ours * 1000;
    state.counters["cpMs"] = cp * 1000;
    state.counters["ratio"] = cp > 0 ? ours / cp : 0;
    state.counters["deckKB"] = double(std::filesystem::file_size(deck)) / 1024;
}
BENCHMARK(BM_EditAndSave)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

}  // namespace vistrel
