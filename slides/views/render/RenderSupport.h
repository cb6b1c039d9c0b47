// Small helpers the renderer's drawing steps share.
#pragma once

#include "slides/model/records/PresShapeRecord.h"

#include <algorithm>
#include <cstdint>
#include <limits>

class ICanvas;
struct CanvasRect;
struct CanvasColor;

namespace vistrel {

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

// Reads height rows of width pixels from (x, y) into out, one row after another; false when the canvas
// keeps its pixels to itself (a window's) or gives back fewer than asked.
bool PresReadCanvasRows(ICanvas* canvas, int32_t x, int32_t y, int32_t width, int32_t height, CanvasColor* out);


// Lays what is drawn over an area on at an opacity (0-255): the pixels under the area, cut to the canvas,
// are kept when it starts and mixed with what was drawn when it finishes. A canvas that cannot give its
// pixels back (a window's) keeps what was drawn opaque.
class PresSeeThrough {
public:
    PresSeeThrough(ICanvas* canvas, const CanvasRect& area, uint32_t opacity, int32_t canvasWidth,
                   int32_t canvasHeight);
    ~PresSeeThrough() { Finish(); }
    PresSeeThrough(const PresSeeThrough&) = delete;
    PresSeeThrough& operator=(const PresSeeThrough&) = delete;
    void Finish();

private:
    ICanvas* canvas;
    uint32_t opacity;
    int32_t x = 0, y = 0, width = 0, height = 0;
    CanvasColor* under = nullptr; // width x height, owned
};

}  // namespace vistrel
