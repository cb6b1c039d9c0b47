// Deleting one range that holds 10,000 bookmarks and 2,000 fields (three marks each), with 1,000 of each
// after it, in one change. Built beside BM_TypingBeforePointPlex (100,000 insertions): the deletion should
// cost no more than a tenth of that run, the time of 10,000 single insertions.
#include "foundation/text/VString.h"
#include "wince/testing/TestSupport.h"
#include "word/doc/anchors/DFld.h"
#include "word/doc/testing/DocTestWorld.h"
#include "word/model/bookmarks/DBkmkMgr.h"

#include <benchmark/benchmark.h>

namespace scribon {

namespace {

// Builds a table stream of bookmark starts, ends, names and field marks, opens it in a test world
// and times one change that deletes a little over half of the text. AnchorBenchTable writes the
// tables one after another and reports the place and length of each, from which the test FIB is
// made, so bytes and locations must stay in step. Opening, loading and the count check run with
// the clock paused.
constexpr uint32_t kDeleteBookmarks = 10000;
constexpr uint32_t kDeleteFields = 2000;
constexpr uint32_t kDeleteAfter = 1000;
constexpr uint32_t kDeleteText = 2000000;

void AnchorBenchU32(std::string* t, uint32_t v) {
    char b[4];
    WriteU32LE(reinterpret_cast<uint8_t*>(b), v);
    t->append(b, 4);
}

void AnchorBenchU16(std::string* t, uint32_t v) {
    char b[2];
    WriteU16LE(reinterpret_cast<uint8_t*>(b), uint16_t(v));
    t->append(b, 2);
}

// Bookmarks every 100 CPs from 1,000, each 30 long; fields every 300 CPs from 1,010. The range
// [500, 1,100,000) holds the first 10,000 bookmarks and 2,000 fields (and more fields).
std::string AnchorBenchTable(std::vector<PlexLocation>* where) {
    std::string t(40, 'x');
    const uint32_t bookmarks = kDeleteBookmarks + kDeleteAfter;
    const uint32_t starts = uint32_t(t.size());
    // The last bookmark to be deleted starts at 1,000 + 100 * 9,999 = 1,000,900 and the first to
    // survive at 1,200,000, so none straddles the end of the deletion at 1,100,000.
    for (uint32_t i = 0; i < bookmarks; ++i) AnchorBenchU32(&t, i < kDeleteBookmarks ? 1000 + 100 * i : 1200000 + 100 * (i - kDeleteBookmarks));
    // A plex has one more CP than it has elements; this closing one lies beyond every bookmark.
    AnchorBenchU32(&t, kDeleteText + 2);
    // The first word of each element is the bookmark's own index, which pairs start i with end i
    // because both tables are written in the same order.
    for (uint32_t i = 0; i < bookmarks; ++i) AnchorBenchU16(&t, i), AnchorBenchU16(&t, 0);
    const uint32_t ends = uint32_t(t.size());
    for (uint32_t i = 0; i < bookmarks; ++i) AnchorBenchU32(&t, (i < kDeleteBookmarks ? 1000 + 100 * i : 1200000 + 100 * (i - kDeleteBookmarks)) + 30);
    AnchorBenchU32(&t, kDeleteText + 2);
    const uint32_t names = uint32_t(t.size());
    AnchorBenchU16(&t, 0xFFFF), AnchorBenchU16(&t, bookmarks), AnchorBenchU16(&t, 0);
    for (uint32_t i = 0; i < bookmarks; ++i) {
        const std::string n = "b" + std::to_string(i);
        // The length counts characters, not bytes: "b12" has length 3 and takes six bytes.
        AnchorBenchU16(&t, uint32_t(n.size()));
        for (char c : n) AnchorBenchU16(&t, uint8_t(c));
    }
    const uint32_t fields = uint32_t(t.size());
    const uint32_t fieldCount = kDeleteFields + kDeleteAfter;
    for (uint32_t i = 0; i < fieldCount; ++i) {
        const uint32_t at = i < kDeleteFields ? 1010 + 300 * i : 1200010 + 300 * (i - kDeleteFields);
        // Each field adds three entries, so the 1,000 fields left after the deletion must show as
        // a count of 3,000.
        AnchorBenchU32(&t, at), AnchorBenchU32(&t, at + 10), AnchorBenchU32(&t, at + 20);
    }
    AnchorBenchU32(&t, kDeleteText);
    // The length is given because the literal holds a zero byte, at which a plain C string would
    // end.
    for (uint32_t i = 0; i < fieldCount; ++i) t += std::string("\x13\x58\x14\0\x15\x80", 6);
    where->push_back({22, starts, ends - starts});
    where->push_back({23, ends, names - ends});
    where->push_back({21, names, fields - names});
    where->push_back({16, fields, uint32_t(t.size()) - fields});
    return t;
}

void BM_DeleteRangeWithBookmarksAndFields(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        TestDevice device;
        DocTestWorld world(device.Root());
        std::vector<PlexLocation> where;
        const std::string table = AnchorBenchTable(&where);
        const uint32_t stories[7] = {kDeleteText, 0, 0, 0, 0, 0, 0};
        if (!world.Open(MakeTestFib(stories, where), table, true, 0)) return state.SkipWithError("no model");
        auto* bookmarks = new DBkmkMgr();
        auto* fields = new DFld();
        world.SetObjects({bookmarks, fields});
        if (bookmarks->Init(&world.context, nullptr, false) || fields->Init(&world.context, 16))
            return state.SkipWithError("no plexes");
        state.ResumeTiming();

        const QelError e = world.Step(2, [&]() -> QelError {
            world.journal.NoteDeletion(500, 1100000);
            QelError r = bookmarks->OnTextDeleted(500, 1100000);
            if (r == kQelOk) r = fields->OnTextDeleted(500, 1100000);
            // The FIB's text length has to follow the deletion, here by 1,099,500 characters less.
            world.fib.AddCcpText(-int32_t(1100000 - 500));
            return r;
        });
        if (e != kQelOk) return state.SkipWithError("delete");
        state.PauseTiming();
        // Checks what is left, so that a quick deletion that missed entries is reported as an
        // error and not as a good time.
        if (bookmarks->GetCount() != kDeleteAfter || fields->count != 3 * kDeleteAfter) state.SkipWithError("wrong result");
        world.Close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DeleteRangeWithBookmarksAndFields)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

}  // namespace scribon
