// Undo and redo on the test model: random edit, undo and redo runs against a reference, the work files
// byte for byte, across a suspend and reopen; selections given back from the selection journals; and
// journals that do not add up.
#include "foundation/base/ByteOrder.h"
#include "word/model/journals/GChangeJournal.h"
#include "word/model/journals/SelChangeJournal.h"
#include "word/model/plex/DPointPlex.h"
#include "word/model/model/tests/ModelTestWorld.h"
#include "word/model/streams/DStream.h"

#include <gtest/gtest.h>

#include <random>
#include <type_traits>

namespace scribon {

namespace {

// Every slot that each model must supply is supplied by the test model: a pointer to the member names the
// class that declares it.
template <typename T> struct ClassOf;
template <typename R, typename C, typename... A> struct ClassOf<R (C::*)(A...)> { using type = C; };
#define SUPPLIED(slot) static_assert(std::is_same_v<ClassOf<decltype(&WorkFileTestModel::slot)>::type, WorkFileTestModel>, #slot)
static_assert(!std::is_abstract_v<WorkFileTestModel>);
SUPPLIED(GetStoryRange); SUPPLIED(GetText); SUPPLIED(GetTextRun); SUPPLIED(GetFieldAt); SUPPLIED(GetCharClass);
SUPPLIED(GetFontCount); SUPPLIED(GetFontName); SUPPLIED(GetFieldValue); SUPPLIED(GetTextBoxCount);
SUPPLIED(GetTextBoxStoryRange); SUPPLIED(GetTextBoxAnchorRange); SUPPLIED(GetTextBoxIndex);
SUPPLIED(GetTextBoxRangeAt); SUPPLIED(HasTextBoxText); SUPPLIED(GetListInfoAt); SUPPLIED(CreateListManager);
SUPPLIED(GetFootnoteMarkText); SUPPLIED(GetFootnoteTextRange); SUPPLIED(GetFootnoteReference);
SUPPLIED(GetEndnoteMarkText); SUPPLIED(GetEndnoteTextRange); SUPPLIED(GetEndnoteReference);
SUPPLIED(GetCommentMarkText); SUPPLIED(GetCommentTextRange); SUPPLIED(GetCommentReference);
SUPPLIED(GetSymbolCharacter); SUPPLIED(GetPositionalTab); SUPPLIED(GetPictureData); SUPPLIED(InsertTable);
SUPPLIED(InsertTableRow); SUPPLIED(IsCommandEnabled); SUPPLIED(EndFind); SUPPLIED(RefreshDataObjects);
SUPPLIED(GetAnchorKind);
SUPPLIED(GetParagraphPropsAt); SUPPLIED(GetCharacterPropsAt); SUPPLIED(GetTableRowPropsAt);
SUPPLIED(GetTableCellRangeAt); SUPPLIED(CreateDataMessenger); SUPPLIED(OpenSourceFile); SUPPLIED(HasRecoveryData);
SUPPLIED(DeleteWorkFiles); SUPPLIED(ReadProtectionFlags); SUPPLIED(Decrypt); SUPPLIED(ExtractSourceData);
SUPPLIED(DeleteExtractedFiles); SUPPLIED(LoadFib); SUPPLIED(BuildModel); SUPPLIED(CreateDeleteQueue);
SUPPLIED(CompleteModelBuild); SUPPLIED(SetActiveStory); SUPPLIED(GetCharacter); SUPPLIED(IsInTable);
SUPPLIED(GetXmlElementRange); SUPPLIED(SetXmlElementData); SUPPLIED(GetListLevelFormat);
SUPPLIED(GetListLevelStart); SUPPLIED(GetListDefinition); SUPPLIED(StoreSelection); SUPPLIED(GetWordState);
SUPPLIED(GetDataMessenger); SUPPLIED(GetFib); SUPPLIED(GetLvc); SUPPLIED(GetBookmarkManager);
SUPPLIED(InsertHyperlinkField); SUPPLIED(RemoveHyperlinkField); SUPPLIED(AddBookmarkEntry);
SUPPLIED(RenameBookmarkEntry); SUPPLIED(RemoveBookmarkEntry); SUPPLIED(WriteDocument);
SUPPLIED(ClearWriteReservation); SUPPLIED(PrepareSave); SUPPLIED(ResetCachedPositions); SUPPLIED(ResetLookupCache);
SUPPLIED(ReplaceRange); SUPPLIED(DeleteRange); SUPPLIED(GetRunPropertyData); SUPPLIED(InsertCharacters);
SUPPLIED(GetParagraphPropertyData); SUPPLIED(InsertCharactersWithProperties); SUPPLIED(ApplyCharFormatToRange);
SUPPLIED(ApplyParaFormatToRange); SUPPLIED(SetTableRowPropsAt); SUPPLIED(GetNextParagraphStyle);
SUPPLIED(SetParagraphList); SUPPLIED(FindOrAddList); SUPPLIED(ResetXmlPosition); SUPPLIED(GetSubDocumentRange);
SUPPLIED(GetMainTextLength);
#undef SUPPLIED

class ModelUndoRedoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.WriteDocument("doc.twf", u"The quick brown fox\rjumps over the lazy dog"));
        ASSERT_EQ(world.Load(model, "doc.twf"), 0u);
    }
    std::u16string Text() {
        std::u16string t;
        EXPECT_EQ(model->TestText(&t), 0u);
        return t;
    }
    // The document's own work files, written through.
    std::vector<std::string> WorkFiles() {
        EXPECT_EQ(model->FlushChanges(), 0u);
        EXPECT_EQ(model->infoStream->file.FlushBuffer(), 0u);
        EXPECT_EQ(model->tableStream->file.FlushBuffer(), 0u);
        const std::string id = IdText(*model);
        return {world.WorkFile(id.c_str(), "Text.qel"), world.WorkFile(id.c_str(), "Table.qel"),
                world.WorkFile(id.c_str(), "Info.qel")};
    }
    std::vector<CpRange> Selection() {
        uint32_t count = 0;
        const CpRange* ranges = nullptr;
        EXPECT_EQ(model->GetSelection(0, &count, &ranges), 0u);
        return std::vector<CpRange>(ranges, ranges + count);
    }

    ModelWorld world;
    std::unique_ptr<WorkFileTestModel> model;
};

// The reference: every state the document went through, and where undo stands.
struct History {
    std::vector<std::u16string> states;
    std::vector<std::string> edits; // edits[i] made states[i + 1]
    size_t at = 0;
    void Edit(const std::u16string& next, const std::string& what) {
        states.resize(at + 1);
        edits.resize(at);
        states.push_back(next);
        edits.push_back(what);
        ++at;
    }
};

void RandomRun(WorkFileTestModel& model, History& history, std::mt19937& rng, int steps) {
    for (int i = 0; i < steps; ++i) {
        const std::u16string& now = history.states[history.at];
        const uint32_t length = uint32_t(now.size());
        const uint32_t op = rng() % 10;
        if (op < 2 && history.at > 0) {
            ASSERT_EQ(model.Undo(), 0u);
            --history.at;
        } else if (op < 3 && history.at + 1 < history.states.size()) {
            ASSERT_EQ(model.Redo(), 0u);
            ++history.at;
        } else {
            uint32_t start = length ? rng() % (length + 1) : 0;
            uint32_t end = start;
            if (op >= 6 && length > start) end = start + 1 + rng() % std::min<uint32_t>(12, length - start);
            std::u16string insert;
            const uint32_t n = op == 9 ? 0 : 1 + rng() % 8;
            for (uint32_t k = 0; k < n; ++k) insert += char16_t(u'a' + rng() % 26);
            if (start == end && insert.empty()) insert = u"#";
            ASSERT_EQ(model.TestEdit(start, end, insert), 0u);
            history.Edit(now.substr(0, start) + insert + now.substr(end),
                         std::to_string(start) + "-" + std::to_string(end) + "+" + std::to_string(insert.size()));
        }
        std::u16string text;
        ASSERT_EQ(model.TestText(&text), 0u);
        ASSERT_EQ(text, history.states[history.at]) << "after operation " << i;
        ASSERT_EQ(model.state->undoPosition, history.at);
    }
}

TEST_F(ModelUndoRedoTest, RandomRunsUndoToTheOriginalBytesAndRedoToTheEnd) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        if (seed > 1) {
            ASSERT_EQ(model->CloseDocument(), 0u);
            ASSERT_EQ(world.Load(model, "doc.twf"), 0u);
        }
        std::mt19937 rng(seed);
        History history;
        history.states.push_back(Text());
        const std::vector<std::string> original = WorkFiles();
        RandomRun(*model, history, rng, 120);
        // Redo to the last state, then undo everything.
        while (history.at + 1 < history.states.size()) {
            ASSERT_EQ(model->Redo(), 0u);
            ++history.at;
        }
        ASSERT_EQ(Text(), history.states.back());
        const std::vector<std::string> final = WorkFiles();
        while (history.at > 0) {
            ASSERT_EQ(model->Undo(), 0u);
            --history.at;
            ASSERT_EQ(Text(), history.states[history.at]) << "edit " << history.edits[history.at - 1];
        }
        EXPECT_EQ(WorkFiles(), original);
        uint8_t enabled = 1;
        ASSERT_EQ(model->IsCommandEnabled(0, &enabled), 0u);
        EXPECT_EQ(enabled, 0u);
        while (history.at + 1 < history.states.size()) {
            ASSERT_EQ(model->Redo(), 0u) << "redo to state " << history.at + 1 << " of " << history.states.size();
            ++history.at;
            ASSERT_EQ(Text(), history.states[history.at]) << "edit " << history.edits[history.at - 1];
        }
        EXPECT_EQ(WorkFiles(), final);
        ASSERT_EQ(model->CheckJournals(), 0u);
    }
}

// Keys typed one after another in the middle of the text lengthen the piece the first key made (each
// key a step of its own), so the piece table does not grow per key; every key still undoes and redoes
// alone, and the run is replayed whole after a suspend and reopen.
TEST_F(ModelUndoRedoTest, KeysTypedInARowLengthenOnePiece) {
    const std::u16string before = Text();
    const std::u16string word = u"nimble ";
    const uint32_t at = 4, piecesBefore = model->pieces->count;
    for (uint32_t i = 0; i < word.size(); ++i) ASSERT_EQ(model->TestEdit(at + i, at + i, word.substr(i, 1)), 0u);
    const std::u16string typed = before.substr(0, at) + word + before.substr(at);
    ASSERT_EQ(Text(), typed);
    EXPECT_EQ(model->pieces->count, piecesBefore + 2) << "the text before, the keys, the text after";
    EXPECT_EQ(model->state->undoPosition, word.size());
    const std::vector<std::string> final = WorkFiles();
    for (size_t i = word.size(); i > 0; --i) {
        ASSERT_EQ(model->Undo(), 0u);
        ASSERT_EQ(Text(), before.substr(0, at) + word.substr(0, i - 1) + before.substr(at)) << i;
    }
    for (size_t i = 1; i <= word.size(); ++i) {
        ASSERT_EQ(model->Redo(), 0u);
        ASSERT_EQ(Text(), before.substr(0, at) + word.substr(0, i) + before.substr(at)) << i;
    }
    EXPECT_EQ(WorkFiles(), final);
    ASSERT_EQ(model->CheckJournals(), 0u);
    // A key typed elsewhere and one back at the end of the run: the run's piece takes it only while
    // its characters end the text stream.
    ASSERT_EQ(model->TestEdit(0, 0, u"A"), 0u);
    ASSERT_EQ(model->TestEdit(at + 1 + uint32_t(word.size()), at + 1 + uint32_t(word.size()), u"B"), 0u);
    const std::u16string last = u"A" + before.substr(0, at) + word + u"B" + before.substr(at);
    ASSERT_EQ(Text(), last);
    const DocumentId id{uint32_t(std::stoul(IdText(*model))), model->documentChecksum};
    ASSERT_EQ(model->SaveRecoveryState(nullptr), 0u);
    model.reset();
    ASSERT_EQ(world.Open(model, "doc.twf", id, 0), 0u);
    EXPECT_EQ(Text(), last);
    for (size_t i = 0; i < word.size() + 2; ++i) ASSERT_EQ(model->Undo(), 0u);
    EXPECT_EQ(Text(), before);
}

TEST_F(ModelUndoRedoTest, ARunGoesOnAcrossASuspendAndReopen) {
    std::mt19937 rng(7);
    History history;
    history.states.push_back(Text());
    const std::vector<std::string> original = WorkFiles();
    RandomRun(*model, history, rng, 60);
    const DocumentId id{uint32_t(std::stoul(IdText(*model))), model->documentChecksum};
    ASSERT_EQ(model->SaveRecoveryState(nullptr), 0u);
    model.reset();
    ASSERT_EQ(world.Open(model, "doc.twf", id, 0), 0u);
    ASSERT_EQ(Text(), history.states[history.at]);
    RandomRun(*model, history, rng, 60);
    while (history.at > 0) {
        ASSERT_EQ(model->Undo(), 0u);
        --history.at;
    }
    EXPECT_EQ(Text(), history.states[0]);
    EXPECT_EQ(WorkFiles(), original);
    while (history.at + 1 < history.states.size()) {
        ASSERT_EQ(model->Redo(), 0u);
        ++history.at;
    }
    EXPECT_EQ(Text(), history.states.back());
}

TEST_F(ModelUndoRedoTest, NothingToUndoOrRedoPostsNothing) {
    world.recorder.Clear();
    ASSERT_EQ(model->Undo(), 0u);
    ASSERT_EQ(model->Redo(), 0u);
    EXPECT_TRUE(world.recorder.notices.empty());
    uint8_t enabled = 1;
    ASSERT_EQ(model->IsCommandEnabled(1, &enabled), 0u);
    EXPECT_EQ(enabled, 0u);
}

TEST_F(ModelUndoRedoTest, UndoAndRedoReportTheDataChange) {
    ASSERT_EQ(model->TestEdit(4, 10, u"slow"), 0u); // a deletion and an insertion: one step of two records
    world.recorder.Clear();
    ASSERT_EQ(model->Undo(), 0u);
    ASSERT_EQ(Text(), u"The quick brown fox\rjumps over the lazy dog");
    // The view hears of it once, flagged as coming from undo, with the story's length change.
    const std::vector<uint32_t> types = world.recorder.Types();
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.back(), uint32_t(kMessageDataChange));
    const Notice& data = world.recorder.notices.back();
    EXPECT_TRUE(data.flags & 0x40);
    EXPECT_EQ(data.main.lengthChange, 2); // "quick " came back for "slow"
    // Undo of text puts the caret where the restored text begins (no selection was recorded).
    const std::vector<CpRange> after = Selection();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].start, 4u);
    ASSERT_EQ(model->Redo(), 0u);
    EXPECT_EQ(Text(), u"The slowbrown fox\rjumps over the lazy dog");
    ASSERT_EQ(Selection().size(), 1u);
    EXPECT_EQ(Selection()[0].start, 8u); // the caret after the inserted text
}

TEST_F(ModelUndoRedoTest, SeveralRangesComeBackFromTheSelectionJournals) {
    const CpRange two[2] = {{10, 4}, {20, 23}};
    ASSERT_EQ(model->SetSelection(0, 2, two, 1, kQelUnknown, kQelUnknown), 0u);
    ASSERT_EQ(model->TestEdit(0, 0, u"AB"), 0u); // records the two ranges before, the caret after
    ASSERT_EQ(model->TestEdit(5, 5, u"x"), 0u);
    ASSERT_EQ(model->Undo(), 0u);
    ASSERT_EQ(model->Undo(), 0u);
    std::vector<CpRange> now = Selection();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0].start, 10u); // the anchor as it was
    EXPECT_EQ(now[0].end, 4u);
    EXPECT_EQ(now[1].start, 20u);
    ASSERT_EQ(model->Redo(), 0u);
    now = Selection();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].start, 2u); // the selection recorded after the edit
    // The selection journals stand where the steps do.
    ASSERT_EQ(model->Redo(), 0u);
    ASSERT_EQ(model->CheckJournals(), 0u);
}

// Rewrites the flags word of record `index` of the open general journal, clearing `flag`, and puts the
// journal's position back.
void ClearRecordFlag(WorkFileTestModel& model, uint32_t index, uint16_t flag) {
    VFile* journal = model.generalJournal->journalFile;
    const uint32_t position = model.generalJournal->Position();
    uint8_t b[2];
    uint32_t got = 0;
    ASSERT_EQ(journal->SeekTo(14 * index + 12), 0u);
    ASSERT_EQ(journal->Read(2, b, &got), 0u);
    WriteU16LE(b, uint16_t(ReadU16LE(b) & ~flag));
    ASSERT_EQ(journal->SeekTo(14 * index + 12), 0u);
    ASSERT_EQ(journal->Write(2, b, nullptr), 0u);
    ASSERT_EQ(journal->SeekTo(position), 0u);
}

TEST_F(ModelUndoRedoTest, JournalsThatDoNotAddUpStopWithAnError) {
    // No record carries a first-of-group flag: undo stops at the journal's start instead of going round.
    ASSERT_EQ(model->TestEdit(0, 0, u"x"), 0u);
    ASSERT_EQ(model->TestEdit(0, 0, u"y"), 0u);
    ClearRecordFlag(*model, 0, kChangeFlagBegin);
    ClearRecordFlag(*model, 1, kChangeFlagBegin);
    EXPECT_EQ(model->Undo(), wordErrCorruptJournal);

    // A step with no last record: redo stops at the journal's end.
    ASSERT_EQ(model->CloseDocument(), 0u);
    ASSERT_EQ(world.Load(model, "doc.twf"), 0u);
    ASSERT_EQ(model->TestEdit(0, 0, u"x"), 0u);
    ASSERT_EQ(model->Undo(), 0u);
    EXPECT_EQ(model->CheckJournals(), wordErrCorruptJournal); // a redo step is left over
    ClearRecordFlag(*model, 0, kChangeFlagEnd);
    EXPECT_EQ(model->Redo(), wordErrCorruptJournal);
}

} // namespace

}  // namespace scribon
