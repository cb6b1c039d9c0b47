// The selection list and the selection journals: range rules, iteration, record bytes, finding records
// both ways, reopening, and files a crash or a bad disk has damaged.
#include "word/model/journals/SelChangeJournal.h"

#include "foundation/base/ByteOrder.h"
#include "wince/testing/TestSupport.h"
#include "word/model/journals/GChangeJournal.h"
#include "word/model/journals/SelectionList.h"
#include "word/model/interface/StoryCpMapper.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace scribon {

namespace {

// Exercises the list of selected ranges and the journal that keeps such lists on disk under change
// numbers. In the journal tests Select fills the shared selection, RecordSelection writes it at
// the journal's position, and FindRecord and ReadSelection walk over the records afterwards. A
// record carries its number and range count at both ends, so it can be checked and crossed from
// either side. The fixture's general journal supplies the story and, through Counters, the undo
// position. Record builds the expected bytes without help from the journal.
TEST(SelectionListTest, RangesExtentAndCapacity) {
    SelectionList list;
    CpRange r{};
    EXPECT_EQ(list.GetExtent(&r), wpdmErrSelectionRange);
    ASSERT_EQ(list.AddRange(10, 5), 0u);
    ASSERT_EQ(list.AddRange(20, 30), 0u);
    // With false the ends come back as they were added, which keeps the direction of a range
    // selected backwards; with true they come back in ascending order.
    ASSERT_EQ(list.GetRange(0, &r, false), 0u);
    EXPECT_EQ(r.start, 10u);
    EXPECT_EQ(r.end, 5u);
    ASSERT_EQ(list.GetRange(0, &r, true), 0u);
    EXPECT_EQ(r.start, 5u);
    EXPECT_EQ(r.end, 10u);
    // The extent runs from the lowest to the highest end of all ranges, so the reversed range (10,
    // 5) contributes 5 as the start.
    ASSERT_EQ(list.GetExtent(&r), 0u);
    EXPECT_EQ(r.start, 5u);
    EXPECT_EQ(r.end, 30u);
    // Two ranges are held, so index 2 is the first one past the end, both for reading and for
    // setting.
    EXPECT_EQ(list.GetRange(2, &r, false), wpdmErrSelectionRange);
    EXPECT_EQ(list.SetRange(2, &r), wpdmErrSelectionRange);

    list.Clear();
    for (uint32_t i = 0; i < kSelectionListCapacity; ++i) ASSERT_EQ(list.AddRange(i, i + 1), 0u);
    // A full list refuses the range and leaves its count as it was.
    EXPECT_EQ(list.AddRange(7, 7), wpdmErrSelectionRange);
    EXPECT_EQ(list.count, kSelectionListCapacity);
    ASSERT_EQ(list.GetRange(999, &r, false), 0u);
    EXPECT_EQ(r.start, 999u);
}

TEST(SelectionListTest, IterationBothWaysAndItsEnd) {
    SelectionList list;
    ASSERT_EQ(list.AddRange(9, 3), 0u);
    ASSERT_EQ(list.AddRange(20, 25), 0u);
    CpRange r{};
    // No direction has been chosen yet, so NextRange and a restart with 0 have nothing to go on,
    // and 3 is no direction at all.
    EXPECT_EQ(list.NextRange(&r), wpdmErrNoIteration);
    EXPECT_EQ(list.StartIteration(0), wpdmErrNoIteration);
    EXPECT_EQ(list.StartIteration(3), wpdmErrNoIteration);

    ASSERT_EQ(list.StartIteration(kSelectionForwards), 0u);
    ASSERT_EQ(list.NextRange(&r), 0u);
    EXPECT_EQ(r.start, 3u); // always ordered
    EXPECT_EQ(r.end, 9u);
    ASSERT_EQ(list.NextRange(&r), 0u);
    EXPECT_EQ(r.start, 20u);
    EXPECT_EQ(list.NextRange(&r), wpdmErrEndOfSelection);
    EXPECT_EQ(list.NextRange(&r), wpdmErrNoIteration); // the end clears the direction

    ASSERT_EQ(list.StartIteration(kSelectionBackwards), 0u);
    ASSERT_EQ(list.NextRange(&r), 0u);
    EXPECT_EQ(r.start, 20u);
    ASSERT_EQ(list.StartIteration(0), 0u); // keeps the direction, starts over
    ASSERT_EQ(list.NextRange(&r), 0u);
    EXPECT_EQ(r.start, 20u);
    ASSERT_EQ(list.NextRange(&r), 0u);
    EXPECT_EQ(r.start, 3u);
    EXPECT_EQ(list.NextRange(&r), wpdmErrEndOfSelection);
}

// The tests set both counters directly. An undo value below steps means that undone changes still
// wait for a redo.
class Counters : public IWordUndoState {
public:
    uint32_t GetUndoPosition() const override { return undo; }
    uint32_t GetChangeCount() const override { return steps; }
    uint32_t undo = 0, steps = 0;
};

class FlatLengths : public IStoryLengths {
public:
    uint32_t GetStoryLength(uint32_t story) const override { return story == 0 ? 5000 : 0; }
    void AddToStoryLength(int32_t, uint32_t) override {}
};

class SelChangeJournalTest : public ::testing::Test {
protected:
    // The general journal is opened first because the selection journals are handed its address.
    // Its wordState is the way by which they reach the undo position in counters.
    void SetUp() override {
        std::filesystem::create_directories(device.HostPath("/Temp"));
        ASSERT_EQ(general.Open(&mapper, &extender, "5", 0, true), 0u);
        general.wordState = &counters;
    }
    std::string OnDisk(const char* name = "/Temp/5SelChange.qel") {
        std::string s;
        ReadHostFile(device.HostPath(name), s);
        return s;
    }
    void Select(std::initializer_list<CpRange> ranges) {
        selection.Clear();
        for (const CpRange& r : ranges) ASSERT_EQ(selection.AddRange(r.start, r.end), 0u);
    }
    // A journal holding one record per number, each with a one-range selection (number, number + 1).
    void WriteNumbers(SelChangeJournal& journal, std::initializer_list<uint32_t> numbers) {
        // One range makes a record of 16 + 8 = 24 bytes, so the records start at 0, 24, 48 and so
        // on. The offsets in the tests below rest on this.
        for (uint32_t n : numbers) {
            Select({{n, n + 1}});
            ASSERT_EQ(journal.RecordSelection(n), 0u);
        }
        ASSERT_EQ(journal.Flush(), 0u);
    }
    // Lays out number, count and ranges, then count and number in mirrored order: 16 bytes of
    // frame plus 8 for each range.
    static std::string Record(uint32_t number, std::initializer_list<CpRange> ranges) {
        std::string b(16 + 8 * ranges.size(), '\0');
        uint8_t* p = reinterpret_cast<uint8_t*>(b.data());
        WriteU32LE(p, number);
        WriteU32LE(p + 4, uint32_t(ranges.size()));
        size_t i = 0;
        for (const CpRange& r : ranges) {
            WriteU32LE(p + 8 + 8 * i, r.start);
            WriteU32LE(p + 12 + 8 * i, r.end);
            ++i;
        }
        // By now i equals the number of ranges, so the trailer lands right behind the last one, at
        // offsets 16 and 20 for a single range.
        WriteU32LE(p + 8 + 8 * i, uint32_t(ranges.size()));
        WriteU32LE(p + 12 + 8 * i, number);
        return b;
    }

    TestDevice device;
    FlatLengths lengths;
    StoryCpMapper mapper{&lengths};
    TestModelExtender extender;
    GChangeJournal general;
    Counters counters;
    SelectionList selection;
};

TEST_F(SelChangeJournalTest, RecordBytesAndOneRecordPerNumber) {
    SelChangeJournal journal;
    ASSERT_EQ(journal.Open(0, &general, &selection, &extender, "5", 0), 0u);
    EXPECT_EQ(journal.journalFile, nullptr); // no file until the first record

    ASSERT_EQ(journal.RecordSelection(1), 0u); // an empty selection writes nothing
    EXPECT_EQ(journal.journalFile, nullptr);

    Select({{10, 5}, {20, 30}});
    // Must be set before the call, as kQelUnknown makes RecordSelection take its number from here.
    // That number is 4, which is why the second call adds nothing.
    counters.undo = 4;
    ASSERT_EQ(journal.RecordSelection(kQelUnknown), 0u); // the undo position
    ASSERT_EQ(journal.RecordSelection(4), 0u);           // the same number again: nothing
    ASSERT_EQ(journal.Flush(), 0u);
    EXPECT_EQ(OnDisk(), Record(4, {{10, 5}, {20, 30}}));
    EXPECT_EQ(OnDisk().size(), 32u);
}

TEST_F(SelChangeJournalTest, FindRecordBothWays) {
    SelChangeJournal journal;
    ASSERT_EQ(journal.Open(0, &general, &selection, &extender, "5", 0), 0u);
    // Record 3 lies at 0 to 24, record 5 at 24 to 48 and record 9 at 48 to 72, so end is 72.
    WriteNumbers(journal, {3, 5, 9});
    const uint32_t end = journal.Position();
    struct Case {
        bool backwards;
        uint32_t from;
        uint32_t number;
        bool found;
        uint32_t stands; // where the journal stands afterwards
    };
    // A match leaves the journal behind the record when walking backwards and in front of it when
    // walking forwards, so 5 stands at 48 one way and at 24 the other. A miss stops at the border
    // between lower and higher numbers: searching back for 7 passes 9 and halts at 48.
    const Case cases[] = {
        {true, end, 7, false, 48},  // stops after record 5
        {true, end, 5, true, 48},   // after record 5
        {true, end, 9, true, 72},   // the record before the position
        {true, end, 2, false, 0},   // walked back to the start
        {false, 0, 5, true, 24},    // at record 5's start
        {false, 0, 4, false, 24},   // at the first record numbered 4 or later
        {false, 0, 10, false, 72},  // walked to the end
        {false, 24, 3, false, 24},  // the record at the position is already later
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.backwards ? "backwards " : "forwards ") << c.number);
        ASSERT_EQ(journal.journalFile->SeekTo(c.from), 0u);
        // Starts as the wrong answer, so the check fails unless FindRecord really writes its
        // result.
        bool found = !c.found;
        ASSERT_EQ(journal.FindRecord(c.backwards, c.number, &found), 0u);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(journal.Position(), c.stands);
    }
}

TEST_F(SelChangeJournalTest, ReadingWalksTheFileAndTakesTheStoryOfThePendingRecord) {
    SelChangeJournal journal;
    ASSERT_EQ(journal.Open(0, &general, &selection, &extender, "5", 0), 0u);
    // The first record has two ranges and takes 32 bytes, the second has one and takes 24, so the
    // border between them is at 32 and the end at 56.
    Select({{1, 2}, {8, 4}});
    ASSERT_EQ(journal.RecordSelection(1), 0u);
    Select({{50, 50}});
    ASSERT_EQ(journal.RecordSelection(2), 0u);
    // The record bytes hold no story. Changing it here, after both were written, shows that
    // ReadSelection takes it from the general journal.
    general.story = 3;
    // Reading backwards loads the record before the position and leaves the journal at that
    // record's start, from where the same record can be read forwards.
    ASSERT_EQ(journal.ReadSelection(true), 0u);
    EXPECT_EQ(selection.count, 1u);
    EXPECT_EQ(selection.ranges[0].start, 50u);
    EXPECT_EQ(selection.story, 3u);
    ASSERT_EQ(journal.ReadSelection(true), 0u);
    ASSERT_EQ(selection.count, 2u);
    EXPECT_EQ(selection.ranges[1].start, 8u); // the anchor as recorded
    EXPECT_EQ(journal.Position(), 0u);
    ASSERT_EQ(journal.ReadSelection(false), 0u);
    EXPECT_EQ(journal.Position(), 32u);
    ASSERT_EQ(journal.ReadSelection(false), 0u);
    EXPECT_EQ(selection.ranges[0].start, 50u);
    EXPECT_TRUE(journal.AtEnd());
}

TEST_F(SelChangeJournalTest, ReopenStandsAtTheSavedPositionAndDropsACutRecord) {
    {
        SelChangeJournal journal;
        ASSERT_EQ(journal.Open(0, &general, &selection, &extender, "5", 0), 0u);
        WriteNumbers(journal, {0, 1, 2});
        ASSERT_EQ(journal.CloseFiles(false), 0u);
    }
    const std::string whole = OnDisk();
    // A fourth record a crash cut short.
    ASSERT_TRUE(WriteHostFile(device.HostPath("/Temp/5SelChange.qel"), whole + Record(3, {{1, 2}}).substr(0, 13)));
    {
        SelChangeJournal journal;
        // The records start at 0, 24 and 48, and a saved position of 2 stops in front of the one
        // numbered 2. The 13 extra bytes are fewer than the 24 of a whole record.
        ASSERT_EQ(journal.Open(0, &general, &selection, &extender, "5", 2), 0u);
        EXPECT_EQ(journal.Position(), 48u); // at record 2's start
        EXPECT_EQ(OnDisk(), whole);        // the cut record is gone
    }
    SelChangeJournal atEnd;
    // No record is numbered 7 or later, so the journal ends up behind the last one.
    ASSERT_EQ(atEnd.Open(0, &general, &selection, &extender, "5", 7), 0u);
    EXPECT_TRUE(atEnd.AtEnd());
}

TEST_F(SelChangeJournalTest, DamagedRecordsAreCorruption) {
    const std::string good = Record(0, {{1, 2}});
    std::string badTrailer = Record(1, {{3, 4}});
    // This is the high byte of the little-endian number, so 1 becomes 0x09000001.
    badTrailer[badTrailer.size() - 1] = 9; // trailer number differs from the header
    std::string hugeCount = Record(1, {{3, 4}});
    // Offset 4 is the range count in the header, while the trailer still says 1.
    WriteU32LE(reinterpret_cast<uint8_t*>(hugeCount.data()) + 4, 1001);
    std::string countMismatch = Record(1, {{3, 4}});
    // Offset 16 is the closing count of a one-range record, so the header says 1 and the trailer
    // 0.
    WriteU32LE(reinterpret_cast<uint8_t*>(countMismatch.data()) + 16, 0);
    for (const std::string& second : {badTrailer, hugeCount, countMismatch}) {
        // The damaged record sits between two whole ones, and the saved position 5 is above all
        // their numbers, so opening has to cross the damage.
        ASSERT_TRUE(WriteHostFile(device.HostPath("/Temp/5SelChange.qel"), good + second + good));
        SelChangeJournal journal;
        EXPECT_EQ(journal.Open(0, &general, &selection, &extender, "5", 5), wordErrCorruptJournal);
    }
}

// A journal cut at any byte and walked from where the cut left its end: every walk answers an error or
// finds nothing, never reads past the file, never crashes; reopened, it keeps exactly the whole records.
TEST_F(SelChangeJournalTest, CutAtEveryByte) {
    std::string whole;
    // Two ranges make each record 32 bytes, 128 for all four. The second range is reversed.
    for (uint32_t n = 0; n < 4; ++n) whole += Record(n, {{n, n + 3}, {n + 10, n + 7}});
    const uint32_t recordSize = 32;
    // The bound is inclusive, so the empty file and the uncut one are both tried: 129 lengths from
    // 0 to 128.
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        ASSERT_TRUE(WriteHostFile(device.HostPath("/Temp/5SelChange.qel"), whole.substr(0, cut)));
        {
            SelChangeJournal journal;
            // The journal is put together by hand because Open would cut off the broken tail
            // before the walks could meet it.
            journal.changeJournal = &general;
            journal.selection = &selection;
            journal.platform = &extender;
            journal.journalFile = new VFile();
            ASSERT_EQ(extender.SetTempFilePath(journal.journalFile, "5SelChange.qel"), 0u);
            ASSERT_EQ(journal.journalFile->Open(kVFileReadWrite), 0u);
            ASSERT_EQ(journal.journalFile->SeekTo(uint32_t(cut)), 0u);
            bool found = false;
            const QelError back = journal.FindRecord(true, 2, &found);
            // The walk starts from the bytes just before the cut. Inside a record they form no
            // matching trailer; on a record border, or in an empty file, the walk succeeds.
            if (cut % recordSize != 0) EXPECT_EQ(back, wordErrCorruptJournal);
            else EXPECT_EQ(back, 0u);
            ASSERT_EQ(journal.journalFile->SeekTo(uint32_t(cut)), 0u);
            const QelError read = journal.ReadSelection(true);
            // The empty file differs here: a search may find nothing, but a read needs a record
            // and there is none before position 0.
            if (cut == 0 || cut % recordSize != 0) EXPECT_EQ(read, wordErrCorruptJournal);
            else EXPECT_EQ(read, 0u);
            ASSERT_EQ(journal.journalFile->SeekTo(0), 0u);
            // No record is numbered 9, so the walk either reaches the end or runs into the cut
            // record, and must not report a match in either case.
            const QelError forwards = journal.FindRecord(false, 9, &found);
            EXPECT_TRUE(forwards == 0u || forwards == wordErrCorruptJournal);
            EXPECT_FALSE(found);
            // The same file is opened again below, so the handle opened by hand is closed first.
            ASSERT_EQ(journal.journalFile->Close(), 0u);
        }
        SelChangeJournal reopened;
        ASSERT_EQ(reopened.Open(0, &general, &selection, &extender, "5", 0), 0u);
        // Integer division rounds down to whole records: a cut at 70 leaves 70 / 32 * 32 = 64
        // bytes.
        EXPECT_EQ(OnDisk(), whole.substr(0, cut / recordSize * recordSize));
    }
}

TEST_F(SelChangeJournalTest, ARecordOverStaleBytesCutsThem) {
    SelChangeJournal journal;
    ASSERT_EQ(journal.Open(0, &general, &selection, &extender, "5", 0), 0u);
    WriteNumbers(journal, {0, 1, 2});
    // Back to record 1 (as an undo leaves it), then a new selection for number 1 replaces what followed.
    bool found = false;
    ASSERT_EQ(journal.FindRecord(true, 0, &found), 0u);
    ASSERT_TRUE(found);
    Select({{7, 7}, {9, 9}});
    // The new record has two ranges and runs from 24 to 56, while the old file went on to 72. The
    // 16 bytes left over have to go, or a walk back from the end would take them for part of a
    // record.
    ASSERT_EQ(journal.RecordSelection(1), 0u);
    ASSERT_EQ(journal.Flush(), 0u);
    EXPECT_EQ(OnDisk(), Record(0, {{0, 1}}) + Record(1, {{7, 7}, {9, 9}}));
}

TEST_F(SelChangeJournalTest, MaintenanceCutsFollowTheUndoPosition) {
    SelChangeJournal journal;
    // With 1 as the first argument the journal keeps its records in 5RSelChange.qel instead of
    // 5SelChange.qel.
    ASSERT_EQ(journal.Open(1, &general, &selection, &extender, "5", 0), 0u);
    WriteNumbers(journal, {0, 1, 2});
    EXPECT_FALSE(OnDisk("/Temp/5RSelChange.qel").empty());
    // Stands behind the first record, which is where a cut will fall.
    ASSERT_EQ(journal.journalFile->SeekTo(24), 0u);
    counters.undo = counters.steps = 3;
    ASSERT_EQ(journal.TrimIfRedoPending(), 0u); // no redo steps: nothing cut
    ASSERT_EQ(journal.Flush(), 0u);
    EXPECT_EQ(OnDisk("/Temp/5RSelChange.qel").size(), 72u);
    // One step done out of three means redo steps are pending, so everything from 24 onwards is
    // cut.
    counters.undo = 1;
    ASSERT_EQ(journal.TrimIfRedoPending(), 0u);
    EXPECT_EQ(OnDisk("/Temp/5RSelChange.qel").size(), 24u);
    ASSERT_EQ(journal.Clear(), 0u);
    EXPECT_EQ(OnDisk("/Temp/5RSelChange.qel").size(), 0u);
    // Passing true removes the file, whereas false in the reopening test left it in place.
    ASSERT_EQ(journal.CloseFiles(true), 0u);
    EXPECT_FALSE(std::filesystem::exists(device.HostPath("/Temp/5RSelChange.qel")));
}

} // namespace

}  // namespace scribon
