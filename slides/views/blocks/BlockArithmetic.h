// Small helpers the managers share: sums of heights formed in 64 bits that stay below the unknown value,
// and look-ups in a block stack.
#pragma once

#include "slides/views/blocks/DViewBlock.h"

#include <cstdint>

namespace vistrel {

namespace blockmath {

inline int32_t Sat(int64_t v) {
    if (v >= int64_t(kPresUnknownY)) return kPresUnknownY - 1;
    if (v <= -int64_t(kPresUnknownY)) return -kPresUnknownY + 1;
    return int32_t(v);
}

// A sum of heights: unknown once it reaches what a height can hold.
inline int32_t SatHeight(int64_t v) { return v >= int64_t(kPresUnknownY) ? kPresUnknownY : Sat(v); }

inline int64_t Bottom(const PresArea& a) { return int64_t(a.y) + a.height; }

inline int32_t IndexOf(const BlockStack* stack, const DViewBlock* block) {
    for (uint32_t k = 0; k < stack->count; ++k)
        if (stack->items[k] == block) return int32_t(k);
    return -1;
}

} // namespace blockmath

}  // namespace vistrel
