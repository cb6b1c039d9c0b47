// One piece of slide text in the flattened text of the outline or the notes: the models fill a list of
// these (IModel::CollectOutlineText, CollectNotesText) and the flatteners map flattened positions onto them.
#pragma once

#include <cstdint>

namespace vistrel {

struct FlatTextItem {
    uint32_t slideId = 0x7fff7fff;
    uint16_t slideIndex = 0x7fff;
    uint16_t textObject = 0x7fff;    // 0x4000: an empty title item; 0x8000: the notes text
    uint32_t columnNumber = 0x7fff7fff; // running number of half- and quarter-size bodies sharing a slide
    uint32_t length = 0;             // characters of the piece plus 1
};

// Text object of an empty title item (a slide without a title placeholder).
constexpr uint16_t kFlatTextEmptyTitle = 0x4000;

}  // namespace vistrel
