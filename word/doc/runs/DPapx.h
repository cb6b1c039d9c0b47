// The paragraph runs of a .doc document: the PAPX bin table (FIB pair 13) and its pages, journalled in
// "papx.qel". Paragraph runs always cover whole paragraphs: new properties go to one paragraph's run,
// new paragraphs get runs at the end, and properties too long for a page ("huge" PAPXs) live in the
// Data stream behind a 0x6646 sprm.
#pragma once

#include "word/doc/runs/DPx.h"

namespace scribon {

class DPapx : public DPx {
public:
    DPapx();
    ~DPapx() override;

    [[nodiscard]] QelError CompleteLoad() override;
    [[nodiscard]] QelError AppendRunFrom(uint32_t limitFc, uint32_t sourceFc) override;
    [[nodiscard]] QelError SetEndFc(uint32_t fc) override;
    [[nodiscard]] QelError TrimEnd(uint32_t fc) override;
    [[nodiscard]] QelError CreateEmpty(DStream* documentStream, DStream* tableStream) override;
    [[nodiscard]] QelError InsertRunBoundary(uint32_t run, uint32_t fc) override;
    [[nodiscard]] QelError RemoveRun(uint32_t run, uint32_t fc) override;
    [[nodiscard]] QelError UndoHugeProperty(uint8_t flag, uint32_t length, const uint8_t* bytes) override;
    [[nodiscard]] QelError RedoHugeProperty(uint8_t flag, uint32_t length, const uint8_t* bytes) override;

    uint32_t FramedLength(uint32_t length) const override { return (length & 1) ? length + 1 : length + 2; }
    uint32_t PlacementBelow(uint32_t lowest, uint32_t length) const override { return lowest - FramedLength(length); }
    void WriteFramed(uint8_t* image, uint32_t offset, uint32_t length, const uint8_t* bytes) const override;
    bool ReadFramed(const uint8_t* image, uint32_t offset, uint32_t* length, uint32_t* start) const override;
    uint32_t PageTop() const override { return 510; }
    uint32_t MaxRunsPerPage() const override { return 29; }
    uint32_t MaxPropertyLength() const override { return kPxPropertyBuffer; }

    // New properties (istd first) for the paragraph run at fc, repeated internally until applied. With
    // huge set, newBytes and oldBytes are the grpprls kept at dataOffset in the Data stream: one of the
    // same length is rewritten in place; any other goes to a new block (or back into the page when it
    // has become short enough) and the page's 0x6646 operand follows through a journalled change, so the
    // Data bytes behind the old block are never overwritten.
    [[nodiscard]] QelError ApplyParagraphProperties(uint32_t fc, const uint8_t* newBytes, uint32_t newLength,
                                                    const uint8_t* oldBytes, uint32_t oldLength, bool huge,
                                                    uint32_t dataOffset);
    // Writes length and newBytes over the block at dataOffset and journals both images; the block must
    // hold length bytes already (wpdmErrHugePapxMissing otherwise).
    [[nodiscard]] QelError RewriteHugeProperty(uint32_t dataOffset, uint32_t length, const uint8_t* oldBytes,
                                               const uint8_t* newBytes);
    [[nodiscard]] QelError RewriteHugePropertyIfSameSize(uint32_t dataOffset, const uint8_t* newBytes,
                                                         uint32_t newLength, const uint8_t* oldBytes,
                                                         uint32_t oldLength);
    // A length of 0 keeps the stored set.
    [[nodiscard]] QelError SetPendingProperty(const uint8_t* bytes, uint32_t length);

    uint8_t* pending = nullptr; // owned, kPxPropertyBuffer bytes
    uint32_t pendingLength = 0;

private:
    [[nodiscard]] QelError ApplyStep(uint32_t fc, const uint8_t* newBytes, uint32_t newLength);
    [[nodiscard]] QelError WriteHugeBlock(uint32_t dataOffset, uint32_t length, const uint8_t* bytes);
};

}  // namespace scribon
