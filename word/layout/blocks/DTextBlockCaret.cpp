// The text block's caret, taps, pen selection, key moves and the stretches of the story that are not shown.
#include "word/layout/blocks/DTextBlock.h"

#include "word/layout/DCanvasManager.h"
#include "word/model/formats/DFieldValue.h"

#include <algorithm>

namespace scribon {

namespace {

// Turns pen points and key moves into text positions and selections, and positions back into a
// caret rectangle. Where pixels are involved, a line is found first, its start and the block's end
// go into the shared context, and the render engine's LocateInLine converts between x and
// position, so context has to be filled right before that call. Pen down stores the pressed unit,
// the unit size and the press x in selectionState; pen moves extend from there, and pen up
// activates an object if the same one was pressed. Targets inside hidden stretches are moved to an
// edge of the stretch. Selections go to the model through SetModelSelection.
bool CaretUnknown(uint32_t position) { return position == kQelUnknown; }

} // namespace

// ---- the caret ----------------------------------------------------------------------------------------------

void DTextBlock::CaretBox(int32_t x, int32_t* leftOut, int32_t* widthOut) const {
    // The floor of 1 keeps the box from having no width when pixelUnit is 0.
    const int32_t w = std::max(environment->canvasManager->metrics.pixelUnit, 1);
    // The box is 2w wide and centred on x, but near the left edge it is shifted by no more than x
    // so that it doesn't start below 0. With w = 2: x = 50 gives left 48, x = 1 gives 0, x = 0
    // gives 0.
    int32_t left = x - std::min(std::max(x, 0), w);
    // At the right edge the box moves back once more and ends exactly at the width: with width 100
    // and w = 2, x = 100 gives left 96 and the box covers 96 to 100.
    if (x == width) left -= w;
    if (leftOut) *leftOut = left;
    if (widthOut) *widthOut = 2 * w;
}

// Places the caret by summing the heights of the shown lines above its line. An inactive pane, a
// position outside the block and a line that is not on screen all return kQelOk with the caret
// left as it was, so success does not mean that the caret moved.
QelError DTextBlock::PlaceCaretAt(uint32_t position) {
    if (!PaneIsActive(position)) return kQelOk;
    uint32_t lookup = position;
    if (selectionState && selectionState->caretAtLineEnd && lookup > start) --lookup;
    if (lookup < start || lookup >= end) return kQelOk;
    uint32_t first = 0, last = 0;
    if (ShownLines(&first, &last) != kQelOk) return kQelOk;
    const uint32_t index = lines->FindLine(lookup);
    // An unknown last line means there is no lower bound to test against; the first shown line is
    // still checked.
    if (index == kQelUnknown || index < first || (last != kQelUnknown && index > last)) return kQelOk;
    LineInfo line{};
    if (QelError e = lines->GetLine(first, &line)) return e;
    // Heights are added up in 64 bits and narrowed after the clamp below, so a long run of lines
    // cannot wrap the caret's y.
    int64_t above = 0;
    while (line.index < index) {
        above += int64_t(line.value);
        if (QelError e = lines->GetNextLine(&line)) return e;
    }
    // topOffset is the part of the first shown line that lies above the block's top. It is
    // subtracted from the sum; an unknown offset counts as 0.
    const int32_t topOffset = screen.topOffset == kBlockUnknown ? 0 : screen.topOffset;
    context.start = line.start;
    context.limit = end;
    // LocateInLine works in both directions: given a position, as here, it fills in x; given
    // kQelUnknown and an x, as in HitTest, it fills in the position. It writes through the
    // pointer, so a copy is passed.
    uint32_t at = position;
    int32_t x = 0, caretHeight = 0, caretTop = 0;
    if (QelError e = environment->renderEngine->LocateInLine(&context, &at, &x, true, &caretHeight, &caretTop, nullptr,
                                                             nullptr))
        return e;
    int32_t left = 0, boxWidth = 0;
    CaretBox(x, &left, &boxWidth);
    const int64_t top = int64_t(screen.top) + above + caretTop - topOffset;
    const CanvasRect rect{left + screen.left - screen.contentX, int32_t(std::clamp<int64_t>(top, -kBlockUnknown, kBlockUnknown)),
                          boxWidth, caretHeight};
    if (QelError e = environment->cursor->SetPosition(&rect, this)) return e;
    return environment->cursor->Restart();
}

QelError DTextBlock::PlaceCaret(uint32_t position) {
    // While penDownX holds a press and caretFlag is clear, the request is dropped. OnPenUp calls
    // PlaceCaretAt directly and so gets past this check.
    if (selectionState && selectionState->penDownX != kBlockUnknown && !environment->canvasManager->metrics.caretFlag)
        return kQelOk;
    return PlaceCaretAt(position);
}

QelError DTextBlock::GetCaretPosition(uint32_t* position, DViewBlock*) {
    // The answer comes from selectionState, not from the model. Without a selection state the
    // position is kQelUnknown and the result is still kQelOk, so callers have to test the value.
    if (!position) return wordViewErrIndexOutOfRange;
    *position = selectionState ? selectionState->first : kQelUnknown;
    return kQelOk;
}

// A caret (one empty range) on a line just drawn goes there; a position between two lines belongs to the
// earlier one when the caret-at-line-end byte is set.
QelError DTextBlock::CaretOnSelection(uint32_t lineStart, uint32_t lineEnd, bool) {
    uint32_t count = 0;
    const CpRange* ranges = nullptr;
    if (QelError e = environment->model->GetSelection(story, &count, &ranges)) return e;
    if (count != 1 || !ranges || ranges[0].start != ranges[0].end) return kQelOk;
    const uint32_t p = ranges[0].start;
    const bool atEndByte = selectionState && selectionState->caretAtLineEnd;
    bool onLine = p > lineStart && p < lineEnd;
    if (p == lineStart) onLine = !(atEndByte && p > start);
    if (p == lineEnd && p != lineStart) onLine = atEndByte;
    return onLine ? PlaceCaretAt(p) : kQelOk;
}

// ---- hit testing ------------------------------------------------------------------------------------------

QelError DTextBlock::FindLineAtY(int32_t y, LineInfo* line) {
    if (!line) return wordViewErrIndexOutOfRange;
    uint32_t first = 0, last = 0;
    if (QelError e = ShownLines(&first, &last)) {
        // Without shown lines y cannot be measured, so the line at the recorded top position is
        // the answer, whatever y is.
        if (screen.topPosition == kQelUnknown) return e;
        return FindLine(screen.topPosition, true, nullptr, line);
    }
    const int32_t rel = y - screen.top;
    // A y outside the block is reported as no such line, which HitTest turns into an unknown
    // position.
    if (rel < 0 || rel >= screen.height) return wordViewErrNoSuchLine;
    if (QelError e = lines->GetLine(first, line)) return e;
    // Bottoms are counted from the block's top. With topOffset 5 and two lines of height 20 the
    // bottoms are 15 and 35; a point at 15 already belongs to the second line, because a bottom is
    // exclusive.
    int64_t bottom = int64_t(line->value) - (screen.topOffset == kBlockUnknown ? 0 : screen.topOffset);
    while (bottom <= rel) {
        const QelError e = NextLine(line);
        // Blank space below the last line is not an error, unlike a y outside the block.
        if (e == wordViewErrNoSuchLine) return kQelOk;
        if (e) return e;
        bottom += line->value;
    }
    return kQelOk;
}

QelError DTextBlock::HitTest(const CanvasPoint* point, uint32_t mode, uint32_t* positionOut, uint32_t* objectPositionOut,
                             uint32_t* objectKindOut, uint8_t* atLineEndOut) {
    // The outputs are reset before anything can fail. A point that meets no line returns kQelOk
    // with kQelUnknown, so callers check the position as well as the result.
    if (positionOut) *positionOut = kQelUnknown;
    if (objectPositionOut) *objectPositionOut = kQelUnknown;
    if (objectKindOut) *objectKindOut = kObjectNone;
    if (atLineEndOut) *atLineEndOut = 0;
    if (!point) return wordViewErrIndexOutOfRange;
    LineInfo line{};
    const QelError found = FindLineAtY(point->y, &line);
    if (found == wordViewErrNoSuchLine) return kQelOk;
    if (found) return found;
    DRenderEngine* engine = environment->renderEngine;
    context.start = line.start;
    context.limit = end;
    // Converts screen x to content x by taking off the block's left edge and adding the horizontal
    // scroll: point 130, left 30 and contentX 50 give 150.
    const int32_t contentX = point->x - screen.left + screen.contentX;
    uint32_t position = kQelUnknown, kind = kObjectNone, objectPosition = kQelUnknown;
    int32_t x = contentX;
    if (QelError e = engine->LocateInLine(&context, &position, &x, false, nullptr, nullptr, &kind, &objectPosition))
        return e;
    // LocateInLine answers with a boundary and writes its x back. If that lies to the right of the
    // point, the character under the point starts earlier. With characters starting at 0, 10 and
    // 20 and a point at 17, boundary 20 is replaced by the character at 10. The loop reads the
    // line the engine has just located, so no other engine call may come in between.
    if (mode == 0 && x > contentX && position > line.start) {
        // The character whose box holds x, not the nearest boundary.
        for (uint32_t k = 0; k < engine->CharCount(); ++k) {
            if (engine->Char(k).x <= contentX && contentX < engine->Char(k + 1).x) {
                position = engine->IndexToPosition(k);
                break;
            }
        }
    }
    if (positionOut) *positionOut = position;
    if (objectPositionOut) *objectPositionOut = objectPosition;
    if (objectKindOut) *objectKindOut = kind;
    // The flag means that the position is shared with a following line. At the block's end no line
    // of this block follows, so it stays 0.
    if (atLineEndOut) *atLineEndOut = position == line.end && line.end < end ? 1 : 0;
    return kQelOk;
}

// ---- hidden stretches ---------------------------------------------------------------------------------------

QelError DTextBlock::GetHiddenRun(uint32_t position) {
    // The last stretch is cached and reused without asking the model again, so it holds only as
    // long as the text and its fields do not change.
    if (hiddenEnd > hiddenStart && position >= hiddenStart && position < hiddenEnd) return kQelOk;
    // The end position is exclusive and has no character in this block, so the one before it is
    // asked about: with end 50, position 50 asks for 49.
    const uint32_t asked = position == end && position > 0 ? position - 1 : position;
    uint32_t s = 0, e = 0;
    uint8_t shown = 1;
    if (QelError r = environment->model->GetFieldAt(story, asked, &s, &e, &shown)) return r;
    // A stretch that does not hold the position would be asked about forever.
    if (s > asked || e <= asked) return wordViewErrIndexOutOfRange;
    // The cache is written after the checks, so a failed query leaves the previous stretch in
    // place.
    hiddenStart = s;
    hiddenEnd = e;
    hiddenShown = shown ? 1 : 0;
    return kQelOk;
}

QelError DTextBlock::SnapOutOfHidden(uint32_t* position, bool toStart) {
    if (!position) return wordViewErrIndexOutOfRange;
    if (*position < start || *position > end) return kQelOk;
    if (QelError e = GetHiddenRun(*position)) return e;
    // Both edges of a hidden stretch are valid positions; only the inside is moved. For a hidden
    // stretch 20-30, position 25 becomes 20 or 30 depending on toStart, while 20 and 30 stay.
    if (!hiddenShown && *position > hiddenStart && *position < hiddenEnd)
        *position = toStart ? hiddenStart : hiddenEnd;
    return kQelOk;
}

QelError DTextBlock::IsHiddenRange(uint32_t from, uint32_t to, bool* hiddenOut) {
    if (!hiddenOut) return wordViewErrIndexOutOfRange;
    *hiddenOut = true;
    // Walks run by run and stops at the first shown one. An empty range counts as hidden, so
    // callers for which that matters test for it themselves.
    uint32_t p = from;
    while (p < to) {
        uint32_t runStart = 0, runEnd = 0, flags = 0;
        uint8_t shown = 0;
        if (QelError e = environment->model->GetTextRun(story, p, &runStart, &runEnd, &shown, &flags)) return e;
        // A run that does not hold p would leave the loop standing still or moving backwards.
        if (runStart > p || runEnd <= p) return wordViewErrIndexOutOfRange;
        if (shown) {
            *hiddenOut = false;
            return kQelOk;
        }
        p = runEnd;
    }
    return kQelOk;
}

QelError DTextBlock::FindShownNeighbours(uint32_t position, uint32_t* beforeOut, uint32_t* afterOut) {
    // The search covers the whole story, not just this block. With 10-20 hidden and shown text on
    // both sides, position 15 gives 9 before and 20 after. A side without shown text gives
    // kQelUnknown.
    uint32_t storyStart = 0, storyEnd = 0;
    if (QelError e = environment->model->GetStoryRange(story, &storyStart, &storyEnd)) return e;
    uint32_t before = kQelUnknown, after = kQelUnknown;
    // Forwards: the first shown position at or after position.
    for (uint32_t p = position; p < storyEnd;) {
        uint32_t runStart = 0, runEnd = 0, flags = 0;
        uint8_t shown = 0;
        if (QelError e = environment->model->GetTextRun(story, p, &runStart, &runEnd, &shown, &flags)) return e;
        if (runStart > p || runEnd <= p) return wordViewErrIndexOutOfRange;
        if (shown) {
            after = p;
            break;
        }
        p = runEnd;
    }
    // Backwards: the nearest shown character before position.
    for (uint32_t p = position; p > storyStart;) {
        uint32_t runStart = 0, runEnd = 0, flags = 0;
        uint8_t shown = 0;
        // Looking backwards, the run that holds p - 1 is asked for, because p itself may start the
        // next run. Going on from runStart makes p smaller on every pass.
        if (QelError e = environment->model->GetTextRun(story, p - 1, &runStart, &runEnd, &shown, &flags)) return e;
        if (runStart > p - 1 || runEnd <= p - 1) return wordViewErrIndexOutOfRange;
        if (shown) {
            before = p - 1;
            break;
        }
        p = runStart;
    }
    if (beforeOut) *beforeOut = before;
    if (afterOut) *afterOut = after;
    return kQelOk;
}

QelError DTextBlock::CaretInHiddenLastLine(const CpRange* range, bool* flagOut) {
    if (!range || !flagOut) return wordViewErrIndexOutOfRange;
    *flagOut = false;
    if (range->start != range->end) return kQelOk;
    LineInfo last{};
    // end is exclusive, so the last line is the one that holds end - 1. The test below includes
    // last.end, so a caret after the line's final character still counts as being on it.
    if (QelError e = FindLine(end - 1, false, nullptr, &last)) return e;
    if (range->start < last.start || range->start > last.end) return kQelOk;
    return LineIsHidden(last, flagOut);
}

// A line whose text, its closing mark or break left aside, is all hidden.
QelError DTextBlock::LineIsHidden(const LineInfo& line, bool* hiddenOut) {
    *hiddenOut = false;
    uint32_t to = line.end;
    uint32_t cls = 0, flags = 0;
    // If the class cannot be read, the last character is kept as part of the text and the test
    // goes on.
    if (to > line.start && environment->model->GetCharClass(story, to - 1, &cls, &flags) == kQelOk &&
        (cls == 3 || cls == 4 || cls == 5))
        --to;
    // A line holding nothing but its closing mark counts as shown, although IsHiddenRange would
    // call the empty range hidden. Up and down moves in MoveCaret can therefore stop on empty
    // paragraphs.
    if (to <= line.start) return kQelOk;
    return IsHiddenRange(line.start, to, hiddenOut);
}

// ---- selection units and pen gestures --------------------------------------------------------------------

QelError DTextBlock::ExpandToUnit(uint32_t position, bool atLineEnd, uint32_t* startOut, uint32_t* endOut) {
    // Widens a position to the word (unit 1) or paragraph (unit 2) around it; other units keep the
    // bare position. During a drag to before the anchor the two ends are swapped, so endOut is the
    // side that moves: with the anchor at 50 and position 22 in word 20-25, startOut is 25 and
    // endOut is 20.
    uint32_t s = position, e = position;
    const uint32_t unit = selectionState ? selectionState->unit : 0;
    const bool dragging = selectionState && selectionState->penDownX != kBlockUnknown &&
                          !CaretUnknown(selectionState->first);
    const bool beforeAnchor = dragging && position < selectionState->first;
    if (unit == 1 || unit == 2) {
        const auto bounds = [&](uint32_t p, uint32_t* a, uint32_t* b) -> QelError {
            // Position end would ask about text after this block, so the block's last character
            // stands in for it.
            const uint32_t q = std::min(p, end - 1);
            if (unit == 1) return environment->model->GetWordBounds(story, q, 1, a, b);
            return environment->model->GetParagraphBounds(story, q, a, b);
        };
        if (QelError r = bounds(position, &s, &e)) return r;
        // At a line end the position already starts the next unit, while the pen is beside the
        // previous one. The unit before is taken instead, except in a drag to before the anchor.
        if (atLineEnd && s == position && position > start && !beforeAnchor) {
            if (QelError r = bounds(position - 1, &s, &e)) return r;
        }
        // A word or paragraph can reach beyond the block, but the result must not.
        s = std::clamp(s, start, end);
        e = std::clamp(e, start, end);
    }
    if (beforeAnchor) std::swap(s, e);
    // Both ends snap outwards, also after the swap, so hidden text is taken whole. A bare position
    // 25 in a hidden stretch 20-30 becomes 20-30.
    if (QelError r = SnapOutOfHidden(&s, !beforeAnchor)) return r;
    if (QelError r = SnapOutOfHidden(&e, beforeAnchor)) return r;
    if (startOut) *startOut = s;
    if (endOut) *endOut = e;
    return kQelOk;
}

QelError DTextBlock::SetModelSelection(const CpRange& range, uint32_t cause) {
    ISelectionChanger* changer = environment->selectionChanger;
    if (!changer) return wordViewErrIndexOutOfRange;
    // In this file cause is 1 for pen gestures and 2 for key moves. A missing selection changer is
    // an error, not a silent success.
    return changer->SetSelection(story, 1, &range, cause, kQelUnknown, kQelUnknown);
}

QelError DTextBlock::OnPenDown(uint8_t handled, uint32_t taps, uint32_t keys, const CanvasPoint* point,
                               uint8_t* handledOut) {
    if (handledOut) *handledOut = 1;
    if (handled) return kQelOk;
    if (!point || !selectionState) return wordViewErrIndexOutOfRange;
    // A new gesture: the anchor of an earlier drag no longer counts.
    selectionState->penDownX = kBlockUnknown;
    uint32_t position = kQelUnknown, objectPosition = kQelUnknown, kind = kObjectNone;
    uint8_t atLineEnd = 0;
    if (QelError e = HitTest(point, 0, &position, &objectPosition, &kind, &atLineEnd)) return e;
    // Kept for OnPenUp, which activates the object only if the pen is lifted on the same one.
    pressedPosition = objectPosition;
    // Two taps select by word and further taps by paragraph; one tap, or a pane that does not
    // allow selection gestures, gives plain positions. ExpandToUnit reads the unit, so it is set
    // before that call.
    selectionState->unit = SelectionGesturesAllowed() && taps != 1 ? (taps == 2 ? 1 : 2) : 0;
    if (CaretUnknown(position)) return kQelOk;
    CpRange range{position, position};
    bool contents = false;
    if (kind == kObjectTaggedRun && !(keys & kKeyNoObjects)) {
        DFieldValue value;
        if (QelError e = GetLinkField(position, &value, &contents)) return e;
    }
    if (contents) {
        // For a link reached through contents the whole paragraph is selected, cut to this block,
        // rather than the unit under the pen.
        if (QelError e = environment->model->GetParagraphBounds(story, pressedPosition, &range.start, &range.end))
            return e;
        range.start = std::max(range.start, start);
        range.end = std::min(range.end, end);
        selectionState->penOnHyperlink = 1;
    } else {
        if (QelError e = ExpandToUnit(position, atLineEnd != 0, &range.start, &range.end)) return e;
        selectionState->penOnHyperlink = 0;
        // With this key the press gives just a caret, at the start of the unit.
        if (keys & kKeyNoObjects) range.end = range.start;
    }
    // The anchor and penDownX are stored after the model has accepted the selection. On a failure
    // penDownX stays unknown, so ExpandToUnit does not take later moves for a drag.
    if (QelError e = SetModelSelection(range, 1)) return e;
    // first and second keep the whole pressed unit in ascending order; OnPenMove needs both ends
    // to hold the unit selected in either direction.
    selectionState->first = std::min(range.start, range.end);
    selectionState->second = std::max(range.start, range.end);
    selectionState->caretAtLineEnd = atLineEnd;
    selectionState->level = level;
    // Stored as content x plus xOffset, so scrolling sideways during the drag does not shift it.
    // OnPenMove compares against the same sum.
    selectionState->penDownX = point->x + xOffset + screen.contentX - screen.left;
    return kQelOk;
}

QelError DTextBlock::OnPenMove(uint8_t handled, uint32_t, uint32_t, const CanvasPoint* point, uint8_t* handledOut) {
    if (handledOut) *handledOut = 0;
    if (handled) return kQelOk;
    if (!point || !selectionState) return wordViewErrIndexOutOfRange;
    uint32_t position = kQelUnknown;
    uint8_t atLineEnd = 0;
    if (IsPointOutside(point)) {
        // Auto-scroll: extend to the nearest shown character in the pen's direction.
        uint32_t first = 0, last = 0;
        QelError e = ShownLines(&first, &last);
        LineInfo line{};
        if (e == kQelOk) e = lines->GetLine(point->y < screen.top ? first : last, &line);
        const int32_t topOffset = screen.topOffset == kBlockUnknown ? 0 : screen.topOffset;
        // With topOffset 0 the first shown line is fully visible, so the one above it is next.
        // Otherwise the cut-off first line is itself still to be revealed.
        if (e == kQelOk && point->y < screen.top && topOffset == 0) e = PreviousLine(&line);
        if (e == kQelOk && point->y >= screen.top + screen.height) {
            int32_t sum = 0;
            LineInfo reached{};
            int32_t offset = 0;
            // Walks down the block's height from the first shown line. If the walk ends at or past
            // the bottom of the line it reaches, nothing of that line is left to reveal and the
            // selection goes on to the next one.
            if (lines->GetLine(first, &reached) == kQelOk &&
                WalkDown(screen.height, topOffset, first, kQelUnknown, &reached, &offset, &sum) == kQelOk &&
                offset >= int32_t(reached.value))
                e = NextLine(&line);
        }
        const int32_t lineHeight = environment->canvasManager->metrics.emptyLineHeight;
        int32_t vertical = lineHeight;
        if (e == kQelOk) {
            // The scroll step is the line's height unless the line is taller than two empty lines.
            // With an empty line of 20, a line of 40 scrolls by 40 and a line of 60 by 20.
            if (int64_t(line.value) <= 2 * int64_t(lineHeight)) vertical = int32_t(line.value);
            int32_t x = point->x - screen.left + screen.contentX;
            // A pen beyond a side is placed one pixel outside the visible content, which spans
            // contentX to contentX + width - 1, and is then kept within the block's width.
            if (point->x < screen.left) x = screen.contentX - 1;
            else if (point->x >= screen.left + screen.width) x = screen.contentX + screen.width;
            x = std::clamp(x, 0, width);
            context.start = line.start;
            context.limit = end;
            e = environment->renderEngine->LocateInLine(&context, &position, &x, false, nullptr, nullptr, nullptr,
                                                        nullptr);
        }
        // Running out of lines is normal at the block's ends. The scroll is still posted with the
        // default step, but the position stays unknown and the selection is not changed.
        if (e == wordViewErrNoSuchLine) e = kQelOk;
        if (e) return e;
        if (QelError r = PostDragScroll(point, kBlockUnknown, vertical)) return r;
    } else {
        CanvasPoint p = *point;
        (void)ClampPointToBlock(&p, this, nullptr);
        uint32_t objectPosition = kQelUnknown, kind = kObjectNone;
        // Mode 1 keeps the nearest character boundary; the character under the pen is looked at
        // separately further down.
        if (QelError e = HitTest(&p, 1, &position, &objectPosition, &kind, &atLineEnd)) return e;
    }
    if (handledOut) *handledOut = 1;
    if (!SelectionGesturesAllowed() || CaretUnknown(position)) return kQelOk;
    const uint32_t anchor = selectionState->first;
    CpRange range{};
    // The drag did not start in this block. The start of the model's last range is kept and only
    // its end moves: with a selection 10-40 and the pen at 150 in a block 100-200, the result is
    // 10-150 when selecting by position.
    if (CaretUnknown(anchor) || anchor < start || anchor >= end) {
        uint32_t count = 0;
        const CpRange* ranges = nullptr;
        if (QelError e = environment->model->GetSelection(story, &count, &ranges)) return e;
        range = count && ranges ? ranges[count - 1] : CpRange{position, position};
        uint32_t s = position, e = position;
        if (QelError r = ExpandToUnit(position, atLineEnd != 0, &s, &e)) return r;
        range.end = e;
    } else {
        if (!IsPointOutside(point)) {
            LineInfo anchorLine{}, pointLine{};
            // On the anchor's own line, a character under the pen that starts left of the press
            // point is taken as soon as it is touched. With xOffset 0, a press at 100 and the pen
            // at 87 over a character from 80 to 90, boundary 90 gives way to that character's
            // start. Right of the press point the nearest boundary stays.
            if (FindLine(anchor, true, nullptr, &anchorLine) == kQelOk && FindLineAtY(point->y, &pointLine) == kQelOk &&
                anchorLine.start == pointLine.start) {
                uint32_t under = kQelUnknown;
                if (QelError e = HitTest(point, 0, &under, nullptr, nullptr, nullptr)) return e;
                if (!CaretUnknown(under) && under != position) {
                    context.start = pointLine.start;
                    context.limit = end;
                    uint32_t at = under;
                    int32_t x = 0;
                    if (QelError e = environment->renderEngine->LocateInLine(&context, &at, &x, false, nullptr, nullptr,
                                                                             nullptr, nullptr))
                        return e;
                    if (x + xOffset < selectionState->penDownX) {
                        position = under;
                        atLineEnd = 0;
                    }
                }
            }
        }
        uint32_t s = position, newEnd = position;
        if (QelError e = ExpandToUnit(position, atLineEnd != 0, &s, &newEnd)) return e;
        const uint32_t unitStart = selectionState->first;
        const uint32_t unitEnd = CaretUnknown(selectionState->second) ? unitStart : selectionState->second;
        // The pressed unit stays selected whichever way the drag goes. After a press on word
        // 20-25, dragging into word 10-14 gives 25 to 10, with the end before the start, and
        // dragging into word 30-35 gives 20 to 35. The maximum covers a pen still inside the
        // pressed word.
        if (newEnd < unitStart) range = CpRange{unitEnd, newEnd};
        else range = CpRange{unitStart, std::max(newEnd, unitEnd)};
    }
    return SetModelSelection(range, 1);
}

QelError DTextBlock::OnPenUp(uint8_t handled, uint32_t, uint32_t keys, const CanvasPoint* point, uint8_t* handledOut) {
    if (handledOut) *handledOut = 0;
    if (handled) return kQelOk;
    if (!point) return wordViewErrIndexOutOfRange;
    uint32_t position = kQelUnknown, objectPosition = kQelUnknown, kind = kObjectNone;
    uint8_t atLineEnd = 0;
    QelError result = HitTest(point, 0, &position, &objectPosition, &kind, &atLineEnd);
    // The same object must have been pressed and released; dragging off it, or holding the
    // no-objects key, activates nothing.
    if (result == kQelOk && !CaretUnknown(objectPosition) && objectPosition == pressedPosition && kind != kObjectNone &&
        !(keys & kKeyNoObjects))
        result = ActivateObject(kind, objectPosition);
    // PlaceCaret drops requests during a gesture while caretFlag is clear, so the caret of a
    // single empty range is placed here.
    if (result == kQelOk && !environment->canvasManager->metrics.caretFlag) {
        uint32_t count = 0;
        const CpRange* ranges = nullptr;
        result = environment->model->GetSelection(story, &count, &ranges);
        if (result == kQelOk && count == 1 && ranges && ranges[0].start == ranges[0].end)
            result = PlaceCaretAt(ranges[0].start);
    }
    // Cleared on failure too, so that a later pen up cannot match an old press.
    pressedPosition = kQelUnknown;
    if (handledOut) *handledOut = 1;
    return result;
}

// ---- key moves ----------------------------------------------------------------------------------------------

QelError DTextBlock::SetDesiredX(uint32_t position) {
    if (!selectionState) return wordViewErrIndexOutOfRange;
    LineInfo line{};
    if (position < start || position > end || FindLine(position, true, nullptr, &line) != kQelOk) {
        // A position that has no line here gets the middle of the block as its column.
        selectionState->desiredX = width / 2 + xOffset;
        return kQelOk;
    }
    context.start = line.start;
    context.limit = end;
    uint32_t at = position;
    int32_t x = 0;
    if (QelError e = environment->renderEngine->LocateInLine(&context, &at, &x, false, nullptr, nullptr, nullptr, nullptr))
        return e;
    // xOffset is included in the stored x and taken off again in MoveCaret, so the column does not
    // depend on the block's own indent.
    selectionState->desiredX = x + xOffset;
    return kQelOk;
}

int DTextBlock::CompareWithLine(uint32_t position, const CpRange* range, const LineInfo* line) const {
    const bool empty = !range || range->start == range->end;
    const bool byte = selectionState && selectionState->caretAtLineEnd;
    const bool endsRange = !empty && (position > range->start || position > range->end);
    if (position > line->start && position < line->end) return 0;
    if (position == line->end) return (empty && byte) || endsRange ? 0 : 1;
    if (position == line->start) return (empty && byte) || endsRange ? -1 : 0;
    return position < line->start ? -1 : 1;
}

QelError DTextBlock::MoveCaret(uint32_t direction, uint32_t keys, uint8_t* handledOut, int32_t* remainderOut) {
    if (handledOut) *handledOut = 0;
    if (remainderOut) *remainderOut = 0;
    if (!selectionState || direction > kMoveLineEnd) return wordViewErrIndexOutOfRange;
    // The anchor lines are indexes into the line table, which can change while lines are looked
    // up. Their text positions are noted so that the indexes can be found again at the end.
    const uint32_t oldFirst = lines->anchorLine, oldLast = lines->anchorLine2;
    uint32_t oldFirstStart = kQelUnknown, oldLastEnd = kQelUnknown;
    {
        LineInfo l{};
        if (oldFirst != kQelUnknown && lines->GetLine(oldFirst, &l) == kQelOk) oldFirstStart = l.start;
        if (oldLast != kQelUnknown && lines->GetLine(oldLast, &l) == kQelOk) oldLastEnd = l.end;
    }
    CpRange range{};
    uint32_t focus = 0;
    if (QelError e = GetSelectionRange(direction, keys, &range, &focus)) return e;
    const bool extend = (keys & kKeyExtend) != 0;
    const bool byUnit = (keys & kKeyByUnit) != 0;
    const bool empty = range.start == range.end;
    // As in PlaceCaretAt, stepping back one character makes the lookups below find the line whose
    // end the caret is on.
    if (empty && selectionState->caretAtLineEnd && focus > start) --focus;
    uint32_t storyStart = 0, storyEnd = 0;
    if (QelError e = environment->model->GetStoryRange(story, &storyStart, &storyEnd)) return e;
    const bool storyFirst = start <= storyStart, storyLast = end >= storyEnd;
    const uint32_t active = extend ? range.end : focus;

    uint32_t target = kQelUnknown;
    uint8_t byte = 0;
    bool handled = false, keepDesired = false;
    switch (direction) {
    case kMoveLineStart: {
        LineInfo line{};
        if (QelError e = FindLine(active, true, nullptr, &line)) return e;
        target = line.start;
        // Line start snaps forwards and line end snaps backwards out of hidden text, so the target
        // moves towards the inside of the line.
        if (QelError e = SnapOutOfHidden(&target, false)) return e;
        handled = true;
        break;
    }
    case kMoveLineEnd: {
        LineInfo line{};
        if (QelError e = FindLine(active, true, nullptr, &line)) return e;
        target = line.end;
        if (QelError e = SnapOutOfHidden(&target, true)) return e;
        // If snapping moved the target it is no longer the line's end, and the byte must not be
        // set.
        byte = target == line.end ? 1 : 0;
        if (!extend && target > start) {
            bool stepBack = target >= end;
            if (!stepBack && byte) {
                uint32_t paraStart = 0, paraEnd = 0;
                ParagraphProperties pap{};
                if (environment->model->GetParagraphProperties(story, target, &paraStart, &paraEnd, &pap) == kQelOk)
                    stepBack = paraStart == target;
            }
            // The caret stops before the character that closes a paragraph or the block. For a
            // paragraph 10-30 the end of its last line is 30, where the next paragraph starts, so
            // the target becomes 29. At a wrapped line end the position stays and the byte marks
            // the line.
            if (stepBack) {
                --target;
                byte = 0;
            }
        }
        handled = true;
        break;
    }
    case kMoveLeft:
    case kMoveRight: {
        const bool left = direction == kMoveLeft;
        if (!empty && !extend) {
            // A plain left or right move with a selection only collapses it to one end.
            target = left ? range.start : range.end;
            handled = true;
            break;
        }
        uint32_t from = extend ? range.end : range.start;
        uint32_t p = from;
        // Steps over hidden stretches until a shown position or the block's edge.
        for (int guard = 0; guard < 64; ++guard) {
            if (left) {
                // Positions are unsigned; stepping back from 0 would wrap.
                if (p == 0) {
                    p = kQelUnknown;
                    break;
                }
                if (byUnit) {
                    uint32_t a = 0, b = 0;
                    if (QelError e = environment->model->GetWordBounds(story, p - 1, 1, &a, &b)) return e;
                    // The minimum forces at least one character of progress even if the word
                    // bounds do not lie before p; the maximum in the other direction does the
                    // same.
                    p = std::min(a, p - 1);
                } else {
                    --p;
                }
                if (p < start) break;
                if (QelError e = SnapOutOfHidden(&p, true)) return e;
            } else {
                if (byUnit) {
                    uint32_t a = 0, b = 0;
                    if (QelError e = environment->model->GetWordBounds(story, std::min(p, end - 1), 1, &a, &b)) return e;
                    p = std::max(b, p + 1);
                } else {
                    ++p;
                }
                if (p >= end) break;
                if (QelError e = SnapOutOfHidden(&p, false)) return e;
            }
            if (p < start || p >= end) break;
            bool hidden = false;
            const uint32_t a = std::min(p, from), b = std::max(p, from);
            if (QelError e = IsHiddenRange(a, b, &hidden)) return e;
            // A step that crossed only hidden text would not be seen, so it goes on. With 20-30
            // hidden and the caret at 30, left reaches 29, snaps to 20, and then moves on to 19,
            // where shown text has been passed.
            if (!hidden || a == b) break;
        }
        // At the block's edge the caret stays put if the story ends there too. Elsewhere the move
        // is left unhandled, and remainderOut tells the caller.
        if (p == kQelUnknown || p < start || p >= end) {
            if (left && storyFirst) {
                target = from;
                handled = true;
            } else if (!left && storyLast) {
                target = std::max(std::min(from, end - 1), start);
                handled = true;
            }
        } else {
            target = p;
            handled = true;
        }
        break;
    }
    case kMoveUp:
    case kMoveDown: {
        const bool up = direction == kMoveUp;
        if (byUnit) {
            uint32_t a = 0, b = 0;
            if (up) {
                if (QelError e = environment->model->GetParagraphBounds(story, active, &a, &b)) return e;
                // Already at a paragraph start, the move goes to the previous one. With paragraphs
                // 10-30 and 30-45, up from 38 gives 30 and up from 30 gives 10.
                if (a == active && active > 0) {
                    if (QelError e = environment->model->GetParagraphBounds(story, active - 1, &a, &b)) return e;
                }
                target = a;
            } else {
                if (QelError e = environment->model->GetParagraphBounds(story, active, &a, &b)) return e;
                target = b;
            }
            if (target < start || target >= end) {
                if (up && storyFirst) target = start, handled = true;
                else if (!up && storyLast) target = end - 1, handled = true;
                else target = kQelUnknown;
            } else {
                handled = true;
            }
            break;
        }
        keepDesired = true;
        // The column is measured on the first vertical move and kept for the following ones, so
        // passing a short line does not lose it. The other moves reset it below.
        if (selectionState->desiredX == kBlockUnknown) {
            if (QelError e = SetDesiredX(active)) return e;
        }
        LineInfo line{};
        if (QelError e = FindLine(active, true, nullptr, &line)) return e;
        for (int guard = 0; guard < 4096; ++guard) {
            const QelError e = up ? PreviousLine(&line) : NextLine(&line);
            if (e == wordViewErrNoSuchLine) {
                // An unknown index marks that the lines ran out before a shown one was found.
                line.index = kQelUnknown;
                break;
            }
            if (e) return e;
            // A line that holds only hidden text is passed over.
            bool hidden = false;
            if (QelError r = LineIsHidden(line, &hidden)) return r;
            if (!hidden) break;
        }
        if (line.index == kQelUnknown) {
            if (up && storyFirst) {
                // In the story's first or last block a vertical move with no line left goes to the
                // very start or to the last character.
                target = start;
                if (QelError e = SnapOutOfHidden(&target, false)) return e;
                handled = true;
            } else if (!up && storyLast) {
                target = end - 1;
                if (QelError e = SnapOutOfHidden(&target, true)) return e;
                handled = true;
            }
            break;
        }
        context.start = line.start;
        context.limit = end;
        uint32_t p = kQelUnknown;
        // The stored column includes xOffset, which is taken off to get x within this block.
        int32_t x = selectionState->desiredX - xOffset;
        if (QelError e = environment->renderEngine->LocateInLine(&context, &p, &x, false, nullptr, nullptr, nullptr,
                                                                 nullptr))
            return e;
        if (QelError e = SnapOutOfHidden(&p, up)) return e;
        target = p;
        byte = p == line.end && line.end < end ? 1 : 0;
        handled = true;
        break;
    }
    default: break;
    }

    if (handledOut) *handledOut = handled ? 1 : 0;
    if (!handled) {
        // The selection is left as it was, while a column measured above stays in selectionState
        // for a further vertical move.
        if (remainderOut) *remainderOut = 1;
        return kQelOk;
    }
    CpRange result{target, target};
    if (extend) {
        result = CpRange{range.start, target};
        byte = 0;
    } else if (keys == 0 && empty && (direction == kMoveLeft || direction == kMoveRight) && target != range.start) {
        // One object passed by the caret is selected instead.
        uint32_t kind = kObjectNone, objectPosition = kQelUnknown;
        const uint32_t a = std::min(target, range.start), b = std::max(target, range.start);
        if (QelError e = IdentifyObject(a, b, &kind, &objectPosition)) return e;
        if (kind != kObjectNone) result = CpRange{a, b};
    }
    if (extend) {
        uint32_t anchor = selectionState->first;
        // An anchor that is unknown or lies in another block is replaced by the range's start,
        // brought inside this block.
        if (CaretUnknown(anchor) || anchor < start || anchor > end) anchor = std::clamp(range.start, start, end);
        selectionState->first = anchor;
        selectionState->second = result.end;
    } else {
        selectionState->first = result.start;
        selectionState->second = result.end;
        selectionState->reserved = kQelUnknown;
    }
    // Written before the model is told, since PlaceCaretAt reads this byte to choose between two
    // lines that share a position.
    selectionState->caretAtLineEnd = byte;
    if (!keepDesired) selectionState->desiredX = kBlockUnknown;
    selectionState->level = level;
    if (QelError e = SetModelSelection(result, 2)) return e;
    // If setting the selection dropped the anchor lines, they are looked up again by the positions
    // noted at the start.
    if (oldFirst != kQelUnknown && oldLast != kQelUnknown &&
        (lines->anchorLine == kQelUnknown || lines->anchorLine2 == kQelUnknown) && oldFirstStart != kQelUnknown) {
        LineInfo l{};
        if (FindLine(oldFirstStart, true, nullptr, &l) == kQelOk) lines->anchorLine = l.index;
        if (oldLastEnd != kQelUnknown && FindLine(oldLastEnd - 1, true, nullptr, &l) == kQelOk) {
            lines->anchorLine2 = l.index;
            // Looking up the last line can extend or restart the table and so renumber its lines;
            // the first index is therefore fetched again.
            if (FindLine(oldFirstStart, true, nullptr, &l) == kQelOk) lines->anchorLine = l.index;
        }
    }
    return kQelOk;
}

}  // namespace scribon
