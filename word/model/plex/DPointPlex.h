// The plex whose entries are points of the text (field marks, note references, anchors, bookmark ends):
// entry i is (CP[i], element[i]), CP[count] the final CP beyond the covered text. Adds searches by CP,
// single-entry reads and writes, the deferred shift after an edit point, and the entries' reaction to
// inserted and deleted text.
#pragma once

#include "word/model/plex/DPlex.h"

namespace scribon {

class DPointPlex : public DPlex {
public:
    DPointPlex() = default;
    ~DPointPlex() override = default;

    [[nodiscard]] QelError Refresh() override;
    [[nodiscard]] QelError OnTextInserted(uint32_t cp, uint32_t length) override;
    [[nodiscard]] QelError OnTextDeleted(uint32_t start, uint32_t end) override;
    // An entry inserted at or before the pending shift's first index moves that index up; one inserted
    // after it gets the shift applied first, so no entry is shifted twice.
    [[nodiscard]] QelError InsertEntry(uint32_t index, uint32_t cp, const void* element) override;
    [[nodiscard]] QelError RemoveEntry(uint32_t index) override;
    [[nodiscard]] QelError DeleteEntry(uint32_t index, uint32_t cp, uint32_t flag) override;
    [[nodiscard]] QelError AddEntry(uint32_t index, uint32_t cp, const void* element) override;
    [[nodiscard]] QelError ShiftEntriesNow(uint32_t cp, int32_t delta, uint32_t flag) override;
    [[nodiscard]] QelError SetEntryData(uint32_t index, const void* element) override;
    [[nodiscard]] QelError SetEntryCp(uint32_t index, uint32_t cp) override;

    // Index count reads the final CP (its element is not read).
    [[nodiscard]] virtual QelError GetEntry(uint32_t index, uint32_t* cp, void* element);
    [[nodiscard]] virtual QelError GetEntryAtCp(uint32_t cp, uint32_t* cpOut, void* element);
    // A CP may be written at index count (the final CP); an element only below count.
    [[nodiscard]] virtual QelError SetEntry(uint32_t index, const uint32_t* cp, const void* element);
    [[nodiscard]] virtual QelError ShiftEntriesFrom(uint32_t index, int32_t delta);
    [[nodiscard]] virtual QelError GetPendingShift(uint32_t* index, int32_t* delta);
    [[nodiscard]] virtual QelError FindInsertIndex(uint32_t cp, uint32_t* index, bool* found);
    [[nodiscard]] virtual QelError RefreshKind();
    // Removes n entries from first on; by default one RemoveEntry each, from the last.
    [[nodiscard]] virtual QelError RemoveEntries(uint32_t first, uint32_t n);

protected:
    // OnTextDeleted for plexes whose RemoveEntries moves the stored form once: the entries in the range
    // go together, each journalled as removed.
    [[nodiscard]] QelError DeleteRangeInBulk(uint32_t start, uint32_t end);
};

}  // namespace scribon
