// The general change journal: record bytes, notes, reading both ways, and where a reopened journal stands.
#include "word/model/journals/GChangeJournal.h"

#include "foundation/io/VFile.h"
#include "wince/testing/TestSupport.h"
#include "word/model/interface/StoryCpMapper.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace scribon {

namespace {

// Checks how a general change journal stores steps as 14-byte records and finds its place again
// after a reopen. A step runs from BeginChange through its notes to EndChange; a step of several
// records calls WriteRecord and ContinueRecord in between. The journal is flushed before its bytes
// on disk are compared, and most expected positions are multiples of 14. The fixture builds a
// device, a mapper and an extender for each test; NoLengths only gives the mapper a fixed length
// to work with.
class NoLengths : public IStoryLengths {
public:
    uint32_t GetStoryLength(uint32_t) const override { return 1000; }
    void AddToStoryLength(int32_t, uint32_t) override {}
};

class GChangeJournalTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(device.HostPath("/Temp")); }
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
    // stand in a function that returns a string.
    std::string OnDisk() {
        std::string s;
        EXPECT_TRUE(ReadHostFile(device.HostPath("/Temp/3GChange.qel"), s));
        return s;
    }
    // Steps made of the given numbers of records.
    void WriteSteps(GChangeJournal& journal, std::initializer_list<int> records) {
        // The position runs on across steps, so each record notes one character at a place of its
        // own: {1, 2} notes 0, 1 and 2 in three records, 42 bytes.
        uint32_t at = 0;
        for (int n : records) {
            journal.BeginChange();
            for (int i = 0; i < n; ++i) {
                if (i) journal.ContinueRecord();
                journal.kind = 2;
                journal.NoteInsertion(at, 1);
                ++at;
                // The last record of a step goes through EndChange instead. A failing assertion
                // leaves just this helper; the calling test runs on.
                if (i + 1 < n) ASSERT_EQ(journal.WriteRecord(), 0u);
                else ASSERT_EQ(journal.EndChange(), 0u);
            }
        }
        ASSERT_EQ(journal.Flush(), 0u);
    }
    TestDevice device;
    NoLengths lengths;
    // Takes the address of lengths, which is therefore declared first, built before the mapper and
    // destroyed after it.
    StoryCpMapper mapper{&lengths};
    TestModelExtender extender;
};

TEST_F(GChangeJournalTest, TypingRecordBytes) {
    GChangeJournal journal;
    ASSERT_EQ(journal.Open(&mapper, &extender, "3", 0, true), 0u);
    journal.BeginChange();
    journal.kind = 2;
    // Three notes at adjoining positions merge into one record with first position 40 and count 3.
    journal.NoteInsertion(40, 1);
    journal.NoteInsertion(41, 1);
    journal.NoteInsertion(42, 1);
    ASSERT_EQ(journal.EndChange(), 0u);
    ASSERT_EQ(journal.Flush(), 0u);
    // Both step flags are set because this one record is the whole step. With kind 2 shifted by 3
    // the value is 0x310, stored low byte first as 0x10, 0x03.
    const uint16_t flags = 0x100 | 0x200 | (2 << 3) | 0;
    // The explicit length keeps the zero bytes; without it the string would end at the first of
    // them.
    const std::string expect = std::string("\x28\0\0\0\0\0\0\0\x03\0\0\0", 12) + char(flags & 0xFF) + char(flags >> 8);
    EXPECT_TRUE(OnDisk() == expect);
    EXPECT_EQ(journal.firstPosition, kChangeNoPosition) << "emptied after writing";
    EXPECT_EQ(journal.stepOpen, 0);
}

TEST_F(GChangeJournalTest, NotesTakeBackTypedCharacters) {
    GChangeJournal journal;
    // With 3 characters typed at 10, deleting 2 covers 11 to 13 and leaves 1 inserted. Deleting 4
    // covers 9 to 13, which cancels all three and leaves one older character removed.
    struct Case { uint32_t typed, deleted; uint32_t inserted, removed; } cases[] = {
        {3, 2, 1, 0}, {3, 4, 0, 1}, {0, 5, 0, 5}, {2, 0, 2, 0},
    };
    for (const auto& c : cases) {
        journal.EmptyRecord();
        if (c.typed) journal.NoteInsertion(10, c.typed);
        journal.NoteDeletion(10 + c.typed - c.deleted, 10 + c.typed);
        EXPECT_EQ(journal.insertedCount, c.inserted);
        EXPECT_EQ(journal.secondValue, c.removed);
    }
    journal.EmptyRecord();
    journal.kind = 2;
    journal.NoteRange(5, 9);
    EXPECT_EQ(journal.firstPosition, kChangeNoPosition) << "only range kinds note a range";
    journal.kind = 4;
    journal.NoteRange(5, 9);
    EXPECT_EQ(journal.firstPosition, 5u);
    EXPECT_EQ(journal.secondValue, 9u);
}

TEST_F(GChangeJournalTest, ReadingBothWaysAndFlagsOfEachRecord) {
    GChangeJournal journal;
    ASSERT_EQ(journal.Open(&mapper, &extender, "3", 0, true), 0u);
    WriteSteps(journal, {1, 2});
    EXPECT_EQ(journal.Position(), 42u);
    ASSERT_EQ(journal.ReadPrevious(), 0u); // second record of step 2: end only
    EXPECT_EQ(journal.flagEnd, 1);
    EXPECT_EQ(journal.flagBegin, 0);
    ASSERT_EQ(journal.ReadPrevious(), 0u); // first record of step 2: begin only
    EXPECT_EQ(journal.flagBegin, 1);
    EXPECT_EQ(journal.flagEnd, 0) << "the previous record's end flag does not stay";
    ASSERT_EQ(journal.ReadPrevious(), 0u);
    EXPECT_EQ(journal.Position(), 0u);
    EXPECT_EQ(journal.firstPosition, 0u);
    // At the start the call succeeds without moving, so its result alone does not tell whether a
    // record was read.
    ASSERT_EQ(journal.ReadPrevious(), 0u);
    EXPECT_EQ(journal.Position(), 0u) << "nothing before the first record";
    ASSERT_EQ(journal.ReadNext(), 0u);
    EXPECT_EQ(journal.Position(), 14u);
    ASSERT_EQ(journal.journalFile->SeekTo(29), 0u); // 13 bytes left
    ASSERT_EQ(journal.ReadNext(), 0u);
    EXPECT_EQ(journal.Position(), 29u);
}

TEST_F(GChangeJournalTest, ReopenStandsAfterTheStepsDone) {
    {
        GChangeJournal journal;
        ASSERT_EQ(journal.Open(&mapper, &extender, "3", 0, true), 0u);
        WriteSteps(journal, {1, 3, 2, 1, 1});
    }
    // The saved position counts steps, not records. The steps hold 1, 3, 2, 1 and 1 records, so
    // two steps pass 4 records and end at 4 * 14 = 56. There is no sixth step to stand after,
    // which is reported as corruption.
    struct Case { uint32_t undoPosition; QelError result; uint32_t position; } cases[] = {
        {0, 0, 0}, {1, 0, 14}, {2, 0, 56}, {3, 0, 84}, {5, 0, 112}, {6, wordErrCorruptJournal, 0},
    };
    for (const auto& c : cases) {
        GChangeJournal journal;
        EXPECT_EQ(journal.Open(&mapper, &extender, "3", c.undoPosition, false), c.result) << c.undoPosition;
        if (c.result == 0) {
            EXPECT_EQ(journal.Position(), c.position) << c.undoPosition;
        }
    }
    // Single-record steps: the position is n records.
    {
        {
            GChangeJournal journal;
            ASSERT_EQ(journal.Open(&mapper, &extender, "4", 0, true), 0u);
            uint32_t at = 0;
            for (int i = 0; i < 6; ++i) {
                journal.BeginChange();
                journal.NoteInsertion(at++, 1);
                ASSERT_EQ(journal.EndChange(), 0u);
            }
            ASSERT_EQ(journal.Flush(), 0u);
        }
        GChangeJournal again;
        ASSERT_EQ(again.Open(&mapper, &extender, "4", 5, false), 0u);
        EXPECT_EQ(again.Position(), 70u);
    }
}

TEST_F(GChangeJournalTest, CrashLeftoversAreDropped) {
    {
        GChangeJournal journal;
        ASSERT_EQ(journal.Open(&mapper, &extender, "3", 0, true), 0u);
        WriteSteps(journal, {2, 1});
        // A step that never ended and half a record.
        journal.BeginChange();
        journal.NoteInsertion(9, 1);
        ASSERT_EQ(journal.WriteRecord(), 0u);
        ASSERT_EQ(journal.journalFile->Write(5, "abcde", nullptr), 0u);
        ASSERT_EQ(journal.Flush(), 0u);
    }
    EXPECT_EQ(OnDisk().size(), 14u * 4 + 5);
    GChangeJournal journal;
    // Two finished steps cover 3 records, 42 bytes. The fourth record belongs to a step without an
    // end, so it is dropped along with the 5 loose bytes.
    ASSERT_EQ(journal.Open(&mapper, &extender, "3", 2, false), 0u);
    EXPECT_EQ(journal.Position(), 42u);
    EXPECT_EQ(OnDisk().size(), 42u);
    // Undo walks the multi-record step back to its begin record.
    ASSERT_EQ(journal.ReadPrevious(), 0u);
    ASSERT_EQ(journal.ReadPrevious(), 0u);
    ASSERT_EQ(journal.ReadPrevious(), 0u);
    EXPECT_EQ(journal.flagBegin, 1);
    EXPECT_EQ(journal.Position(), 0u);
}

} // namespace

}  // namespace scribon
