// The .docx model's queries: stories and their text, runs and formats, fields, notes and comments, text
// boxes, tables, lists, fonts and pictures. Positions handed in are story CPs of the story asked about;
// every plex of this model holds document CPs, so each query selects its story and converts.
#include "word/docx/model/DXmlWordModel.h"

#include "foundation/io/VFile.h"
#include "foundation/io/VFileStream.h"
#include "foundation/text/VString.h"
#include "foundation/zip/UnzNameIndex.h"
#include "word/doc/anchors/DDeleteQueue.h"
#include "word/doc/anchors/DFld.h"
#include "word/doc/anchors/DFndRef.h"
#include "word/docx/DXmlDomainPart.h"
#include "word/docx/DXmlEditablePlex.h"
#include "word/docx/DXmlFontsPart.h"
#include "word/docx/DXmlMainDocPart.h"
#include "word/docx/DXmlNumbersPart.h"
#include "word/docx/DXmlRefDocPart.h"
#include "word/docx/DXmlStylesPart.h"
#include "word/model/bookmarks/DBkmkMgr.h"
#include "word/model/formats/DFieldValue.h"
#include "word/model/journals/GChangeJournal.h"
#include "word/model/journals/SelectionList.h"
#include "word/model/model/DWordState.h"
#include "appshell/workfiles/IPlatformModelExtender.h"
#include "word/model/model/ModelHelpers.h"
#include "word/model/plex/DDataMessenger.h"
#include "word/model/plex/DLvc.h"
#include "word/model/plex/DRangePlex.h"
#include "word/model/streams/InflatedPicture.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace scribon {

namespace {

// The position of a story CP in the document (the active story is the one asked about).
uint32_t GlobalOf(StoryCpMapper* mapper, uint32_t position) {
    uint32_t global = 0;
    mapper->ToGlobalCp(position, &global);
    return global;
}

// The story element (paragraph or row end mark) holding a document CP. The level plex's own GetRange
// reports the last range short (the .doc convention), so the plain range plex's is used.
QelError StoryElementAt(DLvc* plex, uint32_t cp, uint32_t* startOut, uint32_t* endOut, LvcElement* element) {
    uint32_t index = 0;
    QelError e = plex->FindRange(cp, &index);
    // A CP beyond the last range can come back with an index equal to the count; it is refused
    // here so that GetRange is never asked for an element that does not exist.
    if (e == kQelOk && index >= plex->count)
        e = wpdmErrIndexOutOfRange;
    if (e == kQelOk)
        e = plex->DRangePlex::GetRange(index, startOut, endOut, element);
    return e;
}

} // namespace

// Maps a story to the part that holds its text. Footnotes, comments and endnotes have parts of
// their own; every other story, text boxes and headers included, is answered with the main part.
// The pointer is handed out as it is and may be null.
DXmlDomainPart* DXmlWordModel::GetStoryPart(uint32_t story) const {
    switch (story) {
    case kStoryFootnotes:
        return footnotes;
    case kStoryComments:
        return comments;
    case kStoryEndnotes:
        return endnotes;
    default:
        return mainPart;
    }
}

// Points the mapper and the active field plex at one story. Both are shared state that outlives
// the call: the queries that take a story call this first and leave the model on that story, so a
// later call that relies on the active story sees the last one asked about.
QelError DXmlWordModel::SetActiveStory(uint32_t story) {
    if (!storyMapper)
        return generalErrNotInitialized;
    if (story >= kStoryNone)
        return generalErrInvalidParameter;
    storyMapper->SetStory(story, nullptr);
    switch (story) {
    case kStoryMain:
        activeFieldPlex = fields[0];
        break;
    case kStoryFootnotes:
        activeFieldPlex = fields[2];
        break;
    case kStoryComments:
        activeFieldPlex = fields[4];
        break;
    case kStoryEndnotes:
        activeFieldPlex = fields[3];
        break;
    case kStoryTextBoxes:
        activeFieldPlex = fields[1];
        break;
    // A story without a case here keeps the field plex that was active before.
    default:
        break;
    }
    return kQelOk;
}

// The range is in story CPs, so it always starts at 0 and ends at the story's length. Asking for
// it also makes the story the active one.
QelError DXmlWordModel::GetStoryRange(uint32_t story, uint32_t* startOut, uint32_t* endOut) {
    if (!startOut || !endOut)
        return generalErrInvalidParameter;
    QelError e = SetActiveStory(story);
    if (e != kQelOk)
        return e;
    *startOut = 0;
    *endOut = storyMapper->activeLength;
    return kQelOk;
}

// The number is the FIB's total over all stories, not the length of the main text alone;
// GetSubDocumentRange uses GetCcpText for that.
QelError DXmlWordModel::GetMainTextLength(uint32_t* lengthOut) {
    if (!lengthOut)
        return generalErrInvalidParameter;
    *lengthOut = fib.GetCcpTotal();
    return kQelOk;
}

// Reads text by story CPs, cutting the request to what the story has instead of failing. The
// conversion to a document CP comes after the cut, once the story is active.
QelError DXmlWordModel::GetText(uint32_t story, uint32_t position, uint32_t count, VString* textOut) {
    if (!textOut)
        return generalErrInvalidParameter;
    QelError e = SetActiveStory(story);
    if (e != kQelOk)
        return e;
    DXmlDomainPart* part = GetStoryPart(story);
    if (!part)
        return generalErrNotInitialized;
    const uint32_t length = storyMapper->activeLength;
    if (position > length)
        position = length;
    // With a length of 100, position 95 and count 20 the count becomes 5. Comparing against length
    // - position, after position itself was limited, avoids the overflow that position + count
    // could run into.
    if (count > length - position)
        count = length - position;
    if (count == 0)
        return textOut->SetWide(reinterpret_cast<const WCHAR*>(u""), 0, kVStringUtf16LE);
    return part->GetText(GlobalOf(storyMapper, position), count, textOut);
}

// Reads one UTF-16 unit from the active story. With global set, position is a document CP and is
// first converted to a CP of that story, so the right story has to be active beforehand.
QelError DXmlWordModel::GetCharacter(uint32_t position, uint16_t* characterOut, uint8_t global) {
    if (!characterOut || !storyMapper)
        return generalErrInvalidParameter;
    uint32_t storyCp = position;
    if (global)
        storyMapper->ToStoryCp(position, &storyCp, true);
    VString one;
    QelError e = GetText(storyMapper->activeStory, storyCp, 1, &one);
    if (e != kQelOk)
        return e;
    // GetText shortens a request past the end to an empty string without an error; here that has
    // to become an index error, as there is no character to return.
    if (one.GetLength() == 0)
        return wpdmErrIndexOutOfRange;
    const WCHAR* units = one.GetWideText();
    *characterOut = units ? uint16_t(units[0]) : 0;
    return kQelOk;
}

// Finds the run at a story CP through the part, which works in document CPs: the position is
// converted on the way in and both ends on the way out. Each output may be null.
QelError DXmlWordModel::GetTextRun(uint32_t story, uint32_t position, uint32_t* runStartOut,
                                   uint32_t* runEndOut, uint8_t* isTextOut, uint32_t* runFlagsOut) {
    QelError e = SetActiveStory(story);
    if (e != kQelOk)
        return e;
    DXmlDomainPart* part = GetStoryPart(story);
    uint32_t start = 0, end = 0, attributes = 0;
    bool plain = false;
    e = part->GetTextRun(GlobalOf(storyMapper, position), static_cast<DFld*>(activeFieldPlex), commentRefs,
                         &start, &end, &plain, &attributes);
    if (e != kQelOk)
        return e;
    // SetActiveStory above has pointed the mapper at the asked story, so these conversions count
    // from that story's start.
    storyMapper->ToStoryCp(start, &start, true);
    storyMapper->ToStoryCp(end, &end, true);
    if (runStartOut)
        *runStartOut = start;
    if (runEndOut)
        *runEndOut = end;
    if (isTextOut)
        *isTextOut = plain ? 1 : 0;
    if (runFlagsOut)
        *runFlagsOut = attributes;
    return kQelOk;
}

// Tells which stretch around position is to be treated as one unit. A range the editable plex does
// not mark as editable is returned whole with plainOut 0; inside an editable range the answer is
// the text run at the position.
QelError DXmlWordModel::GetFieldAt(uint32_t story, uint32_t position, uint32_t* startOut, uint32_t* endOut,
                                   uint8_t* plainOut) {
    QelError e = SetActiveStory(story);
    if (e != kQelOk)
        return e;
    const uint32_t length = storyMapper->activeLength;
    // At or past the end a one-position stretch just behind the text is reported, length to length
    // + 1, so a caller stepping through the story still gets a range that moves it on.
    if (position >= length) {
        if (startOut)
            *startOut = length;
        if (endOut)
            *endOut = length + 1;
        if (plainOut)
            *plainOut = 0;
        return kQelOk;
    }
    const uint32_t global = GlobalOf(storyMapper, position);
    uint32_t index = 0, start = 0, end = 0;
    uint16_t flag = 1;
    e = editable->FindRange(global, &index);
    if (e == kQelOk)
        e = editable->GetRange(index, &start, &end, &flag);
    if (e != kQelOk)
        return e;
    if (flag != kEditableRange) {
        storyMapper->ToStoryCp(start, &start, true);
        storyMapper->ToStoryCp(end, &end, true);
        if (startOut)
            *startOut = start;
        if (endOut)
            *endOut = end;
        if (plainOut)
            *plainOut = 0;
        return kQelOk;
    }
    uint32_t flags = 0;
    return GetTextRun(story, position, startOut, endOut, plainOut, &flags);
}

// Every range kind other than editable counts as locked, and so does a missing plex or a failed
// lookup: when in doubt the text may not be edited.
bool DXmlWordModel::IsLockedText(uint32_t globalPosition) {
    uint32_t index = 0, start = 0, end = 0;
    uint16_t flag = kLockedRange;
    if (!editable || editable->FindRange(globalPosition, &index) != kQelOk ||
        editable->GetRange(index, &start, &end, &flag) != kQelOk)
        return true;
    return flag != kEditableRange;
}

// Answers whether an edit of this range of document CPs would reach a bound range. A missing plex
// or a failed lookup answers no, the opposite of IsLockedText.
bool DXmlWordModel::TouchesBoundText(uint32_t globalStart, uint32_t globalEnd) {
    if (!editable)
        return false;
    // A deletion touches every range it covers. An insertion touches the range at its place, and the
    // range before it too unless a mark ends that (typed text joins the run of the character before it).
    uint32_t first = globalStart;
    uint32_t storyCp = 0;
    if (storyMapper)
        storyMapper->ToStoryCp(globalStart, &storyCp, true);
    // The step back is taken only inside the story: at story CP 0 the character before belongs to
    // another story.
    if (globalEnd == globalStart && storyCp > 0) {
        uint16_t before = 0;
        // Characters 13 and 7 are the marks meant above. Inserting at 20 after a letter starts the
        // search at 19, after character 13 it stays at 20. A character that cannot be read counts
        // as no mark, so the range before it is looked at too.
        if (GetCharacter(globalStart - 1, &before, 1) != kQelOk || (before != 13 && before != 7))
            first = globalStart - 1;
    }
    // Last is inclusive: deleting 10 to 15 examines positions 10 to 14, and an insertion ends at
    // its own place.
    const uint32_t last = globalEnd > globalStart ? globalEnd - 1 : globalStart;
    for (uint32_t at = first; at <= last;) {
        uint32_t index = 0, start = 0, end = 0;
        uint16_t flag = kEditableRange;
        if (editable->FindRange(at, &index) != kQelOk || editable->GetRange(index, &start, &end, &flag) != kQelOk)
            return false;
        if (flag == kBoundRange)
            return true;
        // Each pass jumps to the end of the range just examined; one that does not end beyond the
        // current position would stop the walk from advancing.
        if (end <= at)
            return false;
        at = end;
    }
    return false;
}

QelError DXmlWordModel::GetCharClass(uint32_t story, uint32_t position, uint32_t* classOut,
                                     uint32_t* breakKindOut) {
    QelError e = SetActiveStory(story);
    if (e != kQelOk)
        return e;
    uint32_t cls = 1, brk = 0;
    // The call's own result is not looked at. Class 1 and break kind 0 are the answers whenever
    // the part leaves the two variables alone.
    GetStoryPart(story)->GetCharacterClass(GlobalOf(storyMapper, position), &cls, &brk);
    if (classOut)
        *classOut = cls;
    if (breakKindOut)
        *breakKindOut = brk;
    return kQelOk;
}

QelError DXmlWordModel::GetFontCount(uint32_t* countOut) {
    if (!countOut)
        return generalErrInvalidParameter;
    *countOut = fonts ? fonts->GetFontCount() : 0;
    return kQelOk;
}

QelError DXmlWordModel::GetFontName(uint32_t index, FontDesc* fontOut) {
    if (!fonts)
        return generalErrNotInitialized;
    return fonts->GetFont(index, fontOut);
}

QelError DXmlWordModel::GetFieldValue(uint32_t story, uint32_t position, DFieldValue* valueOut) {
    if (!valueOut)
        return generalErrInvalidParameter;
    // The value is emptied before anything else, so the early kQelOk returns below all mean "no
    // value to report" and never leave data from an earlier use.
    valueOut->Reset();
    QelError e = SetActiveStory(story);
    uint32_t type = 0, begin = 0, separator = 0, end = 0;
    uint8_t nested = 0;
    if (e == kQelOk)
        e = FindFieldBounds(position, &type, &begin, &separator, &end, &nested);
    // With begin at this marker value nothing more is looked up, and the caller gets the emptied
    // value together with kQelOk.
    if (e != kQelOk || begin == 0x7ffe7ffe)
        return e;
    uint32_t kind = kFieldKindOther;
    VString target;
    e = GetStoryPart(story)->GetFieldValue(begin, &kind, &target);
    if (e != kQelOk)
        return e;
    switch (kind) {
    case kFieldKindPageRef:
    case kFieldKindBookmarkLink: {
        uint32_t index = 0;
        // Page references and bookmark links name their target, while the field value stores the
        // bookmark's index, so the name has to be resolved first. A name no bookmark carries is no
        // error: the value stays empty. Other lookup failures are passed on.
        const QelError found = bookmarks->FindByName(&target, &index);
        if (found == wpdmErrNotFound)
            return kQelOk;
        if (found != kQelOk)
            return found;
        e = kind == kFieldKindPageRef ? valueOut->SetPageReference(index) : valueOut->SetBookmarkLink(index);
        break;
    }
    case kFieldKindHyperlink:
        e = valueOut->SetAddress(&target);
        break;
    case kFieldKindToc:
        e = valueOut->SetTableOfContents();
        break;
    default:
        return kQelOk;
    }
    if (e == kQelOk) {
        valueOut->fieldStart = begin;
        // With begin 10, separator 25 and end 40, the result is 26 to 40 and the whole field 10 to
        // 41: the separator and the end mark lie outside the result, and both ends are exclusive.
        // The positions are filled in only when a value was set.
        valueOut->resultStart = separator + 1;
        valueOut->resultEnd = end;
        valueOut->fieldEnd = end + 1;
        valueOut->nested = nested;
    }
    return e;
}

// ---- Text boxes ----

QelError DXmlWordModel::GetTextBoxCount(uint32_t, uint32_t* countOut) {
    if (countOut)
        *countOut = 0;
    return kQelOk;
}

// Goes from a text box's anchor to its text: the anchor plex and the text plex run in parallel, so
// the index found in one is valid in the other. The position must hit an anchor exactly, and the
// range returned is in document CPs.
QelError DXmlWordModel::GetTextBoxStoryRange(uint32_t story, uint32_t anchorPosition, uint32_t* startOut,
                                             uint32_t* endOut) {
    QelError e = SetActiveStory(story);
    if (e != kQelOk)
        return e;
    bool found = false;
    uint32_t index = 0;
    e = textBoxRefs->FindCp(GlobalOf(storyMapper, anchorPosition), &found, &index);
    if (e == kQelOk && !found)
        e = wpdmErrIndexOutOfRange;
    if (e == kQelOk)
        e = textBoxTexts->GetRange(index, startOut, endOut, nullptr);
    return e;
}

// The range returned is that of the text box whose text holds the position, taken from the text
// plex; the place of the anchor is not looked up.
QelError DXmlWordModel::GetTextBoxAnchorRange(uint32_t story, uint32_t position, uint32_t* startOut,
                                              uint32_t* endOut) {
    QelError e = SetActiveStory(story);
    if (e != kQelOk)
        return e;
    return textBoxTexts->GetRangeAtCp(GlobalOf(storyMapper, position), startOut, endOut, nullptr);
}

QelError DXmlWordModel::GetTextBoxIndex(uint32_t story, uint32_t position, uint32_t* idOut) {
    QelError e = SetActiveStory(story);
    if (e != kQelOk)
        return e;
    // The buffer takes one whole entry of the text plex, eight words. Word 4 holds the id that the
    // lookups by id below compare with.
    uint32_t data[8] = {};
    e = textBoxTexts->GetRangeAtCp(GlobalOf(storyMapper, position), nullptr, nullptr, data);
    if (e == kQelOk && idOut)
        *idOut = data[4];
    return e;
}

QelError DXmlWordModel::GetTextBoxRangeAt(uint32_t, uint32_t id, uint32_t* startOut, uint32_t* endOut) {
    if (startOut)
        *startOut = 0;
    if (endOut)
        *endOut = 0;
    // The entries are not searched by position but one by one for the id. An id that no entry
    // carries gives 0 to 0 with kQelOk, so the caller has to recognise the empty range.
    for (uint32_t i = 0; i < textBoxTexts->count; ++i) {
        uint32_t data[8] = {}, start = 0, end = 0;
        QelError e = textBoxTexts->GetRange(i, &start, &end, data);
        if (e != kQelOk)
            return e;
        if (data[4] != id)
            continue;
        if (startOut)
            *startOut = start;
        if (endOut)
            *endOut = end;
        return kQelOk;
    }
    return kQelOk;
}

QelError DXmlWordModel::HasTextBoxText(uint32_t, uint32_t id, uint8_t* flagOut) {
    if (flagOut)
        *flagOut = 0;
    for (uint32_t i = 0; i < textBoxTexts->count; ++i) {
        uint32_t data[8] = {};
        QelError e = textBoxTexts->GetRange(i, nullptr, nullptr, data);
        if (e != kQelOk)
            return e;
        // A matching entry is enough: the flag says that the id has a place in the text plex, not
        // that its range holds any characters.
        if (data[4] == id) {
            if (flagOut)
                *flagOut = 1;
            break;
        }
    }
    return kQelOk;
}

// ---- Notes and comments ----

QelError DXmlWordModel::IndexInPlex(void* plex, bool text, uint32_t globalCp, uint32_t* indexOut) {
    // The text argument also states the type behind the void pointer. A text plex is a range plex,
    // where any CP within a note finds that note; a reference plex is a point plex, where only the
    // exact CP of a mark counts. Passing the wrong flag casts the plex to the wrong class.
    if (text)
        return static_cast<DRangePlex*>(plex)->FindRange(globalCp, indexOut);
    bool found = false;
    QelError e = static_cast<DPointPlex*>(plex)->FindCp(globalCp, &found, indexOut);
    if (e == kQelOk && !found)
        e = wpdmErrIndexOutOfRange;
    return e;
}

// Builds the visible number of a note from either side. In the note's own story the position is
// looked up among the note texts, in any other story among the reference marks; both give the same
// index because the two plexes run in parallel.
QelError DXmlWordModel::NoteMarkText(uint32_t story, uint32_t position, bool endnote, VString* textOut) {
    if (!textOut)
        return generalErrInvalidParameter;
    QelError e = SetActiveStory(story);
    if (e != kQelOk)
        return e;
    const uint32_t noteStory = endnote ? kStoryEndnotes : kStoryFootnotes;
    uint32_t index = 0;
    if (story == noteStory)
        e = IndexInPlex(endnote ? endnoteTexts : footnoteTexts, true, GlobalOf(storyMapper, position),
                        &index);
    else
        e = IndexInPlex(endnote ? endnoteRefs : footnoteRefs, false, GlobalOf(storyMapper, position), &index);
    if (e != kQelOk)
        return e;
    // The number is appended, so old text in the caller's string has to go first.
    textOut->Clear();
    // The index counts from 0 and the first number is added to it: the third note with a first
    // number of 1 gives 3, written in the number format kept for its kind of note.
    return ListNumberAppendText(index + uint32_t(endnote ? endnoteFirst : footnoteFirst),
                                endnote ? endnoteFormat : footnoteFormat, textOut);
}

QelError DXmlWordModel::GetFootnoteMarkText(uint32_t story, uint32_t position, VString* textOut) {
    return NoteMarkText(story, position, false, textOut);
}

QelError DXmlWordModel::GetEndnoteMarkText(uint32_t story, uint32_t position, VString* textOut) {
    return NoteMarkText(story, position, true, textOut);
}

// Leads from a footnote's mark to its text through the shared index; GetFootnoteReference goes the
// other way. The endnote and comment versions below work alike. The story passed is the one
// holding the mark, and the range comes back in document CPs, unconverted.
QelError DXmlWordModel::GetFootnoteTextRange(uint32_t story, uint32_t position, uint32_t* startOut,
                                             uint32_t* endOut) {
    QelError e = SetActiveStory(story);
    uint32_t index = 0;
    if (e == kQelOk)
        e = IndexInPlex(footnoteRefs, false, GlobalOf(storyMapper, position), &index);
    if (e == kQelOk)
        e = footnoteTexts->GetRange(index, startOut, endOut, nullptr);
    return e;
}

QelError DXmlWordModel::GetEndnoteTextRange(uint32_t story, uint32_t position, uint32_t* startOut,
                                            uint32_t* endOut) {
    QelError e = SetActiveStory(story);
    uint32_t index = 0;
    if (e == kQelOk)
        e = IndexInPlex(endnoteRefs, false, GlobalOf(storyMapper, position), &index);
    if (e == kQelOk)
        e = endnoteTexts->GetRange(index, startOut, endOut, nullptr);
    return e;
}

QelError DXmlWordModel::GetCommentTextRange(uint32_t story, uint32_t position, uint32_t* startOut,
                                            uint32_t* endOut) {
    QelError e = SetActiveStory(story);
    uint32_t index = 0;
    if (e == kQelOk)
        e = IndexInPlex(commentRefs, false, GlobalOf(storyMapper, position), &index);
    if (e == kQelOk)
        e = commentTexts->GetRange(index, startOut, endOut, nullptr);
    return e;
}

// Here the story passed is the footnotes' own, and any position within a note's text will do. The
// answer is the document CP of the mark that refers to it.
QelError DXmlWordModel::GetFootnoteReference(uint32_t story, uint32_t position, uint32_t* referenceOut) {
    QelError e = SetActiveStory(story);
    uint32_t index = 0;
    if (e == kQelOk)
        e = IndexInPlex(footnoteTexts, true, GlobalOf(storyMapper, position), &index);
    if (e == kQelOk)
        e = footnoteRefs->GetCp(index, referenceOut);
    return e;
}

QelError DXmlWordModel::GetEndnoteReference(uint32_t story, uint32_t position, uint32_t* referenceOut) {
    QelError e = SetActiveStory(story);
    uint32_t index = 0;
    if (e == kQelOk)
        e = IndexInPlex(endnoteTexts, true, GlobalOf(storyMapper, position), &index);
    if (e == kQelOk)
        e = endnoteRefs->GetCp(index, referenceOut);
    return e;
}

QelError DXmlWordModel::GetCommentReference(uint32_t story, uint32_t position, uint32_t* referenceOut) {
    QelError e = SetActiveStory(story);
    uint32_t index = 0;
    if (e == kQelOk)
        e = IndexInPlex(commentTexts, true, GlobalOf(storyMapper, position), &index);
    if (e == kQelOk)
        e = commentRefs->GetCp(index, referenceOut);
    return e;
}

// Builds the mark shown for a comment, its initials in square brackets. As with notes, a position
// in the comments story is looked up in the texts and one elsewhere among the marks, but the
// initials are always stored with the mark's entry.
QelError DXmlWordModel::GetCommentMarkText(uint32_t story, uint32_t position, VString* textOut) {
    if (!textOut)
        return generalErrInvalidParameter;
    QelError e = SetActiveStory(story);
    uint32_t index = 0;
    if (e == kQelOk)
        e = story == kStoryComments
                ? IndexInPlex(commentTexts, true, GlobalOf(storyMapper, position), &index)
                : IndexInPlex(commentRefs, false, GlobalOf(storyMapper, position), &index);
    uint32_t cp = 0;
    Atrd atrd{};
    if (e == kQelOk)
        e = commentRefs->GetEntry(index, &cp, &atrd);
    if (e != kQelOk)
        return e;
    // The initials are stored as bytes: a 16-bit little-endian length, then that many UTF-16
    // units. The bytes 2, 0, 'J', 0, 'D', 0 give "[JD]".
    uint32_t count = uint32_t(atrd.initials[0]) | uint32_t(atrd.initials[1]) << 8;
    // Nine units and two brackets make 11, which fits the 12-unit buffer below; a larger stored
    // length would write past it.
    if (count > 9)
        count = 9;
    char16_t units[12] = {u'['};
    for (uint32_t i = 0; i < count; ++i)
        units[1 + i] = char16_t(atrd.initials[2 + 2 * i] | atrd.initials[3 + 2 * i] << 8);
    units[1 + count] = u']';
    return textOut->SetWide(reinterpret_cast<const WCHAR*>(units), count + 2, kVStringUtf16LE);
}

QelError DXmlWordModel::GetSymbolCharacter(uint32_t story, uint32_t position, VString* characterOut,
                                           uint32_t* fontIndexOut) {
    QelError e = SetActiveStory(story);
    if (e != kQelOk)
        return e;
    uint32_t font = 0;
    e = GetStoryPart(story)->GetSymbolCharacter(GlobalOf(storyMapper, position), characterOut, &font);
    if (e == kQelOk && fontIndexOut)
        *fontIndexOut = font;
    return e;
}

QelError DXmlWordModel::GetPositionalTab(uint32_t story, uint32_t position, uint32_t* alignmentOut,
                                         uint32_t* leaderOut) {
    QelError e = SetActiveStory(story);
    if (e != kQelOk)
        return e;
    uint32_t a = 0, l = 0;
    // The outputs are written only on success, so a caller's defaults survive when the character
    // at the position is no positional tab and the part reports an error.
    e = GetStoryPart(story)->GetPositionalTab(GlobalOf(storyMapper, position), &a, &l);
    if (e == kQelOk) {
        if (alignmentOut)
            *alignmentOut = a;
        if (leaderOut)
            *leaderOut = l;
    }
    return e;
}

// A picture is read straight from the package: a read-only range stream over its stored bytes, inflated
// while read when the entry is deflated. The range is the entry's data as the directory gives it, clamped
// to the file.
QelError DXmlWordModel::GetPictureData(uint32_t story, uint32_t position, uint8_t,
                                       PictureRecord* pictureOut) {
    if (!pictureOut)
        return generalErrInvalidParameter;
    *pictureOut = PictureRecord{};
    QelError e = SetActiveStory(story);
    if (e != kQelOk)
        return e;
    GraphicInfo info{};
    std::string target;
    e = GetStoryPart(story)->GetPictureData(GlobalOf(storyMapper, position), &info, &target);
    // From here on a picture that cannot be read is mostly reported as kQelOk with the record
    // still empty. The caller has to test pictureData, not just the return code.
    if (e != kQelOk || target.empty() || !file)
        return e;
    ZipVFileContext context{};
    ZipFileFuncs funcs{};
    unzFile reader = ZipOpenVFileReader(file, &context, &funcs);
    if (!reader)
        return kQelOk;
    uint32_t headerOffset = 0, headerLength = 0, fileSize = 0;
    unz_file_info entry{};
    // The entry must be found, stored (method 0) or deflated (method 8), and not encrypted, which
    // is bit 0 of the ZIP flags. Anything else cannot be streamed from the raw bytes.
    bool ok = unzLocateFile(reader, target.c_str(), kUnzIgnoreCase) == UNZ_OK &&
              UnzGetCurrentFileRawInfo(reader, &headerOffset, &headerLength, &entry) == UNZ_OK &&
              (entry.compression_method == 0 || entry.compression_method == 8) && !(entry.flag & 1);
    (void)unzClose(reader);
    if (!ok)
        return kQelOk;
    bool wasOpen = false;
    (void)file->IsOpen(&wasOpen);
    // The file is opened only to learn its size and closed again only if it was closed before, so
    // a user who already has it open is not disturbed.
    if (!wasOpen && file->Open(kVFileReadOnly) != kQelOk)
        return kQelOk;
    (void)file->GetSize(&fileSize);
    if (!wasOpen)
        (void)file->Close();
    // The sums are made in 64 bits, because a header offset, its length and the compressed size
    // can together exceed 32 bits. Once limited to the file size, the results fit the 32-bit
    // arguments of AttachFileRange.
    const uint64_t dataStart = uint64_t(headerOffset) + headerLength;
    uint64_t dataEnd = dataStart + entry.compressed_size;
    if (dataStart > fileSize)
        return kQelOk;
    if (dataEnd > fileSize)
        dataEnd = fileSize;
    auto* range = new (std::nothrow) VFileStream();
    if (!range)
        return wordErrMemoryError;
    e = range->AttachFileRange(file, uint32_t(dataStart), uint32_t(dataEnd), 1);
    if (e != kQelOk) {
        range->Release();
        return e;
    }
    IQelStream* data = range;
    if (entry.compression_method != 0) {
        // A deflated picture is inflated on the way by the platform's zlib stream, fed the entry's raw
        // deflate bytes; without one, or when the bytes do not inflate, the picture is reported absent
        // rather than handed out as compressed bytes.
        IQelStream* zlibStream = nullptr;
        // Without a platform the stream counts as unavailable, and a creation that reports success
        // but returns no stream is treated the same, so the steps below never run on a null
        // stream.
        QelError made = platform ? platform->CreateZlibStream(&zlibStream) : generalErrUnknownProc;
        if (made == kQelOk && !zlibStream)
            made = generalErrUnknownProc;
        if (made == kQelOk)
            made = platform->SetRawDeflateSource(zlibStream, range);
        range->Release(); // the zlib stream holds its own reference when it took the source
        // Inflated once through, so the players know the size they read against.
        if (made == kQelOk)
            made = InflatePictureThrough(zlibStream);
        if (made != kQelOk) {
            // The stream may have been created before a later step failed, so it is released here;
            // range was already given up above and must not be touched again.
            if (zlibStream)
                zlibStream->Release();
            return kQelOk;
        }
        data = zlibStream;
    }
    // The key is the place of the entry's data in the package, so two occurrences of the same
    // image entry share one key and different entries get different ones.
    pictureOut->pictureKey = uint32_t(dataStart);
    pictureOut->pictureType = 8;
    pictureOut->nativeWidth = int32_t(info.width);
    pictureOut->nativeHeight = int32_t(info.height);
    // The one reference still held here passes to the record, so whoever takes the record has to
    // release the stream.
    pictureOut->pictureData = data;
    return kQelOk;
}

// ---- Tables and paragraphs ----

QelError DXmlWordModel::GetParagraphPropsAt(uint32_t position, uint32_t* startOut, uint32_t* endOut,
                                            ParagraphProperties* propertiesOut) {
    if (!storyPlex)
        return generalErrNotInitialized;
    uint32_t start = 0, end = 0;
    LvcElement element{};
    QelError e = StoryElementAt(storyPlex, position, &start, &end, &element);
    if (e != kQelOk)
        return e;
    if (startOut)
        *startOut = start;
    if (endOut)
        *endOut = end;
    // Asking for the range alone stops here, without reading any format from the XML.
    if (!propertiesOut)
        return kQelOk;
    e = GetStoryPart(storyMapper->StoryOfGlobalCp(start))->GetParagraphFormat(start, propertiesOut);
    if (e != kQelOk)
        return e;
    // The table marks the base's editing rules go by, as a .doc paragraph carries them: its nesting, the
    // row end mark, and for nested tables the cell's last paragraph and the row end apart.
    ParagraphProperties& pap = *propertiesOut;
    pap.inTable = element.level > 0 ? 1 : 0;
    pap.tableDepth = element.level;
    const bool rowEnd = element.level > 0 && (element.flags & kStoryElementRowEnd);
    // At nesting level 1 a row end sets tableRowEnd; at level 2 or deeper it sets innerTableRowEnd
    // instead. A cell end at level 2 sets innerTableCell unless the element is also a row end,
    // while one at level 1 sets none of the three.
    pap.tableRowEnd = rowEnd && element.level == 1 ? 1 : 0;
    pap.innerTableRowEnd = rowEnd && element.level > 1 ? 1 : 0;
    pap.innerTableCell = element.level > 1 && !rowEnd && (element.flags & kStoryElementCellEnd) ? 1 : 0;
    return kQelOk;
}

QelError DXmlWordModel::GetCharacterPropsAt(uint32_t position, uint32_t* runStartOut, uint32_t* runEndOut,
                                            CharacterProperties* propertiesOut, uint8_t) {
    if (!storyMapper)
        return generalErrNotInitialized;
    // The part is always given a record to fill, so a caller interested only in the run's ends may
    // pass null.
    CharacterProperties scratch{};
    uint32_t start = 0, end = 0;
    QelError e = GetStoryPart(storyMapper->StoryOfGlobalCp(position))
                     ->GetRunFormatAt(position, static_cast<DFld*>(activeFieldPlex), &start, &end,
                                      propertiesOut ? propertiesOut : &scratch);
    if (e != kQelOk)
        return e;
    if (runStartOut)
        *runStartOut = start;
    if (runEndOut)
        *runEndOut = end;
    return kQelOk;
}

// Finds the table row at a document CP for the given nesting level and, on request, its
// properties. SetTableRowPropsAt passes a null record to get the range alone.
QelError DXmlWordModel::GetTableRowPropsAt(uint32_t position, uint32_t level, uint32_t* startOut,
                                           uint32_t* endOut, TableRowProperties* rowOut) {
    if (!storyPlex)
        return generalErrNotInitialized;
    uint32_t start = 0, end = 0;
    QelError e = storyPlex->GetListRun(position, level, &start, &end);
    if (e != kQelOk)
        return e;
    if (startOut)
        *startOut = start;
    if (endOut)
        *endOut = end;
    // The row's properties are read at its end mark, the last position of the run; an end of 0
    // means there is no such position, and the record is left untouched.
    if (!rowOut || end == 0)
        return kQelOk;
    return GetStoryPart(storyMapper->StoryOfGlobalCp(start))->GetTableRowProperties(end - 1, rowOut);
}

// Finds a cell's range by looking outward from the element at position: backwards to the element
// that closed the previous cell or row, then forwards to the one that closes this cell. With three
// elements at the level, where the first and third end cells, a position in the second gives the
// second and third.
QelError DXmlWordModel::GetTableCellRangeAt(uint32_t position, uint32_t level, uint32_t* startOut,
                                            uint32_t* endOut) {
    if (!storyPlex)
        return generalErrNotInitialized;
    uint32_t index = 0;
    QelError e = storyPlex->FindRange(position, &index);
    if (e != kQelOk)
        return e;
    // When nothing before the position ends a cell or leaves the table, the cell starts with the
    // very first element.
    uint32_t first = 0;
    for (uint32_t i = index; i > 0; --i) {
        LvcElement el{};
        e = storyPlex->DRangePlex::GetRange(i - 1, nullptr, nullptr, &el);
        if (e != kQelOk)
            return e;
        const bool ends = el.level == level && (el.flags & (kStoryElementRowEnd | kStoryElementCellEnd));
        // The cell starts right after an element that ends a cell or row at this level, or after
        // one at a shallower level, which lies outside the table. Deeper elements belong to tables
        // nested in the cell and are passed over.
        if (ends || el.level < level) {
            first = i;
            break;
        }
    }
    uint32_t start = 0, end = 0;
    e = storyPlex->DRangePlex::GetRange(first, &start, nullptr, nullptr);
    for (uint32_t i = index; e == kQelOk && i < storyPlex->count; ++i) {
        LvcElement el{};
        uint32_t s = 0, t = 0;
        e = storyPlex->DRangePlex::GetRange(i, &s, &t, &el);
        end = t;
        // Only a cell end at the same level closes the cell; cell ends of nested tables are
        // skipped. If none follows, the end stays at that of the last element read.
        if (e == kQelOk && el.level == level && (el.flags & kStoryElementCellEnd))
            break;
    }
    if (e == kQelOk) {
        if (startOut)
            *startOut = start;
        if (endOut)
            *endOut = end;
    }
    return e;
}

QelError DXmlWordModel::IsInTable(uint32_t position, uint8_t* flagOut) {
    if (!flagOut || !storyPlex)
        return generalErrInvalidParameter;
    *flagOut = 0;
    uint32_t start = 0, end = 0;
    LvcElement el{};
    QelError e = StoryElementAt(storyPlex, position, &start, &end, &el);
    // The flag is narrower than the name suggests: it is set only when position is the final
    // position of an element that ends a cell, which is where the cell's end mark stands.
    // Elsewhere in a table it stays 0.
    if (e == kQelOk && end == position + 1 && (el.flags & kStoryElementCellEnd))
        *flagOut = 1;
    return e;
}

QelError DXmlWordModel::GetSubDocumentRange(uint32_t position, uint32_t* startOut, uint32_t* endOut) {
    if (!storyMapper)
        return generalErrNotInitialized;
    // The story is the mapper's active one, not one derived from position. For notes, comments and
    // text boxes the answer is the single note or box around position, which goes to the plex
    // unconverted and so has to be a document CP.
    switch (storyMapper->activeStory) {
    case kStoryMain:
        if (startOut)
            *startOut = 0;
        if (endOut)
            *endOut = fib.GetCcpText();
        return kQelOk;
    case kStoryFootnotes:
        return footnoteTexts->GetRangeAtCp(position, startOut, endOut, nullptr);
    case kStoryComments:
        return commentTexts->GetRangeAtCp(position, startOut, endOut, nullptr);
    case kStoryEndnotes:
        return endnoteTexts->GetRangeAtCp(position, startOut, endOut, nullptr);
    case kStoryTextBoxes:
        return textBoxTexts->GetRangeAtCp(position, startOut, endOut, nullptr);
    // For the remaining stories the outputs are left untouched, so the caller has to set them
    // before calling.
    default:
        return kQelOk;
    }
}

// ---- Lists ----

QelError DXmlWordModel::GetListInfoAt(uint32_t story, uint32_t position, uint32_t listId, uint32_t level,
                                      CharacterProperties* propertiesOut) {
    if (!propertiesOut)
        return generalErrInvalidParameter;
    QelError e = SetActiveStory(story);
    uint32_t start = 0, end = 0;
    if (e == kQelOk)
        e = StoryElementAt(storyPlex, GlobalOf(storyMapper, position), &start, &end, nullptr);
    // A list number takes its look from the paragraph mark, the last position of the paragraph, so
    // the mark's run properties are read first. The level's own properties then go into the same
    // record, which is why this order matters.
    if (e == kQelOk && end > 0)
        e = GetCharacterPropsAt(end - 1, nullptr, nullptr, propertiesOut, 0);
    if (e != kQelOk)
        return e;
    return numbers->GetLevelRunProps(listId, level, propertiesOut);
}

// Reads one list level from the numbering part and spreads it over the outputs, each of which may
// be null. GetListLevelStart is the same call with only the record asked for.
QelError DXmlWordModel::GetListLevelFormat(uint32_t listId, uint32_t level, ListLevelRecord* levelOut,
                                           uint16_t** templateOut, uint32_t* templateLengthOut,
                                           uint32_t* valueOut) {
    if (!numbers)
        return generalErrNotInitialized;
    const uint16_t* text = nullptr;
    uint16_t length = 0;
    XmlLevelAttributes attributes{};
    bool overridden = false;
    QelError e = numbers->GetLevel(listId, level, &text, &length, &attributes, &overridden);
    if (e != kQelOk)
        return e;
    if (levelOut) {
        levelOut->startAt = attributes.start;
        levelOut->numberFormat = attributes.format;
        levelOut->alignment = attributes.justification;
        levelOut->follower = attributes.follower;
        levelOut->startOverridden = overridden ? 1 : 0;
        levelOut->restartLevel = attributes.restart;
    }
    // This output receives whether the start is overridden, 1 or 0, the same fact as
    // startOverridden in the record, and no number of the list.
    if (valueOut)
        *valueOut = overridden ? 1 : 0;
    if (templateLengthOut)
        *templateLengthOut = length;
    // The template is copied into a zero-terminated block of length + 1 units that the caller
    // frees with free. An empty template still yields a block, holding just the terminator.
    if (templateOut) {
        *templateOut = static_cast<uint16_t*>(std::calloc(size_t(length) + 1, sizeof(uint16_t)));
        if (!*templateOut)
            return wordErrMemoryError;
        // With a length of 0 the text pointer may still be null, and memcpy must not be given a
        // null pointer even for no bytes.
        if (length)
            std::memcpy(*templateOut, text, size_t(length) * 2);
    }
    return kQelOk;
}

QelError DXmlWordModel::GetListLevelStart(uint32_t listId, uint32_t level, ListLevelRecord* levelOut) {
    return GetListLevelFormat(listId, level, levelOut, nullptr, nullptr, nullptr);
}

uint32_t DXmlWordModel::GetListDefinition(uint32_t, ListLevelRecord* record) {
    // The answer comes from a record filled earlier, not from the list: it is the low byte of its
    // restart level, and the first argument is ignored.
    return record ? uint32_t(record->restartLevel & 0xFF) : 0;
}

QelError DXmlWordModel::GetNextParagraphStyle(uint32_t styleIndex, uint32_t* nextStyleOut) {
    if (!styles)
        return generalErrNotInitialized;
    return styles->GetNextStyle(styleIndex, nextStyleOut);
}

// ---- Selection, accessors, caches ----

QelError DXmlWordModel::StoreSelection(uint32_t count, const CpRange* ranges, uint8_t recordFlag) {
    if (!selection || !storyMapper)
        return generalErrNotInitialized;
    selection->Clear();
    // The ranges are positions within their story, so the story is kept with them;
    // IsCommandEnabled switches back to it before it converts them to document CPs.
    selection->story = storyMapper->activeStory;
    for (uint32_t i = 0; i < count; ++i) {
        QelError e = selection->AddRange(ranges[i].start, ranges[i].end);
        if (e != kQelOk)
            return e;
        // The selection keeps the range as given, with start after end when it was made backwards.
        // Resolving field codes needs the ends in order, so it works on an ordered copy.
        const CpRange r = OrderedRange(ranges[i]);
        if ((e = ResolveFieldCodes(r.start, r.end)) != kQelOk)
            return e;
    }
    // The pending change is closed only after every range has been stored and resolved; an error
    // earlier leaves it open, along with the ranges added so far.
    return recordFlag ? EndPendingChange() : kQelOk;
}

DWordState* DXmlWordModel::GetWordState() {
    return state;
}
DDataMessenger* DXmlWordModel::GetDataMessenger() {
    return messenger;
}
// The FIB is a member of the model, so the pointer is valid only as long as the model lives and
// must not be deleted.
IFib* DXmlWordModel::GetFib() {
    return &fib;
}
DLvc* DXmlWordModel::GetLvc() {
    return storyPlex;
}
DBkmkMgr* DXmlWordModel::GetBookmarkManager() {
    return bookmarks;
}

QelError DXmlWordModel::ResetCachedPositions() {
    // The parts for notes and comments can be missing from a document, so each pointer is tested
    // before its caches are dropped.
    for (DXmlDomainPart* p : {static_cast<DXmlDomainPart*>(mainPart), static_cast<DXmlDomainPart*>(footnotes),
                              static_cast<DXmlDomainPart*>(endnotes), static_cast<DXmlDomainPart*>(comments)})
        if (p)
            p->ClearCaches();
    return kQelOk;
}

QelError DXmlWordModel::ResetLookupCache() {
    if (!deleteQueue)
        return kQelOk;
    deleteQueue->ReleaseAll();
    return kQelOk;
}

// The messenger is refreshed before the parts' caches are dropped, so nothing cached during the
// refresh is left behind.
QelError DXmlWordModel::RefreshDataObjects() {
    if (messenger)
        messenger->Refresh();
    return ResetCachedPositions();
}

QelError DXmlWordModel::ResetXmlPosition() {
    pendingInsertionCp = kDocxNoPendingInsertion;
    return kQelOk;
}

QelError DXmlWordModel::GetAnchorKind(uint32_t, uint32_t, uint32_t* kindOut) {
    if (kindOut)
        *kindOut = 0;
    return kQelOk;
}

// ---- Command states ----

QelError DXmlWordModel::IsCommandEnabled(uint32_t command, uint8_t* enabledOut) {
    if (!enabledOut)
        return generalErrInvalidParameter;
    *enabledOut = 0;
    const bool pending = generalJournal && generalJournal->stepOpen;
    const uint32_t count = selection ? selection->count : 0;
    // Only the first range of the selection is examined below; further ranges matter just through
    // their count.
    const CpRange first = count ? selection->ranges[0] : CpRange{0, 0};
    uint32_t code = 0, level = 0, flags = 0;
    QelError e = kQelOk;
    // Commands 2 to 4 depend on the table around the selection, so only they pay for this lookup.
    // Without a selection it is skipped and flags stays 0, which leaves command 2 enabled and the
    // other two disabled.
    if (command >= 2 && command <= 4 && count) {
        // The selection's positions count within its own story: that story maps them to the document.
        e = SetActiveStory(selection->story);
        if (e != kQelOk)
            return e;
        // A selection made backwards has its start after its end; the table lookup is given the
        // lower position first.
        const uint32_t a = first.start < first.end ? first.start : first.end;
        const uint32_t b = first.start < first.end ? first.end : first.start;
        uint32_t ga = 0, gb = 0;
        storyMapper->ToGlobalCp(a, &ga);
        storyMapper->ToGlobalCp(b, &gb);
        e = GetTableContext(ga, gb, &code, &level, &flags);
        if (e != kQelOk)
            return e;
    }
    switch (command) {
    // Command 0 needs a step before the undo position or one still open. Command 1 needs steps
    // after the undo position and none open.
    case 0:
        *enabledOut = (state && state->undoPosition > 0) || pending ? 1 : 0;
        break;
    case 1:
        *enabledOut = state && state->undoPosition < state->stepCount && !pending ? 1 : 0;
        break;
    case 2:
        *enabledOut = flags == 0 ? 1 : 0;
        break;
    case 3:
        *enabledOut = (flags & 4) ? 1 : 0;
        break;
    case 4:
        *enabledOut = count == 1 && selection->story == kStoryMain && !(flags & 2) ? 1 : 0;
        break;
    // Commands 5 and 6 need something selected: one range with differing ends, or several ranges,
    // which are not checked for being empty.
    case 5:
    case 6:
        *enabledOut = count > 1 || (count == 1 && first.start != first.end) ? 1 : 0;
        break;
    case 7: {
        uint32_t begin = 0, info = 0;
        e = GetSelectionFieldInfo(&begin, &info);
        *enabledOut = e == kQelOk && !(info & 0x2b) ? 1 : 0;
        break;
    }
    // Command 8 asks two things in turn: that the selection's field info is 0, and that
    // GetFieldValue leaves the value's kind at 0. The position is read in the selection's own
    // story, which this makes the active one.
    case 8: {
        uint32_t begin = 0, info = 0;
        e = GetSelectionFieldInfo(&begin, &info);
        if (e == kQelOk && info == 0) {
            DFieldValue value;
            e = GetFieldValue(selection->story, begin, &value);
            *enabledOut = e == kQelOk && value.kind == 0 ? 1 : 0;
        }
        break;
    }
    default:
        break;
    }
    // A failed lookup in commands 7 and 8 is returned together with a disabled state, since
    // enabledOut was cleared at the start.
    return e;
}

QelError DXmlWordModel::EndFind() {
    return EndFindSearch();
}
QelError DXmlWordModel::ClearWriteReservation() {
    return kQelOk;
}
// An earlier save's stamp describes the package that save replaced. It goes before the save is marked
// under way: an open after a run ended inside this save reads a stamp as this save's own, and one that
// no longer matches the package would make it drop the work files as already saved.
QelError DXmlWordModel::PrepareSave() {
    // Without a file, a platform or a document id text the stamp step is skipped and the save may
    // go on; otherwise a failure to remove the stamp is returned to the caller.
    return file && platform && documentIdText[0] ? RemoveSaveStamp() : kQelOk;
}

// ---- Editing: the operations that change the document come with the model's editing ----

}  // namespace scribon
