// Paragraph formatting as it passes between dialogs, views and the document models: properties 0 to 10,
// each with a valid and a mixed bit.
#pragma once

#include <cstdint>

namespace scribon {

enum : uint32_t {
    kParaPropAlignment = 0,
    kParaPropLeftIndent = 1,
    kParaPropRightIndent = 2,
    kParaPropFirstLineIndent = 3,
    kParaPropHangingIndent = 4,
    kParaPropSpaceBefore = 5,
    kParaPropSpaceAfter = 6,
    kParaPropLineSpacing = 7,
    kParaPropListLevel = 8,
    kParaPropStyle = 9,
    kParaPropListOverride = 10,
};

class DParaFormat {
public:
    DParaFormat();

    static uint32_t PropertyBit(uint32_t property) { return property <= 10 ? 1u << property : 0; }
    bool IsValid(uint32_t property) const { return (validBits & PropertyBit(property)) != 0; }
    bool IsMixed(uint32_t property) const { return (mixedBits & PropertyBit(property)) != 0; }
    void SetValid(uint32_t property, bool on);
    void SetMixed(uint32_t property, bool on);

    void SetLineSpacing(uint32_t value, bool exact, bool atLeast);
    void GetLineSpacing(uint32_t* valueOut, uint8_t* exactOut, uint8_t* atLeastOut) const;

    void TakeDifferences(const DParaFormat* other);

    uint32_t validBits;
    uint32_t mixedBits;
    uint32_t alignment; // 0 left, 1 centred, 2 right, 3 justified, 4 distributed
    int32_t leftIndent;
    int32_t rightIndent;
    int32_t firstLineIndent;
    int32_t hangingIndent;
    uint32_t spaceBefore;
    uint32_t spaceAfter;
    uint32_t lineSpacing; // 240ths of single spacing, or twips with either flag
    uint8_t lineSpacingExact;
    uint8_t lineSpacingAtLeast;
    uint8_t listLevel;
    uint16_t listOverride;
    int32_t paragraphStyle; // 4095: no style
};

}  // namespace scribon
