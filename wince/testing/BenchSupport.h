// What the benchmarks that set a program beside a peer share: whole processes timed in pairs, and the
// median of the pairs' figures, which a loaded machine moves less than a mean.
#pragma once

#include "wince/testing/TestSupport.h"

#include <algorithm>
#include <string>
#include <sys/resource.h>
#include <utility>
#include <vector>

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
    struct rusage before {}, after {};
    getrusage(RUSAGE_CHILDREN, &before);
    long peakKb = 0;
    if (!RunProgramMeasured(args, env, "", wall, &peakKb)) return false;
    getrusage(RUSAGE_CHILDREN, &after);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    *processor = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
                 seconds(before.ru_stime);
    return true;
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
