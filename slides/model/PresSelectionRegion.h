// Model-independent selection arithmetic both slideshow models share: the region whose highlight changes
// when the selection moves, and the word around a position in a text.
#pragma once

#include "slides/model/IModel.h"

#include <cstdint>

namespace vistrel {

// Where the highlight changed: both ends' slide and text object, start <= end.
struct PresSelectionRegion {
    uint16_t firstSlide = 0;
    uint16_t firstText = 0;
    uint32_t start = 0;
    uint16_t secondSlide = 0;
    uint16_t secondText = 0;
    uint32_t end = 0;
};

// The region between the old selection o and the new one n; false when no highlight changes.
bool PresComputeSelectionRedraw(const PresSelection& o, const PresSelection& n, PresSelectionRegion* out);

// The word around p in text[0, n) for n > 0: start scans left from p (index 0 is never examined) and stops
// behind a separator once a character other than a space was seen; end is the first separator at or behind
// p (p + 1 when that is p itself), with the spaces behind it when skipSpaces is set. p may be >= n.
void PresWordBoundariesInText(const uint16_t* text, uint32_t n, uint32_t p, bool skipSpaces, uint32_t* start,
                              uint32_t* end);

}  // namespace vistrel
