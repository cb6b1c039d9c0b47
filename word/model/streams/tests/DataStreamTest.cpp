// The buffered stream window: randomized edits against a byte vector (bytes, notices and a second window
// that follows the shift notices), and the edge cases of seeking, reading, growing and shrinking.
#include "word/model/streams/DataStream.h"

#include "foundation/messaging/ListenerMap.h"
#include "wince/DiskFull.h"
#include "wince/testing/TestSupport.h"
#include "word/model/streams/tests/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace scribon {

namespace {

// Follows the notices as the model's receivers do: a FIB-like record of the watched region's length
// (size notices) and a second window that moves with the shift notices.
class Follower : public IListener {
public:
    // The cast rests on the key check before it: key 2002 carries DStreamNotifyMessage objects. A
    // size notice changes the watched length, and a shift notice moves the second window if there
    // is one. Both are recorded first, so the order of arrival can be checked afterwards.
    QelError ReceiveMessage(uint32_t key, IMessage* message) override {
        if (key != kStreamNoticeKey) return 0;
        auto* notice = static_cast<DStreamNotifyMessage*>(message);
        seen.push_back({message->GetType(), notice->position, notice->delta, notice->stream, notice->streamId});
        if (message->GetType() == kSizeNotifyType) {
            // The + 1 admits a position right at the region's end, and keeps an emptied region
            // reachable: with start 100 and length 0, position 100 still counts. A negative delta
            // wraps when cast, so the addition shortens the region: 1500 plus uint32_t(-10) gives
            // 1490.
            if (notice->position >= regionStart && notice->position < regionStart + regionLength + 1)
                regionLength += uint32_t(notice->delta);
        } else if (window) {
            (void)window->AdjustBase(notice->position, notice->delta);
        }
        return 0;
    }
    uint32_t regionStart = 0;
    uint32_t regionLength = 0;
    // Borrowed, and null where a test only wants the lengths; shift notices are then recorded and
    // nothing more.
    DataStream* window = nullptr;
    std::vector<RecordedNotice> seen;
};

// Gives the tests a listener map and one work stream. The windows are locals of the test bodies,
// so they are destroyed, and write what they still hold, before TearDown clears the map and
// releases the stream.
class DataStreamTest : public ::testing::Test {
protected:
    void SetUp() override { ListenerMapInit(&map); }
    void TearDown() override {
        ListenerMapClear(&map);
        if (stream) stream->Release();
    }
    // Overwrites the stream pointer without releasing it, so a test that opens more than once must
    // release the earlier stream first.
    void Open(const std::string& content) {
        stream = MakeWorkStream(device.HostPath("/Temp"), u"\\Temp\\Table.qel", content);
        ASSERT_NE(stream, nullptr);
    }
    TestDevice device;
    ListenerMap map;
    DStream* stream = nullptr;
};

// Takes one draw from rng per byte, so the seed and the order of calls fix both the data and the
// operations that follow.
std::string Bytes(std::mt19937& rng, size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = char(rng() & 0xFF);
    return s;
}

struct RandomCase {
    uint32_t bufferSize;
    uint32_t regionLength;
    uint32_t steps;
    uint32_t seed;
};

class DataStreamRandomTest : public DataStreamTest, public ::testing::WithParamInterface<RandomCase> {};

// Runs the same random operations on the window and on a plain string, region, with pos as the
// expected cursor. The stream holds 100 bytes before the region and 300 after it, so a write
// outside the window's range shows up as damage to prefix or suffix.
TEST_P(DataStreamRandomTest, EditsMatchByteVectorAndNoticesKeepOffsets) {
    const RandomCase c = GetParam();
    std::mt19937 rng(c.seed);
    const std::string prefix = Bytes(rng, 100);
    std::string region = Bytes(rng, c.regionLength);
    const std::string suffix = Bytes(rng, 300);
    Open(prefix + region + suffix);

    DataStream window;
    ASSERT_EQ(window.Attach(stream, &map, 22, 100, c.regionLength, c.bufferSize, 75), 0u);
    DataStream follower;
    // This window lies on the suffix, directly behind the edited region, and has no listener map.
    // Its base stays right only if the shift notices reach it through listener.
    ASSERT_EQ(follower.Attach(stream, nullptr, 23, 100 + c.regionLength, 300, 512, 100), 0u);
    Follower listener;
    listener.regionStart = 100;
    listener.regionLength = c.regionLength;
    listener.window = &follower;
    ASSERT_EQ(ListenerMapAdd(&map, kStreamNoticeKey, &listener), 0u);

    uint32_t pos = 0;
    auto size = [&] { return uint32_t(region.size()); };
    // Picks from 0 to limit, both included, so operations of length zero and cursors at the very
    // end occur too.
    auto pick = [&](uint32_t limit) { return limit ? uint32_t(rng() % (limit + 1)) : 0u; };
    // Twice the buffer size, so some operations are longer than the buffer can hold and cannot be
    // served from it alone.
    const uint32_t big = c.bufferSize * 2;
    for (uint32_t step = 0; step < c.steps; ++step) {
        const uint32_t op = rng() % 9;
        SCOPED_TRACE(testing::Message() << "step " << step << " op " << op);
        switch (op) {
        case 0: { // seek
            pos = pick(size());
            ASSERT_EQ(window.Seek(0, int32_t(pos)), 0u);
            break;
        }
        case 1: { // read
            uint32_t n = pick(rng() % 4 ? 16 : big);
            std::string got(n, '\0');
            uint32_t count = n;
            ASSERT_EQ(window.Read(got.data(), &count), 0u);
            // A read that runs past the region's end succeeds with a smaller count: with 5 bytes
            // left, a request for 12 gives 5.
            uint32_t expect = std::min(n, size() - pos);
            ASSERT_EQ(count, expect);
            got.resize(count);
            ASSERT_EQ(got, region.substr(pos, expect));
            pos += count;
            break;
        }
        case 2: { // write: overwrites, and inserts once it reaches the window's end
            uint32_t n = pick(rng() % 4 ? 12 : big);
            std::string bytes = Bytes(rng, n);
            ASSERT_EQ(window.WriteBytes(bytes.data(), n), 0u);
            // Splits the write at the region's end. With 5 bytes left and n at 12, the first 5
            // replace old bytes and the other 7 lengthen the region.
            uint32_t over = std::min(n, size() - pos);
            region.replace(pos, over, bytes.substr(0, over));
            region.insert(pos + over, bytes.substr(over));
            pos += n;
            break;
        }
        case 3: { // insert
            uint32_t n = 1 + pick(rng() % 4 ? 10 : big);
            std::string bytes = Bytes(rng, n);
            ASSERT_EQ(window.Insert(n, bytes.data()), 0u);
            region.insert(pos, bytes);
            pos += n;
            break;
        }
        case 4: { // delete
            uint32_t n = pick(std::min<uint32_t>(size() - pos, rng() % 4 ? 10 : big));
            ASSERT_EQ(window.Delete(n), 0u);
            region.erase(pos, n);
            break;
        }
        case 5: { // open room and fill it
            uint32_t n = 1 + pick(rng() % 4 ? 8 : big);
            // A positive shift opens n bytes at the cursor and leaves the cursor in front of them.
            // The room is filled at once because the model string has no bytes to compare it with
            // until then.
            ASSERT_EQ(window.ShiftAtCursor(int32_t(n)), 0u);
            ASSERT_EQ(window.Position(), pos);
            std::string bytes = Bytes(rng, n);
            ASSERT_EQ(window.WriteBytes(bytes.data(), n), 0u);
            region.insert(pos, bytes);
            pos += n;
            break;
        }
        case 6: { // close room before the cursor
            uint32_t n = pick(std::min<uint32_t>(pos, rng() % 4 ? 8 : big));
            if (n == 0) break;
            // A negative shift removes the n bytes before the cursor, not after it, and the cursor
            // moves back with them. That is why n is limited by pos here, while Delete is limited
            // by what follows the cursor.
            ASSERT_EQ(window.ShiftAtCursor(-int32_t(n)), 0u);
            region.erase(pos - n, n);
            pos -= n;
            ASSERT_EQ(window.Position(), pos);
            break;
        }
        case 7: { // move bytes inside the window
            if (size() < 2) break;
            // count runs from 1 to the whole region, and from and to are each limited to size() -
            // count, so source and target both fit. The ranges may overlap.
            uint32_t count = 1 + pick(std::min<uint32_t>(size() - 1, rng() % 3 ? 20 : big));
            uint32_t from = pick(size() - count);
            uint32_t to = pick(size() - count);
            ASSERT_EQ(window.Seek(0, int32_t(from)), 0u);
            ASSERT_EQ(window.MoveBytes(int32_t(to) - int32_t(from), count), 0u);
            // Copied out before the replacement, so for overlapping ranges the model expects the
            // source bytes as they were before the move.
            std::string moved = region.substr(from, count);
            region.replace(to, count, moved);
            ASSERT_EQ(window.Position(), from);
            pos = from;
            break;
        }
        case 8: { // flush, then everything must agree
            // Until a flush, the stream and the receivers may lag behind the window, so they are
            // compared only after one. The window's length, the length summed from size notices
            // and the follower's base must then agree; the 400 below is prefix plus suffix.
            ASSERT_EQ(window.Flush(), 0u);
            ASSERT_EQ(window.length, size());
            ASSERT_EQ(listener.regionLength, size());
            ASSERT_EQ(follower.base, 100 + size());
            std::string all = StreamBytes(stream);
            ASSERT_EQ(all.size(), 400 + size());
            ASSERT_TRUE(all == prefix + region + suffix);
            std::string tail(300, '\0');
            ASSERT_EQ(follower.Seek(0, 0), 0u);
            ASSERT_EQ(follower.ReadBytes(tail.data(), 300), 0u);
            ASSERT_TRUE(tail == suffix);
            ASSERT_EQ(window.Seek(0, int32_t(pos)), 0u);
            break;
        }
        }
        ASSERT_EQ(window.Position(), pos);
        // The cursor may stand at the end of the buffered bytes but not beyond it.
        ASSERT_LE(uint32_t(window.cursor), window.bufferedLength);
    }
    ASSERT_EQ(window.Flush(), 0u);
    EXPECT_TRUE(StreamBytes(stream) == prefix + region + suffix);
    EXPECT_EQ(listener.regionLength, size());
    // Notices come in pairs, size first, both about the window's base, and add up to the growth.
    ASSERT_EQ(listener.seen.size() % 2, 0u);
    int64_t total = 0;
    for (size_t i = 0; i < listener.seen.size(); i += 2) {
        const RecordedNotice& a = listener.seen[i];
        const RecordedNotice& b = listener.seen[i + 1];
        ASSERT_EQ(a.type, kSizeNotifyType);
        ASSERT_EQ(b.type, kShiftNotifyType);
        ASSERT_EQ(a.delta, b.delta);
        ASSERT_NE(a.delta, 0);
        ASSERT_EQ(a.position, 100u);
        ASSERT_EQ(b.position, 100u);
        ASSERT_EQ(a.stream, stream);
        ASSERT_EQ(a.streamId, 22u);
        // Summing the size notice of each pair counts a move once. Deletions are negative, so the
        // total is the net growth: a region going from 1500 to 1620 must give 120.
        total += a.delta;
    }
    EXPECT_EQ(total, int64_t(size()) - int64_t(c.regionLength));
    // Locals are destroyed in reverse order, listener before window, so the listener has to leave
    // the map while it still exists.
    ASSERT_EQ(ListenerMapRemove(&map, kStreamNoticeKey, &listener), 0u);
}

// Covers regions both larger and smaller than the buffer, at 512 bytes and at 40960. The large
// region runs fewer steps.
INSTANTIATE_TEST_SUITE_P(Buffers, DataStreamRandomTest,
                         ::testing::Values(RandomCase{512, 1500, 1500, 1}, RandomCase{512, 40, 1500, 2},
                                           RandomCase{40960, 60000, 600, 3}, RandomCase{40960, 3000, 1500, 4}));

// The buffer size is held between 512 and 40960, and the percentage is capped at 100. The
// read-ahead is that share of the clamped size, rounded down: 90 percent of 512 is 460.8, giving
// 460, and 150 percent of 4096 gives 4096.
TEST_F(DataStreamTest, AttachClampsBufferAndPercent) {
    Open("abc");
    struct Case { uint32_t asked, percent, size, readAhead; } cases[] = {
        {100, 90, 512, 460}, {100000, 90, 40960, 36864}, {0x7fff7fff, 50, 40960, 20480}, {4096, 150, 4096, 4096},
    };
    for (const auto& c : cases) {
        DataStream w;
        ASSERT_EQ(w.Attach(stream, &map, 1, 0, 3, c.asked, c.percent), 0u);
        EXPECT_EQ(w.bufferSize, c.size);
        EXPECT_EQ(w.readAheadSize, c.readAhead);
        EXPECT_NE(w.Attach(stream, &map, 1, 0, 3, c.asked, c.percent), 0u) << "attached twice";
    }
}

TEST_F(DataStreamTest, SeekToEndAllowedBeyondRefused) {
    Open(std::string(1000, 'x'));
    DataStream w;
    ASSERT_EQ(w.Attach(stream, &map, 1, 200, kDataStreamUnbounded, 512, 90), 0u);
    EXPECT_EQ(w.Seek(0, 800), 0u);
    // The window starts at 200 in a stream of 1000, so 800 is the end itself and 801 is the first
    // offset refused. The size check after it shows that the refused seek did not lengthen the
    // stream.
    EXPECT_EQ(w.Seek(0, 801), wordErrSeekBeyondEnd);
    uint32_t size = 0;
    ASSERT_EQ(stream->GetSize(&size), 0u);
    EXPECT_EQ(size, 1000u);
}

TEST_F(DataStreamTest, ReadAtBoundedEndIsEmptyButTypedReadPastEndFails) {
    Open("0123456789ABCDEF");
    DataStream w;
    ASSERT_EQ(w.Attach(stream, &map, 1, 4, 6, 512, 90), 0u); // "456789"
    char out[8] = {};
    uint32_t count = 8;
    ASSERT_EQ(w.Read(out, &count), 0u);
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(std::string(out, 6), "456789");
    count = 4;
    EXPECT_EQ(w.Read(out, &count), 0u);
    EXPECT_EQ(count, 0u);

    uint32_t value = 0xDEADBEEF;
    // Two bytes are left from offset 4, too few for a 32-bit value. Unlike Read, which shortens
    // its count, a typed read fails and leaves its argument as it was.
    ASSERT_EQ(w.Seek(0, 4), 0u);
    EXPECT_EQ(w.ReadU32(&value), vfileErrEOF);
    EXPECT_EQ(value, 0xDEADBEEFu) << "out-argument left alone";
    uint32_t a = 1, b = 2;
    ASSERT_EQ(w.Seek(0, 0), 0u);
    // The pair needs 8 bytes and the region has 6. The first value would fit, yet a must stay 1:
    // the pair is read whole or not at all.
    EXPECT_EQ(w.ReadU32Pair(&a, &b), vfileErrEOF);
    EXPECT_EQ(a, 1u);
    ASSERT_EQ(w.Seek(0, 2), 0u);
    ASSERT_EQ(w.ReadU32(&value), 0u);
    // The bytes "6789" are 0x36 to 0x39 with the lowest byte first, hence 0x39383736.
    EXPECT_EQ(value, 0x39383736u);
}

TEST_F(DataStreamTest, WritingAtBoundedEndGrowsAndNotifiesAtFlush) {
    Open("AAAABBBB");
    NoticeRecorder recorder;
    ASSERT_EQ(ListenerMapAdd(&map, kStreamNoticeKey, &recorder), 0u);
    DataStream w;
    ASSERT_EQ(w.Attach(stream, &map, 7, 0, 4, 512, 90), 0u);
    // Offset 4 is the window's end but not the stream's. The three bytes must be inserted before
    // "BBBB", not written over it.
    ASSERT_EQ(w.Seek(0, 4), 0u);
    ASSERT_EQ(w.WriteBytes("xyz", 3), 0u);
    EXPECT_TRUE(recorder.notices.empty());
    ASSERT_EQ(w.Flush(), 0u);
    EXPECT_EQ(StreamBytes(stream), "AAAAxyzBBBB");
    EXPECT_EQ(w.length, 7u);
    ASSERT_EQ(recorder.notices.size(), 2u);
    EXPECT_EQ(recorder.notices[0].type, kSizeNotifyType);
    EXPECT_EQ(recorder.notices[1].type, kShiftNotifyType);
    for (const auto& n : recorder.notices) {
        EXPECT_EQ(n.delta, 3);
        // The position told is the window's base, 0, and not offset 4 where the bytes went in.
        EXPECT_EQ(n.position, 0u);
        EXPECT_EQ(n.streamId, 7u);
    }
    ASSERT_EQ(ListenerMapRemove(&map, kStreamNoticeKey, &recorder), 0u);
}

// Typing seeks to the caret before every key. The caret sits at the end of what the buffer holds, and
// that must not flush: each flush of an insertion moves the whole rest of the stream.
TEST_F(DataStreamTest, TypingAtTheBufferEndMovesTheTailOnlyWhenTheBufferFills) {
    std::string content(5000, '.');
    Open(content);
    NoticeRecorder recorder;
    ASSERT_EQ(ListenerMapAdd(&map, kStreamNoticeKey, &recorder), 0u);
    {
        DataStream w;
        ASSERT_EQ(w.Attach(stream, &map, 1, 0, kDataStreamUnbounded, 512, 90), 0u);
        uint32_t caret = 100;
        for (int key = 0; key < 1200; ++key) {
            const char c = char('a' + key % 26);
            ASSERT_EQ(w.Seek(0, int32_t(caret)), 0u);
            ASSERT_EQ(w.Insert(1, &c), 0u);
            content.insert(caret, 1, c);
            ++caret;
        }
        ASSERT_EQ(w.Flush(), 0u);
        EXPECT_EQ(StreamBytes(stream), content);
        // Two notices per move of the tail; 1,200 keys through a 512-byte buffer fill it about three times.
        EXPECT_LE(recorder.notices.size(), 2u * 8) << "the tail moved about once per key";
        int32_t grown = 0;
        for (const RecordedNotice& n : recorder.notices)
            if (n.type == kShiftNotifyType) grown += n.delta;
        // Each move is told twice with the same delta, so only the shift notices are added up.
        EXPECT_EQ(grown, 1200);
    }
    ASSERT_EQ(ListenerMapRemove(&map, kStreamNoticeKey, &recorder), 0u);
}

TEST_F(DataStreamTest, DeleteInsideBufferWaitsForFlushAcrossItGoesThroughStream) {
    std::string content;
    for (int i = 0; i < 2000; ++i) content += char('a' + i % 26);
    Open(content);
    NoticeRecorder recorder;
    ASSERT_EQ(ListenerMapAdd(&map, kStreamNoticeKey, &recorder), 0u);
    {
        DataStream w;
        ASSERT_EQ(w.Attach(stream, &map, 1, 0, 2000, 512, 100), 0u);
        ASSERT_EQ(w.Seek(0, 100), 0u);
        uint8_t b = 0;
        ASSERT_EQ(w.ReadU8(&b), 0u); // loads [100, 612)
        // Bytes 200 to 210 lie inside what was loaded, so the deletion stays in the buffer and no
        // notice goes out before Flush.
        ASSERT_EQ(w.Seek(0, 200), 0u);
        ASSERT_EQ(w.Delete(10), 0u);
        EXPECT_TRUE(recorder.notices.empty());
        ASSERT_EQ(w.Flush(), 0u);
        ASSERT_EQ(recorder.notices.size(), 2u);
        EXPECT_EQ(recorder.notices[0].delta, -10);
        content.erase(200, 10);
        EXPECT_EQ(StreamBytes(stream), content);

        recorder.notices.clear();
        ASSERT_EQ(w.Seek(0, 100), 0u);
        ASSERT_EQ(w.ReadU8(&b), 0u); // loads [100, 560) again
        ASSERT_EQ(w.Seek(0, 555), 0u);
        ASSERT_EQ(w.Delete(10), 0u); // 5 in the buffer, 5 beyond it
        // No Flush has been called since the list was cleared: a deletion that reaches past the
        // buffer changes the stream and tells the listeners at once. One pair covers all 10 bytes,
        // and the length is now 2000 - 10 - 10 = 1980.
        ASSERT_EQ(recorder.notices.size(), 2u);
        EXPECT_EQ(recorder.notices[0].delta, -10);
        EXPECT_EQ(recorder.notices[1].delta, -10);
        content.erase(555, 10);
        EXPECT_EQ(StreamBytes(stream), content);
        EXPECT_EQ(w.length, 1980u);
    }
    ASSERT_EQ(ListenerMapRemove(&map, kStreamNoticeKey, &recorder), 0u);
}

TEST_F(DataStreamTest, ShiftThroughStreamShortensStream) {
    Open(std::string(3000, 'q') + "END");
    DataStream w;
    ASSERT_EQ(w.Attach(stream, &map, 1, 0, 3003, 512, 90), 0u);
    ASSERT_EQ(w.Seek(0, 2003), 0u);
    // Removes bytes 1003 to 2003. The 1000 bytes behind them move down, so the stream ends at 2003
    // and the cursor lands on 1003.
    ASSERT_EQ(w.ShiftAtCursor(-1000), 0u); // more than a buffer: through the stream
    uint32_t size = 0;
    ASSERT_EQ(stream->GetSize(&size), 0u);
    EXPECT_EQ(size, 2003u);
    EXPECT_EQ(w.Position(), 1003u);
    EXPECT_EQ(w.length, 2003u);
    EXPECT_TRUE(StreamBytes(stream) == std::string(2000, 'q') + "END");
    // Clearing a whole region that ends the stream is no error and leaves nothing behind.
    ASSERT_EQ(w.Seek(0, 2003), 0u);
    ASSERT_EQ(w.ShiftAtCursor(-2003), 0u);
    EXPECT_TRUE(StreamBytes(stream).empty());
    EXPECT_EQ(w.length, 0u);
    EXPECT_EQ(w.Position(), 0u);
}

// Neither change is flushed by the test; the window's destructor writes both. "J" replaces a byte,
// while "!" at the end of the five-byte region lengthens it, which accounts for the single pair of
// notices.
TEST_F(DataStreamTest, DestroyingWritesPendingChanges) {
    Open("hello world");
    NoticeRecorder recorder;
    ASSERT_EQ(ListenerMapAdd(&map, kStreamNoticeKey, &recorder), 0u);
    {
        DataStream w;
        ASSERT_EQ(w.Attach(stream, &map, 1, 0, 5, 512, 90), 0u);
        ASSERT_EQ(w.Seek(0, 0), 0u);
        ASSERT_EQ(w.WriteBytes("J", 1), 0u);
        ASSERT_EQ(w.Seek(0, 5), 0u); // inside the buffer: no flush yet
        ASSERT_EQ(w.Insert(1, "!"), 0u);
    }
    EXPECT_EQ(StreamBytes(stream), "Jello! world");
    EXPECT_EQ(recorder.notices.size(), 2u);
    ASSERT_EQ(ListenerMapRemove(&map, kStreamNoticeKey, &recorder), 0u);
}

TEST_F(DataStreamTest, FillBufferKeepsUnwrittenChanges) {
    Open("abcdefgh");
    DataStream w;
    ASSERT_EQ(w.Attach(stream, &map, 1, 0, 8, 512, 90), 0u);
    ASSERT_EQ(w.WriteBytes("XY", 2), 0u);
    // Refilling loads from the stream, which would lose "XY" if it stayed only in the buffer. The
    // stream shows the new bytes although the test never calls Flush.
    ASSERT_EQ(w.FillBuffer(), 0u);
    EXPECT_EQ(StreamBytes(stream), "XYcdefgh");
}

TEST_F(DataStreamTest, ListenerErrorStopsFlush) {
    Open("abcdefgh");
    NoticeRecorder recorder;
    recorder.failWith = wordErrMemoryError;
    ASSERT_EQ(ListenerMapAdd(&map, kStreamNoticeKey, &recorder), 0u);
    DataStream w;
    ASSERT_EQ(w.Attach(stream, &map, 1, 0, 8, 512, 90), 0u);
    ASSERT_EQ(w.Insert(2, "12"), 0u);
    // The listener's error comes back from Flush unchanged. The window keeps the insertion after
    // the refusal, so the same call succeeds once the listener accepts, with no need to repeat the
    // edit.
    EXPECT_EQ(w.Flush(), wordErrMemoryError);
    EXPECT_EQ(StreamBytes(stream), "abcdefgh") << "nothing moved after the refusal";
    recorder.failWith = 0;
    EXPECT_EQ(w.Flush(), 0u);
    EXPECT_EQ(StreamBytes(stream), "12abcdefgh");
    ASSERT_EQ(ListenerMapRemove(&map, kStreamNoticeKey, &recorder), 0u);
}

TEST_F(DataStreamTest, BackwardScanKeepsBytesBeforeTarget) {
    std::string content;
    for (int i = 0; i < 5000; ++i) content += char(i * 7);
    Open(content);
    DataStream w;
    ASSERT_EQ(w.Attach(stream, &map, 1, 0, kDataStreamUnbounded, 512, 100), 0u);
    // Each target lies just before the value read last, so the scan keeps crossing the front edge
    // of whatever the buffer holds, down to offset 0.
    for (int at = 4996; at >= 0; at -= 4) {
        ASSERT_EQ(w.Seek(0, at), 0u);
        uint32_t v = 0;
        ASSERT_EQ(w.ReadU32(&v), 0u);
        uint32_t expect = 0;
        memcpy(&expect, content.data() + at, 4);
        ASSERT_EQ(v, expect) << at;
    }
}

// A window that fills little after a seek still reads every value right: single values here and there,
// backwards scans and long reads that go on past the first small fill, before and after an edit.
TEST_F(DataStreamTest, ASmallFillAfterASeekReadsWhatTheFullReadAheadReads) {
    std::string content;
    // The i / 256 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 and byte 256
    // is 1, so a read that is off by 256 is noticed.
    for (int i = 0; i < 20000; ++i)
        content += char(i * 13 + i / 256);
    Open(content);
    DataStream w;
    ASSERT_EQ(w.Attach(stream, &map, 1, 0, uint32_t(content.size()), 8192, 100), 0u);
    // Far below the 8192-byte buffer, so that most of these reads need more than the first fill or
    // jump away from it.
    w.jumpReadAhead = 64;
    struct Case {
        int32_t at;
        uint32_t bytes;
    } cases[] = {
        {10000, 4}, {2, 4}, {19996, 4}, {9000, 4}, {9004, 3000}, {100, 20000}, {15000, 1}, {14990, 8},
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "pass " << pass << " at " << c.at);
            ASSERT_EQ(w.Seek(0, c.at), 0u);
            std::string got(c.bytes, '\0');
            uint32_t n = c.bytes;
            ASSERT_EQ(w.Read(got.data(), &n), 0u);
            // The request for 20000 bytes at 100 finds only 19900. Read lowers n, and substr clips
            // the expected text in the same way.
            EXPECT_EQ(got.substr(0, n), content.substr(size_t(c.at), c.bytes));
        }
        // Steps of 396 are wider than the 64-byte fill, and the scan ends at 196.
        for (int at = 19996; at >= 0; at -= 396) {
            ASSERT_EQ(w.Seek(0, at), 0u);
            uint32_t v = 0, expect = 0;
            ASSERT_EQ(w.ReadU32(&v), 0u);
            memcpy(&expect, content.data() + at, 4);
            ASSERT_EQ(v, expect) << at;
        }
        // An edit in the middle; the reads of the second pass see it.
        ASSERT_EQ(w.Seek(0, 5000), 0u);
        // In the second pass, the read of 20000 bytes from 100 is the one that covers offset 5000
        // and so sees the edit.
        ASSERT_EQ(w.WriteBytes("EDIT", 4), 0u);
        content.replace(5000, 4, "EDIT");
    }
    ASSERT_EQ(w.Flush(), 0u);
    EXPECT_TRUE(StreamBytes(stream) == content);
}

} // namespace

// Opening room moves the rest of the stream in several pieces. A disk that cannot take the new bytes
// refuses the flush before any old byte moves: the stream, the size told and what the window reads stay
// as they were, and once there is room the same flush gives the bytes of one that never failed.
TEST_F(DataStreamTest, AnOpeningThatTheDiskCannotTakeMovesNothing) {
    std::mt19937 rng(7);
    const std::string prefix = Bytes(rng, 100), region = Bytes(rng, 200);
    // Three full pieces and a part of the tail move.
    const std::string tail = Bytes(rng, 3 * kDataStreamTailChunk + 5000);
    const std::string inserted = Bytes(rng, 600);
    const std::string original = prefix + region + tail;
    // The insertion is at 50 within the window, which is offset 150 of the stream.
    const std::string edited = prefix + region.substr(0, 50) + inserted + region.substr(50) + tail;
    const struct {
        const char* what;
        uint64_t room;
        bool fits;
    } cases[] = {
        {"no room", 0, false},
        {"room for one byte", 1, false},
        {"room for half the new bytes", 300, false},
        {"room for all but the last new byte", 599, false},
        {"room for the new bytes", 600, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Open(original);
        // Writes out what the file still buffers from Open, so the original content does not use
        // up the room injected below.
        ASSERT_EQ(stream->file.FlushBuffer(), 0u);
        Follower follower;
        follower.regionStart = 100;
        follower.regionLength = 200;
        ASSERT_EQ(ListenerMapAdd(&map, kStreamNoticeKey, &follower), 0u);
        {
            DataStream w;
            ASSERT_EQ(w.Attach(stream, &map, 3, 100, 200, 4096, 90), 0u);
            ASSERT_EQ(w.Seek(0, 50), 0u);
            ASSERT_EQ(w.Insert(uint32_t(inserted.size()), inserted.data()), 0u);
            // The limit applies to this one flush. It is lifted before any check, because the
            // retry and the window's destructor need to write, and the result is kept in first
            // until then.
            WinceInjectDiskFull(c.room);
            const QelError first = w.Flush();
            WinceInjectDiskFull(kWinceDiskUnlimited);
            if (c.fits) {
                EXPECT_EQ(first, 0u);
            } else {
                EXPECT_EQ(first, vfileErrOutOfStorageSpace);
                EXPECT_TRUE(StreamBytes(stream) == original) << "old bytes moved before the refusal";
                EXPECT_EQ(follower.regionLength, 200u);
                // The window counts its pending insertion, 200 + 600, while the listener still has
                // 200, since no growth has been told.
                EXPECT_EQ(w.length, 800u);
                // The window still holds the edit where it was.
                ASSERT_EQ(w.Seek(0, 50), 0u);
                std::string held(inserted.size(), '\0');
                ASSERT_EQ(w.ReadBytes(held.data(), uint32_t(held.size())), 0u);
                EXPECT_TRUE(held == inserted);
                ASSERT_EQ(w.Flush(), 0u);
            }
            EXPECT_TRUE(StreamBytes(stream) == edited);
            EXPECT_EQ(follower.regionLength, 800u);
            ASSERT_EQ(w.Seek(0, 0), 0u);
            std::string read(800, '\0');
            uint32_t n = 800;
            ASSERT_EQ(w.Read(read.data(), &n), 0u);
            EXPECT_EQ(n, 800u);
            EXPECT_TRUE(read == edited.substr(100, 800));
        }
        ASSERT_EQ(ListenerMapRemove(&map, kStreamNoticeKey, &follower), 0u);
        // The next case opens a new stream, and the null pointer keeps TearDown from releasing the
        // last one twice.
        stream->Release();
        stream = nullptr;
    }
}

}  // namespace scribon
