// The read-only questions of the model base that sit on the concrete models' slots: paragraph and table
// bounds, the table situation of a range, bookmarks, fields, the word count and list numbers.
#include "word/model/model/DWordModelBase.h"

#include "foundation/text/VString.h"
#include "word/model/bookmarks/DBkmkMgr.h"
#include "word/model/journals/SelectionList.h"
#include "word/model/lists/IListFormat.h"
#include "word/model/lists/DListManagerBase.h"
#include "word/model/formats/DFieldValue.h"
#include "appshell/workfiles/IPlatformModelExtender.h"
#include "word/model/model/ModelHelpers.h"
#include "word/model/interface/StoryCpMapper.h"
#include "word/model/plex/DLvc.h"
#include "word/model/plex/DPointPlex.h"

#include <cstdlib>
#include <utility>
#include <vector>

namespace scribon {

namespace {

// Stands for "no position" in both directions: callers pass it for a bound they do not want to
// set, and the field queries return it when nothing was found.
constexpr uint32_t kQueryNone = 0x7ffe7ffe;
constexpr uint8_t kQueryFieldBegin = 19, kQueryFieldSeparator = 20, kQueryFieldEnd = 21;
constexpr uint8_t kQueryFieldNested = 0x40;
// List levels run from 0 to 8; a larger stored level is clamped to 8 before it indexes the arrays
// sized by this constant.
constexpr uint32_t kQueryMaxLevels = 9;
constexpr uint8_t kQueryLeftOutOfNumbering = 0x04;
constexpr uint8_t kQueryRestartNumbering = 0x02;

// Receives the payload of one field plex entry. The type bits have to be masked out with 0x1F
// before comparing, since the upper bits of the first byte are not part of the mark.
struct QueryFieldMark {
    uint8_t mark;  // low five bits: 19, 20 or 21
    uint8_t value; // field type on a begin mark, flags on an end mark
};

} // namespace

// ---- Paragraphs ----

QelError DWordModelBase::GetParagraphBounds(uint32_t story, uint32_t position, uint32_t* startOut, uint32_t* endOut) {
    // Makes the story active first, because the mapper's conversions and activeLength refer to the
    // active story. The ranges in the lvc are in global positions, so the work below is done
    // globally and converted back at the end. The out values are written only on success.
    QelError e = SetActiveStory(story);
    if (e != kQelOk) return e;
    DLvc* lvc = GetLvc();
    if (!lvc) return generalErrNotInitialized;
    uint32_t global = 0, index = 0, start = 0, end = 0;
    storyMapper->ToGlobalCp(position, &global);
    e = lvc->FindRange(global, &index);
    if (e == kQelOk) e = lvc->GetRange(index, &start, &end, nullptr);
    if (e != kQelOk) return e;
    // The mapper gives the global end of a story; taking off the active story's length yields its
    // start. Both limits keep the joining below from running into a neighbouring story.
    const uint32_t storyStart = storyMapper->GlobalEndOfStory(story) - storyMapper->activeLength;
    const uint32_t storyEnd = storyMapper->GlobalEndOfStory(story);
    // A paragraph whose end is no text (a table row's end, a section break) joins its neighbour.
    auto lastRunIsText = [&](uint32_t rangeEnd, bool* text) -> QelError {
        *text = true;
        // An end outside this story counts as text, which stops any joining there.
        if (rangeEnd <= storyStart || rangeEnd > storyEnd) return kQelOk;
        uint32_t runStart = 0, runEnd = 0, flags = 0;
        uint8_t isText = 1;
        // GetTextRun takes story positions, hence the subtraction. The end is exclusive, so the
        // last character sits at rangeEnd - 1.
        QelError r = GetTextRun(story, rangeEnd - 1 - storyStart, &runStart, &runEnd, &isText, &flags);
        *text = isText != 0;
        return r;
    };
    // Going back, each preceding range that does not end in text is absorbed. With ranges 0-10,
    // 10-12 and 12-20, where 10-12 ends in no text, position 15 starts in 12-20, takes in 10-12
    // and stops at 0-10, giving 10-20.
    for (uint32_t i = index; i > 0;) {
        uint32_t s = 0, en = 0;
        if ((e = lvc->GetRange(i - 1, &s, &en, nullptr)) != kQelOk) return e;
        if (en <= storyStart) break;
        bool text = true;
        if ((e = lastRunIsText(en, &text)) != kQelOk) return e;
        if (text) break;
        start = s;
        --i;
    }
    // Going forward, following ranges are added until one ends in text. In the same example
    // position 11 finds 10-12 without a text end and takes in 12-20, so both positions report the
    // same bounds, 10-20.
    bool text = true;
    if ((e = lastRunIsText(end, &text)) != kQelOk) return e;
    for (uint32_t i = index + 1; !text && i < lvc->count; ++i) {
        uint32_t s = 0, en = 0;
        if ((e = lvc->GetRange(i, &s, &en, nullptr)) != kQelOk) return e;
        if (s >= storyEnd) break;
        end = en;
        if ((e = lastRunIsText(en, &text)) != kQelOk) return e;
    }
    storyMapper->ToStoryRange(&start, &end);
    if (startOut) *startOut = start;
    if (endOut) *endOut = end;
    return kQelOk;
}

// ---- Tables ----

QelError DWordModelBase::GetTableRangeAtLevel(uint32_t story, uint32_t position, uint32_t level, uint32_t* start,
                                              uint32_t* end, uint8_t* inTableOut) {
    // start and end are read before they are written: on entry they hold story positions that
    // limit the search, or kQueryNone for no limit, and on success they hold the extent found.
    // Callers must therefore initialise them.
    QelError e = SetActiveStory(story);
    if (e != kQelOk) return e;
    DLvc* lvc = GetLvc();
    if (!lvc || !start || !end) return generalErrInvalidParameter;
    uint32_t global = 0, index = 0, lower = kQueryNone, upper = kQueryNone;
    storyMapper->ToGlobalCp(position, &global);
    if (*start != kQueryNone) storyMapper->ToGlobalCp(*start, &lower);
    if (*end != kQueryNone) storyMapper->ToGlobalCp(*end, &upper);
    LvcElement element{};
    e = lvc->FindRange(global, &index);
    if (e == kQelOk) e = lvc->GetRange(index, nullptr, nullptr, &element);
    if (e != kQelOk) return e;
    uint32_t s = kQueryNone, en = kQueryNone;
    uint8_t inTable = 0;
    // A paragraph nested deeper than the asked level lies in a table there, so the extent is that
    // of the table one level further in. Otherwise the extent is the stretch around the position
    // that stays at the paragraph's own level. With level 0, a paragraph of depth 2 yields the run
    // at level 1 and inTable 1.
    if (element.level > level) {
        e = lvc->FindLevelRunExtent(global, level + 1, lower, upper, &s, &en);
        inTable = 1;
    } else {
        e = lvc->FindSameLevelRunExtent(global, lower, upper, &s, &en);
    }
    if (e != kQelOk) return e;
    storyMapper->ToStoryRange(&s, &en);
    *start = s;
    *end = en;
    if (inTableOut) *inTableOut = inTable;
    return kQelOk;
}

// Describes how a range lies relative to tables; start and end are global positions, unlike in the
// story-based queries. Flags: 1 start is in a table, 2 a table is involved at either end, 4 one
// table holds the whole range, 8 one cell holds it, 0x10 the depths differ or the common table is
// further out than start's own. The level reported is that of the innermost table around start
// that reaches end, or 0.
QelError DWordModelBase::GetTableContext(uint32_t start, uint32_t end, uint32_t* positionCodeOut, uint32_t* levelOut,
                                         uint32_t* flagsOut) {
    DLvc* lvc = GetLvc();
    if (!lvc) return generalErrNotInitialized;
    uint32_t index = 0, flags = 0, code = kQueryNone, level = 0;
    LvcElement atStart{}, atEnd{};
    QelError e = lvc->FindRange(start, &index);
    uint32_t paraStart = 0, paraEnd = 0;
    if (e == kQelOk) e = lvc->GetRange(index, &paraStart, &paraEnd, &atStart);
    if (e != kQelOk) return e;
    const uint32_t depth = atStart.level;
    if (depth > 0) {
        flags = 1;
        level = depth;
        // Steps outward from start's own depth until a table reaches as far as end. If start has
        // depth 2, the inner table ends at 40, the outer at 100, and end is 60, the first pass
        // drops to level 1 and the second stays there. Should no table reach end, level falls to 0
        // and no cell is looked up.
        while (level > 0) {
            uint32_t s = 0, en = 0;
            if ((e = lvc->FindLevelRunExtent(start, level, kQueryNone, kQueryNone, &s, &en)) != kQelOk) return e;
            if (en < end) {
                --level;
                continue;
            }
            uint32_t cellStart = 0, cellEnd = 0;
            if ((e = GetTableCellRangeAt(start, level, &cellStart, &cellEnd)) != kQelOk) return e;
            // A range running past its cell gets code 2. One that stays inside gets 2 if it ends
            // exactly at the cell's end and 0 if it stops earlier.
            if (cellEnd < end) {
                flags |= 2 | 4;
                code = 2;
            } else {
                flags |= 2 | 4 | 8;
                code = end == cellEnd ? 2 : 0;
            }
            break;
        }
    }
    uint32_t endIndex = 0;
    e = lvc->FindRange(end, &endIndex);
    if (e == kQelOk) e = lvc->GetRange(endIndex, nullptr, nullptr, &atEnd);
    if (e != kQelOk) return e;
    if (atEnd.level > 0) flags |= 2;
    // In the example above level 1 differs from depth 2, so 0x10 is set even if the range lies
    // within one cell of the outer table. GetSelectionFieldInfo relies on this to turn such ranges
    // down.
    if (depth != atEnd.level || level != depth) flags |= 0x10;
    // Without a code from a table, the code tells whether the range reaches the end of the
    // paragraph it starts in.
    if (code == kQueryNone) code = end >= paraEnd ? 1 : 0;
    if (positionCodeOut) *positionCodeOut = code;
    if (levelOut) *levelOut = level;
    if (flagsOut) *flagsOut = flags;
    return kQelOk;
}

// Walks the row cell by cell from its start and counts those that end at or before position, which
// makes the result the zero-based index of the cell holding it. With cells 0-5, 5-9 and 9-14,
// position 10 gives 2. Position is global; GetTableCellIndex is the variant for story positions.
QelError DWordModelBase::CountCellsBefore(uint32_t position, uint32_t level, uint32_t* countOut) {
    if (!countOut) return generalErrInvalidParameter;
    uint32_t rowStart = 0, rowEnd = 0;
    QelError e = GetTableRowPropsAt(position, level, &rowStart, &rowEnd, nullptr);
    if (e != kQelOk) return e;
    uint32_t count = 0;
    for (uint32_t at = rowStart; at < rowEnd;) {
        uint32_t cellStart = 0, cellEnd = 0;
        if ((e = GetTableCellRangeAt(at, level, &cellStart, &cellEnd)) != kQelOk) return e;
        // A cell without an end, or one that does not move on, ends the walk rather than looping.
        if (cellEnd == kQueryNone || cellEnd <= at || position < cellEnd) break;
        ++count;
        at = cellEnd;
    }
    *countOut = count;
    return kQelOk;
}

QelError DWordModelBase::GetTableCellIndex(uint32_t story, uint32_t position, uint32_t level, uint32_t* indexOut) {
    QelError e = SetActiveStory(story);
    if (e != kQelOk) return e;
    uint32_t global = 0;
    storyMapper->ToGlobalCp(position, &global);
    return CountCellsBefore(global, level, indexOut);
}

// ---- Bookmarks ----

QelError DWordModelBase::GetBookmarkCount(uint32_t* countOut) {
    if (!countOut) return generalErrInvalidParameter;
    // A model without a bookmark manager answers zero with success, whereas the name and range
    // queries below fail in that case.
    DBkmkMgr* bookmarks = GetBookmarkManager();
    *countOut = bookmarks ? bookmarks->GetCount() : 0;
    return kQelOk;
}

// Flags: 1 the name begins with an underscore, 2 the name is empty, 4 the bookmark starts in the
// headers or in their text boxes.
QelError DWordModelBase::GetBookmarkName(uint32_t index, VString* nameOut, uint32_t* flagsOut) {
    DBkmkMgr* bookmarks = GetBookmarkManager();
    if (!bookmarks || !nameOut) return generalErrInvalidParameter;
    QelError e = bookmarks->GetName(index, nameOut);
    if (e != kQelOk) return e;
    uint32_t flags = 0;
    // The test of the first character needs UTF-16, so a copy is converted and nameOut keeps the
    // encoding it was delivered in. An empty name is neither converted nor indexed.
    VString wide;
    e = wide.Assign(nameOut);
    if (e == kQelOk && wide.GetLength()) e = wide.ConvertTo(kVStringUtf16LE);
    if (e != kQelOk) return e;
    if (wide.GetLength() == 0) flags |= 2;
    else if (wide.GetWideText()[0] == u'_') flags |= 1;
    uint32_t start = 0, end = 0;
    // A range that cannot be read does not fail the call; flag 4 merely stays unset.
    if (bookmarks->GetRange(index, &start, &end) == kQelOk && storyMapper) {
        const uint32_t story = storyMapper->StoryOfGlobalCp(start);
        if (story == kStoryHeaders || story == kStoryHeaderTextBoxes) flags |= 4;
    }
    if (flagsOut) *flagsOut = flags;
    return kQelOk;
}

// The bookmark's start alone decides the story, and both ends are then expressed in that story. As
// a side effect, the bookmark's story stays the active one after the call.
QelError DWordModelBase::GetBookmarkRange(uint32_t index, uint32_t* storyOut, uint32_t* startOut, uint32_t* endOut) {
    DBkmkMgr* bookmarks = GetBookmarkManager();
    if (!bookmarks || !storyMapper) return generalErrNotInitialized;
    uint32_t start = 0, end = 0;
    QelError e = bookmarks->GetRange(index, &start, &end);
    if (e != kQelOk) return e;
    const uint32_t story = storyMapper->StoryOfGlobalCp(start);
    if (story >= kStoryNone) return wpdmErrIndexOutOfRange;
    // Has to come before ToStoryRange, which converts relative to the active story.
    if ((e = SetActiveStory(story)) != kQelOk) return e;
    storyMapper->ToStoryRange(&start, &end);
    if (storyOut) *storyOut = story;
    if (startOut) *startOut = start;
    if (endOut) *endOut = end;
    return kQelOk;
}

// ---- Fields ----

QelError DWordModelBase::FindField(uint32_t story, uint32_t from, uint32_t to, uint32_t kind, uint32_t* beginOut) {
    // Looks for the first field of the wanted kind whose begin mark lies in from..to, with to
    // excluded. Finding none, or having no field plex, is a success with kQueryNone in beginOut,
    // so callers must check the position and not just the error.
    if (!beginOut) return generalErrInvalidParameter;
    *beginOut = kQueryNone;
    QelError e = SetActiveStory(story);
    if (e != kQelOk || !activeFieldPlex) return e;
    // Translates the caller's kind into the type value stored on begin marks: 2 becomes 37, 3
    // becomes 13, and 0 and 1 share 88.
    const uint8_t wanted = kind == 2 ? 37 : kind == 3 ? 13 : kind <= 1 ? 88 : 0;
    bool exists = false;
    uint32_t index = 0;
    if ((e = activeFieldPlex->FindFirstEntryAtOrAfter(from, &exists, &index)) != kQelOk || !exists) return e;
    for (; index < activeFieldPlex->count; ++index) {
        uint32_t cp = 0;
        QueryFieldMark mark{};
        if ((e = activeFieldPlex->GetEntry(index, &cp, &mark)) != kQelOk) return e;
        if (cp >= to) break;
        if ((mark.mark & 0x1F) != kQueryFieldBegin) continue;
        // The mark alone does not settle these cases: kinds 0 and 1 share type 88, and type 1 may
        // turn out to be any kind. The field's value is read to decide.
        if (mark.value == 1 || (mark.value == 88 && wanted == 88)) {
            DFieldValue value;
            // A field whose value cannot be read is not the one looked for.
            if (GetFieldValue(story, cp, &value) == kQelOk && value.kind == kind) {
                *beginOut = cp;
                return kQelOk;
            }
        } else if (mark.value == wanted) {
            *beginOut = cp;
            return kQelOk;
        }
    }
    return kQelOk;
}

// Finds the field around position in two passes over the active story's plex, so the right story
// must be active beforehand. The forward pass finds the end and perhaps the separator; if no field
// begins exactly at position, a backward pass finds the begin. For begin 10, separator 14 and end
// 20, position 16 gets 20 going forward, then 14 and 10 going back.
QelError DWordModelBase::FindFieldBounds(uint32_t position, uint32_t* typeOut, uint32_t* beginOut,
                                         uint32_t* separatorOut, uint32_t* endOut, uint8_t* nestedOut) {
    uint32_t type = 0, begin = kQueryNone, separator = kQueryNone, end = kQueryNone;
    uint8_t nested = 0;
    DPointPlex* plex = activeFieldPlex;
    QelError e = kQelOk;
    if (plex && plex->count) {
        bool exists = false;
        uint32_t first = 0;
        e = plex->FindFirstEntryAtOrAfter(position, &exists, &first);
        int32_t depth = 0;
        for (uint32_t i = first; e == kQelOk && exists && i < plex->count; ++i) {
            uint32_t cp = 0;
            QueryFieldMark mark{};
            if ((e = plex->GetEntry(i, &cp, &mark)) != kQelOk) break;
            const uint8_t m = mark.mark & 0x1F;
            if (m == kQueryFieldBegin) {
                // A begin mark exactly at position opens the field being sought. Later ones open
                // inner fields, whose separators and ends are skipped through depth.
                if (cp == position && begin == kQueryNone) {
                    begin = cp;
                    type = mark.value;
                } else {
                    ++depth;
                }
            } else if (m == kQueryFieldSeparator && depth == 0) {
                separator = cp;
            } else if (m == kQueryFieldEnd) {
                if (depth > 0) {
                    --depth;
                } else {
                    end = cp;
                    nested = (mark.value & kQueryFieldNested) ? 1 : 0;
                    break;
                }
            }
        }
        // Without an end ahead there is no enclosing field, so the backward pass is worth making
        // only when an end was found.
        if (e == kQelOk && begin == kQueryNone && end != kQueryNone) {
            bool before = false;
            uint32_t last = 0;
            e = plex->FindLastEntryBefore(position, &before, &last);
            depth = 0;
            // The index is signed and wide so that it can fall below 0 and end the loop; an
            // unsigned one would wrap round.
            for (int64_t i = last; e == kQelOk && before && i >= 0; --i) {
                uint32_t cp = 0;
                QueryFieldMark mark{};
                if ((e = plex->GetEntry(uint32_t(i), &cp, &mark)) != kQelOk) break;
                const uint8_t m = mark.mark & 0x1F;
                if (m == kQueryFieldBegin) {
                    if (depth == 0) {
                        begin = cp;
                        type = mark.value;
                        break;
                    }
                    --depth;
                } else if (m == kQueryFieldSeparator) {
                    // A separator met going forward lies behind position and takes precedence;
                    // this one applies when position is already past it, in the second part of the
                    // field.
                    if (depth == 0 && separator == kQueryNone) separator = cp;
                } else if (m == kQueryFieldEnd) {
                    // Going backward an end mark is met before its begin. A nested one belongs to
                    // an inner field, which is skipped up to its matching begin.
                    if (mark.value & kQueryFieldNested) ++depth;
                    else break; // position lies outside any field
                }
            }
        }
    }
    if (e != kQelOk) return e;
    // A field is reported whole or not at all: without both begin and end everything is reset,
    // including a separator found on the way. A separator of kQueryNone beside a valid begin means
    // the field has none.
    if (begin == kQueryNone || end == kQueryNone) {
        begin = separator = end = kQueryNone;
        type = 0;
        nested = 0;
    }
    if (typeOut) *typeOut = type;
    if (beginOut) *beginOut = begin;
    if (separatorOut) *separatorOut = separator;
    if (endOut) *endOut = end;
    if (nestedOut) *nestedOut = nested;
    return kQelOk;
}

// Reports the begin of the one field of type 88 that starts in the selection. Any flag set means
// no such answer, and begin is then kQueryNone: 1 more than one of them, 2 a field of another
// type, 4 no field, 8 the selection does not qualify, 32 it reaches the end of its note or
// comment.
QelError DWordModelBase::GetSelectionFieldInfo(uint32_t* beginOut, uint32_t* flagsOut) {
    uint32_t flags = 8, begin = kQueryNone;
    QelError e = kQelOk;
    if (selection && selection->count == 1 && storyMapper) {
        CpRange range{};
        e = selection->GetRange(0, &range, true);
        const uint32_t story = selection->story;
        uint32_t globalStart = 0, globalEnd = 0, code = 0, level = 0, tableFlags = 0;
        if (e == kQelOk) e = SetActiveStory(story);
        storyMapper->ToGlobalCp(range.start, &globalStart);
        storyMapper->ToGlobalCp(range.end, &globalEnd);
        if (e == kQelOk) e = GetTableContext(globalStart, globalEnd, &code, &level, &tableFlags);
        // Accepts a selection that touches no table, or one that lies within a single cell without
        // a change of depth. Of the table flags, 0x18 masks the "one cell" and "depth differs"
        // bits, and only the first may be set.
        bool go = e == kQelOk && (tableFlags == 0 || (tableFlags & 0x18) == 8);
        if (go && (story == kStoryFootnotes || story == kStoryComments || story == kStoryEndnotes)) {
            uint32_t partStart = 0, partEnd = 0;
            if (GetSubDocumentRange(globalStart, &partStart, &partEnd) == kQelOk && globalEnd >= partEnd) {
                flags = 32;
                go = false;
            }
        }
        if (go) {
            flags = 0;
            uint32_t fields = 0;
            if (activeFieldPlex) {
                bool exists = false;
                uint32_t index = 0;
                // Field positions are relative to the story, so the selection's own range is used
                // here and not the global pair computed for the table check. A field that begins
                // before the selection is not counted, even if it reaches into it.
                e = activeFieldPlex->FindFirstEntryAtOrAfter(range.start, &exists, &index);
                for (; e == kQelOk && exists && index < activeFieldPlex->count; ++index) {
                    uint32_t cp = 0;
                    QueryFieldMark mark{};
                    if ((e = activeFieldPlex->GetEntry(index, &cp, &mark)) != kQelOk || cp >= range.end) break;
                    if ((mark.mark & 0x1F) != kQueryFieldBegin) continue;
                    ++fields;
                    if (mark.value == 88) {
                        if (fields == 1) begin = cp;
                        else flags |= 1;
                    } else {
                        flags |= 2;
                        break;
                    }
                }
            }
            if (fields == 0) flags |= 4;
        }
    }
    // The first field's begin may already be stored when a later one sets a flag; it is withdrawn
    // here so that a begin is never delivered together with a flag.
    if (flags) begin = kQueryNone;
    if (beginOut) *beginOut = begin;
    if (flagsOut) *flagsOut = flags;
    return e;
}

// ---- Word count ----

QelError DWordModelBase::GetWordCount(uint32_t* countsOut) {
    // Fills four counters, so the array must have room for four: words, characters without
    // spacing, characters with spacing, and paragraphs that contain word characters. A single
    // selection that is not empty is counted; in all other cases the whole main story is.
    if (!countsOut) return generalErrInvalidParameter;
    countsOut[0] = countsOut[1] = countsOut[2] = countsOut[3] = 0;
    uint32_t story = kStoryMain, from = 0, to = 0;
    if (selection && selection->count == 1) {
        CpRange range{};
        QelError e = selection->GetRange(0, &range, true);
        if (e != kQelOk) return e;
        if (range.start != range.end) {
            story = selection->story;
            from = range.start;
            to = range.end;
        }
    }
    uint32_t storyStart = 0, storyEnd = 0;
    QelError e = GetStoryRange(story, &storyStart, &storyEnd);
    if (e != kQelOk) return e;
    // Still equal when there is no selection or an empty one, which selects the whole story.
    if (from == to) {
        from = storyStart;
        to = storyEnd;
    }
    // Lives outside the loops so that a word split over several runs, for instance by a format
    // change in its middle, is counted once.
    bool wordOpen = false;
    for (uint32_t paragraph = from; paragraph < to;) {
        uint32_t paraStart = 0, paraEnd = 0;
        if ((e = GetParagraphBounds(story, paragraph, &paraStart, &paraEnd)) != kQelOk) return e;
        // Guarantees progress: bounds that do not lie beyond the current position would otherwise
        // repeat the loop for ever. The run end below gets the same treatment.
        if (paraEnd <= paragraph) paraEnd = paragraph + 1;
        bool seen = false;
        for (uint32_t at = paragraph > paraStart ? paragraph : paraStart; at < paraEnd && at < to;) {
            uint32_t runStart = 0, runEnd = 0, flags = 0;
            uint8_t isText = 0;
            if ((e = GetTextRun(story, at, &runStart, &runEnd, &isText, &flags)) != kQelOk) return e;
            if (runEnd <= at) runEnd = at + 1;
            // The list number is not part of the text and is added separately, at the paragraph's
            // first character, so a selection starting mid-paragraph leaves it out. A number "1."
            // with follower 0 adds 1 word, 2 characters and, with spacing, 3. Follower starts at 2
            // because GetListNumberText leaves it alone when there is no number.
            if (at == paraStart) {
                VString number;
                uint32_t alignment = 0, follower = 2;
                if ((e = GetListNumberText(story, at, &number, &alignment, &follower)) != kQelOk) return e;
                if (number.GetLength()) {
                    ++countsOut[0];
                    countsOut[1] += number.GetLength();
                    countsOut[2] += number.GetLength() + (follower <= 1 ? 1 : 0);
                }
            }
            // The nearest of run end, paragraph end and range end. All three lie beyond at, so the
            // walk moves on even over a run that is no text, whose characters are not counted.
            const uint32_t stop = runEnd < paraEnd ? (runEnd < to ? runEnd : to) : (paraEnd < to ? paraEnd : to);
            for (uint32_t cp = at; isText && cp < stop; ++cp) {
                uint32_t kind = 0, breakKind = 0;
                if ((e = GetCharClass(story, cp, &kind, &breakKind)) != kQelOk) return e;
                // Kinds 1 and 11 form words. The second group closes a paragraph, which counts
                // only if a word character was seen since the last closing. The third counts as
                // characters but ends the word, and the fourth adds to the count with spacing
                // alone. Other kinds are ignored and leave an open word open.
                switch (kind) {
                case 1: case 11:
                    if (!wordOpen) ++countsOut[0];
                    ++countsOut[1];
                    ++countsOut[2];
                    wordOpen = true;
                    seen = true;
                    break;
                case 3: case 5: case 8: case 9:
                    if (seen) ++countsOut[3];
                    seen = false;
                    wordOpen = false;
                    break;
                case 12: case 13: case 18: case 19:
                    ++countsOut[1];
                    ++countsOut[2];
                    wordOpen = false;
                    break;
                case 2: case 4: case 6: case 7: case 14:
                    ++countsOut[2];
                    wordOpen = false;
                    break;
                default: break;
                }
            }
            at = stop;
        }
        paragraph = paraEnd;
    }
    return kQelOk;
}

// ---- List numbers ----

QelError DWordModelBase::ComputeListNumbers(uint32_t position, const ListLevelRecord* levels, uint32_t* numbers) {
    // Works out the number at each level up to the paragraph's own by walking back through the
    // earlier paragraphs of the same sequence and counting. The position belongs to the active
    // story. The caller's levels must be filled up to the paragraph's level, and numbers must have
    // room for that many entries plus one.
    DLvc* lvc = GetLvc();
    if (!lvc || !storyMapper) return generalErrNotInitialized;
    uint32_t global = 0, index = 0;
    storyMapper->ToGlobalCp(position, &global);
    LvcElement target{};
    QelError e = lvc->FindRange(global, &index);
    if (e == kQelOk) e = lvc->GetRange(index, nullptr, nullptr, &target);
    if (e != kQelOk) return e;
    const uint32_t targetLevel = LvcListLevel(target) < kQueryMaxLevels ? LvcListLevel(target) : kQueryMaxLevels - 1;
    // Per level, the paragraphs counted so far and the list id of the one counted last, which is
    // the earliest in the text since the walk goes backward.
    uint32_t counters[kQueryMaxLevels] = {}, ids[kQueryMaxLevels] = {};
    struct Override {
        uint32_t number;
        uint32_t list;
    };
    std::vector<Override> overridesOf[kQueryMaxLevels];
    // A paragraph in no list gets only its first entry set; the others keep what the caller put
    // there.
    if (target.listId == 0) {
        numbers[0] = 1;
        return kQelOk;
    }
    // lowest is the smallest level counted so far, previous the level of the paragraph handled
    // just before, which follows in the text, and lastHandled the level where the walk ended.
    uint32_t lowest = kQueryMaxLevels, previous = 0, lastHandled = kQueryMaxLevels;
    // Called when the walk leaves list "from" and enters "to". If "from" overrides its start at
    // this level, the number is fixed from the paragraphs counted up to here: 3 paragraphs and a
    // start of 5 give 3 + 5 - 1 = 7. An entry for "to" is dropped, because meeting that list again
    // further back shows its count did not begin where it was noted.
    auto noteSwitch = [&](uint32_t level, uint32_t from, uint32_t to) -> QelError {
        auto& list = overridesOf[level];
        for (size_t k = 0; k < list.size();)
            if (list[k].list == to) list.erase(list.begin() + k);
            else ++k;
        if (from == 0) return kQelOk;
        ListLevelRecord start{};
        if (GetListLevelStart(from, level, &start) == kQelOk && start.startOverridden)
            list.push_back({counters[level] + uint32_t(start.startAt) - 1, from});
        return kQelOk;
    };
    // The switch must be noted before the counter rises, as the paragraph now being counted
    // already belongs to the other list.
    auto count = [&](uint32_t level, uint32_t listId) -> QelError {
        if (ids[level] != 0 && ids[level] != listId) {
            QelError s = noteSwitch(level, ids[level], listId);
            if (s != kQelOk) return s;
        }
        ids[level] = listId;
        ++counters[level];
        return kQelOk;
    };
    for (int64_t i = index; i >= 0; --i) {
        uint32_t start = 0, end = 0;
        LvcElement element{};
        if ((e = lvc->GetRange(uint32_t(i), &start, &end, &element)) != kQelOk) return e;
        // Other sequences and paragraphs marked as left out neither count nor influence the
        // levels.
        if (element.listId != 0 && element.sequenceKey == target.sequenceKey &&
            !(element.flags & kQueryLeftOutOfNumbering)) {
            const uint32_t level = LvcListLevel(element) < kQueryMaxLevels ? LvcListLevel(element) : kQueryMaxLevels - 1;
            if (level <= targetLevel) {
                ListLevelRecord record = levels[level];
                // The returned limit says which levels restart this one: a paragraph counts as
                // long as no nearer one has a level below the limit. With limit 2, a level 2
                // paragraph no longer counts once a level 1 paragraph has been met between it and
                // the target.
                if (GetListDefinition(level, &record) <= lowest) {
                    if ((e = count(level, element.listId)) != kQelOk) return e;
                }
                // Covers levels jumped over in the text. If a level 0 paragraph is followed
                // directly by one of level 2, level 1 never had a paragraph of its own and is
                // counted once here, with list id 0, provided its limit lets level 0 restart it.
                for (uint32_t o = level + 1; o + 1 <= previous && o < kQueryMaxLevels; ++o) {
                    ListLevelRecord r = o <= targetLevel ? levels[o] : ListLevelRecord{};
                    const uint32_t limit = GetListDefinition(o, &r);
                    if (limit <= lowest && limit >= level + 1)
                        if ((e = count(o, 0)) != kQelOk) return e;
                }
                if (level < lowest) lowest = level;
            }
            previous = level;
            lastHandled = level;
            if (element.flags & kQueryRestartNumbering) break;
        }
        uint32_t storyCp = 0;
        storyMapper->ToStoryCp(start, &storyCp, true);
        // The story's first paragraph has been handled; going further would count paragraphs of
        // another story.
        if (storyCp == 0) break;
    }
    // Levels above the earliest paragraph handled had no paragraph before it and count as if one
    // had been there. If the list opens with a level 2 paragraph and the target follows at level
    // 0, the target's count of 1 becomes 2. A start override still pending is noted first, before
    // the counter changes.
    for (uint32_t j = 0; j < lastHandled && j < kQueryMaxLevels; ++j) {
        if (ids[j] != 0) (void)noteSwitch(j, ids[j], 0);
        ids[j] = 0;
        ++counters[j];
    }
    // A count of 0 would give a number one below the level's start.
    for (uint32_t j = 0; j <= targetLevel; ++j)
        if (counters[j] == 0) counters[j] = 1;
    // The earliest note wins, being the restart nearest to the target. Otherwise the start comes
    // from the list met furthest back at this level, or from the target's own list. A count of 3
    // with start 4 gives 6.
    for (uint32_t j = 0; j <= targetLevel; ++j) {
        if (!overridesOf[j].empty()) {
            numbers[j] = overridesOf[j].front().number;
        } else if (ids[j] != 0 && ids[j] != target.listId) {
            ListLevelRecord start{};
            const int32_t startAt = GetListLevelStart(ids[j], j, &start) == kQelOk ? start.startAt : 1;
            numbers[j] = counters[j] + uint32_t(startAt) - 1;
        } else {
            numbers[j] = counters[j] + uint32_t(levels[j].startAt) - 1;
        }
    }
    return kQelOk;
}

QelError DWordModelBase::GetListNumberText(uint32_t story, uint32_t position, VString* textOut, uint32_t* alignmentOut,
                                           uint32_t* followerOut) {
    // Builds the number as it is shown, with text cleared first. A paragraph without a list is a
    // success with empty text, and alignment and follower are then left untouched, so callers
    // should preset them.
    if (!textOut) return generalErrInvalidParameter;
    textOut->Clear();
    QelError e = SetActiveStory(story);
    ParagraphProperties pap{};
    uint32_t start = 0, end = 0;
    if (e == kQelOk) e = GetParagraphProperties(story, position, &start, &end, &pap);
    if (e != kQelOk) return e;
    DLvc* lvc = GetLvc();
    uint32_t global = 0, index = 0;
    storyMapper->ToGlobalCp(position, &global);
    LvcElement element{};
    if (!lvc || lvc->FindRange(global, &index) != kQelOk || lvc->GetRange(index, nullptr, nullptr, &element) != kQelOk ||
        element.listId == 0)
        return kQelOk;
    const uint32_t listId = element.listId;
    const uint32_t level = LvcListLevel(element) < kQueryMaxLevels ? LvcListLevel(element) : kQueryMaxLevels - 1;
    ListLevelRecord levels[kQueryMaxLevels] = {};
    uint16_t* pattern = nullptr;
    uint32_t patternLength = 0, value = 0;
    // The pattern buffer is handed over to this method, which frees it. That is why errors from
    // here on are carried in e and checked by the loops instead of returning at once.
    e = GetListLevelFormat(listId, level, &levels[level], &pattern, &patternLength, &value);
    // The paragraph's own level already has its full format; the levels above it need their start
    // and number format as well.
    for (uint32_t j = 0; e == kQelOk && j < level; ++j) e = GetListLevelStart(listId, j, &levels[j]);
    uint32_t numbers[kQueryMaxLevels] = {};
    if (e == kQelOk) e = ComputeListNumbers(position, levels, numbers);
    for (uint32_t i = 0; e == kQelOk && i < patternLength; ++i) {
        const uint16_t unit = pattern[i];
        // Units 0 to 8 stand for the number of that level, anything else is literal text. At level
        // 1 with numbers 2 and 3, the pattern 0 "." 1 ")" becomes "2.3)" if both levels use plain
        // digits.
        if (unit <= 8) {
            // A placeholder for a level above the paragraph's own has no number: nothing is written.
            if (unit > level) continue;
            e = ListNumberAppendText(numbers[unit], levels[unit].numberFormat, textOut);
        } else {
            uint16_t shown = unit;
            // Brings units from the range F000-F0FF down to 00-FF for this format, for example
            // F0B7 to 00B7.
            if (levels[level].numberFormat == 23 && unit >= 0xF000 && unit <= 0xF0FF) shown = uint16_t(unit & 0x0FFF);
            e = textOut->AppendWideChar(WCHAR(shown), kVStringUtf16LE);
        }
    }
    std::free(pattern);
    if (e != kQelOk) return e;
    if (alignmentOut) *alignmentOut = levels[level].alignment;
    if (followerOut) *followerOut = levels[level].follower;
    return kQelOk;
}

// Looks for a list the selection could continue: the nearest listed paragraph before the one where
// the selection starts. Its list id is returned if its format equals the given one; otherwise the
// answer is 0 with success, as it is when something needed for the comparison is absent.
QelError DWordModelBase::GetSelectionListId(IListFormat* format, IListManager* manager, uint32_t* listIdOut) {
    if (!listIdOut) return generalErrInvalidParameter;
    *listIdOut = 0;
    DLvc* lvc = GetLvc();
    auto* lists = dynamic_cast<DListManagerBase*>(manager);
    if (!lvc || !format || !lists || !selection || selection->count == 0 || !storyMapper) return kQelOk;
    CpRange range{};
    QelError e = selection->GetRange(0, &range, true);
    if (e != kQelOk) return e;
    uint32_t global = 0, index = 0;
    storyMapper->ToGlobalCp(range.start, &global);
    if ((e = lvc->FindRange(global, &index)) != kQelOk) return e;
    // Starts one range before the selection's own paragraph, which is therefore never compared
    // with itself.
    for (int64_t i = int64_t(index) - 1; i >= 0; --i) {
        LvcElement element{};
        if ((e = lvc->GetRange(uint32_t(i), nullptr, nullptr, &element)) != kQelOk) return e;
        if (element.listId == 0) continue;
        IListFormat* other = lists->CreateListFormat();
        if (!other) return wpdmErrMemoryError;
        e = lists->LoadList(other, element.listId);
        const bool same = e == kQelOk && format->IsSameFormat(other);
        // The format created for the comparison is released before the error is looked at, so a
        // failed load does not leak it.
        other->Release();
        if (e != kQelOk) return e;
        if (same) *listIdOut = element.listId;
        // Only the nearest listed paragraph is compared; a matching list further back is not
        // considered.
        return kQelOk;
    }
    return kQelOk;
}

// Lets a caller treat a full storage like success. Without a platform object an error cannot be
// classified and counts as a real failure.
uint8_t DWordModelBase::IsNoneOrStorageFull(QelError error) {
    if (error == kQelOk) return 1;
    return platform && platform->IsStorageFullError(error) ? 1 : 0;
}

}  // namespace scribon
