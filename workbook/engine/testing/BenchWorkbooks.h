// The large workbooks of the sheet benchmarks: made by workbook/fileio/tools/make_bench_workbooks.py into a
// folder of the working folder the first time one of them is asked for, then reused.
#pragma once

#include "workbook/base/EngineHost.h"
#include "wince/testing/BenchSupport.h"
#include "wince/testing/TestSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// The path of name in folder, made with the script's other workbooks when missing; empty when the
// script could not make it (no python3 modules, no room).
inline std::string SheetBenchWorkbook(const std::string& folder, const std::string& name) {
    const std::string path = folder + "/" + name;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        const std::string command = "/usr/bin/python3 " + SourceDir() + "/workbook/fileio/tools/make_bench_workbooks.py " +
                                    folder + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return "";
    }
    return std::filesystem::exists(path, ec) ? path : "";
}

// Times work per iteration (manual time) in a process of its own started from this program's file, so
// that its time holds a program's start and set-up as a peer's whole process does (the process runs the
// benchmark instance alone, "BM_Open/1", which does the work once and ends: RunBenchmarkOnce), and the
// peak resident memory is the run's own (counter peak_MB, the largest of the iterations); a failed run
// ends the benchmark.
template <typename Work> void SheetBenchMeasureInChild(benchmark::State& state, const std::string& instance, Work work) {
    if (BenchWorkOnce())
        std::_Exit(work());
    long peak = 0;
    for (auto _ : state) {
        double seconds = 0;
        long kb = 0;
        if (!RunBenchmarkOnce(instance, &seconds, &kb)) {
            state.SkipWithError("the run failed");
            return;
        }
        state.SetIterationTime(seconds);
        if (kb > peak) peak = kb;
    }
    state.counters["peak_MB"] = double(peak) / 1024;
}

// Times a peer's command, a whole program, per iteration (manual time) in a child process, with its peak
// resident memory (counter peak_MB); a failed run ends the benchmark.
inline void SheetBenchMeasurePeer(benchmark::State& state, const std::string& command) {
    long peak = 0;
    for (auto _ : state) {
        double seconds = 0;
        long kb = 0;
        if (!RunInChildMeasured([&] { return std::system(command.c_str()) == 0 ? 0 : 1; }, &seconds, &kb)) {
            state.SkipWithError("the run failed");
            return;
        }
        state.SetIterationTime(seconds);
        if (kb > peak) peak = kb;
    }
    state.counters["peak_MB"] = double(peak) / 1024;
}

// A file on disk handed to the engine (a run's source, swap and saved workbooks), so that the
// run's resident memory is the engine's own rather than copies of its files.
struct BenchDiskFile {
    std::string path;
    FILE* file = nullptr;
    int64_t size = -1;    // the size found last, while nothing was written since
    bool written = false;
    bool writing = false; // the last transfer wrote: a read must seek first (and the other way round)
    int64_t at = -1; // where the stream stands after the last transfer (-1: unknown); a seek
                     // there would throw away the stdio buffer that makes reading record by record cheap
    bool SeekTo(uint64_t position) {
        if (at == int64_t(position)) return true;
        at = -1;
        if (std::fseek(file, long(position), SEEK_SET) != 0) return false;
        at = int64_t(position);
        return true;
    }
    // mode as fopen's: "rb" to read a workbook, "w+b" for a swap or saved file made afresh.
    bool Open(const std::string& at, const char* mode) {
        path = at;
        file = std::fopen(at.c_str(), mode);
        return file != nullptr;
    }
    ~BenchDiskFile() {
        if (file) std::fclose(file);
    }
};

inline EngineFileIo BenchDiskFileIo(BenchDiskFile* disk) {
    EngineFileIo io{};
    io.ReadAt = [](void* user, void* buffer, uint32_t count, uint64_t position, QelError* error) -> uint32_t {
        auto* disk = static_cast<BenchDiskFile*>(user);
        if (disk->writing) disk->at = -1;
        disk->writing = false;
        const size_t n = disk->SeekTo(position) ? std::fread(buffer, 1, count, disk->file) : 0;
        disk->at = n == count ? int64_t(position + n) : -1;
        if (n == 0 && count) *error = vfileErrEOF;
        return uint32_t(n);
    };
    io.WriteAt = [](void* user, const void* data, uint32_t count, uint64_t position, QelError* error) -> uint32_t {
        auto* disk = static_cast<BenchDiskFile*>(user);
        // Switching from reading to writing needs a seek of its own on a stdio stream.
        if (!disk->writing) disk->at = -1;
        disk->writing = true;
        disk->written = true;
        const size_t n = disk->SeekTo(position) ? std::fwrite(data, 1, count, disk->file) : 0;
        disk->at = n == count ? int64_t(position + n) : -1;
        if (n < count) *error = vfileErrOutOfStorageSpace;
        return uint32_t(n);
    };
    io.GetSize = [](void* user) -> uint64_t {
        auto* disk = static_cast<BenchDiskFile*>(user);
        if (disk->size >= 0 && !disk->written) return uint64_t(disk->size);
        std::fflush(disk->file);
        disk->at = -1;
        if (std::fseek(disk->file, 0, SEEK_END) != 0) return 0;
        const long size = std::ftell(disk->file);
        disk->size = size;
        disk->written = false;
        return size < 0 ? 0 : uint64_t(size);
    };
    io.SetSize = [](void* user, uint64_t size) -> QelError {
        auto* disk = static_cast<BenchDiskFile*>(user);
        std::fflush(disk->file);
        disk->at = -1;
        disk->written = true;
        std::error_code ec;
        std::filesystem::resize_file(disk->path, size, ec);
        return ec ? vfileErrOutOfStorageSpace : kQelOk;
    };
    io.user = disk;
    return io;
}
