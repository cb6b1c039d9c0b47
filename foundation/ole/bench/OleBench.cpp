// Compound-file speed: reading every stream of a 20 MB workbook file, whole
// and in the small pieces a record parser asks for.
#include "foundation/io/VFile.h"
#include "foundation/ole/Ole.h"
#include "wince/testing/TestSupport.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// A .xls-like file: a 20 MB "Workbook" stream and the usual small streams.
struct Workbook {
    Workbook() {
        std::filesystem::create_directories(device.HostPath("/Temp"));
        std::string big(20 << 20, '\0');
        // The multiplier alone repeats every 256 bytes, which would make all 4096-byte blocks
        // identical. The shift adds one per block: byte 0 is 0, byte 4096 is 1.
        for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 31 + (i >> 12));
        WriteHostFile(device.HostPath("/Temp/wb.bin"), big);
        WriteHostFile(device.HostPath("/Temp/small.bin"), std::string(300, 's'));
        VFile out, wb, small;
        OleStorageState* storage = nullptr;
        // The && chain stops at the first failure, so streams are added only once the container
        // exists and their source file is open.
        ok = out.SetPath(u"\\Temp\\book.xls") == kQelOk && out.Create() == kQelOk &&
             out.Open(kVFileReadWrite) == kQelOk && OleCreateCompoundFile(&out, &storage) == kQelOk &&
             wb.SetPath(u"\\Temp\\wb.bin") == kQelOk && wb.Open(kVFileReadOnly) == kQelOk &&
             small.SetPath(u"\\Temp\\small.bin") == kQelOk && small.Open(kVFileReadOnly) == kQelOk &&
             OleStorageAddStreamFromFile(storage, "\x05SummaryInformation", &small) == kQelOk &&
             OleStorageAddStreamFromFile(storage, "Workbook", &wb) == kQelOk &&
             OleStorageAddStreamFromFile(storage, "\x05" "DocumentSummaryInformation", &small) == kQelOk;
        // Close stands left of && so that it runs even after a failed add, while the earlier
        // failure still keeps ok false.
        if (storage) ok = OleStorageClose(storage) == kQelOk && ok;
        bytes = 20 << 20;
    }
    // Members are built before the constructor body runs, so the device is ready for HostPath
    // there.
    TestDevice device;
    bool ok = false;
    int64_t bytes = 0;
};

void ReadAll(benchmark::State& state, uint32_t piece) {
    // Built before the timed loop, so making the file is not measured; opening, listing and
    // closing it are.
    Workbook book;
    if (!book.ok) return state.SkipWithError("could not make the workbook");
    std::vector<char> buf(piece);
    for (auto _ : state) {
        VFile file;
        OleStorageState* storage = nullptr;
        if (file.SetPath(u"\\Temp\\book.xls") != kQelOk || OleStorageOpen(&file, 0, &storage) != kQelOk)
            return state.SkipWithError("open failed");
        std::vector<OleDirEntry> entries;
        (void)OleStorageListEntries(storage, &entries);
        for (const OleDirEntry& e : entries) {
            OleStreamState* s = nullptr;
            // An entry that does not open as a stream is skipped without ending the run.
            if (OleStorageOpenEntryStream(storage, 0, &e, &s) != kQelOk) continue;
            uint32_t got = 0;
            while (OleStreamRead(s, piece, buf.data(), &got) == kQelOk && got) benchmark::DoNotOptimize(buf[0]);
            (void)OleStreamClose(s);
        }
        (void)OleStorageClose(storage);
    }
    // Counts only the 20 MB stream; the two 300-byte streams are read too but left out of the
    // rate.
    state.SetBytesProcessed(int64_t(state.iterations()) * book.bytes);
}

// At this size the big stream takes 320 full reads per pass.
void BM_ReadAllStreams64K(benchmark::State& state) { ReadAll(state, 65536); }
BENCHMARK(BM_ReadAllStreams64K)->Unit(benchmark::kMillisecond);

// The same bytes take 10240 reads here, so the gap to the 64K run shows the cost per call.
void BM_ReadAllStreamsInRecords(benchmark::State& state) { ReadAll(state, 2048); }
BENCHMARK(BM_ReadAllStreamsInRecords)->Unit(benchmark::kMillisecond);

} // namespace
