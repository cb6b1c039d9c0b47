// What the chart engine asks a slide for when a chart names a scheme colour: the colour after the slide's
// colour map and theme, as four bytes {kind, red, green, blue} (ISlide::ResolveColor's split).
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

namespace vistrel {

class IThemeColorMapable {
public:
    // name: a scheme colour name ("accent2", "tx1", ...). Answers 0.
    [[nodiscard]] virtual QelError MapThemeColor(const char* name, uint8_t out[4]) = 0;

protected:
    ~IThemeColorMapable() = default;
};

}  // namespace vistrel
