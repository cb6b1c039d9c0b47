// The messages the slideshow models post: under key 2000 for the .ppt model's own objects (data shifts,
// slide container copies, slide deletions), under 2001 for the views (text changes, full redraws), under
// 2002 for the views' selection highlight and caret. Each is a reference-counted DMessage made with one
// reference, the sender's. The slide reload message (type 2) lives with the views' groundwork.
#pragma once

#include "foundation/messaging/DMessage.h"

#include <cstdint>

namespace vistrel {

constexpr uint32_t kPresMessageDataShift = 1;
constexpr uint32_t kPresMessageSlideReload = 2;
constexpr uint32_t kPresMessageSlideContainerReload = 3;
constexpr uint32_t kPresMessageSlideDelete = 4;
constexpr uint32_t kPresMessageDataChange = 5;
constexpr uint32_t kPresMessageDataRedraw = 6;
constexpr uint32_t kPresMessageSelectionChange = 16;
constexpr uint32_t kPresMessageCursorChange = 18;

// Bytes were inserted (delta > 0) or removed (delta < 0) at offset of the working document stream;
// listeners move every stored offset at or behind it. The file model keeps one and reuses it.
class DPowerPointDataShiftMessage : public DMessage {
public:
    DPowerPointDataShiftMessage() : DMessage(kPresMessageDataShift) {}
    uint32_t offset = 0;
    int32_t delta = 0;
};

// The slide's container was copied to a new place.
class DPowerPointSlideContainerReloadMessage : public DMessage {
public:
    explicit DPowerPointSlideContainerReloadMessage(uint32_t id)
        : DMessage(kPresMessageSlideContainerReload), slideId(id) {}
    uint32_t slideId;
};

// The slide was deleted: cached slide objects for it go.
class DPowerPointSlideDeleteMessage : public DMessage {
public:
    explicit DPowerPointSlideDeleteMessage(uint32_t id) : DMessage(kPresMessageSlideDelete), slideId(id) {}
    uint32_t slideId;
};

// Text of one text object changed; the views relayout that range.
class DPowerPointDataChangeMessage : public DMessage {
public:
    DPowerPointDataChangeMessage() : DMessage(kPresMessageDataChange) {}
    uint32_t slideIndex = 0;
    uint32_t textObject = 0;
    int32_t changeKind = 1;
    uint32_t oldStart = 0;
    uint32_t oldEnd = 0;
    uint32_t newStart = 0;
    uint32_t newEnd = 0;
    int32_t lengthDifference = 0;
    uint32_t flag = 0;
};

// The slide list changed (insert, delete, reorder, undo): the views rebuild everything.
class DPowerPointDataRedrawMessage : public DMessage {
public:
    DPowerPointDataRedrawMessage() : DMessage(kPresMessageDataRedraw) {}
};

// The region whose selection highlight changed; start <= end.
class DSelectionChangeMessage : public DMessage {
public:
    DSelectionChangeMessage() : DMessage(kPresMessageSelectionChange) {}
    uint16_t firstSlide = 0;
    uint16_t firstText = 0;
    uint32_t start = 0;
    uint16_t secondSlide = 0;
    uint16_t secondText = 0;
    uint32_t end = 0;
};

// The caret is hidden (show 0) before and shown (1) after a selection change, for a caret only.
class DCursorChangeMessage : public DMessage {
public:
    DCursorChangeMessage(uint8_t showFlag, uint16_t slideIndex, uint16_t textObject, uint32_t caret)
        : DMessage(kPresMessageCursorChange), show(showFlag), slide(slideIndex), text(textObject),
          position(caret) {}
    uint8_t show;
    uint16_t slide;
    uint16_t text;
    uint32_t position;
};

}  // namespace vistrel
