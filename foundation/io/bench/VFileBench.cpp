// VFile speed: sequential and random 4-byte reads through the buffer, and
// opening a 1 KB gap in the middle of a 50 MB file (the tail moves in blocks).
#include "foundation/io/VFile.h"

#include "wince/testing/TestSupport.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

namespace {

// Times 4-byte reads and a middle insertion on files made afresh in a test device folder. Each
// benchmark makes its file, opens it with a 4096-byte buffer and stops with an error if that setup
// fails. The loops then work on that one open VFile, so its position and contents carry over from
// one iteration to the next.
constexpr uint32_t kReadFileSize = 8 << 20;
constexpr uint32_t kBigFileSize = 50 << 20;

// The returned pointer belongs to a static string and holds only until the next call, so SetPath
// must use it at once.
const char16_t* MakeFile(TestDevice& device, const char* name, uint32_t size) {
    static std::u16string path;
    std::filesystem::create_directories(device.HostPath("/Temp"));
    WriteHostFile(device.HostPath(std::string("/Temp/") + name), std::string(size, 'q'));
    path = u"\\Temp\\";
    for (const char* c = name; *c; ++c) path += char16_t(*c);
    return path.c_str();
}

void BM_SequentialReads4(benchmark::State& state) {
    TestDevice device;
    VFile f;
    if (f.SetPath(MakeFile(device, "seq.bin", kReadFileSize)) != kQelOk || f.Open(kVFileReadOnly) != kQelOk ||
        f.SetBufferSize(4096) != kQelOk)
        return state.SkipWithError("no file");
    uint32_t value = 0;
    for (auto _ : state) {
        // A failed read, as at the end of the file, rewinds for the next pass: 8 MB holds 2097152
        // reads.
        if (f.ReadU32(&value) != kQelOk) (void)f.SeekTo(0);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 4);
}
BENCHMARK(BM_SequentialReads4);

void BM_RandomReads4(benchmark::State& state) {
    TestDevice device;
    VFile f;
    if (f.SetPath(MakeFile(device, "rnd.bin", kReadFileSize)) != kQelOk || f.Open(kVFileReadOnly) != kQelOk ||
        f.SetBufferSize(4096) != kQelOk)
        return state.SkipWithError("no file");
    // The fixed seed gives the same offsets in every run, so results stay comparable.
    std::mt19937 rng(7);
    uint32_t value = 0;
    for (auto _ : state) {
        (void)f.SeekTo(rng() % (kReadFileSize - 4));
        (void)f.ReadU32(&value);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_RandomReads4);

void BM_Insert1KBIntoMiddleOf50MB(benchmark::State& state) {
    TestDevice device;
    VFile f;
    if (f.SetPath(MakeFile(device, "big.bin", kBigFileSize)) != kQelOk || f.Open(kVFileReadWrite) != kQelOk ||
        f.SetBufferSize(4096) != kQelOk)
        return state.SkipWithError("no file");
    std::string gap(1024, 'g');
    for (auto _ : state) {
        (void)f.SeekTo(kBigFileSize / 2);
        if (f.InsertBytes(gap.data(), 1024) != kQelOk) return state.SkipWithError("insert failed");
        // Deleting the gap moves the 25 MB tail back, so it is kept out of the timing. Without it
        // the file would grow by 1 KB per iteration.
        state.PauseTiming();
        (void)f.SeekTo(kBigFileSize / 2);
        (void)f.DeleteBytes(1024);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Insert1KBIntoMiddleOf50MB)->Unit(benchmark::kMillisecond);

} // namespace
