// Gallery 3 of a document with 2,000 list overrides of 50 distinct lists (one paragraph each), against
// loading the same 2,000 formats without comparing them, in the same run: the duplicate check should
// add at most 2x.
#include "word/doc/lists/DListManagerWord.h"
#include "word/doc/lists/tests/ListTestFixtures.h"
#include "word/doc/lists/tests/ListTestProvider.h"
#include "word/model/lists/IListFormat.h"
#include "word/model/plex/DLvc.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace scribon {

namespace {

// Times gallery 3's scan of many overrides, which must fold equal formats together, against plain
// loads of the same formats. Both benchmarks build the same in-memory world once, outside the
// timed loop, and leave with an error if it did not open and load. Each iteration then makes its
// own manager over the shared tables, so the cost of creating one is in both figures and cancels
// out of the comparison.
constexpr uint32_t kGalleryLists = 50;
constexpr uint32_t kGalleryOverrides = 2000;

struct GalleryBenchWorld {
    GalleryBenchWorld() {
        std::vector<ListDefShape> defs;
        for (uint32_t i = 0; i < kGalleryLists; ++i) {
            ListDefShape d{i + 1, false, {}};
            ListLevelShape first;
            // The start value is what tells the 50 lists apart, since the indents below are the
            // same for all of them. With equal starts the formats would compare equal and the
            // gallery count would fall below 50.
            first.start = int32_t(i + 1);
            first.papx = ListU16(0x840F) + ListU16(720) + ListU16(0x8411) + ListU16(0xFE98);
            d.levels.push_back(first);
            defs.push_back(d);
        }
        std::vector<LfoShape> lfos;
        for (uint32_t i = 0; i < kGalleryOverrides; ++i)
            lfos.push_back({i % kGalleryLists + 1, {}});
        std::string plex;
        // The plex starts with 2,001 positions, four apart, for 2,000 paragraphs. The last is 8002
        // instead of 8000, so it ends two past the 8000 handed to Open.
        for (uint32_t i = 0; i <= kGalleryOverrides; ++i)
            plex += ListU32(4 * i + (i == kGalleryOverrides ? 2 : 0));
        // Overrides take the lists in turn and are numbered from 1: i = 51 gives lsid 2 and
        // override 52, the same pairing as in lfos above.
        for (uint32_t i = 0; i < kGalleryOverrides; ++i)
            plex += std::string(2, '\0') + ListU32(i % kGalleryLists + 1) + ListU16(i + 1);
        ok = lists.Open(ListBuildTables(defs, lfos), 0, 0, plex, 4 * kGalleryOverrides) && lists.Load() == 0;
        lvc = new DLvc();
        lists.world.AddObject(lvc);
        ok = ok && lvc->Load(&lists.world.context) == 0 && !lvc->rebuildNeeded;
    }
    std::unique_ptr<DListManagerWord> Manager() {
        auto m = std::make_unique<DListManagerWord>();
        (void)m->Init(lists.lfo, lists.lst, lists.lvl, lvc, &provider);
        return m;
    }
    ListWorld lists;
    DLvc* lvc = nullptr;
    ListTestInfoProvider provider;
    bool ok = false;
};

void BM_GalleryDocumentLists(benchmark::State& state) {
    GalleryBenchWorld w;
    if (!w.ok) {
        state.SkipWithError("no world");
        return;
    }
    for (auto _ : state) {
        auto manager = w.Manager();
        uint32_t count = 0;
        // The count is checked in every iteration, so a run that failed to fold the 2,000
        // overrides into 50 formats is reported as an error, not as a time.
        if (manager->GetGalleryCount(3, &count) || count != kGalleryLists) {
            state.SkipWithError("gallery");
            return;
        }
        benchmark::DoNotOptimize(count);
    }
    // Items are overrides, not gallery entries, so the rate can be set directly beside the other
    // benchmark's.
    state.SetItemsProcessed(int64_t(state.iterations()) * kGalleryOverrides);
}

void BM_LoadFormatsWithoutComparison(benchmark::State& state) {
    GalleryBenchWorld w;
    if (!w.ok) {
        state.SkipWithError("no world");
        return;
    }
    for (auto _ : state) {
        auto manager = w.Manager();
        for (uint32_t id = 1; id <= kGalleryOverrides; ++id) {
            IListFormat* format = nullptr;
            if (ListManagerNewListFormat(manager.get(), id, &format)) {
                state.SkipWithError("load");
                return;
            }
            // Gives back the reference of this round, so the formats' references do not pile up
            // over 2,000 ids.
            format->Release();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kGalleryOverrides);
}

BENCHMARK(BM_GalleryDocumentLists)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFormatsWithoutComparison)->Unit(benchmark::kMillisecond);

} // namespace

}  // namespace scribon
