// The record in which the word program keeps the layout of its view between runs (how the panes were
// stacked and scrolled), saved into and loaded from the model's state file.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

class VFile;

namespace scribon {

struct DWordViewStateEntry {
    int32_t words[7]; // the pane's layout, the view's own
};

struct DWordViewStateRow {
    uint32_t entryCount;
    uint32_t currentEntry;
    DWordViewStateEntry* entries; // C heap, null when none
};

// The part of the record that the view hands over with SetHeader/GetHeader.
struct DWordViewStateHeader {
    int32_t viewWords[7];
    uint8_t viewFlag;
    uint8_t extraFlag;
};

class DWordViewState {
public:
    DWordViewState();
    ~DWordViewState();
    DWordViewState(const DWordViewState&) = delete;
    DWordViewState& operator=(const DWordViewState&) = delete;

    void Clear();
    void SetHeader(const DWordViewStateHeader* source);
    void GetHeader(DWordViewStateHeader* destination) const;

    [[nodiscard]] QelError SetRowCount(uint32_t count);
    [[nodiscard]] QelError SetActivePaneRow(uint32_t row);
    [[nodiscard]] QelError SetOtherPaneRow(uint32_t row);
    [[nodiscard]] QelError SetEntryCount(uint32_t row, uint32_t count);
    [[nodiscard]] QelError SetCurrentEntry(uint32_t row, uint32_t index);
    [[nodiscard]] QelError SetEntry(uint32_t row, uint32_t column, const int32_t* sevenWords);

    void GetRowCount(uint32_t* out) const;
    void GetActivePaneRow(uint32_t* out) const;
    void GetOtherPaneRow(uint32_t* out) const;
    [[nodiscard]] QelError GetEntryCount(uint32_t row, uint32_t* out) const;
    [[nodiscard]] QelError GetCurrentEntry(uint32_t row, uint32_t* out) const;
    [[nodiscard]] QelError GetEntry(uint32_t row, uint32_t column, int32_t* sevenWordsOut) const;

    [[nodiscard]] QelError Save(VFile* file, uint32_t offset) const;
    // Reads a record written by Save. Every count is bounded by the bytes left in the file and every
    // index is checked, so a damaged state file is refused instead of driving a huge allocation.
    [[nodiscard]] QelError Load(VFile* file, uint32_t offset);

    int32_t viewWords[7];
    uint8_t viewFlag;
    uint8_t extraFlag; // travels with the header, never stored
    uint32_t rowCount;
    uint32_t activePaneRow;
    uint32_t otherPaneRow;
    DWordViewStateRow* rows; // C heap, null when none
};

}  // namespace scribon
