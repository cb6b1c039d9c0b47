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
