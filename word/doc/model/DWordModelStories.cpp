// The .doc model's answers about runs, character kinds, fields, notes, comments, text boxes and symbols.
#include "word/doc/model/DWordModel.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/io/IQelStream.h"
#include "foundation/text/VString.h"
#include "word/doc/DDop.h"
#include "word/doc/DTextObject.h"
#include "word/doc/anchors/DFld.h"
#include "word/doc/anchors/DFndRef.h"
#include "word/doc/anchors/DHdd.h"
#include "word/doc/drawing/DShapeMgr.h"
#include "word/model/model/ModelHelpers.h"
#include "word/model/plex/DRangePlex.h"

namespace scribon {

namespace {

// Marks the run cache as empty, and in GetFieldAt also a field begin or end not yet found.
constexpr uint32_t kStoriesEmpty = 0x7ffe7ffe;
// Bits, not alternatives: a hidden run inside a field code carries 1 and 8, that is 9.
constexpr uint32_t kRunFieldCode = 1, kRunFieldResult = 2, kRunDeleted = 4, kRunHidden = 8, kRunFieldData = 16;

// The shape manager's story type of a story: the main anchors for the main text and text boxes, the
// header anchors for headers and header text boxes.
uint32_t StoriesAnchorStory(uint32_t story) {
    return (story == kStoryHeaders || story == kStoryHeaderTextBoxes) ? kStoryHeaders : kStoryMain;
}

} // namespace

// ---- Runs ----

QelError DWordModel::GetTextRun(uint32_t story, uint32_t position, uint32_t* runStartOut, uint32_t* runEndOut,
                                uint8_t* isTextOut, uint32_t* runFlagsOut) {
    QelError e = SetActiveStory(story);
    if (e != kQelOk) return e;
    // The cached bounds are story positions without a story number, so a change of story or of
    // anything that shapes a run has to reset them.
    if (runCacheStart != kStoriesEmpty && position >= runCacheStart && position < runCacheEnd) {
        if (runStartOut) *runStartOut = runCacheStart;
        if (runEndOut) *runEndOut = runCacheEnd;
        if (isTextOut) *isTextOut = runCachePlain;
        if (runFlagsOut) *runFlagsOut = runCacheKind;
        return kQelOk;
    }
    const uint32_t length = storyMapper->activeLength;
    // At or past the end the answer is a plain run of one character standing at the end, so length
    // 50 gives 50 to 51. It is not cached.
    if (position >= length) {
        if (runStartOut) *runStartOut = length;
        if (runEndOut) *runEndOut = length + 1;
        if (isTextOut) *isTextOut = 1;
        if (runFlagsOut) *runFlagsOut = 0;
        return kQelOk;
    }
    CharacterProperties chp;
    uint32_t first = 0, limit = 0;
    // The character run gives the widest bounds. The steps below narrow them and gather flags, so
    // the run answered has one set of properties and one field state.
    e = GetCharacterProperties(story, position, &first, &limit, &chp);
    if (e != kQelOk) return e;
    uint32_t kind = 0;
    bool plain = true;
    uint16_t character = 0;
    const bool special = (chp.flags & kChpSpecial) != 0;
    // The character itself matters just for the comment mark and picture tests below, and both
    // need the special flag, so other runs are spared the read.
    if (special) {
        e = GetCharacter(position, &character, 0);
        if (e != kQelOk) return e;
    }
    // Fields, from the marks of the active story's field plex.
    if (activeFieldPlex && activeFieldPlex->count) {
        bool exists = false;
        uint32_t index = 0, markCp = 0;
        Fld fld{};
        // Searching before position + 1 lets a mark standing at position itself be found, which
        // the next test relies on.
        e = activeFieldPlex->FindLastEntryBefore(position + 1, &exists, &index);
        if (e == kQelOk && exists) e = activeFieldPlex->GetEntry(index, &markCp, &fld);
        if (e != kQelOk) return e;
        // A field mark is a run of its own, one character long, flagged as field code and not
        // plain whichever kind of mark it is.
        if (exists && markCp == position) {
            first = position;
            limit = position + 1;
            kind |= kRunFieldCode;
            plain = false;
        } else {
            if (exists) {
                // The kind of mark is in the low five bits; the upper bits are masked off before
                // comparing.
                const uint8_t mark = fld.mark & 0x1F;
                // The nearest mark to the left decides: after a begin comes field code, after a
                // separator the result. After an end mark the text counts as result only when bit
                // 0x40 of its value is set, and otherwise gets no field flag from it.
                if (mark == kFldBegin) kind |= kRunFieldCode;
                else if (mark == kFldSeparator) kind |= kRunFieldResult;
                else if (mark == kFldEnd && (fld.value & 0x40)) kind |= kRunFieldResult;
                if (first < markCp + 1) first = markCp + 1;
            }
            bool after = false;
            uint32_t next = 0, nextCp = 0;
            // The next mark to the right ends the run. With marks at 10 (begin), 20 (separator)
            // and 30 (end) in a character run from 5 to 40, position 15 gives 11 to 20 as code and
            // position 25 gives 21 to 30 as result.
            e = activeFieldPlex->FindFirstEntryAtOrAfter(position + 1, &after, &next);
            if (e == kQelOk && after) e = activeFieldPlex->GetCp(next, &nextCp);
            if (e != kQelOk) return e;
            if (after && nextCp < limit) limit = nextCp;
            // Field code is not plain text, but a field result stays plain unless a later step
            // says otherwise.
            if (kind & kRunFieldCode) plain = false;
        }
    }
    if (chp.flags & kChpDeletedRevision) {
        kind |= kRunDeleted;
        plain = false;
    }
    // Hidden text counts as hidden unless the document properties ask to show it; without document
    // properties it is hidden.
    if ((chp.flags & kChpHidden) && !(dop && dop->ShowsHiddenText())) {
        bool visibleComment = false;
        // A comment mark, special character 5, stays visible despite hidden formatting if it lies
        // in the comment story or commentRefs holds its position.
        if (special && character == 5) {
            bool found = false;
            uint32_t index = 0;
            uint32_t global = 0;
            storyMapper->ToGlobalCp(position, &global);
            visibleComment = story == kStoryComments ||
                             (commentRefs && commentRefs->FindCp(position, &found, &index) == kQelOk && found);
        }
        if (!visibleComment) {
            kind |= kRunHidden;
            plain = false;
        }
    }
    if (chp.flags & kChpFieldResultHidden) {
        kind |= kRunFieldData;
        plain = false;
    }
    if (special && character == 1) {
        // A picture placeholder counts as one character of its own.
        first = position;
        limit = position + 1;
    }
    // Keeps the run at least one character long, so a caller that steps from run end to run end
    // moves forward.
    if (limit <= first) limit = first + 1;
    // The cache is written after the last step that can fail, so an error leaves the previous run
    // in it intact.
    runCacheStart = first;
    runCacheEnd = limit;
    runCachePlain = plain ? 1 : 0;
    runCacheKind = kind;
    if (runStartOut) *runStartOut = first;
    if (runEndOut) *runEndOut = limit;
    if (isTextOut) *isTextOut = runCachePlain;
    if (runFlagsOut) *runFlagsOut = kind;
    return kQelOk;
}

QelError DWordModel::GetFieldAt(uint32_t story, uint32_t position, uint32_t* startOut, uint32_t* endOut,
                                uint8_t* plainOut) {
    QelError e = SetActiveStory(story);
    if (e != kQelOk) return e;
    const uint32_t length = storyMapper->activeLength;
    if (position >= length) {
        if (startOut) *startOut = length;
        if (endOut) *endOut = length + 1;
        if (plainOut) *plainOut = 1;
        return kQelOk;
    }
    // The plain run is the fallback answer. It is widened to a whole field below only when the run
    // is field code or result and a closed field around position is found.
    uint32_t first = 0, limit = 0, kind = 0;
    uint8_t plain = 1;
    e = GetTextRun(story, position, &first, &limit, &plain, &kind);
    if (e != kQelOk) return e;
    if ((kind & (kRunFieldCode | kRunFieldResult)) && activeFieldPlex) {
        // The outermost field: walk the begin and end marks outwards from position.
        uint32_t depth = 0, begin = kStoriesEmpty, end = kStoriesEmpty;
        for (uint32_t i = 0; i < activeFieldPlex->count; ++i) {
            uint32_t cp = 0;
            Fld fld{};
            if ((e = activeFieldPlex->GetEntry(i, &cp, &fld)) != kQelOk) return e;
            const uint8_t mark = fld.mark & 0x1F;
            if (mark == kFldBegin) {
                if (depth == 0) begin = cp;
                ++depth;
            } else if (mark == kFldEnd && depth > 0) {
                --depth;
                if (depth == 0 && begin != kStoriesEmpty && begin <= position && position <= cp) {
                    end = cp;
                    break;
                }
                // This outermost field closed without holding position; forgetting its begin keeps
                // it from being paired with a later end.
                if (depth == 0) begin = kStoriesEmpty;
            }
        }
        if (begin != kStoriesEmpty && end != kStoriesEmpty) {
            // Both marks belong to the range, hence end + 1. A field whose end mark is missing
            // leaves end unset and the run's own bounds stand.
            first = begin;
            limit = end + 1;
            plain = 0;
        }
    }
    if (startOut) *startOut = first;
    if (endOut) *endOut = limit;
    if (plainOut) *plainOut = plain;
    return kQelOk;
}

// ---- Character kinds ----

static uint32_t DocSpecialKind(uint16_t code) {
    // Class numbers for characters that carry the special flag. Codes 1, 2, 5, 8 and 40 need more
    // than the code to decide and are handled in GetCharClass before it falls back to this table;
    // a code not listed gives 0.
    switch (code) {
    case 0: return 24;
    case 3: return 25;
    case 4: return 26;
    case 6: return 27;
    case 7: return 28;
    case 10: return 29;
    case 11: return 30;
    case 12: return 31;
    case 14: return 32;
    case 15: return 33;
    case 16: return 34;
    case 19: return 21;
    case 20: return 22;
    case 21: return 23;
    case 22: return 35;
    case 23: return 36;
    case 24: return 37;
    case 25: return 38;
    case 26: return 39;
    case 27: return 40;
    case 28: return 41;
    case 29: return 42;
    case 30: return 43;
    case 33: return 44;
    case 34: return 45;
    case 35: return 46;
    case 36: return 47;
    case 37: return 48;
    case 38: return 49;
    case 39: return 50;
    case 41: return 51;
    default: return 0;
    }
}

QelError DWordModel::GetCharClass(uint32_t story, uint32_t position, uint32_t* classOut, uint32_t* breakKindOut) {
    if (!classOut || !breakKindOut) return generalErrInvalidParameter;
    QelError e = SetActiveStory(story);
    if (e != kQelOk) return e;
    uint16_t c = 0;
    // The last shown position of a sub-story is classed as a paragraph mark without reading it. At
    // length 20 the closing mark at 19 is not shown, so position 18 is the one taken.
    if (story != kStoryMain && storyMapper->activeLength >= 2 && position == storyMapper->activeLength - 2) {
        c = 13;
    } else {
        e = GetCharacter(position, &c, 0);
        if (e != kQelOk) return e;
    }
    // The special flag is looked up only for codes up to 41, which spares ordinary letters the
    // property lookup. Tab, paragraph mark and space are left out because they keep their ordinary
    // class even when flagged.
    if (c <= 41 && c != 9 && c != 13 && c != 32) {
        uint32_t global = 0;
        storyMapper->ToGlobalCp(position, &global);
        CharacterProperties chp;
        e = GetCharacterPropsAt(global, nullptr, nullptr, &chp, 0);
        if (e != kQelOk) return e;
        if (chp.flags & kChpSpecial) {
            uint32_t kind = 0;
            bool found = false;
            uint32_t index = 0;
            switch (c) {
            case 1: {
                PictureRecord picture{};
                const QelError p = GetPictureData(story, position, 0, &picture);
                // The record may hold a reference to picture data, which is released here whether
                // or not the call succeeded, since only the type is needed.
                if (picture.pictureData) picture.pictureData->Release();
                // A picture that cannot be read, or has type 0, gets class 10; type 7 gets 0 and
                // other types 15.
                kind = (p != kQelOk || picture.pictureType == 0) ? 10 : picture.pictureType == 7 ? 0 : 15;
                break;
            }
            case 2:
                // In the note's own story the mark needs no lookup. Elsewhere it has to be a known
                // reference position, footnotes being tried before endnotes; a mark found in
                // neither keeps class 0.
                if (story == kStoryFootnotes || (footnoteRefs && footnoteRefs->FindCp(position, &found, &index) == kQelOk && found))
                    kind = 18;
                else if (story == kStoryEndnotes ||
                         (endnoteRefs && endnoteRefs->FindCp(position, &found, &index) == kQelOk && found))
                    kind = 19;
                break;
            case 5:
                kind = (story == kStoryComments ||
                        (commentRefs && commentRefs->FindCp(position, &found, &index) == kQelOk && found))
                           ? 20
                           : 0;
                break;
            case 8:
                // Anchors are looked up in the main text and the headers alone, so the same
                // character in another story keeps class 0.
                if ((story == kStoryMain || story == kStoryHeaders) && shapes &&
                    shapes->FindAnchor(StoriesAnchorStory(story), position, &found, &index) == kQelOk && found)
                    kind = 16;
                break;
            case 40: kind = chp.symbolChar ? 17 : 0; break;
            default: kind = DocSpecialKind(c); break;
            }
            // A special character is answered here with break kind 0. One that matched nothing
            // gives class 0, not the class 1 that ordinary text gets below.
            if (kind != 1) {
                *classOut = kind;
                *breakKindOut = 0;
                return kQelOk;
            }
        }
    }
    uint32_t kind = 1, breakKind = 0;
    // Classes of ordinary characters; letters and other unlisted codes keep class 1 and break kind
    // 0. Some codes are in both tables and the special flag decides: code 12 gives class 8 with
    // break kind 4 here, but class 31 with break kind 0 when special.
    switch (c) {
    case 7: kind = 5, breakKind = 3; break;
    case 9: kind = 6, breakKind = 2; break;
    case 11: kind = 4, breakKind = 3; break;
    case 12: kind = 8, breakKind = 4; break;
    case 13: kind = 3, breakKind = 3; break;
    case 14: kind = 9, breakKind = 4; break;
    case 30: kind = 11; break;
    case 31: case 0x200C: case 0x200D: kind = 10; break;
    case 32: case 0x2005: kind = 2, breakKind = 2; break;
    // 150 and 151 are the Windows-1252 codes of the en and em dash. Narrow text is already mapped
    // to Unicode when read, but a wide piece can hold the raw values, so both forms are accepted.
    case 150: case 0x2013: kind = 13; break;
    case 151: case 0x2014: kind = 12; break;
    case 160: kind = 14; break;
    default: break;
    }
    *classOut = kind;
    *breakKindOut = breakKind;
    return kQelOk;
}

// ---- Notes and comments ----

// The index of the reference at position in refs, or, in the note's own story, of the text range that
// holds position.
static QelError DocNoteIndex(uint32_t story, uint32_t noteStory, DPointPlex* refs, DRangePlex* texts,
                             uint32_t position, uint32_t* indexOut) {
    if (!refs || !texts) return generalErrNotInitialized;
    // References and texts run in parallel: the text at an index belongs to the reference at the
    // same index, so either table yields the number of the note.
    if (story == noteStory) return texts->FindRange(position, indexOut);
    bool found = false;
    QelError e = refs->FindCp(position, &found, indexOut);
    // FindCp can succeed without a match. Turning that into an error keeps callers from using an
    // index that names no reference.
    if (e == kQelOk && !found) e = wpdmErrIndexOutOfRange;
    return e;
}

QelError DWordModel::NoteMarkText(uint32_t story, uint32_t position, bool endnote, VString* textOut) {
    if (!textOut) return generalErrInvalidParameter;
    QelError e = SetActiveStory(story);
    uint32_t index = 0;
    const bool inNotes = story == kStoryFootnotes || story == kStoryEndnotes;
    if (e == kQelOk) {
        // The cast gives both arms of the conditional one pointer type.
        DPointPlex* refs = endnote ? static_cast<DPointPlex*>(endnoteRefs) : footnoteRefs;
        DRangePlex* texts = endnote ? endnoteText : footnoteText;
        // Stories other than the two note stories are passed as the main story, so their positions
        // are searched among the references. In a note story of the asked kind the position is
        // searched among the note texts instead.
        e = DocNoteIndex(inNotes ? story : kStoryMain, endnote ? kStoryEndnotes : kStoryFootnotes, refs, texts,
                         position, &index);
    }
    if (e != kQelOk) return e;
    // The index counts from 0, so the third note with a start of 1 is number 3, and with a start
    // of 5 number 7. Without document properties, numbering starts at 1 in format 0.
    const uint32_t start = dop ? (endnote ? dop->GetEndnoteStart() : dop->GetFootnoteStart()) : 1;
    const uint32_t format = dop ? (endnote ? dop->GetEndnoteFormat() : dop->GetFootnoteFormat()) : 0;
    // The number is appended, so old text has to go first.
    textOut->Clear();
    return ListNumberAppendText(start + index, int32_t(format), textOut);
}

QelError DWordModel::GetFootnoteMarkText(uint32_t story, uint32_t position, VString* textOut) {
    return NoteMarkText(story, position, false, textOut);
}

QelError DWordModel::GetEndnoteMarkText(uint32_t story, uint32_t position, VString* textOut) {
    return NoteMarkText(story, position, true, textOut);
}

QelError DWordModel::NoteTextRange(uint32_t story, uint32_t position, DPointPlex* refs, DRangePlex* texts,
                                   uint32_t* startOut, uint32_t* endOut) {
    QelError e = SetActiveStory(story);
    uint32_t index = 0;
    // The story arguments are chosen to differ, which sends DocNoteIndex to the references:
    // position has to be that of a reference mark, not of note text. The story given by the caller
    // is just made active.
    if (e == kQelOk) e = DocNoteIndex(kStoryMain, 0xFF, refs, texts, position, &index);
    if (e == kQelOk) e = texts->GetRange(index, startOut, endOut, nullptr);
    return e;
}

QelError DWordModel::NoteReference(uint32_t story, uint32_t position, DPointPlex* refs, DRangePlex* texts,
                                   uint32_t* referenceOut) {
    QelError e = SetActiveStory(story);
    uint32_t index = 0;
    if (e == kQelOk && !texts) e = generalErrNotInitialized;
    // The way back from note text to its mark: the index of the text range holding position picks
    // the reference with the same index.
    if (e == kQelOk) e = texts->FindRange(position, &index);
    if (e == kQelOk) e = refs->GetCp(index, referenceOut);
    return e;
}

// Position is that of the reference mark; the range answered comes from the note text table.
QelError DWordModel::GetFootnoteTextRange(uint32_t story, uint32_t position, uint32_t* startOut, uint32_t* endOut) {
    return NoteTextRange(story, position, footnoteRefs, footnoteText, startOut, endOut);
}
QelError DWordModel::GetEndnoteTextRange(uint32_t story, uint32_t position, uint32_t* startOut, uint32_t* endOut) {
    return NoteTextRange(story, position, endnoteRefs, endnoteText, startOut, endOut);
}
QelError DWordModel::GetCommentTextRange(uint32_t story, uint32_t position, uint32_t* startOut, uint32_t* endOut) {
    return NoteTextRange(story, position, commentRefs, commentText, startOut, endOut);
}
// Position lies in the note text; the answer is where its reference mark stands.
QelError DWordModel::GetFootnoteReference(uint32_t story, uint32_t position, uint32_t* referenceOut) {
    return NoteReference(story, position, footnoteRefs, footnoteText, referenceOut);
}
QelError DWordModel::GetEndnoteReference(uint32_t story, uint32_t position, uint32_t* referenceOut) {
    return NoteReference(story, position, endnoteRefs, endnoteText, referenceOut);
}
QelError DWordModel::GetCommentReference(uint32_t story, uint32_t position, uint32_t* referenceOut) {
    return NoteReference(story, position, commentRefs, commentText, referenceOut);
}

QelError DWordModel::GetCommentMarkText(uint32_t story, uint32_t position, VString* textOut) {
    if (!textOut) return generalErrInvalidParameter;
    QelError e = SetActiveStory(story);
    uint32_t index = 0;
    // In the comment story position is matched against the comment texts, elsewhere against the
    // reference marks. Either index then selects the reference entry that carries the initials.
    if (e == kQelOk) e = DocNoteIndex(story, kStoryComments, commentRefs, commentText, position, &index);
    uint32_t cp = 0;
    Atrd atrd{};
    if (e == kQelOk) e = commentRefs->GetEntry(index, &cp, &atrd);
    if (e != kQelOk) return e;
    // The initials: a count and at most nine UTF-16 units.
    uint32_t count = ReadU16LE(atrd.initials);
    // Nine initials and two brackets make 11 units, which fit the array of 12. A larger count in
    // the data would run past both the initials and the array.
    if (count > 9) count = 9;
    char16_t units[12] = {u'['};
    // The initials follow the two-byte count, two little-endian bytes each. A count of 2 with A
    // and B gives [AB], which is count + 2 units.
    for (uint32_t i = 0; i < count; ++i) units[1 + i] = char16_t(ReadU16LE(atrd.initials + 2 + 2 * i));
    units[1 + count] = u']';
    return textOut->SetWide(reinterpret_cast<const WCHAR*>(units), count + 2, kVStringUtf16LE);
}

// ---- Text boxes and shapes ----

QelError DWordModel::GetTextBoxCount(uint32_t, uint32_t* countOut) {
    // Reports 0 text boxes for any story.
    if (countOut) *countOut = 0;
    return kQelOk;
}

QelError DWordModel::GetTextBoxStoryRange(uint32_t story, uint32_t anchorPosition, uint32_t* startOut, uint32_t* endOut) {
    if (!shapes) return generalErrNotInitialized;
    // The story is mapped first, so an anchor in a header text box is searched among the header
    // anchors and one in a main text box among the main anchors.
    return shapes->GetAnchorTextRange(StoriesAnchorStory(story), anchorPosition, startOut, endOut);
}

QelError DWordModel::GetTextBoxAnchorRange(uint32_t story, uint32_t position, uint32_t* startOut, uint32_t* endOut) {
    if (!shapes) return generalErrNotInitialized;
    // Makes the same lookup as GetSubDocumentRange for text boxes, but returns the bounds as the
    // shape manager gives them, without converting them to global positions.
    return shapes->GetTextBoxRange(story, position, startOut, endOut);
}

QelError DWordModel::GetTextBoxIndex(uint32_t story, uint32_t position, uint32_t* idOut) {
    if (!shapes || !idOut) return generalErrNotInitialized;
    int32_t id = 0;
    QelError e = shapes->GetTextBoxId(story, position, &id);
    // Written only on success, so a failed lookup leaves the caller's value as it was.
    if (e == kQelOk) *idOut = uint32_t(id);
    return e;
}

QelError DWordModel::GetTextBoxRangeAt(uint32_t story, uint32_t id, uint32_t* startOut, uint32_t* endOut) {
    if (!shapes) return generalErrNotInitialized;
    return shapes->GetShapeTextRange(story, id, startOut, endOut);
}

QelError DWordModel::HasTextBoxText(uint32_t story, uint32_t id, uint8_t* flagOut) {
    if (!flagOut) return generalErrInvalidParameter;
    // Without shapes, or when the lookup fails, the box counts as having no text and the call
    // still succeeds. An empty range counts as no text too.
    uint32_t start = 0, end = 0;
    *flagOut = (shapes && shapes->GetShapeTextRange(story, id, &start, &end) == kQelOk && end > start) ? 1 : 0;
    return kQelOk;
}

QelError DWordModel::GetAnchorKind(uint32_t story, uint32_t position, uint32_t* kindOut) {
    if (!kindOut) return generalErrInvalidParameter;
    *kindOut = kAnchorOther;
    // Without shapes the answer stays kAnchorOther and is not an error.
    if (!shapes) return kQelOk;
    uint32_t spid = 0;
    return shapes->GetAnchorKind(StoriesAnchorStory(story), position, kindOut, &spid);
}

QelError DWordModel::GetSymbolCharacter(uint32_t story, uint32_t position, VString* characterOut,
                                        uint32_t* fontIndexOut) {
    if (!characterOut) return generalErrInvalidParameter;
    CharacterProperties chp;
    QelError e = GetCharacterProperties(story, position, nullptr, nullptr, &chp);
    if (e != kQelOk) return e;
    uint16_t unit = chp.symbolChar;
    // Symbol fonts' characters are kept in the private area.
    if ((unit & 0xFF00) == 0xF000) unit = uint16_t(unit & 0x00FF);
    const WCHAR one[1] = {WCHAR(unit)};
    e = characterOut->SetWide(one, 1, kVStringUtf16LE);
    // Going through uint16_t keeps the index within 16 bits, with no sign extension from a signed
    // field.
    if (e == kQelOk && fontIndexOut) *fontIndexOut = uint32_t(uint16_t(chp.symbolFont));
    return e;
}

}  // namespace scribon
