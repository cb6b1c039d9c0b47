// Typing and deleting: which range a keystroke or a selection replacement hands to the concrete model's
// ReplaceRange, in which change, and where the caret goes. Backspace and Delete never cross a story
// part's, a cell's or a table level's edge and never enter a field; a deleted range keeps the mark that
// holds its paragraph's properties when the rules say so.
#include "word/model/model/DWordModelBase.h"

#include "appshell/workfiles/IPlatformModelExtender.h"
#include "foundation/text/VString.h"
#include "foundation/text/WordSeparator.h"
#include "word/model/bookmarks/DBkmkMgr.h"
#include "word/model/formats/DCharFormat.h"
#include "word/model/formats/DFieldValue.h"
#include "word/model/formats/DParaFormat.h"
#include "word/model/journals/GChangeJournal.h"
#include "word/model/journals/SelChangeJournal.h"
#include "word/model/journals/SelectionList.h"
#include "word/model/lists/DListManagerBase.h"
#include "word/model/lists/IListFormat.h"
#include "word/model/messages/DDataChangeMessage.h"
#include "word/model/messages/WordMessageRecords.h"
#include "word/model/model/DWordState.h"
#include "word/model/model/ModelHelpers.h"
#include "word/model/interface/StoryCpMapper.h"
#include "word/model/model/WordUtilities.h"
#include "word/model/plex/DLvc.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace scribon {

namespace {

constexpr uint32_t kInsertForward = 1;
constexpr uint32_t kInsertBackward = 2;
constexpr uint32_t kInsertExact = 8;
constexpr uint32_t kInsertTab = 0x20;
constexpr uint32_t kInsertShiftTab = 0x40;
// ReplaceRange's own flag for "delete exactly as given" (its 8 means part of a larger operation).
constexpr uint32_t kReplaceExact = 0x100;

uint32_t TableLevel(const ParagraphProperties& pap) {
    if (!pap.inTable)
        return 0;
    return pap.tableDepth ? pap.tableDepth : 1;
}

// A model that keeps no such data (or offers no such step) answers generalErrNotImplemented: for the
// optional steps around a replacement that means nothing to carry over, not a failure.
QelError Offered(QelError e) {
    return e == generalErrNotImplemented ? kQelOk : e;
}

// A C-heap block a model hands out for the caller to free.
struct HeapBlock {
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    HeapBlock() = default;
    HeapBlock(const HeapBlock&) = delete;
    HeapBlock& operator=(const HeapBlock&) = delete;
    ~HeapBlock() { std::free(bytes); }
};

} // namespace

QelError DWordModelBase::StepBackInsideParagraph(uint32_t start, uint32_t end, uint32_t* positionOut) {
    if (!positionOut)
        return generalErrInvalidParameter;
    *positionOut = start;
    if (start != end || start == 0)
        return kQelOk;
    uint32_t paraStart = 0, paraEnd = 0;
    QelError e = GetParagraphPropsAt(start, &paraStart, &paraEnd, paragraphScratch);
    if (e != kQelOk)
        return e;
    if (paraStart != start)
        *positionOut = start - 1;
    return kQelOk;
}

QelError DWordModelBase::IsAtTableStart(const CpRange* global, const CpRange* story, uint8_t* flagOut) {
    if (!global || !story || !flagOut)
        return generalErrInvalidParameter;
    *flagOut = 0;
    if (global->start != global->end)
        return kQelOk;
    const uint32_t caret = global->start;
    uint32_t paraStart = 0, paraEnd = 0;
    ParagraphProperties* pap = paragraphScratch;
    QelError e = GetParagraphPropsAt(caret, &paraStart, &paraEnd, pap);
    if (e != kQelOk)
        return e;
    const uint32_t level = TableLevel(*pap);
    if (story->start == 0) {
        *flagOut = level > 0 ? 1 : 0;
        return kQelOk;
    }
    if (level < 2 || paraStart != caret)
        return kQelOk;
    if ((e = GetParagraphPropsAt(caret - 1, &paraStart, &paraEnd, pap)) != kQelOk)
        return e;
    const uint32_t before = TableLevel(*pap);
    if (before == 0 || before >= level)
        return kQelOk;
    uint32_t cellStart = 0, cellEnd = 0;
    if ((e = GetTableCellRangeAt(caret - 1, before, &cellStart, &cellEnd)) != kQelOk)
        return e;
    *flagOut = cellEnd == caret ? 1 : 0;
    return kQelOk;
}

QelError DWordModelBase::IsAtParagraphEnd(const CpRange* global, uint8_t* flagOut) {
    if (!global || !flagOut)
        return generalErrInvalidParameter;
    *flagOut = 0;
    const CpRange r = OrderedRange(*global);
    uint32_t paraStart = 0, paraEnd = 0;
    QelError e = GetParagraphPropsAt(r.end, &paraStart, &paraEnd, paragraphScratch);
    if (e == kQelOk)
        *flagOut = paraEnd == r.end + 1 ? 1 : 0;
    return e;
}

QelError DWordModelBase::IsEmptyListParagraph(const CpRange* global, uint8_t* flagOut) {
    if (!global || !flagOut)
        return generalErrInvalidParameter;
    *flagOut = 0;
    const CpRange r = OrderedRange(*global);
    uint32_t paraStart = 0, paraEnd = 0;
    ParagraphProperties* pap = paragraphScratch;
    QelError e = GetParagraphPropsAt(r.end, &paraStart, &paraEnd, pap);
    if (e == kQelOk)
        *flagOut = (paraStart == r.start && paraEnd == r.end + 1 && pap->ilfo != 0) ? 1 : 0;
    return e;
}

QelError DWordModelBase::ApplyNextStyle(uint32_t position) {
    ParagraphProperties* pap = paragraphScratch;
    QelError e = GetParagraphPropsAt(position, nullptr, nullptr, pap);
    if (e != kQelOk)
        return e;
    const uint32_t style = uint16_t(pap->istd);
    uint32_t next = style;
    if ((e = GetNextParagraphStyle(style, &next)) != kQelOk)
        return e;
    if (next == style)
        return kQelOk;
    DParaFormat format;
    format.paragraphStyle = int32_t(next);
    format.SetValid(kParaPropStyle, true);
    return ApplyParaFormatToRange(&format, position + 1, position + 2, 1, 0);
}

QelError DWordModelBase::ResetParagraphStyle(uint32_t position, uint8_t* doneOut) {
    if (doneOut)
        *doneOut = 0;
    DParaFormat format;
    format.paragraphStyle = 0;
    format.SetValid(kParaPropStyle, true);
    // One table level out: the paragraph goes before the table (or before the nested table in its cell).
    QelError e = ApplyParaFormatToRange(&format, position, position + 1, 1, 1);
    if (e == kQelOk && doneOut)
        *doneOut = 1;
    return e;
}

QelError DWordModelBase::RemoveParagraphList(uint32_t position) {
    DParaFormat format;
    format.listOverride = 0;
    format.listLevel = 0;
    format.SetValid(kParaPropListOverride, true);
    format.SetValid(kParaPropListLevel, true);
    return ApplyParaFormatToRange(&format, position, position + 2, 1, 0);
}

QelError DWordModelBase::AdjustDeleteRange(CpRange* global, CpRange* story, uint8_t textFlag, uint8_t exact,
                                           uint8_t* changedOut) {
    if (!global || !story)
        return generalErrInvalidParameter;
    if (changedOut)
        *changedOut = 0;
    if (exact || !storyMapper)
        return kQelOk;
    const CpRange before = *global;
    // The story's closing mark stays.
    const uint32_t partEnd = storyMapper->activeLength;
    if (partEnd > 0 && story->end >= partEnd) {
        const uint32_t back = story->end - (partEnd - 1);
        story->end -= back;
        global->end -= back;
        if (story->start > story->end) {
            story->start = story->end;
            global->start = global->end;
        }
    }
    if (global->start < global->end) {
        uint32_t paraStart = 0, paraEnd = 0;
        ParagraphProperties* pap = paragraphScratch;
        QelError e = GetParagraphPropsAt(global->end - 1, &paraStart, &paraEnd, pap);
        if (e != kQelOk)
            return e;
        // Only a mark is kept: a file's paragraph runs may end after an ordinary character (a run
        // boundary left in the middle of a sentence), and that character goes with the range.
        if (paraEnd == global->end && !pap->tableRowEnd && !pap->innerTableRowEnd &&
            (textFlag || (paraStart < global->start && global->end - global->start > 1) || pap->inTable)) {
            uint16_t last = 0;
            if ((e = GetCharacter(story->end - 1, &last, 0)) != kQelOk)
                return e;
            if (last < 32) {
                --global->end;
                --story->end;
            }
        }
    }
    if (changedOut)
        *changedOut = (global->start != before.start || global->end != before.end) ? 1 : 0;
    return kQelOk;
}

QelError DWordModelBase::KeyMayTake(uint32_t storyPosition, uint8_t* mayOut) {
    *mayOut = 0;
    uint32_t runStart = 0, runEnd = 0, kind = 0;
    uint8_t plain = 0;
    QelError e = GetFieldAt(storyMapper->activeStory, storyPosition, &runStart, &runEnd, &plain);
    if (e != kQelOk || plain) {
        *mayOut = plain;
        return e;
    }
    // Keys edit with change tracking off, so a character that is only marked deleted (the mark of a
    // paragraph whose text is all tracked deletions) goes outright, as office suites take it; field
    // characters, hidden text and locked text stay out of reach.
    constexpr uint32_t kOnlyDeleted = 4;
    if ((e = GetTextRun(storyMapper->activeStory, storyPosition, &runStart, &runEnd, &plain, &kind)) != kQelOk)
        return e;
    uint32_t global = 0;
    storyMapper->ToGlobalCp(storyPosition, &global);
    *mayOut = kind == kOnlyDeleted && !IsLockedText(global) ? 1 : 0;
    return kQelOk;
}

QelError DWordModelBase::DeleteCharacterRange(CpRange* global, CpRange* story, uint8_t forward,
                                              uint8_t* takenOut) {
    if (!global || !story || !takenOut)
        return generalErrInvalidParameter;
    *takenOut = 0;
    const uint32_t caret = global->start, storyCaret = story->start;
    const uint32_t length = storyMapper->activeLength;
    ParagraphProperties* pap = paragraphScratch;
    uint32_t paraStart = 0, paraEnd = 0;
    if (forward) {
        if (length == 0 || storyCaret + 1 >= length)
            return kQelOk;
        QelError e = GetParagraphPropsAt(caret, &paraStart, &paraEnd, pap);
        if (e != kQelOk)
            return e;
        if (pap->inTable) {
            uint32_t cellStart = 0, cellEnd = 0;
            if ((e = GetTableCellRangeAt(caret, TableLevel(*pap), &cellStart, &cellEnd)) != kQelOk)
                return e;
            if (cellEnd == caret + 1)
                return kQelOk;
        }
        uint8_t may = 0;
        if ((e = KeyMayTake(storyCaret, &may)) != kQelOk)
            return e;
        if (!may) {
            NoteRefusedKey(caret, caret + 1);
            return kQelOk;
        }
        ++global->end;
        ++story->end;
        *takenOut = 1;
        return kQelOk;
    }
    if (storyCaret == 0)
        return kQelOk;
    QelError e = GetParagraphPropsAt(caret, &paraStart, &paraEnd, pap);
    if (e != kQelOk)
        return e;
    const uint32_t level = TableLevel(*pap);
    const bool inTable = pap->inTable != 0;
    if (inTable) {
        uint32_t cellStart = 0, cellEnd = 0;
        if ((e = GetTableCellRangeAt(caret, level, &cellStart, &cellEnd)) != kQelOk)
            return e;
        if (cellStart == caret)
            return kQelOk;
    }
    if ((e = GetParagraphPropsAt(caret - 1, &paraStart, &paraEnd, pap)) != kQelOk)
        return e;
    if (TableLevel(*pap) != level)
        return kQelOk;
    uint8_t may = 0;
    if ((e = KeyMayTake(storyCaret - 1, &may)) != kQelOk)
        return e;
    if (!may) {
        NoteRefusedKey(caret - 1, caret);
        return kQelOk;
    }
    --global->start;
    --story->start;
    *takenOut = 1;
    return kQelOk;
}

QelError DWordModelBase::ReplaceSelectionText(const VString* text, uint32_t flags, QelError* postOut) {
    if (postOut)
        *postOut = kQelOk;
    if (!selection || !storyMapper || selection->count == 0)
        return kQelOk;
    CpRange storyRange = OrderedRange(selection->ranges[0]);
    if (selection->count > 1) {
        const CpRange last = OrderedRange(selection->ranges[selection->count - 1]);
        if (last.start < storyRange.start)
            storyRange = last;
    }
    CpRange global{};
    storyMapper->ToGlobalCp(storyRange.start, &global.start);
    storyMapper->ToGlobalCp(storyRange.end, &global.end);
    const uint32_t textLength = text ? text->GetLength() : 0;
    bool closeAtEnd = false;
    uint8_t atTableStart = 0, atParagraphEnd = 0, emptyListParagraph = 0, markIsList = 0;
    HeapBlock markChpx, papx, chpx;
    QelError e = kQelOk;
    if (textLength == 0 && storyRange.start == storyRange.end) {
        uint8_t taken = 0;
        if ((e = DeleteCharacterRange(&global, &storyRange, (flags & kInsertForward) ? 1 : 0, &taken)) !=
            kQelOk)
            return e;
        if (!taken)
            return kQelOk;
        if ((e = StoreSelection(1, &storyRange, 0)) != kQelOk)
            return e;
        closeAtEnd = (flags & kInsertForward) != 0;
    } else if (textLength == 0) {
        uint8_t changed = 0;
        e = AdjustDeleteRange(&global, &storyRange, 0, (flags & kInsertExact) ? 1 : 0, &changed);
        if (e != kQelOk)
            return e;
        if (storyRange.start == storyRange.end)
            return kQelOk;
        closeAtEnd = !imeActive;
    } else if (textLength >= 2) {
        closeAtEnd = !imeActive;
    } else {
        const uint16_t c = uint16_t(text->GetWideText()[0]);
        if (flags & (kInsertTab | kInsertShiftTab)) {
            ParagraphProperties* pap = paragraphScratch;
            uint32_t paraStart = 0, paraEnd = 0;
            if ((e = GetParagraphPropsAt(global.start, &paraStart, &paraEnd, pap)) != kQelOk)
                return e;
            // Tab moves between cells inside a table; at a paragraph's start outside tables it indents.
            if (pap->inTable)
                return MoveToAdjacentCell(&global, flags);
            if (!IsPlatformReady())
                return kQelOk;
            if (paraStart == global.start && selection->count == 1) {
                return (flags & kInsertTab) ? IncreaseIndent() : DecreaseIndent();
            }
        }
        if (c == 13) {
            closeAtEnd = true;
            if ((e = IsAtTableStart(&global, &storyRange, &atTableStart)) != kQelOk)
                return e;
            if (!atTableStart && (e = IsAtParagraphEnd(&global, &atParagraphEnd)) == kQelOk)
                e = IsEmptyListParagraph(&global, &emptyListParagraph);
            // A list paragraph's number takes its look from the mark: the first half keeps the old one.
            if (e == kQelOk && !atTableStart && !emptyListParagraph)
                e = Offered(GetRunPropertyData(&global, &markIsList, &markChpx.bytes, &markChpx.size));
            if (e != kQelOk)
                return e;
        }
    }
    uint32_t replaceFlags = flags & kInsertForward;
    if (!(flags & kInsertForward))
        replaceFlags |= kInsertBackward;
    if (flags & kInsertExact)
        replaceFlags |= kReplaceExact;
    if (lookupNextMode != 3) {
        const int32_t d = int32_t(textLength) - int32_t(storyRange.end - storyRange.start);
        lookupOrigin = (d < 0 && uint32_t(-d) > lookupOrigin) ? 0 : uint32_t(int32_t(lookupOrigin) + d);
        lookupPosition = uint32_t(int32_t(lookupPosition) + d);
        lookupEnd = uint32_t(int32_t(lookupEnd) + d);
    }
    // What the paragraph made where the range starts needs, when the range splits one.
    uint8_t split = 0;
    if ((e = Offered(GetParagraphPropertyData(&global, &split, &papx.bytes, &papx.size, &chpx.bytes,
                                              &chpx.size))) != kQelOk)
        return e;
    if ((e = BeginChange(kChangeKindText, closeAtEnd ? 1 : 0)) != kQelOk)
        return e;
    e = ReplaceRange(&global, &storyRange, textLength ? text : nullptr, pendingDataChange, replaceFlags);
    // A model that cannot place the insertion says so before it changes anything: nothing was inserted.
    bool inserted = true;
    if (e == wpdmErrSelectionRange) {
        e = kQelOk;
        inserted = false;
        NoteRefusedKey(global.start, global.end);
    }
    uint32_t caretBack = 0;
    if (e == kQelOk && inserted && atTableStart) {
        uint8_t done = 0;
        e = Offered(ResetParagraphStyle(global.start, &done));
        caretBack = done ? 1 : 0;
    }
    if (e == kQelOk && inserted && markIsList && markChpx.bytes)
        e = Offered(InsertCharacters(global.start, markChpx.bytes, markChpx.size));
    if (e == kQelOk && inserted && atParagraphEnd)
        e = Offered(ApplyNextStyle(global.start));
    if (e == kQelOk && inserted && emptyListParagraph)
        e = Offered(RemoveParagraphList(global.start));
    if (e == kQelOk && inserted && split && papx.bytes) {
        uint8_t changed = 0;
        e = Offered(InsertCharactersWithProperties(global.start, papx.bytes, papx.size, chpx.bytes, chpx.size,
                                                   &changed));
        if (e == kQelOk && changed) {
            SetParagraphScopeChange(0, generalJournal, pendingDataChange);
            generalJournal->flagScope2 = 1;
            pendingDataChange->flags |= 4;
        }
    }
    if (e == kQelOk) {
        const uint32_t at = storyRange.start + (inserted ? textLength : 0) - caretBack;
        const CpRange caret{at, at};
        e = StoreSelection(1, &caret, 0);
    }
    if (e != kQelOk || closeAtEnd) {
        // A step that failed part way is closed too, so what it changed is one undo step at once; one
        // that the disk refused is taken back whole.
        takeBackFailedStep = ModelWriteFailed(e) ? 1 : 0;
        const QelError ended = closeAtEnd ? EndOwnChange() : EndChange();
        takeBackFailedStep = 0;
        ForgetHistoryAfter(e, ended);
        const QelError posted = PostDataChange();
        if (postOut)
            *postOut = posted;
        return e != kQelOk ? e : ended;
    }
    if (postOut)
        *postOut = PostDataChange();
    return kQelOk;
}

QelError DWordModelBase::DeleteSelectionRanges(QelError* postOut) {
    if (postOut)
        *postOut = kQelOk;
    if (!selection || selection->count == 0)
        return kQelOk;
    const uint32_t count = selection->count;
    std::vector<CpRange> ranges(selection->ranges, selection->ranges + count);
    // From the range that lies last in the document to the one that lies first.
    const bool forward = OrderedRange(ranges[count - 1]).start < OrderedRange(ranges[0]).start;
    QelError e = BeginChange(kChangeKindText, 1);
    if (e != kQelOk)
        return e;
    CpRange caret{};
    for (uint32_t i = 0; i < count && e == kQelOk; ++i) {
        CpRange storyRange = OrderedRange(ranges[forward ? i : count - 1 - i]);
        CpRange global{};
        storyMapper->ToGlobalCp(storyRange.start, &global.start);
        storyMapper->ToGlobalCp(storyRange.end, &global.end);
        e = ReplaceRange(&global, &storyRange, nullptr, pendingDataChange, 0);
        if (e == wpdmErrEndOfSelection)
            e = kQelOk;
        // A range the model will not change stays, refused before anything of it changed; the others go.
        if (e == wpdmErrSelectionRange) {
            NoteRefusedKey(global.start, global.end);
            e = kQelOk;
        }
        caret = CpRange{storyRange.start, storyRange.start};
    }
    if (e == kQelOk)
        e = StoreSelection(1, &caret, 0);
    const QelError ended = EndOwnChange();
    ForgetHistoryAfter(e, ended);
    const QelError posted = PostDataChange();
    if (postOut)
        *postOut = posted;
    return e != kQelOk ? e : ended;
}

QelError DWordModelBase::InsertText(const VString* given, uint32_t flags) {
    if (!selection || !storyMapper)
        return generalErrNotInitialized;
    VString units;
    QelError e = given ? units.Assign(given) : kQelOk;
    if (e == kQelOk && given)
        e = units.ConvertTo(kVStringUtf16LE);
    if (e != kQelOk)
        return e;
    const VString* text = given ? &units : nullptr;
    const uint32_t textLength = text ? text->GetLength() : 0;
    if (textLength == 1 && text->GetWideText()[0] == 12) {
        uint8_t allowed = 0;
        QelError e = IsCommandEnabled(4, &allowed);
        if (e != kQelOk && e != generalErrNotImplemented)
            return e;
        if (!allowed)
            return kQelOk;
    }
    if ((e = SetActiveStory(selection->story)) != kQelOk)
        return e;
    QelError posted = kQelOk;
    refusedKey = 0;
    if (selection->count < 2 || textLength > 0)
        e = ReplaceSelectionText(text, flags, &posted);
    else
        e = DeleteSelectionRanges(&posted);
    if (e == kQelOk)
        e = posted;
    return e != kQelOk ? e : TellRefusedKey();
}

void DWordModelBase::NoteRefusedKey(uint32_t globalStart, uint32_t globalEnd) {
    refusedKey = TouchesBoundText(globalStart, globalEnd) ? kWordMessageBoundText : kWordMessageTextKept;
}

QelError DWordModelBase::TellRefusedKey() {
    const uint32_t message = refusedKey;
    refusedKey = 0;
    if (message == 0) {
        refusalTold = 0;
        return kQelOk;
    }
    // Once for a run of refused keys: the keys of a burst that arrive while the notice is up, or after
    // it at the same place, add nothing until a key is taken or the caret is set anew.
    if (refusalTold)
        return kQelOk;
    refusalTold = 1;
    IModelResourceManager* resources = platform ? platform->GetResourceManager(0) : nullptr;
    return resources ? resources->ShowMessage(message, nullptr) : kQelOk;
}

// ---- Character formats ----

QelError DWordModelBase::ApplyCharacterFormat(DCharFormat* format) {
    if (!format)
        return generalErrInvalidParameter;
    if (!selection || !storyMapper)
        return generalErrNotInitialized;
    QelError e = EndPendingChange();
    if (e != kQelOk)
        return e;
    DWordState* state = GetWordState();
    const uint32_t number = state ? state->undoPosition : 0;
    if ((e = SetActiveStory(selection->story)) != kQelOk)
        return e;
    // At the end of a paragraph the caret's format is its mark's: the mark itself takes it.
    bool markFormatted = false;
    CpRange hull{kQelNone, 0};
    if (selection->count == 1 && selection->ranges[0].start == selection->ranges[0].end) {
        const uint32_t caret = selection->ranges[0].start;
        uint16_t c = 0;
        if (caret < storyMapper->activeLength && (e = GetCharacter(caret, &c, 0)) == kQelOk && c == 13) {
            uint32_t g = 0;
            storyMapper->ToGlobalCp(caret, &g);
            e = ApplyCharFormatToRange(format, g, g + 1);
            markFormatted = e == kQelOk;
            hull = CpRange{caret, caret + 1};
        }
        if (e != kQelOk)
            return e;
    }
    for (uint32_t i = 0; i < selection->count && e == kQelOk; ++i) {
        const CpRange r = OrderedRange(selection->ranges[i]);
        uint32_t gs = 0, ge = 0;
        storyMapper->ToGlobalCp(r.start, &gs);
        storyMapper->ToGlobalCp(r.end, &ge);
        e = ApplyCharFormatToRange(format, gs, ge);
        if (r.start < hull.start)
            hull.start = r.start;
        if (r.end > hull.end)
            hull.end = r.end;
    }
    if (markFormatted)
        SetParagraphScopeChange(1, generalJournal, pendingDataChange);
    if (e != kQelOk) {
        // What was formatted before the failure is one closed step.
        const QelError ended = EndPendingChange();
        (void)PostDataChange();
        return e != kQelOk ? e : ended;
    }
    return FinishFormatChange(number, &hull, 1);
}

// ---- Paragraph formats and their reading ----

namespace {

constexpr int32_t kIndentLimit = 31680; // 22 inches either way

} // namespace

QelError DWordModelBase::GetCharacterFormat(uint32_t story, DCharFormat* format) {
    if (!format)
        return generalErrInvalidParameter;
    if (!selection || !storyMapper)
        return generalErrNotInitialized;
    QelError e = SetActiveStory(story);
    if (e != kQelOk)
        return e;
    format->Reset();
    bool first = true;
    CharacterProperties chp;
    for (uint32_t i = 0; i < selection->count && e == kQelOk; ++i) {
        const CpRange r = OrderedRange(selection->ranges[i]);
        uint32_t gs = 0, ge = 0;
        storyMapper->ToGlobalCp(r.start, &gs);
        storyMapper->ToGlobalCp(r.end, &ge);
        if (gs == ge) {
            // A caret shows the format of the character before it, except at a paragraph's start.
            uint32_t at = gs, paraStart = 0, paraEnd = 0;
            if (r.start > 0) {
                ParagraphProperties* pap = paragraphScratch;
                e = GetParagraphPropsAt(gs, &paraStart, &paraEnd, pap);
                if (e == kQelOk && paraStart != gs)
                    at = gs - 1;
            }
            if (e == kQelOk)
                e = GetCharacterPropsAt(at, nullptr, nullptr, &chp, 1);
            if (e == kQelOk)
                ChpToCharFormat(&chp, format, !first);
            first = false;
            continue;
        }
        for (uint32_t at = gs; at < ge && e == kQelOk;) {
            uint32_t runStart = 0, runEnd = 0;
            if ((e = GetCharacterPropsAt(at, &runStart, &runEnd, &chp, 0)) != kQelOk)
                break;
            ChpToCharFormat(&chp, format, !first);
            first = false;
            at = runEnd > at ? runEnd : at + 1;
        }
    }
    return e;
}

QelError DWordModelBase::GetParagraphFormat(uint32_t story, DParaFormat* format) {
    if (!format)
        return generalErrInvalidParameter;
    if (!selection || !storyMapper || !paragraphScratch)
        return generalErrNotInitialized;
    QelError e = SetActiveStory(story);
    if (e != kQelOk)
        return e;
    *format = DParaFormat();
    bool first = true;
    for (uint32_t i = 0; i < selection->count && e == kQelOk; ++i) {
        const CpRange r = OrderedRange(selection->ranges[i]);
        uint32_t gs = 0, ge = 0;
        storyMapper->ToGlobalCp(r.start, &gs);
        storyMapper->ToGlobalCp(r.end, &ge);
        for (uint32_t at = gs; e == kQelOk;) {
            uint32_t start = 0, end = 0;
            if ((e = GetParagraphPropsAt(at, &start, &end, paragraphScratch)) != kQelOk)
                break;
            PapToParaFormat(paragraphScratch, format, !first);
            first = false;
            if (end >= ge || end <= at)
                break;
            at = end;
        }
    }
    return e;
}

QelError DWordModelBase::GetSelectionListLevels(uint8_t* levelFlagsOut) {
    if (!levelFlagsOut)
        return generalErrInvalidParameter;
    for (int i = 0; i < 9; ++i)
        levelFlagsOut[i] = 0;
    DLvc* lvc = GetLvc();
    if (!selection || !storyMapper || !lvc)
        return generalErrNotInitialized;
    QelError e = selection->count ? SetActiveStory(selection->story) : kQelOk;
    for (uint32_t i = 0; i < selection->count && e == kQelOk; ++i) {
        const CpRange r = OrderedRange(selection->ranges[i]);
        uint32_t gs = 0, ge = 0;
        storyMapper->ToGlobalCp(r.start, &gs);
        storyMapper->ToGlobalCp(r.end > r.start ? r.end - 1 : r.start, &ge);
        uint32_t first = 0, last = 0;
        e = lvc->FindRange(gs, &first);
        if (e == kQelOk)
            e = lvc->FindRange(ge, &last);
        for (uint32_t index = first; e == kQelOk && index <= last; ++index) {
            LvcElement element{};
            e = lvc->GetRange(index, nullptr, nullptr, &element);
            if (e == kQelOk && element.listId && LvcListLevel(element) < 9)
                levelFlagsOut[LvcListLevel(element)] = 1;
        }
    }
    return e;
}

QelError DWordModelBase::ApplyParaFormatToSelection(DParaFormat* format, CpRange* hullOut) {
    if (!selection || !storyMapper || !paragraphScratch)
        return generalErrNotInitialized;
    QelError e = SetActiveStory(selection->story);
    CpRange hull{kQelNone, 0};
    for (uint32_t i = 0; i < selection->count && e == kQelOk; ++i) {
        const CpRange r = OrderedRange(selection->ranges[i]);
        uint32_t gs = 0, ge = 0;
        storyMapper->ToGlobalCp(r.start, &gs);
        storyMapper->ToGlobalCp(r.end > r.start ? r.end - 1 : r.start, &ge);
        uint32_t start = 0, end = 0, lastStart = 0, lastEnd = 0;
        e = GetParagraphPropsAt(gs, &start, &end, paragraphScratch);
        if (e == kQelOk)
            e = GetParagraphPropsAt(ge, &lastStart, &lastEnd, paragraphScratch);
        if (e == kQelOk)
            e = ApplyParaFormatToRange(format, start, lastEnd, 0, 0);
        uint32_t storyStart = 0, storyEnd = 0;
        storyMapper->ToStoryCp(start, &storyStart, true);
        storyMapper->ToStoryCp(lastEnd, &storyEnd, true);
        if (storyStart < hull.start)
            hull.start = storyStart;
        if (storyEnd > hull.end)
            hull.end = storyEnd;
    }
    if (hullOut)
        *hullOut = hull.start == kQelNone ? CpRange{0, 0} : hull;
    return e;
}

QelError DWordModelBase::ApplyParagraphFormat(DParaFormat* format) {
    if (!format)
        return generalErrInvalidParameter;
    if (!selection || !storyMapper)
        return generalErrNotInitialized;
    QelError e = EndPendingChange();
    if (e != kQelOk)
        return e;
    DWordState* state = GetWordState();
    const uint32_t number = state ? state->undoPosition : 0;
    CpRange hull{0, 0};
    e = ApplyParaFormatToSelection(format, &hull);
    if (e != kQelOk) {
        const QelError ended = EndPendingChange();
        (void)PostDataChange();
        return e != kQelOk ? e : ended;
    }
    return FinishFormatChange(number, &hull, 0);
}

QelError DWordModelBase::ChangeIndent(int32_t delta) {
    DLvc* lvc = GetLvc();
    if (!selection || !storyMapper || !paragraphScratch || !lvc)
        return generalErrNotInitialized;
    QelError e = EndPendingChange();
    if (e != kQelOk)
        return e;
    DWordState* state = GetWordState();
    const uint32_t number = state ? state->undoPosition : 0;
    if ((e = SetActiveStory(selection->story)) != kQelOk)
        return e;
    bool done = false;
    uint32_t touchedStart = kQelNone, touchedEnd = 0;
    for (uint32_t i = 0; i < selection->count && e == kQelOk; ++i) {
        const CpRange r = OrderedRange(selection->ranges[i]);
        uint32_t gs = 0, ge = 0;
        storyMapper->ToGlobalCp(r.start, &gs);
        storyMapper->ToGlobalCp(r.end, &ge);
        for (uint32_t at = gs; e == kQelOk;) {
            uint32_t index = 0, start = 0, end = 0;
            LvcElement element{};
            e = lvc->FindRange(at, &index);
            if (e == kQelOk)
                e = lvc->GetRange(index, &start, &end, &element);
            if (e != kQelOk || end <= start)
                break;
            done = true;
            if (start < touchedStart)
                touchedStart = start;
            if (end > touchedEnd)
                touchedEnd = end;
            if (!(element.flags & kLvcRowEnd)) {
                DParaFormat read;
                if ((e = GetParagraphPropsAt(start, nullptr, nullptr, paragraphScratch)) != kQelOk)
                    break;
                PapToParaFormat(paragraphScratch, &read, false);
                DParaFormat apply;
                bool change = false;
                if (read.listLevel >= 1 && read.listLevel <= 9) {
                    const int32_t level = int32_t(read.listLevel) - 1 + (delta < 0 ? -1 : 1);
                    if (level >= 0 && level <= 8) {
                        e = SetParagraphList(read.listOverride, 1, uint32_t(level), 1, &apply);
                        change = e == kQelOk;
                    }
                } else {
                    const int64_t left = int64_t(read.leftIndent) + delta;
                    if (left >= -kIndentLimit && left <= kIndentLimit) {
                        apply.leftIndent = int32_t(left);
                        apply.SetValid(kParaPropLeftIndent, true);
                        change = true;
                    }
                }
                if (e == kQelOk && change)
                    e = ApplyParaFormatToRange(&apply, start, end, 0, 0);
            }
            if (end >= ge || end <= at)
                break;
            at = end;
        }
    }
    const QelError ended = EndPendingChange();
    if (e != kQelOk || !done) {
        if (done)
            (void)PostDataChange();
        return e != kQelOk ? e : ended;
    }
    if (ended != kQelOk)
        return ended;
    if (selection->count > 1 && state && number < state->undoPosition) {
        e = undoSelectionJournal ? undoSelectionJournal->RecordSelection(number) : kQelOk;
        if (e == kQelOk && redoSelectionJournal)
            e = redoSelectionJournal->RecordSelection(number);
        if (e != kQelOk)
            return e;
    }
    uint32_t storyStart = 0, storyEnd = 0;
    storyMapper->ToStoryCp(touchedStart, &storyStart, true);
    storyMapper->ToStoryCp(touchedEnd, &storyEnd, true);
    pendingDataChange->changeKind = kChangeKindProperties;
    if (selection->story < kDataChangeStoryCount)
        pendingDataChange->SetRange(selection->story, int32_t(storyStart), int32_t(storyEnd));
    return PostDataChange();
}

QelError DWordModelBase::IncreaseIndent() {
    return ChangeIndent(720);
}
QelError DWordModelBase::DecreaseIndent() {
    return ChangeIndent(-720);
}

// ---- Lists ----

QelError DWordModelBase::GetListFormat(IListFormat** formatOut, uint8_t* mixedListsOut, uint8_t* restartOut) {
    if (formatOut)
        *formatOut = nullptr;
    if (mixedListsOut)
        *mixedListsOut = 0;
    if (restartOut)
        *restartOut = 0;
    if (!selection || selection->count == 0 || !storyMapper)
        return kQelOk;
    DParaFormat read;
    QelError e = GetParagraphFormat(selection->story, &read);
    if (e != kQelOk)
        return e;
    const bool mixed = read.IsMixed(kParaPropListOverride);
    if (mixedListsOut)
        *mixedListsOut = mixed ? 1 : 0;
    if (restartOut) {
        // The head flag of the paragraph at the selection's lowest position.
        DLvc* lvc = GetLvc();
        uint32_t lowest = kQelNone;
        for (uint32_t i = 0; i < selection->count; ++i) {
            const CpRange r = OrderedRange(selection->ranges[i]);
            if (r.start < lowest)
                lowest = r.start;
        }
        uint32_t global = 0, index = 0;
        storyMapper->ToGlobalCp(lowest, &global);
        LvcElement element{};
        if (lvc && (e = lvc->FindRange(global, &index)) == kQelOk)
            e = lvc->GetRange(index, nullptr, nullptr, &element);
        if (e != kQelOk)
            return e;
        *restartOut = element.listId && (element.flags & kLvcHead) ? 1 : 0;
    }
    if (!formatOut || mixed || read.listOverride == 0)
        return kQelOk;
    IListManager* manager = nullptr;
    if ((e = CreateListManager(&manager)) != kQelOk)
        return e;
    auto* lists = dynamic_cast<DListManagerBase*>(manager);
    e = lists ? ListManagerNewListFormat(lists, read.listOverride, formatOut) : generalErrNotImplemented;
    delete manager;
    return e;
}

QelError DWordModelBase::DecideListAction(IListFormat* format, IListManager* manager, uint8_t continueList,
                                          uint32_t* actionOut, uint32_t* continueOut) {
    *actionOut = 0;
    *continueOut = 0;
    IListFormat* current = nullptr;
    uint8_t mixed = 0, restart = 0;
    QelError e = GetListFormat(&current, &mixed, &restart);
    if (e != kQelOk)
        return e;
    if (!format) {
        *actionOut = current || mixed ? 1 : 0;
    } else {
        if (continueList && (!current || restart))
            e = GetSelectionListId(format, manager, continueOut);
        if (e == kQelOk) {
            if (!current && !mixed) {
                *actionOut = 1;
            } else if (current && format->IsSameFormat(current) &&
                       ((!continueList && restart) || (continueList && *continueOut == 0))) {
                *actionOut = 0;
            } else {
                *actionOut = 1 | 2 | 8 | (continueList ? 4 : 0);
            }
        }
    }
    if (current)
        current->Release();
    return e;
}

QelError DWordModelBase::ApplyListToSelection(uint32_t listId, CpRange* hullOut) {
    DParaFormat format;
    QelError e = SetParagraphList(listId, 1, 0, 1, &format);
    return e != kQelOk ? e : ApplyParaFormatToSelection(&format, hullOut);
}

QelError DWordModelBase::ApplyListToRun(uint32_t start, uint32_t listId, uint32_t flags, CpRange* rangeOut) {
    DLvc* lvc = GetLvc();
    if (!lvc || !storyMapper)
        return generalErrNotInitialized;
    uint32_t index = 0;
    LvcElement element{};
    QelError e = lvc->FindRange(start, &index);
    if (e == kQelOk)
        e = lvc->GetRange(index, nullptr, nullptr, &element);
    if (e != kQelOk)
        return e;
    if (element.listId == 0)
        return wpdmErrListNotFound;
    const uint16_t list = element.listId;
    if (flags & 4) {
        uint32_t head = kLvcNone;
        if ((e = lvc->FindPrevRangeOfList(element.sequenceKey, index, true, &head)) != kQelOk)
            return e;
        if (head == kLvcNone)
            return wpdmErrListNotFound;
        index = head;
    }
    uint32_t first = 0, storyEnd = storyMapper->GlobalEndOfStory(storyMapper->activeStory);
    if ((e = lvc->GetRange(index, &first, nullptr, nullptr)) != kQelOk)
        return e;
    CpRange result{first, first};
    // Groups of consecutive paragraphs of the list at one level, each formatted as a whole.
    uint32_t groupStart = kQelNone, groupEnd = 0, groupLevel = 0;
    auto flush = [&]() -> QelError {
        if (groupStart == kQelNone)
            return kQelOk;
        DParaFormat format;
        QelError r = SetParagraphList(listId, 1, groupLevel, 1, &format);
        if (r == kQelOk)
            r = ApplyParaFormatToRange(&format, groupStart, groupEnd, 0, 0);
        groupStart = kQelNone;
        return r;
    };
    for (uint32_t i = index; e == kQelOk && i < lvc->count; ++i) {
        uint32_t s = 0, t = 0;
        LvcElement el{};
        if ((e = lvc->GetRange(i, &s, &t, &el)) != kQelOk)
            break;
        if (s >= storyEnd)
            break;
        const bool ours = el.listId == list;
        if (!ours || (groupStart != kQelNone && LvcListLevel(el) != groupLevel))
            e = flush();
        if (e != kQelOk || !ours)
            continue;
        if (groupStart == kQelNone) {
            groupStart = s;
            groupLevel = LvcListLevel(el);
        }
        groupEnd = t;
        result.end = t;
    }
    if (e == kQelOk)
        e = flush();
    if (rangeOut)
        *rangeOut = result;
    return e;
}

QelError DWordModelBase::ApplyListFormat(IListFormat* format, IListManager* manager, uint8_t continueList) {
    if (!selection || !storyMapper)
        return generalErrNotInitialized;
    QelError e = EndPendingChange();
    if (e != kQelOk)
        return e;
    DWordState* state = GetWordState();
    const uint32_t number = state ? state->undoPosition : 0;
    uint32_t action = 0, continueId = 0;
    if ((e = DecideListAction(format, manager, continueList, &action, &continueId)) != kQelOk)
        return e;
    if (!(action & 1))
        return kQelOk;
    if ((e = BeginChange(kChangeKindProperties, 1)) != kQelOk)
        return e;
    CpRange hull{0, 0};
    e = SetActiveStory(selection->story);
    uint32_t listId = continueId;
    if (e == kQelOk && format && listId == 0)
        e = FindOrAddList(format, &listId);
    if (e == kQelOk && !format) {
        e = ApplyListToSelection(0, &hull);
    } else if (e == kQelOk && (action & 2)) {
        const CpRange first = OrderedRange(selection->ranges[0]);
        uint32_t global = 0;
        storyMapper->ToGlobalCp(first.start, &global);
        CpRange run{0, 0};
        e = ApplyListToRun(global, listId, action, &run);
        storyMapper->ToStoryCp(run.start, &hull.start, true);
        storyMapper->ToStoryCp(run.end, &hull.end, true);
    } else if (e == kQelOk) {
        e = ApplyListToSelection(listId, &hull);
    }
    if (e != kQelOk) {
        const QelError ended = EndPendingChange();
        (void)PostDataChange();
        return e != kQelOk ? e : ended;
    }
    return FinishFormatChange(number, &hull, 0);
}

// ---- Bookmarks ----

namespace {

struct NameRange {
    uint32_t first, last;
    bool punctuation;
};

// Tried in this order; the first range holding a character decides.
constexpr NameRange kNameCharacters[] = {
    {39, 39, true},        {45, 46, true},        {48, 57, false},      {65, 90, false},
    {97, 122, false},      {173, 173, true},      {192, 214, false},    {216, 246, false},
    {248, 255, false},     {256, 577, false},     {7680, 7935, false},  {8208, 8212, true},
    {8217, 8217, true},    {700, 700, true},      {10076, 10076, true}, {13312, 19903, false},
    {19968, 40895, false}, {63744, 64255, false},
};

constexpr uint32_t kBookmarkNameLimit = 40;

bool IsHeaderStory(uint32_t story) {
    return story == kStoryHeaders || story == kStoryHeaderTextBoxes;
}

} // namespace

bool DWordModelBase::IsNameCharacter(uint32_t character, bool* punctuationOut) {
    for (const NameRange& r : kNameCharacters) {
        if (character >= r.first && character <= r.last) {
            if (punctuationOut)
                *punctuationOut = r.punctuation;
            return true;
        }
    }
    if (punctuationOut)
        *punctuationOut = false;
    return false;
}

QelError DWordModelBase::MakeValidBookmarkName(VString* name) {
    if (!name)
        return generalErrInvalidParameter;
    QelError e = name->ConvertTo(kVStringUtf16LE);
    if (e != kQelOk)
        return e;
    std::u16string chars;
    for (uint32_t i = 0; i < name->GetLength() && i < kBookmarkNameLimit; ++i)
        chars.push_back(char16_t(name->GetCharAt(i)));
    if (chars.empty())
        chars = u"a";
    for (size_t i = 0; i < chars.size(); ++i) {
        bool punctuation = false;
        const bool known = IsNameCharacter(chars[i], &punctuation);
        if (i == 0 && chars[i] >= u'0' && chars[i] <= u'9')
            chars[i] = u'a';
        else if (!known || punctuation)
            chars[i] = u'_';
    }
    return name->SetWide(reinterpret_cast<const WCHAR*>(chars.data()), uint32_t(chars.size()),
                         kVStringUtf16LE);
}

QelError DWordModelBase::ValidateBookmarkName(const VString* name, uint8_t* validOut, uint8_t* existsOut) {
    if (!name)
        return generalErrInvalidParameter;
    if (validOut) {
        const uint32_t length = name->GetLength();
        bool valid = length >= 1 && length <= kBookmarkNameLimit;
        for (uint32_t i = 0; valid && i < length; ++i) {
            const uint32_t c = name->GetCharAt(i);
            bool punctuation = false;
            // The underscore is what a name is mended with, so a mended name passes.
            valid = c == u'_' ||
                    (IsNameCharacter(c, &punctuation) && !punctuation && !(i == 0 && c >= u'0' && c <= u'9'));
        }
        *validOut = valid ? 1 : 0;
    }
    if (existsOut) {
        *existsOut = 0;
        DBkmkMgr* bookmarks = GetBookmarkManager();
        if (!bookmarks)
            return generalErrNotInitialized;
        uint32_t index = 0;
        const QelError e = bookmarks->FindByName(name, &index);
        if (e == kQelOk)
            *existsOut = 1;
        else if (e != wpdmErrNotFound)
            return e;
    }
    return kQelOk;
}

QelError DWordModelBase::FinishBookmarkChange(uint32_t story, uint32_t start, uint32_t end) {
    QelError e = EndOwnChange();
    if (e != kQelOk)
        return e;
    pendingDataChange->changeKind = kChangeKindProperties;
    if (story < kDataChangeStoryCount)
        pendingDataChange->SetRange(story, int32_t(start), int32_t(end));
    return PostDataChange();
}

QelError DWordModelBase::InsertBookmark(const VString* name) {
    DBkmkMgr* bookmarks = GetBookmarkManager();
    if (!name)
        return generalErrInvalidParameter;
    if (!bookmarks || !selection || !storyMapper || !generalJournal)
        return generalErrNotInitialized;
    if (selection->count == 0)
        return kQelOk;
    VString valid;
    QelError e = valid.Assign(name);
    if (e == kQelOk)
        e = MakeValidBookmarkName(&valid);
    if (e == kQelOk)
        e = SetActiveStory(selection->story);
    if (e != kQelOk)
        return e;
    const CpRange r = OrderedRange(selection->ranges[0]);
    uint32_t gs = 0, ge = 0;
    storyMapper->ToGlobalCp(r.start, &gs);
    storyMapper->ToGlobalCp(r.end, &ge);
    if ((e = BeginChange(kChangeKindProperties, 1)) != kQelOk)
        return e;
    uint32_t existing = 0;
    QelError found = bookmarks->FindByName(&valid, &existing);
    if (found == kQelOk) {
        // The name moves: its old bookmark goes first.
        uint32_t os = 0, oe = 0;
        e = bookmarks->GetRange(existing, &os, &oe);
        if (e == kQelOk) {
            generalJournal->NoteRange(os, oe);
            e = RemoveBookmarkEntry(existing);
        }
        if (e == kQelOk)
            e = EnsureChange(kChangeKindProperties);
    } else if (found != wpdmErrNotFound) {
        e = found;
    }
    if (e == kQelOk) {
        generalJournal->NoteRange(gs, ge);
        e = AddBookmarkEntry(gs, ge, &valid);
    }
    if (e != kQelOk) {
        (void)EndChange();
        return e;
    }
    return FinishBookmarkChange(selection->story, r.start, r.end);
}

QelError DWordModelBase::RenameBookmark(uint32_t index, const VString* name) {
    DBkmkMgr* bookmarks = GetBookmarkManager();
    if (!name)
        return generalErrInvalidParameter;
    if (!bookmarks || !storyMapper || !generalJournal)
        return generalErrNotInitialized;
    uint32_t story = 0, start = 0, end = 0;
    QelError e = GetBookmarkRange(index, &story, &start, &end);
    if (e != kQelOk)
        return e;
    if (IsHeaderStory(story))
        return kQelOk;
    VString valid;
    e = valid.Assign(name);
    if (e == kQelOk)
        e = MakeValidBookmarkName(&valid);
    if (e == kQelOk)
        e = SetActiveStory(story);
    if (e == kQelOk)
        e = BeginChange(kChangeKindProperties, 1);
    if (e != kQelOk)
        return e;
    uint32_t other = 0;
    const QelError found = bookmarks->FindByName(&valid, &other);
    if (found == kQelOk && other != index) {
        e = RemoveBookmarkEntry(other);
        if (e == kQelOk)
            e = EnsureChange(kChangeKindProperties);
        if (e == kQelOk && other < index)
            --index;
    } else if (found != kQelOk && found != wpdmErrNotFound) {
        e = found;
    }
    if (e == kQelOk)
        e = RenameBookmarkEntry(index, &valid);
    if (e == kQelOk) {
        uint32_t gs = 0, ge = 0;
        storyMapper->ToGlobalCp(start, &gs);
        storyMapper->ToGlobalCp(end, &ge);
        generalJournal->NoteRange(gs, ge);
    }
    if (e != kQelOk) {
        (void)EndChange();
        return e;
    }
    return FinishBookmarkChange(story, start, end);
}

QelError DWordModelBase::DeleteBookmark(uint32_t index) {
    if (!storyMapper || !generalJournal)
        return generalErrNotInitialized;
    uint32_t story = 0, start = 0, end = 0;
    QelError e = GetBookmarkRange(index, &story, &start, &end);
    if (e != kQelOk)
        return e;
    if (IsHeaderStory(story))
        return kQelOk;
    if ((e = SetActiveStory(story)) == kQelOk)
        e = BeginChange(kChangeKindProperties, 1);
    if (e != kQelOk)
        return e;
    e = RemoveBookmarkEntry(index);
    if (e == kQelOk) {
        uint32_t gs = 0, ge = 0;
        storyMapper->ToGlobalCp(start, &gs);
        storyMapper->ToGlobalCp(end, &ge);
        generalJournal->NoteRange(gs, ge);
    }
    if (e != kQelOk) {
        (void)EndChange();
        return e;
    }
    return FinishBookmarkChange(story, start, end);
}

// ---- Hyperlinks ----

namespace {

constexpr uint32_t kNoField = 0x7ffe7ffe; // no such field

constexpr uint32_t kUsableTextLimit = 511;

bool Usable(const VString& text) {
    if (text.GetLength() >= kUsableTextLimit)
        return false;
    for (uint32_t i = 0; i < text.GetLength(); ++i)
        if (text.GetCharAt(i) < 32)
            return false;
    return true;
}

bool SameIgnoringCase(const VString& a, const VString& b) {
    if (a.GetLength() != b.GetLength())
        return false;
    auto lower = [](uint32_t c) { return c >= u'A' && c <= u'Z' ? c + 32 : c; };
    for (uint32_t i = 0; i < a.GetLength(); ++i)
        if (lower(a.GetCharAt(i)) != lower(b.GetCharAt(i)))
            return false;
    return true;
}

QelError FromU16(const std::u16string& text, VString* out) {
    return out->SetWide(reinterpret_cast<const WCHAR*>(text.data()), uint32_t(text.size()), kVStringUtf16LE);
}

} // namespace

QelError DWordModelBase::WriteHyperlinkField(uint32_t start, uint32_t end, const VString* address,
                                             uint32_t* beginOut, uint32_t* separatorOut,
                                             uint32_t* endMarkOut) {
    if (!address || !beginOut || !separatorOut || !endMarkOut)
        return generalErrInvalidParameter;
    if (!storyMapper)
        return generalErrNotInitialized;
    std::u16string code(1, u'\x13');
    code += u" HYPERLINK \"";
    for (uint32_t i = 0; i < address->GetLength(); ++i) {
        const char16_t c = char16_t(address->GetCharAt(i));
        if (c == u'"' || c == u'\\')
            code.push_back(u'\\');
        code.push_back(c);
    }
    code += u"\" ";
    code.push_back(u'\x14');
    VString text;
    QelError e = FromU16(code, &text);
    CpRange story{start, start}, global{};
    storyMapper->ToGlobalCp(start, &global.start);
    global.end = global.start;
    if (e == kQelOk)
        e = ReplaceRange(&global, &story, &text, nullptr, 0);
    if (e != kQelOk)
        return e;
    const uint32_t length = uint32_t(code.size());
    *beginOut = start;
    *separatorOut = start + length - 1;
    if ((e = EnsureChange(kChangeKindField)) != kQelOk)
        return e;
    VString mark;
    const std::u16string endMark(1, u'\x15');
    if ((e = FromU16(endMark, &mark)) != kQelOk)
        return e;
    story = CpRange{end + length, end + length};
    storyMapper->ToGlobalCp(story.start, &global.start);
    global.end = global.start;
    e = ReplaceRange(&global, &story, &mark, nullptr, 0);
    *endMarkOut = end + length;
    return e;
}

QelError DWordModelBase::FinishHyperlinkChange(uint32_t story, uint32_t start, uint32_t end) {
    QelError e = EndOwnChange();
    if (e != kQelOk)
        return e;
    pendingDataChange->changeKind = kChangeKindField;
    pendingDataChange->flags |= 1;
    if (story < kDataChangeStoryCount)
        pendingDataChange->SetRange(story, int32_t(start), int32_t(end));
    return PostDataChange();
}

QelError DWordModelBase::GetHyperlink(VString* addressOut, VString* displayOut, uint32_t* flagsOut) {
    if (!addressOut || !displayOut || !flagsOut)
        return generalErrInvalidParameter;
    if (!selection || !storyMapper)
        return generalErrNotInitialized;
    QelError e = addressOut->SetWideString(u"", kVStringUtf16LE);
    if (e == kQelOk)
        e = displayOut->SetWideString(u"", kVStringUtf16LE);
    *flagsOut = 0;
    if (e != kQelOk || selection->count == 0)
        return e;
    const uint32_t story = selection->story;
    if ((e = SetActiveStory(story)) != kQelOk)
        return e;
    uint32_t begin = 0, flags = 0;
    if ((e = GetSelectionFieldInfo(&begin, &flags)) != kQelOk)
        return e;
    *flagsOut = flags;
    if (flags == 0 && begin != kNoField) {
        DFieldValue value;
        if ((e = GetFieldValue(story, begin + 1, &value)) != kQelOk)
            return e;
        if (value.kind == kFieldValueAddress && (e = value.GetAddress(addressOut)) != kQelOk)
            return e;
    }
    if (flags & (1 | 2 | 8 | 32))
        return kQelOk;
    CpRange r = OrderedRange(selection->ranges[0]);
    if (r.start == r.end) {
        // A caret on a word: the word is what the link will show.
        uint16_t c = 0;
        if (r.start < storyMapper->activeLength && GetCharacter(r.start, &c, 0) == kQelOk &&
            !IsWordSeparator(c)) {
            uint32_t ws = 0, we = 0;
            if ((e = GetWordBounds(story, r.start, 0, &ws, &we)) != kQelOk)
                return e;
            if (ws <= r.start && we > r.start) {
                r = CpRange{ws, we};
                if ((e = StoreSelection(1, &r, 0)) != kQelOk)
                    return e;
            }
        }
    } else {
        uint32_t ps = 0, pe = 0;
        if ((e = GetParagraphBounds(story, r.end - 1, &ps, &pe)) != kQelOk)
            return e;
        if (pe == r.end && r.end > r.start + 1) {
            r.end -= 1;
            if ((e = StoreSelection(1, &r, 0)) != kQelOk)
                return e;
        }
    }
    if ((e = GetSelectedText(displayOut)) != kQelOk)
        return e;
    if (!Usable(*displayOut)) {
        e = displayOut->SetWideString(u"", kVStringUtf16LE);
        *flagsOut |= 0x10;
    }
    return e;
}

QelError DWordModelBase::InsertHyperlink(const VString* address, const VString* display) {
    if (!selection || !storyMapper || !generalJournal)
        return generalErrNotInitialized;
    uint8_t enabled = 0;
    QelError e = IsCommandEnabled(7, &enabled);
    if (e != kQelOk)
        return e;
    if (!enabled || !address || address->GetLength() == 0 || selection->count == 0)
        return kQelOk;
    const uint32_t story = selection->story;
    if ((e = SetActiveStory(story)) != kQelOk)
        return e;
    if ((e = BeginChange(kChangeKindField, 1)) != kQelOk)
        return e;
    DWordState* state = GetWordState();
    const uint32_t number = state ? state->undoPosition : 0;
    auto fail = [&](QelError error) {
        (void)EndChange();
        (void)PostDataChange();
        return error;
    };
    if (undoSelectionJournal && (e = undoSelectionJournal->RecordSelection(number)) != kQelOk)
        return fail(e);
    VString completed, shown, selected;
    e = NormalizeLinkAddress(address, &completed);
    if (e == kQelOk)
        e = shown.Assign(display && display->GetLength() ? display : &completed);
    if (e == kQelOk)
        e = GetSelectedText(&selected);
    if (e == kQelOk)
        e = shown.ConvertTo(kVStringUtf16LE);
    if (e == kQelOk)
        e = selected.ConvertTo(kVStringUtf16LE);
    if (e != kQelOk)
        return fail(e);
    const bool replace = Usable(selected) && !SameIgnoringCase(selected, shown);
    CpRange r = OrderedRange(selection->ranges[0]);
    uint32_t begin = kNoField, flags = 0;
    if ((e = GetSelectionFieldInfo(&begin, &flags)) != kQelOk)
        return fail(e);
    uint32_t type = 0, fieldBegin = kNoField, separator = 0, endMark = 0;
    uint8_t nested = 0;
    bool existing = false;
    if (flags == 0 && begin != kNoField) {
        if ((e = FindFieldBounds(begin, &type, &fieldBegin, &separator, &endMark, &nested)) != kQelOk)
            return fail(e);
        existing = fieldBegin == r.start && endMark + 1 == r.end;
    }
    uint32_t start = r.start, end = r.end;
    if (existing) {
        start = separator + 1;
        end = endMark;
    }
    if (replace) {
        CpRange s{start, end}, g{};
        storyMapper->ToGlobalCp(start, &g.start);
        storyMapper->ToGlobalCp(end, &g.end);
        if ((e = ReplaceRange(&g, &s, &shown, nullptr, 0)) != kQelOk)
            return fail(e);
        end = start + shown.GetLength();
    }
    if (existing) {
        uint32_t removed = 0;
        if (replace)
            e = EnsureChange(kChangeKindField);
        if (e == kQelOk)
            e = RemoveHyperlinkField(fieldBegin, 0, &removed);
        if (e != kQelOk)
            return fail(e);
        // The code before the display text is gone; the end mark after it too.
        start = fieldBegin;
        end = end - (removed - 1);
    }
    if (replace || existing)
        e = EnsureChange(kChangeKindField);
    if (e == kQelOk)
        e = InsertHyperlinkField(start, end, &completed, existing ? 0 : 1);
    if (e != kQelOk)
        return fail(e);
    if ((e = SetActiveStory(story)) != kQelOk ||
        (e = FindFieldBounds(start, &type, &fieldBegin, &separator, &endMark, &nested)) != kQelOk)
        return fail(e);
    const CpRange whole{fieldBegin, endMark + 1};
    if ((e = StoreSelection(1, &whole, 0)) != kQelOk)
        return fail(e);
    if (redoSelectionJournal && (e = redoSelectionJournal->RecordSelection(number)) != kQelOk)
        return fail(e);
    return FinishHyperlinkChange(story, whole.start, whole.end);
}

QelError DWordModelBase::RemoveHyperlink() {
    if (!selection || !storyMapper)
        return generalErrNotInitialized;
    uint8_t enabled = 0;
    QelError e = IsCommandEnabled(8, &enabled);
    if (e != kQelOk || !enabled || selection->count == 0)
        return e;
    const uint32_t story = selection->story;
    if ((e = SetActiveStory(story)) != kQelOk)
        return e;
    uint32_t begin = kNoField, flags = 0;
    if ((e = GetSelectionFieldInfo(&begin, &flags)) != kQelOk || begin == kNoField)
        return e;
    if ((e = BeginChange(kChangeKindField, 1)) != kQelOk)
        return e;
    DWordState* state = GetWordState();
    const uint32_t number = state ? state->undoPosition : 0;
    uint32_t type = 0, fieldBegin = 0, separator = 0, endMark = 0, removed = 0;
    uint8_t nested = 0;
    if (undoSelectionJournal)
        e = undoSelectionJournal->RecordSelection(number);
    if (e == kQelOk)
        e = FindFieldBounds(begin, &type, &fieldBegin, &separator, &endMark, &nested);
    if (e == kQelOk)
        e = RemoveHyperlinkField(fieldBegin, 1, &removed);
    const CpRange shown{fieldBegin, fieldBegin + (endMark - separator - 1)};
    if (e == kQelOk)
        e = SetActiveStory(story);
    if (e == kQelOk)
        e = StoreSelection(1, &shown, 0);
    if (e == kQelOk && redoSelectionJournal)
        e = redoSelectionJournal->RecordSelection(number);
    if (e != kQelOk) {
        (void)EndChange();
        (void)PostDataChange();
        return e;
    }
    return FinishHyperlinkChange(story, shown.start, shown.end);
}

// ---- Word lookup ----

namespace {

constexpr uint32_t kLookupChunk = 511;
constexpr uint32_t kLookupInSelection = 0;
constexpr uint32_t kLookupToMainEnd = 1;
constexpr uint32_t kLookupWrapped = 2;
constexpr uint32_t kLookupNone = 3;
constexpr uint32_t kLookupWholeWindow = 0x7fff7fff;

} // namespace

QelError DWordModelBase::ResetWordLookup() {
    lookupMode = lookupNextMode = kLookupNone;
    lookupOrigin = lookupPosition = lookupEnd = 0;
    return kQelOk;
}

QelError DWordModelBase::SelectWordForLookup(IWordLookupCallback* callback, uint32_t* resultOut) {
    if (!callback || !resultOut)
        return generalErrInvalidParameter;
    const QelError e = PrepareLookup();
    return e != kQelOk ? e : RunLookup(callback, resultOut);
}

QelError DWordModelBase::RepeatWordLookup(IWordLookupCallback* callback, uint32_t* resultOut) {
    if (!callback || !resultOut)
        return generalErrInvalidParameter;
    if (lookupNextMode == kLookupNone)
        return wpdmErrNoLookup;
    lookupMode = lookupNextMode;
    return RunLookup(callback, resultOut);
}

QelError DWordModelBase::PrepareLookup() {
    if (!selection || !storyMapper)
        return generalErrNotInitialized;
    const uint32_t story = selection->count ? selection->story : uint32_t(kStoryMain);
    QelError e = SetActiveStory(story);
    if (e != kQelOk)
        return e;
    const uint32_t length = storyMapper->activeLength;
    CpRange r = selection->count ? OrderedRange(selection->ranges[0]) : CpRange{0, 0};
    // A selection left past the end by a shorter story starts at the story's end.
    r.start = r.start < length ? r.start : length;
    r.end = r.end < length ? r.end : length;
    const bool caret = r.start == r.end;
    uint16_t c = 0;
    while (r.start > 0 && r.start < length) {
        if ((e = GetCharacter(r.start, &c, 0)) != kQelOk)
            return e;
        if (!IsNameCharacter(c, nullptr))
            break;
        --r.start;
    }
    if (caret) {
        r.end = r.start;
    } else {
        while (r.end < length) {
            if ((e = GetCharacter(r.end, &c, 0)) != kQelOk)
                return e;
            if (!IsNameCharacter(c, nullptr))
                break;
            ++r.end;
        }
    }
    if ((e = SetSelection(story, 1, &r, 0, 0, kLookupWholeWindow)) != kQelOk)
        return e;
    uint32_t globalStart = 0, globalEnd = 0, mainLength = 0;
    storyMapper->ToGlobalCp(r.start, &globalStart);
    storyMapper->ToGlobalCp(r.end, &globalEnd);
    if ((e = GetMainTextLength(&mainLength)) != kQelOk)
        return e;
    lookupOrigin = lookupPosition = globalStart;
    if (r.start != r.end && globalEnd != mainLength) {
        lookupMode = kLookupInSelection;
        lookupEnd = globalEnd;
    } else {
        lookupMode = kLookupToMainEnd;
        lookupEnd = mainLength;
    }
    return kQelOk;
}

QelError DWordModelBase::NextLookupWord(uint32_t position, VString* wordOut, uint32_t* startOut,
                                        uint32_t* endOut, uint8_t* foundOut) {
    if (!wordOut || !startOut || !endOut || !foundOut)
        return generalErrInvalidParameter;
    if (!storyMapper)
        return generalErrNotInitialized;
    *foundOut = 0;
    const uint32_t story = storyMapper->StoryOfGlobalCp(position);
    const uint32_t storyEnd = storyMapper->GlobalEndOfStory(story);
    // Past every story, or in headers: nothing here; the caller goes on from the story's end (or just
    // past the position, so a run always moves).
    *endOut = storyEnd > position ? storyEnd : position + 1;
    if (position >= storyEnd || IsHeaderStory(story))
        return kQelOk;
    QelError e = SetActiveStory(story);
    if (e != kQelOk)
        return e;
    const uint32_t length = storyMapper->activeLength;
    uint32_t at = 0;
    storyMapper->ToStoryCp(position, &at, true);
    std::u16string word;
    uint32_t wordStart = 0, wordEnd = 0;
    bool started = false, ended = false;
    while (at < length && !ended) {
        uint32_t unitStart = 0, unitEnd = 0;
        uint8_t plain = 1;
        if ((e = GetFieldAt(story, at, &unitStart, &unitEnd, &plain)) != kQelOk)
            return e;
        if (unitEnd <= at)
            unitEnd = at + 1;
        if (!plain) {
            // A field is never part of a word: a replaced word must not take a field's marks with it.
            if (started)
                break;
            at = unitEnd;
            continue;
        }
        if (unitEnd > length)
            unitEnd = length;
        while (at < unitEnd && !ended) {
            const uint32_t count = unitEnd - at < kLookupChunk ? unitEnd - at : kLookupChunk;
            VString chunk;
            if ((e = GetText(story, at, count, &chunk)) != kQelOk)
                return e;
            const uint32_t got = chunk.GetLength();
            if (got == 0)
                break;
            for (uint32_t i = 0; i < got; ++i) {
                const uint32_t ch = chunk.GetCharAt(i);
                bool punctuation = false;
                const bool name = IsNameCharacter(ch, &punctuation);
                if (name && (started || !punctuation)) {
                    if (!started)
                        wordStart = at + i;
                    started = true;
                    wordEnd = at + i;
                    word.push_back(char16_t(ch));
                } else if (started) {
                    ended = true;
                    break;
                }
            }
            if (!ended)
                at += got;
        }
        if (at < unitEnd && !ended)
            break; // the story gave less text than it claims
    }
    // A full stop after a word closes the sentence; one inside it (an abbreviation, a number) stays.
    if (!word.empty() && word.back() == u'.') {
        word.pop_back();
        if (wordEnd > wordStart)
            --wordEnd;
    }
    if (word.empty()) {
        if (started) {
            // Only a stop was found: go on after it.
            storyMapper->ToGlobalCp(wordEnd + 1, endOut);
        }
        return kQelOk;
    }
    if ((e = wordOut->SetWide(reinterpret_cast<const WCHAR*>(word.data()), uint32_t(word.size()),
                              kVStringUtf16LE)) != kQelOk)
        return e;
    storyMapper->ToGlobalCp(wordStart, startOut);
    storyMapper->ToGlobalCp(wordEnd, endOut);
    *foundOut = 1;
    return kQelOk;
}

QelError DWordModelBase::RunLookup(IWordLookupCallback* callback, uint32_t* resultOut) {
    if (!callback || !resultOut)
        return generalErrInvalidParameter;
    if (!storyMapper)
        return generalErrNotInitialized;
    QelError e = kQelOk;
    uint32_t position = lookupPosition;
    bool stopped = false;
    while (position < lookupEnd) {
        VString word;
        uint32_t start = 0, last = 0;
        uint8_t found = 0;
        if ((e = NextLookupWord(position, &word, &start, &last, &found)) != kQelOk)
            return e;
        if (!found) {
            position = last > position ? last : position + 1;
            continue;
        }
        if (last >= lookupEnd)
            break;
        uint32_t action = 2;
        if ((e = callback->LookupWord(&word, &action)) != kQelOk)
            return e;
        if (action != 0 && action != 1) {
            position = last + 1;
            continue;
        }
        const uint32_t story = storyMapper->StoryOfGlobalCp(start);
        if ((e = SetActiveStory(story)) != kQelOk)
            return e;
        CpRange r{};
        storyMapper->ToStoryCp(start, &r.start, true);
        storyMapper->ToStoryCp(last + 1, &r.end, true);
        if ((e = SetSelection(story, 1, &r, 0, 0, kLookupWholeWindow)) != kQelOk)
            return e;
        if (action == 0) {
            if ((e = PostShowSelection()) != kQelOk)
                return e;
            position = last + 1;
            stopped = true;
            break;
        }
        // The replacement moves everything after the word; the window's end and an origin behind the
        // word move with it, the rest of the run goes on after the new text.
        uint32_t before = 0, after = 0;
        if ((e = GetMainTextLength(&before)) != kQelOk)
            return e;
        const uint32_t savedEnd = lookupEnd, savedOrigin = lookupOrigin, savedPosition = lookupPosition;
        if ((e = InsertText(&word, 0)) != kQelOk)
            return e;
        if ((e = GetMainTextLength(&after)) != kQelOk)
            return e;
        const int64_t delta = int64_t(after) - int64_t(before);
        lookupEnd = uint32_t(int64_t(savedEnd) + delta);
        lookupOrigin = savedOrigin > start ? uint32_t(int64_t(savedOrigin) + delta) : savedOrigin;
        lookupPosition = savedPosition;
        position = uint32_t(int64_t(last) + 1 + delta);
    }
    if (stopped) {
        *resultOut = 0;
        lookupPosition = position;
        lookupNextMode = lookupMode;
    } else if (lookupMode == kLookupInSelection) {
        *resultOut = 1;
        lookupNextMode = kLookupToMainEnd;
        lookupPosition = position;
        uint32_t mainLength = 0;
        if ((e = GetMainTextLength(&mainLength)) != kQelOk)
            return e;
        lookupEnd = mainLength;
    } else if (lookupMode == kLookupToMainEnd && lookupOrigin > 0) {
        *resultOut = 2;
        lookupNextMode = kLookupWrapped;
        lookupEnd = lookupOrigin;
        lookupPosition = 0;
    } else {
        *resultOut = 3;
        e = ResetWordLookup();
    }
    return e;
}

QelError DWordModelBase::ShowAsLink(uint32_t start, uint32_t end) {
    QelError e = EnsureChange(kChangeKindField);
    const CpRange shown{start, end};
    if (e == kQelOk)
        e = StoreSelection(1, &shown, 0);
    if (e != kQelOk)
        return e;
    DCharFormat link;
    link.Reset();
    link.SetValid(kCharPropUnderline, true);
    link.underline = 1;
    link.SetValid(kCharPropColor, true);
    link.color = 255;
    uint32_t gs = 0, ge = 0;
    storyMapper->ToGlobalCp(start, &gs);
    storyMapper->ToGlobalCp(end, &ge);
    e = ApplyCharFormatToRange(&link, gs, ge);
    const QelError back = EnsureChange(kChangeKindField);
    return e != kQelOk ? e : back;
}

}  // namespace scribon
