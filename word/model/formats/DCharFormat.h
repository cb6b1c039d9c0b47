// Character formatting as it passes between the word program's dialogs, views and document models.
// Each property carries a valid bit (it applies) and a mixed bit (the selection holds several values).
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/text/VString.h"

#include <cstdint>

namespace scribon {

// Property numbers of a character format.
enum : uint32_t {
    kCharPropFont = 0,
    kCharPropSize = 1,
    kCharPropUnderline = 2,
    kCharPropColor = 3,
    kCharPropBackground = 4,
    kCharPropBold = 5,
    kCharPropItalic = 6,
    kCharPropStrike = 7,
    kCharPropDoubleStrike = 8,
    kCharPropSmallCaps = 9,
    kCharPropAllCaps = 10,
    kCharPropSuperscript = 11,
    kCharPropSubscript = 12,
    kCharPropFontName = 14,
};

class DCharFormat {
public:
    DCharFormat();
    ~DCharFormat() = default; // fontName frees its own text
    DCharFormat(const DCharFormat&) = delete;
    DCharFormat& operator=(const DCharFormat&) = delete;

    void Reset();

    // The property's bit (0 for numbers that have none).
    static uint32_t PropertyBit(uint32_t property);
    bool IsValid(uint32_t property) const { return (validBits & PropertyBit(property)) != 0; }
    bool IsMixed(uint32_t property) const { return (mixedBits & PropertyBit(property)) != 0; }
    void SetValid(uint32_t property, bool on);
    void SetMixed(uint32_t property, bool on);

    void SetBackground(const uint32_t* highlight, const uint32_t* foreground, const uint32_t* background,
                       const uint16_t* pattern);
    void GetBackground(uint32_t* highlight, uint32_t* foreground, uint32_t* background,
                       uint16_t* pattern) const;
    void SetShading(uint32_t color);
    uint32_t GetBackColor() const;

    [[nodiscard]] QelError CopyFrom(const DCharFormat* other);
    [[nodiscard]] QelError TakeDifferences(const DCharFormat* other);
    [[nodiscard]] QelError MergeValid(const DCharFormat* other);

    uint32_t validBits;
    uint32_t mixedBits;
    uint8_t bold;
    uint8_t italic;
    uint8_t strike;
    uint8_t doubleStrike;
    uint8_t smallCaps;
    uint8_t allCaps;
    uint8_t verticalPosition; // 0 normal, 1 superscript, 2 subscript
    int8_t underline;
    int32_t color;
    uint32_t highlightColor;  // 0xFFFFFF: no highlight
    uint32_t shadingForeground;
    uint32_t shadingBackground; // 0xFFFFFF: none
    uint16_t shadingPattern;
    uint32_t size;            // half-points
    uint16_t fontIndex;
    VString fontName;
    uint8_t fontAllScripts;
};

}  // namespace scribon
