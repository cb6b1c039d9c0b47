// Paragraph format descriptor.
#include "word/model/formats/DParaFormat.h"

namespace scribon {

// Holds paragraph property values with a valid and a mixed bit for each, starting with no bit set
// and single line spacing (240). TakeDifferences carries over values that differ from another
// format and marks them through SetValid; line spacing goes through SetLineSpacing, which keeps
// its value and two flags consistent.
DParaFormat::DParaFormat()
    : validBits(0), mixedBits(0), alignment(0), leftIndent(0), rightIndent(0), firstLineIndent(0),
      hangingIndent(0), spaceBefore(0), spaceAfter(0), lineSpacing(240), lineSpacingExact(0),
      lineSpacingAtLeast(0), listLevel(0), listOverride(0), paragraphStyle(0) {}

// The mixed bit is dropped in both cases, so SetMixed must come after this call. Properties above
// 10 have no bit and change nothing.
void DParaFormat::SetValid(uint32_t property, bool on) {
    const uint32_t bit = PropertyBit(property);
    mixedBits &= ~bit;
    if (on) validBits |= bit;
    else validBits &= ~bit;
}

void DParaFormat::SetMixed(uint32_t property, bool on) {
    const uint32_t bit = PropertyBit(property);
    if (on) mixedBits |= bit;
    else mixedBits &= ~bit;
}

void DParaFormat::SetLineSpacing(uint32_t value, bool exact, bool atLeast) {
    lineSpacing = value;
    lineSpacingExact = 0;
    lineSpacingAtLeast = 0;
    // The two flags exclude each other; exact wins.
    if (exact) lineSpacingExact = 1;
    else if (atLeast) lineSpacingAtLeast = 1;
}

// Null outputs are skipped. The fields are public, so both flags could be set directly; exact wins
// here too.
void DParaFormat::GetLineSpacing(uint32_t* valueOut, uint8_t* exactOut, uint8_t* atLeastOut) const {
    if (valueOut) *valueOut = lineSpacing;
    if (exactOut) *exactOut = lineSpacingExact ? 1 : 0;
    if (atLeastOut) *atLeastOut = (!lineSpacingExact && lineSpacingAtLeast) ? 1 : 0;
}

// Compares values without looking at the other format's valid bits; equal properties keep their
// own bits.
void DParaFormat::TakeDifferences(const DParaFormat* other) {
    auto take = [this](uint32_t property, auto& mine, const auto& theirs) {
        if (mine != theirs) {
            SetValid(property, true);
            mine = theirs;
        }
    };
    take(kParaPropAlignment, alignment, other->alignment);
    take(kParaPropLeftIndent, leftIndent, other->leftIndent);
    take(kParaPropRightIndent, rightIndent, other->rightIndent);
    take(kParaPropFirstLineIndent, firstLineIndent, other->firstLineIndent);
    take(kParaPropHangingIndent, hangingIndent, other->hangingIndent);
    take(kParaPropSpaceBefore, spaceBefore, other->spaceBefore);
    take(kParaPropSpaceAfter, spaceAfter, other->spaceAfter);
    // Value and flags count as one property: 240 with exact set differs from plain 240.
    if (lineSpacing != other->lineSpacing || lineSpacingExact != other->lineSpacingExact ||
        lineSpacingAtLeast != other->lineSpacingAtLeast) {
        SetValid(kParaPropLineSpacing, true);
        SetLineSpacing(other->lineSpacing, other->lineSpacingExact != 0, other->lineSpacingAtLeast != 0);
    }
    take(kParaPropListLevel, listLevel, other->listLevel);
    take(kParaPropStyle, paragraphStyle, other->paragraphStyle);
    take(kParaPropListOverride, listOverride, other->listOverride);
}

}  // namespace scribon
