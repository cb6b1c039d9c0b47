// How a row follows its table: vertical and horizontal edge moves, scrolling limits and edits. The cells'
// content occupies the row's content y from the padding to the row height less the padding; a vertical
// move applies to every shown cell at once, a horizontal one brings whole cells into or out of view.
#include "word/layout/blocks/DRowBlock.h"

#include "word/layout/DCanvasManager.h"
#include "word/model/model/WordUtilities.h"

#include <algorithm>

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

QelError DRowBlock::SyncCells(bool remake) {
    ClearStaged();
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
                DViewBlock* cell = nullptr;
                if (QelError e = CreateCellBlock(&cell, i, position, cellEnd))
                    return e;
                QelError e =
                    PlaceCell(cell, i, screen.left, EdgeSaturate(int64_t(screen.left) + screen.width));
                if (e == kQelOk)
                    e = children.Append(cell);
                if (e) {
                    DeleteCell(cell);
                    return e;
                }
                int32_t amount = EdgeSaturate(bandBottom - bandTop);
                if (QelError e2 = cell->Resize(kEdgeBottom, &amount, amount))
                    return e2;
            }
            position = cellEnd;
        }
    }
    return FitCellsToRowHeight();
}

QelError DRowBlock::ResizeContent(uint32_t edge, int32_t* delta, int32_t) {
    if (!delta)
        return wordViewErrIndexOutOfRange;
    const int32_t oldTop = screen.top, oldBottom = screen.top + screen.height;
    const int32_t oldLeft = screen.left, oldRight = screen.left + screen.width;
    bool horizontal = false;
    switch (edge) {
    case kEdgeTop:
        if (*delta < 0) {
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
    if (QelError e = SyncCells(horizontal))
        return e;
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
    // Only an edit inside one shown cell that leaves the row as high as it was is followed in place; any
    // other (a structure change, a cell growing or shrinking, cells of unknown height) makes the table
    // build the row again and move what lies below.
    if (changeKind == kChangeKindTables || height == kBlockUnknown || screen.contentY == kBlockUnknown)
        return wordViewErrRebuildBlock;
    const uint32_t changeStart = uint32_t(std::max(change->oldStart, 0));
    const uint32_t changeEnd = uint32_t(std::max(change->oldEnd, change->oldStart));
    uint32_t index = kQelUnknown;
    DViewBlock* cell = ChildAt(changeStart, &index);
    // The cell's mark must stay: a change reaching it joins or splits cells.
    if (!cell || changeStart < cell->start || changeEnd >= cell->end || dynamic_cast<DFillerBlock*>(cell))
        return wordViewErrRebuildBlock;
    // A cell not wholly laid out could not tell its new height: the row would be made again after the
    // cell's work anyway.
    auto* manager = dynamic_cast<DViewBlockManager*>(cell);
    if (!manager || cell->GetKnownHeight() == kBlockUnknown)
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
    // The cell follows the edit as a block of its own would, told what kind of edit it is.
    manager->changeKind = changeKind;
    editingInPlace = true;
    shiftRefused = false;
    QelError e = cell->OnTextChanged(change);
    editingInPlace = false;
    if (shiftRefused || e == wordViewErrRebuildBlock || e == wordViewErrBlockEndsAbove || e == generalErrNotImplemented)
        return rebuild();
    if (e)
        return e;
    if (ClearCellHeight(int32_t(cellIndex)) != kQelOk || StoreCellHeight(int32_t(cellIndex), cell) != kQelOk)
        return rebuild();
    if (QelError c = ComputeRowHeight())
        return c;
    return height == previous ? kQelOk : rebuild();
}

QelError DRowBlock::ShiftBlocks(int32_t y, int32_t room, int32_t delta, DViewBlock* child) {
    // Cells lie side by side: moving what lies below one would move its neighbours' pixels. A cell that
    // grows or shrinks while following an edit gets the row made again instead.
    if (editingInPlace) {
        shiftRefused = true;
        return wordViewErrRebuildBlock;
    }
    return DViewBlockManager::ShiftBlocks(y, room, delta, child);
}
