// Pen input, selection and keyboard moves of the table view: hit tests of panes, headings and
// resize borders, selection drags, row and column resize drags, cursor-key moves with hidden rows
// and merged ranges, and the note popups.
#include "sheet/app/TlyTable.h"

#include <algorithm>
#include <utility>

#include "workbook/chart/ChartHitTest.h"
#include "workbook/chart/ChartPlacement.h"
#include "workbook/base/DynArray.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/fileio/XlsDocument.h"

#include <algorithm>
#include <utility>

namespace {

constexpr uint32_t kTlyOperationFormatColumns = 8;
constexpr uint32_t kTlyOperationFormatRows = 16;

bool TlyDocumentHasSharedFormulas(const Document* document) {
    if (!document) return false;
    if (document->backEnd != kBackEndXls) return false;
    const auto* xls = reinterpret_cast<const XlsDocument*>(document);
    for (uint32_t i = 0; i < xls->sheetVec.count; ++i)
        if (xls->sheets[i] && xls->sheets[i]->sharedFormulas.count) return true;
    return false;
}

int32_t TlyClamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

bool TlyRangesOverlap(const CellRange& a, const CellRange& b) {
    return a.firstRow <= b.lastRow && b.firstRow <= a.lastRow && a.firstColumn <= b.lastColumn &&
           b.firstColumn <= a.lastColumn;
}

} // namespace

SheetHitResult SheetPane::HitTest(int32_t x, int32_t y, bool headingTapPending) const {
    const int32_t R = RowHeadingWidth(), C = ColumnHeadingHeight();
    const bool rowHeadings = !(flags & kSheetPaneNoRowHeadings), columnHeadings = !(flags & kSheetPaneNoColumnHeadings);
    const int32_t sx = x + scrollX - left - R, sy = y + scrollY - top - C;
    SheetHitResult hit{kTableHitCell, 0, -1, -1};
    Sheet* sheet = metrics->ActiveSheet();
    if (columnHeadings && rowHeadings && x - left <= R && y - top <= C) return SheetHitResult{kTableHitHeading, 0, 0, 0};
    if (columnHeadings && y - top <= C) {
        const bool canResize = !headingTapPending && sheet &&
                               SheetIsOperationAllowed(sheet, kTlyOperationFormatColumns) &&
                               !TlyDocumentHasSharedFormulas(metrics->document);
        for (int32_t i = 0; i <= kSheetLastColumn; ++i) {
            int32_t l = 0, r = 0;
            metrics->GetColumnExtent(i, &l, &r);
            if (l > sx + 12) break; // columns further right cannot reach the point
            const int32_t g = ResizeGripWidth(r - l);
            int32_t gn = 0;
            const int32_t next = metrics->NextVisibleColumn(i);
            if (next != i) {
                int32_t nl = 0, nr = 0;
                metrics->GetColumnExtent(next, &nl, &nr);
                gn = ResizeGripWidth(nr - nl);
            }
            if (r - l > 0 && sx >= r - g && sx <= r + gn && canResize) return SheetHitResult{kTableHitResizeHandle, 0, -1, i};
            if (sx >= l && sx <= r && r > l) return SheetHitResult{kTableHitHeading, 0, -1, i + 1};
        }
        return hit;
    }
    if (!rowHeadings || x - left > R) {
        for (int32_t i = 0; i <= kSheetLastColumn; ++i) {
            int32_t l = 0, r = 0;
            metrics->GetColumnExtent(i, &l, &r);
            if (l <= sx && sx <= r) {
                hit.column = i;
                break;
            }
            if (l > sx) break;
        }
        for (int32_t i = table->RowAtPixel(sy); i <= kSheetLastRow; ++i) {
            ++table->rowWalkSteps;
            int32_t t = 0, b = 0;
            metrics->GetRowExtent(i, &t, &b);
            if (t <= sy && sy <= b) {
                hit.row = i;
                break;
            }
            if (t > sy) break;
        }
        return hit;
    }
    const bool canResize = !headingTapPending && sheet && SheetIsOperationAllowed(sheet, kTlyOperationFormatRows) &&
                           !TlyDocumentHasSharedFormulas(metrics->document);
    // Rows above the one at the offset cannot hold the point: the walk starts a row before it
    // (the border of the row above reaches into it).
    int32_t start = table->RowAtPixel(sy);
    start = start > 0 ? start - 1 : 0;
    for (int32_t i = start; i <= kSheetLastRow; ++i) {
        ++table->rowWalkSteps;
        int32_t t = 0, b = 0;
        metrics->GetRowExtent(i, &t, &b);
        if (t > sy + 12) break;
        const int32_t g = ResizeGripWidth(b - t);
        int32_t gn = 0;
        const int32_t next = metrics->NextVisibleRow(i);
        if (next != i) {
            int32_t nt = 0, nb = 0;
            metrics->GetRowExtent(next, &nt, &nb);
            gn = ResizeGripWidth(nb - nt);
        }
        if (b - t > 0 && sy >= b - g && sy <= b + gn && canResize) return SheetHitResult{kTableHitResizeHandle, 0, i, -1};
        if (sy >= t && sy <= b && b > t) return SheetHitResult{kTableHitHeading, 0, i + 1, -1};
    }
    return hit;
}

bool SheetPane::IsOnNoteMarker(const SheetHitResult& hit, int32_t x, int32_t y) const {
    if (hit.row < 0 || hit.column < 0) return false;
    const int32_t sx = x + scrollX - left - RowHeadingWidth(), sy = y + scrollY - top - ColumnHeadingHeight();
    int32_t r = 0, t = 0;
    metrics->GetColumnExtent(hit.column, nullptr, &r);
    metrics->GetRowExtent(hit.row, &t, nullptr);
    return r - 7 <= sx && sx <= r && t <= sy && sy <= t + 7;
}

bool TlyTable::HitNoteIndicator(const SheetHitResult& hit, int32_t x, int32_t y) {
    // The panes lie at the window's coordinates, as the pen's points do.
    const int32_t px = x, py = y;
    for (int i = 0; i < 4; ++i)
        if (panes[i].InUse() && panes[i].ContainsPoint(px, py)) return panes[i].IsOnNoteMarker(hit, px, py);
    return false;
}

void TlyTable::OnPenDown(int32_t x, int32_t y, SheetHitResult* hit, bool* hasHit) {
    if (IsChartActive()) {
        ChartLayerPenDown(&chartLayer, x, y);
        return;
    }
    const int32_t px = x, py = y; // window coordinates, as the panes'
    extending = 0;
    if (dragging && penKind == kTableHitResizeHandle) {
        if (penRow >= 0)
            MoveResizeHandle(py - viewTop);
        else
            MoveResizeHandle(px - viewLeft);
        return;
    }
    if (dragging && penKind == kTableHitCell) {
        const int32_t R = metrics.GetRowHeadingWidth(), C = metrics.GetColumnHeadingHeight();
        if (px <= viewLeft + R && dragColumn > 0) {
            --dragColumn;
        } else if (px >= viewRight && dragColumn < kSheetLastColumn) {
            ++dragColumn;
        } else if (py <= viewTop + C && dragRow > 0) {
            --dragRow;
        } else if (py >= viewBottom && dragRow < kSheetLastRow) {
            ++dragRow;
        } else {
            for (int i = 0; i < 4; ++i) {
                if (!panes[i].InUse() || !panes[i].ContainsPoint(px, py)) continue;
                const SheetHitResult h = panes[i].HitTest(px, py, false);
                if (h.what != kTableHitCell || h.row < 0 || h.column < 0) break;
                if (i == activePane) {
                    dragRow = h.row, dragColumn = h.column;
                } else {
                    dragRow += h.row > dragRow ? 1 : h.row < dragRow ? -1 : 0;
                    dragColumn += h.column > dragColumn ? 1 : h.column < dragColumn ? -1 : 0;
                }
                break;
            }
        }
        SetSelection(CellRange{penRow, penColumn, dragRow, dragColumn}, 3, true);
        return;
    }
    if (dragging) return;
    for (int i = 0; i < 4; ++i) {
        if (!panes[i].InUse() || !panes[i].ContainsPoint(px, py)) continue;
        const SheetHitResult h = panes[i].HitTest(px, py, headingPressed);
        penKind = int32_t(h.what), penRow = h.row, penColumn = h.column, activePane = i;
        if (h.what == kTableHitResizeHandle) {
            AnchorResizeLine();
        } else if (h.what == kTableHitCell) {
            if (headingPressed) return;
            if (h.row < 0 || h.column < 0) {
                // Beyond the sheet's last row or column: nothing to select.
                *hit = SheetHitResult{h.what, uint32_t(i), h.row, h.column};
                *hasHit = true;
                return;
            }
            *hit = SheetHitResult{h.what, uint32_t(i), h.row, h.column};
            *hasHit = true;
            dragRow = h.row, dragColumn = h.column;
            SetSelection(CellRange{h.row, h.column, h.row, h.column}, 3, true);
            dragging = 1;
        } else {
            *hit = SheetHitResult{h.what, uint32_t(i), h.row, h.column};
            *hasHit = true;
        }
        return;
    }
}

void TlyTable::OnPenOther(int32_t x, int32_t y, SheetHitResult* hit, bool* hasHit) {
    if (IsChartActive()) {
        ChartLayerPenMove(&chartLayer, x, y);
        return;
    }
    OnPenDown(x, y, hit, hasHit);
}

void TlyTable::OnPenUp(int32_t x, int32_t y, SheetHitResult* hit, bool* hasHit) {
    if (IsChartActive()) {
        uint32_t kind = 0;
        uint8_t found = 0;
        ChartLayerHitTest(&chartLayer, x, y, &kind, &found);
        if (found) {
            *hit = SheetHitResult{kind, 0, 0, 0};
            *hasHit = true;
        }
        return;
    }
    headingPressed = false;
    *hasHit = false;
    const int32_t px = x, py = y; // window coordinates, as the panes'
    if (!dragging) {
        for (int i = 0; i < 4; ++i) {
            if (!panes[i].InUse() || !panes[i].ContainsPoint(px, py)) continue;
            const SheetHitResult h = panes[i].HitTest(px, py, false);
            penKind = int32_t(h.what), penRow = h.row, penColumn = h.column, activePane = i;
            if (h.what != kTableHitResizeHandle) {
                *hit = SheetHitResult{h.what, uint32_t(i), h.row, h.column};
                *hasHit = true;
            }
            return;
        }
        return;
    }
    *hit = SheetHitResult{uint32_t(penKind), uint32_t(activePane), penRow, penColumn};
    *hasHit = true;
    if (penKind == kTableHitResizeHandle)
        ClearPressedHeading();
    else if (penKind == kTableHitCell)
        dragging = 0;
}

void TlyTable::BeginColumnResize(uint32_t column) {
    if (column > uint32_t(kSheetLastColumn)) column = kSheetLastColumn;
    penKind = kTableHitResizeHandle, penRow = -1, penColumn = int32_t(column);
    resizePosition = previousResizeLine = -1;
    int32_t l = 0, r = 0;
    metrics.GetColumnExtent(int32_t(column), &l, &r);
    int32_t paneIndex = mainPane;
    if (splitX && panes[3].scrollX + panes[3].ContentWidth() >= r) paneIndex = 3;
    activePane = paneIndex;
    const SheetPane& p = panes[paneIndex];
    int32_t cl = 0;
    p.GetContentRect(&cl, nullptr, nullptr, nullptr);
    resizeStart = cl + l - p.scrollX - viewLeft;
    const int32_t line = cl + r - p.scrollX - viewLeft;
    MoveResizeHandle(line < viewRight - viewLeft - 1 ? line : viewRight - viewLeft - 1);
    dragging = 1;
}

void TlyTable::BeginRowResize(uint32_t row) {
    if (row > uint32_t(kSheetLastRow)) row = kSheetLastRow;
    penKind = kTableHitResizeHandle, penRow = int32_t(row), penColumn = -1;
    resizePosition = previousResizeLine = -1;
    int32_t t = 0, b = 0;
    metrics.GetRowExtent(int32_t(row), &t, &b);
    int32_t paneIndex = mainPane;
    if (splitY && panes[3].scrollY + panes[3].ContentHeight() >= b) paneIndex = 3;
    activePane = paneIndex;
    const SheetPane& p = panes[paneIndex];
    int32_t ct = 0;
    p.GetContentRect(nullptr, &ct, nullptr, nullptr);
    resizeStart = ct + t - p.scrollY - viewTop;
    const int32_t line = ct + b - p.scrollY - viewTop;
    MoveResizeHandle(line < viewBottom - viewTop - 1 ? line : viewBottom - viewTop - 1);
    dragging = 1;
}

void TlyTable::AnchorResizeLine() {
    resizePosition = previousResizeLine = -1;
    const SheetPane& p = panes[activePane];
    int32_t cl = 0, ct = 0;
    p.GetContentRect(&cl, &ct, nullptr, nullptr);
    if (penRow >= 0) {
        int32_t t = 0;
        metrics.GetRowExtent(penRow, &t, nullptr);
        resizeStart = t + ct - viewTop - p.scrollY;
    } else {
        int32_t l = 0;
        metrics.GetColumnExtent(penColumn < 0 ? 0 : penColumn, &l, nullptr);
        resizeStart = l + cl - viewLeft - p.scrollX;
    }
    dragging = 1;
}

void TlyTable::MoveResizeHandle(int32_t p) {
    const bool row = penRow >= 0;
    if (resizeStart + 1 < p && (row ? p + viewTop < viewBottom : p + viewLeft < viewRight)) {
        previousResizeLine = resizePosition;
        resizePosition = p;
    }
}

void TlyTable::ClearPressedHeading() {
    if (previousResizeLine >= 0 && metrics.paintContext) {
        const int32_t w = viewRight - viewLeft, h = viewBottom - viewTop;
        if (penRow >= 0)
            metrics.InvertRect(viewLeft, previousResizeLine + viewTop, w + 1, 1);
        else
            metrics.InvertRect(previousResizeLine + viewLeft, viewTop, 1, h + 1);
        previousResizeLine = resizePosition;
    }
    penKind = kTableHitCell;
    dragging = 0;
}

void TlyTable::SetSelection(const CellRange& given, uint32_t scrollKind, bool widen) {
    Sheet* sheet = metrics.ActiveSheet();
    if (!sheet) return;
    const bool named = (scrollKind & kTableSelectAsNamed) != 0;
    const uint32_t scroll = scrollKind & 3;
    CellRange r{TlyClamp(given.firstRow, 0, kSheetLastRow), TlyClamp(given.firstColumn, 0, kSheetLastColumn),
                TlyClamp(given.lastRow, 0, kSheetLastRow), TlyClamp(given.lastColumn, 0, kSheetLastColumn)};
    int32_t aRow = r.firstRow, aColumn = r.firstColumn;
    if (r.firstRow > r.lastRow) std::swap(r.firstRow, r.lastRow);
    if (r.firstColumn > r.lastColumn) std::swap(r.firstColumn, r.lastColumn);
    // A step of the active cell stays out of frozen rows and columns the top-left pane has scrolled
    // away; only a direction that is frozen has such rows or columns (without a split, the window's
    // top row and left column are no more than the scroll position). A named range is the user's.
    uint16_t options = 0, top = 0, left = 0, fx = 0, fy = 0, pt = 0, pl = 0;
    if (!named && ReadViewSettings(&options, &top, &left, &fx, &fy, &pt, &pl) && (options & kSheetWindowFrozen)) {
        for (int n = 0; fy && n < 150 && r.firstRow < int32_t(top) + fy && r.firstRow < kSheetLastRow; ++n) {
            int32_t b = 0;
            metrics.GetRowExtent(r.firstRow, nullptr, &b);
            if (b > panes[3].scrollY) break;
            ++r.firstRow;
        }
        for (int n = 0; fx && n < 150 && r.firstColumn < int32_t(left) + fx && r.firstColumn < kSheetLastColumn;
             ++n) {
            int32_t b = 0;
            metrics.GetColumnExtent(r.firstColumn, nullptr, &b);
            if (b > panes[3].scrollX) break;
            ++r.firstColumn;
        }
        if (r.lastRow < r.firstRow) r.lastRow = r.firstRow;
        if (r.lastColumn < r.firstColumn) r.lastColumn = r.firstColumn;
    }
    const bool oneCell = r.firstRow == r.lastRow && r.firstColumn == r.lastColumn;
    bool widenedFromOneCell = false;
    if (widen) {
        DynArray merged{};
        if (SheetGetMergedRanges(sheet, &merged) == kQelOk) {
            for (int round = 0; round < 100; ++round) {
                bool grown = false;
                for (uint32_t i = 0; i < merged.count; ++i) {
                    const CellRange m = *static_cast<const CellRange*>(DynArrayAt(&merged, i));
                    if (!TlyRangesOverlap(m, r) || CellRangeContains(r, m)) continue;
                    r.firstRow = std::min(r.firstRow, m.firstRow), r.lastRow = std::max(r.lastRow, m.lastRow);
                    r.firstColumn = std::min(r.firstColumn, m.firstColumn);
                    r.lastColumn = std::max(r.lastColumn, m.lastColumn);
                    if (m.firstRow <= aRow && aRow <= m.lastRow && m.firstColumn <= aColumn && aColumn <= m.lastColumn)
                        aRow = m.firstRow, aColumn = m.firstColumn;
                    grown = true;
                    widenedFromOneCell = oneCell;
                    break;
                }
                if (!grown) break;
            }
        }
        DynArrayFree(&merged);
    }
    if (!SheetCanSelectRange(sheet, &r)) return;
    if (scroll) {
        const int32_t row = aRow == r.lastRow ? r.firstRow : r.lastRow;
        const int32_t column = aColumn == r.lastColumn ? r.firstColumn : r.lastColumn;
        ScrollCellIntoView(uint32_t(row), uint32_t(column), scroll);
        // A single merged cell wider or taller than the pane: its far corner alone would push the
        // active cell out of view, so the active cell is brought back in after it.
        if (widenedFromOneCell && (row != aRow || column != aColumn))
            ScrollCellIntoView(uint32_t(aRow), uint32_t(aColumn), scroll);
    }
    (void)SheetSetSelection(sheet, uint32_t(r.firstColumn), uint32_t(r.firstRow), uint32_t(r.lastColumn),
                            uint32_t(r.lastRow));
}

void TlyTable::SelectCell(int32_t column, int32_t row) { SetSelection(CellRange{row, column, row, column}, 3, true); }

void TlyTable::SelectHeading(uint32_t column1, uint32_t row1) {
    Sheet* sheet = metrics.ActiveSheet();
    if (!sheet) return;
    uint16_t options = 0, top = 0, left = 0, fx = 0, fy = 0, pt = 0, pl = 0;
    if (!ReadViewSettings(&options, &top, &left, &fx, &fy, &pt, &pl) || !(options & kSheetWindowFrozen)) fx = fy = 0;
    auto firstRow = [&]() {
        for (int32_t r = fy; r <= kSheetLastRow; ++r)
            if (!SheetIsRowHidden(sheet, uint32_t(r))) return r;
        return int32_t(fy);
    };
    auto firstColumn = [&]() {
        for (int32_t c = fx; c <= kSheetLastColumn; ++c)
            if (!SheetIsColumnHidden(sheet, uint32_t(c))) return c;
        return int32_t(fx);
    };
    int32_t row = 0, column = 0;
    if (column1 > 0 && row1 == 0) {
        column = int32_t(column1) - 1, row = firstRow();
    } else if (row1 > 0 && column1 == 0) {
        row = int32_t(row1) - 1, column = firstColumn();
    } else if (row1 == 0 && column1 == 0) {
        row = firstRow(), column = firstColumn();
    } else {
        return;
    }
    SetSelection(CellRange{row, column, row, column}, 3, true);
}

namespace {

// The first shown index from start: looking back first when backward (then forward), else forward only.
template <typename Hidden>
int32_t TlyFirstShownIndex(int32_t start, int32_t last, bool backward, Hidden hidden) {
    if (backward)
        for (int32_t i = start; i >= 0; --i)
            if (!hidden(uint32_t(i))) return i;
    for (int32_t i = start; i <= last; ++i)
        if (!hidden(uint32_t(i))) return i;
    return -1;
}

} // namespace

void TlyTable::SkipHiddenRows(CellRange* range, uint32_t direction) {
    Sheet* sheet = metrics.ActiveSheet();
    if (!sheet) return;
    const int32_t found = TlyFirstShownIndex(TlyClamp(range->firstRow, 0, kSheetLastRow), kSheetLastRow,
                                             direction == 0, [&](uint32_t r) { return SheetIsRowHidden(sheet, r); });
    if (found >= 0) range->firstRow = range->lastRow = found;
}

void TlyTable::SkipHiddenColumns(CellRange* range, uint32_t direction) {
    Sheet* sheet = metrics.ActiveSheet();
    if (!sheet) return;
    const int32_t found =
        TlyFirstShownIndex(TlyClamp(range->firstColumn, 0, kSheetLastColumn), kSheetLastColumn, direction == 2,
                           [&](uint32_t c) { return SheetIsColumnHidden(sheet, c); });
    if (found >= 0) range->firstColumn = range->lastColumn = found;
}

void TlyTable::StepOverMergedRange(int32_t* column, int32_t* row, uint32_t direction) {
    Sheet* sheet = metrics.ActiveSheet();
    DynArray merged{};
    if (!sheet || SheetGetMergedRanges(sheet, &merged) != kQelOk) {
        DynArrayFree(&merged);
        return;
    }
    for (uint32_t i = 0; i < merged.count; ++i) {
        const CellRange m = *static_cast<const CellRange*>(DynArrayAt(&merged, i));
        if (direction == 1 && m.firstColumn <= *column && *column <= m.lastColumn && m.firstRow < *row &&
            *row <= m.lastRow) {
            *row = m.lastRow >= kSheetLastRow ? kSheetLastRow : m.lastRow + 1;
            break;
        }
        if (direction == 3 && m.firstRow <= *row && *row <= m.lastRow && m.firstColumn < *column &&
            *column <= m.lastColumn) {
            *column = m.lastColumn >= kSheetLastColumn ? kSheetLastColumn : m.lastColumn + 1;
            break;
        }
    }
    DynArrayFree(&merged);
}

void TlyTable::GetVisibleCellCounts(int32_t* columns, int32_t* rows) {
    const SheetPane& p = panes[mainPane];
    int32_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
    if (CellAtPoint(p.scrollX, p.scrollY, &c0, &r0) != kQelOk ||
        CellAtPoint(p.scrollX + p.ContentWidth(), p.scrollY + p.ContentHeight(), &c1, &r1) != kQelOk) {
        *columns = *rows = 0;
        return;
    }
    *columns = c1 - c0;
    *rows = r1 - r0;
}

void TlyTable::MoveSelection(uint32_t direction, bool extend, bool page) {
    if (IsChartActive()) {
        ChartLayerScroll(&chartLayer, direction);
        return;
    }
    Sheet* sheet = metrics.ActiveSheet();
    if (!sheet || direction > 3) return;
    dragging = 0;
    uint32_t fc = 0, fr = 0, lc = 0, lr = 0;
    if (SheetGetSelectedRange(sheet, &fc, &fr, &lc, &lr) != kQelOk) return;
    const CellRange before{int32_t(fr), int32_t(fc), int32_t(lr), int32_t(lc)};
    int32_t row, column;
    if (extend) {
        if (!extending) {
            anchorRow = movingRow = int32_t(lr);
            anchorColumn = movingColumn = int32_t(lc);
            extending = 1;
        }
        row = movingRow, column = movingColumn;
    } else {
        extending = 0;
        row = int32_t(fr), column = int32_t(fc);
    }
    bool wholeColumn = false, wholeRow = false;
    if (page) {
        int32_t cols = 0, rows = 0;
        GetVisibleCellCounts(&cols, &rows);
        if (cols <= 0) cols = 1;
        if (rows <= 0) rows = 1;
        if (direction == 0) row = std::max(row - rows, 0);
        if (direction == 1) row = std::min(row + rows, kSheetLastRow);
        if (direction == 2) column = std::max(column - cols, 0);
        if (direction == 3) column = std::min(column + cols, kSheetLastColumn);
    } else {
        CellRange one{row, column, row, column};
        switch (direction) {
        case 0:
            if (row == 0) {
                wholeColumn = true;
                break;
            }
            one.firstRow = one.lastRow = row - 1;
            SkipHiddenRows(&one, 0);
            row = one.firstRow;
            break;
        case 1:
            row = std::min(row + 1, kSheetLastRow);
            StepOverMergedRange(&column, &row, 1);
            one = CellRange{row, column, row, column};
            SkipHiddenRows(&one, 1);
            row = one.firstRow;
            break;
        case 2:
            if (column == 0) {
                wholeRow = true;
                break;
            }
            one.firstColumn = one.lastColumn = column - 1;
            SkipHiddenColumns(&one, 2);
            column = one.firstColumn;
            break;
        default:
            column = std::min(column + 1, kSheetLastColumn);
            StepOverMergedRange(&column, &row, 3);
            one = CellRange{row, column, row, column};
            SkipHiddenColumns(&one, 3);
            column = one.firstColumn;
            break;
        }
    }
    CellRange range;
    uint32_t scroll = 3;
    if (extend) {
        movingRow = row, movingColumn = column;
        if (wholeColumn) {
            range = CellRange{0, anchorColumn, kSheetLastRow, anchorColumn};
            scroll = 1;
        } else if (wholeRow) {
            range = CellRange{anchorRow, 0, anchorRow, kSheetLastColumn};
            scroll = 2;
        } else {
            range = CellRange{anchorRow, anchorColumn, movingRow, movingColumn};
            const bool wasWholeSheet = before.firstRow == 0 && before.lastRow == kSheetLastRow &&
                                       before.firstColumn == 0 && before.lastColumn == kSheetLastColumn;
            if (!wasWholeSheet) {
                const bool allColumns = std::min(range.firstColumn, range.lastColumn) == 0 &&
                                        std::max(range.firstColumn, range.lastColumn) == kSheetLastColumn;
                const bool allRows = std::min(range.firstRow, range.lastRow) == 0 &&
                                     std::max(range.firstRow, range.lastRow) == kSheetLastRow;
                scroll = allColumns ? 2 : allRows ? 1 : 3;
            }
        }
    } else {
        range = CellRange{row, column, row, column};
    }
    SetSelection(range, scroll, true);
}

void TlyTable::StepSelection(uint32_t direction) {
    Sheet* sheet = metrics.ActiveSheet();
    if (!sheet || direction > 3) return;
    uint32_t fc = 0, fr = 0, lc = 0, lr = 0;
    if (SheetGetSelectedRange(sheet, &fc, &fr, &lc, &lr) != kQelOk) return;
    int32_t row = int32_t(fr), column = int32_t(fc);
    CellRange one{row, column, row, column};
    switch (direction) {
    case 0:
        one.firstRow = one.lastRow = row > 0 ? row - 1 : 0;
        SkipHiddenRows(&one, 0);
        row = one.firstRow;
        break;
    case 1:
        row = std::min(row + 1, kSheetLastRow);
        StepOverMergedRange(&column, &row, 1);
        one = CellRange{row, column, row, column};
        SkipHiddenRows(&one, 1);
        row = one.firstRow;
        break;
    case 2:
        one.firstColumn = one.lastColumn = column > 0 ? column - 1 : 0;
        SkipHiddenColumns(&one, 2);
        column = one.firstColumn;
        break;
    default:
        column = std::min(column + 1, kSheetLastColumn);
        StepOverMergedRange(&column, &row, 3);
        one = CellRange{row, column, row, column};
        SkipHiddenColumns(&one, 3);
        column = one.firstColumn;
        break;
    }
    SetSelection(CellRange{row, column, row, column}, 3, true);
}

void TlyTable::SetNotePopup(const CellNote* note, int32_t x, int32_t y) {
    if (!note) {
        for (SheetPane& p : panes) p.FreeNote();
        return;
    }
    const int32_t px = x, py = y; // window coordinates, as the panes'
    bool taken = false;
    for (SheetPane& p : panes) {
        p.FreeNote();
        if (taken || !p.InUse() || !p.ContainsPoint(px, py)) continue;
        // The pane keeps its own copy: the caller's note stays the caller's.
        auto* copy = static_cast<CellNote*>(EngineAlloc(sizeof(CellNote)));
        if (!copy) continue;
        *copy = *note;
        copy->text = nullptr;
        if (note->text) {
            size_t n = 0;
            while (note->text[n]) ++n;
            copy->text = static_cast<WCHAR*>(EngineAlloc((n + 1) * sizeof(WCHAR)));
            if (!copy->text) {
                EngineFree(copy);
                continue;
            }
            for (size_t i = 0; i <= n; ++i) copy->text[i] = note->text[i];
        }
        p.notePopup = copy;
        taken = true;
    }
}

void TlyTable::ClearNotePopup() {
    for (int i = 3; i >= 0; --i) {
        if (panes[i].notePopup) {
            panes[i].FreeNote();
            return;
        }
    }
}
