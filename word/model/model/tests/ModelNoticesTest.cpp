// Changes and selection moves and the notices they send: the exact sequence a listener receives for the
// change brackets, the change timer, data changes and caret and selection messages.
#include "foundation/text/WordSeparator.h"
#include "word/model/journals/GChangeJournal.h"
#include "word/model/model/tests/ModelTestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace scribon {

namespace {

constexpr uint32_t kStart = kMessageStartChangeNotify;
constexpr uint32_t kEnd = kMessageEndChangeNotify;
constexpr uint32_t kFlush = kMessageFlushNotify;
constexpr uint32_t kSelection = kMessageSelectionChange;
constexpr uint32_t kCursor = kMessageCursorChange;
constexpr uint32_t kData = kMessageDataChange;

class ModelNoticesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.WriteDocument("a.twf", u"Hello world\rSecond paragraph"));
        ASSERT_EQ(world.Load(model, "a.twf"), 0u);
        world.recorder.Clear();
    }
    // Inserts text at a story position inside whatever change is open.
    void Type(uint32_t at, const std::u16string& text) {
        VString s;
        ASSERT_EQ(s.SetWide(text.data(), uint32_t(text.size()), 1), 0u);
        CpRange g{at, at}, st{at, at};
        ASSERT_EQ(model->ReplaceRange(&g, &st, &s, model->pendingDataChange, 0), 0u);
    }
    std::string Journal() { return world.WorkFile(model->documentIdText, "GChange.qel"); }
    uint16_t FlagsOfRecord(const std::string& journal, size_t i) {
        return uint16_t(uint8_t(journal[14 * i + 12]) | uint8_t(journal[14 * i + 13]) << 8);
    }

    ModelWorld world;
    std::unique_ptr<WorkFileTestModel> model;
};

TEST_F(ModelNoticesTest, ChangeBrackets) {
    // Two BeginChange(0, 0): one group, one record, one Start notice.
    ASSERT_EQ(model->BeginChange(0, 0), 0u);
    Type(0, u"a");
    ASSERT_EQ(model->BeginChange(0, 0), 0u);
    EXPECT_EQ(world.recorder.Types(), (std::vector<uint32_t>{kStart}));
    ASSERT_EQ(model->EndChange(), 0u);
    EXPECT_EQ(world.recorder.Types(), (std::vector<uint32_t>{kStart, kEnd}));
    std::string j = Journal();
    ASSERT_EQ(j.size(), 14u);
    EXPECT_EQ(FlagsOfRecord(j, 0) & (kChangeFlagBegin | kChangeFlagEnd), kChangeFlagBegin | kChangeFlagEnd);

    // BeginChange(0, 1) while a change is open ends it (End, journals flushed) and opens a new group.
    world.recorder.Clear();
    ASSERT_EQ(model->BeginChange(0, 0), 0u);
    Type(1, u"b");
    ASSERT_EQ(model->BeginChange(0, 1), 0u);
    EXPECT_EQ(world.recorder.Types(), (std::vector<uint32_t>{kStart, kEnd, kStart}));
    EXPECT_EQ(Journal().size(), 28u); // the first group was flushed at once
    ASSERT_EQ(model->EndChange(), 0u);
    EXPECT_EQ(model->state->undoPosition, 3u);

    // EndPendingChange with nothing open posts nothing.
    world.recorder.Clear();
    ASSERT_EQ(model->EndPendingChange(), 0u);
    EXPECT_TRUE(world.recorder.notices.empty());
}

TEST_F(ModelNoticesTest, AnotherKindSplitsTheStepAndUndoTakesBothRecords) {
    std::u16string before;
    ASSERT_EQ(model->TestText(&before), 0u);
    ASSERT_EQ(model->BeginChange(0, 0), 0u);
    Type(0, u"ab");
    ASSERT_EQ(model->TestFormat(0, 2), 0u); // BeginChange(1, 0) on an open kind-0 change
    ASSERT_EQ(model->EndChange(), 0u);
    EXPECT_EQ(world.recorder.Types(), (std::vector<uint32_t>{kStart, kEnd, kStart, kEnd}));
    const std::string j = Journal();
    ASSERT_EQ(j.size(), 28u);
    EXPECT_EQ(FlagsOfRecord(j, 0) & (kChangeFlagBegin | kChangeFlagEnd), kChangeFlagBegin);
    EXPECT_EQ(FlagsOfRecord(j, 1) & (kChangeFlagBegin | kChangeFlagEnd), kChangeFlagEnd);
    EXPECT_EQ(model->state->undoPosition, 1u); // one step, however many records

    ASSERT_EQ(model->Undo(), 0u);
    std::u16string after;
    ASSERT_EQ(model->TestText(&after), 0u);
    EXPECT_EQ(after, before);
    EXPECT_EQ(model->state->undoPosition, 0u);
    EXPECT_EQ(model->generalJournal->Position(), 0u);
    ASSERT_EQ(model->Redo(), 0u);
    ASSERT_EQ(model->TestText(&after), 0u);
    EXPECT_EQ(after, u"ab" + before);
    EXPECT_EQ(model->generalJournal->Position(), 28u);
}

// The change timer runs from the first edit; a typing change also starts the short typing timer, so two
// timers are pending, told apart by their length.
TEST_F(ModelNoticesTest, ChangeTimerRunsFromTheFirstEditUntilItFires) {
    FakeTimers& timers = world.timers;
    auto pendingOf = [&](uint32_t elapse) {
        return std::count_if(timers.pending.begin(), timers.pending.end(),
                             [&](const FakeTimers::Timer& t) { return t.elapse == elapse; });
    };
    auto fire = [&](uint32_t elapse) {
        for (size_t i = 0; i < timers.pending.size(); ++i)
            if (timers.pending[i].elapse == elapse) {
                const FakeTimers::Timer t = timers.pending[i];
                timers.pending.erase(timers.pending.begin() + long(i));
                t.callback->OnTimer(t.id, t.value);
                return true;
            }
        return false;
    };
    ASSERT_EQ(model->BeginChange(0, 0), 0u);
    ASSERT_EQ(timers.pending.size(), 2u);
    EXPECT_EQ(pendingOf(180000), 1);
    EXPECT_EQ(pendingOf(kTypingGroupMs), 1);
    Type(0, u"x");
    ASSERT_EQ(model->BeginChange(0, 1), 0u); // a later change keeps the running timers
    Type(1, u"y");
    EXPECT_EQ(timers.started, 2u);
    EXPECT_EQ(timers.stopped, 0u);

    // Firing ends the open change and returns the timer to idle.
    world.recorder.Clear();
    ASSERT_TRUE(fire(180000));
    EXPECT_EQ(world.recorder.Types(), (std::vector<uint32_t>{kEnd}));
    EXPECT_FALSE(model->generalJournal->stepOpen);
    EXPECT_EQ(model->changeTimerId, kQelNone);

    // The next change starts a new one; firing with nothing open leaves the journals untouched.
    ASSERT_EQ(model->BeginChange(0, 0), 0u);
    Type(2, u"z");
    ASSERT_EQ(model->EndChange(), 0u);
    EXPECT_EQ(pendingOf(180000), 1);
    const std::string before = Journal();
    world.recorder.Clear();
    ASSERT_TRUE(fire(180000));
    ASSERT_TRUE(fire(kTypingGroupMs));
    EXPECT_TRUE(world.recorder.notices.empty());
    EXPECT_EQ(Journal(), before);

    // A timer that cannot start stops the change before anything else happens.
    timers.failStart = generalErrMemoryError;
    EXPECT_EQ(model->BeginChange(0, 0), generalErrMemoryError);
    EXPECT_FALSE(model->generalJournal->stepOpen);
    EXPECT_TRUE(world.recorder.notices.empty());
}

// Keys typed into one open change reach the work files when the typing timer fires: the journal on disk
// holds the closed step and the saved undo position counts it, so a killed run would restore them. Other
// kinds of change are left to their command; a composition keeps the change open until it ends.
TEST_F(ModelNoticesTest, TheTypingTimerClosesAnOpenTypingChangeOnDisk) {
    FakeTimers& timers = world.timers;
    auto fireTyping = [&] {
        for (size_t i = 0; i < timers.pending.size(); ++i)
            if (timers.pending[i].elapse == kTypingGroupMs) {
                const FakeTimers::Timer t = timers.pending[i];
                timers.pending.erase(timers.pending.begin() + long(i));
                t.callback->OnTimer(t.id, t.value);
                return true;
            }
        return false;
    };
    ASSERT_EQ(model->BeginChange(0, 0), 0u);
    Type(0, u"a");
    ASSERT_EQ(model->BeginChange(0, 0), 0u);
    Type(1, u"b");
    EXPECT_EQ(Journal().size(), 0u) << "an open change is in memory only";
    world.recorder.Clear();
    ASSERT_TRUE(fireTyping());
    EXPECT_EQ(world.recorder.Types(), (std::vector<uint32_t>{kEnd}));
    EXPECT_FALSE(model->generalJournal->stepOpen);
    const std::string j = Journal();
    ASSERT_GE(j.size(), 14u);
    ASSERT_EQ(j.size() % 14, 0u);
    EXPECT_EQ(FlagsOfRecord(j, 0) & kChangeFlagBegin, kChangeFlagBegin);
    EXPECT_EQ(FlagsOfRecord(j, j.size() / 14 - 1) & kChangeFlagEnd, kChangeFlagEnd);
    EXPECT_EQ(model->state->undoPosition, 1u);
    const std::string saved = world.WorkFile(model->documentIdText, "SavedState.qel");
    ASSERT_GE(saved.size(), 10u);
    EXPECT_EQ(uint8_t(saved[6]), 1u) << "the saved undo position";
    // The next key opens a new change with a timer of its own; one undo takes back only that key.
    ASSERT_EQ(model->BeginChange(0, 0), 0u);
    Type(2, u"c");
    ASSERT_TRUE(fireTyping());
    ASSERT_EQ(model->Undo(), 0u);
    std::u16string text;
    ASSERT_EQ(model->TestText(&text), 0u);
    EXPECT_EQ(text.substr(0, 7), u"abHello");

    // A composition holds the change open: the timer starts again instead.
    model->imeActive = 1;
    ASSERT_EQ(model->BeginChange(0, 0), 0u);
    Type(2, u"d");
    ASSERT_TRUE(fireTyping());
    EXPECT_TRUE(model->generalJournal->stepOpen);
    model->imeActive = 0;
    ASSERT_TRUE(fireTyping());
    EXPECT_FALSE(model->generalJournal->stepOpen);

    // A change of another kind left open is not the timer's to close.
    ASSERT_EQ(model->BeginChange(kChangeKindProperties, 1), 0u);
    EXPECT_FALSE(fireTyping());
    EXPECT_TRUE(model->generalJournal->stepOpen);
    ASSERT_EQ(model->EndChange(), 0u);
}

TEST_F(ModelNoticesTest, TimerIdOfAnotherTimerIsIgnoredAndTheDestructorStopsTheTimer) {
    ASSERT_EQ(model->BeginChange(0, 0), 0u);
    EXPECT_EQ(model->OnChangeTimer(std::max(model->changeTimerId, model->typingTimerId) + 1), 0u);
    EXPECT_TRUE(model->generalJournal->stepOpen);
    model.reset();
    EXPECT_TRUE(world.timers.pending.empty());
}

TEST_F(ModelNoticesTest, LowStorageWarnsAtOrBelowTheLimit) {
    for (uint32_t free : {25000u, 24999u}) {
        world.extender.freeStorage = free;
        world.extender.resources.messages.clear();
        ASSERT_EQ(model->CheckLowStorage(), 0u);
        EXPECT_EQ(world.extender.resources.messages, free == 24999 ? std::vector<uint32_t>{9} : std::vector<uint32_t>{});
    }
}

TEST_F(ModelNoticesTest, ParagraphScopeWidensTheDataChange) {
    // "Hello world\r" is the first paragraph; a change in its middle is reported from its start with flag 2,
    // and flag 4 carries its end to the paragraph's end.
    model->pendingDataChange->SetRange(0, 6, 8);
    model->pendingDataChange->flags = 2 | 4;
    ASSERT_EQ(model->PostDataChange(), 0u);
    ASSERT_EQ(world.recorder.notices.size(), 1u);
    const Notice& n = world.recorder.notices[0];
    EXPECT_EQ(n.channel, kChannelDataChange);
    EXPECT_EQ(n.main.newStart, 0);
    EXPECT_EQ(n.main.oldStart, 0);
    EXPECT_EQ(n.main.newEnd, 12);
    // The message is reset after posting.
    EXPECT_EQ(uint32_t(model->pendingDataChange->entries[0].newStart), kQelNone);
    EXPECT_EQ(model->pendingDataChange->flags, 0u);
}

TEST_F(ModelNoticesTest, CaretMessagesOnlyForACaret) {
    const CpRange two[2] = {{1, 1}, {4, 4}};
    ASSERT_EQ(model->StoreSelection(2, two, 0), 0u);
    ASSERT_EQ(model->PostCursorChange(2, 0), 0u);
    const CpRange range{1, 3};
    ASSERT_EQ(model->StoreSelection(1, &range, 0), 0u);
    ASSERT_EQ(model->PostCursorChange(2, 0), 0u);
    EXPECT_TRUE(world.recorder.notices.empty());
    const CpRange caret{5, 5};
    ASSERT_EQ(model->StoreSelection(1, &caret, 0), 0u);
    ASSERT_EQ(model->PostCursorChange(2, 1), 0u);
    ASSERT_EQ(world.recorder.notices.size(), 1u);
    EXPECT_EQ(world.recorder.notices[0].position, 5u);
    EXPECT_EQ(world.recorder.notices[0].phase, 1u);
    EXPECT_EQ(world.recorder.notices[0].caret, 2u);
}

TEST_F(ModelNoticesTest, SelectionMoves) {
    ISelectionChanger* changer = model->GetSelectionChanger();
    // The load left a caret at 0. Moving it within the story: caret (0), one selection message with the
    // two one-position spans merged, caret (1).
    const CpRange to{7, 7};
    ASSERT_EQ(changer->SetSelection(0, 1, &to, 2, kQelUnknown, kQelUnknown), 0u);
    ASSERT_EQ(world.recorder.Types(), (std::vector<uint32_t>{kCursor, kCursor}));
    EXPECT_EQ(world.recorder.notices[0].position, 0u);
    EXPECT_EQ(world.recorder.notices[1].position, 7u);
    world.recorder.Clear();

    // A range, then a range with the same start: the span between the two ends.
    const CpRange range{7, 9};
    ASSERT_EQ(model->SetSelection(0, 1, &range, 1, kQelUnknown, kQelUnknown), 0u);
    const CpRange longer{7, 12};
    world.recorder.Clear();
    ASSERT_EQ(model->SetSelection(0, 1, &longer, 1, kQelUnknown, kQelUnknown), 0u);
    ASSERT_EQ(world.recorder.Types(), (std::vector<uint32_t>{kSelection}));
    ASSERT_EQ(world.recorder.notices[0].spans.size(), 1u);
    EXPECT_EQ(world.recorder.notices[0].spans[0].start, 9u);
    EXPECT_EQ(world.recorder.notices[0].spans[0].end, 12u);

    // A different start: the hull of both; outside a given window: nothing is posted for it.
    const CpRange other{2, 4};
    world.recorder.Clear();
    ASSERT_EQ(model->SetSelection(0, 1, &other, 1, 20, 25), 0u);
    EXPECT_TRUE(world.recorder.notices.empty());
    const CpRange back{7, 12};
    ASSERT_EQ(model->SetSelection(0, 1, &back, 1, 0, 100), 0u);
    ASSERT_EQ(world.recorder.notices.size(), 1u);
    EXPECT_EQ(world.recorder.notices[0].spans[0].start, 2u);
    EXPECT_EQ(world.recorder.notices[0].spans[0].end, 12u);

    // Into another story: two selection messages, the old story's first.
    world.recorder.Clear();
    const CpRange note{0, 3};
    ASSERT_EQ(model->SetSelection(1, 1, &note, 1, kQelUnknown, kQelUnknown), 0u);
    ASSERT_EQ(world.recorder.Types(), (std::vector<uint32_t>{kSelection, kSelection}));
    EXPECT_EQ(world.recorder.notices[0].story, 0u);
    EXPECT_EQ(world.recorder.notices[0].spans[0].start, 7u);
    EXPECT_EQ(world.recorder.notices[1].story, 1u);
    uint32_t story = 9;
    ASSERT_EQ(model->GetSelectionStory(&story), 0u);
    EXPECT_EQ(story, 1u);
    uint32_t count = 9;
    const CpRange* ranges = &note;
    ASSERT_EQ(model->GetSelection(0, &count, &ranges), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ranges, nullptr);
}

TEST_F(ModelNoticesTest, ClickAtTheCaretPostsNothingAndOnlyAThousandRangesAreKept) {
    const CpRange here{0, 0};
    ASSERT_EQ(model->SetSelection(0, 1, &here, 1, kQelUnknown, kQelUnknown), 0u);
    EXPECT_TRUE(world.recorder.notices.empty());

    std::vector<CpRange> many;
    for (uint32_t i = 0; i < 1500; ++i) many.push_back(CpRange{i % 20, i % 20 + 1});
    ASSERT_EQ(model->SetSelection(0, 1500, many.data(), 1, kQelUnknown, kQelUnknown), 0u);
    uint32_t count = 0;
    const CpRange* ranges = nullptr;
    ASSERT_EQ(model->GetSelection(0, &count, &ranges), 0u);
    EXPECT_EQ(count, 1000u);
    ASSERT_NE(ranges, nullptr);
    EXPECT_EQ(ranges[999].start, 999u % 20);

    // An empty selection has no story.
    ASSERT_EQ(model->SetSelection(0, 0, nullptr, 1, kQelUnknown, kQelUnknown), 0u);
    uint32_t story = 0;
    ASSERT_EQ(model->GetSelectionStory(&story), 0u);
    EXPECT_EQ(story, 7u);
}

TEST_F(ModelNoticesTest, FlushAnnouncesItselfAndAFailedStartNoticeClosesItsGroup) {
    ASSERT_EQ(model->FlushChanges(), 0u);
    EXPECT_EQ(world.recorder.Types(), (std::vector<uint32_t>{kFlush}));
    world.recorder.Clear();
    world.recorder.failWith = generalErrUnknownError;
    EXPECT_EQ(model->BeginChange(0, 0), generalErrUnknownError);
    world.recorder.failWith = 0;
    EXPECT_FALSE(model->generalJournal->stepOpen);
    // The journal holds no half-open group: a new step is whole.
    ASSERT_EQ(model->TestEdit(0, 0, u"q"), 0u);
    uint8_t enabled = 0;
    ASSERT_EQ(model->IsCommandEnabled(0, &enabled), 0u);
    EXPECT_EQ(enabled, 1u);
    ASSERT_EQ(model->IsCommandEnabled(9, &enabled), 0u);
    EXPECT_EQ(enabled, 0u);
}

TEST_F(ModelNoticesTest, WordBounds) {
    // "Hello world\rSecond paragraph" and its final mark.
    struct Case {
        uint32_t position;
        uint8_t trailingSpaces;
        uint32_t start, end;
    };
    const Case cases[] = {
        {1, 0, 0, 5},   // inside a word
        {2, 1, 0, 6},   // with the space after it
        {6, 1, 6, 11},  // no space follows "world"
        {27, 0, 19, 28}, // the last letter before the mark
        {11, 0, 11, 12}, // on the paragraph mark: that one character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        uint32_t start = 99, end = 99;
        ASSERT_EQ(model->GetWordBounds(0, c.position, c.trailingSpaces, &start, &end), 0u);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
    }
    // At the story's end the word before it counts (here the final mark).
    uint32_t start = 0, end = 0;
    ASSERT_EQ(model->GetWordBounds(0, 29, 0, &start, &end), 0u);
    EXPECT_EQ(start, 28u);
    EXPECT_EQ(end, 29u);
    // 233 (e with acute accent) separates words; a 300-letter word is looked at 100 characters each side.
    ASSERT_EQ(model->TestEdit(0, 0, u"caf\u00e9s "), 0u);
    ASSERT_EQ(model->GetWordBounds(0, 1, 0, &start, &end), 0u);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 3u);
    ASSERT_EQ(model->TestEdit(0, 0, std::u16string(300, u'a')), 0u);
    ASSERT_EQ(model->GetWordBounds(0, 150, 0, &start, &end), 0u);
    EXPECT_EQ(start, 50u);
    EXPECT_EQ(end, 250u);
    EXPECT_EQ(IsWordSeparator(8217), 0u);
    EXPECT_EQ(IsWordSeparator(39), 0u);
    EXPECT_EQ(IsWordSeparator(155), 1u);
}

TEST_F(ModelNoticesTest, SelectedTextIsTheFirstRangeCutAt511) {
    EXPECT_EQ(model->GetSelectedText(nullptr), generalErrInvalidParameter);
    std::u16string long600;
    for (int i = 0; i < 600; ++i) long600 += char16_t(u'a' + i % 26);
    ASSERT_EQ(model->TestEdit(0, 0, long600), 0u);
    const CpRange ranges[2] = {{600, 0}, {601, 605}};
    ASSERT_EQ(model->StoreSelection(2, ranges, 0), 0u);
    VString text;
    ASSERT_EQ(model->GetSelectedText(&text), 0u);
    ASSERT_EQ(text.GetLength(), 511u);
    EXPECT_EQ(text.GetCharAt(510), uint32_t(u'a' + 510 % 26));
    const CpRange small{600, 605};
    ASSERT_EQ(model->StoreSelection(1, &small, 0), 0u);
    ASSERT_EQ(model->GetSelectedText(&text), 0u);
    VString expected;
    ASSERT_EQ(expected.SetWideString(u"Hello", 1), 0u);
    EXPECT_TRUE(text.IsEqual(&expected, true));
}

} // namespace

}  // namespace scribon
