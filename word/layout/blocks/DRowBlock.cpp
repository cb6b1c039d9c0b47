// The table row: cell edges from the row properties, cell blocks and their placement, heights and
// measuring, the grid, and the row filler that stands for a run of rows whose end marks are not shown.
#include "word/layout/blocks/DRowBlock.h"

#include "word/layout/DCanvasManager.h"
#include "word/model/model/WordUtilities.h"
#include "word/model/records/CellBorders.h"

#include <algorithm>
#include <new>

namespace scribon {

namespace {

// Row coordinates are summed in 64 bits and narrowed here, so a far-scrolled or very tall row
// stops at the limit instead of wrapping to the opposite sign.
int32_t RowSaturate(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, -0x7fff7ffe, 0x7fff7ffe));
}

} // namespace

// A null row and a negative count both give 0. The cap at kRowMaxCells bounds the loops and
// indexing that the other methods base on this count.
int32_t RowCellCount(const TableRowProperties* row) {
    if (!row)
        return 0;
    return std::clamp<int32_t>(row->itcMac, 0, kRowMaxCells);
}

// Turns the cell boundaries from twips into pixel edges in four steps: choose a horizontal shift
// from the alignment, pull the row into the view, give each cell at least one pixel, then squeeze
// the row into the given width. The caller's edges array must hold one entry more than the cell
// count, because it gets both outer edges. heights and flags may be null; otherwise they are reset
// for each cell.
QelError ComputeCellEdges(const TableRowProperties* row, const DCanvasManager* canvas, int32_t level,
                          int32_t width, int32_t* edges, int32_t* heights, uint32_t* flags) {
    if (!row || !canvas || !edges)
        return wordViewErrIndexOutOfRange;
    const ViewMetrics& m = canvas->metrics;
    const int32_t n = RowCellCount(row);
    // A scale below 1 is raised to 1, which also keeps the divisions below from dividing by zero.
    const int32_t tpp = std::max(m.tableTwipsPerPixel, 1);
    const int32_t e = row->cellBoundaries[0] / tpp;
    const int32_t f = row->cellBoundaries[n] / tpp;
    const bool bounded = width != kBlockUnknown;
    const int32_t g = bounded ? width : m.viewWidth;
    int32_t h = level == 1 ? m.blockMargin : 0;
    // The centred shift splits the free space and then takes off the first boundary. With 600
    // available and boundaries 0 to 400, the shift is (600 + 0 - 400) / 2 = 100, so the row spans
    // 100 to 500. Right alignment with a margin of 10 gives 600 - 10 - 400 = 190, so the row ends
    // at 590.
    if (row->jc == 1)
        h = (g + e - f) / 2 - e;
    else if (row->jc == 2)
        h = g - h - f;
    // The limit is the view's width even when a width was given. A row wider than the view ends up
    // starting at 0 and running past the right side.
    if (f + h > m.viewWidth) {
        // The row's right edge is pulled back into the view, its left edge never left of 0.
        h = m.viewWidth - f;
        if (e + h < 0)
            h = -e;
    }
    // A row indented into the page's left margin (a negative first boundary) starts at 0 too: nothing
    // scrolls left of 0, so text there could never be read.
    if (e + h < 0)
        h = -e;
    // Each boundary is scaled from its own twips value, not added up from rounded cell widths, so
    // rounding errors do not build up. A column that rounds to nothing is pushed to one pixel: at
    // 15 twips a pixel, boundaries 0, 10, 20 scale to 0, 0, 1 and become 0, 1, 2. The edges are
    // therefore strictly increasing, which the insets and hit tests rely on.
    for (int32_t i = 0; i <= n; ++i) {
        edges[i] = h + row->cellBoundaries[i] / tpp;
        if (i > 0 && edges[i] - edges[i - 1] < 1)
            edges[i] = edges[i - 1] + 1;
        if (i < n) {
            if (heights)
                heights[i] = 0;
            if (flags) {
                const uint16_t tc = row->cells[i].words[0];
                // Bit 0x20 marks a continuation only while bit 0x40 is clear. A cell with both
                // bits set is treated as an ordinary one and gets real content.
                flags[i] = (tc & 0x20) && !(tc & 0x40) ? uint32_t(kCellMergeContinuation) : 0u;
            }
        }
    }
    if (!bounded)
        return kQelOk;
    // The excess is taken a pixel at a time, in turns, from the columns wider than one pixel.
    // Edges 0, 5, 6, 10 squeezed to a width of 7 go to 0, 4, 5, 9, then 0, 4, 5, 8, then 0, 3, 4,
    // 7. The one-pixel column is passed over and the left edge never moves.
    int64_t excess = int64_t(edges[n]) - width;
    while (excess > 0) {
        bool squeezed = false;
        for (int32_t j = 1; j <= n && excess > 0; ++j) {
            if (edges[j] - edges[j - 1] <= 1)
                continue;
            // Moving the later edges along with edge j means only column j narrows; the columns to
            // its right keep their widths.
            for (int32_t k = j; k <= n; ++k)
                --edges[k];
            --excess;
            squeezed = true;
        }
        // A full pass without a change means each column is down to one pixel. The loop must stop
        // there, or it would run forever, and the row stays wider than the width asked for.
        if (!squeezed)
            break;
    }
    return kQelOk;
}

// ---- the row's data
// -------------------------------------------------------------------------------------------

DRowBlock::~DRowBlock() {
    // The cells go first: they are made by this row and counted by it.
    children.DeleteAll();
    staged.DeleteAll();
    delete[] edges;
    delete[] heights;
    delete[] flags;
    delete[] fills;
    delete[] borders;
}

// Sets up the row's own arrays, paddings and edges first and calls the base Init last, because the
// content width it passes on comes from the edges. The arrays are freed before they are allocated
// again, so a second call does not leak the first call's data. A null row, environment or canvas
// manager is refused before anything is changed.
QelError DRowBlock::InitRow(uint32_t storyNumber, uint32_t first, uint32_t last, int32_t nesting,
                            int32_t given, int32_t x, const TableRowProperties* row,
                            const uint32_t* tableEndRef, ViewEnvironment* env,
                            IMidBlockShifter* parentShifter, IParentWindow* owner) {
    if (!row || !env || !env->canvasManager)
        return wordViewErrIndexOutOfRange;
    tableEnd = tableEndRef;
    givenWidth = given;
    cellCount = RowCellCount(row);
    delete[] edges;
    delete[] heights;
    delete[] flags;
    delete[] fills;
    delete[] borders;
    // One entry more than there are cells, so that edges[cellCount] is valid even in a row without
    // cells. The arrays start zeroed: no height is final yet and no border is given. If one
    // allocation fails, the others stay owned by the row and are freed by its destructor.
    edges = new (std::nothrow) int32_t[size_t(cellCount) + 1]();
    heights = new (std::nothrow) int32_t[size_t(std::max(cellCount, 1))]();
    flags = new (std::nothrow) uint32_t[size_t(std::max(cellCount, 1))]();
    fills = new (std::nothrow) uint32_t[size_t(std::max(cellCount, 1))]();
    borders = new (std::nothrow) uint32_t[size_t(std::max(cellCount, 1)) * 4]();
    if (!edges || !heights || !flags || !fills || !borders)
        return wordViewErrMemoryError;
    // Where the file says anything of the row's borders, a side it says nothing of has no rule; a row the
    // file gives no borders at all keeps the grid's own rules.
    bool bordersGiven = false;
    for (int32_t i = 0; i < cellCount; ++i)
        for (uint32_t side = 0; side < 4; ++side)
            bordersGiven = bordersGiven || row->cellBorders[i][side] != 0;
    for (uint32_t k = 0; k < 6; ++k)
        bordersGiven = bordersGiven || row->tableBorders[k] != 0;
    for (int32_t i = 0; i < cellCount; ++i) {
        fills[i] = RowCellFill(*row, i);
        // Four entries are kept per cell, so side 1 of cell 2 is entry 2 * 4 + 1 = 9. An entry of
        // 0 means the grid's own black rule, kBorderNone means no rule, and otherwise the entry
        // describes the rule. When the file gives no borders at all the loop is skipped and the
        // zeros stay.
        for (uint32_t side = 0; side < 4 && bordersGiven; ++side) {
            const uint32_t b = CellBorderOf(row->cellBorders[i], row->tableBorders, side, i == 0, i == cellCount - 1);
            borders[size_t(i) * 4 + side] = (b ? b : kBorderNone) | (row->cellBorders[i][side] ? kBorderOwn : 0);
        }
    }
    // The pixel unit is read from env directly, since the base Init is given the environment only
    // at the end of this method.
    const int32_t u = std::max(env->canvasManager->metrics.pixelUnit, 1);
    // A double rule takes its second line inside the padding: a pixel more of it where the row has one.
    bool doubleAcross = false, doubleAlong = false;
    for (int32_t i = 0; i < cellCount; ++i) {
        doubleAcross = doubleAcross || (CellBorder(i, kBorderTop) & kBorderDouble) ||
                       (CellBorder(i, kBorderBottom) & kBorderDouble);
        doubleAlong = doubleAlong || (CellBorder(i, kBorderLeft) & kBorderDouble) ||
                      (CellBorder(i, kBorderRight) & kBorderDouble);
    }
    // A double rule needs three units: the first line in unit 0, a gap in unit 1 and the second
    // line in unit 2. Vertical rules widen cellPadding and horizontal ones rowPadding, and one
    // double rule anywhere in the row is enough to widen that padding for all its cells.
    cellPadding = (doubleAlong ? 3 : 2) * u;
    rowPadding = (doubleAcross ? 3 : 2) * u;
    aboveFrom = aboveTo = kBlockUnknown;
    aboveBorders.clear();
    if (QelError e = ComputeCellEdges(row, env->canvasManager, nesting, given, edges, heights, flags))
        return e;
    // A row without cells, or one squeezed to nothing, still takes a pixel of width: the manager refuses a
    // content width of 0.
    const int32_t contentWidth = std::max(edges[cellCount], 1);
    return DViewBlockManager::Init(storyNumber, first, last, nesting, contentWidth, kBlockUnknown, x, env,
                                   parentShifter, owner);
}

// A row without cells answers kBlockUnknown for both ends and still succeeds. SetAboveRowSpan
// takes that value to mean that there is no span to widen the top rule to.
QelError DRowBlock::GetCellSpan(int32_t* fromOut, int32_t* toOut) const {
    if (!fromOut || !toOut)
        return wordViewErrIndexOutOfRange;
    if (cellCount <= 0 || !edges) {
        *fromOut = *toOut = kBlockUnknown;
        return kQelOk;
    }
    *fromOut = edges[0];
    *toOut = edges[cellCount];
    return kQelOk;
}

// Stores the horizontal extent of the row above, which DrawGrid uses to widen the top rule. A
// redraw is needed at once only if that extent sticks out past this row's edges and part of the
// top rule is in view, that is, less than one pixel unit has been scrolled off.
QelError DRowBlock::SetAboveRowSpan(int32_t from, int32_t to) {
    aboveFrom = from;
    aboveTo = to;
    if (screen.width > 0 && screen.height > 0 && cellCount > 0 && from != kBlockUnknown &&
        (from < edges[0] || to > edges[cellCount]) && screen.contentY != kBlockUnknown &&
        screen.contentY < PixelUnit()) {
        // Only the top rule widens: the padding below it holds the vertical rules, which stay.
        const CanvasRect area{screen.left, screen.top, screen.width,
                              std::min(screen.height, PixelUnit() - screen.contentY)};
        return DrawGrid(&area, 1);
    }
    return kQelOk;
}

// The row above's cell edges and bottom rules: where that rule is the stronger, it is the one drawn between
// the rows (a double rule under a title row is drawn though this row's own top is single).
QelError DRowBlock::SetAboveBorders(const DRowBlock* above) {
    // The old list is dropped first, so a null or empty row above leaves this row with its own top
    // borders only.
    aboveBorders.clear();
    if (!above || above->cellCount <= 0 || !above->edges)
        return kQelOk;
    try {
        for (int32_t i = 0; i < above->cellCount; ++i)
            aboveBorders.push_back({above->edges[i], above->edges[i + 1], above->CellBorder(i, kBorderBottom)});
    } catch (const std::bad_alloc&) {
        return wordViewErrMemoryError;
    }
    // A double rule inherited from the row above needs the same three units as one of this row's
    // own. rowPadding is only ever raised here. It enters the row's height and the placing of its
    // cells, neither of which is redone here, so the call belongs before the row is measured.
    const int32_t u = PixelUnit();
    for (int32_t i = 0; i < cellCount; ++i)
        if ((TopRule(i) & kBorderDouble) && rowPadding < 3 * u)
            rowPadding = 3 * u;
    return kQelOk;
}

// Cell i's rule above it: its own top shared with the bottom of the row above's cell over its middle.
uint32_t DRowBlock::TopRule(int32_t i) const {
    const uint32_t own = CellBorder(i, kBorderTop);
    if (i < 0 || i >= cellCount || !edges)
        return own;
    // The two rows may have different columns, so the cell's middle decides which cell above it
    // pairs with. A cell from 100 to 200 has its middle at 150; with cells above at 0 to 150 and
    // 150 to 300 it pairs with the second, because the right end is exclusive. With no cell above
    // the middle, its own border stands.
    const int32_t x = edges[i] + (edges[i + 1] - edges[i]) / 2;
    for (const AboveBorder& a : aboveBorders)
        if (x >= a.from && x < a.to)
            return SharedBorder(own, a.border);
    return own;
}

// The caller's array needs room for the cell count plus one, as the right edge of the last cell is
// copied too. A row without cells is an error here, unlike in GetCellSpan.
QelError DRowBlock::CopyCellEdges(int32_t* out) const {
    if (!out || cellCount <= 0 || !edges)
        return wordViewErrIndexOutOfRange;
    std::copy(edges, edges + cellCount + 1, out);
    return kQelOk;
}

QelError DRowBlock::CopyCellFlags(uint32_t* out) const {
    if (!out || cellCount <= 0 || !flags)
        return wordViewErrIndexOutOfRange;
    std::copy(flags, flags + cellCount, out);
    return kQelOk;
}

// LeftInset and RightInset together always leave a cell at least a pixel of content. With a
// padding of 2 and a unit of 1, a cell 10 wide gets 2 and 2, a cell 4 wide gets 1 and 1, a cell 2
// wide gets 1 and 0, and a cell 1 wide gets none.
int32_t DRowBlock::LeftInset(int32_t i) const {
    if (i < 0 || i >= cellCount)
        return 0;
    const int32_t w = edges[i + 1] - edges[i];
    if (2 * cellPadding < w)
        return cellPadding;
    const int32_t u = PixelUnit();
    return u < w ? u : 0;
}

int32_t DRowBlock::RightInset(int32_t i) const {
    if (i < 0 || i >= cellCount)
        return 0;
    const int32_t w = edges[i + 1] - edges[i];
    if (2 * cellPadding < w)
        return cellPadding;
    const int32_t u = PixelUnit();
    // The right side gives way before the left: it needs a cell wider than two units, where the
    // left needs only more than one. In a cell two units wide the left rule can therefore still be
    // drawn.
    return 2 * u < w ? u : 0;
}

// The tallest cell plus padding above and below it. With no cell height at all one more padding
// stands in for the content, so with a padding of 2 an empty row is 6 high and a row whose tallest
// cell is 20 is 24 high.
int32_t DRowBlock::RowHeightFromCellHeight(int32_t largest) const {
    return RowSaturate(int64_t(largest == 0 ? rowPadding : largest) + 2 * int64_t(rowPadding));
}

// Records what is known of a cell's height. A known height is marked final, and measuring skips
// the cell from then on unless it has to be kept. Otherwise the extent reached so far, the part
// scrolled off plus the part shown, is stored as a provisional value and the final mark is
// removed.
QelError DRowBlock::StoreCellHeight(int32_t index, DViewBlock* cell) {
    if (!cell || index < 0 || index >= cellCount || cell->screen.contentY == kBlockUnknown)
        return wordViewErrIndexOutOfRange;
    const int32_t known = cell->GetKnownHeight();
    if (known != kBlockUnknown) {
        heights[index] = known;
        flags[index] |= kCellHeightFinal;
    } else {
        heights[index] = RowSaturate(int64_t(cell->screen.height) + cell->screen.contentY);
        flags[index] &= ~uint32_t(kCellHeightFinal);
    }
    return kQelOk;
}

QelError DRowBlock::ClearCellHeight(int32_t index) {
    if (index < 0 || index >= cellCount)
        return wordViewErrIndexOutOfRange;
    // The zero takes the cell out of the row's maximum, and clearing the mark makes the next
    // measuring visit it again.
    heights[index] = 0;
    flags[index] &= ~uint32_t(kCellHeightFinal);
    return kQelOk;
}

// ---- cells
// ------------------------------------------------------------------------------------------------------

void DRowBlock::DeleteCell(DViewBlock* cell) {
    // Null is accepted so that a caller that has handed its cell on can clear its pointer and
    // still run the same clean-up.
    if (!cell)
        return;
    cell->DeletingDestructor(1);
}

// Asks the model for the cell at cellStart and accepts only an end that lies after it and within
// the row. The callers step from cell to cell by these ends, starting at the row's start.
QelError DRowBlock::CellEndFrom(uint32_t cellStart, uint32_t* endOut) const {
    uint32_t from = 0, to = 0;
    if (QelError e = environment->model->GetTableCellRange(story, cellStart, uint32_t(level), &from, &to))
        return e;
    // Cell walks go strictly forward: a range that does not end after its start would never end.
    if (to <= cellStart || from > cellStart || to > end)
        return wordViewErrIndexOutOfRange;
    *endOut = to;
    return kQelOk;
}

// Makes the block for one cell and gives it to the caller, who then owns it. On failure the output
// stays null and a half-made block is destroyed here. The block is initialised with an unknown
// height and not placed; PlaceChild or PlaceCell does that.
QelError DRowBlock::CreateCellBlock(DViewBlock** cellOut, int32_t index, uint32_t cellStart,
                                    uint32_t cellEnd) {
    if (!cellOut)
        return wordViewErrIndexOutOfRange;
    *cellOut = nullptr;
    if (index < 0 || index >= cellCount || cellStart >= cellEnd)
        return wordViewErrIndexOutOfRange;
    const int32_t contentWidth = CellContentRight(index) - CellContentLeft(index);
    DViewBlockManager* cell = nullptr;
    // A continuation of a merged cell, or a cell with no more than four pixel units of content
    // width, gets a filler instead of a block that lays out text. MeasureCellsInRange has to tell
    // the two kinds apart again.
    if (contentWidth <= 4 * PixelUnit() || (flags[index] & kCellMergeContinuation))
        cell = new (std::nothrow) DFillerBlock();
    else
        cell = new (std::nothrow) DViewBlockManager();
    if (!cell)
        return wordViewErrMemoryError;
    ++cellsCreated;
    cell->background = fills[index];
    const int32_t x = RowSaturate(int64_t(xOffset) + CellContentLeft(index));
    if (QelError e = cell->Init(story, cellStart, cellEnd, level, std::max(contentWidth, 1), kBlockUnknown, x,
                                environment, midShifter, pane)) {
        DeleteCell(cell);
        return e;
    }
    *cellOut = cell;
    return kQelOk;
}

QelError DRowBlock::CreateChildAt(DViewBlock** childOut, uint32_t position) {
    if (!childOut)
        return wordViewErrIndexOutOfRange;
    *childOut = nullptr;
    if (cellCount <= 0 || position < start || position >= end)
        return wordViewErrIndexOutOfRange;
    // The end-of-row mark belongs to no cell: the last cell stands for it.
    const uint32_t at = end >= start + 2 && position == end - 1 ? end - 2 : position;
    uint32_t index = 0, cellStart = 0, cellEnd = 0;
    if (QelError e = environment->model->GetTableCellIndex(story, at, uint32_t(level), &index))
        return e;
    if (QelError e = environment->model->GetTableCellRange(story, at, uint32_t(level), &cellStart, &cellEnd))
        return e;
    // The model's answer is checked before use: the index goes into the row's arrays, and the
    // range must contain the position asked for and stay within the row.
    if (index >= uint32_t(cellCount) || !(cellStart <= at && at < cellEnd) || cellEnd > end)
        return wordViewErrIndexOutOfRange;
    if (QelError e = CreateCellBlock(childOut, int32_t(index), cellStart, cellEnd))
        return e;
    // Counts only the cells made as children. cellsCreated, raised in CreateCellBlock, also
    // includes the ones made just for measuring.
    ++childrenCreated;
    return kQelOk;
}

// The placement arguments are ignored: a cell's place follows from its column and the row's own
// rectangles, not from the neighbour placed before it. The column is looked up from the child's
// start.
QelError DRowBlock::PlaceChild(DViewBlock* child, int32_t, int32_t, uint32_t, int32_t) {
    if (!child)
        return wordViewErrIndexOutOfRange;
    uint32_t index = 0;
    if (QelError e = environment->model->GetTableCellIndex(story, child->start, uint32_t(level), &index))
        return e;
    if (index >= uint32_t(cellCount))
        return wordViewErrIndexOutOfRange;
    return PlaceCell(child, int32_t(index), screen.left, RowSaturate(int64_t(screen.left) + screen.width));
}

// Works out the cell's rectangle twice, once against the row's screen placement and once against
// its buffer placement, and sets both together. The window arguments limit only the screen one, so
// a caller can place a cell for a part of the row's width. The cell starts with height 0.
QelError DRowBlock::PlaceCell(DViewBlock* cell, int32_t index, int32_t windowLeft, int32_t windowRight) {
    if (!cell || index < 0 || index >= cellCount)
        return wordViewErrIndexOutOfRange;
    const int64_t cl = CellContentLeft(index), cr = CellContentRight(index);
    const int64_t p = rowPadding;
    BlockPlacement out[2];
    for (int k = 0; k < 2; ++k) {
        const BlockPlacement& P = k == 0 ? screen : buffer;
        int64_t vl = 0, vr = 0;
        if (k == 0) {
            // The window's sides are turned from screen into row content coordinates. With the row
            // at left 10, scrolled by 120 and the window from 10 to 110, the visible content is
            // 120 to 220. A cell with content from 100 to 200 then gets left 10, contentX 20 and
            // width 80.
            vl = int64_t(windowLeft) + P.contentX - P.left;
            vr = int64_t(windowRight) + P.contentX - P.left;
        } else {
            vl = P.contentX;
            vr = int64_t(P.contentX) + P.width;
        }
        BlockPlacement c{};
        c.left = RowSaturate(int64_t(P.left) + std::max(cl, vl) - P.contentX);
        c.contentX = RowSaturate(std::max<int64_t>(0, vl - cl));
        c.width = RowSaturate(std::max<int64_t>(0, std::min(cr, vr) - std::max(cl, vl)));
        c.height = 0;
        c.topPosition = kQelUnknown;
        c.topOffset = kBlockUnknown;
        const int64_t cy = P.contentY;
        // The row is scrolled past its top padding, so the cell's top is cut off and its content
        // offset is the row's less that padding. Otherwise the cell starts at its own top, below
        // whatever is left of the padding.
        if (cy != kBlockUnknown && p < cy) {
            int64_t contentY = cy - p, top = P.top;
            if (height != kBlockUnknown && cy + p > height) {
                // When the view starts inside the bottom padding, the offset is held at the cell's
                // end and the cell moves up by the difference. With height 100, padding 2 and an
                // offset of 99, the excess is 1: contentY becomes 97 - 1 = 96, the full content
                // height, and the top rises by one pixel.
                const int64_t excess = cy + p - height;
                contentY -= excess;
                top -= excess;
            }
            c.contentY = RowSaturate(std::max<int64_t>(contentY, 0));
            c.top = RowSaturate(top);
        } else {
            c.contentY = 0;
            c.top = RowSaturate(int64_t(P.top) + p - (cy == kBlockUnknown ? 0 : cy));
        }
        out[k] = c;
    }
    return cell->SetRects(&out[0], &out[1]);
}

// Finds the first and last cell whose content meets the horizontal window, shifted by delta so
// that a scroll can be tried before it is made. Both results are kBlockUnknown when no cell is
// met; either output may be null.
QelError DRowBlock::GetVisibleCellRange(int32_t* firstOut, int32_t* lastOut, int32_t delta) const {
    int32_t first = kBlockUnknown, last = kBlockUnknown;
    if (cellCount > 0) {
        const int64_t x = int64_t(screen.contentX) + delta, w = screen.width;
        if (CellContentLeft(0) < x + w) {
            for (int32_t i = 0; i < cellCount; ++i)
                if (CellContentRight(i) > x) {
                    first = i;
                    break;
                }
        }
        if (x < CellContentRight(cellCount - 1)) {
            for (int32_t i = cellCount - 1; i >= 0; --i)
                if (CellContentLeft(i) < x + w) {
                    last = i;
                    break;
                }
        }
        // A window lying wholly in the padding between two cells gives a first cell after the
        // last. With contents 2 to 48 and 52 to 98 and a window from 49 to 51, first is 1 and last
        // is 0, so no cell counts as visible.
        if (first == kBlockUnknown || last == kBlockUnknown || first > last)
            first = last = kBlockUnknown;
    }
    if (firstOut)
        *firstOut = first;
    if (lastOut)
        *lastOut = last;
    return kQelOk;
}

// Answers from a shown cell if one covers the position, otherwise from the model. In the second
// case blockOut is null, which is how the caller learns that the cell has no block.
QelError DRowBlock::GetCellAt(uint32_t position, uint32_t* startOut, uint32_t* endOut, DViewBlock** blockOut,
                              int32_t* indexOut) {
    uint32_t placeInList = 0;
    if (DViewBlock* cell = ChildAt(position, &placeInList)) {
        if (startOut)
            *startOut = cell->start;
        if (endOut)
            *endOut = cell->end;
        if (blockOut)
            *blockOut = cell;
        // The children are taken to be the visible cells in order, without gaps, so a place in the
        // list becomes a column by adding the first visible one. With columns 2 to 4 shown, the
        // second child is column 3.
        if (indexOut) {
            int32_t first = 0;
            (void)GetVisibleCellRange(&first, nullptr, 0);
            *indexOut = (first == kBlockUnknown ? 0 : first) + int32_t(placeInList);
        }
        return kQelOk;
    }
    if (blockOut)
        *blockOut = nullptr;
    if (indexOut) {
        uint32_t index = 0;
        if (QelError e = environment->model->GetTableCellIndex(story, position, uint32_t(level), &index))
            return e;
        *indexOut = int32_t(index);
    }
    if (startOut || endOut) {
        uint32_t from = 0, to = 0;
        if (QelError e = environment->model->GetTableCellRange(story, position, uint32_t(level), &from, &to))
            return e;
        if (startOut)
            *startOut = from;
        if (endOut)
            *endOut = to;
    }
    return kQelOk;
}

QelError DRowBlock::GetCellRangeByIndex(int32_t index, uint32_t* startOut, uint32_t* endOut,
                                        DViewBlock** blockOut) {
    if (index < 0 || index >= cellCount)
        return wordViewErrNoSuchLine;
    int32_t first = kBlockUnknown, last = kBlockUnknown;
    (void)GetVisibleCellRange(&first, &last, 0);
    // The reverse of the mapping in GetCellAt: column minus first visible column is the place in
    // the list. The count is checked as well, because fewer cells than the visible range may have
    // been created so far.
    if (first != kBlockUnknown && index >= first && index <= last &&
        uint32_t(index - first) < children.count) {
        DViewBlock* cell = children.items[index - first];
        if (startOut)
            *startOut = cell->start;
        if (endOut)
            *endOut = cell->end;
        if (blockOut)
            *blockOut = cell;
        return kQelOk;
    }
    // Cell starts are not stored, so a cell that is not shown is found by walking from the row's
    // start through each cell before it. The cost grows with the index.
    uint32_t position = start, cellEnd = start;
    for (int32_t i = 0; i <= index; ++i) {
        if (i > 0)
            position = cellEnd;
        if (QelError e = CellEndFrom(position, &cellEnd))
            return e;
    }
    if (startOut)
        *startOut = position;
    if (endOut)
        *endOut = cellEnd;
    if (blockOut)
        *blockOut = nullptr;
    return kQelOk;
}

// ---- heights and measuring
// -------------------------------------------------------------------------------------

QelError DRowBlock::ComputeRowHeight() {
    // Works out the height from the stored cell heights. A nested row measures its missing cells
    // on the spot, while a row at level 1 gives up with an unknown height, and no error, as soon
    // as a visible cell is not final. Cells outside the window count there with whatever height is
    // stored.
    int32_t first = kBlockUnknown, last = kBlockUnknown;
    (void)GetVisibleCellRange(&first, &last, 0);
    int32_t largest = 0;
    uint32_t position = start;
    for (int32_t i = 0; i < cellCount; ++i) {
        uint32_t cellEnd = 0;
        const bool final = (flags[i] & kCellHeightFinal) != 0;
        if (!final && level > 1) {
            if (QelError e = CellEndFrom(position, &cellEnd)) {
                height = kBlockUnknown;
                return e;
            }
            DViewBlock* cell = ChildAt(position);
            // A cell that is not among the children is made only to be measured and destroyed
            // again below, also when measuring failed. A shown cell is used as it is and must not
            // be deleted.
            const bool temporary = cell == nullptr;
            QelError e = kQelOk;
            if (temporary)
                e = CreateCellBlock(&cell, i, position, cellEnd);
            int32_t h = 0;
            if (e == kQelOk)
                e = cell->GetHeight(&h);
            if (e == kQelOk)
                e = StoreCellHeight(i, cell);
            if (temporary)
                DeleteCell(cell);
            if (e) {
                height = kBlockUnknown;
                return e;
            }
        } else if (!final && first != kBlockUnknown && i >= first && i <= last) {
            // Success with an unknown height is a valid result: the caller has to test height, not
            // just the return value.
            height = kBlockUnknown;
            return kQelOk;
        }
        largest = std::max(largest, heights[i]);
        if (level > 1) {
            // 0 serves as the mark for an end not yet looked up. It cannot be a real end, since
            // CellEndFrom only accepts ends greater than the start. Only nested rows need the
            // position, so other rows skip the model calls.
            if (cellEnd == 0) {
                if (QelError e = CellEndFrom(position, &cellEnd)) {
                    height = kBlockUnknown;
                    return e;
                }
            }
            position = cellEnd;
        }
    }
    height = RowHeightFromCellHeight(largest);
    return kQelOk;
}

QelError DRowBlock::MeasureRow(bool visibleOnly, int32_t limit) {
    // edges[0] and edges[cellCount] would be the same point without cells, so such a row gets the
    // fixed empty height.
    if (cellCount <= 0) {
        height = RowHeightFromCellHeight(0);
        return kQelOk;
    }
    const int32_t x = screen.contentX, w = screen.width;
    const int32_t a = edges[0], b = edges[cellCount];
    const int32_t shownFrom = std::max(x, a), shownTo = RowSaturate(std::min<int64_t>(b, int64_t(x) + w));
    // Only a row at level 1 may be measured by its visible cells alone. A nested row is measured
    // over its full width even when visibleOnly is set, but the cells kept are still just the
    // visible ones.
    const bool window = visibleOnly && level == 1;
    const int32_t from = window ? shownFrom : a, to = window ? shownTo : b;
    // Without a limit nothing is kept, so the keep range stays empty.
    int32_t keepFrom = 0, keepTo = 0;
    if (limit != 0) {
        keepFrom = visibleOnly ? shownFrom : a;
        keepTo = visibleOnly ? shownTo : b;
    }
    int32_t largest = 0;
    if (QelError e = MeasureCellsInRange(&largest, from, to, keepFrom, keepTo, limit)) {
        height = kBlockUnknown;
        return e;
    }
    height = RowHeightFromCellHeight(largest);
    return kQelOk;
}

// Measures the cells that meet [from, to) and keeps in staged those that also meet [keepFrom,
// keepTo), so that they need not be built a second time for display. The sign of the limit gives
// the direction, positive from the top and negative from the bottom.
QelError DRowBlock::MeasureCellsInRange(int32_t* largestOut, int32_t from, int32_t to, int32_t keepFrom,
                                        int32_t keepTo, int32_t limit) {
    if (!largestOut)
        return wordViewErrIndexOutOfRange;
    // The row's padding uses up part of the limit, and the sign is preserved: with a padding of 2,
    // a limit of 100 becomes 98 and -100 becomes -98. A limit no larger than the padding ends at
    // 0, which also turns keeping off.
    if (limit > 0)
        limit = std::max(limit - rowPadding, 0);
    else if (limit < 0)
        limit = std::min(limit + rowPadding, 0);
    if (limit != 0)
        ClearStaged();
    uint32_t position = start;
    for (int32_t i = 0; i < cellCount; ++i) {
        uint32_t cellEnd = 0;
        if (QelError e = CellEndFrom(position, &cellEnd))
            return e;
        const int32_t cl = CellContentLeft(i), cr = CellContentRight(i);
        const bool meets = cl < to && cr > from;
        const bool keep = limit != 0 && cl < keepTo && cr > keepFrom;
        // A final height is measured again only when the cell is to be kept.
        if (meets && (keep || !(flags[i] & kCellHeightFinal))) {
            DViewBlock* cell = nullptr;
            if (QelError e = CreateCellBlock(&cell, i, position, cellEnd))
                return e;
            int32_t h = 0;
            QelError e = kQelOk;
            // A filler has no text to measure up to a limit, so it is asked for its plain height.
            // The static cast below relies on CreateCellBlock making its blocks from
            // DViewBlockManager.
            if (auto* filler = dynamic_cast<DFillerBlock*>(cell))
                e = filler->GetHeight(&h);
            else
                e = static_cast<DViewBlockManager*>(cell)->GetHeightLimited(&h, limit);
            if (e == kQelOk)
                e = StoreCellHeight(i, cell);
            if (e == kQelOk && keep) {
                // A successful Append passes the cell to staged, and clearing the pointer keeps
                // DeleteCell from destroying it. If Append fails, the pointer is still set and the
                // cell is freed here. Cells are appended from left to right, the order
                // PlaceChildrenUpward counts on.
                e = staged.Append(cell);
                if (e == kQelOk)
                    cell = nullptr;
            }
            DeleteCell(cell);
            if (e)
                return e;
        }
        position = cellEnd;
    }
    // The maximum runs over all the row's cells and not just those in the range, so heights stored
    // by earlier measurements still count.
    int32_t largest = 0;
    for (int32_t i = 0; i < cellCount; ++i)
        largest = std::max(largest, heights[i]);
    *largestOut = largest;
    return kQelOk;
}

QelError DRowBlock::GetHeight(int32_t* heightOut) {
    if (!heightOut)
        return wordViewErrIndexOutOfRange;
    // An unknown height is measured once over all the cells, with no limit and nothing kept. Later
    // calls return the stored value until something makes it unknown again.
    if (height == kBlockUnknown) {
        if (QelError e = MeasureRow(false, 0))
            return e;
    }
    *heightOut = height;
    return kQelOk;
}

QelError DRowBlock::ContainsY(int32_t y, uint8_t* reachedOut) {
    if (!reachedOut)
        return wordViewErrIndexOutOfRange;
    *reachedOut = 0;
    // A point in or just below the top padding is answered without measuring, since the row is
    // always taller than its top padding.
    if (y <= rowPadding) {
        *reachedOut = 1;
        return kQelOk;
    }
    // The row's height comes from all its cells, so the answer does not depend on the horizontal window.
    ClearStaged();
    if (QelError e = EnsureRowHeight())
        return e;
    *reachedOut = y < height ? 1 : 0;
    return kQelOk;
}

// *pixels is a distance upwards from the row's bottom. For a row 40 high, 15 gives the offset 25
// and leaves 0, so the search ends here. 60 gives the row's start with offset 0 and leaves 20 for
// the caller to go on with above the row.
QelError DRowBlock::MeasureFromEnd(int32_t* pixels, uint32_t* positionOut, int32_t* offsetOut) {
    if (!pixels || !positionOut || !offsetOut)
        return wordViewErrIndexOutOfRange;
    // A row without shown cells is about to be entered from below: the cells its bottom shows are kept.
    QelError measured = kQelOk;
    if (children.count == 0 && *pixels > 0)
        measured = MeasureFromBottom(-std::min(*pixels, 0x7fff7ffe));
    else
        measured = MeasureRow(false, 0);
    if (measured)
        return measured;
    if (height >= *pixels) {
        if (QelError e = OffsetToPosition(height - *pixels, positionOut, offsetOut))
            return e;
        *pixels = 0;
        return kQelOk;
    }
    *positionOut = start;
    *offsetOut = 0;
    *pixels -= height;
    return kQelOk;
}

// Cells lie side by side, so no single text position belongs to a height; the offset is scaled to
// the row's range instead. In a row 100 high with 50 positions from 200 on, offset 30 gives
// position 215. The offset handed back is the unclamped one, and asking for it alone works without
// a known height.
QelError DRowBlock::OffsetToPosition(int32_t y, uint32_t* positionOut, int32_t* offsetOut) const {
    if (y == kBlockUnknown)
        return wordViewErrIndexOutOfRange;
    if (positionOut) {
        if (height == kBlockUnknown || height <= 0)
            return wordViewErrIndexOutOfRange;
        // Beyond the row's height the scaling answers 0, which would put the position at the row's start.
        const int32_t clamped = std::clamp(y, 0, height - 1);
        *positionOut = start + MulDivScaled(uint32_t(clamped), uint32_t(height), end - start);
    }
    if (offsetOut)
        *offsetOut = y;
    return kQelOk;
}

// Finds the position that stands for the row's visible top and stores it in both the screen and
// the buffer placement, so it is more than a query. With a known height it is scaled from the
// scroll offset; otherwise it is estimated from what is shown.
QelError DRowBlock::GetTopPosition(uint32_t* positionOut, int32_t* offsetOut) {
    uint32_t position = start;
    if (height == kBlockUnknown) {
        // The visible strip is no taller than the padding, so the cells say nothing useful.
        // Scrolled beyond the top padding it is taken for the row's end, otherwise for its start.
        if (rowPadding >= screen.height) {
            position = screen.contentY == kBlockUnknown || screen.contentY > rowPadding ? end - 1 : start;
        } else if (children.count > 0) {
            // The share of text scrolled off the shown cells is applied to the whole row. Two
            // cells of 100 positions each, scrolled past 30 and 50, give 80 of 200; in a row of
            // 300 positions that is 120 after the start.
            uint64_t shown = 0, total = 0;
            for (uint32_t i = 0; i < children.count; ++i) {
                DViewBlock* cell = children.items[i];
                uint32_t top = cell->start;
                int32_t offset = 0;
                if (QelError e = cell->GetTopPosition(&top, &offset))
                    return e;
                // A cell's answer is held within its own range, because the unsigned subtraction
                // would wrap for a position before the cell's start.
                shown += std::clamp(top, cell->start, cell->end) - cell->start;
                total += cell->end - cell->start;
            }
            const uint32_t part = MulDivScaled(uint32_t(std::min<uint64_t>(shown, 0xffffffffu)),
                                               uint32_t(std::min<uint64_t>(total, 0xffffffffu)), end - start);
            position = std::min(start + part, end - 1);
        } else {
            // With neither a height nor any cells there is nothing to scale by, and the middle of
            // the row is the estimate.
            position = start + (end - start) / 2;
        }
    } else if (screen.contentY != kBlockUnknown) {
        if (QelError e = OffsetToPosition(screen.contentY, &position, nullptr))
            return e;
    }
    int32_t offset = screen.contentY;
    screen.topPosition = buffer.topPosition = position;
    screen.topOffset = buffer.topOffset = offset;
    if (positionOut)
        *positionOut = position;
    if (offsetOut)
        *offsetOut = offset;
    return kQelOk;
}

QelError DRowBlock::GetScrollInfo(int32_t* leftOut, int32_t* rightOut, int32_t* widthOut) {
    return DViewBlock::GetScrollInfo(leftOut, rightOut, widthOut);
}

QelError DRowBlock::PlaceChildrenUpward() {
    for (uint32_t i = 0; i < staged.count; ++i) {
        int32_t first = 0;
        (void)GetVisibleCellRange(&first, nullptr, 0);
        // The staged cells were kept in column order starting with the first visible one, so the
        // i-th is that column plus i. This holds only as long as the row has not been scrolled
        // sideways since they were measured.
        const int32_t index = (first == kBlockUnknown ? 0 : first) + int32_t(i);
        if (QelError e = PlaceCell(staged.items[i], index, screen.left, screen.left + screen.width))
            return e;
    }
    return kQelOk;
}

// ---- drawing
// ------------------------------------------------------------------------------------------------

int32_t DRowBlock::ScreenX(int32_t contentX) const {
    // With the row at left 10 and scrolled by 30, content x 50 is drawn at 30. The result may lie
    // outside the screen area, so drawing clips it afterwards.
    return RowSaturate(int64_t(screen.left) + contentX - screen.contentX);
}

namespace {

// The part of [x, x + w) x [y, y + h) inside the clip; false when nothing is.
bool RowClip(const CanvasRect* clip, int64_t x, int64_t y, int64_t w, int64_t h, CanvasRect* out) {
    // Sides are compared in 64 bits because a rule may start far outside the screen. Rectangles
    // that only touch count as having no common part.
    const int64_t left = std::max<int64_t>(x, clip->x), top = std::max<int64_t>(y, clip->y);
    const int64_t right = std::min<int64_t>(x + w, int64_t(clip->x) + clip->width);
    const int64_t bottom = std::min<int64_t>(y + h, int64_t(clip->y) + clip->height);
    if (right <= left || bottom <= top)
        return false;
    *out = CanvasRect{int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)};
    return true;
}

} // namespace

QelError DRowBlock::FillClipped(const CanvasRect* clip, int64_t x, int64_t y, int64_t w, int64_t h,
                                bool black) {
    CanvasRect r{};
    // Nothing inside the clip is a success, so the drawing code can issue each rule without first
    // checking whether it shows.
    if (!RowClip(clip, x, y, w, h, &r))
        return kQelOk;
    DCanvasManager* canvas = environment->canvasManager;
    return black ? canvas->FillBlackRect(kTargetScreen, &r) : canvas->EraseRect(kTargetScreen, &r);
}

// A rule of the file's colour, a cell border (0: the grid's black).
QelError DRowBlock::FillRule(const CanvasRect* clip, int64_t x, int64_t y, int64_t w, int64_t h, uint32_t border) {
    // Only a missing kBorderGiven is looked at here, and it means black. A border marked
    // kBorderNone must be held back by the caller, as DrawTopLine and DrawGrid do.
    if (!(border & kBorderGiven))
        return FillClipped(clip, x, y, w, h, true);
    CanvasRect r{};
    if (!RowClip(clip, x, y, w, h, &r))
        return kQelOk;
    DCanvasManager* canvas = environment->canvasManager;
    const CanvasColor color{0, uint8_t(border >> 16), uint8_t(border >> 8), uint8_t(border)};
    if (QelError e = canvas->SetFillColor(&color))
        return e;
    return canvas->FillRect(kTargetScreen, &r);
}

// Cell i's rule on one side (0 the grid's own for a cell past the row's).
uint32_t DRowBlock::CellBorder(int32_t i, uint32_t side) const {
    return borders && i >= 0 && i < cellCount ? borders[size_t(i) * 4 + side] : 0;
}

// Erases an area and then puts back the shading of the cells that reach into it. Rules inside the
// area are lost, so DrawGrid clears first and draws its rules afterwards.
QelError DRowBlock::ClearClipped(const CanvasRect* clip, int64_t x, int64_t y, int64_t w, int64_t h) {
    if (QelError e = FillClipped(clip, x, y, w, h, false))
        return e;
    // A shaded cell's part of the cleared area takes its colour; the rules at its edges stay the grid's.
    const int64_t u = PixelUnit();
    for (int32_t i = 0; fills && i < cellCount; ++i) {
        if (fills[i] == kShadingNoFill)
            continue;
        // The fill leaves out the unit where the cell's left rule is drawn, provided the inset has
        // room for one. Only the last cell also leaves out a unit at its right, because an inner
        // right rule lies in the next cell's first unit.
        int64_t from = ScreenX(edges[i]), to = ScreenX(edges[i + 1]);
        if (LeftInset(i) >= u)
            from += u;
        if (i == cellCount - 1 && RightInset(i) >= u)
            to -= u;
        const int64_t left = std::max({x, from, int64_t(clip->x)});
        const int64_t right = std::min({x + w, to, int64_t(clip->x) + clip->width});
        const int64_t top = std::max<int64_t>(y, clip->y);
        const int64_t bottom = std::min<int64_t>(y + h, int64_t(clip->y) + clip->height);
        if (right <= left || bottom <= top)
            continue;
        const CanvasRect r{int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)};
        if (QelError e = environment->canvasManager->FillBackground(kTargetScreen, &r, fills[i]))
            return e;
    }
    return kQelOk;
}

QelError DRowBlock::EraseLeftMargin(const CanvasRect* rect) {
    if (!rect)
        return wordViewErrIndexOutOfRange;
    // Without cells the whole width counts as left margin, which is why EraseRightMargin then has
    // nothing to do.
    const int64_t to = cellCount > 0 ? ScreenX(edges[0]) : int64_t(screen.left) + screen.width;
    return FillClipped(rect, screen.left, screen.top, to - screen.left, screen.height, false);
}

QelError DRowBlock::EraseRightMargin(const CanvasRect* rect) {
    if (!rect)
        return wordViewErrIndexOutOfRange;
    if (cellCount <= 0)
        return kQelOk;
    const int64_t from = ScreenX(edges[cellCount]);
    return FillClipped(rect, from, screen.top, int64_t(screen.left) + screen.width - from, screen.height,
                       false);
}

// Fills the strip of the top rule from left to right, with c marking how far it is done. Cells
// with the plain grid rule are passed over, so their black is drawn in one run up to the next
// special cell. For cells 0 to 100, 100 to 200 and 200 to 300 with the middle one continuing a
// merge, it draws 0 to 100 black, clears 100 to 200 and draws the rest black.
QelError DRowBlock::DrawTopLine(const CanvasRect* rect) {
    if (!rect)
        return wordViewErrIndexOutOfRange;
    const int64_t right = int64_t(rect->x) + rect->width;
    int64_t c = rect->x;
    for (int32_t i = 0; i < cellCount && c < right; ++i) {
        const uint32_t border = TopRule(i);
        if (!(flags[i] & kCellMergeContinuation) && border == 0)
            continue;
        const int64_t cellLeft = ScreenX(edges[i]), cellRight = ScreenX(edges[i + 1]);
        if (cellLeft > c) {
            if (QelError e = FillClipped(rect, c, rect->y, cellLeft - c, rect->height, true))
                return e;
        }
        const int64_t gapFrom = std::max(c, cellLeft);
        if (cellRight > gapFrom) {
            // A merge continuation and a cell without a top border show no rule; a coloured one its colour.
            const bool none = (flags[i] & kCellMergeContinuation) || (border & kBorderNone);
            if (QelError e = none ? ClearClipped(rect, gapFrom, rect->y, cellRight - gapFrom, rect->height)
                                  : FillRule(rect, gapFrom, rect->y, cellRight - gapFrom, rect->height, border))
                return e;
        }
        c = std::max(c, cellRight);
    }
    // The rest also covers the part right of the last cell when the row above is wider than this
    // one.
    if (c < right)
        return FillClipped(rect, c, rect->y, right - c, rect->height, true);
    return kQelOk;
}

// Draws the parts named by the bits: 1 the top rule and its padding, 2 the vertical rules, 4 the
// bottom padding and, in a last row, the bottom rule. Each part clears its own ground before
// drawing. Without a known vertical offset the top part is left out, and the other two are placed
// from the screen rectangle.
QelError DRowBlock::DrawGrid(const CanvasRect* rect, uint32_t parts) {
    if (!rect)
        return wordViewErrIndexOutOfRange;
    if (rect->width <= 0 || rect->height <= 0 || cellCount <= 0)
        return kQelOk;
    const int64_t u = PixelUnit(), p = rowPadding;
    const int64_t x0 = ScreenX(edges[0]), xn = ScreenX(edges[cellCount]);
    const bool knownY = screen.contentY != kBlockUnknown;
    const bool last = IsLastRow();
    int64_t ruleY = screen.top;
    if (knownY) {
        // The row's top in screen terms, which lies above the screen area once the row is
        // scrolled; clipping removes what is out of view.
        const int64_t t = int64_t(screen.top) - screen.contentY;
        ruleY = t;
        if (parts & 1) {
            if (QelError e = ClearClipped(rect, x0, t + u, xn - x0, p - u))
                return e;
            // The top rule also closes the row above, so it stretches to the wider of the two rows
            // on each side. The padding cleared just before keeps to this row's own width.
            int64_t from = x0, to = xn;
            if (aboveFrom != kBlockUnknown && aboveTo != kBlockUnknown) {
                from = std::min<int64_t>(ScreenX(aboveFrom), x0);
                to = std::max<int64_t>(ScreenX(aboveTo), xn);
            }
            const int64_t l = std::max<int64_t>(from, rect->x),
                          r = std::min<int64_t>(to, int64_t(rect->x) + rect->width);
            const int64_t tp = std::max<int64_t>(t, rect->y),
                          bt = std::min<int64_t>(t + u, int64_t(rect->y) + rect->height);
            if (r > l && bt > tp) {
                const CanvasRect line{int32_t(l), int32_t(tp), int32_t(r - l), int32_t(bt - tp)};
                if (QelError e = DrawTopLine(&line))
                    return e;
            }
            // A double rule's second line, in the padding below the first.
            for (int32_t i = 0; i < cellCount; ++i) {
                const uint32_t border = TopRule(i);
                if ((border & kBorderDouble) && !(flags[i] & kCellMergeContinuation) && p >= 3 * u) {
                    const int64_t a = ScreenX(edges[i]), b = ScreenX(edges[i + 1]);
                    if (QelError e = FillRule(rect, a, t + 2 * u, b - a, u, border))
                        return e;
                }
            }
        }
    }
    // The bottom cannot be placed when the top is known but the height is not. With an unknown
    // offset the end of the screen area is taken for the row's bottom.
    const bool bottomKnown = !(knownY && height == kBlockUnknown);
    if (bottomKnown) {
        // With the screen top at 50, no scrolling, height 40 and padding 2, the strip starts at 50
        // + 38 = 88.
        const int64_t stripTop = knownY ? int64_t(screen.top) + (int64_t(height) - p - screen.contentY)
                                        : int64_t(screen.top) + screen.height - p;
        if (parts & 4) {
            if (QelError e = ClearClipped(rect, x0, stripTop, xn - x0, p))
                return e;
            // Only the last row draws a rule at its bottom. Between two rows the lower one's top
            // rule does that job, with the stronger of both borders chosen by TopRule.
            for (int32_t i = 0; last && i < cellCount; ++i) {
                const uint32_t border = CellBorder(i, kBorderBottom);
                if (border & kBorderNone)
                    continue;
                const int64_t a = ScreenX(edges[i]), b = ScreenX(edges[i + 1]);
                if (QelError e = FillRule(rect, a, stripTop + p - u, b - a, u, border))
                    return e;
                // The second line lies inside the first with one unit free between them, which
                // needs the three units of padding a double rule brings.
                if ((border & kBorderDouble) && p >= 3 * u)
                    if (QelError e = FillRule(rect, a, stripTop + p - 3 * u, b - a, u, border))
                        return e;
            }
        }
    }
    if (parts & 2) {
        // In a last row of known height the vertical rules stop one unit short of the bottom, so
        // that they do not cut through the bottom rule, which is already drawn at this point.
        int64_t bottom = 0;
        if (!knownY)
            bottom = height == kBlockUnknown ? int64_t(screen.top) + screen.height
                                             : int64_t(screen.top) + screen.height;
        else if (height == kBlockUnknown)
            bottom = int64_t(screen.top) + screen.height;
        else
            bottom = ruleY + height - (last ? u : 0);
        if (!knownY && height != kBlockUnknown && last)
            bottom -= u;
        // There is one rule more than there are cells. Around each edge the strip from the left
        // cell's right inset to the right cell's left inset is cleared, starting below the top
        // rule so that the rule survives.
        for (int32_t i = 0; i <= cellCount; ++i) {
            const int64_t gapFrom = ScreenX(edges[i] - (i > 0 ? RightInset(i - 1) : 0));
            const int64_t gapTo = ScreenX(edges[i] + (i < cellCount ? LeftInset(i) : 0));
            if (gapTo > gapFrom) {
                if (QelError e =
                        ClearClipped(rect, gapFrom, ruleY + u, gapTo - gapFrom, bottom - ruleY - u))
                    return e;
            }
            const int32_t inset = i < cellCount ? LeftInset(i) : RightInset(cellCount - 1);
            // The rule between two cells: the right one's left border shared with the left one's right.
            uint32_t border = i < cellCount ? CellBorder(i, kBorderLeft) : CellBorder(cellCount - 1, kBorderRight);
            if (i > 0 && i < cellCount)
                border = SharedBorder(border, CellBorder(i - 1, kBorderRight));
            // A cell too narrow for an inset gets no rule, since it would cover the content.
            if (inset >= u && !(border & kBorderNone)) {
                // The outermost right rule lies inside the row, while the others start at their
                // edge. With edges 0, 50, 100 and a unit of 1 the rules are at 0, 50 and 99, and
                // the second lines of double rules at 2, 52 and 97.
                const int64_t x = i < cellCount ? ScreenX(edges[i]) : ScreenX(edges[cellCount]) - u;
                if (QelError e = FillRule(rect, x, ruleY, u, bottom - ruleY, border))
                    return e;
                if ((border & kBorderDouble) && inset >= 3 * u)
                    if (QelError e = FillRule(rect, i < cellCount ? x + 2 * u : x - 2 * u, ruleY, u,
                                              bottom - ruleY, border))
                        return e;
            }
        }
    }
    return kQelOk;
}

QelError DRowBlock::DrawEmptyArea(const CanvasRect* rect) {
    // The margins outside the cells are erased first, then the complete grid is drawn. Cell
    // contents are left alone; RefreshArea does the same after it has adjusted the cells.
    if (!rect)
        return wordViewErrIndexOutOfRange;
    if (QelError e = EraseLeftMargin(rect))
        return e;
    if (QelError e = EraseRightMargin(rect))
        return e;
    return DrawGrid(rect, 7);
}

// Brings the bottoms of the shown cells to one common line, because cells laid out separately end
// at different heights while the row is as tall as its tallest. Nothing is done while the row's
// vertical offset is unknown.
QelError DRowBlock::FitCellsToRowHeight() {
    if (screen.contentY == kBlockUnknown)
        return kQelOk;
    int64_t shownPadding = 0;
    // Only the part of the bottom padding that is in view is kept free. For height 40, padding 2
    // and no scrolling, a screen height of 40 leaves 2 and the cells end at 38; a screen height of
    // 30 leaves none and they reach the full 30.
    if (height != kBlockUnknown)
        shownPadding = std::max<int64_t>(0, int64_t(rowPadding) + screen.contentY + screen.height - height);
    const int64_t bottom = int64_t(screen.top) + screen.height - shownPadding;
    for (uint32_t i = 0; i < children.count; ++i) {
        DViewBlock* cell = children.items[i];
        int32_t delta = RowSaturate(bottom - (int64_t(cell->screen.top) + cell->screen.height));
        // A cell that ends too high has its bottom edge moved down before ExtendBottom gets the
        // same distance. One that ends too low is cut back with Resize.
        if (delta > 0) {
            if (auto* manager = dynamic_cast<DViewBlockManager*>(cell)) {
                cell->AdjustPlacementEdge(1, kEdgeBottom, delta);
                if (QelError e = manager->ExtendBottom(delta))
                    return e;
            }
        } else if (delta < 0) {
            if (QelError e = cell->Resize(kEdgeBottom, &delta, delta))
                return e;
        }
    }
    return kQelOk;
}

QelError DRowBlock::RefreshArea(const CanvasRect* rect) {
    if (!rect)
        return wordViewErrIndexOutOfRange;
    // The cells are fitted before the margins and the grid are drawn, so that the rules and the
    // padding are painted over the adjusted cells' final extent.
    if (QelError e = FitCellsToRowHeight())
        return e;
    if (QelError e = EraseLeftMargin(rect))
        return e;
    if (QelError e = EraseRightMargin(rect))
        return e;
    return DrawGrid(rect, 7);
}

// ---- the row filler
// -------------------------------------------------------------------------------------------

QelError DRowFillerBlock::InitRow(uint32_t storyNumber, uint32_t first, uint32_t last, int32_t nesting,
                                  int32_t given, int32_t x, const TableRowProperties* row,
                                  const uint32_t* tableEndRef, ViewEnvironment* env,
                                  IMidBlockShifter* parentShifter, IParentWindow* owner) {
    // The full row set-up is used even though no cells are shown, because drawing the top rule
    // needs the edges and borders.
    const QelError e = DRowBlock::InitRow(storyNumber, first, last, nesting, given, x, row, tableEndRef, env,
                                          parentShifter, owner);
    // Set after the base call, which passes on an unknown height. A filler is one pixel unit high
    // from the start, so GetHeight finds a known value and does not measure the cells.
    height = PixelUnit();
    return e;
}

QelError DRowFillerBlock::SetRects(const BlockPlacement* s, const BlockPlacement* b) {
    if (QelError e = DViewBlock::SetRects(s, b))
        return e;
    // An unknown offset is settled at once from the top position: unknown or at the row's end
    // means scrolled past the filler, so the offset is its height; any other position means its
    // top. A filler at the end with height 1 gets offset 1. The buffer follows the screen so that
    // the two agree.
    if (screen.contentY == kBlockUnknown) {
        screen.contentY = screen.topPosition == kQelUnknown || screen.topPosition == end ? height : 0;
        buffer.contentY = screen.contentY;
    }
    return kQelOk;
}

QelError DRowFillerBlock::RedrawFiller() {
    const CanvasRect area{screen.left, screen.top, std::max(screen.width, 0), std::max(screen.height, 0)};
    // A filler that has no visible area is a success without drawing.
    if (area.width <= 0 || area.height <= 0)
        return kQelOk;
    return DrawFillerArea(&area);
}

QelError DRowFillerBlock::DrawFillerArea(const CanvasRect* rect) {
    if (!rect)
        return wordViewErrIndexOutOfRange;
    // The area is erased first, so a filler with no known row above it stays blank. Otherwise a
    // top rule is drawn, which closes the row above.
    if (QelError e = environment->canvasManager->EraseRect(kTargetScreen, rect))
        return e;
    if (aboveFrom == kBlockUnknown || aboveTo == kBlockUnknown)
        return kQelOk;
    // The grid's top part would erase below the one pixel: it is kept to the filler's own rectangle.
    const int64_t l = std::max(rect->x, screen.left), t = std::max(rect->y, screen.top);
    // The right and bottom sides are added in 64 bits, and the empty case is left before the sizes
    // are narrowed.
    const int64_t r = std::min<int64_t>(int64_t(rect->x) + rect->width, int64_t(screen.left) + screen.width);
    const int64_t b = std::min<int64_t>(int64_t(rect->y) + rect->height, int64_t(screen.top) + screen.height);
    if (r <= l || b <= t)
        return kQelOk;
    const CanvasRect area{int32_t(l), int32_t(t), int32_t(r - l), int32_t(b - t)};
    return DrawGrid(&area, 1);
}

}  // namespace scribon
