// How a row follows its table: vertical and horizontal edge moves, scrolling limits and edits. The cells'
// content occupies the row's content y from the padding to the row height less the padding; a vertical
// move applies to every shown cell at once, a horizontal one brings whole cells into or out of view.
#include "word/layout/blocks/DRowBlock.h"

#include "word/layout/DCanvasManager.h"
#include "word/model/messages/DDataChangeMessage.h"
#include "word/model/model/WordUtilities.h"

#include <algorithm>

namespace scribon {

namespace {

int32_t EdgeSaturate(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, -0x7fff7ffe, 0x7fff7ffe));
}

} // namespace

QelError DRowBlock::EnsureRowHeight() {
    if (height != kBlockUnknown)
        return kQelOk;
    return MeasureRow(false, 0);
}

QelError DRowBlock::EnsureContentY() {
    if (screen.contentY != kBlockUnknown)
        return kQelOk;
    if (QelError e = EnsureRowHeight())
        return e;
    int64_t y = 0;
    if (screen.topPosition == kQelUnknown) {
        // Placed from below: the view ends at the row's bottom.
        y = std::clamp<int64_t>(int64_t(height) - screen.height, 0, height);
        screen.contentY = buffer.contentY = int32_t(y);
        return kQelOk;
    } else if (screen.topPosition <= start && (screen.topOffset == 0 || screen.topOffset == kBlockUnknown)) {
        y = 0;
    } else if (screen.topOffset != kBlockUnknown && screen.topOffset != 0) {
        y = screen.topOffset;
    } else {
        const uint32_t into = std::min(screen.topPosition, end) - start;
        y = MulDivScaled(into, end - start, uint32_t(height));
    }
    y = std::clamp<int64_t>(y, 0, std::max(height - 1, 0));
    screen.contentY = buffer.contentY = int32_t(y);
    return kQelOk;
}

QelError DRowBlock::MeasureFromBottom(int32_t delta) {
    // A row entered from below: its cells are measured, and the shown ones kept staged with the lines
    // their bottoms show, so that they need not be made and laid out again when the row grows upwards.
    if (delta > 0)
        return wordViewErrIndexOutOfRange;
    if (cellCount <= 0)
        return MeasureRow(false, 0);
    int32_t keepFrom = edges[0], keepTo = edges[cellCount];
    if (level == 1) {
        keepFrom = std::max(screen.contentX, edges[0]);
        keepTo = EdgeSaturate(std::min<int64_t>(edges[cellCount], int64_t(screen.contentX) + screen.width));
    }
    int32_t largest = 0;
    const int32_t limit = EdgeSaturate(int64_t(delta) - screen.height);
    if (QelError e = MeasureCellsInRange(&largest, edges[0], edges[cellCount], keepFrom, keepTo, limit)) {
        height = kBlockUnknown;
        ClearStaged();
        return e;
    }
    height = RowHeightFromCellHeight(largest);
    return kQelOk;
}

DViewBlock* DRowBlock::TakeStagedCell(uint32_t cellStart) {
    for (uint32_t i = 0; i < staged.count; ++i) {
        DViewBlock* cell = staged.items[i];
        if (cell->start != cellStart)
            continue;
        std::copy(staged.items + i + 1, staged.items + staged.count, staged.items + i);
        staged.items[--staged.count] = nullptr;
        return cell;
    }
    return nullptr;
}

QelError DRowBlock::PlaceCellAtBandBottom(DViewBlock* cell, int32_t index, int32_t bandBottom) {
    // Placed as the row would be if its view began at the band's bottom: the cell then grows upwards.
    const BlockPlacement savedScreen = screen, savedBuffer = buffer;
    const int32_t shift = EdgeSaturate(int64_t(bandBottom) - screen.contentY);
    screen.top = EdgeSaturate(int64_t(screen.top) + shift);
    screen.contentY = bandBottom;
    buffer.top = EdgeSaturate(int64_t(buffer.top) + shift);
    if (buffer.contentY != kBlockUnknown)
        buffer.contentY = EdgeSaturate(int64_t(buffer.contentY) + shift);
    const QelError e =
        PlaceCell(cell, index, savedScreen.left, EdgeSaturate(int64_t(savedScreen.left) + savedScreen.width));
    screen = savedScreen;
    buffer = savedBuffer;
    return e;
}

QelError DRowBlock::SyncCells(bool remake) {
    // Cells staged by measuring from the bottom are taken below; whatever is left of them goes at the end.
    struct StagedDrop {
        DRowBlock* row;
        ~StagedDrop() { row->ClearStaged(); }
    } drop{this};
    if (QelError e = EnsureRowHeight())
        return e;
    if (QelError e = EnsureContentY())
        return e;
    const int64_t cy = screen.contentY, h = screen.height, p = rowPadding;
    const int64_t bandTop = std::max(cy, p), bandBottom = std::min(cy + h, int64_t(height) - p);
    int32_t first = kBlockUnknown, last = kBlockUnknown;
    (void)GetVisibleCellRange(&first, &last, 0);
    // A nested row is squeezed into its cell and always shows all its cells.
    if (level > 1 && cellCount > 0) {
        first = 0;
        last = cellCount - 1;
    }
    const auto dropAll = [&]() {
        while (children.count > 0) {
            DViewBlock* cell = children.items[children.count - 1];
            children.items[--children.count] = nullptr;
            DeleteCell(cell);
        }
    };
    if (bandBottom <= bandTop || screen.width <= 0 || first == kBlockUnknown) {
        dropAll();
        return kQelOk;
    }
    const int64_t wantTop = int64_t(screen.top) + bandTop - cy;
    const int64_t wantBottom = int64_t(screen.top) + bandBottom - cy;
    const bool sameCells = children.count == uint32_t(last - first + 1) && !remake && resizeCellsInPlace;
    if (sameCells) {
        for (uint32_t i = 0; i < children.count; ++i) {
            DViewBlock* cell = children.items[i];
            int32_t d = EdgeSaturate(wantTop - cell->screen.top);
            if (d != 0) {
                if (QelError e = cell->Resize(kEdgeTop, &d, d))
                    return e;
            }
            d = EdgeSaturate(wantBottom - (int64_t(cell->screen.top) + cell->screen.height));
            if (d != 0) {
                if (QelError e = cell->Resize(kEdgeBottom, &d, d))
                    return e;
            }
        }
    } else {
        dropAll();
        uint32_t position = start;
        for (int32_t i = 0; i <= last; ++i) {
            uint32_t cellEnd = 0;
            if (QelError e = CellEndFrom(position, &cellEnd))
                return e;
            if (i >= first) {
                DViewBlock* cell = TakeStagedCell(position);
                const bool fromBottom = cell != nullptr;
                if (!cell) {
                    if (QelError e = CreateCellBlock(&cell, i, position, cellEnd))
                        return e;
                }
                QelError e = fromBottom ? PlaceCellAtBandBottom(cell, i, EdgeSaturate(bandBottom))
                                        : PlaceCell(cell, i, screen.left,
                                                    EdgeSaturate(int64_t(screen.left) + screen.width));
                if (e == kQelOk)
                    e = children.Append(cell);
                if (e) {
                    DeleteCell(cell);
                    return e;
                }
                int32_t amount = EdgeSaturate(bandBottom - bandTop);
                if (fromBottom) {
                    // A staged cell holds its bottom lines: it grows upwards over them.
                    amount = -amount;
                    if (QelError e2 = cell->Resize(kEdgeTop, &amount, amount))
                        return e2;
                } else if (QelError e2 = cell->Resize(kEdgeBottom, &amount, amount)) {
                    return e2;
                }
            }
            position = cellEnd;
        }
    }
    return FitCellsToRowHeight();
}

QelError DRowBlock::ResizeContent(uint32_t edge, int32_t* delta, int32_t bufferDelta) {
    if (!delta)
        return wordViewErrIndexOutOfRange;
    const int32_t oldTop = screen.top, oldBottom = screen.top + screen.height;
    const int32_t oldLeft = screen.left, oldRight = screen.left + screen.width;
    bool horizontal = false;
    switch (edge) {
    case kEdgeTop:
        if (*delta < 0) {
            // Entered from below, placed with nothing known yet: measured from its bottom.
            if (children.count == 0 && height == kBlockUnknown && screen.contentY == kBlockUnknown &&
                screen.topPosition == kQelUnknown && screen.height == 0) {
                if (QelError e = MeasureFromBottom(*delta))
                    return e;
            }
            if (QelError e = EnsureRowHeight())
                return e;
            if (QelError e = EnsureContentY())
                return e;
            *delta = std::max(*delta, -screen.contentY);
        } else {
            if (screen.contentY == kBlockUnknown) {
                if (QelError e = EnsureContentY())
                    return e;
            }
            *delta = std::min(*delta, std::max(screen.height, 0));
        }
        AdjustPlacementEdge(0, kEdgeTop, *delta);
        break;
    case kEdgeBottom:
        if (*delta > 0) {
            if (QelError e = EnsureRowHeight())
                return e;
            if (QelError e = EnsureContentY())
                return e;
            *delta = EdgeSaturate(std::min<int64_t>(
                *delta, std::max<int64_t>(0, int64_t(height) - screen.contentY - screen.height)));
        } else {
            *delta = std::max(*delta, -std::max(screen.height, 0));
        }
        AdjustPlacementEdge(0, kEdgeBottom, *delta);
        break;
    case kEdgeLeft:
    case kEdgeRight:
        horizontal = true;
        AdjustPlacementEdge(0, edge, *delta);
        break;
    default:
        return wordViewErrIndexOutOfRange;
    }
    // A row that grows sideways moves its buffer's edge only once this returns (the base's order), but
    // its cells are made here against that buffer: they are placed as the buffer will then stand, or each
    // keeps a buffer window cut to the old width and an edit in it later draws nowhere.
    const bool bufferLags = (edge == kEdgeLeft && *delta < 0) || (edge == kEdgeRight && *delta > 0);
    if (bufferLags)
        AdjustPlacementEdge(1, edge, bufferDelta);
    const QelError synced = SyncCells(horizontal);
    if (bufferLags)
        AdjustPlacementEdge(1, edge, -bufferDelta);
    if (synced)
        return synced;
    // What came into view is the row's to draw: margins and grid (the cells drew their own part).
    CanvasRect strip{0, 0, 0, 0};
    if (edge == kEdgeTop && screen.top < oldTop)
        strip = {screen.left, screen.top, screen.width, oldTop - screen.top};
    else if (edge == kEdgeBottom && screen.top + screen.height > oldBottom)
        strip = {screen.left, oldBottom, screen.width, screen.top + screen.height - oldBottom};
    else if (edge == kEdgeLeft && screen.left < oldLeft)
        strip = {screen.left, screen.top, oldLeft - screen.left, screen.height};
    else if (edge == kEdgeRight && screen.left + screen.width > oldRight)
        strip = {oldRight, screen.top, screen.left + screen.width - oldRight, screen.height};
    if (strip.width > 0 && strip.height > 0) {
        if (QelError e = EraseLeftMargin(&strip))
            return e;
        if (QelError e = EraseRightMargin(&strip))
            return e;
        if (QelError e = DrawGrid(&strip, 7))
            return e;
    }
    return kQelOk;
}

QelError DRowBlock::Scroll(uint32_t kind, uint32_t axis, int32_t delta, int32_t* allowedOut,
                           uint8_t* flagOut) {
    if (!allowedOut)
        return wordViewErrIndexOutOfRange;
    uint8_t own = 0;
    if (!flagOut)
        flagOut = &own;
    *allowedOut = 0;
    *flagOut = 0;
    if (axis == 0) {
        int64_t allowed = delta;
        if (delta < 0)
            allowed = std::max<int64_t>(delta, -int64_t(screen.contentX));
        else
            allowed = std::min<int64_t>(
                delta, std::max<int64_t>(0, int64_t(width) - screen.contentX - screen.width));
        *allowedOut = EdgeSaturate(allowed);
        *flagOut = *allowedOut == delta ? 1 : 0;
        return kQelOk;
    }
    if (axis != 1)
        return wordViewErrIndexOutOfRange;
    // Scrolled into from below before anything is known: measured from its bottom, the shown cells staged.
    if (delta < 0 && children.count == 0 && staged.count == 0 && height == kBlockUnknown &&
        screen.contentY == kBlockUnknown && screen.topPosition == kQelUnknown) {
        if (QelError e = MeasureFromBottom(delta))
            return e;
    }
    if (QelError e = EnsureRowHeight())
        return e;
    if (QelError e = EnsureContentY())
        return e;
    const int64_t cy = screen.contentY;
    if (delta < 0) {
        *allowedOut = EdgeSaturate(std::max<int64_t>(delta, -cy));
        *flagOut = *allowedOut == delta ? 1 : 0;
        return kQelOk;
    }
    int64_t allowed = delta;
    if (kind == 2) {
        allowed = std::min<int64_t>(delta, std::max<int64_t>(0, int64_t(height) - cy - screen.height));
    } else if (IsLastRow()) {
        // The table's last row keeps at least a reference line of itself in view.
        const int64_t keep = environment->canvasManager->metrics.referenceLineHeight;
        if (screen.height < delta + keep)
            allowed = std::min<int64_t>(delta, std::max<int64_t>(0, height - cy - keep));
    }
    *allowedOut = EdgeSaturate(allowed);
    *flagOut = 1;
    return kQelOk;
}

QelError DRowBlock::GetBufferShift(int32_t, int32_t* shiftOut) {
    if (!shiftOut)
        return wordViewErrIndexOutOfRange;
    *shiftOut = 0;
    return kQelOk;
}

QelError DRowBlock::OnTextChanged(const DDataChangeEntry* change) {
    if (!change)
        return wordViewErrIndexOutOfRange;
    // An edit inside one shown cell is followed in place: the cell follows it, and when the row grows or
    // shrinks with it while the row's bottom is in view the parent moves what lies below. Any other (a
    // structure change, an edit across cells, cells of unknown height) makes the table build the row
    // again and move what lies below.
    if (changeKind == kChangeKindTables || height == kBlockUnknown || screen.contentY == kBlockUnknown)
        return wordViewErrRebuildBlock;
    const uint32_t changeStart = uint32_t(std::max(change->oldStart, 0));
    const uint32_t changeEnd = uint32_t(std::max(change->oldEnd, change->oldStart));
    // A body row whose view lies in its bottom padding shows no cell: the edit changes none of its pixels.
    if (level == 1 && children.count == 0 && screen.contentY >= height - rowPadding)
        return FollowEditBelowCells(change);
    uint32_t index = kQelUnknown;
    DViewBlock* cell = ChildAt(changeStart, &index);
    if (!cell || changeStart < cell->start || dynamic_cast<DFillerBlock*>(cell))
        return wordViewErrRebuildBlock;
    if (changeEnd >= cell->end)
        return RebuildCells(change, index);
    auto* manager = dynamic_cast<DViewBlockManager*>(cell);
    if (!manager)
        return wordViewErrRebuildBlock;
    uint32_t cellIndex = 0;
    if (QelError e = environment->model->GetTableCellIndex(story, cell->start, uint32_t(level), &cellIndex))
        return e;
    if (cellIndex >= uint32_t(cellCount))
        return wordViewErrRebuildBlock;
    const int32_t previous = height;
    const uint32_t previousEnd = end;
    // The table makes the row again from the row's range and height as they were before the edit.
    auto rebuild = [&]() {
        end = previousEnd;
        height = previous;
        return wordViewErrRebuildBlock;
    };
    if (QelError e = ApplyLengthChange(change->lengthChange, index, false))
        return e;
    height = previous; // the length change forgot it; the cells' heights still hold
    // The cell follows the edit as a block of its own would, told what kind of edit it is.
    manager->changeKind = changeKind;
    editingInPlace = true;
    shiftRefused = false;
    QelError e = cell->OnTextChanged(change);
    editingInPlace = false;
    if (shiftRefused || e == wordViewErrRebuildBlock || e == wordViewErrBlockEndsAbove ||
        e == generalErrNotImplemented)
        return rebuild();
    if (e)
        return e;
    // A text block re-breaks only the lines inside its own view: when the cell's height changed, lines
    // came into or left a view the row holds open, and the cell is made again over it.
    const int32_t cellBefore = heights[cellIndex];
    int32_t measured = 0;
    if (cell->GetKnownHeight() == kBlockUnknown && cell->GetHeight(&measured) != kQelOk)
        return rebuild();
    if (ClearCellHeight(int32_t(cellIndex)) != kQelOk || StoreCellHeight(int32_t(cellIndex), cell) != kQelOk)
        return rebuild();
    const bool remake = heights[cellIndex] != cellBefore;
    if (QelError c = ComputeRowHeight())
        return c;
    if (height == kBlockUnknown)
        return rebuild();
    const int64_t p = rowPadding, y = screen.contentY, h = screen.height;
    // The row keeps its height, or the view ends inside the cells before and after: nothing below the
    // row moves.
    if (height == previous || (y + h <= int64_t(previous) - p && y + h <= int64_t(height) - p)) {
        if (remake) {
            if (QelError r = RemakeCell(cell))
                return r;
        }
        return FitCellsToRowHeight();
    }
    if (y + h < previous) {
        e = FollowHeightBelowView(previous, remake ? cell : nullptr);
        return e == wordViewErrRebuildBlock ? rebuild() : e;
    }
    if (y + h != previous)
        return rebuild();
    grownCell = cell;
    e = ApplyRowHeightChange(previous);
    grownCell = nullptr;
    // The table makes the row again from its range as it was before the edit.
    return e == wordViewErrRebuildBlock ? rebuild() : e;
}

QelError DRowBlock::ApplyRowHeightChange(int32_t previous) {
    // The row's height changed with its bottom in view: its cells end elsewhere, and what lay below the
    // old cells' bottom (the bottom padding and rule, then the blocks below) moves with it.
    if (!shifter)
        return wordViewErrIndexOutOfRange;
    const int64_t p = rowPadding, y = screen.contentY, t = screen.top;
    const int64_t oldBottom = t + previous - p - y, newBottom = t + height - p - y;
    if (newBottom == oldBottom)
        return FitCellsToRowHeight();
    if (newBottom <= t) {
        if (level > 1) {
            // A nested row's cell is not left with a view of padding alone: its table makes it again.
            height = previous;
            return wordViewErrRebuildBlock;
        }
        return KeepBottomPaddingAtTop(previous);
    }
    const int32_t from = EdgeSaturate(oldBottom);
    int32_t room = 0;
    if (QelError e = GetShiftOffset(from, &room))
        return e;
    const int32_t g = EdgeSaturate(std::min<int64_t>(newBottom - oldBottom, std::max(room, 0)));
    if (g < 0) {
        // Cut first, so the cells draw nothing where the blocks below come up.
        AdjustPlacementEdge(0, kEdgeBottom, g);
        AdjustPlacementEdge(1, kEdgeBottom, g);
        if (QelError e = FitCellsToRowHeight())
            return e;
        if (grownCell) {
            if (QelError e = RemakeCell(grownCell))
                return e;
            grownCell = nullptr;
        }
        return shifter->ShiftBlocks(from, room, g, this);
    }
    if (g > 0) {
        if (QelError e = shifter->ShiftBlocks(from, room, g, this))
            return e;
    }
    // Never past where the room below ends.
    const int32_t grow = EdgeSaturate(std::clamp<int64_t>(int64_t(from) + room - t - screen.height, 0, g));
    AdjustPlacementEdge(0, kEdgeBottom, grow);
    AdjustPlacementEdge(1, kEdgeBottom, grow);
    // The edited cell is made again over the taller band: the lines its edit pushed below its old view
    // were never laid out. Its neighbours keep their blocks and only grow.
    if (grownCell) {
        if (QelError e = RemakeCell(grownCell))
            return e;
        grownCell = nullptr;
    }
    if (QelError e = FitCellsToRowHeight())
        return e;
    const CanvasRect strip{screen.left, from, screen.width, g};
    if (strip.width <= 0 || strip.height <= 0)
        return kQelOk;
    if (QelError e = EraseLeftMargin(&strip))
        return e;
    if (QelError e = EraseRightMargin(&strip))
        return e;
    return DrawGrid(&strip, 7);
}

QelError DRowBlock::KeepBottomPaddingAtTop(int32_t previous) {
    // Every cell now ends above the view (the view's top lay inside the cells): the row keeps its bottom
    // padding at the view's top, and the blocks below it come up under it. The padding's pixels go up with
    // them: the parent moves everything from the old cells' bottom.
    const int64_t p = rowPadding, y = screen.contentY, t = screen.top;
    const int64_t oldBottom = t + previous - p - y;
    const int32_t from = EdgeSaturate(oldBottom);
    int32_t room = 0;
    if (QelError e = GetShiftOffset(from, &room))
        return e;
    const int32_t g = EdgeSaturate(t - oldBottom);
    children.DeleteAll();
    ClearStaged();
    grownCell = nullptr;
    AdjustPlacementEdge(0, kEdgeBottom, g);
    AdjustPlacementEdge(1, kEdgeBottom, g);
    screen.contentY = buffer.contentY = EdgeSaturate(int64_t(height) - p);
    screen.topPosition = buffer.topPosition = end > start ? end - 1 : start;
    screen.topOffset = buffer.topOffset = screen.contentY;
    return g == 0 ? kQelOk : shifter->ShiftBlocks(from, room, g, this);
}

QelError DRowBlock::FollowEditBelowCells(const DDataChangeEntry* change) {
    // The view shows only the row's bottom padding. The cells the edit touched are measured again and the
    // view keeps its distance from the row's bottom, so nothing on the screen moves.
    const int32_t previous = height;
    const int64_t fromBottom = int64_t(height) - screen.contentY;
    if (QelError e = ApplyLengthChange(change->lengthChange, kQelUnknown, false))
        return e;
    const uint32_t lastPosition = end >= start + 2 ? end - 2 : start;
    const uint32_t newStart = std::clamp(uint32_t(std::max(change->newStart, 0)), start, lastPosition);
    const uint32_t newLast = std::clamp(
        uint32_t(std::max(change->newEnd > change->newStart ? change->newEnd - 1 : change->newStart, 0)),
        newStart, lastPosition);
    uint32_t first = 0, last = 0;
    QelError e = environment->model->GetTableCellIndex(story, newStart, uint32_t(level), &first);
    if (e == kQelOk)
        e = environment->model->GetTableCellIndex(story, newLast, uint32_t(level), &last);
    if (e)
        return e;
    if (first > last || last >= uint32_t(cellCount)) {
        height = previous;
        return wordViewErrRebuildBlock;
    }
    for (uint32_t i = first; i <= last; ++i)
        if (QelError c = ClearCellHeight(int32_t(i)))
            return c;
    if (QelError m = MeasureRow(false, 0))
        return m;
    const int32_t y = EdgeSaturate(std::max<int64_t>(0, int64_t(height) - fromBottom));
    screen.contentY = buffer.contentY = y;
    screen.topPosition = buffer.topPosition = end > start ? end - 1 : start;
    screen.topOffset = buffer.topOffset = y;
    return kQelOk;
}

QelError DRowBlock::GetShownCellsInRange(uint32_t first, uint32_t changeEnd, uint32_t* lastOut) {
    // The shown cells from the first one the change touches to the one holding its end, side by side
    // and each a cell of text; anything else has the table make the row again.
    *lastOut = kQelUnknown;
    for (uint32_t k = first; k < children.count; ++k) {
        DViewBlock* cell = children.items[k];
        if (!dynamic_cast<DViewBlockManager*>(cell) || dynamic_cast<DFillerBlock*>(cell))
            return wordViewErrRebuildBlock;
        if (k > first && cell->start != children.items[k - 1]->end)
            return wordViewErrRebuildBlock;
        if (changeEnd < cell->end) {
            *lastOut = k;
            return kQelOk;
        }
    }
    return wordViewErrRebuildBlock;
}

QelError DRowBlock::RebuildCells(const DDataChangeEntry* change, uint32_t first) {
    // An edit across cells whose marks all stay (the model deletes or replaces each cell's text): the
    // cells it touched are made again from the model's new ranges over the row's band, their heights
    // measured, and the row follows its new height as it does for an edit inside one cell.
    const uint32_t changeEnd = uint32_t(std::max(change->oldEnd, change->oldStart));
    uint32_t last = kQelUnknown;
    if (QelError e = GetShownCellsInRange(first, changeEnd, &last))
        return e;
    const int32_t previous = height;
    const uint32_t previousEnd = end;
    auto rebuild = [&]() {
        end = previousEnd;
        height = previous;
        return wordViewErrRebuildBlock;
    };
    if (QelError e = ApplyLengthChange(change->lengthChange, last, false))
        return e;
    height = previous;
    uint32_t position = children.items[first]->start;
    for (uint32_t k = first; k <= last; ++k) {
        uint32_t from = 0, to = 0;
        if (environment->model->GetTableCellRange(story, position, uint32_t(level), &from, &to) != kQelOk ||
            from != position || to <= from || to > end)
            return rebuild();
        uint32_t cellIndex = 0;
        if (environment->model->GetTableCellIndex(story, from, uint32_t(level), &cellIndex) != kQelOk ||
            cellIndex >= uint32_t(cellCount) || ClearCellHeight(int32_t(cellIndex)) != kQelOk)
            return rebuild();
        // The old block is made again over the new range.
        DViewBlock* old = children.items[k];
        old->start = from;
        old->end = to;
        if (RemakeCell(old) != kQelOk)
            return rebuild();
        DViewBlock* made = children.items[k];
        int32_t measured = 0;
        if (made->GetKnownHeight() == kBlockUnknown && made->GetHeight(&measured) != kQelOk)
            return rebuild();
        if (StoreCellHeight(int32_t(cellIndex), made) != kQelOk)
            return rebuild();
        position = to;
    }
    // Every mark stayed: the walk ends where the next shown cell (or the row's last cell) starts.
    if (last + 1 < children.count ? children.items[last + 1]->start != position : position > end)
        return rebuild();
    if (QelError c = ComputeRowHeight())
        return c;
    if (height == kBlockUnknown)
        return rebuild();
    const int64_t p = rowPadding, y = screen.contentY, h = screen.height;
    QelError e = kQelOk;
    if (height == previous || (y + h <= int64_t(previous) - p && y + h <= int64_t(height) - p))
        e = FitCellsToRowHeight();
    else if (y + h < previous)
        e = FollowHeightBelowView(previous, nullptr);
    else if (y + h == previous)
        e = ApplyRowHeightChange(previous);
    else
        return rebuild();
    if (e == wordViewErrRebuildBlock)
        return rebuild();
    // A cell made over the old band never laid out the lines it has below it: it is made over the taller
    // band the row now has.
    for (uint32_t k = first; e == kQelOk && height > previous && k <= last && k < children.count; ++k) {
        uint32_t cellIndex = 0;
        e = environment->model->GetTableCellIndex(story, children.items[k]->start, uint32_t(level), &cellIndex);
        if (e == kQelOk && cellIndex < uint32_t(cellCount) && heights[cellIndex] >= previous - p)
            e = RemakeCell(children.items[k]);
    }
    return e;
}

QelError DRowBlock::FollowHeightBelowView(int32_t previous, DViewBlock* remade) {
    // The row's bottom lay below the view. When the new bottom still does, the cells are fitted to the
    // band the view shows (the padding drawn where it now comes into it); when it comes up into the view,
    // the row is cut back to it, draws the padding and rule it now shows, and the parent brings up what
    // follows.
    if (!shifter || previous == kBlockUnknown)
        return wordViewErrIndexOutOfRange;
    const int64_t p = rowPadding, y = screen.contentY, t = screen.top;
    const int64_t oldBottom = t + screen.height, newBottom = t + int64_t(height) - y;
    if (newBottom <= t)
        return wordViewErrRebuildBlock;
    const int32_t g = EdgeSaturate(std::min<int64_t>(newBottom - oldBottom, 0));
    if (g < 0) {
        AdjustPlacementEdge(0, kEdgeBottom, g);
        AdjustPlacementEdge(1, kEdgeBottom, g);
    }
    if (QelError e = FitCellsToRowHeight())
        return e;
    if (remade) {
        if (QelError e = RemakeCell(remade))
            return e;
    }
    const int64_t bottom = int64_t(screen.top) + screen.height;
    const int64_t padTop = std::max<int64_t>(t, newBottom - p);
    if (bottom > padTop) {
        const CanvasRect strip{screen.left, EdgeSaturate(padTop), screen.width, EdgeSaturate(bottom - padTop)};
        if (strip.width > 0) {
            if (QelError e = RefreshArea(&strip))
                return e;
        }
    }
    if (g == 0)
        return kQelOk;
    const int32_t from = EdgeSaturate(oldBottom);
    int32_t room = 0;
    if (QelError e = GetShiftOffset(from, &room))
        return e;
    return shifter->ShiftBlocks(from, room, g, this);
}

QelError DRowBlock::RemakeCell(DViewBlock* cell) {
    uint32_t at = kQelUnknown;
    for (uint32_t i = 0; i < children.count; ++i)
        if (children.items[i] == cell)
            at = i;
    if (at == kQelUnknown)
        return wordViewErrIndexOutOfRange;
    uint32_t index = 0;
    if (QelError e = environment->model->GetTableCellIndex(story, cell->start, uint32_t(level), &index))
        return e;
    if (index >= uint32_t(cellCount))
        return wordViewErrIndexOutOfRange;
    const uint32_t cellStart = cell->start, cellEnd = cell->end;
    DViewBlock* made = nullptr;
    if (QelError e = CreateCellBlock(&made, int32_t(index), cellStart, cellEnd))
        return e;
    QelError e =
        PlaceCell(made, int32_t(index), screen.left, EdgeSaturate(int64_t(screen.left) + screen.width));
    if (e) {
        DeleteCell(made);
        return e;
    }
    DeleteCell(children.items[at]);
    children.items[at] = made;
    // Down to where the cells' band ends.
    const int64_t bottom =
        int64_t(screen.top) + screen.height -
        std::max<int64_t>(0, int64_t(rowPadding) + screen.contentY + screen.height - height);
    int32_t amount = EdgeSaturate(bottom - int64_t(made->screen.top) - made->screen.height);
    if (amount > 0) {
        if (QelError e2 = made->Resize(kEdgeBottom, &amount, amount))
            return e2;
    }
    return StoreCellHeight(int32_t(index), made);
}

QelError DRowBlock::ShiftBlocks(int32_t y, int32_t room, int32_t delta, DViewBlock* child) {
    // Cells lie side by side: moving what lies below one would move its neighbours' pixels. A cell that
    // asks for it while following an edit gets the row made again; a change of the row's own height is
    // the row's to apply (ApplyRowHeightChange), below the cells' common bottom.
    if (editingInPlace) {
        shiftRefused = true;
        return wordViewErrRebuildBlock;
    }
    return DViewBlockManager::ShiftBlocks(y, room, delta, child);
}

QelError DRowBlock::GetShiftOffset(int32_t y, int32_t* roomOut) {
    // A cell following an edit finds no room below it: its lines stop at its view, and the row applies its
    // own height change once the cell is done.
    if (editingInPlace) {
        if (!roomOut)
            return wordViewErrIndexOutOfRange;
        *roomOut = 0;
        return kQelOk;
    }
    return DViewBlockManager::GetShiftOffset(y, roomOut);
}

}  // namespace scribon
