// Small helpers the renderer's drawing steps share.
#pragma once

#include "slides/views/records/PresShapeRecord.h"

#include <algorithm>
#include <cstdint>
#include <limits>

inline bool PresPropSet(const PresShapeRecord* s, uint32_t i) {
    return s && (s->properties[i].flags & kShapePropertySet) != 0;
}
inline uint32_t PresPropValue(const PresShapeRecord* s, uint32_t i) { return s->properties[i].value; }

inline int16_t PresClamp16(int64_t v) {
    return int16_t(std::clamp<int64_t>(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}
inline int32_t PresClamp32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}
