// The list-level character runs of a .doc document (FIB pair 86). The word processor does not use their
// contents; it keeps the table present and consistent: on opening it is reduced to one page with one
// run over the whole text, and afterwards only that run's end follows the text. Journalled in
// "lvcx.qel" through the run-table base.
#pragma once

#include "word/doc/runs/DPx.h"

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

    // Init with pair 86 (a table is made when the file has none), then the collapse to one page: the bin
    // table is cut and written first, and only then are the other pages given to the free-block list, so
    // that no page the table still names is ever free.
    [[nodiscard]] QelError InitAndCollapse(const DataObjectContext* context, DStream* documentStream,
                                           DStream* dataStream);

private:
    // Writes the single run's page: first FC kept, limit FC, entry 254, property bytes 2, 1, 1, count 1.
    [[nodiscard]] QelError WriteSingleRunPage(uint32_t page, uint32_t limitFc);
};
