// Vistrel as the user starts it, each run a child process (wall time; peak resident memory from wait4,
// counter peak_MB), against LibreOffice headless converting the same deck to PNG (its first slide) in the
// same run.
//   BM_VistrelFirstSlide/k: the program started on a copy of deck k until its input script's first shot,
//   which is taken once the program is idle with the first slide drawn, and its quit (the close after the
//   shot is in the time, so the figure is an upper bound). Decks: 0 the largest corpus .ppt, 1 the largest
//   corpus .pptx, 2 and 3 the 1,000-slide deck of slides/tools/make_large_deck.py as .ppt and .pptx.
//   BM_LibreOfficeFirstSlidePng/k: soffice --convert-to png of deck k; counters time_ratio and rss_ratio are
//   ours over LibreOffice's (goals: at most 1/5 and 1/10).
//   BM_VistrelNextSlideAt500/k (k 2 and 3): on the 1,000-slide deck, slide 500 is chosen from the Go To list
//   and shot, then the next slide is chosen the same way and shot; the time is that run's less the run that
//   stops at slide 500, so it is the next slide's step with its Go To list opened once more.
//   BM_LibreOfficeOneSlidePng/k: the conversion of a one-slide deck of the same kind made by the same
//   script, the peer's nearest equal of showing one slide of the deck.
// Without LibreOffice the peers skip and ours are reported alone; without it the 1,000-slide deck cannot be
// made either, and those runs skip.
#include "wince/testing/TestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct VistrelBenchRun {
    bool ok = false;
    double seconds = 0;
    double peakMb = 0;
};

std::map<int, VistrelBenchRun> gOurs;     // first slide, per deck
std::map<int, VistrelBenchRun> gOursNext; // next slide at 500, per deck

bool VistrelBenchHaveOffice() { return std::system("command -v soffice >/dev/null 2>&1") == 0; }

// The fixture script's deck of that many slides (.ppt or .pptx), made once into the build's bench folder;
// "" when it cannot be made.
std::string VistrelBenchMadeDeck(int slides, bool pptx) {
    const std::string folder = BinaryDir() + "/bench/vistrel-deck-" + std::to_string(slides);
    const std::string made = folder + (pptx ? "/large-deck.pptx" : "/large-deck.ppt");
    std::error_code ec;
    if (!fs::exists(made, ec)) {
        if (!VistrelBenchHaveOffice())
            return "";
        const std::string command = "/usr/bin/python3 '" + SourceDir() + "/slides/tools/make_large_deck.py' '" +
                                    folder + "' " + std::to_string(slides) + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            return "";
    }
    return fs::exists(made, ec) ? made : "";
}

std::string VistrelBenchDeck(int k) {
    switch (k) {
    case 0: return CorpusPath("ole2/ppt/49541_symbol_map.ppt");
    case 1: return CorpusPath("ooxml/pptx/keyframes.pptx");
    case 2: return VistrelBenchMadeDeck(1000, false);
    case 3: return VistrelBenchMadeDeck(1000, true);
    default: return "";
    }
}

VistrelBenchRun VistrelBenchSpawn(const std::vector<std::string>& args,
                                  const std::vector<std::pair<std::string, std::string>>& env) {
    VistrelBenchRun run;
    long peakKb = 0;
    run.ok = RunProgramMeasured(args, env, "", &run.seconds, &peakKb);
    run.peakMb = double(peakKb) / 1024.0;
    return run;
}

// Vistrel on a copy of the deck in a fresh device folder, driven by the script.
VistrelBenchRun VistrelBenchOurs(const std::string& deck, const std::string& script) {
    TestDevice device;
    std::error_code ec;
    fs::create_directories(device.HostPath("/My Documents"), ec);
    const std::string name = "deck" + fs::path(deck).extension().string();
    fs::copy_file(deck, device.HostPath("/My Documents/" + name), ec);
    if (ec)
        return {};
    const std::string scriptPath = device.HostPath("/script.txt");
    std::ofstream(scriptPath) << script;
    return VistrelBenchSpawn({BinaryDir() + "/bin/Vistrel", device.HostPath("/My Documents/" + name)},
                             {{"TESSARY_DEVICE", device.Root()},
                              {"TESSARY_DISPLAY", "headless"},
                              {"TESSARY_SCREEN", "240x320"},
                              {"TESSARY_INPUT", scriptPath},
                              {"TESSARY_INPUT_CLOCK", "skip"}});
}

std::string VistrelBenchShot(const std::string& name) {
    return (fs::temp_directory_path() / ("vistrel-bench-" + name + ".png")).string();
}

// The script's steps that dump the windows and shoot the screen as name.
std::string VistrelBenchShotSteps(const std::string& name) {
    const std::string shot = VistrelBenchShot(name);
    std::error_code ec;
    fs::remove(shot, ec);
    fs::remove(shot + ".dump", ec);
    return "dump " + shot + ".dump\nshot " + shot + "\n";
}

// True when the run reached the shot with the deck shown: a deck the program cannot show leaves its
// message box up (and ends the program after it).
bool VistrelBenchShown(const std::string& name) {
    std::ifstream in(VistrelBenchShot(name) + ".dump");
    const std::string dump((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::error_code ec;
    return fs::exists(VistrelBenchShot(name), ec) && !dump.empty() && dump.find("Dialog text=") == std::string::npos;
}

// The Menu soft key's Go To list (the seventh menu), slide index chosen.
std::string VistrelBenchGoTo(int index) {
    std::string keys = "key softkey2\nwait 200\n";
    for (int i = 0; i < 6; ++i)
        keys += "key down\n";
    keys += "key right\nwait 100\n";
    for (int i = 0; i < index; ++i)
        keys += "key down\n";
    return keys + "key enter\nwait 300\n";
}

void BM_VistrelFirstSlide(benchmark::State& state) {
    const int k = int(state.range(0));
    const std::string deck = VistrelBenchDeck(k);
    if (deck.empty())
        return state.SkipWithError("no deck (no corpus, or no LibreOffice to make the large one)");
    double total = 0, peak = 0;
    for (auto _ : state) {
        const VistrelBenchRun run = VistrelBenchOurs(deck, VistrelBenchShotSteps("first") + "quit\n");
        if (!run.ok || !VistrelBenchShown("first"))
            return state.SkipWithError("Vistrel did not show the deck");
        state.SetIterationTime(run.seconds);
        total += run.seconds;
        peak = std::max(peak, run.peakMb);
    }
    gOurs[k] = {true, total / double(state.iterations()), peak};
    state.counters["peak_MB"] = peak;
}

void BM_VistrelNextSlideAt500(benchmark::State& state) {
    const int k = int(state.range(0));
    const std::string deck = VistrelBenchDeck(k);
    if (deck.empty())
        return state.SkipWithError("no 1,000-slide deck (LibreOffice makes it)");
    const std::string at500 = VistrelBenchGoTo(499) + "shot " + VistrelBenchShot("500") + "\n";
    double total = 0, peak = 0;
    for (auto _ : state) {
        const VistrelBenchRun base = VistrelBenchOurs(deck, at500 + "quit\n");
        const VistrelBenchRun next =
            VistrelBenchOurs(deck, at500 + VistrelBenchGoTo(500) + VistrelBenchShotSteps("501") + "quit\n");
        if (!base.ok || !next.ok || !VistrelBenchShown("501"))
            return state.SkipWithError("Vistrel did not show the deck");
        const double step = std::max(0.0, next.seconds - base.seconds);
        state.SetIterationTime(step);
        total += step;
        peak = std::max(peak, next.peakMb);
    }
    gOursNext[k] = {true, total / double(state.iterations()), peak};
    state.counters["peak_MB"] = peak;
}

// LibreOffice converting the deck to PNG, with the ratios of ours (from the map) to it.
void VistrelBenchOffice(benchmark::State& state, const std::string& deck, const VistrelBenchRun* ours) {
    if (!VistrelBenchHaveOffice())
        return state.SkipWithError("LibreOffice is not installed: ours is reported alone");
    if (deck.empty())
        return state.SkipWithError("no deck");
    const std::string folder = BinaryDir() + "/bench/vistrel-lo";
    const std::vector<std::string> args = {"soffice", "-env:UserInstallation=file://" + folder + "/profile",
                                           "--headless", "--convert-to", "png", "--outdir", folder + "/out", deck};
    // A first run sets up the profile; it is not measured.
    (void)VistrelBenchSpawn(args, {});
    double total = 0, peak = 0;
    for (auto _ : state) {
        const VistrelBenchRun run = VistrelBenchSpawn(args, {});
        if (!run.ok)
            return state.SkipWithError("LibreOffice failed");
        state.SetIterationTime(run.seconds);
        total += run.seconds;
        peak = std::max(peak, run.peakMb);
    }
    const double seconds = total / double(state.iterations());
    state.counters["peak_MB"] = peak;
    if (ours && ours->ok && seconds > 0)
        state.counters["time_ratio"] = ours->seconds / seconds;
    if (ours && ours->ok && peak > 0)
        state.counters["rss_ratio"] = ours->peakMb / peak;
}

void BM_LibreOfficeFirstSlidePng(benchmark::State& state) {
    const int k = int(state.range(0));
    VistrelBenchOffice(state, VistrelBenchDeck(k), gOurs.count(k) ? &gOurs[k] : nullptr);
}

void BM_LibreOfficeOneSlidePng(benchmark::State& state) {
    const int k = int(state.range(0));
    VistrelBenchOffice(state, VistrelBenchMadeDeck(1, k == 3), gOursNext.count(k) ? &gOursNext[k] : nullptr);
}

BENCHMARK(BM_VistrelFirstSlide)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibreOfficeFirstSlidePng)
    ->DenseRange(0, 3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_VistrelNextSlideAt500)->DenseRange(2, 3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibreOfficeOneSlidePng)->DenseRange(2, 3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
