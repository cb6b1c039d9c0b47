// The controller's scripted editing run (typing, Enter, Backspace, bold, a list, a bookmark, a hyperlink,
// replace-all, copy and paste, a table, undo and redo) at the start of a large LibreOffice-made .doc
// (made once by word/doc/tools/make_large_doc.py, 30 MB: LibreOffice cannot write run tables above 32 MB),
// through the real models and view, then saved and closed.
//   BM_ScriptedRunLargeDocument/30: wall time of load, run, save and close in a child process; counters:
//   the child's peak resident memory, the pages it touched itself ("childPeakMB"; goal: at most 32 MB),
//   and the benchmark process's resident memory when the child starts ("startMB").
//   /10 measures a 10 MB document beside it (the run's memory does not grow with the document).
#include "word/app/controller/tests/ControllerRun.h"

#include "wince/testing/TestSupport.h"

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace scribon {

namespace {

const std::string& LargeDocument(int megabytes) {
    static std::string paths[64];
    static bool tried[64];
    std::string& path = paths[megabytes & 63];
    if (tried[megabytes & 63])
        return path;
    tried[megabytes & 63] = true;
    if (std::system("command -v soffice >/dev/null 2>&1") != 0)
        return path;
    const std::string made = BinaryDir() + "/bench/large-text-" + std::to_string(megabytes) + "mb.doc";
    std::error_code ec;
    if (!std::filesystem::exists(made, ec)) {
        std::filesystem::create_directories(BinaryDir() + "/bench", ec);
        const std::string command = "/usr/bin/python3 '" + SourceDir() +
                                    "/word/doc/tools/make_large_doc.py' '" + made + "' " +
                                    std::to_string(megabytes);
        if (std::system(command.c_str()) != 0)
            return path;
    }
    if (std::filesystem::exists(made, ec))
        path = made;
    return path;
}

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// Load, the run, save and close; 0 when every step succeeded.
int RunOnce(const std::string& path) {
    ControllerViewWorld w;
    std::error_code ec;
    std::filesystem::copy_file(path, w.HostPath("large.doc"), ec);
    if (ec)
        return 1;
    if (w.Load("large.doc") != kQelOk)
        return 2;
    ControllerRun run;
    for (const auto& step : run.Steps())
        if (step.run(w.controller) != kQelOk)
            return 3;
    if (w.controller.Save(nullptr) != kQelOk)
        return 4;
    return w.controller.Close() == kQelOk ? 0 : 5;
}

void BM_ScriptedRunLargeDocument(benchmark::State& state) {
    const std::string& path = LargeDocument(int(state.range(0)));
    if (path.empty()) {
        state.SkipWithError("no LibreOffice to make the large document");
        return;
    }
    double peakMb = 0, startMb = 0;
    for (auto _ : state) {
        double seconds = 0;
        long peakKb = 0;
        startMb = double(ResidentKb()) / 1024.0;
        if (!RunInChildMeasured([&]() { return RunOnce(path); }, &seconds, &peakKb)) {
            state.SkipWithError("the run failed");
            return;
        }
        state.SetIterationTime(seconds);
        peakMb = double(peakKb) / 1024.0;
    }
    state.counters["childPeakMB"] = peakMb;
    state.counters["startMB"] = startMb;
}
BENCHMARK(BM_ScriptedRunLargeDocument)
    ->Arg(10)
    ->Arg(30)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

}  // namespace scribon
