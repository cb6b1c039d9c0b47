// Whether a selection is in view, and how far the view must scroll (or where it must jump) to show it.
#include "word/layout/blocks/DTextBlock.h"

#include "word/layout/DCanvasManager.h"

#include <algorithm>

namespace scribon {

namespace {

// Keeps the scroll strictly inside plus or minus kBlockUnknown, because GetVerticalReveal stores
// kBlockUnknown itself as the mark for a jump. A huge distance must not be mistaken for it.
int32_t RevealSaturate(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, -int64_t(kBlockUnknown - 1), int64_t(kBlockUnknown - 1)));
}

} // namespace

// The x of a position in its line and the right edge of the character there, measured in table.
QelError DTextBlock::PositionX(uint32_t position, DLineManager* table, LineInfo* lineOut, int32_t* xOut,
                               int32_t* rightOut) {
    LineInfo line{};
    if (QelError e = FindLine(position, true, nullptr, &line, table)) return e;
    // The shared context is pointed at this line for both measurements below, so nothing may
    // change it between them.
    context.start = line.start;
    context.limit = end;
    uint32_t at = position;
    int32_t x = 0;
    DRenderEngine* engine = environment->renderEngine;
    if (QelError e = engine->LocateInLine(&context, &at, &x, true, nullptr, nullptr, nullptr, nullptr)) return e;
    int32_t right = x;
    // At the end of the line there is no further character to measure, and the right edge stays
    // equal to x.
    if (position < line.end) {
        uint32_t after = position + 1;
        if (QelError e = engine->LocateInLine(&context, &after, &right, true, nullptr, nullptr, nullptr, nullptr))
            return e;
    }
    if (lineOut) *lineOut = line;
    if (xOut) *xOut = x;
    // The next position can measure further left than this one, so the right edge is never allowed
    // to fall below x.
    if (rightOut) *rightOut = std::max(right, x);
    return kQelOk;
}

// Answers 0 when the part that matters is shown whole, 1 when the range is in view but cut, and 2
// when it is out of view. Having no known shown lines also counts as out of view, not as an error.
QelError DTextBlock::VerticalVisibility(uint32_t from, uint32_t to, const RevealRequest* request, int32_t availableHeight,
                                        uint32_t* resultOut) {
    *resultOut = 2;
    uint32_t first = 0, last = 0;
    if (ShownLines(&first, &last) != kQelOk || last == kQelUnknown) return kQelOk;
    LineInfo firstLine{}, lastLine{};
    if (QelError e = lines->GetLine(first, &firstLine)) return e;
    if (QelError e = lines->GetLine(last, &lastLine)) return e;
    const uint32_t a = std::min(from, to), b = std::max(from, to);
    const bool empty = a == b;
    // The end of a range is exclusive, so it may equal the end of the last shown line, while a
    // caret there may not. With lines covering 100 to 200, the range 150 to 200 is inside and a
    // caret at 200 is out of view. Ranges that only overlap the lines go on to the tests below.
    if (a >= firstLine.start && (b < lastLine.end || (b == lastLine.end && !empty))) {
        // Inside the shown lines; a cut first or last line still counts when the end that matters is whole.
    } else if ((empty ? a < firstLine.start : b <= firstLine.start) || a >= lastLine.end) {
        return kQelOk;
    }
    const int32_t window = availableHeight > 0 ? availableHeight : screen.height;
    const int32_t topOffset = screen.topOffset == kBlockUnknown ? 0 : screen.topOffset;
    // Which shown lines are shown whole.
    const auto wholeLine = [&](uint32_t position) -> bool {
        // Walks down from the first shown line, which begins topOffset pixels above the window.
        // With an offset of 5, lines of 20 and a window of 50, the lines span -5 to 15, 15 to 35
        // and 35 to 55, and only the second is whole.
        LineInfo line = firstLine;
        int64_t y = -int64_t(topOffset);
        while (line.index <= last) {
            if (position >= line.start && (position < line.end || (position == line.end && line.index == last))) {
                // A line taller than the window can never fit, so it counts as whole when its
                // bottom meets the window's bottom: height 300, window 200, offset 100.
                // GetVerticalReveal picks exactly this offset when it jumps up to such a line.
                if (line.index == first && topOffset > 0 && int64_t(line.value) > window)
                    return int64_t(line.value) - topOffset == window;
                return y >= 0 && y + int64_t(line.value) <= window;
            }
            y += line.value;
            if (lines->GetNextLine(&line) != kQelOk) break;
        }
        return false;
    };
    const uint32_t policy = request ? request->policy : 0;
    const uint32_t which = request ? request->whichEnd : 0;
    const uint32_t matters = which == 0 ? from : which == 1 ? to : b;
    // The later end of a range lies after its last character, so that character is tested instead.
    const uint32_t endChar = matters == b && !empty && b > a ? b - 1 : matters;
    bool whole = false;
    // Under this policy either end being whole is enough, as is either end on a line strictly
    // between the first and last shown ones.
    if (policy == 1) {
        whole = wholeLine(a) || wholeLine(empty ? b : b - 1);
        const uint32_t ia = lines->FindLine(a), ib = lines->FindLine(empty ? b : b - 1);
        if ((ia != kQelUnknown && ia > first && ia < last) || (ib != kQelUnknown && ib > first && ib < last)) whole = true;
    } else {
        whole = wholeLine(endChar);
    }
    *resultOut = whole ? 0 : 1;
    return kQelOk;
}

// Uses the same three answers as the vertical check, measured along x. Ends on different lines are
// a case of their own, because two x values from different lines say nothing about the extent
// between them.
QelError DTextBlock::HorizontalVisibility(uint32_t from, uint32_t to, const RevealRequest* request, int32_t availableWidth,
                                          uint32_t* resultOut) {
    *resultOut = 1;
    // Lines are measured into a table of their own, since the range may lie outside the lines the
    // block shows.
    DLineManager temporary(kWordLineTableErrors);
    const uint32_t a = std::min(from, to), b = std::max(from, to);
    const bool empty = a == b;
    LineInfo la{}, lb{};
    int32_t xa = 0, ra = 0, xb = 0, rb = 0;
    if (QelError e = PositionX(a, &temporary, &la, &xa, &ra)) return e;
    if (QelError e = PositionX(b, &temporary, &lb, &xb, &rb)) return e;
    const int32_t left = screen.contentX, right = screen.contentX + screen.width;
    const int32_t tolerance = environment->canvasManager->metrics.charWidthW;
    // A range over several lines may reach across the full width, so it counts as visible only if
    // the whole block fits and is not scrolled sideways.
    if (la.start != lb.start) {
        *resultOut = screen.width >= width && screen.contentX == 0 ? 0 : 1;
        return kQelOk;
    }
    if (xa >= left && xb <= right) {
        *resultOut = 0;
        return kQelOk;
    }
    if (xb < left || xa > right) {
        *resultOut = 2;
        return kQelOk;
    }
    const int32_t available = (availableWidth > 0 ? availableWidth : screen.width) - (empty ? 0 : tolerance);
    // Covering means a range too wide to fit that reaches both window edges to within one
    // character width. For a window from 100 to 300, tolerance 10 and 190 available, a range from
    // 95 to 295 is 200 wide and qualifies.
    const bool covering = xb - xa > available && xa <= left + tolerance && xb >= right - tolerance;
    const uint32_t policy = request ? request->policy : 0;
    const uint32_t which = request ? request->whichEnd : 0;
    const uint32_t matters = which == 0 ? from : which == 1 ? to : b;
    int32_t cl = matters == a ? xa : xb, cr = matters == a ? ra : rb;
    if (matters == b && !empty) {
        int32_t x = 0, r = 0;
        // If the last character cannot be measured, the edges already taken at the range's end are
        // kept.
        if (PositionX(b - 1, &temporary, nullptr, &x, &r) == kQelOk) cl = x, cr = r;
    }
    const bool charShown = cl >= left && cr <= right;
    // Policy 1 asks only for covering. Policy 2 accepts covering or a visible end character, and
    // is the one branch here that can answer 2. The remaining policies want both.
    if (policy == 1) *resultOut = covering ? 0 : 1;
    else if (policy == 2) *resultOut = charShown || covering ? 0 : (cr < left || cl > right ? 2 : 1);
    else *resultOut = covering && charShown ? 0 : 1;
    return kQelOk;
}

// Joins the two checks: 0 needs both to be 0 and 2 needs both to be 2, so a range that is off
// vertically but fits horizontally gives 1. Positions outside the block are first drawn in to its
// ends.
QelError DTextBlock::GetSelectionVisibility(uint32_t from, uint32_t to, const RevealRequest* request,
                                            int32_t availableWidth, int32_t availableHeight, uint32_t* resultOut) {
    if (!resultOut) return wordViewErrIndexOutOfRange;
    from = std::clamp(from, start, end);
    to = std::clamp(to, start, end);
    uint32_t vertical = 2, horizontal = 2;
    if (QelError e = VerticalVisibility(from, to, request, availableHeight, &vertical)) return e;
    if (QelError e = HorizontalVisibility(from, to, request, availableWidth, &horizontal)) return e;
    *resultOut = vertical == 0 && horizontal == 0 ? 0 : vertical == 2 && horizontal == 2 ? 2 : 1;
    return kQelOk;
}

// Works out a signed sideways scroll that brings the chosen end into view, then adjusts it to show
// the whole range or to leave a margin around a caret. A scroll of 0 means nothing has to move.
QelError DTextBlock::GetHorizontalReveal(uint32_t from, uint32_t to, uint32_t whichEnd, uint32_t second, uint32_t,
                                         HorizontalReveal* record) {
    if (!record) return wordViewErrIndexOutOfRange;
    record->scroll = 0;
    const int32_t cx = screen.contentX, sw = screen.width;
    int64_t scroll = 0;
    // When the whole block fits, the position does not matter. In mode 0 a view scrolled to 40
    // goes back by 40, and an unscrolled one moves by whatever part of the width exceeds the
    // window, which may be 0.
    if (record->availableWidth >= width) {
        if (record->mode == 2) scroll = -int64_t(width);
        else if (record->mode == 1) scroll = width;
        else scroll = cx > 0 ? -int64_t(cx) : std::max(width - sw, 0);
        record->scroll = RevealSaturate(scroll);
        return kQelOk;
    }
    from = std::clamp(from, start, end);
    to = std::clamp(to, start, end);
    const uint32_t a = std::min(from, to), b = std::max(from, to);
    const bool empty = a == b;
    const RevealRequest request{whichEnd, second, 2};
    // Only mode 0 starts from the current view, so only there can the range already be visible.
    if (record->mode == 0) {
        uint32_t visibility = 1;
        if (QelError e = HorizontalVisibility(from, to, &request, record->availableWidth, &visibility)) return e;
        if (visibility == 0) return kQelOk;
    }
    DLineManager temporary(kWordLineTableErrors);
    uint32_t target = whichEnd == 0 ? from : whichEnd == 1 ? to : b;
    if (!empty && target == b) target = b - 1;
    // A caret shown at the end of a wrapped line shares its position with the start of the next
    // line. Stepping back one position measures it on the line where it is drawn.
    if (empty && target > start && selectionState && selectionState->caretAtLineEnd) {
        LineInfo line{};
        if (FindLine(target, true, nullptr, &line, &temporary) == kQelOk && line.start == target) --target;
    }
    int32_t left = 0, right = 0;
    if (QelError e = PositionX(target, &temporary, nullptr, &left, &right)) return e;
    if (empty) {
        int32_t boxWidth = 0;
        // The caret is revealed by its drawn box, which replaces the character edges measured
        // above.
        CaretBox(left, &left, &boxWidth);
        right = left + boxWidth;
    }
    int32_t xa = left, xb = right;
    if (!empty) {
        int32_t r = 0;
        if (QelError e = PositionX(a, &temporary, nullptr, &xa, &r)) return e;
        if (QelError e = PositionX(b, &temporary, nullptr, &xb, &r)) return e;
    }
    // Mode 0 moves by the smallest distance: with the view at 100 and 200 wide, a right edge at
    // 330 gives 30. Modes 1 and 2 ignore the current view and measure from the block's left and
    // right edges.
    if (record->mode == 1) scroll = right;
    else if (record->mode == 2) scroll = -(int64_t(width) - left);
    else if (left < cx) scroll = int64_t(left) - cx;
    else if (right > cx + sw) scroll = int64_t(right) - (cx + sw);
    const ViewMetrics& m = environment->canvasManager->metrics;
    const int64_t maxLeft = std::max<int64_t>(int64_t(width) - sw, 0);
    if (!empty) {
        const int32_t tolerance = m.charWidthW;
        // If the range fits with a character's space on both sides, both ends are brought in. From
        // view 0, window and available width 200, tolerance 10 and a range from 150 to 250, the
        // end gives a left edge of 50, raised to 60. The start is corrected last and so wins a
        // conflict.
        if (xb - xa <= record->availableWidth - 2 * tolerance) {
            int64_t newLeft = int64_t(cx) + scroll;
            if (xb > newLeft + sw - tolerance) newLeft = int64_t(xb) - sw + tolerance;
            if (xa < newLeft + tolerance) newLeft = int64_t(xa) - tolerance;
            newLeft = std::clamp<int64_t>(newLeft, 0, maxLeft);
            if (record->mode == 0) scroll = newLeft - cx;
        }
    } else if (scroll != 0) {
        // The margin must not push the view past the block. With width 500, window 200, view at
        // 280, scroll 15 and margin 40, only 20 remain and the scroll is 20. The needed scroll
        // itself is never shortened on the right.
        const int64_t margin = m.fourCharWidths;
        if (scroll < 0) scroll = std::max<int64_t>(scroll - margin, -int64_t(cx));
        else scroll = std::min<int64_t>(scroll + margin, std::max<int64_t>(int64_t(width) - sw - cx, scroll));
    }
    // A needed scroll is never 0.
    if (scroll == 0) scroll = 1;
    record->scroll = RevealSaturate(scroll);
    return kQelOk;
}

// Finds how far to scroll so that the active end is in view, or, when that exceeds the record's
// limit, which line to jump to. The steps build on each other: settle the top line, walk to the
// bottom line, choose a direction, then add up the heights between.
QelError DTextBlock::GetVerticalReveal(uint32_t from, uint32_t to, uint32_t whichEnd, uint32_t second, uint32_t policy,
                                       VerticalReveal* record) {
    if (!record) return wordViewErrIndexOutOfRange;
    from = std::clamp(from, start, end);
    to = std::clamp(to, start, end);
    record->scroll = 0;
    record->missingAbove = 0;
    // The same member brings in the requested top and carries out the new one, so it is saved
    // before being reset.
    const uint32_t givenTop = record->topPosition;
    record->topPosition = kQelUnknown;
    record->topOffset = 0;
    const int32_t window = record->windowHeight > 0 ? record->windowHeight : screen.height;
    const RevealRequest request{whichEnd, second, policy};
    if (record->mode == 0) {
        uint32_t visibility = 2;
        if (QelError e = VerticalVisibility(from, to, &request, window, &visibility)) return e;
        if (visibility == 0) return kQelOk;
    }
    const CpRange range{from, to};
    const uint32_t a = std::min(from, to), b = std::max(from, to);
    const bool empty = a == b;
    const uint32_t active = ActiveEndIsSecond(whichEnd, &range) ? to : from;
    // The view's top line and the pixels of it above the window.
    LineInfo top{};
    int32_t topOffset = 0;
    if (record->mode == 0) {
        uint32_t first = 0, last = 0;
        if (QelError e = ShownLines(&first, &last)) return e;
        if (QelError e = lines->GetLine(first, &top)) return e;
        topOffset = screen.topOffset == kBlockUnknown ? 0 : screen.topOffset;
    } else {
        const uint32_t t = givenTop == kQelUnknown ? start : std::clamp(givenTop, start, end - 1);
        if (QelError e = FindLine(t, true, nullptr, &top)) return e;
    }
    // The window's last line and how much of it lies below the window.
    LineInfo bottom{};
    int32_t offset = 0, sum = 0;
    QelError walked = WalkDown(std::max(window, 1), topOffset, top.index, kQelUnknown, &bottom, &offset, &sum);
    // Running out of lines means the text ends before the window is full; nothing is then hidden
    // below, and it is not an error.
    if (walked && walked != wordViewErrNoSuchLine) return walked;
    const int32_t hiddenBelow = walked ? 0 : int32_t(bottom.value) - offset;
    // Up is also needed when the active end is on the top line itself and that line is cut. Down
    // is considered only if up is not, so the two never compete.
    const bool goUp = record->mode == 2 || CompareWithLine(active, &range, &top) < 0 ||
                      (CompareWithLine(active, &range, &top) == 0 && topOffset > 0 && record->mode == 0);
    const int cmpBottom = CompareWithLine(active, &range, &bottom);
    const bool goDown = !goUp && (cmpBottom > 0 || (cmpBottom == 0 && hiddenBelow > 0));
    if (!goUp && !goDown) return kQelOk;
    uint32_t activeLookup = active;
    // The exclusive end of a range could fall on the next line; its last character names the line
    // to reveal.
    if (!empty && active == b && b > a) activeLookup = b - 1;
    if (empty && selectionState && selectionState->caretAtLineEnd && active > start) {
        LineInfo l{};
        if (FindLine(active, true, nullptr, &l) == kQelOk && l.start == active) activeLookup = active - 1;
    }
    LineInfo target{};
    if (QelError e = FindLine(activeLookup, true, nullptr, &target)) return e;
    int64_t pixels = 0;
    if (goUp) {
        // The hidden part of the top line comes first, then each line up to the target. An offset
        // of 5 and two lines of 20 make 45, returned as -45.
        pixels = topOffset;
        LineInfo line{};
        if (QelError e = FindLine(top.start, true, nullptr, &line)) return e;
        while (line.start > target.start) {
            if (QelError e = PreviousLine(&line)) return e;
            pixels += line.value;
        }
    } else {
        pixels = hiddenBelow;
        LineInfo line{};
        if (QelError e = FindLine(bottom.start, true, nullptr, &line)) return e;
        while (line.start < target.start) {
            const QelError e = NextLine(&line);
            // Reaching the end of the text ends the count with the pixels gathered so far.
            if (e == wordViewErrNoSuchLine) break;
            if (e) return e;
            pixels += line.value;
        }
    }
    if (!record->limitApplies || pixels <= record->limit) {
        record->scroll = RevealSaturate(goUp ? -pixels : pixels);
        return kQelOk;
    }
    // Past the limit: a jump to a new top line instead.
    record->scroll = kBlockUnknown;
    int32_t rangeHeight = kBlockUnknown;
    // The range is measured only under policies 0 and 1. A failed measurement counts as not
    // fitting, so the jump falls back to the active end alone.
    if (policy <= 1 && QelError(MeasureHeight(a, empty ? a + 1 : b, window, &rangeHeight)) != kQelOk)
        rangeHeight = kBlockUnknown;
    const bool fits = policy <= 1 && rangeHeight != kBlockUnknown && rangeHeight <= window;
    if (goUp) {
        LineInfo line = target;
        if (fits && FindLine(a, true, nullptr, &line) != kQelOk) line = target;
        record->topPosition = line.start;
        // A line taller than the window is offset so that its bottom meets the window's bottom:
        // 300 in a window of 200 gives 100.
        record->topOffset = int32_t(line.value) > window ? int32_t(line.value) - window : 0;
        return kQelOk;
    }
    // Going down, this position belongs at the bottom, and WalkUp finds the top line one window
    // height above it. If the whole range fits, its last character is used so that the rest
    // appears above.
    const uint32_t position = fits ? (empty ? a : b - 1) : activeLookup;
    uint32_t newTop = start;
    int32_t overshoot = 0, missing = 0;
    if (QelError e = WalkUp(window, position, &newTop, &overshoot, &missing)) return e;
    record->topPosition = newTop;
    record->topOffset = overshoot;
    record->missingAbove = missing;
    return kQelOk;
}

}  // namespace scribon
