// What the archive benchmarks share: archives written through the zip writer
// onto the test device, generated contents, and timing beside Info-ZIP's unzip.
#pragma once

#include "foundation/zip/ZipWriter.h"
#include "foundation/io/VFile.h"
#include "wince/testing/BenchSupport.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

using BenchClock = std::chrono::steady_clock;

inline double BenchSeconds(BenchClock::duration d) { return std::chrono::duration<double>(d).count(); }


// size bytes of mixed content: letters in runs with noise every period-th byte,
// so that deflate has real work.
inline std::string BenchData(uint32_t size, uint32_t seed, uint32_t period = 3, uint32_t run = 11) {
    std::string s(size, '\0');
    uint32_t x = seed;
    for (uint32_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = char(i % period == 0 ? (x >> 16) : 'a' + (i / run) % 26);
    }
    return s;
}

// A device archive of entries named by nameOf(i), each written by fill(i, writer) (deflated, level 6).
template <typename NameOf, typename Fill>
bool BenchWriteArchive(const char16_t* path, uint32_t entries, NameOf nameOf, Fill fill) {
    VFile file;
    if (file.SetPath(path) != kQelOk)
        return false;
    ZipVFileContext context{&file, 0};
    ZipFileFuncs funcs;
    ZipFileFuncsInitForVFile(&funcs, &context);
    ZipWriter* w = zipOpen2(kZipVFileMarker, APPEND_STATUS_CREATE, nullptr, &funcs);
    if (!w)
        return false;
    bool ok = true;
    for (uint32_t i = 0; ok && i < entries; ++i)
        ok = zipOpenNewFileInZip(w, nameOf(i).c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 6) ==
                 ZIP_OK &&
             fill(i, w) && zipCloseFileInZip(w) == ZIP_OK;
    return zipClose(w, nullptr) == ZIP_OK && ok;
}

// The same with each entry's bytes given whole by dataOf(i).
template <typename NameOf, typename DataOf>
bool BenchWriteArchiveOf(const char16_t* path, uint32_t entries, NameOf nameOf, DataOf dataOf) {
    return BenchWriteArchive(path, entries, nameOf, [&](uint32_t i, ZipWriter* w) {
        const std::string data = dataOf(i);
        return zipWriteInFileInZip(w, data.data(), uint32_t(data.size())) == ZIP_OK;
    });
}

// A shell command's status, its output dropped.
inline int BenchShell(const std::string& command) { return system((command + " >/dev/null 2>&1").c_str()); }

// What starting unzip through the shell costs before it does any work (`unzip -v`, the best of five),
// taken from its times where ours are in-process calls: the engine's call is compared with unzip's work,
// not with a program's start (the program against unzip is BM_ExtractAllThroughProgram).
inline double BenchUnzipStartSeconds() {
    static const double seconds = [] {
        double best = -1;
        for (int i = 0; i < 5; ++i) {
            const auto start = BenchClock::now();
            if (BenchShell("unzip -v") != 0)
                return 0.0;
            const double took = BenchSeconds(BenchClock::now() - start);
            best = best < 0 || took < best ? took : best;
        }
        return best < 0 ? 0.0 : best;
    }();
    return seconds;
}

// Our in-process time over unzip's work: its time less its start, each iteration.
inline double BenchVsUnzip(double ours, double theirs, int64_t iterations) {
    const double work = theirs - double(iterations) * BenchUnzipStartSeconds();
    return work > 0 ? ours / work : 0;
}
