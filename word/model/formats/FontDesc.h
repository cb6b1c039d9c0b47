// The font description a model's font list hands out: the family of a font-table entry and its face
// name. The font table, the model interface, the RTF writer and the views pass it around; whoever
// receives one owns it, and its destructor frees the name.
#pragma once

#include "foundation/text/VString.h"

#include <cstdint>

namespace scribon {

// Families as the font table stores them.
enum : uint32_t {
    kFontFamilyDontCare = 0,
    kFontFamilyRoman = 1,
    kFontFamilySwiss = 2,
    kFontFamilyModern = 3,
    kFontFamilyScript = 4,
    kFontFamilyDecorative = 5,
};

class FontDesc {
public:
    FontDesc() = default;
    ~FontDesc();
    FontDesc(const FontDesc&) = delete;
    FontDesc& operator=(const FontDesc&) = delete;

    uint32_t family = kFontFamilyDontCare;
    VString name;
};

}  // namespace scribon
