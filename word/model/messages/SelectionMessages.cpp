// The selection change message owns its span array.
#include "word/model/messages/SelectionMessages.h"

#include <cstdlib>

namespace scribon {

DSelectionChangeMessage::~DSelectionChangeMessage() { std::free(ranges); }

QelError DSelectionChangeMessage::AddSpan(uint32_t start, uint32_t end, uint32_t limit) {
    if (rangeCount >= capacity) {
        uint32_t grown = capacity + 10;
        if (grown > limit) grown = limit;
        if (grown <= rangeCount) return wordErrMemoryError;
        auto* bigger = static_cast<CpRange*>(std::realloc(ranges, grown * sizeof(CpRange)));
        if (!bigger) return wordErrMemoryError;
        ranges = bigger;
        capacity = grown;
    }
    ranges[rangeCount++] = start <= end ? CpRange{start, end} : CpRange{end, start};
    return kQelOk;
}

}  // namespace scribon
