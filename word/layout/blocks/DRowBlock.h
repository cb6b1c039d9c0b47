// A table row: a block manager whose children are the row's cells side by side. The row works out its
// cell edges from the row properties the model reports, keeps every cell's height with a final bit,
// takes its own height from the tallest cell and draws the grid (the rules between cells and rows) itself.
// A run of rows whose end marks are not shown is one row filler: a one-pixel rule.
#pragma once

#include <vector>

#include "word/model/records/PropertyRecords.h"
#include "word/layout/blocks/DViewBlockManager.h"

#include <cstdint>

namespace scribon {

class DCanvasManager;

// The most cells a row holds.
constexpr int32_t kRowMaxCells = 64;

// Cell flag bits.
enum : uint32_t { kCellMergeContinuation = 1, kCellHeightFinal = 2 };

// The cell count of row properties as the layout takes it: a count outside 0..64 is clamped.
int32_t RowCellCount(const TableRowProperties* row);

// Cell edges in pixels of the row's content (count + 1 ascending values, every cell at least a pixel
// wide), the cleared heights and the merge flags of row properties. A bounded width squeezes the cells
// into it one pixel at a time, round-robin from the left; an unbounded one (kBlockUnknown) keeps the
// document's widths.
[[nodiscard]] QelError ComputeCellEdges(const TableRowProperties* row, const DCanvasManager* canvas,
                                        int32_t level, int32_t width, int32_t* edges, int32_t* heights,
                                        uint32_t* flags);

class DRowBlock : public DViewBlockManager {
public:
    DRowBlock() = default;
    ~DRowBlock() override;

    // Block operations the row answers itself.
    [[nodiscard]] QelError GetTopPosition(uint32_t* positionOut, int32_t* offsetOut) override;
    [[nodiscard]] QelError GetScrollInfo(int32_t* leftOut, int32_t* rightOut, int32_t* widthOut) override;
    [[nodiscard]] QelError ContainsY(int32_t y, uint8_t* reachedOut) override;
    [[nodiscard]] QelError GetHeight(int32_t* heightOut) override;
    [[nodiscard]] QelError MeasureFromEnd(int32_t* pixels, uint32_t* positionOut,
                                          int32_t* offsetOut) override;
    [[nodiscard]] QelError DrawEmptyArea(const CanvasRect* rect) override;
    [[nodiscard]] QelError PlaceChildrenUpward() override;
    uint32_t GetChildCapacity() const override { return uint32_t(cellCount > 0 ? cellCount : 1); }
    [[nodiscard]] QelError ResizeContent(uint32_t edge, int32_t* delta, int32_t bufferDelta) override;
    [[nodiscard]] QelError Scroll(uint32_t kind, uint32_t axis, int32_t delta, int32_t* allowedOut,
                                  uint8_t* flagOut) override;
    [[nodiscard]] QelError GetBufferShift(int32_t delta, int32_t* shiftOut) override;
    // An edit inside one shown cell that keeps the row's height is followed by that cell in place; any other
    // answers 0x07370910 (the table makes the row again).
    [[nodiscard]] QelError OnTextChanged(const DDataChangeEntry* change) override;
    [[nodiscard]] QelError ShiftBlocks(int32_t y, int32_t room, int32_t delta, DViewBlock* child) override;
    [[nodiscard]] QelError GetShiftOffset(int32_t y, int32_t* roomOut) override;
    [[nodiscard]] QelError ApplyRowHeightChange(int32_t previous);
    // The row's cells now end above the view: only its bottom padding stays, at the view's top.
    [[nodiscard]] QelError KeepBottomPaddingAtTop(int32_t previous);
    // An edit in a row whose view shows only its bottom padding: new heights, the same pixels.
    [[nodiscard]] QelError FollowEditBelowCells(const DDataChangeEntry* change);
    // An edit across shown cells whose marks stay: those cells made again, the row's height followed.
    [[nodiscard]] QelError RebuildCells(const DDataChangeEntry* change, uint32_t first);
    // The shown cells from first to the one holding changeEnd (lastOut), side by side, all text cells.
    [[nodiscard]] QelError GetShownCellsInRange(uint32_t first, uint32_t changeEnd, uint32_t* lastOut);
    // The same for a row whose bottom lay below the view (remade: the edited cell to make again, or null).
    [[nodiscard]] QelError FollowHeightBelowView(int32_t previous, DViewBlock* remade);
    // A shown cell deleted and made again over the row's current band.
    [[nodiscard]] QelError RemakeCell(DViewBlock* cell);
    // Bringing a position into view sideways: the cell's own answer, moved by the cell's distance from the
    // window when the cell is not shown; a selection across cells is revealed by its anchor's cell.
    [[nodiscard]] QelError GetHorizontalReveal(uint32_t from, uint32_t to, uint32_t whichEnd, uint32_t second,
                                               uint32_t flag, HorizontalReveal* record) override;
    // Whether a selection is shown: the anchor's cell decides for a selection inside it, the row for one
    // across cells (0 shown, 2 not).
    [[nodiscard]] QelError GetSelectionVisibility(uint32_t from, uint32_t to, const RevealRequest* request,
                                                  int32_t availableWidth, int32_t availableHeight,
                                                  uint32_t* resultOut) override;
    // Bringing a selection into view vertically: one inside a cell is the cell's, one across cells shows
    // the row's top (its first end leading) or its bottom; a scroll past the pane's allowance is a jump.
    [[nodiscard]] QelError GetVerticalReveal(uint32_t from, uint32_t to, uint32_t whichEnd, uint32_t second,
                                             uint32_t policy, VerticalReveal* record) override;
    [[nodiscard]] QelError GetCellsVerticalReveal(uint32_t from, uint32_t to, uint32_t whichEnd,
                                                  const VerticalReveal* record, int32_t* deltaOut);
    [[nodiscard]] QelError FinishVerticalReveal(int32_t delta, VerticalReveal* record);
    // The row content y of the top and bottom of the line holding a position of a cell (known clear when
    // the cell holds no text there).
    [[nodiscard]] QelError LineInCell(uint32_t position, uint32_t cellStart, uint32_t cellEnd,
                                      int32_t* topOut, int32_t* bottomOut, bool* knownOut);
    bool IsTopHidden() const;
    bool ExtendsBelowView() const;
    bool IsBottomCut(int32_t available) const;
    bool CellsExtendBelowView() const;
    bool IsBottomHidden(int32_t available) const;
    [[nodiscard]] QelError GetCellsHorizontalReveal(uint32_t from, uint32_t to, uint32_t whichEnd,
                                                    HorizontalReveal* record, int32_t index);
    // What the manager's own paths make and place are cells: the one that holds the position.
    [[nodiscard]] QelError CreateChildAt(DViewBlock** childOut, uint32_t position) override;
    [[nodiscard]] QelError PlaceChild(DViewBlock* child, int32_t y, int32_t contentY, uint32_t topPosition,
                                      int32_t topOffset) override;
    [[nodiscard]] QelError GetSelectionRange(uint32_t direction, uint32_t keys, CpRange* rangeOut,
                                             uint32_t* focusOut) override;
    uint32_t GetRangeAnchor(const CpRange& range, uint32_t whichEnd) const override;
    [[nodiscard]] QelError OnPenDown(uint8_t handled, uint32_t taps, uint32_t keys, const CanvasPoint* point,
                                     uint8_t* handledOut) override;
    [[nodiscard]] QelError OnPenMove(uint8_t handled, uint32_t taps, uint32_t keys, const CanvasPoint* point,
                                     uint8_t* handledOut) override;
    [[nodiscard]] QelError MoveCaret(uint32_t direction, uint32_t keys, uint8_t* handledOut,
                                     int32_t* remainderOut) override;
    [[nodiscard]] QelError MoveCaretBackward(uint32_t direction, uint32_t keys, uint8_t* handledOut,
                                             int32_t* remainderOut) override;
    [[nodiscard]] QelError MoveCaretForward(uint32_t direction, uint32_t keys, uint8_t* handledOut,
                                            int32_t* remainderOut) override;

    // The row's own operations.
    [[nodiscard]] virtual QelError InitRow(uint32_t story, uint32_t start, uint32_t end, int32_t level,
                                           int32_t givenWidth, int32_t xOffset, const TableRowProperties* row,
                                           const uint32_t* tableEnd, ViewEnvironment* environment,
                                           IMidBlockShifter* shifter, IParentWindow* pane);
    [[nodiscard]] virtual QelError GetCellSpan(int32_t* fromOut, int32_t* toOut) const;
    [[nodiscard]] virtual QelError SetAboveRowSpan(int32_t from, int32_t to);
    [[nodiscard]] QelError SetAboveBorders(const DRowBlock* above);
    [[nodiscard]] virtual QelError CopyCellEdges(int32_t* edgesOut) const;
    [[nodiscard]] virtual QelError CopyCellFlags(uint32_t* flagsOut) const;
    [[nodiscard]] virtual QelError MeasureRow(bool visibleOnly, int32_t limit);
    [[nodiscard]] virtual QelError MeasureCellsInRange(int32_t* largestOut, int32_t from, int32_t to,
                                                       int32_t keepFrom, int32_t keepTo, int32_t limit);
    virtual int32_t RowHeightFromCellHeight(int32_t largest) const;
    virtual int32_t GetRowPadding() const { return rowPadding; }
    [[nodiscard]] virtual QelError StoreCellHeight(int32_t index, DViewBlock* cell);
    [[nodiscard]] virtual QelError ClearCellHeight(int32_t index);
    [[nodiscard]] virtual QelError CreateCellBlock(DViewBlock** cellOut, int32_t index, uint32_t cellStart,
                                                   uint32_t cellEnd);
    [[nodiscard]] virtual QelError PlaceCell(DViewBlock* cell, int32_t index, int32_t windowLeft,
                                             int32_t windowRight);
    [[nodiscard]] virtual QelError ComputeRowHeight();
    [[nodiscard]] virtual QelError RefreshArea(const CanvasRect* rect);
    [[nodiscard]] virtual QelError EraseLeftMargin(const CanvasRect* rect);
    [[nodiscard]] virtual QelError EraseRightMargin(const CanvasRect* rect);
    [[nodiscard]] virtual QelError DrawGrid(const CanvasRect* rect, uint32_t parts);
    [[nodiscard]] virtual QelError DrawTopLine(const CanvasRect* rect);
    [[nodiscard]] virtual QelError GetVisibleCellRange(int32_t* firstOut, int32_t* lastOut,
                                                       int32_t xOffsetDelta) const;
    virtual int32_t LeftInset(int32_t index) const;
    virtual int32_t RightInset(int32_t index) const;
    [[nodiscard]] virtual QelError OffsetToPosition(int32_t y, uint32_t* positionOut,
                                                    int32_t* offsetOut) const;

    // Cell queries the table uses.
    [[nodiscard]] QelError GetCellAt(uint32_t position, uint32_t* startOut, uint32_t* endOut,
                                     DViewBlock** blockOut, int32_t* indexOut);
    [[nodiscard]] QelError GetCellRangeByIndex(int32_t index, uint32_t* startOut, uint32_t* endOut,
                                               DViewBlock** blockOut);
    // The caret and the pen inside the row.
    [[nodiscard]] QelError FindCellAtPoint(const CanvasPoint* point, DViewBlock** blockOut, bool* createdOut,
                                           int32_t* indexOut);
    int32_t GetCellForDesiredX();
    [[nodiscard]] virtual QelError ClampXToCells(CanvasPoint* point);
    [[nodiscard]] QelError SelectCellRange(uint32_t position);
    [[nodiscard]] QelError MoveCaretVertically(uint32_t direction, uint32_t keys, uint8_t* handledOut,
                                               int32_t* remainderOut);
    // Puts the caret into a cell it enters from outside: at the near edge, or under the desired x.
    [[nodiscard]] QelError EnterCell(int32_t index, uint32_t cellStart, uint32_t cellEnd, DViewBlock* block,
                                     uint32_t direction, uint32_t keys, uint8_t* handledOut,
                                     int32_t* remainderOut);
    [[nodiscard]] QelError PassMoveToCell(int32_t index, uint32_t cellStart, uint32_t cellEnd,
                                          DViewBlock* block, uint32_t direction, uint32_t keys,
                                          uint8_t* handledOut, int32_t* remainderOut);
    // Fits the shown cells' bottoms to the row's visible bottom less the bottom padding in view.
    [[nodiscard]] QelError FitCellsToRowHeight();
    // The row's height, measured over all its cells when not known.
    [[nodiscard]] QelError EnsureRowHeight();
    // The content y derived from the top position and offset when not known.
    [[nodiscard]] QelError EnsureContentY();
    // Brings the shown cells in line with the row's placements: cells leave and come with the horizontal
    // window, and follow the vertical band of the row's view that lies between the paddings. remake makes
    // every shown cell again.
    [[nodiscard]] QelError SyncCells(bool remake);
    // Measures a row entered from below, keeping the shown cells staged with their bottom lines.
    [[nodiscard]] QelError MeasureFromBottom(int32_t delta);
    // The staged cell that starts at a position, taken out of the staged list (null when none).
    DViewBlock* TakeStagedCell(uint32_t cellStart);
    [[nodiscard]] QelError PlaceCellAtBandBottom(DViewBlock* cell, int32_t index, int32_t bandBottom);

    bool IsLastRow() const { return tableEnd && end == *tableEnd; }
    int32_t RowHeight() const { return height; }

    int32_t* edges = nullptr;   // count + 1
    int32_t* heights = nullptr; // count
    uint32_t* flags = nullptr;  // count
    uint32_t* fills = nullptr;  // count: each cell's background (0xRRGGBB or kShadingNoFill)
    // count x 4: each cell's rule on its top, left, bottom and right (CellBorders.h: 0 the grid's black
    // rule, kBorderNone none, else a colour, single or double).
    uint32_t* borders = nullptr;
    struct AboveBorder {
        int32_t from, to; // content x
        uint32_t border;  // the row above's bottom rule there
    };
    std::vector<AboveBorder> aboveBorders;
    int32_t cellCount = 0;
    int32_t cellPadding = 0;
    int32_t rowPadding = 0;
    const uint32_t* tableEnd = nullptr;
    int32_t givenWidth = 0;
    int32_t aboveFrom = kBlockUnknown;
    int32_t aboveTo = kBlockUnknown;
    // Cell blocks made by this row (the benchmark's and the tests' counter).
    uint64_t cellsCreated = 0;
    bool editingInPlace = false;     // a cell is following an edit
    bool shiftRefused = false;       // and asked to move what lies below it
    DViewBlock* grownCell = nullptr; // the edited cell while the row takes its new height
    // Cell blocks the row holds: the shown ones and the staged ones.
    uint32_t CellsHeld() const { return children.count + staged.count; }
    // Vertical moves resize the shown cells in place; when clear, they make them again.
    bool resizeCellsInPlace = true;

protected:
    // The content interval of cell i in row content x.
    int32_t CellContentLeft(int32_t i) const { return edges[i] + LeftInset(i); }
    int32_t CellContentRight(int32_t i) const { return edges[i + 1] - RightInset(i); }
    // The x on the screen of a row content x.
    int32_t ScreenX(int32_t contentX) const;
    // The end of the cell that starts at a position, from the model.
    [[nodiscard]] QelError CellEndFrom(uint32_t cellStart, uint32_t* endOut) const;
    void DeleteCell(DViewBlock* cell);
    [[nodiscard]] QelError FillClipped(const CanvasRect* clip, int64_t x, int64_t y, int64_t w, int64_t h,
                                       bool black);
    // Clears an area of the row clipped to clip, in the shaded cells' colours where it crosses them.
    [[nodiscard]] QelError ClearClipped(const CanvasRect* clip, int64_t x, int64_t y, int64_t w, int64_t h);
    [[nodiscard]] QelError FillRule(const CanvasRect* clip, int64_t x, int64_t y, int64_t w, int64_t h,
                                    uint32_t border);
    uint32_t CellBorder(int32_t i, uint32_t side) const;
    uint32_t TopRule(int32_t i) const;
    int32_t largestKnown = 0;
};

// The one-pixel placeholder of a run of rows whose end marks are not shown.
class DRowFillerBlock : public DRowBlock {
public:
    [[nodiscard]] QelError SetRects(const BlockPlacement* screen, const BlockPlacement* buffer) override;
    [[nodiscard]] QelError ResizeContent(uint32_t edge, int32_t* delta, int32_t bufferDelta) override {
        return FillerResizeContent(edge, delta, bufferDelta);
    }
    [[nodiscard]] QelError GetTopPosition(uint32_t* positionOut, int32_t* offsetOut) override {
        return FillerGetTopPosition(positionOut, offsetOut);
    }
    [[nodiscard]] QelError Scroll(uint32_t mode, uint32_t axis, int32_t delta, int32_t* allowedOut,
                                  uint8_t* flagOut) override {
        return FillerScroll(mode, axis, delta, allowedOut, flagOut);
    }
    [[nodiscard]] QelError ContainsY(int32_t y, uint8_t* flagOut) override {
        return FillerContainsY(y, flagOut);
    }
    [[nodiscard]] QelError GetHeight(int32_t* heightOut) override { return FillerGetHeight(heightOut); }
    [[nodiscard]] QelError Draw(const CanvasRect* rect) override { return FillerDraw(rect); }
    [[nodiscard]] QelError GetSelectionVisibility(uint32_t from, uint32_t to, const RevealRequest* request,
                                                  int32_t availableWidth, int32_t availableHeight,
                                                  uint32_t* resultOut) override {
        return FillerGetSelectionVisibility(from, to, request, availableWidth, availableHeight, resultOut);
    }
    [[nodiscard]] QelError GetHorizontalReveal(uint32_t from, uint32_t to, uint32_t whichEnd, uint32_t second,
                                               uint32_t flag, HorizontalReveal* record) override {
        return FillerGetHorizontalReveal(from, to, whichEnd, second, flag, record);
    }
    [[nodiscard]] QelError GetVerticalReveal(uint32_t from, uint32_t to, uint32_t whichEnd, uint32_t second,
                                             uint32_t policy, VerticalReveal* record) override {
        return FillerGetVerticalReveal(from, to, whichEnd, second, policy, record);
    }
    [[nodiscard]] QelError MeasureFromEnd(int32_t* pixels, uint32_t* positionOut,
                                          int32_t* offsetOut) override {
        return FillerMeasureFromEnd(pixels, positionOut, offsetOut);
    }
    [[nodiscard]] QelError OnPenDown(uint8_t handled, uint32_t taps, uint32_t keys, const CanvasPoint* point,
                                     uint8_t* handledOut) override {
        return FillerOnPenDown(handled, taps, keys, point, handledOut);
    }
    [[nodiscard]] QelError OnPenUp(uint8_t handled, uint32_t taps, uint32_t keys, const CanvasPoint* point,
                                   uint8_t* handledOut) override {
        return FillerOnPenUp(handled, taps, keys, point, handledOut);
    }
    [[nodiscard]] QelError OnPenMove(uint8_t handled, uint32_t taps, uint32_t keys, const CanvasPoint* point,
                                     uint8_t* handledOut) override {
        return FillerOnPenMove(handled, taps, keys, point, handledOut);
    }
    [[nodiscard]] QelError MoveCaret(uint32_t direction, uint32_t keys, uint8_t* handledOut,
                                     int32_t* remainderOut) override {
        return FillerMoveCaret(direction, keys, handledOut, remainderOut);
    }
    [[nodiscard]] QelError ActivateSelection(uint8_t* activatedOut) override {
        return FillerActivateSelection(activatedOut);
    }
    [[nodiscard]] QelError OnTextChanged(const DDataChangeEntry* change) override {
        return FillerOnTextChanged(change);
    }
    uint32_t GetChildCapacity() const override { return 1; }
    [[nodiscard]] QelError ClampXToCells(CanvasPoint*) override { return kQelOk; }
    [[nodiscard]] QelError DrawFillerArea(const CanvasRect* rect) override;
    // The whole pixel line is the filler's: the rule may reach past its own cells.
    [[nodiscard]] QelError RedrawFiller() override;
    [[nodiscard]] QelError InitRow(uint32_t story, uint32_t start, uint32_t end, int32_t level,
                                   int32_t givenWidth, int32_t xOffset, const TableRowProperties* row,
                                   const uint32_t* tableEnd, ViewEnvironment* environment,
                                   IMidBlockShifter* shifter, IParentWindow* pane) override;
};

}  // namespace scribon
