// The table block: rows made on demand (row blocks, or one filler for each run of rows whose end marks are
// not shown) and the hand-over of the row border between adjacent rows.
#include "word/layout/blocks/DTableBlock.h"

#include <new>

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
    // The row below learns this row's span; or this row learns the span of the row above.
    int32_t spanA = 0, spanB = 0;
    DRowBlock* below = nullptr;
    if (DViewBlock* s = staged.First(); s && s->start == row->end)
        below = dynamic_cast<DRowBlock*>(s);
    else if (DViewBlock* c = children.First(); c && c->start == row->end)
        below = dynamic_cast<DRowBlock*>(c);
    if (below) {
        e = row->GetCellSpan(&spanA, &spanB);
        if (e == kQelOk)
            e = below->SetAboveRowSpan(spanA, spanB);
    } else {
        DRowBlock* above = nullptr;
        if (DViewBlock* s = staged.Last(); s && s->end == row->start)
            above = dynamic_cast<DRowBlock*>(s);
        else if (DViewBlock* c = children.Last(); c && c->end == row->start)
            above = dynamic_cast<DRowBlock*>(c);
        if (above) {
            e = above->GetCellSpan(&spanA, &spanB);
            if (e == kQelOk)
                e = row->SetAboveRowSpan(spanA, spanB);
        }
    }
    if (e) {
        row->DeletingDestructor(1);
        return e;
    }
    *childOut = row;
    return kQelOk;
}
