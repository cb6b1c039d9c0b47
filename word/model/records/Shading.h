// Shading as the documents give it (a foreground colour, a background colour and a pattern) reduced to the
// one colour a view fills with: clear shows the background, solid the foreground, a percentage the two
// mixed in that proportion, which is how the pattern reads on a small screen. Automatic colours are black
// in front and white behind; clear over an automatic background fills nothing.
#pragma once

#include <cstdint>

namespace scribon {

// Nothing to fill.
constexpr uint32_t kShadingNoFill = 0xFFFFFFFFu;
// A colour left automatic (the high byte of a full colour as stored).
constexpr uint32_t kShadingAutoColor = 0xFF000000u;
// The pattern that draws nothing at all.
constexpr uint32_t kShadingNilPattern = 0xFFFFu;

// The foreground's share of a pattern in thousandths; -1 for nil and unknown patterns.
constexpr int32_t ShadingForegroundShare(uint32_t pattern) {
    constexpr int16_t kShares[63] = {
        0,   1000, 50,  100, 200, 250, 300, 400, 500, 600, 700, 750, 800, 900, // clear, solid, 5%..90%
        500, 500,  500, 500, 500, 500,                                       // dark stripes and crosses
        250, 250,  250, 250, 250, 250,                                       // light stripes and crosses
        -1,  -1,   -1,  -1,  -1,  -1,  -1,  -1,  -1,                         // not used
        25,  75,   125, 150, 175, 225, 275, 325, 350, 375, 425, 450, 475,    // 2.5%..47.5%
        525, 550,  575, 625, 650, 675, 725, 775, 825, 850, 875, 925, 950, 975, 970,
    };
    return pattern < 63 ? kShares[pattern] : -1;
}

// The 16-colour table of the older shading words (0 automatic).
constexpr uint32_t ShadingIndexColor(uint32_t index) {
    constexpr uint32_t kColors[17] = {
        kShadingAutoColor, 0x000000, 0x0000FF, 0x00FFFF, 0x00FF00, 0xFF00FF, 0xFF0000, 0xFFFF00, 0xFFFFFF,
        0x000080,          0x008080, 0x008000, 0x800080, 0x800000, 0x808000, 0x808080, 0xC0C0C0,
    };
    return index < 17 ? kColors[index] : kShadingAutoColor;
}

// The fill (0xRRGGBB) of a shading whose colours are 0xRRGGBB or kShadingAutoColor; kShadingNoFill when
// nothing shows.
constexpr uint32_t ShadingFill(uint32_t foreground, uint32_t background, uint32_t pattern) {
    const int32_t share = ShadingForegroundShare(pattern);
    if (share < 0 || (share == 0 && background == kShadingAutoColor)) return kShadingNoFill;
    const uint32_t front = foreground == kShadingAutoColor ? 0x000000u : foreground & 0xFFFFFFu;
    const uint32_t back = background == kShadingAutoColor ? 0xFFFFFFu : background & 0xFFFFFFu;
    uint32_t fill = 0;
    for (uint32_t shift = 0; shift < 24; shift += 8) {
        const uint32_t f = (front >> shift) & 0xFF, b = (back >> shift) & 0xFF;
        const uint32_t mixed = (f * uint32_t(share) + b * uint32_t(1000 - share) + 500) / 1000;
        fill |= mixed << shift;
    }
    return fill;
}

// The fill of an older shading word: bits 0-4 the foreground index, 5-9 the background's, 10-15 the
// pattern (63 nil).
constexpr uint32_t ShadingWordFill(uint16_t word) {
    return ShadingFill(ShadingIndexColor(word & 31u), ShadingIndexColor((word >> 5) & 31u),
                       (word >> 10) == 63 ? kShadingNilPattern : uint32_t(word >> 10));
}

// The fill of a full-colour shading as stored: two colours of red, green, blue and an automatic byte
// (0xFF), then the pattern.
constexpr uint32_t ShadingRecordFill(const uint8_t* record) {
    auto color = [](const uint8_t* p) {
        return p[3] == 0xFF ? kShadingAutoColor : uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    return ShadingFill(color(record), color(record + 4), uint32_t(record[8] | record[9] << 8));
}

}  // namespace scribon
