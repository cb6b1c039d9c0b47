// The caret, the pen and the selection inside one row: moves go to the cell that holds the position and on
// to the neighbouring cell when a cell cannot take them, the cell under the desired x takes the caret when
// it enters the row from above or below, a drag across cells selects them whole, and a cell covered by a
// merged cell above refuses the pen.
#include "word/layout/blocks/DRowBlock.h"

#include "foundation/base/CallbackList.h"
#include "word/layout/DCanvasManager.h"
#include "word/layout/blocks/DTextBlock.h"

#include <algorithm>
#include <cstdlib>

namespace scribon {

namespace {

// A cell made for one call, deleted afterwards.
struct RowTemporaryCell {
    // The holder deletes the block when owned is set, so one type serves for a cell borrowed from
    // the row's children and for one made on the spot. Code that makes a cell by hand has to set
    // owned before its next early return, or that return would leak the cell.
    DViewBlock* block = nullptr;
    bool owned = false;
    ~RowTemporaryCell() {
        if (owned && block)
            block->DeletingDestructor(1);
    }
};

} // namespace

// The base class finds the range and the focus, then a focus on the last position is moved one
// back: in a row 10..20 a focus of 19 becomes 18. A focus at or past the row's end is left alone,
// since the move methods read it as the caret coming from below. A row of a single position has
// nowhere to step back to and is left as it is.
QelError DRowBlock::GetSelectionRange(uint32_t direction, uint32_t keys, CpRange* rangeOut,
                                      uint32_t* focusOut) {
    if (QelError e = DViewBlockManager::GetSelectionRange(direction, keys, rangeOut, focusOut))
        return e;
    // The end-of-row mark never holds the caret.
    if (focusOut && end >= start + 2 && *focusOut == end - 1)
        *focusOut = end - 2;
    return kQelOk;
}

// Keeps the anchor off the end-of-row mark as GetSelectionRange does the focus, so that a cell
// lookup with the anchor lands in a cell. An anchor elsewhere, even outside the row, is returned
// as the base class gives it.
uint32_t DRowBlock::GetRangeAnchor(const CpRange& range, uint32_t whichEnd) const {
    const uint32_t anchor = DViewBlockManager::GetRangeAnchor(range, whichEnd);
    return end > start + 1 && anchor == end - 1 ? anchor - 1 : anchor;
}

// Finds the cell by x alone; y plays no part. A success with a null block means the row has no
// visible cell, so callers test the block before they use the index. When createdOut is true the
// caller owns the cell and must delete it.
QelError DRowBlock::FindCellAtPoint(const CanvasPoint* point, DViewBlock** blockOut, bool* createdOut,
                                    int32_t* indexOut) {
    if (!point || !blockOut || !createdOut || !indexOut)
        return wordViewErrIndexOutOfRange;
    *blockOut = nullptr;
    *createdOut = false;
    *indexOut = kBlockUnknown;
    // The result of the call is dropped on purpose of the next test: first still being unknown is
    // what tells that no cell is visible.
    int32_t first = kBlockUnknown, last = kBlockUnknown;
    (void)GetVisibleCellRange(&first, &last, 0);
    if (first == kBlockUnknown)
        return kQelOk;
    // Turns a screen x into the row's content x, the scale of edges, in 64 bits so that the sum
    // can't overflow. With screen.left 100 and contentX 40, a point at 130 becomes 70.
    const int64_t x = int64_t(point->x) - screen.left + screen.contentX;
    // Starting from the last visible cell sends a point right of every edge there, while a point
    // left of the first cell stops the loop at once. A right edge belongs to the next cell: with
    // edges 0, 50, 120, an x of 50 gives cell 1.
    int32_t index = last;
    for (int32_t i = first; i <= last; ++i)
        if (edges[i + 1] > x) {
            index = i;
            break;
        }
    *indexOut = index;
    // The children stand for the visible cells in order, child 0 being cell first, hence the
    // subtraction. A visible cell that has no child yet is made below.
    if (children.count > 0 && uint32_t(index - first) < children.count) {
        *blockOut = children.items[index - first];
        return kQelOk;
    }
    uint32_t cellStart = 0, cellEnd = 0;
    if (QelError e = GetCellRangeByIndex(index, &cellStart, &cellEnd, nullptr))
        return e;
    DViewBlock* cell = nullptr;
    if (QelError e = CreateCellBlock(&cell, index, cellStart, cellEnd))
        return e;
    // The outputs are still unset here, so the caller would not know of the cell; it has to be
    // deleted before the error is returned.
    if (QelError e = PlaceCell(cell, index, screen.left, screen.left + screen.width)) {
        cell->DeletingDestructor(1);
        return e;
    }
    *blockOut = cell;
    *createdOut = true;
    return kQelOk;
}

// Searches all the cells of the row, visible or not, and returns an index that is valid whenever
// the row has cells. Without cells the result is 0, which is then no valid index.
int32_t DRowBlock::GetCellForDesiredX() {
    if (cellCount <= 0)
        return 0;
    // With no desired x yet, the middle of the row is taken and stored in the selection state, so
    // that further vertical moves keep to the same x instead of choosing anew in each row.
    if (selectionState && selectionState->desiredX == kBlockUnknown)
        selectionState->desiredX = int32_t(std::min<int64_t>(int64_t(xOffset) + width / 2, 0x7fff7ffe));
    // The desired x includes the row's xOffset while edges do not. With xOffset 20 and width 300
    // the stored middle is 170, x is 150, and edges 0, 100, 200, 300 give cell 1.
    const int64_t x =
        (selectionState ? int64_t(selectionState->desiredX) : int64_t(xOffset) + width / 2) - xOffset;
    for (int32_t i = 0; i < cellCount; ++i)
        if (edges[i + 1] > x)
            return i;
    return cellCount - 1;
}

// Pulls the point sideways into the span of the visible cells and leaves y alone. A row without
// visible cells leaves the point unchanged.
QelError DRowBlock::ClampXToCells(CanvasPoint* point) {
    if (!point)
        return wordViewErrIndexOutOfRange;
    int32_t first = kBlockUnknown, last = kBlockUnknown;
    (void)GetVisibleCellRange(&first, &last, 0);
    if (first == kBlockUnknown)
        return kQelOk;
    const int64_t x = int64_t(point->x) - screen.left + screen.contentX;
    const int64_t left = edges[first], right = edges[last + 1];
    // The point moves only if the edge it lies beyond is itself inside the view; with cells
    // running on past the view, a point outside keeps its x. With screen.left 100, contentX 0 and
    // a first edge of 10, a point at 104 moves to 110.
    if (x < left && left > screen.contentX)
        point->x = int32_t(point->x + (left - x));
    else if (x >= right && right < int64_t(screen.contentX) + screen.width)
        point->x = int32_t(int64_t(screen.left) + right - 1 - screen.contentX);
    return kQelOk;
}

// Selects whole cells from the one with the selection's anchor to the one with the given position.
// Without an anchor it does nothing and still succeeds.
QelError DRowBlock::SelectCellRange(uint32_t position) {
    if (!selectionState || selectionState->first == kQelUnknown)
        return kQelOk;
    // Holds the anchor before the end-of-row mark, so that a selection begun at or after the mark
    // counts from the last cell.
    const uint32_t anchor = std::min(selectionState->first, end >= start + 2 ? end - 2 : start);
    uint32_t as = 0, ae = 0, ps = 0, pe = 0;
    if (QelError e = GetCellAt(anchor, &as, &ae, nullptr, nullptr))
        return e;
    if (QelError e = GetCellAt(position, &ps, &pe, nullptr, nullptr))
        return e;
    // The range runs from the anchor's side to the moving side, so a backward drag gives a
    // reversed range. With cells 10..15, 15..20 and 20..25, anchor 12 and position 20 give 10..25,
    // while anchor 22 and position 10 give 25..10.
    const CpRange range = anchor < position ? CpRange{as, pe} : CpRange{ae, ps};
    if (QelError e =
            environment->selectionChanger->SetSelection(story, 1, &range, 1, kQelUnknown, kQelUnknown))
        return e;
    // Set after the selection has changed, so a failed change leaves the level as it was.
    selectionState->level = level - 1;
    return kQelOk;
}

QelError DRowBlock::OnPenDown(uint8_t handled, uint32_t taps, uint32_t keys, const CanvasPoint* point,
                              uint8_t* handledOut) {
    if (!point || !handledOut)
        return wordViewErrIndexOutOfRange;
    *handledOut = 0;
    if (handled)
        return kQelOk;
    // A row shown with zero height takes a point exactly on its top; for other rows the usual
    // outside test decides. A point outside is no error: handledOut stays 0.
    const bool inside = screen.height == 0 ? point->y == screen.top : !IsPointOutside(point);
    if (!inside)
        return kQelOk;
    // FindCellAtPoint fills both fields, so a child of the row is merely borrowed and a cell made
    // for this call is deleted on every way out, after its own pen call has returned.
    RowTemporaryCell cell;
    int32_t index = kBlockUnknown;
    if (QelError e = FindCellAtPoint(point, &cell.block, &cell.owned, &index))
        return e;
    if (!cell.block)
        return kQelOk;
    // A cell covered by a merged cell above refuses the pen: the table tries the rows above.
    if (flags[index] & kCellMergeContinuation)
        return wordViewErrCellCovered;
    CanvasPoint clamped = *point;
    if (QelError e = ClampPointToBlock(&clamped, cell.block, nullptr))
        return e;
    return cell.block->OnPenDown(0, taps, keys, &clamped, handledOut);
}

QelError DRowBlock::OnPenMove(uint8_t handled, uint32_t taps, uint32_t keys, const CanvasPoint* point,
                              uint8_t* handledOut) {
    if (!point || !handledOut)
        return wordViewErrIndexOutOfRange;
    *handledOut = 0;
    if (handled)
        return kQelOk;
    // States 0 and 4 swallow the move: it is reported as handled and no cell hears of it. A
    // missing callback list counts as state 0.
    const uint32_t state = environment->callbackList ? environment->callbackList->state : 0;
    if (state == 0 || state == 4) {
        *handledOut = 1;
        return kQelOk;
    }
    RowTemporaryCell cell;
    int32_t index = kBlockUnknown;
    if (QelError e = FindCellAtPoint(point, &cell.block, &cell.owned, &index))
        return e;
    if (!cell.block)
        return kQelOk;
    // The cell's end is exclusive, so an anchor equal to it belongs to the next cell and the drag
    // counts as crossing. With no anchor, or one in this cell, the move goes to the cell itself.
    const uint32_t anchor = selectionState ? selectionState->first : kQelUnknown;
    if (anchor != kQelUnknown && (anchor < cell.block->start || anchor >= cell.block->end)) {
        // Across cells: the cells from the anchor's to this one are selected whole.
        if (QelError e = SelectCellRange(cell.block->start))
            return e;
        // The scroll is asked for after the selection has changed, and just when the pen has left
        // the row; a failed selection posts no scroll.
        if (IsPointOutside(point)) {
            if (QelError e = PostDragScroll(point, kBlockUnknown, kBlockUnknown))
                return e;
        }
        *handledOut = 1;
        return kQelOk;
    }
    CanvasPoint clamped = *point;
    if (QelError e = ClampPointToBlock(&clamped, cell.block, this))
        return e;
    return cell.block->OnPenMove(0, taps, keys, &clamped, handledOut);
}

// Lets a cell try the move from where the caret already is, unlike EnterCell, which puts the caret
// into a cell it was not in. The caller passes a null block for a cell that has no child, and one
// is made for the length of the call.
QelError DRowBlock::PassMoveToCell(int32_t index, uint32_t cellStart, uint32_t cellEnd, DViewBlock* block,
                                   uint32_t direction, uint32_t keys, uint8_t* handledOut,
                                   int32_t* remainderOut) {
    RowTemporaryCell temporary;
    if (!block) {
        if (QelError e = CreateCellBlock(&temporary.block, index, cellStart, cellEnd))
            return e;
        // Set before PlaceCell, so a cell that can't be placed is still deleted on the error
        // return.
        temporary.owned = true;
        if (QelError e = PlaceCell(temporary.block, index, screen.left, screen.left + screen.width))
            return e;
        block = temporary.block;
    }
    return block->MoveCaret(direction, keys, handledOut, remainderOut);
}

// Puts the caret into a cell in one of three ways: straight at a position for sideways moves and
// moves by unit, on a line of the cell's first or last paragraph for vertical moves, or through
// the cell's own MoveCaret when no text paragraph is found there.
QelError DRowBlock::EnterCell(int32_t index, uint32_t cellStart, uint32_t cellEnd, DViewBlock* block,
                              uint32_t direction, uint32_t keys, uint8_t* handledOut, int32_t* remainderOut) {
    const bool backward = direction == kMoveUp || direction == kMoveLeft || direction == kMoveLineStart;
    // Sideways the caret enters at the cell's near edge; vertically in the near line under the desired x.
    if (direction == kMoveLeft || direction == kMoveRight || direction == kMoveLineStart ||
        direction == kMoveLineEnd || (keys & kKeyByUnit)) {
        // The cell's end is exclusive, so its last position is cellEnd - 1; going forward, its
        // first position is the target.
        uint32_t target = backward ? cellEnd - 1 : cellStart;
        // Moving up by unit goes to the beginning of the cell's last paragraph, not to its end. In
        // a cell 30..50 whose last paragraph is 42..50 the target is 42 instead of 49; max keeps
        // it from falling before the cell.
        if (backward && direction == kMoveUp) {
            uint32_t a = 0, b = 0;
            if (QelError e = environment->model->GetParagraphBounds(story, cellEnd - 1, &a, &b))
                return e;
            target = std::max(a, cellStart);
        }
        return CaretManagerPlace(this, keys, target, handledOut, remainderOut);
    }
    RowTemporaryCell temporary;
    if (!block) {
        if (QelError e = CreateCellBlock(&temporary.block, index, cellStart, cellEnd))
            return e;
        temporary.owned = true;
        if (QelError e = PlaceCell(temporary.block, index, screen.left, screen.left + screen.width))
            return e;
        block = temporary.block;
    }
    auto* cell = dynamic_cast<DViewBlockManager*>(block);
    DViewBlock* paragraph = nullptr;
    // A filler is not asked for a child; paragraph stays null and the move falls through to the
    // block's own MoveCaret at the end.
    if (cell && !dynamic_cast<DFillerBlock*>(cell)) {
        if (QelError e = cell->CreateChildAt(&paragraph, backward ? cellEnd - 1 : cellStart))
            return e;
    }
    // Declared after temporary and therefore destroyed before it, so the paragraph goes while the
    // cell that made it still exists.
    RowTemporaryCell holder;
    holder.block = paragraph;
    holder.owned = paragraph != nullptr;
    if (auto* text = dynamic_cast<DTextBlock*>(paragraph)) {
        uint32_t target = 0;
        if (QelError e = CaretManagerLineTarget(text, backward, &target))
            return e;
        return CaretManagerPlace(this, keys, target, handledOut, remainderOut);
    }
    // A cell that begins (or ends) with a nested table, or a filler: the cell's own move.
    return block->MoveCaret(direction, keys, handledOut, remainderOut);
}

// Handles up and down without the unit key. It tries a single cell and does not go on to a
// neighbour: cells side by side are not above or below each other, so a refused move leaves the
// row with handledOut still 0.
QelError DRowBlock::MoveCaretVertically(uint32_t direction, uint32_t keys, uint8_t* handledOut,
                                        int32_t* remainderOut) {
    CpRange range{};
    uint32_t focus = 0;
    if (QelError e = GetSelectionRange(direction, keys, &range, &focus))
        return e;
    uint32_t cellStart = 0, cellEnd = 0;
    DViewBlock* block = nullptr;
    int32_t index = 0;
    // The last position counts as outside, as it is the mark and not part of a cell.
    // GetSelectionRange has already moved a focus on the mark into the last cell, so in a row of
    // two positions or more that case goes on below.
    if (focus < start || focus >= end - 1) {
        // Entering from above or below: the cell under the desired x.
        index = GetCellForDesiredX();
        if (QelError e = GetCellRangeByIndex(index, &cellStart, &cellEnd, &block))
            return e;
        return EnterCell(index, cellStart, cellEnd, block, direction, keys, handledOut, remainderOut);
    }
    if (QelError e = GetCellAt(focus, &cellStart, &cellEnd, &block, &index))
        return e;
    // An extending move goes to the cell only while the whole selection lies in it. Otherwise it
    // returns unhandled, without an error.
    if (keys & kKeyExtend) {
        const uint32_t lo = std::min(range.start, range.end), hi = std::max(range.start, range.end);
        if (lo < cellStart || hi > cellEnd)
            return kQelOk;
    }
    return PassMoveToCell(index, cellStart, cellEnd, block, direction, keys, handledOut, remainderOut);
}

// Walks the cells from the caret's towards the row's start until one handles the move. With cells
// 10..15 and 15..20 and the mark at 20, a focus of 15 asks the second cell first; if it refuses,
// moving left enters the first cell at 14.
QelError DRowBlock::MoveCaretBackward(uint32_t direction, uint32_t keys, uint8_t* handledOut,
                                      int32_t* remainderOut) {
    CpRange range{};
    uint32_t focus = 0;
    if (QelError e = GetSelectionRange(direction, keys, &range, &focus))
        return e;
    const uint32_t lo = std::min(range.start, range.end), hi = std::max(range.start, range.end);
    // This position is an exclusive bound: the cell to ask holds position - 1, and after a refusal
    // the bound becomes that cell's start. The min keeps the walk off the mark when the focus is
    // below the row.
    uint32_t position = std::min(focus + 1, end - 1);
    // Coming from below the row, the caret enters its last cell.
    bool crossed = focus >= end - 1;
    do {
        if (position <= start)
            break;
        uint32_t cellStart = 0, cellEnd = 0;
        DViewBlock* block = nullptr;
        int32_t index = 0;
        if (QelError e = GetCellAt(position - 1, &cellStart, &cellEnd, &block, &index))
            return e;
        // Cell walks move strictly backward.
        if (cellStart >= position)
            return wordViewErrIndexOutOfRange;
        // While extending, a cell that doesn't hold the whole selection is passed over. The loop
        // condition also ends an extending walk after one pass, so such a move never goes on to a
        // neighbour here.
        const bool allowed = !(keys & kKeyExtend) || (lo >= cellStart && hi <= cellEnd);
        if (allowed && crossed) {
            if (QelError e =
                    EnterCell(index, cellStart, cellEnd, block, direction, keys, handledOut, remainderOut))
                return e;
        } else if (allowed) {
            if (QelError e = PassMoveToCell(index, cellStart, cellEnd, block, direction, keys, handledOut,
                                            remainderOut))
                return e;
        }
        position = cellStart;
        // From here on the caret comes from outside, so further cells are entered rather than
        // asked to move a caret they don't hold.
        crossed = true;
    } while (!*handledOut && position > start && !(keys & kKeyExtend));
    return kQelOk;
}

// The mirror of MoveCaretBackward, with one difference: position is inclusive here, the first
// position of the stretch still to be tried. With cells 10..15 and 15..20 and the mark at 20, a
// focus of 19 asks the second cell; a refusal makes position 20, which is the mark, and the walk
// ends unhandled.
QelError DRowBlock::MoveCaretForward(uint32_t direction, uint32_t keys, uint8_t* handledOut,
                                     int32_t* remainderOut) {
    CpRange range{};
    uint32_t focus = 0;
    if (QelError e = GetSelectionRange(direction, keys, &range, &focus))
        return e;
    const uint32_t lo = std::min(range.start, range.end), hi = std::max(range.start, range.end);
    // A focus above the row is raised to its start, so that the first lookup finds the first cell.
    uint32_t position = std::max(focus, start);
    // Coming from above the row, the caret enters its first cell.
    bool crossed = focus < start;
    do {
        if (position >= end - 1)
            break;
        uint32_t cellStart = 0, cellEnd = 0;
        DViewBlock* block = nullptr;
        int32_t index = 0;
        if (QelError e = GetCellAt(position, &cellStart, &cellEnd, &block, &index))
            return e;
        // Cell walks move strictly forward.
        if (cellEnd <= position)
            return wordViewErrIndexOutOfRange;
        const bool allowed = !(keys & kKeyExtend) || (lo >= cellStart && hi <= cellEnd);
        if (allowed && crossed) {
            if (QelError e =
                    EnterCell(index, cellStart, cellEnd, block, direction, keys, handledOut, remainderOut))
                return e;
        } else if (allowed) {
            if (QelError e = PassMoveToCell(index, cellStart, cellEnd, block, direction, keys, handledOut,
                                            remainderOut))
                return e;
        }
        position = cellEnd;
        crossed = true;
    } while (!*handledOut && position < end - 1 && !(keys & kKeyExtend));
    return kQelOk;
}

// The entry point for caret moves. A success with handledOut at 0 means that no cell took the
// move. It has to be cleared before the walks, which go on as long as it is 0.
QelError DRowBlock::MoveCaret(uint32_t direction, uint32_t keys, uint8_t* handledOut, int32_t* remainderOut) {
    if (!handledOut)
        return wordViewErrIndexOutOfRange;
    *handledOut = 0;
    // A selection state without an anchor is filled from the current selection first, before a
    // move method reads the range.
    if (selectionState && selectionState->first == kQelUnknown) {
        if (QelError e = InitCaretFromSelection())
            return e;
    }
    switch (direction) {
    case kMoveUp:
        // With the unit key, up and down follow the order of the text from cell to cell, like left
        // and right; without it they keep to one cell under the desired x.
        return (keys & kKeyByUnit) ? MoveCaretBackward(direction, keys, handledOut, remainderOut)
                                   : MoveCaretVertically(direction, keys, handledOut, remainderOut);
    case kMoveDown:
        return (keys & kKeyByUnit) ? MoveCaretForward(direction, keys, handledOut, remainderOut)
                                   : MoveCaretVertically(direction, keys, handledOut, remainderOut);
    case kMoveLeft:
    case kMoveLineStart:
        return MoveCaretBackward(direction, keys, handledOut, remainderOut);
    case kMoveRight:
    case kMoveLineEnd:
        return MoveCaretForward(direction, keys, handledOut, remainderOut);
    default:
        return kQelOk;
    }
}

// Computes the sideways scroll that shows one whole cell, for a selection across cells. Mode 2
// lines up on the left, mode 1 on the right, and mode 0 acts on the side where the cell sticks
// out; a cell already in view gives 0.
QelError DRowBlock::GetCellsHorizontalReveal(uint32_t from, uint32_t to, uint32_t whichEnd,
                                             HorizontalReveal* record, int32_t index) {
    if (!record || index < 0 || index >= cellCount)
        return wordViewErrIndexOutOfRange;
    const uint32_t m = record->mode;
    const int64_t w = record->availableWidth;
    int64_t L = screen.contentX, R = int64_t(screen.contentX) + screen.width;
    // In mode 2 the scroll is not counted from the present view but from the row's right edge, or
    // from the available width when the row has a given width.
    if (m == 2)
        L = R = givenWidth == kBlockUnknown ? edges[cellCount] : w;
    const int64_t a = edges[index], b = edges[index + 1];
    // Every cell but the last needs one unit more on its right to be shown whole.
    const int64_t d = index < cellCount - 1 ? PixelUnit() : 0;
    const CpRange range{from, to};
    const bool second = ActiveEndIsSecond(whichEnd, &range);
    int64_t scroll = 0;
    // A cell that fits shows its near edge; for one wider than the available width, the active end
    // picks the edge. With a view 100..300, width 200 and unit 1, a cell 60..150 scrolls by -40. A
    // cell 60..310 scrolls by 11 if the second end is active, which brings its right edge in, and
    // by -40 otherwise.
    if (m == 2 || (m == 0 && a < L))
        scroll = second && w < b + d - a ? b + d - L - w : a - L;
    else if (m == 1 || (m == 0 && R < b))
        scroll = !second && w < b + d - a ? a + w - R : b + d - R;
    record->scroll = int32_t(std::clamp<int64_t>(scroll, -0x7fff7ffe, 0x7fff7ffe));
    return kQelOk;
}

// A selection within one cell is left to that cell, with an offset added if the cell is out of
// view; one across cells is shown by the cell with its anchor.
QelError DRowBlock::GetHorizontalReveal(uint32_t from, uint32_t to, uint32_t whichEnd, uint32_t second,
                                        uint32_t flag, HorizontalReveal* record) {
    if (!record)
        return wordViewErrIndexOutOfRange;
    record->scroll = 0;
    if (cellCount <= 0)
        return kQelOk;
    uint32_t anchor = GetRangeAnchor(CpRange{from, to}, whichEnd);
    // The anchor may lie outside the row; clamping it to the range before the mark makes the cell
    // lookup possible.
    anchor = std::clamp(anchor, start, end >= start + 2 ? end - 2 : start);
    uint32_t cellStart = 0, cellEnd = 0;
    DViewBlock* block = nullptr;
    int32_t index = 0;
    if (QelError e = GetCellAt(anchor, &cellStart, &cellEnd, &block, &index))
        return e;
    index = std::clamp(index, 0, cellCount - 1);
    // With second equal to 2, a selection across cells asks for no sideways scroll at all, and the
    // 0 set above stands.
    if (std::min(from, to) < cellStart || std::max(from, to) > cellEnd) {
        if (second == 2)
            return kQelOk;
        return GetCellsHorizontalReveal(from, to, whichEnd, record, index);
    }
    if (block)
        return block->GetHorizontalReveal(from, to, whichEnd, second, flag, record);
    RowTemporaryCell temporary;
    if (QelError e = CreateCellBlock(&temporary.block, index, cellStart, cellEnd))
        return e;
    temporary.owned = true;
    int32_t first = kBlockUnknown, last = kBlockUnknown;
    (void)GetVisibleCellRange(&first, &last, 0);
    // With no visible cell the scroll position decides: a row scrolled right counts the cell as
    // left of the view, an unscrolled one as right of it.
    const bool leftOfView = first == kBlockUnknown ? screen.contentX > 0 : index < first;
    const bool rightOfView = first == kBlockUnknown ? screen.contentX == 0 : index > last;
    int64_t offset = 0;
    // A cell out of view isn't placed. It answers in mode 2 or 1, relative to its own edge, and
    // the offset turns that into a scroll of the row. A content right edge of 80 with contentX 200
    // gives an offset of -120, to which the cell's own scroll is added.
    if (record->mode == 2 || (record->mode == 0 && leftOfView)) {
        // Counted from the cell's content right edge to the view's left.
        offset = int64_t(CellContentRight(index)) - screen.contentX;
        record->mode = 2;
    } else if (record->mode == 1 || (record->mode == 0 && rightOfView)) {
        // From the cell's content left edge to the view's right.
        offset = int64_t(CellContentLeft(index)) - (int64_t(screen.contentX) + screen.width);
        record->mode = 1;
    } else if (QelError e = PlaceCell(temporary.block, index, screen.left, screen.left + screen.width)) {
        return e;
    }
    if (QelError e = temporary.block->GetHorizontalReveal(from, to, whichEnd, second, flag, record))
        return e;
    record->scroll = int32_t(std::clamp<int64_t>(int64_t(record->scroll) + offset, -0x7fff7ffe, 0x7fff7ffe));
    return kQelOk;
}

// An unknown content y counts as hidden, so callers scroll towards the top rather than take it as
// shown.
bool DRowBlock::IsTopHidden() const {
    return screen.contentY == kBlockUnknown || screen.contentY > 0;
}

// An unknown height counts as extending further, while an unknown content y does not. A row of
// height 100 shown from 30 with a screen height of 70 ends exactly at the view and gives false.
bool DRowBlock::ExtendsBelowView() const {
    return screen.contentY != kBlockUnknown &&
           (height == kBlockUnknown || int64_t(screen.contentY) + screen.height < height);
}

// The row's top is in view, but less of the row is shown than it has and than the space would
// allow, so a scroll could show more.
bool DRowBlock::IsBottomCut(int32_t available) const {
    return !IsTopHidden() && (height == kBlockUnknown || screen.height < height) && screen.height < available;
}

// Stricter than ExtendsBelowView: it asks whether a visible cell's content goes on below, so a row
// that merely has empty space there gives false. A cell whose height isn't final counts as going
// on.
bool DRowBlock::CellsExtendBelowView() const {
    if (!ExtendsBelowView())
        return false;
    // Cell heights leave out the row's padding, so it is taken off. With 60 shown from the top and
    // padding 5, cells up to 55 high are in view and one of 56 is not.
    const int64_t shownTo = int64_t(screen.contentY) + screen.height - rowPadding;
    int32_t first = kBlockUnknown, last = kBlockUnknown;
    (void)GetVisibleCellRange(&first, &last, 0);
    if (first == kBlockUnknown)
        return shownTo < rowPadding;
    for (int32_t i = first; i <= last; ++i)
        if (!(flags[i] & kCellHeightFinal) || heights[i] > shownTo)
            return true;
    return false;
}

// The row doesn't extend below the view, its top is scrolled off, and space is left over after the
// shown part and the unit under a row that isn't the last.
bool DRowBlock::IsBottomHidden(int32_t available) const {
    const int64_t b = IsLastRow() ? 0 : PixelUnit();
    return !ExtendsBelowView() && (screen.contentY == kBlockUnknown || screen.contentY > 0) &&
           b + screen.height < available;
}

QelError DRowBlock::GetSelectionVisibility(uint32_t from, uint32_t to, const RevealRequest* request,
                                           int32_t availableWidth, int32_t availableHeight,
                                           uint32_t* resultOut) {
    if (!request || !resultOut)
        return wordViewErrIndexOutOfRange;
    *resultOut = 2;
    if (cellCount <= 0)
        return kQelOk;
    uint32_t anchor = GetRangeAnchor(CpRange{from, to}, request->whichEnd);
    anchor = std::clamp(anchor, start, end >= start + 2 ? end - 2 : start);
    uint32_t cellStart = 0, cellEnd = 0;
    int32_t index = 0;
    if (QelError e = GetCellAt(anchor, &cellStart, &cellEnd, nullptr, &index))
        return e;
    if (std::min(from, to) >= cellStart && std::max(from, to) <= cellEnd)
        return DViewBlockManager::GetSelectionVisibility(from, to, request, availableWidth, availableHeight,
                                                         resultOut);
    // The scroll computation doubles as the test: if showing the cell would need any sideways
    // scroll, the result stays 2. A second of 2 skips this check.
    if (request->second != 2) {
        HorizontalReveal record{0, 0, availableWidth};
        if (QelError e = GetCellsHorizontalReveal(from, to, request->whichEnd, &record,
                                                  std::clamp(index, 0, cellCount - 1)))
            return e;
        if (record.scroll != 0)
            return kQelOk;
    }
    bool shown = true;
    // With second equal to 1 any shown height is enough; otherwise the row's bottom is tested when
    // the second end is active, and its top when the first is.
    if (request->second == 1) {
        shown = screen.height > 0;
    } else {
        const CpRange range{from, to};
        if (ActiveEndIsSecond(request->whichEnd, &range))
            shown = !CellsExtendBelowView() && !IsBottomHidden(availableHeight);
        else
            shown = !IsTopHidden() && !IsBottomCut(availableHeight);
    }
    if (shown)
        *resultOut = 0;
    return kQelOk;
}

QelError DRowBlock::GetVerticalReveal(uint32_t from, uint32_t to, uint32_t whichEnd, uint32_t second,
                                      uint32_t policy, VerticalReveal* record) {
    if (!record)
        return wordViewErrIndexOutOfRange;
    if (cellCount <= 0 || record->mode != 0)
        return DViewBlockManager::GetVerticalReveal(from, to, whichEnd, second, policy, record);
    uint32_t anchor = GetRangeAnchor(CpRange{from, to}, whichEnd);
    anchor = std::clamp(anchor, start, end >= start + 2 ? end - 2 : start);
    uint32_t cellStart = 0, cellEnd = 0;
    if (QelError e = GetCellAt(anchor, &cellStart, &cellEnd, nullptr, nullptr))
        return e;
    // A selection inside one cell is that cell's to show while its line is in the row's view; one across
    // cells shows the row.
    if (std::min(from, to) >= cellStart && std::max(from, to) <= cellEnd) {
        const CpRange range{from, to};
        uint32_t active = ActiveEndIsSecond(whichEnd, &range) ? to : from;
        // The end of a forward range is exclusive, so its last position is the one to show: 20..30
        // looks at 29. Without this step a range ending at a line's end would show the line after
        // it.
        if (to > from && active == to)
            active = to - 1;
        active = std::clamp(active, cellStart, cellEnd - 1);
        int32_t lineTop = 0, lineBottom = 0;
        bool known = false;
        if (QelError e = LineInCell(active, cellStart, cellEnd, &lineTop, &lineBottom, &known))
            return e;
        if (!known || screen.contentY == kBlockUnknown || height == kBlockUnknown)
            return DViewBlockManager::GetVerticalReveal(from, to, whichEnd, second, policy, record);
        const int64_t y = screen.contentY, h = screen.height;
        uint32_t index = kQelUnknown;
        DViewBlock* shown = ChildAt(active, &index);
        if (shown && lineTop >= y && lineBottom <= y + h)
            return DViewBlockManager::GetVerticalReveal(from, to, whichEnd, second, policy, record);
        record->scroll = 0;
        record->missingAbove = 0;
        record->topPosition = kQelUnknown;
        record->topOffset = 0;
        int64_t delta = 0;
        if (lineTop < y)
            delta = lineTop - y;
        else if (lineBottom > y + h)
            delta = lineBottom - (y + h);
        return FinishVerticalReveal(int32_t(std::clamp<int64_t>(delta, -0x7fff7ffe, 0x7fff7ffe)), record);
    }
    record->scroll = 0;
    record->missingAbove = 0;
    record->topPosition = kQelUnknown;
    record->topOffset = 0;
    if (second == 1 && screen.height > 0)
        return kQelOk;
    // GetCellsVerticalReveal calculates with the height and the content y without testing for
    // unknown, so both are settled before it is called.
    if (QelError e = EnsureRowHeight())
        return e;
    if (QelError e = EnsureContentY())
        return e;
    int32_t delta = 0;
    if (QelError e = GetCellsVerticalReveal(from, to, whichEnd, record, &delta))
        return e;
    return FinishVerticalReveal(delta, record);
}

QelError DRowBlock::GetCellsVerticalReveal(uint32_t from, uint32_t to, uint32_t whichEnd,
                                           const VerticalReveal* record, int32_t* deltaOut) {
    *deltaOut = 0;
    const int64_t b = IsLastRow() ? 0 : PixelUnit();
    const int64_t v = record->windowHeight, h = screen.height, y = screen.contentY, rh = height;
    const CpRange range{from, to};
    int64_t delta = 0;
    // With the first end active, a content y of 30 gives -30. If the bottom is cut, with row
    // height 200, unit 1, window 150 and 100 shown, the result is 50: as much as the window holds.
    if (!ActiveEndIsSecond(whichEnd, &range)) {
        // The selection's first end leads: the row's top comes into view, or as much of the row as fits.
        if (IsTopHidden())
            delta = -y;
        else if (IsBottomCut(record->windowHeight))
            delta = std::min(rh + b, v) - h;
    } else if (ExtendsBelowView()) {
        // Brings the bottom and the unit below it into view: height 200, unit 1, content y 30 and
        // 100 shown give 71.
        delta = rh + b - y - h;
    } else if (IsBottomHidden(record->windowHeight)) {
        // Scrolls back to fill the free space with more of the row: 40 shown, height 200, window
        // 100 and unit 1 give 40 - 99 = -59.
        delta = h - std::min(rh, v - b);
    }
    *deltaOut = int32_t(std::clamp<int64_t>(delta, -0x7fff7ffe, 0x7fff7ffe));
    return kQelOk;
}

// Either stores the scroll or, past the limit, sets it to unknown and gives a top position and
// offset instead, so users of the record must test for an unknown scroll.
QelError DRowBlock::FinishVerticalReveal(int32_t delta, VerticalReveal* record) {
    // A scroll beyond what the pane allows becomes a jump to a new top position inside the row.
    if (!record->limitApplies || std::abs(int64_t(delta)) <= record->limit) {
        record->scroll = delta;
        return kQelOk;
    }
    const int64_t v = record->windowHeight, y = screen.contentY, h = screen.height;
    int64_t target = 0;
    if (delta <= 0) {
        target = int64_t(delta) + y;
    } else {
        // Going down, e is the content y that must end up at the window's bottom, and the new top
        // lies one window height above it. With y 0, 100 shown, delta 300 and window 250, e is 400
        // and the top 150. If e is less than the window, the row starts at its top and the rest is
        // reported as missing above.
        const int64_t e = y + h + delta;
        target = e >= v ? e - v : 0;
        if (e < v)
            record->missingAbove = int32_t(std::clamp<int64_t>(v - delta - h, 0, 0x7fff7ffe));
    }
    record->scroll = kBlockUnknown;
    if (target <= 0) {
        record->topPosition = start;
        record->topOffset = 0;
        return kQelOk;
    }
    uint32_t position = start;
    int32_t offset = 0;
    if (QelError e = OffsetToPosition(int32_t(std::min<int64_t>(target, 0x7fff7ffe)), &position, &offset))
        return e;
    record->topPosition = position;
    record->topOffset = offset;
    return kQelOk;
}

// A success with knownOut false leaves top and bottom unwritten. That happens for an index beyond
// the cells, a filler, and a position inside a child that isn't text, such as a nested table.
QelError DRowBlock::LineInCell(uint32_t position, uint32_t cellStart, uint32_t cellEnd, int32_t* topOut,
                               int32_t* bottomOut, bool* knownOut) {
    // Where the line holding a position lies in the row's content y, from a cell made for the question:
    // the paragraphs above it, then the lines of its own paragraph down to it.
    *knownOut = false;
    uint32_t index = 0;
    if (QelError e = environment->model->GetTableCellIndex(story, cellStart, uint32_t(level), &index))
        return e;
    if (index >= uint32_t(cellCount))
        return kQelOk;
    RowTemporaryCell cell;
    if (QelError e = CreateCellBlock(&cell.block, int32_t(index), cellStart, cellEnd))
        return e;
    cell.owned = true;
    auto* manager = dynamic_cast<DViewBlockManager*>(cell.block);
    if (!manager || dynamic_cast<DFillerBlock*>(cell.block))
        return kQelOk;
    int64_t above = 0;
    uint32_t at = cellStart;
    while (at < cellEnd) {
        // Made anew for each step and deleted at its end, so one child at a time exists and all of
        // them go before the cell.
        RowTemporaryCell child;
        if (QelError e = manager->CreateChildAt(&child.block, at))
            return e;
        child.owned = true;
        // A child that doesn't reach past its start would keep the walk in place forever.
        if (child.block->end <= at)
            return wordViewErrIndexOutOfRange;
        if (position < child.block->end) {
            auto* text = dynamic_cast<DTextBlock*>(child.block);
            if (!text)
                return kQelOk;
            // The first height runs from the paragraph's start through the position's line, the
            // second covers that line alone. With padding 5, 40 above, 36 through and a line of
            // 12, the line lies at 69..81.
            int32_t through = 0, line = 0;
            if (QelError e = text->MeasureHeight(text->start, position + 1, kBlockUnknown, &through))
                return e;
            if (QelError e = text->MeasureHeight(position, position + 1, kBlockUnknown, &line))
                return e;
            const int64_t bottom = int64_t(rowPadding) + above + through;
            *topOut = int32_t(std::clamp<int64_t>(bottom - line, 0, 0x7fff7ffe));
            *bottomOut = int32_t(std::clamp<int64_t>(bottom, 0, 0x7fff7ffe));
            *knownOut = true;
            return kQelOk;
        }
        int32_t h = 0;
        if (QelError e = child.block->GetHeight(&h))
            return e;
        // A child of unknown height adds nothing, so the lines below it come out higher than they
        // lie.
        above += h == kBlockUnknown ? 0 : h;
        at = child.block->end;
    }
    return kQelOk;
}

}  // namespace scribon
