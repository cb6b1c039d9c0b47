// The extent-mapped stream against a byte vector: randomized writes, insertions, deletions,
// resizes and re-bases; an allocation failure at every step leaves the stream as it was; a lower
// read failure reaches the caller as itself.
#include "workbook/fileio/ExtentStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "workbook/engine/testing/EngineTestHost.h"

namespace {

// Drives the extent stream and a plain byte vector through the same seeded operations and compares
// them. An in-memory lower stream supplies the base bytes and can be told to fail, while a
// counting allocator shows what the stream holds. The fixture ties these together and closes the
// stream before the final count. RandomStep changes the model only after the stream has succeeded,
// so a failed step leaves both sides comparable. Several tests also look directly into the extent
// table, so they depend on its layout as well as on the bytes read.
struct ExtentLower {
    std::vector<uint8_t> bytes;
    QelError failWith = kQelOk;
};

// The returned stream keeps a pointer to the lower object, so that object must outlive it and stay
// at the same address.
BiffStream ExtentLowerStream(ExtentLower* lower) {
    BiffStream s{};
    s.read = [](void* user, void* buffer, uint32_t count, uint64_t position, QelError* error) -> uint32_t {
        auto* l = static_cast<ExtentLower*>(user);
        // Tested before the position, so an injected failure wins even for a read past the end.
        if (l->failWith) {
            *error = l->failWith;
            return 0;
        }
        if (position >= l->bytes.size()) {
            *error = vfileErrEOF;
            return 0;
        }
        uint32_t n = uint32_t(std::min<uint64_t>(count, l->bytes.size() - position));
        memcpy(buffer, l->bytes.data() + position, n);
        // A short read returns its bytes and the end-of-data code together: 10 bytes asked at
        // position 95 of 100 give 5 and vfileErrEOF.
        if (n < count) *error = vfileErrEOF;
        return n;
    };
    s.getSize = [](void* user) -> uint64_t { return static_cast<ExtentLower*>(user)->bytes.size(); };
    s.user = lower;
    return s;
}

// Compares only the byte count; the error code is not looked at.
std::vector<uint8_t> ReadAll(ExtentStream* s) {
    std::vector<uint8_t> out(ExtentStreamGetSize(s));
    QelError e = kQelOk;
    EXPECT_EQ(ExtentStreamRead(s, out.data(), uint32_t(out.size()), 0, &e), out.size());
    return out;
}

// The allocator and the stream hold the addresses of state and lower, so a fixture must not be
// copied or moved.
struct ExtentFixture {
    FailingAllocator state;
    ExtentLower lower;
    ExtentStream* stream = nullptr;
    explicit ExtentFixture(size_t baseSize, uint32_t seed = 1) {
        std::mt19937 rng(seed);
        lower.bytes.resize(baseSize);
        for (auto& b : lower.bytes) b = uint8_t(rng());
        ExtentStreamConfig config{};
        config.base = ExtentLowerStream(&lower);
        config.allocator = FailingAllocatorMake(&state);
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_EQ(ExtentStreamCreate(&config, &stream), kQelOk);
    }
    ~ExtentFixture() {
        ExtentStreamClose(&stream);
        // Runs after the close, so a block or table still counted here was leaked by the test's
        // operations.
        EXPECT_EQ(state.live, 0);
    }
};

// One random operation applied to both the stream and the model; returns the stream's error.
QelError RandomStep(std::mt19937& rng, ExtentStream* s, std::vector<uint8_t>* model, bool applyModel) {
    const uint32_t size = uint32_t(model->size());
    const int op = int(rng() % 5);
    // Reaches up to 19 bytes past the end, so operations beyond the data are covered too, also on
    // an empty stream.
    uint32_t at = size ? uint32_t(rng() % (size + 20)) : uint32_t(rng() % 20);
    uint32_t n = 1 + uint32_t(rng() % 300);
    std::vector<uint8_t> data(n);
    for (auto& b : data) b = uint8_t(rng());
    QelError e = kQelOk;
    switch (op) {
    case 0: // overwrite, maybe past the end
        if (ExtentStreamWrite(s, data.data(), n, at, &e) != n) return e;
        if (applyModel) {
            // A write past the end fills the gap with zeros: size 100, at 110, n 5 gives 115
            // bytes, with 100 to 109 zero.
            if (at + n > model->size()) model->resize(at + n, 0);
            memcpy(model->data() + at, data.data(), n);
        }
        return kQelOk;
    case 1: // insert
        if (ExtentStreamInsert(s, data.data(), n, at, &e) != n) return e;
        if (applyModel) {
            // Inserting at or beyond the end has nothing to shift: the gap is zero-filled and the
            // data appended.
            if (at >= model->size()) {
                model->resize(at, 0);
                model->insert(model->end(), data.begin(), data.end());
            } else {
                model->insert(model->begin() + at, data.begin(), data.end());
            }
        }
        return kQelOk;
    case 2: // delete
        if ((e = ExtentStreamDelete(s, at, n)) != kQelOk) return e;
        // A deletion starting past the end succeeds and changes nothing; one that crosses the end
        // is cut off there.
        if (applyModel && at < model->size())
            model->erase(model->begin() + at, model->begin() + std::min<size_t>(model->size(), at + n));
        return kQelOk;
    case 3: { // resize
        // Drawn before the stream is called, so a failed resize uses up as many random numbers as
        // a successful one.
        uint32_t to = uint32_t(rng() % (size + 400));
        if ((e = ExtentStreamSetSize(s, to)) != kQelOk) return e;
        if (applyModel) model->resize(to, 0);
        return kQelOk;
    }
    default: { // read a window and compare
        std::vector<uint8_t> got(n);
        uint32_t read = ExtentStreamRead(s, got.data(), n, at, &e);
        // With size 100, at 95 and n 10 the stream must give 5 bytes; from the end onwards it must
        // give none.
        uint32_t expect = at < size ? std::min(n, size - at) : 0;
        EXPECT_EQ(read, expect);
        if (read < n) EXPECT_EQ(e, vfileErrEOF);
        // The offset is capped at size to keep the pointer inside the model when at lies past the
        // end; read is 0 then.
        EXPECT_EQ(memcmp(got.data(), model->data() + std::min(at, size), read), 0);
        return kQelOk;
    }
    }
}

TEST(ExtentStream, RandomizedOperationsMatchAByteVector) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        ExtentFixture f(5000, seed);
        std::vector<uint8_t> model = f.lower.bytes;
        // A fixed seed per round makes a failing step repeatable from the seed and step printed
        // with it.
        std::mt19937 rng(seed * 7919);
        for (int step = 0; step < 1500; ++step) {
            ASSERT_EQ(RandomStep(rng, f.stream, &model, true), kQelOk) << "seed " << seed << " step " << step;
            ASSERT_EQ(ExtentStreamGetSize(f.stream), model.size()) << "seed " << seed << " step " << step;
            // Extents stay sorted, contiguous and non-empty.
            for (uint32_t i = 0; i < f.stream->count; ++i) {
                ASSERT_GT(f.stream->table[i].length, 0u);
                // Each extent starts where the previous one ends, the first at 0: lengths 3 and
                // 100 need starts 0 and 3.
                ASSERT_EQ(f.stream->table[i].start, i ? f.stream->table[i - 1].start + f.stream->table[i - 1].length : 0);
            }
            // The whole content is compared once per 100 steps; the cheaper size and table checks
            // run on each step.
            if (step % 100 == 99) {
                ASSERT_EQ(ReadAll(f.stream), model) << "seed " << seed << " step " << step;
            }
        }
        ASSERT_EQ(ReadAll(f.stream), model);
        // A re-base drops every change and maps the lower stream again.
        BiffStream base = ExtentLowerStream(&f.lower);
        ExtentStreamRebase(f.stream, &base);
        EXPECT_EQ(ReadAll(f.stream), f.lower.bytes);
        // The base is not empty, so one extent covers all 5000 bytes.
        EXPECT_EQ(f.stream->count, 1u);
    }
}

TEST(ExtentStream, AllocationFailureAtEveryStepLeavesTheStreamAsItWas) {
    ExtentFixture f(3000, 3);
    std::vector<uint8_t> model = f.lower.bytes;
    std::mt19937 rng(11);
    int failures = 0;
    for (int step = 0; step < 400; ++step) {
        // The same operation first fails its first allocation, then runs for real.
        std::mt19937 replay = rng;
        // Copied out because the operation may change the table in place.
        std::vector<Extent> before(f.stream->table, f.stream->table + f.stream->count);
        std::vector<uint8_t> contents = ReadAll(f.stream);
        f.state.calls = 0;
        f.state.failAt = 1;
        f.state.persistent = true;
        // Runs on a copy of the generator, so after a failure rng still stands at the start of
        // this same operation.
        QelError e = RandomStep(replay, f.stream, &model, true);
        f.state.failAt = 0;
        if (e == kQelOk) {
            // It needed no memory and went through.
            rng = replay;
            // The stream and the model have both advanced already; running the step again would
            // apply a second change.
            continue;
        }
        {
            ++failures;
            ASSERT_EQ(e, generalErrMemoryError);
            ASSERT_EQ(f.stream->count, before.size()) << "step " << step;
            for (size_t i = 0; i < before.size(); ++i) {
                ASSERT_EQ(f.stream->table[i].start, before[i].start);
                ASSERT_EQ(f.stream->table[i].length, before[i].length);
            }
            ASSERT_EQ(ReadAll(f.stream), contents) << "step " << step;
        }
        // Repeats the failed operation with memory available, which also shows that the failure
        // left the stream usable.
        ASSERT_EQ(RandomStep(rng, f.stream, &model, true), kQelOk);
    }
    // Guards against a vacuous pass: reads and other steps that allocate nothing never reach the
    // checks above.
    EXPECT_GT(failures, 100);
    EXPECT_EQ(ReadAll(f.stream), model);
}

TEST(ExtentStream, ASnapshotRestoresOrKeepsEveryChangeWithoutLeaking) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        ExtentFixture f(4000, seed);
        std::vector<uint8_t> model = f.lower.bytes;
        std::mt19937 rng(seed * 31);
        for (int round = 0; round < 60; ++round) {
            // A few changes between snapshots, so that memory extents are shared by the next one.
            for (int i = 0; i < 5; ++i) ASSERT_EQ(RandomStep(rng, f.stream, &model, true), kQelOk);
            ExtentSnapshot snapshot;
            const int64_t live = f.state.live;
            ASSERT_EQ(ExtentStreamTakeSnapshot(f.stream, &snapshot), kQelOk);
            EXPECT_EQ(f.state.live, live + 1) << "one table, the blocks shared";
            // The model stays at the snapshot's state while edited follows the changes made after
            // it.
            std::vector<uint8_t> edited = model;
            for (int i = 0; i < 8; ++i) ASSERT_EQ(RandomStep(rng, f.stream, &edited, true), kQelOk);
            ASSERT_EQ(ReadAll(f.stream), edited);
            // Odd rounds go back to the snapshot, even rounds keep the edits, so both ways of
            // ending a snapshot alternate on one stream.
            if (round % 2) {
                ExtentStreamRestoreSnapshot(f.stream, &snapshot);
                ASSERT_EQ(ReadAll(f.stream), model) << "seed " << seed << " round " << round;
            } else {
                ExtentStreamDropSnapshot(f.stream, &snapshot);
                // The kept edits become the starting point of the next round.
                model = edited;
                ASSERT_EQ(ReadAll(f.stream), model) << "seed " << seed << " round " << round;
            }
            // An extent backed by a memory block must have source 0; extents without a block are
            // not restricted.
            for (uint32_t i = 0; i < f.stream->count; ++i)
                ASSERT_TRUE(!f.stream->table[i].block || f.stream->table[i].source == 0);
        }
        // Every block held is one the stream lists: the fixture checks that nothing is left after close.
        uint32_t blocks = 0;
        // Counts one block per memory extent, so the sum fits only if no two extents share one:
        // three such extents mean five live allocations.
        for (uint32_t i = 0; i < f.stream->count; ++i) blocks += f.stream->table[i].block != nullptr;
        EXPECT_EQ(f.state.live, int64_t(blocks) + 2) << "stream record and table";
    }
}

TEST(ExtentStream, InsertionsShareOneMemoryExtent) {
    ExtentFixture f(100);
    QelError e = kQelOk;
    const uint8_t a[3] = {1, 2, 3}, b[2] = {4, 5}, c[1] = {6};
    ASSERT_EQ(ExtentStreamInsert(f.stream, a, 3, 0, &e), 3u);
    // The new bytes take 0 to 2 and the untouched base extent moves up to start at 3.
    ASSERT_EQ(f.stream->count, 2u);
    EXPECT_TRUE(f.stream->table[0].block);
    EXPECT_EQ(f.stream->table[1].start, 3u);
    // At the same place again: in front of the first, in the same block.
    ASSERT_EQ(ExtentStreamInsert(f.stream, b, 2, 0, &e), 2u);
    // Right behind the inserted bytes: appended to that block.
    ASSERT_EQ(ExtentStreamInsert(f.stream, c, 1, 5, &e), 1u);
    // Position 5 is both the end of the memory extent and the start of the base extent; the byte
    // must join the former, not open a third.
    EXPECT_EQ(f.stream->count, 2u);
    std::vector<uint8_t> all = ReadAll(f.stream);
    EXPECT_EQ(std::vector<uint8_t>(all.begin(), all.begin() + 6), (std::vector<uint8_t>{4, 5, 1, 2, 3, 6}));
}

TEST(ExtentStream, ALowerReadFailureIsReportedAsItself) {
    ExtentFixture f(100);
    // Set after the fixture has created the stream, so only the read below meets the failure.
    f.lower.failWith = vfileErrUnknown;
    uint8_t buffer[10];
    QelError e = kQelOk;
    EXPECT_EQ(ExtentStreamRead(f.stream, buffer, 10, 0, &e), 0u);
    EXPECT_EQ(e, vfileErrUnknown);
    f.lower.failWith = kQelOk;
    // The true end of the stream is the end-of-data code.
    e = kQelOk;
    EXPECT_EQ(ExtentStreamRead(f.stream, buffer, 10, 95, &e), 5u);
    EXPECT_EQ(e, vfileErrEOF);
}

} // namespace
