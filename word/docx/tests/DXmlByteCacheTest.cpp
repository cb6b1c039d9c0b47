// The byte cache: entries in the table stream, deferred shifts, and its journal through undo, redo and
// crashes.
#include "foundation/base/ByteOrder.h"
#include "word/docx/DXmlByteCache.h"
#include "word/docx/tests/DocxTestWorld.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

namespace scribon {

namespace {

class ByteCacheRig {
public:
    explicit ByteCacheRig(const std::string& root) : world(root) {}
    ~ByteCacheRig() { Close(); }

    bool Open(bool fresh, uint32_t undoPosition, const std::string& table = std::string())
    {
        if (!world.Open(fresh, undoPosition, table)) return false;
        cache = new DXmlByteCache();
        openResult = cache->Init(&world.context, kXmlByteCacheKind);
        return openResult == kQelOk;
    }
    void Close()
    {
        if (cache) (void)cache->CloseFiles(false);
        delete cache;
        cache = nullptr;
        world.Close();
    }
    // The model's order: the byte cache sees the undo position before the change is counted.
    template <typename Edits> QelError Change(Edits edits)
    {
        QelError e = cache->StartChange();
        if (!e) e = edits();
        const QelError ended = cache->EndChange();
        world.state.changeCount = ++world.state.undoPosition;
        return e ? e : ended;
    }
    QelError Undo()
    {
        QelError e = cache->Undo();
        --world.state.undoPosition;
        return e;
    }
    QelError Redo()
    {
        QelError e = cache->Redo();
        ++world.state.undoPosition;
        return e;
    }
    std::vector<uint32_t> Entries()
    {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < cache->GetCount(); ++i) {
            uint32_t v = 0;
            if (cache->GetEntry(i, &v)) return {0xdeadbeef};
            out.push_back(v);
        }
        return out;
    }
    // The entries as stored, without the pending shifts.
    std::vector<uint32_t> Stored()
    {
        const uint32_t n = cache->GetCount();
        ByteCacheShift saved[2] = {cache->deferred[0], cache->deferred[1]};
        const uint32_t savedCount = cache->deferredCount;
        cache->deferredCount = 0;
        std::vector<uint32_t> out = Entries();
        cache->deferredCount = savedCount;
        cache->deferred[0] = saved[0];
        cache->deferred[1] = saved[1];
        (void)n;
        return out;
    }
    QelError Checkpoint()
    {
        QelError e = cache->Flush();
        if (!e) e = world.fib.Save();
        if (!e) e = world.table->file.FlushBuffer();
        return e;
    }

    DocxWorld world;
    DXmlByteCache* cache = nullptr;
    QelError openResult = 0;
};

std::string JournalBytes(const TestDevice& device)
{
    std::string b;
    (void)ReadHostFile(device.HostPath("/Temp/7xmlByteCache.qel"), b);
    return b;
}

TEST(DXmlByteCacheTest, DeferredShifts)
{
    TestDevice device;
    ByteCacheRig rig(device.Root());
    ASSERT_TRUE(rig.Open(true, 0));
    for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(rig.cache->Append(i * 10), kQelOk);

    // Typing at one place keeps one pending shift; reading sees it, the stored values do not yet.
    ASSERT_EQ(rig.cache->AddDeferredShift(40, 69, 500, 10), kQelOk);
    ASSERT_EQ(rig.cache->AddDeferredShift(40, 69, 510, 5), kQelOk);
    ASSERT_EQ(rig.cache->deferredCount, 1u);
    EXPECT_EQ(rig.cache->deferred[0].threshold, 500u);
    EXPECT_EQ(rig.cache->deferred[0].delta, 15);
    struct {
        uint32_t index, value;
    } reads[] = {{50, 515}, {49, 490}, {69, 705}, {75, 750}};
    for (const auto& r : reads) {
        uint32_t v = 0;
        ASSERT_EQ(rig.cache->GetEntry(r.index, &v), kQelOk);
        EXPECT_EQ(v, r.value) << r.index;
    }
    EXPECT_EQ(rig.Stored()[50], 500u);

    struct Step {
        const char* what;
        ByteCacheShift shift;
        uint32_t pendingAfter;
        bool storedMoves; // the earlier shifts were applied
    } steps[] = {
        {"disjoint range waits beside", {0, 9, 0, 1}, 2, false},
        {"a third shift applies the two pending", {80, 89, 0, 1}, 1, true},
        {"a range that meets a pending one applies it first", {85, 95, 0, 1}, 1, true},
        {"a range that contains a pending one applies it first", {10, 99, 0, 1}, 1, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const std::vector<uint32_t> seenBefore = rig.Entries();
        const std::vector<uint32_t> storedBefore = rig.Stored();
        ASSERT_EQ(rig.cache->AddDeferredShift(s.shift.first, s.shift.last, s.shift.threshold, s.shift.delta), kQelOk);
        EXPECT_EQ(rig.cache->deferredCount, s.pendingAfter);
        EXPECT_EQ(rig.Stored() != storedBefore, s.storedMoves);
        // What a reader sees is the earlier view plus the new shift, whether applied or pending.
        std::vector<uint32_t> expected = seenBefore;
        for (uint32_t i = s.shift.first; i <= s.shift.last; ++i)
            if (expected[i] >= s.shift.threshold) expected[i] += uint32_t(s.shift.delta);
        EXPECT_EQ(rig.Entries(), expected);
    }
}

TEST(DXmlByteCacheTest, EntryEditsAndTheirBounds)
{
    TestDevice device;
    ByteCacheRig rig(device.Root());
    ASSERT_TRUE(rig.Open(true, 0));
    ASSERT_EQ(rig.Change([&] {
        for (uint32_t v : {100u, 200u, 300u})
            if (QelError e = rig.cache->Append(v)) return e;
        return kQelOk;
    }), kQelOk);
    EXPECT_TRUE(JournalBytes(device).empty()); // appending writes no record
    ASSERT_EQ(rig.Checkpoint(), kQelOk);
    EXPECT_EQ(rig.world.fib.GetLcb(kXmlByteCacheKind), 12u);

    struct Bad {
        const char* what;
        std::function<QelError()> call;
    } bad[] = {
        {"get past the end", [&] { uint32_t v; return rig.cache->GetEntry(3, &v); }},
        {"insert past the end", [&] { return rig.cache->InsertEntry(4, 1); }},
        {"remove at the count", [&] { return rig.cache->RemoveEntry(3); }},
        {"set at the count", [&] { return rig.cache->SetEntry(3, 1); }},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        EXPECT_EQ(b.call(), wpdmErrIndexOutOfRange);
        EXPECT_EQ(rig.cache->GetCount(), 3u);
    }
    // An entry after the last one: undoing the removal of the last paragraph needs it.
    ASSERT_EQ(rig.Change([&] { return rig.cache->RemoveEntry(2); }), kQelOk);
    ASSERT_EQ(rig.Change([&] { return rig.cache->InsertEntry(2, 333); }), kQelOk);
    EXPECT_EQ(rig.Entries(), (std::vector<uint32_t>{100, 200, 333}));
    ASSERT_EQ(rig.Undo(), kQelOk);
    EXPECT_EQ(rig.Entries(), (std::vector<uint32_t>{100, 200}));
    ASSERT_EQ(rig.Undo(), kQelOk);
    EXPECT_EQ(rig.Entries(), (std::vector<uint32_t>{100, 200, 300}));
    ASSERT_EQ(rig.Redo(), kQelOk);
    ASSERT_EQ(rig.Redo(), kQelOk);
    EXPECT_EQ(rig.Entries(), (std::vector<uint32_t>{100, 200, 333}));

    // A change that alters no entry writes no chunk; undo at the journal's start changes nothing.
    ASSERT_EQ(rig.Checkpoint(), kQelOk);
    const std::string journal = JournalBytes(device);
    ASSERT_FALSE(journal.empty());
    ASSERT_EQ(rig.Change([] { return kQelOk; }), kQelOk);
    ASSERT_EQ(rig.Checkpoint(), kQelOk);
    EXPECT_EQ(JournalBytes(device), journal);
    ASSERT_EQ(rig.Undo(), kQelOk);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(rig.Undo(), kQelOk);
    EXPECT_EQ(rig.Entries(), (std::vector<uint32_t>{100, 200, 300}));
}

TEST(DXmlByteCacheTest, DeletedBytesKeepTheirOffsetsThroughUndo)
{
    TestDevice device;
    ByteCacheRig rig(device.Root());
    ASSERT_TRUE(rig.Open(true, 0));
    const std::vector<uint32_t> original{50, 480, 490, 499, 500, 600};
    for (uint32_t v : original) ASSERT_EQ(rig.cache->Append(v), kQelOk);
    // Bytes [480, 500) deleted: offsets at or after 500 move back 20, those inside stay.
    ASSERT_EQ(rig.Change([&] { return rig.cache->AddDeferredShift(0, 5, 500, -20); }), kQelOk);
    EXPECT_EQ(rig.Entries(), (std::vector<uint32_t>{50, 480, 490, 499, 480, 580}));
    ASSERT_EQ(rig.Undo(), kQelOk);
    EXPECT_EQ(rig.Entries(), original);
    ASSERT_EQ(rig.Redo(), kQelOk);
    EXPECT_EQ(rig.Entries(), (std::vector<uint32_t>{50, 480, 490, 499, 480, 580}));
}

// Shifts over more entries than are read at once: every entry at or past the threshold in the range moves
// once, those in deleted bytes stay, and undo and redo give both states back.
TEST(DXmlByteCacheTest, ShiftsOverManyEntriesMoveEachOnceThroughUndoAndRedo)
{
    struct Case {
        uint32_t first, last, threshold;
        int32_t delta;
    } cases[] = {
        {0, 999, 0, 5}, {3, 990, 20000, 67}, {255, 257, 9000, -100}, {100, 900, 18500, -370}, {999, 999, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.last << " at " << c.threshold << " by " << c.delta);
        TestDevice device;
        ByteCacheRig rig(device.Root());
        ASSERT_TRUE(rig.Open(true, 0));
        std::vector<uint32_t> original, shifted;
        for (uint32_t i = 0; i < 1000; ++i) {
            original.push_back(i * 37);
            ASSERT_EQ(rig.cache->Append(i * 37), kQelOk);
        }
        shifted = original;
        for (uint32_t i = c.first; i <= c.last; ++i)
            if (shifted[i] >= c.threshold)
                shifted[i] += uint32_t(c.delta);
        ASSERT_EQ(rig.Change([&] { return rig.cache->AddDeferredShift(c.first, c.last, c.threshold, c.delta); }),
                  kQelOk);
        // A shift that opens bytes goes on waiting after its change; one that closes bytes is applied.
        EXPECT_EQ(rig.cache->deferredCount, c.delta > 0 ? 1u : 0u);
        EXPECT_EQ(rig.Entries(), shifted);
        ASSERT_EQ(rig.Undo(), kQelOk);
        EXPECT_EQ(rig.Entries(), original);
        ASSERT_EQ(rig.Redo(), kQelOk);
        EXPECT_EQ(rig.Entries(), shifted);
        ASSERT_EQ(rig.Checkpoint(), kQelOk);
        EXPECT_EQ(rig.Stored(), shifted);
        rig.Close();
    }
}

// A new paragraph's entry goes in while the shift of the edit before it still waits: the shift keeps
// waiting when the entry can be stored to read right, and undo and redo give the same entries.
TEST(DXmlByteCacheTest, AnEntryInsertedUnderAWaitingShiftKeepsItWaiting) {
    struct Case {
        const char* what;
        int32_t delta;
        uint32_t index, value;
        bool waits;
    } cases[] = {
        {"inside the range, past the moved bytes", 10, 5, 560, true},
        {"inside the range, before the threshold", 10, 5, 495, true},
        {"inside the range, in the bytes the shift opened", 10, 5, 505, false},
        {"at the range's first index", 10, 2, 520, true},
        {"right after the range's last index", 10, 9, 900, true},
        {"at the count", 10, 10, 999, true},
        {"inside a range that moves back", -20, 6, 700, true},
        {"inside a range that moves back, before the threshold", -20, 6, 485, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDevice device;
        ByteCacheRig rig(device.Root());
        ASSERT_TRUE(rig.Open(true, 0));
        std::vector<uint32_t> before;
        for (uint32_t i = 0; i < 10; ++i) {
            before.push_back(400 + i * 50);
            ASSERT_EQ(rig.cache->Append(before.back()), kQelOk);
        }
        std::vector<uint32_t> expected = before;
        for (uint32_t i = 2; i <= 8; ++i)
            if (expected[i] >= 500)
                expected[i] += uint32_t(c.delta);
        expected.insert(expected.begin() + c.index, c.value);
        ASSERT_EQ(rig.Change([&] {
            if (QelError e = rig.cache->AddDeferredShift(2, 8, 500, c.delta))
                return e;
            if (QelError e = rig.cache->InsertEntry(c.index, c.value))
                return e;
            EXPECT_EQ(rig.cache->deferredCount, c.waits ? 1u : 0u);
            EXPECT_EQ(rig.Entries(), expected);
            // A second entry behind the first one, as the next Enter key adds it.
            if (QelError e = rig.cache->InsertEntry(c.index + 1, c.value + 1))
                return e;
            expected.insert(expected.begin() + c.index + 1, c.value + 1);
            EXPECT_EQ(rig.Entries(), expected);
            return kQelOk;
        }),
                  kQelOk);
        EXPECT_EQ(rig.cache->deferredCount, c.delta > 0 && c.waits ? 1u : 0u);
        EXPECT_EQ(rig.Entries(), expected);
        ASSERT_EQ(rig.Undo(), kQelOk);
        EXPECT_EQ(rig.Entries(), before);
        ASSERT_EQ(rig.Redo(), kQelOk);
        EXPECT_EQ(rig.Entries(), expected);
        ASSERT_EQ(rig.Checkpoint(), kQelOk);
        EXPECT_EQ(rig.cache->deferredCount, 0u);
        EXPECT_EQ(rig.Stored(), expected);
    }
}

// Shifts that open bytes wait past the end of their change, their records written; later changes add
// to them, insert entries under them or force them into the stored entries. Each step's entries read
// right at once, after undoing and redoing everything, and after a restore: the table as it was before
// the first change, taken up with the journal and redone step by step.
TEST(DXmlByteCacheTest, WaitingShiftsOutliveTheirChangeAndTheJournalReplaysThem) {
    enum Op {
        kEnter,
        kTypeInside,
        kCloseBytes,
        kTakeBack,
        kTakeBackMore,
        kSetElsewhere,
        kInsertUnder,
        kRemove,
        kFlush
    };
    struct Case {
        const char* what;
        std::vector<Op> ops; // one change each
    } cases[] = {
        {"Enter keys, one a change", {kEnter, kEnter, kEnter, kEnter, kEnter, kEnter}},
        {"Enter keys, typing after them in a later change",
         {kEnter, kEnter, kTypeInside, kEnter, kTypeInside}},
        {"Enter keys, then bytes closed where they went in", {kEnter, kEnter, kCloseBytes, kEnter, kEnter}},
        {"Enter keys, then some of their bytes taken back", {kEnter, kEnter, kTakeBack, kEnter, kTakeBack}},
        {"an Enter key, then more bytes taken back than it opened", {kEnter, kTakeBackMore, kEnter}},
        {"Enter keys, then an entry set elsewhere", {kEnter, kEnter, kSetElsewhere, kEnter}},
        {"entries inserted under a waiting shift in later changes",
         {kEnter, kInsertUnder, kEnter, kInsertUnder}},
        {"an entry removed while a shift waits", {kEnter, kEnter, kRemove, kEnter}},
        {"a flush between the changes", {kEnter, kEnter, kFlush, kEnter, kEnter}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDevice device;
        std::vector<std::vector<uint32_t>> snapshots;
        std::string original;
        uint32_t changes = 0;
        {
            ByteCacheRig rig(device.Root());
            ASSERT_TRUE(rig.Open(true, 0));
            std::vector<uint32_t> reference;
            for (uint32_t i = 0; i < 40; ++i) {
                reference.push_back(100 + i * 100);
                ASSERT_EQ(rig.cache->Append(reference.back()), kQelOk);
            }
            ASSERT_EQ(rig.Checkpoint(), kQelOk);
            original = DocxReadWhole(rig.world.table);
            snapshots.push_back(reference);
            // The place of the edits: the start tag of the paragraph at `at`, as a new paragraph goes in
            // before it at each Enter key (the model's order: the bytes, then the entry).
            uint32_t at = 10;
            auto shift = [&](uint32_t first, uint32_t threshold, int32_t delta) {
                const uint32_t last = uint32_t(reference.size()) - 1;
                for (uint32_t i = first; i <= last; ++i)
                    if (reference[i] >= threshold)
                        reference[i] += uint32_t(delta);
                return rig.cache->AddDeferredShift(first, last, threshold, delta);
            };
            for (Op op : c.ops) {
                if (op == kFlush) {
                    ASSERT_EQ(rig.Checkpoint(), kQelOk);
                    EXPECT_EQ(rig.cache->deferredCount, 0u);
                    EXPECT_EQ(rig.Stored(), reference);
                    continue;
                }
                ASSERT_EQ(rig.Change([&]() -> QelError {
                    const uint32_t place = reference[at];
                    switch (op) {
                    case kEnter:
                        if (QelError e = shift(at, place, 67))
                            return e;
                        if (QelError e = rig.cache->InsertEntry(at, place))
                            return e;
                        reference.insert(reference.begin() + at, place);
                        ++at;
                        return kQelOk;
                    case kTypeInside: // a letter inside the paragraph at `at`
                        return shift(at + 1, place + 40, 1);
                    case kCloseBytes: // the empty paragraph before `at` loses 20 bytes of its own
                        return shift(at, place - 30, -20);
                    case kTakeBack: // the 20 bytes right before the paragraph at `at` go
                        return shift(at, place, -20);
                    case kTakeBackMore:
                        return shift(at, place, -100);
                    case kSetElsewhere:
                        reference[2] = 123;
                        return rig.cache->SetEntry(2, 123);
                    case kInsertUnder: { // a row's entry inside the paragraph after `at`, past the edits
                        const uint32_t value = reference[at + 1] + 10;
                        reference.insert(reference.begin() + at + 2, value);
                        return rig.cache->InsertEntry(at + 2, value);
                    }
                    case kRemove:
                        reference.erase(reference.begin() + 30);
                        return rig.cache->RemoveEntry(30);
                    default:
                        return kQelOk;
                    }
                }),
                          kQelOk);
                ++changes;
                snapshots.push_back(reference);
                ASSERT_EQ(rig.Entries(), reference);
                if (op == kEnter || op == kTakeBack)
                    EXPECT_EQ(rig.cache->deferredCount, 1u) << "the shift waits";
                if (op == kTakeBackMore || op == kCloseBytes)
                    EXPECT_EQ(rig.cache->deferredCount, 0u) << "the shift closed bytes in all: applied";
            }
            for (uint32_t step = changes; step > 0; --step) {
                ASSERT_EQ(rig.Undo(), kQelOk);
                ASSERT_EQ(rig.Entries(), snapshots[step - 1]) << step;
            }
            for (uint32_t step = 1; step <= changes; ++step) {
                ASSERT_EQ(rig.Redo(), kQelOk);
                ASSERT_EQ(rig.Entries(), snapshots[step]) << step;
            }
            ASSERT_EQ(rig.cache->FlushJournal(), kQelOk);
        }
        ByteCacheRig restored(device.Root());
        ASSERT_TRUE(restored.Open(false, 0, original));
        ASSERT_EQ(restored.Entries(), snapshots[0]);
        for (uint32_t step = 1; step <= changes; ++step) {
            ASSERT_EQ(restored.Redo(), kQelOk);
            ASSERT_EQ(restored.Entries(), snapshots[step]) << step;
        }
        ASSERT_EQ(restored.Checkpoint(), kQelOk);
        EXPECT_EQ(restored.Stored(), snapshots[changes]);
    }
}

// Random inserts, removals, sets and shifts against a vector, undone and redone, then the same file
// taken up again after the run.
TEST(DXmlByteCacheTest, RandomEditsUndoneAndRedone)
{
    TestDevice device;
    std::mt19937 rng(31337);
    std::vector<uint32_t> reference;
    std::vector<std::vector<uint32_t>> snapshots;
    ByteCacheRig rig(device.Root());
    ASSERT_TRUE(rig.Open(true, 0));
    for (uint32_t i = 0; i < 200; ++i) {
        reference.push_back(i * 37);
        ASSERT_EQ(rig.cache->Append(i * 37), kQelOk);
    }
    snapshots.push_back(reference);
    const int steps = 60;
    for (int step = 0; step < steps; ++step) {
        ASSERT_EQ(rig.Change([&] {
            const int edits = 1 + int(rng() % 5);
            for (int n = 0; n < edits; ++n) {
                const uint32_t count = uint32_t(reference.size());
                switch (rng() % 4) {
                case 0: {
                    const uint32_t at = uint32_t(rng() % (count + 1)); // the end included
                    const uint32_t v = rng() % 20000;
                    if (QelError e = rig.cache->InsertEntry(at, v)) return e;
                    reference.insert(reference.begin() + at, v);
                    break;
                }
                case 1: {
                    if (count < 2) break;
                    const uint32_t at = rng() % 3 == 0 ? count - 1 : uint32_t(rng() % count);
                    if (QelError e = rig.cache->RemoveEntry(at)) return e;
                    reference.erase(reference.begin() + at);
                    break;
                }
                case 2: {
                    const uint32_t at = uint32_t(rng() % count), v = rng() % 20000;
                    if (QelError e = rig.cache->SetEntry(at, v)) return e;
                    reference[at] = v;
                    break;
                }
                default: {
                    const uint32_t first = uint32_t(rng() % count);
                    const uint32_t last = first + uint32_t(rng() % (count - first));
                    const uint32_t threshold = rng() % 20000;
                    const int32_t delta = int32_t(rng() % 400) - 200;
                    if (QelError e = rig.cache->AddDeferredShift(first, last, threshold, delta)) return e;
                    for (uint32_t i = first; i <= last; ++i)
                        if (reference[i] >= threshold) reference[i] += uint32_t(delta);
                    break;
                }
                }
            }
            return kQelOk;
        }), kQelOk) << step;
        snapshots.push_back(reference);
        ASSERT_EQ(rig.Entries(), reference) << step;
    }
    for (int step = steps; step > 0; --step) {
        ASSERT_EQ(rig.Undo(), kQelOk) << step;
        ASSERT_EQ(rig.Entries(), snapshots[step - 1]) << step;
    }
    for (int step = 1; step <= steps; ++step) {
        ASSERT_EQ(rig.Redo(), kQelOk) << step;
        ASSERT_EQ(rig.Entries(), snapshots[step]) << step;
    }
    ASSERT_EQ(rig.Checkpoint(), kQelOk);
    std::string table = DocxReadWhole(rig.world.table);
    rig.Close();

    // Taken up again at the undo position: the journal is walked and placed, undo goes on.
    ByteCacheRig again(device.Root());
    ASSERT_TRUE(again.Open(false, steps, table));
    ASSERT_EQ(again.Entries(), snapshots[steps]);
    for (int step = steps; step > steps - 10; --step) {
        ASSERT_EQ(again.Undo(), kQelOk) << step;
        ASSERT_EQ(again.Entries(), snapshots[step - 1]) << step;
    }
}

TEST(DXmlByteCacheTest, TornAndDamagedJournals)
{
    TestDevice device;
    std::string table, journal;
    std::vector<std::vector<uint32_t>> snapshots;
    {
        ByteCacheRig rig(device.Root());
        ASSERT_TRUE(rig.Open(true, 0));
        for (uint32_t v : {10u, 20u, 30u, 40u}) ASSERT_EQ(rig.cache->Append(v), kQelOk);
        snapshots.push_back(rig.Entries());
        ASSERT_EQ(rig.Change([&] { return rig.cache->SetEntry(1, 21); }), kQelOk);
        snapshots.push_back(rig.Entries());
        ASSERT_EQ(rig.Change([&] {
            QelError e = rig.cache->InsertEntry(4, 50);
            return e ? e : rig.cache->AddDeferredShift(0, 4, 25, 5);
        }), kQelOk);
        snapshots.push_back(rig.Entries());
        ASSERT_EQ(rig.Checkpoint(), kQelOk);
        table = DocxReadWhole(rig.world.table);
        rig.Close();
        journal = JournalBytes(device);
    }
    const std::string journalPath = device.HostPath("/Temp/7xmlByteCache.qel");

    // Cut anywhere: taken up, every chunk is whole or refused as damage; a crash's open chunk (its
    // header still the placeholders) is dropped.
    for (size_t cut = 0; cut < journal.size(); ++cut) {
        SCOPED_TRACE(cut);
        ASSERT_TRUE(WriteHostFile(journalPath, journal.substr(0, cut)));
        ByteCacheRig rig(device.Root());
        const bool opened = rig.Open(false, 2, table);
        if (!opened) {
            EXPECT_EQ(rig.openResult, wordErrCorruptJournal);
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            const QelError e = rig.Undo();
            EXPECT_TRUE(e == kQelOk || e == wordErrCorruptJournal) << e;
        }
    }
    std::string open = journal;
    const std::string placeholders("\xfe\x7f\xfe\x7f\xfe\x7f\xfe\x7f", 8);
    // The second chunk's header as a crash left it: dropped, the first chunk still undoes.
    const uint32_t firstChunkEnd = 8 + 14 + 8;
    open.replace(firstChunkEnd, 8, placeholders);
    ASSERT_TRUE(WriteHostFile(journalPath, open));
    {
        ByteCacheRig rig(device.Root());
        ASSERT_TRUE(rig.Open(false, 1, table)) << rig.openResult;
        EXPECT_EQ(JournalBytes(device).size(), firstChunkEnd);
        rig.Close();
    }

    struct Damage {
        const char* what;
        size_t at;
        std::string bytes;
    } damages[] = {
        {"unknown record kind", 8, std::string("\x09", 1)},
        {"closing kind differs", 8 + 13, std::string("\x01", 1)},
        {"trailer differs", 8 + 14, std::string("\x05\x00\x00\x00", 4)},
        {"count past the file", 4, std::string("\x00\x10\x00\x00", 4)},
        {"placeholders in the middle", 0, placeholders + std::string(journal, 8, 14) + placeholders},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        std::string b = journal;
        b.replace(d.at, d.bytes.size(), d.bytes);
        ASSERT_TRUE(WriteHostFile(journalPath, b));
        ByteCacheRig rig(device.Root());
        const bool opened = rig.Open(false, 2, table);
        if (std::string(d.what) == "placeholders in the middle") {
            // Everything from the open chunk on is dropped: nothing left to undo.
            ASSERT_TRUE(opened);
            ASSERT_EQ(rig.Undo(), kQelOk);
            EXPECT_EQ(rig.Entries(), snapshots[2]);
            continue;
        }
        EXPECT_FALSE(opened);
        EXPECT_EQ(rig.openResult, wordErrCorruptJournal);
    }
}

} // namespace

}  // namespace scribon
