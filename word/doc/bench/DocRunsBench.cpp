// The run tables at work. BM_ReadRunProperties opens the large LibreOffice-made document of
// DocTextBench and reads the character and paragraph properties of every main-text run in order,
// through the run and bin caches; it runs in the same program as BM_DumpMainText, and its goal is at
// most twice that dump's time. BM_ApplyCharacterRanges (10,000 ranges formatted, one change each) and
// BM_AppendRuns (100,000 runs appended in changes of 1,000) are reported beside them.
#include "wince/testing/TestSupport.h"
#include "word/doc/DPieceTable.h"
#include "word/doc/runs/tests/RunTestFixtures.h"
#include "word/doc/testing/DocStoryText.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

namespace scribon {

namespace {

// Times the run tables in three ways and reports how many runs, ranges or pages were handled. The
// reading benchmark needs a document that this code only looks for and does not make: without it
// the path comes back empty and the benchmark is skipped. The two writing benchmarks start from a
// one-run layout built in memory, make their changes inside Step calls and stop at the first
// error. In those two, character n lies at file offset 1024 + 2n.
std::string RunsBenchDocument() {
    const std::string made = BinaryDir() + "/bench/large-text-30mb.doc";
    std::error_code ec;
    return std::filesystem::exists(made, ec) ? made : std::string();
}

// Opening the world, the file and the tables happens inside the timed loop, so the time covers a
// whole read from a cold start and not just the walk over the runs.
void BM_ReadRunProperties(benchmark::State& state) {
    const std::string path = RunsBenchDocument();
    if (path.empty()) {
        state.SkipWithError("no large document (run BM_DumpMainText with LibreOffice present)");
        return;
    }
    uint64_t runs = 0;
    for (auto _ : state) {
        TestDevice device;
        DocTestWorld world(device.Root());
        DPieceTable* pieces = nullptr;
        DTextObject* text = nullptr;
        DChpx* chpx = nullptr;
        DPapx* papx = nullptr;
        if (world.OpenDocFile(path) || DocOpenStoryText(&world, &pieces, &text) ||
            DocOpenRunTables(&world, &chpx, &papx, nullptr)) {
            state.SkipWithError("the large document does not open");
            return;
        }
        // Reset for each pass, so the counter gives the runs of one pass and not the sum over the
        // iterations.
        runs = 0;
        uint8_t bytes[kPxPropertyBuffer];
        for (uint32_t i = 0; i < pieces->count; ++i) {
            uint32_t fcStart = 0, fcEnd = 0;
            if (pieces->GetPiece(i, nullptr, nullptr, &fcStart, &fcEnd, nullptr)) break;
            // Each piece is walked twice over the same offsets, first through the character table
            // and then through the paragraph table. A run that spans two pieces is therefore
            // counted once in each of them.
            for (DPx* table : {static_cast<DPx*>(chpx), static_cast<DPx*>(papx)}) {
                for (uint32_t fc = fcStart; fc < fcEnd;) {
                    uint32_t run = 0, limit = 0, length = 0;
                    // A limit at or before fc would keep the walk on the same spot for good, so it
                    // ends the loop just as an error does. The break leaves only this table's
                    // walk; the other table and the later pieces go on.
                    if (table->FindRunForFc(fc, &run) ||
                        table->GetRun(run, nullptr, &limit, nullptr, &length, bytes) || limit <= fc)
                        break;
                    benchmark::DoNotOptimize(bytes[0]);
                    fc = limit;
                    ++runs;
                }
            }
        }
    }
    state.counters["runs"] = double(runs);
}

// One run over the whole text in each table, with the character bin pointing at page 2 and the
// paragraph bin at page 3. Ten characters give an end of 1044, the offset from which BM_AppendRuns
// goes on.
RunsLayout RunsBenchLayout(uint32_t characters) {
    RunsLayout l;
    const uint32_t end = 1024 + 2 * characters;
    l.pages = {RunsMakePage(false, {{1024, end, "", true}}), RunsMakePage(true, {{1024, end, std::string("\0\0", 2)}})};
    l.chpBin = RunsMakeBin({1024, end}, {2});
    l.papBin = RunsMakeBin({1024, end}, {3});
    return l;
}

void BM_ApplyCharacterRanges(benchmark::State& state) {
    // The lengths are given explicitly because the third string ends in a zero byte, which a plain
    // literal would lose. The fourth is empty, so about a quarter of the ranges apply no property
    // bytes.
    const std::string props[] = {std::string("\x35\x08\x01", 3), std::string("\x36\x08\x01", 3),
                                 std::string("\x43\x4A\x18\x00", 4), std::string()};
    for (auto _ : state) {
        RunsWorld w;
        if (w.Open(RunsBenchLayout(100000))) {
            state.SkipWithError("no test world");
            return;
        }
        // The fixed seed gives the same ranges on each run, which keeps timings comparable.
        std::mt19937 rng(5);
        for (int i = 0; i < 10000; ++i) {
            // The start is at most 99,989 and the range 1 to 8 characters long, so b is at most
            // 99,997 and stays inside the 100,000 characters of the layout.
            const uint32_t a = rng() % 99990, b = a + 1 + rng() % 8;
            const std::string& p = props[rng() % 4];
            QelError e = w.world.Step(1, [&]() -> QelError {
                // One range may cross several runs, so it is applied run by run. fc moves only
                // when a pass reports applied; otherwise the next pass tries again from the same
                // offset, and guard ends the loop after 64 passes.
                for (uint32_t fc = 1024 + 2 * a, guard = 0; fc < 1024 + 2 * b && guard < 64; ++guard) {
                    uint32_t run = 0, length = 0, limit = 0;
                    uint8_t old[kPxPropertyBuffer];
                    bool applied = false;
                    QelError x = w.chpx->FindRunForFc(fc, &run);
                    if (!x) x = w.chpx->GetRun(run, nullptr, nullptr, nullptr, &length, old);
                    if (!x)
                        x = w.chpx->ApplyCharacterProperties(fc, 1024 + 2 * b, reinterpret_cast<const uint8_t*>(p.data()),
                                                             uint32_t(p.size()), old, length, &applied);
                    // The run is looked up again because its index from before the change need not
                    // hold after it; the new run's limit is where the next pass starts.
                    if (!x && applied) x = w.chpx->FindRunForFc(fc, &run);
                    if (!x && applied) x = w.chpx->GetRun(run, nullptr, &limit, nullptr, nullptr, nullptr);
                    if (x) return x;
                    if (applied) fc = limit;
                }
                return 0;
            });
            if (e) {
                state.SkipWithError("a range was refused");
                return;
            }
        }
        state.counters["pages"] = double(w.chpx->binCount);
    }
    state.counters["ranges"] = 10000;
}

void BM_AppendRuns(benchmark::State& state) {
    const std::string props[] = {std::string("\x35\x08\x01", 3), std::string("\x36\x08\x01", 3)};
    for (auto _ : state) {
        RunsWorld w;
        if (w.Open(RunsBenchLayout(10))) {
            state.SkipWithError("no test world");
            return;
        }
        uint32_t end = 1044;
        for (int change = 0; change < 100; ++change) {
            QelError e = w.world.Step(0, [&]() -> QelError {
                for (int i = 0; i < 1000; ++i) {
                    // Neighbouring runs get different bytes, also across changes: i ends at 999
                    // with the second string and starts again at 0 with the first.
                    const std::string& p = props[i & 1];
                    QelError x = w.chpx->SetPendingProperty(reinterpret_cast<const uint8_t*>(p.data()), 3, false);
                    // Each run is one 16-bit character. The first call passes 1046 as the new end
                    // and 1042, the offset of the last character already there.
                    if (!x) x = w.chpx->AppendRunFrom(end + 2, end - 2);
                    if (!x) x = w.papx->AppendRunFrom(end + 2, end - 2);
                    if (x) return x;
                    // Moved only after both tables took the run, so they keep the same end.
                    end += 2;
                }
                return 0;
            });
            if (e) {
                state.SkipWithError("an append was refused");
                return;
            }
        }
        state.counters["pages"] = double(w.chpx->binCount);
    }
    state.counters["runs"] = 100000;
}

} // namespace

BENCHMARK(BM_ReadRunProperties)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ApplyCharacterRanges)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AppendRuns)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace scribon
