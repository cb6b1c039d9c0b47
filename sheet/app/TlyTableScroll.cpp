// Scrolling the table view: the main pane and the panes that follow it, the position stored in
// the sheet's window and pane settings, the scroll bars, and bringing cells into view.
#include "sheet/app/TlyTable.h"

#include "workbook/engine/MemSheet.h"
#include "workbook/document/DocumentServices.h"

namespace {

// Stores the low 16 bits of v with the low byte first, whatever the machine's byte order, to match
// how ScrollTo puts the options word together from bytes 0 and 1 of the window settings.
void TlyScrollWriteU16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

} // namespace

// Finds the first column and row that contain the sheet pixel (x, y) or start at or after it. A
// zero-width column that starts exactly at x therefore wins over the visible one behind it: with
// extents 0..64, 64..64 and 64..128, x = 64 gives column 1. Either output may be null, and both
// are left untouched unless a column and a row are found.
QelError TlyTable::CellAtPoint(int32_t x, int32_t y, int32_t* column, int32_t* row) {
    int32_t c = -1;
    for (int32_t i = 0; i <= kSheetLastColumn; ++i) {
        int32_t l = 0, r = 0;
        metrics.GetColumnExtent(i, &l, &r);
        if (l >= x || r > x) {
            c = i;
            break;
        }
    }
    if (c < 0) return generalErrUnknownError;
    int32_t found = -1;
    // Columns are walked from 0, but rows start at RowAtPixel's answer, which keeps the walk short
    // far down the sheet; rowWalkSteps counts its steps.
    for (int32_t i = RowAtPixel(y); i <= kSheetLastRow; ++i) {
        ++rowWalkSteps;
        int32_t t = 0, b = 0;
        metrics.GetRowExtent(i, &t, &b);
        if (t >= y || b > y) {
            found = i;
            break;
        }
    }
    if (found < 0) return generalErrUnknownError;
    if (column) *column = c;
    if (row) *row = found;
    return kQelOk;
}

// Moves the view to a sheet pixel position that includes the frozen area. The panes keep the exact
// pixels, while the sheet's settings keep the index of the cell found there. Callers may pass
// positions beyond either end, since they are clamped here.
QelError TlyTable::ScrollTo(int32_t x, int32_t y) {
    Sheet* sheet = metrics.ActiveSheet();
    if (!sheet) return kQelOk;
    SheetPane& main = panes[mainPane];
    const int32_t w = main.ContentWidth(), h = main.ContentHeight();
    if (x > metrics.sheetWidth - w) x = metrics.sheetWidth - w;
    if (y > metrics.sheetHeight - h) y = metrics.sheetHeight - h;
    // The clamp to zero has to follow the clamp to the far end: a sheet 300 wide in a pane 480
    // wide gives -180 above, which becomes 0 here.
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    uint8_t window[kWindowSettingsSize] = {};
    SheetPaneSettings pane{};
    QelError e = SheetGetWindowSettings(sheet, window);
    if (e != kQelOk) return e;
    // A pane record that cannot be read counts as no split, whereas unreadable window settings end
    // the scroll.
    if (SheetGetPane(sheet, &pane) != kQelOk) pane = SheetPaneSettings{};
    const uint16_t options = uint16_t(window[0] | window[1] << 8);
    // The frozen flag counts only together with a split in at least one direction; otherwise the
    // sheet scrolls as a single pane.
    const bool frozen = (options & kSheetWindowFrozen) && (pane.horizontalSplit || pane.verticalSplit);
    const bool rows = frozen && pane.verticalSplit, columns = frozen && pane.horizontalSplit;
    // The scrolling part starts where the frozen rows end, so it must not show them a second time.
    if (rows && y < frozenHeight) y = frozenHeight;
    if (columns && x < frozenWidth) x = frozenWidth;
    int32_t column = 0, row = 0;
    if ((e = CellAtPoint(x, y, &column, &row)) != kQelOk) return e;
    // The window settings hold the top row at byte 2 and the left column at byte 4. An axis with a
    // frozen split stores its scrolled index in the pane record instead, and its window index
    // stays as read. The pane that scrolls both ways is 3 without frozen parts, 2 with frozen
    // rows, 1 with frozen columns and 0 with both; the other panes set here follow on one axis
    // only.
    if (!frozen) {
        TlyScrollWriteU16(window + 4, uint32_t(column));
        TlyScrollWriteU16(window + 2, uint32_t(row));
        panes[3].scrollX = x, panes[3].scrollY = y;
    } else if (rows && !columns) {
        TlyScrollWriteU16(window + 4, uint32_t(column));
        pane.topRow = uint16_t(row);
        panes[3].scrollX = x;
        panes[2].scrollX = x, panes[2].scrollY = y;
    } else if (columns && !rows) {
        pane.leftColumn = uint16_t(column);
        TlyScrollWriteU16(window + 2, uint32_t(row));
        panes[3].scrollY = y;
        panes[1].scrollX = x, panes[1].scrollY = y;
    } else {
        pane.leftColumn = uint16_t(column);
        pane.topRow = uint16_t(row);
        panes[2].scrollY = y;
        panes[1].scrollX = x;
        panes[0].scrollX = x, panes[0].scrollY = y;
    }
    if ((e = SheetSetWindowSettings(sheet, window)) != kQelOk) return e;
    if ((e = SheetSetPane(sheet, &pane)) != kQelOk) return e;
    // Bar positions count from the end of the frozen area: x = 250 with frozenWidth 100 puts the
    // thumb at 150.
    if (metrics.horizontalBar) metrics.horizontalBar->SetPosition(x - frozenWidth > 0 ? x - frozenWidth : 0);
    if (metrics.verticalBar) metrics.verticalBar->SetPosition(y - frozenHeight > 0 ? y - frozenHeight : 0);
    return kQelOk;
}

// Turns a scroll command into a target for ScrollTo, starting from the main pane's position so
// that an axis the command does not touch stays put. Only kinds 10 and 11 use value, a bar
// position to which the frozen size is added back.
void TlyTable::Scroll(uint32_t kind, int32_t value) {
    Sheet* sheet = metrics.ActiveSheet();
    if (!sheet) return;
    const SheetPane& main = panes[mainPane];
    int32_t x = main.scrollX, y = main.scrollY;
    PackedRange used{};
    switch (kind) {
    case 0: y -= 5; break;
    case 1: y += 5; break;
    case 2: x -= 5; break;
    case 3: x += 5; break;
    case 4: y -= GetPageScrollDistance(0); break;
    case 5: y += GetPageScrollDistance(1); break;
    case 6: x -= GetPageScrollDistance(2); break;
    case 7: x += GetPageScrollDistance(3); break;
    case 8: y -= GetRowStepDistance(0); break;
    case 9: y += GetRowStepDistance(1); break;
    case 10: x = value + frozenWidth; break;
    case 11: y = value + frozenHeight; break;
    case 12: case 13: case 14: case 15: {
        if (SheetGetUsedRange(sheet, &used) != kQelOk) return;
        if (kind == 12) {
            const int32_t r = used.firstRow > GetLastFrozenRow() ? used.firstRow : GetLastFrozenRow();
            metrics.GetRowExtent(r, &y, nullptr);
        } else if (kind == 13) {
            int32_t b = 0;
            metrics.GetRowExtent(used.lastRow, nullptr, &b);
            int32_t ct = 0, cb = 0;
            main.GetContentRect(nullptr, &ct, nullptr, &cb);
            // Puts the end of the used rows near the bottom of the view: with a row bottom of
            // 2000, a content rectangle 500 high and headings of 20, y is 2000 - (500 - 40) =
            // 1540.
            y = b - (cb - ct - 2 * metrics.GetColumnHeadingHeight());
        } else if (kind == 14) {
            const int32_t c = used.firstColumn > GetLastFrozenColumn() ? used.firstColumn : GetLastFrozenColumn();
            metrics.GetColumnExtent(c, &x, nullptr);
        } else {
            int32_t r = 0;
            metrics.GetColumnExtent(used.lastColumn, nullptr, &r);
            int32_t cl = 0, cr = 0;
            main.GetContentRect(&cl, nullptr, &cr, nullptr);
            x = r - (cr - cl - metrics.GetRowHeadingWidth());
        }
        break;
    }
    default: return;
    }
    (void)ScrollTo(x, y);
}

// Resizes the bar's range as the thumb is dragged, then scrolls. ScrollTo sets the bar's position
// again from the clamped target.
void TlyTable::OnScrollThumb(bool horizontal, int32_t position) {
    Sheet* sheet = metrics.ActiveSheet();
    if (!sheet) return;
    const SheetPane& main = panes[mainPane];
    const int32_t b = horizontal ? frozenWidth : frozenHeight;
    const int32_t c = horizontal ? metrics.sheetWidth : metrics.sheetHeight;
    const int32_t e = horizontal ? main.ContentWidth() : main.ContentHeight();
    ITlyScrollBarEvent* bar = horizontal ? metrics.horizontalBar : metrics.verticalBar;
    PackedRange used{};
    if (SheetGetUsedRange(sheet, &used) != kQelOk) used = PackedRange{};
    int32_t u = 0;
    if (horizontal)
        metrics.GetColumnExtent(used.lastColumn, nullptr, &u);
    else
        metrics.GetRowExtent(used.lastRow, nullptr, &u);
    // The sum is made in 64 bits so that a large position cannot overflow the comparison.
    if (int64_t(position) + b < c) {
        // The range covers the used cells or one and a half views, whichever is larger, and grows
        // when the view passes that. With a view of 400, used cells ending at 500 and nothing
        // frozen, m is 600: position 100 keeps the range at 600, position 300 makes it 701.
        const int32_t m = u > e + e / 2 ? u : e + e / 2;
        if (bar) {
            if (int64_t(e) + b + position < m)
                bar->SetRange(m, e);
            else
                bar->SetRange(e + position + 1, e);
            bar->SetPosition(position);
        }
    } else if (bar) {
        bar->SetRange(c, e);
        bar->SetPosition(c - e);
    }
    if (horizontal)
        (void)ScrollTo(position + b, main.scrollY);
    else
        (void)ScrollTo(main.scrollX, position + b);
}

// Scrolls no further than needed to show a cell. Bit 1 of kind allows horizontal movement and bit
// 2 vertical. The arguments are unsigned, so a negative index converted by the caller ends up at
// the last row or column.
void TlyTable::ScrollCellIntoView(uint32_t row, uint32_t column, uint32_t kind) {
    Sheet* sheet = metrics.ActiveSheet();
    if (!sheet) return;
    if (row > uint32_t(kSheetLastRow)) row = kSheetLastRow;
    if (column > uint32_t(kSheetLastColumn)) column = kSheetLastColumn;
    const SheetPane& main = panes[mainPane];
    const int32_t sx = main.scrollX, sy = main.scrollY;
    int32_t cl = 0, ct = 0, cr = 0, cb = 0;
    GetCellRect(int32_t(row), int32_t(column), &cl, &ct, &cr, &cb);
    // X and Y are the right and bottom limits of the visible area in sheet pixels, less the scroll
    // bars when both exist.
    int32_t X = sx + main.ContentWidth(), Y = sy + main.ContentHeight();
    if (metrics.horizontalBar && metrics.verticalBar) {
        X -= metrics.verticalBar->GetThickness();
        Y -= metrics.horizontalBar->GetThickness();
    }
    uint16_t options = 0, top = 0, left = 0, fx = 0, fy = 0, pt = 0, pl = 0;
    if (ReadViewSettings(&options, &top, &left, &fx, &fy, &pt, &pl) && (options & kSheetWindowFrozen) && fx &&
        fy) {
        // Last frozen row and column: top 0 with 2 frozen rows gives g = 1.
        const int32_t g = int32_t(top) + fy - 1, h = int32_t(left) + fx - 1;
        const bool inRows = int32_t(row) <= g, inColumns = int32_t(column) <= h;
        if (inRows && inColumns) return;
        // A cell in the frozen columns can only be out of view vertically, so the caller's kind is
        // replaced; frozen rows are the mirror case.
        if (inColumns) {
            if (sy < cb && cb < Y) return;
            kind = 2;
        } else if (inRows) {
            if (sx < cr && cr < X) return;
            kind = 1;
        }
    }
    int32_t x = sx;
    if (kind & 1) {
        if (cl < sx) {
            x = cl;
            (void)ScrollTo(x, sy);
        } else if (X < cr) {
            // Shifts by just the hidden part: sx = 100, X = 500 and cr = 560 give 160. A cell
            // wider than the pane is aligned at its left edge instead.
            x = main.ContentWidth() < cr - cl ? cl : cr + sx - X;
            (void)ScrollTo(x, sy);
        }
    }
    if (kind & 2) {
        // Read again because the horizontal ScrollTo above may have changed the pane's position.
        const int32_t current = panes[mainPane].scrollY;
        int32_t u = ct;
        if (u >= current) {
            if (Y >= cb) return;
            u = cb + sy - Y;
        }
        (void)ScrollTo(panes[mainPane].scrollX, u);
    }
}

// Aims one cell beyond the new one in the direction of travel, so its neighbour shows too: going
// from column 3 to 7 reveals column 8. An axis whose index did not change gets no call of its own.
void TlyTable::RevealFoundCell(const CellRange& before, const CellRange& after) {
    const int32_t oldColumn = before.firstColumn < before.lastColumn ? before.firstColumn : before.lastColumn;
    const int32_t newColumn = after.firstColumn < after.lastColumn ? after.firstColumn : after.lastColumn;
    const int32_t oldRow = before.firstRow < before.lastRow ? before.firstRow : before.lastRow;
    const int32_t newRow = after.firstRow < after.lastRow ? after.firstRow : after.lastRow;
    if (oldColumn == newColumn && oldRow == newRow) return;
    int32_t column = newColumn, row = newRow;
    if (newColumn < oldColumn) column = column > 0 ? column - 1 : 0;
    if (newColumn > oldColumn) ++column;
    if (newRow < oldRow) row = row > 0 ? row - 1 : 0;
    if (newRow > oldRow) ++row;
    // One past the last row or column is no cell: the target stays on the sheet.
    if (column > kSheetLastColumn) column = kSheetLastColumn;
    if (row > kSheetLastRow) row = kSheetLastRow;
    if (column < 0) column = 0;
    if (row < 0) row = 0;
    if (oldColumn != newColumn) ScrollCellIntoView(uint32_t(row), uint32_t(column), 1);
    if (oldRow != newRow) ScrollCellIntoView(uint32_t(row), uint32_t(column), 2);
}

// Returns the pixels for one page, ending on a row or column edge; Scroll adds or subtracts them.
int32_t TlyTable::GetPageScrollDistance(uint32_t kind) {
    const SheetPane& main = panes[mainPane];
    const int32_t sx = main.scrollX, sy = main.scrollY, w = main.ContentWidth(), h = main.ContentHeight();
    switch (kind) {
    case 0: {
        int32_t t = sy - h;
        if (t < 0) t = 0;
        int32_t p = 0, r = RowAtPixel(t), found = -1;
        for (; r <= kSheetLastRow; ++r) {
            int32_t top = 0;
            metrics.GetRowExtent(r, &top, nullptr);
            if (top >= t) {
                p = top, found = r;
                break;
            }
        }
        // When a single row fills the page, the search can come back to the current position;
        // taking the row before it keeps the view moving.
        if (found > 0 && p >= sy) metrics.GetRowExtent(found - 1, &p, nullptr);
        return sy - p;
    }
    case 1: {
        const int32_t r = RowAtPixel(sy + h);
        int32_t top = 0, bottom = 0;
        metrics.GetRowExtent(r, &top, &bottom);
        // The row at the lower edge becomes the new top: with rows of 40, sy = 1000 and h = 300,
        // that row starts at 1280 and the distance is 280. A row that already starts at or above
        // sy is passed by its bottom.
        return top > sy ? top - sy : bottom - sy;
    }
    case 2: {
        int32_t t = sx - w;
        if (t < 0) t = 0;
        int32_t p = 0, found = -1;
        for (int32_t c = 0; c <= kSheetLastColumn; ++c) {
            int32_t l = 0;
            metrics.GetColumnExtent(c, &l, nullptr);
            if (l >= t) {
                p = l, found = c;
                break;
            }
        }
        if (found > 0 && p >= sx) metrics.GetColumnExtent(found - 1, &p, nullptr);
        return sx - p;
    }
    case 3: {
        int32_t p = sx, last = -1;
        for (int32_t c = 0; c <= kSheetLastColumn; ++c) {
            int32_t l = 0;
            metrics.GetColumnExtent(c, &l, nullptr);
            if (l >= sx + w) break;
            p = l, last = c;
        }
        // No later column starts inside the view, so the step goes to the next column's left edge.
        if (p == sx && last >= 0 && last < kSheetLastColumn) metrics.GetColumnExtent(last + 1, &p, nullptr);
        return p - sx;
    }
    default: return 0;
    }
}

// Distance of a one-row step, down for 1 and up for 0, passing over hidden rows. It is 0 when no
// cell is found at the current position.
int32_t TlyTable::GetRowStepDistance(uint32_t direction) {
    const SheetPane& main = panes[mainPane];
    const int32_t sx = main.scrollX, sy = main.scrollY;
    int32_t column = 0, row = 0;
    if (CellAtPoint(sx, sy, &column, &row) != kQelOk) return 0;
    int32_t f = 0;
    metrics.GetRowExtent(row, &f, nullptr);
    Sheet* sheet = metrics.ActiveSheet();
    if (direction == 1) {
        int32_t r = row;
        while (r < kSheetLastRow && SheetIsRowHidden(sheet, uint32_t(r))) ++r;
        if (r >= kSheetLastRow) return 0;
        int32_t b = 0;
        metrics.GetRowExtent(r, nullptr, &b);
        // Measured from the scroll position, not the row's top: a row at 100..120 with sy = 110
        // needs only 10.
        return b - sy;
    }
    if (direction == 0) {
        // A partly scrolled row is first brought back to its own top; only from a row edge does
        // the step reach the previous visible row.
        if (row == 0 || f < sy) return sy - f;
        int32_t r = row - 1;
        while (r > 0 && SheetIsRowHidden(sheet, uint32_t(r))) --r;
        int32_t t = 0;
        metrics.GetRowExtent(r, &t, nullptr);
        return f - t;
    }
    return 0;
}
