// The list-level character runs of a .doc document (FIB pair 86). The word processor does not use their
// contents; it keeps the table present and consistent: on opening it is reduced to one page with one
// run over the whole text, and afterwards only that run's end follows the text. Journalled in
// "lvcx.qel" through the run-table base.
#pragma once

#include "word/doc/runs/DPx.h"

#include <vector>

namespace scribon {

class DLvcx : public DPx {
public:
    DLvcx();

    [[nodiscard]] QelError CompleteLoad() override;
    [[nodiscard]] QelError AppendRunFrom(uint32_t limitFc, uint32_t sourceFc) override;
    [[nodiscard]] QelError SetEndFc(uint32_t fc) override;
    [[nodiscard]] QelError TrimEnd(uint32_t fc) override;
    [[nodiscard]] QelError CreateEmpty(DStream* documentStream, DStream* tableStream) override;
    [[nodiscard]] QelError StartAppendTracking() override;
    [[nodiscard]] QelError EndAppendTracking() override;
    // The run's end as each change record found it: undo puts it back and redo sets the end the record
    // left, so that undoing every edit gives the table and page bytes of the open back. Records begun
    // before this object (a document opened again with its history) are not known: their undo and redo
    // leave the end where it is, as a new key extends it anyway.
    [[nodiscard]] QelError StartChange() override;
    [[nodiscard]] QelError Undo() override;
    [[nodiscard]] QelError Redo() override;
    [[nodiscard]] QelError ClearJournal() override;
    [[nodiscard]] QelError DiscardRedo() override;

    // Init with pair 86 (a table is made when the file has none), then the collapse to one page: the bin
    // table is cut and written first, and only then are the other pages given to the free-block list, so
    // that no page the table still names is ever free.
    [[nodiscard]] QelError InitAndCollapse(const DataObjectContext* context, DStream* documentStream,
                                           DStream* dataStream);

private:
    [[nodiscard]] QelError GetEndFc(uint32_t* fc);
    void DropUndoneRecords();

    struct RecordEnds {
        uint32_t before;
        uint32_t after; // known once the record was undone
    };
    std::vector<RecordEnds> recordEnds;
    uint32_t recordsDone = 0;
    uint32_t undoneUnknown = 0;

    // Writes the single run's page: first FC kept, limit FC, entry 254, property bytes 2, 1, 1, count 1.
    [[nodiscard]] QelError WriteSingleRunPage(uint32_t page, uint32_t limitFc);
};

}  // namespace scribon
