// The character runs of a .doc document: the CHPX bin table (FIB pair 12) and its pages, journalled in
// "chpx.qel". Besides the reads of DPx it applies new character properties to a range of FCs, one run
// per call, cutting runs at the range's ends, and appends runs for text typed at the end of the document
// with the properties of the run before it or of a pending property set.
#pragma once

#include "word/doc/runs/DPx.h"

namespace scribon {

constexpr uint32_t kChpxPendingCapacity = 255;

class DChpx : public DPx {
public:
    DChpx();
    ~DChpx() override;

    [[nodiscard]] QelError CompleteLoad() override;
    [[nodiscard]] QelError AppendRunFrom(uint32_t limitFc, uint32_t sourceFc) override;
    [[nodiscard]] QelError SetEndFc(uint32_t fc) override;
    [[nodiscard]] QelError TrimEnd(uint32_t fc) override;
    [[nodiscard]] QelError CreateEmpty(DStream* documentStream, DStream* tableStream) override;

    // One step of applying newBytes to the run at firstFc; applied is false when the step only cut a run
    // or split its page, and the caller repeats it. After an applied step the caller continues at the
    // run's limit until limitFc.
    [[nodiscard]] QelError ApplyCharacterProperties(uint32_t firstFc, uint32_t limitFc, const uint8_t* newBytes,
                                                    uint32_t newLength, const uint8_t* oldBytes, uint32_t oldLength,
                                                    bool* applied);
    [[nodiscard]] QelError SetPendingProperty(const uint8_t* bytes, uint32_t length, bool keep);
    [[nodiscard]] QelError GetPendingProperty(uint8_t* bytes, uint32_t* length);
    void ClearPendingProperty(bool force);
    // A length of 0 keeps the stored set.
    [[nodiscard]] QelError SetSecondPendingProperty(const uint8_t* bytes, uint32_t length);

    // The insertion format: the first pending set.
    uint8_t* pending = nullptr; // owned, kChpxPendingCapacity bytes
    uint8_t pendingSet = 0;
    uint8_t pendingKeep = 0;
    uint32_t pendingLength = 0;
    uint8_t* secondPending = nullptr; // owned, kPxPropertyBuffer bytes
    uint32_t secondPendingLength = 0;
};

// Removes from a character grpprl the sprms a run typed after it must not inherit (revision marks,
// hidden text, special characters, object and picture locations, ...); stripped tells whether any went.
[[nodiscard]] QelError ChpxStripForAppend(uint8_t* grpprl, uint32_t* length, bool* stripped);

}  // namespace scribon
