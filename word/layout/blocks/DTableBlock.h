// A table of the document: a block manager whose children are its rows, stacked from top to bottom. A row
// is a row block, or one row filler for a run of adjacent rows whose end marks are not shown. A table in
// the body keeps the document's widths and may be wider than the pane; a nested one is squeezed into its
// cell.
#pragma once

#include "word/doc/PropertyRecords.h"
#include "word/layout/blocks/DRowBlock.h"

#include <cstdint>

class DTableBlock : public DViewBlockManager {
public:
    // The level argument is the parent's: the table lies one level deeper.
    [[nodiscard]] QelError Init(uint32_t story, uint32_t start, uint32_t end, int32_t level, int32_t width,
                                int32_t height, int32_t xOffset, ViewEnvironment* environment,
                                IMidBlockShifter* shifter, IParentWindow* pane) override;
    [[nodiscard]] QelError CreateChildAt(DViewBlock** childOut, uint32_t position) override;
    uint32_t GetChildCapacity() const override { return level <= 1 ? 8 : 4; }

    // The row around a position at this table's level, with its properties in the buffer.
    [[nodiscard]] QelError ReadRow(uint32_t position, uint32_t* startOut, uint32_t* endOut,
                                   bool withProperties);
    // Whether the end-of-row mark of the row ending at rowEnd is shown.
    [[nodiscard]] QelError EndMarkShown(uint32_t rowEnd, bool* shownOut);

    TableRowProperties rowProperties{};
    int32_t spanFrom = kBlockUnknown;
    int32_t spanTo = kBlockUnknown;
    // Rows made by this table, fillers among them (the tests' and the benchmark's counters).
    uint64_t rowsCreated = 0;
    uint64_t fillersCreated = 0;
};
