// A table of the document: a block manager whose children are its rows, stacked from top to bottom. A row
// is a row block, or one row filler for a run of adjacent rows whose end marks are not shown. A table in
// the body keeps the document's widths and may be wider than the pane; a nested one is squeezed into its
// cell.
#pragma once

#include "word/model/records/PropertyRecords.h"
#include "word/layout/blocks/DRowBlock.h"

#include <cstdint>
#include <vector>

namespace scribon {

class DTableBlock : public DViewBlockManager {
public:
    // The level argument is the parent's: the table lies one level deeper.
    [[nodiscard]] QelError Init(uint32_t story, uint32_t start, uint32_t end, int32_t level, int32_t width,
                                int32_t height, int32_t xOffset, ViewEnvironment* environment,
                                IMidBlockShifter* shifter, IParentWindow* pane) override;
    [[nodiscard]] QelError CreateChildAt(DViewBlock** childOut, uint32_t position) override;
    uint32_t GetChildCapacity() const override { return level <= 1 ? 8 : 4; }
    // A pen refused by a cell covered by a merged cell goes to the rows above.
    [[nodiscard]] QelError OnPenDown(uint8_t handled, uint32_t taps, uint32_t keys, const CanvasPoint* point,
                                     uint8_t* handledOut) override;
    // Extending a selection from outside the table takes whole rows.
    [[nodiscard]] QelError MoveCaret(uint32_t direction, uint32_t keys, uint8_t* handledOut,
                                     int32_t* remainderOut) override;
    // A selection leaving the table covers the anchor's row whole.
    [[nodiscard]] QelError GetCaretPosition(uint32_t* position, DViewBlock* reference) override;

    // Dragging across rows selects rectangles of cells.
    [[nodiscard]] QelError OnPenMove(uint8_t handled, uint32_t taps, uint32_t keys, const CanvasPoint* point,
                                     uint8_t* handledOut) override;

    // The cell geometry of the row at a position: from its row block when one is laid out, else from the
    // model.
    struct RowGeometry {
        uint32_t start = 0, end = 0;
        std::vector<int32_t> edges;
        std::vector<uint32_t> flags;
        DRowBlock* block = nullptr;
        int32_t Count() const { return int32_t(flags.size()); }
    };
    [[nodiscard]] QelError GetRowGeometry(uint32_t position, RowGeometry* out);
    [[nodiscard]] QelError SetAnchorColumnX(int32_t x);
    [[nodiscard]] QelError GetRowCellSpan(const RowGeometry& row, int32_t x, CpRange* rangeOut,
                                          int32_t* cellsOut);
    // Selects, in every row from the anchor's to the target's, the cells meeting the columns between the
    // anchor and x (table content x). Answers whether the result is a single cell.
    [[nodiscard]] QelError SelectCells(uint32_t target, int32_t x, uint32_t reason, bool downward,
                                       bool rightward, bool* singleOut);
    // What SelectCells keeps of the current selection: the ranges of the rows already selected when the
    // moving end stays in the column span, and the row from which to add more (kQelUnknown: none).
    [[nodiscard]] QelError ReuseSelectedRows(uint32_t targetStart, uint32_t targetEnd, int32_t x,
                                             bool downward, std::vector<CpRange>* kept, uint32_t* nextOut);
    // The column span of a cell selection shrinks to the cells the moving end lies in.
    void NarrowColumnSpan(int32_t from, int32_t to);
    // Cell selection by keys.
    [[nodiscard]] QelError ForwardMoveToRow(uint32_t direction, uint32_t keys, uint8_t* handledOut,
                                            int32_t* remainderOut);
    [[nodiscard]] QelError MoveCellSelectionVertically(uint32_t direction, uint8_t* handledOut,
                                                       int32_t* remainderOut);
    [[nodiscard]] QelError MoveCellSelectionHorizontally(uint32_t direction, uint8_t* handledOut,
                                                         int32_t* remainderOut);
    [[nodiscard]] QelError PenDownAboveMergedCell(uint32_t rowStart, uint32_t taps, uint32_t keys,
                                                  const CanvasPoint* point, uint8_t* handledOut);
    [[nodiscard]] QelError ExtendSelectionByRow(uint32_t direction, uint8_t* handledOut,
                                                int32_t* remainderOut);
    // Selection ends the table sets never fall inside a field.
    [[nodiscard]] QelError SetSelectionEnd(uint32_t position, uint32_t reason, bool forward);
    [[nodiscard]] QelError SnapOutOfField(uint32_t* position, bool forward);
    [[nodiscard]] QelError OnTextChanged(const DDataChangeEntry* change) override;
    [[nodiscard]] QelError ShiftPositions(int32_t delta) override;

    // Blocks below a row that changed height are moved by the parent: the table copies no pixels itself,
    // and when the shift completes its bottom edge is brought to where the shift ended.
    [[nodiscard]] QelError ShiftBlocks(int32_t y, int32_t room, int32_t delta, DViewBlock* child) override;
    [[nodiscard]] QelError ApplyShift() override;
    [[nodiscard]] QelError GrowBottomBy(int32_t pixels) override;
    // An edit touches the laid-out rows holding its ends; one row takes it when it ends inside that row.
    [[nodiscard]] QelError FindChangedChildren(const DDataChangeEntry* change, uint32_t* firstOut,
                                               uint32_t* lastOut, bool* startsBeforeOut, bool* endsBeforeOut,
                                               bool* singleOut) override;
    // Rows are made again from a row's start.
    [[nodiscard]] QelError GetRebuildStart(const DDataChangeEntry* change, uint32_t first, uint32_t* positionOut,
                                           int32_t* offsetOut, int32_t* yOut) override;
    // A table none of whose rebuilt rows reached the view cannot place itself: its parent makes it again.
    [[nodiscard]] QelError OnLayoutCompleted() override { return wordViewErrBlockEndsAbove; }

    // The row around a position at this table's level, with its properties in the buffer.
    [[nodiscard]] QelError ReadRow(uint32_t position, uint32_t* startOut, uint32_t* endOut,
                                   bool withProperties);
    // Whether the end-of-row mark of the row ending at rowEnd is shown.
    [[nodiscard]] QelError EndMarkShown(uint32_t rowEnd, bool* shownOut);

    TableRowProperties rowProperties{};
    int32_t spanFrom = kBlockUnknown;
    int32_t spanTo = kBlockUnknown;
    // The last field range the model reported (empty when both are 0), and whether it lay in no field.
    uint32_t fieldStart = 0, fieldEnd = 0;
    uint8_t fieldPlain = 0;
    // Rows made by this table, fillers among them (the tests' and the benchmark's counters).
    uint64_t rowsCreated = 0;
    uint64_t fillersCreated = 0;

private:
    // Where the shift being applied ends (unknown outside ApplyShift).
    int32_t shiftEndY = kBlockUnknown;
};

}  // namespace scribon
