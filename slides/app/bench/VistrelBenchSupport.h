// What Vistrel's benchmarks share: the decks (corpus ones and the 1,000-slide deck made by
// slides/tools/make_large_deck.py), Vistrel started as a child process on a copy of a deck in a fresh
// device folder under an input script, and LibreOffice converting a deck's first slide to PNG. Each run
// is measured by wall time and peak resident memory (wait4).
#pragma once

#include "wince/testing/BenchSupport.h"
#include "wince/testing/TestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace vistrel {

struct VistrelBenchRun {
    bool ok = false;
    double seconds = 0;
    double peakMb = 0;
};

inline bool VistrelBenchHaveOffice() {
    return std::system("command -v soffice >/dev/null 2>&1") == 0;
}

// The fixture script's deck of that many slides (.ppt or .pptx), made once into the build's bench folder;
// "" when it cannot be made.
inline std::string VistrelBenchMadeDeck(int slides, bool pptx) {
    namespace fs = std::filesystem;
    const std::string folder = BinaryDir() + "/bench/vistrel-deck-" + std::to_string(slides);
    const std::string made = folder + (pptx ? "/large-deck.pptx" : "/large-deck.ppt");
    std::error_code ec;
    if (!fs::exists(made, ec)) {
        if (!VistrelBenchHaveOffice())
            return "";
        const std::string command = "/usr/bin/python3 '" + SourceDir() +
                                    "/slides/tools/make_large_deck.py' '" + folder + "' " +
                                    std::to_string(slides) + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            return "";
    }
    return fs::exists(made, ec) ? made : "";
}

// Decks by number: 0 the largest corpus .ppt, 1 the largest corpus .pptx, 2 and 3 the 1,000-slide deck as
// .ppt and .pptx.
inline std::string VistrelBenchDeck(int k) {
    switch (k) {
    case 0:
        return CorpusPath("ole2/ppt/49541_symbol_map.ppt");
    case 1:
        return CorpusPath("ooxml/pptx/keyframes.pptx");
    case 2:
        return VistrelBenchMadeDeck(1000, false);
    case 3:
        return VistrelBenchMadeDeck(1000, true);
    default:
        return "";
    }
}

inline VistrelBenchRun VistrelBenchSpawn(const std::vector<std::string>& args,
                                         const std::vector<std::pair<std::string, std::string>>& env) {
    VistrelBenchRun run;
    long peakKb = 0;
    run.ok = RunProgramMeasured(args, env, "", &run.seconds, &peakKb);
    run.peakMb = double(peakKb) / 1024.0;
    return run;
}

// Vistrel on a copy of the deck in the device folder, driven by the script; the copy's host path in
// *copy when asked for.
inline VistrelBenchRun VistrelBenchOurs(const TestDevice& device, const std::string& deck,
                                        const std::string& script, std::string* copy = nullptr) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(device.HostPath("/My Documents"), ec);
    const std::string name = "deck" + fs::path(deck).extension().string();
    const std::string target = device.HostPath("/My Documents/" + name);
    fs::copy_file(deck, target, fs::copy_options::overwrite_existing, ec);
    if (ec)
        return {};
    if (copy)
        *copy = target;
    const std::string scriptPath = device.HostPath("/script.txt");
    std::ofstream(scriptPath) << script;
    return VistrelBenchSpawn({BinaryDir() + "/bin/Vistrel", target}, {{"TESSARY_DEVICE", device.Root()},
                                                                      {"TESSARY_DISPLAY", "headless"},
                                                                      {"TESSARY_SCREEN", "240x320"},
                                                                      {"TESSARY_INPUT", scriptPath},
                                                                      {"TESSARY_INPUT_CLOCK", "skip"}});
}

// The same in a device folder of its own, made fresh for the run.
inline VistrelBenchRun VistrelBenchOurs(const std::string& deck, const std::string& script) {
    TestDevice device;
    return VistrelBenchOurs(device, deck, script);
}

inline std::string VistrelBenchShot(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("vistrel-bench-" + name + ".png")).string();
}

// The script's steps that dump the windows and shoot the screen as name.
inline std::string VistrelBenchShotSteps(const std::string& name) {
    const std::string shot = VistrelBenchShot(name);
    std::error_code ec;
    std::filesystem::remove(shot, ec);
    std::filesystem::remove(shot + ".dump", ec);
    return "dump " + shot + ".dump\nshot " + shot + "\n";
}

// True when the run reached the shot with the deck shown: a deck the program cannot show leaves its
// message box up (and ends the program after it).
inline bool VistrelBenchShown(const std::string& name) {
    std::ifstream in(VistrelBenchShot(name) + ".dump");
    const std::string dump((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::error_code ec;
    return std::filesystem::exists(VistrelBenchShot(name), ec) && !dump.empty() &&
           dump.find("Dialog text=") == std::string::npos;
}

// LibreOffice converting the deck to PNG (its first slide): mean seconds and peak memory over the state's
// iterations, as the state's time and its counter peak_MB. A run not ok when it could not be measured
// (then the state is skipped with the reason).
// LibreOffice's start and set-up for a deck: its conversion of the blank presentation
// (slides/app/blank/blank.pptx) to PNG, the best of three, in seconds; 0 when it cannot run.
inline double VistrelBenchOfficeBlankSeconds() {
    static const double seconds = [] {
        if (!VistrelBenchHaveOffice() || LibreOfficeProfileArgument().empty())
            return 0.0;
        const std::string folder = BinaryDir() + "/bench/vistrel-lo";
        double best = -1;
        for (int i = 0; i < 3; ++i) {
            const VistrelBenchRun run = VistrelBenchSpawn({"soffice", LibreOfficeProfileArgument(), "--headless",
                                                           "--convert-to", "png", "--outdir", folder + "/blank",
                                                           SourceDir() + "/slides/app/blank/blank.pptx"},
                                                          {});
            if (!run.ok)
                return 0.0;
            best = best < 0 || run.seconds < best ? run.seconds : best;
        }
        return best;
    }();
    return seconds;
}

inline VistrelBenchRun VistrelBenchOfficePng(benchmark::State& state, const std::string& deck) {
    if (!VistrelBenchHaveOffice()) {
        state.SkipWithError("LibreOffice is not installed: ours is reported alone");
        return {};
    }
    if (deck.empty()) {
        state.SkipWithError("no deck");
        return {};
    }
    if (LibreOfficeProfileArgument().empty()) {
        state.SkipWithError("no kept LibreOffice profile");
        return {};
    }
    const std::string folder = BinaryDir() + "/bench/vistrel-lo";
    const std::vector<std::string> args = {"soffice",  LibreOfficeProfileArgument(), "--headless", "--convert-to",
                                           "png",      "--outdir",                   folder + "/out", deck};
    double total = 0, peak = 0;
    for (auto _ : state) {
        const VistrelBenchRun run = VistrelBenchSpawn(args, {});
        if (!run.ok) {
            state.SkipWithError("LibreOffice failed");
            return {};
        }
        state.SetIterationTime(run.seconds);
        total += run.seconds;
        peak = std::max(peak, run.peakMb);
    }
    state.counters["peak_MB"] = peak;
    return {true, total / double(state.iterations()), peak};
}

}  // namespace vistrel
