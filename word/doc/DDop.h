// The few document properties the word processor needs: how footnote and endnote marks are numbered,
// whether hidden text shows, and revision marking, which the model switches off when it loads a
// document so that a document it saves has none.
#pragma once

#include "word/model/records/DDataObject.h"

#include <cstdint>

namespace scribon {

class DStream;

constexpr uint32_t kDopFibPair = 31;

class DDop : public DDataObject {
public:
    DDop() = default;
    ~DDop() override = default;

    [[nodiscard]] QelError Flush() override { return kQelOk; }
    [[nodiscard]] QelError OnStreamShift(uint32_t, int32_t, IQelShiftStream*) override { return kQelOk; }

    // Reads the values in the order 492, 2, 494, 52, 6; a value whose word lies past lcbDop keeps its
    // default. The first stream error stops it.
    [[nodiscard]] QelError Init(const DataObjectContext* context);
    // Rewrites bit 0x8000 of the word at fcDop + 4; nothing is written when the DOP is shorter than 6.
    [[nodiscard]] QelError SetRevisionMarking(bool on);

    uint16_t GetFootnoteFormat() const { return nfcFtnRef; }
    uint16_t GetFootnoteStart() const { return nFtn; }
    uint16_t GetEndnoteFormat() const { return nfcEdnRef; }
    uint16_t GetEndnoteStart() const { return nEdn; }
    bool ShowsHiddenText() const { return hiddenText; }

    DStream* tableStream = nullptr; // borrowed
    IFib* fib = nullptr;            // borrowed
    uint16_t nfcFtnRef = 0xFFFF;
    uint16_t nFtn = 0xFFFF;
    uint16_t nfcEdnRef = 0xFFFF;
    uint16_t nEdn = 0xFFFF;
    bool hiddenText = false;

private:
    // The word at offset of the DOP; present false when the DOP is too short for it.
    [[nodiscard]] QelError ReadWord(uint32_t offset, uint16_t* value, bool* present);
};

}  // namespace scribon
