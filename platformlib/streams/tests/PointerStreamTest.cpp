// The memory-block stream: the conformance suite and its seek table.
#include "foundation/io/tests/StreamConformance.h"
#include "platformlib/streams/DOleStorage.h"
#include "platformlib/streams/DPointerStream.h"

#include <deque>

namespace {

// Runs the shared stream suite over a memory block, then checks exact seek results, short reads,
// argument checks and the refusals of the compound-file calls. The trait tells the typed suite how
// to build a stream, that writing is refused and where a seek from the end must land, with -1 for
// a refused seek. The stream is handed a bare pointer, so the bytes have to outlive it.
struct PointerTrait {
    static IQelStream* Make(const std::string& content) {
        // A deque leaves its elements in place when it grows at the end, so data pointers handed
        // out earlier stay valid. A vector could move its strings, and short ones keep their bytes
        // inside the object.
        static std::deque<std::string> kept;
        kept.push_back(content);
        return new DPointerStream(kept.back().data(), uint32_t(kept.back().size()));
    }
    static constexpr bool kWritable = false;
    // A positive offset counts back from the end; beyond the end is refused.
    static int64_t EndSeekTarget(uint32_t size, int32_t offset) {
        // Computed in 64 bits so that nothing wraps: for size 16, offset 17 gives -1 and offset -1
        // gives 17, and both count as refused.
        int64_t t = int64_t(size) - offset;
        return t < 0 || t > int64_t(size) ? -1 : t;
    }
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Pointer, StreamConformance, ::testing::Types<PointerTrait>);

// The block has 16 bytes and each case starts at 10 on a fresh stream. Landing on 16 is allowed,
// 17 is not: from the current position 10 + 6 passes and 10 + 10 fails. Origin 2 subtracts, so
// offset 4 lands on 12.
TEST(PointerStream, SeekTable) {
    const char block[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    struct Case {
        uint32_t from;
        int32_t offset;
        uint32_t origin;
        QelError expect;
        uint32_t landsAt; // the position afterwards (unchanged when refused)
    } cases[] = {
        {10, 0, 0, kQelOk, 0},   {10, 16, 0, kQelOk, 16},  {10, 17, 0, generalErrInvalidParameter, 10},
        {10, -1, 0, generalErrInvalidParameter, 10},        {10, 6, 1, kQelOk, 16},
        {10, 10, 1, generalErrInvalidParameter, 10},        {10, -10, 1, kQelOk, 0},
        {10, -11, 1, generalErrInvalidParameter, 10},       {10, 0, 2, kQelOk, 16},
        {10, 4, 2, kQelOk, 12},  {10, 16, 2, kQelOk, 0},    {10, 17, 2, generalErrInvalidParameter, 10},
        {10, -1, 2, generalErrInvalidParameter, 10},        {10, 0, 3, generalErrInvalidParameter, 10},
    };
    for (const Case& c : cases) {
        DPointerStream s(block, 16);
        ASSERT_EQ(s.Seek(int32_t(c.from), 0), kQelOk);
        EXPECT_EQ(s.Seek(c.offset, c.origin), c.expect) << c.offset << " from origin " << c.origin;
        // No case lands on 99, so a Tell that stores nothing is noticed.
        uint32_t at = 99;
        EXPECT_EQ(s.Tell(&at), kQelOk);
        EXPECT_EQ(at, c.landsAt) << c.offset << " from origin " << c.origin;
    }
}

TEST(PointerStream, ShortReadsWritesAndNulls) {
    const char block[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    DPointerStream s(block, 16);
    ASSERT_EQ(s.Seek(10, 0), kQelOk);
    char buf[8] = {};
    uint32_t got = 0;
    // Six bytes are left after offset 10, so asking for 8 gives 6 and success; at the end a read
    // gives 0 bytes and still succeeds.
    EXPECT_EQ(s.Read(8, buf, &got), kQelOk);
    EXPECT_EQ(got, 6u);
    EXPECT_EQ(buf[0], 10);
    EXPECT_EQ(buf[5], 15);
    EXPECT_EQ(s.Read(8, buf, &got), kQelOk);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(s.Read(8, nullptr, &got), generalErrInvalidParameter);
    EXPECT_EQ(s.Write(1, "x", &got), generalErrNotImplemented);
    // A null source is reported ahead of the general refusal to write.
    EXPECT_EQ(s.Write(1, nullptr, &got), generalErrInvalidParameter);
    EXPECT_EQ(s.SetSize(1), generalErrNotImplemented);
    EXPECT_EQ(s.GetSize(nullptr), generalErrInvalidParameter);
}

TEST(OleStorage, EveryOperationButCountingIsRefused) {
    EXPECT_EQ(PlatformCreateCompoundFile(), generalErrNotImplemented);
    EXPECT_EQ(PlatformOpenCompoundFile(), generalErrNotImplemented);
    auto* storage = new DOleStorage();
    // The counting calls answer 0 here rather than the count, so the result can't tell whether the
    // object still lives.
    EXPECT_EQ(storage->AddRef(), 0u);
    EXPECT_EQ(storage->Op2(), generalErrNotImplemented);
    EXPECT_EQ(storage->Op14(), generalErrNotImplemented);
    EXPECT_EQ(storage->Release(), 0u);
    EXPECT_EQ(storage->Release(), 0u); // the second release destroys it
}
