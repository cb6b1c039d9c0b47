// The editing, saving and find operations of the .doc model. Text is never moved in the work stream:
// inserted text is appended and the piece table points at it, and every object that holds CPs is told of
// each insertion and deletion.
#include "word/doc/model/DWordModel.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/text/VString.h"
#include "word/doc/DPieceTable.h"
#include "word/doc/DTextObject.h"
#include "word/doc/anchors/DDeleteQueue.h"
#include "word/doc/anchors/DFld.h"
#include "word/doc/anchors/DFndRef.h"
#include "word/doc/anchors/DHdd.h"
#include "word/doc/drawing/DShapeMgr.h"
#include "word/doc/lists/DLfo.h"
#include "word/doc/lists/DListFormatWord.h"
#include "word/doc/lists/DLst.h"
#include "word/doc/lists/DLvl.h"
#include "word/doc/runs/DChpx.h"
#include "word/doc/runs/DLvcx.h"
#include "word/doc/runs/DPapx.h"
#include "word/doc/sprm/SprmEngine.h"
#include "word/model/bookmarks/DBkmkMgr.h"
#include "word/model/formats/DCharFormat.h"
#include "word/model/formats/DFieldValue.h"
#include "word/model/formats/DParaFormat.h"
#include "word/model/journals/GChangeJournal.h"
#include "word/model/journals/SelChangeJournal.h"
#include "word/model/journals/SelectionList.h"
#include "word/model/lists/DSttbf.h"
#include "word/model/messages/DDataChangeMessage.h"
#include "word/model/model/DWordState.h"
#include "word/model/plex/DLvc.h"
#include "word/model/plex/DRangePlex.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace scribon {

namespace {

// What a model-local flag of ReplaceRange means: the range is deleted exactly as the caller gives it.
constexpr uint32_t kReplaceExact = 0x100;
constexpr uint32_t kReplacePartOfLarger = 8;
constexpr uint32_t kReplaceOneLevelUp = 4;   // a whole table, or (with 0x10) whole rows of it
constexpr uint32_t kFieldsNone = 0x7ffe7ffe; // no such field
// UTF-16 units of inserted text handed to the text object at a time: more than its largest block (under
// two alignments of bytes) takes.
constexpr uint32_t kInsertWindowUnits = 2 * kTextBlockAlignment;

// The text plex of a sub-story (null for the main text and the text boxes, whose parts others keep).
DRangePlex* StoryTextPlex(uint32_t story, DHdd* headers, DRangePlex* footnotes, DRangePlex* endnotes,
                          DRangePlex* comments) {
    switch (story) {
    case kStoryHeaders:
        return headers;
    case kStoryFootnotes:
        return footnotes;
    case kStoryEndnotes:
        return endnotes;
    case kStoryComments:
        return comments;
    default:
        return nullptr;
    }
}

} // namespace

// ---- Text ----

QelError DWordModel::ContinueOrSplitChange(uint32_t end, bool insertion) {
    GChangeJournal* journal = generalJournal;
    if (!journal)
        return generalErrNotInitialized;
    const uint32_t story = storyMapper->activeStory;
    const bool empty = journal->firstPosition == kChangeNoPosition;
    if (empty && journal->story == story)
        return kQelOk;
    // Typing goes on where the record's text ends, and into the same appended block, or not at all.
    const bool appendable = text->appendCursor != kTextNotPlaced && text->appendCursor + 1 < text->blockSize;
    if (!empty && journal->story == story &&
        end == journal->firstPosition + journal->insertedCount - journal->secondValue &&
        (!insertion || appendable))
        return kQelOk;
    QelError e = EnsureChange(journal->kind);
    if (e != kQelOk || !insertion || end == 0 || characterRuns->pendingSet)
        return e;
    // Typed text takes the format of the character before it in its paragraph; at a paragraph's start,
    // that of the paragraph's first character (the mark before belongs to another paragraph).
    uint32_t fc = 0, run = 0, length = 0, source = end - 1;
    uint8_t bytes[kPxPropertyBuffer];
    e = StepBackInsideParagraph(end, end, &source);
    if (e == kQelOk)
        e = FcOfCp(source, &fc, nullptr, nullptr, nullptr);
    if (e == kQelOk)
        e = characterRuns->GetPropertiesAtFc(fc, &run, &length, bytes);
    if (e == wpdmErrRunNotFound)
        return kQelOk;
    if (e == kQelOk && length > kChpxPendingCapacity)
        length = kChpxPendingCapacity;
    return e == kQelOk ? characterRuns->SetPendingProperty(bytes, length, false) : e;
}

QelError DWordModel::InsertTextAt(uint32_t global, const VString* insertion, uint32_t markFc,
                                  uint32_t sourceFc, DDataChangeMessage* message) {
    VString all;
    QelError e = all.Assign(insertion);
    if (e == kQelOk)
        e = all.ConvertTo(kVStringUtf16LE);
    if (e != kQelOk)
        return e;
    const uint32_t story = storyMapper->activeStory;
    uint32_t storyStart = 0;
    storyMapper->ToStoryCp(global, &storyStart, false);
    // The text goes in a block at a time. AppendText keeps in its text what the block did not take, so it
    // is handed a window of what is left rather than all of it, which it would copy again at every block
    // (a long paste took time growing with the square of its length).
    const uint32_t units = all.GetByteLength() / 2;
    uint32_t done = 0;
    uint32_t at = global, total = 0;
    for (bool complete = units == 0; !complete && e == kQelOk;) {
        if ((e = ContinueOrSplitChange(at, true)) != kQelOk)
            break;
        VString window;
        if ((e = window.SetWide(all.GetWideText() + done, std::min(units - done, kInsertWindowUnits),
                                kVStringUtf16LE)) != kQelOk)
            break;
        uint32_t fc = 0, bytes = 0;
        bool mark = false, windowDone = false;
        if ((e = text->AppendText(&window, &fc, &bytes, &windowDone, &mark)) != kQelOk)
            break;
        done += bytes / 2;
        complete = done >= units;
        const uint32_t count = bytes / 2, limit = fc + bytes;
        if (count == 0)
            break;
        if (mark)
            e = paragraphRuns->AppendRunFrom(limit, markFc);
        if (e == kQelOk) {
            if (generalJournal->insertedCount == 0 || characterRuns->pendingSet)
                e = characterRuns->AppendRunFrom(limit, sourceFc);
            else
                e = characterRuns->SetEndFc(limit);
        }
        if (e == kQelOk && listLevelRuns)
            e = listLevelRuns->SetEndFc(limit);
        if (e == kQelOk)
            e = pieces->InsertText(at, fc, count, true, true);
        if (e == kQelOk)
            e = paragraphLevels->OnTextInserted(at, count);
        if (e == kQelOk && commentRefs)
            e = commentRefs->OnTextInserted(at, count);
        if (e != kQelOk)
            break;
        generalJournal->NoteInsertion(at, count);
        if (mark)
            e = paragraphLevels->SplitRangeAt(at + count);
        at += count;
        total += count;
    }
    if (total == 0)
        return e;
    // Whatever went in is told to every object that holds CPs, also after a failure part way.
    auto tell = [&](QelError r) {
        if (e == kQelOk)
            e = r;
    };
    if (footnoteRefs)
        tell(footnoteRefs->OnTextInserted(global, total));
    if (endnoteRefs)
        tell(endnoteRefs->OnTextInserted(global, total));
    if (bookmarks)
        tell(bookmarks->OnTextInserted(global, total));
    if (sections)
        tell(sections->OnTextInserted(global, total));
    for (DRangePlex* marks : {spelling, grammar, summary})
        if (marks)
            tell(marks->OnTextInserted(global, total));
    if (activeFieldPlex)
        tell(activeFieldPlex->OnTextInserted(storyStart, total));
    if (story != kStoryMain && fields[0] && fields[0] != activeFieldPlex)
        tell(fields[0]->OnTextInserted(global, total));
    if (shapes)
        tell(shapes->OnTextInserted(storyStart, total));
    if (DRangePlex* parts = StoryTextPlex(story, headers, footnoteText, endnoteText, commentText))
        tell(parts->OnTextInserted(storyStart, total));
    storyMapper->AdjustStoryLength(int32_t(total));
    if (message) {
        const CpRange point{storyStart, storyStart};
        tell(NoteChangedRange(&point, message, 1));
        message->ExtendRange(story, int32_t(total));
        message->AddLengthChange(story, int32_t(total));
    }
    return e;
}

QelError DWordModel::DeleteRange(uint32_t globalStart, uint32_t globalEnd, uint32_t storyStart,
                                 uint32_t storyEnd, DDataChangeMessage* message, uint32_t flags) {
    if (!pieces || !text || !generalJournal)
        return generalErrNotInitialized;
    if (globalEnd <= globalStart)
        return kQelOk;
    QelError e = ContinueOrSplitChange(globalEnd, false);
    if (e != kQelOk)
        return e;
    if (generalJournal->insertedCount > 0) {
        // Deleting what was just typed gives its space back in the appended block.
        uint32_t fc = 0;
        e = FcOfCp(globalStart, &fc, nullptr, nullptr, nullptr);
        if (e == kQelOk)
            e = paragraphRuns->TrimEnd(fc);
        if (e == kQelOk)
            e = characterRuns->TrimEnd(fc);
        if (e == kQelOk && listLevelRuns)
            e = listLevelRuns->TrimEnd(fc);
        if (e == kQelOk && globalEnd - globalStart == 1)
            e = text->UnappendLastCharacter(fc);
        if (e != kQelOk)
            return e;
    }
    if ((e = pieces->DeleteText(globalStart, globalEnd, true)) != kQelOk)
        return e;
    auto tell = [&](QelError r) {
        if (e == kQelOk)
            e = r;
    };
    tell(paragraphLevels->OnTextDeleted(globalStart, globalEnd));
    if (sections)
        tell(sections->OnTextDeleted(globalStart, globalEnd));
    if (bookmarks)
        tell(bookmarks->OnTextDeleted(globalStart, globalEnd));
    if (footnoteRefs)
        tell(footnoteRefs->OnTextDeleted(globalStart, globalEnd));
    if (endnoteRefs)
        tell(endnoteRefs->OnTextDeleted(globalStart, globalEnd));
    if (commentRefs)
        tell(commentRefs->OnTextDeleted(globalStart, globalEnd));
    for (DRangePlex* marks : {spelling, grammar, summary})
        if (marks)
            tell(marks->OnTextDeleted(globalStart, globalEnd));
    if (shapes)
        tell(shapes->OnTextDeleted(storyStart, storyEnd));
    if (activeFieldPlex)
        tell(activeFieldPlex->OnTextDeleted(storyStart, storyEnd));
    const uint32_t story = storyMapper->activeStory;
    if (story != kStoryMain && fields[0] && fields[0] != activeFieldPlex)
        tell(fields[0]->OnTextDeleted(globalStart, globalEnd));
    DRangePlex* parts = StoryTextPlex(story, headers, footnoteText, endnoteText, commentText);
    if (parts && !(story == kStoryHeaders && (flags & kReplacePartOfLarger)))
        tell(parts->OnTextDeleted(storyStart, storyEnd));
    generalJournal->NoteDeletion(globalStart, globalEnd);
    storyMapper->AdjustStoryLength(-int32_t(globalEnd - globalStart));
    if (message) {
        const CpRange range{storyStart, storyEnd};
        tell(NoteChangedRange(&range, message, 1));
        message->ExtendRange(story, -int32_t(globalEnd - globalStart));
        message->AddLengthChange(story, -int32_t(globalEnd - globalStart));
    }
    return e;
}

QelError DWordModel::ReplaceRange(CpRange* globalRange, CpRange* storyRange, const VString* replacement,
                                  DDataChangeMessage* message, uint32_t flags) {
    if (!globalRange || !storyRange)
        return generalErrInvalidParameter;
    if (!pieces || !text || !storyMapper)
        return generalErrNotInitialized;
    CpRange g = OrderedRange(*globalRange), s = OrderedRange(*storyRange);
    QelError e = kQelOk;
    if (g.start == g.end) {
        e = NoteChangedRange(&s, message, 1);
    } else {
        uint8_t changed = 0;
        e = AdjustDeleteRange(&g, &s, replacement && replacement->GetLength() ? 1 : 0,
                              (flags & kReplaceExact) ? 1 : 0, &changed);
        if (e == kQelOk)
            e = NoteChangedRange(&s, message, 1);
    }
    if (e != kQelOk)
        return e;
    const bool hasText = replacement && replacement->GetLength() > 0;
    uint32_t markFc = 0, sourceFc = 0;
    if (hasText || (flags & 3)) {
        uint32_t paraStart = 0, paraEnd = 0, source = g.start;
        if (hasText) {
            ParagraphProperties* pap = papScratch;
            e = GetParagraphPropsAt(g.start, &paraStart, &paraEnd, pap);
            if (e == kQelOk && paraEnd > 0)
                e = FcOfCp(paraEnd - 1, &markFc, nullptr, nullptr, nullptr);
        }
        if (e == kQelOk && g.start == g.end)
            e = StepBackInsideParagraph(g.start, g.end, &source);
        if (e == kQelOk)
            e = FcOfCp(source, &sourceFc, nullptr, nullptr, nullptr);
        if (e == wpdmErrPieceNotFound)
            e = kQelOk;
        if (e == kQelOk && (flags & 3) && !hasText) {
            uint32_t run = 0, length = 0;
            uint8_t bytes[kPxPropertyBuffer];
            e = characterRuns->GetPropertiesAtFc(sourceFc, &run, &length, bytes);
            if (e == kQelOk && length <= kChpxPendingCapacity)
                e = characterRuns->SetPendingProperty(bytes, length, false);
            if (e == wpdmErrRunNotFound)
                e = kQelOk;
        }
        if (e != kQelOk)
            return e;
    }
    const uint32_t before = storyMapper->activeLength;
    if (g.start < g.end)
        e = DeleteTableAwareRange(g, s, message, flags);
    g.end = g.start;
    s.end = s.start;
    if (e == kQelOk && hasText)
        e = InsertTextAt(g.start, replacement, markFc, sourceFc, message);
    (void)before;
    if (e == kQelOk && !(flags & kReplacePartOfLarger)) {
        ClearCaches();
        e = ProcessDeleteQueue();
    }
    *globalRange = g;
    *storyRange = s;
    return e;
}

// A range that spans cells empties them one by one from the back, every cell and row mark staying; a
// range taken one level up (a whole table or whole rows) goes as it is. The rows beside it are told
// first, so that no vertical merge continues from a row that is gone.
QelError DWordModel::DeleteTableAwareRange(const CpRange& g, const CpRange& s, DDataChangeMessage* message,
                                           uint32_t flags) {
    uint32_t kind = 0, level = 0, tableFlags = 0;
    QelError e = GetTableContext(g.start, g.end, &kind, &level, &tableFlags);
    if (e != kQelOk)
        return e;
    if (flags & kReplaceOneLevelUp) {
        kind = 0;
        tableFlags = 3;
        level = level ? level - 1 : 0;
    }
    const uint32_t changeKind = generalJournal->kind;
    if ((tableFlags & 3) && (e = AdjustRangeToTableEnds(&g, tableFlags, level)) != kQelOk)
        return e;
    // The rows' new merge flags went into a record of their own; the text goes on in one of its kind.
    if (generalJournal->stepOpen && generalJournal->kind != changeKind &&
        (e = EnsureChange(changeKind)) != kQelOk)
        return e;
    if (kind == 2 && level > 0) {
        for (uint32_t at = g.end; at > g.start;) {
            uint32_t cellStart = 0, cellEnd = 0, clippedStart = 0, clippedEnd = 0;
            if ((e = GetTableCellRangeAt(at - 1, level, &cellStart, &cellEnd)) != kQelOk)
                return e;
            if ((e = DeleteCellContent(at - 1, &g, level, message, flags, &clippedStart, &clippedEnd)) !=
                kQelOk)
                return e;
            if (cellStart >= at)
                break; // a cell that does not hold the position: stop rather than loop
            at = cellStart;
        }
        return kQelOk;
    }
    if (kind == 1) {
        // Paragraphs of different looks joined: the joined paragraph is redrawn whole.
        uint32_t a0 = 0, a1 = 0, fcA = 0, chpxA = 0, b0 = 0, b1 = 0, fcB = 0, chpxB = 0, run = 0, papxA = 0,
                 papxB = 0;
        uint8_t chA[kPxPropertyBuffer], chB[kPxPropertyBuffer], paA[kPxPropertyBuffer],
            paB[kPxPropertyBuffer];
        e = ParagraphMarkAt(g.start, &a0, &a1, &fcA, chA, &chpxA);
        if (e == kQelOk)
            e = ParagraphMarkAt(g.end, &b0, &b1, &fcB, chB, &chpxB);
        if (e == kQelOk && a0 != b0) {
            if (paragraphRuns->GetPropertiesAtFc(fcA, &run, &papxA, paA) != kQelOk)
                papxA = 0;
            if (paragraphRuns->GetPropertiesAtFc(fcB, &run, &papxB, paB) != kQelOk)
                papxB = 0;
            if (papxA != papxB || chpxA != chpxB || std::memcmp(paA, paB, papxA) != 0 ||
                std::memcmp(chA, chB, chpxA) != 0)
                SetParagraphScopeChange(1, generalJournal, message);
        }
        if (e != kQelOk)
            return e;
    }
    return DeleteRange(g.start, g.end, s.start, s.end, message, flags);
}

QelError DWordModel::ProcessDeleteQueue() {
    if (!deleteQueue || deleteQueue->IsEmpty())
        return kQelOk;
    const uint32_t active = storyMapper->activeStory;
    QelError e = kQelOk;
    while (e == kQelOk && !deleteQueue->IsEmpty()) {
        IMessage* popped = nullptr;
        if ((e = deleteQueue->PopMessage(nullptr, &popped)) != kQelOk || !popped)
            break;
        auto* message = static_cast<DDeleteMessageBase*>(popped);
        e = SetActiveStory(message->story);
        if (e == kQelOk && message->type == 5) {
            auto* boxes = static_cast<DDeleteTxbxMessage*>(message);
            for (LinkedListNode* n = boxes->values.head; e == kQelOk && n; n = n->next) {
                uint32_t start = 0, end = 0;
                // The shape's story part without its closing mark, (0, 0) when it has none.
                e = shapes ? shapes->GetShapeTextRange(message->story, uint32_t(n->value), &start, &end)
                           : kQelOk;
                CpRange s{start, end}, g{};
                storyMapper->ToGlobalCp(start, &g.start);
                storyMapper->ToGlobalCp(end, &g.end);
                if (e == kQelOk && start < end)
                    e = ReplaceRange(&g, &s, nullptr, pendingDataChange,
                                     kReplacePartOfLarger | kReplaceExact);
            }
            if (e == kQelOk && pendingDataChange)
                pendingDataChange->flags |= 8;
        } else if (e == kQelOk) {
            auto* range = static_cast<DDeleteMessage*>(message);
            CpRange s{range->startCp, range->endCp}, g{};
            storyMapper->ToGlobalCp(s.start, &g.start);
            storyMapper->ToGlobalCp(s.end, &g.end);
            if (s.start < s.end)
                e = ReplaceRange(&g, &s, nullptr, pendingDataChange, kReplacePartOfLarger | kReplaceExact);
            if (e == kQelOk && message->type == 6 && headers) {
                auto* header = static_cast<DDeleteHeaderMessage*>(message);
                e = headers->RemoveSectionStories(header->sectionIndex, header->sectionCount,
                                                  storyMapper->activeLength);
            }
        }
        popped->Release();
    }
    const QelError back = SetActiveStory(active);
    ClearCaches();
    return e != kQelOk ? e : back;
}

// A new table at the selection's start: rows of cells ending in cell marks and a row-end mark each,
// their paragraph properties those the sprm engine builds for the new depth.
QelError DWordModel::InsertTable(uint32_t columns, uint32_t rows) {
    if (!selection || !storyMapper || !paragraphRuns || !characterRuns || !generalJournal)
        return generalErrNotInitialized;
    uint8_t enabled = 0;
    QelError e = IsCommandEnabled(2, &enabled);
    if (e != kQelOk || !enabled)
        return e;
    if (rows == 0)
        rows = 1;
    if (columns == 0)
        columns = 1; // as 0 rows make 1: a table has at least one cell
    if (columns > 63)
        columns = 63;
    const uint32_t story = selection->story;
    if ((e = SetActiveStory(story)) != kQelOk)
        return e;
    uint32_t at = OrderedRange(selection->ranges[0]).start, global = 0, paraStart = 0, paraEnd = 0;
    storyMapper->ToGlobalCp(at, &global);
    ParagraphProperties pap;
    if ((e = GetParagraphPropsAt(global, &paraStart, &paraEnd, &pap)) != kQelOk)
        return e;
    const uint32_t depth = (pap.inTable ? (pap.tableDepth ? pap.tableDepth : 1) : 0) + 1;
    if (depth >= 256)
        return wordErrNotWordDocument;
    // A table nested in a cell spans that cell: its edges are the cell's in the enclosing row.
    int32_t left = 0x7FFE, right = 0x7FFE;
    if (depth > 1) {
        TableRowProperties enclosing{};
        uint32_t rowStart = 0, rowEnd = 0, cell = 0;
        e = GetTableRowPropsAt(global, depth - 1, &rowStart, &rowEnd, &enclosing);
        if (e == kQelOk)
            e = CountCellsBefore(global, depth - 1, &cell);
        if (e != kQelOk)
            return e;
        if (enclosing.itcMac > 0 && cell < uint32_t(enclosing.itcMac) && cell < 64) {
            left = enclosing.cellBoundaries[cell];
            right = enclosing.cellBoundaries[cell + 1];
        }
    }
    if ((e = EndPendingChange()) != kQelOk || (e = BeginChange(kChangeKindTable, 1)) != kQelOk)
        return e;
    const uint32_t number = state ? state->undoPosition : 0;
    auto insertMark = [&](char16_t c) -> QelError {
        VString mark;
        QelError r = mark.SetWide(reinterpret_cast<const WCHAR*>(&c), 1, kVStringUtf16LE);
        CpRange s{at, at}, g{};
        storyMapper->ToGlobalCp(at, &g.start);
        g.end = g.start;
        if (r == kQelOk)
            r = ReplaceRange(&g, &s, &mark, pendingDataChange, 0);
        // Recorded with the added paragraph, so that undo takes it back before the paragraph goes.
        if (r == kQelOk)
            r = UpdateListMembership(g.start, true);
        ++at;
        return r;
    };
    const uint32_t tableStart = at;
    // The table begins a paragraph of its own.
    if (global != paraStart) {
        paragraphRuns->pendingLength = 0;
        e = insertMark(u'\r');
    }
    const uint32_t first = at;
    uint8_t cell[32];
    std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[kSprmRowPapxCapacity]);
    if (!row)
        e = wordErrMemoryError;
    const char16_t cellMark = depth == 1 ? u'\x07' : u'\r';
    for (uint32_t r = 0; e == kQelOk && r < rows; ++r) {
        uint32_t cellLength = 0, rowLength = 0;
        e = BuildTableCellPapx(depth, cell, &cellLength);
        if (e == kQelOk)
            e = paragraphRuns->SetPendingProperty(cell, cellLength);
        for (uint32_t c = 0; e == kQelOk && c < columns; ++c)
            e = insertMark(cellMark);
        if (e == kQelOk)
            e = BuildTableRowPapx(&sprmProvider, depth, columns, left, right, row.get(), &rowLength,
                                  kSprmRowPapxCapacity);
        if (e == kQelOk && rowLength > kPxPropertyBuffer)
            e = generalErrInvalidParameter;
        if (e == kQelOk)
            e = paragraphRuns->SetPendingProperty(row.get(), rowLength);
        if (e == kQelOk)
            e = insertMark(cellMark);
        paragraphRuns->pendingLength = 0;
        characterRuns->ClearPendingProperty(true);
    }
    paragraphRuns->pendingLength = 0;
    ClearCaches();
    const CpRange caret{first, first};
    return EndTableCommand(e, number, 1, &caret, true, story, int32_t(tableStart), int32_t(at));
}
// A copy of every selected row above it (placement 0) or below it (1): the same cells, empty, with the
// paragraph properties of the row's marks, but starting no vertical merge of their own.
QelError DWordModel::InsertTableRow(uint32_t placement) {
    if (!selection || !storyMapper || !paragraphRuns || !characterRuns || !generalJournal)
        return generalErrNotInitialized;
    uint8_t enabled = 0;
    QelError e = IsCommandEnabled(3, &enabled);
    if (e != kQelOk || !enabled)
        return e;
    const bool below = placement != 0;
    const uint32_t story = selection->story;
    if ((e = SetActiveStory(story)) != kQelOk)
        return e;
    CpRange hull = OrderedRange(selection->ranges[0]);
    for (uint32_t i = 1; i < selection->count; ++i) {
        const CpRange r = OrderedRange(selection->ranges[i]);
        hull.start = r.start < hull.start ? r.start : hull.start;
        hull.end = r.end > hull.end ? r.end : hull.end;
    }
    uint32_t gs = 0, ge = 0, kind = 0, level = 0, flags = 0;
    storyMapper->ToGlobalCp(hull.start, &gs);
    storyMapper->ToGlobalCp(hull.end, &ge);
    if ((e = GetTableContext(gs, ge, &kind, &level, &flags)) != kQelOk)
        return e;
    if (level == 0)
        return kQelOk;
    // The selected rows, and the marks of each (their FCs do not move while copies go in).
    struct Mark {
        uint32_t fc;
        uint16_t character;
    };
    struct Row {
        uint32_t start, end;
        std::vector<Mark> marks;
    };
    std::vector<Row> rows;
    const uint32_t last = ge > gs ? ge - 1 : ge;
    for (uint32_t at = gs; e == kQelOk;) {
        Row row{};
        if ((e = GetTableRowPropsAt(at, level, &row.start, &row.end, nullptr)) != kQelOk)
            break;
        for (uint32_t cell = row.start; e == kQelOk && cell < row.end;) {
            uint32_t cs = 0, ce = 0;
            Mark mark{};
            if ((e = GetTableCellRangeAt(cell, level, &cs, &ce)) != kQelOk)
                break;
            if (ce <= cell || ce > row.end) {
                e = wpdmErrIndexOutOfRange;
                break;
            }
            e = FcOfCp(ce - 1, &mark.fc, nullptr, nullptr, nullptr);
            if (e == kQelOk)
                e = CharacterAtGlobal(ce - 1, &mark.character);
            row.marks.push_back(mark);
            cell = ce;
        }
        if (e != kQelOk)
            break;
        rows.push_back(std::move(row));
        if (rows.back().end > last || rows.size() >= 0x7fff)
            break;
        at = rows.back().end;
    }
    if (e != kQelOk)
        return e;
    if ((e = EndPendingChange()) != kQelOk || (e = BeginChange(kChangeKindTable, 1)) != kQelOk)
        return e;
    const uint32_t number = state ? state->undoPosition : 0;
    std::vector<CpRange> made(rows.size());
    uint8_t papx[kPxPropertyBuffer], chpx[kPxPropertyBuffer];
    // From the last row up, so that the rows still to copy keep their positions.
    for (size_t i = rows.size(); e == kQelOk && i-- > 0;) {
        uint32_t at = below ? rows[i].end : rows[i].start;
        made[i].start = at;
        for (const Mark& mark : rows[i].marks) {
            uint32_t run = 0, papxLength = 0, chpxLength = 0;
            if ((e = paragraphRuns->GetPropertiesAtFc(mark.fc, &run, &papxLength, papx)) != kQelOk)
                break;
            e = characterRuns->GetPropertiesAtFc(mark.fc, &run, &chpxLength, chpx);
            if (e == wpdmErrRunNotFound) {
                chpxLength = 0;
                e = kQelOk;
            }
            if (e == kQelOk && papxLength >= 2)
                e = scribon::ClearVerticalMergeStarts(&sprmProvider, papxLength, papx, true, below, !below);
            if (e == kQelOk)
                e = paragraphRuns->SetPendingProperty(papx, papxLength);
            if (e == kQelOk)
                e = characterRuns->SetPendingProperty(
                    chpx, chpxLength > kChpxPendingCapacity ? kChpxPendingCapacity : chpxLength, false);
            VString text;
            const char16_t c = char16_t(mark.character);
            if (e == kQelOk)
                e = text.SetWide(reinterpret_cast<const WCHAR*>(&c), 1, kVStringUtf16LE);
            CpRange g{at, at}, sr{};
            storyMapper->ToStoryCp(at, &sr.start, true);
            sr.end = sr.start;
            if (e == kQelOk)
                e = ReplaceRange(&g, &sr, &text, pendingDataChange, kReplacePartOfLarger);
            if (e == kQelOk)
                e = UpdateListMembership(at, true);
            paragraphRuns->pendingLength = 0;
            characterRuns->ClearPendingProperty(true);
            if (e != kQelOk)
                break;
            ++at;
        }
        made[i].end = at;
    }
    ClearCaches();
    if (e == kQelOk)
        e = ProcessDeleteQueue();
    // Every copy moves the copies of the rows below it down by its own length.
    std::vector<CpRange> ranges;
    uint32_t shift = 0;
    for (size_t i = 0; e == kQelOk && i < made.size(); ++i) {
        CpRange r{made[i].start + shift, made[i].end + shift};
        shift += made[i].end - made[i].start;
        storyMapper->ToStoryCp(r.start, &r.start, true);
        storyMapper->ToStoryCp(r.end, &r.end, true);
        ranges.push_back(r);
    }
    return EndTableCommand(e, number, uint32_t(ranges.size()), ranges.data(), true, story,
                           ranges.empty() ? 0 : int32_t(ranges.front().start),
                           ranges.empty() ? 0 : int32_t(ranges.back().end));
}
QelError DWordModel::IsCommandEnabled(uint32_t command, uint8_t* enabledOut) {
    if (!enabledOut)
        return generalErrInvalidParameter;
    *enabledOut = 0;
    const bool open = generalJournal && generalJournal->stepOpen;
    const uint32_t count = selection ? selection->count : 0;
    // The table flags of the selection's overall range (first range's start to last range's end).
    auto tableFlags = [&](uint32_t* flagsOut) -> QelError {
        *flagsOut = 0;
        if (count == 0)
            return kQelOk;
        QelError e = SetActiveStory(selection->story);
        if (e != kQelOk)
            return e;
        const CpRange first = OrderedRange(selection->ranges[0]);
        const CpRange last = OrderedRange(selection->ranges[count - 1]);
        uint32_t start = 0, end = 0, code = 0, level = 0;
        storyMapper->ToGlobalCp(first.start < last.start ? first.start : last.start, &start);
        storyMapper->ToGlobalCp(first.end > last.end ? first.end : last.end, &end);
        return GetTableContext(start, end, &code, &level, flagsOut);
    };
    QelError e = kQelOk;
    uint32_t flags = 0;
    switch (command) {
    case 0:
        *enabledOut = ((state && state->undoPosition > 0) || open) ? 1 : 0;
        break;
    case 1:
        *enabledOut = (state && state->undoPosition < state->stepCount && !open) ? 1 : 0;
        break;
    case 2:
        // Outside any table, or inside one cell, where the new table nests.
        if ((e = tableFlags(&flags)) == kQelOk)
            *enabledOut = count > 0 && (flags == 0 || ((flags & 8) && !(flags & 0x10))) ? 1 : 0;
        break;
    case 4:
        if (count == 1 && selection->story == kStoryMain && (e = tableFlags(&flags)) == kQelOk)
            *enabledOut = (flags & 2) ? 0 : 1;
        break;
    case 5:
    case 6:
        *enabledOut =
            (count > 1 || (count == 1 && selection->ranges[0].start != selection->ranges[0].end)) ? 1 : 0;
        break;
    case 7:
    case 8: {
        uint32_t begin = kFieldsNone, fieldFlags = 0;
        if (count == 0 || (e = GetSelectionFieldInfo(&begin, &fieldFlags)) != kQelOk)
            break;
        if (command == 7) {
            *enabledOut = (fieldFlags & 0x2B) ? 0 : 1;
        } else if (fieldFlags == 0 && begin != kFieldsNone) {
            DFieldValue value;
            if ((e = GetFieldValue(selection->story, begin + 1, &value)) == kQelOk)
                *enabledOut = value.kind == kFieldValueAddress ? 1 : 0;
        }
        break;
    }
    case 3:
        if ((e = tableFlags(&flags)) == kQelOk)
            *enabledOut = count > 0 && (flags & 4) ? 1 : 0;
        break;
    default:
        break; // the commands above 8 are never offered
    }
    return e;
}
QelError DWordModel::EndFind() { return EndFindSearch(); }
// The field's three marks are special characters; a new field's result is shown as a link.
QelError DWordModel::InsertHyperlinkField(uint32_t start, uint32_t end, const VString* address,
                                          uint8_t select) {
    if (!address)
        return generalErrInvalidParameter;
    if (!storyMapper || !activeFieldPlex || !characterRuns)
        return generalErrNotInitialized;
    uint32_t begin = 0, separator = 0, endMark = 0;
    QelError e = WriteHyperlinkField(start, end, address, &begin, &separator, &endMark);
    if (e != kQelOk)
        return e;
    if (!generalJournal->stepOpen || generalJournal->kind != kChangeKindField)
        e = EnsureChange(kChangeKindField);
    const uint8_t special[3] = {0x55, 0x08, 1}; // 0x0855, special character: on
    for (uint32_t mark : {begin, separator, endMark}) {
        uint32_t g = 0;
        storyMapper->ToGlobalCp(mark, &g);
        if (e == kQelOk)
            e = MergeCharacterSprms(g, g + 1, special, sizeof special, nullptr, 0);
    }
    if (e == kQelOk)
        e = EnsureChange(kChangeKindField);
    if (e == kQelOk)
        e = static_cast<DFld*>(activeFieldPlex)->AddField(88, begin, separator, endMark);
    ClearCaches();
    if (e != kQelOk || !select || separator + 1 >= endMark)
        return e;
    return ShowAsLink(separator + 1, endMark);
}

QelError DWordModel::RemoveHyperlinkField(uint32_t position, uint8_t restoreFormat, uint32_t* removedOut) {
    if (removedOut)
        *removedOut = 0;
    if (!storyMapper)
        return generalErrNotInitialized;
    uint32_t type = 0, begin = 0, separator = 0, end = 0;
    uint8_t nested = 0;
    QelError e = FindFieldBounds(position, &type, &begin, &separator, &end, &nested);
    if (e != kQelOk)
        return e;
    if (begin == kFieldsNone || separator == kFieldsNone || end == kFieldsNone)
        return kQelOk;
    const uint32_t story = storyMapper->activeStory;
    // The code with its begin mark and separator, then the end mark, exactly as found.
    CpRange s{begin, separator + 1}, g{};
    storyMapper->ToGlobalCp(s.start, &g.start);
    storyMapper->ToGlobalCp(s.end, &g.end);
    e = ReplaceRange(&g, &s, nullptr, nullptr, kReplaceExact);
    const uint32_t code = separator + 1 - begin;
    if (e == kQelOk)
        e = EnsureChange(kChangeKindField);
    if (e == kQelOk) {
        s = CpRange{end - code, end - code + 1};
        storyMapper->ToGlobalCp(s.start, &g.start);
        storyMapper->ToGlobalCp(s.end, &g.end);
        e = ReplaceRange(&g, &s, nullptr, nullptr, kReplaceExact);
    }
    if (e != kQelOk)
        return e;
    if (removedOut)
        *removedOut = separator - begin + 2;
    if (!restoreFormat || end - separator <= 1)
        return kQelOk;
    // The former result loses the link look it was given.
    const CpRange shown{begin, begin + (end - separator - 1)};
    if ((e = SetActiveStory(story)) == kQelOk)
        e = StoreSelection(1, &shown, 0);
    DCharFormat format;
    if (e == kQelOk)
        e = GetCharacterFormat(story, &format);
    if (e != kQelOk)
        return e;
    DCharFormat plain;
    plain.Reset();
    if (format.underline == 1 || format.IsMixed(kCharPropUnderline)) {
        plain.SetValid(kCharPropUnderline, true);
        plain.underline = 0;
    }
    if (format.color == 255 || format.IsMixed(kCharPropColor)) {
        plain.SetValid(kCharPropColor, true);
        plain.color = 0;
    }
    if (!plain.IsValid(kCharPropUnderline) && !plain.IsValid(kCharPropColor))
        return kQelOk;
    uint32_t gs = 0, ge = 0;
    storyMapper->ToGlobalCp(shown.start, &gs);
    storyMapper->ToGlobalCp(shown.end, &ge);
    e = ApplyCharFormatToRange(&plain, gs, ge);
    const QelError back = EnsureChange(kChangeKindField);
    return e != kQelOk ? e : back;
}
QelError DWordModel::AddBookmarkEntry(uint32_t start, uint32_t end, const VString* name) {
    return bookmarks ? bookmarks->Add(start, end, name) : generalErrNotInitialized;
}
QelError DWordModel::RenameBookmarkEntry(uint32_t index, const VString* name) {
    return bookmarks ? bookmarks->Rename(index, name) : generalErrNotInitialized;
}
QelError DWordModel::RemoveBookmarkEntry(uint32_t index) {
    return bookmarks ? bookmarks->Delete(index) : generalErrNotInitialized;
}
// (DiscardDeleteQueue) Undo and redo replay every object's own journal, the anchored text included, so
// what a replayed step queued for deletion is dropped; the caches no longer hold what the text says.
QelError DWordModel::ResetLookupCache() {
    if (deleteQueue)
        deleteQueue->ReleaseAll();
    ClearCaches();
    return kQelOk;
}
// The paragraph mark's FC and CHPX of the paragraph holding a global position, with its bounds.
QelError DWordModel::ParagraphMarkAt(uint32_t position, uint32_t* startOut, uint32_t* endOut, uint32_t* fcOut,
                                     uint8_t* chpx, uint32_t* chpxLength) {
    uint32_t index = 0, run = 0;
    QelError e = paragraphLevels->FindRange(position, &index);
    if (e == kQelOk)
        e = paragraphLevels->GetRange(index, startOut, endOut, nullptr);
    if (e == kQelOk && *endOut <= *startOut)
        e = wpdmErrPositionOutOfRange;
    if (e == kQelOk)
        e = FcOfCp(*endOut - 1, fcOut, nullptr, nullptr, nullptr);
    *chpxLength = 0;
    if (e == kQelOk && chpx)
        e = characterRuns->GetPropertiesAtFc(*fcOut, &run, chpxLength, chpx);
    if (e == wpdmErrRunNotFound) {
        *chpxLength = 0;
        e = kQelOk;
    }
    return e;
}

namespace {

constexpr uint32_t kChpxCopySize = 255;
constexpr uint32_t kPapxCopySize = 488;

QelError CopyToHeap(const uint8_t* bytes, uint32_t length, uint32_t size, uint8_t** out,
                    uint32_t* lengthOut) {
    if (length > size)
        length = size;
    *out = static_cast<uint8_t*>(std::malloc(size));
    if (!*out)
        return wordErrMemoryError;
    if (length)
        std::memcpy(*out, bytes, length);
    *lengthOut = length;
    return kQelOk;
}

} // namespace

// (GetListParagraphMarkProperties) The mark's CHPX of a list paragraph: a list's number takes its look.
QelError DWordModel::GetRunPropertyData(const CpRange* range, uint8_t* isListOut, uint8_t** bytesOut,
                                        uint32_t* lengthOut) {
    if (!range || !isListOut || !bytesOut || !lengthOut)
        return generalErrInvalidParameter;
    *isListOut = 0;
    *bytesOut = nullptr;
    *lengthOut = 0;
    if (!paragraphLevels || !characterRuns)
        return generalErrNotInitialized;
    uint32_t index = 0;
    LvcElement element{};
    QelError e = paragraphLevels->FindRange(range->start, &index);
    if (e == kQelOk)
        e = paragraphLevels->GetRange(index, nullptr, nullptr, &element);
    if (e != kQelOk || element.listId == 0)
        return e;
    uint32_t start = 0, end = 0, fc = 0, length = 0;
    uint8_t chpx[kPxPropertyBuffer];
    if ((e = ParagraphMarkAt(range->start, &start, &end, &fc, chpx, &length)) != kQelOk)
        return e;
    *isListOut = 1;
    return CopyToHeap(chpx, length, kChpxCopySize, bytesOut, lengthOut);
}

// (SetParagraphMarkCharProperties) The mark at position takes the CHPX; the one it had waits for typing.
QelError DWordModel::InsertCharacters(uint32_t position, const uint8_t* bytes, uint32_t length) {
    if (length && !bytes)
        return generalErrInvalidParameter;
    if (!characterRuns || !generalJournal)
        return generalErrNotInitialized;
    if (length > kChpxPendingCapacity)
        return generalErrInvalidParameter;
    uint32_t first = 0, limit = 0, fc = 0, width = 1, currentLength = 0;
    uint8_t current[kPxPropertyBuffer];
    QelError e = CharacterRunAt(position, &first, &limit, current, &currentLength);
    if (e == kQelOk)
        e = FcOfCp(position, &fc, &width, nullptr, nullptr);
    if (e == kQelOk && (!generalJournal->stepOpen || generalJournal->kind != kChangeKindProperties))
        e = EnsureChange(kChangeKindProperties);
    if (e != kQelOk)
        return e;
    generalJournal->NoteRange(position, position + 1);
    bool applied = false;
    for (int step = 0; e == kQelOk && !applied && step < 8; ++step)
        e = characterRuns->ApplyCharacterProperties(fc, fc + width, bytes, length, current, currentLength,
                                                    &applied);
    if (e == kQelOk && !applied)
        e = wpdmErrCannotSplitPage;
    if (e == kQelOk)
        e = characterRuns->SetPendingProperty(
            current, currentLength > kChpxPendingCapacity ? kChpxPendingCapacity : currentLength, false);
    ClearCaches();
    return e;
}

// What a paragraph made at the range needs when the range splits one: the first paragraph's PAPX (with
// the table membership of the paragraph the range ends in) and its mark's CHPX.
QelError DWordModel::GetParagraphPropertyData(const CpRange* range, uint8_t* splitOut, uint8_t** papxOut,
                                              uint32_t* papxLength, uint8_t** chpxOut, uint32_t* chpxLength) {
    if (!range || !splitOut || !papxOut || !papxLength || !chpxOut || !chpxLength)
        return generalErrInvalidParameter;
    *splitOut = 0;
    *papxOut = *chpxOut = nullptr;
    *papxLength = *chpxLength = 0;
    if (!paragraphLevels || !paragraphRuns || !characterRuns)
        return generalErrNotInitialized;
    const CpRange r = OrderedRange(*range);
    uint32_t firstIndex = 0, lastIndex = 0, s1 = 0, e1 = 0;
    LvcElement p1{}, p2{};
    QelError e = paragraphLevels->FindRange(r.start, &firstIndex);
    if (e == kQelOk)
        e = paragraphLevels->FindRange(r.end, &lastIndex);
    if (e == kQelOk)
        e = paragraphLevels->GetRange(firstIndex, &s1, &e1, &p1);
    if (e == kQelOk)
        e = paragraphLevels->GetRange(lastIndex, nullptr, nullptr, &p2);
    if (e != kQelOk)
        return e;
    if (r.start == s1 || e1 <= s1 + 1 || firstIndex == lastIndex || p1.level != p2.level)
        return kQelOk;
    uint32_t fc = 0, length = 0, run = 0, start = 0, end = 0;
    uint8_t papx[kPxPropertyBuffer + 16], chpx[kPxPropertyBuffer];
    if ((e = ParagraphMarkAt(r.start, &start, &end, &fc, chpx, &length)) != kQelOk)
        return e;
    uint32_t papxBytes = 0;
    if ((e = paragraphRuns->GetPropertiesAtFc(fc, &run, &papxBytes, papx)) != kQelOk)
        return e;
    if (papxBytes < 2)
        return kQelOk; // nothing to copy: no split
    ParagraphProperties last;
    if ((e = GetParagraphPropsAt(r.end, nullptr, nullptr, &last)) != kQelOk)
        return e;
    uint32_t grpprl = papxBytes - 2;
    if (last.innerTableCell) {
        const uint8_t one = 1;
        e = SetSprm(kSprmPFInnerTableCell, &one, 1, papx + 2, &grpprl, kPxPropertyBuffer - 2, false);
    }
    if (e == kQelOk && last.inTable && last.tableDepth != 0) {
        uint8_t depth[4];
        WriteU32LE(depth, last.tableDepth);
        e = SetSprm(kSprmPTableDepth, depth, 4, papx + 2, &grpprl, kPxPropertyBuffer - 2, false);
    }
    if (e != kQelOk)
        return e;
    if ((e = CopyToHeap(papx, grpprl + 2, kPapxCopySize, papxOut, papxLength)) != kQelOk)
        return e;
    if ((e = CopyToHeap(chpx, length, kChpxCopySize, chpxOut, chpxLength)) != kQelOk) {
        std::free(*papxOut);
        *papxOut = nullptr;
        *papxLength = 0;
        return e;
    }
    *splitOut = 1;
    return kQelOk;
}

// (SetParagraphProperties) The paragraph at position takes the PAPX and its mark the CHPX, each only
// where it differs; changed tells whether either was stored.
QelError DWordModel::InsertCharactersWithProperties(uint32_t position, const uint8_t* papx,
                                                    uint32_t papxLength, const uint8_t* chpx,
                                                    uint32_t chpxLength, uint8_t* changedOut) {
    if (changedOut)
        *changedOut = 0;
    if ((papxLength && !papx) || (chpxLength && !chpx) || papxLength > kPxPropertyBuffer ||
        chpxLength > kChpxPendingCapacity)
        return generalErrInvalidParameter;
    if (!paragraphLevels || !paragraphRuns || !characterRuns || !generalJournal)
        return generalErrNotInitialized;
    uint32_t start = 0, end = 0, fc = 0, oldChpxLength = 0, oldPapxLength = 0, run = 0;
    uint8_t oldChpx[kPxPropertyBuffer], oldPapx[kPxPropertyBuffer];
    QelError e = ParagraphMarkAt(position, &start, &end, &fc, oldChpx, &oldChpxLength);
    if (e == kQelOk)
        e = paragraphRuns->GetPropertiesAtFc(fc, &run, &oldPapxLength, oldPapx);
    if (e == wpdmErrRunNotFound) {
        oldPapxLength = 0;
        e = kQelOk;
    }
    if (e != kQelOk)
        return e;
    const bool papxDiffers =
        papxLength != oldPapxLength || (papxLength && std::memcmp(papx, oldPapx, papxLength) != 0);
    const bool chpxDiffers =
        chpxLength != oldChpxLength || (chpxLength && std::memcmp(chpx, oldChpx, chpxLength) != 0);
    if (!papxDiffers && !chpxDiffers)
        return kQelOk;
    if (!generalJournal->stepOpen || generalJournal->kind != kChangeKindProperties)
        e = EnsureChange(kChangeKindProperties);
    if (e != kQelOk)
        return e;
    generalJournal->NoteRange(start, end);
    if (papxDiffers) {
        e = paragraphRuns->ApplyParagraphProperties(fc, papx, papxLength, nullptr, 0, false, 0);
        ClearCaches();
        if (e == kQelOk)
            e = UpdateListMembership(start, false);
    }
    if (e == kQelOk && chpxDiffers) {
        bool applied = false;
        uint32_t width = 1;
        e = FcOfCp(end - 1, &fc, &width, nullptr, nullptr);
        for (int step = 0; e == kQelOk && !applied && step < 8; ++step)
            e = characterRuns->ApplyCharacterProperties(fc, fc + width, chpx, chpxLength, oldChpx,
                                                        oldChpxLength, &applied);
        if (e == kQelOk && !applied)
            e = wpdmErrCannotSplitPage;
    }
    ClearCaches();
    if (e == kQelOk && changedOut)
        *changedOut = 1;
    return e;
}
QelError DWordModel::ApplyCharFormatToRange(DCharFormat* format, uint32_t first, uint32_t end) {
    if (!format)
        return generalErrInvalidParameter;
    if (!characterRuns || !pieces || !generalJournal)
        return generalErrNotInitialized;
    uint8_t additions[kChpxPendingCapacity];
    uint16_t removals[16] = {};
    uint32_t additionLength = 0, removalCount = 0;
    QelError e = CharFormatToGrpprl(format, &sprmProvider, additions, &additionLength, sizeof additions,
                                    removals, &removalCount);
    if (e != kQelOk)
        return e;
    uint8_t current[kPxPropertyBuffer], merged[kChpxPendingCapacity];
    uint32_t currentLength = 0, mergedLength = 0;
    if (first >= end) {
        // A caret: the format of the character before it, with the change, waits for the next typing.
        uint32_t runFirst = 0, runLimit = 0;
        const uint32_t at = first > 0 ? first - 1 : first;
        if (characterRuns->pendingSet) {
            currentLength = characterRuns->pendingLength;
            if (currentLength)
                std::memcpy(current, characterRuns->pending, currentLength);
        } else if ((e = CharacterRunAt(at, &runFirst, &runLimit, current, &currentLength)) != kQelOk) {
            return e;
        }
        e = MergeGrpprl(current, currentLength, additions, additionLength, merged, &mergedLength,
                        sizeof merged, removals, removalCount);
        if (e == kQelOk)
            e = characterRuns->SetPendingProperty(merged, mergedLength, false);
        ClearCaches();
        return e;
    }
    if (!generalJournal->stepOpen || generalJournal->kind != kChangeKindProperties)
        e = EnsureChange(kChangeKindProperties);
    if (e != kQelOk)
        return e;
    generalJournal->NoteRange(first, end);
    return MergeCharacterSprms(first, end, additions, additionLength, removals, removalCount);
}

// Every character run of [first, end) gets the sprms merged into its CHPX, cut at the range's ends.
QelError DWordModel::MergeCharacterSprms(uint32_t first, uint32_t end, const uint8_t* additions,
                                         uint32_t additionLength, const uint16_t* removals,
                                         uint32_t removalCount) {
    uint8_t current[kPxPropertyBuffer], merged[kChpxPendingCapacity];
    uint32_t currentLength = 0, mergedLength = 0;
    QelError e = kQelOk;
    for (uint32_t cp = first; cp < end && e == kQelOk;) {
        uint32_t runFirst = 0, runLimit = 0, fc = 0, width = 1;
        if ((e = CharacterRunAt(cp, &runFirst, &runLimit, current, &currentLength)) != kQelOk)
            break;
        const uint32_t limit = runLimit < end ? runLimit : end;
        if ((e = FcOfCp(cp, &fc, &width, nullptr, nullptr)) != kQelOk)
            break;
        e = MergeGrpprl(current, currentLength, additions, additionLength, merged, &mergedLength,
                        sizeof merged, removals, removalCount);
        // The run is cut at the range's ends and its page split as needed, step by step, until applied.
        bool applied = false;
        for (int step = 0; e == kQelOk && !applied && step < 8; ++step)
            e = characterRuns->ApplyCharacterProperties(fc, fc + (limit - cp) * width, merged, mergedLength,
                                                        current, currentLength, &applied);
        if (e == kQelOk && !applied)
            e = wpdmErrCannotSplitPage;
        cp = limit;
    }
    ClearCaches();
    return e;
}
// The paragraph-plex entry of the paragraph holding position, computed again from its properties (the
// head flag by a search back for the sequence), handed to the plex with the caller's journal type.
QelError DWordModel::UpdateListMembership(uint32_t position, bool afterShift) {
    if (!paragraphLevels)
        return generalErrNotInitialized;
    ClearCaches();
    uint32_t index = 0, start = 0, end = 0;
    QelError e = paragraphLevels->FindRange(position, &index);
    if (e == kQelOk)
        e = paragraphLevels->GetRange(index, &start, &end, nullptr);
    ParagraphProperties pap;
    if (e == kQelOk)
        e = GetParagraphPropsAt(start, nullptr, nullptr, &pap);
    LvcElement element{};
    if (e == kQelOk)
        e = ComputeListMembership(pap, start, end, &element);
    if (e == kQelOk && element.listId) {
        uint32_t previous = kLvcNone;
        if (index > 0)
            e = paragraphLevels->FindPrevRangeOfList(element.sequenceKey, index - 1, false, &previous);
        if (e == kQelOk && previous == kLvcNone)
            element.flags |= kLvcHead;
    }
    if (e == kQelOk)
        e = paragraphLevels->ChangeRangeData(index, kRangeAny, &element, afterShift);
    ClearCaches();
    return e;
}

// The PAPX of the paragraph mark at fc: its style index and its grpprl, read from the Data stream when
// the page holds only a pointer there (huge set, with the block's offset).
QelError DWordModel::ReadParagraphPapx(uint32_t fc, uint16_t* istd, uint8_t* grpprl, uint32_t* length,
                                       uint32_t capacity, bool* huge, uint32_t* dataOffset) {
    uint32_t run = 0, stored = 0;
    uint8_t papx[kPxPropertyBuffer];
    *istd = 0;
    *length = 0;
    *huge = false;
    *dataOffset = 0;
    QelError e = paragraphRuns->GetPropertiesAtFc(fc, &run, &stored, papx);
    if (e != kQelOk)
        return e;
    if (stored < 2)
        return kQelOk;
    *istd = ReadU16LE(papx);
    uint32_t at = kSprmNotFound, operand = 0;
    e = FindSprm(kSprmPHugePapx, papx + 2, stored - 2, false, &at, &operand);
    if (e != kQelOk)
        return e;
    if (at != kSprmNotFound && operand >= 4) {
        GrpprlBuffer block;
        *dataOffset = ReadU32LE(papx + 2 + at + 2);
        if ((e = ReadDataBlock(&sprmProvider, *dataOffset, &block)) != kQelOk)
            return e;
        if (block.length > capacity)
            return generalErrBufferTooSmall;
        if (block.length)
            std::memcpy(grpprl, block.bytes, block.length);
        *length = block.length;
        *huge = true;
        return kQelOk;
    }
    *length = stored - 2;
    if (*length)
        std::memcpy(grpprl, papx + 2, *length);
    return kQelOk;
}

QelError DWordModel::ApplyParaFormatToRange(DParaFormat* format, uint32_t first, uint32_t end,
                                            uint32_t journalType, uint32_t outer) {
    if (!format)
        return generalErrInvalidParameter;
    if (!paragraphRuns || !paragraphLevels || !pieces || !generalJournal)
        return generalErrNotInitialized;
    uint8_t additions[kPxPropertyBuffer];
    uint16_t removals[16] = {};
    uint32_t additionLength = 0, removalCount = 0;
    QelError e =
        ParaFormatToGrpprl(format, additions, &additionLength, sizeof additions, removals, &removalCount);
    if (e != kQelOk)
        return e;
    const bool style = format->IsValid(kParaPropStyle) && format->paragraphStyle != 4095;
    const bool list = format->IsValid(kParaPropListOverride);
    const bool membership = style || list || format->IsValid(kParaPropListLevel);
    if (!generalJournal->stepOpen || generalJournal->kind != kChangeKindProperties)
        e = EnsureChange(kChangeKindProperties);
    if (e != kQelOk)
        return e;
    generalJournal->NoteRange(first, end > first ? end : first + 1);
    std::unique_ptr<uint8_t[]> buffers(new (std::nothrow) uint8_t[5 * kSprmRowPapxCapacity]);
    if (!buffers)
        return wordErrMemoryError;
    uint8_t* old = buffers.get();
    uint8_t* kept = old + kSprmRowPapxCapacity;
    uint8_t* merged = kept + kSprmRowPapxCapacity;
    uint8_t* papx = merged + kSprmRowPapxCapacity;
    for (uint32_t cp = first; e == kQelOk;) {
        uint32_t index = 0, start = 0, limit = 0;
        LvcElement element{};
        if ((e = paragraphLevels->FindRange(cp, &index)) != kQelOk)
            break;
        if ((e = paragraphLevels->GetRange(index, &start, &limit, &element)) != kQelOk)
            break;
        if (limit <= start)
            break;
        if (!(element.flags & kLvcRowEnd)) {
            uint32_t fc = 0, oldLength = 0, dataOffset = 0, keptLength = 0, mergedLength = 0;
            uint16_t istd = 0;
            bool huge = false;
            e = FcOfCp(limit - 1, &fc, nullptr, nullptr, nullptr);
            if (e == kQelOk)
                e = ReadParagraphPapx(fc, &istd, old, &oldLength, kSprmRowPapxCapacity, &huge, &dataOffset);
            if (e == kQelOk && style) {
                // A new style keeps only the paragraph's table membership of its own sprms.
                e = ExtractTableSprms(old, oldLength, outer != 0, kept, &keptLength, kSprmRowPapxCapacity);
                if (e == kQelOk && outer) {
                    // One level out of a table of depth 1 (or none) is no table at all.
                    uint32_t at = kSprmNotFound, operand = 0;
                    e = FindSprm(kSprmPTableDepth, old, oldLength, false, &at, &operand);
                    if (e == kQelOk && (at == kSprmNotFound || operand < 4 || ReadU32LE(old + at + 2) <= 1))
                        keptLength = 0;
                }
                istd = uint16_t(format->paragraphStyle);
            } else if (e == kQelOk) {
                std::memcpy(kept, old, oldLength);
                keptLength = oldLength;
                // A list's own indents apply: the paragraph's are dropped.
                for (uint16_t op :
                     {kSprmPDxaLeft, kSprmPDxaLeft1, kSprmPDxaLeftLogical, kSprmPDxaLeft1Logical})
                    if (e == kQelOk && list)
                        e = RemoveSprm(op, kept, &keptLength, false, true);
            }
            if (e == kQelOk)
                e = MergeGrpprl(kept, keptLength, additions, additionLength, merged, &mergedLength,
                                kSprmRowPapxCapacity, removals, removalCount);
            if (e != kQelOk)
                break;
            if (huge) {
                e = paragraphRuns->ApplyParagraphProperties(fc, merged, mergedLength, old, oldLength, true,
                                                            dataOffset);
            } else {
                WriteU16LE(papx, istd);
                std::memcpy(papx + 2, merged, mergedLength);
                uint32_t storedLength = 0;
                uint8_t stored[kPxPropertyBuffer];
                // A PAPX too long for the page goes to the Data stream.
                e = StorePapx(&sprmProvider, true, papx, mergedLength + 2, stored, &storedLength,
                              sizeof stored);
                if (e == kQelOk)
                    e = paragraphRuns->ApplyParagraphProperties(fc, stored, storedLength, nullptr, 0, false,
                                                                0);
            }
            ClearCaches();
            if (e == kQelOk && membership)
                e = UpdateListMembership(start, journalType != 0);
        }
        if (limit >= end || limit <= cp)
            break;
        cp = limit;
    }
    ClearCaches();
    return e;
}

// (FillListFormat) A descriptor that puts paragraphs into list ilfo at level: the level's linked style
// comes with it.
QelError DWordModel::SetParagraphList(uint32_t ilfo, uint8_t listFlag, uint32_t level, uint8_t levelFlag,
                                      DParaFormat* format) {
    if (!format)
        return generalErrInvalidParameter;
    uint16_t style = 4095;
    if (ilfo != 0 && overrides && lists) {
        uint32_t lsid = 0;
        QelError e = overrides->GetListId(ilfo, &lsid);
        if (e == kQelOk)
            e = lists->GetLevelStyle(lsid, level, &style);
        if (e != kQelOk)
            style = 4095;
    }
    const bool styled = style != 4095;
    format->paragraphStyle = styled ? style : 4095;
    format->SetValid(kParaPropStyle, styled);
    format->listOverride = uint16_t(ilfo);
    format->SetValid(kParaPropListOverride, listFlag || styled);
    format->listLevel = uint8_t(level + 1);
    format->SetValid(kParaPropListLevel, levelFlag || styled);
    return kQelOk;
}

// (ApplyTableRowFormat) The row's cell flags written into its row-end paragraph's row definition.
QelError DWordModel::SetTableRowPropsAt(const TableRowProperties* row, uint32_t position, uint32_t level) {
    if (!row)
        return generalErrInvalidParameter;
    if (!paragraphRuns || !generalJournal)
        return generalErrNotInitialized;
    uint32_t start = 0, end = 0, fc = 0, run = 0, length = 0;
    QelError e = GetTableRowPropsAt(position, level, &start, &end, nullptr);
    if (e == kQelOk)
        e = FcOfCp(end - 1, &fc, nullptr, nullptr, nullptr);
    uint8_t papx[kPxPropertyBuffer];
    if (e == kQelOk)
        e = paragraphRuns->GetPropertiesAtFc(fc, &run, &length, papx);
    if (e != kQelOk)
        return e;
    uint16_t cellFlags[64];
    const uint32_t cells = row->itcMac < 0 ? 0 : row->itcMac > 64 ? 64 : uint32_t(row->itcMac);
    for (uint32_t i = 0; i < cells; ++i)
        cellFlags[i] = row->cells[i].words[0];
    GrpprlBuffer grpprl, copy;
    SprmRowLoad load;
    if ((e = LoadRowProperties(&sprmProvider, cellFlags, cells, papx, length, &grpprl, &copy, &load)) !=
        kQelOk)
        return e;
    if (!generalJournal->stepOpen || generalJournal->kind != kChangeKindProperties)
        e = EnsureChange(kChangeKindProperties);
    if (e != kQelOk)
        return e;
    generalJournal->NoteRange(start, end);
    if (load.huge) {
        e = paragraphRuns->ApplyParagraphProperties(fc, copy.bytes, copy.length, grpprl.bytes, grpprl.length,
                                                    true, load.hugeOffset);
    } else {
        uint8_t stored[kPxPropertyBuffer];
        uint32_t storedLength = 0;
        e = StorePapx(&sprmProvider, true, copy.bytes, copy.length, stored, &storedLength, sizeof stored);
        if (e == kQelOk)
            e = paragraphRuns->ApplyParagraphProperties(fc, stored, storedLength, nullptr, 0, false, 0);
    }
    ClearCaches();
    return e;
}
// A list format made in the gallery becomes a list of the document: its definition, its nine levels and
// an override that paragraphs name.
QelError DWordModel::FindOrAddList(IListFormat* format, uint32_t* ilfoOut) {
    if (!format || !ilfoOut)
        return generalErrInvalidParameter;
    *ilfoOut = 0;
    if (!lists || !levels || !overrides)
        return generalErrNotInitialized;
    auto* word = dynamic_cast<DListFormatWord*>(format);
    if (!word || word->LevelCount() != kListLevelCount)
        return generalErrInvalidParameter;
    QelError e = word->presetFlag ? word->EncodeLevelFormats(&listProvider) : kQelOk;
    uint32_t lsid = 0;
    if (e == kQelOk)
        e = lists->AddList(word, &lsid);
    if (e == kQelOk && lsid == 0)
        e = wpdmErrListNotFound;
    if (e == kQelOk)
        e = levels->AppendLevels(word);
    if (e == kQelOk)
        e = overrides->AddOverride(lsid, ilfoOut);
    // A table of list names, when the document has one, names every list: the new one gets an empty name.
    if (e == kQelOk && listNames && listNames->GetCount() > 0) {
        VString empty;
        e = listNames->InsertStringValue(listNames->GetCount(), &empty, true);
    }
    return e;
}
QelError DWordModel::GetXmlElementRange(uint32_t, uint8_t**, uint32_t*) {
    return kQelOk;
}
QelError DWordModel::SetXmlElementData(uint32_t, uint32_t, const uint8_t*, uint32_t) {
    return kQelOk;
}
QelError DWordModel::ResetXmlPosition() {
    return kQelOk;
}

}  // namespace scribon
