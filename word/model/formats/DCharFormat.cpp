// Character format descriptor: reset, bits, background colours and the two ways of merging.
#include "word/model/formats/DCharFormat.h"

namespace scribon {

namespace {

// Keeps character property values together with two masks, valid and mixed, that say which of them
// count. The setters turn property numbers into mask bits through PropertyBit, while the values
// are public fields. TakeDifferences compares values and marks what changed; MergeValid goes by
// the source's valid bits instead; CopyFrom takes over both masks as they are. Copying the font
// name is the one step that can fail, and it comes last in all three, so an error leaves the other
// properties already changed.
constexpr uint32_t kNoColor = 0xFFFFFF;
// Properties 11 and 12 share this bit (1 << 11) because the single field verticalPosition holds
// both superscript and subscript.
constexpr uint32_t kVerticalBit = 0x800;

// Patterns whose visible colour is the foreground: solid and the dense shades.
bool PatternShowsForeground(uint16_t pattern) {
    return pattern == 1 || (pattern >= 9 && pattern <= 13) || (pattern >= 48 && pattern <= 62);
}

// Font names keep their own encoding: a face name in UTF-16 (a CJK font) would not survive a narrowing
// to Windows-1252.
QelError CopyFontName(VString* target, const VString* source) {
    // An empty name clears the target and counts as success, so Assign is reached only with text
    // to copy.
    if (source->GetByteLength() == 0) {
        target->Clear();
        return 0;
    }
    return target->Assign(source);
}

} // namespace

DCharFormat::DCharFormat() { Reset(); }

// No property is valid or mixed afterwards, yet the defaults still matter because TakeDifferences
// compares against them. Size 24 is 12 points, and GetBackColor answers 0xFFFFFF.
void DCharFormat::Reset() {
    validBits = mixedBits = 0;
    bold = italic = strike = doubleStrike = smallCaps = allCaps = 0;
    verticalPosition = 0;
    underline = 0;
    color = 0;
    highlightColor = kNoColor;
    shadingForeground = 0;
    shadingBackground = kNoColor;
    shadingPattern = 0;
    size = 24;
    fontIndex = 0;
    fontName.Clear();
    fontAllScripts = 0;
}

// Property 12 folds onto the bit of 11, and 14 takes 0x1000, the place 12 would have had. For 13
// or anything above 14 the result is 0, so IsValid and IsMixed answer false and the setters change
// nothing.
uint32_t DCharFormat::PropertyBit(uint32_t property) {
    if (property <= 11) return 1u << property;
    if (property == 12) return kVerticalBit;
    if (property == 14) return 0x1000;
    return 0;
}

// Clears the mixed bit whether on is true or false; to have both bits set, call SetMixed after
// this.
void DCharFormat::SetValid(uint32_t property, bool on) {
    const uint32_t bit = PropertyBit(property);
    mixedBits &= ~bit;
    if (on) validBits |= bit;
    else validBits &= ~bit;
}

void DCharFormat::SetMixed(uint32_t property, bool on) {
    const uint32_t bit = PropertyBit(property);
    if (on) mixedBits |= bit;
    else mixedBits &= ~bit;
}

// A null pointer leaves its field unchanged. No valid bit is touched, so the caller marks
// kCharPropBackground itself.
void DCharFormat::SetBackground(const uint32_t* highlight, const uint32_t* foreground,
                                const uint32_t* background, const uint16_t* pattern) {
    if (highlight) highlightColor = *highlight;
    if (foreground) shadingForeground = *foreground;
    if (background) shadingBackground = *background;
    if (pattern) shadingPattern = *pattern;
}

void DCharFormat::GetBackground(uint32_t* highlight, uint32_t* foreground, uint32_t* background,
                                uint16_t* pattern) const {
    if (highlight) *highlight = highlightColor;
    if (foreground) *foreground = shadingForeground;
    if (background) *background = shadingBackground;
    if (pattern) *pattern = shadingPattern;
}

// Pattern 0 and no highlight make GetBackColor return newColor.
void DCharFormat::SetShading(uint32_t newColor) {
    highlightColor = kNoColor;
    shadingForeground = 0;
    shadingPattern = 0;
    shadingBackground = newColor;
}

// The highlight wins over shading; without one, the pattern decides. With foreground 0x0000FF and
// background 0xFFFF00, pattern 1 gives 0x0000FF and pattern 0 gives 0xFFFF00.
uint32_t DCharFormat::GetBackColor() const {
    if (highlightColor != kNoColor) return highlightColor;
    if (shadingForeground == 0 && shadingBackground == 0) return 0;
    return PatternShowsForeground(shadingPattern) ? shadingForeground : shadingBackground;
}

QelError DCharFormat::CopyFrom(const DCharFormat* other) {
    validBits = other->validBits;
    mixedBits = other->mixedBits;
    bold = other->bold;
    italic = other->italic;
    strike = other->strike;
    doubleStrike = other->doubleStrike;
    smallCaps = other->smallCaps;
    allCaps = other->allCaps;
    verticalPosition = other->verticalPosition;
    underline = other->underline;
    color = other->color;
    highlightColor = other->highlightColor;
    shadingForeground = other->shadingForeground;
    shadingBackground = other->shadingBackground;
    shadingPattern = other->shadingPattern;
    size = other->size;
    fontIndex = other->fontIndex;
    fontAllScripts = other->fontAllScripts;
    // When the source's name is not valid, the target keeps its old text, but the copied mask
    // already marks that text as not valid.
    if (other->IsValid(kCharPropFontName)) return CopyFontName(&fontName, &other->fontName);
    return 0;
}

// Ignores the other format's valid bits and compares plain values. Properties that are equal keep
// their valid and mixed bits.
QelError DCharFormat::TakeDifferences(const DCharFormat* other) {
    auto take = [this](uint32_t property, auto& mine, const auto& theirs) {
        if (mine != theirs) {
            SetValid(property, true);
            mine = theirs;
        }
    };
    take(kCharPropFont, fontIndex, other->fontIndex);
    take(kCharPropSize, size, other->size);
    take(kCharPropUnderline, underline, other->underline);
    take(kCharPropColor, color, other->color);
    // One bit covers highlight and shading, so a difference in any of the four fields takes over
    // all four.
    if (highlightColor != other->highlightColor || shadingForeground != other->shadingForeground ||
        shadingBackground != other->shadingBackground || shadingPattern != other->shadingPattern) {
        SetValid(kCharPropBackground, true);
        highlightColor = other->highlightColor;
        shadingForeground = other->shadingForeground;
        shadingBackground = other->shadingBackground;
        shadingPattern = other->shadingPattern;
    }
    take(kCharPropBold, bold, other->bold);
    take(kCharPropItalic, italic, other->italic);
    take(kCharPropStrike, strike, other->strike);
    take(kCharPropDoubleStrike, doubleStrike, other->doubleStrike);
    take(kCharPropSmallCaps, smallCaps, other->smallCaps);
    take(kCharPropAllCaps, allCaps, other->allCaps);
    if (verticalPosition != other->verticalPosition) {
        if (other->verticalPosition == 1 || other->verticalPosition == 2) {
            verticalPosition = other->verticalPosition;
        } else {
            verticalPosition = 0;
        }
        SetValid(kCharPropSuperscript, true); // the bit that 11 and 12 share
    }
    // This flag has no property bit, so a change to it alone leaves no trace in validBits.
    if (fontAllScripts != other->fontAllScripts) fontAllScripts = other->fontAllScripts;
    // An empty name, or one with encoding 0, is not taken as a difference, so the present name
    // survives it.
    if (other->fontName.GetByteLength() != 0 && other->fontName.encoding != 0 &&
        !fontName.IsEqual(&other->fontName, true)) {
        const QelError error = CopyFontName(&fontName, &other->fontName);
        if (error != 0) return error;
        // Marked only after the copy succeeded, so a failed copy does not newly mark the name as
        // valid.
        SetValid(kCharPropFontName, true);
    }
    return 0;
}

// Overlays only what the other format marks valid. If it marks just size 28, the size becomes 28
// and a bold set here stays. Mixed bits of the other format are not carried over, and SetValid
// clears them here for each merged property.
QelError DCharFormat::MergeValid(const DCharFormat* other) {
    auto merge = [this, other](uint32_t property, auto& mine, const auto& theirs) {
        if (other->IsValid(property)) {
            SetValid(property, true);
            mine = theirs;
        }
    };
    merge(kCharPropFont, fontIndex, other->fontIndex);
    merge(kCharPropSize, size, other->size);
    merge(kCharPropUnderline, underline, other->underline);
    merge(kCharPropColor, color, other->color);
    if (other->IsValid(kCharPropBackground)) {
        SetValid(kCharPropBackground, true);
        highlightColor = other->highlightColor;
        shadingForeground = other->shadingForeground;
        shadingBackground = other->shadingBackground;
        shadingPattern = other->shadingPattern;
    }
    merge(kCharPropBold, bold, other->bold);
    merge(kCharPropItalic, italic, other->italic);
    merge(kCharPropStrike, strike, other->strike);
    merge(kCharPropDoubleStrike, doubleStrike, other->doubleStrike);
    merge(kCharPropSmallCaps, smallCaps, other->smallCaps);
    merge(kCharPropAllCaps, allCaps, other->allCaps);
    // Testing 11 also covers 12, as they share a bit. Positions other than 1 and 2 are stored as
    // 0, so a valid 0 switches superscript or subscript off.
    if (other->IsValid(kCharPropSuperscript)) {
        SetValid(kCharPropSuperscript, true);
        verticalPosition = (other->verticalPosition == 1 || other->verticalPosition == 2)
                               ? other->verticalPosition
                               : 0;
    }
    // Here an empty name that is marked valid does replace the present one, unlike in
    // TakeDifferences.
    if (other->IsValid(kCharPropFontName)) {
        const QelError error = CopyFontName(&fontName, &other->fontName);
        if (error != 0) return error;
        SetValid(kCharPropFontName, true);
    }
    return 0;
}

}  // namespace scribon
