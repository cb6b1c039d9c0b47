// The paged store against a byte vector: page loads and write-backs as the cache asks for them,
// lower failures passed up without losing or inventing data, and a randomized run.
#include "workbook/fileio/PagedStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "workbook/engine/testing/EngineTestHost.h"

namespace {

// A lower stream kept in a vector; it grows with zeros like a file and fails on demand.
struct Lower {
    std::vector<uint8_t> bytes;
    bool failReads = false;
    bool failWrites = false;
    bool failSetSize = false;
    int reads = 0;
    int writes = 0;
    int setSizes = 0;
    std::vector<uint64_t> readPositions;
    std::vector<uint64_t> writePositions;
    uint64_t lastSetSize = 0;
};

constexpr QelError kReadFailure = 0x07370142;
constexpr QelError kWriteFailure = vfileErrOutOfStorageSpace;
constexpr QelError kSizeFailure = vfileErrReadOnly;

BiffStream LowerStream(Lower* lower) {
    BiffStream s{};
    s.read = [](void* user, void* buffer, uint32_t count, uint64_t position, QelError* error) -> uint32_t {
        auto* l = static_cast<Lower*>(user);
        ++l->reads;
        l->readPositions.push_back(position);
        if (l->failReads) {
            *error = kReadFailure;
            return 0;
        }
        if (position >= l->bytes.size()) {
            *error = vfileErrEOF;
            return 0;
        }
        uint64_t n = std::min<uint64_t>(count, l->bytes.size() - position);
        memcpy(buffer, l->bytes.data() + position, size_t(n));
        if (n < count) *error = vfileErrEOF;
        return uint32_t(n);
    };
    s.write = [](void* user, const void* data, uint32_t count, uint64_t position, QelError* error) -> uint32_t {
        auto* l = static_cast<Lower*>(user);
        ++l->writes;
        l->writePositions.push_back(position);
        if (l->failWrites) {
            *error = kWriteFailure;
            return 0;
        }
        if (l->bytes.size() < position + count) l->bytes.resize(size_t(position + count));
        memcpy(l->bytes.data() + position, data, count);
        return count;
    };
    s.getSize = [](void* user) -> uint64_t { return static_cast<Lower*>(user)->bytes.size(); };
    s.setSize = [](void* user, uint64_t size) -> QelError {
        auto* l = static_cast<Lower*>(user);
        ++l->setSizes;
        if (l->failSetSize) return kSizeFailure;
        l->bytes.resize(size_t(size));
        l->lastSetSize = size;
        return kQelOk;
    };
    s.user = lower;
    return s;
}

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7 + (i >> 9));
    return v;
}

class PagedStoreTest : public ::testing::Test {
protected:
    void Open(uint32_t pages) {
        PagedStoreConfig config{};
        config.lower = LowerStream(&lower);
        config.allocator = FailingAllocatorMake(&alloc);
        config.pageCount = pages;
        ASSERT_EQ(PagedStoreOpen(&config, &store), kQelOk);
    }
    void TearDown() override {
        PagedStoreClose(&store);
        EXPECT_EQ(alloc.live, 0);
    }
    uint32_t Write(const std::vector<uint8_t>& data, uint32_t at, QelError* error = nullptr) {
        QelError e = 0xDEAD;
        uint32_t n = PagedStoreWrite(store, data.data(), uint32_t(data.size()), at, &e);
        if (error) *error = e;
        return n;
    }
    std::vector<uint8_t> Read(uint32_t count, uint32_t at, QelError* error) {
        std::vector<uint8_t> out(count, 0xAA);
        *error = 0xDEAD;
        uint32_t n = PagedStoreRead(store, out.data(), count, at, error);
        out.resize(n);
        return out;
    }
    Lower lower;
    FailingAllocator alloc;
    PagedStore* store = nullptr;
};

TEST_F(PagedStoreTest, LoadsOnlyWhatAWriteDoesNotCover) {
    lower.bytes = Pattern(3 * kPagedStorePageSize + 100, 1);
    Open(4);
    struct Case {
        const char* what;
        uint32_t position;
        uint32_t count;
        int reads; // lower reads the write causes
    };
    const Case cases[] = {
        {"whole aligned page", kPagedStorePageSize, kPagedStorePageSize, 0},
        {"part of a page holding file bytes", 10, 20, 1},
        {"again in the cached page", 100, 20, 0},
        {"last page, partly beyond the end", 3 * kPagedStorePageSize + 50, 200, 1},
        {"a page wholly beyond the end", 5 * kPagedStorePageSize + 7, 10, 0},
    };
    for (const Case& c : cases) {
        int before = lower.reads;
        QelError e;
        EXPECT_EQ(Write(Pattern(c.count, 9), c.position, &e), c.count) << c.what;
        EXPECT_EQ(e, kQelOk) << c.what;
        EXPECT_EQ(lower.reads - before, c.reads) << c.what;
    }
    EXPECT_EQ(PagedStoreGetSize(store), 5 * kPagedStorePageSize + 17);
    // The gap between the old end and the written bytes reads as zeros.
    QelError e;
    auto gap = Read(64, 4 * kPagedStorePageSize, &e);
    EXPECT_EQ(e, kQelOk);
    EXPECT_EQ(gap, std::vector<uint8_t>(64, 0));
}

TEST_F(PagedStoreTest, ReadsAreClippedAtTheLogicalSize) {
    lower.bytes = Pattern(1000, 3);
    Open(2);
    struct Case {
        uint32_t position, count, expected;
        QelError error;
    };
    const Case cases[] = {
        {0, 0, 0, kQelOk}, {0, 1000, 1000, kQelOk}, {990, 20, 10, vfileErrEOF},
        {1000, 1, 0, vfileErrEOF}, {5000, 10, 0, vfileErrEOF},
    };
    for (const Case& c : cases) {
        QelError e;
        auto got = Read(c.count, c.position, &e);
        EXPECT_EQ(got.size(), c.expected) << c.position;
        EXPECT_EQ(e, c.error) << c.position;
        if (!got.empty()) {
            EXPECT_EQ(0, memcmp(got.data(), lower.bytes.data() + c.position, got.size()));
        }
    }
}

TEST_F(PagedStoreTest, OnePageCacheWritesTheDirtyPageBackBeforeItIsReused) {
    lower.bytes = Pattern(2 * kPagedStorePageSize, 5);
    Open(1);
    EXPECT_EQ(store->pageCount, 1u);
    auto data = Pattern(100, 77);
    Write(data, 50);
    EXPECT_EQ(lower.writes, 0);
    QelError e;
    Read(10, kPagedStorePageSize + 5, &e);
    ASSERT_EQ(lower.writes, 1);
    EXPECT_EQ(lower.writePositions[0], 0u);
    EXPECT_EQ(0, memcmp(lower.bytes.data() + 50, data.data(), data.size()));
    // A clean page is dropped without a write.
    Read(10, 5, &e);
    EXPECT_EQ(lower.writes, 1);
}

TEST_F(PagedStoreTest, TruncationKeepsTheStraddlingPageAndDropsThoseBeyond) {
    Open(4);
    auto data = Pattern(3 * kPagedStorePageSize, 11);
    ASSERT_EQ(Write(data, 0), data.size());
    ASSERT_EQ(PagedStoreTruncate(store, kPagedStorePageSize + 10), kQelOk);
    EXPECT_EQ(PagedStoreGetSize(store), kPagedStorePageSize + 10);
    EXPECT_EQ(store->table[2], nullptr);
    ASSERT_NE(store->table[1], nullptr);
    EXPECT_TRUE(store->table[1]->flags & kPagedStorePageDirty);
    // Growing again shows zeros, not the bytes the truncation cut.
    ASSERT_EQ(PagedStoreTruncate(store, 3 * kPagedStorePageSize), kQelOk);
    QelError e;
    auto tail = Read(kPagedStorePageSize, kPagedStorePageSize + 10, &e);
    EXPECT_EQ(tail, std::vector<uint8_t>(kPagedStorePageSize, 0));
    ASSERT_EQ(PagedStoreFlush(store), kQelOk);
    // Only the two pages below the cut were written; the dropped one never reached the lower stream.
    EXPECT_EQ(lower.writes, 2);
    ASSERT_EQ(lower.bytes.size(), 3 * kPagedStorePageSize);
    EXPECT_EQ(0, memcmp(lower.bytes.data(), data.data(), kPagedStorePageSize + 10));
    for (size_t i = kPagedStorePageSize + 10; i < lower.bytes.size(); ++i) ASSERT_EQ(lower.bytes[i], 0) << i;
}

TEST_F(PagedStoreTest, TruncationCutsStaleBytesOfTheLowerStream) {
    lower.bytes = Pattern(2 * kPagedStorePageSize, 21);
    Open(1);
    ASSERT_EQ(PagedStoreTruncate(store, 100), kQelOk);
    EXPECT_EQ(lower.bytes.size(), 100u);
    ASSERT_EQ(PagedStoreTruncate(store, 2 * kPagedStorePageSize), kQelOk);
    QelError e;
    auto got = Read(200, kPagedStorePageSize, &e);
    EXPECT_EQ(got, std::vector<uint8_t>(200, 0));
    // A lower stream that cannot be cut refuses the truncation and nothing changes.
    lower.failSetSize = true;
    EXPECT_EQ(PagedStoreTruncate(store, 50), kSizeFailure);
    EXPECT_EQ(PagedStoreGetSize(store), 2 * kPagedStorePageSize);
}

TEST_F(PagedStoreTest, AFailedLoadLeavesNoPageMapped) {
    lower.bytes = Pattern(3 * kPagedStorePageSize, 31);
    Open(2);
    lower.failReads = true;
    QelError e;
    EXPECT_TRUE(Read(10, 40, &e).empty());
    EXPECT_EQ(e, kReadFailure);
    EXPECT_EQ(store->table[0], nullptr);
    // A write into a page that must be loaded fails the same way and changes nothing.
    EXPECT_EQ(Write(Pattern(10, 1), kPagedStorePageSize + 3, &e), 0u);
    EXPECT_EQ(e, kReadFailure);
    EXPECT_EQ(store->table[1], nullptr);
    EXPECT_EQ(PagedStoreGetSize(store), 3 * kPagedStorePageSize);
    lower.failReads = false;
    auto got = Read(10, 40, &e);
    EXPECT_EQ(e, kQelOk);
    EXPECT_EQ(0, memcmp(got.data(), lower.bytes.data() + 40, 10));
}

TEST_F(PagedStoreTest, WriteBackAndFlushErrorsArePassedUpAndNothingIsLost) {
    Open(1);
    auto first = Pattern(300, 41);
    ASSERT_EQ(Write(first, 0), first.size());
    lower.failWrites = true;
    QelError e;
    // Reaching another page must evict the dirty one, which cannot be written.
    EXPECT_EQ(Write(Pattern(10, 2), 2 * kPagedStorePageSize, &e), 0u);
    EXPECT_EQ(e, kWriteFailure);
    EXPECT_EQ(PagedStoreGetSize(store), 300u);
    EXPECT_EQ(Read(300, 0, &e), first);
    ASSERT_NE(store->table[0], nullptr);
    EXPECT_TRUE(store->table[0]->flags & kPagedStorePageDirty);
    EXPECT_EQ(PagedStoreFlush(store), kWriteFailure);
    lower.failWrites = false;
    lower.failSetSize = true;
    EXPECT_EQ(PagedStoreFlush(store), kSizeFailure);
    lower.failSetSize = false;
    ASSERT_EQ(PagedStoreFlush(store), kQelOk);
    EXPECT_EQ(lower.bytes, first);
    EXPECT_FALSE(store->table[0]->flags & kPagedStorePageDirty);
}

TEST_F(PagedStoreTest, OpenHalvesTheCacheUntilItFitsAndFailsCleanly) {
    // Record, cache (fails twice), page table.
    alloc.failAt = 2;
    alloc.persistent = false;
    Open(8);
    EXPECT_EQ(store->pageCount, 4u);
    PagedStoreClose(&store);
    alloc = FailingAllocator{};
    for (int64_t failAt : {1, 2, 3}) {
        FailingAllocator a;
        a.failAt = failAt;
        a.persistent = true;
        PagedStoreConfig config{};
        config.lower = LowerStream(&lower);
        config.allocator = FailingAllocatorMake(&a);
        config.pageCount = 2;
        PagedStore* s = reinterpret_cast<PagedStore*>(0x1);
        EXPECT_EQ(PagedStoreOpen(&config, &s), generalErrMemoryError) << failAt;
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(a.live, 0);
    }
}

TEST_F(PagedStoreTest, QueryLayerFindsTheStoreAndAsksBelowForOthers) {
    Open(1);
    BiffStream stream = PagedStoreMakeStream(store);
    EXPECT_EQ(BiffStreamQueryLayer(&stream, kBiffLayerPagedStore), &stream);
    EXPECT_EQ(BiffStreamQueryLayer(&stream, kBiffLayerDecrypt), nullptr);
    // Through the stream record the store reads and writes like the functions themselves.
    QelError e = 0xDEAD;
    EXPECT_EQ(stream.write(stream.user, "abc", 3, 5, &e), 3u);
    char out[8] = {};
    EXPECT_EQ(stream.read(stream.user, out, 8, 0, &e), 8u);
    EXPECT_EQ(memcmp(out + 5, "abc", 3), 0);
    EXPECT_EQ(stream.getSize(stream.user), 8u);
}

// Random reads, writes, truncations, flushes and reopenings, with the lower stream failing now
// and then, against a plain vector that holds what the store must show.
TEST_F(PagedStoreTest, RandomizedRunMatchesAByteVector) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        std::mt19937 rng(seed);
        lower = Lower{};
        lower.bytes = Pattern(rng() % (3 * kPagedStorePageSize), uint8_t(seed));
        std::vector<uint8_t> model = lower.bytes;
        uint32_t pages = 1 + seed % 3;
        Open(pages);
        const uint32_t span = 6 * kPagedStorePageSize;
        for (int step = 0; step < 1500; ++step) {
            lower.failReads = rng() % 10 == 0;
            lower.failWrites = rng() % 10 == 0;
            lower.failSetSize = rng() % 10 == 0;
            uint32_t op = rng() % 100;
            uint32_t at = rng() % span;
            uint32_t count = rng() % 3 == 0 ? rng() % (2 * kPagedStorePageSize) : rng() % 600;
            if (op < 40) {
                auto data = Pattern(count, uint8_t(rng()));
                QelError e = 0xDEAD;
                uint32_t n = PagedStoreWrite(store, data.data(), count, at, &e);
                ASSERT_LE(n, count);
                ASSERT_EQ(n == count, e == kQelOk) << "seed " << seed << " step " << step;
                if (n > 0) {
                    if (model.size() < at + n) model.resize(at + n);
                    memcpy(model.data() + at, data.data(), n);
                }
            } else if (op < 80) {
                std::vector<uint8_t> out(count);
                QelError e = 0xDEAD;
                uint32_t n = PagedStoreRead(store, out.data(), count, at, &e);
                uint32_t expected = at >= model.size() ? 0 : std::min<uint32_t>(count, uint32_t(model.size()) - at);
                ASSERT_LE(n, expected);
                if (n < count && count > 0) {
                    ASSERT_NE(e, kQelOk);
                }
                if (n == expected && count > 0 && expected == count) {
                    ASSERT_EQ(e, kQelOk);
                }
                if (n > 0) {
                    ASSERT_EQ(0, memcmp(out.data(), model.data() + at, n)) << "seed " << seed << " step " << step;
                }
            } else if (op < 90) {
                uint32_t size = rng() % span;
                if (PagedStoreTruncate(store, size) == kQelOk) model.resize(size);
            } else if (op < 97) {
                QelError e = PagedStoreFlush(store);
                if (e == kQelOk) {
                    ASSERT_EQ(lower.bytes, model) << "seed " << seed << " step " << step;
                }
            } else {
                lower.failWrites = lower.failSetSize = false;
                ASSERT_EQ(PagedStoreFlush(store), kQelOk);
                PagedStoreClose(&store);
                ASSERT_EQ(lower.bytes, model);
                Open(pages);
            }
            ASSERT_EQ(PagedStoreGetSize(store), model.size()) << "seed " << seed << " step " << step;
        }
        lower.failReads = lower.failWrites = lower.failSetSize = false;
        ASSERT_EQ(PagedStoreFlush(store), kQelOk);
        EXPECT_EQ(lower.bytes, model) << "seed " << seed;
        PagedStoreClose(&store);
        EXPECT_EQ(alloc.live, 0);
    }
}

} // namespace
