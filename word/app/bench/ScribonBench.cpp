// Scribon as the user starts it, against LibreOffice's headless conversion of the same file to PDF in the
// same run. Each run is a child process: wall time, and peak resident memory from wait4 (counter peak_MB).
//   BM_ScribonFirstScreen/0 (.doc) and /1 (.docx): the program started on the document until its input
//   script's first shot (taken once the program is idle with the first screen drawn) and its quit; the
//   close after the shot is in the time, so the figure is an upper bound.
//   BM_ScribonTyping/0 and /1: the same start, a tap in the middle of the document's first screen after the
//   thumb was dragged to the middle, and 200 characters typed one key at a time, each laid out and painted
//   before the next (the script feeds a key only when the program is idle); counter us_per_key is the time
//   beyond the first-screen run divided by 200.
//   BM_LibreOfficeToPdf/0 and /1: soffice --headless --convert-to pdf of the same file. Counters
//   time_ratio and rss_ratio (first screen over conversion; goals 1/5 and 1/10) and typing_ratio and
//   typing_rss_ratio (the typing run over the conversion; goals 1/5 and 1/10).
// The documents: the large .doc of the .doc model's benchmark (word/doc/tools/make_large_doc.py, 30 MB:
// LibreOffice cannot write a larger one that readers take) and the large .docx of the .docx model's
// benchmark (word/docx/model/tools/make_large_docx.py), made once into bench/ of the build folder when
// LibreOffice is there. Without LibreOffice nothing can be made and every benchmark is skipped.
#include "word/app/bench/ScribonBenchRun.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace scribon {

namespace fs = std::filesystem;

namespace {

constexpr int kTypedKeys = 200;

struct ScribonBenchRun {
    bool ok = false;
    double seconds = 0;
    double peakMb = 0;
};

struct ScribonBenchFigures {
    double firstSeconds = 0, firstPeakMb = 0;
    double typingSeconds = 0, typingPeakMb = 0;
} gFigures[2];

bool ScribonBenchHaveOffice() {
    return std::system("command -v soffice >/dev/null 2>&1") == 0;
}

// The large document of a kind (0 .doc, 1 .docx); empty when it cannot be made.
std::string ScribonBenchDocument(int kind) {
    static std::string paths[2];
    static bool tried[2];
    if (tried[kind])
        return paths[kind];
    tried[kind] = true;
    std::error_code ec;
    const std::string folder = BinaryDir() + "/bench";
    const std::string made =
        kind == 0 ? folder + "/large-text-30mb.doc" : folder + "/docx-model/large-1x.docx";
    if (!fs::exists(made, ec)) {
        if (!ScribonBenchHaveOffice())
            return "";
        fs::create_directories(fs::path(made).parent_path(), ec);
        const std::string command =
            kind == 0
                ? "/usr/bin/python3 '" + SourceDir() + "/word/doc/tools/make_large_doc.py' '" + made + "' 30"
                : "/usr/bin/python3 '" + SourceDir() + "/word/docx/model/tools/make_large_docx.py' '" + made +
                      "' 40000";
        if (std::system(command.c_str()) != 0)
            return "";
    }
    if (fs::exists(made, ec))
        paths[kind] = made;
    return paths[kind];
}

ScribonBenchRun ScribonBenchSpawn(const std::vector<std::string>& args,
                                  const std::vector<std::pair<std::string, std::string>>& env) {
    ScribonBenchRun run;
    long peakKb = 0;
    run.ok = RunProgramMeasured(args, env, "", &run.seconds, &peakKb);
    run.peakMb = double(peakKb) / 1024.0;
    return run;
}

// Scribon on a copy of the document in a fresh device folder, with the script.
ScribonBenchRun ScribonBenchOurs(int kind, const std::string& script) {
    ScribonBenchRun run;
    long peakKb = 0;
    run.ok = ScribonBenchRunProgram(ScribonBenchDocument(kind), kind == 0 ? "large.doc" : "large.docx", script,
                                    &run.seconds, &peakKb, nullptr);
    run.peakMb = double(peakKb) / 1024.0;
    return run;
}

std::string ScribonBenchShot() {
    return (fs::temp_directory_path() / "scribon-bench-shot.png").string();
}

void BM_ScribonFirstScreen(benchmark::State& state) {
    const int kind = int(state.range(0));
    if (ScribonBenchDocument(kind).empty())
        return state.SkipWithError("no large document (LibreOffice makes it)");
    double total = 0, peak = 0;
    for (auto _ : state) {
        const ScribonBenchRun run = ScribonBenchOurs(kind, "shot " + ScribonBenchShot() + "\nquit\n");
        if (!run.ok)
            return state.SkipWithError("Scribon failed");
        state.SetIterationTime(run.seconds);
        total += run.seconds;
        peak = std::max(peak, run.peakMb);
    }
    gFigures[kind].firstSeconds = total / double(state.iterations());
    gFigures[kind].firstPeakMb = peak;
    state.counters["peak_MB"] = peak;
}

void BM_ScribonTyping(benchmark::State& state) {
    const int kind = int(state.range(0));
    if (ScribonBenchDocument(kind).empty())
        return state.SkipWithError("no large document (LibreOffice makes it)");
    std::string script = "shot " + ScribonBenchShot() + "\ndrag 234 40 234 150\ntap 60 100\n";
    for (int i = 0; i < kTypedKeys; ++i)
        script += i % 10 == 9 ? "key space\n" : "key a\n";
    script += "shot " + ScribonBenchShot() + "\nquit\n";
    double total = 0, peak = 0;
    for (auto _ : state) {
        const ScribonBenchRun run = ScribonBenchOurs(kind, script);
        if (!run.ok)
            return state.SkipWithError("Scribon failed");
        state.SetIterationTime(run.seconds);
        total += run.seconds;
        peak = std::max(peak, run.peakMb);
    }
    ScribonBenchFigures& f = gFigures[kind];
    f.typingSeconds = total / double(state.iterations());
    f.typingPeakMb = peak;
    state.counters["peak_MB"] = peak;
    if (f.firstSeconds > 0)
        state.counters["us_per_key"] = std::max(0.0, f.typingSeconds - f.firstSeconds) * 1e6 / kTypedKeys;
}

void BM_LibreOfficeToPdf(benchmark::State& state) {
    const int kind = int(state.range(0));
    if (!ScribonBenchHaveOffice())
        return state.SkipWithError("LibreOffice is not installed: ours is reported alone");
    const std::string document = ScribonBenchDocument(kind);
    if (document.empty())
        return state.SkipWithError("no large document");
    if (LibreOfficeProfileArgument().empty())
        return state.SkipWithError("no kept LibreOffice profile");
    const std::string folder = BinaryDir() + "/bench/scribon-lo";
    const std::vector<std::string> args{"soffice", LibreOfficeProfileArgument(), "--headless",    "--convert-to",
                                        "pdf",     "--outdir",                   folder + "/out", document};
    double total = 0, peak = 0;
    for (auto _ : state) {
        const ScribonBenchRun run = ScribonBenchSpawn(args, {});
        if (!run.ok)
            return state.SkipWithError("soffice failed");
        state.SetIterationTime(run.seconds);
        total += run.seconds;
        peak = std::max(peak, run.peakMb);
    }
    const double seconds = total / double(state.iterations());
    const ScribonBenchFigures& f = gFigures[kind];
    state.counters["peak_MB"] = peak;
    if (seconds > 0 && f.firstSeconds > 0)
        state.counters["time_ratio"] = f.firstSeconds / seconds;
    if (peak > 0 && f.firstPeakMb > 0)
        state.counters["rss_ratio"] = f.firstPeakMb / peak;
    if (seconds > 0 && f.typingSeconds > 0)
        state.counters["typing_ratio"] = f.typingSeconds / seconds;
    if (peak > 0 && f.typingPeakMb > 0)
        state.counters["typing_rss_ratio"] = f.typingPeakMb / peak;
}

BENCHMARK(BM_ScribonFirstScreen)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_ScribonTyping)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LibreOfficeToPdf)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

}  // namespace scribon
