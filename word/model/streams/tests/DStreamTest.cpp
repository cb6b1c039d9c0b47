// The work-file stream's free blocks.
#include "word/model/streams/DStream.h"

#include "word/model/streams/tests/StreamTestSupport.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

namespace scribon {

namespace {

// Allocates and claims blocks on a work stream of 1000 'x' bytes, so untouched bytes read 'x',
// zeroed ones read as zero, and an offset of 1000 or more means the stream grew. The tests put a
// free block on the list, allocate with the aligned and fresh flags in turn, and compare the
// offset handed back with the stream's bytes and size.
class DStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        stream = MakeWorkStream(device.HostPath("/Temp"), u"\\Temp\\Table.qel", std::string(1000, 'x'));
        ASSERT_NE(stream, nullptr);
    }
    void TearDown() override { stream->Release(); }
    uint32_t Size() {
        uint32_t s = 0;
        EXPECT_EQ(stream->GetSize(&s), 0u);
        return s;
    }
    TestDevice device;
    DStream* stream = nullptr;
};

TEST_F(DStreamTest, FreeBlockUsedWholeAndZeroed) {
    ASSERT_EQ(stream->AddFreeBlock(100, 50), 0u);
    uint32_t at = 0;
    ASSERT_EQ(stream->AllocateBlock(20, false, false, &at), 0u);
    EXPECT_EQ(at, 100u);
    uint32_t pos = 0;
    ASSERT_EQ(stream->Tell(&pos), 0u);
    EXPECT_EQ(pos, 100u);
    std::string bytes = StreamBytes(stream);
    EXPECT_EQ(bytes.substr(100, 20), std::string(20, '\0'));
    EXPECT_EQ(bytes[120], 'x') << "only the size asked is zeroed";
    // The rest of the 50 bytes is not offered again: the entry went whole.
    ASSERT_EQ(stream->AllocateBlock(10, false, false, &at), 0u);
    EXPECT_EQ(at, 1000u);
    EXPECT_EQ(Size(), 1010u);
}

// The block covers 700 to 1100, yet the aligned request passes it over because its start is
// unaligned. The stream is padded from 1000 to 1024 and then takes 16 bytes, ending at 1040.
TEST_F(DStreamTest, AlignedSkipsUnalignedBlockAndPads) {
    ASSERT_EQ(stream->AddFreeBlock(700, 400), 0u);
    uint32_t at = 0;
    ASSERT_EQ(stream->AllocateBlock(16, true, false, &at), 0u);
    EXPECT_EQ(at, 1024u);
    EXPECT_EQ(Size(), 1040u);
    // Not aligned: the block at 700 serves.
    ASSERT_EQ(stream->AllocateBlock(16, false, false, &at), 0u);
    EXPECT_EQ(at, 700u);
}

TEST_F(DStreamTest, FreshIgnoresListAndClaimNeedsExactBlock) {
    ASSERT_EQ(stream->AddFreeBlock(0, 64), 0u);
    uint32_t at = 0;
    ASSERT_EQ(stream->AllocateBlock(8, false, true, &at), 0u);
    EXPECT_EQ(at, 1000u);
    // A claim that finds no block of exactly this size still answers 0, so the untouched 'x' is
    // what shows that nothing was claimed.
    ASSERT_EQ(stream->ClaimFreeBlock(32, 0), 0u); // not the exact size: nothing
    EXPECT_EQ(StreamBytes(stream)[0], 'x');
    ASSERT_EQ(stream->ClaimFreeBlock(64, 0), 0u);
    EXPECT_EQ(StreamBytes(stream).substr(0, 64), std::string(64, '\0'));
    ASSERT_EQ(stream->AllocateBlock(8, false, false, &at), 0u);
    EXPECT_EQ(at, 1008u) << "a claimed block is gone from the list";
}

// Both calls answer 0 and not a count. The pair must balance, since TearDown gives up the
// reference the fixture holds.
TEST_F(DStreamTest, ReferenceCountAnswersZero) {
    EXPECT_EQ(stream->AddRef(), 0u);
    EXPECT_EQ(stream->Release(), 0u);
    uint32_t size = 0;
    EXPECT_EQ(stream->GetSize(&size), 0u);
}

} // namespace

}  // namespace scribon
