// What the benchmark programs add to the tests' helpers (wince/testing/TestSupport.h): the processor
// time of a measured program run, LibreOffice's kept profile for the peer runs they time, our own work run
// as a whole process, to be compared with a peer's whole process, and such pairs timed one after the
// other with the median of their figures, which a loaded machine moves less than a mean.
#pragma once

#include "wince/testing/TestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

// RunProgramMeasured (TestSupport.h) that also gives the processor time the program and its children
// took, user and system, in *processorSeconds: a figure a busy machine disturbs less than the clock.
bool RunProgramMeasured(const std::vector<std::string>& args,
                        const std::vector<std::pair<std::string, std::string>>& env, const std::string& folder,
                        double* seconds, long* peakKb, double* processorSeconds);

// The argument that starts LibreOffice on the kept profile of scripts/libreoffice-profile.sh
// ("-env:UserInstallation=file:///..."), made on the first call; empty when LibreOffice is not installed
// or the profile could not be made. Every peer run a benchmark times starts on it, as a user's
// LibreOffice starts on a profile it has opened before.
std::string LibreOfficeProfileArgument();

// In a process that RunBenchmarkOnce started, what it was asked to do ("1" unless the caller named the
// work); null otherwise. The benchmark then does its work once and ends the process with the work's
// answer (0 when it succeeded), before anything it measures in this process.
inline const char* BenchWorkOnce() {
    return std::getenv("TESSARY_BENCH_WORK_ONCE");
}

// Starts this program again, on one benchmark alone (instance: its name and arguments as the benchmark
// names them, "BM_Open/1"), as a process of its own that does the benchmark's work once (BenchWorkOnce):
// a whole process of ours, its start and set-up included, as a peer's whole process is; what names the
// work when the benchmark does more than one kind. Its wall time and peak resident memory; false when it
// failed.
inline bool RunBenchmarkOnce(const std::string& instance, double* seconds, long* peakKb,
                             const std::string& what = "1") {
    std::string filter = "--benchmark_filter=^";
    for (char c : instance) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            filter += '\\';
        filter += c;
    }
    filter += "(/|$)";
    return RunProgramMeasured({"/proc/self/exe", filter}, {{"TESSARY_BENCH_WORK_ONCE", what}}, "", seconds, peakKb,
                              nullptr);
}

// What starting a small peer program through the shell costs before it does any work: the best of five
// runs of command (such as "cp --version"), in seconds, 0 when it fails. An in-process call of ours is
// compared with the peer's work, its time less this, and not with a program's start.
inline double ShellStartSeconds(const std::string& command) {
    double best = -1;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
            return 0;
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = best < 0 || took < best ? took : best;
    }
    return best < 0 ? 0 : best;
}

// The median of the figures (taken by value: they are sorted); 0 for none.
inline double BenchMedian(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs a program as RunProgramMeasured does: its wall seconds and the processor seconds it took; false
// when it could not run or failed.
inline bool BenchTimeProcess(const std::vector<std::string>& args, double* wall, double* processor,
                             const std::vector<std::pair<std::string, std::string>>& env = {}) {
    long peakKb = 0;
    return RunProgramMeasured(args, env, "", wall, &peakKb, processor);
}

// A program and its peer run one after the other, as a pair: the ratios of their wall times and of their
// processor times are added to the lists, and each one's wall seconds returned. False when either failed.
struct BenchPair {
    std::vector<double> wallRatios, cpuRatios, ourSeconds, theirSeconds;
    bool Run(const std::vector<std::string>& ours, const std::vector<std::string>& theirs,
             const std::vector<std::pair<std::string, std::string>>& ourEnv = {}) {
        double ourWall = 0, ourCpu = 0, theirWall = 0, theirCpu = 0;
        if (!BenchTimeProcess(ours, &ourWall, &ourCpu, ourEnv) || !BenchTimeProcess(theirs, &theirWall, &theirCpu))
            return false;
        ourSeconds.push_back(ourWall);
        theirSeconds.push_back(theirWall);
        wallRatios.push_back(ourWall / theirWall);
        if (theirCpu > 0) cpuRatios.push_back(ourCpu / theirCpu);
        return true;
    }
};
