// Overflow-free proportional scaling, for scroll-bar thumbs and positions in thousandths of a range.
#pragma once

#include <cstdint>

// part * target / whole in unsigned 32-bit arithmetic without overflow; 0 when part > whole or either
// of whole and target is 0.
uint32_t MulDivScaled(uint32_t part, uint32_t whole, uint32_t target);
