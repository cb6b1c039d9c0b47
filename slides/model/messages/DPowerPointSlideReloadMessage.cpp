// The .ppt model's slide reload notice.
#include "slides/model/messages/DPowerPointSlideReloadMessage.h"

#include "slides/model/PptMessages.h"

#include <cstdlib>
#include <cstring>

namespace vistrel {

// Carries an own heap copy of the pairs, which SetPairs replaces as a whole and the destructor
// frees.
DPowerPointSlideReloadMessage::DPowerPointSlideReloadMessage() : DMessage(kPresMessageSlideReload) {}

DPowerPointSlideReloadMessage::~DPowerPointSlideReloadMessage() {
    std::free(pairs);
    pairs = nullptr;
    pairCount = pairCapacity = 0;
}

QelError DPowerPointSlideReloadMessage::SetPairs(const PresValuePair* source, uint32_t count) {
    if (count != 0 && !source) return generalErrInvalidParameter;
    PresValuePair* copy = nullptr;
    if (count != 0) {
        // At 8 bytes a pair, counts above 0x1FFFFFFF are refused, so the byte size fits in 32
        // bits.
        if (count > 0xFFFFFFFFu / sizeof(PresValuePair)) return generalErrMemoryError;
        copy = static_cast<PresValuePair*>(std::malloc(size_t(count) * sizeof(PresValuePair)));
        if (!copy) return generalErrMemoryError;
        std::memcpy(copy, source, size_t(count) * sizeof(PresValuePair));
    }
    // Freed only after the copy is made, so source may point into the pairs held. A count of 0
    // leaves pairs null.
    std::free(pairs);
    pairs = copy;
    pairCount = pairCapacity = count;
    return kQelOk;
}

}  // namespace vistrel
