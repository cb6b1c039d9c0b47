// Typing into a large .docx part: 100,000 one-byte recorded insertions into a 5 MB part whose byte
// cache holds 50,000 paragraph offsets after the typing point. Reports the change file's bytes per
// typed byte (records coalesce up to 1023 bytes, so little more than one) and the byte cache's
// rewriting passes per change (its shift waits and merges while a change lasts: one pass per change).
#include "word/docx/DXmlByteCache.h"
#include "word/docx/tests/DocxTestWorld.h"

#include <benchmark/benchmark.h>

namespace scribon {

namespace {

constexpr uint32_t kPartSize = 5u << 20;
constexpr uint32_t kCacheEntries = 50000;
constexpr uint32_t kInsertions = 100000;

void BM_TypingIntoAPart(benchmark::State& state)
{
    const uint32_t bytesPerChange = uint32_t(state.range(0));
    double fileBytesPerTyped = 0, passesPerChange = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TestDevice device;
        DocxPartRig rig(device.Root());
        if (!rig.Open(std::string(kPartSize, 'x'), true, 0)) return state.SkipWithError("no part");
        DXmlByteCache cache;
        if (cache.Init(&rig.world.context, kXmlByteCacheKind)) return state.SkipWithError("no cache");
        for (uint32_t i = 0; i < kCacheEntries; ++i)
            if (cache.Append(1000 + i * 100)) return state.SkipWithError("no entries");
        const uint64_t passesBefore = cache.ShiftPassCount();
        state.ResumeTiming();

        uint32_t at = 500, changes = 0;
        for (uint32_t i = 0; i < kInsertions; ++i) {
            if (i % bytesPerChange == 0 && (rig.part->StartChange() || cache.StartChange()))
                return state.SkipWithError("start");
            if (rig.part->dataStream->Seek(0, int32_t(at)) || rig.part->RecordInsertion("a", 1) ||
                cache.AddDeferredShift(0, kCacheEntries - 1, at, 1))
                return state.SkipWithError("insert");
            ++at;
            if ((i + 1) % bytesPerChange == 0) {
                if (rig.part->EndChange() || cache.EndChange()) return state.SkipWithError("end");
                ++changes;
            }
        }
        if (rig.Checkpoint() || cache.Flush()) return state.SkipWithError("flush");
        state.PauseTiming();
        uint32_t first = 0;
        if (cache.GetEntry(0, &first) || first != 1000 + kInsertions) state.SkipWithError("wrong offset");
        std::string changeFile;
        (void)ReadHostFile(device.HostPath("/Temp/7xmlMainDocPart.qel"), changeFile);
        fileBytesPerTyped = double(changeFile.size()) / kInsertions;
        passesPerChange = double(cache.ShiftPassCount() - passesBefore) / (changes ? changes : 1);
        (void)cache.CloseFiles(true);
        state.ResumeTiming();
    }
    state.counters["changeFileBytesPerTypedByte"] = fileBytesPerTyped;
    state.counters["cacheRewritesPerChange"] = passesPerChange;
    state.SetItemsProcessed(int64_t(state.iterations()) * kInsertions);
}
BENCHMARK(BM_TypingIntoAPart)->Arg(1000)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

}  // namespace scribon
