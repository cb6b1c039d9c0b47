// The background of a slide part (its p:bg), kept as read at load time.
#pragma once

#include "slides/pptx/DXmlCommonPart.h"

#include <cstdint>

namespace vistrel {

constexpr uint32_t kBackgroundSolid = 0x100;
constexpr uint32_t kBackgroundPicture = 0x1;
constexpr uint32_t kBackgroundPattern = 0x80;
constexpr uint32_t kBackgroundGradient = 0x10;

struct SlideBackground {
    uint32_t position = 0; // of p:bg
    uint32_t kind = 0;     // kBackground* bits
    ColorSpec first{};
    ColorSpec second{};
    ShapeProperties properties{};
    // A p:bgRef: the theme's background fill style (idx 1001 on) in the colour given with it; taken from
    // the theme on the first GetBackground, since the theme comes after the load pass.
    uint32_t styleIndex = 0;
    ColorSpec styleColor{};
    uint8_t styleResolved = 0;
};

}  // namespace vistrel
