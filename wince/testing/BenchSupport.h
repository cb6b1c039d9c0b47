// What the benchmark programs add to the tests' helpers (wince/testing/TestSupport.h): the processor
// time of a measured program run, LibreOffice's kept profile for the peer runs they time, and our own
// work run as a whole process, to be compared with a peer's whole process.
#pragma once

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

// True in a process that RunBenchmarkOnce started: the benchmark does its work once and ends the
// process with the work's answer (0 when it succeeded), before anything it measures in this process.
inline bool BenchWorkOnce() {
    return std::getenv("TESSARY_BENCH_WORK_ONCE") != nullptr;
}

// Starts this program again, on one benchmark alone (instance: its name and arguments as the benchmark
// names them, "BM_Open/1"), as a process of its own that does the benchmark's work once (BenchWorkOnce):
// a whole process of ours, its start and set-up included, as a peer's whole process is. Its wall time
// and peak resident memory; false when it failed.
inline bool RunBenchmarkOnce(const std::string& instance, double* seconds, long* peakKb) {
    std::string filter = "--benchmark_filter=^";
    for (char c : instance) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            filter += '\\';
        filter += c;
    }
    filter += "(/|$)";
    return RunProgramMeasured({"/proc/self/exe", filter}, {{"TESSARY_BENCH_WORK_ONCE", "1"}}, "", seconds, peakKb,
                              nullptr);
}
