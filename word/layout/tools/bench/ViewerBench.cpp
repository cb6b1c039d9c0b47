// The word view's first screen of a 1,000-page story against LibreOffice in the same run. Ours: word_viewer
// opens the story (the layout test model's format, and the same story as a .doc through the real model)
// and shows its first screen in a child process; then it sets the thumb to 500 and 999. LibreOffice: soffice --headless --convert-to pdf of the same story as flat
// ODF. Each run is a child process: wall time, and peak resident memory from wait4 (counter peak_MB).
// Goals: ours <= 1/5 of LibreOffice's time (counter time_ratio) and <= 1/10 of its peak memory (rss_ratio);
// each thumb position within our first-screen time (thumb_over_show <= 1). The documents are made by
// word/layout/tools/make_viewer_bench_documents.py into viewer-bench-data/ of the working folder when
// missing, and LibreOffice turns the flat ODF into story.doc once (not measured). The memory goal is taken
// through the .doc model when that document exists (rss_ratio; rss_ratio_double through the test model);
// without LibreOffice ours is reported alone.
#include "wince/testing/BenchSupport.h"
#include "wince/testing/TestSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace scribon {

namespace {

const std::string kDataDir = "viewer-bench-data";

struct ViewerBenchRun {
    int status = -1;
    double seconds = 0;
    double peakMb = 0;
};

double gOursSeconds = 0, gOursPeakMb = 0, gOursDocPeakMb = 0;

bool ViewerBenchExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

std::string ViewerBenchAbsolute(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.string();
}

bool ViewerBenchDocuments() {
    if (ViewerBenchExists(kDataDir + "/story.txt") && ViewerBenchExists(kDataDir + "/story.fodt")) return true;
    const std::string command = std::string("/usr/bin/python3 ") + TESSARY_SOURCE_DIR +
                                "/word/layout/tools/make_viewer_bench_documents.py " + kDataDir;
    return std::system(command.c_str()) == 0;
}

// Runs argv in a child process with the environment additions; wall time and peak memory are the child's
// own (RunProgramMeasured).
ViewerBenchRun ViewerBenchSpawn(const std::vector<std::string>& args,
                                const std::vector<std::pair<std::string, std::string>>& env) {
    ViewerBenchRun run;
    long peakKb = 0;
    const bool ok = RunProgramMeasured(args, env, "", &run.seconds, &peakKb);
    run.status = ok ? 0 : 1;
    run.peakMb = double(peakKb) / 1024.0;
    return run;
}

// The viewer's log: "timing <what> <ns>" lines, in order.
std::vector<std::pair<std::string, double>> ViewerBenchTimings(const std::string& path) {
    std::vector<std::pair<std::string, double>> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string first, what;
        double ns = 0;
        if (words >> first >> what >> ns && first == "timing") out.emplace_back(what, ns / 1e6);
    }
    return out;
}

ViewerBenchRun ViewerBenchOurs(const std::string& script, const std::string& log,
                               const std::string& document = kDataDir + "/story.txt") {
    std::ofstream(kDataDir + "/script.txt") << script;
    return ViewerBenchSpawn({std::string(TESSARY_BINARY_DIR) + "/bin/word_viewer", document},
                            {{"TESSARY_DISPLAY", "headless"},
                             {"TESSARY_INPUT", kDataDir + "/script.txt"},
                             {"TESSARY_VIEWER_LOG", log}});
}

void BM_OursFirstScreen(benchmark::State& state) {
    if (!ViewerBenchDocuments()) return state.SkipWithError("the documents could not be made");
    double show = 0, peak = 0, total = 0;
    for (auto _ : state) {
        const ViewerBenchRun run = ViewerBenchOurs("wait 0\n", kDataDir + "/first.log");
        if (run.status != 0) return state.SkipWithError("word_viewer failed");
        state.SetIterationTime(run.seconds);
        total += run.seconds;
        peak = std::max(peak, run.peakMb);
        for (const auto& [what, ms] : ViewerBenchTimings(kDataDir + "/first.log"))
            if (what == "show") show = ms;
    }
    gOursSeconds = total / double(state.iterations());
    gOursPeakMb = peak;
    state.counters["peak_MB"] = peak;
    state.counters["show_ms"] = show;
}

// The story as a .doc, made by LibreOffice once from the flat ODF.
bool ViewerBenchDocDocument() {
    if (ViewerBenchExists(kDataDir + "/story.doc")) return true;
    if (std::system("command -v soffice >/dev/null 2>&1") != 0) return false;
    if (LibreOfficeProfileArgument().empty()) return false;
    ViewerBenchSpawn({"soffice", LibreOfficeProfileArgument(), "--headless", "--convert-to", "doc:MS Word 97", "--outdir", kDataDir,
                      kDataDir + "/story.fodt"},
                     {});
    return ViewerBenchExists(kDataDir + "/story.doc");
}

void BM_OursFirstScreenDoc(benchmark::State& state) {
    if (!ViewerBenchDocuments()) return state.SkipWithError("the documents could not be made");
    if (!ViewerBenchDocDocument()) return state.SkipWithError("no .doc of the story (LibreOffice makes it)");
    double show = 0, peak = 0;
    for (auto _ : state) {
        const ViewerBenchRun run = ViewerBenchOurs("wait 0\n", kDataDir + "/first-doc.log", kDataDir + "/story.doc");
        if (run.status != 0) return state.SkipWithError("word_viewer failed on the .doc");
        state.SetIterationTime(run.seconds);
        peak = std::max(peak, run.peakMb);
        for (const auto& [what, ms] : ViewerBenchTimings(kDataDir + "/first-doc.log"))
            if (what == "show") show = ms;
    }
    gOursDocPeakMb = peak;
    state.counters["peak_MB"] = peak;
    state.counters["show_ms"] = show;
}

void BM_OursThumbs(benchmark::State& state) {
    if (!ViewerBenchDocuments()) return state.SkipWithError("the documents could not be made");
    double show = 0, thumb500 = 0, thumb999 = 0;
    for (auto _ : state) {
        const ViewerBenchRun run = ViewerBenchOurs("key h\nkey 9\nwait 0\n", kDataDir + "/thumbs.log");
        if (run.status != 0) return state.SkipWithError("word_viewer failed");
        state.SetIterationTime(run.seconds);
        std::vector<double> thumbs;
        for (const auto& [what, ms] : ViewerBenchTimings(kDataDir + "/thumbs.log")) {
            if (what == "show") show = ms;
            if (what == "thumb") thumbs.push_back(ms);
        }
        if (thumbs.size() != 2) return state.SkipWithError("the thumbs were not timed");
        thumb500 = thumbs[0];
        thumb999 = thumbs[1];
    }
    state.counters["show_ms"] = show;
    state.counters["thumb500_ms"] = thumb500;
    state.counters["thumb999_ms"] = thumb999;
    state.counters["thumb_over_show"] = show > 0 ? std::max(thumb500, thumb999) / show : 0;
}

void BM_LibreOfficeToPdf(benchmark::State& state) {
    if (!ViewerBenchDocuments()) return state.SkipWithError("the documents could not be made");
    if (std::system("command -v soffice >/dev/null 2>&1") != 0)
        return state.SkipWithError("LibreOffice is not installed: ours is reported alone");
    if (LibreOfficeProfileArgument().empty()) return state.SkipWithError("no kept LibreOffice profile");
    const std::vector<std::string> args{"soffice", LibreOfficeProfileArgument(), "--headless", "--convert-to", "pdf",
                                        "--outdir", kDataDir + "/lo", kDataDir + "/story.fodt"};
    double peak = 0, total = 0;
    for (auto _ : state) {
        const ViewerBenchRun run = ViewerBenchSpawn(args, {});
        if (run.status != 0) return state.SkipWithError("soffice failed");
        state.SetIterationTime(run.seconds);
        total += run.seconds;
        peak = std::max(peak, run.peakMb);
    }
    const double seconds = total / double(state.iterations());
    state.counters["peak_MB"] = peak;
    if (gOursSeconds > 0 && seconds > 0) state.counters["time_ratio"] = gOursSeconds / seconds;
    if (gOursPeakMb > 0 && peak > 0) state.counters["rss_ratio_double"] = gOursPeakMb / peak;
    const double ours = gOursDocPeakMb > 0 ? gOursDocPeakMb : gOursPeakMb;
    if (ours > 0 && peak > 0) state.counters["rss_ratio"] = ours / peak;
}

BENCHMARK(BM_OursFirstScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OursFirstScreenDoc)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OursThumbs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibreOfficeToPdf)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

}  // namespace scribon
