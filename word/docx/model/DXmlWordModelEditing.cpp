// The .docx model's text editing: the story part of the active story takes the bytes (its story plex,
// byte cache and the story length follow there), and every other object that holds positions is told
// of the insertion or deletion here, as the .doc model tells its own.
#include "word/docx/model/DXmlWordModel.h"

#include "foundation/text/VString.h"
#include "word/doc/anchors/DDeleteQueue.h"
#include "word/doc/anchors/DFld.h"
#include "word/doc/anchors/DFndRef.h"
#include "word/docx/DXmlDomainPart.h"
#include "word/docx/DXmlEditablePlex.h"
#include "word/docx/DXmlMainDocPart.h"
#include "word/docx/DXmlRefDocPart.h"
#include "word/model/bookmarks/DBkmkMgr.h"
#include "word/model/journals/GChangeJournal.h"
#include "word/model/journals/SelChangeJournal.h"
#include "word/model/journals/SelectionList.h"
#include "word/model/messages/DDataChangeMessage.h"
#include "word/model/model/DWordState.h"
#include "word/model/plex/DLvc.h"
#include "word/model/plex/DRangePlex.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace scribon {

namespace {

// The story element holding a document CP, with its whole range (the level plex's own GetRange reports
// the last range short).
QelError ElementHolding(DLvc* plex, uint32_t cp, uint32_t* startOut, uint32_t* endOut, LvcElement* element) {
    uint32_t index = 0;
    QelError e = plex->FindRange(cp, &index);
    if (e == kQelOk && index >= plex->count)
        e = wpdmErrIndexOutOfRange;
    if (e == kQelOk)
        e = plex->DRangePlex::GetRange(index, startOut, endOut, element);
    return e;
}

} // namespace

DRangePlex* DXmlWordModel::StoryTextPlex(uint32_t story) const {
    switch (story) {
    case kStoryFootnotes:
        return footnoteTexts;
    case kStoryEndnotes:
        return endnoteTexts;
    case kStoryComments:
        return commentTexts;
    case kStoryTextBoxes:
        return textBoxTexts;
    default:
        return nullptr;
    }
}

QelError DXmlWordModel::ContinueOrSplitChange(uint32_t end) {
    GChangeJournal* journal = generalJournal;
    if (!journal)
        return generalErrNotInitialized;
    const uint32_t story = storyMapper->activeStory;
    const bool empty = journal->firstPosition == kChangeNoPosition;
    if (empty && journal->story == story)
        return kQelOk;
    // Typing and deleting go on in one record where the record's text ends; anything else starts one.
    if (!empty && journal->story == story &&
        end == journal->firstPosition + journal->insertedCount - journal->secondValue)
        return kQelOk;
    return EnsureChange(journal->kind);
}

void DXmlWordModel::ForgetOtherPartsPlaces() {
    DXmlDomainPart* active = GetStoryPart(storyMapper->activeStory);
    for (DXmlDomainPart* part :
         {static_cast<DXmlDomainPart*>(mainPart), static_cast<DXmlDomainPart*>(footnotes),
          static_cast<DXmlDomainPart*>(endnotes), static_cast<DXmlDomainPart*>(comments)})
        if (part && part != active)
            part->ClearCaches();
}

QelError DXmlWordModel::TellInserted(uint32_t global, uint32_t storyStart, uint32_t total,
                                     DDataChangeMessage* message) {
    ForgetOtherPartsPlaces();
    QelError e = kQelOk;
    auto tell = [&](QelError r) {
        if (e == kQelOk)
            e = r;
    };
    const uint32_t story = storyMapper->activeStory;
    for (DPlex* refs :
         {static_cast<DPlex*>(footnoteRefs), static_cast<DPlex*>(endnoteRefs),
          static_cast<DPlex*>(commentRefs), static_cast<DPlex*>(textBoxRefs), static_cast<DPlex*>(editable)})
        if (refs)
            tell(refs->OnTextInserted(global, total));
    if (bookmarks)
        tell(bookmarks->OnTextInserted(global, total));
    if (activeFieldPlex)
        tell(activeFieldPlex->OnTextInserted(storyStart, total));
    if (DRangePlex* parts = StoryTextPlex(story))
        tell(parts->OnTextInserted(storyStart, total));
    if (generalJournal)
        generalJournal->NoteInsertion(global, total);
    if (message) {
        const CpRange point{storyStart, storyStart};
        tell(NoteChangedRange(&point, message, 1));
        message->ExtendRange(story, int32_t(total));
        message->AddLengthChange(story, int32_t(total));
    }
    return e;
}

QelError DXmlWordModel::DeleteRange(uint32_t globalStart, uint32_t globalEnd, uint32_t storyStart,
                                    uint32_t storyEnd, DDataChangeMessage* message, uint32_t) {
    uint32_t from = globalStart;
    return DeleteRangeFrom(globalStart, globalEnd, storyStart, storyEnd, message, &from);
}

QelError DXmlWordModel::DeleteRangeFrom(uint32_t globalStart, uint32_t globalEnd, uint32_t storyStart,
                                        uint32_t storyEnd, DDataChangeMessage* message, uint32_t* fromOut) {
    *fromOut = globalStart;
    if (!storyMapper || !storyPlex)
        return generalErrNotInitialized;
    if (globalEnd <= globalStart)
        return kQelOk;
    pendingInsertionCp = kDocxNoPendingInsertion;
    DXmlDomainPart* part = GetStoryPart(storyMapper->activeStory);
    if (!part || storyMapper->activeStory == kStoryHeaders)
        return wpdmErrSelectionRange;
    QelError e = ContinueOrSplitChange(globalEnd);
    if (e != kQelOk)
        return e;
    uint32_t from = globalStart;
    e = part->DeleteRange(globalStart, globalEnd, &from);
    if (e != kQelOk)
        return e;
    // A row end mark takes its whole row: the deletion may begin earlier than asked.
    storyStart -= globalStart - from;
    globalStart = from;
    *fromOut = from;
    return TellDeleted(globalStart, globalEnd, storyStart, storyEnd, message);
}

QelError DXmlWordModel::TellDeleted(uint32_t globalStart, uint32_t globalEnd, uint32_t storyStart,
                                    uint32_t storyEnd, DDataChangeMessage* message) {
    ForgetOtherPartsPlaces();
    QelError e = kQelOk;
    auto tell = [&](QelError r) {
        if (e == kQelOk)
            e = r;
    };
    for (DPlex* refs :
         {static_cast<DPlex*>(footnoteRefs), static_cast<DPlex*>(endnoteRefs),
          static_cast<DPlex*>(commentRefs), static_cast<DPlex*>(textBoxRefs), static_cast<DPlex*>(editable)})
        if (refs)
            tell(refs->OnTextDeleted(globalStart, globalEnd));
    if (bookmarks)
        tell(bookmarks->OnTextDeleted(globalStart, globalEnd));
    if (activeFieldPlex)
        tell(activeFieldPlex->OnTextDeleted(storyStart, storyEnd));
    const uint32_t story = storyMapper->activeStory;
    if (DRangePlex* parts = StoryTextPlex(story))
        tell(parts->OnTextDeleted(storyStart, storyEnd));
    if (generalJournal)
        generalJournal->NoteDeletion(globalStart, globalEnd);
    if (message) {
        const CpRange range{storyStart, storyEnd};
        tell(NoteChangedRange(&range, message, 1));
        message->ExtendRange(story, -int32_t(globalEnd - globalStart));
        message->AddLengthChange(story, -int32_t(globalEnd - globalStart));
    }
    return e;
}

QelError DXmlWordModel::ReplaceRange(CpRange* globalRange, CpRange* storyRange, const VString* replacement,
                                     DDataChangeMessage* message, uint32_t flags) {
    if (!globalRange || !storyRange)
        return generalErrInvalidParameter;
    if (!storyMapper || !storyPlex)
        return generalErrNotInitialized;
    DXmlDomainPart* part = GetStoryPart(storyMapper->activeStory);
    if (!part || storyMapper->activeStory == kStoryHeaders)
        return wpdmErrSelectionRange;
    CpRange g = OrderedRange(*globalRange), s = OrderedRange(*storyRange);
    // The text of a control bound to a document property is not edited: the refusal comes before
    // anything changes, which the base takes as "nothing changed".
    if (TouchesBoundText(g.start, g.end))
        return wpdmErrSelectionRange;
    // A format chosen at this very caret applies to what is typed here; any other edit drops it.
    const bool pendingHere = g.start == g.end && g.start == pendingInsertionCp;
    pendingInsertionCp = kDocxNoPendingInsertion;
    QelError e = kQelOk;
    uint32_t insertedTotal = 0;
    const bool hasText = replacement && replacement->GetLength() > 0;
    if (g.start == g.end) {
        e = NoteChangedRange(&s, message, 1);
    } else {
        uint8_t changed = 0;
        e = AdjustDeleteRange(&g, &s, hasText ? 1 : 0, (flags & kDocxReplaceExact) ? 1 : 0, &changed);
        if (e == kQelOk)
            e = NoteChangedRange(&s, message, 1);
    }
    if (e != kQelOk)
        return e;
    std::u16string text;
    if (hasText) {
        VString units;
        e = units.Assign(replacement);
        if (e == kQelOk)
            e = units.ConvertTo(kVStringUtf16LE);
        if (e != kQelOk)
            return e;
        const auto* wide = reinterpret_cast<const char16_t*>(units.GetWideText());
        text.assign(wide, units.GetLength());
    }
    // Text that would have no place once the selection went is refused before the selection goes: the
    // base takes the refusal as "nothing changed", so nothing may have changed.
    if (hasText && g.start < g.end) {
        bool placeable = true;
        if ((e = CanPlaceAfterDeletion(part, g.start, g.end, text.front(), &placeable)) != kQelOk)
            return e;
        if (!placeable)
            return wpdmErrSelectionRange;
    }
    // Text that replaces text takes the look of the first character it replaces (the runs it stood in
    // go with the deletion).
    std::string look;
    bool keepLook = false;
    if (hasText && g.start < g.end && text.find(u'\r') == std::u16string::npos &&
        text.find(u'\a') == std::u16string::npos) {
        e = part->GetRunPropertiesXml(g.start, &look);
        keepLook = e == kQelOk;
        if (e != kQelOk)
            return e;
    }
    if (g.start < g.end) {
        bool handled = false;
        e = DeleteAcrossTableEdge(g, message, flags, &handled);
        uint32_t from = g.start;
        if (e == kQelOk && !handled)
            e = DeleteRangeFrom(g.start, g.end, s.start, s.end, message, &from);
        // The text goes where the deletion began: a row the range ended in went whole.
        s.start -= g.start - from;
        g.start = from;
        g.end = g.start;
        s.end = s.start;
    }
    if (e == kQelOk && hasText) {
        e = ContinueOrSplitChange(g.start);
        const uint32_t before = storyMapper->activeLength;
        if (e == kQelOk)
            e = part->InsertText(g.start, reinterpret_cast<const uint16_t*>(text.data()),
                                 uint32_t(text.size()));
        // What went in is told to every other holder of positions, also after a failure part way.
        const uint32_t total = storyMapper->activeLength - before;
        insertedTotal = total;
        if (total) {
            const QelError told = TellInserted(g.start, s.start, total, message);
            if (e == kQelOk)
                e = told;
        }
        if (e == kQelOk && total > text.size())
            e = NoteSplitLinks(g.start, s.start, text, total);
        if (e == kQelOk && keepLook && total) {
            std::string now;
            e = part->GetRunPropertiesXml(g.start, &now);
            if (e == kQelOk && now != look)
                e = part->ReplaceRunProperties(g.start, g.start + total, look.data(), uint32_t(look.size()));
            part->ClearCaches();
        }
        if (e == kQelOk && pendingHere && total) {
            e = part->ApplyCharacterFormat(g.start, g.start + total, &pendingInsertionFormat);
            part->ClearCaches();
        }
    }
    // The part keeps or empties its caches itself: typing into one w:t keeps them.
    *globalRange = g;
    *storyRange = s;
    // Where the text went in: a mark that split a link brought field characters of its own, so the
    // caller's caret goes after them rather than the text's length on.
    if (e == kQelOk && insertedTotal) {
        globalRange->end = g.start + insertedTotal;
        storyRange->end = s.start + insertedTotal;
    }
    if (e == kQelOk && !(flags & kDocxReplaceQueued))
        e = ProcessDeleteQueue(message);
    return e;
}

QelError DXmlWordModel::DeleteAcrossTableEdge(const CpRange& g, DDataChangeMessage* message, uint32_t flags,
                                              bool* handled) {
    *handled = false;
    uint32_t first = 0, last = 0;
    LvcElement atStart{}, atEnd{};
    QelError e = storyPlex->FindRange(g.start, &first);
    if (e == kQelOk)
        e = storyPlex->FindRange(g.end - 1, &last);
    if (e == kQelOk)
        e = storyPlex->DRangePlex::GetRange(first, nullptr, nullptr, &atStart);
    if (e == kQelOk)
        e = storyPlex->DRangePlex::GetRange(last, nullptr, nullptr, &atEnd);
    if (e != kQelOk || atStart.level == atEnd.level)
        return e;
    // The table at the edge the range crosses, one level below the shallower end.
    const bool intoTable = atStart.level < atEnd.level;
    const uint32_t level = (intoTable ? atStart.level : atEnd.level) + 1u;
    uint32_t tableStart = 0, tableEnd = 0;
    if ((e = storyPlex->FindLevelRunExtent(intoTable ? g.end - 1 : g.start, level, kLvcNoBound, kLvcNoBound,
                                           &tableStart, &tableEnd)) != kQelOk)
        return e;
    if (tableStart == kLvcNoBound || tableEnd == kLvcNoBound || tableStart > tableEnd ||
        (intoTable ? (tableStart <= g.start || tableStart >= g.end)
                   : (tableEnd <= g.start || tableEnd >= g.end)))
        return kQelOk; // not the shape handled here: the part decides
    *handled = true;
    auto deleteText = [&](uint32_t from, uint32_t to) -> QelError {
        if (from >= to)
            return kQelOk;
        uint32_t storyFrom = 0, storyTo = 0;
        storyMapper->ToStoryCp(from, &storyFrom, true);
        storyMapper->ToStoryCp(to, &storyTo, true);
        return DeleteRange(from, to, storyFrom, storyTo, message, flags);
    };
    // The cells the range covers inside the table are emptied from the back, their marks and the row
    // marks staying.
    const CpRange cells{intoTable ? tableStart : g.start, intoTable ? g.end : tableEnd};
    auto emptyCells = [&]() -> QelError {
        for (uint32_t at = cells.end; at > cells.start;) {
            uint32_t index = 0;
            LvcElement element{};
            if (QelError r = storyPlex->FindRange(at - 1, &index))
                return r;
            if (QelError r = storyPlex->DRangePlex::GetRange(index, nullptr, nullptr, &element))
                return r;
            if ((element.flags & kStoryElementRowEnd) && element.level == level) {
                --at;
                continue;
            }
            uint32_t cellStart = 0, cellEnd = 0, clippedStart = 0, clippedEnd = 0;
            if (QelError r = GetTableCellRangeAt(at - 1, level, &cellStart, &cellEnd))
                return r;
            if (QelError r =
                    DeleteCellContent(at - 1, &cells, level, message, flags, &clippedStart, &clippedEnd))
                return r;
            if (cellStart >= at)
                break; // a cell that does not hold the position: stop rather than loop
            at = cellStart;
        }
        return kQelOk;
    };
    if (intoTable) {
        // The text before the table goes; the paragraph mark in front of the table stays.
        if ((e = emptyCells()) != kQelOk)
            return e;
        return deleteText(g.start, tableStart - 1);
    }
    // Out of a table: the text after it goes from the start of the elements behind it.
    if ((e = deleteText(tableEnd, g.end)) != kQelOk)
        return e;
    return emptyCells();
}

// A new table at the selection's start, as one step: the table begins a paragraph of its own (the
// paragraph is split first when the selection starts inside it), the caret goes to its first cell.
QelError DXmlWordModel::InsertTable(uint32_t columns, uint32_t rows) {
    if (!selection || !storyMapper || !storyPlex || !generalJournal || !selection->count)
        return generalErrNotInitialized;
    uint8_t enabled = 0;
    QelError e = IsCommandEnabled(2, &enabled);
    if (e != kQelOk)
        return e;
    if (!enabled)
        return wpdmErrSelectionRange;
    rows = rows ? rows : 1;
    columns = columns ? (columns < 63 ? columns : 63) : 1;
    const uint32_t story = selection->story;
    if ((e = SetActiveStory(story)) != kQelOk)
        return e;
    DXmlDomainPart* part = GetStoryPart(story);
    if (!part || story == kStoryHeaders)
        return wpdmErrSelectionRange;
    uint32_t at = OrderedRange(selection->ranges[0]).start, global = 0, paraStart = 0, paraEnd = 0;
    storyMapper->ToGlobalCp(at, &global);
    LvcElement element{};
    if ((e = ElementHolding(storyPlex, global, &paraStart, &paraEnd, &element)) != kQelOk)
        return e;
    if (element.flags & kStoryElementRowEnd)
        return wpdmErrSelectionRange;
    const uint32_t depth = uint32_t(element.level) + 1;
    if ((e = EndPendingChange()) != kQelOk || (e = BeginChange(kChangeKindTable, 1)) != kQelOk)
        return e;
    pendingInsertionCp = kDocxNoPendingInsertion;
    const uint32_t number = state ? state->undoPosition : 0;
    const uint32_t tableStart = at;
    if (global != paraStart) {
        const char16_t mark = u'\r';
        VString text;
        e = text.SetWide(reinterpret_cast<const WCHAR*>(&mark), 1, kVStringUtf16LE);
        CpRange g{global, global}, s{at, at};
        if (e == kQelOk)
            e = ReplaceRange(&g, &s, &text, pendingDataChange, 0);
        if (e == kQelOk) {
            // A mark that split a link brought the halves' field characters: the table goes before
            // the paragraph that now starts where the new mark ends.
            if ((e = ElementHolding(storyPlex, global, &paraStart, &paraEnd, nullptr)) == kQelOk) {
                at += paraEnd - global;
                global = paraEnd;
            }
        }
    }
    uint32_t added = 0;
    if (e == kQelOk) {
        const uint32_t before = storyMapper->activeLength;
        e = ContinueOrSplitChange(global);
        if (e == kQelOk)
            e = part->InsertTable(global, columns, rows, depth);
        added = storyMapper->activeLength - before;
        if (added) {
            const QelError told = TellInserted(global, at, added, pendingDataChange);
            if (e == kQelOk)
                e = told;
        }
    }
    const CpRange caret{at, at};
    return EndTableCommand(e, number, 1, &caret, true, story, int32_t(tableStart), int32_t(at + added));
}

// A copy of every selected row above it (placement 0) or below it (1), as one step: the row's and its
// cells' properties, an empty paragraph per cell, no vertical merge of its own. The caret goes to the
// first cell of the first copy.
QelError DXmlWordModel::InsertTableRow(uint32_t placement) {
    if (!selection || !storyMapper || !storyPlex || !generalJournal || !selection->count)
        return generalErrNotInitialized;
    uint8_t enabled = 0;
    QelError e = IsCommandEnabled(3, &enabled);
    if (e != kQelOk || !enabled)
        return e;
    const bool below = placement != 0;
    const uint32_t story = selection->story;
    if ((e = SetActiveStory(story)) != kQelOk)
        return e;
    DXmlDomainPart* part = GetStoryPart(story);
    if (!part || story == kStoryHeaders)
        return wpdmErrSelectionRange;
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
    // The selected rows at that level: [start, end) each, the row end mark last.
    std::vector<CpRange> rows;
    const uint32_t last = ge > gs ? ge - 1 : ge;
    for (uint32_t at = gs;;) {
        uint32_t rs = 0, re = 0;
        if ((e = GetTableRowPropsAt(at, level, &rs, &re, nullptr)) != kQelOk)
            return e;
        if (re <= at || re <= rs)
            return wordErrCorruptData;
        rows.push_back(CpRange{rs, re});
        if (re > last)
            break;
        at = re;
    }
    if ((e = EndPendingChange()) != kQelOk || (e = BeginChange(kChangeKindTable, 1)) != kQelOk)
        return e;
    pendingInsertionCp = kDocxNoPendingInsertion;
    const uint32_t number = state ? state->undoPosition : 0;
    uint32_t storyBase = 0;
    storyMapper->ToGlobalCp(0, &storyBase);
    // From the last row back, so the rows before keep their positions.
    uint32_t caret = 0, added = 0;
    for (size_t i = rows.size(); e == kQelOk && i-- > 0;) {
        const uint32_t at = below ? rows[i].end : rows[i].start;
        const uint32_t before = storyMapper->activeLength;
        e = ContinueOrSplitChange(at);
        if (e == kQelOk)
            e = part->InsertRowCopy(rows[i].end - 1, below);
        const uint32_t n = storyMapper->activeLength - before;
        if (n) {
            const QelError told = TellInserted(at, at - storyBase, n, pendingDataChange);
            if (e == kQelOk)
                e = told;
        }
        caret = at - storyBase;
        added += n;
    }
    // Copies below the first row moved it on by what went in after it: none, being processed last.
    const CpRange at{caret, caret};
    return EndTableCommand(e, number, 1, &at, true, story, int32_t(rows.front().start - storyBase),
                           int32_t(rows.back().end - storyBase + added));
}

QelError DXmlWordModel::CanPlaceAfterDeletion(DXmlDomainPart* part, uint32_t start, uint32_t end,
                                              char16_t first, bool* placeable) {
    *placeable = true;
    uint32_t storyStart = 0;
    storyMapper->ToGlobalCp(0, &storyStart);
    uint16_t before = kStoryCharParagraph, after = kStoryCharParagraph;
    if (start > storyStart)
        if (QelError e = part->GetTextUnits(start - 1, 1, &before))
            return e;
    if (end < storyStart + storyMapper->activeLength)
        if (QelError e = part->GetTextUnits(end, 1, &after))
            return e;
    // The placement rules of the story part: nothing goes right after a field begin; at a paragraph's
    // start, text has no place before a row end or a field separator, a paragraph mark none before a
    // row end.
    const uint32_t previous = StoryCharClass(before), next = StoryCharClass(after);
    const bool paragraphStart = previous == 3 || previous == 5;
    if (previous == 21)
        *placeable = false;
    else if (first == u'\r' || first == u'\a')
        *placeable = !(paragraphStart && next == 5);
    else
        *placeable = !(paragraphStart && (next == 5 || next == 22));
    return kQelOk;
}

QelError DXmlWordModel::NoteSplitLinks(uint32_t global, uint32_t storyCp, const std::u16string& typed,
                                       uint32_t total) {
    DXmlDomainPart* part = GetStoryPart(storyMapper->activeStory);
    if (!part)
        return wpdmErrSelectionRange;
    std::u16string got(total, u'\0');
    if (QelError e = part->GetTextUnits(global, total, reinterpret_cast<uint16_t*>(got.data())))
        return e;
    // What the part wrote beyond the typed text: the field characters of links a paragraph mark split.
    std::vector<std::pair<uint32_t, uint8_t>> added;
    size_t next = 0;
    for (uint32_t i = 0; i < total; ++i) {
        const char16_t wanted = next < typed.size() ? (typed[next] == u'\a' ? u'\r' : typed[next]) : 0;
        if (next < typed.size() && got[i] == wanted) {
            ++next;
            continue;
        }
        if (got[i] != kFldBegin && got[i] != kFldSeparator && got[i] != kFldEnd)
            return wordErrCorruptData;
        added.emplace_back(i, uint8_t(got[i]));
    }
    if (next != typed.size())
        return wordErrCorruptData;
    if (activeFieldPlex) {
        DPointPlex* plex = activeFieldPlex;
        // The fields open where the text went in, innermost last, by their begin marks.
        std::vector<Fld> open, closed;
        for (uint32_t k = 0; k < plex->count; ++k) {
            uint32_t cp = 0;
            Fld fld{};
            if (QelError e = plex->GetEntry(k, &cp, &fld))
                return e;
            if (cp >= storyCp)
                break;
            if ((fld.mark & 0x1F) == kFldBegin)
                open.push_back(fld);
            else if ((fld.mark & 0x1F) == kFldEnd && !open.empty())
                open.pop_back();
        }
        // Each half gets the marks the index build gives a link: the first a new end (nested flag as
        // read), the second a begin like the split link's and a separator.
        for (const auto& [at, mark] : added) {
            Fld fld{mark, 0};
            if (mark == kFldEnd) {
                fld.value = open.size() > 1 ? 0x40 : 0;
                if (!open.empty()) {
                    closed.push_back(open.back());
                    open.pop_back();
                }
            } else if (mark == kFldBegin) {
                if (!closed.empty()) {
                    fld = closed.back();
                    closed.pop_back();
                } else {
                    fld.value = 1; // code not known yet: read from the XML when asked
                }
                open.push_back(fld);
            }
            uint32_t index = 0;
            bool found = false;
            if (QelError e = plex->FindInsertIndex(storyCp + at, &index, &found))
                return e;
            if (QelError e = plex->InsertEntry(index, storyCp + at, &fld))
                return e;
            if (QelError e = plex->JournalEntryAdded(index, storyCp + at, &fld))
                return e;
        }
    }
    // The paragraph mark between the halves is ordinary text; each half stays one locked field region.
    if (editable && editable->count) {
        auto splitAt = [&](uint32_t cp) -> QelError {
            uint32_t index = 0, start = 0;
            QelError e = editable->FindRange(cp, &index);
            if (e == kQelOk)
                e = editable->GetRange(index, &start, nullptr, nullptr);
            if (e == kQelOk && start < cp)
                e = editable->SplitRangeAt(cp);
            return e;
        };
        for (uint32_t i = 1; i < total; ++i) {
            if (got[i] != u'\r' || got[i - 1] != kFldEnd)
                continue;
            const uint16_t flag = kEditableRange;
            if (QelError e = splitAt(global + i))
                return e;
            if (QelError e = splitAt(global + i + 1))
                return e;
            if (QelError e = editable->ChangeRangeData(kRangeAny, global + i, &flag, false))
                return e;
        }
    }
    return kQelOk;
}

QelError DXmlWordModel::ProcessDeleteQueue(DDataChangeMessage* message) {
    if (!deleteQueue || deleteQueue->IsEmpty())
        return kQelOk;
    const uint32_t active = storyMapper->activeStory;
    QelError e = kQelOk;
    while (e == kQelOk && !deleteQueue->IsEmpty()) {
        IMessage* popped = nullptr;
        if ((e = deleteQueue->PopMessage(nullptr, &popped)) != kQelOk || !popped)
            break;
        auto* queued = static_cast<DDeleteMessageBase*>(popped);
        // The .docx references post the owned text as a range of its story (the text-box references
        // too); shape-id messages come from the drawing layer of the binary format only.
        if (queued->type == 4) {
            auto* range = static_cast<DDeleteMessage*>(queued);
            e = DeleteOwnedText(range->story, range->startCp, range->endCp, message);
        }
        popped->Release();
    }
    const QelError back = SetActiveStory(active);
    (void)ResetCachedPositions();
    return e != kQelOk ? e : back;
}

QelError DXmlWordModel::DeleteOwnedText(uint32_t story, uint32_t start, uint32_t end,
                                        DDataChangeMessage* message) {
    if (start >= end)
        return kQelOk;
    QelError e = SetActiveStory(story);
    DXmlDomainPart* part = GetStoryPart(story);
    if (e != kQelOk)
        return e;
    if (!part || story == kStoryMain || story == kStoryHeaders)
        return wpdmErrSelectionRange;
    uint32_t globalStart = 0, globalEnd = 0;
    storyMapper->ToGlobalCp(start, &globalStart);
    storyMapper->ToGlobalCp(end, &globalEnd);
    if ((e = ContinueOrSplitChange(globalEnd)) != kQelOk)
        return e;
    if (story == kStoryTextBoxes) {
        // The text box's XML went with its anchor in the main story: only the index lets go of it.
        e = part->ForgetRange(globalStart, globalEnd);
        if (e == kQelOk && message)
            message->flags |= 8;
    } else {
        uint32_t offset = 0, from = globalStart;
        e = part->LocateElement(globalStart, nullptr, nullptr, nullptr, &offset, nullptr);
        if (e == kQelOk)
            e = part->DeleteRange(globalStart, globalEnd, &from);
        if (e == kQelOk && from != globalStart)
            e = wordErrCorruptData; // a note's text starts with a paragraph, never inside a row
        const char* note = story == kStoryFootnotes  ? "w:footnote"
                           : story == kStoryEndnotes ? "w:endnote"
                                                     : "w:comment";
        std::vector<std::string> removed;
        if (e == kQelOk)
            e = static_cast<DXmlRefDocPart*>(part)->RemoveEmptiedNotes(offset, note, &removed);
        // A comment that went takes its range markers out of the main story with it: nothing would
        // name them any more.
        if (e == kQelOk && story == kStoryComments && !removed.empty() && mainPart) {
            e = SetActiveStory(kStoryMain);
            if (e == kQelOk)
                e = mainPart->RemoveCommentRangeMarkers(removed);
            const QelError back = SetActiveStory(story);
            if (e == kQelOk)
                e = back;
        }
        if (e == kQelOk && message && message->entries && story < message->entryCount &&
            story != kStoryComments)
            message->entries[story].entryFlags |= story == kStoryEndnotes ? 2 : 1;
    }
    if (e != kQelOk)
        return e;
    return TellDeleted(globalStart, globalEnd, start, end, message);
}

QelError DXmlWordModel::ApplyCharFormatToRange(DCharFormat* format, uint32_t first, uint32_t end) {
    if (!format)
        return generalErrInvalidParameter;
    if (!storyMapper || !generalJournal)
        return generalErrNotInitialized;
    // At a caret the format waits for the text typed there; chosen again at the same caret, the
    // properties add up (bold, then italic: both).
    if (first >= end) {
        if (pendingInsertionCp == first)
            return pendingInsertionFormat.MergeValid(format);
        pendingInsertionCp = kDocxNoPendingInsertion;
        if (QelError e = pendingInsertionFormat.CopyFrom(format))
            return e;
        pendingInsertionCp = first;
        return kQelOk;
    }
    pendingInsertionCp = kDocxNoPendingInsertion;
    DXmlDomainPart* part = GetStoryPart(storyMapper->activeStory);
    if (!part || storyMapper->activeStory == kStoryHeaders)
        return wpdmErrSelectionRange;
    QelError e = kQelOk;
    if (!generalJournal->stepOpen || generalJournal->kind != kChangeKindProperties)
        e = EnsureChange(kChangeKindProperties);
    if (e != kQelOk)
        return e;
    generalJournal->NoteRange(first, end);
    e = part->ApplyCharacterFormat(first, end, format);
    part->ClearCaches();
    return e;
}

uint32_t DXmlWordModel::GetPasteLookLimit() {
    const uint32_t bounded = DWordModelBase::GetPasteLookLimit();
    if (!selection || selection->count != 1 || !storyMapper)
        return bounded;
    DXmlDomainPart* part = GetStoryPart(storyMapper->activeStory);
    if (!part)
        return bounded;
    uint32_t global = 0, start = 0, end = 0;
    storyMapper->ToGlobalCp(OrderedRange(selection->ranges[0]).start, &global);
    if (part->LocateElement(global, nullptr, &start, &end, nullptr, nullptr) != kQelOk)
        return bounded;
    return end - start <= kStoryParsedParagraphLimit ? 0xffffffffu : bounded;
}

QelError DXmlWordModel::GetCharacterFormat(uint32_t story, DCharFormat* format) {
    QelError e = DWordModelBase::GetCharacterFormat(story, format);
    if (e != kQelOk || pendingInsertionCp == kDocxNoPendingInsertion || !selection || selection->count != 1)
        return e;
    const CpRange caret = OrderedRange(selection->ranges[0]);
    uint32_t global = 0;
    storyMapper->ToGlobalCp(caret.start, &global);
    if (caret.start == caret.end && global == pendingInsertionCp)
        e = format->MergeValid(&pendingInsertionFormat);
    return e;
}

// ---- Bookmarks: the manager keeps the model side, the story part the elements ----

namespace {

QelError Utf16Of(const VString* text, std::u16string* out) {
    VString units;
    QelError e = units.Assign(text);
    if (e == kQelOk)
        e = units.ConvertTo(kVStringUtf16LE);
    if (e != kQelOk)
        return e;
    out->assign(units.GetLength() ? reinterpret_cast<const char16_t*>(units.GetWideText()) : u"",
                units.GetLength());
    return kQelOk;
}

} // namespace

QelError DXmlWordModel::NextBookmarkId(std::string* id) {
    if (!largestBookmarkId) {
        // Not known from the open (a replayed or reused work set): every story part is read once.
        uint64_t largest = 0;
        for (DXmlDomainPart* part :
             {static_cast<DXmlDomainPart*>(mainPart), static_cast<DXmlDomainPart*>(footnotes),
              static_cast<DXmlDomainPart*>(endnotes), static_cast<DXmlDomainPart*>(comments)})
            if (part)
                if (QelError e = part->LargestBookmarkId(&largest))
                    return e;
        const std::string text = std::to_string(largest);
        largestBookmarkId = static_cast<char*>(std::malloc(text.size() + 1));
        if (!largestBookmarkId)
            return wordErrMemoryError;
        std::memcpy(largestBookmarkId, text.c_str(), text.size() + 1);
    }
    const uint64_t next = std::strtoull(largestBookmarkId, nullptr, 10) + 1;
    if (next > 0x7fffffff)
        return wpdmErrSelectionRange;
    *id = std::to_string(next);
    char* copy = static_cast<char*>(std::malloc(id->size() + 1));
    if (!copy)
        return wordErrMemoryError;
    std::memcpy(copy, id->c_str(), id->size() + 1);
    std::free(largestBookmarkId);
    largestBookmarkId = copy;
    return kQelOk;
}

QelError DXmlWordModel::AddBookmarkEntry(uint32_t start, uint32_t end, const VString* name) {
    if (!bookmarks || !storyMapper || !name)
        return generalErrNotInitialized;
    DXmlDomainPart* part = GetStoryPart(storyMapper->activeStory);
    if (!part || storyMapper->activeStory == kStoryHeaders)
        return wpdmErrSelectionRange;
    std::u16string text;
    std::string id;
    QelError e = Utf16Of(name, &text);
    if (e == kQelOk)
        e = NextBookmarkId(&id);
    if (e == kQelOk)
        e = part->InsertBookmark(start, end, text, id);
    if (e == kQelOk)
        e = bookmarks->Add(start, end, name);
    part->ClearCaches();
    return e;
}

QelError DXmlWordModel::RenameBookmarkEntry(uint32_t index, const VString* name) {
    if (!bookmarks || !storyMapper || !name)
        return generalErrNotInitialized;
    DXmlDomainPart* part = GetStoryPart(storyMapper->activeStory);
    if (!part)
        return wpdmErrSelectionRange;
    uint32_t start = 0, end = 0;
    VString old;
    std::u16string oldText, newText;
    QelError e = bookmarks->GetRange(index, &start, &end);
    if (e == kQelOk)
        e = bookmarks->GetName(index, &old);
    if (e == kQelOk)
        e = Utf16Of(&old, &oldText);
    if (e == kQelOk)
        e = Utf16Of(name, &newText);
    if (e == kQelOk)
        e = part->RenameBookmark(start, end, oldText, newText);
    if (e == kQelOk)
        e = bookmarks->Rename(index, name);
    part->ClearCaches();
    return e;
}

QelError DXmlWordModel::RemoveBookmarkEntry(uint32_t index) {
    if (!bookmarks || !storyMapper)
        return generalErrNotInitialized;
    DXmlDomainPart* part = GetStoryPart(storyMapper->activeStory);
    if (!part)
        return wpdmErrSelectionRange;
    uint32_t start = 0, end = 0;
    VString old;
    std::u16string oldText;
    QelError e = bookmarks->GetRange(index, &start, &end);
    if (e == kQelOk)
        e = bookmarks->GetName(index, &old);
    if (e == kQelOk)
        e = Utf16Of(&old, &oldText);
    if (e == kQelOk)
        e = part->RemoveBookmark(start, end, oldText);
    if (e == kQelOk)
        e = bookmarks->Delete(index);
    part->ClearCaches();
    return e;
}

}  // namespace scribon
