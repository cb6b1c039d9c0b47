// The table block: rows made on demand (row blocks, or one filler for each run of rows whose end marks are
// not shown) and the hand-over of the row border between adjacent rows.
#include "word/layout/blocks/DTableBlock.h"

#include "foundation/base/CallbackList.h"
#include "word/layout/DCanvasManager.h"
#include "word/model/messages/DDataChangeMessage.h"

#include <algorithm>
#include <new>

namespace scribon {

QelError DTableBlock::Init(uint32_t storyNumber, uint32_t first, uint32_t last, int32_t nesting,
                           int32_t contentWidth, int32_t contentHeight, int32_t x, ViewEnvironment* env,
                           IMidBlockShifter* parentShifter, IParentWindow* owner) {
    rowProperties = TableRowProperties{};
    spanFrom = spanTo = kBlockUnknown;
    return DViewBlockManager::Init(storyNumber, first, last, nesting + 1, contentWidth, contentHeight, x, env,
                                   parentShifter, owner);
}

QelError DTableBlock::ReadRow(uint32_t position, uint32_t* startOut, uint32_t* endOut, bool withProperties) {
    if (QelError e = environment->model->GetTableRowRange(story, position, uint32_t(level), startOut, endOut,
                                                          withProperties ? &rowProperties : nullptr))
        return e;
    // A row that does not hold the position would never let a walk over rows end.
    if (!(*startOut <= position && position < *endOut))
        return wordViewErrIndexOutOfRange;
    return kQelOk;
}

QelError DTableBlock::EndMarkShown(uint32_t rowEnd, bool* shownOut) {
    uint32_t runStart = 0, runEnd = 0, flags = 0;
    uint8_t shown = 1;
    if (QelError e = environment->model->GetTextRun(story, rowEnd - 1, &runStart, &runEnd, &shown, &flags))
        return e;
    *shownOut = shown != 0;
    return kQelOk;
}

QelError DTableBlock::CreateChildAt(DViewBlock** childOut, uint32_t position) {
    if (!childOut)
        return wordViewErrIndexOutOfRange;
    *childOut = nullptr;
    if (position < start || position >= end)
        return wordViewErrIndexOutOfRange;
    uint32_t rowStart = 0, rowEnd = 0;
    if (QelError e = ReadRow(position, &rowStart, &rowEnd, true))
        return e;
    if (rowStart < start || rowEnd > end)
        return wordViewErrIndexOutOfRange;
    bool shown = true;
    if (QelError e = EndMarkShown(rowEnd, &shown))
        return e;
    uint32_t from = rowStart, to = rowEnd;
    if (!shown) {
        // One filler for the whole run of rows whose end marks are not shown; every step must move.
        while (from > start) {
            uint32_t s = 0, t = 0;
            bool previousShown = true;
            if (QelError e =
                    environment->model->GetTableRowRange(story, from - 1, uint32_t(level), &s, &t, nullptr))
                return e;
            if (!(s < from && t == from) || s < start)
                return wordViewErrIndexOutOfRange;
            if (QelError e = EndMarkShown(t, &previousShown))
                return e;
            if (previousShown)
                break;
            from = s;
        }
        while (to < end) {
            uint32_t s = 0, t = 0;
            bool nextShown = true;
            if (QelError e =
                    environment->model->GetTableRowRange(story, to, uint32_t(level), &s, &t, nullptr))
                return e;
            if (!(s == to && t > to) || t > end)
                return wordViewErrIndexOutOfRange;
            if (QelError e = EndMarkShown(t, &nextShown))
                return e;
            if (nextShown)
                break;
            to = t;
        }
    }
    // A row without cells, or one whose cells leave it no width, cannot be shown as a row.
    const int32_t count = RowCellCount(&rowProperties);
    DRowBlock* row = nullptr;
    if (shown && count > 0)
        row = new (std::nothrow) DRowBlock();
    else
        row = new (std::nothrow) DRowFillerBlock();
    if (!row)
        return wordViewErrMemoryError;
    QelError e = row->InitRow(story, from, to, level, width, xOffset, &rowProperties, &end, environment,
                              midShifter, pane);
    if (e == kQelOk && shown && (row->cellCount <= 0 || row->edges[row->cellCount] <= 0)) {
        row->DeletingDestructor(1);
        row = new (std::nothrow) DRowFillerBlock();
        if (!row)
            return wordViewErrMemoryError;
        e = row->InitRow(story, from, to, level, width, xOffset, &rowProperties, &end, environment,
                         midShifter, pane);
    }
    if (e) {
        row->DeletingDestructor(1);
        return e;
    }
    ++rowsCreated;
    ++childrenCreated;
    if (dynamic_cast<DRowFillerBlock*>(row))
        ++fillersCreated;
    // The row below learns this row's span, and this row the span of the row above. A row made again in
    // the middle of the laid-out ones (after an edit) has both neighbours.
    const auto neighbour = [this](bool startingAt, uint32_t at) -> DRowBlock* {
        for (const DViewBlockArray* list : {&staged, &children})
            for (uint32_t i = 0; i < list->count; ++i) {
                DViewBlock* b = list->items[i];
                if (startingAt ? b->start == at : b->end == at)
                    return dynamic_cast<DRowBlock*>(b);
            }
        return nullptr;
    };
    int32_t spanA = 0, spanB = 0;
    if (DRowBlock* below = neighbour(true, row->end)) {
        e = row->GetCellSpan(&spanA, &spanB);
        if (e == kQelOk)
            e = below->SetAboveBorders(row);
        if (e == kQelOk)
            e = below->SetAboveRowSpan(spanA, spanB);
    }
    if (DRowBlock* above = e == kQelOk ? neighbour(false, row->start) : nullptr) {
        e = above->GetCellSpan(&spanA, &spanB);
        if (e == kQelOk)
            e = row->SetAboveBorders(above);
        if (e == kQelOk)
            e = row->SetAboveRowSpan(spanA, spanB);
    }
    if (e) {
        row->DeletingDestructor(1);
        return e;
    }
    *childOut = row;
    return kQelOk;
}

// ---- pen and keys -----------------------------------------------------------------------------------------

QelError DTableBlock::OnPenDown(uint8_t handled, uint32_t taps, uint32_t keys, const CanvasPoint* point,
                                uint8_t* handledOut) {
    const QelError e = DViewBlockManager::OnPenDown(handled, taps, keys, point, handledOut);
    if (e != wordViewErrCellCovered || !point)
        return e;
    DViewBlock* row = nullptr;
    bool temporary = false;
    if (QelError f = FindChildAtPoint(point, &row, &temporary))
        return f;
    const uint32_t rowStart = row->start;
    if (temporary)
        row->DeletingDestructor(1);
    return PenDownAboveMergedCell(rowStart, taps, keys, point, handledOut);
}

QelError DTableBlock::PenDownAboveMergedCell(uint32_t rowStart, uint32_t taps, uint32_t keys,
                                             const CanvasPoint* point, uint8_t* handledOut) {
    QelError e = wordViewErrCellCovered;
    uint32_t current = rowStart;
    while (e == wordViewErrCellCovered) {
        if (current <= start)
            return wordViewErrCellCovered;
        DViewBlock* row = ChildAt(current - 1);
        bool temporary = false;
        if (!row) {
            if (QelError f = TemporaryChildAt(current - 1, &row))
                return f;
            temporary = true;
        }
        // Every step goes strictly up.
        if (row->start >= current) {
            if (temporary)
                row->DeletingDestructor(1);
            return wordViewErrIndexOutOfRange;
        }
        CanvasPoint clamped = *point;
        e = ClampPointToBlock(&clamped, row, nullptr);
        if (e == kQelOk) {
            // A row laid out only for this is placed at the table's top with no height.
            if (temporary || row->screen.height <= 0)
                clamped.y = row->screen.top;
            e = row->OnPenDown(0, taps, keys, &clamped, handledOut);
        }
        current = row->start;
        if (temporary)
            row->DeletingDestructor(1);
    }
    return e;
}

QelError DTableBlock::SnapOutOfField(uint32_t* position, bool forward) {
    if (!position)
        return wordViewErrIndexOutOfRange;
    if (*position < fieldStart || *position >= fieldEnd) {
        uint32_t a = 0, b = 0;
        uint8_t plain = 0;
        if (QelError e = environment->model->GetFieldAt(story, *position, &a, &b, &plain))
            return e;
        fieldStart = a;
        fieldEnd = b;
        fieldPlain = plain;
        // A position in no field: the whole table is known to be plain.
        if (plain) {
            fieldStart = start;
            fieldEnd = end + 1;
        }
    }
    if (!fieldPlain && *position > fieldStart)
        *position = forward ? fieldEnd : fieldStart;
    return kQelOk;
}

QelError DTableBlock::OnTextChanged(const DDataChangeEntry* change) {
    fieldStart = fieldEnd = 0;
    fieldPlain = 0;
    const QelError e = DViewBlockManager::OnTextChanged(change);
    // Without a laid-out row there is nothing to follow the edit in place: the parent makes the table again.
    return e == wordViewErrNoSuchBlock && children.count == 0 ? wordViewErrRebuildBlock : e;
}

QelError DTableBlock::ShiftPositions(int32_t delta) {
    if (fieldStart != 0 || fieldEnd != 0) {
        fieldStart += uint32_t(delta);
        fieldEnd += uint32_t(delta);
    }
    return DViewBlockManager::ShiftPositions(delta);
}

QelError DTableBlock::ShiftBlocks(int32_t y, int32_t room, int32_t delta, DViewBlock* child) {
    if (!shifter || !child)
        return wordViewErrIndexOutOfRange;
    if (QelError e = shifter->ShiftBlocks(y, room, delta, this))
        return e;
    const int64_t pendingDelta = shift.pending ? shift.delta : 0;
    const int64_t pendingRestore = shift.pending ? shift.restore : 0;
    const int64_t restore = std::max<int64_t>(
        pendingRestore, pendingDelta + screen.top + screen.height + delta - int64_t(y) - room);
    RecordShift(y, room, delta, 0, delta,
                int32_t(std::clamp<int64_t>(restore, -int64_t(kBlockUnknown - 1), kBlockUnknown - 1)), child);
    return kQelOk;
}

QelError DTableBlock::ApplyShift() {
    if (!shift.pending)
        return kQelOk;
    shiftEndY = shift.endY;
    QelError e = DViewBlockManager::ApplyShift();
    if (e == kQelOk)
        e = GrowBottomBy(0);
    shiftEndY = kBlockUnknown;
    return e;
}

QelError DTableBlock::GrowBottomBy(int32_t) {
    if (shiftEndY == kBlockUnknown)
        return kQelOk;
    int32_t delta = int32_t(std::clamp<int64_t>(int64_t(shiftEndY) - screen.top - screen.height,
                                                -int64_t(screen.height), kBlockUnknown - 1));
    if (delta == 0)
        return kQelOk;
    return Resize(kEdgeBottom, &delta, delta);
}

QelError DTableBlock::FindChangedChildren(const DDataChangeEntry* change, uint32_t* firstOut, uint32_t* lastOut,
                                          bool* startsBeforeOut, bool* endsBeforeOut, bool* singleOut) {
    if (!change || !firstOut || !lastOut || !startsBeforeOut || !endsBeforeOut || !singleOut)
        return wordViewErrIndexOutOfRange;
    *firstOut = *lastOut = kQelUnknown;
    *startsBeforeOut = *endsBeforeOut = *singleOut = false;
    if (children.count == 0)
        return wordViewErrNoSuchBlock;
    const uint32_t firstRowStart = children.First()->start;
    const uint32_t last = end > start ? end - 1 : start;
    const uint32_t changeStart = std::clamp(uint32_t(std::max(change->oldStart, 0)), start, last);
    const uint32_t oldEnd = uint32_t(std::max(change->oldEnd, change->oldStart));
    const uint32_t changeEnd = std::clamp(oldEnd > uint32_t(std::max(change->oldStart, 0)) ? oldEnd - 1 : oldEnd,
                                          start, last);
    uint32_t index = kQelUnknown;
    if (ChildAt(changeStart, &index))
        *firstOut = index;
    else if (changeStart < firstRowStart)
        *startsBeforeOut = true;
    if (ChildAt(changeEnd, &index))
        *lastOut = index;
    else if (changeEnd < firstRowStart)
        *endsBeforeOut = true;
    if (*firstOut != kQelUnknown && *firstOut == *lastOut)
        *singleOut = oldEnd < children.items[*firstOut]->end;
    // Wholly above the laid-out rows: when the rows are placed by content y the first one closes the rebuild.
    if (*firstOut == kQelUnknown && *lastOut == kQelUnknown && *startsBeforeOut && *endsBeforeOut &&
        screen.contentY != kBlockUnknown) {
        *lastOut = 0;
        *endsBeforeOut = false;
    }
    return kQelOk;
}

QelError DTableBlock::GetRebuildStart(const DDataChangeEntry* change, uint32_t first, uint32_t* positionOut,
                                      int32_t* offsetOut, int32_t* yOut) {
    if (!change || !positionOut || !offsetOut || !yOut)
        return wordViewErrIndexOutOfRange;
    *offsetOut = 0;
    if (first != kQelUnknown && first < children.count) {
        const DViewBlock* row = children.items[first];
        *positionOut = row->start;
        *yOut = row->screen.top;
        return kQelOk;
    }
    const uint32_t last = end > start ? end - 1 : start;
    const uint32_t at = std::clamp(uint32_t(std::max(change->newStart, 0)), start, last);
    uint32_t rowStart = 0, rowEnd = 0;
    if (QelError e = environment->model->GetTableRowRange(story, at, uint32_t(level), &rowStart, &rowEnd, nullptr))
        return e;
    *positionOut = std::clamp(rowStart, start, last);
    *yOut = screen.top;
    return kQelOk;
}

QelError DTableBlock::SetSelectionEnd(uint32_t position, uint32_t reason, bool forward) {
    uint32_t count = 0;
    const CpRange* ranges = nullptr;
    if (QelError e = environment->model->GetSelection(story, &count, &ranges))
        return e;
    if (count == 0 || !ranges)
        return kQelOk;
    const uint32_t anchor = ranges[0].start;
    if (QelError e = SnapOutOfField(&position, forward))
        return e;
    const CpRange range{anchor, position};
    return environment->selectionChanger->SetSelection(story, 1, &range, reason, kQelUnknown, kQelUnknown);
}

QelError DTableBlock::ExtendSelectionByRow(uint32_t direction, uint8_t* handledOut, int32_t* remainderOut) {
    if (direction == kMoveLineStart || direction == kMoveLineEnd) {
        *handledOut = 1;
        if (remainderOut)
            *remainderOut = 2;
        return kQelOk;
    }
    uint32_t count = 0;
    const CpRange* ranges = nullptr;
    if (QelError e = environment->model->GetSelection(story, &count, &ranges))
        return e;
    if (count == 0 || !ranges)
        return kQelOk;
    const bool forward = direction == kMoveDown || direction == kMoveRight;
    uint32_t moving = std::clamp(ranges[count - 1].end, start, end);
    // Rows whose end marks are not shown are passed over; every step moves strictly.
    while (forward ? moving < end : moving > start) {
        const uint32_t at = forward ? moving : moving - 1;
        uint32_t rowStart = 0, rowEnd = 0;
        if (QelError e = ReadRow(at, &rowStart, &rowEnd, false))
            return e;
        if (forward ? rowEnd <= moving : rowStart >= moving)
            return wordViewErrIndexOutOfRange;
        bool shown = true;
        if (QelError e = EndMarkShown(rowEnd, &shown))
            return e;
        if (!shown) {
            moving = forward ? rowEnd : rowStart;
            continue;
        }
        if (QelError e = SetSelectionEnd(forward ? rowEnd : rowStart, 2, forward))
            return e;
        *handledOut = 1;
        if (remainderOut)
            *remainderOut = 2;
        return kQelOk;
    }
    return kQelOk;
}

QelError DTableBlock::MoveCaret(uint32_t direction, uint32_t keys, uint8_t* handledOut,
                                int32_t* remainderOut) {
    if (!handledOut)
        return wordViewErrIndexOutOfRange;
    *handledOut = 0;
    if (!(keys & kKeyExtend) || !selectionState)
        return DViewBlockManager::MoveCaret(direction, keys, handledOut, remainderOut);
    const uint32_t anchor = selectionState->first;
    if (anchor != kQelUnknown && (anchor < start || anchor >= end))
        return ExtendSelectionByRow(direction, handledOut, remainderOut);
    uint32_t count = 0;
    const CpRange* ranges = nullptr;
    if (QelError e = environment->model->GetSelection(story, &count, &ranges))
        return e;
    if (count == 0 || !ranges)
        return DViewBlockManager::MoveCaret(direction, keys, handledOut, remainderOut);
    if (count == 1 || selectionState->level >= level) {
        if (QelError e = ForwardMoveToRow(direction, keys, handledOut, remainderOut))
            return e;
        if (*handledOut)
            return kQelOk;
    }
    switch (direction) {
    case kMoveUp:
    case kMoveDown:
        return MoveCellSelectionVertically(direction, handledOut, remainderOut);
    case kMoveLeft:
    case kMoveRight:
        return MoveCellSelectionHorizontally(direction, handledOut, remainderOut);
    default:
        *handledOut = 1;
        return kQelOk;
    }
}

QelError DTableBlock::ForwardMoveToRow(uint32_t direction, uint32_t keys, uint8_t* handledOut,
                                       int32_t* remainderOut) {
    uint32_t count = 0;
    const CpRange* ranges = nullptr;
    if (QelError e = environment->model->GetSelection(story, &count, &ranges))
        return e;
    if (count == 0 || !ranges)
        return kQelOk;
    const uint32_t moving = std::clamp(ranges[count - 1].end, start, end - 1);
    DViewBlock* row = ChildAt(moving);
    bool temporary = false;
    if (!row) {
        if (QelError e = TemporaryChildAt(moving, &row))
            return e;
        temporary = true;
    }
    const QelError e = row->MoveCaret(direction, keys, handledOut, remainderOut);
    if (temporary)
        row->DeletingDestructor(1);
    return e;
}

QelError DTableBlock::MoveCellSelectionHorizontally(uint32_t direction, uint8_t* handledOut,
                                                    int32_t* remainderOut) {
    uint32_t count = 0;
    const CpRange* ranges = nullptr;
    if (QelError e = environment->model->GetSelection(story, &count, &ranges))
        return e;
    if (count == 0 || !ranges || !selectionState)
        return kQelOk;
    const CpRange moving = ranges[count - 1];
    // The moving end is the selection's focus: in a range running forward, the character before its
    // second position, so a range over whole cells ends in its last cell, not at the next one's start.
    uint32_t m = std::clamp(moving.end > moving.start ? moving.end - 1 : moving.end, start, end - 1);
    RowGeometry row;
    if (QelError e = GetRowGeometry(m, &row))
        return e;
    if (m == row.end - 1 && m > row.start)
        --m;
    uint32_t cellStart = 0, cellEnd = 0, cellIndex = 0;
    if (QelError e = environment->model->GetTableCellRange(story, m, uint32_t(level), &cellStart, &cellEnd))
        return e;
    if (QelError e = environment->model->GetTableCellIndex(story, m, uint32_t(level), &cellIndex))
        return e;
    const int32_t n = row.Count();
    if (n == 0)
        return kQelOk;
    int32_t index = std::min(int32_t(cellIndex), n - 1);
    const uint32_t lo = std::min(moving.start, moving.end), hi = std::max(moving.start, moving.end);
    if (lo >= cellStart && hi <= cellEnd)
        selectionState->reserved = kQelUnknown;
    bool ascending = true, forward = true;
    GetRangeDirection(ranges, count, &ascending, &forward);
    uint32_t dir = direction;
    bool towardRight = forward;
    if (lo <= row.start && hi >= row.end - 1) {
        selectionState->reserved = kQelUnknown;
        index = forward ? n - 1 : 0;
    } else {
        towardRight = dir == kMoveLeft ? moving.start < cellStart : cellEnd >= moving.start;
        // The step over cells covered by merged cells is bounded by the cell count: without progress the
        // selection stays where it is.
        for (int32_t steps = 0; steps <= n && (dir == kMoveLeft || dir == kMoveRight); ++steps) {
            if (dir == kMoveLeft) {
                if (count == 1 || moving.start != moving.end)
                    --index;
                if (index < 0)
                    dir = kMoveUp;
            } else {
                ++index;
                if (index >= n)
                    dir = kMoveDown;
            }
            if (dir != kMoveLeft && dir != kMoveRight)
                break;
            if (!(row.flags[size_t(index)] & kCellMergeContinuation))
                break;
            if (steps == n)
                index = std::clamp(int32_t(cellIndex), 0, n - 1);
        }
        if ((dir == kMoveLeft || dir == kMoveRight) && (row.flags[size_t(index)] & kCellMergeContinuation)) {
            *handledOut = 1;
            if (remainderOut)
                *remainderOut = 1;
            return kQelOk;
        }
    }
    if (dir == kMoveUp || dir == kMoveDown)
        return MoveCellSelectionVertically(dir, handledOut, remainderOut);
    const int32_t x = towardRight ? row.edges[size_t(index) + 1] - 1 : row.edges[size_t(index)];
    if (towardRight != forward)
        selectionState->reserved = kQelUnknown;
    const bool downward = selectionState->first <= m;
    bool single = false;
    if (QelError e = SelectCells(m, x, 2, downward, towardRight, &single))
        return e;
    selectionState->desiredX = x + xOffset;
    *handledOut = 1;
    if (remainderOut)
        *remainderOut = 1;
    return kQelOk;
}

QelError DTableBlock::MoveCellSelectionVertically(uint32_t direction, uint8_t* handledOut,
                                                  int32_t* remainderOut) {
    uint32_t count = 0;
    const CpRange* ranges = nullptr;
    if (QelError e = environment->model->GetSelection(story, &count, &ranges))
        return e;
    if (count == 0 || !ranges || !selectionState)
        return kQelOk;
    bool ascending = true, forward = true;
    GetRangeDirection(ranges, count, &ascending, &forward);
    const CpRange moving = ranges[count - 1];
    const uint32_t m = std::clamp(moving.end, start, end >= start + 2 ? end - 2 : start);
    if (selectionState->desiredX == kBlockUnknown) {
        RowGeometry row;
        if (QelError e = GetRowGeometry(m, &row))
            return e;
        uint32_t index = 0;
        if (QelError e = environment->model->GetTableCellIndex(story, m, uint32_t(level), &index))
            return e;
        if (row.Count() > 0) {
            const size_t i = size_t(std::min(int32_t(index), row.Count() - 1));
            selectionState->desiredX = xOffset + (forward ? row.edges[i + 1] - 1 : row.edges[i]);
        }
    }
    uint32_t currentStart = 0, currentEnd = 0;
    if (QelError e = ReadRow(m, &currentStart, &currentEnd, false))
        return e;
    const bool down = direction == kMoveDown;
    // Rows are stepped strictly; those whose end marks are not shown are passed over.
    while (down ? currentEnd < end : currentStart > start) {
        uint32_t s = 0, t = 0;
        if (QelError e = ReadRow(down ? currentEnd : currentStart - 1, &s, &t, false))
            return e;
        if (down ? s < currentEnd : t > currentStart)
            return wordViewErrIndexOutOfRange;
        currentStart = s;
        currentEnd = t;
        bool shown = true;
        if (QelError e = EndMarkShown(t, &shown))
            return e;
        if (!shown)
            continue;
        const bool downward = s >= std::min(ranges[0].start, ranges[0].end);
        bool single = false;
        if (QelError e = SelectCells(s, selectionState->desiredX - xOffset, 2, downward, forward, &single))
            return e;
        RowGeometry row;
        if (QelError e = GetRowGeometry(s, &row))
            return e;
        const int32_t column = std::min(selectionState->desiredX, selectionState->reserved == kQelUnknown
                                                                      ? selectionState->desiredX
                                                                      : int32_t(selectionState->reserved)) -
                               xOffset;
        int32_t index = row.Count() - 1;
        for (int32_t i = 0; i < row.Count(); ++i)
            if (row.edges[size_t(i) + 1] > column) {
                index = i;
                break;
            }
        if (index >= 0 && (row.flags[size_t(index)] & kCellMergeContinuation))
            continue;
        *handledOut = 1;
        if (remainderOut)
            *remainderOut = 2;
        return kQelOk;
    }
    return kQelOk;
}

QelError DTableBlock::GetCaretPosition(uint32_t* position, DViewBlock* reference) {
    if (!position)
        return wordViewErrIndexOutOfRange;
    const uint32_t anchor = *position;
    // Only a selection that leaves the table for another block is widened to whole rows.
    if (anchor == kQelUnknown || anchor < start || anchor >= end || !reference)
        return kQelOk;
    if (reference->start < end && reference->end > start)
        return kQelOk;
    uint32_t rowStart = 0, rowEnd = 0;
    DViewBlock* row = ChildAt(anchor);
    if (row && row->GetKnownHeight() != 1) {
        rowStart = row->start;
        rowEnd = row->end;
    } else if (QelError e = ReadRow(anchor, &rowStart, &rowEnd, false)) {
        return e;
    }
    *position = rowStart < reference->start ? rowStart : rowEnd;
    return kQelOk;
}

// ---- cell selection ---------------------------------------------------------------------------------------

QelError DTableBlock::GetRowGeometry(uint32_t position, RowGeometry* out) {
    if (!out)
        return wordViewErrIndexOutOfRange;
    *out = RowGeometry{};
    DViewBlock* child = ChildAt(position);
    // A row filler is told by its height of one pixel: its rows' geometry comes from the model.
    if (auto* row = dynamic_cast<DRowBlock*>(child);
        row && row->GetKnownHeight() != 1 && row->cellCount > 0) {
        out->start = row->start;
        out->end = row->end;
        out->edges.assign(row->edges, row->edges + row->cellCount + 1);
        out->flags.assign(row->flags, row->flags + row->cellCount);
        out->block = row;
        return kQelOk;
    }
    if (QelError e = ReadRow(position, &out->start, &out->end, true))
        return e;
    const int32_t n = RowCellCount(&rowProperties);
    out->edges.assign(size_t(n) + 1, 0);
    out->flags.assign(size_t(n), 0);
    std::vector<int32_t> heights(size_t(std::max(n, 1)), 0);
    return ComputeCellEdges(&rowProperties, environment->canvasManager, level, width, out->edges.data(),
                            heights.data(), out->flags.data());
}

QelError DTableBlock::SetAnchorColumnX(int32_t x) {
    if (!selectionState || selectionState->first == kQelUnknown)
        return kQelOk;
    const uint32_t anchor = std::clamp(selectionState->first, start, end - 1);
    RowGeometry row;
    if (QelError e = GetRowGeometry(anchor, &row))
        return e;
    uint32_t index = 0;
    if (QelError e = environment->model->GetTableCellIndex(story, anchor, uint32_t(level), &index))
        return e;
    if (row.Count() == 0)
        return kQelOk;
    const int32_t i = std::min(int32_t(index), row.Count() - 1);
    // The anchor's cell is always covered whole: the column runs from its far edge.
    const int32_t edge = row.edges[size_t(i)] < x ? row.edges[size_t(i)] : row.edges[size_t(i) + 1] - 1;
    selectionState->reserved = uint32_t(xOffset + edge);
    return kQelOk;
}

QelError DTableBlock::GetRowCellSpan(const RowGeometry& row, int32_t x, CpRange* rangeOut,
                                     int32_t* cellsOut) {
    if (!rangeOut || !cellsOut || !selectionState)
        return wordViewErrIndexOutOfRange;
    int32_t a = 0;
    if (selectionState->penDownX != kBlockUnknown) {
        a = selectionState->penDownX - xOffset;
    } else {
        if (selectionState->reserved == kQelUnknown) {
            if (QelError e = SetAnchorColumnX(x))
                return e;
        }
        a = int32_t(selectionState->reserved) - xOffset;
    }
    const int32_t lo = std::min(x, a), hi = std::max(x, a);
    uint32_t position = row.start, firstStart = kQelUnknown, lastEnd = row.start;
    int32_t first = -1, last = -1;
    for (int32_t i = 0; i < row.Count(); ++i) {
        uint32_t cellStart = 0, cellEnd = 0;
        if (QelError e =
                environment->model->GetTableCellRange(story, position, uint32_t(level), &cellStart, &cellEnd))
            return e;
        // Cell walks go strictly forward.
        if (cellEnd <= position || cellEnd > row.end)
            return wordViewErrIndexOutOfRange;
        if (first < 0 && row.edges[size_t(i) + 1] > lo) {
            first = i;
            firstStart = position;
            if (x == lo)
                NarrowColumnSpan(row.edges[size_t(i)], row.edges[size_t(i) + 1]);
        }
        if (row.edges[size_t(i) + 1] >= hi || i == row.Count() - 1) {
            last = i;
            lastEnd = cellEnd;
            if (x == hi)
                NarrowColumnSpan(row.edges[size_t(i)], row.edges[size_t(i) + 1]);
            break;
        }
        position = cellEnd;
    }
    if (first < 0) {
        *rangeOut = CpRange{lastEnd - 1, lastEnd - 1};
        *cellsOut = 1;
        return kQelOk;
    }
    *rangeOut = CpRange{firstStart, lastEnd};
    *cellsOut = last - first + 1;
    return kQelOk;
}

void DTableBlock::NarrowColumnSpan(int32_t from, int32_t to) {
    spanFrom = spanFrom == kBlockUnknown ? from : std::max(spanFrom, from);
    spanTo = spanTo == kBlockUnknown ? to : std::min(spanTo, to);
}

QelError DTableBlock::ReuseSelectedRows(uint32_t targetStart, uint32_t targetEnd, int32_t x, bool downward,
                                        std::vector<CpRange>* kept, uint32_t* nextOut) {
    kept->clear();
    const uint32_t anchor = std::clamp(selectionState->first, start, end - 1);
    *nextOut = anchor;
    uint32_t count = 0;
    const CpRange* ranges = nullptr;
    if (QelError e = environment->model->GetSelection(story, &count, &ranges))
        return e;
    bool keep = false;
    if (selectionState->penDownX == kBlockUnknown)
        keep = selectionState->reserved != kQelUnknown && selectionState->desiredX != kBlockUnknown &&
               selectionState->level < level && int64_t(selectionState->desiredX) == int64_t(x) + xOffset;
    else
        keep = count >= 2;
    // The rows kept were cut by the column span; a moving end outside it changes every row.
    if (spanFrom == kBlockUnknown || spanTo == kBlockUnknown || x < spanFrom || x >= spanTo)
        keep = false;
    bool ascending = true;
    // Only a selection that starts at this anchor is carried on.
    if (keep && count > 0 && ranges)
        keep = anchor >= std::min(ranges[0].start, ranges[0].end) &&
               anchor <= std::max(ranges[0].start, ranges[0].end);
    if (keep && count > 0 && ranges) {
        GetRangeDirection(ranges, count, &ascending, nullptr);
        const uint32_t first = ranges[0].start;
        keep = ascending == downward && (ascending ? targetEnd > first : targetStart < first);
    } else {
        keep = false;
    }
    if (!keep) {
        spanFrom = spanTo = kBlockUnknown;
        return kQelOk;
    }
    kept->assign(ranges, ranges + count);
    const auto low = [](const CpRange& r) { return std::min(r.start, r.end); };
    const uint32_t L = low(kept->back()), H = std::max(kept->back().start, kept->back().end);
    const bool covered = ascending ? targetStart < H : L < targetEnd;
    if (covered) {
        while (kept->size() > 1 && !(low(kept->back()) >= targetStart && low(kept->back()) < targetEnd))
            kept->pop_back();
        *nextOut = kQelUnknown;
        return kQelOk;
    }
    uint32_t rowStart = 0, rowEnd = 0;
    if (QelError e = ReadRow(std::clamp(L, start, end - 1), &rowStart, &rowEnd, false))
        return e;
    if (ascending ? rowEnd >= end : rowStart <= start) {
        *nextOut = kQelUnknown;
        return kQelOk;
    }
    *nextOut = ascending ? rowEnd : rowStart - 1;
    return kQelOk;
}

QelError DTableBlock::SelectCells(uint32_t target, int32_t x, uint32_t reason, bool downward, bool rightward,
                                  bool* singleOut) {
    if (!selectionState || selectionState->first == kQelUnknown)
        return kQelOk;
    if (singleOut)
        *singleOut = false;
    uint32_t targetStart = 0, targetEnd = 0;
    if (QelError e = ReadRow(std::clamp(target, start, end - 1), &targetStart, &targetEnd, false))
        return e;
    // Rows already selected stay while the drag keeps to the same columns: only the rows between the last
    // one selected and the target's are asked for.
    std::vector<CpRange> ranges;
    uint32_t position = kQelUnknown;
    if (QelError e = ReuseSelectedRows(targetStart, targetEnd, x, downward, &ranges, &position))
        return e;
    const size_t keptCount = ranges.size();
    int32_t lastCells = 0;
    bool added = false;
    while (position != kQelUnknown) {
        RowGeometry row;
        if (QelError e = GetRowGeometry(position, &row))
            return e;
        CpRange part{};
        if (row.Count() > 0) {
            if (QelError e = GetRowCellSpan(row, x, &part, &lastCells))
                return e;
            if (ranges.size() == ranges.capacity())
                ranges.reserve(std::max<size_t>(5, ranges.size()) + 5);
            ranges.push_back(rightward ? part : CpRange{part.end, part.start});
            added = true;
        }
        if (row.start == targetStart)
            break;
        // Rows are walked strictly towards the target's.
        if (downward) {
            if (row.end >= end || row.end > targetStart)
                break;
            position = row.end;
        } else {
            if (row.start <= start || row.start < targetEnd)
                break;
            position = row.start - 1;
        }
    }
    if (ranges.empty())
        return kQelOk;
    bool single = false;
    if (reason == 2 && ranges.size() == 1) {
        if (added) {
            single = lastCells == 1;
        } else if (keptCount == 1) {
            CpRange& only = ranges[0];
            const uint32_t lo = std::min(only.start, only.end), hi = std::max(only.start, only.end);
            uint32_t cellStart = 0, cellEnd = 0;
            if (QelError e =
                    environment->model->GetTableCellRange(story, lo, uint32_t(level), &cellStart, &cellEnd))
                return e;
            single = hi <= cellEnd;
        }
    }
    if (!added && ranges.size() == 1) {
        // A range kept alone takes the direction the selection had across its rows.
        uint32_t count = 0;
        const CpRange* current = nullptr;
        if (QelError e = environment->model->GetSelection(story, &count, &current))
            return e;
        if (count >= 2 && current) {
            const bool rowsDown = current[0].start < current[1].start;
            const bool own = ranges[0].start < ranges[0].end;
            if (rowsDown != own && ranges[0].start != ranges[0].end)
                std::swap(ranges[0].start, ranges[0].end);
        }
    }
    uint32_t hintStart = kQelUnknown, hintEnd = kQelUnknown;
    if (children.count > 0) {
        hintStart = children.First()->start;
        hintEnd = children.Last()->end;
    }
    if (QelError e = environment->selectionChanger->SetSelection(story, uint32_t(ranges.size()),
                                                                 ranges.data(), reason, hintStart, hintEnd))
        return e;
    selectionState->level = level - 1;
    if (singleOut)
        *singleOut = single;
    return kQelOk;
}

QelError DTableBlock::OnPenMove(uint8_t handled, uint32_t taps, uint32_t keys, const CanvasPoint* point,
                                uint8_t* handledOut) {
    if (!point || !handledOut)
        return wordViewErrIndexOutOfRange;
    *handledOut = 0;
    if (handled)
        return kQelOk;
    const uint32_t state = environment->callbackList ? environment->callbackList->state : 0;
    if (state == 0 || state == 4) {
        *handledOut = 1;
        return kQelOk;
    }
    DViewBlock* found = nullptr;
    bool temporary = false;
    if (QelError e = FindChildAtPoint(point, &found, &temporary))
        return e;
    struct Holder {
        DViewBlock* block;
        bool owned;
        ~Holder() {
            if (owned && block)
                block->DeletingDestructor(1);
        }
    } holder{found, temporary}, above{nullptr, false};
    DViewBlock* row = found;
    CanvasPoint p = *point;
    if (auto* r = dynamic_cast<DRowBlock*>(row)) {
        if (QelError e = r->ClampXToCells(&p))
            return e;
        // The row holding the top of a vertically merged cell stands for the rows it covers.
        const int32_t x = p.x - screen.left + screen.contentX;
        while (row->start > start) {
            RowGeometry g;
            if (QelError e = GetRowGeometry(row->start, &g))
                return e;
            int32_t index = g.Count() - 1;
            for (int32_t i = 0; i < g.Count(); ++i)
                if (g.edges[size_t(i) + 1] > x) {
                    index = i;
                    break;
                }
            if (index < 0 || !(g.flags[size_t(index)] & kCellMergeContinuation))
                break;
            DViewBlock* previous = ChildAt(row->start - 1);
            bool made = false;
            if (!previous) {
                if (QelError e = TemporaryChildAt(row->start - 1, &previous))
                    return e;
                made = true;
            }
            if (previous->start >= row->start) {
                if (made)
                    previous->DeletingDestructor(1);
                return wordViewErrIndexOutOfRange;
            }
            if (above.owned)
                above.block->DeletingDestructor(1);
            above = Holder{previous, made};
            row = previous;
        }
    }
    const uint32_t anchor = selectionState ? selectionState->first : kQelUnknown;
    if (anchor == kQelUnknown)
        return kQelOk;
    const bool outside = IsPointOutside(point);
    if (anchor < start || anchor >= end) {
        if (QelError e = SetSelectionEnd(anchor < row->start ? row->end : row->start, 1, anchor < row->start))
            return e;
    } else if (anchor >= row->start && anchor < row->end) {
        CanvasPoint clamped = p;
        if (QelError e = ClampPointToBlock(&clamped, row, this))
            return e;
        return row->OnPenMove(0, taps, keys, &clamped, handledOut);
    } else {
        const int32_t x = p.x - screen.left + screen.contentX;
        const bool rightward = selectionState->penDownX < x + xOffset;
        if (QelError e = SelectCells(row->start, x, 1, anchor < row->start, rightward, nullptr))
            return e;
    }
    if (outside)
        return PostDragScroll(point, kBlockUnknown, kBlockUnknown);
    return kQelOk;
}

}  // namespace scribon
