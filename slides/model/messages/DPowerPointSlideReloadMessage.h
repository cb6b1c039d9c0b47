// The .ppt model's notice that a slide must be read again: two values and the pairs of its entry in the
// model's slide list, copied when the model makes the notice. The model posts it to its own objects under
// key 2000 (kPresKeyModelInternal) with one reference and releases that reference after the post.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/messaging/DMessage.h"

#include <cstdint>

namespace vistrel {

struct PresValuePair {
    uint32_t first;
    uint32_t second;
};

class DPowerPointSlideReloadMessage : public DMessage {
public:
    // Type 2 (kPresMessageSlideReload), one reference; no pairs yet.
    DPowerPointSlideReloadMessage();
    // Frees the pairs.
    ~DPowerPointSlideReloadMessage() override;
    DPowerPointSlideReloadMessage(const DPowerPointSlideReloadMessage&) = delete;
    DPowerPointSlideReloadMessage& operator=(const DPowerPointSlideReloadMessage&) = delete;

    // Copies count pairs (replacing those held); generalErrMemoryError, with the old pairs kept, when no
    // memory is left; generalErrInvalidParameter for a count without pairs.
    [[nodiscard]] QelError SetPairs(const PresValuePair* source, uint32_t count);

    uint32_t value1 = 0;
    uint32_t value2 = 0;
    PresValuePair* pairs = nullptr; // owned (C heap)
    uint32_t pairCount = 0;
    uint32_t pairCapacity = 0;
    uint32_t pending = 1;
    uint32_t handled = 0;
};

}  // namespace vistrel
